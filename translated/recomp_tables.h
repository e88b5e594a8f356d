#pragma once
// The generated tables that tie translated code to the ROM it was made from:
// the record types and function types every translated function and the
// dispatch share, and the tables themselves.
#include <cstdint>

namespace m68k {
struct State;
}
namespace sh2 {
struct State;
}

namespace recomp {

// A translated function. 0: stop (budget spent, CPU stopped or an interrupt
// can be taken), the program counter left where execution can resume. 1: go
// on at the program counter the function set. Called at a program counter
// that is none of its entry addresses, it returns 1 at once and changes nothing.
using M68kFn = int (*)(m68k::State* state);
using Sh2Fn = int (*)(sh2::State* state);

// One entry address of translated 68000 code. `key` is the 68000 address; in
// the banked ROM window 0x900000-0x9FFFFF it is or'ed with
// ((bank & 3) + 1) << 24 for the bank-set value the code runs under.
struct M68kEntry {
    std::uint32_t key;
    M68kFn fn;
};

// One entry address of translated SH-2 code; every entry of one function
// carries the same `fn`, `first_range`, `range_count` and `function`.
struct Sh2Entry {
    std::uint32_t address;  // as the program counter holds it
    Sh2Fn fn;
    std::uint32_t first_range;  // index into g_sh2_ranges
    std::uint32_t range_count;
    std::uint32_t function;  // below g_sh2_function_count
};

// Guest bytes a translated SH-2 function was made from, and where the same
// bytes lie in the ROM image.
struct Sh2Range {
    std::uint32_t address;  // SDRAM (0x06000000 area) or cache RAM (0xC0000000 area)
    std::uint32_t length;   // bytes
    std::uint32_t rom_offset;
};

// ROM bytes that were compiled into host code.
struct RomCodeRange {
    std::uint32_t cpu;         // bit 0: 0 = 68000, 1 = SH-2
    std::uint32_t rom_offset;  // byte offset in the ROM image
    std::uint32_t length;      // bytes
};

// The SHA-1 of the image the translated code was made from: 40 lower-case
// hexadecimal digits.
extern char const* const g_rom_sha1;

// Each table counts only its first `..._count` records; keys and addresses
// are unique and never 0xFFFFFFFF.
extern M68kEntry const g_m68k_entries[];
extern std::uint64_t const g_m68k_entry_count;

extern Sh2Entry const g_sh2_entries[];
extern std::uint64_t const g_sh2_entry_count;
extern std::uint64_t const g_sh2_function_count;

extern Sh2Range const g_sh2_ranges[];
extern std::uint64_t const g_sh2_range_count;

// Sorted, non-overlapping.
extern RomCodeRange const g_rom_code[];
extern std::uint64_t const g_rom_code_count;

// Functions of each CPU that hand over to the interpreter because the
// translation check found differences in them, and the folder holding the
// check's reports (empty when none hands over).
extern std::uint64_t const g_m68k_handover_count;
extern std::uint64_t const g_sh2_handover_count;
extern char const* const g_check_report;

}  // namespace recomp
