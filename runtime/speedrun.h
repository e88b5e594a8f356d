#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/time_attack.h"

namespace quarvel {
struct Machine;
}

namespace quarvel::speedrun {

// Where a speedrun overlay is drawn.
enum class Corner : std::int32_t {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
};

// What a run is compared by: real time or the game's own frame count.
enum class Compare : std::int32_t {
    Real = 0,
    Game = 1,
};

// One finished level of a run; also a record of the best run.
struct Split {
    std::int32_t place = 0;
    std::int32_t level = 0;
    std::string name;
    std::uint64_t frame = 0;        // the machine's frame counter when taken
    std::int64_t rta_ms = 0;        // real time since the run's start, not below 0
    std::int32_t level_frames = 0;  // the level's game frames
    std::int32_t igt_frames = 0;    // game frames of the run up to and including this level
};

// The best run.
struct Best {
    std::vector<Split> splits;
    // The splits file that exists but could not be read: save_best never
    // writes over it, so the best it holds is not lost. Empty when none.
    std::string unreadable_file;
};

// Event bits of `Tracker::update`.
inline constexpr std::uint8_t kRunStarted = 1;
inline constexpr std::uint8_t kSplitTaken = 2;
inline constexpr std::uint8_t kRunEnded = 4;

// Times a whole run of the game: it starts when the game leaves its selection
// screen for play, takes a split at the end of every level and ends when the
// game returns to its title or boot. Clocks are the shell's, in seconds.
struct Tracker {
    std::int32_t state = 0;  // 0 idle, 1 running, 2 stopped
    bool time_attack = false;
    bool assisted = false;  // an assist was on during the run
    double start_clock = 0;
    double stop_clock = 0;
    bool intro_split = false;
    std::int32_t runs = 0;  // started since the program began
    std::vector<Split> splits;
    std::vector<Split> last_splits;  // of the run that ended last
    bool last_eligible = false;      // that run may become the best
    std::int32_t game_frames = 0;    // of the run's finished levels
    time_attack::Run level;          // the level being timed
    std::int32_t level_place = -1;   // -1: no level timed
    std::int32_t level_number = -1;
    bool level_done = false;          // its split has been taken
    std::uint8_t level_progress = 0;  // the place's progress byte when the level began
    std::int32_t prev_mode = 0xFFFF;  // of the previous update
    std::int32_t prev_place = -1;
    double last_clock = 0;
    std::uint64_t last_frame = 0;
    std::vector<std::string> place_names;  // the game's, from the ROM

    // Once per emulated frame: event bits kRunStarted, kSplitTaken, kRunEnded.
    [[nodiscard]] std::uint8_t update(Machine const& machine, double clock);
    // Starts a run; kRunStarted, or with kRunEnded when a run was going (ended first).
    std::uint8_t start(double clock, bool by_time_attack);
    // Freezes real and level time of a running run.
    void stop(double clock);
    // kRunEnded when a run was going, else 0.
    std::uint8_t reset();
    // Keeps the run's splits as the last run's and goes idle; kRunEnded.
    std::uint8_t end_run();
    void begin_level(int place, int level_of_place, Machine const& machine);
    void take_split(int place, int level_of_place, std::string const& name, int frames);

    [[nodiscard]] long long rta_ms(double clock) const;
    [[nodiscard]] std::int32_t igt_frames() const;
    [[nodiscard]] std::int32_t level_frames() const;
    [[nodiscard]] std::string level_name() const;
    [[nodiscard]] std::string name_of(int place, int level_of_place) const;
    [[nodiscard]] bool level_timed() const { return level_place >= 0; }
};

// Whether the run beats the best: false for an empty run; with another number
// of splits, true when the best has fewer; else the last splits compared,
// strictly smaller wins.
[[nodiscard]] bool better(std::vector<Split> const& splits, Best const& best, Compare compare);
// folder + "Splits/" + the first 8 characters of key + ".splits".
[[nodiscard]] std::string best_path(std::string const& folder, std::string const& key);
// Writes the ".splits" file through a temporary file renamed over the old one,
// so a failed write leaves the old best whole. False when any write fails or
// the path is the best's unreadable file.
[[nodiscard]] bool save_best(std::string const& path, Best const& best);
// Empties `best`, then reads the file; false when it cannot be read, is not a
// splits file, or a split line cannot be read (the best is then empty). A file
// that is there but cannot be read gives `error` a sentence and becomes the
// best's unreadable file; for a missing file `error` stays empty.
[[nodiscard]] bool load_best(std::string const& path, Best& best, std::string* error = nullptr);

// The split's time in milliseconds by the comparison: real, or game frames at 60 a second.
[[nodiscard]] long long compare_ms(Split const& split, Compare compare);
// False, out untouched, when the index is beyond either list; else out = the
// run's time minus the best's at that index, in compare_ms units.
[[nodiscard]] bool delta_ms(std::vector<Split> const& splits, std::size_t index, Best const& best,
                            Compare compare, long long& out);

// "m:ss.hh", from one hour "h:mm:ss.hh"; a negative time counts as 0.
[[nodiscard]] std::string format_rta(long long ms);
// Game frames at 60 a second as m'ss"hh; a negative count counts as 0.
[[nodiscard]] std::string format_game(int frames);
// "+s.hh" or "-s.hh", from a magnitude of 60000 ms "+m:ss.hh"; 0 takes the plus sign.
[[nodiscard]] std::string format_delta(long long ms);

// The settings text of a corner; "TopRight" for any value outside 0..3.
[[nodiscard]] char const* corner_name(Corner corner);
// Drops spaces, dashes and underscores, lower-cases the rest and matches
// "topleft", "topright", "bottomleft" or "bottomright"; else the fallback.
[[nodiscard]] Corner parse_corner(std::string const& text, Corner fallback);

}  // namespace quarvel::speedrun
