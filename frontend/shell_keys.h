#pragma once
// The shell's event handling that stands on explicit inputs: key bindings and
// the function keys, the setting steps they make, gamepads coming and going,
// trigger latches, the menu button and screenshot names.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/touch_controls.h"
#include "runtime/config.h"

namespace quarvel {

// Whether a key event is the key a binding names: by scancode when the event
// has one, else (a synthetic event) by key code. A name that is no key never
// matches.
[[nodiscard]] bool key_binding_is(std::string const& name, SDL_KeyboardEvent const& key);

// What a key press does once the menu has declined it.
enum class KeyAction {
    None,
    SaveState,  // save to the current slot
    LoadState,  // load from the current slot
    SpeedrunStart,
    SpeedrunReset,
    StateSlot,    // next slot, with its notice
    MenuBack,     // Escape and the Android back key
    WindowMode,   // Alt+Enter and F11
    Overlay,      // F1
    Aspect,       // F2
    Filter,       // F3
    Scaling,      // F4
    OverlayPage,  // F5
    Widescreen,   // F6
    Awards,       // F7
    Screenshot,   // F12
};

// The key code the routing uses: the Android back key counts as Escape.
[[nodiscard]] SDL_Keycode routed_key(SDL_KeyboardEvent const& key);
// The action of a key press whose key code is already routed: a repeat does
// nothing, the configurable keys come first, then the fixed keys.
[[nodiscard]] KeyAction key_action(Config const& config, SDL_KeyboardEvent const& key);

// The steps the function keys make.
[[nodiscard]] WindowMode next_window_mode(
    WindowMode mode);  // Borderless from Windowed, else Windowed
[[nodiscard]] AspectMode next_aspect(
    AspectMode mode);                                // Auto, 4:3, 16:9, 16:10, 21:9; Custom to 4:3
[[nodiscard]] ScaleMode next_scale(ScaleMode mode);  // Integer, Stretch, Fit
[[nodiscard]] int next_overlay_page(int page);       // 0..3
[[nodiscard]] int next_state_slot(int slot);         // 1..4
// Applies an action that changes only settings (window mode, overlay, aspect,
// filter, scaling, overlay page, widescreen, state slot); false for the rest,
// which the shell carries out itself. `overlay_page` is the debug overlay's.
bool apply_setting_key(Config& config, int& overlay_page, KeyAction action);

// The game texture's scaling as the Filter setting says.
void apply_filter(SDL_Texture* game_texture, bool linear);

// Opens an added gamepad and appends it; false when it does not open or is
// already listed.
bool gamepad_added(std::vector<SDL_Gamepad*>& gamepads, SDL_JoystickID id);

// Each gamepad's latch of the left and the right trigger, by joystick id.
using TriggerLatches = std::map<SDL_JoystickID, std::array<bool, 2>>;

// Closes and removes the first listed gamepad with the id, with its latches,
// keeping the order of the others; false when none is listed.
bool gamepad_removed(std::vector<SDL_Gamepad*>& gamepads, TriggerLatches& latches,
                     SDL_JoystickID id);

// A trigger's motion: the axis name to give the menu when the trigger crosses
// into held (above 16384 from clear), else null. At 8191 or below the latch
// clears; values between change nothing.
[[nodiscard]] char const* trigger_motion(TriggerLatches& latches,
                                         SDL_GamepadAxisEvent const& motion);

// Whether a gamepad button is the menu button of the settings (the left stick
// button when the setting names none).
[[nodiscard]] bool is_menu_button(Config const& config, Uint8 button);

// The word each finger that is down presses, by SDL finger id.
using FingerWords = std::map<std::uint64_t, std::uint16_t>;

// What the shell does after a finger event.
enum class FingerOutcome {
    Ignored,
    MenuTouchDown,  // give the point to the open menu
    MenuTouchUp,    // tell the open menu the finger went up
    MenuBack,       // the MENU control: the Escape key's action
    Awards,         // the award badge was tapped: open the awards page
    Stored,         // the finger's word was stored
    Lifted,         // the finger's word was dropped
};

// What a finger event needs of the run besides the controls.
struct FingerContext {
    int touch_setting = 0;  // [Input] TouchControls: 0 Auto, 1 On, 2 Off
    bool menu_open = false;
    bool awards_ready = false;  // award definitions are loaded
    SDL_FRect award_badge{};    // the badge on screen, grown; zero width when none is drawn
    float output_width = 0;     // render output size in pixels
    float output_height = 0;
};

// Handles a finger down, motion, up or cancel: shows the controls unless they
// are Off, turns SDL's 0..1 coordinates into output pixels (written to
// `point`), and stores or drops the finger's word.
FingerOutcome finger_event(TouchControls& touch, FingerWords& fingers, bool& touch_visible,
                           FingerContext const& context, SDL_TouchFingerEvent const& event,
                           SDL_FPoint* point);
// The touch word of the pass: every stored finger's word together.
[[nodiscard]] std::uint16_t touch_word(FingerWords const& fingers);

// The screenshot file for a frame in `user_folder` + "Screenshots/", the
// folder made when missing: "quarvel_%06llu.png", or with "_2", "_3", ...
// before the extension when that name is taken. The file is created empty and
// exclusively, so that the name stays ours and no link there is followed;
// empty with a sentence when none can be made. With `fd` the file is left
// open for writing and its descriptor handed over; without, it is closed.
[[nodiscard]] std::string reserve_screenshot(std::string const& user_folder, std::uint64_t frame,
                                             std::string* error, int* fd = nullptr);
// Reserves the name, has `encode` make the picture's bytes and writes them
// into the reserved file itself, then logs its path; a picture that could not
// be made or written whole removes the reserved file.
bool take_screenshot(std::string const& user_folder, std::uint64_t frame,
                     std::function<bool(std::vector<std::uint8_t>& bytes)> const& encode);

}  // namespace quarvel
