// Whole images translated from their coverage run: a machine with the
// image's translated tables installed runs in lockstep with an interpreted
// machine over the coverage run's frames and scripted input, once with the
// polling-loop fast-forward off and once with it on, and every frame's hash
// must match.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/log.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/system.h"
#include "tests/support/machine_hash.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tools/translate/pad_script.h"

namespace xwhole_demo {
quarvel::RecompTables m68k_tables();
quarvel::RecompTables sh2_tables();
}  // namespace xwhole_demo
namespace xwhole_mars {
quarvel::RecompTables m68k_tables();
quarvel::RecompTables sh2_tables();
}  // namespace xwhole_mars
namespace xwhole_polls {
quarvel::RecompTables m68k_tables();
quarvel::RecompTables sh2_tables();
}  // namespace xwhole_polls
namespace xwhole_degrade {
quarvel::RecompTables m68k_tables();
}  // namespace xwhole_degrade

namespace {

using quarvel::Machine;

constexpr int kFrames = QUARVEL_WHOLE_FRAMES;

// One image's 68000 and SH-2 tables as one set; the dispatch keeps spans into
// it, so it lives as long as the test program.
struct WholeTables {
    std::vector<recomp::RomCodeRange> rom_code;
    quarvel::RecompTables tables;
};

WholeTables const& combine(WholeTables& out, quarvel::RecompTables const& m68k,
                           quarvel::RecompTables const& sh2) {
    if (!out.tables.m68k_entries.empty() || !out.tables.sh2_entries.empty()) return out;
    out.tables = m68k;
    out.tables.sh2_entries = sh2.sh2_entries;
    out.tables.sh2_function_count = sh2.sh2_function_count;
    out.tables.sh2_ranges = sh2.sh2_ranges;
    for (auto const* part : {&m68k, &sh2}) {
        for (recomp::RomCodeRange const& r : part->rom_code)
            if (r.length != 0) out.rom_code.push_back(r);
    }
    out.rom_code.push_back({});
    out.tables.rom_code = {out.rom_code.data(), out.rom_code.size() - 1};
    return out;
}

// Guest cycles by executor call, split by whether the call ran translated
// code: the machine's executors are wrapped, and the dispatch statistics tell
// which way each call went.
struct Shares {
    std::uint64_t native_cycles[3] = {};
    std::uint64_t interp_cycles[3] = {};
    std::uint64_t native_calls[3] = {};
    std::uint64_t interp_calls[3] = {};

    [[nodiscard]] double percent(int cpu) const {
        double const total =
            static_cast<double>(native_cycles[cpu]) + static_cast<double>(interp_cycles[cpu]);
        return total == 0.0 ? 0.0 : 100.0 * static_cast<double>(native_cycles[cpu]) / total;
    }
};
Shares* g_shares = nullptr;  // the machine running now; main thread only

void count(int cpu, bool native, std::int64_t cycles) {
    if (g_shares == nullptr) return;
    std::uint64_t const used = cycles > 0 ? static_cast<std::uint64_t>(cycles) : 0;
    (native ? g_shares->native_cycles : g_shares->interp_cycles)[cpu] += used;
    (native ? g_shares->native_calls : g_shares->interp_calls)[cpu] += 1;
}

void counted_m68k_exec(m68k::State* s) {
    std::uint64_t const before = quarvel::recomp_stats().m68k_native;
    std::int32_t const budget = s->budget;
    recomp::m68k_exec(s);
    count(0, quarvel::recomp_stats().m68k_native != before,
          std::int64_t{budget} - std::int64_t{s->budget});
}

void counted_sh2_exec(sh2::State& s) {
    int const cpu = s.cpu & 1;
    std::uint64_t const before = quarvel::recomp_stats().sh2_native[cpu];
    std::int32_t const budget = s.budget;
    recomp::sh2_exec(s);
    count(1 + cpu, quarvel::recomp_stats().sh2_native[cpu] != before,
          std::int64_t{budget} - std::int64_t{s.budget});
}

// The image at `path` with `edits` adopted, as a mod's ROM patch is.
std::unique_ptr<Machine> boot(std::string const& path,
                              std::vector<quarvel::RomEdit> const& edits = {}) {
    quarvel::log_set_level(quarvel::LogLevel::Error);  // our images are unknown ROMs
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> const bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    auto machine = std::make_unique<Machine>();
    quarvel::Rom rom;
    std::string error;
    EXPECT_TRUE(rom.load_memory(bytes.data(), bytes.size(), &error)) << path << ": " << error;
    if (!edits.empty()) {
        EXPECT_GT(rom.apply_edits(edits), 0) << path;
    }
    machine->load_rom(std::move(rom));
    machine->reset();
    machine->audio_on = true;
    return machine;
}

// What one lockstep runs: the pad script, the frame count, and which of the
// two translated machines (idle skip off, on) run beside the interpreted one.
struct LockstepRun {
    quarvel::pad_script::Script script = quarvel::pad_script::default_script();
    int frames = kFrames;
    bool skips[2] = {true, true};
};

struct Lockstep {
    int frames = 0;
    bool ran[2] = {};           // the translated machine ran: idle skip off, on
    double seconds[3] = {};     // wall time of the frames: interpreted, idle skip off, on
    int differing[2] = {};      // frames whose hash differs: idle skip off, on
    int first[2] = {-1, -1};    // the first of them
    std::string difference[2];  // what differed first
    Shares shares[2];
    std::uint64_t skipped[3] = {};  // cycles the fast-forward removed, with it on
    std::string install_text;
    bool m68k_executor_translated = false;  // the install gave the 68000 the translated executor
    std::unique_ptr<Machine> reference;     // the interpreted machine after the last frame
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the interpreted machine and the translated ones frame by frame.
// The machines run `image` with `edits` adopted.
Lockstep run_lockstep(std::string const& image, quarvel::RecompTables const& tables,
                      std::vector<quarvel::RomEdit> const& edits = {},
                      LockstepRun const& run = {}) {
    Lockstep result;
    result.frames = run.frames;
    std::copy(std::begin(run.skips), std::end(run.skips), result.ran);
    quarvel::pad_script::Script const& script = run.script;
    auto reference = boot(image, edits);
    std::unique_ptr<Machine> translated[2] = {boot(image, edits), boot(image, edits)};
    for (auto& m : translated) {
        quarvel::RecompInstall const install = quarvel::install_recompiled_code(*m, true, tables);
        EXPECT_TRUE(install.native) << install.text;
        result.install_text = install.text;
        // Counted where the install gave a CPU its translated executor; a CPU
        // the install kept on its interpreter stays there.
        result.m68k_executor_translated = m->m68k_executor == &recomp::m68k_exec;
        if (result.m68k_executor_translated) m->m68k_executor = &counted_m68k_exec;
        if (m->sh2_executor == &recomp::sh2_exec) m->sh2_executor = &counted_sh2_exec;
    }
    for (std::uint64_t& skipped : recomp::g_idle_skipped) skipped = 0;
    for (int frame = 0; frame < run.frames; ++frame) {
        std::uint16_t const pad =
            quarvel::pad_script::pad_at(script, static_cast<std::uint64_t>(frame));
        reference->pads[0] = pad;
        auto const started = std::chrono::steady_clock::now();
        (void)reference->run_frame();
        result.seconds[0] += seconds_since(started);
        std::uint64_t const expected = quarvel::testing::machine_frame_hash(*reference);
        for (int skip = 0; skip < 2; ++skip) {
            if (!run.skips[skip]) continue;
            Machine& m = *translated[skip];
            (void)quarvel::bind_recompiled_code(m);
            quarvel::set_idle_skip(skip == 1);
            std::uint64_t skipped_before[3];
            std::copy(std::begin(recomp::g_idle_skipped), std::end(recomp::g_idle_skipped),
                      skipped_before);
            g_shares = &result.shares[skip];
            m.pads[0] = pad;
            auto const frame_started = std::chrono::steady_clock::now();
            (void)m.run_frame();
            result.seconds[1 + skip] += seconds_since(frame_started);
            g_shares = nullptr;
            if (skip == 0) {
                for (int cpu = 0; cpu < 3; ++cpu) {
                    EXPECT_EQ(recomp::g_idle_skipped[cpu], skipped_before[cpu])
                        << "cycles skipped with the fast-forward off, frame " << frame;
                }
            }
            if (quarvel::testing::machine_frame_hash(m) != expected) {
                if (result.differing[skip]++ == 0) {
                    result.first[skip] = frame;
                    result.difference[skip] = quarvel::testing::machine_difference(m, *reference);
                }
            }
            m.audio.clear();
        }
        reference->audio.clear();
    }
    std::copy(std::begin(recomp::g_idle_skipped), std::end(recomp::g_idle_skipped), result.skipped);
    quarvel::set_idle_skip(true);
    result.reference = std::move(reference);
    return result;
}

void report(char const* name, Lockstep const& r) {
    char const* const cpus[3] = {"68000", "master SH-2", "slave SH-2"};
    std::printf("%s: %s\n", name, r.install_text.c_str());
    // Printed for a person to read: the machine is shared, so no test looks
    // at these.
    auto const rate = [&](int which) {
        return r.seconds[which] > 0.0 ? r.frames / r.seconds[which] : 0.0;
    };
    std::printf("%s: %.1f frames a second interpreted\n", name, rate(0));
    for (int skip = 0; skip < 2; ++skip) {
        if (!r.ran[skip]) continue;
        Shares const& s = r.shares[skip];
        std::printf("%s, idle skip %s: %.1f frames a second translated; %d of %d frames differ",
                    name, skip ? "on" : "off", rate(1 + skip), r.differing[skip], r.frames);
        if (r.first[skip] >= 0)
            std::printf(" (first frame %d: %s)", r.first[skip], r.difference[skip].c_str());
        std::printf("\n");
        for (int cpu = 0; cpu < 3; ++cpu) {
            std::printf(
                "  %-11s %6.2f%% of %llu cycles native; %llu translated calls, %llu "
                "interpreted\n",
                cpus[cpu], s.percent(cpu),
                static_cast<unsigned long long>(s.native_cycles[cpu] + s.interp_cycles[cpu]),
                static_cast<unsigned long long>(s.native_calls[cpu]),
                static_cast<unsigned long long>(s.interp_calls[cpu]));
        }
    }
    if (r.ran[1]) {
        std::printf("%s, idle skip on: skipped cycles 68000 %llu, master %llu, slave %llu\n", name,
                    static_cast<unsigned long long>(r.skipped[0]),
                    static_cast<unsigned long long>(r.skipped[1]),
                    static_cast<unsigned long long>(r.skipped[2]));
    }
    std::fflush(stdout);
}

void expect_lockstep(Lockstep const& r) {
    for (int skip = 0; skip < 2; ++skip) {
        EXPECT_EQ(r.differing[skip], 0)
            << "idle skip " << (skip ? "on" : "off") << ": first at frame " << r.first[skip] << ": "
            << r.difference[skip];
    }
}

TEST(TranslateWhole, DemoRunsTranslatedInLockstepWithTheInterpreters) {
    static WholeTables whole;
    auto const& t = combine(whole, xwhole_demo::m68k_tables(), xwhole_demo::sh2_tables());
    Lockstep const r = run_lockstep(QUARVEL_WHOLE_DEMO_IMAGE, t.tables);
    report("demo", r);
    expect_lockstep(r);
    for (Shares const& s : r.shares) {
        EXPECT_GE(s.percent(0), 95.0) << "68000";
        EXPECT_GE(s.percent(1), 95.0) << "master SH-2";
    }
}

TEST(TranslateWhole, MarsTestImageRunsTranslatedInLockstepWithTheInterpreters) {
    static WholeTables whole;
    auto const& t = combine(whole, xwhole_mars::m68k_tables(), xwhole_mars::sh2_tables());
    Lockstep const r = run_lockstep(QUARVEL_WHOLE_MARS_IMAGE, t.tables);
    report("32X test image", r);
    expect_lockstep(r);
    EXPECT_GT(r.shares[0].native_calls[1], 0u);
}

TEST(TranslateWhole, PollingLoopsRunTranslatedInLockstepWithTheInterpreters) {
    static WholeTables whole;
    auto const& t = combine(whole, xwhole_polls::m68k_tables(), xwhole_polls::sh2_tables());
    Lockstep const r = run_lockstep(QUARVEL_WHOLE_POLLS_IMAGE, t.tables);
    report("polling image", r);
    expect_lockstep(r);
    // Every kind of loop was met: the fast-forward removed cycles on each CPU.
    for (int cpu = 0; cpu < 3; ++cpu) EXPECT_GT(r.skipped[cpu], 0u) << cpu;
    // And every loop ended: each flag wait of the 68000 takes a vertical blank,
    // so it goes round its loops once in three frames, and the SH-2s with it.
    Machine const& m = *r.reference;
    std::printf("frames passed: 68000 %u, master %u, slave %u; slave interrupts %u\n",
                m.work_ram[0x10] << 8 | m.work_ram[0x11], m.mars_regs.comm[0], m.mars_regs.comm[3],
                m.sh2[1].r[6]);
    EXPECT_GT(m.work_ram[0x10] << 8 | m.work_ram[0x11], kFrames / 3 - 5);
    EXPECT_GT(m.mars_regs.comm[0], kFrames / 3 - 5);
    EXPECT_GT(m.mars_regs.comm[3], kFrames / 3 - 5);
    EXPECT_GT(m.sh2[1].r[6], 100u) << "the slave reached its BT loop";
}

// The 32X test image's 68000 code checked against lists with a wrong
// exception row (a move inside 0x81A listed as raising) and a wrong hook row.
// Degrading, the four functions whose regions hold that instruction hand
// over to the interpreter there and leave the table; the three below it stay
// translated, so a frame leaves translated code in the middle of the loop and
// comes back through the dispatcher at 0x82C.
TEST(TranslateWhole, DegradedCheckHandsOverAndStaysInLockstep) {
    quarvel::RecompTables const m68k = xwhole_degrade::m68k_tables();
    EXPECT_EQ(m68k.m68k_handovers, 4u);
    EXPECT_EQ(std::string(m68k.check_report), QUARVEL_WHOLE_DEGRADE_OUT);
    std::vector<std::uint32_t> keys;
    for (recomp::M68kEntry const& e : m68k.m68k_entries) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{0x82C, 0x836, 0x83C}));
    std::ifstream in(std::string(QUARVEL_WHOLE_DEGRADE_OUT) + "/m68k_check.txt");
    std::string const check{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (char const* line :
         {"m68k function 00081A: the instruction at 000820 raises none, the list says 4",
          "m68k hooks differ from the list's", "# 4 functions hand over", "handover 000800 000820",
          "handover 00081A 000820"}) {
        EXPECT_NE(check.find(line), std::string::npos) << line << " in\n" << check;
    }

    static WholeTables whole;
    auto const& t = combine(whole, m68k, xwhole_mars::sh2_tables());
    // The install says in the log how many functions hand over, and where the
    // report is.
    {
        auto m = boot(QUARVEL_WHOLE_MARS_IMAGE);
        quarvel::log_set_level(quarvel::LogLevel::Info);
        ::testing::internal::CaptureStderr();
        (void)quarvel::install_recompiled_code(*m, true, t.tables);
        std::string const log = ::testing::internal::GetCapturedStderr();
        quarvel::log_set_level(quarvel::LogLevel::Error);
        EXPECT_NE(log.find("[recomp] 4 68000 and 0 SH-2 functions hand over to the interpreters"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(QUARVEL_WHOLE_DEGRADE_OUT), std::string::npos) << log;
    }
    Lockstep const r = run_lockstep(QUARVEL_WHOLE_MARS_IMAGE, t.tables);
    report("32X test image, degraded", r);
    expect_lockstep(r);
    for (Shares const& s : r.shares) {
        EXPECT_GT(s.native_calls[0], 0u) << "the functions below the difference run translated";
        EXPECT_GT(s.interp_calls[0], 0u) << "the difference runs on the interpreter";
    }
}

// A mod's ROM patch over translated 68000 code (the main loop's counter step
// at 0x83C made to add 2): the 68000 stays on its interpreter for the whole
// run, so every frame matches the patched image interpreted, while the SH-2s
// run translated.
TEST(TranslateWhole, PatchOverTranslated68000CodeKeepsTheInterpreter) {
    static WholeTables whole;
    auto const& t = combine(whole, xwhole_mars::m68k_tables(), xwhole_mars::sh2_tables());
    Lockstep const r = run_lockstep(QUARVEL_WHOLE_MARS_IMAGE, t.tables, {{0x83C, {0x54}}});
    report("32X test image, patched", r);
    expect_lockstep(r);
    EXPECT_FALSE(r.m68k_executor_translated);
    EXPECT_NE(r.install_text.find("68K interpreted (a ROM patch changes its code)"),
              std::string::npos)
        << r.install_text;
    for (Shares const& s : r.shares) {
        EXPECT_EQ(s.native_calls[0], 0u);
        EXPECT_GT(s.native_calls[1], 0u) << "the master SH-2 stays translated";
    }
}

// The same lists in the strict check: the translation fails, naming the rows.
TEST(TranslateWhole, DegradeListsFailTheStrictCheckWithTheirRowsNamed) {
    quarvel::testing::TempDir dir("whole_strict");
    std::filesystem::create_directories(dir.path() / "out");
    auto const run = quarvel::testing::run_program(
        dir.path(),
        {"--image", QUARVEL_WHOLE_MARS_IMAGE, "--coverage", QUARVEL_WHOLE_MARS_COVERAGE, "--check",
         QUARVEL_WHOLE_DEGRADE_LISTS, "--out", (dir.path() / "out").string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(
                  "m68k function 00081A: the instruction at 000820 raises none, the list says 4"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("2 differences from the m68k lists"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "recomp_tables_m68k.cpp"));
}

// The long lockstep of an image against the interpreters, once per image,
// input and idle-skip setting, each its own ctest entry so they run side by
// side: the demo and the 32X test image with the tables translated from their
// coverage, and the game's image with the program's own tables when the build
// translated it (QUARVEL_ROM); without it the game's cases skip and say why.
// The frame count is the build's (QUARVEL_ROM_LOCKSTEP_FRAMES: 3,600, fewer
// in a sanitizer build) unless QUARVEL_LOCKSTEP_FRAMES gives another.
enum class Image { Demo, Mars, Game };

struct RomCase {
    char const* name;
    Image image;
    bool scripted;  // the coverage run's script (START on the title, then play); else no input
    int skip;       // idle skip off (0) or on (1)
};

void PrintTo(RomCase const& c, std::ostream* out) { *out << c.name; }

// The frame count and where it came from; false when the environment's is no count.
bool lockstep_frames(int& frames, std::string& source) {
    char const* const text = std::getenv("QUARVEL_LOCKSTEP_FRAMES");
    frames = QUARVEL_ROM_LOCKSTEP_FRAMES;
    source = "the build's QUARVEL_ROM_LOCKSTEP_FRAMES";
    if (text == nullptr || *text == '\0') return true;
    char* end = nullptr;
    long const n = std::strtol(text, &end, 10);
    source = std::string("QUARVEL_LOCKSTEP_FRAMES=") + text;
    if (*end != '\0' || n <= 0 || n > 1000000) return false;
    frames = static_cast<int>(n);
    return true;
}

// The game's image and tables; false, with the reason, when this build has none.
bool game_image(std::string& path, std::string& why) {
#if defined(QUARVEL_ROM_PATH) && !QUARVEL_ROM_IS_DEMO
    path = QUARVEL_ROM_PATH;
    why.clear();
    return true;
#elif defined(QUARVEL_ROM_PATH)
    (void)path;
    why = "QUARVEL_ROM is the demo image; the game's lockstep needs the game's ROM configured";
    return false;
#else
    (void)path;
    why = "no ROM configured (configure with -DQUARVEL_ROM=PATH to the supported game image)";
    return false;
#endif
}

class RomLockstep : public ::testing::TestWithParam<RomCase> {};

TEST_P(RomLockstep, EveryFrameMatchesTheInterpreters) {
    RomCase const& c = GetParam();
    std::string image;
    quarvel::RecompTables tables;
    if (c.image == Image::Demo) {
        static WholeTables whole;
        image = QUARVEL_WHOLE_DEMO_IMAGE;
        tables = combine(whole, xwhole_demo::m68k_tables(), xwhole_demo::sh2_tables()).tables;
    } else if (c.image == Image::Mars) {
        static WholeTables whole;
        image = QUARVEL_WHOLE_MARS_IMAGE;
        tables = combine(whole, xwhole_mars::m68k_tables(), xwhole_mars::sh2_tables()).tables;
    } else {
        std::string why;
        if (!game_image(image, why)) GTEST_SKIP() << why;
        tables = quarvel::generated_recomp_tables();
    }
    LockstepRun run;
    std::string source;
    ASSERT_TRUE(lockstep_frames(run.frames, source)) << source << " is not a frame count";
    if (!c.scripted) run.script = {};
    run.skips[0] = c.skip == 0;
    run.skips[1] = c.skip == 1;
    std::printf("%s: %d frames (%s), %s, idle skip %s\n", c.name, run.frames, source.c_str(),
                c.scripted ? "scripted start of a game" : "no input", c.skip ? "on" : "off");
    Lockstep const r = run_lockstep(image, tables, {}, run);
    report(c.name, r);
    expect_lockstep(r);
    EXPECT_TRUE(r.m68k_executor_translated);
    EXPECT_GT(r.shares[c.skip].native_calls[0], 0u) << "the translated 68000 code never ran";
    EXPECT_GT(r.shares[c.skip].native_calls[1], 0u) << "the translated master SH-2 code never ran";
}

RomCase const kRomCases[] = {
    {"DemoNoInputSkipOff", Image::Demo, false, 0}, {"DemoNoInputSkipOn", Image::Demo, false, 1},
    {"DemoScriptedSkipOff", Image::Demo, true, 0}, {"DemoScriptedSkipOn", Image::Demo, true, 1},
    {"MarsNoInputSkipOff", Image::Mars, false, 0}, {"MarsNoInputSkipOn", Image::Mars, false, 1},
    {"MarsScriptedSkipOff", Image::Mars, true, 0}, {"MarsScriptedSkipOn", Image::Mars, true, 1},
    {"GameNoInputSkipOff", Image::Game, false, 0}, {"GameNoInputSkipOn", Image::Game, false, 1},
    {"GameScriptedSkipOff", Image::Game, true, 0}, {"GameScriptedSkipOn", Image::Game, true, 1},
};

INSTANTIATE_TEST_SUITE_P(RomGated, RomLockstep, ::testing::ValuesIn(kRomCases),
                         [](::testing::TestParamInfo<RomCase> const& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

TEST(MachineHash, EveryHashedPartChangesTheHashAndIsNamed) {
    struct Case {
        char const* name;
        void (*change)(Machine&);
        char const* named;
    };
    Case const cases[] = {
        {"68000 register", [](Machine& m) { m.m68k.d[3] ^= 1; }, "68000 D3"},
        {"68000 flag", [](Machine& m) { m.m68k.x ^= 1; }, "68000 flags"},
        {"master register", [](Machine& m) { m.sh2[0].r[7] ^= 1; }, "master SH-2 R7"},
        {"slave MACL", [](Machine& m) { m.sh2[1].macl ^= 1; }, "slave SH-2 MACL"},
        {"work RAM", [](Machine& m) { m.work_ram[0x1234] ^= 1; },
         "work RAM differs first at offset 0x1234"},
        {"SDRAM", [](Machine& m) { m.sdram[0x20000] ^= 1; }, "SDRAM"},
        {"cache RAM", [](Machine& m) { m.onchip[1].cache[5] ^= 1; }, "slave cache RAM"},
        {"VRAM", [](Machine& m) { m.vdp.vram[100] ^= 1; }, "VRAM"},
        {"CRAM", [](Machine& m) { m.vdp.cram[3] ^= 1; }, "CRAM"},
        {"VSRAM", [](Machine& m) { m.vdp.vsram[2] ^= 1; }, "VSRAM"},
        {"frame buffer", [](Machine& m) { m.fb[1][7] ^= 1; }, "frame buffers"},
        {"32X palette", [](Machine& m) { m.mars_palette[9] ^= 1; }, "32X palette"},
        {"32X register", [](Machine& m) { m.mars_regs.comm[2] ^= 1; },
         "the rest of the serialized state"},
        {"PWM", [](Machine& m) { m.pwm.cycle ^= 1; }, "the rest of the serialized state"},
        {"output frame", [](Machine& m) { m.frame_rgba[1000] ^= 1; }, "output frame"},
        {"audio sample", [](Machine& m) { m.audio[10] ^= 1; }, "audio differs"},
        {"audio length", [](Machine& m) { m.audio.push_back(0); }, "audio sample count"},
    };
    for (Case const& c : cases) {
        auto a = boot(QUARVEL_WHOLE_DEMO_IMAGE);
        auto b = boot(QUARVEL_WHOLE_DEMO_IMAGE);
        for (int i = 0; i < 3; ++i) {
            (void)a->run_frame();
            (void)b->run_frame();
        }
        ASSERT_EQ(quarvel::testing::machine_frame_hash(*a),
                  quarvel::testing::machine_frame_hash(*b));
        ASSERT_EQ(quarvel::testing::machine_difference(*a, *b), "");
        c.change(*b);
        EXPECT_NE(quarvel::testing::machine_frame_hash(*a),
                  quarvel::testing::machine_frame_hash(*b))
            << c.name;
        std::string const d = quarvel::testing::machine_difference(*b, *a);
        EXPECT_NE(d.find(c.named), std::string::npos) << c.name << ": " << d;
    }
}

TEST(MachineHash, DispatchCountersAreNotPartOfTheHash) {
    auto m = boot(QUARVEL_WHOLE_DEMO_IMAGE);
    (void)m->run_frame();
    std::uint64_t const before = quarvel::testing::machine_frame_hash(*m);
    recomp::g_idle_skipped[1] += 1000;
    quarvel::CoverageRecorder recorder;
    recorder.attach(*m);
    recorder.record(0, 0x880000);
    EXPECT_EQ(quarvel::testing::machine_frame_hash(*m), before);
    recomp::g_idle_skipped[1] -= 1000;
}

}  // namespace
