#pragma once
// The memory block an external speedrun timer finds by its signature and
// reads: the timer's state and where the game's work RAM lies in this
// process. It is written on the main thread only and read without a lock, so
// every field is one naturally aligned store.
#include <cstddef>
#include <cstdint>

namespace quarvel {

struct Machine;

namespace speedrun {
struct Tracker;
}

namespace livesplit {

inline constexpr std::uint32_t kVersion = 1;

struct alignas(8) Block {
    char signature[24];
    std::uint32_t version;
    std::uint32_t size;
    std::uint64_t work_ram;  // address of the machine's work RAM; 0 without a machine
    std::uint32_t frame;     // low 32 bits of the machine's frame counter
    std::uint32_t state;     // 0 idle, 1 running, 2 stopped
    std::uint32_t runs;
    std::uint32_t splits;      // in the current run
    std::uint32_t game_time;   // game frames
    std::uint32_t level_time;  // frames of the level timed, 0 once its split is taken
    std::uint32_t time_attack;
    std::uint32_t reserved;
};

static_assert(sizeof(Block) == 72);
static_assert(offsetof(Block, version) == 24);
static_assert(offsetof(Block, size) == 28);
static_assert(offsetof(Block, work_ram) == 32);
static_assert(offsetof(Block, frame) == 40);
static_assert(offsetof(Block, state) == 44);
static_assert(offsetof(Block, runs) == 48);
static_assert(offsetof(Block, splits) == 52);
static_assert(offsetof(Block, game_time) == 56);
static_assert(offsetof(Block, level_time) == 60);
static_assert(offsetof(Block, time_attack) == 64);
static_assert(offsetof(Block, reserved) == 68);

// The one block of the program, constant-initialised so that its signature is
// in place before any code runs, and kept by the linker though nothing reads it.
extern Block g_block;

// The block's address (its signature).
[[nodiscard]] char const* block();

// Rewrites every field after the size from the machine (may be null) and the timer.
void publish(Machine const* machine, speedrun::Tracker const& tracker);

}  // namespace livesplit
}  // namespace quarvel
