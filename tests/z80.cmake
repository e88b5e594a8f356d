quarvel_guest_program(NAME z80_program CPU z80 SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/z80_program.z80")

quarvel_add_test(NAME z80_test SOURCES z80_test.cpp LABELS z80)
quarvel_add_test(NAME z80_vectors_test SOURCES z80_vectors_test.cpp LABELS z80 TESTDATA TIMEOUT 600)
quarvel_add_fuzzer(NAME z80_fuzz SOURCES fuzz/z80_fuzz.cpp)
