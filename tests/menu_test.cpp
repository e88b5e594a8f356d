// The menu driven with fake hooks that record their calls: the page table and
// page switching, keys, buttons, touches and text editing, and the list, main
// and front pages drawn by a software renderer and read back.
#include "frontend/menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "runtime/achievements.h"
#include "runtime/config.h"
#include "runtime/mod_packs.h"
#include "tests/support/golden.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::Menu;
using Page = Menu::Page;

// gtest runs SetUp once before the first test and TearDown once after the last, so SDL video is
// initialised a single time for the whole binary. Registration happens during static
// initialisation, before main starts the tests, and gtest takes ownership of the object, so
// nothing here deletes it.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Hooks that count their calls by name.
struct Calls {
    // Names stay in call order, so a test can look at the last entry as well as at a count.
    std::vector<std::string> log;
    int count(std::string const& name) const {
        int n = 0;
        for (auto const& entry : log) n += entry == name ? 1 : 0;
        return n;
    }
};

// The hooks hold a reference to calls, so it must stay alive as long as the menu can still fire
// one. Hooks that are not set here, such as newer_version and mod_packs, keep their default, and a
// test that needs them sets its own.
void fake_hooks(Menu& menu, Calls& calls) {
    // The inner function copies the name pointer because the parameter is gone once record
    // returns; the pointer itself stays valid since the arguments are string literals.
    auto record = [&calls](char const* name) {
        return [&calls, name] { calls.log.push_back(name); };
    };
    menu.hooks.quit = record("quit");
    menu.hooks.start_game = record("start_game");
    menu.hooks.back_to_title = record("back_to_title");
    menu.hooks.front_closed = record("front_closed");
    menu.hooks.end_intro = record("end_intro");
    menu.hooks.reload_mods = record("reload_mods");
    menu.hooks.open_release_page = record("open_release_page");
}

// A row with a value and a change function. The value is a constant "ON", and change only notes
// the direction it was given, so a test reads from seen what Enter, an arrow or a tap passed on.
// seen is borrowed and must outlive the row. With enter_zero set, Enter passes 0 instead of 1.
Menu::Item value_row(std::string label, std::vector<int>* seen, bool enter_zero = false) {
    Menu::Item item;
    item.label = std::move(label);
    item.value = [] { return std::string("ON"); };
    item.change = [seen](int dir) { seen->push_back(dir); };
    item.enter_zero = enter_zero;
    return item;
}

// A row with neither value nor change function. skip marks a row that the selection passes over.
Menu::Item plain_row(std::string label, bool skip = false) {
    Menu::Item item;
    item.label = std::move(label);
    item.skip = skip;
    return item;
}

// ---- Model ----

TEST(MenuModel, NamesAndParents) {
    // parent is the fixed answer of parent_of. Page::none there does not mean that backing out
    // closes the menu: music, awards and options choose their way back at run time, as later tests
    // show.
    struct Case {
        Page page;
        char const* name;
        Page parent;
    };
    constexpr Case kCases[] = {
        {Page::front, "front", Page::none},         {Page::main, "main", Page::none},
        {Page::options, "options", Page::none},     {Page::video, "video", Page::options},
        {Page::sound, "sound", Page::options},      {Page::input, "input", Page::options},
        {Page::extras, "extras", Page::options},    {Page::controls, "controls", Page::none},
        {Page::keys, "keys", Page::controls},       {Page::timeattack, "timeattack", Page::none},
        {Page::awards, "awards", Page::none},       {Page::cheats, "cheats", Page::extras},
        {Page::states, "states", Page::none},       {Page::statekeys, "statekeys", Page::controls},
        {Page::lobby, "lobby", Page::extras},       {Page::mods, "mods", Page::extras},
        {Page::modinfo, "modinfo", Page::mods},     {Page::music, "music", Page::none},
        {Page::speedrun, "speedrun", Page::extras}, {Page::gameplay, "gameplay", Page::options},
        {Page::netplay, "netplay", Page::none},     {Page::levelselect, "levelselect", Page::none},
    };
    for (Case const& c : kCases) {
        Menu menu;
        menu.page = c.page;
        EXPECT_EQ(menu.page_name(), c.name);
        EXPECT_EQ(Menu::parent_of(c.page), c.parent) << c.name;
        // Of the pages in the table, main and awards are not list pages, and main alone is a row
        // page, so awards is neither.
        EXPECT_EQ(Menu::is_list_page(c.page), c.page != Page::main && c.page != Page::awards)
            << c.name;
        EXPECT_EQ(Menu::is_row_page(c.page), c.page == Page::main) << c.name;
    }
    Menu menu;
    EXPECT_EQ(menu.page_name(), "");
    // A number without a page name must give an empty string, the same answer as for a closed
    // menu.
    menu.page = static_cast<Page>(23);
    EXPECT_EQ(menu.page_name(), "");
    EXPECT_FALSE(Menu::is_list_page(Page::none));
}

// The keys page needs a player and a device, so it is reached through keys1, keys2, pad1 and pad2,
// while the bare name "keys" is refused. A new menu for each name keeps one page's state from
// hiding a failure of the next.
TEST(MenuModel, ShowPageTakesEveryNameButKeysAndModinfo) {
    char const* const names[] = {"front",    "main",      "options",    "video",      "sound",
                                 "input",    "extras",    "controls",   "keys1",      "keys2",
                                 "pad1",     "pad2",      "timeattack", "awards",     "cheats",
                                 "states",   "statekeys", "lobby",      "mods",       "music",
                                 "speedrun", "gameplay",  "netplay",    "levelselect"};
    for (char const* name : names) {
        Menu menu;
        EXPECT_TRUE(menu.show_page(name)) << name;
        EXPECT_TRUE(menu.is_open()) << name;
    }
    // A refused name must leave the menu as it was. Page and cursor are therefore given values
    // that a page change would have replaced: set_page would put the cursor back to 0.
    for (char const* name : {"keys", "modinfo", "", "nonesuch"}) {
        Menu menu;
        menu.page = Page::video;
        menu.cursor = 3;
        EXPECT_FALSE(menu.show_page(name)) << name;
        EXPECT_EQ(menu.page, Page::video) << name;
        EXPECT_EQ(menu.cursor, 3) << name;
    }
    Menu menu;
    // The digit in the name counts from one and keys_player from zero: "pad2" gives player 1 and
    // the title "2P GAMEPAD".
    ASSERT_TRUE(menu.show_page("pad2"));
    EXPECT_EQ(menu.page, Page::keys);
    EXPECT_TRUE(menu.keys_pad);
    EXPECT_EQ(menu.keys_player, 1);
    EXPECT_EQ(menu.list_title(), "2P GAMEPAD");
    ASSERT_TRUE(menu.show_page("keys1"));
    EXPECT_FALSE(menu.keys_pad);
    EXPECT_EQ(menu.keys_player, 0);
    EXPECT_EQ(menu.list_title(), "1P KEYBOARD");
    EXPECT_FALSE(menu.start_pressed);
    // Showing the front page by name counts as having answered PUSH START, so its rows can be used
    // at once.
    ASSERT_TRUE(menu.show_page("front"));
    EXPECT_TRUE(menu.start_pressed);
    menu.page = Page::modinfo;
    EXPECT_EQ(menu.list_title(), "MOD");
}

// The edit writes straight into the caller's string. A page change ends the edit without undoing
// it, so the typed "3" stays and "12" becomes "123", but the done action does not run.
TEST(MenuModel, PageChangeDropsAnEditWithoutItsDoneAction) {
    Menu menu;
    menu.set_page(Page::options);
    std::string text = "12";
    int done = 0;
    menu.begin_edit(&text, "0123456789", 5, [&done] { ++done; });
    ASSERT_TRUE(menu.on_text("3"));
    // Cursor, capture, pending confirmation and lines are all set to something other than their
    // empty state, so the checks after set_page prove that it resets them.
    menu.cursor = 2;
    menu.capture = "a";
    menu.confirm_pending = true;
    menu.lines = {"x"};
    menu.set_page(Page::video);
    EXPECT_EQ(menu.edit_target, nullptr);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(text, "123");
    EXPECT_EQ(menu.cursor, 0);
    EXPECT_TRUE(menu.capture.empty());
    EXPECT_FALSE(menu.confirm_pending);
    EXPECT_TRUE(menu.lines.empty());
    // Closing confirms an edit instead.
    menu.begin_edit(&text, "0123456789", 5, [&done] { ++done; });
    // Unlike a page change, close runs the done action before the menu goes away.
    menu.close();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(menu.page_name(), "");
}

// parent_of gives none for the music page, so its way back is kept in music_back, taken from the
// page that was left on entry.
TEST(MenuModel, MusicBackFollowsWhereTheMusicPageWasOpened) {
    Menu menu;
    menu.open_front();
    menu.set_page(Page::music);
    EXPECT_EQ(menu.music_back, Page::front);
    // Storing the page being left without a check would make music its own way back here, and
    // backing out would then lead nowhere.
    menu.set_page(Page::music);  // re-entry keeps it
    EXPECT_EQ(menu.music_back, Page::front);
    menu.back_out();
    EXPECT_EQ(menu.page, Page::front);
    menu.set_page(Page::sound);
    menu.set_page(Page::music);
    EXPECT_EQ(menu.music_back, Page::sound);
    menu.back_out();
    EXPECT_EQ(menu.page, Page::sound);
}

// The mods and modinfo pages count as one area: moving between them keeps the change flag and
// fires nothing. Leaving the area reloads and clears the flag, so the next page change does not
// reload a second time.
TEST(MenuModel, LeavingTheModsPagesReloadsOnce) {
    Menu menu;
    Calls calls;
    fake_hooks(menu, calls);
    menu.set_page(Page::mods);
    menu.mods_changed = true;
    menu.set_page(Page::modinfo);
    menu.set_page(Page::mods);
    EXPECT_EQ(calls.count("reload_mods"), 0);
    EXPECT_TRUE(menu.mods_changed);
    menu.set_page(Page::video);
    EXPECT_EQ(calls.count("reload_mods"), 1);
    EXPECT_FALSE(menu.mods_changed);
    menu.set_page(Page::extras);
    EXPECT_EQ(calls.count("reload_mods"), 1);
    // The menu is on extras here, not on a mods page, so this shows that close looks at the flag
    // itself and not at the page it closes from.
    menu.mods_changed = true;
    menu.close();
    EXPECT_EQ(calls.count("reload_mods"), 2);
}

// A fade_start of 0 means that no fade is running, which is why a running fade must hold some
// other value.
TEST(MenuModel, FadeStartsOnPageChangesOnly) {
    Menu menu;
    menu.set_page(Page::main);
    EXPECT_EQ(menu.fade_start, 0u);  // fades off
    menu.fade_enabled = true;
    menu.set_page(Page::options);
    EXPECT_NE(menu.fade_start, 0u);
    // Counted frames, not SDL ticks, from here: a tick count can happen to
    // equal any value the test would put in fade_start.
    menu.fade_frames = 41;
    // 5 is a marker: if setting the same page restarted the fade, it would be overwritten.
    menu.fade_start = 5;
    menu.set_page(Page::options);  // the same page: no restart
    EXPECT_EQ(menu.fade_start, 5u);
    menu.set_page(Page::video);
    // The stored start is the frame count plus one, 41 giving 42. A fade that begins at frame 0 is
    // then stored as 1 and cannot be mistaken for no fade.
    EXPECT_EQ(menu.fade_start, 42u);
}

// Hits with a negative row are touch targets that belong to no row: -1 is the full-screen target
// of the front page, -2 and -3 are the scroll buttons. They are mixed in between the real rows
// here, and what is left must keep its recorded order.
TEST(MenuModel, DrawnRowsLeaveOutNegativeRows) {
    Menu menu;
    for (int row : {0, -1, 1, -2, -3, 2}) {
        Menu::Hit hit;
        hit.rect = {static_cast<float>(row), 0, 1, 1};
        hit.row = row;
        menu.hits.push_back(hit);
    }
    auto const rows = menu.drawn_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, 0);
    EXPECT_EQ(rows[1].first, 1);
    EXPECT_EQ(rows[2].first, 2);
}

TEST(MenuModel, ZoomAndSelectionQueries) {
    Menu menu;
    quarvel::Config config;
    menu.config = &config;
    // The setting differs from 0 so that the closed menu's zoom of 0 cannot come from the config.
    config.video_menu_size = 2;
    EXPECT_EQ(menu.zoom(), 0);  // closed
    menu.set_page(Page::options);
    EXPECT_EQ(menu.zoom(), 2);
    // -1 stands for no choice made, and the zoom then comes from menu_size_default.
    config.video_menu_size = -1;
    EXPECT_EQ(menu.zoom(), quarvel::menu_size_default());
    EXPECT_EQ(menu.selected_label(), "VIDEO");
    EXPECT_EQ(menu.selected_value(), "");
    // The cursor is a public field and can point past the rows, so the label query has to check it
    // and give an empty string.
    menu.cursor = 99;
    EXPECT_EQ(menu.selected_label(), "");
    menu.refresh();  // not a mods page: rows stay, cursor unclamped only by refresh
    // Six option rows make 5 the last valid index, which is where refresh brings the 99.
    EXPECT_EQ(menu.cursor, 5);
}

TEST(MenuModel, FrontMainAndOptionsRows) {
    Menu menu;
    Calls calls;
    fake_hooks(menu, calls);
    menu.open_front();
    std::vector<std::string> labels;
    for (auto const& item : menu.items) labels.push_back(item.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"START GAME", "TIME ATTACK", "LEVEL SELECT", "OPTIONS",
                                        "CONTROLS", "MUSIC PLAYER", "AWARDS", "NETPLAY", "QUIT"}));
    // With a newer version reported, an extra row comes in second place and moves the rows after
    // it down by one.
    menu.hooks.newer_version = [] { return std::string("1.2"); };
    menu.cursor = 3;  // OPTIONS
    // The selection follows its row and not its index: OPTIONS was row 3 and is row 4 after the
    // insertion, so the cursor must move along.
    menu.front_changed();
    ASSERT_EQ(menu.items.size(), 10u);
    EXPECT_EQ(menu.items[1].label, "NEW VERSION 1.2");
    EXPECT_EQ(menu.selected_label(), "OPTIONS");
    EXPECT_EQ(menu.cursor, 4);
    menu.cursor = 1;
    menu.activate(0);
    EXPECT_EQ(calls.count("open_release_page"), 1);
    // OPTIONS' BACK returns where the options were reached from.
    menu.cursor = 4;
    menu.activate(0);
    EXPECT_EQ(menu.page, Page::options);
    // Row 5 is the last of the six option rows, BACK. It leads to the front page this time and to
    // main below, though parent_of gives none for options.
    menu.cursor = 5;
    menu.activate(0);
    EXPECT_EQ(menu.page, Page::front);
    menu.set_page(Page::main);
    menu.cursor = 2;
    menu.activate(0);
    ASSERT_EQ(menu.page, Page::options);
    menu.cursor = 5;
    menu.activate(0);
    EXPECT_EQ(menu.page, Page::main);
    menu.cursor = 6;  // BACK TO TITLE
    menu.activate(0);
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(calls.count("back_to_title"), 1);
    // START GAME closes before its hook.
    menu.open_front();
    // The hook notes whether the menu is still open at the moment it is called, so the single
    // "closed" entry proves the order and not just the end state.
    menu.hooks.start_game = [&menu, &calls] {
        calls.log.push_back(menu.is_open() ? "open" : "closed");
    };
    menu.activate(0);
    EXPECT_EQ(calls.count("closed"), 1);
}

// ---- Input ----

TEST(MenuInput, MoveSkipsRowsAndWraps) {
    // B and D are skipped. From A a step down lands on C, the next passes D and wraps to A, and a
    // step up from A wraps past D back to C.
    Menu menu;
    menu.page = Page::video;
    menu.items = {plain_row("A"), plain_row("B", true), plain_row("C"), plain_row("D", true)};
    menu.move(1);
    EXPECT_EQ(menu.cursor, 2);
    menu.move(1);
    EXPECT_EQ(menu.cursor, 0);
    menu.move(-1);
    EXPECT_EQ(menu.cursor, 2);
    // With no row to land on, the search must still end and leave the cursor where it was.
    menu.items = {plain_row("A", true), plain_row("B", true)};
    menu.cursor = 1;
    menu.move(1);
    EXPECT_EQ(menu.cursor, 1);
    // With a single selectable row, a step in either direction goes round the list and comes back
    // to it.
    menu.items = {plain_row("A", true), plain_row("B"), plain_row("C", true)};
    for (int i = 0; i < 3; ++i) {
        menu.move(i % 2 == 0 ? 1 : -1);
        EXPECT_EQ(menu.cursor, 1);
    }
    // A move withdraws a pending confirmation even on an empty list, where wrapping by the row
    // count would otherwise divide by zero.
    menu.confirm_pending = true;
    menu.items.clear();
    menu.move(1);
    EXPECT_FALSE(menu.confirm_pending);
}

// On a value row Enter steps forward with 1 and the arrows pass -1 and 1; a row with enter_zero
// gets 0 from Enter. A row without a value runs with 0 on Space, while the arrows are taken by the
// menu but do not run it.
TEST(MenuInput, EnterAndArrowsOnValueAndActionRows) {
    Menu menu;
    menu.page = Page::video;
    std::vector<int> seen;
    std::vector<int> zero;
    std::vector<int> action;
    Menu::Item act = plain_row("GO");
    act.change = [&action](int dir) { action.push_back(dir); };
    menu.items = {value_row("A", &seen), value_row("B", &zero, true), act};
    EXPECT_TRUE(menu.on_key(SDLK_RETURN));
    EXPECT_TRUE(menu.on_key(SDLK_LEFT));
    EXPECT_TRUE(menu.on_key(SDLK_RIGHT));
    EXPECT_EQ(seen, (std::vector<int>{1, -1, 1}));
    menu.cursor = 1;
    EXPECT_TRUE(menu.on_key(SDLK_KP_ENTER));
    EXPECT_EQ(zero, (std::vector<int>{0}));
    menu.cursor = 2;
    EXPECT_TRUE(menu.on_key(SDLK_LEFT));
    EXPECT_TRUE(menu.on_key(SDLK_RIGHT));
    EXPECT_TRUE(menu.on_key(SDLK_SPACE));
    EXPECT_EQ(action, (std::vector<int>{0}));
}

// The row's function calls set_page, which replaces the rows, and goes on using its captures
// afterwards. activate must therefore keep the function alive itself and not run it in place
// inside items.
TEST(MenuInput, ARowThatChangesThePageRunsSafely) {
    Menu menu;
    menu.page = Page::video;
    Menu::Item item = plain_row("GO");
    std::string const tail(64, 'x');  // a capture the destroyed function would lose
    item.change = [&menu, tail](int) {
        menu.set_page(Page::awards);
        // Pushed after set_page, since the page change clears the lines.
        menu.lines.push_back(tail);
    };
    menu.items = {item};
    menu.activate(0);
    EXPECT_EQ(menu.page, Page::awards);
    ASSERT_EQ(menu.lines.size(), 1u);
    EXPECT_EQ(menu.lines[0], tail);
}

// The main page lies on its side: left and right move the selection, up and down are accepted
// without effect. From 1, two steps left go to 0 and then wrap to 7, the last of eight entries.
TEST(MenuInput, KeysByPage) {
    Menu menu;
    menu.set_page(Page::main);
    EXPECT_TRUE(menu.on_key(SDLK_DOWN));
    EXPECT_TRUE(menu.on_key(SDLK_UP));
    EXPECT_EQ(menu.cursor, 0);
    EXPECT_TRUE(menu.on_key(SDLK_RIGHT));
    EXPECT_EQ(menu.cursor, 1);
    EXPECT_TRUE(menu.on_key(SDLK_LEFT));
    EXPECT_TRUE(menu.on_key(SDLK_LEFT));
    EXPECT_EQ(menu.cursor, 7);
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_DPAD_UP));
    EXPECT_EQ(menu.cursor, 7);
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_DPAD_RIGHT));
    EXPECT_EQ(menu.cursor, 0);

    // The awards page has nothing to activate, so the confirming keys leave it for main. set_page
    // in the loop opens it again for each key.
    for (unsigned key : {SDLK_RETURN, SDLK_SPACE, SDLK_KP_ENTER}) {
        menu.set_page(Page::awards);
        EXPECT_TRUE(menu.on_key(key));
        EXPECT_EQ(menu.page, Page::main) << key;
    }
    menu.set_page(Page::awards);
    // On the awards page down scrolls the content by one instead of moving a selection.
    EXPECT_TRUE(menu.on_key(SDLK_DOWN));
    EXPECT_EQ(menu.scroll, 1);
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_EQ(menu.page, Page::main);

    menu.set_page(Page::video);
    EXPECT_TRUE(menu.on_key(SDLK_ESCAPE));
    EXPECT_EQ(menu.page, Page::options);
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_EQ(menu.page, Page::main);
    EXPECT_TRUE(menu.on_key(SDLK_ESCAPE));
    EXPECT_FALSE(menu.is_open());
    // False means that the closed menu did not take the event, so the caller can hand it on. An
    // open menu answers true even for keys that do nothing.
    EXPECT_FALSE(menu.on_key(SDLK_RETURN));
    EXPECT_FALSE(menu.on_pad(SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_FALSE(menu.on_touch_down(1, 1));
    EXPECT_FALSE(menu.on_touch_up());
    EXPECT_FALSE(menu.on_pad_trigger("lefttrigger"));
}

// The same button has two meanings. Without a capture it backs out one page, from video to options
// to main; while a capture waits it is stored as the new binding and the page stays.
TEST(MenuInput, TheMenuButtonBacksOutOnePageAndIsCapturedDuringACapture) {
    Menu menu;
    quarvel::Config config;
    menu.config = &config;
    config.input_menu_button = "leftstick";
    menu.set_page(Page::main);
    menu.set_page(Page::options);
    menu.set_page(Page::video);
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_LEFT_STICK));
    EXPECT_EQ(menu.page, Page::options);
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_LEFT_STICK));
    EXPECT_EQ(menu.page, Page::main);

    ASSERT_TRUE(menu.show_page("pad1"));
    menu.capture = "a";
    // The rewind function already uses the button that is about to be bound. Binding it to "a"
    // takes it away there and leaves "none", so that one button does not serve both.
    config.input_rewind_button = "leftstick";
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_LEFT_STICK));
    EXPECT_EQ(menu.page, Page::keys);
    EXPECT_TRUE(menu.capture.empty());
    EXPECT_EQ(config.input_pads["a"], "leftstick");
    EXPECT_EQ(config.input_rewind_button, "none");
    // Keyboard keys go to the key map of the keyboard page.
    ASSERT_TRUE(menu.show_page("keys2"));
    menu.capture = "b";
    EXPECT_TRUE(menu.on_key(SDLK_X));
    EXPECT_EQ(config.input_keys2["b"], "X");
    // A fixed key setting: Escape cancels, a key is stored.
    menu.capture = "rewind";
    // Escape ends the capture and nothing more: it is not stored as a key, and it does not back
    // out of the page as it would without a capture.
    EXPECT_TRUE(menu.on_key(SDLK_ESCAPE));
    EXPECT_TRUE(menu.capture.empty());
    EXPECT_EQ(menu.page, Page::keys);
    menu.capture = "rewind";
    EXPECT_TRUE(menu.on_key(SDLK_F3));
    EXPECT_EQ(config.input_rewind_key, "F3");
}

// With past_intro false, open_front waits for PUSH START. Other keys and buttons are still taken,
// so they return true, but they change nothing and call no hook.
TEST(MenuInput, BeforePushStartOnlyTheStartKeysAct) {
    Menu menu;
    Calls calls;
    fake_hooks(menu, calls);
    menu.past_intro = false;
    menu.open_front();
    EXPECT_TRUE(menu.on_key(SDLK_X));
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_NORTH));
    EXPECT_FALSE(menu.start_pressed);
    EXPECT_EQ(calls.log.size(), 0u);
    EXPECT_TRUE(menu.on_key(SDLK_DOWN));
    EXPECT_TRUE(menu.start_pressed);
    EXPECT_EQ(calls.count("end_intro"), 1);
    EXPECT_EQ(menu.cursor, 0);  // the answer does not move the selection
    // Opening the front page again asks for PUSH START again, since past_intro is still false.
    menu.open_front();
    EXPECT_FALSE(menu.start_pressed);
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_TRUE(menu.start_pressed);
    EXPECT_EQ(calls.count("end_intro"), 2);
    // The press that answers PUSH START is used up by it; otherwise the same press would go on to
    // activate START GAME, the selected row.
    EXPECT_EQ(calls.count("start_game"), 0);
    menu.open_front();
    EXPECT_TRUE(menu.on_key(SDLK_ESCAPE));
    EXPECT_FALSE(menu.is_open());
    // front_closed is the last call of the closing; nothing may follow it.
    ASSERT_EQ(calls.log.back(), "front_closed");
    menu.open_front();
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_EAST));
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(calls.count("front_closed"), 2);
}

// edit_key takes action numbers: 3 and 4 step the last character forward and back through the
// allowed ones, 5 appends a copy of it. On an empty text 3 starts with the first allowed
// character. Both directions wrap, so 4 turns "0" into "9" and 3 turns it back.
TEST(MenuInput, TextEditing) {
    Menu menu;
    menu.page = Page::netplay;
    std::string text;
    menu.begin_edit(&text, "0123456789", 4, {});
    EXPECT_TRUE(menu.edit_key(3));
    EXPECT_EQ(text, "0");
    EXPECT_TRUE(menu.edit_key(4));
    EXPECT_EQ(text, "9");
    EXPECT_TRUE(menu.edit_key(3));
    EXPECT_EQ(text, "0");
    text.clear();
    // Characters outside the allowed set are dropped one by one, so the digits of a mixed text
    // still get in.
    EXPECT_TRUE(menu.on_text("12ab"));
    EXPECT_EQ(text, "12");
    EXPECT_TRUE(menu.on_key(SDLK_RIGHT));  // adds a copy of the last character
    EXPECT_EQ(text, "122");
    // Three characters are there and the limit is four, so the 7 fits and the 8 and 9 are dropped.
    EXPECT_TRUE(menu.on_text("789"));
    EXPECT_EQ(text, "1227");  // at most four
    EXPECT_TRUE(menu.edit_key(5));
    EXPECT_EQ(text, "1227");
    EXPECT_TRUE(menu.on_key(SDLK_BACKSPACE));
    EXPECT_EQ(text, "122");
    // Cancel brings back the text from the moment of begin_edit, which was empty, and the Escape
    // does not leave the page as well.
    EXPECT_TRUE(menu.on_key(SDLK_ESCAPE));  // cancel restores
    EXPECT_EQ(text, "");
    EXPECT_EQ(menu.page, Page::netplay);
    // Without an edit, on_text reports that it did not take the text, while edit_key below still
    // answers true.
    EXPECT_FALSE(menu.on_text("1"));
    EXPECT_TRUE(menu.edit_key(2));  // nothing edited: nothing happens

    std::string name = "x";
    int done = 0;
    menu.begin_edit(&name, "abcdefghijklmnopqrstuvwxyz", 8, [&done] { ++done; });
    // The allowed set has lower case letters only, so typed capitals are converted before they are
    // checked and not dropped.
    EXPECT_TRUE(menu.on_text("ABC"));
    EXPECT_EQ(name, "xabc");
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(menu.edit_target, nullptr);
    // The picker with no allowed characters does nothing.
    menu.begin_edit(&name, "", 8, {});
    // There is no character to step to, so the picker must neither index the empty set nor wrap by
    // its size of 0. Even the copy of the last character is refused.
    EXPECT_TRUE(menu.edit_key(3));
    EXPECT_TRUE(menu.edit_key(5));
    EXPECT_EQ(name, "xabc");
}

// The first tap on an unselected row selects it and changes nothing. Once it is selected, a tap
// inside the previous zone passes -1 and one elsewhere in the row passes 1. The zone runs from 50
// up to but not including 70.
TEST(MenuInput, TouchSelectsThenActivatesAndStepsBackInThePreviousZone) {
    Menu menu;
    menu.page = Page::video;
    std::vector<int> first;
    std::vector<int> second;
    menu.items = {value_row("A", &first), value_row("B", &second)};
    Menu::Hit a;
    a.rect = {0, 0, 100, 10};
    a.row = 0;
    a.prev_x = 50;
    a.prev_w = 20;
    Menu::Hit b = a;
    b.rect.y = 20;
    b.row = 1;
    menu.hits = {a, b};
    EXPECT_TRUE(menu.on_touch_down(10, 25));
    EXPECT_EQ(menu.cursor, 1);
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(menu.on_touch_down(60, 25));
    EXPECT_EQ(second, (std::vector<int>{-1}));
    EXPECT_TRUE(menu.on_touch_down(70, 30));  // the zone's right end is outside it
    EXPECT_EQ(second, (std::vector<int>{-1, 1}));
    // A tap that hit a row leaves a huge travel, and one that hit nothing starts at 0. The awards
    // page below takes the lift after a miss as a tap, which goes back.
    EXPECT_EQ(menu.touch_travel, 1e9f);
    EXPECT_TRUE(menu.on_touch_down(500, 500));
    EXPECT_EQ(menu.touch_travel, 0.0f);
    // A tap on the awards page that hits nothing goes back.
    menu.set_page(Page::awards);
    menu.hits.clear();
    EXPECT_TRUE(menu.on_touch_down(5, 5));
    EXPECT_TRUE(menu.on_touch_up());
    EXPECT_EQ(menu.page, Page::main);
}

// ---- Drawing ----

struct Kit : quarvel::testing::SoftwareKit {
    explicit Kit(int w, int h) : SoftwareKit(w, h) {}
    quarvel::achievements::Tracker awards;  // no definitions
    // Fills the frame with an opaque colour and leaves blending on, the state the menu's drawing
    // starts from.
    void clear(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    }
    // Draws one frame and reads it back. Drawing also changes the menu: it records the hits,
    // adjusts the scroll and ends a fade that has run out, so many tests call this for those
    // effects and drop the picture. Tests read ui.scale after a frame and not before, because the
    // zoom is handed over here. shade is the grey behind the menu.
    quarvel::testing::Picture frame(Menu& menu, std::uint8_t shade = 0) {
        ui.zoom = std::clamp(menu.zoom(), 0, 2);
        ui.begin_frame();
        clear(shade, shade, shade);
        menu.draw(ui, awards);
        ui.end_frame();
        return quarvel::testing::read_render_output(renderer);
    }
};

// Pixels are stored row by row. The alpha byte is masked off, so colours compare as 0xRRGGBB.
// Nothing checks the range: x and y must lie inside the picture.
std::uint32_t pixel(quarvel::testing::Picture const& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                    static_cast<std::size_t>(x)] &
           0xFFFFFF;
}

TEST(MenuDraw, PanelWidthIsWholeFortiesAndCapped) {
    Kit kit(1280, 720);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    menu.set_page(Page::options);
    (void)kit.frame(menu);
    float const s = kit.ui.scale;
    auto rows = menu.drawn_rows();
    ASSERT_EQ(rows.size(), 6u);
    // A row's hit is 48 units wider than the panel width being checked.
    float const pw = rows[0].second.w - 48 * s;
    // The 0.01 keeps a width that rounding left just below a multiple of 40 from giving a
    // remainder of nearly 40 units.
    EXPECT_NEAR(std::fmod(pw + 0.01f, 40 * s), 0.0f, 0.05f) << pw;
    EXPECT_GE(pw, 300 * s);
    menu.items[0].label = std::string(120, 'W');
    (void)kit.frame(menu);
    rows = menu.drawn_rows();
    // 560 is 14 times 40, so the cap keeps to the same grid.
    EXPECT_NEAR(rows[0].second.w - 48 * s, 560 * s, 0.05f);
}

TEST(MenuDraw, AStackedValueHitSpansBothLines) {
    Kit kit(640, 480);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    menu.set_page(Page::video);
    std::vector<int> seen;
    // The second row's 40 letter label and 30 letter value do not fit side by side at this width,
    // so the value goes on a line of its own below the label.
    menu.items = {value_row("SHORT", &seen), value_row(std::string(40, 'L'), &seen)};
    menu.items[1].value = [] { return std::string(30, 'V'); };
    (void)kit.frame(menu);
    auto const rows = menu.drawn_rows();
    ASSERT_EQ(rows.size(), 2u);
    float const s = kit.ui.scale;
    float const R = 16 * s + kit.ui.line_height(quarvel::ui::Font::Pixel);
    EXPECT_NEAR(rows[0].second.h, R, 0.01f);
    EXPECT_NEAR(rows[1].second.h, 2 * R, 0.01f);
    // The second row starts where the first one ends, so there is no dead strip between them for a
    // touch.
    EXPECT_NEAR(rows[1].second.y, rows[0].second.y + R, 0.01f);
}

TEST(MenuDraw, ALongPageKeepsTheCursorShownAndScrolls) {
    Kit kit(640, 360);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    menu.set_page(Page::video);
    // The rows are added to those the video page already has, so there are more than 40 and far
    // more than fit into 360 pixels.
    for (int i = 0; i < 40; ++i) menu.items.push_back(plain_row("ROW " + std::to_string(i)));
    (void)kit.frame(menu);
    auto has_hit = [&menu](int row) {
        for (auto const& hit : menu.hits) {
            if (hit.row == row) return true;
        }
        return false;
    };
    // -2 is the button that scrolls up and -3 the one that scrolls down. At the top of the list
    // only the second has anything to do.
    EXPECT_FALSE(has_hit(-2));
    EXPECT_TRUE(has_hit(-3));
    for (int i = 0; i < 30; ++i) {
        menu.move(1);
        (void)kit.frame(menu);
        auto const rows = menu.drawn_rows();
        ASSERT_FALSE(rows.empty());
        // The drawn rows must enclose the cursor after each step, and the first of them is the one
        // scroll points at.
        EXPECT_LE(rows.front().first, menu.cursor);
        EXPECT_GE(rows.back().first, menu.cursor);
        EXPECT_EQ(rows.front().first, menu.scroll);
        EXPECT_EQ(has_hit(-2), menu.scroll > 0);
    }
    ASSERT_GT(menu.scroll, 0);
    for (auto const& hit : menu.hits) {
        if (hit.row != -2) continue;
        int const before = menu.cursor;
        // The scroll button moves the selection by one row, and the view follows it in the next
        // frame.
        EXPECT_TRUE(menu.on_touch_down(hit.rect.x + 1, hit.rect.y + 1));
        EXPECT_EQ(menu.cursor, before - 1);
        break;
    }
}

TEST(MenuDraw, WrapLines) {
    Kit kit(320, 240);
    ASSERT_TRUE(kit.ok);
    kit.ui.begin_frame();
    using quarvel::ui::Font;
    EXPECT_TRUE(quarvel::wrap_lines(kit.ui, Font::PixelSmall, "", 100, " ").empty());
    std::string const word(60, 'w');
    // A word wider than the limit gets a line of its own and is not cut.
    auto lines = quarvel::wrap_lines(kit.ui, Font::PixelSmall, "a " + word + " b", 40, " ");
    EXPECT_EQ(lines, (std::vector<std::string>{"a", word, "b"}));
    // The limit is the exact width of "ab cd", so this also pins that a line as wide as the limit
    // still fits.
    float const two = kit.ui.text_width(Font::PixelSmall, "ab cd");
    lines = quarvel::wrap_lines(kit.ui, Font::PixelSmall, "ab cd ef", two, " ");
    EXPECT_EQ(lines, (std::vector<std::string>{"ab cd", "ef"}));
}

// Only ASCII letters change; the two bytes of an accented letter pass through untouched. A hex
// escape takes in as many hex digits as follow it, so a letter from a to f placed right after one
// would become part of it.
TEST(MenuDraw, UpperKeepsUtf8Bytes) {
    EXPECT_EQ(quarvel::upper("pad \xC3\xA9t\xC3\xA9 2"), "PAD \xC3\xA9T\xC3\xA9 2");
    EXPECT_EQ(quarvel::upper(""), "");
}

TEST(MenuDraw, PlainBackgroundKeepsTheBarPlainAndTheAccentMagenta) {
    Kit kit(640, 360);
    ASSERT_TRUE(kit.ok);
    SDL_Texture* red =
        SDL_CreateTexture(kit.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_NE(red, nullptr);
    std::uint32_t pixels[16];
    for (auto& p : pixels) p = 0xFFFF0000;
    // The last argument is the pitch in bytes: 4 pixels of 4 bytes are 16.
    ASSERT_TRUE(SDL_UpdateTexture(red, nullptr, pixels, 16));
    Menu menu;
    quarvel::Config config;
    menu.config = &config;
    menu.set_page(Page::main);
    menu.set_backdrop(red, 4, 4, {0, 0, 255, 255}, {0, 255, 0, 255});
    config.video_menu_background = "Plain";
    EXPECT_FALSE(menu.backdrop_on());
    EXPECT_EQ(menu.accent().r, 232);
    EXPECT_EQ(menu.accent().g, 52);
    auto const plain = kit.frame(menu);
    // A point of the bar left of every label.
    float const s = kit.ui.scale;
    auto const rows = menu.drawn_rows();
    ASSERT_FALSE(rows.empty());
    constexpr int bx = 4;
    // The vertical middle of the first label's hit, which lies inside the bar.
    int const by = static_cast<int>(rows[0].second.y + rows[0].second.h / 2);
    EXPECT_EQ(pixel(plain, bx, by), 0x0F111Au);
    // The strip along the bar's top edge: the first other colour above the bar.
    auto strip_colour = [by](quarvel::testing::Picture const& p) {
        std::uint32_t const bar = pixel(p, bx, by);
        for (int y = by; y >= 0; --y) {
            if (pixel(p, bx, y) != bar) return pixel(p, bx, y);
        }
        return bar;
    };
    (void)s;
    EXPECT_EQ(strip_colour(plain), 0xE83492u);
    config.video_menu_background = "Cycle";
    EXPECT_TRUE(menu.backdrop_on());
    auto const backed = kit.frame(menu);
    EXPECT_NE(pixel(backed, bx, by), 0x0F111Au);
    // With the backdrop on, the accent is the second colour given to set_backdrop, the green one,
    // in place of the magenta.
    EXPECT_EQ(strip_colour(backed), 0x00FF00u);
    // Freed after the last frame that draws it and before kit, which holds the renderer, goes out
    // of scope.
    SDL_DestroyTexture(red);
}

TEST(MenuDraw, FadeInStartsAt220AndEnds) {
    Kit kit(320, 240);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    menu.set_page(Page::awards);
    auto const still = kit.frame(menu, 200);
    // A start in the future counts as no time elapsed, so the frame shows the full strength of 220
    // however slow the test machine is.
    menu.fade_start = SDL_GetTicks() + 100000;  // no time has passed
    auto const faded = kit.frame(menu, 200);
    EXPECT_NE(menu.fade_start, 0u);
    auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    std::uint32_t const a = pixel(still, 5, 5);
    std::uint32_t const b = pixel(faded, 5, 5);
    // b = a + (fade colour - a) * 220 / 255
    constexpr int kFade[3] = {10, 4, 22};
    for (int k = 0; k < 3; ++k) {
        int const shift = 16 - 8 * k;
        // For a channel of 200 and a fade colour of 10 this gives 200 - 190 * 220 / 255 = 37. The
        // tolerance of 2 below allows for the renderer's own rounding.
        int const expect = channel(a, shift) + (kFade[k] - channel(a, shift)) * 220 / 255;
        EXPECT_NEAR(channel(b, shift), expect, 2) << k;
    }
    // A process younger than 141 ms has no tick that far back: wait for one.
    while (SDL_GetTicks() <= 141) SDL_Delay(1);
    // 141 ms is just past the fade's length of 140, so this frame must draw no fade and clear
    // fade_start. The wait above includes the tick 141 itself, because a start of 0 would mean no
    // fade at all.
    menu.fade_start = SDL_GetTicks() - 141;
    auto const after = kit.frame(menu, 200);
    EXPECT_EQ(menu.fade_start, 0u);
    EXPECT_EQ(pixel(after, 5, 5), a);
}

// Under a scripted run the fade counts the run's frames: 140 ms are 9 frames,
// however long a frame takes to make.
TEST(MenuDraw, ScriptedRunsFadeOverNineFrames) {
    Kit kit(320, 240);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    menu.set_page(Page::awards);
    std::uint32_t const a = pixel(kit.frame(menu, 200), 5, 5);
    menu.fade_enabled = true;
    menu.fade_frames = 100;
    // Setting the page that is already shown would not start a fade, so the test goes away to
    // options and comes back.
    menu.set_page(Page::options);
    menu.set_page(Page::awards);
    EXPECT_EQ(menu.fade_start, 101u);
    auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    constexpr int kFade[3] = {10, 4, 22};
    struct Step {
        std::int64_t frames;
        int alpha;  // 0: the fade is over
    };
    // The strength falls evenly from 220 over nine frames. Four frames in, 220 * 5 / 9 gives 122;
    // eight frames in, 220 / 9 gives 24; at nine it is over. The finished step has to come last,
    // since it clears fade_start and later frames would show no fade.
    constexpr Step kSteps[] = {{100, 220}, {104, 122}, {108, 24}, {109, 0}};
    for (Step const& step : kSteps) {
        menu.fade_frames = step.frames;
        std::uint32_t const b = pixel(kit.frame(menu, 200), 5, 5);
        for (int k = 0; k < 3; ++k) {
            int const shift = 16 - 8 * k;
            int const expect =
                channel(a, shift) + (kFade[k] - channel(a, shift)) * step.alpha / 255;
            EXPECT_NEAR(channel(b, shift), expect, 2) << step.frames << " " << k;
        }
        EXPECT_EQ(menu.fade_start == 0, step.alpha == 0) << step.frames;
    }
}

// ---- Front page ----

TEST(MenuFront, BeforePushStartOneFullScreenHit) {
    Kit kit(640, 360);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    Calls calls;
    fake_hooks(menu, calls);
    menu.past_intro = false;
    menu.open_front();
    (void)kit.frame(menu, 255);
    // Before the answer the whole window is one touch target without a row, so a touch at a place
    // of no special meaning still answers PUSH START.
    ASSERT_EQ(menu.hits.size(), 1u);
    EXPECT_EQ(menu.hits[0].row, -1);
    EXPECT_EQ(menu.hits[0].rect.w, 640.0f);
    EXPECT_EQ(menu.hits[0].rect.h, 360.0f);
    EXPECT_TRUE(menu.on_touch_down(300, 100));
    EXPECT_TRUE(menu.start_pressed);
    EXPECT_EQ(calls.count("end_intro"), 1);
    (void)kit.frame(menu);
    EXPECT_FALSE(menu.drawn_rows().empty());
}

// The footer's width on a white frame at its vertical middle.
float footer_width(Kit& kit, Menu& menu) {
    auto const shot = kit.frame(menu, 255);
    float const s = kit.ui.scale;
    float const F = 12 * s + kit.ui.line_height(quarvel::ui::Font::PixelSmall);
    // The footer is F tall and ends 4 units above the lower edge, so its middle lies 4 * s + F / 2
    // up from there.
    int const y = static_cast<int>(static_cast<float>(shot.height) - 4 * s - F / 2);
    int left = -1;
    int right = -1;
    for (int x = 0; x < shot.width; ++x) {
        if (pixel(shot, x, y) != 0xFFFFFFu) {
            if (left < 0) left = x;
            right = x;
        }
    }
    return left < 0 ? 0.0f : static_cast<float>(right - left + 1);
}

TEST(MenuFront, FooterHintAndItsShortForm) {
    using quarvel::ui::Font;
    for (int width : {640, 150}) {
        Kit kit(width, 400);
        ASSERT_TRUE(kit.ok);
        Menu menu;
        menu.past_intro = false;
        menu.open_front();
        float const got = footer_width(kit, menu);
        // Read after footer_width, which draws the frame that the scale belongs to.
        float const s = kit.ui.scale;
        float const full = kit.ui.text_width(Font::PixelSmall, "Enter skip intro  Esc close");
        // The full hint needs 24 units beside its text and the window leaves 16 free. When it does
        // not fit, the part about Esc is dropped, and the footer is never wider than the window
        // less those 16 units.
        bool const narrow = 24 * s + full > static_cast<float>(width) - 16 * s;
        float const hint = narrow ? kit.ui.text_width(Font::PixelSmall, "Enter skip intro") : full;
        float const expect = std::min(static_cast<float>(width) - 16 * s, 24 * s + hint);
        EXPECT_NEAR(got, expect, 2.0f) << width;
        // Makes sure that the two widths really cover both forms; a change of font or scale could
        // otherwise leave one untested.
        EXPECT_EQ(narrow, width == 150);
    }
}

TEST(MenuFront, LandscapeListsTheNextThreeWrapping) {
    Kit kit(1280, 720);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    menu.hooks.newer_version = [] { return std::string("2.0"); };
    menu.open_front();
    ASSERT_EQ(menu.items.size(), 10u);
    menu.start_pressed = true;
    menu.set_picture({0, 0, 1280, 720}, 320, 224, 0);
    auto listed = [&menu] {
        std::vector<int> rows;
        for (auto const& r : menu.drawn_rows()) rows.push_back(r.first);
        return rows;
    };
    (void)kit.frame(menu);
    // The three rows after the selected one come first and the selected row is recorded last. From
    // row 9 of 0 to 9 the list wraps to 0, 1 and 2.
    EXPECT_EQ(listed(), (std::vector<int>{1, 2, 3, 0}));
    menu.cursor = 9;
    (void)kit.frame(menu);
    EXPECT_EQ(listed(), (std::vector<int>{0, 1, 2, 9}));
    // The listed rows fade out: 235, 185, 135 over a white frame.
    auto const shot = kit.frame(menu, 255);
    auto const rows = menu.drawn_rows();
    std::vector<int> darkness;
    // The loop stops before the fourth entry, the selected row, which is not part of the fade.
    for (std::size_t i = 0; i < 3; ++i) {
        SDL_FRect const r = rows[i].second;
        // Inside the banner's fill, left of its centred label.
        float const s = kit.ui.scale;
        float const K = 10 * s + kit.ui.line_height(quarvel::ui::Font::Pixel);
        std::uint32_t const c =
            pixel(shot, static_cast<int>(r.x + 0.4f * K + 4 * s), static_cast<int>(r.y + r.h / 2));
        // The frame behind is white, so the less opaque a banner is, the nearer its green channel
        // stays to 255 and the smaller this number gets.
        darkness.push_back(255 - static_cast<int>((c >> 8) & 0xFF));
    }
    EXPECT_GT(darkness[0], darkness[1]);
    EXPECT_GT(darkness[1], darkness[2]);
}

TEST(MenuFront, ANarrowWindowUsesTheSmallerFont) {
    using quarvel::ui::Font;
    for (int width : {1280, 240}) {
        Kit kit(width, 720);
        ASSERT_TRUE(kit.ok);
        Menu menu;
        menu.open_front();
        menu.start_pressed = true;
        // A PUSH START box 45 pixels tall: lower than either font's selector,
        // but within reach of the large one.
        menu.set_picture({0, 0, 240, 420}, 320, 224, 0);
        (void)kit.frame(menu);
        float const s = kit.ui.scale;
        SDL_FRect const selector = menu.hits.back().rect;  // recorded last
        ASSERT_EQ(menu.hits.back().row, menu.cursor);
        Font const expect = width == 240 ? Font::Pixel : Font::PixelLarge;
        // The selector is at least as tall as the PUSH START box, here 24 * 420 / 224 = 45 pixels,
        // and grows with its font beyond that.
        float const want = std::max(20 * s + kit.ui.line_height(expect), 45.0f);
        EXPECT_NEAR(selector.h, want, 0.01f) << width;
        // Guards the test itself: if the large font's selector were no taller than the box, the
        // box would set the height and the font could not be told from it.
        EXPECT_GT(20 * s + kit.ui.line_height(Font::PixelLarge), 45.0f);
    }
}

TEST(MenuFront, PushStartBoxCountsTheLeftColumns) {
    // The scale is 800 / 400 = 2 across and 448 / 224 = 2 down. The 40 extra columns on the left
    // shift the box from column 115 to 155, so x is 10 + 310 = 320; y is 20 + 152 = 172, and 90 by
    // 24 picture pixels become 180 by 48.
    SDL_FRect const b = Menu::push_start_box({10, 20, 800, 448}, 400, 224, 40);
    EXPECT_FLOAT_EQ(b.x, 10 + 155 * 2.0f);
    EXPECT_FLOAT_EQ(b.y, 20 + 76 * 2.0f);
    EXPECT_FLOAT_EQ(b.w, 180);
    EXPECT_FLOAT_EQ(b.h, 48);
    // A picture size of 0 is treated as 1, which avoids a division by zero, and a negative column
    // count as 0. The scale across is then 320, and x is 115 * 320.
    SDL_FRect const z = Menu::push_start_box({0, 0, 320, 224}, 0, 0, -5);
    EXPECT_FLOAT_EQ(z.x, 115 * 320.0f);
    // When the second number is smaller than the third, y is capped at 24, and a smaller y such as
    // 10 stays. In the opposite case y is returned unchanged.
    EXPECT_FLOAT_EQ(Menu::title_picture_y(100, 400, 800), 24);
    EXPECT_FLOAT_EQ(Menu::title_picture_y(10, 400, 800), 10);
    EXPECT_FLOAT_EQ(Menu::title_picture_y(100, 800, 400), 100);
}

// ---- Reviewed pictures ----

void expect_golden(Kit& kit, Menu& menu, char const* name) {
    auto const shot = kit.frame(menu, 40);
    ASSERT_GT(shot.width, 0);
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, name, shot.width, shot.height,
                                                 shot.pixels.data()));
}

TEST(MenuGolden, FrontMainAndOptions) {
    Kit kit(1280, 720);
    ASSERT_TRUE(kit.ok);
    quarvel::Config config;
    config.video_menu_font_game = false;
    Menu menu;
    menu.config = &config;
    menu.open_front();
    menu.start_pressed = true;
    // A picture 960 wide centred in a 1280 window: (1280 - 960) / 2 leaves 160 at each side.
    menu.set_picture({160, 0, 960, 720}, 320, 224, 0);
    menu.cursor = 3;
    expect_golden(kit, menu, "menu_front");
    menu.set_page(Page::main);
    // The cursor is set after set_page, which puts it back to 0.
    menu.cursor = 2;
    expect_golden(kit, menu, "menu_main");
    menu.set_page(Page::options);
    menu.cursor = 1;
    expect_golden(kit, menu, "menu_options");
}

// Uses one name as both folder and title. Author, description and kinds keep their defaults until
// the test fills them in.
quarvel::mod_packs::Pack golden_pack(std::string const& name, bool builtin, bool enabled) {
    quarvel::mod_packs::Pack p;
    p.folder = name;
    p.info.name = name;
    p.has_info = true;
    p.builtin = builtin;
    p.enabled = enabled;
    return p;
}

TEST(MenuGolden, ControlsKeysWhileCapturingModsAndModInfo) {
    Kit kit(1280, 720);
    ASSERT_TRUE(kit.ok);
    quarvel::Config config;
    config.set_defaults();
    config.video_menu_font_game = false;
    Menu menu;
    menu.config = &config;
    menu.set_picture({160, 0, 960, 720}, 320, 224, 0);
    menu.set_page(Page::controls);
    menu.cursor = 1;
    expect_golden(kit, menu, "menu_controls");

    ASSERT_TRUE(menu.show_page("keys1"));
    // Finds the row by its label, so the test does not depend on the order of the rows. If no row
    // is called UP, the cursor stays where it was and the check of the capture fails.
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        if (menu.items[i].label == "UP") menu.cursor = static_cast<int>(i);
    }
    menu.activate(0);
    ASSERT_EQ(menu.capture, "up");
    expect_golden(kit, menu, "menu_keys_capturing");

    std::vector<quarvel::mod_packs::Pack> packs{golden_pack("Brighter Rings", false, true),
                                                golden_pack("Widescreen Hub", true, true),
                                                golden_pack("Night Palette", false, false)};
    packs[1].info.author = "Lamplight";
    packs[2].info.author = "Moth";
    packs[2].info.description = "Darker skies in every zone.\nThe hub keeps its lamps.";
    packs[2].kinds[3] = true;
    std::vector<quarvel::mod_packs::Pack>* list = &packs;
    // The menu gets a pointer to the local packs, so they must outlive its use of the hook. The
    // hook is set before the mods page is opened, so that the packs are there when its rows are
    // made.
    menu.hooks.mod_packs = [&list] { return list; };
    menu.set_page(Page::mods);
    menu.cursor = 0;
    expect_golden(kit, menu, "menu_mods");

    // Picks the third pack, the disabled one with an author and a description of two lines, before
    // the page that shows it is opened.
    menu.mod_index = 2;
    menu.set_page(Page::modinfo);
    expect_golden(kit, menu, "menu_mod_info");
}

}  // namespace
