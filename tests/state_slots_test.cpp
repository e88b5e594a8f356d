// The save-state slots of the running program: file names, refusals,
// captions, the store at a sudden end, and save and load of a live machine.
#include "frontend/state_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "frontend/app.h"
#include "runtime/build_config.h"
#include "runtime/log.h"
#include "runtime/save_state.h"
#include "runtime/stage_select.h"
#include "tests/support/child.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::App;
using quarvel::Machine;
namespace savestate = quarvel::savestate;
namespace fs = std::filesystem;

// An application record with a user folder and a machine whose image has
// the given SHA-1 text (none is loaded: only the name matters here).
std::unique_ptr<App> app_in(quarvel::testing::TempDir const& dir, std::string const& sha1) {
    auto app = std::make_unique<App>();
    app->store = quarvel::SaveStore(dir.folder());
    app->machine = std::make_unique<Machine>();
    app->machine->rom.sha1 = sha1;
    return app;
}

// A state file as the slots write it, made around a small block: the
// captions read its header only.
std::vector<std::uint8_t> state_bytes(std::string const& sha1, std::int64_t saved_at) {
    std::vector<std::uint8_t> const raw(64, 0x5A);
    return savestate::pack(raw, 0, {sha1, ""}, 7, saved_at, {});
}

void put(std::string const& path, std::vector<std::uint8_t> const& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(savestate::write_file(path, bytes)) << path;
}

// A live machine running the demo image, with sound on and a pad held so
// that every frame changes it, handed over to the player so that states may
// be used.
std::unique_ptr<App> playing_app(quarvel::testing::TempDir const& dir) {
    auto app = std::make_unique<App>();
    app->store = quarvel::SaveStore(dir.folder());
    app->machine = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(app->machine->load_rom(quarvel::build::kDemoImage, &error)) << error;
    app->machine->reset();
    app->machine->audio_on = true;
    app->machine->pads[0] = 0x0008;
    app->handed_over = true;
    return app;
}

// Everything a state holds, for comparing machines.
std::vector<std::uint8_t> image_of(Machine const& machine) {
    std::vector<std::uint8_t> out;
    savestate::serialize(machine, out, savestate::kWithFrame);
    return out;
}

void run(Machine& machine, int frames) {
    for (int i = 0; i < frames; ++i) machine.run_frame();
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

constexpr char kSha1[] = "0123abcd456789ef0123abcd456789ef01234567";

TEST(StateSlots, SlotFileNames) {
    quarvel::testing::TempDir dir("slots_names");
    struct Case {
        char const* name;
        std::string sha1;
        int slot;
        std::string file;
    };
    Case const cases[] = {
        {"slot 3", kSha1, 3, "States/quarvel_0123abcd_3.state"},
        {"slot 1", kSha1, 1, "States/quarvel_0123abcd_1.state"},
        {"slot 4", kSha1, 4, "States/quarvel_0123abcd_4.state"},
        {"another image", "ffffffff00000000ffffffff00000000ffffffff", 2,
         "States/quarvel_ffffffff_2.state"},
        {"short digest", "abc", 2, "States/quarvel_abc_2.state"},
        {"no digest", "", 1, "States/quarvel__1.state"},
        {"two-digit slot", kSha1, 12, "States/quarvel_0123abcd_12.state"},
    };
    for (Case const& c : cases) {
        auto app = app_in(dir, c.sha1);
        EXPECT_EQ(quarvel::state_path(*app, c.slot), dir.folder() + c.file) << c.name;
    }
}

TEST(StateSlots, RefusalsInOrder) {
    struct Case {
        char const* name;
        bool netplay;
        bool handed_over;
        std::int32_t pulse;
        std::string text;
    };
    Case const cases[] = {
        {"netplay wins over everything", true, false, 0, "NOT IN NETPLAY"},
        {"netplay after the hand-over", true, true, -1, "NOT IN NETPLAY"},
        {"not handed over, stage starting", false, false, 3, "START THE GAME FIRST"},
        {"intro", false, false, -1, "START THE GAME FIRST"},
        {"stage request being delivered", false, true, 0, "THE STAGE IS STARTING"},
        {"stage pulse later on", false, true, 5, "THE STAGE IS STARTING"},
        {"allowed", false, true, -1, ""},
    };
    for (Case const& c : cases) {
        App app;
        app.netplay_active = c.netplay;
        app.handed_over = c.handed_over;
        app.stage_start_pulse = c.pulse;
        EXPECT_EQ(quarvel::states_locked(app), c.text) << c.name;
        EXPECT_EQ(quarvel::state_refusal(app), c.text) << c.name;
    }
}

// Runs with TZ=UTC, so local time is UTC.
TEST(StateSlots, Captions) {
    quarvel::testing::TempDir dir("slots_captions");
    auto app = app_in(dir, kSha1);
    std::string const path = quarvel::state_path(*app, 1);

    EXPECT_EQ(quarvel::state_info(*app, 1), "EMPTY");

    std::vector<std::uint8_t> other_version = state_bytes(kSha1, 1'700'000'000);
    std::string const old = "0.9.1";
    std::fill(other_version.begin() + 16, other_version.begin() + 32, 0);
    std::copy(old.begin(), old.end(), other_version.begin() + 16);
    std::vector<std::uint8_t> truncated = state_bytes(kSha1, 1'700'000'000);
    truncated.pop_back();

    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        std::string caption;
    };
    Case const cases[] = {
        {"dated", state_bytes(kSha1, 1'700'000'000), "SAVED 2023-11-14 22:13"},
        {"new year", state_bytes(kSha1, 1'704'067'140), "SAVED 2023-12-31 23:59"},
        {"no save time", state_bytes(kSha1, 0), "SAVED"},
        {"time beyond the calendar", state_bytes(kSha1, std::numeric_limits<std::int64_t>::max()),
         "SAVED"},
        {"another version", other_version, "FROM VERSION 0.9.1"},
        {"not a state", {'n', 'o', 'p', 'e'}, "UNREADABLE"},
        {"empty file", {}, "UNREADABLE"},
        {"truncated", truncated, "UNREADABLE"},
    };
    for (Case const& c : cases) {
        put(path, c.bytes);
        EXPECT_EQ(quarvel::state_info(*app, 1), c.caption) << c.name;
        EXPECT_EQ(quarvel::slot_caption(*app, 1), c.caption) << c.name;
    }
    // Another slot of the same image is still empty.
    EXPECT_EQ(quarvel::state_info(*app, 2), "EMPTY");
}

TEST(StateSlots, SaveNowStoresBatteryRamAndSettings) {
    struct Case {
        char const* name;
        std::uint64_t autotest_frames;
        bool netplay;
        bool host;
        bool settings;
        bool sram;
    };
    Case const cases[] = {
        {"normal run", 0, false, false, true, true},
        {"joined netplay session", 0, true, false, true, false},
        {"hosted netplay session", 0, true, true, true, true},
        {"automatic test", 600, false, false, false, false},
    };
    for (Case const& c : cases) {
        quarvel::testing::TempDir dir("slots_save_now");
        auto app = app_in(dir, kSha1);
        app->autotest_frames = c.autotest_frames;
        app->netplay_active = c.netplay;
        app->netplay.is_host = c.host;
        app->config.extras_state_slot = 3;
        app->machine->sram[0] = 0x42;
        app->machine->sram_dirty = true;
        std::string const sram = app->store.sram_path(*app->machine);
        quarvel::save_now(*app);
        EXPECT_EQ(fs::exists(app->store.config_file()), c.settings) << c.name;
        EXPECT_EQ(fs::exists(sram), c.sram) << c.name;
        EXPECT_EQ(app->machine->sram_dirty, !c.sram) << c.name;
        if (c.settings) {
            quarvel::Config back;
            ASSERT_TRUE(back.load(app->store.config_file())) << c.name;
            EXPECT_EQ(back.extras_state_slot, 3) << c.name;
        }
    }
}

TEST(StateSlots, SaveNowWarnsWhenTheSettingsCannotBeWritten) {
    quarvel::testing::TempDir dir("slots_save_now_fail");
    auto app = app_in(dir, kSha1);
    std::string const config = app->store.config_file();
    // A folder where the file should be: no write gets through, even as root.
    fs::create_directories(config);
    ::testing::internal::CaptureStderr();
    quarvel::save_now(*app);
    std::string const log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[W][app] cannot save settings to " + config + "\n"), std::string::npos)
        << log;
    EXPECT_TRUE(app->toasts.empty()) << "no notice for the settings";
}

TEST(StateSlots, SaveThenLoadRestoresTheMachine) {
    quarvel::testing::TempDir dir("slots_round_trip");
    auto app = playing_app(dir);
    Machine& m = *app->machine;
    run(m, 5);
    std::vector<std::uint8_t> const saved = image_of(m);
    std::string const path = quarvel::state_path(*app, 2);

    ::testing::internal::CaptureStderr();
    quarvel::save_state(*app, 2);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(log, "[I][state] slot 2 saved at frame 5 to " + path + " (" +
                       std::to_string(fs::file_size(path)) + " bytes)\n");
    ASSERT_EQ(app->toasts.size(), 1U);
    EXPECT_EQ(app->toasts[0].kind, "SAVE STATE");
    EXPECT_EQ(app->toasts[0].title, "STATE 2 SAVED");
    EXPECT_EQ(app->toasts[0].body, "");
    EXPECT_EQ(quarvel::state_info(*app, 2).rfind("SAVED 2", 0), 0U) << quarvel::state_info(*app, 2);
    EXPECT_TRUE(quarvel::testing::temporaries_beside(path).empty());

    // The game goes on, with rewind history, forced START presses and sound.
    run(m, 7);
    ASSERT_NE(image_of(m), saved);
    app->rewind.push(m);
    run(m, 1);
    app->rewind.push(m);
    app->rewind_music[m.frame] = {1, 2, 3};
    app->start_hold = 5;
    m.audio.assign(64, 7);

    ::testing::internal::CaptureStderr();
    quarvel::load_state(*app, 2);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[I][state] slot 2 loaded (frame 5)\n");
    EXPECT_EQ(image_of(m), saved);
    EXPECT_EQ(m.frame, 5U);
    EXPECT_FALSE(app->rewind.has_current()) << "no history from before the load";
    EXPECT_FALSE(app->rewind.step_back(m));
    EXPECT_EQ(image_of(m), saved) << "a step back does nothing after a load";
    EXPECT_TRUE(app->rewind_music.empty());
    EXPECT_EQ(app->start_hold, 0);
    EXPECT_TRUE(m.audio.empty());
    ASSERT_EQ(app->toasts.size(), 2U);
    EXPECT_EQ(app->toasts[1].kind, "LOAD STATE");
    EXPECT_EQ(app->toasts[1].title, "STATE 2 LOADED");

    // The loaded game runs on exactly as the saved one did.
    run(m, 3);
    auto again = playing_app(dir);
    run(*again->machine, 8);
    ASSERT_EQ(again->machine->frame, 8U);
    EXPECT_EQ(image_of(m), image_of(*again->machine));
}

// A stage request leaves 0xFFFF in the game's word at 0xFFE01C: a state
// saved inside a followed level-select run keeps the session, one from
// outside it ends it. The loaded machine's word decides, not the live one's.
TEST(StateSlots, LoadingEndsALevelSelectRunOnlyFromOutsideIt) {
    namespace ss = quarvel::stage_select;
    quarvel::testing::TempDir dir("slots_level_select");
    auto app = playing_app(dir);
    Machine& m = *app->machine;
    run(m, 2);
    struct Case {
        char const* name;
        std::uint16_t saved;  // the word in the state
        std::uint16_t live;   // the word when the state is loaded
        bool following;       // a run is followed before the load
        bool kept;
    };
    Case const cases[] = {
        {"saved inside the run", 0xFFFF, 0x0000, true, true},
        {"saved before the run", 0x0000, 0xFFFF, true, false},
        {"another word", 0xFFFE, 0xFFFF, true, false},
        {"no run followed", 0xFFFF, 0x0000, false, false},
    };
    for (Case const& c : cases) {
        ss::set_ram16(m, ss::kRequestMarkWord, c.saved);
        ::testing::internal::CaptureStderr();
        quarvel::save_state(*app, 1);
        ss::set_ram16(m, ss::kRequestMarkWord, c.live);
        app->level_select.active = c.following;
        quarvel::load_state(*app, 1);
        (void)::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(app->toasts.empty()) << c.name;
        ASSERT_EQ(app->toasts.back().title, "STATE 1 LOADED") << c.name;
        EXPECT_EQ(ss::ram16(m, ss::kRequestMarkWord), c.saved) << c.name;
        EXPECT_EQ(app->level_select.active, c.kept) << c.name;
    }
}

TEST(StateSlots, RefusedSavesAndLoadsTouchNoFile) {
    quarvel::testing::TempDir dir("slots_refused");
    auto app = playing_app(dir);
    run(*app->machine, 2);
    std::string const path = quarvel::state_path(*app, 1);
    put(path, state_bytes(app->machine->rom.sha1, 5));
    std::vector<std::uint8_t> const kept = image_of(*app->machine);
    struct Case {
        char const* name;
        bool netplay;
        bool handed_over;
        std::int32_t pulse;
        std::string title;
    };
    Case const cases[] = {
        {"netplay", true, true, -1, "NOT IN NETPLAY"},
        {"intro", false, false, -1, "START THE GAME FIRST"},
        {"stage starting", false, true, 2, "THE STAGE IS STARTING"},
    };
    for (Case const& c : cases) {
        app->netplay_active = c.netplay;
        app->handed_over = c.handed_over;
        app->stage_start_pulse = c.pulse;
        app->toasts.clear();
        ::testing::internal::CaptureStderr();
        quarvel::save_state(*app, 3);
        quarvel::load_state(*app, 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_FALSE(fs::exists(quarvel::state_path(*app, 3))) << c.name;
        EXPECT_EQ(image_of(*app->machine), kept) << c.name;
        ASSERT_EQ(app->toasts.size(), 2U) << c.name;
        EXPECT_EQ(app->toasts[0].kind, "SAVE STATE") << c.name;
        EXPECT_EQ(app->toasts[0].title, c.title) << c.name;
        EXPECT_EQ(app->toasts[1].kind, "LOAD STATE") << c.name;
        EXPECT_EQ(app->toasts[1].title, c.title) << c.name;
    }
}

TEST(StateSlots, LoadingAnEmptySlot) {
    quarvel::testing::TempDir dir("slots_empty");
    auto app = playing_app(dir);
    ::testing::internal::CaptureStderr();
    quarvel::load_state(*app, 4);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no log line for an empty slot";
    ASSERT_EQ(app->toasts.size(), 1U);
    EXPECT_EQ(app->toasts[0].kind, "LOAD STATE");
    EXPECT_EQ(app->toasts[0].title, "STATE 4 IS EMPTY");
    EXPECT_EQ(app->toasts[0].body, "");
}

TEST(StateSlots, ARefusedFileLeavesTheGameAsItWas) {
    quarvel::testing::TempDir dir("slots_damaged");
    auto app = playing_app(dir);
    run(*app->machine, 3);
    quarvel::log_set_level(quarvel::LogLevel::Error);
    quarvel::save_state(*app, 1);
    quarvel::log_set_level(quarvel::LogLevel::Info);
    std::string const path = quarvel::state_path(*app, 1);
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(savestate::read_file(path, good));
    run(*app->machine, 4);
    std::vector<std::uint8_t> const playing = image_of(*app->machine);

    std::vector<std::uint8_t> flipped = good;
    flipped[savestate::kHeaderSize + 40] ^= 0xFF;
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<std::uint8_t> other_version = good;
    std::fill(other_version.begin() + 16, other_version.begin() + 32, 0);
    other_version[16] = '0';
    other_version[17] = '.';
    other_version[18] = '1';
    std::vector<std::uint8_t> const other_rom =
        savestate::pack(std::vector<std::uint8_t>(savestate::raw_size(1), 0), 1,
                        {"ffffffffffffffffffffffffffffffffffffffff", ""}, 1, 1, {});
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    Case const cases[] = {
        {"damaged block", flipped, "the save state is damaged"},
        {"truncated", truncated, "the save state is truncated or damaged"},
        {"another version", other_version,
         std::string("this save state is from version 0.1 (this is ") + savestate::game_version() +
             ")"},
        {"another ROM", other_rom, "this save state is from another ROM"},
        {"not a state", {'j', 'u', 'n', 'k'}, "not a save state"},
    };
    for (Case const& c : cases) {
        put(path, c.bytes);
        app->toasts.clear();
        app->start_hold = 6;
        ::testing::internal::CaptureStderr();
        quarvel::load_state(*app, 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[W][state] slot 1: " + c.error + "\n")
            << c.name;
        EXPECT_EQ(image_of(*app->machine), playing) << c.name;
        EXPECT_EQ(app->start_hold, 6) << c.name;
        ASSERT_EQ(app->toasts.size(), 1U) << c.name;
        EXPECT_EQ(app->toasts[0].kind, "LOAD STATE") << c.name;
        EXPECT_EQ(app->toasts[0].title, "STATE 1 NOT LOADED") << c.name;
        EXPECT_EQ(app->toasts[0].body, upper(c.error)) << c.name;
    }
}

// A slot file that is there but cannot be read is not called empty, which
// would invite saving over it: its caption says it cannot be read, and
// loading it says why as a refused file does. Each case runs in a child
// under an alarm, so a FIFO in the slot's place cannot hang the test.
TEST(StateSlots, AFileThatCannotBeReadIsNotEmpty) {
    quarvel::testing::TempDir dir("slots_unreadable");
    auto app = playing_app(dir);
    std::string const path = quarvel::state_path(*app, 2);
    fs::create_directories(fs::path(path).parent_path());
    std::vector<std::uint8_t> const playing = image_of(*app->machine);
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        if (!quarvel::testing::make_special_file(special.kind, path, "a state")) continue;
        int const status = quarvel::testing::run_in_child([&] {
            if (special.kind == quarvel::testing::Special::NoAccess)
                quarvel::testing::lose_file_access();
            std::string const caption = quarvel::state_info(*app, 2);
            app->toasts.clear();
            ::testing::internal::CaptureStderr();
            quarvel::load_state(*app, 2);
            std::string const log = ::testing::internal::GetCapturedStderr();
            quarvel::testing::regain_file_access();
            if (app->toasts.size() != 1) return 1;
            quarvel::toast_queue::Toast const& toast = app->toasts[0];
            std::fprintf(stderr, "%s: %s, %s: %s; %s", special.name, caption.c_str(),
                         toast.title.c_str(), toast.body.c_str(), log.c_str());
            if (caption != "UNREADABLE") return 2;
            if (toast.kind != "LOAD STATE" || toast.title != "STATE 2 NOT LOADED") return 3;
            if (toast.body != upper(special.reason)) return 4;
            if (log.rfind("[W][state] slot 2: ", 0) != 0 || log.find(path) == std::string::npos)
                return 5;
            return image_of(*app->machine) == playing ? 0 : 6;
        });
        EXPECT_EQ(status, 0) << special.name;
    }
}

TEST(StateSlots, AFailedSaveKeepsTheOldFile) {
    quarvel::testing::TempDir dir("slots_failed_save");
    auto app = playing_app(dir);
    run(*app->machine, 2);
    quarvel::log_set_level(quarvel::LogLevel::Error);
    quarvel::save_state(*app, 2);
    quarvel::log_set_level(quarvel::LogLevel::Info);
    std::string const path = quarvel::state_path(*app, 2);
    std::string const old = quarvel::testing::read_file(path);
    ASSERT_FALSE(old.empty());
    std::string const caption = quarvel::state_info(*app, 2);
    run(*app->machine, 5);

    struct Case {
        char const* name;
        void (*block)(std::string const& path);
        void (*unblock)(std::string const& path);
        bool root_passes;  // root writes through it all the same
    };
    Case const cases[] = {
        // The slot is a link to the old file under a name with no room for a
        // temporary beside it: no write can get through.
        {"no room for a temporary",
         [](std::string const& p) {
             fs::path const named =
                 quarvel::testing::no_room_for_a_temporary(fs::path(p).parent_path(), ".state");
             fs::rename(p, named);
             fs::create_symlink(named.filename(), p);
         },
         [](std::string const& p) {
             fs::path const named =
                 quarvel::testing::no_room_for_a_temporary(fs::path(p).parent_path(), ".state");
             fs::remove(p);
             fs::rename(named, p);
         },
         false},
        // A folder without write permission.
        {"read-only folder",
         [](std::string const& p) {
             fs::permissions(fs::path(p).parent_path(),
                             fs::perms::owner_read | fs::perms::owner_exec);
         },
         [](std::string const& p) {
             fs::permissions(fs::path(p).parent_path(), fs::perms::owner_all);
         },
         true},
    };
    for (Case const& c : cases) {
        // Root writes through it all the same: such a case runs in a child
        // that saves with an unprivileged user's file access, as a player's
        // program does.
        bool const in_child = c.root_passes && ::geteuid() == 0;
        auto attempt = [&] {
            c.block(path);
            app->toasts.clear();
            ::testing::internal::CaptureStderr();
            if (in_child) quarvel::testing::lose_file_access();
            quarvel::save_state(*app, 2);
            if (in_child) quarvel::testing::regain_file_access();
            std::string const log = ::testing::internal::GetCapturedStderr();
            c.unblock(path);
            EXPECT_EQ(log, "[W][state] cannot write " + path + "\n") << c.name;
            EXPECT_EQ(app->toasts.size(), 1U) << c.name;
            if (app->toasts.size() != 1U) return 1;
            EXPECT_EQ(app->toasts[0].kind, "SAVE STATE") << c.name;
            EXPECT_EQ(app->toasts[0].title, "STATE 2 NOT SAVED") << c.name;
            EXPECT_EQ(app->toasts[0].body, "The file could not be written.") << c.name;
            EXPECT_EQ(quarvel::testing::read_file(path), old) << c.name;
            EXPECT_EQ(quarvel::state_info(*app, 2), caption) << c.name;
            return ::testing::Test::HasFailure() ? 1 : 0;
        };
        if (in_child) {
            EXPECT_EQ(quarvel::testing::run_in_child(attempt), 0)
                << c.name << ": the child's failures are above";
        } else {
            (void)attempt();
        }
    }
}

}  // namespace
