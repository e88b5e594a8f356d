// Z80 interpreter throughput in emulated T-states per second, over a flat
// 64 KiB memory reached through the same callbacks a machine installs.
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/z80.h"

namespace {

struct FlatBus {
    std::array<std::uint8_t, 0x10000> ram{};
};

std::uint8_t flat_read(void* bus, std::uint16_t address) {
    return static_cast<FlatBus*>(bus)->ram[address];
}
void flat_write(void* bus, std::uint16_t address, std::uint8_t value) {
    static_cast<FlatBus*>(bus)->ram[address] = value;
}
std::uint8_t port_read(void*, std::uint16_t) { return 0xFF; }
void port_write(void*, std::uint16_t, std::uint8_t) {}

// A mixed loop of loads, stores, arithmetic, a CB shift and an indexed store.
std::vector<std::uint8_t> const kMixedLoop = {
    0xDD, 0x21, 0x00, 0x70,  // ld ix,0x7000
    0x21, 0x00, 0x40,        // ld hl,0x4000
    0x11, 0x00, 0x60,        // ld de,0x6000
    0x06, 0x00,              // ld b,0
    0x7E,                    // loop: ld a,(hl)
    0x80,                    // add a,b
    0x12,                    // ld (de),a
    0x23,                    // inc hl
    0x13,                    // inc de
    0xCB, 0x3F,              // srl a
    0xDD, 0x77, 0x00,        // ld (ix+0),a
    0x10, 0xF4,              // djnz loop
    0xC3, 0x00, 0x00,        // jp 0
};

// A 4 KiB block copy, repeated.
std::vector<std::uint8_t> const kBlockCopy = {
    0x21, 0x00, 0x40,  // ld hl,0x4000
    0x11, 0x00, 0x60,  // ld de,0x6000
    0x01, 0x00, 0x10,  // ld bc,0x1000
    0xED, 0xB0,        // ldir
    0xC3, 0x00, 0x00,  // jp 0
};

void run_program(benchmark::State& state, std::vector<std::uint8_t> const& program) {
    FlatBus bus;
    for (std::size_t i = 0; i < program.size(); ++i) bus.ram[i] = program[i];
    z80::State s{};
    s.bus = &bus;
    s.read = flat_read;
    s.write = flat_write;
    s.port_in = port_read;
    s.port_out = port_write;
    z80::reset(s);
    constexpr int kGrant = 100000;
    std::int64_t total = 0;
    for (auto _ : state) {
        int const before = s.cycles;
        z80::run(s, kGrant);
        total += kGrant + before - s.cycles;
        benchmark::DoNotOptimize(s.a);
    }
    state.counters["tstates_per_second"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

void BM_Z80MixedLoop(benchmark::State& state) { run_program(state, kMixedLoop); }
void BM_Z80BlockCopy(benchmark::State& state) { run_program(state, kBlockCopy); }

BENCHMARK(BM_Z80MixedLoop);
BENCHMARK(BM_Z80BlockCopy);

}  // namespace

BENCHMARK_MAIN();
