// A time-attack run of the demo as a process: `--stage` with `--hold` to the
// goal under `--autotest`, then the same run again, racing the kept ghost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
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

// A run whose ghost files cannot be written is not logged as kept, and a
// warning names each file that was tried and not written: a folder stands at
// the last run's name, at the best's too (that best is never tried, as it
// cannot be read), or the best's name is a link into a folder that does not
// exist. The line that the run was kept comes only when a file was written.
TEST(GhostProgram, AGhostThatIsNotWrittenIsNotLoggedAsKept) {
    if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
    std::string const rom = env_or_empty("QUARVEL_DEMO_ROM");
    if (rom.empty()) GTEST_SKIP() << "the demo image is not the supported image in this build";
    std::string const image = read_file(rom);
    std::string const digest =
        quarvel::sha1_hex(reinterpret_cast<std::uint8_t const*>(image.data()), image.size());
    enum class Block { Folder, DanglingLink, None };
    struct Case {
        char const* name;
        Block last;
        Block best;
        char const* last_warning;  // after the last run's path; empty for none
        char const* best_warning;  // after the best's path; empty for none
        bool kept;                 // the run is said to be kept
    };
    constexpr Case kCases[] = {
        {"the last run's name is a folder", Block::Folder, Block::None,
         ": the run is kept only as the best with these characters\n", "", true},
        {"both names are folders", Block::Folder, Block::Folder,
         ": the run was not kept as a ghost\n", "", false},
        {"the best's name is a dangling link", Block::None, Block::DanglingLink, "",
         ": the run is kept only as the stage's last run\n", true},
        {"the last run's name is a folder and the best's a dangling link", Block::Folder,
         Block::DanglingLink, ": the run was not kept as a ghost\n",
         ": the run was not kept as a ghost\n", false},
    };
    auto block = [](Block how, fs::path const& path) {
        if (how == Block::Folder) fs::create_directories(path / "inside");
        if (how == Block::DanglingLink)
            fs::create_symlink("nowhere/" + path.filename().string(), path);
    };
    // A file written, or what blocked it left as it was.
    auto stands = [](Block how, fs::path const& path) {
        switch (how) {
            case Block::Folder: return fs::is_directory(path / "inside");
            case Block::DanglingLink:
                return fs::is_symlink(path) && !fs::exists(path.parent_path() / "nowhere");
            case Block::None: return fs::is_regular_file(fs::symlink_status(path));
        }
        return false;
    };
    for (Case const& c : kCases) {
        quarvel::testing::TempDir dir("ghost_process_blocked");
        fs::path const user = dir.path() / "user";
        fs::path const folder = user / "Ghosts" / digest.substr(0, 8);
        fs::path const last = folder / "3_2_last.ghost";
        fs::path const best = folder / "3_2_1_4.ghost";
        fs::create_directories(folder);
        block(c.last, last);
        block(c.best, best);
        std::vector<std::string> const args = {
            rom,       "--user-dir",     user.string(), "--autotest",  "320",
            "--stage", "10:3:2:0:1:4:0", "--hold",      "40:right:150"};
        Result const r = run_program(dir.path(), args, {}, std::chrono::seconds(300));
        ASSERT_FALSE(r.timed_out) << c.name;
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The run reached its goal as a new best.
        EXPECT_TRUE(contains(r.err, "[I][stage] time attack: over after "))
            << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, " frames - a new best")) << c.name << ": " << r.err;
        std::string const warned = "[W][ghost] cannot write ";
        for (auto const& [path, warning] :
             {std::pair{last, c.last_warning}, std::pair{best, c.best_warning}}) {
            bool const warns = *warning != '\0';
            EXPECT_EQ(contains(r.err, warned + path.string() + ":"), warns)
                << c.name << ", " << path.filename() << ": " << r.err;
            if (warns) {
                EXPECT_TRUE(contains(r.err, warned + path.string() + warning))
                    << c.name << ", " << path.filename() << ": " << r.err;
            }
        }
        EXPECT_EQ(contains(r.err, "[I][ghost] run kept as a ghost ("), c.kept)
            << c.name << ": " << r.err;
        EXPECT_TRUE(stands(c.last, last)) << c.name;
        EXPECT_TRUE(stands(c.best, best)) << c.name;
    }
}

}  // namespace
