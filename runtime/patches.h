#pragma once
// The game patches: the hooks through which the game features act on the
// running game, and their per-frame step.
#include <array>
#include <cstdint>

#include "runtime/machine_hooks.h"

namespace quarvel::patches {

// Guest program counters at which the 68000 hook runs, before the instruction there.
inline constexpr std::array<std::uint32_t, 40> kM68kHooks = {
    0x880F56, 0x88104C, 0x881052, 0x881058, 0x881074, 0x88126E, 0x883262, 0x8897AC,
    0x8897BE, 0x889810, 0x889822, 0x88984E, 0x889868, 0x889878, 0x8898A2, 0x8898B6,
    0x8898C4, 0x8898E2, 0x8898F4, 0x88991A, 0x889926, 0x889A94, 0x889A9C, 0x889AC0,
    0x889C10, 0x8901B8, 0x8901C0, 0x89138E, 0x891392, 0x8913A2, 0x891494, 0x896566,
    0x898C48, 0x898E6C, 0x89A2C8, 0x89FF7A, 0x8A3266, 0x8F4F26, 0x8F6E8A, 0x8F6EB6,
};

// The master SH-2's hook addresses.
inline constexpr std::array<std::uint32_t, 5> kSh2Hooks = {0x06000810, 0x06001380, 0x06001F18,
                                                           0x060023EC, 0x06004858};

template <std::size_t N>
constexpr bool ascending(std::array<std::uint32_t, N> const& table) {
    for (std::size_t i = 1; i < N; ++i) {
        if (table[i - 1] >= table[i]) return false;
    }
    return true;
}
static_assert(ascending(kM68kHooks), "the 68000 core searches the hook table in order");
static_assert(ascending(kSh2Hooks), "the SH-2 core searches the hook table in order");

// Binds the 68000 program-counter hook and clears the patches' working members.
void install(Machine& machine);
// Recomputes the scene state that the frame loop and the output line read:
// which scene is shown, the special scenes' SDRAM patches and their restore,
// the drawing window and the head-up display's place.
//
// The scene state is kept in the machine members the renderer, the frame
// buffers and the state file read: `scene_wide` (the margins are drawn),
// `special_wide` (a special scene is shown widened), `special_scene` (its
// kind), `scene_wide_alt` (the special stage's entry), `scene_wide_hold`
// (the drawing window was widened), `special_found` (the special-scene
// patches stand), `special_flags` (the results table, then clip A, are
// shifted), `fb_shift` (the margin the patches were made with, which is
// also how far the special picture lies displaced in the frame buffer),
// `sh2_patch_on` and `polygon_margin` (the level polygons reach into the
// margins, and how far), `cut_active` (an ending scene of the hub).
void begin_frame(Machine& machine);

// Draws the part of the level's flat polygon at R1 that lies in the margins
// into the hidden frame buffer's margin shadow (hook at 0x06004858).
void level_polygon_margins(Machine& machine, sh2::State const& state);

// The SH-2 side of the patches, for the master SH-2's hook addresses.
void sh2_hook(Machine& machine, sh2::State& state, std::uint32_t pc);

// Asks the game's sound driver for sound effect `id`; false when the id is
// not an effect or every request slot is taken, and then nothing is written.
[[nodiscard]] bool request_sound(Machine& machine, std::uint8_t id);
// Moves the 32X head-up display `shift` pixels to the left; 0 puts it back.
void set_hud_shift(Machine& machine, int shift);
// Moves the centre of the special stage's projection for a margin of
// `margin` pixels a side; 0 puts it back.
void set_special_projection(Machine& machine, int margin);

// The results screen's position table in SDRAM shifted by `margin` (0 is
// the ROM's own table); nothing happens when the ROM holds no table.
void shift_results_table(Machine& machine, int margin);
// Whether SDRAM holds the results table in the form shifted by `margin`.
[[nodiscard]] bool results_table_shifted(Machine const& machine, int margin);

// Game mode << 32 | place << 16 | level.
[[nodiscard]] std::uint64_t scene_key(Machine const& machine);
// The level's camera position, from the signed words the game keeps.
[[nodiscard]] std::int32_t camera_x(Machine const& machine);
[[nodiscard]] std::int32_t camera_y(Machine const& machine);

// Whether the 16 bytes of the special scenes' SH-2 code stand at 0x06004442.
[[nodiscard]] bool signature_present(Machine const& machine);
// The special stage, its results screen and the final boss, as the game
// draws them (or as they stand widened by these patches).
[[nodiscard]] bool special_stage_active(Machine const& machine);
[[nodiscard]] bool results_screen_active(Machine const& machine);
[[nodiscard]] bool final_boss_active(Machine const& machine);
// The title screen, whose margins the renderer fills.
[[nodiscard]] bool title_margins(Machine const& machine);
// The selection screens in front of the story mode and TRAINING.
[[nodiscard]] bool menu_margins(Machine const& machine);
// The picture is the special stage's entry, not yet widened.
[[nodiscard]] bool special_stage_entry(Machine const& machine);
// One of the hub's ending scenes, drawn with both planes empty.
[[nodiscard]] bool ending_scene(Machine const& machine);
// The 32X shows a packed-pixel picture that repeats every 64 pixels, which
// the renderer continues into the margins.
[[nodiscard]] bool menu_backdrop_tiled(Machine const& machine);
// The game scrolls a scene wider than the screen this frame.
[[nodiscard]] bool wide_scene_active(Machine const& machine);

// `MarginCut`, the margin columns to cut at the outer edges of a
// `len`-column margin, is in runtime/machine_hooks.h, which the output line reads.
[[nodiscard]] MarginCut margin_cut(Machine const& machine, int len);

// The final boss: the column ranges of plane A, repeated into the margins,
// that the renderer makes transparent there (at most two).
void boss_plane_a_margins(Vdp& vdp, int margin);

// Number of rings of the bonus tunnel whose colours are worked out.
inline constexpr int kTunnelRings = 1152;
// The tunnel ring of pixel (x, y) of the 320 x 224 picture: twice its
// distance from the picture's centre, in whole rings.
[[nodiscard]] std::int32_t tunnel_ring(std::int32_t x, std::int32_t y);
// Recognises the bonus tunnel's ring picture on plane A; on true `colours`
// (kTunnelRings entries, palette line x 16 + index) holds every ring's
// colour, on false it is left as it was.
[[nodiscard]] bool bonus_tunnel(Machine const& machine, std::uint8_t* colours);
// The hub's cuts at the ends of the camera's range and the palette override
// for margin columns that show a neighbouring section.
void lobby_margins(Machine& machine, int margin);
// The margins of the hub's fixed-screen rooms, as rules the renderer
// blanks and refills them by.
void room_margins(Machine& machine);

// Whether an auto fill that reaches the line start at byte `position` with
// `words` words still to write clears a whole widened line.
[[nodiscard]] bool fill_clears_margins(Machine const& machine, std::uint32_t position,
                                       std::uint32_t words, std::uint16_t data);
// Whether a fill is the full-line clear of the widened special scene.
[[nodiscard]] bool is_widened_clear(Machine const& machine, std::uint16_t start,
                                    std::uint32_t words, std::uint16_t data);

}  // namespace quarvel::patches
