// Translated SH-2 code against the interpreter on the interpreter benchmark's
// mix in page-mapped SDRAM, in emulated cycles per second, with and without a
// hook list. The translated side pays its code-write compare after every
// store, as it does on the machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "recomp_sh2.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/sh2.h"
#include "sh2_bench_data.h"

namespace {

constexpr std::uint32_t kRamBase = 0x06000000;
constexpr std::int32_t kSlice = 1 << 20;

struct Bench {
    std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(quarvel::kSdramSize, 0);
    std::vector<std::uint32_t> code_writes = std::vector<std::uint32_t>(1, 0);
    std::unique_ptr<sh2::State> state = std::make_unique<sh2::State>();
    quarvel::DispatchTarget before;

    explicit Bench(bool hooks) {
        sh2::State& s = *state;
        for (std::uint32_t page = 0; page < quarvel::kSdramSize / 0x4000; ++page) {
            std::uint32_t const index = sh2::detail::page_index(kRamBase + page * 0x4000);
            s.read_pages[index] = sdram.data() + page * 0x4000;
            s.write_pages[index] = sdram.data() + page * 0x4000;
        }
        // The mix never leaves SDRAM; these only keep a stray access harmless.
        s.read8 = [](void*, std::uint32_t) -> std::uint8_t { return 0; };
        s.read16 = [](void*, std::uint32_t) -> std::uint16_t { return 0x0009; };
        s.read32 = [](void*, std::uint32_t) -> std::uint32_t { return 0; };
        s.write8 = s.write16 = s.write32 = [](void*, std::uint32_t, std::uint32_t) {};
        for (std::size_t k = 0; k < quarvel::embedded::kSh2BenchMixSize && k < sdram.size(); ++k)
            sdram[k] = quarvel::embedded::kSh2BenchMix[k];
        sh2::reset(s, kRamBase, 0x0600F000, 0);
        s.code_writes = code_writes.data();
        if (hooks) {
            // A list that the interpreter tests and never matches; the
            // translated mix holds no hooked PC.
            static constexpr std::uint32_t kPcs[] = {0x06000000, 0x06000002, 0x06007000};
            s.hook = [](sh2::State*, std::uint32_t) {};
            s.hook_pcs = kPcs;
            s.hook_count = 3;
        }
        // Translated literals are read from the bound target's SDRAM.
        quarvel::DispatchTarget target;
        target.sdram = sdram.data();
        before = quarvel::recomp_bind_target(target);
    }
    ~Bench() { (void)quarvel::recomp_bind_target(before); }
};

template <typename Run>
void run_slices(benchmark::State& bench_state, sh2::State& s, Run run) {
    std::int64_t cycles = 0;
    for (auto _ : bench_state) {
        s.budget = kSlice;
        while (s.budget > 0) {
            if (!run(s)) {
                bench_state.SkipWithError("the translated mix left its function");
                return;
            }
        }
        cycles += kSlice - s.budget;
        benchmark::DoNotOptimize(s.r[1]);
    }
    bench_state.counters["cycles/s"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

bool interpret(sh2::State& s) {
    sh2::interp_block(s);
    return true;
}

// The mix loops inside one function: every stop lands on one of its entries,
// so a result of 1 with budget left means it went somewhere it should not.
bool translated(sh2::State& s) {
    recomp::g_depth = 0;
    return xlate_sh2_bench::sh2_06000000(&s) == 0 || s.budget <= 0;
}

void BM_Sh2InterpretedMix(benchmark::State& bench_state) {
    Bench b(false);
    run_slices(bench_state, *b.state, interpret);
}

void BM_Sh2TranslatedMix(benchmark::State& bench_state) {
    Bench b(false);
    run_slices(bench_state, *b.state, translated);
}

void BM_Sh2InterpretedMixWithHook(benchmark::State& bench_state) {
    Bench b(true);
    run_slices(bench_state, *b.state, interpret);
}

void BM_Sh2TranslatedMixWithHook(benchmark::State& bench_state) {
    Bench b(true);
    run_slices(bench_state, *b.state, translated);
}

// Alternating, so that both sides see the same load of a shared machine.
BENCHMARK(BM_Sh2InterpretedMix);
BENCHMARK(BM_Sh2TranslatedMix);
BENCHMARK(BM_Sh2InterpretedMixWithHook);
BENCHMARK(BM_Sh2TranslatedMixWithHook);
BENCHMARK(BM_Sh2InterpretedMix);
BENCHMARK(BM_Sh2TranslatedMix);

}  // namespace

BENCHMARK_MAIN();
