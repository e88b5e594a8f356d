// The shell's event table over the application record: quitting, saving when
// the application may end, gamepads coming and going, the pass's pad words,
// the function keys, screenshots and the window modes.
#include "frontend/events.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "frontend/app.h"
#include "frontend/input.h"
#include "frontend/shell_keys.h"
#include "runtime/config.h"
#include "runtime/save.h"
#include "runtime/system.h"
#include "tests/support/png.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sdl_picture.h"

namespace {

namespace fs = std::filesystem;
using quarvel::App;

// Handles everything queued, as the loop's event step does.
void drain(App& app) {
    // The loop runs until the queue is empty, so an event that a handler queues while it works is
    // handled before this returns as well. SDL_PollEvent also gathers new device events, which is
    // how a plugged or pressed virtual pad gets to the application.
    SDL_Event event;
    while (SDL_PollEvent(&event)) quarvel::handle_event(app, event);
}

// Sends an event through SDL's queue and handles the queue.
void deliver(App& app, SDL_Event event) {
    // SDL copies the event into its queue, so the local copy may go away afterwards. Events
    // already waiting are handled first, in queue order, and the pushed one after them.
    EXPECT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    drain(app);
}

// All other fields stay zero, the window id included, so a handler sees no more than the type.
SDL_Event simple_event(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    return event;
}

// The scancode and the keycode are given separately, because the function key table also needs a
// key that has a keycode but no scancode.
SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE,
                   bool repeat = false) {
    SDL_Event event{};
    event.key.type = SDL_EVENT_KEY_DOWN;
    event.key.scancode = scancode;
    event.key.key = key;
    event.key.mod = mod;
    event.key.down = true;
    event.key.repeat = repeat;
    return event;
}

// A keyboard whose keys the test sets: pushed key events do not reach
// SDL_GetKeyboardState.
struct FakeKeyboard {
    // One entry for each scancode, all up at first, so a scancode found by name is a valid index.
    // A name SDL does not know gives SDL_SCANCODE_UNKNOWN, which is index 0, and the wanted key
    // then stays up.
    std::array<bool, SDL_SCANCODE_COUNT> keys{};
    void press(char const* name) { keys[SDL_GetScancodeFromName(name)] = true; }
    // The state is built from a pointer to this object's own array. Keep the FakeKeyboard alive
    // for as long as the state is in use.
    [[nodiscard]] quarvel::KeyboardState state() const {
        return {keys.data(), static_cast<int>(keys.size())};
    }
};

SDL_JoystickID attach_pad(char const* name) {
    return quarvel::testing::attach_virtual_gamepad(name);
}

// A folder that does not exist gives an empty list, since the error code form of the iterator
// reports the failure there and does not throw. Tests can therefore ask for the screenshots folder
// before anything has made it.
std::vector<std::string> folder_names(fs::path const& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before tests compare whole lists. A
    // plain name comes before its numbered follower: in "quarvel_000123.png" and
    // "quarvel_000123_2.png" the first difference is "." against "_", and "." is the smaller
    // character.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own SDL session, application record and scratch folder. Tests change the
// record directly, send events through deliver or the plug helpers, and then look at the record
// and at the files in the folder.
class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS))
            << SDL_GetError();
        dir = std::make_unique<quarvel::testing::TempDir>(
            std::string("events_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        app = std::make_unique<App>();
        app->config.set_defaults();
        // The store works inside the scratch folder, so battery RAM, settings and screenshots land
        // under the paths that the helpers below build.
        app->store = quarvel::SaveStore(dir->folder());
        app->machine = std::make_unique<quarvel::Machine>();
        // Forty characters, the length of a SHA-1 in hex: eight chosen ones and 32 zeros. The
        // first eight turn up in the battery RAM file name that sram_file expects, so the two must
        // change together.
        app->machine->rom.sha1 = "0123abcd" + std::string(32, '0');
        // SDL may queue events while it starts. They are handled here, so that a test begins with
        // an empty queue and sees the effects of its own events.
        drain(*app);
    }
    void TearDown() override {
        // The order matters: open gamepads are closed before their virtual devices are detached,
        // and the texture goes before its renderer and the renderer before its window. Destroying
        // a renderer also frees its textures, so the other way round the texture pointer would be
        // stale.
        for (SDL_Gamepad* gamepad : app->gamepads) SDL_CloseGamepad(gamepad);
        app->gamepads.clear();
        for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
        if (app->game_texture != nullptr) SDL_DestroyTexture(app->game_texture);
        if (app->renderer != nullptr) SDL_DestroyRenderer(app->renderer);
        if (app->window != nullptr) SDL_DestroyWindow(app->window);
        // The record goes while its folder still exists and SDL still runs; SDL_Quit comes last
        // because the calls above need the library.
        app.reset();
        dir.reset();
        SDL_Quit();
    }

    // A window, its renderer and a game texture, as start-up makes them.
    void make_window(int width, int height) {
        ASSERT_TRUE(SDL_CreateWindowAndRenderer("events", width, height, SDL_WINDOW_RESIZABLE,
                                                &app->window, &app->renderer))
            << SDL_GetError();
        // The filter checks read the scale mode back from this texture, so tests that change the
        // filter need make_window first.
        app->game_texture = SDL_CreateTexture(app->renderer, SDL_PIXELFORMAT_XRGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, 320, 224);
        ASSERT_NE(app->game_texture, nullptr) << SDL_GetError();
        // Creating a window queues events of its own, such as its being shown. Handling them now
        // keeps them out of the test's first deliver.
        drain(*app);
    }

    // Attaching makes SDL queue an added event, and the drain lets the application open the pad
    // and list it. On return the pad is therefore ready in app->gamepads. The check is an EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value.
    SDL_JoystickID plug(char const* name) {
        SDL_JoystickID const id = attach_pad(name);
        EXPECT_NE(id, 0u) << SDL_GetError();
        if (id != 0) attached.push_back(id);
        drain(*app);
        return id;
    }
    void unplug(SDL_JoystickID id) {
        EXPECT_TRUE(SDL_DetachVirtualJoystick(id)) << SDL_GetError();
        // The id is forgotten so that TearDown does not detach the same device a second time. The
        // drain then delivers SDL's removed event, on which the application drops the pad from its
        // list.
        attached.erase(std::remove(attached.begin(), attached.end(), id), attached.end());
        drain(*app);
    }

    // The eight digits are the start of the SHA-1 set in SetUp.
    [[nodiscard]] fs::path sram_file() const {
        return dir->path() / "SaveData" / "quarvel_0123abcd.srm";
    }
    [[nodiscard]] fs::path config_file() const { return dir->path() / "Config" / "quarvel.ini"; }
    [[nodiscard]] fs::path screenshots() const { return dir->path() / "Screenshots"; }

    std::unique_ptr<quarvel::testing::TempDir> dir;
    std::unique_ptr<App> app;
    // Ids of the virtual devices still plugged in, kept for TearDown. The opened handles are held
    // apart from them, in app->gamepads.
    std::vector<SDL_JoystickID> attached;
};

TEST_F(EventsTest, QuitClearsRunningAndOtherEventsDoNot) {
    for (SDL_EventType type :
         {SDL_EVENT_KEY_UP, SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_DID_ENTER_FOREGROUND,
          SDL_EVENT_WINDOW_FOCUS_GAINED, SDL_EVENT_GAMEPAD_BUTTON_UP}) {
        deliver(*app, simple_event(type));
        EXPECT_TRUE(app->running) << type;
    }
    // Checked before the quit event, so it speaks for the five events above: gaining focus or
    // coming to the foreground writes no settings, unlike the leaving events of the next test.
    EXPECT_FALSE(fs::exists(config_file()));
    deliver(*app, simple_event(SDL_EVENT_QUIT));
    EXPECT_FALSE(app->running);
}

// Each row sends one leaving event and checks the two files separately, since they follow
// different rules: battery RAM needs a change and must not belong to the joining side of a
// session, while the settings are written in every row but the scripted one.
TEST_F(EventsTest, LeavingSavesBatteryRamWhenChangedAndTheSettings) {
    struct Case {
        char const* name;
        SDL_EventType type;
        bool sram_changed;
        bool netplay;            // a session is active: only its host keeps battery RAM
        std::uint64_t autotest;  // a scripted run with a frame limit writes nothing
        bool sram_written;
        bool settings_written;
    };
    constexpr Case kCases[] = {
        {"focus lost, battery RAM changed", SDL_EVENT_WINDOW_FOCUS_LOST, true, false, 0, true,
         true},
        {"focus lost, battery RAM unchanged", SDL_EVENT_WINDOW_FOCUS_LOST, false, false, 0, false,
         true},
        {"terminating", SDL_EVENT_TERMINATING, true, false, 0, true, true},
        {"will enter background", SDL_EVENT_WILL_ENTER_BACKGROUND, true, false, 0, true, true},
        {"did enter background", SDL_EVENT_DID_ENTER_BACKGROUND, true, false, 0, true, true},
        {"joining side of a session", SDL_EVENT_WINDOW_FOCUS_LOST, true, true, 0, false, true},
        {"scripted run", SDL_EVENT_WINDOW_FOCUS_LOST, true, false, 300, false, false},
    };
    for (Case const& c : kCases) {
        std::error_code ec;
        // Whether a file exists is the result being judged, so what an earlier row wrote must go
        // first. The error code takes the case where there is nothing to remove.
        fs::remove(sram_file(), ec);
        fs::remove(config_file(), ec);
        quarvel::Machine& machine = *app->machine;
        std::memset(machine.sram, 0xFF, sizeof machine.sram);
        // Two marks far apart, at offsets 0 and 0x7FFF (32767), in a field of 0xFF. Finding both
        // at the same offsets in the file shows that the bytes were written in place and not cut
        // short before the second mark.
        machine.sram[0] = 0x12;
        machine.sram[0x7FFF] = 0x34;
        machine.sram_dirty = c.sram_changed;
        app->netplay_active = c.netplay;
        app->autotest_frames = c.autotest;
        // These two settings are read back from the written file below, which shows that the save
        // holds the record's present values and not merely that some file was made.
        app->config.video_window_scale = 5;
        app->config.input_device2 = "pad1";

        deliver(*app, simple_event(c.type));

        // Losing focus, going to the background and even the terminating event only save; the run
        // ends through the quit event.
        EXPECT_TRUE(app->running) << c.name;
        ASSERT_EQ(fs::exists(sram_file()), c.sram_written) << c.name;
        if (c.sram_written) {
            std::string const bytes = quarvel::testing::read_file(sram_file());
            ASSERT_EQ(bytes.size(), quarvel::SaveStore::kSramBytes) << c.name;
            EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0x12) << c.name;
            EXPECT_EQ(static_cast<std::uint8_t>(bytes[0x7FFF]), 0x34) << c.name;
            // A completed save clears the mark, so the next leaving event has nothing to write
            // until the game changes battery RAM again.
            EXPECT_FALSE(machine.sram_dirty) << c.name;
        } else {
            // Where nothing was written the mark must stay as it was. On the joining side and in
            // the scripted run it is still true afterwards, so the change is not reported as
            // saved.
            EXPECT_EQ(machine.sram_dirty, c.sram_changed) << c.name;
        }
        ASSERT_EQ(fs::exists(config_file()), c.settings_written) << c.name;
        if (c.settings_written) {
            quarvel::Config saved;
            ASSERT_TRUE(saved.load(config_file().string())) << c.name;
            EXPECT_EQ(saved.video_window_scale, 5) << c.name;
            EXPECT_EQ(saved.input_device2, "pad1") << c.name;
        }
    }
}

TEST_F(EventsTest, SettingsThatCannotBeWrittenLeaveTheRunGoing) {
    // A folder where the settings file belongs: the save fails, nothing else does.
    fs::create_directories(config_file());
    // The changed battery RAM shows that the two saves do not depend on each other: the settings
    // fail, yet the .srm file is there afterwards.
    app->machine->sram_dirty = true;
    deliver(*app, simple_event(SDL_EVENT_WINDOW_FOCUS_LOST));
    EXPECT_TRUE(fs::is_directory(config_file()));
    EXPECT_TRUE(fs::exists(sram_file()));
    EXPECT_TRUE(app->running);
}

TEST_F(EventsTest, GamepadsComeAndGoInConnectionOrder) {
    SDL_JoystickID const first = plug("first");
    ASSERT_EQ(app->gamepads.size(), 1u);
    SDL_JoystickID const second = plug("second");
    ASSERT_EQ(app->gamepads.size(), 2u);
    // The position in this list is what the device names count: index 0 is "pad1" and index 1 is
    // "pad2". A new pad goes to the end, so plugging one in does not renumber the others.
    EXPECT_EQ(SDL_GetGamepadID(app->gamepads[0]), first);
    EXPECT_EQ(SDL_GetGamepadID(app->gamepads[1]), second);

    // Each pad's trigger latches come with its first trigger event.
    SDL_Event trigger{};
    // The motion event is pushed straight into the queue and does not move the virtual device's
    // own axis. Just the event handling is under test, with the pad picked by the id in which.
    trigger.gaxis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    trigger.gaxis.which = first;
    trigger.gaxis.axis = SDL_GAMEPAD_AXIS_LEFT_TRIGGER;
    trigger.gaxis.value = 20000;
    deliver(*app, trigger);
    trigger.gaxis.which = second;
    trigger.gaxis.axis = SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
    deliver(*app, trigger);
    // The count is checked before the lookup because operator[] would add a missing entry itself.
    // Latches are kept by joystick id, with the left trigger at index 0 and the right at index 1.
    ASSERT_EQ(app->trigger_latch.count(first), 1u);
    EXPECT_EQ(app->trigger_latch[first], (std::array<bool, 2>{true, false}));
    EXPECT_EQ(app->trigger_latch[second], (std::array<bool, 2>{false, true}));
    // The right trigger latched at 20000 and is let go at 8191. The latch is updated in place, so
    // the entry stays and holds two false values.
    trigger.gaxis.value = 8191;
    deliver(*app, trigger);
    EXPECT_EQ(app->trigger_latch[second], (std::array<bool, 2>{false, false}));

    // The second pad's button reaches "pad2", then "pad1" once the first goes.
    app->config.input_device1 = "pad2";
    // SDL answers here only for a joystick that is open. The application opened the pad when it
    // was added, so the pointer is borrowed from it: the test must not close it, nor use it after
    // the pad is unplugged.
    SDL_Joystick* joystick = SDL_GetJoystickFromID(second);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_START, true));
    // A virtual button set above becomes part of the pad's state at this update. Without it the
    // read below could still see the button up.
    SDL_UpdateJoysticks();
    drain(*app);
    FakeKeyboard keyboard;
    std::uint16_t pads[2] = {};
    quarvel::read_device_pads(*app, pads, 0, keyboard.state());
    EXPECT_EQ(pads[0], quarvel::kPadStart);

    unplug(first);
    ASSERT_EQ(app->gamepads.size(), 1u);
    EXPECT_EQ(SDL_GetGamepadID(app->gamepads[0]), second);
    // Removal takes the latches of the pad that left and keeps the other's, although that one has
    // just moved from index 1 to index 0.
    EXPECT_EQ(app->trigger_latch.count(first), 0u);
    EXPECT_EQ(app->trigger_latch.count(second), 1u);
    quarvel::read_device_pads(*app, pads, 0, keyboard.state());
    // "pad2" names a place in the list and not a device. The held Start button belongs to a pad
    // that is now first, so player 1 reads nothing until the setting says "pad1".
    EXPECT_EQ(pads[0], 0u) << "pad2 is gone";
    app->config.input_device1 = "pad1";
    quarvel::read_device_pads(*app, pads, 0, keyboard.state());
    EXPECT_EQ(pads[0], quarvel::kPadStart);

    // A removal for an id that is not listed does nothing.
    SDL_Event removed{};
    // The id is that of the pad unplugged above, so this is a second removal for the same device.
    // The remaining pad must not be dropped in its place.
    removed.gdevice.type = SDL_EVENT_GAMEPAD_REMOVED;
    removed.gdevice.which = first;
    deliver(*app, removed);
    EXPECT_EQ(app->gamepads.size(), 1u);
    unplug(second);
    EXPECT_TRUE(app->gamepads.empty());
}

TEST_F(EventsTest, BindingsGamepadsAndFingersIntoPadWords) {
    SDL_JoystickID const id = plug("pad");
    ASSERT_EQ(app->gamepads.size(), 1u);
    SDL_Joystick* joystick = SDL_GetJoystickFromID(id);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();

    using namespace quarvel;
    // One row is one complete input state and the two pad words it must give. Keyboard, pad,
    // finger, menu and device settings are all set anew for it, so rows may be added or moved
    // freely.
    struct Case {
        char const* name;
        std::initializer_list<char const*> keys;
        bool south;   // the pad's south button, bound to B by default
        int stick_x;  // the left stick's horizontal axis
        std::uint16_t finger;
        bool menu_open;
        char const* device1;
        char const* device2;
        std::uint16_t player1;
        std::uint16_t player2;
    };
    // With "auto" player 1 reads the keyboard and the first pad together, unless player 2 has
    // claimed that pad: in the "pad1" row the keyboard's Up stays with player 1 and the south
    // button's B goes to player 2. The stick counts from 12001 on, so 12000 still gives no
    // direction.
    Case const cases[] = {
        {"keyboard up", {"Up"}, false, 0, 0, false, "auto", "none", kPadUp, 0},
        {"player 2 on the keyboard",
         {"Keypad 8", "Z"},
         false,
         0,
         0,
         false,
         "auto",
         "keyboard",
         kPadA,
         kPadUp},
        {"left and right from neutral",
         {"Left", "Right"},
         false,
         0,
         0,
         false,
         "auto",
         "none",
         0,
         0},
        {"gamepad button and stick",
         {},
         true,
         -20000,
         0,
         false,
         "auto",
         "none",
         kPadB | kPadLeft,
         0},
        {"stick at the threshold", {}, false, 12000, 0, false, "auto", "none", 0, 0},
        {"stick past the threshold", {}, false, 12001, 0, false, "auto", "none", kPadRight, 0},
        {"keyboard and gamepad together",
         {"Return"},
         true,
         0,
         0,
         false,
         "auto",
         "none",
         kPadStart | kPadB,
         0},
        {"touch without MENU, REW and FF",
         {},
         false,
         0,
         kPadA | kPadMenu | kPadRewind | kPadFastForward,
         false,
         "auto",
         "none",
         kPadA,
         0},
        {"menu open", {"Up"}, true, -20000, kPadC, true, "auto", "keyboard", 0, 0},
        {"none still takes the touch word",
         {"Up"},
         true,
         0,
         kPadC,
         false,
         "none",
         "none",
         kPadC,
         0},
        {"player 2 claims pad1", {"Up"}, true, 0, 0, false, "auto", "pad1", kPadUp, kPadB},
        {"pad2 with one pad reads nothing", {"Up"}, true, 0, 0, false, "pad2", "none", 0, 0},
        {"pad1 does not read the keyboard", {"Up"}, true, 0, 0, false, "pad1", "none", kPadB, 0},
    };
    for (Case const& c : cases) {
        FakeKeyboard keyboard;
        for (char const* key : c.keys) keyboard.press(key);
        // Button and axis are written in every row, false and 0 included, because the virtual pad
        // would otherwise keep what the row before had set.
        ASSERT_TRUE(SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, c.south));
        ASSERT_TRUE(SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTX,
                                               static_cast<Sint16>(c.stick_x)));
        SDL_UpdateJoysticks();
        drain(*app);
        app->fingers.clear();
        // The map holds one pad word for each finger on the screen, by finger id. The id 7 is
        // arbitrary; a row without a touch leaves the map empty.
        if (c.finger != 0) app->fingers[7] = c.finger;
        app->menu.page = c.menu_open ? quarvel::Menu::Page::front : quarvel::Menu::Page::none;
        app->config.input_device1 = c.device1;
        app->config.input_device2 = c.device2;
        // Forgets which direction won before, so that opposite directions in a row meet from
        // neutral. Left and Right together then give 0, whatever the previous row held.
        app->opposite = {};
        // Both words start with all bits set. A word that the call only added to, or did not
        // write, would keep stray bits and fail the checks.
        std::uint16_t pads[2] = {0xFFFF, 0xFFFF};
        read_device_pads(*app, pads, 0, keyboard.state());
        EXPECT_EQ(pads[0], c.player1) << c.name;
        EXPECT_EQ(pads[1], c.player2) << c.name;
    }
}

TEST_F(EventsTest, PadWordsAreCleanedPassByPass) {
    SDL_JoystickID const id = plug("pad");
    SDL_Joystick* joystick = SDL_GetJoystickFromID(id);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    using namespace quarvel;
    // These rows build on each other, unlike those of the table before: the memory for opposite
    // directions is not reset between passes. Moving or removing a row changes what the later ones
    // must give.
    struct Pass {
        char const* name;
        bool key_up;
        bool pad_down;
        bool menu_open;
        std::uint16_t scripted;
        std::uint16_t player1;
    };
    // Up on the keyboard, down on the gamepad and the scripted bits are one
    // word to the cleaner.
    constexpr Pass kPasses[] = {
        {"keyboard up", true, false, false, 0, kPadUp},
        {"gamepad down joins: the new direction wins", true, true, false, 0, kPadDown},
        {"both still held: the decision holds", true, true, false, 0, kPadDown},
        {"menu open: no device input", true, true, true, 0, 0},
        {"menu open: scripted input still counts", true, true, true, kPadStart, kPadStart},
        {"menu closed with both held again from neutral", true, true, false, 0, 0},
        {"everything released", false, false, false, 0, 0},
        {"scripted up and the pad's down from neutral", false, true, false, kPadUp, 0},
        {"the pad's down released", false, false, false, kPadUp, kPadUp},
    };
    // Up alone gives Up; Down joining it wins as the newer one and stays while both are held. The
    // open menu makes the device word 0, which counts as a release, so when it closes both
    // directions arrive at once and cancel to 0. In the last two rows the same happens with a
    // scripted Up, until the pad's Down is let go and Up remains.
    for (Pass const& p : kPasses) {
        FakeKeyboard keyboard;
        if (p.key_up) keyboard.press("Up");
        ASSERT_TRUE(
            SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_DPAD_DOWN, p.pad_down));
        SDL_UpdateJoysticks();
        drain(*app);
        app->menu.page = p.menu_open ? quarvel::Menu::Page::front : quarvel::Menu::Page::none;
        std::uint16_t pads[2] = {};
        read_device_pads(*app, pads, p.scripted, keyboard.state());
        EXPECT_EQ(pads[0], p.player1) << p.name;
        // The scripted bits belong to player 1 alone, and with the default settings no device here
        // reaches player 2.
        EXPECT_EQ(pads[1], 0u) << p.name;
    }
}

// What a key may change: the settings, the overlay page and the menu's page.
struct Outcome {
    // A full copy of the settings, so a key that changes some other setting besides its own makes
    // the comparison fail too.
    quarvel::Config config;
    int overlay_page = 0;
    int menu_page = 0;
};

// Returns copies. What is taken before the key is sent does not follow the record when the key
// changes it.
Outcome outcome(App const& app) {
    return {app.config, app.overlay_page, static_cast<int>(app.menu.page)};
}

TEST_F(EventsTest, FunctionKeysAndBindings) {
    // The filter and window mode keys act on a real texture and window, so the table needs both.
    make_window(640, 448);
    using quarvel::AspectMode;
    using quarvel::ScaleMode;
    using quarvel::WindowMode;
    struct Case {
        char const* name;
        SDL_Scancode scancode;
        SDL_Keycode key;
        SDL_Keymod mod;
        bool repeat;
        // Puts the record into the row's starting state. These are plain function pointers, so the
        // lambdas in the table must not capture anything.
        void (*setup)(App&);
        // Edits a copy of the starting state into the expected result. An empty function means
        // that the key must leave all three parts alone.
        void (*change)(Outcome&);
        char const* notice;  // the title of the one notice the key queues, or null
        char const* kind = "SAVE STATE";
    };
    auto none = [](App&) {};
    // The rows for cycling keys include the step where the order starts again: F2 goes from 21:9
    // to Auto, F5 from page 3 to 0 and F10 from slot 4 to 1. A custom ratio is not part of F2's
    // cycle and moves on to 4:3, as Auto does.
    Case const cases[] = {
        {"F1 shows the overlay", SDL_SCANCODE_F1, SDLK_F1, SDL_KMOD_NONE, false, none,
         [](Outcome& o) { o.config.debug_overlay = true; }, nullptr},
        {"F1 hides the overlay", SDL_SCANCODE_F1, SDLK_F1, SDL_KMOD_NONE, false,
         [](App& a) { a.config.debug_overlay = true; },
         [](Outcome& o) { o.config.debug_overlay = false; }, nullptr},
        {"a repeated F1 does nothing", SDL_SCANCODE_F1, SDLK_F1, SDL_KMOD_NONE, true, none,
         [](Outcome&) {}, nullptr},
        {"a scripted F1 without a scancode", SDL_SCANCODE_UNKNOWN, SDLK_F1, SDL_KMOD_NONE, false,
         none, [](Outcome& o) { o.config.debug_overlay = true; }, nullptr},
        {"F1 bound to saving is taken from the overlay", SDL_SCANCODE_F1, SDLK_F1, SDL_KMOD_NONE,
         false, [](App& a) { a.config.input_save_state_key = "F1"; }, [](Outcome&) {},
         "START THE GAME FIRST"},
        {"F2 from Auto", SDL_SCANCODE_F2, SDLK_F2, SDL_KMOD_NONE, false, none,
         [](Outcome& o) { o.config.video_viewport.aspect = AspectMode::Ratio4x3; }, nullptr},
        {"F2 from 21:9", SDL_SCANCODE_F2, SDLK_F2, SDL_KMOD_NONE, false,
         [](App& a) { a.config.video_viewport.aspect = AspectMode::Ratio21x9; },
         [](Outcome& o) { o.config.video_viewport.aspect = AspectMode::Auto; }, nullptr},
        {"F2 from a custom ratio", SDL_SCANCODE_F2, SDLK_F2, SDL_KMOD_NONE, false,
         [](App& a) { a.config.video_viewport.aspect = AspectMode::Custom; },
         [](Outcome& o) { o.config.video_viewport.aspect = AspectMode::Ratio4x3; }, nullptr},
        {"F3 to Linear", SDL_SCANCODE_F3, SDLK_F3, SDL_KMOD_NONE, false, none,
         [](Outcome& o) { o.config.video_filter_linear = true; }, nullptr},
        {"F3 to Nearest", SDL_SCANCODE_F3, SDLK_F3, SDL_KMOD_NONE, false,
         [](App& a) { a.config.video_filter_linear = true; },
         [](Outcome& o) { o.config.video_filter_linear = false; }, nullptr},
        {"F4 from Integer", SDL_SCANCODE_F4, SDLK_F4, SDL_KMOD_NONE, false,
         [](App& a) { a.config.video_viewport.scale = ScaleMode::Integer; },
         [](Outcome& o) { o.config.video_viewport.scale = ScaleMode::Stretch; }, nullptr},
        {"F4 from Fit", SDL_SCANCODE_F4, SDLK_F4, SDL_KMOD_NONE, false,
         [](App& a) { a.config.video_viewport.scale = ScaleMode::Fit; },
         [](Outcome& o) { o.config.video_viewport.scale = ScaleMode::Integer; }, nullptr},
        {"F5 from page 3", SDL_SCANCODE_F5, SDLK_F5, SDL_KMOD_NONE, false,
         [](App& a) { a.overlay_page = 3; }, [](Outcome& o) { o.overlay_page = 0; }, nullptr},
        {"F5 from page 1", SDL_SCANCODE_F5, SDLK_F5, SDL_KMOD_NONE, false,
         [](App& a) { a.overlay_page = 1; }, [](Outcome& o) { o.overlay_page = 2; }, nullptr},
        {"F6", SDL_SCANCODE_F6, SDLK_F6, SDL_KMOD_NONE, false, none,
         [](Outcome& o) { o.config.video_widescreen = !o.config.video_widescreen; }, nullptr},
        {"F10 from slot 4", SDL_SCANCODE_F10, SDLK_F10, SDL_KMOD_NONE, false,
         [](App& a) { a.config.extras_state_slot = 4; },
         [](Outcome& o) { o.config.extras_state_slot = 1; }, "SLOT 1"},
        {"F10 from slot 2", SDL_SCANCODE_F10, SDLK_F10, SDL_KMOD_NONE, false,
         [](App& a) { a.config.extras_state_slot = 2; },
         [](Outcome& o) { o.config.extras_state_slot = 3; }, "SLOT 3"},
        {"F11 from Windowed", SDL_SCANCODE_F11, SDLK_F11, SDL_KMOD_NONE, false, none,
         [](Outcome& o) { o.config.video_window_mode = WindowMode::Borderless; }, nullptr},
        {"Alt+Enter from Fullscreen", SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_LALT, false,
         [](App& a) { a.config.video_window_mode = WindowMode::Fullscreen; },
         [](Outcome& o) { o.config.video_window_mode = WindowMode::Windowed; }, nullptr},
        {"right Alt+Enter from Windowed", SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_RALT, false,
         none, [](Outcome& o) { o.config.video_window_mode = WindowMode::Borderless; }, nullptr},
        {"Enter alone", SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE, false, none,
         [](Outcome&) {}, nullptr},
        {"Escape closes the open menu", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE, false,
         [](App& a) { a.menu.page = quarvel::Menu::Page::front; },
         [](Outcome& o) { o.menu_page = 0; }, nullptr},
        {"the Android back key closes the open menu", SDL_SCANCODE_AC_BACK, SDLK_AC_BACK,
         SDL_KMOD_NONE, false, [](App& a) { a.menu.page = quarvel::Menu::Page::front; },
         [](Outcome& o) { o.menu_page = 0; }, nullptr},
        {"a repeated Escape leaves the menu open", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE,
         true, [](App& a) { a.menu.page = quarvel::Menu::Page::front; }, [](Outcome&) {}, nullptr},
        // The open menu takes every key first, a binding to saving included.
        {"the open menu takes Escape before a binding to saving", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE,
         SDL_KMOD_NONE, false,
         [](App& a) {
             // The page and the binding compete for the same key. The row expects the menu to
             // close and no notice to appear, so saving was not tried.
             a.menu.page = quarvel::Menu::Page::front;
             a.config.input_save_state_key = "Escape";
         },
         [](Outcome& o) { o.menu_page = 0; }, nullptr},
        {"Escape bound to saving saves while the menu is closed", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE,
         SDL_KMOD_NONE, false, [](App& a) { a.config.input_save_state_key = "Escape"; },
         [](Outcome&) {}, "START THE GAME FIRST"},
        {"F7 opens the awards page", SDL_SCANCODE_F7, SDLK_F7, SDL_KMOD_NONE, false, none,
         [](Outcome& o) { o.menu_page = static_cast<int>(quarvel::Menu::Page::awards); }, nullptr},
        // The slots refuse until the game is handed over, and say so.
        {"F8", SDL_SCANCODE_F8, SDLK_F8, SDL_KMOD_NONE, false, none, [](Outcome&) {},
         "START THE GAME FIRST"},
        {"F9", SDL_SCANCODE_F9, SDLK_F9, SDL_KMOD_NONE, false, none, [](Outcome&) {},
         "START THE GAME FIRST", "LOAD STATE"},
        {"Home", SDL_SCANCODE_HOME, SDLK_HOME, SDL_KMOD_NONE, false, none, [](Outcome&) {},
         nullptr},
        {"a letter", SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_NONE, false, none, [](Outcome&) {}, nullptr},
    };
    for (Case const& c : cases) {
        // Every row starts from the defaults, page 0, a closed menu and no notices. Without this a
        // key that cycles would start where an earlier row had stopped.
        app->config.set_defaults();
        app->overlay_page = 0;
        app->menu.page = quarvel::Menu::Page::none;
        app->toasts.clear();
        c.setup(*app);
        // Brings the texture in step with the row's starting setting. The check after the key
        // compares the two for all rows, also for keys that do not touch the filter.
        quarvel::apply_filter(app->game_texture, app->config.video_filter_linear);
        // Taken after the setup and before the key, so the row's change is applied to the same
        // state that the key will find.
        Outcome expected = outcome(*app);
        c.change(expected);

        deliver(*app, key_down(c.scancode, c.key, c.mod, c.repeat));

        Outcome const got = outcome(*app);
        EXPECT_TRUE(got.config == expected.config) << c.name;
        EXPECT_EQ(got.overlay_page, expected.overlay_page) << c.name;
        EXPECT_EQ(got.menu_page, expected.menu_page) << c.name;
        // F3 applies the filter to the game texture at once.
        SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
        ASSERT_TRUE(SDL_GetTextureScaleMode(app->game_texture, &mode));
        EXPECT_EQ(mode,
                  app->config.video_filter_linear ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST)
            << c.name;
        // Exactly one notice is allowed, so a key that both refuses and reports something else
        // fails here. The kind tells saving from loading where the title is the same, as for F8
        // and F9.
        if (c.notice != nullptr) {
            ASSERT_EQ(app->toasts.size(), 1u) << c.name;
            EXPECT_EQ(app->toasts[0].kind, c.kind) << c.name;
            EXPECT_EQ(app->toasts[0].title, c.notice) << c.name;
        } else {
            EXPECT_TRUE(app->toasts.empty()) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(screenshots())) << "no key but F12 takes a picture";
}

TEST_F(EventsTest, SpeedrunKeysReachTheirActions) {
    int starts = 0;
    int resets = 0;
    // The hooks refer to this test's own counters. The real actions are replaced, so the test
    // shows that a key calls its hook and how often.
    app->menu.hooks.start_run = [&] { ++starts; };
    app->menu.hooks.reset_run = [&] { ++resets; };
    deliver(*app, key_down(SDL_SCANCODE_HOME, SDLK_HOME));
    // A held key repeats; the count stays at 1, so holding Home does not start the run over and
    // over.
    deliver(*app, key_down(SDL_SCANCODE_HOME, SDLK_HOME, SDL_KMOD_NONE, true));
    EXPECT_EQ(starts, 1);
    deliver(*app, key_down(SDL_SCANCODE_END, SDLK_END));
    EXPECT_EQ(resets, 1);
    // F6 normally switches widescreen. Once it is bound to the run's start, the count goes to 2
    // and the widescreen setting must stay as it was.
    app->config.speedrun_start_key = "F6";
    bool const widescreen = app->config.video_widescreen;
    deliver(*app, key_down(SDL_SCANCODE_F6, SDLK_F6));
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(app->config.video_widescreen, widescreen) << "the binding takes F6 over";
}

TEST_F(EventsTest, ScreenshotsNeverOverwrite) {
    make_window(640, 448);
    quarvel::Machine& machine = *app->machine;
    // The frame number becomes the file name, filled up to six digits: 123 gives
    // "quarvel_000123.png".
    machine.frame = 123;
    machine.out_width = 320;
    machine.out_height = 224;
    // Fills the whole buffer with a pattern in which neighbouring pixels differ, so a shifted
    // picture or a wrong row length shows. With seed 0 the pixel at x 2, y 1 holds 2 * 7 + 1 * 13
    // = 27. Another seed gives another picture.
    auto paint = [&](std::uint32_t seed) {
        for (int y = 0; y < quarvel::Machine::kFrameHeight; ++y) {
            for (int x = 0; x < quarvel::Machine::kFrameWidth; ++x) {
                auto const v = static_cast<std::uint32_t>(x * 7 + y * 13) ^ seed;
                machine
                    .frame_rgba[static_cast<std::size_t>(y * quarvel::Machine::kFrameWidth + x)] =
                    0xFF000000u | (v & 0xFFFFFFu);
            }
        }
    };
    // The picture must be the machine's frame, not what the window shows.
    auto cover_window = [&] {
        // Paints the window plain red, which the pattern does not look like. A screenshot read
        // back from the window would fail the comparison.
        SDL_SetRenderDrawColor(app->renderer, 255, 0, 0, 255);
        SDL_RenderClear(app->renderer);
        SDL_RenderPresent(app->renderer);
    };
    auto expect_frame = [&](fs::path const& file, char const* what) {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
        std::string error;
        ASSERT_TRUE(quarvel::testing::read_png(file, width, height, pixels, &error))
            << what << ": " << error;
        ASSERT_EQ(width, 320) << what;
        ASSERT_EQ(height, 224) << what;
        // Wrong pixels are counted and reported once; a check for each pixel could print 320 * 224
        // = 71680 failures.
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The buffer's rows are kFrameWidth apart while the file's rows are as long as the
                // picture, so the two sides need different index sums. The mask drops the top byte
                // and leaves the colour to be compared.
                std::uint32_t const want = machine.frame_rgba[static_cast<std::size_t>(
                                               y * quarvel::Machine::kFrameWidth + x)] &
                                           0xFFFFFF;
                if ((pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF) != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << what;
    };
    SDL_Event const f12 = key_down(SDL_SCANCODE_F12, SDLK_F12);

    EXPECT_FALSE(fs::exists(screenshots()));
    paint(0);
    cover_window();
    deliver(*app, f12);
    ASSERT_EQ(folder_names(screenshots()), (std::vector<std::string>{"quarvel_000123.png"}));
    expect_frame(screenshots() / "quarvel_000123.png", "first");
    // The file's bytes are kept to prove later that the second picture did not touch the first.
    std::string const first = quarvel::testing::read_file(screenshots() / "quarvel_000123.png");

    // The new seed makes the second picture differ from the first. With the same picture, an
    // overwritten file could not be told from one that was kept.
    paint(0x00ABCDEF);
    deliver(*app, f12);
    ASSERT_EQ(folder_names(screenshots()),
              (std::vector<std::string>{"quarvel_000123.png", "quarvel_000123_2.png"}));
    EXPECT_EQ(quarvel::testing::read_file(screenshots() / "quarvel_000123.png"), first)
        << "the first is kept";
    expect_frame(screenshots() / "quarvel_000123_2.png", "second");
    // The suffix counts on while the frame number stands still: no suffix, then _2, then _3.
    deliver(*app, f12);
    EXPECT_TRUE(fs::exists(screenshots() / "quarvel_000123_3.png"));

    // A repeat takes no picture; another frame has its own name.
    deliver(*app, key_down(SDL_SCANCODE_F12, SDLK_F12, SDL_KMOD_NONE, true));
    EXPECT_EQ(folder_names(screenshots()).size(), 3u);
    // The suffix belongs to one frame number. At frame 7 the plain name is free again, so the
    // fourth file has none.
    machine.frame = 7;
    deliver(*app, f12);
    EXPECT_TRUE(fs::exists(screenshots() / "quarvel_000007.png"));
    EXPECT_EQ(folder_names(screenshots()).size(), 4u);
}

TEST_F(EventsTest, ScreenshotNeedsAMachineAndAFrame) {
    SDL_Event const f12 = key_down(SDL_SCANCODE_F12, SDLK_F12);
    // Three states without a usable picture: a width of 0, a width one column past the buffer's
    // rows, and no machine at all. The key must be ignored in each of them without reading the
    // frame.
    app->machine->out_width = 0;
    deliver(*app, f12);
    app->machine->out_width = quarvel::Machine::kFrameWidth + 1;
    deliver(*app, f12);
    app->machine.reset();
    deliver(*app, f12);
    // The list is empty whether the folder was made or not, so this checks for files and leaves
    // the folder open.
    EXPECT_TRUE(folder_names(screenshots()).empty());
}

TEST_F(EventsTest, FingersReachTheControlsAndTheMenu) {
    make_window(1280, 720);
    // The controls are placed for the renderer's output size, so the window has to exist first.
    quarvel::layout_touch_controls(*app);
    ASSERT_FALSE(app->touch.buttons.empty());
    int width = 0;
    int height = 0;
    ASSERT_TRUE(SDL_GetRenderOutputSize(app->renderer, &width, &height));
    auto finger = [&](SDL_EventType type, std::uint64_t id, float x, float y) {
        SDL_Event event{};
        event.tfinger.type = type;
        event.tfinger.fingerID = id;
        // SDL reports fingers as fractions of the window, from 0 to 1, while the controls are laid
        // out in output pixels. At a width of 1280, x = 640 is sent as 0.5.
        event.tfinger.x = x / static_cast<float>(width);
        event.tfinger.y = y / static_cast<float>(height);
        deliver(*app, event);
    };
    // The first control pressed, at its centre: a face button.
    quarvel::TouchButton const* face = nullptr;
    quarvel::TouchButton const* menu = nullptr;
    for (quarvel::TouchButton const& b : app->touch.buttons) {
        // The whole word is compared and not a single bit, so a control that sends A together with
        // something else is not taken for the A button.
        if (b.bits == quarvel::kPadA) face = &b;
        if (b.bits == quarvel::kPadMenu) menu = &b;
    }
    ASSERT_NE(face, nullptr);
    ASSERT_NE(menu, nullptr);

    // Auto: the first touch shows the controls and presses A.
    EXPECT_FALSE(app->touch_visible);
    finger(SDL_EVENT_FINGER_DOWN, 5, face->x, face->y);
    EXPECT_TRUE(app->touch_visible);
    // Counted before the lookup, which would otherwise create an entry of 0 for finger 5.
    ASSERT_EQ(app->fingers.count(5), 1u);
    EXPECT_EQ(app->fingers[5], quarvel::kPadA);
    std::uint16_t pads[2] = {};
    FakeKeyboard keyboard;
    quarvel::read_device_pads(*app, pads, 0, keyboard.state());
    EXPECT_EQ(pads[0], quarvel::kPadA);
    // Lifting the finger removes its entry; a word left behind would hold the button down for
    // good.
    finger(SDL_EVENT_FINGER_UP, 5, face->x, face->y);
    EXPECT_TRUE(app->fingers.empty());

    // The MENU control stores no word; with the menu open fingers go to it.
    finger(SDL_EVENT_FINGER_DOWN, 6, menu->x, menu->y);
    EXPECT_TRUE(app->fingers.empty());
    // The page is set by hand so that this part does not depend on what the MENU control did.
    // Finger 7 lands on the A button, yet gives no pad word.
    app->menu.page = quarvel::Menu::Page::front;
    finger(SDL_EVENT_FINGER_DOWN, 7, face->x, face->y);
    EXPECT_TRUE(app->fingers.empty());

    // Off: fingers are ignored while the menu is closed, and the pass's
    // first input step lifts every finger.
    app->menu.page = quarvel::Menu::Page::none;
    // This finger is still down when the setting changes below. It is the one that
    // update_touch_controls has to lift.
    finger(SDL_EVENT_FINGER_DOWN, 8, face->x, face->y);
    ASSERT_EQ(app->fingers.size(), 1u);
    // The values used here are 2 for off, 1 for controls that are shown without a touch, and 0 for
    // Auto.
    app->config.input_touch_controls = 2;
    finger(SDL_EVENT_FINGER_DOWN, 9, face->x, face->y);
    EXPECT_EQ(app->fingers.count(9), 0u);
    EXPECT_FALSE(app->touch_visible);
    // Set by hand so that the call below has something to hide. It must clear both the flag and
    // finger 8's word.
    app->touch_visible = true;
    quarvel::update_touch_controls(*app);
    EXPECT_FALSE(app->touch_visible);
    EXPECT_TRUE(app->fingers.empty());
    app->config.input_touch_controls = 1;
    quarvel::update_touch_controls(*app);
    EXPECT_TRUE(app->touch_visible);
    app->config.input_touch_controls = 0;
    app->touch_visible = false;
    quarvel::update_touch_controls(*app);
    EXPECT_FALSE(app->touch_visible) << "Auto leaves it to the fingers";
}

TEST_F(EventsTest, ATapOnTheAwardBadgeOpensTheAwardsPage) {
    make_window(1280, 720);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(SDL_GetRenderOutputSize(app->renderer, &width, &height));
    auto tap = [&](std::uint64_t id, float x, float y) {
        SDL_Event event{};
        event.tfinger.type = SDL_EVENT_FINGER_DOWN;
        event.tfinger.fingerID = id;
        event.tfinger.x = x / static_cast<float>(width);
        event.tfinger.y = y / static_cast<float>(height);
        deliver(*app, event);
    };
    // The badge covers x from 600 to 680 and y from 300 to 340, and both taps go to its centre at
    // 640, 320. The test places it itself, so no award has to be earned or drawn.
    app->award_badge = SDL_FRect{600, 300, 80, 40};
    tap(1, 640, 320);
    EXPECT_EQ(app->menu.page, quarvel::Menu::Page::none) << "not before the awards are loaded";
    // Removes whatever the first tap may have left, so the second one starts with no finger down.
    app->fingers.clear();
    app->awards_ready = true;
    tap(2, 640, 320);
    EXPECT_EQ(app->menu.page, quarvel::Menu::Page::awards);
}

TEST_F(EventsTest, TouchLayoutFollowsTheSettings) {
    make_window(1280, 720);
    struct Case {
        char const* name;
        bool stick;
        int layout;
        bool fast_forward;
        bool touch_rewind;
        bool rewind;
        char const* first_label;
        std::size_t buttons;
    };
    // Nine buttons are the base, and the one-button layout has six. The fast forward and rewind
    // controls add one each, which gives 11. The rewind control needs rewinding itself to be on,
    // so the last row is back at nine.
    constexpr Case kCases[] = {
        {"classic d-pad", false, 0, false, false, true, "D-PAD", 9},
        {"stick", true, 0, false, false, true, "STICK", 9},
        {"one-button layout", false, 1, false, false, true, "D-PAD", 6},
        {"fast forward and rewind", false, 0, true, true, true, "D-PAD", 11},
        {"rewind control without rewind", false, 0, false, true, false, "D-PAD", 9},
    };
    for (Case const& c : kCases) {
        app->config.input_touch_stick = c.stick;
        app->config.input_touch_layout = static_cast<std::uint8_t>(c.layout);
        app->config.input_touch_fast_forward = c.fast_forward;
        app->config.input_touch_rewind = c.touch_rewind;
        app->config.extras_rewind = c.rewind;
        // The layout is made anew for each row: after the row with 11 buttons the next must have
        // nine, so none may be left over from the call before.
        quarvel::layout_touch_controls(*app);
        // An ASSERT, because the next line reads element 0. That first element is the direction
        // control, whose label tells the d-pad from the stick.
        ASSERT_EQ(app->touch.buttons.size(), c.buttons) << c.name;
        EXPECT_STREQ(app->touch.buttons[0].label, c.first_label) << c.name;
        EXPECT_FLOAT_EQ(app->touch.width, 1280.0f) << c.name;
        EXPECT_FLOAT_EQ(app->touch.height, 720.0f) << c.name;
    }
}

// The window modes run under the dummy driver and, through a second ctest
// entry, on an X server, where the window's size is checked as well.
TEST_F(EventsTest, WindowModes) {
    make_window(640, 448);
    // Sizes are compared only on an X server; under the dummy driver the flags and the settings
    // are all that is judged.
    bool const x11 = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    SDL_Window* window = app->window;
    auto flags = [&] {
        // Window changes are requests that may be carried out later, so the flags are read after
        // waiting for those still pending.
        SDL_SyncWindow(window);
        return SDL_GetWindowFlags(window);
    };
    auto size_is = [&](int want_w, int want_h) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return w == want_w && h == want_h;
    };
    // A window manager answers in its own time, on a busy machine after
    // SDL_SyncWindow has stopped waiting for it: the state is read again for
    // up to two seconds before it is judged.
    auto settle = [&](auto const& reached) {
        // At most 100 tries of 20 ms each. The loop gives no verdict when the time is up; the
        // checks that follow it read the state again and report the failure.
        for (int tries = 0; tries < 100 && !reached(); ++tries) SDL_Delay(20);
    };
    auto expect_windowed = [&](char const* what) {
        settle([&] {
            // Both flags must be gone, and on X the window must have its first size back, so
            // leaving fullscreen also has to restore 640 x 448.
            return (flags() & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS)) == 0 &&
                   (!x11 || size_is(640, 448));
        });
        SDL_WindowFlags const f = flags();
        EXPECT_EQ(f & SDL_WINDOW_FULLSCREEN, 0u) << what;
        EXPECT_EQ(f & SDL_WINDOW_BORDERLESS, 0u) << what;
        if (x11) {
            int w = 0;
            int h = 0;
            SDL_GetWindowSize(window, &w, &h);
            EXPECT_EQ(w, 640) << what;
            EXPECT_EQ(h, 448) << what;
        }
    };
    auto expect_borderless = [&](char const* what) {
        settle([&] {
            if ((flags() & SDL_WINDOW_FULLSCREEN) == 0) return false;
            if (!x11) return true;
            SDL_DisplayMode const* desktop =
                SDL_GetDesktopDisplayMode(SDL_GetDisplayForWindow(window));
            return desktop != nullptr && size_is(desktop->w, desktop->h);
        });
        EXPECT_NE(flags() & SDL_WINDOW_FULLSCREEN, 0u) << what;
        // In SDL a fullscreen window without a mode of its own is the borderless desktop kind.
        // This tells Borderless from Fullscreen, since both carry the same fullscreen flag.
        EXPECT_EQ(SDL_GetWindowFullscreenMode(window), nullptr) << what;
        if (x11) {
            SDL_DisplayMode const* desktop =
                SDL_GetDesktopDisplayMode(SDL_GetDisplayForWindow(window));
            ASSERT_NE(desktop, nullptr) << what;
            int w = 0;
            int h = 0;
            SDL_GetWindowSize(window, &w, &h);
            EXPECT_EQ(w, desktop->w) << what;
            EXPECT_EQ(h, desktop->h) << what;
        }
    };
    SDL_Event const f11 = key_down(SDL_SCANCODE_F11, SDLK_F11);
    SDL_Event const alt_enter = key_down(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_LALT);

    // Applies the default mode first, so that the key presses below start from a known windowed
    // state.
    quarvel::apply_window_mode(*app);
    expect_windowed("start");
    deliver(*app, f11);
    EXPECT_EQ(app->config.video_window_mode, quarvel::WindowMode::Borderless);
    expect_borderless("F11 from Windowed");
    deliver(*app, f11);
    EXPECT_EQ(app->config.video_window_mode, quarvel::WindowMode::Windowed);
    expect_windowed("F11 back to Windowed");

    // Fullscreen takes the mode closest to the desktop's.
    app->config.video_window_mode = quarvel::WindowMode::Fullscreen;
    // Fullscreen is set in the settings and applied directly, because F11 goes from Windowed to
    // Borderless and back and does not lead here.
    quarvel::apply_window_mode(*app);
    settle([&] { return (flags() & SDL_WINDOW_FULLSCREEN) != 0; });
    EXPECT_NE(flags() & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_DisplayID const display = SDL_GetDisplayForWindow(window);
    SDL_DisplayMode const* desktop = SDL_GetDesktopDisplayMode(display);
    ASSERT_NE(desktop, nullptr) << SDL_GetError();
    SDL_DisplayMode closest{};
    SDL_DisplayMode const* chosen = SDL_GetWindowFullscreenMode(window);
    // Asks SDL the question whose answer the application is expected to have used: the mode
    // nearest to the desktop's size and refresh rate, high density modes included. Width, height
    // and rate must then agree.
    if (SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h, desktop->refresh_rate,
                                            true, &closest)) {
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->w, closest.w);
        EXPECT_EQ(chosen->h, closest.h);
        EXPECT_FLOAT_EQ(chosen->refresh_rate, closest.refresh_rate);
    } else {
        // No exclusive mode to be had: fullscreen in the mode the window has.
        EXPECT_EQ(chosen, nullptr);
        EXPECT_FALSE(x11) << "an X server offers its desktop mode";
    }

    // From Fullscreen the key leads to Windowed, and the next press to Borderless: the earlier
    // Fullscreen choice is not remembered.
    deliver(*app, alt_enter);
    EXPECT_EQ(app->config.video_window_mode, quarvel::WindowMode::Windowed);
    expect_windowed("Alt+Enter from Fullscreen");
    deliver(*app, alt_enter);
    EXPECT_EQ(app->config.video_window_mode, quarvel::WindowMode::Borderless);
    expect_borderless("a second Alt+Enter");

    // The menu's video settings: vsync, the filter and the window mode at once.
    // A renderer that cannot wait for the display reports vsync off whatever
    // it is asked.
    int probe = 0;
    // Sets vsync on and reads it back to learn what this renderer can do. Where it works it is
    // left on, so the first settings below really have to switch it off.
    bool const can_vsync = SDL_SetRenderVSync(app->renderer, 1) &&
                           SDL_GetRenderVSync(app->renderer, &probe) && probe == 1;
    app->config.video_vsync = false;
    app->config.video_filter_linear = true;
    app->config.video_window_mode = quarvel::WindowMode::Windowed;
    quarvel::apply_video_settings(*app);
    // Starts at -1, which is neither expected value, so a reading that was not stored cannot pass
    // for vsync off.
    int vsync = -1;
    ASSERT_TRUE(SDL_GetRenderVSync(app->renderer, &vsync)) << SDL_GetError();
    EXPECT_EQ(vsync, 0);
    // Starts as the opposite of the expected Linear, so the check passes only if SDL filled in the
    // texture's real mode.
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    ASSERT_TRUE(SDL_GetTextureScaleMode(app->game_texture, &mode));
    EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR);
    expect_windowed("video settings");
    // The second round turns vsync and the filter the other way, which shows that the call follows
    // the settings in both directions. Vsync is expected on only where the probe found it to work.
    app->config.video_vsync = true;
    app->config.video_filter_linear = false;
    quarvel::apply_video_settings(*app);
    ASSERT_TRUE(SDL_GetRenderVSync(app->renderer, &vsync)) << SDL_GetError();
    EXPECT_EQ(vsync, can_vsync ? 1 : 0);
    ASSERT_TRUE(SDL_GetTextureScaleMode(app->game_texture, &mode));
    EXPECT_EQ(mode, SDL_SCALEMODE_NEAREST);
}

}  // namespace
