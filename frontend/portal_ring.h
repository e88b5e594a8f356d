#pragma once
// The game's big ring, as a strip of animation frames for the menus.
#include <cstdint>
#include <vector>

namespace quarvel {

// Frames of 52 x 62 pixels side by side; frame f starts at column 52 f.
struct PortalRing {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, row by row, ARGB; empty: no picture
};

// The frame (0 to 6) to show at `time` seconds; the animation swings forward
// and back mirrored, one cycle every half second. `mirror` may be null.
[[nodiscard]] int portal_ring_frame(float time, bool* mirror);

}  // namespace quarvel
