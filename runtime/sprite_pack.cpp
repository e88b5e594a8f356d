/*
 * Loads replacement pictures for 32X sprites from folders of PNG files, looks them up for a draw,
 * and writes the game's own graphics out under names the loader accepts. A picture is held either
 * under a bank and frame key or under a 64-bit hash, and the file name decides which. Loading runs
 * the sheets of a folder first and its single files second. For dumps, graphic_image decodes a
 * graphic into palette indices and sprite_dump_palette gives their colours, while
 * write_sprite_dumps empties the recorder's queue into files.
 */
#include "runtime/sprite_pack.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "runtime/big_endian.h"
#include "runtime/compositor.h"
#include "runtime/fail.h"
#include "runtime/file_io.h"
#include "runtime/image_io.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_sheet.h"

namespace quarvel {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The caller must make sure that the text has count characters from at on; nothing here checks it.
// At most 16 digits fit the value. "1f" gives 31, and capitals are accepted.
bool hex_run(std::string const& text, std::size_t at, std::size_t count, std::uint64_t& value) {
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int const d = hex_digit(text[at + i]);
        if (d < 0) return false;
        value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return true;
}

bool ends_with(std::string const& text, char const* tail) {
    std::size_t const n = std::char_traits<char>::length(tail);
    // The size test comes first because the subtraction would wrap around on a shorter text.
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// A sprite file must be a palette image of at most 255 pixels each way; its
// header says both, so a larger picture is refused before it is decoded.
bool check_sprite_header(PngHeader const& header, std::string* error) {
    if (!header.indexed)
        return fail(error, "must be a palette-indexed PNG, like the dumped graphic");
    if (header.width > 255 || header.height > 255)
        return fail(error, "too large (at most 255 pixels each way)");
    return true;
}

// Reads one single sprite file into the pack; true when it added a new entry.
bool load_sprite_file(SpritePack& pack, std::filesystem::path const& path, std::string const& name,
                      std::vector<std::string>* warnings) {
    // Returns false so that a refusal can report and leave in one statement; false also means that
    // no entry was added.
    auto warn = [&](std::string const& text) {
        if (warnings) warnings->push_back(name + text);
        return false;
    };
    char const* const generic =
        ": not a graphic's name (32x_<bank>_<frame>.png or 32x_<hash>.png, in hex)";
    bool by_key = false;
    std::uint32_t key = 0;
    std::uint64_t hash = 0;
    // The length picks the form: 4 + 2 + 1 + 2 + 4 = 13 for bank and frame, 4 + 16 + 4 = 24 for a
    // hash. The caller has already checked "32x_" and ".png", so only the middle is examined.
    if (name.size() == 13) {
        if (name[6] != '_') return warn(generic);
        std::uint64_t bank = 0;
        std::uint64_t frame = 0;
        if (!hex_run(name, 4, 2, bank) || !hex_run(name, 7, 2, frame))
            return warn(": not a graphic's name (32x_<bank>_<frame>.png, in hex)");
        if (bank > 0x7F) return warn(": the bank table has banks 00 to 7f");
        by_key = true;
        // "32x_1a_05.png" becomes the key 0x1a05, built the same way as in SpritePack::find.
        key = static_cast<std::uint32_t>(bank << 8 | frame);
    } else if (name.size() == 24) {
        if (!hex_run(name, 4, 16, hash)) return warn(generic);
    } else {
        return warn(generic);
    }
    PngImage png;
    std::string error;
    if (!read_png(path.string(), png, &error, check_sprite_header)) return warn(": " + error);
    SpriteImage image;
    image.width = static_cast<std::uint32_t>(png.width);
    image.height = png.height;
    image.pixels = std::move(png.indices);
    if (by_key) {
        // Asked before the assignment, which would create the entry. A file for a key already held
        // replaces the picture but does not count as new.
        bool const fresh = pack.by_key.find(key) == pack.by_key.end();
        pack.by_key[key] = std::move(image);
        return fresh;
    }
    bool const fresh = pack.by_hash.find(hash) == pack.by_hash.end();
    pack.by_hash[hash] = std::move(image);
    return fresh;
}

}  // namespace

// A picture named by bank and frame wins over one named by hash; draws with a negative bank have
// only the hash to go by. The pointer leads into the pack and must not outlive it. Null means no
// replacement.
SpriteImage const* SpritePack::find(SpriteDraw const& draw) const {
    if (draw.bank >= 0) {
        std::uint32_t const key = static_cast<std::uint32_t>(draw.bank) << 8 |
                                  static_cast<std::uint32_t>(draw.frame & 0xFF);
        auto const it = by_key.find(key);
        if (it != by_key.end()) return &it->second;
    }
    auto const it = by_hash.find(draw.hash);
    return it == by_hash.end() ? nullptr : &it->second;
}

// Decodes a graphic: an 8-byte header with the bounds, then runs of a start, an end, a line and
// one byte that is not read, followed by the pixels. A run with equal start and end closes the
// list. The image is written only on success, so a refused graphic leaves it as it was.
bool graphic_image(std::uint8_t const* bytes, std::size_t size, SpriteImage& image) {
    // Ten bytes are the least a graphic can have: the header and the closing pair.
    if (bytes == nullptr || size < 10) return false;
    auto s16 = [&](std::size_t at) { return static_cast<std::int16_t>(be16(bytes + at)); };
    int const x0 = s16(0);
    int const x1 = s16(2);
    int const y0 = static_cast<std::int8_t>(bytes[4]);
    int const y1 = static_cast<std::int8_t>(bytes[6]);
    // The right bound is exclusive and the lower one inclusive: x from -8 to 8 gives width 16, y
    // from -4 to 3 gives height 8.
    if (x0 >= x1 || y1 < y0) return false;
    std::uint32_t const width = static_cast<std::uint32_t>(x1 - x0);
    std::int32_t const height = y1 - y0 + 1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
    std::size_t pos = 8;
    for (;;) {
        if (pos + 2 > size) return false;
        int const start = static_cast<std::int8_t>(bytes[pos]);
        int const end = static_cast<std::int8_t>(bytes[pos + 1]);
        if (start == end) break;
        // A negative length would turn into a huge count in the cast below.
        if (end < start) return false;
        std::size_t const count = static_cast<std::size_t>(end - start);
        // Covers the line byte as well as the pixels, so both can be read after it.
        if (pos + 4 + count > size) return false;
        int const line = static_cast<std::int8_t>(bytes[pos + 2]);
        // Keeps each write inside the pixel buffer. With the bounds -8 to 8 and -4 to 3, a run
        // from -8 to -4 on line -4 fills the first four pixels of row 0.
        if (line < y0 || line > y1 || start < x0 || end > x1) return false;
        std::uint8_t const* from = bytes + pos + 4;
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(line - y0) * width;
        for (std::size_t i = 0; i < count; ++i) {
            // Index 0 is transparent, so it must not wipe out a pixel that an earlier run put
            // there.
            if (from[i] != 0) row[static_cast<std::size_t>(start - x0) + i] = from[i];
        }
        pos += 4 + count;
    }
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return true;
}

// Gives each pixel value the colour it has on screen for this draw, as opaque ARGB, with 0 for
// transparent entries.
void sprite_dump_palette(SpriteDraw const& draw, std::uint16_t const (&palette)[256],
                         std::uint32_t (&out)[256]) {
    bool const plain_high = draw.kind == 0 && (draw.flags >> 2) == 1;
    bool const span_high = draw.kind != 0 && (draw.flags & 4) != 0;
    out[0] = 0;
    for (unsigned k = 1; k < 256; ++k) {
        // The sum wraps at 256: k 0x10 with colour 0xF0 gives 0, which is transparent like index
        // 0.
        auto v = static_cast<std::uint8_t>(k + draw.colour);
        // The two cases differ in the upper half: 0x90 becomes 0x10 when 0x80 is added but stays
        // 0x90 when the bit is set. An added 0x80 can also bring 0x80 round to 0, which is
        // transparent.
        if (v != 0 && plain_high) v = static_cast<std::uint8_t>(v + 0x80);
        if (v != 0 && span_high) v |= 0x80;
        out[k] = v == 0 ? 0 : 0xFF000000u | (mars_colour(palette[v], false) & 0xFFFFFFu);
    }
}

}  // namespace quarvel

namespace quarvel {

// The masks and the padding fix the lengths at 13 and 24 characters, which load_sprite_file relies
// on. Digits are lower case, as is_sprite_dump_name expects.
std::string sprite_file_name(int bank, int frame, std::uint64_t hash) {
    char name[32];
    if (bank < 0) {
        std::snprintf(name, sizeof name, "32x_%016llx.png", static_cast<unsigned long long>(hash));
    } else {
        std::snprintf(name, sizeof name, "32x_%02x_%02x.png", static_cast<unsigned>(bank & 0xFF),
                      static_cast<unsigned>(frame & 0xFF));
    }
    return name;
}

int load_sprite_pack(SpritePack& pack, std::string const& folder,
                     std::vector<std::string>* warnings) {
    namespace fs = std::filesystem;
    // What the folder added, its sheets included, so that a folder of sheets
    // alone counts as a pack.
    std::size_t const before = pack.by_key.size() + pack.by_hash.size();
    auto added = [&] {
        return static_cast<int>(pack.by_key.size() + pack.by_hash.size() - before);
    };
    (void)load_sprite_sheets(pack, folder, warnings);
    // The error_code forms keep a missing or unreadable folder from throwing; the result is then
    // whatever the sheets added.
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return added();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_error;
        // An entry whose type cannot be read is skipped too, without ending the loop.
        if (!it->is_regular_file(type_error)) continue;  // follows symbolic links
        std::string const name = it->path().filename().string();
        // Sheets (ten bytes) belong to the sheet pass.
        if (name.compare(0, 4, "32x_") != 0 || !ends_with(name, ".png") || name.size() <= 7 ||
            name.size() == 10)
            continue;
        (void)load_sprite_file(pack, it->path(), name, warnings);
    }
    return added();
}

int load_sprite_packs(SpritePack& pack, std::vector<std::string> const& folders,
                      std::vector<std::string>* warnings) {
    int added = 0;
    // Order matters: a single file in a later folder replaces the picture an earlier folder gave
    // for the same key or hash, and such a replacement is not counted again.
    for (auto const& folder : folders) added += load_sprite_pack(pack, folder, warnings);
    return added;
}

namespace {

// The names sprite dumps write: "32x_" and 16 digits of the graphic's hash,
// or "32x_", the bank's and the frame's two digits joined by "_"; then ".png".
bool is_sprite_dump_name(std::string_view name) {
    if (!name.starts_with("32x_") || !name.ends_with(".png")) return false;
    // The beginning and the ending cannot overlap, so the name has at least 8 characters and the
    // subtraction cannot wrap.
    std::string_view const middle = name.substr(4, name.size() - 4 - 4);
    if (middle.size() == 16) return is_lower_hex(middle);
    return middle.size() == 5 && middle[2] == '_' && is_lower_hex(middle.substr(0, 2)) &&
           is_lower_hex(middle.substr(3, 2));
}

}  // namespace

int write_sprite_dumps(SpriteRecorder& recorder, std::string const& folder) {
    // Leaves before the folder is touched when nothing is waiting.
    if (recorder.dumps.empty()) return 0;
    prepare_folder(recorder.swept_folders, folder, is_sprite_dump_name);
    int written = 0;
    for (SpriteDump const& d : recorder.dumps) {
        std::string const path = folder + "/" + sprite_file_name(d.bank, d.frame, d.hash);
        if (write_png_indexed(path, d.image.pixels.data(), static_cast<int>(d.image.width),
                              d.image.height, d.palette, 256, kSweptOwnFileRules))
            ++written;
    }
    // The queue is emptied even when a write failed, so a failed dump is not tried again by the
    // next call; the count returned covers the successful ones only.
    recorder.dumps.clear();
    return written;
}

}  // namespace quarvel
