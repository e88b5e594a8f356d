// The AWARDS page over a software renderer, with trackers built from
// definition texts: the stored scroll, rows and buttons, the columns, the
// collect suffix, and how the page opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/award_art.h"
#include "frontend/menu.h"
#include "runtime/achievements.h"
#include "runtime/config.h"
#include "runtime/gcc_pragma.h"
#include "runtime/log.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::Menu;
using quarvel::ui::Font;
namespace aw = quarvel::achievements;
namespace art = quarvel::award_art;

// `count` awards named A0, A1, ... worth one point each.
aw::Tracker awards(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "[Achievement A" + std::to_string(i) + "]\npoints = 1\nwhen = 1 == 1\n";
    aw::Tracker t;
    EXPECT_TRUE(t.load_definitions_text(text, nullptr));
    return t;
}

// An award per entry: title, points, icon; all locked.
struct Def {
    char const* title;
    int points;
    char const* icon;
};
aw::Tracker tracker_of(std::vector<Def> const& defs) {
    std::string text;
    for (Def const& d : defs) {
        text += "[Achievement " + std::string(d.title) + "]\npoints = " + std::to_string(d.points) +
                "\nicon = " + d.icon + "\nwhen = 1 == 1\n";
    }
    aw::Tracker t;
    EXPECT_TRUE(t.load_definitions_text(text, nullptr));
    return t;
}

// Whether the page used `text` in `font` in the frame just drawn.
bool drawn(quarvel::ui::Ui const& ui, Font font, std::string const& text) {
    auto const it = ui.cache.find(quarvel::ui::Ui::CacheKey{font, text});
    return it != ui.cache.end() && it->second.last_used == ui.frame;
}

std::uint32_t argb(quarvel::ui::Color c) {
    return 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// The page's layout down to the points bar, from the kit's scale and size.
struct Layout {
    float s, P, X, T, b, J, G;
    bool beside;  // the counts stand beside the heading plate
    float Y;      // the bar's top
};
Layout layout_of(quarvel::ui::Ui& ui, char const* counts, char const* points) {
    Layout l{};
    l.s = ui.scale;
    l.P = std::min(1180 * l.s, ui.width - 28 * l.s);
    l.X = (ui.width - l.P) / 2;
    l.T = std::max(0.03f * ui.height, 12 * l.s);
    l.b = std::max(std::round(3 * l.s), 2.0f);
    l.J = std::max(6.0f, 12 * l.s);
    l.G = ui.line_height(Font::Pixel);
    float const lh5 = ui.line_height(Font::PixelLarge);
    float const hh = 18 * l.s + lh5;
    float const m = 0.45f * hh;
    float const hx = l.X - 0.225f * hh;
    float const hw = std::min(std::max(l.P - 10 * l.s, 2 * hh),
                              2 * m + ui.text_width(Font::PixelLarge, "AWARDS") + 40 * l.s);
    float const wt =
        std::max(ui.text_width(Font::Pixel, counts), ui.text_width(Font::Pixel, points));
    float const rx = l.X + l.P - wt;
    l.beside = rx - 2 * 0.95f * l.G - 12 * l.s > hx + hw;
    l.Y = l.beside ? l.T + hh + 14 * l.s : l.T + 14 * l.s + hh + l.G + 8 * l.s;
    return l;
}

// Pixels of the bar's middle row inside the inner bar that are not the
// empty bar's colour.
int filled_run(quarvel::testing::Picture const& pic, Layout const& l) {
    int const y = static_cast<int>(l.Y + l.J / 2);
    int const from = static_cast<int>(std::ceil(l.X + l.b)) + 1;
    int const to = static_cast<int>(l.X + l.P - l.b) - 1;
    int n = 0;
    for (int x = from; x < to; ++x) {
        if (pic.pixels[static_cast<std::size_t>(y * pic.width + x)] !=
            argb(art::color::locked_dark))
            ++n;
    }
    return n;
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
    quarvel::testing::Picture picture() const {
        return quarvel::testing::read_render_output(kit.renderer);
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

TEST(AwardsPage, EmptySetReadsNoneOfNone) {
    Page p(1280, 720);
    ASSERT_TRUE(p.kit.ok);
    aw::Tracker none;
    p.draw(none);
    EXPECT_TRUE(drawn(p.kit.ui, Font::Pixel, "0 OF 0"));
    EXPECT_TRUE(drawn(p.kit.ui, Font::Pixel, "0 OF 0 PTS"));
    EXPECT_TRUE(drawn(p.kit.ui, Font::PixelSmall, "Up/Down scroll  Enter or Esc back"));
    Layout const l = layout_of(p.kit.ui, "0 OF 0", "0 OF 0 PTS");
    ASSERT_TRUE(l.beside);
    EXPECT_EQ(filled_run(p.picture(), l), 0) << "an empty bar";
}

TEST(AwardsPage, PointsBarFill) {
    struct Case {
        char const* name;
        std::vector<Def> defs;
        std::vector<int> unlocked;
        char const* counts;
        char const* points;
    };
    Case const cases[] = {
        {"no points at all, one unlocked",
         {{"Z0", 0, "star"}, {"Z1", 0, "star"}},
         {0},
         "1 OF 2",
         "0 OF 0 PTS"},
        {"one point of 665",
         {{"P1", 1, "star"}, {"P664", 664, "star"}},
         {0},
         "1 OF 2",
         "1 OF 665 PTS"},
        {"half", {{"H1", 10, "star"}, {"H2", 10, "star"}}, {1}, "1 OF 2", "10 OF 20 PTS"},
    };
    for (Case const& c : cases) {
        Page p(1280, 720);
        ASSERT_TRUE(p.kit.ok);
        aw::Tracker t = tracker_of(c.defs);
        for (int i : c.unlocked) t.achievements[static_cast<std::size_t>(i)].unlocked = true;
        p.draw(t);
        EXPECT_TRUE(drawn(p.kit.ui, Font::Pixel, c.counts)) << c.name;
        EXPECT_TRUE(drawn(p.kit.ui, Font::Pixel, c.points)) << c.name;
        Layout const l = layout_of(p.kit.ui, c.counts, c.points);
        ASSERT_TRUE(l.beside) << c.name;
        int const run = filled_run(p.picture(), l);
        float const inner_w = l.P - 2 * l.b;
        float const inner_h = l.J - 2 * l.b;
        if (c.points == std::string("0 OF 0 PTS")) {
            EXPECT_EQ(run, 0) << c.name;
        } else if (c.points == std::string("1 OF 665 PTS")) {
            // As wide as the inner bar is high, not 1/665 of its width.
            EXPECT_NEAR(run, inner_h, 2.0) << c.name;
            EXPECT_GT(inner_h, inner_w / 665 + 3) << c.name;
        } else {
            EXPECT_NEAR(run, inner_w / 2, 3.0) << c.name;
        }
    }
}

TEST(AwardsPage, CountsMoveUnderAHeadingWithoutRoom) {
    // A wide output has the counts beside the plate; a narrow one puts them
    // under it on one line and moves the bar down.
    for (int width : {1280, 330}) {
        SCOPED_TRACE(width);
        Page p(width, 720);
        ASSERT_TRUE(p.kit.ok);
        aw::Tracker t = tracker_of({{"C1", 3, "star"}, {"C2", 4, "star"}});
        p.draw(t);
        Layout const l = layout_of(p.kit.ui, "0 OF 2", "0 OF 7 PTS");
        EXPECT_EQ(l.beside, width == 1280);
        EXPECT_EQ(drawn(p.kit.ui, Font::Pixel, "0 OF 2  0 OF 7 PTS"), !l.beside);
        // The inner bar starts b below the bar's top.
        quarvel::testing::Picture const pic = p.picture();
        int const x = static_cast<int>(l.X + l.P / 2);
        int top = -1;
        for (int y = 0; y < pic.height && top < 0; ++y) {
            if (pic.pixels[static_cast<std::size_t>(y * pic.width + x)] ==
                argb(art::color::locked_dark))
                top = y;
        }
        EXPECT_NEAR(top, l.Y + l.b, 1.5);
    }
}

TEST(AwardsPage, FiveVisibleRowsOfFourteenFromScroll99) {
    // Find the output height that shows five rows of two cards.
    aw::Tracker t = awards(28);
    int found = 0;
    for (int h = 480; h <= 900 && found == 0; h += 4) {
        Page p(1920, h);
        ASSERT_TRUE(p.kit.ok);
        p.draw(t);
        if (p.menu.award_rows == 5 && p.kit.ui.width - 28 * p.kit.ui.scale >= 1120 * p.kit.ui.scale)
            found = h;
    }
    ASSERT_NE(found, 0);
    Page p(1920, found);
    p.menu.scroll = 99;
    p.draw(t);
    EXPECT_EQ(p.menu.scroll, 9);
    for (int i = 0; i < 28; ++i) {
        bool const shown = i >= 18;  // rows 9 to 13 of two
        // GCC 12 sees an overlapping copy in the inlined string concatenation
        // (a false -Wrestrict).
        QUARVEL_GCC_PRAGMA(GCC diagnostic push)
        QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
        EXPECT_EQ(drawn(p.kit.ui, Font::Pixel, "A" + std::to_string(i)), shown) << i;
        QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    }
}

// The colours of the square a card's medal of radius r stands in.
std::vector<std::uint32_t> medal_patch(quarvel::testing::Picture const& pic, float cx, float cy,
                                       float r) {
    std::vector<std::uint32_t> out;
    int const k = static_cast<int>(r);
    for (int dy = -k; dy <= k; ++dy) {
        for (int dx = -k; dx <= k; ++dx) {
            int const x = static_cast<int>(cx) + dx;
            int const y = static_cast<int>(cy) + dy;
            out.push_back(pic.pixels[static_cast<std::size_t>(y * pic.width + x)]);
        }
    }
    return out;
}

TEST(AwardsPage, SameTitleSameSorvaneColour) {
    Page p(900, 720);  // one column: the cards stand one above the other
    ASSERT_TRUE(p.kit.ok);
    aw::Tracker t =
        tracker_of({{"Gem", 5, "sorvane"}, {"Gem", 5, "sorvane"}, {"Other", 5, "sorvane"}});
    // Unlocked: a locked gem is grey whatever its seed.
    for (aw::Achievement& a : t.achievements) a.unlocked = true;
    p.draw(t);
    Layout const l = layout_of(p.kit.ui, "3 OF 3", "15 OF 15 PTS");
    float const s = l.s;
    float const L = 10 * s;
    float const N = p.kit.ui.line_height(Font::Body) + l.G + 2 * L + 4 * s;
    float const U = 12 * s;
    float const m = N / 2 - 4 * s;
    float const gY = l.Y + l.J + 12 * s;
    float const cx = l.X + U / 2 + L + m;
    quarvel::testing::Picture const pic = p.picture();
    auto patch = [&](int row) { return medal_patch(pic, cx, gY + row * (N + L) + N / 2, m); };
    EXPECT_EQ(patch(0), patch(1)) << "one title, one gem colour";
    // "Gem" and "Other" fold to seeds of different colours, so the check above can fail.
    unsigned gem = 0;
    unsigned other = 0;
    for (char c : std::string("Gem")) gem = gem * 31u + static_cast<unsigned char>(c);
    for (char c : std::string("Other")) other = other * 31u + static_cast<unsigned char>(c);
    ASSERT_NE(argb(art::sorvane_colors(gem, true).face),
              argb(art::sorvane_colors(other, true).face));
    EXPECT_NE(patch(0), patch(2));
}

// The cards come from the kit's layer while nothing they show changes; the
// page must look exactly as if every card were drawn each frame, also after
// an unlock, a new find of a collect award and a scroll.
TEST(AwardsPage, CardsFromTheLayerMatchCardsDrawnEachFrame) {
    Page direct(1280, 720);
    Page layered(1280, 720);
    ASSERT_TRUE(direct.kit.ok && layered.kit.ok);
    direct.kit.ui.layer_refused = true;  // the kit cannot make a layer
    std::string text;
    for (int i = 0; i < 28; ++i) {
        text += "[Achievement Award " + std::to_string(i) + "]\npoints = " + std::to_string(i + 1) +
                "\nicon = " +
                (i % 3 == 0   ? "ring"
                 : i % 3 == 1 ? "sorvane"
                              : "boss") +
                "\ndescription = Find things number " + std::to_string(i) + "\nwhen = 1 == 1\n";
    }
    aw::Tracker t;
    ASSERT_TRUE(t.load_definitions_text(text, nullptr));
    t.achievements[2].count = 6;
    auto frame = [&](Page& p) {
        SDL_SetRenderDrawColor(p.kit.renderer, 40, 90, 60, 255);
        SDL_RenderClear(p.kit.renderer);
        p.draw(t);
        return p.picture();
    };
    struct Step {
        char const* name;
        void (*change)(aw::Tracker&, Menu&, Menu&);
    };
    Step const steps[] = {
        {"first frame", [](aw::Tracker&, Menu&, Menu&) {}},
        {"same again", [](aw::Tracker&, Menu&, Menu&) {}},
        {"an unlock", [](aw::Tracker& tr, Menu&, Menu&) { tr.achievements[1].unlocked = true; }},
        {"a find", [](aw::Tracker& tr, Menu&, Menu&) { tr.achievements[2].seen = 0b101; }},
        {"a scroll",
         [](aw::Tracker&, Menu& a, Menu& b) {
             a.scroll = 1;
             b.scroll = 1;
         }},
        {"same again", [](aw::Tracker&, Menu&, Menu&) {}},
    };
    quarvel::testing::Picture previous;
    for (Step const& step : steps) {
        step.change(t, direct.menu, layered.menu);
        quarvel::testing::Picture const want = frame(direct);
        quarvel::testing::Picture const got = frame(layered);
        ASSERT_EQ(want.pixels.size(), got.pixels.size()) << step.name;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < want.pixels.size(); ++i)
            differing += want.pixels[i] != got.pixels[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << step.name;
        if (!previous.pixels.empty() && std::string(step.name) != "same again") {
            EXPECT_NE(previous.pixels, got.pixels) << step.name << " shows at once";
        }
        previous = got;
    }
    EXPECT_NE(layered.kit.ui.layer, nullptr);
    EXPECT_EQ(direct.kit.ui.layer, nullptr);
}

}  // namespace
