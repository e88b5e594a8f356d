#include "runtime/sh2.h"

#include <cstdint>

#include "runtime/hook_pcs.h"
#include "runtime/instrumented.h"
#include "runtime/sh2_ops.h"

namespace sh2 {

namespace {

using u32 = std::uint32_t;

// Each operation's handler body is inlined into the threaded block loop. In an
// instrumented build that one function, three times over, took the compiler
// tens of minutes; there each body is a function of its own instead.
#if defined(QUARVEL_INSTRUMENTED)
#define QUARVEL_SH2_OP_INLINE [[gnu::noinline]]
#else
#define QUARVEL_SH2_OP_INLINE [[gnu::always_inline]] inline
#endif

// The fields decode_word gives, for an operation known at compile time: its
// cost, flags and operand fields become constants, and the fields its
// operation does not read are never computed. The word table holds exactly
// these fields.
template <Op kOp>
[[gnu::always_inline]] inline Insn decode_known(u32 address, std::uint16_t word) {
    constexpr detail::OpInfo info = detail::kOpInfo[static_cast<std::size_t>(kOp)];
    detail::WordInfo const w = detail::word_info(kOp, word);
    Insn insn;
    insn.addr = address;
    insn.raw = word;
    insn.op = kOp;
    insn.n = static_cast<std::uint8_t>(w.nm >> 4);
    insn.m = static_cast<std::uint8_t>(w.nm & 15);
    insn.imm = w.imm;
    insn.target =
        (((address + 4) & info.target_align) + static_cast<u32>(insn.imm)) & info.target_mask;
    insn.cycles = info.cycles;
    insn.flags = info.flags;
    return insn;
}

// A delay slot: charged, and run unless it is a branch, TRAPA or undefined word.
template <Op kOp>
QUARVEL_SH2_OP_INLINE void slot_known(State& s, u32 address, std::uint16_t word) {
    constexpr detail::OpInfo info = detail::kOpInfo[static_cast<std::size_t>(kOp)];
    s.budget -= info.cycles;
    if constexpr ((info.flags & kBranch) == 0) {
        InRecord c{s};
        ops::perform<kOp>(c, decode_known<kOp>(address, word));
    }
}

[[gnu::noinline]] void run_slot(State& s, u32 address) {
    std::uint16_t const word = read16(s, address);
    switch (static_cast<Op>(detail::kWordTable[word].op)) {
#define QUARVEL_SH2_SLOT(name, mnemonic) \
    case Op::name: slot_known<Op::name>(s, address, word); break;
        QUARVEL_SH2_OPS(QUARVEL_SH2_SLOT)
#undef QUARVEL_SH2_SLOT
    }
}

// A control transfer up to its delay slot: PR, RTE's pops, an exception's
// stacking and the refund of a branch not taken. Returns the next PC.
[[gnu::always_inline]] inline u32 branch_next(State& s, Insn const& i) {
    u32 const a = i.addr;
    bool const t = t_bit(s) != 0;
    u32 next = a + 2;
    switch (i.op) {
        case Op::Bra: next = i.target; break;
        case Op::Bsr:
            next = i.target;
            s.pr = a + 4;
            break;
        case Op::Braf: next = a + 4 + s.r[i.n]; break;
        case Op::Bsrf:
            next = a + 4 + s.r[i.n];
            s.pr = a + 4;
            break;
        case Op::Jmp: next = s.r[i.n]; break;
        case Op::Jsr:
            next = s.r[i.n];
            s.pr = a + 4;
            break;
        case Op::Rts: next = s.pr; break;
        case Op::Rte: {
            InRecord c{s};
            next = ops::rte_pop(c);
        } break;
        // Conditional branches were charged as taken; falling through costs 1.
        case Op::Bt:
        case Op::Bf:
            next = (t == (i.op == Op::Bt)) ? i.target : a + 2;
            if (next == a + 2) s.budget += 2;
            break;
        case Op::BtS:
        case Op::BfS:
            next = (t == (i.op == Op::BtS)) ? i.target : a + 4;
            if (next == a + 4) s.budget += 1;
            break;
        case Op::Trapa: {
            InRecord c{s};
            next = ops::enter_exception(c, a + 2, s.vbr + 4 * static_cast<u32>(i.imm));
        } break;
            break;
        // General illegal instruction: the stacked PC is the undefined word itself.
        case Op::Invalid: {
            InRecord c{s};
            next = ops::enter_exception(c, a, s.vbr + 16);
        } break;
        default: break;  // not a control transfer: only move on to the next word
    }
    return next;
}

[[gnu::always_inline]] inline void branch(State& s, Insn const& i) {
    u32 const a = i.addr;
    u32 const next = branch_next(s, i);
    if ((i.flags & kDelaySlot) != 0) {
        // A branch, TRAPA or undefined word in the slot is charged and ignored;
        // the next PC was fixed above, whatever the slot writes.
        run_slot(s, a + 2);
    }
    s.pc = next;
}

// The part of a branch before its slot, for the block loop: in line where it
// only reads registers, out of line where it reaches memory, so that the
// loop's own registers are not spilled for it.
template <Op kOp>
[[gnu::noinline]] u32 branch_next_out_of_line(State& s, u32 pc, std::uint16_t word) {
    return branch_next(s, decode_known<kOp>(pc, word));
}

template <Op kOp>
QUARVEL_SH2_OP_INLINE u32 branch_next_known(State& s, u32 pc, std::uint16_t word) {
    if constexpr (kOp == Op::Rte || kOp == Op::Trapa || kOp == Op::Invalid) {
        return branch_next_out_of_line<kOp>(s, pc, word);
    } else {
        return branch_next(s, decode_known<kOp>(pc, word));
    }
}

// One instruction of the block loop that is not a control transfer.
// Returns whether the block ends here.
template <Op kOp>
QUARVEL_SH2_OP_INLINE bool step(State& s, u32& pc, std::uint16_t word) {
    constexpr detail::OpInfo info = detail::kOpInfo[static_cast<std::size_t>(kOp)];
    static_assert((info.flags & kBranch) == 0);
    s.budget -= info.cycles;
    Insn const insn = decode_known<kOp>(pc, word);
    pc += 2;
    s.pc = pc;
    InRecord c{s};
    ops::perform<kOp>(c, insn);
    return (info.flags & kSrChange) != 0;
}

// Bytes from `from`, going forward and wrapping, to the first listed hook PC
// at or after it; beyond any distance a block can run when the list is empty.
std::int64_t hook_distance(State const& s, u32 from) {
    u32 const* const pcs = s.hook_pcs;
    u32 const count = s.hook_count;
    if (count == 0) return std::int64_t{1} << 40;
    u32 low = 0;
    u32 high = count;
    while (low < high) {
        u32 const middle = low + (high - low) / 2;
        if (pcs[middle] < from) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    u32 const next = low < count ? pcs[low] : pcs[0];
    return static_cast<std::int64_t>(static_cast<u32>(next - from));
}

}  // namespace

void exec_branch(State& s, Insn const& i) { branch(s, i); }

namespace {

// Cycles past its budget after which a block that has met no control
// transfer ends at a page change; far beyond the longest block of real code.
constexpr std::int64_t kBlockOverrunLimit = 0x10000;

// The page a block fetches from and its tag (pc >> 14 of that page, or a value
// no pc has while there is none).
struct FetchCache {
    std::uint8_t const* page = nullptr;
    u32 tag = ~0u;
};

// Whether the slice loop would go straight on to the next block: budget
// left, no interrupt asserted, awake and no hook list to test.
[[gnu::always_inline]] inline bool next_block_plain(State const& s) {
    return s.budget > 0 && s.irq_level == 0 && s.sleeping == 0 &&
           (s.hook == nullptr || s.hook_count == 0);
}

// The block loop, threaded: each handler fetches and dispatches the next
// word itself, so the host predicts each indirect jump from the operation
// before it. A delay slot is dispatched the same way, from the fetch page
// when it lies there, through its own handlers. With kKeepFetch the loop runs
// for the slice: the fetch page comes from and goes back to `fetch`, and a
// block that ends where the slice loop would only start the next one goes on
// here instead. Its handler tables hold label addresses, so it is never
// inlined.
template <bool kTestHook, bool kKeepFetch>
[[gnu::noinline]] void block_loop(State& s, FetchCache& fetch) {
#define QUARVEL_SH2_LABEL(name, mnemonic) &&op_##name,
    static void* const kHandlers[kOpCount] = {QUARVEL_SH2_OPS(QUARVEL_SH2_LABEL)};
#undef QUARVEL_SH2_LABEL
#define QUARVEL_SH2_LABEL(name, mnemonic) &&slot_##name,
    static void* const kSlotHandlers[kOpCount] = {QUARVEL_SH2_OPS(QUARVEL_SH2_LABEL)};
#undef QUARVEL_SH2_LABEL
    // PC lives in a register through the block; the record is kept current for
    // the callbacks and the hook.
    u32 pc = s.pc;
    // Within a block PC only steps forward by 2, so the list is searched only
    // once the step reaches or passes the next listed address; the exact test
    // then decides, and the hook may change the list before the next search.
    std::int64_t hook_ahead = 0;
    if constexpr (kTestHook) hook_ahead = hook_distance(s, pc);
    // The fetch page is looked up once: the page tables are bound before a
    // slice and do not change while it runs.
    std::uint8_t const* fetch_page = kKeepFetch ? fetch.page : nullptr;
    u32 fetch_tag = kKeepFetch ? fetch.tag : ~0u;
    std::uint16_t word;
    // The next PC of a branch while its delay slot runs.
    u32 branch_to = 0;
    // Below this budget a block ends at its next page change (see next_page).
    std::int64_t const overrun_floor =
        std::int64_t{s.budget < 0 ? s.budget : 0} - kBlockOverrunLimit;
top:
    if constexpr (kTestHook) {
        if (hook_ahead <= 0) {
            if (quarvel::hook_pc_listed(s.hook_pcs, s.hook_count, pc)) {
                s.hook(&s, pc);
                // A PC written by the hook neither redirects the fetch nor survives.
                s.pc = pc;
            }
            hook_ahead = hook_distance(s, pc + 1) + 1;
        }
    }
    if ((pc >> 14) == fetch_tag) {
        word = detail::load16(fetch_page + (pc & 0x3FFE));
    } else {
        word = read16(s, pc);
        fetch_page = detail::in_pages(pc) ? s.read_pages[detail::page_index(pc)] : nullptr;
        fetch_tag = fetch_page != nullptr ? pc >> 14 : ~0u;
        if constexpr (kKeepFetch) {
            fetch.page = fetch_page;
            fetch.tag = fetch_tag;
        }
    }
    // Only the operation comes from the table; each handler decodes its own fields.
    goto* kHandlers[detail::kWordTable[word].op];

    // The end of a block, with s.pc set: return, or, for the slice, go on with
    // the next block, its first word from the fetch page when it is there.
#define QUARVEL_SH2_BLOCK_END()                                    \
    do {                                                           \
        if constexpr (kKeepFetch) {                                \
            if (next_block_plain(s)) {                             \
                pc = s.pc;                                         \
                if ((pc >> 14) != fetch_tag) goto top;             \
                word = detail::load16(fetch_page + (pc & 0x3FFE)); \
                goto* kHandlers[detail::kWordTable[word].op];      \
            }                                                      \
        }                                                          \
        return;                                                    \
    } while (false)

    // A branch charges itself and fixes the next PC; the slot, fetched as
    // from memory, then runs with s.pc still at the branch. Any other
    // operation runs, and the next word comes from the fetch page when it is
    // there.
#define QUARVEL_SH2_HANDLER(name, mnemonic)                                                  \
    op_##name : {                                                                            \
        constexpr detail::OpInfo info = detail::kOpInfo[static_cast<std::size_t>(Op::name)]; \
        if constexpr ((info.flags & kBranch) != 0) {                                         \
            s.budget -= info.cycles;                                                         \
            branch_to = branch_next_known<Op::name>(s, pc, word);                            \
            if constexpr ((info.flags & kDelaySlot) != 0) {                                  \
                pc += 2;                                                                     \
                if ((pc >> 14) == fetch_tag) {                                               \
                    word = detail::load16(fetch_page + (pc & 0x3FFE));                       \
                } else {                                                                     \
                    word = read16(s, pc);                                                    \
                }                                                                            \
                goto* kSlotHandlers[detail::kWordTable[word].op];                            \
            } else {                                                                         \
                s.pc = branch_to;                                                            \
                QUARVEL_SH2_BLOCK_END();                                                     \
            }                                                                                \
        } else {                                                                             \
            if (step<Op::name>(s, pc, word)) QUARVEL_SH2_BLOCK_END();                        \
            if constexpr (kTestHook) {                                                       \
                hook_ahead -= 2;                                                             \
                if (hook_ahead <= 0) goto top;                                               \
            }                                                                                \
            if ((pc >> 14) != fetch_tag) goto next_page;                                     \
            word = detail::load16(fetch_page + (pc & 0x3FFE));                               \
            goto* kHandlers[detail::kWordTable[word].op];                                    \
        }                                                                                    \
    }
    QUARVEL_SH2_OPS(QUARVEL_SH2_HANDLER)
#undef QUARVEL_SH2_HANDLER

    // Straight-line code need not ever reach a control transfer (words read
    // through a callback, or pages of plain operations all the way round), so
    // a block that has overrun its budget by more than any real block does
    // ends where its fetch next leaves a page: the overrun stays within the
    // limit and a page, and every block that ends by itself ends as before.
next_page:
    if (s.budget < overrun_floor) QUARVEL_SH2_BLOCK_END();
    goto top;

    // A branch, TRAPA or undefined word in the slot is charged and ignored;
    // the next PC was fixed by the branch, whatever the slot writes.
#define QUARVEL_SH2_SLOT_HANDLER(name, mnemonic)     \
    slot_##name : slot_known<Op::name>(s, pc, word); \
    s.pc = branch_to;                                \
    QUARVEL_SH2_BLOCK_END();
    QUARVEL_SH2_OPS(QUARVEL_SH2_SLOT_HANDLER)
#undef QUARVEL_SH2_SLOT_HANDLER
#undef QUARVEL_SH2_BLOCK_END
}

}  // namespace

template <bool kTestHook>
void run_block(State& s) {
    FetchCache unused;
    block_loop<kTestHook, false>(s, unused);
}

template void run_block<true>(State& state);
template void run_block<false>(State& state);

void interp_block(State& state) {
    if (state.hook != nullptr && state.hook_count != 0) {
        run_block<true>(state);
    } else {
        run_block<false>(state);
    }
}

void interp_slice(State& state) {
    // Blocks without hooks keep the fetch page from one block to the next, so
    // a loop that branches back into its page fetches its first word directly.
    for (;;) {
        FetchCache fetch;
        for (;;) {
            if (state.budget <= 0) return;
            if (state.irq_level != 0 && accept_interrupt(state)) continue;
            if (state.sleeping != 0) {
                state.budget = 0;
                return;
            }
            if (state.hook != nullptr && state.hook_count != 0) break;
            block_loop<false, true>(state, fetch);
        }
        // A hook may rebind the pages (a state load): they are looked up again.
        run_block<true>(state);
    }
}

bool accept_interrupt(State& s) {
    u32 const level = s.irq_level;
    if (level == 0 || ((s.sr & kSrImask) >> 4) >= level) return false;
    u32 const entry = s.irq_entry;
    s.sleeping = 0;
    if (s.irq_ack != nullptr) s.irq_ack(s.irq_ctx, &s);
    push32(s, s.sr);
    push32(s, s.pc);
    s.sr = (s.sr & ~kSrImask) | (level << 4);
    s.pc = read32(s, s.vbr + 4 * entry);
    s.budget -= 13;
    return true;
}

}  // namespace sh2
