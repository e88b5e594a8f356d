#pragma once
// The points where the machine calls the game features. The machine layer
// knows nothing of the features' code: it calls whatever this record holds,
// in the order its own steps fix. The record is a constant table of plain
// function pointers, so copying a machine copies the pointer to it and no
// thread ever sees it change.
//
// The features provide the table the machine starts with, `kGameHooks`
// (defined in runtime/game_hooks.cpp); every machine points at it from
// construction on. An entry may be null: the machine then skips that call.
#include <cstdint>

namespace sh2 {
struct State;
}

namespace quarvel {

struct Machine;
struct Vdp;
struct VdpScreen;
struct TileLineView;
class SpriteRecorder;
class CharacterPalettes;
class TileReplacer;

namespace patches {

// Margin columns to cut at the outer edges of a `len`-column margin.
struct MarginCut {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t hud_left = 0;  // the left cut the head-up display keeps clear of
};

}  // namespace patches

struct MachineHooks {
    // Reset, between the 68000 map and the 68000's own reset: binds the
    // 68000 program-counter hook and clears the patches' working members.
    void (*install)(Machine& machine) = nullptr;

    // The start of every frame, in this order: the gem forms, then the patches.
    void (*forms_begin_frame)(Machine& machine) = nullptr;
    void (*patches_begin_frame)(Machine& machine) = nullptr;

    // The master SH-2's program-counter hook: the game patches' part, then
    // the sprite recorder's; the guest addresses it runs at, ascending.
    void (*patches_sh2_hook)(Machine& machine, sh2::State& state, std::uint32_t pc) = nullptr;
    void (*sprite_sh2_hook)(sh2::State* state, std::uint32_t pc) = nullptr;
    std::uint32_t const* sh2_hook_pcs = nullptr;
    std::uint32_t sh2_hook_count = 0;

    // The sprite recorder beside the 32X frame buffers: a buffer swap, a
    // write and a fill into the draw buffer (before they land; the recorder
    // itself tells whether it listens), and the buffer about to be shown.
    void (*sprite_flipped)(SpriteRecorder& recorder, Machine const& machine) = nullptr;
    void (*sprite_fb_write)(SpriteRecorder& recorder, Machine const& machine, std::uint32_t offset,
                            std::uint32_t value, int size, bool overwrite) = nullptr;
    void (*sprite_fb_fill)(SpriteRecorder& recorder, Machine const& machine,
                           std::uint32_t start_word, std::uint32_t length,
                           std::uint16_t data) = nullptr;
    void (*sprite_shown)(SpriteRecorder& recorder, Machine const& machine,
                         std::uint8_t const*& frame_plane,
                         std::uint8_t const*& margin_plane) = nullptr;
    // A state was loaded: the recorder forgets what earlier frames left.
    void (*sprite_reset)(SpriteRecorder& recorder) = nullptr;

    // The widened special scene's frame-buffer fills: the full-line clear,
    // and an auto fill that clears a whole widened line.
    bool (*is_widened_clear)(Machine const& machine, std::uint16_t start, std::uint32_t words,
                             std::uint16_t data) = nullptr;
    bool (*fill_clears_margins)(Machine const& machine, std::uint32_t position, std::uint32_t words,
                                std::uint16_t data) = nullptr;

    // The output line, in this order within a line: the final boss's plane-A
    // spans (line 0), the margin cut, the menu's margins and tiled backdrop
    // (line 0), the character palettes, the gem forms' colours, and at the
    // end the title's margins.
    void (*boss_plane_a_margins)(Vdp& vdp, int margin) = nullptr;
    patches::MarginCut (*margin_cut)(Machine const& machine, int len) = nullptr;
    bool (*menu_margins)(Machine const& machine) = nullptr;
    bool (*menu_backdrop_tiled)(Machine const& machine) = nullptr;
    std::uint16_t const* (*character_palettes)(CharacterPalettes& palettes,
                                               std::uint16_t const* palette,
                                               std::uint8_t const* slots) = nullptr;
    std::uint16_t const* (*forms_display)(Machine& machine, std::uint16_t const* palette) = nullptr;
    bool (*title_margins)(Machine const& machine) = nullptr;

    // The VDP line renderer's replacements, once a line before it draws:
    // on line 0 the tile, text and sprite-text refreshes in that order,
    // then on every line the text replacer's line update. Fills `view` with
    // what the line's drawing reads.
    void (*tile_line)(TileReplacer& replacer, VdpScreen const& vdp, int line, int margin,
                      bool window_visible, TileLineView& view) = nullptr;
};

// The features' table; see runtime/game_hooks.cpp.
extern MachineHooks const kGameHooks;

}  // namespace quarvel
