/*
 * Drives a whole Machine with small guest programs and checks what its buses, clocks, video, input
 * and sound do. Most tests boot a ROM image, run frames or single bus accesses, then compare
 * counters the guest leaves in work RAM, or the machine's public members, with values worked out
 * by hand. Others skip the guest and set clocks, registers or line numbers directly to reach one
 * exact moment. The clocks are tied together: the 68000, the Z80, the SH-2s and the audio are each
 * measured against one master clock count. The last group feeds the audio mixer alone, on a
 * machine that is reset but has no ROM.
 */
#include "runtime/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/z80.h"
#include "tests/support/guest.h"
#include "tests/support/boot.h"
#include "tests/support/rom_image.h"

namespace {

using quarvel::Machine;
using quarvel::testing::guest_program;
using quarvel::testing::rom_image;

constexpr std::uint32_t kZ80ProgramOffset = 0x1000;

// Every test image is an unknown ROM; the warning about it is not news here.
class QuietLog : public ::testing::Environment {
public:
    // GoogleTest calls this once before the first test, and it owns the object registered below,
    // so nothing here deletes it.
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

std::unique_ptr<Machine> boot(std::vector<std::uint8_t> const& image) {
    return quarvel::testing::boot_image(image);
}

// A machine running the named 68000 program, with the Z80 sound program
// placed where the 68000 programs copy it from.
std::unique_ptr<Machine> boot_guest(char const* name) {
    // An empty program is reported here by name, ahead of the assertions that would fail because
    // of it.
    auto const program = guest_program(name);
    auto const sound = guest_program("machine_sound_z80");
    EXPECT_FALSE(program.empty()) << name;
    EXPECT_FALSE(sound.empty());
    return boot(rom_image({{0, program}, {kZ80ProgramOffset, sound}}));
}

// Joins two 16-bit bus reads into the big-endian long the 68000 stores, high word at the lower
// address. The guest programs' 32-bit counters are read back this way.
std::uint32_t read32(Machine& m, std::uint32_t address) {
    return m.m68k_read16(address) << 16 | m.m68k_read16(address + 2);
}

// The guest counts its vertical interrupts in a long at 0xFF0100. Comparing it inside the loop
// catches a frame with no interrupt or with two at once, which a single check at the end could
// miss if the two cancelled out.
TEST(MachineTest, VerticalInterruptsMatchTheFramesRun) {
    auto m = boot_guest("machine_frames");
    for (std::uint64_t frame = 1; frame <= 6; ++frame) {
        EXPECT_EQ(m->run_frame(), frame);
        EXPECT_EQ(read32(*m, 0xFF0100), frame);
        EXPECT_EQ(m->stats[0], frame);
        EXPECT_EQ(m->line, 0);
    }
    EXPECT_GT(read32(*m, 0xFF010C), 1000u);  // the main loop ran between interrupts
    // The total is exact although the CPU may run past a slice end: an overrun shows in the
    // 68000's own clock, not in the master clock.
    EXPECT_EQ(m->mclk, 6 * Machine::kFrameClocks);
}

TEST(MachineTest, FirstHorizontalInterruptComesOnLineCountPlusOne) {
    for (int count : {0, 1, 3, 10, 100, 223}) {
        auto m = boot_guest("machine_frames");
        // Register 10 holds the reload value of the line counter, so interrupts come count + 1
        // lines apart.
        m->vdp.regs[10] = static_cast<std::uint8_t>(count);
        for (int frame = 0; frame < 3; ++frame) (void)m->run_frame();
        EXPECT_EQ(m->m68k_read16(0xFF0108), static_cast<std::uint32_t>(count + 1))
            << "count " << count;
        // Whole periods that fit in the 224 visible lines, times three frames. A count of 3 gives
        // 224 / 4 = 56 a frame and 168 in all; 100 gives 224 / 101 = 2 and 6; 223 gives just one a
        // frame.
        EXPECT_EQ(read32(*m, 0xFF0104), 3u * (224 / (count + 1))) << "count " << count;
        EXPECT_EQ(read32(*m, 0xFF0100), 3u) << "count " << count;
    }
}

// Follows the whole chain: the 68000 copies the sound program to Z80 RAM and lets the Z80 go, and
// the Z80 then writes both sound chips. The end marker at 0x1802 is checked ahead of the chip
// registers, since those mean little if the program stopped early.
TEST(MachineTest, Z80LoadedBy68000RunsAndWritesTheSoundChips) {
    auto m = boot_guest("machine_sound");
    for (int frame = 0; frame < 4; ++frame) (void)m->run_frame();
    EXPECT_EQ(m->z80_reset, 0);
    EXPECT_EQ(m->z80_busreq, 0);
    EXPECT_EQ(m->z80_ram[0x1802], 0xA5);  // the program got to its end
    EXPECT_EQ(m->z80_ram[0x1801], 0x5A);  // work RAM 0xFF8000 through the bank window
    EXPECT_EQ(m->z80_bank, 0xFF8000u);
    EXPECT_EQ(m->z80_ram[0x1800], 4);  // one vertical-blank interrupt a frame
    EXPECT_EQ(m->psg.period[0], 0x1FE);
    EXPECT_EQ(m->psg.volume[0], 0);
    EXPECT_EQ(m->ym.ch[0].algorithm, 7);
    EXPECT_EQ(m->ym.ch[0].fnum, 0x269);
    EXPECT_EQ(m->ym.ch[0].block, 4);
    for (auto const& op : m->ym.ch[0].ops) EXPECT_TRUE(op.keyed);
}

TEST(MachineTest, Z80WaitsForTheResetRelease) {
    struct Case {
        char const* name;
        void (*release)(Machine&);
    };
    // The word and byte forms set the same line. The byte at the even address is the high half of
    // a big-endian word, so bit 8 of the word, 0x0100, is bit 0 of that byte, 0x01.
    constexpr Case kCases[] = {
        {"word write bit 8", [](Machine& m) { m.m68k_write16(0xA11200, 0x0100); }},
        {"byte write bit 0", [](Machine& m) { m.m68k_write8(0xA11200, 0x01); }},
        {"machine call", [](Machine& m) { m.set_z80_reset(false); }},
    };
    // ld a,0x77; ld (0x1000),a; halt
    constexpr std::uint8_t kProgram[] = {0x3E, 0x77, 0x32, 0x00, 0x10, 0x76};
    // Each case boots a new machine, because a release can be seen only from a reset that is still
    // held, as it is after boot.
    for (Case const& c : kCases) {
        auto m = boot_guest("machine_frames");
        // Placed straight into Z80 RAM while the reset is held, so the program is complete before
        // the first instruction is fetched.
        std::memcpy(m->z80_ram, kProgram, sizeof kProgram);
        (void)m->run_frame();
        // A full frame has passed with the reset held, and the store to 0x1000 has not happened.
        EXPECT_EQ(m->z80_ram[0x1000], 0) << c.name;
        c.release(*m);
        EXPECT_EQ(m->z80_reset, 0) << c.name;
        (void)m->run_frame();
        EXPECT_EQ(m->z80_ram[0x1000], 0x77) << c.name;
    }
}

// One member of the Z80's state with the value the reset gives it; `set`
// marks the members the test programs leave away from that value.
struct Z80Member {
    char const* name;
    std::int64_t value;
    std::int64_t reset;
    bool set;
};

// Widens the members to one signed 64-bit type, so bytes, words and counters go through the same
// comparison loop. The order is fixed, which lets two lists be compared index by index. The last
// three are not marked as set; the looping program, for one, ends with halted still at 0.
std::vector<Z80Member> z80_members(z80::State const& s) {
    return {
        {"a", s.a, 0xFF, true},
        {"f", s.f, 0xFF, true},
        {"b", s.b, 0, true},
        {"c", s.c, 0, true},
        {"d", s.d, 0, true},
        {"e", s.e, 0, true},
        {"h", s.h, 0, true},
        {"l", s.l, 0, true},
        {"a'", s.a_alt, 0, true},
        {"f'", s.f_alt, 0, true},
        {"b'", s.b_alt, 0, true},
        {"c'", s.c_alt, 0, true},
        {"d'", s.d_alt, 0, true},
        {"e'", s.e_alt, 0, true},
        {"h'", s.h_alt, 0, true},
        {"l'", s.l_alt, 0, true},
        {"ix", s.ix, 0, true},
        {"iy", s.iy, 0, true},
        {"sp", s.sp, 0xFFFF, true},
        {"pc", s.pc, 0, true},
        {"i", s.i, 0, true},
        {"r", s.r, 0, true},
        {"iff1", s.iff1, 0, true},
        {"iff2", s.iff2, 0, true},
        {"im", s.im, 0, true},
        {"halted", s.halted, 0, false},
        {"after_ei", s.after_ei, 0, false},
        {"cycles", s.cycles, 0, false},
    };
}

// Releasing the Z80's reset restarts it from address 0 only when the reset
// was held, for a frame or for no time at all, whether the Z80 had halted or
// was still looping, and whether or not its bus is requested at the release
// (a sound driver is uploaded that way); the restart gives every register its
// reset value, R's bit 7 included. A release with no hold before it, a bus
// request included, leaves a running Z80 alone, and a held Z80 neither runs
// nor restarts before the release.
TEST(MachineTest, ReleasingTheResetRestartsTheZ80OnlyAfterAHold) {
    // Both count their starts at 0x1000, set every register they can away
    // from its reset value, enable interrupts in mode 1 and then halt, or
    // jr to themselves. The interrupt routine at 0x38 is ei; reti.
    constexpr std::uint8_t kSetUp[] = {
        0x21, 0x00, 0x10,        // ld hl,0x1000
        0x34,                    // inc (hl)
        0x31, 0x00, 0x1F,        // ld sp,0x1F00
        0x01, 0x22, 0x11,        // ld bc,0x1122
        0x11, 0x44, 0x33,        // ld de,0x3344
        0x21, 0x66, 0x55,        // ld hl,0x5566
        0xD9,                    // exx
        0x01, 0x88, 0x77,        // ld bc,0x7788
        0x11, 0xAA, 0x99,        // ld de,0x99AA
        0x21, 0xCC, 0xBB,        // ld hl,0xBBCC
        0x3E, 0x80,              // ld a,0x80
        0xED, 0x4F,              // ld r,a: bit 7 set, which counting never changes
        0x3E, 0x5A,              // ld a,0x5A
        0xED, 0x47,              // ld i,a
        0x08,                    // ex af,af'
        0x3E, 0xA5,              // ld a,0xA5
        0xDD, 0x21, 0x34, 0x12,  // ld ix,0x1234
        0xFD, 0x21, 0x78, 0x56,  // ld iy,0x5678
        0xED, 0x56,              // im 1
        0xFB,                    // ei
    };
    // An interrupt wakes the Z80 and returns to the jr after the halt. Its offset 0xFD is -3,
    // counted from the byte after the jr, which lands on the halt again.
    constexpr std::uint8_t kHalts[] = {0x76, 0x18, 0xFD};  // halt; jr back to the halt
    // Offset 0xFE is -2, back to the jr itself. The trailing zero is not reached; it makes both
    // endings three bytes long, so one copy size serves either.
    constexpr std::uint8_t kLoops[] = {0x18, 0xFE, 0x00};  // jr to itself
    // Ends with interrupts enabled again, so iff1 and iff2 stay away from their reset value of 0
    // after the routine has run.
    constexpr std::uint8_t kInterrupt[] = {0xFB, 0xED, 0x4D};
    static_assert(sizeof kHalts == sizeof kLoops);
    enum class Hold {
        None,     // released again with no hold
        Frame,    // held for a frame
        Instant,  // held and released at once
        BusOnly,  // only the bus requested for a frame, then the reset released
        // The bus requested and the reset held for a frame, in either order;
        // the reset released while the bus is still requested.
        BusThenHold,
        HoldThenBus,
    };
    struct Case {
        char const* name;
        std::uint8_t const* end;
        Hold hold;
        // Expected count at 0x1000 at the end of the case. RAM keeps its contents over a restart,
        // so the inc (hl) makes it 2 if the program began again and leaves it at 1 if it just ran
        // on.
        std::uint8_t starts;
    };
    Case const cases[] = {
        {"halted, held a frame and released", kHalts, Hold::Frame, 2},
        {"looping, held a frame and released", kLoops, Hold::Frame, 2},
        {"halted, held and released at once", kHalts, Hold::Instant, 2},
        {"looping, held and released at once", kLoops, Hold::Instant, 2},
        {"halted, released again", kHalts, Hold::None, 1},
        {"looping, released again", kLoops, Hold::None, 1},
        {"halted, the bus requested, then released", kHalts, Hold::BusOnly, 1},
        {"looping, the bus requested, then released", kLoops, Hold::BusOnly, 1},
        {"halted, the bus requested and held, released under the request", kHalts,
         Hold::BusThenHold, 2},
        {"looping, the bus requested and held, released under the request", kLoops,
         Hold::BusThenHold, 2},
        {"halted, held and the bus requested, released under the request", kHalts,
         Hold::HoldThenBus, 2},
        {"looping, held and the bus requested, released under the request", kLoops,
         Hold::HoldThenBus, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the address of the array, not its bytes, so a case has to name kHalts or kLoops
        // itself.
        bool const halts = c.end == kHalts;
        auto m = boot_guest("machine_frames");
        std::memcpy(m->z80_ram, kSetUp, sizeof kSetUp);
        // The set-up takes 48 bytes and the ending 3, so the code fills addresses 0 to 50. It must
        // stay below the interrupt routine at 0x38, which is 56: about five more bytes of set-up
        // fit before the two collide.
        std::memcpy(m->z80_ram + sizeof kSetUp, c.end, sizeof kHalts);
        std::memcpy(m->z80_ram + 0x38, kInterrupt, sizeof kInterrupt);
        m->set_z80_reset(false);
        (void)m->run_frame();
        ASSERT_EQ(m->z80_ram[0x1000], 1);
        EXPECT_EQ(m->z80.halted, halts);
        z80::State const ran = m->z80;
        // Proves that the set-up did its work. A register still equal to its reset value here
        // could not show later whether the Z80 was restarted.
        for (Z80Member const& r : z80_members(ran)) {
            if (r.set) {
                ASSERT_NE(r.value, r.reset) << r.name;
            }
        }
        switch (c.hold) {
            case Hold::None: break;
            case Hold::Frame: {
                m->set_z80_reset(true);
                // Taken right after the reset is asserted, so the comparison below covers the held
                // frame alone and not the act of asserting.
                z80::State const held = m->z80;
                (void)m->run_frame();
                EXPECT_EQ(m->z80_ram[0x1000], 1);  // held: it does not run
                std::vector<Z80Member> const before = z80_members(held);
                std::vector<Z80Member> const after = z80_members(m->z80);
                for (std::size_t i = 0; i < before.size(); ++i) {
                    EXPECT_EQ(after[i].value, before[i].value) << "held " << before[i].name;
                    // Nor has it restarted.
                    if (before[i].set) {
                        EXPECT_NE(after[i].value, after[i].reset) << before[i].name;
                    }
                }
                break;
            }
            // No clock passes between this and the release below, so a restart that depended on
            // the Z80 being scheduled while held would be missed.
            case Hold::Instant: m->set_z80_reset(true); break;
            case Hold::BusOnly:
                m->set_z80_busreq(true);
                (void)m->run_frame();
                break;
            case Hold::BusThenHold:
                m->set_z80_busreq(true);
                m->set_z80_reset(true);
                (void)m->run_frame();
                break;
            case Hold::HoldThenBus:
                m->set_z80_reset(true);
                m->set_z80_busreq(true);
                (void)m->run_frame();
                break;
        }
        m->set_z80_reset(false);
        bool const requested =
            c.hold == Hold::BusOnly || c.hold == Hold::BusThenHold || c.hold == Hold::HoldThenBus;
        // The release alone restarts it, before the bus is given back.
        std::vector<Z80Member> const released = z80_members(m->z80);
        if (requested) {
            EXPECT_EQ(m->z80_busreq, 1);
            m->set_z80_busreq(false);
        }
        // The state at the end of the first frame. In the cases that expect no restart no
        // instruction has run since then, so the marked members must match it exactly.
        std::vector<Z80Member> const kept = z80_members(ran);
        for (std::size_t i = 0; i < released.size(); ++i) {
            Z80Member const& r = released[i];
            // After a restart each member is compared, the unmarked ones included. Without one the
            // unmarked members are skipped, as they are not promised to differ from reset and
            // would prove nothing.
            if (c.starts == 2) {
                EXPECT_EQ(r.value, r.reset) << r.name;
            } else if (r.set) {
                EXPECT_EQ(r.value, kept[i].value) << r.name;
            }
        }
        (void)m->run_frame();
        // The frame just run lets a restarted program reach its inc (hl) once more, so the count
        // is the final word on whether the program began again.
        EXPECT_EQ(m->z80_ram[0x1000], c.starts);
        EXPECT_EQ(m->z80.halted, halts);
    }
}

TEST(MachineTest, HeldOrBusRequestedZ80DropsItsCycles) {
    auto m = boot_guest("machine_frames");
    constexpr std::uint8_t kCount[] = {0x21, 0x00, 0x10,
                                       0x34, 0x18, 0xFD};  // ld hl,0x1000; inc (hl); jr -3
    std::memcpy(m->z80_ram, kCount, sizeof kCount);
    m->set_z80_reset(false);
    // The reset is already released here, so the request alone is what stops the Z80 during the
    // next frame.
    m->set_z80_busreq(true);
    (void)m->run_frame();
    EXPECT_EQ(m->z80_ram[0x1000], 0);
    EXPECT_EQ(m->z80_clock, m->mclk / 15);  // the clock keeps pace anyway
    m->set_z80_busreq(false);
    (void)m->run_frame();
    // One pass takes 11 + 12 = 23 cycles, about 2,600 passes a frame, so the byte wraps several
    // times. The test asks only that it moved, not for a count.
    EXPECT_NE(m->z80_ram[0x1000], 0);
}

TEST(MachineTest, AssertingAHeldResetDoesNotResetTheFmChipAgain) {
    auto m = boot_guest("machine_frames");
    ASSERT_EQ(m->z80_reset, 1);
    // Selects register 0xB0 of channel 0, then writes its data; the low three bits are the
    // algorithm. The value serves as a marker that a chip reset would clear.
    m->ym.write(0, 0, 0xB0);
    m->ym.write(0, 1, 0x05);
    ASSERT_EQ(m->ym.ch[0].algorithm, 5);
    // The reset is held already, so this is no change of state and the marker must survive. The
    // same goes for the release that follows.
    m->set_z80_reset(true);
    EXPECT_EQ(m->ym.ch[0].algorithm, 5);
    m->set_z80_reset(false);
    EXPECT_EQ(m->ym.ch[0].algorithm, 5);
    // Here the line goes from released to held, and that edge is what resets the FM chip.
    m->set_z80_reset(true);
    EXPECT_EQ(m->ym.ch[0].algorithm, 0);
}

TEST(MachineTest, FramesYieldTheSampleRate) {
    auto m = boot_guest("machine_sound");
    m->audio_on = true;
    std::uint64_t total = 0;
    for (std::uint64_t frame = 1; frame <= 30; ++frame) {
        (void)m->run_frame();
        ASSERT_EQ(m->audio.size() % 2, 0u);
        std::size_t const frames = m->audio.size() / 2;
        // A frame is 3,420 x 262 = 896,040 master clocks and a sample takes 1,008, which makes
        // 888.93 samples. The first frame yields 888 and the second 889, with the fraction carried
        // over.
        EXPECT_TRUE(frames == 888 || frames == 889) << "frame " << frame << ": " << frames;
        total += frames;
        // Worked out from the start of the run instead of frame by frame, so a rounding error that
        // added up over the 30 frames would show.
        EXPECT_EQ(total, frame * Machine::kFrameClocks / Machine::kSampleClocks);
        // Drained by the test, since the machine appends to the buffer and the size is read as one
        // frame's worth.
        m->audio.clear();
    }
    EXPECT_EQ(static_cast<std::uint64_t>(m->audio_samples), total);
}

TEST(MachineTest, FmPlaysThroughTheMix) {
    auto m = boot_guest("machine_sound");
    m->audio_on = true;
    for (int frame = 0; frame < 3; ++frame) (void)m->run_frame();
    auto const peak =
        std::max_element(m->audio.begin(), m->audio.end(),
                         [](std::int16_t a, std::int16_t b) { return std::abs(a) < std::abs(b); });
    // On an empty buffer max_element returns end(), which must not be dereferenced below.
    ASSERT_NE(peak, m->audio.end());
    EXPECT_GT(std::abs(*peak), 1000);
}

// Repeats the frame loop by hand, since run_frame gives no chance to look between slices. The
// order matters: line_start is set, then start_line runs, then four slices, then end_line.
TEST(MachineTest, ClockInvariantsHoldAfterEverySlice) {
    auto m = boot_guest("machine_busy");
    m->audio_on = true;
    for (int frame = 0; frame < 3; ++frame) {
        // The machine's own line member is the loop variable, because the parts of the machine
        // that ask for the current line read it.
        for (m->line = 0; m->line < Machine::kLines; ++m->line) {
            m->line_start = m->mclk;
            m->start_line();
            for (std::uint64_t slice = 1; slice <= 4; ++slice) {
                m->run_slice(m->line_start + slice * Machine::kSliceClocks);
                ASSERT_EQ(m->mclk, m->line_start + slice * Machine::kSliceClocks);
                ASSERT_EQ(m->z80_clock * 15, m->mclk - m->mclk % 15) << "line " << m->line;
                // The 68000 reaches the slice end, to within one of its
                // cycles, or overruns it by less than its longest block.
                ASSERT_GE(m->m68k_clock, m->mclk / 7) << "line " << m->line;
                // After the first slice, at 855 master clocks, the 68000 may stand anywhere from
                // 122 to 322 cycles: 122 x 7 = 854 is within one cycle of the end, and 322 x 7 =
                // 2,254 is just under 855 + 1,400.
                ASSERT_LT(m->m68k_clock * 7, m->mclk + 7 * 200) << "line " << m->line;
                // The SH-2s are held to 3/7 of the total, rounded down once: 855 gives 366.
                // Rounding each slice by itself would fall behind over the three frames.
                ASSERT_EQ(m->sh2_clock[0], m->mclk * 3 / 7);
                ASSERT_EQ(m->sh2_clock[1], m->mclk * 3 / 7);
                ASSERT_EQ(m->audio.size() % 2, 0u);
                ASSERT_EQ(static_cast<std::uint64_t>(m->audio_samples),
                          m->mclk / Machine::kSampleClocks);
                // Outside run_slice the 68000 must not be marked as running, or later bus accesses
                // would be timed as if a slice were still open.
                ASSERT_EQ(m->m68k_slice.running, 0);
            }
            m->end_line();
        }
    }
    EXPECT_GT(read32(*m, 0xFF0100), 0u);
}

TEST(MachineTest, ReboundCopyRunsTheSameFramesAndLeavesTheSourceAlone) {
    auto source = boot_guest("machine_busy");
    source->audio_on = true;
    for (int frame = 0; frame < 3; ++frame) (void)source->run_frame();
    auto const before = std::make_unique<Machine>(*source);
    auto copy = std::make_unique<Machine>(*source);
    // Comes before the copy's first frame. The state includes raw pointers into memory, such as
    // m68k.read_pages, and these have to lead to the copy's own arrays if the source is to stay
    // untouched.
    copy->rebind();
    for (int frame = 0; frame < 4; ++frame) (void)copy->run_frame();
    // The copy has run four frames and the source none, so any difference from the snapshot means
    // that the copy wrote into the source.
    EXPECT_EQ(std::memcmp(source->work_ram, before->work_ram, sizeof source->work_ram), 0);
    EXPECT_EQ(std::memcmp(source->z80_ram, before->z80_ram, sizeof source->z80_ram), 0);
    EXPECT_EQ(std::memcmp(source->vdp.vram, before->vdp.vram, sizeof source->vdp.vram), 0);
    EXPECT_EQ(source->frame, before->frame);
    EXPECT_EQ(source->audio, before->audio);

    // Now the source runs the same four frames. Starting from equal states the two must end equal,
    // down to the clocks and registers, so the result depends on nothing outside the machine.
    for (int frame = 0; frame < 4; ++frame) (void)source->run_frame();
    EXPECT_EQ(std::memcmp(source->work_ram, copy->work_ram, sizeof source->work_ram), 0);
    EXPECT_EQ(std::memcmp(source->z80_ram, copy->z80_ram, sizeof source->z80_ram), 0);
    EXPECT_EQ(std::memcmp(source->vdp.vram, copy->vdp.vram, sizeof source->vdp.vram), 0);
    EXPECT_EQ(source->audio, copy->audio);
    EXPECT_EQ(source->frame, copy->frame);
    EXPECT_EQ(source->m68k_clock, copy->m68k_clock);
    EXPECT_EQ(source->z80_clock, copy->z80_clock);
    EXPECT_EQ(source->m68k.pc, copy->m68k.pc);
    EXPECT_EQ(source->z80.pc, copy->z80.pc);
    EXPECT_EQ(std::memcmp(source->m68k.d, copy->m68k.d, sizeof source->m68k.d), 0);
    // Three frames before the copy and four after it make seven, so the guest's count shows that
    // it kept taking interrupts in the copy.
    EXPECT_GT(read32(*copy, 0xFF0100), 6u);
}

TEST(MachineTest, ResetClearsClocksAndKeepsOptionsAndBatteryRam) {
    auto m = boot_guest("machine_busy");
    m->audio_on = true;
    m->wide = 40;
    m->wide_bottom = 8;
    m->pads[0] = 0x0123;
    (void)m->run_frame();
    m->hud_shift = 5;
    // Maps battery RAM at 0x200000, so the next write reaches sram[0] through the odd address
    // 0x200001 and marks it dirty.
    m->m68k_write8(0xA130F1, 0x01);
    m->m68k_write8(0x200001, 0x42);
    ASSERT_TRUE(m->sram_dirty);
    m->reset();
    EXPECT_EQ(m->frame, 0u);
    EXPECT_EQ(m->mclk, 0u);
    EXPECT_EQ(m->m68k_clock, 0u);
    EXPECT_EQ(m->z80_clock, 0u);
    EXPECT_EQ(m->line, 0);
    EXPECT_EQ(m->audio_samples, 0);
    EXPECT_TRUE(m->audio.empty());
    EXPECT_EQ(m->stats[0], 0u);
    EXPECT_EQ(m->wide, 40);
    EXPECT_EQ(m->wide_bottom, 8);
    EXPECT_EQ(m->pads[0], 0x0123);
    EXPECT_EQ(m->hud_shift, 5);
    EXPECT_TRUE(m->audio_on);
    EXPECT_EQ(m->sram[0], 0x42);
    EXPECT_TRUE(m->sram_dirty);
    EXPECT_EQ(m->sram_ctrl, 0);
    EXPECT_EQ(m->z80_reset, 1);
    EXPECT_EQ(m->io_data[0], 0x7F);
    // The program counter and the stack pointer below are loaded from the first two longs of the
    // ROM, as a 68000 does on reset.
    EXPECT_EQ(m->m68k.pc, 0x200u);
    EXPECT_EQ(m->m68k.a[7], 0x00FFFE00u);
    // The reset has unmapped battery RAM, so it is mapped again to read the byte back. The word is
    // 0xFF42: 0xFF for the even byte, which has no RAM behind it, and the saved 0x42 for the odd
    // one.
    m->m68k_write8(0xA130F1, 0x01);
    EXPECT_EQ(m->m68k_read16(0x200000), 0xFF42u);
}

// No ROM is loaded and reset is not called, so these values come from construction alone.
TEST(MachineTest, ConstructionDefaults) {
    auto m = std::make_unique<Machine>();
    EXPECT_TRUE(m->six[0]);
    EXPECT_FALSE(m->six[1]);
    EXPECT_EQ(m->out_width, 320);
    EXPECT_EQ(m->out_height, 224);
    EXPECT_EQ(m->scene_keys[0], -1);
    EXPECT_EQ(m->scene_keys[1], -1);
    EXPECT_EQ(m->hook_armed, 1);
    EXPECT_EQ(m->stage_request.level, 1);
    EXPECT_EQ(m->stage_request.leader, 2);
    EXPECT_EQ(m->stage_request.partner, 7);
    EXPECT_EQ(m->mode_request, -1);
    EXPECT_EQ(m->lobby_partner, -1);
    EXPECT_EQ(m->lobby_time, -1);
    EXPECT_EQ(m->pwm_gain, 1.0f);
    EXPECT_EQ(m->pwm_gain_now, 1.0f);
    EXPECT_EQ(m->line_cache.priority, -1);
    EXPECT_FALSE(m->audio_on);
    EXPECT_TRUE(std::all_of(std::begin(m->sram), std::end(m->sram),
                            [](std::uint8_t b) { return b == 0xFF; }));
    // The PSG's volume is an attenuation: 15 is silence and 0 is full level.
    EXPECT_EQ(m->psg.volume[3], 15);
    EXPECT_EQ(m->psg.lfsr, 0x8000);
}

TEST(MachineTest, LoadRomByPathFailsWithoutChangingTheMachine) {
    auto m = boot_guest("machine_frames");
    std::string const sha1 = m->rom.sha1;
    std::string error;
    EXPECT_FALSE(m->load_rom(std::string("/nonexistent/quarvel/rom.bin"), &error));
    EXPECT_FALSE(error.empty());
    // The failed load must leave the old ROM in place, so a caller can report the error and go on
    // with the running game.
    EXPECT_EQ(m->rom.sha1, sha1);
    EXPECT_FALSE(m->rom.image.empty());
}

TEST(MachineTest, FrameGeometryFollowsTheRequestedMargins) {
    struct Case {
        char const* name;
        std::int32_t wide, wide_bottom;
        bool h40;
        std::int32_t margin, margin_bottom, width, height;
    };
    // The side margin counts twice and the bottom one once: 320 + 2 x 48 = 416 wide and 224 + 8 =
    // 232 high. Requests are clamped to 0..80 at the sides and 0..16 below, so 200 and 99 give 320
    // + 160 = 480 by 240.
    constexpr Case kCases[] = {
        {"plain H40", 0, 0, true, 0, 0, 320, 224},
        {"plain H32", 0, 0, false, 0, 0, 256, 224},
        {"wide H40", 48, 8, true, 48, 8, 416, 232},
        {"clamped high", 200, 99, true, 80, 16, 480, 240},
        {"clamped low", -5, -3, false, 0, 0, 256, 224},
    };
    for (Case const& c : kCases) {
        auto m = boot_guest("machine_sound");
        m->wide = c.wide;
        m->wide_bottom = c.wide_bottom;
        // 0x81 sets both width bits of register 12 for 40 cells, or 320 pixels; 0x00 selects 32
        // cells, or 256 pixels.
        m->vdp.regs[12] = c.h40 ? 0x81 : 0x00;
        (void)m->run_frame();
        EXPECT_EQ(m->margin, c.margin) << c.name;
        EXPECT_EQ(m->margin_bottom, c.margin_bottom) << c.name;
        EXPECT_EQ(m->out_width, c.width) << c.name;
        EXPECT_EQ(m->out_height, c.height) << c.name;
    }
}

TEST(MachineTest, ExtraBottomRowsAreBlackOutsideWidenedScenes) {
    auto m = boot_guest("machine_sound");
    m->wide = 10;
    m->wide_bottom = 4;
    // A marker colour in the whole buffer shows which pixels the frame wrote.
    std::fill(m->frame_rgba.begin(), m->frame_rgba.end(), 0x12345678u);
    (void)m->run_frame();
    int const width = 256 + 2 * 10;
    for (int row = 224; row < 229; ++row) {
        for (int x = 0; x < Machine::kFrameWidth; ++x) {
            // The picture is 276 wide here, so rows 224 to 227 are opaque black up to x = 275. Row
            // 228 and the pixels to the right must keep the marker, as the frame may not write
            // beyond its own size. Rows are kFrameWidth apart, whatever the picture's width.
            std::uint32_t const expected = row < 228 && x < width ? 0xFF000000u : 0x12345678u;
            ASSERT_EQ(m->frame_rgba[static_cast<std::size_t>(row) * Machine::kFrameWidth + x],
                      expected)
                << "row " << row << " x " << x;
        }
    }
}

// The guest sleeps in a stop between vertical interrupts. Five frames must give five interrupts
// and five passes of its loop, so the last wake-up has to be served before run_frame returns.
TEST(MachineTest, StoppedCpuWakesForTheInterruptInTheSameSlice) {
    auto m = boot_guest("machine_stop");
    for (int frame = 0; frame < 5; ++frame) (void)m->run_frame();
    EXPECT_EQ(read32(*m, 0xFF0100), 5u);    // interrupts
    EXPECT_EQ(read32(*m, 0xFF010C), 5u);    // one pass of the main loop per wake-up
    EXPECT_EQ(m->m68k_clock, m->mclk / 7);  // a stopped CPU spends its slices exactly
}

TEST(MachineTest, InterruptAcceptanceFollowsTheMask) {
    struct Case {
        std::uint8_t level, mask;
        bool taken;
    };
    // A level is taken when it is above the mask, so 5 against 5 is refused. Level 7 is the
    // exception and gets through even a mask of 7.
    constexpr Case kCases[] = {
        {7, 7, true}, {6, 5, true}, {5, 5, false}, {4, 6, false}, {1, 0, true}};
    for (Case const& c : kCases) {
        auto m = boot_guest("machine_stop");
        m->line_start = m->mclk;
        m->m68k.mask = c.mask;
        m->m68k.irq_level = c.level;
        std::uint32_t const sp = m->m68k.a[7];
        std::uint32_t const pc = m->m68k.pc;
        // Replacing the executor keeps guest code from changing the registers under test. A slice
        // is about 122 cycles, so spending 1,000 ends it in one call.
        m->m68k_executor = [](m68k::State* cpu) {
            cpu->budget -= 1000;
        };  // runs nothing, ends the slice
        m->run_slice(Machine::kSliceClocks);
        std::string const name =
            "level " + std::to_string(c.level) + " mask " + std::to_string(c.mask);
        if (c.taken) {
            // The exception frame is 6 bytes: the status word at the new stack pointer and the
            // return address in the 4 bytes above it, which is why the saved pc is read at + 2.
            EXPECT_EQ(m->m68k.a[7], sp - 6) << name;
            EXPECT_EQ(m->m68k.mask, c.level) << name;
            EXPECT_EQ(read32(*m, m->m68k.a[7] + 2), pc) << name;
            // The autovectors start after vector 24, 4 bytes apart, so level 6 takes its address
            // from (24 + 6) x 4 = 0x78.
            EXPECT_EQ(m->m68k.pc, read32(*m, (24u + c.level) * 4)) << name;
            EXPECT_EQ(m->m68k_clock, 1044u) << name;  // the entry's 44 cycles, then the executor's
        } else {
            EXPECT_EQ(m->m68k.a[7], sp) << name;
            EXPECT_EQ(m->m68k.pc, pc) << name;
            EXPECT_EQ(m->m68k_clock, 1000u) << name;
        }
    }
}

TEST(MachineTest, SliceAlreadyPassedGivesTheCpuNothing) {
    auto m = boot_guest("machine_frames");
    m->m68k_clock = 1000;  // 7000 master clocks, past the first slices
    int calls = 0;
    m->trace = [&calls](std::int32_t, std::uint32_t) { ++calls; };
    m->run_slice(Machine::kSliceClocks);
    m->run_slice(2 * Machine::kSliceClocks);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(m->m68k_clock, 1000u);
    EXPECT_EQ(m->stats[1], 0u);
    // Eight slices end at 6,840 master clocks, still behind the CPU's 7,000; the ninth ends at
    // 7,695, so this is the first call with work to do.
    m->run_slice(9 * Machine::kSliceClocks);
    EXPECT_GT(calls, 0);
    EXPECT_GE(m->m68k_clock * 7, 9 * Machine::kSliceClocks);
}

TEST(MachineTest, Z80CatchUpStopsAtTheEndOfTheLine) {
    auto m = boot_guest("machine_frames");
    m->set_z80_reset(false);
    m->line_start = 0;
    m->m68k_clock = 10'000;  // far into line 20
    m->z80_catch_up();
    // The 68000 stands at 70,000 master clocks, but the Z80 is let no further than the end of the
    // current line: 3,420 / 15 = 228 cycles.
    EXPECT_EQ(m->z80_clock, Machine::kLineClocks / 15);
    m->line_start = 20 * Machine::kLineClocks;
    m->z80_catch_up();
    // With the line moved to the one the 68000 is in, 68,400 to 71,820, the cap no longer binds
    // and the Z80 catches up fully: 70,000 / 15 = 4,666.
    EXPECT_EQ(m->z80_clock, 70'000u / 15);
}

// Steps the line bookkeeping alone, as the frame loop does at each line start.
void start_lines(Machine& m, int first, int last, void (*each)(Machine&, int)) {
    // The last line is included. The callback is a plain function pointer, so lambdas passed here
    // cannot capture and keep what they collect in statics.
    for (int line = first; line <= last; ++line) {
        m.line = line;
        m.start_line();
        each(m, line);
    }
}

TEST(MachineTest, MarsHorizontalInterruptCountdown) {
    struct Case {
        std::uint16_t hcount;
        std::uint16_t mask_master, mask_slave;  // bit 7: also in the vertical blank
    };
    constexpr Case kCases[] = {
        {0, 0x80, 0x00}, {0, 0x00, 0x80}, {3, 0x80, 0x80}, {100, 0x00, 0x00}};
    for (Case const& c : kCases) {
        auto m = boot_guest("machine_frames");
        m->mars_regs.hcount = c.hcount;
        m->mars_regs.sh2_int_mask[0] = c.mask_master;
        m->mars_regs.sh2_int_mask[1] = c.mask_slave;
        // Static so that the lambda can reach it without a capture, and cleared for each case
        // because it outlives the loop.
        static std::vector<int> raised[2];
        raised[0].clear();
        raised[1].clear();
        start_lines(*m, 0, 261, [](Machine& machine, int line) {
            for (int cpu = 0; cpu < 2; ++cpu) {
                if ((machine.mars_regs.irq_pending[cpu] & 0x04) != 0) raised[cpu].push_back(line);
                // Cleared after every line, so a bit seen on the next line was raised there and is
                // not left over.
                machine.mars_regs.irq_pending[cpu] = 0;
            }
        });
        for (int cpu = 0; cpu < 2; ++cpu) {
            bool const in_blank = ((cpu == 0 ? c.mask_master : c.mask_slave) & 0x80) != 0;
            std::vector<int> expected;
            // With hcount 3 the lines are 4, 8, 12 and so on. The last visible one is 220, and 224
            // to 260 count only for a CPU with mask bit 7 set. With hcount 100 just 101 and 202
            // fit in the frame.
            for (int line = c.hcount + 1; line < 262; line += c.hcount + 1) {
                if (line < 224 || in_blank) expected.push_back(line);
            }
            EXPECT_EQ(raised[cpu], expected) << "hcount " << c.hcount << " cpu " << cpu;
        }
    }
}

TEST(MachineTest, FrameBufferSelectIsShownFromLine224) {
    auto m = boot_guest("machine_frames");
    start_lines(*m, 0, 99, [](Machine&, int) {});
    // Changed in the middle of the visible picture. The shown buffer must not follow before the
    // blank, or one frame would mix lines of both buffers.
    m->mars_regs.fb_select = 1;
    start_lines(*m, 100, 223, [](Machine& machine, int line) {
        EXPECT_EQ(machine.mars_regs.fb_shown, 0) << line;
        EXPECT_EQ(machine.mars_regs.irq_pending[0] & 0x08, 0) << line;
    });
    start_lines(*m, 224, 224, [](Machine& machine, int) {
        EXPECT_EQ(machine.mars_regs.fb_shown, 1);
        EXPECT_EQ(machine.mars_regs.irq_pending[0] & 0x08, 0x08);  // the SH-2s' vertical interrupt
        EXPECT_EQ(machine.mars_regs.irq_pending[1] & 0x08, 0x08);
        EXPECT_EQ(machine.z80.irq, 1);
    });
    // The Z80's interrupt line is up for the one scanline and drops at the start of the next.
    start_lines(*m, 225, 225, [](Machine& machine, int) { EXPECT_EQ(machine.z80.irq, 0); });
}

TEST(MachineTest, ProfilingTimesTheParts) {
    auto m = boot_guest("machine_busy");
    m->audio_on = true;
    (void)m->run_frame();
    // A whole busy frame has run with profiling off, and the timer must not have moved.
    EXPECT_EQ(m->times[0], 0u);
    m->profiling = true;
    (void)m->run_frame();
    EXPECT_GT(m->times[0], 0u);  // the 68000
    EXPECT_GT(m->times[1], 0u);  // the Z80
    EXPECT_GT(m->times[4], 0u);  // the output lines
    EXPECT_GT(m->times[5], 0u);  // the audio
}

TEST(MachineTest, TraceSeesEveryExecutorCall) {
    auto m = boot_guest("machine_frames");
    // Static because both lambdas share them without captures. They keep their values if the test
    // is repeated in one process, so they are set to 0 below.
    static int calls;
    static int mismatches;
    calls = 0;
    mismatches = 0;
    static std::uint32_t last_pc;
    m->trace = [](std::int32_t cpu, std::uint32_t pc) {
        ++calls;
        if (cpu != 0) ++mismatches;
        last_pc = pc;
    };
    m->m68k_executor = [](m68k::State* cpu) {
        // The trace must report the address about to run, before the executor is called. A call
        // that was not announced, or was announced late, leaves an older pc in last_pc and counts
        // as a mismatch.
        if (cpu->pc != last_pc) ++mismatches;
        m68k::interp_block(cpu);
    };
    (void)m->run_frame();
    EXPECT_GT(calls, 1000);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(read32(*m, 0xFF0100), 1u);
}

TEST(MachineTest, AdapterVectorStubAndHInterruptAddress) {
    auto m = boot_guest("machine_frames");
    m->mars_regs.adapter_ctrl = 1;
    // The register is set directly, not through the bus, so the page table has to be rebuilt by
    // hand before the new map can be read.
    m->remap_m68k();
    struct Case {
        std::uint32_t address;
        std::uint32_t value;
    };
    // With the adapter on, vector n points to 0x880200 + 6 x (n - 1). Address 0x6C is vector 27
    // and so gives 6 x 26; vector 1, at 0x04, gives 0x880200 itself.
    constexpr Case kCases[] = {
        {0x00, 0x00FFFE00},          {0x04, 0x00880200},          {0x08, 0x00880206},
        {0x6C, 0x00880200 + 6 * 26}, {0x74, 0x00880200 + 6 * 28}, {0xBC, 0x00880200 + 6 * 46},
        {0xC0, 0x4E714E71},          {0xFC, 0x4E714E75},
    };
    for (Case const& c : kCases) EXPECT_EQ(read32(*m, c.address), c.value) << std::hex << c.address;
    // The long at 0x70 is vector 28, the level 4 interrupt. It takes writes while the adapter is
    // on, by word or by byte, and the byte at 0x73 replaces just the lowest part.
    m->m68k_write16(0x70, 0x0088);
    m->m68k_write16(0x72, 0x1234);
    EXPECT_EQ(read32(*m, 0x70), 0x00881234u);
    m->m68k_write8(0x73, 0x56);
    EXPECT_EQ(read32(*m, 0x70), 0x00881256u);
    EXPECT_EQ(m->m68k_read8(0x05), 0x88u);
    EXPECT_EQ(m->m68k_read16(0x880000), 0x00FFu);  // the ROM again at 0x880000
    EXPECT_EQ(m->m68k_read16(0x880202), m->m68k_read16(0x000202));
    // Page 0 has no direct pointer, since the vectors there differ from the ROM bytes and have to
    // go through the read function. Page 0x88 shows plain ROM and can be read directly.
    EXPECT_EQ(m->m68k.read_pages[0], nullptr);
    EXPECT_NE(m->m68k.read_pages[0x88], nullptr);
    m->mars_regs.adapter_ctrl = 0;
    m->remap_m68k();
    EXPECT_EQ(read32(*m, 0x04), 0x00000200u);
    EXPECT_EQ(m->m68k_read16(0x880000), 0u);  // unmapped without the adapter
}

TEST(MachineTest, BankedRomWindowShowsTheSelectedMegabyte) {
    std::vector<std::uint8_t> image = rom_image({{0, guest_program("machine_frames")}}, 0x400000);
    // Tags the same offset in each megabyte, so a read through the window tells which one is
    // selected. This overwrites a byte among the vectors, but no frame is run here.
    for (std::uint32_t bank = 0; bank < 4; ++bank)
        image[bank * 0x100000 + 0x10] = static_cast<std::uint8_t>(0xB0 + bank);
    auto m = boot(image);
    m->mars_regs.adapter_ctrl = 1;
    for (std::uint16_t bank = 0; bank < 4; ++bank) {
        m->mars_regs.rom_bank = bank;
        m->remap_m68k();
        EXPECT_EQ(m->m68k_read8(0x900010), 0xB0u + bank);
        // Checks the direct page pointer next to the bus read. The two paths must agree, or code
        // that reads through pages would see another bank than the handler does.
        EXPECT_EQ(m->m68k.read_pages[0x90][0x10], 0xB0 + bank);
    }
}

TEST(MachineTest, BatteryRamAnswersOnOddBytesOnly) {
    auto m = boot_guest("machine_frames");
    // ROM while battery RAM is unmapped.
    EXPECT_EQ(m->m68k_read16(0x200000),
              static_cast<std::uint32_t>(m->rom.image[0x200000] << 8 | m->rom.image[0x200001]));
    m->m68k_write16(0xA130F0, 0x0001);  // the word form reaches the control byte
    EXPECT_EQ(m->sram_ctrl, 1);
    EXPECT_EQ(m->m68k_read16(0x200000), 0xFFFFu);
    m->sram_dirty = false;
    m->m68k_write8(0x200000, 0x11);  // even: ignored
    EXPECT_FALSE(m->sram_dirty);
    // RAM sits on the odd bytes, so the index is half the offset: 0x200003 gives sram[1] and
    // 0x200005 gives sram[2].
    m->m68k_write8(0x200003, 0x22);
    EXPECT_TRUE(m->sram_dirty);
    EXPECT_EQ(m->sram[1], 0x22);
    m->m68k_write16(0x200004, 0xAB33);  // the low byte goes to the odd address
    EXPECT_EQ(m->sram[2], 0x33);
    EXPECT_EQ(m->m68k_read16(0x200002), 0xFF22u);
    EXPECT_EQ(m->m68k_read8(0x200002), 0xFFu);
    EXPECT_EQ(m->m68k_read8(0x200003), 0x22u);
    m->sram_dirty = false;
    // A write that changes nothing must not mark the RAM dirty, so the flag stands for contents
    // that really differ.
    m->m68k_write8(0x200003, 0x22);  // the same byte again
    EXPECT_FALSE(m->sram_dirty);
    // Bit 0 keeps the RAM mapped and bit 1 blocks writes, so reads still work while the store is
    // ignored.
    m->m68k_write8(0xA130F1, 0x03);  // write-protected
    m->m68k_write8(0x200003, 0x44);
    EXPECT_EQ(m->sram[1], 0x22);
    EXPECT_FALSE(m->sram_dirty);
    // The low byte is at offset 0xFFFF, half of which is 0x7FFF.
    EXPECT_EQ(m->m68k_read16(0x20FFFE), 0xFF00u | m->sram[0x7FFF]);

    // Through the banked window: bank 2 starts at ROM offset 0x200000.
    m->mars_regs.adapter_ctrl = 1;
    m->mars_regs.rom_bank = 2;
    m->remap_m68k();
    EXPECT_EQ(m->m68k_read16(0x900002), 0xFF22u);
    // No direct pointer while battery RAM lies in the window: its bytes are packed and the even
    // addresses read 0xFF, which a plain page cannot express.
    EXPECT_EQ(m->m68k.read_pages[0x90], nullptr);
}

TEST(MachineTest, SixButtonPadWalksItsPhases) {
    using quarvel::Machine;
    struct Step {
        std::uint64_t cycles;  // 68000 cycles since the previous step
        std::uint8_t data;     // written to the data register
        std::int32_t phase;
        std::uint8_t port1;  // six-button pad
        std::uint8_t port2;  // three-button pad with the same buttons
    };
    // X, A and UP pressed on both pads.
    constexpr Step kSteps[] = {
        {20'000, 0x00, 1, 0x22, 0x22},  // TH low: UP, DOWN, A, START
        {1'000, 0x40, 2, 0x7E, 0x7E},   // TH high: UP, DOWN, LEFT, RIGHT, B, C
        {1'000, 0x00, 3, 0x22, 0x22},
        {1'000, 0x40, 4, 0x7E, 0x7E},
        {1'000, 0x00, 5, 0x20, 0x22},  // ID: the low four lines all 0
        {1'000, 0x40, 6, 0x7B, 0x7E},  // Z, Y, X, MODE
        {1'000, 0x00, 7, 0x2F, 0x22},  // the low four lines all 1
        {1'000, 0x40, 8, 0x7E, 0x7E},
        {11'428, 0x00, 9, 0x22, 0x22},  // 79,996 master clocks: still counting
        {11'429, 0x40, 1, 0x7E, 0x7E},  // 80,003 master clocks: back to phase 1
    };
    // Lines read 0 when pressed. With TH low, UP clears bit 0 and A clears bit 4, leaving 0x22
    // with LEFT and RIGHT forced to 0. With TH high, UP alone gives 0x7E. In phase 6 X is on bit
    // 2, giving 0x7B.
    auto m = boot_guest("machine_frames");
    m->pads[0] = m->pads[1] = 256 | 16 | 1;
    m->m68k_write8(0xA10009, 0x40);  // TH is an output on both ports
    m->m68k_write8(0xA1000B, 0x40);
    for (Step const& s : kSteps) {
        // Time is moved by hand, so the gap between two edges is exact. The limit is 80,000 master
        // clocks, or 11,428.6 CPU cycles, and the last two steps fall on either side of it.
        m->m68k_clock += s.cycles;
        m->m68k_write8(0xA10003, s.data);
        m->m68k_write8(0xA10005, s.data);
        EXPECT_EQ(m->six_phase[0], s.phase) << "phase " << s.phase;
        EXPECT_EQ(m->m68k_read8(0xA10003), s.port1) << "phase " << s.phase;
        EXPECT_EQ(m->m68k_read8(0xA10005), s.port2) << "phase " << s.phase;
    }
    // With TH an input it reads high whatever was written.
    m->m68k_write8(0xA10009, 0x00);
    m->m68k_write8(0xA10003, 0x00);
    EXPECT_EQ(m->m68k_read8(0xA10003) & 0x7F, 0x7E);
    EXPECT_EQ(m->m68k_read8(0xA10001), 0xA0u);
    EXPECT_EQ(m->m68k_read16(0xA1000A), 0x40u);  // control of port 2, zero-extended
}

// The phase counts edges that come within the timeout, and a program may keep them coming. At
// INT32_MAX it has to stay put, as one more increment would overflow a signed integer, which is
// undefined. The edge here comes 10 cycles, or 70 master clocks, after the last.
TEST(MachineTest, SixButtonPhaseCannotOverflow) {
    auto m = boot_guest("machine_frames");
    m->six_phase[0] = INT32_MAX;
    m->six_time[0] = 0;
    m->m68k_clock = 10;
    m->m68k_write8(0xA10003, 0x00);  // a TH edge inside the timeout
    EXPECT_EQ(m->six_phase[0], INT32_MAX);
    EXPECT_EQ(m->m68k_read8(0xA10003) & 0x30, 0x30);  // reads as an ordinary pad
}

TEST(MachineTest, Z80BankRegisterTakesNineWrites) {
    auto m = boot_guest("machine_frames");
    constexpr std::uint8_t kBits[] = {1, 0, 1, 1, 0, 0, 1, 0, 1};  // address bits 15 .. 23
    std::uint32_t expected = 0;
    // The bits arrive lowest first: the first write ends up as address bit 15 and the ninth as bit
    // 23. These nine make 0xA68000.
    for (int i = 0; i < 9; ++i) expected |= static_cast<std::uint32_t>(kBits[i]) << (15 + i);
    // Bit 0 alone counts; the other seven are set here to show that they are ignored.
    for (std::uint8_t bit : kBits) m->z80_bus_write(0x6000, static_cast<std::uint8_t>(0xFE | bit));
    EXPECT_EQ(m->z80_bank, expected);
    m->z80_bus_write(0x60FF, 0x00);  // a tenth write shifts the oldest bit out
    // 0xA68000 shifted right is 0x534000. The old bit 15 falls below the 32 KB boundary and is
    // masked off, leaving 0x530000.
    EXPECT_EQ(m->z80_bank, (expected >> 1) & 0xFF8000);
    // The 68000 reaches the same register through the Z80 space.
    for (int i = 0; i < 9; ++i) m->m68k_write8(0xA06000, 1);
    EXPECT_EQ(m->z80_bank, 0xFF8000u);
    m->work_ram[0x8000] = 0x3C;
    m->work_ram[0xFFFF] = 0xC3;
    // The window covers 0x8000 to 0xFFFF, and its low 15 address bits are added to the bank, so
    // both ends are tried.
    EXPECT_EQ(m->z80_bus_read(0x8000), 0x3C);
    EXPECT_EQ(m->z80_bus_read(0xFFFF), 0xC3);
    m->z80_bus_write(0x8001, 0x99);
    EXPECT_EQ(m->work_ram[0x8001], 0x99);
}

TEST(MachineTest, Z80AddressSpaceTables) {
    auto m = boot_guest("machine_frames");
    m->z80_ram[0x0123] = 0x45;
    struct Read {
        std::uint16_t address;
        std::uint8_t value;
    };
    // The 8 KB of RAM repeats at 0x2000, so 0x2123 reads what 0x0123 holds. The remaining
    // addresses give 0xFF on a read.
    constexpr Read kReads[] = {
        {0x0123, 0x45}, {0x2123, 0x45}, {0x6000, 0xFF},
        {0x7F11, 0xFF}, {0x7000, 0xFF}, {0x7FFF, 0xFF},
    };
    for (Read const& r : kReads)
        EXPECT_EQ(m->z80_bus_read(r.address), r.value) << std::hex << r.address;
    EXPECT_EQ(m->z80_bus_read(0x4000), m->ym.read_status());
    // The 68000's view: bit 14 clear is RAM, mirrored; words double the byte.
    EXPECT_EQ(m->m68k_read8(0xA00123), 0x45u);
    EXPECT_EQ(m->m68k_read8(0xA02123), 0x45u);
    EXPECT_EQ(m->m68k_read8(0xA08123), 0x45u);
    EXPECT_EQ(m->m68k_read16(0xA00122), 0x0000u);
    EXPECT_EQ(m->m68k_read16(0xA00123), 0x0000u);
    // The Z80's bus is 8 bits wide: a word write stores its high byte alone, and a word read
    // returns one byte in both halves, 0x67 as 0x6767.
    m->m68k_write16(0xA00200, 0x6789);
    EXPECT_EQ(m->z80_ram[0x0200], 0x67);
    EXPECT_EQ(m->z80_ram[0x0201], 0x00);
    EXPECT_EQ(m->m68k_read16(0xA00200), 0x6767u);
    EXPECT_EQ(m->m68k_read16(0xA07000), 0xFFFFu);
    // The PSG from both sides: a latch byte then a data byte.
    m->z80_bus_write(0x7F11, 0xA3);
    m->m68k_write8(0xA07F17, 0x3F);
    // The latch byte 0xA3 selects tone 1 with a low nibble of 3, and the data byte gives the upper
    // six bits: 0x3F << 4 | 3 = 0x3F3. One byte came from each CPU, so both must reach the same
    // latch.
    EXPECT_EQ(m->psg.period[1], 0x3F3);
    m->m68k_write8(0xC00011, 0xDF);
    EXPECT_EQ(m->psg.volume[2], 0x0F);
    // The PSG is on the low half of the bus, so the word's low byte, 0xD4, is the one it gets.
    m->m68k_write16(0xC00010, 0x00D4);
    EXPECT_EQ(m->psg.volume[2], 0x04);
    // The FM chip from the Z80 side, part 1.
    m->z80_bus_write(0x4002, 0xB0);
    m->z80_bus_write(0x4003, 0x03);
    // Part 1 of the chip holds the upper three channels, so register 0xB0 there belongs to channel
    // 3.
    EXPECT_EQ(m->ym.ch[3].algorithm, 3);
}

TEST(MachineTest, BusRequestRegisterReadsTheZ80State) {
    auto m = boot_guest("machine_frames");
    struct Case {
        std::uint16_t busreq, reset;
        std::uint8_t value;
    };
    // Bit 0 is 0 when the 68000 has the bus. That takes both a request and a released reset, so
    // just the last case reads 0x80.
    constexpr Case kCases[] = {{0, 1, 0x81}, {0, 0, 0x81}, {1, 1, 0x81}, {1, 0, 0x80}};
    for (Case const& c : kCases) {
        m->z80_busreq = c.busreq;
        m->z80_reset = c.reset;
        EXPECT_EQ(m->m68k_read8(0xA11100), c.value) << c.busreq << c.reset;
        EXPECT_EQ(m->m68k_read16(0xA11100), static_cast<std::uint32_t>(c.value) << 8)
            << c.busreq << c.reset;
        EXPECT_EQ(m->m68k_read8(0xA11101), 0u);
    }
    m->m68k_write8(0xA11100, 0x01);
    EXPECT_EQ(m->z80_busreq, 1);
    m->m68k_write8(0xA11101, 0x00);  // odd: ignored
    EXPECT_EQ(m->z80_busreq, 1);
    m->m68k_write16(0xA11100, 0x0000);
    EXPECT_EQ(m->z80_busreq, 0);
}

TEST(MachineTest, HvCounterAndStatusThroughTheBus) {
    struct Case {
        std::uint32_t hpos;  // position the 68000 has reached in the line
        std::uint16_t hv;
        bool hblank;
    };
    constexpr Case kCases[] = {
        {1490, 0x05B6, false}, {1491, 0x05E4, false}, {2599, 0x05FF, false},
        {2600, 0x05FF, true},  {3419, 0x05FF, true},  {6000, 0x05FF, true},  // clamped to the line
    };
    auto m = boot_guest("machine_frames");
    m->line = 5;
    m->m68k_clock = 1000;
    for (Case const& c : kCases) {
        // The CPU clock stays at 1,000 cycles, or 7,000 master clocks, and the line's start is
        // moved back from it. For position 1,490 the line starts at 5,510.
        m->line_start = 7000 - c.hpos;
        EXPECT_EQ(m->hpos_mclk(), std::min<std::uint32_t>(c.hpos, 3419)) << c.hpos;
        EXPECT_EQ(m->m68k_read16(0xC00008), c.hv) << c.hpos;
        EXPECT_EQ(m->m68k_read8(0xC00009), c.hv & 0xFFu) << c.hpos;
        EXPECT_EQ((m->m68k_read16(0xC00004) & 0x04) != 0, c.hblank) << c.hpos;
    }
    EXPECT_EQ(m->m68k_read16(0xC00018), 0xFFFFu);
}

TEST(MachineTest, DmaFromWorkRamOwesTheCpuItsCycles) {
    struct Case {
        char const* name;
        bool in_vblank;
        std::int32_t owed;
    };
    // For 100 words this is 27 cycles a word while the display is active and 3 in the vertical
    // blank.
    constexpr Case kCases[] = {{"active display", false, 2700}, {"vertical blank", true, 300}};
    for (Case const& c : kCases) {
        auto m = boot_guest("machine_frames");
        for (int i = 0; i < 200; ++i) m->work_ram[0x1000 + i] = static_cast<std::uint8_t>(i);
        m->vdp.in_vblank = c.in_vblank;
        // A known budget makes the debt readable: the transfer happens inside a bus write, and its
        // cost is taken from what the CPU has left to spend.
        m->m68k.budget = 5000;
        m->m68k_write16(0xC00004, 0x8154);  // display, DMA
        m->m68k_write16(0xC00004, 0x8F02);
        m->m68k_write16(0xC00004, 0x9364);  // 100 words
        m->m68k_write16(0xC00004, 0x9400);
        m->m68k_write16(0xC00004, 0x9500);  // source 0xFF1000
        // The source registers hold a word address: 0xFF1000 / 2 = 0x7F8800, sent as 0x00, 0x88
        // and 0x7F.
        m->m68k_write16(0xC00004, 0x9688);
        m->m68k_write16(0xC00004, 0x977F);
        m->m68k_write16(0xC00004, 0x4000);  // VRAM write at 0, DMA
        m->m68k_write16(0xC00006, 0x0080);
        EXPECT_EQ(m->m68k.budget, 5000 - c.owed) << c.name;
        // The stall has been moved to the CPU's budget and must be cleared, or the same cycles
        // would be charged twice.
        EXPECT_EQ(m->vdp.dma_stall, 0) << c.name;
        EXPECT_EQ(std::memcmp(m->vdp.vram, m->work_ram + 0x1000, 200), 0) << c.name;
    }
}

TEST(MachineTest, DmaDebtCannotOverflowTheBudget) {
    auto m = boot_guest("machine_frames");
    // 1,000 cycles are left before the lowest int32 value, while 0x10000 words at even 3 cycles
    // each owe 196,608. A plain subtraction would overflow.
    m->m68k.budget = INT32_MIN + 1000;
    m->m68k_write16(0xC00004, 0x8154);
    m->m68k_write16(0xC00004, 0x8F02);
    m->m68k_write16(0xC00004, 0x9300);  // length 0: 0x10000 words
    m->m68k_write16(0xC00004, 0x9400);
    m->m68k_write16(0xC00004, 0x4000);
    m->m68k_write16(0xC00006, 0x0080);
    EXPECT_LT(m->m68k.budget, -1'000'000);
    // The debt stops at half the lowest value, which leaves room for later subtractions.
    EXPECT_GE(m->m68k.budget, INT32_MIN / 2);
}

TEST(MachineTest, WritesToRomChangeNothing) {
    auto m = boot_guest("machine_frames");
    std::uint32_t const before = m->m68k_read16(0x000200);
    m->m68k_write16(0x000200, 0x1234);
    m->m68k_write8(0x000201, 0x56);
    m->m68k_write16(0x3FFFFE, 0x1234);
    EXPECT_EQ(m->m68k_read16(0x000200), before);
    // Looks at the image itself as well as the bus, so a changed ROM cannot hide behind the read
    // path.
    EXPECT_EQ(m->rom.image[0x201], before & 0xFF);
}

TEST(MachineTest, AddressMapTables) {
    auto m = boot_guest("machine_frames");
    m->work_ram[0x1234] = 0xAB;
    m->work_ram[0x1235] = 0xCD;
    struct Read {
        char const* name;
        std::uint32_t address;
        std::uint32_t word;
    };
    // Work RAM is 64 KB and repeats from 0xE00000 on. The 68000 has 24 address lines, so
    // 0x12FF1234 reads 0xFF1234, and a word access drops the lowest bit.
    constexpr Read kReads[] = {
        {"work RAM", 0xFF1234, 0xABCD},
        {"work RAM mirror", 0xE01234, 0xABCD},
        {"odd word address", 0xFF1235, 0xABCD},
        {"bits 24-31 ignored", 0x12FF1234, 0xABCD},
        {"mars ID", 0xA130EC, 0x4D41},
        {"mars ID low", 0xA130EE, 0x5253},
        {"unmapped", 0x500000, 0},
        {"reset register reads nothing", 0xA11200, 0},
        {"ROM vector", 0x000006, 0x0200},
    };
    for (Read const& r : kReads) EXPECT_EQ(m->m68k_read16(r.address), r.word) << r.name;
    EXPECT_EQ(m->m68k_read8(0xA130ED), static_cast<std::uint32_t>('A'));
    EXPECT_EQ(m->m68k_read8(0xA130EF), static_cast<std::uint32_t>('S'));
    m->m68k_write16(0xE00010, 0x1357);
    EXPECT_EQ(m->work_ram[0x10], 0x13);
    EXPECT_EQ(m->work_ram[0x11], 0x57);
}

TEST(AudioMixTest, PwmLevelsBySideMode) {
    struct Case {
        char const* name;
        std::uint16_t ctrl, cycle, out_l, out_r;
        std::int32_t left, right;
    };
    // A level is (width - cycle / 2) x 65536 / cycle: 750 of 1,000 gives 250 x 65.536 = 16,384.
    // The low two bits of ctrl choose the left side's source and the next two the right's: 1 is
    // its own, 2 the other side's, 0 and 3 off. A width of 0xFFFF counts as -1, giving -501 x
    // 65.536 = -32,833.
    constexpr Case kCases[] = {
        {"cycle 0 is silent", 0x5, 0, 100, 100, 0, 0},
        {"cycle 1 is silent", 0x5, 1, 100, 100, 0, 0},
        {"half the cycle is silence", 0x5, 1000, 500, 500, 0, 0},
        {"each side its own", 0x5, 1000, 750, 250, 16384, -16384},
        {"swapped", 0xA, 1000, 750, 250, -16384, 16384},
        {"off", 0x0, 1000, 750, 250, 0, 0},
        {"mode 3 is off", 0xF, 1000, 750, 250, 0, 0},
        {"left only", 0x1, 1000, 1000, 0, 32768, 0},
        {"clamped to the cycle", 0x5, 1000, 4000, 0, 32768, -32768},
        {"negative width", 0x5, 1000, 0xFFFF, 500, -32833, 0},
    };
    for (Case const& c : kCases) {
        quarvel::PwmLevels const got = quarvel::audio_pwm_levels(c.ctrl, c.cycle, c.out_l, c.out_r);
        EXPECT_EQ(got.left, c.left) << c.name;
        EXPECT_EQ(got.right, c.right) << c.name;
    }
}

TEST(AudioMixTest, SilentChipsMixToSilence) {
    auto m = std::make_unique<Machine>();
    m->reset();
    m->audio_on = true;
    // The argument is a point in time, not a length: the 100 samples due by then are made, two
    // values each. The later call adds 1,007 clocks, one short of the next sample.
    m->audio_advance(1008 * 100);
    ASSERT_EQ(m->audio.size(), 200u);
    EXPECT_TRUE(
        std::all_of(m->audio.begin(), m->audio.end(), [](std::int16_t s) { return s == 0; }));
    m->audio_advance(1008 * 100 + 1007);  // nothing more is due yet
    EXPECT_EQ(m->audio.size(), 200u);
}

TEST(AudioMixTest, PsgToneIsDcBlocked) {
    auto m = std::make_unique<Machine>();
    m->reset();
    m->audio_on = true;
    m->psg.write(0x90);  // tone 0 at full volume, period 0 plays as 1024
    m->audio_advance(1008 * 120);
    ASSERT_EQ(m->audio.size(), 240u);
    // The tone holds one level for 1024 x 16 chip clocks (about 244 samples):
    // the first sample carries the step, the rest decay toward 0.
    std::int32_t const first = m->audio[0];
    // In steps: 8191 / 2 = 4,095, times 9 / 16 is 2,303 in whole numbers, times 0.875 is 2,015
    // after truncation.
    EXPECT_EQ(first, static_cast<std::int32_t>(((8191 / 2) * 9 / 16) * 0.875f));
    EXPECT_EQ(m->audio[0], m->audio[1]);
    // Steps by two to stay on the left channel; comparing neighbours would compare left with
    // right.
    for (std::size_t i = 2; i < m->audio.size(); i += 2) {
        EXPECT_LE(std::abs(m->audio[i]), std::abs(m->audio[i - 2])) << i;
    }
    EXPECT_LT(std::abs(m->audio[238]), std::abs(first) * 85 / 100);  // 0.998^119 is about 0.79
}

TEST(AudioMixTest, WithoutSoundOnlyTheFmTimersAdvance) {
    auto m = std::make_unique<Machine>();
    m->reset();
    ASSERT_FALSE(m->audio_on);
    // The timer is 10 bits wide and counts up to 1,024, so 1,000 leaves 24 samples. The value is
    // split over two registers: 250 in the high eight bits and 0 in the low two.
    m->ym.write(0, 0, 0x24);  // timer A = 1000: 24 samples
    m->ym.write(0, 1, 1000 >> 2);
    m->ym.write(0, 0, 0x25);
    m->ym.write(0, 1, 1000 & 3);
    m->ym.write(0, 0, 0x27);
    // Starts timer A and lets it raise its flag in the status byte, which the reads below test.
    m->ym.write(0, 1, 0x05);
    m->audio_advance(1008 * 23);
    EXPECT_EQ(m->ym.read_status() & 1, 0);
    m->audio_advance(1008 * 24);
    EXPECT_EQ(m->ym.read_status() & 1, 1);
    EXPECT_TRUE(m->audio.empty());
    EXPECT_EQ(m->audio_samples, 24);
}

TEST(AudioMixTest, UndrainedOutputKeepsOnlyTheNewestSamples) {
    auto m = std::make_unique<Machine>();
    m->reset();
    m->audio_on = true;
    constexpr std::size_t kCap = 2 * 1024 * 1024 / 2;
    // Filled by hand to six values short of the cap, as playing over half a million sample pairs
    // would be slow. The pattern below repeats after 30,000 values and fits in 16 bits, so it
    // shows which values were kept.
    m->audio.resize(kCap - 6);
    for (std::size_t i = 0; i < m->audio.size(); ++i)
        m->audio[i] = static_cast<std::int16_t>(i % 30000 + 1);
    m->audio_advance(1008 * 3);  // six more samples reach the cap exactly
    EXPECT_EQ(m->audio.size(), kCap);
    m->audio_advance(1008 * 4);  // two more pass it
    // Passing the cap drops the oldest half of it: 1,048,578 - 524,288 = 524,290 values remain.
    ASSERT_EQ(m->audio.size(), kCap + 2 - kCap / 2);
    // The first value kept was at index 524,288, and 524,288 % 30,000 + 1 = 14,289.
    EXPECT_EQ(m->audio[0], static_cast<std::int16_t>(kCap / 2 % 30000 + 1));
}

}  // namespace
