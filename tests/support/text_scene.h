#pragma once
// A VDP fixture for the plane-text and sprite-text tests: H40, plane A at
// 0xC000, B at 0xE000, the window at 0xB000, sprites at 0xA800, 64 x 32
// cells; tiles 1-255 are distinct patterns, tile 0 is blank.
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/tile_replace.h"
#include "tests/support/vdp_fixture.h"

namespace quarvel::testing {

struct TextScene : VdpMemory {
    static constexpr std::uint32_t kPlaneA = 0xC000;
    static constexpr std::uint32_t kPlaneB = 0xE000;
    static constexpr std::uint32_t kWindow = 0xB000;
    static constexpr std::uint32_t kSprites = 0xA800;
    std::shared_ptr<TileReplacer> replacer = std::make_shared<TileReplacer>();

    TextScene() {
        regs[1] = 0x40;
        regs[2] = kPlaneA >> 10;
        regs[3] = kWindow >> 10;
        regs[4] = kPlaneB >> 13;
        regs[5] = kSprites >> 9;
        regs[7] = 0x01;
        regs[12] = 0x81;
        regs[13] = 0xAC00 >> 10;
        regs[16] = 0x01;
        for (int t = 1; t < 256; ++t) {
            for (int b = 0; b < 32; ++b)
                vram[32 * static_cast<std::size_t>(t) + static_cast<std::size_t>(b)] =
                    static_cast<std::uint8_t>((t * 0x11 + b * 0x23) | 0x11);
        }
        for (int i = 0; i < 64; ++i) cram[i] = static_cast<std::uint16_t>((i * 0x0246) & 0x0EEE);
    }
    VdpScreen screen() { return screen_with(replacer.get()); }
    // The 2048 tile keys of the VRAM as it is now.
    std::vector<std::uint64_t> keys() const {
        std::vector<std::uint64_t> k(2048);
        for (int t = 0; t < 2048; ++t)
            k[static_cast<std::size_t>(t)] =
                TileReplacer::hash(&vram[32 * static_cast<std::size_t>(t)]);
        return k;
    }
    std::uint64_t key(int tile) const {
        return TileReplacer::hash(&vram[32 * static_cast<std::size_t>(tile)]);
    }
    // A cell of a 64-cell-wide plane (or the H40 window).
    void cell(std::uint32_t base, int column, int row, std::uint16_t entry) {
        word(base + 2 * static_cast<std::uint32_t>(row * 64 + column), entry);
    }
    // Sprite entry `e` at screen (x, y), w x h tiles.
    void sprite(int e, int x, int y, int w, int h, int link, std::uint16_t attr) {
        std::uint32_t const at = kSprites + 8 * static_cast<std::uint32_t>(e);
        word(at, static_cast<std::uint16_t>(y + 128));
        word(at + 2, static_cast<std::uint16_t>(((w - 1) & 3) << 10 | ((h - 1) & 3) << 8 | link));
        word(at + 4, attr);
        word(at + 6, static_cast<std::uint16_t>(x + 128));
    }
    // Renders a whole frame as colours, `lines` lines of W + 2 x margin.
    std::vector<std::uint32_t> frame(int lines = 224, int margin = 0) {
        int const span = ((regs[12] & 1) != 0 ? 320 : 256) + 2 * margin;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(span) *
                                       static_cast<std::size_t>(lines));
        for (int y = 0; y < lines; ++y) {
            std::uint32_t argb[kVdpLineMax];
            std::uint8_t flags[kVdpLineMax];
            vdp_render_line(*state, screen(), y, argb, flags, margin);
            for (int x = 0; x < span; ++x) out[static_cast<std::size_t>(y * span + x)] = argb[x];
        }
        return out;
    }
    // One line as index bytes.
    std::vector<std::uint8_t> line(int y, int margin = 0) {
        std::vector<std::uint8_t> out(kVdpLineMax);
        std::uint32_t argb[kVdpLineMax];
        std::uint8_t flags[kVdpLineMax];
        (void)vdp_render_line_indexed(*state, screen(), y, out.data(), argb, flags, margin);
        return out;
    }
};

}  // namespace quarvel::testing
