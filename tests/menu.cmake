# The front-end menu: model, input and navigation, drawing of the list pages,
# the main bar and the front page, and the award art, with fake hooks over a
# software renderer.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME menu_test SOURCES menu_test.cpp support/png_file.cpp support/png.cpp support/golden.cpp LABELS menu SDL)
    quarvel_add_test(NAME menu_pages_test SOURCES menu_pages_test.cpp LABELS menu SDL)
    quarvel_add_test(NAME menu_capture_test SOURCES menu_capture_test.cpp LABELS menu SDL)
    quarvel_add_test(NAME debug_overlay_test SOURCES debug_overlay_test.cpp LABELS menu SDL)
    quarvel_add_test(NAME showcase_test SOURCES showcase_test.cpp support/png_file.cpp support/png.cpp LABELS menu SDL)
    quarvel_add_test(NAME portal_ring_test SOURCES portal_ring_test.cpp support/ring_rom.cpp support/rom_image.cpp LABELS menu SDL)
    quarvel_add_test(NAME portrait_test SOURCES portrait_test.cpp support/rom_image.cpp LABELS menu SDL)
    quarvel_add_test(NAME award_art_test SOURCES award_art_test.cpp support/png_file.cpp support/png.cpp LABELS menu SDL)
    if(TARGET menu_test)
        # The reviewed pictures live in the source tree; the test rewrites them
        # only when QUARVEL_UPDATE_GOLDEN=1.
        target_compile_definitions(menu_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
    endif()
endif()
