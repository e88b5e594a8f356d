// Any bytes decode or fail with a sentence, and any loop text keeps the loop
// inside the track.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/music_mods.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> const bytes(data, data + size);
    quarvel::audio::Track track;
    std::string error;
    bool const ok = quarvel::audio::decode_wav(bytes, quarvel::audio::kOutputRate, track, &error);
    if (ok == !error.empty() && !ok) std::abort();
    if (ok) {
        if (track.frames == 0 || track.samples.size() != 2 * track.frames) std::abort();
        if (track.loop && !(track.loop_start < track.loop_end && track.loop_end <= track.frames))
            std::abort();
    } else {
        track.frames = 1000;
        track.samples.assign(2000, 0);
    }
    std::string const text(bytes.begin(), bytes.end());
    if (quarvel::audio::apply_loop_text(text, 44100.0, quarvel::audio::kOutputRate, track)) {
        if (!(track.loop_start < track.loop_end && track.loop_end <= track.frames)) std::abort();
    }
    return 0;
}
