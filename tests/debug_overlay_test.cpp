// The debug overlay's lines built from a machine whose processor and 32X
// states the test sets, with the timing record the shell keeps.
#include "frontend/debug_overlay.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/system.h"

namespace {

using quarvel::build_debug_overlay;
using quarvel::FrameTiming;
using quarvel::Machine;

// Expected final line on whatever page is drawn, including page numbers with no content. The two
// literals join into one string, so the space after "F11" is what separates it from "fullscreen".
constexpr char const* kKeyLine =
    "F1 overlay  F2 aspect  F3 filter  F4 scaling  F5 page  F6 wide  F7 achievements  F11 "
    "fullscreen  Tab fast-forward  F12 screenshot";

// Fixed timing record, so the expected strings can be written out in full. The values show the
// rounding: 59.94 is printed with one decimal as 59.9, while 120.5 is printed with two as 120.50.
// Only the fast-forward flag varies between callers.
FrameTiming timing_of(bool fast_forward) {
    FrameTiming t;
    t.presented_per_second = 59.94;
    t.emulated_per_second = 120.5;
    t.emulation_ms = 1.25;
    t.present_ms = 0.75;
    t.refresh_hz = 144;
    t.fast_forward = fast_forward;
    return t;
}

// Five lines are common to all pages: four at the top and the key line at the end. The rest belong
// to the page, so the summary adds 4 for 9 and the SH-2 page adds 12 for 17.
TEST(DebugOverlay, LineCountsPerPage) {
    auto machine = std::make_unique<Machine>();
    struct Case {
        char const* name;
        int page;
        std::vector<std::uint32_t> watches;
        std::size_t lines;
    };
    // Page 3 prints one line even without watches, giving 6, and two watches bring it to 8. Pages
    // 7 and -1 keep just the five common lines, and the watch passed with page -1 is not printed.
    Case const cases[] = {
        {"summary", 0, {}, 9},
        {"68000 registers", 1, {}, 10},
        {"SH-2 registers", 2, {}, 17},
        {"no watches", 3, {}, 6},
        {"two watches", 3, {0xFF0000, 0xFF0010}, 8},
        {"page 7", 7, {}, 5},
        {"page -1", -1, {0xFF0000}, 5},
    };
    for (Case const& c : cases) {
        std::vector<std::string> const lines =
            build_debug_overlay(*machine, timing_of(false), c.page, "video", c.watches);
        // The size has to be asserted before lines[3] is read, since a shorter vector would be
        // indexed out of range. A failure here also ends the test, so later cases do not run; the
        // case name tells which one stopped it.
        ASSERT_EQ(lines.size(), c.lines) << c.name;
        EXPECT_EQ(lines[3], "video") << c.name;
        EXPECT_EQ(lines.back(), kKeyLine) << c.name;
    }
}

TEST(DebugOverlay, TimingLinesAndFastForward) {
    auto machine = std::make_unique<Machine>();
    // Larger than 32 bits can hold, so a frame counter narrowed on its way to the text would print
    // a different number.
    machine->frame = 987654321012ull;
    std::vector<std::string> on = build_debug_overlay(*machine, timing_of(true), 0, "v", {});
    std::vector<std::string> off = build_debug_overlay(*machine, timing_of(false), 0, "v", {});
    EXPECT_EQ(on[0], "render 59.9 fps  sim 120.50 fps (FF)  frame 987654321012  display 144Hz");
    EXPECT_EQ(off[0], "render 59.9 fps  sim 120.50 fps  frame 987654321012  display 144Hz");
    EXPECT_EQ(on[1], "emu 1.25 ms/frame  present 0.75 ms");
}

TEST(DebugOverlay, InterpreterCodeLine) {
    // No translated code is installed in this test program and nothing was dispatched.
    auto machine = std::make_unique<Machine>();
    std::vector<std::string> const lines =
        build_debug_overlay(*machine, timing_of(false), 0, "v", {});
    // With nothing dispatched there is no total to take a share of, and the three percentages must
    // still print as 0.0%.
    EXPECT_EQ(lines[2], "code: interpreter  native 68K 0.0%  MSH2 0.0%  SSH2 0.0%");
}

// Each case is checked twice: through debug_overlay_sr directly, and through the summary line
// built from the same values stored in the machine.
TEST(DebugOverlay, StatusRegisterFromFlagFields) {
    struct Case {
        char const* name;
        std::uint8_t t, s, mask, x, n, z, v, c;
        std::uint16_t sr;
    };
    // The word is built with t at bit 15, s at bit 13, mask from bit 8, then x, n, z, v and c in
    // bits 4 down to 0. For the non-zero case, t=2 gives 0x8000, s=9 gives 0x2000, mask 4 gives
    // 0x0400, x=7 gives 0x10 and v=3 gives 0x02, which add up to 0xA412. Flags count as 0 or 1,
    // while mask is used as a number.
    constexpr Case kCases[] = {
        {"all clear", 0, 0, 0, 0, 0, 0, 0, 0, 0x0000},
        {"supervisor, mask 7", 0, 1, 7, 0, 0, 0, 0, 0, 0x2700},
        {"trace", 1, 0, 0, 0, 0, 0, 0, 0, 0x8000},
        {"x n z v c", 0, 0, 0, 1, 1, 1, 1, 1, 0x001F},
        {"z and c only", 0, 0, 0, 0, 0, 1, 0, 1, 0x0005},
        {"mask 3, x", 0, 1, 3, 1, 0, 0, 0, 0, 0x2310},
        {"non-zero flag bytes count as set", 2, 9, 4, 7, 0, 0, 3, 0, 0xA412},
        {"everything", 1, 1, 7, 1, 1, 1, 1, 1, 0xA71F},
    };
    auto machine = std::make_unique<Machine>();
    for (Case const& c : kCases) {
        EXPECT_EQ(quarvel::debug_overlay_sr(c.t, c.s, c.mask, c.x, c.n, c.z, c.v, c.c), c.sr)
            << c.name;
        // The machine is shared by all cases, so all eight fields are written each time; a skipped
        // one would keep the previous case's value.
        machine->m68k.t = c.t;
        machine->m68k.s = c.s;
        machine->m68k.mask = c.mask;
        machine->m68k.x = c.x;
        machine->m68k.n = c.n;
        machine->m68k.z = c.z;
        machine->m68k.v = c.v;
        machine->m68k.c = c.c;
        machine->m68k.pc = 0x0883262;
        machine->m68k.a[7] = 0x00FFFE00;
        char expected[64];
        std::snprintf(expected, sizeof expected, "68K  PC 883262 SR %04X SP 00FFFE00", c.sr);
        // Index 4 is the first line after the four common ones.
        EXPECT_EQ(build_debug_overlay(*machine, timing_of(false), 0, "v", {})[4], expected)
            << c.name;
    }
}

// Gives nearly every register its own value, so a swapped register or processor shows up in the
// text. The status fields not set here stay as the new machine has them; the expected SR 2601
// comes from s (0x2000), mask 6 (0x0600) and c (0x0001).
void set_registers(Machine& m) {
    m.m68k.pc = 0x00ABCDEF;
    m.m68k.s = 1;
    m.m68k.mask = 6;
    m.m68k.c = 1;
    m.m68k.irq_level = 4;
    m.m68k.other_sp = 0x00FF8000;
    for (int i = 0; i < 8; ++i) {
        m.m68k.d[i] = 0xD0000000u + static_cast<std::uint32_t>(i);
        m.m68k.a[i] = 0xA0000000u + static_cast<std::uint32_t>(i);
    }
    for (int cpu = 0; cpu < 2; ++cpu) {
        sh2::State& s = m.sh2[cpu];
        // The top digit tells the two SH-2s apart: 1 for the first, printed as MSH2, and 2 for the
        // second, printed as SSH2. The low bits name the register, so r[10] of the second is
        // 0x2000010A.
        std::uint32_t const base = cpu == 0 ? 0x10000000u : 0x20000000u;
        s.pc = base | 0x1000;
        s.sr = cpu == 0 ? 0x0F3u : 0x301u;
        s.pr = base | 0x2000;
        s.gbr = base | 0x3000;
        s.vbr = base | 0x4000;
        s.mach = base | 0x5000;
        s.macl = base | 0x6000;
        s.irq_level = static_cast<std::uint8_t>(cpu == 0 ? 12 : 8);
        for (int r = 0; r < 16; ++r) s.r[r] = base | static_cast<std::uint32_t>(0x100 + r);
    }
    m.mars_regs.vdp_mode = 0x81;
    m.mars_regs.fb_shown = 1;
    m.vdp.regs[1] = 0x74;
    m.vdp.regs[12] = 0x81;
    for (int i = 0; i < 8; ++i) m.mars_regs.comm[i] = static_cast<std::uint16_t>(0x1111 * i);
}

TEST(DebugOverlay, SummaryPage) {
    auto machine = std::make_unique<Machine>();
    set_registers(*machine);
    std::vector<std::string> const lines =
        build_debug_overlay(*machine, timing_of(false), 0, "v", {});
    ASSERT_EQ(lines.size(), 9u);
    // SP here is a[7], whereas the 68000 page prints other_sp under USP/SSP.
    EXPECT_EQ(lines[4], "68K  PC ABCDEF SR 2601 SP A0000007");
    EXPECT_EQ(lines[5], "MSH2 PC 10001000 SR 0F3  SSH2 PC 20001000 SR 301");
    EXPECT_EQ(lines[6], "32X mode 81 FS 1  VDP r1 74 r12 81  IRQ 68K 4 M 12 S 8");
    EXPECT_EQ(lines[7], "COMM 0000 1111 2222 3333 4444 5555 6666 7777");
}

TEST(DebugOverlay, M68kPage) {
    auto machine = std::make_unique<Machine>();
    set_registers(*machine);
    std::vector<std::string> const lines =
        build_debug_overlay(*machine, timing_of(false), 1, "v", {});
    std::vector<std::string> const expected = {
        "68K PC ABCDEF SR 2601 USP/SSP 00FF8000", "D0 D0000000 D0000001 D0000002 D0000003",
        "D4 D0000004 D0000005 D0000006 D0000007", "A0 A0000000 A0000001 A0000002 A0000003",
        "A4 A0000004 A0000005 A0000006 A0000007",
    };
    ASSERT_EQ(lines.size(), 10u);
    // The slice takes indexes 4 to 8, leaving out the common lines and the key line at 9. The size
    // assertion above keeps both iterators inside the vector.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 9), expected);
}

TEST(DebugOverlay, Sh2Page) {
    auto machine = std::make_unique<Machine>();
    set_registers(*machine);
    std::vector<std::string> const lines =
        build_debug_overlay(*machine, timing_of(false), 2, "v", {});
    std::vector<std::string> const expected = {
        "MSH2 PC 10001000 SR 0F3 PR 10002000 GBR 10003000 VBR 10004000",
        " MAC 10005000:10006000",
        " R0  10000100 10000101 10000102 10000103",
        " R4  10000104 10000105 10000106 10000107",
        " R8  10000108 10000109 1000010A 1000010B",
        " R12 1000010C 1000010D 1000010E 1000010F",
        "SSH2 PC 20001000 SR 301 PR 20002000 GBR 20003000 VBR 20004000",
        " MAC 20005000:20006000",
        " R0  20000100 20000101 20000102 20000103",
        " R4  20000104 20000105 20000106 20000107",
        " R8  20000108 20000109 2000010A 2000010B",
        " R12 2000010C 2000010D 2000010E 2000010F",
    };
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 16), expected);
}

TEST(DebugOverlay, WatchesReadAlignedWordsAndPrintTheAddressAsGiven) {
    auto machine = std::make_unique<Machine>();
    // Eight consecutive words from FF1230, A000 to A007, so each printed word reveals the address
    // it was read from.
    for (std::uint32_t i = 0; i < 8; ++i) {
        machine->m68k_write16(0xFF1230 + 2 * i, 0xA000 + i);
    }
    struct Case {
        char const* name;
        std::uint32_t address;
        char const* line;
    };
    // The read drops bit 0 and everything above 24 bits, but the label keeps the address as given.
    // FFFF1235 is thus read from FF1234, the third word written, and shows A002 to A005.
    Case const cases[] = {
        {"even", 0xFF1232, " FF1232: A001 A002 A003 A004"},
        {"odd", 0xFF1233, " FF1233: A001 A002 A003 A004"},
        {"above 24 bits", 0x3FF1230, " 3FF1230: A000 A001 A002 A003"},
        {"odd and above 24 bits", 0xFFFF1235, " FFFF1235: A002 A003 A004 A005"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> const lines =
            build_debug_overlay(*machine, timing_of(false), 3, "v", {c.address});
        ASSERT_EQ(lines.size(), 7u) << c.name;
        EXPECT_EQ(lines[4], "memory watches (68K address space):") << c.name;
        EXPECT_EQ(lines[5], c.line) << c.name;
    }
}

// On the hardware, reading the data port advances the access address, and reading the status port
// clears the pending control write and the collision flag. The overlay must show both values
// without these effects, or displaying a watch would change the emulated program's behaviour.
TEST(DebugOverlay, WatchOnTheVdpPortsLeavesTheVdpAlone) {
    auto machine = std::make_unique<Machine>();
    machine->vdp.ctrl_pending = true;
    machine->vdp.sprite_collision = true;
    machine->vdp.address = 0x1234;
    machine->vdp.code = 0;  // a VRAM read
    // A non-zero step makes an ordinary data port read visible, as it would move the address from
    // 0x1234 to 0x1236.
    machine->vdp.regs[15] = 2;
    machine->vdp.vram[0x1234] = 0xBE;
    machine->vdp.vram[0x1235] = 0xEF;
    std::vector<std::string> const lines =
        build_debug_overlay(*machine, timing_of(false), 3, "v", {0xC00000});
    ASSERT_EQ(lines.size(), 7u);
    // The data port reads VRAM at the access address; the status word has the collision bit.
    EXPECT_EQ(lines[5].substr(0, 13), " C00000: BEEF");
    // The label takes 9 characters and each word 5 with its space, so offset 19 is the third word,
    // read from C00004, the status port. Bit 5 (0x20) is the sprite collision flag.
    EXPECT_NE(std::stoul(lines[5].substr(19, 4), nullptr, 16) & 0x20, 0u) << lines[5];
    EXPECT_TRUE(machine->vdp.ctrl_pending);
    EXPECT_TRUE(machine->vdp.sprite_collision);
    EXPECT_EQ(machine->vdp.address, 0x1234);
}

TEST(DebugOverlay, FormattedLinesAreCutAt255Characters) {
    auto machine = std::make_unique<Machine>();
    FrameTiming huge = timing_of(true);
    // In fixed notation 1e300 has 301 digits before the decimal point, so this value alone
    // overflows the timing line on every page.
    huge.presented_per_second = 1e300;
    huge.emulated_per_second = -1e300;
    huge.emulation_ms = 1e250;
    huge.present_ms = 1e250;
    for (int page = 0; page < 4; ++page) {
        // The watch sits at the very top of the address range and matters only on page 3, where
        // the words after the first would lie past the end.
        std::vector<std::string> const lines =
            build_debug_overlay(*machine, huge, page, "video", {0xFFFFFFFF});
        for (std::string const& line : lines) EXPECT_LE(line.size(), 255u) << line;
        // Exactly 255 shows the line was cut at the limit rather than dropped or shortened
        // further, and the prefix check shows that the beginning is what is kept.
        EXPECT_EQ(lines[0].size(), 255u);
        EXPECT_EQ(lines[0].substr(0, 8), "render 1");
    }
}

}  // namespace
