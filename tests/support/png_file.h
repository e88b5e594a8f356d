#pragma once
// A small PNG writer and reader for test pictures: 8-bit RGB, no interlace.
// The reader takes what the writer makes (and any filter type), nothing more.
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::testing {

// A picture of 0xAARRGGBB words, row by row; alpha is not stored.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

[[nodiscard]] bool write_png_file(std::string const& path, Picture const& picture,
                                  std::string* error);
[[nodiscard]] bool read_png_file(std::string const& path, Picture& picture, std::string* error);

// 64-bit FNV-1a over the size and the red, green and blue bytes of every pixel.
[[nodiscard]] std::uint64_t picture_hash(Picture const& picture);

}  // namespace quarvel::testing
