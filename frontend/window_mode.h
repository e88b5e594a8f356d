#pragma once
// Putting the window into the mode the settings hold, and applying the video
// settings the menu changes.
#include <SDL3/SDL.h>

#include "runtime/config.h"

namespace quarvel {

// Windowed: bordered and not fullscreen; Borderless: SDL's desktop-sized
// fullscreen; Fullscreen: the exclusive mode closest to the desktop's. The
// SDL calls' results are not looked at.
void apply_window_mode(SDL_Window* window, WindowMode mode);

// VSync, the game texture's filter (when it exists) and the window mode.
void apply_video_settings(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* game_texture,
                          Config const& config);

}  // namespace quarvel
