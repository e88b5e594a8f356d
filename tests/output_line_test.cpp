// The output line: the scene state turned into the VDP's margin state, the
// 32X layer over the widened VDP line, margins refilled by rules and the
// black bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/compositor.h"
#include "runtime/vdp_render.h"
#include "tests/support/vdp_fixture.h"

namespace quarvel {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kUntouched = 0xDEADBEEFu;

struct Output : testing::VdpMemory {
    std::vector<std::uint8_t> fb = std::vector<std::uint8_t>(kFrameBufferBytes);
    std::vector<std::uint8_t> shadow = std::vector<std::uint8_t>(kFrameBufferBytes);
    std::uint16_t palette[256] = {};
    std::uint16_t cache_source[256] = {};
    std::uint32_t cache_colours[256] = {};
    std::int32_t cache_priority = -1;
    MarsLineSource mars;
    OutputScene scene;
    std::uint8_t frame_widened = 0;
    OutputMargins margins;

    // Plane B: colour 3 on every cell (also in the margins); the 32X: packed
    // pixels, colour 1 in front on picture x 100..109, nothing elsewhere.
    Output() {
        regs[1] = 0x40;
        regs[4] = 0x07;  // plane B at 0xE000
        regs[5] = 0x54;
        regs[7] = 0x02;
        regs[12] = 0x81;
        regs[13] = 0x2B;
        regs[16] = 0x01;
        cram[2] = 0x0E00;  // backdrop blue
        cram[3] = 0x00E0;  // plane green
        for (int r = 0; r < 8; ++r) {
            for (int b = 0; b < 4; ++b) vram[32 + r * 4 + b] = 0x33;
        }
        for (std::uint32_t i = 0; i < 64 * 32; ++i) vram[0xE000 + 2 * i + 1] = 1;
        mars.adapter_ctrl = 1;
        mars.vdp_mode = 1;
        mars.fb = fb.data();
        mars.wide_fb = shadow.data();
        mars.palette = palette;
        palette[1] = 0x801F;  // red, in front
        for (int l = 0; l < 256; ++l) {
            std::uint32_t const words = 0x100 + 192 * static_cast<std::uint32_t>(l);
            fb[2 * static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(words >> 8);
            fb[2 * static_cast<std::size_t>(l) + 1] = static_cast<std::uint8_t>(words);
            for (int x = 100; x < 110; ++x) fb[2 * words + static_cast<std::uint32_t>(x)] = 1;
        }
    }
    std::uint32_t plane() const { return vdp_cram_rgb(cram[3]); }
    std::uint32_t backdrop() const { return vdp_cram_rgb(cram[2]); }

    std::vector<std::uint32_t> run(int line) {
        std::vector<std::uint32_t> row(576, kUntouched);
        VdpScreen const screen = screen_with(nullptr);
        output_line(scene, frame_widened, *state, screen, mars,
                    MarsPaletteCache{cache_source, cache_colours, &cache_priority}, line,
                    row.data(), margins);
        return row;
    }
};

constexpr std::uint32_t kRed = 0xFFFF0000u;

TEST(OutputLine, WideZeroHasNoMargins) {
    Output o;
    o.scene.wide = 0;
    auto const row = o.run(10);
    EXPECT_EQ(row[0], o.plane());
    EXPECT_EQ(row[100], kRed);
    EXPECT_EQ(row[319], o.plane());
    EXPECT_EQ(row[320], kUntouched);
    EXPECT_EQ(o.margins.shown_margin, 0);
}

TEST(OutputLine, SceneNotWidenedGetsBlackMargins) {
    Output o;
    o.scene.wide = 200;  // limited to 80
    auto const row = o.run(10);
    EXPECT_EQ(row[0], kBlack);
    EXPECT_EQ(row[79], kBlack);
    EXPECT_EQ(row[80], o.plane());
    EXPECT_EQ(row[80 + 100], kRed);
    EXPECT_EQ(row[80 + 319], o.plane());
    EXPECT_EQ(row[400], kBlack);
    EXPECT_EQ(row[479], kBlack);
    EXPECT_EQ(row[480], kUntouched);
}

TEST(OutputLine, TitleKeepsTheVdpMargins) {
    Output o;
    o.scene.wide = 40;
    o.scene.wide_on = 1;
    o.scene.title_margins = true;
    // 32X pixels in the margin region of the frame buffer are not used.
    for (int l = 0; l < 224; ++l)
        o.shadow[2 * (0x100 + 192 * static_cast<std::uint32_t>(l)) - 1] = 1;
    auto const row = o.run(10);
    EXPECT_EQ(row[0], o.plane());
    EXPECT_EQ(row[39], o.plane());
    EXPECT_EQ(row[40 + 100], kRed);
    EXPECT_EQ(row[40 + 320], o.plane());
}

TEST(OutputLine, Disabled32XGivesTheVdpLine) {
    Output o;
    o.mars.adapter_ctrl = 0;
    o.scene.wide = 40;
    o.scene.scene_wide = 1;
    auto const row = o.run(10);
    for (int p = 0; p < 400; ++p) ASSERT_EQ(row[static_cast<std::size_t>(p)], o.plane()) << p;
    EXPECT_EQ(o.margins.shown_margin, 40);
}

TEST(OutputLine, WidenedSceneUsesTheShadowAndCuts) {
    Output o;
    o.scene.wide = 40;
    o.scene.wide_bottom = 30;
    o.scene.scene_wide = 1;
    o.scene.cut_left = 3;
    o.scene.cut_right = 5;
    std::uint32_t const start = 2 * (0x100 + 192 * 10);
    o.shadow[start - 10] = 1;  // screen x -10
    auto const row = o.run(10);
    EXPECT_EQ(row[0], kBlack);
    EXPECT_EQ(row[2], kBlack);
    EXPECT_EQ(row[3], o.plane());
    EXPECT_EQ(row[30], kRed);
    EXPECT_EQ(row[399 - 4], kBlack);
    EXPECT_EQ(row[399 - 5], o.plane());
    EXPECT_EQ(o.margins.shown_margin_bottom, 16);
}

TEST(OutputLine, SpecialStageBarsOnlyAtTheEdges) {
    struct Case {
        int line;
        bool black;
    };
    constexpr Case kCases[] = {{0, true},    {3, true},   {4, false},
                               {219, false}, {220, true}, {223, true}};
    for (Case const& c : kCases) {
        Output o;
        o.scene.wide = 40;
        o.scene.special_wide = 1;
        o.scene.special_scene = 1;
        auto const row = o.run(c.line);
        EXPECT_EQ(row[0], c.black ? kBlack : o.plane()) << c.line;
        EXPECT_EQ(row[399], c.black ? kBlack : o.plane()) << c.line;
        EXPECT_EQ(row[40], o.plane()) << c.line;
        EXPECT_EQ(o.state->edge_tile, 56);
    }
    // Results, bonus tunnel and boss are not edge scenes: no edge tile, no bars.
    Output o;
    o.scene.wide = 40;
    o.scene.special_wide = 1;
    o.scene.special_scene = 2;
    auto const row = o.run(0);
    EXPECT_EQ(row[0], o.plane());
    EXPECT_EQ(o.state->edge_tile, 0xFFFF);
    EXPECT_EQ(o.margins.shown_margin_bottom, 0);
}

TEST(OutputLine, RulesClearedMarginsAreBlackWhereBlank) {
    Output o;
    o.scene.wide = 40;
    o.scene.scene_wide = 1;
    o.scene.rules_on = 1;
    o.scene.lobby_left = 1;
    std::int32_t const start[6] = {-40};
    std::int32_t const end[6] = {-20};
    std::int32_t const axis[6] = {0};
    std::int32_t const base[6] = {};
    std::int32_t const period[6] = {};
    o.scene.rule_count = 1;
    o.scene.rule_start = start;
    o.scene.rule_end = end;
    o.scene.rule_axis = axis;
    o.scene.rule_base = base;
    o.scene.rule_period = period;
    // 32X pixels in the left margin must not show where rules refill it.
    for (int x = -40; x < 0; ++x)
        o.shadow[2 * (0x100 + 192 * 10) + static_cast<std::uint32_t>(x)] = 1;
    auto const row = o.run(10);
    EXPECT_EQ(row[0], o.plane());   // x -40: mirrored from x 39
    EXPECT_EQ(row[19], o.plane());  // x -21
    EXPECT_EQ(row[20], kBlack);     // x -20: blank, no rule
    EXPECT_EQ(row[39], kBlack);
    EXPECT_EQ(row[40 + 320], o.plane());  // the right side is not cleared
}

TEST(OutputLine, MenuTilesThe32XBackdropIntoTheMargins) {
    Output o;
    o.scene.wide = 40;
    o.scene.wide_on = 1;
    o.scene.menu_margins = true;
    o.scene.menu_backdrop_tiled = true;
    // The VDP shows only the backdrop; the 32X picture repeats every 64
    // pixels with a behind colour, so its tiling shows in the margins.
    std::fill(o.vram.begin() + 0xE000, o.vram.begin() + 0xF000, std::uint8_t{0});
    o.palette[2] = 0x03E0;  // green, behind
    for (int l = 0; l < 224; ++l) {
        std::uint32_t const start = 2 * (0x100 + 192 * static_cast<std::uint32_t>(l));
        for (int x = 0; x < 320; ++x)
            o.fb[start + static_cast<std::uint32_t>(x)] = x % 64 < 32 ? 2 : 0;
    }
    auto const row = o.run(0);
    EXPECT_EQ(o.frame_widened, 1);
    std::uint32_t const green = 0xFF00FF00u;
    for (int x = -40; x < 360; ++x) {
        std::uint32_t const want = ((x % 64) + 64) % 64 < 32 ? green : 0xFF000000u;
        ASSERT_EQ(row[static_cast<std::size_t>(x + 40)], want) << x;
    }
    // A later line uses the frame's decision; without the menu answers on
    // line 0 the margins are black.
    o.scene.menu_margins = false;
    EXPECT_EQ(o.run(5)[0], green);
    (void)o.run(0);
    EXPECT_EQ(o.frame_widened, 0);
    EXPECT_EQ(o.run(5)[0], kBlack);
}

}  // namespace
}  // namespace quarvel
