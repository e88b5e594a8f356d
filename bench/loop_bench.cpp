// Frames a second of the main loop's whole frame: the game frame with its
// hooks around run_frame, the pass's sound queued to an audio stream and the
// drawing pass presenting on a software renderer. "realtime" is the rate as a
// multiple of the console's 59.92 frames a second.
#include <memory>
#include <span>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/audio_out.h"
#include "frontend/frame_draw.h"
#include "frontend/game_frame.h"
#include "frontend/main_loop.h"
#include "loop_bench_data.h"
#include "runtime/log.h"
#include "tests/support/rom_image.h"

namespace {

bool busy_machine(quarvel::App& app) {
    using namespace quarvel::embedded;
    auto const image = quarvel::testing::rom_image({
        {0, std::span<std::uint8_t const>(kLoopBusy, kLoopBusySize)},
        {0x1000, std::span<std::uint8_t const>(kLoopSoundZ80, kLoopSoundZ80Size)},
    });
    app.machine = std::make_unique<quarvel::Machine>();
    quarvel::Rom rom;
    if (!rom.load_memory(image.data(), image.size())) return false;
    app.machine->load_rom(std::move(rom));
    app.machine->reset();
    return true;
}

void BM_WholeFrame(benchmark::State& state) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    (void)SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    (void)SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    (void)SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    {
        quarvel::App app;
        if (!SDL_CreateWindowAndRenderer("loop bench", 960, 720, 0, &app.window, &app.renderer) ||
            !busy_machine(app)) {
            state.SkipWithError("no window, renderer or machine");
            SDL_Quit();
            return;
        }
        quarvel::apply_sound_setting(app);
        std::uint16_t const pads[2] = {0, 0};
        for (int frame = 0; frame < 10; ++frame)
            quarvel::run_game_frame(app, pads);  // past the start-up
        for (auto _ : state) {
            quarvel::run_game_frame(app, pads);
            quarvel::queue_sound(app);
            quarvel::draw_frame(app);
        }
        auto const frames = static_cast<double>(state.iterations());
        state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        state.counters["realtime"] = benchmark::Counter(frames / quarvel::pacing::kFramesPerSecond,
                                                        benchmark::Counter::kIsRate);
        if (app.audio_stream != nullptr) SDL_DestroyAudioStream(app.audio_stream);
        SDL_DestroyRenderer(app.renderer);
        SDL_DestroyWindow(app.window);
    }
    SDL_Quit();
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
