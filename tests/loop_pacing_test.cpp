/*
 * Checks the arithmetic that paces the main loop, the inputs that scripts feed into it, the game
 * options chosen from the settings, and the audio rate. Time owed is a double in counter ticks:
 * elapsed time is added, the due frames are taken from it, and fast-forward may run more frames
 * than it pays for. The step functions keep their state in variables the caller owns, so the tests
 * call them in sequence and check the state left behind as well as the result. Many tests are
 * tables whose case name is printed on failure.
 */
#include "frontend/main_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/audio_out.h"
#include "frontend/game_frame.h"
#include "runtime/config.h"
#include "runtime/log.h"

namespace {

namespace pacing = quarvel::pacing;
namespace audio_out = quarvel::audio_out;
namespace game_frame = quarvel::game_frame;
using quarvel::App;

constexpr std::uint64_t kFrequency = 1'000'000'000;  // a nanosecond counter
// One frame in ticks of that counter, about 16,688,154.5; the tests below state owed time as
// multiples of it.
constexpr double kPeriod = pacing::frame_period(kFrequency);

// Evaluated while compiling, so the build stops if these functions can no longer be used in
// constant expressions.
static_assert(pacing::frames_due(3 * kPeriod, kPeriod) == 3);
static_assert(audio_out::speed(false, 2) == 1);

TEST(PacingTest, FramePeriodIsTheConsoleRate) {
    EXPECT_NEAR(kPeriod, 16'688'154.5, 0.5);
    // With a counter running at the master clock, the period is a whole number of ticks: 896,040 /
    // 53,693,175 s is about 16.688 ms, or 59.92 frames a second.
    EXPECT_NEAR(pacing::frame_period(53'693'175), 896'040.0, 1e-6);  // master clocks of a frame
}

TEST(PacingTest, OneSecondStallLeavesEightPeriodsAndIsCaughtUpThreeAPass) {
    double owed = 0;
    std::uint64_t last = 5'000;
    std::uint64_t now = last + kFrequency;
    owed = pacing::owed_after(owed, last, now, kPeriod);
    // A second holds almost 60 periods, but no more than eight are kept, so a long stall is not
    // followed by a long burst of frames.
    EXPECT_DOUBLE_EQ(owed, 8 * kPeriod);
    // Each following pass comes at once: 3, 3, 2 frames and then nothing.
    std::vector<int> due_per_pass;
    for (int pass = 0; pass < 4; ++pass) {
        // The same time is passed as last and now, so nothing is added and only the debt shrinks:
        // 8, 5, 2, then 0 periods.
        owed = pacing::owed_after(owed, now, now, kPeriod);
        int const due = pacing::frames_due(owed, kPeriod);
        due_per_pass.push_back(due);
        owed = pacing::owed_after_frames(owed, due, kPeriod, false, pacing::kSpeedMax);
    }
    EXPECT_EQ(due_per_pass, (std::vector<int>{3, 3, 2, 0}));
    // Repeated subtraction of doubles may leave a tiny rest, hence a tolerance of a thousandth of
    // a tick.
    EXPECT_NEAR(owed, 0.0, 1e-3);
}

TEST(PacingTest, CounterDifferenceIsUnsignedAcrossWrap) {
    // Ten ticks lead from this value through the wrap to zero and ten more to 10, so the unsigned
    // difference is 20. Converting to double before subtracting would give a huge negative time.
    std::uint64_t const last = UINT64_MAX - 9;
    EXPECT_DOUBLE_EQ(pacing::owed_after(0, last, 10, kPeriod), 20.0);
}

TEST(PacingTest, FramesDue) {
    struct Case {
        char const* name;
        double owed_periods;
        double period;
        int due;
    };
    // Only whole periods count, rounded down, and a pass gets three at most: 2.999 gives 2 and 8.0
    // gives 3.
    constexpr Case kCases[] = {
        {"nothing owed", 0, kPeriod, 0},
        {"less than a period", 0.999, kPeriod, 0},
        {"one period", 1.0, kPeriod, 1},
        {"just under three", 2.999, kPeriod, 2},
        {"three", 3.0, kPeriod, 3},
        {"eight owed still three", 8.0, kPeriod, 3},
        {"negative", -1.0, kPeriod, 0},
        {"period zero", 5.0, 0.0, 0},
        {"period negative", 5.0, -kPeriod, 0},
    };
    for (Case const& c : kCases) {
        // For a zero or negative period the debt is still built from the real one. It stays at
        // five periods, so the expected 0 must come from the period and not from an empty debt.
        double const unit = c.period > 0 ? c.period : kPeriod;
        EXPECT_EQ(pacing::frames_due(c.owed_periods * unit, c.period), c.due) << c.name;
    }
}

TEST(PacingTest, FastForwardFrames) {
    struct Case {
        char const* name;
        int due;
        bool fast_forward;
        int speed;
        int run;
        double owed_after_periods;  // starting from 3.5 periods owed
    };
    // The debt falls by the frames due, not by the frames run. At 2x with one due, two frames run
    // but 3.5 periods drop only to 2.5. Maximum speed ignores the due count, runs eight and clears
    // the debt, so no backlog is left to catch up when fast-forward ends.
    constexpr Case kCases[] = {
        {"off, one due", 1, false, pacing::kSpeedMax, 1, 2.5},
        {"off, three due", 3, false, pacing::kSpeedTwice, 3, 0.5},
        {"2x with one due consumes one period", 1, true, pacing::kSpeedTwice, 2, 2.5},
        {"2x with three due", 3, true, pacing::kSpeedTwice, 6, 0.5},
        {"4x with two due", 2, true, pacing::kSpeedFourTimes, 8, 1.5},
        {"4x with none due", 0, true, pacing::kSpeedFourTimes, 0, 3.5},
        {"max runs eight and owes nothing", 1, true, pacing::kSpeedMax, 8, 0.0},
        {"max with none due still eight", 0, true, pacing::kSpeedMax, 8, 0.0},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(pacing::frames_to_run(c.due, c.fast_forward, c.speed), c.run) << c.name;
        EXPECT_NEAR(
            pacing::owed_after_frames(3.5 * kPeriod, c.due, kPeriod, c.fast_forward, c.speed),
            c.owed_after_periods * kPeriod, 1e-6)
            << c.name;
    }
    EXPECT_EQ(pacing::scripted_frames_per_pass(false), 64);
    EXPECT_EQ(pacing::scripted_frames_per_pass(true), 1);
}

TEST(PacingTest, WaitIsRoundedUpToWholeNanoseconds) {
    // A microsecond counter: the rest of a period is 16688.154... ticks.
    constexpr std::uint64_t kMicro = 1'000'000;
    double const period = pacing::frame_period(kMicro);
    // 16,688.1545 microseconds are 16,688,154.5 ns, which round up to 16,688,155. Rounding down
    // would end the wait just before the frame is due.
    std::uint64_t const exact = static_cast<std::uint64_t>(std::ceil(period * 1000.0));
    EXPECT_EQ(pacing::wait_ns(0, period, kMicro), exact);
    EXPECT_EQ(exact, 16'688'155u);
    // 0.0005 of a microsecond is half a nanosecond, which still has to become a wait of 1 and not
    // 0.
    EXPECT_EQ(pacing::wait_ns(period - 0.0005, period, kMicro), 1u);
    EXPECT_EQ(pacing::wait_ns(period, period, kMicro), 0u);
    // With more than a period owed the rest is negative; it must give no wait instead of wrapping
    // to a huge unsigned one.
    EXPECT_EQ(pacing::wait_ns(2 * period, period, kMicro), 0u);
}

// Press sequences through the fast-forward control.
TEST(PacingTest, FastForwardHoldAndToggle) {
    // One pass of the loop: the control's state, whether fast-forward is blocked, and the result
    // expected from that pass.
    struct Step {
        bool pressed;
        bool blocked;
        bool on;
    };
    struct Case {
        char const* name;
        bool toggle_mode;
        std::vector<Step> steps;
    };
    std::vector<Case> const cases = {
        {"hold follows the control",
         false,
         {{true, false, true}, {true, false, true}, {false, false, false}}},
        {"hold resumes at once after a block",
         false,
         {{true, false, true}, {true, true, false}, {true, true, false}, {true, false, true}}},
        {"toggle stays on after release, off on the next press",
         true,
         {{true, false, true},
          {false, false, true},
          {false, false, true},
          {true, false, false},
          {false, false, false}}},
        {"toggle is reset by a block and stays off after it",
         true,
         {{true, false, true}, {false, false, true}, {false, true, false}, {false, false, false}}},
        {"a press while blocked is used up",
         true,
         {{true, true, false}, {true, false, false}, {false, false, false}, {true, false, true}}},
    };
    for (Case const& c : cases) {
        // Both are updated by the call and carried from pass to pass, but start afresh for each
        // case.
        bool toggle = false;
        bool held = false;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            Step const& s = c.steps[i];
            EXPECT_EQ(pacing::fast_forward_step(toggle, held, s.pressed, s.blocked, c.toggle_mode),
                      s.on)
                << c.name << ", pass " << i;
            // The control's state is recorded even while blocked. That is what uses up a blocked
            // press: in the last case the control is still down on pass 1, so there is no new
            // press, and toggling works again only after the release on pass 2.
            EXPECT_EQ(held, s.pressed) << c.name << ", pass " << i;
        }
    }
}

TEST(PacingTest, BatteryRamWaitsMoreThanOneSecond) {
    std::uint64_t changed_at = 0;
    // Zero stands for no time noted yet, so the first call only stores the current count and
    // starts the delay.
    EXPECT_FALSE(pacing::sram_due(changed_at, 1'000, kFrequency));
    EXPECT_EQ(changed_at, 1'000u);
    EXPECT_FALSE(
        pacing::sram_due(changed_at, 1'000 + kFrequency, kFrequency));  // exactly one second
    // 1,000,000,001 ticks have passed since 1,000, one more than a second; the comparison is
    // strict.
    EXPECT_TRUE(pacing::sram_due(changed_at, 1'001 + kFrequency, kFrequency));
    EXPECT_EQ(changed_at, 1'000u);  // cleared by the caller after the store
}

TEST(ScriptedInputTest, HoldsStartAtTheirFrameAndLastTheirCount) {
    // The list is not const, because each call marks holds as started and uses up their passes.
    // The frames below must therefore be asked for in order, once each. The first hold covers 300
    // to 302 and overlaps the second at 301.
    std::vector<App::Hold> holds = {{300, quarvel::kPadRight, 3, false},
                                    {301, quarvel::kPadA, 1, false}};
    struct Expect {
        std::uint64_t frame;
        std::uint16_t bits;
    };
    constexpr Expect kPasses[] = {
        {299, 0},
        {300, quarvel::kPadRight},
        {301, quarvel::kPadRight | quarvel::kPadA},
        {302, quarvel::kPadRight},
        {303, 0},
        {400, 0},
    };
    for (Expect const& e : kPasses)
        EXPECT_EQ(quarvel::scripted_hold_step(holds, e.frame), e.bits) << e.frame;
    // A hold first looked at after its frame starts then.
    std::vector<App::Hold> late = {{10, quarvel::kPadB, 2, false}};
    // The frame stays at 50 for all three calls, which shows that a started hold counts calls and
    // not frames.
    EXPECT_EQ(quarvel::scripted_hold_step(late, 50), quarvel::kPadB);
    EXPECT_EQ(quarvel::scripted_hold_step(late, 50), quarvel::kPadB);
    EXPECT_EQ(quarvel::scripted_hold_step(late, 50), 0);
}

TEST(ScriptedInputTest, RewindHoldCountsPassesFromItsFrame) {
    App::RewindHold hold{100, 2, false};
    EXPECT_FALSE(quarvel::rewind_hold_step(hold, 99));
    EXPECT_FALSE(hold.started);
    EXPECT_TRUE(quarvel::rewind_hold_step(hold, 100));
    // Once started it holds whatever the frame, since rewinding lowers it.
    EXPECT_TRUE(quarvel::rewind_hold_step(hold, 20));
    // Both passes are used up, so a frame far beyond the start does not begin the hold again.
    EXPECT_FALSE(quarvel::rewind_hold_step(hold, 200));
    EXPECT_EQ(hold.passes_left, 0);
    // A hold of zero passes reports nothing even when its frame has been reached.
    App::RewindHold none{0, 0, false};
    EXPECT_FALSE(quarvel::rewind_hold_step(none, 5));
}

TEST(ScriptedInputTest, PressesCoverTheirFrames) {
    // Start frame, length and buttons. Unlike the holds, presses keep no state: the answer depends
    // on the frame alone, and overlapping entries are combined. Four frames from 120 cover 120 to
    // 123. For the last entry, 5 + UINT64_MAX would wrap to 4, so comparing against a computed end
    // would miss every frame.
    std::vector<App::Press> const presses = {
        {120, 4, quarvel::kPadA | quarvel::kPadB},
        {120, 1, quarvel::kPadStart},
        {5, UINT64_MAX, quarvel::kPadC},  // its end lies past the counter's range
    };
    struct Expect {
        std::uint64_t frame;
        std::uint16_t bits;
    };
    constexpr std::uint16_t kAB = quarvel::kPadA | quarvel::kPadB;
    constexpr Expect kFrames[] = {
        {4, 0},
        {119, quarvel::kPadC},
        {120, kAB | quarvel::kPadStart | quarvel::kPadC},
        {121, kAB | quarvel::kPadC},
        {123, kAB | quarvel::kPadC},
        {124, quarvel::kPadC},
    };
    for (Expect const& e : kFrames)
        EXPECT_EQ(game_frame::scripted_presses(presses, e.frame), e.bits) << e.frame;
}

TEST(ScriptedInputTest, StageStartPulseWaitsForTheRequestAndGivesUpWithAWarning) {
    std::int32_t counter = 0;
    std::vector<int> pressed;
    ::testing::internal::CaptureStderr();
    int frames = 0;
    // The limit of 2000 ends the loop if the pulse never gives up, so the test fails instead of
    // hanging.
    while (counter >= 0 && frames < 2000) {
        if (game_frame::stage_start_pulse(counter, true, -1) != 0) pressed.push_back(frames);
        ++frames;
    }
    std::string const log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(frames, 902);  // 901 pulse frames and the one that gives up
    ASSERT_GE(pressed.size(), 8u);
    // Start is down for the first six frames of every 24, so the second press begins at frame 24.
    EXPECT_EQ(std::vector<int>(pressed.begin(), pressed.begin() + 8),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 24, 25}));
    EXPECT_NE(log.find("[W][stage] the game has not come back to its mode dispatcher; the stage is "
                       "still waiting"),
              std::string::npos);
    EXPECT_EQ(log.find("still waiting", log.find("still waiting") + 1), std::string::npos);  // once

    // Taken requests end it at once, without a warning; idle stays idle.
    struct Case {
        char const* name;
        std::int32_t counter;
        bool stage;
        std::int32_t mode;
        std::uint16_t bits;
        std::int32_t after;
    };
    // A stage still waiting or a mode of 0 or more keeps the pulse going; with neither, the
    // counter becomes -1, which means idle. The position in the round is the counter modulo 24: 26
    // gives 2, which is pressed, while 10 is released.
    constexpr Case kCases[] = {
        {"idle", -1, true, 3, 0, -1},
        {"both taken", 7, false, -1, 0, -1},
        {"mode request pending, released part", 6, false, 2, 0, 7},
        {"mode request pending, pressed part", 2, false, 2, quarvel::kPadStart, 3},
        {"released part", 10, true, -1, 0, 11},
        {"pressed part", 26, true, -1, quarvel::kPadStart, 27},
    };
    for (Case const& c : kCases) {
        std::int32_t n = c.counter;
        std::uint16_t const bits = game_frame::stage_start_pulse(n, c.stage, c.mode);
        EXPECT_EQ(bits, c.bits) << c.name;
        EXPECT_EQ(n, c.after) << c.name;
    }
}

TEST(ScriptedInputTest, IntroSkipPulse) {
    struct Case {
        char const* name;
        std::int32_t counter;
        bool handed_over;
        bool before_title;
        std::uint16_t bits;
        std::int32_t after;
    };
    // The same rhythm of six frames in 24: 888 is 37 whole rounds, so Start is down, while 900 is
    // 12 frames into a round and released. Counter 901 gives up, and reaching the title or being
    // handed over ends the pulse early; all three leave -1.
    constexpr Case kCases[] = {
        {"idle", -1, false, true, 0, -1},
        {"first frame pressed", 0, false, true, quarvel::kPadStart, 1},
        {"sixth frame pressed", 5, false, true, quarvel::kPadStart, 6},
        {"seventh released", 6, false, true, 0, 7},
        {"second round", 24, false, true, quarvel::kPadStart, 25},
        {"late round", 888, false, true, quarvel::kPadStart, 889},
        {"last frame counts", 900, false, true, 0, 901},
        {"past the limit", 901, false, true, 0, -1},
        {"title reached", 3, false, false, 0, -1},
        {"handed over", 3, true, true, 0, -1},
    };
    for (Case const& c : kCases) {
        std::int32_t n = c.counter;
        EXPECT_EQ(game_frame::intro_skip_pulse(n, c.handed_over, c.before_title), c.bits) << c.name;
        EXPECT_EQ(n, c.after) << c.name;
    }
}

TEST(GameOptionsTest, LobbyAndTether) {
    quarvel::Config config;
    config.lobby_shortcuts = true;
    config.lobby_partner = 3;
    config.lobby_time = 2;
    auto lobby = game_frame::lobby_choice(config, false, false);
    EXPECT_EQ(lobby.partner, 3);
    EXPECT_EQ(lobby.time, 2);
    // Either flag alone is enough to turn the shortcuts off, and -1 in both fields stands for no
    // choice, although the settings still hold 3 and 2.
    for (auto [ta, ls] : {std::pair{true, false}, std::pair{false, true}}) {
        lobby = game_frame::lobby_choice(config, ta, ls);
        EXPECT_EQ(lobby.partner, -1);
        EXPECT_EQ(lobby.time, -1);
    }
    config.lobby_shortcuts = false;
    EXPECT_EQ(game_frame::lobby_choice(config, false, false).partner, -1);

    struct Case {
        char const* name;
        int strength;
        int partner;
        bool solo;
        bool time_attack;
        int want_strength;
        int want_partner;
    };
    // Strength is clamped to 0 through 2. An unknown partner falls back to 0 for both values, and
    // playing solo turns partner 1 into 2 but keeps the strength. Time attack overrides
    // everything, solo included, with 0 and 0.
    constexpr Case kCases[] = {
        {"normal", 1, 0, false, false, 1, 0},
        {"follow", 2, 1, false, false, 2, 1},
        {"solo setting", 0, 2, false, false, 0, 2},
        {"unknown partner is normal", 0, 5, false, false, 0, 0},
        {"strength clamped high", 9, 0, false, false, 2, 0},
        {"strength clamped low", -4, 0, false, false, 0, 0},
        {"no partner makes solo", 1, 1, true, false, 1, 2},
        {"time attack is normal", 2, 1, false, true, 0, 0},
        {"time attack solo is normal", 2, 1, true, true, 0, 0},
    };
    for (Case const& c : kCases) {
        // Both settings are written for each case, since the config object is shared and would
        // otherwise carry over the previous values.
        config.tether_strength = c.strength;
        config.tether_partner = c.partner;
        auto const t = game_frame::tether_choice(config, c.solo, c.time_attack);
        EXPECT_EQ(t.strength, c.want_strength) << c.name;
        EXPECT_EQ(t.partner, c.want_partner) << c.name;
    }
}

TEST(AudioRateTest, RatioAroundTheQueueTarget) {
    struct Case {
        char const* name;
        int speed;
        std::int64_t queued;
        double ratio;
        double tolerance;
    };
    // The ratio is the speed times a correction of at most 1% either way, linear in the distance
    // from the target of about 10,653.4 bytes. For 20,000 queued that is 1 + 0.01 * 9,346.6 /
    // 10,653.4 = 1.008773, and 2x doubles it to 2.017546. A fuller queue plays faster and so
    // drains back to the target.
    constexpr Case kCases[] = {
        {"empty plays 1% slower", 1, 0, 0.99, 1e-12},
        {"at the target", 1, 10653, 1.000, 1e-6},
        {"above the target", 1, 20000, 1.008773, 1e-6},
        {"twice the target and more stays at +1%", 1, 21307, 1.01, 1e-6},
        {"far above", 1, 30000, 1.01, 1e-12},
        {"2x doubles, empty", 2, 0, 1.98, 1e-12},
        {"2x doubles, above", 2, 20000, 2.017546, 2e-6},
        {"4x far above", 4, 30000, 4.04, 1e-12},
        {"max counts as 1", 0, 30000, 1.01, 1e-12},
    };
    for (Case const& c : kCases)
        EXPECT_NEAR(audio_out::ratio(c.speed, c.queued), c.ratio, c.tolerance) << c.name;
}

TEST(AudioRateTest, SpeedsAndClearThreshold) {
    EXPECT_EQ(audio_out::speed(false, pacing::kSpeedMax), 1);
    EXPECT_EQ(audio_out::speed(true, pacing::kSpeedTwice), 2);
    EXPECT_EQ(audio_out::speed(true, pacing::kSpeedFourTimes), 4);
    // Maximum speed has no fixed factor and is reported as 0, which the ratio treats as 1.
    EXPECT_EQ(audio_out::speed(true, pacing::kSpeedMax), 0);
    // Six times the queue target is about 63,920.4 bytes, or 300 ms of sound, so these two sizes
    // lie just below and just above it.
    EXPECT_FALSE(audio_out::clears(63920));
    EXPECT_TRUE(audio_out::clears(63921));
    // 50 ms of the machine's stereo 16-bit sound.
    EXPECT_NEAR(audio_out::kQueueTarget, 53'693'175.0 / 1008.0 * 4 * 0.05, 1e-9);
}

}  // namespace
