// Position blocks come from state files that players share: any block loads,
// and the next frame's mixing reads nothing outside the track or the buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/log.h"
#include "runtime/music_mods.h"
#include "runtime/system.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static bool const quiet = [] {
        quarvel::log_set_level(quarvel::LogLevel::Error);
        return true;
    }();
    (void)quiet;
    static std::unique_ptr<quarvel::Machine> const machine = std::make_unique<quarvel::Machine>();
    quarvel::audio::MusicMods music;
    quarvel::audio::Track looped;
    looped.frames = 64;
    looped.samples.assign(128, 1000);
    looped.loop = true;
    looped.loop_start = 10;
    looped.loop_end = 40;
    music.set_track(0x05, looped);
    quarvel::audio::Track once;
    once.frames = 3;
    once.samples.assign(6, -1000);
    music.set_track(0x06, once);
    // The first byte picks the buffer length, the rest is the block; a
    // 28-byte input therefore tries a 27-byte block.
    std::size_t const samples = size == 0 ? 0 : data[0];
    std::vector<std::uint8_t> block;
    if (size > 1) block.assign(data + 1, data + size);
    music.load_position(block);
    machine->music_requests.clear();
    machine->audio.assign(samples, 0);
    music.after_frame(*machine, 0);
    music.after_frame(*machine, samples / 2);
    return 0;
}
