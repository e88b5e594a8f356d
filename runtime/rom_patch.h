#pragma once
// Byte-level ROM patching: IPS and BPS patches, the runs in which two images
// differ, and the CRC-32 that BPS (and the state files) use.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarvel {

// A run of ROM bytes that patches or edits changed.
struct RomRange {
    std::uint32_t start = 0;   // byte offset
    std::uint32_t length = 0;  // bytes

    friend bool operator==(RomRange const&, RomRange const&) = default;
};

namespace rom_patch {

// Largest output a BPS patch may declare.
inline constexpr std::uint64_t kMaxBpsTarget = 0x4000000;

// Applies one IPS or BPS patch, chosen by its magic. On failure `target` keeps
// its content and length and `error` says why.
[[nodiscard]] bool apply(std::vector<std::uint8_t>& target, std::uint8_t const* patch,
                         std::size_t length, std::string* error = nullptr);
[[nodiscard]] bool apply_ips(std::vector<std::uint8_t>& target, std::uint8_t const* patch,
                             std::size_t length, std::string* error = nullptr);
[[nodiscard]] bool apply_bps(std::vector<std::uint8_t>& target, std::uint8_t const* patch,
                             std::size_t length, std::string* error = nullptr);

// The maximal runs of offsets at which `a` and `b` differ, in increasing
// order; an offset that only one of them reaches counts as changed.
[[nodiscard]] std::vector<RomRange> changed_ranges(std::span<std::uint8_t const> a,
                                                   std::span<std::uint8_t const> b);

// The standard reflected CRC-32 (polynomial 0xEDB88320), as zlib and PNG use.
[[nodiscard]] std::uint32_t crc32(std::uint8_t const* bytes, std::size_t count);

}  // namespace rom_patch
}  // namespace quarvel
