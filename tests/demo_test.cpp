// The demo image run on the whole machine: its identity, its picture of both
// video layers, the ball that pad 1 moves, its FM and PWM sound and the two
// SH-2s at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/build_config.h"
#include "runtime/compositor.h"
#include "runtime/log.h"
#include "runtime/system.h"
#include "runtime/vdp_render.h"
#include "tests/support/png_file.h"

namespace quarvel {
namespace {

// GoogleTest takes ownership of the environment and calls SetUp once before the first test, so the
// log level holds for the whole run and no test has to set it.
class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

constexpr std::uint16_t kPadRight = 0x0008;  // the pads' right button

// A load failure is only recorded here: an ASSERT_ macro returns nothing, which a function
// returning a machine can't do. The caller therefore still gets a machine after a failed load, and
// its own checks then fail as well. Each call builds a new machine, so tests share no state.
std::unique_ptr<Machine> boot_demo() {
    auto m = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(m->load_rom(build::kDemoImage, &error)) << error;
    m->reset();
    m->audio_on = true;
    return m;
}

// Drains the sound after every frame, as the front end does; the samples go
// to `heard` when given.
void run_frames(Machine& m, int frames, std::vector<std::int16_t>* heard = nullptr) {
    for (int i = 0; i < frames; ++i) {
        (void)m.run_frame();
        // The samples must be copied before the clear below. Because the buffer is emptied each
        // frame, `heard` receives every frame's samples exactly once and in order.
        if (heard != nullptr) heard->insert(heard->end(), m.audio.begin(), m.audio.end());
        m.audio.clear();
    }
}

// The start values make an empty box: the first matching pixel replaces all four edges through min
// and max. If nothing matches, right stays below left and pixels stays 0. As right and bottom are
// inclusive, a shape 16 pixels wide gives right - left = 15.
struct Box {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;  // inclusive
    int bottom = -1;
    int pixels = 0;
};

// Where the picture holds any of `colours`.
Box find(Machine const& m, std::set<std::uint32_t> const& colours) {
    Box box;
    for (int y = 0; y < m.out_height; ++y) {
        for (int x = 0; x < m.out_width; ++x) {
            // Rows lie kFrameWidth apart in the frame, not out_width, so the index must use the
            // former even though the loop stops at out_width.
            if (colours.count(
                    m.frame_rgba[static_cast<std::size_t>(y) * Machine::kFrameWidth + x]) == 0)
                continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
            box.pixels += 1;
        }
    }
    return box;
}

// The colour is read from CRAM at the moment of the call, so it matches the picture only while the
// palette has not changed since that frame. The alpha byte is forced to 0xFF because whole 32-bit
// pixels are compared in find.
std::uint32_t vdp_colour(Machine const& m, int index) {
    return vdp_cram_rgb(m.vdp.cram[index]) | 0xFF000000u;
}
std::uint32_t mars_shown(Machine const& m, int index) {
    return mars_colour(m.mars_palette[index], false) | 0xFF000000u;
}

// CRAM holds lines of 16 colours, so entries 17 to 20 are colours 1 to 4 of the second line. The
// ball is found by any of them, which makes the box cover its whole shape and not one shade.
std::set<std::uint32_t> ball_colours(Machine const& m) {
    return {vdp_colour(m, 17), vdp_colour(m, 18), vdp_colour(m, 19), vdp_colour(m, 20)};
}

// The communication words are read through the 68000's bus, two bytes apart: word 4 is at
// 0xA15128, word 6 at 0xA1512C and word 7 at 0xA1512E.
std::uint16_t comm(Machine& m, int word) {
    return static_cast<std::uint16_t>(
        m.m68k_read16(0xA15120 + 2 * static_cast<std::uint32_t>(word)));
}

TEST(Demo, ImageIsTheSupportedOneWithAValidHeader) {
    ASSERT_TRUE(std::filesystem::exists(build::kDemoImage)) << build::kDemoImage;
    EXPECT_EQ(std::filesystem::file_size(build::kDemoImage), 0x80000u);
    Rom rom;
    std::string error;
    ASSERT_TRUE(rom.load(build::kDemoImage, &error)) << error;
    EXPECT_EQ(rom.checksum, rom.compute_checksum());
    // Two zeros would also agree in the comparison above, so a header without a checksum has to be
    // ruled out separately.
    EXPECT_NE(rom.checksum, 0);
    // The name field is 16 characters, padded with blanks: twelve of text and four spaces. The
    // comparison includes the padding.
    EXPECT_STREQ(rom.module_name, "QUARVEL DEMO    ");
#if QUARVEL_DEMO_IS_SUPPORTED
    EXPECT_EQ(rom.sha1, build::kSupportedSha1);
    EXPECT_EQ(rom.version, RomVersion::Supported);
    EXPECT_EQ(static_cast<int>(rom.version), 1);
#else
    GTEST_SKIP() << "QUARVEL_SUPPORTED_SHA1 names another image";
#endif
}

TEST(Demo, PictureShowsThePlanesTheBallAndThe32xRectangle) {
    auto m = boot_demo();
    run_frames(*m, 120);
    ASSERT_EQ(m->out_width, 320);
    ASSERT_EQ(m->out_height, 224);

    // The copy is packed at out_width pixels a row, unlike the frame, so each pixel is fetched by
    // its row and column.
    testing::Picture picture;
    picture.width = m->out_width;
    picture.height = m->out_height;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            picture.pixels.push_back(
                m->frame_rgba[static_cast<std::size_t>(y) * Machine::kFrameWidth + x]);
        }
    }
    // The picture is left on disk for a person to look at. The variable chooses the folder, and
    // without it the system's temporary folder is used; a later run writes to the same name.
    char const* tmp = std::getenv("QUARVEL_TEST_TMP");
    std::filesystem::path const folder =
        tmp != nullptr ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
    std::string const path = (folder / "demo_frame.png").string();
    std::string error;
    ASSERT_TRUE(testing::write_png_file(path, picture, &error)) << error;
    std::cout << "demo frame: " << path << "\n";

    // The colours the programs chose must tell the layers apart.
    std::set<std::uint32_t> const named = {
        vdp_colour(*m, 1),  vdp_colour(*m, 2),  vdp_colour(*m, 3),
        vdp_colour(*m, 4),  vdp_colour(*m, 17), vdp_colour(*m, 18),
        vdp_colour(*m, 19), vdp_colour(*m, 20), mars_shown(*m, 1)};
    // A set drops duplicates, so nine entries mean nine different colours. If two were equal, find
    // would mix two layers and the boxes below would prove nothing.
    EXPECT_EQ(named.size(), 9u);

    // Plane B's checkerboard fills the picture but for what lies over it.
    Box const squares = find(*m, {vdp_colour(*m, 1), vdp_colour(*m, 2)});
    EXPECT_GT(squares.pixels, 320 * 224 / 2);
    EXPECT_EQ(squares.left, 0);
    EXPECT_EQ(squares.right, 319);
    // Plane A's two banners: three rows of cells each, text in the middle one.
    Box const banners = find(*m, {vdp_colour(*m, 4)});
    EXPECT_EQ(banners.top, 8);
    EXPECT_EQ(banners.bottom, 26 * 8 + 7);
    Box const text = find(*m, {vdp_colour(*m, 3)});
    EXPECT_GT(text.pixels, 200);
    EXPECT_GE(text.top, 16);
    EXPECT_LE(text.bottom, 25 * 8 + 7);
    // The ball, where the 68000 put it without input.
    Box const ball = find(*m, ball_colours(*m));
    EXPECT_EQ(ball.left, 64);
    EXPECT_EQ(ball.top, 104);
    EXPECT_EQ(ball.right - ball.left, 15);
    EXPECT_EQ(ball.bottom - ball.top, 15);
    // The 32X layer: a white frame 64 x 48 around bars of many colours.
    Box const frame = find(*m, {mars_shown(*m, 1)});
    EXPECT_EQ(frame.right - frame.left, 63);
    EXPECT_EQ(frame.bottom - frame.top, 47);
    std::set<std::uint32_t> bars;
    // Two rows are left out at the top and the bottom to stay clear of the white frame, which
    // leaves 44 of the 48 rows. The column, 10 pixels in from the left edge, crosses the bars from
    // top to bottom.
    for (int y = frame.top + 2; y <= frame.bottom - 2; ++y) {
        bars.insert(
            m->frame_rgba[static_cast<std::size_t>(y) * Machine::kFrameWidth + frame.left + 10]);
    }
    EXPECT_GE(bars.size(), 10u);
    // Bit 15 of a 32X palette entry is its priority over the other video layer, so each of the 16
    // bar colours must carry it.
    for (int k = 16; k < 32; ++k)
        EXPECT_NE(m->mars_palette[k] & 0x8000, 0) << "bar colour " << k << " in front";
}

TEST(Demo, RectangleMovesAndItsBarsScroll) {
    auto m = boot_demo();
    run_frames(*m, 60);
    Box const before = find(*m, {mars_shown(*m, 1)});
    // The sample point is given relative to the rectangle's corner. The rectangle's own motion
    // thus drops out of the comparison with `now`, and only the scrolling of the bars can change
    // the colour.
    std::uint32_t const inside =
        m->frame_rgba[static_cast<std::size_t>(before.top + 10) * Machine::kFrameWidth +
                      before.left + 10];
    run_frames(*m, 1);
    Box const after = find(*m, {mars_shown(*m, 1)});
    // Only the size of the step is checked, since the rectangle may be travelling in either
    // direction at this frame.
    EXPECT_EQ(std::abs(after.left - before.left), 2);
    EXPECT_EQ(std::abs(after.top - before.top), 1);
    run_frames(*m, 3);
    Box const later = find(*m, {mars_shown(*m, 1)});
    std::uint32_t const now =
        m->frame_rgba[static_cast<std::size_t>(later.top + 10) * Machine::kFrameWidth + later.left +
                      10];
    EXPECT_NE(now, inside);  // the same spot of the rectangle, four rows on: the next bar
}

TEST(Demo, HoldingRightMovesTheBallRight) {
    // The two machines get the same frames and differ only in the pad, so `still` shows what the
    // ball does without input.
    auto still = boot_demo();
    auto moved = boot_demo();
    run_frames(*still, 60);
    run_frames(*moved, 60);
    moved->pads[0] = kPadRight;
    run_frames(*still, 60);
    run_frames(*moved, 60);
    Box const a = find(*still, ball_colours(*still));
    Box const b = find(*moved, ball_colours(*moved));
    ASSERT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.left, 64);
    // Sixty frames at two pixels make 120. The lower bound of 116 allows for two frames passing
    // before the press takes effect.
    EXPECT_GE(b.left - a.left, 116);  // two pixels a frame
    EXPECT_LE(b.left - a.left, 120);
    EXPECT_EQ(b.top, a.top);
}

// Peak magnitude and sign changes of the left channel.
struct Sound {
    int peak = 0;
    int sign_changes = 0;
};

// The samples are interleaved left and right, so a step of two reads the left channel alone. A
// zero has no sign and is passed over: 5, 0, -3 counts one change, while 5, 0, 4 counts none.
Sound listen(Machine& m, int frames) {
    std::vector<std::int16_t> heard;
    run_frames(m, frames, &heard);
    Sound s;
    int last_sign = 0;
    for (std::size_t i = 0; i < heard.size(); i += 2) {
        int const v = heard[i];
        s.peak = std::max(s.peak, std::abs(v));
        int const sign = v > 0 ? 1 : (v < 0 ? -1 : 0);
        if (sign != 0 && last_sign != 0 && sign != last_sign) s.sign_changes += 1;
        if (sign != 0) last_sign = sign;
    }
    return s;
}

TEST(Demo, FmAndPwmBothSound) {
    struct Case {
        char const* name;
        bool fm;
        bool pwm;
    };
    constexpr Case kCases[] = {
        {"both", true, true}, {"fm alone", true, false}, {"pwm alone", false, true}};
    for (Case const& c : kCases) {
        auto m = boot_demo();
        // Both the gain and its current value are written, so neither keeps its former level when
        // the measuring begins.
        for (std::size_t k = 0; k < m->ym.gain.size(); ++k)
            m->ym.gain[k] = m->ym.gain_now[k] = c.fm ? 1.0f : 0.0f;
        m->pwm_gain = m->pwm_gain_now = c.pwm ? 1.0f : 0.0f;
        run_frames(*m, 30);
        Sound const s = listen(*m, 60);
        EXPECT_GT(s.peak, 1000) << c.name;
        if (!c.fm) {
            // A square wave of about 131 Hz: two sign changes a period, for a second.
            EXPECT_NEAR(s.sign_changes, 262, 8) << c.name;
        }
    }
    // With both sources muted almost nothing may remain. This shows that the gains really silence
    // a source, and so that each "alone" case above heard just the one it names.
    auto silent = boot_demo();
    for (std::size_t k = 0; k < silent->ym.gain.size(); ++k)
        silent->ym.gain[k] = silent->ym.gain_now[k] = 0.0f;
    silent->pwm_gain = silent->pwm_gain_now = 0.0f;
    run_frames(*silent, 30);
    EXPECT_LT(listen(*silent, 60).peak, 16);
}

TEST(Demo, FmPlaysTheArpeggio) {
    auto m = boot_demo();
    std::set<std::uint16_t> notes;
    for (int frame = 0; frame < 60; ++frame) {
        run_frames(*m, 1);
        // The pitch is sampled once a frame and only while the operator is keyed. The set records
        // which notes occur, not their order or length; 1288 is twice 644, an octave above it in
        // the same block.
        if (m->ym.ch[0].ops[1].keyed) notes.insert(m->ym.ch[0].fnum);
    }
    EXPECT_EQ(notes, (std::set<std::uint16_t>{644, 811, 965, 1288}));
    EXPECT_EQ(m->ym.ch[0].algorithm, 4);
}

TEST(Demo, BothSh2sRunEveryFrame) {
    auto m = boot_demo();
    run_frames(*m, 10);
    EXPECT_TRUE(m->mars_running);
    EXPECT_EQ(comm(*m, 4), m->rom.checksum);  // the start-up found the header's checksum
    std::uint16_t const pictures = comm(*m, 6);
    std::uint16_t const blanks = comm(*m, 7);
    EXPECT_GT(pictures, 0);
    EXPECT_GT(blanks, 0);
    run_frames(*m, 100);
    EXPECT_EQ(comm(*m, 6) - pictures, 100);  // the master draws a picture a frame
    EXPECT_EQ(comm(*m, 7) - blanks, 100);    // the slave wakes once a frame
    for (int buffer = 0; buffer < 2; ++buffer) {
        for (std::uint32_t line = 0; line < 224; ++line) {
            std::uint32_t const word = m->fb[buffer][2 * line] << 8 | m->fb[buffer][2 * line + 1];
            ASSERT_EQ(word, 0x100 + 0x100 * line) << "buffer " << buffer << " line " << line;
        }
    }
    EXPECT_EQ(m->mars_regs.vdp_mode & 3, 1);  // packed pixels
}

}  // namespace
}  // namespace quarvel
