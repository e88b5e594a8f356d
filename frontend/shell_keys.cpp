/*
 * Turns SDL key, gamepad and touch events into actions for the shell, and writes screenshots.
 * key_action maps a key press to a KeyAction; apply_setting_key carries out those that merely
 * change a setting and returns false for the rest, which the caller must handle. The gamepad
 * functions keep the list of open handles and the trigger latches in step with the devices.
 * finger_event stores one word of pad bits for each finger, and touch_word merges them.
 * take_screenshot reserves a file name first and then writes through the descriptor it got.
 */
#include "frontend/shell_keys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/input.h"
#include "runtime/file_io.h"
#include "runtime/gcc_pragma.h"
#include "runtime/log.h"

namespace quarvel {

namespace {

// Values at which a trigger latches and unlatches for the menu.
constexpr int kTriggerLatch = 16384;
// Between the two values a latch keeps its state, so a trigger wavering around the upper one
// counts as one press: 17000 latches, 12000 changes nothing and 8191 unlatches.
constexpr int kTriggerRelease = 8191;

constexpr int kOverlayPages = 4;
// Slots are numbered from 1 to this value, overlay pages from 0.
constexpr int kStateSlots = 4;
// Names tried for one frame before giving up.
constexpr int kScreenshotTries = 1000;

bool is_alt_enter(SDL_KeyboardEvent const& key) {
    // The mask matches either Alt key.
    return key.key == SDLK_RETURN && (key.mod & SDL_KMOD_ALT) != 0;
}

KeyAction fixed_key(SDL_KeyboardEvent const& key) {
    // Must come before the switch, where Return has no entry and would give None.
    if (is_alt_enter(key)) return KeyAction::WindowMode;
    switch (key.key) {
        case SDLK_ESCAPE: return KeyAction::MenuBack;
        case SDLK_F11: return KeyAction::WindowMode;
        case SDLK_F1: return KeyAction::Overlay;
        case SDLK_F2: return KeyAction::Aspect;
        case SDLK_F3: return KeyAction::Filter;
        case SDLK_F4: return KeyAction::Scaling;
        case SDLK_F5: return KeyAction::OverlayPage;
        case SDLK_F6: return KeyAction::Widescreen;
        case SDLK_F7: return KeyAction::Awards;
        case SDLK_F12: return KeyAction::Screenshot;
        default: return KeyAction::None;
    }
}

}  // namespace

// Resolves the configured name to a physical key position and compares positions, so a binding
// stays on the same key in every layout. An event without a scancode is compared by the key code
// that the current layout gives that position. A name SDL does not know never matches.
bool key_binding_is(std::string const& name, SDL_KeyboardEvent const& key) {
    SDL_Scancode const code = SDL_GetScancodeFromName(name.c_str());
    if (code == SDL_SCANCODE_UNKNOWN) return false;
    if (key.scancode != SDL_SCANCODE_UNKNOWN) return key.scancode == code;
    return key.key == SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, false);
}

// Lets Android's Back button act as Escape; other keys pass through unchanged.
SDL_Keycode routed_key(SDL_KeyboardEvent const& key) {
    return key.key == SDLK_AC_BACK ? SDLK_ESCAPE : key.key;
}

KeyAction key_action(Config const& config, SDL_KeyboardEvent const& key) {
    // A held key sends repeats, which would flip a toggle back and forth.
    if (key.repeat) return KeyAction::None;
    struct Configurable {
        std::string const& binding;
        KeyAction action;
    };
    Configurable const configurable[] = {
        {config.input_save_state_key, KeyAction::SaveState},
        {config.input_load_state_key, KeyAction::LoadState},
        {config.speedrun_start_key, KeyAction::SpeedrunStart},
        {config.speedrun_reset_key, KeyAction::SpeedrunReset},
        {config.input_state_slot_key, KeyAction::StateSlot},
    };
    // Configured bindings are tried before the fixed keys and in table order. If save state is
    // bound to F5, the key saves and no longer changes the overlay page; of two actions bound to
    // the same key, the earlier one wins.
    for (Configurable const& c : configurable) {
        if (key_binding_is(c.binding, key)) return c.action;
    }
    return fixed_key(key);
}

// Every mode other than Windowed goes back to Windowed, so the key alternates between two modes.
WindowMode next_window_mode(WindowMode mode) {
    return mode == WindowMode::Windowed ? WindowMode::Borderless : WindowMode::Windowed;
}

AspectMode next_aspect(AspectMode mode) {
    switch (mode) {
        case AspectMode::Auto: return AspectMode::Ratio4x3;
        case AspectMode::Ratio4x3: return AspectMode::Ratio16x9;
        case AspectMode::Ratio16x9: return AspectMode::Ratio16x10;
        case AspectMode::Ratio16x10: return AspectMode::Ratio21x9;
        case AspectMode::Ratio21x9: return AspectMode::Auto;
        // Custom enters the cycle at 4:3, and no step leads back to it.
        case AspectMode::Custom: return AspectMode::Ratio4x3;
    }
    // Values past Custom act as Auto.
    return AspectMode::Ratio4x3;
}

// The cycle is Integer, Stretch, Fit and back to Integer; a value outside these three goes to Fit.
ScaleMode next_scale(ScaleMode mode) {
    if (mode == ScaleMode::Integer) return ScaleMode::Stretch;
    if (mode == ScaleMode::Stretch) return ScaleMode::Fit;
    if (mode == ScaleMode::Fit) return ScaleMode::Integer;
    return ScaleMode::Fit;
}

int next_overlay_page(int page) {
    // The remainder can be negative for a negative page: -7 gives -6 % 4 = -2, which is moved up
    // to 2. In normal use 3 wraps to 0.
    int const next = (page + 1) % kOverlayPages;
    return next < 0 ? next + kOverlayPages : next;
}

// Slot 4 gives remainder 0 and so 1, while slot 1 gives 2. Values out of range are brought back as
// well: 7 becomes 4 and -3 becomes 2.
int next_state_slot(int slot) {
    int const m = slot % kStateSlots;
    return (m < 0 ? m + kStateSlots : m) + 1;
}

// Changes the config or the overlay page in memory and returns true when it did. It touches
// neither the window nor the texture, so the caller still has to make the change visible, for the
// filter with apply_filter.
bool apply_setting_key(Config& config, int& overlay_page, KeyAction action) {
    switch (action) {
        case KeyAction::WindowMode:
            config.video_window_mode = next_window_mode(config.video_window_mode);
            return true;
        case KeyAction::Overlay: config.debug_overlay = !config.debug_overlay; return true;
        case KeyAction::Aspect:
            config.video_viewport.aspect = next_aspect(config.video_viewport.aspect);
            return true;
        case KeyAction::Filter:
            config.video_filter_linear = !config.video_filter_linear;
            return true;
        case KeyAction::Scaling:
            config.video_viewport.scale = next_scale(config.video_viewport.scale);
            return true;
        case KeyAction::OverlayPage: overlay_page = next_overlay_page(overlay_page); return true;
        case KeyAction::Widescreen: config.video_widescreen = !config.video_widescreen; return true;
        case KeyAction::StateSlot:
            config.extras_state_slot = next_state_slot(config.extras_state_slot);
            return true;
        // These actions are not settings, so the caller has to carry them out.
        case KeyAction::None:
        case KeyAction::SaveState:
        case KeyAction::LoadState:
        case KeyAction::SpeedrunStart:
        case KeyAction::SpeedrunReset:
        case KeyAction::MenuBack:
        case KeyAction::Awards:
        case KeyAction::Screenshot: return false;
    }
    return false;
}

void apply_filter(SDL_Texture* game_texture, bool linear) {
    if (game_texture == nullptr) return;
    SDL_SetTextureScaleMode(game_texture, linear ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
}

// Returns true only when a new handle was opened and listed. The list then owns the handle until
// gamepad_removed closes it.
bool gamepad_added(std::vector<SDL_Gamepad*>& gamepads, SDL_JoystickID id) {
    // SDL can report one arrival twice; a second entry would make two players'
    // "padN" the same device.
    for (SDL_Gamepad* listed : gamepads) {
        if (SDL_GetGamepadID(listed) == id) return false;
    }
    SDL_Gamepad* gamepad = SDL_OpenGamepad(id);
    if (gamepad == nullptr) return false;
    gamepads.push_back(gamepad);
    char const* name = SDL_GetGamepadName(gamepad);
    // SDL may have no name for the device, and a null pointer must not reach %s.
    log_msg(LogLevel::Info, "input", "gamepad connected: %s", name != nullptr ? name : "");
    return true;
}

bool gamepad_removed(std::vector<SDL_Gamepad*>& gamepads, TriggerLatches& latches,
                     SDL_JoystickID id) {
    for (auto it = gamepads.begin(); it != gamepads.end(); ++it) {
        if (SDL_GetGamepadID(*it) != id) continue;
        // The latches go with the device, and the handle is closed while the iterator is still
        // valid. Returning right after the erase avoids stepping an invalidated iterator.
        latches.erase(id);
        SDL_CloseGamepad(*it);
        gamepads.erase(it);
        return true;
    }
    return false;
}

// Returns the axis name once per pull, when the value first passes the upper threshold. Null
// stands for everything else: other axes, a trigger still held and a release.
char const* trigger_motion(TriggerLatches& latches, SDL_GamepadAxisEvent const& motion) {
    int index = 0;
    if (motion.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER) {
        index = 0;
    } else if (motion.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) {
        index = 1;
    } else {
        return nullptr;
    }
    bool& latch = latches[motion.which][static_cast<std::size_t>(index)];
    if (motion.value > kTriggerLatch && !latch) {
        latch = true;
        return SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(motion.axis));
    }
    if (motion.value <= kTriggerRelease && latch) latch = false;
    return nullptr;
}

bool is_menu_button(Config const& config, Uint8 button) {
    SDL_GamepadButton menu = SDL_GetGamepadButtonFromString(config.input_menu_button.c_str());
    // A name SDL does not recognise falls back to pressing the left stick, so the menu can still
    // be reached.
    if (menu == SDL_GAMEPAD_BUTTON_INVALID) menu = SDL_GAMEPAD_BUTTON_LEFT_STICK;
    return button == menu;
}

FingerOutcome finger_event(TouchControls& touch, FingerWords& fingers, bool& touch_visible,
                           FingerContext const& context, SDL_TouchFingerEvent const& event,
                           SDL_FPoint* point) {
    // Finger positions are fractions of the output: 0.5, 0.25 on 1280 x 720 becomes 640, 180. The
    // point is handed out for every event, including ignored ones.
    SDL_FPoint const at{context.output_width * event.x, context.output_height * event.y};
    if (point != nullptr) *point = at;
    // Handled before the menu and visibility checks, so a finger lifted while the menu is open or
    // the controls are off does not leave its bits held.
    if (event.type == SDL_EVENT_FINGER_UP || event.type == SDL_EVENT_FINGER_CANCELED) {
        fingers.erase(event.fingerID);
        touch.lift(event.fingerID);
        return context.menu_open ? FingerOutcome::MenuTouchUp : FingerOutcome::Lifted;
    }
    bool const down = event.type == SDL_EVENT_FINGER_DOWN;
    if (!down && event.type != SDL_EVENT_FINGER_MOTION) return FingerOutcome::Ignored;
    touch_visible = context.touch_setting != kTouchOff;
    // While the menu is open no finger bits are stored; a new touch is reported for the menu and
    // motion is dropped.
    if (context.menu_open) return down ? FingerOutcome::MenuTouchDown : FingerOutcome::Ignored;
    if (!touch_visible) return FingerOutcome::Ignored;
    // The menu button and the badge react to a new touch only, so a finger sliding across them
    // while playing does not trigger them.
    if (down) {
        if ((touch.hit(at.x, at.y) & kPadMenu) != 0) return FingerOutcome::MenuBack;
        SDL_FRect const& badge = context.award_badge;
        if (context.awards_ready && badge.w > 0 && at.x >= badge.x && at.x <= badge.x + badge.w &&
            at.y >= badge.y && at.y <= badge.y + badge.h) {
            return FingerOutcome::Awards;
        }
    }
    // Replaces this finger's earlier word, so sliding from one control to another drops the old
    // bits.
    fingers[event.fingerID] = touch.finger(event.fingerID, at.x, at.y, down);
    return FingerOutcome::Stored;
}

// Fingers add up: words 0x1 and 0x4 give 0x5, and a bit held by two fingers stays set until both
// are gone.
std::uint16_t touch_word(FingerWords const& fingers) {
    std::uint16_t word = 0;
    for (auto const& [id, bits] : fingers) word |= bits;
    return word;
}

// Creates the file as well as choosing its name. Frame 42 tries quarvel_000042.png, then
// quarvel_000042_2.png and so on up to _1000. On success the caller owns the descriptor if it
// passed fd_out; on failure fd_out is left untouched.
std::string reserve_screenshot(std::string const& user_folder, std::uint64_t frame,
                               std::string* error, int* fd_out) {
    std::string const folder = user_folder + "Screenshots/";
    std::error_code ignored;
    // A failure here needs no report of its own, because the open below then fails and gives the
    // reason.
    std::filesystem::create_directories(folder, ignored);
    char stem[40];
    std::snprintf(stem, sizeof stem, "quarvel_%06llu", static_cast<unsigned long long>(frame));
    for (int n = 1; n <= kScreenshotTries; ++n) {
        std::string path = folder + stem;
        // GCC 12 sees an overlapping copy in the inlined string concatenation (a
        // false -Wrestrict).
        QUARVEL_GCC_PRAGMA(GCC diagnostic push)
        QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
        if (n > 1) path += "_" + std::to_string(n);
        QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
        path += ".png";
        // Created exclusively: an earlier picture with this name is never replaced.
        int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (fd_out != nullptr) {
                *fd_out = fd;
            } else {
                (void)::close(fd);  // empty: nothing written to lose
            }
            return path;
        }
        // Only a taken name is worth another try; a missing folder or a lack of permission would
        // fail for every name.
        if (errno != EEXIST) {
            if (error) *error = "cannot create screenshot " + path + ": " + std::strerror(errno);
            return {};
        }
    }
    if (error)
        *error =
            std::string("every screenshot name for frame ") + std::to_string(frame) + " is taken";
    return {};
}

namespace {

// Every byte into the open file, then the close; false when any of it failed.
bool write_and_close(int fd, std::vector<std::uint8_t> const& bytes) {
    bool const ok = write_whole(fd, bytes.data(), bytes.size());
    // The close comes first in the test so that it also runs after a failed write. Its result
    // counts because some file systems report a write error only at the close.
    return ::close(fd) == 0 && ok;
}

}  // namespace

// Reserves the file, encodes the picture, then writes and closes it. If encoding or writing fails,
// the reserved file is removed again so that no empty or partial picture remains under that name.
bool take_screenshot(std::string const& user_folder, std::uint64_t frame,
                     std::function<bool(std::vector<std::uint8_t>& bytes)> const& encode) {
    int fd = -1;
    std::string const path = reserve_screenshot(user_folder, frame, nullptr, &fd);
    if (path.empty()) return false;
    // Written into the file that was reserved, never reopened by name: what
    // stands at the name by then may be something else.
    struct stat reserved {};
    // The file's identity is taken now, while the descriptor is open; write_and_close closes it
    // even when it fails.
    bool const known = ::fstat(fd, &reserved) == 0;
    std::vector<std::uint8_t> bytes;
    bool const made = encode(bytes);
    if (!made || !write_and_close(fd, bytes)) {
        // After a failed write the descriptor is already closed. Closing it twice could hit an
        // unrelated file that has since been given the same number.
        if (!made) (void)::close(fd);  // nothing written
        // Only the reserved file itself, if the name still holds it.
        struct stat now {};
        // lstat looks at the name itself, so a symbolic link put there is compared as a link and
        // not followed. Device and inode together identify the file.
        if (known && ::lstat(path.c_str(), &now) == 0 && now.st_dev == reserved.st_dev &&
            now.st_ino == reserved.st_ino)
            (void)::unlink(path.c_str());
        return false;
    }
    log_msg(LogLevel::Info, "app", "screenshot saved to %s", path.c_str());
    return true;
}

}  // namespace quarvel
