#pragma once
// The on-chip peripherals of one SH-2 at 0xFFFFFE00-0xFFFFFFFF: interrupt
// priorities and vectors, the division unit, two DMA channels, the
// free-running timer, the watchdog, cache and standby controls, the bus-state
// registers, and the CPU's 4 KB cache RAM. The serial interface and the user
// break controller read 0 and ignore writes.
#include <cstdint>

namespace quarvel {

struct Sh2DmaChannel {
    std::uint32_t sar = 0;
    std::uint32_t dar = 0;
    std::uint32_t tcr = 0;   // 24 bits: units left
    std::uint32_t chcr = 0;  // bit 0 DE, 1 TE, 2 IE, 9 AR, 10-11 TS, 12-13 SM, 14-15 DM
    std::uint32_t vcr = 0;   // 7-bit exception number
};

struct Sh2OnChip {
    std::uint16_t ipra = 0;  // division unit bits 15-12, DMA 11-8, WDT 7-4
    std::uint16_t iprb = 0;  // FRT bits 11-8
    std::uint16_t vcra = 0;
    std::uint16_t vcrb = 0;
    std::uint16_t vcrc = 0;    // bits 8-14 input capture, bits 0-6 compare match
    std::uint16_t vcrd = 0;    // bits 8-14 overflow
    std::uint16_t vcrwdt = 0;  // bits 8-14 interval timer
    std::uint16_t icr = 0;
    std::uint32_t dvsr = 0;
    std::uint32_t dvdnt = 0;
    std::uint32_t dvcr = 0;  // bit 0 overflow, bit 1 overflow interrupt enable
    std::uint32_t vcrdiv = 0;
    std::uint32_t dvdnth = 0;
    std::uint32_t dvdntl = 0;
    Sh2DmaChannel dma[2];
    std::uint32_t dmaor = 0;  // bit 0 DME, 1 NMIF, 2 AE, 3 PR
    std::uint8_t tier = 0;
    std::uint8_t ftcsr = 0;  // bit 7 ICF, 3 OCFA, 2 OCFB, 1 OVF, 0 CCLRA
    std::uint8_t tcr = 0;    // bits 0-1 clock select
    std::uint8_t tocr = 0;   // bit 4 selects OCRB
    std::uint16_t frc = 0;
    std::uint16_t ocra = 0xFFFF;
    std::uint16_t ocrb = 0xFFFF;
    std::uint16_t ficr = 0;
    std::uint8_t frt_temp = 0;       // the byte buffer of the 16-bit timer registers
    std::uint32_t frt_prescale = 0;  // CPU cycles not yet counted
    std::uint8_t wtcsr = 0x18;       // bit 7 OVF, 6 WT/IT, 5 TME, 0-2 clock select
    std::uint8_t wtcnt = 0;
    std::uint8_t rstcsr = 0x1F;
    std::uint32_t wdt_prescale = 0;  // CPU cycles not yet counted
    std::uint8_t ccr = 0;
    std::uint8_t sbycr = 0;
    std::uint32_t bsc[8] = {};
    std::uint8_t cache[4096] = {};
};

void sh2_onchip_reset(Sh2OnChip& chip);

// What a register write asks of the machine: the DMA channels to try
// (bit k = channel k, in ascending order) without a DREQ.
struct Sh2OnChipWrite {
    std::uint8_t dma_try = 0;
};

// `address` is 0xFFFFFE00-0xFFFFFFFF; `size` 1, 2 or 4. A read can change the
// timer's byte buffer.
[[nodiscard]] std::uint32_t sh2_onchip_read(Sh2OnChip& chip, std::uint32_t address, int size);
[[nodiscard]] Sh2OnChipWrite sh2_onchip_write(Sh2OnChip& chip, std::uint32_t address,
                                              std::uint32_t value, int size);

// Runs the timers for `cycles` CPU cycles; true when a timer flag was raised.
[[nodiscard]] bool sh2_onchip_advance(Sh2OnChip& chip, std::uint32_t cycles);

// The memory a DMA transfer moves data through, and the words the DREQ FIFO
// holds when the transfer starts.
struct Sh2DmaBus {
    void* context = nullptr;
    std::uint32_t (*read)(void* context, std::uint32_t address, int size) = nullptr;
    void (*write)(void* context, std::uint32_t address, std::uint32_t value, int size) = nullptr;
    std::int32_t fifo_count = 0;
};

// Runs what channel `channel` may transfer now; `dreq` marks a request from
// a device. True when the transfer ended and set TE.
[[nodiscard]] bool sh2_dma_run(Sh2OnChip& chip, int channel, bool dreq, Sh2DmaBus const& bus);

// An interrupt request: level 1-15 (0 none) and its exception number.
struct Sh2Irq {
    std::uint8_t level = 0;
    std::uint8_t entry = 0;
};

// The 32X's own sources from the pending bits and the CPU's mask register.
[[nodiscard]] Sh2Irq sh2_mars_irq(std::uint8_t pending, std::uint16_t mask);
// Raises `irq` to the highest on-chip source that is strictly above it.
[[nodiscard]] Sh2Irq sh2_onchip_irq(Sh2OnChip const& chip, Sh2Irq irq);

}  // namespace quarvel
