// The PSG: latch and data bytes, tone periods, noise feedback, volume steps
// and the averaged samples it returns.
#include "runtime/sn76489.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarvel::Sn76489;

// Drives the sound chip by writing register bytes and running it for a number of clocks, then
// checks its public fields or the samples it returns. A step is 16 clocks, so run(16) advances
// exactly one step as long as an earlier call left no clocks over, and several tests count steps
// that way. Bytes have to go in order, because a data byte lands in whichever register was latched
// last. The tests build fresh chips, which start with the volumes at 15 (off), so only channels
// given a volume are heard.
void write_all(Sn76489& psg, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) psg.write(b);
}

// Steps of 16 chip clocks at which tone 0's output flips, over the first `steps` steps.
std::vector<int> tone0_flips(Sn76489& psg, int steps) {
    // Holds 1-based step numbers. Looking at the output after every single step is what makes them
    // exact; a longer run could hide two flips.
    std::vector<int> flips;
    for (int step = 1; step <= steps; ++step) {
        std::uint8_t const before = psg.out[0];
        (void)psg.run(16);
        if (psg.out[0] != before) flips.push_back(step);
    }
    return flips;
}

TEST(Sn76489, ResetState) {
    Sn76489 psg;
    // Moves a tone period, a volume and the noise control off their reset values, so that the
    // checks after reset() can fail.
    write_all(psg, {0x81, 0x3F, 0x90, 0xE7});
    psg.gain = {0.5f, 0.5f, 0.5f, 0.5f};
    psg.gain_now = {0.25f, 0.25f, 0.25f, 0.25f};
    (void)psg.run(1000);
    psg.reset();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(psg.gain[k], 1.0f);
        EXPECT_EQ(psg.gain_now[k], 1.0f);
        EXPECT_EQ(psg.volume[k], 15);
        EXPECT_EQ(psg.count[k], 0u);
        EXPECT_EQ(psg.out[k], 0);
    }
    EXPECT_EQ(psg.period, (std::array<std::uint16_t, 3>{0, 0, 0}));
    EXPECT_EQ(psg.noise_ctrl, 0);
    EXPECT_EQ(psg.latch, 0);
    EXPECT_EQ(psg.lfsr, 0x8000);
    // The 1000 clocks were 62 steps with 8 left over, so a reset that kept the remainder would
    // show 8 here.
    EXPECT_EQ(psg.rem, 0u);
    EXPECT_EQ(psg.last, 0);
}

TEST(Sn76489, LatchAndDataBytes) {
    struct Case {
        char const* name;
        std::initializer_list<std::uint8_t> bytes;
        std::array<std::uint16_t, 3> period;
        std::array<std::uint8_t, 4> volume;
        std::uint8_t noise_ctrl;
        // Bits 4 to 6 of the last latch byte: 0xA3 gives 2 and 0xBF gives 3. Even numbers are the
        // tone periods and the noise control, odd ones the volumes.
        std::int32_t latch;
    };
    // A latch byte replaces a period's low four bits and a data byte its upper six: 0x8A then 0x3F
    // gives 0x3F << 4 | 0xA = 0x3FA. A second data byte replaces those six bits again instead of
    // shifting them on.
    Case const cases[] = {
        {"tone 0 low bits", {0x8A}, {0x00A, 0, 0}, {15, 15, 15, 15}, 0, 0},
        {"data sets the upper six bits", {0x8A, 0x3F}, {0x3FA, 0, 0}, {15, 15, 15, 15}, 0, 0},
        {"latch keeps the upper bits", {0x8A, 0x3F, 0x85}, {0x3F5, 0, 0}, {15, 15, 15, 15}, 0, 0},
        {"data takes only six bits", {0x8A, 0x7F}, {0x3FA, 0, 0}, {15, 15, 15, 15}, 0, 0},
        {"tone 1", {0xA3, 0x12}, {0, 0x123, 0}, {15, 15, 15, 15}, 0, 2},
        {"tone 2", {0xC5, 0x3F}, {0, 0, 0x3F5}, {15, 15, 15, 15}, 0, 4},
        {"repeated data bytes", {0xC5, 0x01, 0x02}, {0, 0, 0x025}, {15, 15, 15, 15}, 0, 4},
        {"volume latch", {0x93}, {0, 0, 0}, {3, 15, 15, 15}, 0, 1},
        {"data after a volume latch", {0x9F, 0x03}, {0, 0, 0}, {3, 15, 15, 15}, 0, 1},
        {"volume data keeps four bits", {0xBF, 0x7A}, {0, 0, 0}, {15, 10, 15, 15}, 0, 3},
        {"tone 3 volume", {0xD8}, {0, 0, 0}, {15, 15, 8, 15}, 0, 5},
        {"noise volume", {0xF2}, {0, 0, 0}, {15, 15, 15, 2}, 0, 7},
        {"noise register", {0xE5}, {0, 0, 0}, {15, 15, 15, 15}, 5, 6},
        {"noise by a data byte", {0xE0, 0x0E}, {0, 0, 0}, {15, 15, 15, 15}, 6, 6},
        {"data before any latch goes to tone 0", {0x15}, {0x150, 0, 0}, {15, 15, 15, 15}, 0, 0},
    };
    for (Case const& c : cases) {
        Sn76489 psg;
        write_all(psg, c.bytes);
        EXPECT_EQ(psg.period, c.period) << c.name;
        EXPECT_EQ(psg.volume, c.volume) << c.name;
        EXPECT_EQ(psg.noise_ctrl, c.noise_ctrl) << c.name;
        EXPECT_EQ(psg.latch, c.latch) << c.name;
    }
}

TEST(Sn76489, NoiseWritesRestartTheShiftRegister) {
    for (bool by_data : {false, true}) {
        Sn76489 psg;
        write_all(psg, {0xE4});
        (void)psg.run(16 * 200);
        // Without this the test would prove nothing: the register has to have left 0x8000 before a
        // write can be seen to put it back.
        ASSERT_NE(psg.lfsr, 0x8000);
        if (by_data) {
            write_all(psg, {0x06});  // latch 6 is still in place
        } else {
            write_all(psg, {0xE6});
        }
        EXPECT_EQ(psg.lfsr, 0x8000) << by_data;
        EXPECT_EQ(psg.noise_ctrl, 6) << by_data;
        // Tone writes leave it alone.
        (void)psg.run(16 * 200);
        std::uint16_t const running = psg.lfsr;
        // 0x81 has to come first. It moves the latch from 6 to 0, so 0x10 goes to tone 0's period;
        // with the latch still at 6 it would be a noise write and restart the register.
        write_all(psg, {0x81, 0x10, 0x9F});
        EXPECT_EQ(psg.lfsr, running) << by_data;
    }
}

TEST(Sn76489, TonePeriodsFlipTheOutput) {
    struct Case {
        char const* name;
        std::uint16_t period;
        int interval;
    };
    constexpr Case kCases[] = {
        {"period 0 plays as 1024", 0, 1024},
        {"period 1", 1, 1},
        {"period 2", 2, 2},
        {"period 10", 10, 10},
        {"period 1023", 1023, 1023},
    };
    for (Case const& c : kCases) {
        Sn76489 psg;
        // Splits the ten-bit period over a latch and a data byte: 1023 becomes 0x8F, 0x3F.
        write_all(psg, {static_cast<std::uint8_t>(0x80 | (c.period & 0xF)),
                        static_cast<std::uint8_t>(c.period >> 4)});
        // The counter starts at 0, so the first flip comes in step 1 and not after a whole period.
        // With period 10 the flips are at 1, 11, 21 and 31, and 3 * 10 + 1 steps end exactly on
        // the fourth.
        auto const flips = tone0_flips(psg, 3 * c.interval + 1);
        EXPECT_EQ(flips,
                  (std::vector<int>{1, 1 + c.interval, 1 + 2 * c.interval, 1 + 3 * c.interval}))
            << c.name;
    }
}

TEST(Sn76489, PeriodicNoiseFeedsBitZeroBack) {
    Sn76489 psg;
    write_all(psg, {0xE0});  // periodic, rate 0: a shift every 32 steps
    (void)psg.run(16);
    EXPECT_EQ(psg.lfsr, 0x4000);
    // The first shift came in step 1, so these fourteen make fifteen in all and carry the single 1
    // from bit 14 down to bit 0. The sixteenth shift feeds it back into bit 15, which closes the
    // cycle.
    for (int shift = 2; shift <= 15; ++shift) (void)psg.run(16 * 32);
    EXPECT_EQ(psg.lfsr, 0x0001);
    EXPECT_EQ(psg.out[3], 1);
    (void)psg.run(16 * 32);
    EXPECT_EQ(psg.lfsr, 0x8000);
    EXPECT_EQ(psg.out[3], 0);
}

TEST(Sn76489, WhiteNoiseFeedsBitZeroXorBitThree) {
    Sn76489 psg;
    write_all(psg, {0xE4});
    // Register after shifts 11 to 20 from 0x8000, worked by hand.
    constexpr std::uint16_t kAfter[] = {0x0010, 0x0008, 0x8004, 0x4002, 0x2001,
                                        0x9000, 0x4800, 0x2400, 0x1200, 0x0900};
    (void)psg.run(16);
    // Up to here the single 1 only moves down, to bit 5. Feedback starts when it reaches bit 3:
    // 0x0008 shifts to 0x0004 and a 1 enters at the top, giving 0x8004.
    for (int shift = 2; shift <= 10; ++shift) (void)psg.run(16 * 32);
    EXPECT_EQ(psg.lfsr, 0x0020);
    for (std::uint16_t expected : kAfter) {
        (void)psg.run(16 * 32);
        EXPECT_EQ(psg.lfsr, expected);
        // The noise output is bit 0 of the register after the shift; of these ten values only
        // 0x2001 sets it.
        EXPECT_EQ(psg.out[3], expected & 1);
    }
}

TEST(Sn76489, NoiseShiftRates) {
    struct Case {
        char const* name;
        std::uint8_t ctrl;
        std::uint16_t tone3;
        // Steps between two shifts. At rate 3 this is twice tone 3's period, 2 * 10 = 20, and a
        // period of 0 counts as 1024, giving 2048.
        int interval;
    };
    constexpr Case kCases[] = {
        {"rate 0", 0, 0, 32},
        {"rate 1", 1, 0, 64},
        {"rate 2", 2, 0, 128},
        {"rate 3 follows tone 3", 3, 10, 20},
        {"rate 3 with tone 3 at 0", 3, 0, 2048},
    };
    for (Case const& c : kCases) {
        Sn76489 psg;
        write_all(psg, {static_cast<std::uint8_t>(0xC0 | (c.tone3 & 0xF)),
                        static_cast<std::uint8_t>(c.tone3 >> 4),
                        static_cast<std::uint8_t>(0xE0 | c.ctrl)});
        std::vector<int> shifts;
        for (int step = 1; step <= 2 * c.interval + 1; ++step) {
            std::uint16_t const before = psg.lfsr;
            (void)psg.run(16);
            // A changed value is enough to detect a shift, because in these three shifts the
            // register holds a single 1 that moves down one place each time.
            if (psg.lfsr != before) shifts.push_back(step);
        }
        EXPECT_EQ(shifts, (std::vector<int>{1, 1 + c.interval, 1 + 2 * c.interval})) << c.name;
    }
}

TEST(Sn76489, VolumeSteps) {
    // Amplitude per attenuation step, about 2 dB apart; 15 is off.
    constexpr std::int32_t kAmplitude[16] = {8191, 6507, 5168, 4105, 3261, 2590, 2057, 1642,
                                             1298, 1031, 819,  650,  516,  410,  326,  0};
    for (int channel = 0; channel < 4; ++channel) {
        for (int attenuation = 0; attenuation < 16; ++attenuation) {
            Sn76489 psg;
            // The channel number goes in bits 5 and 6: channel 2 at attenuation 8 gives 0x90 |
            // 0x40 | 8 = 0xD8. The other channels stay off, so the sample is this channel's alone.
            write_all(psg, {static_cast<std::uint8_t>(0x90 | channel << 5 | attenuation)});
            if (channel == 3) {
                // The noise output is 0 until its first 1 comes out: a negative contribution.
                EXPECT_EQ(psg.run(16), -kAmplitude[attenuation] / 2) << attenuation;
            } else {
                // The tone flips to 1 on its first step.
                EXPECT_EQ(psg.run(16), kAmplitude[attenuation] / 2)
                    << "channel " << channel << " attenuation " << attenuation;
            }
        }
    }
}

TEST(Sn76489, AllChannelsOffIsSilence) {
    Sn76489 psg;
    write_all(psg, {0x81, 0x00, 0xA5, 0x00, 0xC9, 0x00, 0xE4});
    // 67 clocks are not a whole number of steps, so the calls also carry left-over clocks from one
    // to the next.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(psg.run(67 + (i & 1)), 0);
}

TEST(Sn76489, SamplesAverageTheStepsAndTruncateTowardZero) {
    Sn76489 psg;
    write_all(psg, {0x82, 0x00, 0x90});  // tone 0 period 2 at full volume
    // One step at a time: out goes 1, 1, 0, 0, 1, ...; -8191 / 2 truncates to -4095.
    constexpr std::int16_t kSingle[] = {4095, 4095, -4095, -4095, 4095};
    for (std::int16_t expected : kSingle) EXPECT_EQ(psg.run(16), expected);
    // Three steps (+, -, -): -8191 / 3 = -2730, / 2 = -1365.
    EXPECT_EQ(psg.run(48), -1365);
    // Too few clocks for a step: the last sample again, with the clocks kept.
    EXPECT_EQ(psg.run(15), -1365);
    EXPECT_EQ(psg.rem, 15u);
    EXPECT_EQ(psg.run(0), -1365);
    // 15 + 33 clocks: three steps, 0 left over.
    (void)psg.run(33);
    EXPECT_EQ(psg.rem, 0u);
    (void)psg.run(67);
    // 67 clocks are four steps and 3 clocks over, counted from an empty remainder.
    EXPECT_EQ(psg.rem, 3u);
}

TEST(Sn76489, RenderedSquareWaveHasItsPeriod) {
    struct Case {
        std::uint16_t period;
    };
    constexpr Case kCases[] = {{100}, {254}, {0}};
    for (Case const& c : kCases) {
        Sn76489 psg;
        write_all(psg, {static_cast<std::uint8_t>(0x80 | (c.period & 0xF)),
                        static_cast<std::uint8_t>(c.period >> 4), 0x90});
        // Clocked at master / 15 and sampled every 1008 master clocks, as the machine does.
        std::int32_t phase = 0;
        std::vector<std::int16_t> samples;
        for (int i = 0; i < 40000; ++i) {
            phase += 1008;
            std::uint32_t const clocks = static_cast<std::uint32_t>(phase / 15);
            // Carries the fraction of 1008 / 15 = 67.2 over, so the calls get 67, 67, 67, 67 and
            // 68 clocks in turn and the rate does not drift.
            phase %= 15;
            samples.push_back(psg.run(clocks));
        }
        std::vector<int> rising;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            // A sample that spans a flip averages both levels and may be exactly 0. Counting 0 as
            // risen keeps such an edge from being missed or counted twice.
            if (samples[i - 1] < 0 && samples[i] >= 0) rising.push_back(static_cast<int>(i));
        }
        ASSERT_GE(rising.size(), 5u) << c.period;
        // Averages over all the gaps between the first and last edge, since a single gap is a
        // whole number of samples while period 100, for one, expects about 47.62.
        double const measured = double(rising.back() - rising.front()) / double(rising.size() - 1);
        double const steps = c.period == 0 ? 1024.0 : c.period;
        double const expected = 2.0 * steps * 16.0 * 15.0 / 1008.0;  // in samples
        EXPECT_NEAR(measured, expected, expected * 0.002) << c.period;
        // Away from the edges the wave sits at half the full amplitude.
        EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 4095) << c.period;
        EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -4095) << c.period;
    }
}

TEST(Sn76489, GainGlidesEveryCall) {
    Sn76489 psg;
    write_all(psg, {0x80, 0x00, 0x90});
    psg.gain[0] = 0.5f;
    // The glide moves by 1/2048 a call, even with no clocks, so going from 1 to 0.5 takes 1024
    // calls. These stop one short.
    for (int i = 0; i < 1023; ++i) (void)psg.run(0);
    EXPECT_EQ(psg.gain_now[0], 1.0f - 1023.0f / 2048.0f);
    EXPECT_EQ(psg.gain_now[1], 1.0f);
    // The 1024th call reaches the target, then the step runs: 8191 * 0.5 truncated, halved.
    EXPECT_EQ(psg.run(16), 2047);
    EXPECT_EQ(psg.gain_now[0], 0.5f);
    (void)psg.run(0);
    // Once at the target the gain must stay there and not step past it.
    EXPECT_EQ(psg.gain_now[0], 0.5f);
}

}  // namespace
