#pragma once
// A digest of what one frame leaves in a machine, for running two machines in
// lockstep, and the first place in which two machines differ.
#include <cstdint>
#include <string>

namespace quarvel {
struct Machine;
}

namespace quarvel::testing {

// The serialized machine state with its output frame, then the audio samples
// the machine holds. The state block already covers both SH-2s and the
// 68000, work RAM, SDRAM, each SH-2's cache RAM, VRAM, CRAM and VSRAM, the
// 32X registers, frame buffers and palette and the PWM. What differs by
// design between an interpreted and a translated machine lives outside the
// machine (the dispatch statistics, a coverage recorder, the skipped-cycle
// counters) and so is not hashed.
[[nodiscard]] std::uint64_t machine_frame_hash(Machine const& machine);

// The first hashed part in which `a` and `b` differ, with the first differing
// value or byte, as a sentence; empty when their hashes would be equal.
[[nodiscard]] std::string machine_difference(Machine const& a, Machine const& b);

}  // namespace quarvel::testing
