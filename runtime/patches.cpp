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

}  // namespace quarvel::patches
