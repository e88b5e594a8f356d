#pragma once
// The recent past of one machine, for stepping the game backwards: the latest
// serialized state in full and behind it a chain of differences, each the
// exclusive-or of two consecutive states compressed as one LZ4 block. A byte
// budget and a cap on reachable states bound it; the oldest go first.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace quarvel {

struct Machine;

class RewindBuffer {
public:
    // One step back: the difference that leads from the state after it to the
    // state taken at `frame`.
    struct Delta {
        std::vector<std::uint8_t>
            bytes;  // one LZ4 block, held in an allocation of exactly its length
        std::uint64_t frame = 0;
    };
    // Bytes each Delta counts in `memory` beyond its block.
    static constexpr std::uint64_t kDeltaOverhead = 32;

    // Takes a snapshot of the machine's state (without the output frame).
    void push(Machine const& machine);
    // Moves the machine one snapshot back: true when it was set to an earlier
    // or to the latest snapshot, false (the machine untouched when nothing was
    // pushed) when there was nothing to step back to.
    [[nodiscard]] bool step_back(Machine& machine);
    // Puts the latest snapshot back into the machine; false when there is none.
    [[nodiscard]] bool restore(Machine& machine);

    // Takes a snapshot of a state image taken at machine frame `frame`.
    void push_image(std::uint8_t const* image, std::size_t size, std::uint64_t frame);
    // Moves one snapshot back from a machine now at `machine_frame`. When
    // `restore` comes back true the machine must be set from `current()`.
    // The result is that of a step back: false when there was nothing to
    // step back to.
    [[nodiscard]] bool step_back_image(std::uint64_t machine_frame, bool& restore);
    // Marks that the machine was set from `current()` (a restore).
    void mark_restored() { at_current_ = true; }

    // Forgets every state; `release` also frees the work buffers.
    void clear(bool release);
    void set_budget(std::uint64_t bytes);
    // 0 is taken as 1.
    void set_max_snapshots(std::uint64_t count);

    // Bytes in use: the work buffers' capacities, the Delta blocks and their overhead.
    [[nodiscard]] std::uint64_t memory() const;
    // Frame counter of the oldest state that can be reached.
    [[nodiscard]] std::uint64_t oldest_frame() const;
    // Drops the oldest Deltas until both limits hold.
    void trim();

    [[nodiscard]] std::vector<std::uint8_t> const& current() const { return current_; }
    [[nodiscard]] bool has_current() const { return has_current_; }
    [[nodiscard]] std::uint64_t current_frame() const { return current_frame_; }
    [[nodiscard]] std::size_t delta_count() const { return deltas_.size(); }
    [[nodiscard]] std::uint64_t budget() const { return budget_; }
    [[nodiscard]] std::uint64_t max_snapshots() const { return max_snapshots_; }

private:
    // Turns the state in `scratch_` into the new `current_`.
    void finish_push(std::uint64_t frame);
    void drop_deltas();

    std::uint64_t budget_ = 64ull << 20;
    std::uint64_t max_snapshots_ = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint8_t> current_;  // the latest full state; the difference while a push runs
    std::vector<std::uint8_t>
        scratch_;  // serialization target of a push, decompression target of a step back
    std::vector<std::uint8_t> packed_;  // compressor output, reused
    std::deque<Delta> deltas_;          // oldest first
    std::uint64_t stored_ = 0;          // sum of the Delta block lengths
    std::uint64_t current_frame_ = 0;
    bool has_current_ = false;
    bool at_current_ = false;  // the machine was last set from current_ and not pushed since
};

}  // namespace quarvel
