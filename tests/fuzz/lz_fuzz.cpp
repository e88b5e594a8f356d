// LZ4 decoder on arbitrary blocks into an output of exactly the size asked
// for (so the sanitizer catches any stray access), and compress/decompress
// round trips of the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/lz.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size >= 2) {
        std::size_t const out_size =
            static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
        std::vector<std::uint8_t> const block(data + 2, data + size);
        std::vector<std::uint8_t> out(out_size);
        (void)quarvel::lz::decompress(block.data(), block.size(), out.data(),
                                      out.size());  // any answer is fine
    }

    std::vector<std::uint8_t> block;
    quarvel::lz::compress(data, size, block);
    std::vector<std::uint8_t> back(size);
    if (!quarvel::lz::decompress(block.data(), block.size(), back.data(), back.size()))
        std::abort();
    if (!std::equal(back.begin(), back.end(), data)) std::abort();
    return 0;
}
