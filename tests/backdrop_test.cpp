// Zone and stage pictures made by running the game on a machine of its own:
// the stage descriptions, the buttons of a run, the failures, the blank
// rule, a picture of the demo image and the two colours taken from a picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/backdrop.h"
#include "runtime/build_config.h"
#include "runtime/log.h"
#include "runtime/rom.h"
#include "runtime/stage_select.h"
#include "tests/support/golden.h"

namespace quarvel {
namespace {

// Checks the backdrop code from its pure helpers up to whole runs of the demo image. The table
// tests feed stage descriptions, frame numbers or small synthetic pictures to one function and
// compare exact results. The other tests pass a spec to render_backdrop and look at the picture,
// the error text and the frame counter in BackdropControl, which shows how far a run got. An
// environment registered at start-up limits the log to errors for the whole program.
class QuietLog : public ::testing::Environment {
public:
    // GoogleTest calls this before the tests run and owns the registered object, so nothing here
    // deletes it.
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// A failed load is recorded without ending the test, and the Rom is returned all the same.
Rom demo_rom() {
    Rom rom;
    std::string error;
    EXPECT_TRUE(rom.load(build::kDemoImage, &error)) << error;
    return rom;
}

BackdropImage uniform(int width, int height, std::uint32_t colour) {
    BackdropImage image;
    image.width = width;
    image.height = height;
    // Both factors are widened first, so the product is not computed in int.
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour);
    return image;
}

// `count` pixels of `colour` at the start of a `width` x 1 picture of `rest`.
BackdropImage with_some(int width, int count, std::uint32_t colour, std::uint32_t rest) {
    // count must not exceed width, since the loop below indexes without a check.
    BackdropImage image = uniform(width, 1, rest);
    for (int i = 0; i < count; ++i) image.pixels[static_cast<std::size_t>(i)] = colour;
    return image;
}

TEST(BackdropTest, StageDescriptionAndKey) {
    // The place is padded to two digits, so 3 becomes p03 while 10 stays p10.
    EXPECT_EQ(stage_backdrop_key(3, 1, 4), "stage_p03_l1_t4");
    EXPECT_EQ(stage_backdrop_key(10, 7, 6), "stage_p10_l7_t6");
    BackdropSpec const spec = stage_backdrop_spec(3, 1, 4);
    EXPECT_EQ(spec.place, 3);
    EXPECT_EQ(spec.level, 1);
    EXPECT_EQ(spec.time, 4);
    EXPECT_TRUE(spec.key.empty() && spec.name.empty() && spec.title.empty());
    EXPECT_EQ(spec.widescreen, 0);
    EXPECT_EQ(spec.walk_frames, 160);
    EXPECT_EQ(spec.walk_after, 380);
    // The walk ends at 380 + 160 = 540, so the picture is taken 100 frames after RIGHT is
    // released.
    EXPECT_EQ(spec.capture_after, 640);
}

TEST(BackdropTest, ZoneNamesIgnoreCase) {
    EXPECT_EQ(backdrop_find_zone("palvorn"), 6);
    EXPECT_EQ(backdrop_find_zone("PALVORN"), 6);
    EXPECT_EQ(backdrop_find_zone("Cycle"), -1);
    EXPECT_EQ(backdrop_find_zone(""), -1);
}

// The buttons of a run, frame by frame: START six frames in 24 while the
// request waits, then RIGHT from 380 to 539 frames after the start of a
// stage picture and never for a zone picture.
TEST(BackdropTest, ButtonsOfARun) {
    BackdropSpec const stage = stage_backdrop_spec(0, 1, 0);
    BackdropSpec const zone = backdrop_specs()[0];
    struct Case {
        char const* name;
        BackdropSpec const* spec;
        bool pending;
        std::uint64_t pending_frame;
        std::uint64_t frame;  // the start is frame 100
        std::uint16_t buttons;
    };
    // While waiting, the position in the current 24 frames decides: 5 still presses START, 6 does
    // not, and 24 counts as 0 again. After the start, the distance from frame 100 decides: frame
    // 480 is 380 in and opens the walk, frame 639 is 539 in and is its last, and 640 is already
    // outside.
    Case const cases[] = {
        {"waiting, first frame", &stage, true, 0, 0, kBackdropStart},
        {"waiting, sixth frame", &stage, true, 5, 5, kBackdropStart},
        {"waiting, seventh frame", &stage, true, 6, 6, 0},
        {"waiting, last of 24", &stage, true, 23, 23, 0},
        {"waiting, next 24", &stage, true, 24, 24, kBackdropStart},
        {"start frame", &stage, false, 0, 100, 0},
        {"379 after the start", &stage, false, 0, 479, 0},
        {"380 after the start", &stage, false, 0, 480, kBackdropRight},
        {"539 after the start", &stage, false, 0, 639, kBackdropRight},
        {"540 after the start", &stage, false, 0, 640, 0},
        {"zone, 380 after the start", &zone, false, 0, 480, 0},
        {"zone, 1 after the start", &zone, false, 0, 101, 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(backdrop_buttons(*c.spec, c.pending, c.pending_frame, 100, c.frame), c.buttons)
            << c.name;
    }
    // A walk of zero frames is what keeps RIGHT up in the zone cases above.
    for (BackdropSpec const& spec : backdrop_specs()) {
        EXPECT_EQ(spec.walk_frames, 0) << spec.name;
        EXPECT_EQ(spec.capture_after, 480) << spec.name;
    }
}

TEST(BackdropTest, StagesTheGameDoesNotHaveFailAtOnce) {
    Rom const rom = demo_rom();
    struct Case {
        char const* name;
        std::uint16_t place, level;
    };
    Case const cases[] = {
        {"place 11", 11, 0}, {"place 8 level 1", 8, 1}, {"level 0 of place 0", 0, 0}};
    for (Case const& c : cases) {
        // A fresh control for each case keeps the frame count from carrying over.
        BackdropControl control;
        BackdropImage image;
        std::string error;
        EXPECT_FALSE(
            render_backdrop(rom, stage_backdrop_spec(c.place, c.level, 0), image, &error, &control))
            << c.name;
        EXPECT_EQ(error, "not a stage the game has") << c.name;
        // Zero frames shows that the stage is refused before the machine runs at all.
        EXPECT_EQ(control.frames.load(), 0u) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
}

TEST(BackdropTest, CancelStopsBeforeTheFirstFrame) {
    BackdropControl control;
    // Both flags are set before the call, because nothing in this test could release a held run
    // once the call has begun.
    control.cancel = true;
    control.hold = true;  // a held run still sees the cancel
    BackdropImage image;
    std::string error;
    EXPECT_FALSE(render_backdrop(demo_rom(), backdrop_specs()[0], image, &error, &control));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(control.frames.load(), 0u);
}

// The 68000 of this image spins at its first instruction, so the game never
// reaches its main loop and never takes the request.
TEST(BackdropTest, ARequestNeverTakenFailsAfterTheLimit) {
    Rom rom = demo_rom();
    // The 68000 takes its first program counter from bytes 4 to 7 of the image, high byte first;
    // bytes 0 to 3 hold the initial stack pointer.
    std::size_t const entry = static_cast<std::size_t>(rom.image[4]) << 24 |
                              static_cast<std::size_t>(rom.image[5]) << 16 |
                              static_cast<std::size_t>(rom.image[6]) << 8 | rom.image[7];
    // Two bytes are overwritten at the entry, so both must lie inside the image.
    ASSERT_LT(entry + 1, rom.image.size());
    rom.image[entry] = 0x60;  // bra.s to itself
    // The displacement 0xFE is -2, counted from the address after this two-byte instruction, which
    // leads back to its own start.
    rom.image[entry + 1] = 0xFE;
    BackdropSpec spec = stage_backdrop_spec(0, 1, 0);
    // The frame count expected below belongs to a run with no capture delay.
    spec.capture_after = 0;
    BackdropControl control;
    BackdropImage image;
    std::string error;
    EXPECT_FALSE(render_backdrop(rom, spec, image, &error, &control));
    EXPECT_EQ(error, "the stage did not start");
    EXPECT_EQ(control.frames.load(), 1020u);
}

TEST(BackdropTest, BlankRule) {
    struct Case {
        char const* name;
        BackdropImage image;
        bool blank;
    };
    // A pixel is dark when red, green and blue are all below 16, so 0x0F (15) is dark and a single
    // channel of 0x10 (16) is not. A picture is blank from 99 % dark pixels upwards.
    Case const cases[] = {
        {"all black", uniform(20, 10, 0xFF000000), true},
        {"dark just below 16", uniform(20, 10, 0xFF0F0F0F), true},
        {"99 % dark", with_some(100, 99, 0xFF000000, 0xFFFFFFFF), true},
        {"98 % dark", with_some(100, 98, 0xFF000000, 0xFFFFFFFF), false},
        {"one channel at 16", uniform(20, 10, 0xFF000010), false},
        {"alpha does not count", uniform(20, 10, 0x00000000), true},
    };
    for (Case const& c : cases) EXPECT_EQ(backdrop_is_blank(c.image), c.blank) << c.name;
}

TEST(BackdropTest, Colours) {
    struct Case {
        char const* name;
        BackdropImage image;
        std::uint32_t tint;
        std::uint32_t accent;
    };
    // The tint is a third of each channel's mean, rounded down: white gives 255 / 3 = 85 = 0x55.
    // With 2 red pixels among 98 grey ones the red mean is 130.54, which gives 43 = 0x2B. The
    // accent needs a hue held by at least 1 pixel in 50, so 2 of 100 count and 2 of 101 do not;
    // otherwise it is the fixed 0xFF609AFF. The chosen hue is scaled to full brightness: 0x804000
    // becomes 0xFF7F00.
    Case const cases[] = {
        {"empty", BackdropImage{}, 0xFF0F111A, 0xFF609AFF},
        {"white", uniform(8, 8, 0xFFFFFFFF), 0xFF555555, 0xFF609AFF},
        {"grey", uniform(8, 8, 0xFF808080), 0xFF2A2A2A, 0xFF609AFF},
        {"2 % pure red in grey", with_some(100, 2, 0xFFFF0000, 0xFF808080), 0xFF2B2929, 0xFFFF0000},
        {"under 1 in 50 red", with_some(101, 2, 0xFFFF0000, 0xFF808080), 0xFF2B2929, 0xFF609AFF},
        {"dim red is no hue", with_some(10, 10, 0xFF5F0000, 0xFF000000), 0xFF1F0000, 0xFF609AFF},
        {"green and blue tie: the lower hue", with_some(10, 5, 0xFF00FF00, 0xFF0000FF), 0xFF002A2A,
         0xFF00FF00},
        {"a dark orange at full brightness", uniform(4, 4, 0xFF804000), 0xFF2A1500, 0xFFFF7F00},
        {"pale pink is too grey", uniform(4, 4, 0xFFFFC0C0), 0xFF554040, 0xFF609AFF},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(backdrop_tint(c.image), c.tint) << c.name;
        EXPECT_EQ(backdrop_accent(c.image), c.accent) << c.name;
    }
}

// A run of the demo image with a short walk: what the run presses shows in
// where the demo's ball stands when the picture is taken.
BackdropImage demo_picture(Rom const& rom, std::int32_t walk_after, std::int32_t walk_frames,
                           std::int32_t capture_after, std::uint64_t* frames) {
    BackdropSpec spec = stage_backdrop_spec(2, 1, 2);
    // These replace the stage's own delays of hundreds of frames, which keeps each run short.
    spec.walk_after = walk_after;
    spec.walk_frames = walk_frames;
    spec.capture_after = capture_after;
    BackdropControl control;
    BackdropImage image;
    std::string error;
    EXPECT_TRUE(render_backdrop(rom, spec, image, &error, &control)) << error;
    // Callers that do not need the frame count pass null.
    if (frames != nullptr) *frames = control.frames.load();
    return image;
}

TEST(BackdropTest, TheWalkHappensInItsWindowOnly) {
    Rom const rom = demo_rom();
    std::uint64_t still_frames = 0;
    BackdropImage const still = demo_picture(rom, 0, 0, 40, &still_frames);
    // RIGHT is down from frame 5 to 14 after the start, well before the capture at 40.
    BackdropImage const walked = demo_picture(rom, 5, 10, 40, nullptr);
    BackdropImage const too_late = demo_picture(rom, 40, 10, 40, nullptr);
    BackdropImage const again = demo_picture(rom, 5, 10, 40, nullptr);
    // demo_picture only records a failed run, and two empty pictures would pass the equality
    // checks below, so the test stops here.
    ASSERT_FALSE(still.pixels.empty());
    EXPECT_NE(still.pixels, walked.pixels) << "RIGHT held inside the window moves the ball";
    EXPECT_EQ(still.pixels, too_late.pixels) << "a walk that begins at the capture shows nothing";
    EXPECT_EQ(walked.pixels, again.pixels) << "the same run gives the same picture";
    // The picture is taken 40 frames after the start, a few frames after boot.
    EXPECT_GT(still_frames, 40u);
    // The counter also includes the frames before the start, so this bound allows fewer than 60
    // for boot and for taking the request.
    EXPECT_LT(still_frames, 40u + 60u);
}

TEST(BackdropTest, ZonePictureOfTheDemo) {
    Rom const rom = demo_rom();
    BackdropImage image;
    std::string error;
    // The control is optional: with null the run can be neither cancelled nor counted from here.
    ASSERT_TRUE(render_backdrop(rom, backdrop_specs()[1], image, &error, nullptr)) << error;
    ASSERT_GT(image.width, 0);
    ASSERT_GT(image.height, 0);
    // The golden comparison gets a bare pointer with a width and a height, so the buffer has to
    // match them first.
    ASSERT_EQ(image.pixels.size(),
              static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    // Checked separately so that an empty screen is reported as such, apart from a mismatch with
    // the stored picture.
    EXPECT_FALSE(backdrop_is_blank(image));
    EXPECT_TRUE(testing::matches_golden(QUARVEL_GOLDEN_DIR, "backdrop_demo_dravel", image.width,
                                        image.height, image.pixels.data()));
}

}  // namespace
}  // namespace quarvel
