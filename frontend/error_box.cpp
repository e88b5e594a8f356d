/*
 * Reports a start-up error in an SDL message box, or on standard error when no box can be used.
 */
#include "frontend/error_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

namespace quarvel {

bool message_box_allowed(char const* video_driver, char const* setup_shot) {
    if (setup_shot != nullptr && setup_shot[0] != '\0') return false;
    return video_driver != nullptr && std::strcmp(video_driver, "dummy") != 0 &&
           std::strcmp(video_driver, "offscreen") != 0;
}

void show_error_box(SDL_Window* parent, char const* title, std::string const& text) {
    // The check must come first: the box blocks until someone closes it, and a failed box falls
    // through to the print.
    if (message_box_allowed(SDL_GetCurrentVideoDriver(), std::getenv("QUARVEL_SETUP_SHOT")) &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text.c_str(), parent)) {
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace quarvel
