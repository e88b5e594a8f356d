#pragma once
// Things that players' machines leave where a reader expects a file it can
// read, each made inside a test: a file of mode 000 (or of another owner), a
// FIFO, a link to an endless device, a link to a file whose read fails, and
// a folder. Read a FIFO only in a child of run_in_child, so that a reader
// that blocks on it fails the test instead of hanging it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace quarvel::testing {

enum class Special {
    NoAccess,     // mode 000: read with an unprivileged user's access (lose_file_access)
    Fifo,         // opening it for reading waits for a writer
    EndlessLink,  // a link to /dev/zero, which never ends
    FailingRead,  // a link to /proc/self/mem, a regular file whose first read fails
    Folder,
};

struct SpecialFile {
    char const* name;
    Special kind;
    char const* reason;  // what the readers say of it, as the end of their sentence
};

inline constexpr SpecialFile kSpecialFiles[] = {
    {"mode 000", Special::NoAccess, "permission denied"},
    {"fifo", Special::Fifo, "not a regular file"},
    {"link to /dev/zero", Special::EndlessLink, "not a regular file"},
    {"link to a file whose read fails", Special::FailingRead, "input/output error"},
    {"folder", Special::Folder, "a folder, not a file"},
};

// Puts the kind at `path`; a mode-000 file holds `text`.
inline void make_special_file(Special kind, std::filesystem::path const& path,
                              std::string const& text) {
    namespace fs = std::filesystem;
    switch (kind) {
        case Special::NoAccess: {
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << text;
            }
            fs::permissions(path, fs::perms::none);
            break;
        }
        case Special::Fifo: (void)::mkfifo(path.c_str(), 0644); break;
        case Special::EndlessLink: fs::create_symlink("/dev/zero", path); break;
        case Special::FailingRead: fs::create_symlink("/proc/self/mem", path); break;
        case Special::Folder: fs::create_directories(path / "inside"); break;
    }
}

// What is at `path` (its type, a link's target, a file's mode and bytes), to
// compare before and after a run: equal texts mean nothing was written there.
inline std::string what_is_at(std::filesystem::path const& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status const status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return "nothing";
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path, ec).string();
    if (fs::is_fifo(status)) return "fifo";
    if (fs::is_directory(status)) return "folder";
    if (!fs::is_regular_file(status)) return "something else";
    // The owner may read what it has made unreadable once it gives itself the right.
    fs::perms const mode = status.permissions();
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::add, ec);
    std::ifstream in(path, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::permissions(path, mode, ec);
    return "file of mode " + std::to_string(static_cast<unsigned>(mode)) + ": " + bytes;
}

}  // namespace quarvel::testing
