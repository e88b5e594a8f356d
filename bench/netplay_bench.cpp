// One session update with 4,096 junk datagrams waiting, the most one call
// handles, so a flood cannot stall the main loop for long.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/netplay.h"
#include "tests/support/fake_session_game.h"
#include "tests/support/net_transport.h"

namespace {

void BM_UpdateWithJunkWaiting(benchmark::State& state) {
    quarvel::testing::MemoryNet net;
    auto const host_ep = quarvel::testing::loopback_endpoint(7000);
    auto const sender = quarvel::testing::loopback_endpoint(7001);
    quarvel::testing::FakeGame game(64 * 1024);
    quarvel::net::Session host;
    std::uint32_t now = 1;
    host.host(net.open(host_ep), game, {}, now);
    std::mt19937 rng(77);
    std::vector<std::vector<std::uint8_t>> junk(4096);
    for (std::size_t i = 0; i < junk.size(); ++i) {
        junk[i].resize(8 + rng() % 300);
        for (auto& b : junk[i]) b = static_cast<std::uint8_t>(rng());
        // A quarter carry the magic, so decode reads past the header.
        if (i % 4 == 0) {
            junk[i][0] = 'Q';
            junk[i][1] = 'V';
            junk[i][2] = 'N';
            junk[i][3] = 'P';
            junk[i][4] = static_cast<std::uint8_t>(2 + i % 9);
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (auto const& j : junk) net.inject(sender, host_ep, j);
        state.ResumeTiming();
        host.update(++now);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_UpdateWithJunkWaiting)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
