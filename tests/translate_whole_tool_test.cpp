// quarvel-coverage run as a process on the demo image, and the pad script it
// plays: entry points of the code the input reaches, clear errors on bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tools/translate/pad_script.h"

namespace {

using quarvel::testing::read_file;
using quarvel::testing::run_program;
using quarvel::testing::TempDir;
using quarvel::testing::write_file;

// The image path comes from a macro that the build must define; this file does not compile without
// it.
std::string const kDemo = QUARVEL_DEMO_IMAGE;

TEST(PadScript, StepsHoldTheirButtonsUntilTheNextStep) {
    quarvel::pad_script::Script script;
    std::string error;
    // The text mixes in a trailing comment and a blank line, so parse has to skip both and still
    // find three steps, at frames 5, 9 and 12.
    ASSERT_TRUE(
        quarvel::pad_script::parse("# demo\n5 start  # on the title\n\n9 up+right+a\n"
                                   "12 none\n",
                                   "s.txt", script, &error))
        << error;
    struct Case {
        std::uint64_t frame;
        std::uint16_t pad;
    };
    // Both sides of each change are probed. Frames 0 and 4 come before the first step and give 0;
    // frame 8 still holds START from frame 5; frame 9 switches to 0x19, which is 0x01 + 0x08 +
    // 0x10 for the three buttons joined by plus signs.
    constexpr Case kCases[] = {{0, 0},    {4, 0},     {5, 0x80}, {8, 0x80},
                               {9, 0x19}, {11, 0x19}, {12, 0},   {1000, 0}};
    for (Case const& c : kCases)
        EXPECT_EQ(quarvel::pad_script::pad_at(script, c.frame), c.pad) << c.frame;
}

TEST(PadScript, EveryButtonNameGivesItsBit) {
    quarvel::pad_script::Script script;
    std::string error;
    ASSERT_TRUE(quarvel::pad_script::parse("0 up+down+left+right+a+b+c+start+x+y+z+mode\n", "s",
                                           script, &error))
        << error;
    // Twelve names have to fill twelve bits, so two names that shared a bit would leave a gap in
    // 0x0FFF.
    EXPECT_EQ(quarvel::pad_script::pad_at(script, 0), 0x0FFF);
}

TEST(PadScript, TheBuiltInScriptPressesStartAndMoves) {
    quarvel::pad_script::Script const script = quarvel::pad_script::default_script();
    ASSERT_GT(script.steps.size(), 4u);
    std::uint16_t seen = 0;
    // The pads of the steps are ORed together, so the buttons may be spread over different steps.
    // The cast is there because | on two 16-bit values yields an int.
    for (auto const& step : script.steps) seen = static_cast<std::uint16_t>(seen | step.pad);
    EXPECT_EQ(seen & 0x80, 0x80) << "START";
    EXPECT_EQ(seen & 0x0F, 0x0F) << "all four directions";
}

TEST(PadScript, BadLinesAreRefusedWithTheirPlace) {
    struct Case {
        char const* text;
        char const* message;
    };
    // 99999999999 consists of digits alone and is still refused, so frame numbers have an upper
    // limit below it. The last two cases show that frames must strictly rise: an equal frame is
    // refused like an earlier one.
    constexpr Case kCases[] = {
        {"0 start\n5\n", "s:2: expected a frame and the buttons held"},
        {"0 start extra\n", "s:1: expected a frame and the buttons held"},
        {"x start\n", "s:1: \"x\" is not a frame number"},
        {"-1 start\n", "s:1: \"-1\" is not a frame number"},
        {"99999999999 start\n", "s:1: \"99999999999\" is not a frame number"},
        {"0 jump\n", "s:1: \"jump\" is not \"none\" or button names"},
        {"0 up+\n", "s:1: \"up+\" is not \"none\""},
        {"4 up\n4 down\n", "s:2: frame 4 does not come after the frame of the line before"},
        {"4 up\n2 down\n", "s:2: frame 2 does not come after"},
    };
    for (Case const& c : kCases) {
        quarvel::pad_script::Script script;
        // The script starts with one step already in it, so a parse that cleared or extended it
        // before failing would be noticed below.
        script.steps.push_back({7, 1});
        std::string error;
        EXPECT_FALSE(quarvel::pad_script::parse(c.text, "s", script, &error)) << c.text;
        // rfind with position 0 can match just at the start, which makes this a prefix test.
        // Messages in the table may therefore stop early, as the one for "up+" does.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
        ASSERT_EQ(script.steps.size(), 1u) << "a refused script leaves the old one";
    }
}

// The coverage file's lines for one processor.
std::vector<std::string> lines_of(std::string const& coverage, char cpu) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < coverage.size()) {
        std::size_t const end = coverage.find('\n', at);
        // On a last line without a newline, end is npos and the length becomes huge; substr cuts
        // it down to what is left.
        std::string const line = coverage.substr(at, end - at);
        // The processor is the first character of a line, so the "#" header is never counted for a
        // digit.
        if (!line.empty() && line[0] == cpu) out.push_back(line);
        at = end == std::string::npos ? coverage.size() : end + 1;
    }
    return out;
}

TEST(CoverageTool, RecordsTheEntryPointsTheScriptedInputReaches) {
    TempDir dir("coverage_tool");
    // A script that holds nothing from frame 0 on gives the baseline run to compare with.
    write_file(dir.path() / "none.txt", "0 none\n");
    auto const idle = run_program(dir.path(), {kDemo, "60", (dir.path() / "idle.cov").string(),
                                               "--input", (dir.path() / "none.txt").string()});
    ASSERT_EQ(idle.status, 0) << idle.err;
    // Without --input the tool plays its built-in script, for the same 60 frames as the idle run,
    // so the input is the one difference between the two coverage files.
    auto const played =
        run_program(dir.path(), {kDemo, "60", (dir.path() / "played.cov").string()});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.out.find("entry points in 60 frames"), std::string::npos) << played.out;

    std::string const idle_cov = read_file(dir.path() / "idle.cov");
    std::string const played_cov = read_file(dir.path() / "played.cov");
    EXPECT_EQ(played_cov.rfind("# quarvel coverage v2\n", 0), 0u);
    // The reset entry, both SH-2 programs, and the RAM code's place in the image.
    EXPECT_NE(played_cov.find("\n0 00000800 0 -1\n"), std::string::npos) << played_cov;
    EXPECT_FALSE(lines_of(played_cov, '1').empty());
    // This one is an ASSERT because the next checks index the first element, which an empty vector
    // does not have.
    ASSERT_FALSE(lines_of(played_cov, '2').empty());
    EXPECT_EQ(lines_of(played_cov, '2')[0].rfind("2 06000C00 0 ", 0), 0u);
    // The last field is -1 where no image place is recorded, so the first line of processor 2 must
    // end in something else.
    EXPECT_EQ(lines_of(played_cov, '2')[0].find(" -1"), std::string::npos)
        << "SDRAM code is found in the image";
    // START leaves the boot scene: the title's code is reached only with it.
    EXPECT_GT(lines_of(played_cov, '0').size(), lines_of(idle_cov, '0').size());
    // A larger count alone could hide lost entries. Each idle line must also occur in the played
    // file, so input adds entry points and removes none.
    for (std::string const& line : lines_of(idle_cov, '0'))
        EXPECT_NE(played_cov.find(line + "\n"), std::string::npos) << line;
}

TEST(CoverageTool, BadArgumentsFailWithAClearMessage) {
    TempDir dir("coverage_tool_bad");
    write_file(dir.path() / "tiny.bin", "\x4E\x75");
    write_file(dir.path() / "bad.txt", "0 start\n10 hop\n");
    // The cases share this path, so a file left behind by a failed run shows up in the check at
    // the end of the loop.
    std::string const out = (dir.path() / "out.cov").string();
    struct Case {
        char const* what;
        std::vector<std::string> args;
        int status;
        char const* message;
    };
    // Status 2 goes with a wrong command line and status 1 with a file that cannot be loaded,
    // read, parsed or written. A new case has to keep to that split.
    Case const cases[] = {
        {"no arguments", {}, 2, "usage: quarvel-coverage IMAGE FRAMES OUT [--input FILE]"},
        {"missing image",
         {(dir.path() / "none.bin").string(), "10", out},
         1,
         "cannot load the image"},
        {"image too small",
         {(dir.path() / "tiny.bin").string(), "10", out},
         1,
         "cannot load the image"},
        {"frames not a number", {kDemo, "ten", out}, 2, "FRAMES must be a whole number"},
        {"no frames", {kDemo, "0", out}, 2, "FRAMES must be a whole number"},
        {"unknown option", {kDemo, "10", out, "--pad", "x"}, 2, "usage: quarvel-coverage"},
        {"missing script",
         {kDemo, "10", out, "--input", (dir.path() / "no.txt").string()},
         1,
         "cannot read the input script"},
        {"bad script",
         {kDemo, "10", out, "--input", (dir.path() / "bad.txt").string()},
         1,
         "bad.txt:2: \"hop\" is not"},
        {"unwritable output",
         {kDemo, "2", (dir.path() / "no" / "dir" / "out.cov").string()},
         1,
         "cannot write the coverage file"},
    };
    for (Case const& c : cases) {
        auto const r = run_program(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        // The text is searched anywhere in stderr, because a message may begin with a path, as the
        // one for bad.txt can.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
}

}  // namespace
