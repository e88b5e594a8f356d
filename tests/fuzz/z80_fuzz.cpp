// Any memory image is some program: the core must run it without faulting,
// whatever the interrupt mode and line state the input selects, and run
// twice it ends in the same state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/z80.h"

namespace {

struct FuzzBus {
    std::array<std::uint8_t, 0x10000> ram{};
};

std::uint8_t fuzz_read(void* bus, std::uint16_t address) {
    return static_cast<FuzzBus*>(bus)->ram[address];
}
void fuzz_write(void* bus, std::uint16_t address, std::uint8_t value) {
    static_cast<FuzzBus*>(bus)->ram[address] = value;
}
std::uint8_t fuzz_in(void* bus, std::uint16_t port) {
    return static_cast<FuzzBus*>(bus)->ram[port ^ 0x8000];
}
void fuzz_out(void*, std::uint16_t, std::uint8_t) {}

void run(std::uint8_t const* data, std::size_t size, FuzzBus& bus, z80::State& s) {
    bus.ram.fill(0);
    std::memcpy(bus.ram.data(), data + 2, size - 2 < bus.ram.size() ? size - 2 : bus.ram.size());
    std::memset(&s, 0, sizeof s);
    s.bus = &bus;
    s.read = fuzz_read;
    s.write = fuzz_write;
    s.port_in = fuzz_in;
    s.port_out = fuzz_out;
    z80::reset(s);
    s.im = static_cast<std::uint8_t>(data[0] % 3);
    s.i = data[1];
    for (int slice = 0; slice < 64; ++slice) {
        s.irq = static_cast<std::uint8_t>((slice ^ data[0]) & 1);
        if ((slice & 7) == 0) s.iff1 = s.iff2 = 1;
        z80::run(s, 228);
        if (s.cycles > 0 || s.cycles < -4 * 0x10000 - 23) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2) return 0;
    static FuzzBus first_bus;
    static FuzzBus second_bus;
    z80::State first;
    z80::State second;
    run(data, size, first_bus, first);
    run(data, size, second_bus, second);
    // The same input twice: the same registers and memory (the bus pointer aside).
    second.bus = first.bus;
    if (std::memcmp(&first, &second, sizeof first) != 0 || first_bus.ram != second_bus.ram)
        __builtin_trap();
    return 0;
}
