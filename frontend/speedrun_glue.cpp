/*
 * Joins the speedrun tracker held in App to the machine, the notices, the log and the best splits
 * file. Starting by hand, resetting and the step after a game frame each call the tracker, which
 * answers with event bits; kRunEnded leads to speedrun_ended() from all three. That function works
 * from the tracker's last_splits and last_eligible, because a new run may already be going when it
 * is called. Clock values given to the tracker have to share one origin, which speedrun_clock()
 * provides.
 */
#include "frontend/speedrun_glue.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/toast_queue.h"
#include "runtime/livesplit.h"
#include "runtime/log.h"
#include "runtime/speedrun.h"
#include "runtime/tether.h"

namespace quarvel {
namespace {

void speedrun_notice(App& app, std::string const& title, std::string const& body) {
    toast_queue::notice(app.toasts, "SPEEDRUN", title, body, SDL_GetTicks());
}

speedrun::Compare compare_of(Config const& config) {
    return config.speedrun_compare_game ? speedrun::Compare::Game : speedrun::Compare::Real;
}

}  // namespace

// Nanoseconds since SDL started, turned into seconds: 1500000000 gives 1.5.
double speedrun_clock() { return static_cast<double>(SDL_GetTicksNS()) / 1e9; }

void speedrun_start(App& app) {
    std::uint8_t const bits = app.speedrun.start(speedrun_clock(), false);
    // The new run has already begun here. The one it replaced is settled before the new run is
    // announced, so that the messages come in order.
    if ((bits & speedrun::kRunEnded) != 0) speedrun_ended(app);
    unsigned long long const frame = app.machine ? app.machine->frame : 0;
    log_msg(LogLevel::Info, "speedrun", "run started by hand at frame %llu", frame);
    speedrun_notice(app, "RUN STARTED", "");
}

void speedrun_reset(App& app) {
    if ((app.speedrun.reset() & speedrun::kRunEnded) == 0) return;
    speedrun_ended(app);
    speedrun_notice(app, "RUN RESET", "");
}

void speedrun_ended(App& app) {
    speedrun::Tracker const& t = app.speedrun;
    log_msg(LogLevel::Info, "speedrun", "run reset after %zu split(s)", t.last_splits.size());
    speedrun::Compare const compare = compare_of(app.config);
    if (!t.last_eligible || !speedrun::better(t.last_splits, app.best_splits, compare)) return;
    app.best_splits.splits = t.last_splits;
    speedrun::Split const& last = t.last_splits.back();
    std::string const time = compare == speedrun::Compare::Game
                                 ? speedrun::format_game(last.igt_frames)
                                 : speedrun::format_rta(last.rta_ms);
    speedrun_notice(app, "NEW BEST SPLITS",
                    std::to_string(t.last_splits.size()) + " SPLITS, " + time);
    // Scripted runs and an empty path keep the new best in memory only.
    if (app.autotest_frames != 0 || app.best_splits_path.empty()) return;
    std::error_code ignored;  // a folder that cannot be made fails the write below
    std::filesystem::create_directories(std::filesystem::path(app.best_splits_path).parent_path(),
                                        ignored);
    if (!speedrun::save_best(app.best_splits_path, app.best_splits)) {
        log_msg(LogLevel::Warning, "speedrun", "cannot write %s", app.best_splits_path.c_str());
    }
}

void speedrun_step(App& app, double clock) {
    Machine const& machine = *app.machine;
    speedrun::Tracker& t = app.speedrun;
    bool const assisted = app.cheats_on || tether::any(machine) || machine.sorvane_forms != 0;
    // Marked before update(), so that a run ending in this very step already counts as assisted
    // when the tracker closes it.
    if (assisted && t.state == 1) t.assisted = true;
    std::uint8_t const bits = t.update(machine, clock);
    // A run started in this update is marked too.
    if (assisted && t.state == 1) t.assisted = true;
    // Ended is handled before started: if one update reports both, the old splits are settled
    // first and the log reads reset, then start.
    if ((bits & speedrun::kRunEnded) != 0) speedrun_ended(app);
    if ((bits & speedrun::kRunStarted) != 0) {
        log_msg(LogLevel::Info, "speedrun", "run started at frame %llu",
                static_cast<unsigned long long>(machine.frame));
    }
    if ((bits & speedrun::kSplitTaken) != 0 && !t.splits.empty()) {
        speedrun::Split const& s = t.splits.back();
        log_msg(LogLevel::Info, "speedrun",
                "split %zu: %s at frame %llu, level %s, game time %s, real time %s",
                t.splits.size(), s.name.c_str(), static_cast<unsigned long long>(s.frame),
                speedrun::format_game(s.level_frames).c_str(),
                speedrun::format_game(s.igt_frames).c_str(),
                speedrun::format_rta(s.rta_ms).c_str());
    }
    // Published last, so that the block shows the tracker as this update left it.
    livesplit::publish(&machine, t);
}

draw_speedrun::Timer speedrun_timer(speedrun::Tracker const& tracker, double clock) {
    draw_speedrun::Timer timer;
    timer.state = tracker.state;
    timer.time_attack = tracker.time_attack;
    timer.splits = tracker.splits;
    timer.level_timed = tracker.level_timed();
    // State 2 is a stopped timer; the flag stays false when it stopped with no level being timed.
    timer.stopped_in_level = tracker.level_timed() && tracker.state == 2;
    timer.level_name = tracker.level_name();
    timer.level_frames = tracker.level_frames();
    // Real time is the one value here that takes the clock, so it can move on between two game
    // frames while the game time waits for the next update().
    timer.rta_ms = tracker.rta_ms(clock);
    timer.igt_frames = tracker.igt_frames();
    return timer;
}

}  // namespace quarvel
