#include "runtime/file_io.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using quarvel::Leftover;
using quarvel::ReplaceRules;
using quarvel::ReplaceStep;

fs::path scratch(std::string const& name) {
    char const* base = std::getenv("QUARVEL_TEST_TMP");
    fs::path dir = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
                   "file_io_test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_text(fs::path const& path, std::string const& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReplaceFileTest, ReplacesTheOldFileAndLeavesNoTemporary) {
    fs::path const dir = scratch("replace");
    fs::path const path = dir / "data.bin";
    write_text(path, std::string(5000, 'x'));  // longer than the new bytes
    std::string const text = "new bytes";
    auto const result = quarvel::replace_file(path.string(), text.data(), text.size(), {});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(read_text(path), text);
    EXPECT_FALSE(fs::exists(dir / "data.bin.tmp"));

    // No bytes at all make an empty file.
    EXPECT_TRUE(quarvel::replace_file(path.string(), nullptr, 0, {}).ok());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(ReplaceFileTest, AMissingFolderStopsAtCreate) {
    fs::path const path = scratch("create") / "no-such-folder" / "data.bin";
    auto const result = quarvel::replace_file(path.string(), "x", 1, {});
    EXPECT_EQ(result.failed_at, ReplaceStep::Create);
    EXPECT_TRUE(result.cause);
    EXPECT_FALSE(result.ok());
}

// The target is a folder, so the whole temporary cannot be moved there; the
// rules decide whether it stays.
TEST(ReplaceFileTest, AFailedRenameFollowsTheRules) {
    struct Case {
        char const* name;
        Leftover after_failed_rename;
        bool temporary_kept;
    };
    constexpr Case kCases[] = {
        {"kept", Leftover::Keep, true},
        {"removed", Leftover::Remove, false},
    };
    for (Case const& c : kCases) {
        fs::path const dir = scratch(std::string("rename_") + c.name);
        fs::path const target = dir / "data.bin";
        fs::create_directories(target / "inside");
        ReplaceRules const rules{Leftover::Remove, c.after_failed_rename};
        auto const result = quarvel::replace_file(target.string(), "abc", 3, rules);
        EXPECT_EQ(result.failed_at, ReplaceStep::Rename) << c.name;
        EXPECT_TRUE(result.cause) << c.name;
        EXPECT_TRUE(fs::is_directory(target / "inside")) << c.name;
        EXPECT_EQ(fs::exists(dir / "data.bin.tmp"), c.temporary_kept) << c.name;
        if (c.temporary_kept) {
            EXPECT_EQ(read_text(dir / "data.bin.tmp"), "abc") << c.name;
        }
    }
}

// In a child process: replaces the file under a size limit below the new
// bytes and exits with 0 when the write failed, the old file is whole and the
// temporary is there exactly when the rules keep it.
[[noreturn]] void replace_under_size_limit(fs::path const& path, Leftover leftover) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit const limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string const big(4096, 'n');
    auto const result =
        quarvel::replace_file(path.string(), big.data(), big.size(), {leftover, Leftover::Keep});
    bool const temporary = fs::exists(path.string() + ".tmp");
    bool const good = result.failed_at == ReplaceStep::Write && bool(result.cause) &&
                      read_text(path) == "old" && temporary == (leftover == Leftover::Keep);
    std::fprintf(stderr, "step %d\n", static_cast<int>(result.failed_at));
    std::_Exit(good ? 0 : 1);
}

TEST(ReplaceFileTest, AFailedWriteFollowsTheRules) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (Leftover const leftover : {Leftover::Keep, Leftover::Remove}) {
        fs::path const path = scratch("short_write") / "data.bin";
        write_text(path, "old");
        EXPECT_EXIT(replace_under_size_limit(path, leftover), ::testing::ExitedWithCode(0),
                    "step 2");
    }
}

TEST(ReadWholeFileTest, ReadsEveryByteAcrossChunks) {
    fs::path const dir = scratch("read");
    std::string text;
    for (int i = 0; i < 200'000; ++i) text += static_cast<char>('a' + i % 26);
    write_text(dir / "big.bin", text);
    write_text(dir / "empty.bin", "");
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(quarvel::read_whole_file((dir / "big.bin").string(), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    ASSERT_TRUE(quarvel::read_whole_file((dir / "empty.bin").string(), bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(ReadWholeFileTest, AMissingFileLeavesTheBufferAlone) {
    std::vector<std::uint8_t> bytes = {7, 8};
    EXPECT_FALSE(quarvel::read_whole_file((scratch("missing") / "none.bin").string(), bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{7, 8}));
}

}  // namespace
