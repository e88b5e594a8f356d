#pragma once
// Save-state files: a 164-byte header naming the program version, the ROM and
// its patches, then the serialized machine state as one LZ4 block, then bytes
// that belong to the caller. The header guards the state block, which carries
// no version of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_io.h"
#include "runtime/lz.h"

namespace quarvel {
struct Machine;
}

namespace quarvel::savestate {

// The one format this build writes and reads; files of any other format are
// refused, never converted.
inline constexpr std::uint32_t kFormat = 3;
inline constexpr std::uint32_t kHeaderSize = 164;
inline constexpr char kMagic[8] = {'Q', 'R', 'V', 'S', 'T', 'A', 'T', 'E'};

// Serialization flag: the state block includes the output frame.
inline constexpr std::uint32_t kWithFrame = 1;
// Bytes of the state block without the output frame, and of the frame itself
// (576 x 240 pixels of 32-bit colour), which sits at offset 16 when included.
inline constexpr std::uint64_t kStateBytes = 955'111;
inline constexpr std::uint64_t kFrameBytes = 552'960;
inline constexpr std::uint64_t kFrameOffset = 16;

// Length of the state block for `flags`; only bit 0 counts.
[[nodiscard]] constexpr std::uint64_t raw_size(std::uint32_t flags) {
    return (flags & kWithFrame) != 0 ? kStateBytes + kFrameBytes : kStateBytes;
}
static_assert(raw_size(0) == 955'111 && raw_size(1) == 1'508'071 && raw_size(2) == 955'111 &&
              raw_size(3) == 1'508'071);

// The most caller's bytes this build stores with a state: the battery RAM
// that a netplay state carries. Every caller asserts that its bytes fit.
inline constexpr std::uint64_t kMaxExtraBytes = 32'768;
// The largest file a state of this build can be: the header, the state with
// its frame as the longest block the compressor makes, and the most extra
// bytes. read_file refuses anything larger unread.
inline constexpr std::uint64_t kMaxFileBytes =
    kHeaderSize + lz::max_block_bytes(raw_size(kWithFrame)) + kMaxExtraBytes;

// A byte range of a serialized block.
struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    friend bool operator==(Range const&, Range const&) = default;
};

// Writes the machine's state block for `flags` into `out`, resized to exactly
// raw_size(flags). Changes nothing in the machine.
void serialize(Machine const& machine, std::vector<std::uint8_t>& out, std::uint32_t flags);
// Restores the machine from a state block made with `flags`. The block's size
// and every value later used as an index, count, size or clock are checked
// first; on false the machine is untouched. Without the frame flag the machine
// keeps its output frame.
[[nodiscard]] bool deserialize(Machine& machine, std::uint8_t const* data, std::size_t size,
                               std::uint32_t flags, std::string* error = nullptr);

// Where the values that only feed the sound output lie in a block made with
// `flags`: the PSG's last sample and the DC blocker's inputs and outputs,
// ordered by offset.
[[nodiscard]] std::vector<Range> output_only_ranges(std::uint32_t flags);
// A 64-bit FNV-1a digest of the machine's state block with the output frame.
[[nodiscard]] std::uint64_t state_hash(Machine const& machine);

// The program version written into every state and required of every state read.
[[nodiscard]] char const* game_version();

// A header as read back.
struct Info {
    std::uint32_t format = 0;
    std::string version;
    std::string sha1;
    std::string patched_sha1;
    std::uint32_t flags = 0;
    std::uint64_t frame = 0;
    std::int64_t saved_at = 0;  // the caller's time value, seconds since 1970 for the state slots
    std::uint64_t raw_size = 0;
    std::uint64_t compressed_size = 0;
};

// What a state belongs to: the ROM's SHA-1 text and the patched image's
// (empty when nothing is patched).
struct Identity {
    std::string_view sha1;
    std::string_view patched_sha1;
};

// Builds a whole file image around a state block `raw` made with `flags`
// (bit 0 only is stored). `frame` is the machine's frame counter, `time` the
// caller's time value.
[[nodiscard]] std::vector<std::uint8_t> pack(std::vector<std::uint8_t> const& raw,
                                             std::uint32_t flags, Identity const& identity,
                                             std::uint64_t frame, std::int64_t time,
                                             std::vector<std::uint8_t> const& extra);

// Checks the header and the file's length. On false `info` holds what was
// read before the failing check.
[[nodiscard]] bool read_info(std::vector<std::uint8_t> const& file, Info& info,
                             std::string* error = nullptr);

// Every check a load makes before it touches a machine: header, ROM identity,
// version, size, decompression and checksum. On success `raw` holds the state
// block, `info` the header and `extra` (when given) the caller's bytes; on
// false none of the three was changed.
[[nodiscard]] bool unpack(std::vector<std::uint8_t> const& file, Identity const& identity,
                          std::vector<std::uint8_t>& raw, Info& info, std::string* error = nullptr,
                          std::vector<std::uint8_t>* extra = nullptr);

// The whole file image of the machine's state: `extra` is stored as given,
// `time` is the caller's time value, flags bit 0 keeps the output frame.
[[nodiscard]] std::vector<std::uint8_t> save(Machine const& machine,
                                             std::vector<std::uint8_t> const& extra,
                                             std::int64_t time, std::uint32_t flags);
// Checks a file image against this build and the machine's ROM and patches,
// then restores the machine from it. On success `extra` (when given) receives
// the caller's bytes and `info` (when given) the header; on false the machine
// and both are untouched.
[[nodiscard]] bool load(Machine& machine, std::vector<std::uint8_t> const& file,
                        std::string* error = nullptr, std::vector<std::uint8_t>* extra = nullptr,
                        Info* info = nullptr);

// Writes the bytes to a temporary file beside `path` and renames that over
// `path` (replace_file), so the old file stays whole until the new one is
// complete. True when `path` now holds exactly these bytes.
[[nodiscard]] bool write_file(std::string const& path, std::vector<std::uint8_t> const& bytes);
// Reads the whole file when it is a regular file of at most kMaxFileBytes.
// False, with `out` unchanged, when it is missing, cannot be opened, a read
// fails, or it is refused; `why` (when given) then tells which, with a
// sentence naming the file.
[[nodiscard]] bool read_file(std::string const& path, std::vector<std::uint8_t>& out,
                             ReadResult* why = nullptr);

}  // namespace quarvel::savestate
