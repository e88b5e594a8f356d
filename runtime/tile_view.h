#pragma once
// What the VDP line renderer reads of the tile, plane-text and sprite-text
// replacements, so that it needs none of the replacers themselves: their
// records of patterns and hits (the replacers name them as their own
// `Pattern`, `Hit`, ... in runtime/text_replace.h and runtime/sprite_text.h)
// and one line's view of them, which the replacers fill once a line before
// the line is drawn (the `tile_line` hook of runtime/machine_hooks.h).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

// A replacement tile: 8 rows of 8 colour indices 0..15, row by row; 0 is transparent.
using TileImage = std::array<std::uint8_t, 64>;

// A plane-text pattern: runs of plane tiles drawn from one picture.
struct TextPattern {
    std::string name;
    std::int32_t rows = 0;  // rows of tiles, 1..32
    std::int32_t cols = 0;  // tiles per row, 1..128
    std::vector<std::uint64_t> keys;
    std::vector<std::uint8_t> flips;
    std::uint8_t planes = 7;           // bit 0 plane A, bit 1 plane B, bit 2 window
    std::int32_t palette = -1;         // palette line every tile must carry; negative = any
    std::uint8_t align = 0;            // 0 left, 1 centre, 2 right
    std::int32_t width = 0;            // picture width in pixels
    std::int32_t height = 0;           // picture height in pixels, rows x 8
    std::vector<std::uint8_t> pixels;  // colour indices 0..15, 0 transparent
};

// One placed pattern on a plane.
struct TextHit {
    std::int32_t x = 0;  // picture's left edge in plane pixels, 0..plane width x 8 - 1
    std::int32_t y = 0;  // picture's top edge in plane pixels
    TextPattern const* pattern = nullptr;
    std::uint32_t anchor = 0;  // VRAM address of the first cell's name-table word
};

// The result of the last match of one plane. With `has_hits` false the
// per-cell arrays may still hold an older match and are not to be read.
struct TextPlaneHits {
    std::int32_t width = 0;  // plane size in cells at matching
    std::int32_t height = 0;
    std::vector<std::int16_t> owner;     // per cell: hit index, -1 none
    std::vector<std::uint16_t> entries;  // per owned cell: its name-table word at matching
    std::vector<std::int16_t> cover;     // per unowned cell: overlay hit index, -1 none
    std::vector<TextHit> hits;
    bool has_hits = false;
};

// A sprite-text pattern: a group of sprites drawn from one picture.
struct SpriteTextMember {
    std::int32_t dx = 0;  // relative to the first member once added
    std::int32_t dy = 0;
    std::int32_t w = 0;  // tiles
    std::int32_t h = 0;
    std::uint8_t flips = 0;  // bit 0 horizontal, bit 1 vertical
    // w x h keys of the unflipped tiles in VRAM order (down each column, then right).
    std::vector<std::uint64_t> tiles;
};

struct SpriteTextPattern {
    std::string name;
    std::vector<SpriteTextMember> members;
    std::int32_t palette = -1;  // the anchor sprite's palette line; negative = any
    std::uint8_t align = 0;     // 0 left, 1 centre, 2 right over the members' box
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // colour indices, 0 transparent
    std::int32_t tile_count = 0;       // set by `add`
    std::int32_t origin_x = 0;         // set by `add`: picture corner from the first member
    std::int32_t origin_y = 0;
};

struct SpriteTextHit {
    SpriteTextPattern const* pattern = nullptr;
    std::uint8_t anchor_slot = 0;   // sprite-table entry of the anchor sprite
    std::uint8_t anchor_order = 0;  // its position in the link chain
    std::int32_t anchor_dx = 0;
    std::int32_t anchor_dy = 0;
    std::vector<std::uint8_t> slots;  // entries of the members found, in member order
};

// A sprite-table entry that belongs to no sprite-text hit.
inline constexpr std::uint8_t kNoSpriteTextHit = 255;

// One line's view of the replacements.
struct TileLineView {
    static constexpr int kTiles = 2048;
    // Set while some tile has a replacement or tiles are dumped: per VRAM
    // tile its replacement, or null.
    TileImage const* const* tile_image = nullptr;
    // Set while dumping: per VRAM tile, 0 not drawn, else palette line of the last draw + 1.
    std::uint8_t* tile_seen = nullptr;
    // The plane-text result of plane A, plane B and the window; null without patterns.
    TextPlaneHits const* plane_text = nullptr;
    // The sprite-text hits, null when there are none; per sprite-table entry
    // its hit (kNoSpriteTextHit none); whether each hit's sprites are still
    // where they were matched.
    std::vector<SpriteTextHit> const* sprite_hits = nullptr;
    std::uint8_t const* slot_hit = nullptr;
    bool hit_live[80] = {};
};

}  // namespace quarvel
