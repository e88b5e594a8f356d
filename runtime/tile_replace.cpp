#include "runtime/tile_replace.h"

#include <algorithm>
#include <iterator>

namespace quarvel {

void TileReplacer::refresh(std::uint8_t const* vram, std::uint32_t const* cram_colours) {
    if (dump) {
        for (int i = 0; i < kTiles; ++i) {
            if (tile_seen[i] == 0) continue;
            int const line = tile_seen[i] - 1;
            tile_seen[i] = 0;
            if (!dumped.insert(tile_hash[i]).second) continue;
            std::uint8_t const* tile = vram + 32 * i;
            bool blank = true;
            for (int b = 0; b < 32; ++b) blank = blank && tile[b] == 0;
            // A blank tile keeps its key in the handled set and is never captured.
            if (blank) continue;
            // A tile rewritten since it was hashed is not captured under its old key.
            if (hash(tile) != tile_hash[i]) continue;
            TileDump d;
            d.key = tile_hash[i];
            for (int b = 0; b < 32; ++b) {
                d.pixels[2 * b] = static_cast<std::uint8_t>(tile[b] >> 4);
                d.pixels[2 * b + 1] = static_cast<std::uint8_t>(tile[b] & 0x0F);
            }
            d.colours[0] = 0;
            for (int c = 1; c < 16; ++c) d.colours[c] = cram_colours[16 * line + c];
            dumps.push_back(d);
        }
    }
    // Four tiles at a time: each hash is a chain of multiplies, and running
    // four chains side by side keeps the multiplier busy.
    static_assert(kTiles % 4 == 0);
    for (int i = 0; i < kTiles; i += 4) {
        std::uint8_t const* t = vram + 32 * i;
        std::uint64_t h[4] = {kTileHashBasis, kTileHashBasis, kTileHashBasis, kTileHashBasis};
        for (int b = 0; b < 32; ++b) {
            for (int k = 0; k < 4; ++k) h[k] = (h[k] ^ t[32 * k + b]) * 0x100000001b3ull;
        }
        for (int k = 0; k < 4; ++k) tile_hash[i + k] = h[k];
    }
    if (replacements.empty()) {
        std::fill(std::begin(tile_image), std::end(tile_image), nullptr);
        return;
    }
    for (int i = 0; i < kTiles; ++i) {
        auto const found = replacements.find(tile_hash[i]);
        tile_image[i] = found == replacements.end() ? nullptr : &found->second;
    }
}

}  // namespace quarvel
