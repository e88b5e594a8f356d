#pragma once
// The three kinds of emulated frame of a pass: a game frame with the game
// features acting around the machine's frame, a rewind step and a
// music-player frame. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/app.h"

namespace quarvel {

struct Config;

namespace game_frame {

// START is pulsed on 6 frames of every 24 for at most this many frames + 1.
inline constexpr std::int32_t kPulseLimit = 900;
// Rewind keeps at most this many snapshots (one minute of play) within this budget.
inline constexpr std::uint64_t kRewindBudget = 64ull << 20;
inline constexpr std::uint64_t kRewindSnapshots = 1800;

// The pad bits of every scripted press under way at machine frame `frame`.
[[nodiscard]] std::uint16_t scripted_presses(std::vector<App::Press> const& presses,
                                             std::uint64_t frame);

// One frame of the START pulse that waits for the game to take a stage or
// mode request; -1 is idle. Returns the START bit or 0.
[[nodiscard]] std::uint16_t stage_start_pulse(std::int32_t& counter, bool stage_requested,
                                              std::int32_t mode_request);

// One frame of the START pulse that ends the intro; -1 is idle.
[[nodiscard]] std::uint16_t intro_skip_pulse(std::int32_t& counter, bool handed_over,
                                             bool before_title);

// The lobby options the machine gets: [Lobby] Partner and Time with the
// shortcuts on and no time-attack run or level-select session, else the
// game's own (-1, -1).
struct LobbyChoice {
    std::int32_t partner = -1;
    std::int32_t time = -1;
};
[[nodiscard]] LobbyChoice lobby_choice(Config const& config, bool time_attack, bool level_select);

// The tether options: strength 0 Normal, 1 Weak, 2 Strong; partner 0 Normal,
// 1 Follow, 2 Solo. `solo` is a level-select session without a partner or a
// lobby partner of -2 (none).
struct TetherChoice {
    std::int32_t strength = 0;
    std::int32_t partner = 0;
};
[[nodiscard]] TetherChoice tether_choice(Config const& config, bool solo, bool time_attack);

}  // namespace game_frame

// Pushes a key-down event for every scripted key due at the scripted frames
// (machine frames plus music-player frames) and marks it sent.
void send_scripted_keys(App& app);

// The frame's cheat writes into the live machine: the built-in cheats that
// are on, then the typed codes; sets `App::cheats_on`.
void apply_cheats(App& app);

// Awards at start-up, with [Achievements] Enabled: the definitions file at
// `definitions_path` (the built-in set when it is empty), then the progress
// file; sets `App::awards_ready`. A failure logs its sentence and leaves
// awards off for the run.
void load_awards(App& app, std::string const& definitions_path);
// The award notice, and the progress saved at once.
void award_unlocked(App& app, achievements::Achievement const& award);

// One game frame with the pass's two pad words (cleaned): the features that
// change the game act before the machine's frame, those that read it after,
// and the rewind snapshot comes last.
void run_game_frame(App& app, std::uint16_t const pads[2]);

// One step back through the rewind buffer and one silent frame that redraws
// the restored point; nothing happens when the buffer holds no state.
void run_rewind_step(App& app);

// One frame while the music player holds the game.
void run_music_player_frame(App& app);

}  // namespace quarvel
