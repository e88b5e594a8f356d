/*
 * Drives the PWM model through register writes and pwm_advance, then checks its FIFOs, outputs and
 * interrupt timing, and finally the bytes of the WAV encoder. Control goes to 0x30 and the cycle
 * to 0x32, while pulse widths enter through 0x34 (left), 0x36 (right) or 0x38 (both). pwm_advance
 * turns elapsed cycles into samples of cycle - 1 each; a sample pops the FIFOs into the outputs
 * and counts towards the interrupt callback. Control and cycle are set before advancing, since the
 * model stands still without them.
 */
#include "runtime/pwm.h"
#include "runtime/pwm_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quarvel {
namespace {

TEST(Pwm, ControlSetsTheInterruptInterval) {
    struct Case {
        char const* name;
        std::uint16_t ctrl;
        std::uint16_t stored;
        int samples_per_interrupt;
    };
    constexpr Case kCases[] = {
        {"tm 1", 0x0105, 0x0105, 1},
        {"tm 0 means 16", 0x0005, 0x0005, 16},
        {"tm 3 and masked bits", 0xF37F, 0x030F, 3},
    };
    // The callback records the time at which its ten-cycle step began. With an interval of 3 the
    // third sample fires it, at 20, and the next comes 30 later. Forty steps leave room for two
    // interrupts even at interval 16.
    for (Case const& c : kCases) {
        PwmState pwm;
        pwm_write(pwm, 0x30, c.ctrl);
        pwm_write(pwm, 0x32, 11);  // ten cycles a sample
        EXPECT_EQ(pwm_read(pwm, 0x30), c.stored) << c.name;
        std::vector<std::uint32_t> at;
        std::uint32_t now = 0;
        for (int i = 0; i < 40; ++i) {
            pwm_advance(pwm, 10, [&] { at.push_back(now); });
            now += 10;
        }
        ASSERT_GE(at.size(), 2u) << c.name;
        EXPECT_EQ(at[0], static_cast<std::uint32_t>(10 * (c.samples_per_interrupt - 1))) << c.name;
        EXPECT_EQ(at[1] - at[0], static_cast<std::uint32_t>(10 * c.samples_per_interrupt))
            << c.name;
    }
}

TEST(Pwm, FifoOfThreeDropsTheOldest) {
    PwmState pwm;
    EXPECT_EQ(pwm_read(pwm, 0x34), 0x4000);  // empty
    EXPECT_EQ(pwm_read(pwm, 0x38), 0x4000);
    pwm_write(pwm, 0x34, 0xF001);
    EXPECT_EQ(pwm_read(pwm, 0x34), 0);
    EXPECT_EQ(pwm_read(pwm, 0x38), 0);
    pwm_write(pwm, 0x34, 2);
    pwm_write(pwm, 0x34, 3);
    EXPECT_EQ(pwm_read(pwm, 0x34), 0x8000);
    // The combined register reads full once one side is full, here with the right FIFO still
    // empty. It reads empty only when neither side holds an entry.
    EXPECT_EQ(pwm_read(pwm, 0x38), 0x8000);
    EXPECT_EQ(pwm_read(pwm, 0x36), 0x4000);
    pwm_write(pwm, 0x34, 4);
    EXPECT_EQ(pwm.count_l, 3);
    EXPECT_EQ(pwm.fifo_l[0], 2);
    EXPECT_EQ(pwm.fifo_l[2], 4);
    // The left FIFO is full, so it drops 2 and becomes 3, 4, 7, while the right one gets its first
    // entry.
    pwm_write(pwm, 0x38, 7);  // mono pushes into both
    EXPECT_EQ(pwm.count_r, 1);
    EXPECT_EQ(pwm.fifo_r[0], 7);
    EXPECT_EQ(pwm.fifo_l[2], 7);
    EXPECT_EQ(pwm_read(pwm, 0x3A), 0);
}

TEST(Pwm, SamplesPopAndHold) {
    PwmState pwm;
    pwm_write(pwm, 0x30, 0x0005);
    pwm_write(pwm, 0x32, 5);  // four cycles a sample
    pwm_write(pwm, 0x34, 100);
    pwm_write(pwm, 0x34, 200);
    pwm_write(pwm, 0x36, 300);
    int interrupts = 0;
    // Three cycles are less than one sample, so they stay in clock and the next single cycle
    // completes it.
    pwm_advance(pwm, 3, [&] { ++interrupts; });
    EXPECT_EQ(pwm.out_l, 0);
    EXPECT_EQ(pwm.clock, 3u);
    pwm_advance(pwm, 1, [&] { ++interrupts; });
    EXPECT_EQ(pwm.out_l, 100);
    EXPECT_EQ(pwm.out_r, 300);
    pwm_advance(pwm, 8, [&] { ++interrupts; });
    EXPECT_EQ(pwm.out_l, 200);
    EXPECT_EQ(pwm.out_r, 300);  // the empty right FIFO holds its last width
    EXPECT_EQ(pwm.count_l, 0);
    // Twelve cycles made three samples, leaving 16 - 3 = 13 until the interrupt.
    EXPECT_EQ(pwm.irq_left, 13);
    EXPECT_EQ(interrupts, 0);
}

TEST(Pwm, StandsStillWithoutCycleOrModes) {
    struct Case {
        char const* name;
        std::uint16_t ctrl, cycle;
    };
    constexpr Case kCases[] = {
        {"cycle 0", 0x0105, 0}, {"cycle 1", 0x0105, 1}, {"modes off", 0x0100, 100}};
    for (Case const& c : kCases) {
        PwmState pwm;
        pwm_write(pwm, 0x30, c.ctrl);
        pwm_write(pwm, 0x32, c.cycle);
        pwm_write(pwm, 0x34, 9);
        int interrupts = 0;
        // No time is saved up while the PWM stands still: clock stays 0 and the queued width is
        // not popped.
        pwm_advance(pwm, 100000, [&] { ++interrupts; });
        EXPECT_EQ(interrupts, 0) << c.name;
        EXPECT_EQ(pwm.clock, 0u) << c.name;
        EXPECT_EQ(pwm.count_l, 1) << c.name;
    }
}

TEST(Pwm, InterruptHandlerRefillsInPlace) {
    PwmState pwm;
    pwm_write(pwm, 0x30, 0x0101);
    pwm_write(pwm, 0x32, 3);
    std::uint16_t next = 1;
    // Refill one entry at each interrupt: every sample then pops a fresh one.
    pwm_advance(pwm, 2 * 10, [&] { pwm_write(pwm, 0x34, next++); });
    // Twenty cycles make ten samples. Each pops before its interrupt pushes, so the first finds
    // the FIFO empty and the tenth pops 9, then queues 10. With the order reversed, out_l would
    // end at 10 and the FIFO would be empty.
    EXPECT_EQ(next, 11);
    EXPECT_EQ(pwm.out_l, 9);
    EXPECT_EQ(pwm.count_l, 1);
}

TEST(PwmSamples, WavBytes) {
    struct Case {
        char const* name;
        std::vector<std::uint8_t> data;
        std::size_t total;
    };
    // The header takes 44 bytes. Three data bytes need one pad byte, giving 48, yet the data size
    // field still says 3.
    Case const cases[] = {
        {"odd length is padded", {0x80, 0x01, 0xFF}, 48},
        {"even length", {0x10, 0x20}, 46},
        {"empty", {}, 44},
    };
    for (Case const& c : cases) {
        std::vector<std::uint8_t> const wav = audio::pwm::wav_bytes(c.data, 11025);
        ASSERT_EQ(wav.size(), c.total) << c.name;
        // The top byte is widened before its shift, because a value of 0x80 or more shifted by 24
        // would not fit a signed int.
        auto le32 = [&wav](std::size_t at) {
            return static_cast<std::uint32_t>(wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 |
                                              static_cast<std::uint32_t>(wav[at + 3]) << 24);
        };
        auto le16 = [&wav](std::size_t at) {
            return static_cast<std::uint32_t>(wav[at] | wav[at + 1] << 8);
        };
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF") << c.name;
        EXPECT_EQ(le32(4), c.data.size() + 36) << c.name;
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ") << c.name;
        EXPECT_EQ(le32(16), 16u) << c.name;
        EXPECT_EQ(le16(20), 1u) << c.name;
        EXPECT_EQ(le16(22), 1u) << c.name;
        EXPECT_EQ(le32(24), 11025u) << c.name;
        // With one channel of 8 bits a sample frame is one byte, so the byte rate equals the
        // sample rate.
        EXPECT_EQ(le32(28), 11025u) << c.name;
        EXPECT_EQ(le16(32), 1u) << c.name;
        EXPECT_EQ(le16(34), 8u) << c.name;
        EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data") << c.name;
        EXPECT_EQ(le32(40), c.data.size()) << c.name;
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), wav.begin() + 44)) << c.name;
        if (c.data.size() % 2 == 1) {
            EXPECT_EQ(wav.back(), 0) << c.name;
        }
    }
}

}  // namespace
}  // namespace quarvel
