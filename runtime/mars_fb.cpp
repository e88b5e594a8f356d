// The 32X frame buffers, their overwrite image and auto fill, the buffer
// swap, the 32X VDP registers, and the shadow buffers that keep the margin
// bytes of widened scenes away from the game's own picture.
#include <cstdint>

#include "runtime/machine_hooks.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

// A buffer is 0x20000 bytes, and positions are masked with this, so an access past the end wraps
// to the start.
constexpr std::uint32_t kFbMask = 0x1FFFF;
// The picture starts after the 512-byte line table, with 512 bytes per line: 224 lines take bytes
// 512 to 512 + 224 * 512 - 1 = 115199.
constexpr std::uint32_t kPictureFirst = 512;
constexpr std::uint32_t kPictureLast = 115199;  // last byte of the 224 picture lines

// Bytes go out high byte first, as the big-endian processors store them: for 0x1234 with size 2, i
// = 0 gives 0x12 and i = 1 gives 0x34.
std::uint8_t byte_of(std::uint32_t value, int size, int i) {
    return static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

// The parity of the position picks the half of the fill word, so a run that begins at an odd
// position still continues the pattern correctly.
std::uint8_t fill_byte(std::uint16_t data, std::uint32_t position) {
    return static_cast<std::uint8_t>((position & 1) == 0 ? data >> 8 : data);
}

}  // namespace

bool Machine::fb_in_picture(std::uint32_t position) {
    return position >= kPictureFirst && position <= kPictureLast;
}

// Everything outside the picture counts as margin too. That matters on the first line: one pixel
// to its left is position 511, below kPictureFirst, and must not land in the line table.
bool Machine::fb_in_margin(std::uint32_t position) {
    return !(fb_in_picture(position) && (position & 0x1FF) < 320);
}

// Reads come from the hidden buffer and never look at wide_fb, so the game does not see the margin
// bytes that were diverted there.
std::uint32_t Machine::fb_read(std::uint32_t position, int size) const {
    std::uint8_t const* draw = fb[mars_regs.fb_shown ^ 1];
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | draw[(position + static_cast<std::uint32_t>(i)) & kFbMask];
    return v;
}

void Machine::fb_write(std::uint32_t position, std::uint32_t value, int size, bool overwrite) {
    position &= kFbMask;
    // Before the bytes land, so the layer can keep what was under a sprite.
    if (sprite_recorder && hooks->sprite_fb_write != nullptr)
        hooks->sprite_fb_write(*sprite_recorder, *this, position, value, size, overwrite);
    int const buffer = mars_regs.fb_shown ^ 1;
    // The special scene takes precedence over scene_wide, because it also moves plain writes and
    // not just overwrite ones.
    if (special_wide != 0) {
        fb_write_special(buffer, position, value, size, overwrite);
        return;
    }
    if (overwrite) {
        if (scene_wide != 0) {
            fb_write_wide(buffer, position, value, size);
            return;
        }
        // The overwrite image never writes a zero byte.
        for (int i = 0; i < size; ++i) {
            std::uint8_t const b = byte_of(value, size, i);
            if (b != 0) fb[buffer][(position + static_cast<std::uint32_t>(i)) & kFbMask] = b;
        }
        return;
    }
    for (int i = 0; i < size; ++i)
        fb[buffer][(position + static_cast<std::uint32_t>(i)) & kFbMask] = byte_of(value, size, i);
}

// Handles overwrite-image writes only, so zero bytes are skipped. Each byte is placed by itself,
// since one write may straddle column 320 and then land partly in the picture and partly in the
// shadow.
void Machine::fb_write_wide(int buffer, std::uint32_t position, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        std::uint8_t const b = byte_of(value, size, i);
        if (b == 0) continue;
        std::uint32_t const p = (position + static_cast<std::uint32_t>(i)) & kFbMask;
        (fb_in_margin(p) ? wide_fb[buffer] : fb[buffer])[p] = b;
    }
}

void Machine::fb_write_special(int buffer, std::uint32_t position, std::uint32_t value, int size,
                               bool overwrite) {
    // Overwrite bytes keep their position, and only columns 320 to 511 inside the picture go to
    // the shadow. Plain bytes inside the picture are first moved back by fb_shift, then sorted by
    // where they end up.
    for (int i = 0; i < size; ++i) {
        std::uint8_t const b = byte_of(value, size, i);
        std::uint32_t const p = (position + static_cast<std::uint32_t>(i)) & kFbMask;
        if (overwrite) {
            if (b == 0) continue;
            (fb_in_picture(p) && (p & 0x1FF) >= 320 ? wide_fb[buffer] : fb[buffer])[p] = b;
            continue;
        }
        // The test uses the position before the shift: bytes outside the picture, the line table
        // among them, must stay where the game put them.
        if (!fb_in_picture(p)) {
            fb[buffer][p] = b;
            continue;
        }
        // The special scene's picture is displaced; move it back into place.
        std::uint32_t const r = (p - static_cast<std::uint32_t>(fb_shift)) & kFbMask;
        (fb_in_margin(r) ? wide_fb[buffer] : fb[buffer])[r] = b;
    }
}

// fb_margin_clear_ranges decides which stretches around the line are cleared and passes each to
// the lambda. Only the shadow of the draw buffer is touched.
void Machine::fb_margin_clear_line(std::uint32_t position, std::uint16_t data) {
    std::uint8_t* shadow = wide_fb[mars_regs.fb_shown ^ 1];
    auto clear = [&](std::uint32_t from, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t const p = (from + i) & kFbMask;
            shadow[p] = fill_byte(data, p);
        }
    };
    fb_margin_clear_ranges(position, clear);
}

bool Machine::fb_fill_is_widened_clear(std::uint16_t start, std::uint32_t words,
                                       std::uint16_t data) const {
    return special_wide != 0 && hooks->is_widened_clear != nullptr &&
           hooks->is_widened_clear(*this, start, words, data);
}

bool Machine::fb_fill_clears_margins(std::uint16_t start, std::uint32_t k, std::uint32_t words,
                                     std::uint16_t data) const {
    // Asked once per filled word, but only a word at the start of a 256-word line can qualify. The
    // address wraps within its line: with start 0x11F0 and k = 0x10 the low byte is 0 and the
    // position is 2 * 0x1100 = 0x2200.
    if (special_wide != 0 || scene_wide == 0 || ((start + k) & 0xFF) != 0) return false;
    std::uint32_t const position = 2 * ((start & 0xFF00u) | ((start + k) & 0xFF));
    return hooks->fill_clears_margins != nullptr &&
           hooks->fill_clears_margins(*this, position, words - k, data);
}

std::uint16_t Machine::vdp32x_read(int cpu, std::uint32_t offset) const {
    MarsRegs const& m = mars_regs;
    switch (offset & 0xE) {
        case 0x0: return static_cast<std::uint16_t>(m.vdp_mode | 0x8000);  // NTSC
        case 0x2: return m.vdp_shift;
        case 0x4: return m.fill_len;
        case 0x6: return m.fill_addr;
        case 0x8: return m.fill_data;
        case 0xA: {
            std::uint64_t const now = cpu < 0 ? m68k_now_mclk() : sh2_now_mclk(cpu);
            // A processor still before the line's start counts as past its end.
            std::uint64_t const h = now - line_start;
            bool const vblank = line >= kVisibleLines;
            bool const hblank = h > 2599;
            std::uint16_t status = m.fb_shown;
            // Bit 15 is vertical blank, bit 14 horizontal blank, and bit 13 says the palette may
            // be accessed, which holds in either blank or with the display mode at 0. Bit 0 is the
            // buffer being shown.
            if (vblank) status |= 0x8000;
            if (hblank) status |= 0x4000;
            if (vblank || hblank || (m.vdp_mode & 3) == 0) status |= 0x2000;
            return status;
        }
        default: return 0;
    }
}

void Machine::vdp32x_write(std::uint32_t offset, std::uint16_t value, int size) {
    MarsRegs& m = mars_regs;
    std::uint32_t const reg = offset & 0xE;
    if (reg >= 0xC) return;
    std::uint16_t v = value;
    // The registers are kept as words, so a byte write is merged with the other half of the
    // current value. A byte write to either half of the fill data therefore starts a fill as well.
    if (size == 1) {
        std::uint16_t const current = vdp32x_read(-1, reg);
        std::uint16_t const b = value & 0xFF;
        v = (offset & 1) != 0 ? static_cast<std::uint16_t>((current & 0xFF00) | b)
                              : static_cast<std::uint16_t>((current & 0x00FF) | b << 8);
    }
    switch (reg) {
        // The mask also drops the 0x8000 flag that vdp32x_read adds, which a byte write would
        // otherwise carry into the stored mode.
        case 0x0: m.vdp_mode = v & 0xC3; break;
        case 0x2: m.vdp_shift = v & 1; break;
        case 0x4: m.fill_len = v & 0xFF; break;
        case 0x6: m.fill_addr = v; break;
        case 0x8: {
            m.fill_data = v;
            // The length register holds the count less one: 0 fills one word and 0xFF fills a
            // whole 256-word line.
            std::uint32_t const words = m.fill_len + 1u;
            std::uint16_t const start = m.fill_addr;
            std::uint32_t const base = start & 0xFF00u;
            int const buffer = m.fb_shown ^ 1;
            if (sprite_recorder && hooks->sprite_fb_fill != nullptr)
                hooks->sprite_fb_fill(*sprite_recorder, *this, start, words, v);
            // The high address byte stays fixed while the low one wraps: four words from 0x12FE go
            // to 0x12FE, 0x12FF, 0x1200 and 0x1201. The largest result is 0x1FFFE, so the byte
            // after it is still inside the buffer.
            auto word_position = [&](std::uint32_t k) { return 2 * (base | ((start + k) & 0xFF)); };
            if (special_wide != 0) {
                if (fb_fill_is_widened_clear(start, words, v)) {
                    std::uint32_t const line = 2 * base;
                    for (std::uint32_t x = line - 80; x != line + 400; ++x) {
                        std::uint32_t const p = x & kFbMask;
                        (fb_in_margin(p) ? wide_fb[buffer] : fb[buffer])[p] = fill_byte(v, x);
                    }
                } else {
                    for (std::uint32_t k = 0; k < words; ++k) {
                        std::uint32_t const p = word_position(k);
                        for (std::uint32_t i = 0; i < 2; ++i) {
                            std::uint8_t const b = fill_byte(v, i);
                            if (!fb_in_picture(p)) {
                                fb[buffer][(p + i) & kFbMask] = b;
                                continue;
                            }
                            std::uint32_t const r =
                                (p + i - static_cast<std::uint32_t>(fb_shift)) & kFbMask;
                            (fb_in_margin(r) ? wide_fb[buffer] : fb[buffer])[r] = b;
                        }
                    }
                }
            } else {
                for (std::uint32_t k = 0; k < words; ++k) {
                    std::uint32_t const p = word_position(k);
                    fb[buffer][p] = static_cast<std::uint8_t>(v >> 8);
                    fb[buffer][p + 1] = static_cast<std::uint8_t>(v);
                    if (fb_fill_clears_margins(start, k, words, v)) fb_margin_clear_line(p, v);
                }
            }
            // The address register is left just past the last word, wrapped within the same line,
            // so a following fill continues from there.
            m.fill_addr = static_cast<std::uint16_t>(base | ((start + words) & 0xFF));
            break;
        }
        case 0xA:
            m.fb_select = v & 1;
            // During the picture with the display on, the swap waits for the
            // vertical blank.
            if (line < kVisibleLines && (m.vdp_mode & 3) != 0) break;
            // Drawing goes to fb_shown ^ 1, so from this assignment on reads and writes reach the
            // other buffer. The recorder is told only when the buffers really change places.
            if (m.fb_select != m.fb_shown) {
                m.fb_shown = m.fb_select;
                if (sprite_recorder && hooks->sprite_flipped != nullptr)
                    hooks->sprite_flipped(*sprite_recorder, *this);
            }
            break;
        default: break;
    }
}

}  // namespace quarvel
