#pragma once
// Links a hostile mod pack may place where the program writes files of its
// own (a dump, an exported sheet, a cache, a README): each name links to a
// victim file of the test's, or to a file that does not exist. A writer that
// follows them overwrites the victim or creates the missing file; one that
// replaces them leaves a regular file of its own at the name.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quarvel::testing {

// Plants a link at each name in `folder` (made when missing): names at even
// places link to a victim in `victims` holding the victim's own name as its
// text, names at odd places to a missing file there.
inline void plant_links(std::filesystem::path const& folder, std::filesystem::path const& victims,
                        std::vector<std::string> const& names) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::create_directories(victims);
    for (std::size_t i = 0; i < names.size(); ++i) {
        fs::path const victim = victims / ("victim-" + std::to_string(i));
        if (i % 2 == 0) write_file(victim, victim.filename().string());
        std::error_code ignored;
        fs::remove(folder / names[i], ignored);
        fs::create_symlink(victim, folder / names[i]);
    }
}

// Empty when every victim still holds its text, no missing file was made and
// every name is now a regular file; otherwise what is wrong, a line each.
[[nodiscard]] inline std::string planted_links_kept(std::filesystem::path const& folder,
                                                    std::filesystem::path const& victims,
                                                    std::vector<std::string> const& names) {
    namespace fs = std::filesystem;
    std::string wrong;
    for (std::size_t i = 0; i < names.size(); ++i) {
        fs::path const victim = victims / ("victim-" + std::to_string(i));
        std::error_code ec;
        if (i % 2 == 0 && read_file(victim) != victim.filename().string())
            wrong += victim.string() + " was written\n";
        if (i % 2 == 1 && fs::exists(fs::symlink_status(victim, ec)))
            wrong += victim.string() + " was made\n";
        if (!fs::is_regular_file(fs::symlink_status(folder / names[i], ec)))
            wrong += (folder / names[i]).string() + " is no regular file\n";
    }
    return wrong;
}

}  // namespace quarvel::testing
