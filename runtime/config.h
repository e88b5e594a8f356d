#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "runtime/ghost.h"
#include "runtime/mod_packs.h"
#include "runtime/trim.h"
#include "runtime/viewport.h"

namespace quarvel {

enum class WindowMode : std::int32_t {
    Windowed = 0,
    Borderless = 1,
    Fullscreen = 2,
};

// "1", "on", "yes", "true", "True" and "0", "no", "off", "false", "False",
// exact case; any other text gives the fallback.
[[nodiscard]] bool parse_bool(std::string const& text, bool fallback);
// The index 0..2 of the name the text equals ignoring ASCII case, else its
// leading integer when that is 0..2, else the fallback.
[[nodiscard]] int parse_choice(std::string const& text, std::array<char const*, 3> const& names,
                               int fallback);

[[nodiscard]] char const* window_mode_name(WindowMode mode);
// "Plain", a zone identifier in the table's case, or "Cycle".
[[nodiscard]] std::string parse_menu_background(std::string const& text);
[[nodiscard]] bool rewind_default();
[[nodiscard]] ghost::Mode ghost_default();
// The menu size Auto stands for on this platform: Normal.
[[nodiscard]] int menu_size_default();
[[nodiscard]] char const* menu_size_name(int size);
// 0 Normal, 1 Large, 2 ExtraLarge, -1 (Auto) for any other text; spaces,
// dashes and underscores are ignored, and letter case.
[[nodiscard]] int parse_menu_size(std::string const& text);

// Every setting of the settings file as a plain member, with the bindings,
// best times, cheats and the mod-pack arrangement. Owned by the shell and used
// on the main thread only.
struct Config {
    Config();
    ~Config();
    Config(Config const&) = default;
    Config& operator=(Config const&) = default;
    Config(Config&&) = default;
    Config& operator=(Config&&) = default;

    // [Game]
    std::string game_rom_path;
    bool game_installed = false;
    std::string game_rom_sha1;
    bool game_check_for_updates = true;

    // [Video]
    ViewportConfig video_viewport;
    bool video_filter_linear = false;
    WindowMode video_window_mode = WindowMode::Windowed;
    int video_window_scale = 3;  // multiples of 224 lines, at least 1
    bool video_vsync = true;
    bool video_show_fps = false;
    bool video_widescreen = true;
    bool video_widescreen_everywhere = false;  // read from the file, never written
    bool video_widescreen_hud = true;
    bool video_smooth_start = true;
    bool video_menu_font_game = true;  // false: the built-in pixel font
    std::string video_menu_background = "Cycle";
    int video_menu_size = -1;  // -1 Auto, 0 Normal, 1 Large, 2 ExtraLarge

    // [Achievements], [Mods], [Audio]
    bool achievements_enabled = true;
    bool mods_dump_graphics = false;
    // Order, Disabled, LooseFiles and BuiltIn of [Mods].
    mod_packs::Order mods_order;
    bool audio_enabled = true;
    int audio_volume = 80;  // percent
    int audio_music_volume = 100;
    int audio_effects_volume = 100;
    int audio_mod_music_volume = 25;

    // [Input]
    int input_touch_controls = 0;  // 0 Auto, 1 On, 2 Off
    bool input_six_button_pad = true;
    bool input_touch_stick = false;
    std::uint8_t input_touch_layout = 0;  // 0 Classic, 1 TarvossCD
    int input_touch_opacity = 65;         // percent
    int input_touch_pressed_opacity = 100;
    std::string input_device1 = "auto";
    std::string input_device2 = "none";
    std::string input_menu_button = "leftstick";
    std::string input_fast_forward_key = "Tab";
    std::string input_fast_forward_button = "righttrigger";
    bool input_touch_fast_forward = false;
    int input_fast_forward_mode = 0;   // 0 Hold, 1 Toggle
    int input_fast_forward_speed = 2;  // 0 twice, 1 four times, 2 Max
    std::string input_save_state_key = "F8";
    std::string input_load_state_key = "F9";
    std::string input_state_slot_key = "F10";
    std::string input_rewind_key = "Backspace";
    std::string input_save_state_button = "none";
    std::string input_load_state_button = "none";
    std::string input_rewind_button = "lefttrigger";
    bool input_touch_rewind = false;
    // Pad button name to SDL scancode name (keys) or gamepad button name (pads).
    std::map<std::string, std::string> input_keys;
    std::map<std::string, std::string> input_keys2;
    std::map<std::string, std::string> input_pads;
    std::map<std::string, std::string> input_pads2;

    // [TimeAttack], [LevelSelect], [Cheats]
    int time_attack_place = 0;
    int time_attack_level = 1;
    int time_attack_time = 0;
    int time_attack_player = 2;
    int time_attack_twyne = 7;
    bool time_attack_two_players = false;
    // "<place>.<level>" to the best time in level-clock frames at 60 Hz.
    std::map<std::string, int> time_attack_best;
    ghost::Mode time_attack_ghost = ghost_default();
    int level_select_place = 0;
    int level_select_level = 1;
    int level_select_time = 0;
    int level_select_player = 2;
    int level_select_twyne = 7;
    bool level_select_two_players = false;
    bool level_select_no_partner = false;
    std::set<std::string> cheats_enabled;  // lower-case built-in cheat ids
    std::string cheats_codes;              // Action Replay codes as typed

    // [Extras] to [Debug]
    bool extras_rewind = rewind_default();
    int extras_state_slot = 1;  // 1..4
    bool lobby_shortcuts = false;
    int lobby_partner = -1;   // -1 the game's choice, -2 none, else 0..7
    int lobby_time = -1;      // -1 the game's own, else 0..3
    int tether_strength = 0;  // 0 Normal, 1 Weak, 2 Strong
    int tether_partner = 0;   // 0 Normal, 1 Follow, 2 Solo
    int music_player_repeat = 0;
    int music_player_fade_after = 120;  // seconds, 0 never
    bool speedrun_timer = false;
    bool speedrun_splits = false;
    bool speedrun_compare_game = false;  // false: real time
    bool speedrun_input_display = false;
    std::string speedrun_timer_corner = "TopRight";
    std::string speedrun_input_corner = "BottomLeft";
    int speedrun_opacity = 85;  // percent 10..100
    std::string speedrun_start_key = "Home";
    std::string speedrun_reset_key = "End";
    int netplay_port = 7845;
    std::string netplay_address;
    int netplay_input_delay = 2;  // frames 0..4
    bool debug_overlay = false;
    bool debug_use_recompiled_code = true;

    // "<section>.<key>" to the value of every pair the last load read, known
    // or not; never written. The shell keeps "cli.w" and "cli.h" here too.
    std::map<std::string, std::string> raw_pairs;

    // Every member back to a fresh record's value, then the default bindings.
    void set_defaults();
    // The settings file that exists but could not be read at the last load:
    // save never writes over it, so the player's settings are not replaced
    // by defaults. Empty when there is none.
    std::string unreadable_file;

    // Reads the file over the defaults; false when it was not read whole
    // (the record then holds the defaults). A file that is there but cannot
    // be read, is not a regular file or is too large gives `error` a sentence
    // and becomes `unreadable_file`; for a missing file `error` stays empty.
    [[nodiscard]] bool load(std::string const& path, std::string* error = nullptr);
    // The same for the file's text.
    void load_text(std::string const& text);
    // The text that save writes.
    [[nodiscard]] std::string text() const;
    // Writes the whole file through a temporary file moved over the old one;
    // false with a sentence when it cannot be written, the old file intact.
    // The unreadable file is never written.
    [[nodiscard]] bool save(std::string const& path, std::string* error = nullptr) const;
    // The zone index that MenuBackground names, or -1.
    [[nodiscard]] int menu_backdrop_zone() const;

    bool operator==(Config const&) const = default;
};

// "<place>.<level>" in decimal.
[[nodiscard]] std::string best_key(int place, int level);
// The stored best time of a stage in frames, 0 when there is none.
[[nodiscard]] int best_time(Config const& config, int place, int level);
// Stores a positive run time when the stage has no best yet or it beats the
// best; true when it was stored.
bool record_best(Config& config, int place, int level, int frames);

}  // namespace quarvel
