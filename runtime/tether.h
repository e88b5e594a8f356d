#pragma once
#include <array>
#include <cstdint>

namespace quarvel::tether {

// How hard the ring tether pulls.
enum class Strength : std::uint8_t {
    Normal = 0,
    Weak = 1,
    Strong = 2,
};

// Names shown and stored for the strengths and for the one-player partner
// modes (0 Normal, 1 Follow, 2 Solo), by value.
inline constexpr std::array<char const*, 3> kStrengthNames = {"NORMAL", "WEAK", "STRONG"};
inline constexpr std::array<char const*, 3> kPartnerNames = {"NORMAL", "FOLLOW", "SOLO"};

}  // namespace quarvel::tether
