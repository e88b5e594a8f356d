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

void sn76489_reset(Sn76489& psg) { psg = Sn76489{}; }

void sn76489_write(Sn76489& psg, std::uint8_t value) {
    if (value & 0x80) {
        psg.latch = (value >> 4) & 7;
        std::size_t const channel = (value >> 5) & 3;
        if (value & 0x10) {
            psg.volume[channel] = value & 0xF;
        } else if (channel < 3) {
            psg.period[channel] =
                static_cast<std::uint16_t>((psg.period[channel] & 0x3F0) | (value & 0xF));
        } else {
            write_noise(psg, value);
        }
        return;
    }
    if (psg.latch & 1) {
        psg.volume[static_cast<std::size_t>(psg.latch >> 1)] = value & 0xF;
    } else if (psg.latch < 6) {
        std::uint16_t& period = psg.period[static_cast<std::size_t>(psg.latch >> 1)];
        period = static_cast<std::uint16_t>(((value << 4) & 0x3F0) | (period & 0xF));
    } else {
        write_noise(psg, value);
    }
}

std::int16_t sn76489_run(Sn76489& psg, std::uint32_t clocks) {
    for (std::size_t k = 0; k < 4; ++k) {
        gain_ramp(psg.gain_now[k], psg.gain[k]);
    }
    // Wide enough that no clock count can wrap it.
    std::uint64_t remaining = std::uint64_t{psg.rem} + clocks;
    if (remaining < 16) {
        psg.rem = static_cast<std::uint32_t>(remaining);
        return psg.last;
    }

    std::array<std::uint32_t, 4> reload{};
    for (std::size_t k = 0; k < 3; ++k) reload[k] = psg.period[k] == 0 ? 1024u : psg.period[k];
    std::uint32_t const rate = psg.noise_ctrl & 3;
    if (rate < 3) {
        reload[3] = 32u << rate;
    } else {
        reload[3] = psg.period[2] == 0 ? 2048u : 2u * psg.period[2];
    }
    bool const white = (psg.noise_ctrl & 4) != 0;

    std::array<std::int32_t, 4> amplitude{};
    for (std::size_t k = 0; k < 4; ++k) amplitude[k] = kSn76489Volume[psg.volume[k] & 0xF];

    std::int64_t sum = 0;
    std::int64_t steps = 0;
    while (remaining >= 16) {
        remaining -= 16;
        ++steps;
        for (std::size_t k = 0; k < 3; ++k) {
            if (psg.count[k] <= 1) {
                psg.out[k] ^= 1;
                psg.count[k] = reload[k];
            } else {
                --psg.count[k];
            }
        }
        if (psg.count[3] <= 1) {
            psg.count[3] = reload[3];
            std::uint16_t const bit0 = psg.lfsr & 1;
            std::uint16_t const feedback =
                white ? static_cast<std::uint16_t>(bit0 ^ ((psg.lfsr >> 3) & 1)) : bit0;
            psg.lfsr = static_cast<std::uint16_t>((feedback << 15) | (psg.lfsr >> 1));
            psg.out[3] = psg.lfsr & 1;
        } else {
            --psg.count[3];
        }
        for (std::size_t k = 0; k < 4; ++k) {
            std::int32_t contribution = psg.out[k] ? amplitude[k] : -amplitude[k];
            if (psg.gain_now[k] != 1.0f) {
                contribution =
                    static_cast<std::int32_t>(static_cast<float>(contribution) * psg.gain_now[k]);
            }
            sum += contribution;
        }
    }
    psg.rem = static_cast<std::uint32_t>(remaining);
    psg.last = static_cast<std::int16_t>((sum / steps) / 2);
    return psg.last;
}

}  // namespace quarvel
