// The ring picture built from a synthetic ROM image: the packed graphic
// unpacker and the assembly of the seven frames, with every error sentence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/portal_ring.h"
#include "tests/support/ring_rom.h"

namespace {

using quarvel::PortalRing;
using quarvel::testing::pack;
using quarvel::testing::Packed;
using quarvel::testing::ring_frame;
using quarvel::testing::ring_palette_word;
using quarvel::testing::ring_rom;
using quarvel::testing::RingRom;
// The spoil functions below are stored as plain function pointers, so their lambdas cannot capture
// anything. A constant at namespace scope can still be named inside them.
constexpr std::uint32_t kTable = quarvel::testing::kRingTable;

// Stretches a five-bit channel to eight bits by repeating its top three bits at the bottom, so 0
// stays 0 and 31 reaches 255: 31 << 3 is 248 and 31 >> 2 is 7. The argument must be below 32.
std::uint32_t widened(std::uint32_t c) { return (c << 3) | (c >> 2); }

// The frames stand side by side, 7 * 52 = 364 columns, and the 31 rows of each are followed by the
// same rows upside down, 2 * 31 = 62.
TEST(PortalRing, BuildsSevenMirroredFramesFromTheRom) {
    RingRom const rom = ring_rom();
    PortalRing ring;
    std::string error;
    ASSERT_TRUE(quarvel::build_portal_ring(rom.image, ring, &error)) << error;
    ASSERT_EQ(ring.width, 364);
    ASSERT_EQ(ring.height, 62);
    ASSERT_EQ(ring.pixels.size(), 364u * 62u);
    // Row r pairs with row 61 - r: 0 with 61, and 30 with 31 at the fold. Once this holds, only
    // the upper half needs comparing with the synthetic frames.
    for (int r = 0; r < 31; ++r) {
        for (int x = 0; x < 364; ++x) {
            ASSERT_EQ(ring.pixels[static_cast<std::size_t>(r * 364 + x)],
                      ring.pixels[static_cast<std::size_t>((61 - r) * 364 + x)])
                << r << "," << x;
        }
    }
    for (int f = 0; f < 7; ++f) {
        for (std::uint32_t r = 0; r < 31; ++r) {
            for (std::uint32_t c = 0; c < 52; ++c) {
                // The spans are ragged: row 4 covers columns 4 to 50, since 4 % 5 is 4 and 52 - 4
                // % 3 is 51. This rule and the value below must match what ring_frame draws.
                bool const inside = c >= r % 5 && c < 52 - r % 3;
                std::uint32_t const v = (r + c + static_cast<std::uint32_t>(f)) % 16;
                std::uint32_t expected = 0;
                // A pixel outside the span and a pixel of value 0 inside it come out the same,
                // with all four bytes zero, alpha included.
                if (inside && v != 0) {
                    std::uint16_t const w = ring_palette_word(v);
                    // The palette word has red in its low five bits, then green, then blue. The
                    // picture has red above green above blue under a full alpha, so red and blue
                    // change ends.
                    expected = 0xFF000000u | widened(w & 0x1F) << 16 |
                               widened((w >> 5) & 0x1F) << 8 | widened((w >> 10) & 0x1F);
                }
                std::uint32_t const x = 52 * static_cast<std::uint32_t>(f) + c;
                ASSERT_EQ(ring.pixels[r * 364 + x], expected) << f << ": " << r << "," << c;
            }
        }
    }
    // The widening itself: a full channel is 255, the middle one 132.
    EXPECT_EQ(widened(31), 255u);
    EXPECT_EQ(widened(16), 132u);
}

// 0xA0200 bytes is the smallest image accepted. The image is built whole and then loses its last
// byte, so its size is the only thing wrong with it.
TEST(PortalRing, RomSizeLimit) {
    PortalRing ring;
    std::string error;
    RingRom small = ring_rom(0xA0200);
    small.image.resize(0xA01FF);
    EXPECT_FALSE(quarvel::build_portal_ring(small.image, ring, &error));
    EXPECT_EQ(error, "the ROM is too small");
    // A refusal leaves the ring as it was constructed, with no size and no pixels.
    EXPECT_EQ(ring.width, 0);
    EXPECT_TRUE(ring.pixels.empty());
    RingRom const exact = ring_rom(0xA0200);
    EXPECT_TRUE(quarvel::build_portal_ring(exact.image, ring, &error)) << error;
}

TEST(PortalRing, BrokenImagesGiveTheirSentences) {
    struct Case {
        char const* name;
        void (*spoil)(RingRom&);
        char const* error;
    };
    // The word at 0xA008C points to the table, and the table's entries point to the frames, each
    // address being 0x02000000 plus an offset into the image. A table starting 100 bytes before
    // the end is refused because entry 47, used further down, would end at byte 192.
    static Case const kCases[] = {
        {"no bank pointer", [](RingRom& r) { r.put32(0xA008C, 0); },
         "no ring bank at its address (a different ROM?)"},
        {"bank past the ROM", [](RingRom& r) { r.put32(0xA008C, 0x02000000 + 0xA0200); },
         "no ring bank at its address (a different ROM?)"},
        {"table cut by the end", [](RingRom& r) { r.put32(0xA008C, 0x02000000 + 0xA0200 - 100); },
         "no ring bank at its address (a different ROM?)"},
        {"first entry inside the table",
         [](RingRom& r) { r.put32(kTable, 0x02000000 + kTable + 100); },
         "no ring bank at its address (a different ROM?)"},
        {"first entry before the table", [](RingRom& r) { r.put32(kTable, 0x02000000 + 16); },
         "no ring bank at its address (a different ROM?)"},
        {"first entry not in the ROM", [](RingRom& r) { r.put32(kTable, 0x1000); },
         "no ring bank at its address (a different ROM?)"},
        {"frame pointer outside",
         [](RingRom& r) { r.put32(kTable + 4 * 44, 0x02000000 + 0xA0200); },
         "no ring frame at its address (a different ROM?)"},
        {"frame pointer below the ROM", [](RingRom& r) { r.put32(kTable + 4 * 47, 0x100); },
         "no ring frame at its address (a different ROM?)"},
        {"not packed", [](RingRom& r) { r.image[r.frame_at(2) + 2] = 0x41; },
         "the ring: not a packed graphic"},
        {"wrong height",
         [](RingRom& r) {
             // The last row number is part of the box, so 20 means 21 rows. The line list is cut
             // to match, which keeps the graphic well formed and leaves its height as the only
             // fault.
             Packed p = ring_frame(3);
             p.box_y = 20;
             p.lines.resize(21);
             r.put(r.frame_at(3), pack(p));
         },
         "the ring is not the size it should be (a different ROM?)"},
        {"too wide",
         [](RingRom& r) {
             Packed p = ring_frame(0);
             // Only the box grows; the lines stay as they were. The width is therefore judged by
             // the box and not by the pixels drawn.
             p.box_x = 54;
             r.put(r.frame_at(0), pack(p));
         },
         "the ring is not the size it should be (a different ROM?)"},
        {"line outside its box",
         [](RingRom& r) {
             Packed p = ring_frame(1);
             // Rows run from 0 to 30, so 31 is the first one below the box. The packed data itself
             // still unpacks, and the refusal comes when the result is read as a graphic.
             p.lines[4].y = 31;
             r.put(r.frame_at(1), pack(p));
         },
         "the ring does not read as a graphic"},
        {"colour past the palette line",
         [](RingRom& r) {
             Packed p = ring_frame(5);
             // The base is added to each stored pixel, so values 0 to 15 become 16 to 31 and leave
             // the sixteen colours of one line.
             p.pixel_base = 16;
             r.put(r.frame_at(5), pack(p));
         },
         "the ring's colours are not one palette line (a different ROM?)"},
    };
    for (Case const& c : kCases) {
        RingRom rom = ring_rom();
        c.spoil(rom);
        PortalRing ring;
        std::string error;
        EXPECT_FALSE(quarvel::build_portal_ring(rom.image, ring, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // No error text asked for.
    RingRom rom = ring_rom();
    // With a null error pointer the failure must still be reported through the return value.
    rom.put32(0xA008C, 0);
    PortalRing ring;
    EXPECT_FALSE(quarvel::build_portal_ring(rom.image, ring, nullptr));
}

TEST(UnpackSpriteGraphic, EndMarkerAtOnceGivesTenBytes) {
    Packed p;
    p.x_base = -3;
    p.y_base = -2;
    p.box_x = 5;
    p.box_y = 4;
    std::vector<std::uint8_t> const packed = pack(p);
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(quarvel::unpack_sprite_graphic(packed.data(), packed.size(), 0, out, &error))
        << error;
    // Eight header bytes come first: left -3 and right -3 + 5 = 2 as big-endian words, then top -2
    // and bottom -2 + 4 = 2, each followed by a zero. The last two zeros are the end marker.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0xFD, 0x00, 0x02, 0xFE, 0, 0x02, 0, 0, 0}));
    // The same graphic whose header claims 11 bytes.
    p.size_adjust = 1;
    std::vector<std::uint8_t> const wrong = pack(p);
    EXPECT_FALSE(quarvel::unpack_sprite_graphic(wrong.data(), wrong.size(), 0, out, &error));
    // Too few bytes can only be noticed at the end marker, so this sentence differs from the one
    // for a graphic that outgrows its header.
    EXPECT_EQ(error, "the graphic is not the size its header says");
}

TEST(UnpackSpriteGraphic, LinesAndPaletteOffset) {
    Packed p;
    p.x_base = -2;
    p.y_base = 1;
    p.pixel_base = 0;
    p.box_x = 4;
    p.box_y = 1;
    p.lines = {{0, 3, 0, {0, 1, 15}}, {1, 4, 1, {2, 0, 3}}};
    std::vector<std::uint8_t> const packed = pack(p);
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(quarvel::unpack_sprite_graphic(packed.data(), packed.size(), 250, out, &error))
        << error;
    // Each line is left, right, row and a zero, then its pixels. The second has left -2 + 1 = -1,
    // right -2 + 4 = 2 and row 1 + 1 = 2. The palette offset is added to 2 and 3, giving 252 and
    // 253, while pixel 0 stays 0 and so remains transparent.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0xFE, 0x00, 0x02, 1,   0, 2,   0, 0xFE,
                                              0x01, 1,    0,    0,    251, 9,  // (250 + 15) mod 256
                                              0xFF, 0x02, 2,    0,    252, 0, 253, 0, 0}));
}

TEST(UnpackSpriteGraphic, PixelWidthZeroGivesThePixelBase) {
    Packed p;
    p.pixel_width = 0;
    p.box_x = 3;
    p.lines = {{0, 3, 0, {0, 0, 0}}};
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> packed = pack(p);
    ASSERT_TRUE(quarvel::unpack_sprite_graphic(packed.data(), packed.size(), 16, out, nullptr));
    // The pixels start at byte 12, after eight header bytes and four for the line. The palette
    // offset of 16 is not added to a zero.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 12, out.begin() + 15),
              (std::vector<std::uint8_t>{0, 0, 0}));  // base 0: all transparent
    p.pixel_base = 5;
    packed = pack(p);
    ASSERT_TRUE(quarvel::unpack_sprite_graphic(packed.data(), packed.size(), 16, out, nullptr));
    // No bits are stored per pixel, so each one is the base 5 plus the palette offset 16.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 12, out.begin() + 15),
              (std::vector<std::uint8_t>{21, 21, 21}));
}

TEST(UnpackSpriteGraphic, MalformedInput) {
    Packed good;
    good.box_x = 4;
    good.lines = {{0, 2, 0, {1, 2}}};
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        char const* error;
    };
    std::vector<std::uint8_t> const base = pack(good);
    // Copies the good graphic and changes one byte, so each case built with it has a single fault.
    // Bytes 4, 6 and 8 hold the bit widths for x, y and pixels.
    auto with = [&](std::size_t at, std::uint8_t v) {
        std::vector<std::uint8_t> b = base;
        b[at] = v;
        return b;
    };
    Packed reversed = good;
    reversed.lines = {{3, 1, 0, {}}};
    Packed larger = good;
    // The graphic unpacks to 10 + 4 + 2 = 16 bytes but claims 13, so the limit is passed while its
    // line is being written.
    larger.size_adjust = -3;
    Packed tiny = good;
    tiny.lines.clear();
    // Without lines the graphic has 10 bytes and claims 7, which is less than the eight header
    // bytes alone.
    tiny.size_adjust = -3;
    std::vector<Case> const cases = {
        {"eight bytes", std::vector<std::uint8_t>(base.begin(), base.begin() + 8),
         "too short for a packed graphic"},
        {"no marker", with(2, 'C'), "not a packed graphic"},
        {"x width 17", with(4, 17), "implausible field widths"},
        {"y width 17", with(6, 17), "implausible field widths"},
        {"pixel width 9", with(8, 9), "implausible field widths"},
        {"cut stream", std::vector<std::uint8_t>(base.begin(), base.end() - 2),
         "the bit stream runs past the data"},
        {"span backwards", pack(reversed), "a span that ends before it starts"},
        {"larger than said", pack(larger), "the graphic is larger than its header says"},
        {"header larger than said", pack(tiny), "the graphic is larger than its header says"},
    };
    for (Case const& c : cases) {
        std::vector<std::uint8_t> out;
        std::string error;
        EXPECT_FALSE(quarvel::unpack_sprite_graphic(c.bytes.data(), c.bytes.size(), 0, out, &error))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(quarvel::unpack_sprite_graphic(nullptr, 0, 0, out, nullptr));
}

}  // namespace
