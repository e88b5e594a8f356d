#include "translated/recomp_tables.h"

#include "runtime/build_config.h"

namespace recomp {

char const* const g_rom_sha1 = quarvel::build::kSupportedSha1;

// No code has been translated yet: a single unused record keeps each array
// non-empty, and the counts say that none of it is used.
M68kEntry const g_m68k_entries[] = {{0xFFFFFFFFu, nullptr}};
std::uint64_t const g_m68k_entry_count = 0;

Sh2Entry const g_sh2_entries[] = {{0xFFFFFFFFu, nullptr, 0, 0, 0}};
std::uint64_t const g_sh2_entry_count = 0;
std::uint64_t const g_sh2_function_count = 0;

Sh2Range const g_sh2_ranges[] = {{0, 0, 0}};
std::uint64_t const g_sh2_range_count = 0;

RomCodeRange const g_rom_code[] = {{0, 0, 0}};
std::uint64_t const g_rom_code_count = 0;

std::uint64_t const g_m68k_handover_count = 0;
std::uint64_t const g_sh2_handover_count = 0;
char const* const g_check_report = "";

}  // namespace recomp
