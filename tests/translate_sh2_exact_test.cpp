// Translated SH-2 code beside the interpreter where the registers and the
// budget it holds in host locals must be in the record: bus callbacks that
// read the budget, lower it or raise the interrupt level, a hook that changes
// a held register, an exception raised between register writes, and SR loads
// that let a pending interrupt in. Each case runs from the same start for
// every budget up to past its end, once through the translated-code executor
// and once through the interpreter: the registers, SDRAM and the logs of
// callbacks (with the budget each saw) and hook calls must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recomp_sh2.h"
#include "runtime/gcc_pragma.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/sh2.h"
#include "tests/support/guest.h"
#include "tests/translate_sh2_bus.h"

namespace {

using sh2_translated_test::Access;
using sh2_translated_test::Bus;
using sh2_translated_test::HookCall;

constexpr std::uint32_t kPlain = 0x20004100;  // a callback, nothing more
constexpr std::uint32_t kStall = 0x20004104;  // a read that costs 7 more cycles
constexpr std::uint32_t kRaise = 0x20004108;  // a read that asserts level 6
constexpr std::uint32_t kScratch = 0x06020000;
constexpr std::uint32_t kStack = 0x0603FF00;
constexpr std::uint8_t kIrqEntry = 20;  // the fixture's interrupt vector
constexpr std::int32_t kMaxBudget = 72;

struct Outcome {
    sh2::State state{};
    std::vector<std::uint8_t> sdram;
    std::vector<Access> log;
    std::vector<HookCall> hooks;
};

struct Case {
    char const* name;
    std::uint32_t start;
    void (*set_up)(Bus& bus);
};

void store_long(Bus& bus, std::uint32_t address, std::uint32_t v) {
    std::uint32_t const at = address & 0x3FFFF;
    for (int k = 0; k < 4; ++k) bus.sdram[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// The registers of the routine that loads longs right after storing them:
// with a byte store into the long it stored last, and a read of R8.
void remembered_registers(Bus& bus) {
    bus.s().r[0] = 0x11;
    bus.s().r[4] = 1;
    bus.s().r[5] = 4;
    bus.s().r[6] = kScratch;
    bus.s().r[7] = 0x100;
    bus.s().r[8] = kScratch + 0x10;
    store_long(bus, kScratch, 0x01020304);
    store_long(bus, kScratch + 0x10, 0x00A000B0);
}

Case const kCases[] = {
    {"callbacks see the budget of every instruction before them", 0x06000100,
     [](Bus& bus) {
         bus.s().r[2] = kPlain;
         bus.s().r[5] = 6;
     }},
    {"a callback that lowers the budget", 0x06000140,
     [](Bus& bus) {
         bus.s().r[2] = kStall;
         bus.s().r[4] = kScratch;
     }},
    {"a callback that raises the interrupt level mid-block", 0x06000180,
     [](Bus& bus) {
         bus.s().r[2] = kRaise;
         bus.s().sr = 0x20;
     }},
    {"a hook that changes a register the function holds", 0x060001C0,
     [](Bus& bus) {
         bus.s().r[4] = kScratch;
         bus.s().r[5] = 3;
     }},
    {"an exception raised between two register writes, stacked through callbacks", 0x06000200,
     [](Bus& bus) {
         bus.s().r[2] = 0x10;
         bus.s().r[15] = kPlain + 0x100;
     }},
    {"a register SR load that unmasks the pending level", 0x06000240,
     [](Bus& bus) {
         bus.s().r[0] = 0x40;
         bus.s().irq_level = 5;
         bus.s().irq_entry = kIrqEntry;
         store_long(bus, kStack, 0xF0);
     }},
    {"a memory SR load that unmasks the pending level", 0x06000240,
     [](Bus& bus) {
         bus.s().r[0] = 0xF0;
         bus.s().irq_level = 5;
         bus.s().irq_entry = kIrqEntry;
         store_long(bus, kStack, 0x30);
     }},
    {"longs loaded right after they are stored", 0x06000280, remembered_registers},
    {"longs loaded right after they are stored, through pages that read other bytes", 0x06000280,
     [](Bus& bus) {
         remembered_registers(bus);
         for (std::size_t k = 0; k < bus.other_page.size(); ++k)
             bus.other_page[k] = static_cast<std::uint8_t>(k * 7 + 1);
         for (std::uint32_t a : {kScratch, kStack})
             bus.s().read_pages[sh2::detail::page_index(a)] = bus.other_page.data();
     }},
    {"longs loaded right after they are stored, through a callback that stores other bytes",
     0x06000280,
     [](Bus& bus) {
         remembered_registers(bus);
         bus.s().write_pages[sh2::detail::page_index(kScratch)] = nullptr;
         bus.s().write32 = [](void* b, std::uint32_t a, std::uint32_t v) {
             static_cast<Bus*>(b)->write('L', a, ~v, 4);
         };
     }},
    {"longs loaded right after they are stored, around a read callback that writes one", 0x06000280,
     [](Bus& bus) {
         remembered_registers(bus);
         bus.s().r[4] = 0;  // no byte store: only the callback changes the long
         bus.s().r[8] = kPlain;
         bus.s().read32 = [](void* b, std::uint32_t a) -> std::uint32_t {
             Bus& on = *static_cast<Bus*>(b);
             store_long(on, kScratch + 4, on.s().budget * 0x01010101u);
             return on.read('l', a, 4);
         };
     }},
};

class TranslateSh2Exact : public ::testing::Test {
protected:
    std::span<std::uint8_t const> image = quarvel::testing::guest_program("translate_sh2_exact");
    Bus bus;
    quarvel::Rom rom;
    quarvel::DispatchTarget target;

    void SetUp() override {
        ASSERT_FALSE(image.empty());
        bus.hook_pcs = {0x060001C4};
        auto const plan = bus.install(image, xlate_sh2_exact::sh2_tables(), rom, target);
        ASSERT_TRUE(plan.result.native) << plan.result.text;
    }

    // A fresh bus with the cases' own callbacks, then the case's start.
    void prepare(Case const& c) {
        bus.reset(image);
        sh2::State& s = bus.s();
        s.read32 = [](void* b, std::uint32_t a) -> std::uint32_t {
            Bus& on = *static_cast<Bus*>(b);
            std::uint32_t const v = on.read('l', a, 4);
            if (a == kStall) on.s().budget -= 7;
            if (a == kRaise) {
                on.s().irq_level = 6;
                on.s().irq_entry = kIrqEntry;
            }
            return v;
        };
        s.irq_ack = [](void*, sh2::State* state) { state->irq_level = 0; };
        s.vbr = 0x06000000;
        s.r[15] = kStack;
        s.pc = c.start;
        c.set_up(bus);
    }

    template <typename Exec>
    Outcome run(Case const& c, std::int32_t budget, Exec exec) {
        prepare(c);
        sh2::State& s = bus.s();
        s.budget = budget;
        while (s.budget > 0) {
            (void)sh2::accept_interrupt(s);
            if (s.sleeping != 0) break;
            exec(s);
        }
        return {s, bus.sdram, bus.log, bus.hooks};
    }
};

std::string difference(Outcome const& a, Outcome const& b) {
    // GCC 12 sees an overlapping copy in the inlined string concatenation
    // (a false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (int i = 0; i < 16; ++i) {
        if (a.state.r[i] != b.state.r[i]) return "r" + std::to_string(i);
    }
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    sh2::State const& x = a.state;
    sh2::State const& y = b.state;
    if (x.pc != y.pc) return "pc";
    if (x.pr != y.pr || x.gbr != y.gbr || x.vbr != y.vbr) return "pr, gbr or vbr";
    if (x.mach != y.mach || x.macl != y.macl) return "mach or macl";
    if (x.sr != y.sr) return "sr";
    if (x.budget != y.budget) return "budget";
    if (x.irq_level != y.irq_level || x.sleeping != y.sleeping) return "interrupt or sleep";
    if (a.sdram != b.sdram) return "sdram";
    if (a.log != b.log) return "callback log";
    if (a.hooks != b.hooks) return "hook log";
    return {};
}

TEST_F(TranslateSh2Exact, TranslatedCodeMatchesTheInterpreterAtEveryBudget) {
    for (Case const& c : kCases) {
        std::uint64_t const native_before = quarvel::recomp_stats().sh2_native[0];
        bool saw_callback = false;
        for (std::int32_t budget = 1; budget <= kMaxBudget; ++budget) {
            Outcome const interpreted = run(c, budget, [](sh2::State& s) { sh2::interp_block(s); });
            Outcome const translated = run(c, budget, [](sh2::State& s) { recomp::sh2_exec(s); });
            saw_callback = saw_callback || !translated.log.empty() || !translated.hooks.empty();
            std::string const diff = difference(interpreted, translated);
            ASSERT_TRUE(diff.empty())
                << c.name << ", budget " << budget << ": first difference in " << diff;
        }
        EXPECT_GT(quarvel::recomp_stats().sh2_native[0], native_before)
            << c.name << ": translated code ran";
        EXPECT_TRUE(saw_callback || c.start == 0x06000240 || c.start == 0x06000280) << c.name;
    }
}

// What the cases set out to reach, so that the comparison above covers it.
TEST_F(TranslateSh2Exact, TheCasesReachWhatTheyTest) {
    auto native = [](sh2::State& s) { recomp::sh2_exec(s); };
    Outcome const stalled = run(kCases[1], kMaxBudget, native);
    EXPECT_EQ(stalled.log.size(), 5u) << "iterations of 8 cycles and 7 of stall each";
    EXPECT_EQ(stalled.state.budget, kMaxBudget - 5 * 15);
    Outcome const raised = run(kCases[2], kMaxBudget, native);
    EXPECT_EQ(raised.state.r[10], raised.state.r[1] + raised.state.r[7])
        << "the interrupt handler ran";
    EXPECT_EQ(raised.state.r[7], (kRaise * 2654435761u >> 3) + 1)
        << "stopped before the add after the branch";
    Outcome const hooked = run(kCases[3], kMaxBudget, native);
    ASSERT_EQ(hooked.hooks.size(), 3u);
    EXPECT_EQ(hooked.hooks[0].r6, 3u + 0x10) << "the hook saw R6 after MOV and ADD";
    Outcome const raised_exception = run(kCases[4], kMaxBudget, native);
    EXPECT_EQ(raised_exception.state.r[8], 1u + 0x15) << "the handler saw R1 and R2";
    ASSERT_GE(raised_exception.log.size(), 2u);
    EXPECT_EQ(raised_exception.log[0].kind, 'L') << "SR stacked through the callback";
    for (int k : {5, 6}) {
        Outcome const unmasked = run(kCases[k], kMaxBudget, native);
        EXPECT_EQ(unmasked.state.r[10], unmasked.state.r[1]) << kCases[k].name;
        EXPECT_EQ(unmasked.state.r[1], k == 5 ? 1u : 2u) << kCases[k].name;
    }
    // The runs of the store-then-load routine finish, and in each the loads
    // see other bytes than the plain run's.
    std::vector<Outcome> runs;
    for (int k : {7, 8, 9, 10}) runs.push_back(run(kCases[k], kMaxBudget, native));
    for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].state.r[5], 0u) << kCases[7 + k].name;
        EXPECT_EQ(runs[k].state.pc, 0x060002A8u) << kCases[7 + k].name << ": ran to its end";
        if (k > 0) {
            EXPECT_NE(runs[k].state.r[7], runs[0].state.r[7]) << kCases[7 + k].name;
        }
    }
    ASSERT_FALSE(runs[2].log.empty());
    EXPECT_EQ(runs[2].log[0].kind, 'L') << "the long stores went to the callback";
    EXPECT_EQ(runs[3].log.size(), 1u) << "one read through the callback";
}

}  // namespace
