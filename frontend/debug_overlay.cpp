/*
 * Builds the debug overlay as a list of text lines and draws nothing itself. The timing, code and
 * video lines come first, then the lines of the chosen page, then the key help. The page functions
 * append to the same vector, so the order of the calls is the order on screen. They take the
 * machine as const, and the memory watches go through a reader that keeps the VDP's ports from
 * being disturbed.
 */
#include "frontend/debug_overlay.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/recomp_dispatch.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

// printf into 256 bytes: a longer line is cut to 255 characters.
[[gnu::format(printf, 1, 2)]] std::string fmt(char const* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int const n = std::vsnprintf(text, sizeof text, format, args);
    // Has to run before either return, as every va_start needs its va_end.
    va_end(args);
    if (n < 0) return {};
    return text;
}

// The %X conversions expect an unsigned int; passing narrower registers through here gives them
// that type in a variadic call.
unsigned u(std::uint32_t value) { return static_cast<unsigned>(value); }

std::uint16_t m68k_sr(m68k::State const& s) {
    return debug_overlay_sr(s.t, s.s, s.mask, s.x, s.n, s.z, s.v, s.c);
}

// A word as the 68000 reads it at `address`. The VDP's data and control
// ports change the VDP when read (the read buffer advances, the pending
// command and the sprite flags clear), so those are read from a copy of it;
// every other 68000 read leaves the machine as it was.
std::uint16_t watch_word(Machine const& machine, std::uint32_t address) {
    // Keeps 24 address bits and clears the lowest, so an odd address reads the word that contains
    // it: 0xFF0001 becomes 0xFF0000.
    std::uint32_t const at = address & 0xFFFFFE;
    if (at >= 0xC00000 && at <= 0xC00007) {
        // A fresh copy for each word, so the side effects of one read are not seen by the next.
        // Two data port words in one watch line therefore both start from the machine's real
        // state.
        Vdp vdp = machine.vdp;
        if (at <= 0xC00003) return vdp.read_data();
        return vdp.read_status(machine.hpos_mclk() > 2599);
    }
    // m68k_read16 is not const only because of the ports above.
    return static_cast<std::uint16_t>(const_cast<Machine&>(machine).m68k_read16(at));
}

void summary_page(Machine const& machine, std::vector<std::string>& lines) {
    m68k::State const& cpu = machine.m68k;
    sh2::State const& master = machine.sh2[0];
    sh2::State const& slave = machine.sh2[1];
    MarsRegs const& mars = machine.mars_regs;
    // a[7] is the stack pointer in use; the one of the other mode is on the 68000 page.
    lines.push_back(fmt("68K  PC %06X SR %04X SP %08X", u(cpu.pc), u(m68k_sr(cpu)), u(cpu.a[7])));
    lines.push_back(fmt("MSH2 PC %08X SR %03X  SSH2 PC %08X SR %03X", u(master.pc), u(master.sr),
                        u(slave.pc), u(slave.sr)));
    lines.push_back(fmt("32X mode %X FS %d  VDP r1 %02X r12 %02X  IRQ 68K %d M %d S %d",
                        u(mars.vdp_mode), mars.fb_shown & 1, u(machine.vdp.regs[1]),
                        u(machine.vdp.regs[12]), cpu.irq_level, master.irq_level, slave.irq_level));
    lines.push_back(fmt("COMM %04X %04X %04X %04X %04X %04X %04X %04X", u(mars.comm[0]),
                        u(mars.comm[1]), u(mars.comm[2]), u(mars.comm[3]), u(mars.comm[4]),
                        u(mars.comm[5]), u(mars.comm[6]), u(mars.comm[7])));
}

void m68k_page(Machine const& machine, std::vector<std::string>& lines) {
    m68k::State const& cpu = machine.m68k;
    lines.push_back(
        fmt("68K PC %06X SR %04X USP/SSP %08X", u(cpu.pc), u(m68k_sr(cpu)), u(cpu.other_sp)));
    // Four registers to a line, labelled with the number of the first: D0, then D4.
    for (int i = 0; i < 8; i += 4) {
        lines.push_back(fmt("D%d %08X %08X %08X %08X", i, u(cpu.d[i]), u(cpu.d[i + 1]),
                            u(cpu.d[i + 2]), u(cpu.d[i + 3])));
    }
    for (int i = 0; i < 8; i += 4) {
        lines.push_back(fmt("A%d %08X %08X %08X %08X", i, u(cpu.a[i]), u(cpu.a[i + 1]),
                            u(cpu.a[i + 2]), u(cpu.a[i + 3])));
    }
}

void sh2_page(Machine const& machine, std::vector<std::string>& lines) {
    char const* const names[2] = {"MSH2", "SSH2"};
    // Index 0 is the master and 1 the slave, the same order as on the summary page.
    for (int which = 0; which < 2; ++which) {
        sh2::State const& cpu = machine.sh2[which];
        lines.push_back(fmt("%s PC %08X SR %03X PR %08X GBR %08X VBR %08X", names[which], u(cpu.pc),
                            u(cpu.sr), u(cpu.pr), u(cpu.gbr), u(cpu.vbr)));
        lines.push_back(fmt(" MAC %08X:%08X", u(cpu.mach), u(cpu.macl)));
        for (int i = 0; i < 16; i += 4) {
            lines.push_back(fmt(" R%-2d %08X %08X %08X %08X", i, u(cpu.r[i]), u(cpu.r[i + 1]),
                                u(cpu.r[i + 2]), u(cpu.r[i + 3])));
        }
    }
}

void watch_page(Machine const& machine, std::vector<std::uint32_t> const& watches,
                std::vector<std::string>& lines) {
    lines.emplace_back("memory watches (68K address space):");
    for (std::uint32_t const address : watches) {
        unsigned words[4];
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Adding to the aligned address can pass the end of the 24-bit space. The reader masks
            // again, so a watch at 0xFFFFFE takes its second word from address 0.
            words[i] = watch_word(machine, (address & 0xFFFFFE) + 2 * i);
        }
        // Prints the address as it was given, so an odd one stays odd here although the words
        // start one byte lower.
        lines.push_back(
            fmt(" %06X: %04X %04X %04X %04X", u(address), words[0], words[1], words[2], words[3]));
    }
}

}  // namespace

std::uint16_t debug_overlay_sr(std::uint8_t t, std::uint8_t s, std::uint8_t mask, std::uint8_t x,
                               std::uint8_t n, std::uint8_t z, std::uint8_t v, std::uint8_t c) {
    auto bit = [](std::uint8_t flag, int at) { return (flag != 0 ? 1u : 0u) << at; };
    // Any value other than zero sets a flag, and the mask is cut to three bits. With s = 1, mask =
    // 7, z = 1 and the rest 0 the result is 0x2000 | 0x0700 | 0x0004 = 0x2704.
    return static_cast<std::uint16_t>(bit(t, 15) | bit(s, 13) | (mask & 7u) << 8 | bit(x, 4) |
                                      bit(n, 3) | bit(z, 2) | bit(v, 1) | bit(c, 0));
}

std::vector<std::string> build_debug_overlay(Machine const& machine, FrameTiming const& timing,
                                             int page, std::string const& video_line,
                                             std::vector<std::uint32_t> const& watches) {
    std::vector<std::string> lines;
    lines.push_back(fmt("render %.1f fps  sim %.2f fps%s  frame %llu  display %uHz",
                        timing.presented_per_second, timing.emulated_per_second,
                        timing.fast_forward ? " (FF)" : "",
                        static_cast<unsigned long long>(machine.frame), u(timing.refresh_hz)));
    lines.push_back(
        fmt("emu %.2f ms/frame  present %.2f ms", timing.emulation_ms, timing.present_ms));
    // Taken once, so the mode and the three percentages on the line belong to the same snapshot.
    DispatchSnapshot const code = dispatch_snapshot();
    lines.push_back(fmt("code: %s  native 68K %.1f%%  MSH2 %.1f%%  SSH2 %.1f%%",
                        code.native ? "recompiled" : "interpreter", code.m68k_native_pct,
                        code.msh2_native_pct, code.ssh2_native_pct));
    lines.push_back(video_line);
    switch (page) {
        case 0: summary_page(machine, lines); break;
        case 1: m68k_page(machine, lines); break;
        case 2: sh2_page(machine, lines); break;
        case 3: watch_page(machine, watches, lines); break;
        default: break;
    }
    lines.emplace_back(
        "F1 overlay  F2 aspect  F3 filter  F4 scaling  F5 page  F6 wide  F7 achievements  F11 "
        "fullscreen  Tab fast-forward  F12 screenshot");
    return lines;
}

}  // namespace quarvel
