/*
 * Runs a powered-up form for the leader and the partner on top of the running game. At the start
 * of a frame, begin_frame reads button C and work RAM, then starts the form, keeps it up at the
 * cost of rings, or ends it. The form has no flag of its own: it is on while a companion object's
 * timer is above 0x3FFF, which the quiet checks and display test too. display recolours a copy of
 * the palette, and build_rise puts an altered jingle into the ROM image, to which begin_frame
 * moves the sound channels after a start.
 */
#include "runtime/sorvane_forms.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "runtime/patches.h"
#include "runtime/rom.h"
#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace quarvel::sorvane_forms {
namespace {

using stage_select::ram16;
using stage_select::ram8;
using stage_select::set_ram16;

constexpr std::uint16_t kButtonC = 0x0040;
constexpr std::uint32_t kSequence = 0x566F5;  // the game's jingle in the ROM
constexpr std::uint32_t kRise = 0x54200;      // 22 free bytes for the altered copy
// A Z80 address here is the ROM offset less 0x48000: 0x566F5 becomes 0xE6F5 and 0x54200 becomes
// 0xC200. Each pair of constants must move together.
constexpr std::uint16_t kSequenceZ80 = 0xE6F5;
constexpr std::uint16_t kRiseZ80 = 0xC200;
// Offsets of three channel records in Z80 RAM. Bit 7 of a record's first byte marks it as playing,
// and bytes 3 and 4 hold its read pointer, low byte first.
constexpr std::uint32_t kChannels[3] = {0x1EB0, 0x1EE0, 0x1F10};

// Palette entries before the leader's and the partner's blocks of 18.
constexpr int kBase[2] = {18, 36};

// Bit i of the mask selects entry i + 1 after the block's base. The hue is in degrees, and the
// saturation is a lower limit: a colour that is already stronger keeps its own.
struct Look {
    std::uint32_t mask;
    float hue;
    float saturation;
};
// By character number; 1 is a hole, 7 takes its colours from the ROM.
constexpr Look kLooks[7] = {
    {0x701E, 125.0f, 0.85f}, {0, 0.0f, 0.0f},         {0x00F0, 100.0f, 0.8f}, {0x1E00, 46.0f, 0.9f},
    {0x18F00, 46.0f, 0.9f},  {0x01E0, 100.0f, 0.85f}, {0x007C, 46.0f, 0.85f}};

// A character or companion object's work-RAM address, 0 when the word does
// not point into the object area.
std::uint32_t object_at(std::uint16_t word) {
    return word >= 0x8000 && word <= 0xFFF0 ? 0xFF0000u | word : 0;
}

struct Pair {
    std::uint32_t character = 0;
    std::uint32_t companion = 0;
};

// Gives both addresses or neither: a missing companion clears the character too, so callers need
// to test only one of them.
Pair pair_of(Machine const& machine, bool partner) {
    Pair p;
    p.character = object_at(ram16(
        machine, partner ? stage_select::kPartnerObjectWord : stage_select::kLeaderObjectWord));
    if (p.character == 0) return p;
    p.companion = object_at(ram16(machine, p.character + 58));
    if (p.companion == 0) p.character = 0;
    return p;
}

bool form_on(Machine const& machine, Pair const& p) {
    return p.companion != 0 && ram16(machine, p.companion + 50) > 0x3FFF;
}

bool in_form_scene(Machine const& machine) {
    if (ram16(machine, stage_select::kModeWord) != 0x18) return false;
    std::uint16_t const place = ram16(machine, stage_select::kPlaceWord);
    return place <= 4 || (place == 7 && ram16(machine, stage_select::kLevelWord) == 2);
}

// Lifts both timers of a companion out of the range the game uses. A timer running at 1 to 0x3FFF
// is noted in bit 6 of forms_flag before it is overwritten, because release needs to know. One at
// 0x4000 to 0x5FFF gains 0x4000, so 0x5FFF becomes 0x9FFF and stays above the limit that form_on
// tests.
void hold(Machine& machine, std::uint32_t companion) {
    if (companion == 0) return;
    for (std::uint32_t at : {companion + 50, companion + 52}) {
        std::uint16_t const timer = ram16(machine, at);
        if (timer >= 1 && timer <= 0x3FFF) {
            machine.forms_flag |= 0x40;
            set_ram16(machine, at, 0x7FFF);
        } else if (timer == 0) {
            set_ram16(machine, at, 0x7FFF);
        } else if (timer <= 0x5FFF) {
            set_ram16(machine, at, static_cast<std::uint16_t>(timer + 0x4000));
        }
    }
}

void release(Machine& machine, std::uint32_t companion, std::uint32_t partner_companion) {
    // A timer that was running before the form ends through the game's own handling.
    std::uint16_t const end = (machine.forms_flag & 0x40) != 0 ? 1 : 0;
    // Only raised timers are reset, so an ordinary timer keeps its value even when this runs on
    // many frames in a row. One flag bit serves the timers of both companions.
    for (std::uint32_t k : {companion, partner_companion}) {
        if (k == 0) continue;
        for (std::uint32_t at : {k + 50, k + 52}) {
            if (ram16(machine, at) > 0x3FFF) set_ram16(machine, at, end);
        }
    }
    machine.forms_flag &= static_cast<std::uint8_t>(~0x40);
}

std::uint16_t channel_pointer(Machine const& machine, std::uint32_t channel) {
    return static_cast<std::uint16_t>(machine.z80_ram[channel + 3] | machine.z80_ram[channel + 4]
                                                                         << 8);
}

void set_channel_pointer(Machine& machine, std::uint32_t channel, std::uint16_t pointer) {
    machine.z80_ram[channel + 3] = static_cast<std::uint8_t>(pointer);
    machine.z80_ram[channel + 4] = static_cast<std::uint8_t>(pointer >> 8);
}

bool playing(Machine const& machine, std::uint32_t channel) {
    return (machine.z80_ram[channel] & 0x80) != 0;
}

// Points the sound driver's channels that play the game's jingle, or a call
// into it, at the rising copy.
void redirect_jingle(Machine& machine) {
    if (!build_rise(machine)) return;
    std::vector<std::uint8_t> const& image = machine.rom.image;
    std::size_t const size = stage_select::rom_size(machine.rom);
    for (std::uint32_t channel : kChannels) {
        if (!playing(machine, channel)) continue;
        std::uint16_t const pointer = channel_pointer(machine, channel);
        // A channel at the very start of the jingle moves to the start of the copy.
        if (pointer == kSequenceZ80) {
            set_channel_pointer(machine, channel, kRiseZ80);
            continue;
        }
        // Otherwise the channel may stand just before a 0xF6 command whose two-byte target, low
        // byte first, lies in the jingle. The pointer must be in the banked window and leave room
        // for those three bytes.
        if (pointer < 0x8000 || pointer > 0xFFFC) continue;
        std::uint32_t const at = 0x48000u + pointer;
        if (at + 3 > size || image[at] != 0xF6) continue;
        std::uint16_t const target = static_cast<std::uint16_t>(image[at + 1] | image[at + 2] << 8);
        if (target < kSequenceZ80 || target > kSequenceZ80 + 0x12) continue;
        // The copy has the same layout, so the offset carries over: a target of 0xE6FE is 9 bytes
        // in and becomes 0xC209.
        set_channel_pointer(machine, channel,
                            static_cast<std::uint16_t>(kRiseZ80 + (target - kSequenceZ80)));
    }
}

// Reads a big-endian word. A read past the end clears ok but a good one never sets it, so several
// reads can share one flag that the caller starts as true.
std::uint16_t rom16(Machine const& machine, std::uint32_t offset, bool& ok) {
    if (offset + 2 > stage_select::rom_size(machine.rom)) {
        ok = false;
        return 0;
    }
    return static_cast<std::uint16_t>(machine.rom.image[offset] << 8 |
                                      machine.rom.image[offset + 1]);
}

struct Rgb {
    double r, g, b;
};

// The value is the largest component and p the smallest; the sector of 60 degrees decides which is
// which. Hue 125 gives h = 2.08, sector 2, so green is largest and red smallest.
Rgb hsv(double hue, double saturation, double value) {
    double const h = std::fmod(hue, 360.0) / 60.0;
    int const sector = static_cast<int>(std::floor(h)) % 6;
    double const f = h - std::floor(h);
    double const p = value * (1.0 - saturation);
    double const q = value * (1.0 - saturation * f);
    double const t = value * (1.0 - saturation * (1.0 - f));
    switch (sector) {
        case 0: return {value, t, p};
        case 1: return {q, value, p};
        case 2: return {p, value, t};
        case 3: return {p, q, value};
        case 4: return {t, p, value};
        default: return {value, p, q};
    }
}

std::uint16_t channel5(double c) {
    double const scaled = std::round(c * 31.0);  // half away from zero
    return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 31.0));
}

// Colours hold red in the low five bits, then green, then blue; bit 15 passes through. The pulse
// blends from a dim tint at 0 to a bright, slightly whitened one at 1. Both scale with the entry's
// own brightness v, so black stays black and a faded palette stays faded. White with hue 100 and
// saturation 0.8 becomes red 11, green 24, blue 5 at pulse 0.
std::uint16_t glow(std::uint16_t colour, Look const& look, double pulse) {
    double const r = (colour & 31) / 31.0;
    double const g = ((colour >> 5) & 31) / 31.0;
    double const b = ((colour >> 10) & 31) / 31.0;
    double const v = std::max({r, g, b});
    double const low = std::min({r, g, b});
    double const s = v > 0.0 ? (v - low) / v : 0.0;
    double const saturation = std::max(static_cast<double>(look.saturation), s);
    Rgb const c1 = hsv(look.hue, saturation, 0.78 * v);
    Rgb c2 = hsv(look.hue, saturation, std::min(1.2 * v, 1.0));
    c2.r += (1.0 - c2.r) * 0.4 * v;
    c2.g += (1.0 - c2.g) * 0.4 * v;
    c2.b += (1.0 - c2.b) * 0.4 * v;
    std::uint16_t const red = channel5(c1.r + (c2.r - c1.r) * pulse);
    std::uint16_t const green = channel5(c1.g + (c2.g - c1.g) * pulse);
    std::uint16_t const blue = channel5(c1.b + (c2.b - c1.b) * pulse);
    return static_cast<std::uint16_t>((colour & 0x8000) | blue << 10 | green << 5 | red);
}

std::uint16_t largest_channel(std::uint16_t colour) {
    return static_cast<std::uint16_t>(
        std::max({colour & 31, (colour >> 5) & 31, (colour >> 10) & 31}));
}

// Character 7 runs through a colour cycle kept in the ROM, scaled by how
// bright each entry was drawn.
void cycle_block(Machine const& machine, int block, std::uint16_t* out) {
    // Each of the 16 rows of five words lasts four frames, so the cycle repeats after 64 frames.
    int const s = static_cast<int>((machine.frame / 4) % 16);
    for (int k = 0; k < 5; ++k) {
        bool ok = true;
        std::uint16_t const base = rom16(machine, 0x2292DEu + 2u * k, ok);
        std::uint16_t const cycle = rom16(machine, 0xE7BAu + 10u * s + 2u * k, ok);
        if (!ok) return;  // a short image has no cycle: the colours stay
        std::uint32_t const vb = largest_channel(base);
        // The palette has a second set of the same blocks 128 entries on, which is changed alike.
        for (int half : {0, 128}) {
            std::uint16_t& entry = out[kBase[block] + 2 + k + half];
            // A black base gives no brightness to compare with and would divide by zero, so the
            // cycle colour is taken as it is.
            if (vb == 0) {
                entry = cycle;
                continue;
            }
            // If the base's largest channel is 30 and the entry's is 15, the scale is 0.5 and a
            // cycle channel of 20 becomes 10. The cap keeps an entry brighter than its base from
            // overdriving the cycle.
            double const scale = std::min(largest_channel(entry) / static_cast<double>(vb), 1.0);
            auto const channel = [&](int shift) {
                double const c = std::round(((cycle >> shift) & 31) * scale);
                return static_cast<std::uint16_t>(std::min(c, 31.0));
            };
            entry = static_cast<std::uint16_t>((entry & 0x8000) | channel(10) << 10 |
                                               channel(5) << 5 | channel(0));
        }
    }
}

void recolour(Machine const& machine, int block, std::uint16_t character, double pulse,
              std::uint16_t* out) {
    if (character == 7) {
        cycle_block(machine, block, out);
        return;
    }
    // kLooks has entries for 0 to 6 only; higher numbers keep their colours.
    if (character >= 7) return;
    Look const& look = kLooks[character];
    for (int i = 0; i < 18; ++i) {
        if ((look.mask >> i & 1u) == 0) continue;
        for (int half : {0, 128}) {
            // For the leader, mask 0x00F0 covers bits 4 to 7, which are entries 23 to 26, and 151
            // to 154 in the second half.
            std::uint16_t& entry = out[kBase[block] + 1 + i + half];
            entry = glow(entry, look, pulse);
        }
    }
}

}  // namespace

// Looks at the timer alone, not at the setting or the scene; callers that care test those
// themselves.
bool active(Machine const& machine, bool partner) {
    return form_on(machine, pair_of(machine, partner));
}

bool quiet_monitors(Machine const& machine) {
    return machine.sorvane_forms != 0 && in_form_scene(machine) &&
           (active(machine, false) || active(machine, true));
}

bool quiet_request(Machine const& machine, unsigned char request, std::uint32_t return_address) {
    // Both sound numbers are held back only when asked for from this one place in the game. The
    // top byte is masked off because the 68000 has 24 address lines.
    return (request == 0x12 || request == 0x7F) && (return_address & 0xFFFFFF) == 0x8901E8 &&
           quiet_monitors(machine);
}

bool build_rise(Machine& machine) {
    std::vector<std::uint8_t>& image = machine.rom.image;
    std::size_t const size = stage_select::rom_size(machine.rom);
    // The last bytes touched are 0x54215, the end of the checksum word, and 0x56707, the end of
    // the jingle.
    if (size <= 0x54215 || size <= 0x56707) return false;
    std::uint8_t const* seq = image.data() + kSequence;
    // Fixed bytes of the jingle are compared first, so an image with other data at this place is
    // left alone.
    bool const shaped = seq[0] == 0xEF && seq[2] == 0xE0 && seq[4] >= 0x81 && seq[4] <= 0xDF &&
                        seq[5] < 0x80 && seq[9] == 0xFB && seq[11] == 0xE6 && seq[13] == 0xF7 &&
                        seq[16] == 0xF9 && seq[17] == 0xE6;
    if (!shaped) return false;
    if (seq[18] != 0xF2) return true;
    std::uint8_t rise[19];
    std::memcpy(rise, seq, sizeof rise);
    rise[4] = 0xCF;
    rise[5] = 0x04;
    rise[6] = 0xD2;
    rise[7] = 0xD5;
    rise[8] = 0xD8;
    rise[10] = 0x01;
    rise[12] = 0x02;
    rise[16] = 0x04;
    rise[17] = 0xC2;
    std::uint8_t* free = image.data() + kRise;
    // begin_frame can ask for the copy on many frames; once it is there, nothing is written again.
    if (std::memcmp(free, rise, sizeof rise) == 0) return true;
    // Any byte other than 0xFF means the space is in use, and the image is not touched.
    for (int i = 0; i < 22; ++i) {
        if (free[i] != 0xFF) return false;
    }
    std::memcpy(free, rise, sizeof rise);
    // The checksum word keeps the image's 16-bit word sum as the 0xFF fill left it.
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += static_cast<std::uint32_t>(free[i] << 8 | free[i + 1]);
    // Eleven words of 0xFFFF add up to 0xAFFF5, which leaves 0xFFF5 in 16 bits. Byte 19 stays 0xFF
    // and is counted in the tenth word.
    std::uint16_t const fix = static_cast<std::uint16_t>(0xFFF5u - sum);
    free[20] = static_cast<std::uint8_t>(fix >> 8);
    free[21] = static_cast<std::uint8_t>(fix);
    return true;
}

// Must run before the game reads the pads, since it can take C away from it. In forms_active, bit
// 0 is C as it was last frame and the upper four bits count the frames left for moving the jingle.
// In forms_flag, bit 7 hides C until it is let go, bit 6 belongs to hold and release, and bits 0
// to 5 count ticks towards the next ring.
void begin_frame(Machine& machine) {
    bool const c = (machine.pads[0] & kButtonC) != 0;
    // Both values are taken before forms_active is rewritten and before C is hidden; otherwise a
    // held button would look like a new press.
    bool const fresh = c && (machine.forms_active & 1) == 0;
    int n = machine.forms_active >> 4;
    auto const hide_c = [&] { machine.pads[0] &= static_cast<std::uint16_t>(~kButtonC); };
    if (n == 0) {
        machine.forms_active = c ? 1 : 0;
        if (c && (machine.forms_flag & 0x80) != 0) hide_c();
        if (!c) machine.forms_flag &= 0x7F;
    } else {
        machine.forms_active = static_cast<std::uint8_t>((n - 1) << 4 | (c ? 1 : 0));
        redirect_jingle(machine);
        if (c && (machine.forms_flag & 0x80) != 0) hide_c();
        if (!c) machine.forms_flag &= 0x7F;
    }
    for (std::uint32_t channel : kChannels) {
        std::uint16_t const pointer = channel_pointer(machine, channel);
        if (playing(machine, channel) && pointer >= kRiseZ80 && pointer <= kRiseZ80 + 0x12) {
            (void)build_rise(machine);  // a loaded state may play the copy already
            break;
        }
    }

    if (!in_form_scene(machine)) return;
    Pair const leader = pair_of(machine, false);
    if (leader.companion == 0) return;
    std::uint32_t const partner = pair_of(machine, true).companion;
    if (machine.sorvane_forms == 0 || ram8(machine, 0xFFFDC5) == 0xFF ||
        ram16(machine, 0xFFFDE8) != 0) {
        release(machine, leader.companion, partner);
        return;
    }
    if (form_on(machine, leader)) {
        std::uint16_t const tick = ram16(machine, 0xFFE006);
        // Time is counted by the game's own word, not by calls, so no rings are lost while that
        // word stands still.
        if (tick != machine.forms_timer) {
            machine.forms_timer = tick;
            if (machine.z80_ram[0x1C10] == 0) {
                int count = (machine.forms_flag & 0x3F) + 1;
                // The count runs from 0 to 59, which fits the six bits, and the 60th tick takes a
                // ring.
                if (count >= 60) {
                    count = 0;
                    set_ram16(
                        machine, stage_select::kRingsWord,
                        static_cast<std::uint16_t>(ram16(machine, stage_select::kRingsWord) - 1));
                }
                machine.forms_flag = static_cast<std::uint8_t>((machine.forms_flag & 0xC0) | count);
            }
        }
        // Read as signed, so a count that went below zero ends the form as well.
        if (static_cast<std::int16_t>(ram16(machine, stage_select::kRingsWord)) <= 0) {
            release(machine, leader.companion, partner);
            return;
        }
        hold(machine, leader.companion);
        hold(machine, partner);
        return;
    }
    // A start needs a new press of C and at least 50 rings, besides the game's own conditions.
    if (!fresh || ram16(machine, 0xFFE01A) < 6 ||
        static_cast<std::int16_t>(ram16(machine, stage_select::kRingsWord)) < 50 ||
        ram16(machine, 0xFFE010) == 0)
        return;
    std::uint8_t const state = ram8(machine, leader.character + 7);
    if (state != 4 && state != 8) return;
    // Clears the tick count and an old bit 6 and must come before hold, which may set bit 6 again
    // for this form.
    machine.forms_flag = 0x80;
    machine.forms_timer = ram16(machine, 0xFFE006);
    hold(machine, leader.companion);
    hold(machine, partner);
    hide_c();
    if (patches::request_sound(machine, 0x46)) {
        // Opens four frames in which redirect_jingle looks for the channels. If the sound is
        // refused, the form still starts, without the altered jingle.
        machine.forms_active = static_cast<std::uint8_t>(4 << 4 | (machine.forms_active & 1));
    }
}

// Returns the caller's palette when there is nothing to change, otherwise the machine's own buffer
// of 256 colours, which the next such call overwrites. The source palette is never written.
std::uint16_t const* display(Machine& machine, std::uint16_t const* palette) {
    if (machine.sorvane_forms == 0) return palette;
    bool const leader = active(machine, false);
    bool const partner = active(machine, true);
    if (!leader && !partner) return palette;
    // One pulse takes 60 frames: 0 at frame 0, 1 at frame 30, and back.
    double const pulse = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi *
                                              static_cast<double>(machine.frame % 60) / 60.0);
    std::copy(palette, palette + 256, machine.forms_colours);
    // The game keeps each character as its number times 4.
    auto const character = [&machine](std::uint32_t word) {
        return static_cast<std::uint16_t>(ram16(machine, word) / 4);
    };
    if (leader)
        recolour(machine, 0, character(stage_select::kLeaderWord), pulse, machine.forms_colours);
    if (partner)
        recolour(machine, 1, character(stage_select::kPartnerWord), pulse, machine.forms_colours);
    return machine.forms_colours;
}

}  // namespace quarvel::sorvane_forms
