// The built program run as a process: its exit status, what it writes to
// standard output and standard error, and the files it leaves in the user
// folder. Every run is headless, in a scratch folder that is its home, its
// XDG folders and its working folder, and is killed when it overruns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/build_config.h"
#include "tests/support/png.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::read_file;

struct Result {
    int status = -1;  // the exit status; -1 when killed or not run
    bool timed_out = false;
    std::string out;
    std::string err;
};

constexpr auto kTimeLimit = std::chrono::seconds(120);

std::string env_or_empty(char const* name) {
    char const* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Runs the program with `args` in `home`, which also holds its output files.
Result run_program(fs::path const& home, std::vector<std::string> const& args,
                   std::vector<std::string> const& extra_env = {}) {
    std::string const exe = env_or_empty("QUARVEL_EXE");
    fs::path const work = home / "work";
    fs::path const runtime = home / "run";
    fs::create_directories(work);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local/share").string(),
        "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "XDG_STATE_HOME=" + (home / ".local/state").string(),
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "SDL_VIDEO_DRIVER=dummy",
        "SDL_AUDIO_DRIVER=dummy",
        "SDL_RENDER_DRIVER=software",
    };
    for (char const* pass : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (char const* value = std::getenv(pass); value != nullptr) env.push_back(std::string(pass) + "=" + value);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv_text = {exe};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string const out_path = (home / "stdout.txt").string();
    std::string const err_path = (home / "stderr.txt").string();
    std::string const work_text = work.string();

    Result result;
    pid_t const pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int const out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int const err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work_text.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    auto const deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int wstatus = 0;
    for (;;) {
        pid_t const done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!result.timed_out && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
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

TEST_F(Program, ANamedFileThatFailsToInstallIsTheAutotestsReason) {
    fs::path const bad = dir.path() / "bad.32x";
    quarvel::testing::write_file(bad, std::string(4096, 'x'));
    Result const r = run_program(dir.path(), {bad.string(), "--user-dir", user().string(), "--autotest", "1"});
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
        Result const r = run_program(dir.path(), {"--user-dir", user().string(), "--install", c.file.string()});
        ASSERT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with("install failed: ")) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.file.string())) << c.name << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
        // A refusal leaves no "Game/" folder at all, not even an empty one.
        EXPECT_FALSE(fs::exists(user() / "Game")) << c.name;
    }
}

TEST_F(Program, InstallOfTheSupportedImageRecordsItInTheSettings) {
    if (demo_rom().empty()) GTEST_SKIP() << "the demo image is not the supported image in this build";
    Result const r = run_program(dir.path(), {"--user-dir", user().string(), "--install", demo_rom()});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    std::string const installed = user_folder() + "Game/quarvel.32x";
    EXPECT_EQ(r.out, "installed " + installed + " (" + quarvel::build::kSupportedSha1 + ")\n");
    EXPECT_EQ(read_file(installed), read_file(demo_rom()));
    std::string const settings = read_file(user() / "Config" / "quarvel.ini");
    EXPECT_TRUE(contains(settings, "Installed = true")) << settings;
    EXPECT_TRUE(contains(settings, std::string("RomSha1 = ") + quarvel::build::kSupportedSha1)) << settings;
    EXPECT_TRUE(contains(settings, "RomPath = " + installed)) << settings;
}

TEST_F(Program, AutotestRunOfTheImageStartsAndEndsByItself) {
    if (demo_rom().empty()) GTEST_SKIP() << "the demo image is not the supported image in this build";
    std::string const record = (dir.path() / "input.txt").string();
    fs::create_directories(user() / "Config");
    quarvel::testing::write_file(user() / "Config" / "quarvel.ini",
                                 "[Input]\nKey.a = NotAKey\nKey2.start = Nope Key\nKey.b = X\n");
    Result const r = run_program(dir.path(), {demo_rom(), "--user-dir", user().string(), "--autotest", "60",
                                              "--record-input", record, "--menu", "nosuchpage"});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "[I][app] execution: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "[I][app] renderer: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "[W][app] --menu: unknown page 'nosuchpage' (front, main, options, video, sound, "
                                "input, extras, gameplay, controls, cheats, awards, music, timeattack, levelselect)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "[W][input] player 1: \"NotAKey\" is not a key name, so a is unbound\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "[W][input] player 2: \"Nope Key\" is not a key name, so start is unbound\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "\"X\" is not a key name")) << r.err;
    // The named image was verified and installed, and the game ran from the copy.
    EXPECT_EQ(read_file(user() / "Game" / "quarvel.32x"), read_file(demo_rom()));
    EXPECT_TRUE(read_file(record).starts_with("quarvel-input 1 frames=")) << read_file(record);
    EXPECT_TRUE(contains(r.err, "session recorded to " + record)) << r.err;
}

TEST_F(Program, AVerifiedInstalledCopyRunsWithoutAnotherInstall) {
    if (demo_rom().empty()) GTEST_SKIP() << "the demo image is not the supported image in this build";
    Result const first = run_program(dir.path(), {"--user-dir", user().string(), "--install", demo_rom()});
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

TEST_F(Program, SetupScreenShotIsTakenAtTheAskedWindowSize) {
    fs::path const shot = dir.path() / "s.png";
    Result const r = run_program(dir.path(), {"--user-dir", user().string(), "--window-size", "1280x720"},
                                 {"QUARVEL_SETUP_SHOT=" + shot.string()});
    ASSERT_FALSE(r.timed_out) << r.err;
    // The screen returns without a ROM, which ends the run as if the user had quit.
    EXPECT_EQ(r.status, 0) << r.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, pixels, &error)) << error << "\n" << r.err;
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x0F111Au);  // the screen's background, 15,17,26
    EXPECT_FALSE(fs::exists(user() / "Game" / "quarvel.32x"));
}

}  // namespace
