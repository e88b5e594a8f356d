// IPS applier on arbitrary patches: no fault, and a refused patch leaves the
// target exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/rom_patch.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> const original(4096, 0x5A);
    std::vector<std::uint8_t> target = original;
    // Patches get the magic for free, so the fuzzer spends its time on records.
    std::vector<std::uint8_t> patch = {'P', 'A', 'T', 'C', 'H'};
    patch.insert(patch.end(), data, data + size);
    if (!quarvel::rom_patch::apply_ips(target, patch.data(), patch.size(), nullptr) &&
        target != original)
        std::abort();
    target = original;
    if (!quarvel::rom_patch::apply(target, data, size, nullptr) && target != original) std::abort();
    return 0;
}
