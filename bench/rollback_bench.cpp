// The rollback engine's own cost per tick with a 1 MB snapshot and an
// 8-frame correction in every tick: the stand-in game's save writes only its
// 12 live bytes into the reused slot buffer, so what is measured is the
// engine's bookkeeping, the load handed the slot and the hashed-snapshot
// copies at hash points.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/rollback.h"
#include "tests/support/stand_in_game.h"

namespace {

constexpr std::size_t kSnapshotBytes = 1 << 20;

void BM_TickWithEightFrameCorrection(benchmark::State& state) {
    quarvel::testing::StandInGame game(kSnapshotBytes);
    game.keep_log = false;
    quarvel::net::RollbackConfig config;
    config.max_prediction = 9;
    config.hash_interval = static_cast<std::int32_t>(state.range(0));
    quarvel::net::Rollback engine(game, config);
    for (int i = 0; i < 8; ++i) (void)engine.tick(0);
    std::uint16_t word = 1;
    for (auto _ : state) {
        // The peer's word for the oldest predicted frame differs from the
        // prediction, so the tick runs 8 frames again before its own.
        word = word == 1 ? 2 : 1;
        engine.add_remote_inputs(static_cast<std::uint32_t>(engine.remote_inputs.size()), &word, 1);
        benchmark::DoNotOptimize(engine.tick(0));
    }
    if (engine.last_rollback != 8) state.SkipWithError("the tick did not correct 8 frames");
    state.counters["frames_again"] = benchmark::Counter(
        static_cast<double>(engine.frames_resimulated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickWithEightFrameCorrection)->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_HashBytes(benchmark::State& state) {
    std::vector<std::uint8_t> data(kSnapshotBytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131);
    for (auto _ : state)
        benchmark::DoNotOptimize(quarvel::net::hash_bytes(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_HashBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
