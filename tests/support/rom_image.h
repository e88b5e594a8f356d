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

// The adapter header's start-up copy of the SH-2 program and where each SH-2
// starts.
struct Sh2Header {
    std::uint32_t source = 0x2000;  // ROM offset of the SH-2 program
    std::uint32_t destination = 0;  // SDRAM offset
    std::uint32_t master_pc = 0x06000800;
    std::uint32_t slave_pc = 0x06000C00;
    std::uint32_t master_vbr = 0x06000000;
    std::uint32_t slave_vbr = 0x06000400;
};

// A 32X image: the 68000 program at 0, the SH-2 program at `header.source`
// and the header at 0x3D4, whose copy length is the SH-2 program's size.
[[nodiscard]] std::vector<std::uint8_t> mars_image(std::span<std::uint8_t const> m68k,
                                                   std::span<std::uint8_t const> sh2,
                                                   Sh2Header const& header = {});

// A game graphic in guest bytes: its box x0..x1-1 by lines y0..y1, then one
// record per line with pixel (c - x0) % 5 + first, but 0 where
// (c - x0 + line - y0) % 3 == 0, then the end record.
[[nodiscard]] std::vector<std::uint8_t> guest_graphic(int x0, int x1, int y0, int y1,
                                                      std::uint8_t first);

}  // namespace quarvel::testing
