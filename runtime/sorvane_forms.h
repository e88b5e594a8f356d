#pragma once
// The gem forms: which character is transformed, and its colours.
namespace quarvel {

struct Machine;

namespace sorvane_forms {

// The gem forms' per-frame step, run first in every frame.
void begin_frame(Machine& machine);

}  // namespace sorvane_forms
}  // namespace quarvel
