/*
 * Turns the program's settings into the text of an INI-style file and back, and holds the defaults
 * and the best-time records that go with them. One table, kSettings, drives both directions:
 * load_text cuts the text into section, key and value and apply_pair finds the row that stores it,
 * while settings_text walks the same rows in order to write them. Loading starts from the
 * defaults, so a setting the text leaves out has its default value and not the one from an earlier
 * load. A file that load could not read is remembered in unreadable_file, and save then refuses to
 * write over it. The small parse and name functions at the end are the shared vocabulary of the
 * table's readers and writers.
 */
#include "runtime/config.h"

#include <charconv>
#include <climits>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/backdrop.h"
#include "runtime/file_io.h"
#include "runtime/speedrun.h"
#include "runtime/tether.h"

namespace quarvel {
namespace {

// The pad button names that the default bindings cover.
struct DefaultBinding {
    // The map key under which set_defaults stores the other three names. It is also what follows
    // the prefix in the file, so "up" appears as "Key.up", "Key2.up", "Pad.up" and "Pad2.up".
    char const* button;
    char const* key;
    // Goes into input_keys2, a map apart from input_keys, so one button can have a name in each.
    char const* key2;
    char const* pad;
};

// These names are stored as plain text and nothing here checks them. A file line replaces a single
// entry: "Key.a = Q" changes that one and leaves the other defaults standing.
constexpr DefaultBinding kDefaultBindings[] = {
    {"up", "Up", "Keypad 8", "dpup"},
    {"down", "Down", "Keypad 2", "dpdown"},
    {"left", "Left", "Keypad 4", "dpleft"},
    {"right", "Right", "Keypad 6", "dpright"},
    {"a", "Z", "Keypad 1", "x"},
    {"b", "X", "Keypad 3", "a"},
    {"c", "C", "Keypad 0", "b"},
    {"start", "Return", "Keypad Enter", "start"},
    {"x", "A", "Keypad 7", "leftshoulder"},
    {"y", "S", "Keypad 9", "y"},
    {"z", "D", "Keypad 5", "rightshoulder"},
    {"mode", "Right Shift", "Keypad +", "back"},
};

// The upper limit of the StateSlot setting, whose slots count from 1. A stored 9 is read as 4, and
// a stored 0 as 1.
constexpr int kStateSlots = 4;

// Changes A to Z alone and ignores the locale, so the bytes of a UTF-8 character outside ASCII
// pass through untouched.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Works on its own copy of the text, so the caller's string stays as it was.
std::string ascii_lower(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

// On a match, rest receives what follows the prefix: "Key.up" with "Key." gives "up". Without a
// match rest is not touched. A text shorter than the prefix simply compares unequal, so no length
// test is needed first.
bool starts_with(std::string const& text, std::string_view p, std::string& rest) {
    if (text.compare(0, p.size(), p) != 0) return false;
    rest = text.substr(p.size());
    return true;
}

// The leading decimal integer of a text: blanks skipped, an optional sign,
// digits up to the first other character; no digits read as 0. Saturates far
// beyond the int range so that the clamps that follow see the right side.
long long leading_integer(std::string const& text) {
    // Shared by read_number and parse_choice. "  -12px" reads as -12: two blanks skipped, the sign
    // noted, two digits taken, and the p ends it.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Once the value has reached the cap, further digits are passed over but not added. The last
    // step that still adds starts below 2^40, about 1.1 * 10^12, so the result stays near 1.1 *
    // 10^13 and cannot overflow a long long however many digits follow.
    constexpr long long kCap = 1LL << 40;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (value < kCap) value = value * 10 + (text[at] - '0');
        ++at;
    }
    // The sign is applied last, so the cap works the same way for both signs.
    return negative ? -value : value;
}

// Both limits are inclusive and must lie within the int range, because the cast at the end relies
// on the clamp. With 0 and 100, "250" gives 100 and "-5" gives 0. Text without digits counts as 0
// and is clamped too, so "big" for a setting that starts at 1 gives 1.
int read_number(std::string const& value, long long low, long long high) {
    long long n = leading_integer(value);
    if (n < low) n = low;
    if (n > high) n = high;
    return static_cast<int>(n);
}

// The current value is its own fallback, so a word parse_bool does not know leaves the setting as
// it was; during a load that is the default or what an earlier line set.
void read_bool(std::string const& value, bool& member) { member = parse_bool(value, member); }

// Duplicates fall together here and the order of the list is lost, so this suits lists where only
// membership counts.
std::set<std::string> to_set(std::vector<std::string> const& items) {
    return std::set<std::string>(items.begin(), items.end());
}

// A set iterates in sorted order, so the same names give the same text whatever order they were
// added in.
std::string join_set(std::set<std::string> const& items) {
    return mod_packs::join_list(std::vector<std::string>(items.begin(), items.end()));
}

// Cheat names are cut at every comma and every blank (tabs and carriage
// returns too, which a value's trimming would otherwise take off a first
// name when the list is read again) and kept in lower case.
std::set<std::string> read_cheat_names(std::string const& value) {
    std::set<std::string> names;
    std::string word;
    // The added comma ends the last word, which would otherwise never be inserted. "Rings, speed"
    // becomes "rings" and "speed": the blank after the comma meets an empty word and inserts
    // nothing.
    for (char c : value + ",") {
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty()) names.insert(ascii_lower(word));
            word.clear();
        } else {
            word += c;
        }
    }
    return names;
}

// Both words are ones parse_bool accepts, which the round trip through the file depends on.
char const* bool_text(bool value) { return value ? "true" : "false"; }

// The custom ratio with four decimals, whatever the process locale says
// about decimal points.
std::string four_decimals(double value) {
    // Room for the largest double's 309 digits: a value the reader took is
    // written as it stands, never as a 0 that loads back as another setting.
    char buffer[400];
    // to_chars does not add a terminating zero, so the string is built from the returned end
    // pointer. A ratio of 2.35 becomes "2.3500".
    auto const [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (ec != std::errc()) return "0.0000";
    return std::string(buffer, end);
}

// A number outside 0 to 2 is written as the nearest name, so a stray value in the member cannot
// index past the array.
char const* choice_name(std::array<char const*, 3> const& names, int value) {
    if (value < 0) return names[0];
    if (value > 2) return names[2];
    return names[static_cast<std::size_t>(value)];
}

// How a setting's text becomes its member and back.
enum class Kind {
    Flag,      // a bool through parse_bool, written true or false
    Number,    // an int, its leading integer clamped to [low, high]
    Text,      // a string kept as read, trimmed
    Choice,    // an int 0..2 through parse_choice and three names
    Custom,    // its own reader and writer
    Bindings,  // one "<key><name> = <value>" line per entry of a name map
    Times,     // the same for a map of frame counts
};

using Reader = void (*)(Config&, std::string const&);
using Writer = std::string (*)(Config const&);

// The kind with what it needs: one member pointer, or the custom pair.
struct Value {
    // Decides which of the members below are used. read_setting and write_setting go by it alone
    // and do not test the pointers for null, so the kind and the pointer must agree; the helper
    // functions after this struct set them together.
    Kind kind;
    bool Config::*flag = nullptr;
    // Used by Number and by Choice, which are both ints in Config. Only Number looks at low and
    // high.
    int Config::*number = nullptr;
    std::string Config::*text = nullptr;
    std::map<std::string, std::string> Config::*bindings = nullptr;
    std::map<std::string, int> Config::*times = nullptr;
    // Points at an array that lives elsewhere. As the table is constexpr, that array has to have
    // static storage.
    std::array<char const*, 3> const* names = nullptr;
    Reader read = nullptr;
    Writer write = nullptr;
    // The limits are long long so that read_number can compare them with a value that does not fit
    // an int before it narrows.
    long long low = 0;
    long long high = 0;
};

constexpr Value flag(bool Config::*member) { return {.kind = Kind::Flag, .flag = member}; }
// Both limits are allowed values. They apply when text is read; write_setting puts out the member
// as it stands.
constexpr Value number(int Config::*member, long long low, long long high) {
    return {.kind = Kind::Number, .number = member, .low = low, .high = high};
}
constexpr Value text(std::string Config::*member) { return {.kind = Kind::Text, .text = member}; }
// Takes the names by reference and keeps their address, so a temporary array must not be passed.
constexpr Value choice(int Config::*member, std::array<char const*, 3> const& names) {
    return {.kind = Kind::Choice, .number = member, .names = &names};
}
// The pair should undo each other: what write returns is what read gets at the next load. Lambdas
// without captures convert to these plain function pointers, which lets them stand in a constexpr
// table.
constexpr Value custom(Reader read, Writer write) {
    return {.kind = Kind::Custom, .read = read, .write = write};
}
// The setting's key is then a prefix and not a whole key, and one row stands for as many lines as
// the map has entries.
constexpr Value bindings(std::map<std::string, std::string> Config::*member) {
    return {.kind = Kind::Bindings, .bindings = member};
}
constexpr Value times(std::map<std::string, int> Config::*member) {
    return {.kind = Kind::Times, .times = member};
}

// ReadOnly keys are understood when read and never written: an old name, or
// a setting only a hand-edited file turns on.
enum class Written { Yes, ReadOnly };

// One setting of the file. The file is written in the table's order, a
// section heading wherever the section changes.
// Views, so that the reader's tests against every setting compare lengths first.
struct Setting {
    // The views refer to string literals, which last as long as the program does.
    std::string_view section;
    std::string_view key;  // for Bindings and Times, the prefix of every key
    Value value;
    // Comment lines written above the key, each with its line feed.
    char const* comment = "";
    // A ReadOnly row still sets its member when a file holds the key, but settings_text leaves it
    // out, so the next save drops the line. DumpTiles works this way: it sets the same member as
    // DumpGraphics, and a save writes it under that name.
    Written written = Written::Yes;
};

// Together with kIntLowest this gives a setting the full int range, so the clamp only guards the
// narrowing: "99999999999" is read as 2147483647.
constexpr long long kIntHighest = INT_MAX;
constexpr long long kIntLowest = INT_MIN;
static_assert(kStateSlots == 4, "the StateSlot comment names the slot count");

// Every setting of the settings file, once. A new setting is a member of
// Config and a row here; reading, writing and the round trip follow.
constexpr Setting kSettings[] = {
    {"Game", "RomPath", text(&Config::game_rom_path),
     "# Path to your own legally obtained ROM (never distributed with this project)\n"},
    {"Game", "Installed", flag(&Config::game_installed),
     "# Set by the first-run setup once the ROM has been copied into this folder.\n"},
    {"Game", "RomSha1", text(&Config::game_rom_sha1)},
    {"Game", "CheckForUpdates", flag(&Config::game_check_for_updates),
     "# Ask GitHub at start whether a newer release is out, and offer it on the title menu\n"},

    // A text the reader does not accept leaves both the mode and the ratio alone.
    {"Video", "AspectRatio",
     custom(
         [](Config& c, std::string const& v) {
             (void)parse_aspect(v, c.video_viewport.aspect, c.video_viewport.custom_aspect);
         },
         [](Config const& c) {
             // The ratio goes to the file only while the mode is Custom. Under a named mode the
             // name is written alone, so a custom ratio set earlier does not survive a save and a
             // load.
             return c.video_viewport.aspect == AspectMode::Custom
                        ? four_decimals(c.video_viewport.custom_aspect)
                        : std::string(aspect_name(c.video_viewport.aspect));
         }),
     "# Auto (match window) | 4:3 | 16:9 | 16:10 | 21:9 | W:H\n"},
    {"Video", "Widescreen", flag(&Config::video_widescreen),
     "# true: levels render extra columns (or rows, for frames taller than 4:3) to fill\n"
     "# the aspect ratio, from 1.24:1 (320x240) to 2:1 (480x224); false: original 4:3\n"},
    {"Video", "WidescreenHud", flag(&Config::video_widescreen_hud),
     "# true: in widescreen levels, the HUD keeps to the left edge of the picture\n"},
    {"Video", "SmoothStart", flag(&Config::video_smooth_start),
     "# true: as a level starts, the characters glide to their start point (the picture\n"
     "# only); false: they jump there, as in the original\n"},
    {"Video", "MenuFont",
     custom([](Config& c,
               std::string const& v) { c.video_menu_font_game = !(v == "Pixel" || v == "pixel"); },
            [](Config const& c) { return std::string(c.video_menu_font_game ? "Game" : "Pixel"); }),
     "# The menu's font: Game (read from your ROM) | Pixel (the bundled pixel face)\n"},
    {"Video", "MenuBackground",
     custom([](Config& c,
               std::string const& v) { c.video_menu_background = parse_menu_background(v); },
            [](Config const& c) { return parse_menu_background(c.video_menu_background); }),
     "# Behind the menu, pictures of the game's zones made from your ROM: Cycle (each in\n"
     "# turn) | Gantrel | Palvorn | Dravel | Ostrevel | Lunthar |\n"
     "# Orrisk | Vembric (that one only) | Plain (no picture)\n"},
    {"Video", "MenuSize",
     custom([](Config& c, std::string const& v) { c.video_menu_size = parse_menu_size(v); },
            [](Config const& c) { return std::string(menu_size_name(c.video_menu_size)); }),
     "# The menu's rows, letters and touch targets: Auto (Large on phones and tablets,\n"
     "# Normal elsewhere) | Normal | Large | ExtraLarge\n"},
    // Unknown text leaves the scaling unchanged.
    {"Video", "Scaling",
     custom([](Config& c, std::string const& v) { (void)parse_scale(v, c.video_viewport.scale); },
            [](Config const& c) { return std::string(scale_name(c.video_viewport.scale)); }),
     "# Integer | Fit | Stretch\n"},
    {"Video", "Filter",
     custom(
         [](Config& c, std::string const& v) {
             // Any other text means Nearest, unlike a Flag setting, where unknown text keeps the
             // value already there.
             c.video_filter_linear = v == "Linear" || v == "linear";
         },
         [](Config const& c) { return std::string(c.video_filter_linear ? "Linear" : "Nearest"); }),
     "# Nearest | Linear\n"},
    {"Video", "WindowMode",
     custom(
         [](Config& c, std::string const& v) {
             // The names must match in case as well: "Fullscreen" is taken, and a text that is
             // neither of the two names gives Windowed.
             c.video_window_mode = v == "Borderless"   ? WindowMode::Borderless
                                   : v == "Fullscreen" ? WindowMode::Fullscreen
                                                       : WindowMode::Windowed;
         },
         [](Config const& c) { return std::string(window_mode_name(c.video_window_mode)); }),
     "# Windowed | Borderless | Fullscreen\n"},
    {"Video", "WindowScale", number(&Config::video_window_scale, 1, kIntHighest)},
    {"Video", "VSync", flag(&Config::video_vsync)},
    {"Video", "ShowFps", flag(&Config::video_show_fps),
     "# A small counter in the top right corner: frames shown and emulated per second,\n"
     "# and the emulation time per frame in ms (average and worst over the last second)\n"},
    {"Video", "WidescreenEverywhere", flag(&Config::video_widescreen_everywhere), "",
     Written::ReadOnly},

    {"Audio", "Enabled", flag(&Config::audio_enabled)},
    {"Audio", "Volume", number(&Config::audio_volume, 0, 100)},
    {"Audio", "ModMusicVolume", number(&Config::audio_mod_music_volume, 0, 100),
     "# Music from files in Mods/Music (e.g. 05.wav), in percent of Volume\n"},
    {"Audio", "MusicVolume", number(&Config::audio_music_volume, 0, 100),
     "# The game's music and its sound effects, in percent of Volume\n"},
    {"Audio", "EffectsVolume", number(&Config::audio_effects_volume, 0, 100)},

    {"Cheats", "Enabled",
     custom([](Config& c, std::string const& v) { c.cheats_enabled = read_cheat_names(v); },
            [](Config const& c) { return join_set(c.cheats_enabled); }),
     "# Built-in: rings, speed, sorvanerings (also in OPTIONS > CHEATS). Codes: Action Replay "
     "codes,\n"
     "# e.g. FFE009:63 + FFADFC:01. Awards and time attack records are not earned with any on.\n"},
    {"Cheats", "Codes", text(&Config::cheats_codes)},

    {"Achievements", "Enabled", flag(&Config::achievements_enabled),
     "# Local achievements from assets/achievements.ini (nothing leaves this machine)\n"},

    {"Mods", "DumpGraphics", flag(&Config::mods_dump_graphics),
     "# Write each graphic the game draws (Mega Drive tiles, 32X sprites) to Mods/Textures/Dump, "
     "for replacements\n"},
    {"Mods", "DumpTiles", flag(&Config::mods_dump_graphics), "", Written::ReadOnly},
    {"Mods", "Order",
     custom([](Config& c, std::string const& v) { c.mods_order.order = mod_packs::split_list(v); },
            [](Config const& c) { return mod_packs::join_list(c.mods_order.order); }),
     "# Mod packs (folders in Mods with a mod.ini, docs/MOD_PACKS), by folder name: their "
     "order,\n"
     "# highest priority first, and the ones turned off (also OPTIONS > EXTRAS > MODS). "
     "LooseFiles:\n"
     "# whether Mods/Textures, Mods/Music, ... are used; they always come before every pack.\n"},
    {"Mods", "Disabled",
     custom([](Config& c,
               std::string const& v) { c.mods_order.disabled = to_set(mod_packs::split_list(v)); },
            [](Config const& c) { return join_set(c.mods_order.disabled); })},
    {"Mods", "LooseFiles",
     custom([](Config& c, std::string const& v) { read_bool(v, c.mods_order.loose_files); },
            [](Config const& c) { return std::string(bool_text(c.mods_order.loose_files)); })},
    {"Mods", "BuiltIn",
     custom(
         [](Config& c, std::string const& v) {
             // Kept as a set, so repeated names collapse and a save writes them sorted. Order
             // above stays a list because there the sequence is the setting.
             c.mods_order.builtin_on = to_set(mod_packs::split_list(v));
         },
         [](Config const& c) { return join_set(c.mods_order.builtin_on); }),
     "# Built-in mods turned on, all off by default (docs/MOD_PACKS): sorvane_forms\n"},

    {"Input", "TouchControls",
     custom(
         [](Config& c, std::string const& v) {
             // The member counts 0 for Auto, 1 for On and 2 for Off. Text other than the exact
             // "On" and "Off" gives Auto.
             c.input_touch_controls = v == "On" ? 1 : v == "Off" ? 2 : 0;
         },
         [](Config const& c) {
             // Must use the same numbers as the reader above. A value other than 1 or 2 is written
             // as Auto.
             return std::string(c.input_touch_controls == 1   ? "On"
                                : c.input_touch_controls == 2 ? "Off"
                                                              : "Auto");
         }),
     "# Auto | On | Off\n"},
    {"Input", "SixButtonPad", flag(&Config::input_six_button_pad)},
    {"Input", "TouchStick", flag(&Config::input_touch_stick),
     "# The touch directions as a joystick instead of a d-pad\n"},
    {"Input", "TouchLayout",
     custom(
         [](Config& c, std::string const& v) { c.input_touch_layout = v == "TarvossCD" ? 1 : 0; },
         [](Config const& c) {
             // Any number but 1 is written as Classic, which the reader turns back into 0.
             return std::string(c.input_touch_layout == 1 ? "TarvossCD" : "Classic");
         }),
     "# Classic (every button) | TarvossCD (one big jump button, as in Tarvoss CD's mobile "
     "version)\n"},
    {"Input", "TouchOpacity", number(&Config::input_touch_opacity, 0, 100),
     "# How opaque the touch controls are, percent: at rest, and held\n"},
    {"Input", "TouchPressedOpacity", number(&Config::input_touch_pressed_opacity, 0, 100)},
    {"Input", "Device1", text(&Config::input_device1),
     "# Who drives each player: keyboard | pad1..padN | none\n"},
    {"Input", "Device2", text(&Config::input_device2)},
    {"Input", "MenuButton", text(&Config::input_menu_button),
     "# Gamepad button that opens this menu (the emulated pad uses every other one):\n"
     "# leftstick | rightstick | guide | touchpad | misc1\n"},
    {"Input", "FastForwardKey", text(&Config::input_fast_forward_key),
     "# Fast-forward: a key, a gamepad button (as MenuButton, or lefttrigger | righttrigger | "
     "none),\n"
     "# an on-screen button, Hold | Toggle, and 2x | 4x | Max. Never during a time attack run.\n"},
    {"Input", "FastForwardButton", text(&Config::input_fast_forward_button)},
    {"Input", "TouchFastForward", flag(&Config::input_touch_fast_forward)},
    {"Input", "FastForwardMode",
     custom(
         [](Config& c, std::string const& v) {
             // 1 is Toggle and 0 is Hold; unknown text means Hold.
             c.input_fast_forward_mode = (v == "Toggle" || v == "toggle") ? 1 : 0;
         },
         [](Config const& c) {
             return std::string(c.input_fast_forward_mode == 1 ? "Toggle" : "Hold");
         })},
    {"Input", "FastForwardSpeed",
     custom(
         [](Config& c, std::string const& v) {
             // The member is a position in the list 2x, 4x, Max and not the speed itself: "4x" is
             // stored as 1. Any text that is not one of the six spellings, "8x" for instance, is
             // stored as 2, which is Max.
             c.input_fast_forward_speed = (v == "2x" || v == "2X" || v == "2")   ? 0
                                          : (v == "4x" || v == "4X" || v == "4") ? 1
                                                                                 : 2;
         },
         [](Config const& c) {
             // The reverse of the positions above. A new speed needs a place in both functions, or
             // a save would write it as Max.
             return std::string(c.input_fast_forward_speed == 0   ? "2x"
                                : c.input_fast_forward_speed == 1 ? "4x"
                                                                  : "Max");
         })},
    {"Input", "SaveStateKey", text(&Config::input_save_state_key),
     "# Save states and rewind: keys for quick save, quick load, the next slot and rewind\n"
     "# (held), gamepad buttons (as FastForwardButton), an on-screen rewind button. None of\n"
     "# them work during a time attack run or with the menu open.\n"},
    {"Input", "LoadStateKey", text(&Config::input_load_state_key)},
    {"Input", "StateSlotKey", text(&Config::input_state_slot_key)},
    {"Input", "RewindKey", text(&Config::input_rewind_key)},
    {"Input", "SaveStateButton", text(&Config::input_save_state_button)},
    {"Input", "LoadStateButton", text(&Config::input_load_state_button)},
    {"Input", "RewindButton", text(&Config::input_rewind_button)},
    {"Input", "TouchRewind", flag(&Config::input_touch_rewind)},
    {"Input", "Key.", bindings(&Config::input_keys)},
    {"Input", "Key2.", bindings(&Config::input_keys2)},
    {"Input", "Pad.", bindings(&Config::input_pads)},
    {"Input", "Pad2.", bindings(&Config::input_pads2)},

    {"Extras", "Rewind", flag(&Config::extras_rewind),
     "# Rewind: keep the last minute of play to step back through (the rewind key)\n"},
    {"Extras", "StateSlot", number(&Config::extras_state_slot, 1, kStateSlots),
     "# The save state slot quick save and quick load use, 1-4 (States/ in this folder)\n"},

    {"Lobby", "Shortcuts", flag(&Config::lobby_shortcuts),
     "# Story mode: choose the partner and the time of day instead of the Twyne Catcher and the "
     "clock.\n"
     "# Partner: -1 the catcher's, else 0 Torrin 2 Tarrows 3 Zellet 4 Gorrum 5 Pilkat 6 Drumlo 7 "
     "Nyxel;\n"
     "# -2 none (the attractions played as with [Tether] Partner = Solo, whatever that says).\n"
     "# Time: -1 the game's own, else 0 morning 1 day 2 sunset 3 night.\n"},
    {"Lobby", "Partner", number(&Config::lobby_partner, -2, 7)},
    {"Lobby", "Time", number(&Config::lobby_time, -1, 3)},

    {"Tether", "Strength", choice(&Config::tether_strength, tether::kStrengthNames),
     "# The Twyne Ring, in the five attractions' levels (not TIME ATTACK).\n"
     "# Strength: Normal, Weak or Strong (the pull halved, or half as strong again).\n"
     "# Partner (one player): Normal; Follow (the tether pulls only the partner, unless you hold "
     "it);\n"
     "# Solo (no partner; hold CALL for half a second to bring it back for the rest of that "
     "life).\n"},
    {"Tether", "Partner", choice(&Config::tether_partner, tether::kPartnerNames)},

    {"MusicPlayer", "Repeat", number(&Config::music_player_repeat, 0, 2),
     "# When a track ends: 0 play it again, 1 stop, 2 the next track.\n"
     "# FadeAfter: seconds a track plays before it fades out when Repeat is 1 or 2 (0: never).\n"},
    {"MusicPlayer", "FadeAfter", number(&Config::music_player_fade_after, 0, 3600)},

    {"Speedrun", "Timer", flag(&Config::speedrun_timer),
     "# Overlays drawn over the picture (docs/SPEEDRUN): the run's timer, its splits\n"
     "# (best kept in Splits/ in this folder) and the pads' buttons. Corners: TopLeft TopRight\n"
     "# BottomLeft BottomRight. Compare: Real or Game (time). Keys: SDL key names.\n"},
    {"Speedrun", "Splits", flag(&Config::speedrun_splits)},
    {"Speedrun", "Compare",
     custom(
         [](Config& c, std::string const& v) {
             // Three spellings mean game time, and any other text means real time.
             c.speedrun_compare_game = v == "Game" || v == "game" || v == "GAME";
         },
         [](Config const& c) { return std::string(c.speedrun_compare_game ? "Game" : "Real"); })},
    {"Speedrun", "InputDisplay", flag(&Config::speedrun_input_display)},
    {"Speedrun", "TimerCorner",
     custom(
         [](Config& c, std::string const& v) {
             // The text is turned into a corner and back into its name, so the member holds the
             // spelling corner_name gives and not the one typed in the file. The writer can
             // therefore return the member unchanged.
             c.speedrun_timer_corner =
                 speedrun::corner_name(speedrun::parse_corner(v, speedrun::Corner::TopRight));
         },
         [](Config const& c) { return c.speedrun_timer_corner; })},
    {"Speedrun", "InputCorner",
     custom(
         [](Config& c, std::string const& v) {
             c.speedrun_input_corner =
                 speedrun::corner_name(speedrun::parse_corner(v, speedrun::Corner::BottomLeft));
         },
         [](Config const& c) { return c.speedrun_input_corner; })},
    {"Speedrun", "Opacity", number(&Config::speedrun_opacity, 10, 100)},
    {"Speedrun", "StartKey", text(&Config::speedrun_start_key)},
    {"Speedrun", "ResetKey", text(&Config::speedrun_reset_key)},

    {"Netplay", "Port", number(&Config::netplay_port, 1, 65535),
     "# Online two-player (docs/NETPLAY): the UDP port to host on, the address last joined\n"
     "# (host:port), and frames of input delay, 0-4 (more: fewer rollbacks, slower controls).\n"},
    {"Netplay", "Address", text(&Config::netplay_address)},
    {"Netplay", "InputDelay", number(&Config::netplay_input_delay, 0, 4)},

    {"TimeAttack", "Place", number(&Config::time_attack_place, kIntLowest, kIntHighest),
     "# The last run set up in the front end. Values are the game's own.\n"},
    {"TimeAttack", "Level", number(&Config::time_attack_level, kIntLowest, kIntHighest)},
    {"TimeAttack", "Time", number(&Config::time_attack_time, kIntLowest, kIntHighest)},
    {"TimeAttack", "Player", number(&Config::time_attack_player, kIntLowest, kIntHighest)},
    {"TimeAttack", "Twyne", number(&Config::time_attack_twyne, kIntLowest, kIntHighest)},
    {"TimeAttack", "TwoPlayers", flag(&Config::time_attack_two_players)},
    {"TimeAttack", "Ghost",
     custom(
         [](Config& c, std::string const& v) {
             // Hands parse_mode the mode already set, as read_setting does for Flag and Choice
             // settings.
             c.time_attack_ghost = ghost::parse_mode(v, c.time_attack_ghost);
         },
         [](Config const& c) { return std::string(ghost::mode_name(c.time_attack_ghost)); }),
     "# The ghost a run races: OFF, BEST (the stage's fastest kept) or LAST (Ghosts/ in this "
     "folder)\n"},
    {"TimeAttack", "Best.", times(&Config::time_attack_best),
     "# Best times, in level-clock frames at 60 Hz (Best.<place>.<level>)\n"},

    {"LevelSelect", "Place", number(&Config::level_select_place, kIntLowest, kIntHighest),
     "# The last level started from LEVEL SELECT (no clock, no records, no saving).\n"
     "# Values are the game's own, as [TimeAttack]; Place 9 is the bonus stage, 10 a special "
     "stage.\n"},
    {"LevelSelect", "Level", number(&Config::level_select_level, kIntLowest, kIntHighest)},
    {"LevelSelect", "Time", number(&Config::level_select_time, kIntLowest, kIntHighest)},
    {"LevelSelect", "Player", number(&Config::level_select_player, kIntLowest, kIntHighest)},
    {"LevelSelect", "Twyne", number(&Config::level_select_twyne, kIntLowest, kIntHighest)},
    {"LevelSelect", "TwoPlayers", flag(&Config::level_select_two_players)},
    {"LevelSelect", "NoPartner", flag(&Config::level_select_no_partner),
     "# NoPartner: play alone, as [Tether] Partner = Solo (one player, the five attractions "
     "only).\n"},

    {"Debug", "Overlay", flag(&Config::debug_overlay)},
    {"Debug", "UseRecompiledCode", flag(&Config::debug_use_recompiled_code)},
};

// Tells apply_pair to treat the row's key as a prefix. A further kind that is backed by a map has
// to be added here as well as to the two switches.
bool is_map(Kind kind) { return kind == Kind::Bindings || kind == Kind::Times; }

// name is the part of the key after the prefix and matters only to the two map kinds. For the
// others it is empty, as no prefix was cut.
void read_setting(Config& c, Value const& v, std::string const& name, std::string const& text) {
    switch (v.kind) {
        case Kind::Flag: read_bool(text, c.*v.flag); return;
        case Kind::Number: c.*v.number = read_number(text, v.low, v.high); return;
        case Kind::Text: c.*v.text = text; return;
        // The current number is the fallback, so an unknown name leaves the setting alone.
        case Kind::Choice: c.*v.number = parse_choice(text, *v.names, c.*v.number); return;
        case Kind::Custom: v.read(c, text); return;
        // Replaces a default of the same name or adds a new entry, so names outside the default
        // table are kept too. If a file repeats a key, the later line wins.
        case Kind::Bindings: (c.*v.bindings)[name] = text; return;
        // Negative numbers are let through, and text without digits is stored as 0, which
        // best_time and record_best treat as no record.
        case Kind::Times: (c.*v.times)[name] = read_number(text, kIntLowest, kIntHighest); return;
    }
}

// Sections and keys are compared exactly, case included. A pair that fits no row changes no
// setting; load_text still keeps it in raw_pairs, but a save does not write it.
void apply_pair(Config& c, std::string const& section, std::string const& key,
                std::string const& value) {
    std::string rest;
    for (Setting const& s : kSettings) {
        if (section != s.section) continue;
        // The point inside the prefix keeps the maps apart: "Key2.up" does not start with "Key.",
        // since its fourth character is 2. A prefix without such an ending could catch the keys of
        // another row.
        bool const match = is_map(s.value.kind) ? starts_with(key, s.key, rest) : key == s.key;
        if (!match) continue;
        read_setting(c, s.value, rest, value);
        // The first row that fits ends the search, so a key listed twice in one section would only
        // ever reach the earlier row.
        return;
    }
}

void write_setting(std::string& out, Config const& c, Setting const& s) {
    Value const& v = s.value;
    // Writes one line, such as "Volume = 80". The blanks around the equals sign are for the eye,
    // as load_text trims both sides.
    auto pair = [&out](std::string_view key, std::string_view text) {
        out.append(key).append(" = ").append(text).append("\n");
    };
    switch (v.kind) {
        case Kind::Flag: pair(s.key, bool_text(c.*v.flag)); return;
        case Kind::Number: pair(s.key, std::to_string(c.*v.number)); return;
        case Kind::Text: pair(s.key, c.*v.text); return;
        case Kind::Choice: pair(s.key, choice_name(*v.names, c.*v.number)); return;
        case Kind::Custom: pair(s.key, v.write(c)); return;
        case Kind::Bindings:
            // A map gives its entries sorted by name, so the lines keep the same order from save
            // to save. An empty map writes no line.
            for (auto const& [name, text] : c.*v.bindings) pair(std::string(s.key) + name, text);
            return;
        case Kind::Times:
            for (auto const& [name, frames] : c.*v.times)
                pair(std::string(s.key) + name, std::to_string(frames));
            return;
    }
}

// The whole text that save writes.
std::string settings_text(Config const& c) {
    std::string out = "# Tarrows' Quarvel Recompiled settings\n";
    // Starts empty, so the first row differs from it and gets its heading.
    std::string_view section;
    for (Setting const& s : kSettings) {
        if (s.written == Written::ReadOnly) continue;
        // Rows of one section should stand together in the table, or the heading would be written
        // again at each return to it. Skipping ReadOnly rows first means that a section made up of
        // them alone would get no heading.
        if (section != s.section) {
            section = s.section;
            out.append("\n[").append(section).append("]\n");
        }
        // Comes before the setting is written and does not depend on it, so the comment for the
        // best times appears even while there are none.
        out += s.comment;
        write_setting(out, c, s);
    }
    return out;
}

// An error text as the end of a lower-case sentence.
std::string reason(std::error_code const& code) {
    // For use after a colon: a message "Permission denied" becomes "permission denied". An empty
    // message is left empty.
    std::string text = code.message();
    if (!text.empty()) text[0] = ascii_lower(text[0]);
    return text;
}

}  // namespace

Config::Config() = default;
Config::~Config() = default;

void Config::set_defaults() {
    *this = Config();
    // The bindings come after the assignment, which replaces the whole object and would wipe them.
    // The same assignment clears raw_pairs and unreadable_file.
    for (DefaultBinding const& b : kDefaultBindings) {
        input_keys[b.button] = b.key;
        input_keys2[b.button] = b.key2;
        input_pads[b.button] = b.pad;
    }
    // Copied after the loop has filled input_pads, so both maps start out equal. They are separate
    // copies, and a "Pad2." line changes only the second.
    input_pads2 = input_pads;
}

// Returns true only if the text was read whole. After false the object holds the defaults and is
// still usable. The error text is set only for a file reported as unreadable; for other failures
// it is left as the caller passed it.
bool Config::load(std::string const& path, std::string* error) {
    std::string text;
    // A read that fails part way is a failure: half a file read as the whole
    // would leave the rest at defaults for the next save to write.
    ReadResult const read = read_regular_text(path, kMaxTextFileBytes, text);
    if (!read.ok()) {
        // Must come before unreadable_file is set, since it resets that member along with the
        // rest.
        set_defaults();
        if (read.unreadable()) {
            // Makes save refuse this path, so the defaults now in memory do not replace settings
            // that may still be on disk. A later load that succeeds clears it again through
            // set_defaults.
            unreadable_file = path;
            if (error != nullptr) *error = read.error;
        }
        return false;
    }
    load_text(text);
    return true;
}

void Config::load_text(std::string const& text) {
    // Clears every earlier setting first, so text must not refer to a string held by this same
    // object.
    set_defaults();
    // Lines as views into the text, split at each line feed: only the
    // section, key and value of a pair become strings of their own.
    std::string_view const all = text;
    // These strings are declared outside the loop so that assign can reuse their storage from line
    // to line. The section has to live here in any case, as it holds for all lines up to the next
    // heading.
    std::string section;
    std::string key;
    std::string value;
    std::string raw_key;
    // Several editors begin a UTF-8 file with a byte-order mark; it belongs
    // to no line, so a section header right after it still counts.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t at = all.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        // The last line may lack a line feed. Then end is the size of the text, at becomes one
        // more than that, and the loop stops.
        if (end == std::string_view::npos) end = all.size();
        std::string_view const line = trim_view(all.substr(at, end - at));
        at = end + 1;
        // A comment sign counts only at the start of a line. In "Address = a#b" it is part of the
        // value.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // The name between the brackets is not trimmed, so "[ Video ]" gives a section with
            // blanks in it, which matches no row.
            section.assign(line.substr(1, line.size() - 2));
            continue;
        }
        // Only the first equals sign divides the line, so "RomPath = a=b" keeps "a=b" as its
        // value. A line without one is skipped.
        std::size_t const equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        key.assign(trim_view(line.substr(0, equals)));
        value.assign(trim_view(line.substr(equals + 1)));
        raw_key.assign(section).append(".").append(key);
        // Every pair is recorded as its text stood, under a name like "Video.VSync" and before any
        // clamping or fallback. It includes keys that no row knows, and a repeated key keeps its
        // last value.
        raw_pairs[raw_key] = value;
        apply_pair(*this, section, key, value);
    }
}

// The same text that save would put in the file, without touching the disk.
std::string Config::text() const { return settings_text(*this); }

bool Config::save(std::string const& path, std::string* error) const {
    // The paths are compared as text, and a save to another path goes ahead. The check stands
    // before any work on the disk.
    if (!unreadable_file.empty() && path == unreadable_file) {
        if (error != nullptr)
            *error = "settings file " + path + " could not be read, so it is not written over";
        return false;
    }
    std::string const text = settings_text(*this);
    // The old file is replaced only once the new one is whole on disk, so a
    // full disk or a failed write never leaves a cut-off settings file.
    ReplaceResult const result = replace_file(path, text.data(), text.size(), {Leftover::Remove});
    std::string what;
    switch (result.failed_at) {
        // The only way to true. The steps below fall through to the shared error text, so a new
        // step needs its own case or its message would start with the colon.
        case ReplaceStep::Done: return true;
        case ReplaceStep::Refused: what = "cannot write settings file " + path; break;
        // Create and Write name the temporary file, because that is the one being made at that
        // point. Refused and Rename name the settings file itself.
        case ReplaceStep::Create: what = "cannot create settings file " + result.temporary; break;
        case ReplaceStep::Write: what = "cannot write settings file " + result.temporary; break;
        case ReplaceStep::Rename: what = "cannot replace settings file " + path; break;
    }
    if (error != nullptr) *error = what + ": " + reason(result.cause);
    return false;
}

// Looks the name up at each call instead of storing a number, so it follows any change to
// video_menu_background. parse_menu_background takes a negative answer from this lookup to mean
// that no zone has that name.
int Config::menu_backdrop_zone() const { return backdrop_find_zone(video_menu_background); }

// Only the listed spellings count. Another one, such as "TRUE", gives the fallback, as does an
// empty text.
bool parse_bool(std::string const& text, bool fallback) {
    if (text == "1" || text == "on" || text == "yes" || text == "true" || text == "True")
        return true;
    if (text == "0" || text == "no" || text == "off" || text == "false" || text == "False")
        return false;
    return fallback;
}

// Accepts a name in any case or its number, and tries the names first. With Normal, Weak and
// Strong in that order, "weak" and "1" both give 1, while "7" gives the fallback.
int parse_choice(std::string const& text, std::array<char const*, 3> const& names, int fallback) {
    std::string const lowered = ascii_lower(text);
    for (int i = 0; i < 3; ++i) {
        if (ascii_lower(std::string(names[static_cast<std::size_t>(i)])) == lowered) return i;
    }
    // The first character has to be a digit because leading_integer returns 0 when it finds none,
    // and an unknown word would then pass for the first choice. It also turns away signs, so "-1"
    // gives the fallback.
    if (!lowered.empty() && lowered[0] >= '0' && lowered[0] <= '9') {
        long long const n = leading_integer(lowered);
        if (n >= 0 && n <= 2) return static_cast<int>(n);
    }
    return fallback;
}

char const* window_mode_name(WindowMode mode) {
    switch (mode) {
        case WindowMode::Borderless: return "Borderless";
        case WindowMode::Fullscreen: return "Fullscreen";
        // Windowed leaves the switch and shares the last return with any value outside the enum,
        // so the result is never null.
        case WindowMode::Windowed: break;
    }
    return "Windowed";
}

// Serves both reading and writing of MenuBackground, so what goes into the file is one of the
// known names even if the member was set to something else. Text that fits nothing becomes
// "Cycle".
std::string parse_menu_background(std::string const& text) {
    if (ascii_lower(text) == "plain") return "Plain";
    std::int32_t const zone = backdrop_find_zone(text);
    // Returns the name as the backdrop table spells it, not as it was typed. The zone is an index
    // into that table, hence the test for a negative number before it.
    if (zone >= 0) return backdrop_specs()[static_cast<std::size_t>(zone)].name;
    return "Cycle";
}

bool rewind_default() { return true; }

ghost::Mode ghost_default() { return ghost::default_mode(); }

// 0 is Normal in menu_size_name; Auto would be -1.
int menu_size_default() { return 0; }

char const* menu_size_name(int size) {
    switch (size) {
        case 0: return "Normal";
        case 1: return "Large";
        case 2: return "ExtraLarge";
        // Takes in -1, the number parse_menu_size gives for Auto, along with any other number, so
        // the result can always be read back.
        default: return "Auto";
    }
}

// Ignores case, blanks, hyphens and underscores: "Extra-Large", "extra large" and "ExtraLarge" all
// become "extralarge" and give 2. "Auto" has no test of its own and gets -1 like any unknown text.
int parse_menu_size(std::string const& text) {
    std::string key;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '_') continue;
        key += ascii_lower(c);
    }
    if (key == "normal") return 0;
    if (key == "large") return 1;
    if (key == "extralarge") return 2;
    return -1;
}

// The form used in the file after "Best.", so place 3 and level 2 give "3.2" and the line
// "Best.3.2 = 3600", which is 60 seconds at 60 frames each. A change here would lose sight of the
// times already saved.
std::string best_key(int place, int level) {
    return std::to_string(place) + "." + std::to_string(level);
}

int best_time(Config const& config, int place, int level) {
    // Uses find and not the index operator, which would add an empty entry and could not be used
    // on a const map.
    auto const found = config.time_attack_best.find(best_key(place, level));
    return found == config.time_attack_best.end() ? 0 : found->second;
}

// Fewer frames are better. With 3600 stored, 3599 replaces it and returns true, while 3600 again
// returns false. Only the object in memory changes, so the caller has to save for the new time to
// reach the file.
bool record_best(Config& config, int place, int level, int frames) {
    // Zero stands for no record in best_time, so it must not be stored as a result.
    if (frames <= 0) return false;
    std::string const key = best_key(place, level);
    auto const found = config.time_attack_best.find(key);
    // A stored 0 counts as no record, so the first real time replaces it although it is larger.
    if (found != config.time_attack_best.end() && found->second != 0 && frames >= found->second)
        return false;
    config.time_attack_best[key] = frames;
    return true;
}

}  // namespace quarvel
