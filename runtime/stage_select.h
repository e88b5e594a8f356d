#pragma once
// Stage requests in the game's own numbering.
#include <cstdint>

namespace quarvel::stage_select {

struct Request {
    std::uint16_t place = 0;
    std::uint16_t level = 1;
    std::uint16_t time = 0;  // time of day
    std::uint16_t leader = 2;
    std::uint16_t partner = 7;
    bool second_player = false;
};

}  // namespace quarvel::stage_select
