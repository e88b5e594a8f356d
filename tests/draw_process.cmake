# The drawing pass of the program run as a process: the pictures it writes
# for the demo image in several window sizes and settings.
if(TARGET quarvel)
    set(_draw_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_draw_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME draw_process_test SOURCES draw_process_test.cpp support/png.cpp support/process.cpp
        LABELS draw TIMEOUT 1200
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_draw_image}")
    set_tests_properties(draw_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
