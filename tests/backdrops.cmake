# Zone and stage pictures behind the menu: rendering them on the demo image,
# their colours, and the menu's picture cache and textures over a software
# renderer.
quarvel_add_test(NAME backdrop_test SOURCES backdrop_test.cpp support/png_file.cpp support/png.cpp support/golden.cpp LABELS menu)
target_compile_definitions(backdrop_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME backdrops_test SOURCES backdrops_test.cpp LABELS menu SDL TIMEOUT 900)
endif()
if(TARGET quarvel)
    set(_backdrop_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_backdrop_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME backdrops_process_test SOURCES backdrops_process_test.cpp support/png.cpp support/golden.cpp support/process.cpp
        LABELS menu TIMEOUT 600
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_backdrop_image}")
    set_tests_properties(backdrops_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    if(TARGET backdrops_process_test)
        target_compile_definitions(backdrops_process_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
    endif()
endif()
