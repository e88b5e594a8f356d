# The drawing pass over a whole application record.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME frame_draw_test SOURCES frame_draw_test.cpp support/png_file.cpp support/png.cpp LABELS draw SDL)
endif()
