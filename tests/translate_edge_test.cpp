// Translated functions of the edge-case fixtures, called directly on a small
// flat bus: each case checks what the function returns and leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "recomp_m68k.h"
#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"
#include "tests/support/guest.h"

namespace {

// Runs translated 68000 routines one call at a time against a fake machine and checks the
// processor state they leave. A test builds a Bus, which loads the guest program and wires a State
// to it, sets the program counter, registers and cycle budget, then calls the routine directly.
// Pages with a pointer are accessed as memory, while null pages reach callbacks that append to a
// log, so a test can tell which accesses took place. The result is 0 when a routine stops for a
// spent budget or a pending interrupt, and 1 when control has left it or the program counter was
// no entry. Call depth and idle skipping are globals shared between tests, so the fixture resets
// them before each one.
struct Access {
    char kind;  // 'b' byte read, 'w' word read, 'B' byte write, 'W' word write
    std::uint32_t address;
    std::uint32_t value;
    std::int32_t budget;
};

// Pages 0x00-0x0F and 0xFF are memory; the rest go to logged callbacks.
struct Bus {
    std::vector<std::uint8_t> low = std::vector<std::uint8_t>(0x100000, 0);
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<Access> log;
    // Holds raw pointers into low and work and, through its bus field, to this object, so a Bus
    // must stay where it was built: a copy's state would still point at the original.
    m68k::State s{};
    std::uint32_t read_value = 0;
    std::int32_t budget_change_once = 0;  // subtracted from the budget at the first read
    std::vector<std::uint32_t> hooked;
    std::uint32_t hook_pc_list[1] = {0x1402};

    // The image is copied first and the two exception vectors are written afterwards, so the
    // vectors win over whatever the image holds at 0x14 and 0x20. Pages outside the seventeen set
    // here keep the null pointers from the zeroed state.
    Bus() {
        auto const image = quarvel::testing::guest_program("translate_edge");
        std::copy(image.begin(), image.end(), low.begin());
        for (int i = 0; i < 16; ++i) {
            s.read_pages[i] = low.data() + i * 0x10000;
            s.write_pages[i] = low.data() + i * 0x10000;
        }
        s.read_pages[0xFF] = work.data();
        s.write_pages[0xFF] = work.data();
        s.bus = this;
        s.read8 = [](void* b, std::uint32_t a) -> std::uint8_t {
            return static_cast<std::uint8_t>(static_cast<Bus*>(b)->read('b', a));
        };
        s.read16 = [](void* b, std::uint32_t a) -> std::uint16_t {
            return static_cast<std::uint16_t>(static_cast<Bus*>(b)->read('w', a));
        };
        s.write8 = [](void* b, std::uint32_t a, std::uint32_t v) {
            auto* bus = static_cast<Bus*>(b);
            bus->log.push_back({'B', a, v, bus->s.budget});
        };
        s.write16 = [](void* b, std::uint32_t a, std::uint32_t v) {
            auto* bus = static_cast<Bus*>(b);
            bus->log.push_back({'W', a, v, bus->s.budget});
        };
        s.s = 1;
        s.mask = 7;
        // This lies in page 0xFF, at offset 0xFF00 of work. The long there is zero, so a routine's
        // outermost RTS returns to address 0.
        s.a[7] = 0x00FFFF00;
        set_long(0x14, 0x00001E00);  // division by zero
        set_long(0x20, 0x00001F00);  // privilege violation
    }

    // The budget is logged before the one-time change is applied, so the entry shows what the
    // translated code had charged up to the access. Clearing the change makes later reads leave
    // the budget alone.
    std::uint32_t read(char kind, std::uint32_t address) {
        log.push_back({kind, address, read_value, s.budget});
        s.budget -= budget_change_once;
        budget_change_once = 0;
        return read_value;
    }

    // Stores big-endian, as the 68000 reads it: shifts of 24, 16, 8 and 0 put the high byte at the
    // lowest address. The address indexes low directly.
    void set_long(std::uint32_t address, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            low[address + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    // Looks in work whatever the upper address bits say: 0xFFFEFC becomes offset 0xFEFC. The top
    // byte is widened before the shift so that a value of 0x80 or more does not shift into the
    // sign bit of an int.
    [[nodiscard]] std::uint32_t long_at(std::uint32_t address) const {
        std::uint32_t const a = address & 0xFFFF;
        return static_cast<std::uint32_t>(work[a]) << 24 | work[a + 1] << 16 | work[a + 2] << 8 |
               work[a + 3];
    }
    [[nodiscard]] std::uint32_t word_at(std::uint32_t address) const {
        std::uint32_t const a = address & 0xFFFF;
        return static_cast<std::uint32_t>(work[a]) << 8 | work[a + 1];
    }
};

class TranslateEdge : public ::testing::Test {
protected:
    void SetUp() override {
        recomp::g_depth = 0;
        recomp::g_idle_skip = true;
        recomp::g_idle_skipped[0] = 0;
    }
};

TEST_F(TranslateEdge, NonEntryPcReturnsOneAndChangesNothing) {
    Bus bus;
    bus.s.pc = 0x1002;  // the BNE inside the region, no entry
    bus.s.budget = 50;
    m68k::State const before = bus.s;
    EXPECT_EQ(xlate_edge::m68k_001000(&bus.s), 1);
    EXPECT_EQ(std::memcmp(&before, &bus.s, sizeof before), 0);
    // The program counter now differs from the saved copy, so the registers and budget are
    // compared separately instead of the whole state.
    bus.s.pc = 0x1000;
    EXPECT_EQ(xlate_edge::m68k_001100(&bus.s), 1) << "another function's start is no entry";
    EXPECT_EQ(std::memcmp(&before.d, &bus.s.d, sizeof before.d), 0);
    EXPECT_EQ(bus.s.budget, 50);
}

TEST_F(TranslateEdge, BccNotTakenWithBudgetSpentStopsAtTheFallThrough) {
    Bus bus;
    bus.s.pc = 0x1000;
    bus.s.d[0] = 0;
    bus.s.budget = 4;  // TST.W Dn takes it all
    EXPECT_EQ(xlate_edge::m68k_001000(&bus.s), 0);
    EXPECT_EQ(bus.s.pc, 0x1004u);
    // The test takes 4 and the untaken branch 8, giving -8. The budget is already 0 before the
    // branch, yet the routine stops only after it, because 0x1002 is no entry to resume from.
    EXPECT_EQ(bus.s.budget, 4 - 4 - 8);
    EXPECT_EQ(bus.s.d[1], 0u);
    // The program counter stays at 0x1004 from the first call, so this call continues there; the
    // remaining two instructions cost 4 and 16.
    bus.s.budget = 100;
    EXPECT_EQ(xlate_edge::m68k_001000(&bus.s), 1) << "resumes at the fall-through and returns";
    EXPECT_EQ(bus.s.d[1], 1u);
    EXPECT_EQ(bus.s.budget, 100 - 4 - 16);
}

TEST_F(TranslateEdge, CallAtFullDepthReturnsOneAtTheCallee) {
    Bus bus;
    bus.s.pc = 0x1100;
    bus.s.budget = 1000;
    // With no depth left the call is not nested: the return address is pushed, the program counter
    // is set to the callee and 1 is returned, leaving the callee to be run from outside.
    recomp::g_depth = recomp::kMaxDepth;
    EXPECT_EQ(xlate_edge::m68k_001100(&bus.s), 1);
    EXPECT_EQ(bus.s.pc, 0x1120u);
    EXPECT_EQ(bus.s.a[7], 0x00FFFEFCu);
    EXPECT_EQ(bus.long_at(0xFFFEFC), 0x1104u) << "the return address is pushed";
    EXPECT_EQ(bus.s.d[2], 0u) << "the callee did not run";
    EXPECT_EQ(recomp::g_depth, recomp::kMaxDepth);

    Bus unlimited;
    unlimited.s.pc = 0x1100;
    unlimited.s.budget = 1000;
    recomp::g_depth = 0;
    // The return address of the outer routine is a zero long on the stack.
    EXPECT_EQ(xlate_edge::m68k_001100(&unlimited.s), 1);
    EXPECT_EQ(unlimited.s.d[1], 2u);
    EXPECT_EQ(unlimited.s.d[2], 3u);
    EXPECT_EQ(recomp::g_depth, 0);
}

TEST_F(TranslateEdge, CalleeReturningElsewhereEndsTheCaller) {
    Bus bus;
    bus.s.pc = 0x1200;
    bus.s.budget = 1000;
    EXPECT_EQ(xlate_edge::m68k_001200(&bus.s), 1);
    // The callee came back to 0x1280 instead of the address after the call, so the caller must
    // give up and return with that program counter rather than carry on.
    EXPECT_EQ(bus.s.pc, 0x1280u);
    EXPECT_EQ(bus.s.d[3], 0u) << "nothing after the call ran";
}

struct PollCase {
    char const* name;
    int (*function)(m68k::State*);
    std::uint32_t start;
    std::int32_t budget_change_once;
    std::int32_t budget_after;
    std::uint64_t skipped;
    // Passes that really ran, counted as bus log entries; skipped passes leave none.
    std::size_t reads;
    // The indexed loops read at A0 + 4 + the index (D1.W at 0x1800, A1.L at 0x1840).
    std::uint32_t a0 = 0;
    std::uint32_t d1 = 0;
    std::uint32_t a1 = 0;
};

// A pass at 0x1300 costs 26: one real pass leaves 74, and three skipped ones take 78, ending at
// -4. With the budget moved by 2 during the first read, that pass leaves 72, a second real pass
// 46, and two skipped ones take 52, ending at -6. For the indexed cases, 0xA15120 + 4 - 4 and
// 0xA0D11C + 4 + 0x8000 both give 0xA15120; the upper half of D1 must be ignored, but A1 must not
// be cut to a word.
PollCase const kPollCases[] = {
    {"communication register: one pass, then three skipped", xlate_edge::m68k_001300, 0x1300, 0, -4,
     78, 1},
    {"32X VDP register: pass by pass", xlate_edge::m68k_001340, 0x1340, 0, -4, 0, 4},
    {"a pass whose callback moved the budget is not skipped", xlate_edge::m68k_001300, 0x1300, 2,
     -6, 52, 2},
    // 24 cycles a pass: the first leaves 76, then four are skipped.
    {"an index word, sign-extended, onto a communication register: skipped",
     xlate_edge::m68k_001800, 0x1800, 0, -20, 96, 1, 0x00A15120, 0x0001FFFC},
    {"an index word onto a 32X VDP register: pass by pass", xlate_edge::m68k_001800, 0x1800, 0, -20,
     0, 5, 0x00A15100, 0x00000087},
    {"a whole address register index onto a communication register: skipped",
     xlate_edge::m68k_001840, 0x1840, 0, -20, 96, 1, 0x00A0D11C, 0, 0x00008000},
};

TEST_F(TranslateEdge, PollingLoops) {
    for (PollCase const& c : kPollCases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so the counter has to be cleared for each case.
        recomp::g_idle_skipped[0] = 0;
        Bus bus;
        // A constant 1 keeps the loops waiting, so they end by running out of budget, back at
        // their start.
        bus.read_value = 1;
        bus.budget_change_once = c.budget_change_once;
        bus.s.pc = c.start;
        bus.s.budget = 100;
        bus.s.a[0] = c.a0;
        bus.s.d[1] = c.d1;
        bus.s.a[1] = c.a1;
        EXPECT_EQ(c.function(&bus.s), 0);
        EXPECT_EQ(bus.s.pc, c.start);
        EXPECT_EQ(bus.s.budget, c.budget_after);
        EXPECT_EQ(recomp::g_idle_skipped[0], c.skipped);
        EXPECT_EQ(bus.log.size(), c.reads);
    }
    recomp::g_idle_skipped[0] = 0;
    // The final budget is the same -4 as with skipping on: four real passes of 26 cost what one
    // real and three skipped ones do.
    recomp::g_idle_skip = false;
    Bus bus;
    bus.read_value = 1;
    bus.s.pc = 0x1300;
    bus.s.budget = 100;
    EXPECT_EQ(xlate_edge::m68k_001300(&bus.s), 0);
    EXPECT_EQ(bus.s.budget, -4);
    EXPECT_EQ(bus.log.size(), 4u) << "with the fast-forward off every pass reads";
    EXPECT_EQ(recomp::g_idle_skipped[0], 0u);
}

// 0x1880 runs on into the start 0x1882: entered there, it runs as the
// function of that start does. Its RTS is no key and stays no entry.
TEST_F(TranslateEdge, AFunctionRunsFromAnotherFunctionsKeyInItsCode) {
    Bus holder;
    Bus own;
    for (Bus* bus : {&holder, &own}) {
        bus->s.pc = 0x1882;
        bus->s.d[0] = 5;
        bus->s.budget = 100;
    }
    EXPECT_EQ(xlate_edge::m68k_001880(&holder.s), 1);
    EXPECT_EQ(xlate_edge::m68k_001882(&own.s), 1);
    // Fields are compared one by one because the two states hold pointers to different buses and
    // could never match as a whole.
    EXPECT_EQ(holder.s.d[0], 6u);
    EXPECT_EQ(holder.s.d[0], own.s.d[0]);
    EXPECT_EQ(holder.s.a[7], own.s.a[7]);
    EXPECT_EQ(holder.s.pc, own.s.pc);
    EXPECT_EQ(holder.s.budget, own.s.budget);
    Bus bus;
    bus.s.pc = 0x1884;
    bus.s.budget = 100;
    m68k::State const before = bus.s;
    EXPECT_EQ(xlate_edge::m68k_001880(&bus.s), 1);
    EXPECT_EQ(std::memcmp(&before, &bus.s, sizeof before), 0);
}

TEST_F(TranslateEdge, HookInALoopIsCalledEachPassAndItsRegistersAreUsed) {
    Bus bus;
    // The lambda captures nothing, so it finds its Bus through the state's bus pointer.
    bus.s.hook = [](m68k::State* s, std::uint32_t pc) {
        auto* b = static_cast<Bus*>(s->bus);
        b->hooked.push_back(pc);
        s->d[2] += 10;
    };
    bus.s.hook_pcs = bus.hook_pc_list;
    bus.s.hook_count = 1;
    bus.s.pc = 0x1400;
    bus.s.budget = 1000;
    bus.s.d[2] = 1;
    EXPECT_EQ(xlate_edge::m68k_001400(&bus.s), 1);
    EXPECT_EQ(bus.hooked, (std::vector<std::uint32_t>{0x1402, 0x1402}));
    // The hook runs before D2 is used in each pass: 1 becomes 11, then 21, and D4 sums both to 32.
    EXPECT_EQ(bus.s.d[4], 11u + 21u);
}

TEST_F(TranslateEdge, SrWriteWithAPendingInterruptStops) {
    Bus bus;
    bus.s.pc = 0x1500;
    bus.s.budget = 1000;
    // The mask starts at 7, which holds level 4 back. Once the write lowers it to 3 the interrupt
    // is due, so the routine stops after that instruction with most of its budget left.
    bus.s.irq_level = 4;
    EXPECT_EQ(xlate_edge::m68k_001500(&bus.s), 0);
    EXPECT_EQ(bus.s.pc, 0x1504u);
    EXPECT_EQ(bus.s.mask, 3);
    EXPECT_EQ(bus.s.d[5], 0u);
    EXPECT_EQ(bus.s.budget, 1000 - 16);
}

TEST_F(TranslateEdge, SrWriteInUserModeRaisesThePrivilegeViolation) {
    Bus bus;
    bus.s.pc = 0x1500;
    bus.s.budget = 1000;
    bus.s.s = 0;
    // In user mode A7 is the user stack and the supervisor one waits here. The exception must swap
    // them before pushing, which is why the frame is looked for just below 0xFFFF00 and not
    // 0xFFF000.
    bus.s.other_sp = 0x00FFFF00;  // the supervisor stack
    bus.s.a[7] = 0x00FFF000;
    EXPECT_EQ(xlate_edge::m68k_001500(&bus.s), 1);
    EXPECT_EQ(bus.s.pc, 0x1F00u);
    EXPECT_EQ(bus.s.s, 1);
    EXPECT_EQ(bus.long_at(0xFFFEFC), 0x1500u) << "its own address is pushed";
    EXPECT_EQ(bus.s.d[5], 0u);
    // The refused instruction is still charged its 16, and the exception adds 34.
    EXPECT_EQ(bus.s.budget, 1000 - 16 - 34);
}

TEST_F(TranslateEdge, DivisionByZeroPushesTheNextAddress) {
    Bus bus;
    bus.s.pc = 0x1600;
    bus.s.budget = 1000;
    bus.s.d[0] = 1234;
    bus.s.d[1] = 0;
    EXPECT_EQ(xlate_edge::m68k_001600(&bus.s), 1);
    EXPECT_EQ(bus.s.pc, 0x1E00u);
    // Unlike the privilege violation, which pushes the address of the instruction itself, this
    // pushes the one after the two-byte division. The dividend in D0 stays as it was.
    EXPECT_EQ(bus.long_at(0xFFFEFC), 0x1602u);
    EXPECT_EQ(bus.s.d[0], 1234u);
    EXPECT_EQ(bus.s.d[5], 0u);
}

TEST_F(TranslateEdge, LongReadAcrossPagesIsTwoWordReadsHighFirst) {
    Bus bus;
    bus.s.pc = 0x1700;
    bus.s.budget = 1000;
    // Clearing both pages sends each half of the long, which starts at 0x0AFFFE, to the word
    // callback.
    bus.s.read_pages[0x0A] = nullptr;
    bus.s.read_pages[0x0B] = nullptr;
    bus.read_value = 0x1234;
    (void)xlate_edge::m68k_001700(&bus.s);  // ends at the RTS
    ASSERT_EQ(bus.log.size(), 2u);
    EXPECT_EQ(bus.log[0].kind, 'w');
    EXPECT_EQ(bus.log[0].address, 0x0AFFFEu);
    EXPECT_EQ(bus.log[1].address, 0x0B0000u);
    EXPECT_EQ(bus.log[0].budget, 1000 - 20) << "charged before the access";
    EXPECT_EQ(bus.s.d[0], 0x12341234u);

    Bus mixed;
    mixed.s.pc = 0x1700;
    mixed.s.budget = 1000;
    mixed.s.read_pages[0x0A] = nullptr;
    // Only the first page is a callback here, so the low half comes from these two bytes and the
    // high half from read_value. Each half must pick its own page.
    mixed.low[0xB0000] = 0xAB;
    mixed.low[0xB0001] = 0xCD;
    mixed.read_value = 0x5678;
    (void)xlate_edge::m68k_001700(&mixed.s);
    ASSERT_EQ(mixed.log.size(), 1u);
    EXPECT_EQ(mixed.log[0].address, 0x0AFFFEu);
    EXPECT_EQ(mixed.s.d[0], 0x5678ABCDu);
}

TEST_F(TranslateEdge, OddWordAddressUsesTheEvenOne) {
    Bus bus;
    bus.s.pc = 0x1780;
    bus.s.budget = 1000;
    bus.s.read_pages[0x0A] = nullptr;
    bus.read_value = 0x4321;
    (void)xlate_edge::m68k_001780(&bus.s);
    ASSERT_EQ(bus.log.size(), 1u);
    EXPECT_EQ(bus.log[0].kind, 'w');
    EXPECT_EQ(bus.log[0].address, 0x0A0000u);
    EXPECT_EQ(bus.s.d[0] & 0xFFFF, 0x4321u);
}

TEST_F(TranslateEdge, TablesAreSortedUniqueAndNameTheirStarts) {
    auto const tables = xlate_edge::m68k_tables();
    ASSERT_FALSE(tables.m68k_entries.empty());
    for (std::size_t i = 1; i < tables.m68k_entries.size(); ++i) {
        // Strictly less checks order and uniqueness together, since a repeated key would fail too.
        EXPECT_LT(tables.m68k_entries[i - 1].key, tables.m68k_entries[i].key);
    }
    auto const fn_of = [&](std::uint32_t key) -> recomp::M68kFn {
        for (auto const& e : tables.m68k_entries) {
            if (e.key == key) return e.fn;
        }
        return nullptr;
    };
    EXPECT_EQ(fn_of(0x1000), &xlate_edge::m68k_001000);
    EXPECT_EQ(fn_of(0x1120), &xlate_edge::m68k_001120) << "a start names its own function";
    // 0x1104 follows the call at 0x1100, so execution can re-enter the caller there after the
    // callee was run separately.
    EXPECT_EQ(fn_of(0x1104), &xlate_edge::m68k_001100) << "a return address is an entry";
    EXPECT_EQ(fn_of(0x1002), nullptr);
    EXPECT_EQ(xlate_edge::kM68kFunctionCount, 16u);
    for (std::size_t i = 1; i < tables.rom_code.size(); ++i) {
        // Ranges that merely touch fail as well: the end of one must lie below the start of the
        // next, so neighbours have to be joined into one range.
        EXPECT_LT(tables.rom_code[i - 1].rom_offset + tables.rom_code[i - 1].length,
                  tables.rom_code[i].rom_offset)
            << "ranges are merged and apart";
    }
    EXPECT_EQ(tables.rom_code.front().rom_offset, 0x1000u);
    EXPECT_EQ(tables.rom_code.front().length, 8u);
}

}  // namespace
