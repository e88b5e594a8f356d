#pragma once
// The bookkeeping records of the SH-2 memory map that live in the machine:
// where translated SH-2 code lies in SDRAM and cache RAM, the write counters
// that invalidate it, and the bus contexts the SH-2 callbacks receive.
#include <cstdint>
#include <vector>

namespace quarvel {

struct Machine;

// A half-open range [start, end) of SDRAM or cache-RAM offsets.
struct CodeRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// An SDRAM range of translated SH-2 code and the function that owns it.
struct CodeOwner {
    std::uint32_t start = 0;     // SDRAM offset
    std::uint32_t end = 0;       // exclusive
    std::uint32_t function = 0;  // translated SH-2 function index
};

inline constexpr std::uint32_t kSdramSize = 0x40000;
inline constexpr std::uint32_t kCacheSize = 0x1000;

struct CodeOwnerMaps {
    std::vector<CodeRange> sdram_code_ranges;
    std::vector<CodeRange> cache_code_ranges;
    // One bit per byte: bit (i & 7) of byte i >> 3 marks offset i as code.
    std::vector<std::uint8_t> sdram_code_bits = std::vector<std::uint8_t>(kSdramSize / 8);
    std::vector<std::uint8_t> cache_code_bits = std::vector<std::uint8_t>(kCacheSize / 8);
    // Both start at 1 so that a check cached as 0 is never taken for current.
    std::uint32_t code_epoch = 1;
    std::uint32_t cache_code_writes[2] = {1, 1};
    std::vector<std::uint32_t> owner_writes;  // per translated function
};

struct CodeOwnerList {
    std::vector<CodeOwner> code_owners;  // bucketed by 256-byte SDRAM block
    // Entry k: first owner of block k; entry 1024: the list size. Empty
    // until owners are set.
    std::vector<std::uint32_t> owner_index;
};

struct Sh2BusContext {
    Machine* machine = nullptr;
    std::int32_t cpu = 0;
};

struct Sh2MapState {
    Sh2BusContext bus_ctx[2];
};

}  // namespace quarvel
