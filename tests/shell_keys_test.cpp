// Key bindings and the function keys, their setting steps, gamepads coming and
// going, trigger latches, the menu button, screenshot names and the window
// mode.
#include "frontend/shell_keys.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "frontend/input.h"
#include "frontend/window_mode.h"
#include "runtime/config.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::KeyAction;

// Builds a key press by hand, with every field not set here left zero. Scancode and key code are
// separate arguments so that a case can pair them as another layout would, or leave the scancode
// unknown as a synthetic key does.
SDL_KeyboardEvent key_event(SDL_Scancode scancode, SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE,
                            bool repeat = false) {
    SDL_KeyboardEvent k{};
    k.type = SDL_EVENT_KEY_DOWN;
    k.scancode = scancode;
    k.key = key;
    k.mod = mod;
    k.down = true;
    k.repeat = repeat;
    return k;
}

// Sends the key through SDL's queue and takes it back out, as the loop does.
SDL_KeyboardEvent through_queue(SDL_KeyboardEvent key) {
    // Pumping before the flush brings in events the system still holds, so that they are dropped
    // too and cannot be taken for the pushed key.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    SDL_Event event{};
    // SDL_Event is a union whose members all start with the type, so this also sets the type the
    // queue sorts by.
    event.key = key;
    EXPECT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    SDL_Event out{};
    // SDL_GETEVENT removes the event it returns, and using the same type as both ends of the range
    // lets nothing but a key press come out.
    if (SDL_PeepEvents(&out, 1, SDL_GETEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_DOWN) == 1)
        return out.key;
    // The test is marked as failed, but the caller still gets a usable key and can go on to its
    // other cases.
    ADD_FAILURE() << "the pushed key did not come back";
    return key;
}

// Starts SDL and restores the default configuration for each test, so bindings changed by one test
// do not reach the next. The tests in this file that need no SDL subsystem use plain TEST.
class ShellKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes googletest skip the test body; TearDown still runs.
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS))
            << SDL_GetError();
        config.set_defaults();
    }
    void TearDown() override { SDL_Quit(); }
    quarvel::Config config;
};

// The scancode decides whenever the event has one. The key code counts only when the scancode is
// unknown, as it is for a synthetic key.
TEST_F(ShellKeysTest, KeyBindingMatchesScancodeElseKeyCode) {
    struct Case {
        char const* name;
        char const* binding;
        SDL_Scancode scancode;
        SDL_Keycode key;
        bool matches;
    };
    // In the second row the key code F8 does not help, because the known scancode says F9. In the
    // third the Z position matches although the layout puts Y there. A name that is no key must
    // not match an event whose scancode and key code are both unknown, though unknown would equal
    // unknown.
    constexpr Case kCases[] = {
        {"scancode", "F8", SDL_SCANCODE_F8, SDLK_F8, true},
        {"scancode wins over key code", "F8", SDL_SCANCODE_F9, SDLK_F8, false},
        {"physical key whatever the layout", "Z", SDL_SCANCODE_Z, SDLK_Y, true},
        {"synthetic key code", "F8", SDL_SCANCODE_UNKNOWN, SDLK_F8, true},
        {"synthetic other key", "F8", SDL_SCANCODE_UNKNOWN, SDLK_F9, false},
        {"no such key", "Nope", SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, false},
        {"empty binding", "", SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, false},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(quarvel::key_binding_is(c.binding, key_event(c.scancode, c.key)), c.matches)
            << c.name;
    }
}

// Takes each key the way the event loop does: through the queue, then routed_key, then key_action.
// The bindings are the defaults set by the fixture.
TEST_F(ShellKeysTest, KeyRoutingThroughTheQueue) {
    struct Case {
        char const* name;
        SDL_Scancode scancode;
        SDL_Keycode key;
        SDL_Keymod mod;
        KeyAction action;
    };
    // Either Alt key turns Enter into the window mode key, but the keypad's Enter does not count
    // even with Alt. The scripted F8 has no scancode and must still save.
    constexpr Case kCases[] = {
        {"F8 saves", SDL_SCANCODE_F8, SDLK_F8, SDL_KMOD_NONE, KeyAction::SaveState},
        {"F9 loads", SDL_SCANCODE_F9, SDLK_F9, SDL_KMOD_NONE, KeyAction::LoadState},
        {"Home starts", SDL_SCANCODE_HOME, SDLK_HOME, SDL_KMOD_NONE, KeyAction::SpeedrunStart},
        {"End resets", SDL_SCANCODE_END, SDLK_END, SDL_KMOD_NONE, KeyAction::SpeedrunReset},
        {"F10 slot", SDL_SCANCODE_F10, SDLK_F10, SDL_KMOD_NONE, KeyAction::StateSlot},
        {"scripted F8", SDL_SCANCODE_UNKNOWN, SDLK_F8, SDL_KMOD_NONE, KeyAction::SaveState},
        {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE, KeyAction::MenuBack},
        {"Android back", SDL_SCANCODE_AC_BACK, SDLK_AC_BACK, SDL_KMOD_NONE, KeyAction::MenuBack},
        {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_LALT, KeyAction::WindowMode},
        {"right Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_RALT, KeyAction::WindowMode},
        {"Enter alone", SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE, KeyAction::None},
        {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, SDL_KMOD_LALT, KeyAction::None},
        {"F11", SDL_SCANCODE_F11, SDLK_F11, SDL_KMOD_NONE, KeyAction::WindowMode},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, SDL_KMOD_NONE, KeyAction::Overlay},
        {"F2", SDL_SCANCODE_F2, SDLK_F2, SDL_KMOD_NONE, KeyAction::Aspect},
        {"F3", SDL_SCANCODE_F3, SDLK_F3, SDL_KMOD_NONE, KeyAction::Filter},
        {"F4", SDL_SCANCODE_F4, SDLK_F4, SDL_KMOD_NONE, KeyAction::Scaling},
        {"F5", SDL_SCANCODE_F5, SDLK_F5, SDL_KMOD_NONE, KeyAction::OverlayPage},
        {"F6", SDL_SCANCODE_F6, SDLK_F6, SDL_KMOD_NONE, KeyAction::Widescreen},
        {"F7", SDL_SCANCODE_F7, SDLK_F7, SDL_KMOD_NONE, KeyAction::Awards},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, SDL_KMOD_NONE, KeyAction::Screenshot},
        {"a letter", SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_NONE, KeyAction::None},
    };
    for (Case const& c : kCases) {
        SDL_KeyboardEvent key = through_queue(key_event(c.scancode, c.key, c.mod));
        // The routed key code replaces the one in the event before key_action looks at it, so both
        // calls are tested together and in this order.
        key.key = quarvel::routed_key(key);
        EXPECT_EQ(quarvel::key_action(config, key), c.action) << c.name;
    }
    // A repeat does nothing.
    EXPECT_EQ(quarvel::key_action(
                  config, through_queue(key_event(SDL_SCANCODE_F8, SDLK_F8, SDL_KMOD_NONE, true))),
              KeyAction::None);
}

// The configurable bindings are looked up ahead of the fixed keys. Escape would otherwise give
// MenuBack and F1 would give Overlay, as the routing table above shows.
TEST_F(ShellKeysTest, ConfigurableKeysTakeOverFixedKeys) {
    config.input_save_state_key = "Escape";
    config.input_load_state_key = "F1";
    EXPECT_EQ(quarvel::key_action(config, key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)),
              KeyAction::SaveState);
    EXPECT_EQ(quarvel::key_action(config, key_event(SDL_SCANCODE_F1, SDLK_F1)),
              KeyAction::LoadState);
    // F8, no longer bound, does nothing.
    EXPECT_EQ(quarvel::key_action(config, key_event(SDL_SCANCODE_F8, SDLK_F8)), KeyAction::None);
}

TEST(SettingSteps, Cycles) {
    using quarvel::AspectMode;
    using quarvel::ScaleMode;
    using quarvel::WindowMode;
    // The key moves only between Windowed and Borderless. Fullscreen can be left by it, towards
    // Windowed, but no step leads there.
    EXPECT_EQ(quarvel::next_window_mode(WindowMode::Windowed), WindowMode::Borderless);
    EXPECT_EQ(quarvel::next_window_mode(WindowMode::Borderless), WindowMode::Windowed);
    EXPECT_EQ(quarvel::next_window_mode(WindowMode::Fullscreen), WindowMode::Windowed);
    struct AspectCase {
        AspectMode from, to;
    };
    // Five modes form the ring, from Auto through the ratios and back to Auto. Custom is outside
    // it: it joins at 4x3, and no step returns to it.
    constexpr AspectCase kAspects[] = {
        {AspectMode::Auto, AspectMode::Ratio4x3},
        {AspectMode::Ratio4x3, AspectMode::Ratio16x9},
        {AspectMode::Ratio16x9, AspectMode::Ratio16x10},
        {AspectMode::Ratio16x10, AspectMode::Ratio21x9},
        {AspectMode::Ratio21x9, AspectMode::Auto},
        {AspectMode::Custom, AspectMode::Ratio4x3},
    };
    for (AspectCase const& c : kAspects)
        EXPECT_EQ(quarvel::next_aspect(c.from), c.to) << static_cast<int>(c.from);
    EXPECT_EQ(quarvel::next_scale(ScaleMode::Integer), ScaleMode::Stretch);
    EXPECT_EQ(quarvel::next_scale(ScaleMode::Stretch), ScaleMode::Fit);
    EXPECT_EQ(quarvel::next_scale(ScaleMode::Fit), ScaleMode::Integer);
    // A value outside the enum, as a cast can produce, lands on Fit instead of being passed on.
    EXPECT_EQ(quarvel::next_scale(static_cast<ScaleMode>(9)), ScaleMode::Fit);
    // Pages count from 0, so the last one, 3, wraps to 0.
    constexpr int kPages[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    for (auto const& p : kPages) EXPECT_EQ(quarvel::next_overlay_page(p[0]), p[1]);
    // Slots count from 1, so 4 wraps to 1 and not to 0.
    constexpr int kSlots[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    for (auto const& s : kSlots) EXPECT_EQ(quarvel::next_state_slot(s[0]), s[1]);
}

// apply_setting_key changes the configuration in place and returns whether the action was a
// setting. The overlay page is passed separately because the caller keeps it outside the
// configuration.
TEST(SettingSteps, ApplyingKeysChangesTheRecord) {
    quarvel::Config config;
    config.set_defaults();
    // Starting on the last page makes a single press test the wrap to 0.
    int page = 3;
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::OverlayPage));
    EXPECT_EQ(page, 0);
    // Alt+Enter from Fullscreen goes to Windowed, a second to Borderless.
    config.video_window_mode = quarvel::WindowMode::Fullscreen;
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::WindowMode));
    EXPECT_EQ(config.video_window_mode, quarvel::WindowMode::Windowed);
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::WindowMode));
    EXPECT_EQ(config.video_window_mode, quarvel::WindowMode::Borderless);
    // The toggles are compared with the value from just before the press, so the test holds
    // whatever the defaults are.
    bool const overlay = config.debug_overlay;
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::Overlay));
    EXPECT_NE(config.debug_overlay, overlay);
    bool const filter = config.video_filter_linear;
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::Filter));
    EXPECT_NE(config.video_filter_linear, filter);
    bool const wide = config.video_widescreen;
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::Widescreen));
    EXPECT_NE(config.video_widescreen, wide);
    config.video_viewport.aspect = quarvel::AspectMode::Custom;
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::Aspect));
    EXPECT_EQ(config.video_viewport.aspect, quarvel::AspectMode::Ratio4x3);
    config.video_viewport.scale = quarvel::ScaleMode::Integer;
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::Scaling));
    EXPECT_EQ(config.video_viewport.scale, quarvel::ScaleMode::Stretch);
    // The last slot is chosen so that the step has to wrap.
    config.extras_state_slot = 4;
    EXPECT_TRUE(quarvel::apply_setting_key(config, page, KeyAction::StateSlot));
    EXPECT_EQ(config.extras_state_slot, 1);
    // A copy of the whole record shows that an action which is no setting returns false and also
    // leaves every compared field alone.
    quarvel::Config const before = config;
    for (KeyAction a :
         {KeyAction::None, KeyAction::SaveState, KeyAction::MenuBack, KeyAction::Screenshot}) {
        EXPECT_FALSE(quarvel::apply_setting_key(config, page, a));
    }
    EXPECT_EQ(config, before);
}

// Returns the new device's id, or 0 on failure, which the callers check for before going on.
SDL_JoystickID attach_pad(char const* name) {
    return quarvel::testing::attach_virtual_gamepad(name);
}

// Drains the queue, handling gamepad arrivals and departures as the loop does.
void pump(std::vector<SDL_Gamepad*>& pads, quarvel::TriggerLatches& latches) {
    SDL_Event e;
    // SDL_PollEvent also gathers new events, so a device attached just before is seen here. Events
    // of other types are taken out and dropped.
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_EVENT_GAMEPAD_ADDED) (void)quarvel::gamepad_added(pads, e.gdevice.which);
        if (e.type == SDL_EVENT_GAMEPAD_REMOVED)
            (void)quarvel::gamepad_removed(pads, latches, e.gdevice.which);
    }
}

// The position in pads is the player's number, so the order of arrival must survive another pad's
// departure. Latches are looked up by device id instead, and only the departed id may lose its
// entry.
TEST_F(ShellKeysTest, HotPluggingKeepsConnectionOrder) {
    std::vector<SDL_Gamepad*> pads;
    quarvel::TriggerLatches latches;
    SDL_JoystickID const first = attach_pad("first");
    ASSERT_NE(first, 0u) << SDL_GetError();
    // The queue is drained after each attach, so the first pad is already listed when the second
    // arrives.
    pump(pads, latches);
    ASSERT_EQ(pads.size(), 1u);
    SDL_JoystickID const second = attach_pad("second");
    ASSERT_NE(second, 0u) << SDL_GetError();
    pump(pads, latches);
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(SDL_GetGamepadID(pads[0]), first);
    EXPECT_EQ(SDL_GetGamepadID(pads[1]), second);
    // Both pads get an entry with one flag set, so the removal below has something to delete and
    // something it must spare.
    latches[first] = {true, false};
    latches[second] = {false, true};
    // The first goes: the second becomes pad 1, and only the first's latches go.
    ASSERT_TRUE(SDL_DetachVirtualJoystick(first)) << SDL_GetError();
    // The detach only queues an event; the list and the latches change when pump handles it.
    pump(pads, latches);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(SDL_GetGamepadID(pads[0]), second);
    EXPECT_EQ(latches.count(first), 0u);
    EXPECT_EQ(latches.count(second), 1u);
    // A removal for an id that is not listed does nothing.
    EXPECT_FALSE(quarvel::gamepad_removed(pads, latches, first));
    EXPECT_EQ(pads.size(), 1u);
    // A second arrival of a listed pad adds no second entry.
    EXPECT_FALSE(quarvel::gamepad_added(pads, second));
    EXPECT_EQ(pads.size(), 1u);
    // An id that is no gamepad does not open.
    EXPECT_FALSE(quarvel::gamepad_added(pads, 987654));
    EXPECT_EQ(pads.size(), 1u);
    // gamepad_added opened the pad, so the test has to close what is still listed. It does so
    // before the device behind it goes away.
    for (SDL_Gamepad* pad : pads) SDL_CloseGamepad(pad);
    SDL_DetachVirtualJoystick(second);
}

// A trigger reports a press once, when it rises above 16384, and is armed again only after falling
// below 8192. The gap between the limits keeps a trigger that hovers around one value from calling
// the menu repeatedly.
TEST(TriggerLatch, CallsTheMenuOncePerPress) {
    quarvel::TriggerLatches latches;
    struct Step {
        Uint8 axis;
        Sint16 value;
        char const* menu;
    };
    // 16384 is not yet a press and 16385 is. Falling to 10000 or to 8192 keeps the latch, so the
    // next 20000 stays silent; 8191 releases it, and the 20000 after that calls again. The right
    // trigger fires while the left is held because it has its own latch, and a stick axis gives
    // nothing even at full travel.
    constexpr Step kSteps[] = {
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0, nullptr},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16384, nullptr},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16385, "lefttrigger"},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 20000, nullptr},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 10000, nullptr},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 20000, nullptr},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 8192, nullptr},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 20000, nullptr},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 8191, nullptr},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 20000, "lefttrigger"},
        {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767, "righttrigger"},
        {SDL_GAMEPAD_AXIS_LEFTX, 32767, nullptr},
    };
    int n = 0;
    for (Step const& s : kSteps) {
        SDL_GamepadAxisEvent motion{};
        motion.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
        // An invented id is enough, since the latches are filed by the number in the event and no
        // gamepad is opened.
        motion.which = 5;
        motion.axis = s.axis;
        motion.value = s.value;
        char const* got = quarvel::trigger_motion(latches, motion);
        // A null pointer cannot become a std::string, and comparing the raw pointers would compare
        // addresses instead of text, so null is spelled out first.
        EXPECT_EQ(got == nullptr ? std::string("(none)") : std::string(got),
                  s.menu == nullptr ? std::string("(none)") : std::string(s.menu))
            << "step " << n;
        ++n;
    }
    // Latches are kept per gamepad.
    SDL_GamepadAxisEvent other{};
    // Pad 5 ended the steps with its left trigger latched. Pad 6 must fire all the same, at its
    // very first motion.
    other.which = 6;
    other.axis = SDL_GAMEPAD_AXIS_LEFT_TRIGGER;
    other.value = 20000;
    EXPECT_STREQ(quarvel::trigger_motion(latches, other), "lefttrigger");
}

// A valid button name replaces the left stick instead of adding to it, so with guide configured
// the stick no longer opens the menu.
TEST(MenuButton, SettingOrLeftStick) {
    quarvel::Config config;
    config.set_defaults();
    EXPECT_TRUE(quarvel::is_menu_button(config, SDL_GAMEPAD_BUTTON_LEFT_STICK));
    config.input_menu_button = "guide";
    EXPECT_TRUE(quarvel::is_menu_button(config, SDL_GAMEPAD_BUTTON_GUIDE));
    EXPECT_FALSE(quarvel::is_menu_button(config, SDL_GAMEPAD_BUTTON_LEFT_STICK));
    // A name that is no button falls back to the left stick, so a mistyped setting still leaves a
    // way into the menu.
    config.input_menu_button = "not a button";
    EXPECT_TRUE(quarvel::is_menu_button(config, SDL_GAMEPAD_BUTTON_LEFT_STICK));
    config.input_menu_button = "";
    EXPECT_TRUE(quarvel::is_menu_button(config, SDL_GAMEPAD_BUTTON_LEFT_STICK));
}

// Lists only the PNG names and sorts them, because directory_iterator gives no particular order.
// It throws when the folder does not exist, so a screenshot has to be taken first.
std::vector<std::string> pngs_in(std::filesystem::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Screenshot, NamedByFrameAndNeverOverwritten) {
    quarvel::testing::TempDir dir("screenshot");
    std::string const user = dir.folder();
    int writes = 0;
    // Each call writes its own number, so a file's content tells which call made it.
    auto writer = [&](std::vector<std::uint8_t>& bytes) {
        std::string const text = "picture " + std::to_string(++writes);
        bytes.assign(text.begin(), text.end());
        return true;
    };
    ASSERT_TRUE(quarvel::take_screenshot(user, 123, writer));
    std::filesystem::path const shots = dir.path() / "Screenshots";
    // The frame number is padded to six digits: 123 becomes 000123.
    EXPECT_EQ(pngs_in(shots), std::vector<std::string>{"quarvel_000123.png"});
    // The same frame again (after a state load or a rewind) keeps the first.
    ASSERT_TRUE(quarvel::take_screenshot(user, 123, writer));
    // The second picture of a frame gets the suffix _2, so this third one gets _3.
    ASSERT_TRUE(quarvel::take_screenshot(user, 123, writer));
    ASSERT_TRUE(quarvel::take_screenshot(user, 1234567, writer));
    // A seven-digit frame number is kept whole rather than cut to six. The name without a suffix
    // sorts first because a dot comes before an underscore.
    EXPECT_EQ(pngs_in(shots),
              (std::vector<std::string>{"quarvel_000123.png", "quarvel_000123_2.png",
                                        "quarvel_000123_3.png", "quarvel_1234567.png"}));
    // The content proves that the later calls did not write over the first file, which the list of
    // names alone could not show.
    EXPECT_EQ(quarvel::testing::read_file(shots / "quarvel_000123.png"), "picture 1");
    EXPECT_EQ(quarvel::testing::read_file(shots / "quarvel_000123_3.png"), "picture 3");
    // A failed write leaves no file behind.
    EXPECT_FALSE(
        quarvel::take_screenshot(user, 5, [](std::vector<std::uint8_t>&) { return false; }));
    // Still the four from before: the name taken for frame 5 is gone again after its writer
    // failed.
    EXPECT_EQ(pngs_in(shots).size(), 4u);
}

// The picture goes into the file its name was reserved with: a link at the
// name beforehand takes the next name and is never followed, and a link put
// in the reserved file's place while the picture is made is not written
// through either.
TEST(Screenshot, NeverWritesThroughALink) {
    quarvel::testing::TempDir dir("screenshot_links");
    std::filesystem::path const shots = dir.path() / "Screenshots";
    std::filesystem::path const victim = dir.path() / "notes.txt";
    std::filesystem::path const missing = dir.path() / "nothing.txt";
    std::filesystem::create_directories(shots);
    quarvel::testing::write_file(victim, "the player's notes");
    // The link points at a file that does not exist. An existence check that follows links would
    // call this name free, and writing to it would create the target.
    std::filesystem::create_symlink(missing, shots / "quarvel_000007.png");
    std::string reserved;
    auto swap_in_a_link = [&](std::vector<std::uint8_t>& bytes) {
        // The plain name is taken by the link, so frame 7 is reserved as _2. The writer runs after
        // the reservation, which lets it swap the reserved file for a link to the notes.
        reserved = (shots / "quarvel_000007_2.png").string();
        std::filesystem::remove(reserved);
        std::filesystem::create_symlink(victim, reserved);
        // These bytes would replace the notes if the picture were written by name through the
        // link.
        bytes.assign(4, 'P');
        return true;
    };
    EXPECT_TRUE(quarvel::take_screenshot(dir.folder(), 7, swap_in_a_link));
    EXPECT_EQ(quarvel::testing::read_file(victim), "the player's notes");
    // The target of the first link was not created, so that link was not followed.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // is_symlink looks at the link itself; exists would follow it and report false because its
    // target is missing.
    EXPECT_TRUE(std::filesystem::is_symlink(shots / "quarvel_000007.png"));

    // A picture that is not made removes only its own file: the link that
    // took its place is left, and so is what it names.
    auto fail_after_the_swap = [&](std::vector<std::uint8_t>& bytes) {
        (void)swap_in_a_link(bytes);
        return false;
    };
    // Clears away the link left by the first call, so that _2 is free to be reserved and the swap
    // hits the right name again.
    std::filesystem::remove(shots / "quarvel_000007_2.png");
    EXPECT_FALSE(quarvel::take_screenshot(dir.folder(), 7, fail_after_the_swap));
    // The cleanup after a failed picture must notice that the name no longer belongs to its own
    // file, or it would delete the link here.
    EXPECT_TRUE(std::filesystem::is_symlink(shots / "quarvel_000007_2.png"));
    EXPECT_EQ(quarvel::testing::read_file(victim), "the player's notes");
}

TEST(Screenshot, UnwritableFolderIsReported) {
    quarvel::testing::TempDir dir("screenshot_blocked");
    // A file where the folder should be.
    quarvel::testing::write_file(dir.path() / "Screenshots", "not a folder");
    std::string error;
    // Failure is an empty name together with a text in error.
    EXPECT_EQ(quarvel::reserve_screenshot(dir.folder(), 1, &error), "");
    EXPECT_FALSE(error.empty());
    // The writer would set this flag and report success, so a flag still false proves that no
    // picture is made when there is no file to put it in.
    bool called = false;
    EXPECT_FALSE(quarvel::take_screenshot(
        dir.folder(), 1, [&](std::vector<std::uint8_t>&) { return called = true; }));
    EXPECT_FALSE(called);
}

// x and y are fractions of the output size, not pixels. The tests therefore write a pixel position
// divided by the size, such as 1190 / 1280.
SDL_TouchFingerEvent finger(SDL_EventType type, SDL_FingerID id, float x, float y) {
    SDL_TouchFingerEvent e{};
    e.type = type;
    e.fingerID = id;
    e.x = x;
    e.y = y;
    return e;
}

// The steps build on one another: the stored fingers, the visible flag and the context carry over
// from each call to the next, so their order matters.
TEST(Fingers, WordsMenuAndBadge) {
    using quarvel::FingerOutcome;
    quarvel::TouchControls touch;
    // The layout uses the same 1280 by 720 as the context below, otherwise the fractions would not
    // land on the buttons.
    touch.layout(1280, 720, false, false, false, false);
    quarvel::FingerWords fingers;
    bool visible = false;
    quarvel::FingerContext context;
    context.output_width = 1280;
    context.output_height = 720;
    SDL_FPoint point{};
    // C at (1190, 597.6) and the d-pad's right side at (219.6, 561.6).
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_DOWN, 1, 1190.0f / 1280, 597.6f / 720),
                                    &point),
              FingerOutcome::Stored);
    // The first touch shows the controls, which started out hidden.
    EXPECT_TRUE(visible);
    // The fraction is multiplied back to pixels in float, so a small rounding error is allowed.
    EXPECT_NEAR(point.x, 1190.0f, 0.01);
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_DOWN, 2, 219.6f / 1280, 561.6f / 720),
                                    nullptr),
              FingerOutcome::Stored);
    // The words of all the fingers held down are combined, so two fingers press two buttons at
    // once.
    EXPECT_EQ(quarvel::touch_word(fingers), quarvel::kPadC | quarvel::kPadRight);
    // Motion replaces the finger's word.
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_MOTION, 1, 0.5f, 0.5f), nullptr),
              FingerOutcome::Stored);
    // Finger 1 moved to the middle, (640, 360), where there is no button. C is released and only
    // finger 2's direction is left.
    EXPECT_EQ(quarvel::touch_word(fingers), quarvel::kPadRight);
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_UP, 2, 0, 0), nullptr),
              FingerOutcome::Lifted);
    // Finger 1 is still down but touches no button, so it adds nothing.
    EXPECT_EQ(quarvel::touch_word(fingers), 0);
    // MENU opens the menu and stores nothing.
    EXPECT_EQ(
        quarvel::finger_event(touch, fingers, visible, context,
                              finger(SDL_EVENT_FINGER_DOWN, 3, 68.4f / 1280, 68.4f / 720), nullptr),
        FingerOutcome::MenuBack);
    // A finger that opened the menu must not be kept, or it would count as one held on the pad.
    EXPECT_EQ(fingers.count(3), 0u);
    // The award badge, edges included, when the awards are loaded.
    context.award_badge = SDL_FRect{600, 300, 80, 40};
    // The badge reaches from 600 to 680 across and from 300 to 340 down, so this finger is exactly
    // on its far corner.
    SDL_TouchFingerEvent const on_edge =
        finger(SDL_EVENT_FINGER_DOWN, 4, 680.0f / 1280, 340.0f / 720);
    // Until the awards are ready the badge takes no touches, and the same finger is handled like
    // any other.
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context, on_edge, nullptr),
              FingerOutcome::Stored);
    context.awards_ready = true;
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context, on_edge, nullptr),
              FingerOutcome::Awards);
    // With the menu open fingers go to it.
    context.menu_open = true;
    // Earlier fingers were never lifted. Clearing them lets the later check for an empty map show
    // that the menu's fingers are not stored.
    fingers.clear();
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_DOWN, 5, 0.9f, 0.8f), nullptr),
              FingerOutcome::MenuTouchDown);
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_MOTION, 5, 0.9f, 0.8f), nullptr),
              FingerOutcome::Ignored);
    // The lift is reported to the menu although it carries the position (0, 0), so its outcome
    // does not depend on where it happens.
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_UP, 5, 0, 0), nullptr),
              FingerOutcome::MenuTouchUp);
    EXPECT_TRUE(fingers.empty());
    // Off: ignored with the menu closed, still the menu's when open.
    context.touch_setting = 2;
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_DOWN, 6, 0.9f, 0.8f), nullptr),
              FingerOutcome::MenuTouchDown);
    // The first finger had made the controls visible. With touch set to off they are hidden, even
    // though this finger went to the menu.
    EXPECT_FALSE(visible);
    context.menu_open = false;
    // The same spot pressed C at the start of the test; now it is ignored and stores nothing.
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_DOWN, 6, 1190.0f / 1280, 597.6f / 720),
                                    nullptr),
              FingerOutcome::Ignored);
    EXPECT_TRUE(fingers.empty());
    // No output size: the point is (0, 0).
    context.output_width = 0;
    context.output_height = 0;
    (void)quarvel::finger_event(touch, fingers, visible, context,
                                finger(SDL_EVENT_FINGER_MOTION, 7, 0.5f, 0.5f), &point);
    // point still held the first finger's position, near (1190, 597.6), so the zeros show that it
    // was written.
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_EQ(point.y, 0.0f);
}

// Holding the stick is recorded in the touch controls as well as in the finger map, and the end of
// the touch has to clear both.
TEST(Fingers, StickFingerIsLiftedOnUp) {
    quarvel::TouchControls touch;
    // The third argument is true here and false in the test above; with it the finger at (158.4,
    // 500) takes hold of the stick and pushes it up.
    touch.layout(1280, 720, true, false, false, false);
    quarvel::FingerWords fingers;
    bool visible = false;
    quarvel::FingerContext context;
    context.output_width = 1280;
    context.output_height = 720;
    EXPECT_EQ(quarvel::finger_event(touch, fingers, visible, context,
                                    finger(SDL_EVENT_FINGER_DOWN, 9, 158.4f / 1280, 500.0f / 720),
                                    nullptr),
              quarvel::FingerOutcome::Stored);
    EXPECT_TRUE(touch.stick_held);
    EXPECT_EQ(quarvel::touch_word(fingers), quarvel::kPadUp);
    (void)quarvel::finger_event(touch, fingers, visible, context,
                                finger(SDL_EVENT_FINGER_CANCELED, 9, 0, 0), nullptr);
    // The cancel came with position (0, 0), away from the stick, so the release has to go by the
    // finger and not by its place.
    EXPECT_FALSE(touch.stick_held);
    EXPECT_TRUE(fingers.empty());
}

TEST_F(ShellKeysTest, WindowModesAndVideoSettings) {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_TRUE(
        SDL_CreateWindowAndRenderer("modes", 320, 224, SDL_WINDOW_RESIZABLE, &window, &renderer))
        << SDL_GetError();
    // SDL may carry out window changes later, so the flags are read only after waiting for the
    // pending ones.
    auto flags = [&] {
        SDL_SyncWindow(window);
        return SDL_GetWindowFlags(window);
    };
    quarvel::apply_window_mode(window, quarvel::WindowMode::Borderless);
    EXPECT_NE(flags() & SDL_WINDOW_FULLSCREEN, 0u);
    // In SDL a null fullscreen mode means borderless fullscreen at the desktop's resolution, which
    // is what tells Borderless from exclusive fullscreen.
    EXPECT_EQ(SDL_GetWindowFullscreenMode(window), nullptr);
    quarvel::apply_window_mode(window, quarvel::WindowMode::Windowed);
    EXPECT_EQ(flags() & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(flags() & SDL_WINDOW_BORDERLESS, 0u);
    quarvel::apply_window_mode(window, quarvel::WindowMode::Fullscreen);
    EXPECT_NE(flags() & SDL_WINDOW_FULLSCREEN, 0u);
    // The window is already fullscreen from the call before, and a value outside the three modes
    // must not turn it back into a window.
    quarvel::apply_window_mode(window, static_cast<quarvel::WindowMode>(7));
    EXPECT_NE(flags() & SDL_WINDOW_FULLSCREEN, 0u);

    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, 8, 8);
    ASSERT_NE(texture, nullptr) << SDL_GetError();
    quarvel::Config config;
    config.set_defaults();
    config.video_filter_linear = true;
    config.video_vsync = false;
    config.video_window_mode = quarvel::WindowMode::Windowed;
    quarvel::apply_video_settings(window, renderer, texture, config);
    // Starts as the opposite of the expected answer, so a value that was never filled in cannot
    // pass.
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    ASSERT_TRUE(SDL_GetTextureScaleMode(texture, &mode));
    EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR);
    // The window was still fullscreen, so this shows that applying the settings changes the window
    // mode as well as the filter.
    EXPECT_EQ(flags() & SDL_WINDOW_FULLSCREEN, 0u);
    config.video_filter_linear = false;
    quarvel::apply_video_settings(window, renderer, nullptr, config);
    ASSERT_TRUE(SDL_GetTextureScaleMode(texture, &mode));
    EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR);  // no texture given: untouched
    // Sets the filter alone, without a configuration, on the texture the call above was not given.
    quarvel::apply_filter(texture, false);
    ASSERT_TRUE(SDL_GetTextureScaleMode(texture, &mode));
    EXPECT_EQ(mode, SDL_SCALEMODE_NEAREST);
    // Destroying a renderer frees its textures too, so the texture goes first while its pointer is
    // still valid. The window goes last, after the renderer that draws to it.
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

}  // namespace
