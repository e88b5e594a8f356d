// Any sequence of port accesses, DMA included, leaves the VDP in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "runtime/vdp.h"

namespace {

std::uint16_t bus_word(void*, std::uint32_t address) {
    return static_cast<std::uint16_t>(address * 0x9E37u >> 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    auto vdp = std::make_unique<quarvel::Vdp>();
    vdp->reset();
    vdp->dma_read = &bus_word;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        std::uint16_t const word = static_cast<std::uint16_t>(data[i + 1] << 8 | data[i + 2]);
        switch (data[i] & 7) {
            case 0:
            case 1: vdp->write_ctrl(word); break;
            case 2:
            case 3: vdp->write_data(word); break;
            case 4: (void)vdp->read_data(); break;
            case 5: (void)vdp->read_status((word & 1) != 0); break;
            case 6: vdp->on_line_start(word % 262, 224); break;
            default: (void)vdp->read_hv(word % 262, word % 3420); break;
        }
        if (vdp->address < 0 || vdp->address > 0xFFFF) std::abort();
        if (vdp->dma_stall < 0 || vdp->dma_stall > 0x10000 * 27) std::abort();
        vdp->dma_stall = 0;  // the bus takes it after every control write
    }
    return 0;
}
