// The shell's glue of the game features around a game frame: cheats, the
// title hold and the intro skip; and what a rewind step leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "frontend/app.h"
#include "frontend/game_frame.h"
#include "frontend/stage_glue.h"
#include "runtime/log.h"
#include "runtime/save.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::App;
namespace ss = quarvel::stage_select;

constexpr std::uint16_t kNoPads[2] = {0, 0};

std::unique_ptr<App> loop_app() {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    auto app = std::make_unique<App>();
    auto const program = quarvel::testing::guest_program("features_loop");
    EXPECT_FALSE(program.empty());
    app->machine = quarvel::testing::boot_image(quarvel::testing::rom_image({{0, program}}));
    return app;
}

TEST(FeatureGlueTest, CheatsActInTheFrameTheyAreWritten) {
    auto app = loop_app();
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_FALSE(app->cheats_on);
    app->config.cheats_codes = "FF0200:5A";
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_TRUE(app->cheats_on);
    EXPECT_EQ(ss::ram8(*app->machine, 0xFF0201), 0x5A);
    // A refused text adds nothing and marks nothing.
    app->config.cheats_codes = "FF0200:5";
    ss::set_ram8(*app->machine, 0xFF0200, 0);
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_FALSE(app->cheats_on);
    EXPECT_EQ(ss::ram8(*app->machine, 0xFF0201), 0);
    app->config.cheats_enabled.insert("rings");
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_TRUE(app->cheats_on);
    EXPECT_EQ(ss::ram16(*app->machine, 0xFFE008), 99);
    // Only a running time-attack run is marked as cheated, and none runs here.
    EXPECT_FALSE(app->run_cheated);
    // A cheat during a run marks it, and the mark outlasts the cheat.
    app->time_attack.active = true;
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_TRUE(app->run_cheated);
    app->config.cheats_enabled.clear();
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_FALSE(app->cheats_on);
    EXPECT_TRUE(app->run_cheated);
}

// The mark follows the cheats of the run's own frames: not those of the
// frame before the run began, nor the mark of the run before it. Every kind
// of cheat marks, an "at least" write that changes nothing included; a
// refused code marks nothing. Runs start through the menu's function, with
// the app's save folder in the test's own folder.
TEST(FeatureGlueTest, ARunIsMarkedByTheCheatsOfItsFirstFrame) {
    struct Cheats {
        char const* codes;
        char const* builtin;  // id of a built-in cheat turned on, or null
    };
    struct Case {
        char const* name;
        bool earlier_run;  // the frame before belongs to a run of its own
        bool before;       // a code on in the frame before the run
        Cheats first;      // the cheats of its first frame
        bool marked;
    };
    constexpr Cheats kNone{"", nullptr};
    constexpr Cheats kCode{"FF0200:5A", nullptr};
    constexpr Case kCases[] = {
        {"turned off as the run starts", false, true, kNone, false},
        {"turned on as the run starts", false, false, kCode, true},
        {"the run before was marked", true, true, kNone, false},
        {"a refused code", false, false, {"FF0200:5", nullptr}, false},
        {"a four-digit code", false, false, {"FF0200:5AA5", nullptr}, true},
        {"a built-in cheat", false, false, {"", "rings"}, true},
        // The count byte is already above the cheat's 6, so nothing changes.
        {"an at-least cheat that writes nothing new", false, false, {"", "sorvanerings"}, true},
    };
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        quarvel::testing::TempDir dir("feature_glue_cheats");
        auto app = loop_app();
        app->store = quarvel::SaveStore(dir.folder());
        auto const set = [&](Cheats const& cheats) {
            app->config.cheats_codes = cheats.codes;
            app->config.cheats_enabled.clear();
            if (cheats.builtin != nullptr) app->config.cheats_enabled.insert(cheats.builtin);
        };
        if (c.earlier_run) quarvel::start_time_attack(*app, ss::Request{});
        set(c.before ? kCode : kNone);
        quarvel::run_game_frame(*app, kNoPads);
        ASSERT_EQ(app->cheats_on, c.before);
        ASSERT_EQ(app->run_cheated, c.earlier_run);  // the earlier run had a cheat
        quarvel::start_time_attack(*app, ss::Request{});
        ASSERT_TRUE(app->time_attack.active);
        set(c.first);
        ss::set_ram8(*app->machine, 0xFFE01B, 0x09);
        quarvel::run_game_frame(*app, kNoPads);
        ASSERT_TRUE(app->time_attack.active);
        EXPECT_EQ(app->cheats_on, c.marked);
        EXPECT_EQ(app->run_cheated, c.marked);
        EXPECT_EQ(ss::ram8(*app->machine, 0xFFE01B), 0x09);
    }
}

TEST(FeatureGlueTest, TitleHoldHoldsUntilHandOverAndRecordsEachChange) {
    auto app = loop_app();
    ss::set_ram16(*app->machine, 0xFFDFDE, 0x08);
    ss::set_ram16(*app->machine, 0xFFE200, 0x50);
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_EQ(ss::ram16(*app->machine, 0xFFE200), 0x40);
    quarvel::run_game_frame(*app, kNoPads);
    ASSERT_EQ(app->title_hold_events.size(), 1u);
    EXPECT_EQ(app->title_hold_events[0].frame, 0u);
    EXPECT_EQ(app->title_hold_events[0].value, 1);
    app->handed_over = true;
    ss::set_ram16(*app->machine, 0xFFE200, 0x50);
    quarvel::run_game_frame(*app, kNoPads);
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_EQ(ss::ram16(*app->machine, 0xFFE200), 0x50);
    ASSERT_EQ(app->title_hold_events.size(), 2u);
    EXPECT_EQ(app->title_hold_events[1].frame, 2u);
    EXPECT_EQ(app->title_hold_events[1].value, 0);
}

TEST(FeatureGlueTest, IntroSkipStopsAtTheTitle) {
    auto app = loop_app();
    app->intro_skip = 0;
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_EQ(app->intro_skip, 1);
    EXPECT_NE(app->recorded_inputs.back() & quarvel::kPadStart, 0u);
    ss::set_ram16(*app->machine, 0xFFDFDE, 0x08);
    ss::set_ram16(*app->machine, 0xFFE200, 0x01);
    quarvel::run_game_frame(*app, kNoPads);
    EXPECT_EQ(app->intro_skip, -1);
    EXPECT_EQ(app->recorded_inputs.back() & quarvel::kPadStart, 0u);
}

// The loop asks for music 05 through the game's sound routine on every
// pass: the routine's first instruction is a hook point of the machine's.
TEST(FeatureGlueTest, ARewindStepDropsTheMusicRequestsOfItsFrame) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    auto const program = quarvel::testing::guest_program("features_loop");
    ASSERT_FALSE(program.empty());
    // moveq #5,d0; jsr 0x8F6E8A; bra.s back to the pass
    std::uint8_t const pass[] = {0x70, 0x05, 0x4E, 0xB9, 0x00, 0x8F, 0x6E, 0x8A, 0x60, 0xF6};
    std::uint8_t const rts[] = {0x4E, 0x75};
    auto app = std::make_unique<App>();
    app->machine = quarvel::testing::boot_image(
        quarvel::testing::rom_image({{0, program}, {0x3262, pass}, {0x76E8A, rts}}, 0x80000));
    app->handed_over = true;  // states, and so snapshots, are allowed
    app->config.extras_rewind = true;
    quarvel::Machine& machine = *app->machine;
    (void)machine.run_frame();
    ASSERT_FALSE(machine.music_requests.empty());
    EXPECT_EQ(machine.music_requests.back(), 0x05);
    machine.music_requests.clear();
    quarvel::run_game_frame(*app, kNoPads);  // frame 2: a snapshot
    quarvel::run_game_frame(*app, kNoPads);
    ASSERT_TRUE(app->rewind.has_current());
    quarvel::run_rewind_step(*app);
    EXPECT_EQ(machine.frame, 3u);
    EXPECT_TRUE(machine.music_requests.empty());
}

}  // namespace
