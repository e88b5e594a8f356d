// The game patches' per-frame step: in the bonus tunnel, where it recognises
// the ring picture on plane A every frame, and in a plain widened level.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>

#include "runtime/patches.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace {

using quarvel::Machine;
namespace patches = quarvel::patches;
namespace ss = quarvel::stage_select;

// Stores the high byte first, the 68000's and SH-2's order, whatever the host's: 0xEAA0 becomes
// EA, A0. The caller must leave room for two bytes; nothing checks the address.
void put16(std::uint8_t* memory, std::uint32_t at, std::uint16_t v) {
    memory[at] = static_cast<std::uint8_t>(v >> 8);
    memory[at + 1] = static_cast<std::uint8_t>(v);
}

// Plane A shows rings of 12 cycling through colours 1..5: the top-left
// quarter in its own patterns, the rest through the flip bits.
std::unique_ptr<Machine> tunnel() {
    auto m = std::make_unique<Machine>();
    std::uint8_t const signature[16] = {0x44, 0x19, 0x74, 0x50, 0x74, 0x50, 0x00, 0x1A,
                                        0x27, 0x41, 0x40, 0x19, 0x70, 0x70, 0x81, 0x71};
    std::memcpy(m->sdram + 0x4442, signature, sizeof signature);
    put16(m->sdram, 0x3836, 320);
    put16(m->sdram, 0x3846, 319);
    put16(m->sdram, 0x384A, 223);
    put16(m->sdram, 0x0CE6, 0xEAA0);
    put16(m->sdram, 0x0CE8, 0xEB70);
    m->wide_on = 1;
    m->wide = 64;
    // Puts plane A's name table at 0xC000, where the loop below writes it. Register 16 makes the
    // planes 64 cells wide, hence the row stride of 64 there although 40 columns are filled.
    m->vdp.regs[2] = 0x30;
    m->vdp.regs[13] = 0x3F;
    m->vdp.regs[16] = 1;
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 20; ++column) {
            // Patterns 1 to 280 hold the quarter picture, 20 to a row, and pattern 0 stays unused.
            // Each takes 32 bytes, two pixels to a byte.
            int const pattern = 1 + row * 20 + column;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    int const colour =
                        (patches::tunnel_ring(column * 8 + x, row * 8 + y) / 12) % 5 + 1;
                    std::uint8_t& pair = m->vdp.vram[pattern * 32 + y * 4 + x / 2];
                    // The left pixel is the high nibble and overwrites the byte; the right one is
                    // then ORed in, so x must run upwards.
                    pair = static_cast<std::uint8_t>((x & 1) == 0 ? colour << 4 : pair | colour);
                }
            }
        }
    }
    for (int row = 0; row < 28; ++row) {
        for (int column = 0; column < 40; ++column) {
            // Mirrors the cell into the top-left quarter and sets the flip bits to match. Row 27,
            // column 39 maps to row 0, column 0: pattern 1 with both flips, 0x1801.
            int const r = row < 14 ? row : 27 - row;
            int const c = column < 20 ? column : 39 - column;
            auto entry = static_cast<std::uint16_t>(1 + r * 20 + c);
            if (column >= 20) entry |= 0x0800;
            if (row >= 14) entry |= 0x1000;
            put16(m->vdp.vram, 0xC000 + 2 * static_cast<std::uint32_t>(row * 64 + column), entry);
        }
    }
    return m;
}

// A level the game scrolls wider than the screen.
std::unique_ptr<Machine> level() {
    auto m = std::make_unique<Machine>();
    m->wide_on = 1;
    m->wide = 64;
    m->wide_bottom = 8;
    m->hud_edges = 1;
    m->hook_shift = 96;
    m->vdp.regs[16] = 1;
    ss::set_ram16(*m, ss::kPlaceWord, 3);
    ss::set_ram16(*m, 0xFFC1DE, 1000);
    m->scene_keys[1] = 0;
    m->scene_keys[0] = -1;
    // Taken from the machine after both RAM words are written, so it is the key scene_key gives
    // for that state.
    m->scene_key_seen = static_cast<std::int64_t>(patches::scene_key(*m));
    put16(m->sdram, 0x3836, 320);
    put16(m->sdram, 0x383E, 0xDF00);
    return m;
}

void BM_BeginFrameBonusTunnel(benchmark::State& state) {
    auto m = tunnel();
    // This untimed call shows whether the fixture is recognised. SkipWithError keeps the timed
    // loop from running, so a fixture that no longer matches reports an error, not a time for the
    // wrong path.
    patches::begin_frame(*m);
    if (m->special_scene != 3) state.SkipWithError("the tunnel is not recognised");
    for (auto _ : state) {
        patches::begin_frame(*m);
        benchmark::DoNotOptimize(m->ring_colours[1151]);
    }
}
BENCHMARK(BM_BeginFrameBonusTunnel)->Unit(benchmark::kMicrosecond);

void BM_BeginFramePlainLevel(benchmark::State& state) {
    auto m = level();
    patches::begin_frame(*m);
    // Both conditions matter: the scene must be widened, and not as a special one, or the loop
    // would time another case than the plain level.
    if (m->scene_wide != 1 || m->special_wide != 0) state.SkipWithError("the level is not widened");
    for (auto _ : state) {
        patches::begin_frame(*m);
        benchmark::DoNotOptimize(m->hud_shift);
    }
}
BENCHMARK(BM_BeginFramePlainLevel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
