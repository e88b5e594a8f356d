quarvel_add_test(NAME render_test SOURCES render_test.cpp LABELS render)
