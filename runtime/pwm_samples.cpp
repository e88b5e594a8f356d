#include "runtime/pwm_samples.h"

namespace quarvel::audio::pwm {
namespace {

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

}  // namespace quarvel::audio::pwm
