// LZ4 block throughput on a machine-state-like megabyte: mostly zeros with
// scattered changes. Rewind compresses one such buffer every second frame.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/lz.h"

namespace {

// Fills a zeroed buffer with seeded noise. The fixed seed gives the same bytes on each call, so
// the compression and decompression runs work on identical input. `size` must exceed 8192, or the
// unsigned subtraction for the stretches below wraps or leaves a modulus of zero.
std::vector<std::uint8_t> state_like(std::size_t size) {
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> out(size, 0);
    // Scattered single-byte changes, a few changed words, and stretches of
    // noise like sound buffers or compressed graphics in RAM.
    for (std::size_t i = 0; i < size / 256; ++i)
        out[rng() % size] = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < size / 1024; ++i) {
        // Stopping 4 short of the end keeps `at + k` inside the buffer.
        std::size_t const at = rng() % (size - 4);
        for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(rng());
    }
    // Writes may overlap, so the noise has an upper bound: for 1 MiB, 4096 single bytes, 1024 * 4
    // and 4 * 8192 come to 40,960 bytes, under 4% of the buffer.
    for (int stretch = 0; stretch < 4; ++stretch) {
        std::size_t const at = rng() % (size - 8192);
        for (std::size_t i = 0; i < 8192; ++i) out[at + i] = static_cast<std::uint8_t>(rng());
    }
    return out;
}

constexpr std::size_t kStateBytes = 1 << 20;

void BM_LzCompressState(benchmark::State& state) {
    std::vector<std::uint8_t> const input = state_like(kStateBytes);
    std::vector<std::uint8_t> block;
    for (auto _ : state) {
        quarvel::lz::compress(input.data(), input.size(), block);
        benchmark::DoNotOptimize(block.data());
    }
    // Counts uncompressed bytes, as the decompression run does, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
    // Input size over the last block's size, so higher is better: a 64 KiB block would give 16.
    state.counters["ratio"] = static_cast<double>(input.size()) / static_cast<double>(block.size());
}
BENCHMARK(BM_LzCompressState)->Unit(benchmark::kMillisecond);

void BM_LzDecompressState(benchmark::State& state) {
    std::vector<std::uint8_t> const input = state_like(kStateBytes);
    std::vector<std::uint8_t> block;
    // Compressed once outside the timed loop, so only decoding is measured.
    quarvel::lz::compress(input.data(), input.size(), block);
    // The block is decoded into a buffer of exactly the original length.
    std::vector<std::uint8_t> output(input.size());
    for (auto _ : state) {
        bool const ok =
            quarvel::lz::decompress(block.data(), block.size(), output.data(), output.size());
        if (!ok) state.SkipWithError("block did not decode");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_LzDecompressState)->Unit(benchmark::kMillisecond);

// The opposite extreme to the mostly zero state: uniform random bytes hold almost no repeats of
// the four bytes an LZ4 match needs.
void BM_LzCompressRandom(benchmark::State& state) {
    std::mt19937 rng(99);
    std::vector<std::uint8_t> input(kStateBytes);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> block;
    for (auto _ : state) {
        quarvel::lz::compress(input.data(), input.size(), block);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_LzCompressRandom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
