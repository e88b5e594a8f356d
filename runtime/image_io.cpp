#include "runtime/image_io.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runtime/rom_patch.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void chunk(std::vector<std::uint8_t>& out, char const* type,
           std::vector<std::uint8_t> const& data) {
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

std::vector<std::uint8_t> zlib_stored(std::vector<std::uint8_t> const& data) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    do {
        std::size_t const n = std::min<std::size_t>(65535, data.size() - at);
        bool const last = at + n == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < data.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

bool write_all(std::string const& path, std::vector<std::uint8_t> const& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace

bool write_png(std::string const& path, std::uint32_t const* pixels, int width, int height,
               int stride) {
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        std::uint32_t const* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            raw.push_back(static_cast<std::uint8_t>(row[x] >> 16));
            raw.push_back(static_cast<std::uint8_t>(row[x] >> 8));
            raw.push_back(static_cast<std::uint8_t>(row[x]));
        }
    }
    std::vector<std::uint8_t> file = png_header(width, height, 8, 2);
    chunk(file, "IDAT", zlib_stored(raw));
    chunk(file, "IEND", {});
    return write_all(path, file);
}

bool write_png_indexed(std::string const& path, std::uint8_t const* indices, int width, int height,
                       std::uint32_t const* palette, int count) {
    if (width <= 0 || height <= 0 || count < 1 || count > 256) return false;
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            std::uint8_t const index =
                indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
            if (index >= count) return false;
            raw.push_back(index);
        }
    }
    std::vector<std::uint8_t> plte;
    std::vector<std::uint8_t> trns;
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
    return write_all(path, file);
}

std::uint64_t image_hash(std::uint32_t const* pixels, int width, int height, int stride) {
    std::uint64_t h = kTileHashBasis;
    for (int y = 0; y < height; ++y) {
        std::uint32_t const* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t const bytes[3] = {static_cast<std::uint8_t>(row[x]),
                                           static_cast<std::uint8_t>(row[x] >> 8),
                                           static_cast<std::uint8_t>(row[x] >> 16)};
            h = fnv1a64(bytes, 3, h);
        }
    }
    return h;
}

}  // namespace quarvel
