// Reviewed pictures of the overlays drawn by the software renderer (a notice
// stack, the frame-rate counter, the speedrun panel with the pad display), and
// the read-back of the renderer output into a PNG file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "frontend/fps_counter.h"
#include "frontend/frame_layers.h"
#include "frontend/input_display.h"
#include "frontend/speedrun_glue.h"
#include "frontend/toast_queue.h"
#include "frontend/ui.h"
#include "runtime/config.h"
#include "runtime/speedrun.h"
#include "runtime/system.h"
#include "tests/support/png_file.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::testing::Picture;

// Draws overlays with fixed inputs and times into a software renderer, reads the pixels back and
// compares their hash with that of a stored PNG. A picture test builds a Kit, clears it, draws,
// and hands the read picture to expect_golden as its last step. Tests that draw through the UI kit
// put the drawing between begin_frame and end_frame and read the pixels only after end_frame. The
// capture test needs no stored picture: it writes the renderer output to a file and compares that
// file with a direct read. SDL video is started once for the whole program by a global test
// environment and shut down after the last test.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

struct Kit : quarvel::testing::SoftwareKit {
    using SoftwareKit::SoftwareKit;

    // The blend mode and colour stay set on the renderer afterwards, so a test that fills a
    // rectangle next sets its own colour first.
    void clear(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        SDL_RenderClear(renderer);
    }
    Picture read() const { return quarvel::testing::read_render_output(renderer); }
};

// Without QUARVEL_TEST_TMP the files land in the current working directory of the test program.
std::string scratch_folder() {
    char const* tmp = std::getenv("QUARVEL_TEST_TMP");
    return tmp != nullptr ? tmp : ".";
}

// Compares with tests/golden/NAME.png by hash; a mismatch writes the actual
// picture into the build tree and names it.
void expect_golden(Picture const& shot, std::string const& name) {
    // Runs before the update branch, so an empty picture can't replace a stored one. A failed
    // ASSERT returns from this helper only, not from the calling test, which is why the tests call
    // it last.
    ASSERT_GT(shot.width, 0);
    std::string const golden = std::string(QUARVEL_GOLDEN_DIR) + "/" + name + ".png";
    char const* update = std::getenv("QUARVEL_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the stored picture; any other value compares as usual. A
    // rewriting run makes no comparison, so its pass says nothing about the picture.
    if (update != nullptr && std::string(update) == "1") {
        std::string error;
        ASSERT_TRUE(quarvel::testing::write_png_file(golden, shot, &error)) << error;
        std::cout << "rewrote " << golden << "; look at it before committing\n";
        return;
    }
    Picture expected;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png_file(golden, expected, &error))
        << error << " (QUARVEL_UPDATE_GOLDEN=1 writes it; look at it before committing)";
    if (quarvel::testing::picture_hash(shot) == quarvel::testing::picture_hash(expected)) return;
    std::string const actual = scratch_folder() + "/" + name + ".actual.png";
    (void)quarvel::testing::write_png_file(actual, shot, nullptr);
    // Non-fatal, and it prints both sizes because a size change and a pixel change need different
    // searches.
    ADD_FAILURE() << "the picture differs from " << golden << " (sizes " << shot.width << "x"
                  << shot.height << " and " << expected.width << "x" << expected.height
                  << ")\n  actual: " << actual;
}

TEST(OverlayPictures, NoticeStack) {
    Kit kit(800, 450);
    ASSERT_TRUE(kit.ok);
    kit.ui.begin_frame();
    kit.clear(40, 60, 90);
    std::vector<quarvel::toast_queue::Toast> queue;
    // The two notices need different kinds: a second notice of the same kind would replace the
    // first, and the stack would be one card shorter.
    quarvel::toast_queue::notice(queue, "SAVE STATE", "SLOT 2 SAVED", "Press F9 to load it again.",
                                 1000);
    quarvel::toast_queue::notice(queue, "TIME ATTACK", "NEW BEST 0'41\"50", "", 1000);
    quarvel::toast_queue::award(queue, "FIRST STEPS", "Finish the first level without a hit.", 10,
                                "star", 1000);
    (void)quarvel::toast_queue::draw_toasts(kit.ui, queue, 1000, false, {});  // all three start
    // One second later every card rests in place; the badge counts 3 of 12.
    SDL_FRect const badge =
        quarvel::toast_queue::draw_toasts(kit.ui, queue, 2000, false, {true, 3, 12});
    // A hidden badge gives an area of width 0, so this shows that the badge took part in the
    // picture.
    EXPECT_GT(badge.w, 0);
    kit.ui.end_frame();
    expect_golden(kit.read(), "overlay_notices");
}

TEST(OverlayPictures, FrameRateCounter) {
    Kit kit(640, 360);
    ASSERT_TRUE(kit.ok);
    kit.clear(90, 120, 160);
    quarvel::fps_counter::Stats stats;
    stats.fps = 59.94;
    stats.emulated = 59.92;
    stats.ms = 4.25;
    stats.max_ms = 11.5;
    stats.interpreter = true;
    // The obstacle covers x 500 to 640 and y 0 to 30, so it overlaps the counter's usual place at
    // the top right.
    std::vector<quarvel::fps_counter::Box> const obstacles = {{500, 0, 140, 30}};
    quarvel::fps_counter::Box const box =
        quarvel::draw_fps_counter(kit.renderer, stats, 640, 360, 0, obstacles);
    // At scale 1 the counter is 166 wide with a gap of 4: 640 - 166 - 4 = 470. Below the obstacle
    // the same gap gives 30 + 4 = 34.
    EXPECT_EQ(box.x, 470);
    EXPECT_EQ(box.y, 34) << "below the obstacle";
    float sx = 0, sy = 0;
    SDL_GetRenderScale(kit.renderer, &sx, &sy);
    // The counter must put the render scale back to 1, or whatever is drawn next on this renderer
    // would be enlarged.
    EXPECT_EQ(sx, 1.0f);
    expect_golden(kit.read(), "overlay_fps_counter");
}

TEST(OverlayPictures, SpeedrunPanelAndPads) {
    Kit kit(800, 450);
    ASSERT_TRUE(kit.ok);
    kit.ui.begin_frame();
    kit.clear(0, 0, 0);
    // The picture is narrower than the 800-pixel output, leaving black bars of 100 pixels on both
    // sides, so the golden picture shows that the overlays follow the picture's corners and not
    // the output's.
    SDL_FRect const picture{100, 0, 600, 450};
    SDL_SetRenderDrawColor(kit.renderer, 60, 110, 70, 255);
    SDL_RenderFillRect(kit.renderer, &picture);

    quarvel::Config config;
    config.speedrun_timer = true;
    config.speedrun_splits = true;
    config.speedrun_input_display = true;
    config.input_device2 = "keyboard";
    std::vector<quarvel::speedrun::Split> splits;
    char const* const names[] = {"INTRODUCTION", "PLACE 1", "PLACE 2"};
    long long const times[] = {12000, 75500, 140250};
    for (int i = 0; i < 3; ++i) {
        quarvel::speedrun::Split s;
        s.name = names[i];
        s.rta_ms = times[i];
        // Game time is half a second (30 frames) behind real time: 12000 ms gives 720 - 30 = 690
        // frames.
        s.igt_frames = static_cast<int>(times[i] * 60 / 1000) - 30;
        splits.push_back(s);
    }
    quarvel::speedrun::Best best;
    best.splits = splits;
    // With these two changes the splits cover the three outcomes: the first equals the best, the
    // second is 1 second faster and the third 1.25 seconds slower.
    best.splits[1].rta_ms = 76500;
    best.splits[2].rta_ms = 139000;
    quarvel::draw_speedrun::Timer timer;
    timer.state = 1;
    timer.splits = splits;
    timer.level_timed = true;
    timer.level_name = "PLACE 3";
    timer.level_frames = 1234;
    timer.rta_ms = 161230;
    timer.igt_frames = 9600;
    std::vector<quarvel::fps_counter::Box> obstacles;
    // The pad words hold up, A and start (0x0091) for the first pad, and right, B, C and Y
    // (0x0268) for the second.
    quarvel::draw_speedrun::draw(kit.ui, config, timer, best, {0x0091, 0x0268}, picture, true,
                                 obstacles);
    // One box for the panel and one for the pads; two pads share a single box.
    EXPECT_EQ(obstacles.size(), 2u);
    kit.ui.end_frame();
    expect_golden(kit.read(), "overlay_speedrun");
}

// The panel as the shell feeds it: a running timer of the speedrun tracker
// with two splits taken and a level being timed, read through the glue.
TEST(OverlayPictures, SpeedrunPanelFromARunningTimer) {
    Kit kit(800, 450);
    ASSERT_TRUE(kit.ok);
    kit.ui.begin_frame();
    kit.clear(0, 0, 0);
    SDL_FRect const picture{100, 0, 600, 450};
    SDL_SetRenderDrawColor(kit.renderer, 40, 70, 120, 255);
    SDL_RenderFillRect(kit.renderer, &picture);

    quarvel::Config config;
    config.speedrun_timer = true;
    config.speedrun_splits = true;
    quarvel::speedrun::Tracker tracker;
    tracker.place_names = {"DRAVEL", "LUNTHAR"};
    (void)tracker.start(100.0, false);
    // The clock is set by hand before each split. With the start at 100.0, the two values lie
    // 61.234 and 128.5 seconds into the run, one faster and one slower than the best times set
    // below.
    tracker.last_clock = 161.234;
    tracker.take_split(0, 1, tracker.name_of(0, 1), 3594);
    tracker.last_clock = 228.5;
    tracker.take_split(0, 2, tracker.name_of(0, 2), 4000);
    // The next place's first level, 25 seconds of game time in.
    auto const machine = std::make_unique<quarvel::Machine>();
    tracker.begin_level(1, 1, *machine);
    // Filled in directly, since no game runs here: 1500 frames at 60 a second are the 25 seconds.
    tracker.level.start_known = true;
    tracker.level.result = 1500;
    quarvel::speedrun::Best best;
    best.splits = tracker.splits;
    best.splits[0].rta_ms = 62000;
    best.splits[1].rta_ms = 127000;

    quarvel::draw_speedrun::Timer const timer = quarvel::speedrun_timer(tracker, 250.75);
    EXPECT_EQ(timer.state, 1);
    // 250.75 - 100.0 = 150.75 seconds since the start, given in milliseconds.
    EXPECT_EQ(timer.rta_ms, 150750);
    EXPECT_EQ(timer.splits.size(), 2u);
    EXPECT_TRUE(timer.level_timed);
    std::vector<quarvel::fps_counter::Box> obstacles;
    quarvel::draw_speedrun::draw(kit.ui, config, timer, best, {0, 0}, picture, true, obstacles);
    kit.ui.end_frame();
    expect_golden(kit.read(), "overlay_speedrun_running");
}

TEST(CaptureOutput, WritesTheWholeOutput) {
    Kit kit(64, 48);
    ASSERT_TRUE(kit.ok);
    kit.clear(10, 20, 30);
    SDL_SetRenderDrawColor(kit.renderer, 250, 128, 5, 255);
    SDL_FRect const square{8, 4, 16, 12};
    SDL_RenderFillRect(kit.renderer, &square);
    // Read before the capture, as the reference for the file written below.
    Picture const drawn = kit.read();

    std::string const path = scratch_folder() + "/capture_output.png";
    // The stride counts pixels, not bytes, and may exceed the width, so rows are copied one at a
    // time and any padding is dropped.
    auto writer = [](std::string const& to, std::uint32_t const* pixels, int w, int h, int stride) {
        Picture p;
        p.width = w;
        p.height = h;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                p.pixels.push_back(pixels[static_cast<std::size_t>(y) * stride + x]);
        }
        return quarvel::testing::write_png_file(to, p, nullptr);
    };
    ASSERT_TRUE(quarvel::capture_output(kit.renderer, path, writer));
    Picture written;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png_file(path, written, &error)) << error;
    EXPECT_EQ(written.width, 64);
    EXPECT_EQ(written.height, 48);
    EXPECT_EQ(quarvel::testing::picture_hash(written), quarvel::testing::picture_hash(drawn));

    EXPECT_FALSE(quarvel::capture_output(kit.renderer, path, {})) << "no writer";
    auto failing = [](std::string const&, std::uint32_t const*, int, int, int) { return false; };
    // A writer that reports failure must make the whole capture report failure, even though the
    // pixels were read.
    EXPECT_FALSE(quarvel::capture_output(kit.renderer, path, failing));
}

}  // namespace
