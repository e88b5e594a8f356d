#pragma once

namespace quarvel {

// Severity of a log line; a higher value is more talkative.
enum class LogLevel : int {
    Error = 0,
    Warning = 1,
    Info = 2,
    Debug = 3,
    Trace = 4,
};

// The process-wide level; lines above it are dropped. Starts at Info.
void log_set_level(LogLevel level);
[[nodiscard]] LogLevel log_get_level();

// Writes "[L][tag] message\n" to standard error when `level` is at or below
// the current level. The format is never ended with a newline by callers.
// The compiler checks the format against the arguments where it can.
#if defined(__GNUC__) || defined(__clang__)
#define QUARVEL_LOG_FORMAT __attribute__((format(printf, 3, 4)))
#else
#define QUARVEL_LOG_FORMAT
#endif
void log_msg(LogLevel level, char const* tag, char const* format, ...) QUARVEL_LOG_FORMAT;
#undef QUARVEL_LOG_FORMAT

}  // namespace quarvel
