# The main loop's scripted runs of the program run as a process: holds,
# the input recording, rewind holds and the silence of scripted runs.
if(TARGET quarvel)
    set(_loop_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_loop_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME loop_process_test SOURCES loop_process_test.cpp support/process.cpp
        LABELS loop TIMEOUT 900
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_loop_image}")
    set_tests_properties(loop_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
