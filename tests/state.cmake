# Serialized machine state, save-state files, the rewind buffer and the save store.
quarvel_add_test(NAME state_file_test SOURCES state_file_test.cpp LABELS state)
quarvel_add_test(NAME rewind_test SOURCES rewind_test.cpp LABELS state)
quarvel_add_test(NAME save_test SOURCES save_test.cpp LABELS state)
quarvel_add_test(NAME state_layout_test SOURCES state_layout_test.cpp LABELS state)
quarvel_add_fuzzer(NAME state_file_fuzz SOURCES fuzz/state_file_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME state_machine_test SOURCES state_machine_test.cpp support/rom_image.cpp
    LABELS state TIMEOUT 600)
