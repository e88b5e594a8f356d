// The program on the demo image: the award definitions it loads at start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::env_or_empty;
using quarvel::testing::Result;
using quarvel::testing::run_program;

// Runs the program as a child process on the demo image and judges it by its exit status and the
// log lines in its error output. The fixture skips a test unless both environment variables are
// set, and owns the temporary directory in which each test picks its own user folder. An award
// file must be in that folder before run() is called.
bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

class AwardProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
        if (env_or_empty("QUARVEL_DEMO_ROM").empty())
            GTEST_SKIP() << "the demo image is not the supported image in this build";
    }
    Result run(fs::path const& user) {
        // A folder that already exists is not an error here, so a test may have made it and filled
        // it beforehand.
        fs::create_directories(user / "Config");
        return run_program(
            dir_.path(),
            {env_or_empty("QUARVEL_DEMO_ROM"), "--user-dir", user.string(), "--autotest", "10"}, {},
            std::chrono::seconds(300));
    }
    quarvel::testing::TempDir dir_{"award_process"};
};

TEST_F(AwardProgram, WithoutAFileTheBuiltInSetLoads) {
    Result const r = run(dir_.path() / "plain");
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "[I][achievements] 28 definitions, 0/665 points already earned\n"))
        << r.err;
}

TEST_F(AwardProgram, ABadFileInTheUserFolderLogsTheParsersSentence) {
    fs::path const user = dir_.path() / "bad";
    fs::create_directories(user);
    quarvel::testing::write_file(
        user / "achievements.ini",
        "[vars]\nrings = word FFE008\n[Achievement X]\nwhen = rings = 5\n");
    Result const r = run(user);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    // The single = in the condition is not a comparison, and the log quotes the condition as
    // written.
    EXPECT_TRUE(contains(r.err, "[W][achievements] X: no comparison in 'rings = 5'\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "points already earned")) << r.err;
}

}  // namespace
