#pragma once
// The shell's side of the menu: the hook record through which alone the menu
// acts on the game and the application, and the few menu fields the shell
// reads and writes. The pages themselves are not in this build, so the menu
// never opens: `page` stays 0 and every page request is refused.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "runtime/stage_select.h"

namespace quarvel {

struct Config;

namespace mod_packs {
struct Pack;
}

namespace jukebox {
// The music player's state as the menu shows it.
struct Status {
    bool booted = false;
    bool ready = false;
    int current = 0;
    int last = 0;
    bool fading = false;
    double seconds = 0;
};
struct Keys;
}  // namespace jukebox

class Menu {
public:
    // Slots 0 to 41, in slot order; slots 6 and 7 stay empty.
    struct Hooks {
        std::function<void()> apply_video;                                                 // 0
        std::function<void()> quit;                                                        // 1
        std::function<void()> start_game;                                                  // 2
        std::function<void()> sound_test;                                                  // 3
        std::function<void()> back_to_title;                                               // 4
        std::function<int()> gamepad_count;                                                // 5
        std::function<void()> unused6;                                                     // 6
        std::function<void()> unused7;                                                     // 7
        std::function<std::string(int)> gamepad_name;                                      // 8
        std::function<std::string()> new_version;                                          // 9
        std::function<void()> open_release_page;                                           // 10
        std::function<void()> reset_awards;                                                // 11
        std::function<void()> export_sprites;                                              // 12
        std::function<void(stage_select::Request const&)> start_time_attack;               // 13
        std::function<void(stage_select::Request const&, bool)> start_level;               // 14
        std::function<void()> take_title_snapshot;                                         // 15
        std::function<void()> end_intro;                                                   // 16
        std::function<void(int)> save_slot;                                                // 17
        std::function<void(int)> load_slot;                                                // 18
        std::function<std::string(int)> slot_caption;                                      // 19
        std::function<std::string()> state_refusal;                                        // 20
        std::function<std::vector<mod_packs::Pack> const*()> mod_pack_list;                // 21
        std::function<void()> update_mods_changed;                                         // 22
        std::function<void()> reload_mods;                                                 // 23
        std::function<bool()> mods_changed;                                                // 24
        std::function<SDL_Texture*(mod_packs::Pack const&, float*, float*)> pack_preview;  // 25
        std::function<void(unsigned char)> music_play;                                     // 26
        std::function<void()> music_stop;                                                  // 27
        std::function<void()> music_fade;                                                  // 28
        std::function<void(int)> music_step;                                               // 29
        std::function<jukebox::Status()> music_status;                                     // 30
        std::function<bool(unsigned char)> music_has_mod;                                  // 31
        std::function<jukebox::Keys const*()> music_keys;                                  // 32
        std::function<void()> speedrun_start;                                              // 33
        std::function<void()> speedrun_reset;                                              // 34
        std::function<void()> netplay_host;                                                // 35
        std::function<void()> netplay_join;                                                // 36
        std::function<void()> netplay_leave;                                               // 37
        std::function<std::string()> netplay_status;                                       // 38
        std::function<bool()> netplay_running;                                             // 39
        std::function<SDL_Texture*(stage_select::Request const&, float*, float*, bool*)>
            stage_preview;                                                // 40
        std::function<SDL_Texture*(int, float*, float*)> character_card;  // 41
    };

    Hooks hooks;
    Config* config = nullptr;  // the rows read and write the settings through it
    bool fade = false;         // page changes fade
    std::vector<std::string> character_names;
    int page = 0;  // 0 while closed, 1 the front page
    int home_page = 1;
    bool editing_text = false;  // a text field is being edited
    bool game_started = false;  // written by the drawing pass every pass
    SDL_Texture* backdrop = nullptr;

    [[nodiscard]] bool is_open() const { return page != 0; }
    void open_front() {}
    void toggle() {}
    void close() { page = 0; }
    void show_achievements() {}
    // No page is built, so every name is refused.
    [[nodiscard]] bool show_page(std::string const&) { return false; }
    [[nodiscard]] std::string page_name() const { return {}; }
    void front_changed() {}
    [[nodiscard]] bool on_key(unsigned int) { return false; }
    [[nodiscard]] bool on_pad(unsigned char) { return false; }
    void on_text(char const*) {}
    void on_pad_trigger(char const*) {}
    void on_touch_down(float, float) {}
    void on_touch_up() {}
    [[nodiscard]] int zoom() const { return 0; }
};

}  // namespace quarvel
