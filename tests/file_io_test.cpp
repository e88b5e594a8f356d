#include "runtime/file_io.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "tests/support/child.h"
#include "tests/support/special_files.h"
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

// What the reader says of each thing that is no readable regular file. Each
// runs in a child under an alarm, so a reader that opened the FIFO fails the
// test instead of hanging it.
TEST(ReadRegularFileTest, RefusesWhatIsNoReadableRegularFile) {
    struct Expected {
        quarvel::ReadStatus status;
        bool said_of_the_file;  // "<path> is ..." rather than "cannot read <path>: ..."
    };
    auto expected = [](quarvel::testing::Special kind) -> Expected {
        switch (kind) {
            case quarvel::testing::Special::NoAccess:
                return {quarvel::ReadStatus::CannotOpen, false};
            case quarvel::testing::Special::FailingRead:
                return {quarvel::ReadStatus::ReadFailed, false};
            case quarvel::testing::Special::Fifo:
            case quarvel::testing::Special::EndlessLink:
            case quarvel::testing::Special::Folder: break;
        }
        return {quarvel::ReadStatus::NotRegular, true};
    };
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        TempDir const temp("file_io_special");
        std::string const path = (temp.path() / "thing").string();
        quarvel::testing::make_special_file(special.kind, path, "bytes");
        Expected const want = expected(special.kind);
        int const status = quarvel::testing::run_in_child([&] {
            if (special.kind == quarvel::testing::Special::NoAccess)
                quarvel::testing::lose_file_access();
            std::vector<std::uint8_t> bytes = {7};
            quarvel::ReadResult const read = quarvel::read_regular_file(path, 1000, bytes);
            std::fprintf(stderr, "%s: %s\n", special.name, read.error.c_str());
            std::string const sentence = want.said_of_the_file
                                             ? path + " is " + special.reason
                                             : "cannot read " + path + ": " + special.reason;
            if (read.status != want.status) return 1;
            if (!read.unreadable()) return 2;
            if (read.reason != special.reason || read.error != sentence) return 3;
            if (bytes != std::vector<std::uint8_t>{7}) return 4;
            return 0;
        });
        EXPECT_EQ(status, 0) << special.name;
    }
}

TEST(ReadRegularFileTest, MissingIsToldFromUnreadable) {
    TempDir const temp("file_io_missing_kinds");
    fs::path const& dir = temp.path();
    quarvel::testing::write_file(dir / "plain", "x");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (fs::path const& path : {dir / "none", dir / "dangling", dir / "plain" / "under"}) {
        std::vector<std::uint8_t> bytes;
        quarvel::ReadResult const read = quarvel::read_regular_file(path.string(), 100, bytes);
        EXPECT_EQ(read.status, quarvel::ReadStatus::Missing) << path;
        EXPECT_FALSE(read.unreadable()) << path;
        EXPECT_EQ(read.error.rfind("cannot read " + path.string() + ": ", 0), 0u) << read.error;
    }
}

// The bound: a file of exactly that many bytes is read, one byte more is
// refused unread; a reader that wants only the first bytes gets them.
TEST(ReadRegularFileTest, TheBound) {
    TempDir const temp("file_io_bound");
    fs::path const path = temp.path() / "data.bin";
    std::string text;
    for (int i = 0; i < 70'000; ++i) text += static_cast<char>('a' + i % 26);
    quarvel::testing::write_file(path, text);
    std::vector<std::uint8_t> bytes;

    ASSERT_TRUE(quarvel::read_regular_file(path.string(), text.size(), bytes).ok());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);

    bytes = {7};
    quarvel::ReadResult const over =
        quarvel::read_regular_file(path.string(), text.size() - 1, bytes);
    EXPECT_EQ(over.status, quarvel::ReadStatus::TooLarge);
    EXPECT_EQ(over.error, path.string() + " is larger than 69999 bytes");
    EXPECT_TRUE(over.unreadable());
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});

    ASSERT_TRUE(
        quarvel::read_regular_file(path.string(), 65'537, bytes, quarvel::Beyond::Ignore).ok());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text.substr(0, 65'537));

    std::string as_text;
    ASSERT_TRUE(quarvel::read_regular_text(path.string(), 1u << 20, as_text).ok());
    EXPECT_EQ(as_text, text);
    EXPECT_FALSE(quarvel::read_whole_file(path.string(), bytes, 1000));
    EXPECT_TRUE(quarvel::read_whole_file(path.string(), bytes));
}

TEST(ReadRegularFileTest, ALinkToARegularFileIsFollowed) {
    TempDir const temp("file_io_link");
    fs::path const& dir = temp.path();
    quarvel::testing::write_file(dir / "real", "settings");
    fs::create_symlink(dir / "real", dir / "link");
    std::string text;
    ASSERT_TRUE(quarvel::read_regular_text((dir / "link").string(), 100, text).ok());
    EXPECT_EQ(text, "settings");
}

TEST(ReadRegularFileTest, SizeTexts) {
    EXPECT_EQ(quarvel::size_text(16u << 20), "16 MiB");
    EXPECT_EQ(quarvel::size_text(32768), "32 KiB");
    EXPECT_EQ(quarvel::size_text(1000), "1000 bytes");
    EXPECT_EQ(quarvel::size_text(0), "0 bytes");
}

}  // namespace
