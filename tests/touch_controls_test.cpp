// The on-screen pad: layout, hits, the stick's finger, the shapes and the
// drawing over a software renderer.
#include "frontend/touch_controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "frontend/input.h"

namespace {

using quarvel::TouchButton;
using quarvel::TouchControls;

// Checks the on-screen pad in two stages: first the geometry and input logic on plain numbers,
// then the drawing on real pixels. A test normally calls layout, which fills the list of buttons,
// and then asks which pad bits a point or a finger gives. The stick tests are sequences, because
// the finger that holds the stick and the knob's offset stay in the object between calls. The
// drawing tests share a fixture that owns a window, a renderer and textures; they draw on black
// and judge the colour of chosen pixels. Positions are in pixels with y growing downwards.
struct Expected {
    char const* label;
    float x, y, radius;
};

// Compares by position in the list, so the order in which layout adds the controls is part of what
// is tested, not only their places.
void expect_layout(TouchControls const& touch, std::initializer_list<Expected> expected) {
    // A wrong count returns here, before the loop indexes the buttons. The return leaves this
    // helper alone; the calling test carries on.
    ASSERT_EQ(touch.buttons.size(), expected.size());
    std::size_t i = 0;
    for (Expected const& e : expected) {
        TouchButton const& b = touch.buttons[i++];
        EXPECT_STREQ(b.label, e.label);
        // The tolerance of 0.005 absorbs float rounding while still holding the expected values to
        // their two decimals.
        EXPECT_NEAR(b.x, e.x, 0.005) << e.label;
        EXPECT_NEAR(b.y, e.y, 0.005) << e.label;
        EXPECT_NEAR(b.radius, e.radius, 0.005) << e.label;
    }
}

TEST(TouchLayout, ClassicWorkedExample) {
    TouchControls touch;
    // The numbers follow from the shorter side, 720. The margin is 0.05 of it, 36, and the d-pad's
    // radius 0.17 of it, 122.4, so its centre is 36 + 122.4 = 158.4 from the left and 720 - 158.4
    // = 561.6 from the top. In the top row, 36 + 32.4 = 68.4, and the next control stands 2.8
    // radii further: 68.4 + 90.72 = 159.12.
    touch.layout(1280, 720, false, false, true, true);
    expect_layout(touch, {
                             {"D-PAD", 158.40f, 561.60f, 122.40f},
                             {"REW", 68.40f, 68.40f, 32.40f},
                             {"FF", 159.12f, 68.40f, 32.40f},
                             {"C", 1190.00f, 597.60f, 54.00f},
                             {"B", 1065.80f, 630.00f, 54.00f},
                             {"A", 941.60f, 640.80f, 54.00f},
                             {"Z", 1190.00f, 468.00f, 37.80f},
                             {"Y", 1065.80f, 500.40f, 37.80f},
                             {"X", 941.60f, 511.20f, 37.80f},
                             {"START", 640.00f, 68.40f, 32.40f},
                             {"MENU", 249.84f, 68.40f, 32.40f},
                         });
    // In the same order as the expected layout above. The d-pad has no bits of its own, since its
    // directions depend on where it is touched; it is marked by its direction flag instead.
    std::uint16_t const bits[] = {0,     0x4000, 0x8000, 0x40, 0x20,  0x10,
                                  0x400, 0x200,  0x100,  0x80, 0x2000};
    for (std::size_t i = 0; i < touch.buttons.size(); ++i) {
        EXPECT_EQ(touch.buttons[i].bits, bits[i]) << touch.buttons[i].label;
        EXPECT_EQ(touch.buttons[i].direction, i == 0) << touch.buttons[i].label;
    }
}

TEST(TouchLayout, TapAnywhereWorkedExample) {
    TouchControls touch;
    // The third and fourth arguments turn on the stick and tap-anywhere. C grows to 0.13 of 720,
    // 93.6, and B and A are set around it: B lies 1.25 of C's radius to the left (1150.4 - 117 =
    // 1033.4) and 1.55 above (590.4 - 145.08 = 445.32). X, Y and Z are gone.
    touch.layout(1280, 720, true, true, false, false);
    expect_layout(touch, {
                             {"STICK", 158.40f, 561.60f, 122.40f},
                             {"C", 1150.40f, 590.40f, 93.60f},
                             {"B", 1033.40f, 445.32f, 40.50f},
                             {"A", 1164.44f, 407.88f, 40.50f},
                             {"START", 640.00f, 68.40f, 32.40f},
                             {"MENU", 68.40f, 68.40f, 32.40f},
                         });
}

TEST(TouchLayout, MenuFollowsTheTopRowAndSizesFollowTheShorterSide) {
    struct Case {
        char const* name;
        bool fast_forward, rewind;
        float menu_x;
    };
    // MENU takes the first free place in the top row: each of the two optional buttons pushes it
    // 90.72 to the right, so one gives 159.12 whichever it is, and both give 249.84.
    constexpr Case kCases[] = {
        {"neither", false, false, 68.40f},
        {"fast forward", true, false, 159.12f},
        {"rewind", false, true, 159.12f},
        {"both", true, true, 249.84f},
    };
    for (Case const& c : kCases) {
        TouchControls touch;
        touch.layout(1280, 720, false, false, c.fast_forward, c.rewind);
        EXPECT_STREQ(touch.buttons.back().label, "MENU") << c.name;
        EXPECT_NEAR(touch.buttons.back().x, c.menu_x, 0.005) << c.name;
    }
    // Portrait: the width is the shorter side.
    TouchControls tall;
    // A radius taken from the height would be 0.17 * 1280 = 217.6 here instead of 122.4. The
    // distance from the bottom edge stays 158.4 while the screen grows taller.
    tall.layout(720, 1280, false, false, false, false);
    EXPECT_NEAR(tall.buttons[0].radius, 122.40f, 0.005);
    EXPECT_NEAR(tall.buttons[0].y, 1280 - 158.40f, 0.005);
    TouchControls square;
    // With 500 the margin is 0.05 * 500 = 25 and the radius 0.17 * 500 = 85.
    square.layout(500, 500, false, false, false, false);
    EXPECT_NEAR(square.buttons[0].radius, 85.0f, 0.005);
    EXPECT_NEAR(square.buttons[0].x, 25.0f + 85.0f, 0.005);
}

TEST(TouchHit, ReachOfButtonsAndDpad) {
    TouchControls touch;
    // With rewind and fast-forward off, C comes straight after the d-pad in the list; the label
    // check below guards that index.
    touch.layout(1280, 720, false, false, false, false);
    TouchButton const dpad = touch.buttons[0];
    TouchButton const c = touch.buttons[1];
    ASSERT_STREQ(c.label, "C");
    float const r = dpad.radius;
    struct Case {
        char const* name;
        float x, y;
        std::uint16_t bits;
    };
    // The cases bracket two limits. A button reaches past its drawn edge to at least 1.15 radii
    // but not to 1.16: 62.1 pixels of C's 54 count, 62.64 do not. The d-pad answers at 1.3 radii
    // but not at 1.35, and gives nothing near its centre, where a direction would be arbitrary.
    Case const cases[] = {
        {"C at its centre", c.x, c.y, quarvel::kPadC},
        {"C at 1.15 r", c.x, c.y - 1.15f * c.radius, quarvel::kPadC},
        {"just past C's reach", c.x + 1.16f * c.radius, c.y, 0},
        {"d-pad hub", dpad.x + 0.1f * r, dpad.y, 0},
        {"d-pad centre", dpad.x, dpad.y, 0},
        {"d-pad right", dpad.x + 0.5f * r, dpad.y, quarvel::kPadRight},
        {"d-pad at 1.3 r up", dpad.x, dpad.y - 1.3f * r, quarvel::kPadUp},
        {"beyond the d-pad", dpad.x - 1.35f * r, dpad.y, 0},
        {"d-pad diagonal", dpad.x - 0.5f * r, dpad.y + 0.5f * r,
         quarvel::kPadLeft | quarvel::kPadDown},
        {"empty right side", 1000, 300, 0},
    };
    for (Case const& k : cases) EXPECT_EQ(touch.hit(k.x, k.y), k.bits) << k.name;
    // The direction control never counts in buttons_at.
    EXPECT_EQ(touch.buttons_at(dpad.x + 0.5f * r, dpad.y), 0);
    // Before any layout there are no buttons, so a touch gives no bits.
    EXPECT_EQ(TouchControls{}.hit(100, 100), 0);
}

TEST(TouchHit, OverlappingButtonsBothPress) {
    // The built-in layouts keep their reaches apart, so two controls are placed
    // by hand.
    TouchControls touch;
    // Both have radius 20 and so reach 23. The point at x 120 is 20 from either centre and presses
    // both; at x 95 it is 5 from B but 45 from C, so only B counts.
    touch.buttons = {{quarvel::kPadB, 100, 100, 20, "B", false},
                     {quarvel::kPadC, 140, 100, 20, "C", false}};
    EXPECT_EQ(touch.buttons_at(120, 100), quarvel::kPadB | quarvel::kPadC);
    EXPECT_EQ(touch.buttons_at(95, 100), quarvel::kPadB);
}

TEST(TouchHit, TapAnywherePressesC) {
    TouchControls touch;
    touch.layout(1280, 720, false, true, false, false);
    struct Case {
        char const* name;
        float x, y;
        std::uint16_t bits;
    };
    // The first point is about 398 pixels from C's centre, far outside its disc, so it is the area
    // that presses C. The area starts below 30 % of the height: y 216 is exactly 0.3 * 720 and
    // does not count. On B, inside the same area, B is pressed without C.
    constexpr Case kCases[] = {
        {"right half low", 800, 400, quarvel::kPadC},
        {"right half at 30 %", 800, 216, 0},
        {"right half top", 800, 100, 0},
        {"left half", 600, 400, 0},
        {"on B", 1033.40f, 445.32f, quarvel::kPadB},
    };
    for (Case const& c : kCases) EXPECT_EQ(touch.buttons_at(c.x, c.y), c.bits) << c.name;
}

TEST(TouchHit, DirectionRule) {
    TouchControls touch;
    using namespace quarvel;
    // The 22 and 23 degree offsets lie on either side of 22.5, half of a 45 degree sector. Up to
    // there one direction is given, past it two. Both offsets have length 1, so only their angle
    // differs.
    float const s = std::sin(22.0f * 3.14159265f / 180.0f);
    float const s2 = std::sin(23.0f * 3.14159265f / 180.0f);
    struct Case {
        char const* name;
        float dx, dy;
        std::uint16_t bits;
    };
    Case const cases[] = {
        {"none", 0, 0, 0},
        {"right", 10, 0, kPadRight},
        {"up", 0, -10, kPadUp},
        {"22 degrees below right", std::sqrt(1 - s * s), s, kPadRight},
        {"23 degrees below right", std::sqrt(1 - s2 * s2), s2, kPadRight | kPadDown},
        {"up-left", -1, -1, kPadUp | kPadLeft},
    };
    // No layout was made, so the rule is tested on the offset alone. An offset of length 1 already
    // gives a direction; the dead centre, which is a share of the stick's radius, shows up in
    // finger instead.
    for (Case const& c : cases) EXPECT_EQ(touch.stick_directions(c.dx, c.dy), c.bits) << c.name;
}

TEST(TouchStick, CaptureMoveAndRelease) {
    TouchControls touch;
    touch.layout(1280, 720, true, false, false, false);
    TouchButton const s = touch.buttons[0];
    float const r = s.radius;
    TouchButton const c = touch.buttons[1];
    // A finger going down 1.3 r away captures the stick.
    EXPECT_EQ(touch.finger(7, s.x + 1.3f * r, s.y, true), quarvel::kPadRight);
    EXPECT_TRUE(touch.stick_held);
    EXPECT_EQ(touch.stick_finger, 7u);
    // The touch is 1.3 radii out, but the knob's offset is held to one radius.
    EXPECT_NEAR(touch.knob_x, r, 0.01);
    // A second finger on the stick presses only buttons under it.
    EXPECT_EQ(touch.finger(8, s.x, s.y - 0.5f * r, true), 0);
    EXPECT_EQ(touch.finger(8, c.x, c.y, false), quarvel::kPadC);
    EXPECT_EQ(touch.stick_finger, 7u);
    // Three radii away: the knob stops at the rim, in the same direction.
    EXPECT_EQ(touch.finger(7, s.x - 3 * r * 0.6f, s.y + 3 * r * 0.8f, false),
              quarvel::kPadLeft | quarvel::kPadDown);
    // The length alone would also accept a knob on the wrong side, so the signed x is checked as
    // well.
    EXPECT_NEAR(std::hypot(touch.knob_x, touch.knob_y), r, 0.01);
    EXPECT_NEAR(touch.knob_x, -0.6f * r, 0.01);
    // The stick's finger presses no face buttons, even over C.
    EXPECT_EQ(touch.finger(7, c.x, c.y, false), quarvel::kPadRight);
    // Within the dead centre: no direction, but the knob moves.
    EXPECT_EQ(touch.finger(7, s.x + 0.2f * r, s.y, false), 0);
    EXPECT_NEAR(touch.knob_x, 0.2f * r, 0.01);
    // Lifting another finger changes nothing; lifting the stick's releases it.
    touch.lift(8);
    EXPECT_TRUE(touch.stick_held);
    touch.lift(7);
    EXPECT_FALSE(touch.stick_held);
    // Compared exactly: a release puts the knob at zero rather than near it.
    EXPECT_EQ(touch.knob_x, 0.0f);
    EXPECT_EQ(touch.knob_y, 0.0f);
}

TEST(TouchStick, MissedFingerCannotSlideOnAndLayoutReleases) {
    TouchControls touch;
    touch.layout(1280, 720, true, false, false, false);
    TouchButton const s = touch.buttons[0];
    float const r = s.radius;
    // Past the reach of 1.35 radii the finger is not captured, and the move below to a point well
    // inside the stick does not make up for it. Otherwise a finger sliding across the screen would
    // take the stick.
    EXPECT_EQ(touch.finger(1, s.x + 1.35f * r, s.y, true), 0);
    EXPECT_FALSE(touch.stick_held);
    EXPECT_EQ(touch.finger(1, s.x + 0.5f * r, s.y, false), 0);
    EXPECT_FALSE(touch.stick_held);
    // Captured, then the stick setting goes off: the next layout releases it.
    EXPECT_EQ(touch.finger(2, s.x, s.y - 0.5f * r, true), quarvel::kPadUp);
    // A layout that keeps the stick must keep the hold too, so laying out again in mid-touch does
    // not drop the player's direction.
    touch.layout(1280, 720, true, false, false, false);
    EXPECT_TRUE(touch.stick_held);
    touch.layout(1280, 720, false, false, false, false);
    EXPECT_FALSE(touch.stick_held);
    EXPECT_EQ(touch.knob_y, 0.0f);
    // Without the stick a finger reads the d-pad.
    EXPECT_EQ(touch.finger(2, s.x, s.y - 0.5f * r, true), quarvel::kPadUp);
    EXPECT_FALSE(touch.stick_held);
}

TEST(TouchShapes, MeshesHaveTheirCountsAndPoints) {
    SDL_FColor const color{1, 1, 1, 0.5f};
    quarvel::ui::Mesh const circle = quarvel::circle_mesh(10, 20, 5, color);
    // One centre and 32 rim points make 33 vertices; 32 triangles of 3 indices make 96.
    EXPECT_EQ(circle.vertices.size(), 33u);
    EXPECT_EQ(circle.indices.size(), 96u);
    // Vertex 0 is the centre, so the rim begins at vertex 1, at angle 0: x = 10 + 5.
    EXPECT_FLOAT_EQ(circle.vertices[1].position.x, 15);
    EXPECT_FLOAT_EQ(circle.vertices[1].position.y, 20);
    quarvel::ui::Mesh const ring = quarvel::ring_mesh(0, 0, 8, 10, color);
    // 40 pairs of an outer and an inner point make 80 vertices. Each of the 40 segments is two
    // triangles, 6 indices, which makes 240.
    EXPECT_EQ(ring.vertices.size(), 80u);
    EXPECT_EQ(ring.indices.size(), 240u);
    EXPECT_FLOAT_EQ(ring.vertices[0].position.x, 10);
    EXPECT_FLOAT_EQ(ring.vertices[1].position.x, 8);
    // The last segment wraps to point 0.
    EXPECT_EQ(ring.indices[236], 0);
    EXPECT_EQ(ring.indices[238], 79);
    EXPECT_EQ(ring.indices[239], 1);
    for (int index : ring.indices) EXPECT_LT(index, 80);
    quarvel::ui::Mesh const arrow = quarvel::arrow_mesh(100, 100, 1, 0, 10, color);
    ASSERT_EQ(arrow.vertices.size(), 3u);
    // The tip is one size ahead of the centre, 100 + 10; the base is 0.6 of it behind, 100 - 6 =
    // 94, and reaches 10 to either side.
    EXPECT_FLOAT_EQ(arrow.vertices[0].position.x, 110);
    EXPECT_FLOAT_EQ(arrow.vertices[1].position.x, 94);
    EXPECT_FLOAT_EQ(arrow.vertices[1].position.y, 110);
    EXPECT_FLOAT_EQ(arrow.vertices[2].position.y, 90);
    for (SDL_Vertex const& v : circle.vertices) EXPECT_FLOAT_EQ(v.color.a, 0.5f);
}

// Drawing over a software renderer, read back pixel by pixel.
class TouchDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp skips the test's body, so no test draws without a renderer.
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(SDL_CreateWindowAndRenderer("touch", 640, 360, 0, &window, &renderer))
            << SDL_GetError();
        ui.renderer = renderer;  // no text engine: labels use the debug text
        // Half the size of the worked example, so its radii halve as well: A has 27 pixels and the
        // d-pad 61.2.
        touch.layout(640, 360, false, false, true, true);
    }
    void TearDown() override {
        if (ui.engine != nullptr) ui.shutdown();  // its texts go before the renderer
        // Textures belong to their renderer and are freed with it, so they have to be destroyed
        // first.
        for (SDL_Texture* t : textures) SDL_DestroyTexture(t);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // Draws on black and returns the pixel at a point.
    SDL_Color draw_and_read(quarvel::TouchImages const& images, quarvel::TouchLook look,
                            unsigned short held, float x, float y) {
        // A black background means that any colour read back was put there by the controls.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        quarvel::draw_touch_controls(ui, touch, images, look, held);
        // Reads what has been rendered so far, so nothing has to be presented. The surface belongs
        // to the caller and is destroyed below.
        SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
        SDL_Color c{};
        if (surface != nullptr) {
            SDL_ReadSurfacePixel(surface, static_cast<int>(x), static_cast<int>(y), &c.r, &c.g,
                                 &c.b, &c.a);
            SDL_DestroySurface(surface);
        }
        return c;
    }
    // Draws on black and returns the highest red in a box.
    int draw_and_peak(quarvel::TouchLook look, unsigned short held, SDL_Rect const& box) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        quarvel::draw_touch_controls(ui, touch, {}, look, held);
        SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
        // Stays -1 when the pixels cannot be read, which a caller can tell from 0, a box that is
        // all black.
        int peak = -1;
        if (surface != nullptr) {
            for (int y = box.y; y < box.y + box.h; ++y) {
                for (int x = box.x; x < box.x + box.w; ++x) {
                    SDL_Color c{};
                    SDL_ReadSurfacePixel(surface, x, y, &c.r, &c.g, &c.b, &c.a);
                    peak = std::max(peak, static_cast<int>(c.r));
                }
            }
            SDL_DestroySurface(surface);
        }
        return peak;
    }
    SDL_Texture* solid(Uint8 r, Uint8 g, Uint8 b) {
        SDL_Surface* s = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_RGBA32);
        SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGBA(s, r, g, b, 255));
        // The texture takes a copy of the pixels, so the surface can go at once. The texture is
        // kept in the list for TearDown to destroy.
        SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
        SDL_DestroySurface(s);
        textures.push_back(t);
        return t;
    }
    TouchButton const& button(char const* label) const {
        for (TouchButton const& b : touch.buttons) {
            if (std::strcmp(b.label, label) == 0) return b;
        }
        // An unknown label gives the first control. The reference points into touch.buttons and
        // does not outlive a new layout.
        return touch.buttons.front();
    }
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    quarvel::ui::Ui ui;
    TouchControls touch;
    std::vector<SDL_Texture*> textures;
};

TEST_F(TouchDrawTest, HeldButtonsTurnBlueAndOpacityZeroHidesRest) {
    TouchButton const& a = button("A");
    // A point inside the disc but off the label.
    float const px = a.x, py = a.y + 0.6f * a.radius;
    SDL_Color const rest = draw_and_read({}, {65, 100}, 0, px, py);
    SDL_Color const held = draw_and_read({}, {65, 100}, quarvel::kPadA, px, py);
    EXPECT_LT(rest.b, 40);
    EXPECT_GT(held.b, 120);
    EXPECT_GT(held.b, held.r);
    // The ring is drawn white at rest.
    SDL_Color const ring = draw_and_read({}, {100, 100}, 0, a.x + 0.94f * a.radius, a.y);
    EXPECT_GT(ring.r, 150);
    // At opacity 0 the resting controls leave the black untouched.
    SDL_Color const hidden = draw_and_read({}, {0, 100}, 0, a.x + 0.94f * a.radius, a.y);
    EXPECT_EQ(hidden.r, 0);
    // Above 100 counts as 100: the same as 100.
    SDL_Color const over = draw_and_read({}, {250, 100}, 0, a.x + 0.94f * a.radius, a.y);
    EXPECT_EQ(over.r, ring.r);
    // MENU is never shown held.
    TouchButton const& menu = button("MENU");
    SDL_Color const menu_rest =
        draw_and_read({}, {65, 100}, 0, menu.x, menu.y + 0.7f * menu.radius);
    // Every bit is set, MENU's own 0x2000 among them, and its blue must still equal the resting
    // one.
    SDL_Color const menu_held =
        draw_and_read({}, {65, 100}, 0xFFFF, menu.x, menu.y + 0.7f * menu.radius);
    EXPECT_EQ(menu_rest.b, menu_held.b);
}

// A letter is white at alpha(255) of the control's opacity (the rest
// opacity, or the held one while held), drawn with the drawing kit's font 4
// and with the debug text alike: at opacity 0 it goes with its disc.
TEST_F(TouchDrawTest, LabelsFollowTheOpacity) {
    // The debug text has to come first: once the engine is started it stays in use until TearDown
    // shuts it down.
    for (bool const engine : {false, true}) {
        SCOPED_TRACE(engine ? "font 4" : "debug text");
        if (engine) {
            ASSERT_TRUE(ui.init(renderer)) << SDL_GetError();
        }
        TouchButton a;
        a.bits = quarvel::kPadA;
        a.x = 200;
        a.y = 150;
        a.radius = 60;
        a.label = "A";
        // A alone replaces the layout, so no other control can reach into the boxes measured
        // below.
        touch.buttons = {a};
        // The letter's box, well inside the disc.
        SDL_Rect const letter{180, 130, 40, 40};
        // A box of the disc beside the letter, below it: the same disc colour.
        SDL_Rect const disc{195, 185, 10, 10};
        struct Case {
            char const* name;
            quarvel::TouchLook look;
            unsigned short held;
        };
        // The two opacities differ in each case, so using the wrong one of the pair would change
        // the result.
        Case const cases[] = {
            {"at rest, 100", {100, 0}, 0},
            {"at rest, 40", {40, 100}, 0},
            {"held, 40", {100, 40}, quarvel::kPadA},
            {"at rest, 0", {0, 100}, 0},
        };
        for (Case const& c : cases) {
            int const percent = c.held != 0 ? c.look.pressed_opacity : c.look.opacity;
            // For example 40 % gives 40 * 255 / 100 = 102.
            int const alpha = percent * 255 / 100;
            int const under = draw_and_peak(c.look, c.held, disc);
            int const shown = draw_and_peak(c.look, c.held, letter);
            ASSERT_GE(under, 0) << c.name;
            // White over the disc at that alpha, where the letter covers a
            // whole pixel.
            EXPECT_NEAR(shown, under + (255 - under) * alpha / 255, 2) << c.name;
        }
        // The case at opacity 0 above only shows that the letter does not differ from what is
        // under it; this shows that the disc is gone too.
        EXPECT_EQ(draw_and_peak({0, 100}, 0, letter), 0) << "nothing left at opacity 0";
    }
}

TEST_F(TouchDrawTest, ImagesAndTheButtonFallback) {
    TouchButton const& a = button("A");
    TouchButton const& start = button("START");
    quarvel::TouchImages images;
    // Each entry is a pair, the rest picture and then the held one. At opacity 100 the solid
    // colours come through unblended, so they can be compared exactly.
    images["button"] = {solid(255, 0, 0), solid(0, 255, 0)};
    SDL_Color const a_rest = draw_and_read(images, {100, 100}, 0, a.x, a.y + 0.6f * a.radius);
    EXPECT_EQ(a_rest.r, 255);
    SDL_Color const a_held =
        draw_and_read(images, {100, 100}, quarvel::kPadA, a.x, a.y + 0.6f * a.radius);
    EXPECT_EQ(a_held.g, 255);
    EXPECT_EQ(a_held.r, 0);
    // START never uses "button".
    SDL_Color const start_rest =
        draw_and_read(images, {100, 100}, 0, start.x, start.y + 0.6f * start.radius);
    EXPECT_NE(start_rest.r, 255);
    // Its own image wins; with only a rest picture, held shows the rest picture.
    images["a"] = {solid(0, 0, 255), nullptr};
    SDL_Color const own =
        draw_and_read(images, {100, 100}, quarvel::kPadA, a.x, a.y + 0.6f * a.radius);
    EXPECT_EQ(own.b, 255);
    // Green would mean that the held picture of "button" had been taken in place of A's own rest
    // picture.
    EXPECT_EQ(own.g, 0);
    // A held-only picture does not show at rest: the shapes do.
    images["a"] = {nullptr, solid(0, 0, 255)};
    SDL_Color const shapes = draw_and_read(images, {100, 100}, 0, a.x, a.y + 0.6f * a.radius);
    EXPECT_LT(shapes.b, 40);
}

TEST_F(TouchDrawTest, DpadArrowsShowTheHeldDirection) {
    TouchButton const& dpad = touch.buttons[0];
    // The tip region of the right arrow.
    float const x = dpad.x + 0.5084f * dpad.radius + 0.1f * dpad.radius;
    SDL_Color const rest = draw_and_read({}, {65, 100}, 0, x, dpad.y);
    SDL_Color const held = draw_and_read({}, {65, 100}, quarvel::kPadRight, x, dpad.y);
    EXPECT_GT(rest.r, 100);
    EXPECT_GT(held.b, 200);
    // Held is drawn at opacity 100 against 65 at rest, so an arrow that stayed white would gain
    // red. Less red shows that the colour itself changed.
    EXPECT_LT(held.r, rest.r);
}

}  // namespace
