#include "frontend/menu_hooks.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/events.h"
#include "frontend/netplay_glue.h"
#include "frontend/search_dirs.h"
#include "frontend/speedrun_glue.h"
#include "frontend/stage_glue.h"
#include "frontend/state_slots.h"
#include "frontend/update_check.h"
#include "runtime/log.h"

namespace quarvel {

void open_jukebox(App& app) {
    if (app.jukebox_open || app.netplay_active || !app.machine) return;
    Machine& live = *app.machine;
    app.jukebox.begin(live.rom, &app.music_mods, app.recompiled, &app.sample_mods);
    app.jukebox.tracks = jukebox::track_list(live.rom, nullptr);
    app.jukebox_open = true;
    // No game sound plays after the switch.
    live.audio.clear();
    if (app.audio_stream != nullptr) (void)SDL_ClearAudioStream(app.audio_stream);
    log_msg(LogLevel::Info, "music", "music player opened (%s); the game is held",
            app.jukebox.native ? "recompiled" : "interpreted");
}

// FIXME: `mods_on` selects the mods' slots, which come with the mods.
void fill_menu_hooks(App& app, bool /*mods_on*/) {
    Menu::Hooks& h = app.menu.hooks;
    h.apply_video = [&app] { apply_video_settings(app); };
    h.quit = [&app] { app.running = false; };
    h.start_game = [&app] { start_game(app); };
    h.sound_test = [&app] { sound_test(app); };
    h.back_to_title = [&app] { back_to_title(app); };
    h.gamepad_count = [&app] { return static_cast<int>(app.gamepads.size()); };
    h.gamepad_name = [&app](int index) -> std::string {
        if (index < 0 || static_cast<std::size_t>(index) >= app.gamepads.size()) return {};
        char const* name = SDL_GetGamepadName(app.gamepads[static_cast<std::size_t>(index)]);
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
        app.achievements.reset_progress();
        std::error_code ignored;  // a missing file is no error; one that stays is left
        std::filesystem::remove(achievements_progress_path(app.store.root), ignored);
    };
    // FIXME: sprite export fills this slot with the 32X sprite replacement.
    h.export_sprites = [] {};
    h.start_time_attack = [&app](stage_select::Request const& request) {
        start_time_attack(app, request);
    };
    h.start_level_select = [&app](stage_select::Request const& request, bool no_partner) {
        start_level_select(app, request, no_partner);
    };
    h.front_closed = [&app] { front_closed(app); };
    h.end_intro = [&app] {
        if (app.machine && !app.handed_over && !app.netplay_active && app.intro_skip < 0)
            app.intro_skip = 0;
    };
    h.save_slot = [&app](int slot) { save_state(app, slot); };
    h.load_slot = [&app](int slot) { load_state(app, slot); };
    h.slot_caption = [&app](int slot) {
        return app.machine ? state_info(app, slot) : std::string();
    };
    h.states_refusal = [&app] { return app.machine ? states_locked(app) : std::string(); };
    // FIXME: the pack list, its changes and previews come with the mods.
    h.mod_packs = []() -> std::vector<mod_packs::Pack>* { return nullptr; };
    h.update_mods_changed = [] {};
    h.reload_mods = [] {};
    h.mods_changed = [] { return false; };
    h.mod_preview = [](mod_packs::Pack const&, float*, float*) -> SDL_Texture* { return nullptr; };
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
    h.music_status = [&app] { return app.jukebox.status(); };
    h.track_has_mod = [&app](std::uint8_t track) { return app.music_mods.has(track); };
    h.music_keys = [&app]() -> jukebox::Keys const* {
        return app.jukebox_open && app.jukebox.status().booted ? &app.jukebox.keys : nullptr;
    };
    h.start_run = [&app] {
        if (app.machine) speedrun_start(app);
    };
    h.reset_run = [&app] {
        if (app.machine) speedrun_reset(app);
    };
    h.netplay_host = [&app] {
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
    // FIXME: stage previews and character cards come with the front-end menus.
    h.stage_preview = [](stage_select::Request const&, float*, float*, int*) -> SDL_Texture* {
        return nullptr;
    };
    h.character_card = [](int, float*, float*) -> SDL_Texture* { return nullptr; };
    // --stage starts a stage through the same body as the menu.
    app.start_time_attack = h.start_time_attack;
}

}  // namespace quarvel
