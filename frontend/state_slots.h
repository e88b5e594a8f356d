#pragma once
// The numbered save-state slots of the running game, and the store of what
// must survive a sudden end. Main thread only; every call reads or writes the
// slot files at once.
#include <string>

namespace quarvel {

struct App;

// Why save states cannot be used now, as an upper-case notice title; empty
// when they can. The same rule keeps rewind from taking snapshots.
[[nodiscard]] std::string states_locked(App const& app);
// The slot's file: user folder + "States/quarvel_" + the first 8 digits of
// the loaded image's SHA-1 + "_" + slot + ".state".
[[nodiscard]] std::string state_path(App const& app, int slot);
// The slot's caption: "EMPTY", "UNREADABLE", "FROM VERSION x", "SAVED" or
// "SAVED %Y-%m-%d %H:%M" in local time.
[[nodiscard]] std::string state_info(App const& app, int slot);
// Saves the live machine into the slot, with a notice.
void save_state(App& app, int slot);
// Loads the slot into the live machine, with a notice; a file the loader
// refuses leaves the game as it was.
void load_state(App& app, int slot);
// Stores battery RAM when it changed and saves the settings file; nothing
// under an automatic test run.
void save_now(App& app);

// The names the key handling and the menu call the slots by.
inline void save_slot(App& app, int slot) { save_state(app, slot); }
inline void load_slot(App& app, int slot) { load_state(app, slot); }
[[nodiscard]] inline std::string slot_caption(App& app, int slot) { return state_info(app, slot); }
[[nodiscard]] inline std::string state_refusal(App& app) { return states_locked(app); }

}  // namespace quarvel
