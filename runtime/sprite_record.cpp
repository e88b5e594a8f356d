#include "runtime/sprite_record.h"

#include <algorithm>

#include "runtime/tile_replace.h"

namespace quarvel {

std::uint32_t SpriteRecorder::graphic_size(std::uint8_t const* data, std::size_t length) {
    if (data == nullptr) return 0;
    std::size_t const limit = std::min(length, kMaxGraphicBytes);
    std::size_t pos = 8;
    while (pos + 2 <= limit) {
        int const start = static_cast<std::int8_t>(data[pos]);
        int const end = static_cast<std::int8_t>(data[pos + 1]);
        if (start == end) return static_cast<std::uint32_t>(pos + 2);
        if (end < start || ((end - start) & 1) != 0) return 0;
        pos += static_cast<std::size_t>(end - start) + 4;
    }
    return 0;
}

std::uint64_t SpriteRecorder::hash(std::uint8_t const* data, std::size_t length) {
    if (data == nullptr) return kTileHashBasis;
    return fnv1a64(data, length, kTileHashBasis);
}

// FIXME: the recorded draws move to the shown buffer once recording exists.
void SpriteRecorder::flipped(Machine const&) {}

// FIXME: the recorded draws, the buffers' coverage and the glide state are
// dropped here once recording exists; until then there is nothing to forget.
void SpriteRecorder::reset() {}

}  // namespace quarvel
