// The TIME ATTACK and LEVEL SELECT showcase drawn on a software renderer at
// chosen window sizes: its layout read from the recorded targets and the
// drawn picture, scrolling, the stage card, the strips and the boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/menu.h"
#include "runtime/achievements.h"
#include "runtime/config.h"
#include "runtime/gcc_pragma.h"
#include "runtime/ghost.h"
#include "runtime/stage_select.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::Config;
using quarvel::Menu;
using quarvel::testing::SoftwareKit;
using Page = Menu::Page;

// gtest takes ownership of the environment. It runs SetUp before the first test and TearDown after
// the last, so the tests here share one video subsystem; a fatal failure in SetUp keeps them from
// running.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Opaque green in ARGB order, the marker colour for finding the stage picture. Measuring with it
// works as long as the menu draws nothing else in exactly this value.
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// A texture of one colour, or a two-colour checkerboard of single pixels.
SDL_Texture* make_texture(SDL_Renderer* renderer, int w, int h, std::uint32_t a, std::uint32_t b) {
    // The caller owns the result, which is null if creation fails. Passing the same colour twice
    // gives the plain texture; otherwise the top left pixel is `a` and its neighbours are `b`.
    SDL_Texture* t =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t == nullptr) return nullptr;
    // One 32-bit word per pixel with no padding between rows, which is why the upload below gives
    // w * 4 bytes as the pitch.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            pixels[static_cast<std::size_t>(y * w + x)] = ((x + y) & 1) == 0 ? a : b;
    }
    (void)SDL_UpdateTexture(t, nullptr, pixels.data(), w * 4);
    return t;
}

// Half-open pixel bounds that start inside out, so the first matching pixel sets every edge
// through min and max. Check empty() before using width(): with no match the width is a large
// negative number.
struct Box {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;  // past the last column
    int bottom = -1;
    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] bool empty() const { return right < 0; }
};

// Matches the full 32-bit value, so blended pixels do not count and a row or column wholly covered
// by something else drops off the box. Holes inside do not matter. A single match at (3, 5) gives
// left 3, top 5, right 4, bottom 6.
Box box_of(quarvel::testing::Picture const& picture, std::uint32_t colour) {
    Box box;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (picture.pixels[static_cast<std::size_t>(y * picture.width + x)] != colour) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

// Declaration order matters: `kit` comes first and so is destroyed last, and the destructor body
// frees the preview while the renderer still exists. The menu points at `config` and the preview
// hook captures `this`, so an instance must stay where it was built.
struct Showcase {
    SoftwareKit kit;
    Config config;
    Menu menu;
    quarvel::achievements::Tracker awards;
    SDL_Texture* preview = nullptr;
    float preview_w = 0;
    float preview_h = 0;
    // Handed to the menu as it is. The tests use 0 for a picture still loading, 1 for one ready to
    // draw and 2 for one that failed.
    int preview_state = 1;

    Showcase(int w, int h, Page page) : kit(w, h) {
        config.video_menu_font_game = false;
        menu.config = &config;
        menu.set_page(page);
    }
    ~Showcase() {
        if (preview != nullptr) SDL_DestroyTexture(preview);
    }
    // Takes ownership of the texture and destroys the previous one, so callers must not free what
    // they pass. Null is fine and stands for a stage with no picture.
    void set_preview(SDL_Texture* texture, float w, float h, int state) {
        if (preview != nullptr) SDL_DestroyTexture(preview);
        preview = texture;
        preview_w = w;
        preview_h = h;
        preview_state = state;
        // Ignores the request, so every stage gets the same picture. The values are read when the
        // menu calls the hook, not when it is installed.
        menu.hooks.stage_preview = [this](quarvel::stage_select::Request const&, float* w2,
                                          float* h2, int* state2) {
            *w2 = preview_w;
            *h2 = preview_h;
            *state2 = preview_state;
            return preview;
        };
    }
    // Leaves the frame open so that a test can read back the picture and ask drew() about it. Call
    // finish() before the next draw().
    void draw() {
        kit.ui.begin_frame();
        menu.draw(kit.ui, awards);
    }
    void finish() { kit.ui.end_frame(); }
    // Whether this frame drew `text` in `font`.
    [[nodiscard]] bool drew(quarvel::ui::Font font, std::string const& text) const {
        // The cache can still hold text from earlier frames, so finding an entry is not enough:
        // its last use must be the current frame. The key is the whole string, so "LOADING." does
        // not count as "LOADING".
        auto const it = kit.ui.cache.find(quarvel::ui::Ui::CacheKey{font, text});
        return it != kit.ui.cache.end() && it->second.last_used == kit.ui.frame;
    }
    // Keeps the order in which the menu recorded the targets, which the tests index into. The
    // pointers lead into menu.hits, so do not use them after another draw; copy a rect that has to
    // outlive the frame.
    [[nodiscard]] std::vector<Menu::Hit const*> hits_of(int row) const {
        std::vector<Menu::Hit const*> out;
        for (Menu::Hit const& hit : menu.hits) {
            if (hit.row == row) out.push_back(&hit);
        }
        return out;
    }
    // The target over a whole section: the last one its row records.
    [[nodiscard]] SDL_FRect section(int row) const {
        std::vector<Menu::Hit const*> const all = hits_of(row);
        // A row without targets gives a width of 0, which callers test before they compare
        // positions.
        if (all.empty()) return {-1, -1, 0, 0};
        return all.back()->rect;
    }
};

// The partner and leader strips stand beside the stage card when the leader strip starts at or
// beyond the plate's right edge: a plate at x 20 and 300 wide needs a strip at 320 or more. If
// either section was not recorded the answer is false, not an error.
bool two_columns(Showcase const& f) {
    SDL_FRect const plate = f.section(f.menu.showcase.place_row);
    SDL_FRect const strip = f.section(f.menu.showcase.leader_row);
    return plate.w > 0 && strip.w > 0 && strip.x >= plate.x + plate.w;
}

TEST(ShowcaseLayout, TwoColumnsWhenWideOneWhenPortraitOrLow) {
    struct Case {
        char const* name;
        int w;
        int h;
        bool two;
    };
    // The last case is far wider than it is high and still expects one column, so the choice
    // cannot rest on the proportions alone.
    constexpr Case kCases[] = {
        {"landscape", 1280, 720, true},
        {"wide", 1920, 1080, true},
        {"portrait", 720, 1280, false},
        {"square", 800, 800, false},
        {"too low for the left column", 1400, 160, false},
    };
    for (Case const& c : kCases) {
        Showcase f(c.w, c.h, Page::timeattack);
        ASSERT_TRUE(f.kit.ok) << SDL_GetError();
        f.draw();
        EXPECT_EQ(two_columns(f), c.two) << c.name;
        // In one column everything stands in one pane: the strip is below the time chips.
        if (!c.two) {
            SDL_FRect const time = f.section(f.menu.showcase.time_row);
            SDL_FRect const strip = f.section(f.menu.showcase.leader_row);
            // Skipped when either section has no target, since section() then returns a
            // placeholder at -1 that says nothing about order.
            if (strip.w > 0 && time.w > 0) {
                EXPECT_GE(strip.y, time.y + time.h) << c.name;
            }
        }
        f.finish();
    }
}

TEST(ShowcaseLayout, UnboundPageDrawsNothing) {
    Showcase f(1280, 720, Page::timeattack);
    ASSERT_TRUE(f.kit.ok);
    // Undoes the row binding made by the constructor. draw_showcase is then called directly, and
    // as nothing was drawn before, an empty hit list shows that this call recorded nothing.
    f.menu.showcase = Menu::Showcase{};
    f.kit.ui.begin_frame();
    f.menu.draw_showcase(f.kit.ui);
    EXPECT_TRUE(f.menu.hits.empty());
    f.finish();
}

// A fitted width between 320 n and 320 n / 0.85 is drawn at 320 n.
TEST(ShowcaseLayout, PictureSnapsToWholeMultiples) {
    struct Size {
        int w;
        int h;
    };
    // Landscape and portrait windows from small to large, chosen so that the picture falls below,
    // on and between the whole multiples. The checks after the loop confirm that it does.
    constexpr Size kSizes[] = {{560, 315},  {640, 360},  {720, 405},   {800, 450},
                               {1100, 620}, {1280, 720}, {1920, 1080}, {360, 640},
                               {420, 760},  {480, 800},  {560, 900},   {720, 1280}};
    std::set<int> widths;
    // Collects each window with its drawn width, purely as the message for the checks after the
    // loop.
    std::string sizes;
    for (Size const& size : kSizes) {
        int const w = size.w;
        int const h = size.h;
        {
            Showcase f(w, h, Page::timeattack);
            ASSERT_TRUE(f.kit.ok);
            // The texture is solid green, so the width of the green box is the width at which the
            // picture was drawn.
            f.set_preview(make_texture(f.kit.renderer, 320, 224, kGreen, kGreen), 320, 224, 1);
            f.draw();
            Box const green = box_of(quarvel::testing::read_render_output(f.kit.renderer), kGreen);
            f.finish();
            ASSERT_FALSE(green.empty()) << w << "x" << h;
            int const drawn = green.width();
            widths.insert(drawn);
            // GCC 12 sees an overlapping copy in the inlined string
            // concatenation (a false -Wrestrict).
            QUARVEL_GCC_PRAGMA(GCC diagnostic push)
            QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
            sizes +=
                " " + std::to_string(w) + "x" + std::to_string(h) + ":" + std::to_string(drawn);
            QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
            for (int n = 1; n < 10; ++n) {
                // The forbidden widths for n = 1 are 321 to 376, as 320 / 0.85 is 376.47 and the
                // cast drops the fraction; for n = 2 they are 641 to 752. Nine multiples reach
                // well past the widest window, 1920, which is 6 x 320.
                EXPECT_FALSE(drawn > 320 * n && drawn <= static_cast<int>(320 * n / 0.85f))
                    << w << "x" << h << " drew " << drawn;
            }
        }
    }
    // Snapped, smaller than one whole size, and beyond the snap band all occur.
    std::string const& seen = sizes;
    // Without these the loop could pass on widths that never came near a snap. They require exact
    // hits at one and two times, something under 320, and something from 378 to 639, between the
    // first band and the second multiple.
    EXPECT_TRUE(widths.count(320) == 1 && widths.count(640) == 1) << seen;
    EXPECT_TRUE(std::any_of(widths.begin(), widths.end(), [](int v) { return v < 320; }));
    EXPECT_TRUE(
        std::any_of(widths.begin(), widths.end(), [](int v) { return v > 377 && v < 640; }));
}

TEST(ShowcaseLayout, LongPlaceNameMovesThePlateBelowThePicture) {
    // At 360 x 640 the picture is 320 wide: DRAVEL fits on it, INTRODUCTION does not.
    for (int place : {0, 6}) {
        // Both places get the same window and texture, so the length of the place name is what
        // moves the plate.
        Showcase f(360, 640, Page::timeattack);
        ASSERT_TRUE(f.kit.ok);
        f.config.time_attack_place = place;
        f.config.time_attack_level = 1;
        f.set_preview(make_texture(f.kit.renderer, 320, 224, kGreen, kGreen), 320, 224, 1);
        f.draw();
        Box const green = box_of(quarvel::testing::read_render_output(f.kit.renderer), kGreen);
        SDL_FRect const plate = f.section(f.menu.showcase.place_row);
        f.finish();
        ASSERT_FALSE(green.empty());
        // Holds in both cases: a plate over the picture hides its lower rows but leaves full-width
        // rows above.
        EXPECT_EQ(green.width(), 320) << place;
        if (place == 6) {
            // At 320 wide the scale is 1, so all 224 texture rows must be visible.
            EXPECT_EQ(green.bottom - green.top, 224);  // nothing over the picture
            EXPECT_GE(plate.y, static_cast<float>(green.bottom)) << "plate below";
        } else {
            // The visible green ends about where the plate begins to cover it. The extra pixel
            // allows for a plate that starts at a fraction of a pixel.
            EXPECT_LT(plate.y, static_cast<float>(green.bottom) + 1) << "plate over";
            EXPECT_LT(green.bottom - green.top, 224);
        }
    }
}

TEST(ShowcaseScroll, StartScrollsIntoViewWithHalfAGap) {
    Showcase f(560, 640, Page::timeattack);
    ASSERT_TRUE(f.kit.ok);
    f.draw();
    // Rows -2 and -3 are the targets for scrolling up and down. They are recorded when there is
    // more content that way, so they also tell where the pane stands.
    EXPECT_TRUE(f.hits_of(-2).empty()) << "nothing above at the top";
    ASSERT_EQ(f.hits_of(-3).size(), 1u) << "the page is taller than its pane";
    // Copied, because the later draws record new targets.
    SDL_FRect const down = f.hits_of(-3)[0]->rect;
    f.finish();
    float const s = f.kit.ui.scale;
    // The down target sits at the foot of the pane, so its lower edge gives the pane's bottom for
    // the checks below.
    float const pane_bottom = down.y + down.h;
    // A row below the view: its section and half a gap under it end at the
    // pane's bottom.
    f.menu.cursor = f.menu.showcase.players_row;
    // Only the cursor was changed; the draw itself scrolls the pane to the selected row.
    f.draw();
    SDL_FRect const players = f.section(f.menu.showcase.players_row);
    // 5 * s is half of the gap of 10 layout units at the current scale. The tolerance is a little
    // over half a pixel.
    EXPECT_NEAR(players.y + players.h + 5 * s, pane_bottom, 0.6f);
    f.finish();
    // START ends the content: the pane scrolls to its end, START whole.
    f.menu.cursor = f.menu.showcase.start_row;
    f.draw();
    std::vector<Menu::Hit const*> const start = f.hits_of(f.menu.showcase.start_row);
    ASSERT_EQ(start.size(), 1u);
    SDL_FRect const r = start[0]->rect;
    // The full height of START, 22 units plus one line of the large font. The tight tolerance on
    // the next check would catch a target cut off at the pane's edge.
    float const start_h = 22 * s + f.kit.ui.line_height(quarvel::ui::Font::PixelLarge);
    EXPECT_NEAR(r.h, start_h, 0.01f);
    EXPECT_NEAR(r.y + r.h, pane_bottom, 0.6f);
    EXPECT_GT(f.menu.showcase.scroll[0], 0);
    EXPECT_EQ(f.hits_of(-2).size(), 1u);
    EXPECT_TRUE(f.hits_of(-3).empty()) << "nothing more below";
    // Back at the top row the pane follows.
    f.finish();
    f.menu.cursor = f.menu.showcase.place_row;
    f.draw();
    // Exactly 0, not merely close: returning to the first row must leave no leftover offset.
    EXPECT_EQ(f.menu.showcase.scroll[0], 0);
    f.finish();
}

// `solo` stands for a card without a partner, and a null `practice` means that no line is checked.
// In the last case no_partner is set together with two players, and the partner must still be
// shown.
TEST(ShowcaseCard, LevelLabelAndSoloAndPractice) {
    struct Case {
        char const* name;
        Page page;
        int place;
        int level;
        bool two_players;
        bool no_partner;
        char const* label;
        bool solo;
        char const* practice;
    };
    constexpr Case kCases[] = {
        {"special stage", Page::levelselect, 10, 0, false, false, "STAGE", false,
         "No clock, records or saving."},
        {"bonus stage", Page::levelselect, 9, 0, false, false, "ACT", false,
         "No clock, records or saving."},
        {"time attack", Page::timeattack, 2, 1, false, false, "ACT", false, nullptr},
        {"none offered", Page::levelselect, 3, 1, false, true, "ACT", true,
         "No partner: played as PARTNER SOLO."},
        {"none with two players", Page::levelselect, 3, 1, true, true, "ACT", false,
         "NONE is for 1 player in the attractions."},
    };
    for (Case const& c : kCases) {
        // Starts on the front page so that the settings are in place before set_page() binds the
        // page under test.
        Showcase f(1280, 720, Page::front);
        ASSERT_TRUE(f.kit.ok);
        // Both pages' settings get the same place and level, so a case need not care which set its
        // page reads. The two-player and no-partner flags go to LEVEL SELECT alone; a TIME ATTACK
        // case that uses them would need its own settings filled in.
        f.config.level_select_place = f.config.time_attack_place = c.place;
        f.config.level_select_level = f.config.time_attack_level = c.level;
        f.config.level_select_two_players = c.two_players;
        f.config.level_select_no_partner = c.no_partner;
        // Partner 5 is the one drawn as PILKAT, the name looked for below whenever the card is not
        // solo.
        f.config.level_select_twyne = f.config.time_attack_twyne = 5;
        f.menu.set_page(c.page);
        f.draw();
        using quarvel::ui::Font;
        EXPECT_TRUE(f.drew(Font::Pixel, c.label)) << c.name;
        // Checks that the other label is absent, so a card that drew both would fail.
        EXPECT_FALSE(f.drew(Font::Pixel, std::string(c.label) == "ACT" ? "STAGE" : "ACT"))
            << c.name;
        EXPECT_EQ(f.drew(Font::Pixel, "SOLO"), c.solo) << c.name;
        EXPECT_EQ(f.drew(Font::Pixel, "NONE"), c.solo) << c.name;
        EXPECT_EQ(f.drew(Font::Pixel, "PILKAT"), !c.solo) << c.name;
        if (c.practice != nullptr) {
            EXPECT_TRUE(f.drew(Font::Small, c.practice)) << c.name;
        }
        EXPECT_EQ(f.drew(Font::Pixel, "BEST TIME"), c.page == Page::timeattack) << c.name;
        EXPECT_EQ(f.drew(Font::Pixel, "PARTNER  2P"), c.two_players) << c.name;
        f.finish();
    }
}

TEST(ShowcaseCard, LoadingDotsCycleAndRestart) {
    Showcase f(1280, 720, Page::timeattack);
    ASSERT_TRUE(f.kit.ok);
    // No texture and state 0: the picture stays in loading for all 30 frames.
    f.set_preview(nullptr, 0, 0, 0);
    std::vector<int> dots;
    for (int i = 0; i < 30; ++i) {
        f.draw();
        // Stays -1 if none of the four texts was drawn. Since drew() compares whole strings, a
        // frame with two dots matches d = 2 and not the shorter ones.
        int shown = -1;
        for (int d = 0; d < 4; ++d) {
            if (f.drew(quarvel::ui::Font::Pixel,
                       "LOADING" + std::string(static_cast<std::size_t>(d), '.')))
                shown = d;
        }
        f.finish();
        ASSERT_GE(shown, 0) << "frame " << i;
        dots.push_back(shown);
    }
    // 0, 1, 2, 3, 0 ... each held for 6 or 7 frames (0.08 of selection time a frame).
    int runs = 0;
    // Each change must be one step forward, with 3 going back to 0, so a skipped or reversed step
    // fails here.
    for (std::size_t i = 1; i < dots.size(); ++i) {
        if (dots[i] == dots[i - 1]) continue;
        EXPECT_EQ(dots[i], (dots[i - 1] + 1) % 4) << i;
        ++runs;
    }
    EXPECT_EQ(dots.front(), 0);
    // With runs of at most 7 frames, changes fall no later than frames 7, 14, 21 and 28, so 30
    // frames hold at least four. Four changes from 0 go through 1, 2 and 3 and back to 0, a full
    // cycle.
    EXPECT_GE(runs, 4);
    // Starts with one run of length 1, which is the first frame; the loop begins at the second.
    std::vector<int> lengths(1, 1);
    for (std::size_t i = 1; i < dots.size(); ++i) {
        if (dots[i] == dots[i - 1]) {
            ++lengths.back();
        } else {
            lengths.push_back(1);
        }
    }
    // Leaves out the last run, which the end of the recording may cut short, and the first, which
    // starts with the recording.
    for (std::size_t i = 1; i + 1 < lengths.size(); ++i)
        EXPECT_TRUE(lengths[i] == 6 || lengths[i] == 7) << lengths[i];
    // A new selection starts again with no dots.
    f.menu.move(+1);
    f.draw();
    EXPECT_TRUE(f.drew(quarvel::ui::Font::Pixel, "LOADING"));
    f.finish();
    // Ready and failed pictures show no LOADING.
    f.set_preview(nullptr, 0, 0, 2);
    f.draw();
    // Looking for the text without dots is enough: this is the second frame after the restart, and
    // the first step lasts at least 6.
    EXPECT_FALSE(f.drew(quarvel::ui::Font::Pixel, "LOADING"));
    f.finish();
}

// Distinct colours inside the drawn picture of a red and blue checkerboard.
std::size_t colours_in_picture(Showcase& f, int tex_w, int tex_h) {
    // Single-pixel squares are the finest pattern there is, so linear filtering is bound to mix
    // the two colours while nearest sampling keeps them pure.
    f.set_preview(make_texture(f.kit.renderer, tex_w, tex_h, 0xFFFF0000u, 0xFF0000FFu),
                  static_cast<float>(tex_w), static_cast<float>(tex_h), 1);
    f.draw();
    quarvel::testing::Picture const picture = quarvel::testing::read_render_output(f.kit.renderer);
    f.finish();
    Box const red = box_of(picture, 0xFFFF0000u);
    std::set<std::uint32_t> colours;
    // The top half: the plate lies over the bottom.
    for (int y = red.top + 2; y < red.top + (red.bottom - red.top) / 2; ++y) {
        for (int x = red.left + 2; x < red.right - 2; ++x)
            colours.insert(picture.pixels[static_cast<std::size_t>(y * picture.width + x)]);
    }
    return colours.size();
}

TEST(ShowcaseCard, NearestAtWholeScalesLinearOtherwise) {
    Showcase f(1920, 1080, Page::timeattack);
    ASSERT_TRUE(f.kit.ok);
    f.set_preview(make_texture(f.kit.renderer, 320, 224, kGreen, kGreen), 320, 224, 1);
    f.draw();
    Box const green = box_of(quarvel::testing::read_render_output(f.kit.renderer), kGreen);
    f.finish();
    // A multiple of 10 makes w / 2 and w * 2 / 5 whole, so the scales are really 2 and 2.5. The
    // factor 7 / 10 is 224 / 320, the shape of the first texture: for w = 640 the textures are 320
    // x 224 and 256 x 179. This relies on the picture being drawn w wide again.
    ASSERT_EQ(green.width() % 10, 0);
    int const w = green.width();
    // Twice the texture's size: only the two colours.
    EXPECT_EQ(colours_in_picture(f, w / 2, w / 2 * 7 / 10), 2u);
    // 2.5 times: blended colours between the two.
    EXPECT_GT(colours_in_picture(f, w * 2 / 5, w * 2 / 5 * 7 / 10), 2u);
}

TEST(ShowcaseStrips, PortraitsShareOneScale) {
    Showcase f(1280, 720, Page::timeattack);
    ASSERT_TRUE(f.kit.ok);
    SDL_Texture* const small = make_texture(f.kit.renderer, 17, 20, 0xFFFF0000u, 0xFFFF0000u);
    SDL_Texture* const large = make_texture(f.kit.renderer, 34, 55, 0xFF0000FFu, 0xFF0000FFu);
    // Red is the leader's card and blue the partner's. The fixture does not own these textures;
    // the test frees them at the end, after its last draw and while the renderer still exists.
    f.menu.hooks.character_card = [&](int c, float* w, float* h) -> SDL_Texture* {
        if (c == 2) {
            *w = 17;
            *h = 20;
            return small;
        }
        if (c == 7) {
            *w = 34;
            *h = 55;
            return large;
        }
        return nullptr;
    };
    f.config.time_attack_player = 2;
    f.config.time_attack_twyne = 7;
    f.draw();
    quarvel::testing::Picture const picture = quarvel::testing::read_render_output(f.kit.renderer);
    f.finish();
    Box const red = box_of(picture, 0xFFFF0000u);
    Box const blue = box_of(picture, 0xFF0000FFu);
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    // The scale comes from the larger card, and the division drops any remainder. A width of 70
    // would give k = 2 and fail the next check against 68, so a scale that is not whole is caught.
    int const k = blue.width() / 34;
    EXPECT_GE(k, 1);
    EXPECT_EQ(blue.width(), 34 * k);
    EXPECT_EQ(blue.bottom - blue.top, 55 * k);
    EXPECT_EQ(red.width(), 17 * k) << "the smaller card takes the larger card's scale";
    EXPECT_EQ(red.bottom - red.top, 20 * k);
    // Both stand 4s above their area's bottom, the same distance above
    // their strip's bottom.
    SDL_FRect const leader = f.section(f.menu.showcase.leader_row);
    SDL_FRect const partner = f.section(f.menu.showcase.partner_row);
    EXPECT_NEAR(leader.y + leader.h - static_cast<float>(red.bottom),
                partner.y + partner.h - static_cast<float>(blue.bottom), 1.0f);
    SDL_DestroyTexture(small);
    SDL_DestroyTexture(large);
}

TEST(ShowcaseStrips, DefaultCardWithoutTheHook) {
    // Without the hook the strips show "?" and are measured with a 34 x 55
    // card; a hook giving 34 x 55 for one character draws it at that scale.
    Showcase f(1280, 720, Page::timeattack);
    ASSERT_TRUE(f.kit.ok);
    f.draw();
    EXPECT_TRUE(f.drew(quarvel::ui::Font::PixelLarge, "?"));
    // Kept by value for comparison with the strip of the second draw.
    SDL_FRect const strip_without = f.section(f.menu.showcase.leader_row);
    f.finish();
    SDL_Texture* const card = make_texture(f.kit.renderer, 34, 55, 0xFFFF0000u, 0xFFFF0000u);
    f.menu.hooks.character_card = [&](int c, float* w, float* h) -> SDL_Texture* {
        // The test sets no character itself, so it relies on the default settings choosing
        // character 2 for a strip; otherwise the check for red below fails.
        if (c != 2) return nullptr;
        *w = 34;
        *h = 55;
        return card;
    };
    f.draw();
    SDL_FRect const strip_with = f.section(f.menu.showcase.leader_row);
    Box const red = box_of(quarvel::testing::read_render_output(f.kit.renderer), 0xFFFF0000u);
    f.finish();
    // Exact equality, because a card of the fallback's size must not change the layout at all.
    EXPECT_EQ(strip_with.h, strip_without.h);
    EXPECT_EQ(strip_with.w, strip_without.w);
    ASSERT_FALSE(red.empty());
    EXPECT_EQ(red.width() % 34, 0);
    SDL_DestroyTexture(card);
}

TEST(ShowcaseTargets, ChipsArrowsAndStart) {
    Showcase f(1280, 720, Page::timeattack);
    ASSERT_TRUE(f.kit.ok);
    std::vector<quarvel::stage_select::Request> started;
    // Records the requests in place of starting a stage, so the end of the test can check how many
    // came and for which place.
    f.menu.hooks.start_time_attack = [&](quarvel::stage_select::Request const& r) {
        started.push_back(r);
    };
    f.config.time_attack_time = 6;
    f.draw();
    // The targets stay in menu.hits after the frame ends. Everything below calls actions recorded
    // by this one draw, with no redraw between them.
    f.finish();
    Menu::Showcase const& b = f.menu.showcase;
    // Time chips set 0, 2, 4, 6 whatever the time was.
    std::vector<int> times;
    for (Menu::Hit const* hit : f.hits_of(b.time_row)) {
        // Skips targets without an action, such as the one over the whole section.
        if (!hit->action) continue;
        // Set back to 4 before each click, so 0, 2 and 6 can come only from the chip and not from
        // the click before it.
        f.config.time_attack_time = 4;
        hit->action();
        times.push_back(f.config.time_attack_time);
    }
    EXPECT_EQ(times, (std::vector<int>{0, 2, 4, 6}));
    // Level chips: one per level of the place, in order.
    std::vector<int> levels;
    for (Menu::Hit const* hit : f.hits_of(b.level_row)) {
        if (!hit->action) continue;
        hit->action();
        levels.push_back(f.config.time_attack_level);
    }
    EXPECT_EQ(levels, f.menu.showcase_levels());
    // Ghost chips, then the players chips.
    std::vector<quarvel::ghost::Mode> modes;
    for (Menu::Hit const* hit : f.hits_of(b.ghost_row)) {
        if (!hit->action) continue;
        hit->action();
        modes.push_back(f.config.time_attack_ghost);
    }
    EXPECT_EQ(modes, (std::vector<quarvel::ghost::Mode>{quarvel::ghost::Mode::Off,
                                                        quarvel::ghost::Mode::Best,
                                                        quarvel::ghost::Mode::Last}));
    std::vector<Menu::Hit const*> const two = f.hits_of(b.players_row);
    // Two chips and at least the section target: [0] chooses one player and [1] two. Clicking [1]
    // first makes both clicks change the setting.
    ASSERT_GE(two.size(), 3u);
    two[1]->action();
    EXPECT_TRUE(f.config.time_attack_two_players);
    two[0]->action();
    EXPECT_FALSE(f.config.time_attack_two_players);
    // The strip's arrows step the row; the place plate's arrows step the place.
    f.config.time_attack_player = 0;
    std::vector<Menu::Hit const*> const leader = f.hits_of(b.leader_row);
    // The left arrow, the right arrow and then the whole strip. The right arrow goes from 0 to 2,
    // so the row steps through its own list of choices and not through consecutive numbers.
    ASSERT_EQ(leader.size(), 3u);
    leader[1]->action();
    EXPECT_EQ(f.config.time_attack_player, 2);
    leader[0]->action();
    EXPECT_EQ(f.config.time_attack_player, 0);
    std::vector<Menu::Hit const*> const plate = f.hits_of(b.place_row);
    ASSERT_EQ(plate.size(), 3u);
    f.config.time_attack_place = 0;
    plate[0]->action();
    // Stepping back from place 0 wraps round to 6. The start request checked at the end must carry
    // this value.
    EXPECT_EQ(f.config.time_attack_place, 6);
    EXPECT_FALSE(plate[2]->action);
    // BACK pill and START.
    ASSERT_EQ(f.hits_of(b.back_row).size(), 1u);
    std::vector<Menu::Hit const*> const start = f.hits_of(b.start_row);
    ASSERT_EQ(start.size(), 1u);
    start[0]->action();
    // Starting also closes the menu, besides calling the hook once.
    EXPECT_EQ(f.menu.page, Page::none);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].place, 6);
}

}  // namespace
