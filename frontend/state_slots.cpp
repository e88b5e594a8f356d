#include "frontend/state_slots.h"

#include "frontend/app.h"

namespace quarvel {

// FIXME: the slots.
void save_slot(App&, int) {}
void load_slot(App&, int) {}
std::string slot_caption(App&, int) { return {}; }
std::string state_refusal(App&) { return {}; }

}  // namespace quarvel
