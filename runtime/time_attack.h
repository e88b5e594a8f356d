#pragma once
// One timed run of a requested stage, followed in the game's work RAM after
// every frame: when the stage is reached, when the idle counter shows the
// run's start, the frames the time leaves out, the goal and the end.
#include <cstdint>

#include "runtime/stage_select.h"

namespace quarvel {

struct Machine;

namespace time_attack {

// The game's variables a run reads, besides the mode, place and level.
inline constexpr std::uint32_t kFrameCounterLong = 0xFFE002;
inline constexpr std::uint32_t kLeftOutWord = 0xFFAEEC;
inline constexpr std::uint32_t kGoalByte = 0xFFFDC5;
// Frames the time still runs after the goal byte is set.
inline constexpr std::int32_t kGoalFrames = 3;

struct Run {
    bool active = false;
    stage_select::Request request;
    std::int32_t result = 0;  // game frames; 0 until known
    bool in_stage = false;    // the run's place and level have been seen
    bool goal = false;
    std::int32_t countdown = 0;  // frames the time still runs after the goal
    bool goal_was_set = false;   // the goal byte was set on arrival and has not been 0 since
    std::uint32_t left_out = 0;  // sum of the left-out word's increases since arrival
    std::uint32_t left_out_last = 0;
    bool start_known = false;
    std::uint32_t start = 0;   // frame-counter value at the run's start
    std::uint32_t streak = 0;  // frames in a row in which the idle counter grew by 1
    std::uint32_t idle_last = 0;

    // Follows the request's stage from now on; every other field is cleared.
    void begin(stage_select::Request const& stage);
    // Once after every frame; true exactly once, on the frame the run ends
    // (the stage was reached and then another place or level shows).
    [[nodiscard]] bool update(Machine const& machine);
};

}  // namespace time_attack
}  // namespace quarvel
