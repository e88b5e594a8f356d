// A time-attack run of the demo as a process: `--stage` with `--hold` to the
// goal under `--autotest`, then the same run again, racing the kept ghost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/ghost.h"
#include "runtime/rom.h"
#include "runtime/save_state.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::env_or_empty;
using quarvel::testing::read_file;
using quarvel::testing::Result;
using quarvel::testing::run_program;

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// The only folder under Ghosts/, which is named after the image's digest.
fs::path ghost_folder(fs::path const& user) {
    fs::path found;
    for (auto const& entry : fs::directory_iterator(user / "Ghosts")) found = entry.path();
    return found;
}

TEST(GhostProgram, ARunEndsKeepsItsGhostAndIsRacedNextTime) {
    if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
    std::string const rom = env_or_empty("QUARVEL_DEMO_ROM");
    if (rom.empty()) GTEST_SKIP() << "the demo image is not the supported image in this build";
    quarvel::testing::TempDir dir("ghost_process");
    fs::path const user = dir.path() / "user";
    // The stage starts at frame 10; RIGHT from frame 40 reaches the goal, and
    // the demo leaves the stage 60 frames after it.
    std::vector<std::string> const args = {
        rom,       "--user-dir",     user.string(), "--autotest",  "320",
        "--stage", "10:3:2:0:1:4:0", "--hold",      "40:right:150"};
    Result const first = run_program(dir.path(), args, {}, std::chrono::seconds(300));
    ASSERT_FALSE(first.timed_out);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(contains(first.err, "[I][stage] time attack: over after ")) << first.err;
    EXPECT_TRUE(contains(first.err, " frames - a new best")) << first.err;

    std::string const recording = read_file(user / "SaveData" / "last_run.txt");
    EXPECT_TRUE(recording.starts_with("quarvel-input 1 frames=")) << recording.substr(0, 60);
    EXPECT_TRUE(contains(recording, "\nresult ")) << recording.substr(0, 200);
    std::string const settings = read_file(user / "Config" / "quarvel.ini");
    EXPECT_TRUE(contains(settings, "Best.3.2")) << settings;

    fs::path const folder = ghost_folder(user);
    ASSERT_FALSE(folder.empty());
    for (char const* name : {"3_2_1_4.ghost", "3_2_last.ghost"}) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(quarvel::savestate::read_file((folder / name).string(), bytes)) << name;
        quarvel::ghost::Ghost g;
        std::string error;
        EXPECT_TRUE(quarvel::ghost::decode(bytes, g, &error)) << name << ": " << error;
        EXPECT_GT(g.game_frames, 0) << name;
        EXPECT_TRUE(contains(first.err, "over after " + std::to_string(g.game_frames) + " frames"))
            << name;
    }

    Result const second = run_program(dir.path(), args, {}, std::chrono::seconds(300));
    ASSERT_FALSE(second.timed_out);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(contains(second.err, "[I][ghost] racing ")) << second.err;
    EXPECT_TRUE(contains(second.err, "[I][stage] time attack: over after ")) << second.err;
    EXPECT_FALSE(contains(second.err, "did not replay")) << second.err;
    EXPECT_FALSE(fs::exists(folder / "3_2_1_4.ghost.desynced"));
}

// A run whose ghost files cannot be written (a folder stands at the last
// run's name, and in one case at the best's too) is not logged as kept: a
// warning names the last run's file, and the line that the run was kept
// comes only when the best was written.
TEST(GhostProgram, AGhostThatIsNotWrittenIsNotLoggedAsKept) {
    if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
    std::string const rom = env_or_empty("QUARVEL_DEMO_ROM");
    if (rom.empty()) GTEST_SKIP() << "the demo image is not the supported image in this build";
    std::string const image = read_file(rom);
    std::string const digest =
        quarvel::sha1_hex(reinterpret_cast<std::uint8_t const*>(image.data()), image.size());
    struct Case {
        char const* name;
        bool best_blocked;
        char const* warning;  // after the last run's path
        bool kept;            // the run is said to be kept
    };
    constexpr Case kCases[] = {
        {"the last run's name is a folder", false,
         ": the run is kept only as the best with these characters\n", true},
        {"both names are folders", true, ": the run was not kept as a ghost\n", false},
    };
    for (Case const& c : kCases) {
        quarvel::testing::TempDir dir("ghost_process_blocked");
        fs::path const user = dir.path() / "user";
        fs::path const folder = user / "Ghosts" / digest.substr(0, 8);
        fs::create_directories(folder / "3_2_last.ghost" / "inside");
        if (c.best_blocked) fs::create_directories(folder / "3_2_1_4.ghost" / "inside");
        std::vector<std::string> const args = {
            rom,       "--user-dir",     user.string(), "--autotest",  "320",
            "--stage", "10:3:2:0:1:4:0", "--hold",      "40:right:150"};
        Result const r = run_program(dir.path(), args, {}, std::chrono::seconds(300));
        ASSERT_FALSE(r.timed_out) << c.name;
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The run reached its goal.
        EXPECT_TRUE(contains(r.err, "[I][stage] time attack: over after "))
            << c.name << ": " << r.err;
        EXPECT_TRUE(contains(
            r.err, "[W][ghost] cannot write " + (folder / "3_2_last.ghost").string() + c.warning))
            << c.name << ": " << r.err;
        EXPECT_EQ(contains(r.err, "[I][ghost] run kept as a ghost ("), c.kept)
            << c.name << ": " << r.err;
        EXPECT_TRUE(fs::is_directory(folder / "3_2_last.ghost" / "inside")) << c.name;
        EXPECT_EQ(fs::is_regular_file(folder / "3_2_1_4.ghost"), !c.best_blocked) << c.name;
    }
}

}  // namespace
