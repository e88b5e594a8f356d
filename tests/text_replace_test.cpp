// Plane-text patterns: the tile key text and the checks on a new pattern.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/text_replace.h"
#include "runtime/vdp_render.h"
#include "tests/support/text_scene.h"

namespace quarvel {
namespace {

// Checks the replacer from the text of a tile key up to the pixels of a drawn line. First come the
// key text and the tests that add makes on a new pattern; then matching, where add is followed by
// refresh, update_line or the drawing of a line, and the results are read from plane_hits. Index 0
// there is plane A, 1 plane B and 2 the window. Scenes write cells as name-table words: tile
// number in the low 11 bits, flips at 0x0800 and 0x1000, palette line at 0x6000, priority at
// 0x8000.
TEST(TextReplace, KeyTexts) {
    struct Case {
        char const* text;
        bool ok;
        std::uint64_t key;
        int flips;
    };
    // Exactly 16 hex digits of either case, then nothing or a flip mark. The mark may be hv or vh,
    // all lower or all upper case; mixed forms such as hV are refused. A leading space, minus sign
    // or 0x is refused as well, though the text is still 16 characters long, so the key cannot be
    // left to a lenient number parser.
    constexpr Case kCases[] = {
        {"0123456789abcdef", true, 0x0123456789abcdefull, 0},
        {"0123456789ABCDEF:VH", true, 0x0123456789abcdefull, 3},
        {"0123456789abcdef:hv", true, 0x0123456789abcdefull, 3},
        {"0123456789abcdef:vh", true, 0x0123456789abcdefull, 3},
        {"0123456789abcdef:HV", true, 0x0123456789abcdefull, 3},
        {"0123456789abcdef:h", true, 0x0123456789abcdefull, 1},
        {"0123456789abcdef:H", true, 0x0123456789abcdefull, 1},
        {"0123456789abcdef:V", true, 0x0123456789abcdefull, 2},
        {"0123456789abcdef:", false, 0, 0},
        {"0123456789abcdef:hV", false, 0, 0},
        {"0123456789abcdef:Hv", false, 0, 0},
        {"0123456789abcdef ", false, 0, 0},
        {"0123456789abcde", false, 0, 0},
        {"0123456789abcdef0", false, 0, 0},
        {"0123456789abcdef:hx", false, 0, 0},
        {"0123456789abcdef:h ", false, 0, 0},
        {" 123456789abcdef", false, 0, 0},
        {"-123456789abcdef", false, 0, 0},
        {"0x23456789abcdef", false, 0, 0},
        {"", false, 0, 0},
    };
    for (auto const& c : kCases) {
        std::uint64_t key = 0;
        // 9 is no possible result, so a parser that accepts a text without writing the flips is
        // caught.
        std::uint8_t flips = 9;
        bool const ok = TextReplacer::parse_token(c.text, key, flips);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (ok && c.ok) {
            EXPECT_EQ(key, c.key) << c.text;
            EXPECT_EQ(flips, c.flips) << c.text;
        }
    }
    EXPECT_EQ(TextReplacer::token(0xab, 0), "00000000000000ab");
    EXPECT_EQ(TextReplacer::token(0xab, 1), "00000000000000ab:h");
    EXPECT_EQ(TextReplacer::token(0xab, 2), "00000000000000ab:v");
    // Only the low two bits of the flips are written: 7 gives the same text as 3.
    EXPECT_EQ(TextReplacer::token(0xab, 7), "00000000000000ab:hv");
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200; ++i) {
        std::uint64_t const key = rng();
        int const flips = static_cast<int>(rng() & 7);
        std::uint64_t back = 0;
        std::uint8_t back_flips = 0;
        ASSERT_TRUE(TextReplacer::parse_token(TextReplacer::token(key, flips), back, back_flips));
        EXPECT_EQ(back, key);
        // Flips of 6 are written as :v and come back as 2.
        EXPECT_EQ(back_flips, flips & 3);
    }
}

// Passes every check in add, so a test can spoil one field and know what was refused. The picture
// is 3 x 8 = 24 pixels, narrower than the 16 pixels across its two tiles, as the width need not
// follow the columns. Value 17 is over 15 and is masked when stored.
TextReplacer::Pattern good_pattern(std::uint64_t first_key) {
    TextReplacer::Pattern p;
    p.name = "word";
    p.rows = 1;
    p.cols = 2;
    p.keys = {first_key, 2};
    p.flips = {0, 0};
    p.width = 3;
    p.height = 8;
    p.pixels.assign(24, 17);
    return p;
}

TEST(TextReplace, AddChecksInOrder) {
    struct Case {
        char const* name;
        void (*spoil)(TextReplacer::Pattern&);
        char const* sentence;
    };
    // Changing one field often breaks a later rule as well, so the order of the checks decides the
    // sentence. 33 rows no longer agree with two keys, and height 9 would need 27 pixels where 24
    // are stored, but the first rule broken is the one reported. Planes of 8 sets no bit of A, B
    // or the window, which are 1, 2 and 4.
    Case const cases[] = {
        {"no rows", [](TextReplacer::Pattern& p) { p.rows = 0; },
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
        {"33 rows", [](TextReplacer::Pattern& p) { p.rows = 33; },
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
        {"129 cols", [](TextReplacer::Pattern& p) { p.cols = 129; },
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
        {"a key short", [](TextReplacer::Pattern& p) { p.keys.pop_back(); },
         "every row must have the same number of tiles"},
        {"a flip short", [](TextReplacer::Pattern& p) { p.flips.pop_back(); },
         "every row must have the same number of tiles"},
        {"height 9", [](TextReplacer::Pattern& p) { p.height = 9; },
         "the image must be 8 pixels high per row of tiles"},
        {"width 0", [](TextReplacer::Pattern& p) { p.width = 0; },
         "the image must be 1 to 1024 pixels wide"},
        {"width 1025", [](TextReplacer::Pattern& p) { p.width = 1025; },
         "the image must be 1 to 1024 pixels wide"},
        {"a pixel short", [](TextReplacer::Pattern& p) { p.pixels.pop_back(); },
         "the image's pixels are missing"},
        {"palette 4", [](TextReplacer::Pattern& p) { p.palette = 4; }, "bad plane or palette"},
        {"no plane", [](TextReplacer::Pattern& p) { p.planes = 8; }, "bad plane or palette"},
        // Rows and width fail first: the earlier check wins.
        {"rows and width", [](TextReplacer::Pattern& p) { p.rows = 40, p.width = 0; },
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
    };
    for (auto const& c : cases) {
        TextReplacer r;
        TextReplacer::Pattern p = good_pattern(1);
        c.spoil(p);
        std::string error;
        EXPECT_FALSE(r.add(std::move(p), &error)) << c.name;
        EXPECT_EQ(error, c.sentence) << c.name;
        // A refused pattern must leave no trace in the list or in the index by first tile.
        EXPECT_TRUE(r.patterns.empty()) << c.name;
        EXPECT_TRUE(r.by_first_tile.empty()) << c.name;
    }
    TextReplacer r;
    EXPECT_FALSE(r.add(TextReplacer::Pattern{}, nullptr));
}

TEST(TextReplace, AddStoresMaskedPixelsAndDropsHits) {
    TextReplacer r;
    // A planted hit that must be gone after add: hits are chosen from the set of patterns as it
    // was, and a new pattern might win the same cells.
    r.plane_hits[1].hits.push_back({});
    r.plane_hits[1].has_hits = true;
    std::string error;
    ASSERT_TRUE(r.add(good_pattern(7), &error)) << error;
    ASSERT_TRUE(r.add(good_pattern(8), &error)) << error;
    TextReplacer::Pattern any = good_pattern(7);
    any.palette = -5;  // any negative value means any line
    ASSERT_TRUE(r.add(std::move(any), &error)) << error;
    ASSERT_EQ(r.patterns.size(), 3u);
    EXPECT_EQ(r.patterns[0].pixels[0], 1);  // 17 draws as 1
    // The index maps the first tile's key to pattern numbers in the order added, so the two
    // patterns starting with key 7 share one entry.
    EXPECT_EQ(r.by_first_tile.at(7), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(r.by_first_tile.at(8), (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(r.plane_hits[1].hits.empty());
    EXPECT_FALSE(r.plane_hits[1].has_hits);
}

using testing::TextScene;

// A pattern over `tiles` (row by row) whose picture is `width` x rows x 8
// pixels of colour `value`.
TextReplacer::Pattern run_pattern(TextScene const& s, int rows, int cols,
                                  std::vector<int> const& tiles, int width, int value,
                                  std::uint8_t align = 0) {
    TextReplacer::Pattern p;
    p.name = "run";
    p.rows = rows;
    p.cols = cols;
    for (int t : tiles) p.keys.push_back(s.key(t));
    p.flips.assign(tiles.size(), 0);
    p.align = align;
    p.width = width;
    p.height = rows * 8;
    // One solid colour, so a drawn pixel tells at once whether it came from the picture.
    p.pixels.assign(static_cast<std::size_t>(width) * p.height, static_cast<std::uint8_t>(value));
    return p;
}

void add_ok(TextReplacer& r, TextReplacer::Pattern p) {
    std::string error;
    ASSERT_TRUE(r.add(std::move(p), &error)) << error;
}

TEST(TextMatch, Geometry) {
    struct Case {
        std::uint8_t r16, r2, r3, r4, r12;
        int plane;
        TextReplacer::PlaneGeometry g;
    };
    // Register 16 holds the width code in bits 0-1 and the height code in bits 4-5: 0x11 is 64 x
    // 64. Plane A's table is bits 3-5 of register 2 shifted left by 10, so 0x30 gives 0xC000;
    // plane B's is bits 0-2 of register 4 shifted by 13, so 5 gives 0xA000. The window takes bits
    // 1-5 of register 3, without bit 1 in H40: 0x2E gives 0xB800 in H32 and 0xB000 in H40. Its
    // width follows register 12, not register 16.
    constexpr Case kCases[] = {
        {0x00, 0x30, 0, 0x07, 0x81, 0, {32, 32, 0xC000}},
        {0x01, 0x38, 0, 0x07, 0x81, 0, {64, 32, 0xE000}},
        {0x11, 0x30, 0, 0x07, 0x81, 0, {64, 64, 0xC000}},
        {0x32, 0x30, 0, 0x07, 0x81, 0, {32, 128, 0xC000}},  // width code 2 gives 32
        {0x23, 0x30, 0, 0x07, 0x81, 0, {128, 32, 0xC000}},  // width code 3 forces height 32
        {0x13, 0x30, 0, 0x05, 0x81, 1, {128, 32, 0xA000}},
        {0x01, 0x30, 0, 0xFF, 0x81, 1, {64, 32, 0xE000}},
        {0x01, 0x30, 0x2E, 0, 0x81, 2, {64, 32, 0xB000}},  // H40 drops bit 11
        {0x01, 0x30, 0x2E, 0, 0x00, 2, {32, 32, 0xB800}},
        {0x01, 0x30, 0x3F, 0, 0x00, 2, {32, 32, 0xF800}},
    };
    for (auto const& c : kCases) {
        std::uint8_t regs[32] = {};
        regs[16] = c.r16;
        regs[2] = c.r2;
        regs[3] = c.r3;
        regs[4] = c.r4;
        regs[12] = c.r12;
        VdpScreen v{};
        v.regs = regs;
        auto const g = TextReplacer::geometry(v, c.plane);
        SCOPED_TRACE(std::to_string(c.r16) + " plane " + std::to_string(c.plane));
        EXPECT_EQ(g.width, c.g.width);
        EXPECT_EQ(g.height, c.g.height);
        EXPECT_EQ(g.base, c.g.base);
    }
}

TEST(TextMatch, EqualAreasTheFirstAddedWins) {
    for (bool six_first : {true, false}) {
        TextScene s;
        // Row 2: 1 2 3 7 8 9 from column 4; row 3: 4 5 6 below the first three.
        int const top[6] = {1, 2, 3, 7, 8, 9};
        for (int j = 0; j < 6; ++j)
            s.cell(TextScene::kPlaneA, 4 + j, 2, static_cast<std::uint16_t>(top[j]));
        for (int j = 0; j < 3; ++j)
            s.cell(TextScene::kPlaneA, 4 + j, 3, static_cast<std::uint16_t>(4 + j));
        TextReplacer& r = s.replacer->text;
        // Both patterns cover six cells and share tiles 1 2 3 in row 2, so only one of them can be
        // placed.
        auto block = run_pattern(s, 2, 3, {1, 2, 3, 4, 5, 6}, 24, 1);
        auto line = run_pattern(s, 1, 6, {1, 2, 3, 7, 8, 9}, 48, 2);
        // Limited to plane A, so plane B has nothing to look for and its watch stays inactive.
        block.planes = line.planes = 1;
        if (six_first) {
            add_ok(r, std::move(line));
            add_ok(r, std::move(block));
        } else {
            add_ok(r, std::move(block));
            add_ok(r, std::move(line));
        }
        auto const keys = s.keys();
        r.refresh(s.screen(), keys.data(), false);
        auto const& h = r.plane_hits[0];
        ASSERT_TRUE(h.has_hits);
        ASSERT_EQ(h.hits.size(), 1u);
        EXPECT_EQ(h.hits[0].pattern, &r.patterns[0]);
        EXPECT_EQ(h.hits[0].pattern->cols, six_first ? 6 : 3);
        EXPECT_EQ(h.hits[0].x, 32);
        EXPECT_EQ(h.hits[0].y, 16);
        // The anchor is the video memory address of the run's first cell: two bytes per cell, row
        // 2 of a 64-cell plane, column 4, so 0xC000 + 264.
        EXPECT_EQ(h.hits[0].anchor, TextScene::kPlaneA + 2 * (2 * 64 + 4));
        EXPECT_FALSE(r.plane_hits[1].has_hits);  // plane B: no pattern for it
        EXPECT_FALSE(r.plane_watch[1].active);
    }
}

TEST(TextMatch, ALargerRunFirstThenTheSmallerWhereItIsFree) {
    TextScene s;
    for (int j = 0; j < 4; ++j) s.cell(TextScene::kPlaneA, j, 0, static_cast<std::uint16_t>(1 + j));
    s.cell(TextScene::kPlaneA, 10, 0, 3);
    s.cell(TextScene::kPlaneA, 11, 0, 4);
    TextReplacer& r = s.replacer->text;
    // The small pattern is added first, yet the larger one is placed first: size comes before the
    // order of adding.
    add_ok(r, run_pattern(s, 1, 2, {3, 4}, 16, 1));
    add_ok(r, run_pattern(s, 1, 4, {1, 2, 3, 4}, 32, 1));
    auto const keys = s.keys();
    r.refresh(s.screen(), keys.data(), false);
    auto const& h = r.plane_hits[0];
    ASSERT_EQ(h.hits.size(), 2u);
    EXPECT_EQ(h.hits[0].pattern->cols, 4);
    EXPECT_EQ(h.hits[0].x, 0);
    EXPECT_EQ(h.hits[1].pattern->cols, 2);
    EXPECT_EQ(h.hits[1].x, 80);
    // For each cell, owner holds an index into hits, or -1. Cell 2 also starts a 3 4 run, but the
    // larger hit has it already.
    EXPECT_EQ(h.owner[2], 0);
    EXPECT_EQ(h.owner[10], 1);
    EXPECT_EQ(h.owner[4], -1);
}

TEST(TextMatch, OverlappingPlacesTheUpperRowThenTheLeft) {
    TextScene s;
    // Three equal tiles give two overlapping places for a two-tile run; whichever is taken leaves
    // one cell free.
    for (int j = 0; j < 3; ++j) s.cell(TextScene::kPlaneA, 5 + j, 1, 1);
    for (int i = 0; i < 3; ++i) s.cell(TextScene::kPlaneA, 30, 5 + i, 2);
    TextReplacer& r = s.replacer->text;
    add_ok(r, run_pattern(s, 1, 2, {1, 1}, 16, 1));
    add_ok(r, run_pattern(s, 2, 1, {2, 2}, 8, 1));
    auto const keys = s.keys();
    r.refresh(s.screen(), keys.data(), false);
    auto const& h = r.plane_hits[0];
    ASSERT_EQ(h.hits.size(), 2u);
    EXPECT_EQ(h.hits[0].x, 40);  // columns 5-6, not 6-7
    EXPECT_EQ(h.hits[0].y, 8);
    EXPECT_EQ(h.hits[1].x, 240);  // rows 5-6, not 6-7
    EXPECT_EQ(h.hits[1].y, 40);
    EXPECT_EQ(h.owner[1 * 64 + 7], -1);
    EXPECT_EQ(h.owner[7 * 64 + 30], -1);
}

TEST(TextMatch, ACentredWidePictureCoversTheFreeCellsBeside) {
    TextScene s;
    for (int j = 0; j < 3; ++j)
        s.cell(TextScene::kPlaneA, 10 + j, 4, static_cast<std::uint16_t>(1 + j));
    TextReplacer& r = s.replacer->text;
    // Centring splits the spare width: three tiles are 24 pixels and the picture 40, so 8 stick
    // out on each side and columns 9 and 13 lie under it.
    add_ok(r, run_pattern(s, 1, 3, {1, 2, 3}, 40, 5, 1));
    auto const keys = s.keys();
    r.refresh(s.screen(), keys.data(), false);
    auto const& h = r.plane_hits[0];
    ASSERT_EQ(h.hits.size(), 1u);
    EXPECT_EQ(h.hits[0].x, 10 * 8 - 8);
    for (int column = 8; column <= 14; ++column) {
        SCOPED_TRACE(column);
        std::size_t const cell = 4 * 64 + static_cast<std::size_t>(column);
        bool const owned = column >= 10 && column <= 12;
        bool const covered = column == 9 || column == 13;
        // owner marks the cells that belong to the run, cover the free cells that merely lie under
        // its picture; here no cell is in both.
        EXPECT_EQ(h.owner[cell], owned ? 0 : -1);
        EXPECT_EQ(h.cover[cell], covered ? 0 : -1);
        EXPECT_EQ(h.cover[cell + 64], -1);  // never another row
    }
    // Drawn: the picture from screen x 72 to 111, over the blank cells too.
    auto const l = s.line(35);
    EXPECT_EQ(l[71], 0x01 | kBackdropBit);
    for (int x = 72; x < 112; ++x) EXPECT_EQ(l[static_cast<std::size_t>(x)], 5) << x;
    EXPECT_EQ(l[112], 0x01 | kBackdropBit);
}

TEST(TextMatch, RunsWrapAroundThePlaneButNeverExceedIt) {
    TextScene s;
    // Column 63 is followed by column 0 of the same row, so these two cells are one run.
    s.cell(TextScene::kPlaneA, 63, 3, 1);
    s.cell(TextScene::kPlaneA, 0, 3, 2);
    TextReplacer& r = s.replacer->text;
    add_ok(r, run_pattern(s, 1, 2, {1, 2}, 16, 1));
    // Wider than a 32-cell plane: on a row of one tile it would match itself.
    for (int j = 0; j < 64; ++j) s.cell(TextScene::kPlaneA, j, 9, 7);
    add_ok(r, run_pattern(s, 1, 40, std::vector<int>(40, 7), 320, 1));
    auto keys = s.keys();
    r.refresh(s.screen(), keys.data(), false);
    auto const* h = &r.plane_hits[0];
    ASSERT_EQ(h->hits.size(), 2u);
    EXPECT_EQ(h->hits[0].pattern->cols, 40);
    EXPECT_EQ(h->hits[1].x, 63 * 8);
    EXPECT_EQ(h->owner[3 * 64 + 0], 1);

    s.regs[16] = 0x00;  // 32 x 32: the 40-tile run cannot fit
    r.refresh(s.screen(), keys.data(), false);
    h = &r.plane_hits[0];
    // With wrapping, 40 tiles on a 32-cell row would use eight cells twice.
    for (auto const& hit : h->hits) EXPECT_NE(hit.pattern->cols, 40);
}

TEST(TextMatch, PaletteAnyFollowsTheAnchorAsDrawn) {
    TextScene s;
    s.cell(TextScene::kPlaneA, 2, 0, 0x4001);  // palette line 2
    s.cell(TextScene::kPlaneA, 3, 0, 0x4002);
    TextReplacer& r = s.replacer->text;
    add_ok(r, run_pattern(s, 1, 2, {1, 2}, 16, 6));
    auto fixed = run_pattern(s, 1, 2, {1, 2}, 16, 6);
    fixed.palette = 1;  // never matches line 2
    auto const l0 = s.line(0);
    ASSERT_TRUE(r.plane_hits[0].has_hits);
    EXPECT_EQ(l0[16], 2 * 16 + 6);
    // The game recolours the anchor: the picture follows at once.
    s.cell(TextScene::kPlaneA, 2, 0, 0xE001);  // line 3, high priority
    auto const l1 = s.line(1);
    EXPECT_EQ(l1[16], 3 * 16 + 6);
    EXPECT_EQ(l1[31], 3 * 16 + 6);

    TextScene t;
    t.cell(TextScene::kPlaneA, 2, 0, 0x4001);
    t.cell(TextScene::kPlaneA, 3, 0, 0x4002);
    add_ok(t.replacer->text, std::move(fixed));
    (void)t.line(0);
    EXPECT_FALSE(t.replacer->text.plane_hits[0].has_hits);
}

TEST(TextMatch, TilesUnderAPictureAreStillDumped) {
    struct Case {
        char const* name;
        std::uint32_t table;
        std::uint8_t planes;
        std::uint8_t window_columns;  // register 17: the window over screen x [0, 16 x this)
    };
    constexpr Case kCases[] = {
        {"plane A", TextScene::kPlaneA, 1, 0},
        {"window", TextScene::kWindow, 4, 2},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        TextScene s;
        s.regs[17] = c.window_columns;
        s.cell(c.table, 0, 0, 0x4001);  // palette line 2: the picture's
        s.cell(c.table, 1, 0, 0x6002);  // palette line 3
        auto p = run_pattern(s, 1, 2, {1, 2}, 16, 6);
        p.planes = c.planes;
        add_ok(s.replacer->text, std::move(p));
        s.replacer->dump = true;
        auto const l0 = s.line(0);
        ASSERT_TRUE(s.replacer->text.plane_hits[c.planes == 1 ? 0 : 2].has_hits);
        // Both cells show the picture, yet each marks its own tile with its own line.
        EXPECT_EQ(l0[0], 2 * 16 + 6);
        EXPECT_EQ(l0[8], 2 * 16 + 6);
        EXPECT_EQ(s.replacer->tile_seen[1], 3);
        EXPECT_EQ(s.replacer->tile_seen[2], 4);
        // The next frame captures them with those lines' colours.
        (void)s.line(0);
        auto const& dumps = s.replacer->dumps;
        ASSERT_EQ(dumps.size(), 2u);
        EXPECT_EQ(dumps[0].key, s.key(1));
        EXPECT_EQ(dumps[0].colours[1], vdp_cram_rgb(s.cram[33]));
        EXPECT_EQ(dumps[1].key, s.key(2));
        EXPECT_EQ(dumps[1].colours[1], vdp_cram_rgb(s.cram[49]));
    }
}

TEST(TextMatch, AChangedCellShowsItsTileAtOnce) {
    TextScene s;
    s.cell(TextScene::kPlaneA, 0, 0, 1);
    s.cell(TextScene::kPlaneA, 1, 0, 2);
    TextReplacer& r = s.replacer->text;
    add_ok(r, run_pattern(s, 1, 2, {1, 2}, 16, 6));
    auto const l0 = s.line(0);
    EXPECT_EQ(l0[0], 6);
    EXPECT_EQ(l0[8], 6);
    // Keep the line update away so only the drawing's own check can act.
    r.plane_watch[0].active = false;
    s.cell(TextScene::kPlaneA, 1, 0, 0x0802);  // same tile, flipped
    auto const l1 = s.line(1);
    // The loss is per cell: the first cell still matches and keeps its part of the picture.
    EXPECT_EQ(l1[0], 6);
    auto const plain = [&] {
        TextScene p;
        p.cell(TextScene::kPlaneA, 0, 0, 1);
        p.cell(TextScene::kPlaneA, 1, 0, 0x0802);
        p.replacer.reset();
        return p.line(1);
    }();
    for (int x = 8; x < 16; ++x)
        EXPECT_EQ(l1[static_cast<std::size_t>(x)], plain[static_cast<std::size_t>(x)]) << x;
    // Without this the loop above could pass on a tile that happens to have the picture's colour.
    EXPECT_NE(plain[8], 6);
}

TEST(TextMatch, APlaneChangeBetweenLinesMatchesAgain) {
    TextScene s;
    // The run at 0xC000 row 0 and, in another table at 0x8000, at row 1.
    s.cell(TextScene::kPlaneA, 0, 0, 1);
    s.cell(TextScene::kPlaneA, 1, 0, 2);
    s.cell(0x8000, 4, 1, 1);
    s.cell(0x8000, 5, 1, 2);
    TextReplacer& r = s.replacer->text;
    add_ok(r, run_pattern(s, 1, 2, {1, 2}, 16, 6));
    (void)s.line(0);
    ASSERT_EQ(r.plane_hits[0].hits.size(), 1u);
    EXPECT_EQ(r.plane_hits[0].hits[0].anchor, 0xC000u);
    s.regs[2] = 0x8000 >> 10;
    auto const l = s.line(8);
    ASSERT_EQ(r.plane_hits[0].hits.size(), 1u);
    EXPECT_EQ(r.plane_hits[0].hits[0].anchor, 0x8000u + 2 * (64 + 4));
    EXPECT_EQ(l[32], 6);
    EXPECT_EQ(r.plane_watch[0].base, 0x8000u);

    // A size change the line update does not see: the stale hits are not drawn.
    s.regs[2] = 0xC000 >> 10;
    (void)s.line(0);
    ASSERT_TRUE(r.plane_hits[0].has_hits);
    // With the watch off no new match is made, so the hits still describe a 32-row plane, as the
    // last check shows. Drawing has to notice that the plane's size no longer agrees and leave the
    // picture out.
    r.plane_watch[0].active = false;
    s.regs[16] = 0x11;  // 64 x 64
    auto const stale = s.line(1);
    EXPECT_NE(stale[0], 6);
    EXPECT_EQ(r.plane_hits[0].height, 32);
}

TEST(TextMatch, NameTableChangesNearTheShownRows) {
    TextScene s;
    TextReplacer& r = s.replacer->text;
    auto both = run_pattern(s, 1, 2, {1, 2}, 16, 6);
    both.planes = 5;  // plane A and the window
    add_ok(r, std::move(both));
    auto const keys = s.keys();
    r.refresh(s.screen(), keys.data(), false);
    EXPECT_FALSE(r.plane_hits[0].has_hits);
    // A run written far from the shown row is not seen on line 0 ...
    s.cell(TextScene::kPlaneA, 0, 20, 1);
    s.cell(TextScene::kPlaneA, 1, 20, 2);
    // Only rows near the drawn line are looked at, and row 20 is 160 pixels down.
    r.update_line(s.screen(), 0, false, keys.data());
    EXPECT_FALSE(r.plane_hits[0].has_hits);
    // ... but on the line that shows it, or with vertical scroll bringing it there.
    s.vsram[0] = 20 * 8;
    r.update_line(s.screen(), 0, false, keys.data());
    EXPECT_TRUE(r.plane_hits[0].has_hits);
    s.vsram[0] = 0;

    // The window: a change on a line where it is hidden waits.
    s.cell(TextScene::kWindow, 3, 1, 1);
    s.cell(TextScene::kWindow, 4, 1, 2);
    // The third argument says whether the window shows on this line. The change is not lost while
    // it is hidden: the next call with the window shown makes the match.
    r.update_line(s.screen(), 8, false, keys.data());
    EXPECT_FALSE(r.plane_hits[2].has_hits);
    r.update_line(s.screen(), 8, true, keys.data());
    ASSERT_TRUE(r.plane_hits[2].has_hits);
    EXPECT_EQ(r.plane_hits[2].hits[0].x, 24);
}

}  // namespace
}  // namespace quarvel
