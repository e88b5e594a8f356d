// The whole machine on the 32X test image, interpreted and with the image's
// translated code installed, in multiples of real time (about 59.92 frames
// a second). The translated code is generated at build time from the image's
// coverage run. BM_Alternating runs the two machines in turns of ten frames
// within one measurement, so that both see the same load on a shared host,
// and reports the ratio of their rates.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/log.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/system.h"

namespace xbench_mars {
quarvel::RecompTables m68k_tables();
quarvel::RecompTables sh2_tables();
}  // namespace xbench_mars

namespace {

constexpr double kRealTimeFps = 53'693'175.0 / 896'040.0;

// The image's 68000 and SH-2 tables as one set, alive for the whole run.
quarvel::RecompTables const& tables() {
    static std::vector<recomp::RomCodeRange> rom_code;
    static quarvel::RecompTables const t = [] {
        quarvel::RecompTables const m68k = xbench_mars::m68k_tables();
        quarvel::RecompTables const sh2 = xbench_mars::sh2_tables();
        quarvel::RecompTables all = m68k;
        all.sh2_entries = sh2.sh2_entries;
        all.sh2_function_count = sh2.sh2_function_count;
        all.sh2_ranges = sh2.sh2_ranges;
        for (auto const* part : {&m68k, &sh2}) {
            for (recomp::RomCodeRange const& r : part->rom_code)
                if (r.length != 0) rom_code.push_back(r);
        }
        all.rom_code = {rom_code.data(), rom_code.size()};
        return all;
    }();
    return t;
}

std::unique_ptr<quarvel::Machine> boot(bool translated) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    std::ifstream in(QUARVEL_BENCH_IMAGE, std::ios::binary);
    std::vector<std::uint8_t> const bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    auto machine = std::make_unique<quarvel::Machine>();
    quarvel::Rom rom;
    if (!rom.load_memory(bytes.data(), bytes.size())) return nullptr;
    machine->load_rom(std::move(rom));
    machine->reset();
    if (translated && !quarvel::install_recompiled_code(*machine, true, tables()).native)
        return nullptr;
    for (int i = 0; i < 5; ++i) (void)machine->run_frame();  // past the start-up
    return machine;
}

void run(benchmark::State& state, bool translated) {
    auto machine = boot(translated);
    if (!machine) {
        state.SkipWithError("the test image did not load or its translated code did not install");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(machine->run_frame());
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / kRealTimeFps, benchmark::Counter::kIsRate);
}

void BM_Interpreted(benchmark::State& state) { run(state, false); }
void BM_Translated(benchmark::State& state) { run(state, true); }

void BM_Alternating(benchmark::State& state) {
    auto interpreted = boot(false);
    auto translated = boot(true);
    if (!interpreted || !translated) {
        state.SkipWithError("the test image did not load or its translated code did not install");
        return;
    }
    using Clock = std::chrono::steady_clock;
    constexpr int kTurn = 10;
    double seconds[2] = {};
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            quarvel::Machine& m = which == 0 ? *interpreted : *translated;
            if (which == 1) (void)quarvel::bind_recompiled_code(m);
            auto const start = Clock::now();
            for (int i = 0; i < kTurn; ++i) benchmark::DoNotOptimize(m.run_frame());
            seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
        }
        frames += kTurn;
    }
    double const real = static_cast<double>(frames) / kRealTimeFps;
    state.counters["interpreted_x_real_time"] = real / seconds[0];
    state.counters["translated_x_real_time"] = real / seconds[1];
    state.counters["ratio"] = seconds[0] / seconds[1];
}

BENCHMARK(BM_Interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Translated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Alternating)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
