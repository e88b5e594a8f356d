#pragma once
// What translated SH-2 code runs on besides sh2_ops.h: the view that holds a
// function's guest registers in host locals, and the loop shortening of
// polling loops, counted delay loops and branches to themselves, which
// generated functions call at their loop heads and back edges.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "runtime/recomp_dispatch.h"
#include "runtime/sh2.h"
#include "runtime/sh2_ops.h"

// Where optimised, the view's paths are inlined at every site, so that the
// compiler keeps the held registers in host registers; unoptimised builds
// (the vector tests' thousands of small functions) call them instead.
#ifdef __OPTIMIZE__
#define QUARVEL_SH2_HELD_INLINE [[gnu::always_inline]] inline
#else
#define QUARVEL_SH2_HELD_INLINE inline
#endif

namespace recomp {

// The registers a translated function may hold, as bits of its masks: R0-R15
// in bits 0-15, then these.
inline constexpr std::uint32_t kHeldSr = 1u << 16;
inline constexpr std::uint32_t kHeldGbr = 1u << 17;
inline constexpr std::uint32_t kHeldPr = 1u << 18;
inline constexpr std::uint32_t kHeldMach = 1u << 19;
inline constexpr std::uint32_t kHeldMacl = 1u << 20;

// The guest registers of one call of a translated function, held in host
// locals with the budget and PC between the points where the record must be
// exact: they are written back before every bus callback (a page miss),
// hook, call, service call and return, and read again after each but a bus
// callback, after which only the budget is. kUse names the
// registers the function reads or writes, kSet those it may write; only
// those are loaded and stored. VBR, the sleep flag and the pending interrupt
// level are always read from the record (callbacks change the last two).
// The object never escapes the function, so the compiler keeps its fields in
// host registers.
// SR as translated code holds it: T in a host flag of its own, the other bits
// apart, so that a compare or a conditional branch touches only the flag.
// Whole-SR reads and writes join and split them.
struct Sh2HeldSr {
    std::uint32_t& rest;
    bool& t;
    QUARVEL_SH2_HELD_INLINE operator std::uint32_t() const {  // NOLINT: SR's value
        return rest | static_cast<std::uint32_t>(t);
    }
    QUARVEL_SH2_HELD_INLINE Sh2HeldSr& operator=(std::uint32_t v) {
        rest = v & ~sh2::kSrT;
        t = (v & sh2::kSrT) != 0;
        return *this;
    }
    QUARVEL_SH2_HELD_INLINE Sh2HeldSr& operator&=(std::uint32_t mask) {
        return *this = static_cast<std::uint32_t>(*this) & mask;
    }
};

template <std::uint32_t kUse, std::uint32_t kSet>
struct Sh2Held {
    static_assert((kSet & ~kUse) == 0, "a register written is a register used");

    sh2::State* s;
    std::uint32_t reg[16] = {};
    std::uint32_t sr_ = 0;  // SR without T
    bool t_ = false;
    std::uint32_t gbr_ = 0;
    std::uint32_t pr_ = 0;
    std::uint32_t mach_ = 0;
    std::uint32_t macl_ = 0;
    std::int32_t budget_ = 0;
    // Where execution continues: set where the function moves PC, written to
    // the record where the function leaves or calls (bus callbacks and hooks
    // are not told the PC; the interpreter's are not either).
    std::uint32_t pc = 0;
    // Something outside the function ran since entry or the last compare of
    // the code-write counter, so the counter may have moved.
    bool outside = false;

    QUARVEL_SH2_HELD_INLINE explicit Sh2Held(sh2::State* state) : s(state), pc(state->pc) {
        load();
    }

    QUARVEL_SH2_HELD_INLINE void load() {
        load_registers(std::make_integer_sequence<unsigned, 16>{});
        if constexpr ((kUse & kHeldSr) != 0) {
            sr_ = s->sr & ~sh2::kSrT;
            t_ = (s->sr & sh2::kSrT) != 0;
        }
        if constexpr ((kUse & kHeldGbr) != 0) gbr_ = s->gbr;
        if constexpr ((kUse & kHeldPr) != 0) pr_ = s->pr;
        if constexpr ((kUse & kHeldMach) != 0) mach_ = s->mach;
        if constexpr ((kUse & kHeldMacl) != 0) macl_ = s->macl;
        budget_ = s->budget;
    }
    QUARVEL_SH2_HELD_INLINE void store() {
        store_registers(std::make_integer_sequence<unsigned, 16>{});
        if constexpr ((kSet & kHeldSr) != 0) s->sr = sr_ | static_cast<std::uint32_t>(t_);
        if constexpr ((kSet & kHeldGbr) != 0) s->gbr = gbr_;
        if constexpr ((kSet & kHeldPr) != 0) s->pr = pr_;
        if constexpr ((kSet & kHeldMach) != 0) s->mach = mach_;
        if constexpr ((kSet & kHeldMacl) != 0) s->macl = macl_;
        s->budget = budget_;
    }
    // The registers, the budget and PC: the record as the function leaves it.
    QUARVEL_SH2_HELD_INLINE void exact() {
        store();
        s->pc = pc;
    }

    // Around a bus callback, a hook or a service, which run with the
    // registers and the budget in the record.
    QUARVEL_SH2_HELD_INLINE void before_call() { store(); }
    // After a bus callback (sh2.h calls it): a device may lower the budget,
    // and it changes the pending level and the sleep flag, which are never
    // held, but no device writes a CPU's registers. Keeping them as they are
    // leaves an address register unchanged across a loop with a callback in
    // it, so its page index and offset are worked out once.
    QUARVEL_SH2_HELD_INLINE void after_call() {
        budget_ = s->budget;
        outside = true;
    }
    // After a hook or a service, which may change any register.
    QUARVEL_SH2_HELD_INLINE void after_outside() {
        load();
        outside = true;
    }
    // Around a call of translated code or a service that looks the callee up,
    // which also reads PC; the callee moves it.
    QUARVEL_SH2_HELD_INLINE void before_callee() { exact(); }
    QUARVEL_SH2_HELD_INLINE void after_callee() {
        after_outside();
        pc = s->pc;
    }
    // The record made exact on the way out; `result` passes through.
    QUARVEL_SH2_HELD_INLINE int leave(int result) {
        exact();
        return result;
    }
    // After a store: whether the function's own code changed since entry. The
    // counter moves only while code outside the function runs (a write to a
    // code page goes through a callback), so it is read only after that.
    QUARVEL_SH2_HELD_INLINE bool code_changed(std::uint32_t index, std::uint32_t on_entry) {
        if (!outside) return false;
        outside = false;
        return s->code_writes != nullptr && s->code_writes[index] != on_entry;
    }

    QUARVEL_SH2_HELD_INLINE std::uint32_t& r(unsigned n) { return reg[n]; }
    QUARVEL_SH2_HELD_INLINE Sh2HeldSr sr() { return Sh2HeldSr{sr_, t_}; }
    QUARVEL_SH2_HELD_INLINE bool& t() { return t_; }
    QUARVEL_SH2_HELD_INLINE std::uint32_t& gbr() { return gbr_; }
    QUARVEL_SH2_HELD_INLINE std::uint32_t& pr() { return pr_; }
    QUARVEL_SH2_HELD_INLINE std::uint32_t& mach() { return mach_; }
    QUARVEL_SH2_HELD_INLINE std::uint32_t& macl() { return macl_; }
    QUARVEL_SH2_HELD_INLINE std::uint32_t& vbr() { return s->vbr; }
    QUARVEL_SH2_HELD_INLINE std::int32_t& budget() { return budget_; }
    QUARVEL_SH2_HELD_INLINE sh2::State& state() { return *s; }
    QUARVEL_SH2_HELD_INLINE std::uint32_t read8(std::uint32_t a) {
        return sh2::read8(*s, a, *this);
    }
    QUARVEL_SH2_HELD_INLINE std::uint32_t read16(std::uint32_t a) {
        return sh2::read16(*s, a, *this);
    }
    QUARVEL_SH2_HELD_INLINE std::uint32_t read32(std::uint32_t a) {
        return sh2::read32(*s, a, *this);
    }
    QUARVEL_SH2_HELD_INLINE void write8(std::uint32_t a, std::uint32_t v) {
        sh2::write8(*s, a, v, *this);
    }
    QUARVEL_SH2_HELD_INLINE void write16(std::uint32_t a, std::uint32_t v) {
        sh2::write16(*s, a, v, *this);
    }
    QUARVEL_SH2_HELD_INLINE void write32(std::uint32_t a, std::uint32_t v) {
        sh2::write32(*s, a, v, *this);
    }

private:
    template <unsigned... K>
    QUARVEL_SH2_HELD_INLINE void load_registers(std::integer_sequence<unsigned, K...>) {
        ((((kUse >> K) & 1) != 0 ? static_cast<void>(reg[K] = s->r[K]) : static_cast<void>(0)),
         ...);
    }
    template <unsigned... K>
    QUARVEL_SH2_HELD_INLINE void store_registers(std::integer_sequence<unsigned, K...>) {
        ((((kSet >> K) & 1) != 0 ? static_cast<void>(s->r[K] = reg[K]) : static_cast<void>(0)),
         ...);
    }
};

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
// next iteration runs for real. `c` is the caller's view of the registers,
// written back around the machine's answer.
template <sh2::RegisterView C>
[[nodiscard]] inline bool sh2_poll_skip(C& c, std::uint32_t address, int size, int cost,
                                        int after) {
    std::int32_t& budget = c.budget();
    std::int32_t const n = budget;
    auto const k_cost = static_cast<std::uint32_t>(cost);
    std::uint32_t const m = (static_cast<std::uint32_t>(n) + k_cost - 1) / k_cost;
    std::uint64_t& skipped = g_idle_skipped[1 + (c.state().cpu & 1)];
    std::uint32_t count = m;
    bool all = true;
    if (!sh2_poll_unchanging(address)) {
        std::int32_t const d = n + after;
        c.before_call();
        std::int32_t const k_budget = sh2_read_stable_to(&c.state(), address, size, d);
        c.after_outside();
        std::int64_t const w = std::int64_t{d} - std::int64_t{k_budget};
        if (static_cast<std::uint32_t>(k_budget) != 0x80000000u && w <= 0x7FFFFFFF) {
            std::int64_t const k = w < 0 ? 0 : w / cost;
            count = static_cast<std::uint32_t>(std::min<std::int64_t>(k, m));
            all = k >= m;
        }
    }
    budget -= static_cast<std::int32_t>(count * k_cost);
    skipped += std::uint64_t{count} * k_cost;
    return all;
}

// At the head of a DT Rn / BF loop: skips the iterations that only count
// down. True: the budget is used up with PC to stay at the head; false: go
// on with the loop as written (the last iteration, or no skip at all).
template <sh2::RegisterView C>
[[nodiscard]] inline bool sh2_delay_skip(C& c, unsigned n) {
    sh2::State const& s = c.state();
    std::int32_t& budget = c.budget();
    std::uint32_t const v = c.r(n);
    bool const pending = s.irq_level != 0 && s.irq_level > ((c.sr() & sh2::kSrImask) >> 4);
    if (!g_idle_skip || v <= 1 || budget <= 0 || pending) return false;
    std::uint32_t const q = (static_cast<std::uint32_t>(budget) + 3) / 4;
    std::uint32_t const k = std::min(v - 1, q);
    c.r(n) = v - k;
    sh2::set_t(c, false);
    budget -= static_cast<std::int32_t>(4 * k);
    g_idle_skipped[1 + (s.cpu & 1)] += 4ull * k;
    return v - 1 >= q;
}

// A branch to itself that passed its stop test: the iterations left, each of
// `cost` cycles, until the budget is spent. Nothing inside can change the
// interrupt state, so no other stop is possible.
inline void sh2_spin(std::int32_t& budget, int cost) {
    std::int32_t const iterations = (budget + cost - 1) / cost;
    budget -= iterations * cost;
}

}  // namespace recomp
