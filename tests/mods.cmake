# Mod packs: discovery, mod.ini, order and enabling, patch collection.
quarvel_add_test(NAME mod_packs_test SOURCES mod_packs_test.cpp LABELS mods)

quarvel_add_fuzzer(NAME mod_ini_fuzz SOURCES fuzz/mod_ini_fuzz.cpp SECONDS 5)

# Replacement music and drum samples, and the music and effects levels.
# libsndfile writes the WAV files the decoder is checked against (tests only).
find_library(QUARVEL_SNDFILE_LIBRARY sndfile REQUIRED)
quarvel_add_test(NAME music_mods_test SOURCES music_mods_test.cpp LABELS mods
                 LIBS ${QUARVEL_SNDFILE_LIBRARY})

quarvel_add_fuzzer(NAME wav_fuzz SOURCES fuzz/wav_fuzz.cpp SECONDS 5)
quarvel_add_fuzzer(NAME music_position_fuzz SOURCES fuzz/music_position_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME sample_mods_test SOURCES sample_mods_test.cpp support/rom_image.cpp LABELS mods)
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME mods_wiring_test SOURCES mods_wiring_test.cpp LABELS mods SDL)
endif()

# Character files, stat edits and character palettes.
quarvel_add_test(NAME character_mods_test SOURCES character_mods_test.cpp support/rom_image.cpp
    LABELS mods)
quarvel_add_fuzzer(NAME character_fuzz SOURCES fuzz/character_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME character_palettes_test SOURCES character_palettes_test.cpp
    support/rom_image.cpp LABELS mods)
quarvel_add_test(NAME game_font_test SOURCES game_font_test.cpp support/rom_image.cpp
    support/png.cpp support/golden.cpp LABELS mods)
target_compile_definitions(game_font_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
quarvel_add_fuzzer(NAME nemesis_fuzz SOURCES fuzz/nemesis_fuzz.cpp SECONDS 5)
quarvel_add_test(NAME character_frame_test SOURCES character_frame_test.cpp support/rom_image.cpp
    support/png.cpp support/golden.cpp LABELS mods)
target_compile_definitions(character_frame_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")

# The shell's mods glue: README texts, load log lines, touch images, previews,
# the recorder's upkeep, the signature, the ROM patches, the font and the ring.
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME mods_glue_test SOURCES mods_glue_test.cpp support/ring_rom.cpp support/rom_image.cpp
        LABELS mods SDL TIMEOUT 600)
    target_compile_definitions(mods_glue_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
endif()

# The program run with a mods folder: the log's count lines and a picture with
# a replaced tile.
if(TARGET quarvel)
    set(_mods_image "")
    if(QUARVEL_SUPPORTED_SHA1 STREQUAL "")
        set(_mods_image "${QUARVEL_DEMO_IMAGE}")
    endif()
    quarvel_add_test(NAME mods_process_test SOURCES mods_process_test.cpp support/png.cpp
        support/golden.cpp support/process.cpp LABELS mods TIMEOUT 900
        ENVIRONMENT "QUARVEL_EXE=$<TARGET_FILE:quarvel>" "QUARVEL_DEMO_ROM=${_mods_image}")
    target_compile_definitions(mods_process_test PRIVATE QUARVEL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
    set_tests_properties(mods_process_test PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
