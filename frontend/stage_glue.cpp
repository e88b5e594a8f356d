/*
 * Moves the single live machine between the title and a game, and runs time attack and level
 * select stages on it. Leaving the title stores a snapshot and sets app.handed_over;
 * return_to_title() copies the snapshot back and clears the flag. A stage start posts its request
 * in the machine, and the follow functions, called as the game runs, notice the end, report it and
 * reopen the menu. The two ghost functions go around each live frame, and ghost_picture() then
 * chooses between the live picture and one with the ghost drawn in.
 */
#include "frontend/stage_glue.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/command_line.h"
#include "frontend/speedrun_glue.h"
#include "frontend/toast_queue.h"
#include "runtime/config.h"
#include "runtime/ghost.h"
#include "runtime/log.h"
#include "runtime/patches.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

// Only start_game() sets app.start_hold to this; the stage starts, the sound test and the return
// to the title set it to 0, so that no leftover hold reaches them.
constexpr std::int32_t kStartHoldPasses = 8;
// A run of more frames than this ran into the level's own limit.
constexpr std::int32_t kLongestRun = 35999;
constexpr char kTimeAttackTag[] = "TIME ATTACK";

// A notice appended as it is, with its own showing time; it replaces nothing.
void add_notice(App& app, std::string const& tag, std::string const& title, std::string const& body,
                std::uint64_t ms) {
    toast_queue::Toast t;
    t.title = title;
    t.body = body;
    t.kind = tag;
    // The expiry is an absolute tick: 6000 ms asked for at tick 10000 ends at 16000.
    t.expires_at = SDL_GetTicks() + ms;
    app.toasts.push_back(std::move(t));
}

// True means refused, with the notice already shown; callers must then return before they touch
// the machine.
bool refuse_in_netplay(App& app) {
    if (!app.netplay_active) return false;
    notice(app, "NETPLAY", "NOT DURING NETPLAY", "DISCONNECT FIRST.");
    return true;
}

// What both stage starts share: back to the title when a game was going, a
// fresh snapshot, the request stored and START pulsed until it is taken.
void common_start(App& app, stage_select::Request const& request) {
    // The return comes first so that the snapshot below shows the title and not the middle of a
    // game. It also clears stage_requested and both stage modes, so the request, and the callers'
    // begin(), have to come after it.
    if (app.handed_over) (void)return_to_title(app);  // no snapshot: start from here
    take_title_snapshot(app);
    Machine& machine = *app.machine;
    machine.stage_request = request;
    machine.stage_requested = true;
    app.handed_over = true;
    app.rewind.clear(false);
    app.rewind_music.clear();
    app.start_hold = 0;
    // 0 begins the START pulse; return_to_title() puts it back to -1.
    app.stage_start_pulse = 0;
}

// Call after common_start(): the return to the title may have set machine.frame back, and the
// event must carry the frame count the stage really starts from.
void add_stage_event(App& app, stage_select::Request const& request) {
    Machine const& machine = *app.machine;
    app.stage_events.push_back({machine.frame, request, machine.wide, machine.wide_bottom,
                                app.config.input_six_button_pad});
}

std::string ghost_folder(App const& app) { return ghost::folder(app.store.root, *app.machine); }

}  // namespace

void notice(App& app, std::string const& tag, std::string const& title, std::string const& body) {
    toast_queue::notice(app.toasts, tag, title, body, SDL_GetTicks());
}

void take_title_snapshot(App& app) {
    if (!app.machine) return;
    // The snapshot is allocated once and overwritten by later calls, so there is only ever one
    // state to return to.
    if (!app.title_snapshot) app.title_snapshot = std::make_unique<Machine>();
    *app.title_snapshot = *app.machine;
    // A copy's maps and device bindings still point into the live machine.
    app.title_snapshot->rebind();
}

// False leaves everything as it was. On success the caller still has to open the menu.
bool return_to_title(App& app) {
    if (!app.title_snapshot || !app.machine) return false;
    Machine& live = *app.machine;
    // Save RAM and its dirty flag outlive the return: the assignment below would put back the
    // older contents and lose what the game saved since the snapshot.
    auto const sram = std::make_unique<std::uint8_t[]>(sizeof live.sram);
    std::memcpy(sram.get(), live.sram, sizeof live.sram);
    bool const sram_dirty = live.sram_dirty;
    std::uint32_t const epoch = live.code_owner_maps.code_epoch;
    std::uint32_t const cache[2] = {live.code_owner_maps.cache_code_writes[0],
                                    live.code_owner_maps.cache_code_writes[1]};

    // Assigned in place, so that pointers and references to the live machine stay valid.
    live = *app.title_snapshot;
    // The copy's bindings point at the snapshot until rebound; this also
    // rebuilds both memory maps.
    live.rebind();

    std::memcpy(live.sram, sram.get(), sizeof live.sram);
    live.sram_dirty = sram_dirty;
    // Code validated against the memory before the copy is checked again.
    CodeOwnerMaps& maps = live.code_owner_maps;
    // One above both counters gives a number neither state has used. With 12 live and 5 in the
    // snapshot the result is 13; going on from the snapshot's 5 would reach 12 again and could
    // match code checked against other memory.
    maps.code_epoch = std::max(epoch, maps.code_epoch) + 1;
    for (int i = 0; i < 2; ++i)
        maps.cache_code_writes[i] = std::max(cache[i], maps.cache_code_writes[i]) + 1;

    app.rewind.clear(false);
    app.rewind_music.clear();
    app.start_hold = 0;
    app.stage_start_pulse = -1;
    live.stage_requested = false;
    app.time_attack.active = false;
    app.level_select.active = false;
    // This also drops the ghost recorder, so a finished run must be taken from it before returning
    // to the title.
    stop_ghost(app);

    // The copy brought the recorder pointer the snapshot was taken with; the current one is
    // attached again and emptied, as its contents belong to the state just replaced.
    live.sprite_recorder = app.sprite_recorder;
    if (app.sprite_recorder) app.sprite_recorder->reset();
    app.handed_over = false;
    return true;
}

// Expects the machine to be at the title: the snapshot is taken without asking handed_over.
void start_game(App& app) {
    if (!app.machine) return;
    take_title_snapshot(app);
    app.handed_over = true;
    app.start_hold = kStartHoldPasses;
}

void front_closed(App& app) {
    // When a start has already handed the machine over, its snapshot must stay; a new one would
    // store a game in progress as the title.
    if (app.handed_over || !app.machine) return;
    take_title_snapshot(app);
    app.handed_over = true;
}

void back_to_title(App& app) {
    if (refuse_in_netplay(app)) return;
    // With no snapshot the game simply goes on and the front menu stays closed.
    if (return_to_title(app)) app.menu.open_front();
}

void sound_test(App& app) {
    if (refuse_in_netplay(app) || !app.machine) return;
    if (app.handed_over) (void)return_to_title(app);  // no snapshot: ask from here
    take_title_snapshot(app);
    // Both fields are set after the snapshot, so that a later return to the title does not ask for
    // the sound test again.
    app.machine->mode_request = 0x40;
    app.machine->mode_subscreen = 4;
    app.handed_over = true;
    app.rewind.clear(false);
    app.rewind_music.clear();
    app.start_hold = 0;
}

void start_time_attack(App& app, stage_select::Request const& request) {
    if (refuse_in_netplay(app) || !app.machine) return;
    common_start(app, request);
    // Needed although return_to_title() clears it too, because common_start() skips that call when
    // the machine is still at the title.
    app.level_select.active = false;
    app.time_attack.begin(request);
    app.run_cheated = false;
    // The true argument makes this a time attack run, where a start by hand passes false. A run
    // that was going is settled at once.
    if ((app.speedrun.start(speedrun_clock(), true) & speedrun::kRunEnded) != 0)
        speedrun_ended(app);
    // Must come before arm(), since it replaces the recorder with an empty one.
    stop_ghost(app);
    app.ghost_recorder.arm(request);
    app.ghost_result_shown = false;
    std::string reason;
    ghost::Ghost chosen;
    std::string path;
    if (ghost::choose(ghost_folder(app), app.config.time_attack_ghost, request, *app.machine,
                      chosen, path, &reason)) {
        // The ghost only waits here; ghost_after_frame() starts it once the stage has begun. The
        // label is its file path, which ghost_picture() needs to put a bad one aside.
        app.ghost = std::move(chosen);
        app.ghost_label = path;
        app.ghost_pending = true;
        log_msg(LogLevel::Info, "ghost", "racing %s (%s)", path.c_str(),
                stage_select::format_time(app.ghost.game_frames).c_str());
    } else if (app.config.time_attack_ghost != ghost::Mode::Off) {
        log_msg(LogLevel::Info, "ghost", "no ghost: %s", reason.c_str());
    }
    add_stage_event(app, request);
}

void start_level_select(App& app, stage_select::Request const& request, bool no_partner) {
    if (refuse_in_netplay(app) || !app.machine) return;
    common_start(app, request);
    app.time_attack.active = false;
    stop_ghost(app);
    // Level select is not timed. A run that was going ends here and may still become the best
    // splits; with none going, no notice appears.
    speedrun_reset(app);
    app.level_select.begin(request, no_partner);
    log_msg(LogLevel::Info, "stage", "level select: place %u level %u%s",
            static_cast<unsigned>(request.place), static_cast<unsigned>(request.level),
            app.level_select.solo ? ", no partner" : "");
    add_stage_event(app, request);
}

// Covers a ghost still waiting as well as one being played. Clearing ghost_pending keeps
// ghost_after_frame() from starting the emptied ghost.
void stop_ghost(App& app) {
    app.ghost_player.stop();
    app.ghost_pending = false;
    app.ghost = ghost::Ghost{};
    app.ghost_recorder = ghost::Recorder{};
}

void ghost_before_frame(App& app) {
    app.ghost_recorder.before_frame(*app.machine);
    // Asked before the live frame, so that both machines run at once.
    if (app.ghost_player.is_active()) app.ghost_player.advance();
}

void ghost_after_frame(App& app) {
    Machine const& machine = *app.machine;
    app.ghost_recorder.after_frame(machine);
    // ghost_picture() reads its camera from this trail, so every frame has to be pushed, with or
    // without a ghost.
    app.camera_trail.push(patches::camera_x(machine), patches::camera_y(machine));
    if (app.autotest_frames != 0 && app.ghost_player.is_active()) {
        ghost::Frame ignored;
        (void)app.ghost_player.latest(ignored, 1000.0);  // a scripted run keeps the ghost in step
    }
    if (app.ghost_pending && app.time_attack.active && !machine.stage_requested) {
        // The stage began this frame: the recorder has just taken its start state.
        app.ghost_pending = false;
        // A ghost that fails to start is not tried again, and the run goes on without it. A
        // started one makes its first advance in the next ghost_before_frame().
        std::string error;
        if (!app.ghost_player.start(machine.rom, std::move(app.ghost), true, &error)) {
            log_msg(LogLevel::Warning, "ghost", "%s: %s", app.ghost_label.c_str(), error.c_str());
        }
        app.ghost = ghost::Ghost{};
    }
}

void follow_time_attack(App& app) {
    Machine& machine = *app.machine;
    if (!app.time_attack.update(machine)) return;
    double const now = speedrun_clock();
    app.speedrun.stop(now);
    std::int32_t const frames = app.time_attack.result;
    // A result of 35999 frames still counts and 36000 does not; a level whose start is not known
    // never counts.
    bool const counts = frames <= kLongestRun && app.time_attack.start_known;
    bool const cheated = app.run_cheated;
    bool new_best = false;
    if (counts && !cheated)
        new_best = record_best(app.config, app.time_attack.request.place,
                               app.time_attack.request.level, frames);
    bool const keep_ghost = counts && !cheated;

    std::string ghost_text;
    ghost::Ghost finished;
    // finish() stands first in the condition so that the recorder is closed for every run, even
    // one that is not kept.
    if (app.ghost_recorder.finish(machine, frames, static_cast<long long>(std::time(nullptr)),
                                  finished) &&
        keep_ghost) {
        std::string const folder = ghost_folder(app);
        ghost::Stored const stored = ghost::store(folder, finished, machine);
        if (stored.last || stored.best) {
            log_msg(LogLevel::Info, "ghost", "run kept as a ghost (%zu bytes)%s",
                    static_cast<std::size_t>(stored.bytes),
                    stored.best ? ", the best with these characters" : "");
        }
        // Every run is written as its stage's last one; a run not written
        // there is not what the next LAST race replays.
        if (!stored.last) {
            log_msg(LogLevel::Warning, "ghost", "cannot write %s: %s",
                    (folder + ghost::last_name(finished.request)).c_str(),
                    stored.best ? "the run is kept only as the best with these characters"
                                : "the run was not kept as a ghost");
        }
        // The run was due as the best of its characters; a best not written
        // is not what the next BEST race replays.
        if (stored.best_tried && !stored.best) {
            log_msg(LogLevel::Warning, "ghost", "cannot write %s: %s",
                    (folder + ghost::best_name(finished.request)).c_str(),
                    stored.last ? "the run is kept only as the stage's last run"
                                : "the run was not kept as a ghost");
        }
        if (stored.best) ghost_text = " Ghost kept.";
    }
    app.ghost_player.stop();
    // record_best() changed the settings in memory only, so the file is written just when there is
    // a new best.
    if (new_best && !app.config.save(app.store.config_file())) {
        log_msg(LogLevel::Warning, "app", "cannot save settings to %s",
                app.store.config_file().c_str());
    }

    std::string title;
    std::string body;
    // The limit is tested first, so in the other branch a run that does not count can only be one
    // without a known start.
    if (frames > kLongestRun) {
        log_msg(LogLevel::Info, "stage", "time attack: over after %d frames%s", frames,
                " (the level's own limit)");
        title = "OUT OF TIME";
        body = "The level's own limit ran out.";
    } else {
        log_msg(LogLevel::Info, "stage", "time attack: over after %d frames%s", frames,
                new_best ? " - a new best" : "");
        if (counts) {
            title = "TIME " + stage_select::format_time(frames);
            if (cheated) {
                body = "Cheats were on: not recorded.";
            } else {
                body = new_best ? "A new best for this stage." : "Not a new best.";
                body += ghost_text;
            }
        } else {
            title = "NO TIME";
            body = "This level does not keep a clock.";
        }
    }
    add_notice(app, kTimeAttackTag, title, body, 6000);
    // A failed write logs its own warning.
    (void)write_recording(app, app.store.root + "SaveData/last_run.txt", frames);
    // Comes last because it overwrites the machine and drops the recorder, both read above.
    if (return_to_title(app)) {
        app.menu.open_front();
        (void)app.menu.show_page("timeattack");  // the page exists in every build
    }
}

void follow_level_select(App& app) {
    if (!app.level_select.update(*app.machine)) return;
    // Logged before the return, which sets the frame count back to the snapshot's.
    log_msg(LogLevel::Info, "stage", "level select: over at frame %llu",
            static_cast<unsigned long long>(app.machine->frame));
    if (return_to_title(app)) {
        app.menu.open_front();
        (void)app.menu.show_page("levelselect");
        notice(app, "LEVEL SELECT", "LEVEL OVER", "Pick the next one, or press BACK.");
    }
}

// Returns the machine's own picture or app.ghost_frame, never a new buffer, so the pointer is good
// only until that buffer is next written or resized. It first acts on the ghost's status, which
// may stop it, and then decides whether to draw it.
std::uint32_t const* ghost_picture(App& app) {
    Machine const& machine = *app.machine;
    std::uint32_t const* live = machine.frame_rgba.data();
    ghost::Player& player = app.ghost_player;
    if (!player.is_active()) return live;
    ghost::Player::Status const status = player.status();
    // The status can stay finished over many calls; the flag, cleared by start_time_attack(),
    // limits the notice to one a run.
    if (status.finished && !app.ghost_result_shown) {
        app.ghost_result_shown = true;
        add_notice(app, kTimeAttackTag, "GHOST " + stage_select::format_time(status.time),
                   "The ghost reached the goal.", 3000);
    }
    // Tested before ended, so that a ghost which has both ended and gone wrong is still discarded
    // and not just stopped.
    if (status.mismatch) {
        log_msg(LogLevel::Warning, "ghost",
                "%s did not replay as recorded (time %d, recorded %d): put aside",
                app.ghost_label.c_str(), status.time, player.replayed().game_frames);
        if (!ghost::discard(app.ghost_label))
            log_msg(LogLevel::Warning, "ghost", "cannot put %s aside", app.ghost_label.c_str());
        notice(app, kTimeAttackTag, "GHOST DISCARDED", "It did not replay as it was recorded.");
        player.stop();
    } else if (status.ended) {
        player.stop();
    } else if (player.behind() > 30 && app.autotest_frames == 0) {
        // Being 30 behind is still accepted and 31 stops the ghost; scripted runs are exempt.
        log_msg(LogLevel::Warning, "ghost",
                "the ghost cannot keep up on this machine (%.1f ms a frame): stopped",
                player.last_frame_ms());
        notice(app, kTimeAttackTag, "GHOST STOPPED", "This device is too slow to run it.");
        player.stop();
    }
    time_attack::Run const& run = app.time_attack;
    // is_active() is asked again because the branches above may have stopped the player. The ghost
    // is also hidden once the live run has reached the goal and while a menu page is open.
    if (!player.is_active() || !run.active || !run.start_known || run.goal ||
        app.menu.page != Menu::Page::none)
        return live;
    ghost::Frame frame;
    // With no ghost frame ready the live picture is shown alone for this call, and the ghost stays
    // active.
    if (!player.latest(frame, 8.0) || !frame.valid) return live;
    // compose() draws into a copy, so the machine's own picture stays free of the ghost.
    app.ghost_frame.assign(machine.frame_rgba.begin(), machine.frame_rgba.end());
    int camera_x = 0;
    int camera_y = 0;
    app.camera_trail.get(camera_x, camera_y);
    (void)ghost::compose(app.ghost_frame.data(), Machine::kFrameWidth, machine.out_width,
                         machine.out_height, machine.margin, frame, camera_x, camera_y);
    return app.ghost_frame.data();
}

}  // namespace quarvel
