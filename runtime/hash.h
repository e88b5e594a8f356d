#pragma once
// The 64-bit FNV-1a hash behind every key of the replacement packs: tiles,
// sprite graphics and whole pictures.
#include <cstddef>
#include <cstdint>

namespace quarvel {

inline constexpr std::uint64_t kTileHashBasis = 0x14650fb0739d0383ull;
inline constexpr std::uint64_t kStandardHashBasis = 0xcbf29ce484222325ull;

// 64-bit FNV-1a from `basis`.
[[nodiscard]] constexpr std::uint64_t fnv1a64(std::uint8_t const* bytes, std::size_t length,
                                              std::uint64_t basis) {
    std::uint64_t h = basis;
    for (std::size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace quarvel
