#include "runtime/patches.h"

#include "runtime/system.h"

namespace quarvel::patches {

void install(Machine& machine) {
    // FIXME: the hook list and its handler are bound here once the game
    // patches exist; until then the 68000 runs without a hook.
    machine.wide_scene_state = 0;
    machine.scene_keys[0] = -1;
    machine.scene_keys[1] = -1;
    machine.scene_key_seen = 0;
    machine.scene_wide = 0;
    machine.scene_wide_hold = 0;
    machine.special_wide = 0;
    machine.special_found = 0;
    machine.special_scene = 0;
    machine.special_flags[0] = 0;
    machine.special_flags[1] = 0;
    machine.ring_count = 0;
    machine.fb_shift = 0;
    machine.polygon_margin = 0;
    machine.sh2_patch_on = 0;
    machine.clear_on = 0;
    machine.hook_shift = 0;
    machine.tether_recalled = 0;
    machine.hook_armed = 1;
}

void begin_frame(Machine& machine) {
    // FIXME: the scene state is recomputed here once the game patches exist.
    machine.hud_shift = 0;
}

bool fill_clears_margins(Machine const& machine, std::uint32_t position, std::uint32_t words,
                         std::uint16_t data) {
    if (words < 160) return false;
    if (words > 160) return true;
    // A level's own clear of exactly one picture line keeps its margins.
    std::int32_t const line = (static_cast<std::int32_t>(position) - 512) >> 9;
    bool const level_clear = machine.clear_on != 0 && data == machine.clear_colour &&
                             line >= machine.clear_from && line <= machine.clear_to;
    return !level_clear;
}

bool is_widened_clear(Machine const& machine, std::uint16_t start, std::uint32_t words,
                      std::uint16_t data) {
    if (machine.special_wide == 0) return false;
    std::uint32_t const low = start & 0xFF;
    switch (machine.special_scene) {
        case 0:
        case 1: return data == 0 && low == 8 && words == 145;
        case 3: return data == 0 && low == 0 && words == 161;
        case 4: return low == 0 && (words == 160 || words == 161);
        default: return false;
    }
}

}  // namespace quarvel::patches
