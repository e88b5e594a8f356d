#pragma once
// The front-end menu: the page shown, its rows, the selection, text editing,
// key capture, the touch targets of the last drawn frame and the hook record
// through which alone the menu acts on the game and the application.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/ui.h"
#include "runtime/stage_select.h"

namespace quarvel {

struct Config;

namespace ghost {
enum class Mode : std::int32_t;
}

namespace mod_packs {
struct Pack;
}

namespace achievements {
class Tracker;
struct Achievement;
}  // namespace achievements

// An award card's description: a locked collect award that has found some
// of its values ends with " (found of count)".
[[nodiscard]] std::string award_description(achievements::Achievement const& award);

namespace jukebox {

// One entry of the music page's track list.
struct Track {
    std::uint8_t id = 0;  // sound-test number the game's driver plays
    std::string name;     // at most 32 printable characters
};

// What happens when a track ends: 0 loop, 1 once, 2 play the next one.
using Repeat = int;
[[nodiscard]] char const* repeat_name(Repeat repeat);

// The player's state as the music page shows it.
struct Status {
    bool booted = false;     // the private machine takes requests
    bool failed = false;     // booting gave up
    std::uint8_t track = 0;  // playing now; 0 none
    std::uint8_t last = 0;   // started last, kept after a stop
    bool playing = false;
    bool fading = false;
    bool replaced = false;  // a music mod plays its replacement of `track`
    double seconds = 0;     // play time of `track`
};

// What the sound chips play, for the music page's keyboard.
struct Keys {
    struct Note {
        std::int32_t note = -1;  // MIDI note number (69 is 440 Hz); -1 none
        float level = 0;         // 0 to 1
    };
    Note fm[6];
    Note psg[3];
    std::uint8_t flash[32] = {};    // per drum sample: 255 when struck, falling by 16 a frame
    std::uint8_t channel[32] = {};  // PWM channel that struck the sample last
};

}  // namespace jukebox

class Menu {
public:
    enum class Page : int {
        none = 0,
        front,
        main,
        options,
        video,
        sound,
        input,
        extras,
        controls,
        keys,
        timeattack,
        awards,
        cheats,
        states,
        statekeys,
        lobby,
        mods,
        modinfo,
        music,
        speedrun,
        gameplay,
        netplay,
        levelselect,
    };
    static constexpr int kPageCount = 23;

    struct Item {
        std::string label;
        std::function<std::string()> value;  // set: the row shows a value
        std::function<void(int)> change;     // 0 activate, +1 next, -1 previous
        std::string note;
        bool skip = false;        // headings and information rows
        bool enter_zero = false;  // Enter passes 0 although the row has a value
    };

    struct Hit {
        SDL_FRect rect{};  // window pixels
        int row = 0;       // -1 action only, -2 scroll up, -3 scroll down
        float prev_x = 0;  // the value's left arrow; `prev_w` 0 means none
        float prev_w = 0;
        std::function<void()> action;
    };

    // Slots 0 to 41, in slot order. Every slot may be empty.
    struct Hooks {
        std::function<void()> apply_video;                                                // 0
        std::function<void()> quit;                                                       // 1
        std::function<void()> start_game;                                                 // 2
        std::function<void()> sound_test;                                                 // 3
        std::function<void()> back_to_title;                                              // 4
        std::function<int()> gamepad_count;                                               // 5
        std::function<std::string()> shared_folder;                                       // 6
        std::function<void()> request_storage;                                            // 7
        std::function<std::string(int)> gamepad_name;                                     // 8
        std::function<std::string()> newer_version;                                       // 9
        std::function<void()> open_release_page;                                          // 10
        std::function<void()> reset_awards;                                               // 11
        std::function<void()> export_sprites;                                             // 12
        std::function<void(stage_select::Request const&)> start_time_attack;              // 13
        std::function<void(stage_select::Request const&, bool)> start_level_select;       // 14
        std::function<void()> front_closed;                                               // 15
        std::function<void()> end_intro;                                                  // 16
        std::function<void(int)> save_slot;                                               // 17
        std::function<void(int)> load_slot;                                               // 18
        std::function<std::string(int)> slot_caption;                                     // 19
        std::function<std::string()> states_refusal;                                      // 20
        std::function<std::vector<mod_packs::Pack>*()> mod_packs;                         // 21
        std::function<void()> update_mods_changed;                                        // 22
        std::function<void()> reload_mods;                                                // 23
        std::function<bool()> mods_changed;                                               // 24
        std::function<SDL_Texture*(mod_packs::Pack const&, float*, float*)> mod_preview;  // 25
        std::function<void(std::uint8_t)> music_play;                                     // 26
        std::function<void()> music_stop;                                                 // 27
        std::function<void()> music_fade;                                                 // 28
        std::function<void(int)> music_next;                                              // 29
        std::function<jukebox::Status()> music_status;                                    // 30
        std::function<bool(std::uint8_t)> track_has_mod;                                  // 31
        std::function<jukebox::Keys const*()> music_keys;                                 // 32
        std::function<void()> start_run;                                                  // 33
        std::function<void()> reset_run;                                                  // 34
        std::function<void()> netplay_host;                                               // 35
        std::function<void()> netplay_join;                                               // 36
        std::function<void()> netplay_leave;                                              // 37
        std::function<std::string()> netplay_status_text;                                 // 38
        std::function<bool()> netplay_active;                                             // 39
        // The state: 1 the stage's own picture is ready, 0 being made, 2 failed.
        std::function<SDL_Texture*(stage_select::Request const&, float*, float*, int*)>
            stage_preview;                                                // 40
        std::function<SDL_Texture*(int, float*, float*)> character_card;  // 41
    };

    // Where the game picture is drawn, its size in game pixels and its left
    // widescreen columns; set each frame by the shell.
    SDL_FRect picture{};
    int picture_w = 320;
    int picture_h = 224;
    int picture_left = 0;
    bool past_intro = true;  // set by the shell before each frame's drawing
    bool start_pressed = false;
    SDL_Texture* backdrop = nullptr;  // not owned
    float backdrop_w = 0;
    float backdrop_h = 0;
    ui::Color backdrop_tint{255, 255, 255, 255};
    ui::Color backdrop_accent{255, 255, 255, 255};
    Hooks hooks;
    Config* config = nullptr;  // not owned
    Page page = Page::none;    // none: the menu is closed
    Page return_page = Page::main;
    int keys_player = 0;    // 0 player 1, 1 player 2
    bool keys_pad = false;  // gamepad buttons rather than keyboard keys
    std::string capture;    // the binding waiting for a key or button
    bool confirm_pending = false;
    std::vector<std::string> character_names;
    std::vector<jukebox::Track> music_tracks;
    Page music_back = Page::sound;
    std::size_t mod_index = 0;
    bool mods_changed = false;
    std::vector<std::string> lines;
    std::vector<Item> items;
    int cursor = 0;
    int scroll = 0;
    int award_rows = 1;
    float award_pitch = 0;
    std::vector<Hit> hits;
    float touch_y = 0;
    float touch_travel = 0;
    float selection_time = 0;
    bool fade_enabled = false;
    std::uint64_t fade_start = 0;  // SDL ticks in ms of the last page change; 0 none
    // A scripted run's frame count when it is not -1: the fade then counts
    // frames, not SDL ticks, so a scripted run's pictures do not depend on
    // how fast the build is. fade_start then holds this count + 1.
    std::int64_t fade_frames = -1;
    std::string* edit_target = nullptr;  // not owned
    std::string edit_backup;
    char const* edit_allowed = "";
    std::size_t edit_max = 0;
    std::function<void()> edit_done;
    std::string port_text;

    // The TIME ATTACK or LEVEL SELECT page's settings and rows, for the
    // showcase that draws it; rebound whenever one of the two is built.
    struct Showcase {
        bool time_attack = false;
        int* place = nullptr;  // null: nothing is bound
        int* level = nullptr;
        int* time = nullptr;
        int* leader = nullptr;
        int* partner = nullptr;
        bool* players = nullptr;
        bool* no_partner = nullptr;    // LEVEL SELECT only
        ghost::Mode* ghost = nullptr;  // TIME ATTACK only
        int place_row = -1;
        int level_row = -1;
        int time_row = -1;
        int leader_row = -1;
        int partner_row = -1;
        int best_row = -1;
        int ghost_row = -1;
        int players_row = -1;
        int start_row = -1;
        int back_row = -1;
        float scroll[2] = {};  // pixels by which each pane is scrolled; kept across builds
    };
    Showcase showcase;

    [[nodiscard]] bool is_open() const { return page != Page::none; }

    // Model.
    void set_page(Page p);
    [[nodiscard]] bool show_page(std::string const& name);
    void open_front();
    void close();
    void toggle();
    void leave_mods();
    void refresh();
    void show_achievements();
    [[nodiscard]] std::string page_name() const;
    [[nodiscard]] static Page parent_of(Page p);
    [[nodiscard]] static bool is_row_page(Page p);
    [[nodiscard]] static bool is_list_page(Page p);
    [[nodiscard]] std::string selected_value() const;
    [[nodiscard]] std::string selected_label() const;
    [[nodiscard]] std::string selected_note() const;
    [[nodiscard]] int zoom() const;
    [[nodiscard]] std::vector<std::pair<int, SDL_FRect>> drawn_rows() const;

    // Input.
    [[nodiscard]] bool on_key(unsigned key);
    [[nodiscard]] bool on_pad(std::uint8_t button);
    [[nodiscard]] bool on_pad_trigger(char const* name);
    bool on_touch_down(float x, float y);
    bool on_touch_up();
    bool on_text(char const* text);
    void move(int delta);
    void activate(int dir);
    void back_out();
    void begin_edit(std::string* target, char const* allowed, std::size_t max_len,
                    std::function<void()> done);
    void end_edit(bool keep);
    bool edit_key(int op);
    [[nodiscard]] std::string* capture_target(std::string const& name) const;
    void bind_pad(std::string const& name);

    // Drawing.
    // The awards page draws from `awards` every frame.
    void draw(ui::Ui& ui, achievements::Tracker& awards);
    void draw_options(ui::Ui& ui);
    // The title `draw_options` gives the page.
    [[nodiscard]] std::string list_title() const;
    void draw_row_page(ui::Ui& ui, char const* hint);
    void set_picture(SDL_FRect const& rect, int w, int h, int left);
    void set_backdrop(SDL_Texture* texture, float w, float h, ui::Color tint, ui::Color accent);
    [[nodiscard]] bool backdrop_on() const;
    [[nodiscard]] ui::Color accent() const;
    // The page's backdrop picture with its tint, or the plain colour, over
    // `r`; the tint or colour leaves out the whole pixels of `holes`, which
    // the caller covers with opaque drawing next.
    void fill(ui::Ui& ui, SDL_FRect const& r, ui::Color plain, std::uint8_t alpha,
              std::span<SDL_FRect const> holes = {}) const;
    [[nodiscard]] SDL_FRect picture_rect(ui::Ui& ui) const;
    [[nodiscard]] SDL_FRect title_box(ui::Ui& ui) const;
    [[nodiscard]] static float title_picture_y(float y, float w, float h);

    // Front, main and options pages.
    void build_front();
    void build_main();
    void build_options();
    void front_changed();

    // Settings, controls, states and feature pages.
    void build_video();
    void build_sound();
    void build_input();
    void build_extras();
    void build_controls();
    void build_keys();
    void build_states();
    void build_state_keys();
    void build_lobby();
    void build_tether();
    void build_cheats();
    void build_speedrun();
    void build_netplay();
    void build_mods();
    void build_mod_info();
    void build_time_attack();
    void build_level_select();
    // `no_partner` is null on TIME ATTACK.
    void add_character_rows(int* leader, int* partner, bool* no_partner);
    void add_players_row(bool* players);
    // The stage the bound page would start; the default request when unbound.
    [[nodiscard]] stage_select::Request showcase_request() const;
    // LEVEL SELECT with NONE chosen where NONE is offered.
    [[nodiscard]] bool showcase_no_partner() const;
    [[nodiscard]] std::vector<int> showcase_levels() const;
    [[nodiscard]] std::string showcase_level_label(int level) const;
    // The two stage pages, drawn in place of a list; records this frame's targets.
    void draw_showcase(ui::Ui& ui);
    // The MUSIC PLAYER page: transport rows, the two settings, the game's own
    // sound test, one row per track of `music_tracks` and BACK.
    void build_music();
    // "auto", "keyboard", "pad1".."padN", "none".
    [[nodiscard]] std::vector<std::string> device_choices() const;
    [[nodiscard]] static SDL_FRect push_start_box(SDL_FRect const& picture, int w, int h, int left);
    void draw_front(ui::Ui& ui);
    // The music page's panel beside the list: a keyboard per sound-chip voice
    // and a band of drum pads.
    void draw_music_keys(ui::Ui& ui, SDL_FRect const& area, jukebox::Keys const& keys);
    // The AWARDS page; stores the clamped `scroll`, `award_rows` and `award_pitch`.
    void draw_achievements(ui::Ui& ui, achievements::Tracker& tracker);

private:
    // The row of each pack of the list the mods page was last built from.
    std::vector<int> mod_rows_;

    void reset_page_state();
    void start_fade(Page old_page);
    // The fade's clock: the scripted frames + 1, else SDL ticks in ms.
    [[nodiscard]] std::uint64_t fade_now() const;
    void build_page(Page p, Page old_page);
};

// A button choice: the name stored in the settings and the label shown.
struct ButtonChoice {
    char const* name;
    char const* label;
};
// The emulated pad's buttons in row order: action name and what it does.
inline constexpr ButtonChoice kPadButtons[12] = {
    {"up", "LOOK UP"},
    {"down", "CROUCH"},
    {"left", "MOVE LEFT"},
    {"right", "MOVE RIGHT"},
    {"a", "PULL PARTNER IN - 10 RINGS"},
    {"b", "HOLD PARTNER STILL"},
    {"c", "JUMP"},
    {"x", "NOT USED BY THIS GAME"},
    {"y", "NOT USED BY THIS GAME"},
    {"z", "NOT USED BY THIS GAME"},
    {"start", "PAUSE"},
    {"mode", "NOT USED BY THIS GAME"},
};
// FAST FORWARD PAD's and the state buttons' choices, in cycle order.
inline constexpr ButtonChoice kFastForwardButtons[8] = {
    {"righttrigger", "RIGHT TRIGGER"},   {"lefttrigger", "LEFT TRIGGER"},
    {"rightstick", "RIGHT STICK CLICK"}, {"leftstick", "LEFT STICK CLICK"},
    {"guide", "GUIDE / HOME / PS"},      {"touchpad", "TOUCHPAD CLICK"},
    {"misc1", "SHARE / CAPTURE"},        {"none", "NONE"},
};
// MENU BUTTON's choices, in cycle order.
inline constexpr ButtonChoice kMenuButtons[5] = {
    {"leftstick", "LEFT STICK CLICK"}, {"rightstick", "RIGHT STICK CLICK"},
    {"guide", "GUIDE / HOME / PS"},    {"touchpad", "TOUCHPAD CLICK"},
    {"misc1", "SHARE / CAPTURE"},
};

// The text shown for a device setting ("auto", "keyboard", "pad2", ...).
[[nodiscard]] std::string device_label(Menu::Hooks const& hooks, std::string const& value);
// The fast-forward choice named exactly `name`, or null.
[[nodiscard]] ButtonChoice const* pad_choice(std::string const& name);
// Some action of either player's gamepad is bound to exactly `name`.
[[nodiscard]] bool bound_to_game(Config const& config, std::string const& name);

// Every byte through toupper; bytes from 0x80 (UTF-8) are kept as they are.
[[nodiscard]] std::string upper(std::string text);

// Greedy word wrap at `separator`; a word wider than `width` stands alone.
[[nodiscard]] std::vector<std::string> wrap_lines(ui::Ui& ui, ui::Font font,
                                                  std::string const& text, float width,
                                                  std::string const& separator);

}  // namespace quarvel
