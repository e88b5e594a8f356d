#pragma once
// Judging ROM files, installing the one supported image into the user folder,
// and finding candidate files for the first-run setup.
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::setup {

// One judged ROM file.
struct Candidate {
    std::string path;     // as passed to check_file
    std::string label;    // name + "  -  " + verdict
    std::string name;     // last path component
    std::string verdict;  // what the judgement found, shown to the user
    std::string sha1;     // 40 lower-case hex digits; empty when the loader failed before hashing
    std::int32_t version = 0;  // the loaded image's RomVersion; 0 when the load failed
    std::uint64_t size = 0;    // as the file system reports it; 0 when unknown
    bool verified = false;     // loaded and is the supported image
    bool readable = false;     // the loader accepted the file
};

// Reads and hashes the file; never fails, the verdict says what was found.
[[nodiscard]] Candidate check_file(std::string const& path);

// Installs `source` as the user folder's copy when it is the supported image.
// The new copy keeps the permission bits, and where this program may set
// them the owner and group, of the copy it replaces; a first one gets the
// default. `user_folder` ends with "/". Out-parameters are only
// ever assigned.
[[nodiscard]] bool install(std::string const& source, std::string const& user_folder,
                           std::string* installed_path = nullptr, std::string* error = nullptr);

// True when a verified copy is installed (and, when `sha1` is not empty, has that digest).
[[nodiscard]] bool is_installed(std::string const& user_folder, std::string const& sha1);
[[nodiscard]] std::string installed_rom_path(std::string const& user_folder);
// Removes the installed copy; true when a file was removed.
bool uninstall(std::string const& user_folder);

// Lists the plausible ROM files directly inside `folders` (no subfolders),
// judged, each file once, verified first, then readable, then the rest.
[[nodiscard]] std::vector<Candidate> scan_candidates(std::vector<std::string> const& folders);

}  // namespace quarvel::setup
