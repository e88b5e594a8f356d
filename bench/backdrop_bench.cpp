// The cost of a menu picture: frames a second of `render_backdrop` making a
// zone picture of the demo image on the interpreters ("realtime" is the rate
// as a multiple of the console's 59.92 frames a second), beside the same
// number of plain frames of the demo on a machine without the hiding sprite
// pack, so that the two rates give the renderer's own overhead as a ratio.
// Run with --benchmark_repetitions to alternate the two.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "runtime/backdrop.h"
#include "runtime/build_config.h"
#include "runtime/rom.h"
#include "runtime/system.h"

namespace {

using quarvel::Machine;

constexpr double kConsoleFps = 53'693'175.0 / 896'040.0;

quarvel::Rom const& demo() {
    static quarvel::Rom const rom = [] {
        quarvel::Rom loaded;
        (void)loaded.load(quarvel::build::kDemoImage, nullptr);
        return loaded;
    }();
    return rom;
}

void BM_RenderBackdrop(benchmark::State& state) {
    quarvel::BackdropSpec spec = quarvel::backdrop_specs()[1];
    spec.capture_after = 120;  // a short picture; the rate is per frame
    std::uint64_t frames = 0;
    for (auto _ : state) {
        quarvel::BackdropControl control;
        quarvel::BackdropImage image;
        std::string error;
        if (!quarvel::render_backdrop(demo(), spec, image, &error, &control)) {
            state.SkipWithError(error.c_str());
            return;
        }
        frames += control.frames.load();
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / kConsoleFps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBackdrop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same machine work without the picture's set-up: reset, a START and
// 130 frames.
void BM_PlainDemoFrames(benchmark::State& state) {
    std::uint64_t frames = 0;
    for (auto _ : state) {
        auto machine = std::make_unique<Machine>();
        quarvel::Rom copy = demo();
        machine->load_rom(std::move(copy));
        machine->reset();
        machine->wide_on = 1;
        machine->wide = 40;
        for (int i = 0; i < 130; ++i) {
            machine->pads[0] = i < 6 ? 0x0080 : 0;
            (void)machine->run_frame();
            machine->audio.clear();
        }
        frames += 130;
        benchmark::DoNotOptimize(machine->frame_rgba.data());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainDemoFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
