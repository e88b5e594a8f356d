// Random bytes as a plane-text and as a sprite-text description: the readers
// give a pattern or one warning sentence, and an accepted pattern with a
// picture of its size is handed to the replacer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "runtime/tile_pack.h"
#include "runtime/tile_replace.h"

namespace {

// The sentence of a refused description: "line N: ..." or the no-entry one.
void check_error(std::string const& error, char const* none) {
    if (error == none) return;
    if (error.compare(0, 5, "line ") != 0 || error.find(": ") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    quarvel::TileReplacer replacer;
    std::string error;

    quarvel::TextReplacer::Pattern plane;
    if (quarvel::parse_text_pattern(text, "mdtext_fuzz", plane, &error)) {
        if (plane.rows < 1 || plane.cols < 1 ||
            plane.keys.size() != static_cast<std::size_t>(plane.rows) * plane.cols ||
            plane.flips.size() != plane.keys.size() || (plane.planes & 7) == 0 ||
            plane.palette < -1 || plane.palette > 3 || plane.align > 2)
            std::abort();
        if (plane.rows <= 32 && plane.cols <= 128) {
            plane.width = 8 * plane.cols;
            plane.height = 8 * plane.rows;
            plane.pixels.assign(static_cast<std::size_t>(plane.width) * plane.height, 1);
            if (!replacer.text.add(std::move(plane), &error)) std::abort();
        }
    } else {
        check_error(error, "no row of tiles");
    }

    error.clear();
    quarvel::SpriteTextReplacer::Pattern sprite;
    if (quarvel::parse_sprite_pattern(text, "mdsprite_fuzz", sprite, &error)) {
        if (sprite.members.empty() || sprite.palette < -1 || sprite.palette > 3 ||
            sprite.align > 2 || sprite.offset_x < -4096 || sprite.offset_x > 4096 ||
            sprite.offset_y < -4096 || sprite.offset_y > 4096)
            std::abort();
        for (auto const& m : sprite.members) {
            if (m.w < 1 || m.w > 4 || m.h < 1 || m.h > 4 ||
                m.tiles.size() != static_cast<std::size_t>(m.w * m.h))
                std::abort();
        }
        sprite.width = 16;
        sprite.height = 16;
        sprite.pixels.assign(256, 2);
        // `add` may still refuse (too many sprites, too far apart), with a sentence.
        if (!replacer.sprite_text.add(std::move(sprite), &error) && error.empty()) std::abort();
    } else {
        check_error(error, "no sprite");
    }
    return 0;
}
