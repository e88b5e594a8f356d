// Random bytes as a 68000's whole memory: every instruction and operand a guest
// can produce must execute without a host fault, and the same memory run again
// from reset ends in the same registers and memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/m68k.h"

namespace {

struct Bus {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x10000, 0);
    std::uint32_t hooks[2] = {0x0100, 0x0200};
};

std::uint8_t read8(void*, std::uint32_t address) { return static_cast<std::uint8_t>(address); }
std::uint16_t read16(void*, std::uint32_t address) {
    return static_cast<std::uint16_t>(address ^ 0x4E71);
}
void write(void*, std::uint32_t, std::uint32_t) {}

void run(std::uint8_t const* data, std::size_t size, Bus& bus, m68k::State& s) {
    // Past the input, STOP #$2700 over and over: a run that leaves the input's
    // bytes ends there at once instead of spending its budget on the zero
    // words, which are all one instruction.
    static std::vector<std::uint8_t> const stops = [] {
        std::vector<std::uint8_t> words(0x10000);
        for (std::size_t i = 0; i < words.size(); i += 4) {
            words[i] = 0x4E;
            words[i + 1] = 0x72;
            words[i + 2] = 0x27;
        }
        return words;
    }();
    std::memcpy(bus.ram.data(), stops.data(), bus.ram.size());
    std::memcpy(bus.ram.data(), data, size < bus.ram.size() ? size : bus.ram.size());
    std::memset(&s, 0, sizeof s);
    // Even pages are RAM; odd pages go through the callbacks.
    for (int i = 0; i < 256; i += 2) {
        s.read_pages[i] = bus.ram.data();
        s.write_pages[i] = bus.ram.data();
    }
    s.read8 = read8;
    s.read16 = read16;
    s.write8 = write;
    s.write16 = write;
    s.bus = &bus;
    s.hook = [](m68k::State* state, std::uint32_t) { state->d[0] ^= 1; };
    s.hook_pcs = bus.hooks;
    s.hook_count = 2;
    m68k::reset(&s);
    s.budget = 20000;
    for (int blocks = 0; blocks < 2000 && s.budget > 0; ++blocks) {
        if (s.stopped) {
            // Wake a stopped processor with an interrupt; a masked one ends the run.
            s.irq_level = static_cast<std::uint8_t>(1 + blocks % 7);
            (void)m68k::take_interrupt(&s);
            if (s.stopped) break;
        }
        m68k::interp_block(&s);
    }
}

bool same(m68k::State const& a, m68k::State const& b) {
    return std::memcmp(a.d, b.d, sizeof a.d) == 0 && std::memcmp(a.a, b.a, sizeof a.a) == 0 &&
           a.pc == b.pc && a.other_sp == b.other_sp && a.s == b.s && a.t == b.t &&
           a.mask == b.mask && a.x == b.x && a.n == b.n && a.z == b.z && a.v == b.v && a.c == b.c &&
           a.stopped == b.stopped && a.irq_level == b.irq_level && a.budget == b.budget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Made once: a fresh 64 KiB a run costs more in page faults than the run.
    static Bus first;
    static Bus second;
    static m68k::State a;
    static m68k::State b;
    run(data, size, first, a);
    run(data, size, second, b);
    if (!same(a, b) || first.ram != second.ram) std::abort();
    return 0;
}
