// Character palettes: recognising a character's ROM colours in the 32X
// palette, plainly or under a fade, and handing back the new colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/character_mods.h"
#include "runtime/rom.h"
#include "tests/support/rom_image.h"

namespace quarvel {
namespace {

using Colours = std::array<std::uint16_t, 18>;

// Packs a 32X colour with red in the low five bits, then green, then blue. Nothing is masked, so
// each component must be 0 to 31 or it spills into the next.
constexpr std::uint16_t rgb(int r, int g, int b) {
    return static_cast<std::uint16_t>(r | g << 5 | b << 10);
}

// ROM colours of character id: distinct, all components 5..28.
Colours rom_colours(int id) {
    Colours c{};
    // Red rises with the pixel, which keeps the colours of one character apart, and the id shifts
    // green, which keeps the characters apart. With 5 as the lowest component, darkening by 4
    // clips nothing to 0.
    for (int i = 0; i < 18; ++i) c[i] = rgb(5 + i, 10 + (i + id) % 18, 28 - i);
    return c;
}

// Red 30 is above the highest red in rom_colours, 22, so a shimmer set cannot be mistaken for a
// character's plain colours. Green holds the set number and blue the place in the set.
std::array<std::uint16_t, 5> shimmer(int k) {
    std::array<std::uint16_t, 5> s{};
    for (int j = 0; j < 5; ++j) s[j] = rgb(30, k, j);
    return s;
}

// Lays out a pointer table, eight palettes of 36 bytes and the sixteen shimmer sets, words high
// byte first. Pointer 0x900000 stands for image offset 0x200000, so character 2 has pointer
// 0x900048 and its colours at 0x200048.
Rom make_rom(std::size_t size = 0x400000) {
    std::vector<std::uint8_t> table(32);
    std::vector<std::uint8_t> colours(8 * 36);
    for (int id = 0; id < 8; ++id) {
        std::uint32_t const p = 0x900000u + 36u * static_cast<std::uint32_t>(id);
        for (int b = 0; b < 4; ++b)
            table[id * 4 + b] = static_cast<std::uint8_t>(p >> (24 - 8 * b));
        Colours const c = rom_colours(id);
        for (int i = 0; i < 18; ++i) {
            // Sets bit 15 in the first colour of each palette, which the matching has to ignore.
            // For character 0 the colour 0x7145 is stored as 0xF145.
            colours[id * 36 + 2 * i] = static_cast<std::uint8_t>(c[i] >> 8 | (i == 0 ? 0x80 : 0));
            colours[id * 36 + 2 * i + 1] = static_cast<std::uint8_t>(c[i]);
        }
    }
    std::vector<std::uint8_t> sets(160);
    for (int k = 0; k < 16; ++k) {
        for (int j = 0; j < 5; ++j) {
            std::uint16_t const w = shimmer(k)[static_cast<std::size_t>(j)];
            sets[k * 10 + j * 2] = static_cast<std::uint8_t>(w >> 8);
            sets[k * 10 + j * 2 + 1] = static_cast<std::uint8_t>(w);
        }
    }
    Rom rom;
    rom.image = testing::rom_image({{0x18E4, table}, {0x200000, colours}, {0xE7BA, sets}}, size);
    rom.length = rom.image.size();
    return rom;
}

// Takes pixel values 1 to 18 and sets the flag with the colour; a colour without its flag does not
// count as set.
CharacterMod mod_for(int id, std::vector<std::pair<int, std::uint16_t>> const& set) {
    CharacterMod m;
    m.id = id;
    for (auto [pixel, colour] : set) {
        m.colours[static_cast<std::size_t>(pixel - 1)] = colour;
        m.colour_set[static_cast<std::size_t>(pixel - 1)] = true;
    }
    return m;
}

// The display state that the tests hand over: slots[id] holds the palette base for that character.
// Pixel 1 lies at base + 1, so show() leaves the entry at the base itself alone.
struct Frame {
    std::array<std::uint16_t, 256> palette{};
    std::array<std::uint8_t, 16> slots{};
    void show(int base, Colours const& c, std::uint16_t high = 0) {
        for (int i = 0; i < 18; ++i) palette[base + 1 + i] = c[i] | high;
    }
};

// Makes the faded input with apply_fade itself, so the display tests rest on the fixed results
// checked at the end of MatchFade.
Colours faded(Colours c, Fade const& f) {
    for (auto& v : c) v = apply_fade(v, f);
    return c;
}

TEST(CharacterPalettes, MatchFade) {
    Colours const ref = rom_colours(0);
    // Starts from values no fade here has, so that a match which forgets to write its result is
    // noticed.
    Fade f{9, 9};
    EXPECT_TRUE(match_fade(ref.data(), ref.data(), 18, &f));
    EXPECT_EQ(f.kind, 0);
    Colours const dark = faded(ref, {1, 4});
    EXPECT_TRUE(match_fade(dark.data(), ref.data(), 18, &f));
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.amount, 4);
    // Kind 2 caps each component: those at or below 10 stay, which no darkening by one amount
    // could produce.
    Colours const capped = faded(ref, {2, 10});
    EXPECT_TRUE(match_fade(capped.data(), ref.data(), 18, &f));
    EXPECT_EQ(f.kind, 2);
    EXPECT_EQ(f.amount, 10);
    Colours brighter = ref;
    // Raises one red from 8 to 9. A fade only lowers components, so a single brighter one rules
    // out the match.
    brighter[3] = static_cast<std::uint16_t>(brighter[3] + 1);
    EXPECT_FALSE(match_fade(brighter.data(), ref.data(), 18, &f));
    // Black fits both a cap at 0 and several darkenings. The answer is darkening by 31, although
    // 28 would already do for these colours.
    Colours const black{};
    EXPECT_TRUE(match_fade(black.data(), ref.data(), 18, &f));
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.amount, 31);
    // With a count of 0 there is nothing to read, so null pointers are allowed and the match is
    // plain.
    EXPECT_TRUE(match_fade(nullptr, nullptr, 0, &f));
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(apply_fade(0xFFFF, {0, 0}), 0x7FFF);
    // Darkening stops at 0: 3 - 4 gives 0, while 10 becomes 6 and 31 becomes 27.
    EXPECT_EQ(apply_fade(rgb(3, 10, 31), {1, 4}), rgb(0, 6, 27));
    EXPECT_EQ(apply_fade(rgb(3, 10, 31), {2, 8}), rgb(3, 8, 8));
}

TEST(CharacterPalettes, SubstitutesPlainAndFaded) {
    Rom const rom = make_rom();
    CharacterPalettes p(rom, {mod_for(0, {{1, 0x001F}})});
    ASSERT_EQ(p.chars.size(), 1u);
    Colours const ref = rom_colours(0);
    struct Case {
        char const* name;
        Fade fade;
    };
    Case const cases[] = {{"exact", {0, 0}}, {"darkened by 4", {1, 4}}, {"capped at 10", {2, 10}}};
    for (Case const& c : cases) {
        Frame f;
        f.slots[0] = 0x12;
        f.show(0x12, faded(ref, c.fade), 0x8000);
        // The base is 0x12, so this is pixel 1, the one recoloured entry. It is expected without
        // bit 15 while its neighbours keep theirs.
        f.palette[0x13] &= 0x7FFF;  // bit 15 is kept per entry
        std::uint16_t const* out = p.display(f.palette.data(), f.slots.data());
        ASSERT_NE(out, f.palette.data()) << c.name;
        // The new colour gets the same fade as the one it replaces: red 31 becomes 27 when
        // darkened by 4 and 10 when capped at 10.
        EXPECT_EQ(out[0x13], apply_fade(0x001F, c.fade)) << c.name;
        for (int i = 1; i < 18; ++i) {
            EXPECT_EQ(out[0x13 + i], f.palette[0x13 + i]) << c.name << " " << i;
        }
    }
    // Brighter than the ROM: left as the game set it, the caller's own pointer back.
    Frame f;
    f.slots[0] = 0x12;
    Colours bright = ref;
    bright[5] = static_cast<std::uint16_t>(bright[5] + 1);
    f.show(0x12, bright);
    EXPECT_EQ(p.display(f.palette.data(), f.slots.data()), f.palette.data());
}

TEST(CharacterPalettes, CopyAtBasePlus129OnlyWhenEqual) {
    Rom const rom = make_rom();
    CharacterPalettes p(rom, {mod_for(0, {{1, 0x001F}, {2, 0x03E0}})});
    Frame f;
    f.slots[0] = 0x12;
    f.show(0x12, rom_colours(0));
    // Equal to pixel 1 apart from bit 15, so this second copy is recoloured too and keeps its bit:
    // 0x801F. The entry after it differs from pixel 2 and stays, although pixel 2 has a new
    // colour.
    f.palette[0x12 + 129] = rom_colours(0)[0] | 0x8000;
    f.palette[0x12 + 130] = 0x1234;
    std::uint16_t const* out = p.display(f.palette.data(), f.slots.data());
    EXPECT_EQ(out[0x12 + 129], 0x801F);
    EXPECT_EQ(out[0x12 + 130], 0x1234);
}

TEST(CharacterPalettes, BlackSlotsAndMatchingByColours) {
    Rom const rom = make_rom();
    CharacterPalettes p(rom, {mod_for(2, {{1, 0x0001}}), mod_for(4, {{1, 0x0002}})});
    ASSERT_EQ(p.chars.size(), 2u);
    Frame f;
    f.slots[2] = 0x12;
    // The slot byte names character 4 while the entries hold character 2's colours. The colours
    // decide, so the result is 0x0001 and not 0x0002.
    f.slots[4] = 0x24;
    f.show(0x24, rom_colours(2));  // slot 0x24 shows character 2
    std::uint16_t const* out = p.display(f.palette.data(), f.slots.data());
    EXPECT_EQ(out[0x25], 0x0001);
    // All black: matched only by the character the slot byte names, and stays black.
    Frame black;
    black.slots[2] = 0x12;
    EXPECT_EQ(p.display(black.palette.data(), black.slots.data()), black.palette.data());
    Frame unnamed;
    EXPECT_EQ(p.display(unnamed.palette.data(), unnamed.slots.data()), unnamed.palette.data());
}

TEST(CharacterPalettes, ShimmerSets) {
    Rom const rom = make_rom();
    CharacterMod m = mod_for(7, {{1, 0x0011}, {3, 0x0033}});
    m.cycle_set[5] = true;
    m.cycles[5] = {0x0100, 0x0200, 0x0300, 0x0400, 0x0500};
    CharacterPalettes p(rom, {m});
    ASSERT_EQ(p.chars.size(), 1u);
    EXPECT_EQ(p.chars[0].cycle_count, 16);
    // Set 4 has no line of its own, so its second place, pixel 3, takes the mod's plain colour.
    EXPECT_EQ(p.chars[0].new_cycles[4][1], 0x0033);  // unset sets keep the file's colours
    Frame f;
    f.slots[7] = 0x24;
    Colours shown = rom_colours(7);
    // A shimmer set covers pixels 2 to 6, indices 1 to 5 here. Set 5 has its own new colours, and
    // they win over the plain colour given for pixel 3.
    for (int j = 0; j < 5; ++j) shown[1 + j] = shimmer(5)[static_cast<std::size_t>(j)];
    f.show(0x24, shown);
    std::uint16_t const* out = p.display(f.palette.data(), f.slots.data());
    EXPECT_EQ(out[0x25], 0x0011);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(out[0x26 + j], m.cycles[5][static_cast<std::size_t>(j)]);
    EXPECT_EQ(out[0x25 + 6], rom_colours(7)[6]);

    // An image cut short of the shimmer sets: no shimmer candidates.
    Rom short_rom = make_rom(0x400000);
    short_rom.length = 0xE800;
    CharacterPalettes plain(short_rom, {m});
    EXPECT_TRUE(plain.chars.empty());  // its palette pointer lies beyond the cut too
}

TEST(CharacterPalettes, CacheAndSkippedRecords) {
    Rom const rom = make_rom();
    CharacterPalettes none(rom, {CharacterMod{}, mod_for(9, {{1, 1}})});
    EXPECT_TRUE(none.chars.empty());  // no palette set, id out of range
    CharacterPalettes p(rom, {mod_for(0, {{1, 0x001F}})});
    Frame f;
    f.slots[0] = 0x12;
    f.show(0x12, rom_colours(0));
    std::uint16_t const* first = p.display(f.palette.data(), f.slots.data());
    // With no characters left, the same pointer and colour can only come from the earlier result,
    // so an unchanged palette and slot list must not be matched again.
    p.chars.clear();  // a second matching run would now find nothing
    for (int line = 0; line < 223; ++line) {
        EXPECT_EQ(p.display(f.palette.data(), f.slots.data()), first);
    }
    EXPECT_EQ(first[0x13], 0x001F);
}

}  // namespace
}  // namespace quarvel
