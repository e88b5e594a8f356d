#pragma once
// Leftovers of interrupted writes in a folder that a writer of ours reaches
// through a link, as a mod pack may link a dump or sheets folder to one that
// other programs write into: some of them the writer's own, some another
// program's, all older than a sweep's bound.
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/file_io.h"
#include "tests/support/temp_dir.h"

namespace quarvel::testing {

struct StaleFile {
    char const* name;
    bool ours;  // a temporary of a name the writer makes there: swept
};

// Temporaries of other programs' files, of our own form.
inline constexpr StaleFile kForeignStaleFiles[] = {
    {"holiday.mkv.part-0123456789abcdef", false},
    {"thesis.odt.part-00000000deadbeef", false},
};

// Makes `outside` holding every leftover, each holding its own name and last
// written past the sweep's bound, and `folder` a link to it (its missing
// parents made).
inline void plant_stale_behind_link(std::filesystem::path const& folder,
                                    std::filesystem::path const& outside,
                                    std::vector<StaleFile> const& files) {
    namespace fs = std::filesystem;
    fs::create_directories(outside);
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(outside, folder);
    auto const written =
        fs::file_time_type::clock::now() - kStaleTemporaryAge - std::chrono::minutes(1);
    for (StaleFile const& f : files) {
        write_file(outside / f.name, f.name);
        fs::last_write_time(outside / f.name, written);
    }
}

// Empty when every leftover of ours is gone and every other one still holds
// its name; otherwise what is wrong, a line each.
[[nodiscard]] inline std::string stale_files_swept(std::filesystem::path const& outside,
                                                   std::vector<StaleFile> const& files) {
    namespace fs = std::filesystem;
    std::string wrong;
    for (StaleFile const& f : files) {
        bool const there = fs::exists(outside / f.name);
        if (f.ours && there) wrong += std::string(f.name) + " was left\n";
        if (!f.ours && (!there || read_file(outside / f.name) != f.name))
            wrong += std::string(f.name) + " was removed\n";
    }
    return wrong;
}

// The writer's own files followed by the foreign ones.
[[nodiscard]] inline std::vector<StaleFile> with_foreign(std::vector<StaleFile> ours) {
    ours.insert(ours.end(), std::begin(kForeignStaleFiles), std::end(kForeignStaleFiles));
    return ours;
}

}  // namespace quarvel::testing
