#pragma once
// Tile replacement: every VRAM tile is keyed by a hash of its 32 bytes, and a
// tile whose key has a replacement image is drawn from that image. The same
// record notices which tiles are drawn, for the dump writer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/hash.h"
#include "runtime/sprite_text.h"
#include "runtime/text_replace.h"
#include "runtime/tile_view.h"

namespace quarvel {

class TileReplacer {
public:
    static constexpr int kTiles = 2048;
    // 8 rows of 8 colour indices 0..15, row by row; 0 is transparent.
    using Image = TileImage;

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
    // Dump folders already cleared of what interrupted dumps left behind.
    std::vector<std::string> swept_folders;

    // The key of the 32 bytes at `tile`.
    [[nodiscard]] static std::uint64_t hash(std::uint8_t const* tile) {
        return fnv1a64(tile, 32, kTileHashBasis);
    }

    // Captures the tiles drawn since the last call for dumping, then rehashes
    // all 2048 tiles and points each at its replacement. `cram_colours` is the
    // CRAM as 64 ARGB colours.
    void refresh(std::uint8_t const* vram, std::uint32_t const* cram_colours);
};
static_assert(TileReplacer::kTiles == TileLineView::kTiles);

// The renderer's once-a-line step (the `tile_line` hook): on line 0 the tile,
// text and sprite-text refreshes in that order, on every line the text
// replacer's line update; then the line's view of what is to be drawn.
void tile_line(TileReplacer& replacer, VdpScreen const& vdp, int line, int margin,
               bool window_visible, TileLineView& view);

}  // namespace quarvel
