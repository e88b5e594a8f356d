// The main loop's scripted runs seen from outside: the built program runs
// the demo image headless, and its input recording, its log and the files it
// leaves (or does not leave) are checked. Every run has its own user folder
// in a scratch folder and a time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::env_or_empty;
using quarvel::testing::read_file;
using quarvel::testing::Result;
using quarvel::testing::run_program;

constexpr auto kLimit = std::chrono::seconds(300);
constexpr std::uint32_t kRight = 0x0008;  // the pad word's right bit

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

bool all_hex_digits(std::string const& line) {
    if (line.empty()) return false;
    for (char c : line) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// An input recording: its first line, the frames' words in order, and the
// lines that are neither.
struct Recording {
    std::string header;
    std::vector<std::uint32_t> words;
    std::vector<std::string> other;
};

Recording read_recording(std::string const& text) {
    Recording r;
    std::istringstream in(text);
    std::getline(in, r.header);
    for (std::string line; std::getline(in, line);) {
        if (all_hex_digits(line)) {
            r.words.push_back(static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16)));
        } else {
            r.other.push_back(line);
        }
    }
    return r;
}

// The event lines a recording may hold between its header and its words.
bool is_event_line(std::string const& line) {
    for (char const* kind : {"result ", "stage ", "lobby ", "tether ", "title_hold "}) {
        if (line.starts_with(kind)) return true;
    }
    return false;
}

class LoopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
        if (demo_rom().empty())
            GTEST_SKIP() << "the demo image is not the supported image in this build";
    }

    static std::string demo_rom() { return env_or_empty("QUARVEL_DEMO_ROM"); }
    [[nodiscard]] fs::path scratch(std::string const& name) const { return dir_.path() / name; }

    // Runs the demo image with a fresh user folder named `name`.
    Result run(std::string const& name, std::vector<std::string> const& options,
               std::vector<std::string> const& env = {}, std::chrono::seconds limit = kLimit) {
        std::vector<std::string> args = {demo_rom(), "--user-dir", scratch(name).string()};
        args.insert(args.end(), options.begin(), options.end());
        return run_program(dir_.path(), args, env, limit);
    }

    static void expect_finished(Result const& r) {
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "[I][app] autotest: picture hash ")) << r.err;
    }

    quarvel::testing::TempDir dir_{"loop_process"};
};

TEST_F(LoopProgram, HoldPressesRightForExactlyItsFramesInTheRecording) {
    std::string const record = scratch("hold.txt").string();
    Result const r =
        run("hold", {"--autotest", "400", "--hold", "300:right:60", "--record-input", record});
    expect_finished(r);
    EXPECT_TRUE(contains(r.err, "[I][app] session recorded to " + record + " (400 frames)\n"))
        << r.err;
    Recording const rec = read_recording(read_file(record));
    EXPECT_EQ(rec.header, "quarvel-input 1 frames=400");
    for (std::string const& line : rec.other) EXPECT_TRUE(is_event_line(line)) << line;
    ASSERT_EQ(rec.words.size(), 400u);
    std::vector<std::size_t> right_frames;
    for (std::size_t frame = 0; frame < rec.words.size(); ++frame) {
        if ((rec.words[frame] & kRight) != 0) right_frames.push_back(frame);
        // Player 2 has no hold.
        EXPECT_EQ(rec.words[frame] & (kRight << 16), 0u) << "frame " << frame;
    }
    std::vector<std::size_t> want;
    for (std::size_t frame = 300; frame < 360; ++frame) want.push_back(frame);
    EXPECT_EQ(right_frames, want);
}

TEST_F(LoopProgram, RewindHoldPlaysOnFromAnEarlierFrame) {
    // A hold of no frames keeps the run at one frame a pass, so each held
    // pass is one rewind step: snapshots follow every second frame, and each
    // step goes two frames back and runs one.
    std::string const record = scratch("rewind.txt").string();
    // States wait for the game to be handed over: PUSH START, then START GAME.
    Result const r =
        run("rewind", {"--autotest", "200", "--hold", "0:up:0", "--rewind-hold", "100:10",
                       "--record-input", record, "--keys", "1:Return,2:Return"});
    expect_finished(r);
    EXPECT_TRUE(contains(r.err, "[I][rewind] playing on from frame 81 (")) << r.err;
    EXPECT_EQ(r.err.find("playing on from frame"), r.err.rfind("playing on from frame")) << r.err;
    // Rewind steps record no input: 100 frames before, 119 after.
    Recording const rec = read_recording(read_file(record));
    EXPECT_EQ(rec.header, "quarvel-input 1 frames=219");
    EXPECT_EQ(rec.words.size(), 219u);
}

TEST_F(LoopProgram, ScriptedRunOpensNoAudioDevice) {
    // The disk driver writes its file when a device opens. A run of the
    // same image that is not scripted, ended by its time limit, shows that
    // the driver is there and writes it.
    struct Case {
        char const* name;
        std::vector<std::string> options;
        bool opens;
    };
    Case const cases[] = {
        {"scripted", {"--autotest", "120"}, false},
        {"played", {"--latest-version", "0.0.0"}, true},
    };
    for (Case const& c : cases) {
        fs::path const audio = scratch(std::string(c.name) + "-audio.raw");
        std::vector<std::string> const env = {"SDL_AUDIO_DRIVER=disk",
                                              "SDL_AUDIO_DISK_OUTPUT_FILE=" + audio.string()};
        Result const r = run(c.name, c.options, env, c.opens ? std::chrono::seconds(30) : kLimit);
        if (c.opens) {
            EXPECT_TRUE(r.timed_out) << c.name << ": " << r.err;
        } else {
            expect_finished(r);
        }
        EXPECT_EQ(fs::exists(audio), c.opens) << c.name << ": " << r.err;
    }
}

}  // namespace
