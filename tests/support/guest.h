#pragma once
// Guest programs assembled by the build from tests/guest/, and the flat memory
// images the core tests run them in.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarvel::testing {

// The bytes of the guest program registered under `name`; empty when unknown.
[[nodiscard]] std::span<std::uint8_t const> guest_program(std::string_view name);

// A flat, zero-filled guest memory in guest (big-endian) byte order.
struct FlatMemory {
    std::vector<std::uint8_t> bytes;
};

[[nodiscard]] FlatMemory flat_memory(std::size_t size);
// Copies `data` to `address`; false when it would not fit.
[[nodiscard]] bool flat_load(FlatMemory& memory, std::uint32_t address,
                             std::span<std::uint8_t const> data);
[[nodiscard]] std::uint8_t flat_read8(FlatMemory const& memory, std::uint32_t address);
[[nodiscard]] std::uint16_t flat_read16(FlatMemory const& memory, std::uint32_t address);
[[nodiscard]] std::uint32_t flat_read32(FlatMemory const& memory, std::uint32_t address);
void flat_write16(FlatMemory& memory, std::uint32_t address, std::uint16_t value);
void flat_write32(FlatMemory& memory, std::uint32_t address, std::uint32_t value);

}  // namespace quarvel::testing
