#pragma once
// What each 68000 instruction does, written once as inline operations over a
// decoded instruction. The interpreter's execute() and translated code both
// call perform<Op>(), so the two paths cannot compute different results;
// translated code hands in constant records and the compiler folds them.
#include <cstdint>

#include "runtime/m68k.h"

namespace m68k::ops {

inline bool condition(State const* s, int cond) {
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

inline std::uint32_t index_value(State const* s, Ea const& ea) {
    std::uint32_t const r = ea.index < 8 ? s->d[ea.index] : s->a[ea.index - 8];
    return ea.index_long ? r : static_cast<std::uint32_t>(static_cast<std::int16_t>(r & 0xFFFF));
}

// The address of a memory operand; post-increment and pre-decrement update An
// (by 2 for a byte through A7).
template <int N>
inline std::uint32_t ea_address(State* s, Ea const& ea) {
    switch (ea.mode) {
        case EaMode::AddrInd: return s->a[ea.reg];
        case EaMode::PostInc: {
            std::uint32_t const address = s->a[ea.reg];
            s->a[ea.reg] += (N == 1 && ea.reg == 7) ? 2 : N;
            return address;
        }
        case EaMode::PreDec: s->a[ea.reg] -= (N == 1 && ea.reg == 7) ? 2 : N; return s->a[ea.reg];
        case EaMode::Disp16: return s->a[ea.reg] + static_cast<std::uint32_t>(ea.disp);
        case EaMode::Index8:
            return s->a[ea.reg] + static_cast<std::uint32_t>(ea.disp) + index_value(s, ea);
        case EaMode::PcIndex8: return ea.value + index_value(s, ea);
        default: return ea.value;  // AbsShort, AbsLong, PcDisp16
    }
}

template <int N>
inline std::uint32_t read_ea(State* s, Ea const& ea) {
    switch (ea.mode) {
        case EaMode::DataReg: return s->d[ea.reg] & kMask<N>;
        case EaMode::AddrReg: return s->a[ea.reg] & kMask<N>;
        case EaMode::Immediate: return ea.value & kMask<N>;
        default: return rd<N>(s, ea_address<N>(s, ea));
    }
}

template <int N>
inline void write_dreg(State* s, int reg, std::uint32_t value) {
    if constexpr (N == 4) {
        s->d[reg] = value;
    } else {
        s->d[reg] = (s->d[reg] & ~kMask<N>) | (value & kMask<N>);
    }
}

// A destination evaluated once: a data register or a memory address.
struct Loc {
    bool is_reg;
    std::uint8_t reg;
    std::uint32_t address;
};

template <int N>
inline Loc locate(State* s, Ea const& ea) {
    if (ea.mode == EaMode::DataReg) return Loc{true, ea.reg, 0};
    return Loc{false, 0, ea_address<N>(s, ea)};
}

template <int N>
inline std::uint32_t load(State* s, Loc const& loc) {
    return loc.is_reg ? (s->d[loc.reg] & kMask<N>) : rd<N>(s, loc.address);
}

template <int N>
inline void store(State* s, Loc const& loc, std::uint32_t value) {
    if (loc.is_reg) {
        write_dreg<N>(s, loc.reg, value);
    } else {
        wr<N>(s, loc.address, value);
    }
}

template <int N>
inline void write_ea(State* s, Ea const& ea, std::uint32_t value) {
    store<N>(s, locate<N>(s, ea), value);
}

inline void push32(State* s, std::uint32_t value) {
    s->a[7] -= 4;
    wr<4>(s, s->a[7], value);
}

inline std::uint32_t pop16(State* s) {
    std::uint32_t const v = rd<2>(s, s->a[7]);
    s->a[7] += 2;
    return v;
}

inline std::uint32_t pop32(State* s) {
    std::uint32_t const v = rd<4>(s, s->a[7]);
    s->a[7] += 4;
    return v;
}

using Handler = void (*)(State*, Insn const&);

// Calls the handler for the instruction's operand size.
template <Handler kByte, Handler kWord, Handler kLong>
inline void sized(State* s, Insn const& in) {
    if (in.size == 4) {
        kLong(s, in);
    } else if (in.size == 2) {
        kWord(s, in);
    } else {
        kByte(s, in);
    }
}

// ---------------------------------------------------------------------------
// Handlers.

inline void op_ccr_sr(State* s, Insn const& in) {
    if (in.op == Op::OriSr || in.op == Op::AndiSr || in.op == Op::EoriSr) {
        std::uint32_t const sr = get_sr(s);
        std::uint32_t const v = in.op == Op::OriSr    ? (sr | in.imm)
                                : in.op == Op::AndiSr ? (sr & in.imm)
                                                      : (sr ^ in.imm);
        set_sr(s, v);
        return;
    }
    std::uint32_t const ccr = get_ccr(s);
    std::uint32_t const v = in.op == Op::OriCcr    ? (ccr | in.imm)
                            : in.op == Op::AndiCcr ? (ccr & in.imm)
                                                   : (ccr ^ in.imm);
    set_ccr(s, v);
}

// kOp names the operation family: Add, Sub, Addx, Subx, And, Or or Eor.
template <Op kOp, int N>
inline void op_arith(State* s, Insn const& in) {
    std::uint32_t const src = read_ea<N>(s, in.src);
    Loc const loc = locate<N>(s, in.dst);
    std::uint32_t const dst = load<N>(s, loc);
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
    store<N>(s, loc, r);
}

template <Op kOp>
inline void arith(State* s, Insn const& in) {
    sized<op_arith<kOp, 1>, op_arith<kOp, 2>, op_arith<kOp, 4>>(s, in);
}

template <int N>
inline void op_cmp(State* s, Insn const& in) {
    std::uint32_t const src = read_ea<N>(s, in.src);
    std::uint32_t const dst = read_ea<N>(s, in.dst);
    alu_cmp<N>(s, src, dst);
}

inline void op_quick(State* s, Insn const& in) {
    if (in.dst.mode == EaMode::AddrReg) {
        // Address registers take all 32 bits whatever the size, with no flags.
        if (in.op == Op::Addq) {
            s->a[in.dst.reg] += in.src.value;
        } else {
            s->a[in.dst.reg] -= in.src.value;
        }
        return;
    }
    if (in.op == Op::Addq) {
        arith<Op::Add>(s, in);
    } else {
        arith<Op::Sub>(s, in);
    }
}

inline void op_address_arith(State* s, Insn const& in) {
    std::uint32_t const src =
        in.size == 2 ? static_cast<std::uint32_t>(sign_extend<2>(read_ea<2>(s, in.src)))
                     : read_ea<4>(s, in.src);
    std::uint32_t& a = s->a[in.dst.reg];
    if (in.op == Op::Adda) {
        a += src;
    } else if (in.op == Op::Suba) {
        a -= src;
    } else {
        alu_cmp<4>(s, src, a);
    }
}

template <int N>
inline void op_unary(State* s, Insn const& in) {
    if (in.op == Op::Clr) {
        write_ea<N>(s, in.dst, 0);
        s->n = 0;
        s->z = 1;
        s->v = 0;
        s->c = 0;
        return;
    }
    Loc const loc = locate<N>(s, in.dst);
    std::uint32_t const v = load<N>(s, loc);
    std::uint32_t r;
    if (in.op == Op::Neg) {
        r = alu_neg<N>(s, v);
    } else if (in.op == Op::Negx) {
        r = alu_negx<N>(s, v);
    } else {
        r = ~v & kMask<N>;
        set_logic<N>(s, r);
    }
    store<N>(s, loc, r);
}

template <int N>
inline void op_tst(State* s, Insn const& in) {
    set_logic<N>(s, read_ea<N>(s, in.dst));
}

template <int N>
inline void op_move(State* s, Insn const& in) {
    std::uint32_t const v = read_ea<N>(s, in.src);
    write_ea<N>(s, in.dst, v);
    set_logic<N>(s, v);
}

inline void op_movea(State* s, Insn const& in) {
    s->a[in.dst.reg] = in.size == 2
                           ? static_cast<std::uint32_t>(sign_extend<2>(read_ea<2>(s, in.src)))
                           : read_ea<4>(s, in.src);
}

template <int N>
inline void op_shift(State* s, Insn const& in) {
    std::uint32_t count;
    if (in.src.mode == EaMode::DataReg) {
        count = s->d[in.src.reg] & 63;
        s->budget -= static_cast<std::int32_t>(count * 2);
    } else {
        count = in.src.value;
        if (in.dst.mode == EaMode::DataReg) s->budget -= static_cast<std::int32_t>(count * 2);
    }
    Loc const loc = locate<N>(s, in.dst);
    std::uint32_t const v = load<N>(s, loc);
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
    store<N>(s, loc, r);
}

inline void op_bit(State* s, Insn const& in) {
    std::uint32_t const number = in.src.mode == EaMode::DataReg ? s->d[in.src.reg] : in.src.value;
    if (in.dst.mode == EaMode::DataReg) {
        std::uint32_t const b = number & 31;
        std::uint32_t& d = s->d[in.dst.reg];
        s->z = ((d >> b) & 1) == 0;
        switch (in.op) {
            case Op::Btst: break;
            case Op::Bchg:
                d ^= 1u << b;
                if (b >= 16) s->budget -= 2;
                break;
            case Op::Bset:
                d |= 1u << b;
                if (b >= 16) s->budget -= 2;
                break;
            default:
                d &= ~(1u << b);
                s->budget -= 2;
                break;
        }
        return;
    }
    std::uint32_t const b = number & 7;
    if (in.op == Op::Btst) {
        s->z = ((read_ea<1>(s, in.dst) >> b) & 1) == 0;
        return;
    }
    std::uint32_t const address = ea_address<1>(s, in.dst);
    std::uint32_t v = rd<1>(s, address);
    s->z = ((v >> b) & 1) == 0;
    if (in.op == Op::Bchg) {
        v ^= 1u << b;
    } else if (in.op == Op::Bset) {
        v |= 1u << b;
    } else {
        v &= ~(1u << b);
    }
    wr<1>(s, address, v);
}

inline void op_movep(State* s, Insn const& in) {
    if (in.op == Op::MovepToReg) {
        std::uint32_t address = s->a[in.src.reg] + static_cast<std::uint32_t>(in.src.disp);
        std::uint32_t v = 0;
        for (int i = 0; i < in.size; ++i, address += 2) v = v << 8 | rd<1>(s, address);
        if (in.size == 4) {
            s->d[in.reg] = v;
        } else {
            write_dreg<2>(s, in.reg, v);
        }
        return;
    }
    std::uint32_t address = s->a[in.dst.reg] + static_cast<std::uint32_t>(in.dst.disp);
    std::uint32_t const v = s->d[in.reg];
    for (int i = in.size - 1; i >= 0; --i, address += 2) wr<1>(s, address, v >> (i * 8));
}

inline void op_movem_to_mem(State* s, Insn const& in) {
    int const step = in.size;
    std::uint32_t const mask = in.imm;
    if (in.dst.mode == EaMode::PreDec) {
        // Stored downward from A7 to D0; registers keep their values from before.
        std::uint32_t regs[16];
        for (int i = 0; i < 8; ++i) {
            regs[i] = s->d[i];
            regs[8 + i] = s->a[i];
        }
        std::uint32_t address = s->a[in.dst.reg];
        for (int i = 0; i < 16; ++i) {
            if ((mask >> i) & 1) {
                address -= static_cast<std::uint32_t>(step);
                std::uint32_t const v = regs[15 - i];
                if (step == 4) {
                    wr<4>(s, address, v);
                } else {
                    wr<2>(s, address, v);
                }
            }
        }
        s->a[in.dst.reg] = address;
        return;
    }
    std::uint32_t address = ea_address<4>(s, in.dst);
    for (int i = 0; i < 16; ++i) {
        if ((mask >> i) & 1) {
            std::uint32_t const v = i < 8 ? s->d[i] : s->a[i - 8];
            if (step == 4) {
                wr<4>(s, address, v);
            } else {
                wr<2>(s, address, v);
            }
            address += static_cast<std::uint32_t>(step);
        }
    }
}

inline void op_movem_to_reg(State* s, Insn const& in) {
    int const step = in.size;
    std::uint32_t const mask = in.imm;
    std::uint32_t address =
        in.src.mode == EaMode::PostInc ? s->a[in.src.reg] : ea_address<4>(s, in.src);
    for (int i = 0; i < 16; ++i) {
        if ((mask >> i) & 1) {
            std::uint32_t const v =
                step == 4 ? rd<4>(s, address)
                          : static_cast<std::uint32_t>(sign_extend<2>(rd<2>(s, address)));
            if (i < 8) {
                s->d[i] = v;
            } else {
                s->a[i - 8] = v;
            }
            address += static_cast<std::uint32_t>(step);
        }
    }
    if (in.src.mode == EaMode::PostInc) s->a[in.src.reg] = address;
}

inline void op_mul(State* s, Insn const& in) {
    std::uint32_t const src = read_ea<2>(s, in.src);
    std::uint32_t& d = s->d[in.dst.reg];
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
    int ones = 0;
    for (; bits != 0; bits &= bits - 1) ++ones;
    s->budget -= 38 + 2 * ones;
    d = r;
    set_logic<4>(s, r);
}

inline void op_div(State* s, Insn const& in) {
    std::uint32_t const src = read_ea<2>(s, in.src);
    if (src == 0) {
        exception(s, 5, s->pc);
        return;
    }
    if (in.op == Op::Divu) {
        (void)alu_divu(s, src, s->d[in.dst.reg]);  // overflow is reported through V
    } else {
        (void)alu_divs(s, src, s->d[in.dst.reg]);
    }
}

inline void op_decimal(State* s, Insn const& in) {
    std::uint32_t const src = read_ea<1>(s, in.src);
    Loc const loc = locate<1>(s, in.dst);
    std::uint32_t const dst = load<1>(s, loc);
    store<1>(s, loc, in.op == Op::Abcd ? alu_abcd(s, src, dst) : alu_sbcd(s, src, dst));
}

inline void op_nbcd(State* s, Insn const& in) {
    Loc const loc = locate<1>(s, in.dst);
    std::uint32_t result = 0;
    if (alu_nbcd(s, load<1>(s, loc), result)) store<1>(s, loc, result);
}

inline void op_tas(State* s, Insn const& in) {
    Loc const loc = locate<1>(s, in.dst);
    std::uint32_t const v = load<1>(s, loc);
    set_logic<1>(s, v);
    store<1>(s, loc, v | 0x80);
}

inline void op_chk(State* s, Insn const& in) {
    std::int32_t const bound = sign_extend<2>(read_ea<2>(s, in.src));
    std::int32_t const value = sign_extend<2>(s->d[in.dst.reg] & 0xFFFF);
    if (value < 0) {
        s->n = 1;
        exception(s, 6, s->pc);
    } else if (value > bound) {
        s->n = 0;
        exception(s, 6, s->pc);
    }
}

inline void op_ext(State* s, Insn const& in) {
    std::uint32_t& d = s->d[in.dst.reg];
    if (in.size == 2) {
        d = (d & 0xFFFF0000) | (static_cast<std::uint32_t>(sign_extend<1>(d & 0xFF)) & 0xFFFF);
        set_logic<2>(s, d);
    } else {
        d = static_cast<std::uint32_t>(sign_extend<2>(d & 0xFFFF));
        set_logic<4>(s, d);
    }
}

inline void op_swap(State* s, Insn const& in) {
    std::uint32_t& d = s->d[in.dst.reg];
    d = d << 16 | d >> 16;
    set_logic<4>(s, d);
}

inline void op_exg(State* s, Insn const& in) {
    std::uint32_t& x = in.src.mode == EaMode::DataReg ? s->d[in.src.reg] : s->a[in.src.reg];
    std::uint32_t& y = in.dst.mode == EaMode::DataReg ? s->d[in.dst.reg] : s->a[in.dst.reg];
    std::uint32_t const t = x;
    x = y;
    y = t;
}

inline void op_link(State* s, Insn const& in) {
    std::uint32_t const old = s->a[in.reg];
    push32(s, old);
    s->a[in.reg] = s->a[7];
    s->a[7] += in.imm;
}

inline void op_unlk(State* s, Insn const& in) {
    s->a[7] = s->a[in.reg];
    std::uint32_t const v = pop32(s);
    s->a[in.reg] = v;
}

inline void op_bcc(State* s, Insn const& in) {
    if (condition(s, in.cond)) {
        s->pc = in.target;
    } else {
        s->budget -= in.size == 1 ? -2 : 2;
    }
}

inline void op_dbcc(State* s, Insn const& in) {
    if (condition(s, in.cond)) {
        s->budget -= 2;
        return;
    }
    std::uint32_t& d = s->d[in.dst.reg];
    std::uint32_t const low = (d - 1) & 0xFFFF;
    d = (d & 0xFFFF0000) | low;
    if (low == 0xFFFF) {
        s->budget -= 4;
    } else {
        s->pc = in.target;
    }
}

inline void op_scc(State* s, Insn const& in) {
    bool const holds = condition(s, in.cond);
    if (holds && in.dst.mode == EaMode::DataReg) s->budget -= 2;
    write_ea<1>(s, in.dst, holds ? 0xFF : 0x00);
}

inline void op_jump(State* s, Insn const& in) {
    std::uint32_t const target = ea_address<4>(s, in.src);
    if (in.op == Op::Jsr) push32(s, s->pc);
    s->pc = target;
}

inline void op_rte(State* s) {
    std::uint32_t const sr = pop16(s);
    s->pc = pop32(s);
    set_sr(s, sr);
}

inline void op_rtr(State* s) {
    std::uint32_t const ccr = pop16(s);
    set_ccr(s, ccr);
    s->pc = pop32(s);
}

inline void op_move_from_sr(State* s, Insn const& in) { write_ea<2>(s, in.dst, get_sr(s)); }

// One instruction: pc already points past it and its base cycles are charged.
// Privileged instructions in user mode raise the privilege violation instead.
template <Op kOp>
inline void perform(State* s, Insn const& in) {
    if ((in.flags & kPrivileged) != 0 && s->s == 0) {
        exception(s, 8, in.pc);
        return;
    }
    switch (kOp) {
        case Op::Invalid:
        case Op::Illegal: exception(s, 4, in.pc); return;
        case Op::LineA: exception(s, 10, in.pc); return;
        case Op::LineF: exception(s, 11, in.pc); return;
        case Op::OriCcr:
        case Op::OriSr:
        case Op::AndiCcr:
        case Op::AndiSr:
        case Op::EoriCcr:
        case Op::EoriSr: op_ccr_sr(s, in); return;
        case Op::Ori:
        case Op::Or: arith<Op::Or>(s, in); return;
        case Op::Andi:
        case Op::And: arith<Op::And>(s, in); return;
        case Op::Subi:
        case Op::Sub: arith<Op::Sub>(s, in); return;
        case Op::Addi:
        case Op::Add: arith<Op::Add>(s, in); return;
        case Op::Eori:
        case Op::Eor: arith<Op::Eor>(s, in); return;
        case Op::Addx: arith<Op::Addx>(s, in); return;
        case Op::Subx: arith<Op::Subx>(s, in); return;
        case Op::Cmpi:
        case Op::Cmp:
        case Op::Cmpm: sized<op_cmp<1>, op_cmp<2>, op_cmp<4>>(s, in); return;
        case Op::Btst:
        case Op::Bchg:
        case Op::Bclr:
        case Op::Bset: op_bit(s, in); return;
        case Op::MovepToReg:
        case Op::MovepToMem: op_movep(s, in); return;
        case Op::Move: sized<op_move<1>, op_move<2>, op_move<4>>(s, in); return;
        case Op::Movea: op_movea(s, in); return;
        case Op::MoveFromSr: op_move_from_sr(s, in); return;
        case Op::MoveToCcr: set_ccr(s, read_ea<2>(s, in.src)); return;
        case Op::MoveToSr: set_sr(s, read_ea<2>(s, in.src)); return;
        case Op::Negx:
        case Op::Clr:
        case Op::Neg:
        case Op::Not: sized<op_unary<1>, op_unary<2>, op_unary<4>>(s, in); return;
        case Op::Ext: op_ext(s, in); return;
        case Op::Nbcd: op_nbcd(s, in); return;
        case Op::Swap: op_swap(s, in); return;
        case Op::Pea: push32(s, ea_address<4>(s, in.src)); return;
        case Op::Tas: op_tas(s, in); return;
        case Op::Tst: sized<op_tst<1>, op_tst<2>, op_tst<4>>(s, in); return;
        case Op::Trap: exception(s, 32 + static_cast<int>(in.imm), s->pc); return;
        case Op::Link: op_link(s, in); return;
        case Op::Unlk: op_unlk(s, in); return;
        case Op::MoveToUsp: s->other_sp = s->a[in.reg]; return;
        case Op::MoveFromUsp: s->a[in.reg] = s->other_sp; return;
        case Op::Reset:
            if (s->reset_out != nullptr) s->reset_out(s->irq_ctx);
            return;
        case Op::Nop: return;
        case Op::Stop:
            set_sr(s, in.imm);
            s->stopped = 1;
            return;
        case Op::Rte: op_rte(s); return;
        case Op::Rts: s->pc = pop32(s); return;
        case Op::Trapv:
            if (s->v) exception(s, 7, s->pc);
            return;
        case Op::Rtr: op_rtr(s); return;
        case Op::Jsr:
        case Op::Jmp: op_jump(s, in); return;
        case Op::MovemToMem: op_movem_to_mem(s, in); return;
        case Op::MovemToReg: op_movem_to_reg(s, in); return;
        case Op::Lea: s->a[in.dst.reg] = ea_address<4>(s, in.src); return;
        case Op::Chk: op_chk(s, in); return;
        case Op::Addq:
        case Op::Subq: op_quick(s, in); return;
        case Op::Scc: op_scc(s, in); return;
        case Op::Dbcc: op_dbcc(s, in); return;
        case Op::Bra: s->pc = in.target; return;
        case Op::Bsr:
            push32(s, s->pc);
            s->pc = in.target;
            return;
        case Op::Bcc: op_bcc(s, in); return;
        case Op::Moveq:
            s->d[in.dst.reg] = in.src.value;
            set_logic<4>(s, in.src.value);
            return;
        case Op::Divu:
        case Op::Divs: op_div(s, in); return;
        case Op::Sbcd:
        case Op::Abcd: op_decimal(s, in); return;
        case Op::Suba:
        case Op::Adda:
        case Op::Cmpa: op_address_arith(s, in); return;
        case Op::Mulu:
        case Op::Muls: op_mul(s, in); return;
        case Op::Exg: op_exg(s, in); return;
        case Op::Asl:
        case Op::Asr:
        case Op::Lsl:
        case Op::Lsr:
        case Op::Roxl:
        case Op::Roxr:
        case Op::Rol:
        case Op::Ror: sized<op_shift<1>, op_shift<2>, op_shift<4>>(s, in); return;
    }
}

}  // namespace m68k::ops
