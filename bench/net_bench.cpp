// Encoding and decoding of a full input message (120 inputs, 4 hashes); a
// session sends about 60 a second.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/protocol.h"

namespace {

// The message and the decode target are built once, outside the loop. Encode returns a new byte
// vector in every pass, so building and freeing it is part of the measured time.
void BM_InputRoundTrip(benchmark::State& state) {
    quarvel::net::Message m;
    m.kind = quarvel::net::Message::Kind::input;
    m.session = 0x12345678;
    m.frame = 1000;
    m.stamp = 77;
    for (int i = 0; i < 120; ++i) m.inputs.push_back(static_cast<std::uint16_t>(i * 37));
    // These hashes carry frames 996 to 999, just below the message's frame 1000. The products wrap
    // at 64 bits, and the first is 0.
    for (std::uint32_t i = 0; i < 4; ++i) m.hashes.push_back({996 + i, 0x9E3779B97F4A7C15ull * i});
    quarvel::net::Message out;
    for (auto _ : state) {
        std::vector<std::uint8_t> const bytes = quarvel::net::encode(m);
        bool const ok = quarvel::net::decode(bytes.data(), bytes.size(), out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.inputs.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputRoundTrip);

}  // namespace

BENCHMARK_MAIN();
