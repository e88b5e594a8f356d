// quarvel-translate run as a process: region starts from a coverage file,
// and clear errors (never a crash or a silent success) on bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/rom.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::testing::read_file;
using quarvel::testing::run_program;
using quarvel::testing::TempDir;
using quarvel::testing::write_file;
using namespace std::string_literals;

// `count` SH-2 subroutines of RTS and NOP, one after another.
std::string sh2_returns(int count) {
    // Four bytes are appended per subroutine, so subroutine i starts at byte 4 * i. sh2_starts
    // steps its addresses by the same amount, and the two must be changed together.
    std::string code;
    // The s suffix matters: the literal contains zero bytes, the first at its very start, and a
    // plain char const* append would stop there and add nothing.
    for (int i = 0; i < count; ++i) code += "\x00\x0B\x00\x09"s;
    return code;
}

// Their starts, one a line.
std::string sh2_starts(int count) {
    std::string starts;
    // Eight digits, the newline and the terminating null take 10 of the 16 bytes.
    char line[16];
    for (int i = 0; i < count; ++i) {
        // For a count of 2 this gives 06000000 and 06000004, matching the two four-byte
        // subroutines of sh2_returns(2).
        std::snprintf(line, sizeof line, "%08X\n", 0x06000000 + 4 * i);
        starts += line;
    }
    return starts;
}

// A 3 MiB ROM: NOP, RTS at 0x1000; TRAP #0 at 0x2000; RTS at bank 2's
// window start (ROM offset 0x200000, 68000 address 0x900000).
std::string small_rom() {
    // Everything not set below stays zero, and the size leaves room for the code placed at
    // 0x200000.
    std::string rom(0x300000, '\0');
    // Copies bytes over the zeros without changing the size. Indexing is unchecked, so at plus the
    // number of bytes must stay within the ROM.
    auto put = [&](std::size_t at, std::vector<unsigned char> const& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) rom[at + i] = static_cast<char>(bytes[i]);
    };
    // These four bytes are one function. The program table test expects them back as the ROM range
    // starting at 0x1000 with length 4.
    put(0x1000, {0x4E, 0x71, 0x4E, 0x75});
    // A start here yields no function, which lets the coverage test check that such a start is
    // reported and the run still succeeds.
    put(0x2000, {0x4E, 0x40});
    // The two-byte function behind address 900000 with bank 2. It shows up as m68k_900000_b2 in
    // the generated code and as ROM range 0x200000 with length 2.
    put(0x200000, {0x4E, 0x75});
    return rom;
}

// Feeds four coverage lines to the tool: three for the 68000 and one for an SH-2. Two of the 68000
// lines become functions, the third names the TRAP and is reported, and the SH-2 line must leave
// no trace in the 68000 header.
TEST(TranslateTool, CoverageFileGivesTheStartsOfItsLinesForThe68000) {
    TempDir dir("translate_coverage");
    std::string const rom = small_rom();
    write_file(dir.path() / "game.bin", rom);
    write_file(dir.path() / "coverage.txt",
               "# quarvel coverage v2\n# rom_sha1 ?\n"
               "# columns: cpu(0=68k,1=msh2,2=ssh2) pc bank rom_source(-1 = statically mapped)\n"
               "0 00001000 0 -1\n0 00900000 2 -1\n0 00002000 0 -1\n1 06000400 0 -1\n");
    // The output folder is made before the run, as in the other tests here, so none of them relies
    // on the tool creating it.
    std::filesystem::create_directory(dir.path() / "out");
    auto const r = run_program(dir.path(), {"--image", (dir.path() / "game.bin").string(),
                                            "--coverage", (dir.path() / "coverage.txt").string(),
                                            "--out", (dir.path() / "out").string()});
    // Stops the test on failure, since the checks below read files that a failed run may not have
    // written. The tool's error text is shown as the reason.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string const header = read_file(dir.path() / "out" / "recomp_m68k.h");
    // A start in bank 0 is named by its six-digit address alone, while the one in bank 2 also
    // carries the bank as a suffix.
    EXPECT_NE(header.find("int m68k_001000(m68k::State* s);"), std::string::npos);
    EXPECT_NE(header.find("int m68k_900000_b2(m68k::State* s);"), std::string::npos);
    // Searches for the bare name rather than a full declaration, so any mention of the function in
    // the header fails the test.
    EXPECT_EQ(header.find("m68k_002000"), std::string::npos) << "TRAP is the interpreter's";
    EXPECT_EQ(header.find("06000400"), std::string::npos) << "SH-2 lines are not 68000 starts";
    // Three 68000 starts went in and two functions come out, because the TRAP start is dropped
    // rather than counted.
    EXPECT_NE(header.find("kM68kFunctionCount = 2;"), std::string::npos);
    // Dropping a start does not fail the run, so this message on the error stream is how the user
    // learns of it.
    EXPECT_NE(r.err.find("region start 002000 has no translatable code"), std::string::npos)
        << r.err;
    std::string const tables = read_file(dir.path() / "out" / "recomp_tables_m68k.cpp");
    // The bank is part of the key: 900000 in bank 2 is listed as 0x03900000, whereas 1000 in bank
    // 0 keeps its plain address.
    EXPECT_NE(tables.find("{0x03900000u, m68k_900000_b2}"), std::string::npos) << tables;
    EXPECT_NE(tables.find("{0x00001000u, m68k_001000}"), std::string::npos);
    // The digest is computed here from the ROM in memory, so the tables must carry the SHA-1 of
    // exactly the bytes given as the image.
    EXPECT_NE(tables.find(
                  quarvel::sha1_hex(reinterpret_cast<std::uint8_t const*>(rom.data()), rom.size())),
              std::string::npos);
}

// One run of the tool and what it must answer. The name covers more than failures: the last three
// cases expect status 0 and a warning, because one bad start or polling loop beside a good start
// does not stop the translation.
struct BadInput {
    // Label put in the trace of a failed check, so the failing case can be told from the others.
    char const* what;
    // Must hold an even number of strings. The loop below takes them in pairs and would silently
    // ignore a name without content.
    std::vector<std::string> files;  // name, content, name, content ...
    // The name need not appear in files: "@nothing.bin" turns into the path of a file that does
    // not exist, which is how the missing-file cases are made.
    std::vector<std::string> args;   // "@name" is the file's path
    // In the cases below, 2 stands for a command line the tool rejects, 1 for input it cannot
    // read, parse or fit into the units, and 0 for a run that completes with a warning.
    int status;
    // Looked for as a part of the error output, so it can leave out the temporary folder's path,
    // as "cov:2: expected cpu, pc and bank" does.
    char const* message;
};

TEST(TranslateTool, BadInputFailsWithAClearMessage) {
    // Cases that pass "--sh2-sdram-base" with "0" make ROM offset 0 the image of 06000000, where
    // sh2_returns puts its code. With a ROM of one subroutine, four bytes long, the start 06000100
    // then falls at offset 0x100, past the end of the image.
    BadInput const cases[] = {
        {"missing image",
         {"starts", "1000\n"},
         {"--image", "@nothing.bin", "--starts", "@starts"},
         1,
         "cannot read"},
        {"coverage without its header",
         {"rom", "\x4E\x75", "cov", "0 00001000 0 -1\n"},
         {"--image", "@rom", "--coverage", "@cov"},
         1,
         "is not a coverage file of version 2"},
        {"coverage line too short",
         {"rom", "\x4E\x75", "cov", "# quarvel coverage v2\n0 1000\n"},
         {"--image", "@rom", "--coverage", "@cov"},
         1,
         "cov:2: expected cpu, pc and bank"},
        {"bank out of range",
         {"rom", "\x4E\x75", "starts", "900000 5\n"},
         {"--image", "@rom", "--starts", "@starts"},
         1,
         "starts:1: expected a pc and a bank from 0 to 3"},
        {"start not hexadecimal",
         {"rom", "\x4E\x75", "starts", "10zz\n"},
         {"--image", "@rom", "--starts", "@starts"},
         1,
         "starts:1: expected a pc and a bank from 0 to 3"},
        {"odd number of hex digits",
         {"chunks", "1000 4E7\n", "starts", "1000\n"},
         {"--chunks", "@chunks", "--starts", "@starts"},
         1,
         "chunks:1: expected an address and hex bytes"},
        {"bad hex byte",
         {"chunks", "1000 4EZZ\n", "starts", "1000\n"},
         {"--chunks", "@chunks", "--starts", "@starts"},
         1,
         "chunks:1: bad hex byte"},
        {"bad hook",
         {"chunks", "1000 4E75\n", "starts", "1000\n", "hooks", "pc\n"},
         {"--chunks", "@chunks", "--starts", "@starts", "--hooks", "@hooks"},
         1,
         "hooks:1: expected a hexadecimal pc"},
        {"unit count not a number",
         {"chunks", "1000 4E75\n", "starts", "1000\n"},
         {"--chunks", "@chunks", "--starts", "@starts", "--units", "two"},
         2,
         "--units takes a whole number, not \"two\""},
        {"cap not a number",
         {"chunks", "1000 4E75\n", "starts", "1000\n"},
         {"--chunks", "@chunks", "--starts", "@starts", "--cap", "-1"},
         2,
         "--cap takes a whole number"},
        {"image and chunks together",
         {"chunks", "1000 4E75\n", "starts", "1000\n"},
         {"--chunks", "@chunks", "--image", "@chunks", "--starts", "@starts"},
         2,
         "usage: quarvel-translate"},
        {"unknown option",
         {"chunks", "1000 4E75\n", "starts", "1000\n"},
         {"--chunks", "@chunks", "--starts", "@starts", "--fast", "1"},
         2,
         "usage: quarvel-translate"},
        {"option without a value", {}, {"--out"}, 2, "usage: quarvel-translate"},
        {"missing sh2 starts",
         {"rom", sh2_returns(1)},
         {"--image", "@rom", "--sh2-starts", "@nothing.txt"},
         1,
         "cannot read"},
        {"sh2 start not hexadecimal",
         {"rom", sh2_returns(1), "starts", "06000000\n0600x\n"},
         {"--image", "@rom", "--sh2-starts", "@starts"},
         1,
         "starts:2: expected a hexadecimal address"},
        {"sh2 polling head not hexadecimal",
         {"rom", sh2_returns(1), "starts", "06000000\n", "polls", "head\n"},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-polls", "@polls"},
         1,
         "polls:1: expected a hexadecimal address"},
        {"sh2 hook not hexadecimal",
         {"rom", sh2_returns(1), "starts", "06000000\n", "hooks", "-\n"},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-hooks", "@hooks"},
         1,
         "hooks:1: expected a hexadecimal address"},
        {"sh2 coverage without its header",
         {"rom", sh2_returns(1), "cov", "1 06000000 0 -1\n"},
         {"--image", "@rom", "--sh2-coverage", "@cov"},
         1,
         "is not a coverage file of version 2"},
        {"sh2 coverage line too short",
         {"rom", sh2_returns(1), "cov", "# quarvel coverage v2\n1\n"},
         {"--image", "@rom", "--sh2-coverage", "@cov"},
         1,
         "cov:2: expected cpu, pc and bank"},
        {"sh2 base not hexadecimal",
         {"rom", sh2_returns(1), "starts", "06000000\n"},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-sdram-base", "0x1g"},
         2,
         "--sh2-sdram-base expects a number, not \"0x1g\""},
        {"sh2 base beyond 32 bits",
         {"rom", sh2_returns(1), "starts", "06000000\n"},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-cache-base", "100000000"},
         2,
         "--sh2-cache-base expects a number"},
        {"sh2 unit count not a number",
         {"rom", sh2_returns(1), "starts", "06000000\n"},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-units", "-3"},
         2,
         "--sh2-units expects a number, not \"-3\""},
        {"sh2 code from chunks",
         {"chunks", "06000000 000B0009\n", "starts", "06000000\n"},
         {"--chunks", "@chunks", "--sh2-starts", "@starts"},
         2,
         "usage: quarvel-translate"},
        {"more sh2 functions than units",
         {"rom", sh2_returns(29), "starts", sh2_starts(29)},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-sdram-base", "0", "--sh2-units",
          "1"},
         1,
         "29 sh2 functions need 2 units, the build expects 1"},
        {"sh2 start outside SDRAM and cache RAM",
         {"rom", sh2_returns(1), "starts", "06000000\n00001000\n06000001\n"},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-sdram-base", "0"},
         0,
         "sh2 start 00001000 is not in SDRAM or cache RAM"},
        {"sh2 start beyond the image",
         {"rom", sh2_returns(1), "starts", "06000000\n06000100\n"},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-sdram-base", "0"},
         0,
         "sh2 region start 06000100 has no translatable code"},
        {"sh2 polling loop in no region",
         {"rom", sh2_returns(1), "starts", "06000000\n", "polls", "06002000\n"},
         {"--image", "@rom", "--sh2-starts", "@starts", "--sh2-sdram-base", "0", "--sh2-polls",
          "@polls"},
         0,
         "sh2 polling loop 06002000 lies in no region"},
    };
    for (BadInput const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so no input or output of an earlier case can be picked up by
        // a later one.
        TempDir dir("translate_bad");
        // Comparing i + 1 with the size, instead of i with size() - 1, keeps an empty list right:
        // the unsigned subtraction would wrap around, and the case "option without a value" has no
        // files.
        for (std::size_t i = 0; i + 1 < c.files.size(); i += 2)
            write_file(dir.path() / c.files[i], c.files[i + 1]);
        std::filesystem::create_directory(dir.path() / "out");
        std::vector<std::string> args;
        for (std::string const& a : c.args)
            args.push_back(a[0] == '@' ? (dir.path() / a.substr(1)).string() : a);
        // The case with the single argument "--out" tests an option that lacks its value.
        // Appending the output folder would supply one, so such a case is run just as written.
        if (c.args.size() > 1) {
            args.push_back("--out");
            args.push_back((dir.path() / "out").string());
        }
        auto const r = run_program(dir.path(), args);
        // Checked apart from the status, so that a tool that hangs on bad input is reported as
        // such.
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The 68000 counterpart of the SH-2 case with 29 functions, using chunks instead of a ROM image.
// It needs many functions, so its input is built in a loop rather than listed in the table above.
TEST(TranslateTool, MoreFunctionsThanTheBuildsUnitsIsAnError) {
    TempDir dir("translate_units");
    std::string starts;
    std::string code;
    char line[16];
    for (int i = 0; i < 143; ++i) {
        // RTS takes two bytes, so the starts are two apart, running from 1000 to 111C for the 143
        // functions.
        std::snprintf(line, sizeof line, "%X\n", 0x1000 + 2 * i);
        starts += line;
        // Four hex digits for each two-byte RTS, which keeps the code in step with the start
        // written above.
        code += "4E75";
    }
    // All the code goes on one line as a single chunk at 1000, 572 hex digits long.
    write_file(dir.path() / "chunks", "1000 " + code + "\n");
    write_file(dir.path() / "starts", starts);
    std::filesystem::create_directory(dir.path() / "out");
    auto const r = run_program(dir.path(), {"--chunks", (dir.path() / "chunks").string(),
                                            "--starts", (dir.path() / "starts").string(), "--out",
                                            (dir.path() / "out").string(), "--units", "1"});
    // The status is 1 and not 2: "--units 1" is a well-formed option, and the conflict shows only
    // once the functions have been counted.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("143 functions need 2 units, the build expects 1"), std::string::npos)
        << r.err;
}

// small_rom() with `count` SH-2 subroutines at the start of SDRAM's image.
std::string program_rom(int count) {
    std::string rom = small_rom();
    std::string const code = sh2_returns(count);
    // Replaces as many bytes as it inserts, so the ROM keeps its size and the code from
    // small_rom() stays at its offsets. The runs that use this ROM pass no SDRAM base, and the
    // tables must then map 06000000 to 0x00077800. The code has to end before 0x200000 to leave
    // the banked function intact.
    rom.replace(0x77800, code.size(), code);
    return rom;
}

// Every file of a folder, by name.
std::map<std::string, std::string> folder_files(std::filesystem::path const& folder) {
    // Directory iteration has no specified order. The map sorts by name, so two folders with the
    // same files compare equal with ==, contents included.
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

// The program's tables: one file in namespace recomp with both CPUs' tables,
// ROM rows for 68000 code only, no per-CPU table files, and the same bytes
// from the same inputs.
TEST(TranslateTool, ProgramTablesAreOneReproducibleFileForBothCpus) {
    TempDir dir("translate_program");
    std::string const rom = program_rom(2);
    // The ROM holds two functions for each CPU, so the same count of 2 is expected in both sets of
    // tables.
    write_file(dir.path() / "game.bin", rom);
    // The second line gives a bank after the address, the first leaves it out and is treated as
    // bank 0.
    write_file(dir.path() / "starts", "1000\n900000 2\n");
    write_file(dir.path() / "sh2_starts", sh2_starts(2));
    // Runs the tool on the same inputs, changing just the output folder, so two calls can be
    // compared byte for byte.
    auto generate = [&](std::string const& name) {
        std::filesystem::create_directory(dir.path() / name);
        return run_program(
            dir.path(), {"--image", (dir.path() / "game.bin").string(), "--starts",
                         (dir.path() / "starts").string(), "--sh2-starts",
                         (dir.path() / "sh2_starts").string(), "--units", "2", "--sh2-units", "2",
                         "--out", (dir.path() / name).string(), "--program"});
    };
    auto const r = generate("first");
    ASSERT_EQ(r.status, 0) << r.err;
    auto const files = folder_files(dir.path() / "first");
    std::set<std::string> names;
    for (auto const& [name, text] : files) names.insert(name);
    // The whole set is compared, so an extra file such as a table file for one CPU fails as surely
    // as a missing one. Both units of each CPU are present although the second has no functions,
    // so the file list follows the unit counts.
    EXPECT_EQ(names,
              (std::set<std::string>{"recomp_m68k.h", "recomp_m68k_000.cpp", "recomp_m68k_001.cpp",
                                     "recomp_sh2.h", "recomp_sh2_000.cpp", "recomp_sh2_001.cpp",
                                     "recomp_tables.cpp"}));
    // A reference into files, which is const and lives until the end of the test. If the file is
    // missing, at() throws and the test fails.
    std::string const& tables = files.at("recomp_tables.cpp");
    EXPECT_NE(tables.find("#include \"translated/recomp_tables.h\""), std::string::npos);
    EXPECT_NE(tables.find("namespace recomp {"), std::string::npos);
    // The declared tables, in this order: 68000 entries, ROM code, digest, SH-2.
    std::size_t at = 0;
    // Several of the arrays end in a zero row that their counts leave out: g_rom_code shows three
    // rows with a count of 2. The SH-2 ranges carry the ROM offset last, so 06000004 comes from
    // 0x00077804, four bytes after the first subroutine.
    for (char const* part :
         {"M68kEntry const g_m68k_entries[] = {\n    {0x00001000u, m68k_001000},\n"
          "    {0x03900000u, m68k_900000_b2},\n    {0, nullptr},\n};",
          "std::uint64_t const g_m68k_entry_count = 2;",
          "RomCodeRange const g_rom_code[] = {\n    {0, 0x00001000u, 0x00000004u},\n"
          "    {0, 0x00200000u, 0x00000002u},\n    {0, 0, 0},\n};",
          "std::uint64_t const g_rom_code_count = 2;", "char const* const g_rom_sha1 = \"",
          "Sh2Entry const g_sh2_entries[] = {\n    {0x06000000u, sh2_06000000, 0, 1, 0},\n"
          "    {0x06000004u, sh2_06000004, 1, 1, 1},\n",
          "std::uint64_t const g_sh2_entry_count = 2;",
          "std::uint64_t const g_sh2_function_count = 2;",
          "Sh2Range const g_sh2_ranges[] = {\n    {0x06000000u, 0x00000004u, 0x00077800u},\n"
          "    {0x06000004u, 0x00000004u, 0x00077804u},\n",
          "std::uint64_t const g_sh2_range_count = 2;"}) {
        // Each search starts from the previous match, which is what enforces the order: a part
        // that stands earlier in the file is not found.
        std::size_t const found = tables.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << tables;
        at = found;
    }
    EXPECT_NE(tables.find(
                  quarvel::sha1_hex(reinterpret_cast<std::uint8_t const*>(rom.data()), rom.size())),
              std::string::npos);
    // The ROM rows checked above begin with 0, so a row beginning with 1 would mean SH-2 code had
    // been listed too.
    EXPECT_EQ(tables.find("{1, 0x"), std::string::npos) << "no ROM rows for SH-2 code";
    // With a single shared table file, neither CPU's header may still mention tables of its own.
    EXPECT_EQ(files.at("recomp_m68k.h").find("m68k_tables"), std::string::npos);
    EXPECT_EQ(files.at("recomp_sh2.h").find("sh2_tables"), std::string::npos);
    // Progress: units done of units, the unit's own functions, the functions
    // written so far of all, and the time taken.
    for (char const* line : {"SH-2 unit 1 of 2 written (2 functions, 2 of 2 in all, ",
                             "SH-2 unit 2 of 2 written (0 functions, 2 of 2 in all, ",
                             "68000 unit 1 of 2 written (2 functions, 2 of 2 in all, ",
                             "68000 unit 2 of 2 written (0 functions, 2 of 2 in all, "}) {
        // The expected texts stop just before the time taken, which differs from run to run. It is
        // printed to the output stream and so does not disturb the comparison of the generated
        // files.
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }

    // The second run writes to a folder with another name, so generated text that contained its
    // output path or the time would also show up as a difference.
    auto const again = generate("second");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(folder_files(dir.path() / "second"), files) << "generated files must be reproducible";
}

// Each run breaks one of the two conditions: the first has an image but another namespace, the
// second takes chunks instead of an image. The rest of both command lines is valid, so the error
// can be traced to that condition.
TEST(TranslateTool, ProgramTablesNeedAnImageAndTheirOwnNamespace) {
    TempDir dir("translate_program_bad");
    write_file(dir.path() / "game.bin", small_rom());
    write_file(dir.path() / "starts", "1000\n");
    write_file(dir.path() / "chunks", "1000 4E75\n");
    std::filesystem::create_directory(dir.path() / "out");
    std::string const out = (dir.path() / "out").string();
    std::string const starts = (dir.path() / "starts").string();
    std::vector<std::vector<std::string>> const runs = {
        {"--image", (dir.path() / "game.bin").string(), "--starts", starts, "--namespace", "other",
         "--out", out, "--program"},
        {"--chunks", (dir.path() / "chunks").string(), "--starts", starts, "--out", out,
         "--program"},
    };
    for (auto const& args : runs) {
        auto const r = run_program(dir.path(), args);
        // The first argument, "--image" or "--chunks", tells which of the two runs failed.
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("--program translates a ROM image (--image) into namespace recomp"),
                  std::string::npos)
            << r.err;
        // The request must be refused before anything is written. Both runs share this folder, so
        // a file left by the first would make the second fail here as well.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out")) << args[0];
    }
}

}  // namespace
