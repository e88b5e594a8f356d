/*
 * Turns pixel arrays into PNG files and back, with zlib doing the compression and the checksums.
 * Writing builds the unfiltered rows, deflates them in one go and wraps the result in three
 * chunks. Reading walks the chunks, gathers the compressed data, inflates it to a size computed
 * from the header, and then undoes the row filters line by line. The reader accepts more than the
 * writer makes: all five row filters, an alpha channel and picture data split over several chunks.
 */
#include "tests/support/png.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quarvel::testing {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores its numbers most significant byte first; get32 is the inverse.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

std::uint32_t get32(std::uint8_t const* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The length counts the data alone, while the CRC covers the type and the data. That is why
// `start` is taken after the length is written. An empty chunk such as IEND gets length 0 and a
// CRC over its four type letters.
void chunk(std::vector<std::uint8_t>& out, char const* type,
           std::vector<std::uint8_t> const& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t const start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

// Picks whichever of left, above and upper left is nearest to a + b - c. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and b wins. Ties must go to a, then b, then
// c, or rows filtered by other encoders decode wrongly.
int paeth(int a, int b, int c) {
    int const p = a + b - c;
    int const pa = std::abs(p - a);
    int const pb = std::abs(p - b);
    int const pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

// `argb` must hold width times height colours; the sizes are not checked here. `error` may be
// null.
bool write_png(std::filesystem::path const& path, int width, int height, std::uint32_t const* argb,
               std::string* error) {
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        // Every row starts with its filter number, which is why a row takes 1 + 3 * width bytes: a
        // 2 x 2 picture gives 14.
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            std::uint32_t const c =
                argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
            raw.push_back(static_cast<std::uint8_t>(c >> 16));
            raw.push_back(static_cast<std::uint8_t>(c >> 8));
            raw.push_back(static_cast<std::uint8_t>(c));
        }
    }
    // `packed_size` goes in as the room available and comes out as the bytes used, so the buffer
    // is cut to it afterwards. Left uncut, its unused tail would end up in the IDAT chunk.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK) {
        if (error) *error = "deflate failed for " + path.string();
        return false;
    }
    packed.resize(packed_size);

    std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(),
                  {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // check covers the open too.
    if (!out) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// On failure the outputs may already be changed: `width` and `height` are reset before the chunks
// are read, and `argb` is filled row by row. Use them only after true.
bool read_png(std::filesystem::path const& path, int& width, int& height,
              std::vector<std::uint32_t>& argb, std::string* error) {
    auto fail = [&](std::string const& why) {
        if (error) *error = path.string() + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open");
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
        return fail("not a png file");
    std::size_t at = 8;
    std::vector<std::uint8_t> packed;
    int channels = 0;
    width = height = 0;
    // A chunk takes 12 bytes besides its data: length, type and CRC, four each. The loop condition
    // keeps the subtraction below from going under zero, and comparing that way round avoids an
    // overflow in at + 12 + length.
    while (at + 12 <= file.size()) {
        std::uint32_t const length = get32(&file[at]);
        if (length > file.size() - at - 12) return fail("chunk runs past the end of the file");
        char const* type = reinterpret_cast<char const*>(&file[at + 4]);
        std::uint8_t const* data = &file[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13) return fail("bad header chunk");
            width = static_cast<int>(get32(data));
            height = static_cast<int>(get32(data + 4));
            // Byte 8 is the bit depth, byte 9 the colour type (2 for RGB, 6 for RGBA) and byte 12
            // the interlace method.
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) {
                return fail("only 8-bit rgb or rgba without interlace is read");
            }
            channels = data[9] == 2 ? 3 : 4;
            // A size of 2^31 or more has turned negative in the cast and is refused here as well.
            // The upper limit keeps the inflated buffer to at most 4096 * (4096 * 4 + 1) bytes,
            // about 64 MiB.
            if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
                return fail("bad picture size");
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The compressed stream may be split at any byte across IDAT chunks, so the parts are
            // joined before inflating.
            packed.insert(packed.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        // Chunks of other types are passed over here too. A 13-byte header at offset 8 puts the
        // next chunk at 33.
        at += 12 + length;
    }
    // `channels` is set only by an IHDR chunk, so zero also means that the width and height are
    // still zero.
    if (channels == 0) return fail("no header chunk");
    std::size_t const stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(height) * (stride + 1));
    // `raw_size` goes in as the room and comes out as the bytes produced. Comparing it afterwards
    // catches a valid stream that holds fewer rows than the header promises.
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) !=
            Z_OK ||
        raw_size != raw.size()) {
        return fail("picture data does not inflate to its size");
    }
    // `prior` is the row above in rebuilt form, not as stored. For the top row the filters take it
    // to be all zeros.
    std::vector<std::uint8_t> prior(stride, 0);
    std::vector<std::uint8_t> line(stride);
    argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t const* src = &raw[static_cast<std::size_t>(y) * (stride + 1)];
        int const filter = src[0];
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel one pixel to the left, b the byte above and c the one above a;
            // left of the first pixel they count as 0. a comes from the row being rebuilt, so the
            // bytes must be handled from left to right.
            int const a = i >= static_cast<std::size_t>(channels)
                              ? line[i - static_cast<std::size_t>(channels)]
                              : 0;
            int const b = prior[i];
            int const c = i >= static_cast<std::size_t>(channels)
                              ? prior[i - static_cast<std::size_t>(channels)]
                              : 0;
            int predictor = 0;
            switch (filter) {
                case 0: predictor = 0; break;
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                // The sum is made in int, so it does not wrap before halving: 200 and 100 give
                // 150.
                case 3: predictor = (a + b) / 2; break;
                case 4: predictor = paeth(a, b, c); break;
                default: return fail("unknown row filter");
            }
            // The addition is modulo 256, as the filters require: 250 stored with a predictor of
            // 10 gives 4.
            line[i] = static_cast<std::uint8_t>(src[1 + i] + predictor);
        }
        for (int x = 0; x < width; ++x) {
            std::uint8_t const* p =
                &line[static_cast<std::size_t>(x) * static_cast<std::size_t>(channels)];
            std::uint32_t const alpha = channels == 4 ? p[3] : 0xFF;
            argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)] = alpha << 24 |
                                                static_cast<std::uint32_t>(p[0]) << 16 |
                                                static_cast<std::uint32_t>(p[1]) << 8 | p[2];
        }
        prior = line;
    }
    return true;
}

}  // namespace quarvel::testing
