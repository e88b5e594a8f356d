// The settings, controls, save-state and feature pages of the menu: their
// builders and the small helpers of the device and button rows.
#include "frontend/menu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "frontend/award_art.h"
#include "frontend/jukebox.h"
#include "runtime/backdrop.h"
#include "runtime/cheats.h"
#include "runtime/config.h"
#include "runtime/ghost.h"
#include "runtime/level_select.h"
#include "runtime/mod_packs.h"
#include "runtime/speedrun.h"
#include "runtime/stage_select.h"
#include "runtime/tether.h"

namespace quarvel {
namespace {

using Page = Menu::Page;
using Item = Menu::Item;

// Indexed with the AspectMode value cast to int, so the names must stand in the enum's order.
// CUSTOM comes last, at 5, because the ASPECT RATIO row wraps over the first five and can show
// CUSTOM but not step to it.
constexpr char const* kAspectNames[] = {"AUTO", "4:3", "16:9", "16:10", "21:9", "CUSTOM"};
// Indexed with the ScaleMode value cast to int. The SCALING row wraps over 3, so a mode added to
// the enum needs a name here and a larger count there.
constexpr char const* kScaleNames[] = {"INTEGER", "FIT", "STRETCH"};
constexpr char const* kWindowNames[] = {"WINDOW", "BORDERLESS", "FULLSCREEN"};
constexpr char const* kTouchNames[] = {"AUTO", "ON", "OFF"};
// Four names in the order of speedrun::Corner's values. The corner rows mask their index with 3,
// which relies on there being exactly four.
constexpr char const* kCornerNames[] = {"TOP LEFT", "TOP RIGHT", "BOTTOM LEFT", "BOTTOM RIGHT"};

char const* on_off(bool on) { return on ? "ON" : "OFF"; }

// (v + s) wrapped into 0..n-1 both ways.
constexpr int wrap(int v, int s, int n) {
    // The remainder takes the sign of the dividend, so -1 % 5 is -1 and not 4; adding n once
    // brings it back into range, as r is already above -n. This also pulls in a v that starts
    // outside 0..n-1. n must be positive.
    int r = (v + s) % n;
    if (r < 0) r += n;
    return r;
}
// The first two cases start outside the range, as the CUSTOM aspect does with value 5 and n = 5:
// right gives 6 % 5 = 1, which is 4:3, and left gives 4, which is 21:9.
static_assert(wrap(5, 1, 5) == 1 && wrap(5, -1, 5) == 4 && wrap(4, 1, 5) == 0);

// Indexes a name table, clamped into it.
template <std::size_t N>
char const* name_at(char const* const (&names)[N], int index) {
    // The index often comes from a stored setting. A value beyond the table shows its first or
    // last name instead of reading past the array.
    return names[std::clamp(index, 0, static_cast<int>(N) - 1)];
}

// Builds a row that acts on Enter. A row's change gets 0 for Enter and -1 or +1 for Left and
// Right, and the filter here drops the two steps. run is called without a test, so it must hold a
// function.
Item action(std::string label, std::function<void()> run, std::string note = {}) {
    Item item;
    item.label = std::move(label);
    item.note = std::move(note);
    item.change = [run = std::move(run)](int dir) {
        if (dir == 0) run();
    };
    return item;
}

// Builds an ON/OFF row over a bool owned elsewhere, here a Config field. The row keeps the
// pointer, so the Config must outlive the menu's items. Left and Right both flip the value, while
// a 0 does nothing.
Item toggle_row(std::string label, bool* member, std::string note = {},
                std::function<void()> after = {}) {
    Item item;
    item.label = std::move(label);
    item.note = std::move(note);
    // Read through the pointer whenever the text is asked for, so the row also shows a change made
    // from somewhere else.
    item.value = [member] { return std::string(on_off(*member)); };
    item.change = [member, after = std::move(after)](int dir) {
        if (dir == 0) return;
        *member = !*member;
        // Runs after the flip, so a callback that reads the setting finds the new value. An empty
        // one is allowed and is what most callers pass.
        if (after) after();
    };
    return item;
}

// A value row whose step is `step(s)` for s = -1 or +1.
Item step_row(std::string label, std::function<std::string()> value, std::function<void(int)> step,
              std::string note = {}) {
    Item item;
    item.label = std::move(label);
    item.note = std::move(note);
    item.value = std::move(value);
    // Filters out 0, so the step functions passed in can count on a direction and need not handle
    // Enter themselves.
    item.change = [step = std::move(step)](int dir) {
        if (dir != 0) step(dir);
    };
    return item;
}

// A row that opens a page on Enter only, showing a value.
Item door_row(std::string label, std::function<std::string()> value, std::function<void()> open,
              std::string note = {}) {
    // Built on action(), so Left and Right stay without effect. A row that shows a value and also
    // acts on 0 sets enter_zero; the same pair of settings is made by hand for the key, address
    // and pack rows below.
    Item item = action(std::move(label), std::move(open), std::move(note));
    item.value = std::move(value);
    item.enter_zero = true;
    return item;
}

// A row for a 0..100 setting in steps of 5. The clamp, and not a wrap, ends the range: from 98 a
// step right gives 103, cut to 100, and the next step left gives 95.
Item level_row(std::string label, int* member, bool percent) {
    return step_row(
        std::move(label),
        [member, percent] { return std::to_string(*member) + (percent ? "%" : ""); },
        [member](int s) { *member = std::clamp(*member + 5 * s, 0, 100); });
}

// An empty string stands for a key that is not bound and is shown as a dash.
std::string key_text(std::string const& key) { return key.empty() ? "-" : upper(key); }

// Falls back to the stored name in capitals when the table does not know it, so a name typed into
// the settings is still shown as it stands.
std::string choice_label(std::string const& name) {
    ButtonChoice const* choice = pad_choice(name);
    return choice != nullptr ? choice->label : upper(name);
}

// An unknown name gives 0, the same as the first choice. A step from a value that is not in the
// table therefore starts at the table's beginning.
template <std::size_t N>
int index_of(ButtonChoice const (&choices)[N], std::string const& name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == choices[i].name) return static_cast<int>(i);
    }
    return 0;
}

// The next free fast-forward choice from `current`: "none" is always free;
// any other choice is taken when `taken` says so.
template <typename Taken>
std::string next_free_button(std::string const& current, int s, Taken taken) {
    // Walks the ring of eight choices from the one after current; the + 8 keeps the dividend
    // positive, so left from 0 gives (0 - 1 + 8) % 8 = 7. The eighth step is back at the start,
    // which means the current choice is returned when nothing else is free. The table must hold at
    // least eight entries.
    int e = index_of(kFastForwardButtons, current);
    for (int i = 0; i < 8; ++i) {
        e = (e + s + 8) % 8;
        std::string const candidate = kFastForwardButtons[e].name;
        if (candidate == "none" || !taken(candidate)) return candidate;
    }
    // Reached when all eight candidates were refused, the current one among them.
    return "none";
}

}  // namespace

// Turns a stored device value into the text of the DEVICE row. The fixed words come first, then
// the numbered pads, and a value of any other form is shown in capitals.
std::string device_label(Menu::Hooks const& hooks, std::string const& value) {
    if (value == "auto") return "AUTO";
    if (value == "none") return "NONE";
    if (value == "keyboard") return "KEYBOARD";
    // rfind with position 0 can match only at the start, so this tests for the prefix "pad"
    // without searching the rest of the string.
    if (value.rfind("pad", 0) == 0) {
        std::string const rest = value.substr(3);
        // Stored pads count from 1 while gamepad_name counts from 0: "pad2" asks for index 1. When
        // the hook is not set or gives an empty name, the row falls back to "PAD 2".
        int const n = std::atoi(rest.c_str());
        if (hooks.gamepad_name) {
            std::string const name = hooks.gamepad_name(n - 1);
            if (!name.empty()) return upper(name);
        }
        return "PAD " + rest;
    }
    return upper(value);
}

// Looks a button up by its stored name and returns a pointer into kFastForwardButtons, or null for
// a name not in it. The caller owns nothing. The save, load, rewind and game button rows use this
// same table for their labels.
ButtonChoice const* pad_choice(std::string const& name) {
    for (ButtonChoice const& choice : kFastForwardButtons) {
        if (name == choice.name) return &choice;
    }
    return nullptr;
}

// Tells whether a pad button already plays a part in the game. The maps go from action to button,
// so the values have to be searched one by one. Both players' maps count: a button that player 2
// uses is taken for player 1's shortcuts too.
bool bound_to_game(Config const& config, std::string const& name) {
    for (auto const* map : {&config.input_pads, &config.input_pads2}) {
        for (auto const& [action_name, button] : *map) {
            if (button == name) return true;
        }
    }
    return false;
}

// The order here is the order in which the DEVICE rows step. With two pads it is auto, keyboard,
// pad1, pad2, none; without the count hook the pads are left out. The pads are counted on every
// call, so the list can differ from one step to the next.
std::vector<std::string> Menu::device_choices() const {
    std::vector<std::string> choices{"auto", "keyboard"};
    int const pads = hooks.gamepad_count ? hooks.gamepad_count() : 0;
    for (int i = 1; i <= pads; ++i) choices.push_back("pad" + std::to_string(i));
    choices.push_back("none");
    return choices;
}

// ---- Video and sound ----

void Menu::build_video() {
    // Cleared before the test for a config, so without one the page is left empty instead of
    // keeping another page's rows. The rows built below hold raw pointers to the Config and to
    // this menu, and both must outlive them.
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // The hook is tested when a row is changed and not when the page is built. The lambda is
    // handed to the rows whose setting has to reach the video output at once: SMOOTHING, SCREEN
    // and V-SYNC.
    auto apply = [this] {
        if (hooks.apply_video) hooks.apply_video();
    };
    items.push_back(toggle_row("WIDESCREEN", &c->video_widescreen));
    items.push_back(toggle_row("WIDE HUD", &c->video_widescreen_hud,
                               "score, time and rings at the screen edge"));
    items.push_back(toggle_row("SMOOTH START", &c->video_smooth_start,
                               "characters glide into place as a level starts"));
    items.push_back(step_row(
        "ASPECT RATIO",
        [c] {
            return std::string(name_at(kAspectNames, static_cast<int>(c->video_viewport.aspect)));
        },
        [c](int s) {
            // The custom ratio comes only from the settings file; stepping
            // leaves it.
            c->video_viewport.aspect =
                static_cast<AspectMode>(wrap(static_cast<int>(c->video_viewport.aspect), s, 5));
        }));
    items.push_back(step_row(
        "SCALING",
        [c] {
            return std::string(name_at(kScaleNames, static_cast<int>(c->video_viewport.scale)));
        },
        [c](int s) {
            c->video_viewport.scale =
                static_cast<ScaleMode>(wrap(static_cast<int>(c->video_viewport.scale), s, 3));
        }));
    items.push_back(toggle_row("SMOOTHING", &c->video_filter_linear, {}, apply));
    items.push_back(step_row(
        "SCREEN",
        [c] { return std::string(name_at(kWindowNames, static_cast<int>(c->video_window_mode))); },
        [c, apply](int s) {
            // Stored before apply() runs: the hook takes no argument, so the new mode has to be in
            // the config by then.
            c->video_window_mode =
                static_cast<WindowMode>(wrap(static_cast<int>(c->video_window_mode), s, 3));
            apply();
        }));
    items.push_back(toggle_row("V-SYNC", &c->video_vsync, {}, apply));
    items.push_back(
        toggle_row("SHOW FPS", &c->video_show_fps, "frame rate and emulation time in a corner"));
    items.push_back(step_row(
        "MENU SIZE",
        [c] {
            static constexpr char const* kSizes[] = {"NORMAL", "LARGE", "EXTRA LARGE"};
            // A negative size means automatic. The text then names the size that
            // menu_size_default() gives, for example "AUTO (LARGE)" when it returns 1.
            if (c->video_menu_size < 0)
                return std::string("AUTO (") + name_at(kSizes, menu_size_default()) + ")";
            return std::string(name_at(kSizes, c->video_menu_size));
        },
        [c](int s) {
            // Two's-complement bits: -1, 0, 1, 2 and round again.
            auto const sum = static_cast<unsigned>(c->video_menu_size + s + 1);
            // Going right from 2 the sum is 4, masked to 0, which gives -1 for AUTO. Going left
            // from -1 the sum is -1, whose low two bits are 3, which gives 2.
            c->video_menu_size = static_cast<int>(sum & 3u) - 1;
        }));
    items.push_back(action("BACK", [this] { set_page(Page::options); }));
}

void Menu::build_sound() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // The sound rows write the settings and call no hook afterwards, so whatever plays the sound
    // has to read the config for itself.
    items.push_back(toggle_row("SOUND", &c->audio_enabled));
    items.push_back(level_row("VOLUME", &c->audio_volume, false));
    items.push_back(level_row("MUSIC", &c->audio_music_volume, false));
    items.push_back(level_row("EFFECTS", &c->audio_effects_volume, false));
    items.push_back(action(
        "MUSIC PLAYER", [this] { set_page(Page::music); }, "the game's songs"));
    items.push_back(action("BACK", [this] { set_page(Page::options); }));
}

// ---- Input and extras ----

void Menu::build_input() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // The setting is a plain int in 0..2 that indexes kTouchNames. An int outside it is shown
    // clamped, and the next step wraps it back into range.
    items.push_back(step_row(
        "TOUCH PAD", [c] { return std::string(name_at(kTouchNames, c->input_touch_controls)); },
        [c](int s) { c->input_touch_controls = wrap(c->input_touch_controls, s, 3); }));
    // Two layouts, so the direction does not matter. Zero is CLASSIC and every other value counts
    // as the second layout, from which a step leads back to 0.
    items.push_back(step_row(
        "TOUCH LAYOUT",
        [c] { return std::string(c->input_touch_layout != 0 ? "TARVOSS CD" : "CLASSIC"); },
        [c](int) { c->input_touch_layout = c->input_touch_layout != 0 ? 0 : 1; },
        "TARVOSS CD: one big jump button, as in its mobile version"));
    items.push_back(level_row("TOUCH OPACITY", &c->input_touch_opacity, true));
    // level_row() takes no note, so it is set on the row just pushed. This line must stay directly
    // behind its push_back, or the note lands on another row.
    items.back().note = "the on-screen controls at rest";
    items.push_back(level_row("PRESSED OPACITY", &c->input_touch_pressed_opacity, true));
    items.back().note = "and while held";
    items.push_back(step_row(
        "TOUCH STICK", [c] { return std::string(c->input_touch_stick ? "JOYSTICK" : "D-PAD"); },
        [c](int) { c->input_touch_stick = !c->input_touch_stick; }, "the on-screen directions"));
    items.push_back(toggle_row("TOUCH FAST FORWARD", &c->input_touch_fast_forward,
                               "an on-screen button for it"));
    // With two modes the low bit does the wrapping: from 0 a step left gives -1, and -1 & 1 is 1,
    // which is TOGGLE.
    items.push_back(step_row(
        "FAST FORWARD",
        [c] { return std::string(c->input_fast_forward_mode == 1 ? "TOGGLE" : "HOLD"); },
        [c](int s) { c->input_fast_forward_mode = (c->input_fast_forward_mode + s) & 1; },
        "not in TIME ATTACK"));
    items.push_back(step_row(
        "FAST FORWARD SPEED",
        [c] {
            int const v = c->input_fast_forward_speed;
            return std::string(v == 0 ? "2X" : v == 1 ? "4X" : "MAX");
        },
        [c](int s) { c->input_fast_forward_speed = wrap(c->input_fast_forward_speed, s, 3); }));
    items.push_back(toggle_row("6-BUTTON PAD", &c->input_six_button_pad));
    items.push_back(action("BACK", [this] { set_page(Page::options); }));
}

void Menu::build_extras() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // Shows ON when a built-in cheat is enabled or the code text is not empty. Whether that text
    // can be parsed is not asked here; the cheats page shows it.
    items.push_back(door_row(
        "CHEATS",
        [c] { return std::string(on_off(!c->cheats_enabled.empty() || !c->cheats_codes.empty())); },
        [this] { set_page(Page::cheats); }));
    items.push_back(door_row(
        "LOBBY SHORTCUTS", [c] { return std::string(on_off(c->lobby_shortcuts)); },
        [this] { set_page(Page::lobby); }, "pick your partner and the time of day"));
    items.push_back(door_row(
        "SPEEDRUN",
        [c] {
            return std::string(
                on_off(c->speedrun_timer || c->speedrun_splits || c->speedrun_input_display));
        },
        [this] { set_page(Page::speedrun); }, "timer, splits and input display"));
    items.push_back(door_row(
        "MODS",
        [this] {
            // Asked for again whenever the value is read, so the count follows packs that are
            // switched on or off. Both a hook that is not set and a null list count as no packs
            // and end as "NONE".
            std::vector<mod_packs::Pack> const* packs =
                hooks.mod_packs ? hooks.mod_packs() : nullptr;
            long const on = packs == nullptr
                                ? 0
                                : std::count_if(packs->begin(), packs->end(),
                                                [](mod_packs::Pack const& p) { return p.enabled; });
            return on > 0 ? std::to_string(on) + " ON" : std::string("NONE");
        },
        [this] { set_page(Page::mods); }));
    items.push_back(step_row(
        "MENU FONT", [c] { return std::string(c->video_menu_font_game ? "GAME" : "PIXEL"); },
        [c](int) { c->video_menu_font_game = !c->video_menu_font_game; },
        "the game's own letters"));
    items.push_back(step_row(
        "MENU BACKGROUND",
        [c] {
            // The setting is stored as a name. "Plain" is tested first because it is not a zone;
            // after that a negative zone number means the background cycles, and any other number
            // indexes backdrop_specs().
            if (c->video_menu_background == "Plain") return std::string("PLAIN");
            int const z = c->menu_backdrop_zone();
            if (z < 0) return std::string("CYCLE");
            return backdrop_specs()[static_cast<std::size_t>(z)].title;
        },
        [c](int s) {
            // The ring is Cycle, then the zones in menu order, then Plain, so a step left from
            // Cycle leads to Plain. It holds the names that are stored, not the titles that are
            // shown.
            std::vector<std::string> choices{"Cycle"};
            for (int zone : backdrop_menu_order)
                choices.push_back(backdrop_specs()[static_cast<std::size_t>(zone)].name);
            choices.push_back("Plain");
            std::string const now = parse_menu_background(c->video_menu_background);
            auto const found = std::find(choices.begin(), choices.end(), now);
            // A name that is not in the ring counts as Cycle, so a step right from it gives the
            // first zone.
            int const at = found == choices.end() ? 0 : static_cast<int>(found - choices.begin());
            c->video_menu_background =
                choices[static_cast<std::size_t>(wrap(at, s, static_cast<int>(choices.size())))];
        },
        "the game's zones behind it"));
    items.push_back(toggle_row("DUMP GRAPHICS", &c->mods_dump_graphics,
                               "save the graphics drawn to Mods/Textures/Dump"));
    items.push_back(action(
        "EXPORT SPRITES",
        [this] {
            if (hooks.export_sprites) hooks.export_sprites();
        },
        "every frame of the characters, to Mods/Textures/Sheets"));
    items.push_back(toggle_row("AWARDS", &c->achievements_enabled));
    items.push_back(toggle_row("CHECK FOR UPDATES", &c->game_check_for_updates,
                               "ask GitHub for a newer version at start"));
    // Asks for two presses. The first sets confirm_pending and returns; the second, finding it
    // set, calls the hook. action() lets only Enter through, so Left and Right can neither start
    // nor confirm the reset.
    Item reset = action("RESET AWARDS", [this] {
        if (!confirm_pending) {
            confirm_pending = true;
            return;
        }
        // Cleared before the hook is called, so the row is back at "..." and another reset needs
        // two presses again.
        confirm_pending = false;
        if (hooks.reset_awards) hooks.reset_awards();
    });
    // Reads the same flag as the action, so the question appears in the row as soon as the first
    // press has set it.
    reset.value = [this] { return std::string(confirm_pending ? "SURE? PRESS AGAIN" : "..."); };
    reset.enter_zero = true;
    items.push_back(std::move(reset));
    items.push_back(action("BACK", [this] { set_page(Page::options); }));
}

// ---- Controls and the keys page ----

void Menu::build_controls() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    for (int player = 0; player < 2; ++player) {
        // Both rows share one set of lambdas; the pointer chosen here decides which player's
        // setting they read and write.
        std::string* const device = player == 0 ? &c->input_device1 : &c->input_device2;
        items.push_back(step_row(
            std::to_string(player + 1) + "P DEVICE",
            [this, device] { return device_label(hooks, *device); },
            [this, device](int s) {
                // Built at each step and not with the page, so a pad connected while the page is
                // open can be reached.
                std::vector<std::string> const choices = device_choices();
                int const count = static_cast<int>(choices.size());
                // Stays 0, which is auto, when the stored device is not in the list, as with
                // "pad2" while one pad is connected. With one pad the list has four entries, and
                // right from none gives (4 + 3 + 1) % 4 = 0, auto again.
                int b = 0;
                for (int i = 0; i < count; ++i) {
                    if (choices[static_cast<std::size_t>(i)] == *device) b = i;
                }
                *device = choices[static_cast<std::size_t>((count + b + s) % count)];
            }));
    }
    // Makes the action of one of the four key rows. keys_player and keys_pad must be set before
    // set_page(), since build_keys() reads them to pick its map and its prompts.
    auto keys_page = [this](int player, bool pad) {
        return [this, player, pad] {
            keys_player = player;
            keys_pad = pad;
            set_page(Page::keys);
        };
    };
    items.push_back(action("1P KEYBOARD", keys_page(0, false)));
    items.push_back(action("1P GAMEPAD", keys_page(0, true)));
    items.push_back(action("2P KEYBOARD", keys_page(1, false)));
    items.push_back(action("2P GAMEPAD", keys_page(1, true)));
    items.push_back(step_row(
        "MENU BUTTON",
        [c] {
            // The menu button has its own table with its own labels, so choice_label() is not used
            // here. A name outside the table is shown in capitals.
            for (ButtonChoice const& choice : kMenuButtons) {
                if (c->input_menu_button == choice.name) return std::string(choice.label);
            }
            return upper(c->input_menu_button);
        },
        [c](int s) {
            // Starts one step on from the current choice, with + 5 keeping the dividend positive:
            // left from 0 gives 4. The loop below moves on in the same direction while the
            // candidate is already used by fast forward, save, load or rewind.
            int e = (index_of(kMenuButtons, c->input_menu_button) + s + 5) % 5;
            // At most four choices are taken, so the search ends.
            for (int i = 0; i < 5; ++i) {
                std::string const name = kMenuButtons[e].name;
                if (name != c->input_fast_forward_button && name != c->input_save_state_button &&
                    name != c->input_load_state_button && name != c->input_rewind_button)
                    break;
                e = (e + s + 5) % 5;
            }
            c->input_menu_button = kMenuButtons[e].name;
        }));
    // Enter only names what is to be bound; the key itself is taken elsewhere. The same text is
    // tested by the value below, so both must be spelled alike for the prompt to show.
    Item key = action("FAST FORWARD KEY", [this] { capture = "fast forward"; });
    key.value = [this, c] {
        return capture == "fast forward" ? std::string("PRESS A KEY")
                                         : key_text(c->input_fast_forward_key);
    };
    key.enter_zero = true;
    items.push_back(std::move(key));
    items.push_back(step_row(
        "FAST FORWARD PAD", [c] { return choice_label(c->input_fast_forward_button); },
        [c](int s) {
            // The button is taken if the menu, rewind, save or load uses it or if either player
            // has it bound in the game. The row's own button is not in the test, so a full circle
            // can come back to it.
            c->input_fast_forward_button =
                next_free_button(c->input_fast_forward_button, s, [c](std::string const& name) {
                    return name == c->input_menu_button || bound_to_game(*c, name) ||
                           name == c->input_rewind_button || name == c->input_save_state_button ||
                           name == c->input_load_state_button;
                });
        }));
    items.push_back(action("STATES AND REWIND", [this] { set_page(Page::statekeys); }));
    // Unlike the pages below it, this one goes back to return_page, since it can be entered from
    // more than one place.
    items.push_back(action("BACK", [this] { set_page(return_page); }));
}

void Menu::build_keys() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // Copied when the page is built. The rows below then keep to one map and one kind of prompt,
    // even if keys_pad or keys_player is changed later.
    bool const pad = keys_pad;
    // One of four maps, by player and by keyboard or pad. It goes from the action's name to the
    // bound key or button, and the rows keep the pointer.
    std::map<std::string, std::string>* const map =
        pad ? (keys_player == 0 ? &c->input_pads : &c->input_pads2)
            : (keys_player == 0 ? &c->input_keys : &c->input_keys2);
    // One row for each button of the emulated pad. Its name serves three times: as the label, as
    // the key in the map and as the text put into capture.
    for (ButtonChoice const& button : kPadButtons) {
        std::string const name = button.name;
        Item item = action(
            upper(name), [this, name] { capture = name; }, button.label);
        // The order of the tests matters: a row waiting for input shows the prompt whatever is
        // bound, and an action missing from the map shows a dash. Only on the pad pages is the
        // table of button labels tried, so a key's name is not taken for a button's.
        item.value = [this, map, pad, name] {
            if (capture == name) return std::string(pad ? "PRESS A BUTTON" : "PRESS A KEY");
            auto const found = map->find(name);
            if (found == map->end()) return std::string("-");
            if (pad && pad_choice(found->second) != nullptr) return choice_label(found->second);
            return upper(found->second);
        };
        item.enter_zero = true;
        items.push_back(std::move(item));
    }
    items.push_back(action("BACK", [this] { set_page(Page::controls); }));
}

// ---- Save states ----

void Menu::build_states() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // The text under the SLOT row: a refusal, if states cannot be used now, takes the place of the
    // slot's caption. With neither hook set it is empty.
    auto slot_note = [this, c] {
        std::string const refusal = hooks.states_refusal ? hooks.states_refusal() : std::string();
        if (!refusal.empty()) return refusal;
        return hooks.slot_caption ? hooks.slot_caption(c->extras_state_slot) : std::string();
    };
    // The menu is closed first and the hook is called after that, so saving does not run with the
    // page still open. The slot number is read at the press and not when the page was built.
    items.push_back(action("SAVE STATE", [this, c] {
        close();
        if (hooks.save_slot) hooks.save_slot(c->extras_state_slot);
    }));
    items.push_back(action("LOAD STATE", [this, c] {
        close();
        if (hooks.load_slot) hooks.load_slot(c->extras_state_slot);
    }));
    // Slots run from 1 to 4, with + 3 holding both the shift to 0..3 and the extra turn for going
    // left. Right from 4 gives (4 + 1 + 3) % 4 + 1 = 1, and left from 1 gives (1 - 1 + 3) % 4 + 1
    // = 4.
    items.push_back(step_row(
        "SLOT", [c] { return std::to_string(c->extras_state_slot); },
        [this, c, slot_note](int s) {
            // The remainder follows the dividend's sign, as in C.
            c->extras_state_slot = ((c->extras_state_slot + s + 3) % 4) + 1;
            // A row's note is plain text fixed at building, not a function like its value, so the
            // step has to write the new slot's note itself. It goes to the row under the cursor,
            // which is checked against the list first.
            if (cursor >= 0 && cursor < static_cast<int>(items.size()))
                items[static_cast<std::size_t>(cursor)].note = slot_note();
        },
        slot_note()));
    // Asked once while building. If states are refused, the REWIND row shows the reason in place
    // of its usual hint, but it can still be switched.
    std::string const refusal = hooks.states_refusal ? hooks.states_refusal() : std::string();
    items.push_back(toggle_row("REWIND", &c->extras_rewind,
                               refusal.empty() ? "hold the rewind key or button" : refusal));
    items.push_back(action("BACK", [this] { set_page(return_page); }));
}

void Menu::build_state_keys() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    items.push_back(
        toggle_row("REWIND", &c->extras_rewind, "keep the last minute to step back through"));
    items.push_back(
        toggle_row("TOUCH REWIND", &c->input_touch_rewind, "an on-screen button for it"));
    // Makes a row that waits for a key. name is put into capture and compared with it afterwards,
    // so each row needs a name of its own; member is where the bound key is read from.
    auto key_row = [this](std::string label, std::string name, std::string* member) {
        Item item = action(std::move(label), [this, name] { capture = name; });
        item.value = [this, name, member] {
            return capture == name ? std::string("PRESS A KEY") : key_text(*member);
        };
        item.enter_zero = true;
        return item;
    };
    items.push_back(key_row("SAVE STATE KEY", "save state", &c->input_save_state_key));
    items.push_back(key_row("LOAD STATE KEY", "load state", &c->input_load_state_key));
    items.push_back(key_row("NEXT SLOT KEY", "next slot", &c->input_state_slot_key));
    items.push_back(key_row("REWIND KEY", "rewind", &c->input_rewind_key));
    // The three shortcuts must differ from each other, so each row is given its own setting and
    // the two others. For i = 2 the others are (2 + 1) % 3 = 0 and (2 + 2) % 3 = 1.
    std::string* const buttons[3] = {&c->input_save_state_button, &c->input_load_state_button,
                                     &c->input_rewind_button};
    char const* const labels[3] = {"SAVE STATE PAD", "LOAD STATE PAD", "REWIND PAD"};
    for (int i = 0; i < 3; ++i) {
        std::string* const own = buttons[i];
        std::string* const other1 = buttons[(i + 1) % 3];
        std::string* const other2 = buttons[(i + 2) % 3];
        items.push_back(step_row(
            labels[i], [own] { return choice_label(*own); },
            [c, own, other1, other2](int s) {
                *own = next_free_button(*own, s, [&](std::string const& name) {
                    // Tests the candidate against the settings as they are at the step. The
                    // references to the two other buttons hold because next_free_button() calls
                    // this before it returns and does not keep it.
                    return name == c->input_menu_button || name == c->input_fast_forward_button ||
                           bound_to_game(*c, name) || name == *other1 || name == *other2;
                });
            }));
    }
    items.push_back(action("BACK", [this] { set_page(Page::controls); }));
}

// ---- Lobby, gameplay and cheats ----

void Menu::build_lobby() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // Shared by the two lambdas of the PARTNER row, which outlive this function. It is a copy, so
    // a later change of character_names shows up when the page is built again.
    auto names = std::make_shared<std::vector<std::string>>(character_names);
    // The partner is an index from 0 to 7, so a list of any other length is replaced as a whole by
    // the built-in names and not filled up.
    if (names->size() != 8)
        names->assign(stage_select::kCharacters.begin(), stage_select::kCharacters.end());
    items.push_back(toggle_row("SHORTCUTS", &c->lobby_shortcuts, "story mode, not TIME ATTACK"));
    items.push_back(step_row(
        "PARTNER",
        [c, names] {
            // The stored forms are -2 for NONE and 0..7 for a character; everything else, -1 being
            // what the step writes, is CATCHER.
            int const v = c->lobby_partner;
            if (v == -2) return std::string("NONE");
            if (v >= 0 && v <= 7) return (*names)[static_cast<std::size_t>(v)];
            return std::string("CATCHER");
        },
        [c, names](int d) {
            int const v = c->lobby_partner;
            // Maps the stored value to a ring of ten: 0 is CATCHER, 1..8 are the characters and 9
            // is NONE. From character 7, at position 8, right leads to 9, stored as -2; right
            // again leads to 0, stored as -1.
            int position = v == -2 ? 9 : (v >= 0 && v <= 7) ? v + 1 : 0;
            // Skips the placeholder names. Positions 0 and 9 end the search whatever the names
            // are, so it stops even if all eight are placeholders.
            for (int i = 0; i < 10; ++i) {
                position = (position + d + 10) % 10;
                if (position == 0 || position == 9) break;
                if (!stage_select::is_placeholder_name(
                        (*names)[static_cast<std::size_t>(position - 1)]))
                    break;
            }
            c->lobby_partner = position == 9 ? -2 : position - 1;
        },
        "NONE: alone in the attractions (SOLO)"));
    // A ring of five, -1 for GAME and 0..3 for the times. The 6 is 1 for the shift and 5 to stay
    // positive: right from 3 gives (3 + 1 + 6) % 5 - 1 = -1, and left from -1 gives (-1 - 1 + 6) %
    // 5 - 1 = 3.
    items.push_back(step_row(
        "TIME OF DAY",
        [c] {
            int const v = c->lobby_time;
            return std::string(v >= 0 && v <= 3 ? stage_select::kTimes[static_cast<std::size_t>(v)]
                                                : "GAME");
        },
        [c](int d) { c->lobby_time = ((c->lobby_time + d + 6) % 5) - 1; },
        "GAME: it moves on every second level"));
    items.push_back(action("BACK", [this] { set_page(Page::extras); }));
}

void Menu::build_tether() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // Serves both tables, whose types may differ, hence the auto parameter. The clamp keeps a
    // stored value outside 0..2 from reading past a table of three names.
    auto names = [](auto const& table, int v) {
        return std::string(table[static_cast<std::size_t>(std::clamp(v, 0, 2))]);
    };
    items.push_back(step_row(
        "TETHER", [c, names] { return names(tether::kStrengthNames, c->tether_strength); },
        [c](int s) { c->tether_strength = (c->tether_strength + s + 3) % 3; },
        "how hard the Twyne Ring pulls"));
    items.push_back(step_row(
        "PARTNER", [c, names] { return names(tether::kPartnerNames, c->tether_partner); },
        [c](int s) { c->tether_partner = (c->tether_partner + s + 3) % 3; },
        "1 player. SOLO: hold CALL to bring back"));
    items.push_back(action("BACK", [this] { set_page(Page::options); }));
}

void Menu::build_cheats() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    // One row for each built-in cheat. Only the id is copied into the lambdas; whether the cheat
    // is on is its presence in the cheats_enabled set.
    for (cheats::Cheat const& cheat : cheats::builtin()) {
        std::string const id = cheat.id;
        items.push_back(step_row(
            cheat.title, [c, id] { return std::string(on_off(c->cheats_enabled.count(id) != 0)); },
            [c, id](int) {
                // erase() returns how many entries it removed. A 0 means the cheat was off and it
                // is put in; otherwise the erase has already switched it off. Both directions
                // therefore toggle.
                if (c->cheats_enabled.erase(id) == 0) c->cheats_enabled.insert(id);
            },
            cheat.description));
    }
    // An information row: it has no change function and is marked skip. The codes themselves are
    // edited in the settings file.
    Item codes;
    codes.label = "CONFIG CODES";
    codes.note = "Action Replay codes in Config/quarvel.ini, [Cheats] Codes";
    codes.skip = true;
    codes.value = [c] {
        if (c->cheats_codes.empty()) return std::string("NONE");
        // Filled by the parser and then dropped, since only its verdict is wanted here. Text that
        // does not parse shows INVALID and not ON.
        std::vector<cheats::Write> writes;
        return std::string(cheats::parse_codes(c->cheats_codes, writes) ? "ON" : "INVALID");
    };
    items.push_back(std::move(codes));
    Item warning;
    warning.label = "NO AWARDS OR RECORDS WHILE ON";
    warning.skip = true;
    items.push_back(std::move(warning));
    items.push_back(action("BACK", [this] { set_page(Page::extras); }));
}

// ---- Speedrun and netplay ----

void Menu::build_speedrun() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    items.push_back(toggle_row("TIMER", &c->speedrun_timer, "real time and game time of the run"));
    items.push_back(
        toggle_row("SPLITS", &c->speedrun_splits, "each level finished, against your best"));
    items.push_back(step_row(
        "COMPARE",
        [c] { return std::string(c->speedrun_compare_game ? "GAME TIME" : "REAL TIME"); },
        [c](int) { c->speedrun_compare_game = !c->speedrun_compare_game; },
        "what the splits and the best go by"));
    items.push_back(toggle_row("INPUT DISPLAY", &c->speedrun_input_display, "the pads' buttons"));
    // The corner is stored as text. fallback stands in when that text cannot be parsed, both for
    // the name shown and as the place the next step starts from.
    auto corner_row = [](std::string label, std::string* member, speedrun::Corner fallback) {
        return step_row(
            std::move(label),
            [member, fallback] {
                return std::string(
                    kCornerNames[static_cast<int>(speedrun::parse_corner(*member, fallback)) & 3]);
            },
            [member, fallback](int s) {
                // Masking with 3 wraps both ways: 3 + 1 = 4 gives 0, and 0 - 1 = -1 gives 3. That
                // needs the four corners to be numbered 0..3.
                int const now = static_cast<int>(speedrun::parse_corner(*member, fallback));
                *member = speedrun::corner_name(static_cast<speedrun::Corner>((now + s) & 3));
            });
    };
    items.push_back(
        corner_row("TIMER CORNER", &c->speedrun_timer_corner, speedrun::Corner::TopRight));
    items.push_back(
        corner_row("INPUT CORNER", &c->speedrun_input_corner, speedrun::Corner::BottomLeft));
    // Ends at 10 and not at 0, so stepping cannot make the display vanish altogether.
    items.push_back(step_row(
        "OPACITY", [c] { return std::to_string(c->speedrun_opacity) + "%"; },
        [c](int s) { c->speedrun_opacity = std::clamp(c->speedrun_opacity + 5 * s, 10, 100); }));
    items.push_back(action(
        "START RUN",
        [this] {
            close();
            if (hooks.start_run) hooks.start_run();
        },
        "or START on DATA LOAD starts one"));
    items.push_back(action(
        "RESET RUN",
        [this] {
            close();
            if (hooks.reset_run) hooks.reset_run();
        },
        "or going back to the title"));
    // Two rows built alike from a label, a capture name and the setting. The name and the pointer
    // are copied into locals below, and the lambdas hold those copies after the loop has ended.
    for (auto [label, name, member] :
         {std::tuple{"START RUN KEY", "start run", &c->speedrun_start_key},
          std::tuple{"RESET RUN KEY", "reset run", &c->speedrun_reset_key}}) {
        std::string const capture_name = name;
        std::string* const key = member;
        Item item = action(label, [this, capture_name] { capture = capture_name; });
        item.value = [this, capture_name, key] {
            return capture == capture_name ? std::string("PRESS A KEY") : key_text(*key);
        };
        item.enter_zero = true;
        items.push_back(std::move(item));
    }
    items.push_back(action("BACK", [this] { set_page(Page::extras); }));
}

void Menu::build_netplay() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    items.push_back(action(
        "HOST A GAME",
        [this] {
            if (hooks.netplay_host) hooks.netplay_host();
        },
        "you are player 1; your friend joins you"));
    items.push_back(action(
        "JOIN A GAME",
        [this] {
            if (hooks.netplay_join) hooks.netplay_join();
        },
        "you are player 2, at the address below"));
    // Enter starts typing straight into the config's address, limited to the characters listed and
    // to 63 of them. The last argument is empty: the text needs no conversion, so nothing has to
    // run at the end.
    Item address = action(
        "ADDRESS",
        [this, c] {
            begin_edit(&c->netplay_address, "0123456789.:abcdefghijklmnopqrstuvwxyz-[]", 63, {});
        },
        "the host's address:port");
    address.value = [this, c] {
        // edit_target tells whether this very field is being typed into; the underscore then
        // stands as the caret. The text is stored in lower case, as the allowed characters are,
        // and is shown in capitals.
        if (edit_target == &c->netplay_address) return upper(c->netplay_address) + "_";
        return c->netplay_address.empty() ? std::string("TYPE ONE") : upper(c->netplay_address);
    };
    address.enter_zero = true;
    items.push_back(std::move(address));
    // Built by hand because this row does both things the helpers keep apart: Left and Right step
    // the number, and Enter opens it for typing.
    Item port;
    port.label = "PORT";
    port.note = "the UDP port a host waits on";
    port.enter_zero = true;
    port.value = [this, c] {
        if (edit_target == &port_text) return port_text + "_";
        return std::to_string(c->netplay_port);
    };
    port.change = [this, c](int dir) {
        if (dir != 0) {
            c->netplay_port = std::clamp(c->netplay_port + dir, 1, 65535);
            return;
        }
        // Typing works on port_text, a scratch copy, so the port in the config stays valid while
        // the digits are incomplete. The copy must be set before begin_edit() takes its address as
        // the target.
        port_text = std::to_string(c->netplay_port);
        begin_edit(&port_text, "0123456789", 5, [this, c] {
            // Leading digits, at most five of them, so this cannot overflow.
            long const typed = std::strtol(port_text.c_str(), nullptr, 10);
            // A number outside 1..65535 is dropped and the old port stays, as with 70000. Empty
            // text parses as 0 and is dropped the same way.
            if (typed >= 1 && typed <= 65535) c->netplay_port = static_cast<int>(typed);
        });
    };
    items.push_back(std::move(port));
    items.push_back(step_row(
        "INPUT DELAY",
        [c] {
            int const d = c->netplay_input_delay;
            return std::to_string(d) + (d == 1 ? " FRAME" : " FRAMES");
        },
        [c](int s) { c->netplay_input_delay = std::clamp(c->netplay_input_delay + s, 0, 4); },
        "more: fewer corrections, later controls"));
    Item status;
    status.label = "STATUS";
    status.skip = true;
    status.value = [this] {
        return hooks.netplay_status_text ? hooks.netplay_status_text() : std::string("OFF");
    };
    items.push_back(std::move(status));
    items.push_back(action("DISCONNECT", [this] {
        if (hooks.netplay_leave) hooks.netplay_leave();
    }));
    // Leaves through back_out() and not through a fixed page, unlike most pages here.
    items.push_back(action("BACK", [this] { back_out(); }));
}

// ---- Mods ----

void Menu::build_mods() {
    items.clear();
    // Holds positions within items, so the two lists have to be cleared and filled together.
    mod_rows_.clear();
    std::vector<mod_packs::Pack>* const packs = hooks.mod_packs ? hooks.mod_packs() : nullptr;
    // Stays true until a pack that is not built in turns up. An empty list leaves it true as well,
    // and the hint "NO MODS YET" is then shown.
    bool only_builtin = true;
    if (packs != nullptr) {
        for (std::size_t i = 0; i < packs->size(); ++i) {
            mod_packs::Pack const& pack = (*packs)[i];
            if (!pack.builtin) only_builtin = false;
            // Starts a run of built-in packs: the first in the list or one whose neighbour before
            // it is not built in. For packs own, built-in, built-in the heading is added once,
            // before the second.
            if (pack.builtin && (i == 0 || !(*packs)[i - 1].builtin)) {
                Item heading;
                heading.label = "BUILT-IN MODS";
                heading.note = "by the community, off until turned on";
                heading.skip = true;
                items.push_back(std::move(heading));
            }
            Item row;
            row.label = upper(pack.title());
            row.enter_zero = true;
            // The first case that fits gives the note, so an outdated pack shows the warning in
            // place of its version, and loose files are described as such whatever their other
            // fields hold.
            if (pack.loose) {
                row.note = "your own files";
            } else if (pack.builtin) {
                row.note = "by " + pack.info.author;
            } else if (pack.outdated) {
                row.note = "NEEDS A NEWER GAME";
            } else {
                row.note = pack.info.version;
            }
            // The row keeps the pack's index, not a pointer to it, because the list can be
            // reordered or reloaded. The list is asked for again and the index checked before it
            // is used.
            row.value = [this, i] {
                std::vector<mod_packs::Pack> const* now =
                    hooks.mod_packs ? hooks.mod_packs() : nullptr;
                return std::string(on_off(now != nullptr && i < now->size() && (*now)[i].enabled));
            };
            // Enter opens the pack's own page and Left or Right switch the pack. mod_index must be
            // set before set_page(), since build_mod_info() reads it.
            row.change = [this, i](int dir) {
                if (dir == 0) {
                    mod_index = i;
                    set_page(Page::modinfo);
                    return;
                }
                std::vector<mod_packs::Pack>* now = hooks.mod_packs ? hooks.mod_packs() : nullptr;
                if (now == nullptr || i >= now->size()) return;
                if (config != nullptr)
                    mod_packs::set_enabled(config->mods_order, *now, i, !(*now)[i].enabled);
                // Marks the list as changed, lets the hook react and then builds the page again,
                // in that order, so the new rows are made from the state after the change.
                mods_changed = true;
                if (hooks.update_mods_changed) hooks.update_mods_changed();
                refresh();
            };
            // Taken before the push, so it is the index the row is about to get. Headings shift
            // it: with one heading above them, pack 1 stands at item 2.
            mod_rows_.push_back(static_cast<int>(items.size()));
            items.push_back(std::move(row));
        }
    }
    // Calls the hook of that name, not the menu's own mods_changed flag. It only selects the note
    // of the reload row.
    bool const restart = hooks.mods_changed && hooks.mods_changed();
    items.push_back(action(
        "RELOAD MODS",
        [this] {
            // The flag is cleared before the reload, and the page is rebuilt last so that it lists
            // the packs just read.
            mods_changed = false;
            if (hooks.reload_mods) hooks.reload_mods();
            refresh();
        },
        restart ? "patches and stats: restart the game" : "read the Mods folder again"));
    if (packs == nullptr || only_builtin) {
        Item none;
        none.label = "NO MODS YET";
        none.note = "a folder per mod in Mods, see README";
        none.skip = true;
        items.push_back(std::move(none));
    }
    // The row exists only where the platform supplies this hook. Its value depends on another
    // hook: an empty shared folder means access has not been given yet.
    if (hooks.request_storage) {
        Item folder = action("MODS FOLDER", [this] {
            if (hooks.request_storage) hooks.request_storage();
        });
        folder.note = "QuarvelRecompiled/Mods in your phone's storage";
        folder.value = [this] {
            std::string const shared = hooks.shared_folder ? hooks.shared_folder() : std::string();
            return std::string(shared.empty() ? "ALLOW ACCESS" : "SHARED");
        };
        folder.enter_zero = true;
        items.push_back(std::move(folder));
    }
    items.push_back(action("BACK", [this] { set_page(Page::extras); }));
}

void Menu::build_mod_info() {
    items.clear();
    // This page has running text above its rows, so both lists are emptied before the first
    // return.
    lines.clear();
    std::vector<mod_packs::Pack>* const packs = hooks.mod_packs ? hooks.mod_packs() : nullptr;
    auto back = [this] { set_page(Page::mods); };
    // The stored index may no longer fit if the list has become shorter. The page then has just a
    // way back.
    if (packs == nullptr || mod_index >= packs->size()) {
        items.push_back(action("BACK", back));
        return;
    }
    // Copied for the lambdas below, as mod_index itself can change while they exist. The reference
    // to the pack, by contrast, is used only during the building and is not captured.
    std::size_t const index = mod_index;
    mod_packs::Pack const& pack = (*packs)[index];
    if (pack.loose) {
        lines.push_back(
            "Files in the Mods folder's own Textures, Characters, Music, Patches and Touch "
            "folders. They come before every pack.");
    } else {
        mod_packs::Info const& info = pack.info;
        if (!info.version.empty()) {
            lines.push_back("Version " + info.version +
                            (info.author.empty() ? std::string() : ", by " + info.author));
        } else if (!info.author.empty()) {
            lines.push_back("By " + info.author);
        }
        // Splits the description at newlines. For "a\n\nb" it adds a, an empty line and b, so
        // blank lines inside are kept; for "a\n" the position ends up equal to the size and no
        // empty line is added after a.
        std::size_t at = 0;
        while (at <= info.description.size() && !info.description.empty()) {
            std::size_t const next = info.description.find('\n', at);
            if (next == std::string::npos) {
                if (at < info.description.size()) lines.push_back(info.description.substr(at));
                break;
            }
            lines.push_back(info.description.substr(at, next - at));
            at = next + 1;
        }
        if (!info.link.empty()) lines.push_back(info.link);
        if (!pack.has_info)
            lines.push_back("(no mod.ini: named after its folder, " + pack.folder + ")");
    }
    if (pack.builtin) {
        lines.push_back(
            "Built into the game: a change to its code, not files. Off unless turned on here.");
    } else {
        // Parallel to mod_packs::kKinds. The assertion compares the counts but not the order, so a
        // new kind needs its name at the same position.
        static constexpr char const* kKindNames[] = {
            "graphics", "characters", "music", "ROM patches", "touch controls", "drum samples"};
        static_assert(std::size(kKindNames) == mod_packs::kKinds.size());
        std::vector<std::string> kinds;
        for (std::size_t k = 0; k < mod_packs::kKinds.size(); ++k) {
            if (pack.kinds[k]) kinds.push_back(kKindNames[k]);
        }
        // The place is counted from 1 for the reader: index 0 of three packs reads "Place 1 of 3".
        // An earlier place wins over a later one.
        lines.push_back(
            "Has: " + (kinds.empty() ? std::string("nothing yet") : mod_packs::join_list(kinds)) +
            ". Place " + std::to_string(index + 1) + " of " + std::to_string(packs->size()) +
            ", the first winning.");
    }
    if (pack.outdated)
        lines.push_back("Made for version " + pack.info.min_version +
                        " or later; it may not work.");
    if (pack.has("Patches") || pack.has("Characters"))
        lines.push_back("Patches and character stats apply when the game is started again.");

    // Both directions toggle. The value asks for the list again with the index checked, as the
    // rows of the mods page do, so the row follows the change by itself.
    items.push_back(step_row(
        "ENABLED",
        [this, index] {
            std::vector<mod_packs::Pack> const* now = hooks.mod_packs ? hooks.mod_packs() : nullptr;
            return std::string(
                on_off(now != nullptr && index < now->size() && (*now)[index].enabled));
        },
        [this, index](int) {
            std::vector<mod_packs::Pack>* now = hooks.mod_packs ? hooks.mod_packs() : nullptr;
            if (now == nullptr || index >= now->size()) return;
            if (config != nullptr)
                mod_packs::set_enabled(config->mods_order, *now, index, !(*now)[index].enabled);
            mods_changed = true;
            if (hooks.update_mods_changed) hooks.update_mods_changed();
        }));
    // Loose files and built-in packs have no place to choose, so the two moving rows are left out
    // for them.
    if (!pack.loose && !pack.builtin) {
        // Makes the action for one direction, -1 being towards the front of the list. If move()
        // reports that nothing was moved, neither the flags nor the page are touched.
        auto mover = [this, index](int step) {
            return [this, index, step] {
                std::vector<mod_packs::Pack>* now = hooks.mod_packs ? hooks.mod_packs() : nullptr;
                if (now == nullptr || config == nullptr) return;
                if (!mod_packs::move(config->mods_order, *now, index, step)) return;
                mods_changed = true;
                // Follows the pack to its new place. Without it the refresh below would show the
                // neighbour that has taken the old index. The sum is made in a signed type because
                // step can be -1.
                mod_index = static_cast<std::size_t>(static_cast<long>(index) + step);
                if (hooks.update_mods_changed) hooks.update_mods_changed();
                refresh();
            };
        };
        items.push_back(action("MOVE UP", mover(-1), "wins over the packs below it"));
        items.push_back(action("MOVE DOWN", mover(+1)));
    }
    items.push_back(action("BACK", back));
}

// ---- Time attack and level select ----

namespace {

// The names the character rows show: the ROM's eight, else the built-in ones.
std::vector<std::string> eight_names(std::vector<std::string> const& names) {
    // The callers index the result with 0..7, so a list of another length is not used in part.
    if (names.size() == 8) return names;
    return {stage_select::kCharacters.begin(), stage_select::kCharacters.end()};
}

std::string name_of(std::vector<std::string> const& names, int index) {
    // Gives an empty text for an index outside 0..7, which a stored setting may hold.
    if (index < 0 || index > 7) return {};
    return names[static_cast<std::size_t>(index)];
}

// Up to eight steps of `s` modulo 8, stopping at the first real character.
int step_character(std::vector<std::string> const& names, int from, int s) {
    // wrap() brings a start outside 0..7 into range at the first step. Eight steps are one full
    // circle, so with nothing but placeholders the result is the start again.
    int at = from;
    for (int i = 0; i < 8; ++i) {
        at = wrap(at, s, 8);
        if (!stage_select::is_placeholder_name(names[static_cast<std::size_t>(at)])) break;
    }
    return at;
}

std::string place_name(int place) {
    // A place without an entry in the table is shown as a question mark.
    if (place < 0 || place >= static_cast<int>(stage_select::kPlaces.size())) return "?";
    return stage_select::kPlaces[static_cast<std::size_t>(place)].name;
}

std::string time_name(int time) {
    // Times are stored doubled, as 0, 2, 4 and 6, so half the value is the index. An odd or too
    // large one still lands on a name: 3 gives 1, and 8 gives 4, which wraps to 0.
    return stage_select::kTimes[static_cast<std::size_t>(wrap(time / 2, 0, 4))];
}

// Steps the halved value and doubles it again: right from 6 goes 3, 0, 0 and left from 0 goes 0,
// 3, 6. An odd value becomes even at the first step.
void step_time(int* time, int s) { *time = wrap(*time / 2, s, 4) * 2; }

}  // namespace

void Menu::add_character_rows(int* leader, int* partner, bool* no_partner) {
    std::vector<std::string> const names = eight_names(character_names);
    // The rows and the showcase's painters work on the same settings through these pointers, so a
    // change made by either is seen by both.
    showcase.leader = leader;
    showcase.partner = partner;
    showcase.no_partner = no_partner;
    // The size before the push is the index the row will get. The painters compare it with the
    // cursor and use it for their targets, so it must be taken right before the push.
    showcase.leader_row = static_cast<int>(items.size());
    items.push_back(step_row(
        "PLAYER", [names, leader] { return name_of(names, *leader); },
        [names, leader](int s) { *leader = step_character(names, *leader, s); }));
    showcase.partner_row = static_cast<int>(items.size());
    // Without a no_partner flag NONE does not exist on the page and the row just goes round the
    // characters.
    if (no_partner == nullptr) {
        items.push_back(step_row(
            "TWYNE", [names, partner] { return name_of(names, *partner); },
            [names, partner](int s) { *partner = step_character(names, *partner, s); }));
        return;
    }
    items.push_back(step_row(
        "TWYNE",
        [this, names, partner] {
            return showcase_no_partner() ? std::string("NONE") : name_of(names, *partner);
        },
        [this, names, partner, no_partner](int s) {
            // Asked at each step, since the answer depends on the place and the number of players,
            // both of which can change after this row was built. The pointers are tested because
            // other code binds them.
            bool const offered =
                showcase.place != nullptr && showcase.players != nullptr &&
                level_select::partner_none_offered(*showcase.place, *showcase.players);
            if (offered && *no_partner) {
                // NONE is followed by the first character going right and
                // by the last going left.
                *no_partner = false;
                *partner = step_character(names, s > 0 ? 7 : 0, s);
                return;
            }
            *no_partner = false;
            // Kept so that the step can be undone when it passes the end of the list.
            int const old = *partner;
            *partner = step_character(names, old, s);
            // A step right that does not end higher has gone round. From 6, with 7 a placeholder,
            // right gives 0, and 0 <= 6 selects NONE while the partner stays 6. The equal sign
            // covers a list with a single real character.
            bool const wrapped = s > 0 ? *partner <= old : *partner >= old;
            if (offered && wrapped) {
                *partner = old;
                *no_partner = true;
            }
        },
        "1 player, the attractions: NONE plays alone (SOLO)"));
}

void Menu::add_players_row(bool* players) {
    // The partner rows read the player count through this pointer, and the chips write through it.
    showcase.players = players;
    showcase.players_row = static_cast<int>(items.size());
    items.push_back(step_row(
        "PLAYERS", [players] { return std::string(*players ? "2 PLAYERS" : "1 PLAYER"); },
        [players](int) { *players = !*players; }));
}

void Menu::build_time_attack() {
    items.clear();
    // The showcase is reset as a whole so that no pointer or row number of the other page
    // survives. Only the scroll positions are carried over, or every rebuild of the page would
    // jump back to the top.
    float const kept[2] = {showcase.scroll[0], showcase.scroll[1]};
    showcase = Showcase{};
    showcase.scroll[0] = kept[0];
    showcase.scroll[1] = kept[1];
    Config* const c = config;
    if (c == nullptr) return;
    showcase.time_attack = true;
    // A stored level that does not exist at the stored place is replaced before any row or chip is
    // built on it.
    if (!stage_select::has_level(c->time_attack_place, c->time_attack_level))
        c->time_attack_level = stage_select::first_level(c->time_attack_place);
    showcase.place = &c->time_attack_place;
    showcase.level = &c->time_attack_level;
    showcase.time = &c->time_attack_time;
    showcase.ghost = &c->time_attack_ghost;
    int* const place = &c->time_attack_place;
    int* const level = &c->time_attack_level;
    int* const time = &c->time_attack_time;

    showcase.place_row = static_cast<int>(items.size());
    // Goes round the first seven places only. The level is kept if the new place has it too;
    // otherwise it becomes that place's first, so the pair stays valid after each step.
    items.push_back(step_row(
        "PLACE", [place] { return place_name(*place); },
        [place, level](int s) {
            *place = wrap(*place, s, 7);
            if (!stage_select::has_level(*place, *level))
                *level = stage_select::first_level(*place);
        }));
    showcase.level_row = static_cast<int>(items.size());
    items.push_back(step_row(
        "LEVEL", [level] { return std::to_string(*level); },
        [place, level](int s) {
            // Level numbers can have gaps, so the step goes on in its direction until one exists.
            // Eight steps at most bring it back to where it began.
            for (int i = 0; i < 8; ++i) {
                *level = wrap(*level, s, 8);
                if (stage_select::has_level(*place, *level)) break;
            }
        }));
    showcase.time_row = static_cast<int>(items.size());
    items.push_back(step_row(
        "AT-TIME", [time] { return time_name(*time); }, [time](int s) { step_time(time, s); }));
    // The null stands for the missing flag: there is no NONE for the partner on this page.
    add_character_rows(&c->time_attack_player, &c->time_attack_twyne, nullptr);
    showcase.best_row = static_cast<int>(items.size());
    // A row to read only, marked skip. The info box takes its text from this row's value through
    // best_row, so the two cannot differ.
    Item best;
    best.label = "BEST TIME";
    best.value = [c, place, level] {
        // Zero frames means that no time has been recorded and is shown as two dashes.
        int const frames = best_time(*c, *place, *level);
        return frames == 0 ? std::string("--") : stage_select::format_time(frames);
    };
    best.skip = true;
    items.push_back(std::move(best));
    showcase.ghost_row = static_cast<int>(items.size());
    ghost::Mode* const ghost_mode = &c->time_attack_ghost;
    items.push_back(step_row(
        "GHOST", [ghost_mode] { return std::string(ghost::mode_name(*ghost_mode)); },
        [ghost_mode](int s) {
            *ghost_mode = static_cast<ghost::Mode>(wrap(static_cast<int>(*ghost_mode), s, 3));
        },
        ghost::default_mode() == ghost::Mode::Off ? "a second game: may slow a phone"
                                                  : "race a past run of the stage"));
    add_players_row(&c->time_attack_two_players);
    showcase.start_row = static_cast<int>(items.size());
    // The request is gathered before close() and checked; if it is not valid the press has no
    // effect and the menu stays open.
    items.push_back(action("START", [this] {
        stage_select::Request const request = showcase_request();
        if (!stage_select::valid(request)) return;
        close();
        if (hooks.start_time_attack) hooks.start_time_attack(request);
    }));
    showcase.back_row = static_cast<int>(items.size());
    items.push_back(action("BACK", [this] { set_page(return_page); }));
}

void Menu::build_level_select() {
    items.clear();
    float const kept[2] = {showcase.scroll[0], showcase.scroll[1]};
    showcase = Showcase{};
    showcase.scroll[0] = kept[0];
    showcase.scroll[1] = kept[1];
    Config* const c = config;
    if (c == nullptr) return;
    // The place is put right before the level, because both level calls below depend on it.
    if (!level_select::offered(c->level_select_place)) c->level_select_place = 0;
    if (!level_select::has_level(c->level_select_place, c->level_select_level))
        c->level_select_level = level_select::first_level(c->level_select_place);
    int* const place = &c->level_select_place;
    int* const level = &c->level_select_level;
    int* const time = &c->level_select_time;
    showcase.place = place;
    showcase.level = level;
    showcase.time = time;

    showcase.place_row = static_cast<int>(items.size());
    // level_select has its own order of places, so the step is left to it instead of wrapping a
    // plain number. The level is corrected after it, as on the time attack page.
    items.push_back(step_row(
        "PLACE", [place] { return place_name(*place); },
        [place, level](int s) {
            *place = level_select::step_place(*place, s);
            if (!level_select::has_level(*place, *level))
                *level = level_select::first_level(*place);
        }));
    showcase.level_row = static_cast<int>(items.size());
    items.push_back(step_row(
        "LEVEL", [place, level] { return level_select::level_label(*place, *level); },
        [place, level](int s) { *level = level_select::step_level(*place, *level, s); }));
    showcase.time_row = static_cast<int>(items.size());
    items.push_back(step_row(
        "AT-TIME", [time] { return time_name(*time); }, [time](int s) { step_time(time, s); }));
    // The players setting is bound first: the partner row asks it whether
    // NONE is offered.
    showcase.players = &c->level_select_two_players;
    add_character_rows(&c->level_select_player, &c->level_select_twyne,
                       &c->level_select_no_partner);
    add_players_row(&c->level_select_two_players);
    showcase.start_row = static_cast<int>(items.size());
    items.push_back(action(
        "START",
        [this] {
            // The request and the NONE flag are both read while the page is still open and are
            // handed to the hook after close().
            stage_select::Request const request = showcase_request();
            if (!level_select::valid(request)) return;
            bool const no_partner = showcase_no_partner();
            close();
            if (hooks.start_level_select) hooks.start_level_select(request, no_partner);
        },
        "practice: no clock, records or saving"));
    showcase.back_row = static_cast<int>(items.size());
    items.push_back(action("BACK", [this] { set_page(return_page); }));
}

stage_select::Request Menu::showcase_request() const {
    // If one of the pointers is not bound, the request is returned as it was created. The START
    // rows pass it to their own valid() before they use it.
    stage_select::Request request;
    Showcase const& b = showcase;
    if (b.place == nullptr || b.level == nullptr || b.time == nullptr || b.leader == nullptr ||
        b.partner == nullptr)
        return request;
    request.place = static_cast<std::uint16_t>(*b.place);
    request.level = static_cast<std::uint16_t>(*b.level);
    request.time = static_cast<std::uint16_t>(*b.time);
    request.leader = static_cast<std::uint16_t>(*b.leader);
    request.partner = static_cast<std::uint16_t>(*b.partner);
    // The player count is not among the required pointers; without it the request is for one
    // player.
    request.second_player = b.players != nullptr && *b.players;
    return request;
}

bool Menu::showcase_no_partner() const {
    Showcase const& b = showcase;
    // The stored flag counts only while the place and the number of players offer NONE. It is not
    // cleared when they stop doing so, and it takes effect again when they do.
    return b.no_partner != nullptr && *b.no_partner && !b.time_attack && b.place != nullptr &&
           b.players != nullptr && level_select::partner_none_offered(*b.place, *b.players);
}

std::vector<int> Menu::showcase_levels() const {
    std::vector<int> levels;
    if (showcase.place == nullptr) return levels;
    int const place = *showcase.place;
    // Collects the existing levels in rising order. Their positions in this list, not the level
    // numbers, are what the chips are counted by.
    for (int i = 0; i < 8; ++i) {
        bool const has = showcase.time_attack ? stage_select::has_level(place, i)
                                              : level_select::has_level(place, i);
        if (has) levels.push_back(i);
    }
    return levels;
}

std::string Menu::showcase_level_label(int level) const {
    if (showcase.place == nullptr) return {};
    if (showcase.time_attack) return std::to_string(level);
    std::string label = level_select::level_label(*showcase.place, level);
    // A place with a single unnamed level has the label "-" in the row; its chip shows "1"
    // instead.
    return label == "-" ? std::string("1") : label;
}

// ---- The showcase ----

namespace {

using ui::Color;
using ui::Font;

constexpr Color kShowcaseFill = ui::with_alpha(ui::theme::night, 238);
constexpr Color kGoldText{255, 222, 66, 255};
constexpr Color kBoxFocused = ui::with_alpha(ui::theme::night, 200);
constexpr Color kBoxPlain = ui::with_alpha(ui::theme::night, 150);
constexpr Color kChipOther = ui::with_alpha(ui::theme::surface, 170);
constexpr Color kPlateFill = ui::with_alpha(ui::theme::night, 170);
constexpr Color kCardEmpty = ui::theme::surface;
constexpr float kPictureShape = 10.0f / 7.0f;  // 320 : 224

// One row of chips.
struct Choices {
    // options and actions run in parallel, one entry for each chip. selected is an index into them
    // and not a level or time value, and -1 means that no chip is marked. A row of -1 records no
    // targets.
    int row = -1;
    std::string label;
    std::vector<std::string> options;
    std::vector<std::function<void()>> actions;
    int selected = -1;
};

// Chips measured at one width; rectangles from the section's top-left corner.
struct ChipRow {
    // chips runs parallel to Choices::options. stacked tells the painter to put the label above
    // the chips instead of beside the first line.
    bool stacked = false;
    float height = 0;
    std::vector<SDL_FRect> chips;
};

// The page is made of nine numbered sections: 0 the stage card, 1 levels, 2 time, 3 the player, 4
// the partner, 5 the info box, 6 the ghost chips inside it, 7 the number of players and 8 START.
// The layouts, the scrolling and the painting all rely on these numbers.
struct Section {
    SDL_FRect rect{};  // from the pane's content origin
    int pane = 0;
    bool used = false;
};

// A scrolling column. rect is its place on the output and content the full height of its sections,
// so it can scroll by content - rect.h at most.
struct Pane {
    SDL_FRect rect{};
    float content = 0;
};

// The showcase's painters share the page's measures in the layout's own
// notation: s the UI scale, W and H the output, z the menu size 0..2, lh0,
// lh4, lh5 and lh6 the line heights of fonts 0, 4, 5 and 6, and tw4 and tw5
// text widths in fonts 4 and 5. The title bar stands at top, bar high, the
// help band is help high, and the content lies between y0 and y1 (view
// high, cw wide). Sections stand gap apart with pad inside and indent left
// of their label; chips are chip_h high, chip_pad around their text and
// chip_gap apart; label_w is the widest chip-row label, lt the width of
// "<". A strip needs strip_w side by side and strip_stacked high stacked,
// around a portrait art high; card_w x card_h is the largest portrait.
struct ShowcasePage {
    // The page lives for one call of draw_showcase(). Actions stored in the menu's targets outlive
    // it, so they capture the menu or a pointer to a setting and nothing from this struct.
    Menu& menu;
    ui::Ui& ui;
    Menu::Showcase& b;
    float s = 0, W = 0, H = 0, z = 0, lh0 = 0, lh4 = 0, lh5 = 0, lh6 = 0;
    float margin = 0, top = 0, bar = 0, help = 0, y0 = 0, y1 = 0, view = 0, cw = 0, gap = 0,
          pad = 0, indent = 0, chip_h = 0, chip_pad = 0, chip_gap = 0, label_w = 0, lt = 0;
    std::vector<std::string> names{};
    float name_w = 0, card_w = 0, card_h = 0, art = 0, strip_stacked = 0, strip_w = 0,
          players_w = 0, practice_h = 0, start_h = 0;
    Color acc{};
    float bob = 0;
    Choices levels{}, times{}, players{}, ghosts{};
    // The place's name, its width in font 5, and the room the plate's
    // arrows take beside it.
    std::string name{};
    float name5 = 0, arrows = 0;
    // The stage card's picture size; the plate below it in plate_font, or
    // over its bottom.
    bool plate_below = false;
    Font plate_font = Font::PixelLarge;
    SDL_FPoint picture{};
    std::array<Section, 9> sec{};
    ChipRow levels_row{}, times_row{}, ghost_row{}, players_row{};
    float strip_a = 0;  // the strips' portrait height
    std::array<Pane, 2> panes{};
    int pane_count = 1;
    // While a pane is painted: the pane, and the targets its sections record.
    SDL_FRect clip_pane{};
    std::vector<Menu::Hit> pane_hits{};

    [[nodiscard]] float tw4(std::string_view text) const {
        return ui.text_width(Font::Pixel, text);
    }
    [[nodiscard]] float tw5(std::string_view text) const {
        return ui.text_width(Font::PixelLarge, text);
    }
    // The test for row >= 0 keeps a row that the page does not have from matching a negative
    // cursor.
    [[nodiscard]] bool focused(int row) const { return row >= 0 && menu.cursor == row; }
};

// The page's metrics, measured every frame.
ShowcasePage showcase_page(Menu& menu, ui::Ui& ui) {
    ShowcasePage p{.menu = menu, .ui = ui, .b = menu.showcase};
    float const s = ui.scale;
    p.s = s;
    p.W = ui.width;
    p.H = ui.height;
    float const W = p.W;
    // The clamp gives a known range for the size steps below, where z adds 3 to a chip's height
    // and 6 to a portrait's per step, in scaled pixels.
    float const z = static_cast<float>(std::clamp(menu.zoom(), 0, 2));
    p.z = z;
    p.lh0 = ui.line_height(Font::Small);
    p.lh4 = ui.line_height(Font::Pixel);
    p.lh5 = ui.line_height(Font::PixelLarge);
    p.lh6 = ui.line_height(Font::PixelSmall);
    float const lh4 = p.lh4;

    // Three percent of the width, held between 6 and 20 scaled pixels. At scale 1 a width of 400
    // gives 12, while 1000 would give 30 and is cut to 20.
    p.margin = std::min(20 * s, std::max(6 * s, 0.03f * W));
    p.top = std::max(0.6f * p.margin, 4 * s);
    p.bar = p.lh5 + 14 * s;
    p.help = p.lh6 + 10 * s;
    p.y0 = p.top + p.bar + 10 * s;
    p.y1 = p.H - p.help - 2 * s;
    // Never less than 40 scaled pixels, even if the bars leave no room, so the layouts below do
    // not work with a negative height.
    p.view = std::max(p.y1 - p.y0, 40 * s);
    p.cw = W - 2 * p.margin;
    p.gap = 10 * s;
    p.pad = 8 * s;
    p.indent = 22 * s;
    p.chip_h = 12 * s + lh4 + 3 * z * s;
    p.chip_pad = 11 * s;
    p.chip_gap = 7 * s;
    // Measured over all the labels, also those this page does not show, so the chips of every row
    // start at the same x and do not shift when ACT becomes STAGE.
    for (char const* label : {"STAGE", "ACT", "TIME", "GHOST", "PLAYERS"})
        p.label_w = std::max(p.label_w, p.tw4(label));
    p.label_w += 12 * s;
    p.lt = p.tw4("<");
    float const lt = p.lt;
    p.names = eight_names(menu.character_names);
    for (std::string const& name : p.names) {
        if (!stage_select::is_placeholder_name(name)) p.name_w = std::max(p.name_w, p.tw4(name));
    }
    // The largest width and height over all the cards. Portraits are scaled by these and not by
    // their own size, which keeps the characters in proportion to each other.
    if (menu.hooks.character_card) {
        for (int c = 0; c < 8; ++c) {
            float w = 0;
            float h = 0;
            if (menu.hooks.character_card(c, &w, &h) == nullptr) continue;
            p.card_w = std::max(p.card_w, w);
            p.card_h = std::max(p.card_h, h);
        }
    }
    // Stands in while no card is available, so that the divisions by card_w and card_h in
    // paint_portrait() have something to work with.
    if (p.card_h <= 0) {
        p.card_w = 34;
        p.card_h = 55;
    }
    p.card_w = std::max(p.card_w, 1.0f);
    float const art = 6 * z * s + std::max(2 * lh4 + 18 * s, 120 * s);
    p.art = art;
    // Adds up the stacked form from top to bottom: padding and label, the portrait with a space on
    // both sides, then the name and padding. At scale 1 with a line height of 16 and art 120 that
    // is 180.
    p.strip_stacked = lh4 + 8 * s + 6 * s + art + 6 * s + lh4 + 8 * s;
    p.strip_w = art + 22 * s + 12 * s + lt + 12 * s + p.name_w + 12 * s + lt + 16 * s;
    p.players_w = 16 * s + 22 * s + p.label_w + (22 * s + p.tw4("1 PLAYER")) + 7 * s +
                  (22 * s + p.tw4("2 PLAYERS"));
    p.practice_h = p.b.time_attack ? 0 : lh4 + 16 * s + 4 * s + p.lh0;
    p.start_h = 22 * s + p.lh5 + 4 * z * s;
    p.acc = menu.accent();
    // Swings between -2 and +2 scaled pixels with selection_time. The focus marker and the START
    // text are shifted by it.
    p.bob = 2 * s * std::sin(3 * menu.selection_time);
    return p;
}

// A row's change operation as a target's action.
std::function<void()> row_step(Menu& menu, int row, int dir) {
    // Captures the row's number and the menu. The action runs later than it is made, possibly
    // after the items were rebuilt, which is why the range is checked at that moment.
    return [&menu, row, dir] {
        if (row < 0 || row >= static_cast<int>(menu.items.size())) return;
        // A copy, because the change may open another page. Every builder clears items, and a
        // function called in place would be destroyed while it is still running.
        auto const change = menu.items[static_cast<std::size_t>(row)].change;
        if (change) change(dir);
    };
}

// The four chip rows: levels, times, players and ghosts.
void showcase_choices(ShowcasePage& p) {
    Menu::Showcase& b = p.b;
    // Read without a test: draw_showcase() returns early when one of the pointers used here is
    // null. Only ghost can be missing and is tested below.
    int const place = *b.place;
    Choices& levels = p.levels;
    levels.row = b.level_row;
    levels.label = !b.time_attack && place == 10 ? "STAGE" : "ACT";
    for (int l : p.menu.showcase_levels()) {
        // The number of options so far is the index of the chip about to be added. For levels 0, 2
        // and 3 with level 2 current, selected becomes 1.
        if (l == *b.level) levels.selected = static_cast<int>(levels.options.size());
        levels.options.push_back(p.menu.showcase_level_label(l));
        int* const level = b.level;
        // A chip sets its level directly, while the row steps to it. The lambda holds the
        // setting's pointer and the number, so it stays usable after the page struct is gone.
        levels.actions.push_back([level, l] { *level = l; });
    }
    Choices& times = p.times;
    times.row = b.time_row;
    times.label = "TIME";
    for (int i = 0; i < 4; ++i) {
        times.options.push_back(stage_select::kTimes[static_cast<std::size_t>(i)]);
        int* const time = b.time;
        // Writes the doubled form that step_time() keeps; the selected chip below halves it again.
        times.actions.push_back([time, i] { *time = 2 * i; });
    }
    times.selected = wrap(*b.time / 2, 0, 4);
    Choices& players = p.players;
    players.row = b.players_row;
    players.label = "PLAYERS";
    players.options = {"1 PLAYER", "2 PLAYERS"};
    for (int i = 0; i < 2; ++i) {
        bool* const two = b.players;
        players.actions.push_back([two, i] { *two = i == 1; });
    }
    players.selected = *b.players ? 1 : 0;
    Choices& ghosts = p.ghosts;
    ghosts.row = b.ghost_row;
    ghosts.label = "GHOST";
    ghosts.selected = 0;
    // LEVEL SELECT has no ghost. Its options then stay empty, a case that measure_chips() handles
    // on its own.
    if (b.ghost != nullptr) {
        for (int i = 0; i < 3; ++i) {
            ghosts.options.push_back(ghost::mode_name(static_cast<ghost::Mode>(i)));
            ghost::Mode* const mode = b.ghost;
            ghosts.actions.push_back([mode, i] { *mode = static_cast<ghost::Mode>(i); });
        }
        ghosts.selected = static_cast<int>(*b.ghost);
    }
}

// Lays the chips out from x0 within the width, lines from first_top;
// returns the number of lines.
int arrange_chips(ShowcasePage const& p, Choices const& c, float width, float x0, float first_top,
                  std::vector<SDL_FRect>& chips) {
    // The width left of the right padding, but at least 20 scaled pixels, so a very narrow section
    // still gets chips with a positive width.
    float const room = std::max(20 * p.s, width - x0 - p.pad);
    chips.clear();
    float x = x0;
    float y = first_top;
    int lines = 1;
    for (std::string const& option : c.options) {
        float const w = std::min(room, 2 * p.chip_pad + p.tw4(option));
        // The test for x > x0 keeps the first chip of a line where it is, even if it fills the
        // room. With a room of 200, a gap of 7 and chips 90 wide, two fit, ending at 187; the
        // third would end at 284 and starts the next line.
        if (x > x0 && x + w - x0 > room) {
            x = x0;
            y += p.chip_h + p.chip_gap;
            ++lines;
        }
        chips.push_back({x, y, w, p.chip_h});
        x += w + p.chip_gap;
    }
    return lines;
}

// A chip row at the width: beside its label, or stacked below it when that
// takes fewer lines or the first chip alone does not fit beside it.
ChipRow measure_chips(ShowcasePage const& p, Choices const& c, float width) {
    float const s = p.s;
    float const pad = p.pad;
    float const chip_h = p.chip_h;
    ChipRow r;
    // Returns before the stacked form, which reads the first option and the last chip. The height
    // is that of a single line.
    if (c.options.empty()) {
        r.height = pad + chip_h + pad;
        return r;
    }
    int const inline_lines = arrange_chips(p, c, width, pad + p.indent + p.label_w, pad, r.chips);
    r.height = pad + static_cast<float>(inline_lines) * chip_h +
               static_cast<float>(inline_lines - 1) * p.chip_gap + pad;
    // One line beside the label cannot be improved on, so the stacked form is not tried.
    if (inline_lines == 1) return r;
    ChipRow stacked;
    stacked.stacked = true;
    int const stacked_lines =
        arrange_chips(p, c, width, pad + p.indent, p.lh4 + pad + 6 * s, stacked.chips);
    stacked.height = stacked.chips.back().y + chip_h + pad;
    // Uses the chip's natural width. arrange_chips() squeezes a chip into the room it has, so the
    // line count alone would not show that it is too narrow.
    bool const first_too_wide =
        2 * p.chip_pad + p.tw4(c.options.front()) > width - 2 * pad - p.indent - p.label_w;
    return stacked_lines < inline_lines || first_too_wide ? stacked : r;
}

// The picture's size within a x h_avail in the game picture's shape,
// snapped to a whole multiple of 320 x 224 when that is close.
SDL_FPoint fit_picture(float s, float a, float h_avail) {
    // The smallest picture is 80 x 56 scaled pixels, itself in the shape 10 to 7.
    float const w = std::max(a, 80 * s);
    float const h = std::max(h_avail, 56 * s);
    float pw = w;
    float ph = w / kPictureShape;
    // The width is tried first; if the height that follows does not fit, the height decides
    // instead.
    if (ph > h) {
        pw = kPictureShape * h;
        ph = h;
    }
    float const k = pw / 320;
    float const n = std::floor(k);
    // Snaps down if that costs at most 15 percent. A width of 700 is 2.19 times 320, and 2 / 2.19
    // is 0.91, so it becomes 640 x 448. A width of 600 would drop to 320, a ratio of 0.53, and is
    // kept. Below 320 nothing is snapped.
    if (n >= 1 && n / k >= 0.85f) {
        pw = 320 * n;
        ph = 224 * n;
    }
    return SDL_FPoint{std::round(pw), std::round(ph)};
}

// Section 0 from the picture and the column: the plate over the picture or
// below it.
void place_stage_card(ShowcasePage& p, SDL_FPoint pic, float column) {
    Section& card = p.sec[0];
    p.picture = pic;
    // The plate lies over the picture as long as the name in the large font fits into it between
    // the arrows. Otherwise it gets the full column below the picture, in the small font if even
    // that is too narrow.
    p.plate_below = p.name5 > pic.x - p.arrows;
    if (p.plate_below) {
        p.plate_font = p.name5 <= column - p.arrows ? Font::PixelLarge : Font::Pixel;
        card.rect = {0, 0, column, pic.y + 6 * p.s + p.ui.line_height(p.plate_font) + 14 * p.s};
    } else {
        card.rect = {0, 0, pic.x, pic.y};
    }
    card.used = true;
}

float section5_height(ShowcasePage const& p) {
    // On TIME ATTACK this is the BEST TIME line with its spaces plus the ghost chips. ghost_row
    // must therefore be measured before this is called.
    return p.b.time_attack ? p.lh4 + 8 * p.s + 6 * p.s + p.ghost_row.height : p.practice_h;
}

// Sections 5 (with 6 inside it on TIME ATTACK), 7 and 8 from y down, q
// wide in the pane; returns the top of START (section 8).
float stack_lower_sections(ShowcasePage& p, float y, float q, int pane) {
    float const s = p.s;
    float const gap = p.gap;
    std::array<Section, 9>& sec = p.sec;
    float const h5 = section5_height(p);
    sec[5] = {{0, y, q, h5}, pane, true};
    // Lies within section 5, below the BEST TIME line, so y is not moved on for it. Its offset, a
    // line and 14, is the 8 and 6 from section5_height().
    if (p.b.time_attack) sec[6] = {{0, y + p.lh4 + 14 * s, q, p.ghost_row.height}, pane, true};
    y += h5 + gap;
    sec[7] = {{0, y, q, p.players_row.height}, pane, true};
    y += p.players_row.height + gap;
    sec[8] = {{0, y, q, p.start_h}, pane, true};
    // The top of START and not its end: the callers add start_h themselves to get the height of
    // the content.
    return y;
}

// Panes centred in the view when the content is lower than it.
void centre_panes(ShowcasePage const& p, float content, float& pane_top, float& pane_h) {
    // With y0 60, a view of 600 and content of 400 the pane starts at 160 and is cut to 500 by the
    // lower edge, which is still more than it needs. Higher content starts at y0 and fills the
    // view.
    pane_top = content < p.view ? p.y0 + (p.view - content) / 2 : p.y0;
    pane_h = std::min(p.y1 - pane_top, p.view);
}

// The stage card, levels and time in a left column L wide; the strips, the
// box, players and START in a right one q wide. Gives up (false) when the
// left column is higher than the view.
bool layout_two_columns(ShowcasePage& p, float left) {
    float const s = p.s;
    float const view = p.view;
    float const gap = p.gap;
    float const cw = p.cw;
    float const lh4 = p.lh4;
    std::array<Section, 9>& sec = p.sec;
    p.levels_row = measure_chips(p, p.levels, left);
    p.times_row = measure_chips(p, p.times, left);
    // The picture gets what the two chip rows and the two gaps of 10 leave of the view.
    SDL_FPoint pic =
        fit_picture(s, left, view - (p.levels_row.height + p.times_row.height + 20 * s));
    // Does not let the picture shrink below 40 percent of the view. The column can become too high
    // by this, and the test near the end then rejects the layout.
    if (pic.y < 0.4f * view) pic = fit_picture(s, left, 0.4f * view);
    // Tries the column at the picture's own width, though not below 240 scaled pixels or the room
    // given. It is taken if the chips need no more height there, with half a pixel allowed for
    // rounding.
    float const n = std::max(std::min(240 * s, left), pic.x);
    ChipRow const narrow_levels = measure_chips(p, p.levels, n);
    ChipRow const narrow_times = measure_chips(p, p.times, n);
    float L = left;
    if (narrow_levels.height + narrow_times.height <=
        p.levels_row.height + p.times_row.height + 0.5f) {
        L = n;
        p.levels_row = narrow_levels;
        p.times_row = narrow_times;
    }
    place_stage_card(p, pic, L);
    sec[1] = {{0, sec[0].rect.h + gap, L, p.levels_row.height}, 0, true};
    sec[2] = {{0, sec[1].rect.y + sec[1].rect.h + gap, L, p.times_row.height}, 0, true};
    float const left_h = sec[2].rect.y + sec[2].rect.h;
    // At least 36 percent of the content width and 15 percent more than the wider of a strip and
    // the players row needs, but no more than the left column and the space of 20 leave over.
    float const q =
        std::min(std::max(0.36f * cw, 1.15f * std::max(p.players_w, p.strip_w)), cw - L - 20 * s);
    p.ghost_row = measure_chips(p, p.ghosts, q);
    p.players_row = measure_chips(p, p.players, q);
    float const h5 = section5_height(p);
    float const start_h = p.start_h;
    // The two strips share what the box, the players, START and the four gaps leave, less 16 of
    // padding for each strip. The result stays between two lines of text and the full portrait
    // height.
    p.strip_a = std::min(
        p.art,
        std::max(2 * lh4 + 18 * s,
                 (std::max(left_h, view) - (4 * gap + h5 + p.players_row.height + start_h)) / 2 -
                     16 * s));
    float y = 0;
    for (int i : {3, 4}) {
        sec[static_cast<std::size_t>(i)] = {{0, y, q, p.strip_a + 16 * s}, 1, true};
        y += p.strip_a + 16 * s + gap;
    }
    y = stack_lower_sections(p, y, q, 1);
    float right_h = y + start_h;
    // When the left column is the higher one, START moves down so that both columns end at the
    // same line.
    if (left_h > right_h) {
        sec[8].rect.y = left_h - start_h;
        right_h = left_h;
    }
    // The page has been written to by now. That does no harm because layout_one_column() clears
    // the sections and measures every row again.
    if (left_h > view + 0.5f) return false;
    float const c = std::max(left_h, right_h);
    float pane_top = 0;
    float pane_h = 0;
    centre_panes(p, c, pane_top, pane_h);
    // Centres both columns as a pair in the content width; the max keeps them at the margin if
    // nothing is left over.
    float const x = p.margin + std::max(0.0f, (cw - 20 * s - L - q) / 2);
    p.panes[0] = {{x, pane_top, L, pane_h}, left_h};
    p.panes[1] = {{x + L + 20 * s, pane_top, q, pane_h}, right_h};
    p.pane_count = 2;
    return true;
}

// Every section in one column q wide; the strips side by side where they fit.
void layout_one_column(ShowcasePage& p) {
    float const s = p.s;
    float const W = p.W;
    float const H = p.H;
    float const view = p.view;
    float const gap = p.gap;
    float const cw = p.cw;
    float const art = p.art;
    float const lt = p.lt;
    float const strip_w = p.strip_w;
    float const strip_stacked = p.strip_stacked;
    std::array<Section, 9>& sec = p.sec;
    // Drops the sections of a two-column attempt that gave up, whose pane numbers would otherwise
    // point at a second pane.
    sec = {};
    p.strip_a = art;
    float const q = std::min(std::max(0.7f * cw, 420 * s), cw);
    p.levels_row = measure_chips(p, p.levels, q);
    p.times_row = measure_chips(p, p.times, q);
    p.ghost_row = measure_chips(p, p.ghosts, q);
    p.players_row = measure_chips(p, p.players, q);
    // Limits the picture so that something of the rows below it shows: 80 percent of the view in a
    // landscape window, 45 percent, but at least 120 scaled pixels, in an upright one.
    float const hmax = W > H ? 0.8f * view : std::max(120 * s, 0.45f * view);
    place_stage_card(p, fit_picture(s, std::max(q, 80 * s), hmax), q);
    // Without a plate below, the card is the size of the picture and is centred here. Otherwise it
    // spans the column and paint_stage_card() centres the picture in it.
    if (!p.plate_below) sec[0].rect.x = (q - p.picture.x) / 2;
    float y = sec[0].rect.h + gap;
    sec[1] = {{0, y, q, p.levels_row.height}, 0, true};
    y += p.levels_row.height + gap;
    sec[2] = {{0, y, q, p.times_row.height}, 0, true};
    y += p.times_row.height + gap;
    float const strip_h = art + 16 * s;
    // Three forms, tried from the lowest up: both strips side by side with the text beside the
    // portrait, both side by side with the text above and below it, and at last one strip under
    // the other at full width.
    if (q >= 2 * strip_w + gap) {
        float const w = (q - gap) / 2;
        sec[3] = {{0, y, w, strip_h}, 0, true};
        sec[4] = {{w + gap, y, w, strip_h}, 0, true};
        y += strip_h + gap;
    } else if (q >= 2 * std::max(strip_h, 2 * (lt + 12 * s) + 22 * s + 16 * s + p.name_w) + gap) {
        float const w = (q - gap) / 2;
        // This height is also the signal to paint_strip(), which picks its stacked form when a
        // strip is at least strip_stacked high.
        sec[3] = {{0, y, w, strip_stacked}, 0, true};
        sec[4] = {{w + gap, y, w, strip_stacked}, 0, true};
        y += strip_stacked + gap;
    } else {
        sec[3] = {{0, y, q, strip_h}, 0, true};
        y += strip_h + gap;
        sec[4] = {{0, y, q, strip_h}, 0, true};
        y += strip_h + gap;
    }
    y = stack_lower_sections(p, y, q, 0);
    float const content = y + p.start_h;
    float pane_top = 0;
    float pane_h = 0;
    centre_panes(p, content, pane_top, pane_h);
    p.panes[0] = {{p.margin + (cw - q) / 2, pane_top, q, pane_h}, content};
    p.pane_count = 1;
}

// Scrolling keeps the cursor's section in view with half a gap around it.
void scroll_showcase_panes(ShowcasePage& p) {
    Menu::Showcase& b = p.b;
    std::array<Section, 9> const& sec = p.sec;
    int section_of_cursor = -1;
    // The menu row of each section in section order. Section 5 has none, because the cursor can
    // only stand on the ghost chips inside it. BACK is missing too, so going there does not scroll
    // a pane.
    int const rows_of_sections[9] = {b.place_row,  b.level_row,   b.time_row,
                                     b.leader_row, b.partner_row, -1,
                                     b.ghost_row,  b.players_row, b.start_row};
    for (int i = 0; i < 9; ++i) {
        if (rows_of_sections[i] >= 0 && rows_of_sections[i] == p.menu.cursor &&
            sec[static_cast<std::size_t>(i)].used)
            section_of_cursor = i;
    }
    for (int i = 0; i < p.pane_count; ++i) {
        Pane const& pane = p.panes[static_cast<std::size_t>(i)];
        float& scroll_p = b.scroll[i];
        float const limit = std::max(0.0f, pane.content - pane.rect.h);
        // Only the pane that holds the cursor's section follows it. The other one keeps its place
        // and is merely clamped to its content.
        if (section_of_cursor >= 0 && sec[static_cast<std::size_t>(section_of_cursor)].pane == i) {
            SDL_FRect const r = sec[static_cast<std::size_t>(section_of_cursor)].rect;
            float const half = p.gap / 2;
            // First up to the section's top, then down to its bottom, so the bottom wins if the
            // section is higher than the pane. For a section at 500, 100 high, in a pane of 400
            // with a gap of 10, scroll goes from 0 to 605 - 400 = 205.
            scroll_p = std::min(scroll_p, r.y - half);
            if (r.y + r.h + half > scroll_p + pane.rect.h)
                scroll_p = r.y + r.h + half - pane.rect.h;
        }
        // Runs for every pane and on every frame, so a scroll position kept from a larger layout
        // is brought back into range.
        scroll_p = std::clamp(scroll_p, 0.0f, limit);
    }
}

// The page frame: the fill, the BACK pill, the title and the help line.
void paint_showcase_frame(ShowcasePage& p) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    Menu::Showcase const& b = p.b;
    float const s = p.s;
    float const W = p.W;
    float const H = p.H;
    float const margin = p.margin;
    float const top = p.top;
    float const bar = p.bar;
    float const lh4 = p.lh4;
    Color const acc = p.acc;
    menu.fill(ui, {0, 0, W, H}, kShowcaseFill, 222);
    float const pill_w = 28 * s + p.tw4("< BACK");
    float const pill_h = std::min(lh4 + 14 * s + 2 * p.z * s, bar);
    SDL_FRect const pill{W - margin - pill_w, top + (bar - pill_h) / 2, pill_w, pill_h};
    bool const focused = p.focused(b.back_row);
    if (focused) {
        ui.rect(pill, with_alpha(acc, 90), 4 * s);
        ui.outline(pill, acc, 4 * s, 3 * s);
    } else {
        ui.rect(pill, {15, 17, 26, 160}, 4 * s);
        ui.outline(pill, ui::theme::outline_strong, 4 * s, 2 * s);
    }
    (void)ui.text(Font::Pixel, pill.x + 14 * s, pill.y + (pill_h - lh4) / 2, "< BACK",
                  focused ? ui::theme::text : ui::theme::text_dim);
    // Goes straight into the menu's targets and not through record_target(), whose clipping is
    // meant for panes. The 0 makes it act like Enter on the BACK row.
    if (b.back_row >= 0) {
        Menu::Hit hit;
        hit.rect = pill;
        hit.row = b.back_row;
        hit.action = row_step(menu, b.back_row, 0);
        menu.hits.push_back(std::move(hit));
    }
    std::string const title = b.time_attack ? "TIME ATTACK" : "LEVEL SELECT";
    float const room = pill.x - margin - 12 * s;
    // The large font is used only if the title fits beside the BACK pill with some room to spare.
    Font const title_font =
        room >= 0.9f * (18 * s + p.lh5) + p.tw5(title) + 40 * s ? Font::PixelLarge : Font::Pixel;
    (void)award_art::heading(ui, margin, top + (bar - ui.line_height(title_font) - 18 * s) / 2,
                             title_font, title, room);
    char const* const helps[] = {"Up/Down choose  Left/Right change  Enter start  Esc back",
                                 "Up/Down choose  Left/Right change  Esc back",
                                 "Up/Down choose  Left/Right change"};
    // The texts stand from longest to shortest and the first that fits is taken. If none fits, the
    // shortest stays and text_fit() gets the width to keep to.
    char const* help_text = helps[2];
    for (char const* h : helps) {
        if (ui.text_width(Font::PixelSmall, h) <= W - 2 * margin) {
            help_text = h;
            break;
        }
    }
    float const help = p.help;
    (void)ui.text_fit(Font::PixelSmall, margin, (H - help) + (help - p.lh6) / 2 - 2 * s,
                      W - 2 * margin, help_text,
                      menu.backdrop_on() ? ui::theme::text_dim : ui::theme::text_faint, false);
}

// The target recorder: a target clipped to the pane and the output, left
// out when too little of it shows; nothing for a row below 0.
void record_target(ShowcasePage& p, SDL_FRect const& r, int row, std::function<void()> action) {
    if (row < 0) return;
    SDL_FRect const& clip = p.clip_pane;
    // Cut at the top and bottom by the pane, since scrolled sections can stick out of it, and at
    // the sides by the output.
    float const top_edge = std::max(r.y, clip.y);
    float const bottom_edge = std::min(r.y + r.h, clip.y + clip.h);
    float const left_edge = std::max(r.x, 0.0f);
    float const right_edge = std::min(r.x + r.w, p.W);
    float const visible = bottom_edge - top_edge;
    // At least 60 percent of the target's height, or of 16 scaled pixels if that is less, must
    // show. At scale 1 a target 40 high needs 9.6 visible and one 10 high needs 6.
    if (visible < 0.6f * std::min(16 * p.s, r.h) || right_edge <= left_edge) return;
    Menu::Hit hit;
    hit.rect = {left_edge, top_edge, right_edge - left_edge, visible};
    hit.row = row;
    hit.action = std::move(action);
    p.pane_hits.push_back(std::move(hit));
}

// Text drawn in gold keeps its colour in the game's font too.
template <typename Draw>
void in_gold(ui::Ui& ui, Draw&& draw) {
    // The flag is set back to false and not to its former value, so one call must not be made
    // inside another.
    ui.game_font_tint = true;
    draw();
    ui.game_font_tint = false;
}

void paint_box(ShowcasePage const& p, SDL_FRect const& r, bool focused) {
    float const s = p.s;
    if (focused) {
        p.ui.rect(r, kBoxFocused, 6 * s);
        p.ui.outline(r, p.acc, 6 * s, 3 * s);
    } else {
        p.ui.rect(r, kBoxPlain, 6 * s);
        p.ui.outline(r, ui::theme::outline, 6 * s, 1.5f * s);
    }
}

// The focus marker ">", moved sideways by the bob.
void paint_marker(ShowcasePage const& p, SDL_FRect const& r, float y) {
    (void)p.ui.text(Font::Pixel, r.x + p.pad - 2 * p.s + p.bob, y, ">", p.acc);
}

// A chip row's label and chips in section r, with their targets and then
// the section's own.
void paint_chips(ShowcasePage& p, SDL_FRect const& r, Choices const& c, ChipRow const& cr,
                 bool focused) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const pad = p.pad;
    float const indent = p.indent;
    float const chip_h = p.chip_h;
    float const lh4 = p.lh4;
    // Beside the chips the label is centred on their first line; stacked, it stands at the
    // section's top and the chips begin below it.
    float const label_y = cr.stacked ? r.y + pad : r.y + pad + (chip_h - lh4) / 2;
    (void)ui.text_fit(Font::Pixel, r.x + pad + indent, label_y, r.w - 2 * pad - indent, c.label,
                      focused ? ui::theme::text : ui::theme::text_dim, false);
    if (focused) paint_marker(p, r, label_y);
    for (std::size_t i = 0; i < cr.chips.size() && i < c.options.size(); ++i) {
        SDL_FRect const chip{r.x + cr.chips[i].x, r.y + cr.chips[i].y, cr.chips[i].w,
                             cr.chips[i].h};
        bool const chosen = static_cast<int>(i) == c.selected;
        // The text may use the chip's width less 11 scaled pixels, half the padding it was
        // measured with. The width used for centring is cut to the same room, so a long text does
        // not start left of the chip.
        float const room = chip.w - 11 * s;
        float const w = std::min(room, p.tw4(c.options[i]));
        float const tx = chip.x + (chip.w - w) / 2;
        float const ty = chip.y + (chip_h - lh4) / 2;
        if (chosen) {
            ui.rect(chip, with_alpha(kGoldText, focused ? 70 : 46), 4 * s);
            ui.outline(chip, with_alpha(kGoldText, focused ? 255 : 200), 4 * s, 2 * s);
            in_gold(ui, [&] {
                (void)ui.text_fit(Font::Pixel, tx, ty, room, c.options[i], kGoldText, false);
            });
        } else {
            ui.rect(chip, kChipOther, 4 * s);
            ui.outline(chip, ui::theme::outline, 4 * s, s);
            (void)ui.text_fit(Font::Pixel, tx, ty, room, c.options[i], ui::theme::text_faint,
                              false);
        }
    }
    if (c.row < 0) return;
    // The chips' targets are recorded before the one for the whole section, so that a search from
    // the front meets the chip first. They can be clicked without the row having the cursor.
    for (std::size_t i = 0; i < cr.chips.size() && i < c.actions.size(); ++i) {
        if (!c.actions[i]) continue;
        record_target(p, {r.x + cr.chips[i].x, r.y + cr.chips[i].y, cr.chips[i].w, cr.chips[i].h},
                      c.row, c.actions[i]);
    }
    // Covers the rest of the section. Its action is empty, so the target carries the row's number
    // and nothing else.
    record_target(p, r, c.row, {});
}

// The choice painter: levels, time and players.
void paint_choice_section(ShowcasePage& p, SDL_FRect const& r, Choices const& c, ChipRow const& cr,
                          bool focused) {
    paint_box(p, r, focused);
    paint_chips(p, r, c, cr, focused);
}

// The stage card: the stage's preview in its frame, LOADING while it is
// made, and the plate with the place's name between its arrows.
void paint_stage_card(ShowcasePage& p, SDL_FRect const& r, bool focused) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    float const s = p.s;
    float const lh4 = p.lh4;
    float const lt = p.lt;
    Color const acc = p.acc;
    // The hook writes 0 while the preview is being made and 1 when it is ready. The start value 2
    // is neither, so without a hook no LOADING text appears.
    int state = 2;
    float tex_w = 0;
    float tex_h = 0;
    SDL_Texture* texture = nullptr;
    if (menu.hooks.stage_preview)
        texture = menu.hooks.stage_preview(menu.showcase_request(), &tex_w, &tex_h, &state);
    bool const ready = state == 1 && texture != nullptr;
    SDL_FRect pic = r;
    Font f = p.plate_font;
    if (p.plate_below) {
        pic = {r.x + std::round((r.w - p.picture.x) / 2), r.y, p.picture.x, p.picture.y};
    } else {
        // Over the picture the large font needs two things: the name must fit between the arrows,
        // and the plate must not cover more than a fifth of the picture's height.
        f = p.name5 <= r.w - p.arrows && 0.2f * r.h >= 14 * s + p.lh5 ? Font::PixelLarge
                                                                      : Font::Pixel;
    }
    float const ph = 14 * s + ui.line_height(f);
    float const g = focused ? 3 * s : 2 * s;
    // The frame is a filled rectangle a little larger than the picture, which is then painted over
    // it.
    ui.rect({pic.x - g, pic.y - g, pic.w + 2 * g, pic.h + 2 * g},
            focused ? acc : ui::theme::outline_strong, 3 * s);
    if (texture != nullptr && tex_w > 0 && tex_h > 0) {
        // A ready preview in the expected shape is drawn straight into the picture. Another shape,
        // or a texture that is not ready yet, is drawn by image_cover() instead.
        if (ready && std::fabs(tex_w / tex_h - kPictureShape) <= 0.01f) {
            float const scale = pic.w / tex_w;
            // Filtered only when the scale is not close to a whole number; at 2 or 3 times the
            // size the pixels stay sharp.
            bool const linear = std::fabs(scale - std::round(scale)) > 0.01f;
            ui.image(texture, nullptr, pic, linear, false, 255);
        } else {
            ui.image_cover(texture, tex_w, tex_h, pic, 255);
            // Darkens a picture that is not the requested stage's finished preview, so that the
            // LOADING text stands out on it.
            if (!ready) ui.rect(pic, {15, 17, 25, 120}, 0);
        }
    } else {
        ui.rect(pic, kCardEmpty, 0);
        if (menu.backdrop_on()) {
            ui.image_cover(menu.backdrop, menu.backdrop_w, menu.backdrop_h, pic, 255);
            ui.rect(pic, {15, 17, 26, 185}, 0);
        }
    }
    if (state == 0) {
        // Goes through 0 to 3 dots with the time. The text is placed by the width of "LOADING...",
        // so it does not move as dots are added.
        int const dots = static_cast<int>(2 * menu.selection_time) % 4;
        std::string const text = "LOADING" + std::string(static_cast<std::size_t>(dots), '.');
        float const room_h = pic.h - (p.plate_below ? 0 : ph);
        (void)ui.text(Font::Pixel, pic.x + (pic.w - p.tw4("LOADING...")) / 2,
                      pic.y + (room_h - lh4) / 2, text, ui::theme::text_dim);
    }
    SDL_FRect plate{};
    if (p.plate_below) {
        plate = {r.x, pic.y + pic.h + 6 * s, r.w, ph};
        ui.rect(plate, kPlateFill, 6 * s);
        if (focused) {
            ui.outline(plate, acc, 6 * s, 3 * s);
        } else {
            ui.outline(plate, ui::theme::outline, 6 * s, 1.5f * s);
        }
    } else {
        plate = {r.x, r.y + r.h - ph, r.w, ph};
        ui.rect({r.x, plate.y - 10 * s, r.w, 10 * s}, {15, 17, 26, 70}, 0);
        ui.rect(plate, kPlateFill, 0);
    }
    Color const arrow = focused ? acc : ui::theme::text_dim;
    float const px = plate.x + 14 * s;
    float const arrow_y = plate.y + (ph - lh4) / 2;
    (void)ui.text(Font::Pixel, px, arrow_y, "<", arrow);
    float const name_x = px + lt + 14 * s;
    // Returns the width really drawn, which is less than the name's own if it had to be shortened.
    // The right arrow is placed by it and follows the name directly.
    float const drawn = ui.text_fit(f, name_x, plate.y + (ph - ui.line_height(f)) / 2,
                                    std::max(plate.w - 28 * s - 2 * (14 * s + lt), 20 * s), p.name,
                                    ui::theme::text, false);
    float const gt_x = name_x + drawn + 14 * s;
    (void)ui.text(Font::Pixel, gt_x, arrow_y, ">", arrow);
    // The arrows' targets are wider than the arrows, at least 44 scaled pixels. They are recorded
    // before the plate as a whole, which only carries the row.
    float const aw = std::max(28 * s + lt, 44 * s);
    int const row = p.b.place_row;
    record_target(p, {plate.x, plate.y, aw, ph}, row, row_step(menu, row, -1));
    record_target(p, {gt_x - 10 * s, plate.y, aw, ph}, row, row_step(menu, row, +1));
    record_target(p, plate, row, {});
}

// A character's portrait in its area, whole-pixel scaled where it fits,
// "?" without one, SOLO for no character.
void paint_portrait(ShowcasePage const& p, SDL_FRect const& area, int character, bool mirrored) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    // A negative character stands for no partner; the pane painter passes -1 when NONE is in
    // effect.
    if (character < 0) {
        ui.rect(area, {15, 17, 26, 110}, 4 * s);
        ui.outline({area.x + 10 * s, area.y + 10 * s, area.w - 20 * s, area.h - 20 * s},
                   ui::theme::outline, 4 * s, 1.5f * s);
        (void)ui.text_fit(Font::Pixel, area.x + std::max((area.w - p.tw4("SOLO")) / 2, 10 * s),
                          area.y + (area.h - p.lh4) / 2, area.w - 20 * s, "SOLO",
                          ui::theme::text_faint, false);
        return;
    }
    ui.rect(area, {26, 29, 43, 150}, 4 * s);
    float w = 0;
    float h = 0;
    SDL_Texture* const card =
        p.menu.hooks.character_card ? p.menu.hooks.character_card(character, &w, &h) : nullptr;
    if (card != nullptr && w > 0 && h > 0) {
        // Scaled by the largest card and not by this one, so all the characters share one scale.
        // From 1 upwards it is cut to a whole number, as 2.7 to 2; below 1 it is kept and the
        // image is filtered.
        float const m = std::min((area.h - 8 * s) / p.card_h, (area.w - 8 * s) / p.card_w);
        float const k = m >= 1 ? std::floor(m) : m;
        // Centred across, but standing on the lower edge with 4 to spare, so characters of
        // different heights share one ground line.
        SDL_FRect const dest{std::round(area.x + (area.w - w * k) / 2),
                             std::round(area.y + area.h - 4 * s - h * k), w * k, h * k};
        ui.image(card, nullptr, dest, m < 1, mirrored, 255);
    } else {
        float const qw = ui.text_width(Font::PixelLarge, "?");
        (void)ui.text(Font::PixelLarge, area.x + (area.w - qw) / 2, area.y + (area.h - p.lh5) / 2,
                      "?", ui::theme::text_faint);
    }
}

// The strip painter: PLAYER or PARTNER, side by side when the strip is
// lower than its stacked form, else stacked; J the text's right end, H_x
// the name line's left.
void paint_strip(ShowcasePage& p, SDL_FRect const& r, int row, std::string const& label,
                 int character, bool mirrored) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const pad = p.pad;
    float const lh4 = p.lh4;
    float const lt = p.lt;
    float const strip_a = p.strip_a;
    bool const focused = p.focused(row);
    paint_box(p, r, focused);
    // The form follows from the height that the layout gave the strip. The half pixel keeps
    // rounding from turning a stacked strip into the other form.
    bool const beside = r.h < p.strip_stacked - 0.5f;
    SDL_FRect area{};
    if (beside) {
        area = {r.x + pad + p.indent, r.y + pad, std::min(0.4f * r.w, strip_a), strip_a};
    } else {
        float const w = std::min(r.w - 2 * pad, strip_a);
        area = {r.x + (r.w - w) / 2, r.y + pad + lh4 + 6 * s, w, strip_a};
    }
    paint_portrait(p, area, character, mirrored);
    float const J = r.x + r.w - pad;
    float H_x = 0;
    float label_y = 0;
    float name_y = 0;
    float label_x = 0;
    if (beside) {
        H_x = area.x + area.w + 12 * s;
        label_y = r.y + (r.h - (2 * lh4 + 8 * s)) / 2;
        name_y = label_y + lh4 + 8 * s;
        label_x = H_x;
        if (focused) paint_marker(p, r, r.y + (r.h - lh4) / 2);
    } else {
        label_x = r.x + pad + p.indent;
        label_y = r.y + pad;
        name_y = area.y + area.h + 6 * s;
        H_x = r.x + pad;
        if (focused) paint_marker(p, r, label_y);
    }
    (void)ui.text_fit(Font::Pixel, label_x, label_y, J - label_x, label,
                      focused ? ui::theme::text_dim : ui::theme::text_faint, false);
    Color const arrow = focused ? p.acc : ui::theme::text_faint;
    (void)ui.text(Font::Pixel, H_x, name_y, "<", arrow);
    (void)ui.text(Font::Pixel, J - lt, name_y, ">", arrow);
    std::vector<std::string> const& names = p.names;
    // A negative index is NONE, and one beyond the list shows a question mark instead of reading
    // past it.
    std::string const shown = character < 0 ? std::string("NONE")
                              : character < static_cast<int>(names.size())
                                  ? names[static_cast<std::size_t>(character)]
                                  : std::string("?");
    // The room for the name lies between the two arrows. The arrows stay at its ends and the name
    // is centred, so they do not move when the character changes.
    float const from = H_x + lt + 8 * s;
    float const room = J - lt - 8 * s - from;
    float const w = std::min(p.tw4(shown), room);
    (void)ui.text_fit(Font::Pixel, from + (room - w) / 2, name_y, room, shown,
                      focused ? ui::theme::text : ui::theme::text_dim, false);
    // Extends the arrows' targets by 14 above and below the name line but not beyond the strip
    // itself.
    float const t = std::max(name_y - 14 * s, r.y);
    float const bottom = std::min(name_y + lh4 + 14 * s, r.y + r.h);
    float const aw = std::max(20 * s + lt, 40 * s);
    record_target(p, {H_x - 10 * s, t, aw, bottom - t}, row, row_step(p.menu, row, -1));
    record_target(p, {J - aw + 10 * s, t, aw, bottom - t}, row, row_step(p.menu, row, +1));
    record_target(p, r, row, {});
}

// The information box: BEST TIME with the ghost chips inside it on TIME
// ATTACK, PRACTICE and its sentence on LEVEL SELECT.
void paint_info_box(ShowcasePage& p, SDL_FRect const& r, SDL_FRect const& ghost_rect) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    Menu::Showcase const& b = p.b;
    float const s = p.s;
    float const pad = p.pad;
    float const indent = p.indent;
    // The box itself is drawn without focus in both modes. On TIME ATTACK the cursor can stand on
    // the ghost chips, which get an outline of their own below.
    paint_box(p, r, false);
    if (b.time_attack) {
        (void)ui.text(Font::Pixel, r.x + pad + indent, r.y + pad + 2 * s, "BEST TIME",
                      ui::theme::text_dim);
        std::string value;
        // Takes the text from the BEST TIME row after checking its index and that it has a value
        // function, and leaves it empty otherwise.
        if (b.best_row >= 0 && b.best_row < static_cast<int>(menu.items.size()) &&
            menu.items[static_cast<std::size_t>(b.best_row)].value)
            value = menu.items[static_cast<std::size_t>(b.best_row)].value();
        float const vw = p.tw4(value);
        in_gold(ui, [&] {
            (void)ui.text_fit(Font::Pixel, r.x + r.w - pad - 6 * s - vw, r.y + pad + 2 * s,
                              vw + 2 * s, value, kGoldText, false);
        });
        bool const focused = p.focused(b.ghost_row);
        if (focused) ui.outline(ghost_rect, p.acc, 6 * s, 3 * s);
        paint_chips(p, ghost_rect, p.ghosts, p.ghost_row, focused);
        return;
    }
    float const width = r.w - 2 * pad - indent;
    (void)ui.text_fit(Font::Pixel, r.x + pad + indent, r.y + pad, width, "PRACTICE", p.acc, false);
    char const* sentence = "No clock, records or saving.";
    // The first test asks whether NONE is in effect, the second only whether it is stored. Their
    // order lets the second sentence explain a NONE that the place or the number of players does
    // not allow.
    if (menu.showcase_no_partner()) {
        sentence = "No partner: played as PARTNER SOLO.";
    } else if (b.no_partner != nullptr && *b.no_partner) {
        sentence = "NONE is for 1 player in the attractions.";
    }
    (void)ui.text_fit(Font::Small, r.x + pad + indent, r.y + pad + p.lh4 + 4 * s, width, sentence,
                      ui::theme::text_dim, false);
}

void paint_start_button(ShowcasePage& p, SDL_FRect const& r) {
    ui::Ui& ui = p.ui;
    float const s = p.s;
    float const lh5 = p.lh5;
    int const row = p.b.start_row;
    bool const focused = p.focused(row);
    ui.rect(r, with_alpha(p.acc, focused ? 210 : 120), 8 * s);
    if (focused) {
        ui.outline(r, kGoldText, 8 * s, 3 * s);
    } else {
        ui.outline(r, p.acc, 8 * s, 2 * s);
    }
    float const tw = p.tw5("START");
    float const ty = r.y + (r.h - lh5) / 2;
    if (focused) {
        in_gold(ui, [&] {
            (void)ui.text_fit(Font::PixelLarge, r.x + (r.w - tw) / 2 + p.bob, ty, tw + 4 * s,
                              "START", kGoldText, false);
        });
    } else {
        (void)ui.text(Font::PixelLarge, r.x + (r.w - tw) / 2, ty, "START", ui::theme::text);
    }
    // The 0 runs the START row's action as Enter does, with its check of the request.
    record_target(p, r, row, row_step(p.menu, row, 0));
}

// One pane: its sections clipped to it, then its scroll buttons, whose
// targets go before the sections' own.
void paint_showcase_pane(ShowcasePage& p, int index) {
    ui::Ui& ui = p.ui;
    Menu& menu = p.menu;
    Menu::Showcase const& b = p.b;
    float const s = p.s;
    int const cursor = menu.cursor;
    Pane const& pane = p.panes[static_cast<std::size_t>(index)];
    float const scroll_p = b.scroll[index];
    // Both must be set before a section is painted: record_target() cuts against this rectangle
    // and adds to this list, which still holds the previous pane's targets.
    p.clip_pane = pane.rect;
    p.pane_hits.clear();
    // A little larger than the pane, since focus outlines and the picture's frame reach past the
    // sections' edges.
    SDL_FRect const grown{pane.rect.x - 6 * s, pane.rect.y - 4 * s, pane.rect.w + 12 * s,
                          pane.rect.h + 8 * s};
    ui.clip(&grown);
    // Turns a rectangle from content coordinates into output coordinates. Scrolling is just this
    // shift; the sections themselves keep their places.
    auto on_screen = [&](SDL_FRect const& r) {
        return SDL_FRect{pane.rect.x + r.x, pane.rect.y + r.y - scroll_p, r.w, r.h};
    };
    bool const none = menu.showcase_no_partner();
    std::string const partner_label = *b.players ? "PARTNER  2P" : "PARTNER";
    for (int i = 0; i < 9; ++i) {
        Section const& section = p.sec[static_cast<std::size_t>(i)];
        // Section 6 is left out because the info box paints it as part of section 5.
        if (!section.used || section.pane != index || i == 6) continue;
        SDL_FRect const r = on_screen(section.rect);
        // A section wholly outside the pane is neither painted nor given targets, which also saves
        // asking for its preview or portrait.
        if (r.y > pane.rect.y + pane.rect.h || r.y + r.h < pane.rect.y) continue;
        switch (i) {
            case 0: paint_stage_card(p, r, cursor == b.place_row); break;
            case 1:
                paint_choice_section(p, r, p.levels, p.levels_row, cursor == b.level_row);
                break;
            case 2: paint_choice_section(p, r, p.times, p.times_row, cursor == b.time_row); break;
            case 3: paint_strip(p, r, b.leader_row, "PLAYER", *b.leader, false); break;
            case 4:
                paint_strip(p, r, b.partner_row, partner_label, none ? -1 : *b.partner, true);
                break;
            // On LEVEL SELECT section 6 was not laid out and its rectangle is empty;
            // paint_info_box() does not read it in that mode.
            case 5: paint_info_box(p, r, on_screen(p.sec[6].rect)); break;
            case 7:
                paint_choice_section(p, r, p.players, p.players_row, cursor == b.players_row);
                break;
            case 8: paint_start_button(p, r); break;
            default: break;
        }
    }
    // Lifted before the buttons are drawn and before the next pane sets its own.
    ui.clip(nullptr);
    float const bw = 48 * s;
    float const bh = p.lh4 + 10 * s;
    std::vector<Menu::Hit> buttons;
    auto button = [&](float y, bool up) {
        SDL_FRect const r{pane.rect.x + pane.rect.w - bw, y, bw, bh};
        ui.rect(r, {15, 17, 26, 220}, 4 * s);
        award_art::arrowhead(ui, r.x + bw / 2, r.y + bh / 2, 0.3f * bh, up, p.acc,
                             std::max(2.0f, std::round(3 * s)));
        Menu::Hit hit;
        hit.rect = r;
        // Negative rows mark the scroll buttons, -2 for up and -3 for down, so they cannot be
        // taken for an item. No action is set on them.
        hit.row = up ? -2 : -3;
        buttons.push_back(std::move(hit));
    };
    // A button appears only when there is more than half a pixel to scroll in its direction, so
    // rounding does not leave one standing at the end.
    if (scroll_p > 0.5f) button(pane.rect.y, true);
    if (pane.content - pane.rect.h - scroll_p > 0.5f) button(pane.rect.y + pane.rect.h - bh, false);
    for (Menu::Hit& hit : buttons) menu.hits.push_back(std::move(hit));
    for (Menu::Hit& hit : p.pane_hits) menu.hits.push_back(std::move(hit));
}

}  // namespace

void Menu::draw_showcase(ui::Ui& ui) {
    Showcase const& b = showcase;
    // The pointers are bound by the two page builders, and not at all without a config. The
    // functions below read them without testing again, apart from the optional ghost and NONE
    // flag.
    if (b.place == nullptr || b.level == nullptr || b.time == nullptr || b.leader == nullptr ||
        b.partner == nullptr || b.players == nullptr)
        return;
    // The order of the steps is fixed: the metrics, then the chips' texts, then the layout that
    // measures them, then the scrolling that needs the content's height, and at last the painting.
    ShowcasePage page = showcase_page(*this, ui);
    showcase_choices(page);
    int const place = *b.place;
    // The table is read only for places from 0 to 10. Anything above is called SPECIAL STAGE, and
    // a negative place uses the first name.
    page.name = place > 10 ? std::string("SPECIAL STAGE")
                : place < 0
                    ? std::string(stage_select::kPlaces[0].name)
                    : std::string(stage_select::kPlaces[static_cast<std::size_t>(place)].name);
    page.name5 = page.tw5(page.name);
    // Both outer paddings of 14 plus, on each side, an arrow and its space of 14 to the name.
    page.arrows = 28 * page.s + 2 * (14 * page.s + page.lt);

    // Two columns for a landscape window with room for both, else one.
    float const s = page.s;
    float const cw = page.cw;
    // The width kept free for the right column: what it needs, up to half the content, but at
    // least 38 percent. With a content width of 1200, scale 1 and a need of 400 that is 456, which
    // leaves 724 for the left one.
    float const side =
        std::max(std::min(0.5f * cw, std::max(page.players_w, page.strip_w)), 0.38f * cw);
    float const left = cw - 20 * s - side;
    // The layout is the last condition because it writes to the page and can still refuse; it runs
    // only for a landscape window whose left column gets at least 42 percent.
    bool const two =
        page.W > 1.05f * page.H && left >= 0.42f * cw && layout_two_columns(page, left);
    if (!two) layout_one_column(page);

    scroll_showcase_panes(page);
    paint_showcase_frame(page);
    for (int p = 0; p < page.pane_count; ++p) paint_showcase_pane(page, p);
}

// ---- Music player ----

namespace {

constexpr char const* kRepeat[] = {"LOOP TRACK", "PLAY ONCE", "PLAY ALL"};
// The choices of FADE OUT AFTER in seconds. The 0 at the front means never.
constexpr int kFade[] = {0, 60, 90, 120, 180, 300};

// What NOW PLAYING shows, from the player's status and the page's list.
std::string now_playing(Menu::Hooks const& hooks, std::vector<jukebox::Track> const& tracks) {
    // The cases are tested from the outside in: no status at all, a player that failed, one not
    // ready yet, one that is silent. Only then is the track looked up.
    if (!hooks.music_status) return "STARTING...";
    jukebox::Status const status = hooks.music_status();
    if (status.failed) return "NOT AVAILABLE";
    if (!status.booted) return "STARTING...";
    if (!status.playing) return "STOPPED";
    auto const entry =
        std::find_if(tracks.begin(), tracks.end(),
                     [&status](jukebox::Track const& t) { return t.id == status.track; });
    std::string text;
    if (entry != tracks.end()) {
        text = jukebox::track_label(*entry);
    } else {
        // A track that is not in the list is shown by its number, with a leading zero below 10.
        char id[8];
        std::snprintf(id, sizeof id, "%02d", status.track);
        text = id;
    }
    text += "  " + jukebox::format_time(status.seconds);
    if (status.fading) text += "  FADING";
    return text;
}

// The last track the player started, or the first of the list.
void play_again(Menu::Hooks const& hooks, std::vector<jukebox::Track> const& tracks) {
    // The test for an empty list also guards the front() below, which needs at least one track.
    if (!hooks.music_play || tracks.empty()) return;
    // A last track of 0 means that none has been started yet, and the first of the list is played.
    std::uint8_t const last = hooks.music_status ? hooks.music_status().last : 0;
    hooks.music_play(last != 0 ? last : tracks.front().id);
}

bool playing(Menu::Hooks const& hooks) {
    return hooks.music_status && hooks.music_status().playing;
}

}  // namespace

void Menu::build_music() {
    items.clear();
    // The rows that need the list hold copies of this one, so they keep matching each other if
    // music_tracks is replaced while the page is open.
    std::vector<jukebox::Track> const tracks = music_tracks;
    // A pointer to the menu's own hooks, so a hook filled in later is found. The menu must stay
    // where it is while these rows exist.
    Hooks const* const h = &hooks;

    Item now;
    now.label = "NOW PLAYING";
    now.value = [h, tracks] { return now_playing(*h, tracks); };
    // Enter works as a switch: it stops the music that plays and otherwise starts the last track
    // again.
    now.change = [h, tracks](int dir) {
        if (dir != 0) return;
        if (playing(*h)) {
            if (h->music_stop) h->music_stop();
        } else {
            play_again(*h, tracks);
        }
    };
    now.enter_zero = true;
    items.push_back(std::move(now));
    // Does nothing while a track is playing, so pressing it twice does not start the track over.
    items.push_back(action("PLAY", [h, tracks] {
        if (!playing(*h)) play_again(*h, tracks);
    }));
    items.push_back(action("STOP", [h] {
        if (h->music_stop) h->music_stop();
    }));
    items.push_back(action("NEXT", [h] {
        if (h->music_next) h->music_next(+1);
    }));
    items.push_back(action("PREVIOUS", [h] {
        if (h->music_next) h->music_next(-1);
    }));
    items.push_back(action("FADE OUT", [h] {
        if (h->music_fade) h->music_fade();
    }));
    // Only these two rows need the settings. Unlike the other pages, this one still works without
    // a config and leaves them out.
    if (Config* const c = config) {
        items.push_back(step_row(
            "REPEAT", [c] { return std::string(name_at(kRepeat, c->music_player_repeat)); },
            [c](int s) { c->music_player_repeat = wrap(c->music_player_repeat, s, 3); }));
        items.push_back(step_row(
            "FADE OUT AFTER",
            [c] {
                return c->music_player_fade_after <= 0
                           ? std::string("NEVER")
                           : jukebox::format_time(c->music_player_fade_after);
            },
            [c](int s) {
                int const n = static_cast<int>(std::size(kFade));
                // A stored time that is not one of the choices counts as 0, so from 100 a step
                // right gives 60 and a step left gives 300.
                auto const at =
                    std::find(std::begin(kFade), std::end(kFade), c->music_player_fade_after);
                int const from =
                    at == std::end(kFade) ? 0 : static_cast<int>(at - std::begin(kFade));
                c->music_player_fade_after = kFade[wrap(from, s, n)];
            },
            "once and all"));
    }
    if (hooks.sound_test) {
        Item test;
        test.label = "GAME'S SOUND TEST";
        test.note = "the original screen";
        test.change = [this](int) {
            close();
            if (hooks.sound_test) hooks.sound_test();
        };
        items.push_back(std::move(test));
    }
    for (jukebox::Track const& track : tracks) {
        Item row;
        row.label = jukebox::track_label(track);
        // Copied so that the row's lambdas do not refer to the local list, which ends with this
        // function.
        std::uint8_t const id = track.id;
        row.value = [h, id] {
            if (!h->music_status) return std::string();
            // Taken once so that both tests below see the same moment. At most the row of the
            // current track shows PLAYING.
            jukebox::Status const status = h->music_status();
            return std::string(status.playing && status.track == id ? "PLAYING" : "");
        };
        row.change = [h, id](int dir) {
            if (dir == 0 && h->music_play) h->music_play(id);
        };
        if (hooks.track_has_mod && hooks.track_has_mod(id)) row.note = "REPLACED BY MOD";
        row.enter_zero = true;
        items.push_back(std::move(row));
    }
    // Goes back to music_back, a page remembered for this one alone, and not to return_page.
    items.push_back(action("BACK", [this] { set_page(music_back); }));
}

}  // namespace quarvel
