// Translated SH-2 functions of the edge-case fixtures, called directly on the
// test bus with the tables installed: each case checks what the function
// returns and leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "recomp_sh2.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/sh2.h"
#include "tests/support/guest.h"
#include "tests/translate_sh2_bus.h"

namespace {

using sh2_translated_test::Bus;

// Calls translated SH-2 functions directly and checks their return value against the state they
// leave. The fixture installs the image and its tables on a fresh bus. Each case then sets PC,
// budget and registers by hand, makes the call, and compares the registers, remaining budget, bus
// log or hook calls. In these cases 0 comes back when the budget is used up or an interrupt level
// above the mask is pending, and 1 when control leaves the function for another reason. A last
// test, without the fixture, checks the generated tables themselves.
constexpr std::uint32_t kCommWord = 0x20004020;
constexpr std::uint32_t kOtherRegister = 0x20004100;

// read_stable_to of the test: the polled value stays for 9 cycles past the read.
std::int32_t stable_nine(void*, int, std::uint32_t, int, int cycles) { return cycles - 9; }

class TranslateSh2Edge : public ::testing::Test {
protected:
    std::span<std::uint8_t const> image = quarvel::testing::guest_program("translate_sh2_edge");
    Bus bus;
    quarvel::Rom rom;
    quarvel::DispatchTarget target;

    void SetUp() override {
        ASSERT_FALSE(image.empty());
        bus.hook_pcs = {0x060002E2};
        target.read_stable_to = stable_nine;
        auto const plan = bus.install(image, xlate_sh2_edge::sh2_tables(), rom, target);
        ASSERT_TRUE(plan.result.native) << plan.result.text;
        // The recomp counters and switches are globals that outlive a fixture, so each test starts
        // them afresh. The stable-window test, for one, leaves g_idle_skip false, and a later test
        // expecting skipped cycles would fail without this reset.
        recomp::g_depth = 0;
        recomp::g_idle_skip = true;
        recomp::g_idle_skipped[1] = 0;
        recomp::g_idle_skipped[2] = 0;
    }
    sh2::State& s() { return bus.s(); }
};

// A PC inside the function but not at one of its entries must be refused before any state is
// written. The second half starts the same function at its entry, where R1 becomes 2 and 5 cycles
// are spent, so the refusal came from the PC alone.
TEST_F(TranslateSh2Edge, NonEntryPcReturnsOneAndChangesNothing) {
    s().pc = 0x06000102;  // the ADD after the start, no entry
    s().budget = 50;
    s().r[1] = 0x1234;
    // The whole record is compared as raw bytes, so a change to any field shows, including those
    // no expectation names.
    std::vector<std::uint8_t> before(sizeof(sh2::State));
    std::memcpy(before.data(), bus.state.get(), before.size());
    EXPECT_EQ(xlate_sh2_edge::sh2_06000100(bus.state.get()), 1);
    EXPECT_EQ(std::memcmp(before.data(), bus.state.get(), before.size()), 0);
    s().pc = 0x06000100;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000100(bus.state.get()), 1);
    EXPECT_EQ(s().r[1], 2u);
    EXPECT_EQ(s().budget, 50 - 5);
}

// Each pass of the branch with its delay slot costs 3 cycles: 7, 4, 1, -2. The budget is tested
// after a pass, not before, so it may end below zero, and PC stays on the branch for the next
// slice.
TEST_F(TranslateSh2Edge, BranchToItselfSpinsTheBudgetDown) {
    s().pc = 0x06000120;
    s().budget = 7;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000120(bus.state.get()), 0);
    EXPECT_EQ(s().budget, -2);
    EXPECT_EQ(s().pc, 0x06000120u);
    EXPECT_EQ(recomp::g_idle_skipped[1], 0u) << "a spin loop is not counted";
}

TEST_F(TranslateSh2Edge, FailingBfStillStopsAtTheFallThrough) {
    s().pc = 0x06000140;
    s().sr |= sh2::kSrT;  // BF not taken
    // With T set the branch costs one cycle and takes the budget from 1 to 0. The function has to
    // stop there with PC on the next instruction, so R2 is still 0, and that address has to be an
    // entry for the second call to resume at.
    s().budget = 1;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000140(bus.state.get()), 0);
    EXPECT_EQ(s().pc, 0x06000142u);
    EXPECT_EQ(s().budget, 0);
    EXPECT_EQ(s().r[2], 0u);
    s().budget = 10;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000140(bus.state.get()), 1) << "resumes at the fall-through";
    EXPECT_EQ(s().r[2], 5u);
}

TEST_F(TranslateSh2Edge, LdcToSrBelowAPendingLevelStopsRightAfter) {
    s().pc = 0x06000160;
    s().budget = 100;
    s().irq_level = 5;
    // The mask sits in bits 4 to 7 of SR, so 0x40 gives level 4 and the pending level 5 may
    // interrupt. The function returns after this one cycle with R3 untouched, which lets the
    // caller take the interrupt before the next instruction.
    s().r[0] = 0x40;  // mask 4
    EXPECT_EQ(xlate_sh2_edge::sh2_06000160(bus.state.get()), 0);
    EXPECT_EQ(s().pc, 0x06000162u);
    EXPECT_EQ(s().sr, 0x40u);
    EXPECT_EQ(s().r[3], 0u);
    EXPECT_EQ(s().budget, 99);
}

TEST_F(TranslateSh2Edge, RteKeepsOnlyTheSrBits) {
    s().pc = 0x06000180;
    s().budget = 100;
    // RTE pops PC from the address in R15 and SR from the long after it, then adds 8 to R15. The
    // bytes 06 00 01 00 are big-endian for 0x06000100, and the SR long is all ones so that every
    // bit outside the mask would show if it were kept.
    s().r[15] = 0x06030000;
    bus.sdram[0x30000] = 0x06;
    bus.sdram[0x30001] = 0x00;
    bus.sdram[0x30002] = 0x01;
    bus.sdram[0x30003] = 0x00;
    std::fill(bus.sdram.begin() + 0x30004, bus.sdram.begin() + 0x30008, 0xFF);
    EXPECT_EQ(xlate_sh2_edge::sh2_06000180(bus.state.get()), 1) << "nothing pending";
    EXPECT_EQ(s().sr, sh2::kSrMask);
    EXPECT_EQ(s().pc, 0x06000100u);
    EXPECT_EQ(s().r[15], 0x06030008u);
    EXPECT_EQ(s().budget, 100 - 5);
}

TEST_F(TranslateSh2Edge, UndefinedInstructionRaisesTheIllegalInstructionException) {
    // The case means something only while the decoder rejects this word, so that is settled before
    // the function runs.
    ASSERT_EQ(sh2::decode(0x060001A0, 0xFFFD).op, sh2::Op::Invalid);
    std::uint32_t const x = 0x06030000;
    s().pc = 0x060001A0;
    s().budget = 10;
    s().r[15] = x;
    s().vbr = 0x06000000;
    s().sr = 0x31;
    EXPECT_EQ(xlate_sh2_edge::sh2_060001A0(bus.state.get()), 1);
    // Reads a big-endian long from the SDRAM array, whose index is the low 18 bits of the address.
    // The first byte is widened to unsigned before the shift by 24, since a value of 0x80 or more
    // would otherwise reach the sign bit of an int.
    auto long_at = [this](std::uint32_t a) {
        std::uint32_t const o = a & 0x3FFFF;
        return static_cast<std::uint32_t>(bus.sdram[o]) << 24 | bus.sdram[o + 1] << 16 |
               bus.sdram[o + 2] << 8 | bus.sdram[o + 3];
    };
    // The exception pushes SR first and then the PC of the undefined word itself, so R15 ends 8
    // lower. The new PC, 0x06000120, is the handler address taken from the vector table at VBR.
    EXPECT_EQ(long_at(x - 4), 0x31u);
    EXPECT_EQ(long_at(x - 8), 0x060001A0u);
    EXPECT_EQ(s().r[15], x - 8);
    EXPECT_EQ(s().pc, 0x06000120u);
    EXPECT_EQ(s().budget, 9);
    s().pc = 0x060001A0;
    s().irq_level = 9;  // above the mask: the stop test fails
    EXPECT_EQ(xlate_sh2_edge::sh2_060001A0(bus.state.get()), 0);
}

TEST_F(TranslateSh2Edge, AccessesUseTheAddressClassesAndAlignment) {
    struct Case {
        char const* name;
        std::uint32_t long_address;
        std::uint32_t expect;
    };
    // Each byte tells its own offset, so a loaded long shows which address was really read: offset
    // 0 gives A0A1A2A3 and offset 0x10 gives B0B1B2B3.
    for (std::uint32_t i = 0; i < 0x20; ++i) bus.sdram[i] = static_cast<std::uint8_t>(0xA0 + i);
    bus.cache[2] = 0x81;
    bus.cache[3] = 0x23;
    Case const cases[] = {
        {"long at 0x06000002 reads 0x06000000", 0x06000002, 0xA0A1A2A3},
        {"0x26000010 mirrors 0x06000010", 0x26000010, 0xB0B1B2B3},
    };
    for (Case const& c : cases) {
        s().pc = 0x060001C0;
        s().budget = 100;
        s().r[1] = c.long_address;
        // Cache RAM repeats every 0x1000 bytes, so this address reaches bytes 2 and 3. They hold
        // 0x8123, whose top bit is set so that the sign extension is visible.
        s().r[3] = 0xC0001002;
        s().r[5] = 0x5A;
        s().r[6] = 0xC0000013;  // cache line 0 holds code: the write goes to write8
        bus.log.clear();
        EXPECT_EQ(xlate_sh2_edge::sh2_060001C0(bus.state.get()), 1) << c.name;
        EXPECT_EQ(s().r[2], c.expect) << c.name;
        EXPECT_EQ(s().r[4], 0xFFFF8123u) << "word of cache RAM bytes 2-3, sign-extended";
        ASSERT_EQ(bus.log.size(), 1u) << c.name;
        // The last field is the budget the callback saw. It is 97 of 100, so the cycles spent
        // before the store must already be in the record when the bus is called.
        EXPECT_EQ(bus.log[0], (sh2_translated_test::Access{'B', 0xC0000013, 0x5A, 97})) << c.name;
    }
}

TEST_F(TranslateSh2Edge, StoresIntoOwnCodeHandTheRestToTheInterpreter) {
    // A store of the byte already there changes nothing.
    s().pc = 0x06000200;
    s().budget = 100;
    // R2 points at the low byte of the ADD at 0x06000202, which is its immediate. Writing back the
    // byte already there must not count as a code change, so the translated code carries on. The
    // second run relies on R2 still holding this address.
    s().r[1] = bus.sdram[0x203];
    s().r[2] = 0x06000203;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000200(bus.state.get()), 1);
    EXPECT_EQ(s().r[3], 1u);
    EXPECT_EQ(s().r[4], 1u);
    EXPECT_EQ(s().budget, 100 - 6);
    // A store that changes ADD #1,R3 into ADD #5,R3: PC moves on, and the
    // interpreter runs the changed code to the end of its block.
    s().pc = 0x06000200;
    s().budget = 100;
    s().r[1] = 5;
    s().r[3] = 0;
    s().r[4] = 0;
    s().pr = 0x06000100;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000200(bus.state.get()), 1);
    EXPECT_EQ(s().r[3], 5u) << "the interpreter ran the new immediate";
    EXPECT_EQ(s().r[4], 1u);
    EXPECT_EQ(s().pc, 0x06000100u) << "one block: up to and with the RTS";
    EXPECT_EQ(s().budget, 100 - 6);
}

// The literal 0xFE10 is negative as a word and loads as 0xFFFFFE10. Changing its high byte to 0x12
// makes it positive, and the next run has to load 0x1210, which a value fixed at translation time
// could not give.
TEST_F(TranslateSh2Edge, WordLiteralIsSignExtended) {
    s().pc = 0x06000240;
    s().budget = 10;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000240(bus.state.get()), 1);
    EXPECT_EQ(s().r[1], 0xFFFFFE10u);
    // Literals are read when the instruction runs.
    bus.sdram[0x246] = 0x12;
    s().pc = 0x06000240;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000240(bus.state.get()), 1);
    EXPECT_EQ(s().r[1], 0x1210u);
}

TEST_F(TranslateSh2Edge, DirectCallAtDepthSixtyFourReturnsOne) {
    s().pc = 0x06000260;
    s().budget = 100;
    // At this depth the function makes no nested call. It finishes the BSR, leaving PC on the
    // callee and PR on the return point, and returns 1 with the callee not yet run, so R5 is still
    // 0. This bounds how deep guest calls can nest on the host stack.
    recomp::g_depth = 64;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000260(bus.state.get()), 1);
    EXPECT_EQ(s().pc, 0x06000280u);
    EXPECT_EQ(s().pr, 0x06000264u);
    EXPECT_EQ(s().r[5], 0u);
    recomp::g_depth = 0;
    s().pc = 0x06000260;
    s().pr = 0;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000260(bus.state.get()), 1);
    EXPECT_EQ(s().r[5], 9u) << "the callee ran nested";
    EXPECT_EQ(s().pc, 0x06000264u) << "the caller's own RTS returns to PR = 0x06000264";
    // The nested call must undo its own count, or the depth would creep up with each call until
    // direct calls stopped.
    EXPECT_EQ(recomp::g_depth, 0);
}

TEST_F(TranslateSh2Edge, CalleeReturningElsewhereEndsTheCallerWithItsResult) {
    s().pc = 0x06000320;
    s().budget = 100;
    // The callee loads PR from R8, so its RTS goes to 0x06000100 and not to the caller's return
    // point. The caller has to compare PC after the nested call and leave when it differs, or it
    // would run code the guest never returned to.
    s().r[8] = 0x06000100;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000320(bus.state.get()), 1);
    EXPECT_EQ(s().pc, 0x06000100u) << "where the callee's RTS went";
    EXPECT_EQ(s().r[7], 0u) << "the caller's return point did not run";
    EXPECT_EQ(s().budget, 100 - 3 - 1 - 2 - 1) << "BSR and slot, LDS, RTS and slot";
    EXPECT_EQ(recomp::g_depth, 0);

    // Out of budget at the callee's RTS: its 0 is the caller's result.
    s().pc = 0x06000320;
    // The path costs 7 cycles, so 6 runs out exactly at the callee's RTS and leaves -1. PC is the
    // same as in the first run and only the result differs.
    s().budget = 6;
    s().r[7] = 0;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000320(bus.state.get()), 0);
    EXPECT_EQ(s().pc, 0x06000100u);
    EXPECT_EQ(s().r[7], 0u);
}

// One real iteration of 5 cycles takes 23 to 18, then four more are charged without running: 20
// cycles, down to -2. That is where five real iterations would end, so skipping doesn't shift the
// guest's timing.
TEST_F(TranslateSh2Edge, PollingLoopOnACommunicationWordSkipsTheSlice) {
    s().pc = 0x060002A0;
    s().budget = 23;
    s().r[1] = kCommWord;
    bus.zero_reads = true;  // T stays set: the loop waits
    bus.log.clear();
    EXPECT_EQ(xlate_sh2_edge::sh2_060002A0(bus.state.get()), 0);
    EXPECT_EQ(s().budget, -2);
    EXPECT_EQ(s().pc, 0x060002A0u);
    EXPECT_EQ(recomp::g_idle_skipped[1], 20u);
    EXPECT_EQ(bus.log.size(), 1u) << "one real iteration";
}

TEST_F(TranslateSh2Edge, PollingLoopWithAStableWindowSkipsOneThenRunsOne) {
    s().pc = 0x060002A0;
    s().budget = 23;
    s().r[1] = kOtherRegister;
    bus.zero_reads = true;
    bus.log.clear();
    EXPECT_EQ(xlate_sh2_edge::sh2_060002A0(bus.state.get()), 0);
    // 23 -> 18 real, 13 skipped, 8 real, 3 skipped, -2 real.
    EXPECT_EQ(s().budget, -2);
    EXPECT_EQ(recomp::g_idle_skipped[1], 10u);
    ASSERT_EQ(bus.log.size(), 3u);
    // The real reads lie 10 cycles apart. The iteration between two of them would read only 5
    // cycles after the last one, inside the 9-cycle window, so it can be skipped; the next would
    // read after 10 and has to ask the bus again.
    EXPECT_EQ(bus.log[0].budget, 22);
    EXPECT_EQ(bus.log[1].budget, 12);
    EXPECT_EQ(bus.log[2].budget, 2);
    recomp::g_idle_skip = false;
    s().pc = 0x060002A0;
    s().budget = 23;
    bus.log.clear();
    EXPECT_EQ(xlate_sh2_edge::sh2_060002A0(bus.state.get()), 0);
    EXPECT_EQ(bus.log.size(), 5u) << "with idle skip off every iteration runs";
}

// A taken iteration costs 4 cycles and the last one, which falls through, costs 2. With R0 = 16,
// fifteen iterations are skipped for 60 cycles and the last runs for real, so 100 - 60 - 2 leaves
// 38 with R0 and T as a full run would set them.
TEST_F(TranslateSh2Edge, DelayLoopSkipsToTheLastIteration) {
    s().pc = 0x060002C0;
    s().budget = 100;
    s().r[0] = 16;
    EXPECT_EQ(xlate_sh2_edge::sh2_060002C0(bus.state.get()), 1) << "SLEEP is the interpreter's";
    EXPECT_EQ(s().r[0], 0u);
    EXPECT_EQ(sh2::t_bit(s()), 1u);
    EXPECT_EQ(s().budget, 38);
    EXPECT_EQ(s().pc, 0x060002C4u);
    EXPECT_EQ(recomp::g_idle_skipped[1], 60u);
    // Budget short of the count: PC stays at the head.
    s().pc = 0x060002C0;
    // Three iterations of 4 cycles take 10 to -2, so R0 drops from 16 to 13. The skip may not go
    // past the slice, however many iterations remain.
    s().budget = 10;
    s().r[0] = 16;
    EXPECT_EQ(xlate_sh2_edge::sh2_060002C0(bus.state.get()), 0);
    EXPECT_EQ(s().r[0], 13u);
    EXPECT_EQ(s().budget, -2);
    EXPECT_EQ(s().pc, 0x060002C0u);
    // Reached with no budget, R0 = 1: one iteration, which falls through.
    s().pc = 0x060002C0;
    s().budget = 0;
    s().r[0] = 1;
    EXPECT_EQ(xlate_sh2_edge::sh2_060002C0(bus.state.get()), 0);
    EXPECT_EQ(s().r[0], 0u);
    EXPECT_EQ(s().pc, 0x060002C4u);
    EXPECT_EQ(s().budget, -2);
}

// The second call sees R6 as 0x21, not 0x10, so the first pass's changes were in the record before
// the hook ran again. A register held in a host local has to be written out before the hook and
// read back after it.
TEST_F(TranslateSh2Edge, HookedPcReachedTwiceCallsTheHookTwice) {
    s().pc = 0x060002E0;
    s().budget = 100;
    EXPECT_EQ(xlate_sh2_edge::sh2_060002E0(bus.state.get()), 1);
    ASSERT_EQ(bus.hooks.size(), 2u);
    EXPECT_EQ(bus.hooks[0], (sh2_translated_test::HookCall{0x060002E2, 0x10}));
    EXPECT_EQ(bus.hooks[1], (sh2_translated_test::HookCall{0x060002E2, 0x21}));
    EXPECT_EQ(s().r[6], 0x22u) << "the hook's change to R6 is used";
}

TEST_F(TranslateSh2Edge, RewrittenImmediateIsReadAtRunTime) {
    s().pc = 0x06000300;
    s().budget = 10;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000300(bus.state.get()), 1);
    EXPECT_EQ(s().r[1], 3u);
    bus.sdram[0x301] = 0xF0;  // as the game patches rewrite it: no counter moves
    s().pc = 0x06000300;
    EXPECT_EQ(xlate_sh2_edge::sh2_06000300(bus.state.get()), 1);
    EXPECT_EQ(s().r[1], 0xFFFFFFF0u);
    s().pc = 0x06000300;
    // The vector is a temporary that lives until the call has returned, so the pointer stays valid
    // for as long as it is used.
    EXPECT_TRUE(recomp::sh2_callee_valid(bus.state.get(), std::vector<std::uint32_t>(1).data()))
        << "the rewritten byte is outside the function's code ranges";
}

// The tables: entries sorted and unique, each function's ranges contiguous
// rows in address order, ROM offsets by the image's SDRAM base, indexes = rank.
TEST(TranslateSh2Tables, RowsFollowTheirRules) {
    auto const t = xlate_sh2_edge::sh2_tables();
    ASSERT_FALSE(t.sh2_entries.empty());
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < t.sh2_entries.size(); ++i) {
        auto const& e = t.sh2_entries[i];
        if (i > 0) {
            EXPECT_LT(t.sh2_entries[i - 1].address, e.address);
        }
        ASSERT_LT(e.function, t.sh2_function_count);
        // The sum is taken in 64 bits so that a bad row can't wrap round and pass. It has to hold
        // before the loop below indexes the ranges.
        ASSERT_LE(std::uint64_t{e.first_range} + e.range_count, t.sh2_ranges.size());
        for (std::uint32_t k = e.first_range; k < e.first_range + e.range_count; ++k) {
            auto const& r = t.sh2_ranges[k];
            EXPECT_EQ(r.rom_offset, r.address - 0x06000000u);
            if (k > e.first_range) {
                auto const& p = t.sh2_ranges[k - 1];
                // Strictly less, since two ranges that touch should have been a single row.
                EXPECT_LT(p.address + p.length, r.address) << "maximal, ascending runs";
            }
        }
        if (e.address == 0x06000300) {
            EXPECT_EQ(e.range_count, 2u) << "split around the rewritten byte";
        }
    }
    for (std::uint32_t start : {0x06000100u, 0x06000120u, 0x06000200u, 0x06000300u}) {
        auto const it = std::find_if(t.sh2_entries.begin(), t.sh2_entries.end(),
                                     [start](auto const& e) { return e.address == start; });
        ASSERT_NE(it, t.sh2_entries.end());
        starts.push_back(it->function);
    }
    // A function's index is its place among the sorted starts: 0x06000200 comes after seven
    // others, from 0x06000100 to 0x060001C0, and so has index 7.
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 1, 7, 14}));
}

}  // namespace
