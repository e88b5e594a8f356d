// The built program run as a process: its exit status, what it writes to
// standard output and standard error, and the files it leaves in the user
// folder. Every run is headless, in a scratch folder that is its home, its
// XDG folders and its working folder, and is killed when it overruns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/build_config.h"
#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::read_file;

using quarvel::testing::Result;
using quarvel::testing::env_or_empty;
using quarvel::testing::run_program;

// The 16 hexadecimal digits of the run's "autotest: picture hash" line; empty when absent or malformed.
std::string picture_hash(std::string const& log) {
    std::string const prefix = "[I][app] autotest: picture hash ";
    std::size_t const at = log.find(prefix);
    if (at == std::string::npos) return {};
    std::string const digits = log.substr(at + prefix.size(), 17);
    if (digits.size() != 17 || digits[16] != '\n') return {};
    for (char c : digits.substr(0, 16)) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::isupper(static_cast<unsigned char>(c)))
            return {};
    }
    return digits.substr(0, 16);
}

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// A program started held at the open of its import copy, and killed at the
// end of the test if it is still running then, so that a failed step never
// leaves it waiting.
struct HeldProgram {
    quarvel::testing::Started started;
    fs::path fifo;     // empty when the program is not held
    int release = -1;  // the FIFO's writing end, once the program is held
    bool ended = false;
    HeldProgram() = default;
    HeldProgram(HeldProgram const&) = delete;
    HeldProgram& operator=(HeldProgram const&) = delete;
    ~HeldProgram() {
        if (release >= 0) ::close(release);
        if (!ended && started.pid > 0) {
            ::kill(started.pid, SIGKILL);
            ::waitpid(started.pid, nullptr, 0);
        }
    }
};

// Starts the program, held (when `fifo` is not empty) at its first open of
// an import copy until let_go.
void start_held(HeldProgram& program, fs::path const& home, std::vector<std::string> const& args,
                fs::path const& fifo) {
    std::vector<std::string> env;
    if (!fifo.empty()) {
        fs::create_directories(fifo.parent_path());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
        std::string asan = quarvel::testing::env_or_empty("ASAN_OPTIONS");
        // The library comes before the sanitizers' runtime, which is the program's to check.
        asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        env = {"LD_PRELOAD=" + quarvel::testing::env_or_empty("QUARVEL_HOLD_SHIM"),
               "QUARVEL_HOLD_FIFO=" + fifo.string(), "QUARVEL_HOLD_OPEN_OF=.import.part-",
               "ASAN_OPTIONS=" + asan};
    }
    program.fifo = fifo;
    program.started = quarvel::testing::start_program(home, args, env);
    ASSERT_GT(program.started.pid, 0);
}

// Waits until the program is held, that is until it has opened its end of
// the FIFO; false when it ended first or never got there.
bool wait_until_held(HeldProgram& program) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        program.release = ::open(program.fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (program.release >= 0) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(program.started.pid), &info,
                     WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void let_go(HeldProgram& program) {
    char const byte = 'g';
    EXPECT_EQ(::write(program.release, &byte, 1), 1);
    ::close(program.release);
    program.release = -1;
}

Result wait_for(HeldProgram& program) {
    Result r = quarvel::testing::wait_program(program.started, std::chrono::seconds(120));
    program.ended = true;
    return r;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
    }
    quarvel::testing::TempDir dir{"shell_process"};
    fs::path user() const { return dir.path() / "user"; }
    std::string user_folder() const { return user().string() + "/"; }
    std::string demo_rom() const { return env_or_empty("QUARVEL_DEMO_ROM"); }
};

TEST_F(Program, WithoutARomUnderAutotestEndsWithStatus1) {
    Result const r = run_program(dir.path(), {"--user-dir", user().string(), "--autotest", "1"});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "no usable ROM: \n")) << r.err;
    // The first run wrote the defaults before giving up.
    EXPECT_TRUE(fs::exists(user() / "Config" / "quarvel.ini"));
    EXPECT_FALSE(fs::exists(user() / "Game" / "quarvel.32x"));
}

// A write past the file-size limit fails like any other failed write, here
// the first run's settings file, far larger than the limit, and the run goes
// on to its usual end instead of being killed by the limit's signal.
TEST_F(Program, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheRun) {
    std::signal(SIGXFSZ, SIG_DFL);  // the program's own disposition must decide
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;  // below the settings text, above all the run prints
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    quarvel::testing::Started const started = quarvel::testing::start_program(
        dir.path(), {"--user-dir", user().string(), "--autotest", "1"});
    // The program keeps the limit it started with; this process is free of it.
    bool const restored = setrlimit(RLIMIT_FSIZE, &saved) == 0;
    Result const r = quarvel::testing::wait_program(started, std::chrono::seconds(120));
    ASSERT_TRUE(restored);
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, 1) << "killed by a signal when -1: " << r.err;
    EXPECT_TRUE(contains(r.err, "no usable ROM: \n")) << r.err;
    fs::path const settings = user() / "Config" / "quarvel.ini";
    EXPECT_FALSE(fs::exists(settings));
    EXPECT_TRUE(quarvel::testing::temporaries_beside(settings).empty());
}

TEST_F(Program, ANamedFileThatFailsToInstallIsTheAutotestsReason) {
    fs::path const bad = dir.path() / "bad.32x";
    quarvel::testing::write_file(bad, std::string(4096, 'x'));
    Result const r =
        run_program(dir.path(), {bad.string(), "--user-dir", user().string(), "--autotest", "1"});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    // The install's own refusal, naming the user's file, is the reason.
    EXPECT_TRUE(contains(r.err, "no usable ROM: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "\nFile: " + bad.string() + "\n")) << r.err;
    EXPECT_FALSE(fs::exists(user() / "Game" / "quarvel.32x"));
}

TEST_F(Program, InstallOfAWrongFileFails) {
    fs::path const junk = dir.path() / "junk.32x";
    quarvel::testing::write_file(junk, std::string(0x80000, '\0'));
    struct Case {
        char const* name;
        fs::path file;
    };
    Case const cases[] = {
        {"a file that does not exist", dir.path() / "missing.32x"},
        {"a file that is not the supported image", junk},
    };
    for (Case const& c : cases) {
        Result const r =
            run_program(dir.path(), {"--user-dir", user().string(), "--install", c.file.string()});
        ASSERT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with("install failed: ")) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.file.string())) << c.name << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
        // A refusal installs nothing and leaves nothing of its import; the
        // folder it may have made stays, as another import may be using it.
        EXPECT_FALSE(fs::exists(user() / "Game" / "quarvel.32x")) << c.name;
        EXPECT_TRUE(
            quarvel::testing::temporaries_beside(user() / "Game" / "quarvel.32x.import").empty())
            << c.name;
    }
}

TEST_F(Program, InstallOfTheSupportedImageRecordsItInTheSettings) {
    if (demo_rom().empty())
        GTEST_SKIP() << "the demo image is not the supported image in this build";
    Result const r =
        run_program(dir.path(), {"--user-dir", user().string(), "--install", demo_rom()});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    std::string const installed = user_folder() + "Game/quarvel.32x";
    EXPECT_EQ(r.out, "installed " + installed + " (" + quarvel::build::kSupportedSha1 + ")\n");
    EXPECT_EQ(read_file(installed), read_file(demo_rom()));
    std::string const settings = read_file(user() / "Config" / "quarvel.ini");
    EXPECT_TRUE(contains(settings, "Installed = true")) << settings;
    EXPECT_TRUE(contains(settings, std::string("RomSha1 = ") + quarvel::build::kSupportedSha1))
        << settings;
    EXPECT_TRUE(contains(settings, "RomPath = " + installed)) << settings;
}

TEST_F(Program, AutotestRunOfTheImageStartsAndEndsByItself) {
    if (demo_rom().empty())
        GTEST_SKIP() << "the demo image is not the supported image in this build";
    std::string const record = (dir.path() / "input.txt").string();
    fs::create_directories(user() / "Config");
    quarvel::testing::write_file(user() / "Config" / "quarvel.ini",
                                 "[Input]\nKey.a = NotAKey\nKey2.start = Nope Key\nKey.b = X\n");
    Result const r =
        run_program(dir.path(), {demo_rom(), "--user-dir", user().string(), "--autotest", "60",
                                 "--record-input", record, "--menu", "nosuchpage",
                                 "--latest-version", "99.0.0"});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "[I][app] execution: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "[I][app] renderer: ")) << r.err;
    // The given answer stands in for the update check, which a scripted run never starts.
    EXPECT_TRUE(contains(r.err, "update check: 99.0.0 is out (this is 0.15.26)")) << r.err;
    EXPECT_TRUE(contains(
        r.err,
        "[W][app] --menu: unknown page 'nosuchpage' (front, main, options, video, sound, "
        "input, extras, gameplay, controls, cheats, awards, music, timeattack, levelselect)\n"))
        << r.err;
    EXPECT_TRUE(
        contains(r.err, "[W][input] player 1: \"NotAKey\" is not a key name, so a is unbound\n"))
        << r.err;
    EXPECT_TRUE(contains(
        r.err, "[W][input] player 2: \"Nope Key\" is not a key name, so start is unbound\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "\"X\" is not a key name")) << r.err;
    // The named image was verified and installed, and the game ran from the copy.
    EXPECT_EQ(read_file(user() / "Game" / "quarvel.32x"), read_file(demo_rom()));
    EXPECT_TRUE(read_file(record).starts_with("quarvel-input 1 frames=60")) << read_file(record);
    EXPECT_TRUE(contains(r.err, "session recorded to " + record)) << r.err;
    // The run's end reports the picture's hash; the same run gives the same picture.
    std::string const first = picture_hash(r.err);
    EXPECT_EQ(first.size(), 16u) << r.err;
    Result const again =
        run_program(dir.path(), {"--user-dir", user().string(), "--autotest", "60"});
    EXPECT_EQ(picture_hash(again.err), first) << again.err;
}

// What stands at the end of a save's path and is no regular file is never
// replaced, and no temporary piles up beside it: a state slot saved with the
// save key that links to a device or a folder (outside the user folder, as a
// player may link one), and an input recording named as a FIFO or a link to a
// device. A plain slot and recording show that the saves are made at all.
TEST_F(Program, SavesReplaceNoDeviceFifoOrFolder) {
    if (demo_rom().empty())
        GTEST_SKIP() << "the demo image is not the supported image in this build";
    fs::path const elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere / "folder" / "inside");
    ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0644), 0);
    bool const devices =
        quarvel::testing::make_device(elsewhere / "null", quarvel::testing::kNullDevice);
    std::string const slot = user_folder() + "States/quarvel_" +
                             std::string(quarvel::build::kSupportedSha1).substr(0, 8) + "_1.state";
    struct Case {
        char const* name;
        char const* slot_node;    // what the slot links to in "elsewhere/"; none: a plain slot
        char const* record_node;  // the same for the recording
        bool device;
    };
    constexpr Case kCases[] = {
        {"plain files", nullptr, nullptr, false},
        {"a device", "null", "null", true},
        {"a folder and a fifo", "folder", "fifo", false},
    };
    for (Case const& c : kCases) {
        if (c.device && !devices) continue;
        std::error_code ignored;
        fs::remove_all(user(), ignored);
        fs::create_directories(user() / "States");
        std::string record = (dir.path() / "input.txt").string();
        fs::remove(record, ignored);
        if (c.slot_node != nullptr) fs::create_symlink(elsewhere / c.slot_node, slot);
        if (c.record_node != nullptr) {
            record = (dir.path() / "input-link.txt").string();
            fs::remove(record, ignored);
            fs::create_symlink(elsewhere / c.record_node, record);
        }
        std::string const nodes = quarvel::testing::what_is_at(elsewhere / "null") + "|" +
                                  quarvel::testing::what_is_at(elsewhere / "fifo") + "|" +
                                  quarvel::testing::what_is_at(elsewhere / "folder");
        // The game is handed over (PUSH START, START GAME) before a state may be saved.
        Result const r = run_program(
            dir.path(), {demo_rom(), "--user-dir", user().string(), "--autotest", "120", "--keys",
                         "1:Return,2:Return,30:F8", "--record-input", record});
        ASSERT_FALSE(r.timed_out) << c.name << ": " << r.err;
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        if (c.slot_node == nullptr) {
            EXPECT_TRUE(contains(r.err, "[I][state] slot 1 saved at frame")) << c.name << r.err;
            EXPECT_TRUE(contains(r.err, "session recorded to " + record)) << c.name << r.err;
        } else {
            EXPECT_TRUE(contains(r.err, "[W][state] cannot write " + slot + "\n"))
                << c.name << ": " << r.err;
            EXPECT_TRUE(contains(r.err, "[W][app] could not write " + record + "\n"))
                << c.name << ": " << r.err;
            EXPECT_TRUE(fs::is_symlink(slot)) << c.name;
            EXPECT_TRUE(fs::is_symlink(record)) << c.name;
        }
        EXPECT_EQ(quarvel::testing::what_is_at(elsewhere / "null") + "|" +
                      quarvel::testing::what_is_at(elsewhere / "fifo") + "|" +
                      quarvel::testing::what_is_at(elsewhere / "folder"),
                  nodes)
            << c.name;
        EXPECT_TRUE(fs::is_directory(elsewhere / "folder" / "inside")) << c.name;
        for (fs::path const& beside : {fs::path(slot), fs::path(record), elsewhere / "null",
                                       elsewhere / "fifo", elsewhere / "folder"}) {
            EXPECT_TRUE(quarvel::testing::temporaries_beside(beside).empty())
                << c.name << ": " << beside;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()),
                  devices ? 3 : 2)
            << c.name;
    }
}

// The pictures a scripted run writes where the command line names them go
// through a temporary: a link to a regular file is written through, a FIFO
// or a device (directly or behind a link) is never replaced, and a picture
// that cannot be written whole leaves nothing at its name.
TEST_F(Program, ScriptedPicturesReachOnlyRegularFilesAndWhole) {
    if (demo_rom().empty())
        GTEST_SKIP() << "the demo image is not the supported image in this build";
    fs::path const elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    quarvel::testing::write_file(elsewhere / "shot.png", "an older picture");
    fs::create_symlink(elsewhere / "shot.png", dir.path() / "linked.png");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.png").c_str(), 0644), 0);
    bool const devices =
        quarvel::testing::make_device(elsewhere / "null", quarvel::testing::kNullDevice);
    fs::create_symlink(elsewhere / "null", dir.path() / "device.png");
    std::string shots = "5:" + (dir.path() / "fifo.png").string();
    if (devices) shots += ",6:" + (dir.path() / "device.png").string();
    std::string const linked = (dir.path() / "linked.png").string();
    Result const r =
        run_program(dir.path(), {demo_rom(), "--user-dir", user().string(), "--autotest", "10",
                                 "--autotest-shot", linked, "--shots", shots});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(linked));
    std::string const written = read_file(elsewhere / "shot.png");
    EXPECT_EQ(written.substr(0, 4), "\x89PNG") << r.err;
    EXPECT_TRUE(contains(r.err, "[W][app] could not write " + (dir.path() / "fifo.png").string()))
        << r.err;
    EXPECT_EQ(quarvel::testing::what_is_at(dir.path() / "fifo.png"), "fifo");
    if (devices) {
        EXPECT_TRUE(
            contains(r.err, "[W][app] could not write " + (dir.path() / "device.png").string()))
            << r.err;
        EXPECT_EQ(quarvel::testing::what_is_at(elsewhere / "null"), "something else");
    }
    for (fs::path const& beside :
         {elsewhere / "shot.png", dir.path() / "fifo.png", elsewhere / "null"}) {
        EXPECT_TRUE(quarvel::testing::temporaries_beside(beside).empty()) << beside;
    }

    // Under a file-size limit far below the picture's size, as on a full disk;
    // the image installed by the run above is used.
    std::signal(SIGXFSZ, SIG_DFL);  // the program's own disposition must decide
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;  // above the settings text, below the picture
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    fs::path const cut = dir.path() / "cut.png";
    quarvel::testing::Started const started = quarvel::testing::start_program(
        dir.path(),
        {"--user-dir", user().string(), "--autotest", "10", "--autotest-shot", cut.string()});
    bool const restored = setrlimit(RLIMIT_FSIZE, &saved) == 0;
    Result const limited_run = quarvel::testing::wait_program(started, std::chrono::seconds(120));
    ASSERT_TRUE(restored);
    ASSERT_FALSE(limited_run.timed_out) << limited_run.err;
    EXPECT_EQ(limited_run.status, 0) << limited_run.err;
    EXPECT_TRUE(contains(limited_run.err, "[W][app] autotest: could not write " + cut.string()))
        << limited_run.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(cut)));
    EXPECT_TRUE(quarvel::testing::temporaries_beside(cut).empty());
}

// A settings file that is there but cannot be read (a FIFO, which a plain
// open would wait on for ever; a link to a file whose read fails) is named in
// a warning, and the start-up does not write the defaults over it.
TEST_F(Program, ASettingsFileThatCannotBeReadIsLeftAsItIs) {
    struct Case {
        quarvel::testing::Special kind;
        char const* said;
    };
    Case const cases[] = {
        {quarvel::testing::Special::Fifo, " is not a regular file"},
        {quarvel::testing::Special::FailingRead, ": input/output error"},
    };
    fs::path const path = user() / "Config" / "quarvel.ini";
    for (Case const& c : cases) {
        std::error_code ignored;
        fs::remove_all(user(), ignored);
        fs::create_directories(path.parent_path());
        if (!quarvel::testing::make_special_file(c.kind, path, "")) continue;
        std::string const before = quarvel::testing::what_is_at(path);
        Result const r = run_program(dir.path(), {"--user-dir", user().string(), "--autotest", "1"},
                                     {}, std::chrono::seconds(60));
        ASSERT_FALSE(r.timed_out) << c.said << ": " << r.err;
        EXPECT_EQ(r.status, 1) << c.said << ": " << r.err;  // no ROM, as in the first test
        EXPECT_TRUE(contains(r.err, path.string() + c.said +
                                        "; the run goes on with the default settings and leaves "
                                        "the file as it is\n"))
            << r.err;
        EXPECT_EQ(quarvel::testing::what_is_at(path), before) << c.said;
    }
}

TEST_F(Program, AVerifiedInstalledCopyRunsWithoutAnotherInstall) {
    if (demo_rom().empty())
        GTEST_SKIP() << "the demo image is not the supported image in this build";
    Result const first =
        run_program(dir.path(), {"--user-dir", user().string(), "--install", demo_rom()});
    ASSERT_EQ(first.status, 0) << first.err;
    std::string const installed = user_folder() + "Game/quarvel.32x";
    struct Case {
        char const* name;
        std::vector<std::string> rom;  // the ROM argument, if any
    };
    Case const cases[] = {
        {"the installed copy named on the command line", {installed}},
        {"no ROM named", {}},
    };
    for (Case const& c : cases) {
        std::vector<std::string> args = c.rom;
        args.insert(args.end(), {"--user-dir", user().string(), "--autotest", "1"});
        Result const r = run_program(dir.path(), args);
        ASSERT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "[I][app] execution: ")) << c.name << ": " << r.err;
        EXPECT_FALSE(contains(r.err, "the installed ROM came from")) << c.name << ": " << r.err;
    }
}

// Two programs started together on one fresh user folder with the same ROM
// argument each import it through a copy of their own: both start and run
// their scripted frames, and the installed copy is whole, every time.
TEST_F(Program, TwoProgramsStartedTogetherBothInstallAndRun) {
    if (demo_rom().empty())
        GTEST_SKIP() << "the demo image is not the supported image in this build";
    std::string const image = read_file(demo_rom());
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        fs::path const here = dir.path() / ("round" + std::to_string(round));
        fs::path const shared = here / "user";
        std::vector<std::string> const args = {demo_rom(), "--user-dir", shared.string(),
                                               "--autotest", "2"};
        quarvel::testing::Started const first =
            quarvel::testing::start_program(here / "first", args);
        quarvel::testing::Started const second =
            quarvel::testing::start_program(here / "second", args);
        for (Result const& r :
             {quarvel::testing::wait_program(first, std::chrono::seconds(120)),
              quarvel::testing::wait_program(second, std::chrono::seconds(120))}) {
            ASSERT_FALSE(r.timed_out) << "round " << round << ": " << r.err;
            EXPECT_EQ(r.status, 0) << "round " << round << ": " << r.err;
            EXPECT_EQ(picture_hash(r.err).size(), 16u) << "round " << round << ": " << r.err;
        }
        EXPECT_EQ(read_file(shared / "Game" / "quarvel.32x"), image) << "round " << round;
        EXPECT_TRUE(
            quarvel::testing::temporaries_beside(shared / "Game" / "quarvel.32x.import").empty())
            << "round " << round;
        EXPECT_FALSE(fs::exists(shared / "Game" / "quarvel.32x.import")) << "round " << round;
        EXPECT_TRUE(quarvel::testing::temporaries_beside(shared / "Game" / "quarvel.32x").empty())
            << "round " << round;
        if (HasFailure()) break;  // one round's failure says it all
    }
}

// A program given an image one byte off and one given the right image, on one
// fresh user folder: the refused import removes no folder, so the correct
// one installs and starts whichever of them ends first. The refused program
// is held first, after it made the "Game" folder, at the open of its copy.
TEST_F(Program, ARefusedImportBesideACorrectOneLetsItStart) {
    if (demo_rom().empty())
        GTEST_SKIP() << "the demo image is not the supported image in this build";
    ASSERT_FALSE(env_or_empty("QUARVEL_HOLD_SHIM").empty()) << "QUARVEL_HOLD_SHIM names no library";
    std::string const image = read_file(demo_rom());
    std::string wrong = image;
    wrong[0x1000] = static_cast<char>(wrong[0x1000] ^ 0x01);
    fs::path const wrong_rom = dir.path() / "wrong.32x";
    quarvel::testing::write_file(wrong_rom, wrong);
    struct Case {
        char const* name;
        bool correct_held;  // held too, between its look at the folder and its copy
    };
    Case const cases[] = {
        {"the refused import ends between the correct one's look at the folder and its copy", true},
        {"the correct import ends while the refused one is held", false},
    };
    int round = 0;
    for (Case const& c : cases) {
        fs::path const here = dir.path() / ("order" + std::to_string(round++));
        fs::path const shared = here / "user";
        auto const args = [&](fs::path const& rom) {
            return std::vector<std::string>{rom.string(), "--user-dir", shared.string(),
                                            "--autotest", "2"};
        };
        HeldProgram refused;
        HeldProgram correct;
        ASSERT_NO_FATAL_FAILURE(
            start_held(refused, here / "refused", args(wrong_rom), here / "refused.fifo"));
        ASSERT_TRUE(wait_until_held(refused)) << c.name;
        ASSERT_NO_FATAL_FAILURE(start_held(correct, here / "correct", args(demo_rom()),
                                           c.correct_held ? here / "correct.fifo" : fs::path()));
        Result refused_run;
        Result correct_run;
        if (c.correct_held) {
            ASSERT_TRUE(wait_until_held(correct)) << c.name;
            let_go(refused);
            refused_run = wait_for(refused);
            let_go(correct);
            correct_run = wait_for(correct);
        } else {
            correct_run = wait_for(correct);
            let_go(refused);
            refused_run = wait_for(refused);
        }
        ASSERT_FALSE(correct_run.timed_out) << c.name << ": " << correct_run.err;
        EXPECT_EQ(correct_run.status, 0) << c.name << ": " << correct_run.err;
        EXPECT_EQ(picture_hash(correct_run.err).size(), 16u) << c.name << ": " << correct_run.err;
        ASSERT_FALSE(refused_run.timed_out) << c.name << ": " << refused_run.err;
        EXPECT_EQ(refused_run.status, 1) << c.name << ": " << refused_run.err;
        EXPECT_TRUE(contains(refused_run.err, "no usable ROM: This ROM does not match"))
            << c.name << ": " << refused_run.err;
        EXPECT_TRUE(contains(refused_run.err, "\nFile: " + wrong_rom.string() + "\n"))
            << c.name << ": " << refused_run.err;
        fs::path const installed = shared / "Game" / "quarvel.32x";
        EXPECT_TRUE(read_file(installed) == image) << c.name << ": the image is not installed";
        EXPECT_TRUE(
            quarvel::testing::temporaries_beside(shared / "Game" / "quarvel.32x.import").empty())
            << c.name;
        EXPECT_TRUE(quarvel::testing::temporaries_beside(installed).empty()) << c.name;
    }
}

TEST_F(Program, SetupScreenShotIsTakenAtTheAskedWindowSize) {
    fs::path const shot = dir.path() / "s.png";
    Result const r =
        run_program(dir.path(), {"--user-dir", user().string(), "--window-size", "1280x720"},
                    {"QUARVEL_SETUP_SHOT=" + shot.string()});
    ASSERT_FALSE(r.timed_out) << r.err;
    // The screen returns without a ROM, which ends the run as if the user had quit.
    EXPECT_EQ(r.status, 0) << r.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, pixels, &error)) << error << "\n"
                                                                                 << r.err;
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x0F111Au);  // the screen's background, 15,17,26
    EXPECT_FALSE(fs::exists(user() / "Game" / "quarvel.32x"));
}

// The two screens a newcomer sees, in a real window on an X server, kept in
// the build tree's test-tmp folder to be looked at: the setup screen without
// a ROM, and the demo after a few seconds. Run by shell_x11_test.
TEST_F(Program, PicturesUnderAnXServer) {
    if (env_or_empty("DISPLAY").empty())
        GTEST_SKIP() << "no X server (run through tests/support/x11_run.sh)";
    if (demo_rom().empty())
        GTEST_SKIP() << "the demo image is not the supported image in this build";
    fs::path const keep = env_or_empty("QUARVEL_TEST_TMP").empty()
                              ? dir.path()
                              : fs::path(env_or_empty("QUARVEL_TEST_TMP"));
    // A library that SDL's X11 driver loads and unloads again keeps a few
    // allocations that LeakSanitizer can only show without names; leak
    // checking of the program itself is the headless runs' job.
    std::string asan = env_or_empty("ASAN_OPTIONS");
    asan += asan.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    std::vector<std::string> const x11 = {"SDL_VIDEO_DRIVER=x11", "ASAN_OPTIONS=" + asan};

    fs::path const setup = keep / "shell_x11_setup.png";
    fs::remove(setup);
    std::vector<std::string> setup_env = x11;
    setup_env.push_back("QUARVEL_SETUP_SHOT=" + setup.string());
    Result const s = run_program(
        dir.path(), {"--user-dir", (dir.path() / "empty").string(), "--window-size", "1024x640"},
        setup_env);
    ASSERT_FALSE(s.timed_out) << s.err;
    EXPECT_EQ(s.status, 0) << s.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(setup, width, height, pixels, &error)) << error << "\n"
                                                                                  << s.err;
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 640);
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x0F111Au);

    fs::path const demo = keep / "shell_x11_demo.png";
    fs::remove(demo);
    Result const d = run_program(dir.path(),
                                 {demo_rom(), "--user-dir", user().string(), "--window-size",
                                  "896x672", "--autotest", "180", "--autotest-shot", demo.string()},
                                 x11);
    ASSERT_FALSE(d.timed_out) << d.err;
    EXPECT_EQ(d.status, 0) << d.err;
    ASSERT_TRUE(quarvel::testing::read_png(demo, width, height, pixels, &error)) << error << "\n"
                                                                                 << d.err;
    EXPECT_EQ(width, 896);
    EXPECT_EQ(height, 672);
    // The demo's picture fills the window (4:3 at 4:3): many colours, no black border.
    std::set<std::uint32_t> colours;
    for (std::uint32_t p : pixels) colours.insert(p & 0xFFFFFFu);
    EXPECT_GT(colours.size(), 10u);
    EXPECT_NE(pixels[0] & 0xFFFFFFu, 0u);
    EXPECT_NE(pixels.back() & 0xFFFFFFu, 0u);
}

}  // namespace
