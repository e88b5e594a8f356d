/*
 * Connects the menu to the application by filling the menu's hook record with closures that act on
 * one App. They hold the App by reference, so it must stay alive at the same address for as long
 * as the hooks can be called. They read its state at call time, so a machine, gamepad or netplay
 * session that comes or goes later is seen without filling the record again. Two helpers do work
 * of their own: one builds and caches the character card textures, the other switches from the
 * running game to the music player.
 */
#include "frontend/menu_hooks.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/backdrops.h"
#include "frontend/events.h"
#include "frontend/mods_glue.h"
#include "frontend/netplay_glue.h"
#include "frontend/portrait.h"
#include "frontend/search_dirs.h"
#include "frontend/speedrun_glue.h"
#include "frontend/stage_glue.h"
#include "frontend/state_slots.h"
#include "frontend/update_check.h"
#include "runtime/character_mods.h"
#include "runtime/log.h"
#include "runtime/stage_select.h"

namespace quarvel {
namespace {

// Made once per character and kept; a failure is kept too, so it is not
// tried again every frame.
SDL_Texture* character_card(App& app, int character, float* width, float* height) {
    // This return comes before the cache is touched, so a call made too early records no failure
    // and the card is still built once both exist. The size pointers are left unwritten here.
    if (!app.machine || app.renderer == nullptr) return nullptr;
    auto found = app.card_previews.find(character);
    if (found == app.card_previews.end()) {
        App::Preview card;
        CharacterMod const* mod = nullptr;
        for (CharacterMod const& m : app.character_mods) {
            if (m.id == character) mod = &m;  // the last one found wins
        }
        Portrait portrait;
        std::string error;
        // The portrait is made from the ROM, the sprite pack and the mod found above, which is
        // null when no mod has this id. All of this is consulted only while the character has no
        // cache entry.
        if (character_portrait(app.machine->rom, character, app.sprite_pack.get(), mod, portrait,
                               &error)) {
            SDL_Texture* const texture =
                SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                  portrait.width, portrait.height);
            // The pitch is in bytes and ARGB8888 takes four per pixel, so a portrait 40 pixels
            // wide has rows of 160 bytes.
            if (texture != nullptr &&
                SDL_UpdateTexture(texture, nullptr, portrait.pixels.data(), portrait.width * 4)) {
                (void)SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
                (void)SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
                card = {texture, portrait.width, portrait.height};
            } else {
                // The card stays at its defaults on this path, so nothing would hold the texture
                // after this block.
                if (texture != nullptr) SDL_DestroyTexture(texture);
                log_msg(LogLevel::Warning, "menu", "no card texture for character %d: %s",
                        character, SDL_GetError());
            }
        } else {
            log_msg(LogLevel::Info, "menu", "no card sprite for character %d: %s", character,
                    error.c_str());
        }
        // Success and failure both reach this line; without the entry, a character with no sprite
        // would be decoded and logged again at every call.
        found = app.card_previews.emplace(character, card).first;
    }
    // A failed card is kept with size 0, and says so through the pointers.
    App::Preview const& card = found->second;
    if (width != nullptr) *width = static_cast<float>(card.width);
    if (height != nullptr) *height = static_cast<float>(card.height);
    return card.texture;
}

}  // namespace

// Gives no result: callers test `jukebox_open` afterwards, since the player stays shut without a
// machine or during netplay. When it is already open the call changes nothing, so each music
// request can make it first.
void open_jukebox(App& app) {
    if (app.jukebox_open || app.netplay_active || !app.machine) return;
    Machine& live = *app.machine;
    app.jukebox.begin(live.rom, &app.music_mods, app.recompiled, &app.sample_mods);
    app.jukebox.tracks = jukebox::track_list(live.rom, nullptr);
    app.jukebox_open = true;
    // No game sound plays after the switch.
    live.audio.clear();
    // SDL's stream has a queue of its own, and samples already handed to it would still be heard
    // after the machine's audio is cleared.
    if (app.audio_stream != nullptr) (void)SDL_ClearAudioStream(app.audio_stream);
    log_msg(LogLevel::Info, "music", "music player opened (%s); the game is held",
            app.jukebox.native ? "recompiled" : "interpreted");
}

// `mods_on` is copied into the closures, so a different value takes effect only when this is
// called again. The slots `shared_folder` and `request_storage` are not set here and keep what
// they held.
void fill_menu_hooks(App& app, bool mods_on) {
    Menu::Hooks& h = app.menu.hooks;
    h.apply_video = [&app] { apply_video_settings(app); };
    h.quit = [&app] { app.running = false; };
    h.start_game = [&app] { start_game(app); };
    h.sound_test = [&app] { sound_test(app); };
    h.back_to_title = [&app] { back_to_title(app); };
    h.gamepad_count = [&app] { return static_cast<int>(app.gamepads.size()); };
    h.gamepad_name = [&app](int index) -> std::string {
        // With one gamepad, index 0 passes, while 1 and -1 give an empty name.
        if (index < 0 || static_cast<std::size_t>(index) >= app.gamepads.size()) return {};
        char const* name = SDL_GetGamepadName(app.gamepads[static_cast<std::size_t>(index)]);
        // SDL may return null for the name, and a std::string must not be built from null.
        return name != nullptr ? name : "";
    };
    h.newer_version = [&app] { return update_check::display_version(app.latest_version); };
    h.open_release_page = [&app] {
        if (app.latest_version.empty()) return;
        std::string const url = update_check::release_page(app.latest_version);
        // A browser that cannot be started is not reported.
        if (!url.empty()) (void)SDL_OpenURL(url.c_str());
    };
    h.reset_awards = [&app] {
        // Progress in memory is reset as well as the file, or a later save could write the old
        // awards back.
        app.achievements.reset_progress();
        std::string const path = achievements_progress_path(app.store.root);
        std::error_code ignored;  // a missing file is no error; one that stays is left
        std::filesystem::remove(path, ignored);
        // A file that could not be read is kept from saves only while it is
        // there: once nothing is left at the path, later awards are saved.
        std::error_code unknown;
        // `symlink_status` does not follow links, so a dangling link still counts as something at
        // the path. If the check itself fails, the type is not `not_found` and the record stays.
        if (app.achievements.unreadable_progress == path &&
            std::filesystem::symlink_status(path, unknown).type() ==
                std::filesystem::file_type::not_found)
            app.achievements.unreadable_progress.clear();
    };
    h.export_sprites = [&app] { export_sprites(app); };
    h.start_time_attack = [&app](stage_select::Request const& request) {
        start_time_attack(app, request);
    };
    h.start_level_select = [&app](stage_select::Request const& request, bool no_partner) {
        start_level_select(app, request, no_partner);
    };
    h.front_closed = [&app] { front_closed(app); };
    h.end_intro = [&app] {
        // Only a negative `intro_skip` is changed, so a second call does not set a value already
        // at 0 or above back to 0.
        if (app.machine && !app.handed_over && !app.netplay_active && app.intro_skip < 0)
            app.intro_skip = 0;
    };
    h.save_slot = [&app](int slot) { save_state(app, slot); };
    h.load_slot = [&app](int slot) { load_state(app, slot); };
    h.slot_caption = [&app](int slot) {
        return app.machine ? state_info(app, slot) : std::string();
    };
    h.states_refusal = [&app] { return app.machine ? states_locked(app) : std::string(); };
    h.mod_packs = [&app, mods_on]() -> std::vector<mod_packs::Pack>* {
        // This is the application's own list, not a copy, so what the menu changes in it is
        // changed for the application too.
        return app.machine && mods_on ? &app.packs : nullptr;
    };
    h.update_mods_changed = [&app] { update_mods_changed(app); };
    h.reload_mods = [&app, mods_on] {
        if (mods_on) reload_mods(app);
    };
    h.mods_changed = [&app] { return app.mods_changed; };
    h.mod_preview = [&app](mod_packs::Pack const& pack, float* width, float* height) {
        return mod_preview(app, pack, width, height);
    };
    // The four music slots open the player first; it stays shut in netplay.
    h.music_play = [&app](std::uint8_t track) {
        open_jukebox(app);
        if (app.jukebox_open) app.jukebox.play(track);
    };
    h.music_stop = [&app] {
        open_jukebox(app);
        if (app.jukebox_open) app.jukebox.stop_music();
    };
    h.music_fade = [&app] {
        open_jukebox(app);
        if (app.jukebox_open) app.jukebox.fade_out();
    };
    h.music_next = [&app](int step) {
        open_jukebox(app);
        if (app.jukebox_open) app.jukebox.next(step);
    };
    // Asking for the status does not open the player, so showing the music page alone leaves the
    // game running.
    h.music_status = [&app] { return app.jukebox.status(); };
    h.track_has_mod = [&app](std::uint8_t track) { return app.music_mods.has(track); };
    h.music_keys = [&app]() -> jukebox::Keys const* {
        // Null until the player is open and booted. The pointer leads to the player's own record,
        // so it should be fetched anew for each drawing rather than kept.
        return app.jukebox_open && app.jukebox.status().booted ? &app.jukebox.keys : nullptr;
    };
    h.start_run = [&app] {
        if (app.machine) speedrun_start(app);
    };
    h.reset_run = [&app] {
        if (app.machine) speedrun_reset(app);
    };
    h.netplay_host = [&app] {
        // True hosts the session; the join slot below passes false.
        if (app.machine) netplay_begin(app, true);
    };
    h.netplay_join = [&app] {
        if (app.machine) netplay_begin(app, false);
    };
    h.netplay_leave = [&app] {
        if (app.machine) netplay_leave(app);
    };
    h.netplay_status_text = [&app] {
        return app.machine ? netplay_status(app) : std::string("OFF");
    };
    h.netplay_active = [&app] { return app.netplay_active; };
    h.stage_preview = [&app](stage_select::Request const& request, float* w, float* h,
                             int* state) -> SDL_Texture* {
        MenuBackdrops::Shown shown;
        bool ready = false;
        bool failed = false;
        bool const any =
            app.backdrops.stage(request.place, request.level, request.time, shown, &ready, &failed);
        // Written before the early return, so a caller that gets no texture can still tell a
        // picture being made (0) from a failed one (2). Ready wins if both flags are set.
        if (state != nullptr) *state = ready ? 1 : failed ? 2 : 0;
        // The size is left unwritten here, unlike a failed character card, which reports 0 by 0.
        if (!any) return nullptr;
        if (w != nullptr) *w = shown.width;
        if (h != nullptr) *h = shown.height;
        return shown.texture;
    };
    h.character_card = [&app](int character, float* width, float* height) -> SDL_Texture* {
        return character_card(app, character, width, height);
    };
    // --stage starts a stage through the same body as the menu.
    app.start_time_attack = h.start_time_attack;
}

}  // namespace quarvel
