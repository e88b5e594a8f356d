// The dispatch on a whole machine running the test image.
#include <cstdint>
#include <cstdio>
#include <memory>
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
    std::string const sha1 = m->rom.sha1;
    quarvel::RecompInstall const result =
        quarvel::install_recompiled_code(*m, true, dispatch_test::test_tables(sha1.c_str()));
    ASSERT_TRUE(result.native) << result.text;
    EXPECT_EQ(m->m68k_executor, &recomp::m68k_exec);
    quarvel::CoverageRecorder recorder;
    recorder.attach(*m);
    (void)m->run_frame();

    quarvel::RecompStats const stats = quarvel::recomp_stats();
    EXPECT_GT(stats.m68k_native, 100u);
    // Per loop: the routine at 0x200 runs translated; the two calls, the
    // branch and the routine at 0x300 are interpreted.
    EXPECT_NEAR(static_cast<double>(stats.m68k_interp),
                4.0 * static_cast<double>(stats.m68k_native), 4.0);
    EXPECT_EQ(m->m68k.d[0], 5u);
    EXPECT_EQ(m->m68k.d[1], 7u);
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
    Case const cases[] = {
        {"other ROM", dispatch_test::test_tables(other.c_str()), true,
         "reference interpreters (generated code does not match this ROM)"},
        {"disabled", dispatch_test::test_tables(m->rom.sha1.c_str()), false,
         "reference interpreters (recompiled code disabled by request)"},
        {"this build's tables", quarvel::generated_recomp_tables(), true,
         "reference interpreters (no translated code in this build)"},
    };
    for (Case const& c : cases) {
        ::testing::internal::CaptureStderr();
        quarvel::RecompInstall const result =
            quarvel::install_recompiled_code(*m, c.enable, c.tables);
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.native) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(m->m68k_executor, &m68k::interp_block) << c.name;
    }
    // The build's own entry point takes the generated tables.
    quarvel::RecompInstall const real = quarvel::install_recompiled_code(*m, true);
    EXPECT_EQ(real.text, "reference interpreters (no translated code in this build)");
    EXPECT_EQ(m->m68k_executor, &m68k::interp_block);
    (void)m->run_frame();
    EXPECT_EQ(quarvel::recomp_stats().m68k_interp, 0u);  // the dispatch never ran
    EXPECT_EQ(m->m68k.d[1], 7u);
}

TEST(DispatchMachine, Sh2CodeWrittenThroughTheBusIsInterpretedUntilRestored) {
    auto const m = boot();
    std::string const sha1 = m->rom.sha1;
    ASSERT_TRUE(quarvel::install_recompiled_code(*m, true, dispatch_test::test_tables(sha1.c_str()))
                    .native);
    EXPECT_EQ(m->sh2_executor, &recomp::sh2_exec);
    ASSERT_EQ(m->code_owner_maps.sdram_code_ranges.size(), 2u);
    EXPECT_EQ(m->code_owner_maps.sdram_code_ranges[0].start, 0u);
    EXPECT_EQ(m->code_owner_maps.sdram_code_ranges[0].end, 8u);
    ASSERT_EQ(m->code_owner_maps.cache_code_ranges.size(), 1u);
    EXPECT_EQ(m->code_owner_maps.owner_writes.size(), 5u);

    // The game's copy of its SH-2 program from ROM into SDRAM.
    auto const code = quarvel::testing::guest_program("dispatch_sh2");
    for (std::size_t i = 0; i < code.size(); ++i) {
        m->sh2_write(0, 0x26000000u + static_cast<std::uint32_t>(i), code[i], 1);
    }
    sh2::State& s = m->sh2[0];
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

    m->sh2_write(1, 0x26000001, 0x03, 1);  // the slave rewrites "mov #9,r0"
    EXPECT_EQ(run(), 3u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_interp[0], 1u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_invalid, 1u);

    m->sh2_write(0, 0x06000000, 0xE009, 2);
    EXPECT_EQ(run(), 9u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_native[0], 2u);
    EXPECT_EQ(quarvel::recomp_stats().sh2_checks, 3u);
}

TEST(DispatchMachine, BindReturnsTheMachineBoundBefore) {
    auto const a = boot();
    auto const b = boot();
    std::string const sha1 = a->rom.sha1;
    ASSERT_TRUE(quarvel::install_recompiled_code(*a, true, dispatch_test::test_tables(sha1.c_str()))
                    .native);
    EXPECT_EQ(quarvel::bind_recompiled_code(*b), a.get());
    EXPECT_EQ(quarvel::bind_recompiled_code(*a), b.get());
    EXPECT_EQ(quarvel::recomp_bound_target().machine, a.get());
    EXPECT_EQ(quarvel::recomp_bound_target().rom_bank, &a->mars_regs.rom_bank);
}

}  // namespace
