#pragma once
// The pad words the machine reads: the button bits and their names, each
// player's device choice over keyboard and gamepads, and the cleaner that
// resolves opposite directions held together.
#include <array>
#include <cstdint>
#include <vector>

#include <SDL3/SDL.h>

namespace quarvel {

struct Config;

// One player's pad word. Bits 0 to 11 are the console pad; bits 13 to 15 occur
// only in the touch controls' word and never reach the machine; bit 12 is
// never set.
enum PadBits : std::uint16_t {
    kPadUp = 0x0001,
    kPadDown = 0x0002,
    kPadLeft = 0x0004,
    kPadRight = 0x0008,
    kPadA = 0x0010,
    kPadB = 0x0020,
    kPadC = 0x0040,
    kPadStart = 0x0080,
    kPadX = 0x0100,
    kPadY = 0x0200,
    kPadZ = 0x0400,
    kPadMode = 0x0800,
    kPadMenu = 0x2000,         // touch MENU button
    kPadRewind = 0x4000,       // touch REW button
    kPadFastForward = 0x8000,  // touch FF button
};

// The bits of the touch word that go to player 1: everything but MENU, REW, FF.
inline constexpr std::uint16_t kTouchToPlayer = 0x1FFF;

struct PadName {
    char const* name;
    std::uint16_t bit;
};

// The twelve button names, the vocabulary of bindings and scripted input.
inline constexpr std::array<PadName, 12> kNames{{
    {"up", kPadUp},
    {"down", kPadDown},
    {"left", kPadLeft},
    {"right", kPadRight},
    {"a", kPadA},
    {"b", kPadB},
    {"c", kPadC},
    {"start", kPadStart},
    {"x", kPadX},
    {"y", kPadY},
    {"z", kPadZ},
    {"mode", kPadMode},
}};

// The bit of a button name, matched exactly (lower case); 0 for any other text.
[[nodiscard]] std::uint16_t pad_button_from_name(char const* name);
// The name of a word that is exactly one of the twelve bits; "?" otherwise.
[[nodiscard]] char const* pad_button_name(unsigned short bits);

// One player's opposite-direction cleaner; lives for the whole run.
struct OppositeDirections {
    std::uint16_t last_raw = 0;    // the word last given to clean
    std::uint16_t last_clean = 0;  // the word clean last returned

    // Left+right and up+down held together: from neutral neither wins, a newly
    // pressed direction wins, and a decision holds while both stay held.
    [[nodiscard]] std::uint16_t clean(unsigned short raw);
};

// The keyboard's state as SDL_GetKeyboardState gives it: one flag per
// scancode.
struct KeyboardState {
    bool const* keys = nullptr;
    int count = 0;
};

// SDL's current keyboard state.
[[nodiscard]] KeyboardState sdl_keyboard_state();

// The word that the keyboard and gamepads give player 0 (player 1) or 1
// (player 2) under that player's device choice and bindings. `gamepads` are
// the open gamepads in the order they connected.
[[nodiscard]] std::uint16_t device_buttons(Config const& config,
                                           std::vector<SDL_Gamepad*> const& gamepads, int player,
                                           KeyboardState const& keyboard);

}  // namespace quarvel
