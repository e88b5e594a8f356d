#pragma once
// The 68000's windows onto the cartridge ROM once the 32X adapter is on: the
// first 512 KiB at 0x880000-0x8FFFFF, and one 1 MiB bank of the image, chosen
// by the bank register, at 0x900000-0x9FFFFF. The bus, the translated-code
// dispatch and the generator of that code all read the ROM through this map.
#include <cstdint>

namespace quarvel {

inline constexpr std::uint32_t kCartridgeWindowEnd = 0x3FFFFF;  // last address
inline constexpr std::uint32_t kFixedWindowStart = 0x880000;
inline constexpr std::uint32_t kFixedWindowEnd = 0x8FFFFF;  // last address
inline constexpr std::uint32_t kBankedWindowStart = 0x900000;
inline constexpr std::uint32_t kBankedWindowEnd = 0x9FFFFF;  // last address
inline constexpr std::uint32_t kRomBankSize = 0x100000;

// The cartridge at its own addresses, as the start-up code sees it before it
// turns the adapter on.
[[nodiscard]] constexpr bool in_cartridge_window(std::uint32_t address) {
    return address <= kCartridgeWindowEnd;
}

[[nodiscard]] constexpr bool in_fixed_window(std::uint32_t address) {
    return address >= kFixedWindowStart && address <= kFixedWindowEnd;
}

[[nodiscard]] constexpr bool in_banked_window(std::uint32_t address) {
    return address >= kBankedWindowStart && address <= kBankedWindowEnd;
}

// The ROM offset the fixed window shows at `address`.
[[nodiscard]] constexpr std::uint32_t fixed_window_offset(std::uint32_t address) {
    return address - kFixedWindowStart;
}

// The ROM offset the banked window shows at `address` under bank register `bank`.
[[nodiscard]] constexpr std::uint32_t banked_window_offset(std::uint32_t address,
                                                           std::uint32_t bank) {
    return (bank & 3) * kRomBankSize + (address - kBankedWindowStart);
}

}  // namespace quarvel
