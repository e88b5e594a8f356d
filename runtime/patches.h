#pragma once
// The game patches: the hooks through which the game features act on the
// running game, and their per-frame step.
namespace quarvel {

struct Machine;

namespace patches {

// Binds the 68000 program-counter hook and clears the patches' working members.
void install(Machine& machine);
// Recomputes the scene state that the frame loop and the output line read.
void begin_frame(Machine& machine);

}  // namespace patches
}  // namespace quarvel
