// One frame's award evaluation of the built-in set over work RAM in play.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/achievements.h"
#include "runtime/log.h"

namespace {

void BM_AwardUpdate(benchmark::State& state) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    quarvel::achievements::Tracker tracker;
    std::string const text(reinterpret_cast<char const*>(quarvel::achievements_ini),
                           quarvel::achievements_ini_len);
    if (!tracker.load_definitions_text(text, nullptr)) {
        state.SkipWithError("the built-in set did not load");
        return;
    }
    std::vector<std::uint8_t> ram(0x10000, 0);
    ram[0xDFDF] = 0x10;  // a play mode, so every award is evaluated
    ram[0xDFF5] = 1;     // level 1
    ram[0xE009] = 12;    // rings
    ram[0xE011] = 5;     // the clock runs, so TIGHT GRIP stays armed
    std::uint64_t frame = 0;
    for (auto _ : state) {
        ram[0xE011] = static_cast<std::uint8_t>(++frame | 1);
        tracker.update_memory(ram.data(), ram.size(), nullptr);
    }
    benchmark::DoNotOptimize(tracker.previous.size());
}
BENCHMARK(BM_AwardUpdate);

}  // namespace

BENCHMARK_MAIN();
