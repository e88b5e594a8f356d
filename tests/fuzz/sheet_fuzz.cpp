// Random description texts through the reader, then the cutting of
// replacements from random indices of the size the description gives (at
// most 1024 x 1024); and random SDRAM (bank table, frame tables, graphics)
// through the reader of the loaded banks. Every read stays inside the image
// (the sanitizers see the image as one exact allocation).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/sprite_sheet.h"
#include "runtime/system.h"

namespace {

quarvel::Machine& machine() {
    static std::unique_ptr<quarvel::Machine> m = std::make_unique<quarvel::Machine>();
    return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace quarvel;
    if (size < 2) return 0;
    std::size_t const split =
        std::min<std::size_t>(size, static_cast<std::size_t>(data[0]) * 16 + 1);
    std::string const text(reinterpret_cast<char const*>(data) + 1, split - 1);
    SheetLayout layout;
    std::string error;
    bool const parsed = parse_sheet_sidecar(text, layout, &error);
    // The parser's word on a failed description is not to be used, but the
    // cutting must still stay inside whatever image it is given.
    int const width = std::clamp(layout.width, 1, 1024);
    int const height = std::clamp(layout.height, 1, 1024);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = data[(split + i) % size];
    std::vector<SheetReplacement> cut;
    std::vector<std::string> warnings;
    bool const ok =
        sheet_replacements(layout, indices.data(), width, height, cut, &warnings, &error);
    if (parsed && ok) {
        for (SheetReplacement const& r : cut) {
            if (r.image.pixels.size() !=
                static_cast<std::size_t>(r.image.width) * static_cast<std::size_t>(r.image.height))
                std::abort();
        }
    }
    // The writer's text of a parsed layout reads back.
    if (parsed) {
        SheetLayout again;
        if (!parse_sheet_sidecar(sheet_sidecar(layout), again, nullptr)) std::abort();
    }

    // The rest of the input as SDRAM, from the bank table on.
    Machine& m = machine();
    std::memset(m.sdram, 0, kSdramSize);
    std::size_t const rest = size - split;
    std::size_t const copied = std::min<std::size_t>(rest, kSdramSize - 0x3614);
    if (copied > 0) std::memcpy(m.sdram + 0x3614, data + split, copied);
    std::vector<SpriteBank> const banks = read_loaded_banks(m);
    for (SpriteBank const& bank : banks) {
        SheetLayout const l = sheet_layout(bank);
        if (l.width > kMaxSheetSide || l.height > kMaxSheetSide) std::abort();
        std::vector<std::uint8_t> const pixels = sheet_pixels(bank, l);
        if (pixels.size() != static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height))
            std::abort();
    }
    return 0;
}
