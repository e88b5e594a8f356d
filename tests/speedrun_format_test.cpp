// The speedrun timer's texts and split comparison.
#include "runtime/speedrun.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarvel::speedrun::Best;
using quarvel::speedrun::Compare;
using quarvel::speedrun::Split;

// Checks three formatters against tables of times and expected texts, then the difference between
// a run's split and the best run's. Real times and differences are in milliseconds, game times in
// frames at 60 a second. Hundredths are cut off and not rounded, and the tables include the
// extremes of their integer types.
struct TimeCase {
    char const* name;
    long long ms;
    char const* expected;
};

constexpr TimeCase kRtaCases[] = {
    {"zero", 0, "0:00.00"},
    {"negative counts as zero", -5000, "0:00.00"},
    {"hundredths truncate", 61234, "1:01.23"},
    {"just below an hour", 3599999, "59:59.99"},
    {"one hour", 3600000, "1:00:00.00"},
    {"over an hour", 3723456, "1:02:03.45"},
    {"many hours", 36000000LL * 10, "100:00:00.00"},
};

TEST(SpeedrunFormat, RealTime) {
    for (TimeCase const& c : kRtaCases)
        EXPECT_EQ(quarvel::speedrun::format_rta(c.ms), c.expected) << c.name;
}

struct FrameCase {
    char const* name;
    int frames;
    char const* expected;
};

// Hundredths are the left-over frames * 100 / 60, cut off: 59 frames give 98. INT_MAX frames would
// overflow an int if multiplied by 100 first.
constexpr FrameCase kGameCases[] = {
    {"zero", 0, "0'00\"00"},
    {"negative counts as zero", -60, "0'00\"00"},
    {"one frame is one hundredth", 1, "0'00\"01"},
    {"one second", 60, "0'01\"00"},
    {"59 frames", 59, "0'00\"98"},
    {"a minute and a half", 5430, "1'30\"50"},
    {"largest count does not overflow", INT_MAX, "596523'14\"11"},
};

TEST(SpeedrunFormat, GameTime) {
    for (FrameCase const& c : kGameCases)
        EXPECT_EQ(quarvel::speedrun::format_game(c.frames), c.expected) << c.name;
}

// Minutes appear from 60000 on and never turn into hours. LLONG_MIN has no positive counterpart in
// a long long, so its sign cannot simply be dropped by negating it.
constexpr TimeCase kDeltaCases[] = {
    {"zero is ahead", 0, "+0.00"},
    {"behind by a second and a half", 1500, "+1.50"},
    {"ahead by a second and a half", -1500, "-1.50"},
    {"largest short form", 59999, "+59.99"},
    {"a minute", 60000, "+1:00.00"},
    {"a minute and a second", 61000, "+1:01.00"},
    {"negative long form", -125430, "-2:05.43"},
    {"most negative value", LLONG_MIN, "-153722867280912:55.80"},
};

TEST(SpeedrunFormat, Delta) {
    for (TimeCase const& c : kDeltaCases)
        EXPECT_EQ(quarvel::speedrun::format_delta(c.ms), c.expected) << c.name;
}

Split split(long long rta_ms, int igt_frames) {
    Split s;
    s.rta_ms = rta_ms;
    s.igt_frames = igt_frames;
    return s;
}

TEST(SpeedrunFormat, DeltaAgainstTheBestRun) {
    std::vector<Split> const run = {split(10000, 600), split(25000, 1500)};
    Best best;
    best.splits = {split(11000, 590), split(24000, 1501)};
    long long d = 7;
    ASSERT_TRUE(quarvel::speedrun::delta_ms(run, 0, best, Compare::Real, d));
    // Run minus best, so a negative result means the run is ahead.
    EXPECT_EQ(d, -1000);
    ASSERT_TRUE(quarvel::speedrun::delta_ms(run, 1, best, Compare::Real, d));
    EXPECT_EQ(d, 1000);
    // Game time: frames x 1000 / 60 each, truncated before subtracting.
    ASSERT_TRUE(quarvel::speedrun::delta_ms(run, 0, best, Compare::Game, d));
    // 590 frames are 9833.3 ms, cut to 9833, so the result is 167; converting the difference of 10
    // frames would give 166.
    EXPECT_EQ(d, 10000 - 9833);
    ASSERT_TRUE(quarvel::speedrun::delta_ms(run, 1, best, Compare::Game, d));
    EXPECT_EQ(d, 25000 - 25016);

    best.splits.pop_back();
    // Set again so that the checks below can show that a failed call leaves the output alone.
    d = 7;
    EXPECT_FALSE(quarvel::speedrun::delta_ms(run, 1, best, Compare::Real, d))
        << "beyond the best run";
    EXPECT_EQ(d, 7);
    EXPECT_FALSE(quarvel::speedrun::delta_ms(run, 2, best, Compare::Real, d)) << "beyond the run";
    EXPECT_EQ(d, 7);
}

}  // namespace
