#pragma once
// The shell's side of the speedrun timer: starting and resetting a run by
// hand, a run that ended (best splits and their file), the timer's step after
// every game frame and what the panel reads of it. Main thread only.
#include "frontend/input_display.h"

namespace quarvel {

struct App;

// The shell's clock for the timer, in seconds.
[[nodiscard]] double speedrun_clock();

// Starts a run by hand, ending a run that was going.
void speedrun_start(App& app);
// Resets the timer; nothing happens when no run was going.
void speedrun_reset(App& app);
// A run ended: a better eligible run becomes the best splits and is stored
// (not in a scripted run).
void speedrun_ended(App& app);
// After a game frame: marks assisted runs, steps the timer at `clock`,
// reacts to its events and publishes the LiveSplit block.
void speedrun_step(App& app, double clock);

// What the panel shows of the timer at `clock`.
[[nodiscard]] draw_speedrun::Timer speedrun_timer(speedrun::Tracker const& tracker, double clock);

}  // namespace quarvel
