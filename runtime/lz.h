#pragma once
// LZ4 block compression for save states, rewind snapshots and ghosts. A match
// may reach the block's last byte and the closing literal run may be empty, so
// these blocks are read back only by lz::decompress.
#include <cstdint>
#include <vector>

namespace quarvel::lz {

// The longest block compress makes of `length` bytes: all of them literals,
// behind one token and the bytes that continue the run's length.
[[nodiscard]] constexpr std::uint64_t max_block_bytes(std::uint64_t length) {
    return length + length / 255 + 16;
}

// Replaces `out` with one block holding `length` bytes of `input`. Safe to
// call from several threads at once: each thread has its own position table.
void compress(std::uint8_t const* input, std::uint64_t length, std::vector<std::uint8_t>& out);

// Decodes a block into exactly `size` bytes at `output`; false when the block
// is malformed or does not fill the output exactly. Never reads or writes
// outside the two buffers; on false `output` holds what was decoded so far.
[[nodiscard]] bool decompress(std::uint8_t const* block, std::uint64_t length, std::uint8_t* output,
                              std::uint64_t size);

}  // namespace quarvel::lz
