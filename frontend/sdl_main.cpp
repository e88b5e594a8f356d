// The program: one run from SDL's start to its end. Builds the application
// record, the user folder, the settings, the window and the machine around
// the chosen ROM, runs the main loop and shuts everything down in order.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include "frontend/app.h"
#include "frontend/audio_out.h"
#include "frontend/command_line.h"
#include "frontend/error_box.h"
#include "frontend/events.h"
#include "frontend/game_frame.h"
#include "frontend/main_loop.h"
#include "frontend/menu_hooks.h"
#include "frontend/mods_glue.h"
#include "frontend/netplay_glue.h"
#include "frontend/sdl_rom_import.h"
#include "frontend/sdl_setup.h"
#include "frontend/search_dirs.h"
#include "frontend/update_notice.h"
#include "quarvel_icon.h"
#include "runtime/livesplit.h"
#include "runtime/log.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/rom.h"
#include "runtime/setup.h"
#include "runtime/speedrun.h"
#include "runtime/stage_select.h"

namespace {

namespace fs = std::filesystem;
using quarvel::App;
using quarvel::LogLevel;
using quarvel::log_msg;

constexpr char kTitle[] = "Tarrows' Quarvel Recompiled";
constexpr char kPrefName[] = "QuarvelRecompiled";

fs::path to_path(std::string const& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string user_folder_of(std::string const& user_dir) {
    if (user_dir.empty()) {
        char* pref = SDL_GetPrefPath(kPrefName, kPrefName);
        if (pref == nullptr) return "./";
        std::string folder = pref;
        SDL_free(pref);
        return folder;
    }
    std::string folder = user_dir;
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    std::error_code ignored;  // the save store and the writers report what then fails
    fs::create_directories(to_path(folder), ignored);
    return folder;
}

enum class RomChoice { Chosen, NoRom, Closed };

// Picks the installed copy to run, installing a named file first.
RomChoice choose_rom(App& app, std::vector<std::string> const& args, std::string const& user_folder,
                     std::string& chosen) {
    std::string const installed = quarvel::setup::installed_rom_path(user_folder);
    std::string candidate = quarvel::rom_path_argument(args);
    if (candidate.empty()) {
        std::error_code ec;
        bool const present = fs::exists(fs::symlink_status(to_path(installed), ec));
        candidate = present ? installed : app.config.game_rom_path;
    }
    std::string error;
    if (candidate == installed && quarvel::setup::is_installed(user_folder, "")) {
        chosen = candidate;
        return RomChoice::Chosen;
    }
    if (!candidate.empty()) {
        std::string installed_path;
        if (quarvel::install_rom_file(candidate, user_folder, &installed_path, &error)) {
            chosen = installed_path;
            return RomChoice::Chosen;
        }
    }
    if (app.autotest_frames != 0) {
        std::fprintf(stderr, "no usable ROM: %s\n", error.c_str());
        return RomChoice::NoRom;
    }
    chosen = quarvel::run_setup_screen(
        app.window, app.renderer, user_folder,
        quarvel::rom_search_dirs(quarvel::search_folders(user_folder)), error);
    return chosen.empty() ? RomChoice::Closed : RomChoice::Chosen;
}

// The built-in 64 x 64 picture as the window's icon; a failure only leaves
// the window without one.
void set_window_icon(SDL_Window* window) {
    constexpr int kIconSide = 64;
    if (quarvel::embedded::kWindowIconSize != kIconSide * kIconSide * 4) return;
    // SDL only reads the pixels: the surface is destroyed before returning.
    SDL_Surface* const icon = SDL_CreateSurfaceFrom(
        kIconSide, kIconSide, SDL_PIXELFORMAT_RGBA32,
        const_cast<std::uint8_t*>(quarvel::embedded::kWindowIcon), kIconSide * 4);
    if (icon == nullptr) return;
    (void)SDL_SetWindowIcon(window, icon);
    SDL_DestroySurface(icon);
}

// The SDL objects start-up made, released before SDL itself.
void release_sdl(App& app) {
    if (app.audio_stream != nullptr) SDL_DestroyAudioStream(app.audio_stream);
    app.audio_stream = nullptr;
    for (SDL_Gamepad* pad : app.gamepads) SDL_CloseGamepad(pad);
    app.gamepads.clear();
    // Its textures go before the renderer that made them.
    app.backdrops.shutdown();
    if (app.game_texture != nullptr) SDL_DestroyTexture(app.game_texture);
    app.game_texture = nullptr;
    // The kit's fonts and textures belong to the renderer and the font engine.
    app.ui.shutdown();
    if (app.renderer != nullptr) SDL_DestroyRenderer(app.renderer);
    app.renderer = nullptr;
    if (app.window != nullptr) SDL_DestroyWindow(app.window);
    app.window = nullptr;
    SDL_Quit();
}

// Points the menu's pictures at the ROM in use. A scripted run first waits,
// up to a minute each, for a zone picture and for the stage picture of a
// showcase page, so that its pictures do not depend on the worker's speed.
void start_backdrops(App& app, std::string const& user_folder, bool autotest) {
    app.backdrops.configure(app.machine->rom, user_folder + "Cache/Backdrops/");
    app.backdrops.choose(app.config.menu_backdrop_zone());
    if (!autotest || app.ui.engine == nullptr) return;
    bool const zones = app.config.video_menu_background != "Plain";
    quarvel::MenuBackdrops::Shown shown;
    if (zones) {
        std::uint64_t const until = SDL_GetTicks() + 60'000;
        while (!app.backdrops.current(shown) && SDL_GetTicks() < until) {
            app.backdrops.update(app.renderer, true, true);
            SDL_Delay(20);
        }
    }
    std::string const page = app.menu.page_name();
    if (page != "timeattack" && page != "levelselect") return;
    bool const attack = page == "timeattack";
    auto const place = static_cast<std::uint16_t>(attack ? app.config.time_attack_place
                                                         : app.config.level_select_place);
    auto const level = static_cast<std::uint16_t>(attack ? app.config.time_attack_level
                                                         : app.config.level_select_level);
    auto const time = static_cast<std::uint16_t>(attack ? app.config.time_attack_time
                                                        : app.config.level_select_time);
    std::uint64_t const until = SDL_GetTicks() + 60'000;
    while (SDL_GetTicks() < until) {
        bool ready = false;
        bool failed = false;
        if ((app.backdrops.stage(place, level, time, shown, &ready, &failed) && ready) || failed)
            break;
        app.backdrops.update(app.renderer, zones, true);
        SDL_Delay(20);
    }
}

// Warns about every bound key name that SDL does not know.
void check_key_bindings(quarvel::Config const& config) {
    int player = 1;
    for (auto const* keys : {&config.input_keys, &config.input_keys2}) {
        for (auto const& [action, key] : *keys) {
            if (SDL_GetScancodeFromName(key.c_str()) == SDL_SCANCODE_UNKNOWN) {
                log_msg(LogLevel::Warning, "input",
                        "player %d: \"%s\" is not a key name, so %s is unbound", player,
                        key.c_str(), action.c_str());
            }
        }
        ++player;
    }
}

int install_only(App& app, quarvel::StartOptions const& options, std::string const& user_folder,
                 std::string const& config_path) {
    std::string installed;
    std::string error;
    if (!quarvel::install_rom_file(options.install_file, user_folder, &installed, &error)) {
        std::fprintf(stderr, "install failed: %s\n", error.c_str());
        SDL_Quit();
        return 1;
    }
    quarvel::Rom rom;
    (void)rom.load(installed);  // the install verified it; a failure only leaves the digest empty
    app.config.game_rom_sha1 = rom.sha1;
    app.config.game_installed = true;
    app.config.game_rom_path = installed;
    (void)app.config.save(config_path);  // the installed copy is what counts
    std::fprintf(stdout, "installed %s (%s)\n", installed.c_str(), rom.sha1.c_str());
    std::fflush(stdout);
    SDL_Quit();
    return 0;
}

// SDL with the hints that must come before it.
bool start_sdl() {
    SDL_SetHint("SDL_ORIENTATIONS", "LandscapeLeft LandscapeRight");
    SDL_SetHint("SDL_ANDROID_TRAP_BACK_BUTTON", "1");
    if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

// The save store in the user folder and the settings from its file, which
// is written with the defaults when there is none; returns its path. A file
// that is there but cannot be read is left alone for the whole run.
std::string load_settings(App& app, std::string const& user_folder) {
    app.store = quarvel::SaveStore(user_folder);
    std::string config_path = app.store.config_file();
    std::string error;
    if (!app.config.load(config_path, &error)) {
        if (!error.empty()) {
            log_msg(LogLevel::Warning, "app",
                    "%s; the run goes on with the default settings and leaves the file as it is",
                    error.c_str());
        } else {
            (void)app.config.save(config_path);  // a run without a settings file still runs
        }
    }
    return config_path;
}

// The window with its icon, the renderer and the drawing kit; on a failure
// what was made is released with SDL.
bool open_window(App& app) {
    auto const [width, height] =
        quarvel::initial_window_size(app.config, quarvel::largest_display());
    app.window = SDL_CreateWindow(kTitle, width, height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (app.window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    set_window_icon(app.window);
    app.renderer = SDL_CreateRenderer(app.window, nullptr);
    if (app.renderer == nullptr) {
        std::fprintf(stderr, "SDL_CreateRenderer: %s\n", SDL_GetError());
        release_sdl(app);
        return false;
    }
    SDL_SetRenderVSync(app.renderer, app.config.video_vsync ? 1 : 0);
    char const* renderer_name = SDL_GetRendererName(app.renderer);
    log_msg(LogLevel::Info, "app", "renderer: %s", renderer_name != nullptr ? renderer_name : "");
    if (!app.ui.init(app.renderer))
        log_msg(LogLevel::Warning, "app", "no UI font; the menu is unavailable");
    return true;
}

// The menu's hooks and settings, the update check, and the front page or
// the page the command line asks for.
void prepare_menu(App& app, quarvel::StartOptions const& options, bool mods_on, bool autotest) {
    quarvel::fill_menu_hooks(app, mods_on);
    app.menu.config = &app.config;
    app.menu.fade_enabled = true;
    // A scripted run's fade counts its frames (the loop moves the count on).
    if (autotest) app.menu.fade_frames = 0;
    app.start_time_attack = app.menu.hooks.start_time_attack;

    if (!app.latest_version_arg.empty()) {
        app.update_answer = std::make_shared<App::UpdateAnswer>();
        app.update_answer->done = true;
        app.update_answer->tag = app.latest_version_arg;
    } else if (app.config.game_check_for_updates && !autotest) {
        quarvel::start_update_check(app);
    }

    app.menu.open_front();
    // The front page's START GAME is what hands the game to the player; a
    // build whose menu cannot open hands it over from the start, so that
    // save states and rewind are not refused for good.
    if (!app.menu.is_open()) app.handed_over = true;
    if (!options.menu_page.empty() && !app.menu.show_page(options.menu_page)) {
        log_msg(LogLevel::Warning, "app",
                "--menu: unknown page '%s' (front, main, options, video, sound, input, extras, "
                "gameplay, controls, "
                "cheats, awards, music, timeattack, levelselect)",
                options.menu_page.c_str());
    }
}

// The machine around the chosen ROM, which the settings then name, reset
// after the mods' patches with its battery RAM loaded; false (after saying
// why in a box) when the ROM cannot be loaded.
bool start_machine(App& app, std::string const& rom_path, std::string const& config_path,
                   bool mods_on, bool autotest) {
    app.machine = std::make_unique<quarvel::Machine>();
    std::string error;
    if (!app.machine->load_rom(rom_path, &error)) {
        quarvel::show_error_box(app.window, kTitle, error);
        return false;
    }
    app.config.game_installed = true;
    app.config.game_rom_sha1 = app.machine->rom.sha1;
    app.config.game_rom_path = rom_path;
    if (!app.config.save(config_path)) {
        log_msg(LogLevel::Warning, "setup", "cannot save ROM settings to %s", config_path.c_str());
    }
    app.machine->six[0] = app.config.input_six_button_pad;
    app.machine->six[1] = app.config.input_six_button_pad;
    check_key_bindings(app.config);

    // Patches and stat edits change the image before the machine first runs it.
    if (mods_on) quarvel::apply_rom_patches(app);
    app.machine->reset();
    if (!autotest) (void)app.store.load_sram(*app.machine);  // no file yet is the usual first run
    return true;
}

// What the menu reads from the ROM: the place and character names and the
// music list.
void read_menu_assets(App& app) {
    app.speedrun.place_names = quarvel::stage_select::place_names(app.machine->rom);
    app.menu.character_names = quarvel::stage_select::character_names(app.machine->rom);
    // A stage page opened by --menu before the ROM was read takes the names now.
    if (app.menu.showcase.place != nullptr) app.menu.set_page(app.menu.page);
    app.menu.music_tracks = quarvel::jukebox::track_list(app.machine->rom, nullptr);
    // A music page shown from the command line picks up the list.
    if (app.menu.page_name() == "music") (void)app.menu.show_page("music");
}

// The speedrun's best splits and the LiveSplit block, the translated code,
// the mods, and the game's font and ring picture.
void start_game_features(App& app, quarvel::StartOptions const& options,
                         std::string const& user_folder, bool mods_on, bool autotest) {
    quarvel::Rom const& rom = app.machine->rom;
    app.best_splits_path = quarvel::speedrun::best_path(
        user_folder, rom.patched_sha1.empty() ? rom.sha1 : rom.patched_sha1);
    // No best yet is the usual first run; one that cannot be read is kept
    // from every save of this run.
    std::string error;
    if (!autotest && !quarvel::speedrun::load_best(app.best_splits_path, app.best_splits, &error) &&
        !error.empty()) {
        log_msg(LogLevel::Warning, "speedrun",
                "%s; the run goes on with no best splits and leaves the file as it is",
                error.c_str());
    }
    quarvel::livesplit::publish(app.machine.get(), app.speedrun);
    quarvel::RecompInstall const execution = quarvel::install_recompiled_code(
        *app.machine, !options.interp && app.config.debug_use_recompiled_code);
    log_msg(LogLevel::Info, "app", "execution: %s", execution.text.c_str());
    app.recompiled = execution.native;
    if (mods_on) quarvel::load_mods(app, false);
    // A mods or music page shown from the command line lists what was loaded.
    if (std::string const page = app.menu.page_name(); page == "mods" || page == "music")
        (void)app.menu.show_page(page);
    quarvel::install_menu_art(app);
}

// The game picture's texture, the window mode and the sound as the
// settings ask, the touch controls, and a netplay session the command line
// asks for.
void start_output(App& app) {
    app.game_texture =
        SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                          quarvel::Machine::kFrameWidth, quarvel::Machine::kFrameHeight);
    if (app.game_texture != nullptr) {
        SDL_SetTextureScaleMode(app.game_texture, app.config.video_filter_linear
                                                      ? SDL_SCALEMODE_LINEAR
                                                      : SDL_SCALEMODE_NEAREST);
    }
    quarvel::apply_window_mode(app);
    quarvel::apply_sound_setting(app);
    app.touch_visible = app.config.input_touch_controls == quarvel::kTouchOn;
    if (app.netplay_host_port > 0) {
        app.config.netplay_port = app.netplay_host_port;
        quarvel::netplay_begin(app, true);
    } else if (!app.netplay_join.empty()) {
        app.config.netplay_address = app.netplay_join;
        quarvel::netplay_begin(app, false);
    }
}

// After the loop: the joiner's own game and battery RAM come back before
// anything is stored; then battery RAM, settings and the recording.
void finish_run(App& app, std::string const& config_path, bool autotest) {
    quarvel::netplay_leave(app);
    if (!autotest) {
        if (app.machine->sram_dirty)
            (void)app.store.store_sram(*app.machine);  // kept dirty for the next try
        (void)app.config.save(config_path);            // the run is over either way
    }
    if (!app.record_path.empty())
        (void)quarvel::write_recording(app, app.record_path, -1);  // it logs a failure
    release_sdl(app);
}

int run(int argc, char** argv) {
#ifdef SIGXFSZ
    // A write past the file-size limit then fails like any other failed write
    // (the old file kept, the failure reported) instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    App app;
    if (!start_sdl()) return 1;

    std::vector<std::string> const args(argv, argv + (argc > 0 ? argc : 0));
    quarvel::StartOptions options;
    quarvel::read_first_pass(args, options);
    std::string const user_folder = user_folder_of(options.user_dir);
    std::string const config_path = load_settings(app, user_folder);
    if (!options.install_file.empty()) return install_only(app, options, user_folder, config_path);

    quarvel::read_second_pass(app, args, options);
    bool const autotest = app.autotest_frames != 0;
    if (!open_window(app)) return 1;
    bool const mods_on = !autotest || !app.mods_dir.empty();
    prepare_menu(app, options, mods_on, autotest);

    std::string rom_path;
    switch (choose_rom(app, args, user_folder, rom_path)) {
        case RomChoice::Chosen: break;
        case RomChoice::NoRom: release_sdl(app); return 1;
        case RomChoice::Closed: release_sdl(app); return 0;
    }
    if (!start_machine(app, rom_path, config_path, mods_on, autotest)) {
        release_sdl(app);
        return 1;
    }
    read_menu_assets(app);
    start_game_features(app, options, user_folder, mods_on, autotest);
    start_backdrops(app, user_folder, autotest);
    if (app.config.achievements_enabled) {
        quarvel::load_awards(
            app, quarvel::find_asset(quarvel::search_folders(user_folder), "achievements.ini"));
    }
    start_output(app);

    quarvel::run_main_loop(app);
    finish_run(app, config_path, autotest);
    return 0;
}

}  // namespace

int SDL_main(int argc, char** argv) { return run(argc, argv); }

// Where SDL's main header supplies no entry of its own, it is this one.
#if !defined(SDL_MAIN_NEEDED) && !defined(SDL_MAIN_AVAILABLE)
int main(int argc, char** argv) { return SDL_RunApp(argc, argv, SDL_main, nullptr); }
#endif
