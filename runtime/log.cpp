#include "runtime/log.h"

#include <cstdarg>
#include <cstdio>

namespace quarvel {
namespace {

constexpr char const* kLevelLetters[5] = {"E", "W", "I", "D", "T"};

// Process-wide by design: one level for every component of the run. Written
// at most before other threads start.
LogLevel g_level = LogLevel::Info;

}  // namespace

void log_set_level(LogLevel level) { g_level = level; }

LogLevel log_get_level() { return g_level; }

void log_msg(LogLevel level, char const* tag, char const* format, ...) {
    // The level test comes first so that a dropped line costs one comparison.
    if (static_cast<int>(g_level) < static_cast<int>(level)) return;
    int const index = static_cast<int>(level);
    char const* letter = (index >= 0 && index < 5) ? kLevelLetters[index] : "?";
    std::fprintf(stderr, "[%s][%s] ", letter, tag != nullptr ? tag : "");
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace quarvel
