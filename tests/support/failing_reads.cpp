#include "tests/support/failing_reads.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <dlfcn.h>
#include <unistd.h>

#include "tests/support/descriptor_path.h"

namespace {

// One test thread arms it; reads of other threads never match the file.
bool g_armed = false;
int g_good_reads = 0;
std::string g_target;

bool is_target(int fd) {
    std::string const path = quarvel::testing::descriptor_path(fd);
    return !path.empty() && path == g_target;
}

}  // namespace

namespace quarvel::testing {

void fail_reads_of(std::string const& path, int good_reads) {
    std::error_code ec;
    g_target = std::filesystem::canonical(path, ec).string();
    g_good_reads = good_reads;
    g_armed = !ec;
}

void stop_failing_reads() { g_armed = false; }

}  // namespace quarvel::testing

// Takes the place of the C library's read for the whole test binary.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static Read const real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    if (g_armed && is_target(fd)) {
        if (g_good_reads == 0) {
            errno = EIO;
            return -1;
        }
        --g_good_reads;
    }
    return real(fd, buffer, count);
}
