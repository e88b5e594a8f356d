#pragma once
// The 68000 core: the processor record, the operations that the interpreter and
// translated code share (memory access by width, status register, exceptions,
// flag arithmetic), the decoded-instruction record and the interpreter entry.
#include <cstdint>
#include <cstring>

#include "runtime/instrumented.h"

namespace m68k {

struct State;

// Bus callbacks for addresses whose page has no host pointer. Addresses are
// 24 bits; word addresses are even.
using Read8Fn = std::uint8_t (*)(void* bus, std::uint32_t address);
using Read16Fn = std::uint16_t (*)(void* bus, std::uint32_t address);
using WriteFn = void (*)(void* bus, std::uint32_t address, std::uint32_t value);
using IrqAckFn = void (*)(void* context, int level);
using ResetOutFn = void (*)(void* context);
// Called before the instruction at a hooked program counter runs.
using HookFn = void (*)(State* s, std::uint32_t pc);
// Instruction-word reader handed to the decoder.
using FetchFn = std::uint16_t (*)(void* context, std::uint32_t address);

// No constructor: the holder zero-fills it, binds it, then calls reset().
struct State {
    std::uint32_t d[8];
    std::uint32_t a[8];  // a[7] is the active stack pointer
    std::uint32_t pc;
    std::uint32_t other_sp;  // the inactive stack pointer (USP while s is 1)
    std::uint8_t s;          // status-register bit 13
    std::uint8_t t;          // bit 15; kept, never acted on
    std::uint8_t mask;       // bits 8-10
    std::uint8_t x;
    std::uint8_t n;
    std::uint8_t z;
    std::uint8_t v;
    std::uint8_t c;
    std::uint8_t stopped;    // 1 from STOP until an interrupt is taken
    std::uint8_t irq_level;  // level the machine asserts, 0 = none
    std::int32_t budget;     // CPU cycles left in the slice
    std::uint64_t spare;
    void* bus;
    std::uint8_t const* read_pages[256];  // 64 KB guest pages in guest byte order; null = callback
    std::uint8_t* write_pages[256];
    Read8Fn read8;
    Read16Fn read16;
    WriteFn write8;
    WriteFn write16;
    IrqAckFn irq_ack;
    void* irq_ctx;
    ResetOutFn reset_out;
    HookFn hook;
    void* hook_data;
    std::uint32_t const* hook_pcs;  // ascending
    std::uint32_t hook_count;
};

// ---------------------------------------------------------------------------
// Memory access. Long accesses behave as two word accesses, high word first,
// each through its own page (one load when both lie in one page); word
// addresses are aligned down (no address error).

// The operations that translated code shares are forced inline there, so that
// each instruction folds to its operands; instrumented builds, whose checks
// are inserted before inlining, would take minutes over it, so there the
// calls stay (the behaviour is the same).
#if defined(QUARVEL_INSTRUMENTED)
#define QUARVEL_M68K_INLINE inline
#else
#define QUARVEL_M68K_INLINE [[gnu::always_inline]] inline
#endif

// Guest memory is big-endian; these turn a host load of it into its value.
inline std::uint16_t be16(std::uint16_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap16(v);
#else
    return v;
#endif
}
inline std::uint32_t be32(std::uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

// Raises exception `number` with `saved_pc` pushed (exception() below, out
// of line): for code that keeps the registers elsewhere and must hand the
// State over first.
[[gnu::cold]] void raise(State* s, int number, std::uint32_t saved_pc);

// Where the shared operations find the data and address registers, the budget
// and the page pointers: here in the State itself, as the interpreter keeps
// them. Translated code passes a context that holds them in host locals
// (m68k::Held in m68k_ops.h). sync_out() makes the State exact before a bus
// callback runs and sync_in() takes it back after, since a callback may read
// and change it.
//
// The accessors are forced inline even where the operations are not (see
// QUARVEL_M68K_INLINE above): in an instrumented build each would otherwise be
// a call with its own checks on every register and page access, and inlining
// them costs that build's compile next to nothing.
struct InState {
    State* s;
    [[nodiscard]] [[gnu::always_inline]] std::uint32_t& d(unsigned i) const { return s->d[i]; }
    [[nodiscard]] [[gnu::always_inline]] std::uint32_t& a(unsigned i) const { return s->a[i]; }
    [[nodiscard]] [[gnu::always_inline]] std::int32_t& budget() const { return s->budget; }
    [[nodiscard]] [[gnu::always_inline]] std::uint8_t const* read_page(std::uint32_t index) const {
        return s->read_pages[index];
    }
    [[nodiscard]] [[gnu::always_inline]] std::uint8_t* write_page(std::uint32_t index) const {
        return s->write_pages[index];
    }
    void sync_out() const {}
    void sync_in() const {}
    inline void raise(int number, std::uint32_t saved_pc) const;
};

template <int N, class C>
QUARVEL_M68K_INLINE std::uint32_t bus_read(C& c, std::uint32_t address) {
    if constexpr (N == 1) {
        address &= 0xFFFFFF;
        std::uint8_t const* page = c.read_page(address >> 16);
        if (page != nullptr) return page[address & 0xFFFF];
        c.sync_out();
        std::uint32_t const v = c.s->read8(c.s->bus, address);
        c.sync_in();
        return v;
    } else if constexpr (N == 2) {
        address &= 0xFFFFFE;
        std::uint8_t const* page = c.read_page(address >> 16);
        if (page != nullptr) {
            std::uint16_t word;
            std::memcpy(&word, page + (address & 0xFFFF), 2);
            return be16(word);
        }
        c.sync_out();
        std::uint32_t const v = c.s->read16(c.s->bus, address);
        c.sync_in();
        return v;
    } else {
        // Both words in one page: one load, the same result as two.
        address &= 0xFFFFFE;
        std::uint8_t const* page = c.read_page(address >> 16);
        if (page != nullptr && (address & 0xFFFF) <= 0xFFFC) {
            std::uint32_t value;
            std::memcpy(&value, page + (address & 0xFFFF), 4);
            return be32(value);
        }
        std::uint32_t const high = bus_read<2>(c, address);
        return high << 16 | bus_read<2>(c, address + 2);
    }
}

template <int N, class C>
QUARVEL_M68K_INLINE void bus_write(C& c, std::uint32_t address, std::uint32_t value) {
    if constexpr (N == 1) {
        address &= 0xFFFFFF;
        std::uint8_t* page = c.write_page(address >> 16);
        if (page != nullptr) {
            page[address & 0xFFFF] = static_cast<std::uint8_t>(value);
            return;
        }
        c.sync_out();
        c.s->write8(c.s->bus, address, value & 0xFF);
        c.sync_in();
    } else if constexpr (N == 2) {
        address &= 0xFFFFFE;
        std::uint8_t* page = c.write_page(address >> 16);
        if (page != nullptr) {
            std::uint16_t const word = be16(static_cast<std::uint16_t>(value));
            std::memcpy(page + (address & 0xFFFF), &word, 2);
            return;
        }
        c.sync_out();
        c.s->write16(c.s->bus, address, value & 0xFFFF);
        c.sync_in();
    } else {
        address &= 0xFFFFFE;
        std::uint8_t* page = c.write_page(address >> 16);
        if (page != nullptr && (address & 0xFFFF) <= 0xFFFC) {
            std::uint32_t const bytes = be32(value);
            std::memcpy(page + (address & 0xFFFF), &bytes, 4);
            return;
        }
        bus_write<2>(c, address, value >> 16);
        bus_write<2>(c, address + 2, value);
    }
}

template <int N>
inline std::uint32_t rd(State* s, std::uint32_t address) {
    InState c{s};
    return bus_read<N>(c, address);
}

template <int N>
inline void wr(State* s, std::uint32_t address, std::uint32_t value) {
    InState c{s};
    bus_write<N>(c, address, value);
}

inline std::uint32_t rd16(State* s, std::uint32_t address) { return rd<2>(s, address); }
inline std::uint32_t rd32(State* s, std::uint32_t address) { return rd<4>(s, address); }
inline void wr16(State* s, std::uint32_t address, std::uint32_t value) { wr<2>(s, address, value); }
inline void wr32(State* s, std::uint32_t address, std::uint32_t value) { wr<4>(s, address, value); }

// The decoder's reader over the bus; `context` is the State.
std::uint16_t fetch_bus(void* context, std::uint32_t address);

// ---------------------------------------------------------------------------
// Status register.

[[nodiscard]] QUARVEL_M68K_INLINE std::uint32_t get_sr(State const* s) {
    return static_cast<std::uint32_t>(s->t) << 15 | static_cast<std::uint32_t>(s->s) << 13 |
           static_cast<std::uint32_t>(s->mask) << 8 | static_cast<std::uint32_t>(s->x) << 4 |
           static_cast<std::uint32_t>(s->n) << 3 | static_cast<std::uint32_t>(s->z) << 2 |
           static_cast<std::uint32_t>(s->v) << 1 | s->c;
}

[[nodiscard]] inline std::uint32_t get_ccr(State const* s) { return get_sr(s) & 0x1F; }

QUARVEL_M68K_INLINE void set_ccr(State* s, std::uint32_t value) {
    s->x = (value >> 4) & 1;
    s->n = (value >> 3) & 1;
    s->z = (value >> 2) & 1;
    s->v = (value >> 1) & 1;
    s->c = value & 1;
}

// Switches stacks when S changes; takes no interrupt (the slice loop does).
template <class C>
QUARVEL_M68K_INLINE void write_sr(C& c, std::uint32_t value) {
    State* const s = c.s;
    std::uint8_t const new_s = (value >> 13) & 1;
    if (new_s != s->s) {
        s->s = new_s;
        std::uint32_t const sp = c.a(7);
        c.a(7) = s->other_sp;
        s->other_sp = sp;
    }
    s->t = (value >> 15) & 1;
    s->mask = (value >> 8) & 7;
    set_ccr(s, value);
}

inline void set_sr(State* s, std::uint32_t value) {
    InState c{s};
    write_sr(c, value);
}

// The entry sequence every exception and interrupt shares: builds the SR word,
// enters supervisor mode (exchanging the stack pointers when S was clear),
// clears T and pushes the six-byte frame with `saved_pc`.
template <class C>
QUARVEL_M68K_INLINE void push_frame(C& c, std::uint32_t saved_pc) {
    State* const s = c.s;
    std::uint32_t const sr = get_sr(s);
    if (s->s == 0) {
        s->s = 1;
        std::uint32_t const sp = c.a(7);
        c.a(7) = s->other_sp;
        s->other_sp = sp;
    }
    s->t = 0;
    c.a(7) -= 4;
    bus_write<4>(c, c.a(7), saved_pc);
    c.a(7) -= 2;
    bus_write<2>(c, c.a(7), sr);
}

inline void push_exception_frame(State* s, std::uint32_t saved_pc) {
    InState c{s};
    push_frame(c, saved_pc);
}

// Pushes the frame and jumps through the vector; costs 34 cycles on top of
// the faulting instruction's own.
inline void exception(State* s, int number, std::uint32_t saved_pc) {
    push_exception_frame(s, saved_pc);
    s->pc = rd<4>(s, static_cast<std::uint32_t>(number) * 4);
    s->budget -= 34;
}

inline void InState::raise(int number, std::uint32_t saved_pc) const {
    exception(s, number, saved_pc);
}

// Whether the processor may go on with `budget` cycles left: not stopped, and
// no interrupt asserted that it would take (level 7, or above the mask).
[[nodiscard]] inline bool may_run(State const* s, std::int32_t budget) {
    if (budget <= 0 || s->stopped != 0) return false;
    return s->irq_level == 0 || (s->irq_level <= s->mask && s->irq_level != 7);
}

// Keeps the bus, interrupt and hook bindings; loads A7 and pc from the vectors.
void reset(State* s);

// Interrupt entry as the slice loop performs it between blocks: takes the
// asserted level when it exceeds the mask or is 7 (44 cycles) and returns true;
// otherwise a stopped processor gives up the rest of its budget.
bool take_interrupt(State* s);

// ---------------------------------------------------------------------------
// Flag arithmetic by operand size in bytes (1, 2, 4).

template <int N>
constexpr std::uint32_t kMask = N == 1   ? 0xFFu
                                : N == 2 ? 0xFFFFu
                                         : 0xFFFFFFFFu;
template <int N>
constexpr std::uint32_t kMsb = N == 1   ? 0x80u
                               : N == 2 ? 0x8000u
                                        : 0x80000000u;
template <int N>
constexpr int kBits = N * 8;

template <int N>
[[nodiscard]] constexpr std::int32_t sign_extend(std::uint32_t value) {
    if constexpr (N == 1) return static_cast<std::int8_t>(value);
    if constexpr (N == 2) return static_cast<std::int16_t>(value);
    return static_cast<std::int32_t>(value);
}

template <int N>
QUARVEL_M68K_INLINE void set_nz(State* s, std::uint32_t r) {
    s->n = (r & kMsb<N>) != 0;
    s->z = (r & kMask<N>) == 0;
}

// N and Z from the result, V and C cleared, X kept: logic, MOVE, TST and friends.
template <int N>
QUARVEL_M68K_INLINE void set_logic(State* s, std::uint32_t r) {
    set_nz<N>(s, r);
    s->v = 0;
    s->c = 0;
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_add(State* s, std::uint32_t src, std::uint32_t dst) {
    std::uint32_t const r = (dst + src) & kMask<N>;
    s->c = (((src & dst) | (~r & (src | dst))) & kMsb<N>) != 0;
    s->v = (((src ^ r) & (dst ^ r)) & kMsb<N>) != 0;
    s->x = s->c;
    set_nz<N>(s, r);
    return r;
}

// ADDX: Z is only ever cleared.
template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_addx(State* s, std::uint32_t src, std::uint32_t dst) {
    std::uint32_t const r = (dst + src + s->x) & kMask<N>;
    s->c = (((src & dst) | (~r & (src | dst))) & kMsb<N>) != 0;
    s->v = (((src ^ r) & (dst ^ r)) & kMsb<N>) != 0;
    s->x = s->c;
    s->n = (r & kMsb<N>) != 0;
    if (r != 0) s->z = 0;
    return r;
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_sub(State* s, std::uint32_t src, std::uint32_t dst) {
    std::uint32_t const r = (dst - src) & kMask<N>;
    s->c = (((src & ~dst) | (r & ~dst) | (src & r)) & kMsb<N>) != 0;
    s->v = (((src ^ dst) & (r ^ dst)) & kMsb<N>) != 0;
    s->x = s->c;
    set_nz<N>(s, r);
    return r;
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_subx(State* s, std::uint32_t src, std::uint32_t dst) {
    std::uint32_t const r = (dst - src - s->x) & kMask<N>;
    s->c = (((src & ~dst) | (r & ~dst) | (src & r)) & kMsb<N>) != 0;
    s->v = (((src ^ dst) & (r ^ dst)) & kMsb<N>) != 0;
    s->x = s->c;
    s->n = (r & kMsb<N>) != 0;
    if (r != 0) s->z = 0;
    return r;
}

// CMP: SUB's flags without X and without a result.
template <int N>
QUARVEL_M68K_INLINE void alu_cmp(State* s, std::uint32_t src, std::uint32_t dst) {
    std::uint32_t const r = (dst - src) & kMask<N>;
    s->c = (((src & ~dst) | (r & ~dst) | (src & r)) & kMsb<N>) != 0;
    s->v = (((src ^ dst) & (r ^ dst)) & kMsb<N>) != 0;
    set_nz<N>(s, r);
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_neg(State* s, std::uint32_t value) {
    return alu_sub<N>(s, value & kMask<N>, 0);
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_negx(State* s, std::uint32_t value) {
    return alu_subx<N>(s, value & kMask<N>, 0);
}

// Shifts and rotates. `count` is 0-63; count 0 sets N and Z, clears V and C
// (ROXL and ROXR: C = X) and keeps X.
template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_lsl(State* s, std::uint32_t value, std::uint32_t count) {
    std::uint64_t const v = value & kMask<N>;
    s->v = 0;
    if (count == 0) {
        s->c = 0;
        set_nz<N>(s, static_cast<std::uint32_t>(v));
        return static_cast<std::uint32_t>(v);
    }
    std::uint32_t r = 0;
    if (count <= static_cast<std::uint32_t>(kBits<N>)) {
        s->c = (v >> (kBits<N> - count)) & 1;
        r = static_cast<std::uint32_t>((v << count) & kMask<N>);
    } else {
        s->c = 0;
    }
    s->x = s->c;
    set_nz<N>(s, r);
    return r;
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_lsr(State* s, std::uint32_t value, std::uint32_t count) {
    std::uint64_t const v = value & kMask<N>;
    s->v = 0;
    if (count == 0) {
        s->c = 0;
        set_nz<N>(s, static_cast<std::uint32_t>(v));
        return static_cast<std::uint32_t>(v);
    }
    std::uint32_t r = 0;
    if (count <= static_cast<std::uint32_t>(kBits<N>)) {
        s->c = (v >> (count - 1)) & 1;
        r = static_cast<std::uint32_t>(v >> count);
    } else {
        s->c = 0;
    }
    s->x = s->c;
    set_nz<N>(s, r);
    return r;
}

// V is set when the sign bit changes at any point of the shift.
template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_asl(State* s, std::uint32_t value, std::uint32_t count) {
    std::uint32_t const v = value & kMask<N>;
    bool overflow = false;
    if (count >= static_cast<std::uint32_t>(kBits<N>)) {
        overflow = v != 0;
    } else if (count > 0) {
        std::uint64_t const top_mask = (std::uint64_t{1} << (count + 1)) - 1;
        std::uint64_t const top =
            (static_cast<std::uint64_t>(v) >> (kBits<N> - 1 - count)) & top_mask;
        overflow = top != 0 && top != top_mask;
    }
    std::uint32_t const r = alu_lsl<N>(s, v, count);
    s->v = overflow;
    return r;
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_asr(State* s, std::uint32_t value, std::uint32_t count) {
    std::uint32_t const v = value & kMask<N>;
    s->v = 0;
    if (count == 0) {
        s->c = 0;
        set_nz<N>(s, v);
        return v;
    }
    std::int64_t const sv = sign_extend<N>(v);
    std::uint32_t r;
    if (count >= static_cast<std::uint32_t>(kBits<N>)) {
        s->c = sv < 0;
        r = sv < 0 ? kMask<N> : 0;
    } else {
        s->c = (sv >> (count - 1)) & 1;
        r = static_cast<std::uint32_t>(sv >> count) & kMask<N>;
    }
    s->x = s->c;
    set_nz<N>(s, r);
    return r;
}

// ROL and ROR leave X alone.
template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_rol(State* s, std::uint32_t value, std::uint32_t count) {
    std::uint32_t const v = value & kMask<N>;
    s->v = 0;
    if (count == 0) {
        s->c = 0;
        set_nz<N>(s, v);
        return v;
    }
    std::uint32_t const k = count % kBits<N>;
    std::uint32_t const r = k == 0 ? v : ((v << k) | (v >> (kBits<N> - k))) & kMask<N>;
    s->c = r & 1;
    set_nz<N>(s, r);
    return r;
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_ror(State* s, std::uint32_t value, std::uint32_t count) {
    std::uint32_t const v = value & kMask<N>;
    s->v = 0;
    if (count == 0) {
        s->c = 0;
        set_nz<N>(s, v);
        return v;
    }
    std::uint32_t const k = count % kBits<N>;
    std::uint32_t const r = k == 0 ? v : ((v >> k) | (v << (kBits<N> - k))) & kMask<N>;
    s->c = (r & kMsb<N>) != 0;
    set_nz<N>(s, r);
    return r;
}

// ROXL and ROXR rotate through X over width + 1 bits.
template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_roxl(State* s, std::uint32_t value, std::uint32_t count) {
    constexpr int kWide = kBits<N> + 1;
    constexpr std::uint64_t kWideMask = (std::uint64_t{1} << kWide) - 1;
    std::uint64_t w = static_cast<std::uint64_t>(s->x) << kBits<N> | (value & kMask<N>);
    std::uint32_t const k = count % kWide;
    if (k != 0) w = ((w << k) | (w >> (kWide - k))) & kWideMask;
    std::uint32_t const r = static_cast<std::uint32_t>(w) & kMask<N>;
    s->x = static_cast<std::uint8_t>(w >> kBits<N>);
    s->c = s->x;
    s->v = 0;
    set_nz<N>(s, r);
    return r;
}

template <int N>
QUARVEL_M68K_INLINE std::uint32_t alu_roxr(State* s, std::uint32_t value, std::uint32_t count) {
    constexpr int kWide = kBits<N> + 1;
    constexpr std::uint64_t kWideMask = (std::uint64_t{1} << kWide) - 1;
    std::uint64_t w = static_cast<std::uint64_t>(s->x) << kBits<N> | (value & kMask<N>);
    std::uint32_t const k = count % kWide;
    if (k != 0) w = ((w >> k) | (w << (kWide - k))) & kWideMask;
    std::uint32_t const r = static_cast<std::uint32_t>(w) & kMask<N>;
    s->x = static_cast<std::uint8_t>(w >> kBits<N>);
    s->c = s->x;
    s->v = 0;
    set_nz<N>(s, r);
    return r;
}

// DIVU.W without the zero test: false on overflow (V = N = 1, C = 0, register kept).
inline bool alu_divu(State* s, std::uint32_t divisor, std::uint32_t& reg) {
    std::uint32_t const d = divisor & 0xFFFF;
    std::uint32_t const q = reg / d;
    std::uint32_t const rem = reg % d;
    s->c = 0;
    if (q > 0xFFFF) {
        s->v = 1;
        s->n = 1;
        return false;
    }
    reg = rem << 16 | q;
    s->v = 0;
    s->n = (q >> 15) & 1;
    s->z = q == 0;
    return true;
}

// DIVS.W without the zero test; 0x80000000 / -1 counts as an overflow.
inline bool alu_divs(State* s, std::uint32_t divisor, std::uint32_t& reg) {
    std::int32_t const d = static_cast<std::int16_t>(divisor & 0xFFFF);
    std::int32_t const dividend = static_cast<std::int32_t>(reg);
    s->c = 0;
    if (dividend == INT32_MIN && d == -1) {
        s->v = 1;
        s->n = 1;
        return false;
    }
    std::int32_t const q = dividend / d;
    std::int32_t const rem = dividend % d;
    if (q < -32768 || q > 32767) {
        s->v = 1;
        s->n = 1;
        return false;
    }
    std::uint32_t const uq = static_cast<std::uint32_t>(q) & 0xFFFF;
    reg = (static_cast<std::uint32_t>(rem) & 0xFFFF) << 16 | uq;
    s->v = 0;
    s->n = (uq >> 15) & 1;
    s->z = uq == 0;
    return true;
}

// Decimal arithmetic on bytes; X is the decimal carry or borrow and Z is only cleared.
inline std::uint32_t alu_abcd(State* s, std::uint32_t src, std::uint32_t dst) {
    src &= 0xFF;
    dst &= 0xFF;
    std::uint32_t const lo = (src & 0x0F) + (dst & 0x0F) + s->x;
    std::uint32_t r = dst + src + s->x;
    if (lo > 9) r += 6;
    if (r > 0x99) {
        r -= 0xA0;
        s->c = 1;
    } else {
        s->c = 0;
    }
    s->x = s->c;
    std::uint32_t const result = r & 0xFF;
    s->n = (result >> 7) & 1;
    s->v = ((~lo & r) >> 7) & 1;
    if (result != 0) s->z = 0;
    return result;
}

inline std::uint32_t alu_sbcd(State* s, std::uint32_t src, std::uint32_t dst) {
    src &= 0xFF;
    dst &= 0xFF;
    std::int32_t const lo =
        static_cast<std::int32_t>(dst & 0x0F) - static_cast<std::int32_t>(src & 0x0F) - s->x;
    std::int32_t const lo_adjusted = static_cast<std::uint32_t>(lo) > 9 ? lo - 6 : lo;
    std::int32_t r =
        static_cast<std::int32_t>(dst & 0xF0) - static_cast<std::int32_t>(src & 0xF0) + lo_adjusted;
    if (static_cast<std::uint32_t>(r) > 0x99) {
        r += 0xA0;
        s->c = 1;
    } else {
        s->c = 0;
    }
    s->x = s->c;
    std::uint32_t const result = static_cast<std::uint32_t>(r) & 0xFF;
    s->n = (result >> 7) & 1;
    s->v = ((~static_cast<std::uint32_t>(lo) & result) >> 7) & 1;
    if (result != 0) s->z = 0;
    return result;
}

// NBCD: 0 - operand - X. Returns false when nothing is to be written.
inline bool alu_nbcd(State* s, std::uint32_t operand, std::uint32_t& result) {
    std::uint32_t const t = 0x9Au - s->x - (operand & 0xFF);
    std::uint32_t const t_low = t & 0xFF;
    if (t_low == 0x9A) {
        s->x = 0;
        s->c = 0;
        s->v = 0;
        s->n = 1;
        return false;
    }
    std::uint32_t r = t_low;
    if ((t & 0x0F) == 0x0A) r = ((t & 0xF0) + 0x10) & 0xFF;
    s->v = ((~t_low & r) >> 7) & 1;
    if (r != 0) s->z = 0;
    s->x = 1;
    s->c = 1;
    s->n = (r >> 7) & 1;
    result = r;
    return true;
}

// ---------------------------------------------------------------------------
// Decoded instructions.

enum class EaMode : std::uint8_t {
    None,
    DataReg,
    AddrReg,
    AddrInd,
    PostInc,
    PreDec,
    Disp16,
    Index8,
    AbsShort,
    AbsLong,
    PcDisp16,
    PcIndex8,
    Immediate,
};

struct Ea {
    EaMode mode;
    std::uint8_t reg;         // register field (sub-mode number for the mode-7 forms)
    std::uint8_t index;       // 0-7 D0-D7, 8-15 A0-A7
    std::uint8_t index_long;  // 1: whole index register; 0: its sign-extended low word
    std::int32_t disp;
    std::uint32_t value;  // absolute address, PC-relative base, or immediate data
};

// Every operation, once: the enum, the interpreter's dispatch and the
// translator's names are all made from this list.
// clang-format off
#define QUARVEL_M68K_OPS(X) \
    X(Invalid) X(OriCcr) X(OriSr) X(AndiCcr) X(AndiSr) X(EoriCcr) X(EoriSr) X(Ori) X(Andi) \
    X(Subi) X(Addi) X(Eori) X(Cmpi) X(Btst) X(Bchg) X(Bclr) X(Bset) X(MovepToReg) X(MovepToMem) \
    X(Move) X(Movea) X(MoveFromSr) X(MoveToCcr) X(MoveToSr) X(Negx) X(Clr) X(Neg) X(Not) X(Ext) \
    X(Nbcd) X(Swap) X(Pea) X(Illegal) X(Tas) X(Tst) X(Trap) X(Link) X(Unlk) X(MoveToUsp) \
    X(MoveFromUsp) X(Reset) X(Nop) X(Stop) X(Rte) X(Rts) X(Trapv) X(Rtr) X(Jsr) X(Jmp) \
    X(MovemToMem) X(MovemToReg) X(Lea) X(Chk) X(Addq) X(Subq) X(Scc) X(Dbcc) X(Bra) X(Bsr) \
    X(Bcc) X(Moveq) X(Divu) X(Divs) X(Sbcd) X(Or) X(Sub) X(Subx) X(Suba) X(Eor) X(Cmpm) X(Cmp) \
    X(Cmpa) X(Mulu) X(Muls) X(Abcd) X(Exg) X(And) X(Add) X(Addx) X(Adda) X(Asl) X(Asr) X(Lsl) \
    X(Lsr) X(Roxl) X(Roxr) X(Rol) X(Ror) X(LineA) X(LineF)
// clang-format on

enum class Op : std::uint8_t {
#define QUARVEL_M68K_OP_ENUM(name) name,
    QUARVEL_M68K_OPS(QUARVEL_M68K_OP_ENUM)
#undef QUARVEL_M68K_OP_ENUM
};

constexpr int kOpCount = static_cast<int>(Op::LineF) + 1;

// Insn::flags.
constexpr std::uint16_t kTransfers = 0x01;
constexpr std::uint16_t kConditional = 0x02;
constexpr std::uint16_t kCall = 0x04;
constexpr std::uint16_t kReturn = 0x08;
constexpr std::uint16_t kComputedTarget = 0x10;
constexpr std::uint16_t kEndsBlock = 0x20;
constexpr std::uint16_t kPrivileged = 0x40;
constexpr std::uint16_t kNoFallThrough = 0x80;

struct Insn {
    std::uint32_t pc;
    std::uint16_t opcode;
    std::uint8_t length;  // bytes, 2 to 10
    Op op;
    std::uint8_t size;  // operand bytes; for branches 1 or 2 (displacement form)
    std::uint8_t cond;
    std::uint8_t reg;  // LINK, UNLK, MOVE USP (address register), MOVEP (data register)
    Ea src;
    Ea dst;
    std::uint32_t
        imm;  // CCR/SR immediate, STOP operand, MOVEM mask, LINK displacement, TRAP number
    std::uint32_t target;  // static branch target
    std::int16_t cycles;   // base cycles, charged before execution
    std::uint16_t flags;
};

// Fills `insn` (zeroed first); false for invalid encodings, ILLEGAL, line A and line F.
bool decode(std::uint32_t address, FetchFn fetch, void* context, Insn* insn);

// The interpreter's decoder: decode() over the bus with the same result, from
// a per-opcode table of records decoded with zero extension words.
struct CachedInsn {
    Insn insn;
    std::uint8_t kind;  // kCachedComplete, kCachedFill or kCachedException
};
constexpr std::uint8_t kCachedComplete = 0;   // nothing depends on extension words or pc
constexpr std::uint8_t kCachedFill = 1;       // extension words or a pc-relative target to read
constexpr std::uint8_t kCachedException = 2;  // invalid, ILLEGAL, line A, line F

// The table, built on first use (thread-safe) and constant afterwards.
[[nodiscard]] CachedInsn const* decode_table();
// Reads the extension words of a record copied from the table with its pc set.
bool decode_fill(State* s, Insn* insn);

inline bool decode_cached(CachedInsn const* table, State* s, std::uint32_t address, Insn* insn) {
    CachedInsn const& t = table[rd<2>(s, address)];
    *insn = t.insn;
    insn->pc = address;
    if (t.kind == kCachedComplete) return true;
    if (t.kind == kCachedException) return false;
    return decode_fill(s, insn);
}

inline bool decode_cached(State* s, std::uint32_t address, Insn* insn) {
    return decode_cached(decode_table(), s, address, insn);
}

// Effective-address cycles of a mode for a byte/word or a long access.
[[nodiscard]] int ea_time(EaMode mode, bool is_long);

// Performs one decoded instruction: pc already points past it and its base
// cycles are already charged; this charges only the data-dependent part.
void execute(State* s, Insn const& insn);

// Runs from pc until an instruction transfers control, may change the
// status register, is privileged or invalid. Never tests the budget.
void interp_block(State* s);

}  // namespace m68k
