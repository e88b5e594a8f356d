// A whole widened frame from fixture memories: both scroll planes with line
// scrolling, the window, sprites and a packed-pixel 32X layer in front of and
// behind the VDP picture, composed line by line and compared with a golden
// picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/compositor.h"
#include "runtime/vdp_render.h"
#include "tests/support/vdp_fixture.h"
#include "tests/support/golden.h"

#ifndef QUARVEL_GOLDEN_DIR
#error "the build names the golden folder"
#endif

namespace quarvel {
namespace {

constexpr int kFrameWidth = 576;
constexpr int kFrameHeight = 240;

struct Scene : testing::VdpMemory {
    std::vector<std::uint8_t> fb = std::vector<std::uint8_t>(kFrameBufferBytes);
    std::vector<std::uint8_t> shadow = std::vector<std::uint8_t>(kFrameBufferBytes);
    std::uint16_t mars_palette[256] = {};
    std::uint16_t cache_source[256] = {};
    std::uint32_t cache_colours[256] = {};
    std::int32_t cache_priority = -1;
};

void build(Scene& s) {
    s.regs[1] = 0x40;
    s.regs[2] = 0xC000 >> 10;
    s.regs[3] = 0xB000 >> 10;
    s.regs[4] = 0xE000 >> 13;
    s.regs[5] = 0xA800 >> 9;
    s.regs[7] = 0x01;
    s.regs[11] = 0x03;  // per-line horizontal scroll
    s.regs[12] = 0x81;
    s.regs[13] = 0xAC00 >> 10;
    s.regs[16] = 0x01;
    s.regs[17] = 0x00;
    s.regs[18] = 0x02;  // window over the top 16 lines

    // Palettes: 0 greys, 1 reds, 2 greens, 3 mixed for sprites.
    for (int c = 0; c < 16; ++c) {
        int const l = c / 2;
        s.cram[c] = static_cast<std::uint16_t>(l << 9 | l << 5 | l << 1);
        s.cram[16 + c] = static_cast<std::uint16_t>(l << 1 | (l / 2) << 5);
        s.cram[32 + c] = static_cast<std::uint16_t>(l << 5 | (l / 3) << 9);
        s.cram[48 + c] =
            static_cast<std::uint16_t>(((c * 3) & 7) << 1 | ((c * 5) & 7) << 5 | (c & 7) << 9);
    }
    s.cram[1] = 0x0400;  // backdrop: dark blue

    // Tiles 1..15: solid colour k; 16: diagonal stripes; 17: a ring; 18: letters-like bars.
    for (int k = 1; k < 16; ++k) {
        std::uint32_t rows[8];
        for (auto& r : rows) r = 0x11111111u * static_cast<std::uint32_t>(k);
        s.tile_rows(k, rows);
    }
    std::uint32_t const stripes[8] = {0xF0000000, 0x0F000000, 0x00F00000, 0x000F0000,
                                      0x0000F000, 0x00000F00, 0x000000F0, 0x0000000F};
    s.tile_rows(16, stripes);
    std::uint32_t const ring[8] = {0x00CCCC00, 0x0C0000C0, 0xC000000C, 0xC00AA00C,
                                   0xC00AA00C, 0xC000000C, 0x0C0000C0, 0x00CCCC00};
    s.tile_rows(17, ring);
    std::uint32_t const bars[8] = {0x00000000, 0x0EE0EEE0, 0x0E00E0E0, 0x0EE0EEE0,
                                   0x0E00E000, 0x0EE0E000, 0x00000000, 0x00000000};
    s.tile_rows(18, bars);

    for (int row = 0; row < 32; ++row) {
        for (int col = 0; col < 64; ++col) {
            // Plane B: a grey checkerboard of cells.
            int const grey = ((col / 2 + row / 2) % 2) != 0 ? 4 : 9;
            s.word(0xE000 + 2 * static_cast<std::uint32_t>(row * 64 + col),
                   static_cast<std::uint16_t>(grey));
            // Plane A: stripes and rings in red, high priority on rows 12..15.
            std::uint16_t a = 0;
            if ((col + row) % 3 == 0) a = static_cast<std::uint16_t>(0x2000 | 16);
            if ((col * 7 + row) % 11 == 0) a = static_cast<std::uint16_t>(0x2000 | 17);
            if (row >= 12 && row < 16 && a != 0) a |= 0x8000;
            s.word(0xC000 + 2 * static_cast<std::uint32_t>(row * 64 + col), a);
            // Window: bars in green.
            s.word(0xB000 + 2 * static_cast<std::uint32_t>(row * 64 + col),
                   static_cast<std::uint16_t>(0x4000 | 18));
            // A hole through both planes, reaching into the left margin, where
            // the backdrop and the 32X pixels behind show.
            if (row >= 3 && row < 13 && (col < 17 || col >= 58)) {
                s.word(0xE000 + 2 * static_cast<std::uint32_t>(row * 64 + col), 0);
                s.word(0xC000 + 2 * static_cast<std::uint32_t>(row * 64 + col), 0);
            }
        }
    }
    // Tiles 19..34: rings in turning colours, for a 4 x 4 sprite.
    for (int t = 0; t < 16; ++t) {
        std::uint32_t rows[8];
        std::uint32_t const outer = static_cast<std::uint32_t>(1 + t % 15);
        std::uint32_t const inner = (outer + 5) % 15 + 1;
        for (int r = 0; r < 8; ++r) {
            rows[r] = 0;
            for (int n = 0; n < 8; ++n) {
                std::uint32_t const nibble = (ring[r] >> (28 - 4 * n)) & 15;
                std::uint32_t const v = nibble == 0xC ? outer : (nibble == 0xA ? inner : 0);
                rows[r] |= v << (28 - 4 * n);
            }
        }
        s.tile_rows(19 + t, rows);
    }
    for (int line = 0; line < 224; ++line) {
        int const wave = (line / 4) % 16;
        s.word(0xAC00 + 4 * static_cast<std::uint32_t>(line), static_cast<std::uint16_t>(wave));
        s.word(0xAC00 + 4 * static_cast<std::uint32_t>(line) + 2,
               static_cast<std::uint16_t>((0x400 - line / 2) & 0x3FF));
    }
    s.vsram[0] = 4;

    // Sprites: a 4x4 block of rings, a flipped 2x3, and a row of small ones
    // reaching into both margins.
    struct Sprite {
        int x, y, w, h;
        std::uint16_t attr;
    };
    Sprite const sprites[] = {
        {200, 60, 4, 4, static_cast<std::uint16_t>(0x6000 | 19)},
        {40, 120, 2, 3, static_cast<std::uint16_t>(0xE000 | 0x1800 | 16)},
        {-24, 180, 4, 1, static_cast<std::uint16_t>(0x6000 | 12)},
        {330, 180, 2, 2, static_cast<std::uint16_t>(0x6000 | 17)},
        {150, 100, 3, 2, static_cast<std::uint16_t>(0x6000 | 5)},
    };
    int const n = static_cast<int>(std::size(sprites));
    for (int i = 0; i < n; ++i) {
        std::uint32_t const at = 0xA800 + 8 * static_cast<std::uint32_t>(i);
        s.word(at, static_cast<std::uint16_t>(sprites[i].y + 128));
        s.word(at + 2,
               static_cast<std::uint16_t>((sprites[i].w - 1) << 10 | (sprites[i].h - 1) << 8 |
                                          (i + 1 < n ? i + 1 : 0)));
        s.word(at + 4, sprites[i].attr);
        s.word(at + 6, static_cast<std::uint16_t>(sprites[i].x + 128));
    }

    // 32X: packed pixels, line l at word 0x100 + 192 l with 32 margin bytes
    // on either side in the shadow. Colour 1 in front, 2 behind, 3 stripes
    // of the shadow margins.
    s.mars_palette[1] = 0x8000 | 0x001F | 0x0200;  // orange, in front
    s.mars_palette[2] = 0x7C00 | 0x0100;           // blue, behind
    s.mars_palette[3] = 0x03E0 | 0x000C;           // green, behind
    for (int l = 0; l < 256; ++l) {
        std::uint32_t const words = 0x100 + 192 * static_cast<std::uint32_t>(l);
        s.fb[2 * l] = static_cast<std::uint8_t>(words >> 8);
        s.fb[2 * l + 1] = static_cast<std::uint8_t>(words);
        std::uint32_t const start = 2 * words;
        for (int x = -32; x < 352; ++x) {
            std::uint32_t const at =
                (start + static_cast<std::uint32_t>(x)) & (kFrameBufferBytes - 1);
            int const dx = x - 240;
            int const dy = l - 150;
            std::uint8_t v = 0;
            if (dx * dx + dy * dy < 40 * 40) v = 1;
            if (x >= 20 && x < 120 && l >= 30 && l < 90) v = 2;
            if (x >= 0 && x < 320) s.fb[at] = v;
            if (x < 0 || x >= 320) s.shadow[at] = ((x + l) / 4) % 3 == 0 ? 3 : 0;
        }
    }
}

TEST(RenderGolden, WidenedFrameWithPlanesSpritesAnd32X) {
    Scene s;
    build(s);
    int const margin = 32;
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight,
                                     0xFF000000u);
    VdpScreen const screen = s.screen_with(nullptr);
    MarsLineSource mars;
    mars.adapter_ctrl = 1;
    mars.vdp_mode = 1;
    mars.fb = s.fb.data();
    mars.wide_fb = s.shadow.data();
    mars.palette = s.mars_palette;
    MarsPaletteCache const cache{s.cache_source, s.cache_colours, &s.cache_priority};
    for (int line = 0; line < 224; ++line) {
        std::uint8_t index[kVdpLineMax];
        ASSERT_TRUE(
            vdp_render_line_indexed(*s.state, screen, line, index, nullptr, nullptr, margin));
        mars_render_line(mars, cache, line, &frame[static_cast<std::size_t>(line) * kFrameWidth],
                         margin, true, index, s.state->palette_argb, 0);
    }
    int const width = 320 + 2 * margin;
    int const height = 224;
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture[static_cast<std::size_t>(y * width + x)] =
                frame[static_cast<std::size_t>(y * kFrameWidth + x)];
        }
    }
    EXPECT_TRUE(testing::matches_golden(QUARVEL_GOLDEN_DIR, "render_widened_frame", width, height,
                                        picture.data()));
}

TEST(RenderGolden, MismatchWritesTheActualPicture) {
    // A frame that differs from the golden by one pixel fails and names the
    // review pictures in the build tree.
    std::vector<std::uint32_t> picture(16 * 8, 0xFF102030u);
    auto const same =
        testing::matches_golden(QUARVEL_GOLDEN_DIR, "render_flat_16x8", 16, 8, picture.data());
    ASSERT_TRUE(same) << same.message();
    if (std::getenv("QUARVEL_UPDATE_GOLDEN") != nullptr) GTEST_SKIP() << "golden update run";
    picture[5] = 0xFFFFFFFFu;
    auto const result =
        testing::matches_golden(QUARVEL_GOLDEN_DIR, "render_flat_16x8", 16, 8, picture.data());
    ASSERT_FALSE(result);
    std::string const message = result.message();
    EXPECT_NE(message.find("1 pixels differ"), std::string::npos) << message;
    EXPECT_NE(message.find("render_flat_16x8.actual.png"), std::string::npos) << message;
    EXPECT_NE(message.find("render_flat_16x8.diff.png"), std::string::npos) << message;
}

}  // namespace
}  // namespace quarvel
