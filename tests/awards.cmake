# Award definitions, the tracker and its progress file; the shell's award glue.
quarvel_add_test(NAME achievements_test SOURCES achievements_test.cpp LABELS awards)
# Long definition lines must parse in linear time: two seconds an input, and
# inputs up to a megabyte.
quarvel_add_fuzzer(NAME awards_fuzz SOURCES fuzz/awards_fuzz.cpp SECONDS 5
                   OPTIONS -timeout=2 -max_len=1048576)
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME award_glue_test SOURCES award_glue_test.cpp support/rom_image.cpp
                     LABELS awards SDL)
endif()
if(TARGET quarvel)
    set(_award_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_award_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME award_process_test SOURCES award_process_test.cpp support/process.cpp
        LABELS awards TIMEOUT 600
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_award_image}")
    set_tests_properties(award_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME awards_page_test SOURCES awards_page_test.cpp support/png_file.cpp support/png.cpp
                     LABELS menu SDL)
endif()
