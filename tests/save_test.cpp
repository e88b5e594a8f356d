// The save store: its folders, the battery-RAM file's name and its moves
// between memory and disk.
#include "runtime/save.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include "runtime/system.h"
#include "tests/support/child.h"
#include "tests/support/failing_renames.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::SaveStore;
using quarvel::testing::TempDir;
using quarvel::testing::temporaries_beside;
using Sram = std::array<std::uint8_t, SaveStore::kSramBytes>;

TEST(SaveStore, RootGetsItsSeparator) {
    struct Case {
        char const* given;
        char const* root;
    };
    // Created folders land in these places too, so the cases stay inside a scratch folder.
    TempDir dir("save_root");
    std::string const base = dir.path().string();
    Case const cases[] = {
        {"/x", "/x/"},
        {"/x/", "/x/"},
        {"/x\\", "/x\\"},
    };
    for (Case const& c : cases) {
        SaveStore const store(base + c.given);
        EXPECT_EQ(store.root, base + c.root) << c.given;
        EXPECT_EQ(store.config_file(), base + c.root + "Config/quarvel.ini") << c.given;
    }
    EXPECT_TRUE(std::filesystem::is_directory(base + "/x/SaveData"));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/x/Config"));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/x/ControllerMappings"));
}

TEST(SaveStore, AnEmptyFolderIsTheCurrentFolder) {
    TempDir dir("save_current");
    std::filesystem::path const before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    SaveStore const store("");
    bool const made = std::filesystem::is_directory(dir.path() / "SaveData");
    std::filesystem::current_path(before);
    EXPECT_EQ(store.root, "");
    EXPECT_TRUE(made);
    EXPECT_EQ(store.config_file(), "Config/quarvel.ini");
    EXPECT_EQ(store.sram_path_for("0a1b2c3d4e5f"), "SaveData/quarvel_0a1b2c3d.srm");
}

TEST(SaveStore, AFolderThatCannotBeMadeStillGivesAStore) {
    TempDir dir("save_blocked");
    quarvel::testing::write_file(dir.path() / "file", "x");
    SaveStore const store((dir.path() / "file").string());
    EXPECT_EQ(store.root, (dir.path() / "file").string() + "/");
}

TEST(SaveStore, SramFileName) {
    TempDir dir("save_name");
    SaveStore const store(dir.folder());
    EXPECT_EQ(store.sram_path_for("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"),
              dir.folder() + "SaveData/quarvel_0a1b2c3d.srm");
    EXPECT_EQ(store.sram_path_for("abc"), dir.folder() + "SaveData/quarvel_abc.srm");
    EXPECT_EQ(store.sram_path_for(""), dir.folder() + "SaveData/quarvel_.srm");
}

TEST(SaveStore, StoreThenLoad) {
    TempDir dir("save_roundtrip");
    SaveStore store(dir.folder());
    std::string const path = store.sram_path_for("0a1b2c3d");
    Sram sram{};
    for (std::size_t k = 0; k < sram.size(); ++k) sram[k] = static_cast<std::uint8_t>(k ^ (k >> 8));
    bool dirty = true;
    ASSERT_TRUE(store.store_sram_to(path, sram.data(), dirty));
    EXPECT_FALSE(dirty);
    dirty = true;
    ASSERT_TRUE(store.store_sram_to(path, sram.data(), dirty));
    EXPECT_EQ(std::filesystem::file_size(path), SaveStore::kSramBytes);
    EXPECT_TRUE(temporaries_beside(path).empty());

    Sram back;
    back.fill(0xFF);
    dirty = true;
    ASSERT_TRUE(store.load_sram_from(path, back.data(), dirty));
    EXPECT_FALSE(dirty);
    EXPECT_EQ(back, sram);
}

TEST(SaveStore, LoadCases) {
    TempDir dir("save_load");
    SaveStore store(dir.folder());
    struct Case {
        char const* name;
        std::size_t file_bytes;  // SIZE_MAX: no file
        bool result;
        bool dirty_after;
        std::size_t filled;  // bytes taken from the file
    };
    Case const cases[] = {
        {"no file", SIZE_MAX, false, true, 0}, {"empty file", 0, false, false, 0},
        {"half", 16384, true, false, 16384},   {"exact", 32768, true, false, 32768},
        {"longer", 40000, true, false, 32768},
    };
    for (Case const& c : cases) {
        std::string const path = dir.folder() + "SaveData/" + c.name + ".srm";
        if (c.file_bytes != SIZE_MAX)
            quarvel::testing::write_file(path, std::string(c.file_bytes, '\x5A'));
        Sram sram;
        sram.fill(0x11);
        bool dirty = true;
        testing::internal::CaptureStderr();
        EXPECT_EQ(store.load_sram_from(path, sram.data(), dirty), c.result) << c.name;
        std::string const log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(dirty, c.dirty_after) << c.name;
        for (std::size_t k = 0; k < sram.size(); ++k) {
            ASSERT_EQ(sram[k], k < c.filled ? 0x5A : 0x11) << c.name << " byte " << k;
        }
        if (c.file_bytes == SIZE_MAX) {
            EXPECT_EQ(log, "") << c.name;
        } else {
            std::string const line =
                "loaded " + std::to_string(c.filled) + " bytes of cartridge SRAM from " + path;
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << log;
        }
    }
}

// A battery-RAM file that is there but cannot be read keeps the save it
// holds: the load says why, changes nothing, and no store of this run
// writes over it. Each case runs in a child under an alarm.
TEST(SaveStore, AFileThatCannotBeReadIsNeverWrittenOver) {
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        TempDir dir("save_unreadable");
        SaveStore store(dir.folder());
        std::string const path = store.sram_path_for("0a1b2c3d");
        if (!quarvel::testing::make_special_file(special.kind, path, std::string(100, '\x5A')))
            continue;
        std::string const before = quarvel::testing::what_is_at(path);
        int const status = quarvel::testing::run_in_child([&] {
            Sram sram;
            sram.fill(0x11);
            bool dirty = true;
            if (special.kind == quarvel::testing::Special::NoAccess)
                quarvel::testing::lose_file_access();
            testing::internal::CaptureStderr();
            bool const loaded = store.load_sram_from(path, sram.data(), dirty);
            std::string const log = testing::internal::GetCapturedStderr();
            quarvel::testing::regain_file_access();
            std::fprintf(stderr, "%s: %s\n", special.name, log.c_str());
            if (loaded || !dirty) return 1;
            if (sram[0] != 0x11 || sram[SaveStore::kSramBytes - 1] != 0x11) return 2;
            if (log.find(path) == std::string::npos ||
                log.find(special.reason) == std::string::npos)
                return 3;
            if (log.find("loaded ") != std::string::npos) return 4;
            sram.fill(0x22);  // what the game writes in this run
            if (store.store_sram_to(path, sram.data(), dirty) || !dirty) return 5;
            return 0;
        });
        EXPECT_EQ(status, 0) << special.name;
        EXPECT_EQ(quarvel::testing::what_is_at(path), before) << special.name;
    }
}

TEST(SaveStore, AnUnwritableTemporaryFileIsReported) {
    TempDir dir("save_tmp_blocked");
    SaveStore const store(dir.folder());
    std::string const path =
        quarvel::testing::no_room_for_a_temporary(dir.path() / "SaveData", ".srm").string();
    quarvel::testing::write_file(path, "old");
    Sram const sram{};
    bool dirty = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.store_sram_to(path, sram.data(), dirty));
    std::string const log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[W][save] cannot write " + path + ".part-"), std::string::npos) << log;
    EXPECT_TRUE(dirty);
    EXPECT_EQ(quarvel::testing::read_file(path), "old");
}

// In a child process: stores twenty times under a file-size limit below the
// battery RAM's size, as a full disk would cut it (and as the shell tries
// again about once a second), and exits with 0 when every store failed, kept
// the old file and the dirty flag, and left no temporary behind.
[[noreturn]] void store_under_size_limit(SaveStore const& store, std::string const& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit const limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    Sram const sram{};
    bool good = true;
    for (int i = 0; i < 20; ++i) {
        bool dirty = true;
        bool const stored = store.store_sram_to(path, sram.data(), dirty);
        good = good && !stored && dirty;
    }
    good = good && quarvel::testing::read_file(path) == "old" && temporaries_beside(path).empty();
    std::_Exit(good ? 0 : 1);
}

TEST(SaveStore, AFailedWriteIsLoggedAndLeavesNoTemporary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir("save_short_write");
    SaveStore const store(dir.folder());
    std::string const path = store.sram_path_for("0a1b2c3d");
    quarvel::testing::write_file(path, "old");
    EXPECT_EXIT(store_under_size_limit(store, path), ::testing::ExitedWithCode(0),
                "\\[W\\]\\[save\\] cannot write .*quarvel_0a1b2c3d\\.srm: File too large");
}

// A rename that fails keeps the new bytes beside the old file, but only the
// newest of them: each store removes the one the last failed store kept.
TEST(SaveStore, AFailedReplaceKeepsTheOldFileTheDirtyFlagAndOneTemporary) {
    TempDir dir("save_rename_blocked");
    SaveStore const store(dir.folder());
    std::string const path = store.sram_path_for("0a1b2c3d");
    quarvel::testing::write_file(path, "old");
    quarvel::testing::fail_renames_onto(path);
    for (std::uint8_t const first : {0x77, 0x78, 0x79}) {
        Sram sram{};
        sram[0] = first;
        bool dirty = true;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.store_sram_to(path, sram.data(), dirty));
        std::string const log = testing::internal::GetCapturedStderr();
        // The first of these failures warns; the same failure again does not.
        if (first == 0x77) {
            EXPECT_NE(log.find("cannot replace " + path + ": "), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        EXPECT_TRUE(dirty);
        EXPECT_EQ(quarvel::testing::read_file(path), "old");
        std::vector<std::filesystem::path> const left = temporaries_beside(path);
        ASSERT_EQ(left.size(), 1u);
        std::string const kept = quarvel::testing::read_file(left[0]);
        ASSERT_EQ(kept.size(), SaveStore::kSramBytes);
        EXPECT_EQ(static_cast<std::uint8_t>(kept[0]), first);
    }
    quarvel::testing::stop_failing_renames();
    Sram const sram{};
    bool dirty = true;
    EXPECT_TRUE(store.store_sram_to(path, sram.data(), dirty));
    EXPECT_FALSE(dirty);
    EXPECT_TRUE(temporaries_beside(path).empty());
}

// What is no regular file in the file's place (a folder, a device, a FIFO,
// directly or at the end of a link) is never replaced, and no temporary is
// made beside it; the log names the battery-RAM file.
TEST(SaveStore, WhatIsNoRegularFileIsNeverReplaced) {
    TempDir dir("save_not_regular");
    std::string const path = SaveStore(dir.folder()).sram_path_for("0a1b2c3d");
    std::filesystem::path const elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere / "folder" / "inside");
    ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0644), 0);
    bool const devices =
        quarvel::testing::make_device(elsewhere / "zero", quarvel::testing::kZeroDevice);
    struct Case {
        char const* name;
        char const* node;  // in "elsewhere/"
        bool linked;
        char const* reason;
    };
    constexpr Case kCases[] = {
        {"a folder", "folder", false, "a folder, not a file"},
        {"a link to a folder", "folder", true, "a folder, not a file"},
        {"a link to a FIFO", "fifo", true, "not a regular file"},
        {"a link to a device", "zero", true, "not a regular file"},
    };
    for (Case const& c : kCases) {
        if (std::string(c.node) == "zero" && !devices) continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        if (c.linked) {
            std::filesystem::create_symlink(elsewhere / c.node, path);
        } else {
            std::filesystem::create_directories(std::filesystem::path(path) / "inside");
        }
        std::string const before = quarvel::testing::what_is_at(path);
        std::string const node_before = quarvel::testing::what_is_at(elsewhere / c.node);
        // A store of its own, which has not warned of the same failure yet.
        SaveStore const store(dir.folder());
        Sram const sram{};
        bool dirty = true;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.store_sram_to(path, sram.data(), dirty)) << c.name;
        std::string const log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[W][save] cannot write " + path + ": " + c.reason + "\n"),
                  std::string::npos)
            << c.name << ": " << log;
        EXPECT_TRUE(dirty) << c.name;
        EXPECT_EQ(quarvel::testing::what_is_at(path), before) << c.name;
        EXPECT_EQ(quarvel::testing::what_is_at(elsewhere / c.node), node_before) << c.name;
        EXPECT_TRUE(temporaries_beside(path).empty()) << c.name;
        EXPECT_TRUE(temporaries_beside(elsewhere / c.node).empty()) << c.name;
    }
}

// The shell tries a failing store again about once a second, as long as a
// disk stays full: the first failure of a run of them warns, the next warning
// comes after a store that succeeded or when the failure changes, and every
// store is tried.
TEST(SaveStore, AFailingStoreWarnsOncePerRunOfFailures) {
    TempDir dir("save_warn_once");
    SaveStore const store(dir.folder());
    std::string const path = store.sram_path_for("0a1b2c3d");
    quarvel::testing::write_file(path, "old");
    Sram const sram{};
    // The warnings of `stores` failing stores.
    auto warnings = [&](int stores) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < stores; ++i) {
            bool dirty = true;
            EXPECT_FALSE(store.store_sram_to(path, sram.data(), dirty));
            EXPECT_TRUE(dirty);
        }
        std::string const log = testing::internal::GetCapturedStderr();
        int lines = 0;
        for (std::size_t at = log.find("[W][save] "); at != std::string::npos;
             at = log.find("[W][save] ", at + 1))
            ++lines;
        return lines;
    };
    quarvel::testing::fail_renames_onto(path);
    EXPECT_EQ(warnings(20), 1);
    EXPECT_EQ(quarvel::testing::failed_renames(), 20);
    EXPECT_EQ(quarvel::testing::read_file(path), "old");

    quarvel::testing::stop_failing_renames();
    bool dirty = true;
    EXPECT_TRUE(store.store_sram_to(path, sram.data(), dirty));
    quarvel::testing::fail_renames_onto(path);
    EXPECT_EQ(warnings(5), 1);
    // Another reason is another failure, and so is the first one after it.
    quarvel::testing::fail_renames_onto(path, EXDEV);
    EXPECT_EQ(warnings(3), 1);
    quarvel::testing::fail_renames_onto(path);
    EXPECT_EQ(warnings(3), 1);
    quarvel::testing::stop_failing_renames();
    // Another step: a folder now stands at the file's name.
    std::filesystem::remove(path);
    std::filesystem::create_directories(std::filesystem::path(path) / "inside");
    EXPECT_EQ(warnings(3), 1);
}

TEST(SaveStore, TheMachinesBatteryRam) {
    TempDir dir("save_machine");
    SaveStore store(dir.folder());
    auto machine = std::make_unique<quarvel::Machine>();
    machine->rom.sha1 = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";
    machine->rom.patched_sha1 = "ffffffffffffffffffffffffffffffffffffffff";
    // The patched image shares the unpatched one's file.
    EXPECT_EQ(store.sram_path(*machine), dir.folder() + "SaveData/quarvel_0a1b2c3d.srm");

    EXPECT_FALSE(store.load_sram(*machine));  // no save yet
    for (std::size_t k = 0; k < SaveStore::kSramBytes; ++k)
        machine->sram[k] = static_cast<std::uint8_t>(k * 3);
    machine->sram_dirty = true;
    ASSERT_TRUE(store.store_sram(*machine));
    EXPECT_FALSE(machine->sram_dirty);

    auto other = std::make_unique<quarvel::Machine>();
    other->rom.sha1 = machine->rom.sha1;
    std::memset(other->sram, 0xFF, sizeof other->sram);
    other->sram_dirty = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.load_sram(*other));
    (void)testing::internal::GetCapturedStderr();  // the load's line is checked elsewhere
    EXPECT_FALSE(other->sram_dirty);
    EXPECT_EQ(std::memcmp(other->sram, machine->sram, sizeof other->sram), 0);
}

}  // namespace
