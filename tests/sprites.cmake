quarvel_add_test(NAME sprite_record_test SOURCES sprite_record_test.cpp LABELS sprites)
quarvel_add_test(NAME sprite_replace_test SOURCES sprite_replace_test.cpp support/png.cpp
    support/golden.cpp LABELS sprites)
target_compile_definitions(sprite_replace_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_test(NAME sprite_pack_test SOURCES sprite_pack_test.cpp support/temp_dir.cpp
    support/png_oracle.cpp LABELS sprites LIBS PNG::PNG)
quarvel_add_test(NAME start_glide_test SOURCES start_glide_test.cpp LABELS sprites)
quarvel_add_fuzzer(NAME sprite_graphic_fuzz SOURCES fuzz/sprite_graphic_fuzz.cpp SECONDS 10)
quarvel_add_fuzzer(NAME sprite_record_fuzz SOURCES fuzz/sprite_record_fuzz.cpp SECONDS 10)
quarvel_guest_program(NAME sprite_sh2 CPU sh2 SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/sprite_sh2.s" ORIGIN 0x06000000)
quarvel_add_test(NAME sprite_guest_test SOURCES sprite_guest_test.cpp support/rom_image.cpp
    support/golden.cpp support/png.cpp support/temp_dir.cpp LABELS sprites)
target_compile_definitions(sprite_guest_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_test(NAME sprite_sheet_test SOURCES sprite_sheet_test.cpp support/rom_image.cpp
    support/golden.cpp support/png.cpp support/temp_dir.cpp LABELS sprites)
target_compile_definitions(sprite_sheet_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_fuzzer(NAME sheet_fuzz SOURCES fuzz/sheet_fuzz.cpp SECONDS 10)
