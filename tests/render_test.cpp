// The VDP line renderer over small VRAM/CRAM/VSRAM fixtures: each case builds
// the few tiles, name-table cells and sprites it needs and checks the index
// line (or colour line) the renderer makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/tile_replace.h"
#include "runtime/vdp_render.h"
#include "tests/support/vdp_fixture.h"

namespace quarvel {
namespace {

constexpr std::uint32_t kPlaneA = 0xC000;
constexpr std::uint32_t kPlaneB = 0xE000;
constexpr std::uint32_t kWindow = 0xB000;
constexpr std::uint32_t kSprites = 0xA800;
constexpr std::uint32_t kHscroll = 0xAC00;
constexpr std::uint8_t kBackdrop = 0x0C;
constexpr std::uint8_t kBd = kBackdrop | kBackdropBit;  // a backdrop output byte

struct Fixture : testing::VdpMemory {
    std::shared_ptr<TileReplacer> replacer;

    Fixture() {
        regs[1] = 0x40;  // display on
        regs[2] = kPlaneA >> 10;
        regs[3] = kWindow >> 10;
        regs[4] = kPlaneB >> 13;
        regs[5] = kSprites >> 9;
        regs[7] = kBackdrop;
        regs[12] = 0x81;  // H40
        regs[13] = kHscroll >> 10;
        regs[16] = 0x01;  // 64 x 32 cells
        // Sprite entry 0 off every line unless a test places it.
        sprite(0, 0, 0, 0, 0, 0);
        for (int i = 0; i < 64; ++i) cram[i] = static_cast<std::uint16_t>((i * 0x0222) & 0x0EEE);
    }

    VdpScreen screen() { return screen_with(replacer.get()); }

    // Tile `t` with every row giving colours `row` (8 nibbles, left pixel first).
    void tile(int t, std::uint32_t row) {
        for (int r = 0; r < 8; ++r) {
            for (int b = 0; b < 4; ++b)
                vram[t * 32 + r * 4 + b] = static_cast<std::uint8_t>(row >> (24 - 8 * b));
        }
    }
    void solid(int t, int colour) { tile(t, 0x11111111u * static_cast<std::uint32_t>(colour)); }
    void cell(std::uint32_t base, int row_cells, int column, int row, std::uint16_t entry) {
        word(base + 2 * static_cast<std::uint32_t>(row * row_cells + column), entry);
    }
    // Fills a whole 64 x 32 plane with one entry.
    void fill_plane(std::uint32_t base, std::uint16_t entry) {
        for (int i = 0; i < 64 * 32; ++i) word(base + 2 * static_cast<std::uint32_t>(i), entry);
    }
    // Sprite table entry: y and x in sprite coordinates (screen + 128).
    void sprite(int e, int y, int w, int h, int link, std::uint16_t attr, std::uint16_t x = 0) {
        std::uint32_t const at = kSprites + 8 * static_cast<std::uint32_t>(e);
        word(at, static_cast<std::uint16_t>(y));
        word(at + 2, static_cast<std::uint16_t>(((w - 1) & 3) << 10 | ((h - 1) & 3) << 8 | link));
        word(at + 4, attr);
        word(at + 6, x);
    }

    int width() const { return (regs[12] & 1) != 0 ? 320 : 256; }

    std::vector<std::uint8_t> line(int y, int margin = 0) {
        std::vector<std::uint8_t> out(kVdpLineMax, 0xEE);
        std::uint32_t argb[kVdpLineMax];
        std::uint8_t flags[kVdpLineMax];
        EXPECT_TRUE(vdp_render_line_indexed(*state, screen(), y, out.data(), argb, flags, margin));
        out.resize(static_cast<std::size_t>(width() + 2 * margin));
        return out;
    }

    struct Colours {
        std::vector<std::uint32_t> argb;
        std::vector<std::uint8_t> flags;
    };
    Colours colours(int y, int margin = 0) {
        Colours c{std::vector<std::uint32_t>(kVdpLineMax), std::vector<std::uint8_t>(kVdpLineMax)};
        std::uint8_t index[kVdpLineMax];
        EXPECT_FALSE(vdp_render_line_indexed(*state, screen(), y, index, c.argb.data(),
                                             c.flags.data(), margin));
        return c;
    }
};

TEST(Render, CramLevels) {
    constexpr std::uint32_t kLevels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    static_assert(vdp_cram_rgb(0x0EEE) == 0xFFFFFFFFu);
    static_assert(vdp_cram_rgb(0x0000) == 0xFF000000u);
    for (std::uint16_t v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(vdp_cram_rgb(static_cast<std::uint16_t>(v << 1)), 0xFF000000u | kLevels[v] << 16);
        EXPECT_EQ(vdp_cram_rgb(static_cast<std::uint16_t>(v << 5)), 0xFF000000u | kLevels[v] << 8);
        EXPECT_EQ(vdp_cram_rgb(static_cast<std::uint16_t>(v << 9)), 0xFF000000u | kLevels[v]);
    }
    // The unused low bit of each channel does not change the level.
    EXPECT_EQ(vdp_cram_rgb(0x0111), 0xFF000000u);
}

TEST(Render, ColourLineUsesCramAndSeesAChangeOnTheNextLine) {
    Fixture f;
    f.solid(1, 5);
    f.fill_plane(kPlaneB, 0x2001);  // palette 1
    f.cram[21] = 0x0A6C;
    std::uint32_t argb[kVdpLineMax];
    std::uint8_t flags[kVdpLineMax];
    vdp_render_line(*f.state, f.screen(), 0, argb, flags, 0);
    EXPECT_EQ(argb[0], 0xFF000000u | 219u << 16 | 109u << 8 | 182u);
    EXPECT_EQ(flags[0], 0);
    f.cram[21] = 0x000E;
    vdp_render_line(*f.state, f.screen(), 1, argb, flags, 0);
    EXPECT_EQ(argb[319], 0xFFFF0000u);
    // Backdrop pixels carry the flag.
    f.fill_plane(kPlaneB, 0);
    vdp_render_line(*f.state, f.screen(), 2, argb, flags, 0);
    EXPECT_EQ(flags[10], 1);
    EXPECT_EQ(argb[10], f.state->palette_argb[kBackdrop]);
}

TEST(Render, DisplayOffIsBackdropAndLeavesSpriteStatus) {
    Fixture f;
    f.solid(1, 3);
    f.fill_plane(kPlaneB, 0x0001);
    for (int e = 0; e < 25; ++e) f.sprite(e, 128, 1, 1, e + 1, 0x0001, 200);
    f.regs[1] = 0x00;
    auto const out = f.line(0, 16);
    ASSERT_EQ(out.size(), 352u);
    for (auto v : out) ASSERT_EQ(v, kBd);
    EXPECT_FALSE(f.overflow);
    EXPECT_FALSE(f.collision);
}

// Tile 1's row shows colours 1..8 from left to right.
constexpr std::uint32_t kRamp = 0x12345678u;

TEST(Render, PlaneScrolling) {
    struct Case {
        char const* name;
        std::uint8_t reg11;
        int line;
        int margin;
        std::uint16_t hscroll_word;  // table word written for the line's entry
        int table_offset;            // where the renderer should read it
        std::uint16_t vsram0;
        int first_x;  // screen x where the ramp's first pixel lands
    };
    constexpr Case kCases[] = {
        {"no scroll", 0, 0, 0, 0, 0, 0, 0},
        {"whole-screen scroll", 0, 5, 0, 3, 0, 0, 3},
        {"mode 1 acts as whole screen", 1, 9, 0, 3, 0, 0, 3},
        {"per-cell scroll", 2, 17, 0, 10, 2 * 32, 0, 10},
        {"per-line scroll", 3, 6, 0, 7, 6 * 4, 0, 7},
        {"negative scroll wraps into the margin", 0, 0, 8, 0x3FE, 0, 0, -2},
        {"vertical scroll moves the row", 0, 3, 0, 0, 0, 8, 0},
        {"line 230 reuses line 223's entry", 3, 230, 0, 12, 223 * 4, 0, 12},
        {"negative lines use entry 0", 3, -4, 0, 9, 0, 8, 9},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.tile(1, kRamp);
        f.regs[11] = c.reg11;
        f.vsram[1] = c.vsram0;
        // Row 0 of the plane normally; row 1 when the vertical scroll is 8.
        int const row = ((c.line + c.vsram0) >> 3) & 31;
        f.cell(kPlaneB, 64, 0, row, 0x2001);
        f.word(kHscroll + static_cast<std::uint32_t>(c.table_offset) + 2, c.hscroll_word);
        auto const out = f.line(c.line, c.margin);
        for (int x = -c.margin; x < 320 + c.margin; ++x) {
            int const k = x - c.first_x;
            std::uint8_t const want = k >= 0 && k < 8 ? static_cast<std::uint8_t>(0x11 + k) : kBd;
            ASSERT_EQ(out[static_cast<std::size_t>(x + c.margin)], want) << "x " << x;
        }
    }
}

TEST(Render, FlipsAndPlaneA) {
    Fixture f;
    f.tile(1, kRamp);
    // Row 2 reads colours 9..15,1 so that the vertical flip shows.
    constexpr std::uint8_t kRow5[4] = {0x9A, 0xBC, 0xDE, 0xF1};
    for (int b = 0; b < 4; ++b) f.vram[32 + 5 * 4 + b] = kRow5[b];
    f.cell(kPlaneA, 64, 0, 0, 0x0801);  // h-flip
    f.cell(kPlaneA, 64, 1, 0, 0x1001);  // v-flip
    auto const out = f.line(2);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[static_cast<std::size_t>(k)], 8 - k) << k;
    std::uint8_t const flipped_row[8] = {9, 10, 11, 12, 13, 14, 15, 1};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(out[static_cast<std::size_t>(8 + k)], flipped_row[k]) << k;
}

TEST(Render, PlaneWidth128ForcesHeight32) {
    Fixture f;
    f.solid(1, 4);
    f.regs[16] = 0x33;    // 128 wide, "128 tall"
    f.vsram[1] = 32 * 8;  // one whole 32-cell plane height down: back to row 0
    f.cell(kPlaneB, 128, 0, 0, 0x0001);
    auto const out = f.line(0);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[8], kBd);
}

TEST(Render, TwoCellVerticalScrollColumns) {
    // Each 16-pixel column's VSRAM entry picks a different plane row, and
    // row r of the plane shows index kRowIndex(r).
    for (int h40 = 0; h40 < 2; ++h40) {
        SCOPED_TRACE(h40 ? "H40" : "H32");
        Fixture f;
        f.regs[12] = h40 ? 0x81 : 0x80;
        f.regs[11] = 0x04;
        auto row_index = [](int r) { return (r / 15) << 4 | (r % 15 + 1); };
        for (int r = 0; r < 20; ++r) {
            f.solid(1 + r, r % 15 + 1);
            for (int col = 0; col < 64; ++col) {
                f.cell(kPlaneB, 64, col, r, static_cast<std::uint16_t>((r / 15) << 13 | (1 + r)));
            }
        }
        for (int col = 0; col < 20; ++col)
            f.vsram[2 * col + 1] = static_cast<std::uint16_t>(8 * col);
        int const m = 80;
        auto const out = f.line(0, m);
        int const w = f.width();
        auto at = [&](int x) { return out[static_cast<std::size_t>(x + m)]; };
        EXPECT_EQ(at(-80), row_index(0));  // left margin: column 0
        EXPECT_EQ(at(-1), row_index(0));
        EXPECT_EQ(at(16), row_index(1));
        EXPECT_EQ(at(255), row_index(15));
        EXPECT_EQ(at(256), row_index(16));  // H32's right margin starts with column 16
        EXPECT_EQ(at(303), row_index(18));
        EXPECT_EQ(at(304), row_index(19));  // column 19 from x = 304 on
        EXPECT_EQ(at(w + m - 1), row_index(19));
    }
}

TEST(Render, WindowOverPlaneA) {
    struct Case {
        char const* name;
        std::uint8_t reg17, reg18;
        int line;
        int from, to;  // expected window range
    };
    constexpr Case kCases[] = {
        {"left 32 pixels", 0x02, 0x00, 10, 0, 32},
        {"right of 288", 0x92, 0x00, 10, 288, 320},
        {"band above line 16", 0x00, 0x02, 10, 0, 320},
        {"below the band: no window", 0x00, 0x02, 16, 0, 0},
        {"lower band from line 16", 0x00, 0x82, 16, 0, 320},
        {"whole-width position is limited to W", 0x1F, 0x00, 3, 0, 320},
        {"line beyond the picture has none", 0x02, 0x9F, 230, 0, 0},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.solid(1, 2);
        f.solid(2, 7);
        f.fill_plane(kPlaneA, 0x0001);
        for (int i = 0; i < 64 * 32; ++i)
            f.word(kWindow + 2 * static_cast<std::uint32_t>(i), 0x2002);
        f.regs[17] = c.reg17;
        f.regs[18] = c.reg18;
        int const m = 16;
        auto const out = f.line(c.line, m);
        for (int x = -m; x < 320 + m; ++x) {
            std::uint8_t const want = x >= c.from && x < c.to ? 0x17 : 0x02;
            ASSERT_EQ(out[static_cast<std::size_t>(x + m)], want) << "x " << x;
        }
    }
}

TEST(Render, WindowUsesItsOwnRowLength) {
    Fixture f;
    f.regs[12] = 0x80;  // H32: 32-cell rows, table & 0xF800
    f.regs[3] = 0x2E;   // 0xB800
    f.regs[18] = 0x1F;  // whole picture
    f.solid(3, 9);
    f.cell(0xB800, 32, 2, 1, 0x0003);  // line 8..15, x 16..23
    auto const out = f.line(9);
    EXPECT_EQ(out[15], kBd);
    EXPECT_EQ(out[16], 9);
    EXPECT_EQ(out[23], 9);
    EXPECT_EQ(out[24], kBd);
}

TEST(Render, Priority) {
    // Sprite, plane A and plane B on one position, each opaque or not and high
    // or low; the shown index names the winner.
    struct Case {
        char const* name;
        int s, a, b;  // 0 transparent, 1 low, 2 high
        std::uint8_t want;
        std::uint8_t want_without_sprite;
    };
    constexpr std::uint8_t S = 0x33, A = 0x12, B = 0x05;
    constexpr Case kCases[] = {
        {"all low: sprite", 1, 1, 1, S, A},
        {"high A over low sprite", 1, 2, 1, A, A},
        {"high B over low sprite and low A", 1, 1, 2, B, B},
        {"high sprite over high A", 2, 2, 2, S, A},
        {"high A over high B", 0, 2, 2, A, A},
        {"low A over low B", 0, 1, 1, A, A},
        {"high B over low A", 0, 1, 2, B, B},
        {"only B", 0, 0, 1, B, B},
        {"nothing: backdrop", 0, 0, 0, kBd, kBd},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.solid(1, 2);  // A: palette 1 colour 2
        f.solid(2, 5);  // B: palette 0 colour 5
        f.solid(3, 3);  // S: palette 3 colour 3
        f.solid(4, 0);
        auto entry = [](int kind, int tile, int palette) {
            return static_cast<std::uint16_t>(
                kind == 0 ? 4 : (kind == 2 ? 0x8000 : 0) | palette << 13 | tile);
        };
        f.fill_plane(kPlaneA, entry(c.a, 1, 1));
        f.fill_plane(kPlaneB, entry(c.b, 2, 0));
        if (c.s != 0) f.sprite(0, 128, 1, 1, 0, entry(c.s, 3, 3), 128);
        auto const out = f.line(0);
        EXPECT_EQ(out[3], c.want);
        EXPECT_EQ(out[8], c.want_without_sprite);
    }
}

TEST(Render, WalkSprites) {
    std::uint8_t table[640] = {};
    auto link = [&](int e, int next) { table[8 * e + 3] = static_cast<std::uint8_t>(next); };
    VdpSatEntry out[80];
    link(0, 5);
    link(5, 2);
    table[8 * 2 + 0] = 0x01;
    table[8 * 2 + 1] = 0x23;
    table[8 * 2 + 7] = 0x99;
    ASSERT_EQ(vdp_walk_sprites(table, 80, out), 3);
    EXPECT_EQ(out[0].index, 0);
    EXPECT_EQ(out[1].index, 5);
    EXPECT_EQ(out[2].index, 2);
    EXPECT_EQ(out[2].y, 0x0123);
    EXPECT_EQ(out[2].x, 0x0099);
    // A link at or above the limit ends the walk after that entry.
    link(2, 64);
    EXPECT_EQ(vdp_walk_sprites(table, 64, out), 3);
    EXPECT_EQ(vdp_walk_sprites(table, 80, out), 4);
    // A cycle ends at the limit.
    link(2, 5);
    EXPECT_EQ(vdp_walk_sprites(table, 80, out), 80);
    EXPECT_EQ(vdp_walk_sprites(table, 64, out), 64);
    EXPECT_EQ(out[63].index, 5);
}

TEST(Render, SpriteFullXReachesTheRightMargin) {
    struct Case {
        char const* name;
        int margin;
        std::uint8_t reg16;
        int want_x;  // screen x of the sprite's first pixel, or -1000 when off the line
    };
    constexpr Case kCases[] = {
        {"margin 80 and register 16 = 1", 80, 0x01, 392},
        {"margin 64 masks X to 9 bits", 64, 0x01, -1000},
        {"register 16 not 1 masks X", 80, 0x11, -1000},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.regs[16] = c.reg16;
        f.solid(1, 6);
        f.sprite(0, 128, 1, 1, 0, 0x0001, 520);
        auto const out = f.line(0, c.margin);
        for (int x = -c.margin; x < 320 + c.margin; ++x) {
            bool const inside = c.want_x != -1000 && x >= c.want_x && x < c.want_x + 8;
            ASSERT_EQ(out[static_cast<std::size_t>(x + c.margin)], inside ? 6 : kBd) << "x " << x;
        }
    }
}

// Places `n` 1x1 sprites on line 0, sprite i at screen x 10 * i, each of
// width `cells`, all drawing tile 1 (colour 6).
void sprite_row(Fixture& f, int n, int cells = 1) {
    f.solid(1, 6);
    for (int i = 0; i < n; ++i) {
        f.sprite(i, 128, cells, 1, i + 1 < n ? i + 1 : 0, 0x0001,
                 static_cast<std::uint16_t>(128 + 10 * i));
    }
}

TEST(Render, SpriteLineLimits) {
    struct Case {
        char const* name;
        int sprites;
        int cells;
        int margin;
        bool overflow;
        int drawn;  // sprites whose first pixel shows
    };
    constexpr Case kCases[] = {
        {"20 sprites fit", 20, 1, 0, false, 20},
        {"the 21st sets overflow and is not drawn", 21, 1, 0, true, 20},
        {"with margin 80 the 21st still sets overflow but is drawn", 21, 1, 80, true, 21},
        {"with margin 80 up to 30 are drawn", 32, 1, 80, true, 30},
        {"more than 320 requested pixels set overflow; the 11th has no budget", 11, 4, 0, true, 10},
        {"320 requested pixels do not", 10, 4, 0, false, 10},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        sprite_row(f, c.sprites, c.cells);
        // Sprites 4 cells wide overlap; count by first pixels that stay inside
        // the line instead.
        auto const out = f.line(0, c.margin);
        EXPECT_EQ(f.overflow, c.overflow);
        int drawn = 0;
        for (int i = 0; i < c.sprites; ++i) {
            int const x = 10 * i + c.margin;
            if (x < static_cast<int>(out.size()) && out[static_cast<std::size_t>(x)] == 6) ++drawn;
        }
        EXPECT_EQ(drawn, c.drawn);
        // A line whose status alone is made sets the same flag.
        Fixture status;
        sprite_row(status, c.sprites, c.cells);
        vdp_line_status(*status.state, status.screen(), 0, c.margin);
        EXPECT_EQ(status.overflow, c.overflow);
    }
}

TEST(Render, SpritePixelBudget) {
    // With no margin a line draws 320 sprite pixels: eleven 32-pixel sprites
    // at the same place leave the 11th with nothing; a later sprite elsewhere
    // is not drawn either.
    Fixture f;
    f.solid(1, 6);
    f.solid(2, 9);
    for (int i = 0; i < 10; ++i) f.sprite(i, 128, 4, 1, i + 1, 0x0001, 128);
    f.sprite(10, 128, 4, 1, 0, 0x0002, 128 + 200);
    auto const out = f.line(0);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[200], kBd);
    EXPECT_TRUE(f.overflow);
}

TEST(Render, SpriteMasking) {
    struct Case {
        char const* name;
        std::uint16_t x0, x1, x2;  // three sprites on line 0, in walk order
        bool shown[3];
    };
    constexpr Case kCases[] = {
        {"X = 0 first does not mask", 0, 128 + 40, 128 + 80, {false, true, true}},
        {"X = 0 after a visible sprite hides the rest",
         128 + 40,
         0,
         128 + 80,
         {true, false, false}},
        {"no X = 0: all shown", 128 + 10, 128 + 40, 128 + 80, {true, true, true}},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.solid(1, 6);
        std::uint16_t const xs[3] = {c.x0, c.x1, c.x2};
        for (int i = 0; i < 3; ++i) f.sprite(i, 128, 1, 1, i < 2 ? i + 1 : 0, 0x0001, xs[i]);
        auto const out = f.line(0);
        for (int i = 0; i < 3; ++i) {
            if (xs[i] < 128) continue;
            EXPECT_EQ(out[xs[i] - 128u] == 6, c.shown[i]) << "sprite " << i;
        }
    }
    // A sprite on another line with X != 0 does not arm masking.
    Fixture f;
    f.solid(1, 6);
    f.sprite(0, 128 + 50, 1, 1, 1, 0x0001, 128 + 20);
    f.sprite(1, 128, 1, 1, 2, 0x0001, 0);
    f.sprite(2, 128, 1, 1, 0, 0x0001, 128 + 60);
    EXPECT_EQ(f.line(0)[60], 6);
}

TEST(Render, SpriteOrderAndCollision) {
    Fixture f;
    f.solid(1, 6);
    f.solid(2, 9);
    f.sprite(0, 128, 1, 1, 1, 0x0001, 128 + 4);
    f.sprite(1, 128, 1, 1, 0, 0x0002, 128);
    auto const out = f.line(0);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[4], 6);  // the earlier sprite wins
    EXPECT_EQ(out[11], 6);
    EXPECT_TRUE(f.collision);
}

// Two sprites collide only where both have an opaque VRAM pixel that the
// renderer would draw, and only inside the window: not in its margins, not
// past a line's pixel budget or its draw limit, not under masking. The draw
// limit grows with the margins, past the line limit. Sprite A comes first in
// the walk, then `fillers` copies of the filler, then B. Every case holds on
// a drawn line and on a line whose status alone is made.
TEST(Render, SpriteCollisionsHoldToTheWindowAndTheDrawingLimits) {
    // Tiles: 1 solid, 2 opaque only in column 0, 3 only in column 7, 5..8
    // solid (one 4-cell-wide sprite), 9 clear over 10 solid (a 1 x 2 sprite).
    // Every other tile is clear.
    constexpr std::uint16_t kSolid = 1, kLeft = 2, kRight = 3, kWide = 5, kTall = 9, kClear = 11;
    constexpr std::uint16_t kHFlip = 0x0800, kVFlip = 0x1000;
    constexpr int kXZero = -128;  // screen x of a sprite whose X field is 0
    struct Sprite {
        int x;  // screen x
        std::uint16_t attr;
        int w, h;
    };
    constexpr auto at = [](int x, std::uint16_t attr, int w = 1, int h = 1) {
        return Sprite{x, attr, w, h};
    };
    struct Case {
        char const* name;
        bool h40;
        int margin;
        Sprite a;
        int fillers;
        Sprite filler;
        Sprite b;
        bool collision;
    };
    constexpr Sprite kNone{};
    constexpr Case kCases[] = {
        {"overlap only in the left margin", true, 16, at(-12, kSolid), 0, kNone, at(-10, kSolid),
         false},
        {"overlap reaching x 0", true, 16, at(-6, kSolid), 0, kNone, at(-2, kSolid), true},
        // The sprites' opaque pixels meet in one column only.
        {"H40: meeting at x -1, the last margin column", true, 16, at(-8, kRight), 0, kNone,
         at(-1, kLeft), false},
        {"H40: meeting at x 0", true, 16, at(-7, kRight), 0, kNone, at(0, kLeft), true},
        {"H40: meeting at x 319", true, 16, at(312, kRight), 0, kNone, at(319, kLeft), true},
        {"H40: meeting at x 320, the first column past the window", true, 16, at(313, kRight), 0,
         kNone, at(320, kLeft), false},
        {"H32: meeting at x -1, the last margin column", false, 16, at(-8, kRight), 0, kNone,
         at(-1, kLeft), false},
        {"H32: meeting at x 0", false, 16, at(-7, kRight), 0, kNone, at(0, kLeft), true},
        {"H32: meeting at x 255", false, 16, at(248, kRight), 0, kNone, at(255, kLeft), true},
        {"H32: meeting at x 256, the first column past the window", false, 16, at(249, kRight), 0,
         kNone, at(256, kLeft), false},
        // A (8 pixels) and nine clear 32-pixel sprites leave B 24 of its 32.
        {"B's last budgeted pixel meets A", true, 0, at(40, kSolid), 9, at(100, kClear, 4),
         at(17, kWide, 4), true},
        {"B's pixels past the budget do not", true, 0, at(40, kSolid), 9, at(100, kClear, 4),
         at(16, kWide, 4), false},
        {"a sprite masked by an earlier X = 0 does not collide", true, 0, at(40, kSolid), 1,
         at(kXZero, kSolid), at(40, kSolid), false},
        {"X = 0 first in the walk masks nothing", true, 0, at(kXZero, kSolid), 1, at(40, kSolid),
         at(40, kSolid), true},
        {"H40: B the 20th sprite, within the draw limit", true, 0, at(40, kSolid), 18,
         at(100, kClear), at(40, kSolid), true},
        {"H40: B the 21st sprite, past the draw limit", true, 0, at(40, kSolid), 19,
         at(100, kClear), at(40, kSolid), false},
        {"H32: B the 16th sprite, within the draw limit", false, 0, at(40, kSolid), 14,
         at(100, kClear), at(40, kSolid), true},
        {"H32: B the 17th sprite, past the draw limit", false, 0, at(40, kSolid), 15,
         at(100, kClear), at(40, kSolid), false},
        // With margins the draw limit is (W + 2M) x 20 / 320 in H40 and
        // (W + 2M) x 16 / 256 in H32, rounded down: above the line limit.
        {"H40 margin 80: B the 21st sprite, past the line limit", true, 80, at(40, kSolid), 19,
         at(100, kClear), at(40, kSolid), true},
        {"H40 margin 80: B the 30th sprite, within the draw limit", true, 80, at(40, kSolid), 28,
         at(100, kClear), at(40, kSolid), true},
        {"H40 margin 80: B the 31st sprite, past the draw limit", true, 80, at(40, kSolid), 29,
         at(100, kClear), at(40, kSolid), false},
        {"H40 margin 8: B the 21st sprite, within the draw limit", true, 8, at(40, kSolid), 19,
         at(100, kClear), at(40, kSolid), true},
        {"H40 margin 7: B the 21st sprite, past the draw limit", true, 7, at(40, kSolid), 19,
         at(100, kClear), at(40, kSolid), false},
        {"H32 margin 80: B the 17th sprite, past the line limit", false, 80, at(40, kSolid), 15,
         at(100, kClear), at(40, kSolid), true},
        {"H32 margin 80: B the 26th sprite, within the draw limit", false, 80, at(40, kSolid), 24,
         at(100, kClear), at(40, kSolid), true},
        {"H32 margin 80: B the 27th sprite, past the draw limit", false, 80, at(40, kSolid), 25,
         at(100, kClear), at(40, kSolid), false},
        {"H32 margin 8: B the 17th sprite, within the draw limit", false, 8, at(40, kSolid), 15,
         at(100, kClear), at(40, kSolid), true},
        {"H32 margin 7: B the 17th sprite, past the draw limit", false, 7, at(40, kSolid), 15,
         at(100, kClear), at(40, kSolid), false},
        // Collisions read the pixel the flips select, as drawing does.
        {"h-flip brings A's column 7 to B's column 0", true, 0, at(40, kRight | kHFlip), 0, kNone,
         at(40, kLeft), true},
        {"h-flip takes A's column 0 away from B's", true, 0, at(40, kLeft | kHFlip), 0, kNone,
         at(40, kLeft), false},
        {"v-flip reads A's solid lower tile", true, 0, at(40, kTall | kVFlip, 1, 2), 0, kNone,
         at(40, kSolid), true},
        {"unflipped, A's clear upper tile does not collide", true, 0, at(40, kTall, 1, 2), 0, kNone,
         at(40, kSolid), false},
    };
    for (Case const& c : kCases) {
        for (bool const drawn : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (drawn ? ", drawn" : ", status only"));
            Fixture f;
            if (!c.h40) f.regs[12] = 0x00;
            f.solid(kSolid, 6);
            f.tile(kLeft, 0x60000000u);
            f.tile(kRight, 0x00000006u);
            for (int t = kWide; t < kWide + 4; ++t) f.solid(t, 6);
            f.solid(kTall + 1, 6);
            std::vector<Sprite> walk{c.a};
            walk.insert(walk.end(), static_cast<std::size_t>(c.fillers), c.filler);
            walk.push_back(c.b);
            int const n = static_cast<int>(walk.size());
            for (int i = 0; i < n; ++i) {
                Sprite const& s = walk[static_cast<std::size_t>(i)];
                f.sprite(i, 128, s.w, s.h, i + 1 < n ? i + 1 : 0, s.attr,
                         static_cast<std::uint16_t>(s.x + 128));
            }
            if (drawn) {
                (void)f.line(0, c.margin);
            } else {
                vdp_line_status(*f.state, f.screen(), 0, c.margin);
            }
            EXPECT_EQ(f.collision, c.collision);
        }
    }
}

// Sprite A (first in the walk) and sprite B share screen x 0..7. Tile
// replacements change what the sprites show, never whether the two collide.
TEST(Render, SpriteCollisionsUseVramPixelsNotReplacements) {
    constexpr int kNone = -1;  // the tile keeps its VRAM pixels
    struct Case {
        char const* name;
        std::uint32_t a_row, b_row;  // VRAM rows of A's and B's tiles
        int a_image, b_image;        // colour of each tile's replacement image
        bool collision;
        std::uint8_t at0, at4;  // shown at x 0 and x 4
    };
    Case const cases[] = {
        // Both opaque in VRAM; A's replacement is transparent and B shows.
        {"opaque pixels under a transparent image", 0x66666666u, 0x99999999u, 0, kNone, true, 9, 9},
        // A is opaque only on x 4..7 and B only on x 0..3; A's opaque
        // replacement covers both halves.
        {"transparent pixels under an opaque image", 0x00006666u, 0x99990000u, 7, kNone, false, 7,
         7},
        // Neither sprite shows a pixel, yet their VRAM pixels meet.
        {"both opaque under transparent images", 0x66666666u, 0x99999999u, 0, 0, true, kBd, kBd},
        // B has no opaque VRAM pixel; its opaque replacement does not collide.
        {"later transparent pixels under an opaque image", 0x66666666u, 0x00000000u, kNone, 5,
         false, 6, 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.replacer = std::make_shared<TileReplacer>();
        f.tile(1, c.a_row);
        f.tile(2, c.b_row);
        int const images[2] = {c.a_image, c.b_image};
        for (int t = 0; t < 2; ++t) {
            if (images[t] == kNone) continue;
            TileReplacer::Image image{};
            image.fill(static_cast<std::uint8_t>(images[t]));
            f.replacer->replacements[TileReplacer::hash(&f.vram[32 * (t + 1)])] = image;
        }
        f.sprite(0, 128, 1, 1, 1, 0x0001, 128);
        f.sprite(1, 128, 1, 1, 0, 0x0002, 128);
        auto const out = f.line(0);
        EXPECT_EQ(f.collision, c.collision);
        EXPECT_EQ(out[0], c.at0);
        EXPECT_EQ(out[4], c.at4);
    }
}

TEST(Render, SpriteTilesRunDownColumnsWithFlips) {
    // A 2 x 2 sprite: tiles 1 and 2 in the first column, 3 and 4 in the second.
    for (int flips = 0; flips < 4; ++flips) {
        SCOPED_TRACE(flips);
        Fixture f;
        for (int t = 1; t <= 4; ++t) f.solid(t, t);
        f.sprite(0, 128, 2, 2, 0, static_cast<std::uint16_t>(flips << 11 | 1), 128);
        bool const h = (flips & 1) != 0;
        bool const v = (flips & 2) != 0;
        auto top = f.line(0);
        auto bottom = f.line(8);
        int const tl = 1 + (h ? 2 : 0) + (v ? 1 : 0);
        EXPECT_EQ(top[0], tl);
        EXPECT_EQ(top[8], h ? tl - 2 : tl + 2);
        EXPECT_EQ(bottom[0], v ? tl - 1 : tl + 1);
    }
}

// With `replaced`, the tiles of the edge pattern show a transparent image:
// nothing of them is drawn, yet their VRAM pixels still collide.
TEST(Render, EdgeSprites) {
    for (std::uint16_t edge_tile : {std::uint16_t{56}, std::uint16_t{0xFFFF}}) {
        for (bool const replaced : {false, true}) {
            SCOPED_TRACE(::testing::Message() << edge_tile << (replaced ? " replaced" : ""));
            auto const with_tiles = [&](Fixture& fixture) {
                fixture.state->edge_tile = edge_tile;
                for (int t = 56; t < 64; ++t) fixture.solid(t, 3);
                fixture.solid(1, 6);
                fixture.solid(2, 6);
                if (!replaced) return;
                fixture.replacer = std::make_shared<TileReplacer>();
                TileReplacer::Image clear{};
                fixture.replacer->replacements[TileReplacer::hash(&fixture.vram[32 * 56])] = clear;
            };
            bool const edge = edge_tile == 56;
            bool const hidden = edge || replaced;  // the pattern shows nothing
            Fixture f;
            with_tiles(f);
            f.sprite(0, 128, 2, 4, 1, 56, 128);          // at screen x 0
            f.sprite(1, 128, 2, 1, 2, 0x0001, 128 + 8);  // later in the walk, overlapping
            f.sprite(2, 128, 2, 4, 0, 56, 128 + 100);    // not at 0 or 304: ordinary
            auto const out = f.line(0);
            EXPECT_EQ(out[0], hidden ? kBd : 3);
            EXPECT_EQ(out[8], hidden ? 6 : 3);
            EXPECT_EQ(out[20], 6);
            EXPECT_EQ(out[100], replaced ? kBd : 3);
            // Edge sprite or not, its VRAM pixels meet sprite 1's.
            EXPECT_TRUE(f.collision);

            // An edge sprite at 304, later in the walk than the sprite it meets.
            Fixture g;
            with_tiles(g);
            g.sprite(0, 128, 2, 1, 1, 0x0001, 128 + 296);
            g.sprite(1, 128, 2, 4, 0, 56, 128 + 304);
            auto const late = g.line(0);
            EXPECT_EQ(late[304], 6);
            EXPECT_EQ(late[312], hidden ? kBd : 3);
            EXPECT_TRUE(g.collision);
        }
    }
}

TEST(Render, ShadowHighlight) {
    // Plane B colour 5 (palette 0) everywhere, its priority per case; sprite
    // index 62 or 63 or an ordinary sprite on x 0..7.
    struct Case {
        char const* name;
        bool b_high;
        int sprite;  // 0 none, else colour index (palette 3)
        bool sprite_high;
        char kind;           // 'n' normal colour, 'h' half, 'l' half + 128
        bool sprite_colour;  // the sprite's own colour rather than plane B's
    };
    constexpr Case kCases[] = {
        {"low plane is shadowed", false, 0, false, 'h', false},
        {"high plane is never shadowed", true, 0, false, 'n', false},
        {"63 always halves", true, 63, false, 'h', false},
        {"63 halves a low plane too", false, 63, true, 'h', false},
        {"62 over no priority gives the plain colour", false, 62, false, 'n', false},
        {"62 over a high plane highlights", true, 62, false, 'l', false},
        {"high sprite is not shadowed", false, 49, true, 'n', true},
        {"low sprite over low plane is shadowed", false, 49, false, 'h', true},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.regs[12] = 0x89;
        f.solid(2, 5);
        f.solid(3, c.sprite & 15);
        f.fill_plane(kPlaneB, static_cast<std::uint16_t>((c.b_high ? 0x8000 : 0) | 2));
        if (c.sprite != 0) {
            f.sprite(0, 128, 1, 1, 0,
                     static_cast<std::uint16_t>((c.sprite_high ? 0x8000 : 0) | 3 << 13 | 3), 128);
        }
        auto const out = f.colours(0);
        std::uint32_t const base = vdp_cram_rgb(f.cram[c.sprite_colour ? c.sprite : 5]);
        std::uint32_t want = base;
        if (c.kind == 'h') want = 0xFF000000u | ((base >> 1) & 0x7F7F7F);
        if (c.kind == 'l') want = 0xFF000000u | (((base >> 1) & 0x7F7F7F) + 0x808080);
        EXPECT_EQ(out.argb[0], want);
        EXPECT_EQ(out.flags[0], 0);
    }
    // The backdrop is shadowed and flagged; a transparent high plane pixel
    // still counts for priority.
    Fixture f;
    f.regs[12] = 0x89;
    f.cram[kBackdrop] = 0x0EEE;
    f.fill_plane(kPlaneA, 0x8000);
    f.fill_plane(kPlaneB, 0x0000);
    for (int x = 0; x < 8; ++x) f.cell(kPlaneA, 64, 1, 0, 0x0000);
    auto const out = f.colours(0);
    EXPECT_EQ(out.argb[0], 0xFFFFFFFFu);
    EXPECT_EQ(out.argb[8], 0xFF7F7F7Fu);
    EXPECT_EQ(out.flags[8], 1);
}

TEST(Render, AltPaletteAppliesToPlanesInItsRange) {
    Fixture f;
    std::uint16_t alt[kVdpAltColours] = {};
    alt[5] = 0x000E;
    alt[6] = 0x00E0;
    f.state->alt_palette = alt;
    f.state->alt_palette_from = 0;
    f.state->alt_palette_to = 16;
    f.solid(2, 5);
    f.solid(3, 6);
    f.fill_plane(kPlaneB, 0x0002);
    f.sprite(0, 128, 1, 1, 0, 0x0003, 128 + 8);  // palette 0 colour 6 sprite
    auto const out = f.colours(0);
    EXPECT_EQ(out.argb[0], 0xFFFF0000u);               // plane inside the range
    EXPECT_EQ(out.argb[8], vdp_cram_rgb(f.cram[6]));   // sprites keep CRAM colours
    EXPECT_EQ(out.argb[16], vdp_cram_rgb(f.cram[5]));  // outside the range
}

TEST(Render, AltPaletteReachesColour39) {
    // Palette line 2, colours 7 and 8 (indexes 39 and 40) side by side.
    Fixture f;
    std::uint16_t alt[kVdpAltColours] = {};
    alt[39] = 0x0E00;
    f.state->alt_palette = alt;
    f.state->alt_palette_from = 0;
    f.state->alt_palette_to = 8;
    f.tile(1, 0x77778888u);
    f.fill_plane(kPlaneB, 0x4001);
    auto const out = f.colours(0);
    EXPECT_EQ(out.argb[0], 0xFF0000FFu);               // index 39 inside the range
    EXPECT_EQ(out.argb[4], vdp_cram_rgb(f.cram[40]));  // index 40 keeps CRAM
    EXPECT_EQ(out.argb[8], vdp_cram_rgb(f.cram[39]));  // outside the range
}

TEST(Render, TileReplacementImageAndDumpRecord) {
    Fixture f;
    f.replacer = std::make_shared<TileReplacer>();
    f.tile(1, kRamp);
    f.fill_plane(kPlaneB, 0x4801);  // palette 2, h-flip
    TileReplacer::Image image{};
    for (int i = 0; i < 64; ++i)
        image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 8 == 0 ? 0 : 9);
    f.replacer->replacements[TileReplacer::hash(&f.vram[32])] = image;
    f.replacer->dump = true;
    auto const out = f.line(0);
    // Flipped: the image's column 0 (transparent) lands on the cell's right.
    EXPECT_EQ(out[0], 0x29);
    EXPECT_EQ(out[7], kBd);
    EXPECT_EQ(f.replacer->tile_seen[1], 3);
    EXPECT_NE(f.replacer->tile_image[1], nullptr);
}

TEST(Render, MarginRules) {
    // Plane B shows colour = (x / 8) % 15 + 1 per cell across the picture.
    auto setup = [](Fixture& f) {
        for (int c = 0; c < 15; ++c) f.solid(1 + c, c + 1);
        for (int col = 0; col < 64; ++col) {
            for (int row = 0; row < 32; ++row) {
                f.cell(kPlaneB, 64, col, row, static_cast<std::uint16_t>(1 + col % 15));
            }
        }
    };
    int const m = 16;
    {
        SCOPED_TRACE("mirror rule with axis 0 and a blank side");
        Fixture f;
        setup(f);
        f.state->clear_left = true;
        f.state->clear_right = true;
        f.state->rule_count = 1;
        f.state->rule_start[0] = -16;
        f.state->rule_end[0] = 0;
        f.state->rule_axis[0] = 0;
        auto const out = f.line(0, m);
        auto at = [&](int x) { return out[static_cast<std::size_t>(x + m)]; };
        EXPECT_EQ(at(-1), at(0));
        EXPECT_EQ(at(-9), at(8));
        EXPECT_EQ(f.state->margin_blank[m - 1], 0);
        EXPECT_EQ(at(320), kBd);  // right side cleared, no rule refills it
        EXPECT_EQ(f.state->margin_blank[m + 320], 1);
    }
    {
        SCOPED_TRACE("replay rule records before rules_from_line and replays after");
        Fixture f;
        setup(f);
        VdpRenderState& s = *f.state;
        s.clear_left = true;
        s.rule_count = 1;
        s.rule_start[0] = -16;
        s.rule_end[0] = 0;
        s.rule_axis[0] = VdpRenderState::kReplayRule;
        s.rule_base[0] = 0;
        s.rule_period[0] = 8;
        s.rules_from_line = 8;
        auto const early = f.line(2, m);
        // The margin keeps its plane pixels on recording lines.
        std::uint8_t const recorded = early[0];
        EXPECT_NE(recorded, kBd);
        // Change the plane: the replay still shows the recorded pixel.
        for (int row = 0; row < 32; ++row) f.cell(kPlaneB, 64, 62, row, 0);
        for (int row = 0; row < 32; ++row) f.cell(kPlaneB, 64, 63, row, 0);
        auto const late = f.line(18, m);  // row (18 - 0) mod 8 = 2
        EXPECT_EQ(late[0], recorded);
        EXPECT_EQ(s.margin_blank[0], 0);
        // A period of 0 never refills.
        s.rule_period[0] = 0;
        EXPECT_EQ(f.line(18, m)[0], kBd);
        EXPECT_EQ(s.margin_blank[0], 1);
    }
    {
        SCOPED_TRACE("plane-A spans clear only the margin");
        Fixture f;
        f.solid(1, 4);
        f.fill_plane(kPlaneA, 0x0001);
        f.state->plane_a_span_count = 1;
        f.state->plane_a_span_start[0] = -100;
        f.state->plane_a_span_end[0] = 100;
        auto const out = f.line(0, m);
        EXPECT_EQ(out[0], kBd);
        EXPECT_EQ(out[m - 1], kBd);
        EXPECT_EQ(out[m], 4);
        EXPECT_EQ(out[m + 320], 4);
    }
    {
        SCOPED_TRACE("ring fill");
        Fixture f;
        std::uint8_t ring[4] = {0x21, 0x22, 0x23, 0x24};
        f.state->ring_colours = ring;
        f.state->ring_count = 4;
        f.state->ring_centre_x = -1;  // centre at half pixel -1, line 0's middle
        f.state->ring_centre_y = 1;
        auto const out = f.line(0, m);
        // x = -1: distance 0; x = -2: 2 half pixels -> 4 quarter units -> last entry.
        EXPECT_EQ(out[m - 1], 0x21);
        EXPECT_EQ(out[m - 2], 0x24);
        EXPECT_EQ(out[m], kBd);  // the picture is never changed
    }
}

TEST(Render, TileKeysAndRefresh) {
    constexpr std::uint8_t kAbc[3] = {'a', 'b', 'c'};
    static_assert(fnv1a64(kAbc, 3, kTileHashBasis) == 0xe16801510db89efdull);
    static_assert(fnv1a64(kAbc, 3, kStandardHashBasis) == 0xe71fa2190541574bull);
    std::uint8_t const zero[32] = {};
    EXPECT_EQ(TileReplacer::hash(zero), 0x171bb79dc8e18503ull);

    // A tile drawn with palette line 2 while dumping is captured at the next
    // line 0 with that line's colours; a blank tile is not.
    Fixture f;
    f.replacer = std::make_shared<TileReplacer>();
    f.replacer->dump = true;
    f.tile(1, kRamp);
    f.cell(kPlaneB, 64, 0, 0, 0x4001);
    f.cell(kPlaneB, 64, 1, 0, 0x4002);  // tile 2 is blank
    (void)f.line(0);                    // hashes the tiles
    (void)f.line(1);                    // draws them
    (void)f.line(0);                    // captures
    ASSERT_EQ(f.replacer->dumps.size(), 1u);
    TileReplacer::TileDump const& d = f.replacer->dumps[0];
    EXPECT_EQ(d.key, TileReplacer::hash(&f.vram[32]));
    EXPECT_EQ(d.pixels[0], 1);
    EXPECT_EQ(d.pixels[7], 8);
    EXPECT_EQ(d.colours[0], 0u);
    EXPECT_EQ(d.colours[1], vdp_cram_rgb(f.cram[33]));
    EXPECT_EQ(d.colours[15], vdp_cram_rgb(f.cram[47]));
    // Seen again: the key was handled already.
    (void)f.line(1);
    (void)f.line(0);
    EXPECT_EQ(f.replacer->dumps.size(), 1u);
}

}  // namespace
}  // namespace quarvel
