#pragma once
// The game's sound to the audio device.
namespace quarvel {

struct App;

// Follows [Sound] Enabled: opens the device stream at the machine's rate (at
// most once per time sound is turned on) or closes it, and sets the
// machine's sound flag to match.
void apply_sound_setting(App& app);

}  // namespace quarvel
