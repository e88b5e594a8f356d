// The tile replacer's refresh on its own: which seen tiles are captured, and
// the per-tile keys and images it leaves for the renderer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

struct Fixture {
    std::vector<std::uint8_t> vram = std::vector<std::uint8_t>(65536);
    std::uint32_t colours[64] = {};
    std::unique_ptr<TileReplacer> r = std::make_unique<TileReplacer>();

    Fixture() {
        for (int c = 0; c < 64; ++c) colours[c] = 0xFF000000u | static_cast<std::uint32_t>(c);
    }
    void paint(int tile, std::uint8_t seed) {
        for (int b = 0; b < 32; ++b) vram[32 * tile + b] = static_cast<std::uint8_t>(seed + b);
    }
};

TEST(TileReplace, RewrittenTileIsNeverCapturedUnderItsOldKey) {
    Fixture f;
    f.r->dump = true;
    f.paint(5, 1);
    f.r->refresh(f.vram.data(), f.colours);
    std::uint64_t const old_key = f.r->tile_hash[5];
    f.r->tile_seen[5] = 1;
    f.paint(5, 2);  // rewritten before the next refresh
    f.r->refresh(f.vram.data(), f.colours);
    EXPECT_TRUE(f.r->dumps.empty());
    // The old content comes back and is drawn: its key was handled already.
    f.paint(5, 1);
    f.r->refresh(f.vram.data(), f.colours);
    f.r->tile_seen[5] = 1;
    f.r->refresh(f.vram.data(), f.colours);
    EXPECT_TRUE(f.r->dumps.empty());
    EXPECT_EQ(f.r->tile_hash[5], old_key);
}

TEST(TileReplace, SharedKeyIsCapturedOnceFromTheLowestTile) {
    Fixture f;
    f.r->dump = true;
    f.paint(9, 7);
    f.paint(3, 7);
    f.r->refresh(f.vram.data(), f.colours);
    f.r->tile_seen[9] = 2;  // palette line 1
    f.r->tile_seen[3] = 4;  // palette line 3
    f.r->refresh(f.vram.data(), f.colours);
    ASSERT_EQ(f.r->dumps.size(), 1u);
    EXPECT_EQ(f.r->dumps[0].colours[1], f.colours[49]);  // tile 3's line
    EXPECT_EQ(f.r->dumps[0].pixels[0], 0);               // 7 >> 4
    EXPECT_EQ(f.r->dumps[0].pixels[1], 7);
    EXPECT_EQ(f.r->tile_seen[9], 0);
}

TEST(TileReplace, ImagesFollowTheKeysAndBlankTilesShareOne) {
    Fixture f;
    f.paint(1, 40);
    TileReplacer::Image blank{};
    blank[0] = 5;
    TileReplacer::Image one{};
    one[0] = 6;
    f.r->replacements[0x171bb79dc8e18503ull] = blank;
    f.r->replacements[TileReplacer::hash(&f.vram[32])] = one;
    f.r->refresh(f.vram.data(), f.colours);
    ASSERT_NE(f.r->tile_image[1], nullptr);
    EXPECT_EQ((*f.r->tile_image[1])[0], 6);
    for (int t : {0, 2, 2047}) {
        ASSERT_NE(f.r->tile_image[t], nullptr) << t;
        EXPECT_EQ((*f.r->tile_image[t])[0], 5) << t;
    }
    // Without replacements every pointer is null again.
    f.r->replacements.clear();
    f.r->refresh(f.vram.data(), f.colours);
    for (int t = 0; t < TileReplacer::kTiles; ++t) ASSERT_EQ(f.r->tile_image[t], nullptr) << t;
    // Keys of all 2048 tiles, the last one included.
    f.paint(2047, 99);
    f.r->refresh(f.vram.data(), f.colours);
    EXPECT_EQ(f.r->tile_hash[2047], TileReplacer::hash(&f.vram[32 * 2047]));
    EXPECT_EQ(f.r->tile_hash[2046], 0x171bb79dc8e18503ull);
}

// The refresh folds eight bytes a load: every tile's key must still be the
// byte-by-byte hash of its 32 bytes, whichever byte of a word differs.
TEST(TileReplace, EveryTileKeyIsTheHashOfItsBytes) {
    Fixture f;
    std::uint32_t x = 12345;
    for (std::uint8_t& b : f.vram) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    // Neighbours that differ in one byte only, at each place of a word.
    for (int k = 0; k < 32; ++k) {
        for (int b = 0; b < 32; ++b) f.vram[32 * (64 + k) + b] = 0;
        f.vram[32 * (64 + k) + k] = 1;
    }
    f.r->refresh(f.vram.data(), f.colours);
    for (int t = 0; t < TileReplacer::kTiles; ++t)
        ASSERT_EQ(f.r->tile_hash[t], TileReplacer::hash(&f.vram[32 * t])) << t;
    for (int k = 1; k < 32; ++k) EXPECT_NE(f.r->tile_hash[64 + k], f.r->tile_hash[64]) << k;
}

}  // namespace
}  // namespace quarvel
