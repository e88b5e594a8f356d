// Random SH-2 programs run from one start state through the translated-code
// executor and through the interpreter, each for budgets spread over the
// program's cycle total: the state at the end of the slice loop, SDRAM,
// cache RAM, the bus callbacks and the hook calls must be the same. Once on
// the test bus, once on the master SH-2 of a whole machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recomp_sh2.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/sh2.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/rom_image.h"
#include "tests/translate_sh2_bus.h"
#include "tests/translate_sh2_layout.h"

namespace {

using namespace sh2_lockstep;
using sh2_translated_test::Access;
using sh2_translated_test::Bus;
using sh2_translated_test::HookCall;

constexpr int kBudgets = 8;

struct Outcome {
    sh2::State state{};
    sh2::State slave{};
    std::vector<std::uint8_t> sdram;
    std::vector<std::uint8_t> cache;  // the master's, then on the machine the slave's
    std::vector<Access> log;
    std::vector<HookCall> hooks;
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

// The start registers of `program`, on either bus.
void start_registers(sh2::State& s, std::uint32_t program, std::uint32_t count) {
    s.pc = program_base(program, count);
    for (std::uint32_t i = 0; i < 8; ++i) s.r[i] = (program + 1) * 0x01030507u * (i + 1);
    s.r[15] = 0x0603FF00;
    s.vbr = 0x06000000;
    s.sr = (program % 5 == 0 ? 0x30 : 0xF0) | (program % 4 == 1 ? sh2::kSrS : 0);
    if (program % 3 == 0) {
        s.irq_level = 4;
        s.irq_entry = kIrqEntry;
    }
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

std::string state_difference(sh2::State const& a, sh2::State const& b, std::string const& cpu) {
    for (int i = 0; i < 16; ++i) {
        if (a.r[i] != b.r[i]) return cpu + "r" + std::to_string(i);
    }
    if (a.pc != b.pc) return cpu + "pc";
    if (a.pr != b.pr) return cpu + "pr";
    if (a.gbr != b.gbr) return cpu + "gbr";
    if (a.vbr != b.vbr) return cpu + "vbr";
    if (a.mach != b.mach) return cpu + "mach";
    if (a.macl != b.macl) return cpu + "macl";
    if (a.sr != b.sr) return cpu + "sr";
    if (a.budget != b.budget) return cpu + "budget";
    if (a.sleeping != b.sleeping) return cpu + "sleeping";
    if (a.irq_level != b.irq_level) return cpu + "irq_level";
    return {};
}

// The first field in which two runs differ, or empty; `reduced` leaves out
// the callback log (the reads of skipped iterations).
std::string difference(Outcome const& a, Outcome const& b, bool reduced) {
    std::string d = state_difference(a.state, b.state, "");
    if (d.empty()) d = state_difference(a.slave, b.slave, "slave ");
    if (!d.empty()) return d;
    if (a.sdram != b.sdram) return "sdram";
    if (a.cache != b.cache) return "cache ram";
    if (!reduced && a.log != b.log) return "callback log";
    if (a.hooks != b.hooks) return "hook log";
    return {};
}

// Cycles from the start to the program's closing branch to itself.
std::int32_t cycle_total(sh2::State& s, std::uint32_t stopper) {
    s.budget = 1 << 20;
    std::int32_t const start = s.budget;
    for (int blocks = 0; blocks < 2000 && s.pc != stopper; ++blocks) {
        (void)sh2::accept_interrupt(s);
        sh2::interp_block(s);
    }
    return std::clamp(start - s.budget, 16, 4000);
}

// What the comparison loop needs of a bus: a fresh start for a program, the
// master's state and the outcome of a run; `Native` runs one executor call
// through the translated code.
struct LockstepFile {
    std::uint32_t count = QUARVEL_SH2_LOCKSTEP_PROGRAMS;
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> hook_pcs;
};

struct LockstepResult {
    std::uint64_t compared = 0;
    std::uint64_t skipped_runs = 0;
    std::set<std::uint32_t> rewritten;  // programs whose code a run changed
    std::uint64_t callbacks = 0;        // bus callbacks and hook calls logged
    std::uint64_t hook_calls = 0;
};

// The image offset of a program's bytes.
std::uint32_t image_offset(std::uint32_t program, std::uint32_t count) {
    std::uint32_t const base = program_base(program, count);
    return program >= count ? kCacheImage + (base & 0xFFF) : base - 0x06000000u;
}

template <typename Fixture, typename Native>
LockstepResult run_lockstep(LockstepFile const& file, Fixture& f, Native native_exec) {
    LockstepResult result;
    int failures = 0;
    Outcome interp;
    Outcome native;
    std::uint32_t const count = file.count;
    for (bool skip : {false, true}) {
        recomp::g_idle_skip = skip;
        for (std::uint32_t program = 0; program < count + kCachePrograms && failures < 5;
             ++program) {
            std::uint32_t const base = program_base(program, count);
            std::uint32_t const at = image_offset(program, count);
            std::uint32_t stopper = base;
            for (std::uint32_t k = 0; k + 1 < kProgramSpan; k += 2) {
                if (file.image[at + k] == 0xAF && file.image[at + k + 1] == 0xFE) {
                    stopper = base + k;
                    break;
                }
            }
            f.prepare(program);
            std::int32_t const total = cycle_total(f.s(), stopper);
            for (int k = 0; k < kBudgets && failures < 5; k += skip ? 2 : 1) {
                std::int32_t const budget = 1 + k * total / (kBudgets - 1);
                f.prepare(program);
                slice(f.s(), budget, [](sh2::State& s) { sh2::interp_block(s); });
                f.capture(interp);
                f.prepare(program);
                std::uint64_t const before = recomp::g_idle_skipped[1];
                slice(f.s(), budget, native_exec);
                f.capture(native);
                bool const skipped = recomp::g_idle_skipped[1] != before;
                if (skipped) ++result.skipped_runs;
                if (program < count &&
                    !std::equal(native.sdram.begin() + at, native.sdram.begin() + at + kProgramSpan,
                                file.image.begin() + at)) {
                    result.rewritten.insert(program);
                }
                ++result.compared;
                result.callbacks += native.log.size();
                result.hook_calls += native.hooks.size();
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
    recomp::g_idle_skip = true;
    std::printf("%llu runs compared, %llu with skipped waits, %zu programs changed their code\n",
                static_cast<unsigned long long>(result.compared),
                static_cast<unsigned long long>(result.skipped_runs), result.rewritten.size());
    return result;
}

// No interpreter fallback inside translated code, except in programs whose
// code a store changed (their functions no longer validate, and their
// hand-overs run the rest of a block through the interpreter).
void expect_no_fallback_inside(LockstepResult const& result, std::uint32_t count,
                               std::span<recomp::Sh2Range const> ranges) {
    for (auto const& [key, times] : quarvel::recomp_fallback_counts()) {
        auto const pc = static_cast<std::uint32_t>(key);
        bool const own_change = pc >= kFirstProgram && pc < kFirstProgram + count * kProgramSpan &&
                                result.rewritten.count((pc - kFirstProgram) / kProgramSpan) != 0;
        if (own_change) continue;
        for (recomp::Sh2Range const& range : ranges) {
            EXPECT_FALSE(pc >= range.address && pc < range.address + range.length)
                << "interpreted " << times << " times at " << std::hex << pc
                << ", inside translated code";
        }
    }
}

LockstepFile load_file() {
    std::string const dir = QUARVEL_SH2_LOCKSTEP_DIR;
    LockstepFile file;
    file.image = read_file(dir + "/programs.bin");
    file.hook_pcs = read_hex_lines(dir + "/hooks.txt");
    return file;
}

// The test bus: SDRAM and one cache RAM, callbacks that answer fixed values.
struct BusFixture {
    LockstepFile const& file;
    Bus bus;

    explicit BusFixture(LockstepFile const& f) : file(f) {}
    sh2::State& s() { return bus.s(); }
    void prepare(std::uint32_t program) {
        bus.reset({file.image.data(), file.image.size()});
        std::copy(file.image.begin() + kCacheImage, file.image.begin() + kCacheImage + 0x1000,
                  bus.cache.begin());
        start_registers(bus.s(), program, file.count);
        bus.s().irq_ack = [](void*, sh2::State* state) { state->irq_level = 0; };
    }
    // Into `r`, whose buffers are reused from run to run.
    void capture(Outcome& r) {
        r.state = bus.s();
        r.sdram.assign(bus.sdram.begin(), bus.sdram.end());
        r.cache.assign(bus.cache.begin(), bus.cache.end());
        r.log.assign(bus.log.begin(), bus.log.end());
        r.hooks.assign(bus.hooks.begin(), bus.hooks.end());
    }
};

TEST(TranslateSh2Lockstep, TranslatedCodeMatchesTheInterpreterAtEveryBudget) {
    LockstepFile const file = load_file();
    ASSERT_EQ(file.image.size(), kCacheImage + 0x1000u);
    ASSERT_TRUE(std::is_sorted(file.hook_pcs.begin(), file.hook_pcs.end()));
    BusFixture f(file);
    f.bus.hook_pcs = file.hook_pcs;
    quarvel::Rom rom;
    quarvel::DispatchTarget target;
    auto const tables = xlate_sh2_lockstep::sh2_tables();
    auto const plan = f.bus.install({file.image.data(), file.image.size()}, tables, rom, target);
    ASSERT_TRUE(plan.result.native) << plan.result.text;

    LockstepResult const result = run_lockstep(file, f, [](sh2::State& s) { recomp::sh2_exec(s); });
    EXPECT_GT(result.skipped_runs, 0u);
    EXPECT_GT(result.rewritten.size(), 0u);
    EXPECT_GT(result.callbacks, 0u);
    EXPECT_GT(result.hook_calls, 0u);
    expect_no_fallback_inside(result, file.count, tables.sh2_ranges);
}

// Where the machine's ROM holds the programs' SDRAM and cache-RAM bytes.
constexpr std::uint32_t kRomSdram = 0x80000;
constexpr std::uint32_t kRomCache = 0xC0000;

// The machine's own bus, logged on its way: the callbacks of the master go
// through here to the machine's, and the hook records its calls.
struct Recorder {
    sh2::State* s = nullptr;
    void* inner = nullptr;
    sh2::Read8Fn read8 = nullptr;
    sh2::Read16Fn read16 = nullptr;
    sh2::Read32Fn read32 = nullptr;
    sh2::WriteFn write8 = nullptr;
    sh2::WriteFn write16 = nullptr;
    sh2::WriteFn write32 = nullptr;
    std::vector<Access> log;
    std::vector<HookCall> hooks;

    static Recorder& of(void* b) { return *static_cast<Recorder*>(b); }
    void take(sh2::State& state) {
        s = &state;
        inner = state.bus;
        read8 = state.read8;
        read16 = state.read16;
        read32 = state.read32;
        write8 = state.write8;
        write16 = state.write16;
        write32 = state.write32;
    }
    void bind(sh2::State& state) {
        state.bus = this;
        state.read8 = [](void* b, std::uint32_t a) -> std::uint8_t {
            Recorder& r = of(b);
            std::uint8_t const v = r.read8(r.inner, a);
            r.log.push_back({'b', a, v, r.s->budget});
            return v;
        };
        state.read16 = [](void* b, std::uint32_t a) -> std::uint16_t {
            Recorder& r = of(b);
            std::uint16_t const v = r.read16(r.inner, a);
            r.log.push_back({'w', a, v, r.s->budget});
            return v;
        };
        state.read32 = [](void* b, std::uint32_t a) -> std::uint32_t {
            Recorder& r = of(b);
            std::uint32_t const v = r.read32(r.inner, a);
            r.log.push_back({'l', a, v, r.s->budget});
            return v;
        };
        state.write8 = [](void* b, std::uint32_t a, std::uint32_t v) {
            Recorder& r = of(b);
            r.log.push_back({'B', a, v, r.s->budget});
            r.write8(r.inner, a, v);
        };
        state.write16 = [](void* b, std::uint32_t a, std::uint32_t v) {
            Recorder& r = of(b);
            r.log.push_back({'W', a, v, r.s->budget});
            r.write16(r.inner, a, v);
        };
        state.write32 = [](void* b, std::uint32_t a, std::uint32_t v) {
            Recorder& r = of(b);
            r.log.push_back({'L', a, v, r.s->budget});
            r.write32(r.inner, a, v);
        };
        state.hook = [](sh2::State* st, std::uint32_t pc) {
            st->r[6] += 0x10;
            static_cast<Recorder*>(st->hook_data)->hooks.push_back({pc, st->r[6]});
        };
        state.hook_data = this;
    }
};

// A whole machine booted from a ROM that holds the programs, the programs
// copied into its SDRAM and the master's cache RAM as the game's start-up
// would, and the translated code installed. Each run starts from the same
// SDRAM, cache RAM, SH-2 states, on-chip blocks, 32X registers and
// code-write counters.
struct MachineFixture {
    LockstepFile const& file;
    std::unique_ptr<quarvel::Machine> m;
    Recorder recorder;
    std::vector<std::uint8_t> sdram;
    sh2::State master{};
    sh2::State slave{};
    quarvel::Sh2OnChip onchip[2];
    quarvel::MarsRegs mars_regs;
    quarvel::CodeOwnerMaps owner_maps;

    explicit MachineFixture(LockstepFile const& f) : file(f) {}

    void boot(quarvel::RecompTables const& generated, std::vector<recomp::Sh2Range>& ranges,
              std::vector<recomp::RomCodeRange>& rom_code, quarvel::RecompInstall& install) {
        std::span<std::uint8_t const> const all(file.image);
        std::vector<std::uint8_t> const rom = quarvel::testing::rom_image(
            {{kRomSdram, all.first(kCacheImage)}, {kRomCache, all.subspan(kCacheImage, 0x1000)}},
            0x100000);
        m = quarvel::testing::boot_image(rom);
        // The generated rows, with their ROM offsets moved to where this ROM
        // holds the same bytes.
        quarvel::RecompTables tables = generated;
        auto const moved = [](std::uint32_t offset) {
            return offset >= kCacheImage ? offset - kCacheImage + kRomCache : offset + kRomSdram;
        };
        ranges.assign(generated.sh2_ranges.begin(), generated.sh2_ranges.end());
        for (recomp::Sh2Range& r : ranges) r.rom_offset = moved(r.rom_offset);
        rom_code.assign(generated.rom_code.begin(), generated.rom_code.end());
        for (recomp::RomCodeRange& r : rom_code) r.rom_offset = moved(r.rom_offset);
        tables.sh2_ranges = ranges;
        tables.rom_code = rom_code;
        tables.rom_sha1 = m->rom.sha1.c_str();
        install = quarvel::install_recompiled_code(*m, true, tables);

        std::copy(file.image.begin(), file.image.begin() + kCacheImage, m->sdram);
        std::copy(file.image.begin() + kCacheImage, file.image.begin() + kCacheImage + 0x1000,
                  m->onchip[0].cache);
        sh2::State& s = m->sh2[0];
        s.hook_pcs = file.hook_pcs.data();
        s.hook_count = static_cast<std::uint32_t>(file.hook_pcs.size());
        recorder.take(s);
        recorder.bind(s);
        sdram.assign(m->sdram, m->sdram + quarvel::kSdramSize);
        master = m->sh2[0];
        slave = m->sh2[1];
        std::copy(std::begin(m->onchip), std::end(m->onchip), std::begin(onchip));
        mars_regs = m->mars_regs;
        owner_maps = m->code_owner_maps;
    }

    sh2::State& s() { return m->sh2[0]; }
    void prepare(std::uint32_t program) {
        std::copy(sdram.begin(), sdram.end(), m->sdram);
        m->sh2[0] = master;
        m->sh2[1] = slave;
        std::copy(std::begin(onchip), std::end(onchip), std::begin(m->onchip));
        m->mars_regs = mars_regs;
        quarvel::CodeOwnerMaps& maps = m->code_owner_maps;
        std::copy(owner_maps.owner_writes.begin(), owner_maps.owner_writes.end(),
                  maps.owner_writes.begin());
        maps.code_epoch = owner_maps.code_epoch;
        std::copy(std::begin(owner_maps.cache_code_writes), std::end(owner_maps.cache_code_writes),
                  std::begin(maps.cache_code_writes));
        // The communication words the polling loops read, per program.
        for (std::uint32_t i = 0; i < 4; ++i)
            m->sh2_write(1, kCommWords + 4 * i, (program + 1) * 0x9E3779B9u >> (3 * i), 4);
        recorder.log.clear();
        recorder.hooks.clear();
        start_registers(s(), program, file.count);
        // The machine's interrupt sources are idle: the level the start
        // raises is taken once, as on the test bus.
        s().irq_ack = [](void*, sh2::State* state) { state->irq_level = 0; };
    }
    void capture(Outcome& r) {
        r.state = m->sh2[0];
        r.slave = m->sh2[1];
        r.sdram.assign(m->sdram, m->sdram + quarvel::kSdramSize);
        r.cache.assign(std::begin(m->onchip[0].cache), std::end(m->onchip[0].cache));
        r.cache.insert(r.cache.end(), std::begin(m->onchip[1].cache), std::end(m->onchip[1].cache));
        r.log.assign(recorder.log.begin(), recorder.log.end());
        r.hooks.assign(recorder.hooks.begin(), recorder.hooks.end());
    }
};

TEST(TranslateSh2Lockstep, OnTheMachineTranslatedCodeMatchesTheInterpreter) {
    LockstepFile const file = load_file();
    ASSERT_EQ(file.image.size(), kCacheImage + 0x1000u);
    MachineFixture f(file);
    std::vector<recomp::Sh2Range> ranges;
    std::vector<recomp::RomCodeRange> rom_code;
    quarvel::RecompInstall install;
    f.boot(xlate_sh2_lockstep::sh2_tables(), ranges, rom_code, install);
    ASSERT_TRUE(install.native) << install.text;
    ASSERT_EQ(f.m->sh2_executor, &recomp::sh2_exec);

    quarvel::Machine* const m = f.m.get();
    LockstepResult const result = run_lockstep(file, f, [m](sh2::State& s) { m->sh2_executor(s); });
    EXPECT_GT(result.skipped_runs, 0u);
    EXPECT_GT(result.rewritten.size(), 0u);
    EXPECT_GT(result.callbacks, 0u) << "the machine's callbacks are logged";
    EXPECT_GT(result.hook_calls, 0u);
    expect_no_fallback_inside(result, file.count, ranges);
    quarvel::RecompStats const stats = quarvel::recomp_stats();
    EXPECT_GT(stats.sh2_native[0], 0u);
    // The machine's own counters refused the functions whose code a run changed.
    EXPECT_GT(stats.sh2_invalid, 0u);
}

}  // namespace
