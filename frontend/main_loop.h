#pragma once
// The main loop: one pass reads events and input, paces the emulation, runs
// the frames due with the game features around them, queues the sound and
// draws.
namespace quarvel {

struct App;

// Runs passes until `app.running` is false. Starts the pacing clock first.
void run_main_loop(App& app);

}  // namespace quarvel
