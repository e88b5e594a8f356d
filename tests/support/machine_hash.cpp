/*
 * Reduces a machine to one 64-bit number, and names the first place where two machines disagree.
 * The hash runs over the serialized block and then the audio, so one changed byte early on alters
 * every step after it. The comparison goes from the named registers through the large memories to
 * the audio. It falls back on the serialized block last, where only an offset can be given. Each
 * comparing helper returns an empty string for "equal", and that emptiness is what lets the next
 * step run.
 */
#include "tests/support/machine_hash.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/save_state.h"
#include "runtime/system.h"

namespace quarvel::testing {

namespace {

// Start value and multiplier of 64-bit FNV-1a.
constexpr std::uint64_t kBasis = 0xCBF29CE484222325ull;
constexpr std::uint64_t kPrime = 0x100000001B3ull;

// Continues the hash in `h` instead of starting one, so feeding data in pieces gives the same
// result as feeding it at once. The xor comes before the multiplication, which is what makes this
// FNV-1a and not FNV-1.
void mix(std::uint64_t& h, std::uint8_t const* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        h ^= bytes[i];
        h *= kPrime;
    }
}

// The longest text is "0x", 16 digits and the terminator, 19 characters in all, so the buffer of
// 24 never cuts it short.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// The first differing byte of two memories, as a sentence, or empty.
std::string memory_difference(char const* name, void const* a, void const* b, std::size_t size) {
    auto const* x = static_cast<std::uint8_t const*>(a);
    auto const* y = static_cast<std::uint8_t const*>(b);
    for (std::size_t i = 0; i < size; ++i) {
        if (x[i] != y[i]) {
            return std::string(name) + " differs first at offset " + hex(i) + ": " + hex(x[i]) +
                   " against " + hex(y[i]);
        }
    }
    return {};
}

// `a` and `b` are 64 bits wide so that registers, flags and counts can all share this one
// comparison.
std::string value_difference(std::string const& name, std::uint64_t a, std::uint64_t b) {
    if (a == b) return {};
    return name + " is " + hex(a) + " against " + hex(b);
}

// Goes through the registers in pairs, D0, A0, D1, A1 and so on, then the table. "First" means
// first in this order, not the register that went wrong first while the machines ran.
std::string m68k_difference(m68k::State const& a, m68k::State const& b) {
    for (int i = 0; i < 8; ++i) {
        std::string d = value_difference("68000 D" + std::to_string(i), a.d[i], b.d[i]);
        if (d.empty()) d = value_difference("68000 A" + std::to_string(i), a.a[i], b.a[i]);
        if (!d.empty()) return d;
    }
    struct Field {
        char const* name;
        std::uint64_t a, b;
    };
    // The five flags are packed one per hex digit, so the printed value can be read off directly:
    // with X and Z set and the rest clear it is 0x10100. The budget goes through a 32-bit cast so
    // that -1 prints as 0xFFFFFFFF and is not sign-extended to 16 digits.
    Field const fields[] = {
        {"68000 PC", a.pc, b.pc},
        {"68000 other stack pointer", a.other_sp, b.other_sp},
        {"68000 S", a.s, b.s},
        {"68000 mask", a.mask, b.mask},
        {"68000 flags XNZVC", std::uint64_t{a.x} << 16 | a.n << 12 | a.z << 8 | a.v << 4 | a.c,
         std::uint64_t{b.x} << 16 | b.n << 12 | b.z << 8 | b.v << 4 | b.c},
        {"68000 stop flag", a.stopped, b.stopped},
        {"68000 budget", static_cast<std::uint32_t>(a.budget),
         static_cast<std::uint32_t>(b.budget)},
    };
    for (Field const& f : fields) {
        std::string d = value_difference(f.name, f.a, f.b);
        if (!d.empty()) return d;
    }
    return {};
}

// `cpu` only picks the name in the message; the caller must pass the states that belong to it.
std::string sh2_difference(int cpu, sh2::State const& a, sh2::State const& b) {
    std::string const who = cpu == 0 ? "master SH-2 " : "slave SH-2 ";
    for (int i = 0; i < 16; ++i) {
        std::string d = value_difference(who + "R" + std::to_string(i), a.r[i], b.r[i]);
        if (!d.empty()) return d;
    }
    struct Field {
        char const* name;
        std::uint64_t a, b;
    };
    Field const fields[] = {
        {"PC", a.pc, b.pc},
        {"PR", a.pr, b.pr},
        {"SR", a.sr, b.sr},
        {"GBR", a.gbr, b.gbr},
        {"VBR", a.vbr, b.vbr},
        {"MACH", a.mach, b.mach},
        {"MACL", a.macl, b.macl},
        {"budget", static_cast<std::uint32_t>(a.budget), static_cast<std::uint32_t>(b.budget)},
        {"sleep flag", a.sleeping, b.sleeping},
    };
    for (Field const& f : fields) {
        std::string d = value_difference(who + f.name, f.a, f.b);
        if (!d.empty()) return d;
    }
    return {};
}

}  // namespace

std::uint64_t machine_frame_hash(Machine const& machine) {
    std::vector<std::uint8_t> block;
    savestate::serialize(machine, block, savestate::kWithFrame);
    std::uint64_t h = kBasis;
    mix(h, block.data(), block.size());
    // Samples are fed low byte first by shifting, so the hash does not depend on the host's byte
    // order: 0x1234 goes in as 0x34, then 0x12.
    for (std::int16_t const sample : machine.audio) {
        std::uint8_t const bytes[2] = {static_cast<std::uint8_t>(sample & 0xFF),
                                       static_cast<std::uint8_t>((sample >> 8) & 0xFF)};
        mix(h, bytes, 2);
    }
    // The sample count closes the hash, again low byte first: 800 samples, 0x320, go in as 0x20,
    // 0x03 and six zeros.
    std::uint64_t const count = machine.audio.size();
    for (int i = 0; i < 8; ++i) {
        std::uint8_t const byte = static_cast<std::uint8_t>(count >> (8 * i));
        mix(h, &byte, 1);
    }
    return h;
}

std::string machine_difference(Machine const& a, Machine const& b) {
    std::string d = m68k_difference(a.m68k, b.m68k);
    // The check of `d` in the loop condition keeps a 68000 difference from being overwritten, and
    // skips the slave when the master already differs.
    for (int cpu = 0; cpu < 2 && d.empty(); ++cpu) d = sh2_difference(cpu, a.sh2[cpu], b.sh2[cpu]);
    struct Memory {
        char const* name;
        void const* a;
        void const* b;
        std::size_t size;
    };
    // The sizes come from `sizeof` on the members, which gives the full byte count only while they
    // are arrays held in place. A member turned into a pointer or a vector would need its size
    // worked out another way.
    Memory const memories[] = {
        {"work RAM", a.work_ram, b.work_ram, sizeof a.work_ram},
        {"SDRAM", a.sdram, b.sdram, sizeof a.sdram},
        {"master cache RAM", a.onchip[0].cache, b.onchip[0].cache, sizeof a.onchip[0].cache},
        {"slave cache RAM", a.onchip[1].cache, b.onchip[1].cache, sizeof a.onchip[1].cache},
        {"VRAM", a.vdp.vram, b.vdp.vram, sizeof a.vdp.vram},
        {"CRAM", a.vdp.cram, b.vdp.cram, sizeof a.vdp.cram},
        {"VSRAM", a.vdp.vsram, b.vdp.vsram, sizeof a.vdp.vsram},
        {"frame buffers", a.fb, b.fb, sizeof a.fb},
        {"32X palette", a.mars_palette, b.mars_palette, sizeof a.mars_palette},
        {"output frame", a.frame_rgba.data(), b.frame_rgba.data(), sizeof a.frame_rgba},
    };
    for (Memory const& m : memories) {
        if (!d.empty()) break;
        d = memory_difference(m.name, m.a, m.b, m.size);
    }
    if (d.empty()) d = value_difference("audio sample count", a.audio.size(), b.audio.size());
    // Reached with an empty `d` only when both sample counts are equal, so the byte count taken
    // from `a` fits `b` as well.
    if (d.empty()) {
        d = memory_difference("audio", a.audio.data(), b.audio.data(),
                              a.audio.size() * sizeof(std::int16_t));
    }
    // Everything named above is equal by now, so a difference found here lies in state that has no
    // entry of its own. The offset in the message counts from the start of the serialized block.
    if (d.empty()) {
        std::vector<std::uint8_t> x, y;
        savestate::serialize(a, x, savestate::kWithFrame);
        savestate::serialize(b, y, savestate::kWithFrame);
        d = memory_difference("the rest of the serialized state (32X registers, PWM, clocks)",
                              x.data(), y.data(), x.size());
    }
    return d;
}

}  // namespace quarvel::testing
