// Emulated SH-2 cycles per second of interp_block on an assembled mix running
// from page-mapped RAM. Two processors at about 23 MHz need 4.6e7 cycles a
// second; the goal on one host core is ten times that.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/sh2.h"
#include "sh2_bench_data.h"

namespace {

constexpr std::uint32_t kRamBase = 0x06000000;
constexpr std::uint32_t kRamSize = 0x10000;
constexpr std::int32_t kSlice = 1 << 20;

struct Bench {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize, 0);
    std::unique_ptr<sh2::State> state = std::make_unique<sh2::State>();

    Bench() {
        sh2::State& s = *state;
        for (std::uint32_t page = 0; page < kRamSize / 0x4000; ++page) {
            std::uint32_t const index = ((kRamBase >> 14) & 0x1FFF) + page;
            s.read_pages[index] = ram.data() + page * 0x4000;
            s.write_pages[index] = ram.data() + page * 0x4000;
        }
        // The mix never leaves RAM; these only keep a stray access harmless.
        s.read8 = [](void*, std::uint32_t) -> std::uint8_t { return 0; };
        s.read16 = [](void*, std::uint32_t) -> std::uint16_t { return 0x0009; };
        s.read32 = [](void*, std::uint32_t) -> std::uint32_t { return 0; };
        s.write8 = s.write16 = s.write32 = [](void*, std::uint32_t, std::uint32_t) {};
        for (std::size_t k = 0; k < quarvel::embedded::kSh2BenchMixSize && k < kRamSize; ++k) {
            ram[k] = quarvel::embedded::kSh2BenchMix[k];
        }
        sh2::reset(s, kRamBase, 0x0600F000, 0);
    }
};

void run_slices(benchmark::State& bench_state, Bench& b) {
    sh2::State& s = *b.state;
    std::int64_t cycles = 0;
    for (auto _ : bench_state) {
        s.budget = kSlice;
        while (s.budget > 0) sh2::interp_block(s);
        cycles += kSlice - s.budget;
    }
    bench_state.counters["cycles/s"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

void BM_Sh2InterpMix(benchmark::State& bench_state) {
    Bench b;
    run_slices(bench_state, b);
}
BENCHMARK(BM_Sh2InterpMix);

// The same with a hook list that the loop tests but never matches.
void BM_Sh2InterpMixWithHook(benchmark::State& bench_state) {
    Bench b;
    static constexpr std::uint32_t kPcs[] = {0x06000000, 0x06000002, 0x06007000};
    sh2::State& s = *b.state;
    s.hook = [](sh2::State*, std::uint32_t) {};
    s.hook_pcs = kPcs;
    s.hook_count = 3;
    run_slices(bench_state, b);
}
BENCHMARK(BM_Sh2InterpMixWithHook);

}  // namespace

BENCHMARK_MAIN();
