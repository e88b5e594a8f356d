// Character portraits composed from synthetic sprite banks in a ROM image,
// with a sprite pack's replacements and a character mod's colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/portrait.h"
#include "runtime/character_mods.h"
#include "runtime/rom.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_sheet.h"
#include "tests/support/rom_image.h"

namespace {

using quarvel::Portrait;
using quarvel::testing::guest_graphic;

// The palette index a test graphic holds at column c and row line, for a box whose top left is
// (x0, y0). Each third diagonal is transparent and the rest cycle through five values from first.
// With the corner at (-4, -6), column -3 of the top row gives 1 + 1 = 2. It has to agree with
// guest_graphic, as the expected pixels are worked out from it.
std::uint8_t value_at(int x0, int y0, int c, int line, std::uint8_t first) {
    return ((c - x0 + line - y0) % 3 == 0) ? 0 : static_cast<std::uint8_t>(first + (c - x0) % 5);
}

// A synthetic ROM with palettes for eight characters, into which the tests place banks and
// graphics. The palette pointers start at 0x900000 and the words at image offset 0x200000; both
// step by 0x40 per character and must stay paired.
struct BankRom {
    quarvel::Rom rom;
    BankRom() {
        rom.image = quarvel::testing::rom_image({}, 0x400000);
        for (std::uint32_t c = 0; c < 8; ++c) put32(0x18E4 + 4 * c, 0x900000 + 0x40 * c);
        for (std::uint32_t c = 0; c < 8; ++c) {
            for (std::uint32_t k = 0; k < 18; ++k) {
                // 0x0421 is one unit in each of the three channels, so the factor gives a grey
                // level. Entry 3 of character 0 is 4 * 0x0421 = 0x1084. The sum k + c is at most
                // 24, so the levels within one palette are all different, and tests can recognise
                // an entry by its colour.
                std::uint16_t const w = static_cast<std::uint16_t>(0x0421 * ((k + c) % 31 + 1));
                rom.image[0x200000 + 0x40 * c + 2 * k] = static_cast<std::uint8_t>(w >> 8);
                rom.image[0x200000 + 0x40 * c + 2 * k + 1] = static_cast<std::uint8_t>(w);
            }
        }
    }
    // Writes the most significant byte first, the order in which pointers are stored in the image.
    void put32(std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rom.image[at + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    // The copy does not check the end of the image, so the caller must choose an offset with
    // enough room behind it.
    void put(std::uint32_t at, std::vector<std::uint8_t> const& bytes) {
        std::copy(bytes.begin(), bytes.end(), rom.image.begin() + at);
    }
    // Bank `bank` at `table`: `count` frames, all `filler` but frame `last` = `special`.
    void bank(int bank, std::uint32_t table, int count, std::uint32_t filler, int special_frame,
              std::uint32_t special) {
        // The pointer for a bank is entry number bank of the list at 0xA0000, so bank 12 has its
        // word at 0xA0030. Setting that word to 0 takes the bank away.
        put32(0xA0000 + 4 * static_cast<std::uint32_t>(bank), 0x02000000 + table);
        for (int i = 0; i < count; ++i)
            put32(table + 4 * static_cast<std::uint32_t>(i),
                  0x02000000 + (i == special_frame ? special : filler));
    }
};

// Character 4: own bank frame 0, an 8 x 8 box from (-4, -6); second bank
// (12) frame 59, a 4 x 4 box from (-2, -2), drawn 8 left and 8 up.
BankRom character_four() {
    BankRom r;
    r.bank(4, 0xB0000, 1, 0xB1000, 0, 0xB1000);
    r.put(0xB1000, guest_graphic(-4, 4, -6, 1, 1));
    // Sixty frames make 59 the last valid number. The other frames share a 2 x 1 filler, so
    // picking a wrong frame would change the size of the card.
    r.bank(12, 0xB2000, 60, 0xB3000, 59, 0xB3100);
    r.put(0xB3000, guest_graphic(0, 2, 0, 0, 1));
    r.put(0xB3100, guest_graphic(-2, 2, -2, 1, 6));
    return r;
}

// Character 0: own frame 0 as above; second bank (8) frame 5, a 6 x 3 box at (0, 0).
BankRom character_zero() {
    BankRom r;
    r.bank(0, 0xB0000, 1, 0xB1000, 0, 0xB1000);
    r.put(0xB1000, guest_graphic(-4, 4, -6, 1, 1));
    r.bank(8, 0xB2000, 6, 0xB3000, 5, 0xB3100);
    r.put(0xB3000, guest_graphic(0, 2, 0, 0, 1));
    r.put(0xB3100, guest_graphic(0, 6, 0, 2, 11));
    return r;
}

// Rows are stored one after another without gaps. The position is not checked, so the card's size
// should be confirmed first.
std::uint32_t pixel(Portrait const& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y * p.width + x)];
}

// Character 1 is valid but has no pieces, while 8 and -1 lie outside the characters. The result is
// empty for all three. In a piece, bank 1 stands for the character's second bank, which is 8 plus
// the character's number.
TEST(Portrait, PiecesTable) {
    EXPECT_TRUE(quarvel::portrait_pieces(1).empty());
    EXPECT_TRUE(quarvel::portrait_pieces(8).empty());
    EXPECT_TRUE(quarvel::portrait_pieces(-1).empty());
    auto const three = quarvel::portrait_pieces(3);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0].frame, 1);
    EXPECT_EQ(three[1].bank, 1);
    EXPECT_EQ(three[1].dx, -4);
    auto const four = quarvel::portrait_pieces(4);
    ASSERT_EQ(four.size(), 2u);
    EXPECT_EQ(four[1].frame, 59);
    EXPECT_EQ(four[1].dx, -8);
    EXPECT_EQ(four[1].dy, -8);
}

TEST(Portrait, CharacterOneHasNoGraphicsBeforeTheRomIsRead) {
    quarvel::Rom empty;  // a read would say the ROM is too small
    Portrait p;
    std::string error;
    EXPECT_FALSE(quarvel::character_portrait(empty, 1, nullptr, nullptr, p, &error));
    EXPECT_EQ(error, "no graphics");
    EXPECT_FALSE(quarvel::character_portrait(empty, 8, nullptr, nullptr, p, &error));
    EXPECT_EQ(error, "not a character");
    // Character 2 does have pieces, so it gets as far as the ROM. This shows that the two refusals
    // above came before any read.
    EXPECT_FALSE(quarvel::character_portrait(empty, 2, nullptr, nullptr, p, &error));
    EXPECT_EQ(error, "the ROM is too small");
}

// The first piece covers columns -4 to 3 and rows -6 to 1. The second, moved by (-8, -8), covers
// -10 to -7 both ways. The card holds both, 14 x 12, and they do not overlap, so each can be
// compared in full.
TEST(Portrait, OffsetPieceGrowsTheBoxUpAndLeft) {
    BankRom const r = character_four();
    Portrait p;
    std::string error;
    ASSERT_TRUE(quarvel::character_portrait(r.rom, 4, nullptr, nullptr, p, &error)) << error;
    // Box from (-10, -10) to (4, 2).
    EXPECT_EQ(p.width, 14);
    EXPECT_EQ(p.height, 12);
    EXPECT_EQ(p.character, 4);
    EXPECT_EQ(p.frame, 0);
    EXPECT_FALSE(p.replaced);
    quarvel::SpriteBank bank;
    // The bank's own palette supplies the expected colours, so the test covers how pieces are
    // placed and coloured but not how palette words are converted.
    ASSERT_TRUE(quarvel::read_rom_bank(r.rom.image.data(), r.rom.image.size(), 4, bank, nullptr));
    for (int line = -6; line <= 1; ++line) {
        for (int c = -4; c < 4; ++c) {
            std::uint8_t const v = value_at(-4, -6, c, line, 1);
            EXPECT_EQ(pixel(p, c + 10, line + 10), v == 0 ? 0u : bank.palette[v]) << c << line;
        }
    }
    for (int line = -2; line <= 1; ++line) {
        for (int c = -2; c < 2; ++c) {
            std::uint8_t const v = value_at(-2, -2, c, line, 6);
            // The second piece is coloured from the character's own bank 4, although its graphic
            // comes from bank 12.
            EXPECT_EQ(pixel(p, c - 8 + 10, line - 8 + 10), v == 0 ? 0u : bank.palette[v]);
        }
    }
}

// A missing second bank is no error: the piece is left out and the card shrinks to the first
// piece's 8 x 8 box.
TEST(Portrait, WithoutTheSecondBankOnlyTheOwnPieceIsDrawn) {
    BankRom r = character_four();
    r.put32(0xA0000 + 4 * 12, 0);
    Portrait p;
    std::string error;
    ASSERT_TRUE(quarvel::character_portrait(r.rom, 4, nullptr, nullptr, p, &error)) << error;
    EXPECT_EQ(p.width, 8);
    EXPECT_EQ(p.height, 8);
}

TEST(Portrait, AMissingFirstPieceMeansNoGraphics) {
    BankRom r = character_four();
    // Bank 3 borrows the table of bank 4, which has one frame, so frame 1 does not exist there.
    r.put32(0xA0000 + 4 * 3, 0x02000000 + 0xB0000);  // character 3 asks for frame 1
    r.put32(0xA0000 + 4 * 11, 0x02000000 + 0xB2000);
    Portrait p;
    std::string error;
    EXPECT_FALSE(quarvel::character_portrait(r.rom, 3, nullptr, nullptr, p, &error));
    EXPECT_EQ(error, "no graphics");
}

// Colour i of a mod goes to palette entry i + 1, as entry 0 is transparent, and it counts only
// when its colour_set flag is on.
TEST(Portrait, ModColourTwoChangesPaletteEntryThreeOnly) {
    BankRom const r = character_zero();
    Portrait plain;
    ASSERT_TRUE(quarvel::character_portrait(r.rom, 0, nullptr, nullptr, plain, nullptr));
    quarvel::CharacterMod mod;
    mod.colours[2] = 0x001F;  // pure red
    mod.colour_set[2] = true;
    mod.colours[3] = 0x03E0;  // not set: ignored
    Portrait modded;
    ASSERT_TRUE(quarvel::character_portrait(r.rom, 0, nullptr, &mod, modded, nullptr));
    ASSERT_EQ(modded.pixels.size(), plain.pixels.size());
    quarvel::SpriteBank bank;
    ASSERT_TRUE(quarvel::read_rom_bank(r.rom.image.data(), r.rom.image.size(), 0, bank, nullptr));
    int changed = 0;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
        // Pixels are picked out by colour, which works because BankRom gives each entry of a
        // palette its own grey.
        if (plain.pixels[i] == bank.palette[3]) {
            EXPECT_EQ(modded.pixels[i], 0xFFFF0000u) << i;
            ++changed;
        } else {
            EXPECT_EQ(modded.pixels[i], plain.pixels[i]) << i;
        }
    }
    // Without this the loop would also pass on a card that never uses entry 3.
    EXPECT_GT(changed, 0);
}

TEST(Portrait, PackReplacesTheSecondPiece) {
    BankRom const r = character_zero();
    quarvel::SpritePack pack;
    quarvel::SpriteImage image;
    image.width = 3;
    image.height = 2;
    image.pixels = {2, 0, 2, 0, 2, 0};
    // The key is the bank in the high part and the frame in the low byte, here 0x805 for frame 5
    // of bank 8. The image holds palette indexes, with 0 transparent.
    pack.by_key[8u << 8 | 5u] = image;
    Portrait p;
    std::string error;
    ASSERT_TRUE(quarvel::character_portrait(r.rom, 0, &pack, nullptr, p, &error)) << error;
    EXPECT_TRUE(p.replaced);
    EXPECT_EQ(p.width, 8);  // the first piece's box holds the replacement at (0, 0)
    EXPECT_EQ(p.height, 8);
    quarvel::SpriteBank bank;
    ASSERT_TRUE(quarvel::read_rom_bank(r.rom.image.data(), r.rom.image.size(), 0, bank, nullptr));
    // The replacement drawn over the first piece at the second frame's origin (4, 6).
    EXPECT_EQ(pixel(p, 4, 6), bank.palette[2]);
    EXPECT_EQ(pixel(p, 6, 6), bank.palette[2]);
    EXPECT_EQ(pixel(p, 5, 7), bank.palette[2]);
    // Where the replacement is transparent the first piece shows.
    std::uint8_t const under = value_at(-4, -6, 1, 0, 1);
    // Column 1 and row 0 lie 5 and 6 steps from the first piece's corner. 11 % 3 is 2, so the
    // pixel is opaque and has index 1 + 5 % 5 = 1.
    EXPECT_EQ(pixel(p, 5, 6), under == 0 ? 0u : bank.palette[under]);

    // A replacement whose pixels do not fill its size is not used.
    pack.by_key[8u << 8 | 5u].pixels.pop_back();
    ASSERT_TRUE(quarvel::character_portrait(r.rom, 0, &pack, nullptr, p, &error)) << error;
    EXPECT_FALSE(p.replaced);
    // The ROM's own 6 x 3 piece at (0, 0) reaches one line further down.
    EXPECT_EQ(p.width, 10);
    // Columns now run from -4 to 5 and rows from -6 to 2, which makes 10 x 9.
    EXPECT_EQ(p.height, 9);
}

TEST(Portrait, RefusesACardOverTheLargestSide) {
    BankRom const r = character_zero();
    quarvel::SpritePack pack;
    quarvel::SpriteImage wide;
    wide.width = 1030;
    wide.height = 1;
    wide.pixels.assign(1030, 1);
    pack.by_key[8u << 8 | 5u] = wide;
    Portrait p;
    std::string error;
    // Columns -4 to 1029 make 1034, over the limit of 1024.
    EXPECT_FALSE(quarvel::character_portrait(r.rom, 0, &pack, nullptr, p, &error));
    EXPECT_EQ(error, "the card is too large");
    EXPECT_TRUE(p.pixels.empty());
    // Exactly the limit is drawn: 4 + 1020 columns from -4.
    pack.by_key[8u << 8 | 5u].width = 1020;
    // The pixel count must follow the new width, otherwise the replacement would be ignored and
    // the ROM's own piece drawn.
    pack.by_key[8u << 8 | 5u].pixels.assign(1020, 1);
    ASSERT_TRUE(quarvel::character_portrait(r.rom, 0, &pack, nullptr, p, &error)) << error;
    EXPECT_EQ(p.width, 1024);
}

}  // namespace
