// The 68000's view of the console and the Z80's view of its own bus: the page
// tables for ROM and work RAM, and the slow-path accessors that decode every
// other address. Methods of quarvel::Machine (runtime/system.h).
#include <algorithm>
#include <limits>

#include "runtime/log.h"
#include "runtime/rom_window.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

// Unmapped accesses still to be logged per accessor, shared by every machine.
constexpr int kMaxUnmappedLogs = 32;
LogBudget g_unmapped_read8{kMaxUnmappedLogs};
LogBudget g_unmapped_read16{kMaxUnmappedLogs};
LogBudget g_unmapped_write8{kMaxUnmappedLogs};
LogBudget g_unmapped_write16{kMaxUnmappedLogs};

// A TH pause longer than this restarts the six-button phase at 1.
constexpr std::uint64_t kSixButtonTimeout = 80'000;
// The six-button phase keeps counting edges, but past this it reads the same
// as any phase above 7, so it stops here rather than overflow.
constexpr std::int32_t kSixPhaseLimit = 1 << 20;
// A run of 68000-to-VDP DMAs inside one block may not drive the budget past
// this: it is already far more than a frame of debt.
constexpr std::int32_t kBudgetFloor = std::numeric_limits<std::int32_t>::min() / 2;

// A set bit in `pads` means the button is held. The pad lines work the other way round, and
// pad_read does the inversion.
constexpr std::uint16_t kPadUp = 1, kPadDown = 2, kPadLeft = 4, kPadRight = 8, kPadA = 16,
                        kPadB = 32, kPadC = 64, kPadStart = 128, kPadX = 256, kPadY = 512,
                        kPadZ = 1024, kPadMode = 2048;

// The 68000 core calls plain function pointers, so these four pass the call on to the Machine that
// remap_m68k stored as the bus context.
std::uint8_t cb_read8(void* context, std::uint32_t address) {
    return static_cast<std::uint8_t>(static_cast<Machine*>(context)->m68k_read8(address));
}

std::uint16_t cb_read16(void* context, std::uint32_t address) {
    return static_cast<std::uint16_t>(static_cast<Machine*>(context)->m68k_read16(address));
}

void cb_write8(void* context, std::uint32_t address, std::uint32_t value) {
    static_cast<Machine*>(context)->m68k_write8(address, value);
}

void cb_write16(void* context, std::uint32_t address, std::uint32_t value) {
    static_cast<Machine*>(context)->m68k_write16(address, value);
}

// The mask keeps the index inside the image whatever its size, and mirrors an image whose size is
// a power of two. An empty image reads as 0xFF, since size - 1 would otherwise wrap.
std::uint8_t rom_byte(Rom const& rom, std::uint32_t offset) {
    std::size_t const size = rom.image.size();
    if (size == 0) return 0xFF;
    return rom.image[offset & (size - 1)];
}

std::uint16_t rom_word(Rom const& rom, std::uint32_t offset) {
    return static_cast<std::uint16_t>(rom_byte(rom, offset) << 8 | rom_byte(rom, offset + 1));
}

bool aden(Machine const& m) { return (m.mars_regs.adapter_ctrl & 0x0001) != 0; }

// Bit 0 of sram_ctrl puts the battery RAM over the ROM at 0x200000; bit 1, tested in sram_write8,
// protects it from writes.
bool sram_mapped(Machine const& m) { return (m.sram_ctrl & 0x01) != 0; }

// The ROM offset the banked window shows at `address`.
std::uint32_t banked_offset(Machine const& m, std::uint32_t address) {
    return banked_window_offset(address, m.mars_regs.rom_bank);
}

// Battery RAM through the banked window: the window's offset lands in 0x200000-0x20FFFF.
bool banked_sram(Machine const& m, std::uint32_t address) {
    if (!in_banked_window(address) || !aden(m) || !sram_mapped(m)) return false;
    std::uint32_t const offset = banked_offset(m, address);
    return offset >= 0x200000 && offset <= 0x20FFFF;
}

// The RAM sits on odd addresses only, and even ones read 0xFF. `at` must lie in 0x200000-0x20FFFF:
// 0x200001 gives cell 0 and 0x20FFFF gives cell 0x7FFF.
std::uint8_t sram_read8(Machine const& m, std::uint32_t at) {
    return (at & 1) != 0 ? m.sram[(at >> 1) - 0x100000] : 0xFF;
}

void sram_write8(Machine& m, std::uint32_t at, std::uint8_t value) {
    if ((at & 1) == 0 || (m.sram_ctrl & 0x02) != 0) return;
    std::uint8_t& cell = m.sram[(at >> 1) - 0x100000];
    // Writing the value already there leaves sram_dirty alone, so the flag stands for a real
    // change of contents.
    if (cell == value) return;
    cell = value;
    m.sram_dirty = true;
}

// The 32X exception-table stub that replaces ROM page 0 while ADEN is on.
std::uint16_t vector_stub(Machine const& m, std::uint32_t at) {
    if (at < 0x04) return rom_word(m.rom, at);
    // The horizontal interrupt vector is the one entry the 68000 can rewrite; the write accessors
    // store it in hint_vector.
    if (at >= 0x70 && at < 0x74) {
        std::uint8_t const* v = m.mars_regs.hint_vector + (at & 2);
        return static_cast<std::uint16_t>(v[0] << 8 | v[1]);
    }
    // The other vectors point to a table of six-byte slots in the fixed ROM window. Vector 2, at
    // 0x08, gives 0x880200 + 6 = 0x880206, read as 0x0088 and then 0x0206.
    if (at < 0xC0) {
        std::uint32_t const slot = at / 4;
        std::uint32_t const target = 0x880200 + 6 * (slot - 1);
        return static_cast<std::uint16_t>((at & 2) != 0 ? target : target >> 16);
    }
    return at == 0xFE ? 0x4E75 : 0x4E71;  // RTS at the end, NOPs before it
}

std::uint8_t word_byte(std::uint32_t word, std::uint32_t address) {
    return static_cast<std::uint8_t>((address & 1) != 0 ? word : word >> 8);
}

}  // namespace

// Rebuilds both page tables from the current state, so it must run again whenever ADEN, the ROM
// bank or sram_ctrl changes. A null page sends the access to the callbacks, which decode it in
// full. ROM pages are entered for reading only, so writes to them reach the slow path.
void Machine::remap_m68k() {
    m68k.bus = this;
    m68k.read8 = &cb_read8;
    m68k.read16 = &cb_read16;
    m68k.write8 = &cb_write8;
    m68k.write16 = &cb_write16;
    std::fill(std::begin(m68k.read_pages), std::end(m68k.read_pages), nullptr);
    std::fill(std::begin(m68k.write_pages), std::end(m68k.write_pages), nullptr);
    std::size_t const size = rom.image.size();
    // Only whole pages of an image whose size is a power of two are mapped;
    // anything else reads through the slow path, which masks the same way.
    bool const pageable = size >= 0x10000 && (size & (size - 1)) == 0;
    // The mask mirrors a small image through the larger window: with a 2 MB ROM, page 0x20 shows
    // offset 0 again.
    auto rom_page = [&](std::uint32_t offset) -> std::uint8_t const* {
        return pageable ? rom.image.data() + (offset & (size - 1)) : nullptr;
    };
    bool const adapter = aden(*this);
    // With the adapter on, page 0 stays unmapped because its first 256 bytes come from vector_stub
    // and not from the ROM.
    for (std::uint32_t page = adapter ? 1 : 0; page < 0x40; ++page)
        m68k.read_pages[page] = rom_page(page << 16);
    if (adapter) {
        // Pages 0x88-0x8F always show the first 512 KB, while 0x90-0x9F show the 1 MB bank that
        // rom_bank selects: bank 2 starts at ROM offset 0x200000.
        for (std::uint32_t k = 0; k < 8; ++k) m68k.read_pages[0x88 + k] = rom_page(k << 16);
        std::uint32_t const bank = static_cast<std::uint32_t>(mars_regs.rom_bank & 3) * 0x100000;
        for (std::uint32_t k = 0; k < 16; ++k)
            m68k.read_pages[0x90 + k] = rom_page(bank + (k << 16));
    }
    // The 64 KB of work RAM repeat through the top 2 MB, so all 32 pages point at the same memory.
    for (std::uint32_t page = 0xE0; page <= 0xFF; ++page) {
        m68k.read_pages[page] = work_ram;
        m68k.write_pages[page] = work_ram;
    }
    // This has to follow the ROM mapping, because it takes pages away again. Battery RAM fills
    // only every other byte and so cannot be a direct page. Bank 2 shows offset 0x200000 at
    // 0x900000, so page 0x90 gives way as well.
    if (sram_mapped(*this)) {
        m68k.read_pages[0x20] = nullptr;
        if (adapter && (mars_regs.rom_bank & 3) == 2) m68k.read_pages[0x90] = nullptr;
    }
}

std::uint32_t Machine::m68k_read16(std::uint32_t address) {
    // The address is cut to 24 bits and made even. The order of the tests below matters: battery
    // RAM lies inside the ROM range and inside the banked window, so it is tested before either.
    std::uint32_t const b = address & 0xFFFFFE;
    if (b <= 0xFF) {
        if (aden(*this)) return vector_stub(*this, b);
        return rom_word(rom, b);
    }
    if (b >= 0x200000 && b <= 0x20FFFF && sram_mapped(*this))
        return 0xFF00u | sram_read8(*this, b + 1);
    if (b <= 0x3FFFFF) return rom_word(rom, b);
    if (banked_sram(*this, b)) return 0xFF00u | sram_read8(*this, banked_offset(*this, b) + 1);
    if (b >= 0x840000 && b <= 0x87FFFF) {
        // Bit 0 is ADEN and bit 15 gives the frame buffer to the SH-2s. The 68000 reaches it only
        // with the first set and the second clear; otherwise reads give 0 and writes are dropped.
        // The mask makes the overwrite image read the same bytes as the normal one.
        return (mars_regs.adapter_ctrl & 0x8001) == 1 ? fb_read(b & 0x1FFFE, 2) : 0;
    }
    // The Z80 bus is eight bits wide, so the byte appears in both halves: 0x3C reads as 0x3C3C.
    if (b >= 0xA00000 && b <= 0xA0FFFF) return z80_space_read(b) * 0x101u;
    // The I/O registers sit on odd addresses, so a word read returns the register in the low half.
    if (b >= 0xA10000 && b <= 0xA1001F) return m68k_read8(b + 1);
    if (b >= 0xA11100 && b <= 0xA111FF) return m68k_read8(b) << 8;
    if (b >= 0xA130EC && b <= 0xA130EF) return b == 0xA130EC ? 0x4D41 : 0x5253;  // "MA", "RS"
    if (b >= 0xA15100 && b <= 0xA153FF) return mars_read(-1, b, 2);
    if (b >= 0xC00000 && b <= 0xC0001F) {
        switch (b & 0x1E) {
            case 0x00:
            case 0x02: return vdp.read_data();
            case 0x04:
            case 0x06: return vdp.read_status(hpos_mclk() > 2599);
            case 0x08:
            case 0x0A:
            case 0x0C:
            case 0x0E: return vdp.read_hv(line, static_cast<int>(hpos_mclk()));
            default: return 0xFFFF;
        }
    }
    // The address is even, so the second byte is at most at 0xFFFF and stays inside the work RAM.
    if (b >= 0xE00000)
        return static_cast<std::uint32_t>(work_ram[b & 0xFFFF] << 8 | work_ram[(b & 0xFFFF) + 1]);
    if (aden(*this)) {
        if (in_fixed_window(b)) return rom_word(rom, fixed_window_offset(b));
        if (in_banked_window(b)) return rom_word(rom, banked_offset(*this, b));
    }
    if (g_unmapped_read16.take()) log_msg(LogLevel::Debug, "68k", "unmapped read16 %06X", b);
    return 0;
}

std::uint32_t Machine::m68k_read8(std::uint32_t address) {
    std::uint32_t const b = address & 0xFFFFFF;
    if (b <= 0xFF) {
        if (aden(*this)) return word_byte(vector_stub(*this, b & ~1u), b);
        return rom_byte(rom, b);
    }
    if (b >= 0x200000 && b <= 0x20FFFF && sram_mapped(*this)) return sram_read8(*this, b);
    if (b <= 0x3FFFFF) return rom_byte(rom, b);
    if (banked_sram(*this, b)) return sram_read8(*this, banked_offset(*this, b));
    if (b >= 0x840000 && b <= 0x87FFFF) {
        return (mars_regs.adapter_ctrl & 0x8001) == 1 ? word_byte(fb_read(b & 0x1FFFE, 2), b) : 0;
    }
    if (b >= 0xA00000 && b <= 0xA0FFFF) return z80_space_read(b);
    if (b >= 0xA10000 && b <= 0xA1001F) {
        switch (b & 0x1F) {
            case 0x01: return 0xA0;  // overseas, NTSC, no expansion unit
            case 0x03: return pad_read(0);
            case 0x05: return pad_read(1);
            case 0x07: return io_data[2];
            case 0x09: return io_ctrl[0];
            case 0x0B: return io_ctrl[1];
            case 0x0D: return io_ctrl[2];
            default: return 0;
        }
    }
    if (b >= 0xA11100 && b <= 0xA111FF) {
        if ((b & 1) != 0) return 0;
        // Bit 0 reads 0 only while the bus is requested and z80_reset is 0, which is what a
        // program polls for before touching Z80 memory.
        return z80_busreq == 0 ? 0x81 : (0x80 | (z80_reset != 0 ? 1 : 0));
    }
    if (b >= 0xA130EC && b <= 0xA130EF) return static_cast<std::uint8_t>("MARS"[b - 0xA130EC]);
    if (b >= 0xA15100 && b <= 0xA153FF) return word_byte(mars_read(-1, b & ~1u, 2), b);
    // A byte read performs the whole word read of the port and then picks its half, so it has the
    // same effect on the VDP as a word read.
    if (b >= 0xC00000 && b <= 0xC0001F) return word_byte(m68k_read16(b & ~1u), b);
    if (b >= 0xE00000) return work_ram[b & 0xFFFF];
    if (aden(*this)) {
        if (in_fixed_window(b)) return rom_byte(rom, fixed_window_offset(b));
        if (in_banked_window(b)) return rom_byte(rom, banked_offset(*this, b));
    }
    if (g_unmapped_read8.take()) log_msg(LogLevel::Debug, "68k", "unmapped read8 %06X", b);
    return 0;
}

// Each branch either handles the write and returns, or falls out of the chain to the unmapped
// report at the end. The tests run in the same order as in the reads, for the same overlaps.
void Machine::m68k_write16(std::uint32_t address, std::uint32_t value) {
    std::uint32_t const b = address & 0xFFFFFE;
    value &= 0xFFFF;
    if (b <= 0xFF) {
        if (aden(*this)) {
            if (b == 0x70 || b == 0x72) {
                mars_regs.hint_vector[b - 0x70] = static_cast<std::uint8_t>(value >> 8);
                mars_regs.hint_vector[b - 0x70 + 1] = static_cast<std::uint8_t>(value);
            }
            return;
        }
    } else if (b >= 0x200000 && b <= 0x20FFFF && sram_mapped(*this)) {
        // Only the low byte of the word lies on an odd address, so the high byte is lost.
        sram_write8(*this, b + 1, static_cast<std::uint8_t>(value));
        return;
    } else if (b <= 0x3FFFFF) {
        // ROM: falls through to the unmapped report.
    } else if (banked_sram(*this, b)) {
        sram_write8(*this, banked_offset(*this, b) + 1, static_cast<std::uint8_t>(value));
        return;
    } else if (b >= 0x840000 && b <= 0x87FFFF) {
        if ((mars_regs.adapter_ctrl & 0x8001) == 1)
            fb_write(b & 0x3FFFE, value, 2, (b & 0x20000) != 0);
        return;
    } else if (b >= 0xA00000 && b <= 0xA0FFFF) {
        // A word write puts just its high byte on the eight-bit bus, at the even address.
        z80_space_write(b, static_cast<std::uint8_t>(value >> 8));
        return;
    } else if (b >= 0xA10000 && b <= 0xA1001F) {
        m68k_write8(b + 1, value & 0xFF);
        return;
    } else if (b >= 0xA11100 && b <= 0xA111FF) {
        set_z80_busreq((value & 0x100) != 0);
        return;
    } else if (b >= 0xA11200 && b <= 0xA112FF) {
        // The line is active low: writing 0 in the bit holds the Z80 in reset and writing 1
        // releases it.
        set_z80_reset((value & 0x100) == 0);
        return;
    } else if (b >= 0xA14000 && b <= 0xA14103) {
        return;
    } else if (b >= 0xA130EC && b <= 0xA130EF) {
        // The ID is read-only: falls through to the unmapped report.
    } else if (b >= 0xA130F0 && b <= 0xA130FF) {
        if (b == 0xA130F0) m68k_write8(0xA130F1, value & 0xFF);
        return;
    } else if (b >= 0xA15100 && b <= 0xA153FF) {
        mars_write(-1, b, value, 2);
        return;
    } else if (b >= 0xC00000 && b <= 0xC0001F) {
        std::uint32_t const port = b & 0x1E;
        if (port <= 0x02) {
            vdp.write_data(static_cast<std::uint16_t>(value));
        } else if (port <= 0x06) {
            vdp.write_ctrl(static_cast<std::uint16_t>(value));
            // A DMA from 68000 memory holds that processor off the bus, so its length is charged
            // to the budget: 100 left and a stall of 488 give -388. The subtraction is done in 64
            // bits so that it cannot overflow before the clamp, and the stall is cleared so that
            // it is charged once.
            if (vdp.dma_stall != 0) {
                std::int64_t const left = static_cast<std::int64_t>(m68k.budget) - vdp.dma_stall;
                m68k.budget = static_cast<std::int32_t>(std::max<std::int64_t>(kBudgetFloor, left));
                vdp.dma_stall = 0;
            }
            // A control write can change the interrupt enables or what is pending, so the 68000's
            // interrupt level is worked out again at once.
            update_m68k_irq();
        } else if (port >= 0x10 && port <= 0x16) {
            psg.write(static_cast<std::uint8_t>(value));
        }
        return;
    } else if (b >= 0xE00000) {
        work_ram[b & 0xFFFF] = static_cast<std::uint8_t>(value >> 8);
        work_ram[(b & 0xFFFF) + 1] = static_cast<std::uint8_t>(value);
        return;
    }
    if (g_unmapped_write16.take())
        log_msg(LogLevel::Debug, "68k", "unmapped write16 %06X=%04X", b, value);
}

void Machine::m68k_write8(std::uint32_t address, std::uint32_t value) {
    std::uint32_t const b = address & 0xFFFFFF;
    std::uint8_t const byte = static_cast<std::uint8_t>(value);
    if (b <= 0xFF) {
        if (aden(*this)) {
            if (b >= 0x70 && b <= 0x73) mars_regs.hint_vector[b - 0x70] = byte;
            return;
        }
    } else if (b >= 0x200000 && b <= 0x20FFFF && sram_mapped(*this)) {
        sram_write8(*this, b, byte);
        return;
    } else if (b <= 0x3FFFFF) {
        // ROM: falls through to the unmapped report.
    } else if (banked_sram(*this, b)) {
        sram_write8(*this, banked_offset(*this, b), byte);
        return;
    } else if (b >= 0x840000 && b <= 0x87FFFF) {
        if ((mars_regs.adapter_ctrl & 0x8001) == 1)
            fb_write(b & 0x3FFFF, byte, 1, (b & 0x20000) != 0);
        return;
    } else if (b >= 0xA00000 && b <= 0xA0FFFF) {
        z80_space_write(b, byte);
        return;
    } else if (b >= 0xA10000 && b <= 0xA1001F) {
        std::uint32_t const o = b & 0x1F;
        switch (o) {
            case 0x03:
            case 0x05: {
                int const port = o == 0x03 ? 0 : 1;
                // The edge has to be found before the new byte replaces the old one. Bit 6 is the
                // TH line that the pad counts.
                bool const th_changed = ((io_data[port] ^ byte) & 0x40) != 0;
                io_data[port] = byte;
                if (th_changed) {
                    std::uint64_t const now = m68k_now_mclk();
                    // The pause is measured from the previous edge, since six_time is updated on
                    // each one. After a pause the first edge gives phase 1, and quick edges after
                    // it count up to phases 5, 6 and 7, which pad_read answers specially.
                    if (now - six_time[port] > kSixButtonTimeout) {
                        six_phase[port] = 1;
                    } else if (six_phase[port] < kSixPhaseLimit) {
                        six_phase[port] += 1;
                    }
                    six_time[port] = now;
                }
                break;
            }
            case 0x07: io_data[2] = byte; break;
            case 0x09: io_ctrl[0] = byte; break;
            case 0x0B: io_ctrl[1] = byte; break;
            case 0x0D: io_ctrl[2] = byte; break;
            default: break;
        }
        return;
    } else if (b >= 0xA11100 && b <= 0xA111FF) {
        if ((b & 1) == 0) set_z80_busreq((byte & 1) != 0);
        return;
    } else if (b >= 0xA11200 && b <= 0xA112FF) {
        if ((b & 1) == 0) set_z80_reset((byte & 1) == 0);
        return;
    } else if (b >= 0xA14000 && b <= 0xA14103) {
        return;
    } else if (b >= 0xA130EC && b <= 0xA130EF) {
        // The ID is read-only: falls through to the unmapped report.
    } else if (b >= 0xA130F0 && b <= 0xA130FF) {
        if (b == 0xA130F1) {
            // The new mapping bit takes effect only through the page tables, so they are rebuilt
            // before the next access can use a stale ROM page.
            sram_ctrl = byte & 3;
            remap_m68k();
        }
        return;
    } else if (b >= 0xA15100 && b <= 0xA153FF) {
        mars_write(-1, b, byte, 1);
        return;
    } else if (b >= 0xC00000 && b <= 0xC0001F) {
        std::uint32_t const o = b & 0x1F;
        if (o <= 0x0F) {
            // The VDP takes a byte as a word with both halves equal, 0x12 as 0x1212. Going through
            // the word path also brings the DMA charge and the interrupt update.
            m68k_write16(b & ~1u, byte * 0x101u);
        } else if (o >= 0x11 && o <= 0x17 && (o & 1) != 0) {
            psg.write(byte);
        }
        return;
    } else if (b >= 0xE00000) {
        work_ram[b & 0xFFFF] = byte;
        return;
    }
    if (g_unmapped_write8.take())
        log_msg(LogLevel::Debug, "68k", "unmapped write8 %06X=%02X", b, value & 0xFF);
}

// Builds the port value from the latched data, the direction bits and the pad. A held button reads
// as 0.
std::uint8_t Machine::pad_read(int port) const {
    std::uint8_t const d = io_data[port];
    std::uint8_t const c = io_ctrl[port];
    std::uint16_t const p = pads[port];
    auto released = [p](std::uint16_t button, int bit) {
        return (p & button) == 0 ? 1u << bit : 0u;
    };
    // TH counts as high when the program drives it high, and also when the pin is set as an input,
    // where nothing pulls it low.
    bool const th_high = (d & 0x40) != 0 || (c & 0x40) == 0;
    std::int32_t const phase = six_phase[port];
    bool const six_button = six[port];
    std::uint32_t lines = 0;
    if (th_high) {
        // Three phases make a six-button pad known: all four low lines read 0 in phase 5, X, Y, Z
        // and Mode take the place of the directions in phase 6, and the low lines read 1 in phase
        // 7. In other phases it answers like a three-button pad.
        if (six_button && phase == 6) {
            lines = released(kPadZ, 0) | released(kPadY, 1) | released(kPadX, 2) |
                    released(kPadMode, 3);
        } else {
            lines = released(kPadUp, 0) | released(kPadDown, 1) | released(kPadLeft, 2) |
                    released(kPadRight, 3);
        }
        lines |= released(kPadB, 4) | released(kPadC, 5) | 0x40;
    } else {
        if (six_button && phase == 5) {
            lines = 0;
        } else if (six_button && phase == 7) {
            lines = 0x0F;
        } else {
            lines = released(kPadUp, 0) | released(kPadDown, 1);
        }
        lines |= released(kPadA, 4) | released(kPadStart, 5);
    }
    // Pins set as outputs, and bit 7, return the latched data; input pins return the pad. With d
    // and c both 0x40, nothing held reads 0x7F and B held reads 0x6F.
    return static_cast<std::uint8_t>((d & (c | 0x80)) |
                                     (lines & ~static_cast<std::uint32_t>(c) & 0x7F));
}

std::uint8_t Machine::z80_space_read(std::uint32_t address) {
    // Bit 14 alone separates RAM from the devices, so the upper 32 KB of the area mirror the
    // lower. The 8 KB of RAM repeat within their part.
    if ((address & 0x4000) == 0) return z80_ram[address & 0x1FFF];
    std::uint32_t const a = address & 0x7FFF;
    if (a <= 0x5FFF) return ym.read_status();
    return 0xFF;
}

void Machine::z80_space_write(std::uint32_t address, std::uint8_t value) {
    if ((address & 0x4000) == 0) {
        z80_ram[address & 0x1FFF] = value;
        return;
    }
    std::uint32_t const a = address & 0x7FFF;
    if (a <= 0x5FFF) {
        // Address bit 1 picks the sound chip's register bank and bit 0 tells a register number
        // from its data.
        ym.write(static_cast<int>((a >> 1) & 1), static_cast<int>(a & 1), value);
    } else if (a <= 0x60FF) {
        // Nine writes of bit 0 load the window's address bits 15-23.
        z80_bank = (z80_bank >> 1 | static_cast<std::uint32_t>(value & 1) << 23) & 0xFF8000;
    } else if ((a & 0x7FF9) == 0x7F11) {
        // The mask ignores bits 1 and 2, so 0x7F11, 0x7F13, 0x7F15 and 0x7F17 all reach the PSG.
        psg.write(value);
    }
}

std::uint8_t Machine::z80_bus_read(std::uint16_t address) {
    if (address <= 0x3FFF) return z80_ram[address & 0x1FFF];
    if (address <= 0x5FFF) return ym.read_status();
    if (address <= 0x7FFF) return 0xFF;
    // The upper 32 KB are a window into the 68000's address space: with z80_bank at 0x208000,
    // address 0x8123 reads 0x208123. It goes through the same decoder, so battery RAM and the 32X
    // windows apply here too.
    return static_cast<std::uint8_t>(m68k_read8(z80_bank | (address & 0x7FFF)));
}

void Machine::z80_bus_write(std::uint16_t address, std::uint8_t value) {
    if (address <= 0x3FFF) {
        z80_ram[address & 0x1FFF] = value;
    } else if (address <= 0x5FFF) {
        ym.write((address >> 1) & 1, address & 1, value);
    } else if (address <= 0x60FF) {
        z80_bank = (z80_bank >> 1 | static_cast<std::uint32_t>(value & 1) << 23) & 0xFF8000;
    } else if ((address & 0xFFF9) == 0x7F11) {
        // Unlike z80_space_write, the mask here keeps bit 15, so 0xFF11 is not taken for the PSG
        // and goes on to the banked window. Writes to the rest of 0x6100-0x7FFF are dropped.
        psg.write(value);
    } else if (address >= 0x8000) {
        m68k_write8(z80_bank | (address & 0x7FFF), value);
    }
}

}  // namespace quarvel
