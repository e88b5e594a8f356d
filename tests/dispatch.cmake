# Translated-code dispatch, coverage recorder and statistics. The test tables
# unit stands in for the generated tables and is linked into the tests only.
quarvel_guest_program(NAME dispatch_m68k CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/dispatch_m68k.s")
quarvel_guest_program(NAME dispatch_sh2 CPU sh2 SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/dispatch_sh2.s"
                      ORIGIN 0x06000000)
quarvel_add_test(NAME dispatch_test SOURCES dispatch_test.cpp dispatch_tables_test_unit.cpp LABELS dispatch)
quarvel_add_test(NAME dispatch_fresh_test SOURCES dispatch_fresh_test.cpp LABELS dispatch)
quarvel_add_test(NAME dispatch_machine_test SOURCES dispatch_machine_test.cpp dispatch_tables_test_unit.cpp
                 LABELS dispatch)
