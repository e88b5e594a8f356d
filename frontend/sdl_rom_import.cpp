#include "frontend/sdl_rom_import.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/file_io.h"
#include "runtime/log.h"
#include "runtime/setup.h"

namespace quarvel {

namespace {

constexpr std::size_t kChunkBytes = 65536;
constexpr std::uint64_t kMaxImportBytes = 8388608;

// A FIFO, a device or a socket: a stream over a FIFO waits for a writer,
// holding the program, and a device may feed bytes without end or act on
// being opened. Regular files and anything the system cannot tell go to the
// stream, which reports its own failures.
bool is_special_file(std::string const& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status const status =
        fs::status(fs::path(std::u8string(path.begin(), path.end())), ec);
    if (ec) return false;
    return fs::is_fifo(status) || fs::is_character_file(status) || fs::is_block_file(status) ||
           fs::is_socket(status);
}

// Fresh names tried when a drawn one is already taken.
constexpr int kCreateTries = 4;

// The name the import's copies are named after: the installed copy's name
// followed by ".import".
std::string import_base(std::string const& user_folder) {
    return setup::installed_rom_path(user_folder) + ".import";
}

// Removes what interrupted imports left: the one name an older build copied
// to (a file or a link only, never followed), and this build's copies once
// they are old enough that no running import can own them.
void remove_import_leftovers(std::string const& base) {
    struct stat seen {};
    if (::lstat(base.c_str(), &seen) == 0 && (S_ISREG(seen.st_mode) || S_ISLNK(seen.st_mode)))
        (void)::unlink(base.c_str());  // one that stays is in no import's way
    remove_stale_temporaries(base);
}

// The import's copy, made exclusively at a name of its own that no other
// program's import uses, so two programs started together cannot remove or
// replace each other's copy. A link or anything else at a drawn name is never
// followed: another name is drawn. It is the owner's alone, as no copy of
// the image beside the installed one may be more open than a private
// installed copy; the install gives the new copy its own bits. The
// descriptor, or -1 with errno set; `path` is the name tried last.
int open_import_file(std::string const& base, std::string& path) {
    int fd = -1;
    for (int tries = 0; tries < kCreateTries && fd < 0; ++tries) {
        path = unique_temporary_path(base);
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

// install_rom_from_stream, telling the caller the name of the copy it made.
bool import_stream(SDL_IOStream* stream, std::string const& user_folder,
                   std::string* installed_path, std::string* error, std::string& temp) {
    if (stream == nullptr) {
        if (error) *error = std::string("cannot open ROM: ") + SDL_GetError();
        return false;
    }
    std::string const base = import_base(user_folder);
    std::filesystem::path const folder =
        std::filesystem::path(std::u8string(base.begin(), base.end())).parent_path();
    std::error_code ec;
    // The folder stays whatever the outcome: another program's import may
    // have found it here and be about to make its copy in it.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::u8string const f = folder.u8string();
        if (error)
            *error =
                "cannot create the folder " + std::string(f.begin(), f.end()) + ": " + ec.message();
        SDL_CloseIO(stream);
        return false;
    }
    remove_import_leftovers(base);
    int out = open_import_file(base, temp);
    int const open_error = errno;
    bool const made = out >= 0;
    std::filesystem::path const temp_path(std::u8string(temp.begin(), temp.end()));
    auto fail = [&](std::string const& text) {
        if (error) *error = text;
        if (out >= 0) (void)::close(out);  // the copy is thrown away
        out = -1;
        std::error_code ignored;
        // Only the copy this call made; what kept it from being made stays.
        if (made) std::filesystem::remove(temp_path, ignored);
        SDL_CloseIO(stream);
        return false;
    };
    // The system's reason, after the name of the copy it is about.
    auto about_copy = [&](int error_number) { return temp + ": " + std::strerror(error_number); };
    if (out < 0) return fail("cannot write ROM import: " + about_copy(open_error));

    std::vector<std::uint8_t> buffer(kChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        std::size_t const got = SDL_ReadIO(stream, buffer.data(), buffer.size());
        SDL_IOStatus const status = SDL_GetIOStatus(stream);
        if (status == SDL_IO_STATUS_ERROR || status == SDL_IO_STATUS_NOT_READY) {
            return fail(std::string("cannot read ROM: ") + SDL_GetError());
        }
        if (got > 0) {
            if (got > kMaxImportBytes - total) return fail("unexpected ROM size");
            if (!write_whole(out, buffer.data(), got)) {
                return fail("cannot write ROM import: " + about_copy(errno));
            }
            total += got;
            continue;
        }
        if (status != SDL_IO_STATUS_EOF) return fail("cannot read ROM: incomplete stream");
        break;
    }
    bool const closed = ::close(out) == 0;
    int const close_error = errno;
    out = -1;
    if (!closed) return fail("cannot finish ROM import: " + about_copy(close_error));
    SDL_CloseIO(stream);
    bool const ok = setup::install(temp, user_folder, installed_path, error);
    std::filesystem::remove(temp_path, ec);
    return ok;
}

}  // namespace

bool install_rom_from_stream(SDL_IOStream* stream, std::string const& user_folder,
                             std::string* installed_path, std::string* error) {
    std::string temp;
    return import_stream(stream, user_folder, installed_path, error, temp);
}

bool install_rom_file(std::string const& path, std::string const& user_folder,
                      std::string* installed_path, std::string* error) {
    std::string local;
    std::string temp;  // the copy's name, once one was drawn
    bool installed = false;
    if (is_special_file(path)) {
        local = "cannot open ROM: " + path + " is not a regular file";
    } else {
        SDL_IOStream* stream = SDL_IOFromFile(path.c_str(), "rb");
        installed = import_stream(stream, user_folder, installed_path, &local, temp);
    }
    if (installed) {
        log_msg(LogLevel::Info, "setup", "the installed ROM came from %s", path.c_str());
        return true;
    }
    bool rewrote = false;
    for (char const* prefix : {"File: ", "Cannot read ROM: "}) {
        if (temp.empty()) break;
        std::string const needle = std::string(prefix) + temp;
        std::size_t const at = local.find(needle);
        if (at != std::string::npos) {
            local.replace(at, needle.size(), std::string(prefix) + path);
            rewrote = true;
        }
    }
    if (!rewrote) local = "File: " + path + "\n" + local;
    if (error) *error = local;
    return false;
}

}  // namespace quarvel
