#pragma once
// A rasteriser that reproduces, byte for byte, what the game's plain, scaled
// and warped sprite routines store into the 32X frame buffer for a draw.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"

namespace quarvel {

struct Machine;

// SH-2 divider: truncating signed division with its results for the two
// cases the host cannot divide.
[[nodiscard]] constexpr std::int32_t sh2_divide(std::int32_t x, std::int32_t y) {
    if (y == 0)
        return x >= 0 ? std::numeric_limits<std::int32_t>::max()
                      : std::numeric_limits<std::int32_t>::min();
    if (x == std::numeric_limits<std::int32_t>::min() && y == -1) return 0;
    return x / y;
}

// The game's inline signed division of a 32-bit dividend by a 16-bit
// divisor: DIV0S, sixteen DIV1, EXTS.W, ROTCL, ADDC.
[[nodiscard]] constexpr std::int32_t sh2_divide_steps(std::int32_t dividend, std::int32_t divisor) {
    std::uint32_t const r0 = static_cast<std::uint32_t>(divisor) << 16;
    std::uint32_t r1 = static_cast<std::uint32_t>(dividend);
    bool const m = (r0 >> 31) != 0;
    bool q = (r1 >> 31) != 0;
    bool t = q != m;
    for (int i = 0; i < 16; ++i) {
        bool const top = (r1 >> 31) != 0;
        std::uint32_t const shifted = (r1 << 1) | static_cast<std::uint32_t>(t);
        bool carry;
        if (q == m) {
            r1 = shifted - r0;
            carry = r1 > shifted;
        } else {
            r1 = shifted + r0;
            carry = r1 < shifted;
        }
        q = (top != carry) != m;
        t = q == m;
    }
    r1 = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(r1)));
    bool const msb = (r1 >> 31) != 0;
    r1 = (r1 << 1) | static_cast<std::uint32_t>(t);
    t = msb;
    r1 += static_cast<std::uint32_t>(t);
    return static_cast<std::int32_t>(r1);
}

inline constexpr std::size_t kSpriteCanvasBytes = 0x20000;

// What rasterised draws wrote, indexed by frame-buffer byte offset.
struct SpriteCanvas {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kSpriteCanvasBytes);
    std::vector<std::uint8_t> covered = std::vector<std::uint8_t>(kSpriteCanvasBytes);  // 1 written

    void clear();
};

// Receives one frame-buffer byte write: offset 0..0x1FFFF and the byte.
using SpriteWriteFn = void (*)(void* user, std::uint32_t offset, std::uint8_t colour);

// Rasterises `draw` over the graphic at `data` (`length` bytes) into the
// canvas. `warp` is the draw's 528 warp bytes for a warped draw, else null.
// False without drawing when data is null or shorter than 10 bytes; otherwise
// true when the routine reached the end record or the draw lay wholly outside
// the clip window, false when it refused the draw or stopped early.
bool rasterise_sprite(SpriteDraw const& draw, std::uint8_t const* data, std::size_t length,
                      SpriteCanvas& canvas, std::uint8_t const* warp);
// The same, handing every write to `write` in the routine's own order.
bool rasterise_sprite(SpriteDraw const& draw, std::uint8_t const* data, std::size_t length,
                      SpriteWriteFn write, void* user, std::uint8_t const* warp);

// Rasterises every draw of the list in order into the canvas (which is not
// cleared first), skipping draws whose graphic copy is shorter than 10 bytes.
void rebuild_sprites(SpriteList const& list, SpriteCanvas& canvas);

// One diagnostic line about a draw, at most 255 characters.
[[nodiscard]] std::string describe(SpriteDraw const& draw);

// Layer offsets: 0..0x1FFFF the frame buffer, 0x20000..0x3FFFF its
// widescreen shadow.
inline constexpr std::size_t kLayerBytes = 0x40000;

// Keeps, for both 32X frame buffers, which bytes the game's sprites touched,
// what lay under them and which later non-sprite writes came after which
// sprite, and rebuilds a shown buffer with replaced or moved sprites.
class SpriteLayer {
public:
    struct Track {
        // 0 untouched, 1 first written by a sprite, 2 last written by a plain
        // write, a fill or a margin write.
        std::vector<std::uint8_t> state = std::vector<std::uint8_t>(kLayerBytes);
        std::vector<std::uint8_t> saved = std::vector<std::uint8_t>(kLayerBytes);
        // State 2: the draws recorded when the write happened (capped).
        std::vector<std::uint16_t> owner = std::vector<std::uint16_t>(kLayerBytes);
        bool valid = false;  // restarted while the layer existed
    };
    struct Key {
        SpriteImage const* image = nullptr;
        std::uint64_t hash = 0;
        std::uint32_t size = 0;
        bool operator==(Key const&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(Key const& key) const {
            auto const address =
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key.image));
            return static_cast<std::size_t>(key.hash ^ key.size ^
                                            (address * 0x9E3779B97F4A7C15ull));
        }
    };

    std::uint64_t replaced = 0;
    std::uint64_t failed = 0;
    std::uint64_t moved = 0;
    Track tracks[2];
    std::vector<std::uint8_t> planes = std::vector<std::uint8_t>(kLayerBytes);
    std::vector<std::uint8_t> paint = std::vector<std::uint8_t>(kLayerBytes);
    std::vector<std::int32_t> painted = std::vector<std::int32_t>(kLayerBytes);
    std::vector<std::int32_t> marked = std::vector<std::int32_t>(kLayerBytes);
    std::vector<std::uint32_t> touched;
    std::int32_t stamp = 0;
    // Prepared replacement graphics; empty when the conversion failed.
    std::unordered_map<Key, std::vector<std::uint8_t>, KeyHash> cache;

    // The game begins drawing into `buffer`.
    void restart(int buffer);
    // A game write of `size` bytes (value big-endian) at frame-buffer offset
    // `offset`, before the machine stores it; `draws` in the buffer's list so far.
    void write(Machine const& machine, int buffer, std::uint32_t offset, std::uint32_t value,
               int size, bool overwrite, std::size_t draws);
    void fill(Machine const& machine, int buffer, std::uint32_t start_word, std::uint32_t length,
              std::uint16_t data, std::size_t draws);
    void margin_write(int buffer, std::uint32_t offset, std::size_t draws);
    // Rebuilds `planes` for the shown buffer; true when they differ from the
    // machine's buffer and should be shown.
    bool compose(Machine const& machine, int buffer, SpriteList const& list, SpritePack const* pack,
                 std::vector<SpriteMove> const* moves);
    // The prepared replacement for a draw whose graphic is `bytes`, or null.
    std::vector<std::uint8_t> const* graphic_for(SpriteDraw const& draw, std::uint8_t const* bytes,
                                                 SpriteImage const& image);
};

// Converts `image` into a game graphic standing in for the graphic `bytes`
// (`size` bytes); false with a sentence in `error` when it cannot.
[[nodiscard]] bool replacement_graphic(std::uint8_t const* bytes, std::size_t size,
                                       SpriteImage const& image, std::vector<std::uint8_t>& out,
                                       std::string* error);

}  // namespace quarvel
