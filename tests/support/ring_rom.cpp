/*
 * Builds a ROM image that holds seven packed ring frames, the table that points to them and their
 * palette line. ring_frame computes a frame's lines, pack turns them into a header and a bit
 * stream, and ring_rom places the results in an image from rom_image. The put methods of the image
 * do not check bounds, so it must be large enough for each write.
 */
#include "tests/support/ring_rom.h"

#include <algorithm>

#include "tests/support/rom_image.h"

namespace quarvel::testing {

namespace {

struct BitWriter {
    std::vector<std::uint8_t> bytes;
    // 8 means that the last byte is full, so the first put starts a new one. put(5, 3) then leaves
    // 0xA0 and used at 3.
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

}  // namespace

std::vector<std::uint8_t> pack(Packed const& p) {
    // The size counts four bytes per line and one per pixel, not the packed length: one line from
    // 0 to 52 gives 10 + 4 + 52 = 66.
    std::size_t total = 8 + 2;
    for (PackedLine const& line : p.lines) total += 4 + (line.end - line.start);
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
    for (PackedLine const& line : p.lines) {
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

Packed ring_frame(int f) {
    Packed p;
    p.x_base = -26;
    p.y_base = -15;
    p.box_x = 52;
    p.box_y = 30;
    for (std::uint32_t r = 0; r < 31; ++r) {
        PackedLine line;
        line.start = r % 5;
        line.end = 52 - r % 3;
        line.y = r;
        for (std::uint32_t c = line.start; c < line.end; ++c)
            line.values.push_back((r + c + static_cast<std::uint32_t>(f)) % 16);
        p.lines.push_back(line);
    }
    return p;
}

void RingRom::put32(std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        image[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void RingRom::put(std::uint32_t at, std::vector<std::uint8_t> const& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + at);
}

// c must stay within 0 to 31 so that 31 - c does not wrap; 5 gives 0x2B45.
std::uint16_t ring_palette_word(std::uint32_t c) {
    return static_cast<std::uint16_t>(c | (31 - c) << 5 | ((2 * c) % 32) << 10);
}

RingRom ring_rom(std::size_t size) {
    RingRom rom{rom_image({}, size)};
    rom.put32(0xA008C, 0x02000000 + kRingTable);
    // All 48 entries point to frame 0 first; the loop below then gives entries 41 to 47 their own
    // frames, so the order matters.
    for (std::uint32_t e = 0; e < 48; ++e) rom.put32(kRingTable + 4 * e, 0x02000000 + kRingFrames);
    for (int f = 0; f < 7; ++f) {
        rom.put32(kRingTable + 4 * static_cast<std::uint32_t>(41 + f),
                  0x02000000 + rom.frame_at(f));
        // A packed frame takes 847 bytes, which fits the 0x800 between frames.
        rom.put(rom.frame_at(f), pack(ring_frame(f)));
    }
    for (std::uint32_t c = 0; c < 16; ++c) {
        std::uint16_t const w = ring_palette_word(c);
        rom.image[0x1922 + 2 * c] = static_cast<std::uint8_t>(w >> 8);
        rom.image[0x1922 + 2 * c + 1] = static_cast<std::uint8_t>(w & 0xFF);
    }
    return rom;
}

}  // namespace quarvel::testing
