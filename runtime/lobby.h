#pragma once
// Lobby shortcuts: the partner and the time of day chosen in the settings,
// written into the game each time it dispatches a scene.
namespace quarvel {

struct Machine;

namespace lobby {

// The hub itself or a level of an attraction, the player in control.
[[nodiscard]] bool takes_choice(Machine const& machine);
// Writes the chosen partner and time of day; called at the game's main-loop
// pass when no stage or mode request is pending.
void apply(Machine& machine);

}  // namespace lobby
}  // namespace quarvel
