// Judging, installing and finding ROM files, over scratch folders.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/build_config.h"
#include "runtime/file_io.h"
#include "runtime/rom.h"
#include "runtime/setup.h"
#include "tests/support/child.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_writes.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::TempDir;
using quarvel::testing::read_file;
using quarvel::testing::write_file;
using quarvel::testing::write_sparse_file;

// The demo image, which is the supported image by default.
std::string supported_image() { return read_file(quarvel::build::kDemoImage); }

// A valid image of "another game": the supported one with one byte changed.
std::string other_image() {
    std::string image = supported_image();
    // XOR with a non-zero value changes the byte whatever it held (0x00 becomes 0x5A), so the hash
    // must differ while the size stays the same. The image has to be longer than 0x1000 bytes.
    image[0x1000] = static_cast<char>(image[0x1000] ^ 0x5A);
    return image;
}

// Keeps the permission bits and drops the file type. A failed stat gives 07777, a mode no test
// here expects, so a missing file fails the comparison instead of passing as mode 0.
unsigned mode_of(fs::path const& path) {
    struct stat seen {};
    return ::stat(path.c_str(), &seen) == 0 ? (seen.st_mode & 07777) : 07777;
}

// The length is passed along with the pointer, so zero bytes inside an image are hashed like the
// others.
std::string sha1_of(std::string const& bytes) {
    return quarvel::sha1_hex(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
}

class Setup : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running. The expected verdicts and
    // hashes below hold only if the demo image is the supported one.
    void SetUp() override {
        if (sha1_of(supported_image()) != quarvel::build::kSupportedSha1) {
            GTEST_SKIP() << "QUARVEL_SUPPORTED_SHA1 is set to another image; these tests need the "
                            "build's own";
        }
    }
    // The framework builds a new fixture for each test, so no test sees files that another one
    // left behind.
    TempDir dir{"setup"};
    // The trailing slash matters: expected paths are built by plain concatenation, as in user() +
    // "Game/quarvel.32x". The folder itself is not created here, which lets tests cover a first
    // install.
    std::string user() const { return (dir.path() / "user").string() + "/"; }
};

TEST_F(Setup, CheckFileVerdicts) {
    write_file(dir.path() / "good.32x", supported_image());
    write_file(dir.path() / "other.bin", other_image());
    // 600000 bytes lies within the size range that the scan test accepts (524288 to 8388608), so
    // it is the content that gets this file refused.
    write_file(dir.path() / "plain.bin", std::string(600000, '\0'));

    auto const missing = quarvel::setup::check_file((dir.path() / "nope.32x").string());
    EXPECT_FALSE(missing.readable);
    EXPECT_FALSE(missing.verified);
    EXPECT_EQ(missing.size, 0u);
    EXPECT_TRUE(missing.sha1.empty());
    // rfind with position 0 can match only at the start, which makes this a prefix test. The label
    // check below then covers the whole verdict behind the bare file name.
    EXPECT_EQ(missing.verdict.rfind("cannot open ROM: ", 0), 0u) << missing.verdict;
    EXPECT_EQ(missing.label, "nope.32x  -  " + missing.verdict);

    auto const good = quarvel::setup::check_file((dir.path() / "good.32x").string());
    EXPECT_TRUE(good.verified);
    EXPECT_TRUE(good.readable);
    EXPECT_EQ(good.version, 1);
    EXPECT_EQ(good.verdict, "verified Tarrows' Quarvel");
    EXPECT_EQ(good.label, "good.32x  -  verified Tarrows' Quarvel");
    EXPECT_EQ(good.size, supported_image().size());
    EXPECT_EQ(good.sha1, quarvel::build::kSupportedSha1);

    auto const other = quarvel::setup::check_file((dir.path() / "other.bin").string());
    // Readable and verified are separate answers: a well-formed image with the wrong hash can be
    // loaded, but has version 0 and is not the supported game.
    EXPECT_TRUE(other.readable);
    EXPECT_FALSE(other.verified);
    EXPECT_EQ(other.version, 0);
    EXPECT_EQ(other.verdict, "SHA-1 does not match the supported ROM");
    EXPECT_EQ(other.sha1, sha1_of(other_image()));

    // Hashed, then refused for its missing signature.
    auto const plain = quarvel::setup::check_file((dir.path() / "plain.bin").string());
    EXPECT_FALSE(plain.readable);
    EXPECT_FALSE(plain.sha1.empty());
    EXPECT_EQ(plain.size, 600000u);
}

TEST_F(Setup, InstallRefusals) {
    std::string const missing = (dir.path() / "nope.32x").string();
    std::string error;
    // A marker value: the refused installs below must leave the output path alone, so it has to
    // survive all of them.
    std::string installed = "untouched";
    EXPECT_FALSE(quarvel::setup::install(missing, user(), &installed, &error));
    EXPECT_EQ(error, "Cannot read ROM: " + missing + "\ncannot open ROM: " + missing);
    EXPECT_EQ(installed, "untouched");

    write_file(dir.path() / "other.bin", other_image());
    std::string const other = (dir.path() / "other.bin").string();
    EXPECT_FALSE(quarvel::setup::install(other, user(), &installed, &error));
    EXPECT_EQ(error,
              "This ROM does not match Tarrows' Quarvel (Japan, USA).\nFile: " + other +
                  "\nActual SHA-1: " + sha1_of(other_image()) +
                  "\nExpected SHA-1: " + quarvel::build::kSupportedSha1 +
                  "\nChoose a verified ROM with Browse. The installed copy was not changed.");
    // Not even the folder may exist after a refusal, so the image has to be judged before anything
    // is created under the user folder.
    EXPECT_FALSE(fs::exists(dir.path() / "user" / "Game"));

    // Hashed but not loadable: the refusal, not "Cannot read ROM".
    write_file(dir.path() / "plain.bin", std::string(600000, '\0'));
    EXPECT_FALSE(
        quarvel::setup::install((dir.path() / "plain.bin").string(), user(), &installed, &error));
    EXPECT_EQ(error.rfind("This ROM does not match", 0), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "user" / "Game"));
    EXPECT_EQ(installed, "untouched");
}

TEST_F(Setup, InstallCopiesVerifiedImageAndLeavesNoTemporaryFile) {
    write_file(dir.path() / "good.32x", supported_image());
    write_file(dir.path() / "stale", "x");
    fs::create_directories(dir.path() / "user" / "Game");
    // This leftover has the bare .part name, without the dash and suffix used in the stale-copy
    // test. The directory loop below fails if the install leaves it in place.
    write_file(dir.path() / "user" / "Game" / "quarvel.32x.part",
               "leftover of an interrupted install");

    std::string installed;
    std::string error;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(
        quarvel::setup::install((dir.path() / "good.32x").string(), user(), &installed, &error))
        << error;
    // Fetching the text also ends the capture. That has to happen before the second CaptureStderr
    // below, because only one capture of a stream may be active at a time.
    std::string const log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(installed, user() + "Game/quarvel.32x");
    EXPECT_EQ(quarvel::setup::installed_rom_path(user()), installed);
    EXPECT_EQ(read_file(installed), supported_image());
    // The log names the source by file name only but the target by its full path. A substring
    // search leaves room for other log output around the line.
    EXPECT_NE(log.find("[I][setup] installed good.32x (" +
                       std::string(quarvel::build::kSupportedSha1) + ") to " + installed),
              std::string::npos)
        << log;
    for (auto const& entry : fs::directory_iterator(dir.path() / "user" / "Game")) {
        EXPECT_EQ(entry.path().filename(), "quarvel.32x") << "left behind: " << entry.path();
    }
    EXPECT_TRUE(quarvel::setup::is_installed(user(), ""));
    EXPECT_TRUE(quarvel::setup::is_installed(user(), quarvel::build::kSupportedSha1));
    // The hash is compared letter by letter: the same digits in upper case do not count as a
    // match, so callers have to pass it in lower case.
    std::string upper = quarvel::build::kSupportedSha1;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_FALSE(quarvel::setup::is_installed(user(), upper));

    // The installed copy through another spelling of its path: nothing copied, no log line.
    std::string again;
    ::testing::internal::CaptureStderr();
    fs::path const cwd = fs::current_path();
    // The working folder belongs to the whole process. It is changed only so that the relative
    // path resolves, and is put back before the results are checked.
    fs::current_path(dir.path());
    bool const same = quarvel::setup::install("user/./Game/quarvel.32x", user(), &again, &error);
    fs::current_path(cwd);
    EXPECT_TRUE(same);
    // The output path is filled in even when there was nothing to copy, and in its usual spelling
    // rather than the one passed in.
    EXPECT_EQ(again, installed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // The result tells whether there was a copy to remove: true the first time, false once it is
    // gone.
    EXPECT_TRUE(quarvel::setup::uninstall(user()));
    EXPECT_FALSE(quarvel::setup::uninstall(user()));
    EXPECT_FALSE(quarvel::setup::is_installed(user(), ""));
}

// A FIFO where the installed copy goes is no installed ROM, and asking never
// waits on it (a child under an alarm, so a regression fails, not hangs).
TEST_F(Setup, AFifoAsTheInstalledCopyIsNotInstalled) {
    // The path is worked out from the user folder alone, with no file there yet, so the parent
    // folder has to be made before the FIFO can be.
    std::string const installed = quarvel::setup::installed_rom_path(user());
    std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
    ASSERT_TRUE(
        quarvel::testing::make_special_file(quarvel::testing::Special::Fifo, installed, ""));
    // Opening a FIFO for reading normally blocks until a writer appears. The child reports through
    // its exit status: 1 if the FIFO counted as installed, 2 if check_file gave the wrong answer,
    // 0 if both were right.
    int const status = quarvel::testing::run_in_child([&] {
        if (quarvel::setup::is_installed(user(), "")) return 1;
        quarvel::setup::Candidate const c = quarvel::setup::check_file(installed);
        return !c.readable &&
                       c.verdict == "cannot open ROM: " + installed + " is not a regular file"
                   ? 0
                   : 2;
    });
    EXPECT_EQ(status, 0);
}

// An interrupted install leaves its copy under a name of its own; a later
// install removes such copies once they are old enough that no other running
// install can still be writing them, and leaves every other file alone.
TEST_F(Setup, InstallRemovesOldCopiesOfInterruptedInstalls) {
    write_file(dir.path() / "good.32x", supported_image());
    fs::path const game = dir.path() / "user" / "Game";
    fs::create_directories(game);
    // Counts back from the file clock, because last_write_time takes time points of that clock and
    // not of the system clock.
    auto const file_time = [](std::chrono::minutes age) {
        return fs::file_time_type::clock::now() - age;
    };
    // One minute past the limit, so these copies are clearly old enough to be removed.
    std::chrono::minutes const older = quarvel::kStaleTemporaryAge + std::chrono::minutes(1);
    struct Case {
        char const* name;
        std::chrono::minutes age;
        bool removed;
    };
    // A copy goes only if both name and age fit. The removed names are quarvel.32x.part- plus 16
    // hex digits; "mine" is no such suffix, "import" lacks the part marker, and "saved" belongs to
    // another file. The third name fits but is only a minute old.
    Case const cases[] = {
        {"quarvel.32x.part-0123456789abcdef", older, true},
        {"quarvel.32x.part-fedcba9876543210", std::chrono::minutes(7 * 24 * 60), true},
        {"quarvel.32x.part-00000000000000aa", std::chrono::minutes(1), false},  // may be running
        {"quarvel.32x.part-mine", older, false},
        {"quarvel.32x.import", older, false},
        {"saved.32x.part-0123456789abcdef", older, false},
    };
    for (Case const& c : cases) {
        write_file(game / c.name, std::string(4096, 'p'));
        // Set after the contents are written, since writing would move the time back to now.
        fs::last_write_time(game / c.name, file_time(c.age));
    }
    std::string error;
    ASSERT_TRUE(
        quarvel::setup::install((dir.path() / "good.32x").string(), user(), nullptr, &error))
        << error;
    EXPECT_EQ(read_file(game / "quarvel.32x"), supported_image());
    for (Case const& c : cases) EXPECT_EQ(fs::exists(game / c.name), !c.removed) << c.name;
}

TEST_F(Setup, FailedStoreKeepsWhatWasInstalled) {
    write_file(dir.path() / "good.32x", supported_image());
    // A non-empty folder where the copy should go: the rename cannot replace it.
    fs::create_directories(dir.path() / "user" / "Game" / "quarvel.32x");
    write_file(dir.path() / "user" / "Game" / "quarvel.32x" / "keep", "keep");
    std::string error;
    EXPECT_FALSE(
        quarvel::setup::install((dir.path() / "good.32x").string(), user(), nullptr, &error));
    // Only the start is compared, because the reason that follows the colon comes from the system.
    EXPECT_EQ(error.rfind("cannot store the ROM as " + user() + "Game/quarvel.32x: ", 0), 0u)
        << error;
    EXPECT_EQ(read_file(dir.path() / "user" / "Game" / "quarvel.32x" / "keep"), "keep");
    // The blocking folder is itself one entry, so a temporary copy left beside it would make the
    // count 2.
    int entries = 0;
    for (auto const& entry : fs::directory_iterator(dir.path() / "user" / "Game")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary copy may stay behind";
}

// An install over a copy whose permission bits the player chose keeps them,
// and the new copy is never more open than they are while its bytes go in;
// a first install gets the default. An install by a program that may set
// owners (root) over a player's copy leaves the new copy the player's: a
// private copy taken from its owner would be one the player's next run could
// not read.
TEST_F(Setup, InstallKeepsTheModeAndOwnerOfTheCopyItReplaces) {
    write_file(dir.path() / "good.32x", supported_image());
    fs::path const game = dir.path() / "user" / "Game";
    fs::path const installed = game / "quarvel.32x";
    fs::create_directories(game);
    // The mask can be read only by setting it, so it is set to 0 and restored at once. No file may
    // be created in between, or it would get wider permissions than usual.
    mode_t const mask = ::umask(0);
    ::umask(mask);
    uid_t const me = ::geteuid();
    gid_t const my_group = ::getegid();
    struct Case {
        char const* name;
        unsigned mode;
        uid_t owner;
        gid_t group;
    };
    // The modes cover copies that their owner cannot write (0400) or even read (0000). 0666 shows
    // that the mode is set outright: with a umask of 022, creating the file with that mode would
    // give only 0644.
    Case const cases[] = {
        {"private", 0600, me, my_group},
        {"readable by the group", 0640, me, my_group},
        {"read-only", 0400, me, my_group},
        {"readable by nobody", 0000, me, my_group},
        {"open to all, past the umask", 0666, me, my_group},
        {"another owner and group, private", 0600, 65534, 65534},
        {"another owner and group, shared with the group", 0640, 65534, 65534},
        {"another group only", 0640, me, 65534},
    };
    for (Case const& c : cases) {
        // The copy from the previous case may be read-only or belong to someone else. Removing it
        // first gives the next case a fresh file that can be written.
        fs::remove(installed);
        write_file(installed, other_image());
        bool const owned = c.owner != me || c.group != my_group;
        // Only a program that may set owners keeps them.
        if (owned && (me != 0 || ::chown(installed.c_str(), c.owner, c.group) != 0)) continue;
        // The mode comes last: a file already at 0400 or 0000 could not be opened by an ordinary
        // user to write the old image.
        fs::permissions(installed, static_cast<fs::perms>(c.mode), fs::perm_options::replace);
        // The prefix ends in a dot, so it covers temporary names such as quarvel.32x.part-... but
        // not the installed file itself.
        quarvel::testing::watch_writes_into((game / "quarvel.32x.").string());
        std::string error;
        bool const ok =
            quarvel::setup::install((dir.path() / "good.32x").string(), user(), nullptr, &error);
        // Stopped before the first assertion, since a failing ASSERT returns at once and would
        // leave the watch on for later tests.
        quarvel::testing::stop_watching_writes();
        ASSERT_TRUE(ok) << c.name << ": " << error;
        // Compared inside EXPECT_TRUE, so a mismatch does not print two whole images.
        EXPECT_TRUE(read_file(installed) == supported_image()) << c.name;
        EXPECT_EQ(mode_of(installed), c.mode)
            << c.name << ": mode 0" << std::oct << mode_of(installed);
        // lstat looks at the entry itself, so the owner checked is that of the installed path even
        // if it were a link.
        struct stat seen {};
        ASSERT_EQ(::lstat(installed.c_str(), &seen), 0) << c.name;
        EXPECT_EQ(seen.st_uid, c.owner) << c.name;
        EXPECT_EQ(seen.st_gid, c.group) << c.name;
        auto const writes = quarvel::testing::watched_writes();
        // With no recorded writes the loop below would pass without checking anything.
        EXPECT_FALSE(writes.empty()) << c.name << ": the copy's writes were not seen";
        for (auto const& w : writes) {
            // Leaves the bits the copy had but the chosen mode lacks. For 0600, a copy at 0644
            // gives 0044 and fails; for 0640, a copy at 0600 gives 0 and passes, because being
            // stricter is allowed. One report per case is enough.
            if ((w.mode & ~c.mode) == 0) continue;
            ADD_FAILURE() << c.name << ": " << w.path << " had mode 0" << std::oct << w.mode;
            break;
        }
    }
    // With the old copy gone there is no mode to take over, so the next install has to use the
    // default.
    fs::remove(installed);
    std::string error;
    ASSERT_TRUE(
        quarvel::setup::install((dir.path() / "good.32x").string(), user(), nullptr, &error))
        << error;
    // The default is 0644 less the umask: 022 leaves 0644, while 077 leaves 0600.
    EXPECT_EQ(mode_of(installed), 0644u & ~mask) << "mode 0" << std::oct << mode_of(installed);
}

// A disk that fills up during the copy is told as full, in the system's own
// words, and the installed copy stays as it was. The copy's writes go to a
// stand-in full device.
TEST_F(Setup, AFullDiskDuringTheCopyIsToldAsOne) {
    write_file(dir.path() / "good.32x", supported_image());
    fs::path const game = dir.path() / "user" / "Game";
    fs::path const installed = game / "quarvel.32x";
    fs::create_directories(game);
    write_file(installed, other_image());
    fs::path const full = dir.path() / "full";
    if (!quarvel::testing::make_device(full, quarvel::testing::kFullDevice))
        GTEST_SKIP() << "no stand-in full device can be made here";
    int const sink = ::open(full.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(sink, 0);
    // Here the watch is also given a descriptor, so writes to the temporary copy end up in the
    // full device. The installed file's own name does not match the prefix.
    quarvel::testing::watch_writes_into((game / "quarvel.32x.part-").string(), sink);
    std::string error;
    bool const ok =
        quarvel::setup::install((dir.path() / "good.32x").string(), user(), nullptr, &error);
    // The watch ends before the sink is closed, so no write can be sent to a descriptor that is
    // closed or reused.
    quarvel::testing::stop_watching_writes();
    ::close(sink);
    EXPECT_FALSE(ok);
    // The temporary name has a varying suffix, so the message is checked from both ends and the
    // middle is left open.
    EXPECT_TRUE(error.starts_with("cannot copy the ROM to " + user() + "Game/quarvel.32x.part-"))
        << error;
    EXPECT_TRUE(error.ends_with(": No space left on device")) << error;
    EXPECT_TRUE(read_file(installed) == other_image()) << "the installed copy was changed";
    EXPECT_TRUE(quarvel::testing::temporaries_beside(installed).empty());
}

TEST_F(Setup, FolderThatCannotBeCreated) {
    write_file(dir.path() / "good.32x", supported_image());
    // A plain file holds the name of the user folder, so Game cannot be created beneath it,
    // whatever rights the test runs with.
    write_file(dir.path() / "user", "a file where the user folder should be");
    std::string error;
    EXPECT_FALSE(
        quarvel::setup::install((dir.path() / "good.32x").string(), user(), nullptr, &error));
    EXPECT_EQ(error.rfind("cannot create " + user() + "Game: ", 0), 0u) << error;
}

TEST_F(Setup, ScanFiltersDeduplicatesAndSorts) {
    fs::path const a = dir.path() / "a";
    fs::path const b = dir.path() / "b";
    fs::create_directories(a / "sub");
    fs::create_directories(b);
    struct SizeCase {
        char const* name;
        std::uintmax_t size;
        bool listed;
    };
    // Both limits are inclusive: 524288 is 512 KiB and 8388608 is 8 MiB. The other two sizes miss
    // them by a single byte.
    SizeCase const sizes[] = {
        {"small.bin", 524287, false},
        {"min.bin", 524288, true},
        {"max.bin", 8388608, true},
        {"large.bin", 8388609, false},
    };
    // Sparse files have the full size without their data being written, which keeps the large
    // cases cheap.
    for (SizeCase const& c : sizes) write_sparse_file(a / c.name, c.size);
    write_file(a / "verified.32X", supported_image());
    write_file(a / "OTHER.GEN", other_image());
    // A name made of a leading dot and letters counts as all stem and no extension, so this file
    // is not listed although its size fits.
    write_sparse_file(a / ".bin", 600000);
    write_sparse_file(a / "notes.txt", 600000);
    write_sparse_file(a / "dump.Rom", 600000);
    write_sparse_file(a / "cart.md", 600000);
    // Files in subfolders must not be found: the scan looks only at the folders it is given.
    write_file(a / "sub" / "hidden.32x", supported_image());
    // The same bytes as verified.32X under another path. Both are listed, so duplicates are told
    // by path and not by content.
    write_file(b / "second.bin", supported_image());

    fs::path const cwd = fs::current_path();
    fs::current_path(dir.path());
    // "a" and its absolute path name the same folder, whose files must appear once. The folder
    // that does not exist adds nothing and does not stop the scan.
    auto const found =
        quarvel::setup::scan_candidates({"a", (dir.path() / "a").string(), "b", "missing"});
    fs::current_path(cwd);

    std::vector<std::string> names;
    for (auto const& c : found) names.push_back(c.name);
    // Verified first, then readable, then the rest; listing order within each group.
    ASSERT_EQ(names.size(), 7u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], "verified.32X");
    // It comes ahead of OTHER.GEN although folder b is scanned after a, because the verified group
    // goes before the merely readable one.
    EXPECT_EQ(names[1], "second.bin");
    EXPECT_EQ(names[2], "OTHER.GEN");
    std::vector<std::string> rest(names.begin() + 3, names.end());
    // The order in which a folder lists its entries is unspecified, so the last group is sorted
    // before it is compared.
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"cart.md", "dump.Rom", "max.bin", "min.bin"}));
    for (auto const& c : found) {
        // Paths found through the relative "a" have to be absolute too, so they stay valid after
        // the working folder changes back.
        EXPECT_TRUE(fs::path(c.path).is_absolute()) << c.path;
        EXPECT_EQ(c.path.find("/./"), std::string::npos) << c.path;
    }
    EXPECT_TRUE(quarvel::setup::scan_candidates({}).empty());
}

}  // namespace
