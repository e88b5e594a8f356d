/*
 * Checks the arithmetic that fits the game picture into a window, from parsing the aspect and
 * scale settings to the final rectangles. Tables of inputs and expected results cover ordinary
 * windows, limits, unknown enum values and unusable sizes. The functions under test are called
 * with plain values and share no state between cases, so the tests can run in any order.
 */
#include "runtime/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using quarvel::AspectMode;
using quarvel::ScaleMode;
using quarvel::ViewportConfig;

// The double nearest to 4/3, which lets AspectValue compare with exact equality.
constexpr double kFourThirds = 1.3333333333333333;

struct MarginCase {
    char const* name;
    double aspect;
    int limit;
    int expected;
};

// The expected values are columns added on each side of a 320-wide picture, with 4:3 taken as 320
// by 240. For 16:9, 240 * 16 / 9 is 426.7; the extra 106.7 split in two gives 53. Narrower or
// nonpositive aspects give 0, and the limit caps the result.
constexpr MarginCase kExtraCases[] = {
    {"4:3 needs none", 4.0 / 3.0, 80, 0},
    {"3:2", 1.5, 80, 20},
    {"16:10 is exact", 1.6, 80, 32},
    {"16:9", 16.0 / 9.0, 80, 53},
    {"1920x1080 window", 1920.0 / 1080.0, 80, 53},
    {"2:1 reaches the limit", 2.0, 80, 80},
    {"21:9 capped", 64.0 / 27.0, 80, 80},
    {"21:9 before the cap", 64.0 / 27.0, 200, 124},
    {"square window", 1.0, 80, 0},
    {"zero aspect", 0.0, 80, 0},
    {"negative aspect", -2.0, 80, 0},
};

TEST(ViewportTest, WidescreenExtraColumns) {
    for (MarginCase const& c : kExtraCases) {
        EXPECT_EQ(quarvel::widescreen_extra(c.aspect, c.limit), c.expected) << c.name;
    }
}

// Here a window narrower than 4:3 gains rows below the 224 lines: at 5:4, 224 * (4/3) / 1.25 is
// 238.9, so 14 whole rows are added. Wide windows need none, and the limit caps tall ones.
constexpr MarginCase kRowCases[] = {
    {"4:3 needs none", 4.0 / 3.0, 16, 0},
    {"16:9 needs none", 16.0 / 9.0, 16, 0},
    {"5:4", 1.25, 16, 14},
    {"square capped", 1.0, 16, 16},
    {"square before the cap", 1.0, 100, 74},
    {"portrait 9:16", 9.0 / 16.0, 16, 16},
    {"zero aspect", 0.0, 16, 0},
    {"negative aspect", -1.0, 16, 0},
};

TEST(ViewportTest, WidescreenRowsBelow) {
    for (MarginCase const& c : kRowCases) {
        EXPECT_EQ(quarvel::widescreen_rows(c.aspect, c.limit), c.expected) << c.name;
    }
}

struct ParseCase {
    char const* text;
    bool ok;
    AspectMode mode;
    double custom;  // expected ratio when the mode is Custom
};

// A name must match exactly, in one of two spellings for Auto. Other text is tried as a ratio or
// number, so "4:3 " with its trailing space becomes Custom. Plain numbers of 0.1 and below are
// refused, though "1:100" is accepted as 0.01. In "1,5" reading stops at the comma, leaving 1.
constexpr ParseCase kParseCases[] = {
    {"Auto", true, AspectMode::Auto, 0},
    {"auto", true, AspectMode::Auto, 0},
    {"AUTO", false, AspectMode::Auto, 0},
    {"4:3", true, AspectMode::Ratio4x3, 0},
    {"16:9", true, AspectMode::Ratio16x9, 0},
    {"16:10", true, AspectMode::Ratio16x10, 0},
    {"21:9", true, AspectMode::Ratio21x9, 0},
    {"4:3 ", true, AspectMode::Custom, 4.0 / 3.0},
    {" 16:9", true, AspectMode::Custom, 16.0 / 9.0},
    {"7:3", true, AspectMode::Custom, 7.0 / 3.0},
    {"2.4", true, AspectMode::Custom, 2.4},
    {"2.3333", true, AspectMode::Custom, 2.3333},
    {"1:100", true, AspectMode::Custom, 0.01},
    {"1,5", true, AspectMode::Custom, 1.0},  // a comma is never a decimal point
    {"0.05", false, AspectMode::Auto, 0},
    {"0.1", false, AspectMode::Auto, 0},
    {"a:b", false, AspectMode::Auto, 0},
    {"3:0", false, AspectMode::Auto, 0},
    {"-4:3", false, AspectMode::Auto, 0},
    {"", false, AspectMode::Auto, 0},
    {"wide", false, AspectMode::Auto, 0},
    {"inf", false, AspectMode::Auto, 0},
};

TEST(ViewportTest, ParseAspect) {
    for (ParseCase const& c : kParseCases) {
        // Start from values no case produces, so untouched outs are visible.
        AspectMode mode = static_cast<AspectMode>(9);
        double custom = -7.0;
        bool const ok = quarvel::parse_aspect(c.text, mode, custom);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (!c.ok) {
            // A refused text must leave both outputs as they were, so a caller can keep its
            // previous setting.
            EXPECT_EQ(static_cast<int>(mode), 9) << c.text;
            EXPECT_EQ(custom, -7.0) << c.text;
        } else {
            EXPECT_EQ(mode, c.mode) << c.text;
            if (c.mode == AspectMode::Custom) {
                EXPECT_DOUBLE_EQ(custom, c.custom) << c.text;
            }
        }
    }
}

TEST(ViewportTest, NamesOfModes) {
    // One integer is cast to both enums, so rows past 2 are unknown scales and show the fallback
    // to "Fit". Aspects outside 0 to 5 fall back to "Auto".
    struct {
        int mode;
        char const* aspect;
        char const* scale;
    } const cases[] = {
        {0, "Auto", "Integer"}, {1, "4:3", "Fit"},    {2, "16:9", "Stretch"}, {3, "16:10", "Fit"},
        {4, "21:9", "Fit"},     {5, "Custom", "Fit"}, {7, "Auto", "Fit"},     {-1, "Auto", "Fit"},
    };
    for (auto const& c : cases) {
        // STREQ compares the characters; a plain comparison would compare the two pointers.
        EXPECT_STREQ(quarvel::aspect_name(static_cast<AspectMode>(c.mode)), c.aspect) << c.mode;
        EXPECT_STREQ(quarvel::scale_name(static_cast<ScaleMode>(c.mode)), c.scale) << c.mode;
    }
}

// Scale names get no trimming or case folding beyond the two listed spellings, so "Fit " is
// refused and the output stays untouched.
TEST(ViewportTest, ParseScale) {
    struct {
        char const* text;
        bool ok;
        ScaleMode mode;
    } const cases[] = {
        {"Integer", true, ScaleMode::Integer}, {"integer", true, ScaleMode::Integer},
        {"Fit", true, ScaleMode::Fit},         {"fit", true, ScaleMode::Fit},
        {"Stretch", true, ScaleMode::Stretch}, {"stretch", true, ScaleMode::Stretch},
        {"INTEGER", false, ScaleMode::Fit},    {"FIT", false, ScaleMode::Fit},
        {"", false, ScaleMode::Fit},           {"Fit ", false, ScaleMode::Fit},
    };
    for (auto const& c : cases) {
        ScaleMode mode = static_cast<ScaleMode>(9);
        EXPECT_EQ(quarvel::parse_scale(c.text, mode), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mode, c.mode) << c.text;
        } else {
            EXPECT_EQ(static_cast<int>(mode), 9) << c.text;
        }
    }
}

TEST(ViewportTest, AspectValue) {
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // The 9.0 entries are fillers that would show up in the result if a mode used an argument it
    // should ignore. A custom or window ratio that cannot be used falls back to 4:3.
    struct {
        char const* name;
        int mode;
        double custom;
        double window;
        double expected;
    } const cases[] = {
        {"4:3", 1, 9.0, 9.0, kFourThirds},
        {"16:9", 2, 9.0, 9.0, 1.7777777777777777},
        {"16:10", 3, 9.0, 9.0, 1.6},
        {"21:9 is 64:27", 4, 9.0, 9.0, 64.0 / 27.0},
        {"custom", 5, 2.0, 9.0, 2.0},
        {"custom too small", 5, 0.1, 9.0, kFourThirds},
        {"custom nan", 5, nan, 9.0, kFourThirds},
        {"auto follows the window", 0, 9.0, 1.5, 1.5},
        {"auto without a window", 0, 9.0, 0.0, kFourThirds},
        {"auto nan window", 0, 9.0, nan, kFourThirds},
        {"out of range acts as auto", 9, 2.0, 2.5, 2.5},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(quarvel::aspect_value(static_cast<AspectMode>(c.mode), c.custom, c.window),
                  c.expected)
            << c.name;
    }
}

// Sizes are doubles because fitting can give fractions of an output pixel.
struct Rect {
    double x, y, w, h;
};

// The modes are plain integers so that a row can hold values outside the enums, such as scale 7 or
// aspect 9. The frame is the area with the chosen aspect inside the output, and the picture lies
// within it.
struct PlaceCase {
    char const* name;
    int aspect;
    int scale;
    double picture_aspect;
    int out_w, out_h, src_w, src_h;
    Rect frame;
    Rect picture;
};

// One case a line, so that the table reads as columns.
// clang-format off
constexpr PlaceCase kPlaceCases[] = {
    {"zero output width", 0, 1, kFourThirds, 0, 1080, 320, 224, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"negative output height", 0, 1, kFourThirds, 1920, -1, 320, 224, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"zero source width", 0, 1, kFourThirds, 1920, 1080, 0, 224, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"negative source height", 0, 1, kFourThirds, 1920, 1080, 320, -224, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"wide frame in auto fit", 0, 1, 1.775, 1920, 1080, 426, 224, {0, 0, 1920, 1080}, {1, 0, 1917, 1080}},
    {"integer 4:3", 1, 0, kFourThirds, 1920, 1080, 320, 224, {240, 0, 1440, 1080}, {362, 92, 1195, 896}},
    {"integer smaller than the source", 1, 0, kFourThirds, 200, 150, 320, 224, {0, 0, 200, 150}, {0, 0, 200, 150}},
    {"fit 4:3 pillarboxed", 1, 1, kFourThirds, 1920, 1080, 320, 224, {240, 0, 1440, 1080}, {240, 0, 1440, 1080}},
    {"fit in a portrait window", 0, 1, kFourThirds, 1080, 1920, 320, 224, {0, 0, 1080, 1920}, {0, 555, 1080, 810}},
    {"stretch fills the output", 1, 2, kFourThirds, 1000, 700, 320, 224, {0, 0, 1000, 700}, {0, 0, 1000, 700}},
    {"unknown scale acts as fit", 1, 7, kFourThirds, 1920, 1080, 320, 224, {240, 0, 1440, 1080}, {240, 0, 1440, 1080}},
    {"unknown aspect acts as auto", 9, 1, 2.0, 1000, 500, 320, 224, {0, 0, 1000, 500}, {0, 0, 1000, 500}},
};
// clang-format on

TEST(ViewportTest, ComputeViewport) {
    // In the integer 4:3 row the 1440 by 1080 frame holds 1080 / 224 = 4 whole steps, so the
    // picture is 896 high and 896 * 4 / 3 = 1195 wide. Centring leaves (1920 - 1195) / 2 = 362.5,
    // floored to 362. A frame smaller than the source is filled instead, and unusable sizes give
    // zero rectangles.
    for (PlaceCase const& c : kPlaceCases) {
        ViewportConfig config;
        config.aspect = static_cast<AspectMode>(c.aspect);
        config.scale = static_cast<ScaleMode>(c.scale);
        config.picture_aspect = c.picture_aspect;
        quarvel::Viewport const v =
            quarvel::compute_viewport(config, c.out_w, c.out_h, c.src_w, c.src_h);
        EXPECT_DOUBLE_EQ(v.frame.x, c.frame.x) << c.name;
        EXPECT_DOUBLE_EQ(v.frame.y, c.frame.y) << c.name;
        EXPECT_DOUBLE_EQ(v.frame.w, c.frame.w) << c.name;
        EXPECT_DOUBLE_EQ(v.frame.h, c.frame.h) << c.name;
        EXPECT_DOUBLE_EQ(v.picture.x, c.picture.x) << c.name;
        EXPECT_DOUBLE_EQ(v.picture.y, c.picture.y) << c.name;
        EXPECT_DOUBLE_EQ(v.picture.w, c.picture.w) << c.name;
        EXPECT_DOUBLE_EQ(v.picture.h, c.picture.h) << c.name;
    }
}

// Fit keeps fractional sizes: only the placement is floored.
TEST(ViewportTest, FitDoesNotRoundSizes) {
    // The picture aspect keeps its default, and the expected height holds only while that default
    // is 4:3.
    ViewportConfig config;
    config.aspect = AspectMode::Ratio4x3;
    quarvel::Viewport const v = quarvel::compute_viewport(config, 1001, 1000, 320, 224);
    EXPECT_DOUBLE_EQ(v.picture.w, 1001.0);
    EXPECT_DOUBLE_EQ(v.picture.h, 1001.0 / kFourThirds);
    // The height is 750.75, which leaves 249.25 spare rows. Half of that is 124.625, so the
    // picture starts at 124.
    EXPECT_DOUBLE_EQ(v.picture.y, std::floor((1000.0 - 1001.0 / kFourThirds) / 2.0));
}

}  // namespace
