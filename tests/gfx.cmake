find_package(PNG REQUIRED)
quarvel_add_test(NAME png_read_test SOURCES png_read_test.cpp support/png_oracle.cpp
    LABELS gfx LIBS PNG::PNG)
quarvel_add_test(NAME tile_pack_test SOURCES tile_pack_test.cpp support/png.cpp support/golden.cpp
    support/png_oracle.cpp LABELS gfx LIBS PNG::PNG)
target_compile_definitions(tile_pack_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_fuzzer(NAME png_fuzz SOURCES fuzz/png_fuzz.cpp support/png_oracle.cpp
    LIBS PNG::PNG ZLIB::ZLIB SECONDS 10)
if(TARGET png_fuzz)
    target_include_directories(png_fuzz PRIVATE "${CMAKE_SOURCE_DIR}")
endif()
quarvel_add_test(NAME tile_replace_test SOURCES tile_replace_test.cpp LABELS gfx)
quarvel_add_test(NAME text_replace_test SOURCES text_replace_test.cpp LABELS gfx)
quarvel_add_test(NAME sprite_text_test SOURCES sprite_text_test.cpp LABELS gfx)
quarvel_add_test(NAME text_frame_test SOURCES text_frame_test.cpp support/png.cpp support/golden.cpp
    LABELS gfx)
target_compile_definitions(text_frame_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_test(NAME text_pack_test SOURCES text_pack_test.cpp LABELS gfx)
quarvel_add_test(NAME text_dump_test SOURCES text_dump_test.cpp support/png.cpp support/golden.cpp
    LABELS gfx)
target_compile_definitions(text_dump_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_fuzzer(NAME text_pack_fuzz SOURCES fuzz/text_pack_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME text_demo_test SOURCES text_demo_test.cpp support/png.cpp support/golden.cpp
    LABELS gfx)
target_compile_definitions(text_demo_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
