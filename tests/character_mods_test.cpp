// Character files: the line rules and their warnings, the folder loaders,
// and the ROM edits of the [Stats] lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/character_mods.h"
#include "runtime/file_io.h"
#include "runtime/rom.h"
#include "tests/support/rom_image.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

using Strings = std::vector<std::string>;

// Keeps what one parse stored beside what it complained about, with the warnings in the order they
// came, so a test can check both after a single call.
struct Parsed {
    CharacterMod mod;
    Strings warnings;
};

// The parser gets the text itself, and the file name is the label in front of a warning. A
// complaint about the seventh line reads "Torrin.ini:7: ...", with lines counted from 1.
Parsed parse(std::string const& text) {
    Parsed p;
    parse_character_mod(text, p.mod, "Torrin.ini", &p.warnings);
    return p;
}

// The complete warning list is compared, so a missing, extra, reordered or wrongly numbered
// warning fails the case.
TEST(CharacterFile, LineWarnings) {
    struct Case {
        char const* name;
        std::string text;
        Strings warnings;
    };
    Case const cases[] = {
        {"not a key line",
         "[Palette]\n\n; note\n# note\n\n\nbroken line\n",
         {"Torrin.ini:7: not a key = value line"}},
        {"before any header", "1 = #000000\n", {"Torrin.ini:1: outside any section"}},
        {"after []",
         "[]\n1 = #000000\n",
         {"Torrin.ini:1: unknown section [], its lines are skipped",
          "Torrin.ini:2: outside any section"}},
        {"unclosed header keeps the section",
         "[Palette]\n[Stats\n1 = #000000\n",
         {"Torrin.ini:2: a section name must end with ]"}},
        {"unknown section warns once",
         "[Colours]\n1 = x\n2 = y\n",
         {"Torrin.ini:1: unknown section [colours], its lines are skipped"}},
        {"bad colours",
         "[Palette]\n1 = 0x8000\n2 = 32767\n3 = #FFF\n4 = #GG0000\n5 = 0x\n",
         {"Torrin.ini:2: not a colour (#RRGGBB, or a 32X colour 0x0000-0x7FFF)",
          "Torrin.ini:3: not a colour (#RRGGBB, or a 32X colour 0x0000-0x7FFF)",
          "Torrin.ini:4: not a colour (#RRGGBB, or a 32X colour 0x0000-0x7FFF)",
          "Torrin.ini:5: not a colour (#RRGGBB, or a 32X colour 0x0000-0x7FFF)",
          "Torrin.ini:6: not a colour (#RRGGBB, or a 32X colour 0x0000-0x7FFF)"}},
        {"palette keys",
         "[Palette]\n0 = #000000\n19 = #000000\n= #000000\n0 = bad\n",
         {"Torrin.ini:2: palette keys are the pixel values 1 to 18",
          "Torrin.ini:3: palette keys are the pixel values 1 to 18",
          "Torrin.ini:4: palette keys are the pixel values 1 to 18",
          "Torrin.ini:5: palette keys are the pixel values 1 to 18"}},
        {"cycle sets",
         "[Cycle]\n3 = #000000 #111111 #222222 #333333\n"
         "3 = #000000, #111111, #222222, #333333, #444444\n16 = #0 #0 #0 #0 #0\n",
         {"Torrin.ini:2: a cycle set is five colours, for pixels 2 to 6",
          "Torrin.ini:3: a cycle set is five colours, for pixels 2 to 6",
          "Torrin.ini:4: cycle keys are the set numbers 0 to 15"}},
        {"stat limits",
         "[Stats]\nabilities_a = 256\njump = 0x10000\ngravity = 4294967296\n"
         "jump = 0x000000001\nspeed cap = 5\njump = -1\njump = $\n",
         {"Torrin.ini:2: abilities_a is a byte, at most 0xFF",
          "Torrin.ini:3: jump is a word, at most 0xFFFF",
          "Torrin.ini:4: not a number (decimal, or hex as 0x... or $...)",
          "Torrin.ini:5: not a number (decimal, or hex as 0x... or $...)",
          "Torrin.ini:6: unknown stat \"speed cap\"",
          "Torrin.ini:7: not a number (decimal, or hex as 0x... or $...)",
          "Torrin.ini:8: not a number (decimal, or hex as 0x... or $...)"}},
        {"byte-order mark",
         "\xEF\xBB\xBF[Palette]\n1 = #000000\n",
         {"Torrin.ini:1: not a key = value line", "Torrin.ini:2: outside any section"}},
        {"CRLF and a last line without LF",
         "[Palette]\r\n1 = #000000\r\nbroken",
         {"Torrin.ini:3: not a key = value line"}},
    };
    // Some numbers in the table sit just past a limit: 256 no longer fits a byte, 4294967296 no
    // longer fits 32 bits, and 0x000000001 is refused for its nine hex digits although its value
    // is 1.
    for (Case const& c : cases) {
        Parsed const p = parse(c.text);
        EXPECT_EQ(p.warnings, c.warnings) << c.name;
    }
    // Without a list the same lines pass silently.
    CharacterMod mod;
    // A null list must be accepted by the parser, since callers that don't want warnings pass
    // nullptr.
    parse_character_mod("broken\n", mod, "x.ini", nullptr);
    EXPECT_FALSE(mod.has_palette());
}

// Section and stat names match in either case, blanks inside the brackets are ignored, a value may
// be followed by a ; comment, and a section may be opened a second time. The keys may be hex too:
// 0x12 is pixel 18.
TEST(CharacterFile, ValuesAreStored) {
    Parsed const p = parse(
        "[ palette ]\n1 = #FF8000 ; orange\n2 = #FFFFFF\n3 = $7FFF\n4 = 0x7fff\n0x12 = 0X0001\n"
        "5 = 0x8000\n"
        "[CYCLE]\n15 = #000000 $0001 0x0002 #FFFFFF 0x7FFF\n"
        "[Stats]\nSpeed_Cap = 0x0C00\ngravity = 0xFFFFFFFF\njump = 1536\njump = $0700\n"
        "[Palette]\n2 = #000000\n");
    EXPECT_TRUE(p.warnings.size() == 1) << p.warnings.size();  // only 5 = 0x8000
    // Pixel n is stored at index n - 1. #FF8000 becomes red 31, green 16, blue 0, and with red in
    // the low five bits that is 31 + 16 * 32 = 0x021F.
    EXPECT_EQ(p.mod.colours[0], 0x021F);
    EXPECT_EQ(p.mod.colours[1], 0x0000);  // the later line for pixel 2 replaced #FFFFFF
    EXPECT_EQ(p.mod.colours[2], 0x7FFF);
    EXPECT_EQ(p.mod.colours[3], 0x7FFF);
    EXPECT_EQ(p.mod.colours[17], 0x0001);
    // The refused 0x8000 must leave the flag for pixel 5 clear, or a colour nobody set would
    // replace the game's own.
    EXPECT_FALSE(p.mod.colour_set[4]);
    EXPECT_TRUE(p.mod.colour_set[17]);
    EXPECT_TRUE(p.mod.cycle_set[15]);
    EXPECT_EQ(p.mod.cycles[15], (std::array<std::uint16_t, 5>{0, 1, 2, 0x7FFF, 0x7FFF}));
    // Unlike colours, a repeated stat is not replaced: both jump lines stay in file order, and the
    // later one wins when the edits are applied.
    ASSERT_EQ(p.mod.stats.size(), 4u);
    EXPECT_STREQ(p.mod.stats[0].field->name, "speed_cap");
    EXPECT_EQ(p.mod.stats[0].value, 0x0C00u);
    EXPECT_EQ(p.mod.stats[1].value, 0xFFFFFFFFu);
    EXPECT_EQ(p.mod.stats[2].value, 1536u);
    EXPECT_EQ(p.mod.stats[3].value, 0x0700u);
    EXPECT_TRUE(p.mod.has_palette());

    CharacterMod cycle_only;
    // The second line sets a set made of zeros. It still counts as a palette, so has_palette()
    // cannot go by the colour values, as black is a proper colour.
    parse_character_mod("[Cycle]\n0 = #0 #0 #0 #0 #0\n0 = $0 $0 $0 $0 $0\n", cycle_only, "n",
                        nullptr);
    EXPECT_TRUE(cycle_only.has_palette());
    EXPECT_FALSE(parse("").mod.has_palette());
}

TEST(CharacterFile, Helpers) {
    // These checks run at compile time, so colour_from_rgb must stay constexpr and a wrong result
    // stops the build. The values pin rounding to nearest of v * 31 / 255: 4 gives 0.49 and
    // becomes 0, 5 gives 0.61 and becomes 1, 12 gives 1.46 and stays 1, 13 gives 1.58 and becomes
    // 2.
    static_assert(characters::colour_from_rgb(0xFF8000) == 0x021F);
    static_assert(characters::colour_from_rgb(0xFFFFFF) == 0x7FFF);
    static_assert(characters::colour_from_rgb(0x040404) == 0x0000);
    static_assert(characters::colour_from_rgb(0x050505) == 0x0421);
    static_assert(characters::colour_from_rgb(0x0C0C0C) == 0x0421);
    static_assert(characters::colour_from_rgb(0x0D0D0D) == 0x0842);
    static_assert(characters::colour_from_rgb(0xFB0000) == 0x001F);
    static_assert(characters::colour_from_rgb(0x0000FB) == 0x7C00);
    EXPECT_EQ(characters::id_for_name("TORRIN"), 0);
    EXPECT_EQ(characters::id_for_name("nyxel"), 7);
    EXPECT_EQ(characters::id_for_name("torrin2"), -1);
    EXPECT_EQ(characters::id_for_name(""), -1);
    // A stat is found by its whole name in either case; the beginning of a name, such as
    // "air_dash", is not enough.
    EXPECT_NE(characters::find_stat("Air_Dash_Speed"), nullptr);
    EXPECT_EQ(characters::find_stat("air_dash"), nullptr);
    EXPECT_EQ(characters::find_stat(""), nullptr);
    std::uint32_t v = 0;
    EXPECT_TRUE(characters::parse_number("4294967295", v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    // Decimal numbers are limited by digits as well as by value: ten digits are taken, eleven are
    // refused even when the leading ones are zeros.
    EXPECT_TRUE(characters::parse_number("0000000001", v));
    EXPECT_FALSE(characters::parse_number("00000000001", v));
    EXPECT_FALSE(characters::parse_number("1 2", v));
    EXPECT_FALSE(characters::parse_number("+1", v));
}

TEST(CharacterFile, FolderLoaders) {
    testing::TempDir dir("character_mods");
    // Creates the folder and returns its path with a slash at the end, which is needed because
    // file names are appended to it directly, here and in the expected paths.
    auto folder = [&](char const* name) {
        std::filesystem::create_directories(dir.path() / name);
        return (dir.path() / name).string() + "/";
    };
    std::string const low = folder("low");
    std::string const high = folder("high");
    // Sets five colours and a stat, so that the merge below can show that none of them survive
    // when a later folder has a file for the same character.
    testing::write_file(low + "TORRIN.INI",
                        "[Palette]\n1=#000000\n2=#000000\n3=#000000\n"
                        "4=#000000\n5=#000000\n[Stats]\njump=1\n");
    testing::write_file(low + "Zellet.ini", "[Palette]\n7 = $0007\n");
    testing::write_file(low + "torrin.ini.bak", "");
    testing::write_file(low + "torrin.txt", "");
    testing::write_file(low + "torrin2.ini", "");
    testing::write_file(low + "Slot1.ini", "");
    // A folder that bears a character's file name must give neither a mod nor a warning.
    std::filesystem::create_directories(dir.path() / "low" / "nyxel.ini");  // a folder, not a file
    testing::write_file(high + "Torrin.ini", "[Palette]\n2 = $0002\n");

    Strings warnings;
    std::vector<CharacterMod> const one = load_character_mods(low, &warnings);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].id, 0);
    EXPECT_EQ(one[0].path, low + "TORRIN.INI");
    EXPECT_EQ(one[1].id, 3);
    // The warnings are sorted before the comparison so that the test does not depend on the order
    // in which the folder is listed. The capital S sorts before the small t.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings,
              (Strings{"Slot1.ini: not a character (slot 1 has no art of its own and shares "
                       "Torrin's colours and stats)",
                       "torrin2.ini: not a character (torrin, tarrows, zellet, gorrum, pilkat, "
                       "drumlo or nyxel)"}));

    // Folders are given from lowest to highest precedence. A later file replaces the earlier one
    // for the same character as a whole, Zellet's file stays because the second folder has none,
    // and a missing folder adds nothing.
    std::vector<CharacterMod> const merged =
        load_character_mods(Strings{low, high, low + "missing/"}, nullptr);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].id, 0);
    EXPECT_EQ(merged[0].path, high + "Torrin.ini");
    EXPECT_TRUE(merged[0].colour_set[1]);
    EXPECT_FALSE(merged[0].colour_set[0]);  // the later file decides everything
    EXPECT_TRUE(merged[0].stats.empty());
    EXPECT_EQ(merged[1].colours[6], 7);
    EXPECT_TRUE(load_character_mods(low + "missing/", &warnings).empty());
}

// A character file larger than any real one is refused unread, with a
// warning that names it; the file at the bound is read.
TEST(CharacterFile, AFileOverTheBoundIsRefused) {
    testing::TempDir dir("character_mods_bound");
    std::string const folder = dir.folder();
    testing::write_file(folder + "torrin.ini", "[Palette]\n7 = $0007\n");
    // Growing the file keeps its valid palette line at the front, so the empty result can only
    // come from the size, which is one byte over the bound.
    std::filesystem::resize_file(folder + "torrin.ini", kMaxTextFileBytes + 1);
    Strings warnings;
    EXPECT_TRUE(load_character_mods(folder, &warnings).empty());
    EXPECT_EQ(warnings, Strings{"torrin.ini: larger than 16 MiB, not read"});

    std::filesystem::resize_file(folder + "torrin.ini", kMaxTextFileBytes);
    warnings.clear();
    std::vector<CharacterMod> const read = load_character_mods(folder, &warnings);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].colours[6], 7);
}

// Offset of Torrin's record in the image. The pointers in the table are this offset plus 0x880000.
constexpr std::uint32_t kRecord = 0x1000;

// Builds an image with a table of eight pointers at 0xBE58. The caller chooses the pointer for id
// 0; the others point at records 0x100 bytes apart, so id 2 has 0x881200, which is offset 0x1200.
Rom rom_with_table(std::uint32_t torrin_pointer, std::size_t size = 0x20000) {
    std::vector<std::uint8_t> table(32, 0);
    for (int id = 0; id < 8; ++id) {
        std::uint32_t const p =
            id == 0 ? torrin_pointer : 0x880000u + kRecord + 0x100u * static_cast<unsigned>(id);
        // Stores the pointer with its highest byte first, the order in which the 68000 reads a
        // long word.
        for (int b = 0; b < 4; ++b)
            table[id * 4 + b] = static_cast<std::uint8_t>(p >> (24 - 8 * b));
    }
    Rom rom;
    rom.image = testing::rom_image({{0xBE58, table}}, size);
    rom.length = rom.image.size();
    return rom;
}

// Parses without a warning list. The tests below rely on the mod standing for id 0, whose record
// they expect the edits in.
CharacterMod torrin(std::string const& text) {
    CharacterMod mod;
    parse_character_mod(text, mod, "torrin.ini", nullptr);
    return mod;
}

TEST(CharacterStats, EditsAtTheRecord) {
    Rom const rom = rom_with_table(0x880000u + kRecord);
    EXPECT_EQ(stat_record_offset(rom, 0), kRecord);
    EXPECT_EQ(stat_record_offset(rom, 2), kRecord + 0x200);
    // Offset 0 is the answer for "no record", given here for ids on either side of 0 to 7.
    EXPECT_EQ(stat_record_offset(rom, 8), 0u);
    EXPECT_EQ(stat_record_offset(rom, -1), 0u);
    Strings warnings;
    std::vector<RomEdit> const edits = stat_edits(
        rom, {torrin("[Stats]\njump = 0x0680\ngravity = 0x12345\nabilities_a = 3\n")}, &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(edits.size(), 3u);
    // The edits follow the order of the lines in the file, not the addresses. Each value is
    // written high byte first in the full width of its field: jump takes two bytes, gravity four,
    // so 0x12345 gets a leading zero byte, and abilities_a one.
    EXPECT_EQ(edits[0].address, kRecord + 22);
    EXPECT_EQ(edits[0].bytes, (std::vector<std::uint8_t>{0x06, 0x80}));
    EXPECT_EQ(edits[1].address, kRecord + 10);
    EXPECT_EQ(edits[1].bytes, (std::vector<std::uint8_t>{0x00, 0x01, 0x23, 0x45}));
    EXPECT_EQ(edits[2].address, kRecord + 1);
    EXPECT_EQ(edits[2].bytes, (std::vector<std::uint8_t>{0x03}));
}

TEST(CharacterStats, TheLaterSettingWinsInTheImage) {
    Rom rom = rom_with_table(0x880000u + kRecord);
    std::vector<RomEdit> const edits =
        stat_edits(rom, {torrin("[Stats]\njump = 0x0600\njump = 0x0700\n")}, nullptr);
    // Both settings become edits at the same address, so apply_edits must keep their order for
    // 0x0700 to be what remains.
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].address, edits[1].address);
    (void)rom.apply_edits(edits);  // the count of changed bytes is not what is checked
    EXPECT_EQ(rom.image[kRecord + 22], 0x07);
    EXPECT_EQ(rom.image[kRecord + 23], 0x00);
}

TEST(CharacterStats, NoRecordGivesOneWarning) {
    struct Case {
        char const* name;
        Rom rom;
    };
    // A pointer of exactly 0x880000 would give offset 0, which already means no record. The last
    // case leaves 73 bytes between the pointer and the image's end, too few for a record.
    Case const cases[] = {
        {"pointer at the window's start", rom_with_table(0x880000u)},
        {"pointer below the window", rom_with_table(0x87FFFEu)},
        {"pointer past 512 KB", rom_with_table(0x900000u)},
        {"record cut by the image's end", rom_with_table(0x880000u + 0x20000u - 73u)},
    };
    for (Case const& c : cases) {
        Strings warnings;
        EXPECT_TRUE(stat_edits(c.rom, {torrin("[Stats]\njump = 1\n")}, &warnings).empty())
            << c.name;
        EXPECT_EQ(warnings, Strings{"torrin: the ROM's movement table does not point at a record"})
            << c.name;
    }
    Rom shortened = rom_with_table(0x880000u + kRecord);
    // Only two of the four bytes of the first pointer lie inside this length. The image vector
    // keeps its size, so the lookup has to check against length.
    shortened.length = 0xBE58 + 2;  // the table itself cut
    EXPECT_EQ(stat_record_offset(shortened, 0), 0u);

    // Colours only: no lookup, no warning, whatever the table holds.
    Strings warnings;
    EXPECT_TRUE(
        stat_edits(rom_with_table(0), {torrin("[Palette]\n1 = $0001\n")}, &warnings).empty());
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace quarvel
