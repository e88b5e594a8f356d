#pragma once
// The Mega Drive video display processor: memories, registers, the control and
// data ports, the status word, the HV counter, the per-line interrupt
// bookkeeping and the three DMA kinds. Every port access takes effect at once;
// a DMA runs to completion inside the port write that starts it and charges
// the 68000 a stall instead of holding the bus.
#include <cstdint>
#include <memory>

#include "runtime/vdp_render.h"

namespace quarvel {

class TileReplacer;

// The renderer's margin state and caches come from VdpRenderState.
struct Vdp : VdpRenderState {
    using SatEntry = VdpSatEntry;

    // Reads one word of the 68000 bus for 68000-to-VDP DMA.
    using DmaRead = std::uint16_t (*)(void* context, std::uint32_t address);

    // Access-code targets (low four bits of `code`).
    static constexpr std::uint8_t kVramRead = 0x0;
    static constexpr std::uint8_t kVramWrite = 0x1;
    static constexpr std::uint8_t kCramWrite = 0x3;
    static constexpr std::uint8_t kVsramRead = 0x4;
    static constexpr std::uint8_t kVsramWrite = 0x5;
    static constexpr std::uint8_t kCramRead = 0x8;
    static constexpr std::uint8_t kDmaRequest = 0x20;

    // 68000 cycles a DMA word costs during active display and in blanking.
    static constexpr std::int32_t kDmaCyclesActive = 27;
    static constexpr std::int32_t kDmaCyclesBlank = 3;

    std::uint8_t vram[65536] = {};  // guest byte order: even address = high byte
    // Tile, text and sprite-text replacements; may be empty, never serialized.
    std::shared_ptr<TileReplacer> tile_replacer;
    std::uint16_t cram[64] = {};   // 0000 BBB0 GGG0 RRR0
    std::uint16_t vsram[40] = {};  // 11-bit scroll values
    // Registers 0..23; 24..31 exist so that a 5-bit number indexes safely.
    std::uint8_t regs[32] = {};

    // Margin state of the line last rendered, written by the output line.
    std::int32_t shown_margin = 0;
    std::int32_t shown_margin_bottom = 0;

    bool ctrl_pending = false;     // first word of a two-word command written
    std::uint16_t ctrl_first = 0;  // that first word
    std::int32_t address = 0;      // access address, always 0..0xFFFF
    std::uint8_t code = 0;         // CD5..CD0; bit 5 = DMA requested
    bool fill_pending = false;     // a fill waits for the next data write
    bool vint_pending = false;
    bool hint_pending = false;
    std::int32_t hint_counter = 0;
    bool in_vblank = false;
    bool odd_frame = false;
    bool sprite_overflow = false;
    bool sprite_collision = false;

    void* dma_context = nullptr;  // the machine that holds this record
    DmaRead dma_read = nullptr;
    std::int32_t dma_stall = 0;  // 68000 cycles owed for 68000-to-VDP DMA

    // Clears memories, registers and port state; keeps the tile replacer, the
    // margin state and the DMA read binding.
    void reset();
    void write_ctrl(std::uint16_t word);
    void write_data(std::uint16_t word);
    [[nodiscard]] std::uint16_t read_data();
    // `hblank` is the horizontal-blank flag the bus derives from the position.
    [[nodiscard]] std::uint16_t read_status(bool hblank);
    // `clock` is the master-clock position in the line, 0..3419.
    [[nodiscard]] std::uint16_t read_hv(int line, int clock) const;
    // Per-line counters and interrupt flags; `vblank_line` is 224 here.
    void on_line_start(int line, int vblank_line);

    void write_vram_word(std::uint16_t at, std::uint16_t word);
    void do_dma_68k(std::uint32_t words);
    void do_dma_copy(std::uint32_t bytes);
    void do_dma_fill(std::uint16_t value, std::uint32_t count);

    // Registers 19-20 as a count; 0 means 0x10000.
    [[nodiscard]] std::uint32_t dma_length() const;
    // The 68000 source byte address of registers 21-23.
    [[nodiscard]] std::uint32_t dma_source() const;
    // Advances the 16-bit source of registers 21-22 by `words`, no carry into 23.
    void set_dma_source(std::uint32_t words);
    void set_dma_length_zero();

    // Opaque ARGB of a 9-bit CRAM colour.
    [[nodiscard]] static std::uint32_t cram_to_rgb(std::uint16_t colour);

    // The line renderer (see vdp_render.h): true with W + 2 x margin output
    // index bytes, false with as many colours and backdrop flags.
    [[nodiscard]] bool render_line_indexed(int line, std::uint8_t* index, std::uint32_t* argb,
                                           std::uint8_t* flags, int margin);
    void render_line(int line, std::uint32_t* argb, std::uint8_t* flags, int margin);
    [[nodiscard]] static int walk_sprites(std::uint8_t const* table, int limit, SatEntry* out);
    // The memories and status flags as the renderer's functions take them.
    [[nodiscard]] VdpScreen screen();
};

}  // namespace quarvel
