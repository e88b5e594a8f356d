// Sprite-text patterns: the size tokens, the checks on a new pattern, the
// sprite-table walk, matching on synthetic sprite tables, and the VDP hiding
// the matched sprites and drawing the pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/sprite_text.h"
#include "tests/support/text_scene.h"

namespace quarvel {
namespace {

using testing::TextScene;
using Member = SpriteTextReplacer::Member;
using Pattern = SpriteTextReplacer::Pattern;

// A 2 x 2 member at (dx, dy) whose tiles are `first`, first + 1, ... in VRAM.
Member member(TextScene const& s, int dx, int dy, int first, int w = 2, int h = 2) {
    Member m;
    m.dx = dx;
    m.dy = dy;
    m.w = w;
    m.h = h;
    for (int i = 0; i < w * h; ++i) m.tiles.push_back(s.key(first + i));
    return m;
}

Pattern banner(std::vector<Member> members, std::uint32_t width, std::uint32_t height, int value) {
    Pattern p;
    p.name = "banner";
    p.members = std::move(members);
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<std::size_t>(width) * height, static_cast<std::uint8_t>(value));
    return p;
}

void add_ok(SpriteTextReplacer& r, Pattern p) {
    std::string error;
    ASSERT_TRUE(r.add(std::move(p), &error)) << error;
}

TEST(SpriteText, SizeTokens) {
    struct Case {
        char const* text;
        bool ok;
        int w, h, flips;
    };
    constexpr Case kCases[] = {
        {"2X3:V", true, 2, 3, 2},   {"2x3", true, 2, 3, 0},   {"4x4:hv", true, 4, 4, 3},
        {"1x1:VH", true, 1, 1, 3},  {"3x2:H", true, 3, 2, 1}, {"2x3:Hv", false, 0, 0, 0},
        {"5x1", false, 0, 0, 0},    {"2x3:", false, 0, 0, 0}, {"2x3h", false, 0, 0, 0},
        {"0x1", false, 0, 0, 0},    {"2*3", false, 0, 0, 0},  {"2x", false, 0, 0, 0},
        {"2x3:h ", false, 0, 0, 0},
    };
    for (auto const& c : kCases) {
        int w = 0;
        int h = 0;
        std::uint8_t flips = 9;
        bool const ok = SpriteTextReplacer::parse_size_token(c.text, w, h, flips);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            EXPECT_EQ(w, c.w) << c.text;
            EXPECT_EQ(h, c.h) << c.text;
            EXPECT_EQ(flips, c.flips) << c.text;
        }
    }
    EXPECT_EQ(SpriteTextReplacer::size_token(2, 1, 1), "2x1:h");
    EXPECT_EQ(SpriteTextReplacer::size_token(4, 3, 7), "4x3:hv");
    EXPECT_EQ(SpriteTextReplacer::size_token(1, 1, 0), "1x1");
}

TEST(SpriteText, AddChecksInOrder) {
    TextScene s;
    struct Case {
        char const* name;
        void (*spoil)(Pattern&);
        char const* sentence;
    };
    Case const cases[] = {
        {"no members", [](Pattern& p) { p.members.clear(); }, "a pattern is 1 to 80 sprites"},
        {"81 members", [](Pattern& p) { p.members.resize(81, p.members[0]); },
         "a pattern is 1 to 80 sprites"},
        {"width 5", [](Pattern& p) { p.members[1].w = 5; },
         "a sprite is 1 to 4 tiles wide and high"},
        {"a tile short", [](Pattern& p) { p.members[1].tiles.pop_back(); },
         "a sprite lists one tile per tile of its size"},
        {"image 0 wide", [](Pattern& p) { p.width = 0; },
         "the image must be 1 to 1024 pixels wide and 1 to 512 high"},
        {"image 513 high", [](Pattern& p) { p.height = 513; },
         "the image must be 1 to 1024 pixels wide and 1 to 512 high"},
        {"a pixel short", [](Pattern& p) { p.pixels.pop_back(); },
         "the image's pixels are missing"},
        {"palette 4", [](Pattern& p) { p.palette = 4; }, "bad palette"},
        {"513 apart", [](Pattern& p) { p.members[1].dx = p.members[0].dx + 513; },
         "sprites more than 512 pixels apart"},
        {"twice", [](Pattern& p) { p.members[1] = p.members[0]; },
         "the same sprite twice at the same place"},
    };
    for (auto const& c : cases) {
        SpriteTextReplacer r;
        Pattern p = banner({member(s, 100, 50, 1), member(s, 116, 50, 5)}, 32, 16, 1);
        c.spoil(p);
        std::string error;
        EXPECT_FALSE(r.add(std::move(p), &error)) << c.name;
        EXPECT_EQ(error, c.sentence) << c.name;
        EXPECT_TRUE(r.patterns.empty()) << c.name;
        EXPECT_TRUE(r.by_first_tile.empty()) << c.name;
    }
    SpriteTextReplacer r;
    EXPECT_FALSE(r.add(Pattern{}, nullptr));
    // 512 apart is still accepted; offsets become relative to the first member.
    Pattern p = banner({member(s, 100, 50, 1), member(s, 612, 40, 5)}, 40, 16, 17);
    p.align = 1;
    p.offset_x = 3;
    p.offset_y = -2;
    add_ok(r, std::move(p));
    Pattern const& q = r.patterns[0];
    EXPECT_EQ(q.members[0].dx, 0);
    EXPECT_EQ(q.members[1].dx, 512);
    EXPECT_EQ(q.members[1].dy, -10);
    EXPECT_EQ(q.tile_count, 8);
    EXPECT_EQ(q.origin_x, 3 + 0 + (528 - 40) / 2);
    EXPECT_EQ(q.origin_y, -2 - 10);
    EXPECT_EQ(q.pixels[0], 1);
}

TEST(SpriteText, TheWalkListsNoXZeroEntryAndStops) {
    TextScene s;
    s.sprite(0, 10, 10, 1, 1, 3, 1);
    s.word(TextScene::kSprites + 3 * 8 + 2, 5);  // entry 3: X 0, link 5
    s.sprite(5, 20, 10, 1, 1, 0, 2);
    auto list = SpriteTextReplacer::read_table(s.screen());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].slot, 0);
    EXPECT_EQ(list[1].slot, 5);
    EXPECT_EQ(list[1].order, 2);  // entry 3 counts for the order
    EXPECT_EQ(list[1].x, 20);
    // A loop back to entry 0 stops the walk.
    s.sprite(5, 20, 10, 1, 1, 0 + 0, 2);
    s.word(TextScene::kSprites + 5 * 8 + 2, 0x0000 | 3);
    list = SpriteTextReplacer::read_table(s.screen());
    EXPECT_EQ(list.size(), 2u);
    // A chain through all 80 entries stops at the limit; H32 at 64.
    for (int e = 0; e < 80; ++e) s.sprite(e, e, 0, 1, 1, (e + 1) % 128, 1);
    EXPECT_EQ(SpriteTextReplacer::read_table(s.screen()).size(), 80u);
    s.regs[12] = 0x00;
    s.regs[5] = TextScene::kSprites >> 9;
    EXPECT_EQ(SpriteTextReplacer::read_table(s.screen()).size(), 64u);
}

// Three 2 x 2 sprites side by side at x, x + 16, x + 32, tiles 1-4, 5-8, 9-12.
void three(TextScene& s, int x, int y, int first_entry = 1, std::uint16_t palette = 0) {
    s.sprite(0, 0, 0, 1, 1, first_entry, 0);
    for (int k = 0; k < 3; ++k) {
        int const e = first_entry + k;
        s.sprite(e, x + 16 * k, y, 2, 2, k < 2 ? e + 1 : 0,
                 static_cast<std::uint16_t>(palette << 13 | (1 + 4 * k)));
    }
}

Pattern three_pattern(TextScene const& s, int value = 9) {
    return banner({member(s, 0, 0, 1), member(s, 16, 0, 5), member(s, 32, 0, 9)}, 48, 16, value);
}

TEST(SpriteText, AGroupIsFoundAndDrawnInPlaceOfItsSprites) {
    TextScene s;
    three(s, 40, 20, 1, 1);
    add_ok(s.replacer->sprite_text, three_pattern(s));
    (void)s.line(0);
    auto const l = s.line(20);
    auto const& r = s.replacer->sprite_text;
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].slots, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(r.slot_hit[2], 0);
    EXPECT_EQ(r.slot_hit[4], SpriteTextReplacer::kNoHit);
    EXPECT_EQ(l[39], 0x01 | kBackdropBit);
    for (int x = 40; x < 88; ++x) EXPECT_EQ(l[static_cast<std::size_t>(x)], 16 + 9) << x;
    EXPECT_EQ(l[88], 0x01 | kBackdropBit);
    EXPECT_EQ(r.frames, 1u);
}

TEST(SpriteText, AFirstMemberOffTheLeftEdgeIsFoundThroughTheNext) {
    for (int margin : {0, 40}) {
        TextScene s;
        // The first sprite would be at x = -16: wholly off a screen without margins.
        s.sprite(0, 0, 0, 1, 1, 2, 0);
        s.sprite(2, 0, 30, 2, 2, 3, 5);
        s.sprite(3, 16, 30, 2, 2, 0, 9);
        Pattern p = three_pattern(s);
        for (std::size_t i = 0; i < p.pixels.size(); ++i)
            p.pixels[i] = static_cast<std::uint8_t>(1 + (i % 48) / 16);
        add_ok(s.replacer->sprite_text, std::move(p));
        (void)s.line(0, margin);
        auto const l = s.line(30, margin);
        auto const& r = s.replacer->sprite_text;
        if (margin == 40) {
            // Inside the margin it would show: the candidate is dropped.
            EXPECT_TRUE(r.hits.empty());
            continue;
        }
        ASSERT_EQ(r.hits.size(), 1u);
        EXPECT_EQ(r.hits[0].anchor_slot, 2);
        EXPECT_EQ(r.hits[0].anchor_dx, 16);
        // Drawn as if the first member were there: its columns 16-47 from x 0.
        EXPECT_EQ(l[0], 2);
        EXPECT_EQ(l[15], 2);
        EXPECT_EQ(l[16], 3);
        EXPECT_EQ(l[31], 3);
        EXPECT_EQ(l[32], 0x01 | kBackdropBit);
    }
}

TEST(SpriteText, AMissingMemberInsideThePictureDropsTheCandidate) {
    TextScene s;
    s.sprite(0, 0, 0, 1, 1, 1, 0);
    s.sprite(1, 100, 30, 2, 2, 2, 1);
    s.sprite(2, 116, 30, 2, 2, 0, 5);  // the third member is missing on screen
    add_ok(s.replacer->sprite_text, three_pattern(s));
    (void)s.line(0);
    EXPECT_TRUE(s.replacer->sprite_text.hits.empty());
}

TEST(SpriteText, CandidateOrder) {
    TextScene s;
    auto& r = s.replacer->sprite_text;
    // More covered tiles beat a lower pattern index.
    s.sprite(0, 0, 0, 1, 1, 1, 0);
    s.sprite(1, 40, 40, 2, 2, 2, 1);
    s.sprite(2, 56, 40, 2, 2, 0, 5);
    add_ok(r, banner({member(s, 0, 0, 1)}, 16, 16, 1));
    add_ok(r, banner({member(s, 0, 0, 1), member(s, 16, 0, 5)}, 32, 16, 2));
    // Complete beats a lower index at equal cover: pattern 2 has a third
    // member far off the right edge.
    add_ok(r, banner({member(s, 0, 0, 1), member(s, 16, 0, 5), member(s, 400, 0, 9)}, 32, 16, 3));
    (void)s.line(0);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].pattern, &r.patterns[1]);

    // The lower index among equals; the earlier anchor in the link chain.
    for (bool reversed : {false, true}) {
        TextScene t;
        auto& q = t.replacer->sprite_text;
        // Three sprites of tiles 1-4 at x 40, 56, 72; a pattern of two of them.
        int const chain[3] = {reversed ? 2 : 1, reversed ? 1 : 2, 3};
        t.sprite(0, 0, 0, 1, 1, chain[0], 0);
        t.sprite(chain[0], reversed ? 56 : 40, 60, 2, 2, chain[1], 1);
        t.sprite(chain[1], reversed ? 40 : 56, 60, 2, 2, chain[2], 1);
        t.sprite(chain[2], 72, 60, 2, 2, 0, 1);
        add_ok(q, banner({member(t, 0, 0, 1), member(t, 16, 0, 1)}, 32, 16, 4));
        add_ok(q, banner({member(t, 0, 0, 1), member(t, 16, 0, 1)}, 32, 16, 5));
        (void)t.line(0);
        ASSERT_EQ(q.hits.size(), 1u) << reversed;
        EXPECT_EQ(q.hits[0].pattern, &q.patterns[0]);
        // Not reversed: the chain lists x 40 first; reversed it lists x 56.
        int const x = (t.vram[TextScene::kSprites + 8 * q.hits[0].anchor_slot + 6] << 8 |
                       t.vram[TextScene::kSprites + 8 * q.hits[0].anchor_slot + 7]) -
                      128;
        EXPECT_EQ(x, reversed ? 56 : 40);
    }
}

TEST(SpriteText, PaletteAndPriorityKeepTheHitAMoveOrTileChangeDropsIt) {
    struct Case {
        char const* name;
        std::uint32_t at;  // byte offset in entry 1, the anchor
        std::uint16_t value;
        bool kept;
    };
    constexpr Case kCases[] = {
        {"palette and priority", 4, 0xE001, true},   {"link", 2, 0x0502, true},
        {"one pixel right", 6, 40 + 128 + 1, false}, {"one line down", 0, 20 + 128 + 1, false},
        {"another tile", 4, 0x2002, false},          {"flipped", 4, 0x2801, false},
        {"another size", 2, 0x0102, false},
    };
    for (auto const& c : kCases) {
        TextScene s;
        three(s, 40, 20, 1, 1);
        add_ok(s.replacer->sprite_text, three_pattern(s));
        (void)s.line(0);
        ASSERT_EQ(s.replacer->sprite_text.hits.size(), 1u);
        s.word(TextScene::kSprites + 8 + c.at, c.value);
        auto const l = s.line(21);
        bool const kept =
            s.replacer->sprite_text.unchanged_hit(s.vram.data(), TextScene::kSprites, 0);
        EXPECT_EQ(kept, c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(l[60], c.at == 4 ? 3 * 16 + 9 : 16 + 9) << c.name;
        } else {
            EXPECT_NE(l[60], 16 + 9) << c.name;  // the game's own sprites
            EXPECT_NE(l[60] & kBackdropBit, kBackdropBit) << c.name;
        }
    }
}

TEST(SpriteText, AddDropsHitsAndADarkFrameKeepsThem) {
    TextScene s;
    three(s, 40, 20);
    auto& r = s.replacer->sprite_text;
    add_ok(r, three_pattern(s));
    (void)s.line(0);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.frames, 1u);
    s.regs[1] = 0x00;  // display off at line 0
    (void)s.line(0);
    EXPECT_EQ(r.frames, 1u);
    EXPECT_EQ(r.hits.size(), 1u);
    s.regs[1] = 0x40;
    add_ok(r, banner({member(s, 0, 0, 100)}, 8, 8, 1));
    EXPECT_TRUE(r.hits.empty());
    for (auto const slot : r.slot_hit) EXPECT_EQ(slot, SpriteTextReplacer::kNoHit);
    (void)s.line(0);
    EXPECT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.frames, 2u);
}

TEST(SpriteText, HiddenSpritesStillCountAndAnEmptyPictureDrawsNothing) {
    TextScene s;
    three(s, 40, 20);
    // A fourth sprite after the group overlaps its first member.
    s.word(TextScene::kSprites + 3 * 8 + 2, 0x0500 | 4);
    s.sprite(4, 40, 20, 2, 2, 0, 13);
    add_ok(s.replacer->sprite_text, three_pattern(s, 0));
    s.replacer->dump = true;
    (void)s.line(0);
    ASSERT_EQ(s.replacer->sprite_text.hits.size(), 1u);
    s.collision = false;
    std::fill(std::begin(s.replacer->tile_seen), std::end(s.replacer->tile_seen), 0);
    auto const l = s.line(20);
    // Nothing of the group is drawn; the overlapping sprite collides with it.
    EXPECT_EQ(l[60], 0x01 | kBackdropBit);
    EXPECT_EQ(l[40] & 0x0F, s.vram[13 * 32] >> 4);
    EXPECT_TRUE(s.collision);
    EXPECT_NE(s.replacer->tile_seen[5], 0);  // the hidden tiles are still seen
    // Line limit: 20 sprites a line in H40, and the group's 3 still count.
    s.word(TextScene::kSprites + 4 * 8 + 2, 0x0500 | 5);
    for (int e = 5; e <= 20; ++e) s.sprite(e, 200, 20, 1, 1, e + 1, 20);
    s.sprite(21, 280, 20, 1, 1, 0, 20);  // the 21st on the line
    s.overflow = false;
    (void)s.line(0);
    ASSERT_EQ(s.replacer->sprite_text.hits.size(), 1u);
    auto const limited = s.line(20);
    EXPECT_TRUE(s.overflow);
    EXPECT_EQ(limited[200] & 0x0F, s.vram[20 * 32] >> 4);
    EXPECT_EQ(limited[280], 0x01 | kBackdropBit);
}

}  // namespace
}  // namespace quarvel
