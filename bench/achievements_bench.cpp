// One frame's award evaluation of the built-in set over work RAM in play, and
// the parse of one very long line of conditions.
#include <benchmark/benchmark.h>

#include <cstddef>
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

// A user's file may hold one line of thousands of comparisons; 90,000 make
// nearly a megabyte. The parse is linear: the rate stays level as the line
// grows a hundredfold.
void BM_LongConditionLine(benchmark::State& state) {
    quarvel::achievements::Vars const vars{{"a", {}}};
    std::size_t const count = static_cast<std::size_t>(state.range(0));
    constexpr char const* kOps[] = {"==", "!=", ">=", "<"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += i % 2 == 0 ? " and " : " AND ";
        text += std::string("a ") + kOps[i % 4] + " " + std::to_string(i % 10);
    }
    std::vector<quarvel::achievements::Condition> out;
    out.reserve(count);
    for (auto _ : state) {
        out.clear();
        std::string err;
        if (!quarvel::achievements::parse_conditions(text, vars, &out, &err)) {
            state.SkipWithError("the line did not parse");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LongConditionLine)->Arg(900)->Arg(90'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
