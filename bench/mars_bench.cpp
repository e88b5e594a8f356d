// Frames per second of the machine on the 32X test image: the 68000 start-up
// and two SH-2 programs that loop without sleeping, with PWM and timer
// interrupts. Real time is about 59.92 frames a second; the goal on the
// interpreters alone is five times that on one host core.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "mars_bench_data.h"
#include "runtime/log.h"
#include "runtime/system.h"
#include "tests/support/rom_image.h"

namespace {

constexpr double kRealTimeFps = 53'693'175.0 / 896'040.0;

std::unique_ptr<quarvel::Machine> boot() {
    using namespace quarvel::embedded;
    std::span<std::uint8_t const> const m68k(kMarsBenchM68k, kMarsBenchM68kSize);
    std::span<std::uint8_t const> const sh2(kMarsBenchSh2, kMarsBenchSh2Size);
    std::vector<std::uint8_t> image = quarvel::testing::mars_image(m68k, sh2);
    auto machine = std::make_unique<quarvel::Machine>();
    quarvel::Rom rom;
    if (!rom.load_memory(image.data(), image.size())) return nullptr;
    machine->load_rom(std::move(rom));
    machine->reset();
    return machine;
}

void BM_MarsFrames(benchmark::State& state) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    auto machine = boot();
    if (!machine) {
        state.SkipWithError("the test image did not load");
        return;
    }
    for (int i = 0; i < 5; ++i) machine->run_frame();  // past the start-up
    for (auto _ : state) benchmark::DoNotOptimize(machine->run_frame());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / kRealTimeFps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MarsFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
