#pragma once
// Queued SDL events and the video settings that follow the window.
#include <SDL3/SDL.h>

namespace quarvel {

struct App;

// One queued event: quit, focus, gamepads, touch, keys (menu first, then the
// bindings, then the fixed function keys).
void handle_event(App& app, SDL_Event const& event);

// [Video] WindowMode onto the window.
void apply_window_mode(App& app);

// The video settings (window mode, vsync, filter) onto the window, renderer
// and game texture.
void apply_video_settings(App& app);

}  // namespace quarvel
