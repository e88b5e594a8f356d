#include "frontend/audio_out.h"

#include "frontend/app.h"

namespace quarvel {

// FIXME: the device stream.
void apply_sound_setting(App&) {}

}  // namespace quarvel
