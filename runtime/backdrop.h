#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

// One zone picture for behind the menu, made from the user's ROM.
struct BackdropSpec {
    std::uint16_t place = 0;  // the stage in the game's own numbering
    std::uint16_t level = 0;
    std::uint16_t time = 0;          // time of day: 0 morning, 2 day, 4 sunset, 6 night
    std::string key;                 // stem of the cached picture's file name
    std::int32_t widescreen = 0;     // render with 40 extra columns on each side
    std::string name;                // the name the MenuBackground setting uses
    std::string title;               // upper-case title
    std::int32_t walk_frames = 0;    // frames player 1 holds RIGHT (0: never)
    std::int32_t walk_after = 0;     // frames after the stage starts before RIGHT is held
    std::int32_t capture_after = 0;  // frames after the stage starts when the picture is taken
};

// The seven zone pictures; the index is the zone's number.
[[nodiscard]] std::vector<BackdropSpec> const& backdrop_specs();
// The zones in the order the menu's background choice steps through them:
// the hub first.
inline constexpr std::array<int, 7> backdrop_menu_order = {5, 6, 1, 0, 2, 4, 3};

// The index of the zone whose name equals `name` ignoring ASCII case, or -1.
[[nodiscard]] std::int32_t backdrop_find_zone(std::string const& name);

}  // namespace quarvel
