// Random 68000 programs run from one start state through the translated-code
// executor and through the interpreter, each for many budgets: the State at
// the end of the slice loop, work RAM, the bus callbacks and the hook calls
// must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recomp_m68k.h"
#include "runtime/gcc_pragma.h"
#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"

namespace {

// Program n starts at 0x10000 + n * 0x200, so program 3 starts at 0x10600. The programs sit in the
// image that read_chunks fills, and prepare points pc at the chosen one.
constexpr std::uint32_t kFirstProgram = 0x10000;
constexpr std::uint32_t kProgramSpan = 0x200;
// The budget step is the integer quotient 1500 / 64 = 23, so the budgets run 1, 24, 47 and so on
// up to 1450.
constexpr std::int32_t kCycleTotal = 1500;
constexpr int kBudgets = 64;

// One bus callback: 'b' and 'w' are byte and word reads, 'B' and 'W' byte and word writes. The
// budget left at the moment of the call is part of the comparison, so an access made at a
// different cycle count differs even with the same address and value.
struct Access {
    char kind;
    std::uint32_t address;
    std::uint32_t value;
    std::int32_t budget;
    bool operator==(Access const&) const = default;
};

struct HookCall {
    std::uint32_t pc;
    std::uint32_t d2;
    bool operator==(HookCall const&) const = default;
};

// The RAM the programs touch: their data windows and the two stacks.
constexpr std::uint32_t kRamWindows[][2] = {{0x8000, 0xC400}, {0xF000, 0x10000}};

// One executor's machine with its logs. The State's bus pointer refers back to this object and its
// pages point into ram, so a Trial must stay in place between prepare and the end of the run.
struct Trial {
    std::vector<std::uint8_t> const* low = nullptr;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<Access> log;
    std::vector<HookCall> hooks;
    std::uint32_t reads = 0;
    m68k::State s{};

    // The value depends on the address and on how many reads came before, so an extra, missing or
    // reordered read also changes what later reads return.
    std::uint32_t read(char kind, std::uint32_t address) {
        std::uint32_t const v = (address * 2654435761u ^ ++reads * 40503u) >> 7;
        std::uint32_t const value = kind == 'b' ? v & 0xFF : v & 0xFFFF;
        log.push_back({kind, address, value, s.budget});
        return value;
    }
};

// Brings a reused Trial back to the start state. Only the RAM windows are cleared, so bytes a
// program writes outside them would carry over into the next run; a program that touches more RAM
// needs a wider window.
void prepare(Trial& r, std::vector<std::uint8_t> const& low,
             std::vector<std::uint32_t> const& hook_pcs, std::uint32_t program) {
    r.low = &low;
    for (auto const& w : kRamWindows) std::fill(r.ram.begin() + w[0], r.ram.begin() + w[1], 0);
    r.log.clear();
    r.hooks.clear();
    r.reads = 0;
    r.s = m68k::State{};
    for (std::uint32_t i = 0; i < low.size() / 0x10000; ++i)
        r.s.read_pages[i] = low.data() + i * 0x10000;
    // RAM answers at the top 64 KB of the 24-bit address space, so the stack pointer 0x00FFFE00
    // falls at ram offset 0xFE00, inside the second window.
    r.s.read_pages[0xFF] = r.ram.data();
    r.s.write_pages[0xFF] = r.ram.data();
    r.s.bus = &r;
    r.s.read8 = [](void* b, std::uint32_t a) -> std::uint8_t {
        return static_cast<std::uint8_t>(static_cast<Trial*>(b)->read('b', a));
    };
    r.s.read16 = [](void* b, std::uint32_t a) -> std::uint16_t {
        return static_cast<std::uint16_t>(static_cast<Trial*>(b)->read('w', a));
    };
    // Writes are logged and change no memory; a later read of the same address still gets a
    // computed value.
    r.s.write8 = [](void* b, std::uint32_t a, std::uint32_t v) {
        auto* run = static_cast<Trial*>(b);
        run->log.push_back({'B', a, v, run->s.budget});
    };
    r.s.write16 = [](void* b, std::uint32_t a, std::uint32_t v) {
        auto* run = static_cast<Trial*>(b);
        run->log.push_back({'W', a, v, run->s.budget});
    };
    // The hook changes d2 on purpose: an executor that kept an old copy of d2 across the call
    // would end with a different register.
    r.s.hook = [](m68k::State* s, std::uint32_t pc) {
        s->d[2] += 3;
        static_cast<Trial*>(s->bus)->hooks.push_back({pc, s->d[2]});
    };
    // The State borrows this array, so the caller's vector must outlive the run.
    r.s.hook_pcs = hook_pcs.data();
    r.s.hook_count = static_cast<std::uint32_t>(hook_pcs.size());
    // Supervisor mode with mask 7, so a level 4 request stays pending until the program lowers the
    // mask below 4.
    r.s.s = 1;
    r.s.mask = 7;
    r.s.a[7] = 0x00FFFE00;
    r.s.other_sp = 0x00FFFC00;
    r.s.pc = kFirstProgram + program * kProgramSpan;
    // Program 0 gets d3 = 0x03030303, and d0 is zero for each program.
    for (int i = 0; i < 8; ++i)
        r.s.d[i] = (program + 1) * 0x01010101u * static_cast<std::uint32_t>(i);
    // Clearing the high byte of each word leaves a word divisor of at most 255. For program 255,
    // d1 becomes 0x00010000, whose low word is zero.
    r.s.d[1] &= 0xFF00FF;  // some divisions by zero
    if (program % 3 == 0) r.s.irq_level = 4;
}

// Calls exec until the budget is used up; it may end below zero, and that overshoot is compared
// too. A stopped CPU with no interrupt to take would never use its budget, so the rest is dropped
// to end the loop.
template <typename Exec>
void slice(Trial& r, std::int32_t budget, Exec exec) {
    r.s.budget = budget;
    while (r.s.budget > 0) {
        if (!m68k::take_interrupt(&r.s) && r.s.stopped != 0) {
            r.s.budget = 0;
            break;
        }
        exec(&r.s);
    }
}

// The first field in which two runs differ, or empty.
std::string difference(Trial const& a, Trial const& b) {
    // GCC 12 sees an overlapping copy in the inlined string concatenation
    // (a false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (int i = 0; i < 8; ++i) {
        // Registers come before the logs, so the name returned is the first in this order and not
        // necessarily the earliest divergence in time.
        if (a.s.d[i] != b.s.d[i]) return "d" + std::to_string(i);
        if (a.s.a[i] != b.s.a[i]) return "a" + std::to_string(i);
    }
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    if (a.s.pc != b.s.pc) return "pc";
    if (a.s.other_sp != b.s.other_sp) return "other_sp";
    if (m68k::get_sr(&a.s) != m68k::get_sr(&b.s)) return "sr";
    if (a.s.stopped != b.s.stopped) return "stopped";
    if (a.s.irq_level != b.s.irq_level) return "irq_level";
    if (a.s.budget != b.s.budget) return "budget";
    for (auto const& w : kRamWindows) {
        if (!std::equal(a.ram.begin() + w[0], a.ram.begin() + w[1], b.ram.begin() + w[0]))
            return "work ram";
    }
    if (a.log != b.log) return "callback log";
    if (a.hooks != b.hooks) return "hook log";
    return {};
}

// One hex number per line. Empty lines are skipped, a line that doesn't start with a number
// throws, and a file that can't be opened gives an empty list.
std::vector<std::uint32_t> read_hex_lines(std::string const& path) {
    std::ifstream in(path);
    std::vector<std::uint32_t> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
    }
    return out;
}

// Each line holds a hex address and a string of hex byte pairs: "10000 4e71" puts 0x4e at 0x10000
// and 0x71 at 0x10001. Bytes not named stay zero, and an address past the image throws from at().
std::vector<std::uint8_t> read_chunks(std::string const& path) {
    std::vector<std::uint8_t> low(0x120000, 0);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, data;
        if (!(fields >> address >> data)) continue;
        std::uint32_t at = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
        for (std::size_t k = 0; k + 1 < data.size(); k += 2, ++at) {
            low.at(at) = static_cast<std::uint8_t>(std::stoul(data.substr(k, 2), nullptr, 16));
        }
    }
    return low;
}

// Writes vectors 2 to 63 as big-endian longs; vector 8 becomes 00 00 08 00 at 0x20. It must run
// after read_chunks, which returns a fresh image. Vectors 0 and 1 are left alone because prepare
// sets the stack pointer and pc itself.
void set_vectors(std::vector<std::uint8_t>& low) {
    for (std::uint32_t v = 2; v < 64; ++v) {
        std::uint32_t const handler = v == 8                           ? 0x800
                                      : (v == 4 || v == 10 || v == 11) ? 0x810
                                                                       : 0x820;
        for (int i = 0; i < 4; ++i)
            low[v * 4 + i] = static_cast<std::uint8_t>(handler >> (24 - 8 * i));
    }
}

TEST(TranslateLockstep, TranslatedCodeMatchesTheInterpreterAtEveryBudget) {
    std::string const dir = QUARVEL_LOCKSTEP_DIR;
    std::vector<std::uint8_t> low = read_chunks(dir + "/programs.txt");
    set_vectors(low);
    std::vector<std::uint32_t> const hook_pcs = read_hex_lines(dir + "/hooks.txt");
    ASSERT_TRUE(std::is_sorted(hook_pcs.begin(), hook_pcs.end()));

    quarvel::Rom rom;  // a chunk image has no digest
    quarvel::DispatchTarget target;
    target.rom = &rom;
    auto const plan = quarvel::recomp_install_tables(target, true, xlate_lockstep::m68k_tables());
    ASSERT_TRUE(plan.result.native) << plan.result.text;

    Trial interp;
    Trial native;
    int failures = 0;
    std::uint64_t compared = 0;
    for (bool skip : {false, true}) {
        recomp::g_idle_skip = skip;
        // The failure count is shared by both idle-skip settings, so five failures end the whole
        // comparison.
        for (std::uint32_t program = 0; program < QUARVEL_LOCKSTEP_PROGRAMS && failures < 5;
             ++program) {
            // Idle skip on changes only the skipped passes; one budget in eight checks it.
            for (int k = 0; k < kBudgets && failures < 5; k += skip ? 8 : 1) {
                std::int32_t const budget = 1 + k * (kCycleTotal / kBudgets);
                prepare(interp, low, hook_pcs, program);
                prepare(native, low, hook_pcs, program);
                slice(interp, budget, m68k::interp_block);
                // The counter is global and keeps its value between runs, so only a change across
                // the native run shows that this run skipped something.
                std::uint64_t const skipped_before = recomp::g_idle_skipped[0];
                slice(native, budget, recomp::m68k_exec);
                ++compared;
                // The register names built inside, inlined here: a false GCC 12 -Wrestrict.
                QUARVEL_GCC_PRAGMA(GCC diagnostic push)
                QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
                std::string diff = difference(interp, native);
                QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
                if (skip && recomp::g_idle_skipped[0] != skipped_before) {
                    // A skipped wait ends where the interpreter's would end
                    // without the reads of the skipped passes.
                    diff = interp.s.pc == native.s.pc && interp.s.budget == native.s.budget &&
                                   interp.s.d[2] == native.s.d[2]
                               ? std::string{}
                               : diff;
                }
                // After a skip, only pc, budget and d2 decide whether the run passes. If one of
                // them differs, the text still names the first difference of the full comparison,
                // which may be another field.
                if (!diff.empty()) {
                    ADD_FAILURE() << "program " << program << " (seed " << program << "), budget "
                                  << budget << ", idle skip " << skip << ": first difference in "
                                  << diff;
                    ++failures;
                }
            }
        }
    }
    std::printf("%llu runs compared\n", static_cast<unsigned long long>(compared));
    recomp::g_idle_skip = true;

    // No interpreter fallback inside translated code.
    auto const tables = xlate_lockstep::m68k_tables();
    // The counts cover the runs of both idle-skip settings. Fallback outside the translated ranges
    // is allowed; each range includes its start and excludes its end.
    for (auto const& [pc, count] : quarvel::recomp_fallback_counts()) {
        for (auto const& range : tables.rom_code) {
            EXPECT_FALSE(pc >= range.rom_offset && pc < range.rom_offset + range.length)
                << "interpreted " << count << " times at " << std::hex << pc
                << ", inside translated code";
        }
    }
}

}  // namespace
