find_package(PNG REQUIRED)
quarvel_add_test(NAME png_read_test SOURCES png_read_test.cpp support/png_oracle.cpp
    LABELS gfx LIBS PNG::PNG)
