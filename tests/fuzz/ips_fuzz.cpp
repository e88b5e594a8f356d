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
// its copy to whatever they say. For seven inputs in eight they are folded
// into 1 MiB, so that most runs spend their time on records rather than on
// clearing megabytes; the rest keep the whole range.
void fold(std::vector<std::uint8_t>& patch) {
    std::size_t pos = 5;
    while (pos + 3 <= patch.size()) {
        if (patch[pos] == 'E' && patch[pos + 1] == 'O' && patch[pos + 2] == 'F') {
            if (pos + 6 <= patch.size()) patch[pos + 3] &= 0x0F;
            return;
        }
        if (pos + 5 > patch.size()) return;
        patch[pos] &= 0x0F;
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
    if (size % 8 != 0) {
        fold(patch);
        if (size >= 5 && std::equal(raw.begin(), raw.begin() + 5, patch.begin())) fold(raw);
    }
    if (!quarvel::rom_patch::apply_ips(target, patch.data(), patch.size(), nullptr) &&
        target != original)
        std::abort();
    target = original;
    if (!quarvel::rom_patch::apply(target, raw.data(), raw.size(), nullptr) && target != original)
        std::abort();
    return 0;
}
