#pragma once
// The title hold: keeps the game's title screen from moving on to the attract demo.
namespace quarvel {

struct Machine;

namespace title_hold {

// The game has not yet reached its title screen.
[[nodiscard]] bool before_title(Machine const& machine);
// The title screen is up.
[[nodiscard]] bool on_title(Machine const& machine);
// Holds the title timer at 0x40; true when it had to.
bool apply(Machine& machine);

}  // namespace title_hold
}  // namespace quarvel
