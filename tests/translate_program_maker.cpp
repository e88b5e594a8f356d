// Writes random but valid 68000 programs for the translator's lockstep test:
// a chunk image, the region starts (each program's start, its subroutine and
// its computed-jump target, as recorded play would list them) and the hooked
// PCs. Fixed seeds: the same files on every build.
//
// translate_program_maker COUNT CHUNKS STARTS HOOKS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kFirstProgram = 0x10000;
constexpr std::uint32_t kProgramSpan = 0x200;
constexpr std::uint32_t kHandlers = 0x800;

using Words = std::vector<std::uint16_t>;

struct Maker {
    std::mt19937 rng;
    explicit Maker(std::uint32_t seed) : rng(seed) {}

    int pick(int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); }

    // Data registers D0-D5 are free; D6 holds a loop count, D7 the DBcc counter.
    int dreg() { return pick(6); }
    int size() { return pick(3); }  // 0 byte, 1 word, 2 long

    // One instruction that runs on into the next one, or ends a block without
    // leaving the program (SR/CCR writes, privileged ones, divisions, CHK).
    Words straight(bool allow_block_end) {
        int const n = dreg();
        int const m = dreg();
        int const sz = size();
        int const kinds = allow_block_end ? 31 : 22;
        switch (pick(kinds)) {
            case 0: return {static_cast<std::uint16_t>(0x7000 | n << 9 | pick(256))};    // moveq
            case 1: return {static_cast<std::uint16_t>(0xD000 | n << 9 | sz << 6 | m)};  // add
            case 2: return {static_cast<std::uint16_t>(0x9000 | n << 9 | sz << 6 | m)};  // sub
            case 3: return {static_cast<std::uint16_t>(0xC000 | n << 9 | sz << 6 | m)};  // and
            case 4: return {static_cast<std::uint16_t>(0x8000 | n << 9 | sz << 6 | m)};  // or
            case 5: return {static_cast<std::uint16_t>(0xB100 | m << 9 | sz << 6 | n)};  // eor
            case 6: return {static_cast<std::uint16_t>(0xB000 | n << 9 | sz << 6 | m)};  // cmp
            case 7: return {static_cast<std::uint16_t>(0x4A00 | sz << 6 | n)};           // tst
            case 8:  // addq or subq
                return {static_cast<std::uint16_t>((pick(2) ? 0x5000 : 0x5100) | pick(8) << 9 |
                                                   sz << 6 | n)};
            case 9:  // shifts and rotates by an immediate count
                return {static_cast<std::uint16_t>(0xE000 | pick(8) << 9 | pick(2) << 8 | sz << 6 |
                                                   pick(4) << 3 | n)};
            case 10:  // by a register count
                return {static_cast<std::uint16_t>(0xE020 | m << 9 | pick(2) << 8 | sz << 6 |
                                                   pick(4) << 3 | n)};
            case 11: return {static_cast<std::uint16_t>((pick(2) ? 0xC0C0 : 0xC1C0) | n << 9 | m)};
            case 12: return {static_cast<std::uint16_t>(0x4840 | n)};                       // swap
            case 13: return {static_cast<std::uint16_t>((pick(2) ? 0x4880 : 0x48C0) | n)};  // ext
            case 14:  // neg, not, clr, negx
                return {static_cast<std::uint16_t>((pick(4) == 0 ? 0x4400
                                                    : pick(2)    ? 0x4600
                                                                 : 0x4000) |
                                                   sz << 6 | n)};
            case 15: return {static_cast<std::uint16_t>(0x3080 | n)};       // move.w dn,(a0)
            case 16: return {static_cast<std::uint16_t>(0x1018 | n << 9)};  // move.b (a0)+,dn
            case 17:  // move.l d16(a1),dn: a null page, so the callbacks answer
                return {static_cast<std::uint16_t>(0x2029 | n << 9),
                        static_cast<std::uint16_t>(pick(64) * 2)};
            case 18:  // move.w dn,d16(a1)
                return {static_cast<std::uint16_t>(0x3340 | n),
                        static_cast<std::uint16_t>(pick(64) * 2)};
            case 19: return {0x5250};  // addq.w #1,(a0)
            case 20:                   // btst or bset #k,(a0)
                return {static_cast<std::uint16_t>(pick(2) ? 0x0810 : 0x08D0),
                        static_cast<std::uint16_t>(pick(8))};
            case 21:  // move.l d16(a0),dn over RAM
                return {static_cast<std::uint16_t>(0x2028 | n << 9),
                        static_cast<std::uint16_t>(pick(128) * 2)};
            case 22:  // divu or divs by a register that may hold 0
                return {static_cast<std::uint16_t>((pick(2) ? 0x80C0 : 0x81C0) | n << 9 | m)};
            case 23:  // move #imm,sr keeping S most of the time
                return {0x46FC,
                        static_cast<std::uint16_t>(pick(4) ? 0x2000 | pick(8) << 8 : 0x0000)};
            case 24: return {0x44FC, static_cast<std::uint16_t>(pick(32))};  // move #,ccr
            case 25: return {0x027C, static_cast<std::uint16_t>(0xF8FF | pick(8) << 8)};  // andi sr
            case 26: return {0x4E63};  // move.l a3,usp
            case 27: return {0x4E6C};  // move.l usp,a4
            case 28: {                 // an exception always: illegal, line A, line F
                static constexpr std::uint16_t kWords[] = {0x4AFC, 0xA123, 0xF456};
                return {kWords[pick(3)]};
            }
            case 29:  // chk dm,dn or chk (a0),dn: out of bounds its handler returns after it
                return {static_cast<std::uint16_t>(0x4180 | n << 9 | (pick(2) ? m : 0x10))};
            default: return {0x003C, static_cast<std::uint16_t>(pick(32))};  // ori #,ccr
        }
    }
};

void put_long(Words& w, std::uint32_t v) {
    w.push_back(static_cast<std::uint16_t>(v >> 16));
    w.push_back(static_cast<std::uint16_t>(v));
}

// Every program has exactly this many region starts, so that the build knows
// the number of generated functions before the programs exist.
constexpr std::size_t kStartsPerProgram = 8;

struct Program {
    Words words;
    std::uint32_t start = 0;
    std::set<std::uint32_t> starts;
    std::vector<std::uint32_t> boundaries;  // instruction addresses to pad the starts with
    std::uint32_t hook = 0;
};

std::uint32_t here(Program const& p) {
    return p.start + static_cast<std::uint32_t>(p.words.size() * 2);
}

void append(Program& p, Words const& w) { p.words.insert(p.words.end(), w.begin(), w.end()); }

// An instruction of the program body. The handlers come back to a privileged
// instruction itself and to the word after an illegal one, and the
// dispatcher entered there in recorded play: both are region starts.
void add_straight(Program& p, Maker& m, bool allow_block_end) {
    std::uint32_t const at = here(p);
    p.boundaries.push_back(at);
    Words const w = m.straight(allow_block_end && p.starts.size() + 2 <= kStartsPerProgram);
    std::uint16_t const first = w[0];
    bool const privileged =
        first == 0x46FC || first == 0x027C || first == 0x4E63 || first == 0x4E6C;
    bool const raises = first == 0x4AFC || (first >> 12) == 0xA || (first >> 12) == 0xF;
    append(p, w);
    if (privileged) p.starts.insert(at);
    if (raises) p.starts.insert(at + 2);
}

Program make_program(std::uint32_t index) {
    Maker m(0x5EED0000u + index * 7919u);
    Program p;
    p.start = kFirstProgram + index * kProgramSpan;
    p.starts.insert(p.start);
    std::uint32_t const sub = p.start + 0x140;
    std::uint32_t const target = p.start + 0x180;
    p.starts.insert(sub);
    p.starts.insert(target);
    // Prologue: A0 over work RAM, A1 over a page of callbacks, D7 the loop count.
    append(p, {0x41F9});
    put_long(p.words, 0xFF8000u + (index % 16) * 0x400);
    p.boundaries.push_back(here(p));
    append(p, {0x43F9});
    put_long(p.words, 0x200000u);
    if (index % 5 == 0) {
        // To user mode; run again in user mode it faults and comes back here.
        p.starts.insert(here(p));
        append(p, {0x027C, 0xDFFF});
    }
    int const items = 6 + m.pick(8);
    std::uint32_t jump_back = 0;
    bool hooked = false;
    for (int i = 0; i < items && here(p) < sub - 0x30; ++i) {
        int const kind = m.pick(12);
        p.boundaries.push_back(here(p));
        if (!hooked && m.pick(4) == 0) {
            p.hook = here(p);
            hooked = true;
            append(p, m.straight(false));
        } else if (kind < 5 ||
                   (kind == 9 && (jump_back != 0 || p.starts.size() + 1 > kStartsPerProgram)) ||
                   (kind == 11 && p.starts.size() + 2 > kStartsPerProgram)) {
            add_straight(p, m, true);
        } else if (kind == 5) {  // Bcc.s over the next instruction
            Words next = m.straight(false);
            append(p, {static_cast<std::uint16_t>(0x6000 | (2 + m.pick(14)) << 8 |
                                                  static_cast<std::uint16_t>(next.size() * 2))});
            append(p, next);
        } else if (kind == 6) {                                           // a bounded DBcc loop
            append(p, {static_cast<std::uint16_t>(0x7E00 | m.pick(5))});  // moveq #k,d7
            // The body may not touch D7.
            std::uint32_t const head = here(p);
            int const body = 1 + m.pick(2);
            for (int k = 0; k < body; ++k) append(p, m.straight(false));
            std::uint32_t const at = here(p);
            append(p, {static_cast<std::uint16_t>(0x50C8 | m.pick(16) << 8 | 7),
                       static_cast<std::uint16_t>(head - (at + 2))});
        } else if (kind == 7) {  // bsr.w sub
            std::uint32_t const at = here(p);
            append(p, {0x6100, static_cast<std::uint16_t>(sub - (at + 2))});
        } else if (kind == 8) {  // jsr sub
            append(p, {0x4EB9});
            put_long(p.words, sub);
        } else if (kind == 9) {  // a computed jump through A2; the target jumps back
            append(p, {0x45F9});
            put_long(p.words, target);
            append(p, {0x4ED2});
            jump_back = here(p);
            p.starts.insert(jump_back);
        } else if (kind == 10) {  // a polling loop
            static constexpr std::uint32_t kPolled[] = {0xFF8100u, 0xA15120u, 0xA1518Au};
            std::uint32_t const polled = kPolled[m.pick(3)];
            append(p, {0x4A79});
            put_long(p.words, polled);
            append(p, {static_cast<std::uint16_t>(polled == 0xFF8100u ? 0x67F8 : 0x66F8)});
        } else {  // jmp through a table of two entries, indexed by D6 & 2
            append(p, {0x3C00, 0x0246, 0x0002});  // move.w d0,d6 ; andi.w #2,d6
            // jmp 2(pc,d6.w) lands on one of the two slots that follow.
            append(p, {0x4EFB, 0x6002});
            std::uint32_t const slot0 = here(p);
            append(p, {0x6002, 0x4E71});  // bra.s past the slots ; nop
            p.starts.insert(slot0);
            p.starts.insert(slot0 + 2);
        }
    }
    // Loop forever: every budget runs out somewhere in the program.
    std::uint32_t const at = here(p);
    append(p, {0x6000, static_cast<std::uint16_t>(p.start - (at + 2))});
    // Subroutine and computed-jump target.
    while (here(p) < sub) {
        p.boundaries.push_back(here(p));
        append(p, {0x4E71});
    }
    for (int k = 0; k < 3; ++k) add_straight(p, m, false);
    append(p, {0x4E75});
    while (here(p) < target) append(p, {0x4E71});
    for (int k = 0; k < 2; ++k) add_straight(p, m, false);
    // Back after the JMP (A2) that came here.
    append(p, {0x4EF9});
    put_long(p.words, jump_back != 0 ? jump_back : p.start);
    // Optional extra starts at instruction boundaries, up to the fixed count.
    for (std::uint32_t b : p.boundaries) {
        if (p.starts.size() >= kStartsPerProgram) break;
        p.starts.insert(b);
    }
    return p;
}

void write_words(std::FILE* f, std::uint32_t address, Words const& words) {
    std::fprintf(f, "%06X ", address);
    for (std::uint16_t w : words) std::fprintf(f, "%04X", w);
    std::fprintf(f, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: translate_program_maker COUNT CHUNKS STARTS HOOKS\n", stderr);
        return 2;
    }
    int const count = std::atoi(argv[1]);
    std::FILE* chunks = std::fopen(argv[2], "w");
    std::FILE* starts = std::fopen(argv[3], "w");
    std::FILE* hooks = std::fopen(argv[4], "w");
    if (chunks == nullptr || starts == nullptr || hooks == nullptr || count <= 0 || count > 4000) {
        std::fputs("translate_program_maker: cannot write the output files\n", stderr);
        return 1;
    }
    // Exception handlers, left to the interpreter: a privilege violation
    // returns in supervisor mode to the instruction; illegal and line A/F
    // words are stepped over; everything else returns.
    write_words(chunks, kHandlers, {0x0057, 0x2000, 0x4E73});
    write_words(chunks, kHandlers + 0x10, {0x54AF, 0x0002, 0x4E73});
    write_words(chunks, kHandlers + 0x20, {0x4E73});
    for (int i = 0; i < count; ++i) {
        Program const p = make_program(static_cast<std::uint32_t>(i));
        write_words(chunks, p.start, p.words);
        if (p.starts.size() != kStartsPerProgram) {
            std::fprintf(stderr, "translate_program_maker: program %d has %zu starts\n", i,
                         p.starts.size());
            return 1;
        }
        for (std::uint32_t s : p.starts) std::fprintf(starts, "%06X\n", s);
        if (p.hook != 0) std::fprintf(hooks, "%06X\n", p.hook);
    }
    std::fclose(chunks);
    std::fclose(starts);
    std::fclose(hooks);
    return 0;
}
