#pragma once
// The serialized state's layout, written once: a `visit` per record names its
// fields in block order, and the visitors below walk it to write a block, to
// read one back, to find where chosen members lie and to check a block's
// values before anything is read. Fields are little-endian fixed-width numbers
// and arrays of them; `flag` marks a byte that means true when not zero;
// `block` copies guest memory byte for byte.
#include <algorithm>
#include <array>
#include <functional>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/m68k.h"
#include "runtime/pwm.h"
#include "runtime/save_state.h"
#include "runtime/sh2.h"
#include "runtime/sh2_onchip.h"
#include "runtime/sn76489.h"
#include "runtime/system.h"
#include "runtime/ym2612.h"
#include "runtime/z80.h"

namespace quarvel::savestate {

namespace layout {

template <typename T>
inline constexpr bool kScalar =
    std::is_integral_v<T> || std::is_enum_v<T> || std::is_floating_point_v<T>;

template <typename T>
struct Element {
    using type = T;
    static constexpr std::size_t count = 1;
};
template <typename T, std::size_t N>
struct Element<T[N]> {
    using type = T;
    static constexpr std::size_t count = N;
};
template <typename T, std::size_t N>
struct Element<std::array<T, N>> {
    using type = T;
    static constexpr std::size_t count = N;
};

// A field's first element, whether it is a scalar or an array of scalars.
template <typename T>
auto* first_element(T& field) {
    if constexpr (kScalar<std::remove_const_t<T>>) {
        return &field;
    } else {
        return &field[0];
    }
}

template <typename T>
void store_le(std::uint8_t* at, T value) {
    static_assert(kScalar<T>);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, sizeof(T));
    } else {
        std::uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (std::size_t k = 0; k < sizeof(T); ++k) at[k] = bytes[sizeof(T) - 1 - k];
    }
}

template <typename T>
T load_le(std::uint8_t const* at) {
    static_assert(kScalar<T>);
    T value;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, at, sizeof(T));
    } else {
        std::uint8_t bytes[sizeof(T)];
        for (std::size_t k = 0; k < sizeof(T); ++k) bytes[k] = at[sizeof(T) - 1 - k];
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

}  // namespace layout

// Writes fields into a buffer that the caller sized to the whole block.
struct Writer {
    std::uint8_t* at = nullptr;

    template <typename T>
    void operator()(T const& field) {
        using E = typename layout::Element<T>::type;
        constexpr std::size_t n = layout::Element<T>::count;
        static_assert(!std::is_same_v<E, bool>, "a bool goes through flag()");
        E const* first = layout::first_element(field);
        if constexpr (std::endian::native == std::endian::little || sizeof(E) == 1) {
            std::memcpy(at, first, sizeof(E) * n);
        } else {
            for (std::size_t k = 0; k < n; ++k) layout::store_le(at + k * sizeof(E), first[k]);
        }
        at += sizeof(E) * n;
    }
    template <typename T>
    void flag(T const& field) {
        static_assert(sizeof(T) == 1);
        *at++ = field ? 1 : 0;
    }
    void block(void const* data, std::size_t size) {
        std::memcpy(at, data, size);
        at += size;
    }
};

// Reads fields back; checks the bytes left before every copy, and once they
// run out sets `failed` and copies nothing more.
struct Reader {
    std::uint8_t const* at = nullptr;
    std::size_t left = 0;
    bool failed = false;

    bool take(std::size_t size) {
        if (failed || size > left) {
            failed = true;
            return false;
        }
        left -= size;
        return true;
    }
    template <typename T>
    void operator()(T& field) {
        using E = typename layout::Element<T>::type;
        constexpr std::size_t n = layout::Element<T>::count;
        static_assert(!std::is_same_v<E, bool>, "a bool goes through flag()");
        if (!take(sizeof(E) * n)) return;
        E* first = layout::first_element(field);
        if constexpr (std::endian::native == std::endian::little || sizeof(E) == 1) {
            std::memcpy(first, at, sizeof(E) * n);
        } else {
            for (std::size_t k = 0; k < n; ++k) first[k] = layout::load_le<E>(at + k * sizeof(E));
        }
        at += sizeof(E) * n;
    }
    template <typename T>
    void flag(T& field) {
        static_assert(sizeof(T) == 1);
        if (!take(1)) return;
        field = static_cast<T>(*at++ != 0);
    }
    void block(void* data, std::size_t size) {
        if (!take(size)) return;
        std::memcpy(data, at, size);
        at += size;
    }
};

// Copies nothing: advances a position and records where the target members
// lie, matched by address.
struct Locator {
    std::uint64_t position = 0;
    std::vector<void const*> targets;
    std::vector<Range> ranges;

    void note(void const* address, std::uint64_t size) {
        for (void const* target : targets) {
            if (target == address) ranges.push_back({position, size});
        }
        position += size;
    }
    template <typename T>
    void operator()(T const& field) {
        note(&field, sizeof(field));
    }
    template <typename T>
    void flag(T const& field) {
        note(&field, 1);
    }
    void block(void const* data, std::size_t size) { note(data, size); }
};

struct CheckPlan;

// Copies nothing either: reads the block's value of every member that has a
// rule and checks it against the rule's bounds, so a block can be refused
// before any member is overwritten. A rule on an array applies to each
// element; a member has at most one rule, and `prepare` orders them. With a
// `plan` the rules come from it instead, matched to the walk's fields once.
struct Checker {
    struct Rule {
        void const* address;
        std::int64_t low;
        std::int64_t high;
        char const* name;
    };
    // A member's value as the block holds it, for checks across members.
    struct Seen {
        void const* address;
        std::int64_t value;
    };

    std::uint8_t const* at = nullptr;
    std::size_t left = 0;
    std::vector<Rule> rules;
    CheckPlan const* plan = nullptr;  // for the walk of the layout it was made for
    std::vector<Seen> seen;
    std::string error;  // the first failure; empty while all is well

    template <typename T>
    void operator()(T const& field) {
        using E = typename layout::Element<T>::type;
        constexpr std::size_t n = layout::Element<T>::count;
        // A plan numbers every field the walk meets.
        std::size_t const field_number = fields_++;
        if (sizeof(E) * n > left) {
            fail("the state is the wrong size for this format");
            return;
        }
        if constexpr (std::is_integral_v<E> || std::is_enum_v<E>) {
            Rule const* const rule = plan != nullptr ? planned(field_number) : find(&field);
            if (rule != nullptr) {
                for (std::size_t k = 0; k < n; ++k) {
                    // A bool's byte is read as a number: the block may hold any byte there.
                    using Raw = std::conditional_t<std::is_same_v<E, bool>, std::uint8_t, E>;
                    std::int64_t const value = widen(layout::load_le<Raw>(at + k * sizeof(E)));
                    seen.push_back({layout::first_element(field) + k, value});
                    // Only the first failure is kept, so later ones build no sentence.
                    if ((value < rule->low || value > rule->high) && error.empty()) {
                        fail("the state's " + std::string(rule->name) + " (" +
                             std::to_string(value) + ") is out of range");
                    }
                }
            }
        }
        at += sizeof(E) * n;
        left -= sizeof(E) * n;
    }
    template <typename T>
    void flag(T const& field) {
        (*this)(field);
    }
    void block(void const*, std::size_t size) {
        if (size > left) {
            fail("the state is the wrong size for this format");
            return;
        }
        at += size;
        left -= size;
    }
    // The block's value of a member that has a rule (0 when it had none).
    [[nodiscard]] std::int64_t value_of(void const* address) const {
        for (Seen const& s : seen) {
            if (s.address == address) return s.value;
        }
        return 0;
    }
    void fail(std::string message) {
        if (error.empty()) error = std::move(message);
    }
    // Orders the rules for lookup; call once after adding them, before the walk.
    void prepare() {
        std::sort(rules.begin(), rules.end(), [](Rule const& a, Rule const& b) {
            return std::less<void const*>()(a.address, b.address);
        });
    }

private:
    // The walk meets most members in address order, so the place the last
    // lookup ended is tried before a search; both give the first rule not
    // below `address`.
    std::size_t next_ = 0;
    std::size_t fields_ = 0;  // fields met so far

    Rule const* planned(std::size_t field_number) const;

    Rule const* find(void const* address) {
        std::less<void const*> const below;
        std::size_t const n = rules.size();
        std::size_t at = next_;
        bool const fits = at <= n && (at == 0 || below(rules[at - 1].address, address)) &&
                          (at == n || !below(rules[at].address, address));
        if (!fits) {
            at = static_cast<std::size_t>(std::lower_bound(rules.begin(), rules.end(), address,
                                                           [&](Rule const& r, void const* a) {
                                                               return below(r.address, a);
                                                           }) -
                                          rules.begin());
        }
        next_ = at;
        return at != n && rules[at].address == address ? &rules[at] : nullptr;
    }
    template <typename E>
    static std::int64_t widen(E value) {
        if constexpr (std::is_enum_v<E>) {
            return static_cast<std::int64_t>(static_cast<std::underlying_type_t<E>>(value));
        } else if constexpr (std::is_same_v<E, std::uint64_t>) {
            // Counters that only grow stay far below 2^63 in any real run.
            constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
            return value > static_cast<std::uint64_t>(kMost) ? kMost
                                                             : static_cast<std::int64_t>(value);
        } else {
            return static_cast<std::int64_t>(value);
        }
    }
};

// ---- The components' fields, in block order ----

template <typename V>
void visit(V& v, Sn76489& psg) {
    // The per-channel gains follow the sound settings and are not state.
    v(psg.period);
    v(psg.volume);
    v(psg.noise_ctrl);
    v(psg.latch);
    v(psg.count);
    v(psg.out);
    v(psg.lfsr);
    v(psg.rem);
    v(psg.last);
}
static_assert(sizeof(Sn76489) == 80, "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, Ym2612::Op& op) {
    v(op.phase);
    v(op.step);
    v(op.dt);
    v(op.mul);
    v(op.tl);
    v(op.ks);
    v(op.ar);
    v(op.am);
    v(op.d1r);
    v(op.d2r);
    v(op.sl);
    v(op.rr);
    v(op.ssg);
    v(op.env);
    v(op.eg_phase);
    v.flag(op.keyed);
    v(op.spare);
}
static_assert(sizeof(Ym2612::Op) == 36,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, Ym2612::Channel& ch) {
    for (Ym2612::Op& op : ch.ops) visit(v, op);
    v(ch.fnum);
    v(ch.block);
    v(ch.fnum_hi);
    v(ch.algorithm);
    v(ch.feedback);
    v(ch.ams);
    v(ch.pms);
    v.flag(ch.left);
    v.flag(ch.right);
    v(ch.fb_prev);
    v(ch.fb_last);
    v(ch.mem);
}
static_assert(sizeof(Ym2612::Channel) == 168,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, Ym2612& ym) {
    // The per-channel gains follow the sound settings and are not state.
    for (Ym2612::Channel& ch : ym.ch) visit(v, ch);
    v(ym.addr);
    v(ym.ch3_fnum);
    v(ym.ch3_block);
    v(ym.ch3_fnum_hi);
    v.flag(ym.ch3_special);
    v.flag(ym.lfo_on);
    v(ym.lfo_rate);
    v(ym.lfo_count);
    v(ym.lfo_phase);
    v.flag(ym.dac_on);
    v(ym.dac);
    v(ym.eg_count);
    v(ym.eg_div);
    v(ym.timer_a);
    v(ym.timer_b);
    v(ym.timer_ctrl);
    v(ym.timer_a_count);
    v(ym.timer_b_count);
    v(ym.status);
}
static_assert(sizeof(Ym2612) == 1112,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, z80::State& z) {
    // The bus binding belongs to the owner and is rebound after a load.
    v(z.a);
    v(z.f);
    v(z.b);
    v(z.c);
    v(z.d);
    v(z.e);
    v(z.h);
    v(z.l);
    v(z.a_alt);
    v(z.f_alt);
    v(z.b_alt);
    v(z.c_alt);
    v(z.d_alt);
    v(z.e_alt);
    v(z.h_alt);
    v(z.l_alt);
    v(z.ix);
    v(z.iy);
    v(z.sp);
    v(z.pc);
    v(z.i);
    v(z.r);
    v(z.iff1);
    v(z.iff2);
    v(z.im);
    v(z.halted);
    v(z.after_ei);
    v(z.irq);
    v(z.cycles);
}
static_assert(sizeof(z80::State) == 80,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, ::m68k::State& s) {
    // Page tables, callbacks and hooks are bindings.
    v(s.d);
    v(s.a);
    v(s.pc);
    v(s.other_sp);
    v(s.s);
    v(s.t);
    v(s.mask);
    v(s.x);
    v(s.n);
    v(s.z);
    v(s.v);
    v(s.c);
    v(s.stopped);
    v(s.irq_level);
    v(s.budget);
    v(s.spare);
}
static_assert(sizeof(::m68k::State) == 4'288,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, ::sh2::State& s) {
    // Page tables, cache-line pointers, callbacks and hooks are bindings.
    v(s.r);
    v(s.pc);
    v(s.pr);
    v(s.gbr);
    v(s.vbr);
    v(s.mach);
    v(s.macl);
    v(s.sr);
    v(s.budget);
    v(s.sleeping);
    v(s.irq_level);
    v(s.irq_entry);
    v(s.cpu);
}
static_assert(sizeof(::sh2::State) == 131'808,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, MarsRegs& r) {
    v(r.adapter_ctrl);
    v(r.int_ctrl);
    v(r.rom_bank);
    v(r.dreq_ctrl);
    v(r.dreq_src);
    v(r.dreq_dst);
    v(r.dreq_len);
    v(r.fifo);
    v(r.fifo_count);
    v(r.fifo_head);
    v(r.dreq_left);
    v(r.reg_1a);
    v(r.comm);
    v(r.hint_vector);
    v(r.sh2_int_mask);
    v(r.hcount);
    v(r.hcount_left);
    v(r.irq_pending);
    v(r.vdp_mode);
    v(r.vdp_shift);
    v(r.fill_len);
    v(r.fill_addr);
    v(r.fill_data);
    v(r.fb_shown);
    v(r.fb_select);
}
static_assert(sizeof(MarsRegs) == 96,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, CpuSlice& slice) {
    v.flag(slice.running);
    v(slice.start);
    v(slice.budget);
}
static_assert(sizeof(CpuSlice) == 24,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, PwmState& p) {
    v(p.ctrl);
    v(p.cycle);
    v(p.fifo_l);
    v(p.fifo_r);
    v(p.count_l);
    v(p.count_r);
    v(p.irq_left);
    v(p.clock);
    v(p.out_l);
    v(p.out_r);
}
static_assert(sizeof(PwmState) == 36,
              "a new member must go into visit() or be left out on purpose");

template <typename V>
void visit(V& v, Sh2OnChip& c) {
    v(c.ipra);
    v(c.iprb);
    v(c.vcra);
    v(c.vcrb);
    v(c.vcrc);
    v(c.vcrd);
    v(c.vcrwdt);
    v(c.icr);
    v(c.dvsr);
    v(c.dvdnt);
    v(c.dvcr);
    v(c.vcrdiv);
    v(c.dvdnth);
    v(c.dvdntl);
    for (Sh2DmaChannel& d : c.dma) {
        v(d.sar);
        v(d.dar);
        v(d.tcr);
        v(d.chcr);
        v(d.vcr);
    }
    v(c.dmaor);
    v(c.tier);
    v(c.ftcsr);
    v(c.tcr);
    v(c.tocr);
    v(c.frc);
    v(c.ocra);
    v(c.ocrb);
    v(c.ficr);
    v(c.frt_temp);
    v(c.frt_prescale);
    v(c.wtcsr);
    v(c.wtcnt);
    v(c.rstcsr);
    v(c.wdt_prescale);
    v(c.ccr);
    v(c.sbycr);
    v(c.bsc);
    v.block(c.cache, sizeof c.cache);
}
static_assert(sizeof(Sh2DmaChannel) == 20,
              "a new member must go into visit() or be left out on purpose");
static_assert(sizeof(Sh2OnChip) == 4'244,
              "a new member must go into visit() or be left out on purpose");

// The machine's fields before the video chip: picture geometry, widescreen
// options in force, the game patches' scene state and the memories. With the
// frame flag the output frame sits after the first four fields.
template <typename V>
void visit_front(V& v, Machine& m, std::uint32_t flags) {
    v(m.out_width);
    v(m.out_height);
    v(m.margin);
    v(m.margin_bottom);
    if ((flags & 1) != 0) v(m.frame_rgba);
    v(m.wide);
    v(m.wide_bottom);
    v.flag(m.wide_on);
    v.flag(m.wide_everywhere);
    v.flag(m.hud_edges);
    v(m.wide_scene_state);
    v(m.scene_keys);
    v(m.scene_key_seen);
    v.flag(m.scene_wide);
    v.flag(m.scene_wide_hold);
    v.flag(m.special_wide);
    v.flag(m.special_found);
    v(m.special_scene);
    v.flag(m.special_flags[0]);
    v.flag(m.special_flags[1]);
    v.block(m.ring_colours, sizeof m.ring_colours);
    v(m.ring_count);
    v(m.fb_shift);
    v(m.hook_shift);
    v.flag(m.hook_armed);
    v(m.stage_request.place);
    v(m.stage_request.level);
    v(m.stage_request.time);
    v(m.stage_request.leader);
    v(m.stage_request.partner);
    v.flag(m.stage_request.second_player);
    v.flag(m.stage_requested);
    v.flag(m.tether_recalled);
    v.flag(m.sorvane_forms);
    v(m.forms_active);
    v(m.forms_flag);
    v(m.forms_timer);
    v.block(m.wide_fb, sizeof m.wide_fb);
    v.block(m.work_ram, sizeof m.work_ram);
    v.block(m.sdram, sizeof m.sdram);
    v.block(m.z80_ram, sizeof m.z80_ram);
    v.block(m.sh2_idle, sizeof m.sh2_idle);
}

// The VDP's memories, registers and port state. The edge tile and the ring
// fill are the renderer's margin state, but the game patches set them from
// frame to frame, so they travel with the VDP.
template <typename V>
void visit(V& v, Vdp& vdp) {
    // The tile replacer, the DMA binding and the renderer's caches are not state.
    v.block(vdp.vram, sizeof vdp.vram);
    v(vdp.cram);
    v(vdp.vsram);
    v(vdp.regs);
    v(vdp.edge_tile);
    v(vdp.ring_count);
    v(vdp.ring_centre_x);
    v(vdp.ring_centre_y);
    v(vdp.shown_margin);
    v(vdp.shown_margin_bottom);
    v.flag(vdp.ctrl_pending);
    v(vdp.ctrl_first);
    v(vdp.address);
    v(vdp.code);
    v.flag(vdp.fill_pending);
    v.flag(vdp.vint_pending);
    v.flag(vdp.hint_pending);
    v(vdp.hint_counter);
    v.flag(vdp.in_vblank);
    v.flag(vdp.odd_frame);
    v.flag(vdp.sprite_overflow);
    v.flag(vdp.sprite_collision);
    v(vdp.dma_stall);
}
static_assert(sizeof(Vdp) == 106'872,
              "a new member must go into visit() or be left out on purpose");

// The machine's fields after the sound chips: bus latches, the audio clock
// and the DC blocker, I/O ports, clocks and the slices under way.
template <typename V>
void visit_back(V& v, Machine& m) {
    v(m.z80_busreq);
    v(m.z80_reset);
    v(m.z80_bank);
    v(m.audio_samples);
    v(m.psg_rem);
    v(m.dc_in);
    v(m.dc_out);
    v(m.io_ctrl);
    v(m.io_data);
    v(m.sram_ctrl);
    v(m.six_phase);
    v(m.six_time);
    v(m.mclk);
    v(m.m68k_clock);
    v(m.sh2_clock);
    v(m.z80_clock);
    v(m.line);
    v(m.line_start);
    v(m.frame);
    v.flag(m.mars_running);
    visit(v, m.m68k_slice);
    visit(v, m.sh2_slice[0]);
    visit(v, m.sh2_slice[1]);
}

// The whole machine in block order; with flags bit 0 the output frame is
// part of it.
template <typename V>
void visit(V& v, Machine& m, std::uint32_t flags) {
    // Controller inputs, the ROM, battery RAM, settings-driven options, sound
    // output in flight and every host binding stay with the machine.
    visit_front(v, m, flags);
    visit(v, m.vdp);
    visit(v, m.mars_regs);
    v(m.mars_palette);
    v.block(m.fb, sizeof m.fb);
    visit(v, m.pwm);
    visit(v, m.onchip[0]);
    visit(v, m.onchip[1]);
    visit(v, m.m68k);
    visit(v, m.sh2[0]);
    visit(v, m.sh2[1]);
    visit(v, m.z80);
    visit(v, m.ym);
    visit(v, m.psg);
    visit_back(v, m);
}

// The machine members deliberately left out of the block, in the groups the
// state's definition gives. Together with visit() they account for every
// byte of the machine (machine_member_gap checks it), so a new member goes
// into one or the other on purpose: left out of both it leaves a gap, put
// into both it overlaps.
template <typename V>
void visit_unsaved(V& v, Machine& m) {
    // The controller inputs: the caller sets them before every frame.
    v(m.pads);
    v(m.six);
    // Netplay's replaying flag, set before every frame like the pads.
    v(m.replaying);
    // The ROM and battery RAM: a restored machine keeps its own.
    v(m.rom);
    v(m.sram);
    v(m.sram_dirty);
    // Options the shell, the ghost player and netplay set from their
    // settings, and the pending game-mode request.
    v(m.lobby_partner);
    v(m.lobby_time);
    v(m.tether_strength);
    v(m.tether_partner);
    v(m.music_replaced);
    v(m.sample_replaced);
    v(m.pwm_gain);
    v(m.pwm_gain_now);
    v(m.mode_request);
    v(m.mode_subscreen);
    // The game patches' other compositor tables and working values.
    v(m.frame_widened);
    v(m.hud_shift);
    v(m.scene_wide_alt);
    v(m.alt_palette);
    v(m.alt_palette_on);
    v(m.alt_palette_from);
    v(m.alt_palette_to);
    v(m.lobby_box);
    v(m.lobby_left);
    v(m.lobby_right);
    v(m.rules_on);
    v(m.rules_from_line);
    v(m.rule_count);
    v(m.rule_start);
    v(m.rule_end);
    v(m.rule_axis);
    v(m.rule_base);
    v(m.rule_period);
    v(m.cut_active);
    v(m.polygon_margin);
    v(m.sh2_patch_on);
    v(m.clear_on);
    v(m.clear_colour);
    v(m.clear_from);
    v(m.clear_to);
    v(m.forms_colours);
    v(m.tether_clamp);
    // Host bindings and caches.
    v(m.line_cache);
    v(m.mars_aux);
    v(m.m68k_executor);
    v(m.sh2_executor);
    v(m.code_owner_maps);
    v(m.sh2_map_state);
    v(m.code_owner_list);
    v(m.hooks);
    // Sound output in flight, the request lists, profiling, the coverage
    // trace and the shared graphics objects.
    v(m.audio_on);
    v(m.audio);
    v(m.music_requests);
    v(m.record_sounds);
    v(m.sound_requests);
    v(m.sample_record);
    v(m.sample_triggers);
    v(m.stats);
    v(m.times);
    v(m.profiling);
    v(m.trace);
    v(m.sprite_recorder);
    v(m.palettes);
}

// Where the saved and the left-out members lie in a machine. A record with
// its own size guard counts as one piece.
struct MemberCover {
    struct Piece {
        std::uintptr_t start = 0;
        std::size_t size = 0;
        std::size_t align = 1;
    };
    std::vector<Piece> pieces;

    void note(void const* address, std::size_t size, std::size_t align) {
        pieces.push_back({reinterpret_cast<std::uintptr_t>(address), size, align});
    }
    template <typename T>
    void operator()(T const& field) {
        note(&field, sizeof(field), alignof(T));
    }
    template <typename T>
    void flag(T const& field) {
        note(&field, 1, 1);
    }
    void block(void const* data, std::size_t size) { note(data, size, 1); }
    // Replaces the pieces inside each record by the record itself.
    template <typename... R>
    void whole(R const&... records) {
        (whole_one(records), ...);
    }
    template <typename R>
    void whole_one(R const& record) {
        auto const start = reinterpret_cast<std::uintptr_t>(&record);
        std::erase_if(pieces, [&](Piece const& p) {
            return p.start >= start && p.start < start + sizeof(R);
        });
        note(&record, sizeof(R), alignof(R));
    }
};

// The offset of the first machine byte that neither visit() nor
// visit_unsaved() accounts for, or at which two members overlap; -1 when
// every member is accounted for once and only padding lies between them.
// Without `unsaved` the left-out members count as missing.
[[nodiscard]] inline std::int64_t machine_member_gap(Machine& m, bool unsaved = true) {
    MemberCover cover;
    visit(cover, m, 1);
    if (unsaved) visit_unsaved(cover, m);
    cover.whole(m.stage_request, m.vdp, m.mars_regs, m.pwm, m.onchip[0], m.onchip[1], m.m68k,
                m.sh2[0], m.sh2[1], m.z80, m.ym, m.psg, m.m68k_slice, m.sh2_slice[0],
                m.sh2_slice[1]);
    std::sort(
        cover.pieces.begin(), cover.pieces.end(),
        [](MemberCover::Piece const& a, MemberCover::Piece const& b) { return a.start < b.start; });
    auto const base = reinterpret_cast<std::uintptr_t>(&m);
    auto align_up = [](std::uintptr_t at, std::size_t align) {
        return (at + align - 1) / align * align;
    };
    std::uintptr_t end = base;
    for (MemberCover::Piece const& p : cover.pieces) {
        if (p.start != align_up(end, p.align)) return static_cast<std::int64_t>(end - base);
        end = p.start + p.size;
    }
    if (align_up(end, alignof(Machine)) != base + sizeof(Machine))
        return static_cast<std::int64_t>(end - base);
    return -1;
}
static_assert(sizeof(stage_select::Request) == 12,
              "a new member must go into visit() or be left out on purpose");

// Bytes a record takes in the block.
template <typename R>
[[nodiscard]] std::uint64_t serialized_size(R& record) {
    Locator locator;
    visit(locator, record);
    return locator.position;
}

// ---- Bounds on restored values ----
// Members that later serve as an index, a shift, a count or a loop bound get
// the range that the chips themselves keep them in; a block outside it is
// refused rather than run.

using Rules = std::vector<Checker::Rule>;

inline void add_rules(Rules& rules, Sn76489 const& psg) {
    rules.push_back({&psg.period, 0, 0x3FF, "psg tone period"});
    rules.push_back({&psg.volume, 0, 15, "psg volume"});
    rules.push_back({&psg.noise_ctrl, 0, 7, "psg noise control"});
    rules.push_back({&psg.latch, 0, 7, "psg latch"});
    rules.push_back({&psg.out, 0, 1, "psg output level"});
    rules.push_back({&psg.rem, 0, 15, "psg clock remainder"});
}

inline void add_rules(Rules& rules, Ym2612 const& ym) {
    for (Ym2612::Channel const& ch : ym.ch) {
        for (Ym2612::Op const& op : ch.ops) {
            rules.push_back({&op.phase, 0, 0xFFFFF, "ym operator phase"});
            rules.push_back({&op.step, 0, 0xFFFFF, "ym operator step"});
            rules.push_back({&op.dt, 0, 7, "ym detune"});
            rules.push_back({&op.mul, 0, 15, "ym multiple"});
            rules.push_back({&op.tl, 0, 127, "ym total level"});
            rules.push_back({&op.ks, 0, 3, "ym key scale"});
            rules.push_back({&op.ar, 0, 31, "ym attack rate"});
            rules.push_back({&op.am, 0, 1, "ym amplitude modulation enable"});
            rules.push_back({&op.d1r, 0, 31, "ym first decay rate"});
            rules.push_back({&op.d2r, 0, 31, "ym second decay rate"});
            rules.push_back({&op.sl, 0, 15, "ym sustain level"});
            rules.push_back({&op.rr, 0, 15, "ym release rate"});
            rules.push_back({&op.env, 0, 1023, "ym envelope"});
            rules.push_back({&op.eg_phase, 0, 3, "ym envelope phase"});
        }
        rules.push_back({&ch.fnum, 0, 0x7FF, "ym frequency number"});
        rules.push_back({&ch.block, 0, 7, "ym block"});
        rules.push_back({&ch.algorithm, 0, 7, "ym algorithm"});
        rules.push_back({&ch.feedback, 0, 7, "ym feedback"});
        rules.push_back({&ch.ams, 0, 3, "ym amplitude modulation sensitivity"});
        rules.push_back({&ch.pms, 0, 7, "ym phase modulation sensitivity"});
    }
    rules.push_back({&ym.ch3_fnum, 0, 0x7FF, "ym channel 3 frequency number"});
    rules.push_back({&ym.ch3_block, 0, 7, "ym channel 3 block"});
    rules.push_back({&ym.lfo_rate, 0, 7, "ym lfo rate"});
    rules.push_back({&ym.lfo_count, 0, 107, "ym lfo count"});
    rules.push_back({&ym.lfo_phase, 0, 127, "ym lfo phase"});
    rules.push_back({&ym.eg_div, 0, 2, "ym envelope divider"});
    rules.push_back({&ym.timer_a, 0, 1023, "ym timer a"});
    rules.push_back({&ym.timer_a_count, 0, 1023, "ym timer a count"});
    rules.push_back({&ym.timer_b_count, 0, 4095, "ym timer b count"});
}

inline void add_rules(Rules& rules, MarsRegs const& r) {
    rules.push_back({&r.fifo_count, 0, 8, "32x fifo count"});
    rules.push_back({&r.fifo_head, 0, 7, "32x fifo head"});
    rules.push_back({&r.fb_shown, 0, 1, "32x frame buffer shown"});
    rules.push_back({&r.fb_select, 0, 1, "32x frame buffer selected"});
    rules.push_back({&r.dreq_left, 0, 0xFFFF, "32x dreq words left"});
}

inline void add_rules(Rules& rules, PwmState const& p) {
    rules.push_back({&p.count_l, 0, 3, "pwm left fifo count"});
    rules.push_back({&p.count_r, 0, 3, "pwm right fifo count"});
    rules.push_back({&p.irq_left, 0, 16, "pwm interrupt countdown"});
    rules.push_back({&p.clock, 0, 0xFFFF, "pwm clock"});
}

inline void add_rules(Rules& rules, Sh2OnChip const& c) {
    for (Sh2DmaChannel const& d : c.dma) {
        rules.push_back({&d.tcr, 0, 0xFFFFFF, "sh2 dma transfer count"});
        rules.push_back({&d.vcr, 0, 0x7F, "sh2 dma vector"});
    }
    rules.push_back({&c.frt_prescale, 0, 127, "sh2 timer prescaler"});
    rules.push_back({&c.wdt_prescale, 0, 8191, "sh2 watchdog prescaler"});
}

// The access address indexes VRAM, the counter and the stall are counts; a
// ring fill beyond the ring colour table would read past it.
inline void add_rules(Rules& rules, Vdp const& vdp) {
    rules.push_back(
        {&vdp.ring_count, std::numeric_limits<std::int32_t>::min(), 2048, "vdp ring count"});
    rules.push_back({&vdp.shown_margin, 0, 80, "vdp shown margin"});
    rules.push_back({&vdp.shown_margin_bottom, 0, 16, "vdp shown bottom margin"});
    rules.push_back({&vdp.address, 0, 0xFFFF, "vdp address"});
    rules.push_back({&vdp.code, 0, 0x3F, "vdp access code"});
    rules.push_back({&vdp.hint_counter, 0, 255, "vdp line interrupt counter"});
    rules.push_back({&vdp.dma_stall, 0, 0x10000 * Vdp::kDmaCyclesActive, "vdp dma stall"});
}

// Clocks stay far below this (about 42 years of master clocks), so products
// of a clock and a clock ratio cannot overflow.
inline constexpr std::int64_t kClockLimit = std::int64_t{1} << 56;

// The output size, the line and clock positions the scheduler indexes by and
// counts from, and the ring fill's length.
inline void add_rules(Rules& rules, Machine const& m) {
    rules.push_back({&m.ring_count, std::numeric_limits<std::int32_t>::min(), 2048, "ring count"});
    rules.push_back({&m.audio_samples, 0, kClockLimit, "audio sample count"});
    rules.push_back({&m.mclk, 0, kClockLimit, "master clock"});
    rules.push_back({&m.m68k_clock, 0, kClockLimit, "68000 clock"});
    rules.push_back({&m.sh2_clock, 0, kClockLimit, "sh2 clock"});
    rules.push_back({&m.z80_clock, 0, kClockLimit, "z80 clock"});
    rules.push_back({&m.line_start, 0, kClockLimit, "line start"});
    rules.push_back({&m.out_width, 0, Machine::kFrameWidth, "output width"});
    rules.push_back({&m.out_height, 0, Machine::kFrameHeight, "output height"});
    rules.push_back({&m.margin, 0, 80, "output margin"});
    rules.push_back({&m.margin_bottom, 0, Machine::kFrameHeight - Machine::kVisibleLines,
                     "output bottom margin"});
    rules.push_back({&m.psg_rem, 0, 14, "psg clock division remainder"});
    rules.push_back({&m.line, 0, Machine::kLines - 1, "line"});
}

// `frame_cycles`: the processor's cycles in one video frame; a budget or
// balance beyond one frame's worth in either direction is no running state.
inline void add_rules(Rules& rules, z80::State const& z, std::int64_t frame_cycles) {
    rules.push_back({&z.iff1, 0, 1, "z80 iff1"});
    rules.push_back({&z.iff2, 0, 1, "z80 iff2"});
    rules.push_back({&z.im, 0, 2, "z80 interrupt mode"});
    rules.push_back({&z.cycles, -frame_cycles, frame_cycles, "z80 cycle balance"});
}

inline void add_rules(Rules& rules, ::m68k::State const& s, std::int64_t frame_cycles) {
    for (std::uint8_t const* bit : {&s.s, &s.t, &s.x, &s.n, &s.z, &s.v, &s.c, &s.stopped}) {
        rules.push_back({bit, 0, 1, "68000 status bit"});
    }
    rules.push_back({&s.mask, 0, 7, "68000 interrupt mask"});
    rules.push_back({&s.irq_level, 0, 7, "68000 interrupt level"});
    // A DMA stall may leave the budget as far down as the bus's floor.
    rules.push_back(
        {&s.budget, std::numeric_limits<std::int32_t>::min() / 2, frame_cycles, "68000 budget"});
}

// `cpu`: 0 for the master, 1 for the slave.
inline void add_rules(Rules& rules, ::sh2::State const& s, std::int64_t cpu,
                      std::int64_t frame_cycles) {
    rules.push_back({&s.budget, -frame_cycles, frame_cycles, "sh2 budget"});
    rules.push_back({&s.irq_level, 0, 15, "sh2 interrupt level"});
    rules.push_back({&s.cpu, cpu, cpu, "sh2 cpu number"});
}

// Every bound of a whole machine's block, ready for the walk.
inline Rules machine_rules(Machine const& m) {
    constexpr auto kFrame = static_cast<std::int64_t>(Machine::kFrameClocks);
    Rules rules;
    add_rules(rules, m);
    add_rules(rules, m.vdp);
    add_rules(rules, m.mars_regs);
    add_rules(rules, m.pwm);
    add_rules(rules, m.onchip[0]);
    add_rules(rules, m.onchip[1]);
    add_rules(rules, m.m68k, (kFrame + 6) / 7);
    add_rules(rules, m.sh2[0], 0, kFrame * 3 / 7 + 1);
    add_rules(rules, m.sh2[1], 1, kFrame * 3 / 7 + 1);
    add_rules(rules, m.z80, (kFrame + 14) / 15);
    add_rules(rules, m.ym);
    add_rules(rules, m.psg);
    return rules;
}

// After a walk over `m` with machine_rules: no processor clock and no audio
// sample count more than a frame behind the master clock or more than 16
// frames ahead (a long DMA stall runs the 68000 ahead by up to 14), and the
// line start within one line before it. A clock far behind would make the
// next slice run for hours or produce millions of samples at once.
inline void check_clocks(Checker& checker, Machine const& m) {
    if (!checker.error.empty()) return;
    constexpr auto kFrame = static_cast<std::int64_t>(Machine::kFrameClocks);
    std::int64_t const mclk = checker.value_of(&m.mclk);
    std::int64_t const line_start = checker.value_of(&m.line_start);
    if (line_start > mclk || mclk - line_start > static_cast<std::int64_t>(Machine::kLineClocks)) {
        checker.fail("the state's line start (" + std::to_string(line_start) +
                     ") is out of step with its master clock (" + std::to_string(mclk) + ")");
        return;
    }
    struct Clock {
        void const* address;
        std::int64_t numerator;  // master clocks per `denominator` of the clock's units
        std::int64_t denominator;
        char const* name;
    };
    Clock const clocks[] = {
        {&m.m68k_clock, 7, 1, "68000 clock"},
        {&m.sh2_clock[0], 7, 3, "master sh2 clock"},
        {&m.sh2_clock[1], 7, 3, "slave sh2 clock"},
        {&m.z80_clock, 15, 1, "z80 clock"},
        {&m.audio_samples, static_cast<std::int64_t>(Machine::kSampleClocks), 1,
         "audio sample count"},
    };
    for (Clock const& c : clocks) {
        std::int64_t const value = checker.value_of(c.address);
        // The range rules let a count reach 2^56, where a sample's 1,008
        // master clocks no longer fit in 64 bits; such a count is ahead of
        // any master clock.
        bool const fits = value <= std::numeric_limits<std::int64_t>::max() / c.numerator;
        std::int64_t const in_master =
            fits ? value * c.numerator / c.denominator : std::numeric_limits<std::int64_t>::max();
        if (in_master < mclk - kFrame || in_master > mclk + 16 * kFrame) {
            checker.fail("the state's " + std::string(c.name) + " (" + std::to_string(value) +
                         ") is out of step with its master clock (" + std::to_string(mclk) + ")");
            return;
        }
    }
}

// machine_rules matched to the fields of one layout's walk. The rules name
// members by address, but which field of the walk each lands on is the same
// for every machine, so the matching (a sort and a search per field) is done
// once, on a probe machine, and a Checker given the plan only counts fields.
struct CheckPlan {
    std::vector<Checker::Rule> rules;       // sorted by address, the probe's addresses
    std::vector<std::int32_t> field_rules;  // the rule of each field in walk order, or -1
    std::size_t elements = 0;               // elements with a rule: a walk's `seen` entries
};

inline Checker::Rule const* Checker::planned(std::size_t field_number) const {
    if (field_number >= plan->field_rules.size()) return nullptr;
    std::int32_t const rule = plan->field_rules[field_number];
    return rule < 0 ? nullptr : &plan->rules[static_cast<std::size_t>(rule)];
}

// Walks like a Checker without a block and notes which rule, if any, a
// Checker's lookup gives each field.
struct PlanMaker {
    CheckPlan plan;

    template <typename T>
    void operator()(T const& field) {
        using E = typename layout::Element<T>::type;
        std::int32_t rule = -1;
        if constexpr (std::is_integral_v<E> || std::is_enum_v<E>) {
            std::less<void const*> const below;
            auto const at = std::lower_bound(
                plan.rules.begin(), plan.rules.end(), static_cast<void const*>(&field),
                [&](Checker::Rule const& r, void const* a) { return below(r.address, a); });
            if (at != plan.rules.end() && at->address == &field) {
                rule = static_cast<std::int32_t>(at - plan.rules.begin());
                plan.elements += layout::Element<T>::count;
            }
        }
        plan.field_rules.push_back(rule);
    }
    template <typename T>
    void flag(T const& field) {
        (*this)(field);
    }
    void block(void const*, std::size_t) {}
};

// The plan of machine_rules for blocks made with `flags`; `probe` only lends
// its member addresses.
[[nodiscard]] inline CheckPlan make_check_plan(Machine& probe, std::uint32_t flags) {
    Checker sorter;
    sorter.rules = machine_rules(probe);
    sorter.prepare();
    PlanMaker maker;
    maker.plan.rules = std::move(sorter.rules);
    visit(maker, probe, flags);
    return std::move(maker.plan);
}

}  // namespace quarvel::savestate
