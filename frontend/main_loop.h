#pragma once
// The main loop: one pass reads events and input, paces the emulation, runs
// the frames due with the game features around them, queues the sound and
// draws.
#include <cmath>
#include <cstdint>
#include <vector>

#include "frontend/app.h"
#include "frontend/fps_counter.h"

namespace quarvel {

namespace pacing {

// The console's master clock of 53,693,175 Hz over 262 lines of 3420 clocks.
inline constexpr double kFramesPerSecond = 59.92274340431231;
// A pass catches up at most this many frames.
inline constexpr int kMaxFramesDue = 3;
// At most this many frame periods can be owed after a stall.
inline constexpr double kMaxOwedPeriods = 8.0;
// Fast forward at Max runs this many frames a pass, unpaced.
inline constexpr int kMaxSpeedFrames = 8;
// A scripted run with a frame limit runs at most this many frames a pass.
inline constexpr int kScriptedFramesPerPass = 64;

// [Input] FastForwardSpeed.
inline constexpr int kSpeedTwice = 0;
inline constexpr int kSpeedFourTimes = 1;
inline constexpr int kSpeedMax = 2;

// Fast forward at its highest speed: unpaced, 8 frames a pass, no game
// sound. A speed outside the three counts as Max.
[[nodiscard]] constexpr bool at_max_speed(bool fast_forward, int speed) {
    return fast_forward && speed != kSpeedTwice && speed != kSpeedFourTimes;
}

// One frame period in performance-counter ticks.
[[nodiscard]] constexpr double frame_period(std::uint64_t frequency) {
    return static_cast<double>(frequency) / kFramesPerSecond;
}

// The time owed after the counter moved from `last` to `now`; the
// difference is taken as an unsigned 64-bit number.
[[nodiscard]] constexpr double owed_after(double owed, std::uint64_t last, std::uint64_t now,
                                          double period) {
    double const grown = owed + static_cast<double>(now - last);
    double const cap = kMaxOwedPeriods * period;
    return grown < cap ? grown : cap;
}

// Nanoseconds to wait, rounded up, until one frame period is owed.
[[nodiscard]] inline std::uint64_t wait_ns(double owed, double period, std::uint64_t frequency) {
    if (owed >= period || frequency == 0) return 0;
    return static_cast<std::uint64_t>(
        std::ceil((period - owed) * 1'000'000'000.0 / static_cast<double>(frequency)));
}

// Whole frame periods owed, 0..3; 0 when the period is not positive.
[[nodiscard]] constexpr int frames_due(double owed, double period) {
    if (!(period > 0)) return 0;
    double const r = owed / period;
    if (!(r > 0)) return 0;
    if (r >= kMaxFramesDue) return kMaxFramesDue;
    return static_cast<int>(r);
}

// Frames a pass runs for the frames due under fast forward.
[[nodiscard]] constexpr int frames_to_run(int due, bool fast_forward, int speed) {
    if (!fast_forward) return due;
    if (at_max_speed(fast_forward, speed)) return kMaxSpeedFrames;
    return (speed == kSpeedTwice ? 2 : 4) * due;
}

// The time owed after a paced pass: the frames due are consumed whatever ran;
// Max owes nothing.
[[nodiscard]] constexpr double owed_after_frames(double owed, int due, double period,
                                                 bool fast_forward, int speed) {
    if (at_max_speed(fast_forward, speed)) return 0;
    return owed - due * period;
}

// Frames a scripted run with a frame limit runs in one pass: one when
// scripted holds were given, so that holds count frames exactly.
[[nodiscard]] constexpr int scripted_frames_per_pass(bool any_holds) {
    return any_holds ? 1 : kScriptedFramesPerPass;
}

// One pass of the fast-forward control. `toggle` is the Toggle mode's state
// and `held_before` whether the control was down on the previous pass; both
// are updated. A press while blocked is used up.
[[nodiscard]] constexpr bool fast_forward_step(bool& toggle, bool& held_before, bool pressed,
                                               bool blocked, bool toggle_mode) {
    bool const new_press = pressed && !held_before;
    held_before = pressed;
    if (blocked) {
        toggle = false;
        return false;
    }
    if (!toggle_mode) {
        toggle = false;
        return pressed;
    }
    if (new_press) toggle = !toggle;
    return toggle;
}

// Battery RAM waits for more than one second after a change was first seen.
// `changed_at` is 0 while no change is pending. True when it is to be stored
// now; the caller then clears `changed_at`.
[[nodiscard]] constexpr bool sram_due(std::uint64_t& changed_at, std::uint64_t now,
                                      std::uint64_t frequency) {
    if (changed_at == 0) {
        changed_at = now;
        return false;
    }
    return static_cast<double>(now - changed_at) / static_cast<double>(frequency) > 1.0;
}

}  // namespace pacing

// One pass of the scripted holds at machine frame `frame`: due holds start,
// started holds with frames left give their bits and count down.
[[nodiscard]] std::uint16_t scripted_hold_step(std::vector<App::Hold>& holds, std::uint64_t frame);

// One pass of the scripted rewind hold: true when it holds rewind this pass.
[[nodiscard]] bool rewind_hold_step(App::RewindHold& hold, std::uint64_t frame);

// The loop's own state, made just before the first pass.
struct LoopState {
    std::uint64_t frequency = 1;  // performance-counter ticks a second
    double period = 0;            // one frame period in ticks
    double owed = 0;              // ticks emulated time lags behind; at most 8 periods
    std::uint64_t last_counter = 0;
    bool menu_was_open = false;
    fps_counter::Window window;    // the frame-timing sums of the second
    std::uint64_t pass_start = 0;  // counter after this pass's pacing
    int frames = 0;                // frames emulated in this pass
};

// Reads the clock and notes the menu; the first pass follows.
void start_main_loop(App& app, LoopState& loop);

// One pass, from the loop head to presenting.
void run_pass(App& app, LoopState& loop);

// The end of a scripted run with a frame limit, after the frame was drawn
// and before it is presented: the report lines, the picture and the end of
// the run. Does nothing unless the limit was reached while the run goes on.
void scripted_run_end(App& app);

// The timed screenshots that are due, each written to its own path.
void take_due_shots(App& app);

// Runs passes until `app.running` is false. Starts the pacing clock first.
void run_main_loop(App& app);

}  // namespace quarvel
