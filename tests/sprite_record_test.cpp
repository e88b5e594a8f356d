// The game's sprite graphic format: its size rule and its key.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/sprite_record.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A box header and then the given bytes.
Bytes with_header(Bytes const& records) {
    Bytes g = {0xFF, 0xF8, 0x00, 0x08, 0x00, 0x00, 0x0F, 0x00};
    g.insert(g.end(), records.begin(), records.end());
    return g;
}

// `count` two-pixel records and then the end record.
Bytes two_pixel_records(std::size_t count) {
    Bytes g = with_header({});
    for (std::size_t i = 0; i < count; ++i) {
        Bytes const r = {0x00, 0x02, 0x00, 0x00, 0x05, 0x06};
        g.insert(g.end(), r.begin(), r.end());
    }
    g.push_back(0x03);
    g.push_back(0x03);
    return g;
}

TEST(SpriteGraphicSize, Rules) {
    struct Case {
        char const* name;
        Bytes bytes;
        std::uint32_t size;
    };
    Case const cases[] = {
        {"end record first", with_header({0x00, 0x00}), 10},
        {"end record of any equal pair", with_header({0x7F, 0x7F}), 10},
        {"one record", with_header({0xFE, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00}), 16},
        {"odd pixel count", with_header({0x00, 0x03, 0x00, 0x00, 1, 2, 3, 0x00, 0x00}), 0},
        {"end before start", with_header({0x04, 0x00, 0x00, 0x00, 0x00, 0x00}), 0},
        {"fewer than ten bytes", with_header({0x00}), 0},
        {"header only", with_header({}), 0},
        {"record runs out", with_header({0x00, 0x04, 0x00, 0x00, 1, 2, 3, 4}), 0},
        {"exactly 65536 bytes", two_pixel_records(10921), 65536},
        {"past 65536 bytes", two_pixel_records(10922), 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(SpriteRecorder::graphic_size(c.bytes.data(), c.bytes.size()), c.size) << c.name;
    }
    EXPECT_EQ(SpriteRecorder::graphic_size(nullptr, 100), 0u);
    // Bytes after the end record are not part of the graphic.
    Bytes trailing = with_header({0x00, 0x00, 0x55, 0x66});
    EXPECT_EQ(SpriteRecorder::graphic_size(trailing.data(), trailing.size()), 10u);
    // A readable length shorter than the graphic makes it malformed.
    Bytes const one = with_header({0xFE, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00});
    EXPECT_EQ(SpriteRecorder::graphic_size(one.data(), 15), 0u);
}

TEST(SpriteGraphicHash, TileBasis) {
    EXPECT_EQ(SpriteRecorder::hash(nullptr, 0), kTileHashBasis);
    std::uint8_t const one = 0x61;
    // FNV-1a of one byte: (basis ^ byte) * prime.
    EXPECT_EQ(SpriteRecorder::hash(&one, 1), (kTileHashBasis ^ 0x61) * 0x100000001b3ull);
    EXPECT_NE(SpriteRecorder::hash(&one, 1), fnv1a64(&one, 1, kStandardHashBasis));
}

}  // namespace
}  // namespace quarvel
