// Random graphics and random draw fields through the size rule, the image
// decoder and the three drawing routines: every write must land in the
// frame buffer's 0x20000 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_replace.h"

namespace {

struct Reader {
    std::uint8_t const* data;
    std::size_t size;
    std::size_t pos = 0;

    template <typename T>
    T take() {
        T v{};
        std::uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = pos < size ? data[pos++] : 0;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
};

void check_write(void*, std::uint32_t offset, std::uint8_t) {
    if (offset >= quarvel::kSpriteCanvasBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Reader in{data, size};
    quarvel::SpriteDraw draw;
    draw.x = in.take<std::int16_t>();
    draw.y = in.take<std::int16_t>();
    draw.flags = in.take<std::uint8_t>() & 0x0F;
    draw.kind = in.take<std::uint8_t>() % 3;
    draw.scale_x = in.take<std::int16_t>();
    draw.scale_y = in.take<std::int16_t>();
    draw.scale_min = in.take<std::int16_t>();
    draw.scale_max = in.take<std::int16_t>();
    draw.clip_left = in.take<std::int16_t>();
    draw.clip_right = in.take<std::int16_t>();
    draw.clip_top = in.take<std::uint32_t>();
    draw.clip_bottom = in.take<std::uint32_t>();
    draw.colour = in.take<std::uint8_t>();
    std::vector<std::uint8_t> warp(quarvel::kWarpBytes);
    for (auto& b : warp) b = in.take<std::uint8_t>();
    std::size_t const start = in.pos < size ? in.pos : size;
    std::uint8_t const* graphic = data + start;
    std::size_t const length = size - start;

    (void)quarvel::SpriteRecorder::graphic_size(graphic, length);
    quarvel::SpriteImage image;
    (void)quarvel::graphic_image(graphic, length, image);
    for (std::uint8_t kind = 0; kind < 3; ++kind) {
        draw.kind = kind;
        (void)quarvel::rasterise_sprite(draw, graphic, length, check_write, nullptr, warp.data());
    }
    // Kept and cleared: a new canvas a run is 256 KB of page faults, more
    // than half of the run.
    static quarvel::SpriteCanvas canvas;
    canvas.clear();
    (void)quarvel::rasterise_sprite(draw, graphic, length, canvas, warp.data());
    return 0;
}
