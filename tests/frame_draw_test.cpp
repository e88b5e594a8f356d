// The drawing pass over a whole application record: the picture placed by the
// viewport, the overlays over it, the timing after presenting and the
// read-back of the output, drawn by the software renderer into a surface.
#include "frontend/frame_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "frontend/app.h"
#include "frontend/debug_overlay.h"
#include "frontend/frame_layers.h"
#include "frontend/input.h"
#include "frontend/toast_queue.h"
#include "runtime/system.h"
#include "runtime/viewport.h"
#include "tests/support/png_file.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::App;
using quarvel::AspectMode;
using quarvel::Machine;
using quarvel::ScaleMode;
using quarvel::testing::Picture;

// Googletest runs SetUp before the first test and TearDown after the last, so one video start
// serves the whole program. It owns the registered object, which is why nothing here deletes it.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Written with full alpha because at() sets the alpha bits of what it reads; a constant without
// them would match no pixel.
constexpr std::uint32_t kPicture = 0xFF3080C0;  // the shown part of the test frame
// Must differ from both kPicture and the black surround, so that a stray column or row of the
// texture shows up as its own count.
constexpr std::uint32_t kHidden = 0xFFFF0000;   // texture columns and rows outside it

// The result has no trailing slash; callers add "/name" themselves. Without the variable the files
// land in the working directory.
std::string scratch_folder() {
    char const* tmp = std::getenv("QUARVEL_TEST_TMP");
    return tmp != nullptr ? tmp : ".";
}

// Makes the shown notices `ms` older, as if that time had passed, so the
// next draw finds them slid in however slowly this build runs. Times too
// young to move back (a process that began less than `ms` ago) are waited out.
void age_notices(App& app, std::uint64_t ms) {
    for (quarvel::toast_queue::Toast& t : app.toasts) {
        // The comparison is strict so that no time wraps below zero or lands on 0. A notice has to
        // be drawn once before it is aged: until then it has no start time to move, and the wait
        // below would leave it unstarted.
        if (t.started_at > ms && t.seen_at > ms && t.expires_at > ms) {
            // All three times move by the same amount, which keeps the distances between them, and
            // so the length of the notice, unchanged.
            t.started_at -= ms;
            t.seen_at -= ms;
            t.expires_at -= ms;
        } else {
            while (SDL_GetTicks() < t.started_at + ms) SDL_Delay(1);
        }
    }
}

// An application record drawing into a surface of its own size, with a
// machine and the game texture as start-up makes them.
struct Frame {
    App app;
    // Owned here, not by App. The software renderer draws straight into it, so it has to outlive
    // the renderer.
    SDL_Surface* surface = nullptr;
    // Becomes true only in the constructor's last step. Tests assert it before anything else,
    // since after an early return app.machine is still null and solid_frame would dereference it.
    bool ok = false;

    // Each step needs the one before it, and a failure leaves the later members null. The
    // destructor copes with such a half-built record.
    Frame(int w, int h) {
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        if (surface != nullptr) app.renderer = SDL_CreateSoftwareRenderer(surface);
        if (app.renderer == nullptr) return;
        // The texture has the size of the machine's whole frame buffer, not of the frame shown, so
        // a draw has to select the part it wants. That is what the kHidden checks depend on.
        app.game_texture =
            SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                              Machine::kFrameWidth, Machine::kFrameHeight);
        // Nearest sampling yields texture colours unchanged. Blended edge pixels would match
        // neither colour exactly and upset the counts of bounds_of.
        if (app.game_texture != nullptr)
            SDL_SetTextureScaleMode(app.game_texture, SDL_SCALEMODE_NEAREST);
        app.machine = std::make_unique<Machine>();
        ok = app.game_texture != nullptr && app.ui.init(app.renderer);
    }
    // The order matters: the UI was set up on the renderer, the texture belongs to it, and the
    // renderer draws into the surface, so each goes before what it depends on. The machine is
    // freed afterwards, with app.
    ~Frame() {
        app.ui.shutdown();
        if (app.game_texture != nullptr) SDL_DestroyTexture(app.game_texture);
        if (app.renderer != nullptr) SDL_DestroyRenderer(app.renderer);
        if (surface != nullptr) SDL_DestroySurface(surface);
    }
    // A copy would destroy the same SDL handles a second time.
    Frame(Frame const&) = delete;
    Frame& operator=(Frame const&) = delete;

    // A frame of fw x fh shown, in one colour, and the rest of the texture in another.
    void solid_frame(int fw, int fh, int margin, int extra_rows) {
        // fw and fh are the full size shown, margins and extra rows included: 426 columns with a
        // margin of 53 are 320 + 2 * 53. The last two arguments are only recorded and change no
        // pixel. With fw 0 the whole texture becomes kHidden.
        Machine& m = *app.machine;
        m.out_width = fw;
        m.out_height = fh;
        m.margin = margin;
        m.margin_bottom = extra_rows;
        for (int y = 0; y < Machine::kFrameHeight; ++y) {
            for (int x = 0; x < Machine::kFrameWidth; ++x) {
                // Rows are kFrameWidth apart however narrow the frame is; stepping by fw would
                // shear the picture.
                m.frame_rgba[static_cast<std::size_t>(y) * Machine::kFrameWidth + x] =
                    (x < fw && y < fh) ? kPicture : kHidden;
            }
        }
    }

    // Bands of colour with a lighter 4:3 middle between the margin columns.
    void pattern_frame(int fw, int fh, int margin) {
        // Pixels outside fw x fh are left as they were, unlike in solid_frame, so this pattern
        // cannot show whether hidden columns leak.
        Machine& m = *app.machine;
        m.out_width = fw;
        m.out_height = fh;
        m.margin = margin;
        m.margin_bottom = 0;
        for (int y = 0; y < fh; ++y) {
            for (int x = 0; x < fw; ++x) {
                bool const middle = x >= margin && x < fw - margin;
                // Red rises down the frame: with fh 224 it goes from 40 in row 0 to 40 + 223 * 180
                // / 224 = 219 in the last row.
                std::uint32_t const r = static_cast<std::uint32_t>(40 + (y * 180) / fh);
                // Green is never below 50, so no pattern pixel is black and a test can tell the
                // picture from its surround.
                std::uint32_t const g = middle ? 120u : 50u;
                // Blue alternates between 60 and 140 every 16 columns, which makes a sideways
                // shift or uneven scaling visible.
                std::uint32_t const b = static_cast<std::uint32_t>(60 + ((x / 16) % 2) * 80);
                m.frame_rgba[static_cast<std::size_t>(y) * Machine::kFrameWidth + x] =
                    0xFF000000 | r << 16 | g << 8 | b;
            }
        }
    }

    Picture read() const { return quarvel::testing::read_render_output(app.renderer); }
};

// Does no range check, so x and y must lie inside the picture. Setting the alpha bits lets colours
// be compared whatever alpha the read-back delivers.
std::uint32_t at(Picture const& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * p.width + x] | 0xFF000000;
}

struct Bounds {
    // The starting values are beyond any real pixel, so the first match replaces them all. If
    // nothing matches they stay, with left greater than right; count 0 is the sign of that.
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;  // exclusive
    int bottom = -1;
    long long count = 0;
};

// Matches the colour exactly. The box alone does not prove a solid area: a 3 x 2 box with a count
// of 5 has a hole, so callers compare count with the area.
Bounds bounds_of(Picture const& p, std::uint32_t colour) {
    Bounds b;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (at(p, x, y) != colour) continue;
            b.left = std::min(b.left, x);
            b.top = std::min(b.top, y);
            // One past the match, so a single pixel in column 5 gives left 5, right 6 and width 1.
            b.right = std::max(b.right, x + 1);
            b.bottom = std::max(b.bottom, y + 1);
            ++b.count;
        }
    }
    return b;
}

// Counts pixels whose three channels each lie within the tolerance, ends included: 240 with
// tolerance 2 accepts 238 to 242. The right and bottom edges are exclusive.
long long count_near(Picture const& p, int x0, int y0, int x1, int y1, std::uint8_t r,
                     std::uint8_t g, std::uint8_t b, int tolerance) {
    long long n = 0;
    // Clamping keeps at() in range when an overlay's box reaches past the output; a box wholly
    // outside counts 0.
    for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) {
            std::uint32_t const c = at(p, x, y);
            // Converted to int before subtracting, as an unsigned difference would wrap for a
            // channel darker than the target.
            int const dr = static_cast<int>((c >> 16) & 0xFF) - r;
            int const dg = static_cast<int>((c >> 8) & 0xFF) - g;
            int const db = static_cast<int>(c & 0xFF) - b;
            if (std::abs(dr) <= tolerance && std::abs(dg) <= tolerance && std::abs(db) <= tolerance)
                ++n;
        }
    }
    return n;
}

struct PictureCase {
    char const* name;
    int width, height;
    AspectMode aspect;
    ScaleMode scale;
    int fw, fh, margin, extra_rows;
    int x, y, w, h;  // the expected rectangle; w 0: compute_viewport's only
};

// The 4:3 Integer row can be worked by hand: 1080 lines hold 224 four times, giving 896, and 896 *
// 4 / 3 is 1194.67, rounded to 1195. The offsets are (1080 - 896) / 2 = 92 and (1920 - 1194.67) /
// 2 = 362.67, cut to 362.
constexpr PictureCase kPictureCases[] = {
    {"1080p Auto Fit with 53 margin columns", 1920, 1080, AspectMode::Auto, ScaleMode::Fit, 426,
     224, 53, 0, 1, 0, 1917, 1080},
    {"1080p 4:3 Integer", 1920, 1080, AspectMode::Ratio4x3, ScaleMode::Integer, 320, 224, 0, 0, 362,
     92, 1195, 896},
    {"800x600 16:9 Fit", 800, 600, AspectMode::Ratio16x9, ScaleMode::Fit, 320, 224, 0, 0, 0, 0, 0,
     0},
    {"640x480 Stretch of 32 cells", 640, 480, AspectMode::Auto, ScaleMode::Stretch, 256, 224, 0, 0,
     0, 0, 640, 480},
    {"portrait Auto Fit with extra lines", 480, 800, AspectMode::Auto, ScaleMode::Fit, 320, 240, 0,
     16, 0, 0, 0, 0},
    {"1280x720 21:9 Integer with margins", 1280, 720, AspectMode::Ratio21x9, ScaleMode::Integer,
     480, 224, 80, 0, 0, 0, 0, 0},
};

TEST(FrameDraw, PicturePlacedByTheViewport) {
    for (PictureCase const& c : kPictureCases) {
        SCOPED_TRACE(c.name);
        Frame f(c.width, c.height);
        ASSERT_TRUE(f.ok);
        f.app.config.video_viewport.aspect = c.aspect;
        f.app.config.video_viewport.scale = c.scale;
        f.solid_frame(c.fw, c.fh, c.margin, c.extra_rows);
        quarvel::draw_frame(f.app);

        double const aspect = quarvel::picture_aspect(c.fw, c.fh, c.margin, c.extra_rows);
        EXPECT_DOUBLE_EQ(f.app.config.video_viewport.picture_aspect, aspect) << "stored every pass";
        // Computed after the draw on purpose: the config now holds the picture_aspect which that
        // pass stored, so both sides work from the same input.
        quarvel::ViewRect const r =
            quarvel::compute_viewport(f.app.config.video_viewport, c.width, c.height, c.fw, c.fh)
                .picture;
        if (c.w > 0) {
            EXPECT_EQ(r.x, c.x);
            EXPECT_EQ(r.y, c.y);
            EXPECT_EQ(std::lround(r.w), c.w);
            EXPECT_EQ(std::lround(r.h), c.h);
        }
        Picture const shot = f.read();
        Bounds const b = bounds_of(shot, kPicture);
        EXPECT_EQ(b.left, static_cast<int>(r.x));
        EXPECT_EQ(b.top, static_cast<int>(r.y));
        // The right edge may fall between pixels, as at 362 + 1194.67 = 1556.67, so the last
        // column drawn can differ by one.
        EXPECT_NEAR(b.right, r.x + r.w, 1.0);
        EXPECT_NEAR(b.bottom, r.y + r.h, 1.0);
        EXPECT_EQ(b.count, static_cast<long long>(b.right - b.left) * (b.bottom - b.top))
            << "one solid rectangle";
        EXPECT_EQ(bounds_of(shot, kHidden).count, 0) << "the texture beyond the frame is not shown";
        // The two counts must add up to the whole output, so a third colour anywhere, such as a
        // blended edge or an overlay, fails the case.
        EXPECT_EQ(bounds_of(shot, 0xFF000000).count + b.count,
                  static_cast<long long>(c.width) * c.height)
            << "black around the picture";
    }
}

TEST(FrameDraw, NoOutputShowsNoPicture) {
    // No renderer at all: nothing to draw, nothing to break.
    App bare;
    // Drawn once without a machine and once with one, both without a renderer. The check is simply
    // that the calls return.
    quarvel::draw_frame(bare);
    bare.machine = std::make_unique<Machine>();
    quarvel::draw_frame(bare);

    // A frame of no size leaves the black output.
    Frame f(320, 240);
    ASSERT_TRUE(f.ok);
    // Zero width also paints the whole texture red, so a picture drawn by mistake would break the
    // all-black count below.
    f.solid_frame(0, 224, 0, 0);
    quarvel::draw_frame(f.app);
    Picture const shot = f.read();
    EXPECT_EQ(bounds_of(shot, 0xFF000000).count, 320LL * 240);
}

TEST(FrameDraw, DebugOverlayBandFollowsItsSetting) {
    for (bool const on : {false, true}) {
        SCOPED_TRACE(on ? "overlay on" : "overlay off");
        Frame f(800, 450);
        ASSERT_TRUE(f.ok);
        // Stretch fills the output, so the sample points at x 790 lie on the picture and not on a
        // black side bar.
        f.app.config.video_viewport.scale = ScaleMode::Stretch;
        f.solid_frame(320, 224, 0, 0);
        f.app.config.debug_overlay = on;
        f.app.overlay_page = 2;
        f.app.fast_forward = true;
        quarvel::draw_frame(f.app);
        // The app's flag is set in both rounds, yet with the overlay off the copy in timing stays
        // false.
        EXPECT_EQ(f.app.timing.fast_forward, on) << "the overlay copies the fast-forward flag";
        Picture const shot = f.read();
        // Page 2 has seventeen lines (three of timing and code, the video
        // line, twelve SH-2 register lines and the key line): a band of 174
        // pixels at scale 1.
        std::uint32_t const dimmed = at(shot, 790, 150);
        if (on) {
            EXPECT_NE(dimmed, kPicture);
            // The picture's green is 0x80, so the band has to take away more than half of it. A
            // mere difference would also pass for a slight tint.
            EXPECT_LT((dimmed >> 8) & 0xFF, 0x80u / 2) << "darkened by the band";
            EXPECT_GT(count_near(shot, 0, 0, 800, 174, 255, 255, 160, 8), 200)
                << "text in the band";
        } else {
            EXPECT_EQ(dimmed, kPicture);
        }
        EXPECT_EQ(at(shot, 790, 176), kPicture) << "below the band";
    }
}

TEST(FrameDraw, DebugOverlayLines) {
    auto machine = std::make_unique<Machine>();
    machine->frame = 1234;
    // A watch prints four words from its address. Writing the first and the fourth, at offsets 0
    // and 6, shows the order and the untouched zeros between.
    machine->m68k_write16(0xFFF000, 0x1234);
    machine->m68k_write16(0xFFF006, 0xBEEF);
    machine->m68k_write16(0xFFF010, 0x00A5);
    quarvel::FrameTiming timing;
    timing.presented_per_second = 59.94;
    timing.emulated_per_second = 59.92;
    timing.emulation_ms = 3.456;
    timing.present_ms = 0.5;
    timing.refresh_hz = 60;
    timing.fast_forward = true;
    std::vector<std::string> const lines =
        quarvel::build_debug_overlay(*machine, timing, 3, "video: line", {0xFFF000, 0x1FFF010});
    ASSERT_EQ(lines.size(), 8u);
    std::vector<std::string> const expected = {
        "render 59.9 fps  sim 59.92 fps (FF)  frame 1234  display 60Hz",
        "emu 3.46 ms/frame  present 0.50 ms",
        "video: line",
        "memory watches (68K address space):",
        " FFF000: 1234 0000 0000 BEEF",
        " 1FFF010: 00A5 0000 0000 0000",
    };
    EXPECT_EQ(lines[0], expected[0]);
    EXPECT_EQ(lines[1], expected[1]);
    EXPECT_EQ(lines[3], expected[2]);
    EXPECT_EQ(lines[4], expected[3]);
    EXPECT_EQ(lines[5], expected[4]);
    EXPECT_EQ(lines[6], expected[5]);
    timing.fast_forward = false;
    EXPECT_EQ(quarvel::build_debug_overlay(*machine, timing, 0, "v", {})[0],
              "render 59.9 fps  sim 59.92 fps  frame 1234  display 60Hz");
}

TEST(FrameDraw, CounterRatesAfterASecond) {
    Frame f(1280, 720);
    ASSERT_TRUE(f.ok);
    f.solid_frame(320, 224, 0, 0);
    f.app.config.video_show_fps = true;
    f.app.log_timing = true;
    // The window takes its times as arguments, so the test invents them in counter ticks and needs
    // no real two-second wait.
    std::uint64_t const hz = SDL_GetPerformanceFrequency();
    quarvel::fps_counter::Window window;
    quarvel::fps_counter::start_window(window, 1000);

    // Half a second in: the counter shows zeros.
    quarvel::draw_frame(f.app, {&window, 1000 + hz / 2, 30});
    EXPECT_EQ(f.app.fps_stats.emulated, 0);
    // The 30 frames are held in the open window while the published rates stay at zero.
    EXPECT_EQ(window.emulated, 30u);
    EXPECT_GE(f.app.timing.present_ms, 0);
    Picture const zeros = f.read();
    quarvel::fps_counter::Box const box = f.app.fps_rect;
    // The counter sits 8 pixels from the right edge: 1280 - 8 - 332 = 940.
    EXPECT_EQ(box.x, 1280 - 8 - 332);
    EXPECT_EQ(box.y, 8);
    EXPECT_GT(count_near(zeros, static_cast<int>(box.x), static_cast<int>(box.y),
                         static_cast<int>(box.x + box.w), static_cast<int>(box.y + box.h), 255, 255,
                         200, 40),
              100)
        << "the counter's text";

    // Two seconds after the window's start it closes: two passes, 120 frames.
    ::testing::internal::CaptureStderr();
    // Adds 90 to the 30 already held: 120 frames over two seconds are 60 a second, and two passes
    // over the same time are 1.0 presented a second.
    quarvel::draw_frame(f.app, {&window, 1000 + 2 * hz, 90});
    std::string const log = ::testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(f.app.fps_stats.fps, 1.0);
    EXPECT_DOUBLE_EQ(f.app.fps_stats.emulated, 60.0);
    EXPECT_DOUBLE_EQ(f.app.timing.emulated_per_second, 60.0);
    EXPECT_EQ(window.start, 1000 + 2 * hz) << "a new window begins";
    EXPECT_NE(log.find("[timing] frame 0: 1.0 presented/s, 60.0 emulated/s, slowest pass"),
              std::string::npos)
        << log;

    // The next frame shows the new rates: the counter's text changes.
    quarvel::draw_frame(f.app, {&window, 1000 + 2 * hz + 1, 0});
    Picture const rates = f.read();
    long long changed = 0;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y) {
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x) {
            if (at(zeros, x, y) != at(rates, x, y)) ++changed;
        }
    }
    EXPECT_GT(changed, 50);

    // Without ShowFps nothing is drawn there.
    f.app.config.video_show_fps = false;
    quarvel::draw_frame(f.app);
    // Black and picture pixels together make up the whole output, so no pixel of counter text can
    // be left.
    EXPECT_EQ(bounds_of(f.read(), 0xFF000000).count + bounds_of(f.read(), kPicture).count,
              1280LL * 720);
}

TEST(FrameDraw, NoticeCardAndRewindBanner) {
    Frame f(1280, 720);
    ASSERT_TRUE(f.ok);
    f.solid_frame(320, 224, 0, 0);
    quarvel::draw_frame(f.app);
    Picture const plain = f.read();
    std::uint8_t const card[3] = {88, 36, 150};
    // A baseline: the card's colour is absent here before the notice, so later matches in this
    // area come from the card.
    EXPECT_EQ(count_near(plain, 0, 360, 640, 720, card[0], card[1], card[2], 2), 0);

    quarvel::toast_queue::notice(f.app.toasts, "SAVE STATE", "SLOT 1 SAVED", "", SDL_GetTicks());
    quarvel::draw_frame(f.app);  // starts the card, still beyond the left edge
    ASSERT_EQ(f.app.toasts.size(), 1u);
    // A start time of 0 would mean the draw had not begun the slide, and age_notices would have
    // nothing to move.
    EXPECT_NE(f.app.toasts[0].started_at, 0u);
    age_notices(f.app, 300);  // past the slide-in
    f.app.rewinding = true;
    quarvel::draw_frame(f.app);
    Picture const shot = f.read();
    EXPECT_GT(count_near(shot, 0, 360, 640, 720, card[0], card[1], card[2], 2), 5000)
        << "the card at the lower left";
    ASSERT_EQ(f.app.fps_boxes.size(), 1u) << "the banner is an obstacle";
    quarvel::fps_counter::Box const banner = f.app.fps_boxes[0];
    EXPECT_NEAR(banner.x + banner.w / 2, 640, 1);
    EXPECT_GT(count_near(shot, static_cast<int>(banner.x), static_cast<int>(banner.y),
                         static_cast<int>(banner.x + banner.w),
                         static_cast<int>(banner.y + banner.h), 96, 154, 255, 4),
              20)
        << "the accent outline";

    f.app.rewinding = false;
    quarvel::draw_frame(f.app);
    EXPECT_TRUE(f.app.fps_boxes.empty()) << "emptied every pass";
}

TEST(FrameDraw, PadDisplayInThePictureCorner) {
    Frame f(1280, 720);
    ASSERT_TRUE(f.ok);
    f.solid_frame(320, 224, 0, 0);
    f.app.config.speedrun_input_display = true;
    // The timer and splits are switched off so that the pad display is the one box that can appear
    // in fps_boxes.
    f.app.config.speedrun_timer = false;
    f.app.config.speedrun_splits = false;
    f.app.config.speedrun_opacity = 100;  // spots in their own colours
    f.app.machine->pads[0] = quarvel::kPadA;
    quarvel::draw_frame(f.app);
    EXPECT_TRUE(f.app.fps_boxes.empty()) << "not before the game is handed over";

    f.app.handed_over = true;
    quarvel::draw_frame(f.app);
    ASSERT_EQ(f.app.fps_boxes.size(), 1u) << "the pad display alone";
    quarvel::ViewRect const r =
        quarvel::compute_viewport(f.app.config.video_viewport, 1280, 720, 320, 224).picture;
    quarvel::fps_counter::Box const pad = f.app.fps_boxes[0];
    float const s = f.app.ui.scale;
    // The unit has a floor of one pixel. At scale 1 it is 2.5, making the display 56 * 2.5 = 140
    // wide and 20 * 2.5 = 50 high.
    float const u = std::max(1.0f, 2.5f * s);
    EXPECT_FLOAT_EQ(pad.x, static_cast<float>(r.x) + 10 * s) << "bottom left of the picture";
    // The bottom edge is compared, not the top, because the display is anchored 10 scaled pixels
    // above the picture's lower edge.
    EXPECT_FLOAT_EQ(pad.y + pad.h, static_cast<float>(r.y + r.h) - 10 * s);
    EXPECT_FLOAT_EQ(pad.w, 56 * u);
    EXPECT_FLOAT_EQ(pad.h, 20 * u) << "one pad while Device2 is none";
    // The held A button in the warning colour.
    EXPECT_GT(count_near(f.read(), static_cast<int>(pad.x), static_cast<int>(pad.y),
                         static_cast<int>(pad.x + pad.w), static_cast<int>(pad.y + pad.h), 240, 190,
                         96, 2),
              static_cast<long long>(u * u * 10));
}

TEST(FrameDraw, SpeedrunPanelOfAnIdleTimer) {
    Frame f(1280, 720);
    ASSERT_TRUE(f.ok);
    f.solid_frame(320, 224, 0, 0);
    f.app.config.speedrun_timer = true;
    f.app.config.speedrun_splits = false;
    f.app.config.speedrun_input_display = false;
    f.app.handed_over = true;
    quarvel::draw_frame(f.app);
    ASSERT_EQ(f.app.fps_boxes.size(), 1u) << "the panel alone";
    quarvel::fps_counter::Box const panel = f.app.fps_boxes[0];
    quarvel::ViewRect const r =
        quarvel::compute_viewport(f.app.config.video_viewport, 1280, 720, 320, 224).picture;
    // The panel must stay within the picture's sides, not just the output's, as black bars may lie
    // beside it.
    EXPECT_GE(panel.x, static_cast<float>(r.x));
    EXPECT_LE(panel.x + panel.w, static_cast<float>(r.x + r.w));
    EXPECT_GE(panel.y, static_cast<float>(r.y));
    // An idle timer's rows are drawn in the dim text colour (143, 152, 176).
    EXPECT_GT(count_near(f.read(), static_cast<int>(panel.x), static_cast<int>(panel.y),
                         static_cast<int>(panel.x + panel.w), static_cast<int>(panel.y + panel.h),
                         143, 152, 176, 24),
              20);

    f.app.config.speedrun_timer = false;
    quarvel::draw_frame(f.app);
    EXPECT_TRUE(f.app.fps_boxes.empty()) << "no panel with the timer off";
}

TEST(FrameDraw, TouchControlsDrawnWhenShown) {
    Frame f(1280, 720);
    ASSERT_TRUE(f.ok);
    f.solid_frame(320, 224, 0, 0);
    quarvel::draw_frame(f.app);
    Picture const hidden = f.read();
    EXPECT_TRUE(f.app.touch.buttons.empty());

    f.app.touch_visible = true;
    // The counter is switched on as well, so its pixels are part of the difference counted below.
    f.app.config.video_show_fps = true;
    quarvel::draw_frame(f.app);
    Picture const shown = f.read();
    ASSERT_FALSE(f.app.touch.buttons.empty()) << "laid out for the output";
    EXPECT_EQ(f.app.touch.width, 1280);
    long long changed = 0;
    for (std::size_t i = 0; i < shown.pixels.size(); ++i)
        changed += shown.pixels[i] != hidden.pixels[i];
    EXPECT_GT(changed, 10000);
}

TEST(FrameDraw, TimeAttackRunOffersNoFastForwardOrRewindButton) {
    Frame f(1280, 720);
    ASSERT_TRUE(f.ok);
    f.solid_frame(320, 224, 0, 0);
    f.app.touch_visible = true;
    // Every setting the two buttons need is on, so in the second half the active run is the sole
    // change that can remove them.
    f.app.config.input_touch_fast_forward = true;
    f.app.config.input_touch_rewind = true;
    f.app.config.extras_rewind = true;
    // Captures the frame by reference and so sees the list as the latest draw left it. The bits
    // must be equal, not merely overlap.
    auto offered = [&f](std::uint16_t bits) {
        for (quarvel::TouchButton const& b : f.app.touch.buttons)
            if (b.bits == bits) return true;
        return false;
    };
    quarvel::draw_frame(f.app);
    EXPECT_TRUE(offered(quarvel::kPadFastForward)) << "fast forward outside a run";
    EXPECT_TRUE(offered(quarvel::kPadRewind)) << "rewind outside a run";
    f.app.time_attack.active = true;
    quarvel::draw_frame(f.app);
    EXPECT_FALSE(offered(quarvel::kPadFastForward));
    EXPECT_FALSE(offered(quarvel::kPadRewind));
}

TEST(FrameDraw, CaptureWritesTheOutput) {
    Frame f(960, 540);
    ASSERT_TRUE(f.ok);
    f.pattern_frame(400, 224, 40);
    f.app.config.video_show_fps = true;
    f.app.config.speedrun_timer = true;  // the panel, with the counter kept clear of it
    f.app.handed_over = true;
    // Filled in by hand because this draw is given no window to measure with; the counter then has
    // rates to show.
    f.app.fps_stats = {59.9, 59.9, 4.2, 6.8, true};
    quarvel::toast_queue::notice(f.app.toasts, "SAVE STATE", "SLOT 2 SAVED",
                                 "Press F9 to load it again.", SDL_GetTicks());
    quarvel::draw_frame(f.app);
    age_notices(f.app, 300);  // past the slide-in
    f.app.rewinding = true;
    (void)quarvel::draw_layers(f.app);
    // Read after draw_layers and before any presenting, so that capture_output sees the very same
    // output.
    Picture const expected = f.read();

    std::string const path = scratch_folder() + "/frame_draw_overlays.png";
    // Removes a file from an earlier run, which could otherwise be read back as if this capture
    // had written it.
    std::remove(path.c_str());
    EXPECT_TRUE(quarvel::capture_output(f.app, path));
    Picture written;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png_file(path, written, &error)) << error;
    EXPECT_EQ(quarvel::testing::picture_hash(written), quarvel::testing::picture_hash(expected));

    // The scripted-run path, and a folder that does not exist.
    f.app.autotest_shot = scratch_folder() + "/frame_draw_autotest.png";
    std::remove(f.app.autotest_shot.c_str());
    // Without a path argument the picture goes to autotest_shot.
    EXPECT_TRUE(quarvel::capture_output(f.app));
    EXPECT_TRUE(quarvel::testing::read_png_file(f.app.autotest_shot, written, &error)) << error;
    EXPECT_FALSE(quarvel::capture_output(f.app, scratch_folder() + "/no such folder/x.png"));
    quarvel::present_frame(f.app, 0, {});
}

TEST(FrameDraw, DebugPictureToLookAt) {
    // The widened 1080p case with the debug overlay, the counter and a notice,
    // written for a person to look at.
    Frame f(1920, 1080);
    ASSERT_TRUE(f.ok);
    f.pattern_frame(426, 224, 53);
    f.app.config.debug_overlay = true;
    f.app.config.video_show_fps = true;
    quarvel::toast_queue::notice(f.app.toasts, "TIME ATTACK", "NEW BEST 0'41\"50", "",
                                 SDL_GetTicks());
    quarvel::draw_frame(f.app);
    age_notices(f.app, 300);  // past the slide-in
    (void)quarvel::draw_layers(f.app);
    std::string const path = scratch_folder() + "/frame_draw_debug.png";
    EXPECT_TRUE(quarvel::capture_output(f.app, path));
    Picture const shot = f.read();
    // The picture is 1080 * 1.775 = 1917 wide and begins at 1.5 cut to 1. It covers columns 1 to
    // 1917, leaving 0, 1918 and 1919 black.
    EXPECT_EQ(at(shot, 0, 540), 0xFF000000) << "one black column at the left";
    EXPECT_NE(at(shot, 1, 540), 0xFF000000);
    EXPECT_NE(at(shot, 1917, 540), 0xFF000000);
    EXPECT_EQ(at(shot, 1919, 540), 0xFF000000);
}

}  // namespace
