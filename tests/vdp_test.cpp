/*
 * Checks the emulated video chip by driving its control and data ports as a program would, then
 * reading its public state. Control words built by command and set_reg set registers, addresses
 * and DMA; data words go to VRAM, CRAM or VSRAM at an address that moves on by register 15. The
 * DMA tests compare the outcome with a simple model in the test, known source words, or a second
 * chip fed through the data port. Setup order matters: registers and the read callback come before
 * the command, whose second word can run a whole transfer. Later tests call the per-line functions
 * and watch the flags.
 */
#include "runtime/vdp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using quarvel::Vdp;

// The two command words that set up an access of `kind` at `address`.
// kind: the access code CD3..CD0 as the port table lists it.
void command(Vdp& vdp, std::uint8_t kind, std::uint16_t address, bool dma = false) {
    // The first word carries CD1-CD0 in bits 15-14 and address bits 13-0. A kind of 1 at address
    // 0x1234 gives 0x4000 | 0x1234 = 0x5234.
    std::uint16_t const first = static_cast<std::uint16_t>((kind & 3) << 14 | (address & 0x3FFF));
    // The second word has CD5-CD2 in bits 7-4 and address bits 15-14 in bits 1-0. The dma flag is
    // ORed into bit 7, the place of CD5, so callers pass the plain access kind and ask for DMA
    // separately.
    std::uint16_t const second =
        static_cast<std::uint16_t>((kind & 0x3C) << 2 | (dma ? 0x80 : 0) | address >> 14);
    // The first word only leaves a command pending; the second completes the code and address.
    // With DMA enabled, a bus transfer or a VRAM copy has already run when the second call
    // returns, while a fill still waits for its data word.
    vdp.write_ctrl(first);
    vdp.write_ctrl(second);
}

// Packs a register write into one control word: register 15 with 0x02 becomes 0x8F02. It must not
// follow a lone first command word, because the port would take it as the second word and leave
// the register alone.
void set_reg(Vdp& vdp, int reg, std::uint8_t value) {
    vdp.write_ctrl(static_cast<std::uint16_t>(0x8000 | reg << 8 | value));
}

// A separate chip per call keeps table cases from affecting each other. Several tests also rely on
// reset leaving zero in registers they do not set, such as the length in
// DmaOfLengthZeroMoves65536Words.
std::unique_ptr<Vdp> fresh() {
    auto vdp = std::make_unique<Vdp>();
    vdp->reset();
    return vdp;
}

// A 68000 bus for DMA: each word is its own address bits 1-16 plus a tag for
// the 128 KiB block, so the test can see where every word came from.
std::uint16_t address_word(void*, std::uint32_t address) {
    // Address 0xFF0000 lies in block 0x7F: 0x7F * 0x1111 is 0x8776F, and XORed with 0x7F8000 its
    // low 16 bits are 0xF76F. The cast drops everything above them.
    return static_cast<std::uint16_t>((address >> 1) ^ (address >> 17) * 0x1111);
}

TEST(VdpTest, RegisterWritesTakeTheLowByteAndClearTheCode) {
    auto vdp = fresh();
    // A nonzero code is planted by hand, so the zero expected at the end has to come from the
    // register writes.
    vdp->code = 0x21;
    set_reg(*vdp, 15, 0x02);
    set_reg(*vdp, 23, 0x7F);
    set_reg(*vdp, 24, 0x55);  // registers 24-31 are never written
    set_reg(*vdp, 31, 0x66);
    EXPECT_EQ(vdp->regs[15], 0x02);
    EXPECT_EQ(vdp->regs[23], 0x7F);
    EXPECT_EQ(vdp->regs[24], 0);
    EXPECT_EQ(vdp->regs[31], 0);
    EXPECT_EQ(vdp->code, 0);
    EXPECT_FALSE(vdp->ctrl_pending);
}

TEST(VdpTest, AnyWordAfterAFirstCommandWordIsTheSecondWord) {
    auto vdp = fresh();
    vdp->write_ctrl(0x4000 | 0x1234);  // VRAM write, first word
    EXPECT_TRUE(vdp->ctrl_pending);
    EXPECT_EQ(vdp->ctrl_first, 0x5234);
    vdp->write_ctrl(0x8F03);  // looks like a register write, is the second word
    EXPECT_FALSE(vdp->ctrl_pending);
    // Taken as a register write, 0x8F03 would have put 3 here.
    EXPECT_EQ(vdp->regs[15], 0);
    // Bits 7-4 of 0x8F03 give CD5-CD2 = 0, bits 1-0 give address bits 15-14.
    EXPECT_EQ(vdp->address, 0xD234);
    // The low code bits come from the first word: 0x5234 >> 14 is 1.
    EXPECT_EQ(vdp->code, 0x01);
}

TEST(VdpTest, PortAccessesCancelAHalfWrittenCommand) {
    struct Case {
        char const* name;
        void (*access)(Vdp&);
    };
    // Lambdas without captures convert to plain function pointers, which lets the table be
    // constexpr.
    constexpr Case kCases[] = {
        {"data write", [](Vdp& v) { v.write_data(0); }},
        {"data read", [](Vdp& v) { (void)v.read_data(); }},
        {"status read", [](Vdp& v) { (void)v.read_status(false); }},
    };
    for (Case const& c : kCases) {
        auto vdp = fresh();
        vdp->write_ctrl(0x4000);
        ASSERT_TRUE(vdp->ctrl_pending) << c.name;
        c.access(*vdp);
        EXPECT_FALSE(vdp->ctrl_pending) << c.name;
        // If the first word were still pending, 0x8F04 would be used up as a second word and
        // register 15 would not change.
        set_reg(*vdp, 15, 0x04);  // taken as a register write again
        EXPECT_EQ(vdp->regs[15], 0x04) << c.name;
    }
}

// Writes one word and reads it back through a second command for the same address, so where the
// write left the address does not matter. VRAM works on aligned pairs: 0xBEEF written at 0x1235
// puts 0xBE there and 0xEF at 0x1234, and the read returns the pair in memory order, 0xEFBE.
TEST(VdpTest, DataPortStoresAndReadsByAccessCode) {
    struct Case {
        char const* name;
        std::uint8_t write_kind;
        std::uint8_t read_kind;
        std::uint16_t address;
        std::uint16_t written;
        std::uint16_t read_back;
    };
    // Colour and scroll entries are two bytes apart, so the index is the address halved: 0x0082 is
    // entry 65, which wraps to 1, and 0x004E is entry 39, the last VSRAM cell. The rows that write
    // 0xFFFF show which bits are kept.
    constexpr Case kCases[] = {
        {"vram word", Vdp::kVramWrite, Vdp::kVramRead, 0x1234, 0xBEEF, 0xBEEF},
        {"vram odd address swaps bytes", Vdp::kVramWrite, Vdp::kVramRead, 0x1235, 0xBEEF, 0xEFBE},
        {"vram top bits", Vdp::kVramWrite, Vdp::kVramRead, 0xFFFE, 0x1357, 0x1357},
        {"cram masked to 9 bits", Vdp::kCramWrite, Vdp::kCramRead, 0x0010, 0xFFFF, 0x0EEE},
        {"cram wraps at 64 entries", Vdp::kCramWrite, Vdp::kCramRead, 0x0082, 0x0246, 0x0246},
        {"vsram masked to 11 bits", Vdp::kVsramWrite, Vdp::kVsramRead, 0x0004, 0xFFFF, 0x07FF},
        {"vsram last entry", Vdp::kVsramWrite, Vdp::kVsramRead, 0x004E, 0x0123, 0x0123},
    };
    for (Case const& c : kCases) {
        auto vdp = fresh();
        command(*vdp, c.write_kind, c.address);
        vdp->write_data(c.written);
        command(*vdp, c.read_kind, c.address);
        EXPECT_EQ(vdp->read_data(), c.read_back) << c.name;
    }
}

TEST(VdpTest, VsramBeyondFortyEntriesIsDroppedOnWriteAndWrapsOnRead) {
    auto vdp = fresh();
    command(*vdp, Vdp::kVsramWrite, 0x0000);
    vdp->write_data(0x0111);
    command(*vdp, Vdp::kVsramWrite, 2 * 40);  // index 40
    vdp->write_data(0x0222);
    // Entry 0 keeps the first word, which proves that the write to index 40 was dropped and not
    // wrapped onto it.
    EXPECT_EQ(vdp->vsram[0], 0x0111);
    command(*vdp, Vdp::kVsramRead, 2 * 40);  // reads index 0
    EXPECT_EQ(vdp->read_data(), 0x0111);
}

TEST(VdpTest, AddressAdvancesByTheIncrementAndWrapsAt16Bits) {
    auto vdp = fresh();
    set_reg(*vdp, 15, 0x04);
    command(*vdp, Vdp::kVramWrite, 0xFFFC);
    vdp->write_data(0x1122);
    vdp->write_data(0x3344);
    // 0xFFFC + 4 wraps to 0, where the second word lands, and the next step leaves 4.
    EXPECT_EQ(vdp->address, 0x0004);
    EXPECT_EQ(vdp->vram[0xFFFC], 0x11);
    EXPECT_EQ(vdp->vram[0xFFFD], 0x22);
    EXPECT_EQ(vdp->vram[0x0000], 0x33);
    EXPECT_EQ(vdp->vram[0x0001], 0x44);
}

// A register write clears the access code but leaves the address alone, so the data write has no
// target memory and still moves on from 0x0100.
TEST(VdpTest, AfterARegisterWriteADataWriteStoresNothing) {
    auto vdp = fresh();
    set_reg(*vdp, 15, 0x02);
    command(*vdp, Vdp::kVramWrite, 0x0100);
    set_reg(*vdp, 1, 0x44);  // clears the code
    vdp->write_data(0xABCD);
    EXPECT_EQ(vdp->vram[0x0100], 0);
    EXPECT_EQ(vdp->vram[0x0101], 0);
    EXPECT_EQ(vdp->address, 0x0102);  // the address still advances
}

TEST(VdpTest, Dma68kCopiesWordsAndOwesCyclesByDisplayState) {
    struct Case {
        char const* name;
        std::uint8_t reg1;
        bool in_vblank;
        std::int32_t stall;
    };
    // Bit 6 of register 1 turns the display on and bit 4 enables DMA. A word costs 27 cycles in
    // active display but 3 in vertical blank or with the display off, so 100 words owe 2700 or
    // 300.
    constexpr Case kCases[] = {
        {"active display", 0x54, false, 2700},
        {"vertical blank", 0x54, true, 300},
        {"display off", 0x14, false, 300},
    };
    for (Case const& c : kCases) {
        auto vdp = fresh();
        // The callback must be installed before the command, which runs the transfer to its end.
        vdp->dma_read = &address_word;
        vdp->in_vblank = c.in_vblank;
        set_reg(*vdp, 1, c.reg1);
        set_reg(*vdp, 15, 0x02);
        set_reg(*vdp, 19, 100);
        set_reg(*vdp, 20, 0);
        // Registers 21-23 hold the source as a word address, low byte first: 0x7F8000 doubled is
        // 0xFF0000. Bit 7 of register 23 is clear, which selects a transfer from the 68000 bus.
        set_reg(*vdp, 21, 0x00);  // source 0xFF0000
        set_reg(*vdp, 22, 0x80);
        set_reg(*vdp, 23, 0x7F);
        command(*vdp, Vdp::kVramWrite, 0x2000, true);
        EXPECT_EQ(vdp->dma_stall, c.stall) << c.name;
        for (std::uint32_t i = 0; i < 100; ++i) {
            std::uint16_t const expected = address_word(nullptr, 0xFF0000 + 2 * i);
            std::uint32_t const at = 0x2000 + 2 * i;
            ASSERT_EQ(vdp->vram[at] << 8 | vdp->vram[at + 1], expected) << c.name << " word " << i;
        }
        // The byte just after the last word must stay untouched, which catches a transfer one word
        // too long.
        EXPECT_EQ(vdp->vram[0x2000 + 200], 0) << c.name;
        // The registers show the finished state: the length has counted down to 0 and the source
        // has gone up by 100 words, which fits in register 21 without a carry.
        EXPECT_EQ(vdp->regs[19], 0) << c.name;
        EXPECT_EQ(vdp->regs[20], 0) << c.name;
        EXPECT_EQ(vdp->regs[21], 100) << c.name;
        EXPECT_EQ(vdp->regs[22], 0x80) << c.name;
        EXPECT_EQ(vdp->regs[23], 0x7F) << c.name;
        EXPECT_EQ(vdp->code & Vdp::kDmaRequest, 0) << c.name;
        EXPECT_EQ(vdp->address, 0x2000 + 200) << c.name;
    }
}

TEST(VdpTest, Dma68kSourceWrapsInsideIts128KiBBlock) {
    auto vdp = fresh();
    vdp->dma_read = &address_word;
    set_reg(*vdp, 1, 0x14);
    set_reg(*vdp, 15, 0x02);
    set_reg(*vdp, 19, 4);
    set_reg(*vdp, 21, 0xFE);  // source 0x23FFFC: two words left in the block
    set_reg(*vdp, 22, 0xFF);
    set_reg(*vdp, 23, 0x11);
    command(*vdp, Vdp::kVramWrite, 0x0000, true);
    // The last two words come from the start of the same block, not from 0x240000. The block tag
    // tells them apart: 0x220000 yields 0x2221, while 0x240000 would yield 0x3332.
    std::uint32_t const sources[4] = {0x23FFFC, 0x23FFFE, 0x220000, 0x220002};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vdp->vram[2 * i] << 8 | vdp->vram[2 * i + 1], address_word(nullptr, sources[i]))
            << i;
    }
    // Only the low 16 bits of the word address count up. The carry does not reach register 23,
    // which selects the block.
    EXPECT_EQ(vdp->regs[23], 0x11);
    EXPECT_EQ(vdp->regs[21], 0x02);  // 0xFFFE + 4 wraps to 0x0002
    EXPECT_EQ(vdp->regs[22], 0x00);
}

// A DMA to VRAM stores each word as a data-port write of it would, at odd
// addresses, odd and zero increments and across the end of VRAM too.
TEST(VdpTest, Dma68kToVramStoresAsDataPortWritesDo) {
    struct Case {
        char const* name;
        std::uint16_t address;
        std::uint8_t increment;
        std::uint16_t words;
    };
    // Forty steps of 3 from 0xFFF1 end at 0x0069. With increment 0 all five words land on 0x0100
    // and 0x0101, so the last one remains. The final row passes the end of VRAM three times.
    constexpr Case kCases[] = {
        {"odd address", 0x1235, 0x02, 50},
        {"odd increment across the end", 0xFFF1, 0x03, 40},
        {"increment 0", 0x0101, 0x00, 5},
        {"many wraps", 0x8001, 0x81, 1500},
    };
    for (Case const& c : kCases) {
        auto dma = fresh();
        dma->dma_read = &address_word;
        set_reg(*dma, 1, 0x54);
        set_reg(*dma, 15, c.increment);
        // A length of 1500 is 0x05DC, so register 19 gets 0xDC and register 20 gets 0x05.
        set_reg(*dma, 19, static_cast<std::uint8_t>(c.words));
        set_reg(*dma, 20, static_cast<std::uint8_t>(c.words >> 8));
        set_reg(*dma, 21, 0x10);  // source 0x020020
        set_reg(*dma, 23, 0x01);
        command(*dma, Vdp::kVramWrite, c.address, true);

        // The second chip is the yardstick: same increment and start address, but no DMA flag, and
        // the same words written one at a time. The longest run reads 3000 bytes and stays inside
        // the source block, so the loop needs no source wrap.
        auto port = fresh();
        set_reg(*port, 15, c.increment);
        command(*port, Vdp::kVramWrite, c.address);
        for (std::uint32_t i = 0; i < c.words; ++i)
            port->write_data(address_word(nullptr, 0x020020 + 2 * i));
        EXPECT_EQ(dma->address, port->address) << c.name;
        // All of VRAM is compared, so a stray store outside the target range shows too.
        for (std::uint32_t at = 0; at < 0x10000; ++at)
            ASSERT_EQ(dma->vram[at], port->vram[at]) << c.name << " byte " << at;
    }
}

// Registers 19 and 20 are left at 0, which stands for 0x10000 words. With increment 2 the transfer
// passes over the 64 CRAM entries 1024 times.
TEST(VdpTest, DmaOfLengthZeroMoves65536Words) {
    auto vdp = fresh();
    vdp->dma_read = [](void*, std::uint32_t) -> std::uint16_t { return 0x0246; };
    set_reg(*vdp, 1, 0x14);
    set_reg(*vdp, 15, 0x02);
    set_reg(*vdp, 21, 0x34);
    set_reg(*vdp, 22, 0x12);
    command(*vdp, Vdp::kCramWrite, 0x0000, true);
    // The display is off, so each word costs 3 cycles, 196608 in all.
    EXPECT_EQ(vdp->dma_stall, 0x10000 * 3);
    EXPECT_EQ(vdp->regs[21], 0x34);  // advanced by 0x10000, modulo 0x10000
    EXPECT_EQ(vdp->regs[22], 0x12);
    EXPECT_EQ(vdp->dma_length(), 0x10000u);
    EXPECT_EQ(vdp->cram[63], 0x0246);
}

TEST(VdpTest, DmaIsIgnoredWhileDisabled) {
    auto vdp = fresh();
    int reads = 0;
    // The chip hands dma_context to the callback as its first argument, which lets a lambda
    // without captures count its calls.
    vdp->dma_context = &reads;
    vdp->dma_read = [](void* context, std::uint32_t) -> std::uint16_t {
        ++*static_cast<int*>(context);
        return 0xFFFF;
    };
    set_reg(*vdp, 1, 0x40);  // display on, DMA off
    set_reg(*vdp, 19, 10);
    command(*vdp, Vdp::kVramWrite, 0x0000, true);
    EXPECT_EQ(reads, 0);
    // With DMA disabled the request bit stays set in the code and the length is not used up; only
    // a transfer that runs clears them.
    EXPECT_EQ(vdp->code & Vdp::kDmaRequest, Vdp::kDmaRequest);
    EXPECT_EQ(vdp->regs[19], 10);
    EXPECT_EQ(vdp->dma_stall, 0);
}

TEST(VdpTest, VramFillStoresTheWordThenTheHighByteOnEveryStep) {
    struct Case {
        char const* name;
        std::uint16_t address;
        std::uint8_t increment;
        std::uint16_t length;  // register value; 0 means 0x10000
    };
    constexpr Case kCases[] = {
        {"short fill", 0x4000, 1, 16},
        {"odd start", 0x4001, 2, 9},
        {"zero increment", 0x1000, 0, 300},
        {"whole vram", 0x0000, 1, 0},
        {"wrapping", 0xFFF0, 3, 200},
        {"increment 128", 0x0102, 128, 0},
        {"increment 1 from odd", 0x4001, 1, 9},
        {"increment 1 one step", 0x4000, 1, 1},
        {"increment 1 wrapping", 0xFFF7, 1, 20},
        {"increment 1 whole vram from odd", 0x1235, 1, 0},
    };
    for (Case const& c : kCases) {
        auto vdp = fresh();
        set_reg(*vdp, 1, 0x14);
        set_reg(*vdp, 15, c.increment);
        set_reg(*vdp, 19, static_cast<std::uint8_t>(c.length));
        set_reg(*vdp, 20, static_cast<std::uint8_t>(c.length >> 8));
        set_reg(*vdp, 23, 0x80);
        command(*vdp, Vdp::kVramWrite, c.address, true);
        // The command moves nothing by itself. It arms the fill, and the next data write supplies
        // the value and runs the fill to its end.
        EXPECT_TRUE(vdp->fill_pending) << c.name;
        vdp->write_data(0xA55A);

        std::vector<std::uint8_t> expected(0x10000, 0);
        // The data word is first stored like any other write: high byte at the address, low byte
        // at the other half of its pair.
        expected[c.address] = 0xA5;
        expected[c.address ^ 1] = 0x5A;
        std::uint32_t const steps = c.length == 0 ? 0x10000 : c.length;
        std::uint32_t at = c.address;
        // Each step moves the address first and then stores the high byte at the other half of the
        // pair. In the short fill the address visits 0x4001 to 0x4010, so the stores go to 0x4000,
        // 0x4003, 0x4002 and on to 0x4011. That leaves 0x5A at 0x4001 and never writes 0x4010.
        for (std::uint32_t k = 0; k < steps; ++k) {
            at = (at + c.increment) & 0xFFFF;
            expected[at ^ 1] = 0xA5;
        }
        // The address moves once more after the last store, so 16 steps from 0x4000 end at 0x4011.
        at = (at + c.increment) & 0xFFFF;
        for (std::uint32_t i = 0; i < 0x10000; ++i) {
            ASSERT_EQ(vdp->vram[i], expected[i]) << c.name << " at " << i;
        }
        EXPECT_EQ(static_cast<std::uint32_t>(vdp->address), at) << c.name;
        EXPECT_FALSE(vdp->fill_pending) << c.name;
        EXPECT_EQ(vdp->dma_length(), 0x10000u) << c.name;  // the length reads 0
        // A fill takes nothing from a source, yet the source registers go up by one per step. They
        // start at 0, so they end as the step count modulo 0x10000.
        EXPECT_EQ(vdp->regs[21] | vdp->regs[22] << 8, static_cast<int>(steps & 0xFFFF)) << c.name;
        EXPECT_EQ(vdp->code & Vdp::kDmaRequest, 0) << c.name;
    }
}

TEST(VdpTest, VramCopyMovesBytesForwardOneByOne) {
    struct Case {
        char const* name;
        std::uint16_t source, destination;
        std::uint8_t increment;
        std::uint16_t length;  // register value; 0 means 0x10000
    };
    constexpr Case kCases[] = {
        {"apart", 0x3000, 0x5001, 1, 8},
        {"apart, increment 2", 0x3000, 0x5001, 2, 8},
        {"destination one ahead repeats a byte", 0x2000, 0x2001, 1, 300},
        {"destination three ahead repeats three", 0x2000, 0x2003, 1, 0},
        {"destination behind", 0x2005, 0x2000, 1, 4000},
        {"same place", 0x1000, 0x1000, 1, 0},
        {"source wraps", 0xFF00, 0x8000, 1, 0x300},
        {"destination wraps", 0x8000, 0xFFF0, 1, 0x300},
        {"both wrap, overlapping", 0xFFF0, 0xFFF8, 1, 0},
        {"whole vram, far ahead", 0x0000, 0x9000, 1, 0},
        {"increment 3 overlapping", 0x2000, 0x2002, 3, 5000},
    };
    for (Case const& c : kCases) {
        auto vdp = fresh();
        // The fixed seed gives the same scrambled memory on every run, so a byte taken from the
        // wrong place is likely to differ. Unsigned arithmetic makes the overflow in the product
        // well defined.
        std::uint32_t seed = 12345;
        for (auto& byte : vdp->vram) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(seed >> 16);
        }
        // This snapshot has to be taken before the command, since the copy changes VRAM in place.
        std::vector<std::uint8_t> expected(std::begin(vdp->vram), std::end(vdp->vram));
        std::uint32_t const steps = c.length == 0 ? 0x10000 : c.length;
        std::uint32_t from = c.source;
        std::uint32_t to = c.destination;
        // The model reads from the array it is writing, so an overlap feeds on itself. With the
        // destination one ahead, the byte at 0x2000 goes to 0x2001, is read from there for 0x2002,
        // and after 300 steps fills everything up to 0x212C. A bulk move that preserved the source
        // would fail here.
        for (std::uint32_t i = 0; i < steps; ++i) {
            // Unlike the fill, the copy uses the destination as it stands, without switching to
            // the other half of the pair.
            expected[to] = expected[from & 0xFFFF];
            from += 1;
            to = (to + c.increment) & 0xFFFF;
        }
        set_reg(*vdp, 1, 0x14);
        set_reg(*vdp, 15, c.increment);
        set_reg(*vdp, 19, static_cast<std::uint8_t>(c.length));
        set_reg(*vdp, 20, static_cast<std::uint8_t>(c.length >> 8));
        set_reg(*vdp, 21, static_cast<std::uint8_t>(c.source));
        set_reg(*vdp, 22, static_cast<std::uint8_t>(c.source >> 8));
        // Both top bits set select the copy. Registers 21 and 22 then hold a byte address in VRAM,
        // not half of one as for a bus transfer.
        set_reg(*vdp, 23, 0xC0);
        // The copy needs no data word, so it is complete when this call returns.
        command(*vdp, Vdp::kVramRead, c.destination, true);
        for (std::uint32_t i = 0; i < 0x10000; ++i)
            ASSERT_EQ(vdp->vram[i], expected[i]) << c.name << " at " << i;
        EXPECT_EQ(static_cast<std::uint32_t>(vdp->address), to) << c.name;
        EXPECT_EQ(vdp->regs[21] | vdp->regs[22] << 8, static_cast<int>(from & 0xFFFF)) << c.name;
        EXPECT_EQ(vdp->regs[19], 0) << c.name;
        EXPECT_EQ(vdp->regs[20], 0) << c.name;
        EXPECT_EQ(vdp->dma_stall, 0) << c.name;
        EXPECT_EQ(vdp->code & Vdp::kDmaRequest, 0) << c.name;
    }
}

TEST(VdpTest, CramAndVsramFillsStoreTheMaskedWordOnEveryStep) {
    struct Case {
        char const* name;
        std::uint8_t kind;
        std::uint16_t address;
        std::uint8_t increment;
        std::uint16_t length;
    };
    // Increment 6 skips three entries at a time, and since 3 and 64 share no factor the
    // full-length fill reaches all of CRAM. Increment 4 visits even VSRAM indexes, and those from
    // 40 to 62 have no cell.
    constexpr Case kCases[] = {
        {"cram by words", Vdp::kCramWrite, 0x0004, 2, 10},
        {"cram wraps many times", Vdp::kCramWrite, 0x0010, 6, 0},
        {"cram zero increment", Vdp::kCramWrite, 0x0010, 0, 500},
        {"vsram skips the missing cells", Vdp::kVsramWrite, 0x0000, 4, 100},
    };
    for (Case const& c : kCases) {
        auto vdp = fresh();
        std::vector<std::uint16_t> cram(64, 0);
        std::vector<std::uint16_t> vsram(40, 0);
        std::uint16_t const word = 0xFFFF;
        auto store = [&](std::uint32_t at) {
            std::uint32_t const index = (at >> 1) & 63;
            if (c.kind == Vdp::kCramWrite) cram[index] = word & 0x0EEE;
            if (c.kind == Vdp::kVsramWrite && index < 40) vsram[index] = word & 0x07FF;
        };
        std::uint32_t at = c.address;
        store(at);  // the data word itself
        std::uint32_t const steps = c.length == 0 ? 0x10000 : c.length;
        // The extra pass moves the address without storing, so the first row ends at 4 + 11 * 2 =
        // 0x1A.
        for (std::uint32_t k = 0; k <= steps; ++k) {
            at = (at + c.increment) & 0xFFFF;
            if (k < steps) store(at);
        }
        set_reg(*vdp, 1, 0x14);
        set_reg(*vdp, 15, c.increment);
        set_reg(*vdp, 19, static_cast<std::uint8_t>(c.length));
        set_reg(*vdp, 20, static_cast<std::uint8_t>(c.length >> 8));
        set_reg(*vdp, 23, 0x80);
        command(*vdp, c.kind, c.address, true);
        vdp->write_data(word);
        // Both memories are checked in each case, so a fill that spilled from one into the other
        // would fail.
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(vdp->cram[i], cram[static_cast<std::size_t>(i)]) << c.name << " cram " << i;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(vdp->vsram[i], vsram[static_cast<std::size_t>(i)])
                << c.name << " vsram " << i;
        EXPECT_EQ(static_cast<std::uint32_t>(vdp->address), at) << c.name;
    }
}

TEST(VdpTest, HvCounterSkipsLikeTheWideModeAndTheVerticalCountJumps) {
    struct Case {
        int line;
        int clock;
        std::uint16_t hv;
    };
    constexpr Case kCases[] = {
        {0, 0, 0x0000},     {0, 1490, 0x00B6}, {0, 1491, 0x00E4}, {0, 3419, 0x00FF},
        {17, 1000, 0x117A}, {234, 0, 0xEA00},  {235, 0, 0xE500},  {261, 3419, 0xFFFF},
    };
    auto vdp = fresh();
    for (Case const& c : kCases) {
        EXPECT_EQ(vdp->read_hv(c.line, c.clock), c.hv) << "line " << c.line << " clock " << c.clock;
    }
}

TEST(VdpTest, StatusWordReportsFlagsAndClearsTheSpriteFlags) {
    auto vdp = fresh();
    EXPECT_EQ(vdp->read_status(false), 0x3608);  // display off reads as blanking
    set_reg(*vdp, 1, 0x40);
    EXPECT_EQ(vdp->read_status(false), 0x3600);
    EXPECT_EQ(vdp->read_status(true), 0x3604);
    vdp->vint_pending = true;
    vdp->sprite_overflow = true;
    vdp->sprite_collision = true;
    vdp->odd_frame = true;
    vdp->in_vblank = true;
    // Over the base 0x3600 the flags add 0x80 for the vertical interrupt, 0x40 overflow, 0x20
    // collision, 0x10 odd frame and 0x08 blanking.
    EXPECT_EQ(vdp->read_status(false), 0x36F8);
    EXPECT_TRUE(vdp->vint_pending);
    // The previous read cleared overflow and collision, 0x60 together, and left the other three
    // flags standing.
    EXPECT_EQ(vdp->read_status(false), 0x3698);
}

// The sprite flags a line sets stay set through every later line, drawn or
// with its status alone made, and through the line bookkeeping: only a status
// read clears them. Line 0 holds the sprites; lines 8 to 40 hold none.
TEST(VdpTest, SpriteFlagsHoldUntilAStatusRead) {
    enum class Sprites { Overlapping, TwentyOne, Both };
    struct Case {
        char const* name;
        Sprites sprites;
        bool drawn;          // later lines drawn, else their status alone made
        std::uint16_t bits;  // status bits 6 (overflow) and 5 (collision)
    };
    constexpr Case kCases[] = {
        {"a collision, drawn lines", Sprites::Overlapping, true, 0x20},
        {"a collision, status-only lines", Sprites::Overlapping, false, 0x20},
        {"an overflow, drawn lines", Sprites::TwentyOne, true, 0x40},
        {"an overflow, status-only lines", Sprites::TwentyOne, false, 0x40},
        {"both, drawn lines", Sprites::Both, true, 0x60},
        {"both, status-only lines", Sprites::Both, false, 0x60},
    };
    constexpr std::uint32_t kTable = 0xA800;
    constexpr int kMargin = 16;
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        auto vdp = fresh();
        set_reg(*vdp, 1, 0x40);  // display on
        // The table base goes into register 5 in units of 512 bytes: 0xA800 >> 9 is 0x54.
        set_reg(*vdp, 5, kTable >> 9);
        set_reg(*vdp, 12, 0x81);  // H40
        set_reg(*vdp, 16, 0x01);
        for (int i = 32; i < 64; ++i) vdp->vram[i] = 0x66;  // tile 1, solid
        // 1 x 1 sprites on line 0: two at x 40, or 21 apart from each other
        // (the first two of them at x 40 for both flags).
        int const n = c.sprites == Sprites::Overlapping ? 2 : 21;
        // Twenty-one sprites are one more than an H40 line can hold, which raises overflow. Spaced
        // 10 apart and 8 wide they do not touch, so collision comes only from the pair placed at x
        // 40.
        for (int e = 0; e < n; ++e) {
            int const x = c.sprites == Sprites::Overlapping || (c.sprites == Sprites::Both && e < 2)
                              ? 40
                              : 60 + 10 * e;
            // An entry holds the vertical position, the size with the link, the tile and the
            // horizontal position. Both positions are offset by 128. Each link names the next
            // entry, and 0 ends the list.
            std::uint16_t const words[4] = {128, static_cast<std::uint16_t>(e + 1 < n ? e + 1 : 0),
                                            0x0001, static_cast<std::uint16_t>(128 + x)};
            for (int k = 0; k < 4; ++k) {
                vdp->vram[kTable + 8 * e + 2 * k] = static_cast<std::uint8_t>(words[k] >> 8);
                vdp->vram[kTable + 8 * e + 2 * k + 1] = static_cast<std::uint8_t>(words[k]);
            }
        }
        auto const line = [&](int y) {
            vdp->on_line_start(y, 224);
            if (c.drawn) {
                std::uint8_t index[quarvel::kVdpLineMax];
                std::uint32_t argb[quarvel::kVdpLineMax];
                std::uint8_t flags[quarvel::kVdpLineMax];
                (void)vdp->render_line_indexed(y, index, argb, flags, kMargin);
            } else {
                quarvel::vdp_line_status(*vdp, vdp->screen(), y, kMargin);
            }
        };
        line(0);
        for (int y = 8; y <= 40; ++y) line(y);
        // The fields are checked before read_status, because that read clears them.
        EXPECT_EQ(vdp->sprite_overflow, (c.bits & 0x40) != 0);
        EXPECT_EQ(vdp->sprite_collision, (c.bits & 0x20) != 0);
        EXPECT_EQ(vdp->read_status(false) & 0x60, c.bits);
        EXPECT_FALSE(vdp->sprite_overflow);
        EXPECT_FALSE(vdp->sprite_collision);
        line(41);  // a line without sprites sets nothing again
        EXPECT_EQ(vdp->read_status(false) & 0x60, 0);
    }
}

TEST(VdpTest, LineInterruptsFollowTheLineCount) {
    for (int count : {0, 1, 5, 100, 223, 255}) {
        auto vdp = fresh();
        set_reg(*vdp, 10, static_cast<std::uint8_t>(count));
        std::vector<int> hint_lines;
        int vint_line = -1;
        // The first frame only brings the line counter into its steady state; results are taken
        // from the second.
        for (int frame = 0; frame < 2; ++frame) {
            for (int line = 0; line < 262; ++line) {
                vdp->on_line_start(line, 224);
                // The test plays the part of the interrupt handler: it clears each request at
                // once, so a request seen on a later line must be a new one.
                if (vdp->hint_pending) {
                    if (frame == 1) hint_lines.push_back(line);
                    vdp->hint_pending = false;
                }
                if (vdp->vint_pending) {
                    if (frame == 1) vint_line = line;
                    vdp->vint_pending = false;
                }
                EXPECT_EQ(vdp->in_vblank, line >= 224) << count << " line " << line;
            }
        }
        std::vector<int> expected;
        for (int line = count + 1; line <= 224; line += count + 1) expected.push_back(line);
        EXPECT_EQ(hint_lines, expected) << "count " << count;
        EXPECT_EQ(vint_line, 224) << "count " << count;
    }
}

TEST(VdpTest, OddFrameTogglesOnlyWithInterlace) {
    auto vdp = fresh();
    vdp->on_line_start(0, 224);
    EXPECT_FALSE(vdp->odd_frame);
    set_reg(*vdp, 12, 0x02);
    vdp->on_line_start(0, 224);
    EXPECT_TRUE(vdp->odd_frame);
    vdp->on_line_start(0, 224);
    EXPECT_FALSE(vdp->odd_frame);
}

TEST(VdpTest, CramColoursConvertThroughTheEightLevels) {
    struct Case {
        std::uint16_t colour;
        std::uint32_t argb;
    };
    // A colour holds blue, green and red from the high nibble down, each with an even value from 0
    // to 14. Half of that is a level out of 7, scaled to 255: in 0x0246 red 6 is level 3, so 255 *
    // 3 / 7 gives 0x6D, and green and blue become 0x49 and 0x24.
    constexpr Case kCases[] = {
        {0x0000, 0xFF000000}, {0x0EEE, 0xFFFFFFFF}, {0x000E, 0xFFFF0000},
        {0x00E0, 0xFF00FF00}, {0x0E00, 0xFF0000FF}, {0x0246, 0xFF6D4924},
    };
    for (Case const& c : kCases)
        EXPECT_EQ(Vdp::cram_to_rgb(c.colour), c.argb) << std::hex << c.colour;
}

}  // namespace
