// The drawing pass seen from outside: the built program runs the demo image
// headless for a number of frames and writes its output as PNG pictures,
// which are compared with the viewport's rectangle and with each other.
// Every run has its own user folder in a scratch folder and a time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/viewport.h"
#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::env_or_empty;
using quarvel::testing::Result;
using quarvel::testing::run_program;

constexpr auto kLimit = std::chrono::seconds(300);

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    [[nodiscard]] std::uint32_t rgb(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)] &
               0xFFFFFFu;
    }
};

// Pixel edges: right and bottom are one past the last pixel.
struct Edges {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The smallest rectangle holding every pixel that is not black; all zeros
// when the picture is black.
Edges lit_edges(Shot const& shot) {
    Edges e{shot.width, shot.height, 0, 0};
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.rgb(x, y) == 0) continue;
            e.left = std::min(e.left, x);
            e.top = std::min(e.top, y);
            e.right = std::max(e.right, x + 1);
            e.bottom = std::max(e.bottom, y + 1);
        }
    }
    if (e.right == 0) return {};
    return e;
}

// A drawn edge at a fractional position covers the pixel it cuts or not.
bool edge_at(int drawn, double edge) {
    return drawn == static_cast<int>(std::floor(edge)) ||
           drawn == static_cast<int>(std::ceil(edge));
}

// Pixels of `a` and `b` (of the same size) that differ, inside and outside
// the rectangle [left, right) x [top, bottom); differences inside `spared`
// count as neither.
struct Difference {
    std::size_t inside = 0;
    std::size_t inside_total = 0;
    std::size_t outside = 0;
};

bool within(Edges const& area, int x, int y) {
    return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}

Difference difference(Shot const& a, Shot const& b, Edges const& area, Edges const& spared = {}) {
    Difference d;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            bool const in = within(area, x, y);
            if (!in && within(spared, x, y)) continue;
            bool const differs = a.rgb(x, y) != b.rgb(x, y);
            if (in) {
                ++d.inside_total;
                if (differs) ++d.inside;
            } else if (differs) {
                ++d.outside;
            }
        }
    }
    return d;
}

class DrawProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
        if (demo_rom().empty())
            GTEST_SKIP() << "the demo image is not the supported image in this build";
        std::string const tmp = env_or_empty("QUARVEL_TEST_TMP");
        kept_ = fs::path(tmp.empty() ? "." : tmp) / "draw_process";
        fs::create_directories(kept_);
    }

    static std::string demo_rom() { return env_or_empty("QUARVEL_DEMO_ROM"); }

    // A picture kept after the test, for a person to look at; one left by
    // an earlier test run is removed first, so that only this run's counts.
    [[nodiscard]] std::string kept(std::string const& name) const {
        fs::path const path = kept_ / name;
        std::error_code ignored;
        fs::remove(path, ignored);
        return path.string();
    }

    // Runs the demo image with a fresh user folder named `name`, whose
    // settings file holds `settings` when that is not empty.
    Result run(std::string const& name, std::vector<std::string> const& options,
               std::string const& settings = "") {
        fs::path const user = dir_.path() / name;
        fs::create_directories(user / "Config");
        if (!settings.empty())
            quarvel::testing::write_file(user / "Config" / "quarvel.ini", settings);
        std::vector<std::string> args = {demo_rom(), "--user-dir", user.string()};
        args.insert(args.end(), options.begin(), options.end());
        return run_program(dir_.path(), args, {}, kLimit);
    }

    // The run ended by itself after its frames, with its report.
    static void expect_finished(Result const& r, std::string const& what) {
        EXPECT_FALSE(r.timed_out) << what;
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "[I][app] autotest: picture hash ")) << what << ": " << r.err;
    }

    static bool load(std::string const& path, Shot& shot, std::string* error) {
        return quarvel::testing::read_png(path, shot.width, shot.height, shot.pixels, error);
    }

    quarvel::testing::TempDir dir_{"draw_process"};
    fs::path kept_;
};

TEST_F(DrawProgram, PictureFillsTheViewportRectangle) {
    struct Case {
        char const* name;
        int width;
        int height;
        char const* aspect;  // [Video] AspectRatio
        char const* scale;   // [Video] Scaling
        bool widescreen;     // [Video] Widescreen
    };
    Case const cases[] = {
        {"wide_auto_fit", 1280, 720, "Auto", "Fit", true},
        {"integer_4x3", 1280, 720, "4:3", "Integer", true},
        {"narrow_16x9_fit", 800, 600, "16:9", "Fit", false},
        {"portrait_auto_fit", 600, 900, "Auto", "Fit", true},
        {"custom_2_4_fit", 1280, 720, "2.4", "Fit", true},
        {"stretch_widened", 1000, 800, "Auto", "Stretch", true},
        {"stretch", 1000, 800, "Auto", "Stretch", false},
    };
    for (Case const& c : cases) {
        std::string const shot_path = kept(std::string(c.name) + ".png");
        std::string const settings = std::string("[Video]\nAspectRatio = ") + c.aspect +
                                     "\nScaling = " + c.scale +
                                     "\nWidescreen = " + (c.widescreen ? "true" : "false") + "\n";
        std::string const size = std::to_string(c.width) + "x" + std::to_string(c.height);
        Result const r =
            // Escape closes the front page, which covers the picture's foot.
            run(c.name,
                {"--autotest", "90", "--autotest-shot", shot_path, "--window-size", size, "--keys",
                 "1:Escape"},
                settings);
        expect_finished(r, c.name);
        EXPECT_TRUE(contains(
            r.err, "[I][app] autotest: captured " + size + " output to " + shot_path + "\n"))
            << c.name << ": " << r.err;
        Shot shot;
        std::string error;
        ASSERT_TRUE(load(shot_path, shot, &error)) << c.name << ": " << error;
        ASSERT_EQ(shot.width, c.width) << c.name;
        ASSERT_EQ(shot.height, c.height) << c.name;

        // The 320 x 224 game picture gains margin columns on each side and
        // lines below for the display aspect; the picture aspect keeps its
        // 4:3 middle.
        quarvel::ViewportConfig config;
        ASSERT_TRUE(quarvel::parse_aspect(c.aspect, config.aspect, config.custom_aspect)) << c.name;
        ASSERT_TRUE(quarvel::parse_scale(c.scale, config.scale)) << c.name;
        double const display = quarvel::aspect_value(config.aspect, config.custom_aspect,
                                                     static_cast<double>(c.width) / c.height);
        int const columns = c.widescreen ? quarvel::widescreen_extra(display, 80) : 0;
        int const rows = c.widescreen ? quarvel::widescreen_rows(display, 16) : 0;
        int const frame_width = 320 + 2 * columns;
        int const frame_height = 224 + rows;
        config.picture_aspect = static_cast<double>(frame_width) / (frame_width - 2 * columns) *
                                1.3333333333333333 *
                                (static_cast<double>(frame_height - rows) / frame_height);
        quarvel::ViewRect const want =
            quarvel::compute_viewport(config, c.width, c.height, frame_width, frame_height).picture;

        // The demo's scene is not widened, so its margin columns and extra
        // lines are black: what lights up is the game's own 320 x 224 part
        // of the picture rectangle, which is all of it without widescreen.
        double const column = want.w / frame_width;
        double const row = want.h / frame_height;
        double const left = want.x + columns * column;
        double const right = want.x + (columns + 320) * column;
        double const bottom = want.y + 224 * row;
        Edges const lit = lit_edges(shot);
        EXPECT_TRUE(edge_at(lit.left, left)) << c.name << ": left " << lit.left << " for " << left;
        EXPECT_TRUE(edge_at(lit.top, want.y)) << c.name << ": top " << lit.top << " for " << want.y;
        EXPECT_TRUE(edge_at(lit.right, right))
            << c.name << ": right " << lit.right << " for " << right;
        EXPECT_TRUE(edge_at(lit.bottom, bottom))
            << c.name << ": bottom " << lit.bottom << " for " << bottom;
    }
}

TEST_F(DrawProgram, DebugOverlayDarkensItsBandAndNothingElse) {
    std::string const plain_path = kept("debug_off.png");
    std::string const debug_path = kept("debug_on.png");
    std::vector<std::string> const common = {"--autotest", "90", "--window-size", "1280x720"};
    std::vector<std::string> plain_args = common;
    plain_args.insert(plain_args.end(), {"--autotest-shot", plain_path});
    std::vector<std::string> debug_args = common;
    debug_args.insert(debug_args.end(), {"--autotest-shot", debug_path, "--debug"});
    expect_finished(run("plain", plain_args), "without the overlay");
    expect_finished(run("debug", debug_args), "with the overlay");
    Shot plain;
    Shot debug;
    std::string error;
    ASSERT_TRUE(load(plain_path, plain, &error)) << error;
    ASSERT_TRUE(load(debug_path, debug, &error)) << error;
    ASSERT_EQ(plain.width, debug.width);
    ASSERT_EQ(plain.height, debug.height);

    // The band is 800 units wide and 10 units a line plus 4 high, scaled by
    // the output height over 540: page 0 has nine lines, the two timing
    // lines, the code line, the video line, four summary lines and the key
    // line. The key line is longer than the band is wide, so its 8-unit text
    // row goes on past the band's right edge.
    double const k = std::max(1.0, 720.0 / 540.0);
    int const right = std::min(1280, static_cast<int>(std::ceil(800 * k)));
    Edges const band{0, 0, right, static_cast<int>(std::ceil((9 * 10 + 4) * k))};
    Edges const key_row{right, static_cast<int>(std::floor((8 * 10 + 4) * k)), 1280,
                        static_cast<int>(std::ceil((8 * 10 + 12) * k))};
    Difference const d = difference(plain, debug, band, key_row);
    EXPECT_EQ(d.outside, 0u) << "the overlay reaches outside its band";
    // The translucent black goes over the whole band, so most of it changes.
    EXPECT_GT(d.inside * 2, d.inside_total) << d.inside << " of " << d.inside_total;
    // The first line's text is drawn in light yellow over the band.
    bool text = false;
    for (int y = 0; y < static_cast<int>(14 * k) && !text; ++y) {
        for (int x = 0; x < right && !text; ++x) {
            std::uint32_t const p = debug.rgb(x, y);
            text = (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) < 0xD0 &&
                   p != plain.rgb(x, y);
        }
    }
    EXPECT_TRUE(text) << "no light yellow text in the band's first line";
}

TEST_F(DrawProgram, CounterIsDrawnInTheTopRightCornerAfterASecond) {
    // The interpreter line joins the counter once its first second closes,
    // so its three-line box shows that the rates were refreshed. The run is
    // long enough to take well over a second.
    std::string const plain_path = kept("fps_off.png");
    std::string const fps_path = kept("fps_on.png");
    // The counter is drawn only with the menu closed: Escape closes the front page.
    std::vector<std::string> const common = {"--interp", "--autotest", "1200",    "--window-size",
                                             "1280x720", "--keys",     "1:Escape"};
    std::vector<std::string> plain_args = common;
    plain_args.insert(plain_args.end(), {"--autotest-shot", plain_path});
    std::vector<std::string> fps_args = common;
    fps_args.insert(fps_args.end(), {"--autotest-shot", fps_path, "--show-fps"});
    Result const plain_run = run("plain", plain_args);
    Result const fps_run = run("fps", fps_args);
    expect_finished(plain_run, "without the counter");
    expect_finished(fps_run, "with the counter");
    EXPECT_FALSE(contains(plain_run.err, "autotest: counter at")) << plain_run.err;
    // At scale 2 (720 / 480 rounded) the box is 166 x (3 x 10 + 4) units,
    // 4 units from the top and the right.
    EXPECT_TRUE(
        contains(fps_run.err, "[I][fps] autotest: counter at 940,8 size 332x68 in 1280x720\n"))
        << "a box 48 high has no interpreter line: no second had closed\n"
        << fps_run.err;

    Shot plain;
    Shot fps;
    std::string error;
    ASSERT_TRUE(load(plain_path, plain, &error)) << error;
    ASSERT_TRUE(load(fps_path, fps, &error)) << error;
    ASSERT_EQ(plain.width, fps.width);
    ASSERT_EQ(plain.height, fps.height);
    Edges const box{940, 8, 940 + 332, 8 + 68};
    Difference const d = difference(plain, fps, box);
    EXPECT_EQ(d.outside, 0u) << "the counter reaches outside its box";
    EXPECT_GT(d.inside * 2, d.inside_total) << d.inside << " of " << d.inside_total;
}

TEST_F(DrawProgram, TimedShotsAreWrittenAtTheOutputSize) {
    std::string const early = kept("shot_early.png");
    std::string const last = kept("shot_last.png");
    std::string const end = kept("shot_end.png");
    Result const r = run("shots", {"--autotest", "90", "--autotest-shot", end, "--window-size",
                                   "640x480", "--shots", "30:" + early + ",90:" + last});
    expect_finished(r, "timed shots");
    for (std::string const& path : {early, last, end}) {
        EXPECT_TRUE(contains(r.err, "[I][app] autotest: captured 640x480 output to " + path + "\n"))
            << r.err;
    }
    Shot first;
    Shot second;
    Shot final;
    std::string error;
    ASSERT_TRUE(load(early, first, &error)) << error;
    ASSERT_TRUE(load(last, second, &error)) << error;
    ASSERT_TRUE(load(end, final, &error)) << error;
    for (Shot const* shot : {&first, &second}) {
        EXPECT_EQ(shot->width, 640);
        EXPECT_EQ(shot->height, 480);
    }
    // The shot due at the run's last frame reads the same drawn frame as the
    // run's own picture. The demo's rectangle moves every frame, so the
    // earlier shot, taken on its own pass, shows another picture.
    EXPECT_EQ(second.pixels, final.pixels);
    EXPECT_NE(first.pixels, second.pixels);
    EXPECT_NE(lit_edges(first).right, 0) << "the early shot is black";
}

}  // namespace
