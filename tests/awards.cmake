# Award definitions, the tracker and its progress file; the shell's award glue.
quarvel_add_test(NAME achievements_test SOURCES achievements_test.cpp LABELS awards)
