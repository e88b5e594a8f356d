// Pad words from keyboard and virtual gamepads, the button names and the
// opposite-direction cleaner.
#include "frontend/input.h"

#include <array>
#include <cstdint>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "frontend/pad_input.h"
#include "runtime/config.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::Config;
using quarvel::KeyboardState;

// A keyboard whose keys the test sets; pushed key events do not reach
// SDL_GetKeyboardState.
struct FakeKeyboard {
    std::array<bool, SDL_SCANCODE_COUNT> keys{};
    // SDL returns scancode 0 for a name it does not know, so a misspelt name sets that slot
    // silently and the intended key stays up.
    void press(char const* name) { keys[SDL_GetScancodeFromName(name)] = true; }
    // The state is built from a pointer into keys and a count. The tests call this inside the
    // expression that uses it, while the keyboard is still alive.
    [[nodiscard]] KeyboardState state() const {
        return {keys.data(), static_cast<int>(keys.size())};
    }
};

// A virtual gamepad with every standard button and axis.
struct VirtualPad {
    SDL_JoystickID id = 0;
    SDL_Joystick* joystick = nullptr;
    SDL_Gamepad* gamepad = nullptr;

    // The joystick handle is borrowed from the opened gamepad and is not closed on its own. If
    // opening fails, gamepad stays null, which each test checks before using the pad.
    explicit VirtualPad(char const* name) {
        id = quarvel::testing::attach_virtual_gamepad(name);
        gamepad = SDL_OpenGamepad(id);
        joystick = SDL_GetGamepadJoystick(gamepad);
    }
    // The gamepad is closed before its device is detached, the reverse of the order in the
    // constructor.
    ~VirtualPad() {
        SDL_CloseGamepad(gamepad);
        SDL_DetachVirtualJoystick(id);
    }
    // A virtual axis value is not applied until the next joystick update, so the update belongs
    // here; without it a read right after would still see the old value.
    void axis(SDL_GamepadAxis a, int value) {
        SDL_SetJoystickVirtualAxis(joystick, a, static_cast<Sint16>(value));
        SDL_UpdateJoysticks();
    }
    // Sets a trigger so that the gamepad reads exactly `wanted`: a virtual
    // joystick's trigger spans the full signed range, which SDL rescales.
    [[nodiscard]] bool trigger(SDL_GamepadAxis a, int wanted) {
        // SDL maps -32768..32767 onto 0..32767, so the raw value is near 2 * wanted - 32768: for
        // 16384 that is 0. Rounding can shift it slightly, so nine neighbours are tried, and those
        // outside the signed range, as happens for 0 and 32767, are skipped.
        for (int raw = 2 * wanted - 32768 - 4; raw <= 2 * wanted - 32768 + 4; ++raw) {
            if (raw < -32768 || raw > 32767) continue;
            axis(a, raw);
            if (SDL_GetGamepadAxis(gamepad, a) == wanted) return true;
        }
        return false;
    }
    void button(SDL_GamepadButton b, bool down) {
        SDL_SetJoystickVirtualButton(joystick, b, down);
        SDL_UpdateJoysticks();
    }
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here makes the framework skip the test body, so no test opens a pad
        // without SDL running.
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) << SDL_GetError();
        config.set_defaults();
    }
    // The pads are locals of the test bodies, so their destructors have closed and detached them
    // by the time SDL shuts down here.
    void TearDown() override { SDL_Quit(); }
    Config config;
};

TEST(PadNames, NamesAndBits) {
    struct Case {
        char const* name;
        std::uint16_t bit;
    };
    constexpr Case kCases[] = {
        {"up", 0x0001}, {"down", 0x0002}, {"left", 0x0004}, {"right", 0x0008},
        {"a", 0x0010},  {"b", 0x0020},    {"c", 0x0040},    {"start", 0x0080},
        {"x", 0x0100},  {"y", 0x0200},    {"z", 0x0400},    {"mode", 0x0800},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(quarvel::pad_button_from_name(c.name), c.bit) << c.name;
        EXPECT_STREQ(quarvel::pad_button_name(c.bit), c.name) << c.name;
    }
    // Names match exactly: a capital letter or a trailing blank is enough to give 0.
    for (char const* other : {"A", "", "Start", "menu", "up "}) {
        EXPECT_EQ(quarvel::pad_button_from_name(other), 0) << '"' << other << '"';
    }
    EXPECT_EQ(quarvel::pad_button_from_name(nullptr), 0);
    // A word gets a name only if it is exactly one known button bit; zero, two buttons at once and
    // the top four bits give "?".
    for (unsigned short word : {0x0000, 0x0003, 0x1000, 0x2000, 0x4000, 0x8000, 0xFFFF}) {
        EXPECT_STREQ(quarvel::pad_button_name(word), "?") << word;
    }
}

TEST(OppositeDirections, EightPassExample) {
    constexpr std::uint16_t L = quarvel::kPadLeft, R = quarvel::kPadRight;
    struct Pass {
        std::uint16_t raw, clean;
    };
    // The direction added last wins. Left alone passes; right is added and wins, and keeps winning
    // while both are held. After right alone, left is the new one and wins. From neutral both
    // arrive together, so neither passes, and that holds for as long as the pair stays down.
    constexpr Pass kPasses[] = {
        {L, L}, {L | R, R}, {L | R, R}, {R, R}, {L | R, L}, {0, 0}, {L | R, 0}, {L | R, 0},
    };
    // One cleaner serves every pass because each result depends on the word before it; the rows
    // cannot be reordered or run alone.
    quarvel::OppositeDirections cleaner;
    int n = 0;
    for (Pass const& p : kPasses) {
        EXPECT_EQ(cleaner.clean(p.raw), p.clean) << "pass " << n;
        ++n;
    }
}

TEST(OppositeDirections, PairsAreIndependentAndOtherBitsPass) {
    using namespace quarvel;
    OppositeDirections cleaner;
    EXPECT_EQ(cleaner.clean(kPadUp | kPadA), kPadUp | kPadA);
    // Up held, down added: down wins; left+right from neutral: neither.
    EXPECT_EQ(cleaner.clean(kPadUp | kPadDown | kPadLeft | kPadRight | kPadA), kPadDown | kPadA);
    // Left is released, so right passes alone, while up and down are both still held and down
    // keeps its win.
    EXPECT_EQ(cleaner.clean(kPadUp | kPadDown | kPadRight | kPadStart),
              kPadDown | kPadRight | kPadStart);
    // The stored word is the raw one with both directions in it. Storing the cleaned word would
    // make the suppressed direction look newly pressed on the next pass.
    EXPECT_EQ(cleaner.last_raw, kPadUp | kPadDown | kPadRight | kPadStart);
}

TEST_F(InputTest, KeyboardBindingsAndDeviceChoices) {
    FakeKeyboard keyboard;
    keyboard.press("Left");
    keyboard.press("Z");
    keyboard.press("Keypad 8");  // player 2's up
    std::vector<SDL_Gamepad*> none;
    struct Case {
        char const* device1;
        char const* device2;
        std::uint16_t player1, player2;
    };
    // A device name that is not recognised, such as "whatever", still reads the keyboard, but
    // names starting with "pad" do not, even without a valid number: "pad" and "padx" give 0. With
    // no gamepads connected, "auto" comes down to the keyboard.
    constexpr Case kCases[] = {
        {"auto", "none", quarvel::kPadLeft | quarvel::kPadA, 0},
        {"keyboard", "keyboard", quarvel::kPadLeft | quarvel::kPadA, quarvel::kPadUp},
        {"whatever", "auto", quarvel::kPadLeft | quarvel::kPadA, quarvel::kPadUp},
        {"none", "pad1", 0, 0},
        {"pad", "padx", 0, 0},
    };
    for (Case const& c : kCases) {
        config.input_device1 = c.device1;
        config.input_device2 = c.device2;
        EXPECT_EQ(quarvel::device_buttons(config, none, 0, keyboard.state()), c.player1)
            << c.device1;
        EXPECT_EQ(quarvel::device_buttons(config, none, 1, keyboard.state()), c.player2)
            << c.device2;
    }
    // Unknown key names and binding keys that are no button add nothing.
    config.input_device1 = "keyboard";
    // Three bindings that fail in different ways: a key SDL does not know, a button that does not
    // exist although its key is held, and an empty key name.
    config.input_keys = {{"a", "No Such Key"}, {"jump", "Left"}, {"b", ""}};
    EXPECT_EQ(quarvel::device_buttons(config, none, 0, keyboard.state()), 0);
    // An empty keyboard array is read as nothing held.
    config.input_keys = {{"left", "Left"}};
    // The same binding is read twice, so the 0 here comes from the missing key array and not from
    // the binding, as the next check shows.
    EXPECT_EQ(quarvel::device_buttons(config, none, 0, KeyboardState{}), 0);
    EXPECT_EQ(quarvel::device_buttons(config, none, 0, keyboard.state()), quarvel::kPadLeft);
}

TEST_F(InputTest, TriggerHeldOnlyAbove16384) {
    VirtualPad pad("trigger pad");
    ASSERT_NE(pad.gamepad, nullptr) << SDL_GetError();
    // A raw axis value of 0 reads as a half-pulled trigger, so the left one is put at rest
    // explicitly; the loop below expects it not to be held.
    ASSERT_TRUE(pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0));
    EXPECT_EQ(quarvel::pad_input::trigger_axis("lefttrigger"), 4);
    EXPECT_EQ(quarvel::pad_input::trigger_axis("righttrigger"), 5);
    // Stick axes are valid SDL names too, yet they get -1 like unknown text, which keeps them from
    // being treated as triggers.
    for (char const* other : {"leftx", "lefty", "rightx", "a", "", "nonsense"}) {
        EXPECT_EQ(quarvel::pad_input::trigger_axis(other), -1) << other;
    }
    struct Case {
        int value;
        bool held;
    };
    constexpr Case kCases[] = {
        {0, false}, {16383, false}, {16384, false}, {16385, true}, {32767, true}};
    for (Case const& c : kCases) {
        ASSERT_TRUE(pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, c.value)) << c.value;
        EXPECT_EQ(quarvel::pad_input::held(pad.gamepad, "righttrigger"), c.held) << c.value;
        EXPECT_FALSE(quarvel::pad_input::held(pad.gamepad, "lefttrigger")) << c.value;
        // Bindings map a pad button to the name of a gamepad control, so pulling the right trigger
        // presses C at the same threshold as held().
        std::map<std::string, std::string> const map{{"c", "righttrigger"}};
        EXPECT_EQ(quarvel::pad_input::mega_drive_buttons(pad.gamepad, map),
                  c.held ? quarvel::kPadC : 0)
            << c.value;
    }
    // A stick axis named as a control is never held.
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    EXPECT_FALSE(quarvel::pad_input::held(pad.gamepad, "rightx"));
}

TEST_F(InputTest, LeftStickThresholds) {
    VirtualPad pad("stick pad");
    ASSERT_NE(pad.gamepad, nullptr) << SDL_GetError();
    using namespace quarvel;
    struct Case {
        int x, y;
        std::uint16_t bits;
    };
    // The limits are exclusive: 12000 is still neutral and 12001 counts. SDL's y axis grows
    // downwards, so negative y is up. The axes are judged separately, so a diagonal sets two bits.
    constexpr Case kCases[] = {
        {0, 0, 0},
        {-12000, 0, 0},
        {-12001, 0, kPadLeft},
        {12000, 0, 0},
        {12001, 0, kPadRight},
        {0, -12000, 0},
        {0, -12001, kPadUp},
        {0, 12000, 0},
        {0, 12001, kPadDown},
        {-32768, 32767, kPadLeft | kPadDown},
        {20000, -20000, kPadRight | kPadUp},
    };
    // The bindings are empty, so the left stick gives directions without being bound.
    std::map<std::string, std::string> const no_bindings;
    for (Case const& c : kCases) {
        // Both axes are written for each case, so no deflection carries over from the case before.
        pad.axis(SDL_GAMEPAD_AXIS_LEFTX, c.x);
        pad.axis(SDL_GAMEPAD_AXIS_LEFTY, c.y);
        EXPECT_EQ(pad_input::mega_drive_buttons(pad.gamepad, no_bindings), c.bits)
            << c.x << "," << c.y;
    }
}

TEST_F(InputTest, GamepadButtonsUnderBindings) {
    VirtualPad pad("button pad");
    ASSERT_NE(pad.gamepad, nullptr) << SDL_GetError();
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);      // "a": bound to B by default
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);  // "dpdown"
    pad.button(SDL_GAMEPAD_BUTTON_START, true);
    EXPECT_EQ(quarvel::pad_input::mega_drive_buttons(pad.gamepad, config.input_pads),
              quarvel::kPadB | quarvel::kPadDown | quarvel::kPadStart);
    EXPECT_TRUE(quarvel::pad_input::held(pad.gamepad, "start"));
    EXPECT_FALSE(quarvel::pad_input::held(pad.gamepad, "back"));
    // Each entry fails on a different side: an unknown control, an unknown button whose control is
    // held, and a stick axis used as a control. The d-pad is still down but no longer bound, so
    // its direction is gone as well.
    std::map<std::string, std::string> const odd{
        {"a", "nonsense"}, {"jump", "start"}, {"mode", "leftx"}};
    EXPECT_EQ(quarvel::pad_input::mega_drive_buttons(pad.gamepad, odd), 0);
}

TEST_F(InputTest, PadChoicesAndClaims) {
    VirtualPad first("first");
    VirtualPad second("second");
    ASSERT_NE(first.gamepad, nullptr) << SDL_GetError();
    ASSERT_NE(second.gamepad, nullptr) << SDL_GetError();
    first.button(SDL_GAMEPAD_BUTTON_START, true);
    second.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    FakeKeyboard keyboard;
    keyboard.press("Down");  // player 1's down on the keyboard
    std::vector<SDL_Gamepad*> const pads{first.gamepad, second.gamepad};
    using namespace quarvel;
    struct Case {
        char const* device1;
        char const* device2;
        std::uint16_t player1, player2;
    };
    // "auto" joins the keyboard with the pads the other player has not named: with "pad1" for
    // player 2, player 1 loses Start and keeps Down and Up. A named pad is read without the
    // keyboard. "pad02" is pad 2, while "pad3" and "pad0" match no pad. "pad1x" reads pad 1 but
    // does not claim it, so the other player's "auto" still gets its Start. Two "auto" players
    // share both pads.
    constexpr Case kCases[] = {
        {"auto", "none", kPadDown | kPadStart | kPadUp, 0},
        {"auto", "pad1", kPadDown | kPadUp, kPadStart},
        {"auto", "pad2", kPadDown | kPadStart, kPadUp},
        {"pad2", "pad1", kPadUp, kPadStart},
        {"pad3", "pad02", 0, kPadUp},
        {"pad1x", "auto", kPadStart, kPadStart | kPadUp},
        {"auto", "auto", kPadDown | kPadStart | kPadUp, kPadStart | kPadUp},
        {"keyboard", "pad0", kPadDown, 0},
    };
    for (Case const& c : kCases) {
        config.input_device1 = c.device1;
        config.input_device2 = c.device2;
        EXPECT_EQ(device_buttons(config, pads, 0, keyboard.state()), c.player1)
            << c.device1 << " / " << c.device2;
        EXPECT_EQ(device_buttons(config, pads, 1, keyboard.state()), c.player2)
            << c.device1 << " / " << c.device2;
    }
    // "pad2" with one gamepad gives 0 and does not read the keyboard.
    config.input_device1 = "pad2";
    EXPECT_EQ(device_buttons(config, {first.gamepad}, 0, keyboard.state()), 0);
}

TEST_F(InputTest, KeyboardAndPadJoinBeforeTheCleaner) {
    VirtualPad pad("joined");
    ASSERT_NE(pad.gamepad, nullptr) << SDL_GetError();
    FakeKeyboard keyboard;
    keyboard.press("Up");
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    // The keyboard holds up and the pad holds down, and the joined word keeps both. Neither device
    // alone shows a conflict, so cleaning them separately would miss it.
    std::uint16_t const raw = quarvel::device_buttons(config, {pad.gamepad}, 0, keyboard.state());
    EXPECT_EQ(raw, quarvel::kPadUp | quarvel::kPadDown);
    quarvel::OppositeDirections cleaner;
    // The cleaner is new and has seen neither direction before, so both count as pressed together
    // and neither passes.
    EXPECT_EQ(cleaner.clean(raw), 0);
}

}  // namespace
