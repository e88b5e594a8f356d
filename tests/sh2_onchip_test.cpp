/*
 * Checks the model of the processor's on-chip peripherals: register reads and writes by width, the
 * division unit, DMA, the free-running timer, the watchdog and the choice of interrupt source.
 * Each test builds its own chip, sets it up through register writes or by assigning fields, and
 * compares what reads back or what the fields hold. The DMA tests lend the chip a small flat
 * memory through two callbacks that count their calls, and the timer tests advance the chip by a
 * number of cycles. Most tests walk a table of named cases, with the name printed when a check
 * fails.
 */
#include "runtime/sh2_onchip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quarvel {
namespace {

constexpr std::uint32_t kBase = 0xFFFFFE00;

// Drops the result of the write. The test for CHCR and DMAOR calls sh2_onchip_write itself because
// it checks the dma_try it returns.
void write(Sh2OnChip& chip, std::uint32_t offset, std::uint32_t value, int size) {
    (void)sh2_onchip_write(chip, kBase + offset, value,
                           size);  // DMA requests are not under test here
}

std::uint32_t read(Sh2OnChip& chip, std::uint32_t offset, int size) {
    return sh2_onchip_read(chip, kBase + offset, size);
}

TEST(Sh2OnChip, ResetValues) {
    Sh2OnChip chip;
    // These fields are given other values first, so the checks below show that the reset sets them
    // and not just that a new chip starts that way.
    chip.ocra = 5;
    chip.cache[7] = 9;
    chip.wtcsr = 0;
    sh2_onchip_reset(chip);
    EXPECT_EQ(chip.ocra, 0xFFFF);
    EXPECT_EQ(chip.ocrb, 0xFFFF);
    EXPECT_EQ(read(chip, 0x80, 1), 0x18u);
    EXPECT_EQ(read(chip, 0x83, 1), 0x1Fu);
    EXPECT_EQ(chip.cache[7], 0);
    EXPECT_EQ(read(chip, 0x10, 1), 0x01u);  // TIER's bit 0 always reads 1
    EXPECT_EQ(read(chip, 0x17, 1), 0xE0u);
}

// Reading the counter's high byte, alone or as part of a word, copies the low byte to frt_temp,
// and a read of 0x13 returns that copy. After the word read of 0x1234, offset 0x13 still gives
// 0x34 although the counter has moved to 0x5678; reading 0x12 gives 0x56 and renews the copy, so
// 0x13 then gives 0x78.
TEST(Sh2OnChip, FrcReadLatchesTheLowByte) {
    Sh2OnChip chip;
    chip.frc = 0x1234;
    EXPECT_EQ(read(chip, 0x12, 2), 0x1234u);
    EXPECT_EQ(chip.frt_temp, 0x34);
    chip.frc = 0x5678;  // the counter moves between the two halves
    EXPECT_EQ(read(chip, 0x13, 1), 0x34u);
    EXPECT_EQ(read(chip, 0x12, 1), 0x56u);
    EXPECT_EQ(read(chip, 0x13, 1), 0x78u);
}

TEST(Sh2OnChip, OutputCompareBytePairsSelectedByTocr) {
    struct Case {
        char const* name;
        std::uint8_t tocr;
        std::uint16_t ocra, ocrb;
    };
    constexpr Case kCases[] = {{"tocr 0 writes ocra", 0x00, 0x1234, 0xFFFF},
                               {"tocr bit 4 writes ocrb", 0x10, 0xFFFF, 0x1234}};
    for (Case const& c : kCases) {
        Sh2OnChip chip;
        // Both compare registers share offsets 0x14 and 0x15, so the selection at 0x17 has to be
        // written before the bytes. The register not selected keeps its 0xFFFF, and the word read
        // at the end goes through the same selection.
        write(chip, 0x17, c.tocr, 1);
        write(chip, 0x14, 0x12, 1);
        write(chip, 0x15, 0x34, 1);
        EXPECT_EQ(chip.ocra, c.ocra) << c.name;
        EXPECT_EQ(chip.ocrb, c.ocrb) << c.name;
        EXPECT_EQ(read(chip, 0x14, 2), 0x1234u) << c.name;
    }
}

// For the flag bits, mask 0x8E, the result is the old value ANDed with the written one, while bit
// 0 takes the written bit. So 0x8E written with 0xFF becomes 0x8F, writing 0x08 to that leaves
// 0x08, and writing 0x0E over 0x00 leaves 0x00.
TEST(Sh2OnChip, FtcsrFlagsOnlyClear) {
    Sh2OnChip chip;
    chip.ftcsr = 0x8E;
    write(chip, 0x11, 0xFF, 1);  // writing ones keeps the flags and sets CCLRA
    EXPECT_EQ(chip.ftcsr, 0x8F);
    write(chip, 0x11, 0x08, 1);  // clears all but OCFA, and CCLRA
    EXPECT_EQ(chip.ftcsr, 0x08);
    write(chip, 0x11, 0x00, 1);
    EXPECT_EQ(chip.ftcsr, 0x00);
    write(chip, 0x11, 0x0E, 1);  // a flag cannot be set by software
    EXPECT_EQ(chip.ftcsr, 0x00);
}

TEST(Sh2OnChip, WatchdogKeyedWrites) {
    struct Case {
        char const* name;
        std::uint32_t offset;
        std::uint32_t value;
        int size;
        std::uint8_t wtcsr, wtcnt, rstcsr;
    };
    constexpr Case kCases[] = {
        {"key a5 writes wtcsr with bits 3-4 set", 0x80, 0xA520, 2, 0x38, 0x00, 0x1F},
        {"key 5a writes wtcnt", 0x80, 0x5A12, 2, 0x18, 0x12, 0x1F},
        {"other key does nothing", 0x80, 0x1234, 2, 0x18, 0x00, 0x1F},
        {"byte write does nothing", 0x80, 0xA5, 1, 0x18, 0x00, 0x1F},
        {"long write does nothing", 0x80, 0xA5205A12, 4, 0x18, 0x00, 0x1F},
        {"rstcsr takes any word", 0x82, 0x1240, 2, 0x18, 0x00, 0x5F},
    };
    // Writing and reading use different places. WTCSR and WTCNT are both written as a word at
    // 0x80, where the top byte picks the register, but read as bytes at 0x80 and 0x81. The word
    // 0xA520 stores 0x20 | 0x18 = 0x38, and 0x1240 written at 0x82 reads at 0x83 as 0x40 | 0x1F =
    // 0x5F.
    for (Case const& c : kCases) {
        Sh2OnChip chip;
        write(chip, c.offset, c.value, c.size);
        EXPECT_EQ(read(chip, 0x80, 1), c.wtcsr) << c.name;
        EXPECT_EQ(read(chip, 0x81, 1), c.wtcnt) << c.name;
        EXPECT_EQ(read(chip, 0x83, 1), c.rstcsr) << c.name;
    }
    Sh2OnChip chip;
    chip.wtcsr = 0x98;
    write(chip, 0x80, 0xA5FF, 2);  // OVF written as 1 stays
    EXPECT_EQ(chip.wtcsr, 0xFF);
    write(chip, 0x80, 0xA520, 2);  // written as 0 clears
    EXPECT_EQ(chip.wtcsr, 0x38);
}

TEST(Sh2OnChip, ByteRegisterBlocksReadBackInOrder) {
    Sh2OnChip chip;
    write(chip, 0x60, 0x0A00, 2);      // IPRB
    // Wide accesses are split over consecutive byte registers, high byte first, and may span two
    // registers: the long 0x11223344 at 0x62 fills VCRA with 0x1122 and VCRB with 0x3344. The long
    // read at 0x64 below starts in the middle of that write and joins VCRB and VCRC to 0x33444142.
    write(chip, 0x62, 0x11223344, 4);  // VCRA, VCRB
    write(chip, 0x66, 0x4142, 2);      // VCRC
    write(chip, 0x68, 0x4300, 2);      // VCRD
    write(chip, 0xE0, 0x0000, 2);      // ICR
    write(chip, 0xE2, 0x58406400, 4);  // IPRA, VCRWDT
    EXPECT_EQ(chip.iprb, 0x0A00);
    EXPECT_EQ(chip.vcra, 0x1122);
    EXPECT_EQ(chip.vcrb, 0x3344);
    EXPECT_EQ(chip.vcrc, 0x4142);
    EXPECT_EQ(chip.vcrd, 0x4300);
    EXPECT_EQ(chip.ipra, 0x5840);
    EXPECT_EQ(chip.vcrwdt, 0x6400);
    EXPECT_EQ(read(chip, 0x64, 4), 0x33444142u);
    EXPECT_EQ(read(chip, 0xE3, 1), 0x40u);
    write(chip, 0x92, 0xFF, 1);
    EXPECT_EQ(read(chip, 0x92, 1), 0xEFu);  // the purge bit does not stay
    write(chip, 0x05, 0xFF, 1);             // serial: ignored
    EXPECT_EQ(read(chip, 0x05, 1), 0u);
}

// Expected results of one 32-bit division: dvdnt is the quotient and dvdnth the remainder, or the
// clamped values when overflow is set.
struct DivCase {
    char const* name;
    std::uint32_t dvsr;
    std::uint32_t dividend;
    std::uint32_t dvdnt, dvdnth;
    bool overflow;
};

TEST(Sh2OnChip, Division32) {
    constexpr DivCase kCases[] = {
        {"positive", 7, 100, 14, 2, false},
        {"negative dividend truncates toward zero", 7, static_cast<std::uint32_t>(-100),
         static_cast<std::uint32_t>(-14), static_cast<std::uint32_t>(-2), false},
        {"negative divisor", static_cast<std::uint32_t>(-7), 100, static_cast<std::uint32_t>(-14),
         2, false},
        {"min by -1 overflows", 0xFFFFFFFF, 0x80000000, 0x80000000, 0xFFFFFFFF, true},
        {"positive by zero", 0, 5, 0x7FFFFFFF, 0, true},
        {"negative by zero", 0, static_cast<std::uint32_t>(-5), 0x80000000, 0xFFFFFFFF, true},
    };
    // Writing 0x104 starts the division, so the divisor has to be in place first. The remainder
    // takes the dividend's sign: -100 / 7 gives -14 and -2. In the overflow cases 0x110 holds the
    // sign of the dividend spread over 32 bits, so 5 by zero leaves 0 and -5 by zero leaves
    // 0xFFFFFFFF.
    for (DivCase const& c : kCases) {
        Sh2OnChip chip;
        write(chip, 0x100, c.dvsr, 4);
        write(chip, 0x104, c.dividend, 4);
        EXPECT_EQ(read(chip, 0x104, 4), c.dvdnt) << c.name;
        EXPECT_EQ(read(chip, 0x11C, 4), c.dvdnt) << c.name;  // DVDNTL alias
        EXPECT_EQ(read(chip, 0x110, 4), c.dvdnth) << c.name;
        EXPECT_EQ((read(chip, 0x108, 4) & 1) != 0, c.overflow) << c.name;
    }
}

TEST(Sh2OnChip, Division64) {
    struct Case {
        char const* name;
        std::uint32_t dvsr, high, low;
        std::uint32_t quotient, remainder;
        bool overflow;
    };
    constexpr Case kCases[] = {
        {"fits", 0x10000, 0x1, 0x00000005, 0x10000, 5, false},
        {"negative", 3, 0xFFFFFFFF, 0xFFFFFFF9, static_cast<std::uint32_t>(-2),
         static_cast<std::uint32_t>(-1), false},
        {"min by -1 saturates positive", 0xFFFFFFFF, 0x80000000, 0, 0x7FFFFFFF, 0x7FFFFFFF, true},
        {"quotient too large", 2, 0x10, 0, 0x7FFFFFFF, 0x7FFFFFFF, true},
        {"quotient too small", 2, 0xFFFFFFF0, 0, 0x80000000, 0x80000000, true},
        {"by zero negative", 0, 0x80000000, 0, 0x80000000, 0x80000000, true},
    };
    // Here the write to 0x114 starts the division, after the divisor and the high half. High 1 and
    // low 5 divided by 0x10000 give quotient 0x10000 and remainder 5. With high 0x10 the quotient
    // by 2 would be 0x800000000, too large for 32 signed bits, so quotient and remainder both
    // become 0x7FFFFFFF; a negative result clamps both to 0x80000000.
    for (Case const& c : kCases) {
        Sh2OnChip chip;
        write(chip, 0x100, c.dvsr, 4);
        write(chip, 0x110, c.high, 4);
        write(chip, 0x114, c.low, 4);
        EXPECT_EQ(chip.dvdnt, c.quotient) << c.name;
        EXPECT_EQ(chip.dvdntl, c.quotient) << c.name;
        EXPECT_EQ(chip.dvdnth, c.remainder) << c.name;
        EXPECT_EQ((chip.dvcr & 1) != 0, c.overflow) << c.name;
    }
    Sh2OnChip chip;
    chip.dvdnth = 7;
    write(chip, 0x11C, 0x1234, 4);  // the alias stores without dividing
    EXPECT_EQ(chip.dvdntl, 0x1234u);
    EXPECT_EQ(chip.dvdnth, 7u);
}

TEST(Sh2OnChip, WidthsOfLongRegisterWrites) {
    Sh2OnChip chip;
    write(chip, 0x100, 0xFFFE, 2);
    EXPECT_EQ(chip.dvsr, 0xFFFFFFFEu);  // the division unit sign-extends
    write(chip, 0x180, 0xFFFE, 2);
    EXPECT_EQ(chip.dma[0].sar, 0x0000FFFEu);
    write(chip, 0x184, 0xAB, 1);
    EXPECT_EQ(chip.dma[0].dar, 0xABu);
    // A narrow read picks its part by address, high part first: of 0x11223344, the word at 0x190
    // is 0x1122 and the byte at 0x193 is 0x44.
    chip.dma[1].sar = 0x11223344;
    EXPECT_EQ(read(chip, 0x190, 2), 0x1122u);
    EXPECT_EQ(read(chip, 0x192, 2), 0x3344u);
    EXPECT_EQ(read(chip, 0x190, 1), 0x11u);
    EXPECT_EQ(read(chip, 0x193, 1), 0x44u);
    // Registers keep different parts of a written long. The transfer count drops the top byte,
    // 0x1A8 keeps seven bits of 0xFF, 0x1E8 returns the value whole, and 0x1A4 stores nothing and
    // reads 0.
    write(chip, 0x198, 0xFF123456, 4);
    EXPECT_EQ(chip.dma[1].tcr, 0x123456u);
    write(chip, 0x1A8, 0xFF, 4);
    EXPECT_EQ(read(chip, 0x1A8, 4), 0x7Fu);
    write(chip, 0x1E8, 0xA55A0000, 4);
    EXPECT_EQ(read(chip, 0x1E8, 4), 0xA55A0000u);
    write(chip, 0x1A4, 0x55, 4);
    EXPECT_EQ(read(chip, 0x1A4, 4), 0u);
}

TEST(Sh2OnChip, ChcrAndDmaorWritesAskForDma) {
    Sh2OnChip chip;
    chip.dma[1].chcr = 2;
    Sh2OnChipWrite w = sh2_onchip_write(chip, kBase + 0x19C, 0x0001FFFF, 4);
    // dma_try is a mask of the channels to try. Channel 1's CHCR gives 2, DMAOR gives 3 because it
    // governs both channels, and a source address gives 0. TE starts out set here, since a write
    // can keep it or clear it.
    EXPECT_EQ(w.dma_try, 2);
    EXPECT_EQ(chip.dma[1].chcr, 0xFFFFu);  // TE kept, bits 16-31 dropped
    w = sh2_onchip_write(chip, kBase + 0x19C, 0x1, 4);
    EXPECT_EQ(chip.dma[1].chcr, 0x1u);  // TE cleared
    // Both status flags, bits 1 and 2, start set: writing 0xF keeps them, writing 0x1 clears them,
    // and the later write of 0x6 finds them clear and leaves 0.
    chip.dmaor = 6;
    w = sh2_onchip_write(chip, kBase + 0x1B0, 0xF, 4);
    EXPECT_EQ(w.dma_try, 3);
    EXPECT_EQ(chip.dmaor, 0xFu);
    w = sh2_onchip_write(chip, kBase + 0x1B0, 0x1, 4);
    EXPECT_EQ(chip.dmaor, 0x1u);
    w = sh2_onchip_write(chip, kBase + 0x1B0, 0x6, 4);
    EXPECT_EQ(chip.dmaor, 0x0u);  // NMIF and AE cannot be set
    w = sh2_onchip_write(chip, kBase + 0x180, 0x1, 4);
    EXPECT_EQ(w.dma_try, 0);
}

// A flat memory for DMA tests; reads of the FIFO address pop words.
struct DmaMemory {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x1000);
    std::vector<std::uint16_t> fifo;
    // Counts callback calls and not bytes, so one long is one read.
    int reads = 0;
    int writes = 0;
};

// Addresses wrap every 0x1000 bytes and bytes are joined big-endian. At the FIFO address one word
// is popped whatever the size, and an empty FIFO gives 0; both still count as a read.
std::uint32_t dma_read(void* context, std::uint32_t address, int size) {
    auto& m = *static_cast<DmaMemory*>(context);
    ++m.reads;
    if (address == 0x20004012) {
        if (m.fifo.empty()) return 0;
        std::uint16_t const v = m.fifo.front();
        m.fifo.erase(m.fifo.begin());
        return v;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | m.bytes[(address + static_cast<std::uint32_t>(i)) & 0xFFF];
    return v;
}

void dma_write(void* context, std::uint32_t address, std::uint32_t value, int size) {
    auto& m = *static_cast<DmaMemory*>(context);
    ++m.writes;
    for (int i = 0; i < size; ++i) {
        m.bytes[(address + static_cast<std::uint32_t>(i)) & 0xFFF] =
            static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
    }
}

TEST(Sh2OnChip, AutoRequestDmaCompletesInsideTheStart) {
    DmaMemory memory;
    for (int i = 0; i < 32; ++i)
        memory.bytes[0x100 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    Sh2OnChip chip;
    chip.dmaor = 1;
    // Source, destination, count and control. Eight longs are 32 bytes, so the addresses end at
    // 0x120 and 0x820. An auto-request channel needs no words on offer, so the bus's last member
    // can be 0, and the whole transfer is done when the call returns.
    chip.dma[0] = {0x100, 0x800, 8, 0, 0};
    chip.dma[0].chcr = 0x5A01;  // DM 1, SM 1, TS 2 (long), AR, DE
    Sh2DmaBus const bus{&memory, dma_read, dma_write, 0};
    EXPECT_TRUE(sh2_dma_run(chip, 0, false, bus));
    EXPECT_EQ(chip.dma[0].tcr, 0u);
    EXPECT_NE(chip.dma[0].chcr & 2, 0u);
    EXPECT_EQ(chip.dma[0].sar, 0x120u);
    EXPECT_EQ(chip.dma[0].dar, 0x820u);
    EXPECT_EQ(memory.reads, 8);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(memory.bytes[0x800 + static_cast<std::size_t>(i)], i + 1) << i;
    // A finished channel does nothing more until TE is cleared.
    EXPECT_FALSE(sh2_dma_run(chip, 0, false, bus));
    EXPECT_EQ(memory.reads, 8);
}

TEST(Sh2OnChip, DmaConditions) {
    struct Case {
        char const* name;
        std::uint32_t dmaor, chcr;
        bool dreq;
        bool moves;
    };
    constexpr Case kCases[] = {
        {"dreq channel ignores a start without request", 1, 0x5801, false, false},
        {"dreq channel runs on request", 1, 0x5801, true, true},
        {"dme clear", 0, 0x5A01, false, false},
        {"nmif set", 3, 0x5A01, false, false},
        {"ae set", 5, 0x5A01, false, false},
        {"de clear", 1, 0x5A00, false, false},
        {"te set", 1, 0x5A03, false, false},
    };
    // The two DREQ rows differ in the request alone. Each later row takes the auto-request setting
    // that completes in the test before and spoils one condition in DMAOR or CHCR. The source is
    // plain memory, so a read count above 0 is enough to show that the channel ran.
    for (Case const& c : kCases) {
        DmaMemory memory;
        memory.fifo = {1, 2, 3, 4};
        Sh2OnChip chip;
        chip.dmaor = c.dmaor;
        chip.dma[1] = {0x100, 0x800, 8, c.chcr, 0};
        (void)sh2_dma_run(chip, 1, c.dreq, Sh2DmaBus{&memory, dma_read, dma_write, 4});
        EXPECT_EQ(memory.reads > 0, c.moves) << c.name;
    }
}

TEST(Sh2OnChip, DreqChannelZeroMovesWhatTheFifoHolds) {
    DmaMemory memory;
    memory.fifo = {0x1111, 0x2222, 0x3333, 0x4444};
    Sh2OnChip chip;
    chip.dmaor = 1;
    // Word units from the FIFO's fixed address, as a driver reads it.
    chip.dma[0] = {0x20004012, 0x200, 16, 0x4401, 0};  // DM 1, SM 0, TS 1 (word), DE
    // The bus offers four words, so four of the sixteen move and the count stops at 12. The call
    // returns false because the channel has not finished. Bytes 0x200 to 0x207 of the destination
    // are filled.
    EXPECT_FALSE(sh2_dma_run(chip, 0, true, Sh2DmaBus{&memory, dma_read, dma_write, 4}));
    EXPECT_EQ(memory.reads, 4);
    EXPECT_EQ(chip.dma[0].tcr, 12u);
    EXPECT_EQ(memory.bytes[0x200], 0x11);
    EXPECT_EQ(memory.bytes[0x207], 0x44);
    chip.dma[0] = {0x100, 0x300, 16, 0x5801, 0};  // TS 2 (long)
    memory.reads = 0;
    (void)sh2_dma_run(chip, 0, true, Sh2DmaBus{&memory, dma_read, dma_write, 4});
    EXPECT_EQ(memory.reads, 2);  // four words are two longs
    memory.reads = 0;
    (void)sh2_dma_run(chip, 0, true, Sh2DmaBus{&memory, dma_read, dma_write, 1});
    EXPECT_EQ(memory.reads, 0);  // one word is less than a long
}

TEST(Sh2OnChip, SixteenByteUnits) {
    DmaMemory memory;
    Sh2OnChip chip;
    chip.dmaor = 1;
    // The count is in longs even for 16-byte units, so 8 means two units. The source steps up by
    // 32 bytes and the destination, counting down, ends at 0x800 - 32 = 0x7E0.
    chip.dma[1] = {0x100, 0x800, 8, 0x9E01, 0};  // DM 2, SM 1, TS 3, AR, DE
    EXPECT_TRUE(sh2_dma_run(chip, 1, false, Sh2DmaBus{&memory, dma_read, dma_write, 0}));
    EXPECT_EQ(memory.reads, 8);  // two units of four longs
    EXPECT_EQ(chip.dma[1].sar, 0x120u);
    EXPECT_EQ(chip.dma[1].dar, 0x800u - 32);
    // One request moves four units, that is 16 longs or 64 bytes: the count drops from 64 to 48
    // and the source goes from 0x100 to 0x140. The channel is not finished, so the call returns
    // false.
    chip.dma[1] = {0x100, 0x800, 64, 0x2C01, 0};  // DM 0, SM 2, TS 3, DREQ channel 1
    memory.reads = 0;
    EXPECT_FALSE(sh2_dma_run(chip, 1, true, Sh2DmaBus{&memory, dma_read, dma_write, 0}));
    EXPECT_EQ(memory.reads, 16);         // four units per request
    EXPECT_EQ(chip.dma[1].sar, 0x140u);  // the source moves up by 4 whatever SM's direction
    EXPECT_EQ(chip.dma[1].dar, 0x800u);
    EXPECT_EQ(chip.dma[1].tcr, 48u);
}

TEST(Sh2OnChip, FreeRunningTimer) {
    Sh2OnChip chip;
    // Cycles that do not fill a count stay in frt_prescale for the next call. The first two calls,
    // 7 and 1 cycles, make one count; 83 cycles then add ten counts and leave 3. At clock / 128,
    // 256 cycles add two more, 11 to 13.
    EXPECT_FALSE(sh2_onchip_advance(chip, 7));
    EXPECT_EQ(chip.frc, 0);
    EXPECT_FALSE(sh2_onchip_advance(chip, 1));  // the eighth cycle makes one count
    EXPECT_EQ(chip.frc, 1);
    EXPECT_EQ(chip.frt_prescale, 0u);
    (void)sh2_onchip_advance(chip, 8 * 10 + 3);
    EXPECT_EQ(chip.frc, 11);
    EXPECT_EQ(chip.frt_prescale, 3u);
    chip.tcr = 2;  // clock / 128
    chip.frt_prescale = 0;
    (void)sh2_onchip_advance(chip, 256);
    EXPECT_EQ(chip.frc, 13);
    chip.tcr = 3;  // external clock: not counted
    (void)sh2_onchip_advance(chip, 100000);
    EXPECT_EQ(chip.frc, 13);
}

TEST(Sh2OnChip, FreeRunningTimerCompareAndOverflow) {
    struct Case {
        char const* name;
        std::uint8_t cclra;
        std::uint16_t frc, ocra, ocrb;
        std::uint32_t counts;
        std::uint16_t frc_after;
        std::uint8_t flags;
    };
    constexpr Case kCases[] = {
        {"cclra returns to zero after 1000 counts", 1, 0, 99, 0xFFFF, 1000, 0, 0x08},
        {"cclra part way", 1, 0, 99, 0xFFFF, 150, 50, 0x08},
        {"cclra reaching a shows a", 1, 0, 99, 0xFFFF, 99, 99, 0x08},
        {"cclra at a clears on the next count", 1, 99, 99, 0xFFFF, 1, 0, 0x00},
        {"cclra at a matches a period later", 1, 99, 99, 0xFFFF, 100, 99, 0x08},
        {"no clear keeps counting past a", 0, 0, 99, 0xFFFF, 150, 150, 0x08},
        {"compare b", 0, 10, 0xFFFF, 20, 10, 20, 0x04},
        {"overflow", 0, 0xFFF0, 0x8000, 0x8000, 0x20, 0x10, 0x02},
        {"below both", 0, 0, 500, 600, 100, 100, 0x00},
        {"a full lap matches a", 0, 50, 40, 0x7000, 0x10000, 50, 0x0E},
    };
    // The clock select is 0, so counts * 8 cycles are exactly that many counts. With CCLRA the
    // period is OCRA + 1 = 100: 1000 counts end on 0 and 150 on 50. Starting on 99 is no new
    // match, so one count clears to 0 without a flag. Without CCLRA, 0xFFF0 plus 0x20 wraps to
    // 0x10 and sets the overflow flag, and a full lap passes both compare values and the overflow,
    // 0x0E.
    for (Case const& c : kCases) {
        Sh2OnChip chip;
        chip.ftcsr = c.cclra;
        chip.frc = c.frc;
        chip.ocra = c.ocra;
        chip.ocrb = c.ocrb;
        bool const raised = sh2_onchip_advance(chip, c.counts * 8);
        EXPECT_EQ(chip.frc, c.frc_after) << c.name;
        EXPECT_EQ(chip.ftcsr & 0x8E, c.flags) << c.name;
        EXPECT_EQ(raised, c.flags != 0) << c.name;
    }
}

TEST(Sh2OnChip, Watchdog) {
    Sh2OnChip chip;
    EXPECT_FALSE(sh2_onchip_advance(chip, 1000));  // TME clear: stopped
    EXPECT_EQ(chip.wtcnt, 0);
    chip.tcr = 3;                  // keep the FRT out of the result
    write(chip, 0x80, 0xA521, 2);  // TME, clock / 64
    // This stops one cycle short of the wrap, with the count at 255 and 63 cycles held over. The
    // next call spends one cycle on the wrap, which sets OVF, and 192 on three more counts.
    EXPECT_FALSE(sh2_onchip_advance(chip, 64 * 255 + 63));
    EXPECT_EQ(chip.wtcnt, 255);
    EXPECT_TRUE(sh2_onchip_advance(chip, 1 + 64 * 3));
    EXPECT_EQ(chip.wtcnt, 3);
    EXPECT_NE(chip.wtcsr & 0x80, 0);
    EXPECT_EQ(chip.wdt_prescale, 0u);
}

TEST(Sh2OnChip, InterruptSources) {
    // The first argument holds pending sources and the second their enables, but bit 4 gets
    // through with no enable set. The highest enabled bit wins: 0x0F with 0x05 leaves bits 0 and
    // 2, and bit 2 gives level 10.
    EXPECT_EQ(sh2_mars_irq(0x10, 0).level, 14);
    EXPECT_EQ(sh2_mars_irq(0x0F, 0x0F).entry, 70);
    EXPECT_EQ(sh2_mars_irq(0x0F, 0x05).level, 10);
    EXPECT_EQ(sh2_mars_irq(0x03, 0x03).entry, 68);
    EXPECT_EQ(sh2_mars_irq(0x01, 0x01).level, 6);
    EXPECT_EQ(sh2_mars_irq(0x0F, 0x00).level, 0);

    Sh2OnChip chip;
    // One level digit per source, and one vector byte each. VCRC holds two: its high byte, 0x44,
    // serves the capture flag and its low byte, 0x45, the compare flags.
    chip.ipra = 0x9A3B;  // division 9, DMA 10, WDT 3
    chip.iprb = 0x0B00;  // FRT 11
    chip.vcrdiv = 0x40;
    chip.dma[0].vcr = 0x41;
    chip.dma[1].vcr = 0x42;
    chip.vcrwdt = 0x4300;
    chip.vcrc = 0x4445;
    chip.vcrd = 0x4600;
    struct Case {
        char const* name;
        std::uint32_t dvcr, chcr0, chcr1;
        std::uint8_t wtcsr, ftcsr, tier;
        Sh2Irq start;
        std::uint8_t level, entry;
    };
    constexpr Case kCases[] = {
        {"none", 0, 0, 0, 0x18, 0, 0, {}, 0, 0},
        {"division", 3, 0, 0, 0x18, 0, 0, {}, 9, 0x40},
        {"division flag without enable", 1, 0, 0, 0x18, 0, 0, {}, 0, 0},
        {"dma 1", 0, 0, 6, 0x18, 0, 0, {}, 10, 0x42},
        {"dma 0 first", 0, 6, 6, 0x18, 0, 0, {}, 10, 0x41},
        {"wdt interval", 0, 0, 0, 0xB8, 0, 0, {}, 3, 0x43},
        {"wdt watchdog mode", 0, 0, 0, 0xF8, 0, 0, {}, 0, 0},
        {"frt compare", 0, 0, 0, 0x18, 0x08, 0x08, {}, 11, 0x45},
        {"frt capture first", 0, 0, 0, 0x18, 0x8A, 0x8A, {}, 11, 0x44},
        {"frt overflow", 0, 0, 0, 0x18, 0x02, 0x02, {}, 11, 0x46},
        {"frt flag not enabled", 0, 0, 0, 0x18, 0x02, 0x04, {}, 0, 0},
        {"frt beats dma", 0, 6, 0, 0x18, 0x02, 0x02, {}, 11, 0x46},
        {"equal level does not replace", 0, 6, 0, 0x18, 0, 0, {10, 69}, 10, 69},
        {"32x source above stays", 3, 0, 0, 0x18, 0x02, 0x02, {12, 70}, 12, 70},
    };
    // The chip is shared by all cases, so every status and enable register is set again each time.
    // irq starts from c.start, and a source replaces it just when its level is higher: DMA at 10
    // does not displace an incoming 10, while the timer at 11 would. The CHCR value 6 is the
    // finished flag together with its interrupt enable.
    for (Case const& c : kCases) {
        chip.dvcr = c.dvcr;
        chip.dma[0].chcr = c.chcr0;
        chip.dma[1].chcr = c.chcr1;
        chip.wtcsr = c.wtcsr;
        chip.ftcsr = c.ftcsr;
        chip.tier = c.tier;
        Sh2Irq const irq = sh2_onchip_irq(chip, c.start);
        EXPECT_EQ(irq.level, c.level) << c.name;
        EXPECT_EQ(irq.entry, c.entry) << c.name;
    }
}

}  // namespace
}  // namespace quarvel
