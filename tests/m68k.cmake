quarvel_guest_program(NAME m68k_loop CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/m68k_loop.s")

quarvel_add_test(NAME m68k_test SOURCES m68k_test.cpp LABELS m68k)
quarvel_add_test(NAME m68k_vectors_test SOURCES m68k_vectors_test.cpp LABELS m68k TESTDATA TIMEOUT 900)
quarvel_add_fuzzer(NAME m68k_fuzz SOURCES fuzz/m68k_fuzz.cpp SECONDS 10)
