#pragma once
// The game's PWM sample table as its SH-2 sound driver keeps it, and the
// export of the samples as WAV files.
#include <cstdint>
#include <span>
#include <vector>

namespace quarvel::audio::pwm {

// One table entry, four big-endian longs in guest memory.
struct Sample {
    std::uint32_t start = 0;   // SH-2 address of the first byte
    std::uint32_t length = 0;  // bytes, 1..0xFFFFF when valid
    std::uint32_t loop = 0;    // the driver's loop value
    std::uint32_t step = 0;    // the driver's playback step, in 1/2048ths
};

// A RIFF WAVE file of 8-bit mono PCM holding `data` at `rate` Hz.
[[nodiscard]] std::vector<std::uint8_t> wav_bytes(std::span<std::uint8_t const> data, int rate);

}  // namespace quarvel::audio::pwm
