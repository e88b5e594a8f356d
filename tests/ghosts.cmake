# The ghost file format and the ghost recorder.
quarvel_guest_program(NAME ghost_loop CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/ghost_loop.s")
quarvel_guest_program(NAME ghost_leave CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/ghost_leave.s")
quarvel_add_test(NAME ghost_test SOURCES ghost_test.cpp support/rom_image.cpp LABELS ghosts)
quarvel_add_fuzzer(NAME ghost_decode_fuzz SOURCES fuzz/ghost_decode_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME ghost_race_test SOURCES ghost_race_test.cpp support/temp_dir.cpp
                 support/golden.cpp support/png.cpp support/rom_image.cpp LABELS ghosts)
target_compile_definitions(ghost_race_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME ghost_glue_test SOURCES ghost_glue_test.cpp support/temp_dir.cpp
                     LABELS ghosts SDL)
endif()
if(TARGET quarvel)
    set(_ghost_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_ghost_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME ghost_process_test SOURCES ghost_process_test.cpp support/process.cpp
        support/temp_dir.cpp LABELS ghosts TIMEOUT 900
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_ghost_image}")
    set_tests_properties(ghost_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
