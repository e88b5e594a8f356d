#include "runtime/volumes.h"

#include <array>
#include <cstdint>

#include "runtime/system.h"

namespace quarvel::audio {

namespace {

// The sound driver's effect track records in Z80 RAM: byte 0 the playback
// flags (bit 7: playing), byte 1 the channel code.
constexpr std::array<std::uint16_t, 5> kEffectTracks = {0x1EB0, 0x1EE0, 0x1F10, 0x1F40, 0x1F70};

}  // namespace

void set_music_and_effect_levels(Machine& machine, float music, float effects) {
    std::array<float, 6> fm;
    std::array<float, 4> psg;
    fm.fill(music);
    psg.fill(music);
    for (std::uint16_t const record : kEffectTracks) {
        if ((machine.z80_ram[record] & 0x80) == 0) continue;
        std::uint8_t const code = machine.z80_ram[record + 1];
        if (code & 0x80) {
            // Bits 5 and 6 name the PSG channel; tone 3 drives the noise too.
            int const channel = (code >> 5) & 3;
            psg[static_cast<std::size_t>(channel)] = effects;
            if (channel == 2) psg[3] = effects;
        } else if (code <= 2) {
            fm[code] = effects;
        } else if (code >= 4 && code <= 6) {
            fm[static_cast<std::size_t>(code - 1)] = effects;
        }
    }
    machine.ym.gain = fm;
    machine.psg.gain = psg;
    machine.pwm_gain = music;
}

}  // namespace quarvel::audio
