/*
 * Checks the exact text the logger writes to stderr and which lines the current level lets
 * through. Each line is captured with GoogleTest's stderr capture and compared whole, so brackets,
 * level letter, tag and the closing newline are all held fixed. The level is shared state: tests
 * that change it rely on the fixture to put it back.
 */
#include "runtime/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using quarvel::LogLevel;

// Every test leaves the process-wide level as it found it.
class LogTest : public ::testing::Test {
protected:
    // Runs after a failed test too. Info is the value StartsAtInfo expects, so that test holds
    // even when the tests run shuffled in one process.
    void TearDown() override { quarvel::log_set_level(LogLevel::Info); }
};

// Logs one line and returns what reached stderr, empty if it was dropped. The text goes through
// "%s", so a percent sign in it is not read as a conversion.
std::string capture(LogLevel level, char const* tag, char const* text) {
    ::testing::internal::CaptureStderr();
    quarvel::log_msg(level, tag, "%s", text);
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(LogTest, StartsAtInfo) { EXPECT_EQ(quarvel::log_get_level(), LogLevel::Info); }

TEST_F(LogTest, FormatsOneLineWithLetterAndTag) {
    ::testing::internal::CaptureStderr();
    quarvel::log_msg(LogLevel::Info, "state", "slot %d loaded (frame %llu)", 2, 1234ULL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[I][state] slot 2 loaded (frame 1234)\n");
}

TEST_F(LogTest, SizeModifiersAndPrecision) {
    ::testing::internal::CaptureStderr();
    // The largest 64-bit value shows up any narrowing of the size and long long arguments; 0xABC
    // is padded with zeros to sixteen digits and 3.14159 is cut to one decimal.
    quarvel::log_msg(LogLevel::Warning, "app", "%zu %llu %016llx %.1f",
                     static_cast<std::size_t>(18446744073709551615ULL), 18446744073709551615ULL,
                     0xABCULL, 3.14159);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[W][app] 18446744073709551615 18446744073709551615 0000000000000abc 3.1\n");
}

TEST_F(LogTest, TextWithoutConversionsAndEmptyTag) {
    ::testing::internal::CaptureStderr();
    quarvel::log_msg(LogLevel::Error, "", "plain text");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[E][] plain text\n");
}

struct DropCase {
    char const* name;
    LogLevel current;
    LogLevel line;
    char const* expected;  // empty: dropped
};

// A line is kept when it is at least as severe as the current level, from Error through Warning,
// Info and Debug to Trace. The level itself is included: Info keeps info and drops debug.
constexpr DropCase kDropCases[] = {
    {"info drops debug", LogLevel::Info, LogLevel::Debug, ""},
    {"info drops trace", LogLevel::Info, LogLevel::Trace, ""},
    {"info keeps info", LogLevel::Info, LogLevel::Info, "[I][t] m\n"},
    {"info keeps warning", LogLevel::Info, LogLevel::Warning, "[W][t] m\n"},
    {"info keeps error", LogLevel::Info, LogLevel::Error, "[E][t] m\n"},
    {"trace keeps debug", LogLevel::Trace, LogLevel::Debug, "[D][t] m\n"},
    {"trace keeps trace", LogLevel::Trace, LogLevel::Trace, "[T][t] m\n"},
    {"debug drops trace", LogLevel::Debug, LogLevel::Trace, ""},
    {"error keeps error", LogLevel::Error, LogLevel::Error, "[E][t] m\n"},
    {"error drops warning", LogLevel::Error, LogLevel::Warning, ""},
    {"error drops info", LogLevel::Error, LogLevel::Info, ""},
};

TEST_F(LogTest, DropsLinesAboveTheLevel) {
    for (DropCase const& c : kDropCases) {
        quarvel::log_set_level(c.current);
        EXPECT_EQ(quarvel::log_get_level(), c.current) << c.name;
        EXPECT_EQ(capture(c.line, "t", "m"), c.expected) << c.name;
    }
}

// A dropped line must not format its arguments: a format that would read an
// argument that is not there is harmless when the line is dropped.
TEST_F(LogTest, DroppedLineIsNotFormatted) {
    quarvel::log_set_level(LogLevel::Error);
    ::testing::internal::CaptureStderr();
    // Formatting would read the string at address 1 and crash.
    char const* const bad = reinterpret_cast<char const*>(std::uintptr_t{1});
    quarvel::log_msg(LogLevel::Debug, "vdp", "%s", bad);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
