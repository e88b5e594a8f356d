#include "runtime/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarvel {
namespace {

constexpr std::size_t kReadChunk = 65'536;

std::error_code cause_of(int error_number) {
    return std::error_code(error_number != 0 ? error_number : EIO, std::generic_category());
}

void leave(std::string const& temporary, Leftover leftover) {
    std::error_code ignored;
    if (leftover == Leftover::Remove) std::filesystem::remove(temporary, ignored);
}

// The system's description of an error as the end of a lower-case sentence.
std::string describe(int error_number) {
    std::string text = cause_of(error_number).message();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

ReadResult failed(std::string const& path, ReadStatus status, std::string reason) {
    ReadResult result;
    result.status = status;
    bool const said_of_the_file =
        status == ReadStatus::NotRegular || status == ReadStatus::TooLarge;
    result.error =
        said_of_the_file ? path + " is " + reason : "cannot read " + path + ": " + reason;
    result.reason = std::move(reason);
    return result;
}

// Missing when the path names nothing or runs through something that is no
// folder; otherwise what is there may not be opened.
ReadResult from_errno(std::string const& path, int error_number) {
    bool const missing = error_number == ENOENT || error_number == ENOTDIR;
    return failed(path, missing ? ReadStatus::Missing : ReadStatus::CannotOpen,
                  describe(error_number));
}

ReadResult not_regular(std::string const& path, mode_t mode) {
    return failed(path, ReadStatus::NotRegular,
                  S_ISDIR(mode) ? "a folder, not a file" : "not a regular file");
}

ReadResult too_large(std::string const& path, std::uint64_t max_bytes) {
    return failed(path, ReadStatus::TooLarge, "larger than " + size_text(max_bytes));
}

// The type after following links, asked without opening anything: opening
// a FIFO waits for a writer, and opening some devices already acts on them.
ReadResult stat_regular(std::string const& path, struct stat& seen) {
    if (::stat(path.c_str(), &seen) != 0) return from_errno(path, errno);
    if (!S_ISREG(seen.st_mode)) return not_regular(path, seen.st_mode);
    return {};
}

// Closes the descriptor however the block is left.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) (void)::close(fd);  // nothing was written, so nothing can be lost
    }
};

}  // namespace

std::filesystem::path utf8_path(std::string const& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * kKiB;
    if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

ReadResult regular_file_status(std::string const& path) {
    struct stat seen {};
    return stat_regular(path, seen);
}

ReadResult read_regular_file(std::string const& path, std::uint64_t max_bytes,
                             std::vector<std::uint8_t>& out, Beyond beyond) {
    struct stat seen {};
    if (ReadResult kind = stat_regular(path, seen); !kind.ok()) return kind;
    auto const size = static_cast<std::uint64_t>(seen.st_size);
    if (beyond == Beyond::Refuse && size > max_bytes) return too_large(path, max_bytes);

    // Without blocking, so that a FIFO put there since the question cannot
    // hold the program; the open file is asked again.
    Descriptor file;
    do {
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) return from_errno(path, errno);
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0)
        return failed(path, ReadStatus::ReadFailed, describe(errno));
    if (!S_ISREG(opened.st_mode)) return not_regular(path, opened.st_mode);

    // One byte past the bound tells a file that grew since it was measured.
    std::uint64_t const wanted = beyond == Beyond::Refuse ? max_bytes + 1 : max_bytes;
    std::vector<std::uint8_t> bytes;
    // Room for the last, empty read too, so that it never doubles the buffer.
    bytes.reserve(static_cast<std::size_t>(std::min(size, max_bytes) + kReadChunk));
    while (bytes.size() < wanted) {
        std::size_t const at = bytes.size();
        std::size_t const piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, wanted - at));
        bytes.resize(at + piece);
        ssize_t got = 0;
        do {
            got = ::read(file.fd, bytes.data() + at, piece);
        } while (got < 0 && errno == EINTR);
        // A failed read is no end of the file: what came before it is not all there is.
        if (got < 0) return failed(path, ReadStatus::ReadFailed, describe(errno));
        bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    if (bytes.size() > max_bytes) return too_large(path, max_bytes);
    out = std::move(bytes);
    return {};
}

ReadResult read_regular_text(std::string const& path, std::uint64_t max_bytes, std::string& out) {
    std::vector<std::uint8_t> bytes;
    ReadResult result = read_regular_file(path, max_bytes, bytes);
    if (result.ok()) out.assign(bytes.begin(), bytes.end());
    return result;
}

bool read_whole_file(std::string const& path, std::vector<std::uint8_t>& out,
                     std::uint64_t max_bytes) {
    return read_regular_file(path, max_bytes, out).ok();
}

std::string temporary_path(std::string const& path) { return path + ".tmp"; }

ReplaceResult replace_file(std::string const& path, void const* data, std::size_t size,
                           ReplaceRules rules) {
    std::string const temporary = temporary_path(path);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return {ReplaceStep::Create, cause_of(errno)};
    errno = 0;
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    ok = ok && std::fflush(file) == 0;
    int cause = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (!ok) {
        leave(temporary, rules.after_failed_write);
        return {ReplaceStep::Write, cause_of(cause)};
    }
    // Renaming over the old file replaces it in one step; deleting it first
    // would lose the old file whenever the rename then failed.
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        leave(temporary, rules.after_failed_rename);
        return {ReplaceStep::Rename, ec};
    }
    return {};
}

}  // namespace quarvel
