/*
 * Keeps one static block up to date for an outside speedrun timer. Its signature, version and size
 * are set at start-up and stay fixed, while publish refills the rest from the machine and the
 * tracker.
 */
#include "runtime/livesplit.h"

#include <cstdint>

#include "runtime/speedrun.h"
#include "runtime/system.h"

namespace quarvel::livesplit {

// The one mutable static of the runtime: an outside reader needs a fixed
// address, and only the main thread writes it.
[[gnu::used]] constinit Block g_block = {"QUARVEL_LIVESPLIT",
                                         kVersion,
                                         static_cast<std::uint32_t>(sizeof(Block)),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0};

char const* block() { return g_block.signature; }

void publish(Machine const* machine, speedrun::Tracker const& tracker) {
    // The address stays in the block until the next call, so only a call with a null machine
    // withdraws it.
    g_block.work_ram = machine != nullptr ? reinterpret_cast<std::uintptr_t>(machine->work_ram) : 0;
    g_block.frame = machine != nullptr ? static_cast<std::uint32_t>(machine->frame) : 0;
    // The state's numeric value goes out unchanged, so renumbering the tracker's states would
    // change what readers see.
    g_block.state = static_cast<std::uint32_t>(tracker.state);
    g_block.runs = static_cast<std::uint32_t>(tracker.runs);
    g_block.splits = static_cast<std::uint32_t>(tracker.splits.size());
    g_block.game_time = static_cast<std::uint32_t>(tracker.igt_frames());
    // Zero stands both for no level being timed and for a level already done.
    g_block.level_time = tracker.level_timed() && !tracker.level_done
                             ? static_cast<std::uint32_t>(tracker.level_frames())
                             : 0;
    g_block.time_attack = tracker.time_attack ? 1 : 0;
    g_block.reserved = 0;
}

}  // namespace quarvel::livesplit
