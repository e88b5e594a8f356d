#include "runtime/m68k.h"

#include <cstdint>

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

// Flattened: the shared operations inline into their cases.
[[gnu::flatten]] void execute(State* s, Insn const& in) {
    switch (in.op) {
        case Op::Invalid: ops::perform<Op::Invalid>(s, in); return;
        case Op::OriCcr: ops::perform<Op::OriCcr>(s, in); return;
        case Op::OriSr: ops::perform<Op::OriSr>(s, in); return;
        case Op::AndiCcr: ops::perform<Op::AndiCcr>(s, in); return;
        case Op::AndiSr: ops::perform<Op::AndiSr>(s, in); return;
        case Op::EoriCcr: ops::perform<Op::EoriCcr>(s, in); return;
        case Op::EoriSr: ops::perform<Op::EoriSr>(s, in); return;
        case Op::Ori: ops::perform<Op::Ori>(s, in); return;
        case Op::Andi: ops::perform<Op::Andi>(s, in); return;
        case Op::Subi: ops::perform<Op::Subi>(s, in); return;
        case Op::Addi: ops::perform<Op::Addi>(s, in); return;
        case Op::Eori: ops::perform<Op::Eori>(s, in); return;
        case Op::Cmpi: ops::perform<Op::Cmpi>(s, in); return;
        case Op::Btst: ops::perform<Op::Btst>(s, in); return;
        case Op::Bchg: ops::perform<Op::Bchg>(s, in); return;
        case Op::Bclr: ops::perform<Op::Bclr>(s, in); return;
        case Op::Bset: ops::perform<Op::Bset>(s, in); return;
        case Op::MovepToReg: ops::perform<Op::MovepToReg>(s, in); return;
        case Op::MovepToMem: ops::perform<Op::MovepToMem>(s, in); return;
        case Op::Move: ops::perform<Op::Move>(s, in); return;
        case Op::Movea: ops::perform<Op::Movea>(s, in); return;
        case Op::MoveFromSr: ops::perform<Op::MoveFromSr>(s, in); return;
        case Op::MoveToCcr: ops::perform<Op::MoveToCcr>(s, in); return;
        case Op::MoveToSr: ops::perform<Op::MoveToSr>(s, in); return;
        case Op::Negx: ops::perform<Op::Negx>(s, in); return;
        case Op::Clr: ops::perform<Op::Clr>(s, in); return;
        case Op::Neg: ops::perform<Op::Neg>(s, in); return;
        case Op::Not: ops::perform<Op::Not>(s, in); return;
        case Op::Ext: ops::perform<Op::Ext>(s, in); return;
        case Op::Nbcd: ops::perform<Op::Nbcd>(s, in); return;
        case Op::Swap: ops::perform<Op::Swap>(s, in); return;
        case Op::Pea: ops::perform<Op::Pea>(s, in); return;
        case Op::Illegal: ops::perform<Op::Illegal>(s, in); return;
        case Op::Tas: ops::perform<Op::Tas>(s, in); return;
        case Op::Tst: ops::perform<Op::Tst>(s, in); return;
        case Op::Trap: ops::perform<Op::Trap>(s, in); return;
        case Op::Link: ops::perform<Op::Link>(s, in); return;
        case Op::Unlk: ops::perform<Op::Unlk>(s, in); return;
        case Op::MoveToUsp: ops::perform<Op::MoveToUsp>(s, in); return;
        case Op::MoveFromUsp: ops::perform<Op::MoveFromUsp>(s, in); return;
        case Op::Reset: ops::perform<Op::Reset>(s, in); return;
        case Op::Nop: ops::perform<Op::Nop>(s, in); return;
        case Op::Stop: ops::perform<Op::Stop>(s, in); return;
        case Op::Rte: ops::perform<Op::Rte>(s, in); return;
        case Op::Rts: ops::perform<Op::Rts>(s, in); return;
        case Op::Trapv: ops::perform<Op::Trapv>(s, in); return;
        case Op::Rtr: ops::perform<Op::Rtr>(s, in); return;
        case Op::Jsr: ops::perform<Op::Jsr>(s, in); return;
        case Op::Jmp: ops::perform<Op::Jmp>(s, in); return;
        case Op::MovemToMem: ops::perform<Op::MovemToMem>(s, in); return;
        case Op::MovemToReg: ops::perform<Op::MovemToReg>(s, in); return;
        case Op::Lea: ops::perform<Op::Lea>(s, in); return;
        case Op::Chk: ops::perform<Op::Chk>(s, in); return;
        case Op::Addq: ops::perform<Op::Addq>(s, in); return;
        case Op::Subq: ops::perform<Op::Subq>(s, in); return;
        case Op::Scc: ops::perform<Op::Scc>(s, in); return;
        case Op::Dbcc: ops::perform<Op::Dbcc>(s, in); return;
        case Op::Bra: ops::perform<Op::Bra>(s, in); return;
        case Op::Bsr: ops::perform<Op::Bsr>(s, in); return;
        case Op::Bcc: ops::perform<Op::Bcc>(s, in); return;
        case Op::Moveq: ops::perform<Op::Moveq>(s, in); return;
        case Op::Divu: ops::perform<Op::Divu>(s, in); return;
        case Op::Divs: ops::perform<Op::Divs>(s, in); return;
        case Op::Sbcd: ops::perform<Op::Sbcd>(s, in); return;
        case Op::Or: ops::perform<Op::Or>(s, in); return;
        case Op::Sub: ops::perform<Op::Sub>(s, in); return;
        case Op::Subx: ops::perform<Op::Subx>(s, in); return;
        case Op::Suba: ops::perform<Op::Suba>(s, in); return;
        case Op::Eor: ops::perform<Op::Eor>(s, in); return;
        case Op::Cmpm: ops::perform<Op::Cmpm>(s, in); return;
        case Op::Cmp: ops::perform<Op::Cmp>(s, in); return;
        case Op::Cmpa: ops::perform<Op::Cmpa>(s, in); return;
        case Op::Mulu: ops::perform<Op::Mulu>(s, in); return;
        case Op::Muls: ops::perform<Op::Muls>(s, in); return;
        case Op::Abcd: ops::perform<Op::Abcd>(s, in); return;
        case Op::Exg: ops::perform<Op::Exg>(s, in); return;
        case Op::And: ops::perform<Op::And>(s, in); return;
        case Op::Add: ops::perform<Op::Add>(s, in); return;
        case Op::Addx: ops::perform<Op::Addx>(s, in); return;
        case Op::Adda: ops::perform<Op::Adda>(s, in); return;
        case Op::Asl: ops::perform<Op::Asl>(s, in); return;
        case Op::Asr: ops::perform<Op::Asr>(s, in); return;
        case Op::Lsl: ops::perform<Op::Lsl>(s, in); return;
        case Op::Lsr: ops::perform<Op::Lsr>(s, in); return;
        case Op::Roxl: ops::perform<Op::Roxl>(s, in); return;
        case Op::Roxr: ops::perform<Op::Roxr>(s, in); return;
        case Op::Rol: ops::perform<Op::Rol>(s, in); return;
        case Op::Ror: ops::perform<Op::Ror>(s, in); return;
        case Op::LineA: ops::perform<Op::LineA>(s, in); return;
        case Op::LineF: ops::perform<Op::LineF>(s, in); return;
    }
}

namespace {

constexpr std::uint16_t kStopsBlock = kTransfers | kEndsBlock | kPrivileged;

template <bool kHooks>
void run_block(State* s) {
    CachedInsn const* const table = decode_table();
    Insn insn;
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
        // A record that needs nothing from the instruction stream or its own pc
        // runs straight from the table; the others are copied and filled.
        std::uint32_t const at = s->pc & 0xFFFFFE;
        std::uint32_t opcode;
        if ((at >> 16) == fetch_tag && s->read_pages[at >> 16] == fetch_page) {
            opcode = static_cast<std::uint32_t>(fetch_page[at & 0xFFFF]) << 8 |
                     fetch_page[(at & 0xFFFF) + 1];
        } else {
            opcode = rd<2>(s, at);
            fetch_page = s->read_pages[at >> 16];
            fetch_tag = fetch_page != nullptr ? at >> 16 : ~0u;
        }
        CachedInsn const& t = table[opcode];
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
        if ((in->flags & kStopsBlock) != 0 || in->op == Op::Invalid) return;
    }
}

}  // namespace

void interp_block(State* s) {
    if (s->hook != nullptr) {
        run_block<true>(s);
    } else {
        run_block<false>(s);
    }
}

}  // namespace m68k
