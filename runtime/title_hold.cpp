/*
 * Decides from two words of the game's work RAM whether the title screen is still to come; mode
 * 0x08 counts only while the timer reads 0.
 */
#include "runtime/title_hold.h"

#include <cstdint>

#include "runtime/system.h"

namespace quarvel::title_hold {
namespace {

constexpr std::uint32_t kGameMode = 0xFFDFDE;
constexpr std::uint32_t kTitleTimer = 0xFFE200;

std::uint16_t word(Machine const& machine, std::uint32_t address) {
    // The low 16 bits index work RAM: 0xFFDFDE reads bytes 0xDFDE and 0xDFDF, high byte first.
    std::uint32_t const at = address & 0xFFFF;
    return static_cast<std::uint16_t>(machine.work_ram[at] << 8 | machine.work_ram[at + 1]);
}

}  // namespace

bool before_title(Machine const& machine) {
    std::uint16_t const mode = word(machine, kGameMode);
    switch (mode) {
        case 0x00:
        case 0x04:
        case 0x0C:
        case 0x10:
        case 0x14: return true;
        case 0x08: return word(machine, kTitleTimer) == 0;
        default: return false;
    }
}

}  // namespace quarvel::title_hold
