#pragma once
// The SH-2 core: register record, bus routing, decoder and block interpreter.
// The machine runs its two SH-2s, master and slave, on one record each.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace sh2 {

struct State;

using Read8Fn = std::uint8_t (*)(void* bus, std::uint32_t address);
using Read16Fn = std::uint16_t (*)(void* bus, std::uint32_t address);
using Read32Fn = std::uint32_t (*)(void* bus, std::uint32_t address);
using WriteFn = void (*)(void* bus, std::uint32_t address, std::uint32_t value);
using IrqAckFn = void (*)(void* ctx, State* state);
using HookFn = void (*)(State* state, std::uint32_t pc);

inline constexpr std::uint32_t kSrMask = 0x3F3;  // the bits SR can hold
inline constexpr std::uint32_t kSrT = 0x001;
inline constexpr std::uint32_t kSrS = 0x002;
inline constexpr std::uint32_t kSrImask = 0x0F0;
inline constexpr std::uint32_t kSrQ = 0x100;
inline constexpr std::uint32_t kSrM = 0x200;
inline constexpr std::uint32_t kPageCount = 8192;  // 16 KB pages over 0x00000000-0x07FFFFFF
inline constexpr std::uint32_t kCacheLineCount = 64;

struct State {
    std::uint32_t r[16] = {};  // R15 is the stack pointer
    std::uint32_t pc = 0;      // next instruction to fetch
    std::uint32_t pr = 0;
    std::uint32_t gbr = 0;
    std::uint32_t vbr = 0;
    std::uint32_t mach = 0;
    std::uint32_t macl = 0;
    std::uint32_t sr = 0;        // T bit 0, S bit 1, I bits 4-7, Q bit 8, M bit 9
    std::int32_t budget = 0;     // cycles still due in this slice; may run below 0
    std::uint8_t sleeping = 0;   // set by SLEEP, cleared when an interrupt is accepted
    std::uint8_t irq_level = 0;  // asserted level 1-15, 0 = none
    std::uint8_t irq_entry = 0;  // exception-table entry of that interrupt
    std::uint8_t cpu = 0;        // 0 master, 1 slave
    void* bus = nullptr;         // first argument of the memory callbacks
    // Host pointers to 16 KB pages of 0x00000000-0x07FFFFFF (shared with the
    // 0x20000000 mirror); null sends the access to the callbacks.
    std::uint8_t const* read_pages[kPageCount] = {};
    std::uint8_t* write_pages[kPageCount] = {};
    // The 4 KB cache RAM: read through one pointer, written through one per
    // 64-byte line, so that single lines can be trapped.
    std::uint8_t const* cache_data = nullptr;
    std::uint8_t* cache_lines[kCacheLineCount] = {};
    std::uint32_t* code_writes =
        nullptr;  // per translated function; the interpreter never reads it
    Read8Fn read8 = nullptr;
    Read16Fn read16 = nullptr;  // address already even
    Read32Fn read32 = nullptr;  // address already a multiple of 4
    WriteFn write8 = nullptr;
    WriteFn write16 = nullptr;
    WriteFn write32 = nullptr;
    IrqAckFn irq_ack = nullptr;
    void* irq_ctx = nullptr;
    HookFn hook = nullptr;
    void* hook_data = nullptr;
    std::uint32_t const* hook_pcs = nullptr;  // ascending
    std::uint32_t hook_count = 0;
};

// Keeps the bus bindings, the hook and `cpu`; clears everything else, then
// sets PC, R15, VBR and SR = 0xF0.
void reset(State& state, std::uint32_t pc, std::uint32_t sp, std::uint32_t vbr);

// Every operation once, with its mnemonic, in the order of Op: the enum, the
// decoder's names, the interpreter's handler tables and the translator's
// operation names all come from this list.
// clang-format off
#define QUARVEL_SH2_OPS(X) \
    X(Invalid, "invalid") X(StcSr, "stc sr") X(StcGbr, "stc gbr") X(StcVbr, "stc vbr") \
    X(StsMach, "sts mach") X(StsMacl, "sts macl") X(StsPr, "sts pr") X(Bsrf, "bsrf") \
    X(Braf, "braf") X(MovBStoreR0Index, "mov.b") X(MovWStoreR0Index, "mov.w") \
    X(MovLStoreR0Index, "mov.l") X(MulL, "mul.l") X(Clrt, "clrt") X(Sett, "sett") \
    X(Clrmac, "clrmac") X(Nop, "nop") X(Div0u, "div0u") X(Movt, "movt") X(Rts, "rts") \
    X(Sleep, "sleep") X(Rte, "rte") X(MovBLoadR0Index, "mov.b") X(MovWLoadR0Index, "mov.w") \
    X(MovLLoadR0Index, "mov.l") X(MacL, "mac.l") X(MovLStoreDisp, "mov.l") X(MovBStore, "mov.b") \
    X(MovWStore, "mov.w") X(MovLStore, "mov.l") X(MovBStorePredec, "mov.b") \
    X(MovWStorePredec, "mov.w") X(MovLStorePredec, "mov.l") X(Div0s, "div0s") X(Tst, "tst") \
    X(And, "and") X(Xor, "xor") X(Or, "or") X(CmpStr, "cmp/str") X(Xtrct, "xtrct") \
    X(MuluW, "mulu.w") X(MulsW, "muls.w") X(CmpEq, "cmp/eq") X(CmpHs, "cmp/hs") \
    X(CmpGe, "cmp/ge") X(Div1, "div1") X(DmuluL, "dmulu.l") X(CmpHi, "cmp/hi") X(CmpGt, "cmp/gt") \
    X(Sub, "sub") X(Subc, "subc") X(Subv, "subv") X(Add, "add") X(DmulsL, "dmuls.l") \
    X(Addc, "addc") X(Addv, "addv") X(Shll, "shll") X(Dt, "dt") X(Shal, "shal") X(Shlr, "shlr") \
    X(CmpPz, "cmp/pz") X(Shar, "shar") X(StsLMach, "sts.l mach") X(StsLMacl, "sts.l macl") \
    X(StsLPr, "sts.l pr") X(StcLSr, "stc.l sr") X(StcLGbr, "stc.l gbr") X(StcLVbr, "stc.l vbr") \
    X(Rotl, "rotl") X(Rotcl, "rotcl") X(Rotr, "rotr") X(CmpPl, "cmp/pl") X(Rotcr, "rotcr") \
    X(LdsLMach, "lds.l mach") X(LdsLMacl, "lds.l macl") X(LdsLPr, "lds.l pr") \
    X(LdcLSr, "ldc.l sr") X(LdcLGbr, "ldc.l gbr") X(LdcLVbr, "ldc.l vbr") X(Shll2, "shll2") \
    X(Shll8, "shll8") X(Shll16, "shll16") X(Shlr2, "shlr2") X(Shlr8, "shlr8") X(Shlr16, "shlr16") \
    X(LdsMach, "lds mach") X(LdsMacl, "lds macl") X(LdsPr, "lds pr") X(Jsr, "jsr") \
    X(TasB, "tas.b") X(Jmp, "jmp") X(LdcSr, "ldc sr") X(LdcGbr, "ldc gbr") X(LdcVbr, "ldc vbr") \
    X(MacW, "mac.w") X(MovLLoadDisp, "mov.l") X(MovBLoad, "mov.b") X(MovWLoad, "mov.w") \
    X(MovLLoad, "mov.l") X(Mov, "mov") X(MovBLoadPostinc, "mov.b") X(MovWLoadPostinc, "mov.w") \
    X(MovLLoadPostinc, "mov.l") X(Not, "not") X(SwapB, "swap.b") X(SwapW, "swap.w") \
    X(Negc, "negc") X(Neg, "neg") X(ExtuB, "extu.b") X(ExtuW, "extu.w") X(ExtsB, "exts.b") \
    X(ExtsW, "exts.w") X(AddImm, "add") X(MovBStoreR0Disp, "mov.b") X(MovWStoreR0Disp, "mov.w") \
    X(MovBLoadR0Disp, "mov.b") X(MovWLoadR0Disp, "mov.w") X(CmpEqImm, "cmp/eq") X(Bt, "bt") \
    X(Bf, "bf") X(BtS, "bt/s") X(BfS, "bf/s") X(MovWLoadPc, "mov.w") X(Bra, "bra") X(Bsr, "bsr") \
    X(MovBStoreGbr, "mov.b") X(MovWStoreGbr, "mov.w") X(MovLStoreGbr, "mov.l") X(Trapa, "trapa") \
    X(MovBLoadGbr, "mov.b") X(MovWLoadGbr, "mov.w") X(MovLLoadGbr, "mov.l") X(Mova, "mova") \
    X(TstImm, "tst") X(AndImm, "and") X(XorImm, "xor") X(OrImm, "or") X(TstB, "tst.b") \
    X(AndB, "and.b") X(XorB, "xor.b") X(OrB, "or.b") X(MovLLoadPc, "mov.l") X(MovImm, "mov")
// clang-format on

enum class Op : std::uint8_t {
#define QUARVEL_SH2_OP_ENUM(name, mnemonic) name,
    QUARVEL_SH2_OPS(QUARVEL_SH2_OP_ENUM)
#undef QUARVEL_SH2_OP_ENUM
};
#define QUARVEL_SH2_OP_ONE(name, mnemonic) +1
inline constexpr int kOpCount = 0 QUARVEL_SH2_OPS(QUARVEL_SH2_OP_ONE);
#undef QUARVEL_SH2_OP_ONE

// Property bits of an instruction (`Insn::flags`).
enum InsnFlag : std::uint16_t {
    kBranch = 0x001,     // handed to exec_branch
    kDelaySlot = 0x002,  // the following word runs as a delay slot
    kConditional = 0x004,
    kCall = 0x008,  // writes PR
    kReturn = 0x010,
    kIndirect = 0x020,  // target from a register or memory
    kSrChange = 0x040,  // may change the interrupt state: ends the block
    kNoFallThrough = 0x080,
    kEndsBlock = 0x100,
    kPcRelative = 0x200,  // `target` holds the operand address
};

struct Insn {
    std::uint32_t addr = 0;  // address of the instruction, odd if PC was
    std::uint16_t raw = 0;
    Op op = Op::Invalid;
    std::uint8_t n = 0;        // destination register (see decode for the fixed-R0 forms)
    std::uint8_t m = 0;        // source register
    std::int32_t imm = 0;      // extended and scaled to bytes
    std::uint32_t target = 0;  // branch target or PC-relative operand address
    std::uint8_t cycles = 1;   // charged when the instruction starts
    std::uint16_t flags = 0;   // InsnFlag bits
};

[[nodiscard]] Insn decode(std::uint32_t address, std::uint16_t word);
[[nodiscard]] char const* op_name(Op op);
// Assembler text of one instruction; a debugging aid.
[[nodiscard]] std::string disassemble(Insn const& insn);

// Runs one block: up to and including the first control transfer (with its delay slot) or SR
// load or SLEEP; a block overrunning its budget by 65536 cycles ends at its next page change.
void interp_block(State& state);
// The same for callers that hold the record by pointer, as the hook and
// translated code do.
inline void interp_block(State* state) { interp_block(*state); }
// The slice loop on the interpreter alone, for a machine with no trace and no
// other executor: while budget is left, enters an acceptable interrupt, stops
// a sleeping CPU (budget to 0) or runs one block, exactly as block by block.
void interp_slice(State& state);
template <bool kTestHook>
void run_block(State& state);
extern template void run_block<true>(State& state);
extern template void run_block<false>(State& state);
// Executes a kBranch instruction (control transfer, TRAPA, invalid word) and
// its delay slot, and sets PC.
void exec_branch(State& state, Insn const& insn);

// Interrupt entry, for the slice loop between two blocks: when `irq_level`
// is above the SR mask, clears `sleeping`, acknowledges, pushes SR and PC,
// raises the mask, jumps through the exception table and charges 13 cycles.
// Returns whether the interrupt was accepted.
[[nodiscard]] bool accept_interrupt(State& state);

namespace detail {

// How an operation's operand fields are taken from its word.
enum class Form : std::uint8_t {
    Plain,         // n = bits 8-11, m = bits 4-7, no immediate
    Disp4x4,       // 4-bit displacement x 4
    StoreR0Disp1,  // base register from bits 4-7 into n, m = 0
    StoreR0Disp2,
    LoadR0Disp1,  // n = 0 (R0), base register from bits 4-7 into m
    LoadR0Disp2,
    Simm8,     // sign-extended 8-bit immediate
    Uimm8,     // zero-extended 8-bit immediate
    Branch8,   // signed 8-bit displacement x 2 from addr + 4
    Branch12,  // signed 12-bit displacement x 2 from addr + 4
    PcWord,    // unsigned 8-bit displacement x 2 from addr + 4
    PcLong,    // unsigned 8-bit displacement x 4 from (addr + 4) & ~3
    Gbr1,
    Gbr2,
    Gbr4,
};

// Everything decode needs about one operation, so that it runs without a
// second dispatch: the immediate is (word & field_mask), sign-extended by
// sext_shift and scaled by scale_shift; the target is enabled by target_mask.
struct OpInfo {
    std::uint8_t cycles = 1;
    std::uint16_t flags = 0;
    std::uint16_t field_mask = 0;
    std::uint8_t sext_shift = 0;     // 32 - field width for signed fields, else 0
    std::uint8_t scale_shift = 0;    // 0, 1 or 2: bytes, words, longs
    std::uint8_t n_shift = 8;        // n from bits 8-11, or 4-7 for the R0 stores
    std::uint8_t n_mask = 15;        // 0 where n is fixed at R0
    std::uint8_t m_mask = 15;        // 0 where m is fixed at R0
    std::uint32_t target_align = 0;  // ~0, or ~3 for the long PC-relative forms
    std::uint32_t target_mask = 0;   // ~0 where the form has a target
};

[[nodiscard]] constexpr OpInfo make_info(std::uint8_t cycles, std::uint16_t flags, Form form) {
    OpInfo info;
    info.cycles = cycles;
    info.flags = flags;
    auto field = [&info](std::uint16_t mask, bool is_signed, std::uint8_t scale) {
        info.field_mask = mask;
        int width = 0;
        while (width < 16 && ((mask >> width) & 1) != 0) ++width;
        info.sext_shift = static_cast<std::uint8_t>(is_signed ? 32 - width : 0);
        info.scale_shift = scale;
    };
    auto target = [&info](std::uint32_t align) {
        info.target_align = align;
        info.target_mask = 0xFFFFFFFFu;
    };
    switch (form) {
        case Form::Plain: break;
        case Form::Disp4x4: field(0xF, false, 2); break;
        case Form::StoreR0Disp1:
            field(0xF, false, 0);
            info.n_shift = 4;
            info.m_mask = 0;
            break;
        case Form::StoreR0Disp2:
            field(0xF, false, 1);
            info.n_shift = 4;
            info.m_mask = 0;
            break;
        case Form::LoadR0Disp1:
            field(0xF, false, 0);
            info.n_mask = 0;
            break;
        case Form::LoadR0Disp2:
            field(0xF, false, 1);
            info.n_mask = 0;
            break;
        case Form::Simm8: field(0xFF, true, 0); break;
        case Form::Uimm8:
        case Form::Gbr1: field(0xFF, false, 0); break;
        case Form::Gbr2: field(0xFF, false, 1); break;
        case Form::Gbr4: field(0xFF, false, 2); break;
        case Form::Branch8:
            field(0xFF, true, 1);
            target(0xFFFFFFFFu);
            break;
        case Form::Branch12:
            field(0xFFF, true, 1);
            target(0xFFFFFFFFu);
            break;
        case Form::PcWord:
            field(0xFF, false, 1);
            target(0xFFFFFFFFu);
            break;
        case Form::PcLong:
            field(0xFF, false, 2);
            target(~3u);
            break;
    }
    return info;
}

[[nodiscard]] consteval std::array<OpInfo, kOpCount> make_op_info() {
    std::array<OpInfo, kOpCount> t{};
    for (OpInfo& info : t) info = make_info(1, 0, Form::Plain);
    auto set = [&t](Op op, std::uint8_t cycles, std::uint16_t flags, Form form) {
        t[static_cast<std::size_t>(op)] = make_info(cycles, flags, form);
    };
    set(Op::Invalid, 1, 0x1E1, Form::Plain);
    for (Op op :
         {Op::MulL, Op::DmuluL, Op::DmulsL, Op::StcLSr, Op::StcLGbr, Op::StcLVbr, Op::MacW}) {
        set(op, 2, 0, Form::Plain);
    }
    for (Op op : {Op::MacL, Op::LdcLGbr, Op::LdcLVbr}) set(op, 3, 0, Form::Plain);
    set(Op::LdcLSr, 3, 0x040, Form::Plain);
    set(Op::LdcSr, 1, 0x040, Form::Plain);
    set(Op::TasB, 4, 0, Form::Plain);
    set(Op::Bsrf, 2, 0x12B, Form::Plain);
    set(Op::Jsr, 2, 0x12B, Form::Plain);
    set(Op::Braf, 2, 0x1A3, Form::Plain);
    set(Op::Jmp, 2, 0x1A3, Form::Plain);
    set(Op::Rts, 2, 0x1B3, Form::Plain);
    set(Op::Sleep, 3, 0x140, Form::Plain);
    set(Op::Rte, 4, 0x1F3, Form::Plain);
    set(Op::Trapa, 8, 0x1E1, Form::Uimm8);
    set(Op::Bt, 3, 0x105, Form::Branch8);
    set(Op::Bf, 3, 0x105, Form::Branch8);
    set(Op::BtS, 2, 0x107, Form::Branch8);
    set(Op::BfS, 2, 0x107, Form::Branch8);
    set(Op::Bra, 2, 0x183, Form::Branch12);
    set(Op::Bsr, 2, 0x10B, Form::Branch12);
    set(Op::MovWLoadPc, 1, 0x200, Form::PcWord);
    set(Op::MovLLoadPc, 1, 0x200, Form::PcLong);
    set(Op::Mova, 1, 0x200, Form::PcLong);
    set(Op::MovLStoreDisp, 1, 0, Form::Disp4x4);
    set(Op::MovLLoadDisp, 1, 0, Form::Disp4x4);
    set(Op::MovBStoreR0Disp, 1, 0, Form::StoreR0Disp1);
    set(Op::MovWStoreR0Disp, 1, 0, Form::StoreR0Disp2);
    set(Op::MovBLoadR0Disp, 1, 0, Form::LoadR0Disp1);
    set(Op::MovWLoadR0Disp, 1, 0, Form::LoadR0Disp2);
    for (Op op : {Op::AddImm, Op::MovImm, Op::CmpEqImm}) set(op, 1, 0, Form::Simm8);
    for (Op op : {Op::TstImm, Op::AndImm, Op::XorImm, Op::OrImm}) set(op, 1, 0, Form::Uimm8);
    for (Op op : {Op::TstB, Op::AndB, Op::XorB, Op::OrB}) set(op, 3, 0, Form::Uimm8);
    for (Op op : {Op::MovBStoreGbr, Op::MovBLoadGbr}) set(op, 1, 0, Form::Gbr1);
    for (Op op : {Op::MovWStoreGbr, Op::MovWLoadGbr}) set(op, 1, 0, Form::Gbr2);
    for (Op op : {Op::MovLStoreGbr, Op::MovLLoadGbr}) set(op, 1, 0, Form::Gbr4);
    return t;
}

inline constexpr std::array<OpInfo, kOpCount> kOpInfo = make_op_info();

// The operands of one instruction word as the decoder normalises them.
struct WordInfo {
    std::uint8_t op = 0;
    std::uint8_t nm = 0;   // n << 4 | m
    std::int16_t imm = 0;  // extended and scaled
};

// The fields of a word that do not depend on its address.
[[nodiscard]] constexpr WordInfo word_info(Op op, std::uint16_t word) {
    OpInfo const& info = kOpInfo[static_cast<std::size_t>(op)];
    std::uint32_t const field = word & info.field_mask;
    std::int32_t const extended =
        static_cast<std::int32_t>(field << info.sext_shift) >> info.sext_shift;
    auto const imm =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(extended) << info.scale_shift);
    auto const n = static_cast<std::uint32_t>((word >> info.n_shift) & info.n_mask);
    auto const m = static_cast<std::uint32_t>((word >> 4) & info.m_mask);
    return WordInfo{static_cast<std::uint8_t>(op), static_cast<std::uint8_t>(n << 4 | m),
                    static_cast<std::int16_t>(imm)};
}

// Every instruction word decoded, built at compile time in sh2_decode: the
// decoder is one lookup, and no decoded instruction is ever cached.
extern std::array<WordInfo, 65536> const kWordTable;

// The decoder itself, inline so that the interpreter's loop can fold it in.
[[nodiscard]] inline Insn decode_word(std::uint32_t address, std::uint16_t word) {
    WordInfo const w = kWordTable[word];
    OpInfo const& info = kOpInfo[w.op];
    Insn insn;
    insn.addr = address;
    insn.raw = word;
    insn.op = static_cast<Op>(w.op);
    insn.n = static_cast<std::uint8_t>(w.nm >> 4);
    insn.m = static_cast<std::uint8_t>(w.nm & 15);
    insn.imm = w.imm;
    insn.target = (((address + 4) & info.target_align) + static_cast<std::uint32_t>(insn.imm)) &
                  info.target_mask;
    insn.cycles = info.cycles;
    insn.flags = info.flags;
    return insn;
}

}  // namespace detail

// Guest address routing, shared by the interpreter and translated code. Word
// and long accesses are aligned down; no address error exists in this model.
namespace detail {

[[nodiscard]] constexpr bool in_pages(std::uint32_t address) {
    return (address & 0xD8000000u) == 0;
}
[[nodiscard]] constexpr bool in_cache(std::uint32_t address) { return (address >> 29) == 6; }
[[nodiscard]] constexpr std::uint32_t page_index(std::uint32_t address) {
    return (address >> 14) & 0x1FFF;
}

// Big-endian words in host memory, as one host access each where the host is
// little-endian (the compiler does not always merge the byte accesses).
[[nodiscard]] inline std::uint16_t load16(std::uint8_t const* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return __builtin_bswap16(v);
    } else {
        return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    }
}
[[nodiscard]] inline std::uint32_t load32(std::uint8_t const* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return __builtin_bswap32(v);
    } else {
        return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
               static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    }
}
inline void store16(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t const w = __builtin_bswap16(static_cast<std::uint16_t>(v));
        std::memcpy(p, &w, 2);
    } else {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v);
    }
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t const w = __builtin_bswap32(v);
        std::memcpy(p, &w, 4);
    } else {
        p[0] = static_cast<std::uint8_t>(v >> 24);
        p[1] = static_cast<std::uint8_t>(v >> 16);
        p[2] = static_cast<std::uint8_t>(v >> 8);
        p[3] = static_cast<std::uint8_t>(v);
    }
}

}  // namespace detail

namespace detail {

// What happens around a bus callback: nothing for the interpreter, whose
// registers are in the record; translated code writes back the registers it
// holds before and reads them again after.
struct NothingHeld {
    void before_call() {}
    void after_call() {}
};

}  // namespace detail

template <typename Around>
[[nodiscard, gnu::always_inline]] inline std::uint8_t read8(State& s, std::uint32_t a,
                                                            Around& around) {
    if (detail::in_pages(a)) [[likely]] {
        if (std::uint8_t const* p = s.read_pages[detail::page_index(a)]) [[likely]]
            return p[a & 0x3FFF];
    } else if (detail::in_cache(a)) {
        if (s.cache_data != nullptr) return s.cache_data[a & 0xFFF];
    }
    around.before_call();
    std::uint8_t const v = s.read8(s.bus, a);
    around.after_call();
    return v;
}

template <typename Around>
[[nodiscard, gnu::always_inline]] inline std::uint16_t read16(State& s, std::uint32_t a,
                                                              Around& around) {
    if (detail::in_pages(a)) [[likely]] {
        if (std::uint8_t const* p = s.read_pages[detail::page_index(a)]) [[likely]]
            return detail::load16(p + (a & 0x3FFE));
    } else if (detail::in_cache(a)) {
        if (s.cache_data != nullptr) return detail::load16(s.cache_data + (a & 0xFFE));
    }
    around.before_call();
    std::uint16_t const v = s.read16(s.bus, a & ~1u);
    around.after_call();
    return v;
}

template <typename Around>
[[nodiscard, gnu::always_inline]] inline std::uint32_t read32(State& s, std::uint32_t a,
                                                              Around& around) {
    if (detail::in_pages(a)) [[likely]] {
        if (std::uint8_t const* p = s.read_pages[detail::page_index(a)]) [[likely]]
            return detail::load32(p + (a & 0x3FFC));
    } else if (detail::in_cache(a)) {
        if (s.cache_data != nullptr) return detail::load32(s.cache_data + (a & 0xFFC));
    }
    around.before_call();
    std::uint32_t const v = s.read32(s.bus, a & ~3u);
    around.after_call();
    return v;
}

template <typename Around>
[[gnu::always_inline]] inline void write8(State& s, std::uint32_t a, std::uint32_t v,
                                          Around& around) {
    if (detail::in_pages(a)) [[likely]] {
        if (std::uint8_t* p = s.write_pages[detail::page_index(a)]) [[likely]] {
            p[a & 0x3FFF] = static_cast<std::uint8_t>(v);
            return;
        }
    } else if (detail::in_cache(a)) {
        if (std::uint8_t* p = s.cache_lines[(a >> 6) & 63]) {
            p[a & 0x3F] = static_cast<std::uint8_t>(v);
            return;
        }
    }
    around.before_call();
    s.write8(s.bus, a, v & 0xFF);
    around.after_call();
}

template <typename Around>
[[gnu::always_inline]] inline void write16(State& s, std::uint32_t a, std::uint32_t v,
                                           Around& around) {
    if (detail::in_pages(a)) [[likely]] {
        if (std::uint8_t* p = s.write_pages[detail::page_index(a)]) [[likely]] {
            detail::store16(p + (a & 0x3FFE), v);
            return;
        }
    } else if (detail::in_cache(a)) {
        if (std::uint8_t* p = s.cache_lines[(a >> 6) & 63]) {
            detail::store16(p + (a & 0x3E), v);
            return;
        }
    }
    around.before_call();
    s.write16(s.bus, a & ~1u, v & 0xFFFF);
    around.after_call();
}

template <typename Around>
[[gnu::always_inline]] inline void write32(State& s, std::uint32_t a, std::uint32_t v,
                                           Around& around) {
    if (detail::in_pages(a)) [[likely]] {
        if (std::uint8_t* p = s.write_pages[detail::page_index(a)]) [[likely]] {
            detail::store32(p + (a & 0x3FFC), v);
            return;
        }
    } else if (detail::in_cache(a)) {
        if (std::uint8_t* p = s.cache_lines[(a >> 6) & 63]) {
            detail::store32(p + (a & 0x3C), v);
            return;
        }
    }
    around.before_call();
    s.write32(s.bus, a & ~3u, v);
    around.after_call();
}

[[nodiscard]] inline std::uint8_t read8(State& s, std::uint32_t a) {
    detail::NothingHeld none;
    return read8(s, a, none);
}
[[nodiscard]] inline std::uint16_t read16(State& s, std::uint32_t a) {
    detail::NothingHeld none;
    return read16(s, a, none);
}
[[nodiscard]] inline std::uint32_t read32(State& s, std::uint32_t a) {
    detail::NothingHeld none;
    return read32(s, a, none);
}
inline void write8(State& s, std::uint32_t a, std::uint32_t v) {
    detail::NothingHeld none;
    write8(s, a, v, none);
}
inline void write16(State& s, std::uint32_t a, std::uint32_t v) {
    detail::NothingHeld none;
    write16(s, a, v, none);
}
inline void write32(State& s, std::uint32_t a, std::uint32_t v) {
    detail::NothingHeld none;
    write32(s, a, v, none);
}

// A view of the registers for the operations: the record's own, below, or
// translated code's, which holds them in host locals.
template <typename C>
concept RegisterView = requires(C& c) {
    c.sr();
    c.r(0u);
};

// The registers where the record keeps them, and the record's bus paths: the
// view of the interpreter, for the operations of sh2_ops.h. Translated code
// passes a view of the same shape that holds registers in host locals.
struct InRecord {
    State& s;
    [[nodiscard]] std::uint32_t& r(unsigned n) const { return s.r[n]; }
    [[nodiscard]] std::uint32_t& sr() const { return s.sr; }
    [[nodiscard]] std::uint32_t& gbr() const { return s.gbr; }
    [[nodiscard]] std::uint32_t& pr() const { return s.pr; }
    [[nodiscard]] std::uint32_t& mach() const { return s.mach; }
    [[nodiscard]] std::uint32_t& macl() const { return s.macl; }
    [[nodiscard]] std::uint32_t& vbr() const { return s.vbr; }
    [[nodiscard]] std::int32_t& budget() const { return s.budget; }
    [[nodiscard]] State& state() const { return s; }
    [[nodiscard]] std::uint32_t read8(std::uint32_t a) const { return sh2::read8(s, a); }
    [[nodiscard]] std::uint32_t read16(std::uint32_t a) const { return sh2::read16(s, a); }
    [[nodiscard]] std::uint32_t read32(std::uint32_t a) const { return sh2::read32(s, a); }
    void write8(std::uint32_t a, std::uint32_t v) const { sh2::write8(s, a, v); }
    void write16(std::uint32_t a, std::uint32_t v) const { sh2::write16(s, a, v); }
    void write32(std::uint32_t a, std::uint32_t v) const { sh2::write32(s, a, v); }
};

// R15 -= 4, then a long write there: how exceptions stack SR and PC.
template <RegisterView C>
inline void push32(C& c, std::uint32_t v) {
    c.r(15) -= 4;
    c.write32(c.r(15), v);
}

// SR written from a register or memory keeps only the SH-2's bits.
template <RegisterView C>
inline void set_sr(C& c, std::uint32_t v) {
    c.sr() = v & kSrMask;
}
// A view may keep T apart from the rest of SR (translated code does, so that a
// compare is one host flag store); the record's view keeps it in SR.
template <RegisterView C>
[[nodiscard]] inline std::uint32_t t_bit(C& c) {
    if constexpr (requires { c.t(); }) {
        return c.t();
    } else {
        return c.sr() & kSrT;
    }
}
template <RegisterView C>
inline void set_t(C& c, bool t) {
    if constexpr (requires { c.t(); }) {
        c.t() = t;
    } else {
        c.sr() = (c.sr() & ~kSrT) | static_cast<std::uint32_t>(t);
    }
}

// The same on the record itself.
inline void push32(State& s, std::uint32_t v) {
    InRecord c{s};
    push32(c, v);
}
inline void set_sr(State& s, std::uint32_t v) {
    InRecord c{s};
    set_sr(c, v);
}
[[nodiscard]] inline std::uint32_t t_bit(State const& s) { return s.sr & kSrT; }
inline void set_t(State& s, bool t) {
    InRecord c{s};
    set_t(c, t);
}

// The accumulations of MAC.W and MAC.L, with the S-bit saturation.
template <RegisterView C>
inline void mac_w(C& c, std::int16_t a, std::int16_t b) {
    std::int32_t const product = static_cast<std::int32_t>(a) * static_cast<std::int32_t>(b);
    if ((c.sr() & kSrS) != 0) {
        std::int64_t const sum =
            static_cast<std::int64_t>(static_cast<std::int32_t>(c.macl())) + product;
        if (sum > 0x7FFFFFFF) {
            c.macl() = 0x7FFFFFFF;
            c.mach() |= 1;
        } else if (sum < -0x80000000LL) {
            c.macl() = 0x80000000u;
            c.mach() |= 1;
        } else {
            c.macl() = static_cast<std::uint32_t>(sum);
        }
        return;
    }
    std::uint64_t const acc = (static_cast<std::uint64_t>(c.mach()) << 32 | c.macl()) +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(product));
    c.mach() = static_cast<std::uint32_t>(acc >> 32);
    c.macl() = static_cast<std::uint32_t>(acc);
}

template <RegisterView C>
inline void mac_l(C& c, std::int32_t a, std::int32_t b) {
    std::int64_t const product = static_cast<std::int64_t>(a) * static_cast<std::int64_t>(b);
    // Unsigned so that the 64-bit sum wraps instead of overflowing.
    std::uint64_t sum = (static_cast<std::uint64_t>(c.mach()) << 32 | c.macl()) +
                        static_cast<std::uint64_t>(product);
    if ((c.sr() & kSrS) != 0) {
        std::int64_t const v = static_cast<std::int64_t>(sum);
        if (v > 0x00007FFFFFFFFFFFLL) {
            sum = 0x00007FFFFFFFFFFFull;
        } else if (v < -0x0000800000000000LL) {
            sum = 0xFFFF800000000000ull;
        }
    }
    c.mach() = static_cast<std::uint32_t>(sum >> 32);
    c.macl() = static_cast<std::uint32_t>(sum);
}

// One step of non-restoring division. Rm is taken before Rn is shifted, which
// matters only for DIV1 Rn,Rn.
template <RegisterView C>
inline void div1(C& c, std::uint32_t& rn, std::uint32_t rm) {
    bool const old_q = (c.sr() & kSrQ) != 0;
    bool const m = (c.sr() & kSrM) != 0;
    bool const top = (rn >> 31) != 0;
    std::uint32_t const shifted = (rn << 1) | t_bit(c);
    bool carry;
    if (old_q == m) {
        rn = shifted - rm;
        carry = rn > shifted;  // borrow
    } else {
        rn = shifted + rm;
        carry = rn < shifted;
    }
    bool const q = top ^ carry ^ m;
    c.sr() = (c.sr() & ~(kSrQ | kSrT)) | (q ? kSrQ : 0u) | (q == m ? kSrT : 0u);
}
inline void div1(State& s, std::uint32_t& rn, std::uint32_t rm) {
    InRecord c{s};
    div1(c, rn, rm);
}

}  // namespace sh2
