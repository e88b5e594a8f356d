// The AWARDS page over a software renderer, with trackers built from
// definition texts: the stored scroll, rows and buttons, the columns, the
// collect suffix, and how the page opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/menu.h"
#include "runtime/achievements.h"
#include "runtime/config.h"
#include "runtime/log.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::Menu;
namespace aw = quarvel::achievements;

// `count` awards named A0, A1, ... worth one point each.
aw::Tracker awards(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "[Achievement A" + std::to_string(i) + "]\npoints = 1\nwhen = 1 == 1\n";
    aw::Tracker t;
    EXPECT_TRUE(t.load_definitions_text(text, nullptr));
    return t;
}

struct Page {
    quarvel::testing::SoftwareKit kit;
    quarvel::Config config;
    Menu menu;
    Page(int w, int h) : kit(w, h) {
        quarvel::log_set_level(quarvel::LogLevel::Error);
        menu.config = &config;
        menu.show_achievements();
    }
    void draw(aw::Tracker& tracker) {
        kit.ui.begin_frame();
        menu.draw(kit.ui, tracker);
        kit.ui.end_frame();
    }
    std::vector<int> hit_rows() const {
        std::vector<int> rows;
        for (Menu::Hit const& h : menu.hits) rows.push_back(h.row);
        return rows;
    }
};

TEST(AwardsPage, NoAwardsNoButtons) {
    Page p(1280, 720);
    ASSERT_TRUE(p.kit.ok);
    aw::Tracker none;
    p.menu.scroll = 7;
    p.draw(none);
    EXPECT_EQ(p.menu.scroll, 0);
    EXPECT_TRUE(p.menu.hits.empty());
    EXPECT_GE(p.menu.award_rows, 1);
    EXPECT_GT(p.menu.award_pitch, 0);
}

TEST(AwardsPage, ScrollIsClampedAndStoredWithItsButtons) {
    Page p(1280, 720);
    ASSERT_TRUE(p.kit.ok);
    aw::Tracker t = awards(28);  // 14 rows of two at this width
    p.menu.scroll = 99;
    p.draw(t);
    int const visible = p.menu.award_rows;
    ASSERT_LT(visible, 14);
    EXPECT_EQ(p.menu.scroll, 14 - visible) << "the last rows are shown";
    EXPECT_EQ(p.hit_rows(), std::vector<int>{-2}) << "only the up button is live at the end";
    p.menu.scroll = -4;
    p.draw(t);
    EXPECT_EQ(p.menu.scroll, 0);
    EXPECT_EQ(p.hit_rows(), std::vector<int>{-3}) << "only the down button is live at the top";
    p.menu.scroll = 1;
    p.draw(t);
    EXPECT_EQ(p.hit_rows(), (std::vector<int>{-3, -2}));
    // A tap on the down button's hit scrolls by one row.
    SDL_FRect const down = p.menu.hits[0].rect;
    EXPECT_TRUE(p.menu.on_touch_down(down.x + down.w / 2, down.y + down.h / 2));
    EXPECT_EQ(p.menu.scroll, 2);
    EXPECT_TRUE(p.menu.on_touch_up());
    EXPECT_EQ(p.menu.page, Menu::Page::awards) << "a button tap does not go back";
    // All rows visible: the position becomes 0 without buttons.
    aw::Tracker few = awards(3);
    p.menu.scroll = 5;
    p.draw(few);
    EXPECT_EQ(p.menu.scroll, 0);
    EXPECT_TRUE(p.menu.hits.empty());
}

TEST(AwardsPage, NarrowPanelsHaveOneColumn) {
    // The UI scale follows the output height; at the same height a panel of
    // 1120 s or more has two columns and a narrower one a single column.
    Page wide(1280, 720);
    Page narrow(900, 720);
    ASSERT_TRUE(wide.kit.ok && narrow.kit.ok);
    aw::Tracker t = awards(28);
    wide.menu.scroll = 99;
    narrow.menu.scroll = 99;
    wide.draw(t);
    narrow.draw(t);
    ASSERT_EQ(wide.menu.award_rows, narrow.menu.award_rows);
    EXPECT_EQ(wide.menu.scroll, 14 - wide.menu.award_rows);
    EXPECT_EQ(narrow.menu.scroll, 28 - narrow.menu.award_rows);
}

TEST(AwardsPage, CollectSuffix) {
    aw::Achievement a;
    a.description = "Clear each.";
    a.collect = "zone";
    a.count = 6;
    a.seen = 0b10101;
    EXPECT_EQ(quarvel::award_description(a), "Clear each. (3 of 6)");
    a.seen = 0;
    EXPECT_EQ(quarvel::award_description(a), "Clear each.");
    a.seen = 0b111;
    a.unlocked = true;
    EXPECT_EQ(quarvel::award_description(a), "Clear each.");
    a.unlocked = false;
    a.count = 0;
    EXPECT_EQ(quarvel::award_description(a), "Clear each.");
}

TEST(AwardsPage, OpeningResetsThePageAndInputGoesBack) {
    Menu menu;
    quarvel::Config config;
    menu.config = &config;
    int reloads = 0;
    menu.hooks.reload_mods = [&reloads] { ++reloads; };
    menu.mods_changed = true;
    std::string typed = "abc";
    menu.set_page(Menu::Page::main);
    menu.cursor = 2;
    menu.scroll = 4;
    menu.selection_time = 3;
    menu.edit_target = &typed;
    menu.lines.push_back("x");
    menu.show_achievements();
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(menu.mods_changed);
    EXPECT_EQ(menu.page, Menu::Page::awards);
    EXPECT_EQ(menu.cursor, 0);
    EXPECT_EQ(menu.scroll, 0);
    EXPECT_EQ(menu.selection_time, 0);
    EXPECT_EQ(menu.edit_target, nullptr);
    EXPECT_TRUE(menu.lines.empty());
    EXPECT_TRUE(menu.items.empty());
    menu.show_achievements();
    EXPECT_EQ(reloads, 1) << "a pending reload runs once";
    EXPECT_TRUE(menu.on_key(SDLK_DOWN));
    EXPECT_EQ(menu.scroll, 1);
    EXPECT_TRUE(menu.on_key(SDLK_UP));
    EXPECT_EQ(menu.scroll, 0);
    for (SDL_Keycode key : {SDLK_RETURN, SDLK_SPACE, SDLK_KP_ENTER}) {
        menu.show_achievements();
        menu.return_page = Menu::Page::main;
        EXPECT_TRUE(menu.on_key(key));
        EXPECT_EQ(menu.page, Menu::Page::main) << key;
    }
    menu.show_achievements();
    EXPECT_TRUE(menu.on_pad(SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_EQ(menu.page, Menu::Page::main);
    // A tap that hits nothing goes back on release.
    menu.show_achievements();
    menu.hits.clear();
    EXPECT_TRUE(menu.on_touch_down(5, 5));
    EXPECT_EQ(menu.page, Menu::Page::awards);
    EXPECT_TRUE(menu.on_touch_up());
    EXPECT_EQ(menu.page, Menu::Page::main);
}

}  // namespace
