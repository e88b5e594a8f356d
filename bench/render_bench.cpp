// Frames per second of the VDP line renderer and the 32X layer over a busy
// fixture: both planes with line scrolling, 80 sprites, a packed-pixel layer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/compositor.h"
#include "runtime/vdp_render.h"
#include "tests/support/vdp_fixture.h"

namespace {

// The base supplies video memory, registers and render state; this adds the 32X frame buffer,
// palette and output picture. All of it is set up once, so passes repeat the same picture.
struct Bench : quarvel::testing::VdpMemory {
    std::vector<std::uint8_t> fb = std::vector<std::uint8_t>(quarvel::kFrameBufferBytes);
    std::uint16_t palette[256] = {};
    std::uint16_t cache_source[256] = {};
    std::uint32_t cache_colours[256] = {};
    std::int32_t cache_priority = -1;
    std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(576 * 240);

    Bench() {
        quarvel::testing::fill_busy_planes(vram, regs);
        for (int e = 0; e < 80; ++e) {
            std::uint32_t const at = 0xA800 + 8 * static_cast<std::uint32_t>(e);
            std::uint16_t const words[4] = {
                static_cast<std::uint16_t>(128 + (e * 29) % 224),
                static_cast<std::uint16_t>(0x0F00 | (e + 1 < 80 ? e + 1 : 0)),
                static_cast<std::uint16_t>(e * 16),
                static_cast<std::uint16_t>(96 + (e * 53) % 352)};
            for (int w = 0; w < 4; ++w) {
                vram[at + 2 * static_cast<std::uint32_t>(w)] =
                    static_cast<std::uint8_t>(words[w] >> 8);
                vram[at + 2 * static_cast<std::uint32_t>(w) + 1] =
                    static_cast<std::uint8_t>(words[w]);
            }
        }
        for (std::size_t i = 0; i < fb.size(); ++i) fb[i] = static_cast<std::uint8_t>(i * 11);
        for (int l = 0; l < 256; ++l) {
            fb[2 * static_cast<std::size_t>(l)] = static_cast<std::uint8_t>((0x100 + 160 * l) >> 8);
            fb[2 * static_cast<std::size_t>(l) + 1] = static_cast<std::uint8_t>(0x100 + 160 * l);
        }
        // Adds one to each 5-bit colour field per step up to 0x7FFF at 31. From 32 on, bit 15
        // comes into play too (32 gives 0x8420), and from 63 the product is cut to 16 bits.
        for (int i = 0; i < 256; ++i) palette[i] = static_cast<std::uint16_t>(i * 0x0421);
    }

    void frame_pass(int margin) {
        quarvel::VdpScreen const screen = screen_with(nullptr);
        quarvel::MarsLineSource mars;
        mars.adapter_ctrl = 1;
        mars.vdp_mode = 1;
        mars.fb = fb.data();
        mars.wide_fb = fb.data();
        mars.palette = palette;
        // The cache works on the member arrays, so its contents last across lines and passes.
        quarvel::MarsPaletteCache const cache{cache_source, cache_colours, &cache_priority};
        for (int line = 0; line < 224; ++line) {
            std::uint8_t index[quarvel::kVdpLineMax];
            // Normal mode without an alternative palette always gives an index line.
            (void)quarvel::vdp_render_line_indexed(*state, screen, line, index, nullptr, nullptr,
                                                   margin);
            // Needs the index line the VDP call has just filled for this same line. Output rows
            // are 576 pixels apart whatever the margin.
            mars_render_line(mars, cache, line, &frame[static_cast<std::size_t>(line) * 576],
                             margin, true, index, state->palette_argb, 0);
        }
    }
};

void BM_RenderFrame(benchmark::State& st) {
    Bench b;
    int const margin = static_cast<int>(st.range(0));
    for (auto _ : st) {
        b.frame_pass(margin);
        benchmark::DoNotOptimize(b.frame.data());
    }
    st.counters["fps"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
// The same fixture without a margin and with one of 80, so the two rates show what the wider
// picture costs.
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(80);

}  // namespace

BENCHMARK_MAIN();
