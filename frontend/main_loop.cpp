/*
 * Drives the front end one pass at a time until `app.running` turns false. run_pass settles menu,
 * music player and text input first, waits for the clock, then polls events and builds the pad
 * words, so input is read after the wait and not before it. The pass's frames then come from a
 * network session that owns the machine or from `emulate`, which picks music player, rewind or
 * game for each one. Sound, battery RAM and drawing follow, so they see the state those frames
 * left. `LoopState::owed` links the passes: `pace` adds elapsed ticks and the frames due take
 * whole periods off.
 */
#include "frontend/main_loop.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include <SDL3/SDL.h>

#include "frontend/audio_out.h"
#include "frontend/events.h"
#include "frontend/frame_draw.h"
#include "frontend/game_frame.h"
#include "frontend/input.h"
#include "frontend/mods_glue.h"
#include "frontend/menu_hooks.h"
#include "frontend/netplay_glue.h"
#include "frontend/pad_input.h"
#include "frontend/state_slots.h"
#include "frontend/update_notice.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/viewport.h"

namespace quarvel {

// A hold counts passes, not machine frames: with `frame` 100 and `frames_left` 3 it presses on the
// first pass at or after frame 100 and on the two after it. `started` latches, so a frame counter
// that later falls back does not interrupt the hold. Overlapping holds are joined bit by bit.
std::uint16_t scripted_hold_step(std::vector<App::Hold>& holds, std::uint64_t frame) {
    std::uint16_t bits = 0;
    for (App::Hold& hold : holds) {
        if (!hold.started && hold.frame <= frame) hold.started = true;
        if (hold.started && hold.frames_left > 0) {
            bits |= hold.pad;
            --hold.frames_left;
        }
    }
    return bits;
}

// `started` must latch here because rewinding itself takes the machine's frame back: a hold set
// for frame 600 would otherwise let go as soon as the frame fell to 599. From then on
// `passes_left` alone decides when it ends.
bool rewind_hold_step(App::RewindHold& hold, std::uint64_t frame) {
    if (hold.passes_left <= 0) return false;
    if (!hold.started) {
        if (hold.frame > frame) return false;
        hold.started = true;
    }
    --hold.passes_left;
    return true;
}

namespace {

// The frame count scripts use: music-player frames count too.
std::uint64_t scripted_frames(App const& app) { return app.machine->frame + app.jukebox_frames; }

// A name SDL does not know, the empty one included, counts as not pressed. The code is checked
// against the length of the key array before it is used as an index.
bool key_named_down(std::string const& name) {
    SDL_Scancode const code = SDL_GetScancodeFromName(name.c_str());
    if (code == SDL_SCANCODE_UNKNOWN) return false;
    KeyboardState const keyboard = sdl_keyboard_state();
    return keyboard.keys != nullptr && code < keyboard.count && keyboard.keys[code];
}

bool any_gamepad_holds(App const& app, std::string const& name) {
    return std::any_of(app.gamepads.begin(), app.gamepads.end(),
                       [&name](SDL_Gamepad* pad) { return pad_input::held(pad, name); });
}

// Gives 0 by 0 without a renderer or when SDL fails, so callers must check before dividing by the
// height.
void output_size(App const& app, int& width, int& height) {
    width = 0;
    height = 0;
    if (app.renderer == nullptr || !SDL_GetRenderOutputSize(app.renderer, &width, &height))
        width = height = 0;
}

// The loop head: the update answer, the menu's opening and closing, the
// music player, text input.
void loop_head(App& app, LoopState& loop) {
    take_update_answer(app);
    // The menu's state is compared with the one noted on the previous pass, so the steps below run
    // once for each change and not on every pass.
    bool const open = app.menu.is_open();
    if (open != loop.menu_was_open) {
        // Opening moves the zone pictures on; what the menu changed is stored
        // at once when it closes.
        if (open) app.backdrops.advance();
        if (!open) save_now(app);
        loop.menu_was_open = open;
    }
    // Tested on every pass, not just on a change: leaving the music page, closing the menu or a
    // network session becoming active all lead to the closing branch.
    if (app.menu.page_name() == "music" && !app.netplay_active) {
        open_jukebox(app);
    } else if (app.jukebox_open) {
        app.jukebox.stop();
        app.jukebox_open = false;
        app.jukebox_samples.clear();
        // Samples already queued would still play over the resumed game, so the stream is emptied
        // along with the player's own buffer.
        if (app.audio_stream != nullptr) (void)SDL_ClearAudioStream(app.audio_stream);
        log_msg(LogLevel::Info, "music", "music player closed; the game goes on");
    }
    if (app.jukebox_open) {
        // Copied on each pass while the player is open, so a changed setting reaches it at once. A
        // repeat mode outside 0..2 is brought to the nearer end.
        app.jukebox.fade_after = static_cast<double>(app.config.music_player_fade_after);
        app.jukebox.repeat = std::clamp(app.config.music_player_repeat, 0, 2);
    }
    bool const editing = app.menu.edit_target != nullptr;
    // SDL is told only when editing begins or ends. The flag follows the menu even without a
    // window.
    if (editing != app.text_input) {
        app.text_input = editing;
        if (app.window != nullptr) {
            if (app.text_input) {
                (void)SDL_StartTextInput(app.window);
            } else {
                (void)SDL_StopTextInput(app.window);
            }
        }
    }
}

// `app.fast_forward` still holds the previous pass's answer here, as gather_input runs later; a
// change of speed therefore affects the waiting one pass late.
void pace(App const& app, LoopState& loop) {
    bool const unpaced =
        pacing::at_max_speed(app.fast_forward, app.config.input_fast_forward_speed) ||
        app.autotest_frames != 0;
    // The clock is read again after each wait, so the time slept is itself added to `owed`, and a
    // wait that ended early is followed by another. With 10 ms owed of a 16.69 ms period it waits
    // about 6.69 ms. An unpaced pass still reads the clock once, which keeps `last_counter`
    // current for the next one.
    for (;;) {
        std::uint64_t const now = SDL_GetPerformanceCounter();
        loop.owed = pacing::owed_after(loop.owed, loop.last_counter, now, loop.period);
        loop.last_counter = now;
        if (unpaced) return;
        std::uint64_t const ns = pacing::wait_ns(loop.owed, loop.period, loop.frequency);
        if (ns == 0) return;
        SDL_DelayPrecise(ns);
    }
}

// The input of the pass; returns the two cleaned pad words.
void gather_input(App& app, std::uint16_t pads[2]) {
    Config const& config = app.config;
    Machine& machine = *app.machine;
    bool const menu_open = app.menu.is_open();

    update_touch_controls(app);
    std::uint16_t touch = 0;
    for (auto const& finger : app.fingers) touch |= finger.second;

    bool const ff_blocked = menu_open || app.netplay_active || app.time_attack.active;
    bool const ff_pressed = (touch & kPadFastForward) != 0 ||
                            key_named_down(config.input_fast_forward_key) ||
                            any_gamepad_holds(app, config.input_fast_forward_button);
    app.fast_forward = pacing::fast_forward_step(app.ff_toggle, app.ff_button_held, ff_pressed,
                                                 ff_blocked, config.input_fast_forward_mode == 1);

    // Stepped before any check, so a scripted rewind uses up its passes even while the menu or a
    // setting keeps it from rewinding.
    bool const scripted_rewind = rewind_hold_step(app.rewind_hold, machine.frame);
    bool rewind_held = false;
    if (!config.extras_rewind) {
        // With rewind switched off, the snapshots and the music kept beside them are dropped
        // together, and only while there are some.
        if (app.rewind.has_current()) {
            app.rewind.clear(true);
            app.rewind_music.clear();
        }
    } else if (!menu_open && state_refusal(app).empty()) {
        rewind_held = (touch & kPadRewind) != 0 || key_named_down(config.input_rewind_key) ||
                      any_gamepad_holds(app, config.input_rewind_button) || scripted_rewind;
    }
    if (rewind_held) {
        app.rewinding = true;
        // Rewind wins over fast forward. `ff_toggle` is left alone, so in toggle mode fast forward
        // returns once rewind is let go.
        app.fast_forward = false;
    } else {
        // Reached on the first pass after rewinding ends. The total is the current snapshot plus
        // the deltas, hence the + 1.
        if (app.rewinding) {
            log_msg(LogLevel::Info, "rewind",
                    "playing on from frame %llu (%zu snapshots, %.1f MB left)",
                    static_cast<unsigned long long>(machine.frame),
                    app.rewind.has_current() ? app.rewind.delta_count() + 1 : std::size_t{0},
                    static_cast<double>(app.rewind.memory()) / 1048576.0);
            // No sound of the rewound frames is heard.
            if (app.audio_stream != nullptr) (void)SDL_ClearAudioStream(app.audio_stream);
        }
        app.rewinding = false;
    }

    bool const save = any_gamepad_holds(app, config.input_save_state_button);
    bool const load = any_gamepad_holds(app, config.input_load_state_button);
    if (!menu_open) {
        // Each press acts once, on the pass where the button goes down. If both go down together
        // the slot is saved first and then loaded.
        if (save && !app.save_button_held) save_slot(app, config.extras_state_slot);
        if (load && !app.load_button_held) load_slot(app, config.extras_state_slot);
    }
    // Noted even while the menu is open: a button held as the menu closes is not taken for a new
    // press.
    app.save_button_held = save;
    app.load_button_held = load;

    std::uint16_t const holds = scripted_hold_step(app.holds, machine.frame);
    // The holds join player 1's word before its one cleaning of the pass; a
    // second cleaning would flip a held left+right every frame.
    read_device_pads(app, pads, holds, sdl_keyboard_state());
    // Added after the cleaning and counted in passes: a `start_hold` of 3 holds Start for player 1
    // on this pass and the next two.
    if (app.start_hold > 0) {
        pads[0] |= kPadStart;
        --app.start_hold;
    }
    machine.pads[0] = pads[0];
    machine.pads[1] = pads[1];
}

void widescreen_options(App& app) {
    Machine& machine = *app.machine;
    int width = 0;
    int height = 0;
    output_size(app, width, height);
    // A ratio of 0 stands for an unknown output size and avoids dividing by a zero height.
    double const output_ratio = height > 0 ? static_cast<double>(width) / height : 0.0;
    ViewportConfig const& view = app.config.video_viewport;
    double const aspect = aspect_value(view.aspect, view.custom_aspect, output_ratio);
    machine.wide_on = app.config.video_widescreen ? 1 : 0;
    machine.wide_everywhere = app.config.video_widescreen_everywhere ? 1 : 0;
    machine.hud_edges = app.config.video_widescreen_hud ? 1 : 0;
    // Both extras go to 0 when widescreen is off, so nothing of an earlier wide setting stays in
    // the machine.
    machine.wide = app.config.video_widescreen ? widescreen_extra(aspect, 80) : 0;
    machine.wide_bottom = app.config.video_widescreen ? widescreen_rows(aspect, 16) : 0;
}

// The scripted run's account of the open menu's drawn rows.
void menu_report(App const& app) {
    auto const rows = app.menu.drawn_rows();
    // The bounds start inside out, so the first row sets all four whatever its position.
    float left = 1e9f;
    float top = 1e9f;
    float right = -1e9f;
    float bottom = -1e9f;
    float tall = 0;
    for (auto const& row : rows) {
        SDL_FRect const& r = row.second;
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.w);
        bottom = std::max(bottom, r.y + r.h);
        tall += r.h;
    }
    double const average = rows.empty() ? 0.0 : tall / static_cast<double>(rows.size());
    std::string const page = app.menu.page_name();
    log_msg(
        LogLevel::Info, "menu",
        "autotest: page %s, size %d, %zu rows, %.1f tall on average, within %.0f,%.0f-%.0f,%.0f "
        "of %.0fx%.0f",
        page.c_str(), app.menu.zoom(), rows.size(), average, static_cast<double>(left),
        static_cast<double>(top), static_cast<double>(right), static_cast<double>(bottom),
        static_cast<double>(app.ui.width), static_cast<double>(app.ui.height));
}

void scripted_stage_start(App& app) {
    // A `stage_frame` of 0 means no start is pending. The machine's own frame is compared, so
    // frames spent in the music player do not bring the start nearer.
    if (app.stage_frame == 0 || app.stage_frame > app.machine->frame || !app.start_time_attack)
        return;
    // Cleared before the call so that the request fires once; otherwise every later pass would
    // start the stage again.
    app.stage_frame = 0;
    app.menu.close();
    app.start_time_attack(app.stage_request);
}

// Runs the frames of the pass; returns how many ran.
int emulate(App& app, LoopState& loop, std::uint16_t const pads[2], int due, int to_run) {
    bool const scripted = app.autotest_frames != 0;
    // A scripted run ignores `to_run`. Its frame limit is tested before each frame, so a pass
    // stops exactly on it: with a limit of 1000, no holds and a count rising by one a frame, 15
    // passes run 64 frames and the last runs 40.
    int const limit = scripted ? pacing::scripted_frames_per_pass(!app.holds.empty()) : to_run;
    int frames = 0;
    while (frames < limit && (!scripted || scripted_frames(app) < app.autotest_frames)) {
        // The music player comes first, so the game stands still while it is open, whatever the
        // rewind control says.
        if (app.jukebox_open) {
            run_music_player_frame(app);
        } else if (app.rewinding) {
            run_rewind_step(app);
        } else {
            run_game_frame(app, pads);
        }
        ++frames;
        // Scripted frames are paid for one by one, and `owed` may fall far below zero; `pace` does
        // not wait on it in such a run.
        if (scripted && !app.fast_forward) loop.owed -= loop.period;
    }
    if (scripted) {
        if (app.fast_forward) loop.owed = 0;
    } else {
        // Takes off the frames due, not those run: at four times speed with 1 due, 4 frames run
        // but one period is paid.
        loop.owed = pacing::owed_after_frames(loop.owed, due, loop.period, app.fast_forward,
                                              app.config.input_fast_forward_speed);
    }
    return frames;
}

void shared_objects(App& app) { mods_pass(app); }

void battery_ram(App& app, LoopState const& loop) {
    Machine& machine = *app.machine;
    // A joiner's battery RAM is the host's until the session ends.
    if (!machine.sram_dirty || app.autotest_frames != 0 || !netplay_stores_sram(app)) return;
    // The first call notes the time and stores nothing. The second is counted from the first
    // change, not the latest, so a game that keeps writing is still stored, with the writes in
    // between going out together.
    if (pacing::sram_due(app.sram_changed_at, loop.pass_start, loop.frequency)) {
        // A failed store leaves the changed flag set, so it is tried again a second later.
        (void)app.store.store_sram(machine);
        app.sram_changed_at = 0;
    }
}

void draw(App& app, LoopState& loop) {
    // Never backwards, also when rewinding or a session loads a state.
    if (app.menu.fade_frames >= 0) {
        // Only ever raised, since the scripted frame count can drop. A negative value is left as
        // it is.
        app.menu.fade_frames =
            std::max(app.menu.fade_frames, static_cast<std::int64_t>(scripted_frames(app)));
    }
    std::uint64_t const draw_start = draw_layers(app);
    // The scripted run's captures read the drawn frame before it is presented.
    scripted_run_end(app);
    // Still reached when scripted_run_end has just ended the run, so shots due on the last frame
    // are written too.
    take_due_shots(app);
    present_frame(app, draw_start, PassTiming{&loop.window, loop.pass_start, loop.frames});
}

}  // namespace

void scripted_run_end(App& app) {
    if (!app.running || app.autotest_frames == 0 || !app.machine ||
        scripted_frames(app) < app.autotest_frames)
        return;
    Machine const& machine = *app.machine;
    int width = 0;
    int height = 0;
    output_size(app, width, height);
    bool const menu_open = app.menu.is_open();
    if (app.config.video_show_fps && !menu_open) {
        log_msg(LogLevel::Info, "fps", "autotest: counter at %.0f,%.0f size %.0fx%.0f in %dx%d",
                static_cast<double>(app.fps_rect.x), static_cast<double>(app.fps_rect.y),
                static_cast<double>(app.fps_rect.w), static_cast<double>(app.fps_rect.h), width,
                height);
    }
    // The hash is taken from the machine's own picture, not from the window's output as the
    // capture below is.
    log_msg(LogLevel::Info, "app", "autotest: picture hash %016llx",
            static_cast<unsigned long long>(image_hash(machine.frame_rgba.data(), machine.out_width,
                                                       machine.out_height, Machine::kFrameWidth)));
    // Reads two bytes, high byte first, at the low 16 bits of the address: 0xFFDFDE gives index
    // 0xDFDE, and bytes 12 and 34 make 1234. Pass even addresses, so that the second index stays
    // within 0xFFFF.
    auto const word = [&machine](std::uint32_t address) {
        std::uint32_t const at = address & 0xFFFF;
        return static_cast<unsigned>(machine.work_ram[at] << 8 | machine.work_ram[at + 1]);
    };
    std::string const page = menu_open ? app.menu.page_name() : "closed";
    log_msg(LogLevel::Info, "app", "autotest: game mode %04X, title counter %04X, %s, menu %s",
            word(0xFFDFDE), word(0xFFE200), app.handed_over ? "handed over" : "front end",
            page.c_str());
    // An empty path asks for no picture. A failed capture is logged and the run ends all the same.
    if (!app.autotest_shot.empty() && !capture_output(app)) {
        log_msg(LogLevel::Warning, "app", "autotest: could not write %s",
                app.autotest_shot.c_str());
    }
    if (menu_open) menu_report(app);
    // Ends the loop after this pass and also makes a second call return at once, so the report
    // appears once.
    app.running = false;
}

void take_due_shots(App& app) {
    if (!app.machine) return;
    std::uint64_t const now = scripted_frames(app);
    for (App::Shot& shot : app.shots) {
        // Shots are looked at once a pass, so one may come late: counting from 0 at 64 frames a
        // pass, a shot for frame 100 shows frame 128. Shots due on the same pass show the same
        // picture.
        if (shot.taken || shot.frame > now) continue;
        // Marked before the attempt, so a failed write is not tried again.
        shot.taken = true;
        std::string const earlier = app.autotest_shot;
        // capture_output takes no path of its own, so the shot's path is lent to `autotest_shot`
        // and the earlier one put back for the end of the run.
        app.autotest_shot = shot.path;
        if (!capture_output(app))
            log_msg(LogLevel::Warning, "app", "could not write %s", shot.path.c_str());
        app.autotest_shot = earlier;
    }
}

void start_main_loop(App& app, LoopState& loop) {
    loop = LoopState{};
    loop.frequency = SDL_GetPerformanceFrequency();
    // Later code divides by the frequency, so it must not be 0.
    if (loop.frequency == 0) loop.frequency = 1;
    loop.period = pacing::frame_period(loop.frequency);
    loop.owed = 0;
    loop.last_counter = SDL_GetPerformanceCounter();
    fps_counter::start_window(loop.window, loop.last_counter);
    // A menu already open at the start is not taken for one just opened, so the first pass does
    // not move the backdrops on.
    loop.menu_was_open = app.menu.is_open();
}

void run_pass(App& app, LoopState& loop) {
    loop_head(app, loop);
    pace(app, loop);
    loop.pass_start = loop.last_counter;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(app, event);

    std::uint16_t pads[2] = {0, 0};
    gather_input(app, pads);
    // A waiting host's session is polled first: a joiner that arrives now
    // takes the start state, and no frame of the host's own may follow it.
    bool session_frames = netplay_owns_machine(app);
    // True for a session that is active but not yet in charge of the machine. It is polled with 0
    // frames, and the ownership is asked again because that poll may hand the machine over.
    bool const polled = app.netplay_active && !session_frames;
    if (polled) {
        (void)netplay_pass(app, pads[0], 0);
        session_frames = netplay_owns_machine(app);
    }
    // While the session owns the machine the host's settings stay in force.
    if (!session_frames) widescreen_options(app);
    scripted_stage_start(app);

    // Whole periods only: with 2.5 owed, 2 frames are due and the half stays in `owed` for the
    // next pass.
    int const due = pacing::frames_due(loop.owed, loop.period);
    int const to_run =
        pacing::frames_to_run(due, app.fast_forward, app.config.input_fast_forward_speed);
    std::uint64_t const emulation_start = SDL_GetPerformanceCounter();
    if (session_frames) {
        // The session runs the frames: no rewind snapshots, none of the loop's own.
        loop.frames = polled ? 0 : netplay_pass(app, pads[0], std::max(due, 1));
        // A session is given at least one frame to work with, but only the frames due are paid
        // for. Passing false keeps fast forward out of the reckoning.
        loop.owed = pacing::owed_after_frames(loop.owed, due, loop.period, false,
                                              app.config.input_fast_forward_speed);
    } else {
        loop.frames = emulate(app, loop, pads, due, to_run);
    }
    fps_counter::record_emulation(loop.window, app.timing, emulation_start,
                                  SDL_GetPerformanceCounter(), loop.frequency, loop.frames);

    shared_objects(app);
    queue_sound(app);
    // Comes after emulation, so a change to battery RAM made by this pass's frames starts its
    // delay now.
    battery_ram(app, loop);
    draw(app, loop);
}

void run_main_loop(App& app) {
    // Everything below dereferences the machine without asking again, so this check has to come
    // first.
    if (!app.machine) {
        // The loop never runs without a machine; start-up makes it first.
        app.running = false;
        return;
    }
    LoopState loop;
    // `running` is tested between passes, so a pass that clears it still goes through to its end.
    start_main_loop(app, loop);
    while (app.running) run_pass(app, loop);
}

}  // namespace quarvel
