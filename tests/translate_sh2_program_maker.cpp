// Writes random but valid SH-2 programs for the translator's SH-2 lockstep
// test: an image (SDRAM from offset 0, cache RAM at offset 0x40000), the
// region starts, polling-loop heads, rewritten immediate bytes and hooked
// PCs. Fixed seeds: the same files on every build.
//
// translate_sh2_program_maker COUNT IMAGE STARTS POLLS IMMEDIATES HOOKS
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/translate_sh2_layout.h"

namespace {

using namespace sh2_lockstep;

struct Program {
    std::uint32_t base = 0;
    bool cache = false;
    std::vector<std::uint16_t> words;
    std::vector<std::uint32_t> literals;  // placed after the code, long-aligned
    struct LiteralUse {
        std::size_t word;
        std::size_t literal;
    };
    std::vector<LiteralUse> uses;
    std::vector<std::uint16_t> word_literals;  // placed after the long pool
    std::vector<LiteralUse> word_uses;
    std::set<std::uint32_t> polls, immediates, hooks;
    std::vector<std::size_t> subroutine_calls;  // BSR words to point at the subroutine

    std::uint32_t here() const { return base + 2 * static_cast<std::uint32_t>(words.size()); }
    void emit(std::uint32_t w) { words.push_back(static_cast<std::uint16_t>(w)); }
    // MOV.L @(disp,PC),Rn of a literal, fixed up once the pool is placed.
    void load_literal(int n, std::uint32_t value) {
        uses.push_back({words.size(), literals.size()});
        literals.push_back(value);
        emit(0xD000u | n << 8);
    }
    // MOV.W @(disp,PC),Rn of a word literal, which the load sign-extends.
    void load_word_literal(int n, std::uint16_t value) {
        word_uses.push_back({words.size(), word_literals.size()});
        word_literals.push_back(value);
        emit(0x9000u | n << 8);
    }
};

struct Maker {
    std::mt19937 rng;
    explicit Maker(std::uint32_t seed) : rng(seed) {}
    int pick(int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); }
    int reg() { return pick(8); }  // R0-R7 are free

    // One instruction that runs on into the next one.
    void straight(Program& p) {
        int const n = reg();
        int const m = reg();
        switch (pick(36)) {
            case 0: p.emit(0xE000u | n << 8 | pick(256)); break;             // mov #imm
            case 1: p.emit(0x7000u | n << 8 | pick(256)); break;             // add #imm
            case 2: p.emit(0x300Cu | n << 8 | m << 4); break;                // add
            case 3: p.emit(0x3008u | n << 8 | m << 4); break;                // sub
            case 4: p.emit(0x300Eu | n << 8 | m << 4); break;                // addc
            case 5: p.emit(0x300Au | n << 8 | m << 4); break;                // subc
            case 6: p.emit(0x300Fu | n << 8 | m << 4); break;                // addv
            case 7: p.emit(0x2009u | n << 8 | m << 4 | pick(3)); break;      // and, xor, or
            case 8: p.emit(0x6007u | n << 8 | m << 4 | pick(2) * 4); break;  // not, extu.b
            case 9: p.emit(0x600Au | n << 8 | m << 4 | pick(6)); break;      // negc .. exts.w
            case 10:
                p.emit(0x4000u | n << 8 | (pick(2) ? 0x01 : 0x21));
                break;                                                          // shll/shlr/shal...
            case 11: p.emit(0x4004u | n << 8 | pick(2)); break;                 // rotl, rotr
            case 12: p.emit(0x4024u | n << 8 | pick(2)); break;                 // rotcl, rotcr
            case 13: p.emit(0x4008u | n << 8 | pick(3) << 4 | pick(2)); break;  // shll/shlr 2 8 16
            case 14: {  // cmp/eq .. cmp/gt, div1, dmulu.l (3nm1 is undefined)
                constexpr std::uint16_t kLow[] = {0, 2, 3, 4, 5, 6, 7};
                p.emit(0x3000u | n << 8 | m << 4 | kLow[pick(7)]);
                break;
            }
            case 15: p.emit(0x2008u | n << 8 | m << 4 | pick(8)); break;  // tst .. muls.w
            case 16: p.emit(0x6008u | n << 8 | m << 4 | pick(2)); break;  // swap.b, swap.w
            case 17: p.emit(0x0007u | n << 8 | m << 4); break;            // mul.l
            case 18: p.emit(0x300Du | n << 8 | m << 4); break;            // dmuls.l
            case 19: p.emit(0x2007u | n << 8 | m << 4); break;            // div0s
            case 20: p.emit(pick(3) == 0 ? 0x0019u : 0x0008u | pick(2) * 0x20); break;  // div0u...
            case 21: p.emit(0x0029u | n << 8); break;                                   // movt
            case 22: p.emit(0xC800u | pick(256)); break;                 // tst #imm,r0
            case 23: p.emit(0xC900u | pick(3) << 8 | pick(256)); break;  // and/xor/or #imm
            case 24: p.emit(0x8800u | pick(256)); break;                 // cmp/eq #imm
            case 25: p.emit(0x000Au | n << 8 | pick(2) << 4); break;     // sts mach, macl
            case 26: p.emit(0x4011u | n << 8 | pick(2) << 4); break;     // cmp/pz, cmp/pl
            case 27:                                                     // stores to the data
                p.emit(0x1800u | m << 4 | pick(16));                     // mov.l rm,@(disp,r8)
                break;
            case 28: p.emit(0x5080u | n << 8 | pick(16)); break;          // mov.l @(disp,r8),rn
            case 29: p.emit(0x6000u | n << 8 | 8 << 4 | pick(3)); break;  // mov.x @r8,rn
            case 30: p.emit(0xC000u | pick(3) << 8 | pick(64)); break;    // mov.x r0,@(disp,gbr)
            case 31: p.emit(0xC400u | pick(3) << 8 | pick(64)); break;    // mov.x @(disp,gbr),r0
            case 32:  // @(R0,GBR) read-modify-write
                p.emit(0xE000u | pick(64));
                p.emit(0xCC00u | pick(4) << 8 | pick(256));
                break;
            case 33: p.load_literal(n, rng()); break;
            case 34: p.emit(0x600Du | n << 8 | m << 4); break;  // extu.w
            case 35: p.emit(0x6003u | n << 8 | m << 4); break;  // mov
        }
    }

    void make(Program& p, std::uint32_t index) {
        std::uint32_t const start = p.base;
        // Pointers: R8 the program's data, R9 a polled location, GBR = R8.
        p.load_literal(8, kData + (index % kDataSlots) * kDataSlotBytes);
        p.emit(0x481E);  // ldc r8,gbr
        if (index % 7 == 3) p.hooks.insert(p.here());
        int const parts = 2 + pick(3);
        for (int part = 0; part < parts; ++part) {
            int const straight_count = 1 + pick(3);
            for (int i = 0; i < straight_count; ++i) straight(p);
            switch (pick(p.cache ? 11 : 13)) {
                case 0: {  // forward BT/BF over one or two instructions
                    int const skip = 1 + pick(2);
                    p.emit((pick(2) ? 0x8900u : 0x8B00u) | static_cast<unsigned>(skip - 1));
                    for (int i = 0; i < skip; ++i) straight(p);
                    break;
                }
                case 1: {  // BT/S or BF/S with a slot, target one after the slot
                    p.emit(pick(2) ? 0x8D01u : 0x8F01u);
                    straight1(p);
                    straight1(p);
                    break;
                }
                case 2: {  // BRA forward whose slot is also a branch target
                    std::size_t const bt = p.words.size();
                    p.emit(0x8900);        // bt to the slot below
                    p.emit(0xA001);        // bra over one
                    straight1(p);          // the slot
                    straight1(p);          // skipped
                    p.words[bt] = 0x8900;  // bt +0: the BRA's slot is at bt + 4
                    break;
                }
                case 3: {                             // a counted loop with a body
                    p.emit(0xEA00u | (2 + pick(4)));  // mov #k,r10
                    std::uint32_t const head = p.here();
                    straight1(p);
                    p.emit(0x4A10);  // dt r10
                    auto const disp = static_cast<std::int32_t>(head - (p.here() + 4)) / 2;
                    p.emit(0x8B00u | (static_cast<std::uint32_t>(disp) & 0xFF));
                    break;
                }
                case 4: {  // a delay loop
                    p.emit(0xEA00u | (2 + pick(40)));
                    p.emit(0x4A10);
                    p.emit(0x8BFD);  // bf to the dt
                    break;
                }
                case 5: {  // MAC.W or MAC.L over the data (S comes from the start state)
                    p.emit(pick(2) ? 0x0028u : 0x0018u);  // clrmac or sett-ish
                    p.emit(0x6B83);                       // mov r8,r11
                    p.emit(0x6C83);                       // mov r8,r12
                    straight1(p);
                    p.emit(pick(2) ? 0x4BCFu : 0x0BCFu);  // mac.w / mac.l @r12+,@r11+
                    p.emit(0x4BCF);
                    break;
                }
                case 6: {  // a run of DIV1 steps
                    p.emit(0x0019);
                    for (int i = 0; i < 4 + pick(5); ++i) p.emit(0x3004u | 1 << 8 | 2 << 4);
                    break;
                }
                case 7:  // BSR to the subroutine, a region start
                    p.subroutine_calls.push_back(p.words.size());
                    p.emit(0xB000);
                    straight1(p);
                    break;
                case 8:                     // JSR through a literal to the subroutine
                    p.load_literal(13, 0);  // fixed up to the subroutine
                    p.literals.back() = 0xFFFFFFFFu;
                    p.emit(0x4D0B);
                    straight1(p);
                    break;
                case 9: {  // a polling loop on a communication word or an on-chip register
                    if (pick(3) == 0) {
                        // As on-chip addresses are loaded: a word literal
                        // that sign-extends, inside the loop.
                        std::uint32_t const head = p.here();
                        p.polls.insert(head);
                        p.load_word_literal(9, static_cast<std::uint16_t>(kOnChip));
                        p.emit(0x6091);                     // mov.w @r9,r0
                        p.emit(0xC800u | (1u << pick(8)));  // tst #bit,r0
                        p.emit(0x89FB);                     // bt head
                        break;
                    }
                    p.load_literal(9, kCommWords + 4 * pick(4));
                    std::uint32_t const head = p.here();
                    p.polls.insert(head);
                    p.emit(0x6092);                     // mov.l @r9,r0
                    p.emit(0xC800u | (1u << pick(8)));  // tst #bit,r0
                    p.emit(0x89FC);                     // bt head
                    break;
                }
                case 10: {  // LDC to SR, lowering the mask sometimes
                    p.emit(0xE100u | (pick(2) ? 0x00u : 0xF0u));
                    p.emit(0x410E);  // ldc r1,sr
                    break;
                }
                case 11: {  // a store into the program's own code: ADD #imm,R5's byte
                    p.load_literal(1, 0);
                    std::size_t const lit = p.literals.size() - 1;
                    p.emit(0x2100u | static_cast<unsigned>(pick(8)) << 4);  // mov.b rX,@r1
                    p.literals[lit] = p.here() + 1;
                    p.emit(0x7500u | pick(256));  // add #imm,r5
                    break;
                }
                case 12: {  // a store into a rewritten immediate
                    p.load_literal(1, 0);
                    std::size_t const lit = p.literals.size() - 1;
                    p.emit(0x2100u | static_cast<unsigned>(pick(8)) << 4);
                    p.literals[lit] = p.here() + 1;
                    p.immediates.insert(p.here() + 1);
                    p.emit(0x7600u | pick(256));  // add #imm,r6
                    break;
                }
            }
        }
        if (!p.cache && pick(8) == 0) p.emit(0xFFFD);  // undefined
        // The stopper, then the subroutine.
        p.emit(0xAFFE);
        p.emit(0x0009);
        std::uint32_t const subroutine = p.here();
        p.emit(0x7501);  // add #1,r5
        p.emit(0x000B);  // rts
        p.emit(0x6053);  // mov r5,r0 in the slot
        for (std::size_t call : p.subroutine_calls) {
            auto const disp = static_cast<std::int32_t>(
                                  subroutine - (start + 2 * static_cast<std::uint32_t>(call) + 4)) /
                              2;
            p.words[call] = static_cast<std::uint16_t>(0xB000u | (disp & 0xFFF));
        }
        for (std::uint32_t& v : p.literals) {
            if (v == 0xFFFFFFFFu) v = subroutine;
        }
        if (p.words.size() % 2 != 0) p.emit(0x0009);
        std::uint32_t const pool = p.here();
        for (auto const& use : p.uses) {
            std::uint32_t const address = pool + 4 * static_cast<std::uint32_t>(use.literal);
            std::uint32_t const from = (start + 2 * static_cast<std::uint32_t>(use.word)) & ~3u;
            p.words[use.word] |= static_cast<std::uint16_t>((address - (from + 4)) / 4);
        }
        for (std::uint32_t v : p.literals) {
            p.emit(v >> 16);
            p.emit(v & 0xFFFF);
        }
        std::uint32_t const word_pool = p.here();
        for (auto const& use : p.word_uses) {
            std::uint32_t const address = word_pool + 2 * static_cast<std::uint32_t>(use.literal);
            std::uint32_t const from = start + 2 * static_cast<std::uint32_t>(use.word);
            p.words[use.word] |= static_cast<std::uint16_t>((address - (from + 4)) / 2);
        }
        for (std::uint16_t v : p.word_literals) p.emit(v);
    }

    // A straight instruction safe in a delay slot.
    void straight1(Program& p) {
        std::size_t const before = p.words.size();
        do {
            p.words.resize(before);
            p.uses.erase(std::remove_if(p.uses.begin(), p.uses.end(),
                                        [before](auto const& u) { return u.word >= before; }),
                         p.uses.end());
            straight(p);
        } while (p.words.size() != before + 1);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: translate_sh2_program_maker COUNT IMAGE STARTS POLLS IMMEDIATES HOOKS\n",
                   stderr);
        return 2;
    }
    auto const count = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    std::vector<std::uint8_t> image(kCacheImage + 0x1000, 0);
    std::set<std::uint32_t> starts, polls, immediates, hooks;
    for (std::uint32_t i = 0; i < count + kCachePrograms; ++i) {
        // A program too long for its span is made again from the next seed.
        Program p;
        for (std::uint32_t attempt = 0;; ++attempt) {
            p = Program{};
            p.cache = i >= count;
            p.base = program_base(i, count);
            Maker maker(0x5EED0000u + i + attempt * 0x100000u);
            maker.make(p, i);
            if (p.words.size() * 2 <= kProgramSpan) break;
        }
        std::uint32_t const offset =
            p.cache ? kCacheImage + (p.base - 0xC0000000u) : p.base - 0x06000000u;
        for (std::size_t k = 0; k < p.words.size(); ++k) {
            image[offset + 2 * k] = static_cast<std::uint8_t>(p.words[k] >> 8);
            image[offset + 2 * k + 1] = static_cast<std::uint8_t>(p.words[k]);
        }
        starts.insert(p.base);
        polls.insert(p.polls.begin(), p.polls.end());
        immediates.insert(p.immediates.begin(), p.immediates.end());
        hooks.insert(p.hooks.begin(), p.hooks.end());
    }
    // The subroutines are starts too: found after the stopper.
    for (std::uint32_t i = 0; i < count + kCachePrograms; ++i) {
        std::uint32_t const base = program_base(i, count);
        std::uint32_t const offset =
            i >= count ? kCacheImage + (base - 0xC0000000u) : base - 0x06000000u;
        for (std::uint32_t k = 0; k + 1 < kProgramSpan; k += 2) {
            if (image[offset + k] == 0xAF && image[offset + k + 1] == 0xFE) {
                starts.insert(base + k + 4);
                break;
            }
        }
    }
    // The exception handlers: the illegal instruction's steps over the
    // undefined word, the interrupt's returns.
    auto put = [&image](std::uint32_t address, std::initializer_list<std::uint16_t> words) {
        std::uint32_t at = address - 0x06000000u;
        for (std::uint16_t w : words) {
            image[at++] = static_cast<std::uint8_t>(w >> 8);
            image[at++] = static_cast<std::uint8_t>(w);
        }
    };
    put(0x06000010, {static_cast<std::uint16_t>(kIllegalHandler >> 16),
                     static_cast<std::uint16_t>(kIllegalHandler & 0xFFFF)});
    put(0x06000000 + 4 * kIrqEntry, {static_cast<std::uint16_t>(kIrqHandler >> 16),
                                     static_cast<std::uint16_t>(kIrqHandler & 0xFFFF)});
    put(kIllegalHandler, {0x61F2, 0x7102, 0x2F12, 0x002B, 0x0009});
    put(kIrqHandler, {0x002B, 0x0009});
    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size()) return 1;
    std::fclose(f);
    auto write_list = [](char const* path, std::set<std::uint32_t> const& values) {
        std::FILE* out = std::fopen(path, "w");
        if (out == nullptr) return false;
        for (std::uint32_t v : values) std::fprintf(out, "%08X\n", v);
        return std::fclose(out) == 0;
    };
    bool const ok = write_list(argv[3], starts) && write_list(argv[4], polls) &&
                    write_list(argv[5], immediates) && write_list(argv[6], hooks);
    return ok ? 0 : 1;
}
