#pragma once
// The shell's mods glue: finds the mods folder, lists the packs, turns their
// files into the live replacement objects and hands them to the machine,
// applies the ROM patches and stat edits once at start-up, writes the
// folders' README texts and fills the bodies of the MODS menu slots.
// Everything here runs on the main thread; failures are logged, not returned.
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "runtime/character_mods.h"
#include "runtime/mod_packs.h"

namespace quarvel {

struct App;

// The README texts the program writes into the mods folder and its kind
// folders. The Patches text names the supported ROM's SHA-1.
[[nodiscard]] char const* mods_readme_text();
[[nodiscard]] char const* characters_readme_text();
[[nodiscard]] std::string patches_readme_text();
[[nodiscard]] char const* touch_readme_text();
[[nodiscard]] char const* textures_readme_text();

// Mods are off only for a scripted run without a mods folder of its own.
[[nodiscard]] bool mods_on(App const& app);
// The mods folder, always ending in a slash or a backslash.
[[nodiscard]] std::string mods_root(App const& app);

// Rebuilds `packs` from disk, records their order in the settings and logs them.
void scan_packs(App& app);
// Builds every replacement object anew from the mods folder. Without
// `reload` nothing happens when the folder is the one loaded last.
void load_mods(App& app, bool reload);
// Makes, keeps or drops the sprite recorder as the settings and the sprite
// pack need, and points the live machine at it.
void update_sprite_recorder(App& app);
// The character files of the enabled packs, lowest priority first; writes
// the Characters README when missing and logs the readers' warnings.
[[nodiscard]] std::vector<CharacterMod> read_character_mods(App& app);
// The pack's preview picture (null when it has none) and its size; cached,
// failures too, until the next load.
SDL_Texture* mod_preview(App& app, mod_packs::Pack const& pack, float* width, float* height);

// Writes the missing README texts of the mods and Patches folders, scans the
// packs, records the signature and applies the patches and the stat edits to
// the live machine's ROM image. Called once, before the machine is reset.
void apply_rom_patches(App& app);
// One line per patch file ("patch " + path) and per character file with
// stats ("stats " + path) of the current pack list, read from disk now.
[[nodiscard]] std::string game_signature(App const& app);
// Sets `mods_changed` from the current signature (menu slot 22).
void update_mods_changed(App& app);
// RELOAD MODS (menu slot 23): refused during netplay with a notice.
void reload_mods(App& app);
// EXPORT SPRITES (menu slot 12): the live machine's sheets into Textures/Sheets.
void export_sprites(App& app);

// Builds the game's font and ring picture from the live machine's ROM for the
// menus, once the drawing kit has its text engine; the menus keep their own
// face and their drawn ring when the ROM has none.
void install_menu_art(App& app);
// Once every main-loop pass: points the live machine at the application's
// replacement objects and writes the pending graphics dumps.
void mods_pass(App& app);
// The application came back to the foreground: loads the mods when their
// folder changed.
void mods_foreground(App& app);

}  // namespace quarvel
