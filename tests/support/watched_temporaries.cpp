#include "tests/support/watched_temporaries.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/file_io.h"
#include "tests/support/descriptor_path.h"

namespace {

// One test thread arms it; while armed the writes of other threads may be
// looked at too, which only adds looks at files of the armed folder.
bool g_armed = false;
std::string g_folder;  // canonical, ending in "/"
std::vector<quarvel::testing::TemporaryLook> g_looks;

// Takes a look at the open file when it is a temporary in the armed folder.
void look(int fd, bool made) {
    if (!g_armed || fd < 0) return;
    std::string const path = quarvel::testing::descriptor_path(fd);
    if (path.rfind(g_folder, 0) != 0) return;
    if (path.find(quarvel::kTemporaryMark, g_folder.size()) == std::string::npos) return;
    struct stat seen {};
    if (::fstat(fd, &seen) != 0 || !S_ISREG(seen.st_mode)) return;
    g_looks.push_back({made, static_cast<unsigned>(seen.st_mode & 07777), path});
}

template <typename F>
F real(char const* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Every open of the process goes through the C library's openat, which
// also serves the large-file forms; a file made is looked at as it is made.
int open_and_look(int folder, char const* path, int flags, va_list& rest) {
    using Openat = int (*)(int, char const*, int, ...);
    static Openat const next = real<Openat>("openat");
    bool const takes_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    mode_t const mode = takes_mode ? static_cast<mode_t>(va_arg(rest, unsigned)) : 0;
    int const fd = next(folder, path, flags, mode);
    if ((flags & O_CREAT) != 0) look(fd, true);
    return fd;
}

}  // namespace

namespace quarvel::testing {

void watch_temporaries_in(std::string const& folder) {
    std::error_code ec;
    g_folder = std::filesystem::canonical(folder, ec).string() + "/";
    g_looks.clear();
    g_armed = !ec;
}

std::vector<TemporaryLook> stop_watching_temporaries() {
    g_armed = false;
    std::vector<TemporaryLook> looks;
    looks.swap(g_looks);
    return looks;
}

}  // namespace quarvel::testing

// These take the place of the C library's functions for the whole test binary.
extern "C" {

int open(char const* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    int const fd = open_and_look(AT_FDCWD, path, flags, rest);
    va_end(rest);
    return fd;
}

int open64(char const* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    int const fd = open_and_look(AT_FDCWD, path, flags, rest);
    va_end(rest);
    return fd;
}

int openat(int folder, char const* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    int const fd = open_and_look(folder, path, flags, rest);
    va_end(rest);
    return fd;
}

std::FILE* fopen(char const* path, char const* how) {
    using Fopen = std::FILE* (*)(char const*, char const*);
    static Fopen const next = real<Fopen>("fopen");
    std::FILE* const file = next(path, how);
    if (file != nullptr && how != nullptr && how[0] != 'r') look(::fileno(file), true);
    return file;
}

std::FILE* fopen64(char const* path, char const* how) {
    using Fopen = std::FILE* (*)(char const*, char const*);
    static Fopen const next = real<Fopen>("fopen64");
    std::FILE* const file = next(path, how);
    if (file != nullptr && how != nullptr && how[0] != 'r') look(::fileno(file), true);
    return file;
}

ssize_t write(int fd, void const* data, size_t size) {
    using Write = ssize_t (*)(int, void const*, size_t);
    static Write const next = real<Write>("write");
    look(fd, false);
    return next(fd, data, size);
}

size_t fwrite(void const* data, size_t size, size_t count, std::FILE* file) {
    using Fwrite = size_t (*)(void const*, size_t, size_t, std::FILE*);
    static Fwrite const next = real<Fwrite>("fwrite");
    look(::fileno(file), false);
    return next(data, size, count, file);
}

}  // extern "C"
