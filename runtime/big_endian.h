#pragma once
#include <cstdint>

namespace quarvel {

// Big-endian values read from bytes: guest memory, ROM headers and the file
// formats that follow the machine's byte order.
constexpr std::uint16_t be16(std::uint8_t const* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

constexpr std::uint32_t be24(std::uint8_t const* p) {
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

constexpr std::uint32_t be32(std::uint8_t const* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The word at `at` of a memory whose addresses wrap at `mask` + 1 (video RAM,
// a frame buffer), its second byte wrapping too.
constexpr std::uint16_t be16_at(std::uint8_t const* memory, std::uint32_t at, std::uint32_t mask) {
    return static_cast<std::uint16_t>(memory[at & mask] << 8 | memory[(at + 1) & mask]);
}

}  // namespace quarvel
