#pragma once
// The recorder of the game's 32X sprite draws, shared by the shell and the
// machine, and the records of one observed draw and of one frame buffer's
// draws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/sprite_pack.h"
#include "runtime/start_glide.h"

namespace sh2 {
struct State;
}

namespace quarvel {

struct Machine;
class SpriteLayer;
struct SpriteCanvas;

// A list keeps at most this many draws and copied bytes until its buffer is
// started anew; a guest that draws without ever swapping would otherwise
// grow it without bound. Draws past either cap count as missing.
inline constexpr std::size_t kMaxListDraws = 4096;
inline constexpr std::size_t kMaxListBytes = 8u << 20;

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

// One newly seen graphic captured for the dump files.
struct SpriteDump {
    std::int16_t bank = -1;
    std::int16_t frame = -1;
    std::uint64_t hash = 0;
    SpriteImage image;
    std::uint32_t palette[256] = {};  // 0xAARRGGBB; entry 0 transparent
};

// Watches the game's SH-2 sprite routines, keeps one list of draws per 32X
// frame buffer and stands the replacement layer in for the shown buffer.
// Used only by the thread running its machine; a recorder serves one machine.
class SpriteRecorder {
public:
    struct Recolour {
        std::uint32_t from = 0;  // the graphic being recoloured
        std::uint32_t to = 0;    // its recoloured copy
        std::uint8_t amount = 0;
        bool valid = false;
    };
    struct RomGraphic {
        std::uint32_t size = 0;  // 0 malformed
        std::uint64_t hash = 0;
    };

    std::uint64_t compose_count = 0;
    bool dump = false;
    std::vector<SpriteDump> dumps;
    bool tracking = false;  // keep the diagnostic origin planes
    std::uint64_t recorded = 0;
    std::uint64_t unbanked = 0;
    std::uint64_t missing = 0;  // unreadable, malformed or past a list's cap
    std::uint64_t flips = 0;
    SpriteList lists[2];
    std::shared_ptr<SpritePack const> pack;
    std::unique_ptr<SpriteLayer> layer;
    bool start_glide = false;
    StartGlide glide;
    std::vector<SpriteMove> moves;
    std::int64_t moves_key = -1;  // 2 x generation + buffer; -1 none
    bool moves_ready = false;
    std::int64_t composed_key = -1;
    bool composed = false;
    std::unordered_set<std::uint32_t> dumped_frames;  // bank x 256 + frame
    std::unordered_set<std::uint64_t> dumped_hashes;
    // Dump folders already cleared of what interrupted dumps left behind.
    std::vector<std::string> swept_folders;
    std::vector<std::uint8_t> origin[2];  // 0x20000 each, diagnostics only
    std::uint8_t origin_mode[2] = {};
    Recolour recolour;
    std::uint32_t bank_table[128] = {};
    bool index_built = false;
    std::uint64_t index_frame = 0;
    std::unordered_map<std::uint32_t, std::uint32_t> index;  // graphic -> bank << 16 | frame
    std::unordered_map<std::uint32_t, RomGraphic> rom_graphics;

    SpriteRecorder();
    ~SpriteRecorder();
    SpriteRecorder(SpriteRecorder const&) = delete;
    SpriteRecorder& operator=(SpriteRecorder const&) = delete;

    // The size of the graphic at `data` (`length` readable bytes), or 0 when
    // it is malformed or runs past what can be read.
    [[nodiscard]] static std::uint32_t graphic_size(std::uint8_t const* data, std::size_t length);
    // The graphic key: FNV-1a-64 from the tile basis.
    [[nodiscard]] static std::uint64_t hash(std::uint8_t const* data, std::size_t length);

    // Records one draw when `pc` is the entry of one of the game's sprite
    // routines and the master SH-2 is there.
    void hook(Machine& machine, sh2::State const& state, std::uint32_t pc);
    // The frame buffer the recorder drew into is now the one on display.
    void flipped(Machine const& machine);
    // Whether the machine must report frame-buffer writes and fills; it asks
    // on every write, so this stays a two-member test.
    [[nodiscard]] bool hears_writes() const { return tracking || layer != nullptr; }
    // A write into the draw buffer, before the machine stores it.
    void fb_write(Machine const& machine, std::uint32_t offset, std::uint32_t value, int size,
                  bool overwrite);
    // A 32X VDP fill about to run (start and length in words).
    void fb_fill(Machine const& machine, std::uint32_t start_word, std::uint32_t length,
                 std::uint16_t data);
    // The widened-level patch wrote a byte into the frame-buffer margin.
    void margin_write(Machine const& machine, std::uint32_t offset, std::uint8_t value);
    // Before the compositor reads the shown buffer: swaps in the composed
    // planes when the layer has some for it.
    void shown(Machine const& machine, std::uint8_t const*& frame_plane,
               std::uint8_t const*& margin_plane);
    [[nodiscard]] SpriteList const& displayed(Machine const& machine) const;
    // Forgets everything collected from earlier frames, so that the next
    // frame starts again from the frame buffers as they now stand.
    void reset();
    void set_pack(std::shared_ptr<SpritePack const> new_pack);
    void set_start_glide(bool on);

    [[nodiscard]] bool is_recoloured(Machine const& machine, Recolour const& from,
                                     std::uint32_t address) const;
    void lookup_bank(Machine const& machine, std::uint32_t address, SpriteDraw& draw);
    void rebuild_index(Machine const& machine);
    void collect_dumps(Machine const& machine, SpriteList const& list);
    void update_layer();
};

// The master SH-2's program-counter hook: forwards to the machine's recorder.
void sprite_sh2_hook(sh2::State* state, std::uint32_t pc);

// Readable guest bytes at an SH-2 address: cartridge ROM or SDRAM.
struct GuestBytes {
    std::uint8_t const* data = nullptr;  // null: unreadable
    std::size_t length = 0;
};
[[nodiscard]] GuestBytes sprite_guest_bytes(Machine const& machine, std::uint32_t address);

// What the diagnostics found.
struct SpriteCheck {
    std::uint64_t unmatched = 0;  // bytes sprites wrote that the rasteriser does not reproduce
    std::uint64_t extra = 0;      // bytes the rasteriser writes that no sprite wrote
    std::vector<std::uint32_t> samples;  // up to twelve offsets
};
// Rebuilds the displayed list into `canvas` and compares it with the bytes
// the origin plane shows sprites last wrote. Needs `tracking`.
[[nodiscard]] SpriteCheck check_sprites(Machine const& machine, SpriteRecorder const& recorder,
                                        SpriteCanvas& canvas);
// Composes the displayed buffer and counts the bytes not written by sprites
// where the layer's planes differ from the machine's buffer and shadow.
[[nodiscard]] SpriteCheck check_composed_others(Machine const& machine, SpriteRecorder& recorder);

}  // namespace quarvel
