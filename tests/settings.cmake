# The settings record and file, their value names, the log and the viewport.

quarvel_add_test(NAME log_test SOURCES log_test.cpp LABELS settings)
quarvel_add_test(NAME viewport_test SOURCES viewport_test.cpp LABELS settings)
