#pragma once
// Tile replacement: every VRAM tile is keyed by a hash of its 32 bytes, and a
// tile whose key has a replacement image is drawn from that image. The same
// record notices which tiles are drawn, for the dump writer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/sprite_text.h"
#include "runtime/text_replace.h"

namespace quarvel {

inline constexpr std::uint64_t kTileHashBasis = 0x14650fb0739d0383ull;
inline constexpr std::uint64_t kStandardHashBasis = 0xcbf29ce484222325ull;

// 64-bit FNV-1a from `basis`.
[[nodiscard]] constexpr std::uint64_t fnv1a64(std::uint8_t const* bytes, std::size_t length,
                                              std::uint64_t basis) {
    std::uint64_t h = basis;
    for (std::size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

class TileReplacer {
public:
    static constexpr int kTiles = 2048;
    // 8 rows of 8 colour indices 0..15, row by row; 0 is transparent.
    using Image = std::array<std::uint8_t, 64>;

    struct TileDump {
        std::uint64_t key = 0;
        std::uint8_t pixels[64] = {};
        std::uint32_t colours[16] = {};  // 0xAARRGGBB; entry 0 fully transparent
    };

    TextReplacer text;
    SpriteTextReplacer sprite_text;
    bool dump = false;
    std::vector<TileDump> dumps;
    std::unordered_map<std::uint64_t, Image> replacements;
    Image const* tile_image[kTiles] = {};  // per VRAM tile: its replacement, or null
    std::uint64_t tile_hash[kTiles] = {};  // per VRAM tile: its key at the last refresh
    std::uint8_t tile_seen[kTiles] = {};   // 0 not drawn, else palette line of the last draw + 1
    std::unordered_set<std::uint64_t> dumped;

    // The key of the 32 bytes at `tile`.
    [[nodiscard]] static std::uint64_t hash(std::uint8_t const* tile) {
        return fnv1a64(tile, 32, kTileHashBasis);
    }

    // Captures the tiles drawn since the last call for dumping, then rehashes
    // all 2048 tiles and points each at its replacement. `cram_colours` is the
    // CRAM as 64 ARGB colours.
    void refresh(std::uint8_t const* vram, std::uint32_t const* cram_colours);
};

}  // namespace quarvel
