// Random bytes through the Nemesis decoder (at most 2,048 tiles): a success
// holds exactly the header's tiles and used no byte past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/game_font.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    std::string error;
    if (quarvel::nemesis_decode(data, size, out, &used, &error, 2048)) {
        std::size_t const tiles = static_cast<std::size_t>(data[0] << 8 | data[1]) & 0x7FFF;
        if (out.size() != tiles * 32 || used > size || used < 3) std::abort();
    } else if (error.empty() || !out.empty()) {
        std::abort();
    }
    return 0;
}
