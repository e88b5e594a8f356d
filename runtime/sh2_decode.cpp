/*
 * Turns 16-bit SH-2 instruction words into decoded instructions and assembler text, and gives the
 * CPU record its starting values. A list of mask-and-bits encodings is expanded in the compiler
 * into a table from word to operation number, with 0 for undefined words, and static assertions
 * check its coverage. At program start that table is expanded again into the word table of decoded
 * fields, from which the interpreter also dispatches. The disassembler chooses its operand layout
 * by operation number, so the operation order, the mnemonic list and the ranges tested there must
 * change together.
 */
#include "runtime/sh2.h"

#include <array>
#include <cstdio>
#include <iterator>

namespace sh2 {

namespace {

// One encoding: the word matches when (word & mask) == bits.
struct Encoding {
    // Set bits select the operation; clear bits belong to operands and may hold anything. 0xF0FF
    // leaves bits 8 to 11 free, so such a row covers 16 words.
    std::uint16_t mask;
    // Must lie inside mask. A bit set here but clear in mask would make build_op_table visit words
    // twice, which sets overlap and stops the build.
    std::uint16_t bits;
    Op op;
};

// Rows stand in the order of the operation numbers that disassemble tests, counted from 1: Movt is
// the 18th row and is matched there as 18. The built table does not depend on row order, because
// no two rows may match the same word.
constexpr Encoding kEncodings[] = {
    {0xF0FF, 0x0002, Op::StcSr},
    {0xF0FF, 0x0012, Op::StcGbr},
    {0xF0FF, 0x0022, Op::StcVbr},
    {0xF0FF, 0x000A, Op::StsMach},
    {0xF0FF, 0x001A, Op::StsMacl},
    {0xF0FF, 0x002A, Op::StsPr},
    {0xF0FF, 0x0003, Op::Bsrf},
    {0xF0FF, 0x0023, Op::Braf},
    {0xF00F, 0x0004, Op::MovBStoreR0Index},
    {0xF00F, 0x0005, Op::MovWStoreR0Index},
    {0xF00F, 0x0006, Op::MovLStoreR0Index},
    {0xF00F, 0x0007, Op::MulL},
    {0xFFFF, 0x0008, Op::Clrt},
    {0xFFFF, 0x0018, Op::Sett},
    {0xFFFF, 0x0028, Op::Clrmac},
    {0xFFFF, 0x0009, Op::Nop},
    {0xFFFF, 0x0019, Op::Div0u},
    {0xF0FF, 0x0029, Op::Movt},
    {0xFFFF, 0x000B, Op::Rts},
    {0xFFFF, 0x001B, Op::Sleep},
    {0xFFFF, 0x002B, Op::Rte},
    {0xF00F, 0x000C, Op::MovBLoadR0Index},
    {0xF00F, 0x000D, Op::MovWLoadR0Index},
    {0xF00F, 0x000E, Op::MovLLoadR0Index},
    {0xF00F, 0x000F, Op::MacL},
    {0xF000, 0x1000, Op::MovLStoreDisp},
    {0xF00F, 0x2000, Op::MovBStore},
    {0xF00F, 0x2001, Op::MovWStore},
    {0xF00F, 0x2002, Op::MovLStore},
    {0xF00F, 0x2004, Op::MovBStorePredec},
    {0xF00F, 0x2005, Op::MovWStorePredec},
    {0xF00F, 0x2006, Op::MovLStorePredec},
    {0xF00F, 0x2007, Op::Div0s},
    {0xF00F, 0x2008, Op::Tst},
    {0xF00F, 0x2009, Op::And},
    {0xF00F, 0x200A, Op::Xor},
    {0xF00F, 0x200B, Op::Or},
    {0xF00F, 0x200C, Op::CmpStr},
    {0xF00F, 0x200D, Op::Xtrct},
    {0xF00F, 0x200E, Op::MuluW},
    {0xF00F, 0x200F, Op::MulsW},
    {0xF00F, 0x3000, Op::CmpEq},
    {0xF00F, 0x3002, Op::CmpHs},
    {0xF00F, 0x3003, Op::CmpGe},
    {0xF00F, 0x3004, Op::Div1},
    {0xF00F, 0x3005, Op::DmuluL},
    {0xF00F, 0x3006, Op::CmpHi},
    {0xF00F, 0x3007, Op::CmpGt},
    {0xF00F, 0x3008, Op::Sub},
    {0xF00F, 0x300A, Op::Subc},
    {0xF00F, 0x300B, Op::Subv},
    {0xF00F, 0x300C, Op::Add},
    {0xF00F, 0x300D, Op::DmulsL},
    {0xF00F, 0x300E, Op::Addc},
    {0xF00F, 0x300F, Op::Addv},
    {0xF0FF, 0x4000, Op::Shll},
    {0xF0FF, 0x4010, Op::Dt},
    {0xF0FF, 0x4020, Op::Shal},
    {0xF0FF, 0x4001, Op::Shlr},
    {0xF0FF, 0x4011, Op::CmpPz},
    {0xF0FF, 0x4021, Op::Shar},
    {0xF0FF, 0x4002, Op::StsLMach},
    {0xF0FF, 0x4012, Op::StsLMacl},
    {0xF0FF, 0x4022, Op::StsLPr},
    {0xF0FF, 0x4003, Op::StcLSr},
    {0xF0FF, 0x4013, Op::StcLGbr},
    {0xF0FF, 0x4023, Op::StcLVbr},
    {0xF0FF, 0x4004, Op::Rotl},
    {0xF0FF, 0x4024, Op::Rotcl},
    {0xF0FF, 0x4005, Op::Rotr},
    {0xF0FF, 0x4015, Op::CmpPl},
    {0xF0FF, 0x4025, Op::Rotcr},
    {0xF0FF, 0x4006, Op::LdsLMach},
    {0xF0FF, 0x4016, Op::LdsLMacl},
    {0xF0FF, 0x4026, Op::LdsLPr},
    {0xF0FF, 0x4007, Op::LdcLSr},
    {0xF0FF, 0x4017, Op::LdcLGbr},
    {0xF0FF, 0x4027, Op::LdcLVbr},
    {0xF0FF, 0x4008, Op::Shll2},
    {0xF0FF, 0x4018, Op::Shll8},
    {0xF0FF, 0x4028, Op::Shll16},
    {0xF0FF, 0x4009, Op::Shlr2},
    {0xF0FF, 0x4019, Op::Shlr8},
    {0xF0FF, 0x4029, Op::Shlr16},
    {0xF0FF, 0x400A, Op::LdsMach},
    {0xF0FF, 0x401A, Op::LdsMacl},
    {0xF0FF, 0x402A, Op::LdsPr},
    {0xF0FF, 0x400B, Op::Jsr},
    {0xF0FF, 0x401B, Op::TasB},
    {0xF0FF, 0x402B, Op::Jmp},
    {0xF0FF, 0x400E, Op::LdcSr},
    {0xF0FF, 0x401E, Op::LdcGbr},
    {0xF0FF, 0x402E, Op::LdcVbr},
    {0xF00F, 0x400F, Op::MacW},
    {0xF000, 0x5000, Op::MovLLoadDisp},
    {0xF00F, 0x6000, Op::MovBLoad},
    {0xF00F, 0x6001, Op::MovWLoad},
    {0xF00F, 0x6002, Op::MovLLoad},
    {0xF00F, 0x6003, Op::Mov},
    {0xF00F, 0x6004, Op::MovBLoadPostinc},
    {0xF00F, 0x6005, Op::MovWLoadPostinc},
    {0xF00F, 0x6006, Op::MovLLoadPostinc},
    {0xF00F, 0x6007, Op::Not},
    {0xF00F, 0x6008, Op::SwapB},
    {0xF00F, 0x6009, Op::SwapW},
    {0xF00F, 0x600A, Op::Negc},
    {0xF00F, 0x600B, Op::Neg},
    {0xF00F, 0x600C, Op::ExtuB},
    {0xF00F, 0x600D, Op::ExtuW},
    {0xF00F, 0x600E, Op::ExtsB},
    {0xF00F, 0x600F, Op::ExtsW},
    {0xF000, 0x7000, Op::AddImm},
    {0xFF00, 0x8000, Op::MovBStoreR0Disp},
    {0xFF00, 0x8100, Op::MovWStoreR0Disp},
    {0xFF00, 0x8400, Op::MovBLoadR0Disp},
    {0xFF00, 0x8500, Op::MovWLoadR0Disp},
    {0xFF00, 0x8800, Op::CmpEqImm},
    {0xFF00, 0x8900, Op::Bt},
    {0xFF00, 0x8B00, Op::Bf},
    {0xFF00, 0x8D00, Op::BtS},
    {0xFF00, 0x8F00, Op::BfS},
    {0xF000, 0x9000, Op::MovWLoadPc},
    {0xF000, 0xA000, Op::Bra},
    {0xF000, 0xB000, Op::Bsr},
    {0xFF00, 0xC000, Op::MovBStoreGbr},
    {0xFF00, 0xC100, Op::MovWStoreGbr},
    {0xFF00, 0xC200, Op::MovLStoreGbr},
    {0xFF00, 0xC300, Op::Trapa},
    {0xFF00, 0xC400, Op::MovBLoadGbr},
    {0xFF00, 0xC500, Op::MovWLoadGbr},
    {0xFF00, 0xC600, Op::MovLLoadGbr},
    {0xFF00, 0xC700, Op::Mova},
    {0xFF00, 0xC800, Op::TstImm},
    {0xFF00, 0xC900, Op::AndImm},
    {0xFF00, 0xCA00, Op::XorImm},
    {0xFF00, 0xCB00, Op::OrImm},
    {0xFF00, 0xCC00, Op::TstB},
    {0xFF00, 0xCD00, Op::AndB},
    {0xFF00, 0xCE00, Op::XorB},
    {0xFF00, 0xCF00, Op::OrB},
    {0xF000, 0xD000, Op::MovLLoadPc},
    {0xF000, 0xE000, Op::MovImm},
};
// The one operation without a row is Invalid, number 0, which a word keeps when no row matches it.
static_assert(std::size(kEncodings) == kOpCount - 1, "one encoding per operation");

struct OpTable {
    // Indexed by the whole instruction word. The largest operation number is 142, so a byte is
    // enough.
    std::array<std::uint8_t, 65536> ops{};
    bool overlap = false;  // some word matched two encodings
    // Counts table writes rather than distinct words, so it is the number of valid words only
    // while overlap stays false.
    std::uint32_t valid = 0;
};

// Expands each row over its free bits, so that finding an operation takes one lookup instead of a
// search through the masks. Being consteval, it runs wholly in the compiler and its result can
// feed the assertions below.
consteval OpTable build_op_table() {
    OpTable t;
    for (Encoding const& e : kEncodings) {
        // Walks every word that matches: all subsets of the free bits.
        std::uint32_t const free = ~static_cast<std::uint32_t>(e.mask) & 0xFFFFu;
        std::uint32_t sub = 0;
        // A do loop, because a row with mask 0xFFFF has no free bits and must still be entered
        // once for its single word.
        do {
            std::uint32_t const word = e.bits | sub;
            // Has to come before the store, since it tests whether an earlier write already
            // claimed the word.
            if (t.ops[word] != 0) t.overlap = true;
            t.ops[word] = static_cast<std::uint8_t>(e.op);
            ++t.valid;
            // Steps to the next larger subset of free: the subtraction carries across the fixed
            // bits and the mask drops them again. With free = 0x0F00, sub runs 0, 0x100, 0x200 up
            // to 0xF00 and then returns to 0, which ends the loop after 16 words.
            sub = (sub - free) & free;
        } while (sub != 0);
    }
    return t;
}

constexpr OpTable kBuilt = build_op_table();
static_assert(!kBuilt.overlap, "every word decodes to at most one operation");
// 8 rows of 4096 words, 79 of 256, 47 of 16 and 8 of one word: 32768 + 20224 + 752 + 8 = 53752. A
// row that is added or widened needs this sum worked out again.
static_assert(kBuilt.valid == 53752, "53,752 valid words, 11,784 invalid");
// No row begins with the digit F. A zero word is undefined too, so running into cleared memory
// takes the interpreter's illegal-instruction path instead of passing as a no-op.
static_assert(kBuilt.ops[0xF000] == 0 && kBuilt.ops[0xFFFF] == 0 && kBuilt.ops[0x0000] == 0);

// Filled once while the program starts: too many steps for every compiler's
// constant evaluation, and read-only afterwards.
std::array<detail::WordInfo, 65536> build_word_table() {
    std::array<detail::WordInfo, 65536> t{};
    // The counter is wider than a word because a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (std::uint32_t w = 0; w < 65536; ++w) {
        t[w] = detail::word_info(static_cast<Op>(kBuilt.ops[w]), static_cast<std::uint16_t>(w));
    }
    return t;
}

}  // namespace

static_assert(sizeof(detail::WordInfo) == 4, "the word table stays at 256 KB");

namespace detail {
// Initialisation order between source files is not fixed, so a static initialiser elsewhere must
// not decode or run SH-2 code: it could still find this table all zeros.
std::array<WordInfo, 65536> const kWordTable = build_word_table();
}  // namespace detail

// Puts the registers and run state in their starting condition, with the entry point, stack and
// vector base chosen by the caller. Page tables, hooks and the interrupt callback are left as they
// are. The budget becomes 0, so interp_slice returns at once until cycles are granted.
void reset(State& state, std::uint32_t pc, std::uint32_t sp, std::uint32_t vbr) {
    // Clears r[15] as well, so the stack pointer has to be stored after this loop.
    for (std::uint32_t& reg : state.r) reg = 0;
    state.pr = 0;
    state.gbr = 0;
    state.mach = 0;
    state.macl = 0;
    state.budget = 0;
    state.sleeping = 0;
    state.irq_level = 0;
    state.irq_entry = 0;
    state.pc = pc;
    state.r[15] = sp;
    state.vbr = vbr;
    // Sets the interrupt mask to 15, so accept_interrupt turns away levels 1 to 15 until the
    // program lowers it.
    state.sr = 0xF0;
}

// The address is needed besides the word because PC-relative targets are worked out from it.
Insn decode(std::uint32_t address, std::uint16_t word) {
    return detail::decode_word(address, word);
}

char const* op_name(Op op) {
    static constexpr char const* names[kOpCount] = {
#define QUARVEL_SH2_OP_MNEMONIC(name, mnemonic) mnemonic,
        QUARVEL_SH2_OPS(QUARVEL_SH2_OP_MNEMONIC)
#undef QUARVEL_SH2_OP_MNEMONIC
    };
    auto const index = static_cast<std::size_t>(op);
    // An operation number outside the list gets a fixed name instead of reading past the array.
    return index < static_cast<std::size_t>(kOpCount) ? names[index] : "invalid";
}

// Formats by operation number, trying ranges in turn and leaving the plain two-register form for
// last. Some branches cut the mnemonic at fixed positions, so its spelling matters as well as its
// number.
std::string disassemble(Insn const& insn) {
    char buffer[96];
    char const* const name = op_name(insn.op);
    int const n = insn.n;
    int const m = insn.m;
    int const imm = insn.imm;
    auto const target = static_cast<unsigned>(insn.target);
    int const v = static_cast<int>(insn.op);
    auto in = [v](int lo, int hi) { return v >= lo && v <= hi; };
    if (v == 0) {
        std::snprintf(buffer, sizeof buffer, ".word $%04X", static_cast<unsigned>(insn.raw));
    } else if (in(1, 6)) {
        std::snprintf(buffer, sizeof buffer, "%s,r%d", name, n);
    } else if (v == 18) {
        std::snprintf(buffer, sizeof buffer, "movt r%d", n);
    } else if (v == 7 || v == 8 || v == 88 || v == 90) {
        // JSR and JMP go to the address in the register and get an @; BSRF and BRAF add the
        // register to the PC, so it is shown bare.
        std::snprintf(buffer, sizeof buffer, "%s %sr%d", name, (v == 88 || v == 90) ? "@" : "", n);
    } else if (in(9, 11)) {
        std::snprintf(buffer, sizeof buffer, "%s r%d,@(r0,r%d)", name, m, n);
    } else if (in(13, 17) || in(19, 21)) {
        std::snprintf(buffer, sizeof buffer, "%s", name);
    } else if (in(22, 24)) {
        std::snprintf(buffer, sizeof buffer, "%s @(r0,r%d),r%d", name, m, n);
    } else if (v == 25 || v == 94) {
        std::snprintf(buffer, sizeof buffer, "%s @r%d+,@r%d+", name, m, n);
    } else if (v == 26) {
        std::snprintf(buffer, sizeof buffer, "mov.l r%d,@(%d,r%d)", m, imm, n);
    } else if (in(27, 29)) {
        std::snprintf(buffer, sizeof buffer, "%s r%d,@r%d", name, m, n);
    } else if (in(30, 32)) {
        std::snprintf(buffer, sizeof buffer, "%s r%d,@-r%d", name, m, n);
    } else if (in(56, 61) || in(68, 72) || in(79, 84)) {
        std::snprintf(buffer, sizeof buffer, "%s r%d", name, n);
    } else if (in(62, 67)) {
        std::snprintf(buffer, sizeof buffer, "%s,@-r%d", name, n);
    } else if (in(73, 78)) {
        // The name is cut after five characters and its operand resumes after the separator:
        // "lds.l mach" with r3 gives "lds.l @r3+,mach".
        std::snprintf(buffer, sizeof buffer, "%.5s @r%d+,%s", name, n, name + 6);
    } else if (in(85, 87) || in(91, 93)) {
        // The same cut after three characters: "lds mach" with r3 gives "lds r3,mach".
        std::snprintf(buffer, sizeof buffer, "%.3s r%d,%s", name, n, name + 4);
    } else if (v == 89) {
        std::snprintf(buffer, sizeof buffer, "tas.b @r%d", n);
    } else if (v == 95) {
        std::snprintf(buffer, sizeof buffer, "mov.l @(%d,r%d),r%d", imm, m, n);
    } else if (in(96, 98)) {
        std::snprintf(buffer, sizeof buffer, "%s @r%d,r%d", name, m, n);
    } else if (in(100, 102)) {
        std::snprintf(buffer, sizeof buffer, "%s @r%d+,r%d", name, m, n);
    } else if (v == 112 || v == 142) {
        std::snprintf(buffer, sizeof buffer, "%s #%d,r%d", name, imm, n);
    } else if (v == 113 || v == 114) {
        std::snprintf(buffer, sizeof buffer, "%s r0,@(%d,r%d)", name, imm, n);
    } else if (v == 115 || v == 116) {
        std::snprintf(buffer, sizeof buffer, "%s @(%d,r%d),r0", name, imm, m);
    } else if (v == 117) {
        std::snprintf(buffer, sizeof buffer, "cmp/eq #%d,r0", imm);
    } else if (in(118, 121) || v == 123 || v == 124) {
        std::snprintf(buffer, sizeof buffer, "%s $%08X", name, target);
    } else if (v == 122 || v == 141) {
        // Shows the resolved address of the literal rather than the displacement in the word.
        std::snprintf(buffer, sizeof buffer, "%s @($%08X),r%d", name, target, n);
    } else if (in(125, 127)) {
        std::snprintf(buffer, sizeof buffer, "%s r0,@(%d,gbr)", name, imm);
    } else if (v == 128) {
        std::snprintf(buffer, sizeof buffer, "trapa #%d", imm);
    } else if (in(129, 131)) {
        std::snprintf(buffer, sizeof buffer, "%s @(%d,gbr),r0", name, imm);
    } else if (v == 132) {
        std::snprintf(buffer, sizeof buffer, "mova @($%08X),r0", target);
    } else if (in(133, 136)) {
        std::snprintf(buffer, sizeof buffer, "%s #$%X,r0", name, static_cast<unsigned>(imm));
    } else if (in(137, 140)) {
        std::snprintf(buffer, sizeof buffer, "%s #$%X,@(r0,gbr)", name, static_cast<unsigned>(imm));
    } else {
        // Reached by 12, 33 to 55, 99 and 103 to 111. The source register m is printed first, so
        // for mov the register written is the second one.
        std::snprintf(buffer, sizeof buffer, "%s r%d,r%d", name, m, n);
    }
    return buffer;
}

}  // namespace sh2
