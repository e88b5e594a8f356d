// The FM chip: its tables, register file, timers, envelopes, operators, DAC,
// LFO and the pitch of a rendered tone.
#include "runtime/ym2612.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarvel::Ym2612;

// A register write through the two bus ports, as the 68000 and the Z80 make it.
void poke(Ym2612& ym, int part, std::uint8_t reg, std::uint8_t value) {
    // Port 0 selects the register and port 1 carries its data. Both writes must name the same
    // part, because the chip keeps a separate selected register for part 0 and part 1.
    ym.write(part, 0, reg);
    ym.write(part, 1, value);
}

// Channel 0..5 into (part, register offset).
int part_of(int channel) { return channel / 3; }
// Both parts use the same three register offsets, so a channel is found by part and offset
// together. Channel 4 is part 1, offset 1.
std::uint8_t offset_of(int channel) { return static_cast<std::uint8_t>(channel % 3); }

// Register slot offsets of S1, S2, S3, S4 (the slots are in the order S1, S3, S2, S4).
constexpr std::uint8_t kSlotOffset[4] = {0x0, 0x8, 0x4, 0xC};

// The high byte goes first: the YM2612 holds block and upper frequency bits in a latch until the
// low byte arrives. For fnum 0x43A and block 4 the writes are 0x24 (4 << 3 | 4) and 0x3A. The
// frequency number must stay below 0x800, or its upper bits would spill into the block field.
void set_frequency(Ym2612& ym, int channel, std::uint16_t fnum, std::uint8_t block) {
    poke(ym, part_of(channel), static_cast<std::uint8_t>(0xA4 + offset_of(channel)),
         static_cast<std::uint8_t>(block << 3 | fnum >> 8));
    poke(ym, part_of(channel), static_cast<std::uint8_t>(0xA0 + offset_of(channel)),
         static_cast<std::uint8_t>(fnum & 0xFF));
}

// `op` counts S1 to S4 as 0 to 3, and kSlotOffset turns that into the register order. For channel
// 4, op 1 and base 0x30 the register is 0x30 + 8 + 1 = 0x39 in part 1.
void set_op(Ym2612& ym, int channel, int op, std::uint8_t base, std::uint8_t value) {
    poke(ym, part_of(channel),
         static_cast<std::uint8_t>(base + kSlotOffset[op] + offset_of(channel)), value);
}

// One loud carrier S1 (algorithm 7, instant attack, no decay); the other operators muted.
void setup_tone(Ym2612& ym, int channel, std::uint16_t fnum, std::uint8_t block, std::uint8_t mul) {
    // The value also sets feedback to 0, so S1 gives a plain sine unless a test writes this
    // register again.
    poke(ym, part_of(channel), static_cast<std::uint8_t>(0xB0 + offset_of(channel)), 0x07);
    for (int op = 0; op < 4; ++op) {
        set_op(ym, channel, op, 0x30, mul);
        // Total level 127 adds 127 * 8 = 1016 of attenuation. Output is already zero from 832 on,
        // so these operators stay silent even when their envelope is fully open.
        set_op(ym, channel, op, 0x40, op == 0 ? 0 : 127);
        // Attack rate 31 gives rate 62 even at key code 0, which is above the limit of 61 for an
        // instant attack. The level is therefore 0 as soon as the key goes on.
        set_op(ym, channel, op, 0x50, 31);
        set_op(ym, channel, op, 0x60, 0);
        set_op(ym, channel, op, 0x70, 0);
        // Sustain level 0 with release rate 15. The decay may pass into the sustain phase at this
        // level, but with both rates at 0 the tone keeps its full volume for as long as a test
        // renders.
        set_op(ym, channel, op, 0x80, 0x0F);
    }
    set_frequency(ym, channel, fnum, block);
}

// The key register exists in part 0 alone and serves all six channels. Its low three bits skip the
// value 3, so channels 3 to 5 are written as 4 to 6: channel 5 gives 0x10 | 4 | 2 = 0x16. The
// write carries the key state of all four operators, so S2 to S4 of this channel are released by
// it.
void key_on_s1(Ym2612& ym, int channel) {
    poke(ym, 0, 0x28,
         static_cast<std::uint8_t>(0x10 | (channel >= 3 ? 4 : 0) | offset_of(channel)));
}

// The samples are interleaved, left then right, so the result holds 2 * samples values. generate()
// appends to its vector, and a new one here makes the result hold just this call's samples.
std::vector<std::int16_t> render(Ym2612& ym, int samples) {
    std::vector<std::int16_t> out;
    ym.generate(samples, out);
    return out;
}

TEST(Ym2612, TablesHoldTheLogSineAndExponentValues) {
    auto const& t = quarvel::Ym2612::tables();
    EXPECT_EQ(t.logsin[0], 2137);
    EXPECT_EQ(t.logsin[1], 1731);
    EXPECT_EQ(t.logsin[255], 0);
    EXPECT_EQ(t.exp[0], 0);
    EXPECT_EQ(t.exp[255], 1018);
    // The reverse iterators check that logsin falls from index 0 to 255, while exp rises. The end
    // values follow from the formulas: (2^(255/256) - 1) * 1024 rounds to 1018, and the sine of
    // the first step, about 0.00307, gives -256 * log2 = 2137.
    EXPECT_TRUE(std::is_sorted(t.logsin.rbegin(), t.logsin.rend()));
    EXPECT_TRUE(std::is_sorted(t.exp.begin(), t.exp.end()));
}

TEST(Ym2612, TablesAreBuiltOnceForAllThreads) {
    std::vector<quarvel::Ym2612::Tables const*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The vector has its final size before the threads start and each thread writes just its
        // own element, so the threads share no data except the tables under test.
        threads.emplace_back([&seen, i] { seen[i] = &quarvel::Ym2612::tables(); });
    }
    // The joins must come before the comparison, since they make the threads' writes to `seen`
    // visible here. Equal addresses then show that one table object serves all callers.
    for (auto& thread : threads) thread.join();
    for (auto const* p : seen) EXPECT_EQ(p, &quarvel::Ym2612::tables());
}

TEST(Ym2612, KeyCodeFollowsBlockAndTopFrequencyBits) {
    // These two checks run at compile time, so key_code must remain constexpr.
    static_assert(quarvel::Ym2612::key_code(0, 0) == 0);
    static_assert(quarvel::Ym2612::key_code(0x7FF, 7) == 31);
    struct Case {
        std::uint16_t fnum;
        std::uint8_t block;
        std::int32_t kc;
    };
    // The key code is block * 4 plus a value from 0 to 3 taken from the top four bits of the
    // frequency number. 0x400 has top bits 8, which give 2, so block 4 yields 18. 0x380 has top
    // bits 7, which give 1, and 0x480 has 9, which give 3. 0x300 and 0x07F both give 0.
    constexpr Case kCases[] = {
        {0x400, 4, 18}, {0x780, 0, 3}, {0x380, 1, 5}, {0x300, 0, 0}, {0x480, 2, 11}, {0x07F, 3, 12},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(quarvel::Ym2612::key_code(c.fnum, c.block), c.kc)
            << c.fnum << " block " << int(c.block);
    }
}

TEST(Ym2612, PhaseStepsFollowFrequencyDetuneAndMultiple) {
    struct Case {
        char const* name;
        std::uint16_t fnum;
        std::uint8_t block;
        std::uint8_t dt_mul;
        std::uint32_t step;
    };
    // The step is fnum << block >> 1, plus the detune, cut to 17 bits, then times the multiple and
    // cut to 20 bits. Multiple 0 means one half. For the top case 2047 << 7 >> 1 is 131008, detune
    // adds 22 to make 131030, and times 15 that is 1965450, which wraps to 916874. At frequency 0
    // a detune of -1 wraps to 0x1FFFF before the multiple applies, so halving it gives 0xFFFF.
    constexpr Case kCases[] = {
        {"plain", 0x400, 4, 0x01, 8192},
        {"mul 0 halves", 0x400, 4, 0x00, 4096},
        {"mul 3", 0x400, 4, 0x03, 24576},
        {"dt 1 adds", 0x400, 4, 0x11, 8195},
        {"dt 5 subtracts", 0x400, 4, 0x51, 8189},
        {"dt 3 at top key code", 0x7FF, 7, 0x31, 131030},
        {"mul 15 wraps to 20 bits", 0x7FF, 7, 0x3F, 916874},
        {"negative detune of zero wraps to 17 bits", 0x000, 0, 0x61, 0x1FFFF},
        {"negative detune of zero, mul 0", 0x000, 0, 0x60, 0xFFFF},
        {"block 0 truncates", 0x001, 0, 0x01, 0},
    };
    for (Case const& c : kCases) {
        Ym2612 ym;
        set_op(ym, 1, 0, 0x30, c.dt_mul);
        set_frequency(ym, 1, c.fnum, c.block);
        EXPECT_EQ(ym.ch[1].ops[0].step, c.step) << c.name;
    }
}

TEST(Ym2612, OperatorRegistersReachTheirSlotAndFields) {
    Ym2612 ym;
    // Slot offsets 0, 4, 8, 12 are S1, S3, S2, S4.
    struct Case {
        int part;
        std::uint8_t reg;
        int channel;
        int op;
    };
    constexpr Case kCases[] = {
        {0, 0x30, 0, 0}, {0, 0x34, 0, 2}, {0, 0x38, 0, 1}, {0, 0x3C, 0, 3},
        {0, 0x32, 2, 0}, {1, 0x31, 4, 0}, {1, 0x3E, 5, 3},
    };
    for (Case const& c : kCases) {
        // A new chip for each case, because the loops below expect zero in the 23 operators that
        // were not addressed, and values from the previous case would break that.
        ym = Ym2612{};
        // write_reg() takes part, register and value at once and does not go through the address
        // latch that poke() uses. 0x5A puts different values in the two halves, 5 in the detune
        // and 0xA in the multiple, so swapped fields would show.
        ym.write_reg(c.part, c.reg, 0x5A);
        for (int ch = 0; ch < 6; ++ch) {
            for (int op = 0; op < 4; ++op) {
                Ym2612::Op const& o = ym.ch[ch].ops[op];
                bool const target = ch == c.channel && op == c.op;
                EXPECT_EQ(o.dt, target ? 5 : 0)
                    << "reg " << int(c.reg) << " ch " << ch << " op " << op;
                EXPECT_EQ(o.mul, target ? 0xA : 0)
                    << "reg " << int(c.reg) << " ch " << ch << " op " << op;
            }
        }
    }

    ym = Ym2612{};
    // Several of these values also set bits outside the fields, which must be masked off. 0xFF
    // leaves 0x7F as total level, 0xFF at 0x70 leaves 0x1F as d2r, and 0xFB at 0x90 leaves 0xB.
    // 0xDF splits into ks 3 and ar 0x1F, and 0x9F into the AM bit and d1r 0x1F.
    poke(ym, 0, 0x40, 0xFF);
    poke(ym, 0, 0x50, 0xDF);
    poke(ym, 0, 0x60, 0x9F);
    poke(ym, 0, 0x70, 0xFF);
    poke(ym, 0, 0x80, 0xA7);
    poke(ym, 0, 0x90, 0xFB);
    Ym2612::Op const& o = ym.ch[0].ops[0];
    EXPECT_EQ(o.tl, 0x7F);
    EXPECT_EQ(o.ks, 3);
    EXPECT_EQ(o.ar, 0x1F);
    EXPECT_EQ(o.am, 1);
    EXPECT_EQ(o.d1r, 0x1F);
    EXPECT_EQ(o.d2r, 0x1F);
    EXPECT_EQ(o.sl, 0xA);
    EXPECT_EQ(o.rr, 0x7);
    EXPECT_EQ(o.ssg, 0xB);

    poke(ym, 1, 0xB1, 0x3D);  // channel 5: feedback 7, algorithm 5
    poke(ym, 1, 0xB5, 0x96);  // left only, AMS 1, PMS 6
    // Registers 0xB1 and 0xB5 in part 1 belong to offset 1 there, which is index 4 when channels
    // count from 0.
    EXPECT_EQ(ym.ch[4].feedback, 7);
    EXPECT_EQ(ym.ch[4].algorithm, 5);
    EXPECT_EQ(ym.ch[4].left, 1);
    EXPECT_EQ(ym.ch[4].right, 0);
    EXPECT_EQ(ym.ch[4].ams, 1);
    EXPECT_EQ(ym.ch[4].pms, 6);
}

TEST(Ym2612, IgnoredWritesChangeNothing) {
    struct Case {
        char const* name;
        int part;
        std::uint8_t reg;
        std::uint8_t value;
    };
    constexpr Case kCases[] = {
        {"key on with channel bits 3", 0, 0x28, 0xF3},
        {"key on with channel bits 7", 0, 0x28, 0xF7},
        {"key on from part 1", 1, 0x28, 0xF0},
        {"timer A from part 1", 1, 0x24, 0xFF},
        {"DAC enable from part 1", 1, 0x2B, 0x80},
        {"fourth channel slot", 0, 0x33, 0x7F},
        {"fourth channel frequency", 0, 0xA3, 0x7F},
        {"special frequency from part 1", 1, 0xA9, 0x7F},
        {"special high latch from part 1", 1, 0xAD, 0x3F},
        {"unused register", 0, 0x21, 0xFF},
        {"register above 0xB7", 0, 0xB8, 0xFF},
    };
    // Each case writes a value that would leave a trace in one of the fields below if it were
    // accepted: 0x33 and 0xA3 would fall on a fourth channel that the part does not have, and the
    // timer, DAC and key registers answer in part 0 alone.
    for (Case const& c : kCases) {
        Ym2612 ym;
        poke(ym, c.part, c.reg, c.value);
        Ym2612 const fresh;
        for (int ch = 0; ch < 6; ++ch) {
            for (int op = 0; op < 4; ++op) {
                EXPECT_FALSE(ym.ch[ch].ops[op].keyed) << c.name;
                EXPECT_EQ(ym.ch[ch].ops[op].tl, 0) << c.name;
                EXPECT_EQ(ym.ch[ch].ops[op].mul, 0) << c.name;
            }
            EXPECT_EQ(ym.ch[ch].fnum, 0) << c.name;
        }
        EXPECT_EQ(ym.timer_a, 0) << c.name;
        EXPECT_FALSE(ym.dac_on) << c.name;
        // Compared with an untouched chip, so the check holds whatever start values the special
        // frequencies have.
        EXPECT_EQ(ym.ch3_fnum, fresh.ch3_fnum) << c.name;
        EXPECT_EQ(ym.ch3_fnum_hi, 0) << c.name;
        EXPECT_FALSE(ym.lfo_on) << c.name;
    }
}

TEST(Ym2612, KeyRegisterSelectsChannelAndOperators) {
    struct Case {
        std::uint8_t value;
        int channel;
        bool keyed[4];
    };
    // The upper four bits are S1, S2, S3, S4 from bit 4 upwards, in plain order, unlike the
    // operator registers where S3 comes before S2. 0x26 has bit 5 set and channel bits 6, so it
    // keys S2 of channel 5. The operators whose bits are 0 must stay released.
    constexpr Case kCases[] = {
        {0xF0, 0, {true, true, true, true}},    {0x14, 3, {true, false, false, false}},
        {0x26, 5, {false, true, false, false}}, {0x82, 2, {false, false, false, true}},
        {0x41, 1, {false, false, true, false}},
    };
    for (Case const& c : kCases) {
        Ym2612 ym;
        poke(ym, 0, 0x28, c.value);
        for (int ch = 0; ch < 6; ++ch) {
            for (int op = 0; op < 4; ++op) {
                bool const expected = ch == c.channel && c.keyed[op];
                EXPECT_EQ(ym.ch[ch].ops[op].keyed, expected)
                    << "value " << int(c.value) << " ch " << ch << " op " << op;
            }
        }
    }
}

TEST(Ym2612, TimerOverflowPeriods) {
    struct Case {
        char const* name;
        bool timer_b;
        std::uint16_t value;
        int period;
    };
    // Timer A overflows after 1024 - value samples and timer B after (256 - value) * 16. So A at
    // 1000 takes 24 samples and B at 250 takes 6 * 16 = 96.
    constexpr Case kCases[] = {
        {"A 1023 every sample", false, 1023, 1},
        {"A 1000", false, 1000, 24},
        {"A 0", false, 0, 1024},
        {"B 255 every 16 samples", true, 255, 16},
        {"B 250", true, 250, 96},
        {"B 0", true, 0, 4096},
    };
    for (Case const& c : kCases) {
        Ym2612 ym;
        std::uint8_t const flag = c.timer_b ? 2 : 1;
        if (c.timer_b) {
            poke(ym, 0, 0x26, static_cast<std::uint8_t>(c.value));
            // In register 0x27 bits 0 and 1 run timers A and B, bits 2 and 3 let them set their
            // flags, and bits 4 and 5 clear the flags. 0x0A is run and enable for B, 0x05 the same
            // for A.
            poke(ym, 0, 0x27, 0x0A);
        } else {
            // Timer A has a 10-bit value: the upper eight bits go to 0x24 and the lower two to
            // 0x25. 1000 becomes 250 and 0.
            poke(ym, 0, 0x24, static_cast<std::uint8_t>(c.value >> 2));
            poke(ym, 0, 0x25, static_cast<std::uint8_t>(c.value & 3));
            poke(ym, 0, 0x27, 0x05);
        }
        std::vector<int> overflow_at;
        // Ticking one sample at a time gives the exact sample of each overflow. Three periods show
        // that the timer reloads by itself and that clearing the flag does not shift its count.
        for (int sample = 1; sample <= 3 * c.period; ++sample) {
            ym.tick_timers(1);
            if (ym.read_status() & flag) {
                overflow_at.push_back(sample);
                // Clearing the flag keeps the enable bits, so the timer runs on.
                poke(ym, 0, 0x27, static_cast<std::uint8_t>(c.timer_b ? 0x2A : 0x15));
            }
        }
        EXPECT_EQ(overflow_at, (std::vector<int>{c.period, 2 * c.period, 3 * c.period})) << c.name;
    }
}

TEST(Ym2612, TimerFlagNeedsItsEnableBitAndStaysUntilCleared) {
    Ym2612 ym;
    poke(ym, 0, 0x24, 0xFF);
    poke(ym, 0, 0x25, 0x03);
    poke(ym, 0, 0x26, 0xFF);
    poke(ym, 0, 0x27, 0x03);  // both running, neither flag enabled
    // Timer A overflows on each of these 64 samples and timer B four times, yet with the enable
    // bits off no flag is set.
    ym.tick_timers(64);
    EXPECT_EQ(ym.read_status(), 0);
    poke(ym, 0, 0x27, 0x0F);
    // The 64 samples before were four whole periods of timer B, and rewriting the register does
    // not restart it, so 16 more samples bring exactly one further overflow.
    ym.tick_timers(16);
    EXPECT_EQ(ym.read_status(), 3);
    poke(ym, 0, 0x27, 0x00);  // stopping the timers leaves the flags set
    ym.tick_timers(100);
    EXPECT_EQ(ym.read_status(), 3);
    // Each clear bit acts on its own flag: bit 4 removes flag 1 and leaves the 2 of timer B, which
    // bit 5 then removes.
    poke(ym, 0, 0x27, 0x10);
    EXPECT_EQ(ym.read_status(), 2);
    poke(ym, 0, 0x27, 0x20);
    EXPECT_EQ(ym.read_status(), 0);
}

TEST(Ym2612, StartingARunningTimerDoesNotRestartIt) {
    Ym2612 ym;
    poke(ym, 0, 0x24, 0xFA);  // 1000: period 24
    poke(ym, 0, 0x27, 0x05);
    ym.tick_timers(10);
    poke(ym, 0, 0x27, 0x05);
    // Writing the run bit again while the timer runs leaves the count at 10. The overflow
    // therefore still comes at sample 10 + 13 + 1 = 24 after the first start.
    EXPECT_EQ(ym.timer_a_count, 10);
    ym.tick_timers(13);
    EXPECT_EQ(ym.read_status(), 0);
    ym.tick_timers(1);
    EXPECT_EQ(ym.read_status(), 1);
    // Stop and start again: the count starts over.
    ym.tick_timers(5);
    // The count starts over when the run bit goes from 0 to 1, so the stop in between is needed
    // here.
    poke(ym, 0, 0x27, 0x00);
    poke(ym, 0, 0x27, 0x05);
    EXPECT_EQ(ym.timer_a_count, 0);
}

TEST(Ym2612, GenerateAdvancesTheTimersLikeTickTimers) {
    Ym2612 a;
    poke(a, 0, 0x24, 0xF0);
    poke(a, 0, 0x26, 0xF8);
    poke(a, 0, 0x27, 0x0F);
    // The copy is taken after the timers are started, so both chips begin from the same state and
    // differ only in how they are advanced.
    Ym2612 b = a;
    std::vector<std::int16_t> out;
    // Timer A at 960 has a period of 64 samples, so it overflows in the middle of the block of
    // 100. This checks that generate() handles an overflow inside a block as tick_timers() does.
    // Timer B, with a period of 128, does not get there in 111 samples.
    for (int n : {1, 7, 100, 3}) {
        a.generate(n, out);
        b.tick_timers(n);
        EXPECT_EQ(a.timer_a_count, b.timer_a_count) << n;
        EXPECT_EQ(a.timer_b_count, b.timer_b_count) << n;
        EXPECT_EQ(a.status, b.status) << n;
    }
    EXPECT_EQ(out.size(), 2u * 111u);
}

TEST(Ym2612, CsmModeKeysChannelThreeOnEachOverflow) {
    for (bool csm : {false, true}) {
        Ym2612 ym;
        // With attack rate 31 a key on opens the envelope at once. The key on and key off of one
        // overflow then leave a visible trace: level 0 although the operator is released again. A
        // slower attack would leave the level at 1023 in both modes.
        for (int op = 0; op < 4; ++op) set_op(ym, 2, op, 0x50, 31);
        poke(ym, 0, 0x24, 0xFF);
        poke(ym, 0, 0x25, 0x03);
        // 0x85 adds bit 7, the CSM mode, to run and enable of timer A. At value 1023 the single
        // tick below is one overflow.
        poke(ym, 0, 0x27, csm ? 0x85 : 0x05);
        ym.tick_timers(1);
        for (Ym2612::Op const& op : ym.ch[2].ops) {
            EXPECT_EQ(op.env, csm ? 0 : 1023) << "csm " << csm;
            EXPECT_EQ(op.eg_phase, 3) << "csm " << csm;
            EXPECT_FALSE(op.keyed) << "csm " << csm;
        }
        EXPECT_EQ(ym.ch[1].ops[0].env, 1023);
    }
}

TEST(Ym2612, InstantAttackWhenTheRateExceeds61) {
    struct Case {
        char const* name;
        std::uint8_t ar;
        std::uint8_t ks;
        std::uint16_t fnum;
        std::uint8_t block;
        int phase;
    };
    // The rate is 2 * ar plus the key code shifted right by 3 - ks, and above 61 the attack is
    // instant. ar 30 at key code 31 gives 60 + 3 = 63, which is enough. ar 29 gives 58 + 3 = 61
    // with ks 0, just too low, and passes with ks 1, which adds 7. ar 0 stays out whatever the key
    // code adds.
    constexpr Case kCases[] = {
        {"ar 31 at key code 0", 31, 0, 0, 0, 1},
        {"ar 30 at key code 0", 30, 0, 0, 0, 0},
        {"ar 30 at key code 31", 30, 0, 0x7FF, 7, 1},
        {"ar 29 at key code 31, ks 0", 29, 0, 0x7FF, 7, 0},
        {"ar 29 at key code 31, ks 1", 29, 1, 0x7FF, 7, 1},
        {"ar 0 never attacks at once", 0, 3, 0x7FF, 7, 0},
    };
    for (Case const& c : kCases) {
        Ym2612 ym;
        set_op(ym, 0, 0, 0x50, static_cast<std::uint8_t>(c.ks << 6 | c.ar));
        // The frequency must be set before the key on, since the key code derived from it takes
        // part in the choice between instant and gradual attack.
        set_frequency(ym, 0, c.fnum, c.block);
        // A phase other than 0 beforehand, so that the check below proves that key on resets it.
        ym.ch[0].ops[0].phase = 0x12345;
        poke(ym, 0, 0x28, 0x10);
        Ym2612::Op const& op = ym.ch[0].ops[0];
        EXPECT_TRUE(op.keyed) << c.name;
        EXPECT_EQ(op.phase, 0u) << c.name;
        EXPECT_EQ(op.eg_phase, c.phase) << c.name;
        EXPECT_EQ(op.env, c.phase == 1 ? 0 : 1023) << c.name;
    }
}

TEST(Ym2612, KeyOnWhileKeyedAndKeyOffWhileReleasedChangeNothing) {
    Ym2612 ym;
    set_op(ym, 0, 0, 0x50, 31);
    poke(ym, 0, 0x28, 0x10);
    ym.ch[0].ops[0].phase = 0x5000;
    // Phase, level and envelope state are set by hand to values that a new key on would overwrite.
    // The second write with the same key bit must leave them alone, as the chip reacts to a change
    // of the key and not to the write itself.
    ym.ch[0].ops[0].env = 40;
    ym.ch[0].ops[0].eg_phase = 2;
    poke(ym, 0, 0x28, 0x10);
    EXPECT_EQ(ym.ch[0].ops[0].phase, 0x5000u);
    EXPECT_EQ(ym.ch[0].ops[0].eg_phase, 2);
    poke(ym, 0, 0x28, 0x00);
    EXPECT_EQ(ym.ch[0].ops[0].eg_phase, 3);
    EXPECT_FALSE(ym.ch[0].ops[0].keyed);
    // Moved out of release by hand while the key is up. If the next key off acted on a released
    // operator it would put the state back to 3.
    ym.ch[0].ops[0].eg_phase = 1;
    poke(ym, 0, 0x28, 0x00);
    EXPECT_EQ(ym.ch[0].ops[0].eg_phase, 1);
}

TEST(Ym2612, AttackFallsExponentiallyToDecay) {
    Ym2612 ym;
    set_op(ym, 0, 0, 0x50, 0xDC);  // ks 3, ar 28: rate 56, four per step
    poke(ym, 0, 0x28, 0x10);
    Ym2612::Op const& op = ym.ch[0].ops[0];
    ASSERT_EQ(op.eg_phase, 0);
    ASSERT_EQ(op.env, 1023);
    // Each step takes off (level + 1) * 4 / 16, rounded up. From 1023 that is 256, leaving 767,
    // then 192, leaving 575. At 242 it is 60.75, taken as 61, leaving 181.
    constexpr std::int32_t kExpected[] = {767, 575, 431, 323, 242, 181, 135};
    for (std::int32_t expected : kExpected) {
        ym.step_envelopes();
        EXPECT_EQ(op.env, expected);
        EXPECT_EQ(op.eg_phase, 0);
    }
    int steps = 0;
    // The limit of 100 steps ends the loop with a failed check if the attack never finishes.
    // Rounding up the amount taken off lets the level reach 0 instead of stalling just above it.
    while (op.eg_phase == 0 && steps < 100) {
        ym.step_envelopes();
        ++steps;
    }
    EXPECT_EQ(op.eg_phase, 1);
    EXPECT_EQ(op.env, 0);
}

TEST(Ym2612, DecaySustainAndReleasePhases) {
    struct Case {
        char const* name;
        std::uint8_t sl;
        int decay_steps;
    };
    // The sustain level counts in units of 32, except that 15 stands for 31 units: 15 gives 992,
    // not 480. At one per step the number of steps equals the level where decay ends.
    constexpr Case kCases[] = {
        {"sl 1 ends at 32", 1, 32},
        {"sl 7 ends at 224", 7, 224},
        {"sl 15 ends at 992", 15, 992},
    };
    for (Case const& c : kCases) {
        Ym2612 ym;
        set_op(ym, 0, 0, 0x50, 31);
        set_op(ym, 0, 0, 0x60, 24);  // rate 48: one per step
        set_op(ym, 0, 0, 0x70, 0);
        set_op(ym, 0, 0, 0x80, static_cast<std::uint8_t>(c.sl << 4 | 0xF));
        poke(ym, 0, 0x28, 0x10);
        Ym2612::Op const& op = ym.ch[0].ops[0];
        ASSERT_EQ(op.eg_phase, 1) << c.name;
        // Starting at 1 runs one step less than the decay needs, so the next step alone must both
        // reach the level and change the phase.
        for (int i = 1; i < c.decay_steps; ++i) ym.step_envelopes();
        EXPECT_EQ(op.eg_phase, 1) << c.name;
        EXPECT_EQ(op.env, c.decay_steps - 1) << c.name;
        ym.step_envelopes();
        EXPECT_EQ(op.eg_phase, 2) << c.name;
        EXPECT_EQ(op.env, c.decay_steps) << c.name;
        // A zero sustain rate holds the level.
        for (int i = 0; i < 50; ++i) ym.step_envelopes();
        EXPECT_EQ(op.env, c.decay_steps) << c.name;
        // Release rate 15 is register 31: rate 62, eight per step, capped at 1023.
        poke(ym, 0, 0x28, 0x00);
        EXPECT_EQ(op.eg_phase, 3) << c.name;
        ym.step_envelopes();
        EXPECT_EQ(op.env, c.decay_steps + 8) << c.name;
        // At eight per step 200 steps could add 1600, far more than what is left in each case, so
        // the level has to stop at 1023.
        for (int i = 0; i < 200; ++i) ym.step_envelopes();
        EXPECT_EQ(op.env, 1023) << c.name;
    }
}

TEST(Ym2612, LowRatesStepOnlyOnTheirCounterMultiples) {
    Ym2612 ym;
    set_op(ym, 0, 0, 0x50, 31);
    set_op(ym, 0, 0, 0x60, 1);  // rate 2: every 2048 steps, row 2
    set_op(ym, 0, 0, 0x80, 0xF0);
    poke(ym, 0, 0x28, 0x10);
    Ym2612::Op const& op = ym.ch[0].ops[0];
    // Rate 2 acts when the step counter is a multiple of 2048. Stopping at 2047 means that each
    // block of 2048 steps below contains exactly one such multiple.
    for (int i = 0; i < 2047; ++i) ym.step_envelopes();
    EXPECT_EQ(op.env, 0);
    // Row 2 is 0 1 1 1 0 1 1 1, indexed by the counter's bits 11-13.
    constexpr std::int32_t kAfter[] = {1, 2, 3, 3, 4};
    // The counter passes 2048, 4096, 6144, 8192 and 10240, which select row entries 1, 2, 3, 4 and
    // 5. Entry 4 is 0, so the level stays at 3 on the fourth round.
    for (std::int32_t expected : kAfter) {
        for (int i = 0; i < 2048; ++i) ym.step_envelopes();
        EXPECT_EQ(op.env, expected);
    }
    EXPECT_EQ(ym.eg_count, 2047u + 5u * 2048u);
}

TEST(Ym2612, AZeroRateChecksItsPhaseOnEvery2048thStep) {
    struct Case {
        char const* name;
        int phase;  // at the start, with the level `env`
        std::int32_t env;
        std::uint8_t ar, d1r, d2r, sl;
        int phase_after;         // from step 2048 on
        std::int32_t env_after;  // after step 2049
    };
    // The sustain level is again in units of 32, so sl 3 is 96: a level of 100 has passed it and 0
    // has not. The rates of the following phase are 24 where a change is expected, which makes the
    // level rise by one right after it.
    constexpr Case kCases[] = {
        // d2r 24 at key code 0 is rate 48: one per step.
        {"decay at its sustain level 0 moves to sustain", 1, 0, 31, 0, 24, 0, 2, 1},
        {"decay above its sustain level moves to sustain", 1, 100, 31, 0, 24, 3, 2, 101},
        {"decay below its sustain level stays", 1, 0, 31, 0, 24, 3, 1, 0},
        {"attack at level 0 moves to decay", 0, 0, 0, 24, 0, 15, 1, 1},
        {"attack above level 0 stays", 0, 500, 0, 24, 0, 15, 0, 500},
        {"sustain holds its level", 2, 300, 31, 0, 0, 0, 2, 300},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Ym2612 ym;
        set_op(ym, 0, 0, 0x50, c.ar);
        set_op(ym, 0, 0, 0x60, c.d1r);
        set_op(ym, 0, 0, 0x70, c.d2r);
        set_op(ym, 0, 0, 0x80, static_cast<std::uint8_t>(c.sl << 4 | 0xF));
        Ym2612::Op& op = ym.ch[0].ops[0];
        // The state is set directly, because a key on would reset the phase and, with ar 31, also
        // the level that each case wants to start from.
        op.keyed = true;
        op.eg_phase = c.phase;
        op.env = c.env;
        for (int i = 0; i < 2047; ++i) ym.step_envelopes();
        EXPECT_EQ(op.eg_phase, c.phase);
        EXPECT_EQ(op.env, c.env);
        ym.step_envelopes();
        ASSERT_EQ(ym.eg_count, 2048u);
        EXPECT_EQ(op.eg_phase, c.phase_after);
        // Step 2048 changes the phase but not the level. The rate of the new phase first acts on
        // the step after it, for example from 100 to 101.
        EXPECT_EQ(op.env, c.env);
        ym.step_envelopes();
        EXPECT_EQ(op.env, c.env_after);
    }
}

TEST(Ym2612, EnvelopesStepOnEveryThirdSample) {
    Ym2612 ym;
    std::vector<std::int16_t> out;
    ym.generate(2, out);
    EXPECT_EQ(ym.eg_count, 0u);
    // The third sample completes one envelope step although the first two came from an earlier
    // call, so the divider by three must carry over between calls to generate(). 303 samples make
    // 101 steps.
    ym.generate(1, out);
    EXPECT_EQ(ym.eg_count, 1u);
    ym.generate(300, out);
    EXPECT_EQ(ym.eg_count, 101u);
}

TEST(Ym2612, OperatorOutputFromTheTables) {
    struct Case {
        char const* name;
        std::uint32_t phase;
        std::int32_t m;
        std::int32_t env;
        std::uint8_t tl;
        std::uint8_t am_on;
        std::int32_t am;
        std::int32_t out;
    };
    // The upper ten bits of the 20-bit phase, plus m, pick the place in the sine, and indexes from
    // 512 on are negative. The attenuation is logsin + 4 * (env + 8 * tl + am), where each 256
    // halves the output. At the peak this is (1018 + 1024) * 4 = 8168. Level 832 adds 3328 = 13 *
    // 256, and 8168 >> 13 is 0, while 831 still leaves 1.
    constexpr Case kCases[] = {
        {"start of the sine", 0, 0, 0, 0, 0, 0, 25},
        {"quarter wave peak", 256 << 10, 0, 0, 0, 0, 0, 8168},
        {"three quarters trough", 768 << 10, 0, 0, 0, 0, 0, -8168},
        {"modulation moves the index", 0, 256, 0, 0, 0, 0, 8168},
        {"negative modulation", 0, -1, 0, 0, 0, 0, -25},
        {"total level attenuates by 8", 0, 0, 0, 1, 0, 0, 23},
        {"attenuation 831 still sounds", 256 << 10, 0, 831, 0, 0, 0, 1},
        {"attenuation 832 is silent", 256 << 10, 0, 832, 0, 0, 0, 0},
        {"amplitude modulation applies", 256 << 10, 0, 0, 0, 1, 126, 2088},
        {"amplitude modulation disabled", 256 << 10, 0, 0, 0, 0, 126, 8168},
        {"mixed", 100 << 10, 0, 100, 5, 0, 0, 1038},
        {"second half is negative", 600 << 10, 0, 0, 0, 0, 0, -4220},
        {"full attenuation", 256 << 10, 0, 1023, 0, 0, 0, 0},
    };
    for (Case const& c : kCases) {
        Ym2612::Op op;
        op.phase = c.phase;
        op.env = c.env;
        op.tl = c.tl;
        op.am = c.am_on;
        EXPECT_EQ(quarvel::Ym2612::op_output(op, c.m, c.am), c.out) << c.name;
    }
}

TEST(Ym2612, AlgorithmsSoundTheirCarriersOnly) {
    // Carriers per algorithm, bit 0 = S1 .. bit 3 = S4.
    constexpr std::uint8_t kCarrierBits[8] = {8, 8, 8, 8, 10, 14, 14, 15};
    for (int algorithm = 0; algorithm < 8; ++algorithm) {
        for (int op = 0; op < 4; ++op) {
            Ym2612 ym;
            setup_tone(ym, 0, 0x400, 4, 1);
            // This undoes the muting by setup_tone(), so an operator's silence can come only from
            // its key or from the algorithm.
            for (int k = 0; k < 4; ++k) set_op(ym, 0, k, 0x40, 0);
            poke(ym, 0, 0xB0, static_cast<std::uint8_t>(algorithm));
            // One operator is keyed at a time. An unkeyed operator rests at level 1023 and gives
            // 0, so a modulator alone has no carrier to be heard through. The tone has 128 samples
            // per cycle, and 400 samples cover three of them.
            poke(ym, 0, 0x28, static_cast<std::uint8_t>(0x10 << op));
            auto const out = render(ym, 400);
            bool const sounds =
                std::any_of(out.begin(), out.end(), [](std::int16_t s) { return s != 0; });
            EXPECT_EQ(sounds, ((kCarrierBits[algorithm] >> op) & 1) != 0)
                << "algorithm " << algorithm << " op " << op;
        }
    }
}

// A channel with every operator at full level on the given algorithm, none keyed.
Ym2612 algorithm_channel(int algorithm) {
    Ym2612 ym;
    setup_tone(ym, 0, 0x400, 4, 1);
    for (int k = 0; k < 4; ++k) set_op(ym, 0, k, 0x40, 0);
    poke(ym, 0, 0xB0, static_cast<std::uint8_t>(algorithm));
    return ym;
}

// Each call builds a new chip, so two results start from the same phase and can differ only
// through the set of keyed operators. Bit 0 of `ops` is S1, and the shift moves the set to the key
// bits for channel 0.
std::vector<std::int16_t> render_keyed(int algorithm, unsigned ops) {
    Ym2612 ym = algorithm_channel(algorithm);
    poke(ym, 0, 0x28, static_cast<std::uint8_t>(ops << 4));
    return render(ym, 300);
}

TEST(Ym2612, ModulatorsFeedTheOperatorsTheirAlgorithmRoutes) {
    constexpr std::uint8_t kCarrierBits[8] = {8, 8, 8, 8, 10, 14, 14, 15};
    // Per algorithm and carrier, the operators that modulate it directly (bit 0 = S1).
    constexpr std::uint8_t kDirect[8][4] = {
        {0, 0, 0, 4}, {0, 0, 0, 4}, {0, 0, 0, 5}, {0, 0, 0, 6},
        {0, 1, 0, 4}, {0, 1, 1, 1}, {0, 1, 0, 0}, {0, 0, 0, 0},
    };
    for (int algorithm = 0; algorithm < 8; ++algorithm) {
        for (int carrier = 0; carrier < 4; ++carrier) {
            if (!((kCarrierBits[algorithm] >> carrier) & 1)) continue;
            for (int modulator = 0; modulator < 4; ++modulator) {
                // Carriers are skipped as modulators, since keying a second carrier would change
                // the sum by its own sound and say nothing about modulation.
                if ((kCarrierBits[algorithm] >> modulator) & 1) continue;
                // With just the carrier and one modulator keyed, the operators between them are
                // silent and pass nothing on. In algorithm 0 keying S1 beside S4 therefore changes
                // nothing, as S1 reaches S4 through S2 and S3. Only direct routes show up here.
                bool const changed = render_keyed(algorithm, 1u << carrier) !=
                                     render_keyed(algorithm, (1u << carrier) | (1u << modulator));
                EXPECT_EQ(changed, ((kDirect[algorithm][carrier] >> modulator) & 1) != 0)
                    << "algorithm " << algorithm << " modulator S" << modulator + 1 << " carrier S"
                    << carrier + 1;
            }
        }
        // With everything keyed, every modulator reaches the output along its route.
        for (int modulator = 0; modulator < 4; ++modulator) {
            if ((kCarrierBits[algorithm] >> modulator) & 1) continue;
            EXPECT_NE(render_keyed(algorithm, 0xF),
                      render_keyed(algorithm, 0xF & ~(1u << modulator)))
                << "algorithm " << algorithm << " without S" << modulator + 1;
        }
    }
}

TEST(Ym2612, ModulatorChangesTheCarrierWave) {
    Ym2612 plain;
    setup_tone(plain, 0, 0x400, 4, 1);
    for (int k = 0; k < 4; ++k) set_op(plain, 0, k, 0x40, 0);
    poke(plain, 0, 0xB0, 0x00);
    // Copied before either chip is keyed, so the two differ in the key write alone.
    Ym2612 modulated = plain;
    poke(plain, 0, 0x28, 0x80);      // S4 alone
    poke(modulated, 0, 0x28, 0xF0);  // the whole stack
    EXPECT_NE(render(plain, 200), render(modulated, 200));
}

TEST(Ym2612, FeedbackFeedsTheLatestTwoOutputsOfS1) {
    Ym2612 ym;
    setup_tone(ym, 0, 0x400, 4, 1);
    poke(ym, 0, 0xB0, 0x3F);  // feedback 7, algorithm 7
    key_on_s1(ym, 0);
    (void)render(ym, 2);
    Ym2612::Op probe = ym.ch[0].ops[0];
    // At feedback 7 the modulation is the sum of the last two outputs of S1, shifted right by 3.
    // It has to be read before the next render, which replaces both.
    std::int32_t const m = (ym.ch[0].fb_prev + ym.ch[0].fb_last) >> 3;
    // The chip advances the phase before it computes a sample, so the copy is moved one step by
    // hand. The mask is the 20-bit wrap of the phase.
    probe.phase = (probe.phase + probe.step) & 0xFFFFF;
    std::int32_t const expected = quarvel::Ym2612::op_output(probe, m, 0);
    (void)render(ym, 1);
    EXPECT_EQ(ym.ch[0].fb_last, expected);
    // Shows that feedback really changes this sample. If both values were equal, the check above
    // would pass without any feedback.
    EXPECT_NE(ym.ch[0].fb_last, quarvel::Ym2612::op_output(probe, 0, 0));
}

TEST(Ym2612, RenderedTonePitchMatchesFrequencyNumberAndBlock) {
    struct Case {
        char const* name;
        int channel;
        std::uint16_t fnum;
        std::uint8_t block;
        std::uint8_t mul;
    };
    constexpr Case kCases[] = {
        {"a near 440 Hz", 0, 0x43A, 4, 1}, {"mid", 1, 1000, 3, 1},  {"top fnum", 3, 0x7FF, 2, 1},
        {"mul 0 halves", 4, 600, 5, 0},    {"mul 3", 5, 300, 4, 3},
    };
    constexpr double kSampleRate = 53693175.0 / 1008.0;
    constexpr int kSamples = 53267;
    for (Case const& c : kCases) {
        Ym2612 ym;
        setup_tone(ym, c.channel, c.fnum, c.block, c.mul);
        key_on_s1(ym, c.channel);
        auto const out = render(ym, kSamples);
        std::vector<int> rising;
        for (int i = 1; i < kSamples; ++i) {
            // Even indexes are the left channel. A step from negative to zero or above marks one
            // rising crossing, which a sine has once per cycle.
            if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) rising.push_back(i);
        }
        // At least ten crossings are required before the period is computed, which also keeps the
        // divisor below above zero.
        ASSERT_GE(rising.size(), 10u) << c.name;
        // Measuring from the first to the last crossing leaves out the partial cycles at both
        // ends: n crossings enclose n - 1 periods. As a crossing is known only to a whole sample,
        // the long span is what makes 0.1 percent reachable.
        double const period = double(rising.back() - rising.front()) / double(rising.size() - 1);
        double const measured = kSampleRate / period;
        double const factor = c.mul == 0 ? 0.5 : c.mul;
        double const expected =
            c.fnum * std::exp2(c.block - 1.0) * 53267.03472222222 / 1048576.0 * factor;
        EXPECT_NEAR(measured, expected, expected * 0.001) << c.name;
        // voice() reports the pitch of the channel's frequency and block without the operator
        // multiple, so the factor is applied here.
        EXPECT_NEAR(ym.voice(c.channel).hz * factor, expected, 1e-9) << c.name;
    }
}

TEST(Ym2612, OutputScaleAndPanning) {
    struct Case {
        std::uint8_t pan;
        bool left;
        bool right;
    };
    constexpr Case kCases[] = {
        {0xC0, true, true}, {0x80, true, false}, {0x40, false, true}, {0x00, false, false}};
    for (Case const& c : kCases) {
        Ym2612 ym;
        setup_tone(ym, 2, 0x400, 4, 1);
        poke(ym, 0, 0xB6, c.pan);
        key_on_s1(ym, 2);
        auto const out = render(ym, 2000);
        std::int16_t max_l = 0, min_l = 0, max_r = 0, min_r = 0;
        for (std::size_t i = 0; i < out.size(); i += 2) {
            max_l = std::max(max_l, out[i]);
            min_l = std::min(min_l, out[i]);
            max_r = std::max(max_r, out[i + 1]);
            min_r = std::min(min_r, out[i + 1]);
        }
        // A full-level operator peaks at +-8168: shifted by 5 and scaled by 12.
        EXPECT_EQ(max_l, c.left ? 3060 : 0) << int(c.pan);
        // The trough is deeper than the peak is high because the right shift rounds down: 8168 >>
        // 5 is 255, times 12 is 3060, but -8168 >> 5 is -256, times 12 is -3072.
        EXPECT_EQ(min_l, c.left ? -3072 : 0) << int(c.pan);
        EXPECT_EQ(max_r, c.right ? 3060 : 0) << int(c.pan);
        EXPECT_EQ(min_r, c.right ? -3072 : 0) << int(c.pan);
    }
}

TEST(Ym2612, DacReplacesChannelSix) {
    struct Case {
        std::uint8_t data;
        std::int16_t sample;
    };
    // A data byte becomes (data - 128) * 24, so 0x80 is silence, 0xFF gives 127 * 24 = 3048 and
    // 0x00 gives -3072.
    constexpr Case kCases[] = {{0x80, 0},  {0xFF, 3048}, {0x00, -3072},
                               {0x81, 24}, {0x7F, -24},  {0xC0, 1536}};
    for (Case const& c : kCases) {
        Ym2612 ym;
        setup_tone(ym, 5, 0x400, 4, 1);
        // The channel is keyed first, so a constant output under the DAC proves that its tone is
        // replaced and not added. After the DAC is turned off the tone must come back.
        key_on_s1(ym, 5);
        poke(ym, 0, 0x2A, c.data);
        poke(ym, 0, 0x2B, 0x80);
        auto const out = render(ym, 300);
        for (std::int16_t s : out) ASSERT_EQ(s, c.sample) << "data " << int(c.data);
        poke(ym, 0, 0x2B, 0x00);
        auto const tone = render(ym, 300);
        EXPECT_TRUE(
            std::any_of(tone.begin(), tone.end(), [&](std::int16_t s) { return s != c.sample; }))
            << "data " << int(c.data);
    }
}

TEST(Ym2612, GainGlidesTowardItsTarget) {
    Ym2612 ym;
    setup_tone(ym, 0, 0x400, 7, 1);  // 16 samples per cycle
    key_on_s1(ym, 0);
    ym.gain[0] = 0.0f;
    auto const first = render(ym, 1024);
    // The gain moves by 1/2048 per sample, so 1024 samples cover half the way from 1 to 0.
    // Multiples of 1/2048 are exact in a float, which allows the comparison without a tolerance.
    EXPECT_EQ(ym.gain_now[0], 0.5f);
    EXPECT_EQ(ym.gain_now[1], 1.0f);
    auto const second = render(ym, 1024);
    EXPECT_EQ(ym.gain_now[0], 0.0f);
    auto const silent = render(ym, 500);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t s) { return s == 0; }));
    // Around half gain the peak is about half: 255 * 0.5 truncated, times 12.
    std::int16_t const peak = *std::max_element(second.begin(), second.begin() + 32);
    EXPECT_LE(peak, 127 * 12);
    EXPECT_GE(peak, 124 * 12);
    // Below full gain the level is truncated: 255 * (1 - 4 / 2048) at the first peak.
    EXPECT_EQ(*std::max_element(first.begin(), first.begin() + 32), 254 * 12);
    // Upward the level does not overshoot.
    ym.gain[0] = 0.25f;
    (void)render(ym, 1000);
    // From 0 the target is reached after 512 samples. The remaining 488 show that the gain then
    // stays there.
    EXPECT_EQ(ym.gain_now[0], 0.25f);
}

TEST(Ym2612, LfoStepsAtItsRateAndResetsWhenTurnedOff) {
    // Samples per LFO step for each rate. The phase has 128 positions, so at rate 7 a full cycle
    // takes 128 * 5 = 640 samples.
    constexpr std::int32_t kPeriods[8] = {108, 77, 71, 67, 62, 44, 8, 5};
    for (int rate = 0; rate < 8; ++rate) {
        Ym2612 ym;
        poke(ym, 0, 0x22, static_cast<std::uint8_t>(0x08 | rate));
        (void)render(ym, 3 * kPeriods[rate] - 1);
        EXPECT_EQ(ym.lfo_phase, 2) << rate;
        (void)render(ym, 1);
        EXPECT_EQ(ym.lfo_phase, 3) << rate;
        // The same rate without bit 3. Turning the LFO off must set its position back to 0 and
        // hold it there, which the render below confirms.
        poke(ym, 0, 0x22, static_cast<std::uint8_t>(rate));
        EXPECT_FALSE(ym.lfo_on);
        EXPECT_EQ(ym.lfo_phase, 0) << rate;
        (void)render(ym, 2 * kPeriods[rate]);
        EXPECT_EQ(ym.lfo_phase, 0) << rate;
    }
    Ym2612 ym;
    poke(ym, 0, 0x22, 0x0F);
    (void)render(ym, 128 * 5);
    EXPECT_EQ(ym.lfo_phase, 0);
}

TEST(Ym2612, LfoPitchModulationScalesThePhaseStep) {
    Ym2612 ym;
    // No key is pressed in this test. The phase advances for a released operator too, so the steps
    // can be read from it directly.
    set_op(ym, 0, 0, 0x30, 0x01);
    set_frequency(ym, 0, 0x400, 4);  // step 8192
    poke(ym, 0, 0xB4, 0xC7);         // PMS 7: 80 cents
    poke(ym, 0, 0x22, 0x0F);         // LFO on, 5 samples per step
    (void)render(ym, 4);
    EXPECT_EQ(ym.ch[0].ops[0].phase, 4u * 8192u);
    // LFO position 1: 2^(80 / 32 / 1200) times 8192, truncated, is 8203.
    (void)render(ym, 1);
    // The LFO moves to position 1 on the fifth sample before that sample's phase step, so the
    // longer step already counts here: 4 * 8192 + 8203 = 40971.
    EXPECT_EQ(ym.ch[0].ops[0].phase, 40971u);
    (void)render(ym, 1);
    EXPECT_EQ(ym.ch[0].ops[0].phase, 49174u);
    // Without PMS the LFO leaves the step alone.
    Ym2612 still;
    set_op(still, 0, 0, 0x30, 0x01);
    set_frequency(still, 0, 0x400, 4);
    poke(still, 0, 0x22, 0x0F);
    (void)render(still, 6);
    EXPECT_EQ(still.ch[0].ops[0].phase, 6u * 8192u);
}

TEST(Ym2612, LfoAmplitudeModulationLowersEnabledOperators) {
    auto peak_after_lfo = [](std::uint8_t ams) {
        Ym2612 ym;
        setup_tone(ym, 0, 0x400, 7, 1);  // 16 samples per cycle
        set_op(ym, 0, 0, 0x60, 0x80);    // AM on for S1
        poke(ym, 0, 0xB4, static_cast<std::uint8_t>(0xC0 | ams << 4));
        poke(ym, 0, 0x22, 0x0F);
        key_on_s1(ym, 0);
        (void)render(ym, 64 * 5);  // LFO position 64: amplitude value 126
        auto const out = render(ym, 32);
        return *std::max_element(out.begin(), out.end());
    };
    std::int16_t const none = peak_after_lfo(0);
    std::int16_t const deep = peak_after_lfo(3);
    EXPECT_EQ(none, 3060);
    // At value 126 the peak operator output is 2088, and (2088 >> 5) * 12 = 780. The limit is 3060
    // * 35 / 100 = 1071, which leaves room for the LFO moving on a few positions during the 32
    // samples.
    EXPECT_LT(deep, none * 35 / 100);
    EXPECT_GT(deep, 0);
}

TEST(Ym2612, LfoAmplitudeValueIsATriangleShiftedByAms) {
    struct Case {
        std::uint8_t ams;
        int position;
        std::int32_t am;
    };
    // The value is twice the position up to 63 and falls again from 126 at 64: position 70 gives
    // 126 - 12 = 114. AMS 3 uses it whole, 2 halves it and 1 divides it by 8, so position 40 gives
    // 80, 40 and 10. AMS 0 gives 0.
    constexpr Case kCases[] = {
        {3, 10, 20},  {3, 40, 80}, {3, 63, 126}, {3, 70, 114},
        {3, 100, 54}, {2, 40, 40}, {1, 40, 10},  {0, 40, 0},
    };
    for (Case const& c : kCases) {
        Ym2612 ym;
        setup_tone(ym, 0, 0x400, 6, 1);
        set_op(ym, 0, 0, 0x60, 0x80);  // AM on for S1
        poke(ym, 0, 0xB4, static_cast<std::uint8_t>(0xC0 | c.ams << 4));
        poke(ym, 0, 0x22, 0x0F);  // 5 samples per LFO step
        key_on_s1(ym, 0);
        // The LFO reaches the wanted position on the very last sample of this block, so that
        // sample is the one to compare.
        auto const out = render(ym, 5 * c.position);
        ASSERT_EQ(ym.lfo_phase, c.position);
        Ym2612::Op const& s1 = ym.ch[0].ops[0];
        // After the render S1 still holds the phase and level of the last sample, so its output
        // can be computed again with the expected amplitude value. Modulation is 0, as
        // setup_tone() selects no feedback and algorithm 7.
        std::int32_t const expected = (quarvel::Ym2612::op_output(s1, 0, c.am) >> 5) * 12;
        if (c.am != 0) {
            ASSERT_NE(expected, (quarvel::Ym2612::op_output(s1, 0, 0) >> 5) * 12)
                << "a case that tells nothing";
        }
        // The last pair of values is one stereo sample, and its left half is at size - 2.
        EXPECT_EQ(out[out.size() - 2], expected)
            << "ams " << int(c.ams) << " position " << c.position;
    }
}

TEST(Ym2612, ChannelThreeSpecialModeGivesS1ToS3TheirOwnFrequencies) {
    Ym2612 ym;
    for (int op = 0; op < 4; ++op) set_op(ym, 2, op, 0x30, 0x01);
    set_frequency(ym, 2, 0x100, 4);  // base 2048
    // The register order differs from the operator order: 0xAD and 0xA9 serve S1, 0xAE and 0xAA
    // serve S2, 0xAC and 0xA8 serve S3. The high byte must come before its low byte, which takes
    // block and upper bits from the latch.
    poke(ym, 0, 0xAD, 2 << 3);
    poke(ym, 0, 0xA9, 0x80);  // S1: 128 << 2 >> 1 = 256
    poke(ym, 0, 0xAE, 3 << 3);
    poke(ym, 0, 0xAA, 0x40);  // S2: 64 << 3 >> 1 = 256
    poke(ym, 0, 0xAC, 1 << 3 | 1);
    poke(ym, 0, 0xA8, 0x00);  // S3: 256 << 1 >> 1 = 256
    EXPECT_EQ(ym.ch3_fnum, (std::array<std::uint16_t, 3>{0x080, 0x040, 0x100}));
    EXPECT_EQ(ym.ch3_block, (std::array<std::uint8_t, 3>{2, 3, 1}));
    // The special frequencies are stored but must not act yet, so all four operators still follow
    // the channel's own 256 << 4 >> 1 = 2048.
    for (Ym2612::Op const& op : ym.ch[2].ops) EXPECT_EQ(op.step, 2048u);

    poke(ym, 0, 0x27, 0x40);
    EXPECT_TRUE(ym.ch3_special);
    EXPECT_EQ(ym.ch[2].ops[0].step, 256u);
    EXPECT_EQ(ym.ch[2].ops[1].step, 256u);
    EXPECT_EQ(ym.ch[2].ops[2].step, 256u);
    // S4 has no special frequency of its own and stays on the channel's normal one.
    EXPECT_EQ(ym.ch[2].ops[3].step, 2048u);
    EXPECT_EQ(ym.ch[1].ops[0].step, 0u);

    poke(ym, 0, 0x27, 0x00);
    for (Ym2612::Op const& op : ym.ch[2].ops) EXPECT_EQ(op.step, 2048u);
}

TEST(Ym2612, ResetKeepsGainsAndSpecialFrequencies) {
    Ym2612 ym;
    setup_tone(ym, 0, 0x400, 4, 1);
    key_on_s1(ym, 0);
    // The three special frequencies share one high latch. The value written through 0xAC is used
    // by the low byte at 0xA9, so S1 gets block 5 and 0x3 << 8 | 0x77 = 0x377.
    poke(ym, 0, 0xAC, 0x2B);
    poke(ym, 0, 0xA9, 0x77);
    poke(ym, 0, 0x27, 0x4F);
    poke(ym, 0, 0x22, 0x0F);
    poke(ym, 0, 0x2B, 0x80);
    poke(ym, 0, 0xB4, 0x00);
    ym.gain[3] = 0.5f;
    ym.gain_now[3] = 0.75f;
    (void)render(ym, 100);
    // After 100 samples the gain is still on its way from 0.75 to 0.5. reset() must keep this
    // value, because a jump to the target or to 1 would break the glide.
    float const gliding = ym.gain_now[3];
    ASSERT_LT(gliding, 0.75f);
    ym.reset();

    EXPECT_EQ(ym.gain[3], 0.5f);
    EXPECT_EQ(ym.gain_now[3], gliding);
    EXPECT_EQ(ym.ch3_fnum[0], 0x377);
    EXPECT_EQ(ym.ch3_block[0], 5);
    EXPECT_EQ(ym.ch3_fnum_hi, 0x2B);
    EXPECT_FALSE(ym.ch3_special);
    EXPECT_FALSE(ym.lfo_on);
    EXPECT_EQ(ym.lfo_phase, 0);
    EXPECT_FALSE(ym.dac_on);
    EXPECT_EQ(ym.timer_ctrl, 0);
    EXPECT_EQ(ym.timer_a_count, 0);
    EXPECT_EQ(ym.eg_count, 0u);
    EXPECT_EQ(ym.status, 0);
    for (Ym2612::Channel const& c : ym.ch) {
        EXPECT_EQ(c.fnum, 0);
        // Channel 0 had both sides switched off above, so this shows that reset turns panning back
        // on and does not just clear the registers.
        EXPECT_EQ(c.left, 1);
        EXPECT_EQ(c.right, 1);
        EXPECT_EQ(c.algorithm, 0);
        for (Ym2612::Op const& op : c.ops) {
            EXPECT_EQ(op.env, 1023);
            EXPECT_EQ(op.eg_phase, 3);
            EXPECT_FALSE(op.keyed);
            EXPECT_EQ(op.step, 0u);
            EXPECT_EQ(op.phase, 0u);
            EXPECT_EQ(op.tl, 0);
        }
    }
    auto const out = render(ym, 100);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));

    Ym2612 const fresh;
    EXPECT_EQ(fresh.gain[0], 1.0f);
    EXPECT_EQ(fresh.gain_now[5], 1.0f);
    EXPECT_EQ(fresh.ch[5].ops[3].env, 1023);
    EXPECT_EQ(fresh.ch[5].ops[3].eg_phase, 3);
    EXPECT_EQ(fresh.ch[5].left, 1);
}

TEST(Ym2612, VoiceReportsKeyPitchAndLevel) {
    Ym2612 ym;
    setup_tone(ym, 1, 1000, 3, 1);
    set_op(ym, 1, 0, 0x40, 10);
    Ym2612::Voice v = ym.voice(1);
    EXPECT_FALSE(v.keyed);
    EXPECT_EQ(v.level, 0.0f);
    EXPECT_NEAR(v.hz, 203.19761170281302, 1e-9);
    key_on_s1(ym, 1);
    v = ym.voice(1);
    EXPECT_TRUE(v.keyed);
    // Total level 10 counts as 10 * 8 = 80 of the 1023 attenuation steps, with the envelope at 0
    // after the instant attack.
    EXPECT_FLOAT_EQ(v.level, 1.0f - 80.0f / 1023.0f);
    // Algorithm 0 has only S4 as carrier, which is silent here.
    poke(ym, 0, 0xB1, 0x00);
    EXPECT_EQ(ym.voice(1).level, 0.0f);

    setup_tone(ym, 5, 1000, 3, 1);
    key_on_s1(ym, 5);
    poke(ym, 0, 0x2B, 0x80);
    v = ym.voice(5);
    // With the DAC on, channel 5 no longer plays its operators, so voice() reports it as released
    // with no pitch or level although S1 is keyed.
    EXPECT_FALSE(v.keyed);
    EXPECT_EQ(v.hz, 0.0);
    EXPECT_EQ(v.level, 0.0f);
}

TEST(Ym2612, WritePortsLatchTheAddressPerPart) {
    Ym2612 ym;
    ym.write(0, 0, 0x40);
    ym.write(1, 0, 0x41);
    // The address writes of both parts come before the data. With one shared latch, 0x11 would go
    // to register 0x41 instead of 0x40.
    ym.write(0, 1, 0x11);
    ym.write(1, 1, 0x22);
    ym.write(1, 1, 0x33);  // the latch stays for further data
    EXPECT_EQ(ym.addr[0], 0x40);
    EXPECT_EQ(ym.addr[1], 0x41);
    EXPECT_EQ(ym.ch[0].ops[0].tl, 0x11);
    // The second data write goes to the same register without a new address, so 0x33 replaces
    // 0x22.
    EXPECT_EQ(ym.ch[4].ops[0].tl, 0x33);
}

}  // namespace
