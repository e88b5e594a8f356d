// The shell's speedrun glue on one App: the menu's start and reset slots, a
// run that ends with better splits and their file, the timer's step in a game
// frame with its log lines, and what the panel reads of the timer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "frontend/app.h"
#include "frontend/game_frame.h"
#include "frontend/menu_hooks.h"
#include "frontend/speedrun_glue.h"
#include "runtime/livesplit.h"
#include "runtime/log.h"
#include "runtime/stage_select.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::App;
namespace ss = quarvel::stage_select;
namespace speedrun = quarvel::speedrun;
namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr std::uint16_t kNoPads[2] = {0, 0};

std::unique_ptr<App> loop_app() {
    quarvel::log_set_level(quarvel::LogLevel::Info);
    auto app = std::make_unique<App>();
    auto const program = quarvel::testing::guest_program("features_loop");
    EXPECT_FALSE(program.empty());
    app->machine = quarvel::testing::boot_image(quarvel::testing::rom_image({{0, program}}));
    quarvel::fill_menu_hooks(*app, false);
    return app;
}

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// The one notice of kind SPEEDRUN, or an empty title.
quarvel::toast_queue::Toast speedrun_notice(App const& app) {
    quarvel::toast_queue::Toast found;
    int count = 0;
    for (auto const& toast : app.toasts) {
        if (toast.kind != "SPEEDRUN") continue;
        found = toast;
        ++count;
    }
    EXPECT_LE(count, 1) << "notices of one kind replace one another";
    return found;
}

TEST(SpeedrunGlueTest, StartAndResetSlots) {
    auto app = loop_app();
    app->machine->frame = 321;
    CaptureStderr();
    app->menu.hooks.start_run();
    std::string const log = GetCapturedStderr();
    EXPECT_TRUE(contains(log, "run started by hand at frame 321")) << log;
    EXPECT_EQ(app->speedrun.state, 1);
    EXPECT_EQ(speedrun_notice(*app).title, "RUN STARTED");
    EXPECT_EQ(speedrun_notice(*app).body, "");

    app->menu.hooks.reset_run();
    EXPECT_EQ(app->speedrun.state, 0);
    EXPECT_EQ(speedrun_notice(*app).title, "RUN RESET");

    app->toasts.clear();
    app->menu.hooks.reset_run();  // no run going: nothing at all
    EXPECT_TRUE(app->toasts.empty());

    app->machine.reset();  // without a live machine the slots do nothing
    app->menu.hooks.start_run();
    EXPECT_EQ(app->speedrun.state, 0);
    EXPECT_TRUE(app->toasts.empty());
}

// A run of one split with 1,500 ms of real time and 90 game frames, ended
// as the timer ends a run by itself (a reset by hand shows RUN RESET over it).
void one_split_run(App& app) {
    (void)app.speedrun.start(10.0, false);
    app.speedrun.last_clock = 11.5;
    app.speedrun.take_split(0, 1, "DRAVEL 1", 90);
}

void end_run(App& app) {
    (void)app.speedrun.end_run();
    quarvel::speedrun_ended(app);
}

TEST(SpeedrunGlueTest, BetterRunBecomesTheBestAndIsStored) {
    quarvel::testing::TempDir dir("speedrun_glue");
    auto app = loop_app();
    app->best_splits_path = (dir.path() / "user" / "Splits" / "01234567.splits").string();
    one_split_run(*app);
    CaptureStderr();
    end_run(*app);
    std::string const log = GetCapturedStderr();
    EXPECT_TRUE(contains(log, "run reset after 1 split(s)")) << log;
    EXPECT_EQ(speedrun_notice(*app).title, "NEW BEST SPLITS");
    EXPECT_EQ(speedrun_notice(*app).body, "1 SPLITS, 0:01.50");
    ASSERT_EQ(app->best_splits.splits.size(), 1u);
    speedrun::Best stored;
    ASSERT_TRUE(speedrun::load_best(app->best_splits_path, stored));
    ASSERT_EQ(stored.splits.size(), 1u);
    EXPECT_EQ(stored.splits[0].rta_ms, 1500);
    EXPECT_EQ(stored.splits[0].name, "DRAVEL 1");

    // Compared by game time the notice shows the game time.
    app->config.speedrun_compare_game = true;
    app->best_splits.splits.clear();
    one_split_run(*app);
    end_run(*app);
    EXPECT_EQ(speedrun_notice(*app).body, "1 SPLITS, " + speedrun::format_game(90));

    // An assisted run keeps the old best.
    app->toasts.clear();
    (void)app->speedrun.start(0.0, false);
    app->speedrun.last_clock = 0.5;
    app->speedrun.take_split(0, 1, "DRAVEL 1", 10);
    app->speedrun.assisted = true;
    end_run(*app);
    EXPECT_TRUE(app->toasts.empty());
    EXPECT_EQ(app->best_splits.splits[0].level_frames, 90);

    // A scripted run keeps its best in memory only.
    fs::remove(app->best_splits_path);
    app->autotest_frames = 100;
    app->best_splits.splits.clear();
    one_split_run(*app);
    end_run(*app);
    EXPECT_EQ(app->best_splits.splits.size(), 1u);
    EXPECT_FALSE(fs::exists(app->best_splits_path));
}

TEST(SpeedrunGlueTest, AFailedWriteIsLogged) {
    quarvel::testing::TempDir dir("speedrun_glue_fail");
    auto app = loop_app();
    // No temporary file can be made beside it: its name would be too long.
    fs::create_directories(dir.path() / "Splits");
    app->best_splits_path =
        quarvel::testing::no_room_for_a_temporary(dir.path() / "Splits", ".splits").string();
    one_split_run(*app);
    CaptureStderr();
    app->menu.hooks.reset_run();
    std::string const log = GetCapturedStderr();
    EXPECT_TRUE(contains(log, "cannot write " + app->best_splits_path)) << log;
    EXPECT_EQ(app->best_splits.splits.size(), 1u);
}

TEST(SpeedrunGlueTest, GameFrameStepsTheTimer) {
    auto app = loop_app();
    ss::set_ram16(*app->machine, ss::kModeWord, 0x60);
    quarvel::run_game_frame(*app, kNoPads);
    ss::set_ram16(*app->machine, ss::kModeWord, 0x18);
    ss::set_ram16(*app->machine, ss::kPlaceWord, 7);
    ss::set_ram16(*app->machine, ss::kLevelWord, 1);
    CaptureStderr();
    quarvel::run_game_frame(*app, kNoPads);
    std::string const log = GetCapturedStderr();
    EXPECT_TRUE(contains(log, "run started at frame 2")) << log;
    EXPECT_EQ(app->speedrun.state, 1);
    EXPECT_FALSE(app->speedrun.assisted);
    EXPECT_EQ(quarvel::livesplit::g_block.state, 1u);
    EXPECT_EQ(quarvel::livesplit::g_block.frame, 2u);

    // The introduction split, logged.
    ss::set_ram16(*app->machine, ss::kPlaceWord, 6);
    ss::set_ram16(*app->machine, ss::kLevelWord, 0);
    quarvel::run_game_frame(*app, kNoPads);
    for (std::uint32_t i = 0; i < 4; ++i) ss::set_ram8(*app->machine, 0xFFDFFE + i, 1);
    ss::set_ram16(*app->machine, ss::kPlaceWord, 7);
    ss::set_ram16(*app->machine, ss::kLevelWord, 1);
    CaptureStderr();
    quarvel::run_game_frame(*app, kNoPads);
    std::string const split_log = GetCapturedStderr();
    EXPECT_TRUE(contains(split_log, "split 1: INTRODUCTION at frame 4, level 0'00\"00"))
        << split_log;

    // A frame with cheat writes marks the run.
    app->config.cheats_codes = "FF0200:01";
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_TRUE(app->speedrun.assisted);
    // Back at the title the run ends and is not eligible.
    ss::set_ram16(*app->machine, ss::kModeWord, 0x08);
    CaptureStderr();
    quarvel::run_game_frame(*app, kNoPads);
    std::string const end_log = GetCapturedStderr();
    EXPECT_TRUE(contains(end_log, "run reset after 1 split(s)")) << end_log;
    EXPECT_TRUE(app->best_splits.splits.empty());
}

TEST(SpeedrunGlueTest, PanelReadsTheTimer) {
    speedrun::Tracker t;
    EXPECT_EQ(quarvel::speedrun_timer(t, 5.0).rta_ms, 0);
    (void)t.start(2.0, true);
    t.last_clock = 3.0;
    t.take_split(1, 2, "LUNTHAR 2", 30);
    quarvel::draw_speedrun::Timer const timer = quarvel::speedrun_timer(t, 4.25);
    EXPECT_EQ(timer.state, 1);
    EXPECT_TRUE(timer.time_attack);
    ASSERT_EQ(timer.splits.size(), 1u);
    EXPECT_EQ(timer.splits[0].name, "LUNTHAR 2");
    EXPECT_EQ(timer.rta_ms, 2250);
    EXPECT_EQ(timer.igt_frames, 30);
    EXPECT_FALSE(timer.level_timed);
    EXPECT_EQ(timer.level_name, "");
}

}  // namespace
