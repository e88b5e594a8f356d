#include "frontend/portal_ring.h"

#include <algorithm>
#include <cmath>

namespace quarvel {

int portal_ring_frame(float time, bool* mirror) {
    float const twice = 2.0f * time;
    float const fraction = twice - std::floor(twice);
    int const step = std::clamp(static_cast<int>(14.0f * fraction), 0, 13);
    if (mirror != nullptr) *mirror = step >= 7;
    return step <= 6 ? step : 13 - step;
}

}  // namespace quarvel
