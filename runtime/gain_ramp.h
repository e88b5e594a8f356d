#pragma once
// The click-free level change every sound source shares: a gain moves toward
// its target by a fixed step each time its source produces a sample.
#include <algorithm>

namespace quarvel {

// 2048 steps from silence to full level.
inline constexpr float kGainStep = 1.0f / 2048.0f;

// Moves `now` one step toward `target`, never past it.
inline void gain_ramp(float& now, float target) {
    if (now < target) {
        now = std::min(target, now + kGainStep);
    } else if (now > target) {
        now = std::max(target, now - kGainStep);
    }
}

}  // namespace quarvel
