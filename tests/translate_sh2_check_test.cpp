// The generator's check of what it made against SH-2 translation lists: on a
// fixture with lists written by hand it finds no difference, and each edited
// row is named in the report.
#include <gtest/gtest.h>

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

// Comes from a compile definition, so the tests need no working directory. It is both the input of
// each generating run and the text the edited lists start from.
std::filesystem::path const kLists = QUARVEL_SH2_CHECK_DIR;

// What one run of the generator leaves behind. `report` and `tables` stay empty when the run ended
// without writing them, so a search in them then finds nothing.
struct Outcome {
    quarvel::testing::Result result;
    std::string report;
    std::string tables;
};

// Generates from the hand-written lists and checks against `check`.
Outcome translate(TempDir const& dir, std::filesystem::path const& check) {
    auto const image = quarvel::testing::guest_program("translate_sh2_check");
    // The length is passed explicitly because the image is binary: a string built from the pointer
    // alone would end at the first zero byte.
    write_file(dir.path() / "image.bin",
               std::string(reinterpret_cast<char const*>(image.data()), image.size()));
    std::filesystem::create_directories(dir.path() / "out");
    Outcome run;
    // `--sh2-lists` is the same for each call and only `--check` varies. An edited list therefore
    // changes what the output is compared with, never what is generated, and the difference can be
    // predicted from the edit.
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
    // The colon and space belong to the match: a bare "0 differences" would also be found in "10
    // differences".
    EXPECT_NE(run.report.find(": 0 differences"), std::string::npos) << run.report;
    // The shared entry goes to the function the list binds it to, not to the
    // lowest function that has it.
    EXPECT_NE(run.tables.find("{0x06000120u, sh2_06000110, "), std::string::npos) << run.tables;
    // The rewritten immediate splits the ranges around it.
    EXPECT_NE(run.tables.find("{0x06000124u, 0x00000004u, 0x00000124u}"), std::string::npos);
    // Eight bytes from 06000120 would reach 06000127 and swallow the separate four-byte row at
    // 06000124, so such a row means the split was lost.
    EXPECT_EQ(run.tables.find("{0x06000120u, 0x00000008u"), std::string::npos);
}

// One changed line of the list and the words it must produce. `line` has to be the complete end of
// a line, without its newline.
struct Edit {
    char const* what;
    char const* line;         // the line as the list has it
    char const* replacement;  // empty: the line is dropped
    char const* named;        // what the report must say
};

TEST(TranslateSh2Check, AnEditedRowIsNamedInTheReport) {
    // In the wording, "not generated" and "lacks" mean that the list has something the output does
    // not, and "besides" means the reverse. The spin loop case shows both: with 06000180 changed
    // to 06000182 in the list, the report lacks 06000182 and has 06000180 besides. Where both
    // sides hold a value, the generated one comes first: index 4, the list says 5.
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
        {"function", "function 060001C0 6", "function 060001C2 6",
         "sh2 function 060001C2: not generated"},
    };
    std::string const original = read_file(kLists / "sh2_functions.txt");
    for (Edit const& e : edits) {
        SCOPED_TRACE(e.what);
        std::string text = original;
        // The newline keeps "function 06000180 4" from matching a line that goes on, such as one
        // ending in 40. A line that is no longer in the fixture stops the test here, before
        // `replace` would throw on `npos`.
        std::size_t const at = text.find(std::string(e.line) + "\n");
        ASSERT_NE(at, std::string::npos);
        // A dropped line takes its newline with it, so no blank line is left in the list.
        std::string const replacement = *e.replacement ? std::string(e.replacement) + "\n" : "";
        text.replace(at, std::string(e.line).size() + 1, replacement);
        // Rows left under 060001C0 would belong to a function that is no longer declared, and the
        // list would be refused before any comparison. The surrounding spaces limit the match to
        // whole fields inside a line, which includes the callee in the call row of 060001A0. The
        // search ends because the new text does not contain the old.
        if (std::string(e.what) == "function") {
            // The function's other rows follow it to the new start.
            for (std::size_t p; (p = text.find(" 060001C0 ")) != std::string::npos;)
                text.replace(p, 10, " 060001C2 ");
        }
        TempDir dir("sh2_check_edit");
        std::filesystem::create_directories(dir.path() / "lists");
        write_file(dir.path() / "lists" / "sh2_functions.txt", text);
        Outcome const run = translate(dir, dir.path() / "lists");
        EXPECT_EQ(run.result.status, 1) << run.result.err;
        EXPECT_NE(run.report.find(e.named), std::string::npos) << run.report;
        // Status 1 is also what an unreadable list gives, so the message is needed to show that
        // the comparison itself took place and failed.
        EXPECT_NE(run.result.err.find("differences from the sh2 lists"), std::string::npos)
            << run.result.err;
    }
}

// Bad list contents end with status 1 and a wrong combination of options with status 2. The steps
// share one directory and depend on their order.
TEST(TranslateSh2Check, BadListsAndMisusedCheckFailClearly) {
    TempDir dir("sh2_check_bad");
    std::filesystem::create_directories(dir.path() / "lists");
    // The first line is valid, so the error must come from the word "four" in the length field,
    // and the 2 in the expected message shows that lines are counted from 1.
    write_file(dir.path() / "lists" / "sh2_functions.txt",
               "function 06000100 0\nrange 06000100 06000100 four 000100\n");
    Outcome const bad = translate(dir, dir.path() / "lists");
    EXPECT_EQ(bad.result.status, 1);
    EXPECT_NE(bad.result.err.find("sh2_functions.txt:2: expected range START ADDRESS LENGTH ROM"),
              std::string::npos)
        << bad.result.err;
    // A row may only follow the `function` line of its start address; here there is none at all.
    write_file(dir.path() / "lists" / "sh2_functions.txt", "switch 06000100 06000100\n");
    Outcome const undeclared = translate(dir, dir.path() / "lists");
    EXPECT_EQ(undeclared.result.status, 1);
    EXPECT_NE(undeclared.result.err.find("function 06000100 is not declared yet"),
              std::string::npos)
        << undeclared.result.err;
    // The check covers the SH-2 half only: with 68000 starts it refuses to run.
    write_file(dir.path() / "starts.txt", "000100\n");
    // Called directly because `translate` always passes `--sh2-lists`. It uses the image that the
    // calls above wrote, and a good list for `--check`, so that only the combination with
    // `--starts` can be refused.
    auto const mixed =
        run_program(dir.path(), {"--image", (dir.path() / "image.bin").string(), "--starts",
                                 (dir.path() / "starts.txt").string(), "--check", kLists.string(),
                                 "--out", (dir.path() / "out").string()});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_NE(mixed.err.find("--check compares the SH-2 lists only"), std::string::npos)
        << mixed.err;
}

}  // namespace
