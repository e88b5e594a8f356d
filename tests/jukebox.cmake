# The music player on the demo image, its track list and texts, and the
# MUSIC PLAYER page with its keyboard panel.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME jukebox_test SOURCES jukebox_test.cpp support/rom_image.cpp LABELS menu SDL)
    quarvel_add_test(NAME music_page_test SOURCES music_page_test.cpp LABELS menu SDL)
endif()
