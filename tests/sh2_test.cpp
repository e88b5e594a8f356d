// The SH-2 core: decoder tables and texts, block control flow and cycle
// accounting, hooks, interrupt entry, bus routing and operation semantics.
#include "runtime/sh2.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sh2_harness.h"

namespace {

using sh2::Op;
using sh2_test::BusAccess;
using sh2_test::Harness;
using sh2_test::kRamBase;

constexpr std::uint32_t kA = kRamBase + 0x1000;  // a multiple of 4

// ---------------------------------------------------------------- decoder

TEST(Sh2Decode, SweepCountsValidAndInvalidWords) {
    // Every flag combination the decoder may produce. A word with a combination outside this list
    // stops the sweep, so a new kind of instruction needs its value added here.
    std::set<std::uint16_t> const allowed_flags = {0x000, 0x1E1, 0x12B, 0x1A3, 0x1B3, 0x140, 0x1F3,
                                                   0x040, 0x105, 0x107, 0x183, 0x10B, 0x200};
    int valid = 0;
    int invalid = 0;
    std::set<int> ops_seen;
    // All 65536 words are decoded, so the two totals below must add up to 0x10000.
    for (std::uint32_t w = 0; w < 0x10000; ++w) {
        sh2::Insn const i = sh2::decode(0x1234, static_cast<std::uint16_t>(w));
        ASSERT_EQ(i.raw, w);
        ASSERT_EQ(i.addr, 0x1234u);
        ASSERT_TRUE(allowed_flags.count(i.flags)) << std::hex << w;
        ops_seen.insert(static_cast<int>(i.op));
        // An undefined word still has to come out in a fixed form, because the core executes it as
        // an exception. It carries the same flags as TRAPA, costs one cycle, has no immediate or
        // target, and keeps its two register digits as they stand in the word.
        if (i.op == Op::Invalid) {
            ++invalid;
            ASSERT_EQ(i.flags, 0x1E1) << std::hex << w;
            ASSERT_EQ(i.cycles, 1) << std::hex << w;
            ASSERT_EQ(i.imm, 0) << std::hex << w;
            ASSERT_EQ(i.target, 0u) << std::hex << w;
            ASSERT_EQ(i.n, (w >> 8) & 15) << std::hex << w;
            ASSERT_EQ(i.m, (w >> 4) & 15) << std::hex << w;
        } else {
            ++valid;
        }
    }
    // These totals pin the whole opcode map: a single word that changes between defined and
    // undefined moves both. The count of operations includes Invalid, so there are 142 real ones.
    EXPECT_EQ(valid, 53752);
    EXPECT_EQ(invalid, 11784);
    EXPECT_EQ(ops_seen.size(), 143u);
}

TEST(Sh2Decode, OnlyTheAddressMovesAddrAndTarget) {
    // Stepping by 7 samples the opcode space cheaply; 7 is odd, so the walk still goes through
    // every value of the low digit. The second address is odd and far from the first, to show that
    // nothing but addr and target depends on where a word lies.
    for (std::uint32_t w = 0; w < 0x10000; w += 7) {
        sh2::Insn const a = sh2::decode(0x100, static_cast<std::uint16_t>(w));
        sh2::Insn const b = sh2::decode(0x7FF01, static_cast<std::uint16_t>(w));
        ASSERT_EQ(a.op, b.op);
        ASSERT_EQ(a.n, b.n);
        ASSERT_EQ(a.m, b.m);
        ASSERT_EQ(a.imm, b.imm);
        ASSERT_EQ(a.cycles, b.cycles);
        ASSERT_EQ(a.flags, b.flags);
    }
}

// Expected fields of one decoded word. n and m are mostly the raw digits of bits 8-11 and 4-7,
// even where the operation has no such register; the R0 displacement moves are different, with R0
// and the base register placed by their role. target is an absolute address, or 0 when the operand
// is not relative to the PC.
struct DecodeCase {
    char const* name;
    std::uint32_t addr;
    std::uint16_t word;
    Op op;
    int n, m;
    std::int32_t imm;
    std::uint32_t target;
};

// PC-relative operands count from the instruction's address plus 4. The BT word 0x89FF has
// displacement -1, so imm is -2 and the target A + 4 - 2 = A + 2. MOVA and MOV.L first round that
// base down to a multiple of 4: at A + 2, MOV.L with displacement 5 uses A + 4 and adds 20, giving
// A + 24. MOV.W does not round: at A + 2 with displacement 1 it reaches A + 6 + 2 = A + 8.
// Branches keep an odd address odd.
TEST(Sh2Decode, OperandFields) {
    constexpr std::uint32_t A = 0x06000100;
    DecodeCase const cases[] = {
        {"clrt with a register field is invalid", A, 0x0108, Op::Invalid, 1, 0, 0, 0},
        {"div0u", A, 0x0019, Op::Div0u, 0, 1, 0, 0},
        {"movt r0", A, 0x0029, Op::Movt, 0, 2, 0, 0},
        {"0x0039 is invalid", A, 0x0039, Op::Invalid, 0, 3, 0, 0},
        {"0x2003 is invalid", A, 0x2003, Op::Invalid, 0, 0, 0, 0},
        {"0x3001 is invalid", A, 0x3001, Op::Invalid, 0, 0, 0, 0},
        {"0x3009 is invalid", A, 0x3009, Op::Invalid, 0, 0, 0, 0},
        {"0x0000 is invalid", A, 0x0000, Op::Invalid, 0, 0, 0, 0},
        {"0xF000 is invalid", A, 0xF000, Op::Invalid, 0, 0, 0, 0},
        {"0xFFFF is invalid", A, 0xFFFF, Op::Invalid, 15, 15, 0, 0},
        {"any 4nmF is mac.w", A, 0x4A5F, Op::MacW, 10, 5, 0, 0},
        {"bt with displacement -1 targets the next word", A, 0x89FF, Op::Bt, 9, 15, -2, A + 2},
        {"bf/s forward", A, 0x8F10, Op::BfS, 15, 1, 32, A + 36},
        {"mova at a multiple of 4", A, 0xC701, Op::Mova, 7, 0, 4, A + 8},
        {"mova at A + 2 reaches the same long", A + 2, 0xC701, Op::Mova, 7, 0, 4, A + 8},
        {"mov.l @(disp,pc) rounds down", A + 2, 0xD305, Op::MovLLoadPc, 3, 0, 20, A + 24},
        {"mov.w @(disp,pc) is not aligned", A + 2, 0x9101, Op::MovWLoadPc, 1, 0, 2, A + 8},
        {"mov #imm sign-extends", A, 0xE180, Op::MovImm, 1, 8, -128, 0},
        {"add #imm sign-extends", A, 0x73FF, Op::AddImm, 3, 15, -1, 0},
        {"cmp/eq #imm sign-extends", A, 0x8890, Op::CmpEqImm, 8, 9, -112, 0},
        {"tst #imm zero-extends", A, 0xC880, Op::TstImm, 8, 8, 128, 0},
        {"trapa zero-extends", A, 0xC3FF, Op::Trapa, 3, 15, 255, 0},
        {"or.b zero-extends", A, 0xCFF0, Op::OrB, 15, 15, 240, 0},
        {"mov.b r0,@(5,r10) puts the base in n", A, 0x80A5, Op::MovBStoreR0Disp, 10, 0, 5, 0},
        {"mov.w r0,@(disp,rn) scales by 2", A, 0x81A5, Op::MovWStoreR0Disp, 10, 0, 10, 0},
        {"mov.b @(disp,rm),r0 puts r0 in n", A, 0x84A5, Op::MovBLoadR0Disp, 0, 10, 5, 0},
        {"mov.w @(10,r10),r0", A, 0x85A5, Op::MovWLoadR0Disp, 0, 10, 10, 0},
        {"mov.l rm,@(disp,rn) scales by 4", A, 0x123F, Op::MovLStoreDisp, 2, 3, 60, 0},
        {"mov.l @(disp,rm),rn scales by 4", A, 0x5231, Op::MovLLoadDisp, 2, 3, 4, 0},
        {"mov.b @(disp,gbr)", A, 0xC4FF, Op::MovBLoadGbr, 4, 15, 255, 0},
        {"mov.w r0,@(disp,gbr)", A, 0xC1FF, Op::MovWStoreGbr, 1, 15, 510, 0},
        {"mov.l @(disp,gbr)", A, 0xC6FF, Op::MovLLoadGbr, 6, 15, 1020, 0},
        {"bra backwards", A, 0xA800, Op::Bra, 8, 0, -4096, A + 4 - 4096},
        {"bsr forwards", A, 0xB7FF, Op::Bsr, 7, 15, 4094, A + 4 + 4094},
        {"bra at an odd address keeps it odd", A + 1, 0xA000, Op::Bra, 0, 0, 0, A + 5},
        {"ldc.l @rm+,sr keeps its register in n", A, 0x4307, Op::LdcLSr, 3, 0, 0, 0},
        {"jsr keeps its register in n", A, 0x4E0B, Op::Jsr, 14, 0, 0, 0},
        {"stc sr needs bits 4-7 = 0", A, 0x0102, Op::StcSr, 1, 0, 0, 0},
        {"0x0142 is invalid", A, 0x0142, Op::Invalid, 1, 4, 0, 0},
        {"0x4nm0 with m = 3 is invalid", A, 0x4130, Op::Invalid, 1, 3, 0, 0},
        {"0x4n0C is invalid", A, 0x410C, Op::Invalid, 1, 0, 0, 0},
    };
    for (DecodeCase const& c : cases) {
        sh2::Insn const i = sh2::decode(c.addr, c.word);
        EXPECT_EQ(i.op, c.op) << c.name;
        EXPECT_EQ(i.n, c.n) << c.name;
        EXPECT_EQ(i.m, c.m) << c.name;
        EXPECT_EQ(i.imm, c.imm) << c.name;
        EXPECT_EQ(i.target, c.target) << c.name;
    }
}

// Static cost and flags of one word. For a conditional branch the cost is that of the taken path,
// 3 for BT and 2 for BT/S; the block tests below show the cheaper path when it falls through.
struct CostCase {
    std::uint16_t word;
    int cycles;
    std::uint16_t flags;
};

// One word for each distinct pairing of cost and flags that the core relies on. The loads of SR
// carry 0x040, and the block tests show that they end a block. The loads relative to the PC and
// MOVA share 0x200. Where an instruction has a slot, its cost leaves the slot out, since the slot
// is charged separately.
TEST(Sh2Decode, CyclesAndFlags) {
    CostCase const cases[] = {
        {0x0009, 1, 0x000},  // nop
        {0x312C, 1, 0x000},  // add
        {0x0103, 2, 0x12B},  // bsrf
        {0x0123, 2, 0x1A3},  // braf
        {0x0127, 2, 0x000},  // mul.l
        {0x000B, 2, 0x1B3},  // rts
        {0x3125, 2, 0x000},  // dmulu.l
        {0x312D, 2, 0x000},  // dmuls.l
        {0x4103, 2, 0x000},  // stc.l sr
        {0x4113, 2, 0x000},  // stc.l gbr
        {0x4123, 2, 0x000},  // stc.l vbr
        {0x410B, 2, 0x12B},  // jsr
        {0x412B, 2, 0x1A3},  // jmp
        {0x412F, 2, 0x000},  // mac.w
        {0x8D01, 2, 0x107},  // bt/s
        {0x8F01, 2, 0x107},  // bf/s
        {0xA001, 2, 0x183},  // bra
        {0xB001, 2, 0x10B},  // bsr
        {0x001B, 3, 0x140},  // sleep
        {0x012F, 3, 0x000},  // mac.l
        {0x4107, 3, 0x040},  // ldc.l sr
        {0x4117, 3, 0x000},  // ldc.l gbr
        {0x4127, 3, 0x000},  // ldc.l vbr
        {0x8901, 3, 0x105},  // bt
        {0x8B01, 3, 0x105},  // bf
        {0xCC01, 3, 0x000},  // tst.b
        {0xCD01, 3, 0x000},  // and.b
        {0xCE01, 3, 0x000},  // xor.b
        {0xCF01, 3, 0x000},  // or.b
        {0x002B, 4, 0x1F3},  // rte
        {0x411B, 4, 0x000},  // tas.b
        {0xC301, 8, 0x1E1},  // trapa
        {0xFFFF, 1, 0x1E1},  // invalid
        {0x410E, 1, 0x040},  // ldc sr
        {0x9101, 1, 0x200},  // mov.w @(disp,pc)
        {0xD101, 1, 0x200},  // mov.l @(disp,pc)
        {0xC701, 1, 0x200},  // mova
        {0x4116, 1, 0x000},  // lds.l macl
    };
    for (CostCase const& c : cases) {
        sh2::Insn const i = sh2::decode(0, c.word);
        EXPECT_EQ(i.cycles, c.cycles) << std::hex << c.word;
        EXPECT_EQ(i.flags, c.flags) << std::hex << c.word;
    }
}

struct TextCase {
    std::uint32_t addr;
    std::uint16_t word;
    char const* text;
};

TEST(Sh2Disassemble, Texts) {
    // Displacements are printed after scaling, so 0x8523 reads as 6 and not 3, and PC-relative
    // operands are printed as the address they reach. Signed immediates appear in decimal and the
    // logic immediates in hexadecimal. A word that does not decode is printed as data. The MAC.W
    // word appears at two addresses to show that its text does not depend on where it lies.
    TextCase const cases[] = {
        {0x0, 0x412F, "mac.w @r2+,@r1+"},
        {0x8000, 0x412F, "mac.w @r2+,@r1+"},
        {0x0, 0x4126, "lds.l @r1+,pr"},
        {0x0, 0x8523, "mov.w @(6,r2),r0"},
        {0x0, 0xE180, "mov #-128,r1"},
        {0x0, 0xFFFF, ".word $FFFF"},
        {0x0, 0x0000, ".word $0000"},
        {0x0, 0x0302, "stc sr,r3"},
        {0x0, 0x0E2A, "sts pr,r14"},
        {0x0, 0x0729, "movt r7"},
        {0x0, 0x0203, "bsrf r2"},
        {0x0, 0x0523, "braf r5"},
        {0x0, 0x430B, "jsr @r3"},
        {0x0, 0x4C2B, "jmp @r12"},
        {0x0, 0x0124, "mov.b r2,@(r0,r1)"},
        {0x0, 0x0019, "div0u"},
        {0x0, 0x002B, "rte"},
        {0x0, 0x012E, "mov.l @(r0,r2),r1"},
        {0x0, 0x012F, "mac.l @r2+,@r1+"},
        {0x0, 0x1237, "mov.l r3,@(28,r2)"},
        {0x0, 0x2121, "mov.w r2,@r1"},
        {0x0, 0x2F36, "mov.l r3,@-r15"},
        {0x0, 0x4121, "shar r1"},
        {0x0, 0x4F22, "sts.l pr,@-r15"},
        {0x0, 0x4F07, "ldc.l @r15+,sr"},
        {0x0, 0x410A, "lds r1,mach"},
        {0x0, 0x421E, "ldc r2,gbr"},
        {0x0, 0x431B, "tas.b @r3"},
        {0x0, 0x5123, "mov.l @(12,r2),r1"},
        {0x0, 0x6120, "mov.b @r2,r1"},
        {0x0, 0x6126, "mov.l @r2+,r1"},
        {0x0, 0x71FE, "add #-2,r1"},
        {0x0, 0x80A5, "mov.b r0,@(5,r10)"},
        {0x0, 0x81A5, "mov.w r0,@(10,r10)"},
        {0x0, 0x84A5, "mov.b @(5,r10),r0"},
        {0x0, 0x88FF, "cmp/eq #-1,r0"},
        {0x06000100, 0x89FF, "bt $06000102"},
        {0x06000100, 0x8DFE, "bt/s $06000100"},
        {0x06000100, 0xAFFE, "bra $06000100"},
        {0x06000100, 0xB001, "bsr $06000106"},
        {0x06000102, 0x9101, "mov.w @($06000108),r1"},
        {0x06000102, 0xD101, "mov.l @($06000108),r1"},
        {0x0, 0xC2FF, "mov.l r0,@(1020,gbr)"},
        {0x0, 0xC320, "trapa #32"},
        {0x0, 0xC501, "mov.w @(2,gbr),r0"},
        {0x06000102, 0xC701, "mova @($06000108),r0"},
        {0x0, 0xC8F0, "tst #$F0,r0"},
        {0x0, 0xCB01, "or #$1,r0"},
        {0x0, 0xCDAB, "and.b #$AB,@(r0,gbr)"},
        {0x0, 0x0127, "mul.l r2,r1"},
        {0x0, 0x3124, "div1 r2,r1"},
        {0x0, 0x6123, "mov r2,r1"},
        {0x0, 0x612F, "exts.w r2,r1"},
        {0x0, 0x2FED, "xtrct r14,r15"},
    };
    for (TextCase const& c : cases) {
        EXPECT_EQ(sh2::disassemble(sh2::decode(c.addr, c.word)), c.text) << std::hex << c.word;
    }
}

TEST(Sh2Disassemble, OpNames) {
    EXPECT_STREQ(sh2::op_name(Op::Invalid), "invalid");
    EXPECT_STREQ(sh2::op_name(Op::StcSr), "stc sr");
    EXPECT_STREQ(sh2::op_name(Op::MacL), "mac.l");
    EXPECT_STREQ(sh2::op_name(Op::LdcLVbr), "ldc.l vbr");
    EXPECT_STREQ(sh2::op_name(Op::Trapa), "trapa");
    EXPECT_STREQ(sh2::op_name(Op::MovLLoadPc), "mov.l");
    EXPECT_STREQ(sh2::op_name(Op::MovImm), "mov");
    // Every operation's text is the mnemonic its disassembly starts with.
    for (std::uint32_t w = 0; w < 0xF000; ++w) {
        // Names may carry an operand after a space, as in "ldc.l vbr". The part before the first
        // space is what the disassembly has to begin with; a name without a space is used whole,
        // because substr then runs to the end.
        sh2::Insn const i = sh2::decode(0, static_cast<std::uint16_t>(w));
        if (i.op == Op::Invalid) continue;
        std::string const text = sh2::disassemble(i);
        std::string const name = sh2::op_name(i.op);
        std::string const head = name.substr(0, name.find(' '));
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text << " / " << name;
    }
}

// ---------------------------------------------------------------- reset

TEST(Sh2State, ResetKeepsBindingsAndClearsRegisters) {
    // Everything is set to a recognisable non-zero value first: the bindings a reset has to keep
    // (hook, hook list, code_writes, cpu and the harness's bus and tables) and the registers it
    // has to clear. A reset that wiped the whole state, or skipped a field, would then show.
    Harness h;
    sh2::State& s = *h.state;
    auto const hook = [](sh2::State*, std::uint32_t) {};
    std::uint32_t const pcs[1] = {0x100};
    std::uint32_t writes[2] = {};
    s.hook = hook;
    s.hook_pcs = pcs;
    s.hook_count = 1;
    s.code_writes = writes;
    s.cpu = 1;
    for (std::uint32_t& reg : s.r) reg = 0xDEADBEEF;
    s.pr = s.gbr = s.mach = s.macl = 7;
    s.budget = 55;
    s.sleeping = 1;
    s.irq_level = 9;
    s.irq_entry = 70;
    sh2::reset(s, 0x06000400, 0x0603FFF0, 0x06000000);
    EXPECT_EQ(s.pc, 0x06000400u);
    EXPECT_EQ(s.r[15], 0x0603FFF0u);
    EXPECT_EQ(s.vbr, 0x06000000u);
    EXPECT_EQ(s.sr, 0xF0u);
    // R15 is left out because it holds the stack pointer given to the reset. The OR in the next
    // check is 0 exactly when all four registers are.
    for (int k = 0; k < 15; ++k) EXPECT_EQ(s.r[k], 0u) << k;
    EXPECT_EQ(s.pr | s.gbr | s.mach | s.macl, 0u);
    EXPECT_EQ(s.budget, 0);
    EXPECT_EQ(s.sleeping, 0);
    EXPECT_EQ(s.irq_level, 0);
    EXPECT_EQ(s.irq_entry, 0);
    EXPECT_EQ(s.cpu, 1);
    EXPECT_EQ(s.hook, hook);
    EXPECT_EQ(s.hook_pcs, pcs);
    EXPECT_EQ(s.hook_count, 1u);
    EXPECT_EQ(s.code_writes, writes);
    EXPECT_EQ(s.bus, &h);
    EXPECT_EQ(s.cache_data, h.cache.data());
    // Entry 0x1800 is 0x06000000 >> 14, the first RAM page the harness mapped.
    EXPECT_EQ(s.read_pages[0x1800], h.ram.data());
    EXPECT_NE(s.read16, nullptr);
}

// ---------------------------------------------------------------- routing

TEST(Sh2Bus, PagesMirrorsCacheAndCallbacks) {
    Harness h;
    sh2::State& s = *h.state;
    // An access goes by its page entry first, so a long written at 0x06000010 is in the harness's
    // RAM and is also seen at 0x26000010. Misaligned addresses lose their low bits: 0x13 reads the
    // word at 0x12 and the long at 0x10, while a byte read uses the address as it is.
    sh2::write32(s, kRamBase + 0x10, 0x11223344);
    EXPECT_EQ(h.ram32(kRamBase + 0x10), 0x11223344u);
    EXPECT_EQ(sh2::read32(s, 0x26000010), 0x11223344u) << "cache-through mirror shares the page";
    EXPECT_EQ(sh2::read16(s, kRamBase + 0x13), 0x3344u) << "words align down";
    EXPECT_EQ(sh2::read32(s, kRamBase + 0x13), 0x11223344u) << "longs align down";
    EXPECT_EQ(sh2::read8(s, kRamBase + 0x13), 0x44u);
    sh2::write16(s, kRamBase + 0x21, 0xABCD);
    EXPECT_EQ(h.ram16(kRamBase + 0x20), 0xABCDu);

    // The low 12 bits pick the cache byte, so 0xC0001FFC and 0xDFFFFFFC both reach offset 0xFFC.
    // The log is still empty here, which shows that neither the pages nor the cache went through a
    // callback.
    sh2::write32(s, 0xC0000FFC, 0xCAFEF00D);
    EXPECT_EQ(sh2::read32(s, 0xC0001FFC), 0xCAFEF00Du) << "cache RAM mirrors every 4 KB";
    EXPECT_EQ(sh2::read32(s, 0xDFFFFFFC), 0xCAFEF00Du);
    EXPECT_TRUE(h.log.empty());

    s.cache_lines[1] = nullptr;  // a trapped line sends writes to the callback
    sh2::write16(s, 0xC0000041, 0x1234);
    sh2::write8(s, 0xC0000080, 0x56);
    EXPECT_EQ(sh2::read16(s, 0xC0000040), 0u) << "reads still use the array";
    EXPECT_EQ(h.cache[0x80], 0x56);

    // Addresses without a page reach the callbacks already aligned, and with their upper bits
    // kept: 0x24000001 arrives as 0x24000000, not folded to 0x04000000. Values are cut to the
    // access width, so the byte 0x1FF arrives as 0xFF.
    EXPECT_EQ(sh2::read32(s, 0xFFFFFE13), 0u);
    sh2::write32(s, 0x08000003, 0x99);
    sh2::write8(s, 0x04000001, 0x1FF);
    EXPECT_EQ(sh2::read16(s, 0x24000001), 0u);
    std::vector<BusAccess> const expected = {
        {'w', 0xC0000040, 2, 0x1234}, {'r', 0xFFFFFE10, 4, 0}, {'w', 0x08000000, 4, 0x99},
        {'w', 0x04000001, 1, 0xFF},   {'r', 0x24000000, 2, 0},
    };
    EXPECT_EQ(h.log, expected);
}

// ---------------------------------------------------------------- blocks

struct BlockCase {
    char const* name;
    std::vector<std::uint16_t> words;  // at kA
    std::uint32_t sr;
    std::int32_t budget;
    std::uint32_t pc_after;
    std::int32_t budget_after;
    int reg;  // checked register, -1 for none
    std::uint32_t reg_value;
};

// Each case runs one block from kA and checks where it stops and what it cost. The BRA word 0xA00E
// has displacement 14, so it goes to kA + 4 + 28 = kA + 0x20, and costs 2 plus 1 for its slot. A
// block is not cut short by the budget: starting from 1, three adds, the branch and its slot cost
// 6 and leave -5. Exceptions in a slot charge their cycles but stack nothing, so R15 stays put,
// and a branch in a slot does not move the target.
TEST(Sh2Interp, BlockControlFlowAndCycles) {
    // r1 = 5, r2 = 7, r3 = kA + 0x40, pr = kA + 0x80 before every case.
    BlockCase const cases[] = {
        {"bra with an add in its slot costs 3", {0xA00E, 0x321C}, 0, 1000, kA + 0x20, 997, 2, 12},
        {"bt not taken costs 1", {0x8905}, 0, 1000, kA + 2, 999, -1, 0},
        {"bt taken costs 3", {0x8905}, 1, 1000, kA + 14, 997, -1, 0},
        {"bt to the next word costs 1 when taken", {0x89FF}, 1, 1000, kA + 2, 999, -1, 0},
        {"bf taken costs 3", {0x8B05}, 0, 1000, kA + 14, 997, -1, 0},
        {"bf not taken costs 1", {0x8B05}, 1, 1000, kA + 2, 999, -1, 0},
        {"bt/s not taken runs its slot", {0x8D05, 0x7201}, 0, 1000, kA + 4, 998, 2, 8},
        {"bt/s taken costs 2 and its slot", {0x8D05, 0x7201}, 1, 1000, kA + 14, 997, 2, 8},
        {"bt/s to A + 4 costs 1 and its slot", {0x8D00, 0x7201}, 1, 1000, kA + 4, 998, 2, 8},
        {"bf/s taken costs 2 and its slot", {0x8F05, 0x7201}, 0, 1000, kA + 14, 997, 2, 8},
        {"budget 1, three adds, bra and a slot add",
         {0x7101, 0x7101, 0x7101, 0xA010, 0x7101},
         0,
         1,
         kA + 0x2A,
         -5,
         1,
         9},
        {"bra with a bra in its slot goes to the first target",
         {0xA00E, 0xA0F0},
         0,
         1000,
         kA + 0x20,
         996,
         -1,
         0},
        {"bra with trapa in its slot charges 8 more",
         {0xA00E, 0xC305},
         0,
         1000,
         kA + 0x20,
         990,
         15,
         kRamBase + 0x8000},
        {"bra with an undefined slot charges 1 more",
         {0xA00E, 0xFFFF},
         0,
         1000,
         kA + 0x20,
         997,
         15,
         kRamBase + 0x8000},
        {"mova in a slot uses the slot's address",
         {0xA00E, 0xC701},
         0,
         1000,
         kA + 0x20,
         997,
         0,
         kA + 8},
        {"mov.w @(disp,pc) in a slot uses the slot's address",
         {0xA00E, 0x9001, 0x0009, 0x0009, 0x8123},
         0,
         1000,
         kA + 0x20,
         997,
         0,
         0xFFFF8123},
        {"jsr with sts pr in its slot sees the new pr",
         {0x430B, 0x022A},
         0,
         1000,
         kA + 0x40,
         997,
         2,
         kA + 4},
        {"jmp jumps to the register from before its slot",
         {0x432B, 0x7304},
         0,
         1000,
         kA + 0x40,
         997,
         3,
         kA + 0x44},
        {"rts returns to the pr from before its slot",
         {0x000B, 0x422A},
         0,
         1000,
         kA + 0x80,
         997,
         -1,
         0},
        {"bsr writes pr", {0xB00E, 0x0009}, 0, 1000, kA + 0x20, 997, -1, 0},
        {"braf adds the register to A + 4", {0x0123, 0x0009}, 0, 1000, kA + 9, 997, -1, 0},
        {"bsrf adds the register to A + 4", {0x0103, 0x0009}, 0, 1000, kA + 9, 997, -1, 0},
        {"ldc sr ends the block", {0x410E, 0x7101}, 0, 1000, kA + 2, 999, 1, 5},
        {"ldc.l @rm+,sr ends the block", {0x4307, 0x7101}, 0, 1000, kA + 2, 997, 3, kA + 0x44},
        {"sleep ends the block after itself", {0x001B, 0x7101}, 0, 1000, kA + 2, 997, 1, 5},
        {"a run of adds goes on to the branch",
         {0x7101, 0x7201, 0x7101, 0x000B, 0x0009},
         0,
         1000,
         kA + 0x80,
         994,
         1,
         7},
    };
    // Every case gets a new harness, so no case sees the memory or registers another left behind.
    for (BlockCase const& c : cases) {
        Harness h;
        sh2::State& s = *h.state;
        std::uint32_t a = kA;
        for (std::uint16_t w : c.words) {
            h.set_ram16(a, w);
            a += 2;
        }
        // The long that the case with LDC.L @R3+,SR loads; R3 then reads kA + 0x44.
        h.set_ram32(kA + 0x40, 0x12345678);
        s.r[1] = 5;
        s.r[2] = 7;
        s.r[3] = kA + 0x40;
        // The stack must be in RAM and known, because the TRAPA and undefined-slot cases prove by
        // an unchanged R15 that no frame was pushed.
        s.r[15] = kRamBase + 0x8000;
        s.pr = kA + 0x80;
        s.sr = c.sr;
        s.pc = kA;
        s.budget = c.budget;
        sh2::interp_block(s);
        EXPECT_EQ(s.pc, c.pc_after) << c.name;
        EXPECT_EQ(s.budget, c.budget_after) << c.name;
        // A case with reg -1 has no register worth checking.
        if (c.reg >= 0) {
            EXPECT_EQ(s.r[c.reg], c.reg_value) << c.name;
        }
    }
}

// The overload taking a pointer must do the same work as the one taking a reference. The block
// costs 1 for the add, 2 for BRA and 1 for the slot, and BRA at kA + 2 goes to kA + 2 + 4 + 28.
TEST(Sh2Interp, PointerFormRunsTheSameBlock) {
    Harness h;
    sh2::State& s = *h.state;
    h.load_words(kA, {0x7101, 0xA00E, 0x7101});
    s.pc = kA;
    sh2::interp_block(&s);
    EXPECT_EQ(s.r[1], 2u);
    EXPECT_EQ(s.pc, kA + 2 + 4 + 28);
    EXPECT_EQ(s.budget, 1000 - 4);
}

// The slot copies PR to R2, so R2 records what PR held while the slot ran. If the call wrote PR
// after its slot, R2 would keep the old value although PR itself ended up right. The return
// address is kA + 4, past the slot.
TEST(Sh2Interp, CallsWritePrBeforeTheSlot) {
    struct Case {
        char const* name;
        std::uint16_t word;
    };
    Case const cases[] = {{"bsr", 0xB00E}, {"bsrf", 0x0103}, {"jsr", 0x430B}};
    for (Case const& c : cases) {
        Harness h;
        sh2::State& s = *h.state;
        h.load_words(kA, {c.word, 0x022A});  // slot: sts pr,r2
        s.r[1] = 5;
        s.r[3] = kA + 0x40;
        s.pc = kA;
        sh2::interp_block(s);
        EXPECT_EQ(s.pr, kA + 4) << c.name;
        EXPECT_EQ(s.r[2], kA + 4) << c.name;
    }
}

// The branch still completes: the PC is the branch target and not the address after SLEEP. The
// cost is 2 for BRA and 3 for SLEEP.
TEST(Sh2Interp, SleepInADelaySlotSetsSleeping) {
    Harness h;
    sh2::State& s = *h.state;
    h.load_words(kA, {0xA00E, 0x001B});
    s.pc = kA;
    sh2::interp_block(s);
    EXPECT_EQ(s.sleeping, 1);
    EXPECT_EQ(s.pc, kA + 0x20);
    EXPECT_EQ(s.budget, 1000 - 5);
}

// The PC stays odd while each fetch drops bit 0. The add at kA + 1 is read from kA, the BRA at kA
// + 3 from kA + 2 and its slot from kA + 4. The target is worked out from the odd address, kA + 3
// + 4 = kA + 7.
TEST(Sh2Interp, OddPcFetchesTheWordBelow) {
    Harness h;
    sh2::State& s = *h.state;
    h.load_words(kA, {0x7101, 0xA000, 0x7201});  // add #1,r1; bra (A + 3) + 4; add #1,r2
    s.pc = kA + 1;
    sh2::interp_block(s);
    EXPECT_EQ(s.r[1], 1u);
    EXPECT_EQ(s.r[2], 1u);
    EXPECT_EQ(s.pc, kA + 7);
}

// The vector is the long at VBR + 4 * 5, so the handler address is put at offset 20. SR goes to
// the stack first, at stack - 4, then the address after TRAPA at stack - 8, which is where RTE
// expects to pop them from. SR itself does not change, so the interrupt mask stays as it was.
TEST(Sh2Interp, TrapaStacksSrAndTheNextAddress) {
    Harness h;
    sh2::State& s = *h.state;
    std::uint32_t const stack = kRamBase + 0x8000;
    h.load_words(kA, {0xC305});
    h.set_ram32(kRamBase + 20, 0x06002000);
    s.vbr = kRamBase;
    s.r[15] = stack;
    s.sr = 0x3F1;
    s.pc = kA;
    sh2::interp_block(s);
    EXPECT_EQ(h.ram32(stack - 4), 0x3F1u);
    EXPECT_EQ(h.ram32(stack - 8), kA + 2);
    EXPECT_EQ(s.r[15], stack - 8);
    EXPECT_EQ(s.sr, 0x3F1u);
    EXPECT_EQ(s.pc, 0x06002000u);
    EXPECT_EQ(s.budget, 1000 - 8);
}

// An undefined word uses vector 4, at VBR + 16. Unlike TRAPA it stacks its own address and not the
// next one, so a handler that returns without changing the frame would run the same word again. It
// costs 1 cycle.
TEST(Sh2Interp, UndefinedWordRaisesIllegalInstruction) {
    Harness h;
    sh2::State& s = *h.state;
    std::uint32_t const stack = kRamBase + 0x8000;
    h.load_words(kA, {0xFFFF});
    h.set_ram32(kRamBase + 16, 0x06003000);
    s.vbr = kRamBase;
    s.r[15] = stack;
    s.sr = 0xF0;
    s.pc = kA;
    sh2::interp_block(s);
    EXPECT_EQ(h.ram32(stack - 4), 0xF0u);
    EXPECT_EQ(h.ram32(stack - 8), kA) << "the stacked PC is the undefined word";
    EXPECT_EQ(s.r[15], stack - 8);
    EXPECT_EQ(s.pc, 0x06003000u);
    EXPECT_EQ(s.budget, 1000 - 1);
}

// RTE pops the PC from R15 and SR from R15 + 4, then moves R15 up by 8. The SR popped here is all
// ones and comes out as 0x3F3, the bits the register has. MOVT in the slot copies T to R3, which
// shows that the slot runs after SR is restored. The cost is 4 for RTE and 1 for the slot.
TEST(Sh2Interp, RteRestoresMaskedSrBeforeItsSlot) {
    Harness h;
    sh2::State& s = *h.state;
    std::uint32_t const stack = kRamBase + 0x8000;
    h.load_words(kA, {0x002B, 0x0329});  // rte; movt r3
    h.set_ram32(stack, kA + 0x100);
    h.set_ram32(stack + 4, 0xFFFFFFFF);
    s.r[15] = stack;
    s.sr = 0xF0;
    s.pc = kA;
    sh2::interp_block(s);
    EXPECT_EQ(s.sr, 0x3F3u);
    EXPECT_EQ(s.r[3], 1u) << "the slot sees the restored T";
    EXPECT_EQ(s.r[15], stack + 8);
    EXPECT_EQ(s.pc, kA + 0x100);
    EXPECT_EQ(s.budget, 1000 - 5);
}

// Vector and stack are both placed off the page tables so that the log shows the order: SR, then
// PC, then the vector read. R15 is 0x20400102, so the pushes are at 0x204000FE and 0x204000FA; the
// accesses are aligned down to 0x204000FC and 0x204000F8, while R15 itself keeps its misaligned
// value 0x204000FA.
TEST(Sh2Interp, ExceptionStackThroughCallbacksInOrder) {
    Harness h;
    sh2::State& s = *h.state;
    h.load_words(kA, {0xC301});  // trapa #1
    h.slow_put(0x00400004, 4, 0x06001234);
    s.vbr = 0x00400000;    // an unmapped page: vector read through the callback
    s.r[15] = 0x20400102;  // and an unmapped, misaligned stack
    s.sr = 0x0F3;
    s.pc = kA;
    sh2::interp_block(s);
    std::vector<BusAccess> const expected = {
        {'w', 0x204000FC, 4, 0x0F3},
        {'w', 0x204000F8, 4, kA + 2},
        {'r', 0x00400004, 4, 0x06001234},
    };
    EXPECT_EQ(h.log, expected);
    EXPECT_EQ(s.r[15], 0x204000FAu);
    EXPECT_EQ(s.pc, 0x06001234u);
}

// ---------------------------------------------------------------- hooks

struct HookLog {
    std::vector<std::uint32_t> calls;
};

// Notes the address it was called for, then disturbs the state in two ways: one the core has to
// discard and one it has to keep. The state's hook_data must point to a HookLog.
void record_hook(sh2::State* s, std::uint32_t pc) {
    static_cast<HookLog*>(s->hook_data)->calls.push_back(pc);
    s->pc = 0xDEAD0000;  // must be ignored
    s->r[5] += 1;        // register changes stay
}

TEST(Sh2Interp, HookCallsAtListedAddressesOnly) {
    Harness h;
    sh2::State& s = *h.state;
    // add; add; add; bra +0x20 with an add in the slot.
    h.load_words(kA, {0x7101, 0x7101, 0x7101, 0xA00E, 0x7101});
    HookLog log;
    // The first entry lies before the block and the last is the delay slot, so neither may produce
    // a call. The three between are two plain instructions and the branch itself. The slot's add
    // still runs, which makes R1 4, and R5 counts the three calls.
    std::uint32_t const pcs[] = {kA - 2, kA + 2, kA + 4, kA + 6, kA + 8};
    s.hook = record_hook;
    s.hook_data = &log;
    s.hook_pcs = pcs;
    s.hook_count = 5;
    s.pc = kA;
    sh2::interp_block(s);
    std::vector<std::uint32_t> const expected = {kA + 2, kA + 4,
                                                 kA + 6};  // the slot at kA + 8 is never hooked
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(s.r[1], 4u) << "every instruction ran despite the PC the hook wrote";
    EXPECT_EQ(s.r[5], 3u);
    EXPECT_EQ(s.pc, kA + 6 + 4 + 0x1C);
}

TEST(Sh2Interp, HookListEntriesThePcNeverMeetsHideNothing) {
    // Odd entries and entries behind the block's start never match, and must
    // not make the loop miss the listed addresses after them.
    struct Case {
        char const* name;
        std::vector<std::uint32_t> pcs;
        std::vector<std::uint32_t> expected;
    };
    Case const cases[] = {
        {"odd entries first", {kA + 1, kA + 3, kA + 4}, {kA + 4}},
        {"entry before the start", {kA - 4, kA + 6}, {kA + 6}},
        {"only the last word", {kA + 6}, {kA + 6}},
        {"none reached", {kA + 0x40}, {}},
    };
    // The lists are ascending. A loop that waited for the PC to equal the next entry would hang on
    // kA + 1 or kA - 4, which it never meets, and miss the real entry behind it. R1 reaching 4
    // shows that the whole block ran whichever entries were listed.
    for (Case const& c : cases) {
        Harness h;
        sh2::State& s = *h.state;
        h.load_words(kA, {0x7101, 0x7101, 0x7101, 0xA00E, 0x7101});
        HookLog log;
        s.hook = record_hook;
        s.hook_data = &log;
        // The state holds just the pointer and the count; the list itself stays in the case, which
        // outlives the run.
        s.hook_pcs = c.pcs.data();
        s.hook_count = static_cast<std::uint32_t>(c.pcs.size());
        s.pc = kA;
        sh2::interp_block(s);
        EXPECT_EQ(log.calls, c.expected) << c.name;
        EXPECT_EQ(s.r[1], 4u) << c.name;
    }
}

TEST(Sh2Interp, HookMayReplaceTheListMidBlock) {
    Harness h;
    sh2::State& s = *h.state;
    h.load_words(kA, {0x7101, 0x7101, 0x7101, 0xA00E, 0x7101});
    // Static so that the hook, which captures nothing, can name them and so that they outlive the
    // call. After the call at kA the first list would next match at kA + 0x40, outside the block,
    // so a core that kept the old list would miss the call at kA + 4.
    static constexpr std::uint32_t kFirst[] = {kA, kA + 0x40};
    static constexpr std::uint32_t kSecond[] = {kA + 4};
    HookLog log;
    s.hook = [](sh2::State* st, std::uint32_t pc) {
        static_cast<HookLog*>(st->hook_data)->calls.push_back(pc);
        st->hook_pcs = kSecond;
        st->hook_count = 1;
    };
    s.hook_data = &log;
    s.hook_pcs = kFirst;
    s.hook_count = 2;
    s.pc = kA;
    sh2::interp_block(s);
    std::vector<std::uint32_t> const expected = {kA, kA + 4};
    EXPECT_EQ(log.calls, expected) << "the replaced list holds from the next instruction on";
}

// The hook runs before RTS reads PR, so the value it stores decides where the block goes: kA +
// 0x300 and not the kA + 0x100 set before the run.
TEST(Sh2Interp, HookBeforeABranchSeesItUnexecuted) {
    Harness h;
    sh2::State& s = *h.state;
    h.load_words(kA, {0x000B, 0x0009});
    HookLog log;
    std::uint32_t const pcs[] = {kA};
    s.hook = [](sh2::State* st, std::uint32_t pc) {
        static_cast<HookLog*>(st->hook_data)->calls.push_back(pc);
        st->pr = kA + 0x300;  // the return address it finds is the one RTS takes
    };
    s.hook_data = &log;
    s.hook_pcs = pcs;
    s.hook_count = 1;
    s.pc = kA;
    s.pr = kA + 0x100;
    sh2::interp_block(s);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(s.pc, kA + 0x300);
}

// A block running off the end of one 16 KB page fetches the next page's words
// through that page's own table entry, wherever its buffer lies.
TEST(Sh2Interp, BlockFetchesEachPageThroughItsOwnEntry) {
    Harness h;
    sh2::State& s = *h.state;
    std::vector<std::uint8_t> other(0x4000, 0);
    auto put = [&other](std::uint32_t offset, std::uint16_t word) {
        other[offset] = static_cast<std::uint8_t>(word >> 8);
        other[offset + 1] = static_cast<std::uint8_t>(word);
    };
    // The last two words of the first page are followed by three possible successors. Running on
    // through the host buffer would execute the add of 0x40, starting the first page over would
    // execute the add of 0x50, and following the new table entry executes the add to R2. R3
    // staying 0 rules out the first two.
    h.load_words(kRamBase + 0x3FFC, {0x7101, 0x7101});  // add #1,r1 twice
    h.load_words(kRamBase, {0x7350});                   // add #0x50,r3: must not run
    h.load_words(kRamBase + 0x4000, {0x7340});          // add #0x40,r3: must not run
    put(0, 0x7202);                                     // add #2,r2
    put(2, 0x000B);                                     // rts
    put(4, 0x0009);                                     // nop
    // Replaces the entry of the second RAM page, so guest address 0x06004000 is now read from this
    // separate buffer. The RAM behind it is unchanged but no longer reached by fetches.
    s.read_pages[(kRamBase >> 14) + 1] = other.data();
    s.pr = kA;
    s.pc = kRamBase + 0x3FFC;
    sh2::interp_block(s);
    EXPECT_EQ(s.r[1], 2u);
    EXPECT_EQ(s.r[2], 2u);
    EXPECT_EQ(s.r[3], 0u);
    EXPECT_EQ(s.pc, kA);
    EXPECT_TRUE(h.log.empty());
}

// Into a page without a table entry, every word is fetched through the callback.
TEST(Sh2Interp, BlockFetchesAnUnmappedPageThroughTheCallback) {
    Harness h;
    sh2::State& s = *h.state;
    h.load_words(kRamBase + 0x7FFC, {0x7101, 0x7101});  // add #1,r1 twice
    // The harness's RAM still holds this word behind the page whose entry is cleared below. R3
    // ends at 5 + 6 = 11 if the words come from the callback, and would include 0x40 if the fetch
    // ran on through the buffer.
    h.load_words(kRamBase + 0x8000, {0x7340});          // add #0x40,r3: must not run
    h.slow_put(kRamBase + 0x8000, 2, 0x7305);           // add #5,r3
    h.slow_put(kRamBase + 0x8002, 2, 0x7306);           // add #6,r3
    h.slow_put(kRamBase + 0x8004, 2, 0x000B);           // rts
    h.slow_put(kRamBase + 0x8006, 2, 0x0009);           // nop
    s.read_pages[(kRamBase >> 14) + 2] = nullptr;
    s.pr = kA;
    s.pc = kRamBase + 0x7FFC;
    sh2::interp_block(s);
    EXPECT_EQ(s.r[1], 2u);
    EXPECT_EQ(s.r[3], 11u);
    EXPECT_EQ(s.pc, kA);
    // Each word is fetched once and in order, the delay slot of RTS among them. The two words on
    // the mapped page do not appear, because they come straight from memory.
    std::vector<BusAccess> const expected = {
        {'r', kRamBase + 0x8000, 2, 0x7305},
        {'r', kRamBase + 0x8002, 2, 0x7306},
        {'r', kRamBase + 0x8004, 2, 0x000B},
        {'r', kRamBase + 0x8006, 2, 0x0009},
    };
    EXPECT_EQ(h.log, expected);
}

// A store over a later word of the running block is what that word then does.
TEST(Sh2Interp, StoreOverALaterWordOfTheBlockRunsTheNewWord) {
    Harness h;
    sh2::State& s = *h.state;
    // mov.w r0,@r1; nop; nop; nop (becomes add #5,r3); rts; nop
    h.load_words(kA, {0x2101, 0x0009, 0x0009, 0x0009, 0x000B, 0x0009});
    s.r[0] = 0x7305;
    // kA + 6 is the fourth word of the same block, three instructions after the store. The new
    // word has to take effect, so the block cannot be decoded in advance and run from that copy.
    s.r[1] = kA + 6;
    s.pr = kA + 0x40;
    s.pc = kA;
    sh2::interp_block(s);
    EXPECT_EQ(h.ram16(kA + 6), 0x7305u);
    EXPECT_EQ(s.r[3], 5u);
    EXPECT_EQ(s.pc, kA + 0x40);
}

// Straight-line code that never reaches a branch: a block more than 65536
// cycles past its budget ends where its fetch next leaves a page, and not
// before; the overrun counts from the budget the block started with when that
// was already spent.
TEST(Sh2Interp, BlockWithoutABranchEndsOnceFarPastItsBudget) {
    constexpr std::uint32_t kBase = 0x06000000;
    constexpr std::uint32_t kPage = 0x4000;
    constexpr int kPages = 24;
    struct Case {
        char const* name;
        std::uint32_t pc;
        std::int32_t budget;
        std::uint32_t pc_after;
    };
    // A page is 8192 one-cycle words; 65536 cycles are eight pages.
    Case const cases[] = {
        {"budget 10", kBase, 10, kBase + 9 * kPage},
        {"budget 0", kBase, 0, kBase + 9 * kPage},
        {"eight pages' worth", kBase, 8 * 8192, kBase + 17 * kPage},
        {"one cycle less", kBase, 8 * 8192 - 1, kBase + 16 * kPage},
        {"started spent", kBase, -3 * 8192, kBase + 9 * kPage},
        {"mid-page", kBase + 0x3FFC, 0, kBase + 9 * kPage},
    };
    // One buffer of NOPs stands in for every page of the run. The 24 mapped pages are more than
    // the 17 the longest case needs, so no fetch leaves them and the log stays empty.
    std::vector<std::uint8_t> nops(kPage);
    for (std::uint32_t k = 0; k < kPage; k += 2) {
        nops[k] = 0x00;
        nops[k + 1] = 0x09;
    }
    // The overrun must be greater than 65536, and it is looked at when the fetch leaves a page.
    // From budget 0, eight pages bring it to exactly 65536, so a ninth runs. A budget of 65536
    // ends at page 17 for the same reason, while one cycle less makes the overrun 65537 at page 16
    // and ends there. The mid-page start runs two words and then eight pages, 65538 cycles in all.
    // With a spent budget the count starts from the negative value, so that case also runs nine
    // pages.
    for (Case const& c : cases) {
        Harness h;
        sh2::State& s = *h.state;
        for (int p = 0; p < kPages; ++p) s.read_pages[(kBase >> 14) + p] = nops.data();
        s.pc = c.pc;
        s.budget = c.budget;
        sh2::interp_block(s);
        EXPECT_EQ(s.pc, c.pc_after) << c.name;
        // Each two-byte word costs one cycle, so the budget falls by half the distance covered.
        EXPECT_EQ(s.budget, c.budget - static_cast<std::int32_t>((c.pc_after - c.pc) / 2))
            << c.name;
        EXPECT_TRUE(h.log.empty()) << c.name;
    }
}

// Words from the read callback that are never a branch, as a device may give:
// the block and the slice both stop 65536 cycles past the budget.
TEST(Sh2Interp, EndlessPlainWordsThroughTheCallbackEndTheBlock) {
    struct Endless {
        long fetches = 0;
    };
    for (bool slice : {false, true}) {
        Endless bus;
        // A bare state without the harness: no page is mapped, so every fetch goes to the
        // callback, which counts it and hands out the word.
        auto s = std::make_unique<sh2::State>();
        s->bus = &bus;
        // NOP for a long while, then BRA to itself with a NOP in its slot, so
        // that a block that never ends by the budget still ends, if late.
        s->read16 = [](void* b, std::uint32_t) -> std::uint16_t {
            long const n = ++static_cast<Endless*>(b)->fetches;
            return n == 2'000'000 ? 0xAFFE : 0x0009;
        };
        s->pc = 0x00400000;
        s->budget = 100;
        if (slice) {
            sh2::interp_slice(*s);
        } else {
            sh2::interp_block(*s);
        }
        char const* const name = slice ? "slice" : "block";
        // Here the block can stop at any word and not just at a page boundary. The 100 cycles of
        // budget are spent first, then 65537 more, the first overrun greater than 65536. The slice
        // ends with the same numbers, as its one block has used up the budget.
        EXPECT_EQ(bus.fetches, 100 + 65537) << name;
        EXPECT_EQ(s->pc, 0x00400000u + 2u * (100 + 65537)) << name;
        EXPECT_EQ(s->budget, -65537) << name;
    }
}

// Everything a block leaves behind that a caller or a device can see.
void expect_same_run(Harness const& a, Harness const& b, std::string const& name) {
    // Compares two harnesses after a run. Besides registers and memory it compares the callback
    // log and the moments, so two runs that end alike but reach a device at a different budget or
    // PC still count as different.
    sh2::State const& x = *a.state;
    sh2::State const& y = *b.state;
    for (int k = 0; k < 16; ++k) EXPECT_EQ(x.r[k], y.r[k]) << name << ": r" << k;
    EXPECT_EQ(x.pc, y.pc) << name;
    EXPECT_EQ(x.pr, y.pr) << name;
    EXPECT_EQ(x.sr, y.sr) << name;
    EXPECT_EQ(x.mach, y.mach) << name;
    EXPECT_EQ(x.macl, y.macl) << name;
    EXPECT_EQ(x.budget, y.budget) << name;
    EXPECT_EQ(x.sleeping, y.sleeping) << name;
    EXPECT_EQ(a.log, b.log) << name;
    EXPECT_EQ(a.moments, b.moments) << name;
    EXPECT_EQ(a.slow, b.slow) << name;
    EXPECT_TRUE(a.ram == b.ram) << name;
}

// The block loop runs a delay slot through handlers of its own, fetching the
// slot from its page; the branch executor runs it through the general path.
// Every branch with a slot, and slot words of each kind, must come out the
// same, wherever the slot word lies.
TEST(Sh2Interp, DelaySlotsRunAsTheBranchExecutorRunsThem) {
    struct Branch {
        char const* name;
        std::uint16_t word;
        std::uint32_t t;
    };
    // t is the T bit put in SR before the run; it decides whether BT/S and BF/S jump. BRAF and
    // BSRF use R4 and the jumps use R3, both set in the run below.
    Branch const branches[] = {
        {"bra", 0xA00E, 0},        {"bsr", 0xB00E, 0},
        {"bt/s taken", 0x8D05, 1}, {"bf/s not taken", 0x8F05, 1},
        {"jmp", 0x432B, 0},        {"jsr", 0x430B, 0},
        {"rts", 0x000B, 0},        {"braf", 0x0423, 0},
        {"bsrf", 0x0403, 0},       {"rte", 0x002B, 0},
    };
    struct Slot {
        char const* name;
        std::uint16_t word;
    };
    // The words cover register work, loads and stores through the callbacks and into RAM, a read
    // of PR, operands relative to the PC, changes to SR, SLEEP, and words that cause an exception
    // or a second branch. With 10 branches, 18 slots and 3 placements there are 540 combinations,
    // each run three ways.
    Slot const slots[] = {
        {"nop", 0x0009},
        {"mov r1,r2", 0x6213},
        {"add #1,r2", 0x7201},
        {"add r1,r2", 0x321C},
        {"mov.l r1,@r5", 0x2512},
        {"mov.l @r5,r2", 0x6252},
        {"mov.l r1,@-r5", 0x2516},
        {"mov.l @r5+,r2", 0x6256},
        {"mov.b r1,@r6 into RAM", 0x2610},
        {"sts pr,r2", 0x022A},
        {"mova", 0xC701},
        {"mov.l @(disp,pc)", 0xD201},
        {"tas.b @r5", 0x451B},
        {"ldc r1,sr", 0x410E},
        {"sleep", 0x001B},
        {"bra in the slot", 0xA0F0},
        {"trapa in the slot", 0xC305},
        {"undefined in the slot", 0xFFFF},
    };
    enum class Where { Ram, Callbacks, SlotOnAnUnmappedPage };
    struct Placement {
        char const* name;
        Where where;
        std::uint32_t address;
    };
    // The last placement puts the branch in the final word of a RAM page, at 0x3FFE, and its slot
    // in the first word of the next page, whose table entry is removed. The slot then has to be
    // fetched through the callback although the branch was not.
    Placement const placements[] = {
        {"in RAM", Where::Ram, kA},
        {"behind the callbacks", Where::Callbacks, 0x00200000},
        {"slot on an unmapped page", Where::SlotOnAnUnmappedPage, kRamBase + 0x3FFE},
    };
    enum class Run { Block, BlockWithHookList, Executor };
    // An address that no run reaches. It gives the core a non-empty hook list without ever
    // producing a call, so the run with a list has to match the one without.
    static constexpr std::uint32_t kPcs[] = {kRamBase + 0xF000};
    for (Placement const& place : placements) {
        for (Branch const& branch : branches) {
            for (Slot const& slot : slots) {
                std::string const name =
                    std::string(branch.name) + " / " + slot.name + " / " + place.name;
                // Prepares one harness and runs the pair in it. Everything is set from the same
                // values each time, so any difference between two harnesses comes from the way the
                // pair was run.
                auto run = [&](Harness& h, Run how) {
                    sh2::State& s = *h.state;
                    std::uint32_t const a = place.address;
                    if (place.where == Where::Ram) {
                        h.load_words(a, {branch.word, slot.word, 0x1234, 0x5678});
                    } else {
                        if (place.where == Where::SlotOnAnUnmappedPage) {
                            s.read_pages[(kRamBase >> 14) + 1] = nullptr;
                            h.set_ram16(a, branch.word);
                        } else {
                            h.slow_put(a, 2, branch.word);
                        }
                        h.slow_put(a + 2, 2, slot.word);
                        h.slow_put(a + 4, 4, 0x12345678);
                    }
                    // Gives every register a distinct value first, so that a handler using the
                    // wrong register is likely to show. The registers the branches and slots use
                    // are then set to addresses and operands that fit them.
                    for (std::uint32_t k = 0; k < 16; ++k) s.r[k] = 0x11 * k;
                    s.r[1] = 0x000000F5;
                    s.r[3] = kA + 0x40;
                    s.r[4] = 0x20;
                    s.r[5] = 0x00400010;         // behind the callbacks
                    s.r[6] = kRamBase + 0x9001;  // RAM
                    s.r[15] = 0x00400100;        // RTE pops through the callbacks
                    // The frame RTE pops: the return address, then an SR with T set. The next line
                    // after it is the operand that the slots using @R5 read.
                    h.slow_put(0x00400100, 4, kA + 0x60);
                    h.slow_put(0x00400104, 4, 0x0F1);
                    h.slow_put(0x00400010, 4, 0x80000000);
                    s.vbr = kRamBase;
                    // Vector 5, the one the TRAPA slot names. If a slot did enter the exception,
                    // the run would end up at kA + 0x80.
                    h.set_ram32(kRamBase + 4 * 5, kA + 0x80);
                    s.pr = kA + 0x100;
                    s.sr = 0x0F0 | branch.t;
                    s.budget = 100;
                    s.pc = a;
                    if (how == Run::Executor) {
                        // The executor takes a decoded instruction, so the test does first what
                        // the block loop does itself: fetch the word, decode it and charge its
                        // cycles. Reading through read16 puts the fetch in the log as well, so the
                        // logs can be compared entry by entry.
                        std::uint16_t const word = sh2::read16(s, a);
                        sh2::Insn const insn = sh2::decode(a, word);
                        s.budget -= insn.cycles;
                        sh2::exec_branch(s, insn);
                    } else {
                        if (how == Run::BlockWithHookList) {
                            s.hook = [](sh2::State*, std::uint32_t) {};
                            s.hook_pcs = kPcs;
                            s.hook_count = 1;
                        }
                        sh2::interp_block(s);
                    }
                };
                Harness reference;
                run(reference, Run::Executor);
                // A PC just past the branch would mean that the slot was not treated as part of
                // it. Even BF/S not taken has to end at address + 4, after the slot.
                ASSERT_NE(reference.state->pc, place.address + 2) << name;
                Harness block;
                run(block, Run::Block);
                expect_same_run(block, reference, name);
                Harness hooked;
                run(hooked, Run::BlockWithHookList);
                expect_same_run(hooked, reference, name + " / hook list");
            }
        }
    }
}

// The slice loop runs on from one block into the next itself; it must stop
// where the block-by-block loop would act: an interrupt raised by a device,
// a masked one, a hook list put in place, SLEEP and the end of the budget.
TEST(Sh2Interp, SliceRunsAsBlockByBlock) {
    struct Case {
        char const* name;
        std::uint32_t sr;
        bool install_hook;
        std::int32_t budget;
    };
    Case const cases[] = {
        {"interrupt taken", 0x000, false, 400},
        {"interrupt masked", 0x0F0, false, 400},
        {"hook list put in place mid-slice", 0x000, true, 400},
        {"budget ends mid-loop", 0x000, false, 37},
    };
    static constexpr std::uint32_t kDevice = 0x00400000;
    static constexpr std::uint32_t kAck = 0x00400010;
    // The first address is in the loop, right after the store that installs the list, and the
    // second is the RTE in the handler.
    static constexpr std::uint32_t kPcs[] = {kA + 4, kA + 0x102};
    struct HookCalls {
        std::vector<std::pair<std::uint32_t, std::int32_t>> calls;
    };
    for (Case const& c : cases) {
        // Runs the same program in one of two ways: as one slice, or block by block with the
        // interrupt and sleep checks written out as the reference.
        auto run = [&](Harness& h, HookCalls& calls, bool slice) {
            sh2::State& s = *h.state;
            // loop: add #1,r1; mov.l r1,@r5; cmp/eq r1,r8; bf loop; sleep;
            //       bra loop; nop
            h.load_words(kA, {0x7101, 0x2512, 0x3810, 0x8BFB, 0x001B, 0xAFF9, 0x0009});
            // handler: mov.l r1,@r7 (acknowledge); rte; nop
            h.load_words(kA + 0x100, {0x2712, 0x002B, 0x0009});
            // Vector 70, the entry the device below asks for.
            h.set_ram32(kRamBase + 4 * 70, kA + 0x100);
            s.vbr = kRamBase;
            s.r[5] = kDevice;
            s.r[7] = kAck;
            // The loop compares R1 with this, so it makes 30 passes before it falls through to
            // SLEEP, unless the budget ends first.
            s.r[8] = 30;
            s.r[15] = kRamBase + 0x8000;
            s.sr = c.sr;
            s.hook_data = &calls;
            // The stores of the loop drive the events. The fifth raises an interrupt at level 3,
            // the handler's store to kAck withdraws it, and the ninth puts the hook list in place,
            // though just in the case that installed a hook. The event comes in the middle of a
            // block, which is where the slice has to notice it.
            h.on_write = [](Harness& hh, std::uint32_t address, std::uint32_t value) {
                sh2::State& st = *hh.state;
                if (address == kAck) st.irq_level = 0;
                if (address == kDevice && value == 5) {
                    st.irq_level = 3;
                    st.irq_entry = 70;
                }
                if (address == kDevice && value == 9 && st.hook != nullptr) {
                    st.hook_pcs = kPcs;
                    st.hook_count = 2;
                }
            };
            if (c.install_hook) {
                // Installed now, listed only from the ninth store on.
                s.hook = [](sh2::State* st, std::uint32_t pc) {
                    // Notes the budget along with the address, so the two runs must make the hook
                    // calls at the same cycle and not just in the same order.
                    static_cast<HookCalls*>(st->hook_data)->calls.emplace_back(pc, st->budget);
                };
            }
            s.pc = kA;
            s.budget = c.budget;
            if (slice) {
                sh2::interp_slice(s);
            } else {
                // The reference loop. Accepting an interrupt spends cycles, so the budget is
                // looked at again before a block runs. A sleeping processor gives up the rest of
                // its budget, and since expect_same_run compares budgets the slice has to do the
                // same. A masked interrupt is refused and the program goes on.
                while (s.budget > 0) {
                    if (s.irq_level != 0 && sh2::accept_interrupt(s)) continue;
                    if (s.sleeping != 0) {
                        s.budget = 0;
                        break;
                    }
                    sh2::interp_block(s);
                }
            }
        };
        Harness reference;
        HookCalls reference_calls;
        run(reference, reference_calls, false);
        Harness sliced;
        HookCalls sliced_calls;
        run(sliced, sliced_calls, true);
        expect_same_run(sliced, reference, c.name);
        EXPECT_EQ(sliced_calls.calls, reference_calls.calls) << c.name;
        EXPECT_FALSE(reference.log.empty()) << c.name;
        if (c.install_hook) {
            EXPECT_FALSE(reference_calls.calls.empty()) << c.name;
        }
        // Holds for the cases with interrupts unmasked and budget to spare. The handler stores R1
        // when it acknowledges: the interrupt came with the fifth store and was taken after that
        // block, before R1 moved on, so the value is 5.
        if (c.sr == 0 && c.budget > 100) {
            EXPECT_EQ(reference.slow_get(kAck, 4), 5u) << c.name << ": the handler ran once";
        }
    }
}

// ---------------------------------------------------------------- interrupts

TEST(Sh2Interp, InterruptAcceptedOnlyAboveTheMask) {
    struct Case {
        char const* name;
        std::uint8_t level;
        std::uint32_t sr;
        bool accepted;
        std::uint32_t sr_after;
    };
    Case const cases[] = {
        {"level 6 over mask 5", 6, 0x351, true, 0x361},
        {"level 5 over mask 5", 5, 0x051, false, 0x051},
        {"no level", 0, 0x000, false, 0x000},
        {"level 15 over mask 14", 15, 0x0E0, true, 0x0F0},
    };
    // The level has to be greater than the mask in bits 4 to 7 of SR; level 5 over mask 5 is
    // refused. On acceptance the mask becomes the level and the other bits stay, so level 6 turns
    // 0x351 into 0x361. A refusal leaves everything as it was, even the sleep.
    for (Case const& c : cases) {
        Harness h;
        sh2::State& s = *h.state;
        std::uint32_t const stack = kRamBase + 0x8000;
        int acks = 0;
        // The expectations in here fix the order of the steps: waking comes first, then the
        // acknowledge, then the pushes. irq_ctx carries the counter, so the test can also tell
        // that a refused interrupt is not acknowledged.
        s.irq_ack = [](void* ctx, sh2::State* st) {
            ++*static_cast<int*>(ctx);
            EXPECT_EQ(st->sleeping, 0) << "sleeping is cleared before the acknowledge";
            EXPECT_EQ(st->r[15], kRamBase + 0x8000) << "acknowledged before the frame is pushed";
        };
        s.irq_ctx = &acks;
        s.irq_level = c.level;
        s.irq_entry = 71;
        s.vbr = kRamBase;
        h.set_ram32(kRamBase + 4 * 71, 0x06004000);
        s.sr = c.sr;
        s.r[15] = stack;
        s.pc = kA + 6;
        s.sleeping = 1;
        bool const accepted = sh2::accept_interrupt(s);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        EXPECT_EQ(s.sr, c.sr_after) << c.name;
        EXPECT_EQ(acks, c.accepted ? 1 : 0) << c.name;
        if (c.accepted) {
            EXPECT_EQ(s.pc, 0x06004000u) << c.name;
            // The frame holds SR from before the mask was raised, so RTE brings the old mask back.
            // The stacked PC is the address at which the processor would have gone on, and the
            // entry costs 13 cycles.
            EXPECT_EQ(h.ram32(stack - 4), c.sr) << c.name;
            EXPECT_EQ(h.ram32(stack - 8), kA + 6) << c.name;
            EXPECT_EQ(s.r[15], stack - 8) << c.name;
            EXPECT_EQ(s.budget, 1000 - 13) << c.name;
            EXPECT_EQ(s.sleeping, 0) << c.name;
            EXPECT_EQ(s.irq_level, c.level) << "the source keeps its level asserted";
        } else {
            EXPECT_EQ(s.pc, kA + 6) << c.name;
            EXPECT_EQ(s.budget, 1000) << c.name;
            EXPECT_EQ(s.sleeping, 1) << c.name;
        }
    }
}

// ---------------------------------------------------------------- operations

// Runs one instruction followed by a RTS/NOP pair and returns the state.
struct OpRun {
    Harness h;
    // Bound to the state that h has already built, so h must stay declared before it.
    sh2::State& s = *h.state;
    // Places the words at kA with the return pair after them and runs until the return address is
    // reached. Registers and SR have to be set before the call; PR and the PC are set here, so a
    // test cannot choose them.
    void run(std::initializer_list<std::uint16_t> words) {
        std::uint32_t a = kA;
        for (std::uint16_t w : words) {
            h.set_ram16(a, w);
            a += 2;
        }
        h.set_ram16(a, 0x000B);
        h.set_ram16(a + 2, 0x0009);
        s.pr = kA + 0x400;
        s.pc = kA;
        // More than one block may be needed, since a load of SR ends a block early. The limit of 8
        // stops a run that does not come back, and the check after it reports that.
        for (int k = 0; k < 8 && s.pc != kA + 0x400; ++k) sh2::interp_block(s);
        ASSERT_EQ(s.pc, kA + 0x400);
    }
};

// When source and address are the same register, the load's result replaces the increment, and the
// store writes the value from before the decrement: 0x06000200 goes to 0x060001FC.
TEST(Sh2Ops, PostIncrementAndPreDecrementOnTheSameRegister) {
    OpRun a;
    a.s.r[1] = kRamBase + 0x200;
    a.h.set_ram32(kRamBase + 0x200, 0xA5A5F00F);
    a.run({0x6116});  // mov.l @r1+,r1
    EXPECT_EQ(a.s.r[1], 0xA5A5F00Fu);

    OpRun b;
    b.s.r[1] = kRamBase + 0x200;
    b.run({0x2116});  // mov.l r1,@-r1
    EXPECT_EQ(b.s.r[1], kRamBase + 0x1FC);
    EXPECT_EQ(b.h.ram32(kRamBase + 0x1FC), kRamBase + 0x200);
}

// One instruction on R1 and R2 with the SR given. sr_after is compared as a whole, so a change to
// a bit the operation should leave alone also fails.
struct OpCase {
    char const* name;
    std::uint16_t word;
    std::uint32_t r1, r2, sr;
    std::uint32_t r1_after, sr_after;
};

// Some results by hand: NEGC of 0 with T set is 0 - 0 - 1 = 0xFFFFFFFF and borrows, so T is 1. DT
// of 0 wraps to 0xFFFFFFFF and clears T. DIV0S takes Q from the sign of R1 and M from that of R2,
// and T is their difference: with R1 negative that gives 0x101. DIV0U takes 0x301 out of 0x3F3 and
// leaves 0x0F2. XTRCT joins the low half of R2 to the high half of R1, giving 0x44441111.
TEST(Sh2Ops, RegisterOperations) {
    OpCase const cases[] = {
        {"negc of 0 with T", 0x612A, 0x1111, 0, 1, 0xFFFFFFFF, 1},
        {"negc of 0 without T", 0x612A, 0x1111, 0, 0, 0, 0},
        {"negc of 1", 0x612A, 0x1111, 1, 0, 0xFFFFFFFF, 1},
        {"cmp/str with one equal byte", 0x212C, 0x12345678, 0xAB34CDEF, 0, 0x12345678, 1},
        {"cmp/str with none", 0x212C, 0x12345678, 0x21436587, 1, 0x12345678, 0},
        {"shar keeps the sign", 0x4121, 0x80000001, 0, 0, 0xC0000000, 1},
        {"shlr fills with zero", 0x4101, 0x80000001, 0, 0, 0x40000000, 1},
        {"shll sets T from bit 31", 0x4100, 0x80000001, 0, 0, 0x00000002, 1},
        {"rotl", 0x4104, 0x80000001, 0, 0, 0x00000003, 1},
        {"rotr", 0x4105, 0x00000002, 0, 1, 0x00000001, 0},
        {"rotcl through T", 0x4124, 0x00000001, 0, 1, 0x00000003, 0},
        {"rotcr through T", 0x4125, 0x00000001, 0, 1, 0x80000000, 1},
        {"shll16 leaves T", 0x4128, 0x00012345, 0, 1, 0x23450000, 1},
        {"ldc sr keeps only its bits", 0x410E, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0x3F3},
        {"addc carries out", 0x312E, 0xFFFFFFFF, 0, 1, 0, 1},
        {"addc without carry", 0x312E, 1, 2, 1, 4, 0},
        {"addv overflows", 0x312F, 0x7FFFFFFF, 1, 0, 0x80000000, 1},
        {"subc borrows", 0x312A, 0, 0, 1, 0xFFFFFFFF, 1},
        {"subv overflows", 0x312B, 0x80000000, 1, 0, 0x7FFFFFFF, 1},
        {"dt reaching zero", 0x4110, 1, 0, 0, 0, 1},
        {"dt not reaching zero", 0x4110, 0, 0, 1, 0xFFFFFFFF, 0},
        {"cmp/pz of zero", 0x4111, 0, 0, 0, 0, 1},
        {"cmp/pl of zero", 0x4115, 0, 0, 1, 0, 0},
        {"cmp/ge signed", 0x3123, 0xFFFFFFFF, 1, 1, 0xFFFFFFFF, 0},
        {"cmp/hs unsigned", 0x3122, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, 1},
        {"div0s sets q, m and t", 0x2127, 0x80000000, 0x7FFFFFFF, 0, 0x80000000, 0x101},
        {"div0u clears q, m and t", 0x0019, 3, 0, 0x3F3, 3, 0x0F2},
        {"xtrct takes the middle", 0x212D, 0x11112222, 0x33334444, 0, 0x44441111, 0},
        {"swap.b", 0x6128, 0, 0x11223344, 0, 0x11224433, 0},
        {"swap.w", 0x6129, 0, 0x11223344, 0, 0x33441122, 0},
        {"exts.b", 0x612E, 0, 0x00000080, 0, 0xFFFFFF80, 0},
        {"extu.w", 0x612D, 0, 0xFFFF8001, 0, 0x00008001, 0},
        {"movt", 0x0129, 9, 0, 1, 1, 1},
        {"tst sets T when no bit is common", 0x2128, 0xF0, 0x0F, 0, 0xF0, 1},
        {"tas.b reads 0 and sets bit 7", 0x411B, kRamBase + 0x300, 0, 0, kRamBase + 0x300, 1},
    };
    // The return pair after the instruction changes neither R1 nor SR, so both can be read once
    // the run is back.
    for (OpCase const& c : cases) {
        OpRun r;
        r.s.r[1] = c.r1;
        r.s.r[2] = c.r2;
        r.s.sr = c.sr;
        r.run({c.word});
        EXPECT_EQ(r.s.r[1], c.r1_after) << c.name;
        EXPECT_EQ(r.s.sr, c.sr_after) << c.name;
    }
}

// Bytes and words are sign-extended to 32 bits, so 0x80 reads as 0xFFFFFF80. The load of SR comes
// last because it overwrites the whole register, here with all ones, of which 0x3F3 remain.
TEST(Sh2Ops, LoadsSignExtendAndAlign) {
    OpRun r;
    r.h.ram[0x300] = 0x80;
    r.h.set_ram16(kRamBase + 0x310, 0x8001);
    r.h.set_ram32(kRamBase + 0x320, 0xFFFFFFFF);
    r.s.r[2] = kRamBase + 0x300;
    r.s.r[3] = kRamBase + 0x311;  // odd: reads the word at 0x310
    r.s.r[4] = kRamBase + 0x320;
    r.run({0x6120, 0x6531, 0x4407});  // mov.b @r2,r1; mov.w @r3,r5; ldc.l @r4+,sr
    EXPECT_EQ(r.s.r[1], 0xFFFFFF80u);
    EXPECT_EQ(r.s.r[5], 0xFFFF8001u);
    EXPECT_EQ(r.s.sr, 0x3F3u);
    EXPECT_EQ(r.s.r[4], kRamBase + 0x324);
}

struct MacCase {
    char const* name;
    std::uint16_t word;  // mac.w or mac.l @r2+,@r1+
    std::uint32_t sr, mach, macl;
    std::uint32_t a, b;  // operands at @r1 and @r2
    std::uint32_t mach_after, macl_after;
};

// With S set (sr 2), MAC.W saturates MACL alone and marks the overflow in bit 0 of MACH, so
// 0x12340000 becomes 0x12340001. Without S it adds 64 bits: 0x5FFFFFFF0 plus 32 is 0x600000010.
// MAC.L with S clamps to 48 bits: 0x7FFFFFFFFF00 plus 0x1000000 passes 0x7FFFFFFFFFFF and stops
// there. The wrapped case adds 1 to the largest 64-bit value; the sum turns negative before the
// clamp and so gives the lower limit.
TEST(Sh2Ops, MultiplyAccumulate) {
    constexpr std::uint16_t kMacW = 0x412F;
    constexpr std::uint16_t kMacL = 0x012F;
    MacCase const cases[] = {
        {"mac.w saturates with S", kMacW, 2, 0x12340000, 0x7FFFFFF0, 0x7FFF, 0x7FFF, 0x12340001,
         0x7FFFFFFF},
        {"mac.w with S and no saturation", kMacW, 2, 0x12340000, 0x10, 2, 3, 0x12340000, 0x16},
        {"mac.w saturates negative", kMacW, 2, 0, 0x80000010, 0x8000, 0x7FFF, 1, 0x80000000},
        {"mac.w without S adds 64 bits", kMacW, 0, 5, 0xFFFFFFF0, 4, 8, 6, 0x10},
        {"mac.w without S, negative product", kMacW, 0, 0, 0, 0xFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"mac.l with S clamps to 48 bits", kMacL, 2, 0x7FFF, 0xFFFFFF00, 0x1000000, 1, 0x7FFF,
         0xFFFFFFFF},
        {"mac.l without S", kMacL, 0, 0x7FFF, 0xFFFFFF00, 0x1000000, 1, 0x8000, 0x00FFFF00},
        {"mac.l with S, wrapped sum clamps negative", kMacL, 2, 0x7FFFFFFF, 0xFFFFFFFF, 1, 1,
         0xFFFF8000, 0},
        {"mac.l without S wraps at 64 bits", kMacL, 0, 0x7FFFFFFF, 0xFFFFFFFF, 1, 1, 0x80000000, 0},
        {"mac.l signed product", kMacL, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1},
        {"mac.l largest product", kMacL, 0, 0, 0, 0x80000000, 0x80000000, 0x40000000, 0},
    };
    for (MacCase const& c : cases) {
        OpRun r;
        // The opcode decides the operand width, and with it how far both pointers have to move.
        bool const is_long = c.word == kMacL;
        r.s.r[1] = kRamBase + 0x400;
        r.s.r[2] = kRamBase + 0x500;
        if (is_long) {
            r.h.set_ram32(kRamBase + 0x400, c.a);
            r.h.set_ram32(kRamBase + 0x500, c.b);
        } else {
            r.h.set_ram16(kRamBase + 0x400, c.a);
            r.h.set_ram16(kRamBase + 0x500, c.b);
        }
        r.s.sr = c.sr;
        r.s.mach = c.mach;
        r.s.macl = c.macl;
        r.run({c.word});
        EXPECT_EQ(r.s.mach, c.mach_after) << c.name;
        EXPECT_EQ(r.s.macl, c.macl_after) << c.name;
        std::uint32_t const step = is_long ? 4 : 2;
        EXPECT_EQ(r.s.r[1], kRamBase + 0x400 + step) << c.name;
        EXPECT_EQ(r.s.r[2], kRamBase + 0x500 + step) << c.name;
    }
}

// With one register as both pointers, the second operand is read from the address the first read
// left behind: 0x00400000, then 0x00400002 for MAC.W. Both increments count, so the register ends
// two steps further on.
TEST(Sh2Ops, MultiplyAccumulateOnOneRegisterReadsInOrder) {
    struct Case {
        char const* name;
        std::uint16_t word;
        int size;
    };
    Case const cases[] = {{"mac.w @r1+,@r1+", 0x411F, 2}, {"mac.l @r1+,@r1+", 0x011F, 4}};
    for (Case const& c : cases) {
        Harness h;
        sh2::State& s = *h.state;
        h.load_words(kA, {c.word, 0x000B, 0x0009});
        s.r[1] = 0x00400000;  // through the callbacks, so the reads are seen
        s.pc = kA;
        sh2::interp_block(s);
        auto const step = static_cast<std::uint32_t>(c.size);
        std::vector<BusAccess> const expected = {{'r', 0x00400000, c.size, 0},
                                                 {'r', 0x00400000 + step, c.size, 0}};
        EXPECT_EQ(h.log, expected) << c.name;
        EXPECT_EQ(s.r[1], 0x00400000 + 2 * step) << c.name;
    }
}

TEST(Sh2Ops, ReadModifyWriteAccessesThroughCallbacks) {
    struct Case {
        char const* name;
        std::uint16_t word;
        std::uint8_t before;
        std::vector<BusAccess> accesses;
        std::uint32_t t;
    };
    // The operand lies behind the callbacks while the code is in RAM, so the log holds the
    // operand's accesses and no fetches.
    constexpr std::uint32_t kAt = 0x00400010;
    Case const cases[] = {
        {"tas.b reads then writes", 0x411B, 0x00, {{'r', kAt, 1, 0x00}, {'w', kAt, 1, 0x80}}, 1},
        {"tas.b of a non-zero byte", 0x411B, 0x41, {{'r', kAt, 1, 0x41}, {'w', kAt, 1, 0xC1}}, 0},
        {"tst.b only reads", 0xCC0F, 0xF0, {{'r', kAt, 1, 0xF0}}, 1},
        {"and.b", 0xCD0F, 0x3C, {{'r', kAt, 1, 0x3C}, {'w', kAt, 1, 0x0C}}, 0},
        {"or.b", 0xCF0F, 0x30, {{'r', kAt, 1, 0x30}, {'w', kAt, 1, 0x3F}}, 0},
        {"xor.b", 0xCEFF, 0x0F, {{'r', kAt, 1, 0x0F}, {'w', kAt, 1, 0xF0}}, 0},
    };
    // TAS.B sets T from the byte before it sets bit 7: 0x41 gives T 0 and is written back as 0xC1.
    // TST.B makes no write, since 0xF0 & 0x0F is 0 and just T changes. The other three write their
    // result and leave T at 0.
    for (Case const& c : cases) {
        Harness h;
        sh2::State& s = *h.state;
        h.load_words(kA, {c.word, 0x000B, 0x0009});
        h.slow_put(kAt, 1, c.before);
        s.r[1] = kAt;  // tas.b @r1
        // R1 and GBR + R0 both come to kAt, so TAS.B and the GBR forms use the same byte.
        s.gbr = kAt - 0x10;
        s.r[0] = 0x10;  // @(r0,gbr)
        s.pc = kA;
        sh2::interp_block(s);
        EXPECT_EQ(h.log, c.accesses) << c.name;
        EXPECT_EQ(s.sr & 1, c.t) << c.name;
    }
}

// Unsigned 64/32 division from DIV0U and 32 ROTCL/DIV1 steps, against the host.
TEST(Sh2Ops, Div1StepsMatchPlainDivision) {
    struct Case {
        std::uint64_t dividend;
        std::uint32_t divisor;
    };
    Case const cases[] = {
        {100, 7},
        {0, 1},
        {0xFFFFFFFF, 1},
        {0x00000001FFFFFFFFull, 2},
        {0x123456789ABCDEFull, 0x12345679},
        {0x7FFFFFFEFFFFFFFFull, 0x7FFFFFFF},
        {0xFFFFFFFEFFFFFFFFull, 0xFFFFFFFF},
        {0x8000000000000000ull, 0x80000001},
        {12345678901234ull, 98765},
        {0xFFFFFFFFull, 0xFFFFFFFF},
        {5, 0x80000000},
        {0x00000000DEADBEEFull, 3},
    };
    for (Case const& c : cases) {
        Harness h;
        sh2::State& s = *h.state;
        // div0u; 32 x (rotcl r2; div1 r4,r1); rotcl r2; rts; nop
        std::uint32_t a = kA;
        h.set_ram16(a, 0x0019);
        a += 2;
        // R1:R2 is the 64-bit dividend. Each ROTCL moves the top bit of R2 into T, for DIV1 to
        // shift into R1, and takes the quotient bit of the previous step in at the bottom. After
        // 32 steps the last quotient bit is still in T, which is why one more ROTCL follows.
        for (int k = 0; k < 32; ++k) {
            h.set_ram16(a, 0x4224);
            h.set_ram16(a + 2, 0x3144);
            a += 4;
        }
        h.load_words(a, {0x4224, 0x000B, 0x0009});
        s.r[1] = static_cast<std::uint32_t>(c.dividend >> 32);
        s.r[2] = static_cast<std::uint32_t>(c.dividend);
        s.r[4] = c.divisor;
        s.pc = kA;
        s.budget = 1000;
        sh2::interp_block(s);
        std::uint64_t const quotient = c.dividend / c.divisor;
        // The steps can deliver 32 quotient bits, so the high half of the dividend has to be below
        // the divisor. The last divisors are as large as 0xFFFFFFFF, to cover the bit that leaves
        // R1 when it is shifted.
        ASSERT_LT(quotient, 1ull << 32) << "a case must fit the 32-bit quotient";
        EXPECT_EQ(s.r[2], static_cast<std::uint32_t>(quotient)) << c.dividend << " / " << c.divisor;
        // The partial remainder is short by one divisor when Q is left set.
        std::uint32_t const remainder = (s.sr & sh2::kSrQ) != 0 ? s.r[1] + c.divisor : s.r[1];
        EXPECT_EQ(remainder, static_cast<std::uint32_t>(c.dividend % c.divisor))
            << c.dividend << " / " << c.divisor;
        // The cost in order: DIV0U, 32 pairs at 2 cycles, the last ROTCL, RTS and its slot, 69 in
        // all.
        EXPECT_EQ(s.budget, 1000 - (1 + 64 + 1 + 2 + 1));
    }
}

TEST(Sh2Ops, Div1ReadsRmBeforeShifting) {
    // DIV1 R1,R1 with Q = M = 0, T = 1: 0x40000000 shifts to 0x80000001 and the
    // old R1 (0x40000000) is subtracted, leaving 0x40000001.
    OpRun r;
    // Were R1 read after the shift, it would be subtracted from itself or nearly so, and the
    // result could not be 0x40000001. The subtraction does not borrow, so Q ends at 0 and T, set
    // when Q equals M, at 1.
    r.s.r[1] = 0x40000000;
    r.s.sr = 1;
    r.run({0x3114});
    EXPECT_EQ(r.s.r[1], 0x40000001u);
    EXPECT_EQ(r.s.sr & (sh2::kSrQ | sh2::kSrT), 0x001u);
}

}  // namespace
