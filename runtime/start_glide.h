#pragma once
// The smooth start: when a level starts the game snaps the two characters
// from a scaled draw to their natural size elsewhere; this notices the snap in
// the recorded lists and glides their sprites there over 15 buffer swaps.
#include <array>
#include <cstdint>
#include <vector>

#include "runtime/sprite_pack.h"

namespace quarvel {

struct SpriteList;

// The frames of a glide that are moved: 1..15.
inline constexpr int kGlideSteps = 15;

// The eased share of the way covered at glide frame `step`: (3 - 2t)t² with
// t = step / 16.
[[nodiscard]] constexpr double start_glide_ease(int step) {
    double const t = step / 16.0;
    return (3.0 - 2.0 * t) * t * t;
}

struct StartGlide {
    // The colour offsets the game draws the two characters with, one slot each.
    static constexpr std::uint8_t kColour[2] = {0x12, 0x24};

    struct Sighting {
        bool seen = false;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t scale = 0x100;  // scale_x of a scaled draw, else 0x100
    };
    struct Run {
        std::int32_t step = 0;  // 0 idle, 1..15 the glide's frame
        bool from_seen = false;
        std::int32_t from_x = 0;
        std::int32_t from_y = 0;
        std::int32_t from_scale = 0x100;
    };
    struct Place {
        bool found = false;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t scale = 0x100;
    };

    std::uint64_t started = 0;  // glides started; kept by reset
    std::array<Sighting, 2> last{};
    std::array<Run, 2> run{};

    // Looks at the list of the buffer that has just become visible and sets
    // one move per draw; true when at least one draw was moved.
    bool picture(SpriteList const& list, std::vector<SpriteMove>& moves);
    // A character was last seen scaled or a glide is under way.
    [[nodiscard]] bool watching() const;
    // Forgets both sightings and any glide; `started` stays.
    void reset();
    // The first draw of a slot's character in the list.
    [[nodiscard]] static Place place_of(SpriteList const& list, int slot);
};

}  // namespace quarvel
