#pragma once
// Replacement audio from users' WAV files: the decoder to the machine's output
// rate, the ".loop" texts, and the player that replaces the game's music.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarvel {
struct Machine;
}

namespace quarvel::audio {

// The machine's output rate: the master clock divided by 1008, frames a second.
inline constexpr double kOutputRate = 53693175.0 / 1008.0;
// The longest decoded track: 30 minutes at the output rate. A file declaring a
// very low rate would otherwise ask for tens of thousands of times its size.
inline constexpr std::uint64_t kMaxTrackFrames =
    static_cast<std::uint64_t>(30.0 * 60.0 * kOutputRate);

// The largest WAV file read: half an hour of 48 kHz 24-bit stereo (518 MB)
// still fits, and no file is read whole on the main thread for minutes.
inline constexpr std::uint64_t kMaxWavBytes = 512ull * 1024 * 1024;
// The most chunk headers a WAV file may hold. Real files carry a handful
// (format, data and a few of text or padding, however large); a file of
// millions of empty ones would hold the scan for seconds.
inline constexpr std::uint64_t kMaxWavChunks = 4096;
// The lowest sample rate taken. Far below it a file of a few kilobytes
// decodes to the half-hour bound, hundreds of megabytes; no real recording
// is made that slowly.
inline constexpr std::uint32_t kMinSampleRate = 1000;

// Decoded audio at the output rate.
struct Track {
    std::vector<std::int16_t> samples;  // interleaved left and right, 2 x frames values
    std::uint64_t frames = 0;
    bool loop = false;
    std::uint64_t loop_start = 0;  // first frame of the loop
    std::uint64_t loop_end = 0;    // the frame after the loop's last; at most `frames`
};

// Decodes a RIFF WAVE file (PCM 8/16/24/32 bits or 32-bit float) to stereo at
// `out_rate`; `track` is untouched on failure.
[[nodiscard]] bool decode_wav(std::vector<std::uint8_t> const& bytes, double out_rate, Track& track,
                              std::string* error);
// Whether `path` (UTF-8) would decode at the output rate, judged from its
// headers alone.
[[nodiscard]] bool check_wav_file(std::string const& path, std::string* error);
// Sets the loop from "<first frame> [<last frame>]" in source frames; false,
// with the track unchanged, when the text names no first frame.
[[nodiscard]] bool apply_loop_text(std::string const& text, double source_rate, double out_rate,
                                   Track& track);

// Reads the whole file at `path` (UTF-8); false when it cannot be opened or read.
[[nodiscard]] bool read_file(std::string const& path, std::vector<std::uint8_t>& bytes);
// Reads a WAV file whole as read_file does, refusing one over kMaxWavBytes by
// its size before reading; false with a sentence on failure.
[[nodiscard]] bool read_wav_file(std::string const& path, std::vector<std::uint8_t>& bytes,
                                 std::string* error);
// The number of a replacement file named two hexadecimal digits (either case)
// and ".wav" (any case); -1 for any other name.
[[nodiscard]] int replacement_number(std::string const& file_name);

// The replacement music: request numbers to files and decoded tracks, and
// the playback that follows the game's music requests. Main thread only.
struct MusicMods {
    // A fade-out lasts five seconds of output frames.
    static constexpr std::uint32_t kFadeFrames = 266335;
    // The size of the position block.
    static constexpr std::size_t kPositionBytes = 27;

    std::map<std::uint8_t, std::string>
        files;                             // request number to a WAV file that passed its check
    std::map<std::uint8_t, Track> tracks;  // decoded tracks
    std::int32_t level = 58;               // music gain in percent
    std::uint8_t current = 0;              // the number playing; 0 for none
    std::uint64_t position = 0;            // next frame of the current track
    std::uint8_t held = 0;                 // the replaced number interrupted by unreplaced music
    std::uint32_t fade_length = 0;         // frames; 0 while no fade runs
    std::int32_t fade_left = 0;            // frames of the fade still to come

    // Registers the folder's "NN.wav" files (NN from 01 to 29 hexadecimal);
    // returns how many numbers are replaced now.
    int scan(std::string const& folder);
    void set_track(std::uint8_t number, Track track);
    [[nodiscard]] bool has(std::uint8_t number) const;
    // Tells the machine which request numbers are replaced.
    void attach(Machine& machine) const;
    // The decoded track, decoding it on first use; null when there is none.
    Track const* track(std::uint8_t number);
    void on_request(std::uint8_t request);
    // Handles the frame's music requests and mixes into the machine's audio
    // from 16-bit sample `first` on.
    void after_frame(Machine& machine, std::uint64_t first);
    [[nodiscard]] std::vector<std::uint8_t> save_position() const;
    // Restores a block of save_position(); any other block is ignored.
    void load_position(std::vector<std::uint8_t> const& block);
};

}  // namespace quarvel::audio
