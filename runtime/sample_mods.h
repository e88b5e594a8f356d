#pragma once
// Replacement drum samples: WAV files that stand in for entries of the game's
// PWM sample table, mixed into the frame's sound at each recorded start.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "runtime/music_mods.h"

namespace quarvel {
struct Machine;
}

namespace quarvel::audio {

// Main thread only. A copy keeps the decoded samples and must be attached
// before it mixes (its slots and voices start empty); a move keeps playing.
struct SampleMods {
    // Only the first table entries can be replaced.
    static constexpr std::size_t kSlots = 32;
    // Starts sound this many output frames after they were recorded.
    static constexpr std::uint64_t kStrikeDelay = 6;

    struct Slot {
        Track const* track = nullptr;  // into `samples`; null: not replaced
        double rate = 1.0;             // source frames per output frame
        float level = 1.0f;            // loudness of the game's sample over the replacement's
    };
    struct Voice {
        Slot const* slot = nullptr;  // into `slots`; null: silent
        double position = 0.0;       // in the track's frames
        float gain[2] = {};          // left, right
    };

    std::map<std::uint8_t, Track> samples;
    std::array<Slot, kSlots> slots{};
    std::array<Voice, 4> voices{};  // one per communication register 4..7

    SampleMods() = default;
    SampleMods(SampleMods const& other) : samples(other.samples) {}
    SampleMods& operator=(SampleMods const& other);
    SampleMods(SampleMods&& other) noexcept;
    SampleMods& operator=(SampleMods&& other) noexcept;

    // Decodes the folder's "NN.wav" files (NN below 20 hexadecimal); returns
    // how many entries are replaced now.
    int scan(std::string const& folder);
    void set_sample(std::uint8_t index, Track track);
    // Binds the samples to the machine's table and marks the replaced entries.
    void attach(Machine& machine);
    // Starts or silences one voice from a request word.
    void strike(std::uint8_t channel, std::uint16_t word);
    // Handles the frame's recorded starts and mixes from 16-bit sample `first` on.
    void after_frame(Machine& machine, std::uint64_t first);
};

}  // namespace quarvel::audio
