// Any sequence of port accesses, DMA included, leaves the VDP in range; then
// the guest-controlled VRAM, registers and sprite table are drawn with plane
// and sprite patterns, so matching and drawing see them too, and for some
// inputs scanned for the text and sprite dumps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/tile_replace.h"
#include "runtime/vdp.h"

namespace {

constexpr std::uint8_t kZeros[32] = {};
constexpr std::uint64_t kBlank = 0x171bb79dc8e18503ull;
static_assert(quarvel::fnv1a64(kZeros, 32, quarvel::kTileHashBasis) == kBlank);

std::shared_ptr<quarvel::TileReplacer> make_replacer() {
    auto r = std::make_shared<quarvel::TileReplacer>();
    std::string error;
    // Blank runs of several shapes match almost any fresh name table.
    int const shapes[3][2] = {{1, 2}, {2, 3}, {1, 40}};
    for (auto const& shape : shapes) {
        quarvel::TextReplacer::Pattern p;
        p.rows = shape[0];
        p.cols = shape[1];
        p.keys.assign(static_cast<std::size_t>(p.rows * p.cols), kBlank);
        p.flips.assign(p.keys.size(), 0);
        p.align = static_cast<std::uint8_t>(shape[1] % 3);
        p.width = 8 * p.cols + 13;
        p.height = 8 * p.rows;
        p.pixels.assign(static_cast<std::size_t>(p.width * p.height), 3);
        if (!r->text.add(std::move(p), &error)) std::abort();
    }
    for (int n = 1; n <= 3; ++n) {
        quarvel::SpriteTextReplacer::Pattern p;
        for (int k = 0; k < n; ++k) {
            quarvel::SpriteTextReplacer::Member m;
            m.dx = 8 * k * n;
            m.dy = k == 2 ? -8 : 0;
            m.w = n;
            m.h = 1 + (k & 1);
            m.tiles.assign(static_cast<std::size_t>(m.w * m.h), kBlank);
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
    auto vdp = std::make_unique<quarvel::Vdp>();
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
    vdp->tile_replacer = make_replacer();
    int const margin = size > 0 ? data[0] % 81 : 0;
    vdp->shown_margin = margin;
    vdp->shown_margin_bottom = size > 1 ? data[1] % 17 : 0;
    vdp->regs[1] |= 0x40;  // display on, so line 0 refreshes the matches
    std::uint32_t argb[quarvel::kVdpLineMax];
    std::uint8_t flags[quarvel::kVdpLineMax];
    for (int line = 0; line < 240 + 16; line += 5) vdp->render_line(line, argb, flags, margin);
    // With dumping on, enough frames for a run or group to stand still and be listed.
    if (size > 2 && (data[2] & 1) != 0) {
        vdp->tile_replacer->dump = true;
        for (int frame = 0; frame < 11; ++frame) vdp->render_line(0, argb, flags, margin);
    }
    return 0;
}
