#include "runtime/setup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/build_config.h"
#include "runtime/file_io.h"
#include "runtime/log.h"
#include "runtime/rom.h"

namespace quarvel::setup {

namespace fs = std::filesystem;

namespace {

constexpr char kInstalledName[] = "Game/quarvel.32x";
constexpr std::uint64_t kMinCandidateBytes = 524288;
constexpr std::uint64_t kMaxCandidateBytes = 8388608;
constexpr char const* kExtensions[] = {".32x", ".bin", ".gen", ".rom", ".md"};

// Both separators count, so a path typed on another system still yields its name.
std::string file_name(std::string const& path) {
    std::size_t const at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

fs::path to_path(std::string const& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string to_utf8(fs::path const& path) {
    std::u8string const text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string refusal(std::string const& source, std::string const& sha1) {
    return "This ROM does not match Tarrows' Quarvel (Japan, USA).\nFile: " + source +
           "\nActual SHA-1: " + sha1 + "\nExpected SHA-1: " + build::kSupportedSha1 +
           "\nChoose a verified ROM with Browse. The installed copy was not changed.";
}

// Makes the copy at `part` holding `bytes`. A copy in place of `old` is
// made open to its owner alone and given the owner, group and bits of `old`
// before the first byte goes in, so that nobody those bits keep out can
// open it and read what is written after; a first copy (`old` null) is made
// 0644 under the umask. False with `why` set to the system's reason; `made`
// tells whether the file was made (and is the caller's to remove).
bool write_copy(std::string const& part, std::vector<std::uint8_t> const& bytes,
                struct stat const* old, bool& made, std::string& why) {
    mode_t const made_with = old != nullptr ? (old->st_mode & 0700) : 0644;
    int fd = -1;
    do {
        fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, made_with);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    made = true;
    errno = 0;
    bool ok = old == nullptr || keep_access(fd, *old);
    ok = ok && write_whole(fd, bytes.data(), bytes.size());
    int failure = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) why = std::strerror(failure);
    return ok;
}

}  // namespace

Candidate check_file(std::string const& path) {
    Candidate c;
    c.path = path;
    std::error_code ec;
    std::uintmax_t const size = fs::file_size(to_path(path), ec);
    c.size = ec ? 0 : static_cast<std::uint64_t>(size);
    Rom rom;
    std::string error;
    bool const loaded = rom.load(path, &error);
    c.sha1 = rom.sha1;
    c.name = file_name(path);
    if (loaded) {
        c.readable = true;
        c.version = static_cast<std::int32_t>(rom.version);
        c.verified = c.version != 0;
        c.verdict =
            c.verified ? "verified Tarrows' Quarvel" : "SHA-1 does not match the supported ROM";
    } else {
        c.verdict = error;
    }
    c.label = c.name + "  -  " + c.verdict;
    return c;
}

std::string installed_rom_path(std::string const& user_folder) {
    return user_folder + kInstalledName;
}

bool install(std::string const& source, std::string const& user_folder, std::string* installed_path,
             std::string* error) {
    Candidate const candidate = check_file(source);
    if (!candidate.readable && candidate.sha1.empty()) {
        if (error) *error = "Cannot read ROM: " + source + "\n" + candidate.verdict;
        return false;
    }
    if (!candidate.verified) {
        if (error) *error = refusal(source, candidate.sha1);
        return false;
    }
    std::string const destination = installed_rom_path(user_folder);
    fs::path const dest_path = to_path(destination);
    fs::path const folder = dest_path.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        if (error) *error = "cannot create " + to_utf8(folder) + ": " + ec.message();
        return false;
    }
    // A leftover from an interrupted install of an older build, and those of
    // interrupted installs of this one; a fresh copy may be another program's.
    fs::remove(to_path(destination + ".part"), ec);
    remove_stale_temporaries(destination);

    if (fs::equivalent(to_path(source), dest_path, ec) && !ec) {
        if (installed_path) *installed_path = destination;
        return true;
    }

    // Each install copies to a name of its own, so two at once cannot mix
    // their bytes, and the copy is checked before it replaces anything.
    std::string const part = unique_temporary_path(destination);
    fs::path const part_path = to_path(part);
    bool made_part = false;  // only a copy this call made is removed
    auto fail = [&](char const* words, std::string const& subject, std::string const& why) {
        std::error_code ignored;
        if (made_part) fs::remove(part_path, ignored);
        if (error) *error = std::string(words) + " " + subject + ": " + why;
        return false;
    };
    // The new copy is as private as the one it replaces, from the moment it
    // exists, and stays its owner's: a player who made the installed copy
    // readable to themselves alone keeps it so, and an install made by root
    // leaves it the player's. A first copy, or one in place of a link, gets
    // the default.
    struct stat old {};
    bool const keeps_access = ::lstat(destination.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::vector<std::uint8_t> bytes;
    if (ReadResult const read = read_regular_file(source, kMaxCandidateBytes, bytes); !read.ok())
        return fail("cannot copy the ROM to", part, read.reason);
    // What is copied is what was verified: the file may have changed since.
    if (sha1_hex(bytes.data(), bytes.size()) != candidate.sha1) {
        return fail("cannot copy the ROM to", part, "the copy does not match the verified file");
    }
    // Our own writes, so a full disk is told as one: the system's reason for
    // the write that failed, not a guess after a partial transfer.
    std::string why;
    if (!write_copy(part, bytes, keeps_access ? &old : nullptr, made_part, why))
        return fail("cannot copy the ROM to", part, why);
    // The rename replaces the old copy in one step; it is never deleted first,
    // so a failure leaves the previous install as it was.
    fs::rename(part_path, dest_path, ec);
    if (ec) return fail("cannot store the ROM as", destination, ec.message());

    log_msg(LogLevel::Info, "setup", "installed %s (%s) to %s", file_name(source).c_str(),
            candidate.sha1.c_str(), destination.c_str());
    if (installed_path) *installed_path = destination;
    return true;
}

bool is_installed(std::string const& user_folder, std::string const& sha1) {
    std::error_code ec;
    std::string const path = installed_rom_path(user_folder);
    fs::file_status const status = fs::status(to_path(path), ec);
    if (ec || !fs::exists(status)) return false;
    Candidate const c = check_file(path);
    if (!c.verified) return false;
    return sha1.empty() || c.sha1 == sha1;
}

bool uninstall(std::string const& user_folder) {
    std::error_code ec;
    bool const removed = fs::remove(to_path(installed_rom_path(user_folder)), ec);
    return removed && !ec;
}

std::vector<Candidate> scan_candidates(std::vector<std::string> const& folders) {
    std::vector<Candidate> out;
    std::vector<std::string> seen;
    for (std::string const& folder : folders) {
        fs::path const folder_path = to_path(folder);
        std::error_code ec;
        fs::directory_iterator it(folder_path, ec);
        if (ec) continue;
        for (fs::directory_iterator const end; it != end; it.increment(ec)) {
            if (ec) break;
            try {
                fs::directory_entry const& entry = *it;
                std::error_code type_ec;
                if (!entry.is_regular_file(type_ec) || type_ec) continue;
                std::string extension = to_utf8(entry.path().filename().extension());
                std::transform(extension.begin(), extension.end(), extension.begin(), [](char ch) {
                    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
                });
                if (std::find_if(std::begin(kExtensions), std::end(kExtensions),
                                 [&](char const* e) { return extension == e; }) ==
                    std::end(kExtensions)) {
                    continue;
                }
                std::error_code size_ec;
                std::uintmax_t const size = entry.file_size(size_ec);
                if (size_ec || size < kMinCandidateBytes || size > kMaxCandidateBytes) continue;
                std::error_code canon_ec;
                fs::path const canonical = fs::weakly_canonical(entry.path(), canon_ec);
                std::string const key = to_utf8(canon_ec ? entry.path() : canonical);
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
                seen.push_back(key);
                out.push_back(check_file(key));
            } catch (std::exception const& e) {
                log_msg(LogLevel::Warning, "setup", "skipping a file in %s: %s", folder.c_str(),
                        e.what());
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](Candidate const& a, Candidate const& b) {
        if (a.verified != b.verified) return a.verified;
        return a.readable && !b.readable;
    });
    return out;
}

}  // namespace quarvel::setup
