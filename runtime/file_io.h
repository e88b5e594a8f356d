#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct stat;

namespace quarvel {

// A UTF-8 file name as a path, whatever the platform's narrow encoding.
[[nodiscard]] std::filesystem::path utf8_path(std::string const& path);

// How a read of a whole file ended.
enum class ReadStatus {
    Done,
    Missing,     // nothing at the path, or a link that leads nowhere
    CannotOpen,  // it exists but may not be opened (no permission, a failing disk)
    ReadFailed,  // a read failed part way
    NotRegular,  // a folder, a FIFO, a device or a socket: never opened
    TooLarge,    // longer than the reader's bound: not read
};

struct ReadResult {
    ReadStatus status = ReadStatus::Done;
    std::string reason;  // why, as the end of a sentence ("permission denied"); empty when done
    std::string error;   // one lower-case sentence naming the file; empty when done
    [[nodiscard]] bool ok() const { return status == ReadStatus::Done; }
    // Something is there that could not be read: whoever asked must not write
    // over it, or what the player had there is lost.
    [[nodiscard]] bool unreadable() const {
        return status != ReadStatus::Done && status != ReadStatus::Missing;
    }
};

// What becomes of bytes past a read's bound.
enum class Beyond {
    Refuse,  // the file is too large: nothing is read
    Ignore,  // only the first bytes up to the bound are wanted
};

// Text files the user may edit or drop into a folder (settings, award
// definitions and progress, splits, sheet descriptions, character files):
// far more than any real one holds, little enough that a hostile one costs
// no more than a moment and that much memory.
inline constexpr std::uint64_t kMaxTextFileBytes = 16u << 20;
// The most that read_whole_file takes when its caller names no smaller bound:
// the size of the largest PNG or WAV the readers accept.
inline constexpr std::uint64_t kMaxWholeFileBytes = 512u << 20;

// Reads the whole file at the path when it is a regular file (after
// following links) of at most `max_bytes`. Anything else is never opened, so
// a FIFO cannot block and a device cannot feed bytes for ever. On failure
// `out` is unchanged.
[[nodiscard]] ReadResult read_regular_file(std::string const& path, std::uint64_t max_bytes,
                                           std::vector<std::uint8_t>& out,
                                           Beyond beyond = Beyond::Refuse);
// The readers read a file this many bytes at a time.
inline constexpr std::size_t kReadPieceBytes = 65'536;
// A regular file held open by open_regular_file, for a reader that judges
// its first bytes before it reads the rest; closed when it goes.
struct OpenedFile {
    int fd = -1;
    std::uint64_t size = 0;  // its size when it was opened
    std::string path;        // for the sentences of a failed read
    OpenedFile() = default;
    OpenedFile(OpenedFile const&) = delete;
    OpenedFile& operator=(OpenedFile const&) = delete;
    ~OpenedFile();
};
// Opens the file at the path as read_regular_file does before it reads: only
// a regular file (after following links) of at most `max_bytes` is opened.
[[nodiscard]] ReadResult open_regular_file(std::string const& path, std::uint64_t max_bytes,
                                           OpenedFile& file);
// Appends the file's next bytes to `out` until it holds `up_to` bytes or the
// file ends. On failure `out` may hold part of what was read.
[[nodiscard]] ReadResult read_more(OpenedFile& file, std::uint64_t up_to,
                                   std::vector<std::uint8_t>& out);
// Gives the open file the owner, group and permission bits of the file `old`
// describes, the owner first. Owner and group are set where the system lets
// this program set them, else the file stays the writer's. False, with errno
// set, only when the file stays open to more than `old`'s bits let in.
[[nodiscard]] bool keep_access(int fd, struct stat const& old);
// Writes all `size` bytes to the open descriptor, going on after short
// writes and interruptions. False, with errno set (EIO where the system gave
// no reason), when a write failed.
[[nodiscard]] bool write_whole(int fd, void const* data, std::size_t size);
// The same into a string.
[[nodiscard]] ReadResult read_regular_text(std::string const& path, std::uint64_t max_bytes,
                                           std::string& out);
// Done when the path is a regular file (after following links), else what
// read_regular_file would say of it before opening it; for readers that
// open the file themselves.
[[nodiscard]] ReadResult regular_file_status(std::string const& path);
// read_regular_file reduced to its success; the buffer is unchanged on false.
[[nodiscard]] bool read_whole_file(std::string const& path, std::vector<std::uint8_t>& out,
                                   std::uint64_t max_bytes = kMaxWholeFileBytes);
// A bound as the end of a sentence: "16 MiB", "32 KiB" or "1000 bytes".
[[nodiscard]] std::string size_text(std::uint64_t bytes);

// What becomes of the temporary file when its rename over the old file fails.
// A write that fails part way always removes its temporary: a torn file holds
// nothing worth keeping.
enum class Leftover {
    Remove,
    Keep,  // left beside the old file, holding the new bytes, until the next write of it
};

// What a write does with a link at its path.
enum class Links {
    Follow,   // the file the chain of links ends at is replaced; the links stay
    Replace,  // the link itself is replaced by the file; what it names is never touched
};

// Whether a write first looks beside its file for leftovers of its own form.
enum class Sweep {
    Beside,  // remove_stale_temporaries on the file, which lists its folder
    Done,    // the caller swept the folder already (remove_stale_temporaries_in)
};

struct ReplaceRules {
    Leftover after_failed_rename = Leftover::Keep;
    Links links = Links::Follow;
    Sweep sweep = Sweep::Beside;
};

// Files the program makes for the player in folders of its own (graphics
// dumps, exported sheets, the backdrop cache, README texts): a link placed at
// the name, as a mod pack may hold one, is replaced and never written through.
inline constexpr ReplaceRules kOwnFileRules{Leftover::Remove, Links::Replace, Sweep::Beside};
// The same for a writer of many files into one folder that swept it first.
inline constexpr ReplaceRules kSweptOwnFileRules{Leftover::Remove, Links::Replace, Sweep::Done};

// The step a replacement stopped at.
enum class ReplaceStep {
    Done,
    Refused,  // the file to replace is no regular file (a device, a FIFO, a folder): nothing made
    Create,   // the temporary file could not be opened
    Write,    // a write, the flush or the close failed
    Rename,   // the temporary file could not be moved over the old one
};

struct ReplaceResult {
    ReplaceStep failed_at = ReplaceStep::Done;
    std::error_code cause;  // the system's reason, EIO when it gave none
    std::string temporary;  // the temporary file's path, as tried; empty when none was tried
    std::string target;     // the file that was (or would have been) replaced
    [[nodiscard]] bool ok() const { return failed_at == ReplaceStep::Done; }
};

// The cause a refused replacement gives: its message is the end of a
// sentence, "not a regular file" or "a folder, not a file", as the readers say.
[[nodiscard]] std::error_code not_regular_error(bool folder);

// A temporary file is the name of the file it replaces followed by this mark
// and 16 lower-case hexadecimal digits, drawn afresh for every write.
inline constexpr char kTemporaryMark[] = ".part-";
// A temporary of that form older than this is a leftover of a write that was
// cut short (a crash, a power cut, a full disk): no write of ours takes this
// long, while a younger one may still be written by another running program.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};

// A temporary path beside `path` that no other writer picks: `path`, the mark
// and 16 random hexadecimal digits.
[[nodiscard]] std::string unique_temporary_path(std::string const& path);
// Whether `name` (a bare file name) is a temporary of the file named `file`.
[[nodiscard]] bool is_temporary_name(std::string_view name, std::string_view file);
// Whether `text` is only lower-case hexadecimal digits, as the names this
// program writes print them.
[[nodiscard]] bool is_lower_hex(std::string_view text);
// Removes the regular files beside `path` whose names are temporaries of it
// and whose last write is more than kStaleTemporaryAge ago; nothing else is
// touched, and a failure to remove one is no error.
void remove_stale_temporaries(std::string const& path);
// Whether a bare file name is one that a writer of many files makes in its folder.
using OwnName = bool (*)(std::string_view name);
// The same for the temporaries of every file in `folder` whose name `own`
// accepts, in one listing: for writers of many files into one folder, which
// then write with Sweep::Done. The folder may be a link to one that other
// programs write into, so the temporaries of other names are left alone.
void remove_stale_temporaries_in(std::string const& folder, OwnName own);

// Makes `folder` with its missing parents (a failure shows as the failed
// writes that follow) and, unless `swept` names it already, sweeps it as
// remove_stale_temporaries_in does and notes it there: a writer of many files
// into a few folders clears each of them once, then writes with Sweep::Done.
// Writers that share one `swept` list for a folder pass the same `own`.
void prepare_folder(std::vector<std::string>& swept, std::string const& folder, OwnName own);

// Writes the bytes to a temporary file of its own and renames it over the file
// at the path, so that the old file is replaced only by a whole new one: a
// full disk or a crash part way leaves the old file as it was, and two
// programs writing the same file never share a temporary. With Links::Follow
// a path that is a link (or a chain of links) is followed: the file it names
// is replaced, and a dangling link's file is created, so the link keeps
// working. With Links::Replace a link at the path is replaced by the file.
// The file replaced must be a regular file or not exist: a device, a FIFO, a
// socket or a folder there is refused before anything is made. The new file
// takes the permission bits of the regular file it replaces, so a file the
// player made private stays private, and its temporary is never open to
// anyone those bits keep out. It keeps the owner and group too, where the
// system lets this program set them. A new file gets the default. A temporary
// kept after a failed rename is removed by this program's next write of the
// same file, so no file has more than one of ours beside it.
[[nodiscard]] ReplaceResult replace_file(std::string const& path, void const* data,
                                         std::size_t size, ReplaceRules rules);

}  // namespace quarvel
