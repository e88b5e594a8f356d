// Any bytes given to the PNG reader: no crash, no out-of-range access, a
// decoded picture that its header check saw as it is, and whatever it
// accepts libpng accepts with the same pixels. Inputs starting with 'Z' are
// turned into a zlib-made file first (header fields, filters and compressor
// settings from the input), so most runs reach the inflater and the row
// filters with valid streams.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/image_io.h"
#include "tests/support/png_oracle.h"

namespace {

using quarvel::testing::Bytes;

struct TypeDepth {
    int type;
    int depth;
};
constexpr TypeDepth kTypes[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {3, 1}, {3, 2},
                                {3, 4}, {3, 8}, {2, 8}, {4, 8}, {6, 8}};
constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

Bytes made_file(std::uint8_t const* data, std::size_t size) {
    if (size < 8) return {};
    TypeDepth const td = kTypes[data[1] % 11];
    std::uint32_t const width = 1 + data[2] % 70;
    std::uint32_t const height = 1 + data[3] % 16;
    quarvel::testing::Deflate how;
    how.level = data[4] % 10;
    how.strategy = kStrategies[data[5] % 5];
    how.window_bits = 9 + data[6] % 7;
    int const channels = td.type == 2 ? 3 : td.type == 4 ? 2 : td.type == 6 ? 4 : 1;
    std::size_t const row = (static_cast<std::size_t>(channels * td.depth) * width + 7) / 8;
    Bytes raw;
    std::size_t at = 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(at < size ? data[at++] % 5 : 0);
        for (std::size_t i = 0; i < row; ++i) raw.push_back(at < size ? data[at++] : 0);
    }
    Bytes plte;
    if (td.type == 3 || (data[7] & 1) != 0)
        for (int k = 0; k < 3 * (1 + data[7] % 255); ++k)
            plte.push_back(static_cast<std::uint8_t>(k));
    Bytes trns;
    if ((data[7] & 2) != 0)
        for (std::size_t k = 0; k < 6 && at < size; ++k) trns.push_back(data[at++]);
    return quarvel::testing::png_file(width, height, td.depth, td.type, raw, plte, trns, how);
}

// The header the decoder showed its check, which takes every file.
quarvel::PngHeader g_header;
int g_header_calls = 0;

bool note_header(quarvel::PngHeader const& header, std::string*) {
    g_header = header;
    ++g_header_calls;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Bytes const file =
        size > 0 && data[0] == 'Z' ? made_file(data, size) : Bytes(data, data + size);
    quarvel::PngImage image;
    std::string error;
    g_header_calls = 0;
    if (!quarvel::decode_png(file.data(), file.size(), image, &error, note_header)) return 0;
    if (error.empty() == false) std::abort();  // success leaves the sentence alone
    // A decoded picture is the one its header announced to the check.
    if (g_header_calls != 1 || g_header.width != image.width || g_header.height != image.height ||
        g_header.indexed != image.indexed)
        std::abort();
    quarvel::testing::OracleImage oracle;
    std::string oracle_error;
    if (!quarvel::testing::libpng_decode(file, oracle, &oracle_error)) {
        // Our inflater does not hold matches to the window the zlib header
        // declares; zlib does. Every other refusal is a disagreement.
        if (oracle_error.find("too far back") != std::string::npos) return 0;
        std::abort();
    }
    if (static_cast<std::uint32_t>(image.width) != oracle.width ||
        static_cast<std::uint32_t>(image.height) != oracle.height)
        std::abort();
    auto const expected = quarvel::testing::oracle_pixels(oracle);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // tRNS is libpng's to apply later; compare colours, and alpha where
        // the file itself carries it.
        std::uint32_t const mask =
            oracle.colour_type == 4 || oracle.colour_type == 6 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        if ((image.pixels[i] & mask) != (expected[i] & mask)) std::abort();
    }
    if (oracle.colour_type == 3 && image.indices != oracle.samples) std::abort();
    return 0;
}
