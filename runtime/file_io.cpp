#include "runtime/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarvel {
namespace {

// As many links in a row as a write follows before it calls them a loop.
constexpr int kMaxLinks = 40;
// Fresh names tried when a drawn one is already taken.
constexpr int kCreateTries = 4;

std::error_code cause_of(int error_number) {
    return std::error_code(error_number != 0 ? error_number : EIO, std::generic_category());
}

// Why a replacement refused its file, as the readers say it of the same things.
class NotRegularCategory final : public std::error_category {
public:
    [[nodiscard]] char const* name() const noexcept override { return "quarvel.file"; }
    [[nodiscard]] std::string message(int folder) const override {
        return folder != 0 ? "a folder, not a file" : "not a regular file";
    }
};

NotRegularCategory const& not_regular_category() {
    static NotRegularCategory const category;
    return category;
}

// The temporaries this program kept after a failed rename, by the file they
// were to replace. The program's next write of that file removes its one: the
// kept bytes are older than the ones it then writes. Process-wide on purpose,
// as the files are, and shared by every thread that writes.
struct KeptTemporaries {
    std::mutex lock;
    std::map<std::string, std::string> by_target;
};

KeptTemporaries& kept_temporaries() {
    static KeptTemporaries kept;
    return kept;
}

void forget_kept_temporary(std::string const& target) {
    KeptTemporaries& kept = kept_temporaries();
    std::string temporary;
    {
        std::lock_guard<std::mutex> const guard(kept.lock);
        auto const at = kept.by_target.find(target);
        if (at == kept.by_target.end()) return;
        temporary = std::move(at->second);
        kept.by_target.erase(at);
    }
    // Only a file of ours: whatever stands there now under that name is left alone.
    struct stat seen {};
    if (::lstat(temporary.c_str(), &seen) == 0 && S_ISREG(seen.st_mode))
        (void)::unlink(temporary.c_str());
}

void keep_temporary(std::string const& target, std::string const& temporary) {
    KeptTemporaries& kept = kept_temporaries();
    std::lock_guard<std::mutex> const guard(kept.lock);
    kept.by_target[target] = temporary;
}

// Gives the open file the permission bits `mode`. Some file systems refuse
// any change: false, with errno set, only when the file then stays open to
// more than `mode` lets in; one left narrower keeps the player's data.
bool set_mode(int fd, mode_t mode) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return ::fchmod(fd, mode) == 0;
    mode_t const now = made.st_mode & 0777;
    if (now == mode || ::fchmod(fd, mode) == 0) return true;
    return (now & ~mode) == 0;
}

// Gives the open file the owner and group of the file `old` describes where
// the system lets this program set them: root may set both, a player only a
// group of their own. Where it does not, the file stays the writer's, as
// every file it makes is.
void keep_owner(int fd, struct stat const& old) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return;
    if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0 || made.st_gid == old.st_gid) return;
    // The owner may not be given away, but a group of the writer's own may.
    int const group_set = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)group_set;  // where it may not either, the writer's group stays
}

void remove_temporary(std::string const& temporary) {
    std::error_code ignored;  // one that cannot be removed is swept once it is old
    std::filesystem::remove(utf8_path(temporary), ignored);
}

std::string utf8_text(std::filesystem::path const& path) {
    std::u8string const text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The file a write to `path` replaces when it follows links: the path itself,
// or the end of its chain of links, which need not exist yet. Replacing the
// link itself would cut it off from the file it names.
bool link_target(std::string const& path, std::string& target, std::error_code& ec) {
    std::filesystem::path at = utf8_path(path);
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code status_error;  // no file there, or none to know of: write at `at`
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, status_error))) {
            target = links == 0 ? path : utf8_text(at);
            return true;
        }
        std::filesystem::path const next = std::filesystem::read_symlink(at, ec);
        if (ec) return false;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return false;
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

}  // namespace

bool keep_access(int fd, struct stat const& old) {
    // The owner first: a change of owner may clear mode bits.
    keep_owner(fd, old);
    return set_mode(fd, old.st_mode & 0777);
}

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

OpenedFile::~OpenedFile() {
    if (fd >= 0) (void)::close(fd);  // nothing was written, so nothing can be lost
}

ReadResult open_regular_file(std::string const& path, std::uint64_t max_bytes, OpenedFile& file) {
    struct stat seen {};
    if (ReadResult kind = stat_regular(path, seen); !kind.ok()) return kind;
    if (static_cast<std::uint64_t>(seen.st_size) > max_bytes) return too_large(path, max_bytes);

    // Without blocking, so that a FIFO put there since the question cannot
    // hold the program; the open file is asked again.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return from_errno(path, errno);
    if (file.fd >= 0) (void)::close(file.fd);  // nothing was written, so nothing can be lost
    file.fd = fd;
    file.path = path;
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0)
        return failed(path, ReadStatus::ReadFailed, describe(errno));
    if (!S_ISREG(opened.st_mode)) return not_regular(path, opened.st_mode);
    file.size = static_cast<std::uint64_t>(opened.st_size);
    return {};
}

ReadResult read_more(OpenedFile& file, std::uint64_t up_to, std::vector<std::uint8_t>& out) {
    // Room for the last, empty read too when the read runs to the end, so
    // that it never doubles the buffer; a read of a file's first bytes takes
    // only room for them.
    std::uint64_t const expected = std::min(file.size, up_to);
    std::uint64_t const room = up_to > file.size ? expected + kReadPieceBytes : expected;
    if (out.capacity() < room) out.reserve(static_cast<std::size_t>(room));
    while (out.size() < up_to) {
        std::size_t const at = out.size();
        std::size_t const piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadPieceBytes, up_to - at));
        out.resize(at + piece);
        ssize_t got = 0;
        do {
            got = ::read(file.fd, out.data() + at, piece);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            out.resize(at);
            // A failed read is no end of the file: what came before it is not all there is.
            return failed(file.path, ReadStatus::ReadFailed, describe(errno));
        }
        out.resize(at + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    return {};
}

bool write_whole(int fd, void const* data, std::size_t size) {
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t const wrote = ::write(fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

ReadResult read_regular_file(std::string const& path, std::uint64_t max_bytes,
                             std::vector<std::uint8_t>& out, Beyond beyond) {
    OpenedFile file;
    std::uint64_t const refused_above =
        beyond == Beyond::Refuse ? max_bytes : std::numeric_limits<std::uint64_t>::max();
    if (ReadResult opened = open_regular_file(path, refused_above, file); !opened.ok())
        return opened;
    // One byte past the bound tells a file that grew since it was measured.
    std::uint64_t const wanted = beyond == Beyond::Refuse ? max_bytes + 1 : max_bytes;
    std::vector<std::uint8_t> bytes;
    if (ReadResult read = read_more(file, wanted, bytes); !read.ok()) return read;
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

std::string unique_temporary_path(std::string const& path) {
    std::random_device device;
    // The clock keeps names apart even where the device is not random.
    std::uint64_t const tag =
        (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(tag));
    return path + kTemporaryMark + digits;
}

bool is_temporary_name(std::string_view name, std::string_view file) {
    constexpr std::size_t kMarkLength = sizeof kTemporaryMark - 1;
    constexpr std::size_t kDigits = 16;
    if (file.empty() || name.size() != file.size() + kMarkLength + kDigits) return false;
    if (!name.starts_with(file) || name.substr(file.size(), kMarkLength) != kTemporaryMark)
        return false;
    return is_lower_hex(name.substr(file.size() + kMarkLength));
}

bool is_lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

// Removes `entry` when it is a regular file (not a link, not a folder) last
// written before `cutoff`.
void remove_if_stale(std::filesystem::directory_entry const& entry,
                     std::filesystem::file_time_type cutoff) {
    namespace fs = std::filesystem;
    // Only files of our own making: a link or a folder of that name is left alone.
    std::error_code entry_error;
    if (!fs::is_regular_file(entry.symlink_status(entry_error)) || entry_error) return;
    fs::file_time_type const written = fs::last_write_time(entry.path(), entry_error);
    if (entry_error || written >= cutoff) return;
    fs::remove(entry.path(), entry_error);
}

// Whether `name` is a temporary of a file whose name `own` accepts: that
// name, the mark and 16 digits.
bool is_own_temporary_name(std::string_view name, OwnName own) {
    constexpr std::size_t kTail = sizeof kTemporaryMark - 1 + 16;
    if (name.size() <= kTail) return false;
    std::string_view const file = name.substr(0, name.size() - kTail);
    return is_temporary_name(name, file) && own(file);
}

}  // namespace

void remove_stale_temporaries(std::string const& path) {
    namespace fs = std::filesystem;
    fs::path const file = utf8_path(path);
    std::string const own = utf8_text(file.filename());
    fs::path const folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    fs::file_time_type const cutoff = fs::file_time_type::clock::now() - kStaleTemporaryAge;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (fs::directory_iterator const end; !ec && it != end; it.increment(ec)) {
        if (is_temporary_name(utf8_text(it->path().filename()), own)) remove_if_stale(*it, cutoff);
    }
}

void remove_stale_temporaries_in(std::string const& folder, OwnName own) {
    namespace fs = std::filesystem;
    fs::file_time_type const cutoff = fs::file_time_type::clock::now() - kStaleTemporaryAge;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : utf8_path(folder), ec);
    for (fs::directory_iterator const end; !ec && it != end; it.increment(ec)) {
        if (is_own_temporary_name(utf8_text(it->path().filename()), own))
            remove_if_stale(*it, cutoff);
    }
}

void prepare_folder(std::vector<std::string>& swept, std::string const& folder, OwnName own) {
    std::error_code ignored;
    std::filesystem::create_directories(utf8_path(folder), ignored);
    if (std::find(swept.begin(), swept.end(), folder) != swept.end()) return;
    remove_stale_temporaries_in(folder, own);
    swept.push_back(folder);
}

std::error_code not_regular_error(bool folder) {
    return std::error_code(folder ? 1 : 0, not_regular_category());
}

ReplaceResult replace_file(std::string const& path, void const* data, std::size_t size,
                           ReplaceRules rules) {
    ReplaceResult result;
    result.target = path;
    std::error_code link_error;
    if (rules.links == Links::Follow && !link_target(path, result.target, link_error)) {
        result.failed_at = ReplaceStep::Create;
        result.cause = link_error;
        return result;
    }
    // Renaming over a device, a FIFO or a socket would take it out of its
    // folder (as root, out of the system's own); over a folder it cannot
    // succeed. Either way nothing is made. A link here is one Links::Replace
    // replaces; Links::Follow has followed every link already.
    struct stat seen {};
    bool const exists = ::lstat(result.target.c_str(), &seen) == 0;
    if (exists && !S_ISREG(seen.st_mode) && !S_ISLNK(seen.st_mode)) {
        result.failed_at = ReplaceStep::Refused;
        result.cause = not_regular_error(S_ISDIR(seen.st_mode));
        return result;
    }
    // The new file is as private as the one it replaces, and its owner's: a
    // player who made a save readable to themselves alone keeps it so, and a
    // save made by root leaves it the player's. A new file, or one in place
    // of a link, gets the default.
    bool const keeps_mode = exists && S_ISREG(seen.st_mode);
    mode_t const mode = seen.st_mode & 0777;
    forget_kept_temporary(result.target);
    if (rules.sweep == Sweep::Beside) remove_stale_temporaries(result.target);
    // A temporary of a kept file is made open to its owner alone, so that no
    // one can open it before it has the old file's bits; another program that
    // opened it then would read all that is written after. A new file is
    // made as any file is, under the umask. O_EXCL opens only a file that did
    // not exist, so a name drawn twice is never shared with the writer that
    // drew it first.
    mode_t const made_with = keeps_mode ? (mode & 0700) : 0666;
    int fd = -1;
    int open_error = 0;
    for (int tries = 0; tries < kCreateTries && fd < 0; ++tries) {
        result.temporary = unique_temporary_path(result.target);
        errno = 0;
        fd = ::open(result.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, made_with);
        open_error = errno;
        if (fd < 0 && open_error != EEXIST) break;
    }
    if (fd < 0) {
        result.failed_at = ReplaceStep::Create;
        result.cause = cause_of(open_error);
        return result;
    }
    errno = 0;
    bool ok = !keeps_mode || keep_access(fd, seen);
    ok = ok && write_whole(fd, data, size);
    int cause = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (!ok) {
        remove_temporary(result.temporary);
        result.failed_at = ReplaceStep::Write;
        result.cause = cause_of(cause);
        return result;
    }
    // Renaming over the old file replaces it in one step; deleting it first
    // would lose the old file whenever the rename then failed. The rename
    // never follows a link at its destination: it replaces the link.
    std::error_code ec;
    std::filesystem::rename(utf8_path(result.temporary), utf8_path(result.target), ec);
    if (ec) {
        if (rules.after_failed_rename == Leftover::Keep) {
            keep_temporary(result.target, result.temporary);
        } else {
            remove_temporary(result.temporary);
        }
        result.failed_at = ReplaceStep::Rename;
        result.cause = ec;
    }
    return result;
}

}  // namespace quarvel
