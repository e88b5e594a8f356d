#pragma once
// Access to the shared per-instruction CPU vectors: gzip-compressed JSON Lines.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel::testing {

// The folder that holds cpu/: $QUARVEL_TESTDATA when set, else the configured
// shared folder's testdata/.
[[nodiscard]] std::string testdata_dir();

// Empty when the vectors a test compiled in at configure time from
// `compiled` (the folder of `subdir`) are the ones $QUARVEL_TESTDATA names,
// or when that is unset; otherwise the sentence saying that the test would
// run on other data than it names, and how to test the other data.
[[nodiscard]] std::string compiled_testdata_mismatch(std::string const& compiled,
                                                     std::string_view subdir);

// The files of `subdir` (for example "cpu/m68000") ending in `suffix`, sorted;
// empty when the folder is missing.
[[nodiscard]] std::vector<std::string> testdata_files(std::string_view subdir,
                                                      std::string_view suffix);

// Calls `line` for every line of a gzip file; false with `error` set when the
// file cannot be read or `line` returns false.
[[nodiscard]] bool read_gz_lines(std::string const& path,
                                 std::function<bool(std::string_view)> const& line,
                                 std::string* error);

}  // namespace quarvel::testing

// Skips the current test, saying why, when the shared vectors of `subdir` are absent.
#define QUARVEL_REQUIRE_TESTDATA(subdir, suffix)                                                   \
    do {                                                                                           \
        if (::quarvel::testing::testdata_files((subdir), (suffix)).empty()) {                      \
            GTEST_SKIP() << "shared test data not found in " << ::quarvel::testing::testdata_dir() \
                         << "/" << (subdir)                                                        \
                         << " (set QUARVEL_TESTDATA to the folder holding cpu/)";                  \
        }                                                                                          \
    } while (false)

// Fails the current test when its compiled-in vectors are not those
// $QUARVEL_TESTDATA names.
#define QUARVEL_REQUIRE_COMPILED_TESTDATA(compiled, subdir)                       \
    do {                                                                          \
        std::string const quarvel_mismatch_ =                                     \
            ::quarvel::testing::compiled_testdata_mismatch((compiled), (subdir)); \
        ASSERT_TRUE(quarvel_mismatch_.empty()) << quarvel_mismatch_;              \
    } while (false)
