// The 32X layer of an output line: colour conversion, the bitmap modes, the
// line table, composition in front of and behind the VDP line, and the
// tiling of the picture into the margins.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/compositor.h"

namespace quarvel {
namespace {

struct Mars {
    std::vector<std::uint8_t> fb = std::vector<std::uint8_t>(kFrameBufferBytes);
    std::vector<std::uint8_t> shadow = std::vector<std::uint8_t>(kFrameBufferBytes);
    std::uint16_t palette[256] = {};
    std::uint16_t cache_source[256] = {};
    std::uint32_t cache_colours[256] = {};
    std::int32_t cache_priority = -1;
    MarsLineSource source;
    std::uint32_t vdp_palette[64] = {};

    Mars() {
        source.adapter_ctrl = 1;
        source.vdp_mode = 1;
        source.fb = fb.data();
        source.wide_fb = shadow.data();
        source.palette = palette;
        for (int i = 0; i < 64; ++i)
            vdp_palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i) * 0x010101u;
        // Line l starts at word 0x100 + 160 l (320 bytes of packed pixels).
        for (int l = 0; l < 256; ++l) line_address(l, static_cast<std::uint16_t>(0x100 + 160 * l));
    }
    void line_address(int l, std::uint16_t words) {
        word(2 * static_cast<std::uint32_t>(l), words);
    }
    void word(std::uint32_t at, std::uint16_t value) {
        fb[at] = static_cast<std::uint8_t>(value >> 8);
        fb[at + 1] = static_cast<std::uint8_t>(value);
    }
    MarsPaletteCache cache() {
        return MarsPaletteCache{cache_source, cache_colours, &cache_priority};
    }
    std::vector<std::uint32_t> run(int line, int margin, bool widened, std::uint8_t const* index,
                                   int period = 0) {
        std::vector<std::uint32_t> row(576, 0xDEADBEEFu);
        mars_render_line(source, cache(), line, row.data(), margin, widened, index, vdp_palette,
                         period);
        return row;
    }
};

TEST(Compositor, ColourConversionAndMarkers) {
    static_assert(mars_colour(0x001F, false) == 0xFDFF0000u);
    static_assert(mars_colour(0x03E0, false) == 0xFD00FF00u);
    static_assert(mars_colour(0x7C00, false) == 0xFD0000FFu);
    static_assert(mars_colour(0x8000, false) == 0xFE000000u);
    static_assert(mars_colour(0x8000, true) == 0xFD000000u);
    static_assert(mars_colour(0x0000, true) == 0xFE000000u);
    // Each 5-bit channel c becomes c << 3 | c >> 2.
    EXPECT_EQ(mars_colour(0x0010, false) & 0xFF0000u, 0x840000u);
    EXPECT_EQ(mars_colour(0x0001, false) & 0xFF0000u, 0x080000u);
}

TEST(Compositor, ComposeRule) {
    struct Case {
        char const* name;
        std::uint32_t mars;
        bool backdrop;
        std::uint32_t want;
    };
    constexpr std::uint32_t kVdp = 0xFF123456u;
    constexpr Case kCases[] = {
        {"front over a plane pixel", 0xFE00FF00u, false, 0xFF00FF00u},
        {"front over the backdrop", 0xFE00FF00u, true, 0xFF00FF00u},
        {"behind over a plane pixel shows the plane", 0xFD00FF00u, false, kVdp},
        {"behind over the backdrop shows the 32X", 0xFD00FF00u, true, 0xFF00FF00u},
        {"no 32X pixel", 0, true, kVdp},
    };
    for (Case const& c : kCases)
        EXPECT_EQ(mars_compose(c.mars, kVdp, c.backdrop), c.want) << c.name;
}

TEST(Compositor, ComposeIndexedMatchesTheRuleAtEveryPosition) {
    // Lengths around the runs it works in; positions past `count` stay.
    constexpr int kCounts[] = {0, 1, 63, 64, 65, 256, 320, 576};
    constexpr std::uint32_t kMarkers[] = {kMarsFront, kMarsBehind, 0x00, 0xFF, 0xFC};
    std::uint32_t palette[64];
    for (int i = 0; i < 64; ++i) palette[i] = 0x00ABCD00u ^ static_cast<std::uint32_t>(i * 0x1357);
    for (int count : kCounts) {
        SCOPED_TRACE(count);
        std::vector<std::uint32_t> row(580);
        std::vector<std::uint8_t> index(580);
        std::vector<std::uint32_t> want(580);
        for (int p = 0; p < 580; ++p) {
            auto const k = static_cast<std::uint32_t>(p);
            row[k] = kMarkers[(k * 7 + k / 5) % 5] << 24 | (k * 0x9E3779u & 0xFFFFFFu);
            // Bit 7 of an index is neither colour nor backdrop.
            index[k] = static_cast<std::uint8_t>((k * 37 + k / 3) & 0xFF);
            want[k] = p < count ? mars_compose(row[k], palette[index[k] & 63] | 0xFF000000u,
                                               (index[k] & 0x40) != 0)
                                : row[k];
        }
        mars_compose_indexed(row.data(), index.data(), palette, count);
        for (int p = 0; p < 580; ++p) ASSERT_EQ(row[p], want[p]) << p;
    }
}

TEST(Compositor, DisabledOrBlankLeavesTheVdpLine) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "32X disabled" : "blank mode");
        Mars t;
        if (variant == 0) t.source.adapter_ctrl = 0;
        if (variant == 1) t.source.vdp_mode = 0;
        std::uint8_t index[576];
        for (int p = 0; p < 576; ++p)
            index[p] = static_cast<std::uint8_t>(p % 64 | (p % 3 == 0 ? 0x40 : 0));
        auto const row = t.run(5, 16, true, index);
        for (int p = 0; p < 352; ++p) ASSERT_EQ(row[p], t.vdp_palette[index[p] & 63]) << p;
        EXPECT_EQ(row[352], 0xDEADBEEFu);
        auto const bare = t.run(5, 16, true, nullptr);
        for (int p = 0; p < 352; ++p) ASSERT_EQ(bare[p], 0u) << p;
    }
}

TEST(Compositor, PackedPixelWithIndexLine) {
    Mars t;
    t.palette[1] = 0x001F;           // behind, red
    t.palette[2] = 0x801F | 0x03E0;  // in front, yellow
    std::uint32_t const at = 2 * (0x100 + 160 * 7);
    t.fb[at + 0] = 1;
    t.fb[at + 1] = 1;
    t.fb[at + 2] = 2;
    t.fb[at + 3] = 2;
    std::uint8_t index[320] = {};
    index[0] = 5;         // a plane pixel
    index[1] = 7 | 0x40;  // backdrop
    index[2] = 5;
    index[3] = 7 | 0x40;
    index[4] = 9;
    auto const row = t.run(7, 0, false, index);
    EXPECT_EQ(row[0], t.vdp_palette[5]);
    EXPECT_EQ(row[1], 0xFFFF0000u);
    EXPECT_EQ(row[2], 0xFFFFFF00u);
    EXPECT_EQ(row[3], 0xFFFFFF00u);
    // Palette 0 is black and behind: the VDP pixel shows.
    EXPECT_EQ(row[4], t.vdp_palette[9]);
}

TEST(Compositor, PackedPixelShiftAndExtraLines) {
    Mars t;
    for (int i = 0; i < 256; ++i) t.palette[i] = static_cast<std::uint16_t>(i);
    std::uint32_t const line0 = 2 * 0x100;
    t.fb[line0] = 10;
    t.fb[line0 + 1] = 11;
    {
        auto const row = t.run(0, 0, false, nullptr);
        EXPECT_EQ(row[0], t.cache_colours[10]);
        t.source.vdp_shift = 1;
        auto const shifted = t.run(0, 0, false, nullptr);
        EXPECT_EQ(shifted[0], t.cache_colours[11]);
        t.source.vdp_shift = 0;
    }
    // Line 224 reads line 223's address + 256 words: from the frame buffer
    // when not widened, from the shadow when widened.
    std::uint32_t const line224 = (2 * (0x100 + 160 * 223 + 256)) & (kFrameBufferBytes - 1);
    t.fb[line224] = 20;
    t.shadow[line224] = 30;
    EXPECT_EQ(t.run(224, 0, false, nullptr)[0], t.cache_colours[20]);
    EXPECT_EQ(t.run(224, 8, true, nullptr)[8], t.cache_colours[30]);
    // Widened margins come from the shadow around the line's offset.
    t.shadow[line0 - 1] = 40;
    t.shadow[line0 + 320] = 41;
    auto const wide = t.run(0, 8, true, nullptr);
    EXPECT_EQ(wide[7], t.cache_colours[40]);
    EXPECT_EQ(wide[8], t.cache_colours[10]);  // the picture itself from the frame buffer
    EXPECT_EQ(wide[8 + 320], t.cache_colours[41]);
    // Not widened: margins hold no 32X pixel.
    auto const narrow = t.run(0, 8, false, nullptr);
    EXPECT_EQ(narrow[7], 0u);
    EXPECT_EQ(narrow[8 + 320], 0u);
}

TEST(Compositor, DirectColourAndRunLength) {
    Mars t;
    t.source.vdp_mode = 2;
    std::uint32_t const at = 2 * (0x100 + 160 * 3);
    t.word(at, 0x801F);
    t.word(at + 2, 0x03E0);
    auto const direct = t.run(3, 0, false, nullptr);
    EXPECT_EQ(direct[0], 0xFEFF0000u);
    EXPECT_EQ(direct[1], 0xFD00FF00u);

    t.source.vdp_mode = 3;
    t.palette[4] = 0x7C00;
    t.palette[5] = 0x001F;
    t.fb[at] = 2;  // three pixels of colour 4
    t.fb[at + 1] = 4;
    t.fb[at + 2] = 0xFF;  // then 256 of colour 5, then the rest of colour 4
    t.fb[at + 3] = 5;
    t.fb[at + 4] = 0xFF;
    t.fb[at + 5] = 4;
    auto const runs = t.run(3, 0, false, nullptr);
    EXPECT_EQ(runs[0], 0xFD0000FFu);
    EXPECT_EQ(runs[2], 0xFD0000FFu);
    EXPECT_EQ(runs[3], 0xFDFF0000u);
    EXPECT_EQ(runs[258], 0xFDFF0000u);
    EXPECT_EQ(runs[259], 0xFD0000FFu);
    EXPECT_EQ(runs[319], 0xFD0000FFu);
}

TEST(Compositor, PaletteCacheFollowsChanges) {
    Mars t;
    t.palette[1] = 0x001F;
    t.fb[2 * 0x100] = 1;
    EXPECT_EQ(t.run(0, 0, false, nullptr)[0], 0xFDFF0000u);
    t.palette[1] = 0x03E0;
    EXPECT_EQ(t.run(0, 0, false, nullptr)[0], 0xFD00FF00u);
    t.source.vdp_mode = 0x81;  // priority bit flips every marker
    EXPECT_EQ(t.run(0, 0, false, nullptr)[0], 0xFE00FF00u);
}

TEST(Compositor, LineTableWrapsInTheFrameBuffer) {
    Mars t;
    t.line_address(9, 0xFFFF);  // byte 0x1FFFE: the line wraps to the start
    for (int i = 0; i < 256; ++i) t.palette[i] = static_cast<std::uint16_t>(i);
    t.fb[0x1FFFE] = 3;
    t.fb[0x1FFFF] = 4;
    std::uint8_t const kept = t.fb[0];  // the table's first byte
    auto const row = t.run(9, 0, false, nullptr);
    EXPECT_EQ(row[0], t.cache_colours[3]);
    EXPECT_EQ(row[1], t.cache_colours[4]);
    EXPECT_EQ(row[2], t.cache_colours[kept]);
}

TEST(Compositor, TilePeriodMajority) {
    // Period 64 over a 320-pixel picture: each margin pixel takes the most
    // frequent of its 5 column-class candidates.
    struct Case {
        char const* name;
        std::uint32_t candidates[5];  // picture pixels c, c + 64, ..., c + 256
        std::uint32_t left;           // what the left margin pixel of class c gets
        std::uint32_t right;          // what the right margin pixel of class c gets
    };
    constexpr Case kCases[] = {
        {"clear majority", {1, 2, 2, 3, 2}, 2, 2},
        {"two-two tie: first from the left, last from the right", {1, 1, 2, 2, 3}, 1, 2},
        {"all different: the outermost candidate", {1, 2, 3, 4, 5}, 1, 5},
        {"one colour", {7, 7, 7, 7, 7}, 7, 7},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        int const m = 80;
        std::vector<std::uint32_t> row(576, 0);
        for (int p = 0; p < 320; ++p)
            row[static_cast<std::size_t>(m + p)] =
                0xFD000000u | (1000u + static_cast<std::uint32_t>(p));
        // Class 16: screen x 16, 80, 144, 208, 272; margins x -48 (left) and 336 (right).
        for (int k = 0; k < 5; ++k)
            row[static_cast<std::size_t>(m + 16 + 64 * k)] = 0xFD000000u | c.candidates[k];
        mars_tile_margins(row.data(), m, 64);
        EXPECT_EQ(row[static_cast<std::size_t>(m - 48)], 0xFD000000u | c.left);
        EXPECT_EQ(row[static_cast<std::size_t>(m + 336)], 0xFD000000u | c.right);
        // Another class keeps its own colours: x = -1 is class 63.
        EXPECT_EQ(row[static_cast<std::size_t>(m - 1)], 0xFD000000u | (1000u + 63));
    }
}

TEST(Compositor, TilingThroughTheLine) {
    Mars t;
    for (int i = 0; i < 256; ++i) t.palette[i] = static_cast<std::uint16_t>(i);
    std::uint32_t const at = 2 * (0x100 + 160 * 2);
    for (int p = 0; p < 320; ++p)
        t.fb[at + static_cast<std::uint32_t>(p)] = static_cast<std::uint8_t>(p % 64);
    auto const tiled = t.run(2, 40, false, nullptr, 64);
    // A picture that repeats every 64 pixels continues seamlessly.
    for (int x = -40; x < 360; ++x) {
        ASSERT_EQ(tiled[static_cast<std::size_t>(x + 40)], t.cache_colours[((x % 64) + 64) % 64])
            << x;
    }
    // Period 0 leaves the margins empty; so does a widened line.
    EXPECT_EQ(t.run(2, 40, false, nullptr, 0)[0], 0u);
    EXPECT_EQ(t.run(2, 40, false, nullptr, 400)[0], 0u);
}

}  // namespace
}  // namespace quarvel
