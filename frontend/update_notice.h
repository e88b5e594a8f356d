#pragma once
// The update check as the running program sees it: the check's thread and
// the answer taken at the loop head.
namespace quarvel {

struct App;

// Starts the one check of the run on its own thread (start-up).
void start_update_check(App& app);
// The loop head's part: the new-version notice and the answer once ready.
void take_update_answer(App& app);

}  // namespace quarvel
