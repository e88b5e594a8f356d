#pragma once
#include <atomic>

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

// How many lines of one kind a process may still write: the first `limit`
// calls of take() say yes, every later one no. One budget serves every
// machine of the process, from any thread; a constant at namespace scope is
// set before any code runs.
class LogBudget {
public:
    explicit constexpr LogBudget(int limit) : left_(limit) {}
    [[nodiscard]] bool take() {
        // Spent budgets stay spent: no call counts on past zero.
        if (left_.load(std::memory_order_relaxed) <= 0) return false;
        return left_.fetch_sub(1, std::memory_order_relaxed) > 0;
    }

private:
    std::atomic<int> left_;
};

}  // namespace quarvel
