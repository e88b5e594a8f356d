// The settings, controls, save-state and feature pages of the menu: their
// builders and the small helpers of the device and button rows.
#include "frontend/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "frontend/jukebox.h"
#include "runtime/backdrop.h"
#include "runtime/cheats.h"
#include "runtime/config.h"
#include "runtime/mod_packs.h"
#include "runtime/speedrun.h"
#include "runtime/stage_select.h"
#include "runtime/tether.h"

namespace quarvel {
namespace {

using Page = Menu::Page;
using Item = Menu::Item;

constexpr char const* kAspectNames[] = {"AUTO", "4:3", "16:9", "16:10", "21:9", "CUSTOM"};
constexpr char const* kScaleNames[] = {"INTEGER", "FIT", "STRETCH"};
constexpr char const* kWindowNames[] = {"WINDOW", "BORDERLESS", "FULLSCREEN"};
constexpr char const* kTouchNames[] = {"AUTO", "ON", "OFF"};
constexpr char const* kCornerNames[] = {"TOP LEFT", "TOP RIGHT", "BOTTOM LEFT", "BOTTOM RIGHT"};

char const* on_off(bool on) { return on ? "ON" : "OFF"; }

// (v + s) wrapped into 0..n-1 both ways.
constexpr int wrap(int v, int s, int n) {
    int r = (v + s) % n;
    if (r < 0) r += n;
    return r;
}
static_assert(wrap(5, 1, 5) == 1 && wrap(5, -1, 5) == 4 && wrap(4, 1, 5) == 0);

// Indexes a name table, clamped into it.
template <std::size_t N>
char const* name_at(char const* const (&names)[N], int index) {
    return names[std::clamp(index, 0, static_cast<int>(N) - 1)];
}

Item action(std::string label, std::function<void()> run, std::string note = {}) {
    Item item;
    item.label = std::move(label);
    item.note = std::move(note);
    item.change = [run = std::move(run)](int dir) {
        if (dir == 0) run();
    };
    return item;
}

Item toggle_row(std::string label, bool* member, std::string note = {},
                std::function<void()> after = {}) {
    Item item;
    item.label = std::move(label);
    item.note = std::move(note);
    item.value = [member] { return std::string(on_off(*member)); };
    item.change = [member, after = std::move(after)](int dir) {
        if (dir == 0) return;
        *member = !*member;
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
    item.change = [step = std::move(step)](int dir) {
        if (dir != 0) step(dir);
    };
    return item;
}

// A row that opens a page on Enter only, showing a value.
Item door_row(std::string label, std::function<std::string()> value, std::function<void()> open,
              std::string note = {}) {
    Item item = action(std::move(label), std::move(open), std::move(note));
    item.value = std::move(value);
    item.enter_zero = true;
    return item;
}

Item level_row(std::string label, int* member, bool percent) {
    return step_row(
        std::move(label),
        [member, percent] { return std::to_string(*member) + (percent ? "%" : ""); },
        [member](int s) { *member = std::clamp(*member + 5 * s, 0, 100); });
}

std::string key_text(std::string const& key) { return key.empty() ? "-" : upper(key); }

std::string choice_label(std::string const& name) {
    ButtonChoice const* choice = pad_choice(name);
    return choice != nullptr ? choice->label : upper(name);
}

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
    int e = index_of(kFastForwardButtons, current);
    for (int i = 0; i < 8; ++i) {
        e = (e + s + 8) % 8;
        std::string const candidate = kFastForwardButtons[e].name;
        if (candidate == "none" || !taken(candidate)) return candidate;
    }
    return "none";
}

}  // namespace

std::string device_label(Menu::Hooks const& hooks, std::string const& value) {
    if (value == "auto") return "AUTO";
    if (value == "none") return "NONE";
    if (value == "keyboard") return "KEYBOARD";
    if (value.rfind("pad", 0) == 0) {
        std::string const rest = value.substr(3);
        int const n = std::atoi(rest.c_str());
        if (hooks.gamepad_name) {
            std::string const name = hooks.gamepad_name(n - 1);
            if (!name.empty()) return upper(name);
        }
        return "PAD " + rest;
    }
    return upper(value);
}

ButtonChoice const* pad_choice(std::string const& name) {
    for (ButtonChoice const& choice : kFastForwardButtons) {
        if (name == choice.name) return &choice;
    }
    return nullptr;
}

bool bound_to_game(Config const& config, std::string const& name) {
    for (auto const* map : {&config.input_pads, &config.input_pads2}) {
        for (auto const& [action_name, button] : *map) {
            if (button == name) return true;
        }
    }
    return false;
}

std::vector<std::string> Menu::device_choices() const {
    std::vector<std::string> choices{"auto", "keyboard"};
    int const pads = hooks.gamepad_count ? hooks.gamepad_count() : 0;
    for (int i = 1; i <= pads; ++i) choices.push_back("pad" + std::to_string(i));
    choices.push_back("none");
    return choices;
}

// ---- Video and sound ----

void Menu::build_video() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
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
            if (c->video_menu_size < 0)
                return std::string("AUTO (") + name_at(kSizes, menu_size_default()) + ")";
            return std::string(name_at(kSizes, c->video_menu_size));
        },
        [c](int s) {
            // Two's-complement bits: -1, 0, 1, 2 and round again.
            auto const sum = static_cast<unsigned>(c->video_menu_size + s + 1);
            c->video_menu_size = static_cast<int>(sum & 3u) - 1;
        }));
    items.push_back(action("BACK", [this] { set_page(Page::options); }));
}

void Menu::build_sound() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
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
    items.push_back(step_row(
        "TOUCH PAD", [c] { return std::string(name_at(kTouchNames, c->input_touch_controls)); },
        [c](int s) { c->input_touch_controls = wrap(c->input_touch_controls, s, 3); }));
    items.push_back(step_row(
        "TOUCH LAYOUT",
        [c] { return std::string(c->input_touch_layout != 0 ? "TARVOSS CD" : "CLASSIC"); },
        [c](int) { c->input_touch_layout = c->input_touch_layout != 0 ? 0 : 1; },
        "TARVOSS CD: one big jump button, as in its mobile version"));
    items.push_back(level_row("TOUCH OPACITY", &c->input_touch_opacity, true));
    items.back().note = "the on-screen controls at rest";
    items.push_back(level_row("PRESSED OPACITY", &c->input_touch_pressed_opacity, true));
    items.back().note = "and while held";
    items.push_back(step_row(
        "TOUCH STICK", [c] { return std::string(c->input_touch_stick ? "JOYSTICK" : "D-PAD"); },
        [c](int) { c->input_touch_stick = !c->input_touch_stick; }, "the on-screen directions"));
    items.push_back(toggle_row("TOUCH FAST FORWARD", &c->input_touch_fast_forward,
                               "an on-screen button for it"));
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
            if (c->video_menu_background == "Plain") return std::string("PLAIN");
            int const z = c->menu_backdrop_zone();
            if (z < 0) return std::string("CYCLE");
            return backdrop_specs()[static_cast<std::size_t>(z)].title;
        },
        [c](int s) {
            std::vector<std::string> choices{"Cycle"};
            for (int zone : backdrop_menu_order)
                choices.push_back(backdrop_specs()[static_cast<std::size_t>(zone)].name);
            choices.push_back("Plain");
            std::string const now = parse_menu_background(c->video_menu_background);
            auto const found = std::find(choices.begin(), choices.end(), now);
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
    Item reset = action("RESET AWARDS", [this] {
        if (!confirm_pending) {
            confirm_pending = true;
            return;
        }
        confirm_pending = false;
        if (hooks.reset_awards) hooks.reset_awards();
    });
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
        std::string* const device = player == 0 ? &c->input_device1 : &c->input_device2;
        items.push_back(step_row(
            std::to_string(player + 1) + "P DEVICE",
            [this, device] { return device_label(hooks, *device); },
            [this, device](int s) {
                std::vector<std::string> const choices = device_choices();
                int const count = static_cast<int>(choices.size());
                int b = 0;
                for (int i = 0; i < count; ++i) {
                    if (choices[static_cast<std::size_t>(i)] == *device) b = i;
                }
                *device = choices[static_cast<std::size_t>((count + b + s) % count)];
            }));
    }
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
            for (ButtonChoice const& choice : kMenuButtons) {
                if (c->input_menu_button == choice.name) return std::string(choice.label);
            }
            return upper(c->input_menu_button);
        },
        [c](int s) {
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
            c->input_fast_forward_button =
                next_free_button(c->input_fast_forward_button, s, [c](std::string const& name) {
                    return name == c->input_menu_button || bound_to_game(*c, name) ||
                           name == c->input_rewind_button || name == c->input_save_state_button ||
                           name == c->input_load_state_button;
                });
        }));
    items.push_back(action("STATES AND REWIND", [this] { set_page(Page::statekeys); }));
    items.push_back(action("BACK", [this] { set_page(return_page); }));
}

void Menu::build_keys() {
    items.clear();
    Config* const c = config;
    if (c == nullptr) return;
    bool const pad = keys_pad;
    std::map<std::string, std::string>* const map =
        pad ? (keys_player == 0 ? &c->input_pads : &c->input_pads2)
            : (keys_player == 0 ? &c->input_keys : &c->input_keys2);
    for (ButtonChoice const& button : kPadButtons) {
        std::string const name = button.name;
        Item item = action(
            upper(name), [this, name] { capture = name; }, button.label);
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
    auto slot_note = [this, c] {
        std::string const refusal = hooks.states_refusal ? hooks.states_refusal() : std::string();
        if (!refusal.empty()) return refusal;
        return hooks.slot_caption ? hooks.slot_caption(c->extras_state_slot) : std::string();
    };
    items.push_back(action("SAVE STATE", [this, c] {
        close();
        if (hooks.save_slot) hooks.save_slot(c->extras_state_slot);
    }));
    items.push_back(action("LOAD STATE", [this, c] {
        close();
        if (hooks.load_slot) hooks.load_slot(c->extras_state_slot);
    }));
    items.push_back(step_row(
        "SLOT", [c] { return std::to_string(c->extras_state_slot); },
        [this, c, slot_note](int s) {
            // The remainder follows the dividend's sign, as in C.
            c->extras_state_slot = ((c->extras_state_slot + s + 3) % 4) + 1;
            if (cursor >= 0 && cursor < static_cast<int>(items.size()))
                items[static_cast<std::size_t>(cursor)].note = slot_note();
        },
        slot_note()));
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
    auto names = std::make_shared<std::vector<std::string>>(character_names);
    if (names->size() != 8)
        names->assign(stage_select::kCharacters.begin(), stage_select::kCharacters.end());
    items.push_back(toggle_row("SHORTCUTS", &c->lobby_shortcuts, "story mode, not TIME ATTACK"));
    items.push_back(step_row(
        "PARTNER",
        [c, names] {
            int const v = c->lobby_partner;
            if (v == -2) return std::string("NONE");
            if (v >= 0 && v <= 7) return (*names)[static_cast<std::size_t>(v)];
            return std::string("CATCHER");
        },
        [c, names](int d) {
            int const v = c->lobby_partner;
            int position = v == -2 ? 9 : (v >= 0 && v <= 7) ? v + 1 : 0;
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
    for (cheats::Cheat const& cheat : cheats::builtin()) {
        std::string const id = cheat.id;
        items.push_back(step_row(
            cheat.title, [c, id] { return std::string(on_off(c->cheats_enabled.count(id) != 0)); },
            [c, id](int) {
                if (c->cheats_enabled.erase(id) == 0) c->cheats_enabled.insert(id);
            },
            cheat.description));
    }
    Item codes;
    codes.label = "CONFIG CODES";
    codes.note = "Action Replay codes in Config/quarvel.ini, [Cheats] Codes";
    codes.skip = true;
    codes.value = [c] {
        if (c->cheats_codes.empty()) return std::string("NONE");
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
    auto corner_row = [](std::string label, std::string* member, speedrun::Corner fallback) {
        return step_row(
            std::move(label),
            [member, fallback] {
                return std::string(
                    kCornerNames[static_cast<int>(speedrun::parse_corner(*member, fallback)) & 3]);
            },
            [member, fallback](int s) {
                int const now = static_cast<int>(speedrun::parse_corner(*member, fallback));
                *member = speedrun::corner_name(static_cast<speedrun::Corner>((now + s) & 3));
            });
    };
    items.push_back(
        corner_row("TIMER CORNER", &c->speedrun_timer_corner, speedrun::Corner::TopRight));
    items.push_back(
        corner_row("INPUT CORNER", &c->speedrun_input_corner, speedrun::Corner::BottomLeft));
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
    Item address = action(
        "ADDRESS",
        [this, c] {
            begin_edit(&c->netplay_address, "0123456789.:abcdefghijklmnopqrstuvwxyz-[]", 63, {});
        },
        "the host's address:port");
    address.value = [this, c] {
        if (edit_target == &c->netplay_address) return upper(c->netplay_address) + "_";
        return c->netplay_address.empty() ? std::string("TYPE ONE") : upper(c->netplay_address);
    };
    address.enter_zero = true;
    items.push_back(std::move(address));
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
        port_text = std::to_string(c->netplay_port);
        begin_edit(&port_text, "0123456789", 5, [this, c] {
            // Leading digits, at most five of them, so this cannot overflow.
            long const typed = std::strtol(port_text.c_str(), nullptr, 10);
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
    items.push_back(action("BACK", [this] { back_out(); }));
}

// ---- Mods ----

void Menu::build_mods() {
    items.clear();
    mod_rows_.clear();
    std::vector<mod_packs::Pack>* const packs = hooks.mod_packs ? hooks.mod_packs() : nullptr;
    bool only_builtin = true;
    if (packs != nullptr) {
        for (std::size_t i = 0; i < packs->size(); ++i) {
            mod_packs::Pack const& pack = (*packs)[i];
            if (!pack.builtin) only_builtin = false;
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
            if (pack.loose) {
                row.note = "your own files";
            } else if (pack.builtin) {
                row.note = "by " + pack.info.author;
            } else if (pack.outdated) {
                row.note = "NEEDS A NEWER GAME";
            } else {
                row.note = pack.info.version;
            }
            row.value = [this, i] {
                std::vector<mod_packs::Pack> const* now =
                    hooks.mod_packs ? hooks.mod_packs() : nullptr;
                return std::string(on_off(now != nullptr && i < now->size() && (*now)[i].enabled));
            };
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
                mods_changed = true;
                if (hooks.update_mods_changed) hooks.update_mods_changed();
                refresh();
            };
            mod_rows_.push_back(static_cast<int>(items.size()));
            items.push_back(std::move(row));
        }
    }
    bool const restart = hooks.mods_changed && hooks.mods_changed();
    items.push_back(action(
        "RELOAD MODS",
        [this] {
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
    lines.clear();
    std::vector<mod_packs::Pack>* const packs = hooks.mod_packs ? hooks.mod_packs() : nullptr;
    auto back = [this] { set_page(Page::mods); };
    if (packs == nullptr || mod_index >= packs->size()) {
        items.push_back(action("BACK", back));
        return;
    }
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
        static constexpr char const* kKindNames[] = {
            "graphics", "characters", "music", "ROM patches", "touch controls", "drum samples"};
        static_assert(std::size(kKindNames) == mod_packs::kKinds.size());
        std::vector<std::string> kinds;
        for (std::size_t k = 0; k < mod_packs::kKinds.size(); ++k) {
            if (pack.kinds[k]) kinds.push_back(kKindNames[k]);
        }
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
    if (!pack.loose && !pack.builtin) {
        auto mover = [this, index](int step) {
            return [this, index, step] {
                std::vector<mod_packs::Pack>* now = hooks.mod_packs ? hooks.mod_packs() : nullptr;
                if (now == nullptr || config == nullptr) return;
                if (!mod_packs::move(config->mods_order, *now, index, step)) return;
                mods_changed = true;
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

// ---- Music player ----

namespace {

constexpr char const* kRepeat[] = {"LOOP TRACK", "PLAY ONCE", "PLAY ALL"};
constexpr int kFade[] = {0, 60, 90, 120, 180, 300};

// What NOW PLAYING shows, from the player's status and the page's list.
std::string now_playing(Menu::Hooks const& hooks, std::vector<jukebox::Track> const& tracks) {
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
    if (!hooks.music_play || tracks.empty()) return;
    std::uint8_t const last = hooks.music_status ? hooks.music_status().last : 0;
    hooks.music_play(last != 0 ? last : tracks.front().id);
}

bool playing(Menu::Hooks const& hooks) {
    return hooks.music_status && hooks.music_status().playing;
}

}  // namespace

void Menu::build_music() {
    items.clear();
    std::vector<jukebox::Track> const tracks = music_tracks;
    Hooks const* const h = &hooks;

    Item now;
    now.label = "NOW PLAYING";
    now.value = [h, tracks] { return now_playing(*h, tracks); };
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
        std::uint8_t const id = track.id;
        row.value = [h, id] {
            if (!h->music_status) return std::string();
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
    items.push_back(action("BACK", [this] { set_page(music_back); }));
}

}  // namespace quarvel
