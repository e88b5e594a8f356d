#pragma once
// The game's own letters, read from the ROM image, for the menus' pixel-face
// texts. Until the builder exists nothing fills one, and the drawing kit keeps
// its built-in pixel face.
#include <array>
#include <cstdint>
#include <vector>

namespace quarvel {

struct GameFont {
    std::int32_t width = 0;             // atlas width in pixels
    std::int32_t height = 0;            // atlas height in pixels
    std::vector<std::uint32_t> pixels;  // width x height colours 0xAARRGGBB, rows top to bottom
    std::int32_t glyph_count = 0;       // 8-pixel cells in the atlas; 0: no font was built
    std::array<std::int16_t, 128> glyph_of{};  // cell of each character code; -1: no glyph
};

}  // namespace quarvel
