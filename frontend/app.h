#pragma once
// Everything of one run of the program, in one record that `SDL_main` owns as
// a local. Every shell function and every menu hook reaches the run's state
// through a reference to it; nothing of it is global. It calls no SDL
// function: the SDL objects it points at are released by the shut-down.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/backdrops.h"
#include "frontend/fps_counter.h"
#include "frontend/input.h"
#include "frontend/jukebox.h"
#include "frontend/menu.h"
#include "frontend/toast_queue.h"
#include "frontend/touch_controls.h"
#include "frontend/ui.h"
#include "frontend/update_check.h"
#include "runtime/achievements.h"
#include "runtime/character_mods.h"
#include "runtime/config.h"
#include "runtime/ghost.h"
#include "runtime/level_select.h"
#include "runtime/machine_game.h"
#include "runtime/mod_packs.h"
#include "runtime/music_mods.h"
#include "runtime/netplay.h"
#include "runtime/rewind.h"
#include "runtime/sample_mods.h"
#include "runtime/save.h"
#include "runtime/speedrun.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "runtime/tile_replace.h"
#include "runtime/time_attack.h"

namespace quarvel {

struct App {
    struct Press {
        std::uint64_t frame = 0;
        std::uint64_t duration = 4;
        std::uint16_t pad = 0;
    };
    struct Hold {
        std::uint64_t frame = 0;
        std::uint16_t pad = 0;
        std::int32_t frames_left = 0;
        bool started = false;
    };
    struct ScriptedKey {
        std::uint64_t frame = 0;
        std::uint32_t keycode = 0;
        bool sent = false;
    };
    struct Shot {
        std::uint64_t frame = 0;
        std::string path;
        bool taken = false;
    };
    struct StageEvent {
        std::uint64_t frame = 0;  // the machine's frame counter
        stage_select::Request request;
        std::int32_t wide = 0;
        std::int32_t wide_bottom = 0;
        bool six = false;
    };
    struct LobbyEvent {
        std::uint64_t frame = 0;
        std::int32_t partner = 0;
        std::int32_t time = 0;
    };
    struct TetherEvent {
        std::uint64_t frame = 0;
        std::int32_t strength = 0;
        std::int32_t partner = 0;
    };
    struct TitleHoldEvent {
        std::uint64_t frame = 0;
        std::uint8_t value = 0;
    };
    struct RewindHold {
        std::uint64_t frame = 0;
        std::int32_t passes_left = 0;
        bool started = false;
    };
    struct Preview {
        SDL_Texture* texture = nullptr;  // owned by the map that holds it
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    using UpdateAnswer = update_check::UpdateAnswer;

    // -- Settings, the save store, the machine and its sound mods: read and made
    // at start-up in sdl_main.cpp and sdl_setup.cpp; the mods in mods_glue.cpp.
    Config config;
    SaveStore store;
    std::unique_ptr<Machine> machine;
    audio::MusicMods music_mods;    // replacement music; filled when mods are loaded
    audio::SampleMods sample_mods;  // replacement drum samples; filled when mods are loaded
    // -- The window, its textures and the shared graphics objects the machine
    // draws with: sdl_main.cpp, frame_draw.cpp and mods_glue.cpp.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* game_texture = nullptr;
    std::map<std::string, std::array<SDL_Texture*, 2>> touch_images;  // at rest, held
    std::string texture_dir;
    std::shared_ptr<TileReplacer> tile_replacer;
    std::shared_ptr<SpritePack const> sprite_pack;
    std::shared_ptr<SpriteRecorder> sprite_recorder;
    std::shared_ptr<CharacterPalettes> character_palettes;
    // -- Sound out, pads and touch input: audio_out.cpp, events.cpp, input.cpp.
    SDL_AudioStream* audio_stream = nullptr;
    bool audio_opened = false;
    std::vector<SDL_Gamepad*> gamepads;
    std::map<SDL_JoystickID, std::array<bool, 2>> trigger_latch;
    TouchControls touch;
    bool touch_visible = false;
    std::map<std::uint64_t, std::uint16_t> fingers;
    // -- The loop: running, fast forward, overlays and frame pacing in
    // main_loop.cpp, events.cpp and frame_draw.cpp.
    bool running = true;
    bool fast_forward = false;
    bool ff_toggle = false;
    bool ff_button_held = false;
    std::int32_t overlay_page = 0;
    FrameTiming timing;
    std::vector<std::uint32_t> watches{0xFFF000, 0xFFF010};
    std::uint64_t sram_changed_at = 0;
    // -- Scripted runs and their pictures: command_line.cpp and main_loop.cpp.
    std::uint64_t autotest_frames = 0;
    std::string autotest_shot;
    // -- Mods and the update check: mods_glue.cpp, update_check.cpp and update_notice.cpp.
    std::string mods_dir;
    std::shared_ptr<UpdateAnswer> update_answer;
    std::string latest_version;
    bool update_noticed = false;
    std::string latest_version_arg;
    std::string loaded_mods_root;        // the mods folder of the last load; empty before it
    std::vector<mod_packs::Pack> packs;  // the packs of that folder
    std::string mods_signature;          // the patches and stat edits in effect for this run
    bool mods_changed = false;           // the enabled mods differ from those in effect
    std::map<std::string, Preview> pack_previews;
    std::map<int, Preview> card_previews;
    std::vector<CharacterMod> character_mods;
    // -- Scripted input: command_line.cpp, applied in game_frame.cpp.
    std::vector<Press> presses;
    std::vector<Hold> holds;
    std::vector<ScriptedKey> scripted_keys;
    std::vector<Shot> shots;
    // -- Awards, the interface and the menu with its backdrops: game_frame.cpp,
    // ui.cpp, menu.cpp and menu_pages.cpp, backdrops.cpp.
    achievements::Tracker achievements;
    ui::Ui ui;
    bool awards_ready = false;
    bool awards_suspended = false;
    std::set<std::string> awards_unsaved;  // progress files whose failed save was logged
    Menu menu;
    MenuBackdrops backdrops;  // its worker stops, at the latest, with it
    // -- Stage starts, time attack, level select and cheats: stage_glue.cpp,
    // game_frame.cpp.
    std::int32_t start_hold = 0;
    std::int32_t stage_start_pulse = -1;
    std::int32_t intro_skip = -1;
    std::uint64_t stage_frame = 0;
    stage_select::Request stage_request;
    std::function<void(stage_select::Request const&)> start_time_attack;
    bool log_timing = false;
    time_attack::Run time_attack;
    level_select::Session level_select;
    bool run_cheated = false;  // cheats were on during the current time-attack run
    bool cheats_on = false;
    // -- The music player: jukebox.cpp, menu_hooks.cpp.
    jukebox::Player jukebox;                    // the music player with its own machine
    std::vector<std::int16_t> jukebox_samples;  // the music player's sound of one pass
    bool jukebox_open = false;
    bool recompiled = false;
    std::uint64_t jukebox_frames = 0;
    // -- Recording and replaying a run's inputs and events: command_line.cpp,
    // stage_glue.cpp and sdl_main.cpp.
    std::string record_path;
    std::vector<std::uint32_t> recorded_inputs;  // player 1 | player 2 << 16, one a frame
    std::vector<StageEvent> stage_events;
    std::vector<LobbyEvent> lobby_events;
    std::vector<TetherEvent> tether_events;
    std::vector<TitleHoldEvent> title_hold_events;
    std::uint8_t title_hold_state = 0;
    // -- Input filtering, the title hand-over and its snapshot: events.cpp,
    // stage_glue.cpp.
    std::array<OppositeDirections, 2> opposite{};
    bool handed_over = false;
    std::unique_ptr<Machine> title_snapshot;
    // -- On-screen counters and notices: fps_counter.cpp, toast_queue.cpp, frame_draw.cpp.
    SDL_FRect award_badge{};
    fps_counter::Stats fps_stats;
    std::vector<fps_counter::Box> fps_boxes;
    fps_counter::Box fps_rect;
    std::vector<toast_queue::Toast> toasts;
    // -- Speedrun splits and ghosts: speedrun_glue.cpp, stage_glue.cpp, frame_draw.cpp.
    speedrun::Tracker speedrun;
    speedrun::Best best_splits;
    std::string best_splits_path;  // empty: the best is not stored
    ghost::Recorder ghost_recorder;
    ghost::Player ghost_player;
    ghost::Ghost ghost;          // the ghost chosen for the next race
    bool ghost_pending = false;  // `ghost` waits for its stage to begin
    std::string ghost_label;     // the raced ghost's file
    bool ghost_result_shown = false;
    ghost::CameraTrail camera_trail;
    std::vector<std::uint32_t> ghost_frame;  // the output frame with the ghost drawn in
    // -- Rewind and the state buttons: game_frame.cpp, state_slots.cpp.
    RewindBuffer rewind;
    std::map<std::uint64_t, std::vector<std::uint8_t>> rewind_music;
    bool rewinding = false;
    bool save_button_held = false;
    bool load_button_held = false;
    RewindHold rewind_hold;
    // -- Netplay: netplay_glue.cpp.
    net::Session netplay;                            // idle between sessions
    std::unique_ptr<net::MachineGame> netplay_game;  // the adapter; one per session
    bool netplay_active = false;
    net::Session::Phase netplay_last_phase = net::Session::Phase::idle;
    std::uint64_t netplay_stalls = 0;      // stalled ticks in a row
    std::uint64_t netplay_audio_mark = 0;  // audio values before the frame being run
    std::string netplay_last_note;
    std::vector<std::uint8_t> netplay_own_state;   // joiner: its own game as a state file
    std::unique_ptr<Machine> netplay_title_spare;  // joiner: its title snapshot, put aside
    bool netplay_handed_over = false;              // joiner: its handed-over flag, put aside
    bool text_input = false;
    std::int32_t netplay_host_port = -1;
    std::string netplay_join;
};

}  // namespace quarvel
