// Replacement drum samples over a synthetic PWM table, and the split of the
// game's sound into music and effects levels.
#include "runtime/sample_mods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/log.h"
#include "runtime/system.h"
#include "runtime/volumes.h"
#include "tests/support/rom_image.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::Machine;
using quarvel::audio::SampleMods;
using quarvel::audio::Track;

// Registered while static objects are built, so its SetUp runs before the first test and raises
// the log threshold for all of them. GoogleTest takes ownership of the pointer and deletes it.
class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// One table row. machine_with writes the four words in this order, 16 bytes a row, so the order
// here must match the offsets there.
struct Entry {
    std::uint32_t start, length, loop, step;
};

// Writes big-endian, whatever the host's byte order: 0x22060040 is stored as 22 06 00 40.
void put32(std::vector<std::uint8_t>& image, std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        image[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The table at ROM 0x58000 (the driver's default place); sample bytes at
// 0x60000 swing `swing` around 128.
std::unique_ptr<Machine> machine_with(std::vector<Entry> const& entries, int swing = 64) {
    // The size leaves room for both the table at 0x58000 and the sample bytes, which end at
    // 0x61000.
    std::vector<std::uint8_t> image = quarvel::testing::rom_image({}, 0x80000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto const at = static_cast<std::uint32_t>(0x58000 + 16 * i);
        put32(image, at, entries[i].start);
        put32(image, at + 4, entries[i].length);
        put32(image, at + 8, entries[i].loop);
        put32(image, at + 12, entries[i].step);
    }
    // A swing of 64 alternates 192 and 64, a peak of 64 / 128 = 0.5. At 128 the upper value, 256,
    // wraps to 0, so every byte is 0; that is still 128 away from the centre and gives the peak of
    // 1.0 some tests use.
    for (std::uint32_t i = 0; i < 0x1000; ++i)
        image[0x60000 + i] = static_cast<std::uint8_t>(i % 2 == 0 ? 128 + swing : 128 - swing);
    auto m = std::make_unique<Machine>();
    quarvel::Rom rom;
    EXPECT_TRUE(rom.load_memory(image.data(), image.size()));
    m->load_rom(std::move(rom));
    m->reset();
    return m;
}

// 32 entries, each with its own data, step 0x400.
std::vector<Entry> distinct_table() {
    std::vector<Entry> entries;
    // The stride equals the length, so no two entries share data; the last one ends 0x800 bytes
    // in, inside the filled area. Distinct starts matter because attach lets entries with the same
    // start share a replacement.
    for (std::uint32_t i = 0; i < 32; ++i)
        entries.push_back({0x22060000 + 0x40 * i, 0x40, 0, 0x400});
    return entries;
}

// Samples are interleaved stereo, hence twice as many values as frames. The peak is |value| /
// 32768, so 16384 gives 0.5.
Track constant_track(std::int16_t value, std::uint64_t frames) {
    Track t;
    t.frames = frames;
    t.samples.assign(2 * frames, value);
    return t;
}

// A frame's worth of state: `frames` silent output frames that end at the
// machine's audio counter.
void open_frame(Machine& m, std::size_t frames, std::int64_t produced) {
    // The first output frame is produced - frames: with 10 and 110 the buffer covers 100 to 109.
    // Tests that turn the sound off or change the PWM cycle must do so after this call, which sets
    // both.
    m.audio.assign(2 * frames, 0);
    m.audio_samples = produced;
    m.audio_on = true;
    m.pwm.cycle = 1048;
    m.pwm_gain_now = 1.0f;
}

// The time is in clocks, not output frames. The value packs the channel in its low 16 bits and the
// written word above them: channel 1 with 0x0005 becomes 0x00050001.
void record(Machine& m, std::uint64_t output_frame, std::uint64_t channel, std::uint16_t word) {
    m.sample_triggers.push_back(
        {output_frame * Machine::kSampleClocks, channel | std::uint64_t{word} << 16});
}

std::string write_wav(fs::path const& path) {
    // 8 frames of 16-bit stereo at the output rate.
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Appends the low n bytes of v, least significant first, as WAV fields need.
    auto put = [&bytes](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    bytes.insert(bytes.end(), {'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(53267, 4);
    put(53267 * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(32, 4);
    // Sixteen values are 8 stereo frames, or 32 bytes, matching the size in the data header.
    for (int i = 0; i < 16; ++i) put(1000, 2);
    fs::create_directories(path.parent_path());
    quarvel::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
    return path.string();
}

// Only two hex digits below 0x20 with a .wav extension, in either case, count as a slot's file;
// the number becomes the key in samples.
TEST(SampleModsTest, ScanTakesWellNamedFiles) {
    quarvel::testing::TempDir dir("sample_mods_scan");
    for (char const* name : {"0a.wav", "1F.WAV", "20.wav", "1.wav", "0x1.wav", "05.txt"})
        write_wav(dir.path() / "S" / name);
    // A good name is not enough: these two have valid names but no audio to load, so they don't
    // raise the count.
    quarvel::testing::write_file(dir.path() / "S" / "03.wav", "");
    quarvel::testing::write_file(dir.path() / "S" / "04.wav", "RIFF\0\0\0\0WAVE");
    SampleMods mods;
    EXPECT_EQ(mods.scan((dir.path() / "S").string()), 2);
    EXPECT_EQ(mods.samples.count(0x0A), 1u);
    EXPECT_EQ(mods.samples.count(0x1F), 1u);
    EXPECT_EQ(mods.samples.at(0x0A).frames, 8u);
    // The result counts the samples held, not those this call found: a missing folder leaves the
    // first scan's two in place.
    EXPECT_EQ(mods.scan(dir.folder() + "missing"), 2);
}

// A replacement reaches every slot below 0x10 whose entry has the same start as its own. Sample 7
// therefore serves slot 3 too, and sample 0x15 is heard through slot 0x0C while slot 0x15 itself
// stays unbound.
TEST(SampleModsTest, AttachBindsSlotsAndFlags) {
    std::vector<Entry> entries = distinct_table();
    entries[3].start = entries[7].start;
    entries[3].step = 0x200;
    entries[7].step = 0x800;
    entries[0x0C].start = entries[0x15].start;
    auto m = machine_with(entries, 64);  // game peak 0.5
    SampleMods mods;
    mods.set_sample(0x07, constant_track(32767, 10));  // peak near 1
    mods.set_sample(0x0A, constant_track(16384, 10));  // peak 0.5
    mods.set_sample(0x15, constant_track(8192, 10));
    mods.set_sample(0x0B, constant_track(0, 10));
    // A leftover trigger, to show that attach empties the queue.
    m->sample_triggers.push_back({1, 2});
    mods.attach(*m);
    EXPECT_TRUE(m->sample_record);
    EXPECT_TRUE(m->sample_triggers.empty());
    std::vector<int> replaced;
    for (int i = 0; i < 32; ++i) {
        if (m->sample_replaced[i] != 0) replaced.push_back(i);
    }
    EXPECT_EQ(replaced, (std::vector<int>{0x03, 0x07, 0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(mods.slots[3].track, &mods.samples.at(0x07));
    // The rate is the slot's step over the step of the entry the sample is named for, here 0x200 /
    // 0x800 = 0.25. Slot 7 plays its own sample, so its rate is 1.
    EXPECT_DOUBLE_EQ(mods.slots[3].rate, 0x200 / 2048.0);
    EXPECT_DOUBLE_EQ(mods.slots[7].rate, 1.0);
    EXPECT_EQ(mods.slots[0x15].track, nullptr);
    EXPECT_EQ(mods.slots[0x0C].track, &mods.samples.at(0x15));
    EXPECT_FLOAT_EQ(mods.slots[0x0A].level, 1.0f);
    // A replacement twice as loud as the game's sample plays at half.
    EXPECT_FLOAT_EQ(mods.slots[0x0C].level, 0.5f / 0.25f);
    // A silent replacement has a peak of 0; its level is 0 rather than the result of a division by
    // zero.
    EXPECT_FLOAT_EQ(mods.slots[0x0B].level, 0.0f);

    // Attaching with no samples must also undo what an earlier attach set on the same machine.
    SampleMods empty;
    empty.attach(*m);
    EXPECT_FALSE(m->sample_record);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m->sample_replaced[i], 0) << i;
}

TEST(SampleModsTest, LevelHalfForTwiceThePeak) {
    auto m = machine_with(distinct_table(), 32);  // game peak 0.25
    SampleMods mods;
    mods.set_sample(0x02, constant_track(16384, 4));  // peak 0.5
    mods.attach(*m);
    EXPECT_FLOAT_EQ(mods.slots[2].level, 0.5f);
}

// The word's low byte picks the slot and its high byte holds a volume nibble per side, with gain 2
// * (n + 1): 0x3F gives 8 and 32. A nibble of 0 still sounds, at gain 2.
TEST(SampleModsTest, StrikeGainsAndSilencing) {
    auto m = machine_with(distinct_table());
    SampleMods mods;
    mods.set_sample(0x05, constant_track(1000, 100));
    mods.attach(*m);
    mods.strike(2, 0x3F05);
    EXPECT_EQ(mods.voices[2].slot, &mods.slots[5]);
    EXPECT_FLOAT_EQ(mods.voices[2].gain[0], 8.0f);
    EXPECT_FLOAT_EQ(mods.voices[2].gain[1], 32.0f);
    // A position other than 0, so that the next strike has something to reset.
    mods.voices[2].position = 5.0;
    mods.strike(2, 0xFF06);  // no replacement: the channel falls silent
    EXPECT_EQ(mods.voices[2].slot, nullptr);
    EXPECT_EQ(mods.voices[2].position, 0.0);
    mods.strike(1, 0xFF25);  // beyond the slots
    EXPECT_EQ(mods.voices[1].slot, nullptr);
    mods.strike(4, 0x0005);  // no such channel
    for (auto const& voice : mods.voices) EXPECT_EQ(voice.slot, nullptr);
}

// A trigger sounds 6 output frames after its time: 96 + 6 = 102, index 2 of this buffer. Frames
// 102 to 109 advance the voice by 8 at rate 1.
TEST(SampleModsTest, MixesAfterTheDelay) {
    auto m = machine_with(distinct_table(), 128);  // game peak 1.0
    SampleMods mods;
    mods.set_sample(0x05, constant_track(16384, 100));  // peak 0.5: level 2
    mods.attach(*m);
    open_frame(*m, 10, 110);     // output frames 100..109
    record(*m, 96, 0, 0x0005);   // due at 102
    record(*m, 200, 1, 0x0005);  // beyond the frame: waits
    mods.after_frame(*m, 0);
    // The PWM cycle divides the gain: g is about 437.7, so sample 0.5, level 2 and strike gain 2
    // come to 875.
    float const g = 524288.0f / 1048.0f * 0.875f;
    auto const expected = static_cast<std::int16_t>(
        std::clamp(std::round(0.5f * 2.0f * 2.0f * g), -32768.0f, 32767.0f));
    EXPECT_EQ(m->audio[2 * 1], 0);
    EXPECT_EQ(m->audio[2 * 2], expected);
    EXPECT_EQ(m->audio[2 * 2 + 1], expected);
    EXPECT_EQ(m->audio[2 * 9], expected);
    ASSERT_EQ(m->sample_triggers.size(), 1u);
    EXPECT_EQ(m->sample_triggers[0].time, 200u * Machine::kSampleClocks);
    EXPECT_DOUBLE_EQ(mods.voices[0].position, 8.0);
}

TEST(SampleModsTest, SoundOffAndPwmOff) {
    auto m = machine_with(distinct_table());
    SampleMods mods;
    mods.set_sample(0x05, constant_track(16384, 100));
    mods.attach(*m);
    open_frame(*m, 10, 110);
    m->audio_on = false;
    record(*m, 96, 0, 0x0005);
    record(*m, 500, 1, 0x0005);
    mods.after_frame(*m, 0);
    // With the sound off every trigger is struck at once, even the one due far later, so none
    // piles up in the queue.
    EXPECT_TRUE(m->sample_triggers.empty());
    EXPECT_EQ(m->audio, std::vector<std::int16_t>(20, 0));
    EXPECT_NE(mods.voices[1].slot, nullptr);

    open_frame(*m, 10, 120);
    m->pwm.cycle = 1;
    mods.after_frame(*m, 0);
    EXPECT_EQ(m->audio, std::vector<std::int16_t>(20, 0));
    // A cycle of 1 gives no output, yet the voice moves on by the frame's 10 output frames and
    // stays in time.
    EXPECT_DOUBLE_EQ(mods.voices[1].position, 10.0);
}

TEST(SampleModsTest, VoicesEndAndSaturate) {
    auto m = machine_with(distinct_table(), 128);
    SampleMods mods;
    mods.set_sample(0x05, constant_track(32767, 3));
    mods.attach(*m);
    open_frame(*m, 6, 6);
    // Close to the limit, so that adding the voice must clamp at 32767 instead of wrapping.
    std::fill(m->audio.begin(), m->audio.end(), 32000);
    mods.strike(0, 0xFF05);
    mods.after_frame(*m, 0);
    // Frames 0 and 1 have a next frame to interpolate to; then the voice ends.
    EXPECT_EQ(m->audio[0], 32767);
    EXPECT_EQ(m->audio[2], 32767);
    EXPECT_EQ(m->audio[4], 32000);
    EXPECT_EQ(mods.voices[0].slot, nullptr);
}

// Slots point into samples and voices point into slots. A copy keeps only the samples and needs
// its own attach; a move must leave both kinds of pointer aimed at the new object.
TEST(SampleModsTest, CopyNeedsAttachAndMoveKeepsPlaying) {
    auto m = machine_with(distinct_table());
    SampleMods mods;
    mods.set_sample(0x05, constant_track(100, 100));
    mods.attach(*m);
    mods.strike(3, 0x0005);
    SampleMods copy = mods;
    EXPECT_EQ(copy.samples.size(), 1u);
    EXPECT_EQ(copy.voices[3].slot, nullptr);
    EXPECT_EQ(copy.slots[5].track, nullptr);
    SampleMods moved = std::move(mods);
    EXPECT_EQ(moved.voices[3].slot, &moved.slots[5]);
    EXPECT_EQ(moved.slots[5].track, &moved.samples.at(0x05));
}

// A start of a replaced slot reads back with 0x10 added to its number, 0x05 as 0x15. The
// unreplaced 0x06 is unchanged but still recorded, since strike needs it to silence that channel's
// replacement.
TEST(SampleModsTest, MachineRedirectsReplacedStarts) {
    auto m = machine_with(distinct_table());
    SampleMods mods;
    mods.set_sample(0x05, constant_track(100, 100));
    mods.attach(*m);
    m->m68k_write16(0xA1512A, 0x3F05);
    m->m68k_write16(0xA1512C, 0x1106);
    ASSERT_EQ(m->sample_triggers.size(), 2u);
    EXPECT_EQ(m->sample_triggers[0].value, 1u | 0x3F05u << 16);
    EXPECT_EQ(m->m68k_read16(0xA1512A), 0x3F15);
    EXPECT_EQ(m->m68k_read16(0xA1512C), 0x1106);
}

// ---- music and effects levels ----

TEST(VolumesTest, Cases) {
    // FM codes skip 3, as the YM2612's channel numbers do, so code 5 is fm[4]. Codes with the top
    // bit set name a PSG voice in bits 5 and 6: 0x9F is psg[0], 0xC0 is psg[2] and takes the noise
    // along.
    struct Case {
        char const* name;
        std::vector<std::pair<std::uint16_t, std::uint8_t>> playing;  // record, code
        std::array<float, 6> fm;
        std::array<float, 4> psg;
    };
    constexpr float M = 0.25f;
    constexpr float E = 0.75f;
    Case const cases[] = {
        {"no effect track", {}, {M, M, M, M, M, M}, {M, M, M, M}},
        {"code 5", {{0x1EB0, 5}}, {M, M, M, M, E, M}, {M, M, M, M}},
        {"code 0 and 2", {{0x1EE0, 0}, {0x1F70, 2}}, {E, M, E, M, M, M}, {M, M, M, M}},
        {"0xC0: tone 3 and noise", {{0x1F10, 0xC0}}, {M, M, M, M, M, M}, {M, M, E, E}},
        {"0xE0: noise only", {{0x1F40, 0xE0}}, {M, M, M, M, M, M}, {M, M, M, E}},
        {"0x9F: tone 1", {{0x1F40, 0x9F}}, {M, M, M, M, M, M}, {E, M, M, M}},
        {"3 and 7 name nothing",
         {{0x1EB0, 3}, {0x1EE0, 7}, {0x1F10, 0x40}},
         {M, M, M, M, M, M},
         {M, M, M, M}},
    };
    for (Case const& c : cases) {
        // A new machine for each case, so no record from the previous one is still playing.
        auto m = std::make_unique<Machine>();
        for (auto const& [record, code] : c.playing) {
            // The top bit of a record's first byte marks it as playing; the next byte is its voice
            // code.
            m->z80_ram[record] = 0x80;
            m->z80_ram[record + 1] = code;
        }
        // A record that is not playing names no voice.
        m->z80_ram[0x1F70 + 1] = m->z80_ram[0x1F70] == 0 ? 4 : m->z80_ram[0x1F70 + 1];
        quarvel::audio::set_music_and_effect_levels(*m, M, E);
        EXPECT_EQ(m->ym.gain, c.fm) << c.name;
        EXPECT_EQ(m->psg.gain, c.psg) << c.name;
        // PWM follows the music level in every case, whichever effects play.
        EXPECT_EQ(m->pwm_gain, M) << c.name;
    }
    auto m = std::make_unique<Machine>();
    quarvel::audio::set_music_and_effect_levels(*m, 0.0f, 1.0f);
    EXPECT_EQ(m->pwm_gain, 0.0f);
}

}  // namespace
