/*
 * Turns the program's arguments into start-up options, record members and settings, works out the
 * first window's size, and writes a session's recording. The first pass compares names directly;
 * the second looks arguments up in a table whose rows pair an option with the function that reads
 * its value. The search for the ROM path asks the same table which options swallow the next
 * argument, so the two agree on what is a value. A window size travels as text in the settings'
 * raw pairs and is parsed again when the window is sized, so the second pass has to run before
 * that.
 */
#include "frontend/command_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/input.h"
#include "runtime/config.h"
#include "runtime/file_io.h"
#include "runtime/log.h"
#include "runtime/viewport.h"

namespace quarvel {

namespace {

// The C library's readers, which never overflow into undefined behaviour:
// leading blanks and a sign are taken, and the number as far as it goes.
std::uint64_t read_unsigned(char const* text, char const** end = nullptr) {
    char* stop = nullptr;
    // Base 10 only, so "0x10" reads as 0 and stops at the x. A minus sign negates in unsigned
    // arithmetic: "-1" comes back as the largest 64-bit value, as does a number too large to hold.
    unsigned long long const value = std::strtoull(text, &stop, 10);
    if (end != nullptr) *end = stop;
    return value;
}

std::int32_t read_int(char const* text, char const** end = nullptr) {
    char* stop = nullptr;
    long long const value = std::strtoll(text, &stop, 10);
    if (end != nullptr) *end = stop;
    // strtoll already stops at the 64-bit limits; the clamp does the same for 32 bits, so
    // "3000000000" becomes 2147483647 instead of wrapping to a negative number.
    return static_cast<std::int32_t>(std::clamp<long long>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// One conversion of a scanf-like pattern: false when no digit was read.
bool scan_unsigned(char const*& at, std::uint64_t& value) {
    char const* end = nullptr;
    value = read_unsigned(at, &end);
    // With no digits the reader leaves its end at the start of the text. The position then stays
    // put for the caller, but the value has already been set to 0.
    if (end == at) return false;
    at = end;
    return true;
}

bool scan_int(char const*& at, std::int32_t& value) {
    char const* end = nullptr;
    value = read_int(at, &end);
    if (end == at) return false;
    at = end;
    return true;
}

bool scan_literal(char const*& at, char c) {
    // At the end of the text this compares with the terminating zero, which is none of the
    // separators asked for, so the position cannot step past the end.
    if (*at != c) return false;
    ++at;
    return true;
}

// Empty items are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty item.
// Callers have to cope with those.
std::vector<std::string> split(std::string const& text, char separator) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        std::size_t const at = text.find(separator, start);
        items.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        // Continues just after the separator. When that was the last character, the next search
        // starts at the text's size, which find and substr both accept, and a last empty item is
        // added.
        start = at + 1;
    }
    return items;
}

std::uint16_t pad_bits_of(std::string const& names) {
    std::uint16_t bits = 0;
    // The names of one chord are joined with a plus sign and their bits are combined, so naming a
    // button twice changes nothing.
    for (std::string const& name : split(names, '+')) bits |= pad_button_from_name(name.c_str());
    return bits;
}

// FRAME:BUTTONS[:COUNT] of --press and --hold.
struct PressValue {
    std::uint64_t frame = 0;
    std::uint16_t bits = 0;
    // Stands when the text has no second colon.
    std::uint64_t count = 4;
};

// For example "120:A+B:8" gives frame 120, the bits of A and B, and count 8, while "120:A" keeps
// the default count. A text without a colon gives its number as the frame and no buttons.
PressValue read_press(std::string const& text) {
    PressValue press;
    std::size_t const first = text.find(':');
    press.frame = read_unsigned(text.substr(0, first).c_str());
    if (first == std::string::npos) return press;
    std::size_t const second = text.find(':', first + 1);
    // Takes the part between the colons: in "120:A:8" they are at 3 and 5, so one character is
    // taken from position 4.
    press.bits = pad_bits_of(text.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    // An empty count, as in "120:A:", is read as 0 and does not fall back to the default.
    if (second != std::string::npos) press.count = read_unsigned(text.c_str() + second + 1);
    return press;
}

// Items look like FRAME:KEY, with commas between them. Since the comma splits first, it cannot be
// part of a key name here.
void read_keys(App& app, std::string const& text) {
    for (std::string const& item : split(text, ',')) {
        std::size_t const colon = item.find(':');
        // Also drops the empty items that a doubled or trailing comma leaves.
        if (colon == std::string::npos) continue;
        std::string const key = item.substr(colon + 1);
        SDL_Keycode const code = SDL_GetKeyFromName(key.c_str());
        if (code == SDLK_UNKNOWN) {
            std::fprintf(stderr, "--keys: unknown key '%s'\n", key.c_str());
            // One bad name costs only its own item; the items after it are still read.
            continue;
        }
        // The whole item can be passed because the reader stops at the colon.
        app.scripted_keys.push_back({read_unsigned(item.c_str()), code, false});
    }
}

void read_shots(App& app, std::string const& text) {
    for (std::string const& item : split(text, ',')) {
        std::size_t const colon = item.find(':');
        if (colon == std::string::npos) continue;
        // Everything after the first colon is kept, so "60:C:/a.png" keeps its drive letter. A
        // comma would end the item.
        app.shots.push_back({read_unsigned(item.c_str()), item.substr(colon + 1), false});
    }
}

void read_window_size(Config& config, std::string const& text) {
    char const* at = text.c_str();
    std::int32_t w = 0;
    std::int32_t h = 0;
    // Both numbers and the x must be there, as in "1280x720", or nothing is stored. Text after the
    // height is ignored.
    if (!scan_int(at, w) || !scan_literal(at, 'x') || !scan_int(at, h)) return;
    // Stored without a check of the range, as initial_window_size turns away sides that are not
    // positive and cuts large ones.
    config.raw_pairs["cli.w"] = std::to_string(w);
    config.raw_pairs["cli.h"] = std::to_string(h);
}

// Takes seven numbers with colons between them. They are gathered first and stored only when all
// are there, so a short or broken value leaves the earlier request whole.
void read_stage(App& app, std::string const& text) {
    char const* at = text.c_str();
    std::array<std::uint64_t, 7> n{};
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (i > 0 && !scan_literal(at, ':')) return;
        if (!scan_unsigned(at, n[i])) return;
    }
    // A %u conversion keeps 32 bits.
    for (std::uint64_t& v : n) v &= 0xFFFFFFFFu;
    // Frame 0 is moved to 1. The mask above comes first, so 4294967296 counts as 0 and ends up as
    // 1 too.
    app.stage_frame = n[0] == 0 ? 1 : n[0];
    // The casts keep the low 16 bits: 65537 is stored as 1.
    app.stage_request.place = static_cast<std::uint16_t>(n[1]);
    app.stage_request.level = static_cast<std::uint16_t>(n[2]);
    app.stage_request.time = static_cast<std::uint16_t>(n[3]);
    app.stage_request.leader = static_cast<std::uint16_t>(n[4]);
    app.stage_request.partner = static_cast<std::uint16_t>(n[5]);
    app.stage_request.second_player = n[6] != 0;
}

void read_rewind_hold(App& app, std::string const& text) {
    char const* at = text.c_str();
    std::uint64_t frame = 0;
    std::int32_t passes = 0;
    // The frame and the number of passes are both required; otherwise the member keeps what it
    // had.
    if (!scan_unsigned(at, frame) || !scan_literal(at, ':') || !scan_int(at, passes)) return;
    app.rewind_hold = {frame, passes, false};
}

// A hold stores its count as a signed 32-bit number, so a larger one is capped at 2147483647 and
// cannot turn negative.
std::int32_t clamp_count(std::uint64_t count) {
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

// Every option the second pass knows, with what it does; a flag's reader gets
// an empty value. This table is the one list of options: the README's table
// of options is checked against it.
using ReadOption = void (*)(App&, StartOptions&, std::string const&);
// The reader is a plain function pointer. Lambdas without captures convert to it, which lets the
// whole table be a compile-time constant; a reader that captured something would not fit.
struct OptionRow {
    CommandLineOption option;
    ReadOption read;
};

// Rows are matched by their full name, so their order has no effect while the names differ. When
// an option is repeated, a reader that assigns keeps the last value it accepts, while --press,
// --hold, --keys and --shots add to their lists.
constexpr OptionRow kOptions[] = {
    // Taken by the first pass; the second skips them with their values.
    {{"--user-dir", true}, [](App&, StartOptions&, std::string const&) {}},
    {{"--install", true}, [](App&, StartOptions&, std::string const&) {}},
    {{"--interp", false}, [](App&, StartOptions& o, std::string const&) { o.interp = true; }},
    {{"--fullscreen", false},
     [](App& app, StartOptions&, std::string const&) {
         app.config.video_window_mode = WindowMode::Fullscreen;
     }},
    {{"--borderless", false},
     [](App& app, StartOptions&, std::string const&) {
         app.config.video_window_mode = WindowMode::Borderless;
     }},
    {{"--windowed", false},
     [](App& app, StartOptions&, std::string const&) {
         app.config.video_window_mode = WindowMode::Windowed;
     }},
    {{"--aspect", true},
     [](App& app, StartOptions&, std::string const& value) {
         Config& config = app.config;
         // The parser works on copies, so a value it refuses leaves both the mode and the custom
         // ratio as the settings had them.
         AspectMode mode = config.video_viewport.aspect;
         double custom = config.video_viewport.custom_aspect;
         if (parse_aspect(value, mode, custom)) {
             config.video_viewport.aspect = mode;
             config.video_viewport.custom_aspect = custom;
         }
     }},
    {{"--no-widescreen", false},
     [](App& app, StartOptions&, std::string const&) { app.config.video_widescreen = false; }},
    {{"--touch", false},
     [](App& app, StartOptions&, std::string const&) {
         app.config.input_touch_controls = kTouchOn;
     }},
    {{"--debug", false},
     [](App& app, StartOptions&, std::string const&) { app.config.debug_overlay = true; }},
    {{"--show-fps", false},
     [](App& app, StartOptions&, std::string const&) { app.config.video_show_fps = true; }},
    {{"--no-show-fps", false},
     [](App& app, StartOptions&, std::string const&) { app.config.video_show_fps = false; }},
    {{"--autotest", true},
     [](App& app, StartOptions&, std::string const& value) {
         // A value without digits gives 0 here.
         app.autotest_frames = read_unsigned(value.c_str());
     }},
    {{"--autotest-shot", true},
     [](App& app, StartOptions&, std::string const& value) { app.autotest_shot = value; }},
    {{"--mods-dir", true},
     [](App& app, StartOptions&, std::string const& value) { app.mods_dir = value; }},
    {{"--latest-version", true},
     [](App& app, StartOptions&, std::string const& value) { app.latest_version_arg = value; }},
    {{"--menu", true},
     [](App&, StartOptions& o, std::string const& value) { o.menu_page = value; }},
    {{"--menu-size", true},
     [](App& app, StartOptions&, std::string const& value) {
         app.config.video_menu_size = parse_menu_size(value);
     }},
    {{"--keys", true}, [](App& app, StartOptions&, std::string const& v) { read_keys(app, v); }},
    {{"--shots", true}, [](App& app, StartOptions&, std::string const& v) { read_shots(app, v); }},
    {{"--record-input", true},
     [](App& app, StartOptions&, std::string const& value) { app.record_path = value; }},
    {{"--netplay-host", true},
     [](App& app, StartOptions&, std::string const& value) {
         // A number outside 32 bits is held at the nearest limit, and a text without digits gives
         // 0. The port range is not checked at this point.
         app.netplay_host_port = read_int(value.c_str());
     }},
    {{"--netplay-join", true},
     [](App& app, StartOptions&, std::string const& value) { app.netplay_join = value; }},
    {{"--show-achievements", false},
     [](App&, StartOptions& o, std::string const&) { o.menu_page = "awards"; }},
    {{"--window-size", true},
     [](App& app, StartOptions&, std::string const& v) { read_window_size(app.config, v); }},
    {{"--stage", true}, [](App& app, StartOptions&, std::string const& v) { read_stage(app, v); }},
    {{"--rewind-hold", true},
     [](App& app, StartOptions&, std::string const& v) { read_rewind_hold(app, v); }},
    {{"--log-timing", false},
     [](App& app, StartOptions&, std::string const&) { app.log_timing = true; }},
    {{"--press", true},
     [](App& app, StartOptions&, std::string const& value) {
         PressValue const p = read_press(value);
         app.presses.push_back({p.frame, p.count, p.bits});
     }},
    {{"--hold", true},
     [](App& app, StartOptions&, std::string const& value) {
         PressValue const p = read_press(value);
         // The order of the fields differs from a press: here the buttons come before the count.
         app.holds.push_back({p.frame, p.bits, clamp_count(p.count), false});
     }},
};

// Copies the public half of the rows at compile time. The array has static storage, so the span
// handed out by command_line_options stays valid for the whole run, and the readers stay private
// to this file.
constexpr std::array<CommandLineOption, std::size(kOptions)> kOptionList = [] {
    std::array<CommandLineOption, std::size(kOptions)> list{};
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = kOptions[i].option;
    return list;
}();

OptionRow const* find_option(std::string_view name) {
    for (OptionRow const& row : kOptions) {
        // The comparison is exact: "--menu=awards" finds no row, since a value has to be an
        // argument of its own.
        if (row.option.name == name) return &row;
    }
    return nullptr;
}

}  // namespace

bool option_takes_value(std::string_view argument) {
    OptionRow const* row = find_option(argument);
    // An unknown name counts as taking no value, so the argument after it is looked at in its own
    // right.
    return row != nullptr && row->option.takes_value;
}

std::span<CommandLineOption const> command_line_options() { return kOptionList; }

void read_first_pass(std::vector<std::string> const& args, StartOptions& options) {
    // Index 0 is the program itself.
    std::size_t i = 1;
    while (i < args.size()) {
        bool const user_dir = args[i] == "--user-dir";
        if (user_dir || args[i] == "--install") {
            // The option is the last argument and has no value, so the field keeps what it had and
            // there is nothing left to scan.
            if (i + 1 >= args.size()) return;
            (user_dir ? options.user_dir : options.install_file) = args[i + 1];
            i += 2;
        } else {
            ++i;
        }
    }
}

void read_second_pass(App& app, std::vector<std::string> const& args, StartOptions& options) {
    std::size_t i = 1;
    while (i < args.size()) {
        // --install is the first pass's alone; a run that has it never gets here.
        // Any argument that is no option is ignored without a message.
        OptionRow const* row = args[i] == "--install" ? nullptr : find_option(args[i]);
        // A value is taken whatever it looks like: "--keys --debug" hands "--debug" to the key
        // reader and does not turn the overlay on. When the value is missing at the end of the
        // line, the reader is not called and the scan just moves on.
        if (row != nullptr && row->option.takes_value) {
            if (i + 1 < args.size()) {
                row->read(app, options, args[i + 1]);
                i += 2;
                continue;
            }
        } else if (row != nullptr) {
            row->read(app, options, std::string());
        }
        ++i;
    }
}

std::string rom_path_argument(std::vector<std::string> const& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string const& a = args[i];
        if (!a.empty() && a[0] == '-') {
            // Steps over the value here and the loop steps over the option, so in "--menu awards
            // game.bin" the result is "game.bin" and not "awards".
            if (option_takes_value(a)) ++i;
            continue;
        }
        if (a.size() >= 5) return a;
    }
    return {};
}

DisplaySize largest_display() {
    DisplaySize largest;
    // The headless drivers make up a display that no window is shown on; a
    // window size asked for there (a scripted run's pictures) stands.
    char const* const driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 ||
        std::strcmp(driver, "offscreen") == 0)
        return largest;
    int count = 0;
    // SDL allocates this list and the caller owns it, hence the SDL_free after the loop; no path
    // between the two may return.
    SDL_DisplayID* const displays = SDL_GetDisplays(&count);
    if (displays == nullptr) return largest;
    std::int64_t largest_area = 0;
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds{};
        // A display whose bounds cannot be read, or are empty, is passed over without ending the
        // search.
        if (!SDL_GetDisplayBounds(displays[i], &bounds) || bounds.w <= 0 || bounds.h <= 0) continue;
        // Multiplied in 64 bits, so two large sides cannot overflow an int.
        std::int64_t const area = std::int64_t{bounds.w} * bounds.h;
        // Strictly greater, so the first of several displays with equal area is kept.
        if (area > largest_area) {
            largest_area = area;
            largest = {bounds.w, bounds.h};
        }
    }
    SDL_free(displays);
    return largest;
}

std::pair<int, int> initial_window_size(Config const& config, DisplaySize largest) {
    // One unusable side is enough to replace the whole bound.
    if (largest.width <= 0 || largest.height <= 0) largest = kDefaultWindowBound;
    auto const w = config.raw_pairs.find("cli.w");
    if (w != config.raw_pairs.end()) {
        auto const h = config.raw_pairs.find("cli.h");
        int const width = read_int(w->second.c_str());
        // A width without a height gives 0 here, which fails the test below and leads to the
        // scale.
        int const height = h == config.raw_pairs.end() ? 0 : read_int(h->second.c_str());
        // A hand-edited [cli] section can hold any number; a side that is not
        // positive is no size, and the scale gives the window instead.
        if (width > 0 && height > 0)
            return {std::min(width, largest.width), std::min(height, largest.height)};
    }
    // In 64 bits: a scale from the settings can be as large as an int.
    auto const size_at = [](std::int64_t scale) {
        // Scale 3 gives 672 lines and a width of 896; scale 1 gives 224 lines and 298.67, rounded
        // to 299.
        std::int64_t const height = scale * 224;
        return std::pair<std::int64_t, std::int64_t>{
            std::llround(static_cast<double>(height) * 4.0 / 3.0), height};
    };
    auto const fits = [&](std::int64_t scale) {
        auto const [width, height] = size_at(scale);
        return width <= largest.width && height <= largest.height;
    };
    std::int64_t scale = config.video_window_scale;
    // On a 1920x1080 bound a scale of 8 needs 1792 lines and does not fit. Height allows 1080 /
    // 224 = 4 and width 1920 * 3 / 896 = 6, so 4 is taken, giving 1195x896. The 896 is 224 * 4,
    // from the 4:3 width.
    if (!fits(scale)) {
        // Within one of the largest scale that fits; rounding decides the rest.
        scale = std::max<std::int64_t>(
            1, std::min<std::int64_t>(largest.height / 224, std::int64_t{largest.width} * 3 / 896));
        while (scale > 1 && !fits(scale)) --scale;
    }
    auto const [width, height] = size_at(scale);
    // Needed when even scale 1 is larger than the bound: the sides are then cut one by one and the
    // 4:3 shape is given up.
    return {static_cast<int>(std::min<std::int64_t>(width, largest.width)),
            static_cast<int>(std::min<std::int64_t>(height, largest.height))};
}

// Builds the whole text in memory first, so the file is replaced in a single step. The order is
// header, optional result, events grouped by kind, then input words.
bool write_recording(App& app, std::string const& path, int result) {
    std::string text;
    auto line = [&text](char const* format, auto... values) {
        char buffer[160];
        int const n = std::snprintf(buffer, sizeof buffer, format, values...);
        // snprintf returns the length it wanted, which can exceed the buffer. The minimum keeps
        // the append within the 159 characters really written, and a negative return adds nothing.
        if (n > 0) text.append(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
    };
    line("quarvel-input 1 frames=%zu\n", app.recorded_inputs.size());
    if (result >= 0) line("result %d\n", result);
    for (App::StageEvent const& e : app.stage_events) {
        // The casts and braces make the arguments match the conversions, which a variadic call
        // does not do by itself.
        line("stage %llu %u %u %u %u %u %d %d %d %d\n", static_cast<unsigned long long>(e.frame),
             unsigned{e.request.place}, unsigned{e.request.level}, unsigned{e.request.time},
             unsigned{e.request.leader}, unsigned{e.request.partner},
             e.request.second_player ? 1 : 0, int{e.wide}, int{e.wide_bottom}, e.six ? 1 : 0);
    }
    for (App::LobbyEvent const& e : app.lobby_events) {
        line("lobby %llu %d %d\n", static_cast<unsigned long long>(e.frame), int{e.partner},
             int{e.time});
    }
    for (App::TetherEvent const& e : app.tether_events) {
        line("tether %llu %d %d\n", static_cast<unsigned long long>(e.frame), int{e.strength},
             int{e.partner});
    }
    for (App::TitleHoldEvent const& e : app.title_hold_events) {
        line("title_hold %llu %d\n", static_cast<unsigned long long>(e.frame), int{e.value});
    }
    // One hexadecimal word per line without a frame number, so the order of the lines is what
    // places each word; the header's count tells how many there are.
    for (std::uint32_t word : app.recorded_inputs) line("%X\n", unsigned{word});
    // Through a temporary of its own, renamed over the old recording: a crash
    // or a full disk part way leaves the old one whole, and a second program
    // recording to the same file never shares the temporary.
    ReplaceResult const written = replace_file(path, text.data(), text.size(), {Leftover::Remove});
    if (!written.ok()) {
        log_msg(LogLevel::Warning, "app", "could not write %s", path.c_str());
        return false;
    }
    log_msg(LogLevel::Info, "app", "session recorded to %s (%zu frames)", path.c_str(),
            app.recorded_inputs.size());
    return true;
}

}  // namespace quarvel
