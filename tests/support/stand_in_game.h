#pragma once
// A small deterministic game for the rollback engine: its state is one 64-bit
// value mixed from both pads and the frame number at each advance, and its
// snapshot is that value and the frame padded to a chosen size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/rollback.h"

namespace quarvel::testing {

class StandInGame : public net::Game {
public:
    struct Advance {
        std::uint32_t frame;
        std::uint16_t pads[2];
        bool replaying;
    };

    explicit StandInGame(std::size_t snapshot_size = 16) : snapshot_size_(snapshot_size) {}

    void save(std::vector<std::uint8_t>& out) override {
        out.resize(snapshot_size_ < 12 ? 12 : snapshot_size_);
        for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
        for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(frame >> (8 * i));
        ++saves;
    }

    void load(std::vector<std::uint8_t> const& snapshot) override {
        ++loads;
        loaded_frames.push_back(0);
        if (snapshot.size() < 12) return;
        value = 0;
        for (int i = 7; i >= 0; --i) value = value << 8 | snapshot[i];
        frame = 0;
        for (int i = 3; i >= 0; --i) frame = frame << 8 | snapshot[8 + i];
        loaded_frames.back() = frame;
    }

    void advance(std::uint16_t const* pads, bool replaying) override {
        value = mix(value, pads[0], pads[1], frame);
        if (frame == flip_frame) value ^= 1;
        if (keep_log) log.push_back({frame, {pads[0], pads[1]}, replaying});
        if (after.size() <= frame) after.resize(std::size_t{frame} + 1, 0);
        after[frame] = value;
        ++frame;
    }

    [[nodiscard]] static std::uint64_t mix(std::uint64_t value, std::uint16_t p1, std::uint16_t p2,
                                           std::uint32_t frame) {
        value ^= std::uint64_t{p1} | std::uint64_t{p2} << 16 | std::uint64_t{frame} << 32;
        value *= 0x9E3779B97F4A7C15ull;
        return value ^ (value >> 31);
    }

    std::uint64_t value = 0;
    std::uint32_t frame = 0;
    std::uint32_t flip_frame = 0xFFFFFFFF;  // a frame whose advance flips a bit, to go wrong
    bool keep_log = true;
    std::vector<Advance> log;
    std::vector<std::uint64_t> after;  // the value after the latest run of each frame
    std::vector<std::uint32_t> loaded_frames;
    int saves = 0;
    int loads = 0;

private:
    std::size_t snapshot_size_;
};

}  // namespace quarvel::testing
