// A guest image sets up both planes, the window and sprites through the VDP
// ports; the test adds a packed-pixel 32X layer and compares the machine's
// output frame after a few frames with a golden picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/patches.h"
#include "runtime/rom.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/golden.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"

#ifndef QUARVEL_GOLDEN_DIR
#error "the build names the golden folder"
#endif

namespace quarvel {
namespace {

std::unique_ptr<Machine> boot_scene() {
    auto const program = testing::guest_program("render_scene");
    EXPECT_FALSE(program.empty());
    auto const image = testing::rom_image({{0, program}});
    return quarvel::testing::boot_image(image);
}

// Packed pixels in frame buffer 0: a front orange disc and a behind blue
// band, line l at word 0x100 + 160 l.
void add_mars_layer(Machine& m) {
    m.mars_regs.adapter_ctrl = 1;
    m.mars_regs.vdp_mode = 1;
    m.mars_regs.fb_shown = 0;
    m.mars_palette[1] = 0x8000 | 0x001F | 0x0200;
    m.mars_palette[2] = 0x7C00;
    for (int l = 0; l < 256; ++l) {
        std::uint32_t const words = 0x100 + 160 * static_cast<std::uint32_t>(l);
        m.fb[0][2 * l] = static_cast<std::uint8_t>(words >> 8);
        m.fb[0][2 * l + 1] = static_cast<std::uint8_t>(words);
        for (int x = 0; x < 320; ++x) {
            int const dx = x - 250;
            int const dy = l - 60;
            std::uint8_t v = 0;
            if (dx * dx + dy * dy < 30 * 30) v = 1;
            if (l >= 180 && l < 200) v = 2;
            m.fb[0][2 * words + static_cast<std::uint32_t>(x)] = v;
        }
    }
}

TEST(RenderMachine, GuestSceneFrameMatchesGolden) {
    log_set_level(LogLevel::Error);  // the test image is an unknown ROM
    auto m = boot_scene();
    add_mars_layer(*m);
    // The setup loops take a few frames of 68000 time.
    for (int frame = 0; frame < 8; ++frame) (void)m->run_frame();
    ASSERT_EQ(m->out_width, 320);
    ASSERT_EQ(m->out_height, 224);
    // The guest's registers arrived: plane B shows, the window's bar is on top.
    EXPECT_EQ(m->vdp.regs[12], 0x81);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(m->out_width) * m->out_height);
    for (int y = 0; y < m->out_height; ++y) {
        for (int x = 0; x < m->out_width; ++x) {
            picture[static_cast<std::size_t>(y * m->out_width + x)] =
                m->frame_rgba[static_cast<std::size_t>(y * Machine::kFrameWidth + x)];
        }
    }
    EXPECT_TRUE(testing::matches_golden(QUARVEL_GOLDEN_DIR, "render_guest_scene", m->out_width,
                                        m->out_height, picture.data()));
}

TEST(RenderMachine, WidenedSceneFillsTheMarginsAndTheExtraLines) {
    log_set_level(LogLevel::Error);
    auto m = boot_scene();
    add_mars_layer(*m);
    m->wide = 32;
    m->wide_bottom = 8;
    // A level the game scrolls wider than the screen, away from its start.
    m->wide_on = 1;
    m->hook_shift = 96;
    m->scene_keys[1] = 0;
    m->scene_keys[0] = -1;
    m->scene_key_seen = static_cast<std::int64_t>(patches::scene_key(*m));
    stage_select::set_ram16(*m, 0xFFC1DE, 1000);
    for (int frame = 0; frame < 8; ++frame) (void)m->run_frame();
    ASSERT_EQ(m->scene_wide, 1) << "the per-frame step sees the widened level";
    EXPECT_EQ(m->out_width, 384);
    EXPECT_EQ(m->out_height, 232);
    EXPECT_EQ(m->vdp.shown_margin, 32);
    EXPECT_EQ(m->vdp.shown_margin_bottom, 8);
    // The planes reach into both margins and the extra lines: plane B's
    // greys or plane A's diamond colours, never a black bar.
    auto at = [&](int x, int y) {
        return m->frame_rgba[static_cast<std::size_t>(y * Machine::kFrameWidth + x)];
    };
    std::uint32_t const grey2 = Vdp::cram_to_rgb(0x0444);
    std::uint32_t const grey3 = Vdp::cram_to_rgb(0x0888);
    for (int y : {20, 100, 226}) {
        for (int x : {0, 31, 352, 383}) {
            std::uint32_t const c = at(x, y);
            bool const plane_a = c == Vdp::cram_to_rgb(0x000E) || c == Vdp::cram_to_rgb(0x006E) ||
                                 c == Vdp::cram_to_rgb(0x00EE);
            EXPECT_TRUE(c == grey2 || c == grey3 || plane_a)
                << x << "," << y << ": " << std::hex << c;
        }
    }
}

}  // namespace
}  // namespace quarvel
