#include "runtime/tile_replace.h"

#include <algorithm>
#include <bit>
#include <cstring>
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
    // four chains side by side keeps the multiplier busy. The bytes are taken
    // eight to a load, first byte lowest, and folded in from registers: a
    // byte loop's indexing and bounds made instrumented builds spend most of
    // a refresh on them.
    static_assert(kTiles % 4 == 0);
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    auto fold = [](std::uint64_t h, std::uint64_t eight) {
        for (int b = 0; b < 8; ++b) h = (h ^ (eight >> 8 * b & 0xFF)) * kPrime;
        return h;
    };
    for (int i = 0; i < kTiles; i += 4) {
        std::uint64_t words[16];  // the four tiles, 32 bytes each
        std::memcpy(words, vram + 32 * i, sizeof words);
        if constexpr (std::endian::native == std::endian::big) {
            for (std::uint64_t& w : words) w = __builtin_bswap64(w);
        }
        std::uint64_t h0 = kTileHashBasis;
        std::uint64_t h1 = kTileHashBasis;
        std::uint64_t h2 = kTileHashBasis;
        std::uint64_t h3 = kTileHashBasis;
        for (int w = 0; w < 4; ++w) {
            h0 = fold(h0, words[w]);
            h1 = fold(h1, words[4 + w]);
            h2 = fold(h2, words[8 + w]);
            h3 = fold(h3, words[12 + w]);
        }
        tile_hash[i] = h0;
        tile_hash[i + 1] = h1;
        tile_hash[i + 2] = h2;
        tile_hash[i + 3] = h3;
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

void tile_line(TileReplacer& r, VdpScreen const& vdp, int line, int margin, bool window_visible,
               TileLineView& view) {
    if (line == 0 && (r.dump || !r.replacements.empty() || !r.text.patterns.empty() ||
                      !r.sprite_text.patterns.empty())) {
        std::uint32_t colours[64];
        for (int i = 0; i < 64; ++i) colours[i] = vdp_cram_rgb(vdp.cram[i]);
        r.refresh(vdp.vram, colours);
        // The sprite groups' edge test needs this line's margin.
        VdpScreen screen = vdp;
        screen.side_margin = margin;
        if (r.dump || !r.text.patterns.empty()) r.text.refresh(screen, r.tile_hash, r.dump);
        if (r.dump || !r.sprite_text.patterns.empty())
            r.sprite_text.refresh(screen, r.tile_hash, r.dump);
    }
    // Plane-text hits reach the planes whether or not tiles are replaced.
    if (!r.text.patterns.empty()) {
        r.text.update_line(vdp, line, window_visible, r.tile_hash);
        view.plane_text = r.text.plane_hits;
    }
    if (r.dump || !r.replacements.empty()) {
        view.tile_image = r.tile_image;
        if (r.dump) view.tile_seen = r.tile_seen;
    }
    // Hits whose sprites are where they were matched hide their sprites and
    // are drawn after them.
    if (!r.sprite_text.hits.empty()) {
        SpriteTextReplacer const& text = r.sprite_text;
        view.sprite_hits = &text.hits;
        view.slot_hit = text.slot_hit;
        std::uint32_t const table = SpriteTextReplacer::table_address(vdp);
        for (std::size_t k = 0; k < text.hits.size() && k < 80; ++k)
            view.hit_live[k] = text.unchanged_hit(vdp.vram, table, static_cast<int>(k));
    }
}

}  // namespace quarvel
