#pragma once
// ROM images holding the ring picture: the test's own packer for the game's
// packed graphics and an image whose seven ring frames it fills.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvel::testing {

// One line of a packed graphic, relative to the bases.
struct PackedLine {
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
    std::vector<PackedLine> lines;
    int size_adjust = 0;  // added to the header's total size
    bool end_marker = true;
};

// The header, then the bit stream MSB first.
[[nodiscard]] std::vector<std::uint8_t> pack(Packed const& p);

// The upper half of frame f: 31 lines over the 52 columns, value
// (r + c + f) % 16 (0 stays transparent).
[[nodiscard]] Packed ring_frame(int f);

inline constexpr std::uint32_t kRingTable = 0x90000;   // the bank's entry table
inline constexpr std::uint32_t kRingFrames = 0x91000;  // frame f at + 0x800 f

struct RingRom {
    std::vector<std::uint8_t> image;

    void put32(std::uint32_t at, std::uint32_t v);
    void put(std::uint32_t at, std::vector<std::uint8_t> const& bytes);
    [[nodiscard]] std::uint32_t frame_at(int f) const {
        return kRingFrames + 0x800 * static_cast<std::uint32_t>(f);
    }
};

// Red channel c of palette entry c, green 31 - c, blue 2c mod 32.
[[nodiscard]] std::uint16_t ring_palette_word(std::uint32_t c);

// A signed image of `size` bytes (at least 0xA0200) with the ring bank, its
// seven frames and the ring's palette line.
[[nodiscard]] RingRom ring_rom(std::size_t size = 0xA0200);

}  // namespace quarvel::testing
