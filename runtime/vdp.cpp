#include "runtime/vdp.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "runtime/log.h"

namespace quarvel {
namespace {

// Debug lines about data writes with a code that stores nothing, per process.
LogBudget g_bad_code_logs{8};

// The store a data-port write or a DMA word makes by the access code; false
// when the code names no writable target.
bool store_word(Vdp& vdp, std::uint16_t word) {
    switch (vdp.code & 0xF) {
        case Vdp::kVramWrite:
            vdp.write_vram_word(static_cast<std::uint16_t>(vdp.address), word);
            return true;
        case Vdp::kCramWrite: vdp.cram[(vdp.address >> 1) & 63] = word & 0x0EEE; return true;
        case Vdp::kVsramWrite: {
            int const index = (vdp.address >> 1) & 63;
            if (index < 40) vdp.vsram[index] = word & 0x07FF;
            return true;
        }
        default: return false;
    }
}

// A fill with increment 1: the bytes at (first + k) xor 1 for k = 0..count - 1
// take `value`. Done as runs of whole words, so a 64 KiB fill costs a memset.
void fill_vram_bytes(std::uint8_t* vram, std::uint32_t first, std::uint32_t count,
                     std::uint8_t value) {
    first &= 0xFFFF;
    while (count > 0) {
        std::uint32_t const run = std::min(count, 0x10000 - first);
        std::uint32_t lo = first;
        std::uint32_t hi = first + run - 1;  // inclusive, no wrap inside
        if ((lo & 1) != 0) vram[lo++ ^ 1] = value;
        if (lo <= hi && (hi & 1) == 0) vram[hi-- ^ 1] = value;
        if (lo <= hi) std::memset(vram + lo, value, hi - lo + 1);
        count -= run;
        first = 0;
    }
}

// The VRAM copy with increment 1, byte for byte as a forward loop makes it
// (a destination just ahead of the source repeats the source's first bytes),
// but in block moves: a block may not read what it writes itself, so it
// reads the original bytes while it is within the distance between the two
// addresses, and afterwards the copy's own output, whose period is that
// distance.
void copy_forward(std::uint8_t* vram, std::uint32_t source, std::uint32_t destination,
                  std::uint32_t count) {
    std::uint32_t const distance = (destination - source) & 0xFFFF;
    if (distance == 0) return;  // every byte lands on itself
    std::uint32_t done = 0;
    while (done < count) {
        std::uint32_t from;
        std::uint32_t limit;
        if (done < distance) {
            from = (source + done) & 0xFFFF;
            limit = distance - done;
        } else {
            std::uint32_t const back = done - done % distance;
            from = (destination + done - back) & 0xFFFF;
            limit = back;
        }
        std::uint32_t const to = (destination + done) & 0xFFFF;
        std::uint32_t const block = std::min({count - done, limit, 0x10000 - from, 0x10000 - to});
        std::memmove(vram + to, vram + from, block);
        done += block;
    }
}

void advance(Vdp& vdp) { vdp.address = (vdp.address + vdp.regs[15]) & 0xFFFF; }

// After every DMA kind: the length reads 0 and the request bit drops.
void finish(Vdp& vdp) {
    vdp.set_dma_length_zero();
    vdp.code &= static_cast<std::uint8_t>(~Vdp::kDmaRequest);
}

}  // namespace

void Vdp::reset() {
    std::fill(std::begin(vram), std::end(vram), std::uint8_t{0});
    std::fill(std::begin(cram), std::end(cram), std::uint16_t{0});
    std::fill(std::begin(vsram), std::end(vsram), std::uint16_t{0});
    std::fill(std::begin(regs), std::end(regs), std::uint8_t{0});
    ctrl_pending = false;
    ctrl_first = 0;
    address = 0;
    code = 0;
    fill_pending = false;
    vint_pending = false;
    hint_pending = false;
    hint_counter = 0;
    in_vblank = false;
    odd_frame = false;
    sprite_overflow = false;
    sprite_collision = false;
    dma_stall = 0;
}

void Vdp::write_vram_word(std::uint16_t at, std::uint16_t word) {
    vram[at] = static_cast<std::uint8_t>(word >> 8);
    vram[at ^ 1] = static_cast<std::uint8_t>(word);
}

void Vdp::write_ctrl(std::uint16_t word) {
    if (!ctrl_pending) {
        if ((word & 0xC000) == 0x8000) {
            unsigned const reg = (word >> 8) & 0x1F;
            if (reg < 24) regs[reg] = static_cast<std::uint8_t>(word);
            code = 0;
            return;
        }
        ctrl_first = word;
        ctrl_pending = true;
        code = static_cast<std::uint8_t>((code & 0x3C) | (word >> 14));
        address = (address & 0xC000) | (word & 0x3FFF);
        return;
    }
    // While a command is half written every word is its second word.
    ctrl_pending = false;
    code = static_cast<std::uint8_t>((code & 3) | ((word >> 2) & 0x3C));
    address = (address & 0x3FFF) | ((word & 3) << 14);
    if ((code & kDmaRequest) == 0 || (regs[1] & 0x10) == 0) return;
    std::uint32_t const length = dma_length();
    if ((regs[23] & 0x80) == 0) {
        do_dma_68k(length);
    } else if ((regs[23] & 0xC0) == 0xC0) {
        do_dma_copy(length);
    } else {
        fill_pending = true;
    }
}

void Vdp::write_data(std::uint16_t word) {
    ctrl_pending = false;
    if (!store_word(*this, word)) {
        if (g_bad_code_logs.take()) {
            log_msg(LogLevel::Debug, "vdp", "data write with code %X", static_cast<unsigned>(code));
        }
    }
    advance(*this);
    if (fill_pending) {
        fill_pending = false;
        do_dma_fill(word, dma_length());
    }
}

std::uint16_t Vdp::read_data() {
    ctrl_pending = false;
    std::uint16_t value = 0;
    switch (code & 0xF) {
        case kVramRead: {
            int const at = address & 0xFFFE;
            value = static_cast<std::uint16_t>(vram[at] << 8 | vram[at | 1]);
            break;
        }
        case kCramRead: value = cram[(address >> 1) & 63]; break;
        case kVsramRead: value = vsram[((address >> 1) & 63) % 40]; break;
        default: break;
    }
    advance(*this);
    return value;
}

std::uint16_t Vdp::read_status(bool hblank) {
    bool const blank = in_vblank || (regs[1] & 0x40) == 0;
    // Fixed top bits, FIFO always empty, DMA never busy, NTSC.
    std::uint16_t const status = static_cast<std::uint16_t>(
        0x3400 | 0x0200 | (vint_pending ? 0x80 : 0) | (sprite_overflow ? 0x40 : 0) |
        (sprite_collision ? 0x20 : 0) | (odd_frame ? 0x10 : 0) | (blank ? 0x08 : 0) |
        (hblank ? 0x04 : 0));
    ctrl_pending = false;
    sprite_overflow = false;
    sprite_collision = false;
    return status;
}

std::uint16_t Vdp::read_hv(int line, int clock) const {
    int h = clock * 420 / 3420;
    // The horizontal count skips 0xB7..0xE3 as it does in the 40-cell mode.
    if (h >= 0xB7) h += 45;
    h = std::min(h, 255);
    int const v = line <= 0xEA ? line : line - 6;
    return static_cast<std::uint16_t>(((v & 0xFF) << 8) | (h & 0xFF));
}

void Vdp::on_line_start(int line, int vblank_line) {
    if (line > vblank_line) {
        hint_counter = regs[10];
    } else if (line == 0) {
        hint_counter = regs[10];
        if (vblank_line == 0) vint_pending = true;
    } else {
        if (hint_counter == 0) {
            hint_pending = true;
            hint_counter = regs[10];
        } else {
            hint_counter -= 1;
        }
        if (line == vblank_line) {
            in_vblank = true;
            vint_pending = true;
        }
    }
    if (line == 0) {
        in_vblank = false;
        if ((regs[12] & 0x02) != 0) odd_frame = !odd_frame;
    }
}

void Vdp::do_dma_68k(std::uint32_t words) {
    std::uint32_t const upper = (static_cast<std::uint32_t>(regs[23]) << 17) & 0xFE0000;
    std::uint32_t source = dma_source();
    if ((code & 0xF) == kVramWrite) {
        // The usual target, without the per-word dispatch and in locals: a
        // word lands on its aligned pair of bytes, high byte at the address.
        std::uint32_t const increment = regs[15];
        std::uint32_t at = static_cast<std::uint32_t>(address) & 0xFFFF;
        for (std::uint32_t i = 0; i < words; ++i) {
            std::uint16_t const word =
                dma_read != nullptr ? dma_read(dma_context, (source & 0x1FFFF) | upper) : 0;
            write_vram_word(static_cast<std::uint16_t>(at), word);
            at = (at + increment) & 0xFFFF;
            source += 2;
        }
        address = static_cast<std::int32_t>(at);
    } else {
        for (std::uint32_t i = 0; i < words; ++i) {
            std::uint16_t const word =
                dma_read != nullptr ? dma_read(dma_context, (source & 0x1FFFF) | upper) : 0;
            (void)store_word(*this, word);  // other codes store nothing, silently
            advance(*this);
            source += 2;
        }
    }
    set_dma_source(words);
    finish(*this);
    bool const blank = in_vblank || (regs[1] & 0x40) == 0;
    // Lengths are at most 0x10000, so the product stays far inside 32 bits.
    dma_stall += static_cast<std::int32_t>(words) * (blank ? kDmaCyclesBlank : kDmaCyclesActive);
}

void Vdp::do_dma_copy(std::uint32_t bytes) {
    std::uint32_t const source = static_cast<std::uint32_t>(regs[21] | regs[22] << 8);
    std::uint32_t const destination = static_cast<std::uint32_t>(address) & 0xFFFF;
    if (regs[15] == 1) {
        copy_forward(vram, source, destination, bytes);
        address = static_cast<std::int32_t>((destination + bytes) & 0xFFFF);
    } else {
        // Locals, so that the byte stores need not reload the members.
        std::uint32_t const increment = regs[15];
        std::uint32_t to = destination;
        std::uint32_t from = source;
        for (std::uint32_t i = 0; i < bytes; ++i) {
            vram[to] = vram[from & 0xFFFF];
            from += 1;
            to = (to + increment) & 0xFFFF;
        }
        address = static_cast<std::int32_t>(to);
    }
    std::uint32_t const advanced = source + bytes;
    regs[21] = static_cast<std::uint8_t>(advanced);
    regs[22] = static_cast<std::uint8_t>(advanced >> 8);
    finish(*this);
}

void Vdp::do_dma_fill(std::uint16_t value, std::uint32_t count) {
    int const target = code & 0xF;
    std::uint32_t const increment = regs[15];
    std::uint8_t const high = static_cast<std::uint8_t>(value >> 8);
    if (target == kVramWrite && increment == 1) {
        fill_vram_bytes(vram, static_cast<std::uint32_t>(address), count, high);
        address = static_cast<std::int32_t>((static_cast<std::uint32_t>(address) + count) & 0xFFFF);
    } else if (target == kVramWrite || target == kCramWrite || target == kVsramWrite) {
        // Every step stores the same value, so steps that revisit an earlier
        // cell change nothing: VRAM's address walks a cycle of 65536 /
        // gcd(increment, 65536) steps, the 64 CRAM and VSRAM cells one of
        // 128 / gcd(increment, 128).
        std::uint32_t const space = target == kVramWrite ? 0x10000u : 128u;
        std::uint32_t const steps = std::min(count, space / std::gcd(increment, space));
        if (target == kVramWrite) {
            std::uint32_t at = static_cast<std::uint32_t>(address);
            for (std::uint32_t i = 0; i < steps; ++i) {
                vram[at ^ 1] = high;
                at = (at + increment) & 0xFFFF;
            }
            address = static_cast<std::int32_t>(at);
        } else {
            for (std::uint32_t i = 0; i < steps; ++i) {
                (void)store_word(*this, value);
                advance(*this);
            }
        }
        address = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(address) + (count - steps) * increment) & 0xFFFF);
    }
    set_dma_source(count);
    finish(*this);
}

std::uint32_t Vdp::dma_length() const {
    std::uint32_t const length = static_cast<std::uint32_t>(regs[19] | regs[20] << 8);
    return length == 0 ? 0x10000 : length;
}

std::uint32_t Vdp::dma_source() const {
    return (static_cast<std::uint32_t>(regs[21]) * 2) |
           (static_cast<std::uint32_t>(regs[22]) << 9) |
           ((static_cast<std::uint32_t>(regs[23]) << 17) & 0xFE0000);
}

void Vdp::set_dma_source(std::uint32_t words) {
    std::uint32_t const source =
        (static_cast<std::uint32_t>(regs[21] | regs[22] << 8) + words) & 0xFFFF;
    regs[21] = static_cast<std::uint8_t>(source);
    regs[22] = static_cast<std::uint8_t>(source >> 8);
}

void Vdp::set_dma_length_zero() {
    regs[19] = 0;
    regs[20] = 0;
}

std::uint32_t Vdp::cram_to_rgb(std::uint16_t colour) { return vdp_cram_rgb(colour); }

}  // namespace quarvel
