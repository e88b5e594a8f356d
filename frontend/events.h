#pragma once
// Queued SDL events and the video settings that follow the window.
#include <cstdint>

#include <SDL3/SDL.h>

namespace quarvel {

struct App;

// One queued event: quit, focus, gamepads, touch, keys (menu first, then the
// bindings, then the fixed function keys).
void handle_event(App& app, SDL_Event const& event);

// The two pad words of the pass from the keyboard, the gamepads and the
// touch controls' fingers (player 1 first); both 0 while the menu is open.
void read_device_pads(App& app, std::uint16_t pads[2]);

// [Video] WindowMode onto the window.
void apply_window_mode(App& app);

// The video settings (window mode, vsync, filter) onto the window, renderer
// and game texture.
void apply_video_settings(App& app);

}  // namespace quarvel
