#pragma once
// The music player: the game's own music played on a private machine that
// boots the user's ROM into the game's options screen and asks the game's
// sound driver for tracks by their sound-test numbers. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/menu.h"
#include "runtime/music_mods.h"
#include "runtime/sample_mods.h"

namespace quarvel {

struct Machine;
struct Rom;

namespace jukebox {

// Frames a second of the emulated console.
inline constexpr double kFrameRate = 59.92274340431231;
// Booting gives up when the options screen is not reached by this frame.
inline constexpr std::uint64_t kBootFrames = 900;
// The sound driver's requests: 1..41 a track, then fade out and stop.
inline constexpr std::uint8_t kLastTrack = 41;
inline constexpr std::uint8_t kFadeRequest = 0xF0;
inline constexpr std::uint8_t kStopRequest = 0xF1;

struct Player {
    std::unique_ptr<Machine> machine;  // null while closed or after booting failed
    audio::MusicMods music;            // the player's own copy
    audio::SampleMods samples;         // the player's own copy
    bool native = false;               // translated code was installed for `machine`
    bool booted = false;
    bool failed = false;
    std::int32_t at_options = 0;  // consecutive frames seen at the options screen
    std::vector<Track> tracks;    // filled by the caller
    Repeat repeat = 0;
    double fade_after = 120.0;  // seconds before a fade in modes once and all; 0 or less never
    std::vector<std::uint8_t> requests;  // waiting to be delivered to the game
    std::uint8_t current = 0;            // the track playing; 0 none
    std::uint8_t last = 0;               // the track started last
    std::uint64_t started = 0;           // machine frame at which `current` started
    std::uint64_t loud_at = 0;           // last machine frame that was loud
    bool heard = false;                  // a loud frame was seen since the start
    bool fading = false;
    std::uint64_t fade_at = 0;  // machine frame at which the fade began
    float music_level = 1.0f;
    float effects_level = 1.0f;
    std::uint64_t booted_at = 0;  // machine frame at which booting ended
    Keys keys;
    std::uint32_t comm_seen = 0;  // the machine's communication-register writes at the last look

    Player();
    ~Player();
    Player(Player const&) = delete;
    Player& operator=(Player const&) = delete;

    // Builds the private machine on a copy of `rom` with the mods (either may
    // be null) and asks it for the options screen; booting follows in `boot`.
    void begin(Rom const& rom, audio::MusicMods const* music_mods, bool use_translated_code,
               audio::SampleMods const* sample_mods);
    // `begin`, then boots to the end at once; false with a sentence in `error`
    // when the game does not reach its options screen.
    [[nodiscard]] bool start(Rom const& rom, audio::MusicMods const* music_mods,
                             bool use_translated_code, audio::SampleMods const* sample_mods,
                             std::string* error = nullptr);
    // Runs up to `frames` boot frames: 1 booted, 0 still booting, -1 no
    // machine or booting failed.
    int boot(std::int32_t frames);
    // `count` frames with their samples appended to `out`; while booting,
    // six silent boot frames for each frame asked.
    void run_frames(std::int32_t count, std::vector<std::int16_t>& out);
    // One machine frame; its samples go to `out` when given.
    void run_one(std::vector<std::int16_t>* out);
    void request(std::uint8_t value);
    // Delivers one request into the game's sound driver.
    void send(std::uint8_t value);
    void play(std::uint8_t track);
    void stop_music();
    void fade_out();
    // The next (+1) or previous (-1) entry of `tracks`, wrapping.
    void next(std::int32_t step);
    void track_ended();
    void set_levels(float music_level, float effects_level, std::int32_t replacement_percent);
    // Frees the machine; `failed` and `last` stay.
    void stop();
    void read_keys();
    [[nodiscard]] Status status() const;

private:
    void release_machine();
};

// The track list from the ROM's own sound-test name table, else "MUSIC 01"
// to "MUSIC 29"; `found` (may be null) tells which.
[[nodiscard]] std::vector<Track> track_list(Rom const& rom, bool* found);
// Whole seconds as "m:ss"; negatives give "0:00".
[[nodiscard]] std::string format_time(double seconds);
// The MIDI note nearest to `hz`, or -1 outside 8 < hz <= 20000.
[[nodiscard]] std::int32_t note_of(double hz);
// The id as two digits, a blank and the name.
[[nodiscard]] std::string track_label(Track const& track);

}  // namespace jukebox
}  // namespace quarvel
