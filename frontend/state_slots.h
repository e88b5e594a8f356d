#pragma once
// The four save-state slots of the running game.
#include <string>

namespace quarvel {

struct App;

// Saves the live machine into slot 1..4, with a notice.
void save_slot(App& app, int slot);
// Loads slot 1..4 into the live machine, with a notice; a bad file leaves the
// game as it was.
void load_slot(App& app, int slot);
// The slot's caption for the menu.
[[nodiscard]] std::string slot_caption(App& app, int slot);
// Why save states are refused now; empty when they are allowed.
[[nodiscard]] std::string state_refusal(App& app);

}  // namespace quarvel
