#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/vdp_render.h"

namespace quarvel::testing {

// The VDP memories the line renderer reads, its render state, and writers
// that store words and tiles in guest byte order.
struct VdpMemory {
    std::vector<std::uint8_t> vram = std::vector<std::uint8_t>(65536);
    std::uint16_t cram[64] = {};
    std::uint16_t vsram[40] = {};
    std::uint8_t regs[32] = {};
    bool overflow = false;
    bool collision = false;
    std::unique_ptr<VdpRenderState> state = std::make_unique<VdpRenderState>();

    VdpScreen screen_with(TileReplacer* replacer) {
        return VdpScreen{vram.data(), cram, vsram, regs, replacer, &overflow, &collision};
    }
    void word(std::uint32_t at, std::uint16_t value) {
        vram[at & 0xFFFF] = static_cast<std::uint8_t>(value >> 8);
        vram[(at + 1) & 0xFFFF] = static_cast<std::uint8_t>(value);
    }
    // Tile `t` from eight rows of 8 nibbles, left pixel first.
    void tile_rows(int t, std::uint32_t const rows[8]) {
        for (int r = 0; r < 8; ++r) {
            for (int b = 0; b < 4; ++b)
                vram[t * 32 + r * 4 + b] = static_cast<std::uint8_t>(rows[r] >> (24 - 8 * b));
        }
    }
};

// A busy H40 screen for benchmarks: patterned tiles below 0xA000 and every cell
// of planes A (0xC000) and B (0xE000) set, so each line reads many tiles.
inline void fill_busy_planes(std::vector<std::uint8_t>& vram, std::uint8_t* regs) {
    regs[1] = 0x40;
    regs[2] = 0x30;
    regs[4] = 0x07;
    regs[5] = 0x54;
    regs[11] = 0x03;
    regs[12] = 0x81;
    regs[13] = 0x2B;
    regs[16] = 0x01;
    for (std::size_t i = 0; i < 0xA000; ++i) vram[i] = static_cast<std::uint8_t>(i * 37 + (i >> 7));
    for (std::uint32_t i = 0; i < 64 * 32; ++i) {
        std::uint16_t const a = static_cast<std::uint16_t>((i * 13) & 0x7FFF);
        std::uint16_t const b = static_cast<std::uint16_t>((i * 7 + 3) & 0x7FFF);
        vram[0xC000 + 2 * i] = static_cast<std::uint8_t>(a >> 8);
        vram[0xC001 + 2 * i] = static_cast<std::uint8_t>(a);
        vram[0xE000 + 2 * i] = static_cast<std::uint8_t>(b >> 8);
        vram[0xE001 + 2 * i] = static_cast<std::uint8_t>(b);
    }
}

}  // namespace quarvel::testing
