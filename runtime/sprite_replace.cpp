/*
 * Replays recorded sprite draws as single-byte frame-buffer writes, and uses that to swap a
 * sprite's picture or move it after the machine has drawn. rasterise_sprite picks a plain, scaled
 * or warped routine; the last two fill column and row tables for one shared span drawer, and
 * results leave through a callback. SpriteLayer tracks, per buffer, which bytes sprite and plain
 * writes touched and what lay beneath. Its order is restart, then write, fill and margin_write as
 * the machine draws, then compose, which replays the list over a copy of the buffers.
 * replacement_graphic encodes an image as spans.
 */
#include "runtime/sprite_replace.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "runtime/big_endian.h"
#include "runtime/compositor.h"
#include "runtime/log.h"
#include "runtime/patches.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// The game's routines work in 32-bit registers, so their sums, products and
// shifts wrap; these keep that without signed overflow on the host.
constexpr i32 wrap(u32 v) { return static_cast<i32>(v); }
constexpr i32 add(i32 a, i32 b) { return wrap(static_cast<u32>(a) + static_cast<u32>(b)); }
constexpr i32 sub(i32 a, i32 b) { return wrap(static_cast<u32>(a) - static_cast<u32>(b)); }
constexpr i32 mul(i32 a, i32 b) { return wrap(static_cast<u32>(a) * static_cast<u32>(b)); }
// The shift is done unsigned, so shl(0x8000, 16) gives the lowest i32 instead of overflowing. n
// must stay below 32.
constexpr i32 shl(i32 a, int n) { return wrap(static_cast<u32>(a) << n); }

// The frame buffer's overwrite image, as the game addresses it.
constexpr u32 kOverwriteBase = 0x24020000;
constexpr u32 kLineBytes = 512;
// Upper limit on the lines of a stretched row, the copies of a stretched column and the source
// positions of a warp axis, so that a wild scale cannot cause huge runs.
constexpr i32 kMaxSpan = 1024;
// put() masks offsets to 17 bits and store_in_canvas indexes with them unchecked, so the canvas
// has to be as large as the frame buffer.
static_assert(kSpriteCanvasBytes == kFrameBufferBytes);

// A view of the graphic that owns nothing; the bytes must outlive the draw. They hold an 8-byte
// header of big-endian bounds, then spans of start, end, a two-byte line and pixels.
struct Source {
    u8 const* data = nullptr;
    std::size_t length = 0;
    u8 colour = 0;  // the draw's colour offset
};

// Reads beyond the source give 0, as the game's reads of stale memory would
// give something; 0 ends the walk.
constexpr u8 byte_at(Source const& s, std::size_t pos) { return pos < s.length ? s.data[pos] : 0; }
constexpr i32 s8_at(Source const& s, std::size_t pos) {
    return static_cast<std::int8_t>(byte_at(s, pos));
}
// The high byte comes first, so FF F0 reads as -16.
constexpr i32 s16_at(Source const& s, std::size_t pos) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(byte_at(s, pos) << 8 | byte_at(s, pos + 1)));
}
// Pixel 0 is transparent and takes no offset. The sum wraps at 8 bits: pixel F0 with offset 20
// gives 10, and F0 with offset 10 gives 0, which then counts as transparent in the overwrite
// image.
constexpr u8 colour_of(Source const& s, u8 p) { return p == 0 ? 0 : static_cast<u8>(p + s.colour); }
// Colour bytes are loaded sign-extended, so a high bit leaks into the word-mate.
constexpr u8 fill(u8 v) { return v >= 0x80 ? 0xFF : 0x00; }

struct Writer {
    SpriteWriteFn fn = nullptr;
    void* user = nullptr;
};

// Inside the overwrite image (bit 17 of the address) a 0 byte leaves the old
// byte; outside it every byte is stored.
inline void put(Writer const& w, u32 address, u8 value) {
    // The test uses the full address, before masking. A sprite that runs off the top of the image,
    // say to 0x2401FFFF, has bit 17 clear, so there its zeros are stored as well, at offset
    // 0x1FFFF.
    if ((address & 0x20000) != 0 && value == 0) return;
    w.fn(w.user, address & 0x1FFFF, value);
}
inline void put_word(Writer const& w, u32 address, u8 high, u8 low) {
    // A word store ignores the lowest address bit: a store aimed at 5 fills bytes 4 and 5.
    address &= ~1u;
    put(w, address, high);
    put(w, address + 1, low);
}

// Draws an unscaled sprite. True means the walk finished, even if clipping left nothing to draw;
// false means flags or data it does not accept, and bytes written before that point stay written.
bool blit(SpriteDraw const& d, Source const& src, Writer const& w) {
    if (d.flags > 11) return false;
    u32 const mode = d.flags >> 2;
    bool const hflip = (d.flags & 1) != 0;
    bool const vflip = (d.flags & 2) != 0;
    bool const odd_x = (d.x & 1) != 0;
    i32 const x0 = s16_at(src, 0);
    i32 const x1 = s16_at(src, 2);
    i32 const y0w = s16_at(src, 4);
    i32 const y1w = s16_at(src, 6);

    // Clipping is done in the sprite's own columns, so the window is moved by -x here and the
    // spans are compared without adding x each time.
    i32 left = sub(d.clip_left, d.x);
    i32 right = sub(d.clip_right, d.x);
    if (mode == 2) {
        left = add(left, d.x & 1);
        right = add(right, d.x & 1);
    }
    // Mirroring negates columns, so the window's ends swap as well: [-10, 20) becomes [-20, 10).
    if (hflip) {
        i32 const l = sub(0, right);
        right = sub(0, left);
        left = l;
    }
    // The vertical clip bounds and the graphic's lines count in 1/256 of a line, so y is raised to
    // the same scale before they are compared.
    i32 const y256 = shl(d.y, 8);
    i32 const clip_top = wrap(d.clip_top);
    i32 const clip_bottom = wrap(d.clip_bottom);
    i32 const top = vflip ? sub(y256, clip_top) : sub(clip_top, y256);
    // A flipped row lies one line higher than its negated number, hence the extra 256. The order
    // also reverses: a flipped line is visible when bottom <= line < top.
    i32 const bottom = vflip ? sub(sub(y256, clip_bottom), 256) : sub(clip_bottom, y256);

    if (right <= x0 || x1 <= left) return true;
    if (vflip ? (top <= y0w || y1w < bottom) : (bottom < y0w || y1w < top)) return true;
    // When the header's box fits in the window, the clip test for each span is skipped. This
    // relies on the spans keeping to that box.
    bool const inside = x1 <= right && left <= x0 &&
                        (vflip ? (bottom <= y0w && y1w < top) : (top <= y0w && y1w <= bottom));

    u32 const a0 = (vflip ? kOverwriteBase : kOverwriteBase + kLineBytes) +
                   static_cast<u32>(d.y) * kLineBytes + static_cast<u32>(d.x);
    std::size_t pos = 8;
    for (;;) {
        if (pos >= src.length) return true;  // start and end both beyond the graphic
        i32 const start = s8_at(src, pos);
        i32 const end = s8_at(src, pos + 1);
        if (start == end) return true;
        // Spans have an even length, which the paired loops below depend on and which keeps each
        // span header at an even offset.
        if (end < start || ((end - start) & 1) != 0) return false;  // malformed
        i32 const line = s16_at(src, pos + 2);
        std::size_t const pixels = pos + 4;
        // The position moves to the next span before any clipping, so each continue below can skip
        // this span without losing its place.
        pos = pixels + static_cast<std::size_t>(end - start);
        i32 i = start;
        i32 o = end;
        if (!inside) {
            if (left >= end || start >= right) continue;
            if (vflip ? (line >= top || line < bottom) : (line < top || line > bottom)) continue;
            i = std::max(start, left);
            o = std::min(end, right);
        }
        u32 const row = static_cast<u32>(shl(line, 1));
        u32 const a = vflip ? a0 - row : a0 + row;
        // When mirrored, column 0 lands at a - 1 and higher columns go left, so columns [0, n)
        // fill the n bytes just before a.
        auto address = [&](i32 c) {
            return hflip ? a - 1 - static_cast<u32>(c) : a + static_cast<u32>(c);
        };
        // The pixel index counts from the unclipped start, so cutting columns off the left does
        // not shift the picture.
        auto colour = [&](i32 c) {
            return colour_of(src, byte_at(src, pixels + static_cast<std::size_t>(c - start)));
        };

        // Mode 2 writes one pixel of each pair. Columns -4 to 3 give writes for -4, -2, 0 and 2,
        // or for -3, -1, 1 and 3 when mirrored; with an even first column both land on addresses
        // of the same parity as a.
        if (mode == 2) {
            i32 const n = (o - i) / 2;
            i32 const first = hflip ? i + 1 : i;
            for (i32 k = 0; k < n; ++k) put(w, address(first + 2 * k), colour(first + 2 * k));
            continue;
        }
        if (mode == 1 || !odd_x) {
            for (i32 c = i; c < o; ++c) {
                u8 p = colour(c);
                // Mode 1 takes 0x80 off after the colour offset is added: 85 becomes 05, while 80
                // becomes 0 and leaves the old byte in the overwrite image.
                if (mode == 1 && p != 0) p = static_cast<u8>(p - 0x80);
                put(w, address(c), p);
            }
            continue;
        }

        // Mode 0 at odd x: the routine stores whole words at even addresses.
        u8 pl = 0;
        // At odd x a pair straddles two words, so pl carries its second pixel into the next word
        // and pf the sign fill of its first. Unflipped pixels 01 02 83 04 give the words 00 01, FF
        // 83 and 04 FF: the high bit of 83 spoils both neighbours.
        u8 pf = 0;
        i32 s = i;
        // A span cut on the left starts with a single pixel that primes the carry, and pairs
        // resume one column later. If that pixel is also the last of the span, it gets a word of
        // its own.
        if (i > start) {
            u8 const lone = colour(i);
            if (i + 1 == end) {
                if (hflip) {
                    put_word(w, a - 2 - static_cast<u32>(i), fill(lone), lone);
                } else {
                    put_word(w, a + static_cast<u32>(i), lone, 0);
                }
                continue;
            }
            s = i + 1;
            pl = lone;
            pf = hflip ? fill(lone) : 0;
        }
        bool const clipped_right = o < end;
        // With the right side cut, one more column is taken to complete the final pair. From s = 0
        // with o = 5 of 8, e is 6 and three words carry columns 0 to 4; column 5 stays in pl and
        // is dropped.
        i32 const e = clipped_right ? o + 1 : end;
        i32 const n = e > s ? (e - s) / 2 : 0;
        if (n == 0) return false;
        for (i32 k = 0; k < n; ++k) {
            u8 const hi = colour(s + 2 * k);
            u8 const lo = colour(s + 2 * k + 1);
            if (hflip) {
                put_word(w, a - 1 - static_cast<u32>(s + 2 * k), hi | pf, pl);
            } else {
                put_word(w, a + static_cast<u32>(s + 2 * k) - 1, pl | fill(hi), hi | pf);
            }
            pl = lo;
            pf = fill(hi);
        }
        // An uncut span still has its last pixel in pl, so one more word is needed to store it.
        if (!clipped_right) {
            if (hflip) {
                put_word(w, a - 1 - static_cast<u32>(s + 2 * n), pf, pl);
            } else {
                put_word(w, a + static_cast<u32>(s + 2 * n) - 1, pl, pf);
            }
        }
    }
}

// The per-draw mapping of source columns and rows to the frame buffer that
// the scaled and warped routines build before drawing.
struct Tables {
    i32 x0 = 0;  // first source column
    i32 y0 = 0;  // first source row
    // Screen column where each source column begins: its leftmost copy, or its rightmost when
    // mirrored. Columns with a count of 0 need a sensible value too, since a run takes its
    // position from its first column.
    std::vector<i32> column_first;
    std::vector<i32> column_count;
    // Full address of the topmost buffer line for each source row; further copies of the row
    // follow downwards, also when flipped.
    std::vector<u32> row_address;
    std::vector<i32> row_count;

    void resize(i32 columns, i32 rows) {
        // Counts start at 0, so a row or column that the table builders leave alone draws nothing.
        // Both sizes must be non-negative.
        column_first.assign(static_cast<std::size_t>(columns), 0);
        column_count.assign(static_cast<std::size_t>(columns), 0);
        row_address.assign(static_cast<std::size_t>(rows), kOverwriteBase);
        row_count.assign(static_cast<std::size_t>(rows), 0);
    }
    // Guest values can make a column or a row end before it starts; such a
    // table draws nothing rather than a run of negative length.
    [[nodiscard]] bool counts_valid() const {
        auto negative = [](i32 v) { return v < 0; };
        return std::none_of(column_count.begin(), column_count.end(), negative) &&
               std::none_of(row_count.begin(), row_count.end(), negative);
    }
};

// Walks the spans, stretches each into one run of screen pixels by repeating its columns, and
// stores that run on as many lines as the row table asks for. Counts must have passed
// counts_valid, because they become insert lengths here.
bool draw_spans(SpriteDraw const& d, Source const& src, Writer const& w, Tables const& t) {
    bool const hflip = (d.flags & 1) != 0;
    bool const high = (d.flags & 4) != 0;
    i32 const columns = static_cast<i32>(t.column_count.size());
    i32 const rows = static_cast<i32>(t.row_count.size());
    std::vector<u8> run;
    std::size_t pos = 8;
    for (;;) {
        // A graphic that stops short ends the loop here: both reads beyond it give 0, and equal
        // start and end mean the end of the list.
        i32 const start = s8_at(src, pos);
        i32 const end = s8_at(src, pos + 1);
        if (start == end) return true;
        if (end < start || ((end - start) & 1) != 0) return false;  // malformed
        i32 const row = s8_at(src, pos + 2) - t.y0;
        // The span is checked against the table sizes before it is used as an index, because the
        // header that sized the tables need not agree with the spans.
        if (row < 0 || row >= rows || start - t.x0 < 0 || end - t.x0 > columns) return false;
        std::size_t const pixels = pos + 4;
        pos = pixels + static_cast<std::size_t>(end - start);
        i32 const lines = t.row_count[static_cast<std::size_t>(row)];
        if (lines == 0) continue;
        if (lines > kMaxSpan) return false;

        run.clear();
        // Pixels 5 and 6 with column counts 2 and 3 become 5 5 6 6 6. Columns clipped away have
        // count 0 and vanish from the run.
        for (i32 c = start; c < end; ++c) {
            i32 const count = t.column_count[static_cast<std::size_t>(c - t.x0)];
            if (count > kMaxSpan) return false;
            u8 p = colour_of(src, byte_at(src, pixels + static_cast<std::size_t>(c - start)));
            if (high && p != 0) p |= 0x80;
            run.insert(run.end(), static_cast<std::size_t>(count), p);
        }
        if (run.empty()) continue;
        i32 const total = static_cast<i32>(run.size());
        i32 const first = t.column_first[static_cast<std::size_t>(start - t.x0)];
        // Leftmost column of the run; with hflip the run was laid out leftwards.
        i32 const lowest = hflip ? sub(first, total - 1) : first;
        // Screen order for the run, with 0 outside it, so that a word half covered by the run can
        // be padded.
        auto at = [&](i32 j) -> u8 {
            if (j < 0 || j >= total) return 0;
            return run[static_cast<std::size_t>(hflip ? total - 1 - j : j)];
        };
        u32 line_address = t.row_address[static_cast<std::size_t>(row)];
        for (i32 l = 0; l < lines; ++l, line_address += kLineBytes) {
            u32 const base = line_address + static_cast<u32>(lowest);
            // Stores go in words at even addresses. A run of 3 at an odd base begins at j = -1 and
            // gives the words (0, r0) and (r1, r2).
            for (i32 j = (base & 1) != 0 ? -1 : 0; j < total; j += 2) {
                u8 const left = at(j);
                u8 const right = at(j + 1);
                u32 const even = base + static_cast<u32>(j);
                put(w, even, left | fill(right));
                put(w, even + 1, right | fill(left));
            }
        }
    }
}

// Draws with a scale where 0x100 is full size and larger values shrink. The edges of source
// columns and rows are worked out in 16.16 screen positions and rounded down to whole pixels for
// the tables.
bool blit_scaled(SpriteDraw const& d, Source const& src, Writer const& w) {
    // A scale outside the draw's limits counts as done, with nothing drawn.
    if (d.scale_x < d.scale_min || d.scale_x > d.scale_max || d.scale_y < d.scale_min ||
        d.scale_y > d.scale_max) {
        return true;
    }
    // Screen pixels per source pixel in 16.16: scale 0x100 gives 0x10000, one pixel, and 0x200
    // gives 0x8000, half of one. Scale 0 takes the largest step to avoid dividing by zero.
    i32 const sx = d.scale_x == 0 ? std::numeric_limits<i32>::max() : 0x1000000 / d.scale_x;
    i32 const sy = d.scale_y == 0 ? std::numeric_limits<i32>::max() : 0x1000000 / d.scale_y;
    i32 const x0 = s16_at(src, 0);
    i32 const width = s16_at(src, 2) - x0 + 1;
    if (width < 1 || width > 4096) return false;
    i32 y0 = 0;
    i32 height = 1;
    if (src.length >= 5) {
        // The header's line bounds have whole lines in their high byte, so one signed byte is
        // enough. The bottom row is inclusive.
        y0 = s8_at(src, 4);
        height = s8_at(src, 6) - y0 + 1;
    }
    if (height <= 0) return false;

    Tables t;
    t.x0 = x0;
    t.y0 = y0;
    t.resize(width, height);
    i32 const clip_left = d.clip_left;
    i32 const clip_right = d.clip_right;
    i32 const cl = shl(clip_left, 16);
    i32 const cr = shl(clip_right, 16);
    bool const hflip = (d.flags & 1) != 0;
    bool const vflip = (d.flags & 2) != 0;

    if (!hflip) {
        i32 const p0 = add(shl(d.x, 16), mul(x0, sx));
        if (p0 >= cr || add(p0, mul(width, sx)) < cl) return true;
        bool done = false;
        i32 p = p0;
        for (i32 c = 0; c < width; ++c) {
            // A column ends exactly where the next begins, so rounding leaves no gap or overlap.
            // With a step of 1.5 from x = 10 the edges are 10, 11.5 and 13, giving counts of 1 and
            // 2.
            i32 const next = add(shl(d.x, 16), mul(add(x0, c + 1), sx));
            i32 const a = p >> 16;
            i32 const b = next >> 16;
            auto const k = static_cast<std::size_t>(c);
            if (done || b <= clip_left) {
                // Columns left of the window still get clip_left as their start, so a span that
                // begins among them has its visible part placed at the window's edge.
                t.column_first[k] = clip_left;
            } else {
                i32 const from = std::max(a, clip_left);
                i32 to = b;
                if (to >= clip_right) {
                    to = clip_right;
                    // Once the right edge is reached, the remaining columns stay at count 0, even
                    // if their positions wrap back into the window.
                    done = true;
                }
                t.column_first[k] = from;
                t.column_count[k] = to - from;
            }
            p = next;
        }
    } else {
        // The mirrored walk starts 1/65536 below the edge, so rounding down names the last pixel
        // covered. With x = 10 and x0 = 0 that is pixel 9, and a step of one pixel leads to 8, a
        // count of 1.
        i32 const p0 = sub(sub(shl(d.x, 16), mul(x0, sx)), 1);
        i32 const cl1 = sub(cl, 1);
        i32 const cr1 = sub(cr, 1);
        if (cl1 >= p0 || sub(p0, mul(width, sx)) >= cr1) return true;
        bool done = false;
        i32 p = p0;
        for (i32 c = 0; c < width; ++c) {
            i32 const next = sub(p, sx);
            auto const k = static_cast<std::size_t>(c);
            if (done) {
                t.column_first[k] = clip_left;
            } else if (next > cr1) {
                // The mirrored counterpart of the left-hand case: a column still right of the
                // window is placed on its last pixel, where the visible part of the run has to
                // begin.
                t.column_first[k] = clip_right - 1;
            } else {
                i32 const from = std::min(p >> 16, clip_right - 1);
                t.column_first[k] = from;
                if (next <= cl1) {
                    // Both ends are inclusive here, hence the extra 1.
                    t.column_count[k] = from - clip_left + 1;
                    done = true;
                } else {
                    t.column_count[k] = from - (next >> 16);
                }
            }
            p = next;
        }
    }

    // The vertical clips hold 1/256 lines, so 8 more bits bring them to the 16.16 scale of the row
    // positions.
    i32 const top = shl(wrap(d.clip_top), 8);
    i32 const top_line = wrap(d.clip_top >> 8);
    i32 const bottom_line = wrap((d.clip_bottom >> 8) + 1);  // exclusive
    i32 const bottom = shl(bottom_line, 16);
    if (!vflip) {
        i32 const p0 = add(shl(d.y, 16), mul(y0, sy));
        if (!(p0 < bottom && top < add(p0, mul(height, sy)))) return true;
        bool done = false;
        i32 p = p0;
        for (i32 r = 0; r < height; ++r) {
            i32 const next = add(shl(d.y, 16), mul(add(y0, r + 1), sy));
            i32 const a = p >> 16;
            i32 const b = next >> 16;
            auto const k = static_cast<std::size_t>(r);
            if (!done && b > top_line) {
                i32 const from = std::max(a, top_line);
                i32 to = b;
                if (to >= bottom_line) {
                    to = bottom_line;
                    done = true;
                }
                t.row_address[k] = kOverwriteBase + static_cast<u32>(from) * kLineBytes;
                t.row_count[k] = to - from;
            }
            p = next;
        }
    } else {
        i32 const p0 = sub(shl(d.y, 16), mul(y0, sy));
        if (!(top < p0 && sub(p0, mul(height, sy)) < bottom)) return true;
        bool done = false;
        i32 p = p0;
        for (i32 r = 0; r < height; ++r) {
            i32 const next = sub(p, sy);
            auto const k = static_cast<std::size_t>(r);
            if (!done && next < bottom) {
                i32 const to = std::min(p >> 16, bottom_line);
                i32 from = next >> 16;
                // The row that crosses the top edge is cut there and ends the walk; the rows after
                // it lie higher still.
                if (next < top) {
                    from = top_line;
                    done = true;
                }
                t.row_address[k] = kOverwriteBase + static_cast<u32>(from) * kLineBytes;
                t.row_count[k] = to - from;
            }
            p = next;
        }
    }
    if (!t.counts_valid()) return false;
    return draw_spans(d, src, w, t);
}

// One axis of a warp: where it starts, how long it is and how the length is
// shared out among the source columns or rows.
struct WarpAxis {
    // Signed distance in pixels from the draw's position to the start of the axis.
    std::int16_t origin = 0;
    i32 count = 0;
    std::int16_t length = 0;
    // Whole pixels given to each source position, so the table builders in blit_warped need no
    // fractions.
    std::vector<i32> sizes;
};

// Unlike s16_at this has no length check. A warp block must hold two sets of 8 parameter bytes and
// 256 two-byte samples, 528 bytes in all.
constexpr i32 read_s16(u8 const* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
}

// Builds an axis over source positions [a, b) from the parameters at
// `params` (divisor, index start, index end, amplitude) and the wave table.
bool warp_axis(i32 a, i32 b, u8 const* params, u8 const* table, WarpAxis& axis) {
    i32 const n = b - a;
    if (n < 1 || n > kMaxSpan) return false;
    i32 const divisor = read_s16(params);
    i32 const index_start = read_s16(params + 2);
    i32 const index_end = read_s16(params + 4);
    i32 const amplitude = read_s16(params + 6);
    axis.count = n;
    axis.origin = static_cast<std::int16_t>(sh2_divide(shl(a, 8), divisor));
    u32 const un = static_cast<u32>(n);
    // Swapping the two low bytes multiplies by 256 while n is below 256: 0x28 becomes 0x2800. From
    // 256 on it does not, as 0x123 becomes 0x2301, so this must not be turned into a shift.
    u32 const swapped = (un & 0xFFFF0000u) | ((un & 0xFFu) << 8) | ((un >> 8) & 0xFFu);
    axis.length = static_cast<std::int16_t>(sh2_divide(wrap(swapped), divisor));
    i32 const step = sh2_divide_steps(shl(index_end - index_start, 8), n);

    std::vector<std::int16_t> weights(static_cast<std::size_t>(n));
    // The table position has 8 fraction bits and starts just under half a sample up, so the shift
    // in the loop rounds to nearest. The mask there wraps positions round the 256 samples.
    u32 index = static_cast<u32>(shl(index_start, 8)) + 0x7F;
    i32 sum = 0;
    for (auto& weight : weights) {
        i32 const sample = read_s16(table + 2 * ((index >> 8) & 0xFF));
        i32 const scaled = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<u32>(amplitude * sample) >> 8));
        // 0x100 is the neutral weight. Zero amplitude gives each position that weight, and so
        // equal shares of the length.
        i32 const value = scaled + 0x100;
        weight = static_cast<std::int16_t>(value);
        sum = add(sum, value);
        index += static_cast<u32>(step);
    }
    // Pixels per unit of weight in 16.16. Four weights of 0x100 and a length of 6 give 0x60000 /
    // 0x400 = 0x180.
    i32 const q = static_cast<std::int16_t>(sh2_divide(shl(axis.length, 16), sum));
    axis.sizes.resize(static_cast<std::size_t>(n));
    // Sizes are differences between rounded running totals, so rounding errors do not pile up. In
    // that example each step is 0x18000, the totals are 0x1FF00, 0x37F00, 0x4FF00 and 0x67F00, and
    // the sizes are 1, 2, 1 and 2, which add up to 6.
    u32 acc = 0x7F00;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        u32 const next = acc + static_cast<u32>(mul(weights[i], q));
        axis.sizes[i] = static_cast<i32>(next >> 16) - static_cast<i32>(acc >> 16);
        acc = next;
    }
    return true;
}

// Draws with column widths and row heights that vary along a wave. Both axes are measured first,
// then clipped into the same tables that scaled draws use.
bool blit_warped(SpriteDraw const& d, Source const& src, Writer const& w, u8 const* warp) {
    if (warp == nullptr) return false;
    i32 const x0 = s16_at(src, 0);
    i32 const x1 = s16_at(src, 2);
    i32 const y0 = src.length >= 5 ? s8_at(src, 4) : 0;
    i32 const y1 = src.length >= 7 ? s8_at(src, 6) : 0;
    WarpAxis ax;
    WarpAxis ay;
    if (!warp_axis(x0, x1, warp, warp + 16, ax)) return false;
    // The header's right column is exclusive but its bottom row inclusive, so the row axis gets
    // one added.
    if (!warp_axis(y0, y1 + 1, warp + 8, warp + 16, ay)) return false;

    Tables t;
    t.x0 = x0;
    t.y0 = y0;
    t.resize(ax.count, ay.count);
    i32 const clip_left = d.clip_left;
    i32 const clip_right = d.clip_right;
    bool const hflip = (d.flags & 1) != 0;
    bool const vflip = (d.flags & 2) != 0;

    if (!hflip) {
        i32 g = add(d.x, ax.origin);
        if (g >= clip_right || add(g, ax.length) < clip_left) return true;
        bool done = false;
        for (std::size_t c = 0; c < ax.sizes.size(); ++c) {
            i32 const size = ax.sizes[c];
            i32 const next = add(g, size);
            if (done) {
                t.column_first[c] = clip_left;
            } else {
                i32 const from = std::max(clip_left, g);
                // Both ends are held at clip_left, so a column wholly left of the window gets a
                // count of 0 at the window's edge.
                i32 to = std::max(next, clip_left);
                if (next >= clip_right) {
                    to = clip_right;
                    done = true;
                }
                t.column_first[c] = from;
                t.column_count[c] = sub(to, from);
            }
            g = next;
        }
    } else {
        i32 const edge = sub(d.x, ax.origin);
        if (clip_left >= edge || clip_right - 1 < sub(sub(edge, 1), ax.length)) return true;
        // The last pixel of the mirrored sprite, inclusive; each column covers the pixels from g
        // down to just above next.
        i32 g = sub(edge, 1);
        bool done = false;
        for (std::size_t c = 0; c < ax.sizes.size(); ++c) {
            i32 const size = ax.sizes[c];
            i32 const next = sub(g, size);
            if (done) {
                t.column_first[c] = clip_left;
            } else {
                i32 const from = std::min(g, clip_right - 1);
                t.column_first[c] = from;
                if (next < clip_left) {
                    t.column_count[c] = sub(from, clip_left - 1);
                    done = true;
                } else {
                    // With clip_right at 320, a column from 335 down to 330 gives 319 - 330 = -11,
                    // which is set to 0. A column whose own size is negative keeps its negative
                    // count, and counts_valid then refuses the draw.
                    i32 count = sub(from, next);
                    // A column wholly right of the window draws nothing.
                    if (count < 0 && size >= 0) count = 0;
                    t.column_count[c] = count;
                }
            }
            g = next;
        }
    }

    i32 const top_line = wrap(d.clip_top / 256);
    // Because the last line is included, the tests below use > and a cut row adds 1: with
    // bottom_line 223, a row from 220 to 230 gets 4 lines.
    i32 const bottom_line = wrap(d.clip_bottom >> 8);  // inclusive
    if (!vflip) {
        i32 g = add(d.y, ay.origin);
        if (g > bottom_line || add(g, ay.length) < top_line) return true;
        bool done = false;
        for (std::size_t r = 0; r < ay.sizes.size(); ++r) {
            i32 const next = add(g, ay.sizes[r]);
            if (!done) {
                i32 const from = std::max(top_line, g);
                i32 count = sub(std::max(next, top_line), from);
                if (next > bottom_line) {
                    count = sub(bottom_line, from) + 1;
                    done = true;
                }
                t.row_address[r] = kOverwriteBase + static_cast<u32>(from) * kLineBytes;
                t.row_count[r] = count;
            }
            g = next;
        }
    } else {
        i32 g = sub(d.y, ay.origin);
        if (g < top_line || sub(g, ay.length) > bottom_line) return true;
        bool done = false;
        for (std::size_t r = 0; r < ay.sizes.size(); ++r) {
            i32 const next = sub(g, ay.sizes[r]);
            if (!done) {
                // A flipped row covers next up to but not including g, so next is its topmost
                // line. Both ends are held at bottom_line, and a row wholly below the window comes
                // out with 0 lines.
                i32 const from = std::min(std::max(top_line, next), bottom_line);
                i32 const to = std::min(g, bottom_line);
                t.row_address[r] = kOverwriteBase + static_cast<u32>(from) * kLineBytes;
                t.row_count[r] = sub(to, from);
                if (next < top_line) done = true;
            }
            g = next;
        }
    }
    if (!t.counts_valid()) return false;
    return draw_spans(d, src, w, t);
}

// covered tells a stored 0 from a byte that was not written. The user pointer must be a canvas
// with both arrays at full size, which the canvas overload of rasterise_sprite checks beforehand.
void store_in_canvas(void* user, u32 offset, u8 colour) {
    auto& canvas = *static_cast<SpriteCanvas*>(user);
    canvas.pixels[offset] = colour;
    canvas.covered[offset] = 1;
}

}  // namespace

// The arrays keep their size, so a canvas that was never sized stays that way and is still refused
// for drawing.
void SpriteCanvas::clear() {
    std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
    std::fill(covered.begin(), covered.end(), std::uint8_t{0});
}

// Ten bytes are the least a graphic can have: the 8-byte header and the start and end pair that
// closes the list. On false, some bytes may already have gone to the callback.
bool rasterise_sprite(SpriteDraw const& draw, std::uint8_t const* data, std::size_t length,
                      SpriteWriteFn write, void* user, std::uint8_t const* warp) {
    if (data == nullptr || length < 10 || write == nullptr) return false;
    Source const src{data, length, draw.colour};
    Writer const w{write, user};
    switch (draw.kind) {
        case 1: return blit_scaled(draw, src, w);
        case 2: return blit_warped(draw, src, w, warp);
        // Any kind other than 1 or 2 is drawn unscaled.
        default: return blit(draw, src, w);
    }
}

bool rasterise_sprite(SpriteDraw const& draw, std::uint8_t const* data, std::size_t length,
                      SpriteCanvas& canvas, std::uint8_t const* warp) {
    if (canvas.pixels.size() != kSpriteCanvasBytes || canvas.covered.size() != kSpriteCanvasBytes) {
        return false;
    }
    return rasterise_sprite(draw, data, length, store_in_canvas, &canvas, warp);
}

// Draws go down in list order, so later ones cover earlier ones. The canvas is not cleared here,
// and a draw whose data is out of range is skipped without stopping the rest.
void rebuild_sprites(SpriteList const& list, SpriteCanvas& canvas) {
    std::size_t const available = list.bytes.size();
    for (SpriteDraw const& draw : list.draws) {
        if (draw.graphic_offset >= available) continue;
        // A graphic that runs past the captured bytes is cut to what is there: offset 100 in 150
        // bytes with size 80 leaves 50. compose() skips such a draw instead.
        std::size_t const length =
            std::min<std::size_t>(draw.size, available - draw.graphic_offset);
        if (length < 10) continue;
        std::uint8_t const* warp = nullptr;
        // The first test must come before the subtraction, which would wrap to a huge value if
        // fewer than kWarpBytes were available. Without a block, warp stays null and the warped
        // draw is refused.
        if (draw.kind == 2 && available >= kWarpBytes &&
            draw.warp_offset <= available - kWarpBytes) {
            warp = list.bytes.data() + draw.warp_offset;
        }
        (void)rasterise_sprite(draw, list.bytes.data() + draw.graphic_offset, length, canvas,
                               warp);  // the layer needs the bytes, not the result
    }
}

// snprintf cuts the text to the buffer if it is too long. The scales are masked to 16 bits so that
// a negative one prints as four hex digits.
std::string describe(SpriteDraw const& draw) {
    char const* kind = draw.kind == 1 ? " scaled" : draw.kind == 2 ? " warped" : "";
    char line[256];
    std::snprintf(line, sizeof line,
                  "bank %3d frame %3d x %4d y %4d flags %X scale %03X,%03X colour %02X%s src %08X "
                  "size %u hash %016llx line %d",
                  draw.bank, draw.frame, draw.x, draw.y, draw.flags,
                  static_cast<unsigned>(draw.scale_x & 0xFFFF),
                  static_cast<unsigned>(draw.scale_y & 0xFFFF), static_cast<unsigned>(draw.colour),
                  kind, draw.source, draw.size, static_cast<unsigned long long>(draw.hash),
                  draw.line);
    return line;
}

namespace {

// The picture starts one 512-byte line into the buffer: 512 + 224 * 512 - 1 = 0x1C1FF.
constexpr u32 kPictureFirst = 512;
constexpr u32 kPictureLast = 0x1C1FF;  // last byte of the 224 picture lines
// Layer offsets below this are frame-buffer bytes; from here on they are bytes of the machine's
// wide buffer, at the same offset less 0x20000.
constexpr u32 kShadow = 0x20000;

constexpr bool in_picture(u32 o) { return o >= kPictureFirst && o <= kPictureLast; }
constexpr bool in_picture_columns(u32 o) { return in_picture(o) && (o & 0x1FF) < 320; }

// The layer offset of frame-buffer offset `o` under a margin mode.
constexpr u32 layer_offset(u32 o, int mode) {
    o &= 0x1FFFF;
    switch (mode) {
        // Mode 1 sends everything outside the 320 picture columns to the wide buffer, mode 2 just
        // the margins of picture lines. Offset 0x340, column 320, becomes 0x20340 in both; offset
        // 0x10, above the picture, becomes 0x20010 in mode 1 and stays in mode 2.
        case 1: return in_picture_columns(o) ? o : o + kShadow;
        case 2: return in_picture(o) && (o & 0x1FF) >= 320 ? o + kShadow : o;
        default: return o;
    }
}

// Where the machine stores a plain write or fill byte of the widened scene:
// picture bytes are moved back by the scene's offset.
u32 widened_plain_offset(Machine const& machine, u32 o) {
    if (!in_picture(o)) return o;
    // With a shift of 40, column 50 moves to column 10. Column 10 falls back to column 482 of the
    // line before, which is outside the picture, so it goes to the wide buffer.
    u32 const r = (o - static_cast<u32>(machine.fb_shift)) & 0x1FFFF;
    return in_picture_columns(r) ? r : r + kShadow;
}

int machine_mode(Machine const& machine) {
    if (machine.special_wide != 0) return 2;
    return machine.scene_wide != 0 ? 1 : 0;
}

// Capped instead of cut to 16 bits, so a very long list does not wrap round to a small owner.
std::uint16_t owner_of(std::size_t draws) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(draws, 0xFFFF));
}

// States are 0 for untouched, 1 for a sprite byte over a saved one and 2 for a plain write. The
// owner is the number of draws made before the write: with owner 3, draws 0 to 2 lie beneath it
// and draw 3 lies on top.
void mark_plain(SpriteLayer::Track& track, u32 at, std::uint16_t owner) {
    track.state[at] = 2;
    track.owner[at] = owner;
}

// What compose_write needs to know about the draw being replayed. mark records the bytes it
// reaches, paint stores its colours; a draw can do either or both.
struct ComposePass {
    SpriteLayer* layer = nullptr;
    SpriteLayer::Track const* track = nullptr;
    i32 index = 0;  // the draw's place in the list
    int mode = 0;
    bool mark = false;
    bool paint = false;
};

void compose_write(void* user, u32 offset, u8 colour) {
    auto& pass = *static_cast<ComposePass*>(user);
    SpriteLayer& layer = *pass.layer;
    u32 const at = layer_offset(offset, pass.mode);
    // Comparing stamps keeps each offset in touched once per compose, without clearing the array
    // each time.
    if (pass.mark && layer.marked[at] != layer.stamp) {
        layer.marked[at] = layer.stamp;
        layer.touched.push_back(at);
    }
    if (!pass.paint) return;
    // A non-sprite write after this draw stays on top.
    if (pass.track->state[at] != 0 && pass.index < pass.track->owner[at]) return;
    layer.paint[at] = colour;
    layer.painted[at] = layer.stamp;
}

// One record of the span rule: the pixels `row(c)` of columns first..last
// (with `emit(c)` true for those to keep) inside the box [left, right).
template <typename Pixel>
void span_record(std::vector<u8>& out, i32 line, i32 first, i32 last, i32 left, i32 right,
                 Pixel pixel) {
    // Spans start on an even column where the box allows, and their length must be even. Columns 3
    // to 6 give [2, 7), five wide, so the end grows to 8; if right is 7 the start moves to 1
    // instead.
    i32 start = std::max(left, first - (first & 1));
    i32 end = last + 1;
    if (((end - start) & 1) != 0) {
        // When the start is already at the left edge the end may pass right by one, so pixel()
        // must return 0 outside the picture.
        if (end < right || start == left) {
            end += 1;
        } else {
            start -= 1;
        }
    }
    out.push_back(static_cast<u8>(start));
    out.push_back(static_cast<u8>(end));
    out.push_back(static_cast<u8>(line));
    // The low byte of the line stays 0: blit() reads both bytes as a line in 1/256 units, while
    // draw_spans reads just the first.
    out.push_back(0);
    for (i32 c = start; c < end; ++c) out.push_back(pixel(c));
}

}  // namespace

// Clearing the state is enough: saved bytes and owners are read only where it is non-zero, and
// write() resets the owner of an untouched byte. compose() refuses a buffer until this has run for
// it.
void SpriteLayer::restart(int buffer) {
    Track& track = tracks[buffer & 1];
    std::fill(track.state.begin(), track.state.end(), u8{0});
    track.valid = true;
}

// Call this before the machine stores the value, because the byte beneath a sprite is read from
// its buffers here.
void SpriteLayer::write(Machine const& machine, int buffer, std::uint32_t offset,
                        std::uint32_t value, int size, bool overwrite, std::size_t draws) {
    Track& track = tracks[buffer & 1];
    std::uint16_t const owner = owner_of(draws);
    int const mode = machine_mode(machine);
    for (int i = 0; i < size; ++i) {
        u32 const o = (offset + static_cast<u32>(i)) & 0x1FFFF;
        // The highest byte goes to the lowest offset: 0x1234 with size 2 stores 12, then 34.
        u8 const b = static_cast<u8>(value >> (8 * (size - 1 - i)));
        if (!overwrite) {
            mark_plain(track, mode == 2 ? widened_plain_offset(machine, o) : o, owner);
            continue;
        }
        // A zero byte through the overwrite image leaves the buffer as it was.
        if (b == 0) continue;
        u32 const at = layer_offset(o, mode);
        // The byte saved first is kept. Saving again when sprites overlap would record a sprite's
        // pixel as background.
        if (track.state[at] == 1) continue;
        track.saved[at] =
            at < kShadow ? machine.fb[buffer & 1][at] : machine.wide_fb[buffer & 1][at - kShadow];
        // After a plain write the owner is kept, so compose still knows which draws lie beneath
        // that write.
        if (track.state[at] == 0) track.owner[at] = 0;
        track.state[at] = 1;
    }
}

void SpriteLayer::fill(Machine const& machine, int buffer, std::uint32_t start_word,
                       std::uint32_t length, std::uint16_t data, std::size_t draws) {
    Track& track = tracks[buffer & 1];
    std::uint16_t const owner = owner_of(draws);
    u32 const base = start_word & 0xFF00u;
    // A fill wraps within its block of 256 words: from word 0x12FE, k = 3 gives word 0x1201, byte
    // offset 0x2402, not the next line.
    auto word_offset = [&](u32 k) { return 2 * (base | ((start_word + k) & 0xFF)); };
    if (machine.special_wide != 0) {
        if (patches::is_widened_clear(machine, static_cast<std::uint16_t>(start_word), length,
                                      data)) {
            // Where the machine stores the widened clear.
            u32 const line = 2 * base;
            for (u32 x = line - 80; x != line + 400; ++x) {
                u32 const p = x & 0x1FFFF;
                mark_plain(track, in_picture_columns(p) ? p : p + kShadow, owner);
            }
            return;
        }
        for (u32 k = 0; k < length; ++k) {
            u32 const p = word_offset(k);
            for (u32 i = 0; i < 2; ++i)
                mark_plain(track, widened_plain_offset(machine, p + i), owner);
        }
        return;
    }
    for (u32 k = 0; k < length; ++k) {
        u32 const p = word_offset(k);
        mark_plain(track, p, owner);
        mark_plain(track, p + 1, owner);
        // Margins are handled once per line, at its first word.
        if (machine.scene_wide == 0 || ((start_word + k) & 0xFF) != 0) continue;
        if (!patches::fill_clears_margins(machine, p, length - k, data)) continue;
        // 80 bytes on either side of the 320 picture columns, kept in the wide buffer.
        for (u32 i = 0; i < 80; ++i) {
            mark_plain(track, ((p - 80 + i) & 0x1FFFF) + kShadow, owner);
            mark_plain(track, ((p + 320 + i) & 0x1FFFF) + kShadow, owner);
        }
        if (p >= 0x1C000 && p <= 0x1C1FE) {
            for (u32 line = 0; line < 16; ++line) {
                for (u32 i = 0; i < 480; ++i) {
                    u32 const at = 0x3C1B0 + 512 * line + i;
                    if (at < kLayerBytes) mark_plain(track, at, owner);
                }
            }
        }
    }
}

void SpriteLayer::margin_write(int buffer, std::uint32_t offset, std::size_t draws) {
    mark_plain(tracks[buffer & 1], (offset & 0x1FFFF) + kShadow, owner_of(draws));
}

// Encodes an image for a draw once and caches it by the image's address and the graphic's hash and
// size, so an image must stay in place and unchanged while cached. compose() holds the returned
// pointers while further entries are added, so the cache must not move its elements.
std::vector<std::uint8_t> const* SpriteLayer::graphic_for(SpriteDraw const& draw,
                                                          std::uint8_t const* bytes,
                                                          SpriteImage const& image) {
    Key const key{&image, draw.hash, draw.size};
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::vector<u8> out;
        std::string error;
        if (!replacement_graphic(bytes, draw.size, image, out, &error)) {
            // A failure is cached as an empty graphic, so it is not tried again and the warning
            // appears once per key.
            out.clear();
            if (draw.bank >= 0) {
                log_msg(LogLevel::Warning, "sprites",
                        "32x_%02x_%02x.png: %s; the original is drawn",
                        static_cast<unsigned>(draw.bank & 0xFF),
                        static_cast<unsigned>(draw.frame & 0xFF), error.c_str());
            } else {
                log_msg(LogLevel::Warning, "sprites", "32x_%016llx.png: %s; the original is drawn",
                        static_cast<unsigned long long>(draw.hash), error.c_str());
            }
        }
        it = cache.emplace(key, std::move(out)).first;
    }
    return it->second.empty() ? nullptr : &it->second;
}

// Builds planes with replaced and moved sprites in place. False means there was nothing to change
// and planes was not touched; true means it holds both buffers of this frame, the normal one
// followed by the wide one.
bool SpriteLayer::compose(Machine const& machine, int buffer, SpriteList const& list,
                          SpritePack const* pack, std::vector<SpriteMove> const* moves) {
    buffer &= 1;
    Track const& track = tracks[buffer];
    if (!track.valid || list.draws.empty()) return false;
    if (pack == nullptr && moves == nullptr) return false;
    std::size_t const available = list.bytes.size();
    auto graphic_of = [&](SpriteDraw const& d) -> u8 const* {
        // The offset is compared before it is subtracted, so the difference cannot wrap. The whole
        // graphic has to be present.
        if (d.size == 0 || d.graphic_offset > available || d.size > available - d.graphic_offset)
            return nullptr;
        return list.bytes.data() + d.graphic_offset;
    };
    std::size_t const count = list.draws.size();
    std::vector<std::vector<u8> const*> prepared(count, nullptr);
    std::vector<u8> is_moved(count, 0);
    std::uint64_t replaced_now = 0;
    std::uint64_t moved_now = 0;
    // All replacements are settled before anything is painted, so the early return below leaves
    // the planes as they were.
    for (std::size_t i = 0; i < count; ++i) {
        SpriteDraw const& d = list.draws[i];
        u8 const* bytes = graphic_of(d);
        if (bytes == nullptr) continue;
        // The move list may be shorter than the draw list; draws beyond its end are unmoved.
        if (moves != nullptr && i < moves->size() && (*moves)[i].moved != 0) {
            is_moved[i] = 1;
            ++moved_now;
        }
        if (pack == nullptr) continue;
        SpriteImage const* image = pack->find(d);
        if (image == nullptr) continue;
        prepared[i] = graphic_for(d, bytes, *image);
        if (prepared[i] != nullptr) {
            ++replaced_now;
        } else {
            ++failed;
        }
    }
    if (replaced_now == 0 && moved_now == 0) return false;
    replaced += replaced_now;
    moved += moved_now;
    // A new stamp makes every older painted and marked entry stale, which saves clearing both
    // arrays for each frame.
    stamp += 1;
    if (stamp <= 0) {
        std::fill(painted.begin(), painted.end(), 0);
        std::fill(marked.begin(), marked.end(), 0);
        stamp = 1;
    }
    touched.clear();
    std::copy(std::begin(machine.fb[buffer]), std::end(machine.fb[buffer]), planes.begin());
    std::copy(std::begin(machine.wide_fb[buffer]), std::end(machine.wide_fb[buffer]),
              planes.begin() + kShadow);

    ComposePass pass;
    pass.layer = this;
    pass.track = &track;
    for (std::size_t i = 0; i < count; ++i) {
        SpriteDraw const& d = list.draws[i];
        u8 const* bytes = graphic_of(d);
        if (bytes == nullptr) continue;
        u8 const* warp = nullptr;
        if (d.kind == 2 && available >= kWarpBytes && d.warp_offset <= available - kWarpBytes)
            warp = list.bytes.data() + d.warp_offset;
        pass.index = static_cast<i32>(std::min<std::size_t>(i, 0x7FFFFFFF));
        pass.mode = d.wide_mode;
        // The layer needs the bytes written, not the routines' results.
        if (prepared[i] == nullptr && is_moved[i] == 0) {
            // An unchanged draw is painted but not marked. It matters just where it overlaps a
            // changed sprite, and elsewhere planes already has its pixels from the machine.
            pass.mark = false;
            pass.paint = true;
            (void)rasterise_sprite(d, bytes, d.size, compose_write, &pass, warp);
            continue;
        }
        // The original draw is replayed without paint to mark the bytes it occupied, which must be
        // rebuilt even where the new picture does not reach. mark stays on for the second replay,
        // so the new area is added to them.
        pass.mark = true;
        pass.paint = false;
        (void)rasterise_sprite(d, bytes, d.size, compose_write, &pass, warp);
        SpriteDraw copy = d;
        if (is_moved[i] != 0) {
            SpriteMove const& m = (*moves)[i];
            copy.x = m.x;
            copy.y = m.y;
            // A warped draw changes position only, since its size comes from the warp block. An
            // unscaled draw switches to the scaled routine once either scale differs from 0x100.
            if (d.kind != 2 && (m.scale_x != 0x100 || m.scale_y != 0x100 || d.kind == 1)) {
                copy.kind = 1;
                copy.scale_x = m.scale_x;
                copy.scale_y = m.scale_y;
                auto const low = std::min(m.scale_x, m.scale_y);
                auto const high = std::max(m.scale_x, m.scale_y);
                // The limits are widened to take in the new scales, or blit_scaled would skip the
                // draw: with scale_max 0x100 and a new scale of 0x180, the limit becomes 0x180.
                copy.scale_min = static_cast<std::int16_t>(
                    std::clamp<i32>(std::min<i32>(copy.scale_min, low), -32768, 32767));
                copy.scale_max = static_cast<std::int16_t>(
                    std::clamp<i32>(std::max<i32>(copy.scale_max, high), -32768, 32767));
            }
        }
        pass.paint = true;
        if (prepared[i] != nullptr) {
            (void)rasterise_sprite(copy, prepared[i]->data(), prepared[i]->size(), compose_write,
                                   &pass, warp);
        } else {
            (void)rasterise_sprite(copy, bytes, d.size, compose_write, &pass, warp);
        }
    }
    for (u32 at : touched) {
        // A repainted byte takes its new colour. One where the original sprite was and nothing was
        // painted gets back what lay beneath it. In any other case the machine's byte stays.
        if (painted[at] == stamp) {
            planes[at] = paint[at];
        } else if (track.state[at] == 1) {
            planes[at] = track.saved[at];
        }
    }
    return true;
}

// An image of the original's exact size keeps the original spans and recolours them; any other
// size gets a new header and spans from the same top-left corner. out is written only on success.
bool replacement_graphic(std::uint8_t const* bytes, std::size_t size, SpriteImage const& image,
                         std::vector<std::uint8_t>& out, std::string* error) {
    auto fail = [&](char const* text) {
        if (error) *error = text;
        return false;
    };
    if (bytes == nullptr || size < 10) return fail("the original graphic is unreadable");
    std::size_t const pixel_count =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(std::max(image.height, 0));
    // The pixel count is checked here because image_at() indexes without a check of its own.
    if (image.width < 1 || image.height < 1 || image.pixels.size() != pixel_count)
        return fail("the image is empty");
    auto s16 = [&](std::size_t at) {
        return static_cast<i32>(static_cast<std::int16_t>(be16(bytes + at)));
    };
    i32 const x0 = s16(0);
    i32 const x1 = s16(2);
    i32 const y0 = static_cast<std::int8_t>(bytes[4]);
    i32 const y1 = static_cast<std::int8_t>(bytes[6]);
    i32 const width = static_cast<i32>(std::min<std::uint32_t>(image.width, 0x7FFFFFFF));
    i32 const height = image.height;
    auto image_at = [&](i32 column, i32 row) {
        return image
            .pixels[static_cast<std::size_t>(row) * image.width + static_cast<std::size_t>(column)];
    };
    std::vector<u8> result;
    if (x1 - x0 == width && y1 - y0 + 1 == height) {
        result.assign(bytes, bytes + 8);
        // Image pixels already placed by an original span. Coloured ones left over, where the new
        // picture is wider than the old outline, get extra spans afterwards.
        std::vector<u8> used(pixel_count, 0);
        std::size_t pos = 8;
        for (;;) {
            if (pos + 2 > size) return fail("the original graphic is malformed");
            i32 const start = static_cast<std::int8_t>(bytes[pos]);
            i32 const end = static_cast<std::int8_t>(bytes[pos + 1]);
            if (start == end) break;
            std::size_t const n = static_cast<std::size_t>(end - start);
            // The 2 extra bytes make sure that the next start and end pair, or the closing one,
            // can be read.
            if (end < start || pos + 4 + n + 2 > size)
                return fail("the original graphic is malformed");
            i32 const line = static_cast<std::int8_t>(bytes[pos + 2]);
            result.insert(result.end(), bytes + pos, bytes + pos + 4);
            for (std::size_t k = 0; k < n; ++k) {
                i32 const c = start + static_cast<i32>(k);
                u8 value = bytes[pos + 4 + k];
                // Bytes of a span that lie outside the header's box have no image pixel and keep
                // their original value.
                if (c >= x0 && c < x1 && line >= y0 && line <= y1) {
                    value = image_at(c - x0, line - y0);
                    used[static_cast<std::size_t>(line - y0) * image.width +
                         static_cast<std::size_t>(c - x0)] = 1;
                }
                result.push_back(value);
            }
            pos += 4 + n;
        }
        for (i32 row = 0; row < height; ++row) {
            // Pixels already placed become 0 in the extra span, and in the overwrite image 0
            // leaves the earlier byte alone.
            auto keep = [&](i32 c) {
                if (c < x0 || c >= x1) return u8{0};
                std::size_t const at =
                    static_cast<std::size_t>(row) * image.width + static_cast<std::size_t>(c - x0);
                return used[at] != 0 ? u8{0} : image.pixels[at];
            };
            i32 first = 0;
            i32 last = -1;
            bool any = false;
            for (i32 c = x0; c < x1; ++c) {
                if (keep(c) == 0) continue;
                if (!any) first = c;
                last = c;
                any = true;
            }
            if (any) span_record(result, y0 + row, first, last, x0, x1, keep);
        }
    } else {
        // An odd width is rounded up, 33 to 34, to keep spans even; the added column is
        // transparent.
        i32 const wide = width + (width & 1);
        // Span columns and lines are stored as signed bytes, so each must fit in -128 to 127. y0
        // was read from such a byte and needs no lower test.
        if (x0 < -128 || x0 + wide > 127 || y0 + height - 1 > 127)
            return fail(
                "too large: from its top-left corner it reaches past 127 pixels from the "
                "hotspot");
        auto put16 = [&](i32 v) {
            result.push_back(static_cast<u8>(static_cast<u32>(v) >> 8));
            result.push_back(static_cast<u8>(v));
        };
        put16(x0);
        put16(x0 + wide);
        // Lines go in the high byte: -5 becomes -1280, stored as FB 00, and FB reads back as -5.
        put16(y0 * 256);
        put16((y0 + height - 1) * 256);
        for (i32 row = 0; row < height; ++row) {
            auto pixel = [&](i32 c) {
                i32 const column = c - x0;
                return column >= 0 && column < width ? image_at(column, row) : u8{0};
            };
            i32 first = 0;
            i32 last = -1;
            bool any = false;
            // A row's span runs from its first coloured pixel to its last, and an empty row gets
            // no span.
            for (i32 column = 0; column < width; ++column) {
                if (image_at(column, row) == 0) continue;
                if (!any) first = x0 + column;
                last = x0 + column;
                any = true;
            }
            if (any) span_record(result, y0 + row, first, last, x0, x0 + wide, pixel);
        }
    }
    // Start and end both 0 close the span list.
    result.insert(result.end(), 4, u8{0});
    out = std::move(result);
    return true;
}

}  // namespace quarvel
