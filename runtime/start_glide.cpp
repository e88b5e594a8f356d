/*
 * Compares where each of two characters is drawn with where the previous call saw it, and when one
 * snaps from a scaled draw to natural size elsewhere, fills in moves that ease its sprites across.
 * The step advances once per `picture` call, so that must run once for each buffer swap, in order.
 * Each slot keeps its own sighting and run, and the recorded list itself is not changed.
 */
#include "runtime/start_glide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/sprite_record.h"

namespace quarvel {
namespace {

bool in_slot(SpriteDraw const& draw, int slot) {
    // The colour offset alone does not decide it; the bank must also be 0 to 15.
    return draw.colour == StartGlide::kColour[slot] && draw.bank >= 0 && draw.bank <= 15;
}

std::int32_t scale_of(SpriteDraw const& draw) { return draw.kind == 1 ? draw.scale_x : 0x100; }

// To the nearest integer, halves away from zero, held to the 32-bit range.
std::int32_t round_i32(double v) {
    double const r = std::round(v);
    // Written as a negated comparison so that NaN also ends here; converting NaN or an
    // out-of-range double to an integer is undefined.
    if (!(r > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(r);
}

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    // Either term may already sit at the 32-bit limit, and signed overflow would be undefined.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

StartGlide::Place StartGlide::place_of(SpriteList const& list, int slot) {
    if (slot < 0 || slot > 1) return {};
    for (SpriteDraw const& draw : list.draws) {
        if (in_slot(draw, slot)) return {true, draw.x, draw.y, scale_of(draw)};
    }
    return {};
}

bool StartGlide::picture(SpriteList const& list, std::vector<SpriteMove>& moves) {
    moves.assign(list.draws.size(), SpriteMove{});
    bool moved = false;
    for (int k = 0; k < 2; ++k) {
        Place const anchor = place_of(list, k);
        Run& r = run[static_cast<std::size_t>(k)];
        Sighting& seen = last[static_cast<std::size_t>(k)];
        // Losing sight of a character ends its glide and clears its history, so its reappearance
        // cannot count as a snap.
        if (!anchor.found) {
            seen = {};
            r.step = 0;
            continue;
        }
        Sighting const previous = seen;
        std::int32_t const d = anchor.scale;
        seen = {true, anchor.x, anchor.y, d};

        std::int64_t const dx = std::int64_t{anchor.x} - previous.x;
        std::int64_t const dy = std::int64_t{anchor.y} - previous.y;
        // The old scale must lie outside 0xF1..0x10F, the new one be exactly 0x100, and the
        // position change by more than 5 on at least one axis. From (100, 80) at 0x180 to (160,
        // 80) at 0x100 qualifies.
        bool const jump = previous.seen && std::llabs(std::int64_t{previous.scale} - 0x100) > 15 &&
                          d == 0x100 && (std::llabs(dx) > 5 || std::llabs(dy) > 5);
        if (jump) {
            // A snap during a glide restarts it at step 1. The starting scale is never below
            // 0x100.
            r = {1, previous.seen, previous.x, previous.y, std::max(previous.scale, 0x100)};
            ++started;
        } else {
            if (r.step == 0) continue;
            // The sixteenth call ends the run, leaving the draws where the game put them.
            if (++r.step > kGlideSteps) {
                r.step = 0;
                continue;
            }
        }
        // A guest's scaled draw with a scale of 0 or below would give an
        // infinite or negative factor.
        if (d <= 0) continue;

        double const e = start_glide_ease(r.step);
        auto ease = [e](double to, double from) { return round_i32((to - from) * e + from); };
        std::int32_t const gx = ease(anchor.x, r.from_x);
        std::int32_t const gy = ease(anchor.y, r.from_y);
        std::int32_t const gs = ease(d, r.from_scale);
        // Cannot be zero: `gs` lies between a positive `d` and a start of at least 0x100. In the
        // example above, step 8 eases by half, giving x 130, scale 0x140 and factor 1.25.
        double const factor = static_cast<double>(gs) / d;
        for (std::size_t i = 0; i < list.draws.size(); ++i) {
            SpriteDraw const& draw = list.draws[i];
            if (!in_slot(draw, k)) continue;
            bool const scaled = draw.kind == 1;
            double const sx = scaled ? draw.scale_x : 0x100;
            double const sy = scaled ? draw.scale_y : 0x100;
            double const ox = static_cast<double>(std::int64_t{draw.x} - anchor.x);
            double const oy = static_cast<double>(std::int64_t{draw.y} - anchor.y);
            // Offsets from the anchor are divided by the factor while scales are multiplied,
            // keeping the parts together: an offset of 10 becomes 8, so that part lands at x 138.
            moves[i] = {1, wrapping_add(gx, round_i32(ox / factor)),
                        wrapping_add(gy, round_i32(oy / factor)), round_i32(sx * factor),
                        round_i32(sy * factor)};
            moved = true;
        }
    }
    return moved;
}

bool StartGlide::watching() const {
    for (std::size_t k = 0; k < 2; ++k) {
        if (last[k].seen && last[k].scale != 0x100) return true;
        if (run[k].step != 0) return true;
    }
    return false;
}

void StartGlide::reset() {
    last = {};
    run = {};
}

}  // namespace quarvel
