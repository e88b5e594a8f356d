/*
 * Builds each player's 16-bit pad word from keyboard and gamepads, and settles opposite directions
 * held together. device_buttons picks the player's device text and bindings, then reads one
 * numbered gamepad, or the bound keys, to which "auto" adds gamepads. OppositeDirections::clean
 * works on a finished word and compares it with the one before, so an instance must see one
 * player's words in order.
 */
#include "frontend/input.h"

#include <cstring>
#include <string>

#include "frontend/pad_input.h"
#include "runtime/config.h"

namespace quarvel {

namespace {

// One pair of opposite directions of the cleaner.
std::uint16_t clean_pair(std::uint16_t raw, std::uint16_t last_raw, std::uint16_t last_clean,
                         std::uint16_t mask) {
    // At most one of the two is held, so the raw bits pass unchanged.
    if ((raw & mask) != mask) return raw & mask;
    std::uint16_t const before = last_raw & mask;
    if (before == 0) return 0;
    // One direction was held before, so the other is the new one: left 0x0004 followed by both
    // 0x000C leaves right, 0x0008.
    if (before != mask) return mask & ~before;
    // Both were held last time too; repeating the decision also keeps a neutral one neutral.
    return last_clean & mask;
}

// The gamepad number of a device text beginning with "pad": its leading
// digits, 0 when there are none. Large numbers saturate; no list is that long.
std::size_t pad_number(std::string const& device) {
    std::size_t n = 0;
    for (std::size_t i = 3; i < device.size() && device[i] >= '0' && device[i] <= '9'; ++i) {
        n = n * 10 + static_cast<std::size_t>(device[i] - '0');
        // Leaving here keeps a long run of digits from overflowing n.
        if (n > 1000000) return n;
    }
    return n;
}

}  // namespace

std::uint16_t pad_button_from_name(char const* name) {
    if (name == nullptr) return 0;
    for (PadName const& entry : kNames) {
        if (std::strcmp(entry.name, name) == 0) return entry.bit;
    }
    return 0;
}

char const* pad_button_name(unsigned short bits) {
    for (PadName const& entry : kNames) {
        if (entry.bit == bits) return entry.name;
    }
    return "?";
}

std::uint16_t OppositeDirections::clean(unsigned short raw) {
    constexpr std::uint16_t kHorizontal = kPadLeft | kPadRight;
    constexpr std::uint16_t kVertical = kPadUp | kPadDown;
    std::uint16_t result = raw & ~(kHorizontal | kVertical);
    result |= clean_pair(raw, last_raw, last_clean, kHorizontal);
    result |= clean_pair(raw, last_raw, last_clean, kVertical);
    // Stored after both pairs are done, since each compares with the previous call's words.
    last_raw = raw;
    last_clean = result;
    return result;
}

KeyboardState sdl_keyboard_state() {
    KeyboardState state;
    state.keys = SDL_GetKeyboardState(&state.count);
    return state;
}

std::uint16_t device_buttons(Config const& config, std::vector<SDL_Gamepad*> const& gamepads,
                             int player, KeyboardState const& keyboard) {
    std::string const& device = player == 0 ? config.input_device1 : config.input_device2;
    std::string const& other = player == 0 ? config.input_device2 : config.input_device1;
    auto const& keys = player == 0 ? config.input_keys : config.input_keys2;
    auto const& pads = player == 0 ? config.input_pads : config.input_pads2;

    if (device == "none") return 0;
    if (device.starts_with("pad")) {
        std::size_t const n = pad_number(device);
        // Gamepad numbers start at 1. Zero, which "pad" without digits gives, must be refused
        // before n - 1 wraps around.
        if (n < 1 || n > gamepads.size()) return 0;
        return pad_input::mega_drive_buttons(gamepads[n - 1], pads);
    }

    std::uint16_t bits = 0;
    for (auto const& [button, key] : keys) {
        SDL_Scancode const code = SDL_GetScancodeFromName(key.c_str());
        // A key name SDL does not know yields SDL_SCANCODE_UNKNOWN; such a binding is skipped and
        // the others still count.
        if (code != SDL_SCANCODE_UNKNOWN && keyboard.keys != nullptr && code < keyboard.count &&
            keyboard.keys[code]) {
            bits |= pad_button_from_name(button.c_str());
        }
    }
    if (device == "auto") {
        for (std::size_t i = 0; i < gamepads.size(); ++i) {
            // A gamepad the other player has chosen by number is left to that player: "pad2" there
            // excludes gamepads[1] here.
            if (other == "pad" + std::to_string(i + 1)) continue;
            bits |= pad_input::mega_drive_buttons(gamepads[i], pads);
        }
    }
    return bits;
}

}  // namespace quarvel
