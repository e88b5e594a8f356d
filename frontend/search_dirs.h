#pragma once
// Where the shell looks for files the user may supply: replacement assets
// and ROM images for the first-run setup.
#include <string>
#include <vector>

namespace quarvel {

// The folders SDL reports for this run; empty texts where it reports none.
struct SearchFolders {
    std::string user;                   // the user folder, ending with "/"
    std::string base;                   // the program's folder
    std::vector<std::string> standard;  // Downloads, Documents, Desktop, as reported
};

// What SDL reports for the program's folder and the user's standard folders.
[[nodiscard]] SearchFolders search_folders(std::string const& user_folder);

// The first existing candidate for `name`: the user folder, the program's
// folder, its "assets", an "assets" beside it, then "assets" in the working
// folder; empty when none exists.
[[nodiscard]] std::string find_asset(SearchFolders const& folders, std::string const& name);
// The folders the setup screen scans, in order (at most 13, not de-duplicated).
[[nodiscard]] std::vector<std::string> rom_search_dirs(SearchFolders const& folders);
[[nodiscard]] std::string achievements_progress_path(std::string const& user_folder);

}  // namespace quarvel
