// IPS applier on arbitrary patches: no fault, and a refused patch leaves the
// target exactly as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/rom_patch.h"

namespace {

// Record offsets and the length after EOF reach 16 MiB, and the applier grows
// its copy to whatever they say, a megabyte costing a millisecond in page
// faults under the sanitizers. So the top byte of each is masked with `mask`:
// most inputs reach 64 KiB (sixteen times the target), one in sixteen 1 MiB,
// one in 64 keeps the whole range.
void fold(std::vector<std::uint8_t>& patch, std::uint8_t mask) {
    std::size_t pos = 5;
    while (pos + 3 <= patch.size()) {
        if (patch[pos] == 'E' && patch[pos + 1] == 'O' && patch[pos + 2] == 'F') {
            if (pos + 6 <= patch.size()) patch[pos + 3] &= mask;
            return;
        }
        if (pos + 5 > patch.size()) return;
        patch[pos] &= mask;
        std::size_t const size = static_cast<std::size_t>(patch[pos + 3]) << 8 | patch[pos + 4];
        pos += 5 + (size != 0 ? size : 3);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> const original(4096, 0x5A);
    std::vector<std::uint8_t> target = original;
    // Patches get the magic for free, so the fuzzer spends its time on records.
    std::vector<std::uint8_t> patch = {'P', 'A', 'T', 'C', 'H'};
    patch.insert(patch.end(), data, data + size);
    // The format chooser sees the input as it is, folded the same way when it
    // is an IPS patch itself.
    std::vector<std::uint8_t> raw(data, data + size);
    if (size % 64 != 0) {
        std::uint8_t const mask = size % 16 == 0 ? 0x0F : 0x00;
        fold(patch, mask);
        if (size >= 5 && std::equal(raw.begin(), raw.begin() + 5, patch.begin())) fold(raw, mask);
    }
    if (!quarvel::rom_patch::apply_ips(target, patch.data(), patch.size(), nullptr) &&
        target != original)
        std::abort();
    target = original;
    if (!quarvel::rom_patch::apply(target, raw.data(), raw.size(), nullptr) && target != original)
        std::abort();
    return 0;
}
