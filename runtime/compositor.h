#pragma once
// The 32X layer of an output line and its composition over the VDP line.
// While composing, a 32X colour carries a marker in its alpha byte: in front
// (it covers the VDP picture) or behind (it shows only over the backdrop).
#include <cstdint>

#include "runtime/vdp_render.h"

namespace quarvel {

inline constexpr std::uint8_t kMarsFront = 0xFE;
inline constexpr std::uint8_t kMarsBehind = 0xFD;
inline constexpr int kMarsWidth = 320;
inline constexpr std::uint32_t kFrameBufferBytes = 0x20000;

// ARGB of a 32X colour (red bits 4-0, green 9-5, blue 14-10) with its marker:
// in front when bit 15 differs from the bitmap-mode priority bit.
[[nodiscard]] constexpr std::uint32_t mars_colour(std::uint16_t colour, bool priority) {
    auto channel = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
    std::uint32_t const r = channel(colour & 31u);
    std::uint32_t const g = channel((colour >> 5) & 31u);
    std::uint32_t const b = channel((colour >> 10) & 31u);
    std::uint32_t const marker = ((colour & 0x8000) != 0) != priority ? kMarsFront : kMarsBehind;
    return marker << 24 | r << 16 | g << 8 | b;
}

// One composed position: the 32X colour, made opaque, when it is in front, or
// behind over a backdrop VDP pixel; otherwise the VDP colour.
[[nodiscard]] constexpr std::uint32_t mars_compose(std::uint32_t mars, std::uint32_t vdp,
                                                   bool vdp_backdrop) {
    // A mask rather than a branch: markers change from pixel to pixel, and
    // without branches a loop composes several positions at once. Each
    // difference is 0 only for the case it tests; x - 1 has bit 31 set only
    // for x == 0, as these are below 2^31.
    std::uint32_t const marker = mars >> 24;
    std::uint32_t const not_front = marker ^ kMarsFront;
    std::uint32_t const not_behind = (marker ^ kMarsBehind) | (vdp_backdrop ? 0u : 1u);
    std::uint32_t const mask = 0u - (((not_front - 1u) | (not_behind - 1u)) >> 31);
    return ((mars | 0xFF000000u) & mask) | (vdp & ~mask);
}

// Composes positions 0 .. count - 1 of a 32X line with markers, in place,
// with an indexed VDP line: each index's low six bits pick its colour from
// `vdp_palette` and its backdrop bit says whether it is backdrop.
void mars_compose_indexed(std::uint32_t* row, std::uint8_t const* index,
                          std::uint32_t const* vdp_palette, int count);

// The converted 32X palette, kept across lines and frames.
struct MarsPaletteCache {
    std::uint16_t* source;   // 256 colours last converted
    std::uint32_t* colours;  // 256 conversions with markers
    std::int32_t* priority;  // priority bit they were made with; -1 none yet
};

// What the 32X layer of a line reads.
struct MarsLineSource {
    std::uint16_t adapter_ctrl = 0;          // bit 0: the 32X is enabled
    std::uint16_t vdp_mode = 0;              // bits 1-0 bitmap mode, bit 7 priority
    std::uint16_t vdp_shift = 0;             // bit 0: packed-pixel lines start one byte later
    std::uint8_t const* fb = nullptr;        // frame buffer on display, 128 KiB, guest byte order
    std::uint8_t const* wide_fb = nullptr;   // its wide shadow, same addressing
    std::uint16_t const* palette = nullptr;  // the 256 colours to draw with
};

// Writes positions 0 .. 319 + 2 x margin of `row`. With `index_line` (a
// 320-wide VDP index line of the same margin) the results are final opaque
// colours; without one they are 32X colours with markers, and 0 where the
// 32X has no pixel. `widened`: packed-pixel margins come from the shadow.
// `tile_period` 1..320 extends the picture into the margins by column
// majority when not widened; 0 leaves them.
void mars_render_line(MarsLineSource const& source, MarsPaletteCache const& cache, int line,
                      std::uint32_t* row, int margin, bool widened, std::uint8_t const* index_line,
                      std::uint32_t const* vdp_palette, int tile_period);

// Fills the margins of a 320-pixel 32X line by the most frequent colour of
// each margin pixel's column class modulo `period`.
void mars_tile_margins(std::uint32_t* row, int margin, int period);

// What an output line makes: the whole line, or only what the machine reads
// back of it (the margin state handed to the VDP, the shown margins and the
// sprite status flags) for a frame whose picture nobody sees.
enum class LineWork : std::uint8_t { Picture, StatusOnly };

// The scene state an output line is made from: the machine's widescreen
// options and scene flags, and what the game patches answer for the line.
struct OutputScene {
    std::int32_t wide = 0;         // requested margin
    std::int32_t wide_bottom = 0;  // requested extra lines
    std::uint8_t wide_on = 0;
    std::uint8_t scene_wide = 0;
    std::uint8_t scene_wide_alt = 0;
    std::uint8_t special_wide = 0;
    std::uint8_t special_scene = 0;  // 1 special stage, 2 results, 3 bonus tunnel, 4 final boss
    std::uint8_t const* ring_colours = nullptr;
    std::int32_t ring_count = 0;
    std::uint16_t const* alt_palette = nullptr;  // kVdpAltColours colours
    std::uint8_t alt_palette_on = 0;
    std::int32_t alt_palette_from = 0;
    std::int32_t alt_palette_to = 0;
    std::uint8_t lobby_left = 0;
    std::uint8_t lobby_right = 0;
    std::uint8_t rules_on = 0;
    std::int32_t rules_from_line = 0;
    std::int32_t rule_count = 0;
    std::int32_t const* rule_start = nullptr;  // 6 entries each
    std::int32_t const* rule_end = nullptr;
    std::int32_t const* rule_axis = nullptr;
    std::int32_t const* rule_base = nullptr;
    std::int32_t const* rule_period = nullptr;
    // The game patches' answers: black cut widths at the outer margin edges
    // and the blank width; the tiled menu backdrop; the title's own margins.
    std::int32_t cut_left = 0;
    std::int32_t cut_right = 0;
    std::int32_t cut_blank = 0;
    bool menu_margins = false;
    bool menu_backdrop_tiled = false;
    bool title_margins = false;
    LineWork work = LineWork::Picture;
};

// The margin state of the line last made, for whoever reads it afterwards.
struct OutputMargins {
    std::int32_t shown_margin = 0;
    std::int32_t shown_margin_bottom = 0;
};

// Makes output row `row` (at least 576 entries) for display line `line`:
// margin state into the VDP, the widened VDP line, the 32X layer over it,
// margins refilled by rules and the black bars. `frame_widened` is decided
// on line 0 and read on later lines.
void output_line(OutputScene const& scene, std::uint8_t& frame_widened, VdpRenderState& vdp_state,
                 VdpScreen const& vdp, MarsLineSource const& mars, MarsPaletteCache const& cache,
                 int line, std::uint32_t* row, OutputMargins& margins);

}  // namespace quarvel
