quarvel_add_test(NAME z80_vectors_test SOURCES z80_vectors_test.cpp LABELS z80 TESTDATA TIMEOUT 600)
