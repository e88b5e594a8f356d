# The menu in the program run as a process on the demo image: the page report
# of a scripted run and the picture it writes.
if(TARGET quarvel)
    set(_menu_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_menu_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME menu_process_test SOURCES menu_process_test.cpp support/png.cpp support/golden.cpp support/process.cpp
        LABELS menu TIMEOUT 600
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_menu_image}")
    set_tests_properties(menu_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    if(TARGET menu_process_test)
        target_compile_definitions(menu_process_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
    endif()
endif()
