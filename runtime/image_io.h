#pragma once
// Pictures in and out of the machine: the PNG reader every user picture goes
// through, the PNG writers used by screenshots, scripted runs and graphics
// dumps, the picture hash a scripted run reports, and a WAV writer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/file_io.h"

namespace quarvel {

// A decoded PNG. Palette images also keep their raw indices and palette,
// since tile packs draw the indices through the game's own palette.
struct PngImage {
    std::int32_t width = 0;              // 1..8192 after a successful read
    std::int32_t height = 0;             // 1..8192 after a successful read
    bool indexed = false;                // colour type 3
    std::vector<std::uint8_t> indices;   // palette images: width x height, else empty
    std::vector<std::uint32_t> palette;  // palette images: 0xAARRGGBB per entry, else empty
    std::vector<std::uint32_t> pixels;   // width x height colours 0xAARRGGBB
};

// What a PNG's header says of the picture, for a caller's own limits.
struct PngHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool indexed = false;  // colour type 3
};
// A caller's test of the header: false refuses the file, with the sentence
// it writes (none leaves `error` as it was). It may hold what the caller's
// limits depend on, such as the size a description gives. The file reader
// asks it twice, of the file's head and of the whole file, so it must give
// one answer for one header.
using PngHeaderCheck = std::function<bool(PngHeader const& header, std::string* error)>;

// Room in a PNG file beyond its picture for the ancillary chunks editors
// add: text, an ICC profile, EXIF and XMP. Real ones rarely pass a few
// hundred KiB; this leaves room for a large printer profile or a long edit
// history beside them.
inline constexpr std::uint64_t kPngAncillaryBytes = 4u << 20;

// The most a PNG file can need for a picture of width x height pixels at
// `bits_per_pixel`: the signature, IHDR, the longest PLTE and tRNS, IEND,
// kPngAncillaryBytes and the image data. That is the raw rows
// ((row bytes + 1) x height) deflated at worst: stored blocks add 5 bytes per
// 65,535, an encoder that keeps to the fixed code (as small ones do) spends
// up to 9 bits on a byte, and zlib adds 2 + 4; framed in IDAT chunks of no
// less than 1 KiB, 12 bytes each.
[[nodiscard]] constexpr std::uint64_t png_file_bound(std::uint32_t width, std::uint32_t height,
                                                     int bits_per_pixel) {
    std::uint64_t const row_bytes = (static_cast<std::uint64_t>(bits_per_pixel) * width + 7) / 8;
    std::uint64_t const raw = (row_bytes + 1) * height;
    std::uint64_t const stream = 2 + raw + raw / 8 + 5 * (raw / 65535 + 1) + 4;
    std::uint64_t const idat = stream + 12 * (stream / 1024 + 1);
    return 8 + (12 + 13) + (12 + 768) + (12 + 256) + idat + 12 + kPngAncillaryBytes;
}

// Reads a PNG file (at most 512 MiB) into `image`. On failure `error` gets one
// sentence without the file name and `image` must not be used. The file's
// header is judged first, by IHDR's own rules and then by `check`, and a file
// larger than png_file_bound of its picture is refused unread ("file is far
// larger than its picture needs"); only then is the file read whole and
// decoded as decode_png does.
[[nodiscard]] bool read_png(std::string const& path, PngImage& image, std::string* error,
                            PngHeaderCheck const& check = nullptr);
// The same from bytes in memory: 8-bit grey, RGB, grey+alpha and RGBA, and
// grey or palette at 1, 2, 4 and 8 bits, not interlaced, up to 8192x8192.
// `check`, when given, sees the header once every chunk has passed its tests
// and before any image data is inflated; its refusal is the decode's, so a
// small file declaring a picture too large for its use costs no decoding.
[[nodiscard]] bool decode_png(std::uint8_t const* bytes, std::size_t size, PngImage& image,
                              std::string* error, PngHeaderCheck const& check = nullptr);

// The bytes of a full-colour PNG of width x height pixels 0xAARRGGBB, row y
// at pixels + y * stride (alpha dropped); stored deflate blocks. Sizes are
// the caller's to keep positive.
[[nodiscard]] std::vector<std::uint8_t> encode_png(std::uint32_t const* pixels, int width,
                                                   int height, int stride);
// The bytes of a palette PNG of one-byte indices stored row after row. False,
// with `out` unchanged, for a non-positive size, a count outside 1..256 or an
// index >= count.
[[nodiscard]] bool encode_png_indexed(std::uint8_t const* indices, int width, int height,
                                      std::uint32_t const* palette, int count,
                                      std::vector<std::uint8_t>& out);

// Writes encode_png's bytes through replace_file with `rules` (a temporary
// renamed over the name; the rules say what a link at the name means). True
// when the whole file was written and put in place.
[[nodiscard]] bool write_png(std::string const& path, std::uint32_t const* pixels, int width,
                             int height, int stride, ReplaceRules rules = {});

// The same for encode_png_indexed's bytes; false, creating no file, where it
// refuses.
[[nodiscard]] bool write_png_indexed(std::string const& path, std::uint8_t const* indices,
                                     int width, int height, std::uint32_t const* palette, int count,
                                     ReplaceRules rules = {});

// 64-bit FNV-1a with the tile basis over blue, green and red of every pixel,
// row by row; the basis itself for an empty picture.
[[nodiscard]] std::uint64_t image_hash(std::uint32_t const* pixels, int width, int height,
                                       int stride);

// A 16-bit stereo PCM WAV of interleaved left/right samples at `rate` samples
// per second per channel, written as write_png writes. True only when every
// write and the close succeeded and the file was put in place.
[[nodiscard]] bool write_wav(std::string const& path, std::vector<std::int16_t> const& samples,
                             int rate);

}  // namespace quarvel
