// The translator's text helpers: writing its output and reading hexadecimal
// fields of the lists users may edit.
#include "tools/translate/text_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

namespace io = quarvel::translate_io;

TEST(TranslateTextIo, ParseHexTakesDigitsOnly) {
    struct Case {
        char const* text;
        bool ok;
        std::uint32_t value;
    };
    constexpr Case kCases[] = {
        {"0", true, 0},
        {"fF", true, 0xFF},
        {"06000884", true, 0x06000884},
        {"FFFFFFFF", true, 0xFFFFFFFF},
        {"", false, 0},
        {"123456789", false, 0},  // more than eight digits
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"\t1", false, 0},
        {"0x10", false, 0},
        {"0X10", false, 0},
        {"1g", false, 0},
    };
    for (Case const& c : kCases) {
        std::uint32_t value = 0x5A5A5A5A;
        EXPECT_EQ(io::parse_hex(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 0x5A5A5A5Au) << '"' << c.text << '"';
    }
}

TEST(TranslateTextIo, WriteFileReportsAFailureOfTheFinalFlush) {
    quarvel::testing::TempDir const dir("text_io_write");
    std::string const path = (dir.path() / "out.cpp").string();
    std::string const text(200, 'x');  // small enough to stay in the stream's buffer
    std::string error;
    {
        quarvel::testing::FileSizeLimit const limit(16);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(io::write_file(path, text, &error));
    }
    EXPECT_EQ(error, "cannot write " + path);

    error.clear();
    EXPECT_TRUE(io::write_file(path, text, &error)) << error;
    EXPECT_EQ(quarvel::testing::read_file(path), text);
    // A file that already holds the text is left as it is.
    EXPECT_TRUE(io::write_file(path, text, &error)) << error;
    EXPECT_FALSE(io::write_file((dir.path() / "missing" / "out.cpp").string(), text, &error));
}

}  // namespace
