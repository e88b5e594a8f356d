// Translated 68000 code against the interpreter on the same loop of moves,
// ALU operations, branches and memory operands in flat RAM, in emulated
// cycles per second. Both run from the chunk file the generator was given.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "recomp_m68k.h"
#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"

namespace {

constexpr std::uint32_t kStart = 0x1000;

// RAM with the loop loaded from the chunk file ("ADDRESS HEXBYTES" lines).
std::vector<std::uint8_t> load_mix() {
    std::vector<std::uint8_t> ram(0x10000, 0);
    std::ifstream in(QUARVEL_MIX_CHUNKS);
    std::string address_text;
    std::string bytes;
    while (in >> address_text >> bytes) {
        std::uint32_t at = static_cast<std::uint32_t>(std::stoul(address_text, nullptr, 16));
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2, ++at)
            ram[at & 0xFFFF] =
                static_cast<std::uint8_t>(std::stoul(bytes.substr(i, 2), nullptr, 16));
    }
    return ram;
}

m68k::State mix_state(std::vector<std::uint8_t>& ram) {
    m68k::State s{};
    for (int i = 0; i < 256; ++i) {
        s.read_pages[i] = ram.data();  // 64 KiB mirrored over the whole space
        s.write_pages[i] = ram.data();
    }
    s.s = 1;
    s.mask = 7;
    s.a[7] = 0xF000;
    s.pc = kStart;
    return s;
}

constexpr std::int32_t kSlice = 1 << 20;

void BM_InterpretedMix(benchmark::State& state) {
    std::vector<std::uint8_t> ram = load_mix();
    m68k::State s = mix_state(ram);
    std::int64_t cycles = 0;
    for (auto _ : state) {
        s.budget = kSlice;
        while (s.budget > 0) m68k::interp_block(&s);
        cycles += kSlice - s.budget;
        benchmark::DoNotOptimize(s.d[1]);
    }
    state.counters["emulated_cycles_per_second"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

void BM_TranslatedMix(benchmark::State& state) {
    std::vector<std::uint8_t> ram = load_mix();
    m68k::State s = mix_state(ram);
    recomp::g_depth = 0;
    std::int64_t cycles = 0;
    for (auto _ : state) {
        s.budget = kSlice;
        // The loop never leaves its function: every stop lands on one of its entries.
        while (s.budget > 0) {
            if (xlate_bench::m68k_001000(&s) != 0 && s.budget > 0) {
                state.SkipWithError("the translated loop left its function");
                return;
            }
        }
        cycles += kSlice - s.budget;
        benchmark::DoNotOptimize(s.d[1]);
    }
    state.counters["emulated_cycles_per_second"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

// Alternating, so that both sides see the same load of a shared machine.
BENCHMARK(BM_InterpretedMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslatedMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpretedMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslatedMix)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
