#include "runtime/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/config.h"
#include "runtime/image_io.h"
#include "runtime/save.h"
#include "runtime/save_state.h"
#include "tests/support/child.h"
#include "tests/support/failing_renames.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_temporaries.h"

namespace {

namespace fs = std::filesystem;
using quarvel::Leftover;
using quarvel::ReplaceRules;
using quarvel::ReplaceStep;
using quarvel::testing::TempDir;
using quarvel::testing::temporaries_beside;

// Sets a file's last write back by `age` from now.
void age_file(fs::path const& path, std::chrono::minutes age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// Older than a sweep's bound: a leftover of our form this old is removed.
constexpr std::chrono::minutes kOlder = quarvel::kStaleTemporaryAge + std::chrono::minutes(1);

// A file a test puts where a sweep looks; it holds its own name.
struct Planted {
    char const* name;
    std::chrono::minutes age;
    bool removed;  // by the sweep
};

void plant(fs::path const& dir, std::span<Planted const> files) {
    for (Planted const& f : files) {
        quarvel::testing::write_file(dir / f.name, f.name);
        age_file(dir / f.name, f.age);
    }
}

TEST(ReplaceFileTest, ReplacesTheOldFileAndLeavesNoTemporary) {
    TempDir const temp("file_io_replace");
    fs::path const& dir = temp.path();
    fs::path const path = dir / "data.bin";
    quarvel::testing::write_file(path, std::string(5000, 'x'));  // longer than the new bytes
    std::string const text = "new bytes";
    auto const result = quarvel::replace_file(path.string(), text.data(), text.size(), {});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(quarvel::testing::read_file(path), text);
    EXPECT_TRUE(temporaries_beside(path).empty());
    EXPECT_TRUE(
        quarvel::is_temporary_name(fs::path(result.temporary).filename().string(), "data.bin"))
        << result.temporary;
    EXPECT_EQ(fs::path(result.temporary).parent_path(), dir);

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

// A rename that fails keeps the temporary only when the rules say so, and a
// kept one is removed by the next write of that file, whatever that write
// ends in: one file never has more than one temporary of ours beside it.
TEST(ReplaceFileTest, AFailedRenameFollowsTheRulesAndKeepsOneTemporaryAtMost) {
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
        fs::path const target = temp.path() / "data.bin";
        quarvel::testing::write_file(target, "old");
        quarvel::testing::fail_renames_onto(target.string());
        ReplaceRules const rules{c.after_failed_rename};
        for (char const* bytes : {"one", "two", "three"}) {
            auto const result = quarvel::replace_file(target.string(), bytes, 3, rules);
            EXPECT_EQ(result.failed_at, ReplaceStep::Rename) << c.name;
            EXPECT_EQ(result.cause, std::make_error_code(std::errc::permission_denied)) << c.name;
            std::vector<fs::path> const left = temporaries_beside(target);
            ASSERT_EQ(left.size(), c.temporary_kept ? 1u : 0u) << c.name << ", " << bytes;
            if (c.temporary_kept) {
                EXPECT_EQ(left[0], fs::path(result.temporary)) << c.name;
                EXPECT_EQ(quarvel::testing::read_file(left[0]), std::string(bytes, 3)) << c.name;
            }
        }
        EXPECT_EQ(quarvel::testing::failed_renames(), 3) << c.name;
        quarvel::testing::stop_failing_renames();
        EXPECT_EQ(quarvel::testing::read_file(target), "old") << c.name;
        ASSERT_TRUE(quarvel::replace_file(target.string(), "new", 3, rules).ok()) << c.name;
        EXPECT_EQ(quarvel::testing::read_file(target), "new") << c.name;
        EXPECT_TRUE(temporaries_beside(target).empty()) << c.name;
    }
}

// A kept temporary that something else has taken the place of since is not
// ours any more: the next write leaves it.
TEST(ReplaceFileTest, AKeptTemporaryReplacedByAnotherKindIsLeftAlone) {
    TempDir const temp("file_io_kept_moved");
    fs::path const target = temp.path() / "data.bin";
    quarvel::testing::fail_renames_onto(target.string());
    auto const failed = quarvel::replace_file(target.string(), "abc", 3, {Leftover::Keep});
    quarvel::testing::stop_failing_renames();
    ASSERT_EQ(failed.failed_at, ReplaceStep::Rename);
    fs::remove(failed.temporary);
    fs::create_directory(failed.temporary);
    ASSERT_TRUE(quarvel::replace_file(target.string(), "new", 3, {}).ok());
    EXPECT_TRUE(fs::is_directory(failed.temporary));
    EXPECT_EQ(quarvel::testing::read_file(target), "new");
}

// In a child process: writes the file twenty times under a size limit below
// the new bytes and exits with 0 when every write failed at its write step,
// the old file is whole and no temporary is left.
[[noreturn]] void replace_under_size_limit(fs::path const& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit const limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string const big(4096, 'n');
    bool good = true;
    for (int i = 0; i < 20; ++i) {
        auto const result =
            quarvel::replace_file(path.string(), big.data(), big.size(), {Leftover::Keep});
        good = good && result.failed_at == ReplaceStep::Write && bool(result.cause);
    }
    good = good && quarvel::testing::read_file(path) == "old";
    std::size_t const left = temporaries_beside(path).size();
    std::fprintf(stderr, "%zu left\n", left);
    std::_Exit(good && left == 0 ? 0 : 1);
}

TEST(ReplaceFileTest, AFailedWriteRemovesItsTemporary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir const temp("file_io_short_write");
    fs::path const path = temp.path() / "data.bin";
    quarvel::testing::write_file(path, "old");
    EXPECT_EXIT(replace_under_size_limit(path), ::testing::ExitedWithCode(0), "0 left");
}

// Only a regular file is replaced, or a name where nothing is: a rename over
// a device or a FIFO would take the node out of its folder, and one over a
// folder cannot work. Named directly or at the end of links, in both link
// modes, each is refused before any temporary is made.
TEST(ReplaceFileTest, WhatIsNoRegularFileIsRefusedBeforeAnythingIsMade) {
    TempDir const temp("file_io_refused");
    fs::path const& dir = temp.path();
    fs::create_directories(dir / "nodes" / "folder" / "inside");
    bool const devices =
        quarvel::testing::make_device(dir / "nodes" / "null", quarvel::testing::kNullDevice);
    ASSERT_EQ(::mkfifo((dir / "nodes" / "fifo").c_str(), 0644), 0);
    struct Case {
        char const* name;
        char const* node;  // in "nodes/"
        bool device;
        char const* cause;
    };
    constexpr Case kCases[] = {
        {"a device", "null", true, "not a regular file"},
        {"a fifo", "fifo", false, "not a regular file"},
        {"a folder", "folder", false, "a folder, not a file"},
    };
    int tried = 0;
    for (Case const& c : kCases) {
        if (c.device && !devices) continue;
        fs::path const node = dir / "nodes" / c.node;
        fs::create_directories(dir / c.node);
        fs::create_symlink(node, dir / c.node / "link");
        fs::create_symlink("link", dir / c.node / "chain");
        for (fs::path const& path : {node, dir / c.node / "link", dir / c.node / "chain"}) {
            for (quarvel::Links const links : {quarvel::Links::Follow, quarvel::Links::Replace}) {
                // Replacing a link is a link mode's choice; only Follow reaches the node.
                if (links == quarvel::Links::Replace && path != node) continue;
                ++tried;
                std::string const before = quarvel::testing::what_is_at(path);
                auto const result =
                    quarvel::replace_file(path.string(), "x", 1, {Leftover::Keep, links});
                std::string const name = std::string(c.name) + " at " + path.string();
                EXPECT_EQ(result.failed_at, ReplaceStep::Refused) << name;
                EXPECT_EQ(result.cause.message(), c.cause) << name;
                EXPECT_TRUE(result.temporary.empty()) << name;
                EXPECT_EQ(quarvel::testing::what_is_at(path), before) << name;
                EXPECT_EQ(quarvel::testing::what_is_at(node), c.device ? "something else"
                                                              : std::string(c.node) == "fifo"
                                                                  ? "fifo"
                                                                  : "folder")
                    << name;
                EXPECT_TRUE(temporaries_beside(node).empty()) << name;
                EXPECT_TRUE(temporaries_beside(path).empty()) << name;
            }
        }
    }
    EXPECT_EQ(tried, devices ? 12 : 8);
    EXPECT_TRUE(fs::exists(dir / "nodes" / "folder" / "inside"));
}

// With Links::Replace a link at the path is replaced by the new file: the
// file it named keeps its bytes, and a dangling link's target is never made.
TEST(ReplaceFileTest, ALinkIsReplacedWhenTheRulesSaySo) {
    TempDir const temp("file_io_replace_links");
    fs::path const& dir = temp.path();
    fs::create_directories(dir / "elsewhere");
    quarvel::testing::write_file(dir / "elsewhere" / "notes.txt", "the player's notes");
    fs::create_symlink(dir / "elsewhere" / "notes.txt", dir / "to_file.png");
    fs::create_symlink(dir / "elsewhere" / "nothing.txt", dir / "dangling.png");
    fs::create_symlink(dir / "elsewhere", dir / "to_folder.png");
    ReplaceRules const rules{Leftover::Remove, quarvel::Links::Replace};
    for (char const* name : {"to_file.png", "dangling.png", "to_folder.png"}) {
        auto const result = quarvel::replace_file((dir / name).string(), "png", 3, rules);
        ASSERT_TRUE(result.ok()) << name << ": " << result.cause.message();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
        EXPECT_EQ(quarvel::testing::read_file(dir / name), "png") << name;
        EXPECT_EQ(fs::path(result.temporary).parent_path(), dir) << name;
    }
    EXPECT_EQ(quarvel::testing::read_file(dir / "elsewhere" / "notes.txt"), "the player's notes");
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "nothing.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()),
              1);
}

TEST(ReplaceFileTest, EveryWriteDrawsATemporaryOfItsOwn) {
    TempDir const temp("file_io_unique");
    fs::path const path = temp.path() / "data.bin";
    auto const first = quarvel::replace_file(path.string(), "1", 1, {});
    auto const second = quarvel::replace_file(path.string(), "2", 1, {});
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(first.temporary, second.temporary);
    for (std::string const& t : {first.temporary, second.temporary}) {
        EXPECT_TRUE(t.starts_with(path.string() + quarvel::kTemporaryMark)) << t;
        EXPECT_TRUE(quarvel::is_temporary_name(fs::path(t).filename().string(), "data.bin")) << t;
    }
}

// Another program writing the same file at the same time has its temporary
// beside it: an older build's ".tmp" or one of ours. Neither may be emptied,
// moved or removed, or that program would put an empty or cut file in place.
TEST(ReplaceFileTest, AnotherWritersTemporaryIsLeftAlone) {
    TempDir const temp("file_io_two_writers");
    fs::path const& dir = temp.path();
    fs::path const path = dir / "slot1.state";
    quarvel::testing::write_file(path, "old");
    fs::path const older_build = dir / "slot1.state.tmp";
    fs::path const running = dir / "slot1.state.part-0123456789abcdef";
    quarvel::testing::write_file(older_build, "theirs, half written");
    quarvel::testing::write_file(running, "theirs too");
    std::string const mine(40000, 'm');
    auto const result = quarvel::replace_file(path.string(), mine.data(), mine.size(), {});
    ASSERT_TRUE(result.ok()) << result.cause.message();
    EXPECT_EQ(quarvel::testing::read_file(path), mine);
    EXPECT_EQ(quarvel::testing::read_file(older_build), "theirs, half written");
    EXPECT_EQ(quarvel::testing::read_file(running), "theirs too");
    EXPECT_NE(result.temporary, running.string());
    EXPECT_EQ(temporaries_beside(path), (std::vector<fs::path>{running, older_build}));
}

TEST(TemporaryNameTest, OnlyTheFilesOwnMarkAnd16LowerCaseDigits) {
    struct Case {
        char const* name;
        bool temporary;
    };
    constexpr Case kCases[] = {
        {"data.bin.part-0123456789abcdef", true},
        {"data.bin.part-ffffffffffffffff", true},
        {"data.bin.part-0123456789ABCDEF", false},
        {"data.bin.part-0123456789abcde", false},
        {"data.bin.part-0123456789abcdef0", false},
        {"data.bin.part-0123456789abcdeg", false},
        {"data.bin.part-", false},
        {"data.bin.part", false},
        {"data.bin.tmp", false},
        {"data.bin", false},
        {"xdata.bin.part-0123456789abcdef", false},
        {"other.bin.part-0123456789abcdef", false},
        {"data.bi.part-0123456789abcdef", false},
        {"data.bin.part_0123456789abcdef", false},
    };
    for (Case const& c : kCases) {
        EXPECT_EQ(quarvel::is_temporary_name(c.name, "data.bin"), c.temporary) << c.name;
    }
    // No file name, no temporaries: ".part-" and digits alone belong to nothing.
    EXPECT_FALSE(quarvel::is_temporary_name(".part-0123456789abcdef", ""));
}

// A write cut short by a crash leaves its temporary behind; the next write of
// the same file removes those older than the bound, and nothing else.
TEST(ReplaceFileTest, TheNextWriteRemovesOldLeftoversOfItsOwnForm) {
    TempDir const temp("file_io_leftovers");
    fs::path const& dir = temp.path();
    fs::path const path = dir / "data.bin";
    quarvel::testing::write_file(path, "old");
    std::chrono::minutes const younger = quarvel::kStaleTemporaryAge - std::chrono::minutes(1);
    Planted const cases[] = {
        {"data.bin.part-00000000000000aa", kOlder, true},
        {"data.bin.part-00000000000000bb", std::chrono::minutes(24 * 60), true},
        // Another program may still be writing these.
        {"data.bin.part-00000000000000cc", younger, false},
        {"data.bin.part-00000000000000dd", std::chrono::minutes(0), false},
        // Not of our form, or another file's.
        {"data.bin.tmp", kOlder, false},
        {"data.bin.part", kOlder, false},
        {"data.bin.part-00000000000000EE", kOlder, false},
        {"data.bin.part-notours", kOlder, false},
        {"other.bin.part-00000000000000aa", kOlder, false},
        {"notes.txt", kOlder, false},
    };
    plant(dir, cases);
    // A folder and a link of the form are not files of ours either.
    fs::create_directory(dir / "data.bin.part-0000000000000f01");
    age_file(dir / "data.bin.part-0000000000000f01", kOlder);
    fs::create_symlink("notes.txt", dir / "data.bin.part-0000000000000f02");

    ASSERT_TRUE(quarvel::replace_file(path.string(), "new", 3, {}).ok());
    EXPECT_EQ(quarvel::testing::read_file(path), "new");
    for (Planted const& c : cases) {
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
        if (!c.removed) {
            EXPECT_EQ(quarvel::testing::read_file(dir / c.name), c.name) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "data.bin.part-0000000000000f01"));
    EXPECT_TRUE(fs::is_symlink(dir / "data.bin.part-0000000000000f02"));
    EXPECT_EQ(quarvel::testing::read_file(dir / "notes.txt"), "notes.txt");
}

// A writer of many files into one folder sweeps it once: the old leftovers
// of our form of every file it names go, young ones, those of names it does
// not make and everything else stay, and its writes then skip the sweep of
// their own.
TEST(ReplaceFileTest, OneSweepOfAFolderServesEveryFileInIt) {
    TempDir const temp("file_io_sweep_folder");
    fs::path const& dir = temp.path();
    Planted const cases[] = {
        {"md_0000000000000001.png.part-00000000000000aa", kOlder, true},
        {"text_000001.txt.part-0123456789abcdef", kOlder, true},
        // Another program's, in a folder a link may share with it.
        {"x.part-ffffffffffffffff", kOlder, false},
        {"holiday.mkv.part-0123456789abcdef", kOlder, false},
        {"md_0000000000000002.png.part-00000000000000bb", std::chrono::minutes(1), false},
        {".part-00000000000000aa", kOlder, false},
        {"md_0000000000000003.png.part-00000000000000AA", kOlder, false},
        {"md_0000000000000004.png.part-0000000000000a", kOlder, false},
        {"md_0000000000000005.png", kOlder, false},
    };
    plant(dir, cases);
    fs::create_directory(dir / "md_0000000000000007.png.part-00000000000000cc");
    age_file(dir / "md_0000000000000007.png.part-00000000000000cc", kOlder);
    quarvel::remove_stale_temporaries_in(dir.string(), [](std::string_view name) {
        return name.starts_with("md_") || name.starts_with("text_");
    });
    for (Planted const& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / "md_0000000000000007.png.part-00000000000000cc"));

    // Swept already: the write itself leaves an old leftover of its file alone.
    fs::path const path = dir / "md_0000000000000006.png";
    fs::path const leftover = dir / "md_0000000000000006.png.part-00000000000000dd";
    quarvel::testing::write_file(leftover, "torn");
    age_file(leftover, kOlder);
    ReplaceRules const done{Leftover::Remove, quarvel::Links::Replace, quarvel::Sweep::Done};
    ASSERT_TRUE(quarvel::replace_file(path.string(), "new", 3, done).ok());
    EXPECT_TRUE(fs::exists(leftover));
    ReplaceRules const beside{Leftover::Remove, quarvel::Links::Replace, quarvel::Sweep::Beside};
    ASSERT_TRUE(quarvel::replace_file(path.string(), "new", 3, beside).ok());
    EXPECT_FALSE(fs::exists(leftover));
}

// A replaced file keeps its permission bits, so a file the player made
// private stays private after a save; through a followed link the file at
// its end keeps them. A file made new, or in place of a link that a writer
// replaces, gets the default.
TEST(ReplaceFileTest, AReplacedFileKeepsItsMode) {
    TempDir const temp("file_io_modes");
    fs::path const& dir = temp.path();
    fs::create_directories(dir / "elsewhere");
    quarvel::Config config;
    config.set_defaults();
    quarvel::SaveStore const store((dir / "store").string());
    std::vector<std::uint8_t> const state(100, 7);
    std::vector<std::uint8_t> const sram(quarvel::SaveStore::kSramBytes, 9);
    std::uint8_t const pixels[64] = {1, 2, 3};
    std::uint32_t palette[16] = {};
    struct Writer {
        char const* name;
        bool follows_links;
        std::function<bool(std::string const&)> write;
    };
    Writer const writers[] = {
        {"settings", true, [&](std::string const& path) { return config.save(path); }},
        {"a state slot", true,
         [&](std::string const& path) { return quarvel::savestate::write_file(path, state); }},
        {"battery RAM", true,
         [&](std::string const& path) {
             bool dirty = true;
             return store.store_sram_to(path, sram.data(), dirty);
         }},
        {"a dump picture", false,
         [&](std::string const& path) {
             return quarvel::write_png_indexed(path, pixels, 8, 8, palette, 16,
                                               quarvel::kOwnFileRules);
         }},
    };
    auto mode_of = [](fs::path const& path) {
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all);
    };
    mode_t const mask = ::umask(0);
    ::umask(mask);
    unsigned const fresh = 0666u & ~static_cast<unsigned>(mask);
    int n = 0;
    for (Writer const& w : writers) {
        for (unsigned const mode : {0600u, 0640u}) {
            for (bool const linked : {false, true}) {
                if (linked && !w.follows_links) continue;
                char octal[8];
                std::snprintf(octal, sizeof octal, "%04o", mode);
                std::string const label =
                    std::string(w.name) + ", mode " + octal + (linked ? ", behind a link" : "");
                fs::path const path = dir / ("file" + std::to_string(++n));
                fs::path const file = linked ? dir / "elsewhere" / path.filename() : path;
                quarvel::testing::write_file(file, "old");
                fs::permissions(file, static_cast<fs::perms>(mode));
                if (linked) fs::create_symlink(file, path);
                ASSERT_TRUE(w.write(path.string())) << label;
                EXPECT_EQ(mode_of(file), mode) << label;
                EXPECT_NE(quarvel::testing::read_file(file), "old") << label;
                EXPECT_EQ(fs::is_symlink(path), linked) << label;
            }
        }
        fs::path const path = dir / ("new" + std::to_string(++n));
        ASSERT_TRUE(w.write(path.string())) << w.name;
        EXPECT_EQ(mode_of(path), fresh) << w.name << ", a new file";
    }
    // A link that the writer replaces gives nothing of the file it named.
    fs::path const victim = dir / "elsewhere" / "victim.png";
    quarvel::testing::write_file(victim, "victim");
    fs::permissions(victim, static_cast<fs::perms>(0600));
    fs::create_symlink(victim, dir / "linked.png");
    ASSERT_TRUE(writers[3].write((dir / "linked.png").string()));
    EXPECT_EQ(mode_of(dir / "linked.png"), fresh);
    EXPECT_EQ(quarvel::testing::read_file(victim), "victim");
}

// A file that the program may hand back to its owner keeps its owner and
// group when it is replaced: a save made by root leaves a player's file the
// player's, to be read and written on their next run.
TEST(ReplaceFileTest, AReplacedFileKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only a program that may set owners keeps them";
    TempDir const temp("file_io_owner");
    fs::path const& dir = temp.path();
    fs::create_directories(dir / "elsewhere");
    uid_t const me = ::geteuid();
    gid_t const my_group = ::getegid();
    struct Case {
        char const* name;
        uid_t owner;
        gid_t group;
        unsigned mode;
        bool linked;
    };
    Case const cases[] = {
        {"another owner and group, private", 65534, 65534, 0600, false},
        {"another owner and group, shared with the group", 65534, 65534, 0640, false},
        {"another group only", me, 65534, 0640, false},
        {"another owner, behind a link", 65534, my_group, 0600, true},
    };
    int n = 0;
    for (Case const& c : cases) {
        fs::path const path = dir / ("file" + std::to_string(++n));
        fs::path const file = c.linked ? dir / "elsewhere" / path.filename() : path;
        quarvel::testing::write_file(file, "old");
        if (::chown(file.c_str(), c.owner, c.group) != 0)
            GTEST_SKIP() << "this file system does not let owners be set";
        fs::permissions(file, static_cast<fs::perms>(c.mode));
        if (c.linked) fs::create_symlink(file, path);
        auto const result = quarvel::replace_file(path.string(), "new", 3, {Leftover::Remove});
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.cause.message();
        struct stat seen {};
        ASSERT_EQ(::lstat(file.c_str(), &seen), 0) << c.name;
        EXPECT_TRUE(S_ISREG(seen.st_mode)) << c.name;
        EXPECT_EQ(seen.st_uid, c.owner) << c.name;
        EXPECT_EQ(seen.st_gid, c.group) << c.name;
        EXPECT_EQ(seen.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(quarvel::testing::read_file(file), "new") << c.name;
    }
    // A new file, and one in place of a link that is replaced, belong to
    // whoever wrote them, as any file made new does.
    fs::path const victim = dir / "elsewhere" / "victim.png";
    quarvel::testing::write_file(victim, "victim");
    ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
    fs::create_symlink(victim, dir / "linked.png");
    for (fs::path const& made : {dir / "new.bin", dir / "linked.png"}) {
        auto const result = quarvel::replace_file(made.string(), "new", 3, quarvel::kOwnFileRules);
        ASSERT_TRUE(result.ok()) << made << ": " << result.cause.message();
        struct stat seen {};
        ASSERT_EQ(::lstat(made.c_str(), &seen), 0) << made;
        EXPECT_EQ(seen.st_uid, me) << made;
        EXPECT_EQ(seen.st_gid, my_group) << made;
    }
}

// Nobody who may not read a file can open its temporary: a program of another
// user that opened it even for a moment would read every byte written after.
// Looked at as the temporary is made and as each piece of data goes in,
// under the usual umask, which leaves a file made with the default readable
// to everyone.
TEST(ReplaceFileTest, ATemporaryIsNoMoreOpenThanTheFileItReplaces) {
    TempDir const temp("file_io_private_temporary");
    fs::path const& dir = temp.path();
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } const usual;
    auto octal = [](unsigned mode) {
        char text[8];
        std::snprintf(text, sizeof text, "%04o", mode);
        return std::string(text);
    };
    std::string const data(3 * quarvel::kReadPieceBytes, 'n');
    for (unsigned const mode : {0600u, 0640u, 0400u}) {
        std::string const label = "a file of mode " + octal(mode);
        fs::path const path = dir / ("file" + octal(mode));
        quarvel::testing::write_file(path, "old");
        fs::permissions(path, static_cast<fs::perms>(mode));
        quarvel::testing::watch_temporaries_in(dir.string());
        auto const result =
            quarvel::replace_file(path.string(), data.data(), data.size(), {Leftover::Remove});
        std::vector<quarvel::testing::TemporaryLook> const looks =
            quarvel::testing::stop_watching_temporaries();
        ASSERT_TRUE(result.ok()) << label << ": " << result.cause.message();
        // Both moments were seen, so the looks below cover the whole write.
        EXPECT_TRUE(std::any_of(looks.begin(), looks.end(), [](auto const& l) { return l.made; }))
            << label;
        EXPECT_TRUE(std::any_of(looks.begin(), looks.end(), [](auto const& l) { return !l.made; }))
            << label;
        for (quarvel::testing::TemporaryLook const& l : looks) {
            EXPECT_EQ(l.mode & ~mode, 0u) << label << ": " << l.path << " was " << octal(l.mode)
                                          << (l.made ? " as it was made" : " as data went in");
        }
        EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all), mode)
            << label;
        EXPECT_EQ(quarvel::testing::read_file(path), data) << label;
    }
}

// A path that is a link is written through: the file it names gets the new
// bytes and the link stays, as a player who linked the file in expects.
TEST(ReplaceFileTest, ALinkIsWrittenThrough) {
    TempDir const temp("file_io_links");
    fs::path const& dir = temp.path();
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "user");
    struct Case {
        char const* name;
        char const* link;    // in "user/"
        char const* target;  // what it points to, relative to "user/" or absolute
        char const* file;    // the file that must get the bytes, under the scratch folder
        bool existed;
    };
    Case const cases[] = {
        {"a link to a file", "direct.ini", "../elsewhere/direct.ini", "elsewhere/direct.ini", true},
        {"a link to a link", "chained.ini", "middle.ini", "elsewhere/chained.ini", true},
        {"a dangling link", "dangling.ini", "../elsewhere/dangling.ini", "elsewhere/dangling.ini",
         false},
    };
    fs::create_symlink("../elsewhere/chained.ini", dir / "user" / "middle.ini");
    for (Case const& c : cases) {
        if (c.existed) quarvel::testing::write_file(dir / c.file, "old");
        fs::create_symlink(c.target, dir / "user" / c.link);
        std::string const path = (dir / "user" / c.link).string();
        auto const result = quarvel::replace_file(path, "new", 3, {});
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.cause.message();
        EXPECT_TRUE(fs::is_symlink(dir / "user" / c.link)) << c.name;
        EXPECT_EQ(fs::read_symlink(dir / "user" / c.link), fs::path(c.target)) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.file))) << c.name;
        EXPECT_EQ(quarvel::testing::read_file(dir / c.file), "new") << c.name;
        EXPECT_EQ(quarvel::testing::read_file(path), "new") << c.name;
        // The temporary was made beside the file it replaced, on its disk.
        EXPECT_TRUE(fs::equivalent(fs::path(result.temporary).parent_path(), dir / "elsewhere"))
            << c.name << ": " << result.temporary;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "user" / "middle.ini"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), fs::directory_iterator()),
              3);

    // A loop of links names no file: nothing is written anywhere.
    fs::create_symlink("loop-b.ini", dir / "user" / "loop-a.ini");
    fs::create_symlink("loop-a.ini", dir / "user" / "loop-b.ini");
    auto const loop = quarvel::replace_file((dir / "user" / "loop-a.ini").string(), "x", 1, {});
    EXPECT_EQ(loop.failed_at, ReplaceStep::Create);
    EXPECT_EQ(loop.cause, std::make_error_code(std::errc::too_many_symbolic_link_levels));
    EXPECT_TRUE(fs::is_symlink(dir / "user" / "loop-a.ini"));
    EXPECT_TRUE(temporaries_beside(dir / "user" / "loop-a.ini").empty());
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
        if (!quarvel::testing::make_special_file(special.kind, path, "bytes")) continue;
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

// A reader that judges a file's first bytes reads them, then the rest from
// the same open file; what it may not read is refused before it is opened.
TEST(ReadRegularFileTest, AnOpenedFileIsReadInPieces) {
    TempDir const temp("file_io_pieces");
    fs::path const path = temp.path() / "data.bin";
    std::string text;
    for (int i = 0; i < 70'000; ++i) text += static_cast<char>('a' + i % 26);
    quarvel::testing::write_file(path, text);

    quarvel::OpenedFile file;
    ASSERT_TRUE(quarvel::open_regular_file(path.string(), text.size(), file).ok());
    EXPECT_EQ(file.size, text.size());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(quarvel::read_more(file, 33, bytes).ok());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text.substr(0, 33));
    ASSERT_TRUE(quarvel::read_more(file, 1u << 20, bytes).ok());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    ASSERT_TRUE(quarvel::read_more(file, 1u << 20, bytes).ok());  // at the end: nothing more
    EXPECT_EQ(bytes.size(), text.size());

    quarvel::OpenedFile refused;
    quarvel::ReadResult const over =
        quarvel::open_regular_file(path.string(), text.size() - 1, refused);
    EXPECT_EQ(over.status, quarvel::ReadStatus::TooLarge);
    EXPECT_EQ(refused.fd, -1);
    quarvel::ReadResult const folder =
        quarvel::open_regular_file(temp.path().string(), 1u << 20, refused);
    EXPECT_EQ(folder.status, quarvel::ReadStatus::NotRegular);
    EXPECT_EQ(refused.fd, -1);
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
