// One rewind snapshot: the state image copied into the buffer (as a
// serialization would write it), the exclusive-or against the previous one and
// the compression of the difference. Consecutive images differ as two frames
// of a running game do: a few thousand scattered bytes and a few runs.
// The machine cases take the snapshot of the busy guest image itself
// (serialization, exclusive-or and compression) and, for comparison, run one
// frame of the same image.
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "machine_bench_data.h"
#include "runtime/log.h"
#include "runtime/rewind.h"
#include "runtime/save_state.h"
#include "runtime/system.h"
#include "tests/support/rom_image.h"

namespace {

constexpr std::size_t kSize = quarvel::savestate::kStateBytes;
// A video frame at 60 Hz, in seconds: "of_frame" is one snapshot's share of it.
constexpr double kFramePeriod = 1.0 / 60.0;

void step_image(std::vector<std::uint8_t>& image, std::mt19937& rng) {
    for (int k = 0; k < 3000; ++k) image[rng() % kSize] = static_cast<std::uint8_t>(rng());
    for (int run = 0; run < 8; ++run) {
        std::size_t const at = rng() % (kSize - 512);
        for (std::size_t k = 0; k < 512; ++k) image[at + k] = static_cast<std::uint8_t>(rng());
    }
}

void BM_RewindPush(benchmark::State& state) {
    std::mt19937 rng(77);
    std::vector<std::uint8_t> image(kSize, 0);
    for (std::size_t k = 0; k < kSize; k += 3) image[k] = static_cast<std::uint8_t>(rng());
    quarvel::RewindBuffer buffer;
    buffer.set_max_snapshots(1800);
    std::uint64_t frame = 0;
    buffer.push_image(image.data(), image.size(), frame);
    for (auto _ : state) {
        state.PauseTiming();
        step_image(image, rng);
        frame += 2;
        state.ResumeTiming();
        buffer.push_image(image.data(), image.size(), frame);
    }
    state.counters["memory_mb"] = static_cast<double>(buffer.memory()) / (1 << 20);
    state.counters["deltas"] = static_cast<double>(buffer.delta_count());
    state.counters["of_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFramePeriod,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RewindPush)->Unit(benchmark::kMicrosecond);

void BM_RewindStepBack(benchmark::State& state) {
    std::mt19937 rng(78);
    std::vector<std::uint8_t> image(kSize, 0);
    quarvel::RewindBuffer buffer;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (buffer.delta_count() == 0) {
            buffer.clear(false);
            for (int k = 0; k < 64; ++k) {
                step_image(image, rng);
                buffer.push_image(image.data(), image.size(), frame += 2);
            }
        }
        state.ResumeTiming();
        bool restore = false;
        benchmark::DoNotOptimize(buffer.step_back_image(buffer.current_frame(), restore));
    }
}
BENCHMARK(BM_RewindStepBack)->Unit(benchmark::kMicrosecond);

std::unique_ptr<quarvel::Machine> busy_machine() {
    using namespace quarvel::embedded;
    quarvel::log_set_level(quarvel::LogLevel::Error);  // the test image is an unknown ROM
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
    for (int frame = 0; frame < 10; ++frame) (void)machine->run_frame();  // past the start-up
    machine->audio.clear();
    return machine;
}

void BM_RewindPushMachine(benchmark::State& state) {
    auto machine = busy_machine();
    if (!machine) {
        state.SkipWithError("the busy image did not load");
        return;
    }
    quarvel::RewindBuffer buffer;
    buffer.set_max_snapshots(1800);
    buffer.push(*machine);
    for (auto _ : state) {
        state.PauseTiming();
        (void)machine->run_frame();
        (void)machine->run_frame();
        machine->audio.clear();
        state.ResumeTiming();
        buffer.push(*machine);
    }
    state.counters["memory_mb"] = static_cast<double>(buffer.memory()) / (1 << 20);
    state.counters["of_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFramePeriod,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RewindPushMachine)->Unit(benchmark::kMicrosecond);

void BM_RunFrameBusy(benchmark::State& state) {
    auto machine = busy_machine();
    if (!machine) {
        state.SkipWithError("the busy image did not load");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine->run_frame());
        machine->audio.clear();
    }
}
BENCHMARK(BM_RunFrameBusy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
