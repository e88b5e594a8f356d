/*
 * Reads a table of 16-byte sample entries out of guest memory, works out how fast each one plays
 * and exports the bytes as WAV files. The export reads the table once, then for each entry derives
 * a rate, fetches the bytes through the second SH-2's view of memory and wraps them in a header.
 * One validity test decides both where the table ends and whether an entry's bytes may be fetched.
 */
#include "runtime/pwm_samples.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/system.h"

namespace quarvel::audio::pwm {
namespace {

constexpr std::uint32_t kTablePointer = 0xC00001F0;  // in the slave's cache RAM
constexpr std::uint32_t kDefaultTable = 0x22058000;
constexpr double kSh2Hz = 23011360.714285713;

bool valid(Sample const& s) {
    return s.start != 0 && s.length >= 1 && s.length <= 0xFFFFF && s.step != 0;
}

// RIFF stores numbers low byte first, so the bytes are shifted out explicitly whatever the host's
// order.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_text(std::vector<std::uint8_t>& out, char const* text) {
    for (char const* c = text; *c != '\0'; ++c) out.push_back(static_cast<std::uint8_t>(*c));
}

}  // namespace

std::vector<std::uint8_t> wav_bytes(std::span<std::uint8_t const> data, int rate) {
    auto const n = static_cast<std::uint32_t>(data.size());
    std::vector<std::uint8_t> out;
    out.reserve(44 + data.size() + 1);
    put_text(out, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: of the 44 header bytes 36 remain, so
    // 100 samples give 136.
    put32(out, n + 36);
    put_text(out, "WAVEfmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, static_cast<std::uint32_t>(rate));
    put32(out, static_cast<std::uint32_t>(rate));  // bytes per second at one byte a sample
    put16(out, 1);
    put16(out, 8);
    put_text(out, "data");
    put32(out, n);
    out.insert(out.end(), data.begin(), data.end());
    // Chunks are padded to an even length; the pad is not counted.
    if ((n & 1) != 0) out.push_back(0);
    return out;
}

std::vector<Sample> read_table(Machine& machine) {
    std::uint32_t const pointer = machine.sh2_read(1, kTablePointer, 4);
    // Both bounds are 64-bit so that the step past an entry cannot wrap; 0x200 bytes hold at most
    // 32 entries.
    std::uint64_t position = kDefaultTable;
    std::uint64_t end = kDefaultTable + 0x200;
    if (pointer != 0) {
        // A table in the top 512 bytes would wrap the address space.
        if (pointer >= 0xFFFFFE00u) return {};
        position = pointer;
        end = std::uint64_t{pointer} + 0x200;
    }
    std::vector<Sample> table;
    // The limit can shrink as entries are read: one at 0x22058000 whose data starts at 0x22058040
    // leaves room for four entries in all, while data at or before its entry sets no limit.
    while (position < end) {
        auto const at = static_cast<std::uint32_t>(position);
        Sample const s{machine.sh2_read(1, at, 4), machine.sh2_read(1, at + 4, 4),
                       machine.sh2_read(1, at + 8, 4), machine.sh2_read(1, at + 12, 4)};
        if (!valid(s)) break;
        // The table cannot reach into the sample data that follows it.
        if (position < s.start) end = std::min<std::uint64_t>(end, s.start);
        table.push_back(s);
        position += 16;
    }
    return table;
}

std::vector<std::uint8_t> read_bytes(Machine& machine, Sample const& sample) {
    if (!valid(sample)) return {};
    std::vector<std::uint8_t> bytes(sample.length);
    for (std::uint32_t i = 0; i < sample.length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(machine.sh2_read(1, sample.start + i, 1));
    }
    return bytes;
}

// The rate is the SH-2 clock over the sample period, divided by the interval and scaled by the
// step. With cycle 1001, interval field 1 and step 1024 it is 23011360.7 / 1000 / 2 * 0.5, about
// 5753 Hz.
double sample_rate(Machine const& machine, Sample const& sample) {
    std::uint32_t const cycle = machine.pwm.cycle;
    if (cycle < 2) return 0.0;
    std::uint32_t const t = (machine.pwm.ctrl >> 8) & 0xF;
    // An interval of 1 plays like 2.
    double const interval = t == 0 ? 16.0 : t == 1 ? 2.0 : static_cast<double>(t);
    // Steps above 2048 count as 2048, so the rate never exceeds one byte per interval.
    double const step = static_cast<double>(std::min<std::uint32_t>(sample.step, 2048));
    return kSh2Hz / static_cast<double>(cycle - 1) / interval * step / 2048.0;
}

int dump(Machine& machine, std::string const& folder) {
    std::vector<Sample> const table = read_table(machine);
    if (table.empty()) {
        std::printf("pwm samples: the driver has no table yet\n");
        return 0;
    }
    // Going through u8string makes the path library take the bytes as UTF-8 rather than in the
    // host's narrow encoding.
    std::filesystem::path const dir{std::u8string(folder.begin(), folder.end())};
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);  // a failure shows as failed writes
    std::printf("pwm samples: table at %08X, PWM cycle %u, timer %u\n",
                machine.sh2_read(1, kTablePointer, 4), static_cast<unsigned>(machine.pwm.cycle),
                static_cast<unsigned>((machine.pwm.ctrl >> 8) & 0xF));
    int written = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        Sample const& s = table[i];
        double const rate = sample_rate(machine, s);
        double const seconds = rate > 0.0 ? static_cast<double>(s.length) / rate : 0.0;
        std::printf("  %02zX: start %08X length %6u loop %08X step %04X  %.0f Hz %.3f s\n", i,
                    s.start, s.length, s.loop, s.step, rate, seconds);
        if (rate <= 0.0) continue;
        char name[32];
        std::snprintf(name, sizeof name, "%02zX.wav", i);
        std::vector<std::uint8_t> const wav =
            wav_bytes(read_bytes(machine, s), static_cast<int>(rate + 0.5));
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(wav.data()),
                  static_cast<std::streamsize>(wav.size()));
        // Closing first flushes the buffer, so the stream test below also catches a write that
        // fails only at the end.
        out.close();
        if (out) ++written;
    }
    std::printf("pwm samples: %d written to %s\n", written, folder.c_str());
    return written;
}

}  // namespace quarvel::audio::pwm
