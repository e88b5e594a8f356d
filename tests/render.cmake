quarvel_add_test(NAME render_test SOURCES render_test.cpp LABELS render)
quarvel_add_test(NAME compositor_test SOURCES compositor_test.cpp LABELS render)
quarvel_add_test(NAME render_golden_test SOURCES render_golden_test.cpp support/png.cpp support/golden.cpp LABELS render)
target_compile_definitions(render_golden_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
