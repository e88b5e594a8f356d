#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/stage_select.h"

namespace quarvel {
struct Machine;
}

namespace quarvel::ghost {

// The longest run a ghost holds, in inputs.
inline constexpr std::uint32_t kMaxInputs = 54000;
inline constexpr std::uint32_t kFormat = 1;
inline constexpr std::uint32_t kHeaderSize = 172;
inline constexpr std::uint32_t kChangeSize = 24;
inline constexpr std::size_t kMusicTracks = 42;

// The machine settings a ghost records.
struct Settings {
    std::int32_t wide = 0;
    std::int32_t wide_bottom = 0;
    std::uint8_t wide_on = 0;
    std::uint8_t wide_everywhere = 0;
    std::uint8_t hud_edges = 0;
    std::uint8_t six[2] = {};
    std::uint64_t music_mask = 0;  // bit i: music request i is replaced

    [[nodiscard]] static Settings of(Machine const& machine);
    // Writes the settings back and puts the hub choices and the ring tether
    // to the game's own, so a replay runs as the game would.
    void apply(Machine& machine) const;
    [[nodiscard]] bool operator==(Settings const& other) const;
};

struct SettingsChange {
    std::uint32_t frame = 0;  // the first input that runs under these settings
    Settings settings;
};

// A recorded run: the state when its stage began and every frame's input.
struct Ghost {
    std::string version;
    std::string rom_sha1;
    std::string mods;  // the patched image's digest, or the ROM's when nothing is patched
    stage_select::Request request;
    std::int32_t game_frames = 0;  // 0 or less: no time
    std::int64_t recorded_at = 0;  // seconds since 1970 UTC
    std::vector<std::uint8_t> start_state;
    std::vector<std::uint32_t> inputs;  // port 1 in bits 0-15, port 2 in bits 16-31
    std::vector<SettingsChange> settings;

    [[nodiscard]] bool operator==(Ghost const& other) const;
};

// The ".ghost" file image of a ghost.
[[nodiscard]] std::vector<std::uint8_t> encode(Ghost const& ghost);
// Checks and reads a file image; on false `out` is untouched.
[[nodiscard]] bool decode(std::vector<std::uint8_t> const& data, Ghost& out, std::string* error);
// Whether the ghost can be replayed on this machine.
[[nodiscard]] bool compatible(Ghost const& ghost, Machine const& machine, std::string* error);
// True when a has a time and b has none or a longer one.
[[nodiscard]] bool faster(Ghost const& a, Ghost const& b);
// The machine's mods identity: its patched digest, or the ROM's when that is empty.
[[nodiscard]] std::string mods_identity(Machine const& machine);

// Turns a time-attack run on the live machine into a ghost. Main thread only.
struct Recorder {
    bool armed = false;    // a run is recorded or waited for
    bool started = false;  // the start state is taken; inputs are recorded
    Ghost ghost;
    Settings last;  // of the last change appended

    // Idle, then armed for the stage.
    void arm(stage_select::Request const& request);
    // Right before the live machine's frame, its pad words set.
    void before_frame(Machine const& machine);
    // Right after that frame.
    void after_frame(Machine const& machine);
    // Hands a usable recording to `out` (untouched on false); always leaves the recorder idle.
    [[nodiscard]] bool finish(Machine const& machine, int game_frames, long long recorded_at,
                              Ghost& out);
};

// The ghost that a time-attack run races.
enum class Mode : std::int32_t {
    Off = 0,
    Best = 1,  // the fastest kept run of the stage
    Last = 2,  // the last run of the stage
};

[[nodiscard]] Mode default_mode();
// "BEST", "LAST", or "OFF" for any other value.
[[nodiscard]] char const* mode_name(Mode mode);
// Compares the text in upper case: "0", "OFF", "FALSE" give Off; "1", "ON",
// "TRUE", "BEST" give Best; "LAST" gives Last; anything else the fallback.
[[nodiscard]] Mode parse_mode(std::string const& text, Mode fallback);

}  // namespace quarvel::ghost
