#include "runtime/sprite_record.h"

namespace quarvel {

// FIXME: the recorded draws move to the shown buffer once recording exists.
void SpriteRecorder::flipped(Machine const&) {}

}  // namespace quarvel
