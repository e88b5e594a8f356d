#pragma once
#include <array>
#include <cstdint>

namespace quarvel {

// The programmable sound generator: three square-wave tones and a noise
// channel, each with a 4-bit attenuation. Clocked at master / 15.
struct Sn76489 {
    std::array<float, 4> gain{1.0f, 1.0f, 1.0f, 1.0f};  // target level of tone 1, 2, 3 and noise
    std::array<float, 4> gain_now{1.0f, 1.0f, 1.0f, 1.0f};  // level in use
    std::array<std::uint16_t, 3> period{};                  // 10-bit tone periods, 0 plays as 1024
    std::array<std::uint8_t, 4> volume{15, 15, 15, 15};     // attenuation, 0 loud .. 15 off
    std::uint8_t noise_ctrl = 0;  // bit 2 white noise (else periodic), bits 0-1 shift rate
    std::int32_t latch = 0;       // latched register 0..7 = channel * 2 + (1 for attenuation)
    std::array<std::uint32_t, 4>
        count{};  // down-counters of the tones and the noise, in 16-clock steps
    std::array<std::uint8_t, 4> out{};  // output levels 0/1
    std::uint16_t lfsr = 0x8000;        // noise shift register
    std::uint32_t rem = 0;              // chip clocks not yet consumed, 0..15
    std::int16_t last = 0;              // the last sample produced

    // Back to the power-on state, the gains included.
    void reset();
    // Takes one byte from the 68000 or the Z80.
    void write(std::uint8_t value);
    // Runs the chip for the given chip clocks and returns the average sample over
    // the 16-clock steps run, or the last sample when no step completes.
    [[nodiscard]] std::int16_t run(std::uint32_t clocks);
};

// The output amplitude per attenuation step, about 2 dB apart.
inline constexpr std::array<std::int32_t, 16> kSn76489Volume = {
    8191, 6507, 5168, 4105, 3261, 2590, 2057, 1642, 1298, 1031, 819, 650, 516, 410, 326, 0};

}  // namespace quarvel
