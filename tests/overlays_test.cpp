// The frame-rate counter and frame timing, the notice queue, the speedrun
// panel rows and pad display, and the pure pieces of the drawing pass.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "frontend/fps_counter.h"
#include "frontend/frame_layers.h"
#include "frontend/input_display.h"
#include "frontend/toast_queue.h"
#include "frontend/ui.h"
#include "runtime/config.h"
#include "runtime/gcc_pragma.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::fps_counter::Box;
using quarvel::toast_queue::Toast;

// Checks the arithmetic behind the overlays without golden pictures: text and placement of the
// frame-rate counter, the timing window that feeds it, the life of notices, the pad drawing and
// the speedrun panel rows. Most checks pass plain values to a function and compare the result,
// often from a table of named cases. Time is passed in as a number, so no test waits or reads a
// clock. Tests that need font metrics or a UI scale build a Kit over a software renderer, for
// which a global environment starts SDL video first. The boxes returned by the overlays matter
// across sections, because the counter moves out of their way.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// The drawing kit over a software renderer of a chosen size.
struct Kit : quarvel::testing::SoftwareKit {
    // Opens a frame at once, so a test can measure and draw straight away. The tests using it
    // check returned boxes and don't read pixels, so they leave the frame open.
    Kit(int w, int h) : SoftwareKit(w, h) { ui.begin_frame(); }
};

// ---- frame-rate counter ----

struct NumberCase {
    char const* name;
    double value;
    // Five characters wide, padded on the left, which keeps the columns still while the numbers
    // change.
    char const* expected;
};

// One decimal is kept while the result fits five characters, then it is dropped, then the value is
// capped. 999.96 would round to 1000.0, six characters, so it becomes " 1000"; the width is
// decided after rounding, not before.
constexpr NumberCase kNumberCases[] = {
    {"one decimal", 59.94, " 59.9"},
    {"small", 0.5, "  0.5"},
    {"widest one-decimal form", 999.94, "999.9"},
    {"rounds up past the width", 999.96, " 1000"},
    {"no decimal", 1234.4, " 1234"},
    {"widest whole form", 99999.4, "99999"},
    {"too wide shows nines", 123456, "99999"},
    {"negative counts as zero", -3, "  0.0"},
    {"NaN counts as zero", std::numeric_limits<double>::quiet_NaN(), "  0.0"},
};

// The same value goes through the first line's FPS field and the second line's MAX field. The
// other two numbers keep their default of zero and show as "  0.0".
TEST(FpsCounter, NumbersInTheLines) {
    for (NumberCase const& c : kNumberCases) {
        quarvel::fps_counter::Stats stats;
        stats.fps = c.value;
        stats.max_ms = c.value;
        std::vector<std::string> const lines = quarvel::fps_counter::lines(stats);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], std::string("FPS ") + c.expected + "  EMU   0.0") << c.name;
        EXPECT_EQ(lines[1], std::string("MS    0.0  MAX ") + c.expected) << c.name;
        // 4 + 5 + 6 + 5 characters: two labels and two five-character numbers, whatever the value.
        EXPECT_EQ(lines[0].size(), 20u) << c.name;
    }
}

TEST(FpsCounter, InterpreterLineAndSize) {
    quarvel::fps_counter::Stats stats;
    stats.interpreter = true;
    std::vector<std::string> const lines = quarvel::fps_counter::lines(stats);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "INTERPRETER");
    // The height is 10 units a line plus 4, times the scale: (3 x 10 + 4) x 2 = 68. The width is
    // 166 units whatever the number of lines.
    Box const b = quarvel::fps_counter::size(3, 2);
    EXPECT_EQ(b.w, 332);
    EXPECT_EQ(b.h, 68);
    // Zero lines and zero scale are both raised to one, giving 10 + 4 = 14, so a box can't
    // collapse to nothing.
    Box const floor = quarvel::fps_counter::size(0, 0);
    EXPECT_EQ(floor.w, 166);
    EXPECT_EQ(floor.h, 14);
}

struct ScaleCase {
    char const* name;
    int width, height, menu_size, expected;
};

// The expected values follow the shorter side divided by 480, times a factor for the menu size,
// rounded to the nearest whole number with halves up. 1080 / 480 = 2.25 gives 2; extra large
// doubles it to 4.5 and gives 5. The result is at least 1, even for an empty output.
constexpr ScaleCase kScaleCases[] = {
    {"720p rounds 1.5 up", 1280, 720, 0, 2},
    {"640x480", 640, 480, 0, 1},
    {"1080p normal", 1920, 1080, 0, 2},
    {"1080p large", 1920, 1080, 1, 3},
    {"1080p extra large rounds 4.5 up", 1920, 1080, 2, 5},
    {"2160p normal", 3840, 2160, 0, 5},
    {"menu size above the table clamps", 1920, 1080, 7, 5},
    {"Auto below the table clamps", 1920, 1080, -1, 2},
    {"portrait uses the width", 720, 1280, 0, 2},
    {"empty output", 0, 0, 2, 1},
};

TEST(FpsCounter, ScaleFor) {
    for (ScaleCase const& c : kScaleCases) {
        EXPECT_EQ(quarvel::fps_counter::scale_for(c.width, c.height, c.menu_size), c.expected)
            << c.name;
    }
}

struct PlaceCase {
    char const* name;
    float width, height;
    int lines, scale;
    std::vector<Box> obstacles;
    Box expected;
};

TEST(FpsCounter, Place) {
    // In 1920x1080 the counter starts at y 8 and is 48 high. This box ends at y 130, so it pushes
    // the counter to 130 + 8 = 138.
    Box const first{1500, 10, 410, 120};
    // Starts at y 140, clear of the counter's first place but not of 138 to 186, so it matters
    // only after the first box has pushed. Listed first, it is passed over, and only another pass
    // over the list moves the counter to 200 + 8 = 208.
    Box const second{1600, 140, 300, 60};
    // The gap to the edges is 4 units times the scale: 1280 - 332 - 8 = 940. Positions are
    // multiples of the scale, x rounded down and y up: 1281 gives 941, snapped to 940, and an
    // obstacle ending at 131 gives 139, snapped to 140. Fitting the output comes before avoiding
    // obstacles: 280 + 8 + 48 exceeds 300, so the counter returns to 300 - 48 = 252 although it
    // overlaps there.
    PlaceCase const cases[] = {
        {"720p", 1280, 720, 2, 2, {}, {940, 8, 332, 48}},
        {"640x480", 640, 480, 2, 1, {}, {470, 4, 166, 24}},
        {"1080p", 1920, 1080, 2, 2, {}, {1580, 8, 332, 48}},
        {"below one obstacle", 1920, 1080, 2, 2, {first}, {1580, 138, 332, 48}},
        {"below two obstacles", 1920, 1080, 2, 2, {first, second}, {1580, 208, 332, 48}},
        {"opposite order needs a second pass",
         1920,
         1080,
         2,
         2,
         {second, first},
         {1580, 208, 332, 48}},
        {"obstacle to the left is no obstacle",
         1920,
         1080,
         2,
         2,
         {{0, 0, 1580, 500}},
         {1580, 8, 332, 48}},
        {"edge contact is no overlap",
         1920,
         1080,
         2,
         2,
         {{1580, 56, 100, 100}},
         {1580, 8, 332, 48}},
        {"empty obstacle is ignored", 1920, 1080, 2, 2, {{1500, 0, 0, 500}}, {1580, 8, 332, 48}},
        {"x snaps down to the grid", 1281, 720, 2, 2, {}, {940, 8, 332, 48}},
        {"y snaps up to the grid", 1920, 1080, 2, 2, {{1500, 10, 410, 121}}, {1580, 140, 332, 48}},
        {"pushed off the bottom goes back up",
         1920,
         300,
         2,
         2,
         {{1500, 0, 410, 280}},
         {1580, 252, 332, 48}},
        {"taller than the output stays at the top", 300, 20, 2, 1, {}, {130, 0, 166, 24}},
        {"narrower than the box stays at the left", 100, 480, 2, 1, {}, {0, 4, 166, 24}},
    };
    for (PlaceCase const& c : cases) {
        Box const b = quarvel::fps_counter::place(c.width, c.height, c.lines, c.scale, c.obstacles);
        EXPECT_EQ(b.x, c.expected.x) << c.name;
        EXPECT_EQ(b.y, c.expected.y) << c.name;
        EXPECT_EQ(b.w, c.expected.w) << c.name;
        EXPECT_EQ(b.h, c.expected.h) << c.name;
    }
}

// Three passes go through one window. Within a pass, record_emulation comes before after_present,
// so that the pass's emulation time is counted in the window it may close.
TEST(FrameTiming, WindowClosesAfterOneSecond) {
    using quarvel::fps_counter::Pass;
    using quarvel::fps_counter::Window;
    quarvel::FrameTiming timing;
    quarvel::fps_counter::Stats stats;
    Window window;
    quarvel::fps_counter::start_window(window,
                                       1000);  // a counter of 1000 ticks a second: ticks are ms

    // 10 ms for two frames, stored as time per frame: 5 ms.
    quarvel::fps_counter::record_emulation(window, timing, 1000, 1010, 1000, 2);
    EXPECT_DOUBLE_EQ(timing.emulation_ms, 5.0);
    Window closed;
    // A value no measurement gives, so the check below can tell that an open window leaves the
    // output untouched.
    closed.slowest_pass_ms = -1;
    EXPECT_FALSE(quarvel::fps_counter::after_present(
        window, timing, stats, {1005, 1012, 1015, 1016, 1000, 2, true}, &closed));
    // The present time runs from the second to the third time of the pass, 1012 to 1015.
    EXPECT_DOUBLE_EQ(timing.present_ms, 3.0);
    EXPECT_EQ(closed.slowest_pass_ms, -1) << "no window closed";
    EXPECT_EQ(stats.fps, 0) << "no rates before a full second";

    // Exactly one second past the start does not close the window yet.
    EXPECT_FALSE(quarvel::fps_counter::after_present(
        window, timing, stats, {2000, 2001, 2002, 2002, 1000, 0, true}, &closed));
    quarvel::fps_counter::record_emulation(window, timing, 2010, 2018, 1000, 1);
    EXPECT_TRUE(quarvel::fps_counter::after_present(
        window, timing, stats, {2001, 2030, 2034, 2035, 1000, 1, false}, &closed));
    // The window ran from 1000 to 2001, so the rates divide by 1.001 seconds and not by a nominal
    // second. Three passes were presented, and 2 + 0 + 1 frames emulated.
    EXPECT_DOUBLE_EQ(timing.presented_per_second, 3 / 1.001);
    EXPECT_DOUBLE_EQ(timing.emulated_per_second, 3 / 1.001);
    EXPECT_DOUBLE_EQ(stats.fps, timing.presented_per_second);
    EXPECT_DOUBLE_EQ(stats.emulated, timing.emulated_per_second);
    EXPECT_DOUBLE_EQ(stats.ms, 6.0);  // (2 x 5 + 8) / 3
    // The slowest frame: 8 ms in the last pass against 5 ms a frame in the first. The closed
    // window's 10 ms below is the slowest whole pass, both of its frames together.
    EXPECT_DOUBLE_EQ(stats.max_ms, 8.0);
    // Follows the last field of the closing pass, inverted: false there means the interpreter ran.
    EXPECT_TRUE(stats.interpreter);
    EXPECT_DOUBLE_EQ(closed.slowest_pass_ms, 986.0);  // from the first pass's end, 1016, to 2002
    EXPECT_DOUBLE_EQ(closed.max_pass_emulation_ms, 10.0);
    // The last pass took 2030 to 2034; the two before it took 3 and 1 ms.
    EXPECT_DOUBLE_EQ(closed.max_present_ms, 4.0);
    EXPECT_EQ(window.presented, 0u);
    EXPECT_EQ(window.emulated, 0u);
    // The next window starts at the closing pass's first time, while the pass length goes on from
    // its last time, 2035, so no time is lost between windows.
    EXPECT_EQ(window.start, 2001u);
    EXPECT_EQ(window.previous_end, 2035u);
}

TEST(FrameTiming, NothingEmulatedGivesZeroMs) {
    quarvel::FrameTiming timing;
    quarvel::fps_counter::Stats stats;
    // A leftover value, to show that closing a window without frames overwrites it with zero.
    stats.ms = 9;
    quarvel::fps_counter::Window window;
    quarvel::fps_counter::start_window(window, 0);
    // Zero frames would make the time per frame a division by zero, so the 50 ms are not recorded.
    quarvel::fps_counter::record_emulation(window, timing, 0, 50, 1000, 0);
    EXPECT_EQ(timing.emulation_ms, 0) << "a pass without frames measures nothing";
    // A null output is allowed for callers that don't need the closed window's figures.
    EXPECT_TRUE(quarvel::fps_counter::after_present(
        window, timing, stats, {1500, 1500, 1501, 1501, 1000, 0, true}, nullptr));
    EXPECT_EQ(stats.ms, 0);
    EXPECT_EQ(stats.emulated, 0);
    EXPECT_FALSE(stats.interpreter);
}

TEST(FrameTiming, LogLine) {
    quarvel::FrameTiming timing;
    timing.presented_per_second = 59.94;
    timing.emulated_per_second = 60.0;
    quarvel::fps_counter::Window closed;
    closed.slowest_pass_ms = 16.04;
    closed.max_pass_emulation_ms = 10.0;
    closed.max_present_ms = 3.0;
    std::string const base =
        "frame 1234: 59.9 presented/s, 60.0 emulated/s, slowest pass 16.0 ms (emulation 10.0, "
        "present 3.0)";
    // A negative ghost time leaves that part out of the line.
    EXPECT_EQ(quarvel::fps_counter::timing_line(1234, timing, closed, -1), base);
    // The ghost time is cut to five characters, not rounded: 2.345678 shows as 2.345, and 12.5 as
    // 12.50.
    EXPECT_EQ(quarvel::fps_counter::timing_line(1234, timing, closed, 2.345678),
              base + ", ghost frame 2.345 ms on its own thread");
    EXPECT_EQ(quarvel::fps_counter::timing_line(1234, timing, closed, 12.5),
              base + ", ghost frame 12.50 ms on its own thread");
}

// ---- notices ----

Toast award_toast(std::string const& title, int points, std::uint64_t now) {
    // Uses a queue of its own, so a test can add the award to its own queue at any point, with the
    // creation time it wants.
    std::vector<Toast> one;
    quarvel::toast_queue::award(one, title, "did " + title, points, "goal", now);
    return one.front();
}

TEST(Notices, SameKindReplacesWaitingAndShowing) {
    std::vector<Toast> q;
    quarvel::toast_queue::notice(q, "SAVE STATE", "SLOT 1 SAVED", "", 1000);
    quarvel::toast_queue::notice(q, "NETPLAY", "HOSTING", "", 1000);
    quarvel::toast_queue::tick(q, 1000);
    // Makes sure the first notice is already showing, so that the replacement below covers a
    // showing notice too.
    ASSERT_NE(q.front().started_at, 0u);
    // The old notice is removed and the new one goes to the end as one that has not started, which
    // is why NETPLAY moves to the front. It expires at 1100 + 2500 = 3600.
    quarvel::toast_queue::notice(q, "SAVE STATE", "SLOT 2 SAVED", "body", 1100);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].kind, "NETPLAY");
    EXPECT_EQ(q[1].title, "SLOT 2 SAVED");
    EXPECT_EQ(q[1].body, "body");
    EXPECT_EQ(q[1].expires_at, 3600u);
    EXPECT_EQ(q[1].started_at, 0u);
    EXPECT_EQ(q[1].points, 0);
}

TEST(Notices, ShowsForItsLifetime) {
    std::vector<Toast> q;
    quarvel::toast_queue::notice(q, "SAVE STATE", "SAVED", "", 5000);
    quarvel::toast_queue::tick(q, 5000);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].started_at, 5000u);
    EXPECT_EQ(q[0].seen_at, 5000u);
    EXPECT_EQ(q[0].duration, 2500u);
    EXPECT_EQ(q[0].expires_at, 7500u);
    // The last millisecond still shows; at expires_at itself the notice is gone.
    quarvel::toast_queue::tick(q, 7499);
    EXPECT_EQ(q.size(), 1u);
    quarvel::toast_queue::tick(q, 7500);
    EXPECT_TRUE(q.empty());
}

// Zero in seen_at and started_at means "not yet", so a first sight at time 0 is stored as 1.
// Otherwise the notice would count as unseen on the next tick.
TEST(Notices, FirstSightAtTimeZeroIsMarked) {
    std::vector<Toast> q;
    quarvel::toast_queue::notice(q, "A", "A", "", 0);
    quarvel::toast_queue::tick(q, 0);
    EXPECT_EQ(q[0].seen_at, 1u);
    EXPECT_EQ(q[0].started_at, 1u);
    EXPECT_EQ(q[0].expires_at, 2500u);
}

TEST(Notices, SeenLateKeepsItsRemainingLifetime) {
    std::vector<Toast> q;
    quarvel::toast_queue::notice(q, "A", "A", "", 1000);
    // The lifetime runs from creation, not from first sight: of 1000 to 3500, 1500 ms are left at
    // 2000.
    quarvel::toast_queue::tick(q, 2000);
    EXPECT_EQ(q[0].duration, 1500u);
    EXPECT_EQ(q[0].expires_at, 3500u);
    std::vector<Toast> stale;
    quarvel::toast_queue::notice(stale, "A", "A", "", 1000);
    // Expiry comes before starting within a tick. A notice first seen too late therefore starts
    // with a duration of 0, stays for this tick and is removed by the next one.
    quarvel::toast_queue::tick(stale, 9000);
    ASSERT_EQ(stale.size(), 1u) << "expiry looks only at showing notices";
    EXPECT_EQ(stale[0].duration, 0u);
    quarvel::toast_queue::tick(stale, 9000);
    EXPECT_TRUE(stale.empty());
}

TEST(Notices, PlainNoticesAreNeverHeldBack) {
    std::vector<Toast> q;
    // GCC 12 sees an overlapping copy in the inlined string concatenation
    // (a false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (int i = 0; i < 6; ++i)
        quarvel::toast_queue::notice(q, "K" + std::to_string(i), "T", "", 100);
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    quarvel::toast_queue::tick(q, 100);
    // Six at once all start, although awards show only two at a time.
    for (Toast const& t : q) EXPECT_NE(t.started_at, 0u);
}

TEST(Notices, FiveAwardsFoldIntoOneCard) {
    std::vector<Toast> q;
    int const points[5] = {10, 20, 30, 40, 50};
    for (int i = 0; i < 5; ++i)
        q.push_back(award_toast("AWARD " + std::to_string(i), points[i], 1000));
    // Two awards start and the other three fold into a card that waits: 30 + 40 + 50 = 120 points.
    quarvel::toast_queue::tick(q, 1000);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].title, "AWARD 0");
    EXPECT_EQ(q[1].title, "AWARD 1");
    EXPECT_NE(q[0].started_at, 0u);
    EXPECT_NE(q[1].started_at, 0u);
    Toast const& card = q[2];
    EXPECT_EQ(card.title, "3 MORE AWARDS");
    EXPECT_EQ(card.points, 120);
    EXPECT_EQ(card.body, "See them all on the AWARDS page.");
    EXPECT_EQ(card.kind, "AWARDS GET!");
    EXPECT_EQ(card.icon, "star");
    EXPECT_EQ(card.merged, 3);
    EXPECT_EQ(card.started_at, 0u);
    EXPECT_EQ(card.duration, 5000u);
    EXPECT_EQ(card.seen_at, 1000u);
    // While the card waits, the two showing awards are cut to 2.5 s.
    EXPECT_EQ(q[0].expires_at, 3500u);
    EXPECT_EQ(q[1].expires_at, 3500u);

    // Both awards end and the card starts within one tick, because room is made before waiting
    // cards are started. The card then has its full 5000 ms: 3500 + 5000 = 8500.
    quarvel::toast_queue::tick(q, 3500);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].started_at, 3500u);
    EXPECT_EQ(q[0].expires_at, 8500u);
}

// With two showing, only one award waits, and folding takes at least two. A lone waiting award
// keeps its own title, yet it still cuts the showing ones to 2.5 seconds.
TEST(Notices, ThreeAwardsWaitUnfolded) {
    std::vector<Toast> q;
    for (int i = 0; i < 3; ++i) q.push_back(award_toast("AWARD " + std::to_string(i), 10, 1000));
    quarvel::toast_queue::tick(q, 1000);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[2].title, "AWARD 2");
    EXPECT_EQ(q[2].merged, 0);
    EXPECT_EQ(q[2].started_at, 0u);
    EXPECT_EQ(q[0].expires_at, 3500u);
    quarvel::toast_queue::tick(q, 3000);
    EXPECT_EQ(q[2].started_at, 0u);
    quarvel::toast_queue::tick(q, 3500);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].title, "AWARD 2");
    EXPECT_EQ(q[0].started_at, 3500u);
    EXPECT_EQ(q[0].expires_at, 8500u) << "it shows for what was left at first sight: all 5,000 ms";
}

TEST(Notices, HurryingLeavesTimeToSlideOut) {
    std::vector<Toast> q;
    q.push_back(award_toast("A", 10, 1000));
    q.push_back(award_toast("B", 10, 1000));
    quarvel::toast_queue::tick(q, 1000);
    // The showing awards have been up for 2400 ms when this one arrives. Cutting them to 2500 ms
    // would leave 100 ms, too short for the slide-out, so they end at 3400 + 250 = 3650.
    q.push_back(award_toast("C", 10, 3400));
    quarvel::toast_queue::tick(q, 3400);
    EXPECT_EQ(q[0].expires_at, 3650u) << "never less than the 250 ms of the slide-out";
    EXPECT_EQ(q[1].expires_at, 3650u);
}

TEST(Notices, WaitingCardAbsorbsALaterAward) {
    std::vector<Toast> q;
    for (int i = 0; i < 5; ++i) q.push_back(award_toast("AWARD " + std::to_string(i), 10, 1000));
    quarvel::toast_queue::tick(q, 1000);
    ASSERT_EQ(q.size(), 3u);
    // The card has not started, so it can still grow: 3 x 10 + 7 = 37 points from 4 awards.
    q.push_back(award_toast("LATE", 7, 1200));
    quarvel::toast_queue::notice(q, "SAVE STATE", "SAVED", "", 1200);
    quarvel::toast_queue::tick(q, 1200);
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[2].title, "4 MORE AWARDS");
    EXPECT_EQ(q[2].merged, 4);
    EXPECT_EQ(q[2].points, 37);
    EXPECT_EQ(q[3].kind, "SAVE STATE");
    // A plain notice doesn't queue behind the waiting card; it starts at once from the last place.
    EXPECT_NE(q[3].started_at, 0u);
}

TEST(Notices, FoldedCardShowsAtLeastTwoAndAHalfSeconds) {
    std::vector<Toast> q;
    q.push_back(award_toast("A", 10, 0));
    // Alone in the queue, these two are not hurried, and they end at 5000, the very tick that
    // first sees the four later ones.
    q.push_back(award_toast("B", 10, 0));
    quarvel::toast_queue::tick(q, 10);
    // Four more awards, first seen when their lifetime is over.
    // GCC 12 sees an overlapping copy in the inlined string concatenation
    // (a false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (int i = 0; i < 4; ++i) q.push_back(award_toast("W" + std::to_string(i), 10, 0));
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    quarvel::toast_queue::tick(q, 5000);
    ASSERT_EQ(q.size(), 3u) << "A and B expired; W2 and W3 folded";
    EXPECT_EQ(q[0].title, "W0");
    EXPECT_EQ(q[2].merged, 2);
    // The folded awards have no lifetime left, so the card gets the 2500 ms minimum. W0 and W1 are
    // not folded and get no such minimum.
    EXPECT_EQ(q[2].duration, 2500u);
    EXPECT_EQ(q[2].started_at, 0u);
    quarvel::toast_queue::tick(q, 5000);
    ASSERT_EQ(q.size(), 1u) << "W0 and W1 had nothing left to show";
    EXPECT_EQ(q[0].started_at, 5000u);
    EXPECT_EQ(q[0].expires_at, 7500u);
}

// The result is the share of the way out: 0 is in place, 1 is fully off. Sliding in takes the
// first 220 ms and sliding out the last 250 ms, both cubic, so half way gives 0.5 x 0.5 x 0.5 =
// 0.125. Past the end it stays at 1.
TEST(Notices, SlideInAndOut) {
    struct Case {
        char const* name;
        std::uint64_t now;
        float expected;
    };
    // A notice shown from 1000 to 3500.
    constexpr Case cases[] = {
        {"just started", 1000, 1.0f}, {"half way in", 1110, 0.125f}, {"in place", 1220, 0.0f},
        {"resting", 2000, 0.0f},      {"starts out", 3250, 0.0f},    {"half way out", 3375, 0.125f},
        {"gone", 3500, 1.0f},         {"past its time", 4000, 1.0f},
    };
    for (Case const& c : cases) {
        EXPECT_FLOAT_EQ(quarvel::toast_queue::slide(c.now, 1000, 3500), c.expected) << c.name;
    }
}

TEST(Notices, TitleSeed) {
    EXPECT_EQ(quarvel::toast_queue::title_seed(""), 0u);
    EXPECT_EQ(quarvel::toast_queue::title_seed("AB"), 65u * 31u + 66u);
    // Read as a signed char, this byte would be -1 and give a very different seed.
    EXPECT_EQ(quarvel::toast_queue::title_seed("\xFF"), 255u) << "bytes are unsigned";
    std::string const long_title(40, 'Z');
    // Forty steps overflow 32 bits; unsigned arithmetic wraps, and the seed must wrap in the same
    // way. 90 is the code of Z.
    std::uint32_t h = 0;
    for (int i = 0; i < 40; ++i) h = h * 31u + 90u;
    EXPECT_EQ(quarvel::toast_queue::title_seed(long_title), h);
}

TEST(Notices, NoTextEngineNoTickAndNoBadge) {
    quarvel::ui::Ui ui;  // never started
    std::vector<Toast> q;
    quarvel::toast_queue::notice(q, "A", "A", "", 10);
    SDL_FRect const area = quarvel::toast_queue::draw_toasts(ui, q, 20, true, {true, 1, 5});
    EXPECT_EQ(area.w, 0);
    // Without text nothing can be drawn, so the queue is not ticked and the notice doesn't count
    // as seen.
    EXPECT_EQ(q[0].seen_at, 0u);
}

TEST(Notices, BadgeArea) {
    Kit kit(1280, 720);
    ASSERT_TRUE(kit.ok);
    float const s = kit.ui.scale;
    std::vector<Toast> q;
    // The hidden badge returns an empty area, which fps_obstacles later leaves out by its zero
    // width.
    SDL_FRect area = quarvel::toast_queue::draw_toasts(kit.ui, q, 10, true, {false, 3, 20});
    EXPECT_EQ(area.x, 0);
    EXPECT_EQ(area.w, 0);
    area = quarvel::toast_queue::draw_toasts(kit.ui, q, 10, true, {true, 3, 20});
    float const bh = kit.ui.line_height(quarvel::ui::Font::Small) + 14 * s;
    // The area lies 2 scaled pixels inside the top and right edges. Its width depends on the font,
    // so only the right edge and a lower limit are checked.
    EXPECT_FLOAT_EQ(area.x + area.w, kit.ui.width - 2 * s);
    EXPECT_FLOAT_EQ(area.y, 2 * s);
    EXPECT_FLOAT_EQ(area.h, bh + 20 * s);
    EXPECT_GT(area.w, bh + 46 * s) << "holds the text";
    // Font choice is state of the shared kit; left on, it would change the text drawn by the next
    // overlay.
    EXPECT_FALSE(kit.ui.game_font_on);
}

// ---- pad display ----

struct SpotCase {
    char const* name;
    int x, y, w, h;
    std::uint16_t bit;
    // Zero for spots without a letter, which are the four directions.
    char letter;
};

// Positions are in units of a pad 56 wide and 20 high. The order is that of layout's result, since
// the test compares the two by index.
constexpr SpotCase kSpotCases[] = {
    {"up", 7, 1, 6, 6, 0x0001, 0},       {"left", 1, 7, 6, 6, 0x0004, 0},
    {"right", 13, 7, 6, 6, 0x0008, 0},   {"down", 7, 13, 6, 6, 0x0002, 0},
    {"start", 21, 9, 8, 4, 0x0080, 'S'}, {"x", 32, 2, 6, 6, 0x0100, 'X'},
    {"y", 40, 2, 6, 6, 0x0200, 'Y'},     {"z", 48, 2, 6, 6, 0x0400, 'Z'},
    {"a", 32, 12, 6, 6, 0x0010, 'A'},    {"b", 40, 12, 6, 6, 0x0020, 'B'},
    {"c", 48, 12, 6, 6, 0x0040, 'C'},
};

TEST(InputDisplay, Layout) {
    // 0x0800 has no spot of its own, so just up and A may come out as pressed.
    auto const spots = quarvel::input_display::layout(0x0811);  // up, A and MODE
    // Keeps the index loop from running past the case table if a spot is added to the layout.
    static_assert(std::size(kSpotCases) == quarvel::input_display::kSpotCount);
    for (std::size_t i = 0; i < spots.size(); ++i) {
        SpotCase const& c = kSpotCases[i];
        EXPECT_EQ(spots[i].x, c.x) << c.name;
        EXPECT_EQ(spots[i].y, c.y) << c.name;
        EXPECT_EQ(spots[i].w, c.w) << c.name;
        EXPECT_EQ(spots[i].h, c.h) << c.name;
        EXPECT_EQ(spots[i].bit, c.bit) << c.name;
        EXPECT_EQ(spots[i].letter, c.letter) << c.name;
        EXPECT_EQ(spots[i].pressed, c.bit == 0x0001 || c.bit == 0x0010) << c.name;
    }
}

TEST(InputDisplay, SoftwareDrawing) {
    constexpr int kW = 150;
    constexpr int kH = 50;
    constexpr int kStride = 160;
    // The stride is wider than the picture, so a mix-up of the two would shift the rows. The 0x80
    // in the top byte shows that drawing leaves that byte alone.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kStride) * kH, 0x80C8C8C8);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * kStride + x]; };
    // Scale 2 makes the pad 112 by 40 pixels, so from (10, 5) it covers columns 10 to 121 and rows
    // 5 to 44.
    quarvel::input_display::draw(pixels.data(), kStride, kW, kH, 10, 5, 2, 0x0001, 255);
    // Darkened background: t = 255 - 150 = 105; 200 x 105 / 255 = 82.
    EXPECT_EQ(at(10, 5), 0x80525252u);
    EXPECT_EQ(at(9, 5), 0x80C8C8C8u) << "left of the drawing";
    EXPECT_EQ(at(122, 5), 0x80C8C8C8u) << "right of the drawing";
    EXPECT_EQ(at(121, 44), 0x80525252u) << "last pixel of the drawing";
    EXPECT_EQ(at(10, 45), 0x80C8C8C8u) << "below the drawing";
    // Up is pressed: (255, 240, 160) at full weight.
    EXPECT_EQ(at(10 + 14, 5 + 2), 0x80FFF0A0u);
    // Down is not: (136, 144, 176) at weight 110 over 82: (C x 110 + 82 x 145) / 255.
    EXPECT_EQ(at(10 + 14, 5 + 26), 0x80000000u | (136u * 110 + 82 * 145) / 255 << 16 |
                                       (144u * 110 + 82 * 145) / 255 << 8 |
                                       (176u * 110 + 82 * 145) / 255);

    std::vector<std::uint32_t> untouched(pixels.size(), 0x12345678);
    std::vector<std::uint32_t> copy = untouched;
    quarvel::input_display::draw(copy.data(), kStride, kW, kH, 0, 0, 2, 0xFFFF, 0);
    quarvel::input_display::draw(copy.data(), kStride, kW, kH, 0, 0, 0, 0xFFFF, 255);
    quarvel::input_display::draw(nullptr, kStride, kW, kH, 0, 0, 2, 0xFFFF, 255);
    // The pad starts in the first column right of the picture.
    quarvel::input_display::draw(copy.data(), kStride, kW, kH, kW, 0, 2, 0xFFFF, 255);
    // The pad is 112 pixels wide here, so its last column is -1, just outside.
    quarvel::input_display::draw(copy.data(), kStride, kW, kH, -112, 0, 2, 0xFFFF, 255);
    EXPECT_EQ(copy, untouched)
        << "no alpha, no scale, no buffer, or nothing visible: nothing drawn";
}

TEST(InputDisplay, SoftwareDrawingCutAtTheLeftEdge) {
    constexpr int kW = 40;
    constexpr int kH = 20;
    constexpr int kStride = 48;
    // Guard words on both sides of every row's visible part.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kStride) * (kH + 1), 0xFF646464);
    // Starts 10 columns left of the buffer, so drawing has to skip the hidden part of every row
    // instead of writing into the end of the row before.
    quarvel::input_display::draw(pixels.data(), kStride, kW, kH, -10, 0, 1, 0x0004, 255);
    for (int y = 0; y <= kH; ++y) {
        for (int x = 0; x < kStride; ++x) {
            std::uint32_t const p = pixels[static_cast<std::size_t>(y) * kStride + x];
            bool const inside =
                x < kW && y < kH;  // the pad reaches to column 45 but the buffer ends at 40
            // Each visible pixel is at least darkened, and the 8 spare columns and the extra row
            // below keep their colour.
            EXPECT_EQ(p != 0xFF646464u, inside) << x << "," << y;
        }
    }
    // Left (units 1..7, pressed) lies wholly beyond the edge; up (units 7..13) starts beyond it and shows its last 3 columns.
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * kStride + x]; };
    // The same darkening as above on a grey of 100: 100 x 105 / 255 = 41.
    std::uint32_t const dark = 100u * 105 / 255;
    EXPECT_EQ(at(3, 3), 0xFF000000u | dark << 16 | dark << 8 | dark);
    // Up is not pressed, so its dim colour is mixed at weight 110 over the darkened background;
    // red gives (136 x 110 + 41 x 145) / 255 = 81.
    std::uint32_t const up = 0xFF000000u | (136u * 110 + dark * 145) / 255 << 16 |
                             (144u * 110 + dark * 145) / 255 << 8 | (176u * 110 + dark * 145) / 255;
    EXPECT_EQ(at(0, 3), up);
    EXPECT_EQ(at(2, 3), up);
}

// ---- speedrun panel ----

quarvel::speedrun::Split make_split(std::string name, long long rta, int igt) {
    quarvel::speedrun::Split s;
    s.name = std::move(name);
    s.rta_ms = rta;
    s.igt_frames = igt;
    return s;
}

bool same(quarvel::ui::Color a, quarvel::ui::Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(SpeedrunPanel, TimerRowsWhileIdle) {
    quarvel::Config config;
    config.speedrun_timer = true;
    quarvel::draw_speedrun::Timer timer;
    timer.rta_ms = 61234;
    timer.igt_frames = 90;
    auto const rows = quarvel::draw_speedrun::rows(config, timer, {});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "RTA");
    // Real time is shown in minutes, seconds and hundredths. Game time below counts frames at 60 a
    // second, so 90 frames are 1.5 seconds.
    EXPECT_EQ(rows[0].value, "1:01.23");
    EXPECT_EQ(rows[1].label, "IGT");
    EXPECT_EQ(rows[1].value, "0'01\"50");
    EXPECT_TRUE(same(rows[0].color, quarvel::ui::theme::text_dim));
    EXPECT_EQ(rows[0].font, quarvel::ui::Font::Pixel);
    // Only the idle state dims the times; in this state they have the normal text colour.
    timer.state = 2;
    EXPECT_TRUE(
        same(quarvel::draw_speedrun::rows(config, timer, {})[1].color, quarvel::ui::theme::text));
}

TEST(SpeedrunPanel, LastSixSplitsLevelAndBest) {
    quarvel::Config config;
    config.speedrun_splits = true;
    std::vector<quarvel::speedrun::Split> splits;
    // GCC 12 sees an overlapping copy in the inlined string concatenation
    // (a false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (int i = 1; i <= 10; ++i)
        splits.push_back(make_split("S" + std::to_string(i), i * 10000LL, i * 600));
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    quarvel::speedrun::Best best;
    // The best times are spread around split 6: split 5 is beaten by 1 second, split 6 is equal,
    // and splits 7 and 8 are faster than the best. Game frames are equal throughout, so switching
    // the comparison changes every note.
    for (int i = 1; i <= 8; ++i)
        best.splits.push_back(make_split("B", i * 10000LL + (i - 6) * 1000LL, i * 600));
    quarvel::draw_speedrun::Timer timer;
    timer.state = 1;
    timer.splits = splits;
    timer.level_timed = true;
    timer.level_name = "PLACE 3";
    timer.level_frames = 120;

    auto rows = quarvel::draw_speedrun::rows(config, timer, best);
    // Six splits, the level being timed and the best run.
    ASSERT_EQ(rows.size(), 8u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].label, "S" + std::to_string(i + 5));
    EXPECT_EQ(rows[0].value, "0:50.00");
    // A positive difference means slower than the best and takes the bad colour; a negative one
    // takes the good colour, and zero stays dim.
    EXPECT_EQ(rows[0].note, "+1.00");  // 50000 against 49000
    EXPECT_TRUE(same(rows[0].note_color, quarvel::ui::theme::good) == false);
    EXPECT_TRUE(same(rows[0].note_color, quarvel::ui::theme::bad));
    EXPECT_EQ(rows[1].note, "+0.00");
    EXPECT_TRUE(same(rows[1].note_color, quarvel::ui::theme::text_dim));
    EXPECT_EQ(rows[2].note, "-1.00");
    EXPECT_TRUE(same(rows[2].note_color, quarvel::ui::theme::good));
    EXPECT_EQ(rows[4].note, "") << "split 9 has no best to compare with";
    EXPECT_TRUE(same(rows[4].note_color, quarvel::ui::theme::text_dim));
    EXPECT_EQ(rows[6].label, "> PLACE 3");
    EXPECT_EQ(rows[6].value, "0'02\"00");
    EXPECT_TRUE(same(rows[6].color, quarvel::ui::theme::accent));
    EXPECT_EQ(rows[7].label, "BEST (8)");
    // The best run's total is the time of its last split: 80000 + 2000 = 82000 ms.
    EXPECT_EQ(rows[7].value, "1:22.00");
    EXPECT_EQ(rows[7].font, quarvel::ui::Font::Small);

    config.speedrun_compare_game = true;
    rows = quarvel::draw_speedrun::rows(config, timer, best);
    EXPECT_EQ(rows[0].value, "0'50\"00");
    EXPECT_EQ(rows[0].note, "+0.00") << "equal in game time";
    // Game time now decides both values and notes: 8 x 600 = 4800 frames are 80 seconds.
    EXPECT_EQ(rows[7].value, "1'20\"00");

    timer.stopped_in_level = true;
    EXPECT_EQ(quarvel::draw_speedrun::rows(config, timer, best).size(), 7u)
        << "no level row once stopped";
}

TEST(SpeedrunPanel, NoRunAndTimeAttack) {
    quarvel::Config config;
    config.speedrun_splits = true;
    quarvel::draw_speedrun::Timer timer;
    auto rows = quarvel::draw_speedrun::rows(config, timer, {});
    ASSERT_EQ(rows.size(), 1u);
    // Stands in when splits are on but none is taken, so that the panel is not empty. The best
    // run's row comes before it.
    EXPECT_EQ(rows[0].label, "NO RUN");
    EXPECT_EQ(rows[0].value, "");

    quarvel::speedrun::Best best;
    best.splits.push_back(make_split("B", 5000, 300));
    rows = quarvel::draw_speedrun::rows(config, timer, best);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "BEST (1)");
    EXPECT_EQ(rows[1].label, "NO RUN");

    config.speedrun_timer = true;
    EXPECT_EQ(quarvel::draw_speedrun::rows(config, timer, best).size(), 3u)
        << "RTA, IGT, BEST: no NO RUN with the timer";

    // A time-attack run gives no rows at all, even with splits on and a best run known.
    timer.time_attack = true;
    config.speedrun_timer = false;
    EXPECT_TRUE(quarvel::draw_speedrun::rows(config, timer, best).empty());
    config.speedrun_splits = false;
    EXPECT_TRUE(quarvel::draw_speedrun::rows(config, timer, best).empty());
}

TEST(SpeedrunPanel, Opacity) {
    // Percent to a 0 to 255 alpha, cut to a whole number: 10% of 255 is 25.5, giving 25. Values
    // outside 0 to 100 are clamped first.
    EXPECT_EQ(quarvel::draw_speedrun::opacity_alpha(10), 25);
    EXPECT_EQ(25 * 225 / 255, 22);
    EXPECT_EQ(quarvel::draw_speedrun::opacity_alpha(100), 255);
    EXPECT_EQ(quarvel::draw_speedrun::opacity_alpha(150), 255);
    EXPECT_EQ(quarvel::draw_speedrun::opacity_alpha(-5), 0);
}

TEST(SpeedrunPanel, BoxesInThePictureCorners) {
    Kit kit(1280, 720);
    ASSERT_TRUE(kit.ok);
    float const s = kit.ui.scale;
    SDL_FRect const picture{100, 50, 800, 600};
    quarvel::Config config;
    config.speedrun_timer = true;
    config.speedrun_input_display = true;
    quarvel::draw_speedrun::Timer timer;
    std::vector<Box> obstacles;
    quarvel::draw_speedrun::draw(kit.ui, config, timer, {}, {0, 0}, picture, true, obstacles);
    ASSERT_EQ(obstacles.size(), 2u);
    // The picture spans x 100 to 900 and y 50 to 650, and the boxes sit 10 scaled pixels inside
    // it. The 1280x720 output plays no part in their place.
    EXPECT_FLOAT_EQ(obstacles[0].x + obstacles[0].w, 900 - 10 * s) << "panel at the top right";
    EXPECT_FLOAT_EQ(obstacles[0].y, 50 + 10 * s);
    // A pad unit grows with the UI scale but never drops below one pixel.
    float const u = std::max(1.0f, 2.5f * s);
    EXPECT_FLOAT_EQ(obstacles[1].x, 100 + 10 * s) << "pads at the bottom left";
    EXPECT_FLOAT_EQ(obstacles[1].w, 56 * u);
    EXPECT_FLOAT_EQ(obstacles[1].h, 20 * u) << "Device2 none: one pad";
    EXPECT_FLOAT_EQ(obstacles[1].y + obstacles[1].h, 650 - 10 * s);

    // Emptied by hand between draws, so that each count belongs to a single call.
    obstacles.clear();
    config.speedrun_timer_corner = "bottom-left";
    config.speedrun_input_corner = "nowhere";
    config.input_device2 = "keyboard";
    quarvel::draw_speedrun::draw(kit.ui, config, timer, {}, {0, 0}, picture, true, obstacles);
    ASSERT_EQ(obstacles.size(), 2u);
    EXPECT_FLOAT_EQ(obstacles[0].x, 100 + 10 * s);
    EXPECT_FLOAT_EQ(obstacles[0].y + obstacles[0].h, 650 - 10 * s);
    // The pads are stacked with a gap of 6 scaled pixels: 2 x 20 units + 6.
    EXPECT_FLOAT_EQ(obstacles[1].h, 40 * u + 6 * s) << "two pads";
    EXPECT_FLOAT_EQ(obstacles[1].x, 100 + 10 * s)
        << "an unknown corner falls back to the bottom left";

    obstacles.clear();
    quarvel::draw_speedrun::draw(kit.ui, config, timer, {}, {0, 0}, picture, false, obstacles);
    EXPECT_TRUE(obstacles.empty()) << "menu open or game not handed over";
    config.speedrun_timer = false;
    config.speedrun_input_display = false;
    quarvel::draw_speedrun::draw(kit.ui, config, timer, {}, {0, 0}, picture, true, obstacles);
    EXPECT_TRUE(obstacles.empty()) << "everything off";
    timer.time_attack = true;
    config.speedrun_splits = true;
    config.speedrun_input_display = true;
    quarvel::draw_speedrun::draw(kit.ui, config, timer, {}, {0, 0}, picture, true, obstacles);
    EXPECT_EQ(obstacles.size(), 1u) << "a time-attack run has no panel but keeps the pads";
}

// ---- pieces of the drawing pass ----

struct AspectCase {
    char const* name;
    // Frame size, then the added margin columns on each side (wc) and the added lines in total
    // (wr).
    int fw, fh, wc, wr;
    double expected;
};

constexpr double kFourThirds = 1.3333333333333333;
// The picture without its additions is 4:3 whatever its column count, so only the additions change
// the shape. 53 columns a side leave 426 - 106 = 320, giving 426 / 320 times 4:3; 16 lines leave
// 224 of 240. Where nothing is left to divide by, the result falls back to 4:3.
constexpr AspectCase kAspectCases[] = {
    {"320 columns", 320, 224, 0, 0, kFourThirds},
    {"256 columns", 256, 224, 0, 0, kFourThirds},
    {"53 margin columns a side", 426, 224, 53, 0, 426.0 / 320.0 * kFourThirds},
    {"16 extra lines", 320, 240, 0, 16, kFourThirds*(224.0 / 240.0)},
    {"no middle", 320, 224, 160, 0, kFourThirds},
    {"no lines left", 320, 224, 0, 224, kFourThirds},
    {"no frame", 0, 0, 0, 0, kFourThirds},
};

TEST(FrameDrawing, PictureAspect) {
    for (AspectCase const& c : kAspectCases) {
        EXPECT_DOUBLE_EQ(quarvel::picture_aspect(c.fw, c.fh, c.wc, c.wr), c.expected) << c.name;
    }
}

// The status shows in phases 2 to 4, but to a host only from phase 3, and not while the menu is
// open or without a session.
TEST(FrameDrawing, NetplayStatusShown) {
    struct Case {
        char const* name;
        bool exists;
        int phase;
        bool hosting, menu_open, expected;
    };
    constexpr Case cases[] = {
        {"no session", false, 4, true, false, false},
        {"host waits", true, 1, true, false, false},
        {"host connects", true, 2, true, false, false},
        {"joiner connects", true, 2, false, false, true},
        {"transferring", true, 3, true, false, true},
        {"running", true, 4, false, false, true},
        {"menu open", true, 4, true, true, false},
        {"ended", true, 5, true, false, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(quarvel::netplay_status_shown(c.exists, c.phase, c.hosting, c.menu_open),
                  c.expected)
            << c.name;
    }
}

TEST(FrameDrawing, VideoLine) {
    quarvel::VideoLine v;
    v.output_width = 1920;
    v.output_height = 1080;
    v.picture_width = 1917.4;
    v.picture_height = 1080;
    v.aspect = "Auto";
    v.scale = "Fit";
    v.window_mode = "Windowed";
    v.margin_columns = 53;
    // The width 1917.4 prints as a whole number. The margins are listed even when the frame is not
    // widened; only "(active)" tells the two apart.
    EXPECT_EQ(
        quarvel::video_line(v),
        "video: 1920x1080 out, image 1917x1080, aspect Auto, Fit, nearest, Windowed, wide 53+0");
    v.widened = true;
    v.linear = true;
    v.extra_rows = 8;
    EXPECT_EQ(quarvel::video_line(v),
              "video: 1920x1080 out, image 1917x1080, aspect Auto, Fit, linear, Windowed, wide "
              "53+8 (active)");
    // The line keeps only a pointer to this text, so the string has to outlive it. Whatever the
    // length of the names, the result is cut to 199 characters.
    std::string const long_name(300, 'w');
    v.window_mode = long_name.c_str();
    EXPECT_EQ(quarvel::video_line(v).size(), 199u);
}

TEST(FrameDrawing, CounterObstacles) {
    std::vector<Box> const drawn = {{1, 2, 3, 4}};
    quarvel::TouchButton const buttons[] = {{.bits = 0x0010, .x = 100, .y = 200, .radius = 20}};
    auto out = quarvel::fps_obstacles(drawn, {0, 0, 0, 0}, buttons);
    ASSERT_EQ(out.size(), 2u) << "a badge without width is left out";
    // A button's box is a square around its circle with 3 pixels to spare: 100 - 20 - 3 = 77, and
    // 2 x 23 = 46 wide. Boxes already drawn come first in the list.
    EXPECT_FLOAT_EQ(out[1].x, 77);
    EXPECT_FLOAT_EQ(out[1].y, 177);
    EXPECT_FLOAT_EQ(out[1].w, 46);
    out = quarvel::fps_obstacles(drawn, {10, 20, 30, 40}, {});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[1].x, 10);
    EXPECT_FLOAT_EQ(out[1].h, 40);
}

TEST(FrameDrawing, RewindBannerPushesTheCounterDown) {
    // A narrow portrait output where the kit's scale is large.
    Kit kit(400, 900);
    ASSERT_TRUE(kit.ok);
    std::vector<Box> obstacles;
    quarvel::draw_rewind_banner(kit.ui, obstacles);
    ASSERT_EQ(obstacles.size(), 1u);
    Box const banner = obstacles[0];
    EXPECT_FLOAT_EQ(banner.x + banner.w * 0.5f, 200);
    EXPECT_FLOAT_EQ(banner.y, 12 * kit.ui.scale);
    // 400 / 480 rounds to scale 1, so the counter is 166 wide and starts at x 230. Unmoved it
    // would sit at y 4, above the banner's lower edge, so the last check holds only if the banner
    // pushed it.
    int const scale = quarvel::fps_counter::scale_for(400, 900, 0);
    Box const counter = quarvel::fps_counter::place(400, 900, 2, scale, obstacles);
    EXPECT_GE(counter.y, banner.y + banner.h) << "the counter moves below the banner";
}

}  // namespace
