/*
 * A flat big-endian memory for tests, held in one byte vector. Loading a block is checked against
 * the end, while single reads and writes wrap round it, so those need a memory of at least one
 * byte.
 */
#include "tests/support/guest.h"

#include <cstring>

namespace quarvel::testing {

FlatMemory flat_memory(std::size_t size) {
    FlatMemory memory;
    memory.bytes.assign(size, 0);
    return memory;
}

bool flat_load(FlatMemory& memory, std::uint32_t address, std::span<std::uint8_t const> data) {
    // The first test keeps the subtraction from wrapping below zero. In 16 bytes at address 12,
    // four bytes fit and five are refused with nothing written.
    if (address > memory.bytes.size() || data.size() > memory.bytes.size() - address) return false;
    if (!data.empty()) std::memcpy(memory.bytes.data() + address, data.data(), data.size());
    return true;
}

std::uint8_t flat_read8(FlatMemory const& memory, std::uint32_t address) {
    return memory.bytes[address % memory.bytes.size()];
}

// Each byte wraps by itself: in 16 bytes, a read at 15 joins bytes 15 and 0.
std::uint16_t flat_read16(FlatMemory const& memory, std::uint32_t address) {
    return static_cast<std::uint16_t>(flat_read8(memory, address) << 8 |
                                      flat_read8(memory, address + 1));
}

std::uint32_t flat_read32(FlatMemory const& memory, std::uint32_t address) {
    // Widened before the shift, since a promoted signed int could overflow.
    return static_cast<std::uint32_t>(flat_read16(memory, address)) << 16 |
           flat_read16(memory, address + 2);
}

void flat_write16(FlatMemory& memory, std::uint32_t address, std::uint16_t value) {
    memory.bytes[address % memory.bytes.size()] = static_cast<std::uint8_t>(value >> 8);
    memory.bytes[(address + 1) % memory.bytes.size()] = static_cast<std::uint8_t>(value);
}

void flat_write32(FlatMemory& memory, std::uint32_t address, std::uint32_t value) {
    flat_write16(memory, address, static_cast<std::uint16_t>(value >> 16));
    flat_write16(memory, address + 2, static_cast<std::uint16_t>(value));
}

}  // namespace quarvel::testing
