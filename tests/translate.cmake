# The 68000 translator: its generated code on assembled fixtures, run against
# the interpreter.
quarvel_guest_program(NAME translate_edge CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/translate_edge.s")
quarvel_add_test(NAME translate_edge_test SOURCES translate_edge_test.cpp LABELS translate)
quarvel_translate(TARGET translate_edge_test NAMESPACE xlate_edge
    IMAGE "${QUARVEL_GUEST_DIR}/translate_edge.bin"
    STARTS 1000 1100 1120 1200 1240 1300 1340 1400 1500 1600 1700 1780
    HOOKS 1402)
