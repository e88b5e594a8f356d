#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
};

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
