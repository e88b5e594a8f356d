#pragma once
// The VDP line renderer: scroll planes A and B, the window and sprites,
// resolved by priority with shadow/highlight, over a line widened by a
// margin of 0..80 pixels on each side. A line buffer is indexed by margin +
// screen x, so index 0 is the leftmost margin pixel.
#include <cstdint>

#include "runtime/machine_hooks.h"

namespace quarvel {

class TileReplacer;

inline constexpr int kVdpLineMax = 576;  // every line buffer has room for this many entries
inline constexpr int kVdpMarginMax = 80;

// Colours of the alternative palette: indexes 0..39, for the hub's override
// of CRAM words 8..39 (palette lines 0 and 1 and the first eight colours of
// line 2).
inline constexpr int kVdpAltColours = 40;

// Output index byte: bits 5-0 colour index, bit 6 set on backdrop pixels.
inline constexpr std::uint8_t kBackdropBit = 0x40;

// Opaque ARGB of a 9-bit CRAM colour (0000 BBB0 GGG0 RRR0).
[[nodiscard]] constexpr std::uint32_t vdp_cram_rgb(std::uint16_t colour) {
    constexpr std::uint8_t kLevels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    std::uint32_t const r = kLevels[(colour >> 1) & 7];
    std::uint32_t const g = kLevels[(colour >> 5) & 7];
    std::uint32_t const b = kLevels[(colour >> 9) & 7];
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// One walked sprite: the four table words in host order and its table index.
struct VdpSatEntry {
    std::uint16_t y = 0;
    std::uint16_t size_link = 0;
    std::uint16_t attr = 0;
    std::uint16_t x = 0;
    std::uint8_t index = 0;
};

// The renderer's part of the VDP record: the widescreen margin state the
// output line writes before each line, the recorded margin patterns, and the
// palette and sprite-list caches. Only the edge tile and the ring fill's
// count and centre are serialized, with the VDP; the rest is not.
struct VdpRenderState {
    std::uint16_t edge_tile = 0xFFFF;  // pattern of the game's edge-masking sprites; 0xFFFF none
    std::uint8_t const* ring_colours = nullptr;  // colour index per ring distance
    std::int32_t ring_count = 0;                 // 0 or less: no ring fill
    std::int32_t ring_centre_x = 320;            // half pixels
    std::int32_t ring_centre_y = 224;            // half lines
    std::uint16_t const* alt_palette = nullptr;  // kVdpAltColours CRAM values, or null
    std::int32_t alt_palette_from = 0;           // line-buffer index range [from, to)
    std::int32_t alt_palette_to = 0;
    std::int32_t plane_a_span_count = 0;      // 0..2
    std::int32_t plane_a_span_start[2] = {};  // screen x, [start, end)
    std::int32_t plane_a_span_end[2] = {};
    bool clear_left = false;
    bool clear_right = false;
    std::int32_t rules_from_line = 0;
    std::int32_t rule_count = 0;  // above 6 counts as 6
    std::int32_t rule_start[6] = {};
    std::int32_t rule_end[6] = {};
    std::int32_t rule_axis[6] = {};  // mirror axis, or kReplayRule
    std::int32_t rule_base[6] = {};
    std::int32_t rule_period[6] = {};  // valid 1..80
    // Recorded margin pixels: column 0..79 is screen x -80..-1, 80..159 is
    // W..W+79; indexed column x 80 + row.
    std::uint8_t pattern_a[160 * 80] = {};
    std::uint8_t pattern_b[160 * 80] = {};
    std::uint8_t pattern_set[160 * 80] = {};
    std::int32_t pattern_key = 0;  // first rule_start + 1 of the recorded rule set; 0 none
    std::uint8_t margin_blank[kVdpLineMax] = {};  // 1 where a clear left a margin pixel blank
    std::uint16_t palette_cram[64] = {};
    std::uint32_t palette_argb[64] = {};
    bool palette_valid = false;
    std::uint8_t sat_copy[640] = {};
    std::int32_t sat_copy_base = -1;
    std::int32_t sat_copy_limit = 0;
    std::int32_t sat_copy_count = 0;
    VdpSatEntry sat_entries[80] = {};

    static constexpr std::int32_t kReplayRule = -1000;
};

// What the renderer reads of the VDP, and the two status flags it sets.
struct VdpScreen {
    std::uint8_t const* vram = nullptr;    // 65536 bytes, guest byte order
    std::uint16_t const* cram = nullptr;   // 64 entries
    std::uint16_t const* vsram = nullptr;  // 40 entries
    std::uint8_t const* regs = nullptr;    // 32 registers
    TileReplacer* tile_replacer = nullptr;
    bool* sprite_overflow = nullptr;
    bool* sprite_collision = nullptr;
    std::int32_t side_margin = 0;   // margin pixels a side in use, 0..80
    std::int32_t bottom_lines = 0;  // extra lines drawn below the picture, 0..16
    // Where the renderer asks the replacements for each line's view.
    MachineHooks const* hooks = &kGameHooks;
};

// Renders display line `line` widened by `margin` (0..80) pixels a side.
// True: `index` holds W + 2 x margin output index bytes. False (shadow/
// highlight, or an alternative palette): `argb` holds that many opaque
// colours and `flags` as many backdrop flags (1 = backdrop).
[[nodiscard]] bool vdp_render_line_indexed(VdpRenderState& state, VdpScreen const& vdp, int line,
                                           std::uint8_t* index, std::uint32_t* argb,
                                           std::uint8_t* flags, int margin);
// Everything the line renderer leaves behind for the machine, without the
// pixels: the sprite overflow and collision flags, the replacements' line
// update and the margin-rule recordings (a line that records is drawn in
// full, into scratch rows).
void vdp_line_status(VdpRenderState& state, VdpScreen const& vdp, int line, int margin);
// The same line always as colours and backdrop flags.
void vdp_render_line(VdpRenderState& state, VdpScreen const& vdp, int line, std::uint32_t* argb,
                     std::uint8_t* flags, int margin);
// Follows the sprite link list from entry 0 of `table` (guest byte order);
// returns the entries stored, at most `limit`.
[[nodiscard]] int vdp_walk_sprites(std::uint8_t const* table, int limit, VdpSatEntry* out);

}  // namespace quarvel
