/*
 * Builds big-endian words and longs out of single-byte accesses, so that the address mask is
 * applied in ram8 and set_ram8 alone and odd addresses need no special case.
 */
#include "runtime/guest_ram.h"

#include "runtime/system.h"

namespace quarvel {

std::uint8_t ram8(Machine const& machine, std::uint32_t address) {
    return machine.work_ram[address & 0xFFFF];
}

std::uint16_t ram16(Machine const& machine, std::uint32_t address) {
    // The high byte comes first: 0x12 followed by 0x34 reads as 0x1234. At address 0xFFFF the
    // second byte comes from offset 0.
    return static_cast<std::uint16_t>(ram8(machine, address) << 8 | ram8(machine, address + 1));
}

std::uint32_t ram32(Machine const& machine, std::uint32_t address) {
    return static_cast<std::uint32_t>(ram16(machine, address)) << 16 | ram16(machine, address + 2);
}

void set_ram8(Machine& machine, std::uint32_t address, std::uint8_t value) {
    machine.work_ram[address & 0xFFFF] = value;
}

void set_ram16(Machine& machine, std::uint32_t address, std::uint16_t value) {
    set_ram8(machine, address, static_cast<std::uint8_t>(value >> 8));
    set_ram8(machine, address + 1, static_cast<std::uint8_t>(value));
}

void set_ram32(Machine& machine, std::uint32_t address, std::uint32_t value) {
    set_ram16(machine, address, static_cast<std::uint16_t>(value >> 16));
    set_ram16(machine, address + 2, static_cast<std::uint16_t>(value));
}

}  // namespace quarvel
