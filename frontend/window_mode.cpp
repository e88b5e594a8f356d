/*
 * Switches the window between bordered, desktop fullscreen and exclusive fullscreen, and applies
 * VSync and the texture filter along with it when the video settings change.
 */
#include "frontend/window_mode.h"

#include "frontend/shell_keys.h"

namespace quarvel {

void apply_window_mode(SDL_Window* window, WindowMode mode) {
    switch (mode) {
        case WindowMode::Windowed:
            SDL_SetWindowFullscreen(window, false);
            SDL_SetWindowBordered(window, true);
            return;
        case WindowMode::Borderless:
            // In SDL3 a null mode means desktop fullscreen. It also drops an exclusive mode set
            // earlier, which the window would otherwise go back to.
            SDL_SetWindowFullscreenMode(window, nullptr);
            SDL_SetWindowFullscreen(window, true);
            return;
        case WindowMode::Fullscreen: {
            SDL_DisplayID const display = SDL_GetDisplayForWindow(window);
            SDL_DisplayMode const* desktop = SDL_GetDesktopDisplayMode(display);
            SDL_DisplayMode closest{};
            // Without a desktop mode or a match, the window still goes fullscreen, with whatever
            // fullscreen mode it already had.
            if (desktop != nullptr &&
                SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h,
                                                    desktop->refresh_rate, true, &closest)) {
                SDL_SetWindowFullscreenMode(window, &closest);
            }
            SDL_SetWindowFullscreen(window, true);
            return;
        }
    }
}

void apply_video_settings(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* game_texture,
                          Config const& config) {
    SDL_SetRenderVSync(renderer, config.video_vsync ? 1 : 0);
    apply_filter(game_texture, config.video_filter_linear);
    apply_window_mode(window, config.video_window_mode);
}

}  // namespace quarvel
