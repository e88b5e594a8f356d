// The ghost reader on hostile files: it must refuse with a sentence and leave
// its output alone, or accept a ghost whose encoding reads back and encodes
// to the same bytes (texts of a full field are cut by one on writing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/ghost.h"

namespace ghost = quarvel::ghost;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> const file(data, data + size);
    ghost::Ghost out;
    out.game_frames = -7;
    std::string error;
    if (!ghost::decode(file, out, &error)) {
        if (error.empty() || out.game_frames != -7) std::abort();
        return 0;
    }
    std::vector<std::uint8_t> const written = ghost::encode(out);
    ghost::Ghost again;
    if (!ghost::decode(written, again, &error) || ghost::encode(again) != written) std::abort();
    return 0;
}
