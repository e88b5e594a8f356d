/*
 * Checks how PWM samples are found in a machine's memory, given a playback rate and written out as
 * WAV files. Tests build a small ROM image with a sample table and known sample bytes, boot it
 * through machine_with, set the memory or PWM registers they need, then call the reader, the rate
 * calculation or the dump. Each test or case boots its own machine, so a pointer or register set
 * in one does not reach the next. The dump tests also capture standard output and look into a
 * folder that temp_folder has cleared.
 */
#include "runtime/pwm_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/rom_image.h"

namespace quarvel {
namespace {

// GoogleTest owns the registered object and deletes it, so nothing here may. Registration runs
// during static initialisation, ahead of RUN_ALL_TESTS.
class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// Stores v high byte first, the SH-2 order: 0x22060000 becomes 22 06 00 00. There is no bounds
// check, so at + 3 must lie inside the image.
void put32(std::vector<std::uint8_t>& image, std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        image[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct Entry {
    std::uint32_t start, length, loop, step;
};

// An image with `entries` at ROM offset 0x58000 and sample bytes i + 1 at 0x60000.
std::unique_ptr<Machine> machine_with(std::vector<Entry> const& entries) {
    std::vector<std::uint8_t> image = testing::rom_image({}, 0x80000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries are 16 bytes apart, so entry 2 sits at 0x58020. At most 2048 fit before the
        // sample bytes, which are written afterwards and would overwrite a longer table.
        auto const at = static_cast<std::uint32_t>(0x58000 + 16 * i);
        put32(image, at, entries[i].start);
        put32(image, at + 4, entries[i].length);
        put32(image, at + 8, entries[i].loop);
        put32(image, at + 12, entries[i].step);
    }
    for (std::uint32_t i = 0; i < 0x100; ++i) image[0x60000 + i] = static_cast<std::uint8_t>(i + 1);
    return quarvel::testing::boot_image(image);
}

TEST(PwmSamples, DefaultTableStaysInItsWindow) {
    std::vector<Entry> entries(40, Entry{0x22060000, 16, 0, 0x800});
    auto m = machine_with(entries);
    EXPECT_EQ(audio::pwm::read_table(*m).size(), 32u);
}

TEST(PwmSamples, TableEndsAtTheFirstSample) {
    std::vector<Entry> entries(10, Entry{0x22060000, 16, 0, 0x800});
    // This is ROM offset 0x58040, 64 bytes into the table, so 64 / 16 = 4 entries fit before the
    // sample. Entry 3 still counts although the limit comes from entry 2.
    entries[2].start = 0x22058040;
    auto m = machine_with(entries);
    EXPECT_EQ(audio::pwm::read_table(*m).size(), 4u);
}

TEST(PwmSamples, InvalidEntriesEndTheTable) {
    struct Case {
        char const* name;
        Entry second;
        std::size_t size;
    };
    // The first entry is valid in every case, so size 1 means the second was refused. Length
    // 0xFFFFF passes although it runs past the 0x80000-byte image: the limit is a fixed one, not
    // the ROM's end.
    constexpr Case kCases[] = {
        {"step 0", {0x22060000, 16, 0, 0}, 1},
        {"length 0", {0x22060000, 0, 0, 0x800}, 1},
        {"length too large", {0x22060000, 0x100000, 0, 0x800}, 1},
        {"start 0", {0, 16, 0, 0x800}, 1},
        {"valid", {0x22060000, 0xFFFFF, 0, 0x800}, 2},
    };
    for (Case const& c : kCases) {
        auto m = machine_with({{0x22060000, 16, 0, 0x800}, c.second});
        EXPECT_EQ(audio::pwm::read_table(*m).size(), c.size) << c.name;
    }
}

TEST(PwmSamples, TablePointerInCacheRam) {
    auto m = machine_with({});
    m->sh2_write(1, 0xC00001F0, 0x06001000, 4);
    m->sh2_write(1, 0x06001000, 0x22060004, 4);
    m->sh2_write(1, 0x06001004, 3, 4);
    m->sh2_write(1, 0x06001008, 0x1234, 4);
    m->sh2_write(1, 0x0600100C, 0x400, 4);
    auto const table = audio::pwm::read_table(*m);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].loop, 0x1234u);
    EXPECT_EQ(audio::pwm::read_bytes(*m, table[0]), (std::vector<std::uint8_t>{5, 6, 7}));
    m->sh2_write(1, 0xC00001F0, 0xFFFFFE00, 4);
    EXPECT_TRUE(audio::pwm::read_table(*m).empty());
    // The slave's pointer still holds 0xFFFFFE00. If this write counted, the table at 0x06001000
    // would give one entry again.
    m->sh2_write(0, 0xC00001F0, 0x06001000, 4);  // the master's cache RAM is not looked at
    EXPECT_TRUE(audio::pwm::read_table(*m).empty());
}

// The rate is kHz / (cycle - 1) / interval, scaled by step / 2048. Bits 8 to 11 of ctrl hold the
// interval. With cycle 1047 and ctrl 0x0505 that is 23011360.7 / 1046 / 5, about 4400 Hz, and step
// 1024 halves it. Cycle 1 would divide by zero, so the rate is 0.
TEST(PwmSamples, SampleRate) {
    struct Case {
        char const* name;
        std::uint16_t cycle, ctrl;
        std::uint32_t step;
        double rate;
    };
    constexpr double kHz = 23011360.714285713;
    constexpr Case kCases[] = {
        {"interval 16", 1047, 0x0005, 2048, kHz / 1046 / 16},
        {"interval 1 counts as 2", 1047, 0x0105, 2048, kHz / 1046 / 2},
        {"interval 5 at half step", 1047, 0x0505, 1024, kHz / 1046 / 5 / 2},
        {"step above 2048 is capped", 1047, 0x0505, 4096, kHz / 1046 / 5},
        {"cycle 1 cannot play", 1, 0x0505, 2048, 0.0},
    };
    for (Case const& c : kCases) {
        auto m = machine_with({});
        m->pwm.cycle = c.cycle;
        m->pwm.ctrl = c.ctrl;
        EXPECT_DOUBLE_EQ(audio::pwm::sample_rate(*m, {0x22060000, 16, 0, c.step}), c.rate)
            << c.name;
    }
}

// Clearing the folder keeps a file from an earlier run from satisfying an existence check. It is
// not created again, so dump has to make it, parents included.
std::string temp_folder(char const* leaf) {
    char const* base = std::getenv("QUARVEL_TEST_TMP");
    std::filesystem::path p = std::filesystem::path(base != nullptr ? base : ".") / leaf;
    std::filesystem::remove_all(p);
    return p.string();
}

TEST(PwmSamples, DumpWritesEveryPlayableSample) {
    auto m = machine_with({{0x22060000, 3, 0, 0x800}, {0x22060010, 4, 0, 0x400}});
    m->pwm.cycle = 1047;
    m->pwm.ctrl = 0x0505;
    std::string const folder = temp_folder("pwm_dump/inner");
    ::testing::internal::CaptureStdout();
    int const written = audio::pwm::dump(*m, folder);
    std::string const out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, 2);
    EXPECT_NE(out.find("pwm samples: table at 00000000, PWM cycle 1047, timer 5\n"),
              std::string::npos)
        << out;
    // The rate of 4399.9 is rounded to 4400, and 3 / 4400 = 0.00068 s prints as 0.001.
    EXPECT_NE(
        out.find("  00: start 22060000 length      3 loop 00000000 step 0800  4400 Hz 0.001 s\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("pwm samples: 2 written to " + folder + "\n"), std::string::npos) << out;
    std::ifstream in(std::filesystem::path(folder) / "00.wav", std::ios::binary);
    std::vector<std::uint8_t> const bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    std::vector<std::uint8_t> const data{1, 2, 3};
    EXPECT_EQ(bytes, audio::pwm::wav_bytes(data, 4400));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "01.wav"));
}

TEST(PwmSamples, DumpWithoutTableOrRate) {
    auto empty = machine_with({{0x22060000, 3, 0, 0}});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(audio::pwm::dump(*empty, temp_folder("pwm_none")), 0);
    // This also ends the capture, which must happen before the next one starts.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "pwm samples: the driver has no table yet\n");

    auto silent = machine_with({{0x22060000, 3, 0, 0x800}});
    // Cycle 1 makes the rate 0: the entry is still listed, but no file is written or counted.
    silent->pwm.cycle = 1;
    std::string const folder = temp_folder("pwm_silent");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(audio::pwm::dump(*silent, folder), 0);
    std::string const out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  00: start 22060000"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "00.wav"));
}

}  // namespace
}  // namespace quarvel
