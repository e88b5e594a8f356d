#pragma once
// The whole emulated console, a Mega Drive with the 32X add-on, as one plain
// copyable record. It owns every memory, processor state and chip model, and
// the front end's option fields that the game patches read. The record holds
// well over a megabyte, so it always lives behind a unique owner.
//
// Time is counted in master clocks (53,693,175 Hz) from reset: a line is
// 3420 master clocks, a frame 262 lines, a slice a quarter line. The 68000
// runs at master / 7, the Z80 at master / 15, the SH-2s at master x 3 / 7 and
// one stereo sample is due every 1008 master clocks.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/m68k.h"
#include "runtime/machine_hooks.h"
#include "runtime/pwm.h"
#include "runtime/rom.h"
#include "runtime/sh2.h"
#include "runtime/sh2_bus.h"
#include "runtime/sh2_onchip.h"
#include "runtime/sn76489.h"
#include "runtime/stage_request.h"
#include "runtime/vdp.h"
#include "runtime/ym2612.h"
#include "runtime/z80.h"

namespace quarvel {

class SpriteRecorder;
class CharacterPalettes;

// 32X system registers, stored in host order.
struct MarsRegs {
    std::uint16_t adapter_ctrl = 0;  // bit 15 FM, bit 1 SH-2 reset released, bit 0 ADEN
    std::uint16_t int_ctrl = 0;
    std::uint16_t rom_bank = 0;  // bits 0-1: the 1 MiB of ROM shown at 0x900000
    std::uint16_t dreq_ctrl = 0;
    std::uint32_t dreq_src = 0;
    std::uint32_t dreq_dst = 0;
    std::uint16_t dreq_len = 0;
    std::uint16_t fifo[8] = {};
    std::int32_t fifo_count = 0;
    std::int32_t fifo_head = 0;
    std::int32_t dreq_left = 0;
    std::uint16_t reg_1a = 0;
    std::uint16_t comm[8] = {};
    std::uint8_t hint_vector[4] = {};  // the 68000's level-4 vector, big-endian
    std::uint16_t sh2_int_mask[2] = {};
    std::uint16_t hcount = 0;
    std::int32_t hcount_left = 0;
    std::uint8_t irq_pending[2] = {};  // bit 0 PWM, 1 CMD, 2 H, 3 V, 4 VRES
    std::uint16_t vdp_mode = 0;
    std::uint16_t vdp_shift = 0;
    std::uint16_t fill_len = 0;
    std::uint16_t fill_addr = 0;
    std::uint16_t fill_data = 0;
    std::uint8_t fb_shown = 0;
    std::uint8_t fb_select = 0;
};

struct MarsAux {
    std::uint8_t comm_mirror[8] = {};
    std::int32_t comm_mirror_writes = 0;
};

// A processor's slice under way: its clock at the start and the budget given.
struct CpuSlice {
    std::uint8_t running = 0;
    std::uint64_t start = 0;
    std::int32_t budget = 0;
};

struct Machine {
    static constexpr int kFrameWidth = 576;
    static constexpr int kFrameHeight = 240;
    static constexpr std::uint64_t kLineClocks = 3420;
    static constexpr int kLines = 262;
    static constexpr int kVisibleLines = 224;
    static constexpr std::uint64_t kSliceClocks = kLineClocks / 4;
    static constexpr std::uint64_t kFrameClocks = kLineClocks * kLines;
    static constexpr std::uint64_t kSampleClocks = 1008;
    static constexpr std::uint64_t kMasterHz = 53'693'175;

    // Runs one piece of 68000 code: one interpreter block or one translated function.
    using M68kExecutor = void (*)(m68k::State*);
    // Runs one piece of SH-2 code on either SH-2.
    using Sh2Executor = void (*)(sh2::State&);
    using CodeOwner = quarvel::CodeOwner;
    // Called before each executor call: cpu 0 for the 68000, 1 and 2 for the SH-2s.
    using Trace = std::function<void(std::int32_t cpu, std::uint32_t pc)>;

    // -- Controller ports: set by the shell, netplay and the ghost player before
    // each frame, read by the I/O ports in md_bus.cpp.
    std::uint16_t pads[2] = {};  // PadBits of ports 1 and 2
    bool six[2] = {true, false};
    // Set by netplay while a correction runs a frame again: nobody sees that
    // frame's picture, so the output lines keep what the machine reads of
    // them (margin bookkeeping, sprite status) and write no pixels.
    bool replaying = false;
    // -- The output picture and the widescreen options: written by the output
    // line in compositor.cpp and by end_line and run_frame in system.cpp.
    std::array<std::uint32_t, kFrameWidth* kFrameHeight> frame_rgba = {};  // 0xAARRGGBB
    std::int32_t out_width = 320;
    std::int32_t out_height = 224;
    std::int32_t margin = 0;
    std::int32_t margin_bottom = 0;
    std::int32_t wide = 0;
    std::int32_t wide_bottom = 0;
    std::uint8_t wide_on = 0;
    std::uint8_t frame_widened = 0;
    std::uint8_t wide_everywhere = 0;
    std::uint8_t hud_edges = 0;
    std::int32_t hud_shift = 0;
    // -- The game patches' scene state and working values: patches.cpp writes
    // them; compositor.cpp, mars_fb.cpp and the renderer read them.
    // The offset the row-shift hooks last added to the game's D2; saved with
    // the state, because a frame may end between the hook that adds it and
    // the one that takes it away.
    std::int32_t wide_scene_state = 0;
    std::int64_t scene_keys[2] = {-1, -1};
    std::int64_t scene_key_seen = 0;
    std::uint8_t scene_wide = 0;
    std::uint8_t scene_wide_alt = 0;
    std::uint8_t scene_wide_hold = 0;
    std::uint8_t special_wide = 0;
    std::uint8_t special_found = 0;
    std::uint8_t special_scene =
        0;  // 0 none, 1 special stage, 2 results, 3 bonus tunnel, 4 final boss
    std::uint8_t special_flags[2] = {};
    std::uint8_t ring_colours[2048] = {};
    std::int32_t ring_count = 0;
    std::uint16_t alt_palette[kVdpAltColours] = {};
    std::uint8_t alt_palette_on = 0;
    std::int32_t alt_palette_from = 0;
    std::int32_t alt_palette_to = 0;
    std::int32_t lobby_box[4] = {};
    std::uint8_t lobby_left = 0;
    std::uint8_t lobby_right = 0;
    std::uint8_t rules_on = 0;
    std::int32_t rules_from_line = 0;
    std::int32_t rule_count = 0;
    std::int32_t rule_start[6] = {};
    std::int32_t rule_end[6] = {};
    std::int32_t rule_axis[6] = {};
    std::int32_t rule_base[6] = {};
    std::int32_t rule_period[6] = {};
    std::uint8_t cut_active = 0;
    std::int32_t fb_shift = 0;
    std::int32_t polygon_margin = 0;
    std::uint8_t sh2_patch_on = 0;
    std::uint8_t clear_on = 0;
    std::uint16_t clear_colour = 0;
    std::int32_t clear_from = 0;
    std::int32_t clear_to = 0;
    std::int32_t hook_shift = 0;
    std::uint8_t hook_armed = 1;
    // -- Stage, mode, hub and tether requests and options: stage_select.cpp,
    // lobby.cpp and tether.cpp.
    stage_select::Request stage_request = {};
    bool stage_requested = false;
    std::int32_t mode_request = -1;
    std::int32_t mode_subscreen = 0;
    std::int32_t lobby_partner = -1;
    std::int32_t lobby_time = -1;
    std::uint8_t tether_strength = 0;
    std::uint8_t tether_partner = 0;
    std::uint8_t tether_recalled = 0;
    // -- The gem forms: sorvane_forms.cpp.
    std::uint8_t sorvane_forms = 0;
    std::uint8_t forms_active = 0;
    std::uint8_t forms_flag = 0;
    std::uint16_t forms_timer = 0;
    std::uint16_t forms_colours[256] = {};  // the recoloured line palette of a form
    // -- The tether hooks' remembered positions: tether.cpp.
    struct TetherClamp {
        std::uint8_t side = 0;
        std::uint8_t held = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
    } tether_clamp;
    // -- Music and sample mods: music_mods.cpp and sample_mods.cpp; the game
    // patches record the requests, sh2_bus.cpp the drum triggers.
    std::uint8_t music_replaced[42] = {};
    std::vector<std::uint8_t> music_requests;
    bool record_sounds = false;
    std::vector<std::uint8_t> sound_requests;
    std::uint8_t sample_replaced[32] = {};
    bool sample_record = false;
    struct SampleTrigger {
        std::uint64_t time = 0;
        std::uint64_t value = 0;
    };
    std::vector<SampleTrigger> sample_triggers;
    // -- The PWM's level in the mix: set by volumes.cpp, followed by the mix in system.cpp.
    float pwm_gain = 1.0f;
    float pwm_gain_now = 1.0f;
    // -- The 32X frame buffers' margin shadows: mars_fb.cpp.
    std::uint8_t wide_fb[2][0x20000] = {};
    // -- Graphics objects shared with the shell: sprite_record.cpp and
    // character_mods.cpp, called through machine_hooks.h.
    std::shared_ptr<SpriteRecorder> sprite_recorder;
    std::shared_ptr<CharacterPalettes> palettes;
    // -- The output line's converted 32X palette: compositor.cpp.
    struct LineCache {
        std::uint16_t source[256] = {};   // the palette last converted
        std::uint32_t colours[256] = {};  // its conversions with markers
        std::int32_t priority = -1;       // the priority bit they were made with; -1 none yet
    } line_cache;
    // -- The ROM image (rom.cpp) and the memories: the 68000 map in md_bus.cpp,
    // the SH-2 map in sh2_bus.cpp.
    Rom rom;
    std::uint8_t work_ram[0x10000] = {};
    std::uint8_t sdram[kSdramSize] = {};
    std::uint8_t z80_ram[0x2000] = {};
    std::uint8_t sh2_idle[0x4000] = {};
    // -- The VDP: vdp.cpp, its line renderer vdp_render.cpp.
    Vdp vdp;
    // -- The 32X side: system registers, palette and PWM registers in
    // sh2_bus.cpp, the frame buffers and the 32X VDP in mars_fb.cpp, the
    // on-chip peripherals in sh2_onchip.cpp.
    MarsRegs mars_regs;
    std::uint16_t mars_palette[256] = {};
    std::uint8_t fb[2][0x20000] = {};
    PwmState pwm;
    Sh2OnChip onchip[2];
    // -- The processors and the sound chips: m68k_interp.cpp, sh2_interp.cpp,
    // z80.cpp, ym2612.cpp, sn76489.cpp.
    m68k::State m68k{};
    sh2::State sh2[2];
    z80::State z80{};
    Ym2612 ym;
    Sn76489 psg;
    // -- The Z80 bus lines and the 68000's view of the communication words:
    // md_bus.cpp and system.cpp.
    std::uint16_t z80_busreq = 0;  // 1: the 68000 requests the Z80 bus
    std::uint16_t z80_reset = 0;   // 1: the Z80 is held in reset
    std::uint32_t z80_bank = 0;    // 68000 address of the Z80's 32 KiB window
    MarsAux mars_aux;
    // -- The sound mix and its output: system.cpp.
    bool audio_on = false;
    std::vector<std::int16_t> audio;  // interleaved stereo, left first
    std::int64_t audio_samples = 0;   // samples due since reset
    std::int32_t psg_rem = 0;         // remainder of the /15 PSG clock division
    float dc_in[2] = {};
    float dc_out[2] = {};
    // -- I/O ports and battery RAM: md_bus.cpp.
    std::uint8_t io_ctrl[3] = {};
    std::uint8_t io_data[3] = {};
    std::uint8_t sram[0x8000];   // battery RAM, 0xFF when empty
    std::uint8_t sram_ctrl = 0;  // bit 0 mapped, bit 1 write-protected
    bool sram_dirty = false;
    std::int32_t six_phase[2] = {};
    std::uint64_t six_time[2] = {};  // master clock of the port's last TH change
    // -- Executors and statistics: system.cpp; recomp_dispatch.cpp installs
    // the translated-code dispatchers.
    M68kExecutor m68k_executor = nullptr;
    Sh2Executor sh2_executor = &sh2::interp_block;
    std::uint64_t stats[4] = {};  // frames, 68000 cycles, master and slave SH-2 cycles
    std::uint64_t times[6] = {};  // nanoseconds: 68000, Z80, SH-2 x2, output lines, PWM and audio
    bool profiling = false;
    // -- Where translated SH-2 code lies: sh2_bus.cpp.
    CodeOwnerMaps code_owner_maps;
    // -- Clocks, the line and frame counters and the slices under way: system.cpp.
    std::uint64_t mclk = 0;        // master clock reached by the last slice
    std::uint64_t m68k_clock = 0;  // 68000 cycles run since reset
    std::uint64_t sh2_clock[2] = {};
    std::uint64_t z80_clock = 0;  // Z80 cycles due since reset
    std::int32_t line = 0;
    std::uint64_t line_start = 0;  // master clock at the start of `line`
    std::uint64_t frame = 0;
    bool mars_running = false;
    Trace trace;
    CpuSlice m68k_slice;
    CpuSlice sh2_slice[2];
    // -- The SH-2 bus contexts and the owners of translated SDRAM code: sh2_bus.cpp.
    Sh2MapState sh2_map_state;
    CodeOwnerList code_owner_list;
    // The game features the machine calls (runtime/machine_hooks.h): a
    // constant table, so a copy calls the same features as its source.
    MachineHooks const* hooks = &kGameHooks;

    Machine();

    // Adopts the image and its header fields; does not reset.
    void load_rom(Rom&& image);
    [[nodiscard]] bool load_rom(std::string const& path, std::string* error);
    // Power-on reset of the whole console; keeps battery RAM and the options.
    void reset();
    // Points the processor maps, the Z80 callbacks, the interrupt acknowledge
    // and the VDP's DMA source at this machine: a copy runs only after this.
    void rebind();

    void set_z80_busreq(bool requested);
    // `held`: true asserts the Z80 reset line, false releases it.
    void set_z80_reset(bool held);
    // Runs the Z80 up to the 68000's present time, never past the line's end.
    void z80_catch_up();
    void z80_sync(std::uint64_t time);

    // Runs one video frame; returns the new frame count.
    std::uint64_t run_frame();
    void start_line();
    void run_slice(std::uint64_t end);
    void end_line();
    void update_m68k_irq();
    [[nodiscard]] std::uint64_t m68k_now_mclk() const;
    // Position in the current line, 0..3419.
    [[nodiscard]] std::uint32_t hpos_mclk() const;

    // Produces and mixes the stereo samples due up to master clock `time`.
    void audio_advance(std::uint64_t time);

    // The 68000 map: page tables for ROM and work RAM, callbacks for the rest.
    void remap_m68k();
    [[nodiscard]] std::uint32_t m68k_read8(std::uint32_t address);
    [[nodiscard]] std::uint32_t m68k_read16(std::uint32_t address);
    void m68k_write8(std::uint32_t address, std::uint32_t value);
    void m68k_write16(std::uint32_t address, std::uint32_t value);
    [[nodiscard]] std::uint8_t pad_read(int port) const;
    [[nodiscard]] std::uint8_t z80_space_read(std::uint32_t address);
    void z80_space_write(std::uint32_t address, std::uint8_t value);
    [[nodiscard]] std::uint8_t z80_bus_read(std::uint16_t address);
    void z80_bus_write(std::uint16_t address, std::uint8_t value);

    // The 32X registers and frame buffer as the 68000 reaches them; `cpu` is
    // -1 for the 68000.
    [[nodiscard]] std::uint32_t mars_read(int cpu, std::uint32_t address, int size);
    void mars_write(int cpu, std::uint32_t address, std::uint32_t value, int size);
    [[nodiscard]] std::uint32_t fb_read(std::uint32_t position, int size) const;
    void fb_write(std::uint32_t position, std::uint32_t value, int size, bool overwrite);
    // The 32X side: the SH-2 memory map, the 32X system, VDP and PWM
    // registers, the frame buffers, the on-chip peripherals, the SH-2
    // interrupts and the start-up that stands in for the 32X boot ROM.
    void remap_sh2();
    [[nodiscard]] std::uint32_t sh2_read(int cpu, std::uint32_t address, int size);
    void sh2_write(int cpu, std::uint32_t address, std::uint32_t value, int size);
    void fifo_push(std::uint16_t word);
    void dreq_service();
    // How far the CPU's budget may fall while the value just read stays the
    // same; 0x80000000 when not known.
    [[nodiscard]] std::int32_t sh2_read_stable_to(int cpu, std::uint32_t address, int size,
                                                  std::int32_t budget) const;
    void code_ranges_changed();
    void set_sdram_code_owners(std::vector<CodeOwner> const& owners, std::uint64_t function_count);
    void sdram_code_written(std::uint32_t offset, std::uint32_t size);
    void fb_write_wide(int buffer, std::uint32_t position, std::uint32_t value, int size);
    void fb_write_special(int buffer, std::uint32_t position, std::uint32_t value, int size,
                          bool overwrite);
    [[nodiscard]] static bool fb_in_margin(std::uint32_t position);
    [[nodiscard]] static bool fb_in_picture(std::uint32_t position);
    // What a 32X fill does beyond its own words, as the game patches decide:
    // a widened clear in a special scene clears the whole widened line, and
    // in a widened plain scene the fill's word k may start a line whose
    // margins it clears. The sprite recorder asks the same questions.
    [[nodiscard]] bool fb_fill_is_widened_clear(std::uint16_t start, std::uint32_t words,
                                                std::uint16_t data) const;
    [[nodiscard]] bool fb_fill_clears_margins(std::uint16_t start, std::uint32_t k,
                                              std::uint32_t words, std::uint16_t data) const;
    // Calls clear(from, count) for each byte range (not yet masked) that a
    // margin-clearing fill of the line at `position` clears.
    template <typename Clear>
    static void fb_margin_clear_ranges(std::uint32_t position, Clear&& clear) {
        clear(position - 80, 80);
        clear(position + 320, 80);
        // Below the last picture line lie the extra lines of the widened frame.
        if (position >= 512 && ((position - 512) >> 9) == 223) {
            for (std::uint32_t k = 1; k <= 16; ++k) clear(position + 512 * k - 80, 480);
        }
    }
    void fb_margin_clear_line(std::uint32_t position, std::uint16_t data);
    [[nodiscard]] std::uint16_t vdp32x_read(int cpu, std::uint32_t offset) const;
    void vdp32x_write(std::uint32_t offset, std::uint16_t value, int size);
    [[nodiscard]] std::uint16_t pwm_read(std::uint32_t offset) const;
    void pwm_write(std::uint32_t offset, std::uint16_t value);
    void pwm_advance(std::uint32_t cycles);
    [[nodiscard]] std::uint32_t onchip_read(int cpu, std::uint32_t address, int size);
    void onchip_write(int cpu, std::uint32_t address, std::uint32_t value, int size);
    void onchip_advance(int cpu, std::uint32_t cycles);
    void dma_try(int cpu, int channel, bool dreq);
    void update_sh2_irq(int cpu);
    [[nodiscard]] std::uint64_t sh2_now_mclk(int cpu) const;
    void boot_hle_start_sh2();
    // Runs one SH-2 up to `target` SH-2 cycles.
    void run_sh2(int cpu, std::uint64_t target);
    void reset_sh2_side();
    // Chooses the master SH-2's program-counter hook for the coming frame.
    void choose_sh2_hook();

    // Composes output row `row` from VDP line `line`.
    void render_output_line(int line, int row);
};

// The PWM's stereo contribution to one mix call, from the control register,
// the cycle register and the two pulse widths.
struct PwmLevels {
    std::int32_t left = 0;
    std::int32_t right = 0;
};
[[nodiscard]] PwmLevels audio_pwm_levels(std::uint16_t ctrl, std::uint16_t cycle,
                                         std::uint16_t out_l, std::uint16_t out_r);

// The clocks are read on every timed register access (polling loops read
// them millions of times a second), so they inline into the bus paths.
inline std::uint64_t Machine::m68k_now_mclk() const {
    if (m68k_slice.running == 0) return m68k_clock * 7;
    std::int64_t const used = static_cast<std::int64_t>(m68k_slice.budget) - m68k.budget;
    return (m68k_slice.start + static_cast<std::uint64_t>(used)) * 7;
}

inline std::uint64_t Machine::sh2_now_mclk(int cpu) const {
    CpuSlice const& slice = sh2_slice[cpu & 1];
    std::uint64_t cycles = sh2_clock[cpu & 1];
    if (slice.running != 0) {
        std::int64_t const used = static_cast<std::int64_t>(slice.budget) - sh2[cpu & 1].budget;
        cycles = slice.start + static_cast<std::uint64_t>(used);
    }
    return cycles * 7 / 3;
}

}  // namespace quarvel
