#include "runtime/patches.h"

#include <algorithm>
#include <climits>

#include "runtime/lobby.h"
#include "runtime/m68k.h"
#include "runtime/rom.h"
#include "runtime/sh2.h"
#include "runtime/sorvane_forms.h"
#include "runtime/sprite_record.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "runtime/tether.h"

namespace quarvel::patches {
namespace {

using stage_select::ram16;

constexpr std::uint32_t kSdramBase = 0x06000000;

// The results screen's position table: where the game copies it in SDRAM
// and where it stands in the ROM.
constexpr std::uint32_t kResultsTable = 0x06007688;
constexpr std::uint32_t kResultsTableEnd = 0x06007818;
constexpr std::uint32_t kResultsTableRom = 0x7EE88;

// The special scenes' SH-2 code at 0x06004442; 0x100 marks a byte that may
// hold anything.
constexpr std::uint16_t kSignature[16] = {0x44, 0x19, 0x74, 0x100, 0x74, 0x100, 0x00, 0x1A,
                                          0x27, 0x41, 0x40, 0x19,  0x70, 0x70,  0x81, 0x71};

void set_low16(std::uint32_t& reg, std::uint16_t value) { reg = (reg & 0xFFFF0000u) | value; }
void set_low8(std::uint32_t& reg, std::uint8_t value) { reg = (reg & 0xFFFFFF00u) | value; }
std::int16_t low16s(std::uint32_t reg) { return static_cast<std::int16_t>(reg & 0xFFFF); }

std::uint16_t place(Machine const& machine) { return ram16(machine, stage_select::kPlaceWord); }
std::uint16_t level(Machine const& machine) { return ram16(machine, stage_select::kLevelWord); }

// The widescreen margin in pixels a side, 0..80.
std::int32_t wide_margin(Machine const& machine) { return std::clamp(machine.wide, 0, 80); }

std::uint8_t sdram8(Machine const& machine, std::uint32_t address) {
    return machine.sdram[(address - kSdramBase) & 0x3FFFF];
}

std::uint16_t sdram16(Machine const& machine, std::uint32_t address) {
    return static_cast<std::uint16_t>(sdram8(machine, address) << 8 | sdram8(machine, address + 1));
}

// Every write into SDRAM tells the machine, so that translated code over the
// byte is dropped until it reads as before.
void set_sdram8(Machine& machine, std::uint32_t address, std::uint8_t value) {
    std::uint32_t const offset = (address - kSdramBase) & 0x3FFFF;
    if (machine.sdram[offset] == value) return;
    machine.sdram[offset] = value;
    machine.sdram_code_written(offset, 1);
}

void set_sdram16(Machine& machine, std::uint32_t address, std::uint16_t value) {
    set_sdram8(machine, address, static_cast<std::uint8_t>(value >> 8));
    set_sdram8(machine, address + 1, static_cast<std::uint8_t>(value));
}

// Row shift: the running offset added to D2 always equals the K of the last
// address passed. The offset is kept in `wide_scene_state`, the saved member.
void row_shift(Machine& machine, m68k::State& s, std::int32_t sign) {
    bool const off =
        machine.scene_wide == 0 || (machine.special_wide != 0 && machine.special_scene != 4);
    std::int32_t const margin = off ? 0 : wide_margin(machine);
    std::int32_t const k = sign * margin;
    set_low16(s.d[2], static_cast<std::uint16_t>(low16s(s.d[2]) + k - machine.wide_scene_state));
    machine.wide_scene_state = k;
}

void set_draw_shift(Machine& machine) {
    bool const on = machine.wide_on != 0 && (place(machine) != 7 || level(machine) < 7);
    machine.hook_shift = on ? 96 : 0;
    machine.scene_keys[0] = static_cast<std::int64_t>(machine.frame);
}

bool draw_shift_applies(Machine const& machine, m68k::State const& s) {
    if ((s.a[1] & 0xFFFF) != 0xC1DE && place(machine) == 7 && level(machine) <= 1) return false;
    return machine.hook_shift != 0 && machine.vdp.regs[16] == 0x01;
}

enum class Clamp { Plain, AtZero };

void draw_shift(Machine& machine, m68k::State& s, Clamp clamp) {
    if (!draw_shift_applies(machine, s)) return;
    std::int32_t value = low16s(s.d[0]) - machine.hook_shift;
    if (clamp == Clamp::AtZero) value = std::max<std::int32_t>(static_cast<std::int16_t>(value), 0);
    set_low16(s.d[0], static_cast<std::uint16_t>(value));
    machine.hook_armed = clamp == Clamp::AtZero ? 1 : 0;
}

enum class Limit { Upper, Lower };

void camera_limit(Machine& machine, m68k::State& s, Limit limit) {
    if (machine.wide < 1 || place(machine) == 7) return;
    std::int32_t const w = std::min(machine.wide, 80);
    std::int32_t const upper = static_cast<std::int16_t>(m68k::rd16(&s, s.a[1] + 8));
    std::int32_t const lower = static_cast<std::int16_t>(m68k::rd16(&s, s.a[1] + 10));
    std::int32_t result = 0;
    if (lower + w > upper - w) {
        // The limits would cross: both meet in the middle.
        result = (upper + lower) / 2;
    } else {
        result = limit == Limit::Upper ? upper - w : lower + w;
    }
    set_low16(s.d[1], static_cast<std::uint16_t>(result));
}

void vertical_limit(Machine& machine, m68k::State& s) {
    if (machine.wide_bottom < 1 || (place(machine) == 7 && level(machine) > 2)) return;
    std::int32_t const w = std::min(machine.wide_bottom, 16);
    std::int32_t const bottom = static_cast<std::int16_t>(m68k::rd16(&s, s.a[1] + 12));
    std::int32_t const top = static_cast<std::int16_t>(m68k::rd16(&s, s.a[1] + 14));
    set_low16(s.d[1], static_cast<std::uint16_t>(std::max(bottom - w, top)));
}

// Repeats a horizontal strip of the game's 12-byte display records into
// the margins, so a strip drawn across the screen also crosses them.
void repeat_strip(Machine& machine, m68k::State& s) {
    if (machine.scene_wide == 0 || machine.special_wide != 0) return;
    std::uint32_t const x = m68k::rd32(&s, s.a[0] + 16) & 0xFFFFFF;
    if (x != 0x9D944C && x != 0x9D9454 && x != 0x9D945C && x != 0x9D9464) return;
    if ((s.a[3] & 0xFFFFFF) != x + 8) return;
    std::uint32_t const w0 = m68k::rd16(&s, x);
    std::uint32_t const w1 = m68k::rd16(&s, x + 2);
    std::uint32_t const w2 = m68k::rd16(&s, x + 4);
    std::uint32_t const w3 = m68k::rd16(&s, x + 6);
    std::int32_t const b = static_cast<std::int8_t>(w2 & 0xFF);
    if ((w0 >> 8) != (w2 >> 8) || static_cast<std::int8_t>(w0 & 0xFF) + b != 0 || b <= 0) return;
    if ((w1 >> 8) != (w3 >> 8) || (w1 & 0xFF) != 0 || (w3 & 0xFF) != 0x80) return;
    std::int32_t const j = 2 * b;
    std::int32_t const newest = static_cast<std::int16_t>(m68k::rd16(&s, s.a[5] + 4));
    std::int32_t const before = static_cast<std::int16_t>(m68k::rd16(&s, s.a[5] + 16));
    if (newest - before != j) return;
    std::uint16_t record[6];
    for (std::uint32_t i = 0; i < 6; ++i) {
        record[i] = static_cast<std::uint16_t>(m68k::rd16(&s, s.a[5] + 2 * i));
    }
    std::int32_t const m = (wide_margin(machine) + 7) / 8 * 8;
    // The list grows downward and must stay above its bound in work RAM.
    auto const push = [&](std::int32_t position) {
        std::uint32_t const at = s.a[5] - 12;
        if ((at & 0xFFFF) <= 0xD09F) return false;
        record[2] = static_cast<std::uint16_t>(position);
        for (std::uint32_t i = 0; i < 6; ++i) m68k::wr16(&s, at + 2 * i, record[i]);
        s.a[5] = at;
        return true;
    };
    for (std::int32_t position = before - j; position + b > -m; position -= j) {
        if (!push(position)) return;
    }
    for (std::int32_t position = newest + j; position - b <= 319 + m; position += j) {
        if (!push(position)) return;
    }
}

void main_loop_pass(Machine& machine) {
    tether::on_scene_change(machine);
    if (machine.stage_requested) {
        machine.stage_requested = false;
        stage_select::apply(machine, machine.stage_request);
        return;
    }
    if (machine.mode_request >= 0 && ram16(machine, stage_select::kModeWord) != 0) {
        stage_select::set_ram16(machine, stage_select::kModeWord,
                                static_cast<std::uint16_t>(machine.mode_request));
        stage_select::set_ram16(machine, 0xFFDFE0,
                                static_cast<std::uint16_t>(machine.mode_subscreen));
        machine.mode_request = -1;
        return;
    }
    lobby::apply(machine);
}

void sound_request(Machine& machine, m68k::State& s) {
    // A form's jingle goes on through the item boxes' music.
    if (sorvane_forms::quiet_request(machine, static_cast<std::uint8_t>(s.d[0]),
                                     m68k::rd32(&s, s.a[7] + 4))) {
        set_low8(s.d[0], 0x7F);
        return;
    }
    std::uint8_t const request = static_cast<std::uint8_t>(s.d[0]);
    if (request == 0) return;
    bool const music = request <= 0x29;
    if (music || request == 0xF0 || request == 0xF1) {
        if (machine.music_requests.size() >= 64) {
            machine.music_requests.erase(machine.music_requests.begin());
        }
        machine.music_requests.push_back(request);
    }
    // The game's driver stops its own music while a replacement plays.
    if (music && machine.music_replaced[request] != 0) set_low8(s.d[0], 0xF1);
}

void m68k_hook(m68k::State* s, std::uint32_t pc) {
    Machine& machine = *static_cast<Machine*>(s->hook_data);
    switch (pc) {
        case 0x880F56: {
            if (machine.hud_shift == 0) return;
            std::uint32_t const kind = m68k::rd32(s, s->a[0] + 16);
            if (kind == 0x029BE326 || kind == 0x029BE32E || kind == 0x029BE34E) {
                set_low16(s->d[2], static_cast<std::uint16_t>(low16s(s->d[2]) - machine.hud_shift));
            }
            return;
        }
        case 0x88104C: row_shift(machine, *s, 1); return;
        case 0x881052: row_shift(machine, *s, -1); return;
        case 0x881058:
        case 0x881074: row_shift(machine, *s, 0); return;
        case 0x88126E: repeat_strip(machine, *s); return;
        case 0x883262: main_loop_pass(machine); return;
        case 0x8897AC:
        case 0x889810: set_draw_shift(machine); return;
        case 0x8897BE:
        case 0x889868:
        case 0x889878:
        case 0x8898A2:
        case 0x8898B6: draw_shift(machine, *s, Clamp::AtZero); return;
        case 0x889822:
        case 0x8898E2:
        case 0x8898F4:
        case 0x88991A:
        case 0x889926: draw_shift(machine, *s, Clamp::Plain); return;
        case 0x88984E:
        case 0x8898C4:
            machine.scene_keys[1] = static_cast<std::int64_t>(machine.frame);
            machine.scene_key_seen = static_cast<std::int64_t>(scene_key(machine));
            return;
        case 0x889A94: camera_limit(machine, *s, Limit::Upper); return;
        case 0x889A9C: camera_limit(machine, *s, Limit::Lower); return;
        case 0x889AC0: vertical_limit(machine, *s); return;
        case 0x889C10: tether::on_chars_update(machine); return;
        case 0x8901B8:
            if (sorvane_forms::quiet_monitors(machine)) set_low8(s->d[0], machine.z80_ram[0x3F]);
            return;
        case 0x8901C0:
            if (sorvane_forms::quiet_monitors(machine)) {
                machine.z80_ram[0x3F] = static_cast<std::uint8_t>(s->d[0]);
            }
            return;
        case 0x89138E: tether::on_clamp_before(machine, *s); return;
        case 0x891392: tether::on_clamp_after(machine, *s); return;
        case 0x8913A2: tether::on_force(machine, *s); return;
        case 0x891494: tether::on_partner_side(machine, *s); return;
        case 0x896566:
        case 0x898C48:
        case 0x898E6C:
        case 0x89A2C8:
        case 0x89FF7A:
        case 0x8A3266: tether::on_both_object(machine, *s, pc); return;
        case 0x8F4F26: {
            if (!draw_shift_applies(machine, *s)) return;
            std::int32_t value = low16s(s->d[2]) - machine.hook_shift;
            if (machine.hook_armed != 0) {
                value = std::max<std::int32_t>(static_cast<std::int16_t>(value), 0);
            }
            set_low16(s->d[2], static_cast<std::uint16_t>(value));
            return;
        }
        case 0x8F6E8A: sound_request(machine, *s); return;
        case 0x8F6EB6: {
            std::uint8_t const request = static_cast<std::uint8_t>(s->d[0]);
            if (request != 0x7F ||
                !sorvane_forms::quiet_request(machine, request, m68k::rd32(s, s->a[7])))
                return;
            for (std::uint32_t slot = 0x1C0A; slot <= 0x1C0C; ++slot) {
                if (machine.z80_ram[slot] == 0x7F) machine.z80_ram[slot] = 0;
            }
            return;
        }
        default: return;
    }
}

// One entry of the results table: its ROM offset and its SDRAM address.
template <typename Visit>
bool walk_results_table(Rom const& rom, Visit&& visit) {
    std::vector<std::uint8_t> const& image = rom.image;
    std::size_t const size = stage_select::rom_size(rom);
    auto const rom16 = [&](std::uint32_t offset) {
        return static_cast<std::uint16_t>(image[offset] << 8 | image[offset + 1]);
    };
    std::uint32_t address = kResultsTable;
    // Past the ROM image, or without a terminating header before the end of
    // the table's room, the ROM holds no table.
    while (address + 4 <= kResultsTableEnd) {
        std::uint32_t const offset = kResultsTableRom + (address - kResultsTable);
        if (offset + 4 > size) return false;
        std::uint32_t const header =
            static_cast<std::uint32_t>(rom16(offset)) << 16 | rom16(offset + 2);
        if (!visit(address, header, -1, std::int32_t{0}, std::uint16_t{0})) return false;
        address += 4;
        if (header == 0) return true;
        for (std::uint32_t k = 0; k < (header & 0xFF); ++k, address += 4) {
            std::uint32_t const entry = kResultsTableRom + (address - kResultsTable);
            if (address + 4 > kResultsTableEnd || entry + 4 > size) return false;
            if (!visit(address, 0, 1, static_cast<std::int32_t>(rom16(entry)), rom16(entry + 2)))
                return false;
        }
    }
    return false;
}

std::uint16_t shifted_x(std::int32_t x, int margin) {
    std::int16_t const signed_x = static_cast<std::int16_t>(x);
    if (signed_x <= 0) return static_cast<std::uint16_t>(x);
    return static_cast<std::uint16_t>(signed_x < 319 ? signed_x + margin : signed_x + 2 * margin);
}

}  // namespace

void install(Machine& machine) {
    machine.m68k.hook = &m68k_hook;
    machine.m68k.hook_data = &machine;
    machine.m68k.hook_pcs = kM68kHooks.data();
    machine.m68k.hook_count = static_cast<std::uint32_t>(kM68kHooks.size());
    machine.wide_scene_state = 0;
    machine.scene_keys[0] = -1;
    machine.scene_keys[1] = -1;
    machine.scene_key_seen = 0;
    machine.scene_wide = 0;
    machine.scene_wide_hold = 0;
    machine.special_wide = 0;
    machine.special_found = 0;
    machine.special_scene = 0;
    machine.special_flags[0] = 0;
    machine.special_flags[1] = 0;
    machine.ring_count = 0;
    machine.fb_shift = 0;
    machine.polygon_margin = 0;
    machine.sh2_patch_on = 0;
    machine.clear_on = 0;
    machine.hook_shift = 0;
    machine.tether_recalled = 0;
    machine.hook_armed = 1;
}

void begin_frame(Machine&) {
    // FIXME: the scene state is recomputed here once the widescreen scenes
    // exist; until then `hud_shift` keeps what `set_hud_shift` gave it.
}

void level_polygon_margins(Machine& machine, sh2::State const& state) {
    if (machine.sh2_patch_on == 0 || machine.special_wide != 0 || state.cpu != 0) return;
    if (sdram16(machine, 0x06004858) != 0x4F22) return;
    if (sdram16(machine, 0x06003844) != 0 || sdram16(machine, 0x06003846) != 319 ||
        sdram16(machine, 0x06003848) != 0 || sdram16(machine, 0x0600384A) != 223)
        return;
    machine.clear_on = 0;
    std::uint32_t const polygon = state.r[1];
    if ((polygon & 0xDF000000u) != 0x06000000u) return;
    std::uint32_t const count = sdram8(machine, polygon);
    if (count < 3 || count > 16) return;
    std::int32_t xs[16];
    std::int32_t ys[16];
    for (std::uint32_t i = 0; i < count; ++i) {
        xs[i] = static_cast<std::int16_t>(sdram16(machine, polygon + 1 + 4 * i));
        ys[i] = static_cast<std::int16_t>(sdram16(machine, polygon + 3 + 4 * i));
    }
    std::int32_t const left = *std::min_element(xs, xs + count);
    std::int32_t const right = *std::max_element(xs, xs + count);
    std::int32_t const top = *std::min_element(ys, ys + count);
    std::int32_t const bottom = *std::max_element(ys, ys + count);
    machine.clear_on = 1;
    machine.clear_from = top;
    machine.clear_to = bottom;
    machine.clear_colour = static_cast<std::uint16_t>(state.r[13]);

    std::int32_t const used = machine.polygon_margin;
    std::int32_t const extra = std::clamp(machine.wide_bottom, 0, 16);
    if (right < -used || left > 319 + used) return;
    bool const crosses = ((left < 0 && right >= 0) || (left <= 319 && right > 319)) && bottom >= 0;
    if (!crosses && bottom <= 223) return;

    std::uint8_t const* draw = machine.fb[machine.mars_regs.fb_shown ^ 1];
    std::uint8_t* shadow = machine.wide_fb[machine.mars_regs.fb_shown ^ 1];
    std::uint8_t const high = static_cast<std::uint8_t>(machine.clear_colour >> 8);
    std::uint8_t const low = static_cast<std::uint8_t>(machine.clear_colour);
    for (std::int32_t y = std::max(top, 0); y <= std::min(bottom, 223 + extra); ++y) {
        std::int32_t from = INT32_MAX;
        std::int32_t to = INT32_MIN;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t const j = (i + 1) % count;
            std::int32_t const y0 = ys[i];
            std::int32_t const y1 = ys[j];
            if (y < std::min(y0, y1) || y > std::max(y0, y1)) continue;
            std::int32_t x = xs[i];
            if (y0 == y1) {
                from = std::min({from, xs[i], xs[j]});
                to = std::max({to, xs[i], xs[j]});
                continue;
            }
            // The crossing in 1/256 steps, rounded.
            std::int64_t const step =
                static_cast<std::int64_t>(xs[j] - xs[i]) * 256 * (y - y0) / (y1 - y0);
            x += static_cast<std::int32_t>((step + 128) >> 8);
            from = std::min(from, x);
            to = std::max(to, x);
        }
        if (from > to) continue;
        // The line's start from the buffer's line table; lines below the
        // picture follow its last line, 512 bytes apart.
        std::int32_t const g = std::min(y, 223);
        std::uint32_t const entry = static_cast<std::uint32_t>(draw[2 * g] << 8 | draw[2 * g + 1]);
        std::uint32_t const line = (entry + static_cast<std::uint32_t>(y - g) * 256) * 2;
        for (std::int32_t x = std::max(from, -used); x <= std::min(to, 319 + used); ++x) {
            if (x >= 0 && x <= 319 && y <= 223) continue;
            std::uint32_t const at = (line + static_cast<std::uint32_t>(x)) & 0x1FFFF;
            shadow[at] = (x & 1) == 0 ? high : low;
            if (machine.sprite_recorder)
                machine.sprite_recorder->margin_write(machine, at, shadow[at]);
        }
    }
}

void sh2_hook(Machine& machine, sh2::State& state, std::uint32_t pc) {
    if (state.cpu != 0) return;
    if (pc == 0x06004858) {
        level_polygon_margins(machine, state);
        return;
    }
    if (pc != 0x06001F18 || state.pr != 0x06000DF6) return;
    // The bonus tunnel, widened, with the game's centring instruction in place.
    if (machine.special_wide == 0 || machine.special_scene != 3) return;
    if (sdram8(machine, 0x06000CE6) != 0xEA || sdram16(machine, 0x06000CE8) != 0xEB70) return;
    state.r[1] += 160u - sdram8(machine, 0x06000CE7);
}

bool request_sound(Machine& machine, std::uint8_t id) {
    if (id < 0x2A || id >= 0x80) return false;
    for (std::uint32_t slot = 0x1C0A; slot <= 0x1C0C; ++slot) {
        if (machine.z80_ram[slot] == 0) {
            machine.z80_ram[slot] = id;
            return true;
        }
    }
    return false;
}

void set_hud_shift(Machine& machine, int shift) {
    struct Pair {
        std::uint32_t address;
        std::uint16_t second;
    };
    // MOV #imm, R1 followed by the instruction that must stand after it.
    constexpr Pair kPairs[] = {{0x06000CA2, 0xE210},
                               {0x06000CAC, 0xE220},
                               {0x06000CB4, 0xE230},
                               {0x06000CC0, 0xE210},
                               {0x06000CCA, 0xAFF4}};
    machine.hud_shift = shift;
    std::uint8_t const immediate = static_cast<std::uint8_t>((32 - shift) & 0xFF);
    for (Pair const& pair : kPairs) {
        if (sdram8(machine, pair.address) != 0xE1 ||
            sdram16(machine, pair.address + 2) != pair.second)
            continue;
        set_sdram8(machine, pair.address + 1, immediate);
    }
}

void set_special_projection(Machine& machine, int margin) {
    if (!signature_present(machine)) return;
    std::uint8_t const centre = static_cast<std::uint8_t>((margin / 2 + 80) & 0xFF);
    set_sdram8(machine, 0x06004445, centre);
    set_sdram8(machine, 0x06004447, centre);
    constexpr std::uint32_t kMoves[] = {0x0600414A, 0x0600414C, 0x06004558, 0x0600455A,
                                        0x060045D0, 0x060045D2, 0x06004C60, 0x06004C62};
    for (std::uint32_t address : kMoves) {
        if (sdram8(machine, address) == 0x70) set_sdram8(machine, address + 1, centre);
    }
}

void shift_results_table(Machine& machine, int margin) {
    // Checked whole first, so a table without its end is left as it stands.
    if (!walk_results_table(machine.rom, [](std::uint32_t, std::uint32_t, int, std::int32_t,
                                            std::uint16_t) { return true; })) {
        return;
    }
    (void)walk_results_table(machine.rom, [&](std::uint32_t address, std::uint32_t, int kind,
                                              std::int32_t x, std::uint16_t) {
        if (kind > 0) set_sdram16(machine, address, shifted_x(x, margin));
        return true;
    });
}

bool results_table_shifted(Machine const& machine, int margin) {
    return walk_results_table(machine.rom, [&](std::uint32_t address, std::uint32_t header,
                                               int kind, std::int32_t x, std::uint16_t second) {
        if (kind < 0) {
            return sdram16(machine, address) == (header >> 16) &&
                   sdram16(machine, address + 2) == (header & 0xFFFF);
        }
        return sdram16(machine, address) == shifted_x(x, margin) &&
               sdram16(machine, address + 2) == second;
    });
}

std::uint64_t scene_key(Machine const& machine) {
    return static_cast<std::uint64_t>(ram16(machine, stage_select::kModeWord)) << 32 |
           static_cast<std::uint64_t>(place(machine)) << 16 | level(machine);
}

std::int32_t camera_x(Machine const& machine) {
    return static_cast<std::int16_t>(ram16(machine, 0xFFC1DE));
}

std::int32_t camera_y(Machine const& machine) {
    return static_cast<std::int16_t>(ram16(machine, 0xFFC1EE));
}

bool signature_present(Machine const& machine) {
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (kSignature[i] != 0x100 && sdram8(machine, 0x06004442 + i) != kSignature[i])
            return false;
    }
    return true;
}

bool title_margins(Machine const& machine) {
    return ram16(machine, stage_select::kModeWord) == 0x08;
}

bool menu_margins(Machine const& machine) {
    std::uint16_t const mode = ram16(machine, stage_select::kModeWord);
    return mode == 0x48 || mode == 0x60 || mode == 0x68;
}

bool special_stage_entry(Machine const& machine) {
    std::uint16_t const mode = ram16(machine, stage_select::kModeWord);
    return (mode == 0x18 || mode == 0x20) && machine.vdp.regs[16] == 0 &&
           signature_present(machine) && sdram16(machine, 0x06003844) == 0 &&
           sdram16(machine, 0x06003846) == 319 && sdram16(machine, 0x06003848) == 0 &&
           sdram16(machine, 0x0600384A) == 223;
}

bool ending_scene(Machine const& machine) {
    if (place(machine) != 7 || level(machine) < 3 || level(machine) > 6) return false;
    if (machine.vdp.regs[16] != 1) return false;
    std::uint32_t const bases[2] = {(machine.vdp.regs[2] & 0x38u) << 10,
                                    (machine.vdp.regs[4] & 0x07u) << 13};
    for (std::uint32_t base : bases) {
        for (std::uint32_t i = 0; i < 4096; i += 2) {
            std::uint32_t const at = (base + i) & 0xFFFF;
            std::uint32_t const entry = machine.vdp.vram[at] << 8 | machine.vdp.vram[at + 1];
            if ((entry & 0x7FF) != 0) return false;
        }
    }
    return true;
}

bool wide_scene_active(Machine const& machine) {
    if (place(machine) == 7 && level(machine) > 2 && !ending_scene(machine)) return false;
    if (place(machine) == 6 && level(machine) == 0 && (stage_select::ram8(machine, 0xFFC21C) & 4))
        return false;
    std::int64_t const scroll = machine.scene_keys[1];
    std::int64_t const draw = machine.scene_keys[0];
    if (scroll == -1) return false;
    return scroll + 8 >= static_cast<std::int64_t>(machine.frame) || draw == -1 || scroll >= draw;
}

bool menu_backdrop_tiled(Machine const& machine) {
    if ((machine.mars_regs.vdp_mode & 3) != 1) return false;
    std::uint8_t const* shown = machine.fb[machine.mars_regs.fb_shown & 1];
    std::uint32_t const shift = machine.mars_regs.vdp_shift & 1;
    int matches = 0;
    for (std::uint32_t line = 0; line <= 216; line += 8) {
        std::uint32_t const entry =
            static_cast<std::uint32_t>(shown[2 * line] << 8 | shown[2 * line + 1]);
        std::uint32_t const start = entry * 2 + shift;
        for (std::uint32_t k = 0; k <= 254; k += 2) {
            matches += shown[(start + k) & 0x1FFFF] == shown[(start + k + 64) & 0x1FFFF] ? 1 : 0;
        }
    }
    return matches * 4 > 10748;
}

bool fill_clears_margins(Machine const& machine, std::uint32_t position, std::uint32_t words,
                         std::uint16_t data) {
    if (words < 160) return false;
    if (words > 160) return true;
    // A level's own clear of exactly one picture line keeps its margins.
    std::int32_t const line = (static_cast<std::int32_t>(position) - 512) >> 9;
    bool const level_clear = machine.clear_on != 0 && data == machine.clear_colour &&
                             line >= machine.clear_from && line <= machine.clear_to;
    return !level_clear;
}

bool is_widened_clear(Machine const& machine, std::uint16_t start, std::uint32_t words,
                      std::uint16_t data) {
    if (machine.special_wide == 0) return false;
    std::uint32_t const low = start & 0xFF;
    switch (machine.special_scene) {
        case 0:
        case 1: return data == 0 && low == 8 && words == 145;
        case 3: return data == 0 && low == 0 && words == 161;
        case 4: return low == 0 && (words == 160 || words == 161);
        default: return false;
    }
}

}  // namespace quarvel::patches
