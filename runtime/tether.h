#pragma once
// The ring tether between the two characters: its strength and the
// one-player partner modes, applied through the game's own routines.
#include <array>
#include <cstdint>

namespace m68k {
struct State;
}

namespace quarvel {

struct Machine;

namespace tether {

// How hard the ring tether pulls.
enum class Strength : std::uint8_t {
    Normal = 0,
    Weak = 1,
    Strong = 2,
};

// One-player partner modes, the values of `Machine::tether_partner`.
inline constexpr std::uint8_t kPartnerNormal = 0;
inline constexpr std::uint8_t kPartnerFollow = 1;
inline constexpr std::uint8_t kPartnerSolo = 2;

// Names shown and stored for the strengths and for the one-player partner
// modes (0 Normal, 1 Follow, 2 Solo), by value.
inline constexpr std::array<char const*, 3> kStrengthNames = {"NORMAL", "WEAK", "STRONG"};
inline constexpr std::array<char const*, 3> kPartnerNames = {"NORMAL", "FOLLOW", "SOLO"};

// The game's routines of objects that act only with both characters at
// them, and the byte of the object's record that counts those present.
struct BothObject {
    std::uint32_t pc;
    std::uint32_t offset;
};
inline constexpr std::array<BothObject, 6> kBothObjects = {{
    {0x896566, 0x2C},
    {0x898C48, 0x2C},
    {0x898E6C, 0x2C},
    {0x89A2C8, 0x2C},
    {0x89FF7A, 0x2C},
    {0x8A3266, 0x2D},
}};

[[nodiscard]] constexpr std::uint16_t scaled_force(Strength strength, std::uint16_t force) {
    switch (strength) {
        case Strength::Weak: return static_cast<std::uint16_t>((std::uint32_t{force} + 1) / 2);
        case Strength::Strong: return static_cast<std::uint16_t>(force + force / 2);
        case Strength::Normal: return force;
    }
    return force;
}

// A level of one of the five attractions with the player in control.
[[nodiscard]] bool in_scope(Machine const& machine);
// One player has both characters, so the partner is computer-controlled.
[[nodiscard]] bool cpu_partner(Machine const& machine);
// A tether option is set.
[[nodiscard]] bool any(Machine const& machine);

// The 68000 hooks; `s` is the machine's 68000 about to run the hooked instruction.
void on_force(Machine& machine, m68k::State& s);
void on_partner_side(Machine& machine, m68k::State& s);
void on_clamp_before(Machine& machine, m68k::State& s);
void on_clamp_after(Machine& machine, m68k::State& s);
void on_both_object(Machine& machine, m68k::State& s, std::uint32_t pc);
void on_chars_update(Machine& machine);
void on_scene_change(Machine& machine);

}  // namespace tether
}  // namespace quarvel
