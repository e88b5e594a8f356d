#pragma once
// A character's picture for the menus, composed from its sprite frames in the
// ROM image, with a sprite pack's replacements and a character mod's colours.
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

struct Rom;
struct SpritePack;
struct CharacterMod;

struct Portrait {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, row by row, ARGB; 0 transparent
    int character = -1;                 // -1 until the first piece is placed
    int frame = -1;                     // the first piece's frame number; -1 until placed
    bool replaced = false;              // a piece came from the sprite pack
};

// One sprite frame of a portrait.
struct PortraitPiece {
    std::uint8_t bank = 0;  // 0 the character's own bank, 1 its second bank (character + 8)
    int frame = 0;
    int dx = 0;  // added to the frame's own position
    int dy = 0;
};

// The largest portrait made; ROM positions and pack pictures are user data.
inline constexpr int kMaxPortraitSide = 1024;

// The pieces of a character in drawing order; empty for a slot the game
// does not use and for any number outside 0..7.
[[nodiscard]] std::vector<PortraitPiece> portrait_pieces(int character);

// `pack` and `mod` may be null. On failure `out` must not be shown.
[[nodiscard]] bool character_portrait(Rom const& rom, int character, SpritePack const* pack,
                                      CharacterMod const* mod, Portrait& out, std::string* error);

}  // namespace quarvel
