/*
 * Builds zero-filled ROM images from parts, and lays out a two-program image and a graphic in
 * guest bytes. mars_image starts from rom_image and then writes its header fields, while
 * guest_graphic returns a byte block of its own.
 */
#include "tests/support/rom_image.h"

#include <algorithm>
#include <cstring>

#include "runtime/build_config.h"

namespace quarvel::testing {

std::vector<std::uint8_t> rom_image(std::initializer_list<RomPart> parts, std::size_t size) {
    std::vector<std::uint8_t> image(std::max<std::size_t>(size, 0x200), 0);
    for (RomPart const& part : parts) {
        // Skipping here also keeps the subtraction below from wrapping. A part of 0x40 bytes at
        // 0x1F0 in a 0x200 image is cut to 0x10.
        if (part.offset >= image.size()) continue;
        std::size_t const count = std::min(part.bytes.size(), image.size() - part.offset);
        std::copy_n(part.bytes.begin(), count, image.begin() + part.offset);
    }
    std::memcpy(image.data() + 0x100, build::kRomSignature, 8);
    return image;
}

std::vector<std::uint8_t> mars_image(std::span<std::uint8_t const> m68k,
                                     std::span<std::uint8_t const> sh2, Sh2Header const& header) {
    std::vector<std::uint8_t> image = rom_image({{0, m68k}, {header.source, sh2}});
    auto put32 = [&image](std::uint32_t at, std::uint32_t v) {
        for (std::uint32_t i = 0; i < 4; ++i)
            image[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // Written after the parts, so the header wins over 68000 program bytes at the same place.
    put32(0x3D4, header.source);
    put32(0x3D8, header.destination);
    put32(0x3DC, static_cast<std::uint32_t>(sh2.size()));
    put32(0x3E0, header.master_pc);
    put32(0x3E4, header.slave_pc);
    put32(0x3E8, header.master_vbr);
    put32(0x3EC, header.slave_vbr);
    return image;
}

std::vector<std::uint8_t> guest_graphic(int x0, int x1, int y0, int y1, std::uint8_t first) {
    std::vector<std::uint8_t> g = {
        static_cast<std::uint8_t>((x0 >> 8) & 0xFF), static_cast<std::uint8_t>(x0 & 0xFF),
        static_cast<std::uint8_t>((x1 >> 8) & 0xFF), static_cast<std::uint8_t>(x1 & 0xFF),
        static_cast<std::uint8_t>(y0 & 0xFF),        0,
        static_cast<std::uint8_t>(y1 & 0xFF),        0};
    // Each line record repeats x0 and x1 as low bytes only, so -26 is FF E6 in the box but E6
    // here.
    for (int line = y0; line <= y1; ++line) {
        g.push_back(static_cast<std::uint8_t>(x0 & 0xFF));
        g.push_back(static_cast<std::uint8_t>(x1 & 0xFF));
        g.push_back(static_cast<std::uint8_t>(line & 0xFF));
        g.push_back(0);
        // With first = 1 the top line reads 0, 2, 3, 0, 5, 1, and each line below shifts the zeros
        // one pixel to the left.
        for (int c = x0; c < x1; ++c)
            g.push_back(static_cast<std::uint8_t>(
                ((c - x0 + line - y0) % 3 == 0) ? 0 : first + (c - x0) % 5));
    }
    g.insert(g.end(), {0, 0, 0, 0});
    return g;
}

}  // namespace quarvel::testing
