// YM2612 synthesis speed in samples per second. Real time is 53,267 samples a
// second; the aim is at least fifty times that.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/ym2612.h"

namespace {

// The chip takes a register number first and then the data for it, so these two writes must stay
// paired and in this order. `part` picks the bank of three channels that the register belongs to.
void poke(quarvel::Ym2612& ym, int part, std::uint8_t reg, std::uint8_t value) {
    ym.write(part, 0, reg);
    ym.write(part, 1, value);
}

// All six channels keyed on different algorithms and pitches, with feedback.
quarvel::Ym2612 busy_chip(bool lfo) {
    quarvel::Ym2612 ym;
    for (int channel = 0; channel < 6; ++channel) {
        int const part = channel / 3;
        auto const c = static_cast<std::uint8_t>(channel % 3);
        // The low three bits pick the algorithm, so the channels use algorithms 0 to 5; 0x20 adds
        // the same feedback to each.
        poke(ym, part, static_cast<std::uint8_t>(0xB0 + c),
             static_cast<std::uint8_t>(0x20 | channel));
        poke(ym, part, static_cast<std::uint8_t>(0xB4 + c),
             static_cast<std::uint8_t>(lfo ? 0xF5 : 0xC0));
        // The four operators of a channel lie four registers apart. Their multiples run from 1 to
        // 4 and their attenuations are 0, 8, 16 and 24.
        for (std::uint8_t slot = 0; slot < 16; slot += 4) {
            poke(ym, part, static_cast<std::uint8_t>(0x30 + slot + c),
                 static_cast<std::uint8_t>(0x11 + slot / 4));
            poke(ym, part, static_cast<std::uint8_t>(0x40 + slot + c),
                 static_cast<std::uint8_t>(slot * 2));
            poke(ym, part, static_cast<std::uint8_t>(0x50 + slot + c), 0x5F);
            poke(ym, part, static_cast<std::uint8_t>(0x60 + slot + c), 0x85);
            poke(ym, part, static_cast<std::uint8_t>(0x70 + slot + c), 0x02);
            poke(ym, part, static_cast<std::uint8_t>(0x80 + slot + c), 0x47);
        }
        // The high pitch byte must come first: the chip holds it back until the low byte at 0xA0
        // is written.
        poke(ym, part, static_cast<std::uint8_t>(0xA4 + c),
             static_cast<std::uint8_t>(0x20 | (channel & 3)));
        poke(ym, part, static_cast<std::uint8_t>(0xA0 + c),
             static_cast<std::uint8_t>(0x40 + 23 * channel));
        // Key-on goes through the first bank for all channels, and its channel code skips 3.
        // Channel 4 has c = 1 and sends 0xF5: all four operators, code 5.
        poke(ym, 0, 0x28, static_cast<std::uint8_t>(0xF0 | (channel >= 3 ? 4 : 0) | c));
    }
    if (lfo) poke(ym, 0, 0x22, 0x0B);
    poke(ym, 0, 0x24, 0xF0);
    poke(ym, 0, 0x26, 0xC0);
    poke(ym, 0, 0x27, 0x0F);
    return ym;
}

// One call per machine slice's worth of samples, as the mix asks for them.
void run(benchmark::State& state, bool lfo) {
    quarvel::Ym2612 ym = busy_chip(lfo);
    std::vector<std::int16_t> out;
    constexpr std::int32_t kSamples = 889;  // one video frame
    out.reserve(2 * kSamples);
    for (auto _ : state) {
        // Clearing keeps the reserved room for 889 stereo pairs, so the timed loop need not
        // allocate for them again.
        out.clear();
        ym.generate(kSamples, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    // Seconds of sound made, divided by the time taken: 1000 iterations give 889,000 samples,
    // about 16.7 seconds, so a run of 0.2 seconds reports about 83.
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSamples / 53267.0, benchmark::Counter::kIsRate);
}

void BM_Ym2612Generate(benchmark::State& state) { run(state, false); }
void BM_Ym2612GenerateWithLfo(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_Ym2612Generate);
BENCHMARK(BM_Ym2612GenerateWithLfo);
BENCHMARK_MAIN();
