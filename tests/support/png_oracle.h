#pragma once
// Independent PNG makers and readers for checking our own reader and writers:
// crafted files deflated by zlib, and libpng as the reference decoder.
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::testing {

using Bytes = std::vector<std::uint8_t>;

// One chunk: length, type, data and zlib's CRC-32.
void png_chunk(Bytes& out, char const* type, Bytes const& data);
// The signature and an IHDR chunk.
[[nodiscard]] Bytes png_start(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
                              int interlace = 0);

struct Deflate {
    int level = 6;
    int strategy = 0;  // Z_DEFAULT_STRATEGY
    int window_bits = 15;
};
// A zlib stream of `raw` made by zlib's deflate with the given settings.
[[nodiscard]] Bytes zlib_compress(Bytes const& raw, Deflate const& how = {});

// A whole file: header, optional PLTE and tRNS, one IDAT of zlib(raw), IEND.
[[nodiscard]] Bytes png_file(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
                             Bytes const& raw, Bytes const& plte = {}, Bytes const& trns = {},
                             Deflate const& how = {});

// A file declaring `width` x `height` pixels at 8 bits per sample (with a
// two-colour palette for colour type 3) whose image data is all zeros: a few
// kilobytes that inflate to many megabytes. With `spoilt`, the zlib checksum
// at the end of the data is wrong, so a reader that inflates it fails there.
[[nodiscard]] Bytes png_bomb(std::uint32_t width, std::uint32_t height, int colour_type,
                             bool spoilt);

// libpng's reading of a file: size, type and depth, and the rows unfiltered,
// with samples below 8 bits unpacked to one byte each (grey widened to
// 8 bits, palette indices kept). False with libpng's message when refused.
struct OracleImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = 0;
    int channels = 0;
    Bytes samples;  // width x channels bytes per row
    Bytes plte;
};
[[nodiscard]] bool libpng_decode(Bytes const& file, OracleImage& image, std::string* error);

// The 0xAARRGGBB pixels our reader should give for `image`, ignoring tRNS.
[[nodiscard]] std::vector<std::uint32_t> oracle_pixels(OracleImage const& image);

// A file written by libpng with its own filter choice and zlib level; on
// failure `file` holds libpng's message.
[[nodiscard]] bool libpng_encode(std::uint32_t width, std::uint32_t height, int depth,
                                 int colour_type, Bytes const& packed_rows, Bytes const& plte,
                                 int level, Bytes& file);

}  // namespace quarvel::testing
