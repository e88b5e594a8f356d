# The speedrun timer, its splits file and published block, time-attack runs and
# the level-select rules.
quarvel_add_test(NAME speedrun_test SOURCES speedrun_test.cpp LABELS speedrun)
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME speedrun_glue_test SOURCES speedrun_glue_test.cpp support/rom_image.cpp
                     LABELS speedrun SDL)
endif()
# The published block read from outside the running program on the demo image.
if(TARGET quarvel)
    set(_livesplit_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_livesplit_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME livesplit_process_test SOURCES livesplit_process_test.cpp
        support/process.cpp LABELS speedrun TIMEOUT 300
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_livesplit_image}")
    set_tests_properties(livesplit_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
quarvel_add_fuzzer(NAME splits_fuzz SOURCES fuzz/splits_fuzz.cpp SECONDS 5)
