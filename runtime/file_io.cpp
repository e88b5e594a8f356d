#include "runtime/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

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

}  // namespace

std::filesystem::path utf8_path(std::string const& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

bool read_whole_file(std::string const& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return false;
    std::vector<std::uint8_t> bytes;
    while (true) {
        std::size_t const at = bytes.size();
        bytes.resize(at + kReadChunk);
        in.read(reinterpret_cast<char*>(bytes.data() + at),
                static_cast<std::streamsize>(kReadChunk));
        std::size_t const got = static_cast<std::size_t>(in.gcount());
        bytes.resize(at + got);
        if (got == 0 || !in) break;
    }
    // A short read is the end of the file only when no error stopped it.
    if (in.bad()) return false;
    out = std::move(bytes);
    return true;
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
