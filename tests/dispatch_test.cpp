// The translated-code dispatch over the test image and its hand-written
// translated functions: binding, the native/interpreter split, bank keys,
// trampolines, the depth rule, the SH-2 code check and the statistics.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/sh2.h"
#include "tests/dispatch_tables_test_unit.h"
#include "tests/support/guest.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

using dispatch_test::g_trace;
using dispatch_test::kSh2RomOffset;
using quarvel::DispatchTarget;
using quarvel::RecompStats;

// Addresses from 0x900000 to 0x9FFFFF depend on the bank register, so their key carries the bank
// plus one above bit 23: bank 2 gives 0x03, and register value 7 counts as bank 3 and gives 0x04.
// The plus one keeps bank 0 apart from a plain address. The rows below test both edges of the
// window, where the bank is ignored, and an address beyond 24 bits, which has no key.
static_assert(recomp::m68k_key(0x9279DA, 2) == 0x039279DA);
static_assert(recomp::m68k_key(0x9279DA, 0) == 0x019279DA);
static_assert(recomp::m68k_key(0x9279DA, 7) == 0x049279DA);  // only bits 0-1 count
static_assert(recomp::m68k_key(0x900000, 1) == 0x02900000);
static_assert(recomp::m68k_key(0x8FFFFF, 3) == 0x008FFFFF);
static_assert(recomp::m68k_key(0xA00000, 3) == 0x00A00000);
static_assert(recomp::m68k_key(0x8F6E76, 2) == 0x008F6E76);
static_assert(recomp::m68k_key(0x1000000, 0) == recomp::kNoKey);

constexpr std::uint32_t kReturn = 0x000480;  // where the test's calls return to
constexpr std::uint32_t kSh2Return = 0x06001000;

// The test image as a loaded ROM, and the machine parts the dispatch reads.
struct Rig {
    quarvel::Rom rom;
    // This copy of the digest supplies the pointer that install passes to test_tables, so it has
    // to live as long as the rig.
    std::string sha1;
    std::uint16_t rom_bank = 0;
    std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(quarvel::kSdramSize, 0);
    std::vector<std::uint8_t> cache[2] = {std::vector<std::uint8_t>(quarvel::kCacheRamBytes, 0),
                                          std::vector<std::uint8_t>(quarvel::kCacheRamBytes, 0)};
    // This counter, owner_writes and cache_code_writes tell the dispatch when a past code check is
    // out of date. No bus runs here to move them, so a test that changes code in memory has to
    // raise the right one itself.
    std::uint32_t code_epoch = 1;
    // There is one counter for each of the five SH-2 functions in the tables, found by function
    // index.
    std::vector<std::uint32_t> owner_writes = std::vector<std::uint32_t>(5, 0);
    std::uint32_t cache_code_writes[2] = {1, 1};

    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x1000000, 0);  // 68000 space
    m68k::State m68k{};
    sh2::State sh2[2];

    Rig() {
        std::vector<std::uint8_t> const image = dispatch_test::test_image();
        // The length is that of the test image, while the buffer below is 4 MB filled with 0xFF.
        // The digest is taken over the image alone, so the filling does not affect it.
        rom.length = image.size();
        rom.image.assign(0x400000, 0xFF);
        std::memcpy(rom.image.data(), image.data(), image.size());
        rom.sha1 = quarvel::sha1_hex(image.data(), image.size());
        sha1 = rom.sha1;

        std::memcpy(memory.data(), image.data(), image.size());
        // The pages map the full 24-bit space as writable memory, the ROM area included. Tests can
        // therefore place instructions at any address with put16.
        for (int page = 0; page < 256; ++page) {
            m68k.read_pages[page] = memory.data() + page * 0x10000;
            m68k.write_pages[page] = memory.data() + page * 0x10000;
        }
        // The CPU starts in supervisor mode with interrupts masked at level 7, so nothing but the
        // called code moves the program counter.
        m68k.s = 1;
        m68k.mask = 7;
        m68k.a[7] = 0xFFFF00;
        m68k.budget = 1000;

        // The same SH-2 program goes into SDRAM and into the master's cache RAM. A translated
        // function is used only while memory equals the ROM's bytes, so these copies are what
        // makes the functions at 0x06000000 and 0xC0000000 usable.
        auto const code = quarvel::testing::guest_program("dispatch_sh2");
        std::memcpy(sdram.data(), code.data(), code.size());
        std::memcpy(cache[0].data(), code.data(), code.size());
        // Address 0x06000500 gets a plain return and has no entry in the tables, which gives tests
        // a place that must be interpreted.
        put_return(sdram.data() + 0x500);
        put_return(cache[1].data());  // the slave's cache RAM holds other code
        for (int cpu = 0; cpu < 2; ++cpu) {
            sh2::State& s = sh2[cpu];
            s.cpu = static_cast<std::uint8_t>(cpu);
            for (std::uint32_t page = 0; page < 16; ++page) {
                // SH-2 pages are 16 KB: 0x06000000 >> 14 is page 0x1800, and sixteen of them cover
                // the 256 KB of SDRAM. Both CPUs point at the same bytes, so a change made for one
                // is seen by the other.
                std::uint32_t const index = (0x06000000u >> 14) + page;
                s.read_pages[index] = sdram.data() + page * 0x4000;
                s.write_pages[index] = sdram.data() + page * 0x4000;
            }
            s.cache_data = cache[cpu].data();
            for (std::uint32_t line = 0; line < sh2::kCacheLineCount; ++line) {
                s.cache_lines[line] = cache[cpu].data() + line * 64;
            }
            // The rig has no bus behind these callbacks: reads give 0 and writes are dropped.
            s.read8 = [](void*, std::uint32_t) -> std::uint8_t { return 0; };
            s.read16 = [](void*, std::uint32_t) -> std::uint16_t { return 0; };
            s.read32 = [](void*, std::uint32_t) -> std::uint32_t { return 0; };
            s.write8 = [](void*, std::uint32_t, std::uint32_t) {};
            s.write16 = [](void*, std::uint32_t, std::uint32_t) {};
            s.write32 = [](void*, std::uint32_t, std::uint32_t) {};
            // The interrupt mask in bits 4 to 7 is 15, so no ordinary interrupt is accepted during
            // a test.
            s.sr = 0xF0;
            s.budget = 1000;
        }
    }

    // rts; nop
    static void put_return(std::uint8_t* at) {
        // The NOP is needed because an SH-2 RTS runs the instruction after it before the jump
        // takes effect.
        static constexpr std::uint8_t kCode[] = {0x00, 0x0B, 0x00, 0x09};
        std::memcpy(at, kCode, sizeof kCode);
    }

    // The target is made of pointers into this rig, so a bound rig must stay where it is in
    // memory, and later changes to its members reach the dispatch at once.
    [[nodiscard]] DispatchTarget target() {
        DispatchTarget t;
        t.machine = this;
        t.rom = &rom;
        t.rom_bank = &rom_bank;
        t.sdram = sdram.data();
        t.cache_ram[0] = cache[0].data();
        t.cache_ram[1] = cache[1].data();
        t.code_epoch = &code_epoch;
        t.owner_writes = &owner_writes;
        t.cache_code_writes = cache_code_writes;
        return t;
    }

    // The traces are reset along with each install, which also starts the dispatch counters over.
    // Tests that loop over cases install again for each one and can then expect absolute counts.
    [[nodiscard]] quarvel::RecompInstallPlan install(bool enable = true) {
        g_trace = {};
        return quarvel::recomp_install_tables(target(), enable,
                                              dispatch_test::test_tables(sha1.c_str()));
    }

    // Pushes the return address and jumps, as a JSR would.
    void call68(std::uint32_t pc) {
        m68k.a[7] -= 4;
        m68k::wr<4>(&m68k, m68k.a[7], kReturn);
        m68k.pc = pc;
    }

    // The SH-2 keeps its return address in PR, so unlike call68 nothing goes on a stack.
    void call_sh2(int cpu, std::uint32_t pc) {
        sh2[cpu].pr = kSh2Return;
        sh2[cpu].pc = pc;
    }

    void put16(std::uint32_t address, std::uint16_t value) {
        memory[address] = static_cast<std::uint8_t>(value >> 8);
        memory[address + 1] = static_cast<std::uint8_t>(value);
    }

    // JMP absolute long at `at` to `to`.
    void trampoline(std::uint32_t at, std::uint32_t to) {
        put16(at, 0x4EF9);
        put16(at + 2, static_cast<std::uint16_t>(to >> 16));
        put16(at + 4, static_cast<std::uint16_t>(to));
    }
};

// Keys for 68000 code are the entry address itself. SH-2 keys have the CPU number plus one above
// bit 31: 1 << 32 for the master and 2 << 32 for the slave. An address that was never interpreted
// gives 0.
std::uint64_t fallback_count(std::uint64_t key) {
    for (auto const& [k, count] : quarvel::recomp_fallback_counts()) {
        if (k == key) return count;
    }
    return 0;
}

class Dispatch : public ::testing::Test {
protected:
    // Each test gets a new rig, but the dispatch's tables, counters and binding are global and
    // survive from one test to the next. That is why a test installs its own rig before it runs
    // anything.
    std::unique_ptr<Rig> rig = std::make_unique<Rig>();
};

// --- The lookup table ------------------------------------------------------

TEST(EntryTable, GrowsInPowersOfTwoAndStaysAtMostHalfFull) {
    struct SizeCase {
        std::uint32_t keys;
        std::size_t capacity;
    };
    // The capacity is the smallest power of two, from 64 up, that holds twice the keys. 32 keys
    // fit in 64 slots, 33 need 66 and get 128, 1976 need 3952 and get 4096, and 13397 need 26794
    // and get 32768. An empty table has no slots at all.
    constexpr SizeCase kCases[] = {{0, 0},    {1, 64},      {32, 64},
                                   {33, 128}, {1976, 4096}, {13397, 32768}};
    for (SizeCase const& c : kCases) {
        recomp::EntryTable<std::uint32_t> table;
        for (std::uint32_t i = 0; i < c.keys; ++i) table.set(0x06000000u + 2 * i, i);
        EXPECT_EQ(table.keys.size(), c.capacity) << c.keys;
        EXPECT_EQ(table.count, c.keys);
        for (std::uint32_t i = 0; i < c.keys; ++i) {
            std::uint32_t const* value = table.find(0x06000000u + 2 * i);
            ASSERT_NE(value, nullptr) << i;
            EXPECT_EQ(*value, i);
        }
        // A key that was never set must give null even in the fullest table. The free slots are
        // what lets such a search come to an end.
        EXPECT_EQ(table.find(0x05FFFFFEu), nullptr);
    }
}

TEST(EntryTable, SetReplacesIgnoresTheEmptyKeyAndClearEmpties) {
    recomp::EntryTable<std::uint32_t> table;
    // The shift is 32 minus the number of slot bits: 32 without slots and 26 for the first 64. A
    // lookup has to work in the empty state too.
    EXPECT_EQ(table.shift, 32);
    EXPECT_EQ(table.find(5), nullptr);
    // 0xFFFFFFFF marks a free slot, so it cannot be stored as a key. Setting it changes nothing
    // and does not even make the table allocate.
    table.set(0xFFFFFFFFu, 1);
    EXPECT_EQ(table.count, 0u);
    EXPECT_TRUE(table.keys.empty());
    table.set(5, 1);
    table.set(5, 2);
    EXPECT_EQ(table.count, 1u);
    EXPECT_EQ(table.shift, 26);
    ASSERT_NE(table.find(5), nullptr);
    EXPECT_EQ(*table.find(5), 2u);
    EXPECT_EQ(table.find(0xFFFFFFFFu), nullptr);
    // The slot is the top six bits of key * 0x9E3779B1.
    EXPECT_EQ(table.slot_of(5), static_cast<std::uint32_t>(5u * 0x9E3779B1u) >> 26);
    table.clear();
    EXPECT_EQ(table.find(5), nullptr);
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(table.shift, 32);
    // Shifting a 32-bit value by 32 is undefined in C++, so the cleared table has to answer 0
    // without making that shift.
    EXPECT_EQ(table.slot_of(5), 0u);
}

// --- Install ----------------------------------------------------------------

TEST_F(Dispatch, RealBuildSaysNoTranslatedCodeIsPresent) {
    // The tables linked into this test program are empty, so the install must refuse them with the
    // text for a build without code, and not with the one for a different ROM.
    quarvel::RecompTables const generated = quarvel::generated_recomp_tables();
    EXPECT_TRUE(generated.m68k_entries.empty());
    EXPECT_TRUE(generated.sh2_entries.empty());
    EXPECT_EQ(generated.sh2_function_count, 0u);
    EXPECT_EQ(std::string(generated.rom_sha1), std::string(recomp::g_rom_sha1));
    quarvel::RecompInstallPlan const plan =
        quarvel::recomp_install_tables(rig->target(), true, generated);
    EXPECT_FALSE(plan.result.native);
    EXPECT_EQ(plan.result.text, "reference interpreters (no translated code in this build)");
}

TEST_F(Dispatch, DifferentDigestKeepsTheInterpretersAndSaysWhy) {
    std::string const other(40, '0');
    ::testing::internal::CaptureStderr();
    // The tables are complete and installing is allowed, so the digest is the only ground for
    // refusal. The log line is compared whole and names the digest the tables were made from, not
    // the one of the loaded ROM.
    quarvel::RecompInstallPlan const plan = quarvel::recomp_install_tables(
        rig->target(), true, dispatch_test::test_tables(other.c_str()));
    std::string const log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(plan.result.native);
    EXPECT_EQ(plan.result.text, "reference interpreters (generated code does not match this ROM)");
    EXPECT_EQ(log, "[W][recomp] generated code was built from a different ROM (" + other +
                       "); using interpreters\n");
}

TEST_F(Dispatch, DisabledInstallSaysSoAndLogsNothing) {
    ::testing::internal::CaptureStderr();
    // The digest would match here. The request alone decides, and as it is no fault, nothing is
    // logged.
    quarvel::RecompInstallPlan const plan = rig->install(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(plan.result.native);
    EXPECT_EQ(plan.result.text, "reference interpreters (recompiled code disabled by request)");
}

TEST_F(Dispatch, FailedInstallsLeaveTheTablesAndTheInstalledFlag) {
    ASSERT_TRUE(rig->install().result.native);
    std::string const other(40, 'a');
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(quarvel::recomp_install_tables(rig->target(), true,
                                                dispatch_test::test_tables(other.c_str()))
                     .result.native);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(rig->install(false).result.native);
    // Both refusals came after a good install, whose tables stay in force. The call to 0x200 below
    // proves it by running translated code.
    EXPECT_TRUE(quarvel::recomp_installed());
    EXPECT_TRUE(quarvel::dispatch_snapshot().native);
    rig->call68(0x200);
    recomp::m68k_exec(&rig->m68k);
    EXPECT_EQ(quarvel::recomp_stats().m68k_native, 1u);
}

TEST_F(Dispatch, InstallTextCountsTheTablesAndNamesPatchedCode) {
    // Each changed range is a start and a length. It counts as a patch for a CPU only if it shares
    // at least one byte with that CPU's code.
    struct PatchCase {
        char const* name;
        std::vector<quarvel::RomRange> changed;
        bool m68k, sh2;
    };
    std::string const base =
        "static recompilation (6 68K entry points, 6 SH-2 entry points, 5 SH-2 functions); "
        "interpreter fallback for uncovered code";
    // The 68000 code spans 0x200 to 0x40F. A change of 0x100 bytes at 0x100 ends at 0x1FF and
    // misses it, while one more byte reaches 0x200. The SH-2 code is the eight bytes from 0x8000,
    // so offset 7 is its last. The final case covers the row of length 0 at 0x1000, which has no
    // byte to change.
    PatchCase const cases[] = {
        {"unpatched", {}, false, false},
        {"ends where 68000 code begins", {{0x100, 0x100}}, false, false},
        {"one byte into 68000 code", {{0x100, 0x101}}, true, false},
        {"last byte of 68000 code", {{0x40F, 1}}, true, false},
        {"just after 68000 code", {{0x410, 0x10}}, false, false},
        {"SH-2 code", {{kSh2RomOffset + 7, 4}}, false, true},
        {"both", {{0x300, 1}, {kSh2RomOffset, 1}}, true, true},
        {"over an empty code range", {{0xF00, 0x200}}, false, false},
    };
    for (PatchCase const& c : cases) {
        rig->rom.changed_ranges = c.changed;
        quarvel::RecompInstallPlan const plan = rig->install();
        // The install counts as native even when a patch touches code. The two flags say which CPU
        // has to be interpreted, and the other one keeps its translated code.
        EXPECT_TRUE(plan.result.native) << c.name;
        EXPECT_EQ(plan.m68k_patched, c.m68k) << c.name;
        EXPECT_EQ(plan.sh2_patched, c.sh2) << c.name;
        std::string expected = base;
        if (c.m68k) expected += "; 68K interpreted (a ROM patch changes its code)";
        if (c.sh2) expected += "; SH-2 interpreted (a ROM patch changes its code)";
        EXPECT_EQ(plan.result.text, expected) << c.name;
    }
}

TEST_F(Dispatch, CodeOwnersAndRangeListsFollowTheTables) {
    ASSERT_TRUE(rig->install().result.native);
    EXPECT_EQ(quarvel::recomp_function_count(), 5u);
    // The owners list only ranges in SDRAM, as offsets from its start: function 0 has the eight
    // bytes at 0 and function 3 the sixteen at 0x200. The cache-RAM range of function 2 appears in
    // the cache list below instead, and the range at 0x100 in neither, since it lies in neither
    // memory.
    auto const owners = quarvel::recomp_code_owners();
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_EQ(owners[0].start, 0u);
    EXPECT_EQ(owners[0].end, 8u);
    EXPECT_EQ(owners[0].function, 0u);
    EXPECT_EQ(owners[1].start, 0x200u);
    EXPECT_EQ(owners[1].end, 0x210u);
    EXPECT_EQ(owners[1].function, 3u);
    quarvel::RecompCodeRanges const ranges = quarvel::recomp_code_ranges();
    using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(ranges.sdram, (Ranges{{0, 8}, {0x200, 0x210}}));
    EXPECT_EQ(ranges.cache, (Ranges{{0, 8}}));
}

// --- The 68000 executor -------------------------------------------------------

TEST_F(Dispatch, TranslatedAndInterpretedCodeAgree) {
    ASSERT_TRUE(rig->install().result.native);
    // A second rig with the same memory runs on the plain interpreter and serves as the reference.
    // It is never bound, so it does not touch the dispatch's counters.
    auto const reference_rig = std::make_unique<Rig>();
    Rig& reference = *reference_rig;
    for (std::uint32_t pc : {0x200u, 0x300u}) {
        rig->call68(pc);
        reference.call68(pc);
        recomp::m68k_exec(&rig->m68k);
        m68k::interp_block(&reference.m68k);
        EXPECT_EQ(rig->m68k.pc, kReturn) << pc;
        EXPECT_EQ(rig->m68k.pc, reference.m68k.pc) << pc;
        EXPECT_EQ(rig->m68k.a[7], reference.m68k.a[7]) << pc;
        // The cycles must agree as well as the registers, or a machine would run at a different
        // pace depending on which code it has.
        EXPECT_EQ(rig->m68k.budget, reference.m68k.budget) << pc;
        EXPECT_EQ(m68k::get_sr(&rig->m68k), m68k::get_sr(&reference.m68k)) << pc;
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(rig->m68k.d[r], reference.m68k.d[r]) << pc << " d" << r;
    }
    EXPECT_EQ(rig->m68k.d[0], 5u);
    EXPECT_EQ(rig->m68k.d[1], 7u);
    RecompStats const stats = quarvel::recomp_stats();
    EXPECT_EQ(stats.m68k_native, 1u);
    EXPECT_EQ(stats.m68k_interp, 1u);
    EXPECT_EQ(fallback_count(0x300), 1u);
    EXPECT_EQ(fallback_count(0x200), 0u);
    // A function entered straight from the executor sees depth 0. Only calls made from translated
    // code raise it.
    EXPECT_EQ(g_trace.depth, 0);
}

TEST_F(Dispatch, BankedCodeIsLookedUpWithItsBank) {
    // The four counts say which routine has to run; exactly one of them is 1 in each row.
    struct BankCase {
        std::uint32_t pc;
        std::uint16_t bank;
        int bank0, bank2, plain, interp;
    };
    constexpr BankCase kCases[] = {
        {0x9279DA, 2, 0, 1, 0, 0},  {0x9279DA, 0, 1, 0, 0, 0},
        {0x9279DA, 6, 0, 1, 0, 0},  // bits 0-1 of the register
        {0x9279DA, 1, 0, 0, 0, 1},  // no code under bank 1
        {0x8F6E76, 0, 0, 0, 1, 0},  {0x8F6E76, 3, 0, 0, 1, 0},
        {0x19279DA, 2, 0, 0, 0, 1},  // beyond 24 bits: no key
    };
    for (BankCase const& c : kCases) {
        ASSERT_TRUE(rig->install().result.native);
        // The dispatch reads the register through a pointer on each call, so setting it after the
        // install is enough.
        rig->rom_bank = c.bank;
        // Where no translated code is found the interpreter runs a return.
        rig->put16(c.pc & 0xFFFFFF, 0x4E75);
        rig->call68(c.pc);
        recomp::m68k_exec(&rig->m68k);
        std::string const name = std::to_string(c.pc) + " bank " + std::to_string(c.bank);
        EXPECT_EQ(g_trace.bank0_runs, c.bank0) << name;
        EXPECT_EQ(g_trace.bank2_runs, c.bank2) << name;
        EXPECT_EQ(g_trace.plain_runs, c.plain) << name;
        EXPECT_EQ(quarvel::recomp_stats().m68k_interp, static_cast<std::uint64_t>(c.interp))
            << name;
        // One call is counted exactly once, either as native or as interpreted, so the native
        // count is what the interpreter count leaves of 1.
        EXPECT_EQ(quarvel::recomp_stats().m68k_native, static_cast<std::uint64_t>(1 - c.interp))
            << name;
        EXPECT_EQ(rig->m68k.pc, kReturn) << name;
    }
}

TEST_F(Dispatch, FollowsFourTrampolinesPerCallAtTwelveCyclesEach) {
    ASSERT_TRUE(rig->install().result.native);
    // The four jumps lie at 0xFF0000, 0xFF0006, 0xFF000C and 0xFF0012, each leading to the next,
    // and the last one to a fifth at 0xFF0018.
    for (std::uint32_t i = 0; i < 4; ++i) rig->trampoline(0xFF0000 + 6 * i, 0xFF0000 + 6 * (i + 1));
    rig->trampoline(0xFF0018, 0x200);
    rig->call68(0xFF0000);
    recomp::m68k_exec(&rig->m68k);
    // After four jumps the executor returns with the fifth not yet followed and 48 cycles spent.
    // Because of this limit even a ring of jumps gives control back to the caller.
    EXPECT_EQ(rig->m68k.pc, 0xFF0018u);
    EXPECT_EQ(rig->m68k.budget, 1000 - 4 * 12);
    RecompStats stats = quarvel::recomp_stats();
    EXPECT_EQ(stats.trampolines, 4u);
    EXPECT_EQ(stats.m68k_native + stats.m68k_interp, 0u);

    recomp::m68k_exec(&rig->m68k);
    stats = quarvel::recomp_stats();
    EXPECT_EQ(stats.trampolines, 5u);
    EXPECT_EQ(stats.m68k_native, 1u);
    EXPECT_EQ(rig->m68k.d[0], 5u);
    EXPECT_EQ(rig->m68k.pc, kReturn);
    // Five jumps cost 60 cycles and the routine at 0x200 another 20, which leaves 920.
    EXPECT_EQ(rig->m68k.budget, 1000 - 5 * 12 - 20);
}

TEST_F(Dispatch, TrampolineEdgeCases) {
    struct TrampolineCase {
        char const* name;
        std::uint32_t pc;
        std::int32_t budget;
        std::uint32_t pc_after;
        std::uint64_t trampolines, native, interp;
    };
    // In the first row the jump uses up the 12 cycles, so the target is reached but not run. For
    // the rows with high bits the memory is found with the low 24 bits: 0x01FF0100 falls in work
    // RAM and its jump is followed. 0x01000200 falls in ROM, where no jump is followed, and has no
    // key, so it is interpreted.
    constexpr TrampolineCase kCases[] = {
        {"budget spent by the jump", 0xFF0100, 12, 0x200, 1, 0, 0},
        {"target without translated code", 0xFF0200, 1000, 0x300, 1, 0, 0},
        {"odd program counter", 0xFF0101, 1000, 0xFF0101, 0, 0, 1},
        {"no JMP there", 0xFF0300, 1000, 0xFF0300, 0, 0, 1},
        {"high bits, RAM below", 0x01FF0100, 1000, 0x200, 1, 1, 0},
        {"high bits, ROM below", 0x01000200, 1000, 0x01000200, 0, 0, 1},
        {"to beyond 24 bits", 0xFF0400, 1000, 0x01000200, 1, 0, 0},
    };
    for (TrampolineCase const& c : kCases) {
        ASSERT_TRUE(rig->install().result.native);
        rig->trampoline(0xFF0100, 0x200);
        rig->trampoline(0xFF0200, 0x300);
        rig->put16(0xFF0300, 0x4E75);  // rts
        rig->trampoline(0xFF0400, 0x01000200);
        rig->m68k.d[0] = 0;
        rig->m68k.budget = c.budget;
        rig->call68(c.pc);
        // The stack pointer is noted after the return address is pushed, so a completed call must
        // end four bytes above it and a stopped one exactly at it.
        std::uint32_t const sp = rig->m68k.a[7];
        recomp::m68k_exec(&rig->m68k);
        RecompStats const stats = quarvel::recomp_stats();
        EXPECT_EQ(stats.trampolines, c.trampolines) << c.name;
        EXPECT_EQ(stats.m68k_native, c.native) << c.name;
        EXPECT_EQ(stats.m68k_interp, c.interp) << c.name;
        // For interpreted rows only the entry address is checked. It is recorded as given, with
        // its high bits or its odd bit still in place.
        if (c.interp != 0) {
            EXPECT_EQ(fallback_count(c.pc), 1u) << c.name;
        } else {
            EXPECT_EQ(rig->m68k.pc, c.native != 0 ? kReturn : c.pc_after) << c.name;
            EXPECT_EQ(rig->m68k.a[7], c.native != 0 ? sp + 4 : sp) << c.name;
            EXPECT_EQ(rig->m68k.d[0], c.native != 0 ? 5u : 0u) << c.name;
        }
    }
    // The next call interprets at a target that has no translated code.
    ASSERT_TRUE(rig->install().result.native);
    // The first call below follows the jump to 0x300 and stops there. The second starts at 0x300
    // and interprets it, so the fallback entry is the target and not the trampoline.
    rig->call68(0xFF0200);
    recomp::m68k_exec(&rig->m68k);
    recomp::m68k_exec(&rig->m68k);
    EXPECT_EQ(rig->m68k.d[1], 7u);
    EXPECT_EQ(fallback_count(0x300), 1u);
}

TEST(M68kOk, StopsOnBudgetStopAndTakeableInterrupts) {
    struct OkCase {
        std::int32_t budget;
        std::uint8_t stopped, irq, mask;
        int ok;
    };
    // Translated code may go on only with budget left, the CPU not stopped and no interrupt it
    // would accept. An interrupt is accepted when its level is above the mask: 4 against 3 stops,
    // 4 against 4 does not. Level 7 cannot be masked, so it stops even against mask 7.
    constexpr OkCase kCases[] = {
        {1, 0, 0, 7, 1},  {0, 0, 0, 7, 0},  {-5, 0, 0, 0, 0}, {10, 1, 0, 0, 0},
        {10, 0, 4, 3, 0}, {10, 0, 4, 4, 1}, {10, 0, 7, 7, 0}, {10, 0, 6, 7, 1},
    };
    for (OkCase const& c : kCases) {
        auto state = std::make_unique<m68k::State>();
        state->budget = c.budget;
        state->stopped = c.stopped;
        state->irq_level = c.irq;
        state->mask = c.mask;
        EXPECT_EQ(recomp::m68k_ok(state.get()), c.ok)
            << c.budget << " " << int(c.irq) << " " << int(c.mask);
    }
}

// --- Nested calls ---------------------------------------------------------------

TEST_F(Dispatch, Depth63StillCallsAnd64Refuses) {
    ASSERT_TRUE(rig->install().result.native);
    // Nested calls use the host's stack, so their depth is limited. The callee sees the depth plus
    // one, and the value must be back to what it was when the call returns.
    for (std::int32_t depth : {0, 62, 63}) {
        rig->m68k.d[0] = 0;
        rig->call68(0x200);
        recomp::g_depth = depth;
        EXPECT_EQ(recomp::m68k_call_dynamic(&rig->m68k), 1) << depth;
        EXPECT_EQ(g_trace.depth, depth + 1);
        EXPECT_EQ(recomp::g_depth, depth);
        EXPECT_EQ(rig->m68k.d[0], 5u) << depth;
        EXPECT_EQ(rig->m68k.pc, kReturn) << depth;
    }
    for (std::int32_t depth : {64, 100}) {
        rig->m68k.d[0] = 0;
        g_trace.depth = -1;
        rig->call68(0x200);
        recomp::g_depth = depth;
        // A refused call also returns 1. What tells the caller is the program counter, which is
        // still at the callee, so the executor can run it later from depth 0 with no state lost.
        EXPECT_EQ(recomp::m68k_call_dynamic(&rig->m68k), 1) << depth;
        EXPECT_EQ(g_trace.depth, -1) << depth;
        EXPECT_EQ(rig->m68k.d[0], 0u) << depth;
        EXPECT_EQ(rig->m68k.pc, 0x200u) << depth;
    }

    // SH-2 calls share the same depth counter and the same limit: at 63 the function runs and sets
    // R0 to 9, at 64 nothing is changed.
    for (std::int32_t depth : {63, 64}) {
        rig->call_sh2(0, 0x06000000);
        rig->sh2[0].r[0] = 0;
        recomp::g_depth = depth;
        EXPECT_EQ(recomp::sh2_call_dynamic(&rig->sh2[0]), 1);
        EXPECT_EQ(rig->sh2[0].r[0], depth == 63 ? 9u : 0u) << depth;
        EXPECT_EQ(rig->sh2[0].pc, depth == 63 ? kSh2Return : 0x06000000u) << depth;
    }
    // The depth is global to the process, so it has to be put back for the tests that follow.
    recomp::g_depth = 0;
}

TEST_F(Dispatch, ComputedCallFromTranslatedCode) {
    ASSERT_TRUE(rig->install().result.native);
    struct CallCase {
        char const* name;
        std::uint32_t target;
        std::uint32_t d0, pc_after;
    };
    // The routine at 0x400 calls whatever A0 holds. When the callee has no translated code, the
    // caller gives up with the program counter at 0x300 and the return address 0x402 on the stack,
    // and D0 keeps its 0.
    constexpr CallCase kCases[] = {
        {"translated callee", 0x200, 5, kReturn},
        {"interpreted callee", 0x300, 0, 0x300},  // left for the executor
        {"through a trampoline", 0xFF0100, 5, kReturn},
    };
    for (CallCase const& c : kCases) {
        rig->trampoline(0xFF0100, 0x200);
        rig->m68k.d[0] = 0;
        rig->m68k.a[0] = c.target;
        rig->call68(0x400);
        recomp::m68k_exec(&rig->m68k);
        EXPECT_EQ(rig->m68k.d[0], c.d0) << c.name;
        EXPECT_EQ(rig->m68k.pc, c.pc_after) << c.name;
        if (c.d0 != 0) {
            // The routine at 0x400 runs at depth 0, so its callee must see 1.
            EXPECT_EQ(g_trace.depth, 1) << c.name;
        }
    }
    // A computed call whose trampoline spends the budget stops the caller.
    rig->m68k.budget = 12;
    rig->m68k.a[0] = 0xFF0100;
    rig->call68(0x400);
    // The budget is now 28: the JSR takes 16 and the jump the other 12. The callee at 0x200 is
    // reached with nothing left and not run, so the caller finds the program counter away from
    // 0x402 and returns.
    rig->m68k.budget += 16;  // what the JSR costs
    recomp::m68k_exec(&rig->m68k);
    EXPECT_EQ(rig->m68k.pc, 0x200u);
}

// --- The SH-2 executor and the code check --------------------------------------

TEST_F(Dispatch, Sh2FunctionIsDroppedAfterAWriteIntoItsCodeAndUsedAgainOnceRestored) {
    ASSERT_TRUE(rig->install().result.native);
    sh2::State& s = rig->sh2[0];
    // R0 is cleared before each run, so a 9 or a 3 shows which version of the code set it.
    auto run = [&] {
        s.r[0] = 0;
        rig->call_sh2(0, 0x06000000);
        recomp::sh2_exec(s);
        EXPECT_EQ(s.pc, kSh2Return);
        return s.r[0];
    };
    EXPECT_EQ(run(), 9u);
    EXPECT_EQ(run(), 9u);
    RecompStats stats = quarvel::recomp_stats();
    EXPECT_EQ(stats.sh2_native[0], 2u);
    EXPECT_EQ(stats.sh2_checks, 1u);  // the second call reused the first check

    // The guest rewrites "mov #9,r0" to "mov #3,r0"; its bus counts the write.
    ASSERT_EQ(rig->sdram[0], 0xE0);
    ASSERT_EQ(rig->sdram[1], 0x09);
    rig->sdram[1] = 0x03;
    // The number is that of the function whose code changed. Without this step the earlier check
    // would still count as good, and the translated function would run although its bytes in
    // memory are different.
    ++rig->owner_writes[0];
    EXPECT_EQ(run(), 3u);  // the interpreter ran the new code
    EXPECT_EQ(run(), 3u);
    stats = quarvel::recomp_stats();
    EXPECT_EQ(stats.sh2_interp[0], 2u);
    // Two interpreted runs needed only one more check, so a failed result is remembered in the
    // same way as a good one.
    EXPECT_EQ(stats.sh2_checks, 2u);
    EXPECT_EQ(stats.sh2_invalid, 1u);
    EXPECT_EQ(fallback_count(std::uint64_t{1} << 32 | 0x06000000u), 2u);

    // Restoring the bytes needs a count as well, because only a changed counter makes the dispatch
    // look at memory again.
    rig->sdram[1] = 0x09;
    ++rig->owner_writes[0];
    EXPECT_EQ(run(), 9u);
    stats = quarvel::recomp_stats();
    EXPECT_EQ(stats.sh2_native[0], 3u);
    EXPECT_EQ(stats.sh2_checks, 3u);
    EXPECT_EQ(g_trace.sh2_runs, 3);

    // Any of the three counters forces a fresh check.
    ++rig->code_epoch;
    EXPECT_EQ(run(), 9u);
    ++rig->cache_code_writes[0];
    EXPECT_EQ(run(), 9u);
    // The three checks so far become five, one for each raised counter, although the code itself
    // did not change.
    EXPECT_EQ(quarvel::recomp_stats().sh2_checks, 5u);
}

TEST_F(Dispatch, CacheRamCodeIsCheckedAgainstEachCpusOwnCache) {
    ASSERT_TRUE(rig->install().result.native);
    // Only the master's cache RAM holds the code.
    for (int cpu = 0; cpu < 2; ++cpu) {
        // Both CPUs start at the same address but have different bytes there. The slave's cache
        // RAM starts with a bare return, so its check fails and it is interpreted.
        rig->call_sh2(cpu, 0xC0000000);
        recomp::sh2_exec(rig->sh2[cpu]);
    }
    RecompStats stats = quarvel::recomp_stats();
    EXPECT_EQ(stats.sh2_native[0], 1u);
    EXPECT_EQ(stats.sh2_interp[1], 1u);
    EXPECT_EQ(g_trace.cache_runs, 1);
    EXPECT_EQ(fallback_count(std::uint64_t{2} << 32 | 0xC0000000u), 1u);

    // Offset 1 is the immediate value of the first instruction. Cache RAM has a write counter for
    // each CPU, and raising the master's makes its next call check again and find the change.
    rig->cache[0][1] = 0x03;
    ++rig->cache_code_writes[0];
    rig->call_sh2(0, 0xC0000000);
    recomp::sh2_exec(rig->sh2[0]);
    EXPECT_EQ(rig->sh2[0].r[0], 3u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_interp[0], 1u);
}

TEST_F(Dispatch, Sh2CheckEdgeCases) {
    struct CheckCase {
        char const* name;
        std::uint32_t pc;
        bool native;
        std::uint64_t checks;
    };
    // The third column says whether translated code runs, the fourth how often memory was
    // compared. A function without ranges has nothing to compare and runs at once. The range at
    // 0xFFFFFFF0 with 16 bytes ends at exactly 2^32, so a 32-bit sum would wrap to 0 and seem to
    // fit. An entry with a function index out of range is treated as if it were not there.
    constexpr CheckCase kCases[] = {
        {"no ranges", 0x06000100, true, 0},
        {"range past the reference image", 0x06000200, false, 1},
        {"range outside SDRAM and cache RAM", 0x06000400, true, 1},
        {"function index out of range", 0x06000300, false, 0},
        {"no translated code", 0x06000500, false, 0},
    };
    for (CheckCase const& c : kCases) {
        // Installing for each case resets the counters, so the expected checks are those of a
        // single call.
        ASSERT_TRUE(rig->install().result.native);
        // Give the interpreter a return wherever it runs.
        Rig::put_return(rig->sdram.data() + (c.pc & 0x3FFFF));
        rig->call_sh2(1, c.pc);
        recomp::sh2_exec(rig->sh2[1]);
        RecompStats const stats = quarvel::recomp_stats();
        EXPECT_EQ(stats.sh2_native[1], c.native ? 1u : 0u) << c.name;
        EXPECT_EQ(stats.sh2_interp[1], c.native ? 0u : 1u) << c.name;
        EXPECT_EQ(stats.sh2_checks, c.checks) << c.name;
        EXPECT_EQ(rig->sh2[1].pc, kSh2Return) << c.name;
    }
}

TEST_F(Dispatch, Sh2CheckComparesWithTheUnpatchedImage) {
    // The ROM image is now patched while SDRAM keeps the original bytes. The functions were
    // translated from the original, so that is what memory has to equal, and the call runs
    // natively.
    rig->rom.unpatched_image = rig->rom.image;
    rig->rom.image[kSh2RomOffset + 1] = 0x03;
    ASSERT_TRUE(rig->install().result.native);
    rig->call_sh2(0, 0x06000000);
    recomp::sh2_exec(rig->sh2[0]);
    EXPECT_EQ(quarvel::recomp_stats().sh2_native[0], 1u);

    rig->rom.unpatched_image.clear();  // now the patched image is the reference
    (void)quarvel::recomp_bind_target(rig->target());
    rig->call_sh2(0, 0x06000000);
    recomp::sh2_exec(rig->sh2[0]);
    // With the unpatched copy gone the reference has 03 where SDRAM has 09, so the same call is
    // now interpreted.
    EXPECT_EQ(quarvel::recomp_stats().sh2_interp[0], 1u);
}

TEST_F(Dispatch, BindForcesFreshChecksAndReturnsThePreviousTarget) {
    ASSERT_TRUE(rig->install().result.native);
    auto const other_rig = std::make_unique<Rig>();
    Rig& other = *other_rig;
    // A new rig starts with the same counter values as this one, so comparing counters could not
    // tell the two machines apart. The bind itself has to drop what was known from earlier checks.
    DispatchTarget const before = quarvel::recomp_bind_target(other.target());
    EXPECT_EQ(before.machine, rig.get());
    EXPECT_EQ(quarvel::recomp_bound_target().machine, &other);
    other.call_sh2(0, 0x06000000);
    recomp::sh2_exec(other.sh2[0]);
    EXPECT_EQ(quarvel::recomp_bind_target(before).machine, &other);
    rig->call_sh2(0, 0x06000000);
    recomp::sh2_exec(rig->sh2[0]);
    RecompStats const stats = quarvel::recomp_stats();
    EXPECT_EQ(stats.sh2_native[0], 2u);
    EXPECT_EQ(stats.sh2_checks, 2u);  // one per bind, though no counter moved
}

TEST_F(Dispatch, CalleeCheckCachesTheFunctionPerSite) {
    ASSERT_TRUE(rig->install().result.native);
    sh2::State& s = rig->sh2[0];
    // A site is a slot kept at one place in the code that makes a call. 0 means not looked up yet,
    // and otherwise it holds the function index plus one: function 0 is stored as 1 and function 2
    // as 3.
    std::uint32_t site = 0;
    s.pc = 0x06000500;
    EXPECT_FALSE(recomp::sh2_callee_valid(&s, &site));
    // A failed lookup is not stored, so the site looks again the next time.
    EXPECT_EQ(site, 0u);
    s.pc = 0x06000000;
    EXPECT_TRUE(recomp::sh2_callee_valid(&s, &site));
    EXPECT_EQ(site, 1u);
    s.pc = 0x06000500;  // a filled site does not look again
    // The answer comes from the stored function even though 0x06000500 has no code. A site must
    // therefore be used for one fixed callee only.
    EXPECT_TRUE(recomp::sh2_callee_valid(&s, &site));
    rig->sdram[0] = 0x00;
    ++rig->owner_writes[0];
    // The stored index saves only the lookup. The function's bytes are still checked, so a counted
    // write into its code makes the answer false.
    EXPECT_FALSE(recomp::sh2_callee_valid(&s, &site));
    std::uint32_t cache_site = 0;
    s.pc = 0xC0000000;
    EXPECT_TRUE(recomp::sh2_callee_valid(&s, &cache_site));
    EXPECT_EQ(cache_site, 3u);
    // The same site gives different answers for the two CPUs, because function 2 is compared with
    // the cache RAM of the CPU that asks.
    EXPECT_FALSE(recomp::sh2_callee_valid(&rig->sh2[1], &cache_site));  // the slave's cache differs
}

TEST_F(Dispatch, CodeReadsComeFromSdramAndEachCpusCacheRam) {
    ASSERT_TRUE(rig->install().result.native);
    for (std::uint32_t i = 0; i < 4; ++i)
        rig->sdram[0x100 + i] = static_cast<std::uint8_t>(0xA1 + i);
    rig->cache[1][0x20] = 0x5A;
    rig->cache[1][0x21] = 0xC3;
    // These are the last two bytes of the 256 KB of SDRAM, so the read at 0x0603FFFE tests the
    // upper edge.
    rig->sdram[0x3FFFE] = 0x12;
    rig->sdram[0x3FFFF] = 0x34;
    sh2::State const& master = rig->sh2[0];
    sh2::State const& slave = rig->sh2[1];
    EXPECT_EQ(recomp::sh2_code32(&master, 0x06000100), 0xA1A2A3A4u);
    EXPECT_EQ(recomp::sh2_code32(&master, 0x26000100), 0xA1A2A3A4u);  // cache-through mirror
    // SDRAM addresses are taken modulo 256 KB: 0x06040100 & 0x3FFFF is 0x100.
    EXPECT_EQ(recomp::sh2_code32(&master, 0x06040100), 0xA1A2A3A4u);  // SDRAM repeats
    EXPECT_EQ(recomp::sh2_code16(&master, 0x06000102), 0xA3A4u);
    EXPECT_EQ(recomp::sh2_code_byte(&master, 0x06000103), 0xA4u);
    EXPECT_EQ(recomp::sh2_code16(&master, 0x0603FFFE), 0x1234u);
    // Addresses in neither SDRAM nor cache RAM read as 0 here, even when their low bits would
    // point at filled memory, as in the next line.
    EXPECT_EQ(recomp::sh2_code32(&master, 0x20004020), 0u);
    EXPECT_EQ(recomp::sh2_code32(&master, 0x46000100), 0u);
    EXPECT_EQ(recomp::sh2_code16(&slave, 0xC0000020), 0x5AC3u);
    EXPECT_EQ(recomp::sh2_code16(&slave, 0xC0001020), 0x5AC3u);  // mirrored every 4 KB
    EXPECT_EQ(recomp::sh2_code16(&master, 0xC0000020), 0x0000u);
    EXPECT_EQ(recomp::sh2_code16(&master, 0xC0000000), 0xE009u);
}

TEST_F(Dispatch, StableReadForwardsToTheBoundMachine) {
    ASSERT_TRUE(rig->install().result.native);
    // The target has no stable-read function yet, and the call then gives 0x80000000, the most
    // negative 32-bit value.
    EXPECT_EQ(
        static_cast<std::uint32_t>(recomp::sh2_read_stable_to(&rig->sh2[0], 0x06000000, 4, 100)),
        0x80000000u);
    DispatchTarget t = rig->target();
    t.read_stable_to = [](void* machine, int cpu, std::uint32_t address, int width, int cycles) {
        auto* r = static_cast<Rig*>(machine);
        // Each argument adds its own part to the sum, so a lost or swapped one changes it. For the
        // call below it is 1 for the epoch, 1000 for CPU 1, 7 for the address, 20 for the width
        // and 300 cycles, or 1328.
        return static_cast<std::int32_t>(r->code_epoch + cpu * 1000 + (address & 0xFF) +
                                         width * 10 + cycles);
    };
    (void)quarvel::recomp_bind_target(t);
    EXPECT_EQ(recomp::sh2_read_stable_to(&rig->sh2[1], 0x06000007, 2, 300),
              1 + 1000 + 7 + 20 + 300);
}

// --- Statistics -------------------------------------------------------------------

TEST_F(Dispatch, SnapshotAndReportReadTheCounters) {
    ASSERT_TRUE(rig->install().result.native);
    for (int i = 0; i < 3; ++i) {
        rig->call68(0x200);
        recomp::m68k_exec(&rig->m68k);
    }
    rig->call68(0x300);
    recomp::m68k_exec(&rig->m68k);
    rig->call_sh2(0, 0x06000000);
    recomp::sh2_exec(rig->sh2[0]);
    for (int i = 0; i < 2; ++i) {
        rig->call_sh2(1, 0x06000000);  // the slave's run of SDRAM code
        recomp::sh2_exec(rig->sh2[1]);
        rig->call_sh2(1, 0x06000500);  // no translated code
        recomp::sh2_exec(rig->sh2[1]);
    }
    rig->call_sh2(1, 0x06000500);
    recomp::sh2_exec(rig->sh2[1]);

    quarvel::DispatchSnapshot const snapshot = quarvel::dispatch_snapshot();
    EXPECT_TRUE(snapshot.native);
    // Three native runs out of four give 75 percent. The slave ran two native calls and three
    // interpreted ones, which gives 40.
    EXPECT_DOUBLE_EQ(snapshot.m68k_native_pct, 75.0);
    EXPECT_DOUBLE_EQ(snapshot.msh2_native_pct, 100.0);
    EXPECT_DOUBLE_EQ(snapshot.ssh2_native_pct, 40.0);

    // The skipped cycles are set by hand and shown as a share of the cycles passed in: 250 of 1000
    // is 25.0 percent and 1 of 3 is 33.3. The master has 0 cycles and must print 0.0 with no
    // division by zero.
    recomp::g_idle_skipped[0] = 250;
    recomp::g_idle_skipped[2] = 1;
    std::uint64_t const cycles[3] = {1000, 0, 3};
    // Two validations are expected although three native SH-2 calls ran: each CPU checks the
    // shared function once for itself. Fallback entries are listed by falling count, with S:
    // before the slave's addresses and nothing before the 68000's.
    EXPECT_EQ(
        quarvel::recomp_stats_text(cycles),
        "cycles: 68K 1000, MSH2 0, SSH2 3\n"
        "dispatch: 68K native 3 / interp 1 (75.0% native); MSH2 100.0% native; SSH2 40.0% native; "
        "SH2 validations 2 (invalid 0)\n"
        "wait loops fast-forwarded: 68K 25.0%, MSH2 0.0%, SSH2 33.3% of cycles\n"
        "interpreter fallback (2 distinct entry PCs), top: S:06000500:3 00000300:1\n");

    // Turning the skipping off keeps the counts and only marks the line. The setting is global, so
    // it is turned on again for later tests.
    quarvel::set_idle_skip(false);
    EXPECT_FALSE(recomp::g_idle_skip);
    EXPECT_NE(quarvel::recomp_stats_text(cycles).find("33.3% of cycles (off)\n"),
              std::string::npos);
    quarvel::set_idle_skip(true);
    EXPECT_TRUE(recomp::g_idle_skip);

    // Install starts the counters over.
    ASSERT_TRUE(rig->install().result.native);
    EXPECT_EQ(recomp::g_idle_skipped[0], 0u);
    // The wait-loop line is printed with zeros after an install, while the fallback line is gone
    // because nothing has been interpreted since.
    EXPECT_EQ(
        quarvel::recomp_stats_text(cycles),
        "cycles: 68K 1000, MSH2 0, SSH2 3\n"
        "dispatch: 68K native 0 / interp 0 (0.0% native); MSH2 0.0% native; SSH2 0.0% native; "
        "SH2 validations 0 (invalid 0)\n"
        "wait loops fast-forwarded: 68K 0.0%, MSH2 0.0%, SSH2 0.0% of cycles\n");
}

TEST_F(Dispatch, ReportListsAtMostSixteenFallbackEntries) {
    ASSERT_TRUE(rig->install().result.native);
    // Twenty distinct SDRAM entry points, the n-th interpreted n times.
    for (std::uint32_t n = 1; n <= 20; ++n) {
        // The entries lie four bytes apart, just the size of the return written at each, so none
        // overwrites its neighbour.
        std::uint32_t const pc = 0x06010000 + 4 * n;
        Rig::put_return(rig->sdram.data() + (pc & 0x3FFFF));
        for (std::uint32_t i = 0; i < n; ++i) {
            rig->call_sh2(0, pc);
            recomp::sh2_exec(rig->sh2[0]);
        }
    }
    std::uint64_t const cycles[3] = {0, 0, 0};
    std::string const text = quarvel::recomp_stats_text(cycles);
    std::string const marker = "interpreter fallback (20 distinct entry PCs), top:";
    std::size_t const at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << text;
    std::string expected = marker;
    char item[32];
    // The counts are all different, so the order is certain: the list runs from the entry with 20
    // runs down to the one with 5, sixteen in all. The four rarest are left out, but the heading
    // still counts all twenty.
    for (std::uint32_t n = 20; n >= 5; --n) {
        std::snprintf(item, sizeof item, " M:%08X:%u", 0x06010000 + 4 * n, n);
        expected += item;
    }
    EXPECT_EQ(text.substr(at), expected + "\n");
}

// --- The coverage recorder ---------------------------------------------------------

struct CoverageRig {
    quarvel::Rom rom;
    std::uint16_t rom_bank = 0;
    std::vector<std::uint8_t> work_ram = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(quarvel::kSdramSize, 0);

    CoverageRig() {
        // The ROM is 2 MB long inside a 4 MB buffer, with 0xFF after its end.
        rom.length = 0x200000;
        rom.image.assign(0x400000, 0xFF);
        std::uint32_t x = 0x12345678;  // xorshift: no 32-byte run repeats
        for (std::size_t i = 0; i < rom.length; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            rom.image[i] = static_cast<std::uint8_t>(x >> 24);
        }
        rom.sha1 = quarvel::sha1_hex(rom.image.data(), rom.length);
        // The game copies its SH-2 program from ROM 0x77800 to SDRAM.
        std::memcpy(sdram.data(), rom.image.data() + 0x77800, 0x1000);
        // Work RAM code made from bytes the ROM does not hold, and a copy of
        // ROM bytes from 0x1234.
        std::memset(work_ram.data() + 0x100, 0xA5, 32);
        std::memcpy(work_ram.data() + 0x200, rom.image.data() + 0x1234, 32);
    }

    [[nodiscard]] quarvel::CoverageRecorder::Source source() {
        quarvel::CoverageRecorder::Source s;
        s.machine = this;
        s.rom = &rom;
        s.rom_bank = &rom_bank;
        s.m68k_read8 = [](void* machine, std::uint32_t address) -> std::uint8_t {
            auto* r = static_cast<CoverageRig*>(machine);
            address &= 0xFFFFFF;
            // Only the low 24 bits of the address count. The top 64 KB are work RAM, and
            // everything below reads from the ROM without regard to the bank.
            return address >= 0xFF0000 ? r->work_ram[address & 0xFFFF]
                                       : r->rom.image[address & 0x3FFFFF];
        };
        s.sh2_read8 = [](void* machine, int, std::uint32_t address) -> std::uint8_t {
            auto* r = static_cast<CoverageRig*>(machine);
            return r->sdram[address & 0x3FFFF];
        };
        return s;
    }
};

TEST(Coverage, FileListsEntriesByCpuAndKeyWithTheirRomSource) {
    auto const rig = std::make_unique<CoverageRig>();
    quarvel::testing::TempDir const dir("dispatch_coverage");
    quarvel::CoverageRecorder recorder;
    recorder.attach(rig->source());
    // The bank is read when an entry is recorded, so it has to be set before the call. The same
    // address under banks 2 and 0 gives two entries.
    rig->rom_bank = 2;
    recorder.record(0, 0x9279DA);
    rig->rom_bank = 0;
    recorder.record(0, 0x9279DA);
    recorder.record(0, 0x9279DA);  // seen already
    recorder.record(0, 0x000200);
    recorder.record(0, 0xFF0100);
    recorder.record(0, 0xFF0200);
    recorder.record(2, 0x26000884);  // the cache-through mirror of the same code
    recorder.record(1, 0x06000884);
    recorder.record(1, 0x02000400);  // cartridge ROM: statically mapped
    rig->rom_bank = 7;
    recorder.record(0, 0x8F6E76);  // outside the window: no bank
    // Ten calls leave nine entries, because the second recording of 0x9279DA under bank 0 is
    // already in the set.
    EXPECT_EQ(recorder.entries.size(), 9u);

    std::string const path = (dir.path() / "coverage.txt").string();
    ASSERT_TRUE(recorder.save(path));
    std::string const first = quarvel::testing::read_file(path);
    // Rows are ordered by CPU, then bank, then address, whatever the order of recording. The
    // sources are decimal ROM offsets: 4660 is 0x1234, and 491652 is 0x77800 + 0x884. The code at
    // 0xFF0100 gets -1 because its bytes are not in the ROM.
    EXPECT_EQ(first,
              "# quarvel coverage v2\n"
              "# rom_sha1 " +
                  rig->rom.sha1 +
                  "\n"
                  "# columns: cpu(0=68k,1=msh2,2=ssh2) pc bank rom_source(-1 = statically mapped)\n"
                  "0 00000200 0 -1\n"
                  "0 008F6E76 0 -1\n"
                  "0 009279DA 0 -1\n"
                  "0 00FF0100 0 -1\n"
                  "0 00FF0200 0 4660\n"
                  "0 009279DA 2 -1\n"
                  "1 02000400 0 -1\n"
                  "1 06000884 0 491652\n"
                  "2 26000884 0 491652\n");

    // The set is kept over another attach and saves again.
    recorder.attach(rig->source());
    recorder.record(0, 0x000200);
    ASSERT_TRUE(recorder.save(path));
    EXPECT_EQ(quarvel::testing::read_file(path), first);
    recorder.record(2, 0x26000900);
    ASSERT_TRUE(recorder.save(path));
    // The new entry sorts last, so the file only grows by a line; 491776 is 0x77800 + 0x900.
    EXPECT_EQ(quarvel::testing::read_file(path), first + "2 26000900 0 491776\n");
}

TEST(Coverage, UnattachedRecorderSavesWithoutSourcesAndUnwritablePathFails) {
    quarvel::testing::TempDir const dir("dispatch_coverage_unattached");
    // Without an attached source there is no ROM, bank or memory to ask. The entries are still
    // kept and saved, with ? for the digest, bank 0 and no ROM source.
    quarvel::CoverageRecorder recorder;
    recorder.record(0, 0xFF0000);
    recorder.record(0, 0x9279DA);
    recorder.record(1, 0x06000000);
    std::string const path = (dir.path() / "coverage.txt").string();
    ASSERT_TRUE(recorder.save(path));
    EXPECT_EQ(quarvel::testing::read_file(path),
              "# quarvel coverage v2\n"
              "# rom_sha1 ?\n"
              "# columns: cpu(0=68k,1=msh2,2=ssh2) pc bank rom_source(-1 = statically mapped)\n"
              "0 009279DA 0 -1\n"
              "0 00FF0000 0 -1\n"
              "1 06000000 0 -1\n");
    // The parent folder does not exist, so the file cannot be opened and save must say so.
    EXPECT_FALSE(recorder.save((dir.path() / "missing" / "coverage.txt").string()));
    // A device that takes no bytes (a stand-in of the full device): the open
    // works, the writes do not.
    std::string const full = (dir.path() / "full").string();
    // Where such a device cannot be made this part is passed over. Where it can, save has to
    // notice the failed writes themselves, since the open gives no sign of trouble.
    if (quarvel::testing::make_device(full, quarvel::testing::kFullDevice)) {
        EXPECT_FALSE(recorder.save(full));
    }
}

}  // namespace
