# The SH-2 core: decoder, interpreter, operations, guest programs and the
# shared per-instruction vectors.
quarvel_add_test(NAME sh2_test SOURCES sh2_test.cpp LABELS sh2)
quarvel_add_test(NAME sh2_vectors_test SOURCES sh2_vectors_test.cpp LABELS sh2 TESTDATA TIMEOUT 600)
