// Random SDRAM around the special scenes' code and clips, random VDP
// registers, VRAM and scroll words, random game variables in work RAM, a
// ROM image of random length and random scene state: the per-frame step,
// the hub's margins, the bonus tunnel, the boss's spans and the polygon hook
// stay inside the machine's memories and the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/log.h"
#include "runtime/patches.h"
#include "runtime/sh2.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace {

struct Reader {
    std::uint8_t const* data;
    std::size_t size;
    std::size_t pos = 0;

    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) << 16 | u16(); }
};

// The special scenes' signature, so that the scene tests get past it.
constexpr std::uint8_t kSignature[16] = {0x44, 0x19, 0x74, 0x50, 0x74, 0x50, 0x00, 0x1A,
                                         0x27, 0x41, 0x40, 0x19, 0x70, 0x70, 0x81, 0x71};

quarvel::Machine& machine() {
    static std::unique_ptr<quarvel::Machine> m = [] {
        quarvel::log_set_level(quarvel::LogLevel::Error);
        return std::make_unique<quarvel::Machine>();
    }();
    return *m;
}

void put16(std::uint8_t* memory, std::uint32_t mask, std::uint32_t at, std::uint16_t v) {
    memory[at & mask] = static_cast<std::uint8_t>(v >> 8);
    memory[(at + 1) & mask] = static_cast<std::uint8_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace quarvel;
    Reader in{data, size};
    Machine& m = machine();
    std::memset(m.sdram, 0, kSdramSize);
    std::memset(m.wide_fb, 0, sizeof m.wide_fb);
    if (in.byte() & 1) std::memcpy(m.sdram + 0x4442, kSignature, sizeof kSignature);
    // The clips, the tunnel's instruction and the polygon routine's entry.
    for (std::uint32_t at = 0x3834; at < 0x384C; at += 2) put16(m.sdram, 0x3FFFF, at, in.u16());
    put16(m.sdram, 0x3FFFF, 0x0CE6, static_cast<std::uint16_t>(0xEA00 | in.byte()));
    put16(m.sdram, 0x3FFFF, 0x0CE8, in.byte() & 1 ? 0xEB70 : in.u16());
    put16(m.sdram, 0x3FFFF, 0x4858, in.byte() & 1 ? 0x4F22 : in.u16());
    for (int i = 0; i < 64; ++i) m.sdram[in.u32() & 0x3FFFF] = in.byte();

    // A ROM of random length, sometimes ending inside the tables read.
    std::size_t const lengths[] = {0, 0x400, 0x7B036, 0x7EE50, 0x922C, 0xBA770, 0x100000};
    std::size_t const length = lengths[in.byte() % 7];
    m.rom.image.assign(length, 0);
    m.rom.length = length;
    for (int i = 0; i < 64 && length > 0; ++i) m.rom.image[in.u32() % length] = in.byte();
    if (length >= 0x9234 && (in.byte() & 1)) {
        std::uint16_t const bounds[] = {384, 1216, 2304, 4112, 0x8000};
        for (std::uint32_t k = 0; k < 5; ++k)
            put16(m.rom.image.data(), 0xFFFFFFFF, 0x922A + 2 * k, bounds[k]);
    }
    m.mars_regs.rom_bank = in.byte();

    // The VDP: registers, VRAM, the scroll words and CRAM.
    for (std::uint8_t& r : m.vdp.regs) r = in.byte();
    if (in.byte() & 1) m.vdp.regs[16] = 1;
    for (int i = 0; i < 256; ++i) m.vdp.vram[in.u16()] = in.byte();
    for (std::uint16_t& v : m.vdp.vsram) v = in.u16();
    for (std::uint16_t& c : m.vdp.cram) c = in.u16();

    // The game's variables: mode, place, level, time of day, camera and range.
    for (std::uint32_t at : {0xFFDFDEu, 0xFFDFF2u, 0xFFDFF4u, 0xFFDFF6u, 0xFFC1DEu, 0xFFC1EEu,
                             0xFFC1E6u, 0xFFC1E8u, 0xFFC21Cu})
        stage_select::set_ram16(
            m, at, in.byte() & 1 ? static_cast<std::uint16_t>(in.byte() % 8) : in.u16());

    // Scene state as a saved state could hold it.
    m.wide = static_cast<std::int8_t>(in.byte());
    m.wide_bottom = static_cast<std::int8_t>(in.byte());
    m.wide_on = in.byte() & 1;
    m.hud_edges = in.byte() & 1;
    m.hook_shift = in.byte() & 1 ? 96 : 0;
    m.special_scene = in.byte();
    m.special_found = in.byte() & 1;
    m.special_flags[0] = in.byte() & 1;
    m.special_flags[1] = in.byte() & 1;
    m.scene_wide_hold = in.byte() & 1;
    m.fb_shift = static_cast<std::int32_t>(in.u32());
    m.scene_keys[1] = in.byte() & 1 ? -1 : static_cast<std::int64_t>(in.byte());
    m.scene_keys[0] = in.byte() & 1 ? -1 : static_cast<std::int64_t>(in.byte());
    m.scene_key_seen = static_cast<std::int64_t>(patches::scene_key(m));
    m.frame = in.byte();
    for (std::int32_t& v : m.lobby_box) v = static_cast<std::int32_t>(in.u32());

    for (int frame = 0; frame < 2; ++frame) patches::begin_frame(m);
    std::uint8_t colours[patches::kTunnelRings];
    (void)patches::bonus_tunnel(m, colours);
    patches::lobby_margins(m, static_cast<std::int8_t>(in.byte()));
    patches::room_margins(m);
    if (m.rule_count < 0 || m.rule_count > 6) std::abort();
    (void)patches::margin_cut(m, static_cast<std::int8_t>(in.byte()));
    patches::boss_plane_a_margins(m.vdp, static_cast<std::int8_t>(in.byte()));
    if (m.vdp.plane_a_span_count < 0 || m.vdp.plane_a_span_count > 2) std::abort();

    // The polygon hook with random registers, some pointing anywhere.
    m.sh2_patch_on = 1;
    m.special_wide = 0;
    m.polygon_margin = in.byte() % 81;
    for (std::uint32_t g = 0; g < 448; ++g) m.fb[1][g] = in.byte();
    m.mars_regs.fb_shown = 0;
    for (int k = 0; k < 4; ++k) {
        m.sh2[0].r[1] = in.byte() & 1 ? 0x06000000u | (in.u32() & 0x20FFFFFFu) : in.u32();
        m.sh2[0].r[13] = in.u32();
        patches::level_polygon_margins(m, m.sh2[0]);
    }
    return 0;
}
