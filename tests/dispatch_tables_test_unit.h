#pragma once
// A stand-in for the generated tables: a few hand-written translated
// functions for the dispatch test image, bound to it by its digest.
#include <cstdint>
#include <vector>

#include "runtime/recomp_dispatch.h"

namespace dispatch_test {

// Where the SH-2 program lies in the test image; the test copies it to SDRAM
// at 0x06000000 and to cache RAM at 0xC0000000.
inline constexpr std::uint32_t kSh2RomOffset = 0x8000;
inline constexpr std::uint32_t kImageLength = 0x10000;

// The loaded bytes of the test image: the 68000 program at 0, the SH-2
// program at kSh2RomOffset, zeros elsewhere.
[[nodiscard]] std::vector<std::uint8_t> test_image();

// The tables, naming `sha1` as the image they were made from.
[[nodiscard]] quarvel::RecompTables test_tables(char const* sha1);

// Traces of what the translated functions did.
struct Trace {
    int bank0_runs = 0;       // the 0x9279DA routine taken under bank 0
    int bank2_runs = 0;       // the same address taken under bank 2
    int plain_runs = 0;       // the 0x8F6E76 routine
    int sh2_runs = 0;         // the SDRAM routine
    int cache_runs = 0;       // the cache-RAM routine
    std::int32_t depth = -1;  // recomp::g_depth seen by the 0x200 routine
};
extern Trace g_trace;

}  // namespace dispatch_test
