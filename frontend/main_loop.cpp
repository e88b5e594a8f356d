#include "frontend/main_loop.h"

#include "frontend/app.h"

namespace quarvel {

// FIXME: the passes of the main loop.
void run_main_loop(App& app) { app.running = false; }

}  // namespace quarvel
