#pragma once
// The path an open descriptor was opened at, as the system names it, for the
// test-side stand-ins that pick out the calls on one file.
#include <climits>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace quarvel::testing {

// Empty when the descriptor is not open or names no path.
inline std::string descriptor_path(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char named[PATH_MAX];
    ssize_t const length = ::readlink(link, named, sizeof named - 1);
    return length > 0 ? std::string(named, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace quarvel::testing
