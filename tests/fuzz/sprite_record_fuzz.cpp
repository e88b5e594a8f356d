// Random SDRAM (bank table, frame tables, graphics), a random ROM and random
// registers at the game's sprite routines: the recorder records, the draws
// are stored through the machine's overwrite image, the buffers swap and the
// layer composes with a small pack. Then random images are converted against
// the recorded graphics and against random bytes. No crash, and the lists
// stay within their caps. The recorder and its layer are kept between runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/sh2.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_replace.h"
#include "runtime/system.h"

namespace {

struct Reader {
    std::uint8_t const* data;
    std::size_t size;
    std::size_t pos = 0;

    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    [[nodiscard]] bool done() const { return pos >= size; }
};

// Mostly pointers into SDRAM or cartridge space, sometimes anything.
std::uint32_t pointer(Reader& in) {
    std::uint8_t const how = in.byte();
    std::uint32_t const v = in.u32();
    switch (how & 3) {
        case 0: return 0x06000000u | (v & 0x3FFFE) | (how & 4 ? 0x20000000u : 0);
        case 1: return 0x02000000u | (v & 0xFFFE);
        case 2: return 0xFFFFFFFFu;
        default: return v;
    }
}

void put32(quarvel::Machine& m, std::uint32_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        m.sdram[(offset + static_cast<std::uint32_t>(i)) & 0x3FFFF] =
            static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void put16(quarvel::Machine& m, std::uint32_t offset, std::uint16_t v) {
    m.sdram[offset & 0x3FFFF] = static_cast<std::uint8_t>(v >> 8);
    m.sdram[(offset + 1) & 0x3FFFF] = static_cast<std::uint8_t>(v);
}

void store(void* user, std::uint32_t offset, std::uint8_t colour) {
    if (offset >= quarvel::kSpriteCanvasBytes) std::abort();
    static_cast<quarvel::Machine*>(user)->fb_write(offset, colour, 1, true);
}

quarvel::SpriteImage random_image(Reader& in) {
    quarvel::SpriteImage image;
    image.width = in.byte() % 40;
    image.height = in.byte() % 40;
    image.pixels.resize(static_cast<std::size_t>(image.width) *
                        static_cast<std::size_t>(image.height));
    for (auto& p : image.pixels) p = in.byte();
    return image;
}

std::uint32_t digest(std::uint8_t const* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 16777619u;
    return h;
}

// The recorder as a new one stands, but with the last run's buffers: a new
// one's two 128 KiB origin planes, allocated and cleared under the
// sanitizers, were most of a run. Its layer stays, as it does from frame to
// frame in the program, and reset makes both forget the last run; what reset
// keeps (counters, the caches of the last run's image) goes here.
void renew(quarvel::SpriteRecorder& r) {
    r.reset();
    r.compose_count = 0;
    r.dump = false;
    r.dumps.clear();
    r.tracking = false;
    r.recorded = 0;
    r.unbanked = 0;
    r.missing = 0;
    r.flips = 0;
    for (quarvel::SpriteList& list : r.lists) list.generation = 0;
    r.pack.reset();
    r.start_glide = false;
    r.moves.clear();
    r.moves_key = -1;
    r.dumped_frames.clear();
    r.dumped_hashes.clear();
    std::fill(std::begin(r.bank_table), std::end(r.bank_table), 0u);
    r.index_built = false;
    r.index_frame = 0;
    r.index.clear();
    r.rom_graphics.clear();
}

quarvel::Machine& machine() {
    static std::unique_ptr<quarvel::Machine> m = [] {
        quarvel::log_set_level(quarvel::LogLevel::Error);
        return std::make_unique<quarvel::Machine>();
    }();
    return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace quarvel;
    Reader in{data, size};
    Machine& m = machine();
    std::memset(m.sdram, 0, kSdramSize);
    std::memset(m.fb, 0, sizeof m.fb);
    std::memset(m.wide_fb, 0, sizeof m.wide_fb);
    m.mars_regs.fb_shown = 0;
    m.rom.image.assign(0x10000, 0);
    for (std::size_t i = 0; i < 0x400 && !in.done(); ++i) m.rom.image[i * 64 % 0x10000] = in.byte();

    // The bank table, then frame tables and graphics from the input's bytes.
    for (std::uint32_t b = 0; b < 128; ++b) put32(m, 0x3614 + 4 * b, b < 16 ? pointer(in) : 0);
    std::uint32_t const tables = 0x8000;
    for (std::uint32_t i = 0; i < 64; ++i) put32(m, tables + 4 * i, pointer(in));
    std::uint32_t at = 0x9000;
    std::size_t const blob = in.byte() * 16u;
    for (std::size_t i = 0; i < blob && !in.done(); ++i) m.sdram[at++ & 0x3FFFF] = in.byte();
    put16(m, 0x3834, static_cast<std::uint16_t>(in.byte()));
    put16(m, 0x3836, static_cast<std::uint16_t>(320 - in.byte()));
    put32(m, 0x3838, in.byte() * 256u);
    put32(m, 0x383C, (223 - in.byte() % 64) * 256u);
    put16(m, 0x3840, 0x40);
    put16(m, 0x3842, 0x800);
    put16(m, 0x0810, 0x2F46);
    put16(m, 0x1380, 0xD91A);
    put16(m, 0x1F18, 0xD02C);
    put16(m, 0x23EC, 0x9043);
    m.scene_wide = in.byte() & 1;

    // The recorder and its layer (4.5 MiB) live on from run to run; one input
    // in 64 (by its digest) has a new recorder, made and destroyed as the
    // program does, with the layer handed over.
    static auto const kept = std::make_shared<SpriteRecorder>();
    bool const fresh = digest(data, size) % 64 == 0;
    std::shared_ptr<SpriteRecorder> recorder = kept;
    if (fresh) {
        recorder = std::make_shared<SpriteRecorder>();
        recorder->layer = std::move(kept->layer);
        recorder->reset();
    } else {
        renew(*recorder);
    }
    m.sprite_recorder = recorder;
    recorder->tracking = (in.byte() & 1) != 0;
    auto pack = std::make_shared<SpritePack>();
    for (std::uint32_t k = 0; k < 4; ++k) pack->by_key[k] = random_image(in);
    recorder->set_pack(pack);
    m.mars_regs.fb_shown = 1;
    recorder->flipped(m);  // buffer 0 starts with the layer present

    constexpr std::uint32_t kPcs[] = {0x06000810, 0x06001380, 0x06001F18, 0x060023EC};
    sh2::State state;
    state.cpu = 0;
    state.hook_data = &m;
    int const draws = in.byte() % 48;
    for (int i = 0; i < draws && !in.done(); ++i) {
        std::uint8_t const pick = in.byte();
        state.r[1] = in.byte() & 0x80 ? in.u32() : in.byte() * 2u;
        state.r[2] = in.byte() & 0x80 ? in.u32() : in.byte();
        state.r[3] = in.byte() & 0x0F;
        state.r[4] = pointer(in);
        state.r[5] = (pick & 0x10) ? pointer(in) : in.u32();
        state.r[6] = in.u32();
        constexpr int kSizes[] = {1, 2, 4, 2};
        if (pick & 0x20) m.fb_write(in.u32() & 0x1FFFF, in.u32(), kSizes[pick >> 6], false);
        if (pick & 0x40)
            recorder->fb_fill(m, in.u32() & 0xFFFF, in.byte(),
                              static_cast<std::uint16_t>(in.u32()));
        std::size_t const before = recorder->lists[0].draws.size();
        recorder->hook(m, state, kPcs[pick & 3]);
        SpriteList const& list = recorder->lists[0];
        if (list.draws.size() > kMaxListDraws || list.bytes.size() > kMaxListBytes) std::abort();
        if (list.draws.size() == before) continue;
        SpriteDraw const& d = list.draws.back();
        if (d.graphic_offset + d.size > list.bytes.size()) std::abort();
        std::uint8_t const* warp = d.kind == 2 ? list.bytes.data() + d.warp_offset : nullptr;
        if (d.kind == 2 && d.warp_offset + kWarpBytes > list.bytes.size()) std::abort();
        (void)rasterise_sprite(d, list.bytes.data() + d.graphic_offset, d.size, store, &m, warp);
    }

    // A second pack naming the recorded graphics by hash: the layer stays and
    // the shown buffer composes with it.
    auto named = std::make_shared<SpritePack>(*pack);
    for (SpriteDraw const& d : recorder->lists[0].draws) named->by_hash[d.hash] = random_image(in);
    recorder->set_pack(named);
    m.mars_regs.fb_shown = 0;
    recorder->flipped(m);
    std::uint8_t const* frame = m.fb[0];
    std::uint8_t const* margin = m.wide_fb[0];
    recorder->shown(m, frame, margin);
    if (recorder->tracking) {
        static SpriteCanvas canvas;  // kept: a new one is 256 KB of page faults
        canvas.clear();
        (void)check_sprites(m, *recorder, canvas);
        (void)check_composed_others(m, *recorder);
    }

    SpriteList const& shown = recorder->lists[0];
    std::vector<std::uint8_t> out;
    for (SpriteDraw const& d : shown.draws) {
        if (d.size == 0) continue;
        (void)replacement_graphic(shown.bytes.data() + d.graphic_offset, d.size, random_image(in),
                                  out, nullptr);
    }
    std::vector<std::uint8_t> const rest(data + std::min(in.pos, size), data + size);
    std::string error;
    (void)replacement_graphic(rest.data(), rest.size(), random_image(in), out, &error);
    if (fresh) kept->layer = std::move(recorder->layer);
    m.sprite_recorder.reset();
    return 0;
}
