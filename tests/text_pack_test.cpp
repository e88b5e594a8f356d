// Plane-text and sprite-text pack files: the two description readers, line
// by line, and the folder loader with its names, order and picture checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_io.h"
#include "runtime/image_io.h"
#include "runtime/tile_pack.h"
#include "runtime/tile_replace.h"
#include "tests/support/png_oracle.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

// Runs the two description readers on text in memory, then the loader on folders of small files
// written by the tests. The reader tests hold a table of inputs with the exact sentence each bad
// one must give, and check the parsed fields separately. The folder tests pair a description with
// a picture of the same base name, load them, and compare the count returned, the patterns stored
// and the list of warnings. The two keys differ in the case of their letters, so both forms of hex
// digit are read along the way.
constexpr char kKey[] = "0123456789abcdef";
constexpr char kKey2[] = "FEDCBA9876543210";

// Every key is led by a space, so the result can follow a word directly: "row" + keys(2) is a row
// of two tiles.
std::string keys(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(" ") + kKey;
    return out;
}

TEST(TextPack, TextReaderLines) {
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    std::string const row = std::string("row ") + kKey + " " + kKey2 + "\n";
    std::vector<Case> const cases = {
        {row, ""},
        {"# only a comment\n\n; another\n", "no row of tiles"},
        {"", "no row of tiles"},
        {"row\n", "line 1: a row needs tiles"},
        {"row # " + std::string(kKey) + "\n", "line 1: a row needs tiles"},
        {"\n\nrow" + keys(3) + "\nrow" + keys(4) + "\n",
         "line 4: every row must have the same number of tiles"},
        {std::string("row ") + kKey + "#" + kKey + "\nrow " + kKey + ";x\n", ""},
        {"row 0123456789abcd#ef\n",
         "line 1: \"0123456789abcd\" is not a tile (16 hex digits, then :h, :v or :hv if "
         "flipped)"},
        {"row 0123456789abcd;ef\n",
         "line 1: \"0123456789abcd\" is not a tile (16 hex digits, then :h, :v or :hv if "
         "flipped)"},
        {"row 0123456789abcdeg\n",
         "line 1: \"0123456789abcdeg\" is not a tile (16 hex digits, then :h, :v or :hv if "
         "flipped)"},
        {"rows" + keys(1) + "\n", "line 1: unknown entry \"rows\" (row, plane, palette or align)"},
        {"Colour 3\n" + row, "line 1: unknown entry \"colour\" (row, plane, palette or align)"},
        {row + "plane\n", "line 2: plane is A, B, W (the window) or any"},
        {row + "plane a c\n", "line 2: plane is A, B, W (the window) or any"},
        {row + "palette 00\n", "line 2: palette is a palette line, 0 to 3, or any"},
        {row + "palette 4\n", "line 2: palette is a palette line, 0 to 3, or any"},
        {row + "palette 1 2\n", "line 2: palette is a palette line, 0 to 3, or any"},
        {row + "palette\n", "line 2: palette is a palette line, 0 to 3, or any"},
        {row + "align left right\n", "line 2: align is left, center or right"},
        {row + "align middle\n", "line 2: align is left, center or right"},
        {"align middle\nrow\n", "line 1: align is left, center or right"},
        {"ROW" + keys(2) + "\r\nPlane ANY\r\nPALETTE Any\r\nAlign Centre\r\n", ""},
    };
    for (auto const& c : cases) {
        TextReplacer::Pattern p;
        // The start value shows up in the comparison if a refusing reader leaves the error
        // unwritten.
        std::string error = "untouched";
        bool const ok = parse_text_pattern(c.text, "mdtext_x", p, &error);
        EXPECT_EQ(ok, c.error.empty()) << c.text;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(TextPack, TextReaderFields) {
    TextReplacer::Pattern p;
    std::string error;
    // Flip bit 0 is horizontal and bit 1 vertical, so no mark, :H, :vh and :v must come out as 0,
    // 1, 3 and 2.
    std::string const text = std::string("plane a b   # two planes\n") + "row " + kKey + " " +
                             kKey2 + ":H ;a comment\n" + "row " + kKey2 + ":vh " + kKey +
                             ":v\npalette 2\nalign right\n";
    ASSERT_TRUE(parse_text_pattern(text, "mdtext_banner", p, &error)) << error;
    EXPECT_EQ(p.name, "mdtext_banner");
    EXPECT_EQ(p.rows, 2);
    EXPECT_EQ(p.cols, 2);
    // Keys are stored row by row, left to right, so the tile at a row and column is keys[row *
    // cols + column].
    EXPECT_EQ(p.keys, (std::vector<std::uint64_t>{0x0123456789abcdefull, 0xfedcba9876543210ull,
                                                  0xfedcba9876543210ull, 0x0123456789abcdefull}));
    EXPECT_EQ(p.flips, (std::vector<std::uint8_t>{0, 1, 3, 2}));
    // The planes are a set of bits: A is 1, B is 2 and the window 4, so A with B is 3 and any is
    // 7.
    EXPECT_EQ(p.planes, 3);
    EXPECT_EQ(p.palette, 2);
    EXPECT_EQ(p.align, 2);

    // A later plane line replaces the earlier; defaults without the lines.
    ASSERT_TRUE(parse_text_pattern("plane a b\nplane w\nrow" + keys(1), "n", p, &error));
    // If the two lines were added together this would be 1 + 2 + 4 = 7, the same as any plane.
    EXPECT_EQ(p.planes, 4);
    ASSERT_TRUE(parse_text_pattern("row" + keys(1) + "\nplane window", "n", p, &error));
    EXPECT_EQ(p.planes, 4);
    // p is used again after texts that set planes, palette and align, so the defaults below show
    // that nothing of an earlier text is left in it.
    ASSERT_TRUE(parse_text_pattern("row" + keys(1), "n", p, &error));
    EXPECT_EQ(p.planes, 7);
    EXPECT_EQ(p.palette, -1);
    EXPECT_EQ(p.align, 0);
    ASSERT_TRUE(
        parse_text_pattern("row" + keys(1) + "\nalign center\npalette any", "n", p, &error));
    EXPECT_EQ(p.align, 1);
    EXPECT_EQ(p.palette, -1);
}

TEST(TextPack, SpriteReaderLines) {
    // Shared by the cases whose position or size is malformed or out of range, or that name no
    // tile at all; a wrong number of tiles has its own sentence.
    std::string const syntax =
        "a sprite is \"sprite DX DY WxH\" (1-4 tiles each way, then :h, :v or :hv if flipped), "
        "then its tiles";
    std::string const one = "sprite 0 0 1x1 " + std::string(kKey) + "\n";
    struct Case {
        std::string text;
        std::string error;
    };
    // Positions of -4096 and 4096 are accepted while 4097 is not. The size is judged before the
    // tiles are counted: 5x1 with five tiles fails on the size. The count must be width times
    // height, so 2x2 with three tiles is refused, and the message repeats the size with its flips,
    // as in 2x1:h. A comment mark cuts here as well: the 2x1 sprite whose second tile follows a ;
    // has one tile left. Offsets take a leading plus, but a lone + is no number.
    std::vector<Case> const cases = {
        {one, ""},
        {"SPRITE 0 0 1X1 " + std::string(kKey2) + "\nPalette ANY\nalign Centre\n", ""},
        {one + "\nalign middle\n", "line 3: align is left, center or right"},
        {"\n\n\n\n\n\nsprite 0 0 2x2" + keys(3) + "\n", "line 7: a 2x2 sprite has 4 tiles"},
        {"sprite 0 0 2x1:h" + keys(3) + "\n", "line 1: a 2x1:h sprite has 2 tiles"},
        {"sprite 0 0 1x1\n", "line 1: " + syntax},
        {"sprite 0 0 5x1" + keys(5) + "\n", "line 1: " + syntax},
        {"sprite 0 1.5 1x1" + keys(1) + "\n", "line 1: " + syntax},
        {"sprite 4097 0 1x1" + keys(1) + "\n", "line 1: " + syntax},
        {"sprite -4096 4096 1x1" + keys(1) + "\n", ""},
        {"sprite 0 0 1x1 " + std::string(kKey) + ":h\n",
         "line 1: \"" + std::string(kKey) +
             ":h\" is not a tile (16 hex digits; the flips go on "
             "the size)"},
        {"sprite 0 0 1x1 0123456789ab#cdef\n",
         "line 1: \"0123456789ab\" is not a tile (16 hex digits; the flips go on the size)"},
        {"sprite 0 0 2x1 " + std::string(kKey) + "; " + kKey + "\n",
         "line 1: a 2x1 sprite has 2 tiles"},
        {"# nothing\npalette 1\nalign left\noffset 1 2\n", "no sprite"},
        {"", "no sprite"},
        {one + "offset 1\n", "line 2: offset is two numbers of pixels, X and Y"},
        {one + "offset 1.5 0\n", "line 2: offset is two numbers of pixels, X and Y"},
        {one + "offset 5000 0\n", "line 2: offset is two numbers of pixels, X and Y"},
        {one + "offset 1 2 3\n", "line 2: offset is two numbers of pixels, X and Y"},
        {one + "offset + 2\n", "line 2: offset is two numbers of pixels, X and Y"},
        {one + "offset +3 -2\n", ""},
        {one + "palette 4\n", "line 2: palette is a palette line, 0 to 3, or any"},
        {one + "palette 01\n", "line 2: palette is a palette line, 0 to 3, or any"},
        {one + "palette 1 2\n", "line 2: palette is a palette line, 0 to 3, or any"},
        {one + "palette Any\n", ""},
        {one + "Sprites 0 0\n",
         "line 2: unknown entry \"sprites\" (sprite, palette, align or "
         "offset)"},
        // The first bad line ends the reading.
        {one + "palette 9\nalign nowhere\n", "line 2: palette is a palette line, 0 to 3, or any"},
    };
    for (auto const& c : cases) {
        SpriteTextReplacer::Pattern p;
        std::string error = "untouched";
        bool const ok = parse_sprite_pattern(c.text, "mdsprite_x", p, &error);
        EXPECT_EQ(ok, c.error.empty()) << c.text;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(TextPack, SpriteReaderFields) {
    SpriteTextReplacer::Pattern p;
    std::string error;
    std::string const text = "sprite 40 100 2x1:hv " + std::string(kKey) + " " + kKey2 +
                             "\nsprite +56 -3 1x2 " + kKey2 + " " + kKey +
                             "\npalette 3\nalign right\noffset +3 -2\n";
    ASSERT_TRUE(parse_sprite_pattern(text, "mdsprite_title", p, &error)) << error;
    EXPECT_EQ(p.name, "mdsprite_title");
    ASSERT_EQ(p.members.size(), 2u);
    // Positions are kept as written and not made relative to the first sprite: the second stays at
    // 56, -3 and does not become 16, -103.
    EXPECT_EQ(p.members[0].dx, 40);
    EXPECT_EQ(p.members[0].dy, 100);
    EXPECT_EQ(p.members[0].w, 2);
    EXPECT_EQ(p.members[0].h, 1);
    // The :hv belongs to the sprite as a whole, so there is one flips value per member and none
    // per tile.
    EXPECT_EQ(p.members[0].flips, 3);
    EXPECT_EQ(p.members[0].tiles,
              (std::vector<std::uint64_t>{0x0123456789abcdefull, 0xfedcba9876543210ull}));
    EXPECT_EQ(p.members[1].dx, 56);
    EXPECT_EQ(p.members[1].dy, -3);
    EXPECT_EQ(p.members[1].w, 1);
    EXPECT_EQ(p.members[1].h, 2);
    EXPECT_EQ(p.palette, 3);
    EXPECT_EQ(p.align, 2);
    EXPECT_EQ(p.offset_x, 3);
    EXPECT_EQ(p.offset_y, -2);
}

// A palette picture of `w` x `h` with every index `index`.
void write_indexed(fs::path const& path, int w, int h, std::uint8_t index = 1) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, index);
    std::vector<std::uint32_t> palette(32, 0xFF808080);
    // An ASSERT inside a helper leaves only the helper; the calling test is marked as failed but
    // goes on.
    ASSERT_TRUE(write_png_indexed(path.string(), pixels.data(), w, h, palette.data(), 32));
}

// The token is padded to 16 digits, so text_of(1) is "row 0000000000000001", and repeating the
// text makes a pattern of more rows.
std::string text_of(std::uint64_t key) {
    return std::string("row ") + TextReplacer::token(key, 0) + "\n";
}

std::string sprite_of(std::uint64_t key) {
    return "sprite 0 0 1x1 " + TextReplacer::token(key, 0) + "\n";
}

TEST(TextPack, FolderNamesAndPictures) {
    testing::TempDir dir("text_pack_names");
    fs::path const d = dir.path();
    // Loaded: a plain pair, and a sprite pair.
    testing::write_file(d / "mdtext_a.txt", text_of(1));
    write_indexed(d / "mdtext_a.png", 8, 8);
    testing::write_file(d / "mdsprite_s.txt", sprite_of(2));
    write_indexed(d / "mdsprite_s.png", 8, 8);
    // Passed over silently.
    testing::write_file(d / "mdtext_.txt", text_of(3));
    // A file counts only with something after the prefix, with the prefix and .txt in lower case,
    // and with nothing after .txt. A directory of a fitting name is skipped too.
    testing::write_file(d / "mdsprite_.txt", sprite_of(3));
    testing::write_file(d / "MDTEXT_b.txt", text_of(3));
    testing::write_file(d / "mdtext_b.TXT", text_of(3));
    testing::write_file(d / "mdtext_b.txt.bak", text_of(3));
    fs::create_directory(d / "mdtext_dir.txt");
    // Refused, one line each.
    testing::write_file(d / "mdtext_rgb.txt", text_of(4));
    std::uint32_t rgb[64] = {};
    ASSERT_TRUE(write_png((d / "mdtext_rgb.png").string(), rgb, 8, 8, 8));
    testing::write_file(d / "mdtext_nopic.txt", text_of(5));
    // There is no picture for this one, yet only the bad line is reported: the description is read
    // before the picture is looked for.
    testing::write_file(d / "mdtext_bad.txt", "row\n");
    std::string tall;
    // 33 rows is one over the limit. The picture is 8 * 33 = 264 pixels high, as the rows ask, so
    // the row count is the one thing wrong.
    for (int i = 0; i < 33; ++i) tall += text_of(6);
    testing::write_file(d / "mdtext_tall.txt", tall);
    write_indexed(d / "mdtext_tall.png", 8, 8 * 33);
    testing::write_file(d / "mdtext_wide.txt", text_of(7));
    // One row of tiles needs a picture 8 pixels high, and this one is 16.
    write_indexed(d / "mdtext_wide.png", 8, 16);
    testing::write_file(d / "mdsprite_rgb.txt", sprite_of(8));
    ASSERT_TRUE(write_png((d / "mdsprite_rgb.png").string(), rgb, 8, 8, 8));
    testing::write_file(d / "mdsprite_big.txt", sprite_of(9));
    write_indexed(d / "mdsprite_big.png", 1025, 1);

    TileReplacer r;
    std::vector<std::string> errors;
    // The return value counts the patterns loaded, of both kinds together.
    EXPECT_EQ(load_text_packs(r, {d.string()}, &errors), 2);
    ASSERT_EQ(r.text.patterns.size(), 1u);
    EXPECT_EQ(r.text.patterns[0].name, "mdtext_a");
    EXPECT_EQ(r.text.patterns[0].keys, std::vector<std::uint64_t>{1});
    EXPECT_EQ(r.text.patterns[0].pixels, std::vector<std::uint8_t>(64, 1));
    ASSERT_EQ(r.sprite_text.patterns.size(), 1u);
    EXPECT_EQ(r.sprite_text.patterns[0].name, "mdsprite_s");
    std::string missing;
    PngImage none;
    // Reading the same absent file directly gives the text that the loader must repeat after the
    // file name, so the wording of that error is not fixed here.
    ASSERT_FALSE(read_png((d / "mdtext_nopic.png").string(), none, &missing));
    // Text files in name order, then the sprite files.
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "mdtext_bad.txt: line 1: a row needs tiles",
                  "mdtext_nopic.png: " + missing,
                  "mdtext_rgb.png: must be a palette-indexed PNG (indices 1-15 of the text's "
                  "palette line, 0 transparent)",
                  "mdtext_tall.txt: a pattern is 1 to 32 rows of 1 to 128 tiles",
                  "mdtext_wide.txt: the image must be 8 pixels high per row of tiles",
                  "mdsprite_big.txt: the image must be 1 to 1024 pixels wide and 1 to 512 high",
                  "mdsprite_rgb.png: must be a palette-indexed PNG (indices 1-15 of the first "
                  "sprite's palette line, 0 transparent)",
              }));

    // A missing folder is silent; no list is allowed.
    TileReplacer quiet;
    // The first folder adds no pattern, the second still loads its two, and the refusals are
    // dropped as there is no list to put them in.
    EXPECT_EQ(load_text_packs(quiet, {(d / "missing").string(), d.string()}, nullptr), 2);
    EXPECT_EQ(errors.size(), 7u);
}

TEST(TextPack, PicturesAreJudgedByTheirHeaderBeforeDecoding) {
    // Bombs whose zlib checksum is wrong: a loader that decoded them would
    // report the checksum, not the type or the size.
    std::string tall;
    for (int i = 0; i < 33; ++i) tall += text_of(20);
    std::string crowd;
    // 81 sprites, one over the limit of 80, set apart by x from 0 to 80.
    for (int i = 0; i < 81; ++i) crowd += "sprite " + std::to_string(i) + " 0 1x1 " + kKey + "\n";
    struct Case {
        char const* name;  // without ".txt" or ".png"
        std::string text;
        std::uint32_t width, height;
        int colour_type;
        // True gives the file a wrong checksum, so a loader that gets as far as decoding reports
        // that.
        bool spoilt;
        char const* named;  // the file the warning names, ".txt" or ".png"; null when loaded
        char const* sentence;
    };
    char const* const plane_rgb =
        "must be a palette-indexed PNG (indices 1-15 of the text's palette line, 0 transparent)";
    char const* const sprite_rgb =
        "must be a palette-indexed PNG (indices 1-15 of the first sprite's palette line, 0 "
        "transparent)";
    char const* const sprite_size = "the image must be 1 to 1024 pixels wide and 1 to 512 high";
    char const* const checksum = "PNG image data checksum mismatch (file is corrupt)";
    // The file named tells which stage refused: .png for a wrong colour type or a failed decoding,
    // .txt for a pattern that does not fit its picture. Several entries break more than one rule
    // and so pin the order. mdtext_bomb is too high and too wide, and the height is reported;
    // mdtext_tall has 33 rows and a picture 4096 high where 33 * 8 = 264 would fit, and the rows
    // are reported. The two _fits entries sit exactly on the size limits, so they pass the header
    // checks and reach the checksum.
    Case const cases[] = {
        {"mdtext_bomb", text_of(21), 4096, 4096, 3, true, ".txt",
         "the image must be 8 pixels high per row of tiles"},
        {"mdtext_wide", text_of(22), 4096, 8, 3, true, ".txt",
         "the image must be 1 to 1024 pixels wide"},
        // Indexed is judged first, then what the pattern's replacer tests, in
        // its order: the rows before the picture.
        {"mdtext_rgb", text_of(23), 4096, 4096, 2, true, ".png", plane_rgb},
        {"mdtext_tall", tall, 4096, 4096, 3, true, ".txt",
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
        {"mdtext_fits", text_of(24), 1024, 8, 3, true, ".png", checksum},
        {"mdtext_good", text_of(25), 1024, 8, 3, false, nullptr, nullptr},
        {"mdsprite_bomb", sprite_of(26), 4096, 4096, 3, true, ".txt", sprite_size},
        {"mdsprite_wide", sprite_of(27), 1025, 16, 3, true, ".txt", sprite_size},
        {"mdsprite_tall", sprite_of(28), 16, 513, 3, true, ".txt", sprite_size},
        {"mdsprite_rgb", sprite_of(29), 4096, 4096, 2, true, ".png", sprite_rgb},
        {"mdsprite_crowd", crowd, 4096, 4096, 3, true, ".txt", "a pattern is 1 to 80 sprites"},
        {"mdsprite_fits", sprite_of(30), 1024, 512, 3, true, ".png", checksum},
        {"mdsprite_good", sprite_of(31), 1024, 512, 3, false, nullptr, nullptr},
    };
    testing::TempDir dir("text_pack_bombs");
    fs::path const d = dir.path();
    std::vector<std::string> want;
    for (Case const& c : cases) {
        testing::write_file(d / (std::string(c.name) + ".txt"), c.text);
        testing::Bytes const file = testing::png_bomb(c.width, c.height, c.colour_type, c.spoilt);
        testing::write_file(d / (std::string(c.name) + ".png"),
                            std::string(file.begin(), file.end()));
        if (c.named != nullptr) want.push_back(std::string(c.name) + c.named + ": " + c.sentence);
    }
    TileReplacer r;
    std::vector<std::string> errors;
    EXPECT_EQ(load_text_packs(r, {d.string()}, &errors), 2);
    // The table is not in the loader's order, so both lists are sorted and only their contents are
    // compared.
    std::sort(errors.begin(), errors.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(errors, want);
    ASSERT_EQ(r.text.patterns.size(), 1u);
    EXPECT_EQ(r.text.patterns[0].name, "mdtext_good");
    EXPECT_EQ(r.text.patterns[0].width, 1024);
    ASSERT_EQ(r.sprite_text.patterns.size(), 1u);
    EXPECT_EQ(r.sprite_text.patterns[0].name, "mdsprite_good");
    EXPECT_EQ(r.sprite_text.patterns[0].height, 512u);
}

// A description larger than any real one is refused unread, in one line
// that names it.
TEST(TextPack, ADescriptionOverTheBoundIsRefused) {
    testing::TempDir dir("text_pack_bound");
    fs::path const d = dir.path();
    testing::write_file(d / "mdtext_huge.txt", text_of(1));
    write_indexed(d / "mdtext_huge.png", 8, 8);
    // The description and its picture are good up to here, so the size alone can refuse them. One
    // byte over kMaxTextFileBytes is enough.
    fs::resize_file(d / "mdtext_huge.txt", kMaxTextFileBytes + 1);
    TileReplacer r;
    std::vector<std::string> errors;
    EXPECT_EQ(load_text_packs(r, {d.string()}, &errors), 0);
    EXPECT_EQ(errors, std::vector<std::string>{"mdtext_huge.txt: larger than 16 MiB, not read"});
}

TEST(TextPack, CaseAndPriority) {
    testing::TempDir dir("text_pack_priority");
    fs::path const low = dir.path() / "low";
    fs::path const high = dir.path() / "high";
    fs::create_directories(low);
    fs::create_directories(high);
    // Within a folder two names differing only in case are one: "mdtext_Title"
    // sorts before "mdtext_title" and is the one read.
    testing::write_file(high / "mdtext_Title.txt", text_of(11));
    write_indexed(high / "mdtext_Title.png", 8, 8);
    // Key 12 must not turn up in the result, as this name is already taken by mdtext_Title.
    testing::write_file(high / "mdtext_title.txt", text_of(12));
    write_indexed(high / "mdtext_title.png", 8, 8);
    // The same name in both folders: only the high one, even though broken.
    testing::write_file(high / "mdtext_menu.txt", "align left\n");
    // A good pattern that must stay unread: the broken file in the high folder has taken the name,
    // whatever the case of its letters.
    testing::write_file(low / "mdtext_MENU.txt", text_of(13));
    write_indexed(low / "mdtext_MENU.png", 8, 8);
    // The low folder's own pattern loads.
    testing::write_file(low / "mdtext_low.txt", text_of(14));
    write_indexed(low / "mdtext_low.png", 8, 8);
    // One set of taken names for both kinds: "mdsprite_" names too.
    testing::write_file(high / "mdsprite_Ball.txt", sprite_of(15));
    write_indexed(high / "mdsprite_Ball.png", 8, 8);
    testing::write_file(low / "mdsprite_ball.txt", sprite_of(16));
    write_indexed(low / "mdsprite_ball.png", 8, 8);

    TileReplacer r;
    std::vector<std::string> errors;
    // The folder listed last has the highest priority and is read first. Three patterns load:
    // mdtext_Title, mdtext_low and mdsprite_Ball.
    EXPECT_EQ(load_text_packs(r, {low.string(), high.string()}, &errors), 3);
    EXPECT_EQ(errors, std::vector<std::string>{"mdtext_menu.txt: no row of tiles"});
    std::vector<std::string> names;
    for (auto const& p : r.text.patterns) names.push_back(p.name);
    // The high folder first.
    EXPECT_EQ(names, (std::vector<std::string>{"mdtext_Title", "mdtext_low"}));
    EXPECT_EQ(r.text.patterns[0].keys, std::vector<std::uint64_t>{11});
    ASSERT_EQ(r.sprite_text.patterns.size(), 1u);
    EXPECT_EQ(r.sprite_text.patterns[0].name, "mdsprite_Ball");
    EXPECT_EQ(r.sprite_text.patterns[0].members[0].tiles, std::vector<std::uint64_t>{15});

    // A caller's own set of taken names is honoured and filled.
    std::unordered_set<std::string> taken{"mdtext_low.txt"};
    TileReplacer one;
    // The set holds file names in lower case with .txt, so mdtext_low.txt is skipped and the MENU
    // and ball files load. The call adds their names to the set, so a later call with the same set
    // would pass them over.
    EXPECT_EQ(load_text_pack(one, low.string(), nullptr, &taken), 2);
    EXPECT_EQ(one.text.patterns.size(), 1u);
    EXPECT_TRUE(taken.count("mdtext_menu.txt"));
    EXPECT_TRUE(taken.count("mdsprite_ball.txt"));
    // Without a set nothing is passed over.
    TileReplacer all;
    // mdtext_Title and mdtext_title both load here, since without a set no name counts as taken;
    // with mdsprite_Ball that is three, and the broken mdtext_menu adds none.
    EXPECT_EQ(load_text_pack(all, high.string(), nullptr, nullptr), 3);
}

}  // namespace
}  // namespace quarvel
