# The ghost file format and the ghost recorder.
quarvel_guest_program(NAME ghost_loop CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/ghost_loop.s")
quarvel_add_test(NAME ghost_test SOURCES ghost_test.cpp support/rom_image.cpp LABELS ghosts)
quarvel_add_fuzzer(NAME ghost_decode_fuzz SOURCES fuzz/ghost_decode_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME ghost_race_test SOURCES ghost_race_test.cpp support/temp_dir.cpp LABELS ghosts)
