#pragma once
// The split of the game's sound into music and effects levels.
namespace quarvel {
struct Machine;
}

namespace quarvel::audio {

// Gives the chip voices the game's sound driver plays effects on the effects
// level and every other voice, and the PWM, the music level (1.0 is full).
// Called before each frame; the machine glides to the new levels.
void set_music_and_effect_levels(Machine& machine, float music, float effects);

}  // namespace quarvel::audio
