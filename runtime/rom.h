#pragma once
// The cartridge image as the emulated machine sees it, its identity and header
// fields, and the patches and edits that mods apply to it in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/rom_patch.h"

namespace quarvel {

// Largest ROM file the loader takes, and the smallest image it builds.
inline constexpr std::uint64_t kMaxRomBytes = 0x800000;
inline constexpr std::uint64_t kMinRomImageBytes = 0x400000;
inline constexpr std::uint64_t kMinRomBytes = 2048;
// Largest patch file read: far above any real patch of an 8 MiB image, and a
// bound on what one file in a mods folder costs at start-up.
inline constexpr std::uint64_t kMaxPatchBytes = 16 * 1024 * 1024;

enum class RomVersion : std::uint32_t {
    Unknown = 0,
    Supported = 1,  // the one image the translated code was made from
};

// Bytes written over the ROM image as they stand (big-endian values laid out).
struct RomEdit {
    std::uint32_t address = 0;  // byte offset of the first byte
    std::vector<std::uint8_t> bytes;
};

struct Rom {
    // The loaded bytes, padded with 0xFF (or mirrored) to a power of two of at
    // least 4 MiB, so an offset can be reduced with size - 1.
    std::vector<std::uint8_t> image;
    std::uint64_t length = 0;  // bytes loaded, without the fill
    std::string sha1;          // of the first `length` bytes as loaded, before any patch
    RomVersion version = RomVersion::Unknown;
    char module_name[17] = {};                  // 32X boot header, offset 0x3C0
    std::uint32_t boot[8] = {};                 // 32X boot header longs at 0x3D0-0x3EF, host order
    std::uint16_t checksum = 0;                 // header word at 0x18E
    char name[49] = {};                         // game name at 0x120
    std::vector<std::uint8_t> unpatched_image;  // the image before the first adoption
    std::vector<RomRange> changed_ranges;       // where the image differs from unpatched_image
    std::string patched_sha1;                   // of the first `length` bytes as patched

    // Reads the file at the UTF-8 `path` whole and loads it.
    [[nodiscard]] bool load(std::string const& path, std::string* error = nullptr);
    [[nodiscard]] bool load_memory(std::uint8_t const* bytes, std::size_t count,
                                   std::string* error = nullptr);
    // The sum of the big-endian words from 0x200 over the loaded bytes.
    [[nodiscard]] std::uint16_t compute_checksum() const;

    // Apply patch files (always to the unpatched bytes) or byte edits (to the
    // current image) and adopt the result; one line per event goes to `report`.
    // Return the number of patches applied, or of bytes changed; 0 when
    // nothing was adopted.
    int apply_patches(std::vector<std::string> const& paths,
                      std::vector<std::string>* report = nullptr);
    int apply_edits(std::vector<RomEdit> const& edits, std::vector<std::string>* report = nullptr);
    // Replaces the image with `image`, made from `prior`, keeping the ROM's
    // identity; false (and nothing changed) when the result is no valid ROM.
    bool adopt(std::vector<std::uint8_t> image, std::vector<std::uint8_t> const& prior,
               std::vector<std::string>* report = nullptr);
};

// The SHA-1 of the bytes as 40 lower-case hexadecimal digits.
[[nodiscard]] std::string sha1_hex(std::uint8_t const* bytes, std::size_t count);
[[nodiscard]] char const* rom_version_name(RomVersion version);

}  // namespace quarvel
