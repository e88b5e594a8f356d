/*
 * Times one run of a stage by reading the game's memory once a frame. `update` checks that the
 * requested place and level show, then looks for the start, adds up the frames to leave out,
 * watches for the goal and works out the result last, from that frame's values. Until `begin` has
 * been called, `update` does nothing.
 */
#include "runtime/time_attack.h"

#include <cstdint>

#include "runtime/system.h"

namespace quarvel::time_attack {

namespace ss = stage_select;

void Run::begin(stage_select::Request const& stage) {
    *this = Run{};
    active = true;
    request = stage;
}

bool Run::update(Machine const& machine) {
    if (!active || machine.stage_requested) return false;
    if (ss::ram16(machine, ss::kPlaceWord) != request.place ||
        ss::ram16(machine, ss::kLevelWord) != request.level) {
        if (!in_stage) return false;  // the stage has not been reached yet
        active = false;
        return true;
    }

    // The idle counter counts from the player's last press; two steady
    // counts in a row give a start, and the earliest one seen wins.
    std::uint32_t const idle = ss::ram16(machine, ss::kIdleFramesWord);
    std::uint32_t const counter = ss::ram32(machine, kFrameCounterLong);
    if (idle == 0) {
        streak = 0;
        idle_last = 0;
    } else if (idle == idle_last + 1) {
        idle_last = idle;
        ++streak;
        if (streak > 1) {
            // With the frame counter at 500 and an idle count of 2, the run started at 498.
            std::uint32_t const candidate = counter - idle;
            if (!start_known || candidate < start) start = candidate;
            start_known = true;
        }
    } else {
        streak = 0;
        idle_last = idle;
    }

    std::uint32_t const word = ss::ram16(machine, kLeftOutWord);
    bool const goal_byte = ss::ram8(machine, kGoalByte) != 0;
    if (!in_stage) {
        in_stage = true;
        left_out_last = word;
        // A goal byte already set on arrival does not count until it has been seen at 0.
        goal_was_set = goal_byte;
    } else {
        // The mask keeps the difference right when the 16-bit word wraps: 0xFFFE to 0x0001 adds 3.
        left_out += (word - left_out_last) & 0xFFFFu;
        left_out_last = word;
    }

    if (goal) {
        // Returning here skips the result below, which so stays as the last countdown frame left
        // it.
        if (countdown <= 0) return false;  // the time is final
        --countdown;
        if (!goal_byte) goal_was_set = false;
    } else if (!goal_byte) {
        goal_was_set = false;
    } else if (!goal_was_set) {
        goal = true;
        countdown = kGoalFrames;
    }

    if (start_known) {
        std::int64_t const frames = static_cast<std::int64_t>(counter) -
                                    static_cast<std::int64_t>(start) -
                                    static_cast<std::int64_t>(left_out);
        result =
            frames < 0 ? 0 : static_cast<std::int32_t>(frames > INT32_MAX ? INT32_MAX : frames);
    }
    return false;
}

}  // namespace quarvel::time_attack
