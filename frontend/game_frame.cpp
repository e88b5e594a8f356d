#include "frontend/game_frame.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <SDL3/SDL.h>

#include "frontend/input.h"
#include "frontend/search_dirs.h"
#include "frontend/speedrun_glue.h"
#include "frontend/stage_glue.h"
#include "frontend/state_slots.h"
#include "runtime/cheats.h"
#include "runtime/config.h"
#include "runtime/log.h"
#include "runtime/tether.h"
#include "runtime/title_hold.h"
#include "runtime/volumes.h"

namespace quarvel {
namespace game_frame {

std::uint16_t scripted_presses(std::vector<App::Press> const& presses, std::uint64_t frame) {
    std::uint16_t bits = 0;
    for (App::Press const& press : presses) {
        // Written as a difference so that a huge duration cannot wrap the end.
        if (frame >= press.frame && frame - press.frame < press.duration) bits |= press.pad;
    }
    return bits;
}

std::uint16_t stage_start_pulse(std::int32_t& counter, bool stage_requested,
                                std::int32_t mode_request) {
    if (counter < 0) return 0;
    if (!stage_requested && mode_request < 0) {
        counter = -1;
        return 0;
    }
    if (counter > kPulseLimit) {
        log_msg(LogLevel::Warning, "stage",
                "the game has not come back to its mode dispatcher; the stage is still waiting");
        counter = -1;
        return 0;
    }
    std::uint16_t const bits = counter % 24 <= 5 ? kPadStart : 0;
    ++counter;
    return bits;
}

std::uint16_t intro_skip_pulse(std::int32_t& counter, bool handed_over, bool before_title) {
    if (counter < 0) return 0;
    if (handed_over || !before_title || counter > kPulseLimit) {
        counter = -1;
        return 0;
    }
    std::uint16_t const bits = counter % 24 <= 5 ? kPadStart : 0;
    ++counter;
    return bits;
}

LobbyChoice lobby_choice(Config const& config, bool time_attack, bool level_select) {
    if (config.lobby_shortcuts && !time_attack && !level_select)
        return {config.lobby_partner, config.lobby_time};
    return {};
}

TetherChoice tether_choice(Config const& config, bool solo, bool time_attack) {
    // A time-attack run always plays with the game's own tether.
    if (time_attack) return {};
    std::int32_t const strength = std::clamp(config.tether_strength, 0, 2);
    if (solo) return {strength, 2};
    std::int32_t const partner =
        config.tether_partner == 1 || config.tether_partner == 2 ? config.tether_partner : 0;
    return {strength, partner};
}

}  // namespace game_frame

namespace {

// The scripted frames: music-player frames count, so scripts keep time
// while the player holds the game.
std::uint64_t scripted_frames(App const& app) { return app.machine->frame + app.jukebox_frames; }

// Hook points of the game features. The glue of most of them (cheats, title
// hold, ghosts, time attack, level select, the speedrun timer and its
// published block, awards) is not in this build; each step stays where the
// frame's order puts it.

// Title hold is in effect until the game is handed over, and never in
// netplay; each change is recorded once.
void title_hold_step(App& app) {
    Machine& machine = *app.machine;
    if (!app.handed_over && !app.netplay_active) {
        if (app.title_hold_state == 0) {
            app.title_hold_state = 1;
            app.title_hold_events.push_back({machine.frame, 1});
        }
        (void)title_hold::apply(machine);  // whether it held this frame is not needed here
    } else if (app.title_hold_state == 1) {
        app.title_hold_state = 0;
        app.title_hold_events.push_back({machine.frame, 0});
    }
}

// The settings' music and effects levels into the machine's voices.
void sound_levels_step(App& app) {
    audio::set_music_and_effect_levels(
        *app.machine, static_cast<float>(app.config.audio_music_volume) / 100.0f,
        static_cast<float>(app.config.audio_effects_volume) / 100.0f);
}

// Replacement music and drum samples mixed into the frame's sound from
// 16-bit sample `first_sample` of the machine's audio buffer on. The music's
// level is a share of the music volume, in percent (58 with the defaults).
void replacement_audio_step(App& app, std::size_t first_sample) {
    app.music_mods.level =
        app.config.audio_music_volume * app.config.audio_mod_music_volume * 7 / 300;
    app.music_mods.after_frame(*app.machine, first_sample);
    app.sample_mods.after_frame(*app.machine, first_sample);
}

bool game_before_title(Machine const& machine) { return title_hold::before_title(machine); }

// Saves the award progress. The first failed save of a file in the run is
// named in a warning; later ones are tried again with each unlock or change
// but not named again. A file kept from saves because it could not be read
// was named at start-up.
void save_awards(App& app) {
    std::string const path = achievements_progress_path(app.store.root);
    if (app.achievements.save_progress(path) || path == app.achievements.unreadable_progress)
        return;
    if (app.awards_unsaved.insert(path).second)
        log_msg(LogLevel::Warning, "achievements", "cannot write %s", path.c_str());
}

// Award conditions after the frame. Cheats, a tether option, the gem forms
// and a level-select session suspend them; the first suspended frame forgets
// the previous values, so no condition compares across the stretch.
void awards_step(App& app) {
    if (!app.awards_ready) return;
    Machine const& machine = *app.machine;
    if (app.cheats_on || tether::any(machine) || machine.sorvane_forms != 0 ||
        app.level_select.active) {
        if (!app.awards_suspended) {
            app.achievements.forget_previous();
            app.awards_suspended = true;
        }
        return;
    }
    app.awards_suspended = false;
    app.achievements.update(
        machine, [&app](achievements::Achievement const& award) { award_unlocked(app, award); });
    if (app.achievements.progress_dirty) {
        app.achievements.progress_dirty = false;
        save_awards(app);
    }
}

// A snapshot every second game frame, within the budget and cap.
void rewind_snapshot_step(App& app) {
    Machine const& machine = *app.machine;
    if (!app.config.extras_rewind || !state_refusal(app).empty() || machine.frame % 2 != 0) return;
    app.rewind.set_budget(game_frame::kRewindBudget);
    app.rewind.set_max_snapshots(game_frame::kRewindSnapshots);
    app.rewind.push(machine);
    app.rewind_music[machine.frame] = app.music_mods.save_position();
    std::uint64_t const oldest = app.rewind.oldest_frame();
    std::erase_if(app.rewind_music, [oldest](auto const& entry) { return entry.first < oldest; });
}

}  // namespace

void apply_cheats(App& app) {
    std::vector<cheats::Write> writes;
    for (cheats::Cheat const& cheat : cheats::builtin()) {
        if (app.config.cheats_enabled.contains(cheat.id)) {
            writes.insert(writes.end(), cheat.writes.begin(), cheat.writes.end());
        }
    }
    // A refused code text adds nothing; the cheats page shows it as invalid.
    if (!app.config.cheats_codes.empty())
        (void)cheats::parse_codes(app.config.cheats_codes, writes);
    app.cheats_on = !writes.empty();
    // A running time-attack run stays marked until the next run begins.
    if (app.cheats_on && app.time_attack.active) app.run_cheated = true;
    cheats::apply(*app.machine, writes);
}

void load_awards(App& app, std::string const& definitions_path) {
    if (!app.config.achievements_enabled) return;
    std::string error;
    bool const loaded = definitions_path.empty()
                            ? app.achievements.load_definitions_text(
                                  std::string(reinterpret_cast<char const*>(achievements_ini),
                                              achievements_ini_len),
                                  &error)
                            : app.achievements.load_definitions(definitions_path, &error);
    if (!loaded) {
        log_msg(LogLevel::Warning, "achievements", "%s", error.c_str());
        return;
    }
    std::error_code ignored;  // a folder that cannot be made shows as a failed save
    std::filesystem::create_directories(app.store.root + "SaveData/", ignored);
    // No progress file yet is the usual first run; one that cannot be read
    // is kept from every save until RESET AWARDS removes it, so its awards
    // are not lost.
    std::string const progress = achievements_progress_path(app.store.root);
    std::string unread;
    if (!app.achievements.load_progress(progress, &unread) && !unread.empty()) {
        log_msg(LogLevel::Warning, "achievements",
                "%s; the run goes on with no awards earned and leaves the file as it is",
                unread.c_str());
    }
    app.awards_ready = true;
    log_msg(LogLevel::Info, "achievements", "%zu definitions, %d/%d points already earned",
            app.achievements.achievements.size(), app.achievements.points_earned(),
            app.achievements.points_total());
}

void award_unlocked(App& app, achievements::Achievement const& award) {
    toast_queue::award(app.toasts, award.title, award.description, award.points, award.icon,
                       SDL_GetTicks());
    // Every unlock is on disk before the next frame.
    save_awards(app);
}

void send_scripted_keys(App& app) {
    std::uint64_t const now = scripted_frames(app);
    for (App::ScriptedKey& key : app.scripted_keys) {
        if (key.sent || key.frame > now) continue;
        key.sent = true;
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.type = SDL_EVENT_KEY_DOWN;
        event.key.key = key.keycode;
        event.key.down = true;
        (void)SDL_PushEvent(&event);
    }
}

void run_game_frame(App& app, std::uint16_t const pads[2]) {
    Machine& machine = *app.machine;
    send_scripted_keys(app);
    std::uint16_t const presses = game_frame::scripted_presses(app.presses, machine.frame);
    std::uint16_t const stage = game_frame::stage_start_pulse(
        app.stage_start_pulse, machine.stage_requested, machine.mode_request);
    std::uint16_t const intro =
        game_frame::intro_skip_pulse(app.intro_skip, app.handed_over, game_before_title(machine));
    std::uint16_t const player1 = static_cast<std::uint16_t>(presses | pads[0] | stage | intro);
    machine.pads[0] = player1;
    machine.pads[1] = pads[1];
    app.recorded_inputs.push_back(static_cast<std::uint32_t>(player1) |
                                  static_cast<std::uint32_t>(pads[1]) << 16);

    apply_cheats(app);

    bool const time_attack = app.time_attack.active;
    game_frame::LobbyChoice const lobby =
        game_frame::lobby_choice(app.config, time_attack, app.level_select.active);
    if (machine.lobby_partner != lobby.partner || machine.lobby_time != lobby.time) {
        machine.lobby_partner = lobby.partner;
        machine.lobby_time = lobby.time;
        app.lobby_events.push_back({machine.frame, lobby.partner, lobby.time});
    }
    bool const solo =
        (app.level_select.active && app.level_select.solo) || machine.lobby_partner == -2;
    game_frame::TetherChoice const tether =
        game_frame::tether_choice(app.config, solo, time_attack);
    if (machine.tether_strength != tether.strength || machine.tether_partner != tether.partner) {
        machine.tether_strength = static_cast<std::uint8_t>(tether.strength);
        machine.tether_partner = static_cast<std::uint8_t>(tether.partner);
        app.tether_events.push_back({machine.frame, tether.strength, tether.partner});
    }
    machine.sorvane_forms =
        app.config.mods_order.builtin_on.contains("sorvane_forms") && !time_attack;

    title_hold_step(app);
    sound_levels_step(app);
    std::size_t const first_sample = machine.audio.size();
    ghost_before_frame(app);
    (void)machine.run_frame();
    ghost_after_frame(app);
    replacement_audio_step(app, first_sample);
    follow_time_attack(app);
    follow_level_select(app);
    speedrun_step(app, speedrun_clock());
    rewind_snapshot_step(app);
    awards_step(app);
}

void run_rewind_step(App& app) {
    if (!app.rewind.has_current()) return;
    Machine& machine = *app.machine;
    // At the oldest snapshot the machine is put back to it all the same.
    (void)app.rewind.step_back(machine);
    auto const music = app.rewind_music.find(machine.frame);
    if (music != app.rewind_music.end()) app.music_mods.load_position(music->second);
    // No award condition compares across the jump.
    app.achievements.forget_previous();
    machine.pads[0] = 0;
    machine.pads[1] = 0;
    (void)machine.run_frame();
    // A rewind step is silent and asks for no replacement music.
    machine.audio.clear();
    machine.music_requests.clear();
}

void run_music_player_frame(App& app) {
    Config const& config = app.config;
    app.jukebox.set_levels(static_cast<float>(config.audio_music_volume) / 100.0f,
                           static_cast<float>(config.audio_effects_volume) / 100.0f,
                           config.audio_music_volume * config.audio_mod_music_volume * 7 / 300);
    app.jukebox.run_frames(1, app.jukebox_samples);
    ++app.jukebox_frames;
    send_scripted_keys(app);
}

}  // namespace quarvel
