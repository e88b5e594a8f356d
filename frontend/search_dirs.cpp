/*
 * Builds the lists of places where assets and ROMs are looked for. search_folders asks SDL once
 * and stores the answers as UTF-8 text. find_asset and rom_search_dirs then work from that record
 * alone, converting to filesystem paths for joining and back to text for the caller. Relative
 * entries depend on the working folder at the time they are used.
 */
#include "frontend/search_dirs.h"

#include <filesystem>
#include <system_error>

#include <SDL3/SDL.h>

namespace quarvel {

namespace {

namespace fs = std::filesystem;

// A plain std::string would be read in the platform's narrow encoding, which on Windows need not
// be UTF-8; char8_t text is always taken as UTF-8.
fs::path to_path(std::string const& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string to_utf8(fs::path const& path) {
    std::u8string const text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

SearchFolders search_folders(std::string const& user_folder) {
    SearchFolders folders;
    folders.user = user_folder;
    if (char const* base = SDL_GetBasePath(); base != nullptr) folders.base = base;
    for (SDL_Folder const which :
         {SDL_FOLDER_DOWNLOADS, SDL_FOLDER_DOCUMENTS, SDL_FOLDER_DESKTOP}) {
        if (char const* path = SDL_GetUserFolder(which); path != nullptr && path[0] != '\0') {
            folders.standard.emplace_back(path);
        }
    }
    return folders;
}

std::string find_asset(SearchFolders const& folders, std::string const& name) {
    std::vector<fs::path> candidates;
    candidates.push_back(to_path(folders.user) / to_path(name));
    // Without this test, joining an empty base would give paths relative to the working folder.
    if (!folders.base.empty()) {
        fs::path const base = to_path(folders.base);
        candidates.push_back(base / to_path(name));
        candidates.push_back(base / "assets" / to_path(name));
        candidates.push_back(base / ".." / "assets" / to_path(name));
    }
    candidates.push_back(fs::path("assets") / to_path(name));
    for (fs::path const& candidate : candidates) {
        // The error code keeps an unreachable candidate from throwing; it is skipped and the next
        // is tried.
        std::error_code ec;
        fs::file_status const status = fs::status(candidate, ec);
        if (!ec && fs::exists(status)) return to_utf8(candidate);
    }
    return {};
}

std::vector<std::string> rom_search_dirs(SearchFolders const& folders) {
    std::vector<std::string> dirs = {"__ROM__", "rom", "."};
    // An unreported program folder contributes no entries.
    if (!folders.base.empty()) {
        fs::path const base = to_path(folders.base);
        dirs.push_back(to_utf8(base / "__ROM__"));
        dirs.push_back(to_utf8(base / "rom"));
        dirs.push_back(folders.base);
    }
    dirs.push_back(to_utf8(to_path(folders.user) / "rom"));
    for (std::string const& standard : folders.standard) {
        dirs.push_back(standard);
        dirs.push_back(to_utf8(to_path(standard) / "Quarvel"));
    }
    return dirs;
}

std::string achievements_progress_path(std::string const& user_folder) {
    return user_folder + "SaveData/" + "achievements.ini";
}

}  // namespace quarvel
