#pragma once
// The title snapshot and the way back to it, the time-attack and level-select
// starts, the follower that ends a time-attack run, and the ghost race around
// the live frame. Main thread only.
#include <cstdint>
#include <string>

#include "runtime/stage_select.h"

namespace quarvel {

struct App;

// Copies the live machine into the title snapshot, made on first use.
void take_title_snapshot(App& app);
// Copies the snapshot back into the live machine, keeping battery RAM;
// false, with nothing changed, when there is no snapshot.
[[nodiscard]] bool return_to_title(App& app);

// Menu slots 2 (START GAME), 3 (the game's sound test), 4 (BACK TO TITLE)
// and 15 (the front page closed).
void start_game(App& app);
void sound_test(App& app);
void back_to_title(App& app);
void front_closed(App& app);
// Menu slots 13 and 14.
void start_time_attack(App& app, stage_select::Request const& request);
void start_level_select(App& app, stage_select::Request const& request, bool no_partner);

// Removes the notices of the tag and shows one for 2,500 ms.
void notice(App& app, std::string const& tag, std::string const& title, std::string const& body);

// Drops a ghost race: the player, the pending ghost and the recorder.
void stop_ghost(App& app);

// Around the live machine's frame: the recorder's and the player's steps
// before it; after it the recorder, the camera trail, a scripted run's wait
// for the ghost and the start of a pending race.
void ghost_before_frame(App& app);
void ghost_after_frame(App& app);
// After the music mods: the end of a time-attack run.
void follow_time_attack(App& app);
// Then the end of a level-select stage and the way back to its page.
void follow_level_select(App& app);

// The 576 x 240 picture to show this frame: the live one, or a copy with the
// ghost drawn in.
[[nodiscard]] std::uint32_t const* ghost_picture(App& app);

}  // namespace quarvel
