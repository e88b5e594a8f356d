/*
 * Runs a two-player game ahead of the peer by guessing its pad words and repairing wrong guesses
 * later. add_remote_inputs only records words and the earliest wrong guess; the load and replay
 * wait for the next tick. Snapshots sit in a small ring indexed by frame number, which serves both
 * the replay and the state hashes. Hashes from the two sides may come in either order, and the
 * first mismatch makes tick refuse from then on.
 */
#include "runtime/rollback.h"

#include <algorithm>
#include <utility>

namespace quarvel::net {
namespace {

// Both sides' input delay is at most 4 frames.
constexpr std::uint64_t kMaxInputDelay = 4;
// One input message's worth of frames beyond what the engine can use.
constexpr std::uint64_t kInputMessageFrames = 120;
// Hashes are kept for this many intervals behind the next hash point and
// accepted from the peer this many intervals ahead of it.
constexpr std::uint64_t kHashWindowIntervals = 32;
constexpr std::size_t kKeptSnapshots = 3;

constexpr std::uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr std::uint64_t kHashPrime = 0x100000001B3ull;

}  // namespace

// The length goes into the start value, so blocks that differ only in trailing zero bytes start
// apart. Words are built byte by byte, lowest address lowest, so the host's byte order does not
// matter. A 19-byte block is two words, then three single bytes.
std::uint64_t hash_bytes(std::uint8_t const* data, std::uint64_t length) {
    std::uint64_t x = length ^ kHashBasis;
    std::uint64_t const words = length / 8;
    for (std::uint64_t i = 0; i < words; ++i) {
        std::uint8_t const* p = data + 8 * i;
        std::uint64_t w = 0;
        for (int b = 7; b >= 0; --b) w = w << 8 | p[b];
        x ^= w;
        x *= kHashPrime;
        x ^= x >> 29;
    }
    for (std::uint64_t i = 8 * words; i < length; ++i) {
        x ^= data[i];
        x *= kHashPrime;
    }
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
}

// local_inputs starts with input_delay zero words and so stays that much longer than `frame`
// between ticks. With a delay of 2, the first tick's pad lands at index 2 while frame 0 runs with
// the zero at index 0.
Rollback::Rollback(Game& g, RollbackConfig const& config)
    : game(g),
      local_player(config.local_is_player2 != 0 ? 1 : 0),
      input_delay(std::clamp(config.input_delay, 0, 4)),
      max_prediction(config.max_prediction <= 0 ? 1 : config.max_prediction),
      hash_interval(config.hash_interval < 0 ? 0 : config.hash_interval),
      local_inputs(static_cast<std::size_t>(input_delay), 0),
      slots(static_cast<std::size_t>(max_prediction) + 2) {}

Rollback::Slot& Rollback::slot_for(std::uint32_t f) { return slots[f % slots.size()]; }

// Frames slots.size() apart share a slot, so the stored number must be checked before the state is
// used: with 10 slots, frame 13 overwrites frame 3.
bool Rollback::slot_holds(std::uint32_t f) const {
    return static_cast<std::uint32_t>(slots[f % slots.size()].frame) == f;
}

std::uint64_t Rollback::hash_window_start() const {
    std::uint64_t const span = kHashWindowIntervals * static_cast<std::uint64_t>(hash_interval);
    return next_hash_frame > span ? next_hash_frame - span : 0;
}

std::uint16_t Rollback::predict(std::uint32_t f) const {
    if (f < remote_inputs.size()) return remote_inputs[f];
    return remote_inputs.empty() ? 0 : remote_inputs.back();
}

// With max_prediction 8 and 5 remote inputs known, frames 5 to 12 may run on guesses; frame 13 has
// to wait.
bool Rollback::would_stall() const {
    return std::uint64_t{frame} >=
           remote_inputs.size() + static_cast<std::uint64_t>(max_prediction);
}

// A pending rollback_frame caps the result, because frames from there on ran with a wrong word.
// When none is pending it is kNoFrame, the largest value, and does not limit anything.
std::uint32_t Rollback::confirmed() const {
    std::uint64_t const c = std::min<std::uint64_t>({frame, remote_inputs.size(), rollback_frame});
    return static_cast<std::uint32_t>(c);
}

void Rollback::simulate(std::uint32_t f, bool replaying) {
    std::uint16_t const remote = predict(f);
    std::uint16_t pads[2] = {};
    pads[local_player] = local_inputs[f];
    pads[1 - local_player] = remote;
    if (used_remote.size() <= f) used_remote.resize(std::size_t{f} + 1, 0);
    used_remote[f] = remote;
    bool const predicted = f >= remote_inputs.size();
    bool const hash_point =
        hash_interval >= 1 && f % static_cast<std::uint32_t>(hash_interval) == 0;
    // The save comes before advance, so the slot holds the state the frame starts from. A frame
    // run with a known remote word is never a rollback target, so it is saved only for hashing.
    if (predicted || hash_point) {
        Slot& slot = slot_for(f);
        game.save(slot.state);
        slot.frame = static_cast<std::int32_t>(f);
    }
    game.advance(pads, replaying);
}

// Correcting comes first so that the new frame builds on repaired state. The first after_correct
// hashes newly confirmed snapshots before the new frame can reuse their slot; the second picks up
// the frame just run. A stalled tick still does the repair but does not store the pad word.
bool Rollback::tick(std::uint16_t local_pad) {
    if (desync_frame != kNoFrame) return false;
    correct();
    after_correct();
    if (would_stall()) {
        ++stalls;
        return false;
    }
    local_inputs.push_back(local_pad);
    simulate(frame, false);
    ++frame;
    ++frames_run;
    after_correct();
    return true;
}

void Rollback::add_remote_inputs(std::uint32_t first_frame, std::uint16_t const* pads,
                                 std::uint64_t count) {
    // Inputs far beyond anything the engine could run are dropped like a gap,
    // so a peer cannot make the list grow without bound.
    std::uint64_t const limit = std::uint64_t{frame} + 2 * kMaxInputDelay +
                                static_cast<std::uint64_t>(max_prediction) + kInputMessageFrames;
    // Resent words are skipped and a gap ends the call: with 5 known, a message for frames 3 to 6
    // appends only 5 and 6.
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t const f = std::uint64_t{first_frame} + k;
        std::uint64_t const known = remote_inputs.size();
        if (f < known) continue;
        if (f > known || f >= limit) return;
        remote_inputs.push_back(pads[k]);
        // Only a frame that already ran can have used a wrong guess. The earliest one is enough,
        // since the replay from there covers all later frames.
        if (f < frame && used_remote[f] != pads[k] && f < rollback_frame)
            rollback_frame = static_cast<std::uint32_t>(f);
    }
}

void Rollback::correct() {
    if (rollback_frame == kNoFrame) return;
    std::uint32_t const start = rollback_frame;
    rollback_frame = kNoFrame;
    // The slot may have been reused since: the correction is dropped and any
    // divergence shows up at the next compared hash.
    if (start >= frame || !slot_holds(start)) return;
    game.load(slot_for(start).state);
    // Replaying refreshes used_remote and the slots of frames that are still guesses, so later
    // words are checked against this run. From start 10 at frame 14 it reruns 10 to 13.
    for (std::uint32_t i = start; i < frame; ++i) simulate(i, true);
    std::uint32_t const n = frame - start;
    last_rollback = static_cast<std::int32_t>(n);
    ++rollbacks;
    frames_resimulated += n;
    longest_rollback = std::max(longest_rollback, last_rollback);
}

void Rollback::after_correct() {
    std::uint32_t const c = confirmed();
    if (hash_interval <= 0) return;
    // A snapshot at h depends only on inputs below h, so h may equal the confirmed count even if
    // frame h itself ran on a guess. It must have run, though, because running it is what fills
    // the slot.
    while (next_hash_frame < frame && next_hash_frame <= c) {
        std::uint32_t const h = next_hash_frame;
        if (slot_holds(h)) {
            std::vector<std::uint8_t> const& state = slot_for(h).state;
            local_hashes[h] = game.hash(state);
            // The oldest kept copy's buffer is reused for the newest.
            HashedSnapshot kept;
            if (hashed_snapshots.size() >= kKeptSnapshots) {
                kept = std::move(hashed_snapshots.front());
                hashed_snapshots.pop_front();
            }
            kept.frame = h;
            kept.snapshot.assign(state.begin(), state.end());
            hashed_snapshots.push_back(std::move(kept));
            compare(h);
        }
        next_hash_frame += static_cast<std::uint32_t>(hash_interval);
    }
    std::uint64_t const keep_from = hash_window_start();
    if (keep_from > 0) {
        local_hashes.erase(local_hashes.begin(),
                           local_hashes.lower_bound(static_cast<std::uint32_t>(keep_from)));
        remote_hashes.erase(remote_hashes.begin(),
                            remote_hashes.lower_bound(static_cast<std::uint32_t>(keep_from)));
    }
}

// The peer's hash may come before or after the local one, so both paths call compare. With
// hash_interval 0 the upper limit below stays 0 and every hash is ignored.
void Rollback::add_remote_hash(std::uint32_t f, std::uint64_t hash) {
    if (hash_interval > 0 && f < hash_window_start()) return;  // too old
    // A hash far ahead of the next hash point is ignored, so a peer cannot
    // fill the map with frames that will never be compared.
    std::uint64_t const ahead = std::uint64_t{next_hash_frame} +
                                kHashWindowIntervals * static_cast<std::uint64_t>(hash_interval);
    if (f >= ahead) return;
    auto const it = remote_hashes.find(f);
    if (it != remote_hashes.end() && it->second == hash) return;
    remote_hashes[f] = hash;
    compare(f);
}

void Rollback::compare(std::uint32_t f) {
    auto const local = local_hashes.find(f);
    auto const remote = remote_hashes.find(f);
    if (local == local_hashes.end() || remote == remote_hashes.end()) return;
    ++hashes_compared;
    if (local->second != remote->second && desync_frame == kNoFrame) desync_frame = f;
}

// An ack beyond the stored inputs is cut to their number, and an older ack arriving late cannot
// lower the value.
void Rollback::set_remote_ack(std::uint32_t ack) {
    std::uint32_t const held =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(ack, local_inputs.size()));
    remote_ack = std::max(remote_ack, held);
}

// At frame 105, with the peer last seen at 100 and a round trip of 6, the result is 105 - 103 = 2;
// a negative result means this side is behind.
int Rollback::frame_advantage(int round_trip_frames) const {
    if (remote_frame == kNoFrame) return 0;
    // Unsigned arithmetic: a peer-supplied frame count must not overflow.
    std::uint32_t const half = static_cast<std::uint32_t>(round_trip_frames / 2);
    return static_cast<std::int32_t>(frame - (remote_frame + half));
}

// The pointer is good only until after_correct drops that copy to make room for a newer one.
std::vector<std::uint8_t> const* Rollback::hashed_snapshot(std::uint32_t f) const {
    for (HashedSnapshot const& kept : hashed_snapshots)
        if (kept.frame == f) return &kept.snapshot;
    return nullptr;
}

std::uint64_t Rollback::hash_at(std::uint32_t f) const {
    auto const it = local_hashes.find(f);
    return it == local_hashes.end() ? 0 : it->second;
}

std::uint64_t Rollback::remote_hash_at(std::uint32_t f) const {
    auto const it = remote_hashes.find(f);
    return it == remote_hashes.end() ? 0 : it->second;
}

}  // namespace quarvel::net
