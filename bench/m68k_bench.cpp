// Interpreter throughput in emulated 68000 cycles per second on a loop of
// moves, ALU operations, branches and memory operands in flat RAM.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/m68k.h"

namespace {

// Assembled with m68k-linux-gnu-as -m68000 (listing offsets on the left):
constexpr std::uint16_t kMix[] = {
    0x41F8, 0x8000,          // 0000 start: lea     $8000.w,a0
    0x3E3C, 0x0063,          // 0004        move.w  #99,d7
    0x2018,                  // 0008 loop:  move.l  (a0)+,d0
    0xD280,                  // 000a        add.l   d0,d1
    0x3081,                  // 000c        move.w  d1,(a0)
    0xB342,                  // 000e        eor.w   d1,d2
    0x5988,                  // 0010        subq.l  #4,a0
    0xE58B,                  // 0012        lsl.l   #2,d3
    0xD681,                  // 0014        add.l   d1,d3
    0x0C42, 0x0005,          // 0016        cmp.w   #5,d2
    0x6602,                  // 001a        bne.s   skip
    0x5244,                  // 001c        addq.w  #1,d4
    0x2141, 0x0004,          // 001e skip:  move.l  d1,4(a0)
    0x0281, 0x00FF, 0x00FF,  // 0022        andi.l  #$ff00ff,d1
    0x1A30, 0x7003,          // 0028        move.b  3(a0,d7.w),d5
    0x4A42,                  // 002c        tst.w   d2
    0x51CF, 0xFFD8,          // 002e        dbf     d7,loop
    0x60CC,                  // 0032        bra.s   start
};

// Writes the program at 0x1000, high byte first; returns the address after it.
template <std::size_t N>
std::uint32_t place(std::vector<std::uint8_t>& ram, std::uint16_t const (&words)[N]) {
    std::uint32_t at = 0x1000;
    for (std::uint16_t w : words) {
        ram[at] = static_cast<std::uint8_t>(w >> 8);
        ram[at + 1] = static_cast<std::uint8_t>(w);
        at += 2;
    }
    return at;
}

// Runs the program at 0x1000 in supervisor mode in slices of 2^20 cycles and
// reports the emulated cycles a second.
void run_interpreter(benchmark::State& state, m68k::State& s) {
    s.s = 1;
    s.mask = 7;
    s.a[7] = 0xF000;
    s.pc = 0x1000;
    constexpr std::int32_t kSlice = 1 << 20;
    std::int64_t cycles = 0;
    for (auto _ : state) {
        s.budget = kSlice;
        while (s.budget > 0) m68k::interp_block(&s);
        cycles += kSlice - s.budget;
        benchmark::DoNotOptimize(s.d);
    }
    state.counters["emulated_cycles_per_second"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

void BM_InterpBlockMix(benchmark::State& state) {
    std::vector<std::uint8_t> ram(0x10000, 0);
    place(ram, kMix);
    m68k::State s{};
    for (int i = 0; i < 256; ++i) {
        s.read_pages[i] = ram.data();  // 64 KiB mirrored over the whole space
        s.write_pages[i] = ram.data();
    }
    run_interpreter(state, s);
}
BENCHMARK(BM_InterpBlockMix)->Unit(benchmark::kMillisecond);

// A tight loop over a 40,000-byte table in flat 16 MiB memory: post-increment
// loads, register ALU work, a shift, an extended add, a displaced store and dbra.
constexpr std::uint16_t kLoop[] = {
    0x41F9, 0x0001, 0x0000,  // 0000 start: lea     0x10000,a0
    0x7400,                  // 0006        moveq   #0,d2
    0x7600,                  // 0008        moveq   #0,d3
    0x283C, 0x1234, 0x5678,  // 000a        move.l  #0x12345678,d4
    0x303C, 0x270F,          // 0010 outer: move.w  #9999,d0
    0x2248,                  // 0014        movea.l a0,a1
    0x2219,                  // 0016 inner: move.l  (a1)+,d1
    0xD481,                  // 0018        add.l   d1,d2
    0xB543,                  // 001a        eor.w   d2,d3
    0xE58C,                  // 001c        lsl.l   #2,d4
    0xD983,                  // 001e        addx.l  d3,d4
    0x3343, 0xFFFE,          // 0020        move.w  d3,-2(a1)
    0x4842,                  // 0024        swap    d2
    0x51C8, 0xFFEE,          // 0026        dbra    d0,inner
    0x60E4,                  // 002a        bra.s   outer
};

void BM_InterpBlockLoop(benchmark::State& state) {
    std::vector<std::uint8_t> ram(0x1000000, 0);
    place(ram, kLoop);
    m68k::State s{};
    for (int i = 0; i < 256; ++i) {
        s.write_pages[i] = ram.data() + static_cast<std::size_t>(i) * 0x10000;
        s.read_pages[i] = s.write_pages[i];
    }
    run_interpreter(state, s);
}
BENCHMARK(BM_InterpBlockLoop)->Unit(benchmark::kMillisecond);

void BM_DecodeMix(benchmark::State& state) {
    std::vector<std::uint8_t> ram(0x10000, 0);
    std::uint32_t const at = place(ram, kMix);
    m68k::State s{};
    for (int i = 0; i < 256; ++i) s.read_pages[i] = ram.data();
    std::int64_t decoded = 0;
    for (auto _ : state) {
        for (std::uint32_t pc = 0x1000; pc < at;) {
            m68k::Insn insn;
            (void)m68k::decode(pc, m68k::fetch_bus, &s, &insn);
            benchmark::DoNotOptimize(insn.cycles);
            pc += insn.length;
            ++decoded;
        }
    }
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeMix);

void BM_DecodeCachedMix(benchmark::State& state) {
    std::vector<std::uint8_t> ram(0x10000, 0);
    std::uint32_t const at = place(ram, kMix);
    m68k::State s{};
    for (int i = 0; i < 256; ++i) s.read_pages[i] = ram.data();
    std::int64_t decoded = 0;
    for (auto _ : state) {
        for (std::uint32_t pc = 0x1000; pc < at;) {
            m68k::Insn insn;
            (void)m68k::decode_cached(&s, pc, &insn);
            benchmark::DoNotOptimize(insn.cycles);
            pc += insn.length;
            ++decoded;
        }
    }
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeCachedMix);

}  // namespace

BENCHMARK_MAIN();
