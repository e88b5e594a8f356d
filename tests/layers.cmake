# The layers of tools/layers.txt hold: nothing includes a file of a layer
# above its own, and the platform-independent core includes no SDL or
# front-end header.
add_test(NAME layer_check COMMAND bash "${CMAKE_SOURCE_DIR}/tools/layer-check.sh" "${CMAKE_SOURCE_DIR}")
set_tests_properties(layer_check PROPERTIES LABELS layout)
# The check itself fails on an upward include, on a file in no layer and on SDL in the core.
add_test(NAME layer_check_test COMMAND bash "${CMAKE_SOURCE_DIR}/tests/layer_check_test.sh"
                                            "${CMAKE_SOURCE_DIR}" "${QUARVEL_TEST_TMP}")
set_tests_properties(layer_check_test PROPERTIES LABELS layout)
