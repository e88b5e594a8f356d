// The generator's check of what it made against translation lists: on
// fixtures with lists written by hand it finds no difference, and each edited
// row is named in the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/guest.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::testing::read_file;
using quarvel::testing::run_program;
using quarvel::testing::TempDir;
using quarvel::testing::write_file;

std::filesystem::path const kLists = QUARVEL_SH2_CHECK_DIR;
std::filesystem::path const kM68kLists = QUARVEL_M68K_CHECK_DIR;
std::filesystem::path const kM68kSites = QUARVEL_M68K_SITES_DIR;

struct Outcome {
    quarvel::testing::Result result;
    std::string report;
    std::string tables;
};

// Generates from the hand-written lists and checks against `check`.
Outcome translate(TempDir const& dir, std::filesystem::path const& check) {
    auto const image = quarvel::testing::guest_program("translate_sh2_check");
    write_file(dir.path() / "image.bin",
               std::string(reinterpret_cast<char const*>(image.data()), image.size()));
    std::filesystem::create_directories(dir.path() / "out");
    Outcome run;
    run.result = run_program(
        dir.path(), {"--image", (dir.path() / "image.bin").string(), "--sh2-lists", kLists.string(),
                     "--check", check.string(), "--out", (dir.path() / "out").string()});
    if (std::filesystem::exists(dir.path() / "out" / "sh2_check.txt"))
        run.report = read_file(dir.path() / "out" / "sh2_check.txt");
    if (std::filesystem::exists(dir.path() / "out" / "recomp_tables_sh2.cpp"))
        run.tables = read_file(dir.path() / "out" / "recomp_tables_sh2.cpp");
    return run;
}

TEST(TranslateSh2Check, HandWrittenListsMatchWhatIsGenerated) {
    TempDir dir("sh2_check_clean");
    Outcome const run = translate(dir, kLists);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
    // The shared entry goes to the function the list binds it to, not to the
    // lowest function that has it.
    EXPECT_NE(run.tables.find("{0x06000120u, sh2_06000110, "), std::string::npos) << run.tables;
    // The rewritten immediate splits the ranges around it.
    EXPECT_NE(run.tables.find("{0x06000124u, 0x00000004u, 0x00000124u}"), std::string::npos);
    EXPECT_EQ(run.tables.find("{0x06000120u, 0x00000008u"), std::string::npos);
}

struct Edit {
    char const* what;
    char const* line;         // the line as the list has it
    char const* replacement;  // empty: the line is dropped
    char const* named;        // what the report must say
};

// The test lists with the row `line` replaced by `replacement` (empty: the
// row goes), translated with them in a fresh folder.
Outcome translate_edited(char const* folder, std::string const& line,
                         std::string const& replacement) {
    std::string text = read_file(kLists / "sh2_functions.txt");
    std::size_t const at = text.find(line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) text.replace(at, line.size() + 1, replacement);
    if (line == "function 060001C0 6") {
        // The function's other rows follow it to the new start.
        for (std::size_t p; (p = text.find(" 060001C0 ")) != std::string::npos;)
            text.replace(p, 10, " 060001C2 ");
    }
    TempDir dir(folder);
    std::filesystem::create_directories(dir.path() / "lists");
    write_file(dir.path() / "lists" / "sh2_functions.txt", text);
    return translate(dir, dir.path() / "lists");
}

TEST(TranslateSh2Check, AnEditedRowIsNamedInTheReport) {
    Edit const edits[] = {
        {"range length", "range 06000110 06000110 6 000110", "range 06000110 06000110 8 000110",
         "sh2 function 06000110: range 06000110 8 at 00000110 not generated"},
        {"range offset", "range 06000100 06000124 4 000124", "range 06000100 06000124 4 000128",
         "sh2 function 06000100: range 06000124 4 at 00000128 not generated"},
        {"switch entry", "switch 06000160 06000160 06000162 06000166",
         "switch 06000160 06000160 06000166", "sh2 function 06000160: switch has 06000162 besides"},
        {"binding", "bound 06000110 06000110 06000120", "bound 06000110 06000110",
         "sh2 function 06000110: bound has 06000120 besides"},
        {"index", "function 06000180 4", "function 06000180 5",
         "sh2 function 06000180: index 4, the list says 5"},
        {"counted switch", "count 060001C0 1", "count 060001C0 2",
         "sh2 function 060001C0: 1 switch entries, the list counts 2"},
        {"return address", "call 060001A0 060001C0 060001A6", "call 060001A0 060001C0 060001A4",
         "sh2 function 060001A0: call of 060001C0 returns to 060001A6, the list says 060001A4"},
        {"callee", "call 060001A0 060001C0 060001A6", "call 060001A0 06000180",
         "sh2 function 060001A0: no direct call of 06000180"},
        {"polling cost", "poll 06000140 06000140 5 4", "poll 06000140 06000140 6 4",
         "sh2 function 06000140: polling loops 06000140 (5 cycles, 4 bytes), the list says "
         "06000140 (6 cycles, 4 bytes)"},
        {"delay loop", "delay 06000160 06000162", "",
         "sh2 function 06000160: delay loops has 06000162 besides"},
        {"spin loop", "spin 06000180 06000180", "spin 06000180 06000182",
         "sh2 function 06000180: spin loops lacks 06000182, has 06000180 besides"},
        {"hook", "hook 06000800 06000810", "", "sh2 function 06000800: hooks has 06000810 besides"},
        {"fall-back", "fallback 060001E0 060001E2", "fallback 060001E0 060001E4",
         "sh2 function 060001E0: interpreter fall-backs lacks 060001E4, has 060001E2 besides"},
        {"computed transfer", "computed 06000200 06000200 06000204 06000208",
         "computed 06000200 06000200 06000206 06000208",
         "sh2 function 06000200: no computed call or jump at 06000206"},
        {"hand-over count", "handovers 06000100 0", "handovers 06000100 2",
         "sh2 function 06000100: 0 interpreter hand-overs, the list says 2"},
        {"function", "function 060001C0 6", "function 060001C2 6",
         "sh2 function 060001C2: not generated"},
    };
    for (Edit const& e : edits) {
        SCOPED_TRACE(e.what);
        std::string const replacement = *e.replacement ? std::string(e.replacement) + "\n" : "";
        Outcome const run = translate_edited("sh2_check_edit", e.line, replacement);
        EXPECT_EQ(run.result.status, 1) << run.result.err;
        EXPECT_NE(run.report.find(e.named), std::string::npos) << run.report;
        EXPECT_NE(run.result.err.find("differences from the sh2 lists"), std::string::npos)
            << run.result.err;
    }
}

// Where two descriptions disagree, a hand-over count holds each number they
// give, and a loop they give both as a polling loop and as none is a
// "maypoll" row: shortened as given, or not at all, is no difference.
TEST(TranslateSh2Check, AlternativesTheDescriptionsGiveAreEachNoDifference) {
    Edit const edits[] = {
        {"a count of alternatives", "handovers 06000100 0", "handovers 06000100 0|2", ""},
        {"a shortened optional loop", "poll 06000140 06000140 5 4", "maypoll 06000140 06000140 5 4",
         ""},
        {"an optional loop there is none of", "delay 06000160 06000162",
         "delay 06000160 06000162\nmaypoll 06000160 06000160 5 4", ""},
        {"a count none of whose alternatives holds", "handovers 06000100 0",
         "handovers 06000100 1|2",
         "sh2 function 06000100: 0 interpreter hand-overs, the list says 1 or 2"},
        {"an optional loop of another cost", "poll 06000140 06000140 5 4",
         "maypoll 06000140 06000140 6 4",
         "sh2 function 06000140: polling loops 06000140 (5 cycles, 4 bytes), the list says none "
         "(or also 06000140 (6 cycles, 4 bytes))"},
    };
    for (Edit const& e : edits) {
        SCOPED_TRACE(e.what);
        Outcome const run =
            translate_edited("sh2_check_alternatives", e.line, std::string(e.replacement) + "\n");
        if (*e.named == '\0') {
            EXPECT_EQ(run.result.status, 0) << run.result.err << run.report;
            EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
        } else {
            EXPECT_EQ(run.result.status, 1) << run.result.err;
            EXPECT_NE(run.report.find(e.named), std::string::npos) << run.report;
        }
    }
}

// Degrading, the same edited row hands its function over instead of failing:
// the function keeps its index and its unit, its start hands over to the
// interpreter and the table binds none of its entries; the others stay.
TEST(TranslateSh2Check, DegradingHandsTheFunctionOfAnEditedRowOver) {
    std::string text = read_file(kLists / "sh2_functions.txt");
    std::string const row = "poll 06000140 06000140 5 4\n";
    text.replace(text.find(row), row.size(), "poll 06000140 06000140 6 4\n");
    TempDir dir("sh2_check_degrade");
    std::filesystem::create_directories(dir.path() / "lists");
    write_file(dir.path() / "lists" / "sh2_functions.txt", text);
    auto const image = quarvel::testing::guest_program("translate_sh2_check");
    write_file(dir.path() / "image.bin",
               std::string(reinterpret_cast<char const*>(image.data()), image.size()));
    std::filesystem::path const out = dir.path() / "out";
    std::filesystem::create_directories(out);
    auto const r =
        run_program(dir.path(), {"--image", (dir.path() / "image.bin").string(), "--sh2-lists",
                                 kLists.string(), "--check", (dir.path() / "lists").string(),
                                 "--degrade", "REPORTS", "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 differences from the sh2 lists: 1 SH-2 functions hand over to the "
                         "interpreter there (report: REPORTS/sh2_check.txt)"),
              std::string::npos)
        << r.out;
    std::string const report = read_file(out / "sh2_check.txt");
    EXPECT_NE(report.find("sh2 function 06000140: polling loops"), std::string::npos) << report;
    EXPECT_NE(report.find("handover 06000140\n"), std::string::npos) << report;
    std::string const tables = read_file(out / "recomp_tables_sh2.cpp");
    EXPECT_EQ(tables.find("{0x06000140u"), std::string::npos) << tables;
    EXPECT_EQ(tables.find("{0x06000146u"), std::string::npos) << tables;
    EXPECT_NE(tables.find("{0x06000160u, sh2_06000160, "), std::string::npos) << tables;
    std::string const unit = read_file(out / "recomp_sh2_000.cpp");
    EXPECT_NE(unit.find("int sh2_06000140("), std::string::npos);
    EXPECT_NE(unit.find("L06000140:\n    c.pc = 0x06000140u;\n    return c.leave(1);"),
              std::string::npos)
        << unit;
}

TEST(TranslateSh2Check, BadListsFailClearly) {
    TempDir dir("sh2_check_bad");
    std::filesystem::create_directories(dir.path() / "lists");
    write_file(dir.path() / "lists" / "sh2_functions.txt",
               "function 06000100 0\nrange 06000100 06000100 four 000100\n");
    Outcome const bad = translate(dir, dir.path() / "lists");
    EXPECT_EQ(bad.result.status, 1);
    EXPECT_NE(bad.result.err.find("sh2_functions.txt:2: expected range START ADDRESS LENGTH ROM"),
              std::string::npos)
        << bad.result.err;
    write_file(dir.path() / "lists" / "sh2_functions.txt",
               "function 06000100 0\nbound 06000100 06000100 06000120\n"
               "function 06000110 1\nbound 06000110 06000110 06000120\n");
    // As generator input, an address bound twice is refused.
    write_file(dir.path() / "lists" / "sh2_immediates.txt", "06000123\n");
    auto const twice = run_program(
        dir.path(), {"--image", (dir.path() / "image.bin").string(), "--sh2-lists",
                     (dir.path() / "lists").string(), "--out", (dir.path() / "out").string()});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("binds 06000120 to both 06000100 and 06000110"), std::string::npos)
        << twice.err;
    write_file(dir.path() / "lists" / "sh2_functions.txt", "switch 06000100 06000100\n");
    Outcome const undeclared = translate(dir, dir.path() / "lists");
    EXPECT_EQ(undeclared.result.status, 1);
    EXPECT_NE(undeclared.result.err.find("function 06000100 is not declared yet"),
              std::string::npos)
        << undeclared.result.err;
}

// Bindings the lists cannot have: a start stays bound to its own function,
// and an address is bound only to a function whose switch holds it.
TEST(TranslateSh2Check, ImpossibleBindingsAreRefusedWithAWarning) {
    std::string text = read_file(kLists / "sh2_functions.txt");
    auto insert_after = [&](std::string const& line, std::string const& more) {
        std::size_t const at = text.find(line + "\n");
        ASSERT_NE(at, std::string::npos) << line;
        text.insert(at + line.size() + 1, more);
    };
    // 06000120 becomes a start of its own while 06000110 still claims it,
    // and 06000100 claims an address outside its region.
    insert_after("range 06000110 06000124 4 000124",
                 "function 06000120 1\nswitch 06000120 06000120\nbound 06000120 06000120\n");
    std::size_t const at = text.find("bound 06000100 06000100\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 24, "bound 06000100 06000100 06000142\n");
    TempDir dir("sh2_check_binding");
    std::filesystem::create_directories(dir.path() / "lists");
    write_file(dir.path() / "lists" / "sh2_functions.txt", text);
    write_file(dir.path() / "lists" / "sh2_immediates.txt",
               read_file(kLists / "sh2_immediates.txt"));
    auto const image = quarvel::testing::guest_program("translate_sh2_check");
    write_file(dir.path() / "image.bin",
               std::string(reinterpret_cast<char const*>(image.data()), image.size()));
    std::filesystem::create_directories(dir.path() / "out");
    auto const r = run_program(
        dir.path(), {"--image", (dir.path() / "image.bin").string(), "--sh2-lists",
                     (dir.path() / "lists").string(), "--out", (dir.path() / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("sh2 entry 06000120 starts its own function and is not bound to 06000110"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("sh2 entry 06000142 cannot be bound to 06000100, which has no such entry"),
              std::string::npos)
        << r.err;
    std::string const tables = read_file(dir.path() / "out" / "recomp_tables_sh2.cpp");
    EXPECT_NE(tables.find("{0x06000120u, sh2_06000120, "), std::string::npos) << tables;
    EXPECT_EQ(tables.find("{0x06000142u"), std::string::npos) << tables;
}

// A 68000 fixture generated with the starts its code holds, checked against
// lists in the 68000 format; `extra` goes to the generator as well.
Outcome translate_m68k(TempDir const& dir, char const* program, char const* starts,
                       std::filesystem::path const& check,
                       std::vector<std::string> const& extra = {}) {
    auto const image = quarvel::testing::guest_program(program);
    write_file(dir.path() / "image.bin",
               std::string(reinterpret_cast<char const*>(image.data()), image.size()));
    write_file(dir.path() / "starts.txt", starts);
    std::filesystem::create_directories(dir.path() / "out");
    std::vector<std::string> args = {"--image",  (dir.path() / "image.bin").string(),
                                     "--starts", (dir.path() / "starts.txt").string(),
                                     "--check",  check.string(),
                                     "--out",    (dir.path() / "out").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome run;
    run.result = run_program(dir.path(), args);
    if (std::filesystem::exists(dir.path() / "out" / "m68k_check.txt"))
        run.report = read_file(dir.path() / "out" / "m68k_check.txt");
    return run;
}

// The 68000 listings with the starts their code holds.
Outcome translate_listings(TempDir const& dir, std::filesystem::path const& check) {
    return translate_m68k(dir, "translate_listings", "8AAB82\n8AAB9C\n8AABA4\n8AABA8\n", check);
}

struct M68kEdit {
    char const* file;
    char const* line;
    char const* replacement;
    char const* named;
};

// Copies the lists of `from` into the temporary folder with one line of
// `file` replaced, for the run that must name it.
void write_edited_lists(TempDir const& dir, std::filesystem::path const& from, M68kEdit const& e) {
    std::filesystem::create_directories(dir.path() / "lists");
    for (char const* name : {"m68k_entries.txt", "m68k_expect.txt"}) {
        std::string text = read_file(from / name);
        if (std::string(name) == e.file) {
            std::size_t const at = text.find(std::string(e.line) + "\n");
            ASSERT_NE(at, std::string::npos) << e.line;
            text.replace(at, std::string(e.line).size(), e.replacement);
        }
        write_file(dir.path() / "lists" / name, text);
    }
}

TEST(TranslateM68kCheck, ListingListsMatchAndEditedRowsAreNamed) {
    {
        TempDir dir("m68k_check_clean");
        Outcome const run = translate_listings(dir, kM68kLists);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
    }
    M68kEdit const edits[] = {
        {"m68k_entries.txt", "8AAB82 8AAB86 8AAB8C 8AAB8E 8AAB9A", "8AAB82 8AAB86 8AAB8C 8AAB8E",
         "m68k function 8AAB82: entries have 8AAB9A besides"},
        {"m68k_entries.txt", "8AABA8", "8AABA8 8AABAA",
         "m68k function 8AABA8: entries lack 8AABAA"},
        {"m68k_entries.txt", "8AABA8", "8AABB0", "m68k function 8AABB0: not generated"},
        {"m68k_expect.txt", "bound 0 8AAB9C 2", "bound 0 8AAB9C 3",
         "m68k function 8AAB9C: 2 bound entries, the list says 3"},
        {"m68k_expect.txt", "bound 0 8AABA4 2", "bound 1 8AABA4 2",
         "m68k function 8AABA4: in unit 0, the list says 1"},
        {"m68k_expect.txt", "# functions 4 entries 10 ranges 3 bytes 48",
         "# functions 4 entries 10 ranges 3 bytes 50", "m68k bytes: 48, the list says 50"},
        {"m68k_expect.txt", "bound 0 8AABA8 1", "bound 0 8AABA8 1\nhook 8AAB86",
         "m68k hooks differ from the list's"},
        {"m68k_expect.txt", "accepts 8AAB82 5", "accepts 8AAB82 6",
         "m68k function 8AAB82: its switch accepts 5 entries, the list says 6"},
        {"m68k_expect.txt", "calls 0 dynamic 1", "calls 0 dynamic 2",
         "m68k unit 0: 1 computed call sites, the list says 2"},
        {"m68k_expect.txt", "calls 0 dynamic 1", "calls 0 dynamic 1\ncalls 0 8AAB9C 1",
         "m68k unit 0: 0 direct call sites of 8AAB9C, the list says 1"},
        {"m68k_expect.txt", "inner 0 0", "inner 0 1",
         "m68k unit 0: 0 direct call sites between its functions, the list says 1"},
        {"m68k_expect.txt", "inner 0 0", "inner 0 0\nraises 0 8AAB82 4",
         "m68k function 8AAB82: raises none, the list says 4"},
        {"m68k_expect.txt", "inner 0 0", "inner 0 0\nraises 0 8AABB0 4",
         "m68k function 8AABB0: raises 4 in unit 0, which does not count it"},
        {"m68k_expect.txt", "polls 0 0", "polls 0 1",
         "m68k unit 0: 0 polling loops, the list says 1"},
        {"m68k_expect.txt", "polls 0 0", "polls 3 0",
         "m68k unit 3: the list counts no function of it"},
        {"m68k_expect.txt", "call 8AAB82 8AAB96 dynamic", "call 8AAB82 8AAB96 8AAB9C",
         "m68k function 8AAB82: the call at 8AAB96 goes to dynamic, the list says 8AAB9C"},
        {"m68k_expect.txt", "call 8AAB82 8AAB96 dynamic", "call 8AAB82 8AAB92 dynamic",
         "m68k function 8AAB82: no call at 8AAB92, the list says one"},
        {"m68k_expect.txt", "call 8AAB82 8AAB96 dynamic", "call 8AAB80 8AAB96 dynamic",
         "m68k_expect.txt:12: call 8AAB80 8AAB96: the function is not a region start"},
        {"m68k_expect.txt", "call 8AAB82 8AAB96 dynamic", "call 8AAB9C 8AAB96 dynamic",
         "m68k_expect.txt:12: call 8AAB9C 8AAB96: no instruction of the function's region is "
         "there"},
    };
    for (M68kEdit const& e : edits) {
        SCOPED_TRACE(e.replacement);
        TempDir dir("m68k_check_edit");
        write_edited_lists(dir, kM68kLists, e);
        Outcome const run = translate_listings(dir, dir.path() / "lists");
        EXPECT_EQ(run.result.status, 1) << run.result.err;
        EXPECT_NE(run.report.find(e.named), std::string::npos) << run.report;
        EXPECT_NE(run.result.err.find("differences from the m68k lists"), std::string::npos)
            << run.result.err;
    }
}

// Degrading, an edited entry row hands over the functions whose regions hold
// its address, and a unit row is only reported: the run succeeds, the table
// binds none of the walker's entries, and its unit holds the hand-over.
TEST(TranslateM68kCheck, DegradingHandsOverWhereAnEditedRowPointsAndReportsTheRest) {
    TempDir dir("m68k_check_degrade");
    write_edited_lists(dir, kM68kLists,
                       {"m68k_entries.txt", "8AAB82 8AAB86 8AAB8C 8AAB8E 8AAB9A",
                        "8AAB82 8AAB86 8AAB8C 8AAB8E", ""});
    std::string expect = read_file(dir.path() / "lists" / "m68k_expect.txt");
    expect.replace(expect.find("inner 0 0\n"), 10, "inner 0 1\n");
    write_file(dir.path() / "lists" / "m68k_expect.txt", expect);
    auto const image = quarvel::testing::guest_program("translate_listings");
    write_file(dir.path() / "image.bin",
               std::string(reinterpret_cast<char const*>(image.data()), image.size()));
    write_file(dir.path() / "starts.txt", "8AAB82\n8AAB9C\n8AABA4\n8AABA8\n");
    std::filesystem::path const out = dir.path() / "out";
    std::filesystem::create_directories(out);
    auto const r = run_program(dir.path(), {"--image", (dir.path() / "image.bin").string(),
                                            "--starts", (dir.path() / "starts.txt").string(),
                                            "--check", (dir.path() / "lists").string(), "--degrade",
                                            "REPORTS", "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 differences from the m68k lists: 1 68000 functions hand over to the "
                         "interpreter there (report: REPORTS/m68k_check.txt)"),
              std::string::npos)
        << r.out;
    std::string const report = read_file(out / "m68k_check.txt");
    EXPECT_NE(report.find("m68k function 8AAB82: entries have 8AAB9A besides"), std::string::npos)
        << report;
    EXPECT_NE(report.find("direct call sites between its functions"), std::string::npos) << report;
    EXPECT_NE(report.find("handover 8AAB82 8AAB9A\n"), std::string::npos) << report;
    std::string const tables = read_file(out / "recomp_tables_m68k.cpp");
    EXPECT_EQ(tables.find("m68k_8AAB82}"), std::string::npos) << tables;
    EXPECT_NE(tables.find("{0x008AAB9Cu, m68k_8AAB9C}"), std::string::npos) << tables;
    EXPECT_NE(tables.find("t.m68k_handovers = 1;"), std::string::npos) << tables;
    EXPECT_NE(tables.find("t.check_report = \"REPORTS\";"), std::string::npos) << tables;
    std::string const unit = read_file(out / "recomp_m68k_000.cpp");
    EXPECT_NE(unit.find("L8AAB9A:\n    s->pc = 0x8AAB9Au;\n    c.sync_out();\n    return 1;"),
              std::string::npos)
        << unit;
}

// Two regions that share code: 0x100 and 0x180 both branch to 0x200, whose
// call returns at 0x206, so both functions have the entries 0x200 and 0x206.
// The table binds a shared entry to the function the entry list puts it
// under, the higher as well as the lower; the check then finds nothing.
TEST(TranslateM68kCheck, SharedEntriesAreBoundWhereTheListPutsThem) {
    struct Case {
        char const* entries;
        char const* owner;
    };
    Case const cases[] = {
        {"000100\n000180 000200 000206\n000300\n", "m68k_000180"},
        {"000100 000200 000206\n000180\n000300\n", "m68k_000100"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.entries);
        TempDir dir("m68k_shared_entries");
        write_file(dir.path() / "chunks",
                   "100 600000FE\n180 6000007E\n200 4E71610000FC4E75\n300 4E75\n");
        write_file(dir.path() / "starts.txt", "100\n180\n300\n");
        std::filesystem::create_directories(dir.path() / "lists");
        write_file(dir.path() / "lists" / "m68k_entries.txt", c.entries);
        write_file(dir.path() / "lists" / "m68k_expect.txt", "# nothing placed\n");
        std::filesystem::path const out = dir.path() / "out";
        std::filesystem::create_directories(out);
        auto const r =
            run_program(dir.path(), {"--chunks", (dir.path() / "chunks").string(), "--starts",
                                     (dir.path() / "starts.txt").string(), "--check",
                                     (dir.path() / "lists").string(), "--out", out.string()});
        ASSERT_EQ(r.status, 0) << r.err << read_file(out / "m68k_check.txt");
        EXPECT_NE(read_file(out / "m68k_check.txt").find(": 0 differences"), std::string::npos);
        std::string const tables = read_file(out / "recomp_tables_m68k.cpp");
        for (char const* key : {"0x00000200u", "0x00000206u"}) {
            EXPECT_NE(tables.find(std::string("{") + key + ", " + c.owner + "}"), std::string::npos)
                << key << " in\n"
                << tables;
        }
    }
}

// The shared-code fixture above, checked against the given lists; the
// report and the tables.
struct SharedRun {
    quarvel::testing::Result result;
    std::string report;
    std::string tables;
    std::string unit;  // the first unit's functions
};

// Chunks and starts checked against the given lists.
SharedRun check_chunks(char const* chunks, char const* starts, char const* entries,
                       char const* expect) {
    TempDir dir("m68k_shared_lists");
    write_file(dir.path() / "chunks", chunks);
    write_file(dir.path() / "starts.txt", starts);
    std::filesystem::create_directories(dir.path() / "lists");
    write_file(dir.path() / "lists" / "m68k_entries.txt", entries);
    write_file(dir.path() / "lists" / "m68k_expect.txt", expect);
    std::filesystem::path const out = dir.path() / "out";
    std::filesystem::create_directories(out);
    SharedRun run;
    run.result = run_program(dir.path(), {"--chunks", (dir.path() / "chunks").string(), "--starts",
                                          (dir.path() / "starts.txt").string(), "--check",
                                          (dir.path() / "lists").string(), "--out", out.string()});
    if (std::filesystem::exists(out / "m68k_check.txt"))
        run.report = read_file(out / "m68k_check.txt");
    if (std::filesystem::exists(out / "recomp_tables_m68k.cpp"))
        run.tables = read_file(out / "recomp_tables_m68k.cpp");
    if (std::filesystem::exists(out / "recomp_m68k_000.cpp"))
        run.unit = read_file(out / "recomp_m68k_000.cpp");
    return run;
}

// A run with no difference when `named` is empty, else one whose report
// names that difference.
void expect_difference(SharedRun const& run, char const* named) {
    if (*named == '\0') {
        EXPECT_EQ(run.result.status, 0) << run.result.err << run.report;
        EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
    } else {
        EXPECT_EQ(run.result.status, 1) << run.result.err;
        EXPECT_NE(run.report.find(named), std::string::npos) << run.report;
    }
}

// Rows of the expectations and the difference they must give (empty: none).
struct RowCase {
    char const* rows;
    char const* named;
};

// Checks the chunks against each case's rows alone, with no entry rows.
void expect_each_row(char const* chunks, char const* starts, std::vector<RowCase> const& cases) {
    for (RowCase const& c : cases) {
        SCOPED_TRACE(c.rows);
        expect_difference(
            check_chunks(chunks, starts, "# none\n", (std::string(c.rows) + "\n").c_str()),
            c.named);
    }
}

// The shared-code fixture: 0x100 and 0x180 branch to 0x200, whose call of
// 0x300 returns at 0x206. Start200 makes 0x200 a start too; Banked places
// the same code at 0x900100-0x900300 under bank 2.
enum class Fixture { Plain, Start200, Banked };

SharedRun check_shared(char const* entries, char const* expect, Fixture fixture = Fixture::Plain) {
    if (fixture == Fixture::Banked)
        return check_chunks(
            "900100 600000FE\n900180 6000007E\n900200 4E71610000FC4E75\n900300 4E75\n",
            "900100 2\n900180 2\n900300 2\n", entries, expect);
    return check_chunks("100 600000FE\n180 6000007E\n200 4E71610000FC4E75\n300 4E75\n",
                        fixture == Fixture::Start200 ? "100\n180\n200\n300\n" : "100\n180\n300\n",
                        entries, expect);
}

// A function whose entries the descriptions only count has a "binds" row: its
// count is compared, and the keys it names stand under it as a row's would.
// A key two descriptions bind to different functions is written KEY/OTHER and
// may be bound to either.
TEST(TranslateM68kCheck, CountedFunctionsAndKeysBoundTwoWaysAreChecked) {
    struct Case {
        char const* what;
        char const* entries;
        char const* expect;
        char const* owner_200;  // the table's function for 0x200 and 0x206, when clean
        char const* owner_206;
        char const* named;  // the difference, when there is one
        // Another layout of the same code: 0x200 a start of its own, or the
        // whole fixture in the banked window under bank 2.
        Fixture fixture = Fixture::Plain;
    };
    Case const cases[] = {
        {"a count with its keys binds them to a higher function", "000100\n000300\n",
         "binds 000180 3 000200 000206\n", "m68k_000180", "m68k_000180", ""},
        {"a count of alternatives", "000100 000200\n", "binds 000180 1|2 000206\n", "m68k_000100",
         "m68k_000180", ""},
        {"a count the table does not bind", "000100\n", "binds 000180 2 000200 000206\n", "", "",
         "m68k function 000180: 3 bound entries, the list says 2"},
        {"a counted key the function cannot have", "000100 000206\n", "binds 000300 2 000200\n", "",
         "", "m68k function 000300: bound entries lack 000200"},
        {"a key bound to the other function it names", "000300 000206/000180\n", "", "m68k_000100",
         "m68k_000180", ""},
        {"the other function's row need not hold it",
         "000180\n000300 000200/000180 000206/000180\n", "", "m68k_000180", "m68k_000180", ""},
        {"a key bound to the function it stands under first",
         "000100 000200/000180 000206\n000180\n", "", "m68k_000100", "m68k_000100", ""},
        {"without the other function, the same key is a difference", "000100\n000300 000206\n", "",
         "", "", "m68k function 000300: entries lack 000206"},
        // Stretches of keys, FIRST-LAST: the entries of the function's region
        // there are its own, though a function earlier in key order holds them.
        {"a stretch binds a later function's keys that an earlier one holds", "000100\n000300\n",
         "binds 000180 3 000200-000206\n", "m68k_000180", "m68k_000180", ""},
        {"without the stretch the earlier function takes them", "000300\n", "binds 000180 3\n", "",
         "", "m68k function 000180: 1 bound entries, the list says 3"},
        {"a stretch that ends one byte short leaves its last key", "000300\n",
         "binds 000180 3 000200-000205\n", "", "",
         "m68k function 000180: 2 bound entries, the list says 3"},
        {"a stretch that begins one byte late leaves its first key", "000300\n",
         "binds 000180 3 000201-000206\n", "", "",
         "m68k function 000180: 2 bound entries, the list says 3"},
        {"region starts inside a stretch name their own functions", "000100\n000300\n",
         "binds 000180 3 000100-000300\n", "m68k_000180", "m68k_000180", ""},
        {"a key another row names stays under it", "000100 000206\n000300\n",
         "binds 000180 2 000100-000300\n", "m68k_000180", "m68k_000100", ""},
        // 0x180 branches into the start 0x200: its stretch holds that start,
        // which still names its own function.
        {"a start the stretched function holds names its own function", "000100\n000300\n",
         "binds 000180 2 000100-000300\n", "m68k_000200", "m68k_000180", "", Fixture::Start200},
        {"the held start is the stretched function's entry but not its key", "000100\n000300\n",
         "binds 000180 3 000100-000300\n", "", "",
         "m68k function 000180: 2 bound entries, the list says 3", Fixture::Start200},
        // A stretch's ends carry their bank byte as keys do.
        {"a banked stretch binds the banked keys", "03900100\n03900300\n",
         "binds 03900180 3 03900200-03900206\n", "m68k_900180_b2", "m68k_900180_b2", "",
         Fixture::Banked},
        {"an unbanked stretch of the same low bits binds no banked key", "03900300\n",
         "binds 03900180 3 900200-900206\n", "", "",
         "m68k function 03900180: 1 bound entries, the list says 3", Fixture::Banked},
        {"a banked stretch of the same low bits binds no unbanked key", "000300\n",
         "binds 000180 3 03000200-03000206\n", "", "",
         "m68k function 000180: 1 bound entries, the list says 3"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SharedRun const run = check_shared(c.entries, c.expect, c.fixture);
        std::string const key_200 = c.fixture == Fixture::Banked ? "0x03900200u" : "0x00000200u";
        std::string const key_206 = c.fixture == Fixture::Banked ? "0x03900206u" : "0x00000206u";
        if (*c.named != '\0') {
            EXPECT_EQ(run.result.status, 1) << run.result.err;
            EXPECT_NE(run.report.find(c.named), std::string::npos) << run.report;
            continue;
        }
        ASSERT_EQ(run.result.status, 0) << run.result.err << run.report;
        EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
        EXPECT_NE(run.tables.find("{" + key_200 + ", " + c.owner_200 + "}"), std::string::npos)
            << run.tables;
        EXPECT_NE(run.tables.find("{" + key_206 + ", " + c.owner_206 + "}"), std::string::npos)
            << run.tables;
    }
    // A stretch is FIRST-LAST with FIRST no higher; its ends are keys.
    for (char const* bad : {"binds 000180 3 000206-000200\n", "binds 000180 3 000200-\n",
                            "binds 000180 3 00020G-000206\n"}) {
        SCOPED_TRACE(bad);
        SharedRun const run = check_shared("000300\n", bad);
        EXPECT_EQ(run.result.status, 1);
        EXPECT_NE(run.result.err.find("m68k_expect.txt:1: expected hexadecimal fields"),
                  std::string::npos)
            << run.result.err;
    }
}

// The start-up code runs in the cartridge window until it turns the adapter
// on, and then goes on in the adapter's window: a JMP from the cartridge
// window into it leaves the region, while a JMP within one window, or from
// the adapter's window down into the cartridge's, carries its target's code.
// 0x400 jumps to 0x880408 and 0x880300 jumps there too; 0x500 and 0x880500
// jump to 0x408. 0x408 and 0x880408 hold a NOP and an RTS.
TEST(TranslateM68kCheck, AJumpFromTheCartridgeWindowIntoTheAdaptersLeavesTheRegion) {
    constexpr char const* kChunks =
        "400 4EF900880408\n408 4E714E75\n500 4EF900000408\n"
        "880300 4EF900880408\n880408 4E714E75\n880500 4EF900000408\n";
    constexpr char const* kStarts = "400\n500\n880300\n880500\n";
    expect_each_row(kChunks, kStarts,
                    {
                        {"accepts 000400 1", ""},
                        {"accepts 000400 2",
                         "m68k function 000400: its switch accepts 1 entries, the list says 2"},
                        {"binds 880300 2", ""},
                        {"accepts 000500 2", ""},
                        {"accepts 880300 2", ""},
                        {"accepts 880500 2", ""},
                    });
    SharedRun const run = check_chunks(kChunks, kStarts, "# none\n", "# none\n");
    EXPECT_NE(run.tables.find("{0x00880408u, m68k_880300}"), std::string::npos) << run.tables;
    EXPECT_NE(run.tables.find("{0x00000408u, m68k_000500}"), std::string::npos) << run.tables;
}

// A stretch binds the entries of its function's own flow only. 0x200 runs
// two NOPs and calls 0x300, which returns at 0x208; 0x100 joins it by a
// branch at 0x202, which 0x200 runs straight through. So 0x202 is an entry
// of 0x100's region alone and stays with it unless the stretched row names
// it, while 0x208, an entry of both, goes to the stretched function.
TEST(TranslateM68kCheck, AStretchLeavesAJoinItRunsThroughUnlessItIsNamed) {
    constexpr char const* kChunks = "100 60000100\n200 4E714E714EB803004E75\n300 4E75\n";
    constexpr char const* kStarts = "100\n200\n300\n";
    struct Case {
        char const* rows;
        char const* named;   // empty: no difference
        char const* joiner;  // the table's function for 0x202, when clean
    } const cases[] = {
        {"binds 000100 2\nbinds 000200 2 000200-000208\n", "", "m68k_000100"},
        {"binds 000100 1\nbinds 000200 3 000200-000208 000202\n", "", "m68k_000200"},
        {"binds 000100 1\nbinds 000200 2 000200-000208\n",
         "m68k function 000100: 2 bound entries, the list says 1", ""},
        {"binds 000100 2\nbinds 000200 3 000200-000208\n",
         "m68k function 000200: 2 bound entries, the list says 3", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rows);
        SharedRun const run = check_chunks(kChunks, kStarts, "# none\n", c.rows);
        expect_difference(run, c.named);
        if (*c.named != '\0') continue;
        EXPECT_NE(run.tables.find(std::string("{0x00000202u, ") + c.joiner + "}"),
                  std::string::npos)
            << run.tables;
        EXPECT_NE(run.tables.find("{0x00000208u, m68k_000200}"), std::string::npos) << run.tables;
    }
}

// Code where return rows meet what a ROM has and the sites fixture lacks.
// 0x100 runs a NOP, a branch over a NOP, a call of 0x200 and a tail JMP to
// it; 0x300 branches into the last four bytes of a MOVE.L's immediate, which
// are a call of 0x200, so two instructions end at 0x308; 0x900100 is code of
// the banked window under bank 2 that calls 0x200.
constexpr char const* kReturnChunks =
    "100 4E7167024E714EB9000002004EF900000200\n"
    "200 4E75\n"
    "300 6702203C4EB802004E75\n"
    "900100 4EB802004E75\n";
constexpr char const* kReturnStarts = "100\n200\n300\n900100 2\n";

TEST(TranslateM68kCheck, ReturnRowsMeetBranchesOverlapsAndBankedCode) {
    expect_each_row(
        kReturnChunks, kReturnStarts,
        {
            {"return 000100 00010C 000200", ""},
            {"return 000100 000102 000200",
             "m68k_expect.txt:1: return 000100 000102: no call returns there, the list says one to "
             "000200"},
            {"return 000100 000104 000200",
             "m68k_expect.txt:1: return 000100 000104: no call returns there, the list says one to "
             "000200"},
            {"return 000100 000112 000200",
             "m68k_expect.txt:1: return 000100 000112: no call returns there, the list says one to "
             "000200"},
            {"return 000300 000308 000200", ""},
            {"return 000300 000308 dynamic",
             "m68k_expect.txt:1: return 000300 000308: the call at 000304 goes to 000200, the list "
             "says dynamic"},
            {"return 900100 900104 000200", ""},
            {"return 03900100 900104 000200", ""},
            {"return 03900100 900104 dynamic",
             "m68k_expect.txt:1: return 03900100 900104: the call at 900100 goes to 000200, the "
             "list says dynamic"},
            {"return 02900100 900104 000200",
             "m68k_expect.txt:1: return 02900100 900104: the function is not a region start"},
        });
}

// Degrading, a row that differs hands over the instruction it is about in
// every function that holds it: of two instructions ending at a return, the
// call; in the banked window, under the function's bank. A row whose function
// holds nothing at its address takes that function out of the table alone.
TEST(TranslateM68kCheck, DegradingARowHandsOverWhatItIsAbout) {
    struct Case {
        char const* row;
        char const* handover;  // the report's line
        char const* gone;      // the function no longer in the table
        char const* kept;      // a table record that stays
    } const cases[] = {
        {"return 000300 000308 dynamic", "handover 000300 000304\n", "m68k_000300}",
         "{0x00000100u, m68k_000100}"},
        {"return 03900100 900104 dynamic", "handover 03900100 900100\n", "_b2}",
         "{0x00000300u, m68k_000300}"},
        {"return 900100 900104 dynamic", "handover 03900100 900100\n", "_b2}",
         "{0x00000300u, m68k_000300}"},
        {"return 000100 000308 000200", "handover 000100\n", "m68k_000100}",
         "{0x00000300u, m68k_000300}"},
        {"call 000100 000304 000200", "handover 000100\n", "m68k_000100}",
         "{0x00000300u, m68k_000300}"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir("m68k_return_degrade");
        write_file(dir.path() / "chunks", kReturnChunks);
        write_file(dir.path() / "starts.txt", kReturnStarts);
        std::filesystem::create_directories(dir.path() / "lists");
        write_file(dir.path() / "lists" / "m68k_entries.txt", "# none\n");
        write_file(dir.path() / "lists" / "m68k_expect.txt", std::string(c.row) + "\n");
        std::filesystem::path const out = dir.path() / "out";
        std::filesystem::create_directories(out);
        auto const r = run_program(dir.path(), {"--chunks", (dir.path() / "chunks").string(),
                                                "--starts", (dir.path() / "starts.txt").string(),
                                                "--check", (dir.path() / "lists").string(),
                                                "--degrade", "REPORTS", "--out", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("1 68000 functions hand over"), std::string::npos) << r.out;
        std::string const report = read_file(out / "m68k_check.txt");
        EXPECT_NE(report.find(c.handover), std::string::npos) << report;
        std::string const tables = read_file(out / "recomp_tables_m68k.cpp");
        EXPECT_EQ(tables.find(c.gone), std::string::npos) << tables;
        EXPECT_NE(tables.find(c.kept), std::string::npos) << tables;
    }
}

// Keys the lists bind where a function's own code only runs on, at joins of
// two runs. 0x100 ORs two bytes; the last four bytes of its second ORI are the
// MOVE.L that starts 0x106, and both run on into 0x10A. 0x200 runs straight
// through 0x204, to which 0x280 branches. Each key is an entry of the function
// the lists bind it to; the switch of 0x106 takes 0x10A as well, a key of the
// table that its code holds.
TEST(TranslateM68kCheck, ListedKeysWhereRunsJoinAreEntries) {
    char const* const chunks =
        // ori.b #$23,(a2)+; ori.b #$2F,$2E34(a4); move.w $2C00(a7),d1; illegal
        "100 001A0023002C232F2E34322F2C004AFC\n"
        // move.w #$140,d2; moveq #1,d0; rts
        "200 343C014070014E75\n"
        // moveq #0,d1; bcc.w $204; illegal
        "280 72006400FF804AFC\n";
    char const* const expect = "accepts 000100 2\naccepts 000106 2\naccepts 000200 2\n";
    struct Case {
        char const* what;
        char const* entries;
    };
    Case const cases[] = {
        {"keys under their functions", "000100 00010A\n000106\n000200 000204\n000280 000286\n"},
        {"a key under a function without it goes to the other one it names",
         "000100 00010A\n000106 000204/000200\n000200\n000280 000286\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SharedRun const run = check_chunks(chunks, "100\n106\n200\n280\n", c.entries, expect);
        EXPECT_EQ(run.result.status, 0) << run.result.err << run.report;
        EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
        EXPECT_NE(run.tables.find("{0x0000010Au, m68k_000100}"), std::string::npos) << run.tables;
        EXPECT_NE(run.tables.find("{0x00000204u, m68k_000200}"), std::string::npos) << run.tables;
    }
}

// CHK runs in line and may raise exception 6, so the address after it is an
// entry and its instruction is translated code of the region.
TEST(TranslateM68kCheck, TheAddressAfterAChkIsAnEntry) {
    SharedRun const run = check_chunks(
        // cmpa.l (a0)+,a7; chk.w -(a1),d2; illegal
        "300 BFD845A14AFC\n", "300\n", "000300 000304\n",
        "# functions 1 entries 2 ranges 1 bytes 6\n"
        "raise 000300 000302 6\nraise 000300 000304 4\naccepts 000300 2\n");
    ASSERT_EQ(run.result.status, 0) << run.result.err << run.report;
    EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
    EXPECT_NE(run.tables.find("{0x00000304u, m68k_000300}"), std::string::npos) << run.tables;
}

// A branch into data lands on an odd address: the instructions from there are
// made of the words at the even addresses that hold them, as the interpreter
// fetches them, and count on from the odd address. 0x303 is the branch's
// target; 0x305, where that run only goes on, is an entry because the lists
// bind it, and raises exception 4 with its own odd address.
TEST(TranslateM68kCheck, ListedKeysAtOddAddressesAreMadeAsTheInterpreterRunsThem) {
    SharedRun const run = check_chunks(
        // bmi.s $303; nop; illegal (run from 0x303: nop, then illegal at 0x305)
        "300 6B014E714AFC\n", "300\n", "000300 000302 000303 000305\n",
        "# functions 1 entries 4 ranges 1 bytes 6\n"
        "raise 000300 000304 4\nraise 000300 000305 4\naccepts 000300 4\n");
    ASSERT_EQ(run.result.status, 0) << run.result.err << run.report;
    EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
    EXPECT_NE(run.tables.find("{0x00000303u, m68k_000300}"), std::string::npos) << run.tables;
    EXPECT_NE(run.tables.find("{0x00000305u, m68k_000300}"), std::string::npos) << run.tables;
}

// A BSR into code that starts no region goes on in the caller's function:
// its region holds the callee, whose start and the return address are its
// entries, and no call is made there. A BSR to a start stays a direct call,
// and a JSR to a constant address that starts no region a computed one.
// 0x100 calls 0x112 (BSR.S) and 0x116 (BSR.W), then the start 0x300 by BSR.W
// and 0x120 by JSR; 0x900100 under bank 2 calls 0x900106 by BSR.S.
TEST(TranslateM68kCheck, ABsrIntoCodeThatStartsNoRegionGoesOnInTheCaller) {
    constexpr char const* kChunks =
        "100 611061000012610001F84EB801204E754E7170014E7552804E75\n120 4E75\n300 4E75\n"
        "900100 61044E754E7170014E75\n";
    constexpr char const* kStarts = "100\n300\n900100 2\n";
    expect_each_row(
        kChunks, kStarts,
        {
            {"binds 000100 7 000112 000116\naccepts 000100 7\nbinds 03900100 3 03900106\n"
             "call 000100 000106 000300\ncall 000100 00010A dynamic",
             ""},
            {"binds 000100 5", "m68k function 000100: 7 bound entries, the list says 5"},
            {"call 000100 000100 dynamic",
             "m68k function 000100: no call at 000100, the list says one"},
            {"call 000100 000102 dynamic",
             "m68k function 000100: no call at 000102, the list says one"},
            {"call 03900100 900100 dynamic",
             "m68k function 03900100: no call at 900100, the list says one"},
            {"call 000100 00010A 000120",
             "m68k function 000100: the call at 00010A goes to dynamic, the list says 000120"},
        });
    SharedRun const run = check_chunks(kChunks, kStarts, "# none\n", "# none\n");
    for (char const* record : {"{0x00000112u, m68k_000100}", "{0x00000116u, m68k_000100}",
                               "{0x03900106u, m68k_900100_b2}"}) {
        EXPECT_NE(run.tables.find(record), std::string::npos) << record << " in\n" << run.tables;
    }
    EXPECT_EQ(run.tables.find("{0x00000120u"), std::string::npos) << run.tables;
    // Only the JSR goes through the computed-call service; the BSR to the
    // start calls its function.
    std::size_t computed = 0;
    for (std::size_t at = 0; (at = run.unit.find("m68k_call_dynamic(s)", at)) != std::string::npos;
         ++at)
        ++computed;
    EXPECT_EQ(computed, 1u) << run.unit;
    EXPECT_NE(run.unit.find("result = m68k_000300(s);"), std::string::npos) << run.unit;
}

// A function's switch also takes the keys of the table at which its region
// holds an instruction, though the table binds them to other functions: 0x100
// runs on into the start 0x102, and 0x100 of the second image branches to
// 0x202, which 0x200 runs straight through. The table stays as it was.
TEST(TranslateM68kCheck, ASwitchAcceptsTheKeysOfOtherFunctionsItsCodeHolds) {
    constexpr char const* kFallsChunks = "100 4E714E714E75\n";
    constexpr char const* kFallsStarts = "100\n102\n";
    constexpr char const* kJoinChunks = "100 60000100\n200 4E714E714EB803004E75\n300 4E75\n";
    constexpr char const* kJoinStarts = "100\n200\n300\n";
    struct Case {
        bool join;
        char const* rows;
        char const* named;  // empty: no difference
    } const cases[] = {
        {false, "accepts 000100 2\naccepts 000102 1\nbinds 000100 1\nbinds 000102 1\n", ""},
        {false, "accepts 000100 1\n",
         "m68k function 000100: its switch accepts 2 entries, the list says 1"},
        {true, "accepts 000200 3\naccepts 000100 3\nbinds 000100 3\nbinds 000200 1\n", ""},
        {true, "accepts 000200 2\n",
         "m68k function 000200: its switch accepts 3 entries, the list says 2"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rows);
        SharedRun const run = c.join ? check_chunks(kJoinChunks, kJoinStarts, "# none\n", c.rows)
                                     : check_chunks(kFallsChunks, kFallsStarts, "# none\n", c.rows);
        expect_difference(run, c.named);
        if (*c.named != '\0') continue;
        std::string const bound =
            c.join ? "{0x00000202u, m68k_000100}" : "{0x00000102u, m68k_000102}";
        EXPECT_NE(run.tables.find(bound), std::string::npos) << run.tables;
        std::string const accepted =
            c.join ? "case 0x000202u: goto L000202;" : "case 0x000102u: goto L000102;";
        std::size_t const first = run.unit.find(accepted);
        ASSERT_NE(first, std::string::npos) << run.unit;
        EXPECT_NE(run.unit.find(accepted, first + 1), std::string::npos)
            << "both functions take it\n"
            << run.unit;
    }
}

// A polling loop that reads through (d8,An,Xn) forms its address when it
// runs, as an (An) loop does, so either decision of a row is no difference
// and only its cost is compared; a PC-relative read is ROM and never
// fast-forwarded. 0x100: TST.W 4(A0,D1.W) and BNE back; 0x200: CMP.W
// 4(PC,D1.W),D0 and BNE back.
TEST(TranslateM68kCheck, AnIndexedPollingLoopDecidesItsAddressAtRunTime) {
    constexpr char const* kChunks = "100 4A70100466FA4E75\n200 B07B100466FA4E75\n";
    constexpr char const* kStarts = "100\n200\n";
    expect_each_row(
        kChunks, kStarts,
        {
            {"poll 000100 000100 24 skip", ""},
            {"poll 000100 000100 24 wait", ""},
            {"nopoll 000100 000100",
             "m68k function 000100: polling loop at 000100 is fast-forwarded, the list says it is "
             "none"},
            {"poll 000100 000100 26 skip",
             "m68k function 000100: polling loop at 000100 costs 24 cycles a pass, the list says "
             "26"},
            {"nopoll 000200 000200", ""},
            {"poll 000200 000200 24 wait", ""},
            {"poll 000200 000200 24 skip",
             "m68k function 000200: polling loop at 000200 is not fast-forwarded, the list says "
             "skip"},
        });
}

// A branch into data that lands on an odd address runs the words that hold
// it: from there the code is a twin of the code in those words, one address
// up, whose branch targets, returns and held callees are the odd twins of
// the even run's, and its entries are those twins. 0x300: BMI to 0x303,
// then MOVEQ, a BSR.S to 0x30C (which starts no region), SUBQ and a BNE back
// to the BSR, and RTS; 0x30C: NOP, RTS. From 0x303 the same words run with
// the BSR at 0x305 calling 0x30D and returning to 0x307, and the BNE back to
// 0x305; no instruction there raises an exception.
TEST(TranslateM68kCheck, ABranchToAnOddAddressBindsTheOddTwinsOfTheCodeItRuns) {
    constexpr char const* kChunks = "300 6B0170016106538066FA4E754E714E75\n";
    expect_each_row(
        kChunks, "300\n",
        {
            {"# functions 1 entries 11 ranges 1 bytes 16\n"
             "binds 000300 11 000303 000305 000307 00030B 00030D\naccepts 000300 11",
             ""},
            {"binds 000300 7", "m68k function 000300: 11 bound entries, the list says 7"},
            {"raise 000300 000305 4",
             "m68k function 000300: the instruction at 000305 raises none, the list says 4"},
        });
}

// `count` NOPs and an RTS, as the hex bytes of a chunk.
std::string nop_sled(int count) {
    std::string code;
    for (int i = 0; i < count; ++i) code += "4E71";
    return code + "4E75";
}

// Code that is not what its starts were listed for: a region of 17,000
// straight-line instructions at 0x1000, past the bound of one region, and a
// routine at 0x100 that stays small. Without the check, and in the strict
// check, the translation is refused naming the region; degrading, the region
// keeps its first instruction and hands over after it, and the routine stays
// translated and in the table.
TEST(TranslateM68kCheck, ARegionPastItsBoundIsRefusedOrHandedOver) {
    TempDir dir("m68k_overgrown");
    write_file(dir.path() / "chunks", "100 4E75\n1000 " + nop_sled(17000) + "\n");
    write_file(dir.path() / "starts.txt", "100\n1000\n");
    std::filesystem::create_directories(dir.path() / "lists");
    write_file(dir.path() / "lists" / "m68k_entries.txt", "000100\n001000\n");
    write_file(dir.path() / "lists" / "m68k_expect.txt", "# nothing placed\n");
    char const* const named =
        "the region of m68k_001000 grows past 16384 instructions: the image's code is not what "
        "its starts were listed for";
    struct Case {
        char const* what;
        std::vector<std::string> extra;
        int status;
    };
    Case const cases[] = {
        {"unchecked", {}, 1},
        {"strict check", {"--check", (dir.path() / "lists").string()}, 1},
        {"degrading check",
         {"--check", (dir.path() / "lists").string(), "--degrade", "REPORTS"},
         0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path const out = dir.path() / c.what;
        std::filesystem::create_directories(out);
        std::vector<std::string> args = {"--chunks", (dir.path() / "chunks").string(),
                                         "--starts", (dir.path() / "starts.txt").string(),
                                         "--out",    out.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto const r = run_program(dir.path(), args);
        ASSERT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out / "recomp_tables_m68k.cpp"));
            continue;
        }
        EXPECT_NE(r.out.find("1 68000 functions hand over"), std::string::npos) << r.out;
        std::string const report = read_file(out / "m68k_check.txt");
        EXPECT_NE(report.find(named), std::string::npos) << report;
        EXPECT_NE(report.find("handover 001000 001002\n"), std::string::npos) << report;
        std::string const tables = read_file(out / "recomp_tables_m68k.cpp");
        EXPECT_NE(tables.find("{0x00000100u, m68k_000100}"), std::string::npos) << tables;
        EXPECT_EQ(tables.find("m68k_001000}"), std::string::npos) << tables;
        EXPECT_NE(tables.find("t.m68k_handovers = 1;"), std::string::npos) << tables;
        // The function stays in its unit, one instruction long.
        std::string const unit = read_file(out / "recomp_m68k_000.cpp");
        EXPECT_NE(unit.find("int m68k_001000(m68k::State* s)"), std::string::npos);
        EXPECT_NE(unit.find("L001002:\n    s->pc = 0x001002u;\n    c.sync_out();\n    return 1;"),
                  std::string::npos)
            << unit.substr(0, 4000);
        EXPECT_EQ(unit.find("L001004"), std::string::npos) << unit.substr(0, 4000);
    }
}

// Regions each within their bound that hold too much together: 132 starts
// over one run of 16,000 instructions. The translation is refused in either
// mode, since no one address is to blame.
TEST(TranslateM68kCheck, RegionsPastTheirBoundTogetherAreRefused) {
    TempDir dir("m68k_overgrown_all");
    write_file(dir.path() / "chunks", "1000 " + nop_sled(16000) + "\n");
    std::string starts;
    char line[16];
    for (int i = 0; i < 132; ++i) {
        std::snprintf(line, sizeof line, "%X\n", 0x1000 + 2 * i);
        starts += line;
    }
    write_file(dir.path() / "starts.txt", starts);
    std::filesystem::create_directories(dir.path() / "out");
    auto const r = run_program(
        dir.path(), {"--chunks", (dir.path() / "chunks").string(), "--starts",
                     (dir.path() / "starts.txt").string(), "--out", (dir.path() / "out").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the 68000 regions hold more than 2097152 instructions together (at "
                         "m68k_001106)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "recomp_tables_m68k.cpp"));
}

// Our own code with polling loops on the communication registers, on a 32X
// system register and through an address register, a load loop, a direct
// and a computed call, a privileged instruction, a division and ILLEGAL.
Outcome translate_sites(TempDir const& dir, std::filesystem::path const& check,
                        std::vector<std::string> const& extra = {}) {
    return translate_m68k(dir, "translate_m68k_check", "880100\n880140\n", check, extra);
}

TEST(TranslateM68kCheck, PlacedSitesMatchAndEditedRowsAreNamed) {
    {
        TempDir dir("m68k_sites_clean");
        Outcome const run = translate_sites(dir, kM68kSites);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
    }
    char const* const file = "m68k_expect.txt";
    M68kEdit const edits[] = {
        {file, "poll 880100 880100 26 skip", "poll 880100 880100 28 skip",
         "m68k function 880100: polling loop at 880100 costs 26 cycles a pass, the list says 28"},
        {file, "poll 880100 880100 26 skip", "poll 880100 880100 26 wait",
         "m68k function 880100: polling loop at 880100 is fast-forwarded, the list says wait"},
        {file, "poll 880100 880108 30 wait", "poll 880100 880108 30 skip",
         "m68k function 880100: polling loop at 880108 is not fast-forwarded, the list says skip"},
        {file, "nopoll 880100 88011A", "poll 880100 88011A 30 wait",
         "m68k function 880100: no polling loop at 88011A, the list says one of 30 cycles"},
        {file, "poll 880100 880100 26 skip", "nopoll 880100 880100",
         "m68k function 880100: polling loop at 880100 is fast-forwarded, the list says it is "
         "none"},
        {file, "poll 880100 880100 26 skip", "poll 880100 880102 26 skip",
         "m68k_expect.txt:5: poll 880100 880102: no instruction of the function's region is "
         "there"},
        {file, "raise 880100 88012A 8", "raise 880100 88012A 5",
         "m68k function 880100: the instruction at 88012A raises 8, the list says 5"},
        {file, "raise 880100 88012E 5", "raise 880100 880130 5",
         "m68k function 880100: the instruction at 880130 raises none, the list says 5"},
        {file, "raise 880140 880140 4", "raise 880140 880140 11",
         "m68k function 880140: the instruction at 880140 raises 4, the list says 11"},
        {file, "call 880100 880122 880140", "call 880100 880122 dynamic",
         "m68k function 880100: the call at 880122 goes to 880140, the list says dynamic"},
        {file, "call 880100 880128 dynamic", "call 880100 880128 880140",
         "m68k function 880100: the call at 880128 goes to dynamic, the list says 880140"},
        {file, "raise 880140 880140 4", "raise 880142 880142 4",
         "m68k_expect.txt:13: raise 880142 880142: the function is not a region start"},
        // A call placed by its return: missing, to another function, one
        // instruction later, and in a function that does not hold it.
        {file, "return 880100 880128 880140", "return 880100 88012E 880140",
         "m68k_expect.txt:14: return 880100 88012E: no call returns there, the list says one "
         "to 880140"},
        {file, "return 880100 880128 880140", "return 880100 880128 dynamic",
         "m68k_expect.txt:14: return 880100 880128: the call at 880122 goes to 880140, the list "
         "says dynamic"},
        {file, "return 880100 880128 880140", "return 880100 88012A 880140",
         "m68k_expect.txt:14: return 880100 88012A: the call at 880128 goes to dynamic, the list "
         "says 880140"},
        {file, "return 880100 88012A dynamic", "return 880100 88012E dynamic",
         "m68k_expect.txt:15: return 880100 88012E: no call returns there, the list says one to "
         "dynamic"},
        {file, "return 880100 880128 880140", "return 880140 880128 880140",
         "m68k_expect.txt:14: return 880140 880128: no call returns there, the list says one to "
         "880140"},
    };
    for (M68kEdit const& e : edits) {
        SCOPED_TRACE(e.replacement);
        TempDir dir("m68k_sites_edit");
        write_edited_lists(dir, kM68kSites, e);
        Outcome const run = translate_sites(dir, dir.path() / "lists");
        EXPECT_EQ(run.result.status, 1) << run.result.err;
        EXPECT_NE(run.report.find(e.named), std::string::npos) << run.report;
        EXPECT_NE(run.result.err.find("differences from the m68k lists"), std::string::npos)
            << run.result.err;
    }
}

// A return row that differs hands over the instruction that returns there:
// the call when one does, else whatever ends at that PC.
TEST(TranslateM68kCheck, DegradingAReturnRowHandsOverItsCall) {
    struct Case {
        char const* replacement;
        char const* handover;
    } const cases[] = {
        {"return 880100 880128 dynamic", "handover 880100 880122\n"},
        {"return 880100 88012E 880140", "handover 880100 88012A\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.replacement);
        TempDir dir("m68k_sites_return_degrade");
        write_edited_lists(dir, kM68kSites,
                           {"m68k_expect.txt", "return 880100 880128 880140", c.replacement, ""});
        Outcome const run = translate_sites(dir, dir.path() / "lists", {"--degrade", "REPORTS"});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_NE(run.result.out.find("1 68000 functions hand over"), std::string::npos)
            << run.result.out;
        std::string const& report = run.report;
        EXPECT_NE(report.find(c.handover), std::string::npos) << report;
    }
}

// Where two descriptions disagree, a row holds every value they give: each
// alternative is no difference, and a made value that is none of them is
// named with all of them.
TEST(TranslateM68kCheck, AlternativeValuesAreEachNoDifference) {
    struct Case {
        std::filesystem::path const* lists;
        M68kEdit edit;
    };
    Case const cases[] = {
        {&kM68kSites,
         {"m68k_expect.txt", "poll 880100 880100 26 skip", "poll 880100 880100 24|26 skip", ""}},
        {&kM68kSites,
         {"m68k_expect.txt", "poll 880100 880108 30 wait", "poll 880100 880108 30 skip|wait", ""}},
        {&kM68kSites, {"m68k_expect.txt", "raise 880100 88012A 8", "raise 880100 88012A 5|8", ""}},
        {&kM68kSites,
         {"m68k_expect.txt", "call 880100 880122 880140", "call 880100 880122 880100|880140", ""}},
        {&kM68kSites,
         {"m68k_expect.txt", "call 880100 880128 dynamic", "call 880100 880128 880140|dynamic",
          ""}},
        {&kM68kSites,
         {"m68k_expect.txt", "call 880100 880122 880140", "call 880100 880128|880122 880140", ""}},
        {&kM68kSites,
         {"m68k_expect.txt", "return 880100 880128 880140", "return 880100 88012A|880128 880140",
          ""}},
        {&kM68kSites,
         {"m68k_expect.txt", "return 880100 88012A dynamic", "return 880100 88012A 880140|dynamic",
          ""}},
        {&kM68kLists, {"m68k_expect.txt", "accepts 8AAB82 5", "accepts 8AAB82 4|5", ""}},
        {&kM68kLists, {"m68k_expect.txt", "bound 0 8AAB9C 2", "bound 0 8AAB9C 2|3", ""}},
        {&kM68kLists, {"m68k_expect.txt", "inner 0 0", "inner 0 1|0", ""}},
        {&kM68kLists, {"m68k_expect.txt", "calls 0 dynamic 1", "calls 0 dynamic 2|1", ""}},
        {&kM68kLists, {"m68k_expect.txt", "polls 0 0", "polls 0 0|2", ""}},
        {&kM68kLists,
         {"m68k_expect.txt", "# functions 4 entries 10 ranges 3 bytes 48",
          "# functions 4 entries 10|12 ranges 3 bytes 48", ""}},
        // Only the header's last comment holds the totals.
        {&kM68kLists,
         {"m68k_expect.txt", "bound 0 8AABA8 1",
          "bound 0 8AABA8 1\n# functions 4 entries 10 ranges 3 bytes 50", ""}},
        {&kM68kSites,
         {"m68k_expect.txt", "poll 880100 880100 26 skip", "poll 880100 880100 24|28 skip",
          "m68k function 880100: polling loop at 880100 costs 26 cycles a pass, the list says 24 "
          "or 28"}},
        {&kM68kSites,
         {"m68k_expect.txt", "call 880100 880128 dynamic", "call 880100 880128 880100|880140",
          "m68k function 880100: the call at 880128 goes to dynamic, the list says 880100 or "
          "880140"}},
        {&kM68kSites,
         {"m68k_expect.txt", "call 880100 880122 880140", "call 880100 880128|88012A 880140",
          "m68k function 880100: the call at 880128 goes to dynamic, the list says 880140\n"
          "m68k function 880100: no call at 88012A, the list says one"}},
        {&kM68kLists,
         {"m68k_expect.txt", "accepts 8AAB82 5", "accepts 8AAB82 4|6",
          "m68k function 8AAB82: its switch accepts 5 entries, the list says 4 or 6"}},
        {&kM68kLists,
         {"m68k_expect.txt", "bound 0 8AAB9C 2", "bound 0 8AAB9C 1|3",
          "m68k function 8AAB9C: 2 bound entries, the list says 1 or 3"}},
        {&kM68kLists,
         {"m68k_expect.txt", "inner 0 0", "inner 0 1|2",
          "m68k unit 0: 0 direct call sites between its functions, the list says 1 or 2"}},
        {&kM68kLists,
         {"m68k_expect.txt", "calls 0 dynamic 1", "calls 0 dynamic 2|3",
          "m68k unit 0: 1 computed call sites, the list says 2 or 3"}},
        {&kM68kLists,
         {"m68k_expect.txt", "polls 0 0", "polls 0 1|2",
          "m68k unit 0: 0 polling loops, the list says 1 or 2"}},
        {&kM68kLists,
         {"m68k_expect.txt", "# functions 4 entries 10 ranges 3 bytes 48",
          "# functions 4 entries 9|11 ranges 3 bytes 48",
          "m68k entries: 10, the list says 9 or 11"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.edit.replacement);
        TempDir dir("m68k_alternatives");
        write_edited_lists(dir, *c.lists, c.edit);
        Outcome const run = c.lists == &kM68kSites ? translate_sites(dir, dir.path() / "lists")
                                                   : translate_listings(dir, dir.path() / "lists");
        if (*c.edit.named == '\0') {
            EXPECT_EQ(run.result.status, 0) << run.result.err;
            EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
        } else {
            EXPECT_EQ(run.result.status, 1) << run.result.err;
            EXPECT_NE(run.report.find(c.edit.named), std::string::npos) << run.report;
        }
    }
}

// A loop through an address register is fast-forwarded only when the address
// it reads at run time qualifies, so either decision of the list agrees; its
// pass cost is still compared.
TEST(TranslateM68kCheck, RegisterRelativePollingLoopsCompareOnlyTheirCost) {
    for (char const* row : {"poll 880100 880112 26 skip", "poll 880100 880112 26 wait"}) {
        SCOPED_TRACE(row);
        TempDir dir("m68k_sites_run_time");
        write_edited_lists(dir, kM68kSites,
                           {"m68k_expect.txt", "poll 880100 880112 26 wait", row, ""});
        Outcome const run = translate_sites(dir, dir.path() / "lists");
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
    }
    TempDir dir("m68k_sites_run_time_cost");
    write_edited_lists(
        dir, kM68kSites,
        {"m68k_expect.txt", "poll 880100 880112 26 wait", "poll 880100 880112 24 skip", ""});
    Outcome const run = translate_sites(dir, dir.path() / "lists");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_NE(run.report.find("polling loop at 880112 costs 26 cycles a pass, the list says 24"),
              std::string::npos)
        << run.report;
}

TEST(TranslateM68kCheck, BadSiteRowsFailWithTheirForm) {
    struct Bad {
        char const* line;
        char const* replacement;
        char const* named;
    } const bad[] = {
        {"poll 880100 880100 26 skip", "poll 880100 880100 26 fast",
         "m68k_expect.txt:5: expected poll FUNCTION HEAD CYCLES skip|wait"},
        {"raise 880100 88012A 8", "raise 880100 88012A 256",
         "m68k_expect.txt:11: expected raise FUNCTION PC VECTOR"},
        {"call 880100 880128 dynamic", "call 880100 880128 computed",
         "m68k_expect.txt:10: expected call FUNCTION SITE CALLEE|dynamic"},
        {"nopoll 880100 88011A", "nopoll 880100 88011G",
         "m68k_expect.txt:8: expected nopoll FUNCTION HEAD"},
        {"return 880100 88012A dynamic", "return 880100 88012A computed",
         "m68k_expect.txt:15: expected return FUNCTION RETURN CALLEE|dynamic"},
    };
    for (Bad const& b : bad) {
        SCOPED_TRACE(b.replacement);
        TempDir dir("m68k_sites_bad");
        write_edited_lists(dir, kM68kSites, {"m68k_expect.txt", b.line, b.replacement, ""});
        Outcome const run = translate_sites(dir, dir.path() / "lists");
        EXPECT_EQ(run.result.status, 1);
        EXPECT_NE(run.result.err.find(b.named), std::string::npos) << run.result.err;
    }
}

}  // namespace
