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
    std::vector<std::uint8_t> image = quarvel::testing::mars_image(m68k, sh2);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "translate_whole_image_maker: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
