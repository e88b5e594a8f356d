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

// Starts the program as run_program does but returns at once with its
// process id (-1 when it could not be started), for tests that look at the
// process while it runs; stop_program kills and reaps it.
[[nodiscard]] int start_program(std::filesystem::path const& home,
                                std::vector<std::string> const& args,
                                std::vector<std::string> const& extra_env = {});
void stop_program(int pid);

}  // namespace quarvel::testing
