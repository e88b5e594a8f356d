#pragma once
// A stage request in the game's own numbering. The machine keeps the pending
// one; the stage features (runtime/stage_select.h) make and apply it.
#include <cstdint>

namespace quarvel::stage_select {

struct Request {
    std::uint16_t place = 0;
    std::uint16_t level = 1;
    std::uint16_t time = 0;  // time of day: 0 morning, 2 day, 4 sunset, 6 night
    std::uint16_t leader = 2;
    std::uint16_t partner = 7;
    bool second_player = false;
};

}  // namespace quarvel::stage_select
