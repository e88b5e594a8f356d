/*
 * Turns the state of one SDL gamepad into a pad word. Each control in the binding map is looked up
 * by name, first as a button and then as a trigger, and the left stick is added on top.
 */
#include "frontend/pad_input.h"

#include "frontend/input.h"

namespace quarvel::pad_input {

int trigger_axis(std::string const& name) {
    SDL_GamepadAxis const axis = SDL_GetGamepadAxisFromString(name.c_str());
    if (axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)
        return axis;
    // Unknown names end up here too, so held treats them as not pressed.
    return -1;
}

bool held(SDL_Gamepad* gamepad, std::string const& name) {
    SDL_GamepadButton const button = SDL_GetGamepadButtonFromString(name.c_str());
    if (button != SDL_GAMEPAD_BUTTON_INVALID) return SDL_GetGamepadButton(gamepad, button);
    int const axis = trigger_axis(name);
    if (axis < 0) return false;
    return SDL_GetGamepadAxis(gamepad, static_cast<SDL_GamepadAxis>(axis)) > kTriggerHeld;
}

std::uint16_t mega_drive_buttons(SDL_Gamepad* gamepad,
                                 std::map<std::string, std::string> const& map) {
    std::uint16_t bits = 0;
    for (auto const& [button, control] : map) {
        // Bits are only ever added, so two bindings may be down together.
        if (held(gamepad, control)) bits |= pad_button_from_name(button.c_str());
    }
    int const x = SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX);
    int const y = SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTY);
    if (x < -kStickThreshold) {
        bits |= kPadLeft;
    } else if (x > kStickThreshold) {
        bits |= kPadRight;
    }
    // SDL's vertical axis grows downwards, so negative values mean up.
    if (y < -kStickThreshold) {
        bits |= kPadUp;
    } else if (y > kStickThreshold) {
        bits |= kPadDown;
    }
    return bits;
}

}  // namespace quarvel::pad_input
