#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace quarvel {

// The FM sound chip: six four-operator channels, an LFO, timers A and B, the
// channel-3 special frequency mode and the DAC that replaces channel 6. It
// makes one stereo sample per 1008 master clocks.
struct Ym2612 {
    // One operator.
    struct Op {
        std::uint32_t phase = 0;    // 20-bit phase accumulator; the top 10 bits index the sine
        std::uint32_t step = 0;     // 20-bit phase increment per sample
        std::uint8_t dt = 0;        // detune 0..7, bit 2 negates
        std::uint8_t mul = 0;       // multiple 0..15, 0 means one half
        std::uint8_t tl = 0;        // total level 0..127
        std::uint8_t ks = 0;        // key scale 0..3
        std::uint8_t ar = 0;        // attack rate 0..31
        std::uint8_t am = 0;        // amplitude modulation enable 0/1
        std::uint8_t d1r = 0;       // first decay rate 0..31
        std::uint8_t d2r = 0;       // second decay (sustain) rate 0..31
        std::uint8_t sl = 0;        // sustain level 0..15
        std::uint8_t rr = 0;        // release rate 0..15
        std::uint8_t ssg = 0;       // SSG-EG register, stored but not modelled
        std::int32_t env = 1023;    // attenuation, 0 loud .. 1023 silent
        std::int32_t eg_phase = 3;  // 0 attack, 1 decay, 2 sustain, 3 release
        bool keyed = false;
        std::uint32_t spare = 0;  // kept with the operator in saved states; unused
    };

    struct Channel {
        std::array<Op, 4> ops{};   // S1, S2, S3, S4 (not the register order)
        std::uint16_t fnum = 0;    // 11-bit frequency number
        std::uint8_t block = 0;    // octave 0..7
        std::uint8_t fnum_hi = 0;  // latched register 0xA4 value, 6 bits
        std::uint8_t algorithm = 0;
        std::uint8_t feedback = 0;
        std::uint8_t ams = 0;   // amplitude modulation sensitivity 0..3
        std::uint8_t pms = 0;   // pitch modulation sensitivity 0..7
        std::uint8_t left = 1;  // output enables 0/1
        std::uint8_t right = 1;
        std::int32_t fb_prev = 0;  // the two latest outputs of S1, for feedback
        std::int32_t fb_last = 0;
        std::int32_t mem = 0;  // one-sample delay cell of algorithms 0, 1, 2, 3 and 5
    };

    // What the music player's keyboard shows for one channel.
    struct Voice {
        bool keyed = false;
        double hz = 0.0;
        float level = 0.0f;
    };

    std::array<float, 6> gain{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};      // target level per channel
    std::array<float, 6> gain_now{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // level in use
    std::array<Channel, 6> ch{};
    std::array<std::uint8_t, 2> addr{};       // latched register address of part 0 and part 1
    std::array<std::uint16_t, 3> ch3_fnum{};  // special-mode frequency numbers of S1, S2, S3
    std::array<std::uint8_t, 3> ch3_block{};
    std::uint8_t ch3_fnum_hi = 0;  // latched register 0xAC value
    bool ch3_special = false;
    bool lfo_on = false;
    std::uint8_t lfo_rate = 0;   // 0..7
    std::int32_t lfo_count = 0;  // samples since the LFO last stepped
    std::int32_t lfo_phase = 0;  // 0..127
    bool dac_on = false;
    std::int32_t dac = 0;        // (data - 128) * 64
    std::uint32_t eg_count = 0;  // envelope step counter
    std::int32_t eg_div = 0;     // samples since the envelopes last stepped, 0..2
    std::uint16_t timer_a = 0;   // 10 bits
    std::uint8_t timer_b = 0;
    std::uint8_t timer_ctrl = 0;     // last value written to register 0x27
    std::int32_t timer_a_count = 0;  // samples counted toward the overflow
    std::int32_t timer_b_count = 0;
    std::uint8_t status = 0;  // bit 0 timer A overflowed, bit 1 timer B

    // The log-sine and exponent tables, shared by every chip and built once.
    struct Tables {
        std::array<std::uint16_t, 256> logsin{};  // -256 * log2(sin((2i + 1) * pi / 1024)), rounded
        std::array<std::uint16_t, 256> exp{};     // (2^(i / 256) - 1) * 1024, rounded
    };
    [[nodiscard]] static Tables const& tables();

    // Clears the chip except the gains and the channel-3 special frequencies.
    void reset();
    // A bus write: part is address bit 1, port address bit 0 (0 latches the address, 1 writes data).
    void write(int part, int port, std::uint8_t value);
    void write_reg(int part, std::uint8_t reg, std::uint8_t value);
    [[nodiscard]] std::uint8_t read_status() const;
    // Advances the timers by n samples, then appends n stereo frames (left, right) to out.
    void generate(std::int32_t n, std::vector<std::int16_t>& out);
    // Advances the timers by n samples without making sound.
    void tick_timers(std::int32_t n);

    // The steps of the synthesis, exposed for the tests.
    void key(int channel, int op, bool on);
    void update_channel_freq(int channel);
    void step_envelopes();
    void run_timers(std::int32_t n);
    // One operator's output for modulation m (in sine-index units) and LFO amplitude value am.
    [[nodiscard]] static std::int32_t op_output(Op const& op, std::int32_t m, std::int32_t am);
    // The key code of a frequency number and block, 0..31.
    [[nodiscard]] static constexpr std::int32_t key_code(std::uint32_t fnum, std::uint32_t block) {
        std::uint32_t const f11 = (fnum >> 10) & 1;
        std::uint32_t const f10 = (fnum >> 9) & 1;
        std::uint32_t const f9 = (fnum >> 8) & 1;
        std::uint32_t const f8 = (fnum >> 7) & 1;
        std::uint32_t const n3 = (f11 & (f10 | f9 | f8)) | (f10 & f9 & f8);
        return static_cast<std::int32_t>(block * 4 + f11 * 2 + n3);
    }

    [[nodiscard]] Voice voice(int channel) const;
};

}  // namespace quarvel
