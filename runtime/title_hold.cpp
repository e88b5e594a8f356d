#include "runtime/title_hold.h"

#include "runtime/stage_select.h"
#include "runtime/system.h"

namespace quarvel::title_hold {
namespace {

// Past this the title screen hands over to the attract demo.
constexpr std::uint16_t kHeldTimer = 0x40;

}  // namespace

bool before_title(Machine const& machine) {
    std::uint16_t const mode = stage_select::ram16(machine, stage_select::kModeWord);
    switch (mode) {
        case 0x00:
        case 0x04:
        case 0x0C:
        case 0x10:
        case 0x14: return true;
        case 0x08: return stage_select::ram16(machine, stage_select::kTitleTimerWord) == 0;
        default: return false;
    }
}

bool on_title(Machine const& machine) {
    return stage_select::ram16(machine, stage_select::kModeWord) == 0x08 &&
           stage_select::ram16(machine, stage_select::kTitleTimerWord) != 0;
}

bool apply(Machine& machine) {
    if (stage_select::ram16(machine, stage_select::kModeWord) != 0x08 ||
        stage_select::ram16(machine, stage_select::kTitleTimerWord) <= kHeldTimer) {
        return false;
    }
    stage_select::set_ram16(machine, stage_select::kTitleTimerWord, kHeldTimer);
    return true;
}

}  // namespace quarvel::title_hold
