#include "runtime/m68k.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/hook_pcs.h"
#include "runtime/m68k_fill.h"
#include "runtime/m68k_ops.h"

namespace m68k {

std::uint16_t fetch_bus(void* context, std::uint32_t address) {
    return static_cast<std::uint16_t>(rd<2>(static_cast<State*>(context), address));
}

void reset(State* s) {
    State const kept = *s;
    *s = State{};
    s->bus = kept.bus;
    for (int i = 0; i < 256; ++i) {
        s->read_pages[i] = kept.read_pages[i];
        s->write_pages[i] = kept.write_pages[i];
    }
    s->read8 = kept.read8;
    s->read16 = kept.read16;
    s->write8 = kept.write8;
    s->write16 = kept.write16;
    s->irq_ack = kept.irq_ack;
    s->irq_ctx = kept.irq_ctx;
    s->reset_out = kept.reset_out;
    s->hook = kept.hook;
    s->hook_data = kept.hook_data;
    s->hook_pcs = kept.hook_pcs;
    s->hook_count = kept.hook_count;
    s->s = 1;
    s->mask = 7;
    s->a[7] = rd<4>(s, 0);
    s->pc = rd<4>(s, 4) & 0xFFFFFF;
}

bool take_interrupt(State* s) {
    int const level = s->irq_level;
    if (level != 0 && (level > s->mask || level == 7)) {
        s->stopped = 0;
        if (s->irq_ack != nullptr) s->irq_ack(s->irq_ctx, level);
        push_exception_frame(s, s->pc);
        s->mask = static_cast<std::uint8_t>(level);
        s->pc = rd<4>(s, static_cast<std::uint32_t>(24 + level) * 4);
        s->budget -= 44;
        return true;
    }
    if (s->stopped != 0) s->budget = 0;
    return false;
}

// Flattening is what lets the shared operations fold to the record's fields;
// instrumented builds, whose checks are inserted before inlining, would take
// minutes over it, so there the calls stay (the behaviour is the same).
#if defined(QUARVEL_INSTRUMENTED)
#define QUARVEL_M68K_FLATTEN
#else
#define QUARVEL_M68K_FLATTEN [[gnu::flatten]]
#endif

void raise(State* s, int number, std::uint32_t saved_pc) { exception(s, number, saved_pc); }

// Flattened: the shared operations inline into their cases.
QUARVEL_M68K_FLATTEN void execute(State* s, Insn const& in) {
    InState c{s};
    switch (in.op) {
#define QUARVEL_M68K_EXECUTE(name) \
    case Op::name: ops::perform<Op::name>(c, in); return;
        QUARVEL_M68K_OPS(QUARVEL_M68K_EXECUTE)
#undef QUARVEL_M68K_EXECUTE
    }
}

namespace {

constexpr std::uint16_t kStopsBlock = kTransfers | kEndsBlock | kPrivileged;

// One instruction from its table record, the opcode at pc: charges it, runs it
// and says whether the block ends after it. `code` is the host address of the
// opcode when the longest instruction from there lies in the page the opcode
// was fetched from, else null.
using Step = bool (*)(State* s, CachedInsn const& t, std::uint8_t const* code);

// The longest instruction, in bytes.
constexpr std::uint32_t kLongest = 10;

// Any record: copied and filled when it needs the instruction stream or its pc.
// Kept out of line: the flattened steps below fall back to it.
[[gnu::noinline]] bool step_any(State* s, CachedInsn const& t, std::uint8_t const* /*code*/) {
    Insn insn;
    Insn const* in = &t.insn;
    if (t.kind != kCachedComplete || (t.insn.flags & kPrivileged) != 0) {
        insn = t.insn;
        insn.pc = s->pc;
        // Invalid extension words turn the record into an exception.
        if (t.kind == kCachedFill) (void)fill::fill(s, &insn);
        in = &insn;
    }
    s->pc += in->length;
    s->budget -= in->cycles;
    execute(s, *in);
    return (in->flags & kStopsBlock) != 0 || in->op == Op::Invalid;
}

// Extension words that make the instruction invalid: decoded again from the
// bus as the record-filling path does, then run as whatever that gives.
[[gnu::noinline]] bool step_redecoded(State* s, std::uint32_t pc) {
    Insn insn;
    (void)decode(pc, fetch_bus, s, &insn);
    s->pc += insn.length;
    s->budget -= insn.cycles;
    execute(s, insn);
    return (insn.flags & kStopsBlock) != 0 || insn.op == Op::Invalid;
}

// A record whose operation, size and operand modes are known here, so the
// shared operation folds its switches on them. Only unprivileged records that
// raise no exception of their own come here, so the privilege test is dropped.
template <Op kOp, int kN, EaMode kSrc, EaMode kDst, int kCond = -1>
QUARVEL_M68K_FLATTEN bool step_known(State* s, CachedInsn const& t, std::uint8_t const* code) {
    Insn in = t.insn;
    if constexpr (kCond >= 0) in.cond = static_cast<std::uint8_t>(kCond);
    in.op = kOp;
    in.size = static_cast<std::uint8_t>(kN);
    in.src.mode = kSrc;
    in.dst.mode = kDst;
    in.flags = 0;
    in.pc = s->pc;
    if (t.kind == kCachedFill) {
        // The extension words straight from the page the opcode came from: no
        // callback can have run since that fetch, so the bus would give the
        // same words. Elsewhere the general path reads them through the bus,
        // which keeps the bus calls out of this one.
        if (code == nullptr) return step_any(s, t, code);
        fill::PageReader reader{code + 2, in.pc + 2};
        if (!fill::fill_ext(reader, in)) return step_redecoded(s, in.pc);
    }
    s->pc += in.length;
    s->budget -= in.cycles;
    InState c{s};
    ops::perform<kOp>(c, in);
    return (t.insn.flags & kStopsBlock) != 0;
}

// Which (operation, size, source mode, destination mode) forms get a step of
// their own: the ones ordinary code is made of. The rest go through execute().
constexpr int kModes = static_cast<int>(EaMode::Immediate) + 1;

// Register, register-indirect and displacement operands and immediates; the
// indexed, absolute and pc-relative ones mostly go through execute(), which
// keeps this file affordable to compile.
constexpr bool is_data(EaMode m) { return m == EaMode::DataReg; }
constexpr bool is_alterable_memory(EaMode m) {
    return m == EaMode::AddrInd || m == EaMode::PostInc || m == EaMode::PreDec ||
           m == EaMode::Disp16;
}
constexpr bool is_data_alterable(EaMode m) { return is_data(m) || is_alterable_memory(m); }
constexpr bool is_source(EaMode m) {
    return is_data_alterable(m) || m == EaMode::AddrReg || m == EaMode::Immediate;
}
// Indexed and absolute sources too, for the moves and arithmetic into a data
// register that table lookups and variables in memory are made of.
constexpr bool is_wide_source(EaMode m) {
    return is_source(m) || m == EaMode::Index8 || m == EaMode::AbsShort || m == EaMode::AbsLong;
}
constexpr bool is_control(EaMode m) {
    return m == EaMode::AddrInd || m == EaMode::Disp16 || m == EaMode::AbsShort ||
           m == EaMode::AbsLong || m == EaMode::PcDisp16;
}
constexpr bool is_operand_size(int n) { return n == 1 || n == 2 || n == 4; }

constexpr bool known_form(Op op, int n, EaMode src, EaMode dst) {
    switch (op) {
        case Op::Move:
            return is_operand_size(n) && !(n == 1 && src == EaMode::AddrReg) &&
                   ((is_source(src) && is_data_alterable(dst)) ||
                    (is_wide_source(src) && is_data(dst)));
        case Op::Movea: return (n == 2 || n == 4) && is_wide_source(src) && dst == EaMode::AddrReg;
        case Op::Adda:
        case Op::Suba:
        case Op::Cmpa: return (n == 2 || n == 4) && is_source(src) && dst == EaMode::AddrReg;
        case Op::Add:
        case Op::Sub:
        case Op::And:
        case Op::Or:
            return is_operand_size(n) && ((is_wide_source(src) && is_data(dst)) ||
                                          (is_data(src) && is_alterable_memory(dst)));
        case Op::Cmp: return is_operand_size(n) && is_wide_source(src) && is_data(dst);
        case Op::Eor: return is_operand_size(n) && is_data(src) && is_data_alterable(dst);
        case Op::Addi:
        case Op::Subi:
        case Op::Andi:
        case Op::Ori:
        case Op::Eori:
        case Op::Cmpi:
            return is_operand_size(n) && src == EaMode::Immediate && is_data_alterable(dst);
        case Op::Addq:
        case Op::Subq:
            return is_operand_size(n) && src == EaMode::Immediate &&
                   (is_data_alterable(dst) || dst == EaMode::AddrReg);
        case Op::Clr:
        case Op::Neg:
        case Op::Negx:
        case Op::Not:
        case Op::Tst: return is_operand_size(n) && src == EaMode::None && is_data_alterable(dst);
        case Op::Asl:
        case Op::Asr:
        case Op::Lsl:
        case Op::Lsr:
        case Op::Roxl:
        case Op::Roxr:
        case Op::Rol:
        case Op::Ror:
            return is_operand_size(n) && (src == EaMode::Immediate || is_data(src)) && is_data(dst);
        case Op::Addx:
        case Op::Subx:
            return is_operand_size(n) && src == dst && (is_data(src) || src == EaMode::PreDec);
        case Op::Lea: return n == 4 && is_control(src) && dst == EaMode::AddrReg;
        case Op::Pea: return n == 4 && is_control(src) && dst == EaMode::None;
        case Op::Jmp:
        case Op::Jsr: return n == 0 && is_control(src) && dst == EaMode::None;
        case Op::Moveq: return n == 4 && src == EaMode::Immediate && is_data(dst);
        case Op::Swap: return n == 4 && src == EaMode::None && is_data(dst);
        case Op::Ext: return (n == 2 || n == 4) && src == EaMode::None && is_data(dst);
        case Op::Dbcc: return n == 2 && src == EaMode::None && is_data(dst);
        case Op::Bcc:
        case Op::Bra:
        case Op::Bsr: return (n == 1 || n == 2) && src == EaMode::None && dst == EaMode::None;
        case Op::Rts:
        case Op::Nop: return n == 0 && src == EaMode::None && dst == EaMode::None;
        case Op::Exg:
            return n == 4 && (src == EaMode::DataReg || src == EaMode::AddrReg) &&
                   (dst == EaMode::DataReg || dst == EaMode::AddrReg);
        case Op::Mulu:
        case Op::Muls: return n == 2 && is_source(src) && src != EaMode::AddrReg && is_data(dst);
        case Op::Btst:
        case Op::Bset:
        case Op::Bclr:
        case Op::Bchg:
            return (is_data(src) || src == EaMode::Immediate) &&
                   ((n == 4 && is_data(dst)) || (n == 1 && is_alterable_memory(dst)));
        case Op::Scc: return n == 1 && src == EaMode::None && is_data_alterable(dst);
        default: return false;
    }
}

template <Op kOp, int kN, int kSrc, int kDst>
constexpr Step known_step() {
    constexpr auto src = static_cast<EaMode>(kSrc);
    constexpr auto dst = static_cast<EaMode>(kDst);
    if constexpr (known_form(kOp, kN, src, dst)) {
        return &step_known<kOp, kN, src, dst>;
    } else {
        return nullptr;
    }
}

template <Op kOp, int kN, std::size_t... kI>
constexpr std::array<Step, kModes * kModes> known_steps(std::index_sequence<kI...>) {
    return {
        {known_step<kOp, kN, static_cast<int>(kI) / kModes, static_cast<int>(kI) % kModes>()...}};
}

template <Op kOp, int kN>
Step find_by_modes(EaMode src, EaMode dst) {
    static constexpr std::array<Step, kModes* kModes> kSteps =
        known_steps<kOp, kN>(std::make_index_sequence<kModes * kModes>{});
    return kSteps[static_cast<std::size_t>(src) * kModes + static_cast<std::size_t>(dst)];
}

template <Op kOp>
Step find_by_size(Insn const& in) {
    switch (in.size) {
        case 0: return find_by_modes<kOp, 0>(in.src.mode, in.dst.mode);
        case 1: return find_by_modes<kOp, 1>(in.src.mode, in.dst.mode);
        case 2: return find_by_modes<kOp, 2>(in.src.mode, in.dst.mode);
        case 4: return find_by_modes<kOp, 4>(in.src.mode, in.dst.mode);
        default: return nullptr;
    }
}

// Branches and DBcc also know their condition, so its test folds too.
template <Op kOp, int kN, EaMode kSrc, EaMode kDst, std::size_t... kC>
Step find_by_cond(int cond, std::index_sequence<kC...>) {
    static constexpr Step kSteps[] = {&step_known<kOp, kN, kSrc, kDst, static_cast<int>(kC)>...};
    return kSteps[cond & 15];
}

template <Op... kOps>
Step find_known(Insn const& in) {
    Step found = nullptr;
    (void)((in.op == kOps ? (found = find_by_size<kOps>(in), true) : false) || ...);
    return found;
}

// The step for every opcode, built on first use (thread-safe) and constant
// afterwards.
std::vector<Step> build_steps() {
    CachedInsn const* const table = decode_table();
    std::vector<Step> steps(0x10000, &step_any);
    for (std::size_t word = 0; word < steps.size(); ++word) {
        CachedInsn const& t = table[word];
        if (t.kind == kCachedException || (t.insn.flags & kPrivileged) != 0) continue;
        Step const known =
            find_known<Op::Move, Op::Movea, Op::Adda, Op::Suba, Op::Cmpa, Op::Add, Op::Sub, Op::And,
                       Op::Or, Op::Cmp, Op::Eor, Op::Addi, Op::Subi, Op::Andi, Op::Ori, Op::Eori,
                       Op::Cmpi, Op::Addq, Op::Subq, Op::Clr, Op::Neg, Op::Negx, Op::Not, Op::Tst,
                       Op::Asl, Op::Asr, Op::Lsl, Op::Lsr, Op::Roxl, Op::Roxr, Op::Rol, Op::Ror,
                       Op::Addx, Op::Subx, Op::Lea, Op::Pea, Op::Jmp, Op::Jsr, Op::Moveq, Op::Swap,
                       Op::Ext, Op::Dbcc, Op::Bcc, Op::Bra, Op::Bsr, Op::Rts, Op::Nop, Op::Exg,
                       Op::Mulu, Op::Muls, Op::Btst, Op::Bset, Op::Bclr, Op::Bchg, Op::Scc>(t.insn);
        if (known == nullptr) continue;
        steps[word] = known;
        constexpr auto kConds = std::make_index_sequence<16>{};
        if (t.insn.op == Op::Bcc && t.insn.size == 1) {
            steps[word] = find_by_cond<Op::Bcc, 1, EaMode::None, EaMode::None>(t.insn.cond, kConds);
        } else if (t.insn.op == Op::Bcc && t.insn.size == 2) {
            steps[word] = find_by_cond<Op::Bcc, 2, EaMode::None, EaMode::None>(t.insn.cond, kConds);
        } else if (t.insn.op == Op::Dbcc) {
            steps[word] =
                find_by_cond<Op::Dbcc, 2, EaMode::None, EaMode::DataReg>(t.insn.cond, kConds);
        }
    }
    return steps;
}

Step const* step_table() {
    static std::vector<Step> const kSteps = build_steps();
    return kSteps.data();
}

template <bool kHooks>
void run_block(State* s) {
    CachedInsn const* const table = decode_table();
    Step const* const steps = step_table();
    // The page the previous word came from and its number (the pc's bits
    // 16-23), or a number no pc has. A callback may remap pages in the middle
    // of a block, so the entry is compared each time; the word is loaded
    // through the page already held, without waiting for that entry.
    std::uint8_t const* fetch_page = nullptr;
    std::uint32_t fetch_tag = ~0u;
    for (;;) {
        if constexpr (kHooks) {
            if (quarvel::hook_pc_listed(s->hook_pcs, s->hook_count, s->pc)) s->hook(s, s->pc);
        }
        std::uint32_t const at = s->pc & 0xFFFFFE;
        std::uint32_t opcode;
        if ((at >> 16) == fetch_tag && s->read_pages[at >> 16] == fetch_page) {
            opcode = fill::page_word(fetch_page + (at & 0xFFFF));
        } else {
            opcode = rd<2>(s, at);
            fetch_page = s->read_pages[at >> 16];
            fetch_tag = fetch_page != nullptr ? at >> 16 : ~0u;
        }
        std::uint8_t const* const code = fetch_tag != ~0u && (at & 0xFFFF) <= 0x10000 - kLongest
                                             ? fetch_page + (at & 0xFFFF)
                                             : nullptr;
        if (steps[opcode](s, table[opcode], code)) return;
    }
}

#undef QUARVEL_M68K_FLATTEN

}  // namespace

void interp_block(State* s) {
    if (s->hook != nullptr) {
        run_block<true>(s);
    } else {
        run_block<false>(s);
    }
}

}  // namespace m68k
