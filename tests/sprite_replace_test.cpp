// The sprite rasteriser against the drawing rules of the game's plain, scaled
// and warped routines, on small synthetic graphics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/sh2.h"
#include "runtime/sprite_replace.h"
#include "runtime/system.h"
#include "tests/support/golden.h"

#ifndef QUARVEL_GOLDEN_DIR
#error "the build names the golden folder"
#endif

namespace quarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Writes = std::map<std::uint32_t, std::uint8_t>;  // offset -> last byte written

struct Record {
    int start;
    int end;
    int line;
    Bytes pixels;
};

void push16(Bytes& out, int v) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// A graphic with box x0..x1 and lines y0..y1 and the given line records.
Bytes graphic(int x0, int x1, int y0, int y1, std::vector<Record> const& records) {
    Bytes g;
    push16(g, x0);
    push16(g, x1);
    push16(g, y0 * 256);
    push16(g, y1 * 256);
    for (Record const& r : records) {
        g.push_back(static_cast<std::uint8_t>(r.start));
        g.push_back(static_cast<std::uint8_t>(r.end));
        push16(g, r.line * 256);
        g.insert(g.end(), r.pixels.begin(), r.pixels.end());
    }
    g.push_back(0);
    g.push_back(0);
    return g;
}

SpriteDraw draw_at(int x, int y, std::uint32_t flags = 0) {
    SpriteDraw d;
    d.x = x;
    d.y = y;
    d.flags = flags;
    d.clip_left = 0;
    d.clip_right = 320;
    d.clip_top = 0;
    d.clip_bottom = 223 * 256 + 255;
    d.scale_min = 0x20;
    d.scale_max = 0x800;
    return d;
}

SpriteDraw scaled_at(int x, int y, int sx, int sy, std::uint32_t flags = 0) {
    SpriteDraw d = draw_at(x, y, flags);
    d.kind = 1;
    d.scale_x = sx;
    d.scale_y = sy;
    return d;
}

struct Capture {
    Writes last;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> order;
    bool out_of_range = false;
};

void capture(void* user, std::uint32_t offset, std::uint8_t colour) {
    auto& c = *static_cast<Capture*>(user);
    if (offset >= kSpriteCanvasBytes) c.out_of_range = true;
    c.last[offset] = colour;
    c.order.emplace_back(offset, colour);
}

struct Result {
    bool ok = false;
    Writes writes;
};

Result run(SpriteDraw const& d, Bytes const& g, std::uint8_t const* warp = nullptr) {
    Capture c;
    bool const ok = rasterise_sprite(d, g.data(), g.size(), capture, &c, warp);
    EXPECT_FALSE(c.out_of_range);
    return {ok, c.last};
}

// Frame-buffer offset of a guest address in the overwrite image.
std::uint32_t at(std::uint32_t address) { return address & 0x1FFFF; }
// Offset of column `x` on plain-draw row `y`.
std::uint32_t plain(int x, int y) {
    return at(0x24020200u + static_cast<std::uint32_t>(y) * 512u + static_cast<std::uint32_t>(x));
}
// Offset of column `x` on frame-buffer line `l`, as the scaled routine addresses it.
std::uint32_t line_at(int x, int l) {
    return at(0x24020000u + static_cast<std::uint32_t>(l) * 512u + static_cast<std::uint32_t>(x));
}

Bytes const kFour = graphic(0, 4, 0, 0, {{0, 4, 0, {1, 2, 3, 4}}});

TEST(SpriteRaster, ShortOrMissingDataDrawsNothing) {
    Capture c;
    EXPECT_FALSE(rasterise_sprite(draw_at(0, 0), nullptr, 10, capture, &c, nullptr));
    EXPECT_FALSE(rasterise_sprite(draw_at(0, 0), kFour.data(), 9, capture, &c, nullptr));
    EXPECT_TRUE(c.order.empty());
    Bytes const empty = graphic(0, 4, 0, 0, {});
    ASSERT_EQ(empty.size(), 10u);
    Result const r = run(draw_at(10, 10), empty);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.writes.empty());
}

TEST(SpriteRaster, PlainModesAndFlips) {
    struct Case {
        char const* name;
        SpriteDraw draw;
        std::uint8_t colour;
        Writes expected;
    };
    int const x = 10;
    int const y = 5;
    std::uint32_t const a0 = 0x24020000u + y * 512u + x;  // vflip origin; plain is one line lower
    Case const cases[] = {
        {"mode 0 even x",
         draw_at(x, y, 0),
         0,
         {{plain(x, y), 1}, {plain(x + 1, y), 2}, {plain(x + 2, y), 3}, {plain(x + 3, y), 4}}},
        {"colour offset",
         draw_at(x, y, 0),
         0x10,
         {{plain(x, y), 0x11},
          {plain(x + 1, y), 0x12},
          {plain(x + 2, y), 0x13},
          {plain(x + 3, y), 0x14}}},
        {"mode 1 stores P - 0x80",
         draw_at(x, y, 4),
         0,
         {{plain(x, y), 0x81},
          {plain(x + 1, y), 0x82},
          {plain(x + 2, y), 0x83},
          {plain(x + 3, y), 0x84}}},
        {"mode 1 at odd x is per byte",
         draw_at(x + 1, y, 4),
         0x7F,
         {{plain(x + 1, y), 0x00},
          {plain(x + 2, y), 0x01},
          {plain(x + 3, y), 0x02},
          {plain(x + 4, y), 0x03}}},
        {"mode 2 every second column",
         draw_at(x, y, 8),
         0,
         {{plain(x, y), 1}, {plain(x + 2, y), 3}}},
        {"mode 2 hflip", draw_at(x, y, 9), 0, {{plain(x - 2, y), 2}, {plain(x - 4, y), 4}}},
        {"hflip",
         draw_at(x, y, 1),
         0,
         {{plain(x - 1, y), 1}, {plain(x - 2, y), 2}, {plain(x - 3, y), 3}, {plain(x - 4, y), 4}}},
        {"vflip",
         draw_at(x, y, 2),
         0,
         {{at(a0), 1}, {at(a0 + 1), 2}, {at(a0 + 2), 3}, {at(a0 + 3), 4}}},
        {"hvflip",
         draw_at(x, y, 3),
         0,
         {{at(a0 - 1), 1}, {at(a0 - 2), 2}, {at(a0 - 3), 3}, {at(a0 - 4), 4}}},
    };
    for (Case const& c : cases) {
        SpriteDraw d = c.draw;
        d.colour = c.colour;
        Result const r = run(d, kFour);
        // The mode-1 case at odd x with offset 0x7F: 1 + 0x7F = 0x80, less 0x80 is 0,
        // transparent in the overwrite image.
        Writes expected = c.expected;
        if (std::string(c.name) == "mode 1 at odd x is per byte") {
            expected = {{plain(x + 2, y), 0x01}, {plain(x + 3, y), 0x02}, {plain(x + 4, y), 0x03}};
        }
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.writes, expected) << c.name;
    }
    // A second line of a vflipped graphic lies one line higher.
    Bytes const two_lines = graphic(0, 2, 0, 1, {{0, 2, 0, {1, 2}}, {0, 2, 1, {3, 4}}});
    Result const v = run(draw_at(x, y, 2), two_lines);
    EXPECT_EQ(v.writes,
              (Writes{{at(a0), 1}, {at(a0 + 1), 2}, {at(a0 - 512), 3}, {at(a0 - 511), 4}}));
}

TEST(SpriteRaster, PlainRefusesModesAboveEleven) {
    Result const r = run(draw_at(10, 10, 12), kFour);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.writes.empty());
}

TEST(SpriteRaster, OddXWordsInsideTheOverwriteImage) {
    // Colours below 0x80: every pixel where the per-byte rule puts it; the
    // words' extra halves are 0 and leave the old bytes.
    Result const low = run(draw_at(11, 5), kFour);
    EXPECT_TRUE(low.ok);
    EXPECT_EQ(low.writes,
              (Writes{{plain(11, 5), 1}, {plain(12, 5), 2}, {plain(13, 5), 3}, {plain(14, 5), 4}}));

    // Colours of 0x80 and more spill 0xFF into their word-mate.
    Bytes const high = graphic(0, 4, 0, 0, {{0, 4, 0, {0x81, 0x02, 0x03, 0x84}}});
    Result const h = run(draw_at(11, 5), high);
    EXPECT_EQ(h.writes, (Writes{{plain(10, 5), 0xFF},
                                {plain(11, 5), 0x81},
                                {plain(12, 5), 0x02},
                                {plain(13, 5), 0xFF},
                                {plain(14, 5), 0x84}}));

    // The same with hflip: pixel c at A - 1 - c.
    Result const hf = run(draw_at(11, 5, 1), kFour);
    EXPECT_EQ(hf.writes,
              (Writes{{plain(10, 5), 1}, {plain(9, 5), 2}, {plain(8, 5), 3}, {plain(7, 5), 4}}));
}

TEST(SpriteRaster, OddXWordsOutsideTheOverwriteImageWriteZeros) {
    // y = -2 pushes the row below 0x24020000, where zeros are stored too.
    SpriteDraw d = draw_at(11, -2);
    d.clip_top = static_cast<std::uint32_t>(-1024);
    Result const r = run(d, kFour);
    EXPECT_TRUE(r.ok);
    std::uint32_t const a = 0x24020200u - 1024u + 11u;
    ASSERT_EQ(a & 0x20000u, 0u);
    EXPECT_EQ(r.writes, (Writes{{at(a - 1), 0},
                                {at(a), 1},
                                {at(a + 1), 2},
                                {at(a + 2), 3},
                                {at(a + 3), 4},
                                {at(a + 4), 0}}));
}

TEST(SpriteRaster, OddXClippedLeftToTwoPixelsStopsTheDraw) {
    Bytes const g = graphic(0, 6, 0, 1, {{0, 6, 0, {1, 2, 3, 4, 5, 6}}, {0, 2, 1, {7, 8}}});
    SpriteDraw d = draw_at(11, 5);
    d.clip_left = 11 + 4;
    Result const r = run(d, g);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.writes.empty());
}

TEST(SpriteRaster, OddXClippedLeftToOnePixel) {
    Bytes const g = graphic(0, 6, 0, 0, {{0, 6, 0, {1, 2, 3, 4, 5, 6}}});
    SpriteDraw d = draw_at(11, 5);
    d.clip_left = 11 + 5;  // column 5 alone: one word, its pixel high, 0 low
    Result const r = run(d, g);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.writes, (Writes{{plain(16, 5), 6}}));
}

TEST(SpriteRaster, OddXClippedRightWorksInWholeWords) {
    Bytes const g = graphic(0, 8, 0, 0, {{0, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}}});
    struct Case {
        int right;  // clip_right - x
        Writes expected;
    };
    int const x = 11;
    Case const cases[] = {
        // Three columns to the edge: pairs over columns 0..3, no closing word.
        {3, {{plain(x, 5), 1}, {plain(x + 1, 5), 2}, {plain(x + 2, 5), 3}}},
        // Four columns: the pairs cover 0..3, the pending fourth is not stored.
        {4, {{plain(x, 5), 1}, {plain(x + 1, 5), 2}, {plain(x + 2, 5), 3}}},
        {5,
         {{plain(x, 5), 1},
          {plain(x + 1, 5), 2},
          {plain(x + 2, 5), 3},
          {plain(x + 3, 5), 4},
          {plain(x + 4, 5), 5}}},
    };
    for (Case const& c : cases) {
        SpriteDraw d = draw_at(x, 5);
        d.clip_right = static_cast<std::int16_t>(x + c.right);
        Result const r = run(d, g);
        EXPECT_TRUE(r.ok) << c.right;
        EXPECT_EQ(r.writes, c.expected) << c.right;
    }
}

TEST(SpriteRaster, ClipRejectsAndCutsRecords) {
    SpriteDraw d = draw_at(10, 5);
    d.clip_left = 12;
    d.clip_right = 13;
    Result const cut = run(d, kFour);
    EXPECT_EQ(cut.writes, (Writes{{plain(12, 5), 3}}));
    d.clip_left = 14;
    d.clip_right = 20;
    Result const outside = run(d, kFour);
    EXPECT_TRUE(outside.ok);
    EXPECT_TRUE(outside.writes.empty());
    SpriteDraw below = draw_at(10, 300);
    Result const b = run(below, kFour);
    EXPECT_TRUE(b.ok);
    EXPECT_TRUE(b.writes.empty());
}

TEST(SpriteRaster, WidenedClipWritesTheMarginsIntoTheLineAbove) {
    SpriteDraw d = draw_at(-8, 10);
    d.clip_left = -80;
    d.clip_right = 400;
    d.clip_bottom = 239 * 256 + 255;
    Result const r = run(d, kFour);
    std::uint32_t const row = 0x200u + 10u * 512u;
    EXPECT_EQ(r.writes, (Writes{{row - 8, 1}, {row - 7, 2}, {row - 6, 3}, {row - 5, 4}}));
}

TEST(SpriteRaster, MalformedRecordStopsTheWalk) {
    Bytes g = graphic(0, 4, 0, 0, {{0, 4, 0, {1, 2, 3, 4}}});
    g[8] = 4;
    g[9] = 0;  // end before start
    Result const r = run(draw_at(10, 5), g);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.writes.empty());
}

Bytes const kTwoRows = graphic(0, 3, 0, 1, {{0, 4, 0, {1, 2, 3, 4}}, {0, 4, 1, {5, 6, 7, 8}}});

Writes block(int x, int line, int scale, Bytes const& rows, bool hflip = false,
             bool vflip = false) {
    Writes w;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int i = 0; i < scale; ++i) {
                for (int j = 0; j < scale; ++j) {
                    int const col = hflip ? x - 1 - c * scale - j : x + c * scale + j;
                    int const l = vflip ? line - 1 - r * scale - i : line + r * scale + i;
                    w[line_at(col, l)] = rows[static_cast<std::size_t>(r * 4 + c)];
                }
            }
        }
    }
    return w;
}

Bytes const kRowColours = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(SpriteRaster, ScaledAtNaturalSize) {
    Result const r = run(scaled_at(20, 30, 0x100, 0x100), kTwoRows);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.writes, block(20, 30, 1, kRowColours));
    // A plain draw at the same y starts one line lower.
    Result const p = run(draw_at(20, 30), kTwoRows);
    EXPECT_EQ(p.writes.begin()->first, line_at(20, 31));
    EXPECT_EQ(run(scaled_at(20, 30, 0x100, 0x100, 1), kTwoRows).writes,
              block(20, 30, 1, kRowColours, true));
    EXPECT_EQ(run(scaled_at(20, 30, 0x100, 0x100, 2), kTwoRows).writes,
              block(20, 30, 1, kRowColours, false, true));
}

TEST(SpriteRaster, ScaledDoubleAndHalf) {
    EXPECT_EQ(run(scaled_at(20, 30, 0x80, 0x80), kTwoRows).writes, block(20, 30, 2, kRowColours));
    Result const half = run(scaled_at(20, 30, 0x200, 0x200), kTwoRows);
    EXPECT_TRUE(half.ok);
    EXPECT_EQ(half.writes, (Writes{{line_at(20, 30), 6}, {line_at(21, 30), 8}}));
}

TEST(SpriteRaster, ScaledHighColoursAndBitSeven) {
    // Bit 2 sets bit 7 of every colour, so every word-mate fills to 0xFF.
    Result const r = run(scaled_at(20, 30, 0x100, 0x100, 4), kTwoRows);
    Writes expected = block(20, 30, 1, kRowColours);
    for (auto& [offset, value] : expected) value = 0xFF;
    EXPECT_EQ(r.writes, expected);
    // A high colour beside a low one fills the low one's byte; a transparent pair-mate
    // of a low colour stays unwritten.
    Bytes const mixed = graphic(0, 3, 0, 0, {{0, 4, 0, {0x90, 0x05, 0x00, 0x06}}});
    Result const m = run(scaled_at(20, 30, 0x100, 0x100), mixed);
    EXPECT_EQ(m.writes,
              (Writes{{line_at(20, 30), 0x90}, {line_at(21, 30), 0xFF}, {line_at(23, 30), 0x06}}));
    // At odd x the run's partial words take 0 outside, spilled to 0xFF.
    Result const odd = run(scaled_at(21, 30, 0x100, 0x100, 4), kTwoRows);
    EXPECT_EQ(odd.writes.at(line_at(20, 30)), 0xFF);
    EXPECT_EQ(odd.writes.at(line_at(25, 30)), 0xFF);
}

TEST(SpriteRaster, ScaledOutsideTheAcceptedScalesDrawsNothing) {
    for (int scale : {0x1F, 0x801}) {
        Result const r = run(scaled_at(20, 30, scale, 0x100), kTwoRows);
        EXPECT_TRUE(r.ok) << scale;
        EXPECT_TRUE(r.writes.empty()) << scale;
    }
}

TEST(SpriteRaster, ScaledClipCutsColumnsAndRows) {
    SpriteDraw d = scaled_at(20, 30, 0x100, 0x100);
    d.clip_left = 21;
    d.clip_right = 23;
    d.clip_top = 31 * 256;
    Result const r = run(d, kTwoRows);
    // Columns 21 and 22 on line 31; the words around them pair with 0.
    EXPECT_EQ(r.writes, (Writes{{line_at(21, 31), 6}, {line_at(22, 31), 7}}));
}

TEST(SpriteRaster, ScaledNegativeCountsDrawNothing) {
    SpriteDraw d = scaled_at(20, 30, -0x100, 0x100);
    d.scale_min = -0x200;
    Result const r = run(d, kTwoRows);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.writes.empty());
}

TEST(SpriteRaster, ScaledWrapsGuestArithmetic) {
    // Positions far outside the frame overflow 32 bits, as in the guest's registers.
    SpriteDraw d = scaled_at(0x7FFF, 0x7FFF, 0x20, 0x20);
    d.clip_right = 0x7FFF;
    d.clip_bottom = 0xFFFFFFFFu;
    Result const r = run(d, kTwoRows);
    (void)r.ok;  // only the absence of overflow and stray offsets is checked here
}

// Warp bytes: both axes with divisor d, index 0..0, amplitude k; a table.
Bytes warp_bytes(int divisor, int amplitude_x, int amplitude_y, int sample) {
    Bytes w;
    for (int axis = 0; axis < 2; ++axis) {
        push16(w, divisor);
        push16(w, 0);
        push16(w, 16);
        push16(w, axis == 0 ? amplitude_x : amplitude_y);
    }
    for (int i = 0; i < 256; ++i) push16(w, (i & 1) != 0 ? sample : -sample);
    EXPECT_EQ(w.size(), kWarpBytes);
    return w;
}

SpriteDraw warped_at(int x, int y, std::uint32_t flags = 0) {
    SpriteDraw d = draw_at(x, y, flags);
    d.kind = 2;
    return d;
}

// A graphic whose warped box (x1 - x0 columns, rows y0..y1) holds its pixels.
Bytes const kWarpShape = graphic(0, 4, 0, 1, {{0, 4, 0, {1, 2, 3, 4}}, {0, 4, 1, {5, 6, 7, 8}}});

TEST(SpriteRaster, WarpedWithoutAmplitudeSharesTheAxesEvenly) {
    for (std::uint32_t flags : {0u, 1u, 2u, 3u}) {
        Bytes const natural = warp_bytes(0x100, 0, 0, 0x1000);
        Bytes const doubled = warp_bytes(0x80, 0, 0, 0x1000);
        bool const hflip = (flags & 1) != 0;
        bool const vflip = (flags & 2) != 0;
        Result const one = run(warped_at(20, 30, flags), kWarpShape, natural.data());
        EXPECT_TRUE(one.ok) << flags;
        // Warped vflip rows cover lines below y, the row's top line first.
        Writes expected;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 4; ++c) {
                int const col = hflip ? 20 - 1 - c : 20 + c;
                int const l = vflip ? 30 - 1 - r : 30 + r;
                expected[line_at(col, l)] = kRowColours[static_cast<std::size_t>(r * 4 + c)];
            }
        }
        EXPECT_EQ(one.writes, expected) << flags;
        Result const two = run(warped_at(20, 30, flags), kWarpShape, doubled.data());
        EXPECT_EQ(two.writes.size(), 32u) << flags;
    }
    Result const none = run(warped_at(20, 30), kWarpShape, nullptr);
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.writes.empty());
}

TEST(SpriteRaster, WarpedAmplitudeReshapesButKeepsTheLength) {
    Bytes const w = warp_bytes(0x100, 0x100, 0, 0x40);
    Result const r = run(warped_at(20, 30), kWarpShape, w.data());
    EXPECT_TRUE(r.ok);
    // The x axis keeps four columns in all; its pixels' widths now differ.
    int columns = 0;
    for (int c = 16; c < 28; ++c) columns += r.writes.count(line_at(c, 30)) != 0 ? 1 : 0;
    EXPECT_EQ(columns, 4);
}

// Warped sprites cut by every edge of the window, each source pixel two
// wide and two high. Not mirrored, the row reaching past the bottom line
// still covers it; mirrored vertically, a band never covers the bottom line.
TEST(SpriteRaster, WarpedClipsAtTheWindowEdges) {
    struct Place {
        int at;      // destination column or line
        int source;  // source column or row drawn there
    };
    struct Case {
        std::uint32_t flags;
        int left, right, top, bottom;  // right exclusive, bottom inclusive
        std::vector<Place> columns;
        std::vector<Place> lines;
    };
    Case const cases[] = {
        // Column 0 (20..21) lies left of the window, column 2 (24..25) is cut
        // at 25; row 0 (30..31) loses line 30, row 1 (32..33) keeps line 32.
        {0, 22, 25, 31, 32, {{22, 1}, {23, 1}, {24, 2}}, {{31, 0}, {32, 1}}},
        // Mirrored, column 0 covers 19..18 and is cut to 18, column 2
        // (15..14) is cut to 15.
        {1, 15, 19, 31, 32, {{15, 2}, {16, 1}, {17, 1}, {18, 0}}, {{31, 0}, {32, 1}}},
        // Mirrored, row 0 covers lines 29..28 but the bottom line 29 stays
        // bare; row 1 (27..26) is cut to the top line 27.
        {2, 22, 25, 27, 29, {{22, 1}, {23, 1}, {24, 2}}, {{27, 1}, {28, 0}}},
        {3, 15, 19, 27, 29, {{15, 2}, {16, 1}, {17, 1}, {18, 0}}, {{27, 1}, {28, 0}}},
    };
    Bytes const doubled = warp_bytes(0x80, 0, 0, 0x1000);
    for (Case const& c : cases) {
        SpriteDraw d = warped_at(20, 30, c.flags);
        d.clip_left = static_cast<std::int16_t>(c.left);
        d.clip_right = static_cast<std::int16_t>(c.right);
        d.clip_top = static_cast<std::uint32_t>(c.top) * 256u;
        d.clip_bottom = static_cast<std::uint32_t>(c.bottom) * 256u + 0x80u;
        Writes expected;
        for (Place const& line : c.lines) {
            for (Place const& column : c.columns) {
                expected[line_at(column.at, line.at)] =
                    kRowColours[static_cast<std::size_t>(line.source * 4 + column.source)];
            }
        }
        Result const r = run(d, kWarpShape, doubled.data());
        EXPECT_TRUE(r.ok) << c.flags;
        EXPECT_EQ(r.writes, expected) << "flags " << c.flags;
    }
}

TEST(SpriteRaster, DividerRules) {
    static_assert(sh2_divide(5, 0) == 0x7FFFFFFF);
    static_assert(sh2_divide(-5, 0) == static_cast<std::int32_t>(0x80000000u));
    static_assert(sh2_divide(static_cast<std::int32_t>(0x80000000u), -1) == 0);
    static_assert(sh2_divide(-7, 2) == -3);
    // The step sequence, against the SH-2 core's DIV1.
    auto core = std::make_unique<sh2::State>();
    for (std::int32_t dividend : {0, 256, 4096, -4096, -4000, 1000, -1000, 0x7FFF00, -0x7FFF00}) {
        for (std::int32_t divisor : {1, 3, 7, 100, 256, 1024}) {
            sh2::State& s = *core;
            std::uint32_t const r0 = static_cast<std::uint32_t>(divisor) << 16;
            std::uint32_t r1 = static_cast<std::uint32_t>(dividend);
            std::uint32_t const q = r1 >> 31;
            std::uint32_t const m = r0 >> 31;
            s.sr = (q << 8) | (m << 9) | (q ^ m);
            for (int i = 0; i < 16; ++i) sh2::div1(s, r1, r0);
            r1 = static_cast<std::uint32_t>(static_cast<std::int16_t>(r1));
            std::uint32_t const t = sh2::t_bit(s);
            std::uint32_t const msb = r1 >> 31;
            r1 = (r1 << 1) | t;
            r1 += msb;
            EXPECT_EQ(sh2_divide_steps(dividend, divisor), static_cast<std::int32_t>(r1))
                << dividend << " / " << divisor;
            std::int32_t const truncated = dividend / divisor;
            bool const exact_negative = dividend < 0 && dividend % divisor == 0;
            if (truncated >= -32768 && truncated <= 32767 && !exact_negative) {
                EXPECT_EQ(sh2_divide_steps(dividend, divisor), truncated)
                    << dividend << " / " << divisor;
            }
        }
    }
    // Without a pre-decrement the sequence rounds an exact negative quotient up by one.
    EXPECT_EQ(sh2_divide_steps(-4096, 256), -15);
}

TEST(SpriteRaster, RebuildDrawsTheListInOrder) {
    SpriteList list;
    auto add = [&](SpriteDraw d, Bytes const& g) {
        d.graphic_offset = static_cast<std::uint32_t>(list.bytes.size());
        d.size = static_cast<std::uint32_t>(g.size());
        list.bytes.insert(list.bytes.end(), g.begin(), g.end());
        list.draws.push_back(d);
    };
    add(draw_at(10, 5), kFour);
    SpriteDraw over = draw_at(12, 5);
    over.colour = 0x20;
    add(over, kFour);
    SpriteDraw broken = draw_at(40, 5);
    add(broken, kFour);
    list.draws.back().size = 9;  // a copy shorter than 10 bytes is skipped
    SpriteDraw warped = warped_at(60, 5);
    add(warped, kWarpShape);
    list.draws.back().warp_offset = 0xFFFFFF00u;  // warp bytes beyond the copy: nothing drawn
    SpriteDraw beyond = draw_at(80, 5);
    add(beyond, kFour);
    list.draws.back().graphic_offset = 0x7FFFFFFF;

    SpriteCanvas canvas;
    rebuild_sprites(list, canvas);
    EXPECT_EQ(canvas.pixels[plain(10, 5)], 1);
    EXPECT_EQ(canvas.pixels[plain(11, 5)], 2);
    EXPECT_EQ(canvas.pixels[plain(12, 5)], 0x21);  // the later draw wins
    EXPECT_EQ(canvas.pixels[plain(15, 5)], 0x24);
    EXPECT_EQ(canvas.covered[plain(15, 5)], 1);
    EXPECT_EQ(canvas.covered[plain(16, 5)], 0);
    EXPECT_EQ(canvas.covered[plain(40, 5)], 0);
    EXPECT_EQ(canvas.covered[line_at(60, 5)], 0);
    EXPECT_EQ(canvas.covered[plain(80, 5)], 0);
    canvas.clear();
    EXPECT_EQ(canvas.pixels[plain(10, 5)], 0);
    EXPECT_EQ(canvas.covered[plain(10, 5)], 0);
}

TEST(SpriteRaster, Describe) {
    SpriteDraw d = draw_at(10, -4, 1);
    d.bank = 3;
    d.frame = 7;
    d.colour = 0x12;
    d.source = 0x06001234;
    d.size = 42;
    d.hash = 0x0123456789abcdefull;
    d.line = 100;
    EXPECT_EQ(describe(d),
              "bank   3 frame   7 x   10 y   -4 flags 1 scale 100,100 colour 12 src 06001234 "
              "size 42 hash 0123456789abcdef line 100");
    d.kind = 1;
    d.scale_x = 0x180;
    d.scale_y = 0x12345;
    EXPECT_EQ(describe(d),
              "bank   3 frame   7 x   10 y   -4 flags 1 scale 180,2345 colour 12 scaled src "
              "06001234 size 42 hash 0123456789abcdef line 100");
    d.kind = 2;
    d.bank = -1;
    d.frame = -1;
    d.x = -2147483647 - 1;
    d.flags = 0xFFFFFFFF;
    EXPECT_EQ(describe(d).substr(0, 50), "bank  -1 frame  -1 x -2147483648 y   -4 flags FFFF");
    EXPECT_LE(describe(d).size(), 255u);
    EXPECT_NE(describe(d).find(" warped src "), std::string::npos);
}

// One synthetic graphic drawn plain, flipped, scaled and warped, shown
// through a palette of distinct colours over a dark frame buffer.
TEST(SpriteRaster, GoldenPicture) {
    std::vector<Record> records;
    for (int line = 0; line < 16; ++line) {
        int const start = -8 + (line < 8 ? 0 : 2);
        int const end = line < 4 ? 0 : 8;
        Bytes px;
        for (int c = start; c < end; ++c) {
            bool const border = c == start || c == end - 1 || line == 0 || line == 15;
            px.push_back(static_cast<std::uint8_t>(border ? 1 : 2 + ((c + 8) / 2) + line / 4 * 4));
        }
        records.push_back({start, end, line, px});
    }
    Bytes const g = graphic(-8, 8, 0, 15, records);
    ASSERT_EQ(SpriteRecorder::graphic_size(g.data(), g.size()), g.size());

    SpriteCanvas canvas;
    auto draw = [&](SpriteDraw const& d, std::uint8_t const* warp = nullptr) {
        EXPECT_TRUE(rasterise_sprite(d, g.data(), g.size(), canvas, warp)) << describe(d);
    };
    draw(draw_at(24, 16, 0));
    draw(draw_at(64, 16, 1));
    draw(draw_at(104, 16, 2));
    draw(draw_at(144, 16, 3));
    draw(draw_at(185, 16, 0));  // odd x: word stores
    draw(scaled_at(40, 64, 0x80, 0x80));
    draw(scaled_at(120, 64, 0x200, 0x200));
    draw(scaled_at(180, 64, 0x100, 0x100, 3));
    Bytes const w = warp_bytes(0x100, 0x100, 0x80, 0x60);
    draw(warped_at(260, 64), w.data());

    std::vector<std::uint32_t> argb(kSpriteCanvasBytes);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        std::uint8_t const p = canvas.pixels[i];
        if (canvas.covered[i] == 0) {
            argb[i] = 0xFF202830;
        } else {
            std::uint32_t const r = (p * 53u) & 0xFF;
            std::uint32_t const gr = (p * 97u + 64u) & 0xFF;
            std::uint32_t const b = 255u - ((p * 31u) & 0xFF);
            argb[i] = 0xFF000000u | r << 16 | gr << 8 | b;
        }
    }
    EXPECT_TRUE(
        testing::matches_golden(QUARVEL_GOLDEN_DIR, "sprite_raster", 512, 256, argb.data()));
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

TEST(ReplacementGraphic, SameSizeKeepsTheRecordsAndAddsLines) {
    // Box 0..4 by lines 0..1; only line 0, columns 0..2, has a record.
    std::vector<std::uint8_t> const game = {0, 0, 0, 4, 0, 0, 1, 0, 0, 2, 0, 0, 5, 6, 0, 0};
    SpriteImage const image{4, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(replacement_graphic(game.data(), game.size(), image, out, &error)) << error;
    // The game's record first, with the image's pixels, then one record for
    // line 0's columns 2..3 and one for line 1.
    std::vector<std::uint8_t> const want = {0, 0, 0, 4, 0, 0, 1, 0, 0, 2, 0, 0, 1, 2, 2, 4,
                                            0, 0, 3, 4, 0, 4, 1, 0, 5, 6, 7, 8, 0, 0, 0, 0};
    EXPECT_EQ(out, want);
    SpriteImage decoded;
    ASSERT_TRUE(graphic_image(out.data(), out.size(), decoded));
    EXPECT_EQ(decoded.pixels, image.pixels);
}

TEST(ReplacementGraphic, OtherSizeAndErrors) {
    // Box -2..2 by line 0, two pixels.
    std::vector<std::uint8_t> const game = {0xFF, 0xFE, 0, 2, 0, 0, 0, 0,
                                            0xFE, 0x00, 0, 0, 1, 1, 0, 0};
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(
        replacement_graphic(game.data(), game.size(), SpriteImage{3, 1, {4, 5, 6}}, out, &error));
    std::vector<std::uint8_t> const want = {0xFF, 0xFE, 0, 2, 0, 0, 0, 0, 0xFE, 0x02,
                                            0,    0,    4, 5, 6, 0, 0, 0, 0,    0};
    EXPECT_EQ(out, want);

    struct Case {
        char const* name;
        std::size_t size;
        SpriteImage image;
        char const* error;
    };
    Case const cases[] = {
        {"unreadable", 9, SpriteImage{1, 1, {1}}, "the original graphic is unreadable"},
        {"empty", game.size(), SpriteImage{0, 1, {}}, "the image is empty"},
        {"pixel count", game.size(), SpriteImage{2, 2, {1}}, "the image is empty"},
        {"too large", game.size(), SpriteImage{130, 1, std::vector<std::uint8_t>(130, 1)},
         "too large: from its top-left corner it reaches past 127 pixels from the hotspot"},
    };
    for (Case const& c : cases) {
        error.clear();
        EXPECT_FALSE(replacement_graphic(game.data(), c.size, c.image, out, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(SpriteLayerCache, FailureIsCachedOnce) {
    std::vector<std::uint8_t> const game = {0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 1, 1, 0, 0};
    SpriteImage const wide{130, 1, std::vector<std::uint8_t>(130, 1)};
    SpriteDraw draw;
    draw.size = static_cast<std::uint32_t>(game.size());
    draw.hash = 42;
    auto layer = std::make_unique<SpriteLayer>();
    EXPECT_EQ(layer->graphic_for(draw, game.data(), wide), nullptr);
    EXPECT_EQ(layer->graphic_for(draw, game.data(), wide), nullptr);
    ASSERT_EQ(layer->cache.size(), 1u);
    EXPECT_TRUE(layer->cache.begin()->second.empty());
}

// Where the layer marks the game's writes and fills with margins on: the
// plane, the state, the owner and, for sprite bytes, what lay under them.
TEST(SpriteLayerTracking, MarginsAndTheWidenedScene) {
    enum class Op { Plain, Sprite, Fill };
    struct Span {
        std::uint32_t from;  // layer offset
        std::uint32_t count;
        std::uint8_t state;
    };
    struct Case {
        char const* name;
        std::uint8_t scene_wide;
        std::uint8_t special_wide;
        Op op;
        std::uint32_t at;     // frame-buffer offset, or the fill's first word
        std::uint32_t value;  // the write's value, or the fill word
        int size;             // the write's bytes, or the fill's words
        std::vector<Span> marked;
    };
    constexpr std::uint32_t kShadow = 0x20000;
    // The widened scene's picture sits 16 lines and 40 columns on.
    constexpr std::int32_t kShift = 16 * 512 + 40;
    // Picture line 99 starts at 0xC800; the last, 223, at 0x1C000.
    constexpr std::uint32_t kLine = 0xC800;
    constexpr std::uint32_t kLast = 0x1C000;
    std::vector<Span> last_line = {
        {kLast, 322, 2}, {kShadow + kLast - 80, 80, 2}, {kShadow + kLast + 320, 80, 2}};
    for (std::uint32_t k = 0; k < 16; ++k) last_line.push_back({0x3C1B0 + 512 * k, 480, 2});
    Case const cases[] = {
        {"plain write moved into the picture",
         0,
         1,
         Op::Plain,
         kLine + 200 + 512,
         0x1234,
         2,
         {{kLine + 200 - kShift + 512, 2, 2}}},
        {"plain write moved past the left edge into the shadow",
         0,
         1,
         Op::Plain,
         kLine + 20 + 512,
         0x1234,
         2,
         {{kShadow + kLine + 20 - kShift + 512, 2, 2}}},
        {"plain write moved above the picture lines into the shadow",
         0,
         1,
         Op::Plain,
         0x200 + 3 * 512 + 100,
         0x12,
         1,
         {{kShadow + 0x1E83C, 1, 2}}},
        {"plain write outside the picture lines stays",
         0,
         1,
         Op::Plain,
         0x10,
         0x1234,
         2,
         {{0x10, 2, 2}}},
        {"sprite bytes with margins active: the margin in the shadow",
         1,
         0,
         Op::Sprite,
         0x200 + 10 * 512 - 3,
         0x11002233,
         4,
         {{kShadow + 0x15FD, 1, 1}, {kShadow + 0x15FF, 1, 1}, {0x1600, 1, 1}}},
        {"sprite bytes with margins active below the picture",
         1,
         0,
         Op::Sprite,
         0x1C205,
         0x44,
         1,
         {{kShadow + 0x1C205, 1, 1}}},
        {"sprite bytes in the widened scene: columns from 320 in the shadow",
         0,
         1,
         Op::Sprite,
         0x200 + 10 * 512 + 319,
         0x4455,
         2,
         {{0x173F, 1, 1}, {kShadow + 0x1740, 1, 1}}},
        {"sprite bytes in the widened scene below the picture",
         0,
         1,
         Op::Sprite,
         0x1C205,
         0x44,
         1,
         {{0x1C205, 1, 1}}},
        {"widened clear: the whole widened line",
         0,
         1,
         Op::Fill,
         kLine / 2 + 8,
         0,
         145,
         {{kShadow + kLine - 80, 80, 2}, {kLine, 320, 2}, {kShadow + kLine + 320, 80, 2}}},
        {"moved fill across the left edge",
         0,
         1,
         Op::Fill,
         kLine / 2 + 18,
         0x1234,
         4,
         {{kShadow + kLine + 36 - kShift, 4, 2}, {kLine + 40 - kShift, 4, 2}}},
        {"fill outside the picture lines stays", 0, 1, Op::Fill, 2, 0x1234, 3, {{4, 6, 2}}},
        {"fill that clears the margins",
         1,
         0,
         Op::Fill,
         kLine / 2,
         0x0102,
         161,
         {{kLine, 322, 2}, {kShadow + kLine - 80, 80, 2}, {kShadow + kLine + 320, 80, 2}}},
        {"fill that clears the last line's margins and the lines below", 1, 0, Op::Fill, kLast / 2,
         0x0102, 161, last_line},
    };
    constexpr std::size_t kDraws = 3;
    for (Case const& c : cases) {
        auto machine = std::make_unique<Machine>();
        machine->scene_wide = c.scene_wide;
        machine->special_wide = c.special_wide;
        machine->fb_shift = kShift;
        std::fill(std::begin(machine->fb[0]), std::end(machine->fb[0]), std::uint8_t{0xA1});
        std::fill(std::begin(machine->wide_fb[0]), std::end(machine->wide_fb[0]),
                  std::uint8_t{0xB2});
        auto layer = std::make_unique<SpriteLayer>();
        layer->restart(0);
        switch (c.op) {
            case Op::Plain: layer->write(*machine, 0, c.at, c.value, c.size, false, kDraws); break;
            case Op::Sprite: layer->write(*machine, 0, c.at, c.value, c.size, true, kDraws); break;
            case Op::Fill:
                layer->fill(*machine, 0, c.at, static_cast<std::uint32_t>(c.size),
                            static_cast<std::uint16_t>(c.value), kDraws);
                break;
        }
        SpriteLayer::Track const& track = layer->tracks[0];
        std::size_t expected = 0;
        std::size_t wrong = 0;
        for (Span const& s : c.marked) {
            expected += s.count;
            for (std::uint32_t o = s.from; o < s.from + s.count; ++o) {
                ASSERT_LT(o, kLayerBytes) << c.name;
                bool const right =
                    track.state[o] == s.state &&
                    (s.state == 2
                         ? track.owner[o] == kDraws
                         : track.owner[o] == 0 && track.saved[o] == (o < kShadow ? 0xA1 : 0xB2));
                if (!right && wrong++ == 0) {
                    ADD_FAILURE() << c.name << ": at " << std::hex << o << " state "
                                  << int{track.state[o]} << " owner " << track.owner[o] << " saved "
                                  << int{track.saved[o]};
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << c.name;
        auto const marked = static_cast<std::size_t>(std::count_if(
            track.state.begin(), track.state.end(), [](std::uint8_t v) { return v != 0; }));
        EXPECT_EQ(marked, expected) << c.name;
    }
}

}  // namespace
}  // namespace quarvel
