// Writes a 32X test image: the 68000 program at 0, the SH-2 program at 0x2000
// copied to SDRAM 0x06000000 by the boot, the master entered at 0x06000800
// and the slave at 0x06000C00, with vector tables at 0x06000000 and
// 0x06000400.
//
// translate_whole_image_maker OUT M68K_BIN SH2_BIN
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/rom_image.h"

namespace {

bool read(char const* path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: translate_whole_image_maker OUT M68K_BIN SH2_BIN\n");
        return 2;
    }
    std::vector<std::uint8_t> m68k, sh2;
    if (!read(argv[2], m68k) || !read(argv[3], sh2)) {
        std::fprintf(stderr, "translate_whole_image_maker: cannot read %s or %s\n", argv[2],
                     argv[3]);
        return 1;
    }
    std::vector<std::uint8_t> image = quarvel::testing::rom_image({{0, m68k}, {0x2000, sh2}});
    auto put32 = [&image](std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(0x3D4, 0x2000);
    put32(0x3D8, 0);
    put32(0x3DC, static_cast<std::uint32_t>(sh2.size()));
    put32(0x3E0, 0x06000800);
    put32(0x3E4, 0x06000C00);
    put32(0x3E8, 0x06000000);
    put32(0x3EC, 0x06000400);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "translate_whole_image_maker: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
