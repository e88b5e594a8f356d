// The unmapped-access report of the 68000 bus. Its counters belong to the
// process, so this test has an executable of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/rom_image.h"

namespace {

int count_lines(std::string const& text, std::string const& needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(MachineLogTest, UnmappedAccessesLogAtMost32TimesPerAccessor) {
    auto m = quarvel::testing::boot_image(quarvel::testing::rom_image({}, 0x10000));
    quarvel::log_set_level(quarvel::LogLevel::Debug);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(m->m68k_read16(0x500000), 0u);
        EXPECT_EQ(m->m68k_read8(0x500001), 0u);
        m->m68k_write16(0x000200, 0x1234);  // a ROM word write is an unmapped write
        m->m68k_write8(0x600001, 0x56);
    }
    std::string const text = testing::internal::GetCapturedStderr();
    quarvel::log_set_level(quarvel::LogLevel::Info);
    EXPECT_EQ(count_lines(text, "[D][68k] unmapped read16 500000\n"), 32) << text;
    EXPECT_EQ(count_lines(text, "[D][68k] unmapped read8 500001\n"), 32) << text;
    EXPECT_EQ(count_lines(text, "[D][68k] unmapped write16 000200=1234\n"), 32) << text;
    EXPECT_EQ(count_lines(text, "[D][68k] unmapped write8 600001=56\n"), 32) << text;
    EXPECT_EQ(count_lines(text, "\n"), 4 * 32) << text;
    EXPECT_EQ(m->rom.image[0x200], 0);
}

}  // namespace
