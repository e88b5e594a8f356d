#include "frontend/state_slots.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/netplay_glue.h"
#include "frontend/toast_queue.h"
#include "runtime/file_io.h"
#include "runtime/log.h"
#include "runtime/music_mods.h"
#include "runtime/save_state.h"
#include "runtime/stage_select.h"

namespace quarvel {
namespace {

constexpr char kSaveKind[] = "SAVE STATE";
constexpr char kLoadKind[] = "LOAD STATE";

static_assert(audio::MusicMods::kPositionBytes <= savestate::kMaxExtraBytes,
              "a slot's music position must fit the largest state the reader takes");

void say(App& app, char const* kind, std::string const& title, std::string const& body) {
    toast_queue::notice(app.toasts, kind, title, body, SDL_GetTicks());
}

// ASCII only, so the locale cannot change what the player reads.
std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool to_local_time(std::time_t when, std::tm& out) {
#if defined(_WIN32)
    return localtime_s(&out, &when) == 0;
#else
    return localtime_r(&when, &out) != nullptr;
#endif
}

}  // namespace

std::string states_locked(App const& app) {
    if (app.netplay_active) return "NOT IN NETPLAY";
    if (app.time_attack.active) return "NOT IN TIME ATTACK";
    if (!app.handed_over) return "START THE GAME FIRST";
    if (app.stage_start_pulse >= 0) return "THE STAGE IS STARTING";
    return {};
}

std::string state_path(App const& app, int slot) {
    std::string sha1;
    if (app.machine)
        sha1 =
            app.machine->rom.sha1.substr(0, std::min<std::size_t>(8, app.machine->rom.sha1.size()));
    return app.store.root + "States/quarvel_" + sha1 + "_" + std::to_string(slot) + ".state";
}

std::string state_info(App const& app, int slot) {
    std::vector<std::uint8_t> bytes;
    ReadResult why;
    // Only a slot with no file is empty: calling one that cannot be read so
    // would invite saving over it.
    if (!savestate::read_file(state_path(app, slot), bytes, &why))
        return why.status == ReadStatus::Missing ? "EMPTY" : "UNREADABLE";
    savestate::Info info;
    if (!savestate::read_info(bytes, info)) return "UNREADABLE";
    if (info.version != savestate::game_version()) return "FROM VERSION " + info.version;
    if (info.saved_at == 0) return "SAVED";
    std::tm local{};
    if (!to_local_time(static_cast<std::time_t>(info.saved_at), local)) return "SAVED";
    char text[32];
    std::size_t const length = std::strftime(text, sizeof text, "SAVED %Y-%m-%d %H:%M", &local);
    if (length == 0) return "SAVED";
    return std::string(text, length);
}

void save_state(App& app, int slot) {
    std::string const why = states_locked(app);
    if (!why.empty()) {
        say(app, kSaveKind, why, "");
        return;
    }
    if (!app.machine) return;
    std::string const label = "STATE " + std::to_string(slot);
    std::int64_t const now = static_cast<std::int64_t>(std::time(nullptr));
    // The replacement music's position travels with the state.
    std::vector<std::uint8_t> const extra = app.music_mods.save_position();
    std::vector<std::uint8_t> const bytes =
        savestate::save(*app.machine, extra, now, savestate::kWithFrame);
    std::error_code ignored;  // a missing folder shows as the write's failure
    std::filesystem::create_directories(app.store.root + "States", ignored);
    std::string const path = state_path(app, slot);
    // The write goes to a temporary file renamed over the old one, so a
    // failed save leaves the slot's previous state whole.
    if (savestate::write_file(path, bytes)) {
        log_msg(LogLevel::Info, "state", "slot %d saved at frame %llu to %s (%zu bytes)", slot,
                static_cast<unsigned long long>(app.machine->frame), path.c_str(), bytes.size());
        say(app, kSaveKind, label + " SAVED", "");
    } else {
        log_msg(LogLevel::Warning, "state", "cannot write %s", path.c_str());
        say(app, kSaveKind, label + " NOT SAVED", "The file could not be written.");
    }
}

void load_state(App& app, int slot) {
    std::string const why = states_locked(app);
    if (!why.empty()) {
        say(app, kLoadKind, why, "");
        return;
    }
    if (!app.machine) return;
    std::string const label = "STATE " + std::to_string(slot);
    std::vector<std::uint8_t> bytes;
    ReadResult read;
    if (!savestate::read_file(state_path(app, slot), bytes, &read)) {
        if (read.status == ReadStatus::Missing) {
            say(app, kLoadKind, label + " IS EMPTY", "");
        } else {
            // A file that is there but cannot be read is refused like a bad one.
            log_msg(LogLevel::Warning, "state", "slot %d: %s", slot, read.error.c_str());
            say(app, kLoadKind, label + " NOT LOADED", ascii_upper(read.reason));
        }
        return;
    }
    std::string error;
    std::vector<std::uint8_t> extra;
    // The loader checks the whole file before it touches the machine.
    if (!savestate::load(*app.machine, bytes, &error, &extra, nullptr)) {
        log_msg(LogLevel::Warning, "state", "slot %d: %s", slot, error.c_str());
        say(app, kLoadKind, label + " NOT LOADED", ascii_upper(error));
        return;
    }
    // A block of another shape (an older file, or none) is ignored.
    app.music_mods.load_position(extra);
    // No award condition compares across the jump.
    app.achievements.forget_previous();
    // A stage request leaves 0xFFFF in this word: a state saved inside the
    // followed run keeps the session, one from outside it ends it.
    if (app.level_select.active &&
        stage_select::ram16(*app.machine, stage_select::kRequestMarkWord) != 0xFFFF)
        app.level_select.active = false;
    app.rewind.clear(false);
    app.rewind_music.clear();
    app.start_hold = 0;
    app.machine->audio.clear();
    if (app.audio_stream != nullptr) SDL_ClearAudioStream(app.audio_stream);
    log_msg(LogLevel::Info, "state", "slot %d loaded (frame %llu)", slot,
            static_cast<unsigned long long>(app.machine->frame));
    say(app, kLoadKind, label + " LOADED", "");
}

void save_now(App& app) {
    if (app.autotest_frames != 0) return;
    // Only the hosting side of a session stores battery RAM.
    if (app.machine && app.machine->sram_dirty && netplay_stores_sram(app)) {
        // store_sram logs its own failure and keeps the flag set for a retry.
        (void)app.store.store_sram(*app.machine);
    }
    std::string const path = app.store.config_file();
    if (!app.config.save(path)) {
        log_msg(LogLevel::Warning, "app", "cannot save settings to %s", path.c_str());
    }
}

}  // namespace quarvel
