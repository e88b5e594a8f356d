// Random SH-2 programs run from one start state through the translated-code
// executor and through the interpreter, each for budgets spread over the
// program's cycle total: the state at the end of the slice loop, SDRAM,
// cache RAM, the bus callbacks and the hook calls must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "recomp_sh2.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/sh2.h"
#include "tests/translate_sh2_bus.h"
#include "tests/translate_sh2_layout.h"

namespace {

using namespace sh2_lockstep;
using sh2_translated_test::Bus;

constexpr int kBudgets = 8;

struct Outcome {
    sh2::State state{};
    std::vector<std::uint8_t> sdram;
    std::vector<std::uint8_t> cache;
    std::vector<sh2_translated_test::Access> log;
    std::vector<sh2_translated_test::HookCall> hooks;
};

std::vector<std::uint8_t> read_file(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint32_t> read_hex_lines(std::string const& path) {
    std::ifstream in(path);
    std::vector<std::uint32_t> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
    }
    return out;
}

void prepare(Bus& bus, std::vector<std::uint8_t> const& image, std::uint32_t program,
             std::uint32_t count) {
    bus.reset({image.data(), image.size()});
    std::copy(image.begin() + kCacheImage, image.begin() + kCacheImage + 0x1000, bus.cache.begin());
    sh2::State& s = bus.s();
    s.pc = program_base(program, count);
    for (std::uint32_t i = 0; i < 8; ++i) s.r[i] = (program + 1) * 0x01030507u * (i + 1);
    s.r[15] = 0x0603FF00;
    s.vbr = 0x06000000;
    s.sr = (program % 5 == 0 ? 0x30 : 0xF0) | (program % 4 == 1 ? sh2::kSrS : 0);
    if (program % 3 == 0) {
        s.irq_level = 4;
        s.irq_entry = kIrqEntry;
    }
    s.irq_ack = [](void*, sh2::State* state) { state->irq_level = 0; };
}

template <typename Exec>
void slice(sh2::State& s, std::int32_t budget, Exec exec) {
    s.budget = budget;
    while (s.budget > 0) {
        (void)sh2::accept_interrupt(s);
        if (s.sleeping != 0) break;
        exec(s);
    }
}

// Into `r`, whose buffers are reused from run to run.
void capture(Bus& bus, Outcome& r) {
    r.state = bus.s();
    r.sdram.assign(bus.sdram.begin(), bus.sdram.end());
    r.cache.assign(bus.cache.begin(), bus.cache.end());
    r.log.assign(bus.log.begin(), bus.log.end());
    r.hooks.assign(bus.hooks.begin(), bus.hooks.end());
}

// The first field in which two runs differ, or empty; `reduced` leaves out
// the callback log (the reads of skipped iterations).
std::string difference(Outcome const& a, Outcome const& b, bool reduced) {
    for (int i = 0; i < 16; ++i) {
        if (a.state.r[i] != b.state.r[i]) return "r" + std::to_string(i);
    }
    if (a.state.pc != b.state.pc) return "pc";
    if (a.state.pr != b.state.pr) return "pr";
    if (a.state.gbr != b.state.gbr) return "gbr";
    if (a.state.vbr != b.state.vbr) return "vbr";
    if (a.state.mach != b.state.mach) return "mach";
    if (a.state.macl != b.state.macl) return "macl";
    if (a.state.sr != b.state.sr) return "sr";
    if (a.state.budget != b.state.budget) return "budget";
    if (a.state.sleeping != b.state.sleeping) return "sleeping";
    if (a.state.irq_level != b.state.irq_level) return "irq_level";
    if (a.sdram != b.sdram) return "sdram";
    if (a.cache != b.cache) return "cache ram";
    if (!reduced && a.log != b.log) return "callback log";
    if (a.hooks != b.hooks) return "hook log";
    return {};
}

// Cycles from the start to the program's closing branch to itself.
std::int32_t cycle_total(Bus& bus, std::uint32_t stopper) {
    sh2::State& s = bus.s();
    s.budget = 1 << 20;
    std::int32_t const start = s.budget;
    for (int blocks = 0; blocks < 2000 && s.pc != stopper; ++blocks) {
        (void)sh2::accept_interrupt(s);
        sh2::interp_block(s);
    }
    return std::clamp(start - s.budget, 16, 4000);
}

TEST(TranslateSh2Lockstep, TranslatedCodeMatchesTheInterpreterAtEveryBudget) {
    std::string const dir = QUARVEL_SH2_LOCKSTEP_DIR;
    std::uint32_t const count = QUARVEL_SH2_LOCKSTEP_PROGRAMS;
    std::vector<std::uint8_t> const image = read_file(dir + "/programs.bin");
    ASSERT_EQ(image.size(), kCacheImage + 0x1000u);
    Bus bus;
    bus.hook_pcs = read_hex_lines(dir + "/hooks.txt");
    ASSERT_TRUE(std::is_sorted(bus.hook_pcs.begin(), bus.hook_pcs.end()));
    quarvel::Rom rom;
    quarvel::DispatchTarget target;
    auto const tables = xlate_sh2_lockstep::sh2_tables();
    auto const plan = bus.install({image.data(), image.size()}, tables, rom, target);
    ASSERT_TRUE(plan.result.native) << plan.result.text;

    int failures = 0;
    std::uint64_t compared = 0;
    std::uint64_t skipped_runs = 0;
    std::set<std::uint32_t> rewritten;  // programs whose code a run changed
    Outcome interp;
    Outcome native;
    for (bool skip : {false, true}) {
        recomp::g_idle_skip = skip;
        for (std::uint32_t program = 0; program < count + kCachePrograms && failures < 5;
             ++program) {
            std::uint32_t const base = program_base(program, count);
            std::uint32_t const at =
                program >= count ? kCacheImage + (base & 0xFFF) : base - 0x06000000u;
            std::uint32_t stopper = base;
            for (std::uint32_t k = 0; k + 1 < kProgramSpan; k += 2) {
                if (image[at + k] == 0xAF && image[at + k + 1] == 0xFE) {
                    stopper = base + k;
                    break;
                }
            }
            prepare(bus, image, program, count);
            std::int32_t const total = cycle_total(bus, stopper);
            for (int k = 0; k < kBudgets && failures < 5; k += skip ? 2 : 1) {
                std::int32_t const budget = 1 + k * total / (kBudgets - 1);
                prepare(bus, image, program, count);
                slice(bus.s(), budget, [](sh2::State& s) { sh2::interp_block(s); });
                capture(bus, interp);
                prepare(bus, image, program, count);
                std::uint64_t const before = recomp::g_idle_skipped[1];
                slice(bus.s(), budget, [](sh2::State& s) { recomp::sh2_exec(s); });
                capture(bus, native);
                bool const skipped = recomp::g_idle_skipped[1] != before;
                if (skipped) ++skipped_runs;
                if (program < count &&
                    !std::equal(native.sdram.begin() + at, native.sdram.begin() + at + kProgramSpan,
                                image.begin() + at)) {
                    rewritten.insert(program);
                }
                ++compared;
                std::string const diff = difference(interp, native, skip && skipped);
                if (!diff.empty()) {
                    ADD_FAILURE() << "program " << program << " at " << std::hex << base << std::dec
                                  << " (seed " << program << "), budget " << budget
                                  << ", idle skip " << skip << ": first difference in " << diff;
                    ++failures;
                }
            }
        }
    }
    std::printf("%llu runs compared, %llu with skipped waits, %zu programs changed their code\n",
                static_cast<unsigned long long>(compared),
                static_cast<unsigned long long>(skipped_runs), rewritten.size());
    recomp::g_idle_skip = true;
    EXPECT_GT(skipped_runs, 0u);
    EXPECT_GT(rewritten.size(), 0u);

    // No interpreter fallback inside translated code, except in programs
    // whose code a store changed (their functions no longer validate).
    for (auto const& [key, times] : quarvel::recomp_fallback_counts()) {
        auto const pc = static_cast<std::uint32_t>(key);
        bool const own_change = pc >= kFirstProgram && pc < kFirstProgram + count * kProgramSpan &&
                                rewritten.count((pc - kFirstProgram) / kProgramSpan) != 0;
        if (own_change) continue;
        for (recomp::Sh2Range const& range : tables.sh2_ranges) {
            EXPECT_FALSE(pc >= range.address && pc < range.address + range.length)
                << "interpreted " << times << " times at " << std::hex << pc
                << ", inside translated code";
        }
    }
}

}  // namespace
