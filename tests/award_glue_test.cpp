// The shell's award glue with a real machine: start-up loading, the frame's
// evaluation and its suspension, the forgetting after jumps, the notice, the
// progress file and RESET AWARDS.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "frontend/app.h"
#include "frontend/game_frame.h"
#include "frontend/menu_hooks.h"
#include "frontend/search_dirs.h"
#include "frontend/state_slots.h"
#include "runtime/log.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/child.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ss = quarvel::stage_select;
using quarvel::App;
using quarvel::testing::read_file;
using quarvel::testing::TempDir;
using quarvel::testing::write_file;

// Drives the award code through the shell's own entry points, with a booted machine and a
// temporary save folder. A test loads the definitions, writes ring counts straight into guest RAM,
// runs frames and then checks the award state, the notices and the progress file. The first
// evaluated frame merely stores values and the next one can unlock, which is why many tests run
// two frames before they look. Tests with unreadable progress files run their cases in child
// processes and report through the exit status.
constexpr std::uint16_t kNoPads[2] = {0, 0};
constexpr std::uint32_t kMode = 0xFFDFDE;
constexpr std::uint32_t kRings = 0xFFE008;

class AwardGlue : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests that check log text raise the level around the call they capture and put it back
        // to Error afterwards.
        quarvel::log_set_level(quarvel::LogLevel::Error);
        app_ = std::make_unique<App>();
        app_->store = quarvel::SaveStore(dir_.folder());
        auto const program = quarvel::testing::guest_program("features_loop");
        // A fatal failure during set-up keeps the test body from running, so no test goes on
        // without a machine.
        ASSERT_FALSE(program.empty());
        app_->machine = quarvel::testing::boot_image(quarvel::testing::rom_image({{0, program}}));
        app_->handed_over = true;  // no title hold, and states may be used
    }
    std::string progress() const { return quarvel::achievements_progress_path(dir_.folder()); }
    void frame() { quarvel::run_game_frame(*app_, kNoPads); }
    // Only changes guest RAM. Nothing is evaluated until the next frame(), so the caller decides
    // how many frames see these values.
    void play(std::uint16_t rings) {
        ss::set_ram16(*app_->machine, kMode, 0x10);
        ss::set_ram16(*app_->machine, kRings, rings);
    }
    // In the built-in set this is the award for 25 rings; with the one-award file below it is
    // RISE. The list must not be empty, so definitions have to be loaded first.
    quarvel::achievements::Achievement const& first() const {
        return app_->achievements.achievements.front();
    }

    // Declared before the application so that it is destroyed after it: the folder still exists
    // while the application is torn down.
    TempDir dir_{"award_glue"};
    std::unique_ptr<App> app_;
};

TEST_F(AwardGlue, StartUpLoadsTheBuiltInSetAndTheProgress) {
    fs::create_directories(dir_.path() / "SaveData");
    // An award line is an id and the time it was earned. This one award is the 10 points of 665
    // expected in the log.
    write_file(progress(), "rings_50 = 77\n");
    testing::internal::CaptureStderr();
    quarvel::log_set_level(quarvel::LogLevel::Info);
    quarvel::load_awards(*app_, "");
    quarvel::log_set_level(quarvel::LogLevel::Error);
    std::string const log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app_->awards_ready);
    EXPECT_NE(log.find("[achievements] 28 definitions, 10/665 points already earned"),
              std::string::npos)
        << log;
}

TEST_F(AwardGlue, StartUpWithABadFileOrDisabledLeavesAwardsOff) {
    std::string const bad = (dir_.path() / "achievements.ini").string();
    // The definition has points but no condition. One such error is enough to leave awards off for
    // the run.
    write_file(bad, "[Achievement A]\npoints = 5\n");
    testing::internal::CaptureStderr();
    quarvel::log_set_level(quarvel::LogLevel::Info);
    quarvel::load_awards(*app_, bad);
    quarvel::log_set_level(quarvel::LogLevel::Error);
    std::string const log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(app_->awards_ready);
    EXPECT_NE(log.find("[achievements] A: no 'when' conditions\n"), std::string::npos) << log;
    // With the built-in set, 25 rings over two frames would unlock an award, so an empty notice
    // list shows that nothing was evaluated.
    play(25);
    frame();
    frame();
    EXPECT_TRUE(app_->toasts.empty()) << "nothing is evaluated";
    EXPECT_FALSE(fs::exists(progress()));
    // A second application without a machine is enough, because switching awards off leaves even
    // the definitions unloaded.
    App off;
    off.config.achievements_enabled = false;
    quarvel::load_awards(off, "");
    EXPECT_FALSE(off.awards_ready);
    EXPECT_TRUE(off.achievements.achievements.empty());
}

// A progress file that is there but cannot be read is named in a warning at
// start-up, and the awards of the run are shown but never saved over it, so
// the earlier ones are not lost. Each case runs in a child under an alarm.
TEST_F(AwardGlue, ProgressThatCannotBeReadIsNeverWrittenOver) {
    fs::create_directories(dir_.path() / "SaveData");
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        // A kind of file that cannot be made here is skipped rather than failed.
        if (!quarvel::testing::make_special_file(special.kind, progress(), "rings_50 = 77\n"))
            continue;
        // Taken before the child starts and compared after it ends, so a write or a replacement by
        // the child shows up as a difference.
        std::string const before = quarvel::testing::what_is_at(progress());
        // Changes the child makes to the application do not come back to the parent, so each case
        // starts from the same state. Failed expectations would not come back either, hence the
        // returned bits.
        int const status = quarvel::testing::run_in_child([&] {
            if (special.kind == quarvel::testing::Special::NoAccess)
                quarvel::testing::lose_file_access();
            testing::internal::CaptureStderr();
            quarvel::log_set_level(quarvel::LogLevel::Warning);
            quarvel::load_awards(*app_, "");
            quarvel::log_set_level(quarvel::LogLevel::Error);
            std::string const log = testing::internal::GetCapturedStderr();
            // Called for each kind, though only NoAccess gave anything up. It comes before the
            // frames, so just the load runs without access.
            quarvel::testing::regain_file_access();
            std::fprintf(stderr, "%s: %s", special.name, log.c_str());
            // A bit for each check that failed; the award is earned whatever the load did.
            int failed = 0;
            if (!app_->awards_ready) failed |= 1;
            // The warning must carry its level and tag, the path and the reason; one missing part
            // sets the bit.
            if (log.find("[W][achievements] ") == std::string::npos ||
                log.find(progress()) == std::string::npos ||
                log.find(special.reason) == std::string::npos)
                failed |= 2;
            play(25);
            frame();
            frame();
            if (!first().unlocked || app_->toasts.size() != 1) failed |= 4;
            return failed;
        });
        // The status adds up the failed checks: 5 would mean awards not ready (1) and no unlock
        // with its single notice (4), with the warning as expected.
        EXPECT_EQ(status, 0) << special.name;
        EXPECT_EQ(quarvel::testing::what_is_at(progress()), before) << special.name;
    }
}

TEST_F(AwardGlue, RingsUnlockOnTheSecondFrameWithANoticeAndTheFileAtOnce) {
    quarvel::load_awards(*app_, "");
    ASSERT_TRUE(app_->awards_ready);
    play(25);
    // Clock readings on both sides of the unlock bound the saved time without the test having to
    // know the exact second.
    std::uint64_t const before = static_cast<std::uint64_t>(std::time(nullptr));
    frame();
    EXPECT_FALSE(first().unlocked);
    EXPECT_FALSE(fs::exists(progress()));
    frame();
    std::uint64_t const after = static_cast<std::uint64_t>(std::time(nullptr));
    ASSERT_TRUE(first().unlocked);
    ASSERT_EQ(app_->toasts.size(), 1u);
    EXPECT_EQ(app_->toasts[0].title, "POCKET FULL OF GOLD");
    EXPECT_EQ(app_->toasts[0].kind, "AWARD GET!");
    EXPECT_EQ(app_->toasts[0].points, 5);
    EXPECT_EQ(app_->toasts[0].icon, "ring");
    std::string const text = read_file(progress());
    std::string const line = "rings_25 = ";
    // The leading line break ties the match to the start of a line, so a longer id ending in the
    // same text cannot match. The 1 added below steps over that break.
    std::size_t const at = text.find("\n" + line);
    ASSERT_NE(at, std::string::npos) << text;
    std::uint64_t const stamp = std::stoull(text.substr(at + 1 + line.size()));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST_F(AwardGlue, CheatsTetherGemFormsAndLevelSelectSuspendAndForgetOnce) {
    quarvel::load_awards(*app_, "");
    struct Case {
        char const* name;
        void (*on)(App&);
        void (*off)(App&);
    };
    // Each case switches on one thing that suspends awards and then switches off that same thing,
    // so the cases do not affect each other.
    Case const kCases[] = {
        {"cheats", [](App& a) { a.config.cheats_codes = "FF0200:5A"; },
         [](App& a) { a.config.cheats_codes.clear(); }},
        {"tether", [](App& a) { a.config.tether_strength = 1; },
         [](App& a) { a.config.tether_strength = 0; }},
        {"gem forms", [](App& a) { a.config.mods_order.builtin_on.insert("sorvane_forms"); },
         [](App& a) { a.config.mods_order.builtin_on.erase("sorvane_forms"); }},
        {"level select", [](App& a) { a.level_select.active = true; },
         [](App& a) { a.level_select.active = false; }},
    };
    for (Case const& c : kCases) {
        // Locks the award again, since the previous case ended by unlocking it.
        app_->achievements.reset_progress();
        app_->toasts.clear();
        // Ten rings are below the 25 needed, so these two frames store previous values without
        // unlocking anything.
        play(10);
        frame();
        frame();
        ASSERT_TRUE(app_->achievements.has_previous) << c.name;
        c.on(*app_);
        // Thirty rings would be enough for the award, so it stays locked because of the suspension
        // and not for lack of rings.
        play(30);
        frame();
        EXPECT_TRUE(app_->awards_suspended) << c.name;
        EXPECT_FALSE(app_->achievements.has_previous) << c.name;
        EXPECT_FALSE(first().unlocked) << c.name;
        // Forgotten once: values stored by hand are not forgotten again.
        app_->achievements.has_previous = true;
        frame();
        EXPECT_TRUE(app_->achievements.has_previous) << c.name << ": forgets only once";
        // Clears the flag set by hand above. Otherwise the first frame after the suspension would
        // take it for real stored values.
        app_->achievements.forget_previous();
        c.off(*app_);
        frame();
        EXPECT_FALSE(app_->awards_suspended) << c.name;
        EXPECT_FALSE(first().unlocked) << c.name << ": the first frame back only stores";
        frame();
        EXPECT_TRUE(first().unlocked) << c.name;
    }
}

// An award that fires when the rings rise between two evaluated frames.
constexpr char kRise[] =
    "[vars]\nrings = word FFE008\n[Achievement RISE]\nid = rise\nwhen = rings > prev(rings)\n";

// The state is saved at 50 rings and loaded after play at 10. If the stored 10 survived the load,
// the jump to 50 would look like a rise and wrongly earn the award.
TEST_F(AwardGlue, AStateLoadForgets) {
    fs::path const definitions = dir_.path() / "rise.ini";
    write_file(definitions, kRise);
    quarvel::load_awards(*app_, definitions.string());
    ASSERT_TRUE(app_->awards_ready);
    ss::set_ram16(*app_->machine, kRings, 50);
    quarvel::save_state(*app_, 1);
    ASSERT_TRUE(fs::exists(quarvel::state_path(*app_, 1)));
    ss::set_ram16(*app_->machine, kRings, 10);
    frame();
    frame();
    ASSERT_TRUE(app_->achievements.has_previous);
    quarvel::load_state(*app_, 1);
    ASSERT_EQ(ss::ram16(*app_->machine, kRings), 50);
    EXPECT_FALSE(app_->achievements.has_previous);
    frame();
    EXPECT_FALSE(first().unlocked) << "no prev() across the load";
    // The frame after the load stored 50, so 51 is a true rise. This shows that evaluation resumes
    // after the forgetting.
    ss::set_ram16(*app_->machine, kRings, 51);
    frame();
    EXPECT_TRUE(first().unlocked);
}

TEST_F(AwardGlue, ARewindStepForgets) {
    fs::path const definitions = dir_.path() / "rise.ini";
    write_file(definitions, kRise);
    quarvel::load_awards(*app_, definitions.string());
    ss::set_ram16(*app_->machine, kRings, 50);
    // The limits are set before the push, and the snapshot is taken while the rings are 50, so the
    // step back has a known value to return to.
    app_->rewind.set_budget(quarvel::game_frame::kRewindBudget);
    app_->rewind.set_max_snapshots(quarvel::game_frame::kRewindSnapshots);
    app_->rewind.push(*app_->machine);
    ss::set_ram16(*app_->machine, kRings, 10);
    frame();
    frame();
    // Going back from 10 to 50 raises the ring count just as a state load does, so the stored
    // values must go here too.
    quarvel::run_rewind_step(*app_);
    ASSERT_EQ(ss::ram16(*app_->machine, kRings), 50);
    EXPECT_FALSE(app_->achievements.has_previous);
    frame();
    EXPECT_FALSE(first().unlocked) << "no prev() across the rewind step";
}

TEST_F(AwardGlue, ResetAwardsDeletesTheFileAndLocksEverything) {
    // Must come before the reset is called below, because this is what puts the reset function
    // into the menu's hooks.
    quarvel::fill_menu_hooks(*app_, false);
    quarvel::load_awards(*app_, "");
    play(100);
    frame();
    frame();
    // One hundred rings pass three thresholds at once: 25, 50 and 100.
    ASSERT_EQ(app_->achievements.unlocked_count(), 3u);
    ASSERT_TRUE(fs::exists(progress()));
    app_->menu.hooks.reset_awards();
    EXPECT_FALSE(fs::exists(progress()));
    EXPECT_EQ(app_->achievements.unlocked_count(), 0u);
    // A missing file is no error.
    app_->menu.hooks.reset_awards();
    EXPECT_EQ(app_->achievements.points_earned(), 0);
}

// RESET AWARDS removes a progress file that could not be read; once nothing
// is left at its path, the awards won afterwards are saved. A folder cannot
// be removed and stays kept from saves. Each case runs in a child under an
// alarm; a mode-000 file is read without the right to, then removed by its
// owner.
TEST_F(AwardGlue, ResetAwardsAfterAnUnreadableFileSavesLaterAwards) {
    quarvel::fill_menu_hooks(*app_, false);
    fs::create_directories(dir_.path() / "SaveData");
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        if (!quarvel::testing::make_special_file(special.kind, progress(), "rings_50 = 77\n"))
            continue;
        // Decides what is expected further down: for a folder the block on saving remains and the
        // path is unchanged, while for other kinds the block is lifted and a new file appears.
        bool const stays = special.kind == quarvel::testing::Special::Folder;
        std::string const before = quarvel::testing::what_is_at(progress());
        int const status = quarvel::testing::run_in_child([&] {
            if (special.kind == quarvel::testing::Special::NoAccess)
                quarvel::testing::lose_file_access();
            quarvel::load_awards(*app_, "");
            // Access is needed again before the reset, which has to remove the file.
            quarvel::testing::regain_file_access();
            // A bit for each check that failed.
            int failed = 0;
            // The field holds the path that saves are kept away from, so it must name this very
            // file after the load.
            if (!app_->awards_ready || app_->achievements.unreadable_progress != progress())
                failed |= 1;
            // Kept from its save, an award does not name the file again:
            // start-up named it.
            testing::internal::CaptureStderr();
            quarvel::log_set_level(quarvel::LogLevel::Warning);
            play(25);
            frame();
            frame();
            quarvel::log_set_level(quarvel::LogLevel::Error);
            if (!first().unlocked || !testing::internal::GetCapturedStderr().empty()) failed |= 2;
            app_->menu.hooks.reset_awards();
            // Fails when the two are equal. A folder needs a path still held, and the other kinds
            // need an empty one.
            if (app_->achievements.unreadable_progress.empty() == stays) failed |= 4;
            // One frame is enough here: the rings are still 25 and the reset kept the stored
            // values, so the award is earned again and its save is tried at once.
            frame();
            if (!first().unlocked) failed |= 8;
            return failed;
        });
        EXPECT_EQ(status, 0) << special.name;
        if (stays) {
            EXPECT_EQ(quarvel::testing::what_is_at(progress()), before) << special.name;
        } else {
            // Read by the parent from disk, so it proves that the child's save really arrived.
            EXPECT_NE(read_file(progress()).find("\nrings_25 = "), std::string::npos)
                << special.name << ": " << quarvel::testing::what_is_at(progress());
        }
    }
}

// A progress file that cannot be written is named in one warning; the next
// failed save of the same file says nothing more, and another file that fails
// is named in its own warning. Here a file stands where the folder should be.
TEST_F(AwardGlue, AFailedSaveIsNamedOncePerFile) {
    quarvel::load_awards(*app_, "");
    ASSERT_TRUE(app_->awards_ready);
    // With a plain file named SaveData in the way, the folder cannot be created and the save
    // inside it has to fail. The old folder is removed first to free the name.
    auto const block = [](fs::path const& folder) {
        fs::remove_all(folder / "SaveData");
        write_file(folder / "SaveData", "in the way\n");
    };
    // Done after the load, so start-up finds no fault with the path and the first warning comes
    // from the save.
    block(dir_.path());
    testing::internal::CaptureStderr();
    quarvel::log_set_level(quarvel::LogLevel::Warning);
    play(25);
    frame();
    frame();
    std::string const first_log = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    // A single frame unlocks the next award, since the frames before it already stored values. The
    // failed save is therefore tried again within this capture.
    play(50);
    frame();
    std::string const second_log = testing::internal::GetCapturedStderr();
    fs::path const other = dir_.path() / "other";
    fs::create_directories(other);
    // Moving the store changes the progress path, while the awards already earned stay unlocked.
    // The ring count of 100 then brings one new unlock and one save to the new path.
    app_->store = quarvel::SaveStore(other.string() + "/");
    block(other);
    testing::internal::CaptureStderr();
    play(100);
    frame();
    std::string const other_log = testing::internal::GetCapturedStderr();
    quarvel::log_set_level(quarvel::LogLevel::Error);
    // The three unlocks come at 25, 50 and 100 rings. A failed save does not hold back its notice.
    EXPECT_EQ(app_->toasts.size(), 3u) << "every unlock is shown";
    EXPECT_EQ(first_log, "[W][achievements] cannot write " + progress() + "\n");
    EXPECT_EQ(second_log, "");
    EXPECT_EQ(other_log, "[W][achievements] cannot write " +
                             quarvel::achievements_progress_path(other.string() + "/") + "\n");
}

}  // namespace
