quarvel_add_test(NAME loop_pacing_test SOURCES loop_pacing_test.cpp LABELS loop SDL)
quarvel_add_test(NAME loop_run_test SOURCES loop_run_test.cpp support/png_file.cpp support/png.cpp
    LABELS loop SDL TIMEOUT 600)
