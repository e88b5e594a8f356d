// The dispatch on a whole machine running the test image.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/log.h"
#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/sh2.h"
#include "runtime/system.h"
#include "tests/dispatch_tables_test_unit.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"

namespace {

using quarvel::Machine;

// What this build's own tables say on the test image: a build translated from
// a ROM has code, but not for this image.
#if defined(QUARVEL_ROM_TRANSLATED)
constexpr char kOwnTablesText[] = "reference interpreters (generated code does not match this ROM)";
#else
constexpr char kOwnTablesText[] = "reference interpreters (no translated code in this build)";
#endif

// The log level is lowered only while the image boots and is then put back, so tests that capture
// the log later see their usual level.
std::unique_ptr<Machine> boot() {
    std::vector<std::uint8_t> const image = dispatch_test::test_image();
    quarvel::LogLevel const level = quarvel::log_get_level();
    quarvel::log_set_level(quarvel::LogLevel::Error);  // an unknown ROM is expected here
    auto machine = quarvel::testing::boot_image(image);
    quarvel::log_set_level(level);
    return machine;
}

TEST(DispatchMachine, InstalledMachineRunsTranslatedAndInterpretedCode) {
    auto const m = boot();
    // The digest is kept in a local string so that the characters handed to test_tables outlive
    // the install.
    std::string const sha1 = m->rom.sha1;
    quarvel::RecompInstall const result =
        quarvel::install_recompiled_code(*m, true, dispatch_test::test_tables(sha1.c_str()));
    ASSERT_TRUE(result.native) << result.text;
    EXPECT_EQ(m->m68k_executor, &recomp::m68k_exec);
    quarvel::CoverageRecorder recorder;
    // One frame runs the image's endless loop many times; the recorder notes each entry address as
    // the executor reaches it.
    recorder.attach(*m);
    (void)m->run_frame();

    quarvel::RecompStats const stats = quarvel::recomp_stats();
    // With more than 100 loops the tolerance of 4 below is under one percent of the expected
    // interpreter count. It covers a loop cut short by the end of the frame.
    EXPECT_GT(stats.m68k_native, 100u);
    // Per loop: the routine at 0x200 runs translated; the two calls, the
    // branch and the routine at 0x300 are interpreted.
    EXPECT_NEAR(static_cast<double>(stats.m68k_interp),
                4.0 * static_cast<double>(stats.m68k_native), 4.0);
    // D0 is set by the translated routine at 0x200 and D1 by the interpreted one at 0x300, so the
    // two values show that both kinds of code did their work.
    EXPECT_EQ(m->m68k.d[0], 5u);
    EXPECT_EQ(m->m68k.d[1], 7u);
    // The recorder must see translated and interpreted entries alike. Of these five only 0x200 has
    // translated code, and the other four are the "4 distinct entry PCs" of the report below.
    for (std::uint32_t pc : {0x200u, 0x300u, 0x600u, 0x604u, 0x608u}) {
        EXPECT_EQ(recorder.entries.count({0, pc}), 1u) << pc;
    }

    ::testing::internal::CaptureStdout();
    quarvel::print_recomp_stats(*m);
    std::string const report = ::testing::internal::GetCapturedStdout();
    char cycles[128];
    std::snprintf(cycles, sizeof cycles, "cycles: 68K %llu, MSH2 %llu, SSH2 %llu\n",
                  static_cast<unsigned long long>(m->stats[1]),
                  static_cast<unsigned long long>(m->stats[2]),
                  static_cast<unsigned long long>(m->stats[3]));
    // rfind with position 0 can match only at the start, so this requires the report to begin with
    // the machine's own cycle counts.
    EXPECT_EQ(report.rfind(cycles, 0), 0u) << report;
    EXPECT_NE(report.find("interpreter fallback (4 distinct entry PCs), top:"), std::string::npos)
        << report;
}

TEST(DispatchMachine, MachinesThatDoNotQualifyKeepTheirInterpreters) {
    auto const m = boot();
    std::string const other(40, '0');
    struct Case {
        char const* name;
        quarvel::RecompTables tables;
        bool enable;
        char const* text;
    };
    // Each row is refused for a different reason, and the text must name it. All run on the same
    // machine, whose executor has to be the interpreter after every attempt.
    Case const cases[] = {
        {"other ROM", dispatch_test::test_tables(other.c_str()), true,
         "reference interpreters (generated code does not match this ROM)"},
        {"disabled", dispatch_test::test_tables(m->rom.sha1.c_str()), false,
         "reference interpreters (recompiled code disabled by request)"},
        {"this build's tables", quarvel::generated_recomp_tables(), true, kOwnTablesText},
    };
    for (Case const& c : cases) {
        ::testing::internal::CaptureStderr();
        // A digest mismatch writes a warning, so standard error is captured around the install to
        // keep it out of the test's output.
        quarvel::RecompInstall const result =
            quarvel::install_recompiled_code(*m, c.enable, c.tables);
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.native) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(m->m68k_executor, &m68k::interp_block) << c.name;
    }
    // The build's own entry point takes the generated tables.
    quarvel::RecompInstall const real = quarvel::install_recompiled_code(*m, true);
    EXPECT_EQ(real.text, kOwnTablesText);
    EXPECT_EQ(m->m68k_executor, &m68k::interp_block);
    (void)m->run_frame();
    EXPECT_EQ(quarvel::recomp_stats().m68k_interp, 0u);  // the dispatch never ran
    // D1 is 7 only after the routine at 0x300 has run, so the plain interpreter did execute the
    // program in that frame.
    EXPECT_EQ(m->m68k.d[1], 7u);
}

TEST(DispatchMachine, Sh2CodeWrittenThroughTheBusIsInterpretedUntilRestored) {
    auto const m = boot();
    std::string const sha1 = m->rom.sha1;
    ASSERT_TRUE(quarvel::install_recompiled_code(*m, true, dispatch_test::test_tables(sha1.c_str()))
                    .native);
    EXPECT_EQ(m->sh2_executor, &recomp::sh2_exec);
    // The install tells the bus which memory holds translated code, so that writes there can be
    // counted. The SDRAM list has two ranges, from 0 to 8 and the 16 bytes at 0x200, and there is
    // one write counter for each of the five SH-2 functions in the tables.
    ASSERT_EQ(m->code_owner_maps.sdram_code_ranges.size(), 2u);
    EXPECT_EQ(m->code_owner_maps.sdram_code_ranges[0].start, 0u);
    EXPECT_EQ(m->code_owner_maps.sdram_code_ranges[0].end, 8u);
    ASSERT_EQ(m->code_owner_maps.cache_code_ranges.size(), 1u);
    EXPECT_EQ(m->code_owner_maps.owner_writes.size(), 5u);

    // The game's copy of its SH-2 program from ROM into SDRAM.
    auto const code = quarvel::testing::guest_program("dispatch_sh2");
    // The copy goes byte by byte through 0x26000000, the cache-through mirror of SDRAM at
    // 0x06000000. It uses the machine's bus and not a raw memory copy, since the bus is what
    // counts writes into code.
    for (std::size_t i = 0; i < code.size(); ++i) {
        m->sh2_write(0, 0x26000000u + static_cast<std::uint32_t>(i), code[i], 1);
    }
    sh2::State& s = m->sh2[0];
    // R0 is cleared first, so the value returned comes from this run. PR holds the return address,
    // and arriving there shows that the routine finished, whichever way it was run.
    auto run = [&] {
        s.r[0] = 0;
        s.pr = 0x06001000;
        s.pc = 0x06000000;
        s.budget = 100;
        recomp::sh2_exec(s);
        EXPECT_EQ(s.pc, 0x06001000u);
        return s.r[0];
    };
    EXPECT_EQ(run(), 9u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_native[0], 1u);

    // The first instruction is the bytes E0 09, so writing 03 at offset 1 changes only the
    // immediate value. CPU 1 writes while CPU 0 runs the code: SDRAM is shared, and a write from
    // either must end the use of the translated function.
    m->sh2_write(1, 0x26000001, 0x03, 1);  // the slave rewrites "mov #9,r0"
    EXPECT_EQ(run(), 3u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_interp[0], 1u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_invalid, 1u);

    // Writing the word E009 restores the original bytes, this time through the cached address and
    // with a width of 2. The function becomes usable again without another install.
    m->sh2_write(0, 0x06000000, 0xE009, 2);
    EXPECT_EQ(run(), 9u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_native[0], 2u);
    // Each of the three runs followed a write into the code, so each needed its own comparison.
    EXPECT_EQ(quarvel::recomp_stats().sh2_checks, 3u);
}

TEST(DispatchMachine, BindReturnsTheMachineBoundBefore) {
    auto const a = boot();
    auto const b = boot();
    std::string const sha1 = a->rom.sha1;
    ASSERT_TRUE(quarvel::install_recompiled_code(*a, true, dispatch_test::test_tables(sha1.c_str()))
                    .native);
    // The install had bound `a`, so binding `b` returns `a`, and binding `a` again returns `b`. A
    // caller can use the result to put the earlier machine back.
    EXPECT_EQ(quarvel::bind_recompiled_code(*b), a.get());
    EXPECT_EQ(quarvel::bind_recompiled_code(*a), b.get());
    EXPECT_EQ(quarvel::recomp_bound_target().machine, a.get());
    // The target holds the address of the machine's bank register and not a copy of its value, so
    // a later bank switch is seen without binding again.
    EXPECT_EQ(quarvel::recomp_bound_target().rom_bank, &a->mars_regs.rom_bank);
}

// The image the build translated, booted; null (with the reason in `why`)
// when the build has none.
std::unique_ptr<Machine> boot_translated_rom(std::string& why) {
#if defined(QUARVEL_ROM_PATH)
    std::ifstream in(QUARVEL_ROM_PATH, std::ios::binary);
    if (!in) {
        // A file that cannot be read gives null like a build without a ROM.
        // TheTranslatedImageInstallsTheBuildsTables skips on null, while
        // GameInstallsWithItsTranslatedCode fails on it, as it has already found a game ROM
        // configured.
        why = std::string("cannot read ") + QUARVEL_ROM_PATH;
        return nullptr;
    }
    std::vector<std::uint8_t> const image{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    return quarvel::testing::boot_image(image);
#else
    why = "this build has no QUARVEL_ROM, so no translated code to install";
    return nullptr;
#endif
}

// The real game's image, not the demo, is what the ROM-gated tests need.
bool game_rom_configured(std::string& why) {
#if defined(QUARVEL_ROM_PATH) && !QUARVEL_ROM_IS_DEMO
    return true;
#elif defined(QUARVEL_ROM_PATH)
    why = "QUARVEL_ROM is the demo image; these totals need the game's ROM configured";
    return false;
#else
    why = "no ROM configured (configure with -DQUARVEL_ROM=PATH to the supported game image)";
    return false;
#endif
}

TEST(DispatchMachine, TheTranslatedImageInstallsTheBuildsTables) {
    std::string why;
    auto const m = boot_translated_rom(why);
    if (m == nullptr) GTEST_SKIP() << why;
    quarvel::RecompInstall const result = quarvel::install_recompiled_code(*m, true);
    char text[256];
    // The expected text is put together from the counts linked into this build, so the test holds
    // for whichever image was translated.
    std::snprintf(text, sizeof text,
                  "static recompilation (%llu 68K entry points, %llu SH-2 entry points, %llu SH-2 "
                  "functions); interpreter fallback for uncovered code",
                  static_cast<unsigned long long>(recomp::g_m68k_entry_count),
                  static_cast<unsigned long long>(recomp::g_sh2_entry_count),
                  static_cast<unsigned long long>(recomp::g_sh2_function_count));
    ASSERT_TRUE(result.native) << result.text;
    EXPECT_EQ(result.text, text);
    EXPECT_GT(recomp::g_m68k_entry_count, 0u);
    EXPECT_EQ(m->m68k_executor, &recomp::m68k_exec);
    EXPECT_EQ(m->sh2_executor, &recomp::sh2_exec);
    for (int frame = 0; frame < 60; ++frame) (void)m->run_frame();
    quarvel::RecompStats const stats = quarvel::recomp_stats();
    EXPECT_GT(stats.m68k_native, 0u) << "the translated 68000 code never ran";
    // SH-2 functions run only while their ranges equal the image's bytes.
    EXPECT_GT(stats.sh2_native[0] + stats.sh2_native[1], 0u)
        << "no translated SH-2 function matched the code in SDRAM";
}

TEST(RomGated, GeneratorReportIsCleanWithTheGamesTotals) {
    std::string why;
    if (!game_rom_configured(why)) GTEST_SKIP() << why;
#if defined(QUARVEL_ROM_OUT)
    // Only the first line of each report is read, and it must say ": 0 differences". A missing or
    // empty report fails the getline and ends the test.
    for (char const* report : {"/m68k_check.txt", "/sh2_check.txt"}) {
        std::ifstream in(std::string(QUARVEL_ROM_OUT) + report);
        std::string first;
        ASSERT_TRUE(std::getline(in, first)) << report;
        EXPECT_NE(first.find(": 0 differences"), std::string::npos) << report << ": " << first;
    }
#endif
    // Several entry points lead into one function, so the functions are counted as distinct
    // pointers: 13397 entries share 2257 functions, about six each.
    std::set<recomp::M68kFn> functions;
    for (std::uint64_t i = 0; i < recomp::g_m68k_entry_count; ++i)
        functions.insert(recomp::g_m68k_entries[i].fn);
    std::uint64_t bytes = 0;
    for (std::uint64_t i = 0; i < recomp::g_rom_code_count; ++i) {
        EXPECT_EQ(recomp::g_rom_code[i].cpu, 0u) << "ROM rows are for 68000 code only";
        bytes += recomp::g_rom_code[i].length;
    }
    struct Total {
        char const* what;
        std::uint64_t made, want;
    };
    // The totals are exact, so a translation that gains or loses a single entry shows up here.
    // Three of them, 13397, 1976 and 218, also stand in the text that
    // GameInstallsWithItsTranslatedCode expects, and both places must change together.
    Total const totals[] = {
        {"68000 functions", functions.size(), 2257},
        {"68000 entries", recomp::g_m68k_entry_count, 13397},
        {"ROM code ranges", recomp::g_rom_code_count, 586},
        {"ROM code bytes", bytes, 147574},
        {"SH-2 functions", recomp::g_sh2_function_count, 218},
        {"SH-2 entries", recomp::g_sh2_entry_count, 1976},
        {"SH-2 ranges", recomp::g_sh2_range_count, 411},
    };
    for (Total const& t : totals) EXPECT_EQ(t.made, t.want) << t.what;
}

TEST(RomGated, GameInstallsWithItsTranslatedCode) {
    std::string why;
    if (!game_rom_configured(why)) GTEST_SKIP() << why;
    auto const m = boot_translated_rom(why);
    ASSERT_NE(m, nullptr) << why;
    EXPECT_EQ(quarvel::install_recompiled_code(*m, true).text,
              "static recompilation (13397 68K entry points, 1976 SH-2 entry points, 218 SH-2 "
              "functions); interpreter fallback for uncovered code");
}

}  // namespace
