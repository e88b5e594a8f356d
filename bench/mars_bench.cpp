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
    std::vector<std::uint8_t> image = quarvel::testing::rom_image({{0, m68k}, {0x2000, sh2}});
    auto put32 = [&image](std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(0x3D4, 0x2000);
    put32(0x3D8, 0);
    put32(0x3DC, static_cast<std::uint32_t>(sh2.size()));
    put32(0x3E0, 0x06000800);
    put32(0x3E4, 0x06000C00);
    put32(0x3E8, 0x06000000);
    put32(0x3EC, 0x06000400);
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
