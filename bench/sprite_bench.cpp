// Rasterising one buffer generation's worth of draws into a canvas, as the
// replacement layer does for every shown buffer: 64 draws of 32 x 48
// graphics, plain and scaled mixed. Composing a shown buffer of 100 draws, 20
// of them replaced; the recorder's hook for one draw of a ROM graphic that
// is already cached; and cutting the replacements out of a large sheet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/sh2.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_replace.h"
#include "runtime/sprite_sheet.h"
#include "runtime/system.h"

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

// 100 draws of five different graphics; the 20 draws of the last one are
// replaced by a picture of its box's size.
void BM_ComposeShownBuffer(benchmark::State& state) {
    auto machine = std::make_unique<quarvel::Machine>();
    quarvel::SpriteList list = make_list();
    list.draws.resize(100, list.draws[0]);
    for (std::size_t i = 0; i < list.draws.size(); ++i) {
        quarvel::SpriteDraw& d = list.draws[i];
        d.x = 16 + static_cast<int>(i * 37) % 300;
        d.y = 24 + static_cast<int>(i * 53) % 190;
        d.hash = i % 5;
    }
    quarvel::SpritePack pack;
    quarvel::SpriteImage& image = pack.by_hash[4];
    image.width = 32;
    image.height = 48;
    image.pixels.assign(32 * 48, 0x21);
    quarvel::SpriteLayer layer;
    layer.restart(0);
    for (auto _ : state) {
        bool const shown = layer.compose(*machine, 0, list, &pack, nullptr);
        benchmark::DoNotOptimize(shown);
        benchmark::DoNotOptimize(layer.planes.data());
    }
    if (layer.replaced != static_cast<std::uint64_t>(state.iterations()) * 20)
        state.SkipWithError("the compose did not replace 20 draws");
}
BENCHMARK(BM_ComposeShownBuffer)->Unit(benchmark::kMicrosecond);

// One plain draw of a graphic in cartridge ROM, named in the bank table.
void BM_HookRomDraw(benchmark::State& state) {
    auto machine = std::make_unique<quarvel::Machine>();
    std::vector<std::uint8_t> const g = graphic();
    machine->rom.image.assign(0x20000, 0);
    std::copy(g.begin(), g.end(), machine->rom.image.begin() + 0x1000);
    auto put32 = [&](std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            machine->sdram[(at & 0x3FFFF) + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(0x06003614 + 4 * 20, 0x06010000);  // bank 20's frame table
    put32(0x06010000, 0x02000800);
    put32(0x06010004, 0x02001000);  // frame 1: the graphic
    machine->sdram[0x1380] = 0xD9;
    machine->sdram[0x1381] = 0x1A;
    quarvel::SpriteRecorder recorder;
    sh2::State sh2;
    sh2.cpu = 0;
    sh2.r[1] = 100;
    sh2.r[2] = 80;
    sh2.r[4] = 0x02001000;
    std::int64_t draws = 0;
    for (auto _ : state) {
        recorder.hook(*machine, sh2, 0x06001380);
        if (++draws % 4000 == 0) {
            state.PauseTiming();
            for (auto& l : recorder.lists) {
                l.draws.clear();
                l.bytes.clear();
            }
            state.ResumeTiming();
        }
    }
    if (recorder.unbanked != 0 || recorder.missing != 0)
        state.SkipWithError("the draw was not found in the bank table");
    state.SetItemsProcessed(draws);
}
BENCHMARK(BM_HookRomDraw);

// A sheet of 256 cells of 36 x 124 (593 x 2,001 pixels), every other cell
// edited: half the cells are cut, the other half only hashed.
void BM_SheetImport(benchmark::State& state) {
    quarvel::SpriteBank bank;
    for (int i = 0; i < 256; ++i) {
        quarvel::BankFrame f;
        f.kind = 1;
        f.x0 = -18;
        f.x1 = 18;
        f.y0 = -100;
        f.y1 = 23;
        f.image.width = 36;
        f.image.height = 124;
        f.image.pixels.assign(36 * 124, static_cast<std::uint8_t>(1 + i % 200));
        bank.frames.push_back(f);
    }
    quarvel::SheetLayout layout = quarvel::sheet_layout(bank);
    std::vector<std::uint8_t> pixels = quarvel::sheet_pixels(bank, layout);
    quarvel::sheet_hash_cells(layout, pixels.data());
    for (std::size_t i = 0; i < layout.cells.size(); i += 2) {
        quarvel::SheetCell const& c = layout.cells[i];
        pixels[static_cast<std::size_t>((c.y + 5) * layout.width + c.x + 5)] = 250;
    }
    std::vector<quarvel::SheetReplacement> cut;
    for (auto _ : state) {
        bool const ok = quarvel::sheet_replacements(layout, pixels.data(), layout.width,
                                                    layout.height, cut, nullptr, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    if (cut.size() != 128) state.SkipWithError("half the cells should be cut");
    state.counters["width"] = layout.width;
    state.counters["height"] = layout.height;
}
BENCHMARK(BM_SheetImport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
