// The smooth start: the characters' snap at a level start and the glide
// that replaces it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/sprite_record.h"
#include "runtime/start_glide.h"

namespace quarvel {
namespace {

// Scale 0x100 leaves the kind and scales at SpriteDraw's defaults; any other scale makes the draw
// kind 1, with both axes alike. The default colour goes with slot 0, and the tests pass 0x24 for
// slot 1.
SpriteDraw character(int x, int y, int scale = 0x100, std::uint8_t colour = 0x12,
                     std::int16_t bank = 1) {
    SpriteDraw d;
    d.x = x;
    d.y = y;
    d.colour = colour;
    d.bank = bank;
    d.frame = 0;
    if (scale != 0x100) {
        d.kind = 1;
        d.scale_x = scale;
        d.scale_y = scale;
    }
    return d;
}

SpriteList list_of(std::vector<SpriteDraw> draws) {
    SpriteList list;
    list.draws = std::move(draws);
    return list;
}

struct Move {
    int x, y, sx, sy;
};

void expect_move(SpriteMove const& m, Move const& e, int step) {
    EXPECT_NE(m.moved, 0) << "step " << step;
    EXPECT_EQ(m.x, e.x) << "step " << step;
    EXPECT_EQ(m.y, e.y) << "step " << step;
    EXPECT_EQ(m.scale_x, e.sx) << "step " << step;
    EXPECT_EQ(m.scale_y, e.sy) << "step " << step;
}

TEST(StartGlide, Ease) {
    // With t = step / 16 these values fit 3t² - 2t³: step 1 gives 48/4096 - 2/4096 = 46/4096. The
    // denominators are powers of two, so a double holds the results exactly and == is sound.
    static_assert(start_glide_ease(1) == 0.01123046875);
    static_assert(start_glide_ease(8) == 0.5);
    static_assert(start_glide_ease(16) == 1.0);
}

TEST(StartGlide, TwoDrawCharacterGlidesFromTheScaledPlace) {
    StartGlide glide;
    std::vector<SpriteMove> moves;
    SpriteDraw other;  // not a character: never moved
    other.colour = 0x12;
    other.bank = 16;
    SpriteList const scaled = list_of({character(100, 80, 0x200), character(110, 90, 0x200)});
    // The first picture has no earlier place to compare with, so it moves nothing, but it leaves
    // the glide watching for a snap.
    EXPECT_FALSE(glide.picture(scaled, moves));
    EXPECT_TRUE(glide.watching());
    SpriteList const snapped = list_of({other, character(200, 150), character(216, 170)});

    struct Step {
        int step;
        Move anchor;
        Move second;
    };
    // The anchor, the slot's first draw, eases from the old place and scale to the new ones: at
    // step 8 the ease is 0.5, so x = 100 + 100 / 2 = 150 and the scale is 512 - 256 / 2 = 384. The
    // second draw keeps its offset from the anchor, divided by the scale: 16 * 256 / 384 rounds to
    // 11, hence x = 161.
    Step const steps[] = {
        {1, {101, 81, 509, 509}, {109, 91, 509, 509}},
        {8, {150, 115, 384, 384}, {161, 128, 384, 384}},
        {15, {199, 149, 259, 259}, {215, 169, 259, 259}},
    };
    std::size_t next = 0;
    for (int step = 1; step <= 15; ++step) {
        EXPECT_TRUE(glide.picture(snapped, moves)) << step;
        ASSERT_EQ(moves.size(), 3u);
        EXPECT_EQ(moves[0].moved, 0);
        EXPECT_EQ(moves[0].scale_x, 0x100);
        EXPECT_EQ(glide.run[0].step, step);
        EXPECT_TRUE(glide.watching());
        if (next < std::size(steps) && steps[next].step == step) {
            expect_move(moves[1], steps[next].anchor, step);
            expect_move(moves[2], steps[next].second, step);
            ++next;
        }
    }
    // Proves that the loop reached every row; a step that never matched would otherwise go
    // unchecked.
    EXPECT_EQ(next, std::size(steps));
    EXPECT_FALSE(glide.picture(snapped, moves));  // the 16th swap shows the game's own place
    EXPECT_EQ(moves[1].moved, 0);
    EXPECT_FALSE(glide.watching());
    EXPECT_EQ(glide.started, 1u);
}

TEST(StartGlide, NoGlideWithoutASnap) {
    struct Case {
        char const* name;
        std::vector<SpriteDraw> first;
        std::vector<SpriteDraw> second;
        bool glides;
    };
    // A glide needs three things at once: a previous scale at least 16 from 0x100, a present scale
    // back at 0x100, and a jump in place. Five pixels on both axes are still no jump, while six in
    // y alone are one. Neither colour 0x13 nor bank -1 counts as a character.
    Case const cases[] = {
        {"unscaled throughout", {character(100, 80)}, {character(200, 150)}, false},
        {"shrinks back in place", {character(100, 80, 0x200)}, {character(105, 75)}, false},
        {"previous scale within 15", {character(100, 80, 0x10F)}, {character(200, 150)}, false},
        {"previous scale 16 away", {character(100, 80, 0x110)}, {character(200, 150)}, true},
        {"moves 6 in y", {character(100, 80, 0x200)}, {character(100, 86)}, true},
        {"still scaled", {character(100, 80, 0x200)}, {character(200, 150, 0x180)}, false},
        {"bank -1 never matches",
         {character(100, 80, 0x200, 0x12, -1)},
         {character(200, 150, 0x100, 0x12, -1)},
         false},
        {"other colour",
         {character(100, 80, 0x200, 0x13)},
         {character(200, 150, 0x100, 0x13)},
         false},
        {"second slot",
         {character(100, 80, 0x200, 0x24)},
         {character(200, 150, 0x100, 0x24)},
         true},
    };
    for (Case const& c : cases) {
        StartGlide glide;
        std::vector<SpriteMove> moves;
        (void)glide.picture(list_of(c.first), moves);  // the first sighting never moves
        EXPECT_EQ(glide.picture(list_of(c.second), moves), c.glides) << c.name;
        EXPECT_EQ(glide.started, c.glides ? 1u : 0u) << c.name;
    }
}

TEST(StartGlide, AMissingCharacterEndsItsGlide) {
    StartGlide glide;
    std::vector<SpriteMove> moves;
    (void)glide.picture(list_of({character(100, 80, 0x200)}), moves);
    EXPECT_TRUE(glide.picture(list_of({character(200, 150)}), moves));
    // An empty list drops both the running glide and the remembered place, so when the character
    // comes back below there is nothing to glide from.
    EXPECT_FALSE(glide.picture(SpriteList{}, moves));
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(glide.run[0].step, 0);
    EXPECT_FALSE(glide.last[0].seen);
    EXPECT_FALSE(glide.picture(list_of({character(200, 150)}), moves));
    EXPECT_FALSE(glide.watching());
}

TEST(StartGlide, AScaleOfZeroOrBelowMovesNothingThatFrame) {
    StartGlide glide;
    std::vector<SpriteMove> moves;
    (void)glide.picture(list_of({character(100, 80, 0x200)}), moves);
    EXPECT_TRUE(glide.picture(list_of({character(200, 150)}), moves));
    // Each bad frame still uses up a step: the good picture before was step 1, these two are 2 and
    // 3, and the next good one is 4.
    for (int bad : {0, -0x100}) {
        EXPECT_FALSE(glide.picture(list_of({character(200, 150, bad)}), moves)) << bad;
        EXPECT_EQ(moves[0].moved, 0) << bad;
    }
    EXPECT_EQ(glide.run[0].step, 3);  // the glide itself goes on
    EXPECT_TRUE(glide.picture(list_of({character(200, 150)}), moves));
    EXPECT_EQ(glide.run[0].step, 4);
}

TEST(StartGlide, ExtremeGuestValuesStayInRange) {
    StartGlide glide;
    std::vector<SpriteMove> moves;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
    // From here to the next picture x travels 4294967295, more than an int holds, so the
    // difference needs a wider type.
    SpriteDraw far = character(-2147483647 - 1, 2147483647, 1);
    far.scale_y = 0x7FFFFFFF;
    (void)glide.picture(list_of({far}), moves);
    SpriteDraw second = character(2147483647, -2147483647 - 1, 1);
    second.scale_y = 0x7FFFFFFF;
    EXPECT_TRUE(glide.picture(list_of({character(2147483647, -2147483647 - 1), second}), moves));
    EXPECT_NE(moves[1].moved, 0);
}

TEST(StartGlide, ResetAndPlaceOf) {
    StartGlide glide;
    std::vector<SpriteMove> moves;
    SpriteList const scaled = list_of({character(5, 6, 0x300, 0x24), character(7, 8, 0x200)});
    // The list holds slot 1's draw first, so this shows that a slot is found by colour and not by
    // position.
    StartGlide::Place const p0 = StartGlide::place_of(scaled, 0);
    EXPECT_TRUE(p0.found);
    EXPECT_EQ(p0.x, 7);
    EXPECT_EQ(p0.y, 8);
    EXPECT_EQ(p0.scale, 0x200);
    StartGlide::Place const p1 = StartGlide::place_of(scaled, 1);
    EXPECT_EQ(p1.scale, 0x300);
    StartGlide::Place const none = StartGlide::place_of(SpriteList{}, 0);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.scale, 0x100);

    (void)glide.picture(scaled, moves);
    EXPECT_TRUE(glide.picture(list_of({character(50, 60, 0x100, 0x24), character(70, 80)}), moves));
    EXPECT_EQ(glide.started, 2u);
    // A reset forgets the places and both running glides but keeps the started count, which
    // therefore runs across resets. The far-off character below starts nothing, since no earlier
    // place is left.
    glide.reset();
    EXPECT_FALSE(glide.watching());
    EXPECT_EQ(glide.started, 2u);
    EXPECT_EQ(glide.last[1].scale, 0x100);
    EXPECT_EQ(glide.run[1].step, 0);
    EXPECT_FALSE(glide.picture(list_of({character(500, 600)}), moves));
}

}  // namespace
}  // namespace quarvel
