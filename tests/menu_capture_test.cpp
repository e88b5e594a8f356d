// Binding capture and text editing on the menu pages driven through SDL's own
// event queue into the shell's event handling: keys and text pushed with
// SDL_PushEvent, buttons and triggers from a virtual gamepad.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/events.h"
#include "frontend/menu.h"
#include "runtime/config.h"
#include "runtime/log.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::App;
using quarvel::Menu;

// Returns once SDL_PollEvent finds the queue empty, so by the time a helper comes back the shell
// has handled all its input on this thread and a test can assert at once.
void drain(App& app) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) quarvel::handle_event(app, event);
}

// SDL copies the event into its queue, so the by-value parameter need not live on; the event is
// handled before push returns.
void push(App& app, SDL_Event event) {
    EXPECT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    drain(app);
}

// Sends a press with no release. The scancode is derived from the keycode, so both fields name the
// same key whichever one the handler reads.
void key(App& app, SDL_Keycode keycode) {
    SDL_Event event{};
    event.key.type = SDL_EVENT_KEY_DOWN;
    event.key.key = keycode;
    event.key.scancode = SDL_GetScancodeFromKey(keycode, nullptr);
    event.key.down = true;
    push(app, event);
}

// Text as SDL hands typed characters over; `text` outlives the queue.
void type(App& app, char const* text) {
    SDL_Event event{};
    event.text.type = SDL_EVENT_TEXT_INPUT;
    event.text.text = text;
    push(app, event);
}

class MenuCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS))
            << SDL_GetError();
        quarvel::log_set_level(quarvel::LogLevel::Error);
        app = std::make_unique<App>();
        app->config.set_defaults();
        // The menu edits settings through this pointer, so it is set before a test shows a page;
        // it points into the same App and lives as long as the menu does.
        app->menu.config = &app->config;
        // Handles whatever SDL queued while starting, so it cannot mix with a test's own input.
        drain(*app);
    }
    // The order matters: gamepads are closed before their virtual joystick is detached, and the
    // App goes before SDL_Quit ends the library under it. `pad` stays 0, SDL's invalid ID, in
    // tests that never call plug.
    void TearDown() override {
        for (SDL_Gamepad* gamepad : app->gamepads) SDL_CloseGamepad(gamepad);
        app->gamepads.clear();
        if (pad != 0) SDL_DetachVirtualJoystick(pad);
        app.reset();
        SDL_Quit();
    }
    // Draining lets the shell open the pad itself from SDL's events, which the size check
    // confirms. A failed ASSERT leaves only this helper, not the calling test.
    void plug() {
        pad = quarvel::testing::attach_virtual_gamepad("capture pad");
        ASSERT_NE(pad, 0u) << SDL_GetError();
        drain(*app);
        ASSERT_EQ(app->gamepads.size(), 1u);
    }
    // Needs plug first, since SDL finds a joystick by ID only while it is open. Each state change
    // is followed by an update, which turns it into events, and a drain. The release matters:
    // without it a second press of the same button would change nothing.
    void button(SDL_GamepadButton which) {
        SDL_Joystick* joystick = SDL_GetJoystickFromID(pad);
        ASSERT_NE(joystick, nullptr);
        ASSERT_TRUE(SDL_SetJoystickVirtualButton(joystick, which, true));
        SDL_UpdateJoysticks();
        drain(*app);
        ASSERT_TRUE(SDL_SetJoystickVirtualButton(joystick, which, false));
        SDL_UpdateJoysticks();
        drain(*app);
    }
    // Works like button, moving the axis to 32767, the top of SDL's 16-bit range, and back to 0.
    void trigger(SDL_GamepadAxis axis) {
        SDL_Joystick* joystick = SDL_GetJoystickFromID(pad);
        ASSERT_NE(joystick, nullptr);
        ASSERT_TRUE(SDL_SetJoystickVirtualAxis(joystick, axis, 32767));
        SDL_UpdateJoysticks();
        drain(*app);
        ASSERT_TRUE(SDL_SetJoystickVirtualAxis(joystick, axis, 0));
        SDL_UpdateJoysticks();
        drain(*app);
    }
    // Puts the cursor on the row with the label.
    void select(std::string const& label) {
        // Sets the cursor directly, without navigation keys, to the first exact match. An unknown
        // label fails the test and leaves the cursor where it was.
        Menu& menu = app->menu;
        auto const it = std::find_if(menu.items.begin(), menu.items.end(),
                                     [&](Menu::Item const& item) { return item.label == label; });
        ASSERT_NE(it, menu.items.end()) << label;
        menu.cursor = static_cast<int>(it - menu.items.begin());
    }
    // Reading a row also moves the cursor to it, through select. A row without a value callback
    // gives "(none)".
    std::string value(std::string const& label) {
        select(label);
        Menu::Item const& item = app->menu.items[static_cast<std::size_t>(app->menu.cursor)];
        return item.value ? item.value() : std::string("(none)");
    }

    std::unique_ptr<App> app;
    SDL_JoystickID pad = 0;
};

TEST_F(MenuCapture, KeyboardPageBindsTheNextKey) {
    ASSERT_TRUE(app->menu.show_page("keys1"));
    select("UP");
    key(*app, SDLK_RETURN);
    EXPECT_EQ(app->menu.capture, "up");
    EXPECT_EQ(value("UP"), "PRESS A KEY");
    // The same key that opened the capture is now bound by it: while a capture waits, Return is
    // input to bind and not a menu command.
    key(*app, SDLK_RETURN);
    EXPECT_TRUE(app->menu.capture.empty());
    // The config keeps SDL's key name, while the row shows it in upper case.
    EXPECT_EQ(app->config.input_keys["up"], "Return");
    EXPECT_EQ(value("UP"), "RETURN");
    // Escape ends a capture and keeps the old key, and the menu stays open.
    select("UP");
    key(*app, SDLK_RETURN);
    key(*app, SDLK_ESCAPE);
    EXPECT_TRUE(app->menu.capture.empty());
    EXPECT_EQ(app->config.input_keys["up"], "Return");
    EXPECT_EQ(app->menu.page, Menu::Page::keys);
}

TEST_F(MenuCapture, GamepadPageWaitsForAButton) {
    plug();
    ASSERT_TRUE(app->menu.show_page("pad1"));
    select("C");
    key(*app, SDLK_RETURN);
    EXPECT_EQ(value("C"), "PRESS A BUTTON");
    key(*app, SDLK_X);
    EXPECT_EQ(app->menu.capture, "c") << "a key leaves it waiting";
    button(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_TRUE(app->menu.capture.empty());
    // "c" is the action being bound and "a" is SDL's name for the south button, so the two letters
    // are unrelated.
    EXPECT_EQ(app->config.input_pads["c"], "a");

    // A trigger bound while fast forward holds it takes it from fast forward.
    app->config.input_fast_forward_button = "righttrigger";
    select("B");
    key(*app, SDLK_RETURN);
    ASSERT_EQ(app->menu.capture, "b");
    trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
    EXPECT_TRUE(app->menu.capture.empty());
    EXPECT_EQ(app->config.input_pads["b"], "righttrigger");
    EXPECT_EQ(app->config.input_fast_forward_button, "none");

    // A page change ends a capture unbound.
    std::string const before = app->config.input_pads["a"];
    select("A");
    key(*app, SDLK_RETURN);
    ASSERT_EQ(app->menu.capture, "a");
    app->menu.set_page(Menu::Page::controls);
    EXPECT_TRUE(app->menu.capture.empty());
    // This press comes after the capture has ended, so it must not reach the binding of "a".
    button(SDL_GAMEPAD_BUTTON_NORTH);
    EXPECT_EQ(app->config.input_pads["a"], before);
}

TEST_F(MenuCapture, EastCancelsAKeySettingAndATriggerIsIgnored) {
    plug();
    app->menu.set_page(Menu::Page::controls);
    std::string const old = app->config.input_fast_forward_key;
    select("FAST FORWARD KEY");
    key(*app, SDLK_RETURN);
    EXPECT_EQ(value("FAST FORWARD KEY"), "PRESS A KEY");
    // This setting takes a key, so a trigger pull leaves the capture waiting, while East ends it
    // with the old key kept.
    trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    EXPECT_EQ(app->menu.capture, "fast forward");
    button(SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_TRUE(app->menu.capture.empty());
    EXPECT_EQ(app->config.input_fast_forward_key, old);
    EXPECT_EQ(app->menu.page, Menu::Page::controls) << "East ended the capture only";
}

TEST_F(MenuCapture, AddressTypedAsTextEvents) {
    app->config.netplay_address.clear();
    app->menu.set_page(Menu::Page::netplay);
    EXPECT_EQ(value("ADDRESS"), "TYPE ONE");
    select("ADDRESS");
    key(*app, SDLK_RETURN);
    ASSERT_NE(app->menu.edit_target, nullptr);
    static char const kTyped[] = "Box: /7845";
    type(*app, kTyped);
    // The space and the slash are dropped, and the row shows an open edit with a trailing
    // underscore. The stored text is lower case: "Box: /7845" becomes "box:7845".
    EXPECT_EQ(value("ADDRESS"), "BOX:7845_");
    select("ADDRESS");
    key(*app, SDLK_RETURN);
    EXPECT_EQ(app->menu.edit_target, nullptr);
    EXPECT_EQ(app->config.netplay_address, "box:7845");
    EXPECT_EQ(value("ADDRESS"), "BOX:7845");
    // 63 characters at most: the 64th is refused.
    select("ADDRESS");
    key(*app, SDLK_RETURN);
    // Static, because the text event carries only a pointer to these characters.
    static std::string const kLong(70, 'a');
    type(*app, kLong.c_str());
    // The edit is still open here, so typed text reaches the config before Return closes it.
    EXPECT_EQ(app->config.netplay_address.size(), 63u);
}

}  // namespace
