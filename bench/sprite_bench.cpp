// Rasterising one buffer generation's worth of draws into a canvas, as the
// replacement layer does for every shown buffer: 64 draws of 32 x 48
// graphics, plain and scaled mixed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/sprite_record.h"
#include "runtime/sprite_replace.h"

namespace {

void push16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// A 32 x 48 graphic centred on the draw position, fully opaque.
std::vector<std::uint8_t> graphic() {
    std::vector<std::uint8_t> g;
    push16(g, -16);
    push16(g, 16);
    push16(g, -24 * 256);
    push16(g, 23 * 256);
    for (int line = -24; line < 24; ++line) {
        g.push_back(static_cast<std::uint8_t>(-16));
        g.push_back(16);
        push16(g, line * 256);
        for (int c = 0; c < 32; ++c) g.push_back(static_cast<std::uint8_t>(1 + ((c + line) & 63)));
    }
    g.push_back(0);
    g.push_back(0);
    return g;
}

quarvel::SpriteList make_list() {
    quarvel::SpriteList list;
    std::vector<std::uint8_t> const g = graphic();
    list.bytes = g;
    for (int i = 0; i < 64; ++i) {
        quarvel::SpriteDraw d;
        d.x = 16 + (i * 37) % 300;
        d.y = 24 + (i * 53) % 190;
        d.flags = static_cast<std::uint32_t>(i & 3);
        d.clip_left = 0;
        d.clip_right = 320;
        d.clip_top = 0;
        d.clip_bottom = 223 * 256 + 255;
        d.scale_min = 0x40;
        d.scale_max = 0x400;
        if (i % 2 == 1) {
            d.kind = 1;
            d.scale_x = 0xC0 + (i & 7) * 0x20;
            d.scale_y = d.scale_x;
        }
        d.size = static_cast<std::uint32_t>(g.size());
        list.draws.push_back(d);
    }
    return list;
}

void BM_RebuildSprites(benchmark::State& state) {
    quarvel::SpriteList const list = make_list();
    quarvel::SpriteCanvas canvas;
    for (auto _ : state) {
        canvas.clear();
        quarvel::rebuild_sprites(list, canvas);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.draws.size()));
}
BENCHMARK(BM_RebuildSprites)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
