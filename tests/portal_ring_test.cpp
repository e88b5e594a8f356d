// The ring picture built from a synthetic ROM image: the packed graphic
// unpacker and the assembly of the seven frames, with every error sentence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/portal_ring.h"
#include "tests/support/rom_image.h"

namespace {

using quarvel::PortalRing;

// One line of a packed graphic, relative to the bases.
struct Line {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t y = 0;
    std::vector<std::uint32_t> values;  // end - start of them
};

struct Packed {
    std::int8_t x_base = 0;
    std::int8_t x_width = 7;
    std::int8_t y_base = 0;
    std::int8_t y_width = 5;
    std::uint8_t pixel_base = 0;
    std::int8_t pixel_width = 4;
    std::uint32_t box_x = 0;
    std::uint32_t box_y = 0;
    std::vector<Line> lines;
    int size_adjust = 0;  // added to the header's total size
    bool end_marker = true;
};

struct BitWriter {
    std::vector<std::uint8_t> bytes;
    int used = 8;
    void put(std::uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(0x80u >> used);
            ++used;
        }
    }
};

// The test's own packer: the header, then the bit stream MSB first.
std::vector<std::uint8_t> pack(Packed const& p) {
    std::size_t total = 8 + 2;
    for (Line const& line : p.lines) total += 4 + (line.end - line.start);
    total = static_cast<std::size_t>(static_cast<long>(total) + p.size_adjust);
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(total >> 8),
                                     static_cast<std::uint8_t>(total & 0xFF),
                                     0x42,
                                     static_cast<std::uint8_t>(p.x_base),
                                     static_cast<std::uint8_t>(p.x_width),
                                     static_cast<std::uint8_t>(p.y_base),
                                     static_cast<std::uint8_t>(p.y_width),
                                     p.pixel_base,
                                     static_cast<std::uint8_t>(p.pixel_width)};
    BitWriter bits;
    bits.put(p.box_x, p.x_width);
    bits.put(p.box_y, p.y_width);
    for (Line const& line : p.lines) {
        bits.put(line.start, p.x_width);
        bits.put(line.end, p.x_width);
        bits.put(line.y, p.y_width);
        for (std::uint32_t v : line.values) bits.put(v, p.pixel_width);
    }
    if (p.end_marker) {
        bits.put(0, p.x_width);
        bits.put(0, p.x_width);
    }
    out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
    return out;
}

// The upper half of frame f: 31 lines over the 52 columns, value
// (r + c + f) % 16 (0 stays transparent).
Packed ring_frame(int f) {
    Packed p;
    p.x_base = -26;
    p.y_base = -15;
    p.box_x = 52;
    p.box_y = 30;
    for (std::uint32_t r = 0; r < 31; ++r) {
        Line line;
        line.start = r % 5;
        line.end = 52 - r % 3;
        line.y = r;
        for (std::uint32_t c = line.start; c < line.end; ++c)
            line.values.push_back((r + c + static_cast<std::uint32_t>(f)) % 16);
        p.lines.push_back(line);
    }
    return p;
}

constexpr std::uint32_t kTable = 0x90000;
constexpr std::uint32_t kFrames = 0x91000;

struct RingRom {
    std::vector<std::uint8_t> image;

    void put32(std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    void put(std::uint32_t at, std::vector<std::uint8_t> const& bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + at);
    }
    std::uint32_t frame_at(int f) const { return kFrames + 0x800 * static_cast<std::uint32_t>(f); }
};

// Red channel c of palette entry c, green 31 - c, blue 2c mod 32.
std::uint16_t palette_word(std::uint32_t c) {
    return static_cast<std::uint16_t>(c | (31 - c) << 5 | ((2 * c) % 32) << 10);
}

RingRom ring_rom(std::size_t size = 0xA0200) {
    RingRom rom{quarvel::testing::rom_image({}, size)};
    rom.put32(0xA008C, 0x02000000 + kTable);
    for (std::uint32_t e = 0; e < 48; ++e) rom.put32(kTable + 4 * e, 0x02000000 + kFrames);
    for (int f = 0; f < 7; ++f) {
        rom.put32(kTable + 4 * static_cast<std::uint32_t>(41 + f), 0x02000000 + rom.frame_at(f));
        rom.put(rom.frame_at(f), pack(ring_frame(f)));
    }
    for (std::uint32_t c = 0; c < 16; ++c) {
        std::uint16_t const w = palette_word(c);
        rom.image[0x1922 + 2 * c] = static_cast<std::uint8_t>(w >> 8);
        rom.image[0x1922 + 2 * c + 1] = static_cast<std::uint8_t>(w & 0xFF);
    }
    return rom;
}

std::uint32_t widened(std::uint32_t c) { return (c << 3) | (c >> 2); }

TEST(PortalRing, BuildsSevenMirroredFramesFromTheRom) {
    RingRom const rom = ring_rom();
    PortalRing ring;
    std::string error;
    ASSERT_TRUE(quarvel::build_portal_ring(rom.image, ring, &error)) << error;
    ASSERT_EQ(ring.width, 364);
    ASSERT_EQ(ring.height, 62);
    ASSERT_EQ(ring.pixels.size(), 364u * 62u);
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
                bool const inside = c >= r % 5 && c < 52 - r % 3;
                std::uint32_t const v = (r + c + static_cast<std::uint32_t>(f)) % 16;
                std::uint32_t expected = 0;
                if (inside && v != 0) {
                    std::uint16_t const w = palette_word(v);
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

TEST(PortalRing, RomSizeLimit) {
    PortalRing ring;
    std::string error;
    RingRom small = ring_rom(0xA0200);
    small.image.resize(0xA01FF);
    EXPECT_FALSE(quarvel::build_portal_ring(small.image, ring, &error));
    EXPECT_EQ(error, "the ROM is too small");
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
             Packed p = ring_frame(3);
             p.box_y = 20;
             p.lines.resize(21);
             r.put(r.frame_at(3), pack(p));
         },
         "the ring is not the size it should be (a different ROM?)"},
        {"too wide",
         [](RingRom& r) {
             Packed p = ring_frame(0);
             p.box_x = 54;
             r.put(r.frame_at(0), pack(p));
         },
         "the ring is not the size it should be (a different ROM?)"},
        {"line outside its box",
         [](RingRom& r) {
             Packed p = ring_frame(1);
             p.lines[4].y = 31;
             r.put(r.frame_at(1), pack(p));
         },
         "the ring does not read as a graphic"},
        {"colour past the palette line",
         [](RingRom& r) {
             Packed p = ring_frame(5);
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
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0xFD, 0x00, 0x02, 0xFE, 0, 0x02, 0, 0, 0}));
    // The same graphic whose header claims 11 bytes.
    p.size_adjust = 1;
    std::vector<std::uint8_t> const wrong = pack(p);
    EXPECT_FALSE(quarvel::unpack_sprite_graphic(wrong.data(), wrong.size(), 0, out, &error));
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
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 12, out.begin() + 15),
              (std::vector<std::uint8_t>{0, 0, 0}));  // base 0: all transparent
    p.pixel_base = 5;
    packed = pack(p);
    ASSERT_TRUE(quarvel::unpack_sprite_graphic(packed.data(), packed.size(), 16, out, nullptr));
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
    auto with = [&](std::size_t at, std::uint8_t v) {
        std::vector<std::uint8_t> b = base;
        b[at] = v;
        return b;
    };
    Packed reversed = good;
    reversed.lines = {{3, 1, 0, {}}};
    Packed larger = good;
    larger.size_adjust = -3;
    Packed tiny = good;
    tiny.lines.clear();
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
