#include "translated/recomp_tables.h"

#include "runtime/build_config.h"

namespace recomp {

char const* const g_rom_sha1 = quarvel::build::kSupportedSha1;

// No code has been translated yet: a single zero record keeps the array
// non-empty, and the count says that none of it is used.
RomCodeRange const g_rom_code[] = {{0, 0, 0}};
std::uint64_t const g_rom_code_count = 0;

}  // namespace recomp
