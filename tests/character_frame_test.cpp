// The compositor's call of the character palettes: a 32X layer whose slot
// 0x12 shows character 0's ROM colours is drawn with the character file's
// colours, and without the object the frame keeps the game's colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/character_mods.h"
#include "runtime/compositor.h"
#include "runtime/log.h"
#include "runtime/rom.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/golden.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"

namespace quarvel {
namespace {

constexpr std::uint16_t rgb(int r, int g, int b) {
    return static_cast<std::uint16_t>(r | g << 5 | b << 10);
}

// Character 0's ROM colours: a grey ramp.
std::array<std::uint16_t, 18> rom_colours() {
    std::array<std::uint16_t, 18> c{};
    for (int i = 0; i < 18; ++i) c[static_cast<std::size_t>(i)] = rgb(6 + i, 6 + i, 6 + i);
    return c;
}

// The file's colours: a ramp from red through green to blue.
std::array<std::uint16_t, 18> new_colours() {
    std::array<std::uint16_t, 18> c{};
    for (int i = 0; i < 18; ++i) {
        int const r = i < 9 ? 31 - 3 * i : 0;
        int const g = i < 9 ? 3 * i : 31 - 3 * (i - 9);
        int const b = i < 9 ? 0 : 3 * (i - 9) + 4;
        c[static_cast<std::size_t>(i)] = rgb(r, g, b);
    }
    return c;
}

// The image the palettes are built from: character 0's pointer and colours.
Rom palette_rom() {
    std::vector<std::uint8_t> table = {0x00, 0x90, 0x00, 0x00};
    std::vector<std::uint8_t> colours;
    for (std::uint16_t c : rom_colours()) {
        colours.push_back(static_cast<std::uint8_t>(c >> 8));
        colours.push_back(static_cast<std::uint8_t>(c));
    }
    Rom rom;
    rom.image = testing::rom_image({{0x18E4, table}, {0x200000, colours}}, 0x400000);
    rom.length = rom.image.size();
    return rom;
}

// Packed pixels in frame buffer 0, in front of the planes: 18 bands of
// pixel values 0x13-0x24 (slot 0x12) over lines 40-183 of columns 60-259.
void add_slot_layer(Machine& m) {
    m.mars_regs.adapter_ctrl = 1;
    m.mars_regs.vdp_mode = 1;
    m.mars_regs.fb_shown = 0;
    auto const rom = rom_colours();
    for (int i = 0; i < 18; ++i)
        m.mars_palette[0x13 + i] =
            static_cast<std::uint16_t>(0x8000 | rom[static_cast<std::size_t>(i)]);
    m.mars_palette[1] = 0x8000 | rgb(31, 31, 0);
    m.sdram[0x4B00] = 0x12;  // character 0 is in slot 0x12
    for (int l = 0; l < 256; ++l) {
        std::uint32_t const words = 0x100 + 160 * static_cast<std::uint32_t>(l);
        m.fb[0][2 * l] = static_cast<std::uint8_t>(words >> 8);
        m.fb[0][2 * l + 1] = static_cast<std::uint8_t>(words);
        for (int x = 0; x < 320; ++x) {
            std::uint8_t v = 0;
            if (l >= 40 && l < 184 && x >= 60 && x < 260)
                v = static_cast<std::uint8_t>(0x13 + (l - 40) / 8);
            if (l >= 190 && l < 200 && x >= 60 && x < 260) v = 1;
            m.fb[0][2 * words + static_cast<std::uint32_t>(x)] = v;
        }
    }
}

std::vector<std::uint32_t> frame_of(bool with_palettes) {
    auto const program = testing::guest_program("render_scene");
    EXPECT_FALSE(program.empty());
    auto m = testing::boot_image(testing::rom_image({{0, program}}));
    add_slot_layer(*m);
    if (with_palettes) {
        CharacterMod mod;
        mod.id = 0;
        auto const colours = new_colours();
        for (int i = 0; i < 18; ++i) {
            mod.colours[static_cast<std::size_t>(i)] = colours[static_cast<std::size_t>(i)];
            mod.colour_set[static_cast<std::size_t>(i)] = true;
        }
        m->palettes = std::make_shared<CharacterPalettes>(palette_rom(), std::vector{mod});
        EXPECT_EQ(m->palettes->chars.size(), 1u);
    }
    for (int frame = 0; frame < 8; ++frame) (void)m->run_frame();
    EXPECT_EQ(m->out_width, 320);
    EXPECT_EQ(m->out_height, 224);
    // The game's own palette is never written.
    EXPECT_EQ(m->mars_palette[0x13], 0x8000 | rom_colours()[0]);
    std::vector<std::uint32_t> picture(320 * 224);
    for (int y = 0; y < 224; ++y) {
        for (int x = 0; x < 320; ++x)
            picture[static_cast<std::size_t>(y * 320 + x)] =
                m->frame_rgba[static_cast<std::size_t>(y * Machine::kFrameWidth + x)];
    }
    return picture;
}

TEST(CharacterFrame, SlotDrawnWithTheNewColours) {
    log_set_level(LogLevel::Error);  // the test image is an unknown ROM
    auto const plain = frame_of(false);
    auto const modded = frame_of(true);
    auto opaque = [](std::uint16_t c) { return mars_colour(c, false) | 0xFF000000u; };
    for (int band = 0; band < 18; ++band) {
        std::size_t const at = static_cast<std::size_t>((44 + 8 * band) * 320 + 150);
        EXPECT_EQ(plain[at], opaque(rom_colours()[static_cast<std::size_t>(band)])) << band;
        EXPECT_EQ(modded[at], opaque(new_colours()[static_cast<std::size_t>(band)])) << band;
    }
    // Everything outside the slot's bands is the same in both frames.
    for (int y = 0; y < 224; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (y >= 40 && y < 184 && x >= 60 && x < 260) continue;
            std::size_t const i = static_cast<std::size_t>(y * 320 + x);
            ASSERT_EQ(plain[i], modded[i]) << x << "," << y;
        }
    }
    EXPECT_TRUE(
        testing::matches_golden(QUARVEL_GOLDEN_DIR, "character_frame", 320, 224, modded.data()));
}

}  // namespace
}  // namespace quarvel
