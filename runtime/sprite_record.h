#pragma once
// The recorder of the game's 32X sprite draws, shared by the shell and the
// machine, and the records of one observed draw and of one frame buffer's
// draws.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvel {

struct Machine;

// The largest graphic the game's format allows, in bytes.
inline constexpr std::size_t kMaxGraphicBytes = 65536;
// A warped draw's parameters: two axes of four s16 values and a 256-entry
// s16 wave table.
inline constexpr std::size_t kWarpBytes = 528;

// One sprite draw as the game's SH-2 code made it.
struct SpriteDraw {
    std::uint32_t address = 0;     // graphic address passed to the draw routine
    std::uint32_t source = 0;      // graphic a recoloured copy was made from, else `address`
    std::int32_t x = 0;            // pixels
    std::int32_t y = 0;            // lines
    std::uint32_t flags = 0;       // bit 0 h flip, bit 1 v flip, bits 2 and up the mode
    std::int32_t scale_x = 0x100;  // 8.8 divisor: 0x100 natural size, larger draws smaller
    std::int32_t scale_y = 0x100;
    std::uint8_t kind = 0;          // 0 plain, 1 scaled, 2 warped
    std::uint32_t warp_offset = 0;  // warped draws: the warp bytes' offset in the list's bytes
    std::uint8_t colour = 0;        // colour offset added to every nonzero pixel
    std::int16_t bank = -1;         // 0..127, -1 not found
    std::int16_t frame = -1;        // 0..255, -1 not found
    std::int16_t line = 0;          // scan line at the draw
    std::uint8_t wide_mode = 0;     // 2 widened scene, else the margins-active byte
    std::uint64_t hash = 0;         // graphic hash; the basis when malformed, 0 unreadable
    std::int16_t clip_left = 0;     // leftmost column
    std::int16_t clip_right = 0;    // column just past the right edge
    std::uint32_t clip_top = 0;     // 1/256 lines
    std::uint32_t clip_bottom = 0;  // 1/256 lines, inclusive
    std::int16_t scale_min = 0;     // scales the scaled routine accepts
    std::int16_t scale_max = 0;
    std::uint32_t graphic_offset = 0;  // the graphic's copy in the list's bytes
    std::uint32_t size = 0;            // graphic bytes; 0 unreadable or malformed
};

// The draws made into one 32X frame buffer since it was last started.
struct SpriteList {
    std::vector<SpriteDraw> draws;    // call order
    std::vector<std::uint8_t> bytes;  // graphic copies and warp bytes the draws point into
    std::uint64_t generation = 0;     // incremented each time the list starts anew
};

class SpriteRecorder {
public:
    // The size of the graphic at `data` (`length` readable bytes), or 0 when
    // it is malformed or runs past what can be read.
    [[nodiscard]] static std::uint32_t graphic_size(std::uint8_t const* data, std::size_t length);
    // The graphic key: FNV-1a-64 from the tile basis.
    [[nodiscard]] static std::uint64_t hash(std::uint8_t const* data, std::size_t length);

    // The frame buffer the recorder drew into is now the one on display.
    void flipped(Machine const& machine);
    // Forgets everything collected from earlier frames, so that the next
    // frame starts again from the frame buffers as they now stand.
    void reset();
};

}  // namespace quarvel
