#pragma once
// What each SH-2 instruction does, written once as inline operations over a
// decoded instruction. The interpreter and translated code both call
// perform<Op>(), so the two paths cannot compute different results.
#include <cstdint>

#include "runtime/sh2.h"

namespace sh2::ops {

using u32 = std::uint32_t;

[[nodiscard]] inline u32 sext8(u32 v) {
    return static_cast<u32>(static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
}
[[nodiscard]] inline u32 sext16(u32 v) {
    return static_cast<u32>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
}
[[nodiscard]] inline std::int32_t as_signed(u32 v) { return static_cast<std::int32_t>(v); }

inline void op_div0s(State& s, u32 rn, u32 rm) {
    u32 const q = rn >> 31;
    u32 const m = rm >> 31;
    s.sr = (s.sr & ~(kSrQ | kSrM | kSrT)) | (q << 8) | (m << 9) | (q ^ m);
}

[[nodiscard]] inline bool any_byte_equal(u32 a, u32 b) {
    u32 const x = a ^ b;
    return (x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 ||
           (x & 0xFFu) == 0;
}

inline void op_addc(State& s, u32& rn, u32 rm) {
    std::uint64_t const r = static_cast<std::uint64_t>(rn) + rm + t_bit(s);
    rn = static_cast<u32>(r);
    set_t(s, (r >> 32) != 0);
}

inline void op_subc(State& s, u32& rn, u32 rm) {
    std::uint64_t const r = static_cast<std::uint64_t>(rn) - rm - t_bit(s);
    rn = static_cast<u32>(r);
    set_t(s, ((r >> 32) & 1) != 0);
}

inline void op_negc(State& s, u32& rn, u32 rm) {
    std::uint64_t const r = std::uint64_t{0} - rm - t_bit(s);
    rn = static_cast<u32>(r);
    set_t(s, ((r >> 32) & 1) != 0);
}

inline void op_addv(State& s, u32& rn, u32 rm) {
    u32 const r = rn + rm;
    set_t(s, ((~(rn ^ rm) & (rn ^ r)) >> 31) != 0);
    rn = r;
}

inline void op_subv(State& s, u32& rn, u32 rm) {
    u32 const r = rn - rm;
    set_t(s, (((rn ^ rm) & (rn ^ r)) >> 31) != 0);
    rn = r;
}

inline void op_rotcl(State& s, u32& rn) {
    u32 const out = rn >> 31;
    rn = (rn << 1) | t_bit(s);
    set_t(s, out != 0);
}

inline void op_rotcr(State& s, u32& rn) {
    u32 const out = rn & 1;
    rn = (rn >> 1) | (t_bit(s) << 31);
    set_t(s, out != 0);
}

inline void op_shift_left(State& s, u32& rn) {
    set_t(s, (rn >> 31) != 0);
    rn <<= 1;
}

inline void op_tas(State& s, u32 address) {
    u32 const b = read8(s, address);
    set_t(s, b == 0);
    write8(s, address, b | 0x80);
}

inline void op_mac_w(State& s, u32& rn, u32& rm) {
    auto const a = static_cast<std::int16_t>(read16(s, rn));
    rn += 2;
    auto const b = static_cast<std::int16_t>(read16(s, rm));
    rm += 2;
    mac_w(s, a, b);
}

inline void op_mac_l(State& s, u32& rn, u32& rm) {
    auto const a = as_signed(read32(s, rn));
    rn += 4;
    auto const b = as_signed(read32(s, rm));
    rm += 4;
    mac_l(s, a, b);
}

inline void op_dmuls(State& s, u32 rn, u32 rm) {
    auto const p =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(as_signed(rn)) * as_signed(rm));
    s.mach = static_cast<u32>(p >> 32);
    s.macl = static_cast<u32>(p);
}

inline void op_dmulu(State& s, u32 rn, u32 rm) {
    std::uint64_t const p = static_cast<std::uint64_t>(rn) * rm;
    s.mach = static_cast<u32>(p >> 32);
    s.macl = static_cast<u32>(p);
}

// Stores of Rm to @-Rn take the value first, so MOV.L R1,@-R1 stores the old R1.
template <int kSize>
inline void store_predec(State& s, u32& rn, u32 value) {
    u32 const address = rn - kSize;
    if constexpr (kSize == 1) write8(s, address, value);
    if constexpr (kSize == 2) write16(s, address, value);
    if constexpr (kSize == 4) write32(s, address, value);
    rn = address;
}

// Loads from @Rm+ leave the loaded value in Rn when both are the same register.
template <int kSize>
inline void load_postinc(State& s, unsigned n, unsigned m) {
    u32 const address = s.r[m];
    u32 value;
    if constexpr (kSize == 1) value = sext8(read8(s, address));
    if constexpr (kSize == 2) value = sext16(read16(s, address));
    if constexpr (kSize == 4) value = read32(s, address);
    if (n != m) s.r[m] = address + kSize;
    s.r[n] = value;
}

inline void push_long(State& s, u32& rn, u32 value) {
    rn -= 4;
    write32(s, rn, value);
}

[[nodiscard]] inline u32 pop_long(State& s, u32& rm) {
    u32 const v = read32(s, rm);
    rm += 4;
    return v;
}

// Exceptions stack SR, then the return address, and jump through the table.
[[nodiscard]] inline u32 enter_exception(State& s, u32 return_pc, u32 vector_address) {
    push32(s, s.sr);
    push32(s, return_pc);
    return read32(s, vector_address);
}

// RTE's pops: PC first, then SR, each a long from R15. Returns the new PC.
[[nodiscard]] inline u32 rte_pop(State& s) {
    u32 const next = read32(s, s.r[15]);
    s.r[15] += 4;
    set_sr(s, read32(s, s.r[15]));
    s.r[15] += 4;
    return next;
}

// Whether the CPU may go on without the slice loop: budget left, not asleep,
// and no interrupt pending above the mask.
[[nodiscard]] inline bool may_go_on(State const& s) {
    return s.budget > 0 && s.sleeping == 0 &&
           (s.irq_level == 0 || s.irq_level <= ((s.sr & kSrImask) >> 4));
}

// Operations that write guest memory, after which translated code checks its
// own code for changes.
[[nodiscard]] constexpr bool stores(Op op) {
    switch (op) {
        case Op::MovBStoreR0Index:
        case Op::MovWStoreR0Index:
        case Op::MovLStoreR0Index:
        case Op::MovLStoreDisp:
        case Op::MovBStore:
        case Op::MovWStore:
        case Op::MovLStore:
        case Op::MovBStorePredec:
        case Op::MovWStorePredec:
        case Op::MovLStorePredec:
        case Op::StsLMach:
        case Op::StsLMacl:
        case Op::StsLPr:
        case Op::StcLSr:
        case Op::StcLGbr:
        case Op::StcLVbr:
        case Op::TasB:
        case Op::MovBStoreR0Disp:
        case Op::MovWStoreR0Disp:
        case Op::MovBStoreGbr:
        case Op::MovWStoreGbr:
        case Op::MovLStoreGbr:
        case Op::AndB:
        case Op::XorB:
        case Op::OrB: return true;
        default: return false;
    }
}

// One operation that is not a control transfer, for the interpreter and for
// translated code alike. The caller has charged its cycles and moved PC on
// (or, in a delay slot, leaves PC to the branch); translated code passes a
// constant record, so the switch folds to the one case.
template <Op kOp>
[[gnu::always_inline]] inline void perform(State& s, Insn const& i) {
    u32& rn = s.r[i.n];
    u32& rm = s.r[i.m];
    u32& r0 = s.r[0];
    u32 const imm = static_cast<u32>(i.imm);
    switch (kOp) {
        // Control transfers and exceptions do nothing here: exec_branch runs
        // them, and in a delay slot they are only charged.
        case Op::Invalid:
        case Op::Bsrf:
        case Op::Braf:
        case Op::Rts:
        case Op::Rte:
        case Op::Jsr:
        case Op::Jmp:
        case Op::Bt:
        case Op::Bf:
        case Op::BtS:
        case Op::BfS:
        case Op::Bra:
        case Op::Bsr:
        case Op::Trapa: break;

        case Op::StcSr: rn = s.sr; break;
        case Op::StcGbr: rn = s.gbr; break;
        case Op::StcVbr: rn = s.vbr; break;
        case Op::StsMach: rn = s.mach; break;
        case Op::StsMacl: rn = s.macl; break;
        case Op::StsPr: rn = s.pr; break;
        case Op::MovBStoreR0Index: write8(s, rn + r0, rm); break;
        case Op::MovWStoreR0Index: write16(s, rn + r0, rm); break;
        case Op::MovLStoreR0Index: write32(s, rn + r0, rm); break;
        case Op::MulL: s.macl = rn * rm; break;
        case Op::Clrt: set_t(s, false); break;
        case Op::Sett: set_t(s, true); break;
        case Op::Clrmac:
            s.mach = 0;
            s.macl = 0;
            break;
        case Op::Nop: break;
        case Op::Div0u: s.sr &= ~(kSrM | kSrQ | kSrT); break;
        case Op::Movt: rn = t_bit(s); break;
        case Op::Sleep: s.sleeping = 1; break;
        case Op::MovBLoadR0Index: rn = sext8(read8(s, rm + r0)); break;
        case Op::MovWLoadR0Index: rn = sext16(read16(s, rm + r0)); break;
        case Op::MovLLoadR0Index: rn = read32(s, rm + r0); break;
        case Op::MacL: op_mac_l(s, rn, rm); break;
        case Op::MovLStoreDisp: write32(s, rn + imm, rm); break;
        case Op::MovBStore: write8(s, rn, rm); break;
        case Op::MovWStore: write16(s, rn, rm); break;
        case Op::MovLStore: write32(s, rn, rm); break;
        case Op::MovBStorePredec: store_predec<1>(s, rn, rm); break;
        case Op::MovWStorePredec: store_predec<2>(s, rn, rm); break;
        case Op::MovLStorePredec: store_predec<4>(s, rn, rm); break;
        case Op::Div0s: op_div0s(s, rn, rm); break;
        case Op::Tst: set_t(s, (rn & rm) == 0); break;
        case Op::And: rn &= rm; break;
        case Op::Xor: rn ^= rm; break;
        case Op::Or: rn |= rm; break;
        case Op::CmpStr: set_t(s, any_byte_equal(rn, rm)); break;
        case Op::Xtrct: rn = (rm << 16) | (rn >> 16); break;
        case Op::MuluW: s.macl = (rn & 0xFFFF) * (rm & 0xFFFF); break;
        case Op::MulsW:
            s.macl = static_cast<u32>(as_signed(sext16(rn)) * as_signed(sext16(rm)));
            break;
        case Op::CmpEq: set_t(s, rn == rm); break;
        case Op::CmpHs: set_t(s, rn >= rm); break;
        case Op::CmpGe: set_t(s, as_signed(rn) >= as_signed(rm)); break;
        case Op::Div1: div1(s, rn, u32{rm}); break;
        case Op::DmuluL: op_dmulu(s, rn, rm); break;
        case Op::CmpHi: set_t(s, rn > rm); break;
        case Op::CmpGt: set_t(s, as_signed(rn) > as_signed(rm)); break;
        case Op::Sub: rn -= rm; break;
        case Op::Subc: op_subc(s, rn, rm); break;
        case Op::Subv: op_subv(s, rn, rm); break;
        case Op::Add: rn += rm; break;
        case Op::DmulsL: op_dmuls(s, rn, rm); break;
        case Op::Addc: op_addc(s, rn, rm); break;
        case Op::Addv: op_addv(s, rn, rm); break;
        case Op::Shll:
        case Op::Shal: op_shift_left(s, rn); break;
        case Op::Dt:
            rn -= 1;
            set_t(s, rn == 0);
            break;
        case Op::Shlr:
            set_t(s, (rn & 1) != 0);
            rn >>= 1;
            break;
        case Op::CmpPz: set_t(s, as_signed(rn) >= 0); break;
        case Op::Shar:
            set_t(s, (rn & 1) != 0);
            rn = static_cast<u32>(as_signed(rn) >> 1);
            break;
        case Op::StsLMach: push_long(s, rn, s.mach); break;
        case Op::StsLMacl: push_long(s, rn, s.macl); break;
        case Op::StsLPr: push_long(s, rn, s.pr); break;
        case Op::StcLSr: push_long(s, rn, s.sr); break;
        case Op::StcLGbr: push_long(s, rn, s.gbr); break;
        case Op::StcLVbr: push_long(s, rn, s.vbr); break;
        case Op::Rotl:
            set_t(s, (rn >> 31) != 0);
            rn = (rn << 1) | (rn >> 31);
            break;
        case Op::Rotcl: op_rotcl(s, rn); break;
        case Op::Rotr:
            set_t(s, (rn & 1) != 0);
            rn = (rn >> 1) | (rn << 31);
            break;
        case Op::CmpPl: set_t(s, as_signed(rn) > 0); break;
        case Op::Rotcr: op_rotcr(s, rn); break;
        // The single register of LDS, LDC and their @Rm+ forms is in n.
        case Op::LdsLMach: s.mach = pop_long(s, rn); break;
        case Op::LdsLMacl: s.macl = pop_long(s, rn); break;
        case Op::LdsLPr: s.pr = pop_long(s, rn); break;
        case Op::LdcLSr: set_sr(s, pop_long(s, rn)); break;
        case Op::LdcLGbr: s.gbr = pop_long(s, rn); break;
        case Op::LdcLVbr: s.vbr = pop_long(s, rn); break;
        case Op::Shll2: rn <<= 2; break;
        case Op::Shll8: rn <<= 8; break;
        case Op::Shll16: rn <<= 16; break;
        case Op::Shlr2: rn >>= 2; break;
        case Op::Shlr8: rn >>= 8; break;
        case Op::Shlr16: rn >>= 16; break;
        case Op::LdsMach: s.mach = rn; break;
        case Op::LdsMacl: s.macl = rn; break;
        case Op::LdsPr: s.pr = rn; break;
        case Op::TasB: op_tas(s, rn); break;
        case Op::LdcSr: set_sr(s, rn); break;
        case Op::LdcGbr: s.gbr = rn; break;
        case Op::LdcVbr: s.vbr = rn; break;
        case Op::MacW: op_mac_w(s, rn, rm); break;
        case Op::MovLLoadDisp: rn = read32(s, rm + imm); break;
        case Op::MovBLoad: rn = sext8(read8(s, rm)); break;
        case Op::MovWLoad: rn = sext16(read16(s, rm)); break;
        case Op::MovLLoad: rn = read32(s, rm); break;
        case Op::Mov: rn = rm; break;
        case Op::MovBLoadPostinc: load_postinc<1>(s, i.n, i.m); break;
        case Op::MovWLoadPostinc: load_postinc<2>(s, i.n, i.m); break;
        case Op::MovLLoadPostinc: load_postinc<4>(s, i.n, i.m); break;
        case Op::Not: rn = ~rm; break;
        case Op::SwapB: rn = (rm & 0xFFFF0000u) | ((rm & 0xFFu) << 8) | ((rm >> 8) & 0xFFu); break;
        case Op::SwapW: rn = (rm << 16) | (rm >> 16); break;
        case Op::Negc: op_negc(s, rn, rm); break;
        case Op::Neg: rn = 0u - rm; break;
        case Op::ExtuB: rn = rm & 0xFFu; break;
        case Op::ExtuW: rn = rm & 0xFFFFu; break;
        case Op::ExtsB: rn = sext8(rm); break;
        case Op::ExtsW: rn = sext16(rm); break;
        case Op::AddImm: rn += imm; break;
        // These forms carry their base register in n (stores) or m (loads).
        case Op::MovBStoreR0Disp: write8(s, rn + imm, r0); break;
        case Op::MovWStoreR0Disp: write16(s, rn + imm, r0); break;
        case Op::MovBLoadR0Disp: r0 = sext8(read8(s, rm + imm)); break;
        case Op::MovWLoadR0Disp: r0 = sext16(read16(s, rm + imm)); break;
        case Op::CmpEqImm: set_t(s, r0 == imm); break;
        case Op::MovWLoadPc: rn = sext16(read16(s, i.target)); break;
        case Op::MovBStoreGbr: write8(s, s.gbr + imm, r0); break;
        case Op::MovWStoreGbr: write16(s, s.gbr + imm, r0); break;
        case Op::MovLStoreGbr: write32(s, s.gbr + imm, r0); break;
        case Op::MovBLoadGbr: r0 = sext8(read8(s, s.gbr + imm)); break;
        case Op::MovWLoadGbr: r0 = sext16(read16(s, s.gbr + imm)); break;
        case Op::MovLLoadGbr: r0 = read32(s, s.gbr + imm); break;
        case Op::Mova: r0 = i.target; break;
        case Op::TstImm: set_t(s, (r0 & imm) == 0); break;
        case Op::AndImm: r0 &= imm; break;
        case Op::XorImm: r0 ^= imm; break;
        case Op::OrImm: r0 |= imm; break;
        case Op::TstB: set_t(s, (read8(s, s.gbr + r0) & imm) == 0); break;
        case Op::AndB: {
            u32 const a = s.gbr + r0;
            write8(s, a, read8(s, a) & imm);
        } break;
        case Op::XorB: {
            u32 const a = s.gbr + r0;
            write8(s, a, read8(s, a) ^ imm);
        } break;
        case Op::OrB: {
            u32 const a = s.gbr + r0;
            write8(s, a, read8(s, a) | imm);
        } break;
        case Op::MovLLoadPc: rn = read32(s, i.target); break;
        case Op::MovImm: rn = imm; break;
    }
}

}  // namespace sh2::ops
