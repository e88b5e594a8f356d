/*
 * Checks the 32X side of Machine by writing registers from one processor and reading the effect
 * from the other processor, from the devices or from the machine's own fields. Tests boot a small
 * ROM image and then move time by hand, by setting clocks and lines or by calling start_line,
 * pwm_advance and onchip_advance; run_frame is not called here. Machines are local to a test or to
 * one table case, so register state does not carry over, while the log level is shared and
 * LogCapture has to put it back. Where a write starts an action, as fill data and the adapter
 * control word do, its parameters must be written first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/patches.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/rom_image.h"

namespace quarvel {
namespace {

// Test images are unknown ROMs; the warning about it is not news here.
class QuietLog : public ::testing::Environment {
public:
    // GoogleTest calls this before the first test runs. A LogCapture replaces the level for its
    // own lifetime and then returns to this one.
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// The byte at 0x1000 is a marker that SlowPathMap reads back through the SH-2's ROM window. The
// image must reach at least 0x3007, because boot_image(length) below patches header fields, copy
// data and a stack pointer into it in place.
std::vector<std::uint8_t> plain_image() {
    // A 68000 program that loops in place: SSP, PC = 0x200, BRA.S *.
    static constexpr std::uint8_t kVectors[] = {0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x02, 0x00};
    // BRA.S with displacement -2 counts from the address after the opcode, so 0x202 - 2 leads back
    // to 0x200.
    static constexpr std::uint8_t kLoop[] = {0x60, 0xFE};
    std::vector<std::uint8_t> image = testing::rom_image({{0, kVectors}, {0x200, kLoop}});
    image[0x1000] = 0x5A;
    return image;
}

// The default argument is evaluated on each call, so a caller without an image gets a freshly
// built one. The full qualification picks the support function that boots a machine; the
// boot_image(length) further down only builds an image, and a bare testing:: is easily confused
// with GoogleTest's own namespace.
std::unique_ptr<Machine> make_machine(std::vector<std::uint8_t> const& image = plain_image()) {
    return quarvel::testing::boot_image(image);
}

// Captures what the log writes while it lives, at the given level.
class LogCapture {
public:
    // The old level is saved in the initializer list, before the body overwrites it. GoogleTest
    // allows one stderr capture at a time, so two of these must not be alive and untaken together.
    explicit LogCapture(LogLevel level) : previous_(log_get_level()) {
        log_set_level(level);
        ::testing::internal::CaptureStderr();
    }
    // A copy would end the same capture a second time and restore the level twice.
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;
    // An untaken capture has to be ended here, or the next CaptureStderr would find one still
    // active. The level is restored whether or not the text was taken.
    ~LogCapture() {
        if (!taken_) (void)::testing::internal::GetCapturedStderr();  // nothing to check
        log_set_level(previous_);
    }
    // Ends the capture, so it may be called once per object. The raised level stays in force until
    // the destructor, and whatever is logged after this call goes to the real stderr.
    std::string take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    LogLevel previous_;
    bool taken_ = false;
};

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa". The needle must not be empty, since an empty one matches at each position and gives
// the text's size plus one.
int count_of(std::string const& text, std::string const& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Word n of the communication registers is at 0xA15120 + 2n for the 68000 and at 0x4020 + 2n for
// the SH-2s, which reach it both through the cached address and through the cache-through alias at
// 0x20000000.
TEST(Mars, CommWordsFromEitherSide) {
    auto m = make_machine();
    m->m68k_write16(0xA15120, 0x1234);
    m->m68k_write16(0xA15122, 0x5678);
    EXPECT_EQ(m->sh2_read(0, 0x20004020, 4), 0x12345678u);
    // Words are big-endian, so the odd address gives the low byte of 0x1234 and the even address
    // in the next check gives the high byte.
    EXPECT_EQ(m->sh2_read(1, 0x20004021, 1), 0x34u);
    EXPECT_EQ(m->sh2_read(1, 0x00004020, 1), 0x12u);
    m->sh2_write(1, 0x2000402E, 0xBEEF, 2);
    EXPECT_EQ(m->m68k_read16(0xA1512E), 0xBEEFu);
    // A long write fills two neighbouring words: offset 0x24 is word (0x24 - 0x20) / 2 = 2, which
    // takes the upper half, and word 3 takes the lower half.
    m->sh2_write(0, 0x20004024, 0xA1B2C3D4, 4);
    EXPECT_EQ(m->mars_regs.comm[2], 0xA1B2);
    EXPECT_EQ(m->mars_regs.comm[3], 0xC3D4);
    m->sh2_write(0, 0x20004025, 0x77, 1);  // a byte is merged into the word
    EXPECT_EQ(m->mars_regs.comm[2], 0xA177);
}

// One register with two views. The top bit is shared by all three processors, ADEN shows as bit 0
// to the 68000 and as 0x200 to the SH-2s, and the low byte on the SH-2 side is an interrupt mask
// kept separately for each SH-2.
TEST(Mars, AdapterControlAsEachSideSeesIt) {
    auto m = make_machine();
    EXPECT_EQ(m->m68k_read16(0xA15100) & 0x80, 0x80u);
    EXPECT_EQ(m->sh2_read(0, 0x20004000, 2) & 0x200, 0u);
    m->m68k_write16(0xA15100, 0x0001);  // ADEN
    EXPECT_EQ(m->m68k_read16(0xA15100), 0x0081u);
    m->sh2_write(0, 0x20004000, 0x808F, 2);
    m->sh2_write(1, 0x20004000, 0x8002, 2);
    // 0x828F is the shared 0x8000, ADEN as 0x200 and the master's own mask 0x8F. The slave sees
    // the same upper bits over its own mask 0x02, and the 68000 sees 0x8000 with its earlier
    // 0x0081.
    EXPECT_EQ(m->sh2_read(0, 0x20004000, 2), 0x828Fu);
    EXPECT_EQ(m->sh2_read(1, 0x20004000, 2), 0x8202u);
    EXPECT_EQ(m->m68k_read16(0xA15100), 0x8081u);
    m->sh2_write(1, 0x20004001, 0x01, 1);  // merged with the slave's own bits
    EXPECT_EQ(m->mars_regs.sh2_int_mask[1], 0x0001);
    EXPECT_EQ(m->mars_regs.sh2_int_mask[0], 0x008F);
}

// The 68000 reaches the VDP registers at 0xA15180 and the palette at
// 0xA15200, the SH-2 at 0x4100 and 0x4200.
TEST(Mars, RegisterWindowsOfThe68000) {
    // Pairs of addresses that must name the same register from the two sides.
    struct Case {
        char const* name;
        std::uint32_t m68k, sh2;
    };
    constexpr Case kCases[] = {
        {"first palette entry", 0xA15200, 0x20004200},
        {"last palette entry", 0xA153FE, 0x200043FE},
        {"middle palette entry", 0xA15280, 0x20004280},
        {"fill data", 0xA15188, 0x20004108},
        {"fill start", 0xA15186, 0x20004106},
    };
    // The same value is written in each case, so a fresh machine is needed: otherwise a 0x0123
    // left by an earlier case could satisfy a later one.
    for (Case const& c : kCases) {
        auto m = make_machine();
        m->m68k_write16(c.m68k, 0x0123);
        EXPECT_EQ(m->sh2_read(0, c.sh2, 2), 0x0123u) << c.name;
        EXPECT_EQ(m->m68k_read16(c.m68k), 0x0123u) << c.name;
    }
    auto m = make_machine();
    m->m68k_write16(0xA153FE, 0x7FFF);
    // The palette index is the byte offset halved: (0xA153FE - 0xA15200) / 2 = 255, the last
    // entry.
    EXPECT_EQ(m->mars_palette[255], 0x7FFF);
    m->m68k_write16(0xA15200, 0x1111);
    EXPECT_EQ(m->mars_palette[0], 0x1111);
    EXPECT_EQ(m->m68k_read16(0xA15180) & 0x8000, 0x8000u);  // the VDP mode register's NTSC bit
    // The odd byte address reaches the low half of the mode register. The stored field is then
    // exactly 0x03, although a 68000 read of the register also shows 0x8000.
    m->m68k_write8(0xA15181, 0x03);
    EXPECT_EQ(m->mars_regs.vdp_mode, 0x03);
}

// Bit 2 of 0xA15106, called 68S here, opens the FIFO to 68000 writes. With no DMA channel set up
// nothing drains it, so the test can fill its eight places and empty them by hand from the SH-2
// side.
TEST(Mars, FifoPushRules) {
    auto m = make_machine();
    m->m68k_write16(0xA15112, 0x1111);  // 68S clear: ignored
    EXPECT_EQ(m->mars_regs.fifo_count, 0);
    m->m68k_write16(0xA15110, 0x0100);  // length, without a DMA set up
    m->m68k_write16(0xA15106, 0x0004);
    EXPECT_EQ(m->mars_regs.dreq_left, 0x100);
    EXPECT_EQ(m->sh2_read(0, 0x20004006, 2), 0x4004u);  // empty
    LogCapture log(LogLevel::Warning);
    // Nine words meet eight places. The ninth is refused with a single warning; the reads below
    // return 1 to 8, which shows that the newest word was dropped and not the oldest.
    for (std::uint16_t w = 1; w <= 9; ++w) m->m68k_write16(0xA15112, w);
    std::string const text = log.take();
    EXPECT_EQ(count_of(text, "DREQ FIFO overflow"), 1) << text;
    EXPECT_EQ(m->mars_regs.fifo_count, 8);
    // The two sides see fullness in different bits: 0x80 for the 68000 and 0x8000 for the SH-2,
    // each beside the 0x0004 of 68S. The SH-2's empty flag is 0x4000.
    EXPECT_EQ(m->m68k_read16(0xA15106), 0x0084u);
    EXPECT_EQ(m->sh2_read(0, 0x20004006, 2), 0x8004u);
    // Setting 68S while it is set keeps the words.
    m->m68k_write16(0xA15106, 0x0004);
    EXPECT_EQ(m->mars_regs.fifo_count, 8);
    for (std::uint16_t w = 1; w <= 8; ++w) EXPECT_EQ(m->sh2_read(1, 0x20004012, 2), w);
    EXPECT_EQ(m->sh2_read(1, 0x20004012, 2), 0u);  // empty
    // The remaining length falls with the words actually read, so the read from the empty FIFO
    // just above, which returned 0, does not lower it.
    EXPECT_EQ(m->mars_regs.dreq_left, 0x100 - 8);
    // Clearing 68S first matters, because writing 0x0004 over a bit that is already set kept the
    // words earlier in this test.
    m->m68k_write16(0xA15106, 0x0000);
    m->m68k_write16(0xA15112, 0x2222);
    m->m68k_write16(0xA15106, 0x0004);  // the 0-to-1 change empties it
    EXPECT_EQ(m->mars_regs.fifo_count, 0);
    // Each byte write pushes a whole word with the other half zero; the two bytes are not joined
    // into 0xABCD.
    m->m68k_write8(0xA15112, 0xAB);
    m->m68k_write8(0xA15113, 0xCD);
    EXPECT_EQ(m->sh2_read(1, 0x20004012, 2), 0xAB00u);
    EXPECT_EQ(m->sh2_read(1, 0x20004012, 2), 0x00CDu);
}

// Follows words from the 68000 through the FIFO into SDRAM by the master's DMA channel 0. The FIFO
// is drained in groups of four words, so the count register falls from 8 to 4 and then to 0.
TEST(Mars, DreqFeedsTheMasterDma) {
    auto m = make_machine();
    // Master channel 0: FIFO to SDRAM, word units, DREQ, 8 words.
    m->sh2_write(0, 0xFFFFFF80, 0x20004012, 4);
    m->sh2_write(0, 0xFFFFFF84, 0x26000100, 4);
    m->sh2_write(0, 0xFFFFFF88, 8, 4);
    // The source mode bits are zero, so the source stays on the FIFO address while the destination
    // steps through SDRAM.
    m->sh2_write(0, 0xFFFFFF8C, 0x4405, 4);  // DM 1, TS word, IE, DE
    // The DMA operation register enables the controller as a whole; the channel's own enable bit
    // is not enough without it.
    m->sh2_write(0, 0xFFFFFFB0, 1, 4);
    m->m68k_write16(0xA15110, 8);
    m->m68k_write16(0xA15106, 0x0004);
    for (std::uint16_t w = 1; w <= 3; ++w)
        m->m68k_write16(0xA15112, static_cast<std::uint16_t>(0x1100 * w));
    EXPECT_EQ(m->mars_regs.fifo_count, 3);  // fewer than four words wait
    // The fourth word completes a group, and the transfer happens within this write: the FIFO is
    // already empty at the next check, with no time advanced.
    m->m68k_write16(0xA15112, 0x4400);
    EXPECT_EQ(m->mars_regs.fifo_count, 0);
    EXPECT_EQ(m->sh2_read(0, 0x06000100, 4), 0x11002200u);
    EXPECT_EQ(m->sh2_read(0, 0x06000104, 4), 0x33004400u);
    EXPECT_EQ(m->onchip[0].dma[0].tcr, 4u);
    // Four of the eight words are still due, so 68S remains set until the second group has been
    // read.
    EXPECT_EQ(m->m68k_read16(0xA15106) & 4, 4u);
    for (std::uint16_t w = 5; w <= 8; ++w)
        m->m68k_write16(0xA15112, static_cast<std::uint16_t>(0x1100 * w));
    EXPECT_EQ(m->onchip[0].dma[0].tcr, 0u);
    // Bit 1 of the channel control register is the transfer-end flag. It is set once the count
    // reaches zero and is what keeps the interrupt request alive for the checks below.
    EXPECT_EQ(m->onchip[0].dma[0].chcr & 2, 2u);
    EXPECT_EQ(m->m68k_read16(0xA15106) & 4, 0u);  // all eight words read: 68S clears
    EXPECT_EQ(m->sh2_read(0, 0x0600010C, 4), 0x77008800u);
    // The transfer end raises the DMA interrupt at IPRA's level.
    m->sh2_write(0, 0xFFFFFEE2, 0x0500, 2);
    // The transfer ended before a priority or vector was set, so the request must persist until
    // both are written. 0x0500 places level 5 in the DMA field, and 0x48 becomes the entry the CPU
    // is given.
    m->sh2_write(0, 0xFFFFFFA0, 0x48, 4);
    EXPECT_EQ(m->sh2[0].irq_level, 5);
    EXPECT_EQ(m->sh2[0].irq_entry, 0x48);
}

// Writes by the 68000 to communication words 4 to 7 are mirrored, and word writes can also be
// recorded as sample triggers. The cases separate the two: a word write does both, a byte write
// only the mirroring.
TEST(Mars, CommSampleTriggers) {
    struct Case {
        char const* name;
        bool byte_write;
        std::uint16_t stored;
        std::size_t records;
    };
    constexpr Case kCases[] = {{"word write substitutes and records", false, 0x0015, 1},
                               {"byte write only mirrors", true, 0x0003, 0}};
    for (Case const& c : kCases) {
        auto m = make_machine();
        m->sample_record = true;
        // Marks sample 3 as replaced, which makes the word write of 3 store 0x0015 in the register
        // instead.
        m->sample_replaced[3] = 1;
        if (c.byte_write) {
            m->m68k_write8(0xA15129, 0x03);
        } else {
            m->m68k_write16(0xA15128, 0x0003);
        }
        EXPECT_EQ(m->mars_regs.comm[4], c.stored) << c.name;
        EXPECT_EQ(m->sample_triggers.size(), c.records) << c.name;
        // The mirror keeps what the 68000 wrote, 0x0003, even where the register received the
        // substitute. A word write fills two mirror bytes but counts as one write.
        EXPECT_EQ(m->mars_aux.comm_mirror[0], 0x00) << c.name;
        EXPECT_EQ(m->mars_aux.comm_mirror[1], 0x03) << c.name;
        EXPECT_EQ(m->mars_aux.comm_mirror_writes, 1) << c.name;
        // Guards the index below, since the byte case leaves the list empty. The low half of a
        // record is the word's position counted from 0xA15128 and the high half is the value as
        // written, before substitution.
        if (c.records == 1) {
            EXPECT_EQ(m->sample_triggers[0].value, 0u | 3u << 16) << c.name;
        }
    }
    auto m = make_machine();
    m->sample_record = true;
    m->m68k_write16(0xA1512E, 0x1234);
    ASSERT_EQ(m->sample_triggers.size(), 1u);
    // 0xA1512E is (0x2E - 0x28) / 2 = 3 words after the first recorded one, and its mirror bytes
    // start at 6.
    EXPECT_EQ(m->sample_triggers[0].value, 3u | 0x1234u << 16);
    EXPECT_EQ(m->mars_aux.comm_mirror[6], 0x12);
    m->m68k_write16(0xA15120, 0x1234);  // words 0-3 are not mirrored
    EXPECT_EQ(m->mars_aux.comm_mirror_writes, 1);
    m->sh2_write(0, 0x20004028, 0x5555, 2);  // nor are the SH-2's writes
    EXPECT_EQ(m->mars_aux.comm_mirror_writes, 1);
}

// Interrupt requests are held per CPU as a bit set, and the highest one that is enabled gives the
// CPU its level.
TEST(Mars, InterruptRequestsAndClears) {
    auto m = make_machine();
    m->sh2_write(0, 0x20004000, 0x000F, 2);
    m->sh2_write(1, 0x20004000, 0x000F, 2);
    // Bit 0 requests the command interrupt on the master and bit 1 on the slave. It has level 8,
    // and the SH-2's auto-vector rule gives entry 64 + 8 / 2 = 68.
    m->m68k_write16(0xA15102, 0x0003);
    EXPECT_EQ(m->sh2[0].irq_level, 8);
    EXPECT_EQ(m->sh2[1].irq_entry, 68);
    // The clear acts on the CPU that performs it: the slave loses its request and its bit in the
    // 68000's control word, while the master still has level 8 pending.
    m->sh2_write(1, 0x2000401A, 0, 2);
    EXPECT_EQ(m->mars_regs.irq_pending[1] & 2, 0);
    EXPECT_EQ(m->mars_regs.irq_pending[0] & 2, 2);
    EXPECT_EQ(m->mars_regs.int_ctrl, 0x0001);
    EXPECT_EQ(m->sh2[1].irq_level, 0);
    EXPECT_EQ(m->sh2[0].irq_level, 8);
    m->mars_regs.irq_pending[0] = 0x1F;
    // Setting the field directly does not recompute the level, so this call must follow. All five
    // requests are pending, and level 14 wins although the master's mask 0x0F has just four bits
    // set.
    m->update_sh2_irq(0);
    EXPECT_EQ(m->sh2[0].irq_level, 14);
    struct Clear {
        std::uint32_t address;
        int level;
    };
    constexpr Clear kClears[] = {
        {0x20004014, 12}, {0x20004016, 10}, {0x20004018, 8}, {0x2000401A, 6}, {0x2000401C, 0}};
    // The clears go from the highest request down, so each one uncovers the next level: 14, 12,
    // 10, 8, 6, then none.
    for (Clear const& c : kClears) {
        m->sh2_write(0, c.address, 0, 2);
        EXPECT_EQ(m->sh2[0].irq_level, c.level) << std::hex << c.address;
    }
}

// Neither CPU has the horizontal interrupt enabled in its mask, so the test watches the pending
// bits, which are set regardless of the mask.
TEST(Mars, HCounterInterrupts) {
    auto m = make_machine();
    m->sh2_write(0, 0x20004004, 0, 2);       // every line
    m->sh2_write(1, 0x20004000, 0x0080, 2);  // slave: also in the vertical blank
    std::vector<int> master, slave;
    // The machine's own line number is the loop variable, because start_line acts on whichever
    // line is current.
    for (m->line = 0; m->line < Machine::kLines; ++m->line) {
        m->start_line();
        if ((m->mars_regs.irq_pending[0] & 4) != 0) master.push_back(m->line);
        if ((m->mars_regs.irq_pending[1] & 4) != 0) slave.push_back(m->line);
        // Cleared after each line, so that a bit seen on the next pass is a new request and not
        // one left from before.
        m->mars_regs.irq_pending[0] = m->mars_regs.irq_pending[1] = 0;
    }
    ASSERT_EQ(master.size(), 223u);
    EXPECT_EQ(master.front(), 1);
    EXPECT_EQ(master.back(), 223);
    EXPECT_EQ(slave.size(), 261u);
    m->sh2_write(0, 0x20004005, 2, 1);
    EXPECT_EQ(m->mars_regs.hcount, 2);
    m->sh2_write(0, 0x20004004, 7, 1);  // the even byte leaves it
    EXPECT_EQ(m->mars_regs.hcount, 2);
}

// sh2_read_stable_to tells how far a polled value stays the same, expressed as a remaining cycle
// budget that counts down as time passes. A smaller result therefore means a later moment, and a
// negative one lies past the end of the slice.
TEST(Mars, ReadStableTo) {
    auto m = make_machine();
    m->line = 10;
    m->line_start = 34200;
    // The slice starts at SH-2 cycle 15,000 and has 200 cycles, so a remaining budget b stands for
    // cycle 15,200 - b.
    m->sh2_slice[0] = CpuSlice{1, 15000, 200};
    std::int32_t const budget = 15200 - 15086;  // 1,000 master clocks into the line
    std::int32_t const stable = m->sh2_read_stable_to(0, 0x2000410A, 2, budget);
    // An SH-2 cycle is 7/3 master clocks. The status changes 2,600 clocks into the line, at
    // 36,800: a budget of -571 gives 15,771 * 7 / 3 = 36,799 and -572 gives 36,801, so the two
    // checks admit only -571. By the same conversion the later budget of -600 is clock 36,866,
    // already in the blank.
    auto mclk_at = [](std::int32_t b) { return (std::int64_t{15200} - b) * 7 / 3; };
    EXPECT_LT(mclk_at(stable), 34200 + 2600);
    EXPECT_GE(mclk_at(stable - 1), 34200 + 2600);
    // A long read at 0x4108 also covers the status word at 0x410A, so it has the same limit.
    EXPECT_EQ(m->sh2_read_stable_to(0, 0x20004108, 4, budget), stable);
    struct Case {
        char const* name;
        std::uint32_t address;
        int size;
        std::int32_t result;
    };
    constexpr std::int32_t kUnknown = static_cast<std::int32_t>(0x80000000u);
    // The first four addresses give back the budget they were passed. The long at 0x41FE does so
    // too, because its second word is palette entry 0 at 0x4200, while a word in the remaining VDP
    // registers gives the lowest 32-bit value.
    Case const cases[] = {
        {"comm word", 0x20004020, 2, budget},
        {"sdram", 0x26000000, 4, budget},
        {"above the cached space", 0xC0000000, 4, budget},
        {"palette", 0x20004200, 2, budget},
        {"last vdp word reaching the palette", 0x200041FE, 4, budget},
        {"other vdp register", 0x20004100, 2, kUnknown},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(m->sh2_read_stable_to(0, c.address, c.size, budget), c.result) << c.name;
    }
    // In the horizontal blank the next change belongs to the next line.
    EXPECT_EQ(m->sh2_read_stable_to(0, 0x2000410A, 2, 15200 - 15800), kUnknown);
    // Without a running slice a budget cannot be turned into a time, so the status read gives back
    // the budget as well.
    m->sh2_slice[0].running = 0;
    EXPECT_EQ(m->sh2_read_stable_to(0, 0x2000410A, 2, budget), budget);
}

// Compares a machine that was only constructed with one that was booted: the counters must begin
// at one and a reset must not set them back.
TEST(Mars, CodeCountersStartAtOne) {
    Machine fresh;
    EXPECT_EQ(fresh.code_owner_maps.code_epoch, 1u);
    EXPECT_EQ(fresh.code_owner_maps.cache_code_writes[0], 1u);
    EXPECT_EQ(fresh.code_owner_maps.cache_code_writes[1], 1u);
    auto m = make_machine();
    EXPECT_EQ(m->code_owner_maps.code_epoch, 1u);  // reset keeps them
}

TEST(Mars, CacheLinesHoldingTranslatedCodeAreTrapped) {
    struct Case {
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t first;  // the trapped lines
        std::uint32_t last;
    };
    Case const cases[] = {
        {0x000, 0x001, 0, 0}, {0x13F, 0x140, 4, 4},    {0x140, 0x141, 5, 5},
        {0x17F, 0x181, 5, 6}, {0xFFF, 0x1000, 63, 63}, {0x0C4, 0x2C4, 3, 11},
    };
    for (Case const& c : cases) {
        auto m = make_machine();
        m->code_owner_maps.cache_code_ranges = {{c.start, c.end}};
        // The range list is edited directly, so the machine has to be told, and the SH-2 maps must
        // be rebuilt before the line pointers show it. A null pointer is what sends an access to
        // the slow path.
        m->code_ranges_changed();
        m->remap_sh2();
        for (int cpu = 0; cpu < 2; ++cpu) {
            for (std::uint32_t line = 0; line < sh2::kCacheLineCount; ++line) {
                bool const trapped = line >= c.first && line <= c.last;
                EXPECT_EQ(m->sh2[cpu].cache_lines[line] == nullptr, trapped)
                    << std::hex << c.start << "-" << c.end << " line " << std::dec << line;
            }
        }
    }
}

// Direct write pointers are withdrawn wherever translated code lies, so that such writes take a
// path that compares old and new bytes and counts real changes per owner.
TEST(Mars, WritesIntoTranslatedCode) {
    auto m = make_machine();
    m->code_owner_maps.sdram_code_ranges = {{0x40F0, 0x4110}};
    m->code_owner_maps.cache_code_ranges = {{0x100, 0x140}};
    m->code_ranges_changed();
    // The spans overlap on purpose: owner 1 covers 0x40F0 to 0x410F and owner 0 covers 0x4100 to
    // 0x4103, so a change at 0x4100 must count for both.
    m->set_sdram_code_owners({{0x40F0, 0x4110, 1}, {0x4100, 0x4104, 0}, {0x0, 0x10, 5}}, 2);
    m->remap_sh2();
    for (int cpu = 0; cpu < 2; ++cpu) {
        // Write pages are 16 KB: 0x06004000 / 0x4000 = 0x1801. The code at SDRAM offset 0x40F0
        // falls in that page and leaves the one before it directly writable.
        EXPECT_EQ(m->sh2[cpu].write_pages[0x1801], nullptr);  // the page holding the code
        EXPECT_NE(m->sh2[cpu].write_pages[0x1800], nullptr);
        EXPECT_EQ(m->sh2[cpu].cache_lines[4], nullptr);
        EXPECT_NE(m->sh2[cpu].cache_lines[5], nullptr);
        EXPECT_EQ(m->sh2[cpu].code_writes, m->code_owner_maps.owner_writes.data());
    }
    auto const& writes = m->code_owner_maps.owner_writes;
    // Planted directly in memory, without passing through the write path, so the next write of the
    // same value finds nothing to change.
    m->sdram[0x4100] = 0x12;
    sh2::write8(m->sh2[0], 0x26004100, 0x12);  // unchanged: nothing counts
    EXPECT_EQ(writes[0] + writes[1], 0u);
    sh2::write8(m->sh2[0], 0x26004100, 0x13);
    EXPECT_EQ(writes[0], 1u);
    EXPECT_EQ(writes[1], 1u);  // once, though the owner spans two blocks
    EXPECT_EQ(m->sdram[0x4100], 0x13);
    // The long covers 0x40F8 to 0x40FB, which belongs to owner 1 alone. It comes from the slave
    // through the cached address, so the counters are common to both CPUs and both aliases.
    sh2::write32(m->sh2[1], 0x060040F8, 0xFFFFFFFF);
    EXPECT_EQ(writes[1], 2u);
    EXPECT_EQ(writes[0], 1u);
    // This address shares the trapped page with the code but lies outside the spans, so taking the
    // slow path is not enough to raise a counter.
    sh2::write16(m->sh2[1], 0x06004200, 0x1234);  // outside the code: no count
    EXPECT_EQ(writes[1], 2u);
    std::uint32_t const before = m->code_owner_maps.cache_code_writes[1];
    sh2::write8(m->sh2[1], 0xC0000120, 0x00);  // unchanged
    EXPECT_EQ(m->code_owner_maps.cache_code_writes[1], before);
    // Offset 0x120 in the cache data array is inside the code range 0x100 to 0x13F. The cache
    // belongs to one CPU, so only the slave's counter and the slave's byte change.
    sh2::write8(m->sh2[1], 0xC0000120, 0x01);
    EXPECT_EQ(m->code_owner_maps.cache_code_writes[1], before + 1);
    EXPECT_EQ(m->onchip[1].cache[0x120], 0x01);
    EXPECT_EQ(m->onchip[0].cache[0x120], 0x00);
    // A counter that wraps raises the epoch.
    m->code_owner_maps.owner_writes[0] = 0xFFFFFFFF;
    // Offset 0x4101 lies in owner 0's span, so its counter goes from 0xFFFFFFFF to 0. The epoch
    // rises from 1 to 2 with it, since a wrapped counter alone could repeat a value seen before.
    sh2::write8(m->sh2[0], 0x26004101, 0x77);
    EXPECT_EQ(m->code_owner_maps.owner_writes[0], 0u);
    EXPECT_EQ(m->code_owner_maps.code_epoch, 2u);
}

// Exercises the address decoding behind the fast page pointers, including mirrors, ignored regions
// and the areas private to each CPU.
TEST(Mars, SlowPathMap) {
    auto m = make_machine();
    // The address is 4 MB above the start of the ROM window and still gives the image's first
    // byte.
    EXPECT_EQ(m->sh2_read(0, 0x02400000, 1), 0x00u);  // ROM offset 0
    EXPECT_EQ(m->sh2_read(0, 0x22001000, 1), 0x5Au);
    EXPECT_EQ(sh2::read8(m->sh2[0], 0x22001000), 0x5Au);    // through the page
    EXPECT_EQ(m->sh2_read(1, 0x00000000, 4), 0xAFFE0009u);  // the idle block
    {
        // Unmapped accesses are logged at debug level. The inner scope ends the capture and
        // restores the level before the remaining checks.
        LogCapture log(LogLevel::Debug);
        // A write to ROM is reported as unmapped and has no effect. The log names the CPU, SH2M
        // for the master and SH2S for the slave.
        m->sh2_write(0, 0x02000000, 0x11, 1);
        m->sh2_write(0, 0x40000000, 0x11, 4);  // cache purge: silent
        m->sh2_write(0, 0xFFFF8000, 0x11, 4);  // silent
        EXPECT_EQ(m->sh2_read(1, 0x10000000, 2), 0u);
        std::string const text = log.take();
        EXPECT_EQ(count_of(text, "SH2M unmapped write8 02000000=11"), 1) << text;
        EXPECT_EQ(count_of(text, "SH2S unmapped read16 10000000"), 1) << text;
        EXPECT_EQ(count_of(text, "unmapped write32"), 0) << text;
    }
    EXPECT_EQ(m->sh2_read(0, 0x22000000, 1), 0x00u);  // the ROM is unchanged
    EXPECT_EQ(m->sh2_read(0, 0x60000000, 4), 0u);
    m->sh2_write(0, 0x26001234, 0xCAFE, 2);
    EXPECT_EQ(m->sh2_read(1, 0x06041234, 2), 0xCAFEu);  // 256 KB mirrored
    m->sh2_write(1, 0xC0000FFC, 0x01020304, 4);
    // The cache data array repeats every 4 KB, so 0xC0001FFC is the same long as 0xC0000FFC.
    EXPECT_EQ(m->sh2_read(1, 0xC0001FFC, 4), 0x01020304u);
    EXPECT_EQ(m->sh2_read(0, 0xC0000FFC, 4), 0u);  // each CPU has its own
    m->sh2_write(0, 0xFFFFFE10, 0x80, 1);          // on-chip TIER
    EXPECT_EQ(m->onchip[0].tier, 0x80);
    EXPECT_EQ(m->onchip[1].tier, 0x00);
}

// Buffer 0 is on display after the boot, so both processors draw into buffer 1. The window 0x20000
// higher is the overwrite image, where a zero byte leaves the old one in place.
TEST(Mars, FrameBufferWrites) {
    auto m = make_machine();
    m->sh2_write(0, 0x24000400, 0x11223344, 4);
    m->sh2_write(0, 0x24020400, 0x00FF0000, 4);  // overwrite image: zero bytes skipped
    EXPECT_EQ(m->fb[1][0x400], 0x11);
    EXPECT_EQ(m->fb[1][0x401], 0xFF);
    EXPECT_EQ(m->fb[1][0x402], 0x33);
    EXPECT_EQ(m->fb[1][0x403], 0x44);
    EXPECT_EQ(m->sh2_read(1, 0x04000400, 4), 0x11FF3344u);
    EXPECT_EQ(m->sh2_read(1, 0x04020400, 4), 0x11FF3344u);
    m->m68k_write16(0xA15100, 0x0001);  // the 68000 owns the frame buffer with FM clear
    m->m68k_write16(0x840400, 0xABCD);
    EXPECT_EQ(m->fb[1][0x400], 0xAB);
    // The 68000's overwrite window behaves alike: the zero high byte of 0x0012 keeps 0x33 at
    // 0x402, and the low byte replaces 0x44.
    m->m68k_write16(0x860402, 0x0012);
    EXPECT_EQ(m->fb[1][0x402], 0x33);
    EXPECT_EQ(m->fb[1][0x403], 0x12);

    struct Case {
        char const* name;
        bool wide;
        std::uint32_t address;
        bool to_shadow;
    };
    constexpr std::uint32_t kLine = 512 + 512 * 20;
    constexpr Case kCases[] = {
        {"wide overwrite in the margin goes to the shadow", true, 0x24020000 + kLine + 330, true},
        {"wide overwrite in the picture", true, 0x24020000 + kLine + 10, false},
        {"wide normal write in the margin", true, 0x24000000 + kLine + 330, false},
        {"narrow overwrite in the margin", false, 0x24020000 + kLine + 330, false},
        {"wide overwrite in the line table", true, 0x24020000 + 100, true},
    };
    for (Case const& c : kCases) {
        auto w = make_machine();
        w->scene_wide = c.wide ? 1 : 0;
        w->sh2_write(0, c.address, 0x5A, 1);
        // Removes the window base and the overwrite bit 0x20000, leaving the position inside the
        // 128 KB buffer.
        std::uint32_t const p = c.address & 0x1FFFF;
        EXPECT_EQ(w->wide_fb[1][p], c.to_shadow ? 0x5A : 0) << c.name;
        EXPECT_EQ(w->fb[1][p], c.to_shadow ? 0 : 0x5A) << c.name;
    }
}

// The length register holds the word count minus one, and the write to the data register starts
// the fill. Only the low eight bits of the address count up, so a fill from 0x1280 continues at
// 0x1200 after 0x12FF.
TEST(Mars, AutoFillWrapsInsideItsLine) {
    auto m = make_machine();
    m->sh2_write(0, 0x20004104, 255, 2);
    m->sh2_write(0, 0x20004106, 0x1280, 2);
    m->sh2_write(0, 0x20004108, 0xABCD, 2);
    for (std::uint32_t word = 0x1200; word < 0x1300; ++word) {
        EXPECT_EQ(m->fb[1][2 * word], 0xAB) << std::hex << word;
        EXPECT_EQ(m->fb[1][2 * word + 1], 0xCD) << std::hex << word;
    }
    EXPECT_EQ(m->fb[1][2 * 0x1300], 0);
    EXPECT_EQ(m->fb[1][2 * 0x11FF + 1], 0);
    // After 256 words the address has gone once round its line and is back at its start.
    EXPECT_EQ(m->mars_regs.fill_addr, 0x1280);
    // A length of 3 fills four words: 0x12FE, 0x12FF, 0x1200 and 0x1201. The address is left at
    // 0x1202, which still holds the first fill's data.
    m->sh2_write(0, 0x20004104, 3, 2);
    m->sh2_write(0, 0x20004106, 0x12FE, 2);
    m->sh2_write(0, 0x20004108, 0x1111, 2);
    EXPECT_EQ(m->fb[1][2 * 0x12FE], 0x11);
    EXPECT_EQ(m->fb[1][2 * 0x1201], 0x11);
    EXPECT_EQ(m->fb[1][2 * 0x1202], 0xAB);
    EXPECT_EQ(m->mars_regs.fill_addr, 0x1202);
    EXPECT_EQ(m->sh2_read(0, 0x2000410A, 2) & 2, 0u);  // never busy
}

// In a wide scene a fill of a full 256-word line also clears the shadow's 80 bytes on either side
// of the picture. On the last picture line it continues into the 16 lines below, so line + 512 *
// 16 is filled and line + 512 * 17 is not.
TEST(Mars, WideFillClearsTheMarginsOfItsLine) {
    auto m = make_machine();
    m->scene_wide = 1;
    std::uint32_t const line = 512 + 512 * 223;  // the last picture line
    m->sh2_write(0, 0x20004104, 255, 2);
    // The fill address counts words, so the byte position is halved: 114,688 / 2 = 0xE000.
    m->sh2_write(0, 0x20004106, line / 2, 2);
    m->sh2_write(0, 0x20004108, 0x0102, 2);
    EXPECT_EQ(m->wide_fb[1][line - 80], 0x01);
    EXPECT_EQ(m->wide_fb[1][line - 1], 0x02);
    EXPECT_EQ(m->wide_fb[1][line + 320], 0x01);
    EXPECT_EQ(m->wide_fb[1][line + 399], 0x02);
    EXPECT_EQ(m->wide_fb[1][line + 400], 0x00);
    EXPECT_EQ(m->wide_fb[1][line + 512 * 16 + 100], 0x01);  // the extra lines below
    EXPECT_EQ(m->wide_fb[1][line + 512 * 17 + 100], 0x00);
    // A short fill is not a line clear.
    auto s = make_machine();
    // 101 words starting at the first picture line fill the buffer as usual but leave the margin
    // in the shadow untouched.
    s->scene_wide = 1;
    s->sh2_write(0, 0x20004104, 100, 2);
    s->sh2_write(0, 0x20004106, 0x0100, 2);
    s->sh2_write(0, 0x20004108, 0x0102, 2);
    EXPECT_EQ(s->wide_fb[1][0x200 - 80], 0x00);
    EXPECT_EQ(s->fb[1][0x200], 0x01);
}

// A widened special scene draws its picture displaced by `fb_shift` bytes:
// plain writes and fills are moved back into place, and what then falls
// outside the picture goes to the shadow; the scenes' own line clears cover
// the whole widened line instead.
TEST(Mars, SpecialSceneWritesClearsAndFills) {
    enum class Op { Write, Overwrite, Fill };
    enum class Into { None, Picture, Shadow };
    // Bytes from..from+count-1 of the draw buffer or its shadow, holding the
    // pattern's high byte at even positions and its low byte at odd ones.
    struct Span {
        // The default of None lets a case list fewer than three spans; the remaining array
        // elements are skipped when the expected buffers are built.
        Into into = Into::None;
        std::uint32_t from = 0;
        std::uint32_t count = 0;
        std::uint16_t pattern = 0;
    };
    struct Action {
        std::uint8_t scene;  // 0 and 1 special stage, 2 results, 3 bonus tunnel, 4 final boss
        Op op;
        std::uint32_t at;     // byte position of a write, word address of a fill
        std::uint32_t count;  // bytes written, or words filled
        std::uint32_t value;
    };
    struct Case {
        char const* name;
        Action act;
        std::array<Span, 3> expect;
    };
    constexpr std::uint32_t L = 512 + 512 * 20;  // start of picture line 20
    constexpr std::uint32_t W = L / 2;
    constexpr auto P = Into::Picture;
    constexpr auto S = Into::Shadow;
    // The spans follow from a shift of 40 bytes and a picture of columns 0 to 319. The 144-word
    // fill at W + 8 covers bytes L + 16 to L + 303; moved back, these are L - 24 to L + 263,
    // giving 24 bytes in the shadow and 264 in the picture. With 145 zero words the same start is
    // the special stage's line clear and covers L - 80 to L + 399 instead. Start, length and, for
    // some scenes, colour must all match for a fill to count as a clear.
    constexpr Case kCases[] = {
        {"write in the picture moves back",
         {1, Op::Write, L + 100, 1, 0x5A},
         {{{P, L + 60, 1, 0x5A5A}}}},
        {"write moved left of column 0",
         {1, Op::Write, L + 20, 1, 0x5A},
         {{{S, L - 20, 1, 0x5A5A}}}},
        {"write moved still right of column 319",
         {1, Op::Write, L + 380, 1, 0x5A},
         {{{S, L + 340, 1, 0x5A5A}}}},
        {"long write split at column 320, its zero written",
         {1, Op::Write, L + 358, 4, 0x11002233},
         {{{P, L + 318, 2, 0x1100}, {S, L + 320, 2, 0x2233}}}},
        {"write in line 0 moved into the line table",
         {1, Op::Write, 512 + 10, 1, 0x5A},
         {{{S, 482, 1, 0x5A5A}}}},
        {"write in the line table stays", {1, Op::Write, 100, 1, 0x5A}, {{{P, 100, 1, 0x5A5A}}}},
        {"overwrite is not moved and skips zeros",
         {1, Op::Overwrite, L + 318, 4, 0x5A00005B},
         {{{P, L + 318, 1, 0x5A5A}, {S, L + 321, 1, 0x5B5B}}}},
        {"overwrite in the line table", {1, Op::Overwrite, 100, 1, 0x5A}, {{{P, 100, 1, 0x5A5A}}}},
        {"fill in the picture moves back",
         {1, Op::Fill, W + 50, 4, 0x1234},
         {{{P, L + 60, 8, 0x1234}}}},
        {"fill at column 0 moves into the margin",
         {1, Op::Fill, W, 4, 0x1234},
         {{{S, L - 40, 8, 0x1234}}}},
        {"fill across column 320",
         {1, Op::Fill, W + 176, 8, 0x1234},
         {{{P, L + 312, 8, 0x1234}, {S, L + 320, 8, 0x1234}}}},
        {"fill in the line table stays", {1, Op::Fill, 0x10, 4, 0x1234}, {{{P, 0x20, 8, 0x1234}}}},
        {"special stage clear",
         {1, Op::Fill, W + 8, 145, 0},
         {{{S, L - 80, 80, 0}, {P, L, 320, 0}, {S, L + 320, 80, 0}}}},
        {"scene 0 clears as the special stage",
         {0, Op::Fill, W + 8, 145, 0},
         {{{S, L - 80, 80, 0}, {P, L, 320, 0}, {S, L + 320, 80, 0}}}},
        {"bonus tunnel clear",
         {3, Op::Fill, W, 161, 0},
         {{{S, L - 80, 80, 0}, {P, L, 320, 0}, {S, L + 320, 80, 0}}}},
        {"final boss clear of 160 words in a colour",
         {4, Op::Fill, W, 160, 0xABCD},
         {{{S, L - 80, 80, 0xABCD}, {P, L, 320, 0xABCD}, {S, L + 320, 80, 0xABCD}}}},
        {"final boss clear of 161 words",
         {4, Op::Fill, W, 161, 0x1234},
         {{{S, L - 80, 80, 0x1234}, {P, L, 320, 0x1234}, {S, L + 320, 80, 0x1234}}}},
        {"special stage fill of 144 words",
         {1, Op::Fill, W + 8, 144, 0},
         {{{S, L - 24, 24, 0}, {P, L, 264, 0}}}},
        {"special stage fill in a colour",
         {1, Op::Fill, W + 8, 145, 0x0001},
         {{{S, L - 24, 24, 0x0001}, {P, L, 266, 0x0001}}}},
        {"special stage fill from the line start",
         {1, Op::Fill, W, 145, 0},
         {{{S, L - 40, 40, 0}, {P, L, 250, 0}}}},
        {"bonus tunnel fill of 160 words",
         {3, Op::Fill, W, 160, 0},
         {{{S, L - 40, 40, 0}, {P, L, 280, 0}}}},
        {"bonus tunnel fill in a colour",
         {3, Op::Fill, W, 161, 0x1111},
         {{{S, L - 40, 40, 0x1111}, {P, L, 282, 0x1111}}}},
        {"final boss fill off the line start",
         {4, Op::Fill, W + 8, 160, 0xABCD},
         {{{S, L - 24, 24, 0xABCD}, {P, L, 296, 0xABCD}}}},
        {"final boss fill of 159 words",
         {4, Op::Fill, W, 159, 0xABCD},
         {{{S, L - 40, 40, 0xABCD}, {P, L, 278, 0xABCD}}}},
        {"results screen has no clear",
         {2, Op::Fill, W, 161, 0},
         {{{S, L - 40, 40, 0}, {P, L, 282, 0}}}},
    };
    // Not a byte that the cases write, so a written zero can be told from an untouched byte, and a
    // stray write anywhere in the buffers shows up.
    constexpr std::uint8_t kBefore = 0xEE;
    constexpr std::size_t kSize = sizeof(Machine::wide_fb[0]);
    // Returns an empty string when the buffers agree. Otherwise it names the first differing byte
    // and the total, which keeps a failure readable where a plain comparison would print 128 KB.
    auto const differences = [](std::uint8_t const* actual, std::vector<std::uint8_t> const& want,
                                std::string const& what) {
        std::size_t count = 0;
        std::string first;
        for (std::size_t p = 0; p < want.size(); ++p) {
            if (actual[p] == want[p]) continue;
            if (count++ == 0) {
                first = what + " byte " + std::to_string(p) + " is " + std::to_string(actual[p]) +
                        ", not " + std::to_string(want[p]);
            }
        }
        return count == 0 ? std::string() : first + " (" + std::to_string(count) + " differ)";
    };
    for (Case const& c : kCases) {
        auto m = make_machine();
        m->special_wide = 1;
        m->special_scene = c.act.scene;
        // The expected positions in the table are worked out for this shift and must be changed
        // together with it.
        m->fb_shift = 40;
        std::memset(m->fb[1], kBefore, kSize);
        std::memset(m->wide_fb[1], kBefore, kSize);
        Action const& a = c.act;
        switch (a.op) {
            case Op::Write:
                m->sh2_write(0, 0x24000000 + a.at, a.value, static_cast<int>(a.count));
                break;
            case Op::Overwrite:
                m->sh2_write(0, 0x24020000 + a.at, a.value, static_cast<int>(a.count));
                break;
            case Op::Fill:
                // The register takes the count minus one. Length and address come first because
                // the data write starts the fill.
                m->sh2_write(0, 0x20004104, a.count - 1, 2);
                m->sh2_write(0, 0x20004106, a.at, 2);
                m->sh2_write(0, 0x20004108, a.value, 2);
                break;
        }
        // The expected buffers begin with the same background as the real ones, so bytes outside
        // the listed spans are checked too.
        std::vector<std::uint8_t> picture(kSize, kBefore);
        std::vector<std::uint8_t> shadow(kSize, kBefore);
        for (Span const& s : c.expect) {
            if (s.into == Into::None) continue;
            std::vector<std::uint8_t>& into = s.into == Into::Picture ? picture : shadow;
            // High or low byte is chosen by the absolute position, as the words are big-endian.
            // Single-byte cases repeat their value in both halves of the pattern, so an odd
            // position such as L + 321 works as well.
            for (std::uint32_t p = s.from; p < s.from + s.count; ++p)
                into[p] = static_cast<std::uint8_t>((p & 1) == 0 ? s.pattern >> 8 : s.pattern);
        }
        EXPECT_EQ(differences(m->fb[1], picture, "frame buffer"), "") << c.name;
        EXPECT_EQ(differences(m->wide_fb[1], shadow, "shadow"), "") << c.name;
        // The buffer on display is not drawn into.
        std::vector<std::uint8_t> const untouched(kSize, 0);
        EXPECT_EQ(differences(m->fb[0], untouched, "shown buffer"), "") << c.name;
        EXPECT_EQ(differences(m->wide_fb[0], untouched, "shown shadow"), "") << c.name;
    }
    // Outside a widened special scene no fill is one of its clears.
    auto m = make_machine();
    // The scene number alone does not make a clear: the first check fails on special_wide, and the
    // second passes with the same arguments once it is set.
    m->special_scene = 1;
    EXPECT_FALSE(patches::is_widened_clear(*m, 0x1508, 145, 0));
    m->special_wide = 1;
    EXPECT_TRUE(patches::is_widened_clear(*m, 0x1508, 145, 0));
}

// A swap request takes effect at once in the vertical blank or with the display off; otherwise it
// is held until the blank begins.
TEST(Mars, BufferSwapWaitsForTheVerticalBlank) {
    struct Case {
        char const* name;
        int line;
        std::uint16_t mode;
        std::uint8_t shown_at_once;
    };
    constexpr Case kCases[] = {
        {"visible line with the display on waits", 100, 1, 0},
        {"vertical blank swaps at once", 230, 1, 1},
        {"display off swaps at once", 100, 0, 1},
    };
    for (Case const& c : kCases) {
        auto m = make_machine();
        m->line = c.line;
        // The mode goes first, because whether the display is on decides what the swap request on
        // the next line does.
        m->sh2_write(0, 0x20004100, c.mode, 2);
        m->sh2_write(0, 0x2000410A, 1, 2);
        EXPECT_EQ(m->mars_regs.fb_shown, c.shown_at_once) << c.name;
        // Bit 0 of the status reads back the buffer actually shown, so a program polling it sees
        // the old value while a swap is waiting.
        EXPECT_EQ(m->sh2_read(0, 0x2000410A, 2) & 1, c.shown_at_once) << c.name;
        m->line = Machine::kVisibleLines;
        // Starting the first line after the visible ones carries out a waiting swap and raises the
        // vertical interrupt. A swap already made is not made twice.
        m->start_line();
        EXPECT_EQ(m->mars_regs.fb_shown, 1) << c.name;
        EXPECT_NE(m->mars_regs.irq_pending[0] & 0x08, 0) << c.name;
    }
}

// The upper status bits are 0x8000 for the vertical blank, 0x4000 for the horizontal blank and
// 0x2000 for an accessible palette. The palette bit accompanies either blank or a display that is
// off, hence 0x6000, 0x2000 and 0xA000.
TEST(Mars, FrameBufferStatus) {
    struct Case {
        char const* name;
        int line;
        std::uint64_t into_line;
        std::uint16_t mode;
        std::uint16_t bits;
    };
    constexpr Case kCases[] = {
        {"horizontal blank", 50, 3000, 1, 0x6000},
        {"drawing", 50, 1000, 1, 0x0000},
        {"display off", 50, 1000, 0, 0x2000},
        {"vertical blank", 240, 1000, 1, 0xA000},
    };
    for (Case const& c : kCases) {
        auto m = make_machine();
        m->line = c.line;
        m->line_start = 3420 * 100;
        // Each CPU's read is judged by that CPU's own clock, so both are placed at the same point
        // of the line: master clocks divided by 7 for the 68000 and multiplied by 3/7 for the
        // SH-2, plus one to make up for the rounding down.
        m->m68k_clock = (m->line_start + c.into_line) / 7;
        m->sh2_clock[1] = (m->line_start + c.into_line) * 3 / 7 + 1;
        m->mars_regs.vdp_mode = c.mode;
        EXPECT_EQ(m->m68k_read16(0xA1518A) & 0xE000, c.bits) << c.name;
        EXPECT_EQ(m->sh2_read(1, 0x2000410A, 2) & 0xE000, c.bits) << c.name;
    }
    auto m = make_machine();
    m->line = 50;
    m->line_start = 3420 * 100;
    // Ten 68000 cycles are about 70 master clocks, which still belong to the previous line's
    // horizontal blank. The position must not be treated as a huge unsigned offset.
    m->m68k_clock = m->line_start / 7 - 10;  // before the line's start
    m->mars_regs.vdp_mode = 1;
    EXPECT_EQ(m->m68k_read16(0xA1518A) & 0x4000, 0x4000u);
}

TEST(Mars, PwmThroughTheRegisters) {
    auto m = make_machine();
    m->sh2_write(0, 0x20004030, 0x0105, 2);
    EXPECT_EQ(m->pwm.ctrl, 0x0105);
    // The 68000's write changes just the low byte of the control word: 0x0F05 leaves 0x0105 as it
    // was, and 0x0F85 gives 0x0185.
    m->m68k_write16(0xA15130, 0x0F05);  // the 68000 keeps the interval
    EXPECT_EQ(m->pwm.ctrl, 0x0105);
    m->m68k_write16(0xA15130, 0x0F85);
    EXPECT_EQ(m->pwm.ctrl, 0x0185);
    // A cycle register of 11 makes a sample last 10 cycles, and the interval of 1 asks for an
    // interrupt on each sample. The later advance by 10 is thus one sample and one interrupt.
    m->sh2_write(1, 0x20004032, 11, 2);
    m->sh2_write(1, 0x20004034, 0x0123, 2);
    EXPECT_EQ(m->m68k_read16(0xA15134), 0u);
    m->sh2_write(1, 0x20004035, 0x45, 1);  // merged with the status read: 0x0045
    EXPECT_EQ(m->pwm.fifo_l[1], 0x045);
    // Each interrupt asks channel 1 of both CPUs for a DREQ transfer: one
    // long from SDRAM into the PWM's mono register.
    for (int cpu = 0; cpu < 2; ++cpu) {
        m->sh2_write(cpu, 0xFFFFFF90, 0x26000000, 4);
        m->sh2_write(cpu, 0xFFFFFF94, 0x20004038, 4);
        m->sh2_write(cpu, 0xFFFFFF98, 100, 4);
        m->sh2_write(cpu, 0xFFFFFF9C, 0x1401, 4);  // SM 1, DM 0, TS word, DE
        m->sh2_write(cpu, 0xFFFFFFB0, 1, 4);
    }
    // Both CPUs read the same SDRAM and each moves one word, so the upper half, 0x0AAA, arrives in
    // the FIFO twice and the lower half is not used.
    m->sh2_write(0, 0x26000000, 0x0AAA0BBB, 4);
    m->sh2_write(0, 0x20004000, 0x0001, 2);  // the master takes PWM interrupts
    m->pwm_advance(10);
    EXPECT_EQ(m->mars_regs.irq_pending[0] & 1, 1);
    // The slave's request is recorded and its DMA runs although its mask keeps the interrupt from
    // the CPU.
    EXPECT_EQ(m->mars_regs.irq_pending[1] & 1, 1);
    EXPECT_EQ(m->sh2[0].irq_level, 6);
    EXPECT_EQ(m->sh2[1].irq_level, 0);  // masked
    EXPECT_EQ(m->onchip[0].dma[1].tcr, 99u);
    EXPECT_EQ(m->onchip[1].dma[1].tcr, 99u);
    EXPECT_EQ(m->pwm.count_r, 2);
    EXPECT_EQ(m->pwm.fifo_r[0], 0xAAA);
    EXPECT_EQ(m->pwm.fifo_r[1], 0xAAA);
}

// The free-running timer counts once per 8 cycles here. With the compare value 99 and clearing on
// match, the first match comes after 99 counts and the counter returns to 0 on the count after it,
// which makes a period of 100.
TEST(Mars, OnChipTimersRaiseInterrupts) {
    auto m = make_machine();
    m->sh2_write(1, 0xFFFFFE60, 0x0900, 2);  // FRT at level 9
    m->sh2_write(1, 0xFFFFFE66, 0x0050, 2);  // compare-match vector
    m->sh2_write(1, 0xFFFFFE10, 0x08, 1);    // compare A enabled
    m->sh2_write(1, 0xFFFFFE11, 0x01, 1);    // CCLRA
    m->sh2_write(1, 0xFFFFFE14, 0x0063, 2);  // OCRA = 99 as two bytes
    EXPECT_EQ(m->onchip[1].ocra, 99);
    // One count short of the match, so nothing may be raised yet.
    m->onchip_advance(1, 8 * 98);
    EXPECT_EQ(m->sh2[1].irq_level, 0);
    m->onchip_advance(1, 8);
    EXPECT_EQ(m->sh2[1].irq_level, 9);
    EXPECT_EQ(m->sh2[1].irq_entry, 0x50);
    EXPECT_EQ(m->onchip[1].frc, 99);
    // The status flag is cleared by writing a zero to it; the 1 in bit 0 has to be repeated, or
    // clearing on match would be switched off.
    m->sh2_write(1, 0xFFFFFE11, 0x01, 1);  // clear OCFA
    EXPECT_EQ(m->sh2[1].irq_level, 0);
    m->onchip_advance(1, 8);  // the count after the match clears the counter
    EXPECT_EQ(m->onchip[1].frc, 0);
    EXPECT_EQ(m->sh2[1].irq_level, 0);
    // Counting again from 0, the second match needs the full 99 counts and raises the interrupt
    // anew.
    m->onchip_advance(1, 8 * 99);
    EXPECT_EQ(m->onchip[1].frc, 99);
    EXPECT_EQ(m->sh2[1].irq_level, 9);
    EXPECT_EQ(m->sh2[0].irq_level, 0);
}

// The start-up copy from the header; `length` comes from the header too.
std::vector<std::uint8_t> boot_image(std::uint32_t length) {
    // Places a complete start-up header in the plain image. The master's vectors lie in SDRAM, so
    // a test has to write its stack pointer there, while the slave's vector base is in ROM and its
    // stack pointer is read from 0x3004.
    std::vector<std::uint8_t> image = plain_image();
    // Stores a long with its highest byte first, the order both processor types read.
    auto put32 = [&image](std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(0x3D4, 0x2000);  // source
    put32(0x3D8, 0x100);   // SDRAM destination
    put32(0x3DC, length);
    put32(0x3E0, 0x06000200);   // master PC
    put32(0x3E4, 0x06000300);   // slave PC
    put32(0x3E8, 0x06000000);   // master VBR
    put32(0x3EC, 0x22003000);   // slave VBR in ROM
    put32(0x3004, 0x0603F000);  // slave stack
    // The data starts at 1, so a copied first byte differs from cleared memory; the byte at offset
    // 0x90 is 0x91.
    for (std::uint32_t i = 0; i < 0x100; ++i) image[0x2000 + i] = static_cast<std::uint8_t>(i + 1);
    return image;
}

// The whole start-up happens inside one register write, without a frame being run: the copy, the
// entry points, the slave's stack and vector base, the communication words and the clocks.
TEST(Mars, StartUpCopiesAndStartsBothCpus) {
    struct Case {
        char const* name;
        std::uint32_t header_length;
        std::uint32_t copied;  // bytes from SDRAM 0x100 that hold the copy
    };
    constexpr Case kCases[] = {
        {"header length", 0x80, 0x80},
        {"absurd length is bounded by SDRAM", 0xFFFFFFF0, 0x40000},
    };
    for (Case const& c : kCases) {
        auto m = make_machine(boot_image(c.header_length));
        // A marker at offset 0x90 of the destination. A copy of 0x80 bytes stops before it and
        // leaves 0xEE, and the bounded long copy replaces it with 0x91.
        m->sdram[0x100 + 0x90] = 0xEE;
        // Must be written before the start: the master's vector base is 0x06000000 and its stack
        // pointer is the second long there. That address is below the copy's destination at 0x100.
        m->sh2_write(0, 0x06000004, 0x0603FF00, 4);  // master stack beside the copy
        m->m68k_write16(0xA15100, 0x0003);           // ADEN and RES
        EXPECT_TRUE(m->mars_running) << c.name;
        EXPECT_EQ(m->sdram[0x100], 0x01) << c.name;
        EXPECT_EQ(m->sdram[0x17F], 0x80) << c.name;
        EXPECT_EQ(m->sdram[0x190], c.copied > 0x90 ? 0x91 : 0xEE) << c.name;
        EXPECT_EQ(m->sh2[0].pc, 0x06000200u) << c.name;
        EXPECT_EQ(m->sh2[1].pc, 0x06000300u) << c.name;
        EXPECT_EQ(m->sh2[1].r[15], 0x0603F000u) << c.name;
        EXPECT_EQ(m->sh2[1].vbr, 0x22003000u) << c.name;
        // The four words spell "M_OK" and "S_OK" in ASCII, one report for each SH-2, and the
        // cartridge checksum follows in the next word.
        EXPECT_EQ(m->m68k_read16(0xA15120), 0x4D5Fu) << c.name;
        EXPECT_EQ(m->m68k_read16(0xA15122), 0x4F4Bu) << c.name;
        EXPECT_EQ(m->m68k_read16(0xA15124), 0x535Fu) << c.name;
        EXPECT_EQ(m->m68k_read16(0xA15126), 0x4F4Bu) << c.name;
        EXPECT_EQ(m->m68k_read16(0xA15128), m->rom.compute_checksum()) << c.name;
        // The SH-2 runs three cycles for each 68000 cycle, so the master's clock is set to the
        // same moment in time and owes no cycles from before the start.
        EXPECT_EQ(m->sh2_clock[0], m->m68k_clock * 3) << c.name;
    }
}

}  // namespace
}  // namespace quarvel
