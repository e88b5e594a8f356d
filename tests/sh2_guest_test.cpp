// SH-2 guest programs assembled by the build, run by a small slice loop on the
// flat test bus: final registers, memory and hand-counted cycles.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "runtime/sh2.h"
#include "tests/sh2_harness.h"
#include "tests/support/guest.h"

namespace {

using sh2_test::Harness;
using sh2_test::kRamBase;

constexpr std::uint32_t kStackTop = 0x0600F000;
constexpr std::int32_t kCycleCap = 100000;

// Loads a program at 0x06000000, resets the processor there and runs blocks as
// the machine's slice loop does (interrupts only between blocks, while budget
// is left) until the program sleeps with nothing to wake it. Returns the
// cycles used.
std::int32_t run_program(Harness& h, std::string const& name) {
    auto const program = quarvel::testing::guest_program(name);
    EXPECT_FALSE(program.empty()) << name;
    h.load_bytes(kRamBase, program);
    sh2::State& s = *h.state;
    sh2::reset(s, kRamBase, kStackTop, 0);
    s.budget = kCycleCap;
    while (s.budget > 0) {
        if (sh2::accept_interrupt(s)) continue;
        if (s.sleeping != 0) break;
        sh2::interp_block(s);
    }
    EXPECT_EQ(s.sleeping, 1) << name << " did not reach its SLEEP";
    return kCycleCap - s.budget;
}

TEST(Sh2Guest, DelaySlots) {
    Harness h;
    std::int32_t const cycles = run_program(h, "sh2_delay");
    sh2::State const& s = *h.state;
    EXPECT_EQ(s.r[1], 1u + 2 + 16 + 32 + 4 + 8);
    EXPECT_EQ(s.pr, kRamBase + 0x0E) << "JSR at 0x0600000A";
    EXPECT_EQ(cycles, 25);
}

TEST(Sh2Guest, TrapaAndRteRoundTrip) {
    Harness h;
    std::int32_t const cycles = run_program(h, "sh2_trapa");
    sh2::State const& s = *h.state;
    EXPECT_EQ(s.r[1], 16u + 2 + 1);
    EXPECT_EQ(s.r[2], 0xF0u) << "TRAPA leaves SR alone";
    EXPECT_EQ(s.r[15], kStackTop);
    EXPECT_EQ(s.sr, 0xF0u);
    EXPECT_EQ(h.ram32(kStackTop - 4), 0xF0u);
    EXPECT_EQ(h.ram32(kStackTop - 8), kRamBase + 0x0A) << "the instruction after TRAPA";
    EXPECT_EQ(s.vbr % 4, 0u);
    EXPECT_EQ(cycles, 23);
}

TEST(Sh2Guest, InterruptTakenBetweenBlocks) {
    Harness h;
    h.on_write = [](Harness& harness, std::uint32_t address, std::uint32_t value) {
        if (address != 0x00004000) return;
        harness.state->irq_level = value != 0 ? 6 : 0;
        harness.state->irq_entry = 70;
    };
    std::int32_t const cycles = run_program(h, "sh2_irq");
    sh2::State const& s = *h.state;
    EXPECT_EQ(s.r[1], 3u);
    EXPECT_EQ(s.r[2], 1u) << "taken exactly once";
    EXPECT_EQ(s.r[3], 0x60u) << "the handler runs with mask 6";
    EXPECT_EQ(s.sr, 0u) << "RTE restored the unmasked SR";
    EXPECT_EQ(h.ram32(kStackTop - 4), 0u);
    EXPECT_EQ(h.ram32(kStackTop - 8), kRamBase + 0x1A)
        << "stacked PC is the branch target, after the block";
    EXPECT_EQ(s.r[15], kStackTop);
    EXPECT_EQ(cycles, 39);
}

TEST(Sh2Guest, DivisionFromDiv1) {
    Harness h;
    std::int32_t const cycles = run_program(h, "sh2_div");
    sh2::State const& s = *h.state;
    EXPECT_EQ(s.r[6], 1000000u / 7);
    EXPECT_EQ(s.r[1], 0xFFFFFFFFu / 0x10000);
    std::uint32_t const remainder = (s.sr & sh2::kSrQ) != 0 ? s.r[2] + 0x10000 : s.r[2];
    EXPECT_EQ(remainder, 0xFFFFu);
    EXPECT_EQ(cycles, 150);
}

TEST(Sh2Guest, MultiplyAccumulateLoops) {
    Harness h;
    std::int32_t const cycles = run_program(h, "sh2_mac");
    EXPECT_EQ(h.ram32(0x0600FF00), 0xFFFFF1F0u) << "-3600";
    EXPECT_EQ(h.ram32(0x0600FF04), 0xFFFFFFFFu);
    EXPECT_EQ(h.ram32(0x0600FF08), 7u);
    EXPECT_EQ(h.ram32(0x0600FF0C), 0x3FFFFFFFu);
    EXPECT_EQ(cycles, 92);
}

TEST(Sh2Guest, BenchmarkMixLoops) {
    // The benchmark's mix: endless passes of one loop that stays in RAM.
    Harness h;
    auto const program = quarvel::testing::guest_program("sh2_mix");
    ASSERT_FALSE(program.empty());
    h.load_bytes(kRamBase, program);
    sh2::State& s = *h.state;
    sh2::reset(s, kRamBase, kStackTop, 0);
    s.budget = kCycleCap;
    constexpr std::uint32_t kLoop = kRamBase + 6;
    constexpr std::uint32_t kBuffer = 0x06008000;
    int blocks = 0;
    do {
        sh2::interp_block(s);
        ++blocks;
    } while ((s.pc != kLoop || s.r[5] != 100) && blocks < 1000);
    ASSERT_EQ(s.r[5], 100u);
    EXPECT_EQ(s.pc, kLoop);
    EXPECT_EQ(s.r[15], kStackTop) << "the push and pop balance";
    EXPECT_EQ(h.ram32(kBuffer + 4), s.r[1] - 1) << "r1 as stored before the slot's add";
    EXPECT_EQ(h.ram32(kBuffer), s.r[2]);
    // Each pass ends two or three blocks: BT (never taken), BF and BRA.
    EXPECT_GE(blocks, 200);
    EXPECT_LE(blocks, 300);
    EXPECT_TRUE(h.log.empty()) << "the mix stays in RAM";
}

}  // namespace
