/*
 * Writes pictures as PNG and sound as WAV, and reads PNG files back without an outside library for
 * the compression. The writers build the whole file in memory, with the pixels stored
 * uncompressed, and hand it to write_all. Reading starts in read_png, which judges the header and
 * bounds the file's size before loading the rest; decode_png then walks the chunks, inflates the
 * image data, undoes the row filters and converts each colour type to 32-bit pixels with alpha in
 * the top byte. A failed read returns false with a sentence in `error`, and the image's contents
 * count only after true.
 */
#include "runtime/image_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/big_endian.h"
#include "runtime/fail.h"
#include "runtime/file_io.h"
#include "runtime/hash.h"
#include "runtime/rom_patch.h"

namespace quarvel {
namespace {

// Most significant byte first, as PNG chunk fields and the zlib checksum need it: 13 goes out as
// 0, 0, 0, 13.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void chunk(std::vector<std::uint8_t>& out, char const* type,
           std::vector<std::uint8_t> const& data) {
    // The length counts the data alone, while the CRC below covers type and data, which is why the
    // two are joined in `body` first.
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, rom_patch::crc32(body.data(), body.size()));
}

std::vector<std::uint8_t> png_header(int width, int height, int depth, int colour_type) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.push_back(static_cast<std::uint8_t>(depth));
    ihdr.push_back(static_cast<std::uint8_t>(colour_type));
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering
    ihdr.push_back(0);  // no interlace
    chunk(out, "IHDR", ihdr);
    return out;
}

// Wraps the data in a zlib stream without compressing it. A stored block has a 16-bit length, so
// 100000 bytes become blocks of 65535 and 34465. The loop tests at its end so that empty data
// still gets the one final block a stream must have.
std::vector<std::uint8_t> zlib_stored(std::vector<std::uint8_t> const& data) {
    // Read as one number, the two header bytes must be a multiple of 31: 0x7801 is 30721, or 31
    // times 991. decode_png makes the same test.
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    do {
        std::size_t const n = std::min<std::size_t>(65535, data.size() - at);
        bool const last = at + n == data.size();
        // Bit 0 marks the final block. The two type bits above it are 0 for a stored block, and
        // the rest pads to the byte where the length begins.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        // The length again with its bits inverted, which a reader compares: n = 3 gives the four
        // bytes 03 00 FC FF.
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < data.size());
    // Adler-32 over the uncompressed data. Reducing after each byte keeps both sums below 65521,
    // so each fits its half of the result; the single byte 1 gives a = 2 and b = 2, or 0x00020002.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

// Through a temporary renamed over the name, so that a failed or cut-off
// write never leaves a torn picture under it; a temporary is worth nothing
// once its rename failed.
bool write_all(std::string const& path, std::vector<std::uint8_t> const& bytes,
               ReplaceRules rules) {
    // Overrides the caller's choice for this one rule; the others pass through as given.
    rules.after_failed_rename = Leftover::Remove;
    return replace_file(path, bytes.data(), bytes.size(), rules).ok();
}

}  // namespace

// The stride counts pixels, not bytes, and may exceed the width. Each row becomes a filter byte
// and three bytes per pixel, so 320 pixels take 961 bytes.
std::vector<std::uint8_t> encode_png(std::uint32_t const* pixels, int width, int height,
                                     int stride) {
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        // Filter type 0: the row's bytes follow unchanged.
        raw.push_back(0);
        std::uint32_t const* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            raw.push_back(static_cast<std::uint8_t>(row[x] >> 16));
            raw.push_back(static_cast<std::uint8_t>(row[x] >> 8));
            raw.push_back(static_cast<std::uint8_t>(row[x]));
        }
    }
    // Colour type 2 with 8 bits per sample is red, green, blue without alpha, so the top byte of
    // each pixel is dropped.
    std::vector<std::uint8_t> file = png_header(width, height, 8, 2);
    chunk(file, "IDAT", zlib_stored(raw));
    chunk(file, "IEND", {});
    return file;
}

// The indices lie row after row with no stride. A refusal leaves `out` untouched, because the file
// is built apart and moved in at the end.
bool encode_png_indexed(std::uint8_t const* indices, int width, int height,
                        std::uint32_t const* palette, int count, std::vector<std::uint8_t>& out) {
    if (width <= 0 || height <= 0 || count < 1 || count > 256) return false;
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            std::uint8_t const index =
                indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
            // An index past the palette would make a file that decode_png refuses.
            if (index >= count) return false;
            raw.push_back(index);
        }
    }
    std::vector<std::uint8_t> plte;
    std::vector<std::uint8_t> trns;
    // Colours go to PLTE and alphas to tRNS. Entries past the end of tRNS count as opaque, so
    // trailing 255s can be dropped: alphas 0, 255, 128, 255 leave three bytes, and a fully opaque
    // palette leaves no tRNS chunk.
    for (int k = 0; k < count; ++k) {
        plte.push_back(static_cast<std::uint8_t>(palette[k] >> 16));
        plte.push_back(static_cast<std::uint8_t>(palette[k] >> 8));
        plte.push_back(static_cast<std::uint8_t>(palette[k]));
        trns.push_back(static_cast<std::uint8_t>(palette[k] >> 24));
    }
    while (!trns.empty() && trns.back() == 255) trns.pop_back();
    std::vector<std::uint8_t> file = png_header(width, height, 8, 3);
    chunk(file, "PLTE", plte);
    if (!trns.empty()) chunk(file, "tRNS", trns);
    chunk(file, "IDAT", zlib_stored(raw));
    chunk(file, "IEND", {});
    out = std::move(file);
    return true;
}

bool write_png(std::string const& path, std::uint32_t const* pixels, int width, int height,
               int stride, ReplaceRules rules) {
    return write_all(path, encode_png(pixels, width, height, stride), rules);
}

bool write_png_indexed(std::string const& path, std::uint8_t const* indices, int width, int height,
                       std::uint32_t const* palette, int count, ReplaceRules rules) {
    std::vector<std::uint8_t> file;
    // Encoding comes before any file access, so refused pixels leave a file already at `path`
    // alone.
    if (!encode_png_indexed(indices, width, height, palette, count, file)) return false;
    return write_all(path, file, rules);
}

// The header declares two channels, so `samples` holds interleaved pairs and `rate` counts pairs
// per second.
bool write_wav(std::string const& path, std::vector<std::int16_t> const& samples, int rate) {
    std::uint32_t const data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + data_bytes);
    auto text = [&](char const* t) { out.insert(out.end(), t, t + 4); };
    // WAV fields are little-endian, the opposite of put32.
    auto le16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto le32 = [&](std::uint32_t v) {
        le16(v & 0xFFFF);
        le16(v >> 16);
    };
    std::uint32_t const r = static_cast<std::uint32_t>(rate);
    text("RIFF");
    // Counts what follows this field: the 44 header bytes less the first 8, plus the data. 1000
    // samples are 2000 data bytes and give 2036.
    le32(data_bytes + 36);
    text("WAVE");
    text("fmt ");
    le32(16);
    le16(1);  // PCM
    le16(2);  // stereo
    le32(r);
    // Bytes per second, at two channels of two bytes: a rate of 44100 gives 176400. The 4 after it
    // is the size of one such pair.
    le32(r * 4);
    le16(4);
    le16(16);
    text("data");
    le32(data_bytes);
    for (std::int16_t s : samples) le16(static_cast<std::uint16_t>(s));
    // Every write and the close are checked: a short data write is a failure.
    return write_all(path, out, {});
}

// Hashes blue, green and red of each pixel, row by row. Alpha and the pixels between width and
// stride are left out, so the same colours give the same hash from differently laid out buffers.
// The byte order is part of the result: changing it would change every key.
std::uint64_t image_hash(std::uint32_t const* pixels, int width, int height, int stride) {
    std::uint64_t h = kTileHashBasis;
    for (int y = 0; y < height; ++y) {
        std::uint32_t const* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t const bytes[3] = {static_cast<std::uint8_t>(row[x]),
                                           static_cast<std::uint8_t>(row[x] >> 8),
                                           static_cast<std::uint8_t>(row[x] >> 16)};
            // Passing the last hash as the next basis gives the same value as hashing the bytes in
            // one run.
            h = fnv1a64(bytes, 3, h);
        }
    }
    return h;
}

namespace {

// ---- Reading ----

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Bounds the memory a short header can ask for: 8192 by 8192 pixels of four bytes are 256 MiB.
constexpr int kMaxSide = 8192;
constexpr std::size_t kMaxFileBytes = 536870912;  // 512 MiB
// Deflate turns one input byte into at most about 1032 output bytes; the
// output buffer is reserved for no more than the input can produce.
constexpr std::size_t kMaxDeflateRatio = 1032;

// Match lengths of symbols 257 to 285, as a base to which the extra bits are added. Symbol 266 is
// index 9: base 13 and one extra bit, so 13 or 14.
constexpr std::uint16_t kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Match distances, built the same way: distance symbol 10 has base 33 and four extra bits, so it
// covers 33 to 48.
constexpr std::uint16_t kDistBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its length code. The block may stop
// early, and the symbols not reached keep length 0.
constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

// The compressed stream. Bits are taken least significant first. Bytes are
// loaded ahead into `buffer`; whole bytes still in it count as unread, so
// `used()` is the position just past the last byte that gave any bit.
struct BitReader {
    std::uint8_t const* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 2;  // behind the two zlib header bytes
    std::uint64_t buffer = 0;
    int bits = 0;
    // Stays set once a take() has come up short, so a caller can take several values and test it
    // once afterwards.
    bool exhausted = false;

    void fill() {
        // Loads only while a whole byte fits: at 56 bits one more fills the 64-bit buffer exactly.
        while (bits <= 56 && position < size) {
            buffer |= static_cast<std::uint64_t>(data[position++]) << bits;
            bits += 8;
        }
    }
    // Takes n bits (0..16); sets `exhausted` and returns 0 past the end.
    std::uint32_t take(int n) {
        if (bits < n) fill();
        if (bits < n) {
            exhausted = true;
            return 0;
        }
        // With n = 0 the mask is 0 and nothing is consumed, so symbols without extra bits need no
        // case of their own.
        std::uint32_t const v = static_cast<std::uint32_t>(buffer & ((1ull << n) - 1));
        buffer >>= n;
        bits -= n;
        return v;
    }
    // Drops the bits of a partly read byte and gives back the whole bytes.
    void align() {
        // With 19 bits loaded, two whole bytes are given back and the 3 odd bits are dropped,
        // which leaves `position` at the next byte boundary.
        position -= static_cast<std::size_t>(bits / 8);
        buffer = 0;
        bits = 0;
    }
    [[nodiscard]] std::size_t used() const { return position - static_cast<std::size_t>(bits / 8); }
};

// A canonical Huffman code, plus a lookup of the codes up to kFastBits long
// indexed by the next input bits (entry: symbol << 4 | length, 0 = not there).
constexpr int kFastBits = 9;
struct Huffman {
    // How many symbols have each code length; slot 0 counts the symbols without a code. Lengths
    // must stay within 0 to 15.
    std::uint16_t count[16] = {};
    // The symbols that have a code, sorted by code length and then by value. The fixed literal
    // code needs all 288 places.
    std::uint16_t symbol[288] = {};
    std::uint16_t fast[1 << kFastBits] = {};
};

// Builds `code` from n lengths; false when the lengths are over-subscribed.
// An incomplete code is accepted; its unowned patterns decode to -1.
bool build(Huffman& code, std::uint8_t const* lengths, int n) {
    code = Huffman{};
    for (int s = 0; s < n; ++s) ++code.count[lengths[s]];
    // The codes still free at the current length: doubled for each further bit, then lowered by
    // those taken. Three codes of length 1 give 2 - 3 = -1 and are refused.
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= code.count[len];
        if (left < 0) return false;
    }
    // Where each length's group begins in `symbol`. Lengths 2, 1, 2 for symbols 0, 1, 2 give
    // offsets 0 for length 1 and 1 for length 2, and so the order 1, 0, 2.
    std::uint16_t offset[16] = {};
    for (int len = 1; len < 15; ++len) offset[len + 1] = offset[len] + code.count[len];
    for (int s = 0; s < n; ++s)
        if (lengths[s] != 0) code.symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    // Canonical codes in symbol order per length; stored bit-reversed because
    // the stream gives the first code bit in the lowest position.
    std::uint32_t next = 0;
    // Runs on across the lengths, in step with the sorted symbols, while `next` is the code value
    // itself.
    int index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
        for (int k = 0; k < code.count[len]; ++k, ++index, ++next) {
            std::uint32_t reversed = 0;
            // The code 110 becomes 011, the value its three bits have when read from the low end
            // of the buffer.
            for (int b = 0; b < len; ++b) reversed |= ((next >> b) & 1u) << (len - 1 - b);
            auto const entry = static_cast<std::uint16_t>(code.symbol[index] << 4 | len);
            // The bits above a short code belong to what follows it, so each slot with these low
            // bits gets the entry: a 3-bit code fills 64 of the 512 slots.
            for (std::uint32_t at = reversed; at < (1u << kFastBits); at += 1u << len)
                code.fast[at] = entry;
        }
        // The first code of the next length is the one after the last used here, with a 0 bit
        // appended.
        next <<= 1;
    }
    return true;
}

// One symbol, or -1 for a pattern no symbol owns or the end of the input.
int decode(BitReader& in, Huffman const& code) {
    if (in.bits < kFastBits) in.fill();
    // The table needs nine real bits. Near the end of the input the loop below takes single bits
    // instead, so that missing bits are not read as zeros.
    if (in.bits >= kFastBits) {
        std::uint16_t const entry = code.fast[in.buffer & ((1u << kFastBits) - 1)];
        // An entry holds a length of at least 1, so 0 can stand for a code that is longer than
        // nine bits or owned by no symbol.
        if (entry != 0) {
            int const len = entry & 15;
            in.buffer >>= len;
            in.bits -= len;
            return entry >> 4;
        }
    }
    // Extends the code bit by bit: `value` is the code so far, `first` the lowest code of the
    // current length and `index` that code's place in `symbol`.
    int value = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len < 16; ++len) {
        value |= static_cast<int>(in.take(1));
        if (in.exhausted) return -1;
        int const count = code.count[len];
        // With codes 0, 10 and 11, the bits 1, 1 fail at length 1, where first becomes 2 and index
        // 1; at length 2 the value is 3, which picks symbol[1 + (3 - 2)].
        if (value - count < first) return code.symbol[index + (value - first)];
        index += count;
        first += count;
        first <<= 1;
        value <<= 1;
    }
    return -1;
}

struct FixedCodes {
    Huffman lengths;
    Huffman distances;
};

// The codes of type 1 blocks, built on first use and then shared. C++ runs a static's initialiser
// once even when several threads arrive together.
FixedCodes const& fixed() {
    static FixedCodes const codes = [] {
        FixedCodes c;
        std::uint8_t l[288];
        for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        (void)build(c.lengths, l, 288);  // a complete code: cannot fail
        // Thirty of the 32 five-bit patterns have a symbol; the other two decode to -1 and end the
        // stream as corrupt.
        std::uint8_t d[30];
        for (auto& x : d) x = 5;
        (void)build(c.distances, d, 30);  // incomplete but never over-subscribed
        return c;
    }();
    return codes;
}

// The inflater's output: `size` bytes used of `bytes`, which grows (never
// past `limit`) as the stream produces more.
struct Output {
    std::vector<std::uint8_t>& bytes;
    std::size_t size = 0;
    // decode_png sets this to the exact size the header calls for, so a stream that produces more
    // is refused instead of growing the buffer.
    std::size_t limit = 0;

    // Room for n more bytes; false when they would pass the limit.
    bool room(std::size_t n) {
        // Written as a subtraction, which cannot wrap because `size` stays within `limit`; size +
        // n might.
        if (n > limit - size) return false;
        // At least doubles the buffer, so that output arriving byte by byte does not cause a
        // reallocation each time.
        if (size + n > bytes.size())
            bytes.resize(std::min(limit, std::max(size + n, 2 * bytes.size() + 4096)));
        return true;
    }
};

// Decodes one block's symbols into the output until the end mark 256. Values below it are literal
// bytes; those above start a copy of earlier output, given as a length and a distance back.
bool codes(BitReader& in, Output& out, Huffman const& lengths, Huffman const& distances) {
    for (;;) {
        int const symbol = decode(in, lengths);
        if (symbol < 0) return false;
        if (symbol < 256) {
            if (!out.room(1)) return false;
            out.bytes[out.size++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == 256) return true;
        int const ls = symbol - 257;
        // The fixed code also has patterns for 286 and 287, which have no length in the tables.
        if (ls >= 29) return false;
        std::size_t const length = kLenBase[ls] + in.take(kLenExtra[ls]);
        int const ds = decode(in, distances);
        if (ds < 0 || ds >= 30) return false;
        std::size_t const distance = kDistBase[ds] + in.take(kDistExtra[ds]);
        // Covers the extra bits of both length and distance; take() returned 0 for whichever was
        // missing.
        if (in.exhausted) return false;
        // A copy cannot start before the first output byte: with 10 bytes written, distance 11 is
        // refused. Earlier blocks count too, since the output runs on across them.
        if (distance > out.size || !out.room(length)) return false;
        // Taken after room(), which may have moved the buffer.
        std::uint8_t* to = out.bytes.data() + out.size;
        std::uint8_t const* from = to - distance;
        // Up to this distance the source ends before the target begins. With distance 2 and length
        // 5 after "ab", the copy must give "ababa", reading bytes it has itself written.
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            // Overlapping: byte by byte, repeating what has just been written.
            for (std::size_t k = 0; k < length; ++k) to[k] = from[k];
        }
        out.size += length;
    }
}

// Decodes blocks until the one marked last, and leaves the reader so that used() gives the place
// of the checksum behind the stream.
bool inflate(BitReader& in, Output& out) {
    for (;;) {
        std::uint32_t const last = in.take(1);
        std::uint32_t const type = in.take(2);
        if (in.exhausted) return false;
        if (type == 0) {
            // A stored block starts on a byte boundary. Bytes loaded ahead must go back first,
            // because the code below reads by `position` and not through the bit buffer.
            in.align();
            if (in.size - in.position < 4) return false;
            std::uint8_t const* p = in.data + in.position;
            std::uint32_t const len = static_cast<std::uint32_t>(p[0] | p[1] << 8);
            std::uint32_t const nlen = static_cast<std::uint32_t>(p[2] | p[3] << 8);
            in.position += 4;
            // The length comes a second time inverted: 5 must be followed by 0xFFFA.
            if (len != (~nlen & 0xFFFFu)) return false;
            if (in.size - in.position < len) return false;
            if (!out.room(len)) return false;
            std::memcpy(out.bytes.data() + out.size, in.data + in.position, len);
            out.size += len;
            in.position += len;
        } else if (type == 1) {
            FixedCodes const& f = fixed();
            if (!codes(in, out, f.lengths, f.distances)) return false;
        } else if (type == 2) {
            int const hlit = static_cast<int>(in.take(5)) + 257;
            int const hdist = static_cast<int>(in.take(5)) + 1;
            int const hclen = static_cast<int>(in.take(4)) + 4;
            // The five-bit fields can reach 288 and 32, but only 286 and 30 symbols may be used.
            // This also keeps the 316 lengths at most within the array of 320.
            if (in.exhausted || hlit > 286 || hdist > 30) return false;
            std::uint8_t lengths[320] = {};
            for (int k = 0; k < hclen; ++k)
                lengths[kOrder[k]] = static_cast<std::uint8_t>(in.take(3));
            if (in.exhausted) return false;
            Huffman length_code;
            if (!build(length_code, lengths, 19)) return false;
            // The array held the 19 lengths of the length code, which build() has already turned
            // into tables; now it takes the lengths of the two real codes.
            std::fill(std::begin(lengths), std::end(lengths), std::uint8_t{0});
            int at = 0;
            // Literal and distance lengths are read as one list, so a repeat may run from the
            // first into the second.
            while (at < hlit + hdist) {
                int const symbol = decode(in, length_code);
                if (symbol < 0) return false;
                if (symbol < 16) {
                    lengths[at++] = static_cast<std::uint8_t>(symbol);
                    continue;
                }
                std::uint8_t value = 0;
                int repeat = 0;
                // Symbol 16 repeats the previous length 3 to 6 times and so needs one before it.
                // Symbol 17 gives 3 to 10 zeros, and 18 gives 11 to 138.
                if (symbol == 16) {
                    if (at == 0) return false;
                    value = lengths[at - 1];
                    repeat = 3 + static_cast<int>(in.take(2));
                } else if (symbol == 17) {
                    repeat = 3 + static_cast<int>(in.take(3));
                } else {
                    repeat = 11 + static_cast<int>(in.take(7));
                }
                if (in.exhausted || at + repeat > hlit + hdist) return false;
                while (repeat-- > 0) lengths[at++] = value;
            }
            // Without a code for 256 the block could not end.
            if (lengths[256] == 0) return false;
            Huffman literal_code;
            Huffman distance_code;
            if (!build(literal_code, lengths, hlit)) return false;
            if (!build(distance_code, lengths + hlit, hdist)) return false;
            if (!codes(in, out, literal_code, distance_code)) return false;
        } else {
            return false;
        }
        if (last != 0) return true;
    }
}

// The same sum as in zlib_stored, but reduced once per run of bytes, which spares two divisions
// per byte.
std::uint32_t adler32(std::vector<std::uint8_t> const& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    std::size_t at = 0;
    while (at < data.size()) {
        // 5552 bytes keep the sums below 2^32 between reductions.
        std::size_t const end = std::min(data.size(), at + 5552);
        for (; at < end; ++at) {
            a += data[at];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

// Swapping with empty vectors also releases their memory, which clearing them would not.
void clear(PngImage& image) {
    image.width = 0;
    image.height = 0;
    image.indexed = false;
    std::vector<std::uint8_t>().swap(image.indices);
    std::vector<std::uint32_t>().swap(image.palette);
    std::vector<std::uint32_t>().swap(image.pixels);
}

// Returns whichever of left, up and upper left lies nearest to a + b - c. Ties go to a, then b,
// and that order is part of the format. For 10, 20 and 12 the estimate is 18, the distances are 8,
// 2 and 6, and the result is 20.
int paeth(int a, int b, int c) {
    int const p = a + b - c;
    int const pa = std::abs(p - a);
    int const pb = std::abs(p - b);
    int const pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// What an IHDR chunk says, once its fields are known to be ones we read.
struct Ihdr {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour_type = 0;
};

// The 13 bytes of an IHDR chunk's data, judged field by field in one fixed
// order, so that the file reader and the decoder give the same sentence.
bool read_ihdr(std::uint8_t const* data, Ihdr& ihdr, std::string* error) {
    ihdr.width = be32(data);
    ihdr.height = be32(data + 4);
    ihdr.depth = data[8];
    ihdr.colour_type = data[9];
    int const depth = ihdr.depth;
    int const colour_type = ihdr.colour_type;
    if (data[10] != 0 || data[11] != 0)
        return fail(error, "unknown PNG compression or filter method");
    if (data[12] == 1)
        return fail(error,
                    "interlaced (Adam7) PNGs are not supported; save it without interlacing");
    if (data[12] != 0) return fail(error, "unknown PNG interlace method");
    if (ihdr.width == 0 || ihdr.height == 0) return fail(error, "PNG has no pixels");
    // Compared while still unsigned, so the later conversions to int32_t cannot turn a side
    // negative.
    if (ihdr.width > kMaxSide || ihdr.height > kMaxSide)
        return fail(error, "PNG is larger than 8192x8192");
    if (depth == 16)
        return fail(error, "16-bit PNGs are not supported; save it with 8 bits per channel");
    if (depth == 8) {
        if (colour_type != 0 && colour_type != 2 && colour_type != 3 && colour_type != 4 &&
            colour_type != 6)
            return fail(error, "unknown PNG colour type");
    } else if (colour_type == 0 || colour_type == 3) {
        if (depth != 1 && depth != 2 && depth != 4)
            return fail(error, "invalid PNG bit depth for its colour type");
    } else if (colour_type == 2 || colour_type == 4 || colour_type == 6) {
        return fail(error, "invalid PNG bit depth for its colour type");
    } else {
        return fail(error, "unknown PNG colour type");
    }
    return true;
}

// Samples stored per pixel: an indexed pixel counts as one, whatever its palette entry holds.
int channels_of(int colour_type) {
    return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

}  // namespace

// Works in passes: chunks, caller's check, inflating, row filters, conversion. The check runs
// before the large buffers are allocated, so that a caller can refuse a picture cheaply.
bool decode_png(std::uint8_t const* bytes, std::size_t size, PngImage& image, std::string* error,
                PngHeaderCheck const& check) {
    clear(image);
    if (size < 8 || std::memcmp(bytes, kSignature, 8) != 0) return fail(error, "not a PNG file");
    // The smallest chunk is 12 bytes: length, type and CRC. The loop reads those fields without a
    // further test, so the same is ensured here and before each next round.
    if (size - 8 < 12) return fail(error, "PNG is truncated");

    bool have_header = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour_type = 0;
    std::vector<std::uint8_t> plte;
    bool have_plte = false;
    std::vector<std::uint8_t> trns;
    bool have_trns = false;
    // The compressed stream: one IDAT chunk is read in place; more are joined.
    std::vector<std::uint8_t> joined;
    std::uint8_t const* stream = nullptr;
    std::size_t stream_size = 0;
    int idat_chunks = 0;

    std::size_t at = 8;
    for (;;) {
        std::uint64_t const length = be32(bytes + at);
        // In 64 bits: a length near 2^32 must not wrap the comparison.
        if (static_cast<std::uint64_t>(size - at) < length + 12)
            return fail(error, "PNG is truncated");
        std::uint8_t const* type = bytes + at + 4;
        std::uint8_t const* data = bytes + at + 8;
        std::size_t const n = static_cast<std::size_t>(length);
        if (rom_patch::crc32(type, n + 4) != be32(data + n))
            return fail(error, "PNG chunk CRC mismatch (file is corrupt)");
        bool ended = false;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (n != 13 || have_header) return fail(error, "bad PNG header");
            Ihdr ihdr;
            if (!read_ihdr(data, ihdr, error)) return false;
            width = ihdr.width;
            height = ihdr.height;
            depth = ihdr.depth;
            colour_type = ihdr.colour_type;
            have_header = true;
        } else if (!have_header) {
            return fail(error, "PNG does not start with its header");
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            if (n == 0 || n > 768 || n % 3 != 0) return fail(error, "bad PNG palette");
            plte.assign(data, data + n);
            have_plte = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            trns.assign(data, data + n);
            have_trns = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // At the second IDAT chunk `stream` still points at the first, which must be copied
            // before the pointer moves on. From then on `joined` holds the data, and `stream` is
            // set to it after the loop.
            if (idat_chunks == 1) joined.assign(stream, stream + stream_size);
            if (idat_chunks >= 1) joined.insert(joined.end(), data, data + n);
            stream = data;
            stream_size += n;
            ++idat_chunks;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if ((type[0] & 0x20) == 0) {
            // Bit 0x20 of the type's first letter makes it lower case and marks a chunk that may
            // be skipped; a capital means the picture cannot be shown rightly without it.
            return fail(error, "PNG uses an unsupported critical chunk");
        }
        if (ended) break;
        at += n + 12;
        if (size - at < 12) return fail(error, "PNG is truncated");
    }

    if (idat_chunks > 1) stream = joined.data();
    if (stream_size == 0) return fail(error, "PNG has no image data");
    if (colour_type == 3 && !have_plte) return fail(error, "indexed PNG has no palette");
    if (check) {
        PngHeader const header{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                               colour_type == 3};
        if (!check(header, error)) return false;
    }

    std::size_t const bits_per_pixel = static_cast<std::size_t>(channels_of(colour_type) * depth);
    // The filters look back by whole bytes: 3 for 8-bit RGB, and 1 where several pixels share a
    // byte.
    std::size_t const unit = std::max<std::size_t>(1, bits_per_pixel / 8);
    // Each row starts on a fresh byte, hence the rounding up: 10 pixels of 1 bit take 2 bytes.
    // `expected` adds one filter byte per row.
    std::size_t const row_bytes = (bits_per_pixel * width + 7) / 8;
    std::size_t const expected = (row_bytes + 1) * height;

    if (stream_size < 6) return fail(error, "PNG image data is truncated");
    // The low four bits must name deflate (8), the top bit must be clear for a window of at most
    // 32 KiB, and bit 0x20 of the second byte would ask for a preset dictionary.
    if ((stream[0] & 0x8F) != 8 || (stream[1] & 0x20) != 0 ||
        (static_cast<unsigned>(stream[0]) << 8 | stream[1]) % 31 != 0)
        return fail(error, "PNG image data is not a valid zlib stream");

    std::vector<std::uint8_t> raw;
    // A short stream that declares a huge picture gets a small buffer: 100 bytes reserve at most
    // 103200.
    raw.resize(std::min(expected, stream_size * kMaxDeflateRatio));
    BitReader in;
    in.data = stream;
    in.size = stream_size;
    Output output{raw, 0, expected};
    if (!inflate(in, output)) return fail(error, "PNG image data is corrupt or truncated");
    // Cuts off the spare room, so that the checksum covers only bytes the stream produced.
    raw.resize(output.size);
    std::size_t const used = in.used();
    if (stream_size - used < 4) return fail(error, "PNG image data is truncated");
    if (adler32(raw) != be32(stream + used))
        return fail(error, "PNG image data checksum mismatch (file is corrupt)");
    // No longer needed once the checksum is read, so its memory goes back before the pixels are
    // allocated.
    std::vector<std::uint8_t>().swap(joined);
    if (raw.size() != expected) return fail(error, "PNG image data is the wrong size");

    // Undoes the filters in place. Rows must go from top to bottom and bytes from left to right,
    // because the filters add neighbours that have already been restored.
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = raw.data() + y * (row_bytes + 1);
        std::uint8_t const filter = row[0];
        std::uint8_t* cur = row + 1;
        // The first row has no row above; its missing neighbours count as zero.
        std::uint8_t const* up = y == 0 ? nullptr : cur - (row_bytes + 1);
        switch (filter) {
            case 0: break;
            case 1:
                // The first pixel has nothing to its left, so its bytes stand as they are.
                for (std::size_t i = unit; i < row_bytes; ++i)
                    cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - unit]);
                break;
            case 2:
                if (up)
                    for (std::size_t i = 0; i < row_bytes; ++i)
                        cur[i] = static_cast<std::uint8_t>(cur[i] + up[i]);
                break;
            case 3:
                for (std::size_t i = 0; i < row_bytes; ++i) {
                    int const a = i >= unit ? cur[i - unit] : 0;
                    int const b = up ? up[i] : 0;
                    // The sum is halved as an int: 200 and 100 give 150, where a sum cut to eight
                    // bits would give 22. The addition to the row's byte does wrap, as the format
                    // wants.
                    cur[i] = static_cast<std::uint8_t>(cur[i] + ((a + b) >> 1));
                }
                break;
            case 4:
                for (std::size_t i = 0; i < row_bytes; ++i) {
                    int const a = i >= unit ? cur[i - unit] : 0;
                    int const b = up ? up[i] : 0;
                    int const c = up && i >= unit ? up[i - unit] : 0;
                    cur[i] = static_cast<std::uint8_t>(cur[i] + paeth(a, b, c));
                }
                break;
            default: return fail(error, "PNG uses an unknown row filter");
        }
    }

    image.width = static_cast<std::int32_t>(width);
    image.height = static_cast<std::int32_t>(height);
    std::size_t const count = static_cast<std::size_t>(width) * height;
    image.pixels.resize(count);
    if (colour_type == 3) {
        image.indexed = true;
        image.indices.resize(count);
        std::size_t const entries = plte.size() / 3;
        image.palette.resize(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            // Palette entries past the end of tRNS are opaque.
            std::uint32_t const alpha = i < trns.size() ? trns[i] : 255u;
            image.palette[i] = alpha << 24 | static_cast<std::uint32_t>(plte[3 * i]) << 16 |
                               static_cast<std::uint32_t>(plte[3 * i + 1]) << 8 | plte[3 * i + 2];
        }
    }
    bool const grey_key = have_trns && trns.size() >= 2;
    // The grey key is a 16-bit value compared with the sample before scaling, so in a 2-bit
    // picture it has to be 0 to 3 to match.
    std::uint32_t const grey_key_value = grey_key ? (trns[0] << 8 | trns[1]) : 0;
    // Each key channel has 16 bits. A nonzero high byte cannot match an 8-bit sample, and
    // comparing the low bytes alone would make the wrong colour transparent.
    bool const rgb_key =
        have_trns && trns.size() >= 6 && trns[0] == 0 && trns[2] == 0 && trns[4] == 0;
    std::uint32_t const max_sample = (1u << depth) - 1;

    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t const* row = raw.data() + y * (row_bytes + 1) + 1;
        std::uint32_t* out = image.pixels.data() + static_cast<std::size_t>(y) * width;
        switch (colour_type) {
            case 0:
            case 3:
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint32_t sample;
                    if (depth == 8) {
                        sample = row[x];
                    } else {
                        std::size_t const bit = static_cast<std::size_t>(x) * depth;
                        // The leftmost pixel sits in the highest bits: at depth 2, x = 1 starts at
                        // bit 2 and is shifted down by 4.
                        sample = (row[bit / 8] >> (8 - depth - bit % 8)) & max_sample;
                    }
                    if (colour_type == 0) {
                        // Spreads the samples over 0 to 255: at depth 2, sample 2 becomes 2 * 255
                        // / 3 = 170.
                        std::uint32_t const v = sample * 255 / max_sample;
                        std::uint32_t const alpha =
                            grey_key && sample == grey_key_value ? 0u : 255u;
                        out[x] = alpha << 24 | v << 16 | v << 8 | v;
                    } else {
                        // Tested for each pixel, because a palette may hold fewer colours than the
                        // depth can index.
                        if (sample >= image.palette.size())
                            return fail(error,
                                        "PNG pixel uses a colour past the end of its palette");
                        image.indices[static_cast<std::size_t>(y) * width + x] =
                            static_cast<std::uint8_t>(sample);
                        out[x] = image.palette[sample];
                    }
                }
                break;
            case 2:
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint8_t const* p = row + 3 * x;
                    bool const keyed =
                        rgb_key && trns[1] == p[0] && trns[3] == p[1] && trns[5] == p[2];
                    std::uint32_t const alpha = keyed ? 0u : 255u;
                    out[x] = alpha << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
                             static_cast<std::uint32_t>(p[1]) << 8 | p[2];
                }
                break;
            case 4:
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint32_t const v = row[2 * x];
                    out[x] =
                        static_cast<std::uint32_t>(row[2 * x + 1]) << 24 | v << 16 | v << 8 | v;
                }
                break;
            default:  // 6
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint8_t const* p = row + 4 * x;
                    // The file has red, green, blue, alpha; the pixel word has alpha on top and
                    // blue at the bottom.
                    out[x] = static_cast<std::uint32_t>(p[3]) << 24 |
                             static_cast<std::uint32_t>(p[0]) << 16 |
                             static_cast<std::uint32_t>(p[1]) << 8 | p[2];
                }
                break;
        }
    }
    return true;
}

namespace {

// The signature and a whole IHDR chunk: all a reader needs to know what
// picture a file holds and how large a file that picture can need.
constexpr std::size_t kHeadBytes = 8 + 8 + 13 + 4;
// A file smaller than a read's piece is read whole in one read before its
// head is judged: that read costs no more than one of the head alone.
static_assert(kReadPieceBytes < kPngAncillaryBytes, "no file read at once passes its bound");
static_assert(png_file_bound(kMaxSide, kMaxSide, 32) < kMaxFileBytes,
              "the largest picture's bound lies under the file bound");
constexpr char kTooLargeForAnyPicture[] = "file is too large to be a supported PNG";
// A file past png_file_bound is refused unread: a few bytes of header in a
// huge sparse file must not cost a read of it whole.
constexpr char kFarLargerThanItsPicture[] = "file is far larger than its picture needs";

// Judges a file by its first kHeadBytes as the decoder would judge its
// first chunk, then by the caller's check; on success `needed` is the most
// the file may hold. A first chunk too long for the head (never a valid
// header) is refused by its type without its CRC.
bool judge_head(std::uint8_t const* head, std::uint64_t file_size, PngHeaderCheck const& check,
                std::uint64_t& needed, std::string* error) {
    if (std::memcmp(head, kSignature, 8) != 0) return fail(error, "not a PNG file");
    std::uint64_t const length = be32(head + 8);
    // The file may have grown since it was measured: it holds the head at least.
    if (std::max<std::uint64_t>(file_size, kHeadBytes) - 8 < length + 12)
        return fail(error, "PNG is truncated");
    std::uint8_t const* type = head + 12;
    // Up to 13 data bytes, the CRC still lies inside the head: it ends at 8 + 8 + 13 + 4 = 33
    // bytes.
    if (length <= 13 &&
        rom_patch::crc32(type, static_cast<std::size_t>(length) + 4) != be32(type + 4 + length))
        return fail(error, "PNG chunk CRC mismatch (file is corrupt)");
    if (std::memcmp(type, "IHDR", 4) != 0) return fail(error, "PNG does not start with its header");
    if (length != 13) return fail(error, "bad PNG header");
    Ihdr ihdr;
    if (!read_ihdr(head + 16, ihdr, error)) return false;
    if (check) {
        PngHeader const header{static_cast<std::int32_t>(ihdr.width),
                               static_cast<std::int32_t>(ihdr.height), ihdr.colour_type == 3};
        if (!check(header, error)) return false;
    }
    needed = png_file_bound(ihdr.width, ihdr.height, channels_of(ihdr.colour_type) * ihdr.depth);
    return true;
}

// The reader's sentence for a file that could not be opened or read.
bool refuse_read(std::string const& path, ReadStatus status, std::string* error) {
    switch (status) {
        case ReadStatus::Done: break;
        case ReadStatus::Missing:
        case ReadStatus::CannotOpen: return fail(error, "cannot open the file");
        case ReadStatus::ReadFailed: break;
        case ReadStatus::NotRegular: {
            // A folder is what opens and then fails at its first read.
            std::error_code ec;
            // The overload with `ec` returns false on an error instead of throwing. A folder gets
            // the general sentence at the end.
            if (std::filesystem::is_directory(utf8_path(path), ec)) break;
            return fail(error, "the file is not a regular file");
        }
        case ReadStatus::TooLarge: return fail(error, kTooLargeForAnyPicture);
    }
    return fail(error, "cannot read the file");
}

}  // namespace

bool read_png(std::string const& path, PngImage& image, std::string* error,
              PngHeaderCheck const& check) {
    clear(image);
    // Only a regular file is opened, and one too large is refused unread: a
    // FIFO would hold the program, a link to a device feed it for ever.
    OpenedFile file;
    if (ReadResult const opened = open_regular_file(path, kMaxFileBytes, file); !opened.ok())
        return refuse_read(path, opened.status, error);
    // The header first: a file is judged by the picture it declares before
    // it is read whole. Of a file of kReadPieceBytes or more only the head is
    // read first; a smaller one, as most pictures are, is read at once,
    // which costs no more. One too short for a whole header is left to the
    // decoder, whose sentence it gets.
    std::vector<std::uint8_t> bytes;
    // Asking for one byte more than the measured size shows whether the file ends there: a small
    // file of 900 bytes is asked for 901, and getting fewer sets `ended` and spares the second
    // read.
    std::uint64_t const first = file.size < kReadPieceBytes ? file.size + 1 : kHeadBytes;
    if (ReadResult const head = read_more(file, first, bytes); !head.ok())
        return refuse_read(path, head.status, error);
    bool const ended = bytes.size() < first;
    // Until a whole header has been judged, the general bound stands; judge_head replaces it with
    // one made for the declared picture.
    std::uint64_t limit = kMaxFileBytes;
    char const* beyond = kTooLargeForAnyPicture;
    if (bytes.size() >= kHeadBytes) {
        if (!judge_head(bytes.data(), file.size, check, limit, error)) return false;
        beyond = kFarLargerThanItsPicture;
        if (file.size > limit) return fail(error, beyond);
    }
    // One byte past the bound tells a file that grew since it was measured.
    if (!ended) {
        if (ReadResult const rest = read_more(file, limit + 1, bytes); !rest.ok())
            return refuse_read(path, rest.status, error);
    }
    if (bytes.size() > limit) return fail(error, beyond);
    // The decoder starts again from the first byte, so for an accepted header the caller's check
    // can run twice and should give the same answer both times.
    return decode_png(bytes.data(), bytes.size(), image, error, check);
}

}  // namespace quarvel
