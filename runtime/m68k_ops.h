/*
 * Executes decoded 68000 instructions against a register context. perform() picks a handler from
 * its Op at compile time; most handlers evaluate operands through read_ea(), locate(), load() and
 * store(), and leave results and flags to the alu helpers and set_logic(). Registers and budget
 * are reached through the context, while flags, pc and the stop state sit directly in the State.
 * The caller advances pc and charges the base cycles first, so handlers add just the cycles that
 * depend on operand values or on a branch's outcome.
 */
#pragma once
// What each 68000 instruction does, written once as inline operations over a
// decoded instruction. The interpreter's execute() and translated code both
// call perform<Op>(), so the two paths cannot compute different results.
//
// An operation takes a context, where it finds the registers, the budget and
// the pages (m68k::InState for the interpreter, m68k::Held for translated
// code), and an instruction: the interpreter's decoded record, or an
// m68k::InsnAt whose operation, size and operand modes are constants of the
// type, so that translated code folds every switch on them away.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "runtime/m68k.h"

namespace m68k {

// An operand whose mode is known when the code is generated.
template <EaMode kMode>
struct EaAt {
    // A static member read with the same `ea.mode` syntax as the field of Ea, so one handler body
    // serves both and its switches become constant here.
    static constexpr EaMode mode = kMode;
    std::uint8_t reg;
    // Index register numbered 0-15 as in the extension word's top four bits: 0-7 are D0-D7 and
    // 8-15 are A0-A7, so 10 means A2.
    std::uint8_t index;
    std::uint8_t index_long;
    // Signed displacement, added to An with wrap-around at 32 bits.
    std::int32_t disp;
    // The immediate data, the absolute address or the resolved pc-relative address. For PcIndex8
    // it is the base with the displacement already added, and the index register still has to be
    // added at run time.
    std::uint32_t value;
};

// A decoded instruction whose operation, size and operand modes are known when
// the code is generated; the other fields are those of Insn.
template <Op kOp, int kSize, EaMode kSrc, EaMode kDst>
struct InsnAt {
    static constexpr Op op = kOp;
    static constexpr std::uint8_t size = kSize;
    // Address of the opcode itself, which is what the illegal, line A, line F and privilege
    // exceptions save.
    std::uint32_t pc;
    std::uint8_t cond;
    // Register operand that lies outside src and dst: the data register of MOVEP and the address
    // register of LINK, UNLK and the USP moves.
    std::uint8_t reg;
    EaAt<kSrc> src;
    EaAt<kDst> dst;
    // Meaning depends on the operation: the register mask of MOVEM, the sign-extended displacement
    // of LINK, the TRAP number, or the operand of STOP and of the immediate CCR and SR forms.
    std::uint32_t imm;
    std::uint32_t target;
    std::uint16_t flags;
};

// The data and address registers and the budget of translated code, held in
// host locals between the points where the State must be exact: before every
// bus callback, hook, call, exception and return sync_out() writes back what
// changed, and after it sync_in() reads everything again. Registers a function
// never touches cost nothing: their loads are dead and their stores never
// happen. The interrupt level and the stop flag stay in the State, which
// callbacks change. Work RAM's page 0xFF, which every mapping points at the
// same buffer, is held for accesses at constant addresses; it is read again
// with the registers, so a callback that re-points it is seen.
struct Held {
    State* s;
    std::uint32_t dr[8];
    std::uint32_t ar[8];
    std::uint32_t dr_read[8];  // as the State held them at the last sync_in()
    std::uint32_t ar_read[8];
    // The held budget. s->budget is stale between sync_in() and the next sync_out(), so code
    // working on this context has to charge through budget().
    std::int32_t cycles;
    std::uint8_t const* work_read;
    std::uint8_t* work_write;

    // Construction loads everything from the State, but no destructor writes it back: the code
    // that owns the object has to call sync_out() before it leaves, or its register and budget
    // changes are lost.
    QUARVEL_M68K_INLINE explicit Held(State* state) : s(state) { sync_in(); }
    // Two copies would hold diverging registers for one State, and the later sync_out() would
    // overwrite the work of the other.
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;

    [[nodiscard]] QUARVEL_M68K_INLINE std::uint32_t& d(unsigned i) { return dr[i]; }
    [[nodiscard]] QUARVEL_M68K_INLINE std::uint32_t& a(unsigned i) { return ar[i]; }
    [[nodiscard]] QUARVEL_M68K_INLINE std::int32_t& budget() { return cycles; }
    [[nodiscard]] QUARVEL_M68K_INLINE std::uint8_t const* read_page(std::uint32_t index) const {
        // The test is decided during compilation. A constant index of 0xFF uses the pointer held
        // since the last sync_in(); other indices go to the State's table, so a page remapped by a
        // callback is seen there at once.
        if (__builtin_constant_p(index) && index == 0xFF) return work_read;
        return s->read_pages[index];
    }
    [[nodiscard]] QUARVEL_M68K_INLINE std::uint8_t* write_page(std::uint32_t index) const {
        if (__builtin_constant_p(index) && index == 0xFF) return work_write;
        return s->write_pages[index];
    }

    // Does not refresh dr_read and ar_read, so sync_in() has to follow before registers change
    // again. Otherwise, if D0 was read as 5, written out as 6 and then set back to 5, the next
    // call would find it equal to dr_read and leave 6 in the State.
    QUARVEL_M68K_INLINE void sync_out() {
        write_back(std::make_index_sequence<8>{});
        s->budget = cycles;
    }
    QUARVEL_M68K_INLINE void sync_in() {
        read_again(std::make_index_sequence<8>{});
        cycles = s->budget;
        work_read = s->read_pages[0xFF];
        work_write = s->write_pages[0xFF];
    }
    // Exception entry works on the State: it needs the current A7 to push its frame and changes
    // it. Hence the registers go out first and are read again afterwards; without the second step
    // the held A7 would still point above the frame.
    QUARVEL_M68K_INLINE void raise(int number, std::uint32_t saved_pc) {
        sync_out();
        m68k::raise(s, number, saved_pc);
        sync_in();
    }
    // The go-on test of translated code (recomp::m68k_ok) on the held budget.
    [[nodiscard]] QUARVEL_M68K_INLINE bool may_run() const { return m68k::may_run(s, cycles); }

private:
    // Register by register with constant indices, so that each stays a local
    // of its own. A register equal to what was read is the State's already.
    template <std::size_t... kI>
    QUARVEL_M68K_INLINE void write_back(std::index_sequence<kI...>) {
        ((dr[kI] != dr_read[kI] ? void(s->d[kI] = dr[kI]) : void()), ...);
        ((ar[kI] != ar_read[kI] ? void(s->a[kI] = ar[kI]) : void()), ...);
    }
    // Sets the working copy and its reference copy together, so that straight after a sync no
    // register counts as changed.
    template <std::size_t... kI>
    QUARVEL_M68K_INLINE void read_again(std::index_sequence<kI...>) {
        ((dr[kI] = dr_read[kI] = s->d[kI]), ...);
        ((ar[kI] = ar_read[kI] = s->a[kI]), ...);
    }
};

}  // namespace m68k

namespace m68k::ops {

// Whether an instruction type carries its operation, size and modes as constants.
template <class I>
inline constexpr bool kFixed = !std::is_same_v<I, Insn>;

// Tests one of the sixteen condition codes; each odd code is the negation of the even one before
// it, and the default case is 15. The signed tests compare n with v directly, which relies on both
// flags being stored as 0 or 1. For example n=1, v=1, z=0 satisfies 12 and 14 but not 13 or 15.
QUARVEL_M68K_INLINE bool condition(State const* s, int cond) {
    switch (cond) {
        case 0: return true;
        case 1: return false;
        case 2: return !s->c && !s->z;
        case 3: return s->c || s->z;
        case 4: return !s->c;
        case 5: return s->c;
        case 6: return !s->z;
        case 7: return s->z;
        case 8: return !s->v;
        case 9: return s->v;
        case 10: return !s->n;
        case 11: return s->n;
        case 12: return s->n == s->v;
        case 13: return s->n != s->v;
        case 14: return !s->z && s->n == s->v;
        default: return s->z || s->n != s->v;
    }
}

// Register 0-15: D0-D7, then A0-A7.
template <class C>
QUARVEL_M68K_INLINE std::uint32_t& reg(C& c, unsigned r) {
    return r < 8 ? c.d(r) : c.a(r - 8);
}

// A word index uses the low half of the register, sign-extended: with 0x0001FFFE in the register
// the word form adds -2, while the long form adds the whole value.
template <class C, class E>
QUARVEL_M68K_INLINE std::uint32_t index_value(C& c, E const& ea) {
    std::uint32_t const r = ea.index < 8 ? c.d(ea.index) : c.a(ea.index - 8u);
    return ea.index_long ? r : static_cast<std::uint32_t>(static_cast<std::int16_t>(r & 0xFFFF));
}

// The address of a memory operand; post-increment and pre-decrement update An
// (by 2 for a byte through A7).
template <int N, class C, class E>
QUARVEL_M68K_INLINE std::uint32_t ea_address(C& c, E const& ea) {
    switch (ea.mode) {
        case EaMode::AddrInd: return c.a(ea.reg);
        case EaMode::PostInc: {
            std::uint32_t const address = c.a(ea.reg);
            // A7 moves by 2 even for a byte so that the stack pointer stays even. The old value is
            // returned, so the access happens at the address before the step.
            c.a(ea.reg) += (N == 1 && ea.reg == 7) ? 2 : N;
            return address;
        }
        case EaMode::PreDec: c.a(ea.reg) -= (N == 1 && ea.reg == 7) ? 2 : N; return c.a(ea.reg);
        case EaMode::Disp16: return c.a(ea.reg) + static_cast<std::uint32_t>(ea.disp);
        case EaMode::Index8:
            return c.a(ea.reg) + static_cast<std::uint32_t>(ea.disp) + index_value(c, ea);
        case EaMode::PcIndex8: return ea.value + index_value(c, ea);
        // Register-direct and immediate operands would also land here and yield a meaningless
        // address, so callers have to handle those modes before asking for one.
        default: return ea.value;  // AbsShort, AbsLong, PcDisp16
    }
}

// Yields the operand zero-extended to 32 bits; users that need a signed value extend it
// themselves. A memory operand in post-increment or pre-decrement mode moves An as a side effect,
// so an operand must be read through here just once per instruction.
template <int N, class C, class E>
QUARVEL_M68K_INLINE std::uint32_t read_ea(C& c, E const& ea) {
    switch (ea.mode) {
        case EaMode::DataReg: return c.d(ea.reg) & kMask<N>;
        case EaMode::AddrReg: return c.a(ea.reg) & kMask<N>;
        case EaMode::Immediate: return ea.value & kMask<N>;
        default: return bus_read<N>(c, ea_address<N>(c, ea));
    }
}

// A byte or word write leaves the upper bits of the data register alone: writing byte 0xFF to
// 0x12345678 gives 0x123456FF.
template <int N, class C>
QUARVEL_M68K_INLINE void write_dreg(C& c, unsigned r, std::uint32_t value) {
    if constexpr (N == 4) {
        c.d(r) = value;
    } else {
        c.d(r) = (c.d(r) & ~kMask<N>) | (value & kMask<N>);
    }
}

// A destination evaluated once: a data register or a memory address.
struct Loc {
    bool is_reg;
    std::uint8_t reg;
    std::uint32_t address;
};

// Resolves a destination for a read-modify-write. Any An update happens here, once, and load() and
// store() then share the saved address. With a word operand (A0)+ and A0 at 0x1000, both accesses
// use 0x1000 and A0 ends at 0x1002. Address-register destinations are not supported; op_quick()
// and the address operations deal with them separately.
template <int N, class C, class E>
QUARVEL_M68K_INLINE Loc locate(C& c, E const& ea) {
    if (ea.mode == EaMode::DataReg) return Loc{true, ea.reg, 0};
    return Loc{false, 0, ea_address<N>(c, ea)};
}

template <int N, class C>
QUARVEL_M68K_INLINE std::uint32_t load(C& c, Loc const& loc) {
    return loc.is_reg ? (c.d(loc.reg) & kMask<N>) : bus_read<N>(c, loc.address);
}

// For a register the write is merged into the old value by write_dreg(); for memory exactly N
// bytes go to the address found by locate().
template <int N, class C>
QUARVEL_M68K_INLINE void store(C& c, Loc const& loc, std::uint32_t value) {
    if (loc.is_reg) {
        write_dreg<N>(c, loc.reg, value);
    } else {
        bus_write<N>(c, loc.address, value);
    }
}

// For destinations that are written without being read first. The value has to be computed before
// the call, because locating the destination may change An.
template <int N, class C, class E>
QUARVEL_M68K_INLINE void write_ea(C& c, E const& ea, std::uint32_t value) {
    store<N>(c, locate<N>(c, ea), value);
}

// A7 is lowered before the write, so a callback reached through the bus sees the stack pointer
// already covering the new entry.
template <class C>
QUARVEL_M68K_INLINE void push32(C& c, std::uint32_t value) {
    c.a(7) -= 4;
    bus_write<4>(c, c.a(7), value);
}

template <class C>
QUARVEL_M68K_INLINE std::uint32_t pop16(C& c) {
    std::uint32_t const v = bus_read<2>(c, c.a(7));
    c.a(7) += 2;
    return v;
}

// The read uses the old A7 and the increment follows it. Callers that replace A7 themselves have
// to order that against this step.
template <class C>
QUARVEL_M68K_INLINE std::uint32_t pop32(C& c) {
    std::uint32_t const v = bus_read<4>(c, c.a(7));
    c.a(7) += 4;
    return v;
}

// Runs H::run<N> for the instruction's operand size: a constant of the type
// for translated code, the record's field for the interpreter.
template <class H, class C, class I>
QUARVEL_M68K_INLINE void sized(C& c, I const& in) {
    if constexpr (kFixed<I>) {
        H::template run<I::size>(c, in);
    } else if (in.size == 4) {
        H::template run<4>(c, in);
    } else if (in.size == 2) {
        H::template run<2>(c, in);
    } else {
        H::template run<1>(c, in);
    }
}

// ---------------------------------------------------------------------------
// Handlers.

template <class C, class I>
QUARVEL_M68K_INLINE void op_ccr_sr(C& c, I const& in) {
    State* const s = c.s;
    // The SR forms use the full 16 bits and go through write_sr(), which takes the context because
    // a change of the S bit also switches which stack pointer is in A7. The CCR forms below affect
    // flags alone.
    if (in.op == Op::OriSr || in.op == Op::AndiSr || in.op == Op::EoriSr) {
        std::uint32_t const sr = get_sr(s);
        std::uint32_t const v = in.op == Op::OriSr    ? (sr | in.imm)
                                : in.op == Op::AndiSr ? (sr & in.imm)
                                                      : (sr ^ in.imm);
        write_sr(c, v);
        return;
    }
    std::uint32_t const ccr = get_ccr(s);
    std::uint32_t const v = in.op == Op::OriCcr    ? (ccr | in.imm)
                            : in.op == Op::AndiCcr ? (ccr & in.imm)
                                                   : (ccr ^ in.imm);
    set_ccr(s, v);
}

// kOp names the operation family: Add, Sub, Addx, Subx, And, Or or Eor.
template <Op kOp>
struct Arith {
    template <int N, class C, class I>
    QUARVEL_M68K_INLINE static void run(C& c, I const& in) {
        State* const s = c.s;
        // The source is completed before the destination is located, which matters when both use
        // the same address register. For ADDX.W -(A0),-(A0) with A0 at 0x1000, the source comes
        // from 0xFFE, the destination from 0xFFC, and the result goes back to 0xFFC.
        std::uint32_t const src = read_ea<N>(c, in.src);
        Loc const loc = locate<N>(c, in.dst);
        std::uint32_t const dst = load<N>(c, loc);
        std::uint32_t r;
        if constexpr (kOp == Op::Add) {
            r = alu_add<N>(s, src, dst);
        } else if constexpr (kOp == Op::Sub) {
            r = alu_sub<N>(s, src, dst);
        } else if constexpr (kOp == Op::Addx) {
            r = alu_addx<N>(s, src, dst);
        } else if constexpr (kOp == Op::Subx) {
            r = alu_subx<N>(s, src, dst);
        } else {
            r = kOp == Op::And ? (dst & src) : kOp == Op::Or ? (dst | src) : (dst ^ src);
            set_logic<N>(s, r);
        }
        store<N>(c, loc, r);
    }
};

// Wraps the family in a struct because sized() needs a type with a run<N> member. The immediate
// and quick forms share it, since read_ea() delivers their data like any other source.
template <Op kOp, class C, class I>
QUARVEL_M68K_INLINE void arith(C& c, I const& in) {
    sized<Arith<kOp>>(c, in);
}

// Subtracts source from destination for the flags and stores nothing. Reading both through
// read_ea(), source first, also gives CMPM its two post-increments, in order even when both name
// the same register.
struct Compare {
    template <int N, class C, class I>
    QUARVEL_M68K_INLINE static void run(C& c, I const& in) {
        std::uint32_t const src = read_ea<N>(c, in.src);
        std::uint32_t const dst = read_ea<N>(c, in.dst);
        alu_cmp<N>(c.s, src, dst);
    }
};

template <class C, class I>
QUARVEL_M68K_INLINE void op_quick(C& c, I const& in) {
    if (in.dst.mode == EaMode::AddrReg) {
        // Address registers take all 32 bits whatever the size, with no flags.
        if (in.op == Op::Addq) {
            c.a(in.dst.reg) += in.src.value;
        } else {
            c.a(in.dst.reg) -= in.src.value;
        }
        return;
    }
    // Other destinations are ordinary additions or subtractions at the operand size, with flags;
    // the quick value is taken from in.src as an immediate.
    if (in.op == Op::Addq) {
        arith<Op::Add>(c, in);
    } else {
        arith<Op::Sub>(c, in);
    }
}

// A word source of an address operation, sign-extended, or a long one.
template <class C, class I>
QUARVEL_M68K_INLINE std::uint32_t address_source(C& c, I const& in) {
    if (in.size == 2) return static_cast<std::uint32_t>(sign_extend<2>(read_ea<2>(c, in.src)));
    return read_ea<4>(c, in.src);
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_address_arith(C& c, I const& in) {
    // The source is read before the register is used, so ADDA.W (A0)+,A0 adds to the incremented
    // A0: from 0x1000 with the word 4 there, A0 becomes 0x1002 and then 0x1006.
    std::uint32_t const src = address_source(c, in);
    std::uint32_t& a = c.a(in.dst.reg);
    if (in.op == Op::Adda) {
        a += src;
    } else if (in.op == Op::Suba) {
        a -= src;
    } else {
        // CMPA compares all 32 bits even for a word source, which address_source() has already
        // sign-extended.
        alu_cmp<4>(c.s, src, a);
    }
}

struct Unary {
    template <int N, class C, class I>
    QUARVEL_M68K_INLINE static void run(C& c, I const& in) {
        State* const s = c.s;
        // CLR writes zero without reading the destination first, and its flags are fixed. The
        // extend flag is left as it was, so the flags are set one by one here.
        if (in.op == Op::Clr) {
            write_ea<N>(c, in.dst, 0);
            s->n = 0;
            s->z = 1;
            s->v = 0;
            s->c = 0;
            return;
        }
        Loc const loc = locate<N>(c, in.dst);
        std::uint32_t const v = load<N>(c, loc);
        std::uint32_t r;
        if (in.op == Op::Neg) {
            r = alu_neg<N>(s, v);
        } else if (in.op == Op::Negx) {
            r = alu_negx<N>(s, v);
        } else {
            r = ~v & kMask<N>;
            set_logic<N>(s, r);
        }
        store<N>(c, loc, r);
    }
};

struct Test {
    template <int N, class C, class I>
    QUARVEL_M68K_INLINE static void run(C& c, I const& in) {
        set_logic<N>(c.s, read_ea<N>(c, in.dst));
    }
};

// The source is read in full before the destination address is formed, so MOVE.W (A0)+,(A0)+
// copies from the old A0 to A0 + 2 and leaves A0 advanced by 4.
struct Move {
    template <int N, class C, class I>
    QUARVEL_M68K_INLINE static void run(C& c, I const& in) {
        std::uint32_t const v = read_ea<N>(c, in.src);
        write_ea<N>(c, in.dst, v);
        set_logic<N>(c.s, v);
    }
};

// The assignment comes after any post-increment of the source, so MOVEA.L (A0)+,A0 ends with the
// loaded value. Flags do not change.
template <class C, class I>
QUARVEL_M68K_INLINE void op_movea(C& c, I const& in) {
    c.a(in.dst.reg) = address_source(c, in);
}

struct Shift {
    template <int N, class C, class I>
    QUARVEL_M68K_INLINE static void run(C& c, I const& in) {
        State* const s = c.s;
        std::uint32_t count;
        if (in.src.mode == EaMode::DataReg) {
            // A register count is taken modulo 64, not modulo the operand size, so the alu helpers
            // can receive 0 as well as counts beyond the operand's width. A register holding 0x45
            // shifts by 5 and costs 10 extra cycles. The count is fixed before the destination
            // changes, which keeps a shift of a register by itself correct.
            count = c.d(in.src.reg) & 63;
            c.budget() -= static_cast<std::int32_t>(count * 2);
        } else {
            count = in.src.value;
            // Shifts of a data register cost 2 cycles per position; the memory form gets no charge
            // here beyond its base cycles.
            if (in.dst.mode == EaMode::DataReg) c.budget() -= static_cast<std::int32_t>(count * 2);
        }
        Loc const loc = locate<N>(c, in.dst);
        std::uint32_t const v = load<N>(c, loc);
        std::uint32_t r;
        switch (in.op) {
            case Op::Asl: r = alu_asl<N>(s, v, count); break;
            case Op::Asr: r = alu_asr<N>(s, v, count); break;
            case Op::Lsl: r = alu_lsl<N>(s, v, count); break;
            case Op::Lsr: r = alu_lsr<N>(s, v, count); break;
            case Op::Roxl: r = alu_roxl<N>(s, v, count); break;
            case Op::Roxr: r = alu_roxr<N>(s, v, count); break;
            case Op::Rol: r = alu_rol<N>(s, v, count); break;
            default: r = alu_ror<N>(s, v, count); break;
        }
        store<N>(c, loc, r);
    }
};

template <class C, class I>
QUARVEL_M68K_INLINE void op_bit(C& c, I const& in) {
    State* const s = c.s;
    // Copied by value, so that BCHG D0,D0 and its like still use the original bit number after the
    // register changes.
    std::uint32_t const number = in.src.mode == EaMode::DataReg ? c.d(in.src.reg) : in.src.value;
    if (in.dst.mode == EaMode::DataReg) {
        // Bit numbers wrap at 32 for a data register and at 8 for memory: number 35 means bit 3 in
        // both cases. Z reports the bit as it was before the change.
        std::uint32_t const b = number & 31;
        std::uint32_t& d = c.d(in.dst.reg);
        s->z = ((d >> b) & 1) == 0;
        switch (in.op) {
            case Op::Btst: break;
            case Op::Bchg:
                d ^= 1u << b;
                // Changing a bit in the upper half of the register takes 2 cycles more; clearing,
                // below, is charged the 2 extra for any bit.
                if (b >= 16) c.budget() -= 2;
                break;
            case Op::Bset:
                d |= 1u << b;
                if (b >= 16) c.budget() -= 2;
                break;
            default:
                d &= ~(1u << b);
                c.budget() -= 2;
                break;
        }
        return;
    }
    std::uint32_t const b = number & 7;
    if (in.op == Op::Btst) {
        // BTST writes nothing, so read_ea() suffices, and it also covers an immediate destination,
        // which ea_address() cannot.
        s->z = ((read_ea<1>(c, in.dst) >> b) & 1) == 0;
        return;
    }
    // The address is formed once for the read and the write; evaluating the operand twice would
    // move An twice in the post-increment and pre-decrement modes.
    std::uint32_t const address = ea_address<1>(c, in.dst);
    std::uint32_t v = bus_read<1>(c, address);
    s->z = ((v >> b) & 1) == 0;
    if (in.op == Op::Bchg) {
        v ^= 1u << b;
    } else if (in.op == Op::Bset) {
        v |= 1u << b;
    } else {
        v &= ~(1u << b);
    }
    bus_write<1>(c, address, v);
}

// Transfers bytes at every second address, most significant byte first. Storing 0x11223344 as a
// long at 0x1000 puts 0x11 at 0x1000, 0x22 at 0x1002, 0x33 at 0x1004 and 0x44 at 0x1006. A word
// load replaces just the low half of the register.
template <class C, class I>
QUARVEL_M68K_INLINE void op_movep(C& c, I const& in) {
    if (in.op == Op::MovepToReg) {
        std::uint32_t address = c.a(in.src.reg) + static_cast<std::uint32_t>(in.src.disp);
        std::uint32_t v = 0;
        for (int i = 0; i < in.size; ++i, address += 2) v = v << 8 | bus_read<1>(c, address);
        if (in.size == 4) {
            c.d(in.reg) = v;
        } else {
            write_dreg<2>(c, in.reg, v);
        }
        return;
    }
    std::uint32_t address = c.a(in.dst.reg) + static_cast<std::uint32_t>(in.dst.disp);
    std::uint32_t const v = c.d(in.reg);
    for (int i = in.size - 1; i >= 0; --i, address += 2) bus_write<1>(c, address, v >> (i * 8));
}

// MOVEM moves register by register with constant register numbers, so that
// translated code keeps each one a local of its own.
template <class C>
QUARVEL_M68K_INLINE void movem_put(C& c, int step, std::uint32_t address, std::uint32_t v) {
    if (step == 4) {
        bus_write<4>(c, address, v);
    } else {
        bus_write<2>(c, address, v);
    }
}

// Register r of a store, the address stepping by `step` after it.
template <std::size_t kR, class C>
QUARVEL_M68K_INLINE void movem_store(C& c, std::uint32_t mask, int step, std::uint32_t& address) {
    // Bit 0 of the mask is D0 and bit 15 is A7, so registers go to ascending addresses in that
    // order. Unselected registers take no space.
    if ((mask >> kR) & 1) {
        movem_put(c, step, address, reg(c, kR));
        address += static_cast<std::uint32_t>(step);
    }
}

// Mask bit i of a store to -(An) stands for register 15 - i.
template <std::size_t kI, class C>
QUARVEL_M68K_INLINE void movem_store_down(C& c, std::uint32_t mask, int step,
                                          std::uint32_t& address, std::uint32_t const* regs) {
    if ((mask >> kI) & 1) {
        address -= static_cast<std::uint32_t>(step);
        movem_put(c, step, address, regs[15 - kI]);
    }
}

// A word load fills the whole register, sign-extended, for data registers too: 0x8000 becomes
// 0xFFFF8000. The running address is separate from the registers, so loading the base register
// midway does not disturb the rest.
template <std::size_t kR, class C>
QUARVEL_M68K_INLINE void movem_load(C& c, std::uint32_t mask, int step, std::uint32_t& address) {
    if ((mask >> kR) & 1) {
        std::uint32_t const v =
            step == 4 ? bus_read<4>(c, address)
                      : static_cast<std::uint32_t>(sign_extend<2>(bus_read<2>(c, address)));
        reg(c, kR) = v;
        address += static_cast<std::uint32_t>(step);
    }
}

template <class C, std::size_t... kR>
QUARVEL_M68K_INLINE std::uint32_t movem_to_predec(C& c, std::uint32_t mask, int step,
                                                  std::uint32_t address,
                                                  std::index_sequence<kR...>) {
    // Stored downward from A7 to D0; registers keep their values from before.
    std::uint32_t const regs[16] = {reg(c, kR)...};
    (movem_store_down<kR>(c, mask, step, address, regs), ...);
    // The final address, which becomes the new An. With mask 0x0003, long size and An at 0x1000,
    // A7 goes to 0xFFC and A6 to 0xFF8, and 0xFF8 is returned.
    return address;
}

template <class C, std::size_t... kR>
QUARVEL_M68K_INLINE void movem_to_memory(C& c, std::uint32_t mask, int step, std::uint32_t address,
                                         std::index_sequence<kR...>) {
    (movem_store<kR>(c, mask, step, address), ...);
}

template <class C, std::size_t... kR>
QUARVEL_M68K_INLINE std::uint32_t movem_to_registers(C& c, std::uint32_t mask, int step,
                                                     std::uint32_t address,
                                                     std::index_sequence<kR...>) {
    (movem_load<kR>(c, mask, step, address), ...);
    return address;
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_movem_to_mem(C& c, I const& in) {
    if (in.dst.mode == EaMode::PreDec) {
        c.a(in.dst.reg) =
            movem_to_predec(c, in.imm, in.size, c.a(in.dst.reg), std::make_index_sequence<16>{});
        return;
    }
    // Only the pre-decrement form updates An. The per-register cycles are not charged here, since
    // filling the record already added them from the mask.
    movem_to_memory(c, in.imm, in.size, ea_address<4>(c, in.dst), std::make_index_sequence<16>{});
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_movem_to_reg(C& c, I const& in) {
    // Post-increment is handled apart because ea_address<4>() would advance An by 4 whatever the
    // number of registers.
    std::uint32_t const start =
        in.src.mode == EaMode::PostInc ? c.a(in.src.reg) : ea_address<4>(c, in.src);
    std::uint32_t const end =
        movem_to_registers(c, in.imm, in.size, start, std::make_index_sequence<16>{});
    // Written after the loads, so if An is itself in the register list, the advanced address
    // replaces the value loaded into it.
    if (in.src.mode == EaMode::PostInc) c.a(in.src.reg) = end;
}

// Multiplies two 16-bit operands into the full 32-bit register. The time depends on the source:
// MULU costs 2 cycles per set bit, MULS 2 per change between neighbouring bits, with a zero
// appended below bit 0. For a source of 0xFFFF that is 38 + 32 = 70 cycles unsigned, and 38 + 2 =
// 40 signed.
template <class C, class I>
QUARVEL_M68K_INLINE void op_mul(C& c, I const& in) {
    std::uint32_t const src = read_ea<2>(c, in.src);
    std::uint32_t& d = c.d(in.dst.reg);
    std::uint32_t r;
    std::uint32_t bits;
    if (in.op == Op::Mulu) {
        r = (d & 0xFFFF) * src;
        bits = src;
    } else {
        r = static_cast<std::uint32_t>(sign_extend<2>(d & 0xFFFF) * sign_extend<2>(src));
        std::uint32_t const w = src << 1;
        bits = (w ^ (w >> 1)) & 0xFFFF;
    }
    c.budget() -= 38 + 2 * std::popcount(bits);
    d = r;
    set_logic<4>(c.s, r);
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_div(C& c, I const& in) {
    std::uint32_t const src = read_ea<2>(c, in.src);
    // Division by zero raises vector 5 and leaves the destination register alone. The saved pc
    // already points past the instruction, so a return from the handler continues with the next
    // one.
    if (src == 0) {
        c.raise(5, c.s->pc);
        return;
    }
    if (in.op == Op::Divu) {
        (void)alu_divu(c.s, src, c.d(in.dst.reg));  // overflow is reported through V
    } else {
        (void)alu_divs(c.s, src, c.d(in.dst.reg));
    }
}

// Works on one byte of packed decimal digits, in registers or through -(An). As in Arith, the
// source is finished before the destination is located.
template <class C, class I>
QUARVEL_M68K_INLINE void op_decimal(C& c, I const& in) {
    std::uint32_t const src = read_ea<1>(c, in.src);
    Loc const loc = locate<1>(c, in.dst);
    std::uint32_t const dst = load<1>(c, loc);
    store<1>(c, loc, in.op == Op::Abcd ? alu_abcd(c.s, src, dst) : alu_sbcd(c.s, src, dst));
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_nbcd(C& c, I const& in) {
    Loc const loc = locate<1>(c, in.dst);
    std::uint32_t result = 0;
    // The helper's result says whether there is anything to store; when it returns false, the
    // destination is not written.
    if (alu_nbcd(c.s, load<1>(c, loc), result)) store<1>(c, loc, result);
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_tas(C& c, I const& in) {
    Loc const loc = locate<1>(c, in.dst);
    std::uint32_t const v = load<1>(c, loc);
    // The flags describe the byte as it was before bit 7 is set.
    set_logic<1>(c.s, v);
    store<1>(c, loc, v | 0x80);
}

// Checks the low word of the register, as a signed number, against 0 and the bound. Outside that
// range it raises vector 6 with N telling the side: 1 for below zero, 0 for above the bound. A
// value equal to the bound passes.
template <class C, class I>
QUARVEL_M68K_INLINE void op_chk(C& c, I const& in) {
    std::int32_t const bound = sign_extend<2>(read_ea<2>(c, in.src));
    std::int32_t const value = sign_extend<2>(c.d(in.dst.reg) & 0xFFFF);
    if (value < 0) {
        c.s->n = 1;
        c.raise(6, c.s->pc);
    } else if (value > bound) {
        c.s->n = 0;
        c.raise(6, c.s->pc);
    }
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_ext(C& c, I const& in) {
    std::uint32_t& d = c.d(in.dst.reg);
    if (in.size == 2) {
        // Byte to word: the upper half of the register is kept, so 0x12340080 becomes 0x1234FF80.
        // The long form below replaces the whole register.
        d = (d & 0xFFFF0000) | (static_cast<std::uint32_t>(sign_extend<1>(d & 0xFF)) & 0xFFFF);
        set_logic<2>(c.s, d);
    } else {
        d = static_cast<std::uint32_t>(sign_extend<2>(d & 0xFFFF));
        set_logic<4>(c.s, d);
    }
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_swap(C& c, I const& in) {
    std::uint32_t& d = c.d(in.dst.reg);
    d = d << 16 | d >> 16;
    set_logic<4>(c.s, d);
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_exg(C& c, I const& in) {
    std::uint32_t& x = in.src.mode == EaMode::DataReg ? c.d(in.src.reg) : c.a(in.src.reg);
    std::uint32_t& y = in.dst.mode == EaMode::DataReg ? c.d(in.dst.reg) : c.a(in.dst.reg);
    std::uint32_t const t = x;
    x = y;
    y = t;
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_link(C& c, I const& in) {
    std::uint32_t const old = c.a(in.reg);
    // The old register is saved before it becomes the frame pointer. in.imm is already
    // sign-extended, so a negative displacement lowers A7 to make room for locals.
    push32(c, old);
    c.a(in.reg) = c.a(7);
    c.a(7) += in.imm;
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_unlk(C& c, I const& in) {
    c.a(7) = c.a(in.reg);
    // Popped into a local and assigned last, so that for UNLK A7 the popped value wins over the
    // increment of A7.
    std::uint32_t const v = pop32(c);
    c.a(in.reg) = v;
}

// The base cycles are those of a taken branch. Falling through gives 2 cycles back in the byte
// form and costs 2 more in the word form, so a base of 10 becomes 8 or 12.
template <class C, class I>
QUARVEL_M68K_INLINE void op_bcc(C& c, I const& in) {
    if (condition(c.s, in.cond)) {
        c.s->pc = in.target;
    } else {
        c.budget() -= in.size == 1 ? -2 : 2;
    }
}

// A true condition ends the loop without touching the counter. Otherwise the low word is
// decremented, and the branch is taken unless it wraps to 0xFFFF, so a starting count of 3 runs a
// loop body closed by DBF four times. The upper half is preserved: 0x00050000 becomes 0x0005FFFF
// and falls through.
template <class C, class I>
QUARVEL_M68K_INLINE void op_dbcc(C& c, I const& in) {
    if (condition(c.s, in.cond)) {
        c.budget() -= 2;
        return;
    }
    std::uint32_t& d = c.d(in.dst.reg);
    std::uint32_t const low = (d - 1) & 0xFFFF;
    d = (d & 0xFFFF0000) | low;
    if (low == 0xFFFF) {
        c.budget() -= 4;
    } else {
        c.s->pc = in.target;
    }
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_scc(C& c, I const& in) {
    bool const holds = condition(c.s, in.cond);
    // Setting a data register to 0xFF takes 2 cycles more than clearing it; a memory destination
    // costs the same either way.
    if (holds && in.dst.mode == EaMode::DataReg) c.budget() -= 2;
    write_ea<1>(c, in.dst, holds ? 0xFF : 0x00);
}

template <class C, class I>
QUARVEL_M68K_INLINE void op_jump(C& c, I const& in) {
    // Formed before the push, so that JSR through A7 uses the stack pointer from before the return
    // address went in.
    std::uint32_t const target = ea_address<4>(c, in.src);
    if (in.op == Op::Jsr) push32(c, c.s->pc);
    c.s->pc = target;
}

// Both values are popped before write_sr(), because restoring an SR with S clear switches A7 to
// the user stack, and the pc has to come from the supervisor one.
template <class C>
QUARVEL_M68K_INLINE void op_rte(C& c) {
    std::uint32_t const sr = pop16(c);
    c.s->pc = pop32(c);
    write_sr(c, sr);
}

template <class C>
QUARVEL_M68K_INLINE void op_rtr(C& c) {
    std::uint32_t const ccr = pop16(c);
    set_ccr(c.s, ccr);
    c.s->pc = pop32(c);
}

// One instruction: pc already points past it and its base cycles are charged.
// Privileged instructions in user mode raise the privilege violation instead.
template <Op kOp, class C, class I>
QUARVEL_M68K_INLINE void perform(C& c, I const& in) {
    State* const s = c.s;
    // The exception saves the instruction's own address, so privileged records need a valid in.pc;
    // step_any() copies them for this reason. The test disappears where flags is a constant 0, as
    // step_known() sets it.
    if ((in.flags & kPrivileged) != 0 && s->s == 0) {
        c.raise(8, in.pc);
        return;
    }
    if constexpr (kOp == Op::Invalid || kOp == Op::Illegal) {
        c.raise(4, in.pc);
    } else if constexpr (kOp == Op::LineA) {
        c.raise(10, in.pc);
    } else if constexpr (kOp == Op::LineF) {
        c.raise(11, in.pc);
    } else if constexpr (kOp == Op::OriCcr || kOp == Op::OriSr || kOp == Op::AndiCcr ||
                         kOp == Op::AndiSr || kOp == Op::EoriCcr || kOp == Op::EoriSr) {
        op_ccr_sr(c, in);
    } else if constexpr (kOp == Op::Ori || kOp == Op::Or) {
        arith<Op::Or>(c, in);
    } else if constexpr (kOp == Op::Andi || kOp == Op::And) {
        arith<Op::And>(c, in);
    } else if constexpr (kOp == Op::Subi || kOp == Op::Sub) {
        arith<Op::Sub>(c, in);
    } else if constexpr (kOp == Op::Addi || kOp == Op::Add) {
        arith<Op::Add>(c, in);
    } else if constexpr (kOp == Op::Eori || kOp == Op::Eor) {
        arith<Op::Eor>(c, in);
    } else if constexpr (kOp == Op::Addx || kOp == Op::Subx) {
        arith<kOp>(c, in);
    } else if constexpr (kOp == Op::Cmpi || kOp == Op::Cmp || kOp == Op::Cmpm) {
        sized<Compare>(c, in);
    } else if constexpr (kOp == Op::Btst || kOp == Op::Bchg || kOp == Op::Bclr || kOp == Op::Bset) {
        op_bit(c, in);
    } else if constexpr (kOp == Op::MovepToReg || kOp == Op::MovepToMem) {
        op_movep(c, in);
    } else if constexpr (kOp == Op::Move) {
        sized<Move>(c, in);
    } else if constexpr (kOp == Op::Movea) {
        op_movea(c, in);
    } else if constexpr (kOp == Op::MoveFromSr) {
        write_ea<2>(c, in.dst, get_sr(s));
    } else if constexpr (kOp == Op::MoveToCcr) {
        set_ccr(s, read_ea<2>(c, in.src));
    } else if constexpr (kOp == Op::MoveToSr) {
        write_sr(c, read_ea<2>(c, in.src));
    } else if constexpr (kOp == Op::Negx || kOp == Op::Clr || kOp == Op::Neg || kOp == Op::Not) {
        sized<Unary>(c, in);
    } else if constexpr (kOp == Op::Ext) {
        op_ext(c, in);
    } else if constexpr (kOp == Op::Nbcd) {
        op_nbcd(c, in);
    } else if constexpr (kOp == Op::Swap) {
        op_swap(c, in);
    } else if constexpr (kOp == Op::Pea) {
        // The address is computed before push32() lowers A7, so PEA (A7) pushes the old stack
        // pointer.
        push32(c, ea_address<4>(c, in.src));
    } else if constexpr (kOp == Op::Tas) {
        op_tas(c, in);
    } else if constexpr (kOp == Op::Tst) {
        sized<Test>(c, in);
    } else if constexpr (kOp == Op::Trap) {
        // TRAP #n uses vector 32 + n, so TRAP #3 raises 35. The saved pc is that of the next
        // instruction, where RTE resumes.
        c.raise(32 + static_cast<int>(in.imm), s->pc);
    } else if constexpr (kOp == Op::Link) {
        op_link(c, in);
    } else if constexpr (kOp == Op::Unlk) {
        op_unlk(c, in);
    } else if constexpr (kOp == Op::MoveToUsp) {
        // other_sp is the stack pointer not currently in A7. This instruction is privileged and so
        // runs in supervisor mode, where that is the user stack pointer.
        s->other_sp = c.a(in.reg);
    } else if constexpr (kOp == Op::MoveFromUsp) {
        c.a(in.reg) = s->other_sp;
    } else if constexpr (kOp == Op::Reset) {
        if (s->reset_out != nullptr) {
            // The callback sees the State, so the held registers are written out before it and
            // read again after it.
            c.sync_out();
            s->reset_out(s->irq_ctx);
            c.sync_in();
        }
    } else if constexpr (kOp == Op::Nop) {
    } else if constexpr (kOp == Op::Stop) {
        write_sr(c, in.imm);
        // Stays set until take_interrupt() accepts an interrupt; while none is accepted, that
        // function empties the budget instead.
        s->stopped = 1;
    } else if constexpr (kOp == Op::Rte) {
        op_rte(c);
    } else if constexpr (kOp == Op::Rts) {
        s->pc = pop32(c);
    } else if constexpr (kOp == Op::Trapv) {
        if (s->v) c.raise(7, s->pc);
    } else if constexpr (kOp == Op::Rtr) {
        op_rtr(c);
    } else if constexpr (kOp == Op::Jsr || kOp == Op::Jmp) {
        op_jump(c, in);
    } else if constexpr (kOp == Op::MovemToMem) {
        op_movem_to_mem(c, in);
    } else if constexpr (kOp == Op::MovemToReg) {
        op_movem_to_reg(c, in);
    } else if constexpr (kOp == Op::Lea) {
        c.a(in.dst.reg) = ea_address<4>(c, in.src);
    } else if constexpr (kOp == Op::Chk) {
        op_chk(c, in);
    } else if constexpr (kOp == Op::Addq || kOp == Op::Subq) {
        op_quick(c, in);
    } else if constexpr (kOp == Op::Scc) {
        op_scc(c, in);
    } else if constexpr (kOp == Op::Dbcc) {
        op_dbcc(c, in);
    } else if constexpr (kOp == Op::Bra) {
        s->pc = in.target;
    } else if constexpr (kOp == Op::Bsr) {
        // pc already points past the instruction and is therefore the return address; it has to be
        // pushed before the target replaces it.
        push32(c, s->pc);
        s->pc = in.target;
    } else if constexpr (kOp == Op::Bcc) {
        op_bcc(c, in);
    } else if constexpr (kOp == Op::Moveq) {
        // Written to all 32 bits as it stands, so the record has to carry the 8-bit data already
        // sign-extended.
        c.d(in.dst.reg) = in.src.value;
        set_logic<4>(s, in.src.value);
    } else if constexpr (kOp == Op::Divu || kOp == Op::Divs) {
        op_div(c, in);
    } else if constexpr (kOp == Op::Sbcd || kOp == Op::Abcd) {
        op_decimal(c, in);
    } else if constexpr (kOp == Op::Suba || kOp == Op::Adda || kOp == Op::Cmpa) {
        op_address_arith(c, in);
    } else if constexpr (kOp == Op::Mulu || kOp == Op::Muls) {
        op_mul(c, in);
    } else if constexpr (kOp == Op::Exg) {
        op_exg(c, in);
    } else {
        static_assert(kOp == Op::Asl || kOp == Op::Asr || kOp == Op::Lsl || kOp == Op::Lsr ||
                          kOp == Op::Roxl || kOp == Op::Roxr || kOp == Op::Rol || kOp == Op::Ror,
                      "every operation has a handler");
        sized<Shift>(c, in);
    }
}

}  // namespace m68k::ops
