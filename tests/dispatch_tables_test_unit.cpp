/*
 * Builds a small ROM image and the tables that pair its addresses with translated functions
 * written by hand. Each address-bound function first checks that the program counter is one of its
 * own entries and otherwise returns without touching the state. It then does the guest routine's
 * work on the registers, charges the cycles and leaves the program counter at the return address.
 * Most also mark g_trace, which shows a test that translated code ran and not the interpreter;
 * whoever reads the marks must clear them first.
 */
#include "tests/dispatch_tables_test_unit.h"

#include <algorithm>
#include <iterator>

#include "runtime/m68k.h"
#include "runtime/sh2.h"
#include "tests/support/guest.h"

namespace dispatch_test {

Trace g_trace;

namespace {

void m68k_rts(m68k::State* s) {
    s->pc = m68k::rd<4>(s, s->a[7]);
    s->a[7] += 4;
    s->budget -= 16;
}

// moveq #5,d0; rts
int m68k_000200(m68k::State* s) {
    if (s->pc != 0x200) return 1;
    g_trace.depth = recomp::g_depth;
    s->d[0] = 5;
    m68k::set_logic<4>(s, 5);
    // MOVEQ costs 4 cycles and the RTS 16, so a call takes 20, the same as when it is interpreted.
    s->budget -= 4;
    m68k_rts(s);
    return recomp::m68k_ok(s);
}

// jsr (a0); rts
int m68k_000400(m68k::State* s) {
    // There are two ways in: 0x400 is the start and 0x402 the RTS after the call, where execution
    // resumes if the callee was not finished inside this function.
    if (s->pc != 0x400 && s->pc != 0x402) return 1;
    if (s->pc == 0x400) {
        s->budget -= 16;
        s->a[7] -= 4;
        m68k::wr<4>(s, s->a[7], 0x402);
        s->pc = s->a[0];
        // The caller goes on only if the callee came back to 0x402. Otherwise it leaves with the
        // program counter where the callee stopped, and the executor carries on from there.
        if (recomp::m68k_call_dynamic(s) == 0 || s->pc != 0x402) return 1;
    }
    m68k_rts(s);
    return recomp::m68k_ok(s);
}

// Banked routines: each only returns, leaving a mark.
int m68k_9279da_b0(m68k::State* s) {
    if (s->pc != 0x9279DA) return 1;
    ++g_trace.bank0_runs;
    m68k_rts(s);
    return 1;
}

int m68k_9279da_b2(m68k::State* s) {
    if (s->pc != 0x9279DA) return 1;
    ++g_trace.bank2_runs;
    m68k_rts(s);
    return 1;
}

int m68k_8f6e76(m68k::State* s) {
    if (s->pc != 0x8F6E76) return 1;
    ++g_trace.plain_runs;
    m68k_rts(s);
    return 1;
}

// mov #9,r0; rts; nop
int sh2_06000000(sh2::State* s) {
    if (s->pc != 0x06000000) return 1;
    ++g_trace.sh2_runs;
    s->r[0] = 9;
    s->pc = s->pr;
    s->budget -= 4;
    return 1;
}

int sh2_c0000000(sh2::State* s) {
    if (s->pc != 0xC0000000) return 1;
    ++g_trace.cache_runs;
    s->r[0] = 9;
    s->pc = s->pr;
    s->budget -= 4;
    return 1;
}

// Routines whose code is of no interest: they return to PR.
int sh2_return(sh2::State* s) {
    s->pc = s->pr;
    s->budget -= 2;
    return 1;
}

constexpr recomp::M68kEntry kM68kEntries[] = {
    {0x000200, m68k_000200},      {0x000400, m68k_000400},      {0x000402, m68k_000400},
    {0x019279DA, m68k_9279da_b0}, {0x039279DA, m68k_9279da_b2}, {0x008F6E76, m68k_8f6e76},
};

constexpr recomp::Sh2Range kSh2Ranges[] = {
    {0x06000000, 8, kSh2RomOffset},  // 0: the SDRAM routine
    {0xC0000000, 8, kSh2RomOffset},  // 1: the cache-RAM routine
    {0x06000200, 16, 0xFFFFFFF0u},   // 2: claims bytes past the image's end
    {0x00000100, 4, 0},              // 3: neither SDRAM nor cache RAM
};

// The last three numbers are the first range, the number of ranges and the function index. The
// valid indexes are 0 to 4, as test_tables gives a function count of 5, which makes 99 out of
// range.
constexpr recomp::Sh2Entry kSh2Entries[] = {
    {0x06000000, sh2_06000000, 0, 1, 0}, {0x06000100, sh2_return, 0, 0, 1},  // no ranges
    {0xC0000000, sh2_c0000000, 1, 1, 2}, {0x06000200, sh2_return, 2, 1, 3},
    {0x06000300, sh2_return, 0, 0, 99},  // function out of range: never entered
    {0x06000400, sh2_return, 3, 1, 4},
};

// Each row is a CPU kind, a ROM offset and a length, so the 68000 code covers 0x200 up to but not
// including 0x410.
constexpr recomp::RomCodeRange kRomCode[] = {
    {0, 0x200, 0x210}, {1, kSh2RomOffset, 8}, {0, 0x1000, 0},  // empty: never flags
};

}  // namespace

std::vector<std::uint8_t> test_image() {
    std::vector<std::uint8_t> image(kImageLength, 0);
    auto const m68k_code = quarvel::testing::guest_program("dispatch_m68k");
    auto const sh2_code = quarvel::testing::guest_program("dispatch_sh2");
    std::copy(m68k_code.begin(), m68k_code.end(), image.begin());
    std::copy(sh2_code.begin(), sh2_code.end(), image.begin() + kSh2RomOffset);
    return image;
}

quarvel::RecompTables test_tables(char const* sha1) {
    quarvel::RecompTables t;
    t.m68k_entries = kM68kEntries;
    t.sh2_entries = kSh2Entries;
    t.sh2_function_count = 5;
    t.sh2_ranges = kSh2Ranges;
    t.rom_code = kRomCode;
    t.rom_sha1 = sha1;
    return t;
}

}  // namespace dispatch_test
