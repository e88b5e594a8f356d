/*
 * Ties a two-player session to the live machine through the state kept in App. netplay_begin opens
 * a UDP socket, wraps the machine in a MachineGame with hooks around its frames, and hosts or
 * joins. netplay_pass then updates the session, runs the ticks that are due and reports changes of
 * phase or note. Once the phase is ended, or netplay_leave is called, netplay_finish logs the
 * totals, restores a joiner's saved game and resets the session. netplay_active marks the time
 * between begin and finish, and pass, finish and leave do nothing without it.
 */
#include "frontend/netplay_glue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/stage_glue.h"
#include "runtime/log.h"
#include "runtime/save_state.h"
#include "runtime/udp_socket.h"
#include "runtime/volumes.h"

namespace quarvel {
namespace {

using Phase = net::Session::Phase;
using End = net::Session::End;

constexpr char kKind[] = "NETPLAY";
constexpr std::uint16_t kDefaultPort = 7845;
constexpr std::uint64_t kLongNoticeMs = 10000;
constexpr std::uint64_t kShortNoticeMs = 4000;
// Stalled ticks in a row after which the status says the peer is behind.
constexpr std::uint64_t kStallsShown = 10;

// Leaves the notice its usual lifetime; netplay_finish posts its own notice because it sets the
// expiry itself.
void say(App& app, std::string const& title, std::string const& body) {
    toast_queue::notice(app.toasts, kKind, title, body, SDL_GetTicks());
}

// ASCII only, so the locale cannot change what the player reads.
std::string ascii_upper(std::string text) {
    for (char& c : text) {
        // Bytes outside a to z, those of UTF-8 sequences included, pass through unchanged.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The session takes 32-bit milliseconds, so the value wraps to 0 after about 49.7 days of running.
std::uint32_t ticks() { return static_cast<std::uint32_t>(SDL_GetTicks()); }

// The cast drops the fraction, so adding 0.5 first rounds to the nearest for values from 0 up:
// 23.4 gives 23 and 23.5 gives 24.
int rounded(double value) { return static_cast<int>(value + 0.5); }

int player_number(App const& app) { return app.netplay.is_host ? 1 : 2; }

void before_frame(App& app) {
    Machine& machine = *app.machine;
    // The settings hold percentages, so 70 becomes 0.7. They are read again on each call, which
    // lets a volume changed during a session take effect.
    audio::set_music_and_effect_levels(
        machine, static_cast<float>(app.config.audio_music_volume) / 100.0f,
        static_cast<float>(app.config.audio_effects_volume) / 100.0f);
    // Where this frame's audio will begin in the queue. after_frame needs the mark to tell new
    // samples from those already queued, so the two hooks must run as a pair around one frame.
    app.netplay_audio_mark = machine.audio.size();
}

void after_frame(App& app, bool replaying) {
    Machine& machine = *app.machine;
    if (!replaying) {
        // Multiplied out before the division, because 7 / 300 alone would be 0 in integers. With
        // both volumes at 100 this is 70000 / 300, about 233.
        app.music_mods.level =
            app.config.audio_music_volume * app.config.audio_mod_music_volume * 7 / 300;
        app.music_mods.after_frame(machine, app.netplay_audio_mark);
        app.sample_mods.after_frame(machine, app.netplay_audio_mark);
        return;
    }
    // A frame run again during a correction is heard once only, and its
    // requests were already taken the first time.
    if (machine.audio.size() > app.netplay_audio_mark) machine.audio.resize(app.netplay_audio_mark);
    machine.music_requests.clear();
    machine.sample_triggers.clear();
}

net::SessionOptions session_options(Config const& config) {
    net::SessionOptions options;
    // Clamped while still signed: a setting of -1 becomes 0 here, but cast first it would turn
    // into a huge delay. A setting of 9 becomes 4.
    options.input_delay = static_cast<std::uint32_t>(std::clamp(config.netplay_input_delay, 0, 4));
    options.max_prediction = 8;
    options.hash_interval = 60;
    options.timeout_ms = 5000;
    options.connect_timeout_ms = 15000;
    options.frame_sync = true;
    return options;
}

// The desync dump of this side's snapshot of the frame; empty detail unless written.
std::string write_desync_dump(App& app) {
    net::Rollback const* engine = app.netplay.rollback.get();
    if (engine == nullptr || !app.netplay_game) return {};
    std::uint32_t const frame = app.netplay.desync_frame;
    // The engine may have no snapshot for the frame; then nothing is written and the end notice
    // carries no detail.
    std::vector<std::uint8_t> const* snapshot = engine->hashed_snapshot(frame);
    if (snapshot == nullptr) return {};
    // The error is not looked at here, since a missing directory shows up as a failed write below.
    std::error_code ignored;
    std::filesystem::create_directories(app.store.root + "Netplay", ignored);
    // The root is joined without a separator, so it has to end in one. The player number keeps the
    // two sides' files apart: the host's dump of frame 1200 ends in
    // desync_frame1200_player1.state.
    std::string const path = app.store.root + "Netplay/desync_frame" + std::to_string(frame) +
                             "_player" + std::to_string(player_number(app)) + ".state";
    if (!app.netplay_game->write_snapshot_as_state(*snapshot, path)) return {};
    log_msg(LogLevel::Warning, "netplay", "desync at frame %u: this side's state written to %s",
            frame, path.c_str());
    return "SAVED TO NETPLAY/";
}

// The joiner's own game back from the state kept when it joined.
void put_back_own_game(App& app) {
    Machine& machine = *app.machine;
    std::vector<std::uint8_t> extra;
    std::string error;
    // The size must match exactly, because the copy below writes the whole block into the
    // machine's battery RAM with no other bound.
    if (savestate::load(machine, app.netplay_own_state, &error, &extra) &&
        extra.size() == net::kSramBytes) {
        std::copy(extra.begin(), extra.end(), machine.sram);
        // The battery RAM is this side's again; nothing is left to put back.
        if (app.netplay_game) app.netplay_game->own_sram.clear();
    } else {
        // The load can succeed and still bring an extra block of the wrong size; error is empty
        // then and needs a text for the log.
        if (error.empty()) error = "the kept state has no save data";
        log_msg(LogLevel::Warning, "netplay", "could not put the game back: %s", error.c_str());
        // The host's battery RAM must never be stored as this side's save.
        if (app.netplay_game) app.netplay_game->restore_own_sram();
    }
    // From here on the steps run whether or not the load worked. A null spare means there was no
    // title snapshot when joining, and title_snapshot becomes null again.
    app.title_snapshot = std::move(app.netplay_title_spare);
    app.netplay_title_spare.reset();
    app.handed_over = app.netplay_handed_over;
    app.start_hold = 0;
    // Sound from the session may be waiting both in the machine and in SDL's stream. Both are
    // emptied, so it does not play on over the restored game.
    machine.audio.clear();
    if (app.audio_stream != nullptr) (void)SDL_ClearAudioStream(app.audio_stream);
    app.achievements.forget_previous();
}

}  // namespace

void netplay_begin(App& app, bool host) {
    if (!app.machine) return;
    if (app.netplay_active) {
        say(app, "ALREADY IN A SESSION", "DISCONNECT FIRST.");
        return;
    }
    if (app.time_attack.active) {
        say(app, "NOT IN TIME ATTACK", "");
        return;
    }
    auto socket = std::make_unique<net::UdpSocket>();
    std::string error;
    net::Endpoint address;
    std::string const address_text = app.config.netplay_address;
    if (host) {
        // Clamped before narrowing to 16 bits, so 70000 becomes 65535 instead of wrapping to 4464.
        std::uint16_t const port =
            static_cast<std::uint16_t>(std::clamp(app.config.netplay_port, 0, 65535));
        if (!socket->open(port, &error)) {
            say(app, "CANNOT HOST", ascii_upper(error));
            return;
        }
    } else {
        if (!net::UdpSocket::resolve(address_text, kDefaultPort, address, &error)) {
            say(app, "CANNOT JOIN", ascii_upper(error));
            return;
        }
        // The joiner needs no fixed port, and 0 asks the system for any free one. The resolved
        // address is passed in, so resolve has to come first.
        if (!socket->open(0, &error, &address)) {
            say(app, "CANNOT JOIN", ascii_upper(error));
            return;
        }
    }
    // Read now because the socket is moved into the session below, after which this pointer is
    // null.
    unsigned const local_port = socket->local_port();
    // The refusals above return before this point, so a failed attempt changes nothing in App but
    // the notices.
    app.netplay_game = std::make_unique<net::MachineGame>(*app.machine);
    // The hooks hold App by reference, so App must outlive netplay_game. The flag is ignored here:
    // fresh and repeated frames get the same preparation.
    app.netplay_game->before_frame = [&app](bool) { before_frame(app); };
    app.netplay_game->after_frame = [&app](bool replaying) { after_frame(app, replaying); };

    net::SessionOptions const options = session_options(app.config);
    stop_ghost(app);
    app.rewind.clear(true);
    app.rewind_music.clear();
    app.fast_forward = false;
    app.start_hold = 0;

    if (host) {
        app.netplay.host(std::move(socket), *app.netplay_game, options, ticks());
        log_msg(LogLevel::Info, "netplay", "hosting on UDP port %u", local_port);
        say(app, "WAITING FOR PLAYER 2", "ON UDP PORT " + std::to_string(local_port));
    } else {
        Machine const& machine = *app.machine;
        std::vector<std::uint8_t> const sram(machine.sram, machine.sram + net::kSramBytes);
        // Must happen before join, while the machine still holds this side's own game. The battery
        // RAM travels as the extra block that put_back_own_game checks and copies back.
        app.netplay_own_state = savestate::save(machine, sram, 0, savestate::kWithFrame);
        app.netplay_title_spare.reset();
        if (app.title_snapshot) {
            // A copy, so that title_snapshot itself stays in place during the session.
            app.netplay_title_spare = std::make_unique<Machine>(*app.title_snapshot);
            app.netplay_title_spare->rebind();
        }
        app.netplay_handed_over = app.handed_over;
        app.netplay.join(std::move(socket), address, *app.netplay_game, options, ticks());
        log_msg(LogLevel::Info, "netplay", "joining %s", address_text.c_str());
        say(app, "CONNECTING", ascii_upper(address_text));
    }
    app.netplay_active = true;
    app.netplay_stalls = 0;
    // Starting from the phase that host or join has just set keeps the first pass from reporting
    // it as a change; its notice is already out.
    app.netplay_last_phase = app.netplay.phase;
    app.netplay_last_note.clear();
}

int netplay_pass(App& app, std::uint16_t pad, int frames) {
    if (!app.netplay_active) return 0;
    std::uint32_t const now = ticks();
    net::Session& session = app.netplay;
    // Comes before the ticks, so they run on the phase as it stands after this update.
    session.update(now);
    Phase phase = session.phase;
    int count = 0;
    if (phase == Phase::running) {
        if (frames > 0) {
            // At most two ticks in one pass: with 5 frames due, 2 are tried and the other 3 are
            // not carried over here. The loop tests the phase again each time because a tick can
            // end the session.
            int const ticks_due = std::min(frames, 2);
            for (int k = 0; k < ticks_due && session.phase == Phase::running; ++k) {
                // A result of 1 counts as a frame run and 2 as a stall; other results change
                // neither counter.
                int const result = session.tick(pad, now);
                if (result == 1) {
                    ++count;
                    app.netplay_stalls = 0;
                } else if (result == 2) {
                    ++app.netplay_stalls;
                }
            }
            phase = session.phase;
        } else if (app.netplay_last_phase == Phase::running) {
            // With no frame due and the running phase already announced, a new note is just
            // remembered. If the phase is new, the code below still announces it.
            if (session.note != app.netplay_last_note) app.netplay_last_note = session.note;
            return 0;
        }
    }
    // Compared once per pass, so a phase entered and left in between is neither announced nor
    // logged.
    if (phase != app.netplay_last_phase) {
        if (phase == Phase::running) {
            say(app, session.is_host ? "PLAYER 2 JOINED" : "CONNECTED: YOU ARE PLAYER 2",
                "PING " + std::to_string(rounded(session.rtt_ms)) + " MS");
        } else if (phase == Phase::transferring && session.is_host) {
            say(app, "PLAYER 2 IS JOINING", ascii_upper(session.peer()));
        }
        std::string const peer = session.peer();
        log_msg(LogLevel::Info, "netplay", "%s -> %s (%s)", net::phase_name(app.netplay_last_phase),
                net::phase_name(phase), peer.c_str());
        app.netplay_last_phase = phase;
    }
    if (session.note != app.netplay_last_note) {
        // Remembered in whatever phase it arrives, but shown only while waiting, and an empty note
        // is not shown.
        app.netplay_last_note = session.note;
        if (phase == Phase::waiting && !session.note.empty())
            say(app, "STILL WAITING", ascii_upper(session.note));
    }
    // Last, because finishing replaces the session and resets the remembered phase that the log
    // line above uses. The frames run before the end are still returned.
    if (phase == Phase::ended) netplay_finish(app);
    return count;
}

void netplay_finish(App& app) {
    if (!app.netplay_active) return;
    net::Session& session = app.netplay;
    // Copied out because session refers to app.netplay, which is replaced by an empty session
    // before the notice is built.
    End const reason = session.end_reason;
    std::string const end_text = session.end_text;
    bool const is_host = session.is_host;
    log_msg(LogLevel::Info, "netplay", "session over: %s", end_text.c_str());
    if (net::Rollback const* engine = session.rollback.get()) {
        log_msg(LogLevel::Info, "netplay",
                "%llu frames as player %d, %llu confirmed, %llu rollbacks (%llu frames run "
                "again, at most %d), %llu stalls, %llu hashes compared, ping %d ms",
                static_cast<unsigned long long>(engine->frames_run), player_number(app),
                static_cast<unsigned long long>(engine->confirmed()),
                static_cast<unsigned long long>(engine->rollbacks),
                static_cast<unsigned long long>(engine->frames_resimulated),
                engine->longest_rollback, static_cast<unsigned long long>(engine->stalls),
                static_cast<unsigned long long>(engine->hashes_compared), rounded(session.rtt_ms));
    }
    std::string detail;
    // Needs the rollback engine and netplay_game, both of which are gone a few steps later.
    if (reason == End::desync) detail = write_desync_dump(app);
    if (app.machine) {
        // The host keeps the game as the session left it; the kept state is made by the joining
        // side.
        if (!is_host && !app.netplay_own_state.empty()) put_back_own_game(app);
        // A scripted run keeps its sound setting; it ends now.
        if (app.autotest_frames == 0) app.machine->audio_on = true;
        app.achievements.forget_previous();
        // Never down to 0, which would turn the scripted run into an endless one.
        if (app.autotest_frames != 0)
            app.autotest_frames = std::max<std::uint64_t>(
                1, std::min(app.autotest_frames, app.machine->frame + app.jukebox_frames));
    }
    // The session was given a reference to netplay_game, so it goes first and the game after it.
    app.netplay = net::Session{};
    app.netplay_game.reset();
    app.netplay_own_state.clear();

    // Reasons not named below, such as an ordinary leave, keep this title and the short display
    // time.
    std::string title = "SESSION OVER";
    std::uint64_t shown = kShortNoticeMs;
    if (reason == End::desync) {
        title = "DESYNC";
        shown = kLongNoticeMs;
    } else if (reason == End::lost || reason == End::refused || reason == End::failed) {
        title = "DISCONNECTED";
        shown = kLongNoticeMs;
    }
    app.netplay_active = false;
    app.netplay_last_phase = Phase::idle;
    std::string body = ascii_upper(end_text);
    if (!detail.empty()) body += " - " + detail;
    // One clock reading serves both the notice and its expiry. The expiry is set through back(),
    // so no other notice may be posted in between.
    std::uint64_t const now = SDL_GetTicks();
    toast_queue::notice(app.toasts, kKind, title, body, now);
    app.toasts.back().expires_at = now + shown;
}

std::string netplay_status(App const& app) {
    if (!app.netplay_active) return "OFF";
    net::Session const& session = app.netplay;
    switch (session.phase) {
        case Phase::waiting: return "WAITING FOR PLAYER 2";
        case Phase::connecting: return "CONNECTING";
        case Phase::transferring: {
            if (session.is_host) return "SENDING THE GAME";
            // The progress is a fraction: 0.426 gives 42.6, plus 0.5 is 43.1, shown as 43%.
            int const percent = static_cast<int>(session.transfer_progress() * 100.0f + 0.5f);
            return "RECEIVING THE GAME " + std::to_string(percent) + "%";
        }
        case Phase::running: {
            std::string text = "PLAYER " + std::to_string(player_number(app)) + " - PING " +
                               std::to_string(rounded(session.rtt_ms)) + " MS";
            if (session.rollback)
                text += " - ROLLBACK " + std::to_string(session.rollback->last_rollback);
            // Ten stalls in a row still show nothing; the eleventh adds the word, and the next
            // frame that runs removes it.
            if (app.netplay_stalls > kStallsShown) text += " - WAITING";
            return text;
        }
        case Phase::idle:
        case Phase::ended: return "OFF";
    }
    return "OFF";
}

bool netplay_owns_machine(App const& app) {
    if (!app.netplay_active) return false;
    Phase const phase = app.netplay.phase;
    // Connecting counts for the joiner alone; a host in that phase keeps its own game.
    return phase == Phase::transferring || phase == Phase::running ||
           (phase == Phase::connecting && !app.netplay.is_host);
}

bool netplay_stores_sram(App const& app) { return !app.netplay_active || app.netplay.is_host; }

void netplay_leave(App& app) {
    if (!app.netplay_active) return;
    // netplay_finish reads the end reason and text from the session, so the session has to leave
    // first.
    app.netplay.leave(ticks());
    netplay_finish(app);
}

}  // namespace quarvel
