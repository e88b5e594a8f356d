#pragma once
// The loop shortening of translated SH-2 code: polling loops, counted delay
// loops and branches to themselves. Generated functions call these at their
// loop heads and back edges; everything else they do through sh2_ops.h.
#include <algorithm>
#include <cstdint>

#include "runtime/recomp_dispatch.h"
#include "runtime/sh2.h"
#include "runtime/sh2_ops.h"

namespace recomp {

// Polled locations that cannot change while this CPU waits within a slice:
// cache RAM, ROM, frame buffers, SDRAM and the communication words.
[[nodiscard]] constexpr bool sh2_poll_unchanging(std::uint32_t address) {
    if ((address >> 29) == 6) return true;
    if (address >= 0x40000000u) return false;
    std::uint32_t const low = address & 0x1FFFFFFFu;
    return (low >= 0x02000000u && low <= 0x07FFFFFFu) || (low >= 0x4020u && low <= 0x402Fu);
}

// After a polling iteration that branched back and passed the stop test:
// skips the iterations whose read cannot see a new value. `cost` is one
// iteration, `after` the cycles of the iteration after its read. True: the
// budget is used up and the caller returns 0 at the loop head; false: the
// next iteration runs for real.
[[nodiscard]] inline bool sh2_poll_skip(sh2::State* s, std::uint32_t address, int size, int cost,
                                        int after) {
    std::int32_t const n = s->budget;
    auto const c = static_cast<std::uint32_t>(cost);
    std::uint32_t const m = (static_cast<std::uint32_t>(n) + c - 1) / c;
    std::uint64_t& skipped = g_idle_skipped[1 + (s->cpu & 1)];
    std::uint32_t count = m;
    bool all = true;
    if (!sh2_poll_unchanging(address)) {
        std::int32_t const d = n + after;
        std::int32_t const k_budget = sh2_read_stable_to(s, address, size, d);
        std::int64_t const w = std::int64_t{d} - std::int64_t{k_budget};
        if (static_cast<std::uint32_t>(k_budget) != 0x80000000u && w <= 0x7FFFFFFF) {
            std::int64_t const k = w < 0 ? 0 : w / cost;
            count = static_cast<std::uint32_t>(std::min<std::int64_t>(k, m));
            all = k >= m;
        }
    }
    s->budget -= static_cast<std::int32_t>(count * c);
    skipped += std::uint64_t{count} * c;
    return all;
}

// At the head of a DT Rn / BF loop: skips the iterations that only count
// down. True: the budget is used up with PC to stay at the head; false: go
// on with the loop as written (the last iteration, or no skip at all).
[[nodiscard]] inline bool sh2_delay_skip(sh2::State* s, unsigned n) {
    std::uint32_t const v = s->r[n];
    bool const pending = s->irq_level != 0 && s->irq_level > ((s->sr & sh2::kSrImask) >> 4);
    if (!g_idle_skip || v <= 1 || s->budget <= 0 || pending) return false;
    std::uint32_t const q = (static_cast<std::uint32_t>(s->budget) + 3) / 4;
    std::uint32_t const k = std::min(v - 1, q);
    s->r[n] = v - k;
    sh2::set_t(*s, false);
    s->budget -= static_cast<std::int32_t>(4 * k);
    g_idle_skipped[1 + (s->cpu & 1)] += 4ull * k;
    return v - 1 >= q;
}

// A branch to itself that passed its stop test: the iterations left, each of
// `cost` cycles, until the budget is spent. Nothing inside can change the
// interrupt state, so no other stop is possible.
inline void sh2_spin(sh2::State* s, int cost) {
    std::int32_t const iterations = (s->budget + cost - 1) / cost;
    s->budget -= iterations * cost;
}

}  // namespace recomp
