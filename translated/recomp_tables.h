#pragma once
// The generated tables that tie translated code to the ROM it was made from.
#include <cstdint>

namespace recomp {

// ROM bytes that were compiled into host code.
struct RomCodeRange {
    std::uint32_t cpu;         // bit 0: 0 = 68000, 1 = SH-2
    std::uint32_t rom_offset;  // byte offset in the ROM image
    std::uint32_t length;      // bytes
};

// The SHA-1 of the image the translated code was made from: 40 lower-case
// hexadecimal digits.
extern char const* const g_rom_sha1;

// Sorted, non-overlapping; only the first g_rom_code_count records count.
extern RomCodeRange const g_rom_code[];
extern std::uint64_t const g_rom_code_count;

}  // namespace recomp
