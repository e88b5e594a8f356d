// Stand-ins for the machine's operations that other components provide: the
// 32X registers and frame buffer as the 68000 reaches them, and the output
// line. Each does the least its callers need and goes when its component lands.
#include "runtime/system.h"

namespace quarvel {

// FIXME: the 32X system, VDP and PWM registers answer here once the 32X side exists.
std::uint32_t Machine::mars_read(int, std::uint32_t, int) { return 0; }

void Machine::mars_write(int, std::uint32_t, std::uint32_t, int) {}

// FIXME: the 32X frame-buffer access rules apply here once the 32X side exists.
std::uint32_t Machine::fb_read(std::uint32_t, int) const { return 0; }

void Machine::fb_write(std::uint32_t, std::uint32_t, int, bool) {}

// FIXME: the VDP line renderer and the compositor draw the row here.
void Machine::render_output_line(int, int) {}

}  // namespace quarvel
