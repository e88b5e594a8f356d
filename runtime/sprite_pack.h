#pragma once
// The small records the sprite recorder, the replacement layer, the smooth
// start, the packs and the sheets share: an indexed picture of one graphic,
// a smooth-start move, and the pack of replacement pictures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarvel {

struct SpriteDraw;
class SpriteRecorder;

// Palette-index pixels row by row from the top; 0 is transparent. A decoded
// graphic holds the game's stored values, before any colour offset.
struct SpriteImage {
    std::uint32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Where the smooth start draws one draw of a list instead.
struct SpriteMove {
    std::uint8_t moved = 0;  // nonzero: drawn at the values below
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t scale_x = 0x100;  // 8.8 divisors, 0x100 natural size
    std::int32_t scale_y = 0x100;
};

// Replacement pictures by (bank << 8) | frame and by graphic hash.
struct SpritePack {
    std::unordered_map<std::uint32_t, SpriteImage> by_key;
    std::unordered_map<std::uint64_t, SpriteImage> by_hash;

    // The picture for a draw: by bank and frame when it has a bank and the
    // pack holds that key, else by its graphic hash; null when neither.
    [[nodiscard]] SpriteImage const* find(SpriteDraw const& draw) const;
};

// Decodes the game graphic of `size` bytes into an image of its box; false
// when it is malformed.
[[nodiscard]] bool graphic_image(std::uint8_t const* bytes, std::size_t size, SpriteImage& image);

// The 256 colours (0xAARRGGBB, entry 0 transparent) in which a dump of the
// draw's graphic shows each stored pixel value, from the 32X palette.
void sprite_dump_palette(SpriteDraw const& draw, std::uint16_t const (&palette)[256],
                         std::uint32_t (&out)[256]);

// "32x_%016llx.png" with the hash for a negative bank, else
// "32x_%02x_%02x.png" with bank and frame.
[[nodiscard]] std::string sprite_file_name(int bank, int frame, std::uint64_t hash);

// Loads one folder's sprite files (not recursive) into `pack`; returns the
// keys and hashes added (a replaced entry does not count). Each refused file
// adds one line beginning with its name to `warnings`.
int load_sprite_pack(SpritePack& pack, std::string const& folder,
                     std::vector<std::string>* warnings);
// Loads the folders in order, so a later folder's picture for a key wins.
int load_sprite_packs(SpritePack& pack, std::vector<std::string> const& folders,
                      std::vector<std::string>* warnings);

// Writes the recorder's pending dumps into `folder` (created when needed),
// empties the pending list and returns the number of files written.
int write_sprite_dumps(SpriteRecorder& recorder, std::string const& folder);

}  // namespace quarvel
