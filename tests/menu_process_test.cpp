// The menu of the program run on the demo image: the scripted run's page
// report, the OPTIONS picture, the answer to PUSH START and the AWARDS page
// of the built-in award set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::env_or_empty;
using quarvel::testing::Result;
using quarvel::testing::run_program;

constexpr auto kLimit = std::chrono::seconds(300);

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

class MenuProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
        if (demo_rom().empty())
            GTEST_SKIP() << "the demo image is not the supported image in this build";
    }
    static std::string demo_rom() { return env_or_empty("QUARVEL_DEMO_ROM"); }

    Result run(std::string const& name, std::vector<std::string> const& options) {
        fs::path const user = dir_.path() / name;
        fs::create_directories(user / "Config");
        std::vector<std::string> args = {demo_rom(), "--user-dir", user.string()};
        args.insert(args.end(), options.begin(), options.end());
        return run_program(dir_.path(), args, {}, kLimit);
    }

    quarvel::testing::TempDir dir_{"menu_process"};
};

TEST_F(MenuProgram, OptionsPageReportAndOutline) {
    std::string const shot = (dir_.path() / "options.png").string();
    Result const r = run("options", {"--menu", "options", "--autotest", "30", "--window-size",
                                     "1280x720", "--autotest-shot", shot});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "[I][menu] autotest: page options, size 0, 6 rows, ")) << r.err;
    EXPECT_TRUE(contains(r.err, "of 1280x720\n")) << r.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, pixels, &error)) << error;
    ASSERT_EQ(width, 1280);
    std::size_t magenta = 0;
    for (std::uint32_t c : pixels) magenta += (c & 0xFFFFFF) == 0xE83492u ? 1 : 0;
    // The panel's outline, 3 pixels wide around a panel of some 400 x 190.
    EXPECT_GT(magenta, 3000u);
}

TEST_F(MenuProgram, AnsweringPushStartBringsTheFrontRows) {
    Result const before = run("before", {"--autotest", "120"});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_TRUE(contains(before.err, "autotest: page front, size 0, 0 rows")) << before.err;
    Result const after = run("after", {"--autotest", "120", "--keys", "5:Return"});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_TRUE(contains(after.err, "autotest: page front, size 0, ")) << after.err;
    EXPECT_FALSE(contains(after.err, "autotest: page front, size 0, 0 rows")) << after.err;
    // Escape closes the front page, which hands the game over from its title.
    Result const closed = run("closed", {"--autotest", "120", "--keys", "5:Escape"});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_TRUE(contains(closed.err, "handed over, menu closed")) << closed.err;
    EXPECT_FALSE(contains(before.err, "handed over")) << before.err;
}

TEST_F(MenuProgram, ShowAchievementsOpensTheAwardsPageOfTheBuiltInSet) {
    std::string const shot = (dir_.path() / "awards.png").string();
    Result const r = run("awards", {"--show-achievements", "--autotest", "30", "--window-size",
                                    "1280x720", "--autotest-shot", shot});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "28 definitions, 0/665 points already earned")) << r.err;
    EXPECT_TRUE(contains(r.err, "[I][menu] autotest: page awards, size 0, 0 rows")) << r.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, pixels, &error)) << error;
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 720);
    // The heading, "0 OF 28", "0 OF 665 PTS", the empty bar and the first
    // rows of the 28 locked cards with their scroll buttons.
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, "awards_page", width, height,
                                                 pixels.data()));
}

// The rows of the page report in a scripted run's log; -1 when there is none.
int reported_rows(std::string const& log, std::string const& page) {
    std::string const head = "autotest: page " + page + ", size 0, ";
    std::size_t const at = log.find(head);
    if (at == std::string::npos) return -1;
    return std::stoi(log.substr(at + head.size()));
}

// The mods page opened from the command line lists the packs loaded after it
// was first shown, not "NO MODS YET".
TEST_F(MenuProgram, ModsPageFromTheCommandLineListsTheLoadedPacks) {
    // A scripted run reads mods only from a folder it is given.
    fs::path const empty = dir_.path() / "no_mods";
    fs::create_directories(empty);
    Result const none =
        run("no_packs", {"--menu", "mods", "--autotest", "5", "--mods-dir", empty.string()});
    ASSERT_FALSE(none.timed_out);
    ASSERT_EQ(none.status, 0) << none.err;
    fs::path const mods = dir_.path() / "mods";
    for (char const* pack : {"First", "Second"}) {
        fs::create_directories(mods / pack);
        quarvel::testing::write_file(mods / pack / "mod.ini", std::string("name = ") + pack + "\n");
    }
    Result const two =
        run("packs", {"--menu", "mods", "--autotest", "5", "--mods-dir", mods.string()});
    ASSERT_FALSE(two.timed_out);
    ASSERT_EQ(two.status, 0) << two.err;
    int const rows_without = reported_rows(none.err, "mods");
    ASSERT_GT(rows_without, 0) << none.err;
    // Two pack rows in place of the one "NO MODS YET" row.
    EXPECT_EQ(reported_rows(two.err, "mods"), rows_without + 1) << two.err;
}

}  // namespace
