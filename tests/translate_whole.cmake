# Whole images: the coverage recorder run as a process.
quarvel_add_test(NAME translate_whole_tool_test SOURCES translate_whole_tool_test.cpp
                 support/process.cpp "${CMAKE_SOURCE_DIR}/tools/translate/pad_script.cpp"
                 LABELS translate
                 ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel-coverage>")
target_compile_definitions(translate_whole_tool_test PRIVATE QUARVEL_DEMO_IMAGE="${QUARVEL_DEMO_IMAGE}")
add_dependencies(translate_whole_tool_test quarvel-coverage)
