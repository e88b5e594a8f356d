quarvel_add_test(NAME character_mods_test SOURCES character_mods_test.cpp support/rom_image.cpp
    LABELS mods)
quarvel_add_fuzzer(NAME character_fuzz SOURCES fuzz/character_fuzz.cpp SECONDS 10)
quarvel_add_test(NAME character_palettes_test SOURCES character_palettes_test.cpp
    support/rom_image.cpp LABELS mods)
