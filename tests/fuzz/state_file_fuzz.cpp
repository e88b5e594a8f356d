// The save-state loader on hostile files: every check must refuse or accept
// without touching memory outside the file, a refusal must say why and leave
// the outputs alone, and an accepted file must give a block of the format's
// exact size. An input whose first byte is odd is a list of (offset, byte)
// changes to a valid file instead, so the payload and checksum checks are
// reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/save_state.h"

namespace savestate = quarvel::savestate;

namespace {

constexpr char kSha1[] = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";

std::vector<std::uint8_t> const& valid_file() {
    static std::vector<std::uint8_t> const file = [] {
        std::vector<std::uint8_t> raw(savestate::raw_size(0), 0);
        for (std::size_t k = 0; k < raw.size(); k += 97) raw[k] = static_cast<std::uint8_t>(k >> 3);
        return savestate::pack(raw, 0, {kSha1, ""}, 42, 0, {1, 2, 3});
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Kept from run to run with their capacity: a new megabyte a run costs
    // more in page faults than the loader does.
    static std::vector<std::uint8_t> file;
    static std::vector<std::uint8_t> raw;
    static std::vector<std::uint8_t> extra;
    if (size > 0 && (data[0] & 1) != 0) {
        file = valid_file();
        for (std::size_t k = 1; k + 2 < size; k += 3) {
            std::size_t const at =
                (static_cast<std::size_t>(data[k]) << 8 | data[k + 1]) % file.size();
            file[at] = data[k + 2];
        }
    } else {
        file.assign(data, data + size);
    }

    savestate::Info info;
    std::string error;
    bool const header_ok = savestate::read_info(file, info, &error);
    if (!header_ok && error.empty()) std::abort();

    raw.assign(1, 7);
    extra.assign(1, 7);
    savestate::Info loaded;
    loaded.frame = 7;
    error.clear();
    if (savestate::unpack(file, {kSha1, ""}, raw, loaded, &error, &extra)) {
        if (!header_ok || raw.size() != savestate::raw_size(loaded.flags)) std::abort();
        if (extra.size() != file.size() - savestate::kHeaderSize - loaded.compressed_size)
            std::abort();
    } else if (error.empty() || raw.size() != 1 || extra.size() != 1 || loaded.frame != 7) {
        std::abort();
    }
    return 0;
}
