/*
 * Runs the tested program in a child process and collects its exit status and output.
 * start_program prepares the folders, environment and argument arrays, then forks; the child sends
 * its output to two files in the home folder and becomes the program. wait_program polls for the
 * end, kills on overrun and reads those files back, so two programs running at once need different
 * homes. A started program should be waited for once, since waiting is also what reaps it.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/support/temp_dir.h"

namespace quarvel::testing {

namespace fs = std::filesystem;

std::string env_or_empty(char const* name) {
    char const* value = std::getenv(name);
    return value != nullptr ? value : "";
}

Result run_program(fs::path const& home, std::vector<std::string> const& args,
                   std::vector<std::string> const& extra_env, std::chrono::seconds limit) {
    return wait_program(start_program(home, args, extra_env), limit);
}

namespace {

// A run of an image with its own user folder shows no zone pictures behind
// the menu unless its settings ask for them: making one takes a scripted run
// up to a minute, and the pictures of the other tests were taken without.
void plain_menu_background(std::vector<std::string> const& args) {
    if (args.empty() || args[0].starts_with("-")) return;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--user-dir") continue;
        fs::path const settings = fs::path(args[i + 1]) / "Config" / "quarvel.ini";
        std::string text;
        if (fs::exists(settings)) text = read_file(settings);
        // Any mention of the name, even in another section, counts as the test's own choice and
        // leaves the file as it is.
        if (text.find("MenuBackground") != std::string::npos) return;
        fs::create_directories(settings.parent_path());
        // The newline in front keeps the section header off an unfinished last line.
        write_file(settings, text + "\n[Video]\nMenuBackground = Plain\n");
        return;
    }
}

}  // namespace

Started start_program(fs::path const& home, std::vector<std::string> const& args,
                      std::vector<std::string> const& extra_env) {
    plain_menu_background(args);
    // When the variable is unset the path is empty, execve fails and the child exits with 127.
    std::string const exe = env_or_empty("QUARVEL_EXE");
    fs::path const work = home / "work";
    fs::path const runtime = home / "run";
    fs::create_directories(work);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // Built from nothing rather than copied, so the host's own variables reach the program only
    // through the names passed on below.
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
    for (char const* pass : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "DISPLAY",
                             "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
        if (char const* value = std::getenv(pass); value != nullptr)
            env.push_back(std::string(pass) + "=" + value);
    }
    // The C library takes the first entry of a name, so an override replaces
    // the default rather than following it.
    for (std::string const& entry : extra_env) {
        // The name keeps its '=', so an override of HOME does not also remove an entry such as
        // HOMEPAGE=.
        std::string const name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&name](std::string const& e) { return e.starts_with(name); });
        env.push_back(entry);
    }
    std::vector<std::string> argv_text = {exe};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers refer into argv_text and env, which must not change from here on. The arrays
    // are laid out before fork, because the child of a threaded process may make only
    // async-signal-safe calls.
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string const out_path = (home / "stdout.txt").string();
    std::string const err_path = (home / "stderr.txt").string();
    std::string const work_text = work.string();

    Started started;
    started.home = home;
    pid_t const pid = fork();
    if (pid < 0) return started;
    if (pid == 0) {
        int const out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int const err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(work_text.c_str()) != 0)
            _exit(127);
        // execve returns only on failure. _exit then leaves without running the exit handlers or
        // flushing the stdio buffers inherited from the test.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    started.pid = pid;
    return started;
}

Result stop_program(Started const& started, std::chrono::seconds limit) {
    // The check matters: kill with -1 would signal every process the test may reach.
    if (started.pid > 0) kill(started.pid, SIGTERM);
    return wait_program(started, limit);
}

Result wait_program(Started const& started, std::chrono::seconds limit) {
    Result result;
    if (started.pid <= 0) return result;
    pid_t const pid = started.pid;
    std::string const out_path = (started.home / "stdout.txt").string();
    std::string const err_path = (started.home / "stderr.txt").string();
    auto const deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    for (;;) {
        pid_t const done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so that it does not stay a zombie.
            waitpid(pid, &wstatus, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A program ended by a signal, such as a crash, keeps status -1 with timed_out false.
    if (!result.timed_out && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

}  // namespace quarvel::testing
