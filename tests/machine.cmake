quarvel_guest_program(NAME machine_frames CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/machine_frames.s")
quarvel_guest_program(NAME machine_sound CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/machine_sound.s")
quarvel_guest_program(NAME machine_stop CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/machine_stop.s")
quarvel_guest_program(NAME machine_busy CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/machine_busy.s")
quarvel_guest_program(NAME machine_sound_z80 CPU z80 SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/machine_sound.z80")

quarvel_add_test(NAME vdp_test SOURCES vdp_test.cpp LABELS machine)
quarvel_add_fuzzer(NAME vdp_fuzz SOURCES fuzz/vdp_fuzz.cpp SECONDS 5)
