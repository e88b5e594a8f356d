#pragma once
// A small PNG writer and reader for the rendering tests' golden pictures:
// 8-bit RGB or RGBA, not interlaced, deflate through zlib.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarvel::testing {

// Writes `width` x `height` colours 0xAARRGGBB, row by row, as an 8-bit RGB
// PNG (alpha is dropped: the frames are opaque).
[[nodiscard]] bool write_png(std::filesystem::path const& path, int width, int height,
                             std::uint32_t const* argb, std::string* error);
// Reads an 8-bit RGB or RGBA PNG into opaque-or-not 0xAARRGGBB colours.
[[nodiscard]] bool read_png(std::filesystem::path const& path, int& width, int& height,
                            std::vector<std::uint32_t>& argb, std::string* error);

}  // namespace quarvel::testing
