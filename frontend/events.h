#pragma once
// Queued SDL events and the video settings that follow the window.
#include <cstdint>

#include <SDL3/SDL.h>

#include "frontend/input.h"

namespace quarvel {

struct App;

// One queued event: quit, focus, gamepads, touch, keys (menu first, then the
// bindings, then the fixed function keys).
void handle_event(App& app, SDL_Event const& event);

// The back action of Escape, the Android back key, the touch MENU control and
// the gamepad menu button: closes an open menu, else opens the main page once
// the game is handed over, else the front page.
void menu_back(App& app);

// The two pad words of the pass from the keyboard, the gamepads and the
// touch controls' fingers (player 1 first); both 0 while the menu is open.
// Each word has been through its player's cleaner in `app.opposite`, which
// this updates, so call it once a pass.
void read_device_pads(App& app, std::uint16_t pads[2]);
// The same with the scripted bits of the pass, which join player 1's word
// before cleaning (also while the menu is open), and an explicit keyboard.
void read_device_pads(App& app, std::uint16_t pads[2], std::uint16_t scripted,
                      KeyboardState const& keyboard);

// The touch controls' shown flag from [Input] TouchControls, first in the
// pass's input: On shows them, Off hides them and lifts every finger, Auto
// leaves what the finger events decided.
void update_touch_controls(App& app);
// Lays the touch controls out for the render output, as the drawing pass
// does before drawing them.
void layout_touch_controls(App& app);

// [Video] WindowMode onto the window.
void apply_window_mode(App& app);

// The video settings (window mode, vsync, filter) onto the window, renderer
// and game texture.
void apply_video_settings(App& app);

}  // namespace quarvel
