#include "runtime/sprite_record.h"

namespace quarvel {

// FIXME: the recorded draws move to the shown buffer once recording exists.
void SpriteRecorder::flipped(Machine const&) {}

// FIXME: the recorded draws, the buffers' coverage and the glide state are
// dropped here once recording exists; until then there is nothing to forget.
void SpriteRecorder::reset() {}

}  // namespace quarvel
