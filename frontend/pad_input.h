#pragma once
// Reading one gamepad: named buttons and triggers, and the left stick as a
// second d-pad.
#include <cstdint>
#include <map>
#include <string>

#include <SDL3/SDL.h>

namespace quarvel::pad_input {

// Past this value a trigger counts as held (strictly greater).
inline constexpr int kTriggerHeld = 16384;
// Past plus or minus this value the left stick adds a direction.
inline constexpr int kStickThreshold = 12000;

// SDL's axis number for a trigger name (4 left, 5 right); -1 for every other
// name, stick axes included.
[[nodiscard]] int trigger_axis(std::string const& name);
// Whether the named button or trigger is down on the gamepad.
[[nodiscard]] bool held(SDL_Gamepad* gamepad, std::string const& name);
// The pad word of one gamepad under a binding map (button name to SDL button
// or trigger name), with the left stick adding directions.
[[nodiscard]] std::uint16_t mega_drive_buttons(SDL_Gamepad* gamepad,
                                               std::map<std::string, std::string> const& map);

}  // namespace quarvel::pad_input
