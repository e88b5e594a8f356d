// Plane-text patterns: the tile key text and the checks on a new pattern.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/text_replace.h"

namespace quarvel {
namespace {

TEST(TextReplace, KeyTexts) {
    struct Case {
        char const* text;
        bool ok;
        std::uint64_t key;
        int flips;
    };
    constexpr Case kCases[] = {
        {"0123456789abcdef", true, 0x0123456789abcdefull, 0},
        {"0123456789ABCDEF:VH", true, 0x0123456789abcdefull, 3},
        {"0123456789abcdef:hv", true, 0x0123456789abcdefull, 3},
        {"0123456789abcdef:vh", true, 0x0123456789abcdefull, 3},
        {"0123456789abcdef:HV", true, 0x0123456789abcdefull, 3},
        {"0123456789abcdef:h", true, 0x0123456789abcdefull, 1},
        {"0123456789abcdef:H", true, 0x0123456789abcdefull, 1},
        {"0123456789abcdef:V", true, 0x0123456789abcdefull, 2},
        {"0123456789abcdef:", false, 0, 0},
        {"0123456789abcdef:hV", false, 0, 0},
        {"0123456789abcdef:Hv", false, 0, 0},
        {"0123456789abcdef ", false, 0, 0},
        {"0123456789abcde", false, 0, 0},
        {"0123456789abcdef0", false, 0, 0},
        {"0123456789abcdef:hx", false, 0, 0},
        {"0123456789abcdef:h ", false, 0, 0},
        {" 123456789abcdef", false, 0, 0},
        {"-123456789abcdef", false, 0, 0},
        {"0x23456789abcdef", false, 0, 0},
        {"", false, 0, 0},
    };
    for (auto const& c : kCases) {
        std::uint64_t key = 0;
        std::uint8_t flips = 9;
        bool const ok = TextReplacer::parse_token(c.text, key, flips);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (ok && c.ok) {
            EXPECT_EQ(key, c.key) << c.text;
            EXPECT_EQ(flips, c.flips) << c.text;
        }
    }
    EXPECT_EQ(TextReplacer::token(0xab, 0), "00000000000000ab");
    EXPECT_EQ(TextReplacer::token(0xab, 1), "00000000000000ab:h");
    EXPECT_EQ(TextReplacer::token(0xab, 2), "00000000000000ab:v");
    EXPECT_EQ(TextReplacer::token(0xab, 7), "00000000000000ab:hv");
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200; ++i) {
        std::uint64_t const key = rng();
        int const flips = static_cast<int>(rng() & 7);
        std::uint64_t back = 0;
        std::uint8_t back_flips = 0;
        ASSERT_TRUE(TextReplacer::parse_token(TextReplacer::token(key, flips), back, back_flips));
        EXPECT_EQ(back, key);
        EXPECT_EQ(back_flips, flips & 3);
    }
}

TextReplacer::Pattern good_pattern(std::uint64_t first_key) {
    TextReplacer::Pattern p;
    p.name = "word";
    p.rows = 1;
    p.cols = 2;
    p.keys = {first_key, 2};
    p.flips = {0, 0};
    p.width = 3;
    p.height = 8;
    p.pixels.assign(24, 17);
    return p;
}

TEST(TextReplace, AddChecksInOrder) {
    struct Case {
        char const* name;
        void (*spoil)(TextReplacer::Pattern&);
        char const* sentence;
    };
    Case const cases[] = {
        {"no rows", [](TextReplacer::Pattern& p) { p.rows = 0; },
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
        {"33 rows", [](TextReplacer::Pattern& p) { p.rows = 33; },
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
        {"129 cols", [](TextReplacer::Pattern& p) { p.cols = 129; },
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
        {"a key short", [](TextReplacer::Pattern& p) { p.keys.pop_back(); },
         "every row must have the same number of tiles"},
        {"a flip short", [](TextReplacer::Pattern& p) { p.flips.pop_back(); },
         "every row must have the same number of tiles"},
        {"height 9", [](TextReplacer::Pattern& p) { p.height = 9; },
         "the image must be 8 pixels high per row of tiles"},
        {"width 0", [](TextReplacer::Pattern& p) { p.width = 0; },
         "the image must be 1 to 1024 pixels wide"},
        {"width 1025", [](TextReplacer::Pattern& p) { p.width = 1025; },
         "the image must be 1 to 1024 pixels wide"},
        {"a pixel short", [](TextReplacer::Pattern& p) { p.pixels.pop_back(); },
         "the image's pixels are missing"},
        {"palette 4", [](TextReplacer::Pattern& p) { p.palette = 4; }, "bad plane or palette"},
        {"no plane", [](TextReplacer::Pattern& p) { p.planes = 8; }, "bad plane or palette"},
        // Rows and width fail first: the earlier check wins.
        {"rows and width", [](TextReplacer::Pattern& p) { p.rows = 40, p.width = 0; },
         "a pattern is 1 to 32 rows of 1 to 128 tiles"},
    };
    for (auto const& c : cases) {
        TextReplacer r;
        TextReplacer::Pattern p = good_pattern(1);
        c.spoil(p);
        std::string error;
        EXPECT_FALSE(r.add(std::move(p), &error)) << c.name;
        EXPECT_EQ(error, c.sentence) << c.name;
        EXPECT_TRUE(r.patterns.empty()) << c.name;
        EXPECT_TRUE(r.by_first_tile.empty()) << c.name;
    }
    TextReplacer r;
    EXPECT_FALSE(r.add(TextReplacer::Pattern{}, nullptr));
}

TEST(TextReplace, AddStoresMaskedPixelsAndDropsHits) {
    TextReplacer r;
    r.plane_hits[1].hits.push_back({});
    r.plane_hits[1].has_hits = true;
    std::string error;
    ASSERT_TRUE(r.add(good_pattern(7), &error)) << error;
    ASSERT_TRUE(r.add(good_pattern(8), &error)) << error;
    TextReplacer::Pattern any = good_pattern(7);
    any.palette = -5;  // any negative value means any line
    ASSERT_TRUE(r.add(std::move(any), &error)) << error;
    ASSERT_EQ(r.patterns.size(), 3u);
    EXPECT_EQ(r.patterns[0].pixels[0], 1);  // 17 draws as 1
    EXPECT_EQ(r.by_first_tile.at(7), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(r.by_first_tile.at(8), (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(r.plane_hits[1].hits.empty());
    EXPECT_FALSE(r.plane_hits[1].has_hits);
}

}  // namespace
}  // namespace quarvel
