quarvel_add_test(NAME setup_screen_test SOURCES setup_screen_test.cpp support/png_file.cpp support/png.cpp
                 LABELS shell SDL TIMEOUT 120)
