// Frames a second of run_frame on a busy guest image: the 68000 writing VRAM
// and computing, the Z80 sound program with FM playing, the audio mix on.
// "realtime" is the rate as a multiple of the console's 59.92 frames a second.
#include <memory>
#include <span>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "machine_bench_data.h"
#include "runtime/system.h"
#include "tests/support/rom_image.h"

namespace {

constexpr double kConsoleFps = 53'693'175.0 / 896'040.0;

std::unique_ptr<quarvel::Machine> busy_machine() {
    using namespace quarvel::embedded;
    auto const image = quarvel::testing::rom_image({
        {0, std::span<std::uint8_t const>(kMachineBusy, kMachineBusySize)},
        {0x1000, std::span<std::uint8_t const>(kMachineSoundZ80, kMachineSoundZ80Size)},
    });
    auto machine = std::make_unique<quarvel::Machine>();
    quarvel::Rom rom;
    if (!rom.load_memory(image.data(), image.size())) return nullptr;
    machine->load_rom(std::move(rom));
    machine->reset();
    machine->audio_on = true;
    return machine;
}

void BM_RunFrame(benchmark::State& state) {
    auto machine = busy_machine();
    if (!machine) {
        state.SkipWithError("the busy image did not load");
        return;
    }
    for (int frame = 0; frame < 10; ++frame) (void)machine->run_frame();  // past the start-up
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine->run_frame());
        machine->audio.clear();  // the shell drains it after every frame
    }
    auto const frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] =
        benchmark::Counter(frames / kConsoleFps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunFrame)->Unit(benchmark::kMillisecond);

// The same frames with the game patches' 68000 hook table (argument 1) and
// without it (0), to show what the hook test costs.
void BM_RunFrameHooks(benchmark::State& state) {
    auto machine = busy_machine();
    if (!machine) {
        state.SkipWithError("the busy image did not load");
        return;
    }
    if (state.range(0) == 0) {
        machine->m68k.hook = nullptr;
        machine->m68k.hook_count = 0;
    }
    for (int frame = 0; frame < 10; ++frame) (void)machine->run_frame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine->run_frame());
        machine->audio.clear();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunFrameHooks)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
