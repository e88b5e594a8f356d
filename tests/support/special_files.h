#pragma once
// Things that players' machines leave where a reader expects a file it can
// read, each made inside a test: a file of mode 000 (or of another owner), a
// FIFO, a link to an endless device, a link to a file whose read fails, and
// a folder. Read a FIFO only in a child of run_in_child, so that a reader
// that blocks on it fails the test instead of hanging it. Devices are stand-in
// nodes made in the test's own folder: a program that wrongly wrote over one
// then spoils only the test, never the machine's own device.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quarvel::testing {

enum class Special {
    NoAccess,     // mode 000: read with an unprivileged user's access (lose_file_access)
    Fifo,         // opening it for reading waits for a writer
    EndlessLink,  // a link to a zero device (a stand-in beside it), which never ends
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
    {"link to a zero device", Special::EndlessLink, "not a regular file"},
    {"link to a file whose read fails", Special::FailingRead, "input/output error"},
    {"folder", Special::Folder, "a folder, not a file"},
};

// Character devices of the kernel's memory driver, as stand-ins.
inline constexpr unsigned kNullDevice = 3;  // takes every byte, reads as empty
inline constexpr unsigned kZeroDevice = 5;  // reads as zeros for ever
inline constexpr unsigned kFullDevice = 7;  // every write fails: no space left

// Makes a character device node of the memory driver at `path`, replacing
// what a test made there before. False, saying why on the standard error,
// where the system refuses to make device nodes (no privilege for it): the
// caller skips that case.
[[nodiscard]] inline bool make_device(std::filesystem::path const& path, unsigned minor) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return true;
    std::fprintf(stderr, "skipped: cannot make a stand-in device at %s (%s)\n", path.c_str(),
                 std::strerror(errno));
    return false;
}

// Puts the kind at `path`, in place of whatever an earlier case left there;
// a mode-000 file holds `text`. A zero-device link points at a stand-in node
// beside the path (its name followed by ".zero"). False when the kind could
// not be made: a device the system refuses to make skips that case
// (make_device says why); any other failure fails the test.
[[nodiscard]] inline bool make_special_file(Special kind, std::filesystem::path const& path,
                                            std::string const& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(path, ec);
    ec.clear();
    switch (kind) {
        case Special::NoAccess: {
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << text;
            }
            fs::permissions(path, fs::perms::none, ec);
            break;
        }
        case Special::Fifo:
            if (::mkfifo(path.c_str(), 0644) != 0)
                ec = std::error_code(errno, std::generic_category());
            break;
        case Special::EndlessLink: {
            fs::path const device = path.string() + ".zero";
            if (!make_device(device, kZeroDevice)) return false;
            fs::create_symlink(device, path, ec);
            break;
        }
        case Special::FailingRead: fs::create_symlink("/proc/self/mem", path, ec); break;
        case Special::Folder: fs::create_directories(path / "inside", ec); break;
    }
    if (!ec) return true;
    ADD_FAILURE() << "cannot make the special file " << path << ": " << ec.message();
    return false;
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
