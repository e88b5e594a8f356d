/*
 * Keeps a history of machine states so that play can step backwards. The newest state is held
 * whole, and each older one as a compressed XOR difference from the state that followed it. A push
 * turns the previous whole state into such a difference; a step back undoes the newest difference
 * and loads the result into the machine. Rebuilding runs from newest to oldest, so trimming can
 * drop the oldest differences without breaking the rest.
 */
#include "runtime/rewind.h"

#include <cstring>
#include <utility>

#include "runtime/lz.h"
#include "runtime/save_state.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

// `a` becomes a ^ b: 16 bytes at a time, then the tail of at most 15 bytes.
void xor_bytes(std::uint8_t* a, std::uint8_t const* b, std::size_t size) {
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16) {
        std::uint64_t x[2];
        std::uint64_t y[2];
        std::memcpy(x, a + at, 16);
        std::memcpy(y, b + at, 16);
        x[0] ^= y[0];
        x[1] ^= y[1];
        std::memcpy(a + at, x, 16);
    }
    for (; at < size; ++at) a[at] ^= b[at];
}

}  // namespace

void RewindBuffer::push(Machine const& machine) {
    savestate::serialize(machine, scratch_, 0);
    finish_push(machine.frame);
}

bool RewindBuffer::step_back(Machine& machine) {
    bool restore_machine = false;
    bool const result = step_back_image(machine.frame, restore_machine);
    if (!restore_machine) return result;
    // The latest state always has the block's length, so this cannot fail
    // once a state was pushed through push().
    bool const restored = restore(machine);
    return result && restored;
}

bool RewindBuffer::restore(Machine& machine) {
    at_current_ = true;
    return savestate::deserialize(machine, current_.data(), current_.size(), 0);
}

void RewindBuffer::push_image(std::uint8_t const* image, std::size_t size, std::uint64_t frame) {
    scratch_.assign(image, image + size);
    finish_push(frame);
}

// Expects the new state in scratch_. The first state, or one of another length, cannot be
// differenced and starts a new history.
void RewindBuffer::finish_push(std::uint64_t frame) {
    at_current_ = false;
    if (has_current_ && scratch_.size() == current_.size()) {
        // The old state is overwritten by its difference; the new one stays intact in scratch_
        // until the swap below.
        xor_bytes(current_.data(), scratch_.data(), current_.size());
        lz::compress(current_.data(), current_.size(), packed_);
        Delta delta;
        delta.bytes.assign(packed_.begin(), packed_.end());
        // The difference leads back to the older state, so it takes that state's frame before
        // current_frame_ moves on.
        delta.frame = current_frame_;
        stored_ += delta.bytes.size();
        deltas_.push_back(std::move(delta));
    } else {
        drop_deltas();
    }
    std::swap(current_, scratch_);
    has_current_ = true;
    current_frame_ = frame;
    trim();
}

bool RewindBuffer::step_back_image(std::uint64_t machine_frame, bool& restore) {
    restore = false;
    if (!has_current_) return false;
    bool result = true;
    // A machine that has run past the latest state first returns to it, using no difference. With
    // states at frames 10 and 20 and the machine at 25, the first step gives 20, the second 10.
    if (at_current_ || machine_frame == current_frame_) {
        if (deltas_.empty()) {
            result = false;
        } else {
            Delta const& newest = deltas_.back();
            scratch_.resize(current_.size());
            if (lz::decompress(newest.bytes.data(), newest.bytes.size(), scratch_.data(),
                               scratch_.size())) {
                // XOR is its own inverse: newer state ^ difference gives the older state.
                xor_bytes(current_.data(), scratch_.data(), current_.size());
                current_frame_ = newest.frame;
                stored_ -= newest.bytes.size();
                deltas_.pop_back();
            } else {
                // A damaged block ends the history; the latest state stands.
                drop_deltas();
                result = false;
            }
        }
    }
    // Set even when no older state is left, so the caller reloads the latest one although the
    // result is false.
    restore = true;
    at_current_ = true;
    return result;
}

void RewindBuffer::drop_deltas() {
    deltas_.clear();
    stored_ = 0;
}

void RewindBuffer::clear(bool release) {
    if (release) {
        std::vector<std::uint8_t>().swap(current_);
        std::vector<std::uint8_t>().swap(scratch_);
        std::vector<std::uint8_t>().swap(packed_);
        deltas_ = std::deque<Delta>();
    }
    drop_deltas();
    current_frame_ = 0;
    has_current_ = false;
    at_current_ = false;
}

void RewindBuffer::set_budget(std::uint64_t bytes) {
    budget_ = bytes;
    trim();
}

void RewindBuffer::set_max_snapshots(std::uint64_t count) {
    max_snapshots_ = count == 0 ? 1 : count;
    trim();
}

std::uint64_t RewindBuffer::memory() const {
    // Counts capacities, as the working buffers keep their allocation between pushes.
    return current_.capacity() + scratch_.capacity() + packed_.capacity() + stored_ +
           kDeltaOverhead * deltas_.size();
}

std::uint64_t RewindBuffer::oldest_frame() const {
    return deltas_.empty() ? current_frame_ : deltas_.front().frame;
}

void RewindBuffer::trim() {
    // Fewer Deltas than the cap: the full state is one more reachable state.
    while (!deltas_.empty()) {
        // A cap of 1 therefore keeps no differences. The whole state stays even when it alone
        // exceeds the budget.
        if (memory() <= budget_ && deltas_.size() < max_snapshots_) return;
        stored_ -= deltas_.front().bytes.size();
        deltas_.pop_front();
    }
}

}  // namespace quarvel
