/*
 * Gives each test a folder of its own and the file helpers to fill and inspect it. TempDir's
 * constructor empties and remakes the folder, then points the home and XDG variables of the whole
 * process into it; its destructor removes the folder but leaves those variables as they are. The
 * free functions share no state with it and work on whatever path they are given.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace quarvel::testing {

TempDir::TempDir(std::string const& name) {
    char const* root = std::getenv("QUARVEL_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : std::filesystem::temp_directory_path();
    // The process id keeps test programs running side by side apart; within one process, a second
    // TempDir of the same name empties the first one's folder.
    path_ = base / (name + "-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
    std::filesystem::create_directories(path_ / "home");
    std::string const home = (path_ / "home").string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (home + "/.config").c_str(), 1);
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the rights from the folder itself, which would stop its removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void write_file(std::filesystem::path const& path, std::string const& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_sparse_file(std::filesystem::path const& path, std::uintmax_t size,
                       std::string const& head) {
    {
        // The inner block closes the stream, so that the head is on disk before the resize; a
        // `size` below the head's length cuts the head short.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    std::filesystem::resize_file(path, size);
}

std::string read_file(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> temporaries_beside(std::filesystem::path const& path) {
    std::string const name = path.filename().string();
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(path.parent_path(), ec);
    // A folder that cannot be opened or read further ends the loop through `ec` instead of
    // throwing.
    for (std::filesystem::directory_iterator const end; !ec && it != end; it.increment(ec)) {
        std::string const other = it->path().filename().string();
        if (other == name + ".tmp" || other.starts_with(name + ".part-"))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::filesystem::path no_room_for_a_temporary(std::filesystem::path const& folder,
                                              std::string const& ending) {
    // 240 bytes fit the usual limit of 255 for a name; 262 do not.
    constexpr std::size_t kNameBytes = 240;
    // `ending` must be at most 240 bytes, or the unsigned subtraction wraps; ".png" gives 236
    // letters and the 4 of the ending.
    return folder / (std::string(kNameBytes - ending.size(), 'n') + ending);
}

}  // namespace quarvel::testing
