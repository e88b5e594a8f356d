// Importing a ROM through SDL streams, and the folders the shell searches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frontend/sdl_rom_import.h"
#include "frontend/search_dirs.h"
#include "runtime/build_config.h"
#include "runtime/file_io.h"
#include "runtime/rom.h"
#include "tests/support/child.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_writes.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::TempDir;
using quarvel::testing::read_file;
using quarvel::testing::temporaries_beside;
using quarvel::testing::write_file;

// The demo image, which is the supported image by default.
std::string supported_image() { return read_file(quarvel::build::kDemoImage); }

// A stream that hands out `good` bytes and then fails or stalls.
struct FaultyStream {
    std::size_t good = 0;
    SDL_IOStatus after = SDL_IO_STATUS_ERROR;
};

std::size_t faulty_read(void* user, void* ptr, std::size_t size, SDL_IOStatus* status) {
    auto* f = static_cast<FaultyStream*>(user);
    std::size_t const n = std::min(size, f->good);
    std::memset(ptr, 0, n);
    f->good -= n;
    if (n == 0) {
        *status = f->after;
        if (f->after == SDL_IO_STATUS_ERROR) SDL_SetError("the device went away");
    }
    return n;
}

bool faulty_close(void* user) {
    delete static_cast<FaultyStream*>(user);
    return true;
}

SDL_IOStream* faulty_stream(std::size_t good, SDL_IOStatus after) {
    SDL_IOStreamInterface iface;
    SDL_INIT_INTERFACE(&iface);
    iface.read = faulty_read;
    iface.close = faulty_close;
    return SDL_OpenIO(&iface, new FaultyStream{good, after});
}

class Import : public ::testing::Test {
protected:
    void SetUp() override {
        auto const image = supported_image();
        if (quarvel::sha1_hex(reinterpret_cast<std::uint8_t const*>(image.data()), image.size()) !=
            quarvel::build::kSupportedSha1) {
            GTEST_SKIP() << "QUARVEL_SUPPORTED_SHA1 is set to another image; these tests need the "
                            "build's own";
        }
    }
    void TearDown() override {
        // Whatever happened, no temporary import file may stay behind.
        fs::path const base = dir.path() / "user" / "Game" / "quarvel.32x.import";
        EXPECT_FALSE(fs::exists(base));
        for (fs::path const& left : temporaries_beside(base)) {
            if (left.filename() != kOtherImport) ADD_FAILURE() << left << " stayed";
        }
    }
    // A copy that another program's import is still writing.
    static constexpr char kOtherImport[] = "quarvel.32x.import.part-0123456789abcdef";
    TempDir dir{"import"};
    std::string user() const { return (dir.path() / "user").string() + "/"; }
};

TEST_F(Import, MemoryStreamInstallsTheImage) {
    std::string const image = supported_image();
    std::string installed;
    std::string error;
    ASSERT_TRUE(quarvel::install_rom_from_stream(SDL_IOFromConstMem(image.data(), image.size()),
                                                 user(), &installed, &error))
        << error;
    EXPECT_EQ(installed, user() + "Game/quarvel.32x");
    EXPECT_EQ(read_file(installed), image);
}

// An import over an installed copy the player made private leaves it as
// private, and neither the import's copy nor the install's is ever more open
// than that while the image's bytes go into it.
TEST_F(Import, AnImportKeepsTheModeOfTheInstalledCopy) {
    std::string const image = supported_image();
    fs::path const game = dir.path() / "user" / "Game";
    fs::path const installed = game / "quarvel.32x";
    fs::create_directories(game);
    for (unsigned const mode : {0600u, 0640u}) {
        write_file(installed, image);
        fs::permissions(installed, static_cast<fs::perms>(mode), fs::perm_options::replace);
        quarvel::testing::watch_writes_into((game / "quarvel.32x.").string());
        std::string error;
        bool const ok = quarvel::install_rom_from_stream(
            SDL_IOFromConstMem(image.data(), image.size()), user(), nullptr, &error);
        quarvel::testing::stop_watching_writes();
        ASSERT_TRUE(ok) << std::oct << mode << ": " << error;
        struct stat seen {};
        ASSERT_EQ(::stat(installed.c_str(), &seen), 0);
        EXPECT_EQ(seen.st_mode & 07777, mode)
            << "0" << std::oct << mode << " became 0" << (seen.st_mode & 07777);
        bool import_seen = false;
        bool install_seen = false;
        bool reported = false;
        for (auto const& w : quarvel::testing::watched_writes()) {
            import_seen = import_seen || w.path.find(".import.part-") != std::string::npos;
            install_seen = install_seen || w.path.find(".32x.part-") != std::string::npos;
            if ((w.mode & ~mode) == 0 || reported) continue;
            ADD_FAILURE() << w.path << " had mode 0" << std::oct << w.mode << " beside a 0" << mode
                          << " copy";
            reported = true;
        }
        EXPECT_TRUE(import_seen && install_seen) << "both copies' writes must be seen";
    }
}

// The import's copy is made afresh at its name: a link left there (a victim
// of the player's, or one that leads nowhere) is replaced, never written
// through, and what it names keeps its bytes.
TEST_F(Import, ALinkAtTheCopysNameIsNeverWrittenThrough) {
    std::string const image = supported_image();
    fs::path const copy = dir.path() / "user" / "Game" / "quarvel.32x.import";
    fs::path const victim = dir.path() / "notes.txt";
    fs::path const nowhere = dir.path() / "nothing.txt";
    for (fs::path const& target : {victim, nowhere}) {
        fs::create_directories(copy.parent_path());
        write_file(victim, "the player's notes");
        fs::create_symlink(target, copy);
        std::string error;
        ASSERT_TRUE(quarvel::install_rom_from_stream(SDL_IOFromConstMem(image.data(), image.size()),
                                                     user(), nullptr, &error))
            << error;
        EXPECT_EQ(read_file(dir.path() / "user" / "Game" / "quarvel.32x"), image);
        EXPECT_EQ(read_file(victim), "the player's notes");
        EXPECT_FALSE(fs::exists(nowhere));
        EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
    }
}

// Each import copies to a name of its own, so one running beside it in the
// same user folder keeps its copy; what is in the way at the one name older
// builds used blocks nothing, and old copies of interrupted imports go.
TEST_F(Import, TheCopyHasANameNoOtherImportUses) {
    std::string const image = supported_image();
    fs::path const game = dir.path() / "user" / "Game";
    fs::path const stale = game / "quarvel.32x.import.part-00000000000000aa";
    fs::create_directories(game / "quarvel.32x.import" / "inside");
    write_file(game / kOtherImport, "being written");
    write_file(stale, "cut short");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - quarvel::kStaleTemporaryAge -
                                   std::chrono::minutes(1));
    std::string error;
    ASSERT_TRUE(quarvel::install_rom_from_stream(SDL_IOFromConstMem(image.data(), image.size()),
                                                 user(), nullptr, &error))
        << error;
    EXPECT_EQ(read_file(game / "quarvel.32x"), image);
    EXPECT_EQ(read_file(game / kOtherImport), "being written");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::is_directory(game / "quarvel.32x.import" / "inside"));
    fs::remove_all(game / "quarvel.32x.import");
}

// A copy that cannot be made is named in the sentence: here a folder the
// program may not write into, met with an unprivileged user's access.
TEST_F(Import, ACopyThatCannotBeMadeIsNamed) {
    fs::path const game = dir.path() / "user" / "Game";
    fs::create_directories(game);
    fs::permissions(game, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::string const image = supported_image();
    std::string const copy = (game / "quarvel.32x.import.part-").string();
    int const status = quarvel::testing::run_in_child([&] {
        quarvel::testing::lose_file_access();
        std::string error;
        if (quarvel::install_rom_from_stream(SDL_IOFromConstMem(image.data(), image.size()), user(),
                                             nullptr, &error))
            return 1;
        std::fprintf(stderr, "%s\n", error.c_str());
        if (error.rfind("cannot write ROM import: " + copy, 0) != 0) return 2;
        return error.ends_with(": Permission denied") ? 0 : 3;
    });
    fs::permissions(game, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(status, 0);
}

TEST_F(Import, StreamFailures) {
    std::string const big(8388609, '\0');
    struct Case {
        char const* name;
        SDL_IOStream* stream;
        std::string expected_prefix;
    };
    Case const cases[] = {
        {"null stream", nullptr, "cannot open ROM: "},
        {"one byte over 8 MiB", SDL_IOFromConstMem(big.data(), big.size()), "unexpected ROM size"},
        {"read error", faulty_stream(100000, SDL_IO_STATUS_ERROR),
         "cannot read ROM: the device went away"},
        // SDL reports a plain empty read as the end; a stream that stops
        // without ending (here one that turns out to be write-only) is cut short.
        {"short stream", faulty_stream(100000, SDL_IO_STATUS_WRITEONLY),
         "cannot read ROM: incomplete stream"},
    };
    for (Case const& c : cases) {
        std::string installed = "untouched";
        std::string error;
        EXPECT_FALSE(quarvel::install_rom_from_stream(c.stream, user(), &installed, &error))
            << c.name;
        EXPECT_EQ(error.rfind(c.expected_prefix, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(installed, "untouched") << c.name;
        EXPECT_FALSE(fs::exists(dir.path() / "user" / "Game" / "quarvel.32x")) << c.name;
    }
}

TEST_F(Import, ExactlyEightMiBIsCopiedAndJudged) {
    std::string image(8388608, '\0');
    std::string error;
    EXPECT_FALSE(quarvel::install_rom_from_stream(SDL_IOFromConstMem(image.data(), image.size()),
                                                  user(), nullptr, &error));
    // It got past the size limit to the judgement, which refuses it.
    EXPECT_EQ(error.rfind("This ROM does not match", 0), 0u) << error;
}

TEST_F(Import, ErrorTextsNameTheUsersFile) {
    std::string const missing = (dir.path() / "nope.32x").string();
    std::string error;
    EXPECT_FALSE(quarvel::install_rom_file(missing, user(), nullptr, &error));
    EXPECT_EQ(error.rfind("File: " + missing + "\ncannot open ROM: ", 0), 0u) << error;

    std::string wrong = supported_image();
    wrong[0x2000] = 1;
    write_file(dir.path() / "wrong.bin", wrong);
    std::string const wrong_path = (dir.path() / "wrong.bin").string();
    EXPECT_FALSE(quarvel::install_rom_file(wrong_path, user(), nullptr, &error));
    EXPECT_NE(error.find("\nFile: " + wrong_path + "\n"), std::string::npos) << error;
    EXPECT_EQ(error.find(".import"), std::string::npos) << error;

    write_file(dir.path() / "empty.bin", "");
    EXPECT_FALSE(
        quarvel::install_rom_file((dir.path() / "empty.bin").string(), user(), nullptr, &error));
    EXPECT_EQ(error.rfind("Cannot read ROM: " + (dir.path() / "empty.bin").string() + "\n", 0), 0u)
        << error;
    EXPECT_EQ(error.find(".import"), std::string::npos) << error;
}

// A FIFO or a device named for the import is refused before any stream is
// opened: a FIFO would hold the program until a writer came. In a child under
// an alarm, so a regression fails instead of hanging.
TEST_F(Import, FifosAndDevicesAreRefused) {
    std::string const fifo = (dir.path() / "rom.fifo").string();
    ASSERT_TRUE(quarvel::testing::make_special_file(quarvel::testing::Special::Fifo, fifo, ""));
    std::string const zero = (dir.path() / "zero").string();
    std::vector<std::string> paths = {fifo};
    if (quarvel::testing::make_device(zero, quarvel::testing::kZeroDevice)) paths.push_back(zero);
    for (std::string const& path : paths) {
        int const status = quarvel::testing::run_in_child([&] {
            std::string error;
            if (quarvel::install_rom_file(path, user(), nullptr, &error)) return 1;
            std::fprintf(stderr, "%s\n", error.c_str());
            std::string const want =
                "File: " + path + "\ncannot open ROM: " + path + " is not a regular file";
            if (error != want) return 2;
            return std::filesystem::exists(user() + "Game") ? 3 : 0;
        });
        EXPECT_EQ(status, 0) << path;
    }
}

TEST_F(Import, FileImportLogsWhereTheImageCameFrom) {
    write_file(dir.path() / "good.32x", supported_image());
    std::string const path = (dir.path() / "good.32x").string();
    std::string installed;
    std::string error;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(quarvel::install_rom_file(path, user(), &installed, &error)) << error;
    std::string const log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[I][setup] the installed ROM came from " + path), std::string::npos) << log;
    // Importing the installed copy itself puts the same image back.
    ASSERT_TRUE(quarvel::install_rom_file(installed, user(), nullptr, &error)) << error;
    EXPECT_EQ(read_file(installed), supported_image());
}

TEST(SearchDirs, AssetPrecedenceAndExistence) {
    TempDir dir("search");
    fs::create_directories(dir.path() / "user");
    fs::create_directories(dir.path() / "base" / "assets");
    write_file(dir.path() / "base" / "assets" / "achievements.ini", "base");
    quarvel::SearchFolders folders;
    folders.user = (dir.path() / "user").string() + "/";
    folders.base = (dir.path() / "base").string() + "/";
    EXPECT_EQ(quarvel::find_asset(folders, "achievements.ini"),
              (dir.path() / "base" / "assets" / "achievements.ini").string());
    write_file(dir.path() / "user" / "achievements.ini", "user");
    EXPECT_EQ(read_file(quarvel::find_asset(folders, "achievements.ini")), "user");
    fs::create_directories(dir.path() / "user" / "folder.ini");
    EXPECT_EQ(quarvel::find_asset(folders, "folder.ini"),
              (dir.path() / "user" / "folder.ini").string());
    EXPECT_EQ(quarvel::find_asset(folders, "absent.ini"), "");
    EXPECT_EQ(quarvel::achievements_progress_path(folders.user),
              folders.user + "SaveData/achievements.ini");
}

TEST(SearchDirs, RomFoldersInOrder) {
    quarvel::SearchFolders none;
    none.user = "/u/";
    EXPECT_EQ(quarvel::rom_search_dirs(none),
              (std::vector<std::string>{"__ROM__", "rom", ".", "/u/rom"}));

    quarvel::SearchFolders all;
    all.user = "/u/";
    all.base = "/app/";
    all.standard = {"/h/Downloads/", "/h/Documents/", "/h/Desktop/"};
    auto const dirs = quarvel::rom_search_dirs(all);
    EXPECT_EQ(dirs, (std::vector<std::string>{
                        "__ROM__", "rom", ".", "/app/__ROM__", "/app/rom", "/app/", "/u/rom",
                        "/h/Downloads/", "/h/Downloads/Quarvel", "/h/Documents/",
                        "/h/Documents/Quarvel", "/h/Desktop/", "/h/Desktop/Quarvel"}));
    EXPECT_EQ(dirs.size(), 13u);

    // What SDL reports on this machine has the same shape.
    auto const reported = quarvel::search_folders("/u/");
    EXPECT_EQ(reported.user, "/u/");
    EXPECT_LE(reported.standard.size(), 3u);
}

}  // namespace
