#pragma once
#include <cstdint>
#include <string>

namespace quarvel::speedrun {

// Where a speedrun overlay is drawn.
enum class Corner : std::int32_t {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
};

// The settings text of a corner; "TopRight" for any value outside 0..3.
[[nodiscard]] char const* corner_name(Corner corner);
// Drops spaces, dashes and underscores, lower-cases the rest and matches
// "topleft", "topright", "bottomleft" or "bottomright"; else the fallback.
[[nodiscard]] Corner parse_corner(std::string const& text, Corner fallback);

}  // namespace quarvel::speedrun
