// Any sequence of port accesses, DMA included, leaves the VDP in range; then
// the guest-controlled VRAM, registers and sprite table are drawn with plane
// and sprite patterns cut from them, so matching and drawing see them too,
// and for some inputs scanned for the text and sprite dumps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/tile_replace.h"
#include "runtime/vdp.h"

namespace {

constexpr std::uint8_t kZeros[32] = {};
constexpr std::uint64_t kBlank = 0x171bb79dc8e18503ull;
static_assert(quarvel::fnv1a64(kZeros, 32, quarvel::kTileHashBasis) == kBlank);

// Keys that most cells of a plane have: a blank tile, tile 0 (which every
// cleared name-table entry names) and plane A's most frequent tile.
struct Common {
    std::uint64_t keys[3] = {};
};

// The key of a VRAM tile; for a pattern's first tile a common one becomes a
// key no tile has, since a common first tile makes almost every cell a
// candidate.
std::uint64_t key_of(quarvel::Vdp const& vdp, std::uint32_t tile, Common const* first) {
    std::uint64_t const key = quarvel::TileReplacer::hash(vdp.vram + 32 * (tile & 0x7FF));
    if (first == nullptr) return key;
    for (std::uint64_t const common : first->keys) {
        if (key == common) return kBlank ^ 1;
    }
    return key;
}

// The harness's own counting is left out of the instrumentation: its loops
// say nothing of the code under test, and traced they cost a tenth of a run.
#define QUARVEL_PLAIN __attribute__((no_sanitize("address", "undefined", "coverage")))

// Plane A's most frequent tile among the 4096 name-table entries from `base`.
QUARVEL_PLAIN std::uint32_t most_frequent_tile(quarvel::Vdp const& vdp, std::uint32_t base) {
    std::uint16_t count[2048] = {};
    std::uint32_t most = 0;
    for (std::uint32_t cell = 0; cell < 4096; ++cell) {
        std::uint32_t const at = (base + 2 * cell) & 0xFFFF;
        std::uint32_t const tile = (vdp.vram[at] << 8 | vdp.vram[at ^ 1]) & 0x7FF;
        ++count[tile];
    }
    // The first of the most frequent, as max_element picks.
    for (std::uint32_t tile = 1; tile < 2048; ++tile) {
        if (count[tile] > count[most]) most = tile;
    }
    return most;
}

// Patterns cut from what the input put on screen: plane A's name table at
// cells the input picks and the tiles of a sprite it picks, so that they
// match where those cells and sprites are (and wherever the same tiles
// stand), not in every blank stretch.
std::shared_ptr<quarvel::TileReplacer> make_replacer(quarvel::Vdp const& vdp,
                                                     std::uint8_t const* data, std::size_t size) {
    // One replacer's storage serves every run, cleared at the run's end: a
    // new one a run costs its 34 KB of tables in page faults.
    static auto const storage = std::make_unique<quarvel::TileReplacer>();
    std::shared_ptr<quarvel::TileReplacer> r(std::shared_ptr<void>(), storage.get());
    std::string error;
    auto byte = [&](std::size_t i) -> std::uint32_t { return i < size ? data[i] : 0u; };
    std::uint32_t const base = (vdp.regs[2] & 0x38u) << 10;
    int const widths[4] = {32, 64, 32, 128};
    int const width = widths[vdp.regs[16] & 3];
    auto entry = [&](std::uint32_t cell) {
        std::uint32_t const at = (base + 2 * cell) & 0xFFFF;
        return static_cast<std::uint16_t>(vdp.vram[at] << 8 | vdp.vram[at ^ 1]);
    };
    Common common;
    common.keys[0] = kBlank;
    common.keys[1] = key_of(vdp, 0, nullptr);
    common.keys[2] = key_of(vdp, most_frequent_tile(vdp, base), nullptr);
    int const shapes[3][2] = {{1, 2}, {2, 3}, {1, 8}};
    for (int s = 0; s < 3; ++s) {
        quarvel::TextReplacer::Pattern p;
        p.rows = shapes[s][0];
        p.cols = shapes[s][1];
        std::uint32_t const cell = (byte(3 + 2 * s) << 8 | byte(4 + 2 * s)) % 4096;
        for (int i = 0; i < p.rows; ++i) {
            for (int j = 0; j < p.cols; ++j) {
                std::uint16_t const e = entry(cell + static_cast<std::uint32_t>(i * width + j));
                p.keys.push_back(key_of(vdp, e, p.keys.empty() ? &common : nullptr));
                p.flips.push_back(static_cast<std::uint8_t>(e >> 11 & 3));
            }
        }
        p.align = static_cast<std::uint8_t>(p.cols % 3);
        p.width = 8 * p.cols + 13;
        p.height = 8 * p.rows;
        p.pixels.assign(static_cast<std::size_t>(p.width * p.height), 3);
        if (!r->text.add(std::move(p), &error)) std::abort();
    }
    std::uint32_t const table = (vdp.regs[5] & 0x7Fu) << 9;
    for (int n = 1; n <= 3; ++n) {
        std::uint32_t const at =
            (table + 8 * (byte(9 + static_cast<std::size_t>(n)) % 80) + 4) & 0xFFFF;
        std::uint32_t const tile = static_cast<std::uint32_t>(vdp.vram[at] << 8 | vdp.vram[at ^ 1]);
        quarvel::SpriteTextReplacer::Pattern p;
        for (int k = 0; k < n; ++k) {
            quarvel::SpriteTextReplacer::Member m;
            m.dx = 8 * k * n;
            m.dy = k == 2 ? -8 : 0;
            m.w = n;
            m.h = 1 + (k & 1);
            for (int t = 0; t < m.w * m.h; ++t)
                m.tiles.push_back(key_of(vdp, tile + static_cast<std::uint32_t>(t),
                                         k == 0 && t == 0 ? &common : nullptr));
            p.members.push_back(m);
        }
        p.align = static_cast<std::uint8_t>(n % 3);
        p.width = 40;
        p.height = 20;
        p.pixels.assign(40 * 20, 5);
        if (!r->sprite_text.add(std::move(p), &error)) std::abort();
    }
    return r;
}

std::uint16_t bus_word(void*, std::uint32_t address) {
    return static_cast<std::uint16_t>(address * 0x9E37u >> 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Copied over from a fresh one rather than made anew: a new VDP a run
    // costs its VRAM in page faults.
    static auto const fresh = std::make_unique<quarvel::Vdp const>();
    static auto const kept = std::make_unique<quarvel::Vdp>();
    quarvel::Vdp* const vdp = kept.get();
    *vdp = *fresh;
    vdp->reset();
    vdp->dma_read = &bus_word;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        std::uint16_t const word = static_cast<std::uint16_t>(data[i + 1] << 8 | data[i + 2]);
        switch (data[i] & 7) {
            case 0:
            case 1: vdp->write_ctrl(word); break;
            case 2:
            case 3: vdp->write_data(word); break;
            case 4: (void)vdp->read_data(); break;
            case 5: (void)vdp->read_status((word & 1) != 0); break;
            case 6: vdp->on_line_start(word % 262, 224); break;
            default: (void)vdp->read_hv(word % 262, word % 3420); break;
        }
        if (vdp->address < 0 || vdp->address > 0xFFFF) std::abort();
        if (vdp->dma_stall < 0 || vdp->dma_stall > 0x10000 * 27) std::abort();
        vdp->dma_stall = 0;  // the bus takes it after every control write
    }
    vdp->tile_replacer = make_replacer(*vdp, data, size);
    int const margin = size > 0 ? data[0] % 81 : 0;
    vdp->shown_margin = margin;
    vdp->shown_margin_bottom = size > 1 ? data[1] % 17 : 0;
    vdp->regs[1] |= 0x40;  // display on, so line 0 refreshes the matches
    std::uint32_t argb[quarvel::kVdpLineMax];
    std::uint8_t flags[quarvel::kVdpLineMax];
    // Line 0 refreshes the matches; then seven lines from a start the input
    // picks, so that every line is drawn for some input while a run draws
    // few (a line costs about 60 microseconds under the sanitizers).
    vdp->render_line(0, argb, flags, margin);
    int const first = 1 + (size > 2 ? data[2] % 37 : 0);
    for (int line = first; line < 240 + 16; line += 37) vdp->render_line(line, argb, flags, margin);
    // With dumping on, enough frames for a run or group to stand still and be
    // listed: eleven more refreshes with dumping, about 70 ms under the
    // sanitizers, so for one input in 128, picked by the input's digest (as
    // many dumping runs a second as one in eight gave when a run took 10 ms).
    std::uint32_t digest = 2166136261u;
    for (std::size_t k = 0; k < size; ++k) digest = (digest ^ data[k]) * 16777619u;
    if ((digest >> 8) % 128 == 0) {
        vdp->tile_replacer->dump = true;
        for (int frame = 0; frame < 11; ++frame) vdp->render_line(0, argb, flags, margin);
    }
    // Everything the run allocated is released by its end, so that the
    // fuzzer's leak check has no reason to run an input twice.
    *vdp->tile_replacer = quarvel::TileReplacer();
    vdp->tile_replacer.reset();
    return 0;
}
