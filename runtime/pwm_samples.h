#pragma once
// The game's PWM sample table as its SH-2 sound driver keeps it, and the
// export of the samples as WAV files.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarvel {
struct Machine;
}

namespace quarvel::audio::pwm {

// One table entry, four big-endian longs in guest memory.
struct Sample {
    std::uint32_t start = 0;   // SH-2 address of the first byte
    std::uint32_t length = 0;  // bytes, 1..0xFFFFF when valid
    std::uint32_t loop = 0;    // the driver's loop value
    std::uint32_t step = 0;    // the driver's playback step, in 1/2048ths
};

// The driver's table, read through the slave SH-2; stops at the first
// invalid entry.
[[nodiscard]] std::vector<Sample> read_table(Machine& machine);
// The sample's bytes; empty for an invalid entry.
[[nodiscard]] std::vector<std::uint8_t> read_bytes(Machine& machine, Sample const& sample);
// The playback rate in Hz from the PWM's cycle and interval; 0 when the PWM
// cannot play.
[[nodiscard]] double sample_rate(Machine const& machine, Sample const& sample);
// Writes every sample with a rate as "NN.wav" into `folder` (UTF-8),
// listing the table on standard output; returns the files written.
int dump(Machine& machine, std::string const& folder);

// A RIFF WAVE file of 8-bit mono PCM holding `data` at `rate` Hz.
[[nodiscard]] std::vector<std::uint8_t> wav_bytes(std::span<std::uint8_t const> data, int rate);

}  // namespace quarvel::audio::pwm
