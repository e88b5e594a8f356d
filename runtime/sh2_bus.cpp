/*
 * Routes the memory accesses of the two SH-2 CPUs to SDRAM, ROM, frame buffer, on-chip peripherals
 * and the 32X system registers; a negative cpu stands for the 68000 at those registers. remap_sh2
 * gives both CPU states direct page pointers and callbacks, and callbacks and DMA alike end in
 * sh2_read and sh2_write. Writes there that change translated code are counted per function, which
 * needs the code bit maps rebuilt before remap_sh2 runs. Interrupt sources change mars_regs or
 * on-chip state, then update_sh2_irq recomputes the CPU's level. run_sh2 drives one CPU up to a
 * target clock.
 */
#include "runtime/sh2_bus.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/log.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

// Page numbers are the address divided by kPageSize: 0x06000000 / 0x4000 = 0x1800 and 0x02000000 /
// 0x4000 = 0x800.
constexpr std::uint32_t kSdramPage = 0x1800;  // page of 0x06000000
constexpr std::uint32_t kRomPage = 0x800;     // page of 0x02000000
constexpr std::uint32_t kPageSize = 0x4000;

// Message budgets shared by every machine of the process.
LogBudget g_unmapped_read_low{32};
LogBudget g_unmapped_read_high{32};
LogBudget g_unmapped_write_low{32};
LogBudget g_unmapped_write_high{32};
LogBudget g_unhandled_reg_writes{16};
LogBudget g_fifo_overflows{8};

char cpu_letter(int cpu) { return cpu == 0 ? 'M' : 'S'; }

void log_unmapped_read(int cpu, std::uint32_t address, int size) {
    // The level is tested before take(), so messages hidden by the level draw nothing from the
    // budget.
    if (log_get_level() < LogLevel::Debug) return;
    if (!(address < 0x40000000 ? g_unmapped_read_low : g_unmapped_read_high).take()) return;
    log_msg(LogLevel::Debug, "sh2", "SH2%c unmapped read%d %08X", cpu_letter(cpu), size * 8,
            address);
}

void log_unmapped_write(int cpu, std::uint32_t address, std::uint32_t value, int size) {
    if (log_get_level() < LogLevel::Debug) return;
    if (!(address < 0x40000000 ? g_unmapped_write_low : g_unmapped_write_high).take()) return;
    log_msg(LogLevel::Debug, "sh2", "SH2%c unmapped write%d %08X=%X", cpu_letter(cpu), size * 8,
            address, value);
}

// A big-endian unit of `size` bytes at `offset` of a block of `mask` + 1
// bytes; every byte stays inside the block.
std::uint32_t load(std::uint8_t const* block, std::uint32_t mask, std::uint32_t offset, int size) {
    // Each byte index is masked on its own, so a unit that crosses the end wraps: with mask
    // 0x3FFF, four bytes at 0x3FFE come from 0x3FFE, 0x3FFF, 0 and 1.
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | block[(offset + static_cast<std::uint32_t>(i)) & mask];
    return v;
}

void store(std::uint8_t* block, std::uint32_t mask, std::uint32_t offset, std::uint32_t value,
           int size) {
    // The highest byte goes first: 0x1234 with size 2 stores 0x12 (shift 8) at offset and 0x34
    // (shift 0) after it.
    for (int i = 0; i < size; ++i) {
        block[(offset + static_cast<std::uint32_t>(i)) & mask] =
            static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
    }
}

// Builds a map with one bit per byte of memory, lowest bit first: memory offset 0x13 is bit 3 of
// map[2]. Range ends are exclusive and are cut at `bits`, which keeps the writes inside the map;
// `bits` has to be a multiple of 8.
std::vector<std::uint8_t> code_bits(std::vector<CodeRange> const& ranges, std::uint32_t bits) {
    std::vector<std::uint8_t> map(bits / 8);
    for (CodeRange const& r : ranges) {
        for (std::uint32_t i = r.start; i < std::min(r.end, bits); ++i) {
            map[i >> 3] = static_cast<std::uint8_t>(map[i >> 3] | 1u << (i & 7));
        }
    }
    return map;
}

// Tells whether some byte of the range is marked in a map made by code_bits, wrapping at `mask` as
// load and store do. Both paths compare against map.size(), so an empty map answers false.
bool any_code(std::vector<std::uint8_t> const& map, std::uint32_t offset, int size,
              std::uint32_t mask) {
    // A range of whole bytes of the map that does not wrap (a cache line is
    // eight) is tested a byte at a time: the cache's lines are tested on
    // every load and copy.
    std::uint32_t const end = offset + static_cast<std::uint32_t>(size);
    // A 64-byte cache line at offset 0x40 takes this path and tests map[8] to map[15].
    if ((offset & 7) == 0 && (size & 7) == 0 && size > 0 && end - 1 <= mask) {
        for (std::size_t k = offset >> 3; k < end >> 3 && k < map.size(); ++k) {
            if (map[k] != 0) return true;
        }
        return false;
    }
    for (int i = 0; i < size; ++i) {
        std::uint32_t const at = (offset + static_cast<std::uint32_t>(i)) & mask;
        if ((at >> 3) < map.size() && (map[at >> 3] >> (at & 7) & 1) != 0) return true;
    }
    return false;
}

// The context has to point to a Sh2BusContext whose machine is set; remap_sh2 and dma_try fill
// those in.
Machine& machine_of(void* context) { return *static_cast<Sh2BusContext*>(context)->machine; }
int cpu_of(void* context) { return static_cast<Sh2BusContext*>(context)->cpu; }

std::uint8_t cb_r8(void* context, std::uint32_t address) {
    return static_cast<std::uint8_t>(machine_of(context).sh2_read(cpu_of(context), address, 1));
}
std::uint16_t cb_r16(void* context, std::uint32_t address) {
    return static_cast<std::uint16_t>(machine_of(context).sh2_read(cpu_of(context), address, 2));
}
std::uint32_t cb_r32(void* context, std::uint32_t address) {
    return machine_of(context).sh2_read(cpu_of(context), address, 4);
}
void cb_w8(void* context, std::uint32_t address, std::uint32_t value) {
    machine_of(context).sh2_write(cpu_of(context), address, value, 1);
}
void cb_w16(void* context, std::uint32_t address, std::uint32_t value) {
    machine_of(context).sh2_write(cpu_of(context), address, value, 2);
}
void cb_w32(void* context, std::uint32_t address, std::uint32_t value) {
    machine_of(context).sh2_write(cpu_of(context), address, value, 4);
}

// DMA units take the same route as CPU accesses, so a DMA read of the FIFO register pops a word
// and a DMA write over translated code is counted.
std::uint32_t dma_bus_read(void* context, std::uint32_t address, int size) {
    return machine_of(context).sh2_read(cpu_of(context), address, size);
}
void dma_bus_write(void* context, std::uint32_t address, std::uint32_t value, int size) {
    machine_of(context).sh2_write(cpu_of(context), address, value, size);
}

// The 68000 sees the system registers at 0xA15100-0xA1517F, the VDP at
// 0xA15180-0xA151FF and the palette at 0xA15200-0xA153FF; the SH-2 sees the
// same at 0x4000, 0x4100 and 0x4200. Returns the SH-2-side offset.
std::uint32_t register_offset(int cpu, std::uint32_t address) {
    // A negative cpu means the 68000. Bit 0 is dropped here, so byte accesses resolve to their
    // word and callers look at the address again to pick the half. From the 68000, 0xA15180 gives
    // r = 0x80 and returns 0x100, and 0xA15200 gives r = 0x100 and returns 0x200.
    if (cpu >= 0) return address & 0x3FE;
    std::uint32_t const r = (address - 0xA15100) & 0x3FE;
    if (r < 0x80) return r;
    if (r < 0x100) return r + 0x80;
    return r + 0x100;
}

}  // namespace

// --- Bus binding ------------------------------------------------------------

void Machine::remap_sh2() {
    bool const any_owner = !code_owner_maps.owner_writes.empty();
    for (int n = 0; n < 2; ++n) {
        sh2::State& s = sh2[n];
        sh2_map_state.bus_ctx[n] = Sh2BusContext{this, n};
        s.bus = &sh2_map_state.bus_ctx[n];
        s.cpu = static_cast<std::uint8_t>(n);
        s.read8 = &cb_r8;
        s.read16 = &cb_r16;
        s.read32 = &cb_r32;
        s.write8 = &cb_w8;
        s.write16 = &cb_w16;
        s.write32 = &cb_w32;
        // Both tables are emptied first, so no entry of an earlier mapping survives, such as a ROM
        // page after the image is gone.
        std::fill(std::begin(s.read_pages), std::end(s.read_pages), nullptr);
        std::fill(std::begin(s.write_pages), std::end(s.write_pages), nullptr);
        for (std::uint32_t i = 0; i < kSdramSize / kPageSize; ++i) {
            std::uint32_t const start = i * kPageSize;
            std::uint32_t const end = start + kPageSize;
            s.read_pages[kSdramPage + i] = sdram + start;
            // Ranges are half-open, so one that ends exactly at `start` does not touch this page.
            // A page with code in it gets no direct write pointer: stores to it must reach
            // sh2_write, which counts changes to code. Reads keep their direct pointer either way.
            bool const holds_code = std::any_of(
                code_owner_maps.sdram_code_ranges.begin(), code_owner_maps.sdram_code_ranges.end(),
                [&](CodeRange const& r) { return r.start < end && start < r.end; });
            s.write_pages[kSdramPage + i] = holds_code ? nullptr : sdram + start;
        }
        if (!rom.image.empty()) {
            // The 256 pages span 4 MB and a smaller image repeats across them: with 1 MB, page 64
            // masks back to offset 0. This needs an image size that is a power of two.
            auto const mask = static_cast<std::uint32_t>(rom.image.size() - 1);
            for (std::uint32_t k = 0; k < 256; ++k)
                s.read_pages[kRomPage + k] = rom.image.data() + (mask & (k * kPageSize));
        }
        std::uint8_t* cache = onchip[n].cache;
        s.cache_data = cache;
        static_assert(sh2::kCacheLineCount * 64 == kCacheSize);
        for (std::uint32_t j = 0; j < sh2::kCacheLineCount; ++j) {
            // One marked byte is enough to withhold the pointer of the whole 64-byte line, so that
            // writes to it come through sh2_write. The same bit map serves both CPUs.
            bool const holds_code =
                any_code(code_owner_maps.cache_code_bits, 64 * j, 64, kCacheSize - 1);
            s.cache_lines[j] = holds_code ? nullptr : cache + 64 * j;
        }
        // This is a pointer into the vector's storage, so it goes stale when set_sdram_code_owners
        // resizes the counters and has to be renewed by another call.
        s.code_writes = any_owner ? code_owner_maps.owner_writes.data() : nullptr;
    }
}

// --- Slow path --------------------------------------------------------------

std::uint32_t Machine::sh2_read(int cpu, std::uint32_t address, int size) {
    cpu &= 1;
    if (address <= 0x3FFFFFFF) {
        std::uint32_t const a = address & 0x1FFFFFFF;
        if (a < 0x4000) return load(sh2_idle, 0x3FFF, a, size);
        if (a <= 0x43FF) return mars_read(cpu, 0x4000 | (address & 0x3FF), size);
        if (a >= 0x02000000 && a <= 0x03FFFFFF) {
            if (rom.image.empty()) return 0;
            // The mask is limited to 4 MB, so a larger image shows its first 4 MB here, repeated
            // through the whole window.
            auto const mask = static_cast<std::uint32_t>(rom.image.size() - 1) & 0x3FFFFF;
            return load(rom.image.data(), mask, a & mask, size);
        }
        if (a >= 0x04000000 && a <= 0x05FFFFFF) return fb_read(a & 0x1FFFF, size);
        if (a >= 0x06000000 && a <= 0x07FFFFFF)
            return load(sdram, kSdramSize - 1, a & (kSdramSize - 1), size);
    } else {
        if ((address >> 29) == 6)
            return load(onchip[cpu].cache, kCacheSize - 1, address & 0xFFF, size);
        if (address > 0xFFFFFDFF) return onchip_read(cpu, address, size);
        if ((address >> 29) == 3) return 0;
    }
    log_unmapped_read(cpu, address, size);
    return 0;
}

void Machine::sh2_write(int cpu, std::uint32_t address, std::uint32_t value, int size) {
    cpu &= 1;
    // The value is cut to the unit's size because it is compared with load() below; a byte passed
    // as 0x1FF would otherwise differ from a stored 0xFF.
    if (size == 1) value &= 0xFF;
    if (size == 2) value &= 0xFFFF;
    if (address <= 0x3FFFFFFF) {
        std::uint32_t const a = address & 0x1FFFFFFF;
        if (a >= 0x4000 && a <= 0x43FF) {
            mars_write(cpu, 0x4000 | (address & 0x3FF), value, size);
            return;
        }
        if (a >= 0x04000000 && a <= 0x05FFFFFF) {
            // Bit 17 is not part of the frame buffer offset; it travels separately as a flag, so
            // 0x04020010 writes offset 0x10 with the flag set.
            fb_write(a & 0x1FFFF, value, size, (a & 0x20000) != 0);
            return;
        }
        if (a >= 0x06000000 && a <= 0x07FFFFFF) {
            std::uint32_t const offset = a & (kSdramSize - 1);
            // The old bytes have to be compared before store() replaces them. Rewriting the same
            // value over code leaves the counters alone, so such a write does not mark the code as
            // changed.
            if (any_code(code_owner_maps.sdram_code_bits, offset, size, kSdramSize - 1) &&
                load(sdram, kSdramSize - 1, offset, size) != value) {
                sdram_code_written(offset, static_cast<std::uint32_t>(size));
            }
            store(sdram, kSdramSize - 1, offset, value, size);
            return;
        }
        // The boot block and the ROM take no writes.
    } else {
        if ((address >> 29) == 6) {
            std::uint32_t const offset = address & 0xFFF;
            if (any_code(code_owner_maps.cache_code_bits, offset, size, kCacheSize - 1) &&
                load(onchip[cpu].cache, kCacheSize - 1, offset, size) != value) {
                // Cache code has one counter per CPU instead of one per function, since each CPU
                // has its own cache array.
                code_owner_maps.cache_code_writes[cpu] += 1;
            }
            store(onchip[cpu].cache, kCacheSize - 1, offset, value, size);
            return;
        }
        if (address > 0xFFFFFDFF) {
            onchip_write(cpu, address, value, size);
            return;
        }
        // Cache purges, address arrays and the space below the peripherals
        // are written by ordinary start-up code: dropped without a word.
        if ((address >> 29) == 2 || (address >> 29) == 3) return;
        if (address >= 0xFFFF0000) return;
    }
    log_unmapped_write(cpu, address, value, size);
}

// --- 32X system registers ---------------------------------------------------

std::uint32_t Machine::mars_read(int cpu, std::uint32_t address, int size) {
    if (size == 4) return mars_read(cpu, address, 2) << 16 | mars_read(cpu, address + 2, 2);
    if (size == 1) {
        std::uint32_t const word = mars_read(cpu, address & ~1u, 2);
        return (address & 1) != 0 ? word & 0xFF : word >> 8;
    }
    std::uint32_t const r = register_offset(cpu, address);
    if (r >= 0x200) return mars_palette[(r >> 1) - 0x100];
    if (r >= 0x100) return vdp32x_read(cpu, r);
    if (r >= 0x30 && r <= 0x3F) return pwm_read(r);
    if (r >= 0x20 && r <= 0x2F) return mars_regs.comm[(r - 0x20) >> 1];
    MarsRegs& m = mars_regs;
    bool const sh2_side = cpu >= 0;
    switch (r) {
        case 0x00:
            // The two sides see different layouts. With adapter_ctrl 0x8003 and an interrupt mask
            // of 0x08, the SH-2 reads 0x8208, as bit 0 moves up to bit 9, while the 68000 reads
            // 0x8083.
            if (!sh2_side) return (m.adapter_ctrl & 0x8003u) | 0x80u;
            return (m.adapter_ctrl & 0x8000u) | ((m.adapter_ctrl & 1u) << 9) |
                   (m.sh2_int_mask[cpu & 1] & 0x8Fu);
        case 0x02: return sh2_side ? 0 : m.int_ctrl;
        case 0x04: return sh2_side ? m.hcount : m.rom_bank;
        case 0x06:
            // A full FIFO shows as bit 7 to the 68000 and as bit 15 to the SH-2, which also gets
            // bit 14 when it is empty.
            if (!sh2_side) return (m.dreq_ctrl & 7u) | (m.fifo_count > 7 ? 0x80u : 0u);
            return (m.dreq_ctrl & 7u) | (m.fifo_count == 0 ? 0x4000u : 0u) |
                   (m.fifo_count >= 8 ? 0x8000u : 0u);
        case 0x08: return (m.dreq_src >> 16) & 0xFF;
        case 0x0A: return m.dreq_src & 0xFFFE;
        case 0x0C: return (m.dreq_dst >> 16) & 0xFF;
        case 0x0E: return m.dreq_dst & 0xFFFF;
        case 0x10: return m.dreq_len;
        case 0x12: {
            // An empty FIFO yields 0 and leaves dreq_left alone, so reading too early does not
            // shorten the transfer.
            if (!sh2_side || m.fifo_count == 0) return 0;
            std::uint16_t const word = m.fifo[m.fifo_head];
            m.fifo_count -= 1;
            m.fifo_head = (m.fifo_head + 1) & 7;
            if (m.dreq_left != 0) {
                m.dreq_left -= 1;
                // The transfer is complete once the SH-2 has read every word.
                if (m.dreq_left == 0) m.dreq_ctrl &= static_cast<std::uint16_t>(~4u);
            }
            return word;
        }
        case 0x1A: return sh2_side ? 0 : m.reg_1a;
        default: return 0;
    }
}

// Splits a long into two words, high half first, so a 68000 long at 0x10 sets the length and then
// pushes its low word to the FIFO. VDP and FIFO bytes are handled before the merge below; other
// byte writes become a word write with the untouched half taken from the current value.
void Machine::mars_write(int cpu, std::uint32_t address, std::uint32_t value, int size) {
    if (size == 4) {
        mars_write(cpu, address, value >> 16, 2);
        mars_write(cpu, address + 2, value & 0xFFFF, 2);
        return;
    }
    std::uint32_t const r = register_offset(cpu, address);
    bool const sh2_side = cpu >= 0;
    int const side = cpu & 1;
    MarsRegs& m = mars_regs;
    if (r >= 0x100 && r < 0x200) {
        vdp32x_write(r | (address & 1), static_cast<std::uint16_t>(value), size);
        return;
    }
    // A FIFO byte is pushed as a full word with the other half zero: 0x34 gives 0x0034 at the odd
    // address and 0x3400 at the even one.
    if (size == 1 && r == 0x12) {
        if (!sh2_side)
            fifo_push(static_cast<std::uint16_t>((address & 1) != 0 ? value & 0xFF
                                                                    : (value & 0xFF) << 8));
        return;
    }
    std::uint16_t v = static_cast<std::uint16_t>(value);
    if (size == 1) {
        // A byte is merged into the register as it stands.
        std::uint16_t current = 0;
        if (r >= 0x200) {
            current = mars_palette[(r >> 1) - 0x100];
        } else if (r == 0x30) {
            current = pwm.ctrl;
        } else if (r == 0x32) {
            current = pwm.cycle;
        } else if (r >= 0x34 && r <= 0x3F) {
            current = pwm_read(r);
        } else if (r >= 0x20 && r <= 0x2F) {
            current = m.comm[(r - 0x20) >> 1];
        } else {
            switch (r) {
                case 0x00:
                    current = sh2_side ? static_cast<std::uint16_t>((m.adapter_ctrl & 0x8000) |
                                                                    (m.sh2_int_mask[side] & 0x8F))
                                       : m.adapter_ctrl;
                    break;
                case 0x02: current = m.int_ctrl; break;
                case 0x04: current = sh2_side ? m.hcount : m.rom_bank; break;
                case 0x06: current = m.dreq_ctrl; break;
                case 0x08: current = static_cast<std::uint16_t>((m.dreq_src >> 16) & 0xFF); break;
                case 0x0A: current = static_cast<std::uint16_t>(m.dreq_src); break;
                case 0x0C: current = static_cast<std::uint16_t>((m.dreq_dst >> 16) & 0xFF); break;
                case 0x0E: current = static_cast<std::uint16_t>(m.dreq_dst); break;
                case 0x10: current = m.dreq_len; break;
                case 0x1A: current = sh2_side ? 0 : m.reg_1a; break;
                default: break;
            }
        }
        std::uint16_t const b = static_cast<std::uint16_t>(value & 0xFF);
        // With a current value of 0x1234, byte 0xAB makes 0x12AB at the odd address and 0xAB34 at
        // the even one.
        v = (address & 1) != 0 ? static_cast<std::uint16_t>((current & 0xFF00) | b)
                               : static_cast<std::uint16_t>((current & 0x00FF) | b << 8);
    }
    if (r >= 0x200) {
        mars_palette[(r >> 1) - 0x100] = v;
        return;
    }
    if (r >= 0x30 && r <= 0x3F) {
        // The 68000 cannot change the interrupt interval.
        if (!sh2_side && r == 0x30)
            v = static_cast<std::uint16_t>((v & ~0x0F00u) | (pwm.ctrl & 0x0F00u));
        pwm_write(r, v);
        return;
    }
    if (r >= 0x20 && r <= 0x2F) {
        std::uint32_t const word = (r - 0x20) >> 1;
        m.comm[word] = v;
        // Words 0x28 to 0x2F written by the 68000 are also copied, high byte first, into the eight
        // bytes of comm_mirror. The copy is made before the replacement below, so the mirror keeps
        // what was written.
        if (!sh2_side && r >= 0x28) {
            std::uint32_t const k = (r - 0x28) >> 1;
            mars_aux.comm_mirror[2 * k] = static_cast<std::uint8_t>(v >> 8);
            mars_aux.comm_mirror[2 * k + 1] = static_cast<std::uint8_t>(v);
            mars_aux.comm_mirror_writes += 1;
            if (size == 2 && v != 0 && sample_record) {
                if (sample_triggers.size() < 256) {
                    // The register index k sits in the low bits and the written word starts at bit
                    // 16: 0x0103 written to 0x2A is recorded as 0x01030001.
                    sample_triggers.push_back(
                        SampleTrigger{m68k_now_mclk(), k | std::uint64_t{v} << 16});
                }
                std::uint32_t const low = m.comm[word] & 0xFF;
                // The bound keeps the index inside the table entries used here. If
                // sample_replaced[3] is set, a written 0x0103 stays in the register as 0x0115.
                if (low < 0x20 && sample_replaced[low] != 0) {
                    m.comm[word] = static_cast<std::uint16_t>((m.comm[word] & 0xFF00) | 0x15);
                }
            }
        }
        return;
    }
    if (!sh2_side) {
        switch (r) {
            case 0x00: {
                std::uint16_t const old = m.adapter_ctrl;
                m.adapter_ctrl = v & 0x8003;
                // Both actions depend on a change of the bit, not on its value, so rewriting the
                // same word neither remaps nor restarts the SH-2s. adapter_ctrl already holds the
                // new value when they run.
                if (((old ^ m.adapter_ctrl) & 1) != 0) remap_m68k();
                if ((old & 2) == 0 && (m.adapter_ctrl & 2) != 0) boot_hle_start_sh2();
                return;
            }
            case 0x02:
                m.int_ctrl = v & 3;
                for (int n = 0; n < 2; ++n) {
                    // Bit n raises pending bit 0x02 for CPU n. It stays pending until that CPU
                    // writes register 0x1A, which also clears its bit in int_ctrl.
                    if ((v & (1u << n)) == 0) continue;
                    m.irq_pending[n] = static_cast<std::uint8_t>(m.irq_pending[n] | 0x02);
                    update_sh2_irq(n);
                }
                return;
            case 0x04:
                m.rom_bank = v & 3;
                remap_m68k();
                return;
            case 0x06: {
                std::uint16_t const old = m.dreq_ctrl;
                m.dreq_ctrl = v & 7;
                // Only the start of a transfer empties the FIFO.
                if ((old & 4) == 0 && (m.dreq_ctrl & 4) != 0) {
                    m.fifo_count = 0;
                    m.fifo_head = 0;
                    m.dreq_left = m.dreq_len;
                }
                return;
            }
            case 0x08: m.dreq_src = (m.dreq_src & 0xFFFF) | std::uint32_t{v & 0xFFu} << 16; return;
            case 0x0A: m.dreq_src = (m.dreq_src & 0xFF0000) | (v & 0xFFFEu); return;
            case 0x0C: m.dreq_dst = (m.dreq_dst & 0xFFFF) | std::uint32_t{v & 0xFFu} << 16; return;
            case 0x0E: m.dreq_dst = (m.dreq_dst & 0xFF0000) | v; return;
            // The length is rounded down to a multiple of four words, which matches the threshold
            // of four in dreq_service.
            case 0x10: m.dreq_len = v & 0xFFFC; return;
            case 0x12: fifo_push(v); return;
            case 0x14:
            case 0x16:
            case 0x18:
            case 0x1C: return;
            case 0x1A: m.reg_1a = v & 1; return;
            default: break;
        }
    } else {
        switch (r) {
            case 0x00:
                // Bit 15 is one bit shared by both sides, while the mask belongs to the writing
                // CPU. A new mask can uncover or hide a pending interrupt, hence the update.
                m.adapter_ctrl =
                    static_cast<std::uint16_t>((m.adapter_ctrl & 0x7FFF) | (v & 0x8000));
                m.sh2_int_mask[side] = v & 0x8F;
                update_sh2_irq(side);
                return;
            case 0x04: m.hcount = v & 0xFF; return;
            case 0x02:
            case 0x06:
            case 0x08:
            case 0x0A:
            case 0x0C:
            case 0x0E:
            case 0x10:
            case 0x12: return;
            case 0x14:
            case 0x16:
            case 0x18:
            case 0x1A:
            case 0x1C: {
                constexpr std::uint8_t kClears[5] = {0x10, 0x08, 0x04, 0x02, 0x01};
                // The write itself clears the interrupt, whatever the value. The table runs from
                // register 0x14 (bit 0x10) to 0x1C (bit 0x01), so 0x1A gives index 3 and bit 0x02.
                m.irq_pending[side] =
                    static_cast<std::uint8_t>(m.irq_pending[side] & ~kClears[(r - 0x14) >> 1]);
                if (r == 0x1A) m.int_ctrl = static_cast<std::uint16_t>(m.int_ctrl & ~(1u << side));
                update_sh2_irq(side);
                return;
            }
            default: break;
        }
    }
    if (log_get_level() >= LogLevel::Debug && g_unhandled_reg_writes.take()) {
        std::uint32_t const offset = sh2_side ? address & 0x3FF : address - 0xA15100;
        log_msg(LogLevel::Debug, "32x", "unhandled reg write %s off %03X = %04X",
                sh2_side ? "SH2" : "68K", offset, static_cast<unsigned>(v));
    }
}

// --- DREQ FIFO --------------------------------------------------------------

void Machine::fifo_push(std::uint16_t word) {
    MarsRegs& m = mars_regs;
    if ((m.dreq_ctrl & 4) == 0) return;
    if (m.fifo_count >= 8) {
        if (g_fifo_overflows.take()) log_msg(LogLevel::Warning, "32x", "DREQ FIFO overflow");
        return;
    }
    m.fifo[(m.fifo_head + m.fifo_count) & 7] = word;
    m.fifo_count += 1;
    dreq_service();
}

// Offers queued words to channel 0 of CPU 0 while at least four are waiting. The DMA reads pop the
// FIFO through mars_read, so an unchanged count means the channel took nothing, and the loop stops
// instead of spinning.
void Machine::dreq_service() {
    for (int i = 0; i < 8 && mars_regs.fifo_count > 3; ++i) {
        std::int32_t const before = mars_regs.fifo_count;
        dma_try(0, 0, true);
        if (mars_regs.fifo_count == before) break;
    }
}

// --- Polling-read timing ----------------------------------------------------

std::int32_t Machine::sh2_read_stable_to(int cpu, std::uint32_t address, int size,
                                         std::int32_t budget) const {
    constexpr std::int32_t kUnknown = std::numeric_limits<std::int32_t>::min();
    CpuSlice const& slice = sh2_slice[cpu & 1];
    std::uint32_t const a = address & 0x1FFFFFFF;
    if (address > 0x3FFFFFFF || slice.running == 0 || a < 0x4100 ||
        a + static_cast<std::uint32_t>(size) > 0x4200) {
        return budget;
    }
    // The status word at 0x0A is touched by a byte or word access at 0x0A and by a long at 0x08. A
    // byte at 0x0B does not count.
    bool const covers_status = (address & 0xF) == 0xA || (size == 4 && (address & 0xE) == 8);
    if (!covers_status) return kUnknown;
    std::int64_t const end = static_cast<std::int64_t>(slice.start) + slice.budget;
    std::int64_t const now = end - budget;
    // One SH-2 cycle is 7/3 master clocks, so d is the distance from the line start in master
    // clocks. It can be negative when the CPU lags behind line_start, and then the line start is
    // the next boundary.
    std::int64_t const d = now * 7 / 3 - static_cast<std::int64_t>(line_start);
    if (d >= 2600) return kUnknown;
    std::int64_t const boundary = static_cast<std::int64_t>(line_start) + (d >= 0 ? 2600 : 0);
    // This is the last SH-2 cycle before the boundary: the division rounds up and 1 is taken off.
    // With line_start 0 the boundary 2600 gives 7806 / 7 = 1115, so t = 1114. For a slice of 1200
    // cycles started at 0, the result is 1200 - 1114 = 86.
    std::int64_t const t = (3 * boundary + 6) / 7 - 1;
    std::int64_t const result = end - t;
    if (result < std::numeric_limits<std::int32_t>::min()) return kUnknown;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(result, std::numeric_limits<std::int32_t>::max()));
}

// --- Translated-code bookkeeping ---------------------------------------------

void Machine::code_ranges_changed() {
    code_owner_maps.sdram_code_bits = code_bits(code_owner_maps.sdram_code_ranges, kSdramSize);
    code_owner_maps.cache_code_bits = code_bits(code_owner_maps.cache_code_ranges, kCacheSize);
}

// Sorts owners into 1024 blocks of 256 bytes so that a write searches just the blocks it touches.
// The entries of block k are list[index[k]] up to, not including, list[index[k + 1]]. An owner at
// 0x1F0-0x310 is listed in blocks 1, 2 and 3. All counters restart at 0 and their storage may
// move, so remap_sh2 has to run afterwards.
void Machine::set_sdram_code_owners(std::vector<CodeOwner> const& owners,
                                    std::uint64_t function_count) {
    code_owner_maps.owner_writes.assign(static_cast<std::size_t>(function_count), 0);
    std::vector<std::uint32_t>& index = code_owner_list.owner_index;
    std::vector<CodeOwner>& list = code_owner_list.code_owners;
    index.assign(1025, 0);
    list.clear();
    for (std::uint32_t k = 0; k < 1024; ++k) {
        index[k] = static_cast<std::uint32_t>(list.size());
        for (CodeOwner const& o : owners) {
            if (o.start < (k + 1) * 256 && k * 256 < o.end && o.function < function_count)
                list.push_back(o);
        }
    }
    // The closing entry gives the last block an end, so index[b + 1] is valid for block 1023.
    index[1024] = static_cast<std::uint32_t>(list.size());
}

void Machine::sdram_code_written(std::uint32_t offset, std::uint32_t size) {
    std::vector<std::uint32_t> const& index = code_owner_list.owner_index;
    std::uint32_t const end = offset + size;
    // Without a complete index no owners have been set, and there is nothing to count.
    if (index.size() < 1025 || end - 1 < offset) return;
    std::uint32_t const first = offset >> 8;
    std::uint32_t const last = std::min<std::uint32_t>((end - 1) >> 8, 1023);
    for (std::uint32_t b = first; b <= last; ++b) {
        for (std::uint32_t i = index[b]; i < index[b + 1]; ++i) {
            CodeOwner const& o = code_owner_list.code_owners[i];
            if (!(offset < o.end && o.start < end)) continue;
            // An owner listed in several blocks counts in its first one only.
            if (b != first && o.start < b * 256) continue;
            if (o.function >= code_owner_maps.owner_writes.size()) continue;
            std::uint32_t& counter = code_owner_maps.owner_writes[o.function];
            counter += 1;
            // A counter that wraps to 0 could match a value remembered earlier, so the epoch moves
            // on to mark the difference.
            if (counter == 0) code_owner_maps.code_epoch += 1;
        }
    }
}

// --- PWM and on-chip peripherals ----------------------------------------------

std::uint16_t Machine::pwm_read(std::uint32_t offset) const {
    return quarvel::pwm_read(pwm, offset);
}

void Machine::pwm_write(std::uint32_t offset, std::uint16_t value) {
    quarvel::pwm_write(pwm, offset, value);
}

void Machine::pwm_advance(std::uint32_t cycles) {
    // The callback raises pending bit 0x01 on both CPUs, which register 0x1C clears. If bit 7 of
    // the PWM control is set, it also requests DMA channel 1 of both.
    quarvel::pwm_advance(pwm, cycles, [this] {
        for (int n = 0; n < 2; ++n) {
            mars_regs.irq_pending[n] = static_cast<std::uint8_t>(mars_regs.irq_pending[n] | 0x01);
            update_sh2_irq(n);
        }
        if ((pwm.ctrl & 0x80) != 0) {
            dma_try(0, 1, true);
            dma_try(1, 1, true);
        }
    });
}

std::uint32_t Machine::onchip_read(int cpu, std::uint32_t address, int size) {
    return sh2_onchip_read(onchip[cpu & 1], address, size);
}

void Machine::onchip_write(int cpu, std::uint32_t address, std::uint32_t value, int size) {
    Sh2OnChipWrite const asked = sh2_onchip_write(onchip[cpu & 1], address, value, size);
    // A register write may ask for either channel to start, with bit k standing for channel k.
    // These starts come from software, so dreq is false. The interrupt level is refreshed even if
    // no DMA ran, because the write may have altered on-chip interrupt settings.
    for (int k = 0; k < 2; ++k) {
        if ((asked.dma_try & (1 << k)) != 0) dma_try(cpu, k, false);
    }
    update_sh2_irq(cpu & 1);
}

void Machine::onchip_advance(int cpu, std::uint32_t cycles) {
    if (sh2_onchip_advance(onchip[cpu & 1], cycles)) update_sh2_irq(cpu & 1);
}

void Machine::dma_try(int cpu, int channel, bool dreq) {
    cpu &= 1;
    // The context names this machine even before the first remap.
    sh2_map_state.bus_ctx[cpu] = Sh2BusContext{this, cpu};
    Sh2DmaBus const bus{&sh2_map_state.bus_ctx[cpu], &dma_bus_read, &dma_bus_write,
                        mars_regs.fifo_count};
    if (sh2_dma_run(onchip[cpu], channel, dreq, bus)) update_sh2_irq(cpu);
}

// Combines the 32X sources with the on-chip ones and stores level and entry together. Code that
// changes irq_pending, sh2_int_mask or the on-chip state has to call it, as the CPU loop looks at
// irq_level alone.
void Machine::update_sh2_irq(int cpu) {
    cpu &= 1;
    Sh2Irq const mars = sh2_mars_irq(mars_regs.irq_pending[cpu], mars_regs.sh2_int_mask[cpu]);
    Sh2Irq const irq = sh2_onchip_irq(onchip[cpu], mars);
    sh2[cpu].irq_level = irq.level;
    sh2[cpu].irq_entry = irq.entry;
}

// --- Clocks, slices and start-up ---------------------------------------------

void Machine::run_sh2(int cpu, std::uint64_t target) {
    sh2::State& s = sh2[cpu];
    if (sh2_clock[cpu] >= target) return;
    std::int32_t const given = static_cast<std::int32_t>(target - sh2_clock[cpu]);
    // sh2_read_stable_to turns a remaining budget back into a clock from this record, so it is
    // valid only while running is set.
    sh2_slice[cpu] = CpuSlice{1, sh2_clock[cpu], given};
    s.budget = given;
    if (sh2_executor == static_cast<Sh2Executor>(&sh2::interp_block) && !trace) {
        sh2::interp_slice(s);
    } else {
        while (s.budget > 0) {
            // Most blocks start with no interrupt asserted; that needs no call.
            if (s.irq_level != 0 && sh2::accept_interrupt(s)) continue;
            if (s.sleeping != 0) {
                s.budget = 0;
                break;
            }
            if (trace) trace(1 + cpu, s.pc);
            sh2_executor(s);
        }
    }
    sh2_slice[cpu].running = 0;
    std::int64_t const used = static_cast<std::int64_t>(given) - s.budget;
    sh2_clock[cpu] += static_cast<std::uint64_t>(used);
    stats[2 + cpu] += static_cast<std::uint64_t>(used);
    // On-chip peripherals advance after the slice by the cycles really used, overshoot included,
    // so an interrupt raised here is seen in the next slice.
    onchip_advance(cpu, static_cast<std::uint32_t>(used));
}

void Machine::reset_sh2_side() {
    pwm_reset(pwm);
    sh2_onchip_reset(onchip[0]);
    sh2_onchip_reset(onchip[1]);
    sh2[0] = sh2::State{};
    sh2[1] = sh2::State{};
    sh2[1].cpu = 1;
    // Clearing the states also wiped their callbacks and page pointers, so the remap has to come
    // after it.
    remap_sh2();
}

// Stands in for the SH-2 boot code when the 68000 releases the reset: it copies the program to
// SDRAM, sets up both CPUs and publishes the status words. The states must already be mapped,
// because the stack pointers are read over the bus.
void Machine::boot_hle_start_sh2() {
    std::uint32_t const source = rom.boot[1];
    std::uint32_t const destination = rom.boot[2];
    // The header's length is bounded by what the image and SDRAM can hold.
    std::uint64_t const image_size = rom.image.size();
    auto const length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({rom.boot[3], image_size, std::uint64_t{kSdramSize}}));
    log_msg(LogLevel::Info, "boot",
            "SH-2 reset released: copying %u bytes ROM %06X -> SDRAM %06X; M=%08X S=%08X", length,
            source, destination, rom.boot[4], rom.boot[5]);
    if (image_size != 0) {
        auto const mask = static_cast<std::uint32_t>(image_size - 1);
        for (std::uint32_t i = 0; i < length; ++i) {
            // Source and destination wrap separately, the source within the image and the
            // destination within SDRAM.
            sdram[(destination + i) & (kSdramSize - 1)] = rom.image[(source + i) & mask];
        }
    }
    for (int n = 0; n < 2; ++n) {
        std::uint32_t const vbr = rom.boot[6 + n];
        // The stack pointer is the second long of the vector table. The table may lie in the SDRAM
        // just filled, so the copy has to come first.
        std::uint32_t const sp = sh2::read32(sh2[n], vbr + 4);
        sh2::reset(sh2[n], rom.boot[4 + n], sp, vbr);
        sh2_slice[n] = CpuSlice{};
        // Both SH-2s start at the 68000's present time, at three SH-2 cycles per 68000 cycle; a
        // clock left behind would make run_sh2 execute the time before the release.
        sh2_clock[n] = m68k_clock * 3;
    }
    mars_regs.comm[0] = 0x4D5F;  // "M_OK"
    mars_regs.comm[1] = 0x4F4B;
    mars_regs.comm[2] = 0x535F;  // "S_OK"
    mars_regs.comm[3] = 0x4F4B;
    std::uint16_t const sum = rom.compute_checksum();
    if (sum != rom.checksum) {
        log_msg(LogLevel::Warning, "boot", "ROM checksum %04X does not match header %04X", sum,
                rom.checksum);
    }
    // The computed sum is published, not the header's, and a mismatch gives a warning without
    // stopping the start.
    mars_regs.comm[4] = sum;
    mars_running = true;
}

}  // namespace quarvel
