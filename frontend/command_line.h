#pragma once
// The command line in two passes, and the input recording of a scripted run.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel {

struct App;
struct Config;

// What the command line gives start-up itself rather than the record.
struct StartOptions {
    std::string user_dir;      // --user-dir, as typed
    std::string install_file;  // --install
    std::string menu_page;     // --menu, or "awards" for --show-achievements
    bool interp = false;       // --interp
};

// One command-line option: its name and whether it takes the next argument
// as its value.
struct CommandLineOption {
    std::string_view name;
    bool takes_value = false;
};

// Every option the program knows, in one list (the README's table follows it).
[[nodiscard]] std::span<CommandLineOption const> command_line_options();

// True for the options that take the next argument as their value.
[[nodiscard]] bool option_takes_value(std::string_view argument);

// The first pass, before the settings are read: only --user-dir and
// --install. `args` holds the whole command line, the program first.
void read_first_pass(std::vector<std::string> const& args, StartOptions& options);

// The second pass, after the settings are read: every other option, into the
// record's members, its settings and `options`. Writes the --keys complaint
// about an unknown key name to standard error.
void read_second_pass(App& app, std::vector<std::string> const& args, StartOptions& options);

// The ROM path of the command line: the first argument after the program that
// does not begin with '-' and has at least 5 characters, values of options
// passed over; empty when there is none.
[[nodiscard]] std::string rom_path_argument(std::vector<std::string> const& args);

// A display's size in the window's units; 0 by 0 when none is known.
struct DisplaySize {
    int width = 0;
    int height = 0;
};
// The bound of the first window when no display is known: an 8K display.
inline constexpr DisplaySize kDefaultWindowBound = {7680, 4320};

// The largest display SDL's video service knows (by area); 0 by 0 when it
// knows none, and under the headless "dummy" and "offscreen" drivers.
[[nodiscard]] DisplaySize largest_display();

// The first window's size: WindowScale x 224 lines at 4:3, or the raw pairs
// "cli.w" and "cli.h" when the settings hold them. Width first. The window
// is at most as large as `largest` (kDefaultWindowBound when it is 0 by 0):
// a larger scale gives way to the largest whole scale that fits, and larger
// raw pairs are cut to its sides.
[[nodiscard]] std::pair<int, int> initial_window_size(Config const& config,
                                                      DisplaySize largest = {});

// Writes the recorded input and events to `path`; a `result` of 0 or more
// adds a result line. True only when the whole file was written; a failure is
// logged as a warning.
bool write_recording(App& app, std::string const& path, int result);

}  // namespace quarvel
