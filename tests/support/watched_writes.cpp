/*
 * Replaces write for the process, so that a test can note and redirect writes into files under one
 * path prefix. Arming stores the prefix and the other descriptor and empties the list; each later
 * write compares its descriptor's path with the prefix, and a match is noted before its bytes go
 * on.
 */
#include "tests/support/watched_writes.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/descriptor_path.h"

namespace {

// One test thread arms it; writes of other threads never match the prefix.
bool g_armed = false;
int g_divert_to = -1;
std::string g_prefix;
std::vector<quarvel::testing::WatchedWrite> g_seen;

}  // namespace

namespace quarvel::testing {

void watch_writes_into(std::string const& prefix, int divert_to) {
    std::filesystem::path const whole(prefix);
    std::error_code ec;
    std::filesystem::path const folder = std::filesystem::canonical(whole.parent_path(), ec);
    g_prefix = (folder / whole.filename()).string();
    g_divert_to = divert_to;
    g_seen.clear();
    // A folder that can't be resolved leaves the watch off, so nothing is noted or diverted.
    g_armed = !ec;
}

void stop_watching_writes() { g_armed = false; }

std::vector<WatchedWrite> watched_writes() { return g_seen; }

}  // namespace quarvel::testing

// Takes the place of the C library's write for the whole test binary.
extern "C" ssize_t write(int fd, void const* buffer, size_t count) {
    using Write = ssize_t (*)(int, void const*, size_t);
    // RTLD_NEXT skips this definition; calling write by name here would recurse without end.
    static Write const real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    if (g_armed) {
        std::string const path = quarvel::testing::descriptor_path(fd);
        if (path.starts_with(g_prefix)) {
            struct stat now {};
            unsigned const mode = ::fstat(fd, &now) == 0 ? (now.st_mode & 07777) : 0;
            g_seen.push_back({path, mode});
            // The caller gets the other descriptor's result, so a failure there looks like the
            // file's own.
            if (g_divert_to >= 0) return real(g_divert_to, buffer, count);
        }
    }
    return real(fd, buffer, count);
}
