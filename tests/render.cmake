quarvel_add_test(NAME render_test SOURCES render_test.cpp LABELS render)
quarvel_add_test(NAME compositor_test SOURCES compositor_test.cpp LABELS render)
quarvel_add_test(NAME render_golden_test SOURCES render_golden_test.cpp support/png.cpp support/golden.cpp LABELS render)
target_compile_definitions(render_golden_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_test(NAME output_line_test SOURCES output_line_test.cpp LABELS render)
quarvel_guest_program(NAME render_scene CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/render_scene.s")
quarvel_add_test(NAME render_machine_test SOURCES render_machine_test.cpp support/png.cpp support/golden.cpp
    support/rom_image.cpp LABELS render)
target_compile_definitions(render_machine_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
