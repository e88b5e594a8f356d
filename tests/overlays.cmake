# The overlays of the drawn frame: frame-rate counter and timing, the speedrun
# panel and pad display, the notices and the pure pieces of the drawing pass.
quarvel_add_test(NAME speedrun_format_test SOURCES speedrun_format_test.cpp LABELS draw)
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME overlays_test SOURCES overlays_test.cpp LABELS draw SDL)
    quarvel_add_test(NAME overlays_picture_test SOURCES overlays_picture_test.cpp support/png_file.cpp LABELS draw SDL)
    if(TARGET overlays_picture_test)
        # The reviewed pictures live in the source tree; the test rewrites them
        # only when QUARVEL_UPDATE_GOLDEN=1.
        target_compile_definitions(overlays_picture_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
    endif()
endif()
