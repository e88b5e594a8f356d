#pragma once
// The error message box of start-up, which must never wait for a person who
// is not there.
#include <string>

struct SDL_Window;

namespace quarvel {

// False without a display (no video driver, or SDL's "dummy" or "offscreen")
// and when `setup_shot` (QUARVEL_SETUP_SHOT) asks for a picture of the setup
// screen, since such a run has nobody to close the box.
[[nodiscard]] bool message_box_allowed(char const* video_driver, char const* setup_shot);

// Shows `text` in an error box over `parent` when a box is allowed and can be
// shown; otherwise writes it to standard error with a line break.
void show_error_box(SDL_Window* parent, char const* title, std::string const& text);

}  // namespace quarvel
