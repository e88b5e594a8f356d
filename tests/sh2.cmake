# The SH-2 core: decoder, interpreter, operations, guest programs and the
# shared per-instruction vectors.
quarvel_add_test(NAME sh2_test SOURCES sh2_test.cpp LABELS sh2)
quarvel_add_test(NAME sh2_vectors_test SOURCES sh2_vectors_test.cpp LABELS sh2 TESTDATA TIMEOUT 600)
foreach(_program sh2_delay sh2_trapa sh2_irq sh2_div sh2_mac sh2_mix)
    quarvel_guest_program(NAME ${_program} CPU sh2 SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/${_program}.s"
                          ORIGIN 0x06000000)
endforeach()
quarvel_add_test(NAME sh2_guest_test SOURCES sh2_guest_test.cpp LABELS sh2)
quarvel_add_fuzzer(NAME sh2_fuzz SOURCES fuzz/sh2_fuzz.cpp SECONDS 5)
