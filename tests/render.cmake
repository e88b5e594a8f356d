quarvel_add_test(NAME render_test SOURCES render_test.cpp LABELS render)
quarvel_add_test(NAME compositor_test SOURCES compositor_test.cpp LABELS render)
