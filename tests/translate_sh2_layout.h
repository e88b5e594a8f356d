#pragma once
// Where the SH-2 lockstep programs and their data lie, shared by the program
// maker and the test.
#include <cstdint>

namespace sh2_lockstep {

inline constexpr std::uint32_t kProgramSpan = 0x70;
inline constexpr std::uint32_t kFirstProgram = 0x06001000;
inline constexpr std::uint32_t kCachePrograms = 32;
inline constexpr std::uint32_t kData = 0x06038000;
inline constexpr std::uint32_t kDataSlots = 32;
inline constexpr std::uint32_t kDataSlotBytes = 0x100;
inline constexpr std::uint32_t kCommWords = 0x20004020;
inline constexpr std::uint32_t kOnChip = 0xFFFFFE10;
inline constexpr std::uint32_t kCacheImage = 0x40000;  // image offset of cache RAM
inline constexpr std::uint32_t kIllegalHandler = 0x06000200;
inline constexpr std::uint32_t kIrqHandler = 0x06000220;
inline constexpr std::uint32_t kIrqEntry = 0x48;

[[nodiscard]] constexpr std::uint32_t program_base(std::uint32_t i, std::uint32_t count) {
    return i < count ? kFirstProgram + i * kProgramSpan : 0xC0000000u + (i - count) * kProgramSpan;
}

}  // namespace sh2_lockstep
