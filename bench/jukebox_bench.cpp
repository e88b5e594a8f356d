// The cost of one music-player frame (`run_one` with a track playing: the
// requests, the levels, the frame, the mods, the peak and the key display)
// against one plain frame of the same demo image with its sound drained.
// Run both interleaved (--benchmark_enable_random_interleaving=true) and
// compare the two times as a ratio; a frame at 60 Hz lasts 16.7 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/jukebox.h"
#include "runtime/build_config.h"
#include "runtime/log.h"
#include "runtime/system.h"

namespace {

void BM_PlayerRunOne(benchmark::State& state) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    quarvel::Rom rom;
    if (!rom.load(quarvel::build::kDemoImage)) {
        state.SkipWithError("the demo image did not load");
        return;
    }
    quarvel::jukebox::Player player;
    if (!player.start(rom, nullptr, false, nullptr)) {
        state.SkipWithError("the player did not boot");
        return;
    }
    player.repeat = 0;
    player.fade_after = 0;
    player.play(3);
    std::vector<std::int16_t> out;
    out.reserve(4096);
    for (auto _ : state) {
        out.clear();
        player.run_one(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerRunOne)->Unit(benchmark::kMillisecond);

void BM_PlainFrame(benchmark::State& state) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    auto machine = std::make_unique<quarvel::Machine>();
    if (!machine->load_rom(quarvel::build::kDemoImage, nullptr)) {
        state.SkipWithError("the demo image did not load");
        return;
    }
    machine->reset();
    machine->audio_on = true;
    for (int frame = 0; frame < 60; ++frame) (void)machine->run_frame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine->run_frame());
        machine->audio.clear();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
