#pragma once
// The game's big ring, as a strip of animation frames for the menus, built
// from the ROM's own packed graphics.
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

// Frames of 52 x 62 pixels side by side; frame f starts at column 52 f.
struct PortalRing {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, row by row, ARGB; empty: no picture
};

// Unpacks one of the game's bit-packed sprite graphics into the plain graphic
// form (box header, line records, end record). Every pixel value other than 0
// gets `palette_offset` added. On failure `out` holds what was written so far.
[[nodiscard]] bool unpack_sprite_graphic(std::uint8_t const* data, std::uint64_t size,
                                         std::uint8_t palette_offset,
                                         std::vector<std::uint8_t>& out, std::string* error);

// The seven frames of the ring from the ROM image, 364 x 62. `ring` is
// emptied first; on failure it may be partly drawn and must not be shown.
[[nodiscard]] bool build_portal_ring(std::vector<std::uint8_t> const& rom, PortalRing& ring,
                                     std::string* error);

// The frame (0 to 6) to show at `time` seconds; the animation swings forward
// and back mirrored, one cycle every half second. `mirror` may be null.
[[nodiscard]] int portal_ring_frame(float time, bool* mirror);

}  // namespace quarvel
