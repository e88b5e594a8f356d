#include "runtime/save.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/file_io.h"
#include "runtime/log.h"
#include "runtime/system.h"

namespace quarvel {

static_assert(sizeof(Machine::sram) == SaveStore::kSramBytes,
              "the file holds the whole battery RAM");

SaveStore::SaveStore(std::string folder) : root(std::move(folder)) {
    if (!root.empty() && root.back() != '/' && root.back() != '\\') root += '/';
    for (char const* sub : {"SaveData/", "Config/", "ControllerMappings/"}) {
        std::error_code ec;
        std::filesystem::create_directories(root + sub, ec);
    }
}

std::string SaveStore::sram_path_for(std::string_view sha1) const {
    std::string_view const key = sha1.substr(0, 8);
    return root + "SaveData/quarvel_" + std::string(key) + ".srm";
}

std::string SaveStore::sram_path(Machine const& machine) const {
    return sram_path_for(machine.rom.sha1);
}

bool SaveStore::load_sram(Machine& machine) {
    return load_sram_from(sram_path(machine), machine.sram, machine.sram_dirty);
}

bool SaveStore::store_sram(Machine& machine) const {
    return store_sram_to(sram_path(machine), machine.sram, machine.sram_dirty);
}

bool SaveStore::load_sram_from(std::string const& path, std::uint8_t* sram, bool& dirty) {
    // A longer file gives only its first kSramBytes, as the cartridge holds no more.
    std::vector<std::uint8_t> bytes;
    ReadResult const read = read_regular_file(path, kSramBytes, bytes, Beyond::Ignore);
    if (!read.ok()) {
        if (read.unreadable()) {
            unreadable_files.push_back(path);
            log_msg(LogLevel::Warning, "save",
                    "%s; the game goes on without this battery save and leaves the file as it is",
                    read.error.c_str());
        }
        return false;
    }
    std::size_t const got = bytes.size();
    std::copy(bytes.begin(), bytes.end(), sram);
    dirty = false;
    log_msg(LogLevel::Info, "save", "loaded %zu bytes of cartridge SRAM from %s", got,
            path.c_str());
    return got > 0;
}

bool SaveStore::store_sram_to(std::string const& path, std::uint8_t const* sram,
                              bool& dirty) const {
    if (std::find(unreadable_files.begin(), unreadable_files.end(), path) != unreadable_files.end())
        return false;  // said once, when the file could not be read
    // A temporary the rename could not move keeps the new bytes until the next
    // store; one cut short is removed at once.
    ReplaceResult const result = replace_file(path, sram, kSramBytes, {Leftover::Keep});
    if (result.ok()) {
        warned_failure = StoreFailure{};
        dirty = false;
        return true;
    }
    // A full disk would otherwise warn once a second for as long as it lasts.
    StoreFailure failure{path, result.failed_at, result.cause};
    if (failure == warned_failure) return false;
    warned_failure = std::move(failure);
    switch (result.failed_at) {
        case ReplaceStep::Done: break;
        case ReplaceStep::Refused:
            // No temporary was made, so the sentence names the file that is in the way.
            log_msg(LogLevel::Warning, "save", "cannot write %s: %s", path.c_str(),
                    result.cause.message().c_str());
            return false;
        case ReplaceStep::Create:
            log_msg(LogLevel::Warning, "save", "cannot write %s", result.temporary.c_str());
            return false;
        case ReplaceStep::Write:
            // Said as the other failures are, so a full disk does not go unnoticed;
            // the temporary is gone, so the sentence names the file.
            log_msg(LogLevel::Warning, "save", "cannot write %s: %s", path.c_str(),
                    result.cause.message().c_str());
            return false;
        case ReplaceStep::Rename:
            log_msg(LogLevel::Warning, "save", "cannot replace %s: %s", path.c_str(),
                    result.cause.message().c_str());
            return false;
    }
    return false;
}

std::string SaveStore::config_file() const { return root + "Config/quarvel.ini"; }

}  // namespace quarvel
