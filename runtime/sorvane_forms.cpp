#include "runtime/sorvane_forms.h"

namespace quarvel::sorvane_forms {

// FIXME: the transformation state advances here once the gem forms exist.
void begin_frame(Machine&) {}

}  // namespace quarvel::sorvane_forms
