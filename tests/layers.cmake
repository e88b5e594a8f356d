# The platform-independent core includes no SDL or front-end header.
add_test(NAME layer_check COMMAND bash "${CMAKE_SOURCE_DIR}/tools/layer-check.sh" "${CMAKE_SOURCE_DIR}")
set_tests_properties(layer_check PROPERTIES LABELS layout)
