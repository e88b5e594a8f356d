// Plane-text and sprite-group dumps on a synthetic VDP: how rows are cut
// into runs and sprites into groups, when a dump is made, the listings, and
// the files and picture the writer makes of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gcc_pragma.h"
#include "runtime/image_io.h"
#include "runtime/sprite_text.h"
#include "runtime/text_replace.h"
#include "runtime/tile_pack.h"
#include "runtime/tile_replace.h"
#include "tests/support/golden.h"
#include "tests/support/planted_links.h"
#include "tests/support/stale_temporaries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_scene.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::TextScene;

// One line-0 refresh of both replacers, as the VDP makes it while dumping.
void frames(TextScene& s, int n) {
    s.replacer->dump = true;
    for (int i = 0; i < n; ++i) (void)s.line(0);
}

std::string tok(TextScene const& s, int tile, int flips = 0) {
    return TextReplacer::token(s.key(tile), flips);
}

// The body lines of a run's block ("plane" and "row"), from the last dump.
std::string last_listing(TextScene& s) {
    auto const& d = s.replacer->text.dumps;
    return d.empty() ? std::string() : d.back().listing;
}

constexpr char kTextHeader[] =
    "# Each run is a row of tiles a plane shows, numbered as in the PNG of the same name.\n"
    "# To replace one, copy its \"plane\" and \"row\" lines into Mods/Textures/mdtext_<name>.txt\n"
    "# and draw mdtext_<name>.png, palette-indexed, as high as the rows (8 pixels each).\n"
    "# See docs/TEXTURE_MODS.\n"
    "\n";

TEST(TextDump, SingleLetterListingByteForByte) {
    TextScene s;
    s.cell(TextScene::kPlaneA, 3, 2, 0x4001);
    frames(s, 9);
    EXPECT_TRUE(s.replacer->text.dumps.empty());
    frames(s, 1);
    ASSERT_EQ(s.replacer->text.dumps.size(), 1u);
    auto const& d = s.replacer->text.dumps[0];
    EXPECT_EQ(d.picture, 10u);
    EXPECT_EQ(d.listing, std::string("# Mega Drive plane text on screen (320x224), picture 10.\n") +
                             kTextHeader +
                             "# run 1: screen x 24 y 16, 1 tile (8x8 pixels), plane cell 3,2, "
                             "palette line 2\nplane A\nrow " +
                             tok(s, 1) + "\n\n");
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_EQ(d.boxes[0].number, 1);
    EXPECT_EQ(d.boxes[0].x, 24);
    EXPECT_EQ(d.boxes[0].y, 16);
    EXPECT_EQ(d.boxes[0].w, 8);
    EXPECT_EQ(d.boxes[0].h, 8);
    EXPECT_EQ(d.boxes[0].plane, 'A');
    // H32 and 240 lines show in the header.
    TextScene small;
    small.regs[12] = 0x00;
    small.regs[1] = 0x48;
    small.cell(TextScene::kPlaneB, 0, 0, 0x0001);
    frames(small, 10);
    ASSERT_EQ(small.replacer->text.dumps.size(), 1u);
    EXPECT_EQ(small.replacer->text.dumps[0].listing.substr(0, 58),
              "# Mega Drive plane text on screen (256x240), picture 10.\n#");
}

TEST(TextDump, BlanksInsideAndBetweenRuns) {
    TextScene s;
    // Row 2: letter, blank, letter: one run. Row 4: letter, two blanks, letter: two.
    s.cell(TextScene::kPlaneA, 1, 2, 0x0001);
    s.cell(TextScene::kPlaneA, 3, 2, 0x0002);
    s.cell(TextScene::kPlaneA, 1, 4, 0x0003);
    s.cell(TextScene::kPlaneA, 4, 4, 0x0004);
    // Palette lines 0 and 2 in one run, flips in the keys.
    s.cell(TextScene::kPlaneB, 5, 6, 0x0005);
    s.cell(TextScene::kPlaneB, 6, 6, 0x4806);
    frames(s, 10);
    std::string const l = last_listing(s);
    std::string const blank = tok(s, 0);
    EXPECT_NE(l.find("# run 1: screen x 8 y 16, 3 tiles (24x8 pixels), plane cell 1,2, palette "
                     "line 0\nplane A\nrow " +
                     tok(s, 1) + " " + blank + " " + tok(s, 2) + "\n\n"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("# run 2: screen x 8 y 32, 1 tile (8x8 pixels), plane cell 1,4"),
              std::string::npos);
    EXPECT_NE(l.find("# run 3: screen x 32 y 32, 1 tile (8x8 pixels), plane cell 4,4"),
              std::string::npos);
    EXPECT_NE(l.find("# run 4: screen x 40 y 48, 2 tiles (16x8 pixels), plane cell 5,6, palette "
                     "line 0,2\nplane B\nrow " +
                     tok(s, 5) + " " + tok(s, 6, 1) + "\n\n"),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find("# run 5"), std::string::npos);
    EXPECT_EQ(s.replacer->text.dumps.back().boxes.size(), 4u);
}

TEST(TextDump, TwoTileHighFontNamesTheLowerRun) {
    TextScene s;
    s.cell(TextScene::kPlaneA, 4, 5, 1);
    s.cell(TextScene::kPlaneA, 5, 5, 2);
    s.cell(TextScene::kPlaneA, 4, 6, 3);
    s.cell(TextScene::kPlaneA, 5, 6, 4);
    // Not as wide: not named.
    s.cell(TextScene::kPlaneA, 4, 7, 5);
    frames(s, 10);
    std::string const l = last_listing(s);
    std::string const note =
        "# run 2 is right below it, as wide: for a two-tile-high font, use both rows\n";
    std::size_t const run1 = l.find("# run 1:");
    std::size_t const run2 = l.find("# run 2:");
    ASSERT_NE(run1, std::string::npos);
    ASSERT_NE(run2, std::string::npos);
    EXPECT_EQ(l.find(note), l.find('\n', run1) + 1) << l;
    EXPECT_EQ(l.find("# run 3 is right below"), std::string::npos) << l;
}

TEST(TextDump, WindowCoversPlaneA) {
    TextScene s;
    s.regs[17] = 0x02;                     // the window: screen columns 0-3 on every row
    s.cell(TextScene::kPlaneA, 1, 5, 1);   // under the window
    s.cell(TextScene::kPlaneA, 10, 5, 2);  // beside it
    s.cell(TextScene::kWindow, 2, 6, 3);   // inside the window's extent
    s.cell(TextScene::kWindow, 20, 6, 4);  // outside it
    frames(s, 10);
    std::string const l = last_listing(s);
    EXPECT_NE(l.find("# run 1: screen x 80 y 40, 1 tile (8x8 pixels), plane cell 10,5"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("# run 2: screen x 16 y 48, 1 tile (8x8 pixels), plane cell 2,6, palette "
                     "line 0\nplane W\n"),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find("# run 3"), std::string::npos) << l;
    EXPECT_EQ(s.replacer->text.dumps.back().boxes[1].plane, 'W');

    // The window's rows from the top: plane A is hidden on the whole row.
    TextScene rows;
    rows.regs[18] = 0x01;  // rows 0-7 are window
    rows.cell(TextScene::kPlaneA, 10, 0, 1);
    rows.cell(TextScene::kPlaneA, 10, 2, 2);
    frames(rows, 10);
    std::string const r = last_listing(rows);
    EXPECT_NE(r.find("# run 1: screen x 80 y 16, 1 tile"), std::string::npos) << r;
    EXPECT_EQ(r.find("# run 2"), std::string::npos) << r;
}

TEST(TextDump, HorizontalScrollAcrossTheRightEdge) {
    TextScene s;
    // Plane A scrolled 16 pixels right: screen x 4 shows plane column 62.
    s.word(0xAC00, 16);
    for (int col : {62, 63, 0, 1}) s.cell(TextScene::kPlaneA, col, 3, 7);
    frames(s, 10);
    std::string const l = last_listing(s);
    EXPECT_NE(l.find("# run 1: screen x 0 y 24, 4 tiles (32x8 pixels), plane cell 62,3"),
              std::string::npos)
        << l;
    // Scrolled 3 pixels left: the first cell starts at x = -3.
    TextScene left;
    left.word(0xAC00, 0x3FD);
    left.cell(TextScene::kPlaneA, 0, 3, 7);
    left.cell(TextScene::kPlaneA, 1, 3, 8);
    frames(left, 10);
    EXPECT_NE(last_listing(left).find("# run 1: screen x -3 y 24, 2 tiles (16x8 pixels), plane "
                                      "cell 0,3"),
              std::string::npos)
        << last_listing(left);
    // Scrolled 4 pixels right: x = 4.
    TextScene right;
    right.word(0xAC00, 4);
    right.cell(TextScene::kPlaneA, 0, 3, 7);
    frames(right, 10);
    EXPECT_NE(last_listing(right).find("# run 1: screen x 4 y 24, 1 tile"), std::string::npos)
        << last_listing(right);
    // Plane B's scroll word is the next one; vertical scroll moves the rows.
    TextScene b;
    b.word(0xAC02, 8);
    b.vsram[1] = 8;
    b.cell(TextScene::kPlaneB, 0, 4, 9);
    frames(b, 10);
    EXPECT_NE(last_listing(b).find("# run 1: screen x 8 y 24, 1 tile (8x8 pixels), plane cell "
                                   "0,4"),
              std::string::npos)
        << last_listing(b);
}

TEST(TextDump, WhenDumpsAreMade) {
    TextScene s;
    auto& text = s.replacer->text;
    s.cell(TextScene::kPlaneA, 2, 2, 1);
    frames(s, 10);
    ASSERT_EQ(text.dumps.size(), 1u);
    EXPECT_EQ(text.dumps[0].picture, 10u);
    // A new run from frame 12 is stable at frame 21; the gate opens at 40.
    frames(s, 1);
    s.cell(TextScene::kPlaneA, 2, 10, 2);
    frames(s, 28);
    EXPECT_EQ(text.dumps.size(), 1u);
    EXPECT_EQ(text.frames, 39u);
    frames(s, 1);
    ASSERT_EQ(text.dumps.size(), 2u);
    EXPECT_EQ(text.dumps[1].picture, 40u);
    // The first run is listed again.
    EXPECT_NE(text.dumps[1].listing.find("plane cell 2,2"), std::string::npos);
    // Dumped runs never cause a dump again, nor do the same tiles elsewhere.
    frames(s, 40);
    s.cell(TextScene::kPlaneA, 2, 2, 0);
    s.cell(TextScene::kPlaneA, 30, 20, 1);
    frames(s, 40);
    EXPECT_EQ(text.dumps.size(), 2u);
    // A run that moves by one pixel starts counting again.
    s.cell(TextScene::kPlaneA, 8, 8, 3);
    frames(s, 8);
    s.word(0xAC00, 1);
    frames(s, 9);
    EXPECT_EQ(text.dumps.size(), 2u);
    frames(s, 1);
    EXPECT_EQ(text.dumps.size(), 3u);
    // While dumping is off the scan does not run.
    s.cell(TextScene::kPlaneA, 9, 9, 4);
    s.replacer->dump = false;
    for (int i = 0; i < 50; ++i) (void)s.line(0);
    EXPECT_EQ(text.dumps.size(), 3u);
    // An empty screen makes no dump.
    TextScene empty;
    frames(empty, 50);
    EXPECT_TRUE(empty.replacer->text.dumps.empty());
    EXPECT_FALSE(empty.replacer->text.has_picture);
}

// Sprite entry 0 is left out of the list (X 0); the others follow links.
void sprites(TextScene& s, std::vector<std::vector<int>> const& list) {
    s.sprite(0, -128, 0, 1, 1, list.empty() ? 0 : 1, 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto const& e = list[i];  // x, y, w, h, attr
        int const link = i + 1 < list.size() ? static_cast<int>(i) + 2 : 0;
        s.sprite(static_cast<int>(i) + 1, e[0], e[1], e[2], e[3], link,
                 static_cast<std::uint16_t>(e[4]));
    }
}

std::string sprite_listing(TextScene& s) {
    auto const& d = s.replacer->sprite_text.dumps;
    return d.empty() ? std::string() : d.back().listing;
}

TEST(SpriteDump, ThreeSpritesOneGroup) {
    TextScene s;
    sprites(s, {{40, 50, 2, 2, 20}, {56, 50, 2, 2, 24}, {72, 50, 2, 2, 0x8000 | 28}});
    frames(s, 10);
    ASSERT_EQ(s.replacer->sprite_text.dumps.size(), 1u);
    auto const& d = s.replacer->sprite_text.dumps[0];
    EXPECT_EQ(d.picture, 10u);
    auto line = [&](int dx, int first) {
        std::string out = "sprite " + std::to_string(dx) + " 0 2x2";
        // GCC 12 sees an overlapping copy in the inlined string concatenation
        // (a false -Wrestrict).
        QUARVEL_GCC_PRAGMA(GCC diagnostic push)
        QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
        for (int i = 0; i < 4; ++i) out += " " + tok(s, first + i);
        QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
        return out + "\n";
    };
    EXPECT_EQ(d.listing,
              "# Mega Drive sprites on screen (320x224), picture 10.\n"
              "# Each group is sprites side by side on one line, numbered as in the PNG of the "
              "same name.\n"
              "# To replace one, copy its \"sprite\" lines into Mods/Textures/mdsprite_<name>.txt "
              "(drop\n"
              "# the sprites that are not part of the text, or join groups) and draw "
              "mdsprite_<name>.png,\n"
              "# palette-indexed, the size of the group. See docs/TEXTURE_MODS.\n"
              "\n"
              "# group 1: screen x 40 y 50, 3 sprites, 12 tiles, 48x16 pixels, palette line 0, "
              "priority 0\n"
              "#   entry 1 (list place 1) at 40,50, tile 014\n"
              "#   entry 2 (list place 2) at 56,50, tile 018\n"
              "#   entry 3 (list place 3) at 72,50, tile 01c\n" +
                  line(0, 20) + line(16, 24) + line(32, 28) + "\n");
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_EQ(d.boxes[0].x, 40);
    EXPECT_EQ(d.boxes[0].w, 48);
    EXPECT_EQ(d.boxes[0].h, 16);
    EXPECT_EQ(d.boxes[0].plane, 'S');
    // The sprite lines read back as a pattern.
    SpriteTextReplacer::Pattern p;
    std::string error;
    ASSERT_TRUE(parse_sprite_pattern(line(0, 20) + line(16, 24), "mdsprite_x", p, &error)) << error;
    EXPECT_EQ(p.members[1].tiles[3], s.key(27));
}

TEST(SpriteDump, WhereGroupsSplit) {
    TextScene s;
    sprites(s, {
                   {40, 50, 2, 2, 20},            // group 1, right edge 56
                   {64, 50, 1, 2, 24},            // 8 past the edge: joins, edge 72
                   {81, 50, 1, 2, 26},            // 9 past: group 2
                   {100, 50, 1, 1, 28},           // another height: group (line 50, h 1) first
                   {120, 50, 1, 2, 0x2000 | 30},  // another palette line
                   {200, 100, 1, 1, 32},          // one 1x1 sprite
                   {240, 100, 1, 1, 0},           // blank tiles only: left out
                   {330, 100, 1, 1, 33},          // off the screen: left out
               });
    frames(s, 10);
    std::string const l = sprite_listing(s);
    EXPECT_NE(l.find("# group 1: screen x 100 y 50, 1 sprite, 1 tiles, 8x8 pixels"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("# group 2: screen x 40 y 50, 2 sprites, 6 tiles, 32x16 pixels"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("# group 3: screen x 81 y 50, 1 sprite, 2 tiles, 8x16 pixels"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("# group 4: screen x 120 y 50, 1 sprite, 2 tiles, 8x16 pixels, palette "
                     "line 1"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("# group 5: screen x 200 y 100, 1 sprite, 1 tiles, 8x8 pixels"),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find("# group 6"), std::string::npos) << l;
    EXPECT_NE(l.find("sprite 24 0 1x2 " + tok(s, 24) + " " + tok(s, 25) + "\n"), std::string::npos)
        << l;
}

TEST(SpriteDump, MovesAndPictureNumbers) {
    TextScene s;
    auto& st = s.replacer->sprite_text;
    // A plane-text pattern makes the text replacer count frames while dumping is off.
    TextReplacer::Pattern p;
    p.rows = p.cols = 1;
    p.keys = {s.key(99)};
    p.flips = {0};
    p.width = p.height = 8;
    p.pixels.assign(64, 1);
    std::string error;
    ASSERT_TRUE(s.replacer->text.add(p, &error)) << error;
    for (int i = 0; i < 5; ++i) (void)s.line(0);
    EXPECT_EQ(s.replacer->text.frames, 5u);
    EXPECT_EQ(st.frames, 0u);
    sprites(s, {{40, 50, 1, 1, 20}});
    s.cell(TextScene::kPlaneA, 1, 1, 5);
    frames(s, 9);
    EXPECT_TRUE(st.dumps.empty());
    EXPECT_TRUE(s.replacer->text.dumps.empty());
    frames(s, 1);
    // One frame, two dumps, two numbers.
    ASSERT_EQ(st.dumps.size(), 1u);
    ASSERT_EQ(s.replacer->text.dumps.size(), 1u);
    EXPECT_EQ(st.dumps[0].picture, 10u);
    EXPECT_EQ(s.replacer->text.dumps[0].picture, 15u);
    frames(s, 30);
    EXPECT_EQ(st.dumps.size(), 1u);
    // A group that moves by one pixel starts its count again.
    sprites(s, {{100, 100, 1, 1, 40}});
    frames(s, 5);
    sprites(s, {{101, 100, 1, 1, 40}});
    frames(s, 9);
    EXPECT_EQ(st.dumps.size(), 1u);
    frames(s, 1);
    ASSERT_EQ(st.dumps.size(), 2u);
    EXPECT_EQ(st.dumps[1].picture, 55u);
    // The same group elsewhere causes no dump.
    sprites(s, {{200, 150, 1, 1, 40}});
    frames(s, 60);
    EXPECT_EQ(st.dumps.size(), 2u);
}

// The picture of a screen with four boxes: one per plane letter and a
// sprite group, one of them at the left edge, numbers past 9.
TEST(TextDump, WriterFilesAndPicture) {
    testing::TempDir dir("text_dump_writer");
    std::string const folder = (dir.path() / "Textures" / "Dump" / "Text").string();
    TileReplacer r;
    constexpr int kWidth = 320 + 2 * 8;
    constexpr int kHeight = 224;
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(576) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            screen[static_cast<std::size_t>(y) * 576 + x] =
                0xFF000000u | static_cast<std::uint32_t>((x * 200 / kWidth) << 16 |
                                                         (y * 200 / kHeight) << 8 | 0x40);
    }
    // An empty list writes nothing and makes no folder.
    EXPECT_EQ(write_text_dumps(r, folder, screen.data(), kWidth, kHeight, 576, 8), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "Textures"));

    TextReplacer::Dump d;
    d.picture = 123;
    d.listing = "# a\r\nrow x\n";
    d.boxes = {{1, -8, 16, 24, 8, 'A'},
               {2, 100, 40, 16, 8, 'B'},
               {12, 200, 60, 32, 8, 'W'},
               {3, 60, 100, 48, 16, 'S'}};
    r.text.dumps.push_back(d);
    TextReplacer::Dump sd;
    sd.picture = 7;
    sd.listing = "# sprites\n";
    sd.boxes = {{10, 150, 150, 16, 16, 'S'}};
    r.sprite_text.dumps.push_back(sd);
    EXPECT_EQ(write_text_dumps(r, folder, screen.data(), kWidth, kHeight, 576, 8), 2);
    EXPECT_TRUE(r.text.dumps.empty());
    EXPECT_TRUE(r.sprite_text.dumps.empty());
    EXPECT_EQ(testing::read_file(fs::path(folder) / "text_000123.txt"), "# a\r\nrow x\n");
    EXPECT_EQ(testing::read_file(fs::path(folder) / "sprites_000007.txt"), "# sprites\n");

    PngImage picture;
    std::string error;
    ASSERT_TRUE(read_png(folder + "/text_000123.png", picture, &error)) << error;
    ASSERT_EQ(picture.width, 2 * kWidth);
    ASSERT_EQ(picture.height, 2 * kHeight);
    auto at = [&](int x, int y) {
        return picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
    };
    // Doubled: every screen pixel is a 2 x 2 block.
    EXPECT_EQ(at(201, 301), screen[150 * 576 + 100]);
    // Box 1 at picture column 0: its left outline falls outside.
    EXPECT_EQ(at(48, 40), 0xFFFFFF40u);
    EXPECT_EQ(at(30, 31), 0xFFFFFF40u);
    EXPECT_EQ(at(30, 48), 0xFFFFFF40u);
    EXPECT_EQ(at(0, 40), screen[20 * 576]);
    // Its label would start left of column 0, so it stands right of the outline:
    // field from R + 2 = 50, 10 wide, rows Y + 1 .. Y + 14.
    EXPECT_EQ(at(50, 33), 0xFF000000u);
    EXPECT_EQ(at(59, 46), 0xFF000000u);
    EXPECT_EQ(at(54, 35), 0xFFFFFF40u);  // '1': middle column of its top row
    EXPECT_EQ(at(52, 35), 0xFF000000u);
    EXPECT_NE(at(60, 40), 0xFF000000u);
    // Box 12: a label 18 wide ending one column before the outline.
    int const l12 = 2 * (8 + 200) - 1;
    int const f12 = l12 - 18 - 1;
    EXPECT_EQ(at(f12, 121), 0xFF000000u);
    EXPECT_EQ(at(f12 + 17, 134), 0xFF000000u);
    EXPECT_NE(at(f12 - 1, 125), 0xFF000000u);
    EXPECT_EQ(at(l12 - 1, 125), screen[62 * 576 + 207]);
    EXPECT_EQ(at(l12, 125), 0xFFFF40FFu);
    EXPECT_EQ(at(f12 + 8 + 2, 123), 0xFFFF40FFu);  // '2': its top row is full
    EXPECT_EQ(at(f12 + 8 + 6, 123), 0xFFFF40FFu);
    EXPECT_EQ(at(f12 + 2 + 2, 123), 0xFFFF40FFu);  // '1'
    EXPECT_EQ(at(f12 + 2, 123), 0xFF000000u);
    std::vector<std::uint32_t> pixels(picture.pixels.begin(), picture.pixels.end());
    EXPECT_TRUE(testing::matches_golden(QUARVEL_GOLDEN_DIR, "text_dump_boxes", picture.width,
                                        picture.height, pixels.data()));

    // A listing that cannot be written: no picture, not counted, list emptied.
    fs::create_directory(fs::path(folder) / "text_000200.txt");
    TextReplacer::Dump bad;
    bad.picture = 200;
    bad.listing = "x";
    r.text.dumps.push_back(bad);
    d.picture = 201;
    r.text.dumps.push_back(d);
    EXPECT_EQ(write_text_dumps(r, folder, screen.data(), kWidth, kHeight, 576, 8), 1);
    EXPECT_FALSE(fs::exists(fs::path(folder) / "text_000200.png"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "text_000201.png"));
    EXPECT_TRUE(r.text.dumps.empty());
    // Seven digits are not cut.
    d.picture = 1234567;
    r.text.dumps.push_back(d);
    EXPECT_EQ(write_text_dumps(r, folder, screen.data(), kWidth, kHeight, 576, 8), 1);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "text_1234567.txt"));
}

// Links placed where a dump's listing and picture go are replaced by the
// dump's own files; what they name is never written or made.
TEST(TextDump, LinksAtTheDumpsNamesAreReplaced) {
    testing::TempDir dir("text_dump_links");
    fs::path const folder = dir.path() / "Dump" / "Text";
    std::vector<std::string> const names = {"text_000004.txt", "text_000004.png",
                                            "sprites_000005.png", "sprites_000005.txt"};
    testing::plant_links(folder, dir.path() / "victims", names);
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(64) * 32, 0xFF102030u);
    TileReplacer r;
    TextReplacer::Dump d;
    d.picture = 4;
    d.listing = "# a\n";
    d.boxes = {{1, 2, 2, 8, 8, 'A'}};
    r.text.dumps.push_back(d);
    d.picture = 5;
    r.sprite_text.dumps.push_back(d);
    EXPECT_EQ(write_text_dumps(r, folder.string(), screen.data(), 64, 32, 64, 0), 2);
    EXPECT_EQ(testing::planted_links_kept(folder, dir.path() / "victims", names), "");
    EXPECT_EQ(testing::read_file(folder / "text_000004.txt"), "# a\n");
    EXPECT_TRUE(testing::temporaries_beside(folder / "text_000004.png").empty());
}

// The text-dump folder may be a link to a folder other programs write into:
// the sweep takes only the leftovers of the names text and sprite-group
// dumps write there.
TEST(TextDump, TheSweepTakesOnlyTheLeftoversOfTextDumps) {
    testing::TempDir dir("text_dump_sweep_linked");
    fs::path const outside = dir.path() / "Documents";
    std::vector<testing::StaleFile> const files = testing::with_foreign({
        {"text_000001.txt.part-00000000000000aa", true},
        {"text_000001.png.part-00000000000000bb", true},
        {"sprites_1234567.txt.part-0123456789abcdef", true},
        {"sprites_000002.png.part-0123456789abcdef", true},
        // Close to a dump's name, but no name a dump writes.
        {"text_00001.txt.part-0123456789abcdef", false},
        {"text_000001.doc.part-0123456789abcdef", false},
        {"texts_000001.txt.part-0123456789abcdef", false},
    });
    fs::path const folder = dir.path() / "Dump" / "Text";
    testing::plant_stale_behind_link(folder, outside, files);
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(64) * 32, 0xFF102030u);
    TileReplacer r;
    TextReplacer::Dump d;
    d.picture = 9;
    d.listing = "# a\n";
    d.boxes = {{1, 2, 2, 8, 8, 'A'}};
    r.text.dumps.push_back(d);
    EXPECT_EQ(write_text_dumps(r, folder.string(), screen.data(), 64, 32, 64, 0), 1);
    EXPECT_EQ(testing::stale_files_swept(outside, files), "");
    EXPECT_EQ(testing::read_file(outside / "text_000009.txt"), "# a\n");
}

}  // namespace
}  // namespace quarvel
