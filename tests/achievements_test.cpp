// Award definitions, their evaluation over work RAM and the progress file.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/achievements.h"
#include "runtime/log.h"
#include "tests/support/child.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace aw = quarvel::achievements;
using quarvel::testing::read_file;
using quarvel::testing::TempDir;
using quarvel::testing::write_file;

// The set comes as a byte array and a separate length. Building the string from both means the
// array needs no zero at its end, and the cast is there because the string constructor takes char.
std::string builtin_text() {
    return std::string(reinterpret_cast<char const*>(quarvel::achievements_ini),
                       quarvel::achievements_ini_len);
}

// Uses EXPECT_TRUE because the ASSERT macros return from the enclosing function without a value,
// which a function returning a Tracker cannot compile. After a failed parse the caller still gets
// the tracker, with the parser's error shown in the failure.
aw::Tracker builtin_tracker() {
    aw::Tracker t;
    std::string err;
    EXPECT_TRUE(t.load_definitions_text(builtin_text(), &err)) << err;
    return t;
}

// Fixture behind the AchievementsTest alias. Tests written with TEST_F take the suite name from
// the alias, so a filter on AchievementsTest finds them.
class Quiet : public ::testing::Test {
protected:
    // Runs before each test body. The level is not put back afterwards, so it also holds for later
    // tests in the same process that don't set their own.
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};

using AchievementsTest = Quiet;

// ---- the built-in set ----

TEST_F(AchievementsTest, BuiltInTextParsesAsTabled) {
    std::string const text = builtin_text();
    for (char c : text) {
        // Where char is signed, byte 0x80 reads as -128 and would pass a plain "below 0x80" check.
        // The cast to unsigned char makes it 128, which fails as it should.
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << "the asset is ASCII";
        ASSERT_NE(c, '\r') << "the asset has LF line ends";
    }
    aw::Tracker t;
    std::string err;
    ASSERT_TRUE(t.load_definitions_text(text, &err)) << err;
    EXPECT_TRUE(err.empty());
    struct VarRow {
        char const* name;
        int width;
        std::uint32_t address;
    };
    // The middle number is a width code and not a byte count: 0 is byte, 1 is word and 2 is long.
    // "rings" with code 1 therefore covers two bytes, FFE008 and FFE009.
    constexpr VarRow kVars[] = {
        {"mode", 1, 0xFFDFDE},    {"zone", 1, 0xFFDFF2},    {"level", 1, 0xFFDFF4},
        {"rings", 1, 0xFFE008},   {"player", 1, 0xFFE038},  {"twyne", 1, 0xFFE03A},
        {"pad2", 0, 0xFFE05C},    {"idle", 1, 0xFFE052},    {"clock", 1, 0xFFE010},
        {"goal", 0, 0xFFFDC5},    {"tod", 1, 0xFFDFF6},     {"sorvane", 1, 0xFFE01A},
        {"prog_dq", 0, 0xFFDFFE}, {"prog_lq", 0, 0xFFDFFF}, {"prog_oz", 0, 0xFFE000},
        {"prog_vq", 0, 0xFFE001}, {"prog_oq", 0, 0xFFE002}, {"catcher", 1, 0xFFFDD0},
    };
    // The size check and the lookups below work as a pair. Eighteen distinct names found in a
    // table of eighteen entries leave no room for an extra variable, so a new line in the asset
    // needs a new row here.
    ASSERT_EQ(t.vars.size(), 18u);
    for (VarRow const& row : kVars) {
        ASSERT_TRUE(t.vars.contains(row.name)) << row.name;
        EXPECT_EQ(t.vars.at(row.name).width, row.width) << row.name;
        EXPECT_EQ(t.vars.at(row.name).address, row.address) << row.name;
    }
    // The order of the text: [vars] lines appear in the tabled order.
    std::size_t last = 0;
    // Checks the text itself, since looking names up in the table says nothing about their order.
    // The newline before the name ties the match to the start of a line, and the space after it
    // stops a name from matching the front of a longer one. Each position must lie beyond the
    // last, so two swapped lines fail.
    for (VarRow const& row : kVars) {
        std::size_t const at = text.find(std::string("\n") + row.name + " ");
        ASSERT_NE(at, std::string::npos) << row.name;
        EXPECT_GT(at, last) << row.name;
        last = at;
    }
    // The gate is six separate comparisons, each "mode != N", and they must hold together. A mode
    // such as 0x10, which is not in the list, lets evaluation go on, while 0x08 fails the second
    // comparison and stops it.
    ASSERT_EQ(t.require.size(), 6u);
    constexpr std::uint32_t kNotPlay[] = {0x00, 0x08, 0x38, 0x48, 0x60, 0x68};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(t.require[i].lhs.name, "mode");
        EXPECT_EQ(t.require[i].op, aw::kNotEqual);
        EXPECT_TRUE(t.require[i].rhs.literal);
        EXPECT_EQ(t.require[i].rhs.value, kNotPlay[i]);
    }
    struct AwardRow {
        char const* id;
        char const* title;
        char const* icon;
        int points;
    };
    // Rows stand in the order of the asset, because the loop below compares by index. The single
    // checks after it also use positions: 3 is rings_no_loss, 22 is clear_every_attraction and 24
    // is clear_with_everyone. Inserting a row before one of them means moving those numbers too.
    constexpr AwardRow kAwards[] = {
        {"rings_25", "POCKET FULL OF GOLD", "ring", 5},
        {"rings_50", "VASTEL RING FARE", "ring", 10},
        {"rings_100", "RING BANK", "ring", 25},
        {"rings_no_loss", "TIGHT GRIP", "ring", 20},
        {"clear_level", "THROUGH THE GOAL", "goal", 10},
        {"clear_fast", "BEAT THE CLOCK", "clock", 25},
        {"clear_no_loss", "NOT A SCRATCH", "goal", 30},
        {"clear_night", "NIGHT SHIFT", "clock", 10},
        {"clear_morning", "EARLY BIRD", "clock", 10},
        {"level_3", "HALFWAY THROUGH THE RIDE", "place", 10},
        {"level_5", "LAST STOP", "place", 15},
        {"done_dravel", "WEED KILLER", "boss", 25},
        {"done_lunthar", "END OF THE LINE", "boss", 25},
        {"done_orrisk", "STANDING OVATION", "boss", 25},
        {"done_vembric", "TOP OF THE TOWER", "boss", 25},
        {"done_ostrevel", "HIGH TIDE", "boss", 25},
        {"final_battle", "THE LAST ATTRACTION", "boss", 30},
        {"sorvane_ring", "A RING OF SORVANE", "sorvane", 20},
        {"sorvane_rings_3", "HALF THE SET", "sorvane", 25},
        {"sorvane_rings_6", "EVERY COLOUR", "sorvane", 50},
        {"bonus_stage", "INTO THE TUBE", "ring", 10},
        {"two_players", "BOUND TOGETHER", "team", 15},
        {"clear_every_attraction", "WORLD TOUR", "place", 30},
        {"clear_as_everyone", "THE WHOLE TEAM", "team", 40},
        {"clear_with_everyone", "NOBODY LEFT BEHIND", "team", 30},
        {"clear_30s", "SPEED DEMON", "clock", 40},
        {"clear_100_rings", "RING HOARDER", "ring", 30},
        {"ending", "CURTAIN CALL", "boss", 50},
    };
    // Has to be an ASSERT: with fewer awards the loop would index past the end of the vector.
    ASSERT_EQ(t.achievements.size(), 28u);
    for (std::size_t i = 0; i < 28; ++i) {
        aw::Achievement const& a = t.achievements[i];
        EXPECT_EQ(a.id, kAwards[i].id);
        EXPECT_EQ(a.title, kAwards[i].title);
        EXPECT_EQ(a.icon, kAwards[i].icon);
        EXPECT_EQ(a.points, kAwards[i].points) << a.id;
        EXPECT_FALSE(a.description.empty()) << a.id;
        EXPECT_FALSE(a.when.empty()) << a.id;
    }
    // The sum of the points column above, so a change to an award's points has to be made in both
    // places.
    EXPECT_EQ(t.points_total(), 665);
    EXPECT_EQ(t.achievements[22].collect, "zone");
    EXPECT_EQ(t.achievements[22].count, 5);
    EXPECT_EQ(t.achievements[24].count, 7);
    EXPECT_EQ(t.achievements[3].start.size(), 1u);
    EXPECT_EQ(t.achievements[3].fail.size(), 1u);
    // The failing condition compares a variable with its own value from the previous update, which
    // is how a loss is noticed. The flag must be on the right-hand operand.
    EXPECT_TRUE(t.achievements[3].fail[0].rhs.prev);
}

// ---- the parser ----

struct ErrorCase {
    // One bad definition text and the whole sentence expected for it. The name appears only in
    // failure messages.
    char const* name;
    char const* text;
    char const* error;
};

// Shared opening for texts that need variables. It ends with a newline so that a section can be
// appended directly, and a text may open [vars] a second time after it to add more names.
constexpr char kVarsHead[] = "[vars]\nrings = word FFE008\nclock = word FFE010\n";

TEST_F(AchievementsTest, EveryErrorSentence) {
    // The texts in the sentences show where the parser cut the line. In "rings =< 5" no "<=" is
    // found, so the cut falls at "<" and the left side is "rings =", which is no variable. In
    // "rings >= 25 and" nothing follows the last word, so it stays on the right side as "25 and".
    constexpr ErrorCase kCases[] = {
        {"no equals", "[vars]\nrings word FFE008\n", "expected key = value: rings word FFE008"},
        {"rules key", "[rules]\nneeds = 1 == 1\n", "unknown key 'needs' in [rules]"},
        {"require list", "[rules]\nrequire = nothing\n", "require: no comparison in 'nothing'"},
        {"vars one word", "[vars]\nx = word\n", "expected '<byte|word|long> <address>' for x"},
        {"vars three words", "[vars]\nx = word 10 20\n",
         "expected '<byte|word|long> <address>' for x"},
        {"width", "[vars]\nx = Quad 10\n", "unknown width 'Quad'"},
        {"dollar address", "[vars]\nx = byte $10\n", "bad address '$10'"},
        {"outside", "points = 5\n", "value outside a section: points = 5"},
        {"other section before awards", "[misc]\npoints = 5\n",
         "value outside a section: points = 5"},
        {"award key", "[Achievement A]\nwhen = 1 == 1\nColour = red\n", "unknown key 'Colour'"},
        {"collect unknown", "[Achievement A]\nwhen = 1 == 1\ncollect = zone\ncount = 2\n",
         "A: unknown variable 'zone' to collect"},
        {"bad when", "[Achievement A]\nwhen = rings >= 25\n", "A: unknown variable 'rings'"},
        {"bad start", "[Achievement A]\nwhen = 1 == 1\nstart = x\n", "A: no comparison in 'x'"},
        {"bad fail", "[Achievement A]\nwhen = 1 == 1\nstart = 1 == 1\nfail = q > 1\n",
         "A: unknown variable 'q'"},
        {"no when", "[Achievement A]\npoints = 5\n", "A: no 'when' conditions"},
        {"fail without start", "[Achievement A]\nwhen = 1 == 1\nfail = 1 == 1\n",
         "A: 'fail' without 'start'"},
        {"count without collect", "[Achievement A]\nwhen = 1 == 1\ncount = 3\n",
         "A: 'collect' and 'count' go together"},
        {"single equals", "[Achievement A]\nwhen = rings = 5\n", "A: no comparison in 'rings = 5'"},
        {"ends in and", "[vars]\nrings = word FFE008\n[Achievement A]\nwhen = rings >= 25 and\n",
         "A: unknown variable '25 and'"},
        {"equals before less", "[vars]\nrings = word FFE008\n[Achievement A]\nwhen = rings =< 5\n",
         "A: unknown variable 'rings ='"},
        {"prev of nothing", "[Achievement A]\nwhen = prev() == 1\n",
         "A: unknown variable 'prev()'"},
        {"prev of unknown", "[Achievement A]\nwhen = PREV( foo ) == 1\n",
         "A: unknown variable 'foo'"},
        {"0x alone is a name", "[Achievement A]\nwhen = 0x == 1\n", "A: unknown variable '0x'"},
        {"0xG is a name", "[Achievement A]\nwhen = 0xG == 1\n", "A: unknown variable '0xG'"},
    };
    for (ErrorCase const& c : kCases) {
        // A new tracker for each case, so that variables and awards parsed from one text cannot
        // change the outcome of the next.
        aw::Tracker t;
        std::string err;
        EXPECT_FALSE(t.load_definitions_text(c.text, &err)) << c.name;
        EXPECT_EQ(err, c.error) << c.name;
        // Without an error text the result is the same.
        aw::Tracker quiet;
        // The error pointer may be null. The load must still report failure through its return
        // value, since some callers have no use for the sentence.
        EXPECT_FALSE(quiet.load_definitions_text(c.text, nullptr)) << c.name;
    }
}

TEST_F(AchievementsTest, CountLimitsAndTheFirstErrorWins) {
    std::string const head = kVarsHead;
    aw::Tracker t;
    std::string err;
    // The upper limit fits the collected set, which is a 64-bit mask with one bit for each value
    // from 0 to 63. A count of 65 could not be reached.
    EXPECT_FALSE(t.load_definitions_text(
        head + "[Achievement A]\nwhen = 1 == 1\ncollect = rings\ncount = 65\n", &err));
    EXPECT_EQ(err, "A: 'count' is 1 to 64");
    // Cleared between loads so that a sentence left by the previous one cannot pass for the result
    // of the next.
    err.clear();
    EXPECT_FALSE(
        t.load_definitions_text(head + "[Achievement A]\nwhen = 1 == 1\ncollect = rings\n", &err));
    EXPECT_EQ(err, "A: 'collect' and 'count' go together");
    err.clear();
    // A negative count is treated as given but out of range. It gets the range sentence and not
    // the one about a missing partner.
    EXPECT_FALSE(t.load_definitions_text(
        head + "[Achievement A]\nwhen = 1 == 1\ncollect = rings\ncount = -2\n", &err));
    EXPECT_EQ(err, "A: 'count' is 1 to 64");
    // Two errors: the first one's text; the later lines and awards are parsed.
    err.clear();
    // A failed load still fills the tracker. Award A keeps "rings >= 1" and loses only "nope", and
    // B is parsed in full. Callers must go by the return value, because a non-empty award list
    // does not mean success. The tracker has been through several loads by now, so the size of 2
    // also shows that a load replaces the awards of the one before.
    EXPECT_FALSE(t.load_definitions_text(
        head + "bogus line\n[Achievement A]\nwhen = rings >= 1\nwhen = nope\n"
               "[Achievement B]\nid = b\npoints = 7\nwhen = clock == 0\n",
        &err));
    EXPECT_EQ(err, "expected key = value: bogus line") << err;
    ASSERT_EQ(t.achievements.size(), 2u);
    EXPECT_EQ(t.achievements[0].when.size(), 1u);
    EXPECT_EQ(t.achievements[1].id, "b");
    EXPECT_EQ(t.achievements[1].points, 7);
    // 64 is allowed.
    err.clear();
    EXPECT_TRUE(t.load_definitions_text(
        head + "[Achievement A]\nwhen = 1 == 1\ncollect = rings\ncount = 64\n", &err))
        << err;
}

TEST_F(AchievementsTest, LinesCommentsSectionsAndKeys) {
    // One text for many rules. Section names, widths and award keys are matched in any case, while
    // variable names keep theirs. An address may carry 0x or not. A comment may follow a value
    // with no space, as in "12; remark". The word Achievement needs no space before the title.
    std::string const text =
        "  ; a comment\n# another\n[VARS]\nRings = Word 0xFFE008 ; mixed case kept\n"
        "clock = LONG ffe010\nhigh = byte 1FFFF10\n007 = byte FF0000\n"
        "[Achievement  First One ]\nID = first\nICON = RING\n"
        "description = Cut here # not this\npoints = 12; remark\n"
        "when = Rings >= 25 AND clock<=prev(clock) and 0x10 > 010\n"
        "when = high != 0\n"
        "[ACHIEVEMENTSecond]\nwhen = +5 == 5\n"
        "[other]\npoints = 3\n"
        "[achievement]\nwhen = 1 == 1\n"
        "[Achievement No Id]\nwhen = Rings == 4294967296 and clock == 0xFFFFFFFFF\n";
    aw::Tracker t;
    std::string err;
    ASSERT_TRUE(t.load_definitions_text(text, &err)) << err;
    ASSERT_EQ(t.vars.size(), 4u);
    EXPECT_TRUE(t.vars.contains("Rings"));
    // The lookup is exact, so a condition has to spell the name as the [vars] line does.
    EXPECT_FALSE(t.vars.contains("rings"));
    EXPECT_EQ(t.vars.at("Rings").address, 0xFFE008u);
    EXPECT_EQ(t.vars.at("clock").width, 2);
    EXPECT_EQ(t.vars.at("clock").address, 0xFFE010u);
    // Seven hexadecimal digits are kept as they are. Cutting an address down to the work RAM block
    // happens when it is read, not when it is parsed.
    EXPECT_EQ(t.vars.at("high").address, 0x1FFFF10u);
    ASSERT_EQ(t.achievements.size(), 4u);
    aw::Achievement const& a = t.achievements[0];
    EXPECT_EQ(a.title, "First One");
    EXPECT_EQ(a.id, "first");
    // The icon name is lowered while parsing, so RING in the text equals "ring" here. Title and
    // description keep their case.
    EXPECT_EQ(a.icon, "ring");
    EXPECT_EQ(a.description, "Cut here");
    EXPECT_EQ(a.points, 12);
    // Several "when" lines add up: three comparisons from the first line and one from the second.
    // They form one list in the order written.
    ASSERT_EQ(a.when.size(), 4u);
    EXPECT_EQ(a.when[0].lhs.name, "Rings");
    EXPECT_EQ(a.when[0].op, aw::kAtLeast);
    EXPECT_EQ(a.when[0].rhs.value, 25u);
    EXPECT_EQ(a.when[1].op, aw::kAtMost);
    EXPECT_TRUE(a.when[1].rhs.prev);
    EXPECT_EQ(a.when[1].rhs.name, "clock");
    // 0x10 is hexadecimal and gives 16, while 010 on the other side gives 10, so the condition
    // reads 16 > 10.
    EXPECT_EQ(a.when[2].lhs.value, 16u);
    EXPECT_EQ(a.when[2].rhs.value, 10u) << "a leading zero is still decimal";
    EXPECT_EQ(a.when[3].lhs.name, "high");
    EXPECT_EQ(t.achievements[1].title, "Second");
    EXPECT_EQ(t.achievements[1].when[0].lhs.value, 5u);
    // Keys under [other] belong to the last award.
    EXPECT_EQ(t.achievements[1].points, 3);
    EXPECT_EQ(t.achievements[2].title, "");
    // With neither a title nor an id line, both stay empty and the award is still added.
    EXPECT_EQ(t.achievements[2].id, "");
    aw::Achievement const& last = t.achievements[3];
    // Without an id line the title serves as the id, so renaming such an award also changes the
    // key its progress is stored under.
    EXPECT_EQ(last.id, "No Id");
    // 4294967296 is 2 to the power 32, one more than the largest value that fits. Wrapping would
    // have turned it into 0 and made the condition true for an empty counter.
    EXPECT_EQ(last.when[0].rhs.value, 4294967295u) << "beyond 32 bits clamps";
    EXPECT_EQ(last.when[1].rhs.value, 4294967295u);
}

TEST_F(AchievementsTest, OperatorOrderAndNumberForms) {
    // Default entries are enough here because parsing only looks the names up. "007" is a variable
    // on purpose, to show that the number reading is tried before the name.
    aw::Vars vars{{"a", {}}, {"007", {}}};
    struct Case {
        char const* text;
        std::int32_t op;
        bool lhs_literal;
        std::uint32_t lhs_value;
        std::uint32_t rhs_value;
    };
    // The rows "-1" and "prev(5)" pin two quiet rules. A negative number wraps to its unsigned
    // 32-bit value, 4294967295, and prev around a number is just that number. Where the right side
    // is the variable a, the last column is not compared.
    constexpr Case kCases[] = {
        {"a<=5", aw::kAtMost, false, 0, 5},
        {"a>=5", aw::kAtLeast, false, 0, 5},
        {"a<5", aw::kBelow, false, 0, 5},
        {"a>5", aw::kAbove, false, 0, 5},
        {"a!=5", aw::kNotEqual, false, 0, 5},
        {"1 < 2 == 3", aw::kEqual, false, 0, 3},  // "==" is searched first: lhs "1 < 2" fails
        {"-1 == a", aw::kEqual, true, 4294967295u, 0},
        {"0XfF == a", aw::kEqual, true, 255, 0},
        {"007 == a", aw::kEqual, true, 7, 0},  // an all-digit name is a number
        {"prev(5) == a", aw::kEqual, true, 5, 0},
    };
    for (Case const& c : kCases) {
        std::vector<aw::Condition> out;
        std::string err;
        bool const ok = aw::parse_conditions(c.text, vars, &out, &err);
        // The one row that must fail is picked out by its text. It goes through std::string
        // because comparing two char pointers would compare addresses and not characters.
        if (std::string(c.text) == "1 < 2 == 3") {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, "unknown variable '1 < 2'");
            continue;
        }
        ASSERT_TRUE(ok) << c.text << ": " << err;
        ASSERT_EQ(out.size(), 1u) << c.text;
        EXPECT_EQ(out[0].op, c.op) << c.text;
        EXPECT_EQ(out[0].lhs.literal, c.lhs_literal) << c.text;
        if (c.lhs_literal) {
            EXPECT_EQ(out[0].lhs.value, c.lhs_value) << c.text;
        }
        if (out[0].rhs.literal) {
            EXPECT_EQ(out[0].rhs.value, c.rhs_value) << c.text;
        }
    }
    // A bad comparison keeps those before it.
    std::vector<aw::Condition> out;
    std::string err;
    EXPECT_FALSE(aw::parse_conditions("a == 1 And a == 2 and zz == 3", vars, &out, &err));
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(err, "unknown variable 'zz'");
}

// Where a list splits: " and " in any case with one space on each side, found
// from space to space; a word that only starts with "and", or a final "and"
// with nothing after it, is part of a comparison.
TEST_F(AchievementsTest, ConditionJointsInAnyCaseAndNowhereElse) {
    aw::Vars vars{{"a", {}}, {"andy", {}}};
    struct Case {
        char const* text;
        std::size_t conditions;  // parsed before the end or the first error
        char const* error;       // "" when the list parses
    };
    // The count column shows how far the parse got. "a == 1 and " has a complete joint, so one
    // condition is stored before the empty rest fails. "a == 1 and" has none, so the whole text is
    // one comparison and nothing is stored. A tab before "and" makes no joint either.
    constexpr Case kCases[] = {
        {"a == 1 aNd a == 2 AnD a == 3", 3, ""},
        {"a == 1  and  a == 2", 2, ""},   // the extra spaces are trimmed
        {"a == 1 and andy == 2", 2, ""},  // a name may start with "and"
        {"andy == 1 andy == 2", 0, "unknown variable '1 andy == 2'"},
        {"a == 1 and", 0, "unknown variable '1 and'"},
        {"a == 1 and ", 1, "no comparison in ''"},  // a joint, then nothing
        {"a == 1\tand a == 2", 0, "unknown variable '1\tand a == 2'"},
    };
    for (Case const& c : kCases) {
        std::vector<aw::Condition> out;
        std::string err;
        bool const ok = aw::parse_conditions(c.text, vars, &out, &err);
        // An empty expected sentence stands for success, so one column drives both the return
        // value and the message.
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.text;
        EXPECT_EQ(out.size(), c.conditions) << c.text;
        EXPECT_EQ(err, c.error) << c.text;
    }
    // In a file the first ';' or '#' starts the comment, whichever comes first.
    aw::Tracker t;
    std::string err;
    // In the "when" line the semicolon comes first and hides "and a == 2", which leaves one
    // condition. In the description the hash comes first.
    ASSERT_TRUE(
        t.load_definitions_text("[vars]\na = byte 0 # x ; y\n[Achievement One]\n"
                                "when = a == 1 ; and a == 2 # z\n"
                                "description = d # and ; more\n",
                                &err))
        << err;
    ASSERT_EQ(t.achievements.size(), 1u);
    EXPECT_EQ(t.achievements[0].when.size(), 1u);
    EXPECT_EQ(t.achievements[0].description, "d");
}

// A line of `count` comparisons joined by " and " and " AND ", taking the
// operators in turn, so that the parse meets both found and failed searches.
constexpr char const* kLineOps[] = {"==", "!=", ">=", "<"};
// Parallel to kLineOps: entry i here is the code parsed from entry i there. Both are indexed by i
// % 4, so they must keep the same length and order.
constexpr std::int32_t kLineOpCodes[] = {aw::kEqual, aw::kNotEqual, aw::kAtLeast, aw::kBelow};

// Gives the same text for the same count, so the test can work out each operator and number from
// the index alone.
std::string condition_line(std::size_t count) {
    std::string text;
    // Eleven characters is the upper bound for one entry: five for the joint and six for "a == 1".
    // Every fourth entry uses "<" and takes ten. For 90,000 entries that reserves 990,000
    // characters for a text of 967,495.
    text.reserve(count * 11);
    for (std::size_t i = 0; i < count; ++i) {
        // The first comparison has no joint before it. After that, odd entries are preceded by "
        // AND " and even ones by " and ", so the search meets both cases through the whole line.
        if (i > 0) text += i % 2 == 0 ? " and " : " AND ";
        text += std::string("a ") + kLineOps[i % 4] + " " + std::to_string(i % 10);
    }
    return text;
}

// A user's file may hold one very long line; its conditions parse with work
// that grows with the line, not with its square. The parser counts the
// characters it scans; the time is the benchmark's to show.
TEST_F(AchievementsTest, AVeryLongLineOfConditionsParsesInLinearWork) {
    aw::Vars vars{{"a", {}}};
    constexpr std::size_t kConditions = 90'000;
    std::string const text = condition_line(kConditions);
    // Guards the test itself: if the generator were shortened, the bounds below would no longer be
    // tried on a line of nearly a million characters.
    ASSERT_GE(text.size(), 950'000u);
    std::vector<aw::Condition> out;
    std::string err;
    std::size_t examined = 0;
    // The last argument is optional and receives the number of characters scanned. Counting work
    // in place of time makes the result the same on slow and fast machines.
    bool const ok = aw::parse_conditions(text, vars, &out, &err, &examined);
    ASSERT_TRUE(ok) << err;
    ASSERT_EQ(out.size(), kConditions);
    // The last entry has index 89,999, so its number is 9. Together with the size check this shows
    // that the end of the line was reached.
    EXPECT_EQ(out.back().rhs.value, (kConditions - 1) % 10);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i].op, kLineOpCodes[i % 4]) << "comparison " << i;

    // Every character is looked at, and only a few times over. A parse that
    // searched the rest of the line once per comparison would scan about
    // kConditions / 2 times the line's length.
    EXPECT_GE(examined, text.size());
    // A fixed factor, about 7.7 million characters for this line. It leaves room for several
    // searches over the same stretch, yet lies far below what a rescan of the rest for each
    // comparison would cost.
    EXPECT_LE(examined, 8 * text.size());
    // A line a hundredth as long costs as much per character.
    std::string const short_line = condition_line(kConditions / 100);
    // 900 conditions, 9,670 characters. A separate vector and counter keep the results of the long
    // line for the comparison and for the error check below.
    std::vector<aw::Condition> short_out;
    std::size_t short_examined = 0;
    ASSERT_TRUE(aw::parse_conditions(short_line, vars, &short_out, &err, &short_examined)) << err;
    double const per_character = static_cast<double>(examined) / static_cast<double>(text.size());
    double const short_per_character =
        static_cast<double>(short_examined) / static_cast<double>(short_line.size());
    // Compares the cost per character, since the totals differ by a factor of about a hundred
    // anyway. Linear work gives nearly equal ratios, and the 2 percent covers the small effect of
    // the line ends. Work that grew with the square would make the first ratio about a hundred
    // times the second.
    EXPECT_LT(per_character, 1.02 * short_per_character)
        << examined << " for " << text.size() << " characters, " << short_examined << " for "
        << short_line.size();

    // The first error still stops it, with those before it kept.
    out.clear();
    // Two bad pieces are appended. "q" has no comparison and would give a different sentence, so
    // the text about zz shows that the earlier error is the one reported.
    EXPECT_FALSE(aw::parse_conditions(text + " and zz == 3 and q", vars, &out, &err));
    EXPECT_EQ(out.size(), kConditions);
    EXPECT_EQ(err, "unknown variable 'zz'");
}

TEST_F(AchievementsTest, EmptyOrCommentOnlyFilesLoadAndUnreadableFilesAreNamed) {
    aw::Tracker t;
    std::string err;
    EXPECT_TRUE(t.load_definitions_text("", &err));
    EXPECT_TRUE(t.load_definitions_text("; nothing\n\n# here\n", &err));
    EXPECT_TRUE(err.empty());
    EXPECT_TRUE(t.achievements.empty());
    TempDir dir("achievements_defs");
    std::string const missing = (dir.path() / "none.ini").string();
    // The tracker was empty up to here. It gets the built-in set first, so that the count of 28
    // after the failed open can show that nothing was cleared.
    t = builtin_tracker();
    EXPECT_FALSE(t.load_definitions(missing, &err));
    EXPECT_EQ(err, "cannot open " + missing);
    EXPECT_EQ(t.achievements.size(), 28u) << "a file that cannot be opened leaves the tracker";
    std::string const file = (dir.path() / "mine.ini").string();
    write_file(file, std::string(kVarsHead) + "[Achievement X]\nwhen = rings == 1\n");
    err.clear();
    EXPECT_TRUE(t.load_definitions(file, &err)) << err;
    // A load that succeeds replaces the set: the 28 awards are gone and only the one from the file
    // is left.
    EXPECT_EQ(t.achievements.size(), 1u);
    // A binary file does not crash the parser.
    std::string binary;
    // 131 is odd, so each run of 256 steps gives every byte value once, in a scattered order. The
    // 4096 bytes hold sixteen of each, among them zeros, line ends and brackets. What the parser
    // returns for this doesn't matter, only that it comes back.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    err.clear();
    (void)t.load_definitions_text(binary, &err);
}

// ---- evaluation ----

struct Ram {
    // The 64 KB of work RAM, zeroed at the start. Addresses are written in full as in the
    // definitions and cut to their low 16 bits, so 0xFFE008 lands at index 0xE008.
    std::array<std::uint8_t, 0x10000> bytes{};
    void w16(std::uint32_t address, std::uint16_t v) {
        // High byte first, the order in which the tracker reads a word. 0x1234 is stored as 0x12
        // and then 0x34. The mask on the second byte keeps the index inside the array for a word
        // at the last address.
        bytes[address & 0xFFFF] = static_cast<std::uint8_t>(v >> 8);
        bytes[(address + 1) & 0xFFFF] = static_cast<std::uint8_t>(v);
    }
    void w8(std::uint32_t address, std::uint8_t v) { bytes[address & 0xFFFF] = v; }
};

// Runs a tracker over its own RAM, one update per frame, and records unlocked ids in the order of
// the callbacks. A test changes the RAM, calls frame() and compares the list. The list is not
// emptied between frames, so an id reported twice would show up twice.
struct Frames {
    aw::Tracker tracker;
    Ram ram;
    std::vector<std::string> unlocked;
    void frame() {
        tracker.update_memory(ram.bytes.data(), ram.bytes.size(),
                              [this](aw::Achievement const& a) { unlocked.push_back(a.id); });
    }
    // Returns a reference into the tracker's award list, so it must not be kept across a new load
    // of definitions.
    aw::Achievement const& award(std::string const& id) const {
        for (aw::Achievement const& a : tracker.achievements)
            if (a.id == id) return a;
        // A reference has to refer to something even when the id is unknown. The static empty
        // award outlives the call, and the added failure marks the test as failed without stopping
        // it.
        static aw::Achievement const none;
        ADD_FAILURE() << "no award " << id;
        return none;
    }
};

TEST_F(AchievementsTest, FirstUpdateOnlyStoresAndRequireGates) {
    Frames r;
    r.tracker = builtin_tracker();
    r.ram.w16(0xFFDFDE, 0x10);  // a play mode
    r.ram.w16(0xFFE008, 25);
    // Taken before the frames and again after them. The unlock time has to fall between the two,
    // which holds even if the clock ticks over to the next second during the test.
    std::uint64_t const before = static_cast<std::uint64_t>(std::time(nullptr));
    r.frame();
    EXPECT_TRUE(r.unlocked.empty());
    EXPECT_TRUE(r.tracker.has_previous);
    EXPECT_EQ(r.tracker.previous.at("rings"), 25u);
    r.frame();
    // The second update sees the same values as the first and unlocks. The condition asks only
    // that the count is high enough, not that it has just risen, so what held the award back was
    // the missing previous value.
    ASSERT_EQ(r.unlocked, std::vector<std::string>{"rings_25"});
    std::uint64_t const after = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_GE(r.award("rings_25").unlocked_at, before);
    EXPECT_LE(r.award("rings_25").unlocked_at, after);
    r.frame();
    EXPECT_EQ(r.unlocked.size(), 1u) << "one callback per unlock";
    // The title screen: nothing evaluated, values still stored.
    r.ram.w16(0xFFDFDE, 0x08);
    r.ram.w16(0xFFE008, 50);
    // Two frames, so that neither the first-update rule nor a missing previous value can explain
    // why rings_50 stays locked. Only the mode does.
    r.frame();
    r.frame();
    EXPECT_EQ(r.unlocked.size(), 1u);
    EXPECT_EQ(r.tracker.previous.at("rings"), 50u);
    // forget_previous: the next update stores only.
    r.ram.w16(0xFFDFDE, 0x10);
    r.tracker.forget_previous();
    EXPECT_FALSE(r.tracker.has_previous);
    r.frame();
    EXPECT_EQ(r.unlocked.size(), 1u);
    r.frame();
    EXPECT_EQ(r.unlocked.back(), "rings_50");
    EXPECT_EQ(r.tracker.unlocked_count(), 2u);
    // 5 for rings_25 and 10 for rings_50.
    EXPECT_EQ(r.tracker.points_earned(), 15);
}

TEST_F(AchievementsTest, TightGripStartAndFail) {
    Frames r;
    std::string err;
    ASSERT_TRUE(r.tracker.load_definitions_text(
        std::string(kVarsHead) +
            "[Achievement TIGHT GRIP]\nid = grip\nstart = clock == 0\nfail = rings < prev(rings)\n"
            "when = rings >= 40 and clock != 0\n",
        &err))
        << err;
    // Each call is exactly one update with both values in place, so the arguments of one call are
    // the previous values of the next.
    auto set = [&](std::uint16_t clock, std::uint16_t rings) {
        r.ram.w16(0xFFE010, clock);
        r.ram.w16(0xFFE008, rings);
        r.frame();
    };
    // Stays valid for the whole sequence because this tracker loads no definitions after this
    // point.
    aw::Achievement const& a = r.tracker.achievements[0];
    set(5, 10);  // stores only
    set(5, 10);
    EXPECT_FALSE(a.started) << "not started while the clock is not 0";
    set(0, 10);
    EXPECT_TRUE(a.started);
    set(1, 20);
    EXPECT_TRUE(a.started);
    set(2, 15);  // a drop disarms
    // 15 is less than the 20 of the call before, so the fail condition holds and the run ends.
    EXPECT_FALSE(a.started);
    set(3, 45);
    // 45 rings with a running clock meet the "when" line, but the run ended one frame earlier. An
    // award with a start condition unlocks only while its run is on.
    EXPECT_TRUE(r.unlocked.empty()) << "disarmed until the clock reads 0 again";
    set(0, 30);  // fail and start both hold: armed again
    set(0, 20);
    // Both calls before this were drops, 45 to 30 and 30 to 20, with the clock at 0. Start has to
    // win over fail in the same frame, otherwise a reset of the rings at the beginning of a level
    // would leave the award disarmed.
    EXPECT_TRUE(a.started);
    set(4, 40);
    EXPECT_EQ(r.unlocked, std::vector<std::string>{"grip"});
    // forget_previous and loading clear the run.
    Frames s;
    ASSERT_TRUE(s.tracker.load_definitions_text(
        std::string(kVarsHead) +
            "[Achievement G]\nstart = clock == 0\nwhen = rings >= 40 and clock != 0\n",
        &err));
    // The RAM is all zero, so the clock reads 0. The first frame only stores values and the second
    // starts the run.
    s.frame();
    s.frame();
    EXPECT_TRUE(s.tracker.achievements[0].started);
    s.tracker.forget_previous();
    EXPECT_FALSE(s.tracker.achievements[0].started);
}

TEST_F(AchievementsTest, RequireFalseKeepsRunsAsTheyAre) {
    Frames r;
    std::string err;
    ASSERT_TRUE(r.tracker.load_definitions_text(
        std::string(kVarsHead) +
            "[vars]\nmode = word FFDFDE\n[rules]\nrequire = mode != 8\n"
            "[Achievement G]\nstart = clock == 0\nfail = rings < prev(rings)\nwhen = rings > 99\n",
        &err))
        << err;
    r.frame();
    r.frame();
    ASSERT_TRUE(r.tracker.achievements[0].started);
    r.ram.w16(0xFFDFDE, 8);
    // The clock leaves 0 so that the start condition can't arm the run again and hide a wrong
    // disarm. The rings go to 5 in this frame so that going back to 0 in the next one is a drop.
    r.ram.w16(0xFFE010, 3);
    r.ram.w16(0xFFE008, 5);
    r.frame();
    r.ram.w16(0xFFE008, 0);
    r.frame();
    EXPECT_TRUE(r.tracker.achievements[0].started) << "no transition while require fails";
}

TEST_F(AchievementsTest, CollectSets) {
    Frames r;
    std::string err;
    ASSERT_TRUE(r.tracker.load_definitions_text(
        "[vars]\nzone = word FFDFF2\ngoal = byte FFFDC5\n"
        "[Achievement TOUR]\nid = tour\nwhen = goal == 0xFF and prev(goal) != 0xFF\n"
        "collect = zone\ncount = 5\n",
        &err))
        << err;
    aw::Achievement const& a = r.tracker.achievements[0];
    // Makes one visit to a goal. The frame with 0 sets the previous value and the frame with 0xFF
    // gives the edge the "when" line asks for, so the condition holds once per call. Without the
    // first frame a second visit would show no edge.
    auto goal_at = [&](std::uint16_t zone) {
        r.ram.w16(0xFFDFF2, zone);
        r.ram.w8(0xFFFDC5, 0);
        r.frame();
        r.ram.w8(0xFFFDC5, 0xFF);
        r.frame();
    };
    goal_at(3);
    // Value n is kept as bit n, so zone 3 gives 8.
    EXPECT_EQ(a.seen, 1ull << 3);
    EXPECT_TRUE(r.tracker.progress_dirty);
    // The tracker raises this flag when the set grows. It is lowered by hand here so that the next
    // check can tell whether the repeated value raised it again.
    r.tracker.progress_dirty = false;
    goal_at(3);
    EXPECT_EQ(aw::Tracker::seen(a), 1) << "the same value twice collects once";
    EXPECT_FALSE(r.tracker.progress_dirty);
    goal_at(64);
    goal_at(200);
    EXPECT_EQ(aw::Tracker::seen(a), 1) << "64 and up never count";
    goal_at(0);
    goal_at(1);
    goal_at(2);
    EXPECT_TRUE(r.unlocked.empty());
    EXPECT_EQ(aw::Tracker::seen(a), 4);
    // 63 is the highest bit of the mask and the fifth value after 3, 0, 1 and 2. The award unlocks
    // in the frame that completes the count.
    goal_at(63);
    EXPECT_EQ(r.unlocked, std::vector<std::string>{"tour"}) << "unlocks on the last value";
    EXPECT_TRUE(a.unlocked);
}

TEST_F(AchievementsTest, ReadsPastTheBlockGiveZero) {
    aw::Tracker t;
    std::uint8_t block[4] = {0x12, 0x34, 0x56, 0x78};
    // The braces hold the width code and the address. Bytes are combined high first, so 0x12 and
    // 0x34 read as 0x1234.
    EXPECT_EQ(t.read(block, 4, {1, 0xFF0000}), 0x1234u);
    EXPECT_EQ(t.read(block, 4, {2, 0x10000}), 0x12345678u) << "only the low 16 bits count";
    EXPECT_EQ(t.read(block, 4, {0, 0xFF0003}), 0x78u);
    // The word starts at the last byte of the block. 0x78 becomes the high half and the byte
    // beyond the end counts as 0. The bytes that exist keep their place, so the result is not
    // 0x78.
    EXPECT_EQ(t.read(block, 4, {1, 0xFF0003}), 0x7800u);
    EXPECT_EQ(t.read(block, 4, {2, 0xFF0002}), 0x56780000u);
    EXPECT_EQ(t.read(block, 4, {0, 0xFF0009}), 0u);
    std::vector<std::uint8_t> ram(0x10000, 0);
    ram[0xFFFF] = 0xAB;
    // A marker at the start of the block. If reads wrapped round, the word at the last address
    // would come out as 0xABCD.
    ram[0] = 0xCD;
    EXPECT_EQ(t.read(ram.data(), ram.size(), {1, 0xFFFFFF}), 0xAB00u) << "no wrap to the start";
    EXPECT_EQ(t.read(ram.data(), ram.size(), {2, 0xFFFFFE}), 0x00AB0000u);
}

TEST_F(AchievementsTest, NoAwardsStoresNothing) {
    aw::Tracker t;
    ASSERT_TRUE(t.load_definitions_text("[vars]\nx = byte 0\n", nullptr));
    std::uint8_t block[2] = {};
    // With a variable but no awards the update does nothing, so the null callback is not reached
    // and no previous values are kept.
    t.update_memory(block, 2, nullptr);
    EXPECT_FALSE(t.has_previous);
    EXPECT_TRUE(t.previous.empty());
}

// ---- progress ----

TEST_F(AchievementsTest, ProgressFixtureLoadsAndSavesBack) {
    TempDir dir("achievements_progress");
    std::string const path = (dir.path() / "achievements.ini").string();
    // Three kinds of line: an unlocked award with its time, the collected set of an award still
    // locked, and a key that belongs to no award.
    write_file(path, "rings_25 = 100\nclear_every_attraction.seen = 0x15\n  other_id = 5  \n");
    aw::Tracker t = builtin_tracker();
    ASSERT_TRUE(t.load_progress(path));
    EXPECT_TRUE(t.achievements[0].unlocked);
    EXPECT_EQ(t.achievements[0].unlocked_at, 100u);
    EXPECT_EQ(t.achievements[22].seen, 0x15u);
    // 0x15 is 10101 in binary, which has bits 0, 2 and 4 set and so stands for three collected
    // values. The award needs five and stays locked.
    EXPECT_EQ(aw::Tracker::seen(t.achievements[22]), 3);
    EXPECT_FALSE(t.achievements[22].unlocked);
    // A line with an unknown id is kept so that a later save can write it back, trimmed of the
    // spaces around it. Progress for awards that these definitions lack is not lost that way.
    ASSERT_EQ(t.kept_lines, std::vector<std::string>{"other_id = 5"});
    EXPECT_EQ(t.points_earned(), 5);
    std::string const out = (dir.path() / "out.ini").string();
    ASSERT_TRUE(t.save_progress(out));
    // Pins the whole layout: the heading, the unlocked award, the collected set in hexadecimal and
    // then the kept line.
    EXPECT_EQ(read_file(out),
              "# Tarrows' Quarvel Recompiled - unlocked achievements\nrings_25 = 100\n"
              "clear_every_attraction.seen = 0x15\nother_id = 5\n");
    // Loading definitions keeps the kept lines; reset drops them.
    ASSERT_TRUE(t.load_definitions_text(builtin_text(), nullptr));
    EXPECT_EQ(t.kept_lines.size(), 1u);
    // Clears the awards and the kept lines alike, so the save after it writes nothing but the
    // heading.
    t.reset_progress();
    ASSERT_TRUE(t.save_progress(out));
    EXPECT_EQ(read_file(out), "# Tarrows' Quarvel Recompiled - unlocked achievements\n");
}

TEST_F(AchievementsTest, ProgressTextIsWhatTheFileHolds) {
    TempDir dir("achievements_progress_text");
    std::string const path = (dir.path() / "achievements.ini").string();
    std::string const text =
        "rings_25 = 100\nclear_every_attraction.seen = 0x15\n  other_id = 5  \nno equals\n";
    write_file(path, text);
    aw::Tracker from_file = builtin_tracker();
    aw::Tracker from_text = builtin_tracker();
    ASSERT_TRUE(from_file.load_progress(path));
    from_text.load_progress_text(text);
    // Stops the test if the sizes differ, because the loop uses one index for both lists.
    ASSERT_EQ(from_text.achievements.size(), from_file.achievements.size());
    for (std::size_t i = 0; i < from_file.achievements.size(); ++i) {
        aw::Achievement const& a = from_file.achievements[i];
        aw::Achievement const& b = from_text.achievements[i];
        EXPECT_EQ(b.unlocked, a.unlocked) << i;
        EXPECT_EQ(b.unlocked_at, a.unlocked_at) << i;
        EXPECT_EQ(b.seen, a.seen) << i;
    }
    EXPECT_EQ(from_text.kept_lines, std::vector<std::string>{"other_id = 5"});
    EXPECT_EQ(from_text.progress_text(),
              "# Tarrows' Quarvel Recompiled - unlocked achievements\nrings_25 = 100\n"
              "clear_every_attraction.seen = 0x15\nother_id = 5\n");
    std::string const out = (dir.path() / "out.ini").string();
    ASSERT_TRUE(from_text.save_progress(out));
    // The file holds exactly the text that progress_text() returns, so a caller that stores the
    // text by another route gets the same content.
    EXPECT_EQ(read_file(out), from_text.progress_text());
}

TEST_F(AchievementsTest, ProgressLineRules) {
    TempDir dir("achievements_lines");
    std::string const path = (dir.path() / "p.ini").string();
    aw::Tracker t;
    // The ids are chosen to collide with the file format: two awards share one, and another is
    // just ".seen", the ending that marks a collected set.
    ASSERT_TRUE(t.load_definitions_text(
        "[Achievement A]\nid = twin\nwhen = 1 == 1\n[Achievement B]\nid = twin\nwhen = 1 == 1\n"
        "[Achievement C]\nid = .seen\nwhen = 1 == 1\n[Achievement D]\nid = d\nwhen = 1 == 1\n"
        "[Achievement E]\nid = e\nwhen = 1 == 1\n",
        nullptr));
    std::string binary = "junk\x01\x02 = \xFF\xFE\n";
    binary += std::string("no equals here\n\n") + ".seen = 7\ntwin = 0\nd.seen = 010\ne = zz\n";
    // The length is given because the text holds a zero byte, and a string built from the literal
    // alone would end after "nul". Thirteen counts the zero and the line end but not the literal's
    // own terminator.
    binary += std::string("nul\0byte = 1\n", 13);
    write_file(path, binary);
    ASSERT_TRUE(t.load_progress(path));
    EXPECT_TRUE(t.achievements[0].unlocked) << "two awards with one id unlock together";
    EXPECT_TRUE(t.achievements[1].unlocked);
    EXPECT_EQ(t.achievements[0].unlocked_at, 0u) << "any value unlocks, 0 included";
    EXPECT_TRUE(t.achievements[2].unlocked) << "a key of exactly .seen is an unlock entry";
    EXPECT_EQ(t.achievements[2].unlocked_at, 7u);
    // Numbers in the progress file follow other rules than those in the definitions. 010 is 8 here
    // and 10 there, so the two must not share one number reader without care.
    EXPECT_EQ(t.achievements[3].seen, 8u) << "010 is octal";
    EXPECT_TRUE(t.achievements[4].unlocked) << "no number reads 0 and still unlocks";
    // Two lines are kept, since each has a key and a value but no matching award. The line without
    // an equals sign and the blank one are dropped.
    ASSERT_EQ(t.kept_lines.size(), 2u);
    EXPECT_EQ(t.kept_lines[0], "junk\x01\x02 = \xFF\xFE");
    EXPECT_EQ(t.kept_lines[1], std::string("nul\0byte = 1", 12));
    // Loading adds; it never clears.
    write_file(path, "d = 9\n");
    ASSERT_TRUE(t.load_progress(path));
    EXPECT_TRUE(t.achievements[0].unlocked);
    // The kept lines are those of the latest file. This one names only a known award, so the two
    // from before are gone, while awards unlocked by the earlier file stay unlocked.
    EXPECT_TRUE(t.kept_lines.empty());
    EXPECT_TRUE(t.achievements[3].unlocked);
    // An unlocked award never writes its mask.
    ASSERT_TRUE(t.save_progress(path));
    // The mask read earlier was 8, so there would be something to write if the award were still
    // locked.
    EXPECT_EQ(read_file(path).find("d.seen"), std::string::npos);
    EXPECT_NE(read_file(path).find("\nd = 9\n"), std::string::npos);
}

TEST_F(AchievementsTest, UnreadableAndUnwritableProgress) {
    TempDir dir("achievements_bad_paths");
    aw::Tracker t = builtin_tracker();
    EXPECT_FALSE(t.load_progress((dir.path() / "missing.ini").string()));
    fs::create_directories(dir.path() / "folder.ini");
    EXPECT_FALSE(t.load_progress((dir.path() / "folder.ini").string()));
    EXPECT_EQ(t.unlocked_count(), 0u);
    // A folder where the file goes: the save fails.
    t.achievements[0].unlocked = true;
    EXPECT_FALSE(t.save_progress((dir.path() / "folder.ini").string()));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.ini"));
    // A path through a regular file fails too.
    write_file(dir.path() / "plain", "x");
    EXPECT_FALSE(t.save_progress((dir.path() / "plain" / "p.ini").string()));
    // A failed save leaves the old progress whole.
    // The temporary cannot be made: its name would be too long.
    std::string const good = quarvel::testing::no_room_for_a_temporary(dir.path(), ".ini").string();
    write_file(good, "rings_25 = 100\n");
    EXPECT_FALSE(t.save_progress(good));
    // A written file would open with the heading line, so finding the single old line shows that
    // the old file was not touched.
    EXPECT_EQ(read_file(good), "rings_25 = 100\n");
}

// A progress file that is there but cannot be read keeps every award it
// holds: the tracker reports it and never saves over it, whatever unlocks in
// the run. Each case runs in a child under an alarm (a FIFO must not hang).
TEST_F(AchievementsTest, ProgressThatCannotBeReadIsNeverWrittenOver) {
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        TempDir dir("achievements_unreadable");
        std::string const path = (dir.path() / "achievements.ini").string();
        // Returns false where this kind of file can't be made on the system at hand, and the case
        // is skipped rather than failed.
        if (!quarvel::testing::make_special_file(special.kind, path, "rings_25 = 100\n")) continue;
        std::string const before = quarvel::testing::what_is_at(path);
        // A bit for each check that failed; the save is tried whatever the load did.
        int const status = quarvel::testing::run_in_child([&] {
            int failed = 0;
            aw::Tracker t = builtin_tracker();
            if (special.kind == quarvel::testing::Special::NoAccess)
                quarvel::testing::lose_file_access();
            std::string error;
            bool const loaded = t.load_progress(path, &error);
            // Access comes back before the save is tried. A refusal below is then the tracker's
            // own decision and not a lack of permission.
            quarvel::testing::regain_file_access();
            std::fprintf(stderr, "%s: %s\n", special.name, error.c_str());
            if (loaded) failed |= 1;
            if (error.find(path) == std::string::npos) failed |= 2;
            if (error.find(special.reason) == std::string::npos) failed |= 4;
            if (t.unlocked_count() != 0) failed |= 8;
            t.achievements[0].unlocked = true;  // an award earned in this run
            if (t.save_progress(path)) failed |= 16;
            return failed;
        });
        EXPECT_EQ(status, 0) << special.name;
        // Compared in the parent after the child has ended, so it covers whatever the child did to
        // the path, whichever checks passed.
        EXPECT_EQ(quarvel::testing::what_is_at(path), before) << special.name;
    }
    // A missing file is no error, and the first save makes it.
    TempDir dir("achievements_first_save");
    std::string const path = (dir.path() / "achievements.ini").string();
    aw::Tracker t = builtin_tracker();
    std::string error;
    // A missing file and an unreadable one both return false. Only the error text tells them
    // apart, and it has to stay empty here because the save below is allowed.
    EXPECT_FALSE(t.load_progress(path, &error));
    EXPECT_EQ(error, "");
    t.achievements[0].unlocked = true;
    EXPECT_TRUE(t.save_progress(path));
}

// Definitions are read only from a regular file: a FIFO would hold the
// start, a link to a zero device would grow without end.
TEST_F(AchievementsTest, DefinitionsThatAreNoRegularFileAreRefused) {
    for (quarvel::testing::Special const kind :
         {quarvel::testing::Special::Fifo, quarvel::testing::Special::EndlessLink}) {
        TempDir dir("achievements_defs_special");
        std::string const path = (dir.path() / "achievements.ini").string();
        // As above, a kind that can't be made here is skipped.
        if (!quarvel::testing::make_special_file(kind, path, "")) continue;
        int const status = quarvel::testing::run_in_child([&] {
            aw::Tracker t = builtin_tracker();
            std::string err;
            // Each return value names the check that failed: 1 for a load that was accepted, 2 for
            // a wrong sentence and 3 for a set that was not left at 28 awards.
            if (t.load_definitions(path, &err)) return 1;
            std::fprintf(stderr, "%s\n", err.c_str());
            if (err != path + " is not a regular file") return 2;
            return t.achievements.size() == 28u ? 0 : 3;
        });
        EXPECT_EQ(status, 0) << path;
    }
}

TEST_F(AchievementsTest, PointsCannotOverflow) {
    aw::Tracker t;
    std::string err;
    ASSERT_TRUE(
        t.load_definitions_text("[Achievement A]\nwhen = 1 == 1\npoints = 99999999999999999999\n"
                                "[Achievement B]\nwhen = 1 == 1\npoints = 2147483647\n"
                                "[Achievement C]\nwhen = 1 == 1\npoints = -99999999999\n"
                                "[Achievement D]\nwhen = 1 == 1\npoints = 12abc\n",
                                &err))
        << err;
    EXPECT_EQ(t.achievements[0].points, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the plain literal with a
    // minus sign would have a wider type.
    EXPECT_EQ(t.achievements[2].points, -2147483647 - 1);
    // Reading stops at the first character that is no digit, and what came before it counts.
    EXPECT_EQ(t.achievements[3].points, 12);
    // Removes the award with the large negative value, which would otherwise bring the sum back
    // into range. What is left is 2147483647 twice and 12, and the total has to stop at the
    // largest int.
    t.achievements.erase(t.achievements.begin() + 2);
    EXPECT_EQ(t.points_total(), 2147483647);
    // The earned points are summed separately from the total, so the same limit is checked there
    // with every award unlocked.
    for (aw::Achievement& a : t.achievements) a.unlocked = true;
    EXPECT_EQ(t.points_earned(), 2147483647);
}

}  // namespace
