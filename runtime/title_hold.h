#pragma once
// Keeps the game's title screen from moving on to the attract demo.
namespace quarvel {
struct Machine;
}

namespace quarvel::title_hold {

// The game has not reached its title screen yet: boot, the logos and the
// intro, or the title before its timer started.
[[nodiscard]] bool before_title(Machine const& machine);

}  // namespace quarvel::title_hold
