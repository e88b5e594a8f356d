// BPS applier on arbitrary actions. The input becomes the body of a patch
// closed with the right source and patch checksums, so the fuzzer reaches the
// actions instead of stopping at the checksum test. No fault, and a refused
// patch leaves the target as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/rom_patch.h"

namespace {

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void check(std::vector<std::uint8_t> const& original, std::vector<std::uint8_t> const& patch) {
    std::vector<std::uint8_t> target = original;
    if (!quarvel::rom_patch::apply_bps(target, patch.data(), patch.size(), nullptr) &&
        target != original)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> original(64);
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<std::uint8_t>(i * 13 + 7);

    std::vector<std::uint8_t> patch = {'B', 'P', 'S', '1'};
    patch.insert(patch.end(), data, data + size);
    put_le32(patch, quarvel::rom_patch::crc32(original.data(), original.size()));
    // The target checksum: the input's last four bytes, when it has them.
    std::uint32_t target_crc = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        target_crc |= static_cast<std::uint32_t>(data[size - 1 - i]) << (8 * i);
    put_le32(patch, target_crc);
    put_le32(patch, quarvel::rom_patch::crc32(patch.data(), patch.size()));
    check(original, patch);

    // And the raw input as a patch of its own.
    check(original, std::vector<std::uint8_t>(data, data + size));
    return 0;
}
