#include "runtime/sh2.h"

#include <cstdint>

#include "runtime/hook_pcs.h"
#include "runtime/sh2_ops.h"

namespace sh2 {

namespace {

using u32 = std::uint32_t;

// Runs one operation through its shared definition.
[[gnu::always_inline]] inline void execute(State& s, Insn const& i) {
    switch (i.op) {
        case Op::Invalid: ops::perform<Op::Invalid>(s, i); break;
        case Op::Bsrf: ops::perform<Op::Bsrf>(s, i); break;
        case Op::Braf: ops::perform<Op::Braf>(s, i); break;
        case Op::Rts: ops::perform<Op::Rts>(s, i); break;
        case Op::Rte: ops::perform<Op::Rte>(s, i); break;
        case Op::Jsr: ops::perform<Op::Jsr>(s, i); break;
        case Op::Jmp: ops::perform<Op::Jmp>(s, i); break;
        case Op::Bt: ops::perform<Op::Bt>(s, i); break;
        case Op::Bf: ops::perform<Op::Bf>(s, i); break;
        case Op::BtS: ops::perform<Op::BtS>(s, i); break;
        case Op::BfS: ops::perform<Op::BfS>(s, i); break;
        case Op::Bra: ops::perform<Op::Bra>(s, i); break;
        case Op::Bsr: ops::perform<Op::Bsr>(s, i); break;
        case Op::Trapa: ops::perform<Op::Trapa>(s, i); break;
        case Op::StcSr: ops::perform<Op::StcSr>(s, i); break;
        case Op::StcGbr: ops::perform<Op::StcGbr>(s, i); break;
        case Op::StcVbr: ops::perform<Op::StcVbr>(s, i); break;
        case Op::StsMach: ops::perform<Op::StsMach>(s, i); break;
        case Op::StsMacl: ops::perform<Op::StsMacl>(s, i); break;
        case Op::StsPr: ops::perform<Op::StsPr>(s, i); break;
        case Op::MovBStoreR0Index: ops::perform<Op::MovBStoreR0Index>(s, i); break;
        case Op::MovWStoreR0Index: ops::perform<Op::MovWStoreR0Index>(s, i); break;
        case Op::MovLStoreR0Index: ops::perform<Op::MovLStoreR0Index>(s, i); break;
        case Op::MulL: ops::perform<Op::MulL>(s, i); break;
        case Op::Clrt: ops::perform<Op::Clrt>(s, i); break;
        case Op::Sett: ops::perform<Op::Sett>(s, i); break;
        case Op::Clrmac: ops::perform<Op::Clrmac>(s, i); break;
        case Op::Nop: ops::perform<Op::Nop>(s, i); break;
        case Op::Div0u: ops::perform<Op::Div0u>(s, i); break;
        case Op::Movt: ops::perform<Op::Movt>(s, i); break;
        case Op::Sleep: ops::perform<Op::Sleep>(s, i); break;
        case Op::MovBLoadR0Index: ops::perform<Op::MovBLoadR0Index>(s, i); break;
        case Op::MovWLoadR0Index: ops::perform<Op::MovWLoadR0Index>(s, i); break;
        case Op::MovLLoadR0Index: ops::perform<Op::MovLLoadR0Index>(s, i); break;
        case Op::MacL: ops::perform<Op::MacL>(s, i); break;
        case Op::MovLStoreDisp: ops::perform<Op::MovLStoreDisp>(s, i); break;
        case Op::MovBStore: ops::perform<Op::MovBStore>(s, i); break;
        case Op::MovWStore: ops::perform<Op::MovWStore>(s, i); break;
        case Op::MovLStore: ops::perform<Op::MovLStore>(s, i); break;
        case Op::MovBStorePredec: ops::perform<Op::MovBStorePredec>(s, i); break;
        case Op::MovWStorePredec: ops::perform<Op::MovWStorePredec>(s, i); break;
        case Op::MovLStorePredec: ops::perform<Op::MovLStorePredec>(s, i); break;
        case Op::Div0s: ops::perform<Op::Div0s>(s, i); break;
        case Op::Tst: ops::perform<Op::Tst>(s, i); break;
        case Op::And: ops::perform<Op::And>(s, i); break;
        case Op::Xor: ops::perform<Op::Xor>(s, i); break;
        case Op::Or: ops::perform<Op::Or>(s, i); break;
        case Op::CmpStr: ops::perform<Op::CmpStr>(s, i); break;
        case Op::Xtrct: ops::perform<Op::Xtrct>(s, i); break;
        case Op::MuluW: ops::perform<Op::MuluW>(s, i); break;
        case Op::MulsW: ops::perform<Op::MulsW>(s, i); break;
        case Op::CmpEq: ops::perform<Op::CmpEq>(s, i); break;
        case Op::CmpHs: ops::perform<Op::CmpHs>(s, i); break;
        case Op::CmpGe: ops::perform<Op::CmpGe>(s, i); break;
        case Op::Div1: ops::perform<Op::Div1>(s, i); break;
        case Op::DmuluL: ops::perform<Op::DmuluL>(s, i); break;
        case Op::CmpHi: ops::perform<Op::CmpHi>(s, i); break;
        case Op::CmpGt: ops::perform<Op::CmpGt>(s, i); break;
        case Op::Sub: ops::perform<Op::Sub>(s, i); break;
        case Op::Subc: ops::perform<Op::Subc>(s, i); break;
        case Op::Subv: ops::perform<Op::Subv>(s, i); break;
        case Op::Add: ops::perform<Op::Add>(s, i); break;
        case Op::DmulsL: ops::perform<Op::DmulsL>(s, i); break;
        case Op::Addc: ops::perform<Op::Addc>(s, i); break;
        case Op::Addv: ops::perform<Op::Addv>(s, i); break;
        case Op::Shll: ops::perform<Op::Shll>(s, i); break;
        case Op::Shal: ops::perform<Op::Shal>(s, i); break;
        case Op::Dt: ops::perform<Op::Dt>(s, i); break;
        case Op::Shlr: ops::perform<Op::Shlr>(s, i); break;
        case Op::CmpPz: ops::perform<Op::CmpPz>(s, i); break;
        case Op::Shar: ops::perform<Op::Shar>(s, i); break;
        case Op::StsLMach: ops::perform<Op::StsLMach>(s, i); break;
        case Op::StsLMacl: ops::perform<Op::StsLMacl>(s, i); break;
        case Op::StsLPr: ops::perform<Op::StsLPr>(s, i); break;
        case Op::StcLSr: ops::perform<Op::StcLSr>(s, i); break;
        case Op::StcLGbr: ops::perform<Op::StcLGbr>(s, i); break;
        case Op::StcLVbr: ops::perform<Op::StcLVbr>(s, i); break;
        case Op::Rotl: ops::perform<Op::Rotl>(s, i); break;
        case Op::Rotcl: ops::perform<Op::Rotcl>(s, i); break;
        case Op::Rotr: ops::perform<Op::Rotr>(s, i); break;
        case Op::CmpPl: ops::perform<Op::CmpPl>(s, i); break;
        case Op::Rotcr: ops::perform<Op::Rotcr>(s, i); break;
        case Op::LdsLMach: ops::perform<Op::LdsLMach>(s, i); break;
        case Op::LdsLMacl: ops::perform<Op::LdsLMacl>(s, i); break;
        case Op::LdsLPr: ops::perform<Op::LdsLPr>(s, i); break;
        case Op::LdcLSr: ops::perform<Op::LdcLSr>(s, i); break;
        case Op::LdcLGbr: ops::perform<Op::LdcLGbr>(s, i); break;
        case Op::LdcLVbr: ops::perform<Op::LdcLVbr>(s, i); break;
        case Op::Shll2: ops::perform<Op::Shll2>(s, i); break;
        case Op::Shll8: ops::perform<Op::Shll8>(s, i); break;
        case Op::Shll16: ops::perform<Op::Shll16>(s, i); break;
        case Op::Shlr2: ops::perform<Op::Shlr2>(s, i); break;
        case Op::Shlr8: ops::perform<Op::Shlr8>(s, i); break;
        case Op::Shlr16: ops::perform<Op::Shlr16>(s, i); break;
        case Op::LdsMach: ops::perform<Op::LdsMach>(s, i); break;
        case Op::LdsMacl: ops::perform<Op::LdsMacl>(s, i); break;
        case Op::LdsPr: ops::perform<Op::LdsPr>(s, i); break;
        case Op::TasB: ops::perform<Op::TasB>(s, i); break;
        case Op::LdcSr: ops::perform<Op::LdcSr>(s, i); break;
        case Op::LdcGbr: ops::perform<Op::LdcGbr>(s, i); break;
        case Op::LdcVbr: ops::perform<Op::LdcVbr>(s, i); break;
        case Op::MacW: ops::perform<Op::MacW>(s, i); break;
        case Op::MovLLoadDisp: ops::perform<Op::MovLLoadDisp>(s, i); break;
        case Op::MovBLoad: ops::perform<Op::MovBLoad>(s, i); break;
        case Op::MovWLoad: ops::perform<Op::MovWLoad>(s, i); break;
        case Op::MovLLoad: ops::perform<Op::MovLLoad>(s, i); break;
        case Op::Mov: ops::perform<Op::Mov>(s, i); break;
        case Op::MovBLoadPostinc: ops::perform<Op::MovBLoadPostinc>(s, i); break;
        case Op::MovWLoadPostinc: ops::perform<Op::MovWLoadPostinc>(s, i); break;
        case Op::MovLLoadPostinc: ops::perform<Op::MovLLoadPostinc>(s, i); break;
        case Op::Not: ops::perform<Op::Not>(s, i); break;
        case Op::SwapB: ops::perform<Op::SwapB>(s, i); break;
        case Op::SwapW: ops::perform<Op::SwapW>(s, i); break;
        case Op::Negc: ops::perform<Op::Negc>(s, i); break;
        case Op::Neg: ops::perform<Op::Neg>(s, i); break;
        case Op::ExtuB: ops::perform<Op::ExtuB>(s, i); break;
        case Op::ExtuW: ops::perform<Op::ExtuW>(s, i); break;
        case Op::ExtsB: ops::perform<Op::ExtsB>(s, i); break;
        case Op::ExtsW: ops::perform<Op::ExtsW>(s, i); break;
        case Op::AddImm: ops::perform<Op::AddImm>(s, i); break;
        case Op::MovBStoreR0Disp: ops::perform<Op::MovBStoreR0Disp>(s, i); break;
        case Op::MovWStoreR0Disp: ops::perform<Op::MovWStoreR0Disp>(s, i); break;
        case Op::MovBLoadR0Disp: ops::perform<Op::MovBLoadR0Disp>(s, i); break;
        case Op::MovWLoadR0Disp: ops::perform<Op::MovWLoadR0Disp>(s, i); break;
        case Op::CmpEqImm: ops::perform<Op::CmpEqImm>(s, i); break;
        case Op::MovWLoadPc: ops::perform<Op::MovWLoadPc>(s, i); break;
        case Op::MovBStoreGbr: ops::perform<Op::MovBStoreGbr>(s, i); break;
        case Op::MovWStoreGbr: ops::perform<Op::MovWStoreGbr>(s, i); break;
        case Op::MovLStoreGbr: ops::perform<Op::MovLStoreGbr>(s, i); break;
        case Op::MovBLoadGbr: ops::perform<Op::MovBLoadGbr>(s, i); break;
        case Op::MovWLoadGbr: ops::perform<Op::MovWLoadGbr>(s, i); break;
        case Op::MovLLoadGbr: ops::perform<Op::MovLLoadGbr>(s, i); break;
        case Op::Mova: ops::perform<Op::Mova>(s, i); break;
        case Op::TstImm: ops::perform<Op::TstImm>(s, i); break;
        case Op::AndImm: ops::perform<Op::AndImm>(s, i); break;
        case Op::XorImm: ops::perform<Op::XorImm>(s, i); break;
        case Op::OrImm: ops::perform<Op::OrImm>(s, i); break;
        case Op::TstB: ops::perform<Op::TstB>(s, i); break;
        case Op::AndB: ops::perform<Op::AndB>(s, i); break;
        case Op::XorB: ops::perform<Op::XorB>(s, i); break;
        case Op::OrB: ops::perform<Op::OrB>(s, i); break;
        case Op::MovLLoadPc: ops::perform<Op::MovLLoadPc>(s, i); break;
        case Op::MovImm: ops::perform<Op::MovImm>(s, i); break;
    }
}

[[gnu::always_inline]] inline void branch(State& s, Insn const& i) {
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
        case Op::Rte: next = ops::rte_pop(s); break;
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
        case Op::Trapa:
            next = ops::enter_exception(s, a + 2, s.vbr + 4 * static_cast<u32>(i.imm));
            break;
        // General illegal instruction: the stacked PC is the undefined word itself.
        case Op::Invalid: next = ops::enter_exception(s, a, s.vbr + 16); break;
        default: break;  // not a control transfer: only move on to the next word
    }
    if ((i.flags & kDelaySlot) != 0) {
        // A branch, TRAPA or undefined word in the slot is charged and ignored;
        // the next PC was fixed above, whatever the slot writes.
        u32 const slot_address = a + 2;
        Insn const slot = detail::decode_word(slot_address, read16(s, slot_address));
        s.budget -= slot.cycles;
        if ((slot.flags & kBranch) == 0) execute(s, slot);
    }
    s.pc = next;
}

// Decodes a branch afresh out of line, so that the block loop's own decoded
// instruction never has its address taken and stays in registers.
[[gnu::noinline]] void branch_word(State& s, u32 pc, std::uint16_t word) {
    branch(s, detail::decode_word(pc, word));
}

}  // namespace

void exec_branch(State& s, Insn const& i) { branch(s, i); }

template <bool kTestHook>
void run_block(State& s) {
    // PC lives in a register through the block; the record is kept current for
    // the callbacks and the hook.
    u32 pc = s.pc;
    for (;;) {
        if constexpr (kTestHook) {
            if (quarvel::hook_pc_listed(s.hook_pcs, s.hook_count, pc)) {
                s.hook(&s, pc);
                // A PC written by the hook neither redirects the fetch nor survives.
                s.pc = pc;
            }
        }
        std::uint16_t const word = read16(s, pc);
        Insn const insn = detail::decode_word(pc, word);
        s.budget -= insn.cycles;
        if ((insn.flags & kBranch) != 0) {
            branch_word(s, pc, word);
            return;
        }
        pc += 2;
        s.pc = pc;
        execute(s, insn);
        if ((insn.flags & kSrChange) != 0) return;
    }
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
