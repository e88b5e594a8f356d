#include "frontend/events.h"

#include "frontend/app.h"

namespace quarvel {

// FIXME: the event table.
void handle_event(App& app, SDL_Event const& event) {
    if (event.type == SDL_EVENT_QUIT) app.running = false;
}

void read_device_pads(App&, std::uint16_t pads[2]) { pads[0] = pads[1] = 0; }

void apply_window_mode(App&) {}

void apply_video_settings(App&) {}

}  // namespace quarvel
