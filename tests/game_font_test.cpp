// The game font: the Nemesis decoder against a test-side encoder and hand-made
// streams, the checks on the ROM image, and the atlas built from glyph tiles
// drawn here.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "runtime/game_font.h"
#include "runtime/vdp.h"
#include "tests/support/golden.h"
#include "tests/support/rom_image.h"

namespace quarvel {
namespace {

// Writes bits most significant first.
struct Bits {
    std::vector<std::uint8_t> bytes;
    int used = 8;
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(0x80 >> used);
            ++used;
        }
    }
};

// A Nemesis stream of `tiles` (32 bytes each): a table of one 8-bit code
// 0000iiii per palette index (runs of 1), and inline runs for repeats.
std::vector<std::uint8_t> nemesis_encode(std::vector<std::uint8_t> const& tiles, bool xor_mode) {
    int const count = static_cast<int>(tiles.size() / 32);
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>((xor_mode ? 0x80 : 0) | count >> 8),
                                     static_cast<std::uint8_t>(count)};
    for (int i = 0; i < 16; ++i) {
        out.push_back(static_cast<std::uint8_t>(0x80 | i));
        out.push_back(0x08);  // run 1, code length 8
        out.push_back(static_cast<std::uint8_t>(i));
    }
    out.push_back(0xFF);
    // The rows to encode: in XOR mode each is the difference from the one before.
    std::vector<std::uint8_t> pixels;
    std::uint32_t previous = 0;
    for (std::size_t r = 0; r < tiles.size(); r += 4) {
        std::uint32_t row = static_cast<std::uint32_t>(tiles[r] << 24 | tiles[r + 1] << 16 |
                                                       tiles[r + 2] << 8 | tiles[r + 3]);
        std::uint32_t const coded = xor_mode ? row ^ previous : row;
        previous = row;
        for (int p = 7; p >= 0; --p)
            pixels.push_back(static_cast<std::uint8_t>(coded >> (4 * p) & 15));
    }
    Bits bits;
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t n = 1;
        while (n < 8 && i + n < pixels.size() && pixels[i + n] == pixels[i]) ++n;
        if (n >= 2) {
            bits.put(0x3F, 6);
            bits.put(static_cast<std::uint32_t>(n - 1), 3);
            bits.put(pixels[i], 4);
        } else {
            bits.put(pixels[i], 8);
        }
        i += n;
    }
    out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
    return out;
}

TEST(Nemesis, EncoderRoundTripsRandomTiles) {
    std::mt19937 rng(41);
    for (bool xor_mode : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            int const count = 1 + static_cast<int>(rng() % 40);
            std::vector<std::uint8_t> tiles(static_cast<std::size_t>(count) * 32);
            // Few colours, so runs and repeated rows occur.
            for (auto& b : tiles) {
                int const a = static_cast<int>(rng() % 3);
                int const c = rng() % 4 == 0 ? a : static_cast<int>(rng() % 3);
                b = static_cast<std::uint8_t>(a << 4 | c);
            }
            std::vector<std::uint8_t> const data = nemesis_encode(tiles, xor_mode);
            std::vector<std::uint8_t> out;
            std::size_t used = 0;
            std::string error;
            ASSERT_TRUE(nemesis_decode(data.data(), data.size(), out, &used, &error, 2048))
                << error;
            EXPECT_EQ(out, tiles);
            EXPECT_EQ(used, data.size());
        }
    }
}

TEST(Nemesis, InlineRunsOnly) {
    // One tile, no table entries, a stream of ones: each 13 bits give 8
    // pixels of index 15; 64 pixels take 104 bits = 13 bytes.
    std::vector<std::uint8_t> data = {0x00, 0x01, 0xFF};
    data.insert(data.end(), 13, 0xFF);
    data.push_back(0x00);  // behind the end: never read
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(nemesis_decode(data.data(), data.size(), out, &used, &error, 8)) << error;
    EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0xFF));
    EXPECT_EQ(used, 16u);
    // One byte short of the stream.
    data.resize(15);
    EXPECT_FALSE(nemesis_decode(data.data(), data.size(), out, nullptr, &error, 8));
    EXPECT_EQ(error, "the bit stream runs past the data");
}

TEST(Nemesis, RunsPastTheLastPixelAndXor) {
    // A 2-bit code 00 for runs of 8 pixels of index 3; the last run of the
    // tile's 64 pixels is the 8th, so a stream of zero bits always ends.
    std::vector<std::uint8_t> data = {0x00, 0x01, 0x83, 0x72, 0x00, 0xFF, 0x00, 0x00};
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    std::string error;
    ASSERT_TRUE(nemesis_decode(data.data(), data.size(), out, &used, &error, 1)) << error;
    EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0x33));
    EXPECT_EQ(used, 8u);
    // A run of 3 overshooting: 22 runs give 66 pixels, the last two dropped.
    data = {0x00, 0x01, 0x81, 0x21, 0x00, 0xFF, 0x00, 0x00, 0x00};
    ASSERT_TRUE(nemesis_decode(data.data(), data.size(), out, &used, &error, 1)) << error;
    EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0x11));
    EXPECT_EQ(used, 9u);  // 22 bits: the third stream byte partly used
    // XOR mode: the same decoded row twice in a row writes 0 after the first.
    data = {0x80, 0x01, 0x83, 0x72, 0x00, 0xFF, 0x00, 0x00};
    ASSERT_TRUE(nemesis_decode(data.data(), data.size(), out, nullptr, &error, 1)) << error;
    std::vector<std::uint8_t> expected(32, 0);
    for (int row = 0; row < 8; row += 2) {
        for (int b = 0; b < 4; ++b) expected[static_cast<std::size_t>(4 * row + b)] = 0x33;
    }
    EXPECT_EQ(out, expected);
    // A later entry for the same code replaces the earlier one.
    data = {0x00, 0x01, 0x83, 0x72, 0x00, 0x85, 0x72, 0x00, 0xFF, 0x00, 0x00};
    ASSERT_TRUE(nemesis_decode(data.data(), data.size(), out, nullptr, &error, 1)) << error;
    EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0x55));
}

TEST(Nemesis, ErrorSentences) {
    struct Case {
        std::vector<std::uint8_t> data;
        int max_tiles;
        char const* error;
    };
    std::vector<Case> const cases = {
        {{}, 8, "too short for a Nemesis header"},
        {{0x00, 0x01}, 8, "too short for a Nemesis header"},
        {{0x80, 0x00, 0xFF}, 8, "implausible tile count"},
        {{0x00, 0x09, 0xFF}, 8, "implausible tile count"},
        {{0x00, 0x08}, 8, "too short for a Nemesis header"},
        {{0x00, 0x08, 0x83}, 8, "the code table runs past the data"},
        {{0x00, 0x08, 0x83, 0x72}, 8, "the code table runs past the data"},
        {{0x00, 0x08, 0x83, 0x72, 0x00}, 8, "the code table runs past the data"},
        {{0x00, 0x08, 0x83, 0x70, 0x00, 0xFF}, 8, "a code length outside 1-8"},
        {{0x00, 0x08, 0x09, 0x00, 0xFF}, 8, "a code length outside 1-8"},
        {{0x00, 0x08, 0xFF}, 8, "the bit stream runs past the data"},
        // Only code 11111 of length 5 in the table, and a stream of zeros.
        {{0x00, 0x01, 0x81, 0x05, 0x1F, 0xFF, 0x00}, 8, "a code the table does not have"},
        // A code byte with bits above its length never matches (2 is not 0).
        {{0x00, 0x01, 0x81, 0x01, 0x02, 0xFF, 0x00}, 8, "a code the table does not have"},
    };
    for (auto const& c : cases) {
        std::vector<std::uint8_t> out = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(
            nemesis_decode(c.data.data(), c.data.size(), out, nullptr, &error, c.max_tiles))
            << c.error;
        EXPECT_EQ(error, c.error);
    }
}

constexpr std::size_t kFontAt = 0x2C4B20;
constexpr std::size_t kPaletteAt = 0x3E8CA;

// 94 glyph tiles: cell g is a frame in index 1 + g % 14 with a bar on row
// 2 + g % 12; the '.' (cell 40) is only a dot on rows 12-13.
std::vector<std::uint8_t> glyph_tiles() {
    std::vector<std::uint8_t> tiles(94 * 32, 0);
    auto set = [&](int cell, int column, int row, std::uint8_t v) {
        int const tile = 2 * cell + row / 8;
        std::size_t const at = static_cast<std::size_t>(tile) * 32 + (row % 8) * 4 + column / 2;
        tiles[at] = static_cast<std::uint8_t>(column % 2 == 0 ? (tiles[at] & 0x0F) | v << 4
                                                              : (tiles[at] & 0xF0) | v);
    };
    for (int g = 0; g < 47; ++g) {
        if (g == 40) {
            for (int row : {12, 13})
                for (int column : {3, 4}) set(g, column, row, 15);
            continue;
        }
        auto const ink = static_cast<std::uint8_t>(1 + g % 14);
        for (int row = 1; row <= 14; ++row) {
            for (int column = 1; column <= 6; ++column) {
                bool const edge = row == 1 || row == 14 || column == 1 || column == 6;
                if (edge || row == 2 + g % 12) set(g, column, row, edge ? ink : 15);
            }
        }
    }
    return tiles;
}

std::array<std::uint16_t, 16> font_palette() {
    std::array<std::uint16_t, 16> p{};
    for (int i = 1; i < 16; ++i)
        p[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(
            ((i * 2) & 0xE) | (((15 - i) * 2) & 0xE) << 4 | ((i * 6) & 0xE) << 8);
    p[10] = 0x0EEE;  // the ink: white
    p[5] = 0x0444;   // the shadow: grey
    return p;
}

std::vector<std::uint8_t> font_rom(std::vector<std::uint8_t> const& nemesis,
                                   std::array<std::uint16_t, 16> const& palette) {
    std::vector<std::uint8_t> words;
    for (std::uint16_t w : palette) {
        words.push_back(static_cast<std::uint8_t>(w >> 8));
        words.push_back(static_cast<std::uint8_t>(w));
    }
    return testing::rom_image({{static_cast<std::uint32_t>(kFontAt), nemesis},
                               {static_cast<std::uint32_t>(kPaletteAt), words}},
                              4 * 1024 * 1024);
}

TEST(GameFont, RomChecks) {
    std::vector<std::uint8_t> const nemesis = nemesis_encode(glyph_tiles(), true);
    ASSERT_EQ(nemesis[0], 0x80);
    ASSERT_EQ(nemesis[1], 0x5E);
    auto const palette = font_palette();
    std::vector<std::uint8_t> rom = font_rom(nemesis, palette);
    GameFont font;
    std::string error;
    ASSERT_TRUE(build_game_font(rom, font, &error)) << error;
    EXPECT_EQ(font.glyph_count, 53);

    auto refused = [&](std::vector<std::uint8_t> const& image) {
        GameFont f;
        f.glyph_count = 7;
        std::string e;
        EXPECT_FALSE(build_game_font(image, f, &e));
        EXPECT_EQ(f.glyph_count, 7);  // untouched
        return e;
    };
    std::vector<std::uint8_t> small(rom.begin(), rom.begin() + 0x2C4B23);
    EXPECT_EQ(refused(small), "the ROM is too small");
    small.push_back(0);  // exactly 0x2C4B24: the header is read
    small[kFontAt] = 0;
    EXPECT_EQ(refused(small), "no font at its address (a different ROM?)");
    std::vector<std::uint8_t> plain = rom;
    plain[kFontAt] = 0x00;  // 0x005E: not XOR mode
    EXPECT_EQ(refused(plain), "no font at its address (a different ROM?)");
    std::vector<std::uint8_t> cut(rom.begin(), rom.begin() + kFontAt + nemesis.size() - 1);
    EXPECT_EQ(refused(cut), "the bit stream runs past the data");
    for (std::uint16_t bit : {0x8000, 0x4000, 0x2000, 0x1000, 0x0100, 0x0010, 0x0001}) {
        std::vector<std::uint8_t> bad = rom;
        bad[kPaletteAt + 2 * 7] |= static_cast<std::uint8_t>(bit >> 8);
        bad[kPaletteAt + 2 * 7 + 1] |= static_cast<std::uint8_t>(bit);
        EXPECT_EQ(refused(bad), "no palette at its address (a different ROM?)") << bit;
    }
    std::vector<std::uint8_t> const short_tiles(3007, 0);
    GameFont f;
    EXPECT_FALSE(game_font_from_tiles(short_tiles, palette, f, &error));
    EXPECT_EQ(error, "fewer tiles than the font has");
}

TEST(GameFont, Atlas) {
    auto const palette = font_palette();
    GameFont font;
    std::string error;
    ASSERT_TRUE(game_font_from_tiles(glyph_tiles(), palette, font, &error)) << error;
    ASSERT_EQ(font.width, 424);
    ASSERT_EQ(font.height, 24);
    ASSERT_EQ(font.glyph_count, 53);
    ASSERT_EQ(font.pixels.size(), 424u * 24u);
    auto px = [&](int cell, int column, int row) {
        return font.pixels[static_cast<std::size_t>(row) * 424 + 8 * cell + column];
    };
    std::uint32_t const dot = Vdp::cram_to_rgb(palette[15]);
    std::uint32_t const ink = Vdp::cram_to_rgb(palette[10]);
    std::uint32_t const shade = Vdp::cram_to_rgb(palette[5]);
    // Index 0 is clear; cell 0's frame in index 1.
    EXPECT_EQ(px(0, 0, 0), 0u);
    EXPECT_EQ(px(0, 1, 1), Vdp::cram_to_rgb(palette[1]));
    EXPECT_EQ(px(46, 6, 14), Vdp::cram_to_rgb(palette[1 + 46 % 14]));
    // ':' has the dot on rows 12-13 and a second one on rows 6-7.
    for (int row = 0; row < 16; ++row) {
        bool const lit = row == 6 || row == 7 || row == 12 || row == 13;
        EXPECT_EQ(px(47, 3, row), lit ? dot : 0u) << row;
        EXPECT_EQ(px(47, 5, row), 0u) << row;
    }
    // '>' and '<': ink rows 4-12, the widest row 8, shadow below right.
    EXPECT_EQ(px(49, 1, 4), ink);
    EXPECT_EQ(px(49, 2, 4), 0u);
    EXPECT_EQ(px(49, 5, 8), ink);
    EXPECT_EQ(px(49, 6, 9), shade);
    EXPECT_EQ(px(48, 5, 4), ink);
    EXPECT_EQ(px(48, 1, 8), ink);
    EXPECT_EQ(px(48, 0, 8), 0u);
    // '/', '[' and ']'.
    EXPECT_EQ(px(50, 6, 1), ink);
    EXPECT_EQ(px(50, 7, 1), ink);
    EXPECT_EQ(px(50, 1, 14), ink);
    EXPECT_EQ(px(50, 3, 15), shade);
    EXPECT_EQ(px(51, 2, 7), ink);
    EXPECT_EQ(px(51, 5, 13), ink);
    EXPECT_EQ(px(51, 5, 7), 0u);
    EXPECT_EQ(px(52, 5, 7), ink);
    EXPECT_EQ(px(52, 2, 1), ink);
    EXPECT_EQ(px(52, 6, 15), shade);
    // Half height: row 16 + k merges rows 2k + 1 and 2k + 2; row 23 copies 15.
    EXPECT_EQ(px(0, 1, 16), Vdp::cram_to_rgb(palette[1]));
    EXPECT_EQ(px(0, 3, 16), Vdp::cram_to_rgb(palette[1]));  // row 1 is the frame top
    EXPECT_EQ(px(47, 3, 19), dot);                          // rows 7 and 8
    EXPECT_EQ(px(47, 3, 22), dot);                          // rows 13 and 14
    EXPECT_EQ(px(47, 3, 20), 0u);                           // rows 9 and 10
    EXPECT_EQ(px(52, 6, 23), shade);                        // row 15 of ']'
    EXPECT_EQ(px(50, 7, 16), ink);                          // ink over shadow (rows 1, 2 of '/')
    EXPECT_EQ(px(50, 5, 16), ink);                          // empty over ink
    EXPECT_EQ(px(50, 7, 17), shade);                        // shadow over shadow (rows 3, 4)
    // The character table.
    EXPECT_EQ(font.glyph_of['0'], 0);
    EXPECT_EQ(font.glyph_of['9'], 9);
    EXPECT_EQ(font.glyph_of['A'], 10);
    EXPECT_EQ(font.glyph_of['z'], 35);
    EXPECT_EQ(font.glyph_of['?'], 36);
    EXPECT_EQ(font.glyph_of['_'], 43);
    EXPECT_EQ(font.glyph_of['"'], 45);
    EXPECT_EQ(font.glyph_of['\''], 46);
    EXPECT_EQ(font.glyph_of[']'], 52);
    EXPECT_EQ(font.glyph_of[' '], -1);
    EXPECT_EQ(font.glyph_of['+'], -1);
    // The golden is opaque: the clear cells show black.
    std::vector<std::uint32_t> opaque = font.pixels;
    for (auto& p : opaque) p |= 0xFF000000u;
    EXPECT_TRUE(
        testing::matches_golden(QUARVEL_GOLDEN_DIR, "game_font_atlas", 424, 24, opaque.data()));

    // An empty '.' leaves the colon empty.
    std::vector<std::uint8_t> tiles = glyph_tiles();
    std::fill(tiles.begin() + 80 * 32, tiles.begin() + 82 * 32, 0);
    GameFont empty_colon;
    ASSERT_TRUE(game_font_from_tiles(tiles, palette, empty_colon, &error));
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(empty_colon.pixels[static_cast<std::size_t>(row) * 424 + 8 * 47 + column],
                      0u);
    }
}

TEST(GameFont, Supports) {
    GameFont font;
    std::string error;
    ASSERT_TRUE(game_font_from_tiles(glyph_tiles(), font_palette(), font, &error)) << error;
    EXPECT_TRUE(font.supports("Level 12: GO-GO"));
    EXPECT_TRUE(font.supports(""));
    EXPECT_TRUE(font.supports("   "));
    EXPECT_TRUE(font.supports("<[a/b]>, \"it's\" _ok_!?."));
    EXPECT_FALSE(font.supports("1+1"));
    EXPECT_FALSE(font.supports("caf\xc3\xa9"));
    EXPECT_FALSE(font.supports(std::string("a\x7f", 2)));
    GameFont none;
    EXPECT_FALSE(none.supports("ABC"));
    EXPECT_FALSE(none.supports(""));
}

}  // namespace
}  // namespace quarvel
