/*
 * Turns register bytes into averaged samples. A write either names a register and gives it a
 * value, or carries data for the register named last, so the latch has to survive between writes.
 * A run reads the registers once, moves the counters in steps of 16 clocks and keeps the leftover
 * clocks in rem, so a write is heard from the next run on.
 */
#include "runtime/sn76489.h"

#include <algorithm>

#include "runtime/gain_ramp.h"

namespace quarvel {
namespace {

void write_noise(Sn76489& psg, std::uint8_t value) {
    psg.noise_ctrl = value & 7;
    // Any write to the noise register restarts the shift register.
    psg.lfsr = 0x8000;
}

}  // namespace

void Sn76489::reset() { *this = Sn76489{}; }

void Sn76489::write(std::uint8_t value) {
    if (value & 0x80) {
        latch = (value >> 4) & 7;
        std::size_t const channel = (value >> 5) & 3;
        if (value & 0x10) {
            volume[channel] = value & 0xF;
        } else if (channel < 3) {
            period[channel] = static_cast<std::uint16_t>((period[channel] & 0x3F0) | (value & 0xF));
        } else {
            write_noise(*this, value);
        }
        return;
    }
    if (latch & 1) {
        volume[static_cast<std::size_t>(latch >> 1)] = value & 0xF;
    } else if (latch < 6) {
        // The data byte carries the upper six bits of the period. After 0x8E, which sets the low
        // four bits of tone 1 to 0xE, a 0x0F makes the period 0xF0 | 0xE = 0xFE.
        std::uint16_t& tone = period[static_cast<std::size_t>(latch >> 1)];
        tone = static_cast<std::uint16_t>(((value << 4) & 0x3F0) | (tone & 0xF));
    } else {
        write_noise(*this, value);
    }
}

std::int16_t Sn76489::run(std::uint32_t clocks) {
    for (std::size_t k = 0; k < 4; ++k) {
        gain_ramp(gain_now[k], gain[k]);
    }
    // Wide enough that no clock count can wrap it.
    std::uint64_t remaining = std::uint64_t{rem} + clocks;
    if (remaining < 16) {
        rem = static_cast<std::uint32_t>(remaining);
        return last;
    }

    std::array<std::uint32_t, 4> reload{};
    for (std::size_t k = 0; k < 3; ++k) reload[k] = period[k] == 0 ? 1024u : period[k];
    std::uint32_t const rate = noise_ctrl & 3;
    if (rate < 3) {
        reload[3] = 32u << rate;
    } else {
        reload[3] = period[2] == 0 ? 2048u : 2u * period[2];
    }
    bool const white = (noise_ctrl & 4) != 0;

    std::array<std::int32_t, 4> amplitude{};
    for (std::size_t k = 0; k < 4; ++k) amplitude[k] = kSn76489Volume[volume[k] & 0xF];

    std::int64_t sum = 0;
    std::int64_t steps = 0;
    while (remaining >= 16) {
        remaining -= 16;
        ++steps;
        for (std::size_t k = 0; k < 3; ++k) {
            // A count of 0 also reloads, so a channel flips on the first step after a reset.
            if (count[k] <= 1) {
                out[k] ^= 1;
                count[k] = reload[k];
            } else {
                --count[k];
            }
        }
        if (count[3] <= 1) {
            count[3] = reload[3];
            std::uint16_t const bit0 = lfsr & 1;
            // Periodic noise feeds bit 0 straight back, so the one set bit of 0x8000 comes round
            // every 16 shifts.
            std::uint16_t const feedback =
                white ? static_cast<std::uint16_t>(bit0 ^ ((lfsr >> 3) & 1)) : bit0;
            lfsr = static_cast<std::uint16_t>((feedback << 15) | (lfsr >> 1));
            out[3] = lfsr & 1;
        } else {
            --count[3];
        }
        for (std::size_t k = 0; k < 4; ++k) {
            std::int32_t contribution = out[k] ? amplitude[k] : -amplitude[k];
            if (gain_now[k] != 1.0f) {
                contribution =
                    static_cast<std::int32_t>(static_cast<float>(contribution) * gain_now[k]);
            }
            sum += contribution;
        }
    }
    rem = static_cast<std::uint32_t>(remaining);
    // The early return above ensures at least one step. At gain 1, four full channels sum to 4 *
    // 8191 = 32764, halved to 16382.
    last = static_cast<std::int16_t>((sum / steps) / 2);
    return last;
}

}  // namespace quarvel
