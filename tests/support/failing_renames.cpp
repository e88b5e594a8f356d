#include "tests/support/failing_renames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>

namespace {

// One test thread arms it; renames onto other paths pass untouched.
bool g_armed = false;
int g_error = 0;
int g_failed = 0;
std::string g_destination;

}  // namespace

namespace quarvel::testing {

void fail_renames_onto(std::string const& path, int error) {
    g_destination = path;
    g_error = error;
    g_failed = 0;
    g_armed = true;
}

void stop_failing_renames() { g_armed = false; }

int failed_renames() { return g_failed; }

}  // namespace quarvel::testing

// Takes the place of the C library's rename for the whole test binary.
extern "C" int rename(char const* from, char const* to) {
    using Rename = int (*)(char const*, char const*);
    static Rename const real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    if (g_armed && to != nullptr && g_destination == to) {
        ++g_failed;
        errno = g_error;
        return -1;
    }
    return real(from, to);
}
