// The award art drawn by a software renderer and read back: the banner's
// inner shape, the spinning ring, the gem colours and the default icon.
#include "frontend/award_art.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <SDL3/SDL.h>

#include "tests/support/sdl_picture.h"

namespace {

namespace art = quarvel::award_art;
using quarvel::ui::Color;

// Draws award art into a 200 by 200 software renderer and judges it by the pixels read back, so no
// window has to be looked at. SDL video is started once before the tests and shut down after the
// last, since the renderers need it. A test makes its own kit, clears it, draws one picture and
// reads it before the next clear. Shapes are recognised by exact colours, counted or compared as
// whole frames; the heading tests compare returned rectangles instead.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

struct Kit : quarvel::testing::SoftwareKit {
    Kit() : SoftwareKit(200, 200) {}
    void clear() {
        ui.begin_frame();
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        // Blue is neither the edge red nor the fill green of the banner test, so untouched
        // background adds nothing to either count.
        SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
        SDL_RenderClear(renderer);
    }
    quarvel::testing::Picture read() const {
        return quarvel::testing::read_render_output(renderer);
    }
};

// The mask drops the top byte, so alpha does not matter. The match is exact: a pixel blended even
// one step away from the colour is not counted.
int count(quarvel::testing::Picture const& p, std::uint32_t rgb) {
    int n = 0;
    for (std::uint32_t c : p.pixels) n += (c & 0xFFFFFF) == rgb ? 1 : 0;
    return n;
}

TEST(AwardArt, ABannerWithoutRoomShowsOnlyItsEdge) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    struct Case {
        char const* name;
        SDL_FRect rect;
        bool fill_shown;
    };
    // With a border of 4 the limits are a height of 8 and a width of 16. At either limit the inner
    // shape is gone; 17 by 9 is one past both and must already show some green.
    constexpr Case kCases[] = {
        {"roomy", {10, 10, 100, 40}, true},
        {"height twice the border", {10, 10, 100, 8}, false},
        {"width four times the border", {10, 10, 16, 40}, false},
        {"just above both", {10, 10, 17, 9}, true},
    };
    for (Case const& c : kCases) {
        kit.clear();
        art::banner(kit.ui, c.rect, 0, {0, 255, 0, 255}, {255, 0, 0, 255}, 4);
        auto const p = kit.read();
        EXPECT_GT(count(p, 0xFF0000), 0) << c.name;
        EXPECT_EQ(count(p, 0x00FF00) > 0, c.fill_shown) << c.name;
    }
}

TEST(AwardArt, TheRingIconOpensAndTurnsThin) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    constexpr std::uint32_t kLight = 0xFFF6D6;
    auto draw = [&kit](float t) {
        kit.clear();
        art::emblem(kit.ui, 100, 100, 80, "ring", true, t, 0);
        return kit.read();
    };
    // Times 0 and 0.5 both show the light colour of the open ring, while 0.25, halfway between
    // them, shows it edge on with none left.
    auto const open = draw(0);
    auto const half = draw(0.5f);
    auto const thin = draw(0.25f);
    EXPECT_GT(count(open, kLight), 0);
    EXPECT_GT(count(half, kLight), 0);
    EXPECT_EQ(count(thin, kLight), 0);
    // At its thinnest the ring's outline is 2 (0.16 + 0.08) v wide, v = 0.58 r.
    constexpr std::uint32_t kOutline = 0x0A0416;
    // These starting values make the width -200 if no outline pixel is found, so an empty band
    // fails the check below.
    int left = 200;
    int right = -1;
    // The scan covers 40 pixels left of the centre at x 100 and 39 to its right, on the centre row
    // and on the row 40 above it.
    for (int x = 60; x < 140; ++x) {
        if ((thin.pixels[100 * 200 + static_cast<std::size_t>(x)] & 0xFFFFFF) == kOutline ||
            (thin.pixels[60 * 200 + static_cast<std::size_t>(x)] & 0xFFFFFF) == kOutline) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    // Here v is 46.4, so the expected width is 0.48 times that, about 22.3 pixels, with 3 allowed
    // for rounding at the edges.
    float const v = 0.58f * 80;
    // The medal's own rim is outline too, but far outside this band.
    EXPECT_NEAR(static_cast<float>(right - left + 1), 2 * 0.24f * v, 3.0f);
}

TEST(AwardArt, SorvaneGemColours) {
    auto same = [](Color a, Color b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    // The colours repeat after six: index 6 gives the face of index 0.
    EXPECT_TRUE(same(art::sorvane_colors(0, true).face, art::sorvane_colors(6, true).face));
    Color const five = art::sorvane_colors(5, true).face;
    EXPECT_TRUE(same(five, {255, 150, 40, 255}));
    // The shade is half the face in each colour channel, rounded down: 255, 150, 40 becomes 127,
    // 75, 20. Alpha stays 255.
    EXPECT_TRUE(same(art::sorvane_colors(5, true).shade, {127, 75, 20, 255}));
    EXPECT_TRUE(same(art::sorvane_colors(0, false).face, {103, 99, 125, 255}));
}

TEST(AwardArt, UnknownIconsDrawTheStar) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    // Time and the last argument are the same for each icon, so two frames can differ through the
    // icon name alone.
    auto draw = [&kit](std::string const& icon) {
        kit.clear();
        art::emblem(kit.ui, 100, 100, 80, icon, true, 0.1f, 3);
        return kit.read().pixels;
    };
    auto const star = draw("");
    EXPECT_EQ(draw("nonesuch"), star);
    for (char const* icon : {"ring", "goal", "boss", "team", "sorvane", "clock", "place"})
        EXPECT_NE(draw(icon), star) << icon;
    // Locked medals keep the star but lose the gold.
    kit.clear();
    art::emblem(kit.ui, 100, 100, 80, "", false, 0, 0);
    EXPECT_EQ(count(kit.read(), 0xFFD228), 0);
    // Gold in the unlocked star shows that the zero count above comes from the lock and not from a
    // colour the star lacks.
    EXPECT_GT(count(quarvel::testing::Picture{200, 200, star}, 0xFFD228), 0);
}

TEST(AwardArt, HeadingWidth) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    kit.clear();
    float const s = kit.ui.scale;
    float const lh = kit.ui.line_height(quarvel::ui::Font::PixelLarge);
    float const h = 18 * s + lh;
    SDL_FRect const tight =
        art::heading(kit.ui, 0, 0, quarvel::ui::Font::PixelLarge, "A LONG HEADING TEXT", 10);
    // The plate keeps a minimum width of twice its height, even though the caller allowed just 10.
    EXPECT_FLOAT_EQ(tight.w, 2 * h);
    EXPECT_FLOAT_EQ(tight.h, h);
    SDL_FRect const wide = art::heading(kit.ui, 0, 0, quarvel::ui::Font::PixelLarge, "AB", 10000);
    EXPECT_FLOAT_EQ(
        wide.w, 2 * 0.45f * h + kit.ui.text_width(quarvel::ui::Font::PixelLarge, "AB") + 40 * s);
}

// The page lays itself out from the plate's rectangle before drawing it.
TEST(AwardArt, HeadingRectIsThePlateHeadingDraws) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    struct Case {
        float x, y, max_width;
        char const* text;
    };
    // The cases reach the minimum width, the natural width at a fractional position, and a
    // negative x with a limit of 150. The comparisons are exact, so both functions must do the
    // same float arithmetic.
    constexpr Case kCases[] = {
        {0, 0, 10, "A LONG HEADING TEXT"}, {12.5f, 7.25f, 10000, "AB"}, {-30, 40, 150, "AWARDS"}};
    for (Case const& c : kCases) {
        SDL_FRect const want =
            art::heading(kit.ui, c.x, c.y, quarvel::ui::Font::PixelLarge, c.text, c.max_width);
        SDL_FRect const got =
            art::heading_rect(kit.ui, c.x, c.y, quarvel::ui::Font::PixelLarge, c.text, c.max_width);
        EXPECT_EQ(got.x, want.x) << c.text;
        EXPECT_EQ(got.y, want.y) << c.text;
        EXPECT_EQ(got.w, want.w) << c.text;
        EXPECT_EQ(got.h, want.h) << c.text;
    }
}

}  // namespace
