/*
 * Draws the Mega Drive picture one scan line at a time, W pixels wide plus an equal margin on each
 * side. Plane B, plane A, the window, the margin rules and the sprites run in that order, each
 * writing pixel bytes into line buffers: colour in bits 0-3, palette in bits 4-5, priority in bit
 * 7. A last pass merges the buffers by priority into palette indices or, with shadow mode or an
 * alternate palette, finished colours. The render state carries the palette, a walked sprite list
 * and recorded margin patterns from line to line, so replayed margins rely on the lines above
 * having gone first.
 */
#include "runtime/vdp_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/machine_hooks.h"
#include "runtime/tile_view.h"
#include "runtime/vdp.h"

namespace quarvel {
namespace {

// Two pixel bytes per pattern byte, first drawn pixel in the low byte, for
// each horizontal flip and each priority:palette attribute value.
struct PixelPairs {
    std::uint16_t pair[2][8][256];
};

// Colour 5 with attribute 6 (high priority, palette 2) packs to 5 | 0x20 | 0x80 = 0xA5. Colour 0
// loses its palette bits but keeps its priority, because shadow mode looks at the priority of
// transparent plane pixels too.
constexpr std::uint8_t pixel_byte(int colour, int attribute) {
    int const priority = attribute >> 2;
    int const palette = attribute & 3;
    return static_cast<std::uint8_t>(colour != 0 ? (colour | palette << 4 | priority << 7)
                                                 : (priority << 7));
}

constexpr PixelPairs make_pixel_pairs() {
    PixelPairs t{};
    for (int flip = 0; flip < 2; ++flip) {
        for (int attribute = 0; attribute < 8; ++attribute) {
            for (int byte = 0; byte < 256; ++byte) {
                // The high nibble is the left pixel of an unflipped byte, so 0x12 draws 1 then 2,
                // and flipped 2 then 1.
                int const first = flip != 0 ? (byte & 0x0F) : (byte >> 4);
                int const second = flip != 0 ? (byte >> 4) : (byte & 0x0F);
                t.pair[flip][attribute][byte] = static_cast<std::uint16_t>(
                    pixel_byte(first, attribute) | pixel_byte(second, attribute) << 8);
            }
        }
    }
    return t;
}

// Built at compile time; the assertions below fix both the order of the two pixels and the flipped
// case with every attribute bit set.
constexpr PixelPairs kPixelPairs = make_pixel_pairs();
static_assert(kPixelPairs.pair[0][0][0x12] == 0x0201);
static_assert(kPixelPairs.pair[1][7][0x12] == 0xB1B2);

// Plane size in cells by a two-bit field of register 16, for width and height alike; field value 2
// reads as 32. The sizes are powers of two, which the wrap masks in render_plane need.
constexpr int kPlaneCells[4] = {32, 64, 32, 128};

// Palette and colour bits together, which are also the CRAM index 0..63.
constexpr std::uint8_t kOpaqueBits = 0x3F;
constexpr std::uint8_t kColourBits = 0x0F;
constexpr std::uint8_t kPriorityBit = 0x80;

// Position claims on the sprite line.
constexpr std::uint8_t kFree = 0;
// A pixel drawn by a sprite; sprites later in the link chain leave it alone.
constexpr std::uint8_t kClaimed = 1;
// A pixel of an edge-tile sprite, which draws nothing. The tests in render_sprites compare with
// kClaimed, so a later sprite may still take the position.
constexpr std::uint8_t kEdgeClaim = 2;

// Per-line context shared by the steps of one line.
struct Line {
    // The references borrow from the caller, so a Line must not outlive the drawing of its scan
    // line.
    VdpRenderState& state;
    VdpScreen const& vdp;
    TileLineView const& replaced;  // the replacements' view of this line
    // May lie outside 0..last_line; the steps that need a visible line clamp or test it
    // themselves.
    int line;
    int width;      // W
    // Screen x runs from -M to W + M - 1 and is kept at index M + x in the line buffers.
    int margin;     // M
    int last_line;  // 223 or 239
};

// Decodes one row of a tile into 8 pixel bytes in screen order.
void decode_row(Line const& c, std::uint16_t word, int row, std::uint8_t* out) {
    // Bits 0-10 name the tile, 11 and 12 are the horizontal and vertical flip, and 13-15 hold
    // palette and priority, which shifted down by 13 form the attribute pixel_byte takes.
    int const pattern = word & 0x7FF;
    bool const hflip = (word & 0x0800) != 0;
    int const attribute = word >> 13;
    if ((word & 0x1000) != 0) row = 7 - row;
    if (c.replaced.tile_image != nullptr) {
        // The mark is the palette line plus one, so that a tile drawn with palette 0 still leaves
        // a non-zero entry.
        if (c.replaced.tile_seen != nullptr)
            c.replaced.tile_seen[pattern] = static_cast<std::uint8_t>(((word >> 13) & 3) + 1);
        TileImage const* image = c.replaced.tile_image[pattern];
        if (image != nullptr) {
            // The image gives only the colour number; palette and priority still come from the
            // table entry, so a replaced tile follows palette changes as the tile in VRAM would.
            for (int i = 0; i < 8; ++i) {
                int const column = hflip ? 7 - i : i;
                out[i] = pixel_byte((*image)[row * 8 + column] & kColourBits, attribute);
            }
            return;
        }
    }
    // A tile row's four bytes never wrap: the last row of tile 2047 ends at 0xFFFF.
    std::uint8_t bytes[4];
    std::memcpy(bytes, c.vdp.vram + pattern * 32 + row * 4, 4);
    std::uint16_t const* const pairs = kPixelPairs.pair[hflip ? 1 : 0][attribute];
    for (int b = 0; b < 4; ++b) {
        // A horizontal flip needs two reversals: the bytes are taken last to first here, and the
        // flipped table swaps the two pixels inside each byte. Bytes 12 34 56 78 give pixels 1 to
        // 8 unflipped and 8 to 1 flipped.
        std::uint16_t const pair = pairs[bytes[hflip ? 3 - b : b]];
        out[2 * b] = static_cast<std::uint8_t>(pair);
        out[2 * b + 1] = static_cast<std::uint8_t>(pair >> 8);
    }
}

// The value of a plane-text hit's picture at plane pixel (px, py); 0 outside
// the picture. The picture wraps with the plane.
int picture_value(TextHit const& hit, int px, int py, int plane_w8, int plane_h8) {
    TextPattern const& p = *hit.pattern;
    // The remainder of a negative number is negative in C++, so one plane size is added and the
    // remainder taken again. On a 512-pixel plane with hit.x = 500, px = 4 gives -496, then 16:
    // the picture goes on at column 16 past the plane's edge.
    int const ix = ((px - hit.x) % plane_w8 + plane_w8) % plane_w8;
    int const iy = ((py - hit.y) % plane_h8 + plane_h8) % plane_h8;
    if (ix >= p.width || iy >= p.height) return 0;
    return p.pixels[static_cast<std::size_t>(iy) * static_cast<std::size_t>(p.width) +
                    static_cast<std::size_t>(ix)];
}

// Palette line and priority of a hit come from its anchor entry as VRAM holds it now.
int hit_attribute(Line const& c, TextHit const& hit) {
    return be16_at(c.vdp.vram, hit.anchor, 0xFFFF) >> 13;
}

// A plane-text cell: an owned cell whose tile and flips are as matched shows
// the picture (transparent pixels take the anchor's priority too); any other
// cell shows its tile with a covering hit's opaque pixels over it. `tile` is
// the pixel the tile itself gives, computed only when asked for.
template <typename TilePixel>
std::uint8_t text_cell_pixel(Line const& c, TextPlaneHits const& text, std::size_t cell,
                             std::uint16_t entry, int px, int py, int plane_w8, int plane_h8,
                             TilePixel tile) {
    std::int16_t const owner = text.owner[cell];
    // The mask leaves out palette and priority, so a cell recoloured since the match still shows
    // the picture: 0x2041 and 0x6041 differ only in bit 14 and count as equal.
    if (owner >= 0 && ((text.entries[cell] ^ entry) & 0x1FFF) == 0) {
        // The picture hides the tile, but the dump still wants to see it.
        if (c.replaced.tile_seen != nullptr)
            c.replaced.tile_seen[entry & 0x7FF] =
                static_cast<std::uint8_t>(((entry >> 13) & 3) + 1);
        TextHit const& hit = text.hits[static_cast<std::size_t>(owner)];
        int const v = picture_value(hit, px, py, plane_w8, plane_h8);
        return pixel_byte(v, hit_attribute(c, hit));
    }
    // The tile comes first because the covering picture replaces it only where that picture is
    // opaque.
    std::uint8_t pixel = tile();
    std::int16_t const cover = text.cover[cell];
    if (cover >= 0) {
        TextHit const& hit = text.hits[static_cast<std::size_t>(cover)];
        int const v = picture_value(hit, px, py, plane_w8, plane_h8);
        if (v != 0) pixel = pixel_byte(v, hit_attribute(c, hit));
    }
    return pixel;
}

// Renders plane A or B for screen x in [from, to), leaving [skip_from,
// skip_to) untouched; entry x - from of `out` receives the pixel byte.
// `text` is the plane's plane-text result, or null.
void render_plane(Line const& c, bool plane_a, TextPlaneHits const* text, std::uint8_t* out,
                  int from, int to, int skip_from, int skip_to) {
    std::uint8_t const* regs = c.vdp.regs;
    int const width = kPlaneCells[regs[16] & 3];
    // A plane 128 cells wide is held to 32 rows whatever the height field says.
    int const height = width == 128 ? 32 : kPlaneCells[(regs[16] >> 4) & 3];
    // Both tables start on an 8 KiB step, but the registers keep the number in different bits: 3-5
    // of register 2 and 0-2 of register 4. Values 0x30 and 0x07 give 0xC000 and 0xE000.
    std::uint32_t const base = plane_a ? (regs[2] << 10) & 0xE000 : (regs[4] << 13) & 0xE000;

    // A line above or below the picture borrows the horizontal scroll of the nearest visible line,
    // while the tile row further down still follows the unclamped line.
    int const table_line = std::clamp(c.line, 0, c.last_line);
    int offset = 0;
    switch (regs[11] & 3) {
        case 2: offset = (table_line >> 3) * 32; break;
        case 3: offset = table_line * 4; break;
        default: break;
    }
    std::uint32_t const hs_base = (regs[13] << 10) & 0xFC00;
    int const hscroll = be16_at(c.vdp.vram, hs_base + offset + (plane_a ? 0 : 2), 0xFFFF) & 0x3FF;
    int const x_mask = width * 8 - 1;
    bool const column_scroll = (regs[11] & 0x04) != 0;
    // VSRAM alternates the planes, A at even indices and B at odd ones.
    int const ab = plane_a ? 0 : 1;
    // Hits of another plane size are stale: the plane is drawn as usual.
    if (text != nullptr && (!text->has_hits || text->width != width || text->height != height))
        text = nullptr;

    std::uint8_t cell[8] = {};
    // Table addresses are masked to 16 bits and can't equal this value, so the first cell is sure
    // to be decoded.
    std::uint32_t cached_at = 0xFFFFFFFFu;
    int cached_row = -1;
    if (text == nullptr) {
        // Without plane text a pixel depends only on its cell: each run of
        // one vertical scroll is drawn a tile row at a time.
        auto draw = [&](int x, int end) {
            while (x < end) {
                int vscroll = c.vdp.vsram[ab];
                int run_end = end;
                if (column_scroll) {
                    // One vertical scroll value serves 16 pixels. The left margin shares column
                    // 0's and anything right of column 19 shares column 19's, which keeps the
                    // index within the 40 VSRAM entries.
                    int const column = x < 0 ? 0 : std::min(x >> 4, 19);
                    vscroll = c.vdp.vsram[2 * column + ab];
                    // Starting at x = -40, the first run reaches x = 16, as the margin and column
                    // 0 scroll together. Column 19 has no right edge here, so its run goes on to
                    // the end.
                    if (column < 19) run_end = std::min(end, (column + 1) * 16);
                }
                int const py = c.line + vscroll;
                // The height is a power of two, so the mask wraps the row, also for a negative py:
                // -1 falls in the last cell row, at pixel row 7.
                int const cell_row = (py >> 3) & (height - 1);
                int const row = py & 7;
                while (x < run_end) {
                    // Scrolling is subtracted, so a larger value moves the plane to the right: x =
                    // 0 with a scroll of 8 shows pixel 504 of a 512-pixel plane.
                    int const px = (x - hscroll) & x_mask;
                    std::uint32_t const at =
                        (base + 2 * static_cast<std::uint32_t>(cell_row * width + (px >> 3))) &
                        0xFFFF;
                    // The row is part of the key because the next run's vertical scroll can meet
                    // the same cell at a different row.
                    if (at != cached_at || row != cached_row) {
                        decode_row(c, be16_at(c.vdp.vram, at, 0xFFFF), row, cell);
                        cached_at = at;
                        cached_row = row;
                    }
                    // Stops at the cell's right edge or the run's end, whichever comes first: at
                    // px = 13 the cell has 8 - 5 = 3 pixels left.
                    int const n = std::min(8 - (px & 7), run_end - x);
                    std::memcpy(out + (x - from), cell + (px & 7), static_cast<std::size_t>(n));
                    x += n;
                }
            }
        };
        if (skip_from >= skip_to) {
            draw(from, to);
        } else {
            // The two calls go round the skipped columns. A range that comes out empty draws
            // nothing, as on the left when the window starts at x = 0 and there is no margin.
            draw(from, std::min(to, skip_from));
            draw(std::max(from, skip_to), to);
        }
        return;
    }
    for (int x = from; x < to; ++x) {
        if (x >= skip_from && x < skip_to) {
            // The loop's own increment then lands on skip_to.
            x = skip_to - 1;
            continue;
        }
        int vscroll = c.vdp.vsram[ab];
        if (column_scroll) vscroll = c.vdp.vsram[2 * (x < 0 ? 0 : std::min(x >> 4, 19)) + ab];
        int const py = c.line + vscroll;
        int const px = (x - hscroll) & x_mask;
        int const cell_row = (py >> 3) & (height - 1);
        std::uint32_t const at =
            (base + 2 * static_cast<std::uint32_t>(cell_row * width + (px >> 3))) & 0xFFFF;
        int const row = py & 7;
        auto tile_pixel = [&]() {
            if (at != cached_at || row != cached_row) {
                decode_row(c, be16_at(c.vdp.vram, at, 0xFFFF), row, cell);
                cached_at = at;
                cached_row = row;
            }
            return cell[px & 7];
        };
        std::size_t const cell_index = static_cast<std::size_t>(cell_row * width + (px >> 3));
        // The picture look-up works in plane pixels, so the vertical position is wrapped to the
        // plane height here; px was wrapped by x_mask above.
        out[x - from] = text_cell_pixel(c, *text, cell_index, be16_at(c.vdp.vram, at, 0xFFFF), px,
                                        py & (height * 8 - 1), width * 8, height * 8, tile_pixel);
    }
}

// Draws the window over screen x [from, to) into the plane-A line.
// `text` is the window's plane-text result, or null.
void render_window(Line const& c, TextPlaneHits const* text, std::uint8_t* plane_a, int from,
                   int to) {
    bool const h40 = (c.vdp.regs[12] & 1) != 0;
    std::uint32_t const base = (c.vdp.regs[3] << 10) & (h40 ? 0xF000 : 0xF800);
    int const row_cells = h40 ? 64 : 32;
    // Hits matched for another table layout, or a line outside the 256 that 32 rows cover, are
    // dropped and the tiles are drawn plainly.
    if (text != nullptr && (!text->has_hits || text->width != row_cells || text->height != 32 ||
                            c.line < 0 || c.line > 255)) {
        text = nullptr;
    }
    std::uint8_t cell[8] = {};
    // The tile row is the same across the line, so the column alone is the cache key. The window
    // never starts left of x = 0, so -1 matches no column.
    int cached_column = -1;
    for (int x = from; x < to; ++x) {
        int const column = x >> 3;
        std::uint32_t const at =
            base + 2 * static_cast<std::uint32_t>((c.line >> 3) * row_cells + column);
        auto tile_pixel = [&]() {
            if (column != cached_column) {
                decode_row(c, be16_at(c.vdp.vram, at, 0xFFFF), c.line & 7, cell);
                cached_column = column;
            }
            return cell[x & 7];
        };
        if (text == nullptr) {
            plane_a[c.margin + x] = tile_pixel();
            continue;
        }
        std::size_t const cell_index = static_cast<std::size_t>((c.line >> 3) * row_cells + column);
        plane_a[c.margin + x] =
            text_cell_pixel(c, *text, cell_index, be16_at(c.vdp.vram, at, 0xFFFF), x, c.line,
                            row_cells * 8, 256, tile_pixel);
    }
}

// Margin column of the recorded patterns for screen x.
int pattern_column(int x, int width) { return x < 0 ? x + 80 : x - width + 80; }

// Fills the margins: plane-A spans, clear rules with their refills and
// recordings, and the ring fill. Returns whether margin rules are active on this line.
bool fill_margins(Line const& c, std::uint8_t* a, std::uint8_t* b) {
    VdpRenderState& s = c.state;
    int const m = c.margin;
    int const w = c.width;
    if (m == 0 || (!s.clear_left && !s.clear_right)) s.pattern_key = 0;
    if (m == 0) return false;

    auto is_margin = [w](int x) { return x < 0 || x >= w; };

    // Spans are half-open ranges of screen x, and only their margin columns are blanked. This
    // comes before the rules, so a recording made on this line takes the blanked pixels.
    for (int i = 0; i < std::clamp(s.plane_a_span_count, 0, 2); ++i) {
        int const start = std::max(-m, s.plane_a_span_start[i]);
        int const end = std::min(w + m, s.plane_a_span_end[i]);
        for (int x = start; x < end; ++x) {
            if (is_margin(x)) a[m + x] = 0;
        }
    }

    bool rules_active = false;
    if (s.clear_left || s.clear_right) {
        rules_active = true;
        int const n = std::clamp(s.rule_count, 0, 6);
        if (n == 0) {
            s.pattern_key = 0;
        } else if (s.pattern_key != s.rule_start[0] + 1) {
            // The recordings belong to the first rule's start column. When that changes, the set
            // flags are wiped, so nothing recorded under the old rules is replayed.
            std::memset(s.pattern_set, 0, sizeof s.pattern_set);
            s.pattern_key = s.rule_start[0] + 1;
        }
        // A recorded column has 80 rows, so a longer period would run into the next column's
        // slots.
        auto valid_period = [](int p) { return p >= 1 && p <= 80; };
        // From rules_from_line down the margins are cleared and refilled; the visible lines above
        // it feed the recordings instead. Drawn top down, a frame has its patterns ready before
        // they are replayed.
        if (c.line >= s.rules_from_line) {
            auto refill = [&](int x) {
                int const at = m + x;
                a[at] = 0;
                b[at] = 0;
                // Holds until a rule supplies a pixel, so what stays marked is a margin column no
                // rule could fill.
                s.margin_blank[at] = 1;
                // The loop doesn't stop at a match: where rules overlap, the last one with a pixel
                // to give wins.
                for (int i = 0; i < n; ++i) {
                    if (x < s.rule_start[i] || x >= s.rule_end[i]) continue;
                    if (s.rule_axis[i] != VdpRenderState::kReplayRule) {
                        // Mirrors about the boundary left of column rule_axis. With axis 0, x = -1
                        // takes screen column 0 and x = -5 column 4; with axis 320, x = 320 takes
                        // column 319. A source outside the screen leaves the pixel as it was.
                        int const source = 2 * s.rule_axis[i] - 1 - x;
                        if (source < 0 || source >= w) continue;
                        a[at] = a[m + source];
                        b[at] = b[m + source];
                        s.margin_blank[at] = 0;
                    } else {
                        int const p = s.rule_period[i];
                        if (!valid_period(p)) continue;
                        int row = (c.line - s.rule_base[i]) % p;
                        if (row < 0) row += p;
                        // Columns 0..79 stand for x = -80..-1 and 80..159 for x = W..W + 79, each
                        // with 80 rows. So x = -1 at row 5 is slot 79 * 80 + 5 = 6325.
                        int const slot = pattern_column(x, w) * 80 + row;
                        if (s.pattern_set[slot] == 0) continue;
                        a[at] = s.pattern_a[slot];
                        b[at] = s.pattern_b[slot];
                        s.margin_blank[at] = 0;
                    }
                }
            };
            if (s.clear_left) {
                for (int x = -m; x < 0; ++x) refill(x);
            }
            if (s.clear_right) {
                for (int x = w; x < w + m; ++x) refill(x);
            }
        } else if (c.line >= 0 && c.line <= c.last_line) {
            for (int i = 0; i < n; ++i) {
                int const p = s.rule_period[i];
                int const row = c.line - s.rule_base[i];
                if (s.rule_axis[i] != VdpRenderState::kReplayRule || !valid_period(p) || row < 0 ||
                    row >= p) {
                    continue;
                }
                int const start = std::max(-m, s.rule_start[i]);
                // The limit of w + 80 keeps the column number below 160, the end of the recorded
                // patterns.
                int const end = std::min({w + m, s.rule_end[i], w + 80});
                for (int x = start; x < end; ++x) {
                    if (!is_margin(x)) continue;
                    int const slot = pattern_column(x, w) * 80 + row;
                    s.pattern_a[slot] = a[m + x];
                    s.pattern_b[slot] = b[m + x];
                    s.pattern_set[slot] = 1;
                }
            }
        }
    }

    if (s.ring_count > 0 && s.ring_colours != nullptr && c.line >= 0 && c.line <= c.last_line) {
        // Coordinates are doubled so that pixel centres are whole numbers; the ring centre is
        // therefore in half pixels. The distance is doubled once more, so the colour table
        // advances four entries per pixel: 160.5 pixels from the centre is entry 642.
        double const dy = 2.0 * c.line + 1 - s.ring_centre_y;
        auto ring = [&](int x) {
            double const dx = 2.0 * x + 1 - s.ring_centre_x;
            auto const d = static_cast<std::int64_t>(2.0 * std::sqrt(dx * dx + dy * dy));
            // Distances past the end of the table keep its last colour.
            std::int64_t const i = d >= s.ring_count ? s.ring_count - 1 : d;
            a[m + x] = s.ring_colours[i] & kOpaqueBits;
            b[m + x] = 0;
        };
        // The ring covers both margins whole, replacing what the spans and rules left there. Its
        // pixels have low priority, and plane B is emptied behind them.
        for (int x = -m; x < 0; ++x) ring(x);
        for (int x = w; x < w + m; ++x) ring(x);
    }
    // This is also true above rules_from_line, so the caller keeps sprites out of a cleared margin
    // on those lines too.
    return rules_active;
}

// Builds the sprite line for this line.
void render_sprites(Line const& c, std::uint8_t* sprites) {
    VdpRenderState& s = c.state;
    std::uint8_t const* regs = c.vdp.regs;
    std::uint8_t const* vram = c.vdp.vram;
    bool const h40 = (regs[12] & 1) != 0;
    int const w = c.width;
    int const m = c.margin;
    int const span = w + 2 * m;
    // A sprite takes 8 bytes, so 80 need 640 and 64 need 512. The masks keep the table from
    // running past the end of VRAM even at the highest base.
    std::uint32_t const base = (regs[5] << 9) & (h40 ? 0xFC00 : 0xFE00);
    int const table_bytes = h40 ? 640 : 512;
    int const walk_limit = h40 ? 80 : 64;
    int const line_limit = h40 ? 20 : 16;
    // The overflow flag keeps the limit of 20 or 16 sprites, while drawing goes on in proportion
    // to the widened line: with W = 320 and a margin of 40, 400 * 20 / 320 = 25 sprites.
    int const draw_limit = h40 ? span * 20 / 320 : span * 16 / 256;

    VdpSatEntry local[80];
    VdpSatEntry const* list = s.sat_entries;
    int count = 0;
    TileLineView const& replaced = c.replaced;
    // Lines with replacements walk the table in VRAM into the local list and leave the kept one as
    // it is.
    bool const cached = replaced.tile_image == nullptr && replaced.sprite_hits == nullptr;
    if (cached) {
        // The kept list is reused only while base, entry limit and table bytes are all unchanged.
        // Comparing the bytes catches a change to the table whichever way VRAM was written. The
        // limit matters because the walk stops at links beyond it.
        bool const same =
            s.sat_copy_base == static_cast<std::int32_t>(base) && s.sat_copy_limit == walk_limit &&
            std::memcmp(s.sat_copy, vram + base, static_cast<std::size_t>(table_bytes)) == 0;
        if (!same) {
            std::memcpy(s.sat_copy, vram + base, static_cast<std::size_t>(table_bytes));
            s.sat_copy_count = vdp_walk_sprites(s.sat_copy, walk_limit, s.sat_entries);
            s.sat_copy_base = static_cast<std::int32_t>(base);
            s.sat_copy_limit = walk_limit;
        }
        count = s.sat_copy_count;
    } else {
        count = vdp_walk_sprites(vram + base, walk_limit, local);
        list = local;
    }
    // Sprite-text hits whose sprites are where they were matched: their
    // sprites are hidden and their pictures drawn after the sprites.
    std::vector<SpriteTextHit> const* const text = replaced.sprite_hits;
    bool const* const hit_live = replaced.hit_live;

    std::uint8_t claim[kVdpLineMax] = {};
    // Where an earlier sprite has an opaque pixel in VRAM. Collisions are
    // emulated state (save states, the netplay hash), so they must not depend
    // on the replacement images a player has installed, nor on sprites that
    // a sprite-text hit keeps from drawing.
    std::uint8_t vram_claim[kVdpLineMax] = {};
    std::uint8_t order_at[kVdpLineMax] = {};  // link-chain position of each drawn pixel
    bool& overflow = *c.vdp.sprite_overflow;
    bool& collision = *c.vdp.sprite_collision;
    int on_line = 0;
    // The drawing budget grows with the margins, but `requested` is held against W alone, so a
    // wider margin doesn't put off the overflow flag.
    int budget = span;
    int requested = 0;
    bool masking = false;
    bool seen_nonzero = false;

    for (int e = 0; e < count; ++e) {
        VdpSatEntry const& sprite = list[e];
        int const top = (sprite.y & 0x3FF) - 128;
        int const cells_high = ((sprite.size_link >> 8) & 3) + 1;
        int const cells_wide = ((sprite.size_link >> 10) & 3) + 1;
        int x_field = sprite.x & 0x1FF;
        // A full 16-bit X lets sprites placed beyond 511 reach a wide right margin.
        if (h40 && regs[16] == 1 && m > 64 && sprite.x > 0x1FF && sprite.x <= w + m + 127)
            x_field = sprite.x;
        int const sx = x_field - 128;
        // Sprites that miss the line count towards no limit and take no part in masking.
        if (c.line < top || c.line >= top + 8 * cells_high) continue;

        on_line += 1;
        if (on_line > line_limit) overflow = true;
        if (on_line > draw_limit) break;

        // A sprite at X 0 hides itself and those after it, but only once an earlier sprite on this
        // line had another X. Masked sprites still use up the sprite and pixel limits.
        if (x_field == 0 && seen_nonzero) masking = true;
        if (x_field != 0) seen_nonzero = true;

        int const pixels = cells_wide * 8;
        requested += pixels;
        if (requested > w) overflow = true;
        // The sprite that exhausts the budget is cut on its right: with 8 pixels left, a 32-pixel
        // sprite shows its first 8. Pixels that fall outside the line are paid for as well.
        int const drawn = std::min(pixels, budget);
        budget -= drawn;
        if (masking || drawn == 0) continue;

        bool const hidden = text != nullptr && sprite.index < 80 &&
                            replaced.slot_hit[sprite.index] != kNoSpriteTextHit &&
                            hit_live[replaced.slot_hit[sprite.index]];
        int const pattern = sprite.attr & 0x7FF;
        // Matches a 16 x 32 pixel sprite of the edge tile, flush with the left edge or with the
        // right edge of a 320-pixel screen (304 + 16).
        bool const edge =
            pattern == s.edge_tile && cells_wide == 2 && cells_high == 4 && (sx == 0 || sx == 304);
        bool const hflip = (sprite.attr & 0x0800) != 0;
        bool const vflip = (sprite.attr & 0x1000) != 0;
        int const palette = (sprite.attr >> 13) & 3;
        std::uint8_t const high = (sprite.attr & 0x8000) != 0 ? kPriorityBit : 0;
        int row = c.line - top;
        // The flip turns the whole sprite over, not each cell: in a sprite 16 lines high, row 0
        // becomes row 15.
        if (vflip) row = 8 * cells_high - 1 - row;

        for (int p = 0; p < drawn; ++p) {
            int const x = sx + p;
            if (x < -m || x >= w + m) continue;
            // Counts back from the full width rather than the drawn part, so a cut-off flipped
            // sprite still shows the right columns.
            int const column = hflip ? pixels - 1 - p : p;
            // Tiles run down each column before moving right. In a sprite 3 cells high, column 9
            // and row 17 fall in tile pattern + 1 * 3 + 2. Numbers past 2047 wrap to 0.
            int const tile = (pattern + (column >> 3) * cells_high + (row >> 3)) & 0x7FF;
            int const col = column & 7;
            std::uint8_t const byte = vram[tile * 32 + (row & 7) * 4 + (col >> 1)];
            int const own = (col & 1) != 0 ? (byte & 0x0F) : (byte >> 4);
            int colour = own;
            if (replaced.tile_image != nullptr) {
                if (replaced.tile_seen != nullptr)
                    replaced.tile_seen[tile] = static_cast<std::uint8_t>(palette + 1);
                TileImage const* image = replaced.tile_image[tile];
                if (image != nullptr) colour = (*image)[(row & 7) * 8 + col] & kColourBits;
            }
            int const at = m + x;
            if (own != 0) {
                // Only an overlap on the W screen columns raises the flag; one out in the margin
                // is recorded but not reported.
                if (vram_claim[at] != 0 && x >= 0 && x < w) collision = true;
                vram_claim[at] = 1;
            }
            // This test has to follow the collision step, so that hidden sprites and edge sprites
            // still collide by their pixels in VRAM.
            if (colour == 0 || hidden) continue;
            if (edge) {
                if (claim[at] == kFree) claim[at] = kEdgeClaim;
                continue;
            }
            // The first sprite in the link chain keeps the pixel, so earlier sprites lie in front
            // whatever their priority bit.
            if (claim[at] == kClaimed) continue;
            sprites[at] = static_cast<std::uint8_t>(colour | palette << 4 | high);
            claim[at] = kClaimed;
            order_at[at] = static_cast<std::uint8_t>(e);
        }
    }
    if (text == nullptr) return;
    for (std::size_t k = 0; k < text->size() && k < 80; ++k) {
        if (!hit_live[k]) continue;
        SpriteTextHit const& hit = (*text)[k];
        SpriteTextPattern const& p = *hit.pattern;
        // The anchor's Y, attributes and X are read from its table slot, at offsets 0, 4 and 6, so
        // the picture moves and changes palette with that sprite.
        std::uint32_t const at = base + 8 * static_cast<std::uint32_t>(hit.anchor_slot);
        std::uint16_t const attr = be16_at(vram, at + 4, 0xFFFF);
        int const x = (be16_at(vram, at + 6, 0xFFFF) & 0x1FF) - 128;
        int const y = (be16_at(vram, at, 0xFFFF) & 0x3FF) - 128;
        // Takes off the anchor's offset within the text, then adds the picture's origin: an anchor
        // at x = 100 with anchor_dx 16 and origin_x 4 puts the left edge at 88.
        int const left = x - hit.anchor_dx + p.origin_x;
        int const top = y - hit.anchor_dy + p.origin_y;
        int const row = c.line - top;
        if (row < 0 || row >= static_cast<int>(p.height)) continue;
        int const palette = (attr >> 13) & 3;
        std::uint8_t const high = (attr & 0x8000) != 0 ? kPriorityBit : 0;
        std::uint8_t const* source = p.pixels.data() + static_cast<std::size_t>(row) * p.width;
        for (int column = 0; column < static_cast<int>(p.width); ++column) {
            int const px = left + column;
            if (px < -m || px >= w + m) continue;
            int const v = source[column] & kColourBits;
            if (v == 0) continue;
            int const i = m + px;
            // Sprites earlier in the link chain stay in front.
            if (claim[i] == kClaimed && order_at[i] < hit.anchor_order) continue;
            sprites[i] = static_cast<std::uint8_t>(v | palette << 4 | high);
            claim[i] = kClaimed;
            // Taking the anchor's place in the chain lets the next hits compare themselves with
            // this one as with a sprite.
            order_at[i] = hit.anchor_order;
        }
    }
}

// Which layer a pixel shows, from each layer's class: 0 transparent, 1 low
// priority, 2 high priority.
enum class Shown : std::uint8_t { Sprite, PlaneA, PlaneB, Backdrop };

// The priority of a transparent pixel is ignored here: 0x80 is class 0, 0x25 is class 1 and 0xA5
// is class 2.
constexpr int layer_class(std::uint8_t pixel) {
    return (pixel & kColourBits) == 0 ? 0 : 1 + (pixel >> 7);
}

// The plane beneath any sprite: a high plane first, A before B.
constexpr Shown plane_shown(int a, int b) {
    if (a == 2) return Shown::PlaneA;
    if (b == 2) return Shown::PlaneB;
    if (a == 1) return Shown::PlaneA;
    if (b == 1) return Shown::PlaneB;
    return Shown::Backdrop;
}

// An opaque sprite shows over every plane but a high one, unless it is high itself.
constexpr bool sprite_shown_over(int s, int a, int b) {
    return s == 2 || (s == 1 && a != 2 && b != 2);
}

// One entry for each combination of three classes in three layers, at sprite * 9 + A * 3 + B.
struct ShownTable {
    Shown shown[27];
};

constexpr ShownTable make_shown_table() {
    ShownTable t{};
    for (int s = 0; s < 3; ++s) {
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b)
                t.shown[s * 9 + a * 3 + b] =
                    sprite_shown_over(s, a, b) ? Shown::Sprite : plane_shown(a, b);
        }
    }
    return t;
}

// A low sprite on a high plane A over a transparent B has key 9 + 6 + 0 = 15 and shows plane A,
// the first case asserted below.
constexpr ShownTable kShownTable = make_shown_table();
static_assert(kShownTable.shown[1 * 9 + 2 * 3 + 0] == Shown::PlaneA);
static_assert(kShownTable.shown[2 * 9 + 2 * 3 + 2] == Shown::Sprite);
static_assert(kShownTable.shown[0] == Shown::Backdrop);

// The mask drops the bit each channel would shift into its neighbour: 0xFFEE0022 becomes
// 0xFF770011.
std::uint32_t half(std::uint32_t c) { return 0xFF000000u | ((c >> 1) & 0x7F7F7F); }
// A halved channel is at most 0x7F, so adding 0x80 can't carry into the next one: 0xFFEE0022
// becomes 0xFFF78091.
std::uint32_t half_lit(std::uint32_t c) { return 0xFF000000u | (((c >> 1) & 0x7F7F7F) + 0x808080); }

// Screen x [from, to) that the window covers on a line.
struct WindowSpan {
    // Half-open; equal ends mean the line has no window.
    int from = 0;
    int to = 0;
};

WindowSpan window_span(std::uint8_t const* regs, int line, int w, int last_line) {
    WindowSpan span;
    if (line < 0 || line > last_line) return span;
    // Register 18 splits the screen in steps of 8 lines, and its top bit chooses the part below
    // the split. With 0x9A the split is 26 * 8 = 208, and lines from 208 on are all window.
    int const split = (regs[18] & 31) * 8;
    bool const in_band = (line < split) != ((regs[18] & 0x80) != 0);
    if (in_band) {
        span.to = w;
    } else {
        // Outside the vertical band, register 17 splits the line in steps of 16 pixels: 0x85 gives
        // the window x = 80 up to W, 0x05 gives it 0 up to 80. The limit to W keeps the window out
        // of the margin.
        int const s = std::min(w, (regs[17] & 31) * 16);
        if ((regs[17] & 0x80) != 0) {
            span.from = s;
            span.to = w;
        } else {
            span.to = s;
        }
    }
    return span;
}

// The replacements' refreshes and line update, once before the line is drawn.
void replacements_line(VdpScreen const& vdp, int line, int m, WindowSpan window,
                       TileLineView& replaced) {
    // Unless replacer, hook table and hook are all there, `replaced` stays as the caller made it.
    if (vdp.tile_replacer != nullptr && vdp.hooks != nullptr && vdp.hooks->tile_line != nullptr)
        vdp.hooks->tile_line(*vdp.tile_replacer, vdp, line, m, window.to > window.from, replaced);
}

}  // namespace

// Brings the sprite overflow and collision flags up to date for a line whose picture nobody needs.
// It mostly runs the sprite step alone, and falls back to a full drawing when margin rules depend
// on it.
void vdp_line_status(VdpRenderState& state, VdpScreen const& vdp, int line, int margin) {
    std::uint8_t const* regs = vdp.regs;
    if ((regs[1] & 0x40) == 0) return;  // a blanked line draws no sprite
    int const w = (regs[12] & 1) != 0 ? 320 : 256;
    int const m = std::clamp(margin, 0, kVdpMarginMax);
    if (m > 0 && (state.clear_left || state.clear_right)) {
        // Margin rules record plane pixels that later lines and frames
        // replay, so this line is drawn in full to keep the recordings.
        std::uint8_t index[kVdpLineMax];
        std::uint32_t argb[kVdpLineMax];
        std::uint8_t flags[kVdpLineMax];
        (void)vdp_render_line_indexed(state, vdp, line, index, argb, flags, margin);
        return;
    }
    state.pattern_key = 0;  // as the margin fill leaves it on a line without rules
    int const last_line = (regs[1] & 0x08) != 0 ? 239 : 223;
    TileLineView replaced;
    replacements_line(vdp, line, m, window_span(regs, line, w, last_line), replaced);
    // Once both flags are up, only a status read takes them down again.
    bool const plain = replaced.tile_image == nullptr && replaced.sprite_hits == nullptr;
    if (plain && *vdp.sprite_overflow && *vdp.sprite_collision) return;
    Line const c{state, vdp, replaced, line, w, m, last_line};
    // These pixels are thrown away; render_sprites reports through the two flags.
    std::uint8_t sprites[kVdpLineMax] = {};
    render_sprites(c, sprites);
}

// Follows the link chain from slot 0, so `out` is in drawing order, front first, and must have
// room for `limit` entries. A link of 0 or one beyond the limit ends the chain. A chain that
// loops, such as 0 to 3 and back to 3, ends when `limit` entries are stored.
int vdp_walk_sprites(std::uint8_t const* table, int limit, VdpSatEntry* out) {
    int stored = 0;
    int e = 0;
    while (stored < limit) {
        std::uint8_t const* at = table + 8 * e;
        VdpSatEntry& entry = out[stored];
        entry.y = static_cast<std::uint16_t>(at[0] << 8 | at[1]);
        entry.size_link = static_cast<std::uint16_t>(at[2] << 8 | at[3]);
        entry.attr = static_cast<std::uint16_t>(at[4] << 8 | at[5]);
        entry.x = static_cast<std::uint16_t>(at[6] << 8 | at[7]);
        // The slot number is kept because the position in the list is the link order, while
        // sprite-text hits are looked up by slot.
        entry.index = static_cast<std::uint8_t>(e);
        stored += 1;
        int const link = entry.size_link & 0x7F;
        if (link == 0 || link >= limit) break;
        e = link;
    }
    return stored;
}

// A true result has filled only `index`, a false one only `argb` and `flags`. The registers decide
// which, so the caller must provide all three with room for W + 2M entries.
bool vdp_render_line_indexed(VdpRenderState& state, VdpScreen const& vdp, int line,
                             std::uint8_t* index, std::uint32_t* argb, std::uint8_t* flags,
                             int margin) {
    std::uint8_t const* regs = vdp.regs;
    int const w = (regs[12] & 1) != 0 ? 320 : 256;
    int const m = std::clamp(margin, 0, kVdpMarginMax);
    int const span = w + 2 * m;
    std::uint8_t const backdrop = regs[7] & kOpaqueBits;

    // Cleared before the early return below, so a blanked line leaves no marks from an earlier
    // one.
    std::memset(state.margin_blank, 0, static_cast<std::size_t>(span));
    // Done for a blanked line too, because the caller turns the index bytes into colours through
    // palette_argb.
    if (!state.palette_valid ||
        std::memcmp(state.palette_cram, vdp.cram, sizeof state.palette_cram) != 0) {
        for (int i = 0; i < 64; ++i) state.palette_argb[i] = vdp_cram_rgb(vdp.cram[i]);
        std::memcpy(state.palette_cram, vdp.cram, sizeof state.palette_cram);
        state.palette_valid = true;
    }
    if ((regs[1] & 0x40) == 0) {
        std::memset(index, backdrop | kBackdropBit, static_cast<std::size_t>(span));
        return true;
    }

    int const last_line = (regs[1] & 0x08) != 0 ? 239 : 223;
    std::uint8_t plane_a[kVdpLineMax];
    std::uint8_t plane_b[kVdpLineMax];
    std::uint8_t sprites[kVdpLineMax] = {};

    WindowSpan const window = window_span(regs, line, w, last_line);
    int const window_from = window.from;
    int const window_to = window.to;
    TileLineView replaced;
    replacements_line(vdp, line, m, window, replaced);
    Line const c{state, vdp, replaced, line, w, m, last_line};
    TextPlaneHits const* const text = replaced.plane_text;
    // The text results are ordered plane A, plane B, window. The empty skip range means plane B is
    // drawn right across.
    render_plane(c, false, text != nullptr ? &text[1] : nullptr, plane_b, -m, w + m, 0, 0);
    // Plane A leaves out the window's columns and render_window fills them. Together they must
    // write the whole buffer, which starts uninitialised.
    render_plane(c, true, text != nullptr ? &text[0] : nullptr, plane_a, -m, w + m, window_from,
                 window_to);
    if (window_to > window_from)
        render_window(c, text != nullptr ? &text[2] : nullptr, plane_a, window_from, window_to);

    // Mirror rules and recordings read finished plane pixels, so this can't come before the planes
    // and the window.
    bool const rules_active = fill_margins(c, plane_a, plane_b);

    render_sprites(c, sprites);
    if (rules_active) {
        // The margin sprites are wiped after the sprite step rather than skipped in it, so the
        // rules have no effect on the overflow and collision flags.
        if (state.clear_left) std::memset(sprites, 0, static_cast<std::size_t>(m));
        if (state.clear_right) std::memset(sprites + w + m, 0, static_cast<std::size_t>(m));
    }

    bool const shadow = (regs[12] & 0x08) != 0;
    // An index is enough only when a pixel's colour follows from palette_argb alone. Shadow mode
    // and an alternate palette give one index different colours along the line.
    bool const indexed = !shadow && state.alt_palette == nullptr;
    if (indexed) {
        // The common line: one table look-up picks the layer, without branches.
        std::uint8_t const backdrop_index = backdrop | kBackdropBit;
        for (int i = 0; i < span; ++i) {
            std::uint8_t const sp = sprites[i];
            std::uint8_t const pa = plane_a[i];
            std::uint8_t const pb = plane_b[i];
            // The order must match the enumerators of Shown, whose value picks the entry.
            std::uint8_t const choice[4] = {static_cast<std::uint8_t>(sp & kOpaqueBits),
                                            static_cast<std::uint8_t>(pa & kOpaqueBits),
                                            static_cast<std::uint8_t>(pb & kOpaqueBits),
                                            backdrop_index};
            int const key = layer_class(sp) * 9 + layer_class(pa) * 3 + layer_class(pb);
            index[i] = choice[static_cast<int>(kShownTable.shown[key])];
        }
        return true;
    }
    for (int i = 0; i < span; ++i) {
        std::uint8_t const sp = sprites[i];
        std::uint8_t const pa = plane_a[i];
        std::uint8_t const pb = plane_b[i];
        bool const s_opaque = (sp & kColourBits) != 0;
        bool const s_high = (sp & kPriorityBit) != 0;
        bool const a_high = (pa & kPriorityBit) != 0;
        bool const b_high = (pb & kPriorityBit) != 0;

        // The plane pixel beneath any sprite: A, B or the backdrop.
        Shown const beneath = plane_shown(layer_class(pa), layer_class(pb));
        bool const under_backdrop = beneath == Shown::Backdrop;
        std::uint8_t const under = beneath == Shown::PlaneA   ? pa & kOpaqueBits
                                   : beneath == Shown::PlaneB ? pb & kOpaqueBits
                                                              : backdrop;
        bool const sprite_shown =
            sprite_shown_over(layer_class(sp), layer_class(pa), layer_class(pb));
        std::uint8_t const shown = sprite_shown ? (sp & kOpaqueBits) : under;
        bool const is_backdrop = !sprite_shown && under_backdrop;
        // Covers the planes and the backdrop; sprites keep the main palette. Here `i` counts from
        // the outer edge of the left margin, so alt_palette_from and alt_palette_to are output
        // columns, not screen x.
        auto plane_colour = [&](std::uint8_t colour_index) {
            if (state.alt_palette != nullptr && colour_index < kVdpAltColours &&
                i >= state.alt_palette_from && i < state.alt_palette_to) {
                return vdp_cram_rgb(state.alt_palette[colour_index]);
            }
            return state.palette_argb[colour_index];
        };
        std::uint32_t colour = sprite_shown ? state.palette_argb[shown] : plane_colour(shown);
        flags[i] = is_backdrop ? 1 : 0;
        if (shadow) {
            std::uint8_t const s_index = sp & kOpaqueBits;
            bool const plane_priority = a_high || b_high;
            // Colours 14 and 15 of palette 3 are operators, not colours: they alter the plane
            // pixel or backdrop beneath. Index 63 halves it; 62 lights it where a plane has
            // priority and otherwise shows it at normal brightness. Being opaque is enough, even
            // under a high plane.
            if (s_opaque && (s_index == 62 || s_index == 63)) {
                std::uint32_t const beneath = state.palette_argb[under];
                if (s_index == 63) {
                    colour = half(beneath);
                } else {
                    colour = plane_priority ? half_lit(beneath) : (beneath | 0xFF000000u);
                }
            } else if (!(sprite_shown && s_high) && !plane_priority) {
                // The rest of the line is halved, low-priority sprites included. A shown high
                // sprite, or the priority bit of either plane at this column, keeps full
                // brightness.
                colour = half(colour);
            }
        }
        argb[i] = colour | 0xFF000000u;
    }
    return indexed;
}

void vdp_render_line(VdpRenderState& state, VdpScreen const& vdp, int line, std::uint32_t* argb,
                     std::uint8_t* flags, int margin) {
    std::uint8_t index[kVdpLineMax];
    // On false the callee has already written colours and flags straight into the caller's
    // buffers.
    if (!vdp_render_line_indexed(state, vdp, line, index, argb, flags, margin)) return;
    int const w = (vdp.regs[12] & 1) != 0 ? 320 : 256;
    int const span = w + 2 * std::clamp(margin, 0, kVdpMarginMax);
    for (int i = 0; i < span; ++i) {
        argb[i] = state.palette_argb[index[i] & kOpaqueBits] | 0xFF000000u;
        // A layer's index is at most 63 and gives 0 here, so only the backdrop mark comes through.
        flags[i] = index[i] >> 6;
    }
}

}  // namespace quarvel

namespace quarvel {

// The initialisers are positional and must follow the member order of VdpScreen. The view borrows
// this record's memories, and the two flag addresses are how the sprite step sets overflow and
// collision here.
VdpScreen Vdp::screen() {
    return VdpScreen{vram,
                     cram,
                     vsram,
                     regs,
                     tile_replacer.get(),
                     &sprite_overflow,
                     &sprite_collision,
                     shown_margin,
                     shown_margin_bottom};
}

bool Vdp::render_line_indexed(int line, std::uint8_t* index, std::uint32_t* argb,
                              std::uint8_t* flags, int margin) {
    // Vdp derives from VdpRenderState, so the record itself serves as the renderer's caches and
    // margin state.
    return vdp_render_line_indexed(*this, screen(), line, index, argb, flags, margin);
}

void Vdp::render_line(int line, std::uint32_t* argb, std::uint8_t* flags, int margin) {
    vdp_render_line(*this, screen(), line, argb, flags, margin);
}

int Vdp::walk_sprites(std::uint8_t const* table, int limit, SatEntry* out) {
    return vdp_walk_sprites(table, limit, out);
}

}  // namespace quarvel
