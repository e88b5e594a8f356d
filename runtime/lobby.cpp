/*
 * Overwrites the game's partner and time words in the machine's RAM with the chosen values. Before
 * any write, apply checks that there is a choice, then has takes_choice judge the current mode,
 * place and level.
 */
#include "runtime/lobby.h"

#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace quarvel::lobby {

bool takes_choice(Machine const& machine) {
    if (stage_select::ram16(machine, stage_select::kModeWord) != 0x18) return false;
    int const place = stage_select::ram16(machine, stage_select::kPlaceWord);
    int const level = stage_select::ram16(machine, stage_select::kLevelWord);
    // Place 7 counts only at level 0 and is settled without has_level.
    if (place == 7) return level == 0;
    return place <= 4 && stage_select::has_level(place, level);
}

void apply(Machine& machine) {
    // A negative value means no choice; one of the two is enough to go on.
    if (machine.lobby_partner < 0 && machine.lobby_time < 0) return;
    if (!takes_choice(machine)) return;
    std::int32_t const partner = machine.lobby_partner;
    std::int32_t const leader = stage_select::ram16(machine, stage_select::kLeaderWord) / 4;
    // Character 1 is a hole in the game's table.
    if (partner >= 0 && partner <= 7 && partner != 1 && partner != leader) {
        // The word holds the index times 4: partner 3 is stored as 12.
        stage_select::set_ram16(machine, stage_select::kPartnerWord,
                                static_cast<std::uint16_t>(partner * 4));
    }
    if (machine.lobby_time >= 0 && machine.lobby_time <= 3) {
        // The half step of the game's clock survives the choice.
        std::uint16_t const old = stage_select::ram16(machine, stage_select::kTimeWord);
        // Time 3 over an old word of 5 gives 6 | 1 = 7.
        stage_select::set_ram16(machine, stage_select::kTimeWord,
                                static_cast<std::uint16_t>((machine.lobby_time * 2) | (old & 1)));
    }
}

}  // namespace quarvel::lobby
