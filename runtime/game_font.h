#pragma once
// The game's own letters, read from the ROM image, for the menus' pixel-face
// texts: the compressed font tiles are decoded, coloured with the game's font
// palette and laid out with a few marks of our own as one 424 x 24 atlas.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

struct GameFont {
    std::int32_t width = 0;             // atlas width in pixels
    std::int32_t height = 0;            // atlas height in pixels
    std::vector<std::uint32_t> pixels;  // width x height colours 0xAARRGGBB, rows top to bottom
    std::int32_t glyph_count = 0;       // 8-pixel cells in the atlas; 0: no font was built
    std::array<std::int16_t, 128> glyph_of{};  // cell of each character code; -1: no glyph

    // Every byte a space or a character with a glyph, and a font built.
    [[nodiscard]] bool supports(std::string_view text) const;
};

// Decodes Nemesis-compressed tiles into `out` (tiles x 32 bytes). `used`, when
// given, gets the input bytes consumed from the header on, a partly used last
// byte included. False with one sentence in `error`.
[[nodiscard]] bool nemesis_decode(std::uint8_t const* data, std::size_t size,
                                  std::vector<std::uint8_t>& out, std::size_t* used,
                                  std::string* error, int max_tiles);
// The atlas from decoded tiles (at least 94) and the 16 palette words.
[[nodiscard]] bool game_font_from_tiles(std::vector<std::uint8_t> const& tiles,
                                        std::array<std::uint16_t, 16> const& palette,
                                        GameFont& font, std::string* error);
// The font of the ROM image; false with one sentence, `font` untouched.
[[nodiscard]] bool build_game_font(std::vector<std::uint8_t> const& rom, GameFont& font,
                                   std::string* error);

}  // namespace quarvel
