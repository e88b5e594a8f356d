// The 32X test image: a 68000 start-up and two SH-2 programs, started by the
// machine's own stand-in for the 32X boot ROM and run frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"
#include "tests/support/machine_hash.h"
#include "tests/support/rom_image.h"

namespace quarvel {
namespace {

class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

constexpr std::uint64_t kSh2CyclesPerFrame = Machine::kFrameClocks * 3 / 7;

std::unique_ptr<Machine> boot_image() {
    auto const m68k = testing::guest_program("mars_m68k");
    auto const sh2 = testing::guest_program("mars_sh2");
    EXPECT_FALSE(m68k.empty());
    EXPECT_FALSE(sh2.empty());
    std::vector<std::uint8_t> image = testing::mars_image(m68k, sh2);
    return quarvel::testing::boot_image(image);
}

std::uint32_t sdram32(Machine& m, std::uint32_t address) { return m.sh2_read(0, address, 4); }

TEST(MarsImage, StartUpLeavesItsWordsAndTheChecksum) {
    auto m = boot_image();
    m->run_frame();
    EXPECT_TRUE(m->mars_running);
    EXPECT_EQ(m->m68k_read16(0xA15120) << 16 | m->m68k_read16(0xA15122), 0x4D5F4F4Bu);  // "M_OK"
    EXPECT_EQ(m->m68k_read16(0xA15124) << 16 | m->m68k_read16(0xA15126), 0x535F4F4Bu);  // "S_OK"
    EXPECT_EQ(m->m68k_read16(0xA15128), m->rom.compute_checksum());
    EXPECT_NE(sdram32(*m, 0x06020010), 0u);  // both SH-2s run their loops
    EXPECT_NE(sdram32(*m, 0x06020014), 0u);
}

TEST(MarsImage, FrameBuffersAfterTheSwap) {
    auto m = boot_image();
    for (int i = 0; i < 4; ++i) m->run_frame();
    EXPECT_EQ(m->mars_regs.fb_shown, 1);
    // The master saw the new buffer only in the vertical blank.
    EXPECT_EQ(sdram32(*m, 0x06020008) & 0x8001, 0x8001u);
    for (std::uint32_t i = 0; i < 128; ++i) {
        std::uint32_t const at = 0x200 + 4 * i;
        std::uint32_t const shown = static_cast<std::uint32_t>(m->fb[1][at]) << 24 |
                                    m->fb[1][at + 1] << 16 | m->fb[1][at + 2] << 8 |
                                    m->fb[1][at + 3];
        EXPECT_EQ(shown, i) << i;
    }
    EXPECT_EQ(m->fb[1][0x400], 0);
    for (std::uint32_t at = 0x200; at < 0x400; ++at) EXPECT_EQ(m->fb[0][at], 0x5A) << at;
    EXPECT_EQ(m->fb[0][0x400], 0);
    EXPECT_EQ(m->fb[0][0x1FF], 0);
}

TEST(MarsImage, DreqWordsArriveByDma) {
    auto m = boot_image();
    for (int i = 0; i < 4; ++i) m->run_frame();
    EXPECT_EQ(m->m68k_read16(0xA1512E), 0x4F4Bu);  // the 68000 fed every word
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(m->sh2_read(0, 0x06010000 + 2 * i, 2), 0x1000 + i) << i;
    }
    EXPECT_EQ(m->onchip[0].dma[0].tcr, 0u);
    EXPECT_NE(m->onchip[0].dma[0].chcr & 2, 0u);
    EXPECT_EQ(m->m68k_read16(0xA15106) & 4, 0u);  // the transfer is complete
    EXPECT_EQ(m->mars_regs.fifo_count, 0);
}

TEST(MarsImage, InterruptsArriveAtTheirRates) {
    auto m = boot_image();
    for (int i = 0; i < 3; ++i) m->run_frame();
    std::uint32_t const pwm0 = sdram32(*m, 0x06020000);
    std::uint32_t const frt0 = sdram32(*m, 0x06020004);
    EXPECT_GT(pwm0, 0u);
    EXPECT_GT(frt0, 0u);
    constexpr int kFrames = 10;
    for (int i = 0; i < kFrames; ++i) m->run_frame();
    std::int64_t const pwm = sdram32(*m, 0x06020000) - pwm0;
    std::int64_t const frt = sdram32(*m, 0x06020004) - frt0;
    // One PWM interrupt every 4 samples of 1,000 cycles; one FRT match every
    // 1,000 counts at clock / 8.
    std::int64_t const cycles = kFrames * static_cast<std::int64_t>(kSh2CyclesPerFrame);
    EXPECT_NEAR(static_cast<double>(pwm), static_cast<double>(cycles) / 4000.0, 2.0);
    EXPECT_NEAR(static_cast<double>(frt), static_cast<double>(cycles) / 8000.0, 2.0);
}

// The interpreter's own slice loop keeps the fetch page from block to block;
// a trace sends a machine through the general loop, block by block. Both
// must leave the same machine after every frame: registers, memory, cycles
// and the interrupts taken.
TEST(MarsImage, SliceLoopLeavesTheSameMachineAsBlockByBlock) {
    auto fast = boot_image();
    auto general = boot_image();
    std::uint64_t sh2_blocks = 0;
    general->trace = [&sh2_blocks](std::int32_t cpu, std::uint32_t) {
        if (cpu != 0) ++sh2_blocks;
    };
    for (int frame = 0; frame < 6; ++frame) {
        fast->run_frame();
        general->run_frame();
        ASSERT_EQ(testing::machine_difference(*fast, *general), "") << "after frame " << frame;
    }
    EXPECT_EQ(testing::machine_frame_hash(*fast), testing::machine_frame_hash(*general));
    EXPECT_GT(sh2_blocks, 1000u);
    EXPECT_GT(sdram32(*fast, 0x06020000), 0u);  // PWM interrupts were taken
    EXPECT_GT(sdram32(*fast, 0x06020004), 0u);  // and FRT ones
}

}  // namespace
}  // namespace quarvel
