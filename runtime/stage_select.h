#pragma once
// Stage requests in the game's own numbering, the tables of places,
// characters and times of day, the game's own names from the ROM and the
// time text of time attack and ghosts.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest_ram.h"
#include "runtime/stage_request.h"

namespace quarvel {

struct Machine;
struct Rom;

namespace stage_select {

struct Place {
    char const* name;
    std::uint8_t level_mask;  // bit n set: level n exists
};

inline constexpr std::array<Place, 11> kPlaces = {{
    {"DRAVEL", 0x3E},
    {"LUNTHAR", 0x3E},
    {"ORRISK", 0x3E},
    {"VEMBRIC", 0x3E},
    {"OSTREVEL", 0x3E},
    {"TRAINING", 0x1F},
    {"INTRODUCTION", 0x3F},
    {"GANTREL", 0xFF},
    {"NOT USED", 0x01},
    {"BONUS STAGE", 0xFF},
    {"SPECIAL STAGE", 0xFF},
}};

// By character number; number 1 is a hole in the game's table.
inline constexpr std::array<char const*, 8> kCharacters = {
    "TORRIN", "**********", "TARROWS", "ZELLET BEE", "GORRUM", "PILKAT", "DRUMLO", "NYXEL"};

// By time of day / 2.
inline constexpr std::array<char const*, 4> kTimes = {"MORNING", "DAY", "SUNSET", "NIGHT"};

[[nodiscard]] constexpr bool has_level(int place, int level) {
    if (static_cast<unsigned>(place) > 10u || static_cast<unsigned>(level) > 7u) return false;
    return ((kPlaces[static_cast<std::size_t>(place)].level_mask >> level) & 1u) != 0;
}

[[nodiscard]] constexpr int first_level(int place) {
    if (static_cast<unsigned>(place) > 10u) return 0;
    for (int level = 0; level < 8; ++level) {
        if (has_level(place, level)) return level;
    }
    return 0;
}

[[nodiscard]] constexpr bool valid(Request const& request) {
    return request.level < 8 && request.place < 11 && has_level(request.place, request.level) &&
           request.time <= 6 && request.time % 2 == 0 && request.leader <= 7 && request.partner < 8;
}

// The game's variables in 68000 work RAM that the features use most.
inline constexpr std::uint32_t kModeWord = 0xFFDFDE;
inline constexpr std::uint32_t kPlaceWord = 0xFFDFF2;
inline constexpr std::uint32_t kLevelWord = 0xFFDFF4;
inline constexpr std::uint32_t kTimeWord = 0xFFDFF6;
inline constexpr std::uint32_t kRingsWord = 0xFFE008;
// Every stage request sets this word to 0xFFFF.
inline constexpr std::uint32_t kRequestMarkWord = 0xFFE01C;
inline constexpr std::uint32_t kLeaderObjectWord = 0xFFE034;
inline constexpr std::uint32_t kPartnerObjectWord = 0xFFE036;
inline constexpr std::uint32_t kLeaderWord = 0xFFE038;
inline constexpr std::uint32_t kPartnerWord = 0xFFE03A;
inline constexpr std::uint32_t kIdleFramesWord = 0xFFE052;
inline constexpr std::uint32_t kPlayersByte = 0xFFE05C;
inline constexpr std::uint32_t kTitleTimerWord = 0xFFE200;

// The work-RAM helpers (runtime/guest_ram.h), under the names the stage
// code and its callers have always used.
using quarvel::ram16;
using quarvel::ram32;
using quarvel::ram8;
using quarvel::set_ram16;
using quarvel::set_ram32;
using quarvel::set_ram8;

// Writes the request into work RAM so that the game starts that stage at its
// next scene. Only requests that `valid` accepts may be passed.
void apply(Machine& machine, Request const& request);

// How many bytes of the ROM image hold the game: the fill that pads the
// image to a power of two is no part of it.
[[nodiscard]] std::size_t rom_size(Rom const& rom);

// The game's own names from the ROM image, each falling back to the built-in name.
[[nodiscard]] std::vector<std::string> place_names(Rom const& rom);
[[nodiscard]] std::vector<std::string> character_names(Rom const& rom);

// True when the text holds no character other than '*' (also when empty).
[[nodiscard]] bool is_placeholder_name(std::string const& name);

// A game time in frames as minutes, seconds and hundredths: 1'02"05.
[[nodiscard]] std::string format_time(int frames);

}  // namespace stage_select
}  // namespace quarvel
