#include "runtime/sprite_pack.h"

#include <utility>

#include "runtime/compositor.h"

namespace quarvel {

SpriteImage const* SpritePack::find(SpriteDraw const& draw) const {
    if (draw.bank >= 0) {
        std::uint32_t const key = static_cast<std::uint32_t>(draw.bank) << 8 |
                                  static_cast<std::uint32_t>(draw.frame & 0xFF);
        auto const it = by_key.find(key);
        if (it != by_key.end()) return &it->second;
    }
    auto const it = by_hash.find(draw.hash);
    return it == by_hash.end() ? nullptr : &it->second;
}

bool graphic_image(std::uint8_t const* bytes, std::size_t size, SpriteImage& image) {
    if (bytes == nullptr || size < 10) return false;
    auto s16 = [&](std::size_t at) {
        return static_cast<std::int16_t>(
            static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]));
    };
    int const x0 = s16(0);
    int const x1 = s16(2);
    int const y0 = static_cast<std::int8_t>(bytes[4]);
    int const y1 = static_cast<std::int8_t>(bytes[6]);
    if (x0 >= x1 || y1 < y0) return false;
    std::uint32_t const width = static_cast<std::uint32_t>(x1 - x0);
    std::int32_t const height = y1 - y0 + 1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
    std::size_t pos = 8;
    for (;;) {
        if (pos + 2 > size) return false;
        int const start = static_cast<std::int8_t>(bytes[pos]);
        int const end = static_cast<std::int8_t>(bytes[pos + 1]);
        if (start == end) break;
        if (end < start) return false;
        std::size_t const count = static_cast<std::size_t>(end - start);
        if (pos + 4 + count > size) return false;
        int const line = static_cast<std::int8_t>(bytes[pos + 2]);
        if (line < y0 || line > y1 || start < x0 || end > x1) return false;
        std::uint8_t const* from = bytes + pos + 4;
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(line - y0) * width;
        for (std::size_t i = 0; i < count; ++i) {
            if (from[i] != 0) row[static_cast<std::size_t>(start - x0) + i] = from[i];
        }
        pos += 4 + count;
    }
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return true;
}

void sprite_dump_palette(SpriteDraw const& draw, std::uint16_t const (&palette)[256],
                         std::uint32_t (&out)[256]) {
    bool const plain_high = draw.kind == 0 && (draw.flags >> 2) == 1;
    bool const span_high = draw.kind != 0 && (draw.flags & 4) != 0;
    out[0] = 0;
    for (unsigned k = 1; k < 256; ++k) {
        auto v = static_cast<std::uint8_t>(k + draw.colour);
        if (v != 0 && plain_high) v = static_cast<std::uint8_t>(v + 0x80);
        if (v != 0 && span_high) v |= 0x80;
        out[k] = v == 0 ? 0 : 0xFF000000u | (mars_colour(palette[v], false) & 0xFFFFFFu);
    }
}

}  // namespace quarvel
