// The dispatch as the process starts, before any install: nothing is bound or
// installed, wait loops are skipped, and a 68000 with no tables still follows
// RAM trampolines and interprets everything else.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/m68k.h"
#include "runtime/recomp_dispatch.h"

namespace {

// The state read here belongs to the process, so this test holds only if nothing in the same
// process has installed tables or run the executor before it.
TEST(DispatchAtStart, NothingInstalledAndEveryCallInterpreted) {
    EXPECT_FALSE(quarvel::recomp_installed());
    EXPECT_TRUE(recomp::g_idle_skip);
    EXPECT_EQ(recomp::g_depth, 0);
    quarvel::DispatchSnapshot const snapshot = quarvel::dispatch_snapshot();
    EXPECT_FALSE(snapshot.native);
    EXPECT_EQ(snapshot.m68k_native_pct, 0.0);
    EXPECT_EQ(snapshot.msh2_native_pct, 0.0);
    EXPECT_EQ(snapshot.ssh2_native_pct, 0.0);
    EXPECT_EQ(quarvel::recomp_bound_target().machine, nullptr);
    std::uint64_t const cycles[3] = {0, 0, 0};
    // Never installed: no wait-loop line; never interpreted: no fallback line.
    EXPECT_EQ(
        quarvel::recomp_stats_text(cycles),
        "cycles: 68K 0, MSH2 0, SSH2 0\n"
        "dispatch: 68K native 0 / interp 0 (0.0% native); MSH2 0.0% native; SSH2 0.0% native; "
        "SH2 validations 0 (invalid 0)\n");

    // A flat 16 MB block covers the 24-bit address space. It is mapped as 256 pages of 64 KB,
    // readable and writable, so code, trampoline and stack all lie in plain memory.
    std::vector<std::uint8_t> memory(0x1000000, 0);
    auto state = std::make_unique<m68k::State>();
    for (int page = 0; page < 256; ++page) {
        state->read_pages[page] = memory.data() + page * 0x10000;
        state->write_pages[page] = memory.data() + page * 0x10000;
    }
    state->s = 1;
    state->mask = 7;
    state->a[7] = 0xFFFF00;
    state->budget = 1000;
    auto put16 = [&](std::uint32_t at, std::uint16_t value) {
        memory[at] = static_cast<std::uint8_t>(value >> 8);
        memory[at + 1] = static_cast<std::uint8_t>(value);
    };
    put16(0x9279DA, 0x7003);  // moveq #3,d0
    put16(0x9279DC, 0x4E75);  // rts
    put16(0xFF0000, 0x4EF9);  // jmp 0x9279DA
    put16(0xFF0002, 0x0092);
    put16(0xFF0004, 0x79DA);
    // This is the return address on the stack, 0x00000480 in two halves, which the RTS pops.
    put16(0xFFFF00, 0x0000);
    put16(0xFFFF02, 0x0480);

    state->pc = 0xFF0000;
    // The first call only follows the JMP, for 12 cycles, and stops at its target because no
    // translated code is there. A followed trampoline does not count as interpreted code.
    recomp::m68k_exec(state.get());
    EXPECT_EQ(state->pc, 0x9279DAu);
    EXPECT_EQ(state->budget, 1000 - 12);
    EXPECT_EQ(quarvel::recomp_stats().trampolines, 1u);
    EXPECT_EQ(quarvel::recomp_stats().m68k_interp, 0u);

    // The second call starts at the target itself, so MOVEQ and RTS are interpreted and that
    // address becomes the one fallback entry in the report.
    recomp::m68k_exec(state.get());
    EXPECT_EQ(state->d[0], 3u);
    EXPECT_EQ(state->pc, 0x480u);
    EXPECT_EQ(quarvel::recomp_stats().m68k_interp, 1u);
    std::string const text = quarvel::recomp_stats_text(cycles);
    EXPECT_TRUE(
        text.ends_with("SH2 validations 0 (invalid 0)\n"
                       "interpreter fallback (1 distinct entry PCs), top: 009279DA:1\n"))
        << text;
}

}  // namespace
