#include "runtime/file_io.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::Leftover;
using quarvel::ReplaceRules;
using quarvel::ReplaceStep;
using quarvel::testing::TempDir;

TEST(ReplaceFileTest, ReplacesTheOldFileAndLeavesNoTemporary) {
    TempDir const temp("file_io_replace");
    fs::path const& dir = temp.path();
    fs::path const path = dir / "data.bin";
    quarvel::testing::write_file(path, std::string(5000, 'x'));  // longer than the new bytes
    std::string const text = "new bytes";
    auto const result = quarvel::replace_file(path.string(), text.data(), text.size(), {});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(quarvel::testing::read_file(path), text);
    EXPECT_FALSE(fs::exists(dir / "data.bin.tmp"));

    // No bytes at all make an empty file.
    EXPECT_TRUE(quarvel::replace_file(path.string(), nullptr, 0, {}).ok());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(ReplaceFileTest, AMissingFolderStopsAtCreate) {
    TempDir const temp("file_io_create");
    fs::path const path = temp.path() / "no-such-folder" / "data.bin";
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
        TempDir const temp(std::string("file_io_rename_") + c.name);
        fs::path const& dir = temp.path();
        fs::path const target = dir / "data.bin";
        fs::create_directories(target / "inside");
        ReplaceRules const rules{Leftover::Remove, c.after_failed_rename};
        auto const result = quarvel::replace_file(target.string(), "abc", 3, rules);
        EXPECT_EQ(result.failed_at, ReplaceStep::Rename) << c.name;
        EXPECT_TRUE(result.cause) << c.name;
        EXPECT_TRUE(fs::is_directory(target / "inside")) << c.name;
        EXPECT_EQ(fs::exists(dir / "data.bin.tmp"), c.temporary_kept) << c.name;
        if (c.temporary_kept) {
            EXPECT_EQ(quarvel::testing::read_file(dir / "data.bin.tmp"), "abc") << c.name;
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
                      quarvel::testing::read_file(path) == "old" &&
                      temporary == (leftover == Leftover::Keep);
    std::fprintf(stderr, "step %d\n", static_cast<int>(result.failed_at));
    std::_Exit(good ? 0 : 1);
}

TEST(ReplaceFileTest, AFailedWriteFollowsTheRules) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (Leftover const leftover : {Leftover::Keep, Leftover::Remove}) {
        TempDir const temp("file_io_short_write");
        fs::path const path = temp.path() / "data.bin";
        quarvel::testing::write_file(path, "old");
        EXPECT_EXIT(replace_under_size_limit(path, leftover), ::testing::ExitedWithCode(0),
                    "step 2");
    }
}

TEST(ReadWholeFileTest, ReadsEveryByteAcrossChunks) {
    TempDir const temp("file_io_read");
    fs::path const& dir = temp.path();
    std::string text;
    for (int i = 0; i < 200'000; ++i) text += static_cast<char>('a' + i % 26);
    quarvel::testing::write_file(dir / "big.bin", text);
    quarvel::testing::write_file(dir / "empty.bin", "");
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(quarvel::read_whole_file((dir / "big.bin").string(), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    ASSERT_TRUE(quarvel::read_whole_file((dir / "empty.bin").string(), bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(ReadWholeFileTest, AMissingFileLeavesTheBufferAlone) {
    std::vector<std::uint8_t> bytes = {7, 8};
    TempDir const temp("file_io_missing");
    EXPECT_FALSE(quarvel::read_whole_file((temp.path() / "none.bin").string(), bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{7, 8}));
}

}  // namespace
