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

// The mark follows the cheats of the run's own frames, the first and any
// later one after its stage has begun: not those of the frame before the run
// began, nor the mark of the run before it, whether that run was cut short by
// the new one or had ended. Every kind of cheat marks, an "at least" write
// that changes nothing included; a refused code marks nothing. Runs start
// through the menu's function, with the app's save folder in the test's own
// folder.
TEST(FeatureGlueTest, ARunIsMarkedByTheCheatsOfItsOwnFrames) {
    struct Cheats {
        char const* codes;
        char const* builtin;  // id of a built-in cheat turned on, or null
    };
    enum class Earlier {
        None,         // no run before this one
        Interrupted,  // a run still going when this one starts
        Ended,        // a run that left its stage before this one starts
    };
    struct Case {
        char const* name;
        Earlier earlier;
        bool before;   // a code on in the frames before the run
        Cheats first;  // the cheats of its first frame
        Cheats later;  // the cheats of a frame after its stage has begun
        bool marked_first;
        bool marked;
    };
    constexpr Cheats kNone{"", nullptr};
    constexpr Cheats kCode{"FF0200:5A", nullptr};
    constexpr Cheats kRefused{"FF0200:5", nullptr};
    constexpr Cheats kRings{"", "rings"};
    constexpr Case kCases[] = {
        {"turned off as the run starts", Earlier::None, true, kNone, kNone, false, false},
        {"turned on as the run starts", Earlier::None, false, kCode, kNone, true, true},
        {"the run before was marked", Earlier::Interrupted, true, kNone, kNone, false, false},
        {"the run before was marked and ended", Earlier::Ended, true, kNone, kNone, false, false},
        {"a refused code", Earlier::None, false, kRefused, kNone, false, false},
        {"a four-digit code", Earlier::None, false, {"FF0200:5AA5", nullptr}, kNone, true, true},
        {"a built-in cheat", Earlier::None, false, kRings, kNone, true, true},
        // The count byte is already above the cheat's 6, so nothing changes.
        {"an at-least cheat that writes nothing new",
         Earlier::None,
         false,
         {"", "sorvanerings"},
         kNone,
         true,
         true},
        // Any frame of the run marks it, not only its first.
        {"a code turned on after the stage began", Earlier::None, false, kNone, kCode, false, true},
        {"a built-in cheat on after the stage began", Earlier::None, false, kNone, kRings, false,
         true},
        {"a refused code after the stage began", Earlier::None, false, kNone, kRefused, false,
         false},
        {"a code on after an ended run's stage", Earlier::Ended, true, kNone, kCode, false, true},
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
        bool const earlier_run = c.earlier != Earlier::None;
        if (earlier_run) quarvel::start_time_attack(*app, ss::Request{});
        set(c.before ? kCode : kNone);
        quarvel::run_game_frame(*app, kNoPads);
        ASSERT_EQ(app->cheats_on, c.before);
        ASSERT_EQ(app->run_cheated, earlier_run);  // the earlier run had a cheat
        if (c.earlier == Earlier::Ended) {
            // The earlier run reached its stage in that frame; leaving the
            // level ends it, and the mark stays until the next run begins.
            ASSERT_TRUE(app->time_attack.in_stage);
            ss::set_ram16(*app->machine, ss::kLevelWord, 2);
            quarvel::run_game_frame(*app, kNoPads);
            ASSERT_FALSE(app->time_attack.active);
            ASSERT_TRUE(app->run_cheated);
        }
        quarvel::start_time_attack(*app, ss::Request{});
        ASSERT_TRUE(app->time_attack.active);
        set(c.first);
        ss::set_ram8(*app->machine, 0xFFE01B, 0x09);
        quarvel::run_game_frame(*app, kNoPads);
        ASSERT_TRUE(app->time_attack.active);
        EXPECT_EQ(app->cheats_on, c.marked_first);
        EXPECT_EQ(app->run_cheated, c.marked_first);
        EXPECT_EQ(ss::ram8(*app->machine, 0xFFE01B), 0x09);
        // The stage has begun; two more frames without cheats, then one with
        // the later cheats, then one without again.
        ASSERT_TRUE(app->time_attack.in_stage);
        set(kNone);
        quarvel::run_game_frame(*app, kNoPads);
        quarvel::run_game_frame(*app, kNoPads);
        EXPECT_EQ(app->run_cheated, c.marked_first);
        set(c.later);
        quarvel::run_game_frame(*app, kNoPads);
        set(kNone);
        quarvel::run_game_frame(*app, kNoPads);
        ASSERT_TRUE(app->time_attack.active);
        EXPECT_EQ(app->run_cheated, c.marked);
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
