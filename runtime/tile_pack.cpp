#include "runtime/tile_pack.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "runtime/image_io.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

constexpr std::size_t kTileNameLength = 23;  // "md_" + 16 digits + ".png"

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The key of a tile file name, or false. Exactly 16 hexadecimal digits: no
// blanks, sign or "0x" prefix.
bool tile_key(std::string const& name, std::uint64_t& key) {
    if (name.size() != kTileNameLength || name.compare(0, 3, "md_") != 0 ||
        name.compare(19, 4, ".png") != 0)
        return false;
    key = 0;
    for (std::size_t i = 3; i < 19; ++i) {
        int const d = hex_digit(name[i]);
        if (d < 0) return false;
        key = key << 4 | static_cast<std::uint64_t>(d);
    }
    return true;
}

}  // namespace

std::string tile_file_name(std::uint64_t key) {
    char name[32];
    std::snprintf(name, sizeof name, "md_%016llx.png", static_cast<unsigned long long>(key));
    return name;
}

int load_tile_pack(TileReplacer& replacer, std::string const& folder,
                   std::vector<std::string>* errors) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return 0;
    int loaded = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;  // follows symbolic links
        std::string const name = it->path().filename().string();
        std::uint64_t key = 0;
        if (!tile_key(name, key)) continue;
        PngImage image;
        std::string error;
        if (!read_png(it->path().string(), image, &error)) {
            if (errors) errors->push_back(name + ": " + error);
            continue;
        }
        if (image.width != 8 || image.height != 8) {
            if (errors) errors->push_back(name + ": must be 8x8 pixels, like the dumped tile");
            continue;
        }
        if (!image.indexed) {
            if (errors)
                errors->push_back(name + ": must be a palette-indexed PNG, like the dumped tile");
            continue;
        }
        TileReplacer::Image tile;
        for (int i = 0; i < 64; ++i) tile[i] = static_cast<std::uint8_t>(image.indices[i] & 0x0F);
        replacer.replacements[key] = tile;
        ++loaded;
    }
    return loaded;
}

int load_tile_packs(TileReplacer& replacer, std::vector<std::string> const& folders,
                    std::vector<std::string>* errors) {
    int loaded = 0;
    for (auto const& folder : folders) loaded += load_tile_pack(replacer, folder, errors);
    return loaded;
}

int write_tile_dumps(TileReplacer& replacer, std::string const& folder) {
    if (replacer.dumps.empty()) return 0;
    std::error_code ec;
    // A failure here shows as failed writes below.
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    int written = 0;
    for (auto const& d : replacer.dumps) {
        std::string const path = folder + "/" + tile_file_name(d.key);
        if (write_png_indexed(path, d.pixels, 8, 8, d.colours, 16)) ++written;
    }
    replacer.dumps.clear();
    return written;
}

}  // namespace quarvel
