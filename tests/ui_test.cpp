// The drawing kit: scale and font sizes, the text cache, measuring and
// shortening, the game font, shape geometry, images, the clip, and one
// reviewed picture of everything drawn by the software renderer.
#include "frontend/ui.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>
#include <gtest/gtest.h>

#include "frontend/portal_ring.h"
#include "runtime/game_font.h"
#include "tests/support/png_file.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::ui::Color;
using quarvel::ui::Font;
using quarvel::ui::Mesh;
using quarvel::ui::Ui;

// SDL's video subsystem is started once for the whole program run, not per test: GoogleTest calls
// SetUp before the first test and TearDown after the last. A fatal failure in SetUp keeps the
// tests from running at all, so they need not check SDL_Init themselves. GoogleTest takes
// ownership of the object registered below, so nothing here deletes it.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// A software renderer drawing into an ARGB surface of a chosen size.
struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;

    // A failed surface leaves the renderer null too, because it is only created for a surface that
    // exists. The constructor reports neither failure; clear() copes with a null renderer, and the
    // tests find out through Kit::ok or an assertion on the pointer.
    Canvas(int w, int h) {
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
        clear({0, 0, 0, 255});
    }
    // The renderer draws into the surface's pixels, so it has to go first.
    ~Canvas() {
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (surface != nullptr) SDL_DestroySurface(surface);
    }
    // A copy would share both handles and destroy them a second time.
    Canvas(Canvas const&) = delete;
    Canvas& operator=(Canvas const&) = delete;

    // Besides filling the picture this leaves the renderer without a clip, with draw blending off
    // and with c as draw colour. A test that draws translucent shapes after a clear must therefore
    // call begin_frame again, which switches blending back on.
    void clear(Color c) {
        if (renderer == nullptr) return;
        SDL_SetRenderClipRect(renderer, nullptr);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        SDL_RenderClear(renderer);
    }
    // The drawn picture as 0xAARRGGBB words.
    quarvel::testing::Picture read() const {
        return quarvel::testing::read_render_output(renderer);
    }
};

// Drops the alpha byte, so comparisons look at red, green and blue only. The position is not
// checked: x and y must lie inside the picture.
std::uint32_t at(quarvel::testing::Picture const& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * p.width + x] & 0xFFFFFF;
}

// Pixels in [x0,x1) x [y0,y1) that are not the background.
int lit(quarvel::testing::Picture const& p, int x0, int y0, int x1, int y1,
        std::uint32_t background = 0) {
    int count = 0;
    // The ranges are cut to the picture, so a caller may pass bounds beyond its edges, and an
    // empty or reversed range counts 0.
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x)
            count += at(p, x, y) != background ? 1 : 0;
    }
    return count;
}

struct Bounds {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive; all 0 when nothing is lit
};
Bounds lit_bounds(quarvel::testing::Picture const& p, std::uint32_t background = 0) {
    // Starts inside out, with the minimums at the far edges and the maximums at 0, so that the
    // first lit pixel sets all four sides. One lit pixel at (3, 4) gives {3, 4, 4, 5}.
    Bounds b{p.width, p.height, 0, 0};
    bool any = false;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (at(p, x, y) == background) continue;
            any = true;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x + 1);
            b.y1 = std::max(b.y1, y + 1);
        }
    }
    // Without a lit pixel b is still inside out, for example {640, 480, 0, 0}. Returning zeros
    // instead lets a test read x1 == 0 as "nothing was drawn".
    return any ? b : Bounds{};
}

// A kit ready on a canvas, its first frame begun.
struct Kit {
    // Declared before the kit so that it is built first and destroyed last: the renderer must
    // outlive the Ui that draws with it.
    Canvas canvas;
    Ui ui;
    // The zoom is stored before begin_frame because that call is what turns output size and zoom
    // into font sizes. After it the kit is in frame 1, which the frame counts in the cache and
    // layer tests rely on. A failed init does not stop the constructor, so a test asserts ok
    // before it uses the kit.
    explicit Kit(int w = 640, int h = 480, int zoom = 0) : canvas(w, h) {
        ok = ui.init(canvas.renderer);
        ui.zoom = zoom;
        ui.begin_frame();
    }
    // Runs before the members are destroyed, while the canvas still has its renderer. A test may
    // have called shutdown already, so a second call has to be harmless.
    ~Kit() { ui.shutdown(); }
    bool ok = false;
};

// The test atlas: 53 cells; rows 0-15 white, rows 16-23 green, so a drawn
// glyph shows which of its two forms was used.
quarvel::GameFont test_game_font() {
    quarvel::GameFont font;
    font.width = 424;
    font.height = 24;
    font.glyph_count = 53;
    // 424 is 53 cells of 8 pixels. Every cell is solid from edge to edge, so a drawn glyph lights
    // exactly its cell and tests can count pixels instead of comparing letter shapes.
    font.pixels.assign(424 * 24, 0);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 424; ++x)
            font.pixels[static_cast<std::size_t>(y) * 424 + x] = y < 16 ? 0xFFFFFFFF : 0xFF00FF00;
    }
    // A glyph index of -1 marks a byte without a cell. Digits then take cells 0 to 9 and capitals
    // 10 to 35, so 'A' is 10 and 'Z' is 35; lower-case letters, the blank and bytes from 128 up
    // stay at -1.
    font.glyph_of.fill(-1);
    for (int c = '0'; c <= '9'; ++c) font.glyph_of[c] = static_cast<std::int16_t>(c - '0');
    for (int c = 'A'; c <= 'Z'; ++c) font.glyph_of[c] = static_cast<std::int16_t>(10 + c - 'A');
    // '.' deliberately has no glyph: an appended ellipsis must not draw.
    return font;
}

// --- Colours.

TEST(UiColor, IsFourBytesRedLowestAlphaHighest) {
    // Read as a little-endian word, the first byte in memory is the lowest: 0xFF7878EE is red
    // 0xEE, green 0x78, blue 0x78, alpha 0xFF. bit_cast also refuses to compile if Color stops
    // being exactly four bytes, so the layout is held at compile time as well.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(quarvel::ui::theme::bad), 0xFF7878EEu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Color{1, 2, 3, 4}), 0x04030201u);
}

// --- Scale and font sizes.

TEST(UiScale, FollowsTheOutputSize) {
    struct Case {
        char const* name;
        float w, h, scale;
    };
    // The expected values agree with the larger of height / 720 and 0.42 x width / 720, held
    // between 0.62 and 3. For 4000 x 720 the width term is 2.33 against 1, so it decides; for 1920
    // x 1080 it is 1.12 against 1.5, so the height does. 800 x 360 gives 0.5 and is raised to
    // 0.62.
    constexpr Case kCases[] = {
        {"720 lines", 1280, 720, 1.0f},
        {"narrow 720 lines", 960, 720, 1.0f},
        {"1080 lines", 1920, 1080, 1.5f},
        {"2160 lines", 3840, 2160, 3.0f},
        {"more than 2160 lines", 5000, 3000, 3.0f},
        {"lower clamp", 800, 360, 0.62f},
        {"portrait", 1000, 2000, 2000.0f / 720.0f},
        {"very wide: the width governs", 4000, 720, 0.42f * 4000 / 720},
        {"nothing to measure", 0, 0, 0.62f},
    };
    for (Case const& c : kCases) {
        EXPECT_NEAR(quarvel::ui::ui_scale_for(c.w, c.h), c.scale, 1e-5) << c.name;
    }
}

// A pixel font only looks right at whole steps of its grid, so every expected size is a multiple
// of 8. Within one base and scale, both the size and the glyph scale must rise with each zoom
// step; otherwise a zoom step would change the TrueType text and leave the game font as it was.
TEST(UiScale, PixelStepsKeepTheGridAndGrowEachZoomStep) {
    struct Case {
        float base, scale;
        int zoom;
        float size;
        int glyph_scale;
    };
    // The glyph scale is the size over 16 with halves rounded up: 24 gives 1.5 and so 2, 40 gives
    // 2.5 and so 3, 88 gives 5.5 and so 6. At scale 0.62 the base of 16 comes to 9.92, whose
    // nearest step is 8; 8 x 0.1 would round to 0 and is raised to 8.
    constexpr Case kCases[] = {
        {16, 1.0f, 0, 16, 1},  {16, 1.0f, 1, 24, 2},  {16, 1.0f, 2, 40, 3},  {32, 1.0f, 0, 32, 2},
        {32, 1.0f, 1, 40, 3},  {32, 1.0f, 2, 56, 4},  {16, 1.5f, 0, 24, 2},  {16, 1.5f, 1, 40, 3},
        {16, 1.5f, 2, 56, 4},  {16, 3.0f, 0, 48, 3},  {16, 3.0f, 1, 56, 4},  {16, 3.0f, 2, 88, 6},
        {16, 0.62f, 0, 8, 1},  {16, 0.62f, 1, 24, 2}, {16, 0.62f, 2, 40, 3}, {8, 1.0f, 0, 8, 1},
        {8, 1.0f, 1, 24, 2},   {8, 1.0f, 2, 40, 3},   {8, 0.1f, 0, 8, 1},  // never below 8 pixels
        {16, 1.0f, -1, 16, 1},  // a zoom below 0 is the normal size
        {16, 1.0f, 5, 40, 3},   // and above 2 the largest
        {16, 1.25f, 0, 24, 2},  // 20 pixels: halves round away from zero
    };
    for (Case const& c : kCases) {
        quarvel::ui::PixelStep const step = quarvel::ui::pixel_steps(c.base, c.scale, c.zoom);
        EXPECT_EQ(step.size, c.size) << c.base << " at " << c.scale << " zoom " << c.zoom;
        EXPECT_EQ(step.scale, c.glyph_scale) << c.base << " at " << c.scale << " zoom " << c.zoom;
    }
}

TEST(UiScale, BeginFrameSizesEveryFontForOutputAndZoom) {
    struct Case {
        int w, h;
        float base_scale;
        float font0[3];
        float font4[3];
        int scales[3][3];  // glyph scales of fonts 4, 5, 6 at each zoom
    };
    // The rows of scales are indexed by zoom first, then by font 4, 5 or 6. Font 0 has a base of
    // 13 and follows the scale without a grid: at 1080 lines and zoom 1 it is 13 x 1.5 x 1.5 =
    // 29.25. Font 4 moves in steps of 8 instead, which gives 40 there.
    const Case kCases[] = {
        {1280, 720, 1.0f, {13, 19.5f, 26}, {16, 24, 40}, {{1, 2, 1}, {2, 3, 3}, {3, 4, 5}}},
        {1920, 1080, 1.5f, {19.5f, 29.25f, 39}, {24, 40, 56}, {{2, 3, 2}, {3, 4, 3}, {4, 6, 5}}},
        {3840, 2160, 3.0f, {39, 58.5f, 78}, {48, 56, 88}, {{3, 6, 3}, {4, 9, 5}, {6, 12, 7}}},
        {800, 360, 0.62f, {8.06f, 12.09f, 16.12f}, {8, 24, 40}, {{1, 1, 1}, {2, 2, 3}, {3, 3, 5}}},
    };
    for (Case const& c : kCases) {
        for (int zoom = 0; zoom < 3; ++zoom) {
            // A new kit for each size and zoom, so the sizes come from a single begin_frame and
            // cannot carry over from the combination before.
            Kit kit(c.w, c.h, zoom);
            ASSERT_TRUE(kit.ok);
            std::string const name =
                std::to_string(c.w) + "x" + std::to_string(c.h) + " zoom " + std::to_string(zoom);
            EXPECT_EQ(kit.ui.width, static_cast<float>(c.w)) << name;
            EXPECT_EQ(kit.ui.height, static_cast<float>(c.h)) << name;
            EXPECT_NEAR(kit.ui.base_scale, c.base_scale, 1e-5) << name;
            // base_scale depends on the output alone; scale has the menu zoom multiplied in.
            EXPECT_NEAR(kit.ui.scale, c.base_scale * quarvel::ui::kMenuZoom[zoom], 1e-5) << name;
            EXPECT_EQ(kit.ui.applied_zoom, zoom) << name;
            EXPECT_NEAR(kit.ui.sizes[0], c.font0[zoom], 0.005) << name;
            EXPECT_NEAR(kit.ui.sizes[3], 30 * kit.ui.scale, 1e-4) << name;
            // Compared exactly, unlike font 0: multiples of 8 have an exact float form, while a
            // size such as 8.06 does not.
            EXPECT_EQ(kit.ui.sizes[4], c.font4[zoom]) << name;
            EXPECT_EQ(kit.ui.pixel_scale[4], c.scales[zoom][0]) << name;
            EXPECT_EQ(kit.ui.pixel_scale[5], c.scales[zoom][1]) << name;
            EXPECT_EQ(kit.ui.pixel_scale[6], c.scales[zoom][2]) << name;
            // The fonts themselves were re-sized, not only the table.
            for (int f = 0; f < quarvel::ui::kFontCount; ++f) {
                EXPECT_NEAR(TTF_GetFontSize(kit.ui.fonts[f]), kit.ui.sizes[f], 1e-4)
                    << name << " font " << f;
            }
        }
    }
}

// Both faces are 24 pixels high here, yet their glyph scales differ. The small face uses the
// 8-pixel glyph form, so 24 / 8 = 3, where the pixel face with its 16-pixel form gets 2.
TEST(UiScale, ZoomOneSizesTheSmallPixelFaceLikeThePixelFace) {
    Kit kit(1280, 720, 1);
    ASSERT_TRUE(kit.ok);
    EXPECT_EQ(kit.ui.sizes[6], 24.0f);
    EXPECT_EQ(kit.ui.sizes[6], kit.ui.sizes[4]);
    EXPECT_EQ(kit.ui.pixel_scale[6], 3);
}

// Resizing fonts makes every laid-out text stale, so begin_frame does it only when the scale has
// moved noticeably or the zoom has changed. A window is used here instead of a Canvas because the
// output size must change between frames of the same Ui.
TEST(UiScale, SmallChangesLeaveTheFontsAlone) {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_TRUE(
        SDL_CreateWindowAndRenderer("ui test", 1280, 720, SDL_WINDOW_RESIZABLE, &window, &renderer))
        << SDL_GetError();
    Ui ui;
    ASSERT_TRUE(ui.init(renderer));
    ui.begin_frame();
    // Each step below is measured against a start of exactly 720 lines, so the test stops if the
    // window was given another height.
    ASSERT_EQ(ui.height, 720.0f);
    ASSERT_NE(ui.acquire(Font::Body, "kept"), nullptr);

    // One frame of the test: the window height and zoom set before begin_frame, and what must hold
    // after it.
    struct Step {
        int lines;
        int zoom;
        float base_scale;  // after the frame
        float font0;
        bool cache_kept;
    };
    // The first step shows that base_scale itself stays at the applied value: at 725 lines it
    // still reads 1.0, not 1.0069. The comparison is with the scale last applied, so 728 lines is
    // judged against 1.0 and not against 725 / 720. The last two rows differ only in what came
    // before them: the same size and zoom re-size once, then leave everything alone.
    constexpr Step kSteps[] = {
        {725, 0, 1.0f, 13.0f, true},                       // 1.0069: within 0.01
        {728, 0, 728.0f / 720, 13.0f * 728 / 720, false},  // 1.011: re-sized
        {728, 1, 728.0f / 720, 19.5f * 728 / 720, false},  // a zoom change always re-sizes
        {728, 1, 728.0f / 720, 19.5f * 728 / 720, true},   // nothing changed
    };
    for (Step const& step : kSteps) {
        SDL_SetWindowSize(window, 1280, step.lines);
        // Some platforms carry out a resize later. Waiting for it here makes sure that begin_frame
        // sees the new height.
        SDL_SyncWindow(window);
        // A re-sizing step empties the cache. Putting the text back first means that a size of 1
        // or 0 after begin_frame tells whether this frame dropped it.
        if (ui.cache.empty()) {
            ASSERT_NE(ui.acquire(Font::Body, "kept"), nullptr);
        }
        ui.zoom = step.zoom;
        ui.begin_frame();
        std::string const name =
            std::to_string(step.lines) + " lines, zoom " + std::to_string(step.zoom);
        ASSERT_EQ(ui.height, static_cast<float>(step.lines)) << name;
        EXPECT_NEAR(ui.base_scale, step.base_scale, 1e-5) << name;
        EXPECT_NEAR(ui.sizes[0], step.font0, 1e-4) << name;
        EXPECT_NEAR(TTF_GetFontSize(ui.fonts[0]), step.font0, 1e-4) << name;
        EXPECT_EQ(ui.cache.size(), step.cache_kept ? 1u : 0u) << name;
        ui.end_frame();
    }
    // The kit holds objects made for this renderer, so it is shut down first, then the renderer,
    // then the window it presents to.
    ui.shutdown();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

// --- Lifecycle.

TEST(UiLifecycle, InitOpensSevenHintedFontsAndShutdownReleasesThem) {
    Canvas canvas(64, 64);
    Ui ui;
    ASSERT_TRUE(ui.init(canvas.renderer));
    EXPECT_EQ(ui.renderer, canvas.renderer);
    EXPECT_NE(ui.engine, nullptr);
    for (int f = 0; f < quarvel::ui::kFontCount; ++f) {
        ASSERT_NE(ui.fonts[f], nullptr) << f;
        // Before the first begin_frame the fonts stand at their unscaled base sizes, whatever the
        // size of the canvas.
        EXPECT_EQ(ui.sizes[f], quarvel::ui::kSizes[f]) << f;
        // Fonts 0 to 3 are the outline faces and get light hinting; the pixel faces from 4 on get
        // mono hinting, which snaps their edges to whole pixels.
        EXPECT_EQ(TTF_GetFontHinting(ui.fonts[f]), f <= 3 ? TTF_HINTING_LIGHT : TTF_HINTING_MONO)
            << f;
    }
    // The three faces: regular, semibold and pixel.
    for (int f : {0, 1}) EXPECT_EQ(TTF_GetFontWeight(ui.fonts[f]), 400) << f;
    for (int f : {2, 3}) EXPECT_EQ(TTF_GetFontWeight(ui.fonts[f]), 600) << f;
    EXPECT_STRNE(TTF_GetFontFamilyName(ui.fonts[3]), TTF_GetFontFamilyName(ui.fonts[4]));
    for (int f : {4, 5, 6}) EXPECT_STREQ(TTF_GetFontFamilyName(ui.fonts[f]), "Press Start 2P") << f;

    // A cached text and an atlas are made first so that shutdown has something of each kind to
    // release; without them the checks for an empty cache and a null texture would prove nothing.
    ui.begin_frame();
    ASSERT_NE(ui.acquire(Font::Body, "text"), nullptr);
    ASSERT_TRUE(ui.set_game_font(test_game_font()));
    ui.shutdown();
    EXPECT_EQ(ui.renderer, nullptr);
    EXPECT_EQ(ui.engine, nullptr);
    EXPECT_EQ(ui.font_texture, nullptr);
    EXPECT_TRUE(ui.cache.empty());
    for (TTF_Font* font : ui.fonts) EXPECT_EQ(font, nullptr);
    EXPECT_EQ(ui.frame, 1u);  // kept across shutdown

    // A released kit draws no text.
    EXPECT_EQ(ui.acquire(Font::Body, "text"), nullptr);
    EXPECT_EQ(ui.text_width(Font::Body, "text"), 0.0f);
    EXPECT_EQ(ui.text(Font::Body, 0, 0, "text", quarvel::ui::theme::text), 0.0f);
    EXPECT_EQ(ui.line_height(Font::Body), 0.0f);

    // And may be started again.
    ASSERT_TRUE(ui.init(canvas.renderer));
    EXPECT_NE(ui.acquire(Font::Body, "text"), nullptr);
    ui.shutdown();
}

// --- The text cache.

TEST(UiCache, KeepsATextFor240FramesAfterItsLastUse) {
    struct Case {
        char const* name;
        std::uint64_t used[2];    // frames in which the text is handed out (0: not)
        std::uint64_t last_kept;  // the last frame whose end_frame keeps it
    };
    // The last frame kept is the last use plus 240: 10 + 240 = 250, and 100 + 240 = 340. The
    // second row shows that a hit renews the entry, since counting from its first use would end it
    // at 250 as well.
    constexpr Case kCases[] = {
        {"used once in frame 10", {10, 0}, 250},
        {"used again in frame 100", {10, 100}, 340},
    };
    for (Case const& c : kCases) {
        Kit kit(320, 200);
        ASSERT_TRUE(kit.ok);
        TTF_Text* first = nullptr;
        // One turn is one frame: use the text if it is due, end the frame, look at the cache,
        // begin the next. The loop cannot run on, because in the first frame after last_kept the
        // entry is either gone and the loop breaks, or still there and the assertion ends the
        // test.
        for (;;) {
            // The kit's frames count from 1, so the 0 that stands for "not used" never matches.
            if (kit.ui.frame == c.used[0] || kit.ui.frame == c.used[1]) {
                TTF_Text* object = kit.ui.acquire(Font::Body, "cached");
                ASSERT_NE(object, nullptr) << c.name;
                if (first == nullptr) first = object;
                EXPECT_EQ(object, first) << c.name << ": a hit hands out the same object";
                // The test caches a single text, so the first entry of the map is the one meant.
                EXPECT_EQ(kit.ui.cache.begin()->second.last_used, kit.ui.frame) << c.name;
            }
            kit.ui.end_frame();
            // Old entries are removed in end_frame, and the frame number only moves on in
            // begin_frame. Looking between the two pairs the number of the frame just ended with
            // what that frame kept.
            bool const cached = !kit.ui.cache.empty();
            // In the frames before the first use neither branch applies and nothing is checked,
            // because the cache is rightly empty.
            if (kit.ui.frame >= c.used[0] && kit.ui.frame <= c.last_kept) {
                ASSERT_TRUE(cached) << c.name << ": gone after frame " << kit.ui.frame;
            } else if (kit.ui.frame > c.last_kept) {
                ASSERT_FALSE(cached) << c.name << ": still cached after frame " << kit.ui.frame;
                break;
            }
            kit.ui.begin_frame();
        }
        EXPECT_EQ(kit.ui.frame, c.last_kept + 1) << c.name;
    }
}

// The key is the font and the bytes of the text. Font has to be part of it because the same string
// is laid out differently in each face; colour is left out because it is applied when drawing, so
// a text that changes colour costs no second entry.
TEST(UiCache, KeysByFontAndTextButNotColour) {
    Kit kit(320, 200);
    ASSERT_TRUE(kit.ok);
    EXPECT_EQ(kit.ui.acquire(Font::Body, ""), nullptr);
    EXPECT_TRUE(kit.ui.cache.empty()) << "an empty text is not cached";
    TTF_Text* body = kit.ui.acquire(Font::Body, "same");
    TTF_Text* small = kit.ui.acquire(Font::Small, "same");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(body, small);
    EXPECT_EQ(kit.ui.acquire(Font::Body, "same"), body);
    // Two draws in different colours and alphas add one entry. With "same" in Body and in Small
    // that makes the three expected below.
    kit.ui.text(Font::Title, 0, 0, "colour", {255, 0, 0, 255});
    kit.ui.text(Font::Title, 0, 0, "colour", {0, 0, 255, 128});
    EXPECT_EQ(kit.ui.cache.size(), 3u);
    // Ordered by font first, then by the bytes of the text.
    kit.ui.acquire(Font::Small, "b");
    kit.ui.acquire(Font::Small, "a");
    // The map is read in its own order. "a" was asked for after "b" and Small's "same" after
    // Body's, yet both come first, so the order cannot be that of insertion.
    std::vector<std::pair<int, std::string>> keys;
    for (auto const& [key, entry] : kit.ui.cache)
        keys.emplace_back(static_cast<int>(key.font), key.text);
    std::vector<std::pair<int, std::string>> const expected{
        {0, "a"}, {0, "b"}, {0, "same"}, {1, "same"}, {3, "colour"}};
    EXPECT_EQ(keys, expected);
    kit.ui.drop_cache();
    EXPECT_TRUE(kit.ui.cache.empty());
}

// --- Measuring and shortening.

// True when `s` is whole UTF-8: every lead byte has all its continuation bytes.
bool whole_utf8(std::string const& s) {
    // Walks from lead byte to lead byte. It checks the shape of the sequences only, not whether
    // the code points are valid, which is enough to catch a cut in the middle of a character.
    std::size_t i = 0;
    while (i < s.size()) {
        auto const b = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length of the sequence: 0xC3 & 0xE0 is 0xC0, so
        // 0xC3 starts a two-byte character. A stray continuation byte such as 0xA9 matches none of
        // the patterns and gets 0.
        std::size_t const n = b < 0x80             ? 1
                              : (b & 0xE0) == 0xC0 ? 2
                              : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4
                                                   : 0;
        // The second half of the test catches a text that ends too early: "\xC3" alone claims two
        // bytes where one is left.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// The text's characters as byte strings.
std::vector<std::string> characters(std::string const& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A byte that is not of the form 10xxxxxx starts a new character, and the others join the
        // one before. The text must therefore begin with a lead byte; with a continuation byte
        // first there would be no string to append to.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.emplace_back();
        out.back() += s[i];
    }
    return out;
}

// Checks the result by its properties instead of fixed strings, so the test does not depend on the
// exact widths of the faces: it is whole UTF-8, it fits, it is a true start or end of the text,
// and one more character would make it too wide.
TEST(UiText, ShortenKeepsCharactersWholeAndFindsTheLongestFit) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    std::string const texts[] = {
        "Press any key to continue",
        "d\xC3\xA9j\xC3\xA0 vu \xC3\xA9t\xC3\xA9 \xC3\xA0 l'\xC3\xA9t\xC3\xA9",  // two-byte letters
        "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC price "
        "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",  // three-byte signs
        "C:/Users/somebody/Documents/Games/a rather long folder name/game.32x",
    };
    for (Font font : {Font::Body, Font::Title, Font::Pixel}) {
        for (std::string const& text : texts) {
            float const full = kit.ui.text_width(font, text);
            ASSERT_GT(full, 0.0f);
            // All fractions lie below 1, so every text here is too wide for its limit and has to
            // be cut. That is also what makes the "one more character" below exist.
            for (float fraction : {0.9f, 0.6f, 0.35f, 0.15f}) {
                float const max = std::round(full * fraction);
                for (bool keep_end : {false, true}) {
                    std::string const name = "font " + std::to_string(static_cast<int>(font)) +
                                             " '" + text + "' in " + std::to_string(max) +
                                             (keep_end ? " keeping the end" : " keeping the start");
                    std::string const out = kit.ui.shorten(font, text, max, keep_end);
                    EXPECT_TRUE(whole_utf8(out)) << name << ": " << out;
                    // When nothing fits the ellipsis stands alone, whatever its width.
                    if (out != "...") {
                        EXPECT_LE(kit.ui.text_width(font, out), max) << name << ": " << out;
                    }
                    std::vector<std::string> const all = characters(text);
                    // The three stops of the ellipsis count as characters, hence the 3. For a bare
                    // "..." this gives 0.
                    std::size_t const kept = characters(out).size() - 3;
                    std::string part;
                    std::string longer;
                    if (keep_end) {
                        ASSERT_EQ(out.substr(0, 3), "...") << name;
                        part = out.substr(3);
                        ASSERT_EQ(text.substr(text.size() - part.size()), part)
                            << name << ": " << out;
                        // The character just before the kept end. With 5 of the 25 characters of
                        // "Press any key to continue" kept, part is "tinue", the index is 25 - 5 -
                        // 1 = 19 and the longer text is "...ntinue".
                        longer = "..." + all[all.size() - kept - 1] + part;
                    } else {
                        ASSERT_EQ(out.substr(out.size() - 3), "...") << name;
                        part = out.substr(0, out.size() - 3);
                        ASSERT_EQ(text.substr(0, part.size()), part) << name << ": " << out;
                        // The character just after the kept start: with "Press" kept, index 5 is
                        // the blank that follows it.
                        longer = part + all[kept] + "...";
                    }
                    // One more character would not fit.
                    EXPECT_GT(kit.ui.text_width(font, longer), max) << name << ": " << out;
                }
            }
        }
    }
}

TEST(UiText, ShortenEdgeCases) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    // Limits are taken from the font itself, so two of the cases sit exactly on the edge. A text
    // as wide as its limit still fits.
    float const dots = kit.ui.text_width(Font::Body, "...");
    float const fits = kit.ui.text_width(Font::Body, "Done...");
    struct Case {
        char const* name;
        char const* text;
        float max;
        char const* out_start;  // keep_end false
        char const* out_end;    // keep_end true
    };
    // A limit of 0 or less means no limit at all, not no room. When the limit is too small even
    // for the ellipsis, the ellipsis comes back regardless, so the result may be wider than asked
    // for; callers with very narrow boxes have to allow for that.
    const Case kCases[] = {
        {"only the ellipsis fits", "Letter", dots, "...", "..."},
        {"nothing fits at all", "Letter", 1.0f, "...", "..."},
        {"a text that fits is kept, dots and all", "Done...", fits, "Done...", "Done..."},
        {"no width limit", "Letter", 0.0f, "Letter", "Letter"},
        {"a negative limit", "Letter", -5.0f, "Letter", "Letter"},
        {"empty", "", 10.0f, "", ""},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(kit.ui.shorten(Font::Body, c.text, c.max, false), c.out_start) << c.name;
        EXPECT_EQ(kit.ui.shorten(Font::Body, c.text, c.max, true), c.out_end) << c.name;
    }
}

TEST(UiText, EmptyTextsAndThePill) {
    Kit kit(640, 480, 1);  // scale 0.62 x 1.5
    ASSERT_TRUE(kit.ok);
    EXPECT_EQ(kit.ui.text_width(Font::Body, ""), 0.0f);
    EXPECT_EQ(kit.ui.text(Font::Body, 10, 10, "", quarvel::ui::theme::text), 0.0f);
    EXPECT_EQ(lit(kit.canvas.read(), 0, 0, 640, 480), 0);

    // The sizes expected below are built from the kit's own scale and font height, so they hold at
    // whatever scale this canvas gives.
    float const s = kit.ui.scale;
    float const small_height = static_cast<float>(TTF_GetFontHeight(kit.ui.fonts[0]));
    SDL_FRect const empty =
        kit.ui.pill(20, 30, "", quarvel::ui::theme::text, quarvel::ui::theme::accent);
    // A pill is its label plus fixed padding: 14 units across and 3 down, both scaled. An empty
    // label leaves the padding alone and keeps the same height, so a row of pills does not jump
    // when one has no text.
    EXPECT_FLOAT_EQ(empty.w, 14 * s);
    EXPECT_FLOAT_EQ(empty.h, small_height + 3 * s);
    EXPECT_EQ(empty.x, 20.0f);
    EXPECT_EQ(empty.y, 30.0f);

    // Removes the first pill, which stood at the same place and would show through the corner
    // check.
    kit.canvas.clear({0, 0, 0, 255});
    SDL_FRect const label = kit.ui.pill(20, 30, "NEW", {255, 255, 255, 255}, {0, 0, 255, 255});
    EXPECT_FLOAT_EQ(label.w, kit.ui.text_width(Font::Small, "NEW") + 14 * s);
    EXPECT_FLOAT_EQ(label.h, empty.h);
    // A rounded fill: the corners stay empty, the text is white on the fill.
    quarvel::testing::Picture const shot = kit.canvas.read();
    EXPECT_EQ(at(shot, 20, 30), 0u);
    // One pixel below the top edge, above the letters, so the fill shows there unmixed.
    EXPECT_EQ(at(shot, static_cast<int>(label.x + label.w / 2), static_cast<int>(label.y + 1)),
              0x0000FFu);
    // The fill has neither red nor green, so a pixel with more than 160 of both can only come from
    // the white label. The bound of 20 is loose on purpose: smoothed letter edges are darker and
    // are not counted.
    int bright = 0;
    for (std::uint32_t p : shot.pixels)
        bright += (p >> 16 & 0xFF) > 160 && (p >> 8 & 0xFF) > 160 ? 1 : 0;
    EXPECT_GT(bright, 20);
}

TEST(UiText, TextDrawsAtRoundedPositionsAndReportsTheWidth) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    // Both coordinates are rounded before drawing: 40.4 becomes 40 and 50.6 becomes 51. The left
    // edge may be up to 2 pixels further in, since a glyph need not start at the very edge of its
    // advance.
    float const w = kit.ui.text(Font::Heading, 40.4f, 50.6f, "Heading", {255, 255, 255, 255});
    EXPECT_NEAR(w, kit.ui.text_width(Font::Heading, "Heading"), 1.0f);
    Bounds const b = lit_bounds(kit.canvas.read());
    EXPECT_GE(b.x0, 40);
    EXPECT_LE(b.x0, 42);
    EXPECT_GE(b.y0, 51);
    EXPECT_LE(b.x1, 40 + static_cast<int>(w) + 1);
    EXPECT_LE(b.y1, 51 + TTF_GetFontHeight(kit.ui.fonts[2]));
}

// --- The game font.

TEST(UiGameFont, SetGameFontNeedsARendererAndGlyphs) {
    // Never initialised, so it has no renderer to make a texture with; the call has to refuse.
    Ui without_renderer;
    EXPECT_FALSE(without_renderer.set_game_font(test_game_font()));

    Kit kit;
    ASSERT_TRUE(kit.ok);
    ASSERT_TRUE(kit.ui.set_game_font(test_game_font()));
    ASSERT_NE(kit.ui.font_texture, nullptr);
    EXPECT_EQ(kit.ui.glyphs['A'], 10);
    EXPECT_EQ(kit.ui.glyphs['.'], -1);
    // Set to the opposite of what is expected, so the check cannot pass on the initial value.
    // Nearest scaling matters here: smoothing would blur the edges of enlarged glyphs and mix
    // neighbouring cells.
    SDL_ScaleMode mode = SDL_SCALEMODE_LINEAR;
    ASSERT_TRUE(SDL_GetTextureScaleMode(kit.ui.font_texture, &mode));
    EXPECT_EQ(mode, SDL_SCALEMODE_NEAREST);

    // The kit still holds the good atlas from above. A refused font must not leave it in place, or
    // the screen would go on using the glyphs of a game that is no longer the current one.
    quarvel::GameFont empty = test_game_font();
    empty.glyph_count = 0;
    EXPECT_FALSE(kit.ui.set_game_font(empty));
    EXPECT_EQ(kit.ui.font_texture, nullptr) << "the previous atlas is dropped";

    // An atlas with fewer pixels than its size claims is refused, not read past.
    quarvel::GameFont short_atlas = test_game_font();
    // 100 pixels where 424 x 24 = 10176 are claimed.
    short_atlas.pixels.resize(100);
    EXPECT_FALSE(kit.ui.set_game_font(short_atlas));
    EXPECT_EQ(kit.ui.font_texture, nullptr);
}

TEST(UiGameFont, WhichTextsUseIt) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    EXPECT_FALSE(kit.ui.uses_game_font(Font::Pixel, "ABC")) << "no atlas yet";
    ASSERT_TRUE(kit.ui.set_game_font(test_game_font()));
    EXPECT_FALSE(kit.ui.uses_game_font(Font::Pixel, "ABC")) << "game-font mode is off";
    // Atlas and mode are both set from here on, so the table varies only the font and the text.
    // The answer holds for the whole text: one byte without a glyph sends all of it to the
    // TrueType face, and a line never mixes the two.
    kit.ui.game_font_on = true;
    struct Case {
        Font font;
        char const* text;
        bool uses;
    };
    constexpr Case kCases[] = {
        {Font::Pixel, "ABC 123", true},
        {Font::PixelLarge, "ABC", true},
        {Font::PixelSmall, "ABC", true},
        {Font::PixelSmall, "   ", true},  // blanks need no glyph
        {Font::Pixel, "", false},
        {Font::Body, "ABC", false},  // only the pixel fonts
        {Font::Title, "ABC", false},
        {Font::Pixel, "ABC.", false},         // '.' has no glyph here
        {Font::Pixel, "CAF\xC3\x89", false},  // any byte of 128 or more
        {Font::Pixel, "A\tB", false},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(kit.ui.uses_game_font(c.font, c.text), c.uses)
            << static_cast<int>(c.font) << " '" << c.text << "'";
    }
}

TEST(UiGameFont, HeightsAndWidthsInGameFontMode) {
    Kit kit(1280, 720, 1);  // glyph scales 2 / 3 / 3
    ASSERT_TRUE(kit.ok);
    ASSERT_TRUE(kit.ui.set_game_font(test_game_font()));
    struct Case {
        Font font;
        int cell;  // cell height at the glyph scale
    };
    // Cell height is the glyph form times its scale: 16 x 2 = 32, 16 x 3 = 48, and 8 x 3 = 24 for
    // the small face.
    constexpr Case kCases[] = {{Font::Pixel, 32}, {Font::PixelLarge, 48}, {Font::PixelSmall, 24}};
    for (Case const& c : kCases) {
        auto const ttf =
            static_cast<float>(TTF_GetFontHeight(kit.ui.fonts[static_cast<int>(c.font)]));
        kit.ui.game_font_on = false;
        EXPECT_EQ(kit.ui.line_height(c.font), ttf);
        EXPECT_EQ(kit.ui.letter_height(c.font), ttf);
        kit.ui.game_font_on = true;
        // A line has to hold either kind of text, because a string without glyphs falls back to
        // the TrueType face; hence the larger of the two heights. letter_height gives the cell
        // alone.
        EXPECT_EQ(kit.ui.line_height(c.font), std::max(ttf, static_cast<float>(c.cell)))
            << static_cast<int>(c.font);
        EXPECT_EQ(kit.ui.letter_height(c.font), static_cast<float>(c.cell))
            << static_cast<int>(c.font);
        // Gets the glyph scale back from the cell height: 32 / 16 = 2, 48 / 16 = 3, 24 / 8 = 3.
        // Five characters of 8 pixels are then 80, 120 and 120 pixels wide.
        int const s = c.cell / (c.font == Font::PixelSmall ? 8 : 16);
        EXPECT_EQ(kit.ui.text_width(c.font, "AB 12"), 5.0f * 8 * s) << "blanks count";
    }
    // The cap limits only the small face.
    kit.ui.small_scale_cap = 2;
    EXPECT_EQ(kit.ui.letter_height(Font::PixelSmall), 16.0f);
    EXPECT_EQ(kit.ui.text_width(Font::PixelSmall, "ABC"), 48.0f);
    EXPECT_EQ(kit.ui.letter_height(Font::Pixel), 32.0f);
    kit.ui.small_scale_cap = 5;  // above the scale: no effect
    EXPECT_EQ(kit.ui.letter_height(Font::PixelSmall), 24.0f);
    // A text that cannot use the game font is measured by the TrueType face.
    int ttf_w = 0;
    int ttf_h = 0;
    // Measured straight from SDL_ttf and not through the kit, so the two results are independent.
    // The atlas has no '.', which is why "AB." takes this path even with the mode on.
    ASSERT_TRUE(TTF_GetStringSize(kit.ui.fonts[4], "AB.", 3, &ttf_w, &ttf_h));
    EXPECT_EQ(kit.ui.text_width(Font::Pixel, "AB."), static_cast<float>(ttf_w));
}

// Because the atlas cells are solid, the lit pixels give position, scale and glyph form directly:
// the bounds show where the cells lie, a full count shows that nothing was smoothed, and white or
// green shows which form was taken.
TEST(UiGameFont, GlyphsLandOnTheirCells) {
    struct Case {
        char const* name;
        Font font;
        int override_scale;
        int scale;             // glyph scale that results
        std::uint32_t colour;  // of the glyph form used
    };
    // An override of 0 means that the kit picks the scale through text(); any other value goes to
    // game_text as it is.
    constexpr Case kCases[] = {
        {"pixel face, 8 x 16 form", Font::Pixel, 0, 2, 0xFFFFFF},
        {"large face", Font::PixelLarge, 0, 3, 0xFFFFFF},
        {"small face, 8 x 8 form", Font::PixelSmall, 0, 3, 0x00FF00},
        {"override", Font::PixelSmall, 1, 1, 0x00FF00},
    };
    for (Case const& c : kCases) {
        Kit kit(1280, 720, 1);
        ASSERT_TRUE(kit.ok);
        ASSERT_TRUE(kit.ui.set_game_font(test_game_font()));
        kit.ui.game_font_on = true;
        // The fraction is there to be rounded away: the first cell must start at 100 exactly.
        float const x = 100.4f;
        float const y = 50.0f;
        float const w = kit.ui.text(Font::Pixel, 0, 0, "", quarvel::ui::theme::text);
        EXPECT_EQ(w, 0.0f);
        float const drawn =
            c.override_scale > 0
                ? kit.ui.game_text(c.font, x, y, "A B", quarvel::ui::theme::text, c.override_scale)
                : kit.ui.text(c.font, x, y, "A B", quarvel::ui::theme::text);
        int const cw = 8 * c.scale;
        int const ch = (c.font == Font::PixelSmall ? 8 : 16) * c.scale;
        EXPECT_EQ(drawn, 3.0f * cw) << c.name;
        // Cells are centred in the line and then moved to a whole pixel. The line height is that
        // of the kit's own scale even when a smaller scale is passed in, so the override case sits
        // lower in its line than the small face at scale 3.
        int const top = static_cast<int>(std::round(y + (kit.ui.line_height(c.font) - ch) / 2));
        quarvel::testing::Picture const shot = kit.canvas.read();
        Bounds const b = lit_bounds(shot);
        EXPECT_EQ(b.x0, 100) << c.name;
        EXPECT_EQ(b.x1, 100 + 3 * cw) << c.name;
        EXPECT_EQ(b.y0, top) << c.name;
        EXPECT_EQ(b.y1, top + ch) << c.name;
        // The text is "A B", so the first cell is full, the second is empty and the third is full
        // again. At scale 2 a cell of the pixel face is 16 x 32, which makes 512 lit pixels.
        EXPECT_EQ(lit(shot, 100, top, 100 + cw, top + ch), cw * ch) << c.name << ": first glyph";
        EXPECT_EQ(lit(shot, 100 + cw, top, 100 + 2 * cw, top + ch), 0)
            << c.name << ": the blank advances";
        EXPECT_EQ(at(shot, 100, top), c.colour) << c.name;
    }
}

// Without tint the glyphs keep their own colours and are only dimmed by one grey level; with tint
// they are multiplied by the text colour itself.
TEST(UiGameFont, GreyLevelOrTint) {
    struct Case {
        char const* name;
        Font font;
        bool tint;
        Color colour;
        std::uint32_t drawn;
    };
    // The level comes from the brightest channel: {200, 10, 0} gives 200 x 255 / 246 = 207, which
    // is 0xCF, and its weak green and blue play no part. 50 would give 51, too dark to read, and
    // is raised to 170 (0xAA), or to 140 (0x8C) for the small face. That face draws the green
    // form, so only its green channel shows the level.
    constexpr Case kCases[] = {
        {"the theme's text colour is full brightness", Font::Pixel, false, quarvel::ui::theme::text,
         0xFFFFFF},
        {"a light colour: 200 x 255 / 246", Font::Pixel, false, {200, 10, 0, 255}, 0xCFCFCF},
        {"dark: clamped to 170", Font::Pixel, false, {50, 50, 50, 255}, 0xAAAAAA},
        {"dark, small face: clamped to 140", Font::PixelSmall, false, {50, 50, 50, 255}, 0x008C00},
        {"tinted", Font::Pixel, true, {238, 120, 60, 255}, 0xEE783C},
    };
    for (Case const& c : kCases) {
        Kit kit;
        ASSERT_TRUE(kit.ok);
        ASSERT_TRUE(kit.ui.set_game_font(test_game_font()));
        kit.ui.game_font_on = true;
        kit.ui.game_font_tint = c.tint;
        kit.ui.text(c.font, 10, 10, "A", c.colour);
        quarvel::testing::Picture const shot = kit.canvas.read();
        Bounds const b = lit_bounds(shot);
        // One pixel in from the corner of the lit area is well inside a solid cell, so the value
        // is the glyph colour with nothing mixed in.
        EXPECT_EQ(at(shot, b.x0 + 1, b.y0 + 1), c.drawn) << c.name;
    }
}

TEST(UiGameFont, ByteWithoutACellInTheAtlasIsSkipped) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    quarvel::GameFont font = test_game_font();
    // An atlas of two and a half cells: 'C' lies half outside, 'D' wholly.
    font.width = 20;
    font.pixels.assign(20 * 24, 0xFFFFFFFF);
    font.glyph_of['A'] = 0;
    font.glyph_of['B'] = 1;
    font.glyph_of['C'] = 2;
    font.glyph_of['D'] = 60;
    ASSERT_TRUE(kit.ui.set_game_font(font));
    kit.ui.game_font_on = true;
    float const w = kit.ui.game_text(Font::Pixel, 0, 0, "ABCD\xC3\xA9.", {255, 255, 255, 255}, 1);
    // Each byte advances one cell whether it is drawn or not: four letters, two bytes of the
    // accented letter and the stop make 7 cells of 8 pixels.
    EXPECT_EQ(w, 8.0f * 7);
    quarvel::testing::Picture const shot = kit.canvas.read();
    EXPECT_EQ(lit(shot, 0, 0, 16, 16), 16 * 16) << "A and B are drawn";
    EXPECT_EQ(lit(shot, 16, 0, 640, 480), 0) << "nothing for C, D, the two-byte letter or the stop";

    // A shorter atlas holds no 8 x 8 forms: the small face draws nothing.
    font.width = 424;
    font.height = 16;
    font.pixels.assign(424 * 16, 0xFFFFFFFF);
    ASSERT_TRUE(kit.ui.set_game_font(font));
    kit.canvas.clear({0, 0, 0, 255});
    kit.ui.game_text(Font::PixelSmall, 0, 0, "AB", {255, 255, 255, 255}, 1);
    EXPECT_EQ(lit(kit.canvas.read(), 0, 0, 640, 480), 0);
}

TEST(UiGameFont, WithoutAnAtlasGameTextDrawsNothing) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    // Called directly, past uses_game_font, so game_text itself has to notice that there is no
    // texture.
    EXPECT_EQ(kit.ui.game_text(Font::Pixel, 0, 0, "ABC", quarvel::ui::theme::text, 2), 0.0f);
    EXPECT_EQ(lit(kit.canvas.read(), 0, 0, 640, 480), 0);
}

TEST(UiGameFont, FallbackTextSitsOnTheGameFontLine) {
    Kit kit(1280, 720, 2);  // PixelLarge: 56 pixels, glyph scale 4, cell 64
    ASSERT_TRUE(kit.ok);
    ASSERT_TRUE(kit.ui.set_game_font(test_game_font()));
    char const* const accented = "\xC3\x89T\xC3\x89";  // no glyphs: the TrueType face draws it
    // The same text is drawn twice and only the top of its ink is compared. The space between the
    // top of the line and the first lit row belongs to the face and is the same both times, so it
    // cancels out.
    auto top_of_ink = [&](bool game_font_on) {
        kit.canvas.clear({0, 0, 0, 255});
        kit.ui.game_font_on = game_font_on;
        kit.ui.text(Font::PixelLarge, 10, 100, accented, {255, 255, 255, 255});
        return lit_bounds(kit.canvas.read()).y0;
    };
    int const plain = top_of_ink(false);
    int const centred = top_of_ink(true);
    auto const ttf = static_cast<float>(TTF_GetFontHeight(kit.ui.fonts[5]));
    // Were the TrueType face as high as the cell, the shift would be 0 and the test below would
    // pass without any centring.
    ASSERT_GT(kit.ui.line_height(Font::PixelLarge), ttf);
    // The text drops by half the height it lacks, rounded to a whole pixel. A face 56 pixels high
    // in a 64-pixel line would move down by 4.
    EXPECT_EQ(centred - plain, static_cast<int>(std::round(100 + (64 - ttf) / 2)) - 100);
}

// The small face is tried at its own scale first and then at each smaller one; only a text too
// long even at scale 1 is cut. Readable whole words at a smaller size are preferred to a large
// text with its end missing.
TEST(UiGameFont, SmallFaceFitsBySmallerScalesBeforeCutting) {
    std::string const thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    std::string const blanks = "ABCDEFGHIJKLMNOPQRST  UVWXYZ01";  // blanks at 20 and 21
    struct Case {
        char const* name;
        std::string text;
        float max;
        int cap;
        float width;  // returned
        int scale;    // of the glyphs drawn (0: nothing drawn)
        int cells;    // glyph cells drawn, blanks and stops included
        int letters;  // cells with ink: the stops of the ellipsis have no glyph in this atlas
    };
    // Thirty characters need 720 pixels at scale 3 and 480 at scale 2, so 500 takes scale 2. In
    // 200 pixels even scale 1 needs 240: there is room for 25 cells, three go to the stops and 22
    // letters stay. With blanks at 20 and 21 those 22 shrink to 20, hence 23 cells or 184 pixels.
    // In 30 pixels the stops would take all 3 cells, so nothing is drawn.
    const Case kCases[] = {
        {"30 characters in 500 pixels: scale 2", thirty, 500, 0, 480, 2, 30, 30},
        {"in 200 pixels: scale 1, 22 characters and the ellipsis", thirty, 200, 0, 200, 1, 25, 22},
        {"trailing blanks of the cut are dropped", blanks, 200, 0, 184, 1, 23, 20},
        {"3 characters: nothing", thirty, 30, 0, 0, 0, 0, 0},
        {"no width", thirty, 0, 0, 0, 0, 0, 0},
        {"fits at scale 3 already", "ABCD", 200, 0, 96, 3, 4, 4},
        {"capped to 2, fits at 2", "ABCD", 64, 2, 64, 2, 4, 4},
        {"capped to 2, cut at 1", "ABCDEFGHIJ", 64, 2, 64, 1, 8, 5},
    };
    for (Case const& c : kCases) {
        Kit kit(1280, 720, 1);  // small face at glyph scale 3
        ASSERT_TRUE(kit.ok);
        ASSERT_EQ(kit.ui.pixel_scale[6], 3);
        ASSERT_TRUE(kit.ui.set_game_font(test_game_font()));
        kit.ui.game_font_on = true;
        kit.ui.small_scale_cap = c.cap;
        // The last argument asks for the end to be kept, as one would for a path. The small face
        // is cut at its end regardless, which the bounds show: with the ellipsis in front, ink
        // would reach 200 in the second case and not stop at 176.
        float const w =
            kit.ui.text_fit(Font::PixelSmall, 0, 0, c.max, c.text, {255, 255, 255, 255}, true);
        EXPECT_EQ(w, c.width) << c.name;
        Bounds const b = lit_bounds(kit.canvas.read());
        if (c.scale == 0) {
            EXPECT_EQ(b.x1, 0) << c.name << ": something was drawn";
            continue;
        }
        // The three checks split the result: the height of the ink gives the scale, its right edge
        // the letters kept, and the returned width the cells advanced, including the stops that
        // leave no ink.
        EXPECT_EQ(b.y1 - b.y0, 8 * c.scale) << c.name;
        EXPECT_EQ(b.x1, 8 * c.scale * c.letters) << c.name;
        EXPECT_EQ(w, 8.0f * c.scale * c.cells) << c.name;
    }
}

TEST(UiGameFont, OtherFontsFitByShortening) {
    Kit kit;
    ASSERT_TRUE(kit.ok);
    // Taken from a real shortened text, so a cut that keeps whole letters is sure to exist at this
    // width.
    float const max = kit.ui.text_width(Font::Body, "Settings...");
    float const w = kit.ui.text_fit(Font::Body, 5, 5, max, "Settings and more",
                                    quarvel::ui::theme::text, false);
    // For the outline faces text_fit does what shorten does and returns the width drawn, so layout
    // code may place the next item by it.
    EXPECT_EQ(w, kit.ui.text_width(Font::Body,
                                   kit.ui.shorten(Font::Body, "Settings and more", max, false)));
    EXPECT_LE(w, max);
    EXPECT_GT(lit(kit.canvas.read(), 0, 0, 640, 480), 0);
}

// --- Shape geometry.

float shoelace_area(std::vector<SDL_FPoint> const& points) {
    // The shoelace sum, taken in double so that large products of nearly equal size do not lose
    // the small difference between them. As y grows downwards on the screen, a clockwise outline
    // gives a positive area: (0,0), (1,0), (1,1), (0,1) sums to 2 and gives 1.
    double sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        SDL_FPoint const a = points[i];
        SDL_FPoint const b = points[(i + 1) % points.size()];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return static_cast<float>(sum / 2);
}

// Picks one outline out of a mesh. A fan with a centre has its outline from vertex 1 on (first 1,
// step 1); a ring alternates the two outlines, so step 2 takes the outer one from 0 and the inner
// one from 1.
std::vector<SDL_FPoint> positions(Mesh const& mesh, std::size_t first, std::size_t step) {
    std::vector<SDL_FPoint> out;
    for (std::size_t i = first; i < mesh.vertices.size(); i += step)
        out.push_back(mesh.vertices[i].position);
    return out;
}

float distance(SDL_FPoint a, float x, float y) { return std::hypot(a.x - x, a.y - y); }

TEST(UiGeometry, CornerSegmentsAndEllipsePoints) {
    struct Case {
        float radius;
        int segments;
        int ellipse;
    };
    // The corner values agree with 0.7 x radius + 3 cut to a whole number and held to 4 to 16: 13
    // gives 12.1 and so 12. The ellipse values agree with 0.9 x radius + 12, held to 16 to 96: 13
    // gives 23.7 and so 23. The lower limits keep tiny shapes round, the upper ones bound the
    // number of triangles.
    constexpr Case kCases[] = {
        {-3, 4, 16},  {0, 4, 16},   {0.5f, 4, 16}, {1, 4, 16}, {2, 4, 16},    {10, 10, 21},
        {13, 12, 23}, {19, 16, 29}, {20, 16, 30},  {5, 6, 16}, {200, 16, 96}, {93.4f, 16, 96},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(quarvel::ui::corner_segments(c.radius), c.segments) << c.radius;
        EXPECT_EQ(quarvel::ui::ellipse_points(c.radius), c.ellipse) << c.radius;
    }
}

TEST(UiGeometry, RectIsAFanOverAClockwiseRoundedOutline) {
    struct Case {
        char const* name;
        SDL_FRect rect;
        float radius;
        float r;  // the corner radius in effect
        int segments;
    };
    // A radius of 50 on a rectangle 40 high is cut to 20. Without the cut, opposite corners would
    // overlap and the outline would cross itself.
    constexpr Case kCases[] = {
        {"radius 1", {10, 20, 100, 60}, 1, 1, 4},
        {"radius 10", {10, 20, 100, 60}, 10, 10, 10},
        {"radius 20", {0, 0, 300, 200}, 20, 20, 16},
        {"a stadium: radius cut to half the smaller side", {5, 5, 100, 40}, 50, 20, 16},
        {"a circle", {0, 0, 40, 40}, 20, 20, 16},
    };
    // The channels are chosen for easy fractions: 51 / 255 = 0.2 and 102 / 255 = 0.4. SDL takes
    // vertex colours as floats from 0 to 1.
    Color const colour{255, 51, 0, 102};
    for (Case const& c : kCases) {
        Mesh const mesh = quarvel::ui::rect_mesh(c.rect, colour, c.radius);
        // Each corner has one point more than it has segments, and the straight edges need none of
        // their own, as they join the last point of one corner to the first of the next. Radius 10
        // gives 4 x 11 = 44 outline points, one centre and 132 indices.
        int const n = 4 * (c.segments + 1);
        ASSERT_EQ(mesh.vertices.size(), static_cast<std::size_t>(n + 1)) << c.name;
        ASSERT_EQ(mesh.indices.size(), static_cast<std::size_t>(3 * n)) << c.name;
        EXPECT_FLOAT_EQ(mesh.vertices[0].position.x, c.rect.x + c.rect.w / 2) << c.name;
        EXPECT_FLOAT_EQ(mesh.vertices[0].position.y, c.rect.y + c.rect.h / 2) << c.name;
        for (int i = 1; i <= n; ++i) {
            int const* t = &mesh.indices[static_cast<std::size_t>(3 * (i - 1))];
            EXPECT_EQ(t[0], 0) << c.name;
            EXPECT_EQ(t[1], i) << c.name;
            EXPECT_EQ(t[2], i == n ? 1 : i + 1) << c.name << ": the last triangle closes the fan";
        }
        for (SDL_Vertex const& v : mesh.vertices) {
            EXPECT_FLOAT_EQ(v.color.r, 1.0f);
            EXPECT_FLOAT_EQ(v.color.g, 0.2f);
            EXPECT_FLOAT_EQ(v.color.b, 0.0f);
            EXPECT_FLOAT_EQ(v.color.a, 0.4f);
            EXPECT_EQ(v.tex_coord.x, 0.0f);
            EXPECT_EQ(v.tex_coord.y, 0.0f);
        }
        // Starts at 1 because vertex 0 is the centre of the fan.
        std::vector<SDL_FPoint> const outline = positions(mesh, 1, 1);
        float const x0 = c.rect.x, y0 = c.rect.y, x1 = c.rect.x + c.rect.w,
                    y1 = c.rect.y + c.rect.h;
        // Each corner runs from one edge to the next, clockwise from the right
        // end of the top edge.
        struct End {
            float x, y;
        };
        // Two entries per corner, where its arc starts and where it ends, in the order top right,
        // bottom right, bottom left, top left.
        End const ends[8] = {{x1 - c.r, y0}, {x1, y0 + c.r}, {x1, y1 - c.r}, {x1 - c.r, y1},
                             {x0 + c.r, y1}, {x0, y1 - c.r}, {x0, y0 + c.r}, {x0 + c.r, y0}};
        End const centres[4] = {
            {x1 - c.r, y0 + c.r}, {x1 - c.r, y1 - c.r}, {x0 + c.r, y1 - c.r}, {x0 + c.r, y0 + c.r}};
        for (int corner = 0; corner < 4; ++corner) {
            SDL_FPoint const first = outline[static_cast<std::size_t>(corner * (c.segments + 1))];
            SDL_FPoint const last =
                outline[static_cast<std::size_t>(corner * (c.segments + 1) + c.segments)];
            EXPECT_NEAR(first.x, ends[2 * corner].x, 1e-3) << c.name << " corner " << corner;
            EXPECT_NEAR(first.y, ends[2 * corner].y, 1e-3) << c.name << " corner " << corner;
            EXPECT_NEAR(last.x, ends[2 * corner + 1].x, 1e-3) << c.name << " corner " << corner;
            EXPECT_NEAR(last.y, ends[2 * corner + 1].y, 1e-3) << c.name << " corner " << corner;
            for (int i = 0; i <= c.segments; ++i) {
                SDL_FPoint const p =
                    outline[static_cast<std::size_t>(corner * (c.segments + 1) + i)];
                EXPECT_NEAR(distance(p, centres[corner].x, centres[corner].y), c.r, 1e-3) << c.name;
            }
        }
        // Clockwise on the screen, and the area of the rectangle less the
        // corners outside the inscribed arcs.
        double const arcs =
            4.0 * c.segments * 0.5 * c.r * c.r * std::sin(std::numbers::pi / 2 / c.segments);
        EXPECT_NEAR(shoelace_area(outline), c.rect.w * c.rect.h - 4 * c.r * c.r + arcs, 0.05)
            << c.name;
    }
}

TEST(UiGeometry, SquareCornersCoincide) {
    // The inner outline of a square outline has radius 0.
    Mesh const mesh = quarvel::ui::outline_mesh({0, 0, 40, 30}, {255, 255, 255, 255}, 0, 2);
    ASSERT_EQ(mesh.vertices.size(), 2u * 20);
    std::vector<SDL_FPoint> const outer = positions(mesh, 0, 2);
    std::vector<SDL_FPoint> const inner = positions(mesh, 1, 2);
    SDL_FPoint const outer_corners[4] = {{40, 0}, {40, 30}, {0, 30}, {0, 0}};
    SDL_FPoint const inner_corners[4] = {{38, 2}, {38, 28}, {2, 28}, {2, 2}};
    // i / 5 is the corner: points 0 to 4 all lie on the first one.
    for (int i = 0; i < 20; ++i) {
        EXPECT_NEAR(outer[i].x, outer_corners[i / 5].x, 1e-4) << i;
        EXPECT_NEAR(outer[i].y, outer_corners[i / 5].y, 1e-4) << i;
        EXPECT_NEAR(inner[i].x, inner_corners[i / 5].x, 1e-4) << i;
        EXPECT_NEAR(inner[i].y, inner_corners[i / 5].y, 1e-4) << i;
    }
}

TEST(UiGeometry, OutlineJoinsFacingPointsOfTwoOutlines) {
    SDL_FRect const box{10, 10, 100, 50};
    Mesh const mesh = quarvel::ui::outline_mesh(box, {255, 255, 255, 255}, 8, 1);
    int const segments = 8;  // 0.7 x 8 = 5, + 3
    int const n = 4 * (segments + 1);
    ASSERT_EQ(mesh.vertices.size(), static_cast<std::size_t>(2 * n));
    ASSERT_EQ(mesh.indices.size(), static_cast<std::size_t>(6 * n));
    for (int i = 0; i < n; ++i) {
        // The last pair joins back to the first, which closes the ring.
        int const j = (i + 1) % n;
        int const* t = &mesh.indices[static_cast<std::size_t>(6 * i)];
        // The quad between two neighbouring pairs, as two triangles: outer i, inner i, outer j,
        // and then inner i, inner j, outer j.
        int const expected[6] = {2 * i, 2 * i + 1, 2 * j, 2 * i + 1, 2 * j + 1, 2 * j};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k], expected[k]) << "pair " << i;
    }
    // Even vertices are the outline of the rectangle with radius 8, odd ones
    // that of the rectangle 1 pixel inside with radius 7.
    Mesh const fill = quarvel::ui::rect_mesh(box, {255, 255, 255, 255}, 8);
    std::vector<SDL_FPoint> const outer = positions(mesh, 0, 2);
    std::vector<SDL_FPoint> const inner = positions(mesh, 1, 2);
    // Both outlines share the same corner centres: 110 - 8 = 102 for the outer one and 109 - 7 =
    // 102 for the inner one. The inner outline has to use the segment count of the outer radius;
    // with its own, 7 for a radius of 7, the points would no longer face each other.
    float const centres[4][2] = {{102, 18}, {102, 52}, {18, 52}, {18, 18}};
    for (int i = 0; i < n; ++i) {
        // The fill has its centre at vertex 0, so its outline is shifted by one.
        EXPECT_FLOAT_EQ(outer[i].x, fill.vertices[i + 1].position.x) << i;
        EXPECT_FLOAT_EQ(outer[i].y, fill.vertices[i + 1].position.y) << i;
        float const* centre = centres[i / (segments + 1)];
        EXPECT_NEAR(distance(inner[i], centre[0], centre[1]), 7.0f, 1e-4) << i;
        EXPECT_NEAR(distance(outer[i], centre[0], centre[1]), 8.0f, 1e-4) << i;
    }
}

TEST(UiGeometry, PolyIsAFanFromTheFirstPoint) {
    SDL_FPoint const points[5] = {{0, 0}, {10, 0}, {12, 8}, {5, 12}, {-2, 8}};
    struct Case {
        int count;
        std::vector<int> indices;
    };
    // A fan over n points has n - 2 triangles, which covers a convex polygon only. Two points
    // enclose nothing and give an empty mesh, vertices included, so there is nothing to submit.
    const Case kCases[] = {
        {2, {}},
        {3, {0, 1, 2}},
        {5, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
    };
    for (Case const& c : kCases) {
        Mesh const mesh = quarvel::ui::poly_mesh(points, c.count, {0, 0, 255, 255});
        EXPECT_EQ(mesh.indices, c.indices) << c.count;
        if (c.indices.empty()) {
            EXPECT_TRUE(mesh.vertices.empty());
            continue;
        }
        ASSERT_EQ(mesh.vertices.size(), static_cast<std::size_t>(c.count));
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(mesh.vertices[i].position.x, points[i].x);
            EXPECT_EQ(mesh.vertices[i].position.y, points[i].y);
            EXPECT_EQ(mesh.vertices[i].color.b, 1.0f);
        }
    }
}

TEST(UiGeometry, EllipseAndBand) {
    struct Case {
        char const* name;
        float rx, ry, thickness;  // thickness 0: a filled ellipse
        int points;
        bool band;  // drawn as a ring rather than filled
    };
    // The larger radius decides the number of points: 50 gives 57 for the 50 x 30 band. Once the
    // thickness reaches the smaller radius the inner ellipse would have no size or a negative one,
    // so the mesh is that of a filled ellipse.
    constexpr Case kCases[] = {
        {"small ellipse", 5, 3, 0, 16, false},
        {"large circle", 200, 200, 0, 96, false},
        {"wide ellipse", 40, 20, 0, 48, false},
        {"band", 50, 30, 2, 57, true},
        {"band as thick as the smaller radius is filled", 50, 30, 30, 57, false},
        {"thicker still", 50, 30, 45, 57, false},
    };
    float const cx = 100;
    float const cy = 80;
    for (Case const& c : kCases) {
        Mesh const mesh = c.thickness > 0
                              ? quarvel::ui::ellipse_band_mesh(cx, cy, c.rx, c.ry, c.thickness, {})
                              : quarvel::ui::ellipse_mesh(cx, cy, c.rx, c.ry, {});
        std::size_t const n = static_cast<std::size_t>(c.points);
        ASSERT_EQ(mesh.vertices.size(), c.band ? 2 * n : n) << c.name;
        // A filled ellipse is a fan from its first rim point, with no centre vertex, hence n - 2
        // triangles. A band has two triangles for each of its n pairs.
        ASSERT_EQ(mesh.indices.size(), c.band ? 6 * n : 3 * (n - 2)) << c.name;
        std::vector<SDL_FPoint> const outer = positions(mesh, 0, c.band ? 2 : 1);
        for (std::size_t i = 0; i < n; ++i) {
            // Dividing by the radii turns the ellipse into the unit circle, where one check of the
            // length serves every shape in the table.
            float const ex = (outer[i].x - cx) / c.rx;
            float const ey = (outer[i].y - cy) / c.ry;
            EXPECT_NEAR(ex * ex + ey * ey, 1.0f, 1e-4) << c.name;
            // atan2 answers between -pi and pi, so the running angle is brought into the same
            // range: the point at 270 degrees is expected at -90.
            double const a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
            EXPECT_NEAR(std::atan2(ey, ex), std::remainder(a, 2 * std::numbers::pi), 1e-4)
                << c.name;
        }
        // Point 0 lies right of the centre and the points go on downwards.
        EXPECT_NEAR(outer[0].x, cx + c.rx, 1e-4) << c.name;
        EXPECT_NEAR(outer[0].y, cy, 1e-4) << c.name;
        EXPECT_GT(outer[1].y, cy) << c.name;
        if (c.band) {
            std::vector<SDL_FPoint> const inner = positions(mesh, 1, 2);
            for (std::size_t i = 0; i < n; ++i) {
                // The band has the same thickness in both directions, so each inner radius is the
                // outer one less the thickness: 48 by 28 for the band in the table.
                float const ex = (inner[i].x - cx) / (c.rx - c.thickness);
                float const ey = (inner[i].y - cy) / (c.ry - c.thickness);
                EXPECT_NEAR(ex * ex + ey * ey, 1.0f, 1e-4) << c.name;
            }
            // The fifth index of the last pair is the inner vertex of its neighbour; 1 means that
            // the neighbour is pair 0.
            EXPECT_EQ(mesh.indices[6 * n - 2], 1) << "the band closes";
        }
    }
    // A zero or negative radius, or no thickness, gives an empty mesh and no division by zero.
    EXPECT_TRUE(quarvel::ui::ellipse_mesh(cx, cy, 0, 5, {}).vertices.empty());
    EXPECT_TRUE(quarvel::ui::ellipse_mesh(cx, cy, 5, -1, {}).vertices.empty());
    EXPECT_TRUE(quarvel::ui::ellipse_band_mesh(cx, cy, 5, 5, 0, {}).vertices.empty());
    EXPECT_TRUE(quarvel::ui::ellipse_band_mesh(cx, cy, 0, 5, 1, {}).vertices.empty());
}

TEST(UiGeometry, ClipRoundsOutwardToWholePixels) {
    struct Case {
        SDL_FRect in;
        SDL_Rect out;
    };
    // Left and top round down, right and bottom round up, and the size is the difference: 10.5 to
    // 110.7 becomes 10 to 111, so 101 wide. Rounding the width by itself would lose a column, as
    // 3.9 to 4.1 shows: 0.2 wide, but touching pixels 3 and 4. A negative size becomes 0, never a
    // negative clip.
    constexpr Case kCases[] = {
        {{10.5f, 20.2f, 100.2f, 50}, {10, 20, 101, 51}},
        {{0, 0, 640, 480}, {0, 0, 640, 480}},
        {{-1.5f, -0.5f, 1, 1}, {-2, -1, 2, 2}},
        {{3.9f, 4.1f, 0.2f, 0.1f}, {3, 4, 2, 1}},
        {{5, 5, 0, 0}, {5, 5, 0, 0}},
        {{5, 5, -3, -2}, {5, 5, 0, 0}},
    };
    for (Case const& c : kCases) {
        SDL_Rect const r = quarvel::ui::clip_rect(c.in);
        EXPECT_EQ(r.x, c.out.x) << c.in.x << "," << c.in.y << "," << c.in.w << "," << c.in.h;
        EXPECT_EQ(r.y, c.out.y) << c.in.x << "," << c.in.y << "," << c.in.w << "," << c.in.h;
        EXPECT_EQ(r.w, c.out.w) << c.in.x << "," << c.in.y << "," << c.in.w << "," << c.in.h;
        EXPECT_EQ(r.h, c.out.h) << c.in.x << "," << c.in.y << "," << c.in.w << "," << c.in.h;
    }
}

TEST(UiGeometry, CoverCropsEquallyOnBothSides) {
    struct Case {
        char const* name;
        float tw, th;
        SDL_FRect dest;
        SDL_FRect source;
    };
    // The picture is cut, never stretched. A square target takes 900 of 1600 columns, and the 700
    // left over are split into 350 on each side. 4:3 into 16:9 takes 800 / (160 / 90) = 450 of 600
    // rows, starting at 75.
    constexpr Case kCases[] = {
        {"16:9 into a square: the middle square", 1600, 900, {0, 0, 100, 100}, {350, 0, 900, 900}},
        {"4:3 into 16:9: the middle band, full width",
         800,
         600,
         {10, 10, 160, 90},
         {0, 75, 800, 450}},
        {"same proportions: all of it", 320, 240, {0, 0, 64, 48}, {0, 0, 320, 240}},
        {"tall into wide", 100, 400, {0, 0, 200, 100}, {0, 175, 100, 50}},
    };
    for (Case const& c : kCases) {
        SDL_FRect const s = quarvel::ui::cover_source(c.tw, c.th, c.dest);
        EXPECT_FLOAT_EQ(s.x, c.source.x) << c.name;
        EXPECT_FLOAT_EQ(s.y, c.source.y) << c.name;
        EXPECT_FLOAT_EQ(s.w, c.source.w) << c.name;
        EXPECT_FLOAT_EQ(s.h, c.source.h) << c.name;
    }
}

// --- Shapes on the renderer.

TEST(UiShapes, RectBelowRadiusOneUsesTheRendererFill) {
    struct Case {
        char const* name;
        float radius;
        bool fill_call;  // leaves the draw colour set to the shape's colour
    };
    constexpr Case kCases[] = {
        {"radius 0", 0, true}, {"radius 0.5", 0.5f, true}, {"radius 1", 1, false}};
    for (Case const& c : kCases) {
        Kit kit(64, 64);
        ASSERT_TRUE(kit.ok);
        // A marker colour. The renderer's own fill has to set the draw colour before it draws,
        // whereas geometry carries its colours in the vertices, so what is left here afterwards
        // tells which way the rectangle took.
        SDL_SetRenderDrawColor(kit.canvas.renderer, 1, 2, 3, 4);
        kit.ui.rect({10, 10, 20, 30}, {200, 100, 50, 255}, c.radius);
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_GetRenderDrawColor(kit.canvas.renderer, &r, &g, &b, &a);
        EXPECT_EQ(r == 200 && g == 100 && b == 50 && a == 255, c.fill_call) << c.name;
        quarvel::testing::Picture const shot = kit.canvas.read();
        EXPECT_EQ(at(shot, 20, 25), 0xC86432u) << c.name;
        if (c.fill_call) {
            // 20 x 30 pixels exactly: the plain fill has square corners and no partly covered
            // edge.
            EXPECT_EQ(lit(shot, 0, 0, 64, 64), 20 * 30) << c.name;
        }
    }
}

TEST(UiShapes, DegenerateShapesDrawNothing) {
    Kit kit(64, 64);
    ASSERT_TRUE(kit.ok);
    Color const white{255, 255, 255, 255};
    SDL_FPoint const two[2] = {{0, 0}, {60, 60}};
    // Each call has one argument that leaves nothing to draw: a missing side, line, radius,
    // thickness, point list or texture. Since all of them share one canvas, a single lit pixel
    // from any call fails the count at the end.
    kit.ui.rect({10, 10, 0, 20}, white, 0);
    kit.ui.rect({10, 10, 20, -1}, white, 5);
    kit.ui.outline({10, 10, 0, 20}, white, 2, 1);
    kit.ui.outline({10, 10, 20, 20}, white, 2, 0);
    kit.ui.poly(two, 2, white);
    kit.ui.poly(nullptr, 3, white);
    kit.ui.ellipse(30, 30, 0, 10, white);
    kit.ui.ellipse_band(30, 30, 10, 10, 0, white);
    kit.ui.image(nullptr, nullptr, {0, 0, 10, 10}, false, false, 255);
    kit.ui.image_cover(nullptr, 10, 10, {0, 0, 10, 10}, 255);
    EXPECT_EQ(lit(kit.canvas.read(), 0, 0, 64, 64), 0);
}

TEST(UiShapes, OutlineRingOrFullFill) {
    struct Case {
        char const* name;
        float line_width;
        bool centre_filled;
    };
    // The rectangle is 20 high, so from a line width of 10 on the lines from both sides meet in
    // the middle. The inner outline would then have no height left, and the whole shape is filled
    // instead.
    constexpr Case kCases[] = {
        {"thin line", 2, false},
        {"under half the height", 8, false},
        {"half the height", 10, true},
        {"more than half", 15, true},
    };
    for (Case const& c : kCases) {
        Kit kit(100, 60);
        ASSERT_TRUE(kit.ok);
        kit.ui.outline({10, 10, 80, 20}, {255, 255, 255, 255}, 8, c.line_width);
        quarvel::testing::Picture const shot = kit.canvas.read();
        EXPECT_EQ(at(shot, 50, 20) != 0, c.centre_filled) << c.name;
        EXPECT_NE(at(shot, 50, 10), 0u) << c.name << ": the top edge";
        EXPECT_NE(at(shot, 10, 20), 0u) << c.name << ": the left edge";
        EXPECT_EQ(lit(shot, 10, 10, 12, 12), 0) << c.name << ": the rounded corner";
        // Counts the rows above 9 and below 30, clear of the rectangle's own rows 10 to 29 by one
        // row on each side.
        EXPECT_EQ(lit(shot, 0, 0, 100, 9) + lit(shot, 0, 31, 100, 60), 0)
            << c.name << ": inside the rectangle";
    }
}

TEST(UiShapes, PanelFillsThenOutlines) {
    Kit kit(100, 60);
    ASSERT_TRUE(kit.ok);
    // The outline comes after the fill and so lies on top of it: the edge pixels are pure red,
    // with no blue from the fill. 89 is the last column of a panel that runs from 10 to 90.
    kit.ui.panel({10, 10, 80, 40}, {0, 0, 255, 255}, {255, 0, 0, 255}, 6, 2);
    quarvel::testing::Picture const shot = kit.canvas.read();
    EXPECT_EQ(at(shot, 50, 30), 0x0000FFu);
    EXPECT_EQ(at(shot, 50, 10), 0xFF0000u);
    EXPECT_EQ(at(shot, 89, 30), 0xFF0000u);
}

TEST(UiShapes, TranslucentShapesBlend) {
    Kit kit(64, 64);
    ASSERT_TRUE(kit.ok);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    ASSERT_TRUE(SDL_GetRenderDrawBlendMode(kit.canvas.renderer, &mode));
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND) << "begin_frame sets blending";
    // The clear switches blending off, so begin_frame has to follow it before the shapes are
    // drawn.
    kit.canvas.clear({255, 255, 255, 255});
    kit.ui.begin_frame();
    // The three shapes go through different routes: a plain fill, the geometry of a rounded
    // rectangle and that of an ellipse. Black with alpha 128 over white leaves 255 x 127 / 255 =
    // 127; the tolerance of 2 allows for rounding in the blending.
    kit.ui.rect({0, 0, 32, 32}, {0, 0, 0, 128}, 0);
    kit.ui.rect({32, 32, 32, 32}, {0, 0, 0, 128}, 8);
    kit.ui.ellipse(16, 48, 10, 10, {0, 0, 0, 128});
    quarvel::testing::Picture const shot = kit.canvas.read();
    for (auto [x, y] : {std::pair{16, 16}, std::pair{48, 48}, std::pair{16, 48}}) {
        std::uint32_t const p = at(shot, x, y);
        EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 2) << x << "," << y;
    }
}

// Opaque shapes are copied rather than blended; the pixels must be those that
// blending the same geometry gives, over any background, and blending must
// stay on for what follows.
TEST(UiShapes, OpaqueShapesMatchBlendingAndLeaveItOn) {
    Color const red{230, 40, 20, 255};
    Color const green{20, 200, 90, 255};
    Color const blue{30, 60, 240, 255};
    SDL_FPoint const quad[4] = {{120, 10}, {190, 14}, {180, 70}, {110, 60}};
    // Every row differs in colour and alpha, and is written with blending off so that its alpha is
    // stored as given. A pixel that is covered differently in the two pictures then shows up as a
    // difference.
    auto paint_background = [](SDL_Renderer* renderer) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        for (int y = 0; y < 100; ++y) {
            SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(2 * y), 90,
                                   static_cast<Uint8>(255 - 2 * y), static_cast<Uint8>(100 + y));
            SDL_FRect const row{0, static_cast<float>(y), 200, 1};
            SDL_RenderFillRect(renderer, &row);
        }
    };
    Kit kit(200, 100);
    ASSERT_TRUE(kit.ok);
    paint_background(kit.canvas.renderer);
    // Turns blending back on, which painting the background had switched off.
    kit.ui.begin_frame();
    // Most coordinates are fractional on purpose: which edge pixels belong to a shape must not
    // depend on whether it is copied or blended.
    kit.ui.rect({4.3f, 5.6f, 40.2f, 30.7f}, red, 0);
    kit.ui.rect({50.5f, 4.25f, 50, 36}, green, 9.5f);
    kit.ui.outline({6.5f, 45.5f, 60, 40}, blue, 8, 3.5f);
    kit.ui.poly(quad, 4, red);
    kit.ui.ellipse(90.4f, 70.2f, 20.3f, 14.1f, green);
    kit.ui.ellipse_band(150.5f, 75.5f, 30, 20, 6.2f, blue);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    ASSERT_TRUE(SDL_GetRenderDrawBlendMode(kit.canvas.renderer, &mode));
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
    // Drawn after the opaque shapes. Were blending left off, this band would replace the pixels
    // with black and not darken them.
    kit.ui.rect({0, 90, 200, 10}, {0, 0, 0, 128}, 0);
    quarvel::testing::Picture const copied = kit.canvas.read();

    // The reference is made without the kit's drawing calls: the same meshes go straight to SDL
    // with blending on throughout.
    Canvas blended(200, 100);
    ASSERT_NE(blended.renderer, nullptr);
    paint_background(blended.renderer);
    SDL_SetRenderDrawBlendMode(blended.renderer, SDL_BLENDMODE_BLEND);
    auto draw = [&](quarvel::ui::Mesh const& mesh) {
        ASSERT_TRUE(SDL_RenderGeometry(blended.renderer, nullptr, mesh.vertices.data(),
                                       static_cast<int>(mesh.vertices.size()), mesh.indices.data(),
                                       static_cast<int>(mesh.indices.size())));
    };
    SDL_SetRenderDrawColor(blended.renderer, red.r, red.g, red.b, red.a);
    SDL_FRect const plain{4.3f, 5.6f, 40.2f, 30.7f};
    SDL_RenderFillRect(blended.renderer, &plain);
    draw(quarvel::ui::rect_mesh({50.5f, 4.25f, 50, 36}, green, 9.5f));
    draw(quarvel::ui::outline_mesh({6.5f, 45.5f, 60, 40}, blue, 8, 3.5f));
    draw(quarvel::ui::poly_mesh(quad, 4, red));
    draw(quarvel::ui::ellipse_mesh(90.4f, 70.2f, 20.3f, 14.1f, green));
    draw(quarvel::ui::ellipse_band_mesh(150.5f, 75.5f, 30, 20, 6.2f, blue));
    SDL_SetRenderDrawColor(blended.renderer, 0, 0, 0, 128);
    SDL_FRect const shade{0, 90, 200, 10};
    SDL_RenderFillRect(blended.renderer, &shade);
    quarvel::testing::Picture const reference = blended.read();

    ASSERT_EQ(copied.pixels.size(), reference.pixels.size());
    std::size_t differing = 0;
    // Whole words are compared, so a difference in alpha counts too.
    for (std::size_t i = 0; i < copied.pixels.size(); ++i)
        differing += copied.pixels[i] != reference.pixels[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(at(copied, 20, 20), 0xE62814u) << "the plain fill is the shape's colour";
    EXPECT_NE(at(copied, 100, 95), at(copied, 100, 85)) << "the translucent band blends";
}

// A caller that turned blending off or chose another mode keeps its mode.
TEST(UiShapes, OpaqueShapesKeepTheCallersBlendMode) {
    // Neither mode is the one begin_frame sets, so a shape that simply switched blending on
    // afterwards would fail here.
    for (SDL_BlendMode const chosen : {SDL_BLENDMODE_NONE, SDL_BLENDMODE_ADD}) {
        Kit kit(64, 64);
        ASSERT_TRUE(kit.ok);
        ASSERT_TRUE(SDL_SetRenderDrawBlendMode(kit.canvas.renderer, chosen));
        kit.ui.rect({0, 0, 10, 10}, {255, 255, 255, 255}, 0);
        kit.ui.ellipse(30, 30, 10, 10, {255, 255, 255, 255});
        // Starts as the mode a careless restore would leave, so the check needs a real reading to
        // pass.
        SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
        ASSERT_TRUE(SDL_GetRenderDrawBlendMode(kit.canvas.renderer, &mode));
        EXPECT_EQ(mode, chosen);
    }
}

// A translucent fill with holes: outside the whole pixels of the holes every
// pixel is blended exactly once, as by the plain fill; inside it is untouched.
TEST(UiShapes, RectExceptLeavesOutTheWholePixelsOfItsHoles) {
    struct Hole {
        int x0, y0, x1, y1;  // the whole pixels left out, x1 and y1 exclusive
    };
    struct Case {
        char const* name;
        SDL_FRect box;
        std::vector<SDL_FRect> holes;
        std::vector<Hole> left_out;
    };
    // Holes round inwards, the opposite of the clip: 10.5 to 40.5 keeps out only pixels 11 to 39,
    // since 10 and 40 are partly covered and still have to be shaded. A hole 0.6 wide holds no
    // whole pixel and vanishes. Holes are cut to the box, and a box that does not lie on whole
    // pixels is filled without any holes.
    Case const cases[] = {
        {"no holes", {0, 0, 120, 80}, {}, {}},
        {"two apart",
         {0, 0, 120, 80},
         {{10, 10, 30, 20}, {60, 15, 40, 50}},
         {{10, 10, 40, 30}, {60, 15, 100, 65}}},
        {"fractional edges", {0, 0, 120, 80}, {{10.5f, 10.2f, 30, 20}}, {{11, 11, 40, 30}}},
        {"overlapping",
         {0, 0, 120, 80},
         {{10, 10, 30, 20}, {30, 20, 30, 20}},
         {{10, 10, 40, 30}, {30, 20, 60, 40}}},
        {"past the edge",
         {20, 10, 80, 60},
         {{0, 0, 40, 30}, {90, 50, 50, 50}},
         {{20, 10, 40, 30}, {90, 50, 100, 70}}},
        {"box off the pixel grid", {0.5f, 0, 119, 80}, {{10, 10, 30, 20}}, {}},
        {"thinner than a pixel", {0, 0, 120, 80}, {{10.2f, 10, 0.6f, 20}}, {}},
    };
    // Translucent, so a pixel shaded twice, where strips between holes overlap, differs from one
    // shaded once. An opaque colour would hide that.
    Color const shade{200, 60, 30, 140};
    auto background = [](Canvas& c) {
        c.clear({0, 0, 0, 255});
        for (int x = 0; x < 120; ++x) {
            SDL_SetRenderDrawColor(c.renderer, static_cast<Uint8>(2 * x), 120,
                                   static_cast<Uint8>(255 - 2 * x), 255);
            SDL_FRect const column{static_cast<float>(x), 0, 1, 80};
            SDL_RenderFillRect(c.renderer, &column);
        }
    };
    for (Case const& c : cases) {
        Kit kit(120, 80);
        Kit reference(120, 80);
        ASSERT_TRUE(kit.ok && reference.ok);
        background(kit.canvas);
        background(reference.canvas);
        // Taken before any fill: this is what the pixels inside the holes must still show.
        quarvel::testing::Picture const before = kit.canvas.read();
        // The background was painted with blending off; begin_frame restores it for both kits, or
        // the shade would be copied.
        kit.ui.begin_frame();
        reference.ui.begin_frame();
        kit.ui.rect_except(c.box, c.holes, shade);
        reference.ui.rect(c.box, shade, 0);
        quarvel::testing::Picture const got = kit.canvas.read();
        quarvel::testing::Picture const filled = reference.canvas.read();
        int wrong = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 120; ++x) {
                bool out = false;
                // A pixel counts as left out if any hole covers it, so overlapping holes need no
                // special case.
                for (Hole const& h : c.left_out)
                    out = out || (x >= h.x0 && x < h.x1 && y >= h.y0 && y < h.y1);
                std::size_t const i = static_cast<std::size_t>(y * 120 + x);
                // Inside a hole the pixel must equal the background, outside it the plain fill
                // from the reference kit. One comparison thus catches gaps, double blending and
                // holes of the wrong size.
                wrong += got.pixels[i] != (out ? before.pixels[i] : filled.pixels[i]) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// --- The picture layer.

// Opaque shapes, and a translucent shape and a text over an opaque one, as
// the layer is meant to hold.
void layer_scene(Ui& ui) {
    ui.rect({10.5f, 10.25f, 120, 70}, {200, 40, 90, 255}, 12);
    ui.ellipse(60.3f, 40.6f, 25, 18, {30, 200, 120, 160});
    (void)ui.text(Font::Body, 20, 50, "Layer", {240, 240, 250, 255});
    ui.ellipse(165.5f, 50.2f, 20, 30, {30, 60, 240, 255});
}

TEST(UiLayer, ShownLayerMatchesTheSceneDrawnDirectly) {
    // The bright band crosses the shapes, so an edge blended against the wrong colour in the layer
    // would show up against it.
    auto background = [](Canvas& c) {
        c.clear({50, 60, 70, 255});
        SDL_SetRenderDrawColor(c.renderer, 250, 200, 0, 255);
        SDL_FRect const band{0, 30, 200, 20};
        SDL_RenderFillRect(c.renderer, &band);
    };
    Kit direct(200, 100);
    Kit layered(200, 100);
    ASSERT_TRUE(direct.ok && layered.ok);
    // The first frame draws the layer, the two after it only show what was kept. Each must equal
    // the scene drawn directly, pixel for pixel, alpha included.
    for (int frame = 0; frame < 3; ++frame) {
        background(direct.canvas);
        direct.ui.begin_frame();
        layer_scene(direct.ui);
        background(layered.canvas);
        layered.ui.begin_frame();
        Ui::LayerUse const use = layered.ui.begin_layer("scene");
        EXPECT_EQ(use, frame == 0 ? Ui::LayerUse::Draw : Ui::LayerUse::Show) << frame;
        // Only Draw asks the caller to draw the scene and close the layer with end_layer; after
        // Show the kept picture is current. show_layer is needed in both cases, because drawing
        // into the layer puts nothing on the screen.
        if (use == Ui::LayerUse::Draw) {
            layer_scene(layered.ui);
            layered.ui.end_layer();
        }
        layered.ui.show_layer({0, 0, 200, 100});
        quarvel::testing::Picture const want = direct.canvas.read();
        quarvel::testing::Picture const got = layered.canvas.read();
        EXPECT_EQ(want.pixels, got.pixels) << frame;
        EXPECT_EQ(SDL_GetRenderTarget(layered.canvas.renderer), nullptr) << frame;
    }
}

TEST(UiLayer, ShowsOnlyTheWholePixelsUnderTheArea) {
    Kit kit(100, 50);
    ASSERT_TRUE(kit.ok);
    ASSERT_EQ(kit.ui.begin_layer("fill"), Ui::LayerUse::Draw);
    kit.ui.rect({0, 0, 100, 50}, {255, 255, 255, 255}, 0);
    kit.ui.end_layer();
    EXPECT_EQ(lit(kit.canvas.read(), 0, 0, 100, 50), 0) << "drawing into the layer shows nothing";
    kit.ui.show_layer({10.5f, 5.5f, 20, 10});
    quarvel::testing::Picture const shot = kit.canvas.read();
    // The area is rounded outwards like the clip: 10.5 to 30.5 covers columns 10 to 30 and 5.5 to
    // 15.5 rows 5 to 15, so 21 x 11 pixels appear.
    EXPECT_EQ(lit(shot, 0, 0, 100, 50), 21 * 11);
    Bounds const b = lit_bounds(shot);
    EXPECT_EQ(b.x0, 10);
    EXPECT_EQ(b.y0, 5);
    EXPECT_EQ(b.x1, 31);
    EXPECT_EQ(b.y1, 16);
}

TEST(UiLayer, DrawnAgainWhenTheKeyOrTheKitChanges) {
    struct Case {
        char const* name;
        void (*change)(Ui&, std::string&);
        Ui::LayerUse want;
    };
    // Whatever alters the picture without altering the caller's key has to make the layer stale by
    // itself: the zoom, the game-font mode, the cap and the atlas all change how text looks. After
    // a render-target reset the texture's content is gone, although the texture still exists. A
    // new setting that affects drawing needs a row here.
    Case const cases[] = {
        {"nothing", [](Ui&, std::string&) {}, Ui::LayerUse::Show},
        {"the key", [](Ui&, std::string& key) { key = "other"; }, Ui::LayerUse::Draw},
        {"the zoom", [](Ui& ui, std::string&) { ui.zoom = 1; }, Ui::LayerUse::Draw},
        {"the game-font mode", [](Ui& ui, std::string&) { ui.game_font_on = true; },
         Ui::LayerUse::Draw},
        {"the small face's cap", [](Ui& ui, std::string&) { ui.small_scale_cap = 1; },
         Ui::LayerUse::Draw},
        {"the game font", [](Ui& ui, std::string&) { (void)ui.set_game_font(test_game_font()); },
         Ui::LayerUse::Draw},
        {"lost targets",
         [](Ui&, std::string&) {
             SDL_Event event{};
             event.type = SDL_EVENT_RENDER_TARGETS_RESET;
             ASSERT_TRUE(SDL_PushEvent(&event));
         },
         Ui::LayerUse::Draw},
    };
    for (Case const& c : cases) {
        Kit kit(64, 64);
        ASSERT_TRUE(kit.ok);
        std::string key = "cards";
        ASSERT_EQ(kit.ui.begin_layer(key), Ui::LayerUse::Draw) << c.name;
        kit.ui.end_layer();
        // The change falls between drawing the layer and the next begin_frame, as it would in use:
        // settings and events arrive between frames.
        c.change(kit.ui, key);
        kit.ui.begin_frame();
        Ui::LayerUse const use = kit.ui.begin_layer(key);
        EXPECT_EQ(use, c.want) << c.name;
        if (use == Ui::LayerUse::Draw) kit.ui.end_layer();
        // Asked again in the same frame: once drawn, the layer is current, so the change is not
        // reported twice.
        EXPECT_EQ(kit.ui.begin_layer(key), Ui::LayerUse::Show) << c.name << ", once drawn";
        // Empties the event queue so that the pushed reset cannot reach the kit of the next case.
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
}

// A page that is no longer shown does not keep a picture of the output's size.
TEST(UiLayer, LetGo240FramesAfterItsLastUse) {
    Kit kit(64, 64);
    ASSERT_TRUE(kit.ok);
    ASSERT_EQ(kit.ui.begin_layer("a"), Ui::LayerUse::Draw);
    kit.ui.end_layer();
    kit.ui.end_frame();
    // The layer was last used in frame 1, so this loop ends with frame 241 and the layer is
    // exactly 240 frames old. The frame after it, 242, is the first that lets it go.
    for (int i = 0; i < 240; ++i) {
        kit.ui.begin_frame();
        kit.ui.end_frame();
    }
    EXPECT_NE(kit.ui.layer, nullptr) << "kept for 240 frames";
    kit.ui.begin_frame();
    kit.ui.end_frame();
    EXPECT_EQ(kit.ui.layer, nullptr);
    EXPECT_TRUE(kit.ui.layer_key.empty());
    kit.ui.begin_frame();
    EXPECT_EQ(kit.ui.begin_layer("a"), Ui::LayerUse::Draw) << "made again when needed";
    kit.ui.end_layer();
}

TEST(UiLayer, ReturnsToTheCallersTargetAndDoesNotNest) {
    Kit kit(64, 64);
    ASSERT_TRUE(kit.ok);
    SDL_Texture* target = SDL_CreateTexture(kit.canvas.renderer, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_TARGET, 64, 64);
    ASSERT_NE(target, nullptr);
    // A caller may already be drawing into a texture of its own. end_layer has to go back to that
    // one and not simply to the screen.
    ASSERT_TRUE(SDL_SetRenderTarget(kit.canvas.renderer, target));
    ASSERT_EQ(kit.ui.begin_layer("a"), Ui::LayerUse::Draw);
    EXPECT_EQ(SDL_GetRenderTarget(kit.canvas.renderer), kit.ui.layer);
    // Direct tells the caller to draw straight to the current target. It opens nothing, so the
    // single end_layer below closes "a".
    EXPECT_EQ(kit.ui.begin_layer("b"), Ui::LayerUse::Direct) << "one layer at a time";
    kit.ui.end_layer();
    EXPECT_EQ(SDL_GetRenderTarget(kit.canvas.renderer), target);
    // The texture is taken off the renderer before it is destroyed.
    SDL_SetRenderTarget(kit.canvas.renderer, nullptr);
    SDL_DestroyTexture(target);
    // Called here to see the layer released; the kit's destructor calls it again.
    kit.ui.shutdown();
    EXPECT_EQ(kit.ui.layer, nullptr);
    Ui without;
    EXPECT_EQ(without.begin_layer("a"), Ui::LayerUse::Direct) << "no renderer";
}

TEST(UiShapes, PolyEllipseAndBandCoverTheirArea) {
    Kit kit(200, 100);
    ASSERT_TRUE(kit.ok);
    SDL_FPoint const triangle[3] = {{10, 10}, {60, 10}, {10, 60}};
    kit.ui.poly(triangle, 3, {255, 0, 0, 255});
    kit.ui.ellipse(100, 50, 20, 10, {0, 255, 0, 255});
    kit.ui.ellipse_band(160, 50, 30, 30, 5, {0, 0, 255, 255});
    quarvel::testing::Picture const shot = kit.canvas.read();
    EXPECT_EQ(at(shot, 20, 20), 0xFF0000u);
    // The long side is the line x + y = 70, and this point lies at 100.
    EXPECT_EQ(at(shot, 50, 50), 0u) << "beyond the triangle's long side";
    EXPECT_EQ(at(shot, 100, 50), 0x00FF00u);
    EXPECT_EQ(at(shot, 100, 38), 0u) << "the ellipse is 10 high each way: its edge at 40";
    EXPECT_EQ(at(shot, 118, 50), 0x00FF00u);
    EXPECT_EQ(at(shot, 160, 50), 0u) << "the band's hole";
    // 27 pixels from the centre, between the inner radius of 25 and the outer one of 30; the next
    // check does the same upwards with 28.
    EXPECT_EQ(at(shot, 187, 50), 0x0000FFu);
    EXPECT_EQ(at(shot, 160, 22), 0x0000FFu);
    // Pixels inside a circle of radius 30 less one of radius 25: about 864.
    EXPECT_NEAR(lit(shot, 125, 15, 195, 85), std::numbers::pi * (30 * 30 - 25 * 25), 40);
}

// A texture whose pixel (x, y) has red x and green y.
SDL_Texture* coordinate_texture(SDL_Renderer* renderer, int w, int h) {
    // Makes positions readable as colours, so a test can tell which texel reached a pixel. Each
    // coordinate has to fit one byte, which limits the size to 256 each way; the largest used here
    // is 160 x 120. The caller destroys the texture.
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pixels[static_cast<std::size_t>(y) * w + x] = 0xFF000000u |
                                                          static_cast<std::uint32_t>(x) << 16 |
                                                          static_cast<std::uint32_t>(y) << 8;
        }
    }
    SDL_UpdateTexture(texture, nullptr, pixels.data(), 4 * w);
    // Set explicitly because the alpha passed to image and image_cover only shows when the texture
    // blends.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

TEST(UiShapes, ImageMirrorsAndRestoresTheTexture) {
    Kit kit(64, 64);
    ASSERT_TRUE(kit.ok);
    SDL_Texture* texture = coordinate_texture(kit.canvas.renderer, 16, 16);
    ASSERT_NE(texture, nullptr);
    // The opposite of the nearest scaling that the first calls ask for, so a mode that was not put
    // back would be noticed.
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    SDL_FRect const source{4, 2, 8, 8};
    kit.ui.image(texture, &source, {0, 0, 8, 8}, false, false, 255);
    kit.ui.image(texture, &source, {16, 0, 8, 8}, false, true, 255);
    kit.ui.image(texture, nullptr, {32, 0, 16, 16}, true, false, 255);
    kit.ui.image(texture, &source, {0, 32, 8, 8}, false, false, 0);
    quarvel::testing::Picture const shot = kit.canvas.read();
    // The source starts at texel (4, 2), hence 0x0402 in red and green at the first pixel; the
    // last one, 7 further each way, is (11, 9), or 0x0B09. Mirrored, the two x values change
    // places and y stays.
    EXPECT_EQ(at(shot, 0, 0), 0x040200u);
    EXPECT_EQ(at(shot, 7, 7), 0x0B0900u);
    EXPECT_EQ(at(shot, 16, 0), 0x0B0200u) << "mirrored left to right";
    EXPECT_EQ(at(shot, 23, 7), 0x040900u);
    EXPECT_EQ(at(shot, 32, 0), 0x000000u) << "the whole texture";
    EXPECT_EQ(at(shot, 47, 15), 0x0F0F00u);
    EXPECT_EQ(lit(shot, 0, 32, 8, 40), 0) << "alpha 0";
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    Uint8 alpha = 0;
    ASSERT_TRUE(SDL_GetTextureScaleMode(texture, &mode));
    ASSERT_TRUE(SDL_GetTextureAlphaMod(texture, &alpha));
    EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR) << "the saved scaling is restored";
    EXPECT_EQ(alpha, 255);
    SDL_DestroyTexture(texture);
}

TEST(UiShapes, ImageCoverShowsTheMiddle) {
    struct Case {
        char const* name;
        int tw, th;
        SDL_FRect dest;
        std::uint32_t top_left, bottom_right;  // red = texture x, green = texture y
    };
    // The targets are chosen so that one texel falls on one pixel. Of 160 columns, 90 are shown
    // from (160 - 90) / 2 = 35 (0x23) to 124 (0x7C); of 120 rows, 90 from 15 (0x0F) to 104 (0x68).
    constexpr Case kCases[] = {
        {"wide picture into a square: the middle columns",
         160,
         90,
         {0, 0, 90, 90},
         0x230000,
         0x7C5900},
        {"4:3 into 16:9: the middle rows, full width",
         160,
         120,
         {0, 0, 160, 90},
         0x000F00,
         0x9F6800},
    };
    for (Case const& c : kCases) {
        Kit kit(200, 200);
        ASSERT_TRUE(kit.ok);
        SDL_Texture* texture = coordinate_texture(kit.canvas.renderer, c.tw, c.th);
        SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
        kit.ui.image_cover(texture, static_cast<float>(c.tw), static_cast<float>(c.th), c.dest,
                           200);
        // Without a height there are no proportions to keep, so the call draws nothing; it is made
        // away from the first image to be counted on its own.
        kit.ui.image_cover(texture, static_cast<float>(c.tw), 0, {100, 100, 50, 50}, 255);
        quarvel::testing::Picture const shot = kit.canvas.read();
        // Alpha 200 over black scales each channel by 200 / 255.
        auto dim = [](std::uint32_t p) {
            std::uint32_t const r = (p >> 16 & 0xFF) * 200 / 255;
            std::uint32_t const g = (p >> 8 & 0xFF) * 200 / 255;
            return r << 16 | g << 8;
        };
        // Allows one step in each channel, since alpha blending may round differently from the
        // integer division in dim.
        auto near = [](std::uint32_t a, std::uint32_t b) {
            return std::abs(static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF)) <=
                       1 &&
                   std::abs(static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF)) <= 1;
        };
        EXPECT_TRUE(near(at(shot, 0, 0), dim(c.top_left)))
            << c.name << std::hex << " " << at(shot, 0, 0);
        int const x1 = static_cast<int>(c.dest.w) - 1;
        int const y1 = static_cast<int>(c.dest.h) - 1;
        EXPECT_TRUE(near(at(shot, x1, y1), dim(c.bottom_right)))
            << c.name << std::hex << " " << at(shot, x1, y1);
        EXPECT_EQ(lit(shot, 100, 100, 150, 150), 0)
            << c.name << ": a texture height of 0 draws nothing";
        Uint8 alpha = 0;
        ASSERT_TRUE(SDL_GetTextureAlphaMod(texture, &alpha));
        EXPECT_EQ(alpha, 255) << c.name;
        SDL_ScaleMode mode = SDL_SCALEMODE_LINEAR;
        ASSERT_TRUE(SDL_GetTextureScaleMode(texture, &mode));
        EXPECT_EQ(mode, SDL_SCALEMODE_NEAREST) << c.name << ": the scaling is left alone";
        SDL_DestroyTexture(texture);
    }
}

TEST(UiShapes, ClipSetsTheWholePixelRectangle) {
    Kit kit(200, 120);
    ASSERT_TRUE(kit.ok);
    SDL_FRect const box{10.5f, 20.2f, 100.2f, 50};
    kit.ui.clip(&box);
    SDL_Rect clip{};
    ASSERT_TRUE(SDL_GetRenderClipRect(kit.canvas.renderer, &clip));
    EXPECT_EQ(clip.x, 10);
    EXPECT_EQ(clip.y, 20);
    EXPECT_EQ(clip.w, 101);
    EXPECT_EQ(clip.h, 51);
    // One plain and one rounded rectangle, because the renderer's fill and the geometry are
    // separate routes and both must respect the clip. The corners cut by the radius of 12 lie
    // outside the clip and do not affect the count.
    kit.ui.rect({0, 0, 200, 120}, {255, 255, 255, 255}, 0);
    kit.ui.rect({0, 0, 200, 120}, {255, 255, 255, 255}, 12);
    quarvel::testing::Picture const shot = kit.canvas.read();
    // The count over the whole canvas equals the count inside the clip, so no pixel was lit
    // outside it.
    EXPECT_EQ(lit(shot, 0, 0, 200, 120), 101 * 51);
    EXPECT_EQ(lit(shot, 10, 20, 111, 71), 101 * 51);
    kit.ui.clip(nullptr);
    EXPECT_FALSE(SDL_RenderClipEnabled(kit.canvas.renderer));

    Ui released;
    released.clip(&box);  // no renderer: nothing happens
}

// --- The ring picture.

// Seven frames of 52 x 62, frame f in blue (f + 1) x 30 with a white left column.
quarvel::PortalRing test_ring() {
    quarvel::PortalRing ring;
    ring.width = 364;
    ring.height = 62;
    ring.pixels.resize(364 * 62);
    for (int y = 0; y < 62; ++y) {
        for (int x = 0; x < 364; ++x) {
            // The frames lie side by side: 364 = 7 x 52. Blue runs from 30 to 210 in steps of 30,
            // so the colour names the frame, and the white column at its left edge shows whether
            // it was mirrored.
            int const f = x / 52;
            ring.pixels[static_cast<std::size_t>(y) * 364 + x] =
                x % 52 == 0 ? 0xFFFFFFFF : 0xFF000000u | static_cast<std::uint32_t>((f + 1) * 30);
        }
    }
    return ring;
}

TEST(UiRing, FrameSwingsForwardAndBackMirrored) {
    struct Case {
        float time;
        int frame;
        bool mirror;
    };
    // One full swing takes half a second: the seven frames forward in the first 0.25 s, then the
    // same ones backwards and mirrored. That is 28 steps a second: 0.3 s is step 8, which maps to
    // 13 - 8 = 5. Frames 6 and 0 therefore show twice in a row, once each way. Later times repeat,
    // and -0.2 wraps to 0.3.
    constexpr Case kCases[] = {
        {0.0f, 0, false}, {0.05f, 1, false}, {0.2f, 5, false}, {0.24f, 6, false},
        {0.25f, 6, true}, {0.3f, 5, true},   {0.49f, 0, true}, {0.5f, 0, false},
        {1.6f, 2, false}, {1.8f, 5, true},   {-0.2f, 5, true},
    };
    for (Case const& c : kCases) {
        // Starts as the wrong answer, so the function has to write it in both directions.
        bool mirror = !c.mirror;
        EXPECT_EQ(quarvel::portal_ring_frame(c.time, &mirror), c.frame) << c.time;
        EXPECT_EQ(mirror, c.mirror) << c.time;
        EXPECT_EQ(quarvel::portal_ring_frame(c.time, nullptr), c.frame) << c.time;
    }
}

TEST(UiRing, DrawnAtWholeMultiplesOfItsSize) {
    struct Case {
        float radius;
        int w, h;
    };
    // The radius is half the drawn height, so 31 is the natural size. Above it only whole
    // multiples are used, to keep the pixels square and even: 40 stays at 1 x and 100, which is
    // 3.2 times 31, takes 3 x. Below it the picture shrinks smoothly instead: radius 20 gives 40
    // high and 52 x 20 / 31 = 33.5, so 34 wide.
    constexpr Case kCases[] = {
        {31, 52, 62}, {40, 52, 62}, {62, 104, 124}, {20, 34, 40}, {100, 156, 186}};
    for (Case const& c : kCases) {
        Kit kit(400, 400);
        ASSERT_TRUE(kit.ok);
        EXPECT_FALSE(kit.ui.portal_ring(200, 200, c.radius, 0)) << "no picture yet";
        ASSERT_TRUE(kit.ui.set_portal_ring(test_ring()));
        EXPECT_TRUE(kit.ui.portal_ring(200.3f, 200, c.radius, 0)) << c.radius;
        Bounds const b = lit_bounds(kit.canvas.read());
        EXPECT_EQ(b.x1 - b.x0, c.w) << c.radius;
        EXPECT_EQ(b.y1 - b.y0, c.h) << c.radius;
        // The ring is centred on the given point and its corner then moved to a whole pixel: 200.3
        // - 26 = 174.3 becomes 174.
        EXPECT_EQ(b.x0, static_cast<int>(std::round(200.3f - c.w / 2.0f))) << c.radius;
        EXPECT_EQ(b.y0, static_cast<int>(std::round(200.0f - c.h / 2.0f))) << c.radius;
        EXPECT_FALSE(kit.ui.portal_ring(200, 200, 0, 0));
        EXPECT_FALSE(kit.ui.portal_ring(200, 200, -5, 0));
    }
}

TEST(UiRing, ShowsTheFrameOfTheTimeMirroredWhenAsked) {
    struct Case {
        float time;
        std::uint32_t blue;
        bool mirror;
    };
    // The blue value is (frame + 1) x 30: at 0.1 s frame 2 gives 90, at 0.25 s frame 6 gives 210,
    // and at 0.45 s the way back has reached frame 1, which gives 60.
    constexpr Case kCases[] = {
        {0.0f, 30, false}, {0.1f, 90, false}, {0.25f, 210, true}, {0.45f, 60, true}};
    for (Case const& c : kCases) {
        Kit kit(200, 200);
        ASSERT_TRUE(kit.ok);
        ASSERT_TRUE(kit.ui.set_portal_ring(test_ring()));
        // Drawing has to switch to nearest scaling for itself, or the white column would blur into
        // the blue, and then put this mode back.
        SDL_SetTextureScaleMode(kit.ui.ring_texture, SDL_SCALEMODE_LINEAR);
        ASSERT_TRUE(kit.ui.portal_ring(100, 100, 62, c.time));  // 104 x 124 from (48, 38)
        quarvel::testing::Picture const shot = kit.canvas.read();
        EXPECT_EQ(at(shot, 100, 100), c.blue) << c.time;
        // The white column is 2 pixels wide at scale 2: on the left, or on the
        // right when mirrored.
        EXPECT_EQ(at(shot, c.mirror ? 151 : 48, 100), 0xFFFFFFu) << c.time;
        EXPECT_EQ(at(shot, c.mirror ? 48 : 151, 100), c.blue) << c.time;
        SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
        ASSERT_TRUE(SDL_GetTextureScaleMode(kit.ui.ring_texture, &mode));
        EXPECT_EQ(mode, SDL_SCALEMODE_LINEAR) << "the previous scaling is restored";
    }
}

TEST(UiRing, SetPortalRingNeedsAPicture) {
    Kit kit(64, 64);
    ASSERT_TRUE(kit.ok);
    EXPECT_FALSE(kit.ui.set_portal_ring(quarvel::PortalRing{}));
    quarvel::PortalRing short_ring = test_ring();
    // One row of one frame, where the stated size needs 364 x 62 pixels.
    short_ring.pixels.resize(52);
    EXPECT_FALSE(kit.ui.set_portal_ring(short_ring)) << "fewer pixels than the size claims";
    EXPECT_EQ(kit.ui.ring_texture, nullptr);
    ASSERT_TRUE(kit.ui.set_portal_ring(test_ring()));
    // As with the game font, a refused picture still removes the one before it, and portal_ring
    // then returns false so the caller can draw something else.
    EXPECT_FALSE(kit.ui.set_portal_ring(quarvel::PortalRing{}));
    EXPECT_EQ(kit.ui.ring_texture, nullptr) << "the previous picture is dropped";
    EXPECT_FALSE(kit.ui.portal_ring(32, 32, 20, 0));
}

// --- One reviewed picture of everything.

// A game font whose cells show a box and the bits of their index, so that
// cells and their two forms can be told apart in the picture.
// An 8 x 8 picture of four coloured quarters with a white diagonal.
SDL_Texture* quarters_texture(SDL_Renderer* renderer) {
    // The quarters differ in both directions and the diagonal runs one way only, so a mirrored or
    // turned copy cannot pass for the original.
    std::uint32_t const colours[4] = {0xFF609AFF, 0xFF6ED898, 0xFFF0BE60, 0xFFEE7878};
    std::vector<std::uint32_t> pixels(64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            pixels[static_cast<std::size_t>(y) * 8 + x] =
                x == y ? 0xFFFFFFFF : colours[(y / 4) * 2 + x / 4];
    }
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 8, 8);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), 32);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

// A ring seen at seven angles: an elliptic band narrowing frame by frame, its
// left half brighter so that mirroring shows.
quarvel::PortalRing ring_picture() {
    quarvel::PortalRing ring;
    ring.width = 364;
    ring.height = 62;
    ring.pixels.assign(364 * 62, 0);
    for (int f = 0; f < 7; ++f) {
        // The horizontal radius shrinks from 24 to 4.8 over the seven frames while the height
        // stays, as for a ring turning away from the viewer.
        float const rx = 24.0f - 3.2f * static_cast<float>(f);
        for (int y = 0; y < 62; ++y) {
            for (int x = 0; x < 52; ++x) {
                // Measured from the pixel's centre, hence the half, to the middle of the 52 x 62
                // frame.
                float const dx = (static_cast<float>(x) + 0.5f - 26.0f) / rx;
                float const dy = (static_cast<float>(y) + 0.5f - 31.0f) / 29.0f;
                float const outer = dx * dx + dy * dy;
                // In the last frame 4.8 - 6 would be negative. Holding the inner radius to at
                // least 1 avoids that and keeps a narrow slit open.
                float const ix = (static_cast<float>(x) + 0.5f - 26.0f) / std::max(rx - 6.0f, 1.0f);
                float const iy = (static_cast<float>(y) + 0.5f - 31.0f) / 23.0f;
                // Inside the outer ellipse and outside the inner one: the band itself. The other
                // pixels stay 0 and so are transparent.
                if (outer <= 1.0f && ix * ix + iy * iy > 1.0f) {
                    ring.pixels[static_cast<std::size_t>(y) * 364 + 52 * f + x] =
                        x < 26 ? 0xFFFFE070 : 0xFFC08020;
                }
            }
        }
    }
    return ring;
}

quarvel::GameFont patterned_game_font() {
    quarvel::GameFont font = test_game_font();
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 424; ++x) {
            // The cell index, shown as bits down the middle column: row cy lights up when bit cy %
            // 6 is set, and six bits are enough for 53 cells. 'A' is cell 10, binary 001010, so
            // rows 1 and 3 are lit in the short form, and 7, 9 and 13 as well in the tall one.
            int const g = x / 8;
            int const cx = x % 8;
            int const cy = y < 16 ? y : y - 16;
            // The box ends one row above the cell's last row, as it ends one column before the
            // right edge, so neighbouring glyphs stay apart.
            int const bottom = y < 16 ? 14 : 6;
            bool const box = cx == 0 || cx == 6 || cy == 0 || cy == bottom;
            bool const bit = cx == 3 && cy > 0 && cy < bottom && ((g >> (cy % 6)) & 1) != 0;
            font.pixels[static_cast<std::size_t>(y) * 424 + x] = box || bit ? 0xFFFFFFFF : 0;
        }
    }
    return font;
}

// Draws in fixed places and a fixed order, because the result is compared with a stored picture.
// Moving or adding a shape, or changing a theme colour used here, means writing that picture
// again. The rows below the images depend on the font heights too, since y moves on by
// line_height.
void draw_scene(Ui& ui, SDL_Renderer* renderer) {
    using namespace quarvel::ui;
    Color const white{255, 255, 255, 255};

    // Rectangles, outlines and panels.
    ui.rect({20, 20, 80, 50}, theme::accent, 0);
    ui.rect({120, 20, 80, 50}, theme::good, 10);
    // The radius is larger than half the height and is cut to 20, which gives a stadium.
    ui.rect({220, 25, 100, 40}, theme::warn, 50);
    ui.outline({340, 20, 80, 50}, theme::text, 8, 1);
    ui.outline({440, 20, 80, 50}, theme::bad, 12, 6);
    // 25 is half the height, so this outline comes out as a filled shape.
    ui.outline({540, 20, 80, 50}, theme::text_dim, 12, 25);
    ui.panel({640, 20, 120, 50}, theme::surface_raised, theme::outline_strong, 10, 2);
    // Two translucent rectangles that overlap, so the picture also records how they blend with
    // each other.
    ui.rect({780, 20, 80, 50}, {96, 154, 255, 128}, 6);
    ui.rect({820, 40, 80, 50}, {238, 120, 120, 128}, 6);

    // Polygons and ellipses.
    SDL_FPoint const pentagon[5] = {{60, 110}, {98, 138}, {84, 182}, {36, 182}, {22, 138}};
    ui.poly(pentagon, 5, theme::accent);
    ui.ellipse(170, 146, 45, 30, theme::good);
    ui.ellipse_band(290, 146, 50, 36, 8, theme::warn);
    // As thick as its radius: a full disc.
    ui.ellipse_band(400, 146, 36, 36, 36, theme::bad);
    ui.ellipse(480, 146, 5, 3, white);
    ui.ellipse_band(560, 146, 40, 40, 3, theme::text);

    // Images: nearest, smooth, mirrored, translucent, and two cover fits.
    SDL_Texture* texture = quarters_texture(renderer);
    ui.image(texture, nullptr, {20, 210, 64, 64}, false, false, 255);
    ui.image(texture, nullptr, {100, 210, 64, 64}, true, false, 255);
    ui.image(texture, nullptr, {180, 210, 64, 64}, false, true, 255);
    ui.image(texture, nullptr, {260, 210, 64, 64}, false, false, 96);
    SDL_DestroyTexture(texture);
    SDL_Texture* wide = coordinate_texture(renderer, 160, 90);
    ui.image_cover(wide, 160, 90, {340, 210, 64, 64}, 255);
    SDL_DestroyTexture(wide);
    SDL_Texture* four_three = coordinate_texture(renderer, 160, 120);
    ui.image_cover(four_three, 160, 120, {420, 210, 112, 63}, 255);
    SDL_DestroyTexture(four_three);

    // The clip: a circle cut by a fractional rectangle.
    SDL_FRect const window{560.5f, 215.2f, 60.2f, 30};
    ui.clip(&window);
    ui.ellipse(590, 242, 28, 28, theme::accent);
    ui.clip(nullptr);

    // The ring at three sizes, the last mirrored.
    (void)ui.set_portal_ring(ring_picture());
    // Below, at and above the natural radius of 31: shrunk, unchanged and doubled. 0.3 s falls on
    // the way back, so the last one is mirrored.
    ui.portal_ring(670, 242, 20, 0.1f);
    ui.portal_ring(730, 242, 31, 0.0f);
    ui.portal_ring(840, 242, 62, 0.3f);

    // Each font.
    float y = 310;
    char const* const names[kFontCount] = {"Small", "Body",       "Heading",   "Title",
                                           "Pixel", "PixelLarge", "PixelSmall"};
    for (int f = 0; f < kFontCount; ++f) {
        // Ends in a two-byte and a three-byte character, so each face also shows how it handles
        // text beyond ASCII.
        std::string const line = std::string(names[f]) + ": Quick fox 0123 \xC3\xA9\xE2\x82\xAC";
        ui.text(static_cast<Font>(f), 20, y, line, theme::text);
        y += ui.line_height(static_cast<Font>(f)) + 4;
    }

    // A pill, shortened texts and the game font.
    ui.pill(20, y, "NEW VERSION", theme::surface, theme::good);
    ui.text_fit(Font::Body, 160, y, 200, "A text far too long to fit in its box", theme::text_dim,
                false);
    ui.text_fit(Font::Body, 400, y, 200, "C:/Users/somebody/Games/game.32x", theme::text_faint,
                true);
    y += 40;
    (void)ui.set_game_font(patterned_game_font());
    // Switched on only now: the pixel fonts in the list above are meant to appear in their
    // TrueType face.
    ui.game_font_on = true;
    ui.text(Font::Pixel, 20, y, "GAME FONT 123", theme::text);
    ui.text(Font::PixelLarge, 260, y, "LARGE", theme::text_dim);
    // Dark enough to be raised to the small face's lowest grey level.
    ui.text(Font::PixelSmall, 440, y, "SMALL TEXT", {60, 60, 60, 255});
    ui.game_font_tint = true;
    ui.text(Font::Pixel, 620, y, "TINT", theme::bad);
    ui.game_font_tint = false;
    ui.text(Font::Pixel, 720, y, "\xC3\x89T\xC3\x89",
            theme::text);  // falls back to the TrueType face
    // At this canvas size the small face has glyph scale 1, where 30 characters need 240 pixels.
    // 150 pixels hold 18 cells, so 15 characters stay and three cells go to the ellipsis, which
    // this atlas cannot draw.
    ui.text_fit(Font::PixelSmall, 20, y + 40, 150, "THIRTY CHARACTERS OF SMALL TXT", theme::text,
                false);
    ui.game_font_on = false;
}

TEST(UiGolden, EveryShapeAndFont) {
    // 720 lines give a scale of exactly 1, so the scene's coordinates and font sizes stand
    // unscaled in the picture.
    Kit kit(960, 720);
    ASSERT_TRUE(kit.ok);
    // The clear comes first and begin_frame second, since the clear leaves blending off and the
    // scene has translucent shapes.
    kit.canvas.clear(quarvel::ui::theme::surface);
    kit.ui.begin_frame();
    draw_scene(kit.ui, kit.canvas.renderer);
    quarvel::testing::Picture const shot = kit.canvas.read();
    ASSERT_EQ(shot.width, 960);

    std::string const golden = std::string(QUARVEL_GOLDEN_DIR) + "/ui_shapes.png";
    char const* update = std::getenv("QUARVEL_UPDATE_GOLDEN");
    // Only the value 1 rewrites the picture; unset or anything else compares. A rewriting run
    // returns without comparing, so it says nothing about whether the old picture still matched.
    if (update != nullptr && std::string(update) == "1") {
        std::string error;
        ASSERT_TRUE(quarvel::testing::write_png_file(golden, shot, &error)) << error;
        std::cout << "rewrote " << golden << "; look at it before committing\n";
        return;
    }
    quarvel::testing::Picture expected;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png_file(golden, expected, &error))
        << error << " (QUARVEL_UPDATE_GOLDEN=1 writes it; look at it before committing)";
    if (quarvel::testing::picture_hash(shot) == quarvel::testing::picture_hash(expected)) return;

    char const* tmp = std::getenv("QUARVEL_TEST_TMP");
    std::string const folder = tmp != nullptr ? tmp : ".";
    std::string const actual_path = folder + "/ui_shapes.actual.png";
    std::string const diff_path = folder + "/ui_shapes.diff.png";
    // A copy of the drawn picture, so the difference has its size even if the stored one is
    // smaller or larger.
    quarvel::testing::Picture diff = shot;
    int differing = 0;
    for (std::size_t i = 0; i < diff.pixels.size(); ++i) {
        // Pixels are paired by index, and any beyond the end of the stored picture count as
        // different. If the widths differ, the pairs no longer share a position, and the sizes in
        // the message matter more than the count. Alpha is ignored.
        bool const same = i < expected.pixels.size() &&
                          (expected.pixels[i] & 0xFFFFFF) == (shot.pixels[i] & 0xFFFFFF);
        differing += same ? 0 : 1;
        // A differing pixel becomes opaque magenta, a colour the scene does not use, so that even
        // a single one can be found.
        diff.pixels[i] = same ? 0xFF000000 | ((shot.pixels[i] & 0xFEFEFE) >> 2) : 0xFFFF00FF;
    }
    (void)quarvel::testing::write_png_file(actual_path, shot, nullptr);
    (void)quarvel::testing::write_png_file(diff_path, diff, nullptr);
    // Reported after both files have been written, so the paths in the message can be opened
    // straight away.
    ADD_FAILURE() << "the picture differs from " << golden << " in " << differing
                  << " pixels (sizes " << shot.width << "x" << shot.height << " and "
                  << expected.width << "x" << expected.height << ")\n  actual: " << actual_path
                  << "\n  difference: " << diff_path;
}

}  // namespace
