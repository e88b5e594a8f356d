// Random bytes as a 68000's whole memory: every instruction and operand a guest
// can produce must execute without a host fault.
#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Bus bus;
    std::memcpy(bus.ram.data(), data, size < bus.ram.size() ? size : bus.ram.size());
    m68k::State s{};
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
    return 0;
}
