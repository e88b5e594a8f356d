// The time-attack run, the level-select rules and session, the speedrun
// timer with its ".splits" file, and the LiveSplit block, over scripted
// sequences of the game's work-RAM variables.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "runtime/level_select.h"
#include "runtime/livesplit.h"
#include "runtime/speedrun.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "runtime/time_attack.h"
#include "tests/support/child.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

namespace ss = stage_select;
namespace fs = std::filesystem;

std::unique_ptr<Machine> blank_machine() { return std::make_unique<Machine>(); }

// Sets just the place and the level; the request's other fields keep their defaults, so a test
// that needs a time or a second player sets it on the result. Both ints are narrowed to 16 bits: a
// place of -1 would become 65535.
ss::Request stage(int place, int level) {
    ss::Request r;
    r.place = static_cast<std::uint16_t>(place);
    r.level = static_cast<std::uint16_t>(level);
    return r;
}

// One frame of the game as the run sees it.
struct Frame {
    // The tests fill this by position, so the order of the fields matters: {3, 2, 100, 1, 65535}
    // sets left_out and leaves goal at 0. The default place and level match stage(3, 2), the
    // request most of the run tests use.
    int place = 3;
    int level = 2;
    std::uint32_t counter = 0;
    std::uint16_t idle = 0;
    std::uint16_t left_out = 0;
    std::uint8_t goal = 0;
};

// Writes all six variables on each call, so a field left out of the braces goes back to its
// default instead of keeping the last frame's value. The mode word and the machine's own frame
// number are not touched.
void show(Machine& m, Frame const& f) {
    ss::set_ram16(m, ss::kPlaceWord, static_cast<std::uint16_t>(f.place));
    ss::set_ram16(m, ss::kLevelWord, static_cast<std::uint16_t>(f.level));
    ss::set_ram32(m, time_attack::kFrameCounterLong, f.counter);
    ss::set_ram16(m, ss::kIdleFramesWord, f.idle);
    ss::set_ram16(m, time_attack::kLeftOutWord, f.left_out);
    ss::set_ram8(m, time_attack::kGoalByte, f.goal);
}

// First in this file, so that nothing has published in this process yet.
TEST(LiveSplitStartTest, SignatureVersionAndSizeBeforeAnyPublish) {
    char const* const raw = livesplit::block();
    EXPECT_EQ(raw, livesplit::g_block.signature);
    EXPECT_EQ(std::string(raw), "QUARVEL_LIVESPLIT");
    // The signature has 17 characters, so bytes 17 to 23 are zero fill up to offset 24, where the
    // version starts. The size follows at offset 28.
    for (int i = 17; i < 24; ++i) EXPECT_EQ(raw[i], 0);
    std::uint32_t word = 0;
    // The fields are copied out of the raw bytes at fixed offsets instead of read through the
    // struct, so a member that moved would show up here.
    std::memcpy(&word, raw + 24, 4);
    EXPECT_EQ(word, 1u);
    std::memcpy(&word, raw + 28, 4);
    EXPECT_EQ(word, 72u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(raw) % 8, 0u);
}

// --- time_attack::Run -----------------------------------------------------------

TEST(TimeAttackRunTest, AStageNeverReachedNeverEnds) {
    auto m = blank_machine();
    time_attack::Run run;
    run.begin(stage(3, 2));
    for (std::uint32_t i = 0; i < 200; ++i) {
        // Counter and idle both rise by one a frame, which would give a start if the stage
        // matched. Place 1 level 1 against the requested place 3 level 2 is what holds the run
        // back for these 200 frames.
        show(*m, {1, 1, 1000 + i, static_cast<std::uint16_t>(i), 0, 0});
        EXPECT_FALSE(run.update(*m));
    }
    EXPECT_TRUE(run.active);
    EXPECT_FALSE(run.in_stage);
    EXPECT_EQ(run.result, 0);
}

TEST(TimeAttackRunTest, NothingCountsWhileTheRequestIsPending) {
    auto m = blank_machine();
    time_attack::Run run;
    run.begin(stage(3, 2));
    // Place and level already match the request below, so this flag alone keeps the run from
    // entering the stage.
    m->stage_requested = true;
    show(*m, {3, 2, 100, 1, 0, 0});
    EXPECT_FALSE(run.update(*m));
    EXPECT_FALSE(run.in_stage);
}

TEST(TimeAttackRunTest, StartNeedsTwoSteadyCountsAndTakesTheEarliest) {
    auto m = blank_machine();
    time_attack::Run run;
    run.begin(stage(3, 2));
    // A count is steady when the idle word is one more than on the frame before. The start is then
    // the frame counter less the idle count, and it is taken at the second steady count in a row.
    show(*m, {3, 2, 500, 7});  // idle 7 after 0: not steady
    (void)run.update(*m);
    EXPECT_FALSE(run.start_known);
    show(*m, {3, 2, 501, 8});  // one steady count
    (void)run.update(*m);
    EXPECT_FALSE(run.start_known);
    EXPECT_EQ(run.result, 0);
    show(*m, {3, 2, 502, 9});  // the second in a row: start 502 - 9
    (void)run.update(*m);
    ASSERT_TRUE(run.start_known);
    EXPECT_EQ(run.start, 493u);
    // The result is the frame counter less the start: 502 - 493 = 9. It stays 0 while no start is
    // known.
    EXPECT_EQ(run.result, 9);
    // A press restarts the idle counter; the later candidate does not replace the start.
    show(*m, {3, 2, 503, 0});
    (void)run.update(*m);
    show(*m, {3, 2, 504, 1});
    (void)run.update(*m);
    show(*m, {3, 2, 505, 2});
    (void)run.update(*m);
    EXPECT_EQ(run.start, 493u);
    // An earlier candidate does.
    show(*m, {3, 2, 506, 100});
    (void)run.update(*m);
    show(*m, {3, 2, 507, 101});
    (void)run.update(*m);
    show(*m, {3, 2, 508, 102});
    (void)run.update(*m);
    EXPECT_EQ(run.start, 406u);
    EXPECT_EQ(run.result, 508 - 406);
}

TEST(TimeAttackRunTest, LeftOutWordWrapsAndIsTakenOff) {
    auto m = blank_machine();
    time_attack::Run run;
    run.begin(stage(3, 2));
    // The word's value on entry is the base, and differences are taken modulo 65536: from 65535 to
    // 2 is 3 frames left out, not a large negative number. With the start at 102 - 3 = 99, the
    // result is 102 - 99 - 3 = 0.
    show(*m, {3, 2, 100, 1, 65535});
    (void)run.update(*m);
    show(*m, {3, 2, 101, 2, 65535});
    (void)run.update(*m);
    show(*m, {3, 2, 102, 3, 2});
    (void)run.update(*m);
    EXPECT_EQ(run.left_out, 3u);
    EXPECT_EQ(run.start, 99u);
    EXPECT_EQ(run.result, 102 - 99 - 3);
}

TEST(TimeAttackRunTest, GoalAlreadySetCountsOnlyAfterZeroAndBack) {
    auto m = blank_machine();
    time_attack::Run run;
    run.begin(stage(3, 2));
    // The goal byte is already non-zero when the stage is entered. The run notes this in
    // goal_was_set and ignores the byte until it has seen it at 0, so a value left from earlier
    // does not end the timing at once.
    show(*m, {3, 2, 100, 1, 0, 0xFF});
    (void)run.update(*m);
    EXPECT_TRUE(run.goal_was_set);
    show(*m, {3, 2, 101, 2, 0, 0xFF});
    (void)run.update(*m);
    EXPECT_FALSE(run.goal);
    show(*m, {3, 2, 102, 3, 0, 0});
    (void)run.update(*m);
    EXPECT_FALSE(run.goal);
    show(*m, {3, 2, 103, 4, 0, 0xFF});
    (void)run.update(*m);
    EXPECT_TRUE(run.goal);
    // On the goal frame the countdown still stands at 3, the number of further frames in which the
    // result may grow.
    EXPECT_EQ(run.countdown, 3);
}

TEST(TimeAttackRunTest, ResultGrowsThreeFramesAfterTheGoalThenStaysAndTheRunEndsOnce) {
    auto m = blank_machine();
    time_attack::Run run;
    run.begin(stage(3, 2));
    std::uint32_t counter = 1000;
    std::uint16_t idle = 1;
    // Counter less idle is 1000 - 1 = 999 in each of these frames, so the start is 999. The goal
    // frame has counter 1010 and gives 11; the next five give 12, 13, 14, 14, 14.
    for (int i = 0; i < 10; ++i) {
        show(*m, {3, 2, counter++, idle++, 0, 0});
        (void)run.update(*m);
    }
    show(*m, {3, 2, counter++, idle++, 0, 1});  // the goal frame
    (void)run.update(*m);
    ASSERT_TRUE(run.goal);
    std::int32_t const at_goal = run.result;
    std::int32_t results[5];
    for (int i = 0; i < 5; ++i) {
        show(*m, {3, 2, counter++, idle++, 0, 1});
        // The settled result does not end the run: update keeps returning false while the stage is
        // still shown, and returns true on the frame that leaves it.
        EXPECT_FALSE(run.update(*m));
        results[i] = run.result;
    }
    EXPECT_EQ(results[0], at_goal + 1);
    EXPECT_EQ(results[1], at_goal + 2);
    EXPECT_EQ(results[2], at_goal + 3);
    EXPECT_EQ(results[3], at_goal + 3);
    EXPECT_EQ(results[4], at_goal + 3);

    show(*m, {7, 1, counter++, idle++, 0, 0});  // back at the hub
    EXPECT_TRUE(run.update(*m));
    EXPECT_FALSE(run.active);
    // The end is reported a single time. After it the run is inactive, and further updates neither
    // report nor change the result, so a caller must act on the one true.
    EXPECT_FALSE(run.update(*m));
    EXPECT_EQ(run.result, at_goal + 3);
}

TEST(TimeAttackRunTest, LeavingTheLevelEndsTheRun) {
    auto m = blank_machine();
    time_attack::Run run;
    run.begin(stage(3, 2));
    show(*m, {3, 2, 10, 0});
    (void)run.update(*m);
    // A match needs both place and level, so a change of level alone is enough to leave the stage,
    // even with no goal reached.
    show(*m, {3, 3, 11, 0});  // the next level of the same place
    EXPECT_TRUE(run.update(*m));
    EXPECT_FALSE(run.update(*m));
}

// --- level_select ---------------------------------------------------------------

TEST(LevelSelectTest, StepsLabelsAndValidity) {
    struct PlaceCase {
        int place, delta, expected;
    };
    // The expected values fit a ring of ten places, 0 to 7 and then 9 and 10, with 8 skipped. A
    // step of 21 from 0 is two full turns and one more, giving 1; -13 from 3 is one turn and three
    // back, giving 0. From 8, which is not offered, a step lands on 0 and not on 9.
    for (PlaceCase c : {PlaceCase{10, 1, 0},
                        {0, -1, 10},
                        {8, 1, 0},
                        {7, 1, 9},
                        {9, 1, 10},
                        {0, 21, 1},
                        {3, -13, 0}}) {
        EXPECT_EQ(level_select::step_place(c.place, c.delta), c.expected)
            << "step_place(" << c.place << ", " << c.delta << ")";
    }
    struct LevelCase {
        int place, level, delta, expected;
    };
    // Levels wrap inside the range of their place: 0 to 5 for place 10, but 1 to 5 for place 0, so
    // 5 steps on to 1 there and 1 steps back to 5. Places 7 and 9 have a single level and step
    // onto themselves.
    for (LevelCase c : {LevelCase{10, 5, 1, 0},
                        {10, 0, -1, 5},
                        {9, 0, 1, 0},
                        {7, 1, -1, 1},
                        {0, 5, 1, 1},
                        {0, 1, -1, 5},
                        {5, 4, 1, 0},
                        {3, 2, 0, 2},
                        {8, 0, 1, 0}}) {
        EXPECT_EQ(level_select::step_level(c.place, c.level, c.delta), c.expected)
            << "step_level(" << c.place << ", " << c.level << ", " << c.delta << ")";
    }
    // Place 10 counts its labels from one, so level 0 reads "1", while place 3 shows its level
    // number unchanged. A place with a single level shows a dash.
    EXPECT_EQ(level_select::level_label(10, 0), "1");
    EXPECT_EQ(level_select::level_label(9, 0), "-");
    EXPECT_EQ(level_select::level_label(7, 1), "-");
    EXPECT_EQ(level_select::level_label(3, 2), "2");

    EXPECT_TRUE(level_select::valid(stage(3, 2)));
    EXPECT_TRUE(level_select::valid(stage(7, 1)));
    EXPECT_TRUE(level_select::valid(stage(9, 0)));
    EXPECT_TRUE(level_select::valid(stage(10, 5)));
    EXPECT_FALSE(level_select::valid(stage(8, 0)));
    EXPECT_FALSE(level_select::valid(stage(10, 6)));
    EXPECT_FALSE(level_select::valid(stage(7, 2)));
    EXPECT_FALSE(level_select::valid(stage(0, 0)));  // DRAVEL has no level 0
    // stage(3, 2) passed above and only the time differs here, so the time is what makes this
    // request invalid.
    ss::Request bad_time = stage(3, 2);
    bad_time.time = 3;
    EXPECT_FALSE(level_select::valid(bad_time));

    EXPECT_FALSE(level_select::offered(8));
    EXPECT_TRUE(level_select::offered(10));
    EXPECT_EQ(level_select::first_level(0), 1);
    EXPECT_EQ(level_select::first_level(7), 1);
    EXPECT_EQ(level_select::first_level(10), 0);
    // The limit lies between places 4 and 5, the same side on which the session rule below puts
    // places 2 and 5. A true second argument withdraws the offer even for a place below the limit.
    EXPECT_TRUE(level_select::partner_none_offered(4, false));
    EXPECT_FALSE(level_select::partner_none_offered(5, false));
    EXPECT_FALSE(level_select::partner_none_offered(2, true));
}

TEST(LevelSelectTest, SessionSoloRule) {
    level_select::Session s;
    // Solo needs three things together: a place that allows it, no second player in the request,
    // and a true second argument. Each later case breaks one of them. The session is reused, so
    // begin must work solo out anew and not keep the earlier true.
    s.begin(stage(2, 1), true);
    EXPECT_TRUE(s.solo);
    s.begin(stage(5, 1), true);
    EXPECT_FALSE(s.solo);
    ss::Request two = stage(2, 1);
    two.second_player = true;
    s.begin(two, true);
    EXPECT_FALSE(s.solo);
    s.begin(stage(2, 1), false);
    EXPECT_FALSE(s.solo);
}

// Leaves the level word alone, so a test that checks the level has to write it separately.
void set_scene(Machine& m, std::uint16_t mode, int place) {
    ss::set_ram16(m, ss::kModeWord, mode);
    ss::set_ram16(m, ss::kPlaceWord, static_cast<std::uint16_t>(place));
}

TEST(LevelSelectTest, SessionEnds) {
    struct Step {
        std::uint16_t mode;
        int place;
        // What update must return once this step's mode and place are in RAM. The last step of
        // each case is the one that ends the session.
        bool over;
    };
    struct Case {
        char const* name;
        int place;
        std::vector<Step> steps;
    };
    // Places 10 and 9 are recognised by mode, 0x20 and 0x50: there the place word may change
    // without ending the session, and mode 0x18 ends it even with the requested place in RAM.
    // Place 2 survives modes 0x20 and 0x50 and ends on another place or on mode 0x08. A session
    // begun at place 7 goes on into place 3 and ends on mode 0x00.
    Case const cases[] = {
        {"special stage into a level",
         10,
         {{0x08, 0, false}, {0x20, 0, false}, {0x20, 3, false}, {0x18, 10, true}}},
        {"attraction back to the hub",
         2,
         {{0x18, 1, false}, {0x18, 2, false}, {0x20, 2, false}, {0x18, 7, true}}},
        {"attraction to the title", 2, {{0x18, 2, false}, {0x50, 2, false}, {0x08, 2, true}}},
        {"bonus stage", 9, {{0x18, 9, false}, {0x50, 9, false}, {0x50, 4, false}, {0x18, 9, true}}},
        {"the hub itself",
         7,
         {{0x18, 7, false}, {0x18, 3, false}, {0x20, 3, false}, {0x00, 3, true}}},
    };
    for (Case const& c : cases) {
        auto m = blank_machine();
        level_select::Session s;
        // first_level supplies a level that exists at the place, for instance 1 for places 2 and 7
        // but 0 for places 9 and 10.
        s.begin(stage(c.place, level_select::first_level(c.place)), false);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            set_scene(*m, c.steps[i].mode, c.steps[i].place);
            m->frame = 40 + i;
            EXPECT_EQ(s.update(*m), c.steps[i].over) << c.name << " step " << i;
        }
        // An ended session is inactive, and another update on the very same scene must not report
        // the end again.
        EXPECT_FALSE(s.active) << c.name;
        EXPECT_FALSE(s.update(*m)) << c.name;
    }
    // The scene and frame are kept when the stage is reached.
    auto m = blank_machine();
    level_select::Session s;
    s.begin(stage(3, 2), false);
    set_scene(*m, 0x18, 3);
    ss::set_ram16(*m, ss::kLevelWord, 2);
    m->frame = 77;
    EXPECT_FALSE(s.update(*m));
    EXPECT_TRUE(s.started);
    EXPECT_EQ(s.started_frame, 77u);
    // The scene packs the mode above bit 32, the place in bits 16 to 31 and the level in the low
    // 16 bits: 0x1800030002 here. The ull suffix is needed because a shift by 32 does not fit a
    // 32-bit operand.
    EXPECT_EQ(s.scene, 0x18ull << 32 | 3u << 16 | 2u);
}

// --- speedrun::Tracker ----------------------------------------------------------

struct Game {
    std::unique_ptr<Machine> m = blank_machine();
    speedrun::Tracker t;
    double clock = 10.0;
    std::uint32_t counter = 0;

    // Advances the fake game by one frame and returns the tracker's event flags for it. Goal and
    // progress bytes are not written here, so a value a test sets between two calls stays in place
    // until the test changes it.
    std::uint8_t frame(std::uint16_t mode, int place = 0, int level = 0) {
        ss::set_ram16(*m, ss::kModeWord, mode);
        ss::set_ram16(*m, ss::kPlaceWord, static_cast<std::uint16_t>(place));
        ss::set_ram16(*m, ss::kLevelWord, static_cast<std::uint16_t>(level));
        // Counter and idle word get the same number, so counter less idle is 0 on each frame and
        // the idle count is always steady. This holds up to 65535 frames, after which the 16-bit
        // idle word would wrap.
        ss::set_ram32(*m, time_attack::kFrameCounterLong, ++counter);
        // The player never presses: the idle counter runs with the frames.
        ss::set_ram16(*m, ss::kIdleFramesWord, static_cast<std::uint16_t>(counter));
        m->frame += 1;
        // The tracker's clock is in seconds and moves with the frames, so real time here does not
        // depend on how fast the test runs.
        clock += 1.0 / 60;
        return t.update(*m, clock);
    }
};

TEST(SpeedrunTrackerTest, SelectionScreenStartsAndEnds) {
    Game g;
    EXPECT_EQ(g.frame(0x60), 0);
    EXPECT_EQ(g.frame(0x08), 0);  // straight back to the title starts nothing
    EXPECT_EQ(g.t.state, 0);
    EXPECT_EQ(g.frame(0x60), 0);
    // A run begins on the step from mode 0x60 to 0x18. Mode 0x60 on its own reports nothing, and
    // leaving it for 0x08 starts nothing.
    EXPECT_EQ(g.frame(0x18, 7, 1), speedrun::kRunStarted);
    EXPECT_EQ(g.t.state, 1);
    EXPECT_EQ(g.t.runs, 1);
    EXPECT_EQ(g.frame(0x18, 7, 1), 0);
    // Through the selection screen again: the running run ends first.
    EXPECT_EQ(g.frame(0x60), 0);
    // One update can carry two events, so the flags are bits joined with OR; a caller has to test
    // each bit and not compare the whole value.
    EXPECT_EQ(g.frame(0x18, 7, 1), speedrun::kRunStarted | speedrun::kRunEnded);
    // The count goes up at each start, so it already includes the run now in progress.
    EXPECT_EQ(g.t.runs, 2);
    // The title ends it.
    EXPECT_EQ(g.frame(0x08), speedrun::kRunEnded);
    EXPECT_EQ(g.t.state, 0);
    EXPECT_FALSE(g.t.last_eligible);  // no splits
}

TEST(SpeedrunTrackerTest, HandStartedRunEndsAtBootButTimeAttackDoesNot) {
    // Each end mode needs a fresh Game, since the first ending leaves no run for the second to
    // end.
    for (std::uint16_t end_mode : {std::uint16_t{0x00}, std::uint16_t{0x08}}) {
        Game g;
        (void)g.frame(0x18, 7, 1);
        // start returns its flags directly, and the next update does not repeat them. The second
        // argument tells a time-attack run (true) from one started by hand (false).
        EXPECT_EQ(g.t.start(g.clock, false), speedrun::kRunStarted);
        EXPECT_EQ(g.frame(0x18, 7, 1), 0);
        EXPECT_EQ(g.frame(end_mode), speedrun::kRunEnded) << end_mode;
    }
    Game g;
    (void)g.frame(0x18, 3, 2);
    (void)g.t.start(g.clock, true);
    EXPECT_EQ(g.frame(0x08), 0);
    EXPECT_EQ(g.frame(0x00), 0);
    EXPECT_EQ(g.t.state, 1);
    // A run without splits is not eligible anyway. With one split taken, the time-attack mark is
    // the reason left for the false below.
    g.t.take_split(3, 2, "X", 100);
    EXPECT_EQ(g.t.reset(), speedrun::kRunEnded);
    EXPECT_FALSE(g.t.last_eligible);  // a time-attack run never becomes the best
    // With no run in progress, reset does nothing and reports no event.
    EXPECT_EQ(g.t.reset(), 0);
}

// Plays level `level` of `place` until the goal and three frames more.
void play_level(Game& g, int place, int level, int frames) {
    // Shows the same level for exactly this many frames and never sets the goal byte; the caller
    // does that. The returned flags are dropped, so a split taken in here would show only in the
    // tracker's list.
    for (int i = 0; i < frames; ++i) (void)g.frame(0x18, place, level);
}

TEST(SpeedrunTrackerTest, LevelSplitThreeFramesAfterTheGoal) {
    Game g;
    // Names given here replace the built-in ones by place number. Place 0 is the one this test
    // plays, so one entry is enough.
    g.t.place_names = {"DRAVEL"};
    (void)g.frame(0x60);
    EXPECT_EQ(g.frame(0x18, 0, 1), speedrun::kRunStarted);  // the level begins too
    ASSERT_TRUE(g.t.level_timed());
    EXPECT_EQ(g.t.level_name(), "DRAVEL 1");
    play_level(g, 0, 1, 100);
    ss::set_ram8(*g.m, time_attack::kGoalByte, 1);
    // The split waits for the level's result to settle: nothing on the goal frame or the two after
    // it, then the flag on the third, matching the countdown of 3 in the run tests.
    EXPECT_EQ(g.frame(0x18, 0, 1), 0);  // the goal frame
    EXPECT_EQ(g.frame(0x18, 0, 1), 0);
    EXPECT_EQ(g.frame(0x18, 0, 1), 0);
    EXPECT_EQ(g.frame(0x18, 0, 1), speedrun::kSplitTaken);
    ASSERT_EQ(g.t.splits.size(), 1u);
    speedrun::Split const& s = g.t.splits[0];
    EXPECT_EQ(s.name, "DRAVEL 1");
    EXPECT_EQ(s.place, 0);
    EXPECT_EQ(s.level, 1);
    EXPECT_EQ(s.frame, g.m->frame);
    // A split records the level's result less 6 frames, so the two figures are not
    // interchangeable.
    EXPECT_EQ(s.level_frames, g.t.level.result - 6);
    // For the first split the running game time equals its own level time; later splits add to it.
    EXPECT_EQ(s.igt_frames, s.level_frames);
    // The clock has moved 104 frames since the start, 100 played and four from the goal on, which
    // is about 1733 ms.
    EXPECT_GT(s.rta_ms, 1600);
    EXPECT_EQ(g.frame(0x18, 0, 1), 0);  // once
    EXPECT_EQ(g.t.splits.size(), 1u);
}

TEST(SpeedrunTrackerTest, SplitWhenTheProgressByteMovesOn) {
    Game g;
    (void)g.frame(0x60);
    (void)g.frame(0x18, 2, 3);
    play_level(g, 2, 3, 20);
    // The progress bytes are indexed by place from 0xFFDFFE. A changed byte is not enough: for
    // level 3 the value must be 4. The goal byte stays 0 throughout, so this is a second way to a
    // split, independent of the goal.
    ss::set_ram8(*g.m, 0xFFDFFE + 2, 3);  // not level + 1
    EXPECT_EQ(g.frame(0x18, 2, 3), 0);
    ss::set_ram8(*g.m, 0xFFDFFE + 2, 4);
    EXPECT_EQ(g.frame(0x18, 2, 3), speedrun::kSplitTaken);
    ASSERT_EQ(g.t.splits.size(), 1u);
    EXPECT_EQ(g.t.splits[0].name, "ORRISK 3");
    // Leaving the level stops its timing; the next level begins on its own.
    (void)g.frame(0x18, 7, 1);
    // The hub at place 7 is not timed as a level, although the run itself goes on. Timing starts
    // again without any call when the next level appears.
    EXPECT_FALSE(g.t.level_timed());
    (void)g.frame(0x18, 2, 4);
    EXPECT_TRUE(g.t.level_timed());
    EXPECT_EQ(g.t.level_number, 4);
}

TEST(SpeedrunTrackerTest, IntroductionSplitOnce) {
    Game g;
    (void)g.frame(0x60);
    (void)g.frame(0x18, 6, 0);
    // Sets the progress bytes of places 0 to 3. The split then comes on the frame that reaches the
    // hub from place 6.
    for (std::uint32_t i = 0; i < 4; ++i) ss::set_ram8(*g.m, 0xFFDFFE + i, 1);
    EXPECT_EQ(g.frame(0x18, 7, 1), speedrun::kSplitTaken);
    ASSERT_EQ(g.t.splits.size(), 1u);
    EXPECT_EQ(g.t.splits[0].name, "INTRODUCTION");
    // This split carries no level time of its own.
    EXPECT_EQ(g.t.splits[0].level_frames, 0);
    (void)g.frame(0x18, 6, 0);
    // The four bytes are still set, so the same path is walked again under the same conditions;
    // the tracker must remember that it has taken this split.
    EXPECT_EQ(g.frame(0x18, 7, 1), 0);
    EXPECT_EQ(g.t.splits.size(), 1u);
}

TEST(SpeedrunTrackerTest, StopFreezesRealAndLevelTime) {
    Game g;
    (void)g.frame(0x60);
    (void)g.frame(0x18, 3, 2);
    play_level(g, 3, 2, 30);
    std::int32_t const level_result = g.t.level.result;
    EXPECT_GT(level_result, 6);
    g.t.stop(g.clock);
    EXPECT_EQ(g.t.state, 2);
    long long const rta = g.t.rta_ms(g.clock);
    // Once stopped, the clock argument no longer matters: 50 seconds later, or even 0 as used
    // below, gives the same real time.
    EXPECT_EQ(g.t.rta_ms(g.clock + 50), rta);
    // The unfinished level counts in full here, without the 6 frames that a split takes off.
    EXPECT_EQ(g.t.igt_frames(), level_result);
    play_level(g, 3, 2, 10);
    EXPECT_EQ(g.t.igt_frames(), level_result);
    EXPECT_EQ(g.t.rta_ms(g.clock), rta);

    livesplit::publish(g.m.get(), g.t);
    EXPECT_EQ(livesplit::g_block.state, 2u);
    // While the run is stopped the level's frames appear in game_time and level_time is 0, so a
    // reader that adds the two does not count them twice.
    EXPECT_EQ(livesplit::g_block.level_time, 0u);
    EXPECT_EQ(livesplit::g_block.game_time, static_cast<std::uint32_t>(level_result));
    EXPECT_EQ(g.t.rta_ms(0), rta);
    speedrun::Tracker idle;
    EXPECT_EQ(idle.rta_ms(100), 0);
}

TEST(SpeedrunTrackerTest, NamesBetterAndAssistedRuns) {
    speedrun::Tracker t;
    // Place 6 is named without a level number, and a place with no known name falls back to
    // "PLACE" and its number.
    EXPECT_EQ(t.name_of(6, 0), "INTRODUCTION");
    EXPECT_EQ(t.name_of(12, 1), "PLACE 12 1");
    EXPECT_EQ(t.name_of(10, 2), "SPECIAL STAGE 2");
    // This list covers places 0 and 1. Place 2 lies past its end and so takes the built-in name.
    t.place_names = {"ROM NAME", "OTHER"};
    EXPECT_EQ(t.name_of(1, 3), "OTHER 3");
    EXPECT_EQ(t.name_of(2, 3), "ORRISK 3");

    auto split = [](long long rta, int igt) {
        speedrun::Split s;
        s.rta_ms = rta;
        s.igt_frames = igt;
        return s;
    };
    speedrun::Best best;
    best.splits = {split(1000, 60), split(2000, 120)};
    using speedrun::Compare;
    // The number of splits decides first: none or fewer loses, more wins whatever the times. With
    // equal counts the last split's time is compared and must be strictly lower: 2000 against 2000
    // loses, 1999 wins. Earlier splits, 0 here, have no say, and Compare picks which of the two
    // times is used.
    EXPECT_FALSE(speedrun::better({}, best, Compare::Real));
    EXPECT_FALSE(speedrun::better({split(1, 1)}, best, Compare::Real));  // fewer splits lose
    EXPECT_TRUE(speedrun::better({split(9, 9), split(9, 9), split(9, 9)}, best, Compare::Real));
    EXPECT_FALSE(speedrun::better({split(0, 0), split(2000, 1)}, best, Compare::Real));
    EXPECT_TRUE(speedrun::better({split(0, 0), split(1999, 500)}, best, Compare::Real));
    EXPECT_FALSE(speedrun::better({split(0, 0), split(1, 120)}, best, Compare::Game));
    EXPECT_TRUE(speedrun::better({split(0, 0), split(5000, 119)}, best, Compare::Game));
    EXPECT_TRUE(speedrun::better({split(5, 5)}, speedrun::Best{}, Compare::Real));

    t.start(1.0, false);
    t.take_split(0, 1, "A", 10);
    // One split is present and the run is not a time attack, so the assisted mark is what makes it
    // ineligible. The next run on the same tracker is eligible again, so the mark does not carry
    // over.
    t.assisted = true;
    EXPECT_EQ(t.end_run(), speedrun::kRunEnded);
    EXPECT_FALSE(t.last_eligible);
    t.start(1.0, false);
    t.take_split(0, 1, "A", 10);
    t.take_split(0, 2, "B", 20);
    // Game time adds up over the splits: 10 + 20 = 30.
    EXPECT_EQ(t.splits[1].igt_frames, 30);
    EXPECT_EQ(t.start(2.0, false), speedrun::kRunStarted | speedrun::kRunEnded);
    EXPECT_TRUE(t.last_eligible);
    // Starting over a running run moves its splits to last_splits before the list is emptied, so
    // the finished run can still be compared with the best.
    EXPECT_EQ(t.last_splits.size(), 2u);
    EXPECT_TRUE(t.splits.empty());
}

// --- the ".splits" file -----------------------------------------------------------

std::string read_text(fs::path const& path) {
    // Binary mode keeps carriage returns and line feeds as they are on disk, which the exact
    // comparisons depend on. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(fs::path const& path, std::string const& text) {
    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the text is on disk before the caller's next line reads it.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SplitsFileTest, ExactTextAndRoundTrip) {
    quarvel::testing::TempDir dir("splits");
    speedrun::Best best;
    speedrun::Split a;
    a.place = 0;
    a.level = 1;
    a.name = "DRAVEL 1";
    a.rta_ms = 61234;
    a.igt_frames = 3594;
    a.level_frames = 3594;
    a.frame = 4000;
    speedrun::Split b = a;
    b.place = 6;
    b.level = 0;
    b.name = "INTRODUCTION";
    // The largest 64-bit value, to show that the frame is written and read as unsigned over its
    // full range.
    b.frame = 18446744073709551615ull;
    best.splits = {a, b};
    std::string const path = (dir.path() / "x.splits").string();
    ASSERT_TRUE(speedrun::save_best(path, best));
    EXPECT_EQ(read_text(path),
              "quarvel-splits 1\n"
              "# split PLACE LEVEL RTA_MS IGT_FRAMES LEVEL_FRAMES FRAME NAME\n"
              "split 0 1 61234 3594 3594 4000 DRAVEL 1\n"
              "split 6 0 61234 3594 3594 18446744073709551615 INTRODUCTION\n");
    // Saving goes through a temporary file next to the target; none may be left after a successful
    // save.
    EXPECT_TRUE(quarvel::testing::temporaries_beside(path).empty());
    speedrun::Best back;
    ASSERT_TRUE(speedrun::load_best(path, back));
    ASSERT_EQ(back.splits.size(), 2u);
    EXPECT_EQ(back.splits[0].name, "DRAVEL 1");
    EXPECT_EQ(back.splits[0].rta_ms, 61234);
    EXPECT_EQ(back.splits[0].frame, 4000u);
    EXPECT_EQ(back.splits[1].frame, b.frame);
    EXPECT_EQ(back.splits[1].place, 6);
}

TEST(SplitsFileTest, ReadingRules) {
    quarvel::testing::TempDir dir("splits");
    fs::path const path = dir.path() / "y.splits";
    speedrun::Best best;

    write_text(path, "quarvel-splits 1\r\n# comment\r\n\r\nsplit 2 3 100 6 6 7 ORRISK 3\r\n");
    ASSERT_TRUE(speedrun::load_best(path.string(), best));
    ASSERT_EQ(best.splits.size(), 1u);
    EXPECT_EQ(best.splits[0].name, "ORRISK 3");  // the carriage return is gone

    // The second split lacks one number, so a name stands where the frame belongs. One bad line
    // rejects the whole file: the good split before it is dropped, and so is what best held from
    // the previous load.
    write_text(path,
               "quarvel-splits 1\nsplit 0 1 61234 3594 3594 4000 A\n"
               "split 0 1 61234 3594 3594 DRAVEL 1\n");
    EXPECT_FALSE(speedrun::load_best(path.string(), best));
    EXPECT_TRUE(best.splits.empty());

    write_text(path, "quarvel-splits 2\nsplit 0 1 1 1 1 1 A\n");
    EXPECT_FALSE(speedrun::load_best(path.string(), best));
    EXPECT_TRUE(best.splits.empty());

    EXPECT_FALSE(speedrun::load_best((dir.path() / "missing").string(), best));

    // The file name uses the first eight characters of the second argument, and the slash that
    // already ends the folder is not doubled.
    EXPECT_EQ(speedrun::best_path("/u/", "0123456789abcdef"), "/u/Splits/01234567.splits");
}

// A splits file that is there but cannot be read keeps the best it holds:
// the load reports it and no new best is saved over it in this run. Each
// case runs in a child under an alarm (a FIFO must not hang the test).
TEST(SplitsFileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        quarvel::testing::TempDir dir("splits_unreadable");
        std::string const path = (dir.path() / "u.splits").string();
        // A kind of file that cannot be made on this system is skipped and does not count as a
        // failure.
        if (!quarvel::testing::make_special_file(special.kind, path,
                                                 "quarvel-splits 1\nsplit 0 1 5 5 5 5 OLD\n"))
            continue;
        std::string const before = quarvel::testing::what_is_at(path);
        // A bit for each check that failed; the save is tried whatever the load did.
        int const status = quarvel::testing::run_in_child([&] {
            int failed = 0;
            speedrun::Best best;
            if (special.kind == quarvel::testing::Special::NoAccess)
                quarvel::testing::lose_file_access();
            std::string error;
            bool const loaded = speedrun::load_best(path, best, &error);
            // Access comes back before the save is tried, so the save is not turned down merely
            // because the child still lacks it.
            quarvel::testing::regain_file_access();
            std::fprintf(stderr, "%s: %s\n", special.name, error.c_str());
            if (loaded || !best.splits.empty()) failed |= 1;
            if (error.find(path) == std::string::npos) failed |= 2;
            if (error.find(special.reason) == std::string::npos) failed |= 4;
            best.splits.assign(1, speedrun::Split{});  // a new best of this run
            best.splits[0].name = "NEW";
            if (speedrun::save_best(path, best)) failed |= 8;
            return failed;
        });
        EXPECT_EQ(status, 0) << special.name;
        EXPECT_EQ(quarvel::testing::what_is_at(path), before) << special.name;
    }
    // No file is no error, and the first best is saved.
    quarvel::testing::TempDir dir("splits_first_save");
    std::string const path = (dir.path() / "f.splits").string();
    speedrun::Best best;
    std::string error;
    // Both a missing and an unreadable file make the load return false; the error text tells them
    // apart. Here it stays empty, and the save that follows is allowed.
    EXPECT_FALSE(speedrun::load_best(path, best, &error));
    EXPECT_EQ(error, "");
    best.splits.resize(1);
    EXPECT_TRUE(speedrun::save_best(path, best));
}

// Carriage returns at a line's end are a line ending, however many: a name
// keeps none of them, so what a save writes loads back as it was saved, and
// a load, saved and loaded again, gives the same names.
TEST(SplitsFileTest, NamesSettleWhateverCarriageReturnsEndTheirLines) {
    quarvel::testing::TempDir dir("splits");
    fs::path const path = dir.path() / "cr.splits";
    struct Case {
        char const* file_name;  // as the file has it, before its line feed
        char const* loaded;
    };
    // Only carriage returns at the very end go: the one inside "A\rB" and the space after "TRAIL"
    // are kept. A line with nothing but carriage returns still loads, as a split with an empty
    // name.
    Case const cases[] = {
        {"NAME", "NAME"},     {"NAME\r", "NAME"},       {"NAME\r\r\r\r", "NAME"},
        {"A\rB\r\r", "A\rB"}, {"TRAIL \r\r", "TRAIL "}, {"\r\r", ""},
    };
    for (Case const& c : cases) {
        write_text(path, std::string("quarvel-splits 1\nsplit 0 1 5 5 5 5 ") + c.file_name + "\n");
        speedrun::Best best;
        ASSERT_TRUE(speedrun::load_best(path.string(), best)) << c.loaded;
        ASSERT_EQ(best.splits.size(), 1u);
        EXPECT_EQ(best.splits[0].name, c.loaded);
        // Saves over the file just loaded, so the second load reads the program's own output and
        // not the text written by hand.
        ASSERT_TRUE(speedrun::save_best(path.string(), best));
        speedrun::Best again;
        ASSERT_TRUE(speedrun::load_best(path.string(), again));
        ASSERT_EQ(again.splits.size(), 1u);
        EXPECT_EQ(again.splits[0].name, c.loaded);
    }
    // A name held with carriage returns at its end is saved as a load gives it.
    speedrun::Best held;
    held.splits.resize(1);
    held.splits[0].name = "HELD\r\r";
    ASSERT_TRUE(speedrun::save_best(path.string(), held));
    EXPECT_EQ(read_text(path),
              "quarvel-splits 1\n"
              "# split PLACE LEVEL RTA_MS IGT_FRAMES LEVEL_FRAMES FRAME NAME\n"
              "split 0 0 0 0 0 0 HELD\n");
}

// A time below 0 is refused like a number that cannot be read: the best is
// emptied, so no delta is ever taken from it.
TEST(SplitsFileTest, ATimeBelowZeroIsRefused) {
    quarvel::testing::TempDir dir("splits");
    fs::path const path = dir.path() / "n.splits";
    // The lowest signed 64-bit number first, then -1 in each of the three time columns. All of
    // them are well-formed numbers, so it is the sign that gets them refused.
    char const* const kLines[] = {
        "split 0 0 -9223372036854775808 0 0 0 x\n",
        "split 0 0 -1 0 0 0 x\n",
        "split 0 0 0 -1 0 0 x\n",
        "split 0 0 0 0 -1 0 x\n",
    };
    for (char const* line : kLines) {
        // A good split comes first, so the empty list checked below shows that nothing of the file
        // is kept.
        write_text(path, std::string("quarvel-splits 1\nsplit 0 1 5 5 5 5 A\n") + line);
        speedrun::Best best;
        EXPECT_FALSE(speedrun::load_best(path.string(), best)) << line;
        EXPECT_TRUE(best.splits.empty()) << line;
    }
    // Places and levels are not times: a negative one loads.
    write_text(path, "quarvel-splits 1\nsplit -1 -2 0 0 0 0 x\n");
    speedrun::Best best;
    EXPECT_TRUE(speedrun::load_best(path.string(), best));
    ASSERT_EQ(best.splits.size(), 1u);

    // Nor is such a best written: the old file stays.
    write_text(path, "quarvel-splits 1\nsplit 0 1 5 5 5 5 OLD\n");
    for (int field = 0; field < 3; ++field) {
        speedrun::Split bad;
        bad.name = "NEW";
        if (field == 0) bad.rta_ms = -1;
        if (field == 1) bad.igt_frames = -1;
        if (field == 2) bad.level_frames = -1;
        speedrun::Best negative;
        // The negative split stands second, after a valid one: a save that checked while writing
        // would already have begun. Each pass makes one of the three times negative.
        negative.splits = {speedrun::Split{}, bad};
        EXPECT_FALSE(speedrun::save_best(path.string(), negative)) << field;
        EXPECT_EQ(read_text(path), "quarvel-splits 1\nsplit 0 1 5 5 5 5 OLD\n");
    }
}

TEST(SplitsFileTest, AFailedWriteKeepsTheOldBest) {
    quarvel::testing::TempDir dir("splits");
    // The temporary file cannot be made: its name would be too long.
    fs::path const path = quarvel::testing::no_room_for_a_temporary(dir.path(), ".splits");
    write_text(path, "quarvel-splits 1\nsplit 0 1 5 5 5 5 OLD\n");
    speedrun::Best best;
    best.splits.resize(1);
    best.splits[0].name = "NEW";
    EXPECT_FALSE(speedrun::save_best(path.string(), best));
    EXPECT_EQ(read_text(path), "quarvel-splits 1\nsplit 0 1 5 5 5 5 OLD\n");
    // Into a folder that does not exist.
    EXPECT_FALSE(speedrun::save_best((dir.path() / "no" / "a.splits").string(), best));
}

// --- the LiveSplit block ----------------------------------------------------------

TEST(LiveSplitTest, PublishWithAndWithoutMachine) {
    speedrun::Tracker t;
    (void)t.start(1.0, true);
    t.take_split(1, 2, "S", 9);
    // Without a machine the two machine fields are 0, but the tracker's own fields are still
    // published, including the game time of 9 from the single split.
    livesplit::publish(nullptr, t);
    EXPECT_EQ(livesplit::g_block.work_ram, 0u);
    EXPECT_EQ(livesplit::g_block.frame, 0u);
    EXPECT_EQ(livesplit::g_block.state, 1u);
    EXPECT_EQ(livesplit::g_block.runs, 1u);
    EXPECT_EQ(livesplit::g_block.splits, 1u);
    EXPECT_EQ(livesplit::g_block.game_time, 9u);
    EXPECT_EQ(livesplit::g_block.time_attack, 1u);

    auto m = blank_machine();
    // The block's frame holds the low 32 bits: 0x100000005 becomes 5, so a reader must expect it
    // to wrap.
    m->frame = 0x100000005ull;
    livesplit::publish(m.get(), t);
    EXPECT_EQ(livesplit::g_block.work_ram, reinterpret_cast<std::uintptr_t>(m->work_ram));
    EXPECT_EQ(livesplit::g_block.frame, 5u);
    // Publishing must leave version and size at the values they had before the first publish,
    // since a reader relies on them to know the layout.
    EXPECT_EQ(livesplit::g_block.version, 1u);
    EXPECT_EQ(livesplit::g_block.size, 72u);
}

}  // namespace
}  // namespace quarvel
