// Stand-ins for the machine's operations that other components provide: the
// 32X registers and frame buffer as the 68000 reaches them, and the output
// line. Each does the least its callers need and goes when its component lands.
#include "runtime/system.h"

namespace quarvel {

// FIXME: the VDP line renderer and the compositor draw the row here.
void Machine::render_output_line(int, int) {}

}  // namespace quarvel
