// A synthetic screen with a text run on plane A and a banner of three
// sprites, drawn without and with plane-text and sprite-text patterns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/sprite_text.h"
#include "runtime/text_replace.h"
#include "tests/support/golden.h"
#include "tests/support/text_scene.h"

namespace quarvel {
namespace {

using testing::TextScene;

// Draws one synthetic screen twice, once without a replacer and once with a plane-text and a
// sprite-text pattern, and compares the two frames. The same helper builds the screen both times,
// so a difference between the frames can come only from the replacer. Patterns must be added
// before the frame is drawn, because matching happens during drawing. Both frames are held against
// golden images and then against each other, pixel by pixel.
constexpr int kW = 320;
constexpr int kH = 224;

void build_screen(TextScene& s) {
    // Plane B: a checker of tiles 200 and 201; plane A: the run 1-5 on row 5.
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 64; ++column)
            s.cell(TextScene::kPlaneB, column, row,
                   static_cast<std::uint16_t>(0x2000 | (200 + ((row + column) & 1))));
    }
    for (int j = 0; j < 5; ++j)
        s.cell(TextScene::kPlaneA, 10 + j, 5, static_cast<std::uint16_t>(1 + j));
    // The banner: sprites of tiles 20-23, 24-27, 28-31 at (100, 120).
    s.sprite(0, 0, 0, 1, 1, 1, 0);
    for (int k = 0; k < 3; ++k)
        s.sprite(1 + k, 100 + 16 * k, 120, 2, 2, k < 2 ? 2 + k : 0,
                 static_cast<std::uint16_t>(0x4000 | (20 + 4 * k)));
}

void add_patterns(TextScene& s) {
    TextReplacer::Pattern run;
    run.name = "run";
    run.rows = 1;
    run.cols = 5;
    for (int j = 0; j < 5; ++j) run.keys.push_back(s.key(1 + j));
    run.flips.assign(5, 0);
    run.align = 1;
    run.width = 56;
    run.height = 8;
    for (int y = 0; y < 8; ++y) {
        // The bands are 4 pixels wide and run through colours 1 to 14 once, as 56 / 4 = 14; no
        // pixel is 0, so the whole picture is opaque.
        for (int x = 0; x < 56; ++x)
            run.pixels.push_back(
                static_cast<std::uint8_t>(y == 0 || y == 7 ? 15 : 1 + (x / 4) % 14));
    }
    std::string error;
    ASSERT_TRUE(s.replacer->text.add(std::move(run), &error)) << error;

    SpriteTextReplacer::Pattern banner;
    banner.name = "banner";
    for (int k = 0; k < 3; ++k) {
        SpriteTextReplacer::Member m;
        m.dx = 16 * k;
        m.w = m.h = 2;
        for (int i = 0; i < 4; ++i) m.tiles.push_back(s.key(20 + 4 * k + i));
        banner.members.push_back(m);
    }
    banner.align = 1;
    banner.width = 64;
    banner.height = 24;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool const edge = x < 2 || x > 61 || y < 2 || y > 21;
            // x + y from 12 to 17 gives 2, an even band drawn in colour 3; 6 to 11 gives 1, a band
            // of index 0, which is transparent.
            bool const stripe = ((x + y) / 6) % 2 == 0;
            banner.pixels.push_back(static_cast<std::uint8_t>(edge ? 14 : stripe ? 3 : 0));
        }
    }
    ASSERT_TRUE(s.replacer->sprite_text.add(std::move(banner), &error)) << error;
}

bool in(int x, int y, int left, int top, int w, int h) {
    return x >= left && x < left + w && y >= top && y < top + h;
}

TEST(TextFrame, ReplacedRunAndBannerOverThePlainScreen) {
    TextScene plain;
    build_screen(plain);
    plain.replacer.reset();
    auto const before = plain.frame(kH);

    TextScene s;
    build_screen(s);
    add_patterns(s);
    auto const after = s.frame(kH);
    ASSERT_EQ(s.replacer->text.plane_hits[0].hits.size(), 1u);
    ASSERT_EQ(s.replacer->sprite_text.hits.size(), 1u);

    std::string const dir = QUARVEL_GOLDEN_DIR;
    EXPECT_TRUE(testing::matches_golden(dir, "text_frame_plain", kW, kH, before.data()));
    EXPECT_TRUE(testing::matches_golden(dir, "text_frame_replaced", kW, kH, after.data()));
    int inside = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            std::size_t const i = static_cast<std::size_t>(y * kW + x);
            // The run's picture: 56 pixels centred over columns 10-14 of row 5;
            // the banner's: 64 x 24 centred over the three sprites.
            if (in(x, y, 72, 40, 56, 8) || in(x, y, 92, 120, 64, 24)) {
                // A replaced pixel may happen to equal the old one, so changes here are counted,
                // not demanded.
                inside += before[i] != after[i] ? 1 : 0;
                continue;
            }
            ASSERT_EQ(before[i], after[i]) << x << "," << y;
        }
    }
    // The run's picture has 448 pixels, so passing this needs changed pixels in the banner's too.
    EXPECT_GT(inside, 56 * 8);
}

}  // namespace
}  // namespace quarvel
