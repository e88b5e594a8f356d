if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME ui_test SOURCES ui_test.cpp support/png_file.cpp support/png.cpp LABELS ui SDL)
    if(TARGET ui_test)
        # The reviewed picture lives in the source tree; the test rewrites it only
        # when QUARVEL_UPDATE_GOLDEN=1.
        target_compile_definitions(ui_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
    endif()
endif()
