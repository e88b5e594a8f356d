/*
 * Turns register writes into state for six four-operator FM channels and renders that state as
 * stereo 16-bit samples. A bus write latches an address, then a data write goes through write_reg
 * to helpers for global, operator or channel registers. Pitch is precomputed: changes to
 * frequency, detune or multiple refresh each operator's cached phase step, which the sample loop
 * just adds. Envelope rates are instead read from the registers whenever the envelopes step.
 * generate runs the timers for the whole block first, then for each sample advances the LFO,
 * envelopes, phases and operators in that order, so a register write takes effect between calls.
 */
#include "runtime/ym2612.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/gain_ramp.h"

namespace quarvel {
namespace {

// Values of Op::eg_phase. A fresh operator starts at 3, released and silent, and the switches in
// step_envelopes handle kRelease in their default branch.
enum EgPhase : std::int32_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

// Register slot (address bits 2-3) to storage index; the slots are S1, S3, S2, S4.
constexpr std::array<int, 4> slot_to_op = {0, 2, 1, 3};

// Carrier operators per algorithm, bit 0 = S1 .. bit 3 = S4.
constexpr std::array<std::uint8_t, 8> kCarriers = {8, 8, 8, 8, 10, 14, 14, 15};
// Right shift of the LFO amplitude value per AMS; 8 means no modulation.
constexpr std::array<int, 4> kAmShift = {8, 3, 1, 0};
// Pitch depth in cents per PMS.
constexpr std::array<double, 8> kPmCents = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
// Samples per LFO step per rate; 128 steps make one LFO cycle.
constexpr std::array<std::int32_t, 8> kLfoPeriod = {108, 77, 71, 67, 62, 44, 8, 5};

// Attenuation added per envelope step, with eight steps to a row. Rates up to 47 use rows 0 to 3
// by their low two bits. Faster ones use row min(rate, 60) - 44, so rate 48 reads row 4 (all ones)
// and rates from 60 up read row 16 (all eights).
constexpr std::uint8_t kEgInc[18][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8},
    {4, 8, 8, 8, 4, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {16, 16, 16, 16, 16, 16, 16, 16},
};

// Offsets added to the phase increment before the multiple is applied: the row is the low two bits
// of dt, the column the key code 0..31.
constexpr std::uint8_t kDetune[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Envelope rates scale with the channel's own pitch, even for channel 3 in special mode, where
// update_channel_freq looks up the detune by each operator's separate pitch.
inline std::int32_t channel_key_code(Ym2612::Channel const& c) {
    return Ym2612::key_code(c.fnum, c.block);
}

// Adds attenuations in the log domain, then converts to a linear value through the exponent table.
// 256 units of e halve the output, so 64 envelope units do too: at the sine's peak a = 0 gives
// 2042 * 4 = 8168, and a = 64 gives 4084.
inline std::int32_t op_out(Ym2612::Tables const& t, Ym2612::Op const& op, std::int32_t m,
                           std::int32_t am) {
    std::int32_t const i = static_cast<std::int32_t>(op.phase >> 10) + m;
    std::int32_t const a = std::min<std::int32_t>(1023, op.env + 8 * op.tl + (op.am ? am : 0));
    // The table holds a quarter wave: bit 8 of the index mirrors it and bit 9, tested at the end,
    // negates it. Masking also wraps an index that modulation pushed below 0 or past 1023.
    std::int32_t const index = ((i & 0x100) ? ~i : i) & 0xFF;
    std::int32_t const e = a * 4 + t.logsin[static_cast<std::size_t>(index)];
    // From 3328 on the shift would be 13 or more, which leaves nothing of a value that is at most
    // 8168.
    if (e > 3327) return 0;
    std::int32_t const v = ((t.exp[static_cast<std::size_t>(~e & 0xFF)] | 0x400) * 4) >> (e >> 8);
    return (i & 0x200) ? -v : v;
}

// Compares the new value with the old timer_ctrl, so the store has to stay last.
void write_timer_ctrl(Ym2612& ym, std::uint8_t v) {
    bool const special = (v & 0xC0) != 0;
    // The cached steps of channel 3 depend on the mode, so they are rebuilt when it changes.
    if (special != ym.ch3_special) {
        ym.ch3_special = special;
        ym.update_channel_freq(2);
    }
    // A timer restarts only when its run bit goes from 0 to 1. Writing the same value again leaves
    // the count going.
    if ((v & 0x01) && !(ym.timer_ctrl & 0x01)) ym.timer_a_count = 0;
    if ((v & 0x02) && !(ym.timer_ctrl & 0x02)) ym.timer_b_count = 0;
    if (v & 0x10) ym.status &= static_cast<std::uint8_t>(~0x01);
    if (v & 0x20) ym.status &= static_cast<std::uint8_t>(~0x02);
    ym.timer_ctrl = v;
}

void write_global(Ym2612& ym, std::uint8_t r, std::uint8_t v) {
    switch (r) {
        case 0x22:
            ym.lfo_rate = v & 7;
            ym.lfo_on = (v & 0x08) != 0;
            if (!ym.lfo_on) ym.lfo_phase = 0;
            break;
        case 0x24: ym.timer_a = static_cast<std::uint16_t>((ym.timer_a & 3) | (v << 2)); break;
        case 0x25: ym.timer_a = static_cast<std::uint16_t>((ym.timer_a & 0x3FC) | (v & 3)); break;
        case 0x26: ym.timer_b = v; break;
        case 0x27: write_timer_ctrl(ym, v); break;
        case 0x28: {
            // The low two bits pick a channel within a group of three and bit 2 picks the group; 3
            // names no channel. The value 0xF5 gives c = 1 and channel 4, with all four operators
            // keyed on.
            int const c = v & 3;
            if (c == 3) break;
            int const channel = c + ((v & 0x04) ? 3 : 0);
            for (int k = 0; k < 4; ++k) ym.key(channel, k, ((v >> (4 + k)) & 1) != 0);
            break;
        }
        // Centres the unsigned byte at 0x80 and scales it to the operators' output range: 0
        // becomes -8192 and 0xFF becomes 8128.
        case 0x2A: ym.dac = (static_cast<std::int32_t>(v) - 128) * 64; break;
        case 0x2B: ym.dac_on = (v & 0x80) != 0; break;
        default: break;
    }
}

// Bits 2 and 3 of the register pick the slot, which is not the storage order: register 0x34 has
// slot 1 and so reaches ops[2], S3.
void write_operator(Ym2612& ym, int channel, std::uint8_t r, std::uint8_t v) {
    Ym2612::Op& op = ym.ch[static_cast<std::size_t>(channel)]
                         .ops[static_cast<std::size_t>(slot_to_op[(r >> 2) & 3])];
    switch (r & 0xF0) {
        case 0x30:
            op.dt = (v >> 4) & 7;
            op.mul = v & 0xF;
            // Detune and multiple are folded into the cached step, unlike the levels and rates
            // below, which are read when used.
            ym.update_channel_freq(channel);
            break;
        case 0x40: op.tl = v & 0x7F; break;
        case 0x50:
            op.ks = v >> 6;
            op.ar = v & 0x1F;
            break;
        case 0x60:
            op.am = v >> 7;
            op.d1r = v & 0x1F;
            break;
        case 0x70: op.d2r = v & 0x1F; break;
        case 0x80:
            op.sl = v >> 4;
            op.rr = v & 0xF;
            break;
        case 0x90: op.ssg = v & 0xF; break;
        default: break;
    }
}

void write_channel(Ym2612& ym, int part, int channel, std::uint8_t r, std::uint8_t v) {
    Ym2612::Channel& c = ym.ch[static_cast<std::size_t>(channel)];
    switch (r & 0xFC) {
        // The low byte commits the latched high bits, so 0xA4 has to be written before 0xA0. With
        // 0x22 latched, writing 0x69 gives fnum 0x269 (617) and block 4. Until then the old pitch
        // stays in use.
        case 0xA0:
            c.fnum = static_cast<std::uint16_t>((c.fnum_hi & 7) << 8 | v);
            c.block = (c.fnum_hi >> 3) & 7;
            ym.update_channel_freq(channel);
            break;
        case 0xA4: c.fnum_hi = v & 0x3F; break;
        case 0xA8: {
            if (part != 0) break;
            // 0xA8 is S3, 0xA9 S1, 0xAA S2.
            constexpr std::array<std::size_t, 3> kSpecialIndex = {2, 0, 1};
            // The index stays within 0..2 because write_reg drops registers whose low two bits are
            // 3.
            std::size_t const k = kSpecialIndex[r & 3];
            ym.ch3_fnum[k] = static_cast<std::uint16_t>((ym.ch3_fnum_hi & 7) << 8 | v);
            ym.ch3_block[k] = (ym.ch3_fnum_hi >> 3) & 7;
            ym.update_channel_freq(2);
            break;
        }
        case 0xAC:
            if (part == 0) ym.ch3_fnum_hi = v & 0x3F;
            break;
        case 0xB0:
            c.feedback = (v >> 3) & 7;
            c.algorithm = v & 7;
            break;
        case 0xB4:
            c.left = (v >> 7) & 1;
            c.right = (v >> 6) & 1;
            c.ams = (v >> 4) & 3;
            c.pms = v & 7;
            break;
        default: break;
    }
}

}  // namespace

// Built on the first call; the language makes initialisation of a local static happen once, even
// with several threads.
Ym2612::Tables const& Ym2612::tables() {
    static Tables const built = [] {
        Tables t;
        for (int i = 0; i < 256; ++i) {
            // The half-step offset keeps the angle above 0, where the logarithm of the sine would
            // be infinite.
            double const angle = (2.0 * i + 1.0) * std::numbers::pi / 1024.0;
            t.logsin[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(std::lround(-256.0 * std::log2(std::sin(angle))));
            t.exp[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
        }
        return t;
    }();
    return built;
}

// Builds a default chip and carries over what must survive. The kept channel 3 frequencies have no
// effect until register 0x27 turns special mode on again.
void Ym2612::reset() {
    Ym2612 fresh;
    fresh.gain = gain;
    fresh.gain_now = gain_now;
    fresh.ch3_fnum = ch3_fnum;
    fresh.ch3_block = ch3_block;
    fresh.ch3_fnum_hi = ch3_fnum_hi;
    *this = fresh;
    for (int c = 0; c < 6; ++c) update_channel_freq(c);
}

// Each part keeps its own latched address, and the latch survives a data write, so repeated data
// writes go to the same register.
void Ym2612::write(int part, int port, std::uint8_t value) {
    part &= 1;
    if ((port & 1) == 0) {
        addr[static_cast<std::size_t>(part)] = value;
    } else {
        write_reg(part, addr[static_cast<std::size_t>(part)], value);
    }
}

void Ym2612::write_reg(int part, std::uint8_t reg, std::uint8_t value) {
    part &= 1;
    if (reg < 0x30) {
        if (part == 0) write_global(*this, reg, value);
        return;
    }
    // Low bits of 3 name no channel, and letting them through would index past the sixth channel
    // for part 1. The test has to follow the global registers, since 0x27 and 0x2B end in those
    // bits.
    if ((reg & 3) == 3) return;
    int const channel = (reg & 3) + 3 * part;
    if (reg < 0xA0) {
        write_operator(*this, channel, reg, value);
    } else {
        write_channel(*this, part, channel, reg, value);
    }
}

// Reading leaves the flags set; writing register 0x27 with bit 4 or 5 set clears them.
std::uint8_t Ym2612::read_status() const { return status & 3; }

// Rebuilds the four cached phase steps, and must run after any change to fnum, block, dt, mul or
// the special mode. For fnum 617, block 4 and no detune the base is (617 << 4) >> 1 = 4936; mul 1
// keeps that and mul 0 halves it to 2468.
void Ym2612::update_channel_freq(int channel) {
    Channel& c = ch[static_cast<std::size_t>(channel)];
    bool const special = channel == 2 && ch3_special;
    for (std::size_t k = 0; k < 4; ++k) {
        Op& op = c.ops[k];
        std::uint32_t fnum = c.fnum;
        std::uint32_t block = c.block;
        // In special mode S1 to S3 take their own frequencies, while S4 stays on the channel's.
        if (special && k < 3) {
            fnum = ch3_fnum[k];
            block = ch3_block[k];
        }
        std::int32_t const kc = key_code(fnum, block);
        std::uint32_t const base = (fnum << block) >> 1;
        std::uint32_t d = kDetune[op.dt & 3][kc];
        if (op.dt & 4) d = 0u - d;
        // A negative detune on a tiny base wraps within 17 bits: fnum 0, block 1 and dt 5 give 0 -
        // 1 = 0x1FFFF, a very large step.
        std::uint32_t const inc = (base + d) & 0x1FFFF;
        op.step = op.mul ? (inc * op.mul) & 0xFFFFF : inc >> 1;
    }
}

// Acts on changes only, so keying an operator that is already on does not restart it. The attack
// starts from the current attenuation, not from silence.
void Ym2612::key(int channel, int op_index, bool on) {
    Channel& c = ch[static_cast<std::size_t>(channel)];
    Op& op = c.ops[static_cast<std::size_t>(op_index)];
    if (on && !op.keyed) {
        op.phase = 0;
        op.eg_phase = kAttack;
        std::int32_t const kc = channel_key_code(c);
        // Rates above 61 skip the attack and start at full volume. An ar of 31 gives at least 62
        // and so qualifies at any pitch.
        if (op.ar != 0 && op.ar * 2 + (kc >> (3 - op.ks)) > 61) {
            op.env = 0;
            op.eg_phase = kDecay;
        }
    } else if (!on && op.keyed) {
        op.eg_phase = kRelease;
    }
    op.keyed = on;
}

// Advances every operator's envelope by one step; generate calls it on every third sample. A phase
// change made here takes effect at the next step.
void Ym2612::step_envelopes() {
    eg_count += 1;
    std::uint32_t const count = eg_count;
    for (Channel& c : ch) {
        std::int32_t const kc = channel_key_code(c);
        for (Op& op : c.ops) {
            std::int32_t rate_register = 0;
            switch (op.eg_phase) {
                case kAttack: rate_register = op.ar; break;
                case kDecay: rate_register = op.d1r; break;
                case kSustain: rate_register = op.d2r; break;
                // Widens the 4-bit release rate to the 5-bit scale of the others. The result is at
                // least 1, so a released note fades even with rr at 0.
                default: rate_register = op.rr * 2 + 1; break;
            }
            std::int32_t rate = 0;
            std::int32_t increment = 0;
            if (rate_register == 0) {
                // A zero rate adds nothing, but its phase still checks its
                // limits at the slowest rate's steps: a decay already at its
                // sustain level moves on, and so does an attack already at 0.
                if ((count & 0x7FF) != 0) continue;
            } else {
                rate = rate_register * 2 + (kc >> (3 - op.ks));
                std::int32_t const r = std::min(rate, 63);
                if (rate > 47) {
                    increment = kEgInc[std::min(rate, 60) - 44][count & 7];
                } else {
                    // Slower rates act only when the low s bits of the counter are zero. Rate 20
                    // gives s = 6: one step in 64, using row 0 and the column from the next three
                    // counter bits.
                    int const s = 11 - r / 4;
                    if ((count & ((1u << s) - 1)) != 0) continue;
                    increment = kEgInc[r & 3][(count >> s) & 7];
                }
            }
            switch (op.eg_phase) {
                case kAttack:
                    if (rate > 61) {
                        op.env = 0;
                        op.eg_phase = kDecay;
                    } else {
                        // ~env is -(env + 1), so the attack moves in proportion to the remaining
                        // attenuation: with increment 8, 1023 goes to 511, then 255. The right
                        // shift rounds down, so any nonzero increment lowers env by at least 1 and
                        // the attack reaches 0.
                        op.env += (increment * ~op.env) >> 4;
                        if (op.env <= 0) {
                            op.env = 0;
                            op.eg_phase = kDecay;
                        }
                    }
                    break;
                case kDecay: {
                    op.env += increment;
                    // Level 15 means 992, the value of step 31, instead of 480.
                    std::int32_t const sustain = op.sl == 15 ? 992 : op.sl * 32;
                    if (op.env >= sustain) op.eg_phase = kSustain;
                    break;
                }
                default: op.env += increment; break;
            }
            op.env = std::min(op.env, 1023);
        }
    }
}

std::int32_t Ym2612::op_output(Op const& op, std::int32_t m, std::int32_t am) {
    return op_out(tables(), op, m, am);
}

// Counts whole samples, and the loops handle several overflows in one call. The periods run from 1
// to 1024 samples for timer A and from 16 to 4096 for timer B. A disabled flag bit hides the
// overflow but does not stop the count.
void Ym2612::run_timers(std::int32_t n) {
    if (n <= 0) return;
    if (timer_ctrl & 0x01) {
        timer_a_count += n;
        std::int32_t const period = 1024 - timer_a;
        bool const csm = (timer_ctrl & 0xC0) == 0x80;
        bool overflowed = false;
        while (timer_a_count >= period) {
            timer_a_count -= period;
            if (timer_ctrl & 0x04) status |= 0x01;
            if (csm) {
                overflowed = true;
                for (int k = 0; k < 4; ++k) key(2, k, true);
            }
        }
        // CSM key-ons last only until the end of the call.
        if (overflowed) {
            // generate synthesises after this, so its samples hear the release from a restarted
            // phase, at full volume if the attack was fast enough for key to skip it.
            for (Op& op : ch[2].ops) {
                op.eg_phase = kRelease;
                op.keyed = false;
            }
        }
    }
    if (timer_ctrl & 0x02) {
        timer_b_count += n;
        std::int32_t const period = (256 - timer_b) * 16;
        while (timer_b_count >= period) {
            timer_b_count -= period;
            if (timer_ctrl & 0x08) status |= 0x02;
        }
    }
}

// For stretches that produce no sound. generate already runs the timers, so calling both for the
// same samples would count them twice.
void Ym2612::tick_timers(std::int32_t n) { run_timers(n); }

void Ym2612::generate(std::int32_t n, std::vector<std::int16_t>& out) {
    if (n <= 0) return;
    run_timers(n);
    Tables const& t = tables();
    for (std::int32_t sample = 0; sample < n; ++sample) {
        std::int32_t lfo_am = 0;
        double lfo_pm = 0.0;
        if (lfo_on) {
            if (lfo_count + 1 < kLfoPeriod[lfo_rate & 7]) {
                lfo_count += 1;
            } else {
                lfo_count = 0;
                lfo_phase = (lfo_phase + 1) & 0x7F;
            }
            std::int32_t const ph = lfo_phase;
            // Two triangles come from the same 128-step phase: the amplitude one runs 0..126 and
            // back, while the pitch one starts at 0, peaks at 1 on step 32 and bottoms at -1 on
            // step 96.
            lfo_am = ph < 64 ? 2 * ph : 2 * (127 - ph);
            if (ph < 32) {
                lfo_pm = ph / 32.0;
            } else if (ph < 96) {
                lfo_pm = (64 - ph) / 32.0;
            } else {
                lfo_pm = (ph - 128) / 32.0;
            }
        }
        if (++eg_div > 2) {
            eg_div = 0;
            step_envelopes();
        }
        std::int32_t left = 0;
        std::int32_t right = 0;
        for (std::size_t index = 0; index < 6; ++index) {
            Channel& c = ch[index];
            int const shift = kAmShift[c.ams & 3];
            std::int32_t const am = shift == 8 ? 0 : lfo_am >> shift;
            if (lfo_on && c.pms != 0) {
                // Turns cents into a frequency ratio. With pms 7 at the peak, 80 cents is about
                // 1.0473, so a step of 4936 becomes 5169 for this sample; the cached step itself
                // is unchanged.
                double const f = std::exp2(kPmCents[c.pms & 7] * lfo_pm / 1200.0);
                for (Op& op : c.ops) {
                    op.phase = (op.phase + static_cast<std::uint32_t>(op.step * f)) & 0xFFFFF;
                }
            } else {
                for (Op& op : c.ops) op.phase = (op.phase + op.step) & 0xFFFFF;
            }

            Op const& s1 = c.ops[0];
            Op const& s2op = c.ops[1];
            Op const& s3op = c.ops[2];
            Op const& s4op = c.ops[3];
            // Sums the last two S1 outputs. Feedback 7 shifts by 3, so a peak sum of 16336 becomes
            // 2042, nearly two sine cycles. Zero needs its own case, since a shift by 10 would
            // still leave some modulation.
            std::int32_t const m = c.feedback ? (c.fb_prev + c.fb_last) >> (10 - c.feedback) : 0;
            std::int32_t const o1 = op_out(t, s1, m, am);
            c.fb_prev = c.fb_last;
            c.fb_last = o1;

            std::int32_t output = 0;
            std::int32_t s2 = 0;
            std::int32_t s3 = 0;
            std::int32_t s4 = 0;
            // Modulators are halved to form index offsets. c.mem passes on a value from the
            // previous sample, so each case that uses it reads it before storing the new one;
            // swapping the two would remove the delay.
            switch (c.algorithm & 7) {
                case 0:
                    s2 = op_out(t, s2op, o1 >> 1, am);
                    s3 = op_out(t, s3op, c.mem >> 1, am);
                    c.mem = s2;
                    s4 = op_out(t, s4op, s3 >> 1, am);
                    output = s4;
                    break;
                case 1:
                    s2 = op_out(t, s2op, 0, am);
                    s3 = op_out(t, s3op, c.mem >> 1, am);
                    c.mem = o1 + s2;
                    s4 = op_out(t, s4op, s3 >> 1, am);
                    output = s4;
                    break;
                case 2:
                    s2 = op_out(t, s2op, 0, am);
                    s3 = op_out(t, s3op, c.mem >> 1, am);
                    c.mem = s2;
                    s4 = op_out(t, s4op, (o1 + s3) >> 1, am);
                    output = s4;
                    break;
                case 3:
                    s2 = op_out(t, s2op, o1 >> 1, am);
                    s3 = op_out(t, s3op, 0, am);
                    s4 = op_out(t, s4op, (s3 + c.mem) >> 1, am);
                    c.mem = s2;
                    output = s4;
                    break;
                case 4:
                    s2 = op_out(t, s2op, o1 >> 1, am);
                    s3 = op_out(t, s3op, 0, am);
                    s4 = op_out(t, s4op, s3 >> 1, am);
                    output = s2 + s4;
                    break;
                case 5:
                    s2 = op_out(t, s2op, o1 >> 1, am);
                    s3 = op_out(t, s3op, c.mem >> 1, am);
                    s4 = op_out(t, s4op, o1 >> 1, am);
                    c.mem = o1;
                    output = s2 + s3 + s4;
                    break;
                case 6:
                    s2 = op_out(t, s2op, o1 >> 1, am);
                    s3 = op_out(t, s3op, 0, am);
                    s4 = op_out(t, s4op, 0, am);
                    output = s2 + s3 + s4;
                    break;
                default:
                    s2 = op_out(t, s2op, 0, am);
                    s3 = op_out(t, s3op, 0, am);
                    s4 = op_out(t, s4op, 0, am);
                    output = o1 + s2 + s3 + s4;
                    break;
            }
            // The operators have already run, so the phases and feedback of channel 6 keep moving
            // while the DAC is heard.
            if (index == 5 && dac_on) output = dac;

            gain_ramp(gain_now[index], gain[index]);
            // Clips the sum to 14 bits, then keeps the top 9, giving -256..255. Algorithm 7 can
            // add up to four full carriers and relies on this clip.
            std::int32_t level = std::clamp(output, -8192, 8191) >> 5;
            if (gain_now[index] != 1.0f) {
                level = static_cast<std::int32_t>(static_cast<float>(level) * gain_now[index]);
            }
            if (c.left) left += level;
            if (c.right) right += level;
        }
        // Six channels at full level reach at most 6 * 256 * 12 = 18432 in size, so this clamp
        // matters only for gains above 1.
        out.push_back(static_cast<std::int16_t>(std::clamp(left * 12, -32768, 32767)));
        out.push_back(static_cast<std::int16_t>(std::clamp(right * 12, -32768, 32767)));
    }
}

// Returns a silent default for a channel outside 0..5, and for channel 6 while the DAC replaces
// it.
Ym2612::Voice Ym2612::voice(int channel) const {
    Voice shown;
    if (channel < 0 || channel > 5) return shown;
    if (channel == 5 && dac_on) return shown;
    Channel const& c = ch[static_cast<std::size_t>(channel)];
    for (Op const& op : c.ops) shown.keyed = shown.keyed || op.keyed;
    // Phase step times samples per second over the 2^20 units of a cycle: fnum 617 and block 4
    // give about 250.7 Hz. Multiple, detune and the special frequencies are left out.
    shown.hz =
        c.fnum * std::exp2(static_cast<double>(c.block) - 1.0) * 53267.03472222222 / 1048576.0;
    if (shown.keyed) {
        std::int32_t a = 1023;
        std::uint8_t const carriers = kCarriers[c.algorithm & 7];
        for (std::size_t k = 0; k < 4; ++k) {
            // The least attenuated carrier sets the level; modulators shape the tone and do not
            // count. An env of 0 with tl 16 gives 128, shown as about 0.875. The scale follows
            // attenuation, not amplitude.
            if (carriers & (1u << k)) a = std::min(a, c.ops[k].env + 8 * c.ops[k].tl);
        }
        shown.level = 1.0f - static_cast<float>(a) / 1023.0f;
    }
    return shown;
}

}  // namespace quarvel
