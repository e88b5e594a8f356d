#pragma once
// The SH-2 core: register record, bus routing, decoder and block interpreter.
// The machine runs its two SH-2s, master and slave, on one record each.
#include <array>
#include <cstddef>
#include <cstdint>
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

enum class Op : std::uint8_t {
    Invalid,
    StcSr,
    StcGbr,
    StcVbr,
    StsMach,
    StsMacl,
    StsPr,
    Bsrf,
    Braf,
    MovBStoreR0Index,
    MovWStoreR0Index,
    MovLStoreR0Index,
    MulL,
    Clrt,
    Sett,
    Clrmac,
    Nop,
    Div0u,
    Movt,
    Rts,
    Sleep,
    Rte,
    MovBLoadR0Index,
    MovWLoadR0Index,
    MovLLoadR0Index,
    MacL,
    MovLStoreDisp,
    MovBStore,
    MovWStore,
    MovLStore,
    MovBStorePredec,
    MovWStorePredec,
    MovLStorePredec,
    Div0s,
    Tst,
    And,
    Xor,
    Or,
    CmpStr,
    Xtrct,
    MuluW,
    MulsW,
    CmpEq,
    CmpHs,
    CmpGe,
    Div1,
    DmuluL,
    CmpHi,
    CmpGt,
    Sub,
    Subc,
    Subv,
    Add,
    DmulsL,
    Addc,
    Addv,
    Shll,
    Dt,
    Shal,
    Shlr,
    CmpPz,
    Shar,
    StsLMach,
    StsLMacl,
    StsLPr,
    StcLSr,
    StcLGbr,
    StcLVbr,
    Rotl,
    Rotcl,
    Rotr,
    CmpPl,
    Rotcr,
    LdsLMach,
    LdsLMacl,
    LdsLPr,
    LdcLSr,
    LdcLGbr,
    LdcLVbr,
    Shll2,
    Shll8,
    Shll16,
    Shlr2,
    Shlr8,
    Shlr16,
    LdsMach,
    LdsMacl,
    LdsPr,
    Jsr,
    TasB,
    Jmp,
    LdcSr,
    LdcGbr,
    LdcVbr,
    MacW,
    MovLLoadDisp,
    MovBLoad,
    MovWLoad,
    MovLLoad,
    Mov,
    MovBLoadPostinc,
    MovWLoadPostinc,
    MovLLoadPostinc,
    Not,
    SwapB,
    SwapW,
    Negc,
    Neg,
    ExtuB,
    ExtuW,
    ExtsB,
    ExtsW,
    AddImm,
    MovBStoreR0Disp,
    MovWStoreR0Disp,
    MovBLoadR0Disp,
    MovWLoadR0Disp,
    CmpEqImm,
    Bt,
    Bf,
    BtS,
    BfS,
    MovWLoadPc,
    Bra,
    Bsr,
    MovBStoreGbr,
    MovWStoreGbr,
    MovLStoreGbr,
    Trapa,
    MovBLoadGbr,
    MovWLoadGbr,
    MovLLoadGbr,
    Mova,
    TstImm,
    AndImm,
    XorImm,
    OrImm,
    TstB,
    AndB,
    XorB,
    OrB,
    MovLLoadPc,
    MovImm,
};
inline constexpr int kOpCount = 143;
static_assert(static_cast<int>(Op::MovImm) == kOpCount - 1);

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

// Runs one block: up to and including the first control transfer (with its
// delay slot) or SR load or SLEEP. Never tests the budget.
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

[[nodiscard]] inline std::uint16_t load16(std::uint8_t const* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
[[nodiscard]] inline std::uint32_t load32(std::uint8_t const* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline void store16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace detail

[[nodiscard]] inline std::uint8_t read8(State& s, std::uint32_t a) {
    if (detail::in_pages(a)) {
        if (std::uint8_t const* p = s.read_pages[detail::page_index(a)]) return p[a & 0x3FFF];
    } else if (detail::in_cache(a)) {
        if (s.cache_data != nullptr) return s.cache_data[a & 0xFFF];
    }
    return s.read8(s.bus, a);
}

[[nodiscard]] inline std::uint16_t read16(State& s, std::uint32_t a) {
    if (detail::in_pages(a)) {
        if (std::uint8_t const* p = s.read_pages[detail::page_index(a)])
            return detail::load16(p + (a & 0x3FFE));
    } else if (detail::in_cache(a)) {
        if (s.cache_data != nullptr) return detail::load16(s.cache_data + (a & 0xFFE));
    }
    return s.read16(s.bus, a & ~1u);
}

[[nodiscard]] inline std::uint32_t read32(State& s, std::uint32_t a) {
    if (detail::in_pages(a)) {
        if (std::uint8_t const* p = s.read_pages[detail::page_index(a)])
            return detail::load32(p + (a & 0x3FFC));
    } else if (detail::in_cache(a)) {
        if (s.cache_data != nullptr) return detail::load32(s.cache_data + (a & 0xFFC));
    }
    return s.read32(s.bus, a & ~3u);
}

inline void write8(State& s, std::uint32_t a, std::uint32_t v) {
    if (detail::in_pages(a)) {
        if (std::uint8_t* p = s.write_pages[detail::page_index(a)]) {
            p[a & 0x3FFF] = static_cast<std::uint8_t>(v);
            return;
        }
    } else if (detail::in_cache(a)) {
        if (std::uint8_t* p = s.cache_lines[(a >> 6) & 63]) {
            p[a & 0x3F] = static_cast<std::uint8_t>(v);
            return;
        }
    }
    s.write8(s.bus, a, v & 0xFF);
}

inline void write16(State& s, std::uint32_t a, std::uint32_t v) {
    if (detail::in_pages(a)) {
        if (std::uint8_t* p = s.write_pages[detail::page_index(a)]) {
            detail::store16(p + (a & 0x3FFE), v);
            return;
        }
    } else if (detail::in_cache(a)) {
        if (std::uint8_t* p = s.cache_lines[(a >> 6) & 63]) {
            detail::store16(p + (a & 0x3E), v);
            return;
        }
    }
    s.write16(s.bus, a & ~1u, v & 0xFFFF);
}

inline void write32(State& s, std::uint32_t a, std::uint32_t v) {
    if (detail::in_pages(a)) {
        if (std::uint8_t* p = s.write_pages[detail::page_index(a)]) {
            detail::store32(p + (a & 0x3FFC), v);
            return;
        }
    } else if (detail::in_cache(a)) {
        if (std::uint8_t* p = s.cache_lines[(a >> 6) & 63]) {
            detail::store32(p + (a & 0x3C), v);
            return;
        }
    }
    s.write32(s.bus, a & ~3u, v);
}

// R15 -= 4, then a long write there: how exceptions stack SR and PC.
inline void push32(State& s, std::uint32_t v) {
    s.r[15] -= 4;
    write32(s, s.r[15], v);
}

// SR written from a register or memory keeps only the SH-2's bits.
inline void set_sr(State& s, std::uint32_t v) { s.sr = v & kSrMask; }
[[nodiscard]] inline std::uint32_t t_bit(State const& s) { return s.sr & kSrT; }
inline void set_t(State& s, bool t) { s.sr = (s.sr & ~kSrT) | static_cast<std::uint32_t>(t); }

// The accumulations of MAC.W and MAC.L, with the S-bit saturation.
inline void mac_w(State& s, std::int16_t a, std::int16_t b) {
    std::int32_t const product = static_cast<std::int32_t>(a) * static_cast<std::int32_t>(b);
    if ((s.sr & kSrS) != 0) {
        std::int64_t const sum =
            static_cast<std::int64_t>(static_cast<std::int32_t>(s.macl)) + product;
        if (sum > 0x7FFFFFFF) {
            s.macl = 0x7FFFFFFF;
            s.mach |= 1;
        } else if (sum < -0x80000000LL) {
            s.macl = 0x80000000u;
            s.mach |= 1;
        } else {
            s.macl = static_cast<std::uint32_t>(sum);
        }
        return;
    }
    std::uint64_t const acc = (static_cast<std::uint64_t>(s.mach) << 32 | s.macl) +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(product));
    s.mach = static_cast<std::uint32_t>(acc >> 32);
    s.macl = static_cast<std::uint32_t>(acc);
}

inline void mac_l(State& s, std::int32_t a, std::int32_t b) {
    std::int64_t const product = static_cast<std::int64_t>(a) * static_cast<std::int64_t>(b);
    // Unsigned so that the 64-bit sum wraps instead of overflowing.
    std::uint64_t sum =
        (static_cast<std::uint64_t>(s.mach) << 32 | s.macl) + static_cast<std::uint64_t>(product);
    if ((s.sr & kSrS) != 0) {
        std::int64_t const v = static_cast<std::int64_t>(sum);
        if (v > 0x00007FFFFFFFFFFFLL) {
            sum = 0x00007FFFFFFFFFFFull;
        } else if (v < -0x0000800000000000LL) {
            sum = 0xFFFF800000000000ull;
        }
    }
    s.mach = static_cast<std::uint32_t>(sum >> 32);
    s.macl = static_cast<std::uint32_t>(sum);
}

// One step of non-restoring division. Rm is taken before Rn is shifted, which
// matters only for DIV1 Rn,Rn.
inline void div1(State& s, std::uint32_t& rn, std::uint32_t rm) {
    bool const old_q = (s.sr & kSrQ) != 0;
    bool const m = (s.sr & kSrM) != 0;
    bool const top = (rn >> 31) != 0;
    std::uint32_t const shifted = (rn << 1) | t_bit(s);
    bool carry;
    if (old_q == m) {
        rn = shifted - rm;
        carry = rn > shifted;  // borrow
    } else {
        rn = shifted + rm;
        carry = rn < shifted;
    }
    bool const q = top ^ carry ^ m;
    s.sr = (s.sr & ~(kSrQ | kSrT)) | (q ? kSrQ : 0u) | (q == m ? kSrT : 0u);
}

}  // namespace sh2
