/*
 * Advances a Z80 processor state one instruction at a time and reports the T-states spent,
 * reaching memory and ports through callbacks held in that state. run repeats step until its cycle
 * balance is used up; step accepts an interrupt, idles a halted processor or hands over to
 * execute. execute gathers index prefixes and passes the opcode to the CB, ED or unprefixed
 * decoder, which share the register, arithmetic and bus helpers below. The callbacks must be set
 * before the first step; reset carries them over. Nothing outside the State object is modified
 * directly, so separate states do not disturb one another here.
 */
#include "runtime/z80.h"

#include <array>
#include <cstdint>

namespace z80 {
namespace {

// Which register an unprefixed instruction's HL means: set by the last DD or
// FD prefix for one instruction.
enum class Index { Hl, Ix, Iy };

// T-states of the unprefixed opcodes; conditional jumps, calls and returns
// hold their not-taken cost. The prefixes CB, DD, ED and FD cost nothing here:
// their bytes are charged where they are handled.
constexpr std::array<std::uint8_t, 256> kCycles = {
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    4, 10, 7,  6,  4,  4,  7,  4,  4,  11, 7,  6,  4,  4,  7, 4,   // 0x00
    8, 10, 7,  6,  4,  4,  7,  4,  12, 11, 7,  6,  4,  4,  7, 4,   // 0x10
    7, 10, 16, 6,  4,  4,  7,  4,  7,  11, 16, 6,  4,  4,  7, 4,   // 0x20
    7, 10, 13, 6,  11, 11, 10, 4,  7,  11, 13, 6,  4,  4,  7, 4,   // 0x30
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 0x40
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 0x50
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 0x60
    7, 7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7, 4,   // 0x70
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 0x80
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 0x90
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 0xA0
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 0xB0
    5, 10, 10, 10, 10, 11, 7,  11, 5,  10, 10, 0,  10, 17, 7, 11,  // 0xC0
    5, 10, 10, 11, 10, 11, 7,  11, 5,  4,  10, 11, 10, 0,  7, 11,  // 0xD0
    5, 10, 10, 19, 10, 11, 7,  11, 5,  4,  10, 4,  10, 0,  7, 11,  // 0xE0
    5, 10, 10, 4,  10, 11, 7,  11, 5,  6,  10, 4,  10, 0,  7, 11,  // 0xF0
};

// execute routes these four bytes elsewhere before the table is consulted, so a nonzero entry
// would be a cost that is not charged anywhere.
static_assert(kCycles[0xCB] == 0 && kCycles[0xDD] == 0 && kCycles[0xED] == 0 && kCycles[0xFD] == 0);
static_assert(kCycles[0x00] == 4 && kCycles[0x36] == 10 && kCycles[0xCD] == 17 &&
              kCycles[0xE3] == 19);

// Extra T-states of a taken conditional.
constexpr int kJrTaken = 5;    // JR cc and DJNZ
// Added to the not-taken cost in the table: RET cc is 5, or 5 + 6 = 11 when taken. In the same way
// JR cc goes from 7 to 12, DJNZ from 8 to 13 and CALL cc from 10 to 17.
constexpr int kRetTaken = 6;   // RET cc
constexpr int kCallTaken = 7;  // CALL cc
// Extra T-states of an (IX+d) or (IY+d) operand, and of LD (IX+d),n.
constexpr int kIndexedOperand = 8;
// The index prefix adds its own 4 on top of these. LD A,(IX+d) is 7 + 8 + 4 = 19 and INC (IX+d) is
// 11 + 8 + 4 = 23, while LD (IX+d),n takes the smaller extra: 10 + 5 + 4 = 19.
constexpr int kIndexedStore = 5;

// Cost of 65,536 prefixes in a row: every byte of the address space.
constexpr int kEndlessPrefixCycles = 4 * 0x10000;

// Interrupt modes selected by ED 46, 4E, 56, 5E, 66, 6E, 76, 7E.
constexpr std::array<std::uint8_t, 8> kModes = {0, 0, 1, 2, 0, 0, 1, 2};

// S, Z, Y and X of a byte result; kSzp adds its even parity.
constexpr std::array<std::uint8_t, 256> make_sz(bool parity) {
    // Built at compile time, so a flag lookup at run time is a plain array read indexed by the
    // result byte.
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        // Y and X are copies of bits 5 and 3 of the result, so they can be masked straight out of
        // it along with the sign bit.
        std::uint8_t f = static_cast<std::uint8_t>(v & (kFlagS | kFlagY | kFlagX));
        if (v == 0) f |= kFlagZ;
        if (parity) {
            // P/V is set for an even number of one bits: 0x03 has two and sets it, 0x01 has one
            // and does not. Zero counts as even, so kSzp[0] holds both Z and P/V.
            int bits = 0;
            for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
            if ((bits & 1) == 0) f |= kFlagPV;
        }
        table[static_cast<std::size_t>(v)] = f;
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kSz = make_sz(false);
constexpr std::array<std::uint8_t, 256> kSzp = make_sz(true);
static_assert(kSzp[0] == (kFlagZ | kFlagPV) && kSzp[1] == 0 && kSz[0xA8] == 0xA8);

inline std::uint8_t read8(State& s, std::uint16_t address) { return s.read(s.bus, address); }
inline void write8(State& s, std::uint16_t address, std::uint8_t value) {
    s.write(s.bus, address, value);
}

// Moves PC past the byte, so operand bytes must be fetched in the order they stand in the
// instruction. R is not touched: only opcode and prefix bytes count, and their callers use count_r
// for that.
inline std::uint8_t fetch8(State& s) { return read8(s, s.pc++); }
inline std::uint16_t fetch16(State& s) {
    // The low byte gets a statement of its own because the operands of | have no fixed evaluation
    // order, and both fetches move PC. Joined in one expression, the halves could be swapped.
    std::uint8_t const low = fetch8(s);
    return static_cast<std::uint16_t>(low | fetch8(s) << 8);
}
// Called for opcode and prefix fetches, for an idle halted step and for an accepted interrupt, but
// not for displacements or immediates.
inline void count_r(State& s) { s.r = next_r(s.r); }

// Little-endian, low byte read first. The cast wraps the second address, so a word at 0xFFFF takes
// its high byte from 0x0000.
inline std::uint16_t read16(State& s, std::uint16_t address) {
    std::uint8_t const low = read8(s, address);
    return static_cast<std::uint16_t>(low | read8(s, static_cast<std::uint16_t>(address + 1)) << 8);
}
inline void write16(State& s, std::uint16_t address, std::uint16_t value) {
    write8(s, address, static_cast<std::uint8_t>(value));
    write8(s, static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value >> 8));
}
// Low byte at the new SP first, then the high byte above it.
inline void push16(State& s, std::uint16_t value) {
    s.sp = static_cast<std::uint16_t>(s.sp - 2);
    write16(s, s.sp, value);
}
// SP moves only after both bytes are read, and wraps modulo 65,536 as in push16.
inline std::uint16_t pop16(State& s) {
    std::uint16_t const value = read16(s, s.sp);
    s.sp = static_cast<std::uint16_t>(s.sp + 2);
    return value;
}

inline std::uint16_t pair(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}
inline void split(std::uint16_t value, std::uint8_t& high, std::uint8_t& low) {
    high = static_cast<std::uint8_t>(value >> 8);
    low = static_cast<std::uint8_t>(value);
}
inline std::uint16_t bc(State const& s) { return pair(s.b, s.c); }
inline std::uint16_t de(State const& s) { return pair(s.d, s.e); }
inline std::uint16_t hl(State const& s) { return pair(s.h, s.l); }

// The mode is a template argument, so the choice of register is settled at compile time and each
// instance of the decoder carries no test for it.
template <Index M>
inline std::uint16_t get_hl(State const& s) {
    if constexpr (M == Index::Hl)
        return hl(s);
    else if constexpr (M == Index::Ix)
        return s.ix;
    else
        return s.iy;
}
template <Index M>
inline void set_hl(State& s, std::uint16_t value) {
    if constexpr (M == Index::Hl)
        split(value, s.h, s.l);
    else if constexpr (M == Index::Ix)
        s.ix = value;
    else
        s.iy = value;
}

// Register r of an opcode field (B, C, D, E, H, L, -, A); under an index mode
// H and L are the index halves. Field 6 is memory and never comes here.
template <Index M>
inline std::uint8_t get_r(State const& s, int r) {
    // Field 4 is the high half and field 5 the low half of whichever register M selects. Callers
    // that need the real H and L under a prefix ask for Index::Hl explicitly.
    switch (r) {
        case 0: return s.b;
        case 1: return s.c;
        case 2: return s.d;
        case 3: return s.e;
        case 4: return static_cast<std::uint8_t>(get_hl<M>(s) >> 8);
        case 5: return static_cast<std::uint8_t>(get_hl<M>(s));
        default: return s.a;
    }
}
template <Index M>
inline void set_r(State& s, int r, std::uint8_t value) {
    switch (r) {
        case 0: s.b = value; break;
        case 1: s.c = value; break;
        case 2: s.d = value; break;
        case 3: s.e = value; break;
        case 4:
            // Only one half may change, so the other is masked out of the current pair and merged
            // back: with IX = 0x1234, writing 0xAB to field 4 gives 0xAB34.
            set_hl<M>(s, static_cast<std::uint16_t>((get_hl<M>(s) & 0x00FF) | value << 8));
            break;
        case 5: set_hl<M>(s, static_cast<std::uint16_t>((get_hl<M>(s) & 0xFF00) | value)); break;
        default: s.a = value; break;
    }
}

// Pair p of an opcode field: BC, DE, HL (or the index register), SP.
template <Index M>
inline std::uint16_t get_rp(State const& s, int p) {
    // Pair 3 is SP here. PUSH and POP use that code for AF and deal with it before calling these
    // helpers.
    switch (p) {
        case 0: return bc(s);
        case 1: return de(s);
        case 2: return get_hl<M>(s);
        default: return s.sp;
    }
}
template <Index M>
inline void set_rp(State& s, int p, std::uint16_t value) {
    switch (p) {
        case 0: split(value, s.b, s.c); break;
        case 1: split(value, s.d, s.e); break;
        case 2: set_hl<M>(s, value); break;
        default: s.sp = value; break;
    }
}

// The address of an (HL) operand: HL, or the index register plus the signed
// displacement byte that follows the opcode.
template <Index M>
inline std::uint16_t memory_operand(State& s) {
    // Under an index mode this consumes the displacement byte, so call it once per instruction and
    // reuse the address. A second call would take the next byte of the program as a displacement.
    // With IX = 0x4000 and the byte 0xFE, d is -2 and the address 0x3FFE.
    if constexpr (M == Index::Hl) {
        return hl(s);
    } else {
        auto const d = static_cast<std::int8_t>(fetch8(s));
        return static_cast<std::uint16_t>(get_hl<M>(s) + d);
    }
}

// Condition codes run NZ, Z, NC, C, PO, PE, P, M. JR cc has only the first four and passes its
// field less 4; jumps, calls and returns pass all three bits.
inline bool condition(State const& s, int cc) {
    switch (cc) {
        case 0: return (s.f & kFlagZ) == 0;
        case 1: return (s.f & kFlagZ) != 0;
        case 2: return (s.f & kFlagC) == 0;
        case 3: return (s.f & kFlagC) != 0;
        case 4: return (s.f & kFlagPV) == 0;
        case 5: return (s.f & kFlagPV) != 0;
        case 6: return (s.f & kFlagS) == 0;
        default: return (s.f & kFlagS) != 0;
    }
}

// N, C, H and P/V of a subtraction; the caller adds S, Z, Y and X. The result must be the unmasked
// unsigned difference, with any borrow already taken off, since a borrow shows up in bit 8 after
// wrapping. For 0x80 - 0x01 = 0x7F there is no carry, but bit 4 borrows and the sign flips against
// the operands, giving N, H and P/V: 0x16.
inline std::uint8_t sub_flags(unsigned a, unsigned v, unsigned result) {
    return static_cast<std::uint8_t>(kFlagN | ((result >> 8) & kFlagC) |
                                     ((a ^ v ^ result) & kFlagH) |
                                     (((a ^ v) & (a ^ result) & 0x80) >> 5));
}

// The eight accumulator operations: ADD, ADC, SUB, SBC, AND, XOR, OR, CP.
inline void alu(State& s, int op, std::uint8_t v) {
    // The old accumulator is kept aside because the flag formulas need it after s.a has been
    // overwritten.
    unsigned const a = s.a;
    switch (op) {
        case 0:
        case 1: {
            // The carry is read before s.f is rebuilt, and kFlagC is bit 0, so the masked flag
            // serves directly as 0 or 1.
            unsigned const carry = op == 1 ? (s.f & kFlagC) : 0u;
            unsigned const r = a + v + carry;
            s.a = static_cast<std::uint8_t>(r);
            // a ^ v ^ r leaves the carry into each bit, so bit 4 is the half carry. Overflow means
            // both operands differ from the result in sign: 0x7F + 0x01 = 0x80 sets it, and the
            // shift by 5 moves bit 7 onto P/V.
            s.f =
                static_cast<std::uint8_t>(kSz[s.a] | ((r >> 8) & kFlagC) | ((a ^ v ^ r) & kFlagH) |
                                          (((a ^ r) & (v ^ r) & 0x80) >> 5));
            break;
        }
        case 2:
        case 3: {
            unsigned const carry = op == 3 ? (s.f & kFlagC) : 0u;
            unsigned const r = a - v - carry;
            s.a = static_cast<std::uint8_t>(r);
            s.f = static_cast<std::uint8_t>(kSz[s.a] | sub_flags(a, v, r));
            break;
        }
        // The logical operations clear C and N and report parity in P/V rather than overflow. AND
        // alone sets H.
        case 4:
            s.a = static_cast<std::uint8_t>(a & v);
            s.f = static_cast<std::uint8_t>(kSzp[s.a] | kFlagH);
            break;
        case 5:
            s.a = static_cast<std::uint8_t>(a ^ v);
            s.f = kSzp[s.a];
            break;
        case 6:
            s.a = static_cast<std::uint8_t>(a | v);
            s.f = kSzp[s.a];
            break;
        default: {
            // CP takes X and Y from the operand, not from the difference.
            unsigned const r = a - v;
            s.f = static_cast<std::uint8_t>((kSz[r & 0xFF] & (kFlagS | kFlagZ)) |
                                            (v & (kFlagX | kFlagY)) | sub_flags(a, v, r));
            break;
        }
    }
}

// Carry survives, unlike in ADD A,1, so loops can step a counter between multi-byte additions. H
// is set when the low nibble rolls over from F, and P/V only for 0x7F becoming 0x80.
inline std::uint8_t inc8(State& s, std::uint8_t v) {
    auto const r = static_cast<std::uint8_t>(v + 1);
    s.f = static_cast<std::uint8_t>((s.f & kFlagC) | kSz[r] | ((v & 0x0F) == 0x0F ? kFlagH : 0) |
                                    (v == 0x7F ? kFlagPV : 0));
    return r;
}
// The mirror of inc8: H is set when the low nibble borrows from 0, and P/V only for 0x80 becoming
// 0x7F. Carry is kept here as well.
inline std::uint8_t dec8(State& s, std::uint8_t v) {
    auto const r = static_cast<std::uint8_t>(v - 1);
    s.f = static_cast<std::uint8_t>((s.f & kFlagC) | kFlagN | kSz[r] |
                                    ((v & 0x0F) == 0 ? kFlagH : 0) | (v == 0x80 ? kFlagPV : 0));
    return r;
}

// CB rotates and shifts: RLC, RRC, RL, RR, SLA, SRA, SLL, SRL.
inline std::uint8_t rotate(State& s, int op, std::uint8_t v) {
    // Left shifts may leave a ninth bit in r; the cast below drops it, since the bit shifted out
    // is already in carry. RLC of 0x81 gives carry 1 and r = 0x103, stored as 0x03.
    unsigned r = 0;
    unsigned carry = 0;
    switch (op) {
        case 0:
            carry = v >> 7;
            r = (v << 1) | carry;
            break;
        case 1:
            carry = v & 1u;
            r = (v >> 1) | (carry << 7);
            break;
        case 2:
            carry = v >> 7;
            // RL and RR are nine-bit rotates: the old carry flag enters at the vacated end. It
            // must be read before s.f is replaced at the bottom.
            r = (v << 1) | (s.f & kFlagC);
            break;
        case 3:
            carry = v & 1u;
            r = (v >> 1) | ((s.f & kFlagC) << 7);
            break;
        case 4:
            carry = v >> 7;
            r = v << 1;
            break;
        case 5:
            carry = v & 1u;
            // SRA repeats the sign bit, so 0x82 (-126) becomes 0xC1 (-63); SRL in the default case
            // shifts in a zero.
            r = (v >> 1) | (v & 0x80);
            break;
        case 6:
            carry = v >> 7;
            r = (v << 1) | 1u;
            break;
        default:
            carry = v & 1u;
            r = v >> 1;
            break;
    }
    auto const result = static_cast<std::uint8_t>(r);
    s.f = static_cast<std::uint8_t>(kSzp[result] | carry);
    return result;
}

// The tested value gives Z, P/V and S, but Y and X come from xy_source: the register itself for
// the register form, H for (HL), and the high address byte for the indexed form. P/V mirrors Z,
// and S is set only when bit 7 is tested and found set. Carry is kept.
inline void bit_test(State& s, int bit, std::uint8_t v, std::uint8_t xy_source) {
    bool const set = (v >> bit & 1) != 0;
    std::uint8_t f =
        static_cast<std::uint8_t>((s.f & kFlagC) | kFlagH | (xy_source & (kFlagX | kFlagY)));
    if (!set)
        f |= kFlagZ | kFlagPV;
    else if (bit == 7)
        f |= kFlagS;
    s.f = f;
}

// The accumulator rotates and the odd ones of x = 0, z = 7: RLCA, RRCA, RLA,
// RRA, DAA, CPL, SCF, CCF.
inline void accumulator_op(State& s, int op) {
    // These short rotates leave S, Z and P/V as they were, unlike their CB counterparts, which set
    // them from the result. The mask 0x28 used below is Y and X together.
    constexpr std::uint8_t kKeep = kFlagS | kFlagZ | kFlagPV;
    unsigned const a = s.a;
    switch (op) {
        case 0:
            s.a = static_cast<std::uint8_t>((a << 1) | (a >> 7));
            s.f = (s.f & kKeep) | (s.a & 0x28) | (a >> 7);
            break;
        case 1:
            s.a = static_cast<std::uint8_t>((a >> 1) | (a << 7));
            s.f = (s.f & kKeep) | (s.a & 0x28) | (a & 1);
            break;
        case 2:
            s.a = static_cast<std::uint8_t>((a << 1) | (s.f & kFlagC));
            s.f = (s.f & kKeep) | (s.a & 0x28) | (a >> 7);
            break;
        case 3:
            s.a = static_cast<std::uint8_t>((a >> 1) | ((s.f & kFlagC) << 7));
            s.f = (s.f & kKeep) | (s.a & 0x28) | (a & 1);
            break;
        case 4: {
            // DAA repairs A after a BCD addition or subtraction, with N telling which it was. 0x15
            // + 0x27 leaves 0x3C; the low nibble exceeds 9, so 0x06 is added and A becomes 0x42.
            // From 0x9A both corrections apply: 0x9A + 0x66 = 0x100, leaving A = 0 with carry set.
            unsigned correction = 0;
            std::uint8_t carry = 0;
            if ((s.f & kFlagH) != 0 || (a & 0x0F) > 9) correction |= 0x06;
            // Tested on the original A, not on the value after the low correction. The carry is
            // set here and is otherwise clear, because an incoming carry also takes this branch.
            if ((s.f & kFlagC) != 0 || a > 0x99) {
                correction |= 0x60;
                carry = kFlagC;
            }
            unsigned const r = (s.f & kFlagN) != 0 ? a - correction : a + correction;
            s.a = static_cast<std::uint8_t>(r);
            s.f =
                static_cast<std::uint8_t>(kSzp[s.a] | ((a ^ r) & kFlagH) | (s.f & kFlagN) | carry);
            break;
        }
        case 5:
            s.a = static_cast<std::uint8_t>(~a);
            s.f = static_cast<std::uint8_t>((s.f & (kKeep | kFlagC)) | kFlagH | kFlagN |
                                            (s.a & 0x28));
            break;
        case 6: s.f = static_cast<std::uint8_t>((s.f & kKeep) | (a & 0x28) | kFlagC); break;
        default:
            // CCF moves the old carry into H (bit 0 shifted to bit 4) and then inverts it in C.
            s.f = static_cast<std::uint8_t>((s.f & kKeep) | (a & 0x28) | ((s.f & kFlagC) << 4) |
                                            ((s.f & kFlagC) ^ kFlagC));
            break;
    }
}

// ADD HL,rr under any index mode: S, Z and P/V are kept.
inline std::uint16_t add16(State& s, std::uint16_t x, std::uint16_t y) {
    // The sum is formed in more than 16 bits so that the carry out is bit 16. H is the carry out
    // of bit 11, seen in bit 12 and shifted down by 8: 0x0FFF + 0x0001 = 0x1000 sets it. Y and X
    // come from the high byte.
    unsigned const r = unsigned{x} + y;
    s.f = static_cast<std::uint8_t>((s.f & (kFlagS | kFlagZ | kFlagPV)) | ((r >> 8) & 0x28) |
                                    (((x ^ y ^ r) >> 8) & kFlagH) | ((r >> 16) & kFlagC));
    return static_cast<std::uint16_t>(r);
}
// Unlike add16 this also sets S, Z and P/V from the whole 16-bit result, so Z needs both bytes to
// be zero. The shift by 13 brings the overflow from bit 15 to P/V in bit 2.
inline std::uint16_t adc16(State& s, std::uint16_t x, std::uint16_t y) {
    unsigned const r = unsigned{x} + y + (s.f & kFlagC);
    auto const result = static_cast<std::uint16_t>(r);
    s.f = static_cast<std::uint8_t>(((result >> 8) & (kFlagS | 0x28)) | (result == 0 ? kFlagZ : 0) |
                                    (((x ^ y ^ r) >> 8) & kFlagH) |
                                    (((x ^ r) & (y ^ r) & 0x8000) >> 13) | ((r >> 16) & kFlagC));
    return result;
}
inline std::uint16_t sbc16(State& s, std::uint16_t x, std::uint16_t y) {
    // An unsigned difference below zero wraps, which leaves bit 16 set and so yields the borrow:
    // 0x0000 - 0x0001 gives 0xFFFF with C, H and N set.
    unsigned const r = unsigned{x} - y - (s.f & kFlagC);
    auto const result = static_cast<std::uint16_t>(r);
    s.f = static_cast<std::uint8_t>(((result >> 8) & (kFlagS | 0x28)) | (result == 0 ? kFlagZ : 0) |
                                    kFlagN | (((x ^ y ^ r) >> 8) & kFlagH) |
                                    (((x ^ y) & (x ^ r) & 0x8000) >> 13) | ((r >> 16) & kFlagC));
    return result;
}

void exchange(std::uint8_t& x, std::uint8_t& y) {
    std::uint8_t const t = x;
    x = y;
    y = t;
}

// Runs one opcode whose byte has already been fetched and returns its T-states without those of
// any index prefix. The opcode splits into x (two bits), y and z (three each), with y split again
// into p and q. 0xCD gives x = 3, y = 1, z = 5, p = 0, q = 1, which is CALL nn. M redirects HL, H,
// L and (HL) to the index register, except in the cases that name Index::Hl or s.h and s.l.
template <Index M>
int execute_unprefixed(State& s, std::uint8_t op) {
    int cycles = kCycles[op];
    int const x = op >> 6;
    int const y = (op >> 3) & 7;
    int const z = op & 7;
    int const p = y >> 1;
    bool const q = (y & 1) != 0;
    constexpr int kIndexed = M == Index::Hl ? 0 : kIndexedOperand;

    switch (x) {
        case 0:
            switch (z) {
                case 0:
                    switch (y) {
                        case 0: break;
                        case 1:
                            exchange(s.a, s.a_alt);
                            exchange(s.f, s.f_alt);
                            break;
                        case 2: {
                            // Relative jumps count from the byte after the displacement, so it is
                            // fetched before PC is adjusted: a displacement of -2 lands on the
                            // instruction itself. DJNZ leaves the flags alone, and B = 0 wraps to
                            // 255, making 256 passes.
                            auto const d = static_cast<std::int8_t>(fetch8(s));
                            s.b = static_cast<std::uint8_t>(s.b - 1);
                            if (s.b != 0) {
                                s.pc = static_cast<std::uint16_t>(s.pc + d);
                                cycles += kJrTaken;
                            }
                            break;
                        }
                        case 3: {
                            auto const d = static_cast<std::int8_t>(fetch8(s));
                            s.pc = static_cast<std::uint16_t>(s.pc + d);
                            break;
                        }
                        default: {
                            // Fetched even when the jump is not taken, since PC has to move past
                            // it either way.
                            auto const d = static_cast<std::int8_t>(fetch8(s));
                            if (condition(s, y - 4)) {
                                s.pc = static_cast<std::uint16_t>(s.pc + d);
                                cycles += kJrTaken;
                            }
                            break;
                        }
                    }
                    break;
                case 1:
                    if (!q)
                        set_rp<M>(s, p, fetch16(s));
                    else
                        set_hl<M>(s, add16(s, get_hl<M>(s), get_rp<M>(s, p)));
                    break;
                case 2:
                    // The eight loads share no regular pattern of operands, so they are picked by
                    // the full opcode; 0x3A is the default.
                    switch (op) {
                        case 0x02: write8(s, bc(s), s.a); break;
                        case 0x12: write8(s, de(s), s.a); break;
                        case 0x22: write16(s, fetch16(s), get_hl<M>(s)); break;
                        case 0x32: write8(s, fetch16(s), s.a); break;
                        case 0x0A: s.a = read8(s, bc(s)); break;
                        case 0x1A: s.a = read8(s, de(s)); break;
                        case 0x2A: set_hl<M>(s, read16(s, fetch16(s))); break;
                        default: s.a = read8(s, fetch16(s)); break;
                    }
                    break;
                case 3:
                    // The 16-bit INC and DEC change no flags, so a loop on BC has to test for zero
                    // itself. The cast wraps 0xFFFF to 0 and 0 to 0xFFFF.
                    set_rp<M>(s, p, static_cast<std::uint16_t>(get_rp<M>(s, p) + (q ? -1 : 1)));
                    break;
                case 4:
                case 5:
                    if (y == 6) {
                        // The address is worked out once for both the read and the write back,
                        // which keeps the displacement from being fetched twice.
                        std::uint16_t const address = memory_operand<M>(s);
                        std::uint8_t const v = read8(s, address);
                        write8(s, address, z == 4 ? inc8(s, v) : dec8(s, v));
                        cycles += kIndexed;
                    } else {
                        std::uint8_t const v = get_r<M>(s, y);
                        set_r<M>(s, y, z == 4 ? inc8(s, v) : dec8(s, v));
                    }
                    break;
                case 6:
                    if (y == 6) {
                        // The displacement stands before the immediate in the instruction, so the
                        // address must be formed before the value is fetched.
                        std::uint16_t const address = memory_operand<M>(s);
                        write8(s, address, fetch8(s));
                        if constexpr (M != Index::Hl) cycles += kIndexedStore;
                    } else {
                        set_r<M>(s, y, fetch8(s));
                    }
                    break;
                default: accumulator_op(s, y); break;
            }
            break;
        case 1:
            if (y == 6 && z == 6) {
                // HALT stays on its opcode; the run loop idles until an interrupt.
                s.pc = static_cast<std::uint16_t>(s.pc - 1);
                s.halted = 1;
            } else if (z == 6) {
                // With a memory operand the register is the real one even under a prefix: DD 66 d
                // loads H, not the high half of IX. The store below follows the same rule.
                set_r<Index::Hl>(s, y, read8(s, memory_operand<M>(s)));
                cycles += kIndexed;
            } else if (y == 6) {
                std::uint16_t const address = memory_operand<M>(s);
                write8(s, address, get_r<Index::Hl>(s, z));
                cycles += kIndexed;
            } else {
                // Without a memory operand both sides follow the prefix, so DD 65 copies the low
                // half of IX into its high half.
                set_r<M>(s, y, get_r<M>(s, z));
            }
            break;
        case 2:
            if (z == 6) {
                alu(s, y, read8(s, memory_operand<M>(s)));
                cycles += kIndexed;
            } else {
                alu(s, y, get_r<M>(s, z));
            }
            break;
        default:
            switch (z) {
                case 0:
                    if (condition(s, y)) {
                        s.pc = pop16(s);
                        cycles += kRetTaken;
                    }
                    break;
                case 1:
                    if (!q) {
                        std::uint16_t const v = pop16(s);
                        // Pair code 3 means AF for POP and for PUSH further down, where get_rp and
                        // set_rp would take it as SP.
                        if (p == 3)
                            split(v, s.a, s.f);
                        else
                            set_rp<M>(s, p, v);
                    } else {
                        switch (p) {
                            case 0: s.pc = pop16(s); break;
                            case 1:
                                exchange(s.b, s.b_alt);
                                exchange(s.c, s.c_alt);
                                exchange(s.d, s.d_alt);
                                exchange(s.e, s.e_alt);
                                exchange(s.h, s.h_alt);
                                exchange(s.l, s.l_alt);
                                break;
                            // JP (HL) jumps to the register value itself and reads no memory, so
                            // the indexed form has no displacement byte.
                            case 2: s.pc = get_hl<M>(s); break;
                            default: s.sp = get_hl<M>(s); break;
                        }
                    }
                    break;
                case 2: {
                    // The target is read before the test, so an untaken jump still leaves PC on
                    // the next instruction.
                    std::uint16_t const target = fetch16(s);
                    if (condition(s, y)) s.pc = target;
                    break;
                }
                case 3:
                    switch (y) {
                        case 0: s.pc = fetch16(s); break;
                        case 2: {
                            std::uint8_t const n = fetch8(s);
                            // A goes out on the upper half of the port address and n on the lower;
                            // IN A,(n) forms its address from the old A before replacing it.
                            s.port_out(s.bus, pair(s.a, n), s.a);
                            break;
                        }
                        case 3: {
                            std::uint8_t const n = fetch8(s);
                            s.a = s.port_in(s.bus, pair(s.a, n));
                            break;
                        }
                        case 4: {
                            // The stacked word is saved before it is overwritten, and SP stays
                            // where it was.
                            std::uint16_t const v = read16(s, s.sp);
                            write16(s, s.sp, get_hl<M>(s));
                            set_hl<M>(s, v);
                            break;
                        }
                        case 5:
                            // Always DE and HL, whatever the prefix.
                            exchange(s.d, s.h);
                            exchange(s.e, s.l);
                            break;
                        case 6: s.iff1 = s.iff2 = 0; break;
                        // after_ei makes the next step skip its interrupt check, so the
                        // instruction after EI runs first. An EI followed by RET can thus return
                        // before another interrupt pushes onto the stack.
                        case 7: s.iff1 = s.iff2 = s.after_ei = 1; break;
                        default: break;  // CB is taken before this point.
                    }
                    break;
                case 4: {
                    std::uint16_t const target = fetch16(s);
                    if (condition(s, y)) {
                        // PC already stands past the two target bytes, so the pushed value is the
                        // address of the instruction after the call. An untaken call leaves the
                        // stack alone.
                        push16(s, s.pc);
                        s.pc = target;
                        cycles += kCallTaken;
                    }
                    break;
                }
                case 5:
                    if (!q) {
                        push16(s, p == 3 ? pair(s.a, s.f) : get_rp<M>(s, p));
                    } else if (p == 0) {
                        std::uint16_t const target = fetch16(s);
                        push16(s, s.pc);
                        s.pc = target;
                    }
                    break;  // DD, ED and FD are taken before this point.
                case 6: alu(s, y, fetch8(s)); break;
                default:
                    push16(s, s.pc);
                    // RST jumps to eight times its field: 0xFF has y = 7 and goes to 0x0038, the
                    // address accept_interrupt also uses outside mode 2.
                    s.pc = static_cast<std::uint16_t>(y * 8);
                    break;
            }
            break;
    }
    return cycles;
}

// CB without an index mode; returns its T-states.
int execute_cb(State& s) {
    // The CB byte was fetched and counted by execute; this second byte is an opcode fetch too, so
    // R advances again. The top two bits choose rotate, BIT, RES or SET, y the bit or the kind of
    // rotate, and z the operand.
    std::uint8_t const op = fetch8(s);
    count_r(s);
    int const x = op >> 6;
    int const y = (op >> 3) & 7;
    int const z = op & 7;
    // BIT only reads memory and costs 12; the other three write back and cost 15. Register forms
    // cost 8.
    if (z == 6) {
        std::uint16_t const address = hl(s);
        std::uint8_t const v = read8(s, address);
        switch (x) {
            case 0: write8(s, address, rotate(s, y, v)); return 15;
            case 1:
                bit_test(s, y, v, s.h);
                return 12;  // X and Y from H: the address latch is not modelled.
            case 2: write8(s, address, static_cast<std::uint8_t>(v & ~(1u << y))); return 15;
            default: write8(s, address, static_cast<std::uint8_t>(v | (1u << y))); return 15;
        }
    }
    std::uint8_t const v = get_r<Index::Hl>(s, z);
    switch (x) {
        case 0: set_r<Index::Hl>(s, z, rotate(s, y, v)); break;
        case 1: bit_test(s, y, v, v); break;
        case 2: set_r<Index::Hl>(s, z, static_cast<std::uint8_t>(v & ~(1u << y))); break;
        default: set_r<Index::Hl>(s, z, static_cast<std::uint8_t>(v | (1u << y))); break;
    }
    return 8;
}

// DD CB d op and FD CB d op: neither d nor op is an opcode fetch. Returns the
// T-states after the index prefix.
int execute_cb_indexed(State& s, std::uint16_t base) {
    // The displacement comes before the final opcode, the reverse of the other indexed
    // instructions, so memory_operand is not used here. The operand is in memory whatever z says.
    auto const d = static_cast<std::int8_t>(fetch8(s));
    std::uint8_t const op = fetch8(s);
    auto const address = static_cast<std::uint16_t>(base + d);
    int const x = op >> 6;
    int const y = (op >> 3) & 7;
    int const z = op & 7;
    std::uint8_t const v = read8(s, address);
    std::uint8_t result = 0;
    switch (x) {
        case 0: result = rotate(s, y, v); break;
        // BIT returns before the write and the register copy. With the prefix's 4 it comes to 20
        // T-states, against 23 for the forms that write.
        case 1: bit_test(s, y, v, static_cast<std::uint8_t>(address >> 8)); return 16;
        case 2: result = static_cast<std::uint8_t>(v & ~(1u << y)); break;
        default: result = static_cast<std::uint8_t>(v | (1u << y)); break;
    }
    write8(s, address, result);
    // The undocumented copy into a register.
    if (z != 6) set_r<Index::Hl>(s, z, result);
    return 19;
}

// One iteration of LDI, LDD, CPI, CPD, INI, IND, OUTI, OUTD or a repeating
// form (op = ED A0-BB); returns its T-states.
int execute_block(State& s, int op) {
    int const y = (op >> 3) & 7;
    int const z = op & 7;
    bool const down = (y & 1) != 0;
    bool const repeat = y >= 6;
    // Adding 0xFFFF in 16 bits is the same as subtracting 1, so one expression serves both
    // directions.
    auto const step_by = static_cast<std::uint16_t>(down ? 0xFFFF : 1);
    std::uint16_t const address = hl(s);
    bool again = false;
    switch (z) {
        case 0: {
            std::uint8_t const v = read8(s, address);
            write8(s, de(s), v);
            split(static_cast<std::uint16_t>(de(s) + step_by), s.d, s.e);
            // The count is lowered before it is tested, so BC = 0 becomes 0xFFFF and a repeating
            // copy moves 65,536 bytes.
            std::uint16_t const count = static_cast<std::uint16_t>(bc(s) - 1);
            split(count, s.b, s.c);
            // Bit 3 of value plus A becomes X and bit 1 becomes Y. With A = 0 and a byte of 0x0A
            // both are set.
            unsigned const n = v + s.a;
            s.f = static_cast<std::uint8_t>((s.f & (kFlagS | kFlagZ | kFlagC)) | (n & kFlagX) |
                                            ((n << 4) & kFlagY) | (count != 0 ? kFlagPV : 0));
            again = count != 0;
            break;
        }
        case 1: {
            std::uint8_t const v = read8(s, address);
            // A compare: A itself is not changed, and the carry flag is kept rather than taken
            // from the difference.
            unsigned const r = s.a - unsigned{v};
            std::uint8_t const half = (s.a ^ v ^ r) & kFlagH;
            // Here X and Y come from the difference less the half borrow, again from bits 3 and 1.
            unsigned const n = r - (half != 0 ? 1u : 0u);
            std::uint16_t const count = static_cast<std::uint16_t>(bc(s) - 1);
            split(count, s.b, s.c);
            s.f = static_cast<std::uint8_t>(
                (s.f & kFlagC) | kFlagN | (kSz[r & 0xFF] & (kFlagS | kFlagZ)) | half |
                (n & kFlagX) | ((n << 4) & kFlagY) | (count != 0 ? kFlagPV : 0));
            // The search ends on a match or when BC runs out. P/V still tells whether BC was
            // nonzero, and Z whether the last byte matched.
            again = count != 0 && (r & 0xFF) != 0;
            break;
        }
        case 2: {
            // Input puts B on the upper half of the port address before it is lowered, while
            // output below lowers B first. Moving either decrement changes the address the device
            // sees.
            std::uint8_t const v = s.port_in(s.bus, bc(s));
            write8(s, address, v);
            s.b = static_cast<std::uint8_t>(s.b - 1);
            s.f = static_cast<std::uint8_t>(kSz[s.b] | kFlagN);
            again = s.b != 0;
            break;
        }
        default: {
            std::uint8_t const v = read8(s, address);
            s.b = static_cast<std::uint8_t>(s.b - 1);
            s.port_out(s.bus, bc(s), v);
            s.f = static_cast<std::uint8_t>(kSz[s.b] | kFlagN);
            again = s.b != 0;
            break;
        }
    }
    split(static_cast<std::uint16_t>(address + step_by), s.h, s.l);
    // A repeating form puts PC back on its ED byte and returns, so each iteration is a step of its
    // own and an interrupt can come in between. Copying three bytes with LDIR costs 21 + 21 + 16 =
    // 58.
    if (repeat && again) {
        s.pc = static_cast<std::uint16_t>(s.pc - 2);
        return 21;
    }
    return 16;
}

// ED with its second opcode; any index prefix before it is dropped. Returns
// its T-states.
int execute_ed(State& s) {
    std::uint8_t const op = fetch8(s);
    count_r(s);
    int const x = op >> 6;
    int const y = (op >> 3) & 7;
    int const z = op & 7;
    int const p = y >> 1;
    bool const q = (y & 1) != 0;
    // Admits only A0-A3, A8-AB, B0-B3 and B8-BB. Anything else outside the 40-7F quarter falls to
    // the next line and does nothing for 8 T-states.
    if (x == 2 && z <= 3 && y >= 4) return execute_block(s, op);
    if (x != 1) return 8;
    switch (z) {
        case 0: {
            std::uint8_t const v = s.port_in(s.bus, bc(s));
            s.f = static_cast<std::uint8_t>((s.f & kFlagC) | kSzp[v]);
            // With field 6 the input value only sets the flags and is dropped; the matching output
            // sends 0.
            if (y != 6) set_r<Index::Hl>(s, y, v);
            return 12;
        }
        case 1: s.port_out(s.bus, bc(s), y == 6 ? 0 : get_r<Index::Hl>(s, y)); return 12;
        case 2:
            // q picks ADC over SBC. HL is named outright, since an index prefix has no effect on
            // ED instructions.
            split(q ? adc16(s, hl(s), get_rp<Index::Hl>(s, p))
                    : sbc16(s, hl(s), get_rp<Index::Hl>(s, p)),
                  s.h, s.l);
            return 15;
        case 3: {
            std::uint16_t const address = fetch16(s);
            if (q)
                set_rp<Index::Hl>(s, p, read16(s, address));
            else
                write16(s, address, get_rp<Index::Hl>(s, p));
            return 20;
        }
        case 4: {
            // NEG is done as 0 - A through the SUB case, which supplies the flags. For 0x80 the
            // result is 0x80 again, with P/V and C set.
            std::uint8_t const v = s.a;
            s.a = 0;
            alu(s, 2, v);
            return 8;
        }
        case 5:
            s.pc = pop16(s);
            // The return restores iff1 from iff2. accept_interrupt clears both, so a handler
            // entered that way has to execute EI to allow interrupts again.
            s.iff1 = s.iff2;
            return 14;
        case 6: s.im = kModes[static_cast<std::size_t>(y)]; return 8;
        default:
            switch (y) {
                case 0: s.i = s.a; return 9;
                case 1: s.r = s.a; return 9;
                case 2:
                case 3:
                    // P/V reports iff2, which lets a program find out whether interrupts are
                    // enabled. R is read after both opcode bytes of this instruction have been
                    // counted.
                    s.a = y == 2 ? s.i : s.r;
                    s.f = static_cast<std::uint8_t>((s.f & kFlagC) | kSz[s.a] |
                                                    (s.iff2 != 0 ? kFlagPV : 0));
                    return 9;
                case 4:
                case 5: {
                    std::uint16_t const address = hl(s);
                    std::uint8_t const m = read8(s, address);
                    // RRD and RLD rotate three nibbles: the low one of A and the two in memory.
                    // With A = 0x12 and memory 0x34, RRD leaves A = 0x14 and memory 0x23, while
                    // RLD leaves A = 0x13 and memory 0x42. The stored byte is formed before A
                    // changes, as it needs the old low nibble.
                    std::uint8_t stored = 0;
                    if (y == 4) {
                        stored = static_cast<std::uint8_t>((s.a << 4) | (m >> 4));
                        s.a = static_cast<std::uint8_t>((s.a & 0xF0) | (m & 0x0F));
                    } else {
                        stored = static_cast<std::uint8_t>((m << 4) | (s.a & 0x0F));
                        s.a = static_cast<std::uint8_t>((s.a & 0xF0) | (m >> 4));
                    }
                    write8(s, address, stored);
                    s.f = static_cast<std::uint8_t>((s.f & kFlagC) | kSzp[s.a]);
                    return 18;
                }
                default: return 8;
            }
    }
}

int execute(State& s) {
    // Runs one whole instruction, prefixes included, and returns its full cost. In a run of DD and
    // FD bytes the last one decides the mode, but each costs 4 T-states and advances R.
    std::uint8_t op = fetch8(s);
    count_r(s);
    int prefix_cycles = 0;
    Index mode = Index::Hl;
    while (op == 0xDD || op == 0xFD) {
        prefix_cycles += 4;
        mode = op == 0xDD ? Index::Ix : Index::Iy;
        // A chain of prefixes round the whole address space never ends; the
        // step stops there so that the owner's run returns. The next byte is
        // the chain's first prefix again, so the next step carries on as if
        // the chain had not been cut.
        if (prefix_cycles == kEndlessPrefixCycles) return prefix_cycles;
        op = fetch8(s);
        count_r(s);
    }
    // CB after an index prefix has a different layout, with the displacement first, so it needs
    // its own decoder. Without a prefix prefix_cycles is still 0 and can be left out of the sum.
    if (op == 0xCB) {
        switch (mode) {
            case Index::Hl: return execute_cb(s);
            case Index::Ix: return prefix_cycles + execute_cb_indexed(s, s.ix);
            case Index::Iy: return prefix_cycles + execute_cb_indexed(s, s.iy);
        }
    }
    // The mode is not passed on, but the time spent on the prefixes is still charged.
    if (op == 0xED) return prefix_cycles + execute_ed(s);
    switch (mode) {
        case Index::Hl: return execute_unprefixed<Index::Hl>(s, op);
        case Index::Ix: return prefix_cycles + execute_unprefixed<Index::Ix>(s, op);
        case Index::Iy: return prefix_cycles + execute_unprefixed<Index::Iy>(s, op);
    }
    return prefix_cycles;
}

int accept_interrupt(State& s) {
    // Both flip-flops go off, so an irq that is still raised does not interrupt the handler at
    // once. Nothing here clears irq; that is left to the owner or its callbacks.
    s.iff1 = s.iff2 = 0;
    if (s.halted != 0) {
        s.halted = 0;
        // HALT left PC on its own opcode. Stepping past it before the push makes the handler
        // return to the following instruction instead of halting again.
        s.pc = static_cast<std::uint16_t>(s.pc + 1);
    }
    count_r(s);
    push16(s, s.pc);
    if (s.im == 2) {
        s.pc = read16(s, static_cast<std::uint16_t>(s.i << 8 | 0xFF));
        return 19;
    }
    s.pc = 0x0038;
    return 13;
}

}  // namespace

void reset(State& s) {
    // The bus pointer and the four callbacks belong to the owner and would be lost in the
    // assignment of a fresh State, so they are saved and put back. The cycle balance is not kept.
    void* const bus = s.bus;
    ReadFn const read = s.read;
    WriteFn const write = s.write;
    ReadFn const port_in = s.port_in;
    WriteFn const port_out = s.port_out;
    s = State{};
    s.bus = bus;
    s.read = read;
    s.write = write;
    s.port_in = port_in;
    s.port_out = port_out;
    s.a = 0xFF;
    s.f = 0xFF;
    s.sp = 0xFFFF;
}

int step(State& s) {
    // A pending irq waits while iff1 is off or the previous instruction was EI. The next line must
    // come after this test and before execute: cleared earlier, the EI delay would be lost;
    // cleared later, it would wipe out the flag a new EI had just set.
    if (s.irq != 0 && s.iff1 != 0 && s.after_ei == 0) return accept_interrupt(s);
    s.after_ei = 0;
    // A halted processor still spends 4 T-states per step, so the loop in run ends even if no
    // interrupt comes.
    if (s.halted != 0) {
        count_r(s);
        return 4;
    }
    return execute(s);
}

void run(State& s, int cycles) {
    // The balance carries over between calls. An instruction is not split, so a run may overshoot
    // and leave it negative: a budget of 10 spent on three 4-cycle instructions ends at -2, and
    // the next run of 10 starts from 8.
    s.cycles += cycles;
    while (s.cycles > 0) s.cycles -= step(s);
}

}  // namespace z80
