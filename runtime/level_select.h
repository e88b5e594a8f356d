#pragma once
// The level-select page's rules (the places and levels it offers, stepping
// through them, their labels) and the session that follows a stage started
// from it until the player leaves it.
#include <array>
#include <cstdint>
#include <string>

#include "runtime/stage_select.h"

namespace quarvel {

struct Machine;

namespace level_select {

// The places offered, in the page's order; place 8 is left out.
inline constexpr std::array<int, 10> kPlaces = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10};

[[nodiscard]] bool offered(int place);
[[nodiscard]] bool has_level(int place, int level);
[[nodiscard]] int first_level(int place);
// `delta` places further in kPlaces, wrapping at both ends; a place not
// offered gives place 0.
[[nodiscard]] int step_place(int place, int delta);
// `delta` levels further among those the place has, wrapping modulo 8.
[[nodiscard]] int step_level(int place, int level, int delta);
// Special stages count from 1; the hub and the bonus stage show "-".
[[nodiscard]] std::string level_label(int place, int level);
[[nodiscard]] bool valid(stage_select::Request const& request);
// Going without a partner is offered to one player in the five attractions.
[[nodiscard]] bool partner_none_offered(int place, bool second_player);

// Game modes the session watches.
inline constexpr std::uint16_t kModeLevel = 0x18;
inline constexpr std::uint16_t kModeSpecial = 0x20;
inline constexpr std::uint16_t kModeBonus = 0x50;

struct Session {
    bool active = false;
    stage_select::Request request;
    bool solo = false;     // the player chose no partner and it is allowed
    bool started = false;  // the stage has been reached
    std::uint64_t scene = 0;
    std::uint64_t started_frame = 0;

    void begin(stage_select::Request const& stage, bool no_partner);
    // Once after every frame; true exactly once, when the player has left the stage.
    [[nodiscard]] bool update(Machine const& machine);
};

}  // namespace level_select
}  // namespace quarvel
