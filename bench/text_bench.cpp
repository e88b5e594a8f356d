// Frames of the VDP line renderer with 200 plane-text patterns and 50
// sprite-text patterns on a busy 64 x 64 plane: without the replacer, with a
// still name table, and with the name table rewritten on the shown row
// before every line (a re-match of plane A per line, the worst case).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/tile_replace.h"
#include "runtime/vdp_render.h"
#include "tests/support/vdp_fixture.h"

namespace {

struct Bench : quarvel::testing::VdpMemory {
    std::shared_ptr<quarvel::TileReplacer> replacer = std::make_shared<quarvel::TileReplacer>();

    Bench() {
        quarvel::testing::fill_busy_planes(vram, regs);
        regs[16] = 0x11;  // 64 x 64 cells: plane A fills 0xC000-0xDFFF, B 0xE000-0xFFFF
        for (std::uint32_t i = 64 * 32; i < 64 * 64; ++i) {
            word(0xC000 + 2 * i, static_cast<std::uint16_t>((i * 13) & 0x7FF));
            word(0xE000 + 2 * i, static_cast<std::uint16_t>((i * 7 + 3) & 0x7FF));
        }
        for (int e = 0; e < 80; ++e) {
            std::uint32_t const at = 0xA800 + 8 * static_cast<std::uint32_t>(e);
            word(at, static_cast<std::uint16_t>(128 + (e * 29) % 224));
            word(at + 2, static_cast<std::uint16_t>(0x0500 | (e + 1 < 80 ? e + 1 : 0)));
            word(at + 4, static_cast<std::uint16_t>(e * 4));
            word(at + 6, static_cast<std::uint16_t>(96 + (e * 53) % 352));
        }
        std::vector<std::uint64_t> keys(2048);
        for (int t = 0; t < 2048; ++t)
            keys[static_cast<std::size_t>(t)] =
                quarvel::TileReplacer::hash(&vram[32 * static_cast<std::size_t>(t)]);
        std::string error;
        // Runs taken from plane A itself, so most of them are found.
        for (int i = 0; i < 200; ++i) {
            quarvel::TextReplacer::Pattern p;
            p.rows = 1 + i % 2;
            p.cols = 2 + i % 5;
            int const row = (i * 7) % 60;
            int const column = (i * 13) % 56;
            for (int r = 0; r < p.rows; ++r) {
                for (int c = 0; c < p.cols; ++c) {
                    std::uint32_t const at =
                        0xC000 + 2 * static_cast<std::uint32_t>((row + r) * 64 + column + c);
                    std::uint16_t const e =
                        static_cast<std::uint16_t>(vram[at] << 8 | vram[at + 1]);
                    p.keys.push_back(keys[e & 0x7FF]);
                    p.flips.push_back(static_cast<std::uint8_t>((e >> 11) & 3));
                }
            }
            p.planes = 1;
            p.width = 8 * p.cols + 4;
            p.height = 8 * p.rows;
            p.pixels.assign(static_cast<std::size_t>(p.width * p.height), 7);
            if (!replacer->text.add(std::move(p), &error)) std::abort();
        }
        for (int i = 0; i < 50; ++i) {
            quarvel::SpriteTextReplacer::Pattern p;
            quarvel::SpriteTextReplacer::Member m;
            m.w = 2;
            m.h = 2;
            for (int k = 0; k < 4; ++k)
                m.tiles.push_back(keys[static_cast<std::size_t>(i * 4 + k)]);
            p.members.push_back(m);
            p.width = 24;
            p.height = 16;
            p.pixels.assign(24 * 16, 9);
            if (!replacer->sprite_text.add(std::move(p), &error)) std::abort();
        }
    }

    void frame_pass(bool with_replacer, bool rewrite) {
        quarvel::VdpScreen const screen = screen_with(with_replacer ? replacer.get() : nullptr);
        std::uint8_t index[quarvel::kVdpLineMax];
        for (int line = 0; line < 224; ++line) {
            if (rewrite) {
                // Swap two cells of the shown row, and back on the next line.
                std::uint32_t const at =
                    0xC000 + 2 * static_cast<std::uint32_t>((line >> 3) * 64 + 20);
                for (int b = 0; b < 2; ++b)
                    std::swap(vram[at + static_cast<std::uint32_t>(b)],
                              vram[at + 2 + static_cast<std::uint32_t>(b)]);
            }
            (void)quarvel::vdp_render_line_indexed(*state, screen, line, index, nullptr, nullptr,
                                                   0);
        }
        benchmark::DoNotOptimize(index);
    }
};

void BM_TextFrame(benchmark::State& st) {
    Bench b;
    bool const with_replacer = st.range(0) != 0;
    bool const rewrite = st.range(0) == 2;
    for (auto _ : st) b.frame_pass(with_replacer, rewrite);
    st.counters["plane_hits"] = static_cast<double>(b.replacer->text.plane_hits[0].hits.size());
    st.counters["sprite_hits"] = static_cast<double>(b.replacer->sprite_text.hits.size());
}
// 0: plain render; 1: patterns, still name table; 2: patterns, a re-match every line.
BENCHMARK(BM_TextFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The dump scan alone, as it runs every frame while dumping is on: H40 at
// 240 lines, planes A, B and the window (the right half of the screen) full
// of words of text. After the first dump every run is known, so the frames
// build the runs, their keys and sightings and make no listing.
void BM_TextDumpScan(benchmark::State& st) {
    quarvel::testing::VdpMemory m;
    m.regs[1] = 0x48;
    m.regs[2] = 0xC000 >> 10;
    m.regs[3] = 0xB000 >> 10;
    m.regs[4] = 0xE000 >> 13;
    m.regs[12] = 0x81;
    m.regs[13] = 0xAC00 >> 10;
    m.regs[16] = 0x01;
    m.regs[17] = 0x80 | 10;  // the window from x 160 to the right edge
    for (std::size_t i = 32; i < 32 * 128; ++i) m.vram[i] = static_cast<std::uint8_t>(i * 37 | 1);
    for (std::uint32_t base : {0xB000u, 0xC000u, 0xE000u}) {
        for (std::uint32_t cell = 0; cell < 64 * 32; ++cell) {
            // Letters 1-127 in words of 3 to 7, one blank between them, now
            // and then two.
            std::uint32_t const column = cell % 64;
            bool const gap = (column * 5 + cell / 64) % 6 == 0 || column % 23 == 0;
            m.word(base + 2 * cell,
                   static_cast<std::uint16_t>(gap ? 0 : 1 + (cell * 31 + base) % 127));
        }
    }
    quarvel::TileReplacer r;
    r.refresh(m.vram.data(), nullptr);
    quarvel::VdpScreen const screen = m.screen_with(&r);
    std::size_t listed = 0;
    for (auto _ : st) {
        r.text.refresh(screen, r.tile_hash, true);
        if (!r.text.dumps.empty()) {
            listed = r.text.dumps.back().boxes.size();
            r.text.dumps.clear();
        }
    }
    st.counters["runs"] = static_cast<double>(listed);
    st.counters["sightings"] = static_cast<double>(r.text.sightings.size());
}
BENCHMARK(BM_TextDumpScan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
