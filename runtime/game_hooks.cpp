// The game features' table of the points where the machine calls them
// (runtime/machine_hooks.h). A constant, initialised before any code runs,
// so every machine has it from its construction on.
#include "runtime/machine_hooks.h"

#include "runtime/character_mods.h"
#include "runtime/patches.h"
#include "runtime/sorvane_forms.h"
#include "runtime/sprite_record.h"
#include "runtime/system.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

// The table holds plain function pointers, and a member function needs its object, so the
// SpriteRecorder calls go through small functions such as this one.
void sprite_flipped(SpriteRecorder& recorder, Machine const& machine) { recorder.flipped(machine); }

// The recorder says on every write whether it listens; a two-member test.
void sprite_fb_write(SpriteRecorder& recorder, Machine const& machine, std::uint32_t offset,
                     std::uint32_t value, int size, bool overwrite) {
    if (recorder.hears_writes()) recorder.fb_write(machine, offset, value, size, overwrite);
}

// Asks the recorder first, as sprite_fb_write does, so a fill costs no more than that test while
// it is not listening.
void sprite_fb_fill(SpriteRecorder& recorder, Machine const& machine, std::uint32_t start_word,
                    std::uint32_t length, std::uint16_t data) {
    if (recorder.hears_writes()) recorder.fb_fill(machine, start_word, length, data);
}

// Both plane pointers are passed on by reference, so a change the recorder makes to them reaches
// the caller.
void sprite_shown(SpriteRecorder& recorder, Machine const& machine,
                  std::uint8_t const*& frame_plane, std::uint8_t const*& margin_plane) {
    recorder.shown(machine, frame_plane, margin_plane);
}

void sprite_reset(SpriteRecorder& recorder) { recorder.reset(); }

// A wrapper like those above, for CharacterPalettes; the pointer that display() gives is handed
// back as it is.
std::uint16_t const* character_palettes(CharacterPalettes& palettes, std::uint16_t const* palette,
                                        std::uint8_t const* slots) {
    return palettes.display(palette, slots);
}

}  // namespace

// A const at namespace scope is private to its file unless declared extern. The entries stand in
// the order in which MachineHooks declares them, as designated initialisers must, so a new hook
// goes in at its own place. sh2_hook_pcs and sh2_hook_count come from the same array and belong
// together.
extern MachineHooks const kGameHooks = {
    .install = &patches::install,
    .forms_begin_frame = &sorvane_forms::begin_frame,
    .patches_begin_frame = &patches::begin_frame,
    .patches_sh2_hook = &patches::sh2_hook,
    .sprite_sh2_hook = &sprite_sh2_hook,
    .sh2_hook_pcs = patches::kSh2Hooks.data(),
    .sh2_hook_count = static_cast<std::uint32_t>(patches::kSh2Hooks.size()),
    .sprite_flipped = &sprite_flipped,
    .sprite_fb_write = &sprite_fb_write,
    .sprite_fb_fill = &sprite_fb_fill,
    .sprite_shown = &sprite_shown,
    .sprite_reset = &sprite_reset,
    .is_widened_clear = &patches::is_widened_clear,
    .fill_clears_margins = &patches::fill_clears_margins,
    .boss_plane_a_margins = &patches::boss_plane_a_margins,
    .margin_cut = &patches::margin_cut,
    .menu_margins = &patches::menu_margins,
    .menu_backdrop_tiled = &patches::menu_backdrop_tiled,
    .character_palettes = &character_palettes,
    .forms_display = &sorvane_forms::display,
    .title_margins = &patches::title_margins,
    .tile_line = &tile_line,
};

}  // namespace quarvel
