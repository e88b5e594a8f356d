#pragma once
// Pictures out of the machine: the PNG writers used by screenshots, scripted
// runs and graphics dumps, and the picture hash a scripted run reports.
#include <cstdint>
#include <string>

namespace quarvel {

// A full-colour PNG of width x height pixels 0xAARRGGBB, row y at
// pixels + y * stride (alpha dropped); stored deflate blocks. True when the
// whole file was written and closed. Sizes are the caller's to keep positive.
[[nodiscard]] bool write_png(std::string const& path, std::uint32_t const* pixels, int width,
                             int height, int stride);

// A palette PNG of one-byte indices stored row after row. False, creating no
// file, for a non-positive size, a count outside 1..256 or an index >= count.
[[nodiscard]] bool write_png_indexed(std::string const& path, std::uint8_t const* indices,
                                     int width, int height, std::uint32_t const* palette,
                                     int count);

// 64-bit FNV-1a with the tile basis over blue, green and red of every pixel,
// row by row; the basis itself for an empty picture.
[[nodiscard]] std::uint64_t image_hash(std::uint32_t const* pixels, int width, int height,
                                       int stride);

}  // namespace quarvel
