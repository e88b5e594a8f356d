#include "tests/support/rom_image.h"

#include <algorithm>
#include <cstring>

#include "runtime/build_config.h"

namespace quarvel::testing {

std::vector<std::uint8_t> rom_image(std::initializer_list<RomPart> parts, std::size_t size) {
    std::vector<std::uint8_t> image(std::max<std::size_t>(size, 0x200), 0);
    for (RomPart const& part : parts) {
        if (part.offset >= image.size()) continue;
        std::size_t const count = std::min(part.bytes.size(), image.size() - part.offset);
        std::copy_n(part.bytes.begin(), count, image.begin() + part.offset);
    }
    std::memcpy(image.data() + 0x100, build::kRomSignature, 8);
    return image;
}

}  // namespace quarvel::testing
