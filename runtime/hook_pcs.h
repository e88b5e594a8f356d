#pragma once
// The program-counter hook lists of the processor cores: ascending arrays of
// guest addresses at which the core calls its hook before the instruction.
#include <cstdint>

namespace quarvel {

// Whether `pc` is in the ascending list `pcs` of `count` addresses.
[[nodiscard]] constexpr bool hook_pc_listed(std::uint32_t const* pcs, std::uint32_t count,
                                            std::uint32_t pc) {
    // Most code runs outside the listed span: one compare settles it.
    if (count == 0 || pc - pcs[0] > pcs[count - 1] - pcs[0]) return false;
    std::uint32_t low = 0;
    std::uint32_t high = count;
    while (low < high) {
        std::uint32_t const middle = low + (high - low) / 2;
        if (pcs[middle] < pc) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < count && pcs[low] == pc;
}

}  // namespace quarvel
