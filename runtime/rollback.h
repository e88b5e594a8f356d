#pragma once
// The rollback engine: runs frames at once with a predicted peer input, puts
// the game back and runs again when the real input differs, and compares state
// hashes of confirmed frames with the peer's so a divergence becomes a frame
// number. It knows no sockets or messages; its owner feeds it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace quarvel::net {

// The state hash both peers compare; every step of it is part of the protocol.
[[nodiscard]] std::uint64_t hash_bytes(std::uint8_t const* data, std::uint64_t length);

// A deterministic game: the same snapshot and pads give the same next snapshot
// on both computers.
class Game {
public:
    virtual ~Game() = default;
    // Replaces the content of `out` with a complete snapshot.
    virtual void save(std::vector<std::uint8_t>& out) = 0;
    // Puts the game back to a snapshot made by `save`.
    virtual void load(std::vector<std::uint8_t> const& snapshot) = 0;
    // Runs one frame; pads[0] is player 1's word, pads[1] player 2's. `replaying`
    // is true when the frame runs again during a correction.
    virtual void advance(std::uint16_t const* pads, bool replaying) = 0;
    [[nodiscard]] virtual std::uint64_t hash(std::vector<std::uint8_t> const& snapshot) {
        return hash_bytes(snapshot.data(), snapshot.size());
    }
};

struct RollbackConfig {
    std::int32_t local_is_player2 = 0;  // nonzero: the local player is player 2
    std::int32_t input_delay = 0;       // frames from a local pad word to the frame it is used at
    std::int32_t max_prediction = 8;    // frames run beyond the newest remote input
    std::int32_t hash_interval = 0;     // frames between hashed frames; 0 is no hashing
};

inline constexpr std::uint32_t kNoFrame = 0xFFFFFFFF;

// The engine of one running session. Main thread only.
class Rollback {
public:
    // A snapshot of the game as it stood before frame `frame` ran.
    struct Slot {
        std::int32_t frame = 0;
        std::vector<std::uint8_t> state;
    };
    struct HashedSnapshot {
        std::uint32_t frame = 0;
        std::vector<std::uint8_t> snapshot;
    };

    Rollback(Game& game, RollbackConfig const& config);

    // Advances one frame with the local pad word; false when it ran nothing
    // (a desync was found, or the engine is too far ahead).
    [[nodiscard]] bool tick(std::uint16_t local_pad);
    // The peer's pad words for frames `first_frame` onward.
    void add_remote_inputs(std::uint32_t first_frame, std::uint16_t const* pads,
                           std::uint64_t count);
    // The peer's hash of a frame.
    void add_remote_hash(std::uint32_t frame, std::uint64_t hash);
    // The peer holds the first `ack` local inputs.
    void set_remote_ack(std::uint32_t ack);
    // How many frames this side is ahead of the peer.
    [[nodiscard]] int frame_advantage(int round_trip_frames) const;
    // Frames that ran with both players' real inputs.
    [[nodiscard]] std::uint32_t confirmed() const;
    // The kept copy of a hashed frame's snapshot, or null.
    [[nodiscard]] std::vector<std::uint8_t> const* hashed_snapshot(std::uint32_t frame) const;
    // This side's hash of a frame, 0 when it has none.
    [[nodiscard]] std::uint64_t hash_at(std::uint32_t frame) const;
    // The peer's hash of a frame, 0 when it has none.
    [[nodiscard]] std::uint64_t remote_hash_at(std::uint32_t frame) const;
    // The remote pad word assumed for a frame.
    [[nodiscard]] std::uint16_t predict(std::uint32_t frame) const;
    // Whether `tick` would refuse now.
    [[nodiscard]] bool would_stall() const;

    Game& game;  // not owned; outlives the engine
    std::int32_t local_player = 0;
    std::int32_t input_delay = 0;     // 0..4
    std::int32_t max_prediction = 1;  // at least 1
    std::int32_t hash_interval = 0;   // 0 or more
    std::uint32_t frame = 0;          // frames run, also the next frame's number
    std::vector<std::uint16_t> local_inputs;
    std::vector<std::uint16_t> remote_inputs;  // gap-free from frame 0
    std::vector<std::uint16_t> used_remote;    // the remote word each frame last ran with
    std::uint32_t rollback_frame = kNoFrame;
    std::uint32_t remote_ack = 0;
    std::uint32_t remote_frame = kNoFrame;  // written by the session; never decreases
    std::vector<Slot> slots;                // frame f uses slot f mod slots.size()
    std::uint32_t next_hash_frame = 0;
    std::map<std::uint32_t, std::uint64_t> local_hashes;
    std::map<std::uint32_t, std::uint64_t> remote_hashes;
    std::deque<HashedSnapshot> hashed_snapshots;  // the newest 3, oldest first
    std::uint32_t desync_frame = kNoFrame;
    std::uint64_t frames_run = 0;
    std::uint64_t rollbacks = 0;
    std::uint64_t frames_resimulated = 0;
    std::int32_t last_rollback = 0;
    std::int32_t longest_rollback = 0;
    std::uint64_t stalls = 0;
    std::uint64_t hashes_compared = 0;

private:
    void simulate(std::uint32_t f, bool replaying);
    void correct();
    void after_correct();
    void compare(std::uint32_t f);
    [[nodiscard]] Slot& slot_for(std::uint32_t f);
    [[nodiscard]] bool slot_holds(std::uint32_t f) const;
    // The end of the kept hash window, 32 intervals behind the next hash point.
    [[nodiscard]] std::uint64_t hash_window_start() const;
};

}  // namespace quarvel::net
