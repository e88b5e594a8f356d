#include "tests/support/png_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <zlib.h>

namespace quarvel::testing {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get32(std::uint8_t const* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_chunk(std::vector<std::uint8_t>& out, char const* type, std::vector<std::uint8_t> const& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t const start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

int paeth(int a, int b, int c) {
    int const p = a + b - c;
    int const pa = p > a ? p - a : a - p;
    int const pb = p > b ? p - b : b - p;
    int const pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

bool write_png_file(std::string const& path, Picture const& picture, std::string* error) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        if (error) *error = "picture for " + path + " has no pixels or the wrong number";
        return false;
    }
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(picture.height) * (1 + 3 * static_cast<std::size_t>(picture.width)));
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t const p = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        if (error) *error = "cannot compress the picture for " + path;
        return false;
    }
    packed.resize(packed_size);

    std::vector<std::uint8_t> file(kSignature.begin(), kSignature.end());
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(picture.width));
    put32(header, static_cast<std::uint32_t>(picture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, filtered rows, no interlace
    put_chunk(file, "IHDR", header);
    put_chunk(file, "IDAT", packed);
    put_chunk(file, "IEND", {});

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool read_png_file(std::string const& path, Picture& picture, std::string* error) {
    auto fail = [&](std::string const& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot be opened");
    std::vector<std::uint8_t> const file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || std::memcmp(file.data(), kSignature.data(), 8) != 0) return fail("is not a PNG file");

    std::size_t at = 8;
    std::vector<std::uint8_t> packed;
    int width = 0;
    int height = 0;
    bool ended = false;
    while (!ended) {
        if (file.size() - at < 12) return fail("ends inside a chunk");
        std::uint32_t const length = get32(&file[at]);
        if (length > file.size() - at - 12) return fail("has a chunk longer than the file");
        std::string const type(reinterpret_cast<char const*>(&file[at + 4]), 4);
        std::uint8_t const* data = &file[at + 8];
        if (type == "IHDR") {
            if (length != 13) return fail("has a bad header");
            width = static_cast<int>(get32(data));
            height = static_cast<int>(get32(data + 4));
            if (data[8] != 8 || data[9] != 2 || data[12] != 0) return fail("is not 8-bit RGB without interlace");
            if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return fail("has an absurd size");
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (width == 0) return fail("has no header");

    std::size_t const stride = 3 * static_cast<std::size_t>(width);
    uLongf raw_size = static_cast<uLongf>((stride + 1) * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> raw(raw_size);
    uLongf const expected = raw_size;
    if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        raw_size != expected) {
        return fail("has damaged image data");
    }

    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    std::vector<std::uint8_t> previous(stride, 0);
    std::vector<std::uint8_t> row(stride, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t const* line = &raw[static_cast<std::size_t>(y) * (stride + 1)];
        std::uint8_t const filter = line[0];
        for (std::size_t i = 0; i < stride; ++i) {
            int const a = i >= 3 ? row[i - 3] : 0;
            int const b = previous[i];
            int const c = i >= 3 ? previous[i - 3] : 0;
            int predictor = 0;
            switch (filter) {
                case 0: predictor = 0; break;
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                case 3: predictor = (a + b) / 2; break;
                case 4: predictor = paeth(a, b, c); break;
                default: return fail("has an unknown row filter");
            }
            row[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
        }
        for (int x = 0; x < width; ++x) {
            std::size_t const i = 3 * static_cast<std::size_t>(x);
            picture.pixels[static_cast<std::size_t>(y) * width + x] =
                0xFF000000u | std::uint32_t{row[i]} << 16 | std::uint32_t{row[i + 1]} << 8 | row[i + 2];
        }
        previous.swap(row);
    }
    return true;
}

std::uint64_t picture_hash(Picture const& picture) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto feed = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (int shift = 24; shift >= 0; shift -= 8) feed(static_cast<std::uint8_t>(picture.width >> shift));
    for (int shift = 24; shift >= 0; shift -= 8) feed(static_cast<std::uint8_t>(picture.height >> shift));
    for (std::uint32_t const p : picture.pixels) {
        feed(static_cast<std::uint8_t>(p >> 16));
        feed(static_cast<std::uint8_t>(p >> 8));
        feed(static_cast<std::uint8_t>(p));
    }
    return hash;
}

}  // namespace quarvel::testing
