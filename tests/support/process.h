#pragma once
// The built program run as a process for tests: headless, in a scratch
// folder that is its home, its XDG folders and its working folder, killed
// when it overruns.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quarvel::testing {

struct Result {
    int status = -1;  // the exit status; -1 when killed or not run
    bool timed_out = false;
    std::string out;
    std::string err;
};

[[nodiscard]] std::string env_or_empty(char const* name);

// Runs the program named by QUARVEL_EXE with `args` in `home`, which also
// holds its standard output and error files. `extra_env` entries ("NAME=value")
// come last, so they override the headless defaults.
Result run_program(std::filesystem::path const& home, std::vector<std::string> const& args,
                   std::vector<std::string> const& extra_env = {},
                   std::chrono::seconds limit = std::chrono::seconds(120));

// The same run started without waiting, for tests that run two programs at once.
struct Started {
    int pid = -1;  // -1 when the program could not be started
    std::filesystem::path home;
};
[[nodiscard]] Started start_program(std::filesystem::path const& home,
                                    std::vector<std::string> const& args,
                                    std::vector<std::string> const& extra_env = {});
// Waits for a started program, killing it when it overruns `limit`.
Result wait_program(Started const& started, std::chrono::seconds limit);
// Asks a started program to stop (SIGTERM), then waits as wait_program does.
Result stop_program(Started const& started, std::chrono::seconds limit);

}  // namespace quarvel::testing
