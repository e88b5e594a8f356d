// Preloaded into the program by the process tests that force an order on
// programs started together; linked into nothing. The first open() of a path
// that holds the text in QUARVEL_HOLD_OPEN_OF waits, before it opens
// anything, until the test lets it go through the FIFO named by
// QUARVEL_HOLD_FIFO: the program is held once the test's open of the FIFO
// for writing succeeds, and goes on once the test writes a byte or closes
// the FIFO (so a test that ends never leaves it held).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using Open = int (*)(char const*, int, ...);
using Open2 = int (*)(char const*, int);

std::atomic<bool> g_held{false};

template <typename Function>
Function next(char const* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void hold_if_asked(char const* path) {
    char const* const part = std::getenv("QUARVEL_HOLD_OPEN_OF");
    char const* const fifo = std::getenv("QUARVEL_HOLD_FIFO");
    if (path == nullptr || part == nullptr || fifo == nullptr || *part == '\0') return;
    if (std::strstr(path, part) == nullptr || g_held.exchange(true)) return;
    static Open const real = next<Open>("open");
    int const fd = real(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte = 0;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {}
    ::close(fd);
}

// Holds where asked, then opens through `real`, the errno of the hold's own
// calls left out of what the caller sees.
int held_open(Open real, char const* path, int flags, va_list& rest) {
    bool const takes_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    mode_t const mode = takes_mode ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    int const saved = errno;
    hold_if_asked(path);
    errno = saved;
    return real(path, flags, mode);
}

}  // namespace

extern "C" {

int open(char const* path, int flags, ...) {
    static Open const real = next<Open>("open");
    va_list rest;
    va_start(rest, flags);
    int const fd = held_open(real, path, flags, rest);
    va_end(rest);
    return fd;
}

int open64(char const* path, int flags, ...) {
    static Open const real = next<Open>("open64");
    va_list rest;
    va_start(rest, flags);
    int const fd = held_open(real, path, flags, rest);
    va_end(rest);
    return fd;
}

// The checked forms a fortified build calls for an open without a mode.
int __open_2(char const* path, int flags) {
    hold_if_asked(path);
    static Open2 const real = next<Open2>("__open_2");
    return real(path, flags);
}

int __open64_2(char const* path, int flags) {
    hold_if_asked(path);
    static Open2 const real = next<Open2>("__open64_2");
    return real(path, flags);
}

}  // extern "C"
