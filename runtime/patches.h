#pragma once
// The game patches: the hooks through which the game features act on the
// running game, and their per-frame step.
#include <cstdint>

namespace quarvel {

struct Machine;

namespace patches {

// Binds the 68000 program-counter hook and clears the patches' working members.
void install(Machine& machine);
// Recomputes the scene state that the frame loop and the output line read.
void begin_frame(Machine& machine);

// Whether an auto fill that reaches the line start at byte `position` with
// `words` words still to write clears a whole widened line.
[[nodiscard]] bool fill_clears_margins(Machine const& machine, std::uint32_t position,
                                       std::uint32_t words, std::uint16_t data);
// Whether a fill is the full-line clear of the widened special scene.
[[nodiscard]] bool is_widened_clear(Machine const& machine, std::uint16_t start,
                                    std::uint32_t words, std::uint16_t data);

}  // namespace patches
}  // namespace quarvel
