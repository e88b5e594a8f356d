#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quarvel {

// A UTF-8 file name as a path, whatever the platform's narrow encoding.
[[nodiscard]] std::filesystem::path utf8_path(std::string const& path);

// Reads the whole file in 64 KiB chunks; false when it cannot be opened or a
// read fails, the buffer then unchanged.
[[nodiscard]] bool read_whole_file(std::string const& path, std::vector<std::uint8_t>& out);

// What becomes of the temporary file when a replacement stops part way.
enum class Leftover {
    Remove,
    Keep,  // left beside the old file, holding the new bytes
};

struct ReplaceRules {
    Leftover after_failed_write = Leftover::Remove;
    Leftover after_failed_rename = Leftover::Keep;
};

// The step a replacement stopped at.
enum class ReplaceStep {
    Done,
    Create,  // the temporary file could not be opened
    Write,   // a write, the flush or the close failed
    Rename,  // the temporary file could not be moved over the old one
};

struct ReplaceResult {
    ReplaceStep failed_at = ReplaceStep::Done;
    std::error_code cause;  // the system's reason, EIO when it gave none
    [[nodiscard]] bool ok() const { return failed_at == ReplaceStep::Done; }
};

// The path with ".tmp" appended, where replace_file writes first.
[[nodiscard]] std::string temporary_path(std::string const& path);

// Writes the bytes to the temporary file and renames it over the file at the
// path, so that the old file is replaced only by a whole new one: a full disk
// or a crash part way leaves the old file as it was.
[[nodiscard]] ReplaceResult replace_file(std::string const& path, void const* data,
                                         std::size_t size, ReplaceRules rules);

}  // namespace quarvel
