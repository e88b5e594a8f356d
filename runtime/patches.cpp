/*
 * Adapts the running game to a wider and taller picture, and serves stage, mode and sound
 * requests, by changing CPU registers, SDRAM bytes and renderer fields of one Machine. install
 * connects m68k_hook, whose cases shift coordinates, move camera limits and stamp the frames in
 * which the game scrolls and draws. begin_frame reads those stamps with the VDP registers and
 * SDRAM contents, picks the kind of scene, takes back patches of the scene before and applies
 * those of the present one. The SH-2 hook and the margin helpers then work from the fields
 * begin_frame left. SDRAM patches are made where the expected bytes or window values still stand,
 * so code or data the game has replaced is left alone.
 */
#include "runtime/patches.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

#include "runtime/big_endian.h"
#include "runtime/lobby.h"
#include "runtime/m68k.h"
#include "runtime/rom.h"
#include "runtime/sh2.h"
#include "runtime/sorvane_forms.h"
#include "runtime/sprite_record.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"
#include "runtime/tether.h"
#include "runtime/vdp.h"

namespace quarvel::patches {
namespace {

using stage_select::ram16;

constexpr std::uint32_t kSdramBase = 0x06000000;

// The results screen's position table: where the game copies it in SDRAM
// and where it stands in the ROM.
constexpr std::uint32_t kResultsTable = 0x06007688;
// Exclusive end of the table's room: 0x190 bytes, or 100 longs, after kResultsTable.
constexpr std::uint32_t kResultsTableEnd = 0x06007818;
// Follows from the SDRAM copy starting at ROM 0x77800: 0x77800 + 0x7688 = 0x7EE88.
constexpr std::uint32_t kResultsTableRom = 0x7EE88;

// The special scenes' SH-2 code at 0x06004442; 0x100 marks a byte that may
// hold anything.
constexpr std::uint16_t kSignature[16] = {0x44, 0x19, 0x74, 0x100, 0x74, 0x100, 0x00, 0x1A,
                                          0x27, 0x41, 0x40, 0x19,  0x70, 0x70,  0x81, 0x71};

// Like a 68000 word operation, this leaves the register's upper half as it was; callers hand in
// negative results as their 16-bit two's complement.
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
    return be16_at(machine.sdram, address - kSdramBase, 0x3FFFF);
}

// Every write into SDRAM tells the machine, so that translated code over the
// byte is dropped until it reads as before.
void set_sdram8(Machine& machine, std::uint32_t address, std::uint8_t value) {
    std::uint32_t const offset = (address - kSdramBase) & 0x3FFFF;
    // begin_frame writes the same patches again on later frames; leaving early on an equal byte
    // keeps translated code from being dropped for a write that changes nothing.
    if (machine.sdram[offset] == value) return;
    machine.sdram[offset] = value;
    machine.sdram_code_written(offset, 1);
}

void set_sdram16(Machine& machine, std::uint32_t address, std::uint16_t value) {
    // High byte first, as the SH-2 stores words. Each half goes through set_sdram8, so a byte that
    // stays the same is not reported.
    set_sdram8(machine, address, static_cast<std::uint8_t>(value >> 8));
    set_sdram8(machine, address + 1, static_cast<std::uint8_t>(value));
}

// Row shift: the running offset added to D2 always equals the K of the last
// address passed. The offset is kept in `wide_scene_state`, the saved member.
void row_shift(Machine& machine, m68k::State& s, std::int32_t sign) {
    // Switched off, the margin becomes 0 but the subtraction below still runs, so an offset left
    // in D2 from an earlier address is taken out again.
    bool const off =
        machine.scene_wide == 0 || (machine.special_wide != 0 && machine.special_scene != 4);
    std::int32_t const margin = off ? 0 : wide_margin(machine);
    std::int32_t const k = sign * margin;
    // Adds the difference to the offset already in D2. With margin 40 the three kinds of address
    // add 40, then -40 - 40 = -80, then 0 + 40 = 40, so D2 ends where it began. Adding k alone
    // would pile the offsets up.
    set_low16(s.d[2], static_cast<std::uint16_t>(low16s(s.d[2]) + k - machine.wide_scene_state));
    machine.wide_scene_state = k;
}

void set_draw_shift(Machine& machine) {
    bool const on = machine.wide_on != 0 && (place(machine) != 7 || level(machine) < 7);
    machine.hook_shift = on ? 96 : 0;
    // Stamped even when the shift is off: wide_scene_active compares this drawing stamp with the
    // scroll stamp in scene_keys[1].
    machine.scene_keys[0] = static_cast<std::int64_t>(machine.frame);
}

// In the first two hub levels just the value at 0xC1DE, the word camera_x reads, is shifted; other
// sources pass unchanged. Register 16 must hold 1, a plane 64 cells wide.
bool draw_shift_applies(Machine const& machine, m68k::State const& s) {
    if ((s.a[1] & 0xFFFF) != 0xC1DE && place(machine) == 7 && level(machine) <= 1) return false;
    return machine.hook_shift != 0 && machine.vdp.regs[16] == 0x01;
}

enum class Clamp { Plain, AtZero };

// Moves a drawing coordinate in D0 left by hook_shift. For D0 = 50 and shift 96, Plain stores -46
// as 0xFFD2 and AtZero stores 0. The choice is kept in hook_armed, because the later hook at
// 0x8F4F26 must treat D2 the same way.
void draw_shift(Machine& machine, m68k::State& s, Clamp clamp) {
    if (!draw_shift_applies(machine, s)) return;
    std::int32_t value = low16s(s.d[0]) - machine.hook_shift;
    if (clamp == Clamp::AtZero) value = std::max<std::int32_t>(static_cast<std::int16_t>(value), 0);
    set_low16(s.d[0], static_cast<std::uint16_t>(value));
    machine.hook_armed = clamp == Clamp::AtZero ? 1 : 0;
}

enum class Limit { Upper, Lower };

// Draws a camera limit inward by the margin, so the widened picture stays within the level, and
// leaves it in D1. Limits 0 and 1000 with w = 40 give 40 and 960. With 100 and 150 the narrowed
// limits 140 and 110 would cross, so both calls give 125.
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
    // The bottom limit rises by the extra rows but not above the top limit: bottom 10, top 0 and w
    // = 16 give 0, not -6.
    set_low16(s.d[1], static_cast<std::uint16_t>(std::max(bottom - w, top)));
}

// Repeats a horizontal strip of the game's 12-byte display records into
// the margins, so a strip drawn across the screen also crosses them.
void repeat_strip(Machine& machine, m68k::State& s) {
    if (machine.scene_wide == 0 || machine.special_wide != 0) return;
    std::uint32_t const x = m68k::rd32(&s, s.a[0] + 16) & 0xFFFFFF;
    if (x != 0x9D944C && x != 0x9D9454 && x != 0x9D945C && x != 0x9D9464) return;
    // A3 must stand just past the four words at x, so those are the ones checked below.
    if ((s.a[3] & 0xFFFFFF) != x + 8) return;
    std::uint32_t const w0 = m68k::rd16(&s, x);
    std::uint32_t const w1 = m68k::rd16(&s, x + 2);
    std::uint32_t const w2 = m68k::rd16(&s, x + 4);
    std::uint32_t const w3 = m68k::rd16(&s, x + 6);
    std::int32_t const b = static_cast<std::int8_t>(w2 & 0xFF);
    // The two layout entries must be mirror images, at offsets -b and +b with equal high bytes.
    // Each piece then reaches b to both sides of its position and the pieces repeat every 2b
    // pixels.
    if ((w0 >> 8) != (w2 >> 8) || static_cast<std::int8_t>(w0 & 0xFF) + b != 0 || b <= 0) return;
    if ((w1 >> 8) != (w3 >> 8) || (w1 & 0xFF) != 0 || (w3 & 0xFF) != 0x80) return;
    std::int32_t const j = 2 * b;
    std::int32_t const newest = static_cast<std::int16_t>(m68k::rd16(&s, s.a[5] + 4));
    std::int32_t const before = static_cast<std::int16_t>(m68k::rd16(&s, s.a[5] + 16));
    // The last two display records must be that pair, exactly one period apart; otherwise A5
    // points at something else and nothing is copied.
    if (newest - before != j) return;
    std::uint16_t record[6];
    for (std::uint32_t i = 0; i < 6; ++i) {
        // The copies take five words from the newest record; push replaces word 2, the position.
        record[i] = static_cast<std::uint16_t>(m68k::rd16(&s, s.a[5] + 2 * i));
    }
    // Rounded up to whole 8-pixel cells. With b = 80, records at 80 and 240 and m = 40, the left
    // loop adds one at -80 (its right edge 0 is beyond -40) and the right loop one at 400 (its
    // left edge 320 is within 359). If push finds the list full, the copies already made stay.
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

// Serves at most one request in a pass. A stage request goes first, a mode request waits until the
// mode word is nonzero, and the lobby gets its turn when neither was taken. The tether is told in
// every pass, whatever follows.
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
        // 0x7F stands in for the silenced request; the case at 0x8F6EB6 later clears that value
        // from the Z80's request slots.
        set_low8(s.d[0], 0x7F);
        return;
    }
    std::uint8_t const request = static_cast<std::uint8_t>(s.d[0]);
    if (request == 0) return;
    bool const music = request <= 0x29;
    if (music || request == 0xF0 || request == 0xF1) {
        // Keeps the newest 64 requests by dropping the oldest, so the queue stays bounded when
        // nobody empties it. The original number is queued before D0 may be turned into 0xF1
        // below, so a reader of the queue still learns which music was asked for.
        if (machine.music_requests.size() >= 64) {
            machine.music_requests.erase(machine.music_requests.begin());
        }
        machine.music_requests.push_back(request);
    }
    // The game's driver stops its own music while a replacement plays.
    if (music && machine.music_replaced[request] != 0) set_low8(s.d[0], 0xF1);
}

// Dispatches on the hooked address and works on the registers in place. hook_data is the Machine
// that install stored. The case addresses belong together with kM68kHooks, the list install hands
// over with this function, so a change to one needs a look at the other.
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
            // Stamps a pass through the scroll code with its frame and scene. begin_frame discards
            // the stamp once the mode, place or level differs, so a scene cannot count as
            // scrolling on the strength of the one before.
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
            // hook_armed was left by the last draw_shift that applied, or is 1 from install, so D2
            // gets the same floor at zero as the D0 value it goes with.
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
    auto const rom16 = [&](std::uint32_t offset) { return be16(image.data() + offset); };
    // The table is a run of groups: a header long whose low byte counts the 4-byte entries after
    // it, each an X word and a second word, ended by a zero header. Header 0x00010002 thus takes
    // 12 bytes with its two entries. visit gets kind -1 for headers and 1 for entries; the result
    // is true when the zero header was reached and no visit refused.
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
        // Tested after visit, so the closing zero header is compared with SDRAM too.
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

// Moves an X into the widened screen: with margin 40, 0 stays 0, 160 becomes 200 and 319 becomes
// 399. Values at or left of the left edge keep their place, and those at the right edge or beyond
// move by both margins. Margin 0 returns x itself, which is how the table is put back.
std::uint16_t shifted_x(std::int32_t x, int margin) {
    std::int16_t const signed_x = static_cast<std::int16_t>(x);
    if (signed_x <= 0) return static_cast<std::uint16_t>(x);
    return static_cast<std::uint16_t>(signed_x < 319 ? signed_x + margin : signed_x + 2 * margin);
}

// --- The widescreen scenes ----------------------------------------------------

// Clip A, the game's drawing window: left X and right X + 1, then its bottom
// as a long; clip B: left, right, top and bottom.
constexpr std::uint32_t kClipA = 0x06003834;
constexpr std::uint32_t kClipABottom = 0x0600383C;
constexpr std::uint32_t kClipB = 0x06003844;
// Where the ROM keeps the game's own clip A (SDRAM is a copy of the ROM from
// 0x77800).
constexpr std::uint32_t kClipARom = 0x7B034;
// 0x77800 plus the SDRAM offset again: 0x77800 + 0x383C = 0x7B03C.
constexpr std::uint32_t kClipABottomRom = 0x7B03C;
// The bonus tunnel's centring instruction pair.
constexpr std::uint32_t kTunnelCentre = 0x06000CE6;
// The results screen's code, compared with its ROM copy.
constexpr std::uint32_t kResultsCode = 0x06007640;
// results_screen_active compares the 72 bytes from here, which end just where the position table
// starts (0x7640 + 72 = 0x7688), so shifting the table does not disturb the comparison.
constexpr std::uint32_t kResultsCodeRom = 0x7EE40;

// The hub's cuts, kept in `lobby_box`.
constexpr int kCutLeft = 0;
constexpr int kCutRight = 1;
// Cuts at the section's borders, filled by lobby_margins when no section's palette matches colour
// RAM. Entries 0 and 1 then hold the larger of room cut and section cut.
constexpr int kSectionCutLeft = 2;
constexpr int kSectionCutRight = 3;

// Rounds a value of 0 or more up to a multiple of 8, as begin_frame expects of the window edges it
// takes for its own.
constexpr std::int32_t round8(std::int32_t value) { return (value + 7) / 8 * 8; }
static_assert(round8(0) == 0 && round8(1) == 8 && round8(80) == 80 && round8(73) == 80);

std::int32_t sdram_s16(Machine const& machine, std::uint32_t address) {
    return static_cast<std::int16_t>(sdram16(machine, address));
}

std::uint32_t sdram32(Machine const& machine, std::uint32_t address) {
    return static_cast<std::uint32_t>(sdram16(machine, address)) << 16 |
           sdram16(machine, address + 2);
}

void set_sdram32(Machine& machine, std::uint32_t address, std::uint32_t value) {
    set_sdram16(machine, address, static_cast<std::uint16_t>(value >> 16));
    set_sdram16(machine, address + 2, static_cast<std::uint16_t>(value));
}

// A ROM word; the caller has bounded the offset by the image.
std::uint16_t rom16(Rom const& rom, std::uint32_t offset) {
    return be16(rom.image.data() + offset);
}

bool clip_b_is(Machine const& machine, std::int32_t left, std::int32_t right, std::int32_t top,
               std::int32_t bottom) {
    return sdram_s16(machine, kClipB) == left && sdram_s16(machine, kClipB + 2) == right &&
           sdram_s16(machine, kClipB + 4) == top && sdram_s16(machine, kClipB + 6) == bottom;
}

// Clip B as these patches widen it: from 0 to at least 319, with the scene's rows.
bool clip_b_widened(Machine const& machine, std::int32_t top, std::int32_t bottom) {
    return sdram_s16(machine, kClipB) == 0 && sdram_s16(machine, kClipB + 2) >= 319 &&
           sdram_s16(machine, kClipB + 4) == top && sdram_s16(machine, kClipB + 6) == bottom;
}

// Clip B counts from the widened picture's left edge, so it becomes 0 to 2M + 319, unlike clip A,
// which goes negative. For M from 0 to 80 the right edge lies between 0x13F and 0x1DF, so the
// fixed 0x100 and the low byte make up the whole number: M = 40 gives 399, 0x18F.
void widen_clip_b(Machine& machine, std::int32_t big_m) {
    set_sdram16(machine, kClipB, 0);
    set_sdram16(machine, kClipB + 2,
                static_cast<std::uint16_t>(0x100 | ((2 * big_m + 319) & 0xFF)));
}

// Widens clip A to (-M, M + 320) when it holds the game's own (left, right)
// or already the widened window.
void widen_clip_a(Machine& machine, std::int32_t big_m, std::int32_t left, std::int32_t right) {
    std::int32_t const now_left = sdram_s16(machine, kClipA);
    std::int32_t const now_right = sdram_s16(machine, kClipA + 2);
    bool const own = now_left == left && now_right == right;
    bool const widened = now_left == -big_m && now_right == big_m + 320;
    if (!own && !widened) return;
    set_sdram16(machine, kClipA, static_cast<std::uint16_t>(-big_m));
    set_sdram16(machine, kClipA + 2, static_cast<std::uint16_t>(big_m + 320));
    // Marks clip A as changed, so restore_special puts it back. A window that is neither the
    // game's nor the widened one returns above without touching the mark.
    machine.special_flags[1] = 1;
}

// The margin the special-scene patches were made with; a loaded state may
// hold anything there.
std::int32_t applied_margin(Machine const& machine) { return std::clamp(machine.fb_shift, 0, 80); }

// Puts back what the special scene last applied changed.
void restore_special(Machine& machine) {
    // Scene 1 has its own smaller window, columns 16 to 303 and rows 4 to 219; the other special
    // scenes use the full picture. Each part below is put back when it still reads as these
    // patches left it, since the game may have loaded something else there meanwhile.
    bool const stage = machine.special_scene == 1;
    // Read before fb_shift is cleared at the end: the checks of the table and of clip A need the
    // margin the patches were made with, not the present one.
    std::int32_t const applied = applied_margin(machine);
    if (machine.special_found != 0 && clip_b_widened(machine, stage ? 4 : 0, stage ? 219 : 223)) {
        set_sdram16(machine, kClipB, stage ? 16 : 0);
        set_sdram16(machine, kClipB + 2, stage ? 303 : 319);
    }
    set_special_projection(machine, 0);
    // 0xA0 is -96 as a signed byte, the operand begin_frame's M - 96 gives for M = 0.
    if (sdram8(machine, kTunnelCentre) == 0xEA && sdram16(machine, kTunnelCentre + 2) == 0xEB70)
        set_sdram8(machine, kTunnelCentre + 1, 0xA0);
    if (machine.special_flags[0] != 0 && results_table_shifted(machine, applied))
        shift_results_table(machine, 0);
    if (machine.special_flags[1] != 0 && sdram_s16(machine, kClipA) == -applied &&
        sdram_s16(machine, kClipA + 2) == applied + 320) {
        set_sdram16(machine, kClipA, stage ? 16 : 0);
        set_sdram16(machine, kClipA + 2, stage ? 304 : 320);
    }
    machine.fb_shift = 0;
    machine.special_found = 0;
    machine.special_scene = 0;
    machine.special_flags[0] = 0;
    machine.special_flags[1] = 0;
}

}  // namespace

// Resets the patch state and connects the 68000 hook. hook_data keeps the machine's address, so a
// Machine that is moved or copied needs install again. A stamp of -1 means no such pass yet, which
// wide_scene_active depends on.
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

// Decides the scene first, then undoes, then applies, because the tests read the marks that the
// undoing clears. The cuts come before the window and the head-up display, which are computed from
// them.
void begin_frame(Machine& machine) {
    std::int32_t const m = wide_margin(machine);
    // m is the exact margin, big_m the one rounded to whole cells: wide = 73 gives 73 and 80. Clip
    // windows and special scenes use big_m, the polygon margins, cuts and head-up display m.
    std::int32_t const big_m = round8(m);
    std::int32_t const v = std::clamp(machine.wide_bottom, 0, 16);
    bool const on = machine.wide_on != 0 && machine.wide > 0;

    // A pass through the scroll hooks counts only for the scene it was made in.
    if (machine.scene_keys[1] != -1 &&
        static_cast<std::int64_t>(scene_key(machine)) != machine.scene_key_seen)
        machine.scene_keys[1] = -1;

    // Which scene is shown: 0 none, 1..4 a special scene, kPlain a plain wide one.
    constexpr int kPlain = -1;
    int kind = 0;
    bool const plane64 = machine.vdp.regs[16] == 1;
    auto scrolled = [&] {
        if (machine.hook_shift > 0 && plane64 && wide_scene_active(machine))
            return final_boss_active(machine) ? 4 : kPlain;
        return 0;
    };
    if (machine.wide <= 0) {
        if (machine.wide_bottom > 0 && plane64 && wide_scene_active(machine)) kind = kPlain;
    } else if (machine.wide_on != 0) {
        // Once widened, clip B no longer reads 0 to 319, so an already running tunnel is
        // recognised by its marks instead. bonus_tunnel stands last in the condition because it
        // counts the colours of 17,920 pixels.
        bool const tunnel_applied = machine.special_found != 0 && machine.special_scene == 3;
        if (signature_present(machine) && (clip_b_is(machine, 0, 319, 0, 223) || tunnel_applied) &&
            bonus_tunnel(machine, machine.ring_colours))
            kind = 3;
        if (kind == 0) kind = scrolled();
        if (kind == 0) {
            if (special_stage_active(machine)) {
                kind = 1;
            } else if (results_screen_active(machine)) {
                kind = 2;
            }
        }
    } else {
        kind = scrolled();
    }
    int const special = kind > 0 ? kind : 0;

    // Taking back must follow the choice above, as results_screen_active needs special_scene to
    // still be 1 or 2. It must also precede the switch, which overwrites fb_shift, the margin to
    // take back. A changed margin alone is enough for the patches to be removed and made anew.
    if (machine.special_scene != 0 &&
        (machine.special_scene != special || machine.fb_shift != big_m))
        restore_special(machine);

    bool hub_step = false;
    switch (kind) {
        case 3:
            machine.special_wide = 1;
            machine.scene_wide = 1;
            machine.ring_count = kTunnelRings;
            machine.special_scene = 3;
            widen_clip_b(machine, big_m);
            // Looks for the opcode byte and for the instruction after it, then changes just the
            // operand: M = 40 gives -56, or 0xC8. sh2_hook reads this byte back to find the
            // margin.
            if (sdram8(machine, kTunnelCentre) == 0xEA &&
                sdram16(machine, kTunnelCentre + 2) == 0xEB70)
                set_sdram8(machine, kTunnelCentre + 1,
                           static_cast<std::uint8_t>((big_m - 96) & 0xFF));
            machine.fb_shift = big_m;
            machine.special_found = 1;
            widen_clip_a(machine, big_m, 0, 320);
            break;
        case 1:
        case 2:
        case 4:
            machine.special_wide = 1;
            machine.scene_wide = 1;
            machine.ring_count = 0;
            machine.special_scene = static_cast<std::uint8_t>(kind);
            widen_clip_b(machine, big_m);
            machine.fb_shift = big_m;
            machine.special_found = 1;
            if (kind != 2) set_special_projection(machine, big_m);
            if (kind == 1) widen_clip_a(machine, big_m, 16, 304);
            // The table is shifted once for each stay in this scene. The flag also tells
            // results_screen_active which margin to expect in the table, so the table and the flag
            // have to change together.
            if (kind == 2 && machine.special_flags[0] == 0) {
                shift_results_table(machine, big_m);
                machine.special_flags[0] = 1;
            }
            hub_step = kind == 4;
            break;
        case kPlain:
            machine.special_wide = 0;
            machine.scene_wide = 1;
            machine.ring_count = 0;
            hub_step = true;
            break;
        default:
            machine.scene_wide = 0;
            machine.ring_count = 0;
            // Marks the stage's entry, before its own window is set up; cleared below as soon as a
            // wide scene is found.
            machine.scene_wide_alt = on && special_stage_entry(machine) ? 1 : 0;
            break;
    }
    if (machine.scene_wide != 0) machine.scene_wide_alt = 0;

    std::uint16_t const hub_level = level(machine);
    bool const hub = place(machine) == 7;
    bool const lobby = hub && hub_level <= 1;
    if (hub_step && hub) {
        machine.rules_on = 0;
        // In hub levels 3 to 6 this makes margin_cut return no cuts at all.
        machine.cut_active = hub_level >= 3 && hub_level <= 6 ? 1 : 0;
        if (lobby) {
            lobby_margins(machine, m);
            // Needs the flags lobby_margins has just set; it switches rules_on back to 1 when the
            // room is cut on either side.
            if (machine.lobby_left != 0 || machine.lobby_right != 0) room_margins(machine);
        } else {
            machine.alt_palette_on = 0;
        }
    } else {
        machine.cut_active = 0;
        machine.rules_on = 0;
        machine.alt_palette_on = 0;
    }

    // The drawing window (clip A).
    std::int32_t const window_left = sdram_s16(machine, kClipA);
    std::int32_t const window_right = sdram_s16(machine, kClipA + 2);
    // Accepts the game's own 0 to 320 and what these patches write for margins up to 80 in steps
    // of 8, even with unequal sides. Another window, such as 16 to 304, is left alone.
    bool const window_widened = window_left >= -80 && window_left <= 0 && window_right >= 320 &&
                                window_right <= 400 && window_left % 8 == 0 &&
                                window_right % 8 == 0;
    std::uint32_t const bottom = sdram32(machine, kClipABottom);
    bool const bottom_ours = bottom >= 0xDF00 && bottom <= 0xEF00 && (bottom & 0xFF) == 0;
    bool const scrolled_scene = kind == kPlain || kind == 4;
    if (scrolled_scene) {
        if (bottom_ours)
            set_sdram32(machine, kClipABottom, static_cast<std::uint32_t>(223 + v) << 8);
        std::int32_t left = -big_m;
        std::int32_t right = big_m + 320;
        if (lobby) {
            // Each side is narrowed by its own cut: m = 40 with a right cut of 10 gives a right
            // edge of 320 + 32 = 352, while an uncut left stays at -40.
            left = -round8(m - machine.lobby_box[kCutLeft]);
            right = round8(m - machine.lobby_box[kCutRight]) + 320;
        }
        if (window_widened) {
            set_sdram16(machine, kClipA, static_cast<std::uint16_t>(left));
            set_sdram16(machine, kClipA + 2, static_cast<std::uint16_t>(right));
        }
        // Remembers that the window may have been changed, so the first frame outside a scrolled
        // scene puts the ROM's values back, once.
        machine.scene_wide_hold = 1;
        machine.sh2_patch_on = machine.special_wide == 0 && (m != 0 || v != 0) ? 1 : 0;
        machine.polygon_margin = machine.sh2_patch_on != 0 ? m : 0;
        machine.clear_on = 0;
    } else {
        if (machine.scene_wide_hold != 0) {
            std::size_t const size = stage_select::rom_size(machine.rom);
            // A short image holds no window to put back.
            if (window_widened && size >= kClipARom + 4) {
                set_sdram16(machine, kClipA, rom16(machine.rom, kClipARom));
                set_sdram16(machine, kClipA + 2, rom16(machine.rom, kClipARom + 2));
            }
            if (bottom_ours && size >= kClipABottomRom + 4) {
                set_sdram32(machine, kClipABottom,
                            static_cast<std::uint32_t>(rom16(machine.rom, kClipABottomRom)) << 16 |
                                rom16(machine.rom, kClipABottomRom + 2));
            }
            machine.scene_wide_hold = 0;
        }
        machine.polygon_margin = 0;
        machine.sh2_patch_on = 0;
        machine.clear_on = 0;
    }

    // The head-up display at the widened edges.
    if (scrolled_scene && machine.hud_edges != 0 && machine.wide > 0) {
        // Uses cut_active, rules_on and lobby_box, so it has to come after the hub part above. The
        // display moves out to where the visible margin begins: m = 40 with 10 pixels cut gives a
        // shift of 30.
        MarginCut const cut = margin_cut(machine, m);
        set_hud_shift(machine, m - std::max(cut.left, cut.hud_left));
    } else {
        set_hud_shift(machine, 0);
    }
}

// Draws the parts of a level's filled polygon that fall outside the 320 x 224 picture into the
// wide buffer. It runs from sh2_hook at the polygon routine's first address, with R1 pointing at
// the polygon and R13 holding the colour.
void level_polygon_margins(Machine& machine, sh2::State const& state) {
    if (machine.sh2_patch_on == 0 || machine.special_wide != 0 || state.cpu != 0) return;
    // The routine's first instruction must still be there, since the game can load other code at
    // this address.
    if (sdram16(machine, 0x06004858) != 0x4F22) return;
    if (sdram16(machine, 0x06003844) != 0 || sdram16(machine, 0x06003846) != 319 ||
        sdram16(machine, 0x06003848) != 0 || sdram16(machine, 0x0600384A) != 223)
        return;
    machine.clear_on = 0;
    std::uint32_t const polygon = state.r[1];
    // The mask ignores address bit 29, so SDRAM is accepted through the cached address 0x06000000
    // and the uncached one 0x26000000.
    if ((polygon & 0xDF000000u) != 0x06000000u) return;
    std::uint32_t const count = sdram8(machine, polygon);
    // Keeps the points within the two 16-entry arrays below, whatever the byte in SDRAM says.
    if (count < 3 || count > 16) return;
    std::int32_t xs[16];
    std::int32_t ys[16];
    for (std::uint32_t i = 0; i < count; ++i) {
        // A count byte comes first, so the points start at offset 1, each an X word and a Y word.
        xs[i] = static_cast<std::int16_t>(sdram16(machine, polygon + 1 + 4 * i));
        ys[i] = static_cast<std::int16_t>(sdram16(machine, polygon + 3 + 4 * i));
    }
    std::int32_t const left = *std::min_element(xs, xs + count);
    std::int32_t const right = *std::max_element(xs, xs + count);
    std::int32_t const top = *std::min_element(ys, ys + count);
    std::int32_t const bottom = *std::max_element(ys, ys + count);
    // Noted before the early returns, because fill_clears_margins needs the rows and colour of
    // polygons that reach no margin as well.
    machine.clear_on = 1;
    machine.clear_from = top;
    machine.clear_to = bottom;
    machine.clear_colour = static_cast<std::uint16_t>(state.r[13]);

    std::int32_t const used = machine.polygon_margin;
    std::int32_t const extra = std::clamp(machine.wide_bottom, 0, 16);
    if (right < -used || left > 319 + used) return;
    bool const crosses = ((left < 0 && right >= 0) || (left <= 319 && right > 319)) && bottom >= 0;
    if (!crosses && bottom <= 223) return;

    // The buffer not being shown is the one being drawn, and the wide buffer is chosen by the same
    // index.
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
            // A horizontal edge has no single crossing and would divide by zero, so both its ends
            // widen the span.
            if (y0 == y1) {
                from = std::min({from, xs[i], xs[j]});
                to = std::max({to, xs[i], xs[j]});
                continue;
            }
            // The crossing in 1/256 steps, rounded.
            std::int64_t const step =
                static_cast<std::int64_t>(xs[j] - xs[i]) * 256 * (y - y0) / (y1 - y0);
            // For an edge from (0, 0) to (10, 3), row 1 has step 853, and (853 + 128) >> 8 is 3;
            // row 2 has 1706, which gives 7. The 64-bit step is needed because the product of two
            // coordinate differences and 256 can exceed 32 bits.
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
            // Pixels inside the picture are left to the game, whose own routine draws them.
            if (x >= 0 && x <= 319 && y <= 223) continue;
            // A negative x lands in the bytes before the line's start; the mask keeps the address
            // within the 128 KB buffer.
            std::uint32_t const at = (line + static_cast<std::uint32_t>(x)) & 0x1FFFF;
            // The colour word holds two pixels, its high byte at the even address.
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
    // The operand byte is 160 + M for margins up to 80, so this takes M from R1: byte 0xC8, or
    // 200, gives 160 - 200 = -40. With the game's own 0xA0 nothing changes.
    state.r[1] += 160u - sdram8(machine, 0x06000CE7);
}

// Takes numbers from 0x2A to 0x7F, above the music. It fills the first free one of three slots and
// returns false when all are taken, leaving it to the caller to ask again.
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
    // The SH-2 extends the byte's sign, so shifts above 32 work: 0 gives 32, and 40 gives -8 or
    // 0xF8. The same shift is kept in hud_shift for the 68000 hook at 0x880F56, so the display
    // pieces placed by either CPU move together.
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
    // Half the margin on top of 80: M = 40 gives 100, and the largest, M = 80, gives 120, still a
    // positive signed byte. Margin 0 gives 80, which is how restore_special takes the change back.
    std::uint8_t const centre = static_cast<std::uint8_t>((margin / 2 + 80) & 0xFF);
    // These two operands are the bytes kSignature leaves open, so signature_present stays true
    // after the change.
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
        // Starts from the ROM's X and not from SDRAM, so repeated calls do not add up and margin 0
        // restores the table.
        if (kind > 0) set_sdram16(machine, address, shifted_x(x, margin));
        return true;
    });
}

// True when the whole SDRAM table, headers and second words included, equals the ROM's with its X
// values shifted by margin. One differing word is enough for false, and so is a ROM without a
// complete table.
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

// Uses 48 bits, the mode on top, so the key fits a signed 64-bit field without turning negative.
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

// Tells the ending from the other scenes in levels 3 to 6 by both planes being blank. It looks at
// the 64 x 32 cells of each (4,096 bytes) and ignores palette and flip bits, so a cell counts as
// blank when its tile number is 0.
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
    // Active if the game scrolled within the last 8 frames, or has not stopped scrolling while it
    // went on drawing. At frame 100 a scroll stamp of 95 is enough. With 90, a drawing stamp of 90
    // still counts, as both have stopped together, but one of 99 does not.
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
    // 28 lines with 128 samples each make 3,584 comparisons. At least 2,688 of them, three
    // quarters, must equal the pixel 64 bytes further on.
    return matches * 4 > 10748;
}

bool special_stage_active(Machine const& machine) {
    if (!signature_present(machine)) return false;
    // Once widened, the window no longer matches the game's own, so the marks of scene 1 must
    // vouch for it.
    if (clip_b_widened(machine, 4, 219) && machine.special_found != 0 && machine.special_scene == 1)
        return true;
    return clip_b_is(machine, 16, 303, 4, 219);
}

bool results_screen_active(Machine const& machine) {
    // The results screen is looked for just after the special stage or while it is already shown,
    // which spares the code and table comparisons at other times.
    if (machine.special_scene != 1 && machine.special_scene != 2) return false;
    if (!signature_present(machine)) return false;
    // A short image holds no results screen to compare with.
    if (stage_select::rom_size(machine.rom) < kResultsCodeRom + 72) return false;
    for (std::uint32_t i = 0; i < 72; ++i) {
        if (sdram8(machine, kResultsCode + i) != machine.rom.image[kResultsCodeRom + i])
            return false;
    }
    bool const widened =
        clip_b_widened(machine, 0, 223) && machine.special_found != 0 && machine.special_scene == 2;
    if (!widened && !clip_b_is(machine, 0, 319, 0, 223)) return false;
    // The table must stand as this scene has it now: shifted by the applied margin once the flag
    // is set, else as in the ROM.
    return results_table_shifted(machine,
                                 machine.special_flags[0] != 0 ? applied_margin(machine) : 0);
}

bool final_boss_active(Machine const& machine) {
    if (place(machine) != 7 || level(machine) != 2 || !signature_present(machine)) return false;
    if (clip_b_widened(machine, 0, 223) && machine.special_found != 0 && machine.special_scene == 4)
        return true;
    return clip_b_is(machine, 0, 319, 0, 223);
}

// Tells how many of len margin pixels a side are to be left out. Outside the hub that is the part
// before the level's start: len = 40 at camera X 10 cuts 30, and from X 40 on nothing. The upper
// bound is kept at 0 or more, so the clamp stays valid for a negative len.
MarginCut margin_cut(Machine const& machine, int len) {
    MarginCut cut;
    if (machine.cut_active != 0) return cut;
    // The part of the left margin that lies before the level's X 0.
    cut.left = std::clamp(len - camera_x(machine), 0, std::max(len, 0));
    if (place(machine) != 7 || level(machine) > 1) return cut;
    std::int32_t const before = cut.left;
    std::int32_t const* box = machine.lobby_box;
    // With room rules on, a side cut by the room's limits uses the section's cut instead, since
    // the rules describe what that margin shows.
    if (machine.rules_on != 0) {
        cut.left = std::min(machine.lobby_left != 0 ? box[kSectionCutLeft] : box[kCutLeft], len);
        cut.right =
            std::min(machine.lobby_right != 0 ? box[kSectionCutRight] : box[kCutRight], len);
    } else {
        cut.left = std::min(box[kCutLeft], len);
        cut.right = std::min(box[kCutRight], len);
    }
    // The head-up display keeps clear of the larger cut, even where the hub's own cut replaced the
    // one before X 0.
    cut.hud_left = std::max(before, cut.left);
    return cut;
}

namespace {

std::uint32_t plane_a_base(std::uint8_t const* regs) { return (regs[2] & 0x38u) << 10; }
std::uint32_t hscroll_base(std::uint8_t const* regs) { return (regs[13] & 0x3Fu) << 10; }

std::uint16_t vram16(Vdp const& vdp, std::uint32_t address) {
    address &= 0xFFFF;
    return static_cast<std::uint16_t>(vdp.vram[address] << 8 | vdp.vram[(address + 1) & 0xFFFF]);
}

// A cell of a 64-cell-wide plane A.
std::uint16_t plane_a_cell(Vdp const& vdp, std::uint32_t row, std::uint32_t column) {
    return vram16(vdp, plane_a_base(vdp.regs) + 2 * (row * 64 + column));
}

}  // namespace

// Finds the copies of plane A's drawing that lie wholly in the margins and notes them as at most
// two spans in screen X. This needs one scroll value for the whole plane and a width of 64 cells,
// which repeats every 512 pixels. The count is cleared first, so a return on the way leaves no
// spans.
void boss_plane_a_margins(Vdp& vdp, int margin) {
    vdp.plane_a_span_count = 0;
    if (margin <= 0 || (vdp.regs[11] & 3) != 0 || vdp.regs[16] != 1) return;
    bool used[64] = {};
    int used_count = 0;
    for (std::uint32_t column = 0; column < 64; ++column) {
        for (std::uint32_t row = 0; row < 32 && !used[column]; ++row)
            used[column] = (plane_a_cell(vdp, row, column) & 0x7FF) != 0;
        used_count += used[column] ? 1 : 0;
    }
    if (used_count == 0 || used_count == 64) return;
    // The longest run of empty columns, going round the plane.
    int run_start = 0;
    int run_length = 0;
    for (int start = 0; start < 64; ++start) {
        // A run starts at an empty column after a used one, so a run across the plane's edge is
        // found whole. The check above leaves at least one used and one empty column, so such a
        // start exists.
        if (used[start] || !used[(start + 63) % 64]) continue;
        int length = 0;
        while (length < 64 && !used[(start + length) % 64]) ++length;
        if (length > run_length) {
            run_start = start;
            run_length = length;
        }
    }
    // The drawing is what remains beside the longest gap. With columns 0 to 7 used, the gap starts
    // at 8 and is 56 long, so first_used is 0 and width 64. At scroll 340 and margin 40 the copy
    // from 340 to 404 yields the span 340 to 360.
    int const first_used = (run_start + run_length) % 64;
    int const width = (64 - run_length) * 8;
    int const scroll = vram16(vdp, hscroll_base(vdp.regs)) & 0x3FF;
    // Go back to the leftmost copy that still reaches into the left margin:
    // a wide run of used columns reaches there from two plane widths away.
    int first = (first_used * 8 + scroll) & 511;
    while (first - 512 + width > -margin) first -= 512;
    for (int start = first; start < 320 + margin && vdp.plane_a_span_count < 2; start += 512) {
        int const end = start + width;
        if (end <= -margin) continue;
        // A copy that touches the picture is not a margin copy and gets no span.
        if (end > 0 && start < 320) continue;
        int const n = vdp.plane_a_span_count++;
        vdp.plane_a_span_start[n] = std::max(start, -margin);
        vdp.plane_a_span_end[n] = std::min(end, 320 + margin);
    }
}

namespace {

// Colours are counted for rings below this; the picture's corners lie at ring 778, hence the range
// check where the votes are cast.
constexpr int kVoteRings = 760;

// The ring of every pixel of the 320 x 224 picture, made once.
std::vector<std::uint16_t> const& ring_table() {
    static std::vector<std::uint16_t> const table = [] {
        std::vector<std::uint16_t> rings(320 * 224);
        for (std::int32_t y = 0; y < 224; ++y) {
            for (std::int32_t x = 0; x < 320; ++x)
                rings[static_cast<std::size_t>(y * 320 + x)] =
                    static_cast<std::uint16_t>(tunnel_ring(x, y));
        }
        return rings;
    }();
    return table;
}

// Plane A's colour at (x, y): palette line x 16 + index, 0 when transparent.
std::uint8_t plane_a_colour(Vdp const& vdp, std::uint32_t x, std::uint32_t y) {
    std::uint16_t const cell = plane_a_cell(vdp, (y >> 3) & 31, (x >> 3) & 63);
    std::uint32_t row = y & 7;
    std::uint32_t column = x & 7;
    if ((cell & 0x1000) != 0) row = 7 - row;
    if ((cell & 0x0800) != 0) column = 7 - column;
    // A tile takes 32 bytes, 4 a row, two pixels a byte with the left one in the high half. Flips
    // were applied to row and column before, so the lookup itself is plain.
    std::uint32_t const at = ((cell & 0x7FFu) * 32 + row * 4 + column / 2) & 0xFFFF;
    std::uint8_t const pair = vdp.vram[at];
    std::uint8_t const index = (column & 1) == 0 ? pair >> 4 : pair & 0x0F;
    return index == 0 ? 0 : static_cast<std::uint8_t>(((cell >> 13) & 3) * 16 + index);
}

// Recognises the tunnel picture cheaply: the corner cells of the 40 x 28 picture must show one
// tile with one palette, mirrored by the flip bits, and plane A must be unscrolled in both
// directions. The mirrored corners are why bonus_tunnel takes its votes from a single quarter.
bool tunnel_frame(Vdp const& vdp) {
    if (vdp.regs[16] != 1) return false;
    std::uint16_t const corner = plane_a_cell(vdp, 0, 0);
    if ((corner & 0x7FF) == 0 || (corner & 0x1800) != 0) return false;
    std::uint16_t const same = corner & ~0x1800;
    if (plane_a_cell(vdp, 0, 39) != (same | 0x0800) ||
        plane_a_cell(vdp, 27, 0) != (same | 0x1000) || plane_a_cell(vdp, 27, 39) != (same | 0x1800))
        return false;
    std::uint32_t const table = hscroll_base(vdp.regs);
    // Depending on the scroll mode, plane A's words stand 32 bytes apart for 8-line rows, 4 bytes
    // apart for single lines, or there is one for the whole plane.
    switch (vdp.regs[11] & 3) {
        case 2:
            for (std::uint32_t row = 0; row < 28; ++row) {
                if (vram16(vdp, table + row * 32) != 0) return false;
            }
            break;
        case 3:
            for (std::uint32_t line = 0; line < 224; ++line) {
                if (vram16(vdp, table + line * 4) != 0) return false;
            }
            break;
        default:
            if (vram16(vdp, table) != 0) return false;
            break;
    }
    // With column scrolling each pair of cells has its own entry, plane A's at the even indices.
    int const columns = (vdp.regs[11] & 4) != 0 ? 20 : 1;
    for (int c = 0; c < columns; ++c) {
        if ((vdp.vsram[2 * c] & 0x3FF) != 0) return false;
    }
    return true;
}

}  // namespace

bool bonus_tunnel(Machine const& machine, std::uint8_t* colours) {
    Vdp const& vdp = machine.vdp;
    if (!tunnel_frame(vdp)) return false;
    // Allocated once per thread: ghost and backdrop machines run on their own.
    thread_local std::vector<std::uint16_t> votes(kVoteRings * 64);
    thread_local std::array<std::uint8_t, kTunnelRings> rings;
    std::fill(votes.begin(), votes.end(), std::uint16_t{0});
    std::vector<std::uint16_t> const& ring_index = ring_table();
    // The upper left quarter is enough for a symmetrical picture. Its 17,920 pixels fit the 16-bit
    // counters even if all of them fell on one colour.
    for (std::uint32_t y = 0; y < 112; ++y) {
        for (std::uint32_t x = 0; x < 160; ++x) {
            std::uint32_t const r = ring_index[y * 320 + x];
            if (r < kVoteRings) ++votes[r * 64 + plane_a_colour(vdp, x, y)];
        }
    }
    for (int r = 0; r < kVoteRings; ++r) {
        std::uint16_t const* count = &votes[static_cast<std::size_t>(r) * 64];
        int best = 0;
        for (int c = 1; c < 64; ++c) {
            // A tie keeps the lower colour, and a ring without any votes comes out as 0, which the
            // band check below rejects.
            if (count[c] > count[best]) best = c;
        }
        rings[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(best);
    }

    // The bands from the first ring of colour 1 beyond the picture's half width.
    int r = 320;
    while (r < kVoteRings && rings[static_cast<std::size_t>(r)] != 1) ++r;
    if (r == kVoteRings) return false;
    int cycle = 0;      // the colour before each return to 1
    int previous = 0;   // the colour of the band before
    int ended_at = -1;  // where the last band that ended before the table's end ended
    int ended_width = 0;
    int ended_colour = 0;
    while (r < kVoteRings) {
        int const colour = rings[static_cast<std::size_t>(r)];
        int end = r;
        while (end < kVoteRings && rings[static_cast<std::size_t>(end)] == colour) ++end;
        if (colour < 1 || colour > 15) return false;
        if (previous != 0) {
            // Colours must count up by one and fall back to 1 after the same highest colour each
            // time. Bands 1 2 3 4 5 1 2 give a cycle of 5; 1 2 3 1 2 3 4 1 are refused because the
            // second return comes after 4.
            if (colour == 1) {
                if (cycle != 0 && cycle != previous) return false;
                cycle = previous;
            } else if (colour != previous + 1) {
                return false;
            }
        }
        // A band cut off by the end of the table has no known width, so the one before it is the
        // last to be used for going on.
        if (end < kVoteRings) {
            ended_at = end;
            ended_width = end - r;
            ended_colour = colour;
        }
        previous = colour;
        r = end;
    }
    if (cycle < 4 || ended_at < 0 || ended_width < 4) return false;

    // The bands must be what the picture shows.
    int samples = 0;
    int matches = 0;
    for (std::uint32_t y = 1; y < 224; y += 3) {
        for (std::uint32_t x = 1; x < 320; x += 3) {
            int const ring = ring_index[y * 320 + x];
            // Rings at or inside 319 and those near the last known band's end are left out, so the
            // neighbours on both sides can be looked up. A difference of one ring is allowed
            // because the drawn edges are made of whole pixels.
            if (ring <= 319 || ring >= ended_at - 1) continue;
            ++samples;
            std::uint8_t const colour = plane_a_colour(vdp, x, y);
            auto const at = static_cast<std::size_t>(ring);
            if (colour == rings[at] || colour == rings[at - 1] || colour == rings[at + 1])
                ++matches;
        }
    }
    // Of at most 75 x 107 = 8,025 points in all four quarters, 2,000 must fall on known bands and
    // 97 in 100 must agree. This catches pictures whose other quarters differ from the one that
    // voted.
    if (samples < 2000 || matches * 100 < samples * 97) return false;

    // Beyond, the cycle goes on, its bands widening as the tunnel comes nearer.
    int width = (ended_width + 2) / 4;
    int colour = ended_colour;
    r = ended_at;
    while (r < kTunnelRings) {
        colour = colour % cycle + 1;
        if (colour == 1) ++width;
        for (int k = 0; k < 4 * width && r < kTunnelRings; ++k, ++r)
            rings[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(colour);
    }
    // The caller's array is written just on success and must hold kTunnelRings entries; after a
    // false it keeps the colours it had.
    std::copy(rings.begin(), rings.end(), colours);
    return true;
}

namespace {

// Camera X where the hub's sections 1 to 4 begin.
constexpr std::int32_t kLobbyBounds[4] = {384, 1216, 2304, 4112};
constexpr std::uint32_t kLobbyBoundsRom = 0x922A;
constexpr std::uint32_t kSectionPalettes = 0xBA764;

std::int32_t ram_s16(Machine const& machine, std::uint32_t address) {
    return static_cast<std::int16_t>(ram16(machine, address));
}

// The camera's range: its upper and lower limits.
std::int32_t range_upper(Machine const& machine) { return ram_s16(machine, 0xFFC1E6); }
std::int32_t range_lower(Machine const& machine) { return ram_s16(machine, 0xFFC1E8); }

// Confirms that the ROM holds the section borders assumed above: the four words must match, and a
// fifth with its top bit set must close the list.
bool lobby_bounds_in_rom(Rom const& rom) {
    if (stage_select::rom_size(rom) < kLobbyBoundsRom + 10) return false;
    for (std::uint32_t k = 0; k < 4; ++k) {
        if (rom16(rom, kLobbyBoundsRom + 2 * k) != kLobbyBounds[k]) return false;
    }
    return (rom16(rom, kLobbyBoundsRom + 8) & 0x8000) != 0;
}

// ROM offsets of the five sections' palettes for the time of day; false when
// one lies beyond the image.
bool section_palettes(Machine const& machine, std::uint32_t (&at)[5]) {
    std::size_t const size = stage_select::rom_size(machine.rom);
    std::uint32_t const bank = machine.mars_regs.rom_bank & 3;
    // One table of five words, 10 bytes, for each time of day, the word at 0xFFDFF6 going up by 2
    // for each.
    std::uint32_t const table =
        bank * 0x100000 + kSectionPalettes + (ram16(machine, 0xFFDFF6) / 2u) * 10;
    for (std::uint32_t k = 0; k < 5; ++k) {
        std::uint32_t const entry = table + 2 * k;
        if (entry + 2 > size) return false;
        auto const offset = static_cast<std::int16_t>(rom16(machine.rom, entry));
        // An offset is signed and counts from its own table word, so a palette may lie before the
        // table. All 64 bytes of its 32 colours must be within the image.
        std::int64_t const palette = static_cast<std::int64_t>(entry) + offset;
        if (palette < 0 || static_cast<std::uint64_t>(palette) + 64 > size) return false;
        at[k] = static_cast<std::uint32_t>(palette);
    }
    return true;
}

std::uint16_t section_colour(Machine const& machine, std::uint32_t palette, std::uint32_t j) {
    return rom16(machine.rom, palette + 2 * j);
}

}  // namespace

void lobby_margins(Machine& machine, int margin) {
    std::int32_t const m = std::clamp(margin, 0, 80);
    std::int32_t const camera = camera_x(machine);
    std::int32_t const upper = range_upper(machine);
    std::int32_t const lower = range_lower(machine);
    std::int32_t* box = machine.lobby_box;
    box[kCutLeft] = box[kCutRight] = 0;
    box[kSectionCutLeft] = box[kSectionCutRight] = 0;
    // When the camera's range is narrower than both margins, the part beyond the room is cut. With
    // m = 40, limits 1552 and 1600 and the camera at 1552, the left cut is 40 and the right one
    // clamp(1592 - 1600), so 0.
    if (upper - lower < 2 * m) {
        box[kCutRight] = std::clamp(camera + m - upper, 0, m);
        box[kCutLeft] = std::clamp(m + lower - camera, 0, m);
    }
    machine.lobby_left = box[kCutLeft] != 0 ? 1 : 0;
    machine.lobby_right = box[kCutRight] != 0 ? 1 : 0;
    machine.alt_palette_on = 0;
    machine.alt_palette_from = machine.alt_palette_to = 0;

    if (!lobby_bounds_in_rom(machine.rom)) return;
    std::uint32_t palettes[5];
    if (!section_palettes(machine, palettes)) return;
    std::uint16_t const* cram = machine.vdp.cram;
    // Compares a section's 32 colours with CRAM words 8 to 39. Up to 8 may differ, so colours
    // changed by the game meanwhile do not hide the match.
    auto shows = [&](int k) {
        int differ = 0;
        for (std::uint32_t j = 0; j < 32; ++j)
            differ += section_colour(machine, palettes[k], j) != cram[8 + j] ? 1 : 0;
        return differ <= 8;
    };
    int section = 0;
    while (section < 4 && camera >= kLobbyBounds[section]) ++section;
    auto start = [](int k) { return k == 0 ? 0 : kLobbyBounds[k - 1]; };
    auto end = [](int k) { return kLobbyBounds[std::min(k, 3)]; };

    // Near a border CRAM may still hold the palette of the section just left, or already the next
    // one's. The camera's own section is therefore tried first, then the one before, then the one
    // after.
    int reference = -1;
    if (shows(section)) {
        reference = section;
    } else if (section > 0 && shows(section - 1)) {
        reference = section - 1;
    } else if (section != 4 && shows(section + 1)) {
        reference = section + 1;
    }
    if (reference < 0) {
        // Without a known palette the neighbour's colours cannot be worked out, so the margin is
        // cut at the section's borders. The first section has no border on the left and the last
        // none on the right.
        box[kSectionCutLeft] = section == 0 ? 0 : std::clamp(m + start(section) - camera, 0, m);
        box[kSectionCutRight] = section == 4 ? 0 : std::clamp(camera + m - end(section), 0, m);
        box[kCutLeft] = std::max(box[kCutLeft], box[kSectionCutLeft]);
        box[kCutRight] = std::max(box[kCutRight], box[kSectionCutRight]);
        return;
    }
    std::int32_t const reach_left =
        reference == 0 ? 0 : std::clamp(start(reference) - (camera - m), 0, m);
    // At camera 1200 with m = 40 and section 1 ending at 1216, 24 pixels of the right margin
    // belong to section 2. They become columns 376 to 400, counted from the widened picture's left
    // edge.
    std::int32_t const reach_right =
        reference == 4 ? 0 : std::clamp(camera + m - end(reference), 0, m);
    if (reach_left == 0 && reach_right == 0) return;
    // One neighbour palette can be shown at a time; if both sides reach over, the left one wins.
    int const neighbour = reach_left != 0 ? reference - 1 : reference + 1;
    // The renderer's override runs from colour 0: its first eight colours
    // stay as CRAM holds them, and the sections' colours for CRAM words 8..39
    // take the rest.
    for (std::uint32_t i = 0; i < std::uint32_t{kVdpAltColours}; ++i) {
        if (i < 8) {
            machine.alt_palette[i] = cram[i];
            continue;
        }
        std::uint32_t const j = i - 8;
        // A colour is swapped for the neighbour's just where CRAM still holds the section's own;
        // one the game has changed is kept, so it looks alike on both sides of the border.
        bool const same = cram[i] == section_colour(machine, palettes[reference], j);
        machine.alt_palette[i] = same ? section_colour(machine, palettes[neighbour], j) : cram[i];
    }
    machine.alt_palette_on = 1;
    if (reach_left != 0) {
        machine.alt_palette_from = 0;
        machine.alt_palette_to = reach_left;
    } else {
        machine.alt_palette_from = 2 * m + 320 - reach_right;
        machine.alt_palette_to = 2 * m + 320;
    }
}

// Describes what the margins of the hub's narrow rooms show, as rectangles in screen coordinates
// that move with the camera. rules_on is set even if no rectangle follows, and margin_cut then
// uses the section cuts on the cut sides.
void room_margins(Machine& machine) {
    std::int32_t const camera = camera_x(machine);
    std::int32_t const c = camera_y(machine);
    machine.rules_on = 1;
    machine.rules_from_line = 224 - c;
    machine.rule_count = 0;
    std::int32_t const upper = range_upper(machine);
    // The rectangles belong to rooms whose camera stands still, with both limits equal; that one
    // value also identifies the room.
    if (upper != range_lower(machine)) return;
    std::int32_t const d = upper - camera;
    constexpr std::int32_t kNoSource = -1000;
    struct Rect {
        std::int32_t left, right, source, top, rows;
    };
    // The largest room adds six entries, so the rule arrays need at least that many places.
    auto add = [&](Rect const& rect) {
        int const n = machine.rule_count++;
        machine.rule_start[n] = rect.left;
        machine.rule_end[n] = rect.right;
        machine.rule_axis[n] = rect.source;
        machine.rule_base[n] = rect.top;
        machine.rule_period[n] = rect.rows;
    };
    if (upper == 1552) {
        add({d - 16, d, d, -c, 0});
        add({d + 320, d + 336, d + 320, -c, 0});
    } else if (upper == 2816) {
        add({d - 80, d - 72, kNoSource, 96 - c, 80});
        add({d - 72, d - 32, kNoSource, 104 - c, 72});
        add({d - 32, d, kNoSource, 96 - c, 80});
        add({d + 328, d + 344, kNoSource, 96 - c, 80});
        add({d + 344, d + 384, kNoSource, 104 - c, 72});
        add({d + 384, d + 400, kNoSource, 96 - c, 80});
    }
}

// A picture line is 320 pixels or 160 words, so a shorter fill leaves the margins alone and a
// longer one clears them. For exactly 160 the fill's line is worked out: position 5632 is line
// (5632 - 512) / 512 = 10, after the 512-byte line table.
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
        // The low byte is the fill's start in a line of 256 words: word 8 is pixel 16, the left
        // edge of this scene's own window.
        case 0:
        case 1: return data == 0 && low == 8 && words == 145;
        case 3: return data == 0 && low == 0 && words == 161;
        case 4: return low == 0 && (words == 160 || words == 161);
        default: return false;
    }
}

// Four times the distance from the picture's centre (159.5, 111.5), rounded down; doubling the
// coordinates keeps the sums whole. At (159, 0) the square is 4 x (1 + 49,729) = 198,920 and the
// ring 446. The floating-point root is just a first guess that the two loops correct to the exact
// whole root.
std::int32_t tunnel_ring(std::int32_t x, std::int32_t y) {
    std::int64_t const dx = 2 * std::int64_t{x} - 319;
    std::int64_t const dy = 2 * std::int64_t{y} - 223;
    std::int64_t const square = 4 * (dx * dx + dy * dy);
    auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(square)));
    while (r * r > square) --r;
    while ((r + 1) * (r + 1) <= square) ++r;
    return static_cast<std::int32_t>(r);
}

}  // namespace quarvel::patches
