// The game patches' widescreen scenes: which scene is shown, the special
// scenes' SDRAM patches and their restore, the drawing window, the head-up
// display, the hub's cuts, rooms and palettes, the bonus tunnel's rings and
// the final boss's plane-A spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/vdp.h"
#include "runtime/patches.h"
#include "runtime/save_state.h"
#include "runtime/sh2.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/golden.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"

namespace {

using quarvel::Machine;
namespace ss = quarvel::stage_select;
namespace patches = quarvel::patches;

class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// SDRAM holds the ROM's bytes from 0x77800 on.
constexpr std::uint32_t kSdramRom = 0x77800;
constexpr std::uint32_t kImageSize = 0x100000;

void put16(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint16_t value) {
    image[offset] = static_cast<std::uint8_t>(value >> 8);
    image[offset + 1] = static_cast<std::uint8_t>(value);
}

// Where SDRAM address `address` comes from in the ROM.
std::uint32_t from_rom(std::uint32_t address) { return kSdramRom + (address & 0x3FFFF); }

void put_sdram_rom16(std::vector<std::uint8_t>& image, std::uint32_t address, std::uint16_t v) {
    put16(image, from_rom(address), v);
}

// The special scenes' SH-2 code and data as the game loads them: the
// signature, the projection centre's moves, the special stage's clips,
// the bonus tunnel's centring pair, the head-up display's moves, the
// polygon routine, the results screen's code and its position table.
std::vector<std::uint8_t> scene_image(std::span<std::uint8_t const> program = {}) {
    auto image = quarvel::testing::rom_image({{0, program}}, kImageSize);
    std::uint8_t const signature[16] = {0x44, 0x19, 0x74, 0x50, 0x74, 0x50, 0x00, 0x1A,
                                        0x27, 0x41, 0x40, 0x19, 0x70, 0x70, 0x81, 0x71};
    std::memcpy(&image[from_rom(0x06004442)], signature, sizeof signature);
    for (std::uint32_t at : {0x0600414Au, 0x0600414Cu, 0x06004558u, 0x0600455Au, 0x060045D0u,
                             0x060045D2u, 0x06004C60u, 0x06004C62u})
        put_sdram_rom16(image, at, 0x7050);
    put_sdram_rom16(image, 0x06003834, 0);  // the game's full-screen clips
    put_sdram_rom16(image, 0x06003836, 320);
    put_sdram_rom16(image, 0x0600383C, 0x0000);
    put_sdram_rom16(image, 0x0600383E, 0xDF00);
    put_sdram_rom16(image, 0x06003844, 0);
    put_sdram_rom16(image, 0x06003846, 319);
    put_sdram_rom16(image, 0x06003848, 0);
    put_sdram_rom16(image, 0x0600384A, 223);
    put_sdram_rom16(image, 0x06000CE6, 0xEAA0);
    put_sdram_rom16(image, 0x06000CE8, 0xEB70);
    struct Pair {
        std::uint32_t address;
        std::uint16_t second;
    };
    for (Pair const pair :
         {Pair{0x06000CA2, 0xE210}, Pair{0x06000CAC, 0xE220}, Pair{0x06000CB4, 0xE230},
          Pair{0x06000CC0, 0xE210}, Pair{0x06000CCA, 0xAFF4}}) {
        put_sdram_rom16(image, pair.address, 0xE120);
        put_sdram_rom16(image, pair.address + 2, pair.second);
    }
    put_sdram_rom16(image, 0x06004858, 0x4F22);
    for (std::uint32_t i = 0; i < 72; ++i)
        image[from_rom(0x06007640) + i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::uint32_t const table[] = {0x00000003, 0x00640010, 0x013F0020, 0x80050030,
                                   0x00000001, 0x00000040, 0x00000000};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        put16(image, from_rom(0x06007688) + 4 * static_cast<std::uint32_t>(i),
              static_cast<std::uint16_t>(table[i] >> 16));
        put16(image, from_rom(0x06007688) + 4 * static_cast<std::uint32_t>(i) + 2,
              static_cast<std::uint16_t>(table[i]));
    }
    return image;
}

// A machine whose SDRAM holds its ROM's copy, as after the game loaded it.
std::unique_ptr<Machine> scene_machine(std::vector<std::uint8_t> const& image) {
    auto m = quarvel::testing::boot_image(image);
    std::memcpy(m->sdram, m->rom.image.data() + kSdramRom, quarvel::kSdramSize);
    m->wide_on = 1;
    m->wide = 40;
    return m;
}

std::unique_ptr<Machine> scene_machine() { return scene_machine(scene_image()); }

std::uint16_t sdram16(Machine const& m, std::uint32_t address) {
    std::uint32_t const at = address & 0x3FFFF;
    return static_cast<std::uint16_t>(m.sdram[at] << 8 | m.sdram[at + 1]);
}

std::int32_t sdram_s16(Machine const& m, std::uint32_t address) {
    return static_cast<std::int16_t>(sdram16(m, address));
}

void put_sdram16(Machine& m, std::uint32_t address, std::uint16_t value) {
    std::uint32_t const at = address & 0x3FFFF;
    m.sdram[at] = static_cast<std::uint8_t>(value >> 8);
    m.sdram[at + 1] = static_cast<std::uint8_t>(value);
}

void set_clip_b(Machine& m, int left, int right, int top, int bottom) {
    put_sdram16(m, 0x06003844, static_cast<std::uint16_t>(left));
    put_sdram16(m, 0x06003846, static_cast<std::uint16_t>(right));
    put_sdram16(m, 0x06003848, static_cast<std::uint16_t>(top));
    put_sdram16(m, 0x0600384A, static_cast<std::uint16_t>(bottom));
}

void set_clip_a(Machine& m, int left, int right) {
    put_sdram16(m, 0x06003834, static_cast<std::uint16_t>(left));
    put_sdram16(m, 0x06003836, static_cast<std::uint16_t>(right));
}

// The game scrolls a level wider than the screen: the draw shift is in
// force, plane A is 64 cells wide, and the scroll hooks ran in this scene.
void scroll_level(Machine& m, std::uint16_t place, std::uint16_t level) {
    ss::set_ram16(m, ss::kModeWord, 0x0C);
    ss::set_ram16(m, ss::kPlaceWord, place);
    ss::set_ram16(m, ss::kLevelWord, level);
    m.hook_shift = 96;
    m.vdp.regs[16] = 1;
    m.scene_keys[1] = static_cast<std::int64_t>(m.frame);
    m.scene_keys[0] = -1;
    m.scene_key_seen = static_cast<std::int64_t>(patches::scene_key(m));
}

// --- The bonus tunnel's ring picture -------------------------------------------

// Colour (palette line 0) of each ring of the picture.
using RingColours = std::vector<std::uint8_t>;

// Bands of `width` rings cycling through colours 1..cycle from ring 0.
RingColours cycling_rings(int width, int cycle) {
    RingColours rings(1200);
    for (int r = 0; r < 1200; ++r)
        rings[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>((r / width) % cycle + 1);
    return rings;
}

// Plane A (name table 0xC000, 64 x 32 cells) shows the picture's top-left
// quarter in its own patterns and the rest through the flip bits, as the
// game draws the tunnel. `override` changes single pixels of the quarter.
template <typename Override>
void draw_tunnel(Machine& m, RingColours const& rings, Override&& override) {
    m.vdp.regs[2] = 0x30;   // plane A at 0xC000
    m.vdp.regs[13] = 0x3F;  // scroll table at 0xFC00
    m.vdp.regs[11] = 0;
    m.vdp.regs[16] = 1;
    std::fill(std::begin(m.vdp.vram), std::end(m.vdp.vram), std::uint8_t{0});
    std::fill(std::begin(m.vdp.vsram), std::end(m.vdp.vsram), std::uint16_t{0});
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 20; ++column) {
            int const pattern = 1 + row * 20 + column;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    int const px = column * 8 + x;
                    int const py = row * 8 + y;
                    std::uint8_t colour =
                        rings[static_cast<std::size_t>(patches::tunnel_ring(px, py))];
                    override(px, py, colour);
                    std::uint8_t& pair = m.vdp.vram[pattern * 32 + y * 4 + x / 2];
                    pair = static_cast<std::uint8_t>((x & 1) == 0 ? (pair & 0x0F) | (colour << 4)
                                                                  : (pair & 0xF0) | colour);
                }
            }
        }
    }
    auto cell = [&](int row, int column, std::uint16_t entry) {
        std::uint32_t const at = 0xC000 + 2 * static_cast<std::uint32_t>(row * 64 + column);
        m.vdp.vram[at] = static_cast<std::uint8_t>(entry >> 8);
        m.vdp.vram[at + 1] = static_cast<std::uint8_t>(entry);
    };
    for (int row = 0; row < 28; ++row) {
        for (int column = 0; column < 40; ++column) {
            int const r = row < 14 ? row : 27 - row;
            int const c = column < 20 ? column : 39 - column;
            std::uint16_t entry = static_cast<std::uint16_t>(1 + r * 20 + c);
            if (column >= 20) entry |= 0x0800;
            if (row >= 14) entry |= 0x1000;
            cell(row, column, entry);
        }
    }
}

void draw_tunnel(Machine& m, RingColours const& rings) {
    draw_tunnel(m, rings, [](int, int, std::uint8_t&) {});
}

std::vector<std::uint8_t> tunnel_colours(Machine const& m, bool* recognised) {
    std::vector<std::uint8_t> colours(patches::kTunnelRings, 0xEE);
    *recognised = patches::bonus_tunnel(m, colours.data());
    return colours;
}

TEST(PatchesTest, BonusTunnelContinuesTheRingsItRecognises) {
    auto m = scene_machine();
    RingColours const rings = cycling_rings(12, 5);
    draw_tunnel(*m, rings);
    bool recognised = false;
    auto const colours = tunnel_colours(*m, &recognised);
    ASSERT_TRUE(recognised);
    for (int r = 320; r < 756; ++r)
        ASSERT_EQ(colours[static_cast<std::size_t>(r)], rings[static_cast<std::size_t>(r)]) << r;
    // The last whole band (colour 3) ends at 756; the cycle goes on in bands
    // of 12 rings, 16 from the next colour 1 on, and so on to ring 1151.
    struct Ring {
        int ring;
        std::uint8_t colour;
    };
    for (Ring const c : {Ring{756, 4}, Ring{767, 4}, Ring{768, 5}, Ring{779, 5}, Ring{780, 1},
                         Ring{795, 1}, Ring{796, 2}, Ring{1151, 3}})
        EXPECT_EQ(colours[static_cast<std::size_t>(c.ring)], c.colour) << c.ring;
    for (int r = 1080; r < 1108; ++r)
        EXPECT_EQ(colours[static_cast<std::size_t>(r)], colours[1080]) << r;
    EXPECT_NE(colours[1107], colours[1108]);
}

TEST(PatchesTest, BonusTunnelRefusals) {
    struct Case {
        char const* name;
        RingColours rings;
        void (*change)(Machine&);
    };
    // The last band that ends before ring 759 is 3 rings wide.
    RingColours narrow_last = cycling_rings(12, 5);
    for (int r = 744; r < 1200; ++r) narrow_last[static_cast<std::size_t>(r)] = r < 747 ? 3 : 4;
    auto nothing = [](Machine&) {};
    Case const cases[] = {
        {"three colours", cycling_rings(12, 3), nothing},
        {"last band three rings", narrow_last, nothing},
        {"scrolled", cycling_rings(12, 5), [](Machine& m) { m.vdp.vram[0xFC01] = 1; }},
        {"scrolled vertically", cycling_rings(12, 5), [](Machine& m) { m.vdp.vsram[0] = 2; }},
        {"a corner unflipped", cycling_rings(12, 5),
         [](Machine& m) { m.vdp.vram[0xC000 + 2 * 39] &= 0xF7; }},
        {"plane 32 cells", cycling_rings(12, 5), [](Machine& m) { m.vdp.regs[16] = 0; }},
        {"colour 0 bands", cycling_rings(12, 5),
         [](Machine& m) {
             // Patterns 1.. made transparent: every ring votes for colour 0.
             std::fill(m.vdp.vram + 32, m.vdp.vram + 32 * 300, std::uint8_t{0});
         }},
    };
    for (Case const& c : cases) {
        auto m = scene_machine();
        draw_tunnel(*m, c.rings);
        c.change(*m);
        bool recognised = true;
        auto const colours = tunnel_colours(*m, &recognised);
        EXPECT_FALSE(recognised) << c.name;
        EXPECT_TRUE(
            std::all_of(colours.begin(), colours.end(), [](std::uint8_t v) { return v == 0xEE; }))
            << c.name << ": the colours are left as they were";
    }
    // The same picture with its normal last band is recognised.
    RingColours wide_last = narrow_last;
    for (int r = 744; r < 748; ++r) wide_last[static_cast<std::size_t>(r)] = 3;
    auto m = scene_machine();
    draw_tunnel(*m, wide_last);
    bool recognised = false;
    (void)tunnel_colours(*m, &recognised);
    EXPECT_TRUE(recognised);
}

// A ring inside a colour-3 band whose quarter pixels are split evenly
// between 3 and another colour: the lower colour takes the ring.
TEST(PatchesTest, BonusTunnelEqualVotesTakeTheLowerColour) {
    RingColours const rings = cycling_rings(12, 5);  // ring 506 lies in a colour-3 band
    constexpr int kTied = 506;
    int pixels = 0;
    for (int y = 0; y < 112; ++y) {
        for (int x = 0; x < 160; ++x) pixels += patches::tunnel_ring(x, y) == kTied ? 1 : 0;
    }
    ASSERT_EQ(rings[kTied], 3);
    ASSERT_EQ(pixels % 2, 0) << "pick a ring with an even number of pixels";
    for (std::uint8_t other : {std::uint8_t{4}, std::uint8_t{2}}) {
        auto m = scene_machine();
        int changed = 0;
        draw_tunnel(*m, rings, [&](int x, int y, std::uint8_t& colour) {
            if (patches::tunnel_ring(x, y) == kTied && changed < pixels / 2) {
                colour = other;
                ++changed;
            }
        });
        bool recognised = false;
        auto const colours = tunnel_colours(*m, &recognised);
        // 3 wins over 4 and the band goes on; 2 wins over 3 and breaks it.
        EXPECT_EQ(recognised, other == 4) << int{other};
        if (recognised) {
            EXPECT_EQ(colours[kTied], 3);
        }
    }
}

// --- Scene detection ---------------------------------------------------------------

struct SceneCase {
    char const* name;
    void (*setup)(Machine&);
    int kind;              // special_scene
    std::uint8_t wide;     // scene_wide
    std::uint8_t special;  // special_wide
};

// The special stage sets its own clips.
void special_stage(Machine& m) {
    set_clip_a(m, 16, 304);
    set_clip_b(m, 16, 303, 4, 219);
}

void bonus_tunnel_scene(Machine& m) {
    set_clip_b(m, 0, 319, 0, 223);
    set_clip_a(m, 0, 320);
    draw_tunnel(m, cycling_rings(12, 5));
}

void final_boss(Machine& m) {
    set_clip_b(m, 0, 319, 0, 223);
    set_clip_a(m, 0, 320);
    scroll_level(m, 7, 2);
}

void plain_level(Machine& m) {
    m.sdram[0x4442] = 0;  // no special code
    scroll_level(m, 3, 1);
}

TEST(PatchesTest, SceneDetection) {
    SceneCase const cases[] = {
        {"special stage", special_stage, 1, 1, 1},
        {"bonus tunnel", bonus_tunnel_scene, 3, 1, 1},
        {"final boss", final_boss, 4, 1, 1},
        {"plain level", plain_level, 0, 1, 0},
        {"boss signature but another level",
         [](Machine& m) {
             final_boss(m);
             scroll_level(m, 7, 1);
         },
         0, 1, 0},
        {"level without the scroll hooks",
         [](Machine& m) {
             plain_level(m);
             m.scene_keys[1] = -1;
         },
         0, 0, 0},
        {"scroll hooks of another scene",
         [](Machine& m) {
             plain_level(m);
             ss::set_ram16(m, ss::kLevelWord, 2);
         },
         0, 0, 0},
        {"level at 32 cells",
         [](Machine& m) {
             plain_level(m);
             m.vdp.regs[16] = 0;
         },
         0, 0, 0},
        {"widescreen off",
         [](Machine& m) {
             special_stage(m);
             m.wide_on = 0;
         },
         0, 0, 0},
        {"results screen without the stage before it", [](Machine&) {}, 0, 0, 0},
        {"nothing", [](Machine& m) { m.sdram[0x4442] = 0; }, 0, 0, 0},
    };
    for (SceneCase const& c : cases) {
        auto m = scene_machine();
        c.setup(*m);
        patches::begin_frame(*m);
        EXPECT_EQ(m->special_scene, c.kind) << c.name;
        EXPECT_EQ(m->scene_wide, c.wide) << c.name;
        EXPECT_EQ(m->special_wide, c.special) << c.name;
        EXPECT_EQ(m->ring_count, c.kind == 3 ? 1152 : 0) << c.name;
        EXPECT_EQ(m->fb_shift, c.kind != 0 ? 40 : 0) << c.name;
        if (c.kind != 0) {
            EXPECT_EQ(sdram_s16(*m, 0x06003844), 0) << c.name;
            EXPECT_EQ(sdram_s16(*m, 0x06003846), 319 + 80) << c.name;
        }
    }
}

TEST(PatchesTest, SpecialScenesPatchTheirCode) {
    // The special stage: projection centre, clip B and clip A.
    auto stage = scene_machine();
    special_stage(*stage);
    patches::begin_frame(*stage);
    EXPECT_EQ(stage->sdram[0x4445], 40 / 2 + 80);
    EXPECT_EQ(stage->sdram[0x4C61], 40 / 2 + 80);
    EXPECT_EQ(sdram_s16(*stage, 0x06003834), -40);
    EXPECT_EQ(sdram_s16(*stage, 0x06003836), 360);
    EXPECT_EQ(stage->special_flags[1], 1);
    EXPECT_EQ(sdram_s16(*stage, 0x06003848), 4);
    // Next frame the widened stage is still the special stage.
    patches::begin_frame(*stage);
    EXPECT_EQ(stage->special_scene, 1);
    EXPECT_TRUE(patches::special_stage_active(*stage));

    // The bonus tunnel: the centring instruction and both clips, M = 40
    // rounded up from 33.
    auto tunnel = scene_machine();
    tunnel->wide = 33;
    bonus_tunnel_scene(*tunnel);
    patches::begin_frame(*tunnel);
    EXPECT_EQ(tunnel->special_scene, 3);
    EXPECT_EQ(tunnel->sdram[0x0CE7], (40 - 96) & 0xFF);
    EXPECT_EQ(sdram_s16(*tunnel, 0x06003846), 399);
    EXPECT_EQ(sdram_s16(*tunnel, 0x06003834), -40);
    EXPECT_EQ(sdram_s16(*tunnel, 0x06003836), 360);
    // With clip B widened it stays the tunnel.
    patches::begin_frame(*tunnel);
    EXPECT_EQ(tunnel->special_scene, 3);
    EXPECT_EQ(tunnel->ring_count, 1152);

    // The final boss moves the projection but not clip A.
    auto boss = scene_machine();
    final_boss(*boss);
    patches::begin_frame(*boss);
    EXPECT_EQ(boss->sdram[0x4445], 100);
    EXPECT_EQ(boss->special_flags[1], 0);
    EXPECT_EQ(sdram_s16(*boss, 0x06003834), -40) << "as the window of a level";
    patches::begin_frame(*boss);
    EXPECT_EQ(boss->special_scene, 4);
}

TEST(PatchesTest, StageToResultsInOneFrame) {
    auto m = scene_machine();
    special_stage(*m);
    patches::begin_frame(*m);
    ASSERT_EQ(m->special_scene, 1);
    // The game draws its results screen: full-screen clip B.
    set_clip_b(*m, 0, 319, 0, 223);
    patches::begin_frame(*m);
    EXPECT_EQ(m->special_scene, 2);
    EXPECT_EQ(m->sdram[0x4445], 80) << "the projection is put back";
    EXPECT_EQ(sdram_s16(*m, 0x06003834), 16) << "clip A is put back";
    EXPECT_EQ(sdram_s16(*m, 0x06003836), 304);
    EXPECT_EQ(sdram_s16(*m, 0x06003846), 399);
    EXPECT_EQ(m->special_flags[0], 1);
    // The table's positive X below 319 moved by M, from 319 on by 2M.
    EXPECT_EQ(sdram16(*m, 0x0600768C), 0x64 + 40);
    EXPECT_EQ(sdram16(*m, 0x06007690), 0x13F + 80);
    EXPECT_EQ(sdram16(*m, 0x06007694), 0x8005);
    EXPECT_TRUE(patches::results_table_shifted(*m, 40));
    // Shifted once for the scene: later frames leave it.
    patches::begin_frame(*m);
    EXPECT_EQ(m->special_scene, 2);
    EXPECT_EQ(sdram16(*m, 0x0600768C), 0x64 + 40);
}

TEST(PatchesTest, ChangingTheMarginReappliesThePatches) {
    auto m = scene_machine();
    special_stage(*m);
    patches::begin_frame(*m);
    m->wide = 24;
    patches::begin_frame(*m);
    EXPECT_EQ(m->special_scene, 1);
    EXPECT_EQ(m->fb_shift, 24);
    EXPECT_EQ(m->sdram[0x4445], 24 / 2 + 80);
    EXPECT_EQ(sdram_s16(*m, 0x06003846), 319 + 48);
    EXPECT_EQ(sdram_s16(*m, 0x06003834), -24);
    EXPECT_EQ(sdram_s16(*m, 0x06003836), 344);
}

// With both widescreen sizes 0 one frame puts every patch back, whatever
// scene made them.
TEST(PatchesTest, NoMarginsPutsEveryPatchBack) {
    struct Case {
        char const* name;
        void (*setup)(Machine&);
        bool results;  // the stage's results follow its first frame
    };
    Case const cases[] = {
        {"special stage", special_stage, false},
        {"bonus tunnel", bonus_tunnel_scene, false},
        {"final boss", final_boss, false},
        {"results screen", special_stage, true},
        {"plain level with the head-up display",
         [](Machine& m) {
             plain_level(m);
             set_clip_a(m, 0, 320);
             m.hud_edges = 1;
             m.wide_bottom = 8;
             ss::set_ram16(m, 0xFFC1DE, 2000);
         },
         false},
    };
    for (Case const& c : cases) {
        auto m = scene_machine();
        // The game's own state of the scene, before any patch.
        c.setup(*m);
        std::vector<std::uint8_t> unpatched(m->sdram, m->sdram + quarvel::kSdramSize);
        patches::begin_frame(*m);
        if (c.results) {
            set_clip_b(*m, 0, 319, 0, 223);
            std::copy(m->sdram + 0x3844, m->sdram + 0x384C, unpatched.begin() + 0x3844);
        }
        patches::begin_frame(*m);
        if (c.results) {
            ASSERT_EQ(m->special_scene, 2);
        }
        EXPECT_FALSE(std::equal(unpatched.begin(), unpatched.end(), m->sdram)) << c.name;
        m->wide = 0;
        m->wide_bottom = 0;
        patches::begin_frame(*m);
        EXPECT_TRUE(std::equal(unpatched.begin(), unpatched.end(), m->sdram)) << c.name;
        EXPECT_EQ(m->special_scene, 0) << c.name;
        EXPECT_EQ(m->scene_wide, 0) << c.name;
        EXPECT_EQ(m->fb_shift, 0) << c.name;
        EXPECT_EQ(m->hud_shift, 0) << c.name;
        EXPECT_EQ(m->special_found, 0) << c.name;
    }
}

TEST(PatchesTest, SpecialStageEntryMarksTheScene) {
    auto m = scene_machine();
    set_clip_b(*m, 0, 319, 0, 223);
    ss::set_ram16(*m, ss::kModeWord, 0x18);
    m->vdp.regs[16] = 0;
    patches::begin_frame(*m);
    EXPECT_EQ(m->scene_wide, 0);
    EXPECT_EQ(m->scene_wide_alt, 1);
    m->wide_on = 0;
    patches::begin_frame(*m);
    EXPECT_EQ(m->scene_wide_alt, 0);
}

// --- The drawing window and the head-up display --------------------------------

TEST(PatchesTest, DrawingWindowWidenedAndPutBack) {
    struct Case {
        char const* name;
        int left, right;
        std::uint32_t bottom;
        int new_left, new_right;
        std::uint32_t new_bottom;
    };
    // M = 40, v = 8.
    Case const cases[] = {
        {"the game's window", 0, 320, 0xDF00, -40, 360, (223 + 8) << 8},
        {"already widened", -40, 360, 0xE700, -40, 360, (223 + 8) << 8},
        {"widest", -80, 400, 0xEF00, -40, 360, (223 + 8) << 8},
        {"left past -80", -88, 320, 0xDF00, -88, 320, (223 + 8) << 8},
        {"right past 400", 0, 408, 0xDF00, 0, 408, (223 + 8) << 8},
        {"left not a multiple of 8", -4, 320, 0xDF00, -4, 320, (223 + 8) << 8},
        {"right short", 0, 312, 0xDF00, 0, 312, (223 + 8) << 8},
        {"bottom above the range", 0, 320, 0xDE00, -40, 360, 0xDE00},
        {"bottom with a low byte", 0, 320, 0xDF01, -40, 360, 0xDF01},
    };
    for (Case const& c : cases) {
        auto m = scene_machine();
        m->wide_bottom = 8;
        plain_level(*m);
        set_clip_a(*m, c.left, c.right);
        put_sdram16(*m, 0x0600383C, static_cast<std::uint16_t>(c.bottom >> 16));
        put_sdram16(*m, 0x0600383E, static_cast<std::uint16_t>(c.bottom));
        patches::begin_frame(*m);
        EXPECT_EQ(sdram_s16(*m, 0x06003834), c.new_left) << c.name;
        EXPECT_EQ(sdram_s16(*m, 0x06003836), c.new_right) << c.name;
        EXPECT_EQ(sdram16(*m, 0x0600383E), c.new_bottom) << c.name;
        EXPECT_EQ(m->scene_wide_hold, 1) << c.name;
        EXPECT_EQ(m->sh2_patch_on, 1) << c.name;
        EXPECT_EQ(m->polygon_margin, 40) << c.name;

        // The scene ends: the window comes back from the ROM's words where
        // it still has the widened shape.
        m->scene_keys[1] = -1;
        patches::begin_frame(*m);
        EXPECT_EQ(m->scene_wide, 0) << c.name;
        EXPECT_EQ(m->scene_wide_hold, 0) << c.name;
        EXPECT_EQ(m->sh2_patch_on, 0) << c.name;
        EXPECT_EQ(m->polygon_margin, 0) << c.name;
        bool const widened = c.new_left >= -80 && c.new_left <= 0 && c.new_right >= 320 &&
                             c.new_right <= 400 && c.new_left % 8 == 0 && c.new_right % 8 == 0;
        EXPECT_EQ(sdram_s16(*m, 0x06003834), widened ? 0 : c.new_left) << c.name;
        EXPECT_EQ(sdram_s16(*m, 0x06003836), widened ? 320 : c.new_right) << c.name;
        bool const ours =
            c.new_bottom >= 0xDF00 && c.new_bottom <= 0xEF00 && (c.new_bottom & 0xFF) == 0;
        EXPECT_EQ(sdram16(*m, 0x0600383E), ours ? 0xDF00 : c.new_bottom) << c.name;
    }

    // An image too short to hold the window leaves it as it stands.
    auto short_image = quarvel::testing::rom_image({}, 0x20000);
    auto m = quarvel::testing::boot_image(short_image);
    m->wide_on = 1;
    m->wide = 40;
    plain_level(*m);
    put_sdram16(*m, 0x0600383E, 0xDF00);
    set_clip_a(*m, 0, 320);
    patches::begin_frame(*m);
    m->scene_keys[1] = -1;
    patches::begin_frame(*m);
    EXPECT_EQ(sdram_s16(*m, 0x06003834), -40);
    EXPECT_EQ(sdram16(*m, 0x0600383E), 223u << 8);
    EXPECT_EQ(m->scene_wide_hold, 0);
}

TEST(PatchesTest, HudMovesToTheWidenedEdges) {
    auto m = scene_machine();
    plain_level(*m);
    m->hud_edges = 1;
    ss::set_ram16(*m, 0xFFC1DE, 1000);  // far from the level's start: no cut
    patches::begin_frame(*m);
    EXPECT_EQ(m->hud_shift, 40);
    EXPECT_EQ(m->sdram[0x0CA3], (32 - 40) & 0xFF);
    // Near the level's start the left cut keeps the display clear of it.
    ss::set_ram16(*m, 0xFFC1DE, 10);
    patches::begin_frame(*m);
    EXPECT_EQ(m->hud_shift, 40 - 30);
    // Without the option the display goes back.
    m->hud_edges = 0;
    patches::begin_frame(*m);
    EXPECT_EQ(m->hud_shift, 0);
    EXPECT_EQ(m->sdram[0x0CA3], 32);
}

// --- The hub ---------------------------------------------------------------------

TEST(PatchesTest, MarginCut) {
    auto m = scene_machine();
    ss::set_ram16(*m, ss::kPlaceWord, 3);
    ss::set_ram16(*m, 0xFFC1DE, 10);
    auto cut = patches::margin_cut(*m, 80);
    EXPECT_EQ(cut.left, 70);
    EXPECT_EQ(cut.right, 0);
    EXPECT_EQ(cut.hud_left, 0);
    ss::set_ram16(*m, 0xFFC1DE, 0xFFF0);  // -16: the whole margin
    EXPECT_EQ(patches::margin_cut(*m, 80).left, 80);
    ss::set_ram16(*m, 0xFFC1DE, 200);
    EXPECT_EQ(patches::margin_cut(*m, 80).left, 0);
    // An ending scene of the hub cuts nothing.
    ss::set_ram16(*m, 0xFFC1DE, 10);
    m->cut_active = 1;
    cut = patches::margin_cut(*m, 80);
    EXPECT_EQ(cut.left, 0);
    EXPECT_EQ(cut.right, 0);
    EXPECT_EQ(cut.hud_left, 0);

    // In the hub the range cuts count, or in a room the section cuts on
    // the flagged side.
    m->cut_active = 0;
    ss::set_ram16(*m, ss::kPlaceWord, 7);
    ss::set_ram16(*m, ss::kLevelWord, 1);
    m->lobby_box[0] = 20;
    m->lobby_box[1] = 90;
    m->lobby_box[2] = 5;
    m->lobby_box[3] = 6;
    m->lobby_left = 1;
    m->lobby_right = 0;
    cut = patches::margin_cut(*m, 80);
    EXPECT_EQ(cut.left, 20);
    EXPECT_EQ(cut.right, 80);
    EXPECT_EQ(cut.hud_left, 70);
    m->rules_on = 1;
    cut = patches::margin_cut(*m, 80);
    EXPECT_EQ(cut.left, 5);
    EXPECT_EQ(cut.right, 80);
    EXPECT_EQ(cut.hud_left, 70);
}

void set_range(Machine& m, int upper, int lower) {
    ss::set_ram16(m, 0xFFC1E6, static_cast<std::uint16_t>(upper));
    ss::set_ram16(m, 0xFFC1E8, static_cast<std::uint16_t>(lower));
}

void set_camera(Machine& m, int x, int y) {
    ss::set_ram16(m, 0xFFC1DE, static_cast<std::uint16_t>(x));
    ss::set_ram16(m, 0xFFC1EE, static_cast<std::uint16_t>(y));
}

TEST(PatchesTest, LobbyRangeCuts) {
    struct Case {
        char const* name;
        int upper, lower, camera;
        int left, right;
    };
    // m = 40: a range of 80 or more cuts nothing.
    Case const cases[] = {
        {"range wide enough", 1080, 1000, 1040, 0, 0},
        {"narrow, at the right end", 1050, 1000, 1030, 10, 20},
        {"narrow, at the left end", 1050, 1000, 1000, 40, 0},
        {"one screen", 1000, 1000, 1000, 40, 40},
    };
    for (Case const& c : cases) {
        auto m = scene_machine();
        ss::set_ram16(*m, ss::kPlaceWord, 7);
        set_range(*m, c.upper, c.lower);
        set_camera(*m, c.camera, 0);
        patches::lobby_margins(*m, 40);
        EXPECT_EQ(m->lobby_box[0], c.left) << c.name;
        EXPECT_EQ(m->lobby_box[1], c.right) << c.name;
        EXPECT_EQ(m->lobby_left, c.left != 0 ? 1 : 0) << c.name;
        EXPECT_EQ(m->lobby_right, c.right != 0 ? 1 : 0) << c.name;
        EXPECT_EQ(m->alt_palette_on, 0) << c.name;
    }
}

// Section k's colour j: each section has its own red, so every word of
// one section differs from the same word of another.
std::uint16_t section_word(int k, int j) {
    return static_cast<std::uint16_t>(((4 * (j >> 3) + 2) & 0xE) << 8 | ((2 * j) & 0xE) << 4 |
                                      ((6 * k + 2) & 0xE));
}

// The section bounds at 0x922A and, at 0xBA764 + 10 x (time of day / 2),
// five offsets to the sections' palettes for CRAM words 8..39.
std::vector<std::uint8_t> hub_image(bool bounds) {
    auto image = scene_image();
    if (bounds) {
        std::uint16_t const words[] = {384, 1216, 2304, 4112, 0x8000};
        for (std::uint32_t k = 0; k < 5; ++k) put16(image, 0x922A + 2 * k, words[k]);
    }
    std::uint32_t const table = 0xBA764 + 10;  // time of day 2 or 3
    for (std::uint32_t k = 0; k < 5; ++k) {
        std::uint32_t const entry = table + 2 * k;
        std::uint32_t const palette = 0xBB000 + 64 * k;
        put16(image, entry, static_cast<std::uint16_t>(palette - entry));
        for (std::uint32_t j = 0; j < 32; ++j)
            put16(image, palette + 2 * j, section_word(static_cast<int>(k), static_cast<int>(j)));
    }
    return image;
}

// CRAM words 8..39 show section `k`'s palette but for `differ` words.
void show_section(Machine& m, int k, int differ) {
    for (int j = 0; j < 32; ++j)
        m.vdp.cram[8 + j] =
            j < differ ? static_cast<std::uint16_t>(0x0EEE - j) : section_word(k, j);
}

std::unique_ptr<Machine> hub_machine(bool bounds) {
    auto m = scene_machine(hub_image(bounds));
    ss::set_ram16(*m, ss::kPlaceWord, 7);
    ss::set_ram16(*m, ss::kLevelWord, 0);
    ss::set_ram16(*m, 0xFFDFF6, 3);
    set_range(*m, 5000, 0);
    return m;
}

TEST(PatchesTest, LobbySectionPalettes) {
    // The camera in section 1 (384..1215), 20 columns from its start: the
    // left margin (m = 40) reaches 20 columns into section 0.
    struct Case {
        char const* name;
        int shown;   // section whose palette CRAM holds
        int differ;  // words of it changed
        bool on;
    };
    Case const cases[] = {
        {"eight words differ", 1, 8, true},
        {"nine words differ", 1, 9, false},
    };
    for (Case const& c : cases) {
        auto m = hub_machine(true);
        set_camera(*m, 404, 0);
        show_section(*m, c.shown, c.differ);
        patches::lobby_margins(*m, 40);
        EXPECT_EQ(m->alt_palette_on, c.on ? 1 : 0) << c.name;
        if (c.on) {
            EXPECT_EQ(m->alt_palette_from, 0) << c.name;
            EXPECT_EQ(m->alt_palette_to, 20) << c.name;
            // Words CRAM holds as section 1 has them become section 0's;
            // the ones the game changed stay.
            for (int i = 8; i < 40; ++i) {
                int const j = i - 8;
                std::uint16_t const expected = j < c.differ ? m->vdp.cram[i] : section_word(0, j);
                EXPECT_EQ(m->alt_palette[i], expected) << c.name << " " << i;
            }
            for (int i = 0; i < 8; ++i) EXPECT_EQ(m->alt_palette[i], m->vdp.cram[i]);
        }
    }

    // Section 0's palette on screen: it is the reference, and the right
    // margin shows section 1 from its start at 384.
    auto before = hub_machine(true);
    set_camera(*before, 404, 0);
    show_section(*before, 0, 0);
    patches::lobby_margins(*before, 40);
    EXPECT_EQ(before->alt_palette_on, 1);
    EXPECT_EQ(before->alt_palette_from, 360);
    EXPECT_EQ(before->alt_palette_to, 400);
    EXPECT_EQ(before->alt_palette[8], section_word(1, 0));

    // At the right end of section 1 the override covers the right margin.
    auto right = hub_machine(true);
    set_camera(*right, 1216 - 10, 0);
    show_section(*right, 1, 0);
    patches::lobby_margins(*right, 40);
    EXPECT_EQ(right->alt_palette_on, 1);
    EXPECT_EQ(right->alt_palette_from, 400 - 30);
    EXPECT_EQ(right->alt_palette_to, 400);
    EXPECT_EQ(right->alt_palette[8], section_word(2, 0));

    // No section shows: the margins are cut at the section's ends.
    auto none = hub_machine(true);
    set_camera(*none, 404, 0);
    std::fill(none->vdp.cram, none->vdp.cram + 64, std::uint16_t{0x0EEE});
    patches::lobby_margins(*none, 40);
    EXPECT_EQ(none->alt_palette_on, 0);
    EXPECT_EQ(none->lobby_box[2], 20);
    EXPECT_EQ(none->lobby_box[0], 20);
    EXPECT_EQ(none->lobby_box[3], 0);

    // Without the four bounds at 0x922A only the range cuts are made.
    auto bare = hub_machine(false);
    set_range(*bare, 1000, 1000);
    set_camera(*bare, 404, 0);
    show_section(*bare, 1, 0);
    patches::lobby_margins(*bare, 40);
    EXPECT_EQ(bare->alt_palette_on, 0);
    EXPECT_EQ(bare->lobby_box[0], 40);
    EXPECT_EQ(bare->lobby_box[1], 0);
    EXPECT_EQ(bare->lobby_box[2], 0);

    // The table is read through the banked window: with bank 1 shown it
    // lies past this 1 MiB image, and nothing is overridden.
    auto banked = hub_machine(true);
    set_camera(*banked, 404, 0);
    show_section(*banked, 1, 0);
    banked->mars_regs.rom_bank = 1;
    patches::lobby_margins(*banked, 40);
    EXPECT_EQ(banked->alt_palette_on, 0);
    banked->mars_regs.rom_bank = 4;  // only the bank bits count
    patches::lobby_margins(*banked, 40);
    EXPECT_EQ(banked->alt_palette_on, 1);

    // Palette offsets that point past the image: no override.
    auto image = hub_image(true);
    put16(image, 0xBA764 + 10, 0x7FFF);
    auto past = scene_machine(std::vector<std::uint8_t>(image.begin(), image.begin() + 0xBB000));
    ss::set_ram16(*past, ss::kPlaceWord, 7);
    ss::set_ram16(*past, 0xFFDFF6, 3);
    set_range(*past, 5000, 0);
    set_camera(*past, 404, 0);
    patches::lobby_margins(*past, 40);
    EXPECT_EQ(past->alt_palette_on, 0);
}

TEST(PatchesTest, RoomRectangles) {
    auto m = scene_machine();
    set_range(*m, 1552, 1552);
    set_camera(*m, 1552, 0);
    patches::room_margins(*m);
    EXPECT_EQ(m->rules_on, 1);
    EXPECT_EQ(m->rules_from_line, 224);
    ASSERT_EQ(m->rule_count, 2);
    std::int32_t const first[5] = {m->rule_start[0], m->rule_end[0], m->rule_axis[0],
                                   m->rule_base[0], m->rule_period[0]};
    std::int32_t const second[5] = {m->rule_start[1], m->rule_end[1], m->rule_axis[1],
                                    m->rule_base[1], m->rule_period[1]};
    EXPECT_EQ(std::vector<std::int32_t>(first, first + 5),
              (std::vector<std::int32_t>{-16, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::int32_t>(second, second + 5),
              (std::vector<std::int32_t>{320, 336, 320, 0, 0}));

    set_range(*m, 2816, 2816);
    set_camera(*m, 2806, 20);
    patches::room_margins(*m);
    EXPECT_EQ(m->rules_from_line, 204);
    ASSERT_EQ(m->rule_count, 6);
    std::int32_t const expected[6][5] = {{-70, -62, -1000, 76, 80}, {-62, -22, -1000, 84, 72},
                                         {-22, 10, -1000, 76, 80},  {338, 354, -1000, 76, 80},
                                         {354, 394, -1000, 84, 72}, {394, 410, -1000, 76, 80}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m->rule_start[i], expected[i][0]) << i;
        EXPECT_EQ(m->rule_end[i], expected[i][1]) << i;
        EXPECT_EQ(m->rule_axis[i], expected[i][2]) << i;
        EXPECT_EQ(m->rule_base[i], expected[i][3]) << i;
        EXPECT_EQ(m->rule_period[i], expected[i][4]) << i;
    }

    // Another fixed X, or a range that is not fixed: no rectangles.
    set_range(*m, 3000, 3000);
    patches::room_margins(*m);
    EXPECT_EQ(m->rule_count, 0);
    set_range(*m, 2816, 2800);
    patches::room_margins(*m);
    EXPECT_EQ(m->rule_count, 0);
    EXPECT_EQ(m->rules_on, 1);
}

// The hub's lobby through the per-frame step: a room at one screen's width
// sets its rules, and the drawing window keeps clear of the cuts.
TEST(PatchesTest, LobbyThroughTheFrameStep) {
    auto m = hub_machine(true);
    scroll_level(*m, 7, 0);
    set_clip_a(*m, 0, 320);
    set_range(*m, 1552, 1552);
    set_camera(*m, 1552, 0);
    patches::begin_frame(*m);
    EXPECT_EQ(m->scene_wide, 1);
    EXPECT_EQ(m->rules_on, 1);
    EXPECT_EQ(m->rule_count, 2);
    EXPECT_EQ(m->lobby_left, 1);
    EXPECT_EQ(m->lobby_right, 1);
    // Both ends cut the whole margin: the window is the game's.
    EXPECT_EQ(sdram_s16(*m, 0x06003834), 0);
    EXPECT_EQ(sdram_s16(*m, 0x06003836), 320);
    // A range wide enough: no rules, the window widened.
    set_range(*m, 5000, 0);
    patches::begin_frame(*m);
    EXPECT_EQ(m->rules_on, 0);
    EXPECT_EQ(sdram_s16(*m, 0x06003834), -40);
    // An ending scene of the hub.
    scroll_level(*m, 7, 4);
    patches::begin_frame(*m);
    EXPECT_EQ(m->cut_active, 1);
}

// --- The final boss's plane A -------------------------------------------------------

TEST(PatchesTest, BossPlaneASpans) {
    auto make = [](int first_column, int columns, std::uint16_t scroll) {
        auto m = scene_machine();
        m->vdp.regs[2] = 0x30;
        m->vdp.regs[13] = 0x3F;
        m->vdp.regs[16] = 1;
        for (int c = first_column; c < first_column + columns; ++c) {
            std::uint32_t const at = 0xC000 + 2 * static_cast<std::uint32_t>(5 * 64 + (c % 64));
            m->vdp.vram[at + 1] = 0x01;
        }
        m->vdp.vram[0xFC00] = static_cast<std::uint8_t>(scroll >> 8);
        m->vdp.vram[0xFC01] = static_cast<std::uint8_t>(scroll);
        return m;
    };
    // Columns 10..19 (80 pixels) with the plane scrolled by 0: they show at
    // 80..159, and again at 592 and -432: none in a margin.
    auto centre = make(10, 10, 0);
    patches::boss_plane_a_margins(centre->vdp, 40);
    EXPECT_EQ(centre->vdp.plane_a_span_count, 0);
    // Scrolled by 260: 340..419 in the right margin, held to 360; and
    // -172..-93 which does not reach -40.
    auto right = make(10, 10, 260);
    patches::boss_plane_a_margins(right->vdp, 40);
    ASSERT_EQ(right->vdp.plane_a_span_count, 1);
    EXPECT_EQ(right->vdp.plane_a_span_start[0], 340);
    EXPECT_EQ(right->vdp.plane_a_span_end[0], 360);
    // Columns 60..3 going round (64 pixels), scroll 0: -32..31 crosses the
    // screen's edge; with scroll 420 at 388..451 and -124..-61: out of reach
    // for m = 40, both in reach for m = 80.
    auto round = make(60, 8, 420);
    patches::boss_plane_a_margins(round->vdp, 80);
    ASSERT_EQ(round->vdp.plane_a_span_count, 2);
    EXPECT_EQ(round->vdp.plane_a_span_start[0], -80);
    EXPECT_EQ(round->vdp.plane_a_span_end[0], -60);
    EXPECT_EQ(round->vdp.plane_a_span_start[1], 388);
    EXPECT_EQ(round->vdp.plane_a_span_end[1], 400);
    // Columns 0..59 (480 pixels) scrolled by 480: the copy two plane widths
    // to the left, -544..-65, is the one that reaches the left margin.
    auto wide = make(0, 60, 480);
    patches::boss_plane_a_margins(wide->vdp, 80);
    ASSERT_EQ(wide->vdp.plane_a_span_count, 1);
    EXPECT_EQ(wide->vdp.plane_a_span_start[0], -80);
    EXPECT_EQ(wide->vdp.plane_a_span_end[0], -64);
    patches::boss_plane_a_margins(round->vdp, 0);
    EXPECT_EQ(round->vdp.plane_a_span_count, 0);
    auto empty = make(0, 0, 0);
    patches::boss_plane_a_margins(empty->vdp, 40);
    EXPECT_EQ(empty->vdp.plane_a_span_count, 0);
    auto full = make(0, 64, 0);
    patches::boss_plane_a_margins(full->vdp, 40);
    EXPECT_EQ(full->vdp.plane_a_span_count, 0);
    auto lines = make(10, 10, 260);
    lines->vdp.regs[11] = 3;
    patches::boss_plane_a_margins(lines->vdp, 40);
    EXPECT_EQ(lines->vdp.plane_a_span_count, 0);
}

// --- Level polygons through the master SH-2 -------------------------------------

// A plain level whose polygon routine stands in SDRAM, the hidden frame
// buffer's lines 512 bytes apart from byte 512.
std::unique_ptr<Machine> polygon_level() {
    auto m = scene_machine();
    plain_level(*m);
    m->wide_bottom = 8;
    put_sdram16(*m, 0x0600485A, 0x4F26);  // lds.l @r15+,pr
    put_sdram16(*m, 0x0600485C, 0x000B);  // rts
    put_sdram16(*m, 0x0600485E, 0x0009);  // nop
    m->mars_regs.fb_shown = 0;
    for (std::uint32_t g = 0; g < 224; ++g) {
        std::uint32_t const entry = 256 + 256 * g;
        m->fb[1][2 * g] = static_cast<std::uint8_t>(entry >> 8);
        m->fb[1][2 * g + 1] = static_cast<std::uint8_t>(entry);
    }
    // Across the left edge, lines 10..20, x -60..30.
    std::int16_t const vertices[4][2] = {{-60, 10}, {30, 10}, {30, 20}, {-60, 20}};
    m->sdram[0x20000] = 4;
    for (std::uint32_t i = 0; i < 4; ++i) {
        put_sdram16(*m, 0x06020001 + 4 * i, static_cast<std::uint16_t>(vertices[i][0]));
        put_sdram16(*m, 0x06020003 + 4 * i, static_cast<std::uint16_t>(vertices[i][1]));
    }
    return m;
}

void run_polygon_routine(Machine& m, int cpu, std::uint32_t polygon) {
    sh2::State& s = m.sh2[cpu];
    s.r[1] = polygon;
    s.r[13] = 0x00005A6B;
    s.r[15] = 0x06030000;
    s.pr = 0x06004860;
    s.pc = 0x06004858;
    s.budget = 40;
    sh2::interp_block(s);
}

std::uint32_t margin_at(int x, int y) {
    return static_cast<std::uint32_t>((512 + 512 * y + x) & 0x1FFFF);
}

std::size_t nonzero(std::uint8_t const* buffer) {
    return static_cast<std::size_t>(
        std::count_if(buffer, buffer + 0x20000, [](std::uint8_t v) { return v != 0; }));
}

TEST(PatchesTest, LevelPolygonsThroughTheFrameStep) {
    for (std::uint32_t polygon : {0x06020000u, 0x26020000u, 0x06060000u}) {
        SCOPED_TRACE(polygon);
        auto m = polygon_level();
        patches::begin_frame(*m);
        ASSERT_EQ(m->sh2_patch_on, 1);
        ASSERT_EQ(m->polygon_margin, 40);
        m->choose_sh2_hook();
        std::vector<std::uint8_t> const picture(m->fb[1], m->fb[1] + 0x20000);
        run_polygon_routine(*m, 1, polygon);  // the slave draws no margins
        EXPECT_EQ(nonzero(m->wide_fb[1]), 0u);
        run_polygon_routine(*m, 0, polygon);
        EXPECT_EQ(m->sh2[0].pc, 0x06004860u);
        // Only x -40..-1 of lines 10..20: the margin in use, outside the picture.
        EXPECT_EQ(nonzero(m->wide_fb[1]), 11u * 40u);
        EXPECT_EQ(nonzero(m->wide_fb[0]), 0u);
        for (int y = 10; y <= 20; ++y) {
            EXPECT_EQ(m->wide_fb[1][margin_at(-40, y)], 0x5A);  // even x: the high byte
            EXPECT_EQ(m->wide_fb[1][margin_at(-39, y)], 0x6B);
            EXPECT_EQ(m->wide_fb[1][margin_at(-41, y)], 0);
            EXPECT_EQ(m->wide_fb[1][margin_at(0, y)], 0);
        }
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(), m->fb[1]));
    }
}

// The game's own 160-word line fills: in the polygon's colour within its
// lines they keep the margins the polygon drew; others clear them.
TEST(PatchesTest, LineFillsKeepThePolygonsMargins) {
    struct Fill {
        char const* name;
        int line;
        std::uint16_t data;
        std::uint16_t words;
        bool kept;
    };
    Fill const fills[] = {
        {"colour and line of the polygon", 15, 0x5A6B, 160, true},
        {"another colour", 15, 0x5A6C, 160, false},
        {"a line below it", 22, 0x5A6B, 160, false},
        {"a longer fill", 15, 0x5A6B, 161, false},
    };
    for (Fill const& f : fills) {
        auto m = polygon_level();
        patches::begin_frame(*m);
        m->choose_sh2_hook();
        run_polygon_routine(*m, 0, 0x06020000);
        // Below the polygon the margin holds what something else drew there.
        if (f.line > 20) m->wide_fb[1][margin_at(-20, f.line)] = 0x5A;
        ASSERT_EQ(m->wide_fb[1][margin_at(-20, f.line)], 0x5A) << f.name;
        m->vdp32x_write(0x104, static_cast<std::uint16_t>(f.words - 1), 2);
        m->vdp32x_write(0x106, static_cast<std::uint16_t>(256 + 256 * f.line), 2);
        m->vdp32x_write(0x108, f.data, 2);
        std::uint8_t const expected = f.kept ? 0x5A : static_cast<std::uint8_t>(f.data >> 8);
        EXPECT_EQ(m->wide_fb[1][margin_at(-20, f.line)], expected) << f.name;
    }
}

// --- States saved in a widened scene ---------------------------------------------

// A saved state loaded into a fresh machine runs the same frames as the
// machine that went on.
TEST(PatchesTest, StateSavedInAWidenedSceneRunsOnTheSame) {
    auto const program = quarvel::testing::guest_program("row_shift_loop");
    ASSERT_FALSE(program.empty());
    auto const image = scene_image(program);
    struct Case {
        char const* name;
        void (*setup)(Machine&);
        int kind;
    };
    Case const cases[] = {
        {"plain level",
         [](Machine& m) {
             plain_level(m);
             set_clip_a(m, 0, 320);
             m.hud_edges = 1;
             m.wide_bottom = 8;
             ss::set_ram16(m, 0xFFC1DE, 2000);
         },
         0},
        {"special stage", special_stage, 1},
    };
    for (Case const& c : cases) {
        auto a = scene_machine(image);
        c.setup(*a);
        for (int f = 0; f < 3; ++f) (void)a->run_frame();
        ASSERT_EQ(a->scene_wide, 1) << c.name;
        ASSERT_EQ(a->special_scene, c.kind) << c.name;
        std::vector<std::uint8_t> const file = quarvel::savestate::save(*a, {}, 0, 0);
        auto b = quarvel::testing::boot_image(image);
        std::string error;
        ASSERT_TRUE(quarvel::savestate::load(*b, file, &error)) << error;
        // Both go on, and change the margin halfway: the patches are made
        // again from what the state carried.
        for (int f = 0; f < 4; ++f) {
            if (f == 2) a->wide = b->wide = 24;
            (void)a->run_frame();
            (void)b->run_frame();
            EXPECT_EQ(std::memcmp(a->sdram, b->sdram, sizeof a->sdram), 0) << c.name << " " << f;
            EXPECT_EQ(std::memcmp(a->work_ram, b->work_ram, sizeof a->work_ram), 0) << c.name;
            EXPECT_TRUE(a->frame_rgba == b->frame_rgba) << c.name << " " << f;
            EXPECT_EQ(a->special_scene, b->special_scene) << c.name;
            EXPECT_EQ(a->fb_shift, b->fb_shift) << c.name;
            EXPECT_EQ(a->hud_shift, b->hud_shift) << c.name;
        }
        EXPECT_EQ(a->scene_wide, 1) << c.name;
        EXPECT_EQ(a->out_width, 256 + 48) << c.name;  // the guest leaves the VDP at 32 cells
    }
}

// --- Pictures -------------------------------------------------------------------

#ifndef QUARVEL_GOLDEN_DIR
#error "the build names the golden folder"
#endif

// The widened frame as the VDP and the compositor make it after the
// per-frame step, without running the processors.
std::vector<std::uint32_t> render_frame(Machine& m) {
    patches::begin_frame(m);
    int const width = 320 + 2 * std::clamp(m.wide, 0, 80);
    for (int line = 0; line < 224; ++line) m.render_output_line(line, line);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * 224);
    for (int y = 0; y < 224; ++y) {
        std::copy_n(m.frame_rgba.data() + static_cast<std::ptrdiff_t>(y) * Machine::kFrameWidth,
                    width, picture.data() + static_cast<std::ptrdiff_t>(y) * width);
    }
    return picture;
}

void display_on(Machine& m) {
    m.vdp.regs[1] = 0x44;   // display on
    m.vdp.regs[4] = 0x07;   // plane B at 0xE000, left empty
    m.vdp.regs[12] = 0x81;  // 40 cells
}

void put_vram16(Machine& m, std::uint32_t at, std::uint16_t value) {
    m.vdp.vram[at & 0xFFFF] = static_cast<std::uint8_t>(value >> 8);
    m.vdp.vram[(at + 1) & 0xFFFF] = static_cast<std::uint8_t>(value);
}

// The bonus tunnel with a 64-pixel margin: the rings go on into both margins.
TEST(PatchesTest, BonusTunnelPicture) {
    auto m = scene_machine();
    m->wide = 64;
    bonus_tunnel_scene(*m);
    display_on(*m);
    std::uint16_t const colours[6] = {0x0000, 0x000E, 0x00EE, 0x00E0, 0x0E00, 0x0E0E};
    for (int i = 0; i < 6; ++i) m->vdp.cram[i] = colours[i];
    auto const picture = render_frame(*m);
    ASSERT_EQ(m->special_scene, 3);
    ASSERT_EQ(m->ring_count, 1152);
    // In the margins each pixel has its ring's colour.
    for (int y : {0, 111, 223}) {
        for (int x : {0, 40, 63, 384, 447}) {
            int const r = patches::tunnel_ring(x - 64, y);
            std::uint32_t const expected = quarvel::Vdp::cram_to_rgb(
                m->vdp.cram[m->ring_colours[static_cast<std::size_t>(r)]]);
            EXPECT_EQ(picture[static_cast<std::size_t>(y * 448 + x)], expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, "patches_bonus_tunnel", 448,
                                                 224, picture.data()));
}

// The hub's lobby in section 1, 20 columns from its start: the left margin's
// first 20 columns show section 0's colours where CRAM holds section 1's.
TEST(PatchesTest, LobbyPicture) {
    auto m = hub_machine(true);
    scroll_level(*m, 7, 0);
    set_camera(*m, 404, 0);
    show_section(*m, 1, 0);
    display_on(*m);
    m->vdp.regs[2] = 0x30;  // plane A at 0xC000
    m->vdp.regs[13] = 0x3F;
    // Two tiles of vertical stripes: colours 8..15 of palette line 0, and
    // 1..8 of palette line 1.
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            m->vdp.vram[32 + y * 4 + x] = static_cast<std::uint8_t>((8 + 2 * x) << 4 | (9 + 2 * x));
            m->vdp.vram[64 + y * 4 + x] = static_cast<std::uint8_t>((1 + 2 * x) << 4 | (2 + 2 * x));
        }
    }
    for (std::uint32_t row = 0; row < 32; ++row) {
        for (std::uint32_t column = 0; column < 64; ++column) {
            std::uint16_t const entry = (row / 2 + column) % 2 == 0 ? 0x0001 : 0x2002;
            put_vram16(*m, 0xC000 + 2 * (row * 64 + column), entry);
        }
    }
    auto const picture = render_frame(*m);
    ASSERT_EQ(m->scene_wide, 1);
    ASSERT_EQ(m->alt_palette_on, 1);
    ASSERT_EQ(m->alt_palette_to, 20);
    // Screen x -40 is plane column 59 (line 1's tile), colour 1: CRAM word
    // 17, section 1's word 9, shown as section 0's. At x -20 (column 61,
    // colour 5) past the override, CRAM word 21 as it is.
    EXPECT_EQ(picture[0], quarvel::Vdp::cram_to_rgb(section_word(0, 9)));
    EXPECT_EQ(picture[20], quarvel::Vdp::cram_to_rgb(section_word(1, 13)));
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, "patches_lobby", 400, 224,
                                                 picture.data()));
}

// Plane A in palette line 2 (colours 1..8, CRAM words 33..40): in the
// override the neighbouring section's last eight words show too.
void third_line_lobby(Machine& m) {
    scroll_level(m, 7, 0);
    set_camera(m, 404, 0);
    show_section(m, 1, 0);
    display_on(m);
    m.vdp.regs[2] = 0x30;  // plane A at 0xC000
    m.vdp.regs[13] = 0x3F;
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x)
            m.vdp.vram[64 + y * 4 + x] = static_cast<std::uint8_t>((1 + 2 * x) << 4 | (2 + 2 * x));
    }
    for (std::uint32_t cell = 0; cell < 64 * 32; ++cell) put_vram16(m, 0xC000 + 2 * cell, 0x4002);
    m.vdp.cram[40] = 0x0ECA;
}

TEST(PatchesTest, LobbyOverrideReachesCramWord39) {
    auto m = hub_machine(true);
    third_line_lobby(*m);
    auto const picture = render_frame(*m);
    ASSERT_EQ(m->alt_palette_on, 1);
    ASSERT_EQ(m->alt_palette_to, 20);
    // Screen x -40 is plane column 59, colour 1: CRAM word 33, section 1's
    // word 25, shown as section 0's; colour 7 at x -34 is word 39. Colour 8
    // (CRAM word 40) lies past the override, and so does x -20.
    EXPECT_EQ(picture[0], quarvel::Vdp::cram_to_rgb(section_word(0, 25)));
    EXPECT_EQ(picture[6], quarvel::Vdp::cram_to_rgb(section_word(0, 31)));
    EXPECT_EQ(picture[7], quarvel::Vdp::cram_to_rgb(0x0ECA));
    EXPECT_EQ(picture[20], quarvel::Vdp::cram_to_rgb(section_word(1, 29)));
}

// The override is left out of the state and made again at the start of the
// next frame, so a restored machine shows the picture the saved one does,
// whatever its own override held.
TEST(PatchesTest, LobbyOverrideAfterAStateLoad) {
    auto saved = hub_machine(true);
    third_line_lobby(*saved);
    (void)render_frame(*saved);
    std::vector<std::uint8_t> block;
    quarvel::savestate::serialize(*saved, block, 0);
    auto restored = hub_machine(true);
    std::fill(std::begin(restored->alt_palette), std::end(restored->alt_palette),
              std::uint16_t{0x0E0E});
    restored->alt_palette_on = 0;
    std::string error;
    ASSERT_TRUE(quarvel::savestate::deserialize(*restored, block.data(), block.size(), 0, &error))
        << error;
    auto const expected = render_frame(*saved);
    auto const picture = render_frame(*restored);
    ASSERT_EQ(restored->alt_palette_on, 1);
    EXPECT_EQ(picture, expected);
    EXPECT_EQ(picture[0], quarvel::Vdp::cram_to_rgb(section_word(0, 25)));
}

}  // namespace
