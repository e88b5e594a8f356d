// A ghost race's cost: whole live frames a second of the demo with a ghost
// player replaying a recorded run on its worker thread beside it ("realtime"
// is the rate as a multiple of the console's 59.92 frames a second), and
// `compose` of a 64 x 64 ghost into the output picture. The race is timed by
// the wall clock, since two threads do its work.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/build_config.h"
#include "runtime/ghost.h"
#include "runtime/rom.h"
#include "runtime/save_state.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "runtime/time_attack.h"

namespace {

namespace ghost = quarvel::ghost;
namespace ss = quarvel::stage_select;
using quarvel::Machine;

constexpr double kConsoleFps = 53'693'175.0 / 896'040.0;
constexpr std::uint16_t kPadStart = 0x0080;
constexpr std::uint16_t kPadRight = 0x0008;

std::unique_ptr<Machine> demo_at_title() {
    auto m = std::make_unique<Machine>();
    if (!m->load_rom(quarvel::build::kDemoImage, nullptr)) return nullptr;
    m->reset();
    for (int i = 0; i < 5; ++i) {
        m->pads[0] = i >= 2 && i < 4 ? kPadStart : 0;
        (void)m->run_frame();
    }
    return m;
}

// Starts stage 3-2 on `m` and records a run to its end as the shell does.
bool record(Machine& m, ghost::Ghost& out) {
    ss::Request request;
    request.place = 3;
    request.level = 2;
    ghost::Recorder recorder;
    quarvel::time_attack::Run run;
    recorder.arm(request);
    run.begin(request);
    m.stage_request = request;
    m.stage_requested = true;
    for (int frame = 0; frame < 900; ++frame) {
        bool const goal = m.work_ram[quarvel::time_attack::kGoalByte & 0xFFFF] != 0;
        m.pads[0] = frame >= 12 && !goal ? kPadRight : 0;
        recorder.before_frame(m);
        (void)m.run_frame();
        m.audio.clear();
        recorder.after_frame(m);
        if (run.update(m)) return recorder.finish(m, run.result, 0, out);
    }
    return false;
}

void BM_FramesWithARace(benchmark::State& state) {
    auto m = demo_at_title();
    ghost::Ghost recorded;
    if (!m || !record(*m, recorded)) {
        state.SkipWithError("the demo run was not recorded");
        return;
    }
    // The live machine replays the same inputs from the same start, so both
    // machines do the same work.
    std::vector<std::uint32_t> const inputs = recorded.inputs;
    std::vector<std::uint8_t> const start = recorded.start_state;
    ghost::Player player;
    std::size_t at = inputs.size();
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (at == inputs.size()) {
            state.PauseTiming();
            std::string error;
            if (!quarvel::savestate::load(*m, start, &error) ||
                !player.start(m->rom, recorded, true, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            at = 0;
            state.ResumeTiming();
        }
        player.advance();
        m->pads[0] = static_cast<std::uint16_t>(inputs[at] & 0xFFFF);
        (void)m->run_frame();
        m->audio.clear();
        ghost::Frame frame;
        (void)player.latest(frame, 8.0);  // as the drawing asks for it
        ++at;
        ++frames;
    }
    player.stop();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(frames) / kConsoleFps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesWithARace)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compose64(benchmark::State& state) {
    ghost::Frame f;
    f.valid = true;
    f.x = 100;
    f.y = 80;
    f.width = 64;
    f.height = 64;
    f.pixels.resize(64 * 64);
    for (std::size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = (i % 5 == 0) ? 0 : 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u);
    std::vector<std::uint32_t> picture(Machine::kFrameWidth * Machine::kFrameHeight, 0xFF203040);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ghost::compose(picture.data(), Machine::kFrameWidth, 320, 224, 0, f, 0, 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_Compose64);

}  // namespace
BENCHMARK_MAIN();
