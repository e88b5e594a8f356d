/*
 * Decides which places and levels can be started, moves a selection through them, and follows a
 * started stage until the player leaves it. Places 0 to 6 get their levels from stage_select,
 * while the other places have fixed rules here. A Session is armed by begin and then driven by
 * update, which reads the machine's mode and place words: first until they show the requested
 * stage, then until they show it has been left.
 */
#include "runtime/level_select.h"

#include "runtime/patches.h"
#include "runtime/system.h"

namespace quarvel::level_select {

namespace ss = stage_select;

namespace {

constexpr int kHub = 7;
constexpr int kBonus = 9;
constexpr int kSpecial = 10;
constexpr int kSpecialStages = 6;

int position_of(int place) {
    for (std::size_t i = 0; i < kPlaces.size(); ++i) {
        if (kPlaces[i] == place) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool offered(int place) { return position_of(place) >= 0; }

bool has_level(int place, int level) {
    if (place >= 0 && place <= 6) return ss::has_level(place, level);
    if (place == kHub) return level == 1;
    if (place == kBonus) return level == 0;
    if (place == kSpecial) return level >= 0 && level < kSpecialStages;
    return false;
}

int first_level(int place) {
    if (place >= 0 && place <= 6) {
        for (int level = 0; level < 8; ++level) {
            if (ss::has_level(place, level)) return level;
        }
        return 0;
    }
    return place == kHub ? 1 : 0;
}

int step_place(int place, int delta) {
    int const at = position_of(place);
    if (at < 0) return kPlaces[0];
    int const count = static_cast<int>(kPlaces.size());
    // Taken in 64 bits so that no delta can overflow the sum.
    long long const moved = (static_cast<long long>(at) + delta) % count;
    // The remainder keeps the sign of the sum, so count is added before the second one. From place
    // 0 with delta -1, moved is -1 and index 9 gives place 10.
    return kPlaces[static_cast<std::size_t>((moved + count) % count)];
}

int step_level(int place, int level, int delta) {
    if (delta == 0) return level;
    bool const attraction = place >= 0 && place <= 6;
    if (place == kHub) return 1;
    if (!attraction && place != kSpecial) return 0;
    unsigned current = static_cast<unsigned>(level);
    for (int tries = 0; tries < 8; ++tries) {
        // Unsigned arithmetic with the mask wraps negative steps too: 0 with delta -1 becomes 7.
        // For special stages, 5 with delta 1 passes over 6 and 7 and lands on 0.
        current = (current + static_cast<unsigned>(delta)) & 7u;
        int const candidate = static_cast<int>(current);
        if (attraction ? ss::has_level(place, candidate) : candidate < kSpecialStages)
            return candidate;
    }
    return attraction ? first_level(place) : 0;
}

std::string level_label(int place, int level) {
    if (place == kSpecial) return std::to_string(level + 1);
    if (place == kHub || place == kBonus) return "-";
    return std::to_string(level);
}

bool valid(stage_select::Request const& request) {
    int const place = request.place;
    // Negative places get past this test but are refused by has_level.
    if (place > kSpecial || place == 8) return false;
    if (!has_level(place, request.level)) return false;
    return ss::valid(request);
}

bool partner_none_offered(int place, bool second_player) { return !second_player && place < 5; }

void Session::begin(stage_select::Request const& stage, bool no_partner) {
    active = true;
    request = stage;
    solo = no_partner && partner_none_offered(stage.place, stage.second_player);
    started = false;
    scene = 0;
    started_frame = 0;
}

bool Session::update(Machine const& machine) {
    // While a stage request is still pending, the words are not taken as the session's stage.
    if (!active || machine.stage_requested) return false;
    std::uint16_t const mode = ss::ram16(machine, ss::kModeWord);
    std::uint16_t const place = ss::ram16(machine, ss::kPlaceWord);
    if (!started) {
        bool reached = false;
        if (request.place == kSpecial) {
            reached = mode == kModeSpecial;
        } else if (request.place == kBonus) {
            reached = mode == kModeBonus;
        } else {
            // The hub and the attractions share this mode, so the place word must match as well.
            reached = mode == kModeLevel && place == request.place;
        }
        if (reached) {
            started = true;
            scene = patches::scene_key(machine);
            started_frame = machine.frame;
        }
        return false;
    }
    bool goes_on = mode == kModeLevel || mode == kModeSpecial || mode == kModeBonus;
    if (goes_on) {
        if (request.place == kSpecial) {
            goes_on = mode == kModeSpecial;
        } else if (request.place == kBonus) {
            goes_on = mode == kModeBonus;
        } else if (request.place != kHub) {
            // An attraction goes on through special and bonus modes until the place word names the
            // hub; a session begun in the hub ends only when the mode is none of the three.
            goes_on = place != kHub;
        }
    }
    if (goes_on) return false;
    // Clearing this makes the next call return false, so leaving is reported once.
    active = false;
    return true;
}

}  // namespace quarvel::level_select
