#pragma once
// The gem forms: both characters transformed while rings last, their glowing
// colours, the rising jingle and the quieting of the item boxes' music.
#include <cstdint>

namespace quarvel {

struct Machine;

namespace sorvane_forms {

// The gem forms' per-frame step, run first in every frame: the C press, the
// jingle redirection, the start, the ring count and the end of a form.
void begin_frame(Machine& machine);
// The palette a 32X line is drawn with: `palette` itself, or the machine's
// recoloured copy of its 256 entries while a form lasts.
[[nodiscard]] std::uint16_t const* display(Machine& machine, std::uint16_t const* palette);
// The option is on in a level of an attraction or the final battle and the
// leader's or the partner's form is active.
[[nodiscard]] bool quiet_monitors(Machine const& machine);
// The item-box routine's music request, which a form keeps from playing.
[[nodiscard]] bool quiet_request(Machine const& machine, unsigned char request,
                                 std::uint32_t return_address);
// The leader's (or the partner's) form is active.
[[nodiscard]] bool active(Machine const& machine, bool partner);
// Writes the rising jingle into the free ROM bytes at 0x54200 (once); false
// when the ROM lacks the expected sequence or the bytes are not free.
[[nodiscard]] bool build_rise(Machine& machine);

}  // namespace sorvane_forms
}  // namespace quarvel
