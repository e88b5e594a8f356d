// The settings, controls, save-state and feature pages driven with fake hooks:
// their rows, values and steps against a settings record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/menu.h"
#include "runtime/config.h"
#include "runtime/ghost.h"
#include "runtime/level_select.h"
#include "runtime/stage_select.h"
#include "runtime/mod_packs.h"

namespace {

using quarvel::Config;
using quarvel::Menu;
using Page = Menu::Page;

// The object is handed to GoogleTest by the global below, so it is registered before any test
// runs, and GoogleTest owns and deletes it. SetUp runs once ahead of the tests and TearDown once
// after them, so the tests share one SDL session and none of them may call SDL_Quit itself.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Labels are matched exactly and the first match wins, so on a page that repeats a label, such as
// the mods page with two BUILT-IN MODS headings, the later row can't be reached through here. A
// missing label fails the test without stopping it and gives -1, which must be checked before it
// is used as an index.
int row_of(Menu const& menu, std::string const& label) {
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        if (menu.items[i].label == label) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no row " << label;
    return -1;
}

// The row's function is called afresh each time, so a test can change the settings record directly
// and read the new text without building the page again. "?" stands for a missing row and "(none)"
// for a row that has no value function.
std::string value(Menu const& menu, std::string const& label) {
    int const row = row_of(menu, label);
    if (row < 0) return "?";
    auto const& item = menu.items[static_cast<std::size_t>(row)];
    return item.value ? item.value() : std::string("(none)");
}

// Selects the row and passes `dir` the way the keys do (0 is Enter).
void press(Menu& menu, std::string const& label, int dir) {
    // With no such row the menu is left untouched. row_of has already reported the failure, so the
    // test goes on without pressing whatever the cursor happened to be on.
    int const row = row_of(menu, label);
    if (row < 0) return;
    // The cursor is set directly, not through move(), so this reaches rows that move() would pass
    // over and has none of the side effects of moving. Tests of those effects call move()
    // themselves.
    menu.cursor = row;
    menu.activate(dir);
}

// Copies the labels in row order, so a test can compare the whole layout of a page, including
// order and extra rows, in one check.
std::vector<std::string> labels(Menu const& menu) {
    std::vector<std::string> out;
    for (auto const& item : menu.items) out.push_back(item.label);
    return out;
}

// A menu bound to its own settings record, with hooks that only write their names to a list. The
// hooks capture `this` and the menu holds a pointer to `config`, so a fixture must stay where it
// was built: a copy would still write to the first one's list and record.
struct Fixture {
    Config config;
    Menu menu;
    std::vector<std::string> calls;
    Fixture() {
        menu.config = &config;
        menu.hooks.apply_video = [this] { calls.push_back("apply_video"); };
        menu.hooks.reset_awards = [this] { calls.push_back("reset_awards"); };
        menu.hooks.reload_mods = [this] { calls.push_back("reload_mods"); };
        // Besides the slot, this records whether the menu had already closed when the hook ran.
        // That order can't be seen afterwards, because the page is closed by then in either case.
        menu.hooks.save_slot = [this](int slot) {
            calls.push_back("save_slot " + std::to_string(slot) +
                            (menu.page == Page::none ? " closed" : " open"));
        };
    }
};

TEST(MenuPages, EveryPageIsEmptyWithoutASettingsRecord) {
    for (Page p : {Page::video, Page::sound, Page::input, Page::extras, Page::controls, Page::keys,
                   Page::states, Page::statekeys, Page::lobby, Page::gameplay, Page::cheats,
                   Page::speedrun, Page::netplay}) {
        // One menu goes through both states: first with no record, where building the page gives
        // no rows, then with one. A new menu for each page keeps the rows of one from passing for
        // those of the next.
        Menu menu;
        menu.set_page(p);
        EXPECT_TRUE(menu.items.empty()) << static_cast<int>(p);
        Config config;
        // Setting the pointer is followed by a second set_page, since that is the call that builds
        // the rows from the record.
        menu.config = &config;
        menu.set_page(p);
        EXPECT_FALSE(menu.items.empty()) << static_cast<int>(p);
        EXPECT_EQ(menu.items.back().label, "BACK") << static_cast<int>(p);
    }
}

TEST(MenuPages, VideoAndSound) {
    Fixture f;
    // CUSTOM can be left with either arrow, to 4:3 or to 21:9, but stepping does not come back to
    // it: the step on from 21:9 goes to AUTO. That is why the test puts CUSTOM back by hand before
    // trying the other direction.
    f.config.video_viewport.aspect = quarvel::AspectMode::Custom;
    f.menu.set_page(Page::video);
    EXPECT_EQ(value(f.menu, "ASPECT RATIO"), "CUSTOM");
    press(f.menu, "ASPECT RATIO", +1);
    EXPECT_EQ(value(f.menu, "ASPECT RATIO"), "4:3");
    f.config.video_viewport.aspect = quarvel::AspectMode::Custom;
    press(f.menu, "ASPECT RATIO", -1);
    EXPECT_EQ(value(f.menu, "ASPECT RATIO"), "21:9");
    press(f.menu, "ASPECT RATIO", +1);
    EXPECT_EQ(value(f.menu, "ASPECT RATIO"), "AUTO");

    // Minus one means automatic, shown with the size it works out to. Four steps visit the three
    // fixed sizes and return to automatic, and a step back from there wraps to EXTRA LARGE.
    f.config.video_menu_size = -1;
    EXPECT_EQ(value(f.menu, "MENU SIZE"), "AUTO (NORMAL)");
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        press(f.menu, "MENU SIZE", +1);
        seen.push_back(value(f.menu, "MENU SIZE"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"NORMAL", "LARGE", "EXTRA LARGE", "AUTO (NORMAL)"}));
    press(f.menu, "MENU SIZE", -1);
    EXPECT_EQ(value(f.menu, "MENU SIZE"), "EXTRA LARGE");
    // A record can hold a number that is no menu size. One step must bring it back into -1 to 2,
    // and the test leaves open which of those values it becomes.
    f.config.video_menu_size = 7;
    press(f.menu, "MENU SIZE", +1);
    EXPECT_GE(f.config.video_menu_size, -1);
    EXPECT_LE(f.config.video_menu_size, 2);

    // Only SMOOTHING, SCREEN and V-SYNC apply the window settings, once a step.
    f.calls.clear();
    // Three rows with two steps each make the six calls expected below, so a fourth row that
    // applied the window settings, or a step that applied them twice, would change the count. The
    // loop walks menu.items while pressing, so it depends on these rows not rebuilding the list.
    // BACK, which leaves the page, is passed over.
    for (auto const& item : f.menu.items) {
        if (item.label == "BACK") continue;
        press(f.menu, item.label, +1);
        press(f.menu, item.label, -1);
    }
    EXPECT_EQ(f.calls.size(), 6u);
    // Enter flips a yes/no row. The old value is read first because the check should hold whatever
    // the default is and whatever the loop above left behind.
    bool const old = f.config.video_widescreen;
    press(f.menu, "WIDESCREEN", 0);
    EXPECT_NE(f.config.video_widescreen, old);

    f.menu.set_page(Page::sound);
    // The volume moves by 5 and stops at its ends instead of wrapping: 97 + 5 would be 102 and
    // becomes 100, Enter at 100 stays there, and a step down from 0 stays at 0.
    f.config.audio_volume = 97;
    press(f.menu, "VOLUME", +1);
    EXPECT_EQ(value(f.menu, "VOLUME"), "100");
    press(f.menu, "VOLUME", 0);
    EXPECT_EQ(f.config.audio_volume, 100);
    f.config.audio_volume = 0;
    press(f.menu, "VOLUME", -1);
    EXPECT_EQ(f.config.audio_volume, 0);
    press(f.menu, "VOLUME", +1);
    EXPECT_EQ(f.config.audio_volume, 5);
    // The music page keeps the page it was opened from in music_back, so it needs to be set on the
    // way in.
    press(f.menu, "MUSIC PLAYER", 0);
    EXPECT_EQ(f.menu.page, Page::music);
    EXPECT_EQ(f.menu.music_back, Page::sound);
}

TEST(MenuPages, InputAndExtras) {
    Fixture f;
    f.menu.set_page(Page::input);
    // Opacity also moves by 5, from 65 to 70, and stops at 100. The value is stored as a plain
    // number and the percent sign is added for display.
    f.config.input_touch_opacity = 65;
    press(f.menu, "TOUCH OPACITY", +1);
    EXPECT_EQ(value(f.menu, "TOUCH OPACITY"), "70%");
    f.config.input_touch_opacity = 100;
    press(f.menu, "TOUCH OPACITY", +1);
    EXPECT_EQ(value(f.menu, "TOUCH OPACITY"), "100%");
    f.config.input_fast_forward_speed = 0;
    // The list starts with the text before any press, so three presses give four entries and the
    // last one proves the wrap from MAX to 2X.
    std::vector<std::string> speeds{value(f.menu, "FAST FORWARD SPEED")};
    for (int i = 0; i < 3; ++i) {
        press(f.menu, "FAST FORWARD SPEED", +1);
        speeds.push_back(value(f.menu, "FAST FORWARD SPEED"));
    }
    EXPECT_EQ(speeds, (std::vector<std::string>{"2X", "4X", "MAX", "2X"}));

    f.menu.set_page(Page::extras);
    // The door rows act on Enter only.
    for (char const* door : {"CHEATS", "LOBBY SHORTCUTS", "SPEEDRUN", "MODS"}) {
        // Each pass opens the page again, because the Enter that ended the pass before has left
        // it.
        f.menu.set_page(Page::extras);
        press(f.menu, door, +1);
        press(f.menu, door, -1);
        EXPECT_EQ(f.menu.page, Page::extras) << door;
        press(f.menu, door, 0);
        EXPECT_NE(f.menu.page, Page::extras) << door;
    }
    f.menu.set_page(Page::extras);
    // One speedrun feature is enough for the row to read ON; here it is the input display alone.
    f.config.speedrun_input_display = true;
    EXPECT_EQ(value(f.menu, "SPEEDRUN"), "ON");

    // Resetting takes two presses. The first only arms the row and changes its text, the second
    // calls the hook and disarms it, so the list holds exactly one call.
    EXPECT_EQ(value(f.menu, "RESET AWARDS"), "...");
    press(f.menu, "RESET AWARDS", 0);
    EXPECT_EQ(value(f.menu, "RESET AWARDS"), "SURE? PRESS AGAIN");
    press(f.menu, "RESET AWARDS", 0);
    EXPECT_EQ(value(f.menu, "RESET AWARDS"), "...");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"reset_awards"}));
    // Arms the row again, then moves away and back with move(). That disarms it, so the next Enter
    // only arms it once more and the count of calls stays at 1. Had the row stayed armed, that
    // Enter would have reset the awards a second time.
    press(f.menu, "RESET AWARDS", 0);
    f.menu.move(+1);
    f.menu.move(-1);
    f.menu.activate(0);
    EXPECT_EQ(value(f.menu, "RESET AWARDS"), "SURE? PRESS AGAIN");
    EXPECT_EQ(f.calls.size(), 1u);

    // The record keeps the name in mixed case and the row shows it in capitals. "Cycle" is
    // followed by "Gantrel" and preceded by "Plain", so the choices form a ring.
    f.config.video_menu_background = "Cycle";
    EXPECT_EQ(value(f.menu, "MENU BACKGROUND"), "CYCLE");
    press(f.menu, "MENU BACKGROUND", +1);
    EXPECT_EQ(f.config.video_menu_background, "Gantrel");
    EXPECT_EQ(value(f.menu, "MENU BACKGROUND"), "GANTREL");
    f.config.video_menu_background = "Cycle";
    press(f.menu, "MENU BACKGROUND", -1);
    EXPECT_EQ(f.config.video_menu_background, "Plain");
    EXPECT_EQ(value(f.menu, "MENU BACKGROUND"), "PLAIN");
    press(f.menu, "MENU BACKGROUND", +1);
    EXPECT_EQ(f.config.video_menu_background, "Cycle");
    // A stored name that matches no background is shown as CYCLE.
    f.config.video_menu_background = "Nowhere";
    EXPECT_EQ(value(f.menu, "MENU BACKGROUND"), "CYCLE");

    std::vector<quarvel::mod_packs::Pack> packs(5);
    packs[1].enabled = packs[3].enabled = true;
    // The hook captures this pointer by reference, so setting it to null later makes the hook
    // answer null without being replaced. The row counts the enabled packs on every read: 2 of 5
    // gives "2 ON", and no enabled packs and no list both give NONE.
    std::vector<quarvel::mod_packs::Pack>* list = &packs;
    f.menu.hooks.mod_packs = [&list] { return list; };
    EXPECT_EQ(value(f.menu, "MODS"), "2 ON");
    packs[1].enabled = packs[3].enabled = false;
    EXPECT_EQ(value(f.menu, "MODS"), "NONE");
    list = nullptr;
    EXPECT_EQ(value(f.menu, "MODS"), "NONE");
}

TEST(MenuPages, ControlsDevicesAndButtons) {
    Fixture f;
    f.menu.hooks.gamepad_count = [] { return 2; };
    // The hook counts pads from 0 while the stored device names count from 1, so "pad1" is shown
    // with the name of pad 0, LEFT PAD. An empty answer means that the pad has no name.
    f.menu.hooks.gamepad_name = [](int i) {
        return i == 0 ? std::string("Left pad") : i == 1 ? std::string("Right pad") : std::string();
    };
    EXPECT_EQ(f.menu.device_choices(),
              (std::vector<std::string>{"auto", "keyboard", "pad1", "pad2", "none"}));
    f.menu.set_page(Page::controls);
    f.config.input_device1 = "auto";
    // Each value is read before the press, so five passes list every choice once, starting from
    // AUTO, and the fifth press wraps back to "auto".
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(value(f.menu, "1P DEVICE"));
        press(f.menu, "1P DEVICE", +1);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"AUTO", "KEYBOARD", "LEFT PAD", "RIGHT PAD", "NONE"}));
    EXPECT_EQ(f.config.input_device1, "auto");
    press(f.menu, "1P DEVICE", -1);
    EXPECT_EQ(f.config.input_device1, "none");
    // A device that is stored but not connected still needs a label. Pad 7 has no name from the
    // hook and falls back to its number; the second call shows the same fallback when there are no
    // hooks at all.
    EXPECT_EQ(quarvel::device_label(f.menu.hooks, "pad7"), "PAD 7");
    EXPECT_EQ(quarvel::device_label(Menu::Hooks{}, "pad2"), "PAD 2");

    // FAST FORWARD PAD skips the menu button, game buttons and state buttons.
    f.config.input_menu_button = "leftstick";
    // Together with the settings around it, this takes leftstick, rightstick, lefttrigger and
    // guide. From "none", the first step therefore lands on righttrigger and the second on
    // touchpad. The load-state button is "none", which takes nothing.
    f.config.input_pads = {{"a", "rightstick"}};
    f.config.input_pads2.clear();
    f.config.input_rewind_button = "lefttrigger";
    f.config.input_save_state_button = "guide";
    f.config.input_load_state_button = "none";
    f.config.input_fast_forward_button = "none";
    press(f.menu, "FAST FORWARD PAD", +1);
    EXPECT_EQ(f.config.input_fast_forward_button, "righttrigger");
    press(f.menu, "FAST FORWARD PAD", +1);
    EXPECT_EQ(f.config.input_fast_forward_button, "touchpad");
    EXPECT_EQ(value(f.menu, "FAST FORWARD PAD"), "TOUCHPAD CLICK");
    // Eight steps forward and eight back, so the taken buttons have to be skipped in both
    // directions and across the wrap, not just on the first steps.
    for (int i = 0; i < 16; ++i) {
        press(f.menu, "FAST FORWARD PAD", i < 8 ? +1 : -1);
        std::string const b = f.config.input_fast_forward_button;
        EXPECT_TRUE(b != "leftstick" && b != "rightstick" && b != "lefttrigger" && b != "guide")
            << b;
    }

    // Now fast forward holds guide, and the save-state and rewind buttons are freed so that no
    // other setting does. The menu button's step from rightstick lands on touchpad, so it avoids
    // the buttons of other settings as well.
    f.config.input_fast_forward_button = "guide";
    f.config.input_save_state_button = "none";
    f.config.input_rewind_button = "none";
    f.config.input_menu_button = "rightstick";
    press(f.menu, "MENU BUTTON", +1);
    EXPECT_EQ(f.config.input_menu_button, "touchpad");
    EXPECT_EQ(value(f.menu, "MENU BUTTON"), "TOUCHPAD CLICK");
}

TEST(MenuPages, CaptureBindsKeysAndButtons) {
    Fixture f;
    ASSERT_TRUE(f.menu.show_page("keys1"));
    EXPECT_EQ(labels(f.menu).size(), 13u);
    // Enter on a key row starts a capture, and the row shows the prompt until the capture ends.
    press(f.menu, "UP", 0);
    EXPECT_EQ(value(f.menu, "UP"), "PRESS A KEY");
    // During a capture, Return is the key being bound and not a press of Enter on the row. The
    // record stores it under SDL's name for the key, "Return".
    EXPECT_TRUE(f.menu.on_key(SDLK_RETURN));
    EXPECT_EQ(f.config.input_keys["up"], "Return");
    EXPECT_EQ(value(f.menu, "UP"), "RETURN");
    press(f.menu, "UP", 0);
    // Escape ends the capture without binding anything, so the key bound before stays. It still
    // returns true, which tells the caller that the menu has used the key.
    EXPECT_TRUE(f.menu.on_key(SDLK_ESCAPE));
    EXPECT_EQ(f.config.input_keys["up"], "Return");
    EXPECT_TRUE(f.menu.capture.empty());

    ASSERT_TRUE(f.menu.show_page("pad1"));
    press(f.menu, "C", 0);
    EXPECT_EQ(value(f.menu, "C"), "PRESS A BUTTON");
    // A button capture takes the key event but doesn't bind it, and `capture` still names the row,
    // so the wait for a button goes on. The south button then ends it and is stored as "a".
    EXPECT_TRUE(f.menu.on_key(SDLK_X));
    EXPECT_EQ(f.menu.capture, "c");
    EXPECT_TRUE(f.menu.on_pad(SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_EQ(f.config.input_pads["c"], "a");
    // Fast forward holds the trigger that is about to be bound to a game button. The game button
    // gets it and fast forward drops to "none", so one press can't do both.
    f.config.input_fast_forward_button = "righttrigger";
    press(f.menu, "B", 0);
    EXPECT_TRUE(f.menu.on_pad_trigger("righttrigger"));
    EXPECT_EQ(f.config.input_pads["b"], "righttrigger");
    EXPECT_EQ(f.config.input_fast_forward_button, "none");
    // Leaves a capture open on purpose: changing the page must end it, or the next key or button
    // would be bound to a row that is no longer on screen.
    press(f.menu, "A", 0);
    f.menu.set_page(Page::controls);
    EXPECT_TRUE(f.menu.capture.empty());

    // A key setting: East cancels it, a trigger is ignored.
    std::string const old = f.config.input_fast_forward_key;
    press(f.menu, "FAST FORWARD KEY", 0);
    EXPECT_EQ(value(f.menu, "FAST FORWARD KEY"), "PRESS A KEY");
    // The result is true although nothing is bound: the trigger is used up, and `capture` still
    // names the row. Only the East button after it ends the wait, leaving the old key in place.
    EXPECT_TRUE(f.menu.on_pad_trigger("lefttrigger"));
    EXPECT_EQ(f.menu.capture, "fast forward");
    EXPECT_TRUE(f.menu.on_pad(SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_TRUE(f.menu.capture.empty());
    EXPECT_EQ(f.config.input_fast_forward_key, old);
}

TEST(MenuPages, States) {
    Fixture f;
    f.menu.set_page(Page::states);
    // Slots run from 1 to 4 and wrap at both ends: 4 steps up to 1 and 1 steps down to 4. Enter
    // counts as a step up.
    f.config.extras_state_slot = 4;
    press(f.menu, "SLOT", +1);
    EXPECT_EQ(f.config.extras_state_slot, 1);
    press(f.menu, "SLOT", -1);
    EXPECT_EQ(f.config.extras_state_slot, 4);
    press(f.menu, "SLOT", 0);
    EXPECT_EQ(f.config.extras_state_slot, 1);

    f.menu.hooks.states_refusal = [] { return std::string("not during netplay"); };
    // The page is built again after the hook is set, and the reason then appears as the note on
    // the rows it concerns.
    f.menu.set_page(Page::states);
    EXPECT_EQ(f.menu.items[static_cast<std::size_t>(row_of(f.menu, "SLOT"))].note,
              "not during netplay");
    EXPECT_EQ(f.menu.items[static_cast<std::size_t>(row_of(f.menu, "REWIND"))].note,
              "not during netplay");
    // Changing the slot must not replace the refusal with another note.
    press(f.menu, "SLOT", +1);
    EXPECT_EQ(f.menu.items[static_cast<std::size_t>(row_of(f.menu, "SLOT"))].note,
              "not during netplay");

    // The menu closes before the hook runs, which is why the entry ends in "closed". The slot is
    // read from the record at the time of the press, so the 3 set after building the page is the
    // one passed.
    f.config.extras_state_slot = 3;
    press(f.menu, "SAVE STATE", 0);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"save_slot 3 closed"}));

    f.menu.set_page(Page::statekeys);
    f.config.input_menu_button = "leftstick";
    f.config.input_fast_forward_button = "righttrigger";
    f.config.input_pads.clear();
    f.config.input_save_state_button = f.config.input_load_state_button =
        f.config.input_rewind_button = "none";
    // The row changes with i % 3 and the direction with i % 2, so in six presses each of the three
    // rows is stepped once each way, and 24 presses repeat that four times while the others'
    // buttons keep changing.
    for (int i = 0; i < 24; ++i) {
        char const* const rows[] = {"SAVE STATE PAD", "LOAD STATE PAD", "REWIND PAD"};
        press(f.menu, rows[i % 3], i % 2 == 0 ? +1 : -1);
        std::string const s = f.config.input_save_state_button;
        std::string const l = f.config.input_load_state_button;
        std::string const r = f.config.input_rewind_button;
        // Two settings may both be "none" but may not share a real button. Comparing s with l and
        // r, and then l with r, covers all three pairs.
        EXPECT_TRUE((s == "none" || (s != l && s != r)) && (l == "none" || l != r)) << s << l << r;
        // The button held by fast forward has to be avoided too, though it is set on another page.
        EXPECT_TRUE(s != "righttrigger" && l != "righttrigger" && r != "righttrigger");
    }
}

TEST(MenuPages, LobbyGameplayAndCheats) {
    Fixture f;
    f.menu.set_page(Page::lobby);
    // One step of a row: the stored value before it, the direction, and the value expected after
    // it.
    struct Case {
        int from;
        int dir;
        int to;
    };
    // The built-in names: the second is a placeholder.
    for (Case c :
         {Case{5, +1, 6}, Case{0, +1, 2}, Case{-1, -1, -2}, Case{-2, +1, -1}, Case{12, +1, 0}}) {
        // Stepping on from 0 gives 2, because the name at 1 is a placeholder. The special values
        // don't follow plain counting: 12 is followed by 0, and one step down from -1 gives -2,
        // which is shown as NONE.
        f.config.lobby_partner = c.from;
        press(f.menu, "PARTNER", c.dir);
        EXPECT_EQ(f.config.lobby_partner, c.to) << c.from << " " << c.dir;
    }
    f.config.lobby_partner = 12;
    EXPECT_EQ(value(f.menu, "PARTNER"), "CATCHER");
    f.config.lobby_partner = -2;
    EXPECT_EQ(value(f.menu, "PARTNER"), "NONE");

    // With eight names supplied, they replace the built-in ones once the page is built again.
    // Index 1 is then a real name, so the same step from 0 now stops at 1.
    f.menu.character_names = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7"};
    f.menu.set_page(Page::lobby);
    f.config.lobby_partner = 0;
    press(f.menu, "PARTNER", +1);
    EXPECT_EQ(f.config.lobby_partner, 1);
    EXPECT_EQ(value(f.menu, "PARTNER"), "A1");
    f.menu.character_names.pop_back();  // seven names: the built-in list
    f.menu.set_page(Page::lobby);
    EXPECT_NE(value(f.menu, "PARTNER"), "A1");

    // The time of day runs from -1 to 3 and wraps at both ends. A value outside that range, like
    // the 7 below, is shown as GAME.
    for (Case c : {Case{-1, -1, 3}, Case{3, +1, -1}, Case{0, +1, 1}}) {
        f.config.lobby_time = c.from;
        press(f.menu, "TIME OF DAY", c.dir);
        EXPECT_EQ(f.config.lobby_time, c.to);
    }
    f.config.lobby_time = 7;
    EXPECT_EQ(value(f.menu, "TIME OF DAY"), "GAME");

    f.menu.set_page(Page::gameplay);
    // A value out of range is shown as the nearest end, so -4 reads NORMAL and 9 reads STRONG.
    // Within the range of 0 to 2, steps wrap.
    f.config.tether_strength = -4;
    EXPECT_EQ(value(f.menu, "TETHER"), "NORMAL");
    f.config.tether_strength = 9;
    EXPECT_EQ(value(f.menu, "TETHER"), "STRONG");
    f.config.tether_strength = 2;
    press(f.menu, "TETHER", +1);
    EXPECT_EQ(f.config.tether_strength, 0);
    press(f.menu, "TETHER", -1);
    EXPECT_EQ(f.config.tether_strength, 2);

    f.menu.set_page(Page::cheats);
    for (auto [codes, shown] :
         {std::pair{"FFE009:63", "ON"}, std::pair{"FFE009", "INVALID"}, std::pair{"", "NONE"}}) {
        // The row judges the stored text whenever it is read, so one build of the page serves all
        // three cases.
        f.config.cheats_codes = codes;
        EXPECT_EQ(value(f.menu, "CONFIG CODES"), shown) << codes;
    }
    // A cheat is on when its name is in the set, so turning it off removes the name instead of
    // storing a false. Enter and Left both simply flip it.
    press(f.menu, "99 RINGS", 0);
    EXPECT_EQ(f.config.cheats_enabled.count("rings"), 1u);
    EXPECT_EQ(value(f.menu, "99 RINGS"), "ON");
    press(f.menu, "99 RINGS", -1);
    EXPECT_EQ(f.config.cheats_enabled.count("rings"), 0u);
    // The cursor passes over the two information rows.
    f.menu.cursor = row_of(f.menu, "CONFIG CODES") - 1;
    // One step from the row above CONFIG CODES has to land on BACK, which proves that both
    // information rows are passed in a single move.
    f.menu.move(+1);
    EXPECT_EQ(f.menu.selected_label(), "BACK");
}

TEST(MenuPages, SpeedrunAndNetplay) {
    Fixture f;
    f.menu.set_page(Page::speedrun);
    struct Case {
        int from;
        int dir;
        int to;
    };
    // Opacity moves by 5 and is then held within 10 to 100. A value below the range isn't rounded
    // up first: 7 + 5 gives 12, while 3 - 5 gives -2 and ends at 10.
    for (Case c : {Case{100, +1, 100}, Case{10, -1, 10}, Case{7, +1, 12}, Case{3, -1, 10}}) {
        f.config.speedrun_opacity = c.from;
        press(f.menu, "OPACITY", c.dir);
        EXPECT_EQ(f.config.speedrun_opacity, c.to);
    }
    // Reading doesn't correct the value: 7 is below the lowest step and is still shown as it is
    // stored.
    f.config.speedrun_opacity = 7;
    EXPECT_EQ(value(f.menu, "OPACITY"), "7%");
    // An unknown corner is treated as TOP RIGHT, both for display and as the start of the next
    // step, which leads to "BottomLeft".
    f.config.speedrun_timer_corner = "sideways";
    EXPECT_EQ(value(f.menu, "TIMER CORNER"), "TOP RIGHT");
    press(f.menu, "TIMER CORNER", +1);
    EXPECT_EQ(f.config.speedrun_timer_corner, "BottomLeft");
    // The input corner has a different fallback: a step back from unknown text arrives at TOP
    // RIGHT, so it can't have started there as the timer's does.
    f.config.speedrun_input_corner = "sideways";
    press(f.menu, "INPUT CORNER", -1);
    EXPECT_EQ(value(f.menu, "INPUT CORNER"), "TOP RIGHT");
    f.config.speedrun_start_key.clear();
    EXPECT_EQ(value(f.menu, "START RUN KEY"), "-");
    press(f.menu, "START RUN KEY", 0);
    EXPECT_EQ(value(f.menu, "START RUN KEY"), "PRESS A KEY");
    EXPECT_TRUE(f.menu.on_key(SDLK_HOME));
    EXPECT_EQ(f.config.speedrun_start_key, "Home");

    f.menu.set_page(Page::netplay);
    // The port stops at 1 and 65535 instead of wrapping.
    f.config.netplay_port = 65535;
    press(f.menu, "PORT", +1);
    EXPECT_EQ(f.config.netplay_port, 65535);
    f.config.netplay_port = 1;
    press(f.menu, "PORT", -1);
    EXPECT_EQ(f.config.netplay_port, 1);
    f.config.netplay_port = 7845;
    // Both numbers lie outside 1 to 65535. Return ends the editing but the port stays 7845. The
    // old digits are taken out first because typed text is added to what is already there.
    for (char const* typed : {"0", "70000"}) {
        press(f.menu, "PORT", 0);
        while (!f.menu.port_text.empty()) (void)f.menu.edit_key(2);
        EXPECT_TRUE(f.menu.on_text(typed));
        EXPECT_TRUE(f.menu.on_key(SDLK_RETURN));
        EXPECT_EQ(f.config.netplay_port, 7845) << typed;
    }
    press(f.menu, "PORT", 0);
    while (!f.menu.port_text.empty()) (void)f.menu.edit_key(2);
    // The port text holds five digits at most, so the sixth is dropped and "80801" is left; the
    // underscore in the value marks the place of typing. The two calls after the checks take off a
    // digit each, and Return stores 808.
    EXPECT_TRUE(f.menu.on_text("808012"));
    EXPECT_EQ(f.menu.port_text, "80801");
    EXPECT_EQ(value(f.menu, "PORT"), "80801_");
    (void)f.menu.edit_key(2);
    (void)f.menu.edit_key(2);
    EXPECT_TRUE(f.menu.on_key(SDLK_RETURN));
    EXPECT_EQ(f.config.netplay_port, 808);
    press(f.menu, "PORT", 0);
    // Digits go to port_text and not to the record, so Escape can throw them away and 808 remains.
    EXPECT_TRUE(f.menu.on_text("9"));
    EXPECT_TRUE(f.menu.on_key(SDLK_ESCAPE));
    EXPECT_EQ(f.config.netplay_port, 808);

    f.config.netplay_address.clear();
    EXPECT_EQ(value(f.menu, "ADDRESS"), "TYPE ONE");
    press(f.menu, "ADDRESS", 0);
    // Capitals are stored as small letters, and the space and the slash are dropped, so "Box:
    // /7845" is kept as "box:7845". The row shows it in capitals whatever the record holds.
    EXPECT_TRUE(f.menu.on_text("Box: /7845"));
    EXPECT_EQ(value(f.menu, "ADDRESS"), "BOX:7845_");
    EXPECT_TRUE(f.menu.on_key(SDLK_RETURN));
    EXPECT_EQ(f.config.netplay_address, "box:7845");
    EXPECT_EQ(value(f.menu, "ADDRESS"), "BOX:7845");
    press(f.menu, "ADDRESS", 0);
    // The address still holds "box:7845" when 80 more characters arrive, and the whole is cut at
    // 63. The record is checked without pressing Return: unlike the port, the address is written
    // there while it is being typed.
    EXPECT_TRUE(f.menu.on_text(std::string(80, 'a').c_str()));
    EXPECT_EQ(f.config.netplay_address.size(), 63u);

    // The word depends on the number, with FRAME for 1 and FRAMES for 2. Enter steps up, and at 4
    // the delay stops instead of wrapping.
    f.config.netplay_input_delay = 1;
    EXPECT_EQ(value(f.menu, "INPUT DELAY"), "1 FRAME");
    press(f.menu, "INPUT DELAY", 0);
    EXPECT_EQ(value(f.menu, "INPUT DELAY"), "2 FRAMES");
    f.config.netplay_input_delay = 4;
    press(f.menu, "INPUT DELAY", +1);
    EXPECT_EQ(f.config.netplay_input_delay, 4);
    EXPECT_EQ(value(f.menu, "STATUS"), "OFF");
    EXPECT_TRUE(f.menu.items[static_cast<std::size_t>(row_of(f.menu, "STATUS"))].skip);
}

// Builds a pack whose folder and shown name are the same, with its information marked as present.
// It starts off not enabled, which the toggling test below depends on.
quarvel::mod_packs::Pack pack(std::string name, bool builtin) {
    quarvel::mod_packs::Pack p;
    p.folder = name;
    p.info.name = name;
    p.has_info = true;
    p.builtin = builtin;
    return p;
}

TEST(MenuPages, ModsRowsToggleAndReturnToTheirRow) {
    Fixture f;
    std::vector<quarvel::mod_packs::Pack> packs{pack("A", false), pack("B", true), pack("C", true)};
    std::vector<quarvel::mod_packs::Pack>* list = &packs;
    f.menu.hooks.mod_packs = [&list] { return list; };
    f.menu.set_page(Page::mods);
    // A heading stands before a run of built-in packs, not before each one: B and C share it here.
    // The user's own pack gets none.
    EXPECT_EQ(labels(f.menu),
              (std::vector<std::string>{"A", "BUILT-IN MODS", "B", "C", "RELOAD MODS", "BACK"}));
    // With A between them, B and C form two runs and the heading appears twice. The vector is
    // assigned in place, so the pointer the hook returns stays good.
    packs = {pack("B", true), pack("A", false), pack("C", true)};
    f.menu.set_page(Page::mods);
    EXPECT_EQ(labels(f.menu), (std::vector<std::string>{"BUILT-IN MODS", "B", "A", "BUILT-IN MODS",
                                                        "C", "RELOAD MODS", "BACK"}));
    // Back from A's page: the cursor is on A's row, not B's.
    press(f.menu, "A", 0);
    EXPECT_EQ(f.menu.page, Page::modinfo);
    EXPECT_EQ(f.menu.list_title(), "A");
    press(f.menu, "BACK", 0);
    EXPECT_EQ(f.menu.page, Page::mods);
    EXPECT_EQ(f.menu.selected_label(), "A");
    // C is pack 2 but row 4 here, because of the headings. Finding the way back to it needs a
    // match from pack to row, not the pack's index used as a row.
    press(f.menu, "C", 0);
    press(f.menu, "BACK", 0);
    EXPECT_EQ(f.menu.selected_label(), "C");
    // Opening a pack's page and coming back changes nothing, so no reload may have been asked for.
    EXPECT_TRUE(f.calls.empty());

    // Left or Right turns the pack to its opposite at once.
    EXPECT_EQ(value(f.menu, "A"), "OFF");
    press(f.menu, "A", -1);
    EXPECT_TRUE(packs[1].enabled);
    EXPECT_EQ(value(f.menu, "A"), "ON");
    // Turning a pack on marks the record at once but doesn't reload. The reload waits for RELOAD
    // MODS or for leaving the page.
    EXPECT_TRUE(f.calls.empty());
    press(f.menu, "RELOAD MODS", 0);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"reload_mods"}));
    // A new change after the reload. BACK finds it pending and reloads on the way out, which makes
    // the second call counted below.
    press(f.menu, "A", -1);
    EXPECT_EQ(value(f.menu, "A"), "OFF");
    press(f.menu, "BACK", 0);
    EXPECT_EQ(f.menu.page, Page::extras);
    EXPECT_EQ(f.calls.size(), 2u);

    // Built-in packs don't count as the user's own, so NO MODS YET appears although two packs are
    // listed. A null list gives the same row, without any headings.
    packs = {pack("B", true), pack("C", true)};
    f.menu.set_page(Page::mods);
    EXPECT_EQ(labels(f.menu), (std::vector<std::string>{"BUILT-IN MODS", "B", "C", "RELOAD MODS",
                                                        "NO MODS YET", "BACK"}));
    list = nullptr;
    f.menu.set_page(Page::mods);
    EXPECT_EQ(labels(f.menu), (std::vector<std::string>{"RELOAD MODS", "NO MODS YET", "BACK"}));
}

TEST(MenuPages, ModsFolderRowOnlyWithTheStorageSlot) {
    Fixture f;
    std::vector<quarvel::mod_packs::Pack> packs{pack("A", false)};
    f.menu.hooks.mod_packs = [&packs] { return &packs; };
    f.menu.set_page(Page::mods);
    EXPECT_EQ(labels(f.menu), (std::vector<std::string>{"A", "RELOAD MODS", "BACK"}));

    int asked = 0;
    // Having this hook is what adds the MODS FOLDER row. The page has to be set again, since the
    // row list was built without it.
    f.menu.hooks.request_storage = [&asked] { ++asked; };
    f.menu.set_page(Page::mods);
    EXPECT_EQ(labels(f.menu),
              (std::vector<std::string>{"A", "RELOAD MODS", "MODS FOLDER", "BACK"}));
    EXPECT_EQ(value(f.menu, "MODS FOLDER"), "ALLOW ACCESS") << "no folder slot";
    EXPECT_EQ(f.menu.items[static_cast<std::size_t>(row_of(f.menu, "MODS FOLDER"))].note,
              "QuarvelRecompiled/Mods in your phone's storage");
    std::string shared;
    // The row reads this hook live, so the text changes with `shared` and no rebuild is needed. No
    // hook and an empty path both mean that access hasn't been given yet; only a path that isn't
    // empty gives SHARED.
    f.menu.hooks.shared_folder = [&shared] { return shared; };
    EXPECT_EQ(value(f.menu, "MODS FOLDER"), "ALLOW ACCESS") << "an empty answer";
    shared = "/storage/QuarvelRecompiled/Mods";
    EXPECT_EQ(value(f.menu, "MODS FOLDER"), "SHARED");
    // Enter asks once; Left and Right do nothing on it.
    press(f.menu, "MODS FOLDER", -1);
    press(f.menu, "MODS FOLDER", +1);
    EXPECT_EQ(asked, 0);
    // This goes through on_key instead of press, so the path from a real Return key to the row is
    // tested as well.
    f.menu.cursor = row_of(f.menu, "MODS FOLDER");
    EXPECT_TRUE(f.menu.on_key(SDLK_RETURN));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.menu.page, Page::mods);
    EXPECT_TRUE(f.calls.empty());
}

TEST(MenuPages, ModInformationLinesAndMoves) {
    Fixture f;
    std::vector<quarvel::mod_packs::Pack> packs{pack("First", false), pack("Second", false),
                                                pack("Gift", true)};
    // The description is split at the line breaks. The empty line in the middle is kept, while the
    // break at the end adds no line of its own.
    packs[1].info.description = "Line one\n\nLine two\n";
    packs[1].info.author = "Someone";
    packs[1].kinds[3] = true;  // ROM patches
    packs[2].info.author = "Crew";
    std::vector<quarvel::mod_packs::Pack>* list = &packs;
    f.menu.hooks.mod_packs = [&list] { return list; };
    // Writes the packs' present order to the settings, so that the moves below start from an order
    // the record already knows.
    quarvel::mod_packs::remember(f.config.mods_order, packs);
    // mod_index picks the pack the page is about, so it must be set before set_page builds the
    // lines and rows.
    f.menu.mod_index = 1;
    f.menu.set_page(Page::modinfo);
    // The place shown is mod_index + 1, so index 1 of three packs reads "Place 2 of 3". The last
    // line is there because this pack carries ROM patches.
    EXPECT_EQ(f.menu.lines,
              (std::vector<std::string>{
                  "By Someone", "Line one", "", "Line two",
                  "Has: ROM patches. Place 2 of 3, the first winning.",
                  "Patches and character stats apply when the game is started again."}));
    EXPECT_EQ(labels(f.menu),
              (std::vector<std::string>{"ENABLED", "MOVE UP", "MOVE DOWN", "BACK"}));
    // Moving swaps the packs in the list itself, and mod_index follows the pack from 1 to 0, so
    // the page stays on "Second". mods_changed marks the change.
    press(f.menu, "MOVE UP", 0);
    EXPECT_EQ(f.menu.mod_index, 0u);
    EXPECT_EQ(packs[0].info.name, "Second");
    EXPECT_TRUE(f.menu.mods_changed);
    // At place 1 nothing moves.
    f.menu.mods_changed = false;
    // Already at the top, so the press must not wrap to the end, and it must not set mods_changed,
    // which was cleared just before to show this.
    press(f.menu, "MOVE UP", 0);
    EXPECT_EQ(f.menu.mod_index, 0u);
    EXPECT_FALSE(f.menu.mods_changed);
    EXPECT_EQ(packs[0].info.name, "Second");

    // A built-in pack can be turned on or off but not moved, so both move rows are gone, and so is
    // the line about contents and place.
    f.menu.mod_index = 2;
    f.menu.set_page(Page::modinfo);
    EXPECT_EQ(labels(f.menu), (std::vector<std::string>{"ENABLED", "BACK"}));
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the line begins with "Has: ".
    for (auto const& line : f.menu.lines) EXPECT_EQ(line.rfind("Has: ", 0), std::string::npos);

    // There are three packs, so index 9 points at none. The page must still offer a way out and
    // show a general title instead of reading past the end of the list.
    f.menu.mod_index = 9;
    f.menu.set_page(Page::modinfo);
    EXPECT_EQ(labels(f.menu), (std::vector<std::string>{"BACK"}));
    EXPECT_TRUE(f.menu.lines.empty());
    EXPECT_EQ(f.menu.list_title(), "MOD");
}

}  // namespace

// ---- Time attack and level select ----

namespace stage_pages {

using quarvel::stage_select::Request;

// Adds hooks that record what START passes on. Both log to `started` and `pages_at_start`, but
// only level select adds to `no_partner`, so that list can be shorter than the others.
struct StageFixture : Fixture {
    std::vector<Request> started;
    std::vector<bool> no_partner;
    std::vector<std::string> pages_at_start;
    StageFixture() {
        menu.hooks.start_time_attack = [this](Request const& r) {
            started.push_back(r);
            // The page is noted inside the hook, as that is the only moment that shows whether the
            // menu closed before the stage was started or after.
            pages_at_start.push_back(menu.page == Page::none ? "closed" : "open");
        };
        menu.hooks.start_level_select = [this](Request const& r, bool none) {
            started.push_back(r);
            no_partner.push_back(none);
            pages_at_start.push_back(menu.page == Page::none ? "closed" : "open");
        };
    }
};

TEST(StagePages, TimeAttackRowsAndBinding) {
    StageFixture f;
    f.menu.set_page(Page::timeattack);
    EXPECT_EQ(labels(f.menu),
              (std::vector<std::string>{"PLACE", "LEVEL", "AT-TIME", "PLAYER", "TWYNE", "BEST TIME",
                                        "GHOST", "PLAYERS", "START", "BACK"}));
    // The showcase holds pointers into the settings record, so the same rows can serve both pages
    // by pointing at different fields. A null pointer marks a setting the page doesn't have; time
    // attack has no choice of going without a partner.
    Menu::Showcase const& b = f.menu.showcase;
    EXPECT_TRUE(b.time_attack);
    EXPECT_EQ(b.place, &f.config.time_attack_place);
    EXPECT_EQ(b.ghost, &f.config.time_attack_ghost);
    EXPECT_EQ(b.no_partner, nullptr);
    // The row numbers are positions in the label list above, counted from 0, so BEST TIME as the
    // sixth label is row 5. Adding or moving a row means changing these too.
    EXPECT_EQ(b.place_row, 0);
    EXPECT_EQ(b.best_row, 5);
    EXPECT_EQ(b.ghost_row, 6);
    EXPECT_EQ(b.back_row, 9);
    // A page without a settings record has no rows and answers unbound values.
    Menu bare;
    bare.set_page(Page::timeattack);
    EXPECT_TRUE(bare.items.empty());
    EXPECT_EQ(bare.showcase.place, nullptr);
    EXPECT_EQ(bare.showcase.place_row, -1);
    EXPECT_TRUE(bare.showcase_levels().empty());
    EXPECT_EQ(bare.showcase_level_label(1), "");
    EXPECT_FALSE(bare.showcase_no_partner());
    // With nothing bound, the request is filled from fixed defaults instead of null pointers being
    // followed.
    Request const r = bare.showcase_request();
    EXPECT_EQ(r.level, 1);
    EXPECT_EQ(r.leader, 2);
    EXPECT_EQ(r.partner, 7);
}

TEST(StagePages, LevelSelectRowsAndBinding) {
    StageFixture f;
    f.menu.set_page(Page::levelselect);
    EXPECT_EQ(labels(f.menu), (std::vector<std::string>{"PLACE", "LEVEL", "AT-TIME", "PLAYER",
                                                        "TWYNE", "PLAYERS", "START", "BACK"}));
    Menu::Showcase const& b = f.menu.showcase;
    EXPECT_FALSE(b.time_attack);
    EXPECT_EQ(b.no_partner, &f.config.level_select_no_partner);
    EXPECT_EQ(b.ghost, nullptr);
    // Rows this page lacks are numbered -1, so they can't match a cursor. Without BEST TIME and
    // GHOST, PLAYERS moves up from row 7 to row 5.
    EXPECT_EQ(b.best_row, -1);
    EXPECT_EQ(b.ghost_row, -1);
    EXPECT_EQ(b.players_row, 5);
    EXPECT_EQ(b.start_row, 6);
}

TEST(StagePages, ScrollSurvivesRebuilding) {
    StageFixture f;
    // The scroll positions live beside the bindings that set_page replaces, so a rebuild that
    // reset the whole showcase would lose them. Both entries are checked across two rebuilds.
    f.menu.showcase.scroll[0] = 12;
    f.menu.showcase.scroll[1] = 34;
    f.menu.set_page(Page::levelselect);
    f.menu.set_page(Page::timeattack);
    EXPECT_EQ(f.menu.showcase.scroll[0], 12);
    EXPECT_EQ(f.menu.showcase.scroll[1], 34);
}

TEST(StagePages, TimeAttackPlaceWrapsAndLevelFollows) {
    StageFixture f;
    f.config.time_attack_place = 6;
    f.config.time_attack_level = 0;  // INTRODUCTION has level 0, DRAVEL does not
    f.menu.set_page(Page::timeattack);
    // Seven places, 0 to 6, form a ring here, so 6 steps to 0. Level 0 isn't a level of the new
    // place, so the level moves to 1 in the same step and the pair stays valid.
    press(f.menu, "PLACE", +1);
    EXPECT_EQ(f.config.time_attack_place, 0);
    EXPECT_EQ(f.config.time_attack_level, 1);
    EXPECT_EQ(value(f.menu, "PLACE"), "DRAVEL");
    press(f.menu, "PLACE", -1);
    EXPECT_EQ(f.config.time_attack_place, 6);
    EXPECT_EQ(f.config.time_attack_level, 1);  // still a level of place 6
    // A step of 0 (Enter would pass +1) changes nothing.
    f.menu.items[0].change(0);
    EXPECT_EQ(f.config.time_attack_place, 6);
}

TEST(StagePages, TimeAttackBuildMendsAMissingLevel) {
    StageFixture f;
    f.config.time_attack_place = 5;  // TRAINING: levels 0..4
    // The place has levels 0 to 4, so building the page replaces the stored 6 with the first one,
    // 0. The steps then wrap both ways: 0 down to 4, and 4 up to 0.
    f.config.time_attack_level = 6;
    f.menu.set_page(Page::timeattack);
    EXPECT_EQ(f.config.time_attack_level, 0);
    press(f.menu, "LEVEL", -1);
    EXPECT_EQ(f.config.time_attack_level, 4);
    press(f.menu, "LEVEL", +1);
    EXPECT_EQ(f.config.time_attack_level, 0);
}

TEST(StagePages, LevelOfASingleLevelPlaceStays) {
    StageFixture f;
    f.config.time_attack_place = 8;  // not normalised; it has level 0 only
    f.config.time_attack_level = 0;
    f.menu.set_page(Page::timeattack);
    // With a single level, a step in either direction has to wrap onto itself. The second half
    // repeats this where the only level is 1, so a fixed fallback to 0 would be caught.
    for (int i = 0; i < 8; ++i) press(f.menu, "LEVEL", i % 2 == 0 ? +1 : -1);
    EXPECT_EQ(f.config.time_attack_level, 0);
    f.config.level_select_place = 7;  // the hub: level 1 only
    f.config.level_select_level = 1;
    f.menu.set_page(Page::levelselect);
    for (int i = 0; i < 8; ++i) press(f.menu, "LEVEL", +1);
    EXPECT_EQ(f.config.level_select_level, 1);
}

TEST(StagePages, TimeCyclesThroughTheFourTimes) {
    StageFixture f;
    f.menu.set_page(Page::timeattack);
    std::vector<int> stored;
    std::vector<std::string> shown;
    // The text is read before the press and the number after it, so the two lists are one step
    // apart: MORNING belongs to 0, and the first stored value, 2, is DAY. The numbers go up by 2,
    // so a plain step of 1 would leave the valid times.
    for (int i = 0; i < 4; ++i) {
        shown.push_back(value(f.menu, "AT-TIME"));
        press(f.menu, "AT-TIME", +1);
        stored.push_back(f.config.time_attack_time);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"MORNING", "DAY", "SUNSET", "NIGHT"}));
    EXPECT_EQ(stored, (std::vector<int>{2, 4, 6, 0}));
    press(f.menu, "AT-TIME", -1);
    EXPECT_EQ(f.config.time_attack_time, 6);
}

TEST(StagePages, GhostCyclesBothWays) {
    using quarvel::ghost::Mode;
    StageFixture f;
    f.config.time_attack_ghost = Mode::Off;
    f.menu.set_page(Page::timeattack);
    std::vector<std::string> right;
    // Three presses go once round the three modes and end on OFF, so the loop to the left starts
    // from the same mode and must give the opposite order.
    for (int i = 0; i < 3; ++i) {
        press(f.menu, "GHOST", +1);
        right.push_back(value(f.menu, "GHOST"));
    }
    EXPECT_EQ(right, (std::vector<std::string>{"BEST", "LAST", "OFF"}));
    std::vector<std::string> left;
    for (int i = 0; i < 3; ++i) {
        press(f.menu, "GHOST", -1);
        left.push_back(value(f.menu, "GHOST"));
    }
    EXPECT_EQ(left, (std::vector<std::string>{"LAST", "BEST", "OFF"}));
    // Row 6 is GHOST. A step of 0 passed straight to the row must leave the mode alone.
    f.menu.items[6].change(0);
    EXPECT_EQ(f.config.time_attack_ghost, Mode::Off);
}

TEST(StagePages, CharacterRowsSkipPlaceholders) {
    StageFixture f;
    f.config.time_attack_player = 0;
    f.config.time_attack_twyne = 2;
    f.menu.set_page(Page::timeattack);
    press(f.menu, "PLAYER", +1);
    EXPECT_EQ(f.config.time_attack_player, 2);  // character 1 is a hole
    EXPECT_EQ(value(f.menu, "PLAYER"), "TARROWS");
    // From 2, a step down passes the placeholder at 1 and stops at 0; the next one wraps to 7, the
    // last of the eight characters.
    press(f.menu, "TWYNE", -1);
    EXPECT_EQ(f.config.time_attack_twyne, 0);
    press(f.menu, "TWYNE", -1);
    EXPECT_EQ(f.config.time_attack_twyne, 7);
    // The ROM's names are copied when the page is built; a list of any
    // other length falls back to the built-in names.
    f.menu.character_names = {"A", "*", "**", "D", "E", "F", "G", "H"};
    // Names made of stars count as placeholders whatever their length. Here 1 and 2 are both such
    // names, so one step from 0 has to skip two entries and stops at 3.
    f.config.time_attack_player = 0;
    f.menu.set_page(Page::timeattack);
    press(f.menu, "PLAYER", +1);
    EXPECT_EQ(f.config.time_attack_player, 3);
    EXPECT_EQ(value(f.menu, "PLAYER"), "D");
    f.menu.character_names = {"ONLY"};
    f.menu.set_page(Page::timeattack);
    EXPECT_EQ(value(f.menu, "PLAYER"), "ZELLET BEE");
    // An index outside the list shows an empty text.
    f.config.time_attack_player = 9;
    EXPECT_EQ(value(f.menu, "PLAYER"), "");
}

TEST(StagePages, PlaceholdersOnlyLeaveTheIndex) {
    StageFixture f;
    f.menu.character_names = std::vector<std::string>(8, "***");
    f.config.time_attack_player = 3;
    f.menu.set_page(Page::timeattack);
    // There is no real name to stop at, so the search must end after one round and keep the index
    // it had; looking until a name turns up would never finish.
    press(f.menu, "PLAYER", +1);
    EXPECT_EQ(f.config.time_attack_player, 3);
}

TEST(StagePages, NoneCycleForOnePlayerInTheAttractions) {
    StageFixture f;
    f.config.level_select_place = 2;
    f.config.level_select_twyne = 7;
    f.config.level_select_no_partner = false;
    f.menu.set_page(Page::levelselect);
    // For the partner, NONE sits between the last character and the first, as one more stop in the
    // ring. It is kept in its own flag, so the character index stays at 7 while NONE is shown.
    press(f.menu, "TWYNE", +1);  // last -> NONE
    EXPECT_TRUE(f.config.level_select_no_partner);
    EXPECT_EQ(f.config.level_select_twyne, 7);
    EXPECT_EQ(value(f.menu, "TWYNE"), "NONE");
    EXPECT_TRUE(f.menu.showcase_no_partner());
    press(f.menu, "TWYNE", +1);  // NONE -> first
    EXPECT_FALSE(f.config.level_select_no_partner);
    EXPECT_EQ(f.config.level_select_twyne, 0);
    press(f.menu, "TWYNE", -1);  // first -> NONE
    EXPECT_TRUE(f.config.level_select_no_partner);
    EXPECT_EQ(f.config.level_select_twyne, 0);
    // Leaving NONE depends only on the direction and not on the index kept beside it: the index is
    // 0 here, yet a step down goes to 7.
    press(f.menu, "TWYNE", -1);  // NONE -> last
    EXPECT_FALSE(f.config.level_select_no_partner);
    EXPECT_EQ(f.config.level_select_twyne, 7);
    press(f.menu, "TWYNE", -1);
    EXPECT_EQ(f.config.level_select_twyne, 6);
    EXPECT_FALSE(f.config.level_select_no_partner);
}

TEST(StagePages, StoredNoneWithTwoPlayersOrOutsideTheAttractions) {
    struct Case {
        char const* name;
        int place;
        bool two_players;
    };
    // Each case breaks just one condition for offering NONE: the first has two players, and the
    // other two are places where it isn't offered.
    constexpr Case kCases[] = {{"two players", 1, true}, {"training", 5, false}, {"hub", 7, false}};
    for (Case const& c : kCases) {
        StageFixture f;
        f.config.level_select_place = c.place;
        // The level has to exist in the place, or START would refuse the stage and the hook would
        // never run.
        f.config.level_select_level = quarvel::level_select::first_level(c.place);
        f.config.level_select_two_players = c.two_players;
        f.config.level_select_twyne = 3;
        f.config.level_select_no_partner = true;
        f.menu.set_page(Page::levelselect);
        // The stored flag is still true. It is overruled when read, so both the row and START use
        // character 3.
        EXPECT_FALSE(f.menu.showcase_no_partner()) << c.name;
        EXPECT_EQ(value(f.menu, "TWYNE"), "ZELLET BEE") << c.name;
        press(f.menu, "START", 0);
        // This check stops the test at once on failure, because the next line reads the first
        // entry.
        ASSERT_EQ(f.no_partner.size(), 1u) << c.name;
        EXPECT_FALSE(f.no_partner[0]) << c.name;
        // The next step clears the stored NONE and steps as usual.
        f.menu.set_page(Page::levelselect);
        // START closed the menu, so the page was opened again first. The step clears the flag and
        // moves from 3 to 4 in one press, so the old NONE doesn't cost an extra step.
        press(f.menu, "TWYNE", +1);
        EXPECT_FALSE(f.config.level_select_no_partner) << c.name;
        EXPECT_EQ(f.config.level_select_twyne, 4) << c.name;
    }
}

TEST(StagePages, BestTimeShowsDashesAndIsPassedOver) {
    StageFixture f;
    f.config.time_attack_place = 1;
    f.config.time_attack_level = 2;
    f.menu.set_page(Page::timeattack);
    EXPECT_EQ(value(f.menu, "BEST TIME"), "--");
    EXPECT_TRUE(f.menu.items[5].skip);
    // Row 4 is TWYNE and row 5 is BEST TIME, which is only for reading, so one move ends on row 6.
    f.menu.cursor = 4;
    f.menu.move(+1);
    EXPECT_EQ(f.menu.cursor, 6);
    // Saves a time for the same place and level the page shows. The row looks it up on each read,
    // so the dashes give way to the time without a rebuild.
    EXPECT_TRUE(quarvel::record_best(f.config, 1, 2, 3726));
    EXPECT_EQ(value(f.menu, "BEST TIME"), quarvel::stage_select::format_time(3726));
    EXPECT_NE(value(f.menu, "BEST TIME"), "--");
}

TEST(StagePages, StartRefusesAnInvalidStageAndClosesBeforeTheHook) {
    StageFixture f;
    f.menu.set_page(Page::timeattack);
    // The valid times are 0, 2, 4 and 6. Since the value is set after the page was built, START
    // itself has to refuse it: no hook call, and the menu stays open.
    f.config.time_attack_time = 3;  // no such time of day
    press(f.menu, "START", 0);
    EXPECT_TRUE(f.started.empty());
    EXPECT_EQ(f.menu.page, Page::timeattack);
    f.config.time_attack_time = 4;
    // Place, level, time, player and partner all get different numbers, so two fields swapped on
    // the way into the request would show up below.
    f.config.time_attack_place = 3;
    f.config.time_attack_level = 5;
    f.config.time_attack_player = 6;
    f.config.time_attack_twyne = 0;
    f.config.time_attack_two_players = true;
    press(f.menu, "START", 0);
    ASSERT_EQ(f.started.size(), 1u);
    EXPECT_EQ(f.pages_at_start[0], "closed");
    EXPECT_EQ(f.menu.page, Page::none);
    Request const& r = f.started[0];
    EXPECT_EQ(r.place, 3);
    EXPECT_EQ(r.level, 5);
    EXPECT_EQ(r.time, 4);
    EXPECT_EQ(r.leader, 6);
    EXPECT_EQ(r.partner, 0);
    EXPECT_TRUE(r.second_player);

    StageFixture g;
    g.menu.set_page(Page::levelselect);
    // Building the page would have mended this level, so it is set afterwards to reach the check
    // in START.
    g.config.level_select_level = 7;  // DRAVEL has no level 7
    press(g.menu, "START", 0);
    EXPECT_TRUE(g.started.empty());
    EXPECT_EQ(g.menu.page, Page::levelselect);
    g.config.level_select_place = 10;
    g.config.level_select_level = 2;
    g.config.level_select_no_partner = true;
    press(g.menu, "START", 0);
    ASSERT_EQ(g.started.size(), 1u);
    EXPECT_EQ(g.pages_at_start[0], "closed");
    EXPECT_EQ(g.started[0].place, 10);
    EXPECT_FALSE(g.no_partner[0]);  // NONE is not offered in the special stage
}

TEST(StagePages, StartPassesNoneWhereItIsOffered) {
    StageFixture f;
    // In contrast to the cases where a stored NONE is overruled, this place offers it, so the flag
    // must reach the hook unchanged.
    f.config.level_select_place = 4;
    f.config.level_select_level = 1;
    f.config.level_select_no_partner = true;
    f.menu.set_page(Page::levelselect);
    press(f.menu, "START", 0);
    ASSERT_EQ(f.no_partner.size(), 1u);
    EXPECT_TRUE(f.no_partner[0]);
}

TEST(StagePages, BackGoesToTheReturnPage) {
    StageFixture f;
    f.menu.set_page(Page::front);
    f.menu.set_page(Page::levelselect);
    press(f.menu, "BACK", 0);
    EXPECT_EQ(f.menu.page, Page::front);
}

TEST(StagePages, LevelQueries) {
    StageFixture f;
    f.config.level_select_place = 9;  // the bonus stage shows "-"
    f.config.level_select_level = 0;
    f.menu.set_page(Page::levelselect);
    // The row shows a dash for this place, while asking for the label of the same level gives "1".
    // The row's text and the label query are therefore not interchangeable.
    EXPECT_EQ(value(f.menu, "LEVEL"), "-");
    EXPECT_EQ(f.menu.showcase_level_label(0), "1");
    EXPECT_EQ(f.menu.showcase_levels(), (std::vector<int>{0}));
    f.config.level_select_place = 10;
    // Labels in this place are one above the stored level, so 2 reads "3". In the place used at
    // the end of this test, level 3 reads "3", with nothing added.
    EXPECT_EQ(f.menu.showcase_level_label(2), "3");
    EXPECT_EQ(f.menu.showcase_levels(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    f.config.level_select_place = 8;  // not offered: normalised to place 0
    f.menu.set_page(Page::levelselect);
    EXPECT_EQ(f.config.level_select_place, 0);
    f.config.time_attack_place = 5;
    f.menu.set_page(Page::timeattack);
    EXPECT_EQ(f.menu.showcase_levels(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(f.menu.showcase_level_label(3), "3");
}

TEST(StagePages, PlayersRowToggles) {
    StageFixture f;
    f.menu.set_page(Page::timeattack);
    EXPECT_EQ(value(f.menu, "PLAYERS"), "1 PLAYER");
    // There are only two states, so Left and Right do the same, and Enter brings the row back to
    // one player.
    press(f.menu, "PLAYERS", -1);
    EXPECT_EQ(value(f.menu, "PLAYERS"), "2 PLAYERS");
    EXPECT_TRUE(f.config.time_attack_two_players);
    press(f.menu, "PLAYERS", 0);  // Enter steps a value row by +1
    EXPECT_FALSE(f.config.time_attack_two_players);
}

}  // namespace stage_pages
