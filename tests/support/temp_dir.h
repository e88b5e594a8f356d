#pragma once
// A scratch folder per test under the build tree's test-tmp folder, removed
// when the test ends; tests never touch the real home folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarvel::testing {

class TempDir {
public:
    // Makes a fresh, empty folder named after `name`, and points HOME and the
    // XDG folders into it.
    explicit TempDir(std::string const& name);
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    [[nodiscard]] std::filesystem::path const& path() const { return path_; }
    // The folder as a text ending with "/", as the system passes folders.
    [[nodiscard]] std::string folder() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

// Writes `size` bytes of `fill` (or a sparse file of zeros when `sparse`).
void write_file(std::filesystem::path const& path, std::string const& bytes);
// A file of `size` bytes that holds `head` and then a hole of zeros, taking
// next to no room on disk however large it is.
void write_sparse_file(std::filesystem::path const& path, std::uintmax_t size,
                       std::string const& head = {});
[[nodiscard]] std::string read_file(std::filesystem::path const& path);

// The temporary files that writes left beside `path`: names that are its own
// followed by ".tmp", or by ".part-" and anything, in name order.
[[nodiscard]] std::vector<std::filesystem::path> temporaries_beside(
    std::filesystem::path const& path);
// A path in `folder` whose file name, ending in `ending`, is so long that a
// file of that name can be made but no temporary beside it (a name 22 bytes
// longer): a write to it fails at its first step, whoever runs the test.
[[nodiscard]] std::filesystem::path no_room_for_a_temporary(std::filesystem::path const& folder,
                                                            std::string const& ending);

}  // namespace quarvel::testing
