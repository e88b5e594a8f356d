quarvel_add_test(NAME setup_test SOURCES setup_test.cpp support/watched_writes.cpp LABELS romsetup)
quarvel_add_test(NAME rom_import_test SOURCES rom_import_test.cpp support/watched_writes.cpp
    LABELS romsetup SDL)
