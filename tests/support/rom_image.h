#pragma once
// ROM images for machine tests: assembled guest programs placed at chosen
// offsets, with the build's 32X signature at 0x100.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace quarvel::testing {

struct RomPart {
    std::uint32_t offset = 0;
    std::span<std::uint8_t const> bytes;
};

// A zero-filled image of `size` bytes holding every part at its offset, then
// the signature at 0x100 over whatever a part put there. Parts that would not
// fit are cut at the end of the image.
[[nodiscard]] std::vector<std::uint8_t> rom_image(std::initializer_list<RomPart> parts,
                                                  std::size_t size = 0x20000);

// A game graphic in guest bytes: its box x0..x1-1 by lines y0..y1, then one
// record per line with pixel (c - x0) % 5 + first, but 0 where
// (c - x0 + line - y0) % 3 == 0, then the end record.
[[nodiscard]] std::vector<std::uint8_t> guest_graphic(int x0, int x1, int y0, int y1,
                                                      std::uint8_t first);

}  // namespace quarvel::testing
