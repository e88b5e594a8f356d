#pragma once
// The user folder and the per-ROM files in it: the folders the program writes
// into, the battery-RAM file of the loaded ROM and the settings file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/file_io.h"

namespace quarvel {

struct Machine;

class SaveStore {
public:
    // Bytes of cartridge battery RAM, as the file holds them: byte 0 first, no header.
    static constexpr std::size_t kSramBytes = 0x8000;

    // Takes the user folder (UTF-8; empty means the current folder) and
    // creates "SaveData/", "Config/" and "ControllerMappings/" in it. A folder
    // that cannot be created is passed over.
    explicit SaveStore(std::string folder);
    // No user folder yet, and nothing created: the application's record holds
    // one of these until start-up knows the folder.
    SaveStore() = default;

    // The battery-RAM file of the machine's ROM.
    [[nodiscard]] std::string sram_path(Machine const& machine) const;
    // Fills the machine's battery RAM from its file; true when at least one
    // byte was read. A shorter file leaves the rest as it was.
    [[nodiscard]] bool load_sram(Machine& machine);
    // Writes the machine's battery RAM to its file; true when the file was
    // written and put in place, and only then is the dirty flag cleared.
    [[nodiscard]] bool store_sram(Machine& machine) const;

    // The battery-RAM file of a ROM whose SHA-1 text is `sha1`: the first 8
    // digits name it, so a patched image shares the file of the unpatched one.
    [[nodiscard]] std::string sram_path_for(std::string_view sha1) const;
    // Fills `sram` (kSramBytes) from the file at `path` from byte 0 on, as far
    // as the file reaches, and clears `dirty` when the file was read. True
    // when at least one byte was read. A file that is there but cannot be
    // read is logged, changes nothing and joins `unreadable_files`.
    [[nodiscard]] bool load_sram_from(std::string const& path, std::uint8_t* sram, bool& dirty);
    // Writes `sram` to a temporary file beside `path` and renames that over
    // `path` (replace_file); clears `dirty` only when all of it succeeded. An
    // unreadable file is never written over. The first failure of a run of
    // failures warns; the next warning comes after a store that succeeded, or
    // when the failure changes.
    [[nodiscard]] bool store_sram_to(std::string const& path, std::uint8_t const* sram,
                                     bool& dirty) const;

    [[nodiscard]] std::string config_file() const;

    // The user folder ending in "/" (or a backslash when given so); empty is the current folder.
    std::string root;
    // Battery-RAM files that exist but could not be read: the saves they hold
    // are not replaced by what the game writes in this run.
    std::vector<std::string> unreadable_files;

    // How a store failed: the file, the step and the system's reason.
    struct StoreFailure {
        std::string path;
        ReplaceStep step = ReplaceStep::Done;
        std::error_code cause;
        bool operator==(StoreFailure const&) const = default;
    };
    // The failure the last store warned of while stores keep failing, as the
    // shell tries again about once a second; cleared by a store that succeeds.
    // Mutable: it records what was said, not what the store holds.
    mutable StoreFailure warned_failure;
};

}  // namespace quarvel
