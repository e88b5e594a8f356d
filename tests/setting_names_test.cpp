// The value names and parsers that the settings file takes from the game
// features, the menu backdrops and the mods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/backdrop.h"
#include "runtime/cheats.h"
#include "runtime/ghost.h"
#include "runtime/mod_packs.h"
#include "runtime/speedrun.h"

namespace {

using quarvel::ghost::Mode;
using quarvel::speedrun::Corner;

// Wherever the text is recognised, the fallback differs from the expected mode, so a parser that
// merely returned its fallback would fail. The other rows expect the fallback itself: "yes" is not
// a synonym of "on", and " best" with its leading space is not trimmed, so it gives Off.
TEST(GhostModeTest, ParseMode) {
    struct {
        char const* text;
        Mode fallback;
        Mode expected;
    } const cases[] = {
        {"best", Mode::Off, Mode::Best},  {"Last", Mode::Off, Mode::Last},
        {"off", Mode::Best, Mode::Off},   {"true", Mode::Off, Mode::Best},
        {"1", Mode::Last, Mode::Best},    {"0", Mode::Best, Mode::Off},
        {"FALSE", Mode::Best, Mode::Off}, {"On", Mode::Off, Mode::Best},
        {"yes", Mode::Last, Mode::Last},  {"", Mode::Last, Mode::Last},
        {" best", Mode::Off, Mode::Off},  {"2", Mode::Best, Mode::Best},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(quarvel::ghost::parse_mode(c.text, c.fallback), c.expected)
            << '"' << c.text << '"';
    }
}

// Values outside the enumeration, such as 7 and -1, must still give a printable name, and that
// name is "OFF", not the default mode's "BEST".
TEST(GhostModeTest, NamesAndDefault) {
    EXPECT_EQ(quarvel::ghost::default_mode(), Mode::Best);
    EXPECT_STREQ(quarvel::ghost::mode_name(Mode::Off), "OFF");
    EXPECT_STREQ(quarvel::ghost::mode_name(Mode::Best), "BEST");
    EXPECT_STREQ(quarvel::ghost::mode_name(Mode::Last), "LAST");
    EXPECT_STREQ(quarvel::ghost::mode_name(static_cast<Mode>(7)), "OFF");
    EXPECT_STREQ(quarvel::ghost::mode_name(static_cast<Mode>(-1)), "OFF");
}

// Case, spaces, dashes and underscores are ignored before the comparison, so "  t-o_p l e f t "
// reduces to "topleft". A word that matches no corner, or an empty text, gives the fallback.
TEST(SpeedrunCornerTest, ParseCorner) {
    struct {
        char const* text;
        Corner fallback;
        Corner expected;
    } const cases[] = {
        {"TopLeft", Corner::BottomRight, Corner::TopLeft},
        {"top right", Corner::TopLeft, Corner::TopRight},
        {"bottom-left", Corner::TopRight, Corner::BottomLeft},
        {"BOTTOM_RIGHT", Corner::TopRight, Corner::BottomRight},
        {"  t-o_p l e f t ", Corner::BottomRight, Corner::TopLeft},
        {"top\tleft", Corner::BottomRight,
         Corner::BottomRight},  // only spaces, dashes, underscores drop
        {"middle", Corner::BottomLeft, Corner::BottomLeft},
        {"", Corner::TopRight, Corner::TopRight},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(quarvel::speedrun::parse_corner(c.text, c.fallback), c.expected)
            << '"' << c.text << '"';
    }
}

// The corners are given as plain numbers, which pins the numeric value of each one as well as its
// name. Numbers outside 0 to 3 read as "TopRight".
TEST(SpeedrunCornerTest, CornerNames) {
    struct {
        int corner;
        char const* name;
    } const cases[] = {{0, "TopLeft"},     {1, "TopRight"}, {2, "BottomLeft"},
                       {3, "BottomRight"}, {4, "TopRight"}, {-1, "TopRight"}};
    for (auto const& c : cases) {
        EXPECT_STREQ(quarvel::speedrun::corner_name(static_cast<Corner>(c.corner)), c.name)
            << c.corner;
    }
}

// Entries are trimmed at both ends and dropped when nothing is left, while order, duplicates and
// inner spaces stay. " a , ,b\t, a " splits into " a ", " ", "b\t" and " a ", which leaves a, b,
// a.
TEST(ModPackListTest, SplitList) {
    using List = std::vector<std::string>;
    struct {
        char const* text;
        List expected;
    } const cases[] = {
        {" a , ,b\t, a ", {"a", "b", "a"}},
        {"", {}},
        {" , ,, ", {}},
        {"one", {"one"}},
        {"My Pack,\r\nOther", {"My Pack", "Other"}},
        {"a,b,", {"a", "b"}},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(quarvel::mod_packs::split_list(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The separator is a comma and one space. As split_list trims its entries, "A, B C" splits back
// into the same two names.
TEST(ModPackListTest, JoinList) {
    EXPECT_EQ(quarvel::mod_packs::join_list({"A", "B C"}), "A, B C");
    EXPECT_EQ(quarvel::mod_packs::join_list({}), "");
    EXPECT_EQ(quarvel::mod_packs::join_list({"solo"}), "solo");
}

TEST(ModPackListTest, OrderDefaults) {
    quarvel::mod_packs::Order const order;
    EXPECT_TRUE(order.order.empty());
    EXPECT_TRUE(order.disabled.empty());
    EXPECT_TRUE(order.loose_files);
    EXPECT_TRUE(order.builtin_on.empty());
}

// Case is ignored but spaces are not: "palvorn " gives -1, as does a name that is no zone.
TEST(BackdropZoneTest, FindZoneIgnoresCase) {
    struct {
        char const* name;
        int expected;
    } const cases[] = {
        {"palvorn", 6}, {"PALVORN", 6}, {"Ostrevel", 0}, {"dRAVEL", 1},
        {"Lunthar", 2}, {"vembric", 3}, {"orrisk", 4},   {"Gantrel", 5},
        {"Cycle", -1},  {"Plain", -1},  {"", -1},        {"palvorn ", -1},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(quarvel::backdrop_find_zone(c.name), c.expected) << '"' << c.name << '"';
    }
    // The table above reaches indices 0 to 6, so a count of seven means that it covers each zone.
    // A new zone needs a row there and a new count here.
    ASSERT_EQ(quarvel::backdrop_specs().size(), 7u);
    // The identifier of each zone finds its own index.
    for (std::size_t i = 0; i < quarvel::backdrop_specs().size(); ++i) {
        EXPECT_EQ(quarvel::backdrop_find_zone(quarvel::backdrop_specs()[i].name),
                  static_cast<int>(i));
    }
}

// Comparing whole vectors fixes the order and the number of the cheats as well as their spelling.
TEST(BuiltinCheatTest, IdentifiersAreTheSettingsNames) {
    std::vector<std::string> ids;
    for (quarvel::cheats::Cheat const& cheat : quarvel::cheats::builtin()) ids.push_back(cheat.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"rings", "speed", "sorvanerings"}));
}

}  // namespace
