/*
 * Drives the emulated console through time and mixes its sound. run_frame walks the lines, and
 * each line passes through start_line (interrupts, frame buffer flip), four run_slice calls and
 * end_line (picture). Within a slice the 68000 goes first, then the Z80, then the two SH-2s,
 * towards the same master clock; PWM and audio follow. Targets are absolute times from reset, not
 * lengths, so rounding in the clock divisions does not build up. A new machine needs reset()
 * before its first frame, and a copy needs rebind(), because the callbacks hold the address of one
 * particular Machine.
 */
#include "runtime/system.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "runtime/gain_ramp.h"
#include "runtime/log.h"
#include "runtime/machine_hooks.h"

namespace quarvel {
namespace {

// The audio buffer's cap when nobody drains it, and what is dropped then.
constexpr std::size_t kAudioCapSamples = 2 * 1024 * 1024 / sizeof(std::int16_t);
// 524,288 samples, about five seconds of sound. The count is even, so the left and right samples
// stay aligned after the drop.
constexpr std::size_t kAudioDropSamples = kAudioCapSamples / 2;

// Adds the nanoseconds of its lifetime to one `times` entry when profiling.
class ProfileScope {
public:
    // Whether to measure is settled here once, through slot_; the destructor does not look at the
    // profiling flag again.
    ProfileScope(Machine const& machine, std::uint64_t& slot)
        : slot_(machine.profiling ? &slot : nullptr),
          start_(slot_ != nullptr ? std::chrono::steady_clock::now()
                                  : std::chrono::steady_clock::time_point{}) {}
    // A copy would add the same interval to the entry twice.
    ProfileScope(ProfileScope const&) = delete;
    ProfileScope& operator=(ProfileScope const&) = delete;
    ~ProfileScope() {
        if (slot_ == nullptr) return;
        auto const elapsed = std::chrono::steady_clock::now() - start_;
        *slot_ += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    }

private:
    std::uint64_t* slot_;
    std::chrono::steady_clock::time_point start_;
};

// Clears only the request that was taken, then works out the level again, so a waiting level 4
// shows up after a level 6 has been accepted.
void m68k_irq_ack(void* context, int level) {
    auto& machine = *static_cast<Machine*>(context);
    if (level == 6) machine.vdp.vint_pending = false;
    if (level == 4) machine.vdp.hint_pending = false;
    machine.update_m68k_irq();
}

std::uint8_t z80_rd(void* context, std::uint16_t address) {
    return static_cast<Machine*>(context)->z80_bus_read(address);
}

void z80_wr(void* context, std::uint16_t address, std::uint8_t value) {
    static_cast<Machine*>(context)->z80_bus_write(address, value);
}

// No Z80 port is backed by a device: reads give 0xFF and writes are dropped.
std::uint8_t z80_in(void*, std::uint16_t) { return 0xFF; }

void z80_out(void*, std::uint16_t, std::uint8_t) {}

// The master SH-2's hook: the game patches, then the sprite recorder's.
void machine_sh2_hook(sh2::State* state, std::uint32_t pc) {
    // hook_data must be a Machine, which rebind and choose_sh2_hook see to. Both hooks below run
    // whichever of them caused the installation.
    auto& machine = *static_cast<Machine*>(state->hook_data);
    MachineHooks const& hooks = *machine.hooks;
    if (hooks.patches_sh2_hook != nullptr) hooks.patches_sh2_hook(machine, *state, pc);
    if (hooks.sprite_sh2_hook != nullptr) hooks.sprite_sh2_hook(state, pc);
}

std::uint16_t vdp_dma_read(void* context, std::uint32_t address) {
    return static_cast<std::uint16_t>(static_cast<Machine*>(context)->m68k_read16(address));
}

}  // namespace

Machine::Machine() {
    // Filled here and not in reset(), so saved data survives a console reset.
    std::memset(sram, 0xFF, sizeof sram);
    m68k_executor = &m68k::interp_block;
}

// The caller's image is left empty. Neither maps nor processors are touched; reset() rebuilds the
// maps and restarts the processors.
void Machine::load_rom(Rom&& image) {
    rom = std::move(image);
    image = Rom{};
    if (rom.version == RomVersion::Unknown) {
        log_msg(LogLevel::Warning, "rom",
                "unrecognised ROM (sha1 %s); continuing, but behaviour is unverified",
                rom.sha1.c_str());
    } else {
        log_msg(LogLevel::Info, "rom", "%s (sha1 %s)", rom_version_name(rom.version),
                rom.sha1.c_str());
    }
}

bool Machine::load_rom(std::string const& path, std::string* error) {
    // Loading into a local keeps the present ROM intact when the load fails.
    Rom loaded;
    if (!loaded.load(path, error)) return false;
    load_rom(std::move(loaded));
    return true;
}

void Machine::rebind() {
    vdp.dma_context = this;
    vdp.dma_read = &vdp_dma_read;
    z80.bus = this;
    z80.read = &z80_rd;
    z80.write = &z80_wr;
    z80.port_in = &z80_in;
    z80.port_out = &z80_out;
    m68k.irq_ack = &m68k_irq_ack;
    m68k.irq_ctx = this;
    // The 68000's hook data is set only if a hook is installed, whereas the master SH-2's is set
    // regardless.
    if (m68k.hook != nullptr) m68k.hook_data = this;
    sh2[0].hook_data = this;
    remap_m68k();
    remap_sh2();
}

void Machine::reset() {
    std::memset(work_ram, 0, sizeof work_ram);
    std::memset(sdram, 0, sizeof sdram);
    std::memset(z80_ram, 0, sizeof z80_ram);
    std::memset(wide_fb, 0, sizeof wide_fb);
    for (std::size_t i = 0; i < sizeof sh2_idle; i += 4) {
        // BRA to itself and NOP: an SH-2 started here loops in place.
        sh2_idle[i] = 0xAF;
        sh2_idle[i + 1] = 0xFE;
        // The NOP fills the branch's delay slot, which the SH-2 executes on each pass.
        sh2_idle[i + 2] = 0x00;
        sh2_idle[i + 3] = 0x09;
    }
    vdp.reset();
    mars_regs = MarsRegs{};
    std::memset(mars_palette, 0, sizeof mars_palette);
    std::memset(fb, 0, sizeof fb);
    z80::reset(z80);
    z80_clock = 0;
    ym.reset();
    psg.reset();
    audio.clear();
    sram_ctrl = 0;
    std::memset(io_ctrl, 0, sizeof io_ctrl);
    std::memset(io_data, 0x7F, sizeof io_data);
    six_phase[0] = six_phase[1] = 0;
    z80_busreq = 0;
    // The Z80 starts held in reset, so z80_sync discards its cycles until set_z80_reset(false)
    // releases it.
    z80_reset = 1;
    audio_samples = 0;
    psg_rem = 0;
    line = 0;
    mars_running = false;
    dc_in[0] = dc_in[1] = 0.0f;
    dc_out[0] = dc_out[1] = 0.0f;
    // The clocks must return to zero together with audio_samples and z80_clock: one left at an old
    // value would sit idle until the others caught up with it.
    mclk = 0;
    m68k_clock = 0;
    sh2_clock[0] = sh2_clock[1] = 0;
    line_start = 0;
    frame = 0;
    std::fill(std::begin(stats), std::end(stats), std::uint64_t{0});
    std::fill(std::begin(times), std::end(times), std::uint64_t{0});
    m68k_slice = CpuSlice{};
    sh2_slice[0] = sh2_slice[1] = CpuSlice{};
    // The device bindings and both processors' maps, as after a copy or a load.
    rebind();
    if (hooks->install != nullptr) hooks->install(*this);
    // A 68000 takes its stack pointer and start address from memory on reset, so this comes after
    // rebind has built the map.
    m68k::reset(&m68k);
    reset_sh2_side();
    choose_sh2_hook();
    update_m68k_irq();
}

// Runs at reset and at the start of each frame, so an option changed during a frame takes effect
// in the next one. With no reason to hook, the pointer is null.
void Machine::choose_sh2_hook() {
    bool const patched = (special_wide != 0 && special_scene == 3) || sh2_patch_on != 0;
    sh2::State& master = sh2[0];
    master.hook = patched || sprite_recorder ? &machine_sh2_hook : nullptr;
    master.hook_data = this;
    master.hook_pcs = hooks->sh2_hook_pcs;
    master.hook_count = hooks->sh2_hook_count;
}

void Machine::set_z80_busreq(bool requested) {
    // The cycles up to now must run under the old line state; otherwise the next sync would apply
    // the new state to time already past.
    z80_catch_up();
    z80_busreq = requested ? 1 : 0;
}

void Machine::set_z80_reset(bool held) {
    z80_catch_up();
    if (held) {
        // The sound chip's reset goes with the Z80's reset line.
        if (z80_reset == 0) ym.reset();
        z80_reset = 1;
    } else {
        if (z80_reset != 0) z80::reset(z80);
        z80_reset = 0;
    }
}

void Machine::z80_sync(std::uint64_t time) {
    std::uint64_t const target = time / 15;
    if (z80_clock >= target) return;
    std::uint64_t const owed = target - z80_clock;
    // The clock moves before the run, so a nested call for the same or an earlier time returns at
    // once.
    z80_clock = target;
    // A held or bus-less Z80 drops its cycles rather than banking them.
    if (z80_busreq != 0 || z80_reset != 0) return;
    z80::run(z80, static_cast<int>(owed));
}

// The 68000's last instruction may overrun the line; the limit keeps the Z80 from running into the
// next line before start_line has set its interrupt.
void Machine::z80_catch_up() { z80_sync(std::min(line_start + kLineClocks, m68k_now_mclk())); }

std::uint32_t Machine::hpos_mclk() const {
    // Signed, because the 68000 can be slightly behind the line: at master clock 3420 it may have
    // run 488 cycles, which is 3416, giving -4 and so 0.
    std::int64_t const position =
        static_cast<std::int64_t>(m68k_now_mclk()) - static_cast<std::int64_t>(line_start);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(position, 0, kLineClocks - 1));
}

// Level 6 wins over level 4. A request whose enable bit is clear stays pending and counts once the
// bit is set and this runs again.
void Machine::update_m68k_irq() {
    std::uint8_t level = 0;
    if (vdp.vint_pending && (vdp.regs[1] & 0x20) != 0) {
        level = 6;
    } else if (vdp.hint_pending && (vdp.regs[0] & 0x10) != 0) {
        level = 4;
    }
    m68k.irq_level = level;
}

std::uint64_t Machine::run_frame() {
    if (hooks->forms_begin_frame != nullptr) hooks->forms_begin_frame(*this);
    if (hooks->patches_begin_frame != nullptr) hooks->patches_begin_frame(*this);
    // Comes after the begin-frame hooks so that the choice sees the scene state they leave.
    choose_sh2_hook();
    for (line = 0; line < kLines; ++line) {
        line_start = mclk;
        start_line();
        run_slice(line_start + kSliceClocks);
        run_slice(line_start + 2 * kSliceClocks);
        run_slice(line_start + 3 * kSliceClocks);
        run_slice(line_start + kLineClocks);
        end_line();
    }
    line = 0;
    if (replaying) {
        // The colour caches were not consulted this frame; the next drawn
        // line converts its palettes afresh.
        vdp.palette_valid = false;
        line_cache.priority = -1;
    }
    // The limits keep the picture inside frame_rgba: at most 320 + 2 * 80 = 480 of 576 columns and
    // 224 + 16 = 240 rows.
    margin = std::clamp(wide, 0, 80);
    margin_bottom = std::clamp(wide_bottom, 0, 16);
    out_height = kVisibleLines + margin_bottom;
    out_width = ((vdp.regs[12] & 0x01) != 0 ? 320 : 256) + 2 * margin;
    frame += 1;
    stats[0] = frame;
    return frame;
}

void Machine::start_line() {
    vdp.on_line_start(line, kVisibleLines);
    // One vertical-blank interrupt a frame for the Z80, lasting one line.
    z80.irq = line == kVisibleLines ? 1 : 0;
    if (line == kVisibleLines) {
        // A buffer selected earlier becomes the shown one here, at the start of vertical blank;
        // the recorder is told only if the buffers really swapped.
        if (mars_regs.fb_select != mars_regs.fb_shown) {
            mars_regs.fb_shown = mars_regs.fb_select;
            if (sprite_recorder && hooks->sprite_flipped != nullptr)
                hooks->sprite_flipped(*sprite_recorder, *this);
        }
        mars_regs.irq_pending[0] |= 0x08;
        mars_regs.irq_pending[1] |= 0x08;
    }
    if (line == 0) {
        mars_regs.hcount_left = mars_regs.hcount;
    } else {
        mars_regs.hcount_left -= 1;
        if (mars_regs.hcount_left < 0) {
            mars_regs.hcount_left = mars_regs.hcount;
            for (int cpu = 0; cpu < 2; ++cpu) {
                if (line < kVisibleLines || (mars_regs.sh2_int_mask[cpu] & 0x80) != 0) {
                    mars_regs.irq_pending[cpu] |= 0x04;
                }
            }
        }
    }
    update_m68k_irq();
    update_sh2_irq(0);
    update_sh2_irq(1);
}

void Machine::run_slice(std::uint64_t end) {
    {
        ProfileScope scope(*this, times[0]);
        std::uint64_t const target = end / 7;
        if (m68k_clock < target) {
            std::int32_t const given = static_cast<std::int32_t>(target - m68k_clock);
            // Lets m68k_now_mclk give the exact time in the middle of a slice, from the start
            // clock and the budget used so far.
            m68k_slice = CpuSlice{1, m68k_clock, given};
            m68k.budget = given;
            while (m68k.budget > 0) {
                // An interrupt taken goes straight on to the executor; a
                // stopped CPU without one gives up the rest of its slice.
                if (!m68k::take_interrupt(&m68k) && m68k.stopped != 0) {
                    m68k.budget = 0;
                    break;
                }
                if (trace) trace(0, m68k.pc);
                m68k_executor(&m68k);
            }
            m68k_slice.running = 0;
            // The budget may end below zero, and the overrun is charged to the next slice. Given
            // 122 and left at -6, 128 cycles count, so the next target of 244 grants only 116.
            std::int64_t const used = static_cast<std::int64_t>(given) - m68k.budget;
            m68k_clock += static_cast<std::uint64_t>(used);
            stats[1] += static_cast<std::uint64_t>(used);
        }
    }
    {
        ProfileScope scope(*this, times[1]);
        z80_sync(end);
    }
    // The SH-2 clocks keep pace while the 32X side is stopped, so releasing
    // it later does not make the SH-2s catch up on past time.
    std::uint64_t const sh2_target = end * 3 / 7;
    for (int cpu = 0; cpu < 2; ++cpu) {
        ProfileScope scope(*this, times[2 + cpu]);
        if (!mars_running || (mars_regs.adapter_ctrl & 0x0002) == 0) {
            sh2_clock[cpu] = sh2_target;
        } else {
            run_sh2(cpu, sh2_target);
        }
    }
    std::uint64_t const prev = mclk;
    mclk = end;
    {
        ProfileScope scope(*this, times[5]);
        // The difference of two rounded totals loses no cycles: the first three slices give 366,
        // 366 and 367. The PWM advances before the mix, which reads its output levels.
        if (mars_running) pwm_advance(static_cast<std::uint32_t>(end * 3 / 7 - prev * 3 / 7));
        audio_advance(end);
    }
}

void Machine::end_line() {
    ProfileScope scope(*this, times[4]);
    if (line < kVisibleLines) {
        render_output_line(line, line);
        return;
    }
    if (line != kVisibleLines || wide_bottom <= 0) return;
    // The extra bottom rows are produced once the picture is complete.
    int const rows = std::min(wide_bottom, 16);
    // Worked out afresh because run_frame sets out_width only after the last line.
    int const width = ((vdp.regs[12] & 0x01) != 0 ? 320 : 256) + 2 * std::clamp(wide, 0, 80);
    for (int row = kVisibleLines; row < kVisibleLines + rows; ++row) {
        if (scene_wide != 0 && special_wide == 0) {
            render_output_line(row, row);
        } else if (!replaying) {
            auto const first = frame_rgba.begin() + static_cast<std::ptrdiff_t>(row) * kFrameWidth;
            std::fill(first, first + width, 0xFF000000u);
        }
    }
}

PwmLevels audio_pwm_levels(std::uint16_t ctrl, std::uint16_t cycle, std::uint16_t out_l,
                           std::uint16_t out_r) {
    std::int32_t const d = cycle;
    // Covers a zero cycle, which would otherwise be a division by zero below.
    if (d <= 1) return {};
    auto const conv = [d](std::uint16_t width) {
        // Centres the pulse on half the cycle and scales it: with cycle 1000, width 750 gives 250
        // * 65536 / 1000 = 16384. The product can exceed 32 bits, hence the wider type.
        std::int32_t const x = std::min<std::int32_t>(static_cast<std::int16_t>(width), d);
        return static_cast<std::int32_t>((static_cast<std::int64_t>(x - d / 2) * 65536) / d);
    };
    // Mode 1 plays the side's own width, mode 2 the other side's, and 0 and 3 are silent. Bits 0-1
    // select for the left, bits 2-3 for the right.
    auto const side = [&](int mode, std::uint16_t own, std::uint16_t other) {
        if (mode == 1) return conv(own);
        if (mode == 2) return conv(other);
        return 0;
    };
    return {side(ctrl & 3, out_l, out_r), side((ctrl >> 2) & 3, out_r, out_l)};
}

void Machine::audio_advance(std::uint64_t time) {
    std::int64_t const due = static_cast<std::int64_t>(time / kSampleClocks);
    if (audio_samples >= due) return;
    int const frames = static_cast<int>(due - audio_samples);
    audio_samples = due;
    if (!audio_on) {
        // The FM chip's timers must go on without sound output, since programs can wait on them.
        ym.tick_timers(frames);
        return;
    }
    // The mix rewrites in place the samples that generate appends from here on, two per frame.
    std::size_t const first = audio.size();
    ym.generate(frames, audio);
    PwmLevels const levels = audio_pwm_levels(pwm.ctrl, pwm.cycle, pwm.out_l, pwm.out_r);
    float const pwm_side[2] = {static_cast<float>(levels.left), static_cast<float>(levels.right)};
    for (int i = 0; i < frames; ++i) {
        // 1008 / 15 is 67.2, so four samples run 67 PSG clocks and the fifth 68, with the
        // remainder carried across calls.
        psg_rem += static_cast<std::int32_t>(kSampleClocks);
        int const clocks = psg_rem / 15;
        psg_rem %= 15;
        std::int32_t const p = psg.run(static_cast<std::uint32_t>(clocks));
        // Stepped once per stereo frame, outside the side loop, so both channels get the same
        // gain.
        gain_ramp(pwm_gain_now, pwm_gain);
        std::int32_t const q = (p * 9) / 16;
        for (int side = 0; side < 2; ++side) {
            std::int16_t& sample =
                audio[first + 2 * static_cast<std::size_t>(i) + static_cast<std::size_t>(side)];
            std::int32_t const f = sample;
            float const x =
                (static_cast<float>((f * 8) / 3 + q) + pwm_side[side] * pwm_gain_now) * 0.875f;
            // Removes any constant offset: a step of 1000 comes out as 1000, 998, 996 and so on
            // towards zero. The unclamped value is kept, so clipping does not disturb the filter.
            float const y = (x - dc_in[side]) + dc_out[side] * 0.998f;
            dc_in[side] = x;
            dc_out[side] = y;
            sample = static_cast<std::int16_t>(std::clamp(y, -32768.0f, 32767.0f));
        }
    }
    if (audio.size() > kAudioCapSamples) {
        // Erasing at the front moves all the remaining samples; dropping half at once keeps that
        // from happening on each call.
        audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(kAudioDropSamples));
    }
}

}  // namespace quarvel
