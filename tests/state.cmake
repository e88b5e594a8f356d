# Serialized machine state, save-state files, the rewind buffer and the save store.
quarvel_add_test(NAME state_file_test SOURCES state_file_test.cpp support/failing_renames.cpp
    LABELS state)
quarvel_add_test(NAME rewind_test SOURCES rewind_test.cpp LABELS state)
quarvel_add_test(NAME save_test SOURCES save_test.cpp support/failing_renames.cpp LABELS state)
quarvel_add_test(NAME state_layout_test SOURCES state_layout_test.cpp LABELS state)
quarvel_add_fuzzer(NAME state_file_fuzz SOURCES fuzz/state_file_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME state_machine_test SOURCES state_machine_test.cpp support/rom_image.cpp
    LABELS state TIMEOUT 600)
target_compile_definitions(state_machine_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
if(QUARVEL_FUZZ)
    # The fuzzer runs without the test tree's guest library, so its images
    # are assembled at configure time and embedded.
    quarvel_guest_program_now(NAME state_fuzz_busy CPU m68k
        SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/machine_busy.s" OUTPUT _state_fuzz_busy)
    quarvel_guest_program_now(NAME state_fuzz_sound CPU z80
        SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/machine_sound.z80" OUTPUT _state_fuzz_sound)
    quarvel_guest_program_now(NAME state_fuzz_mars_m68k CPU m68k
        SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/mars_m68k.s" OUTPUT _state_fuzz_mars_m68k)
    quarvel_guest_program_now(NAME state_fuzz_mars_sh2 CPU sh2 ORIGIN 0x06000000
        SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/mars_sh2.s" OUTPUT _state_fuzz_mars_sh2)
    quarvel_embed_files(state_fuzz_data
        kFuzzBusy "${_state_fuzz_busy}"
        kFuzzSoundZ80 "${_state_fuzz_sound}"
        kFuzzMarsM68k "${_state_fuzz_mars_m68k}"
        kFuzzMarsSh2 "${_state_fuzz_mars_sh2}")
endif()
quarvel_add_fuzzer(NAME state_load_fuzz SOURCES fuzz/state_load_fuzz.cpp LIBS state_fuzz_data SECONDS 10)
