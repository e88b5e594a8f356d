/*
 * Turns 68000 machine words into Insn records holding the operation, operands, size, flags, branch
 * target and cycle count. decode() resets the record, fetches the opcode and dispatches on its top
 * four bits to a group decoder, which takes extension words from a shared Rd cursor. Words must be
 * read in the order they stand in memory, because the cursor's final position gives the
 * instruction length. A decoder signals rejection by returning false, and decode() then gives the
 * record one uniform exceptional form. decode_table() runs the same path once over all 65536
 * opcodes and sorts the results into exceptions, complete entries and entries that still need
 * their extension words or address.
 */
#include "runtime/m68k.h"

#include "runtime/m68k_fill.h"

#include <array>
#include <cstdint>
#include <vector>

namespace m68k {

using fill::popcount16;
using fill::read_ea_ext;

namespace {

// Indexed by opcode bits 9-11, so 0x0640 gives 3 and selects Addi. Slot 4 is Invalid here because
// decode_group0 handles those encodings as bit operations before it reaches this table.
constexpr std::array<Op, 8> kIops = {Op::Ori,     Op::Andi, Op::Subi, Op::Addi,
                                     Op::Invalid, Op::Eori, Op::Cmpi, Op::Invalid};
// Indexed by opcode bits 6-7, for both the register and the immediate bit-number forms.
constexpr std::array<Op, 4> kBops = {Op::Btst, Op::Bchg, Op::Bclr, Op::Bset};
// Same order as kRight, so one type field indexes either table and the direction bit only chooses
// between them.
constexpr std::array<Op, 4> kLeft = {Op::Asl, Op::Lsl, Op::Roxl, Op::Rol};
constexpr std::array<Op, 4> kRight = {Op::Asr, Op::Lsr, Op::Roxr, Op::Ror};
// Operand bytes for a size field of 0, 1 or 2. There is no fourth entry, so a field of 3 has to be
// filtered out before indexing.
constexpr std::array<std::uint8_t, 3> kSizes = {1, 2, 4};

// The enumerator's value is the bit position here and also the index into the 13-entry timing
// tables below, so reordering EaMode means reordering those tables.
constexpr std::uint32_t bit(EaMode m) { return 1u << static_cast<int>(m); }

// The manual's addressing categories as sets of EaMode bits.
constexpr std::uint32_t kMemAlt = bit(EaMode::AddrInd) | bit(EaMode::PostInc) |
                                  bit(EaMode::PreDec) | bit(EaMode::Disp16) | bit(EaMode::Index8) |
                                  bit(EaMode::AbsShort) | bit(EaMode::AbsLong);
// Leaves out address registers, PC-relative modes and immediates, which makes it the usual set for
// a destination that is written.
constexpr std::uint32_t kDataAlt = bit(EaMode::DataReg) | kMemAlt;
constexpr std::uint32_t kAlterable = kDataAlt | bit(EaMode::AddrReg);
constexpr std::uint32_t kData =
    kDataAlt | bit(EaMode::PcDisp16) | bit(EaMode::PcIndex8) | bit(EaMode::Immediate);
constexpr std::uint32_t kAll = kData | bit(EaMode::AddrReg);
constexpr std::uint32_t kControlAlt = bit(EaMode::AddrInd) | bit(EaMode::Disp16) |
                                      bit(EaMode::Index8) | bit(EaMode::AbsShort) |
                                      bit(EaMode::AbsLong);
constexpr std::uint32_t kControl = kControlAlt | bit(EaMode::PcDisp16) | bit(EaMode::PcIndex8);
// Storing registers allows pre-decrement but not post-increment; loading them, in the next set, is
// the other way round.
constexpr std::uint32_t kMovemToMem = kControlAlt | bit(EaMode::PreDec);
constexpr std::uint32_t kMovemToReg = kControl | bit(EaMode::PostInc);

// Per EaMode: {byte/word, long} effective-address cycles.
constexpr std::array<std::array<std::uint8_t, 2>, 13> kEaTimes = {{
    {0, 0},
    {0, 0},
    {0, 0},
    {4, 8},
    {4, 8},
    {6, 10},
    {8, 12},
    {10, 14},
    {8, 12},
    {12, 16},
    {8, 12},
    {10, 14},
    {4, 8},
}};

// LEA, JMP and the MOVEM bases by EaMode; 0 where the mode is not allowed.
constexpr std::array<std::uint8_t, 13> kLeaTimes = {0, 0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
constexpr std::array<std::uint8_t, 13> kJmpTimes = {0, 0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};
constexpr std::array<std::uint8_t, 13> kMovemToMemTimes = {0,  0,  0,  8, 0, 8, 12,
                                                           14, 12, 16, 0, 0, 0};
constexpr std::array<std::uint8_t, 13> kMovemToRegTimes = {0,  0,  0,  12, 12, 0, 16,
                                                           18, 16, 20, 16, 18, 0};

}  // namespace

// The extension-word reader.
struct Rd {
    // Called with context and an address, and expected to return the 16-bit word there.
    FetchFn fetch;
    void* context;
    // Address of the next unread extension word. It starts two bytes after the opcode, and
    // decode() subtracts the instruction address from it to get the length.
    std::uint32_t pos;

    // Each call consumes two bytes, so a call that is skipped, repeated or made out of order
    // corrupts both the later operands and the length.
    std::uint32_t word() {
        std::uint32_t const w = fetch(context, pos);
        pos += 2;
        return w;
    }
};

// Byte and word accesses share the first column; only long operands use the second.
int ea_time(EaMode mode, bool is_long) { return kEaTimes[static_cast<int>(mode)][is_long ? 1 : 0]; }

// Maps the 3-bit mode and register fields to an EaMode, then checks it against the caller's
// allowed set. Mode 7 has no register of its own and uses the register field as a selector: mode 7
// with reg 1 is AbsLong, and reg 5 to 7 are rejected. On failure ea may already be partly written,
// so its contents count only when true is returned.
bool dec_ea(Rd& rd, int mode, int reg, int size, Ea& ea, std::uint32_t allowed) {
    ea.reg = static_cast<std::uint8_t>(reg);
    switch (mode) {
        case 0: ea.mode = EaMode::DataReg; break;
        case 1: ea.mode = EaMode::AddrReg; break;
        case 2: ea.mode = EaMode::AddrInd; break;
        case 3: ea.mode = EaMode::PostInc; break;
        case 4: ea.mode = EaMode::PreDec; break;
        case 5: ea.mode = EaMode::Disp16; break;
        case 6: ea.mode = EaMode::Index8; break;
        default:
            switch (reg) {
                case 0: ea.mode = EaMode::AbsShort; break;
                case 1: ea.mode = EaMode::AbsLong; break;
                case 2: ea.mode = EaMode::PcDisp16; break;
                case 3: ea.mode = EaMode::PcIndex8; break;
                case 4: ea.mode = EaMode::Immediate; break;
                default: return false;
            }
    }
    // Checked before any extension word is read, so a forbidden mode does not move the cursor.
    if ((allowed & bit(ea.mode)) == 0) return false;
    // The size is passed on because a long immediate takes two extension words where a byte or
    // word takes one.
    return read_ea_ext(rd, size, ea);
}

namespace {

Ea reg_ea(EaMode mode, int reg) {
    Ea ea{};
    ea.mode = mode;
    ea.reg = static_cast<std::uint8_t>(reg);
    return ea;
}

// Also used for operands that have no extension word, such as quick data and shift counts.
// Register 4 repeats the mode 7, reg 4 encoding of an immediate.
Ea imm_ea(std::uint32_t value) {
    Ea ea{};
    ea.mode = EaMode::Immediate;
    ea.reg = 4;
    ea.value = value;
    return ea;
}

// Picks out the sources for which long ADD, SUB, AND, OR, ADDA and SUBA cost 8 base cycles instead
// of 6.
bool is_reg_or_imm(EaMode m) {
    return m == EaMode::DataReg || m == EaMode::AddrReg || m == EaMode::Immediate;
}

int mem_time(Ea const& ea, int size) { return ea_time(ea.mode, size == 4); }

// Flags jump targets that depend on a register at run time. PcIndex8 belongs here because of its
// index register, while absolute and PcDisp16 targets are fixed by the instruction itself.
std::uint32_t computed_target_flag(EaMode m) {
    return (m == EaMode::AddrInd || m == EaMode::Disp16 || m == EaMode::Index8 ||
            m == EaMode::PcIndex8)
               ? kComputedTarget
               : 0;
}

// Tests run from the narrowest encoding to the widest: exact status-register opcodes, then bit 8
// for MOVEP and register-numbered bit operations, then immediate-numbered bit operations, and last
// the immediate arithmetic group.
bool decode_group0(Rd& rd, Insn& in) {
    std::uint32_t const op = in.opcode;
    int const mode = (op >> 3) & 7;
    int const reg = op & 7;
    // These six opcodes look like immediate operations whose destination is mode 7, reg 4. The
    // general path below would reject them, since kDataAlt has no immediate mode.
    switch (op) {
        case 0x003C: in.op = Op::OriCcr; break;
        case 0x007C: in.op = Op::OriSr; break;
        case 0x023C: in.op = Op::AndiCcr; break;
        case 0x027C: in.op = Op::AndiSr; break;
        case 0x0A3C: in.op = Op::EoriCcr; break;
        case 0x0A7C: in.op = Op::EoriSr; break;
        default: break;
    }
    // Depends on decode() having reset the record, so that op differs from Invalid only if the
    // switch above matched.
    if (in.op != Op::Invalid) {
        // Bit 6 separates the status register from the condition codes: it is set in 0x007C and
        // clear in 0x003C.
        bool const sr = (op & 0x40) != 0;
        std::uint32_t const w = rd.word();
        // The condition-code forms still consume a whole word but use only its low byte.
        in.imm = sr ? w : (w & 0xFF);
        in.size = sr ? 2 : 1;
        in.cycles = 20;
        in.flags = kEndsBlock | (sr ? kPrivileged : 0);
        return true;
    }
    if ((op & 0x0100) != 0) {
        int const dn = (op >> 9) & 7;
        // An address register cannot be the operand of a bit operation, so mode 1 is free to
        // encode MOVEP.
        if (mode == 1) {
            // Bit 8 is already known to be set, so this is 4 to 7. Bit 0 selects long, and 6 or 7
            // means register to memory. For 0x0348 it is 5, a long transfer into D1 at 24 cycles.
            int const opmode = (op >> 6) & 7;
            in.size = (opmode & 1) ? 4 : 2;
            in.reg = static_cast<std::uint8_t>(dn);
            Ea mem = reg_ea(EaMode::Disp16, reg);
            mem.disp = static_cast<std::int16_t>(rd.word());
            if (opmode < 6) {
                in.op = Op::MovepToReg;
                in.src = mem;
                in.dst = reg_ea(EaMode::DataReg, dn);
            } else {
                in.op = Op::MovepToMem;
                in.src = reg_ea(EaMode::DataReg, dn);
                in.dst = mem;
            }
            in.cycles = in.size == 4 ? 24 : 16;
            return true;
        }
        int const type = (op >> 6) & 3;
        in.op = kBops[type];
        in.src = reg_ea(EaMode::DataReg, dn);
        // BTST only reads its operand, so PC-relative and immediate modes are allowed; the three
        // operations that write need an alterable one.
        std::uint32_t const allowed = type == 0 ? kData : kDataAlt;
        if (!dec_ea(rd, mode, reg, 1, in.dst, allowed)) return false;
        // In a data register the operation works on all 32 bits, in memory on a single byte, and
        // size records which applies.
        if (in.dst.mode == EaMode::DataReg) {
            in.size = 4;
            in.cycles = type == 0 ? 6 : type == 2 ? 10 : 8;
        } else {
            in.size = 1;
            in.cycles = static_cast<std::int16_t>((type == 0 ? 4 : 8) + mem_time(in.dst, 1));
        }
        return true;
    }
    if (((op >> 8) & 0xF) == 8) {
        int const type = (op >> 6) & 3;
        // The bit number stands before the destination's extension words, so it must be read
        // before dec_ea runs.
        std::uint32_t const number = rd.word();
        // A bit-number word with a non-zero high byte makes the whole instruction invalid.
        if ((number & 0xFF00) != 0) return false;
        in.op = kBops[type];
        in.src = imm_ea(number);
        // Unlike the register-numbered BTST above, this form does not accept an immediate as the
        // tested operand.
        std::uint32_t const allowed = type == 0 ? (kData & ~bit(EaMode::Immediate)) : kDataAlt;
        if (!dec_ea(rd, mode, reg, 1, in.dst, allowed)) {
            // op was set before the operand was checked, so it is cleared again on failure.
            in.op = Op::Invalid;
            return false;
        }
        if (in.dst.mode == EaMode::DataReg) {
            in.size = 4;
            in.cycles = type == 0 ? 10 : type == 2 ? 14 : 12;
        } else {
            in.size = 1;
            in.cycles = static_cast<std::int16_t>((type == 0 ? 8 : 12) + mem_time(in.dst, 1));
        }
        return true;
    }
    Op const iop = kIops[(op >> 9) & 7];
    int const size_field = (op >> 6) & 3;
    // Also protects the kSizes lookup, which has no entry for a field of 3.
    if (iop == Op::Invalid || size_field == 3) return false;
    in.size = kSizes[size_field];
    // The immediate precedes the destination's extension words, so it is read first. For 0x0679,
    // ADDI.W to an absolute long address, the cursor takes one word and then two, giving a length
    // of 8.
    in.src = imm_ea(0);
    (void)read_ea_ext(rd, in.size, in.src);  // an immediate is always accepted
    if (!dec_ea(rd, mode, reg, in.size, in.dst, kDataAlt)) return false;
    in.op = iop;
    bool const is_long = in.size == 4;
    // CMPI writes nothing back, so it is cheaper than the others: a long register operand takes 14
    // cycles instead of 16, and a long memory operand has a base of 12 instead of 20.
    if (iop == Op::Cmpi) {
        in.cycles = static_cast<std::int16_t>(in.dst.mode == EaMode::DataReg
                                                  ? (is_long ? 14 : 8)
                                                  : (is_long ? 12 : 8) + mem_time(in.dst, in.size));
    } else {
        in.cycles = static_cast<std::int16_t>(
            in.dst.mode == EaMode::DataReg ? (is_long ? 16 : 8)
                                           : (is_long ? 20 : 12) + mem_time(in.dst, in.size));
    }
    return true;
}

bool decode_move(Rd& rd, Insn& in) {
    std::uint32_t const op = in.opcode;
    // MOVE numbers its sizes differently from kSizes: 1 is byte, 3 is word and 2 is long. Slot 0
    // is not reached, because decode_impl sends only top nibbles 1 to 3 here.
    static constexpr std::array<std::uint8_t, 4> kMoveSizes = {0, 1, 4, 2};
    in.size = kMoveSizes[(op >> 12) & 3];
    // An address register cannot be read as a byte.
    std::uint32_t const src_allowed = in.size == 1 ? kData : kAll;
    // Source extension words come before destination ones in memory, so the source must be decoded
    // first.
    if (!dec_ea(rd, (op >> 3) & 7, op & 7, in.size, in.src, src_allowed)) return false;
    // The destination fields are swapped compared with the source: mode in bits 6-8, register in
    // bits 9-11. In 0x2200 they give mode 0 and register 1, so it is MOVE.L D0,D1.
    int const dst_mode = (op >> 6) & 7;
    int const dst_reg = (op >> 9) & 7;
    bool const is_long = in.size == 4;
    // An address register as destination means MOVEA, which has no byte form. It is caught here
    // because kDataAlt would reject it below.
    if (dst_mode == 1) {
        if (in.size == 1) return false;
        in.op = Op::Movea;
        in.dst = reg_ea(EaMode::AddrReg, dst_reg);
        in.cycles = static_cast<std::int16_t>(4 + ea_time(in.src.mode, is_long));
        return true;
    }
    if (!dec_ea(rd, dst_mode, dst_reg, in.size, in.dst, kDataAlt)) return false;
    in.op = Op::Move;
    // A pre-decrement destination costs MOVE no more than plain address-indirect, although the
    // same mode is dearer as a source.
    EaMode const timed_dst = in.dst.mode == EaMode::PreDec ? EaMode::AddrInd : in.dst.mode;
    in.cycles =
        static_cast<std::int16_t>(4 + ea_time(in.src.mode, is_long) + ea_time(timed_dst, is_long));
    return true;
}

// Bit 8 splits off LEA and CHK first. After that bits 8-11 are even, and each remaining case uses
// the size field and often the mode to tell apart instructions that share an encoding range.
bool decode_group4(Rd& rd, Insn& in) {
    std::uint32_t const op = in.opcode;
    int const mode = (op >> 3) & 7;
    int const reg = op & 7;
    int const size_field = (op >> 6) & 3;
    if ((op & 0x0100) != 0) {
        int const an = (op >> 9) & 7;
        if (size_field == 3) {
            if (!dec_ea(rd, mode, reg, 4, in.src, kControl)) return false;
            in.op = Op::Lea;
            in.size = 4;
            in.dst = reg_ea(EaMode::AddrReg, an);
            // LEA computes an address without accessing the operand, so it has its own timing
            // table and does not use ea_time.
            in.cycles = kLeaTimes[static_cast<int>(in.src.mode)];
            return true;
        }
        if (size_field == 2) {
            if (!dec_ea(rd, mode, reg, 2, in.src, kData)) return false;
            in.op = Op::Chk;
            in.size = 2;
            in.dst = reg_ea(EaMode::DataReg, an);
            in.cycles = static_cast<std::int16_t>(10 + ea_time(in.src.mode, false));
            // CHK can raise an exception, yet it normally continues with the next instruction, so
            // only the block end is flagged.
            in.flags = kEndsBlock;
            return true;
        }
        return false;
    }
    switch ((op >> 8) & 0xF) {
        case 0x0:
        case 0x2:
        case 0x4:
        case 0x6: {
            // Bits 9-10 choose among NEGX, CLR, NEG and NOT. With a size field of 3 the same bits
            // choose the status-register moves, so 0x44C0 has group 2 and is a move to the
            // condition codes.
            int const group = (op >> 9) & 3;
            if (size_field == 3) {
                if (group == 0) {
                    if (!dec_ea(rd, mode, reg, 2, in.dst, kDataAlt)) return false;
                    // Reading the status register is not privileged on the 68000, so no flag is
                    // set.
                    in.op = Op::MoveFromSr;
                    in.size = 2;
                    in.cycles = static_cast<std::int16_t>(
                        in.dst.mode == EaMode::DataReg ? 6 : 8 + mem_time(in.dst, 2));
                    return true;
                }
                if (group == 1) return false;
                if (!dec_ea(rd, mode, reg, 2, in.src, kData)) return false;
                in.op = group == 2 ? Op::MoveToCcr : Op::MoveToSr;
                // Both moves read a word operand, even when only the condition codes are the
                // destination.
                in.size = 2;
                in.cycles = static_cast<std::int16_t>(12 + ea_time(in.src.mode, false));
                in.flags = kEndsBlock | (group == 3 ? kPrivileged : 0);
                return true;
            }
            static constexpr std::array<Op, 4> kUnary = {Op::Negx, Op::Clr, Op::Neg, Op::Not};
            in.size = kSizes[size_field];
            if (!dec_ea(rd, mode, reg, in.size, in.dst, kDataAlt)) return false;
            in.op = kUnary[group];
            bool const is_long = in.size == 4;
            in.cycles = static_cast<std::int16_t>(
                in.dst.mode == EaMode::DataReg ? (is_long ? 6 : 4)
                                               : (is_long ? 12 : 8) + mem_time(in.dst, in.size));
            return true;
        }
        case 0x8:
            if (size_field == 0) {
                if (!dec_ea(rd, mode, reg, 1, in.dst, kDataAlt)) return false;
                in.op = Op::Nbcd;
                in.size = 1;
                in.cycles = static_cast<std::int16_t>(
                    in.dst.mode == EaMode::DataReg ? 6 : 8 + mem_time(in.dst, 1));
                return true;
            }
            if (size_field == 1) {
                // A data register is not a control mode, so PEA cannot use mode 0 and SWAP takes
                // that encoding.
                if (mode == 0) {
                    in.op = Op::Swap;
                    in.size = 4;
                    in.dst = reg_ea(EaMode::DataReg, reg);
                    in.cycles = 4;
                    return true;
                }
                if (!dec_ea(rd, mode, reg, 4, in.src, kControl)) return false;
                in.op = Op::Pea;
                in.size = 4;
                // The address calculation costs the same as in LEA; the extra 8 cycles are for
                // pushing a longword.
                in.cycles = static_cast<std::int16_t>(kLeaTimes[static_cast<int>(in.src.mode)] + 8);
                return true;
            }
            in.size = size_field == 3 ? 4 : 2;
            // MOVEM cannot have a data register as its memory operand, so mode 0 here encodes EXT.
            if (mode == 0) {
                in.op = Op::Ext;
                in.dst = reg_ea(EaMode::DataReg, reg);
                in.cycles = 4;
                return true;
            }
            // The register mask directly follows the opcode, ahead of any address extension words.
            in.imm = rd.word();
            if (!dec_ea(rd, mode, reg, in.size, in.dst, kMovemToMem)) return false;
            in.op = Op::MovemToMem;
            // The base time depends on the mode, and each register in the mask adds 4 cycles for a
            // word or 8 for a long. A long transfer with mask 0x00FF adds 64.
            in.cycles = static_cast<std::int16_t>(kMovemToMemTimes[static_cast<int>(in.dst.mode)] +
                                                  popcount16(in.imm) * (in.size == 4 ? 8 : 4));
            return true;
        case 0xA:
            // This opcode has the bit pattern of TAS with an immediate operand, so it must be
            // matched before TAS. It returns false with op set, which lets decode() tell it from
            // an invalid encoding.
            if (op == 0x4AFC) {
                in.op = Op::Illegal;
                in.flags = kTransfers | kEndsBlock | kNoFallThrough;
                return false;
            }
            if (size_field == 3) {
                if (!dec_ea(rd, mode, reg, 1, in.dst, kDataAlt)) return false;
                in.op = Op::Tas;
                in.size = 1;
                in.cycles = static_cast<std::int16_t>(
                    in.dst.mode == EaMode::DataReg ? 4 : 14 + mem_time(in.dst, 1));
                return true;
            }
            in.size = kSizes[size_field];
            if (!dec_ea(rd, mode, reg, in.size, in.dst, kDataAlt)) return false;
            in.op = Op::Tst;
            in.cycles = static_cast<std::int16_t>(4 + mem_time(in.dst, in.size));
            return true;
        case 0xC: {
            if (size_field < 2) return false;
            in.size = size_field == 3 ? 4 : 2;
            // As in the storing form, the mask is read before the address extension words.
            in.imm = rd.word();
            if (!dec_ea(rd, mode, reg, in.size, in.src, kMovemToReg)) return false;
            in.op = Op::MovemToReg;
            in.cycles = static_cast<std::int16_t>(kMovemToRegTimes[static_cast<int>(in.src.mode)] +
                                                  popcount16(in.imm) * (in.size == 4 ? 8 : 4));
            return true;
        }
        case 0xE:
            if (size_field == 2 || size_field == 3) {
                if (!dec_ea(rd, mode, reg, 4, in.src, kControl)) return false;
                bool const jsr = size_field == 2;
                in.op = jsr ? Op::Jsr : Op::Jmp;
                int const jmp = kJmpTimes[static_cast<int>(in.src.mode)];
                // JSR costs 8 cycles more than JMP with the same mode because it pushes a return
                // address.
                in.cycles = static_cast<std::int16_t>(jsr ? jmp + 8 : jmp);
                // JSR is marked as a call and execution is expected to come back after it, while
                // JMP is marked as not falling through.
                in.flags = static_cast<std::uint16_t>(kTransfers | (jsr ? kCall : kNoFallThrough) |
                                                      computed_target_flag(in.src.mode));
                // For these three modes the destination is fixed by the instruction, and value is
                // used as the finished address, so a PC-relative operand must already be resolved
                // there. For the other modes target stays at its reset value.
                if (in.src.mode == EaMode::AbsShort || in.src.mode == EaMode::AbsLong ||
                    in.src.mode == EaMode::PcDisp16) {
                    in.target = in.src.value;
                }
                return true;
            }
            if (size_field == 0) return false;
            // Only a size field of 1 gets here, which covers 0x4E40 to 0x4E7F. Cases below that
            // assign no cycles keep the 4 that decode() set beforehand.
            switch ((op >> 3) & 7) {
                // The trap number takes four bits, so its top bit falls into the mode field and
                // two cases are needed: 0x4E4F has mode 1 and number 15.
                case 0:
                case 1:
                    in.op = Op::Trap;
                    in.imm = op & 15;
                    in.flags = kTransfers | kComputedTarget | kEndsBlock | kNoFallThrough;
                    return true;
                case 2:
                    in.op = Op::Link;
                    in.reg = static_cast<std::uint8_t>(reg);
                    // Sign-extended to 32 bits so that it can be added to an address directly:
                    // 0xFFF8 becomes 0xFFFFFFF8, or -8.
                    in.imm = static_cast<std::uint32_t>(static_cast<std::int16_t>(rd.word()));
                    in.cycles = 16;
                    return true;
                case 3:
                    in.op = Op::Unlk;
                    in.reg = static_cast<std::uint8_t>(reg);
                    in.cycles = 12;
                    return true;
                case 4:
                case 5:
                    in.op = mode == 4 ? Op::MoveToUsp : Op::MoveFromUsp;
                    in.reg = static_cast<std::uint8_t>(reg);
                    in.flags = kPrivileged;
                    return true;
                case 6:
                    switch (reg) {
                        case 0:
                            in.op = Op::Reset;
                            in.cycles = 132;
                            in.flags = kEndsBlock | kPrivileged;
                            return true;
                        case 1: in.op = Op::Nop; return true;
                        case 2:
                            in.op = Op::Stop;
                            in.imm = rd.word();
                            in.flags = kEndsBlock | kPrivileged;
                            return true;
                        case 3:
                            in.op = Op::Rte;
                            in.cycles = 20;
                            // RTE restores the status register and is privileged; RTS and RTR pop
                            // their return address too but may run in user mode.
                            in.flags = kTransfers | kReturn | kComputedTarget | kNoFallThrough |
                                       kPrivileged;
                            return true;
                        case 5:
                            in.op = Op::Rts;
                            in.cycles = 16;
                            in.flags = kTransfers | kReturn | kComputedTarget | kNoFallThrough;
                            return true;
                        case 6:
                            // TRAPV traps only on overflow, so the block ends but falling through
                            // remains possible.
                            in.op = Op::Trapv;
                            in.flags = kEndsBlock;
                            return true;
                        case 7:
                            in.op = Op::Rtr;
                            in.cycles = 20;
                            in.flags = kTransfers | kReturn | kComputedTarget | kNoFallThrough;
                            return true;
                        // Only register value 4 arrives here: 0x4E74, which later processors use
                        // for RTD.
                        default: return false;
                    }
                default: return false;
            }
        default: return false;
    }
}

// A size field of 3 means DBcc for mode 1 and Scc for the other modes; the remaining sizes are
// ADDQ and SUBQ.
bool decode_group5(Rd& rd, Insn& in) {
    std::uint32_t const op = in.opcode;
    int const mode = (op >> 3) & 7;
    int const reg = op & 7;
    int const size_field = (op >> 6) & 3;
    if (size_field == 3) {
        in.cond = (op >> 8) & 15;
        if (mode == 1) {
            in.op = Op::Dbcc;
            in.size = 2;
            in.dst = reg_ea(EaMode::DataReg, reg);
            // Taken before word() moves the cursor, because the displacement counts from the
            // address of its own word. For a DBcc at 0x1000 with displacement 0xFFFE, the base is
            // 0x1002 and the target 0x1000.
            std::uint32_t const at = rd.pos;
            in.target = at + static_cast<std::uint32_t>(static_cast<std::int16_t>(rd.word()));
            in.cycles = 10;
            in.flags = kTransfers | kConditional;
            return true;
        }
        if (!dec_ea(rd, mode, reg, 1, in.dst, kDataAlt)) return false;
        in.op = Op::Scc;
        in.size = 1;
        in.cycles =
            static_cast<std::int16_t>(in.dst.mode == EaMode::DataReg ? 4 : 8 + mem_time(in.dst, 1));
        return true;
    }
    in.size = kSizes[size_field];
    std::uint32_t const data = (op >> 9) & 7;
    // Three bits encode 1 to 8, with 0 standing for 8.
    in.src = imm_ea(data == 0 ? 8 : data);
    // Byte operations on address registers do not exist, so mode 1 is allowed only for word and
    // long.
    std::uint32_t const allowed = in.size == 1 ? kDataAlt : kAlterable;
    if (!dec_ea(rd, mode, reg, in.size, in.dst, allowed)) return false;
    in.op = (op & 0x0100) ? Op::Subq : Op::Addq;
    bool const is_long = in.size == 4;
    if (in.dst.mode == EaMode::DataReg) {
        in.cycles = is_long ? 8 : 4;
    } else if (in.dst.mode == EaMode::AddrReg) {
        // An address register costs 8 cycles for either size, whereas a data register takes 4 for
        // a word.
        in.cycles = 8;
    } else {
        in.cycles = static_cast<std::int16_t>((is_long ? 12 : 8) + mem_time(in.dst, in.size));
    }
    return true;
}

bool decode_branch(Rd& rd, Insn& in) {
    std::uint32_t const op = in.opcode;
    std::uint32_t const disp8 = op & 0xFF;
    // Later processors use 0xFF to announce a 32-bit displacement; it is not accepted as a
    // displacement of -1.
    if (disp8 == 0xFF) return false;
    in.cond = (op >> 8) & 15;
    if (disp8 == 0) {
        // For branches size is the width of the displacement, not of any data operand.
        in.size = 2;
        std::uint32_t const at = rd.pos;
        in.target = at + static_cast<std::uint32_t>(static_cast<std::int16_t>(rd.word()));
    } else {
        in.size = 1;
        // Both forms count from the address after the opcode, and the unsigned addition wraps as
        // needed for negative displacements. 0x60FE at 0x1000 adds -2 to 0x1002 and so branches to
        // itself.
        in.target = in.pc + 2 + static_cast<std::uint32_t>(static_cast<std::int8_t>(disp8));
    }
    // Conditions 0 and 1 would mean always and never in a conditional branch; their encodings
    // serve as BRA and BSR.
    if (in.cond == 0) {
        in.op = Op::Bra;
        in.cycles = 10;
        in.flags = kTransfers | kNoFallThrough;
    } else if (in.cond == 1) {
        in.op = Op::Bsr;
        in.cycles = 18;
        in.flags = kTransfers | kCall;
    } else {
        in.op = Op::Bcc;
        in.cycles = 10;
        in.flags = kTransfers | kConditional;
    }
    return true;
}

// OR, SUB, AND, ADD and CMP against a data register, and their register-to-memory forms.
bool decode_two_operand(Rd& rd, Insn& in, Op op_kind) {
    std::uint32_t const op = in.opcode;
    int const mode = (op >> 3) & 7;
    int const reg = op & 7;
    int const dn = (op >> 9) & 7;
    int const opmode = (op >> 6) & 7;
    // Callers must have taken out opmodes 3 and 7, which would index past the end of kSizes. They
    // also remove the extended, BCD and exchange forms, which share opmodes 4 to 6 with the memory
    // forms below.
    in.size = kSizes[opmode & 3];
    bool const is_long = in.size == 4;
    bool const arithmetic = op_kind == Op::Add || op_kind == Op::Sub || op_kind == Op::Cmp;
    if (opmode < 4 || op_kind == Op::Cmp) {
        // ADD, SUB and CMP may read an address register as a word or long, while AND and OR never
        // may.
        std::uint32_t allowed = arithmetic ? kAll : kData;
        if (in.size == 1) allowed &= ~bit(EaMode::AddrReg);
        if (!dec_ea(rd, mode, reg, in.size, in.src, allowed)) return false;
        in.dst = reg_ea(EaMode::DataReg, dn);
        in.op = op_kind;
        int const ea = ea_time(in.src.mode, is_long);
        if (op_kind == Op::Cmp) {
            in.cycles = static_cast<std::int16_t>((is_long ? 6 : 4) + ea);
        } else if (!is_long) {
            in.cycles = static_cast<std::int16_t>(4 + ea);
        } else {
            // A long source from a register or immediate has a base of 8 cycles and one from
            // memory 6; CMP above uses 6 for both.
            in.cycles = static_cast<std::int16_t>((is_reg_or_imm(in.src.mode) ? 8 : 6) + ea);
        }
        return true;
    }
    in.src = reg_ea(EaMode::DataReg, dn);
    // Only memory is allowed as destination. Register modes left over at this point are therefore
    // rejected as invalid.
    if (!dec_ea(rd, mode, reg, in.size, in.dst, kMemAlt)) return false;
    in.op = op_kind;
    in.cycles = static_cast<std::int16_t>((is_long ? 12 : 8) + mem_time(in.dst, in.size));
    return true;
}

// ADDA, SUBA, CMPA.
bool decode_address_arith(Rd& rd, Insn& in, Op op_kind) {
    std::uint32_t const op = in.opcode;
    // Bit 8 separates opmode 3, word, from opmode 7, long; the caller has already ruled out the
    // others.
    in.size = (op & 0x0100) ? 4 : 2;
    if (!dec_ea(rd, (op >> 3) & 7, op & 7, in.size, in.src, kAll)) return false;
    in.dst = reg_ea(EaMode::AddrReg, (op >> 9) & 7);
    in.op = op_kind;
    bool const is_long = in.size == 4;
    int const ea = ea_time(in.src.mode, is_long);
    if (op_kind == Op::Cmpa) {
        in.cycles = static_cast<std::int16_t>(6 + ea);
    } else if (!is_long) {
        // A word operation costs more than the long memory form's base of 6, since the address
        // register is still updated at full width.
        in.cycles = static_cast<std::int16_t>(8 + ea);
    } else {
        in.cycles = static_cast<std::int16_t>((is_reg_or_imm(in.src.mode) ? 8 : 6) + ea);
    }
    return true;
}

// ABCD, SBCD, ADDX, SUBX: both data registers or both pre-decrement.
void decode_extended(Insn& in, Op op_kind, int size) {
    // Nothing is read from the cursor and nothing can fail, because the caller has already matched
    // the bit pattern. Bit 3 switches both operands together, so 0xC109 is ABCD from -(A1) to
    // -(A0).
    std::uint32_t const op = in.opcode;
    bool const memory = (op & 0x0008) != 0;
    EaMode const m = memory ? EaMode::PreDec : EaMode::DataReg;
    in.op = op_kind;
    in.size = static_cast<std::uint8_t>(size);
    in.src = reg_ea(m, op & 7);
    in.dst = reg_ea(m, (op >> 9) & 7);
    if (op_kind == Op::Abcd || op_kind == Op::Sbcd) {
        in.cycles = memory ? 18 : 6;
    } else {
        in.cycles = static_cast<std::int16_t>(memory ? (size == 4 ? 30 : 18) : (size == 4 ? 8 : 4));
    }
}

// Serves top nibbles 8 and C, which share a layout: OR, divide and SBCD for one, AND, multiply and
// ABCD for the other. The special forms must be recognised before decode_two_operand, which would
// reject their register operands.
bool decode_group8c(Rd& rd, Insn& in, bool is_and) {
    std::uint32_t const op = in.opcode;
    int const opmode = (op >> 6) & 7;
    int const dn = (op >> 9) & 7;
    if (opmode == 3 || opmode == 7) {
        if (!dec_ea(rd, (op >> 3) & 7, op & 7, 2, in.src, kData)) return false;
        in.size = 2;
        in.dst = reg_ea(EaMode::DataReg, dn);
        int const ea = ea_time(in.src.mode, false);
        if (is_and) {
            in.op = opmode == 3 ? Op::Mulu : Op::Muls;
            // Holds only the operand's address time. On the 68000 the multiplication itself takes
            // a time that depends on the source value, which is not known while decoding.
            in.cycles = static_cast<std::int16_t>(ea);
        } else {
            in.op = opmode == 3 ? Op::Divu : Op::Divs;
            in.cycles = static_cast<std::int16_t>((opmode == 3 ? 140 : 158) + ea);
            // A division by zero raises an exception, so divides end the block where multiplies do
            // not.
            in.flags = kEndsBlock;
        }
        return true;
    }
    // Matches bit 8 set, size 0 and bits 4-5 clear, while bit 3 stays free to choose registers or
    // pre-decrement.
    if ((op & 0x01F0) == 0x0100) {
        decode_extended(in, is_and ? Op::Abcd : Op::Sbcd, 1);
        return true;
    }
    if (is_and) {
        std::uint32_t const exg = op & 0x01F8;
        // The three patterns are data with data, address with address, and data with address. In
        // the mixed form the data register comes from bits 9-11 and the address register from bits
        // 0-2.
        if (exg == 0x0140 || exg == 0x0148 || exg == 0x0188) {
            in.op = Op::Exg;
            in.size = 4;
            in.src = reg_ea(exg == 0x0148 ? EaMode::AddrReg : EaMode::DataReg, dn);
            in.dst = reg_ea(exg == 0x0140 ? EaMode::DataReg : EaMode::AddrReg, op & 7);
            in.cycles = 6;
            return true;
        }
    }
    return decode_two_operand(rd, in, is_and ? Op::And : Op::Or);
}

bool decode_add_sub(Rd& rd, Insn& in, bool is_add) {
    std::uint32_t const op = in.opcode;
    int const opmode = (op >> 6) & 7;
    // Must come before the extended test below, whose mask ignores bits 6-7 and would also match
    // opmode 7 with modes 0 and 1.
    if (opmode == 3 || opmode == 7)
        return decode_address_arith(rd, in, is_add ? Op::Adda : Op::Suba);
    // Bit 8 set with bits 4-5 clear means opmode 4 to 6 with mode 0 or 1. ADD and SUB to memory
    // cannot use those modes, so ADDX and SUBX occupy them.
    if ((op & 0x0130) == 0x0100) {
        decode_extended(in, is_add ? Op::Addx : Op::Subx, kSizes[opmode & 3]);
        return true;
    }
    return decode_two_operand(rd, in, is_add ? Op::Add : Op::Sub);
}

bool decode_group_b(Rd& rd, Insn& in) {
    std::uint32_t const op = in.opcode;
    int const opmode = (op >> 6) & 7;
    int const mode = (op >> 3) & 7;
    if (opmode == 3 || opmode == 7) return decode_address_arith(rd, in, Op::Cmpa);
    // Opmodes 0 to 2 are CMP. With 4 to 6, mode 1 is CMPM and the other modes are EOR, whose data
    // register is the source.
    if (opmode < 3) return decode_two_operand(rd, in, Op::Cmp);
    in.size = kSizes[opmode & 3];
    int const dn = (op >> 9) & 7;
    if (mode == 1) {
        in.op = Op::Cmpm;
        // CMPM has just one addressing form, post-increment on both sides, so no mode field is
        // decoded.
        in.src = reg_ea(EaMode::PostInc, op & 7);
        in.dst = reg_ea(EaMode::PostInc, dn);
        in.cycles = in.size == 4 ? 20 : 12;
        return true;
    }
    in.src = reg_ea(EaMode::DataReg, dn);
    if (!dec_ea(rd, mode, op & 7, in.size, in.dst, kDataAlt)) return false;
    in.op = Op::Eor;
    bool const is_long = in.size == 4;
    in.cycles = static_cast<std::int16_t>(in.dst.mode == EaMode::DataReg
                                              ? (is_long ? 8 : 4)
                                              : (is_long ? 12 : 8) + mem_time(in.dst, in.size));
    return true;
}

bool decode_shift(Rd& rd, Insn& in) {
    std::uint32_t const op = in.opcode;
    int const size_field = (op >> 6) & 3;
    bool const left = (op & 0x0100) != 0;
    // A size field of 3 marks the memory form, which shifts one word by exactly one bit and keeps
    // its type in bits 9-10 instead of 3-4.
    if (size_field == 3) {
        // Bit 11 set selects the bit-field instructions of later processors.
        if ((op & 0x0800) != 0) return false;
        if (!dec_ea(rd, (op >> 3) & 7, op & 7, 2, in.dst, kMemAlt)) return false;
        int const type = (op >> 9) & 3;
        in.op = left ? kLeft[type] : kRight[type];
        in.size = 2;
        in.src = imm_ea(1);
        in.cycles = static_cast<std::int16_t>(8 + mem_time(in.dst, 2));
        return true;
    }
    int const type = (op >> 3) & 3;
    in.op = left ? kLeft[type] : kRight[type];
    in.size = kSizes[size_field];
    int const count = (op >> 9) & 7;
    // Bit 5 decides whether bits 9-11 name a count register or hold the count, where 0 means 8. In
    // 0xE348 the bit is clear and the field is 1, giving LSL.W #1,D0.
    if ((op & 0x0020) != 0) {
        in.src = reg_ea(EaMode::DataReg, count);
    } else {
        in.src = imm_ea(count == 0 ? 8 : static_cast<std::uint32_t>(count));
    }
    in.dst = reg_ea(EaMode::DataReg, op & 7);
    // Base cost only; the 68000's additional time per shifted bit is not included.
    in.cycles = in.size == 4 ? 8 : 6;
    return true;
}

// Routes on the top four opcode bits. For 0xA and 0xF it returns false but sets op and flags
// first, so decode() can keep them apart from invalid encodings.
bool decode_impl(Rd& rd, Insn& in) {
    std::uint32_t const op = in.opcode;
    switch (op >> 12) {
        case 0x0: return decode_group0(rd, in);
        case 0x1:
        case 0x2:
        case 0x3: return decode_move(rd, in);
        case 0x4: return decode_group4(rd, in);
        case 0x5: return decode_group5(rd, in);
        case 0x6: return decode_branch(rd, in);
        case 0x7:
            if ((op & 0x0100) != 0) return false;
            in.op = Op::Moveq;
            in.size = 4;
            // The 8-bit value is sign-extended to a full long, so 0x70FF loads 0xFFFFFFFF into D0.
            in.src = imm_ea(static_cast<std::uint32_t>(static_cast<std::int8_t>(op & 0xFF)));
            in.dst = reg_ea(EaMode::DataReg, (op >> 9) & 7);
            return true;
        case 0x8: return decode_group8c(rd, in, false);
        case 0x9: return decode_add_sub(rd, in, false);
        case 0xA:
            in.op = Op::LineA;
            in.flags = kTransfers | kComputedTarget | kEndsBlock | kNoFallThrough;
            return false;
        case 0xB: return decode_group_b(rd, in);
        case 0xC: return decode_group8c(rd, in, true);
        case 0xD: return decode_add_sub(rd, in, true);
        case 0xE: return decode_shift(rd, in);
        default:
            in.op = Op::LineF;
            in.flags = kTransfers | kComputedTarget | kEndsBlock | kNoFallThrough;
            return false;
    }
}

}  // namespace

// Overwrites the whole record and returns true only for a normal instruction. On false, op,
// length, cycles and flags are still set for use, but operand fields may hold leftovers from a
// partial decode.
bool decode(std::uint32_t address, FetchFn fetch, void* context, Insn* insn) {
    Insn& in = *insn;
    in = Insn{};
    in.pc = address;
    // Defaults the group decoders build on: several simple instructions never assign cycles and
    // keep the 4.
    in.length = 2;
    in.cycles = 4;
    in.opcode = fetch(context, address);
    Rd rd{fetch, context, address + 2};
    bool const ok = decode_impl(rd, in);
    // These three keep their own op and flags; without this branch the next one would turn them
    // into Invalid.
    if (in.op == Op::Illegal || in.op == Op::LineA || in.op == Op::LineF) {
        in.length = 2;
        in.cycles = 4;
        return false;
    }
    if (!ok || in.op == Op::Invalid) {
        in.op = Op::Invalid;
        // The cursor may have moved past extension words before the rejection, so the length is
        // put back to the opcode alone.
        in.length = 2;
        in.cycles = 4;
        in.flags = kTransfers | kComputedTarget | kEndsBlock | kNoFallThrough;
        return false;
    }
    // Covers the opcode and every extension word read. A MOVE between two absolute long addresses
    // gives 2 + 4 + 4 = 10.
    in.length = static_cast<std::uint8_t>(rd.pos - address);
    return true;
}

namespace {

std::uint16_t template_fetch(void* context, std::uint32_t address) {
    // context points to the opcode under test; reads beyond address 0 return zero. Zero passes the
    // high-byte check on bit numbers, so a table entry cannot show that a real extension word
    // would be rejected.
    return address == 0 ? *static_cast<std::uint16_t const*>(context) : 0;
}

// Every opcode decoded at address 0 with zero extension words; MOVEM's
// per-register cycles are left out and added from the real mask.
std::vector<CachedInsn> build_table() {
    std::vector<CachedInsn> table(0x10000);
    // The counter is wider than 16 bits because a 16-bit one would wrap to 0 and never reach
    // 0x10000.
    for (std::uint32_t word = 0; word < 0x10000; ++word) {
        auto const opcode = static_cast<std::uint16_t>(word);
        CachedInsn& t = table[word];
        // The cast only satisfies the untyped context parameter; template_fetch reads through the
        // pointer and does not write.
        bool const ok = decode(0, template_fetch, const_cast<std::uint16_t*>(&opcode), &t.insn);
        bool const exceptional = t.insn.op == Op::Invalid || t.insn.op == Op::Illegal ||
                                 t.insn.op == Op::LineA || t.insn.op == Op::LineF;
        (void)ok;  // the op says the same
        // A short branch is only two bytes long, but its target depends on where it stands. The
        // target computed at address 0 is wrong elsewhere, so length alone cannot mark the entry
        // complete.
        bool const pc_relative =
            t.insn.op == Op::Bra || t.insn.op == Op::Bsr || t.insn.op == Op::Bcc;
        // Exceptions are tested first because they also have length 2 and would otherwise count as
        // complete. 0x4E71, NOP, is complete, while 0x60FE needs filling despite its length.
        t.kind = exceptional                          ? kCachedException
                 : (t.insn.length > 2 || pc_relative) ? kCachedFill
                                                      : kCachedComplete;
    }
    return table;
}

}  // namespace

// Returns 65536 entries indexed directly by opcode. The table is built on the first call, which
// the language guards against concurrent callers, and later calls return the same pointer.
CachedInsn const* decode_table() {
    static std::vector<CachedInsn> const kTable = build_table();
    return kTable.data();
}

bool decode_fill(State* s, Insn* insn) { return fill::fill(s, insn); }

}  // namespace m68k
