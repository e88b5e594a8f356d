/*
 * Models the SH-2's on-chip registers and the units behind them: free-running timer, watchdog,
 * division unit, DMA channels and interrupt priorities. Reads and writes split at offset 0x100,
 * with byte registers below and 32-bit registers above, and all of them work on one chip record.
 * Division finishes inside the register write, whereas a DMA control write only reports which
 * channels to try, and the transfer happens in a separate call. Advancing time or finishing a
 * transfer sets flags in the record; the interrupt functions derive the winning request from those
 * flags and clear none of them.
 */
#include "runtime/sh2_onchip.h"

#include <algorithm>
#include <limits>

namespace quarvel {
namespace {

// Indexed by the low two bits of the timer control register. Value 3 has no entry, and
// sh2_onchip_advance leaves the counter still for it.
constexpr int kFrtShift[3] = {3, 5, 7};  // clock / 8, / 32, / 128
// Shift counts as well: 1 divides the clock by 2, 6 by 64 and 13 by 8192. The steps are uneven, so
// a formula on the index would not do.
constexpr int kWdtShift[8] = {1, 6, 7, 8, 9, 10, 12, 13};

std::uint8_t high(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

void set_high(std::uint16_t& r, std::uint8_t b) {
    r = static_cast<std::uint16_t>((r & 0x00FF) | b << 8);
}
void set_low(std::uint16_t& r, std::uint8_t b) { r = static_cast<std::uint16_t>((r & 0xFF00) | b); }

// Takes the chip as non-const because reading the counter's high byte changes the latch. High must
// therefore be read before low; a low read alone returns whatever the latch last held. Offsets
// without a register read as 0.
std::uint8_t byte_read(Sh2OnChip& c, std::uint32_t offset) {
    switch (offset) {
        case 0x010: return static_cast<std::uint8_t>(c.tier | 0x01);
        case 0x011: return c.ftcsr;
        case 0x012:
            // The low byte is latched so that the pair reads one counter value.
            c.frt_temp = low(c.frc);
            return high(c.frc);
        case 0x013: return c.frt_temp;
        // Both compare registers share this address pair, and bit 0x10 of tocr picks the one that
        // is visible.
        case 0x014: return high((c.tocr & 0x10) != 0 ? c.ocrb : c.ocra);
        case 0x015: return low((c.tocr & 0x10) != 0 ? c.ocrb : c.ocra);
        case 0x016: return c.tcr;
        case 0x017: return static_cast<std::uint8_t>(c.tocr | 0xE0);
        case 0x018: return high(c.ficr);
        case 0x019: return low(c.ficr);
        case 0x060: return high(c.iprb);
        case 0x061: return low(c.iprb);
        case 0x062: return high(c.vcra);
        case 0x063: return low(c.vcra);
        case 0x064: return high(c.vcrb);
        case 0x065: return low(c.vcrb);
        case 0x066: return high(c.vcrc);
        case 0x067: return low(c.vcrc);
        case 0x068: return high(c.vcrd);
        case 0x069: return low(c.vcrd);
        case 0x080: return c.wtcsr;
        case 0x081: return c.wtcnt;
        case 0x083: return c.rstcsr;
        case 0x091: return c.sbycr;
        case 0x092: return c.ccr;
        case 0x0E0: return high(c.icr);
        case 0x0E1: return low(c.icr);
        case 0x0E2: return high(c.ipra);
        case 0x0E3: return low(c.ipra);
        case 0x0E4: return high(c.vcrwdt);
        case 0x0E5: return low(c.vcrwdt);
        default: return 0;
    }
}

// Stores one byte, applying each register's own write rule. For the timer flags, a stored 0x8A
// written with 0x08 leaves 0x08: the flags written as 0 are cleared, and those written as 1 keep
// their state. Offsets not listed, among them the capture register at 0x018, ignore the write.
void byte_write(Sh2OnChip& c, std::uint32_t offset, std::uint8_t b) {
    switch (offset) {
        case 0x010: c.tier = b; break;
        // Writing a flag can only clear it; CCLRA is written as given.
        case 0x011: c.ftcsr = static_cast<std::uint8_t>((c.ftcsr & b & 0x8E) | (b & 0x01)); break;
        // The high byte only waits in the latch; the counter changes when the low byte arrives, so
        // 0x12 followed by 0x34 sets 0x1234 in one step. The compare registers share this latch,
        // so the two writes of a pair must not be interleaved with another pair.
        case 0x012: c.frt_temp = b; break;
        case 0x013: c.frc = static_cast<std::uint16_t>(c.frt_temp << 8 | b); break;
        case 0x014: c.frt_temp = b; break;
        case 0x015:
            ((c.tocr & 0x10) != 0 ? c.ocrb : c.ocra) =
                static_cast<std::uint16_t>(c.frt_temp << 8 | b);
            break;
        case 0x016: c.tcr = b; break;
        case 0x017: c.tocr = static_cast<std::uint8_t>(b & 0x13); break;
        case 0x060: set_high(c.iprb, b); break;
        case 0x061: set_low(c.iprb, b); break;
        case 0x062: set_high(c.vcra, b); break;
        case 0x063: set_low(c.vcra, b); break;
        case 0x064: set_high(c.vcrb, b); break;
        case 0x065: set_low(c.vcrb, b); break;
        case 0x066: set_high(c.vcrc, b); break;
        case 0x067: set_low(c.vcrc, b); break;
        case 0x068: set_high(c.vcrd, b); break;
        case 0x069: set_low(c.vcrd, b); break;
        case 0x091: c.sbycr = b; break;
        // The cache-purge bit never stays set.
        case 0x092: c.ccr = static_cast<std::uint8_t>(b & 0xEF); break;
        case 0x0E0: set_high(c.icr, b); break;
        case 0x0E1: set_low(c.icr, b); break;
        case 0x0E2: set_high(c.ipra, b); break;
        case 0x0E3: set_low(c.ipra, b); break;
        case 0x0E4: set_high(c.vcrwdt, b); break;
        case 0x0E5: set_low(c.vcrwdt, b); break;
        default: break;
    }
}

// Ignores the low two address bits, so callers get the whole register and pick out their part. The
// division registers answer at two or more offsets each. From 0x1E0 up, the offset indexes bsc:
// 0x1E8 gives entry 2.
std::uint32_t long_read(Sh2OnChip const& c, std::uint32_t offset) {
    switch (offset & 0x1FC) {
        case 0x100:
        case 0x120: return c.dvsr;
        case 0x104:
        case 0x124: return c.dvdnt;
        case 0x108:
        case 0x128: return c.dvcr;
        case 0x10C:
        case 0x12C: return c.vcrdiv;
        case 0x110:
        case 0x118:
        case 0x130:
        case 0x138: return c.dvdnth;
        case 0x114:
        case 0x11C:
        case 0x134:
        case 0x13C: return c.dvdntl;
        case 0x180: return c.dma[0].sar;
        case 0x184: return c.dma[0].dar;
        case 0x188: return c.dma[0].tcr;
        case 0x18C: return c.dma[0].chcr;
        case 0x190: return c.dma[1].sar;
        case 0x194: return c.dma[1].dar;
        case 0x198: return c.dma[1].tcr;
        case 0x19C: return c.dma[1].chcr;
        case 0x1A0: return c.dma[0].vcr;
        case 0x1A8: return c.dma[1].vcr;
        case 0x1B0: return c.dmaor;
        default:
            if ((offset & 0x1FC) >= 0x1E0) return c.bsc[((offset & 0x1FC) - 0x1E0) / 4];
            return 0;
    }
}

// Divides a signed 32-bit value by dvsr, leaving the quotient in dvdnt and dvdntl and the
// remainder in dvdnth. Division truncates toward zero: -7 by 2 gives -3, remainder -1.
void divide32(Sh2OnChip& c, std::uint32_t value) {
    auto const d = static_cast<std::int32_t>(value);
    auto const s = static_cast<std::int32_t>(c.dvsr);
    c.dvdnth = d < 0 ? 0xFFFFFFFFu : 0;
    // Both cases must be caught first, because the C++ division below would be undefined for them.
    // dvdnth keeps the sign extension set above.
    if (s == 0 || (d == std::numeric_limits<std::int32_t>::min() && s == -1)) {
        c.dvcr |= 1;
        c.dvdnt = c.dvdntl = d < 0 ? 0x80000000u : 0x7FFFFFFFu;
        return;
    }
    c.dvdnt = c.dvdntl = static_cast<std::uint32_t>(d / s);
    c.dvdnth = static_cast<std::uint32_t>(d % s);
}

// The upper half of the dividend must already be in dvdnth. With dvdnth 1, a low word of 0 and
// divisor 4, the quotient is 0x40000000 with remainder 0; with divisor 2 it would be 0x80000000,
// which does not fit and saturates to 0x7FFFFFFF. Either way dvdnth is overwritten, so it has to
// be loaded again before the next division.
void divide64(Sh2OnChip& c, std::uint32_t low_word) {
    auto const dividend =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(c.dvdnth) << 32 | low_word);
    auto const s = static_cast<std::int64_t>(static_cast<std::int32_t>(c.dvsr));
    auto saturate = [&c](bool negative) {
        c.dvcr |= 1;
        c.dvdnt = c.dvdntl = c.dvdnth = negative ? 0x80000000u : 0x7FFFFFFFu;
    };
    if (s == 0) {
        saturate(dividend < 0);
        return;
    }
    // The one quotient that does not fit in 64 bits is positive.
    if (dividend == std::numeric_limits<std::int64_t>::min() && s == -1) {
        saturate(false);
        return;
    }
    std::int64_t const q = dividend / s;
    std::int64_t const r = dividend % s;
    // Checked while the quotient is still 64 bits wide; after narrowing, an overflow could no
    // longer be seen.
    if (q < std::numeric_limits<std::int32_t>::min() ||
        q > std::numeric_limits<std::int32_t>::max()) {
        saturate(q < 0);
        return;
    }
    c.dvdnt = c.dvdntl = static_cast<std::uint32_t>(q);
    c.dvdnth = static_cast<std::uint32_t>(r);
}

// Stores a 32-bit register and reports in dma_try, one bit per channel, whose conditions may have
// changed. No transfer runs here.
Sh2OnChipWrite long_write(Sh2OnChip& c, std::uint32_t offset, std::uint32_t v) {
    Sh2OnChipWrite result;
    std::uint32_t const reg = offset & 0x1FC;
    switch (reg) {
        case 0x100:
        case 0x120: c.dvsr = v; break;
        case 0x104:
        case 0x124: divide32(c, v); break;
        case 0x108:
        case 0x128: c.dvcr = v & 3; break;
        case 0x10C:
        case 0x12C: c.vcrdiv = v & 0x7F; break;
        case 0x110:
        case 0x118:
        case 0x130:
        case 0x138: c.dvdnth = v; break;
        case 0x114:
        // These two offsets start the 64-bit division, while 0x11C and 0x13C store the same
        // register without dividing.
        case 0x134: divide64(c, v); break;
        case 0x11C:
        case 0x13C: c.dvdntl = v; break;
        case 0x180:
        // Bit 4 of the offset is the channel number: 0x180 gives 0 and 0x190 gives 1.
        case 0x190: c.dma[(reg >> 4) & 1].sar = v; break;
        case 0x184:
        case 0x194: c.dma[(reg >> 4) & 1].dar = v; break;
        case 0x188:
        case 0x198: c.dma[(reg >> 4) & 1].tcr = v & 0xFFFFFF; break;
        case 0x18C:
        case 0x19C: {
            int const k = static_cast<int>((reg >> 4) & 1);
            // Writing TE can only clear it.
            c.dma[k].chcr = (v & 0xFFFD) | (v & c.dma[k].chcr & 2);
            // Reported even when the write disables the channel, since sh2_dma_run checks the
            // enable bits itself.
            result.dma_try = static_cast<std::uint8_t>(1 << k);
            break;
        }
        case 0x1A0: c.dma[0].vcr = v & 0x7F; break;
        case 0x1A8: c.dma[1].vcr = v & 0x7F; break;
        case 0x1B0:
            // Bits 0 and 3 are taken as written, while bits 1 and 2 can only be cleared: with 7
            // stored, writing 3 leaves 3. Both channels depend on this register, so both are
            // reported.
            c.dmaor = (v & 9) | (v & c.dmaor & 6);
            result.dma_try = 3;
            break;
        default:
            if (reg >= 0x1E0) c.bsc[(reg - 0x1E0) / 4] = v;
            break;
    }
    return result;
}

}  // namespace

void sh2_onchip_reset(Sh2OnChip& chip) { chip = Sh2OnChip{}; }

// Values are big-endian. Above 0x100 the long register is read once and the addressed part shifted
// out: a byte at offset 0x101 is bits 16 to 23.
std::uint32_t sh2_onchip_read(Sh2OnChip& chip, std::uint32_t address, int size) {
    std::uint32_t const offset = address & 0x1FF;
    if (offset >= 0x100) {
        std::uint32_t const reg = long_read(chip, offset);
        if (size == 4) return reg;
        if (size == 2) return (offset & 2) == 0 ? reg >> 16 : reg & 0xFFFF;
        return (reg >> (8 * (3 - (offset & 3)))) & 0xFF;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        // Runs from the high byte to the low one, so a 16-bit read of the counter fills the latch
        // before using it.
        value = value << 8 | byte_read(chip, (offset + static_cast<std::uint32_t>(i)) & 0xFF);
    }
    return value;
}

// Above 0x100 a narrow write replaces the whole register with the extended value instead of
// merging into it. A 16-bit 0xFFFE written to the divisor therefore stores 0xFFFFFFFE, which is
// -2.
Sh2OnChipWrite sh2_onchip_write(Sh2OnChip& chip, std::uint32_t address, std::uint32_t value,
                                int size) {
    std::uint32_t const offset = address & 0x1FF;
    if (offset >= 0x100) {
        std::uint32_t v = value;
        if (size == 1) v &= 0xFF;
        if (size == 2) {
            v &= 0xFFFF;
            // The division unit takes 16-bit writes as signed.
            if (offset < 0x140) v = static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
        }
        return long_write(chip, offset, v);
    }
    if (offset >= 0x080 && offset <= 0x083) {
        // The watchdog takes only keyed 16-bit writes.
        if (size != 2) return {};
        auto const key = static_cast<std::uint8_t>(value >> 8);
        auto const b = static_cast<std::uint8_t>(value);
        // The upper byte chooses the target: 0xA520 starts the watchdog with its fastest clock,
        // and 0x5A10 sets the count to 0x10. The overflow flag in bit 7 can be cleared here but
        // not set, and bits 3 and 4 are kept at 1.
        if ((offset & ~1u) == 0x080) {
            if (key == 0xA5)
                chip.wtcsr = static_cast<std::uint8_t>((chip.wtcsr & b & 0x80) | (b & 0x7F) | 0x18);
            if (key == 0x5A) chip.wtcnt = b;
        } else {
            chip.rstcsr = static_cast<std::uint8_t>(b | 0x1F);
        }
        return {};
    }
    for (int i = 0; i < size; ++i) {
        // Sends the high byte first, as the timer latch requires.
        int const shift = 8 * (size - 1 - i);
        byte_write(chip, (offset + static_cast<std::uint32_t>(i)) & 0xFF,
                   static_cast<std::uint8_t>(value >> shift));
    }
    return {};
}

// Moves both counters on by the given cycles in one step, however many counts that spans, and
// returns whether a flag was raised.
bool sh2_onchip_advance(Sh2OnChip& c, std::uint32_t cycles) {
    bool raised = false;
    if ((c.tcr & 3) != 3) {
        int const shift = kFrtShift[c.tcr & 3];
        std::uint64_t const acc = std::uint64_t{c.frt_prescale} + cycles;
        // Cycles short of a full count are carried to the next call: at clock / 8, 5 left over
        // plus 20 new cycles make 3 counts and leave 1.
        c.frt_prescale = static_cast<std::uint32_t>(acc & ((std::uint64_t{1} << shift) - 1));
        std::uint64_t const ticks = acc >> shift;
        if (ticks > 0) {
            std::uint64_t const old = c.frc;
            std::uint64_t now = old + ticks;
            std::uint64_t const a = c.ocra;
            std::uint64_t const b = c.ocrb;
            // Tells whether counting from old up to the unwrapped value n reaches r, also after
            // passing 0xFFFF. From 0xFFF0 to 0x10010, r = 8 matches because 0x10008 is reached,
            // but r = 0x20 does not.
            auto matches = [&](std::uint64_t r, std::uint64_t n) {
                return (old < r && r <= n) || (old >= r && n >= r + 0x10000);
            };
            std::uint8_t set = 0;
            bool counter_cleared = false;
            if ((c.ftcsr & 0x01) != 0 && old == a) {
                // Left at the compare value, the counter clears on its next
                // count and matches again A + 1 counts later.
                if (ticks > a) set |= 0x08;
                now %= a + 1;
                counter_cleared = true;
            } else if (matches(a, now)) {
                set |= 0x08;
                if ((c.ftcsr & 0x01) != 0) {
                    // The counter runs 0..A: a period of A + 1 counts.
                    now %= a + 1;
                    if (old < b && b <= now) set |= 0x04;
                    counter_cleared = true;
                }
            }
            if (!counter_cleared) {
                if (matches(b, now)) set |= 0x04;
                if (now > 0xFFFF) set |= 0x02;
            }
            c.frc = static_cast<std::uint16_t>(now & 0xFFFF);
            // Flags accumulate until the program clears them through the register write.
            c.ftcsr |= set;
            raised = set != 0;
        }
    }
    if ((c.wtcsr & 0x20) != 0) {
        int const shift = kWdtShift[c.wtcsr & 7];
        std::uint64_t const acc = std::uint64_t{c.wdt_prescale} + cycles;
        c.wdt_prescale = static_cast<std::uint32_t>(acc & ((std::uint64_t{1} << shift) - 1));
        std::uint64_t const count = c.wtcnt + (acc >> shift);
        c.wtcnt = static_cast<std::uint8_t>(count);
        if (count > 0xFF) {
            c.wtcsr |= 0x80;
            raised = true;
        }
    }
    return raised;
}

// Moves as many units as the request allows and returns true when the count runs out, which also
// sets the channel's end bit. False covers both a channel that may not run and a transfer only
// partly done.
bool sh2_dma_run(Sh2OnChip& chip, int channel, bool dreq, Sh2DmaBus const& bus) {
    Sh2DmaChannel& ch = chip.dma[channel & 1];
    // Needs the master enable, and either of bits 1 and 2 blocks both channels until it is
    // cleared.
    if ((chip.dmaor & 1) == 0 || (chip.dmaor & 6) != 0) return false;
    if ((ch.chcr & 1) == 0 || (ch.chcr & 2) != 0) return false;
    bool const auto_request = (ch.chcr & 0x200) != 0;
    if (!auto_request && !dreq) return false;
    constexpr std::uint32_t kUnits[4] = {1, 2, 4, 16};
    std::uint32_t const unit = kUnits[(ch.chcr >> 10) & 3];
    std::uint32_t const sm = (ch.chcr >> 12) & 3;
    std::uint32_t const dm = (ch.chcr >> 14) & 3;
    // A count of 0 stands for 0x1000000 units. The masked decrement agrees with this: the first
    // unit takes 0 to 0xFFFFFF, and 0 comes round again after the last.
    std::uint32_t limit = ch.tcr != 0 ? ch.tcr : 0x1000000;
    if (dreq && !auto_request) {
        if ((channel & 1) == 0) {
            // Channel 0 is fed by the 32X FIFO and moves no more than it holds.
            std::uint32_t const words = static_cast<std::uint32_t>(std::max(bus.fifo_count, 0));
            limit = std::min(limit, words * 2 / (unit == 16 ? 4 : unit));
            // An empty FIFO moves nothing and leaves the channel enabled for a later call.
            if (limit == 0) return false;
        } else {
            limit = unit == 16 ? 4 : 1;
        }
    }
    // Address change per unit: mode 1 goes up, mode 2 goes down by unsigned wraparound, and other
    // modes stay put.
    auto step = [](std::uint32_t mode, std::uint32_t by) -> std::uint32_t {
        if (mode == 1) return by;
        if (mode == 2) return 0u - by;
        return 0;
    };
    // Addresses and count are updated in the channel after each unit, so a later call resumes
    // where this one stopped.
    for (std::uint32_t n = 0; n < limit; ++n) {
        if (unit < 16) {
            std::uint32_t const v = bus.read(bus.context, ch.sar, static_cast<int>(unit));
            bus.write(bus.context, ch.dar, v, static_cast<int>(unit));
            ch.sar += step(sm, unit);
            ch.dar += step(dm, unit);
            ch.tcr = (ch.tcr - 1) & 0xFFFFFF;
        } else {
            for (int part = 0; part < 4; ++part) {
                std::uint32_t const v = bus.read(bus.context, ch.sar, 4);
                bus.write(bus.context, ch.dar, v, 4);
                if (sm != 0) ch.sar += 4;
                ch.dar += step(dm, 4);
            }
            ch.tcr = (ch.tcr - 4) & 0xFFFFFF;
        }
        if (ch.tcr == 0) {
            ch.chcr |= 2;
            return true;
        }
    }
    return false;
}

// Picks the highest pending level; mask gates bits 0 to 3 but not bit 4. With pending 0x0A and
// mask 0x02, only bit 1 remains and the result is level 8, entry 68.
Sh2Irq sh2_mars_irq(std::uint8_t pending, std::uint16_t mask) {
    std::uint32_t const pm = pending & mask & 0x0F;
    if ((pending & 0x10) != 0) return {14, 71};
    if ((pm & 0x08) != 0) return {12, 70};
    if ((pm & 0x04) != 0) return {10, 69};
    if ((pm & 0x02) != 0) return {8, 68};
    if ((pm & 0x01) != 0) return {6, 67};
    return {};
}

// Starts from the request passed in and lets on-chip sources compete with it.
Sh2Irq sh2_onchip_irq(Sh2OnChip const& c, Sh2Irq irq) {
    auto offer = [&irq](std::uint32_t level, std::uint32_t entry) {
        // Only a strictly higher level replaces the current choice, so a tie stays with the
        // earlier source and a source at level 0 cannot win. Against an incoming level 8, a
        // division overflow at 8 loses and one at 9 wins.
        if (level > irq.level)
            irq = {static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(entry & 0x7F)};
    };
    if ((c.dvcr & 3) == 3) offer((c.ipra >> 12) & 15, c.vcrdiv);
    // Needs both the end bit and the interrupt enable. The channels share one level, so channel 0
    // goes first when both qualify.
    if ((c.dma[0].chcr & 6) == 6) {
        offer((c.ipra >> 8) & 15, c.dma[0].vcr);
    } else if ((c.dma[1].chcr & 6) == 6) {
        offer((c.ipra >> 8) & 15, c.dma[1].vcr);
    }
    // Requires overflow and running with bit 0x40 clear, so with that bit set an overflow raises
    // no request here.
    if ((c.wtcsr & 0xE0) == 0xA0) offer((c.ipra >> 4) & 15, c.vcrwdt >> 8);
    std::uint32_t const frt_level = (c.iprb >> 8) & 15;
    // Enable bits sit at the same positions as their flags. The timer's sources share one level,
    // so a single one is offered: bit 0x80 first, then the compare matches, then overflow.
    std::uint8_t const frt = c.ftcsr & c.tier;
    if ((frt & 0x80) != 0) {
        offer(frt_level, c.vcrc >> 8);
    } else if ((frt & 0x0C) != 0) {
        offer(frt_level, c.vcrc);
    } else if ((frt & 0x02) != 0) {
        offer(frt_level, c.vcrd >> 8);
    }
    return irq;
}

}  // namespace quarvel
