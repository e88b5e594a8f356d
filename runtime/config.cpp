#include "runtime/config.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/backdrop.h"
#include "runtime/speedrun.h"
#include "runtime/tether.h"

namespace quarvel {
namespace {

// The pad button names that the default bindings cover.
struct DefaultBinding {
    char const* button;
    char const* key;
    char const* key2;
    char const* pad;
};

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

constexpr int kStateSlots = 4;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

bool starts_with(std::string const& text, char const* prefix, std::string& rest) {
    std::string_view const p(prefix);
    if (text.compare(0, p.size(), p) != 0) return false;
    rest = text.substr(p.size());
    return true;
}

// The leading decimal integer of a text: blanks skipped, an optional sign,
// digits up to the first other character; no digits read as 0. Saturates far
// beyond the int range so that the clamps that follow see the right side.
long long leading_integer(std::string const& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    constexpr long long kCap = 1LL << 40;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (value < kCap) value = value * 10 + (text[at] - '0');
        ++at;
    }
    return negative ? -value : value;
}

int read_number(std::string const& value, long long low, long long high) {
    long long n = leading_integer(value);
    if (n < low) n = low;
    if (n > high) n = high;
    return static_cast<int>(n);
}

int read_unclamped(std::string const& value) { return read_number(value, INT_MIN, INT_MAX); }

void read_bool(std::string const& value, bool& member) { member = parse_bool(value, member); }

std::set<std::string> to_set(std::vector<std::string> const& items) {
    return std::set<std::string>(items.begin(), items.end());
}

std::string join_set(std::set<std::string> const& items) {
    return mod_packs::join_list(std::vector<std::string>(items.begin(), items.end()));
}

// Cheat names are cut at every comma and every space and kept in lower case.
std::set<std::string> read_cheat_names(std::string const& value) {
    std::set<std::string> names;
    std::string word;
    for (char c : value + ",") {
        if (c == ',' || c == ' ') {
            if (!word.empty()) names.insert(ascii_lower(word));
            word.clear();
        } else {
            word += c;
        }
    }
    return names;
}

void apply_game(Config& c, std::string const& key, std::string const& value) {
    if (key == "RomPath")
        c.game_rom_path = value;
    else if (key == "Installed")
        read_bool(value, c.game_installed);
    else if (key == "RomSha1")
        c.game_rom_sha1 = value;
    else if (key == "CheckForUpdates")
        read_bool(value, c.game_check_for_updates);
}

void apply_video(Config& c, std::string const& key, std::string const& value) {
    if (key == "AspectRatio") {
        // A text it does not accept leaves both the mode and the ratio alone.
        (void)parse_aspect(value, c.video_viewport.aspect, c.video_viewport.custom_aspect);
    } else if (key == "Widescreen") {
        read_bool(value, c.video_widescreen);
    } else if (key == "WidescreenHud") {
        read_bool(value, c.video_widescreen_hud);
    } else if (key == "SmoothStart") {
        read_bool(value, c.video_smooth_start);
    } else if (key == "MenuFont") {
        c.video_menu_font_game = !(value == "Pixel" || value == "pixel");
    } else if (key == "MenuBackground") {
        c.video_menu_background = parse_menu_background(value);
    } else if (key == "MenuSize") {
        c.video_menu_size = parse_menu_size(value);
    } else if (key == "Scaling") {
        (void)parse_scale(value, c.video_viewport.scale);  // unknown text: unchanged
    } else if (key == "Filter") {
        c.video_filter_linear = value == "Linear" || value == "linear";
    } else if (key == "WindowMode") {
        c.video_window_mode = value == "Borderless"   ? WindowMode::Borderless
                              : value == "Fullscreen" ? WindowMode::Fullscreen
                                                      : WindowMode::Windowed;
    } else if (key == "WindowScale") {
        c.video_window_scale = read_number(value, 1, INT_MAX);
    } else if (key == "VSync") {
        read_bool(value, c.video_vsync);
    } else if (key == "ShowFps") {
        read_bool(value, c.video_show_fps);
    } else if (key == "WidescreenEverywhere") {
        read_bool(value, c.video_widescreen_everywhere);
    }
}

void apply_audio(Config& c, std::string const& key, std::string const& value) {
    if (key == "Enabled")
        read_bool(value, c.audio_enabled);
    else if (key == "Volume")
        c.audio_volume = read_number(value, 0, 100);
    else if (key == "ModMusicVolume")
        c.audio_mod_music_volume = read_number(value, 0, 100);
    else if (key == "MusicVolume")
        c.audio_music_volume = read_number(value, 0, 100);
    else if (key == "EffectsVolume")
        c.audio_effects_volume = read_number(value, 0, 100);
}

void apply_cheats(Config& c, std::string const& key, std::string const& value) {
    if (key == "Enabled")
        c.cheats_enabled = read_cheat_names(value);
    else if (key == "Codes")
        c.cheats_codes = value;
}

void apply_achievements(Config& c, std::string const& key, std::string const& value) {
    if (key == "Enabled") read_bool(value, c.achievements_enabled);
}

void apply_mods(Config& c, std::string const& key, std::string const& value) {
    if (key == "DumpGraphics" || key == "DumpTiles")
        read_bool(value, c.mods_dump_graphics);
    else if (key == "Order")
        c.mods_order.order = mod_packs::split_list(value);
    else if (key == "Disabled")
        c.mods_order.disabled = to_set(mod_packs::split_list(value));
    else if (key == "LooseFiles")
        read_bool(value, c.mods_order.loose_files);
    else if (key == "BuiltIn")
        c.mods_order.builtin_on = to_set(mod_packs::split_list(value));
}

void apply_input(Config& c, std::string const& key, std::string const& value) {
    std::string rest;
    if (key == "TouchControls") {
        c.input_touch_controls = value == "On" ? 1 : value == "Off" ? 2 : 0;
    } else if (key == "SixButtonPad") {
        read_bool(value, c.input_six_button_pad);
    } else if (key == "TouchStick") {
        read_bool(value, c.input_touch_stick);
    } else if (key == "TouchLayout") {
        c.input_touch_layout = value == "TarvossCD" ? 1 : 0;
    } else if (key == "TouchOpacity") {
        c.input_touch_opacity = read_number(value, 0, 100);
    } else if (key == "TouchPressedOpacity") {
        c.input_touch_pressed_opacity = read_number(value, 0, 100);
    } else if (key == "Device1") {
        c.input_device1 = value;
    } else if (key == "Device2") {
        c.input_device2 = value;
    } else if (key == "MenuButton") {
        c.input_menu_button = value;
    } else if (key == "FastForwardKey") {
        c.input_fast_forward_key = value;
    } else if (key == "FastForwardButton") {
        c.input_fast_forward_button = value;
    } else if (key == "TouchFastForward") {
        read_bool(value, c.input_touch_fast_forward);
    } else if (key == "FastForwardMode") {
        c.input_fast_forward_mode = (value == "Toggle" || value == "toggle") ? 1 : 0;
    } else if (key == "FastForwardSpeed") {
        if (value == "2x" || value == "2X" || value == "2")
            c.input_fast_forward_speed = 0;
        else if (value == "4x" || value == "4X" || value == "4")
            c.input_fast_forward_speed = 1;
        else
            c.input_fast_forward_speed = 2;
    } else if (key == "SaveStateKey") {
        c.input_save_state_key = value;
    } else if (key == "LoadStateKey") {
        c.input_load_state_key = value;
    } else if (key == "StateSlotKey") {
        c.input_state_slot_key = value;
    } else if (key == "RewindKey") {
        c.input_rewind_key = value;
    } else if (key == "SaveStateButton") {
        c.input_save_state_button = value;
    } else if (key == "LoadStateButton") {
        c.input_load_state_button = value;
    } else if (key == "RewindButton") {
        c.input_rewind_button = value;
    } else if (key == "TouchRewind") {
        read_bool(value, c.input_touch_rewind);
    } else if (starts_with(key, "Key.", rest)) {
        c.input_keys[rest] = value;
    } else if (starts_with(key, "Key2.", rest)) {
        c.input_keys2[rest] = value;
    } else if (starts_with(key, "Pad.", rest)) {
        c.input_pads[rest] = value;
    } else if (starts_with(key, "Pad2.", rest)) {
        c.input_pads2[rest] = value;
    }
}

void apply_extras(Config& c, std::string const& key, std::string const& value) {
    if (key == "Rewind")
        read_bool(value, c.extras_rewind);
    else if (key == "StateSlot")
        c.extras_state_slot = read_number(value, 1, kStateSlots);
}

void apply_lobby(Config& c, std::string const& key, std::string const& value) {
    if (key == "Shortcuts")
        read_bool(value, c.lobby_shortcuts);
    else if (key == "Partner")
        c.lobby_partner = read_number(value, -2, 7);
    else if (key == "Time")
        c.lobby_time = read_number(value, -1, 3);
}

void apply_tether(Config& c, std::string const& key, std::string const& value) {
    if (key == "Strength")
        c.tether_strength = parse_choice(value, tether::kStrengthNames, c.tether_strength);
    else if (key == "Partner")
        c.tether_partner = parse_choice(value, tether::kPartnerNames, c.tether_partner);
}

void apply_music_player(Config& c, std::string const& key, std::string const& value) {
    if (key == "Repeat")
        c.music_player_repeat = read_number(value, 0, 2);
    else if (key == "FadeAfter")
        c.music_player_fade_after = read_number(value, 0, 3600);
}

void apply_speedrun(Config& c, std::string const& key, std::string const& value) {
    using speedrun::Corner;
    if (key == "Timer") {
        read_bool(value, c.speedrun_timer);
    } else if (key == "Splits") {
        read_bool(value, c.speedrun_splits);
    } else if (key == "Compare") {
        c.speedrun_compare_game = value == "Game" || value == "game" || value == "GAME";
    } else if (key == "InputDisplay") {
        read_bool(value, c.speedrun_input_display);
    } else if (key == "TimerCorner") {
        c.speedrun_timer_corner =
            speedrun::corner_name(speedrun::parse_corner(value, Corner::TopRight));
    } else if (key == "InputCorner") {
        c.speedrun_input_corner =
            speedrun::corner_name(speedrun::parse_corner(value, Corner::BottomLeft));
    } else if (key == "Opacity") {
        c.speedrun_opacity = read_number(value, 10, 100);
    } else if (key == "StartKey") {
        c.speedrun_start_key = value;
    } else if (key == "ResetKey") {
        c.speedrun_reset_key = value;
    }
}

void apply_netplay(Config& c, std::string const& key, std::string const& value) {
    if (key == "Port")
        c.netplay_port = read_number(value, 1, 65535);
    else if (key == "Address")
        c.netplay_address = value;
    else if (key == "InputDelay")
        c.netplay_input_delay = read_number(value, 0, 4);
}

// The stage keys that [TimeAttack] and [LevelSelect] share.
struct StageMembers {
    int* place;
    int* level;
    int* time;
    int* player;
    int* twyne;
    bool* two_players;
};

bool apply_stage(StageMembers const& m, std::string const& key, std::string const& value) {
    if (key == "Place")
        *m.place = read_unclamped(value);
    else if (key == "Level")
        *m.level = read_unclamped(value);
    else if (key == "Time")
        *m.time = read_unclamped(value);
    else if (key == "Player")
        *m.player = read_unclamped(value);
    else if (key == "Twyne")
        *m.twyne = read_unclamped(value);
    else if (key == "TwoPlayers")
        read_bool(value, *m.two_players);
    else
        return false;
    return true;
}

void apply_time_attack(Config& c, std::string const& key, std::string const& value) {
    StageMembers const m{&c.time_attack_place,  &c.time_attack_level, &c.time_attack_time,
                         &c.time_attack_player, &c.time_attack_twyne, &c.time_attack_two_players};
    std::string rest;
    if (apply_stage(m, key, value)) return;
    if (key == "Ghost")
        c.time_attack_ghost = ghost::parse_mode(value, c.time_attack_ghost);
    else if (starts_with(key, "Best.", rest))
        c.time_attack_best[rest] = read_unclamped(value);
}

void apply_level_select(Config& c, std::string const& key, std::string const& value) {
    StageMembers const m{&c.level_select_place, &c.level_select_level,
                         &c.level_select_time,  &c.level_select_player,
                         &c.level_select_twyne, &c.level_select_two_players};
    if (apply_stage(m, key, value)) return;
    if (key == "NoPartner") read_bool(value, c.level_select_no_partner);
}

void apply_debug(Config& c, std::string const& key, std::string const& value) {
    if (key == "Overlay")
        read_bool(value, c.debug_overlay);
    else if (key == "UseRecompiledCode")
        read_bool(value, c.debug_use_recompiled_code);
}

void apply_pair(Config& c, std::string const& section, std::string const& key,
                std::string const& value) {
    using Apply = void (*)(Config&, std::string const&, std::string const&);
    struct Section {
        char const* name;
        Apply apply;
    };
    static constexpr Section kSections[] = {
        {"Game", apply_game},
        {"Video", apply_video},
        {"Audio", apply_audio},
        {"Cheats", apply_cheats},
        {"Achievements", apply_achievements},
        {"Mods", apply_mods},
        {"Input", apply_input},
        {"Extras", apply_extras},
        {"Lobby", apply_lobby},
        {"Tether", apply_tether},
        {"MusicPlayer", apply_music_player},
        {"Speedrun", apply_speedrun},
        {"Netplay", apply_netplay},
        {"TimeAttack", apply_time_attack},
        {"LevelSelect", apply_level_select},
        {"Debug", apply_debug},
    };
    for (Section const& s : kSections) {
        if (section == s.name) {
            s.apply(c, key, value);
            return;
        }
    }
}

char const* bool_text(bool value) { return value ? "true" : "false"; }

// The custom ratio with four decimals, whatever the process locale says
// about decimal points.
std::string four_decimals(double value) {
    char buffer[64];
    auto const [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (ec != std::errc()) return "0.0000";
    return std::string(buffer, end);
}

char const* choice_name(std::array<char const*, 3> const& names, int value) {
    if (value < 0) return names[0];
    if (value > 2) return names[2];
    return names[static_cast<std::size_t>(value)];
}

// The whole text that save writes.
std::string settings_text(Config const& c) {
    std::string out;
    auto line = [&out](std::initializer_list<std::string_view> parts) {
        for (std::string_view p : parts) out += p;
    };
    auto num = [](long long v) { return std::to_string(v); };
    std::string const aspect = c.video_viewport.aspect == AspectMode::Custom
                                   ? four_decimals(c.video_viewport.custom_aspect)
                                   : std::string(aspect_name(c.video_viewport.aspect));
    char const* const menu_size = menu_size_name(c.video_menu_size);
    char const* const touch = c.input_touch_controls == 1   ? "On"
                              : c.input_touch_controls == 2 ? "Off"
                                                            : "Auto";
    char const* const speed = c.input_fast_forward_speed == 0   ? "2x"
                              : c.input_fast_forward_speed == 1 ? "4x"
                                                                : "Max";

    line({"# Tarrows' Quarvel Recompiled settings\n\n[Game]\n"});
    line({"# Path to your own legally obtained ROM (never distributed with this project)\n"});
    line({"RomPath = ", c.game_rom_path, "\n"});
    line({"# Set by the first-run setup once the ROM has been copied into this folder.\n"});
    line({"Installed = ", bool_text(c.game_installed), "\nRomSha1 = ", c.game_rom_sha1, "\n"});
    line(
        {"# Ask GitHub at start whether a newer release is out, and offer it on the title menu\n"});
    line({"CheckForUpdates = ", bool_text(c.game_check_for_updates), "\n\n"});

    line({"[Video]\n"});
    line({"# Auto (match window) | 4:3 | 16:9 | 16:10 | 21:9 | W:H\n"});
    line({"AspectRatio = ", aspect, "\n"});
    line({"# true: levels render extra columns (or rows, for frames taller than 4:3) to fill\n"});
    line({"# the aspect ratio, from 1.24:1 (320x240) to 2:1 (480x224); false: original 4:3\n"});
    line({"Widescreen = ", bool_text(c.video_widescreen), "\n"});
    line({"# true: in widescreen levels, the HUD keeps to the left edge of the picture\n"});
    line({"WidescreenHud = ", bool_text(c.video_widescreen_hud), "\n"});
    line({"# true: as a level starts, the characters glide to their start point (the picture\n"});
    line({"# only); false: they jump there, as in the original\n"});
    line({"SmoothStart = ", bool_text(c.video_smooth_start), "\n"});
    line({"# The menu's font: Game (read from your ROM) | Pixel (the bundled pixel face)\n"});
    line({"MenuFont = ", c.video_menu_font_game ? "Game" : "Pixel", "\n"});
    line({"# Behind the menu, pictures of the game's zones made from your ROM: Cycle (each in\n"});
    line({"# turn) | Gantrel | Palvorn | Dravel | Ostrevel | Lunthar |\n"});
    line({"# Orrisk | Vembric (that one only) | Plain (no picture)\n"});
    line({"MenuBackground = ", parse_menu_background(c.video_menu_background), "\n"});
    line({"# The menu's rows, letters and touch targets: Auto (Large on phones and tablets,\n"});
    line({"# Normal elsewhere) | Normal | Large | ExtraLarge\n"});
    line({"MenuSize = ", menu_size, "\n"});
    line({"# Integer | Fit | Stretch\nScaling = ", scale_name(c.video_viewport.scale), "\n"});
    line({"# Nearest | Linear\nFilter = ", c.video_filter_linear ? "Linear" : "Nearest", "\n"});
    line({"# Windowed | Borderless | Fullscreen\nWindowMode = ",
          window_mode_name(c.video_window_mode), "\n"});
    line({"WindowScale = ", num(c.video_window_scale), "\nVSync = ", bool_text(c.video_vsync),
          "\n"});
    line({"# A small counter in the top right corner: frames shown and emulated per second,\n"});
    line({"# and the emulation time per frame in ms (average and worst over the last second)\n"});
    line({"ShowFps = ", bool_text(c.video_show_fps), "\n\n"});

    line({"[Audio]\nEnabled = ", bool_text(c.audio_enabled), "\nVolume = ", num(c.audio_volume),
          "\n"});
    line({"# Music from files in Mods/Music (e.g. 05.wav), in percent of Volume\n"});
    line({"ModMusicVolume = ", num(c.audio_mod_music_volume), "\n"});
    line({"# The game's music and its sound effects, in percent of Volume\n"});
    line({"MusicVolume = ", num(c.audio_music_volume),
          "\nEffectsVolume = ", num(c.audio_effects_volume), "\n\n"});

    line(
        {"[Cheats]\n# Built-in: rings, speed, sorvanerings (also in OPTIONS > CHEATS). Codes: "
         "Action Replay "
         "codes,\n"});
    line(
        {"# e.g. FFE009:63 + FFADFC:01. Awards and time attack records are not earned with any "
         "on.\n"});
    line({"Enabled = ", join_set(c.cheats_enabled), "\nCodes = ", c.cheats_codes, "\n\n"});

    line(
        {"[Achievements]\n# Local achievements from assets/achievements.ini (nothing leaves this "
         "machine)\n"});
    line({"Enabled = ", bool_text(c.achievements_enabled), "\n\n"});

    line(
        {"[Mods]\n# Write each graphic the game draws (Mega Drive tiles, 32X sprites) to "
         "Mods/Textures/Dump, "
         "for replacements\n"});
    line({"DumpGraphics = ", bool_text(c.mods_dump_graphics), "\n"});
    line(
        {"# Mod packs (folders in Mods with a mod.ini, docs/MOD_PACKS.md), by folder name: their "
         "order,\n"});
    line(
        {"# highest priority first, and the ones turned off (also OPTIONS > EXTRAS > MODS). "
         "LooseFiles:\n"});
    line(
        {"# whether Mods/Textures, Mods/Music, ... are used; they always come before every "
         "pack.\n"});
    line({"Order = ", mod_packs::join_list(c.mods_order.order), "\n"});
    line({"Disabled = ", join_set(c.mods_order.disabled), "\n"});
    line({"LooseFiles = ", bool_text(c.mods_order.loose_files), "\n"});
    line({"# Built-in mods turned on, all off by default (docs/MOD_PACKS.md): ", "sorvane_forms",
          "\n"});
    line({"BuiltIn = ", join_set(c.mods_order.builtin_on), "\n\n"});

    line({"[Input]\n# Auto | On | Off\nTouchControls = ", touch, "\n"});
    line({"SixButtonPad = ", bool_text(c.input_six_button_pad), "\n"});
    line({"# The touch directions as a joystick instead of a d-pad\nTouchStick = ",
          bool_text(c.input_touch_stick), "\n"});
    line(
        {"# Classic (every button) | TarvossCD (one big jump button, as in Tarvoss CD's mobile "
         "version)\n"
         "TouchLayout = ",
         c.input_touch_layout == 1 ? "TarvossCD" : "Classic", "\n"});
    line({"# How opaque the touch controls are, percent: at rest, and held\nTouchOpacity = ",
          num(c.input_touch_opacity),
          "\nTouchPressedOpacity = ", num(c.input_touch_pressed_opacity), "\n"});
    line({"# Who drives each player: keyboard | pad1..padN | none\n"});
    line({"Device1 = ", c.input_device1, "\nDevice2 = ", c.input_device2, "\n"});
    line({"# Gamepad button that opens this menu (the emulated pad uses every other one):\n"});
    line({"# leftstick | rightstick | guide | touchpad | misc1\n"});
    line({"MenuButton = ", c.input_menu_button, "\n"});
    line(
        {"# Fast-forward: a key, a gamepad button (as MenuButton, or lefttrigger | righttrigger | "
         "none),\n"});
    line(
        {"# an on-screen button, Hold | Toggle, and 2x | 4x | Max. Never during a time attack "
         "run.\n"});
    line({"FastForwardKey = ", c.input_fast_forward_key,
          "\nFastForwardButton = ", c.input_fast_forward_button,
          "\nTouchFastForward = ", bool_text(c.input_touch_fast_forward), "\n"});
    line({"FastForwardMode = ", c.input_fast_forward_mode == 1 ? "Toggle" : "Hold",
          "\nFastForwardSpeed = ", speed, "\n"});
    line({"# Save states and rewind: keys for quick save, quick load, the next slot and rewind\n"});
    line(
        {"# (held), gamepad buttons (as FastForwardButton), an on-screen rewind button. None "
         "of\n"});
    line({"# them work during a time attack run or with the menu open.\n"});
    line({"SaveStateKey = ", c.input_save_state_key, "\nLoadStateKey = ", c.input_load_state_key,
          "\nStateSlotKey = ", c.input_state_slot_key, "\nRewindKey = ", c.input_rewind_key, "\n"});
    line({"SaveStateButton = ", c.input_save_state_button, "\nLoadStateButton = ",
          c.input_load_state_button, "\nRewindButton = ", c.input_rewind_button,
          "\nTouchRewind = ", bool_text(c.input_touch_rewind), "\n"});
    for (auto const& [button, name] : c.input_keys) line({"Key.", button, " = ", name, "\n"});
    for (auto const& [button, name] : c.input_keys2) line({"Key2.", button, " = ", name, "\n"});
    for (auto const& [button, name] : c.input_pads) line({"Pad.", button, " = ", name, "\n"});
    for (auto const& [button, name] : c.input_pads2) line({"Pad2.", button, " = ", name, "\n"});

    line(
        {"\n[Extras]\n# Rewind: keep the last minute of play to step back through (the rewind "
         "key)\n"});
    line({"Rewind = ", bool_text(c.extras_rewind),
          "\n# The save state slot quick save and quick load use, 1-", num(kStateSlots),
          " (States/ in this folder)\n"});
    line({"StateSlot = ", num(c.extras_state_slot), "\n"});

    line(
        {"\n[Lobby]\n# Story mode: choose the partner and the time of day instead of the Twyne "
         "Catcher and the "
         "clock.\n"});
    line(
        {"# Partner: -1 the catcher's, else 0 Torrin 2 Tarrows 3 Zellet 4 Gorrum 5 Pilkat 6 Drumlo "
         "7 Nyxel;\n"});
    line(
        {"# -2 none (the attractions played as with [Tether] Partner = Solo, whatever that "
         "says).\n"});
    line({"# Time: -1 the game's own, else 0 morning 1 day 2 sunset 3 night.\n"});
    line({"Shortcuts = ", bool_text(c.lobby_shortcuts), "\nPartner = ", num(c.lobby_partner),
          "\nTime = ", num(c.lobby_time), "\n"});

    line({"\n[Tether]\n# The Twyne Ring, in the five attractions' levels (not TIME ATTACK).\n"});
    line({"# Strength: Normal, Weak or Strong (the pull halved, or half as strong again).\n"});
    line(
        {"# Partner (one player): Normal; Follow (the tether pulls only the partner, unless you "
         "hold it);\n"});
    line(
        {"# Solo (no partner; hold CALL for half a second to bring it back for the rest of that "
         "life).\n"});
    line({"Strength = ", choice_name(tether::kStrengthNames, c.tether_strength),
          "\nPartner = ", choice_name(tether::kPartnerNames, c.tether_partner), "\n"});

    line({"\n[MusicPlayer]\n# When a track ends: 0 play it again, 1 stop, 2 the next track.\n"});
    line(
        {"# FadeAfter: seconds a track plays before it fades out when Repeat is 1 or 2 (0: "
         "never).\n"});
    line({"Repeat = ", num(c.music_player_repeat), "\nFadeAfter = ", num(c.music_player_fade_after),
          "\n"});

    line(
        {"\n[Speedrun]\n# Overlays drawn over the picture (docs/SPEEDRUN.md): the run's timer, its "
         "splits\n"});
    line(
        {"# (best kept in Splits/ in this folder) and the pads' buttons. Corners: TopLeft "
         "TopRight\n"});
    line({"# BottomLeft BottomRight. Compare: Real or Game (time). Keys: SDL key names.\n"});
    line({"Timer = ", bool_text(c.speedrun_timer), "\nSplits = ", bool_text(c.speedrun_splits),
          "\nCompare = ", c.speedrun_compare_game ? "Game" : "Real",
          "\nInputDisplay = ", bool_text(c.speedrun_input_display), "\n"});
    line({"TimerCorner = ", c.speedrun_timer_corner, "\nInputCorner = ", c.speedrun_input_corner,
          "\nOpacity = ", num(c.speedrun_opacity), "\nStartKey = ", c.speedrun_start_key,
          "\nResetKey = ", c.speedrun_reset_key, "\n"});

    line(
        {"\n[Netplay]\n# Online two-player (docs/NETPLAY.md): the UDP port to host on, the address "
         "last joined\n"});
    line(
        {"# (host:port), and frames of input delay, 0-4 (more: fewer rollbacks, slower "
         "controls).\n"});
    line({"Port = ", num(c.netplay_port), "\nAddress = ", c.netplay_address,
          "\nInputDelay = ", num(c.netplay_input_delay), "\n"});

    line({"\n[TimeAttack]\n# The last run set up in the front end. Values are the game's own.\n"});
    line({"Place = ", num(c.time_attack_place), "\nLevel = ", num(c.time_attack_level),
          "\nTime = ", num(c.time_attack_time), "\nPlayer = ", num(c.time_attack_player),
          "\nTwyne = ", num(c.time_attack_twyne),
          "\nTwoPlayers = ", bool_text(c.time_attack_two_players), "\n"});
    line(
        {"# The ghost a run races: OFF, BEST (the stage's fastest kept) or LAST (Ghosts/ in this "
         "folder)\n"});
    line({"Ghost = ", ghost::mode_name(c.time_attack_ghost), "\n"});
    line({"# Best times, in level-clock frames at 60 Hz (Best.<place>.<level>)\n"});
    for (auto const& [stage, frames] : c.time_attack_best)
        line({"Best.", stage, " = ", num(frames), "\n"});

    line(
        {"\n[LevelSelect]\n# The last level started from LEVEL SELECT (no clock, no records, no "
         "saving).\n"});
    line(
        {"# Values are the game's own, as [TimeAttack]; Place 9 is the bonus stage, 10 a special "
         "stage.\n"});
    line({"Place = ", num(c.level_select_place), "\nLevel = ", num(c.level_select_level),
          "\nTime = ", num(c.level_select_time), "\nPlayer = ", num(c.level_select_player),
          "\nTwyne = ", num(c.level_select_twyne),
          "\nTwoPlayers = ", bool_text(c.level_select_two_players), "\n"});
    line(
        {"# NoPartner: play alone, as [Tether] Partner = Solo (one player, the five attractions "
         "only).\n"});
    line({"NoPartner = ", bool_text(c.level_select_no_partner), "\n"});

    line({"\n[Debug]\nOverlay = ", bool_text(c.debug_overlay),
          "\nUseRecompiledCode = ", bool_text(c.debug_use_recompiled_code), "\n"});
    return out;
}

// An error text as the end of a lower-case sentence.
std::string reason(std::error_code const& code) {
    std::string text = code.message();
    if (!text.empty()) text[0] = ascii_lower(text[0]);
    return text;
}

std::string reason(int error_number) {
    return reason(std::error_code(error_number != 0 ? error_number : EIO, std::generic_category()));
}

}  // namespace

Config::Config() = default;
Config::~Config() = default;

void Config::set_defaults() {
    *this = Config();
    for (DefaultBinding const& b : kDefaultBindings) {
        input_keys[b.button] = b.key;
        input_keys2[b.button] = b.key2;
        input_pads[b.button] = b.pad;
    }
    input_pads2 = input_pads;
}

bool Config::load(std::string const& path) {
    set_defaults();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string section;
    std::string raw;
    while (std::getline(in, raw)) {
        std::string const line = trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        std::size_t const equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string const key = trim(line.substr(0, equals));
        std::string const value = trim(line.substr(equals + 1));
        raw_pairs[section + "." + key] = value;
        apply_pair(*this, section, key, value);
    }
    return true;
}

bool Config::save(std::string const& path, std::string* error) const {
    std::string const text = settings_text(*this);
    // The old file is replaced only once the new one is whole on disk, so a
    // full disk or a failed write never leaves a cut-off settings file.
    std::string const temporary = path + ".tmp";
    auto fail = [error](std::string const& what, std::string const& why) {
        if (error != nullptr) *error = what + ": " + why;
        return false;
    };
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return fail("cannot create settings file " + temporary, reason(errno));
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = ok && std::fflush(file) == 0;
    int cause = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    std::error_code ignored;
    if (!ok) {
        std::filesystem::remove(temporary, ignored);
        return fail("cannot write settings file " + temporary, reason(cause));
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ignored);
        return fail("cannot replace settings file " + path, reason(ec));
    }
    return true;
}

int Config::menu_backdrop_zone() const { return backdrop_find_zone(video_menu_background); }

bool parse_bool(std::string const& text, bool fallback) {
    if (text == "1" || text == "on" || text == "yes" || text == "true" || text == "True")
        return true;
    if (text == "0" || text == "no" || text == "off" || text == "false" || text == "False")
        return false;
    return fallback;
}

int parse_choice(std::string const& text, std::array<char const*, 3> const& names, int fallback) {
    std::string const lowered = ascii_lower(text);
    for (int i = 0; i < 3; ++i) {
        if (ascii_lower(std::string(names[static_cast<std::size_t>(i)])) == lowered) return i;
    }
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
        case WindowMode::Windowed: break;
    }
    return "Windowed";
}

std::string parse_menu_background(std::string const& text) {
    if (ascii_lower(text) == "plain") return "Plain";
    std::int32_t const zone = backdrop_find_zone(text);
    if (zone >= 0) return backdrop_specs()[static_cast<std::size_t>(zone)].name;
    return "Cycle";
}

bool rewind_default() { return true; }

ghost::Mode ghost_default() { return ghost::default_mode(); }

int menu_size_default() { return 0; }

char const* menu_size_name(int size) {
    switch (size) {
        case 0: return "Normal";
        case 1: return "Large";
        case 2: return "ExtraLarge";
        default: return "Auto";
    }
}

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

std::string best_key(int place, int level) {
    return std::to_string(place) + "." + std::to_string(level);
}

int best_time(Config const& config, int place, int level) {
    auto const found = config.time_attack_best.find(best_key(place, level));
    return found == config.time_attack_best.end() ? 0 : found->second;
}

bool record_best(Config& config, int place, int level, int frames) {
    if (frames <= 0) return false;
    std::string const key = best_key(place, level);
    auto const found = config.time_attack_best.find(key);
    if (found != config.time_attack_best.end() && found->second != 0 && frames >= found->second)
        return false;
    config.time_attack_best[key] = frames;
    return true;
}

}  // namespace quarvel
