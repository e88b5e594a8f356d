/*
 * Gives the register, memory and flag effects of SH-2 instructions as templates over a register
 * view. perform selects one case by its template argument and either computes the result in place
 * or hands references to the view's registers to an op_ helper. Those references alias when an
 * instruction names one register twice, so the order of reads, writes and increments in the
 * helpers is part of the result. The T bit carries state from one operation to the next, as in
 * multiword adds, rotates through T and division steps. Control transfers have no effect in
 * perform; enter_exception, rte_pop and may_go_on supply stack and scheduling steps for the code
 * that runs them.
 */
#pragma once
// What each SH-2 instruction does, written once as inline operations over a
// decoded instruction and a view of the registers (sh2.h's RegisterView).
// The interpreter passes the record's own view; translated code one that
// holds the registers in host locals. Both call perform<Op>(), so the two
// paths cannot compute different results.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/sh2.h"

namespace sh2::ops {

using u32 = std::uint32_t;

// The narrowing cast drops bits 8-31 before the sign is spread, so the caller need not mask: 0x80
// gives 0xFFFFFF80 and 0x17F gives 0x7F.
[[nodiscard]] inline u32 sext8(u32 v) {
    return static_cast<u32>(static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
}
[[nodiscard]] inline u32 sext16(u32 v) {
    return static_cast<u32>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
}
[[nodiscard]] inline std::int32_t as_signed(u32 v) { return static_cast<std::int32_t>(v); }

template <RegisterView C>
inline void op_div0s(C& c, u32 rn, u32 rm) {
    // Q takes the dividend's sign, M the divisor's, and T is set when they differ, which is the
    // state the following DIV1 steps start from. With Rn = 0x80000000 and Rm = 1, Q = 1, M = 0 and
    // T = 1.
    u32 const q = rn >> 31;
    u32 const m = rm >> 31;
    c.sr() = (c.sr() & ~(kSrQ | kSrM | kSrT)) | (q << 8) | (m << 9) | (q ^ m);
}

[[nodiscard]] inline bool any_byte_equal(u32 a, u32 b) {
    // A byte of x is zero exactly where a and b agree in that position. 0x11223344 against
    // 0xAA55BB44 leaves a zero low byte, so the result is true.
    u32 const x = a ^ b;
    return (x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 ||
           (x & 0xFFu) == 0;
}

template <RegisterView C>
inline void op_addc(C& c, u32& rn, u32 rm) {
    // The 64-bit sum keeps the carry in bit 32, whichever of the two additions produced it. Rn =
    // 0xFFFFFFFF, Rm = 0 and T = 1 give 0x100000000, so Rn becomes 0 and T stays 1.
    std::uint64_t const r = static_cast<std::uint64_t>(rn) + rm + t_bit(c);
    rn = static_cast<u32>(r);
    set_t(c, (r >> 32) != 0);
}

template <RegisterView C>
inline void op_subc(C& c, u32& rn, u32 rm) {
    // A borrow wraps the 64-bit value and sets its whole upper half, so testing bit 32 is enough.
    // 0 - 0 with T = 1 leaves 0xFFFFFFFF in Rn and T = 1.
    std::uint64_t const r = static_cast<std::uint64_t>(rn) - rm - t_bit(c);
    rn = static_cast<u32>(r);
    set_t(c, ((r >> 32) & 1) != 0);
}

template <RegisterView C>
inline void op_negc(C& c, u32& rn, u32 rm) {
    // The old Rn is not an input here; it only receives the result. T stays clear only when Rm and
    // T are both 0, which lets a multiword negation run from the low word upwards.
    std::uint64_t const r = std::uint64_t{0} - rm - t_bit(c);
    rn = static_cast<u32>(r);
    set_t(c, ((r >> 32) & 1) != 0);
}

template <RegisterView C>
inline void op_addv(C& c, u32& rn, u32 rm) {
    u32 const r = rn + rm;
    // Signed overflow needs operands of equal sign and a result of the other sign: 0x7FFFFFFF + 1
    // = 0x80000000 sets T. The test uses the old Rn, so Rn must be assigned after it.
    set_t(c, ((~(rn ^ rm) & (rn ^ r)) >> 31) != 0);
    rn = r;
}

template <RegisterView C>
inline void op_subv(C& c, u32& rn, u32 rm) {
    u32 const r = rn - rm;
    // A subtraction can overflow only when the operand signs differ, hence no inversion of the
    // first term as in op_addv. 0x80000000 - 1 = 0x7FFFFFFF sets T.
    set_t(c, (((rn ^ rm) & (rn ^ r)) >> 31) != 0);
    rn = r;
}

template <RegisterView C>
inline void op_rotcl(C& c, u32& rn) {
    // T is both input and output. The outgoing bit is saved first, the old T enters bit 0, and
    // only then is T replaced: Rn = 0x80000001 with T = 0 gives Rn = 2 and T = 1.
    u32 const out = rn >> 31;
    rn = (rn << 1) | t_bit(c);
    set_t(c, out != 0);
}

template <RegisterView C>
inline void op_rotcr(C& c, u32& rn) {
    // The mirror of op_rotcl, with the old T entering at bit 31: Rn = 1 with T = 1 gives Rn =
    // 0x80000000 and T = 1.
    u32 const out = rn & 1;
    rn = (rn >> 1) | (t_bit(c) << 31);
    set_t(c, out != 0);
}

template <RegisterView C>
inline void op_shift_left(C& c, u32& rn) {
    // T must be taken before the shift discards bit 31.
    set_t(c, (rn >> 31) != 0);
    rn <<= 1;
}

template <RegisterView C>
inline void op_tas(C& c, u32 address) {
    // T reports the byte as it was before the write, and the write happens whether or not it was
    // zero. A byte of 0x00 gives T = 1 and becomes 0x80; a second TAS on it gives T = 0.
    u32 const b = c.read8(address);
    set_t(c, b == 0);
    c.write8(address, b | 0x80);
}

template <RegisterView C>
inline void op_mac_w(C& c, u32& rn, u32& rm) {
    // Rn is advanced before Rm is read, which matters when both name one register: with R1 =
    // 0x1000 the operands come from 0x1000 and 0x1002, and R1 ends at 0x1004. Reading both first
    // would use the same word twice.
    auto const a = static_cast<std::int16_t>(c.read16(rn));
    rn += 2;
    auto const b = static_cast<std::int16_t>(c.read16(rm));
    rm += 2;
    mac_w(c, a, b);
}

template <RegisterView C>
inline void op_mac_l(C& c, u32& rn, u32& rm) {
    // Same order as op_mac_w with longs, so a shared register supplies two successive longs and
    // moves on by 8.
    auto const a = as_signed(c.read32(rn));
    rn += 4;
    auto const b = as_signed(c.read32(rm));
    rm += 4;
    mac_l(c, a, b);
}

template <RegisterView C>
inline void op_dmuls(C& c, u32 rn, u32 rm) {
    // One operand is widened before the multiplication so that the full product survives. -1 times
    // 2 gives MACH = 0xFFFFFFFF and MACL = 0xFFFFFFFE, where op_dmulu gives MACH = 1 for the same
    // bits.
    auto const p =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(as_signed(rn)) * as_signed(rm));
    c.mach() = static_cast<u32>(p >> 32);
    c.macl() = static_cast<u32>(p);
}

template <RegisterView C>
inline void op_dmulu(C& c, u32 rn, u32 rm) {
    std::uint64_t const p = static_cast<std::uint64_t>(rn) * rm;
    c.mach() = static_cast<u32>(p >> 32);
    c.macl() = static_cast<u32>(p);
}

// Stores of Rm to @-Rn take the value first, so MOV.L R1,@-R1 stores the old R1.
template <int kSize, RegisterView C>
inline void store_predec(C& c, u32& rn, u32 value) {
    // The size must be 1, 2 or 4; with another value no store is compiled in, yet the register
    // would still move.
    u32 const address = rn - kSize;
    if constexpr (kSize == 1) c.write8(address, value);
    if constexpr (kSize == 2) c.write16(address, value);
    if constexpr (kSize == 4) c.write32(address, value);
    rn = address;
}

// Loads from @Rm+ leave the loaded value in Rn when both are the same register.
template <int kSize, RegisterView C>
inline void load_postinc(C& c, unsigned n, unsigned m) {
    // Registers come as indices, not references, so that n and m can be compared. If R1 = 0x1000
    // points at the byte 0x80, MOV.B @R1+,R1 leaves 0xFFFFFF80, and the increment is skipped
    // because the load replaces it.
    u32 const address = c.r(m);
    u32 value;
    if constexpr (kSize == 1) value = sext8(c.read8(address));
    if constexpr (kSize == 2) value = sext16(c.read16(address));
    if constexpr (kSize == 4) value = c.read32(address);
    if (n != m) c.r(m) = address + kSize;
    c.r(n) = value;
}

template <RegisterView C>
inline void push_long(C& c, u32& rn, u32 value) {
    rn -= 4;
    c.write32(rn, value);
}

template <RegisterView C>
[[nodiscard]] inline u32 pop_long(C& c, u32& rm) {
    u32 const v = c.read32(rm);
    rm += 4;
    return v;
}

// Exceptions stack SR, then the return address, and jump through the table.
template <RegisterView C>
[[nodiscard]] inline u32 enter_exception(C& c, u32 return_pc, u32 vector_address) {
    // The return address ends on top of the stack, where rte_pop looks first. Neither PC nor the
    // interrupt mask changes here: the caller takes the returned handler address as PC, and must
    // raise any mask afterwards, or the stacked SR would hold the new mask. vector_address is the
    // address of the table entry, not the vector number.
    push32(c, c.sr());
    push32(c, return_pc);
    return c.read32(vector_address);
}

// RTE's pops: PC first, then SR, each a long from R15. Returns the new PC.
template <RegisterView C>
[[nodiscard]] inline u32 rte_pop(C& c) {
    // With R15 = 0x2000, PC comes from 0x2000 and SR from 0x2004, and R15 ends at 0x2008. The new
    // PC is returned rather than stored, so the caller decides when it takes effect.
    u32 const next = c.read32(c.r(15));
    c.r(15) += 4;
    set_sr(c, c.read32(c.r(15)));
    c.r(15) += 4;
    return next;
}

// Whether the CPU may go on without the slice loop: budget left, not asleep,
// and no interrupt pending above the mask. The sleep flag and the pending
// level are always the record's: callbacks change them.
template <RegisterView C>
[[nodiscard]] inline bool may_go_on(C& c) {
    State const& s = c.state();
    if (c.budget() <= 0) return false;
    // Awake with nothing asserted, the usual case, is one load of the two
    // bytes side by side.
    static_assert(offsetof(State, irq_level) == offsetof(State, sleeping) + 1);
    // Copying the bytes avoids an aliased or misaligned 16-bit access. Byte order does not matter,
    // since the pair is only compared with zero.
    std::uint16_t quiet;
    std::memcpy(&quiet, reinterpret_cast<unsigned char const*>(&s) + offsetof(State, sleeping), 2);
    if (quiet == 0) return true;
    // The mask is SR bits 4-7, and a request must be strictly above it to stop execution: level 5
    // under mask 5 goes on, level 6 does not.
    return s.sleeping == 0 && (s.irq_level == 0 || s.irq_level <= ((c.sr() & kSrImask) >> 4));
}

// Operations that write guest memory, after which translated code checks its
// own code for changes.
[[nodiscard]] constexpr bool stores(Op op) {
    // This list has to match the cases of perform that call a write function, including the pushes
    // and the read-modify-write forms. A new store left out falls to the default, and translated
    // code would then skip its check after it.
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
template <Op kOp, RegisterView C>
[[gnu::always_inline]] inline void perform(C& c, Insn const& i) {
    // These references are formed for every operation, so n and m must be valid register numbers
    // even where a case ignores them. rn, rm and r0 may all be the same register, and a case that
    // writes one changes the others.
    u32& rn = c.r(i.n);
    u32& rm = c.r(i.m);
    u32& r0 = c.r(0);
    // Used as it stands, without scaling: displacements must already be byte offsets and
    // immediates already extended. A negative value wraps, so adding 0xFFFFFFFC subtracts 4.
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

        case Op::StcSr: rn = c.sr(); break;
        case Op::StcGbr: rn = c.gbr(); break;
        case Op::StcVbr: rn = c.vbr(); break;
        case Op::StsMach: rn = c.mach(); break;
        case Op::StsMacl: rn = c.macl(); break;
        case Op::StsPr: rn = c.pr(); break;
        case Op::MovBStoreR0Index: c.write8(rn + r0, rm); break;
        case Op::MovWStoreR0Index: c.write16(rn + r0, rm); break;
        case Op::MovLStoreR0Index: c.write32(rn + r0, rm); break;
        // The low 32 bits of a product are the same for signed and unsigned operands, so one form
        // serves both. MACH is left alone.
        case Op::MulL: c.macl() = rn * rm; break;
        case Op::Clrt: set_t(c, false); break;
        case Op::Sett: set_t(c, true); break;
        case Op::Clrmac:
            c.mach() = 0;
            c.macl() = 0;
            break;
        case Op::Nop: break;
        case Op::Div0u: c.sr() &= ~(kSrM | kSrQ | kSrT); break;
        case Op::Movt: rn = t_bit(c); break;
        // Only marks the record as asleep; may_go_on then returns false, which is what ends the
        // run.
        case Op::Sleep: c.state().sleeping = 1; break;
        case Op::MovBLoadR0Index: rn = sext8(c.read8(rm + r0)); break;
        case Op::MovWLoadR0Index: rn = sext16(c.read16(rm + r0)); break;
        case Op::MovLLoadR0Index: rn = c.read32(rm + r0); break;
        case Op::MacL: op_mac_l(c, rn, rm); break;
        case Op::MovLStoreDisp: c.write32(rn + imm, rm); break;
        case Op::MovBStore: c.write8(rn, rm); break;
        case Op::MovWStore: c.write16(rn, rm); break;
        case Op::MovLStore: c.write32(rn, rm); break;
        case Op::MovBStorePredec: store_predec<1>(c, rn, rm); break;
        case Op::MovWStorePredec: store_predec<2>(c, rn, rm); break;
        case Op::MovLStorePredec: store_predec<4>(c, rn, rm); break;
        case Op::Div0s: op_div0s(c, rn, rm); break;
        case Op::Tst: set_t(c, (rn & rm) == 0); break;
        case Op::And: rn &= rm; break;
        case Op::Xor: rn ^= rm; break;
        case Op::Or: rn |= rm; break;
        case Op::CmpStr: set_t(c, any_byte_equal(rn, rm)); break;
        // Takes the middle 32 bits of Rm:Rn: Rm = 0x11112222 and Rn = 0x33334444 give 0x22223333.
        case Op::Xtrct: rn = (rm << 16) | (rn >> 16); break;
        case Op::MuluW: c.macl() = (rn & 0xFFFF) * (rm & 0xFFFF); break;
        case Op::MulsW:
            c.macl() = static_cast<u32>(as_signed(sext16(rn)) * as_signed(sext16(rm)));
            break;
        case Op::CmpEq: set_t(c, rn == rm); break;
        // HS and HI compare unsigned, GE and GT signed: for Rn = 0xFFFFFFFF and Rm = 1, HS sets T
        // and GE clears it.
        case Op::CmpHs: set_t(c, rn >= rm); break;
        case Op::CmpGe: set_t(c, as_signed(rn) >= as_signed(rm)); break;
        // The divisor is passed as a copy, so updating rn cannot change it midway when n and m are
        // the same register.
        case Op::Div1: div1(c, rn, u32{rm}); break;
        case Op::DmuluL: op_dmulu(c, rn, rm); break;
        case Op::CmpHi: set_t(c, rn > rm); break;
        case Op::CmpGt: set_t(c, as_signed(rn) > as_signed(rm)); break;
        case Op::Sub: rn -= rm; break;
        case Op::Subc: op_subc(c, rn, rm); break;
        case Op::Subv: op_subv(c, rn, rm); break;
        case Op::Add: rn += rm; break;
        case Op::DmulsL: op_dmuls(c, rn, rm); break;
        case Op::Addc: op_addc(c, rn, rm); break;
        case Op::Addv: op_addv(c, rn, rm); break;
        case Op::Shll:
        case Op::Shal: op_shift_left(c, rn); break;
        case Op::Dt:
            // T is set on reaching zero, not on passing it: a count of 1 sets T, while a count of
            // 0 wraps to 0xFFFFFFFF and clears it.
            rn -= 1;
            set_t(c, rn == 0);
            break;
        case Op::Shlr:
            set_t(c, (rn & 1) != 0);
            rn >>= 1;
            break;
        case Op::CmpPz: set_t(c, as_signed(rn) >= 0); break;
        case Op::Shar:
            set_t(c, (rn & 1) != 0);
            // The signed shift copies bit 31 downwards: 0x80000000 becomes 0xC0000000, where SHLR
            // would give 0x40000000.
            rn = static_cast<u32>(as_signed(rn) >> 1);
            break;
        case Op::StsLMach: push_long(c, rn, c.mach()); break;
        case Op::StsLMacl: push_long(c, rn, c.macl()); break;
        case Op::StsLPr: push_long(c, rn, c.pr()); break;
        case Op::StcLSr: push_long(c, rn, c.sr()); break;
        case Op::StcLGbr: push_long(c, rn, c.gbr()); break;
        case Op::StcLVbr: push_long(c, rn, c.vbr()); break;
        case Op::Rotl:
            // T receives a copy of the bit that wraps round, but unlike in op_rotcl the old T does
            // not enter Rn.
            set_t(c, (rn >> 31) != 0);
            rn = (rn << 1) | (rn >> 31);
            break;
        case Op::Rotcl: op_rotcl(c, rn); break;
        case Op::Rotr:
            set_t(c, (rn & 1) != 0);
            rn = (rn >> 1) | (rn << 31);
            break;
        case Op::CmpPl: set_t(c, as_signed(rn) > 0); break;
        case Op::Rotcr: op_rotcr(c, rn); break;
        // The single register of LDS, LDC and their @Rm+ forms is in n.
        case Op::LdsLMach: c.mach() = pop_long(c, rn); break;
        case Op::LdsLMacl: c.macl() = pop_long(c, rn); break;
        case Op::LdsLPr: c.pr() = pop_long(c, rn); break;
        // The new mask counts at once for may_go_on, which reads SR afresh, so a waiting interrupt
        // can become acceptable right after this load.
        case Op::LdcLSr: set_sr(c, pop_long(c, rn)); break;
        case Op::LdcLGbr: c.gbr() = pop_long(c, rn); break;
        case Op::LdcLVbr: c.vbr() = pop_long(c, rn); break;
        case Op::Shll2: rn <<= 2; break;
        case Op::Shll8: rn <<= 8; break;
        case Op::Shll16: rn <<= 16; break;
        case Op::Shlr2: rn >>= 2; break;
        case Op::Shlr8: rn >>= 8; break;
        case Op::Shlr16: rn >>= 16; break;
        case Op::LdsMach: c.mach() = rn; break;
        case Op::LdsMacl: c.macl() = rn; break;
        case Op::LdsPr: c.pr() = rn; break;
        case Op::TasB: op_tas(c, rn); break;
        case Op::LdcSr: set_sr(c, rn); break;
        case Op::LdcGbr: c.gbr() = rn; break;
        case Op::LdcVbr: c.vbr() = rn; break;
        case Op::MacW: op_mac_w(c, rn, rm); break;
        case Op::MovLLoadDisp: rn = c.read32(rm + imm); break;
        case Op::MovBLoad: rn = sext8(c.read8(rm)); break;
        case Op::MovWLoad: rn = sext16(c.read16(rm)); break;
        case Op::MovLLoad: rn = c.read32(rm); break;
        case Op::Mov: rn = rm; break;
        case Op::MovBLoadPostinc: load_postinc<1>(c, i.n, i.m); break;
        case Op::MovWLoadPostinc: load_postinc<2>(c, i.n, i.m); break;
        case Op::MovLLoadPostinc: load_postinc<4>(c, i.n, i.m); break;
        case Op::Not: rn = ~rm; break;
        // Swaps the two low bytes and keeps the upper half: 0x11223344 becomes 0x11224433.
        case Op::SwapB: rn = (rm & 0xFFFF0000u) | ((rm & 0xFFu) << 8) | ((rm >> 8) & 0xFFu); break;
        case Op::SwapW: rn = (rm << 16) | (rm >> 16); break;
        case Op::Negc: op_negc(c, rn, rm); break;
        case Op::Neg: rn = 0u - rm; break;
        case Op::ExtuB: rn = rm & 0xFFu; break;
        case Op::ExtuW: rn = rm & 0xFFFFu; break;
        case Op::ExtsB: rn = sext8(rm); break;
        case Op::ExtsW: rn = sext16(rm); break;
        case Op::AddImm: rn += imm; break;
        // These forms carry their base register in n (stores) or m (loads).
        case Op::MovBStoreR0Disp: c.write8(rn + imm, r0); break;
        case Op::MovWStoreR0Disp: c.write16(rn + imm, r0); break;
        case Op::MovBLoadR0Disp: r0 = sext8(c.read8(rm + imm)); break;
        case Op::MovWLoadR0Disp: r0 = sext16(c.read16(rm + imm)); break;
        // All 32 bits are compared, so the immediate must arrive sign-extended: an encoded 0xFF
        // matches R0 = 0xFFFFFFFF, not 0xFF.
        case Op::CmpEqImm: set_t(c, r0 == imm); break;
        // target is a finished address held in the record, so PC-relative operations do not read
        // PC here and are unaffected by where it points, as in a delay slot.
        case Op::MovWLoadPc: rn = sext16(c.read16(i.target)); break;
        case Op::MovBStoreGbr: c.write8(c.gbr() + imm, r0); break;
        case Op::MovWStoreGbr: c.write16(c.gbr() + imm, r0); break;
        case Op::MovLStoreGbr: c.write32(c.gbr() + imm, r0); break;
        case Op::MovBLoadGbr: r0 = sext8(c.read8(c.gbr() + imm)); break;
        case Op::MovWLoadGbr: r0 = sext16(c.read16(c.gbr() + imm)); break;
        case Op::MovLLoadGbr: r0 = c.read32(c.gbr() + imm); break;
        case Op::Mova: r0 = i.target; break;
        case Op::TstImm: set_t(c, (r0 & imm) == 0); break;
        // The logical immediates are zero-extended on the SH-2, so this AND also clears bits 8-31
        // of R0.
        case Op::AndImm: r0 &= imm; break;
        case Op::XorImm: r0 ^= imm; break;
        case Op::OrImm: r0 |= imm; break;
        case Op::TstB: set_t(c, (c.read8(c.gbr() + r0) & imm) == 0); break;
        case Op::AndB: {
            // One address serves both the read and the write, and T is untouched, unlike in TST.B
            // above.
            u32 const a = c.gbr() + r0;
            c.write8(a, c.read8(a) & imm);
        } break;
        case Op::XorB: {
            u32 const a = c.gbr() + r0;
            c.write8(a, c.read8(a) ^ imm);
        } break;
        case Op::OrB: {
            u32 const a = c.gbr() + r0;
            c.write8(a, c.read8(a) | imm);
        } break;
        case Op::MovLLoadPc: rn = c.read32(i.target); break;
        case Op::MovImm: rn = imm; break;
    }
}

}  // namespace sh2::ops
