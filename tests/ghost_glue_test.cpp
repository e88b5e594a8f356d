// The shell's glue of the title snapshot, the time-attack and level-select
// starts and a ghost race, with an App on the demo image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/game_frame.h"
#include "frontend/menu_hooks.h"
#include "frontend/stage_glue.h"
#include "frontend/state_slots.h"
#include "runtime/build_config.h"
#include "runtime/config.h"
#include "runtime/ghost.h"
#include "runtime/log.h"
#include "runtime/save_state.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ss = quarvel::stage_select;
namespace ghost = quarvel::ghost;
using quarvel::App;
using quarvel::Machine;
using quarvel::Menu;

// The pad state handed to run_game_frame: two words a frame, of which these tests only ever set
// bits in the first.
constexpr std::uint16_t kNoPads[2] = {0, 0};
constexpr std::uint16_t kPadRight = 0x0008;
constexpr std::uint16_t kPadStart = 0x0080;

// The request behind the starts in these tests. Its four numbers come back in the names checked
// below: the best ghost is 3_2_1_4.ghost (place, level, leader, partner), the last run
// 3_2_last.ghost and the setting Best.3.2.
ss::Request stage_3_2() {
    ss::Request r;
    r.place = 3;
    r.level = 2;
    r.leader = 1;
    r.partner = 4;
    return r;
}

// Gives each test an App of its own, with its files in a temporary folder and the demo image
// stopped at the title. Tests act through the menu hooks, step frames with frames() or play_run(),
// and then read the machine, the toasts and the files left behind.
class GhostGlue : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, so app_ is
    // created before the first step that can fail.
    void SetUp() override {
        quarvel::log_set_level(quarvel::LogLevel::Error);
        app_ = std::make_unique<App>();
        app_->store = quarvel::SaveStore(dir_.folder());
        app_->menu.config = &app_->config;
        quarvel::fill_menu_hooks(*app_, true);
        app_->machine = std::make_unique<Machine>();
        std::string error;
        ASSERT_TRUE(app_->machine->load_rom(quarvel::build::kDemoImage, &error)) << error;
        app_->machine->reset();
        // Boot, then START: the title.
        frames(2);
        // START is held for two frames and then released for one, so the title check comes five
        // frames after the reset, with no button down.
        std::uint16_t const start[2] = {kPadStart, 0};
        quarvel::run_game_frame(*app_, start);
        quarvel::run_game_frame(*app_, start);
        frames(1);
        ASSERT_EQ(ss::ram16(*app_->machine, ss::kModeWord), 0x08);
    }
    // Runs after a failed assertion too, so a ghost still racing is stopped while app_ and the
    // machine whose ROM it was started with exist.
    void TearDown() override { app_->ghost_player.stop(); }

    Machine& m() { return *app_->machine; }
    void frames(int n) {
        for (int i = 0; i < n; ++i) quarvel::run_game_frame(*app_, kNoPads);
    }
    // All three texts must match exactly, within one toast. Toasts from earlier steps still in the
    // list count as well, so tests that play several runs clear the list in between.
    bool has_toast(std::string const& kind, std::string const& title, std::string const& body) {
        for (auto const& t : app_->toasts) {
            if (t.kind == kind && t.title == title && t.body == body) return true;
        }
        return false;
    }
    int toast_count(std::string const& title) {
        int n = 0;
        for (auto const& t : app_->toasts) n += t.title == title ? 1 : 0;
        return n;
    }
    // A time-attack run of stage 3-2 started from the menu's slot and played
    // to its end: idle frames so the clock starts, RIGHT to the goal, then
    // nothing until the game leaves the stage. Draws every frame.
    int play_run() {
        // The hook only files the request; the stage is entered by the frames below. The cap of
        // 900 frames ends a run that never finishes, and the expectation after the loop then
        // reports it.
        app_->menu.hooks.start_time_attack(stage_3_2());
        int played = 0;
        while (app_->time_attack.active && played < 900) {
            bool const goal = ss::ram8(m(), quarvel::time_attack::kGoalByte) != 0;
            // stage_requested stays set until the machine has taken the request, so RIGHT is not
            // pressed before then.
            bool const started = !m().stage_requested;
            // RIGHT is held from the 13th frame (played == 12) until the goal byte is set. The
            // input depends only on the game's state and the frame count, so repeated runs press
            // the same buttons and can be compared with a recorded ghost.
            std::uint16_t const pads[2] = {
                static_cast<std::uint16_t>(started && played >= 12 && !goal ? kPadRight : 0), 0};
            quarvel::run_game_frame(*app_, pads);
            (void)quarvel::ghost_picture(*app_);
            ++played;
        }
        EXPECT_FALSE(app_->time_attack.active);
        return played;
    }
    // The result has to end in a separator, because the tests append file names to it directly.
    std::string folder() { return ghost::folder(app_->store.root, m()); }

    // Declared before app_, so it is destroyed after it: the folder outlives the App that writes
    // there.
    quarvel::testing::TempDir dir_{"ghost_glue"};
    std::unique_ptr<App> app_;
};

// No start and no closing of the front page has taken a snapshot yet, so both the hook and the
// direct call must leave the frame counter and the menu page alone.
TEST_F(GhostGlue, BackToTitleWithoutASnapshotChangesNothing) {
    std::uint64_t const frame = m().frame;
    app_->menu.hooks.back_to_title();
    EXPECT_FALSE(quarvel::return_to_title(*app_));
    EXPECT_EQ(m().frame, frame);
    EXPECT_EQ(app_->menu.page, Menu::Page::none);
    EXPECT_FALSE(app_->title_snapshot);
}

TEST_F(GhostGlue, ReturnKeepsBatteryRamAndBumpsTheCodeCounters) {
    app_->menu.hooks.start_game();
    ASSERT_TRUE(app_->title_snapshot);
    EXPECT_TRUE(app_->handed_over);
    EXPECT_EQ(app_->start_hold, 8);
    std::uint64_t const snapshot_frame = app_->title_snapshot->frame;
    frames(20);
    // Written after the snapshot was taken, so the value can only survive if the return carries
    // battery RAM over from the live machine.
    m().sram[5] = 0x42;
    m().sram_dirty = true;
    // The larger value is put on the live side for code_epoch (40 against 7) and on the snapshot
    // side for cache_code_writes[1] (90 against 5). The results, 41 and 91, show that each counter
    // becomes the larger of the two plus one, a value neither side has had.
    m().code_owner_maps.code_epoch = 40;
    app_->title_snapshot->code_owner_maps.code_epoch = 7;
    app_->title_snapshot->code_owner_maps.cache_code_writes[1] = 90;
    m().code_owner_maps.cache_code_writes[0] = 3;
    m().code_owner_maps.cache_code_writes[1] = 5;
    app_->rewind_music[4] = {1};
    app_->menu.hooks.back_to_title();
    EXPECT_EQ(app_->menu.page, Menu::Page::front);
    EXPECT_EQ(m().frame, snapshot_frame);
    EXPECT_EQ(m().sram[5], 0x42);
    EXPECT_TRUE(m().sram_dirty);
    EXPECT_EQ(m().code_owner_maps.code_epoch, 41u);
    // The snapshot's own count for this entry is whatever the title left there, so the expected
    // value is worked out from it instead of being fixed.
    EXPECT_EQ(m().code_owner_maps.cache_code_writes[0],
              std::max(3u, app_->title_snapshot->code_owner_maps.cache_code_writes[0]) + 1);
    EXPECT_EQ(m().code_owner_maps.cache_code_writes[1], 91u);
    EXPECT_FALSE(app_->handed_over);
    EXPECT_TRUE(app_->rewind_music.empty());
    EXPECT_EQ(app_->stage_start_pulse, -1);
}

// Closing the page again keeps the first snapshot, though three frames have passed; start_game
// replaces it with one of the current frame.
TEST_F(GhostGlue, ClosingTheFrontPageTwiceTakesOneSnapshot) {
    app_->menu.hooks.front_closed();
    ASSERT_TRUE(app_->title_snapshot);
    std::uint64_t const first = app_->title_snapshot->frame;
    frames(3);
    app_->menu.hooks.front_closed();
    EXPECT_EQ(app_->title_snapshot->frame, first);
    frames(2);
    app_->menu.hooks.start_game();
    EXPECT_EQ(app_->title_snapshot->frame, m().frame);
    EXPECT_NE(app_->title_snapshot->frame, first);
}

TEST_F(GhostGlue, SoundTestDuringPlayReturnsFirst) {
    app_->menu.hooks.start_game();
    std::uint64_t const snapshot_frame = app_->title_snapshot->frame;
    frames(10);
    app_->menu.hooks.sound_test();
    // No frame has run since the hook, so the machine stands exactly at the snapshot and the mode
    // is still only a request. The two frames below let the game act on it.
    EXPECT_EQ(m().frame, snapshot_frame) << "back at the title first";
    EXPECT_EQ(m().mode_request, 0x40);
    EXPECT_EQ(m().mode_subscreen, 4);
    EXPECT_TRUE(app_->handed_over);
    EXPECT_EQ(app_->title_snapshot->frame, snapshot_frame);
    frames(2);
    EXPECT_EQ(ss::ram16(m(), ss::kModeWord), 0x40);
}

TEST_F(GhostGlue, NetplayRefusesEveryStart) {
    app_->netplay_active = true;
    std::uint64_t const frame = m().frame;
    app_->menu.hooks.sound_test();
    app_->menu.hooks.back_to_title();
    app_->menu.hooks.start_time_attack(stage_3_2());
    app_->menu.hooks.start_level_select(stage_3_2(), false);
    ASSERT_EQ(app_->toasts.size(), 1u) << "one notice, each replacing the last";
    EXPECT_TRUE(has_toast("NETPLAY", "NOT DURING NETPLAY", "DISCONNECT FIRST."));
    EXPECT_FALSE(app_->title_snapshot);
    EXPECT_FALSE(m().stage_requested);
    // -1 is the idle value: no mode change was asked for.
    EXPECT_EQ(m().mode_request, -1);
    EXPECT_FALSE(app_->time_attack.active);
    EXPECT_FALSE(app_->level_select.active);
    EXPECT_FALSE(app_->ghost_recorder.armed);
    EXPECT_EQ(m().frame, frame);
}

TEST_F(GhostGlue, AfterAReturnAStageRequestReachesTheLiveMachine) {
    app_->menu.hooks.start_game();
    frames(5);
    // The start returns to the title, whose copy must run the live machine's hooks.
    app_->menu.hooks.start_level_select(stage_3_2(), false);
    // Still pending, as no frame has run. The three frames below let the machine take it, and the
    // mode, place and level words then show the stage in the live machine.
    EXPECT_TRUE(m().stage_requested);
    EXPECT_EQ(app_->stage_start_pulse, 0);
    ASSERT_EQ(app_->stage_events.size(), 1u);
    frames(3);
    EXPECT_FALSE(m().stage_requested);
    EXPECT_EQ(ss::ram16(m(), ss::kModeWord), 0x18);
    EXPECT_EQ(ss::ram16(m(), ss::kPlaceWord), 3);
    EXPECT_EQ(ss::ram16(m(), ss::kLevelWord), 2);
    EXPECT_NE(ss::ram16(*app_->title_snapshot, ss::kModeWord), 0x18) << "not into the snapshot";
    EXPECT_EQ(quarvel::states_locked(*app_), "");
}

// Covers three endings that must not count as a best time. Each still writes last_run.txt and
// opens the time-attack page, but leaves no best time and no last ghost.
TEST_F(GhostGlue, TimeAttackResults) {
    struct Case {
        char const* name;
        bool cheated;
        bool start_known;
        std::int32_t result;
        char const* title;
        char const* body;
    };
    Case const cases[] = {
        {"cheats", true, true, 1234, "TIME ", "Cheats were on: not recorded."},
        {"no start", false, false, 0, "NO TIME", "This level does not keep a clock."},
        {"too long", false, true, 36000, "OUT OF TIME", "The level's own limit ran out."},
    };
    for (Case const& c : cases) {
        app_->toasts.clear();
        app_->menu.hooks.start_time_attack(stage_3_2());
        frames(3);
        ASSERT_TRUE(app_->time_attack.in_stage) << c.name;
        // The run as it stands at the goal, then the stage is left.
        app_->time_attack.start_known = c.start_known;
        // Overwrites what the three frames recorded, so a case needs no real run to the goal.
        app_->time_attack.result = c.result;
        app_->time_attack.goal = true;
        app_->time_attack.countdown = 0;
        app_->run_cheated = c.cheated;
        // A changed place word stands for leaving the stage. follow_time_attack is called
        // directly, with no game frame between in which the game could write the word again.
        ss::set_ram16(m(), ss::kPlaceWord, 0xFFFF);
        quarvel::follow_time_attack(*app_);
        EXPECT_FALSE(app_->time_attack.active) << c.name;
        // A counted time shows the stage clock's text of the result.
        std::string const title = std::string(c.title) == "TIME "
                                      ? "TIME " + ss::format_time(c.result)
                                      : std::string(c.title);
        EXPECT_TRUE(has_toast("TIME ATTACK", title, c.body)) << c.name;
        EXPECT_EQ(quarvel::best_time(app_->config, 3, 2), 0) << c.name;
        EXPECT_FALSE(fs::exists(folder() + "3_2_last.ghost")) << c.name;
        EXPECT_EQ(app_->menu.page_name(), "timeattack") << c.name;
        EXPECT_FALSE(app_->handed_over) << c.name;
        std::string const recording =
            quarvel::testing::read_file(dir_.path() / "SaveData" / "last_run.txt");
        EXPECT_NE(recording.find("result " + std::to_string(c.result)), std::string::npos)
            << c.name;
        app_->menu.close();
    }
}

// Plays the same run three times: with no ghost on disk, against the ghost the first run kept, and
// against that ghost with its inputs altered.
TEST_F(GhostGlue, ARunKeepsItsBestAndItsGhostAndIsRacedNextTime) {
    testing::internal::CaptureStderr();
    quarvel::log_set_level(quarvel::LogLevel::Info);
    app_->autotest_frames = 1;  // the glue waits for the ghost each frame
    (void)play_run();
    std::string log = testing::internal::GetCapturedStderr();
    // The time is not fixed here: the first run sets it, and the log, toasts, files and later runs
    // are checked against it.
    int const best = quarvel::best_time(app_->config, 3, 2);
    ASSERT_GT(best, 0) << log;
    EXPECT_NE(log.find("time attack: over after " + std::to_string(best) + " frames - a new best"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("no ghost: no ghost for this stage yet"), std::string::npos) << log;
    EXPECT_TRUE(has_toast("TIME ATTACK", "TIME " + ss::format_time(best),
                          "A new best for this stage. Ghost kept."));
    EXPECT_EQ(app_->menu.page_name(), "timeattack");
    std::string const settings = quarvel::testing::read_file(app_->store.config_file());
    EXPECT_NE(settings.find("Best.3.2"), std::string::npos);
    std::string const recording =
        quarvel::testing::read_file(dir_.path() / "SaveData" / "last_run.txt");
    // rfind with position 0 matches only at the start, so this checks how the file begins.
    EXPECT_EQ(recording.rfind("quarvel-input 1 frames=", 0), 0u) << recording.substr(0, 80);
    EXPECT_NE(recording.find("result " + std::to_string(best)), std::string::npos);
    for (char const* name : {"3_2_1_4.ghost", "3_2_last.ghost"}) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(quarvel::savestate::read_file(folder() + name, bytes)) << name;
        ghost::Ghost g;
        std::string error;
        EXPECT_TRUE(ghost::decode(bytes, g, &error)) << error;
        EXPECT_EQ(g.game_frames, best) << name;
    }

    // The same run again races the kept ghost, which replays as recorded.
    app_->menu.close();
    app_->toasts.clear();
    testing::internal::CaptureStderr();
    (void)play_run();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("racing " + folder() + "3_2_1_4.ghost (" + ss::format_time(best) + ")"),
              std::string::npos)
        << log;
    EXPECT_TRUE(
        has_toast("TIME ATTACK", "GHOST " + ss::format_time(best), "The ghost reached the goal."));
    EXPECT_TRUE(has_toast("TIME ATTACK", "TIME " + ss::format_time(best), "Not a new best."));
    EXPECT_FALSE(fs::exists(folder() + "3_2_1_4.ghost.desynced"));
    EXPECT_EQ(log.find("did not replay"), std::string::npos) << log;

    // A ghost changed on disk no longer replays as recorded: it is put aside once.
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(quarvel::savestate::read_file(folder() + "3_2_1_4.ghost", bytes));
    ghost::Ghost g;
    ASSERT_TRUE(ghost::decode(bytes, g, nullptr));
    // RIGHT from an earlier frame: the changed ghost reaches its goal and leaves
    // its stage before the live run does, with another time.
    std::size_t first_right = 0;
    while (first_right < g.inputs.size() && g.inputs[first_right] != kPadRight) ++first_right;
    // Guarantees that the loop below changes at least frames 5 and 6; with RIGHT already there,
    // the ghost would replay unchanged.
    ASSERT_GT(first_right, 6u);
    for (std::size_t i = 5; i < first_right; ++i) g.inputs[i] = kPadRight;
    // Encoded again as a whole, so the file still decodes and the change only shows when the ghost
    // is replayed.
    ASSERT_TRUE(quarvel::savestate::write_file(folder() + "3_2_1_4.ghost", ghost::encode(g)));
    app_->menu.close();
    app_->toasts.clear();
    testing::internal::CaptureStderr();
    (void)play_run();
    log = testing::internal::GetCapturedStderr();
    quarvel::log_set_level(quarvel::LogLevel::Error);
    EXPECT_EQ(toast_count("GHOST DISCARDED"), 1) << log;
    EXPECT_TRUE(fs::exists(folder() + "3_2_1_4.ghost.desynced"));
    EXPECT_NE(log.find("did not replay as recorded"), std::string::npos) << log;
}

TEST_F(GhostGlue, AGhostThatFallsBehindIsStopped) {
    // A ghost of this very title state, started as the race start does.
    app_->menu.hooks.start_time_attack(stage_3_2());
    frames(3);
    ghost::Ghost g;
    // Version, ROM hash, mods and settings are taken from the running machine, so the hand-made
    // ghost matches the game it is started in.
    g.version = quarvel::savestate::game_version();
    g.rom_sha1 = m().rom.sha1;
    g.mods = ghost::mods_identity(m());
    g.request = stage_3_2();
    g.start_state = quarvel::savestate::save(m(), {}, 0, 0);
    g.inputs.assign(400, 0);
    g.settings.push_back({0, ghost::Settings::of(m())});
    std::string error;
    ASSERT_TRUE(app_->ghost_player.start(m().rom, g, true, &error)) << error;
    // Only the ghost's clock is advanced, with no call to ghost_picture in between, so it falls
    // more than 30 frames behind.
    for (int i = 0; i < 200; ++i) app_->ghost_player.advance();
    ASSERT_GT(app_->ghost_player.behind(), 30u);
    app_->autotest_frames = 1;
    (void)quarvel::ghost_picture(*app_);
    EXPECT_TRUE(app_->ghost_player.is_active()) << "a scripted run waits instead";
    app_->autotest_frames = 0;
    (void)quarvel::ghost_picture(*app_);
    EXPECT_FALSE(app_->ghost_player.is_active());
    EXPECT_TRUE(has_toast("TIME ATTACK", "GHOST STOPPED", "This device is too slow to run it."));
}

TEST_F(GhostGlue, LevelSelectStopsARaceAndEndsOnItsPage) {
    app_->menu.hooks.start_time_attack(stage_3_2());
    EXPECT_TRUE(app_->ghost_recorder.armed);
    EXPECT_EQ(quarvel::states_locked(*app_), "NOT IN TIME ATTACK");
    // Set by hand, so the check below proves that the level-select start clears it.
    app_->ghost_pending = true;
    app_->menu.hooks.start_level_select(stage_3_2(), true);
    EXPECT_FALSE(app_->ghost_recorder.armed);
    EXPECT_FALSE(app_->ghost_pending);
    EXPECT_FALSE(app_->time_attack.active);
    EXPECT_TRUE(app_->level_select.active);
    frames(3);
    EXPECT_TRUE(app_->level_select.started);
    EXPECT_EQ(m().tether_partner, 2) << "no partner: solo";
    EXPECT_TRUE(app_->awards_suspended || !app_->awards_ready);
    // Puts the title's mode word back by hand; follow_level_select must take that as the end of
    // the level without a frame being run.
    ss::set_ram16(m(), ss::kModeWord, 0x08);
    quarvel::follow_level_select(*app_);
    EXPECT_FALSE(app_->level_select.active);
    EXPECT_EQ(app_->menu.page_name(), "levelselect");
    EXPECT_TRUE(has_toast("LEVEL SELECT", "LEVEL OVER", "Pick the next one, or press BACK."));
}

}  // namespace
