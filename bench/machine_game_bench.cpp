// The rollback engine's heaviest tick, through the netplay adapter on the demo
// image: put the machine back, run 8 frames again with a snapshot before
// each, and hash the last snapshot. It must fit in one frame period (16.7 ms).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/log.h"
#include "runtime/machine_game.h"
#include "runtime/system.h"

namespace {

std::unique_ptr<quarvel::Machine> demo_machine() {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    auto machine = std::make_unique<quarvel::Machine>();
    std::string error;
    if (!machine->load_rom(QUARVEL_BENCH_DEMO_ROM, &error)) return nullptr;
    machine->reset();
    // Past the start-up, into the moving picture.
    for (int i = 0; i < 120; ++i) (void)machine->run_frame();
    return machine;
}

void BM_CorrectEightFrames(benchmark::State& state) {
    auto machine = demo_machine();
    if (!machine) {
        state.SkipWithError("the demo image could not be loaded");
        return;
    }
    quarvel::net::MachineGame game(*machine);
    std::vector<std::uint8_t> start;
    game.save(start);
    std::vector<std::vector<std::uint8_t>> slots(8);
    std::uint16_t const pads[2] = {0x0008, 0x0004};
    std::uint64_t hash = 0;
    for (auto _ : state) {
        game.load(start);
        for (auto& slot : slots) {
            game.save(slot);
            game.advance(pads, true);
            machine->audio.clear();
        }
        hash ^= game.hash(slots.back());
    }
    benchmark::DoNotOptimize(hash);
    state.SetLabel("load, 8 x (save + frame), hash");
}
BENCHMARK(BM_CorrectEightFrames)->Unit(benchmark::kMillisecond);

void BM_OneFrame(benchmark::State& state) {
    auto machine = demo_machine();
    if (!machine) {
        state.SkipWithError("the demo image could not be loaded");
        return;
    }
    for (auto _ : state) {
        (void)machine->run_frame();
        machine->audio.clear();
    }
}
BENCHMARK(BM_OneFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
