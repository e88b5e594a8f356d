quarvel_guest_program(NAME features_loop CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/features_loop.s")
quarvel_guest_program(NAME row_shift_loop CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/row_shift_loop.s")

quarvel_add_test(NAME features_test SOURCES features_test.cpp support/rom_image.cpp
                 dispatch_tables_test_unit.cpp LABELS features)
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME feature_glue_test SOURCES feature_glue_test.cpp support/rom_image.cpp
                     LABELS features SDL)
endif()
quarvel_add_test(NAME patches_test SOURCES patches_test.cpp support/rom_image.cpp support/png.cpp
                 support/golden.cpp LABELS features)
target_compile_definitions(patches_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_fuzzer(NAME scene_margins_fuzz SOURCES fuzz/scene_margins_fuzz.cpp SECONDS 10)
quarvel_add_fuzzer(NAME cheat_codes_fuzz SOURCES fuzz/cheat_codes_fuzz.cpp SECONDS 5)
