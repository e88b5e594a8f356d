#pragma once
// The game's sound to the audio device: one pushed stream at the machine's
// rate, fed once a pass, its playback rate steered so that about 50 ms stays
// queued.
#include <cstdint>

namespace quarvel {

struct App;

namespace audio_out {

// The stream's rate: the machine's 53,693,175 / 1008 sample frames a second,
// rounded down.
inline constexpr int kRate = 53267;
// 50 ms of the machine's stereo 16-bit sound, in bytes.
inline constexpr double kQueueTarget = 10653.407738095239;
// Above this many queued bytes (about 300 ms) the backlog is thrown away.
inline constexpr std::int64_t kClearAbove = 63920;
// The largest rate correction either way.
inline constexpr double kMaxCorrection = 0.01;

// The playback speed of the game's sound: 1 without fast forward; 2, 4 or 0
// (the game's sound is dropped) at FastForwardSpeed 0 (2x), 1 (4x) and Max
// (any other value).
[[nodiscard]] constexpr int speed(bool fast_forward, int fast_forward_speed) {
    if (!fast_forward) return 1;
    if (fast_forward_speed == 0) return 2;
    if (fast_forward_speed == 1) return 4;
    return 0;
}

// The frequency ratio for `queued` bytes at a speed; a speed of 0 counts as 1.
[[nodiscard]] constexpr double ratio(int speed, std::int64_t queued) {
    double correction =
        (static_cast<double>(queued) - kQueueTarget) / kQueueTarget * kMaxCorrection;
    if (correction < -kMaxCorrection) correction = -kMaxCorrection;
    if (correction > kMaxCorrection) correction = kMaxCorrection;
    return (speed == 0 ? 1 : speed) * (1.0 + correction);
}

// Whether a queue of that many bytes is cleared after a stall.
[[nodiscard]] constexpr bool clears(std::int64_t queued) { return queued > kClearAbove; }

}  // namespace audio_out

// Follows [Audio] Enabled: opens the device stream at the machine's rate (at
// most once per time sound is turned on) or closes it, and sets the
// machine's sound flag. A scripted run with a frame limit makes no sound and
// opens no device. Idempotent.
void apply_sound_setting(App& app);

// The sound step of a pass: queues the machine's samples of the whole pass
// once, empties its buffer and steers the rate.
void queue_sound(App& app);

}  // namespace quarvel
