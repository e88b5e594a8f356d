# The rollback engine and the state hash both peers compare.
quarvel_add_test(NAME rollback_test SOURCES rollback_test.cpp LABELS net)
quarvel_add_fuzzer(NAME rollback_fuzz SOURCES fuzz/rollback_fuzz.cpp SECONDS 5)
