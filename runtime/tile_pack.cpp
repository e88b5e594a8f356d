/*
 * Loads replacement tiles and text and sprite patterns from folders into a TileReplacer, and
 * writes its pending dumps out as files. A tile's key is its file name; a pattern is a text
 * description plus a picture of the same stem, and it is parsed first because the picture's size
 * is judged against it before decoding. Where several folders supply the same tile key or
 * description name, the later folder wins: tile folders are read forwards and overwrite, text
 * folders are read backwards and skip names already taken. Bad files become warnings and loading
 * goes on. The dump writers do nothing for an empty list and otherwise empty it once they have
 * tried to write it.
 */
#include "runtime/tile_pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "runtime/fail.h"
#include "runtime/file_io.h"
#include "runtime/image_io.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

constexpr std::size_t kTileNameLength = 23;  // "md_" + 16 digits + ".png"

// Returns -1 for anything that is not a hexadecimal digit, which callers must test before shifting
// the value into a key.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The key of a tile file name, or false. Exactly 16 hexadecimal digits: no
// blanks, sign or "0x" prefix.
bool tile_key(std::string const& name, std::uint64_t& key) {
    // The length test must come first: it guarantees that the fixed offsets 3 and 19 exist, and
    // `compare` throws when its offset lies past the end.
    if (name.size() != kTileNameLength || name.compare(0, 3, "md_") != 0 ||
        name.compare(19, 4, ".png") != 0)
        return false;
    // From here on a failure leaves a partly built key behind, so the caller must not use `key`
    // after false.
    key = 0;
    for (std::size_t i = 3; i < 19; ++i) {
        int const d = hex_digit(name[i]);
        if (d < 0) return false;
        // Each digit moves the earlier ones up four bits, so a name ending in "a5" gives 0xA, then
        // 0xA << 4 | 5 = 0xA5. Sixteen digits fill the 64 bits exactly and none is shifted out.
        key = key << 4 | static_cast<std::uint64_t>(d);
    }
    return true;
}

// A tile file must be an 8 x 8 palette image; its header says both, so a
// larger picture is refused before it is decoded.
bool check_tile_header(PngHeader const& header, std::string* error) {
    // load_tile_pack copies exactly 64 indices without a bounds test of its own, so it relies on
    // this size check.
    if (header.width != 8 || header.height != 8)
        return fail(error, "must be 8x8 pixels, like the dumped tile");
    if (!header.indexed) return fail(error, "must be a palette-indexed PNG, like the dumped tile");
    return true;
}

// Changes ASCII letters alone and ignores the locale, so keywords and file names compare the same
// on every machine.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
    for (char& c : text) c = lower(c);
    return text;
}

// True when the ASCII-lower-cased name was taken before; puts it in otherwise.
bool already_taken(std::unordered_set<std::string>* taken, std::string const& name) {
    // Without a set nothing is remembered and no file counts as a duplicate, which suits loading a
    // single folder.
    if (taken == nullptr) return false;
    return !taken->insert(lowered(name)).second;
}

// '\r' counts as a blank so that descriptions with CRLF line ends parse like those with LF; '\n'
// is absent because each_line splits on it first.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Calls `line(number, words)` for every line that has words after its
// comment is cut; stops when it returns false.
template <typename F>
void each_line(std::string const& text, F&& line) {
    // Lines are numbered from 1, and blank or comment-only lines still count, so the numbers in
    // messages match a text editor. The loop also runs when `at` equals the size, which covers
    // empty text and the empty line after a final newline; neither yields words.
    std::size_t at = 0;
    int number = 0;
    std::vector<std::string> words;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        number += 1;
        // The search does not stop at the line's end and may find a mark in a later line, hence
        // the clamp to `end`. For "row X Y ; note" the cut falls at the semicolon and the words
        // are "row", "X" and "Y".
        std::size_t cut = text.find_first_of("#;", at);
        if (cut == std::string::npos || cut > end) cut = end;
        words.clear();
        std::size_t i = at;
        while (i < cut) {
            while (i < cut && is_blank(text[i])) ++i;
            std::size_t const from = i;
            while (i < cut && !is_blank(text[i])) ++i;
            // Blanks just before the cut leave `i` equal to `from`, and no empty word is stored
            // for them.
            if (i > from) words.emplace_back(text, from, i - from);
        }
        if (!words.empty() && !line(number, words)) return;
        if (end == text.size()) break;
        at = end + 1;
    }
}

std::string line_error(int number, std::string const& message) {
    return "line " + std::to_string(number) + ": " + message;
}

// `words` still holds the keyword at index 0, so a size of 2 means exactly one value. The stored
// codes are 0 for left, 1 for center and 2 for right; `align` is untouched on failure.
bool parse_align(std::vector<std::string> const& words, std::uint8_t& align) {
    if (words.size() != 2) return false;
    std::string const v = lowered(words[1]);
    if (v == "left") {
        align = 0;
    } else if (v == "center" || v == "centre") {
        align = 1;
    } else if (v == "right") {
        align = 2;
    } else {
        return false;
    }
    return true;
}

// Stores -1 for "any" and 0 to 3 for a palette line. Requiring a single character keeps out forms
// such as "03" or "+1".
bool parse_palette(std::vector<std::string> const& words, std::int32_t& palette) {
    if (words.size() != 2) return false;
    std::string const v = lowered(words[1]);
    if (v == "any") {
        palette = -1;
    } else if (v.size() == 1 && v[0] >= '0' && v[0] <= '3') {
        palette = v[0] - '0';
    } else {
        return false;
    }
    return true;
}

// A whole decimal number from -4096 to 4096: an optional sign, then digits.
bool parse_pixels(std::string const& text, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A lone sign or an empty text has no digits and is refused here.
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        // Testing inside the loop keeps `v` at 4096 or less before the next multiplication, so it
        // never exceeds 40969 and a digit string of any length cannot overflow. Leading zeros are
        // harmless: "-0012" gives -12.
        if (v > 4096) return false;
    }
    value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

// The regular files (links followed) of `folder` named prefix...".txt" with
// at least one byte between, sorted by byte value.
std::vector<std::string> pattern_files(std::string const& folder, std::string const& prefix) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    // A folder that is missing or cannot be opened counts as one without patterns, and no warning
    // is made.
    if (ec) return names;
    // The loop uses `increment(ec)` because a range-based for would throw when reading the
    // directory fails midway; here the names found so far are kept.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        std::string name = it->path().filename().string();
        // The 5 is ".txt" plus one byte: with the prefix "mdtext_" the name must have at least 12
        // bytes, so "mdtext_.txt" with 11 is skipped. The test also keeps `size() - 4` from
        // wrapping in the last comparison.
        if (name.size() < prefix.size() + 5 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        names.push_back(std::move(name));
    }
    // Directory order is unspecified, while a pattern's index is its place in add order; sorting
    // makes the indices the same on every run.
    std::sort(names.begin(), names.end());
    return names;
}

// A description read whole; false with its warning line. Only a regular
// file is opened, and one too large for any description is refused unread.
bool read_description(std::string const& folder, std::string const& name, std::string& text,
                      std::vector<std::string>* errors) {
    ReadResult const read = read_regular_text(folder + "/" + name, kMaxTextFileBytes, text);
    if (read.ok()) return true;
    // These two outcomes carry the reader's own reason into the warning; other failures get the
    // plain "cannot be read".
    bool const refused =
        read.status == ReadStatus::NotRegular || read.status == ReadStatus::TooLarge;
    if (errors)
        errors->push_back(name +
                          (refused ? ": " + read.reason + ", not read" : ": cannot be read"));
    return false;
}

}  // namespace

// Builds a pattern from "row", "plane", "palette" and "align" lines, in any order. Rows
// accumulate, while a repeated setting replaces the earlier one. Keys and flips are parallel lists
// stored row by row: two rows of three tiles give six entries, cols 3 and rows 2. The first bad
// line stops the parse and supplies the message; `pattern` is then only partly filled and must not
// be used.
bool parse_text_pattern(std::string const& text, std::string const& name,
                        TextReplacer::Pattern& pattern, std::string* error) {
    pattern = TextReplacer::Pattern{};
    pattern.name = name;
    std::string problem;
    each_line(text, [&](int number, std::vector<std::string> const& words) {
        std::string const keyword = lowered(words[0]);
        std::size_t const values = words.size() - 1;
        if (keyword == "row") {
            if (values == 0) {
                problem = line_error(number, "a row needs tiles");
                return false;
            }
            // The first row has no width to match, so the test waits until one has been stored;
            // later rows must agree with it, or row-by-row indexing of the keys would break.
            if (pattern.rows > 0 && values != static_cast<std::size_t>(pattern.cols)) {
                problem = line_error(number, "every row must have the same number of tiles");
                return false;
            }
            for (std::size_t i = 1; i < words.size(); ++i) {
                std::uint64_t key = 0;
                std::uint8_t flips = 0;
                if (!TextReplacer::parse_token(words[i], key, flips)) {
                    problem = line_error(number, "\"" + words[i] +
                                                     "\" is not a tile (16 hex digits, then :h, "
                                                     ":v or :hv if flipped)");
                    return false;
                }
                pattern.keys.push_back(key);
                pattern.flips.push_back(flips);
            }
            if (pattern.rows == 0) pattern.cols = static_cast<std::int32_t>(values);
            pattern.rows += 1;
        } else if (keyword == "plane") {
            // The mask has bit 1 for A, 2 for B and 4 for the window, so "plane A W" gives 5 and
            // "any" gives 7. Zero doubles as the error value: it results from a line without
            // values and from any unknown word, even after valid ones.
            std::uint8_t planes = 0;
            for (std::size_t i = 1; i < words.size(); ++i) {
                std::string const v = lowered(words[i]);
                if (v == "a") {
                    planes |= 1;
                } else if (v == "b") {
                    planes |= 2;
                } else if (v == "w" || v == "window") {
                    planes |= 4;
                } else if (v == "any") {
                    planes |= 7;
                } else {
                    planes = 0;
                    break;
                }
            }
            if (planes == 0) {
                problem = line_error(number, "plane is A, B, W (the window) or any");
                return false;
            }
            pattern.planes = planes;
        } else if (keyword == "palette") {
            if (!parse_palette(words, pattern.palette)) {
                problem = line_error(number, "palette is a palette line, 0 to 3, or any");
                return false;
            }
        } else if (keyword == "align") {
            if (!parse_align(words, pattern.align)) {
                problem = line_error(number, "align is left, center or right");
                return false;
            }
        } else {
            problem = line_error(
                number, "unknown entry \"" + keyword + "\" (row, plane, palette or align)");
            return false;
        }
        return true;
    });
    // An earlier line error takes precedence; a missing row is reported only when the lines
    // themselves parsed.
    if (problem.empty() && pattern.rows == 0) problem = "no row of tiles";
    if (problem.empty()) return true;
    if (error) *error = problem;
    return false;
}

// The sprite counterpart of parse_text_pattern, with the same rules: the first error ends the
// parse, repeated settings replace earlier ones, and "sprite" lines append members in file order.
// At least one sprite is required.
bool parse_sprite_pattern(std::string const& text, std::string const& name,
                          SpriteTextReplacer::Pattern& pattern, std::string* error) {
    pattern = SpriteTextReplacer::Pattern{};
    pattern.name = name;
    std::string problem;
    each_line(text, [&](int number, std::vector<std::string> const& words) {
        std::string const entry = lowered(words[0]);
        if (entry == "sprite") {
            SpriteTextReplacer::Member m;
            // The count is tested first because the later tests read words 1 to 3. Five is the
            // least a line can have: keyword, DX, DY, size and one tile. The parsing calls fill
            // `m` as they go, and it is dropped when one fails.
            if (words.size() < 5 || !parse_pixels(words[1], m.dx) ||
                !parse_pixels(words[2], m.dy) ||
                !SpriteTextReplacer::parse_size_token(words[3], m.w, m.h, m.flips)) {
                problem = line_error(number,
                                     "a sprite is \"sprite DX DY WxH\" (1-4 tiles each way, then "
                                     ":h, :v or :hv if flipped), then its tiles");
                return false;
            }
            std::size_t const tiles = static_cast<std::size_t>(m.w * m.h);
            // Four words precede the tiles, so a 3x2 sprite needs 3 * 2 = 6 tiles and ten words in
            // all.
            if (words.size() - 4 != tiles) {
                problem = line_error(
                    number, "a " + words[3] + " sprite has " + std::to_string(tiles) + " tiles");
                return false;
            }
            for (std::size_t i = 4; i < words.size(); ++i) {
                std::uint64_t key = 0;
                std::uint8_t flips = 0;
                // parse_token would also accept a flip suffix, so the length test shuts it out:
                // flips belong to the whole sprite and were read from the size. `flips` here is
                // just a required output.
                if (words[i].size() != 16 || !TextReplacer::parse_token(words[i], key, flips)) {
                    problem = line_error(number, "\"" + words[i] +
                                                     "\" is not a tile (16 hex digits; the flips "
                                                     "go on the size)");
                    return false;
                }
                m.tiles.push_back(key);
            }
            pattern.members.push_back(std::move(m));
        } else if (entry == "palette") {
            if (!parse_palette(words, pattern.palette)) {
                problem = line_error(number, "palette is a palette line, 0 to 3, or any");
                return false;
            }
        } else if (entry == "align") {
            if (!parse_align(words, pattern.align)) {
                problem = line_error(number, "align is left, center or right");
                return false;
            }
        } else if (entry == "offset") {
            std::int32_t x = 0;
            std::int32_t y = 0;
            if (words.size() != 3 || !parse_pixels(words[1], x) || !parse_pixels(words[2], y)) {
                problem = line_error(number, "offset is two numbers of pixels, X and Y");
                return false;
            }
            pattern.offset_x = x;
            pattern.offset_y = y;
        } else {
            problem = line_error(
                number, "unknown entry \"" + entry + "\" (sprite, palette, align or offset)");
            return false;
        }
        return true;
    });
    if (problem.empty() && pattern.members.empty()) problem = "no sprite";
    if (problem.empty()) return true;
    if (error) *error = problem;
    return false;
}

namespace {

// The files of one kind in a folder: each description read and parsed, its
// picture read, and the pattern handed to its replacer. The picture's header
// is judged first, as the pattern's replacer would judge its size, so that a
// picture the pattern cannot take is refused before it is decoded.
template <typename Pattern, typename Parse, typename Shape, typename Add>
int load_patterns(std::string const& folder, char const* prefix, char const* picture_rule,
                  Parse parse, Shape shape, Add add, std::vector<std::string>* errors,
                  std::unordered_set<std::string>* taken) {
    int loaded = 0;
    for (std::string const& name : pattern_files(folder, prefix)) {
        // The name is taken before the file is read, so a description that turns out to be broken
        // still hides a file of the same name in folders handled after it.
        if (already_taken(taken, name)) continue;
        std::string text;
        if (!read_description(folder, name, text, errors)) continue;
        // The stem is both the pattern's name and the picture's: "mdtext_title.txt" goes with
        // "mdtext_title.png".
        std::string const stem = name.substr(0, name.size() - 4);
        Pattern pattern;
        std::string error;
        if (!parse(text, stem, pattern, &error)) {
            if (errors) errors->push_back(name + ": " + error);
            continue;
        }
        // A refusal of the shape names the description, as `add` would.
        bool shape_refused = false;
        // read_png gets this as its header check. The width and height are stored in the pattern
        // first because `shape` judges them there, together with the rows or sprites already
        // parsed.
        auto const judge_header = [&](PngHeader const& header, std::string* reason) {
            if (!header.indexed) return fail(reason, picture_rule);
            pattern.width = static_cast<decltype(pattern.width)>(header.width);
            pattern.height = static_cast<decltype(pattern.height)>(header.height);
            shape_refused = !shape(pattern, reason);
            return !shape_refused;
        };
        std::string const picture = stem + ".png";
        PngImage image;
        if (!read_png(folder + "/" + picture, image, &error, judge_header)) {
            // A shape refusal means that description and picture disagree, so the description is
            // named; a non-indexed or unreadable picture is reported under its own name.
            if (errors) errors->push_back((shape_refused ? name : picture) + ": " + error);
            continue;
        }
        // The size is taken again from the decoded image, so that it belongs to the pixels moved
        // in next.
        pattern.width = static_cast<decltype(pattern.width)>(image.width);
        pattern.height = static_cast<decltype(pattern.height)>(image.height);
        pattern.pixels = std::move(image.indices);
        // `add` makes the final checks, and a refused pattern is not counted.
        if (!add(std::move(pattern), &error)) {
            if (errors) errors->push_back(name + ": " + error);
            continue;
        }
        ++loaded;
    }
    return loaded;
}

}  // namespace

// Loads the "mdtext_" patterns and then the "mdsprite_" ones of the same folder, returning the
// sum. `taken` may be null when no other folder is involved.
int load_text_pack(TileReplacer& replacer, std::string const& folder,
                   std::vector<std::string>* errors, std::unordered_set<std::string>* taken) {
    int const loaded = load_patterns<TextReplacer::Pattern>(
        folder, "mdtext_",
        "must be a palette-indexed PNG (indices 1-15 of the text's palette line, 0 transparent)",
        parse_text_pattern, TextReplacer::check_shape,
        [&](TextReplacer::Pattern pattern, std::string* error) {
            return replacer.text.add(std::move(pattern), error);
        },
        errors, taken);
    return loaded + load_sprite_text(replacer, folder, errors, taken);
}

// Differs from the text half in its prefix, parser and destination; it can also be called alone to
// load just the sprite patterns of a folder.
int load_sprite_text(TileReplacer& replacer, std::string const& folder,
                     std::vector<std::string>* errors, std::unordered_set<std::string>* taken) {
    return load_patterns<SpriteTextReplacer::Pattern>(
        folder, "mdsprite_",
        "must be a palette-indexed PNG (indices 1-15 of the first sprite's palette line, 0 "
        "transparent)",
        parse_sprite_pattern, SpriteTextReplacer::check_shape,
        [&](SpriteTextReplacer::Pattern pattern, std::string* error) {
            return replacer.sprite_text.add(std::move(pattern), error);
        },
        errors, taken);
}

int load_text_packs(TileReplacer& replacer, std::vector<std::string> const& folders,
                    std::vector<std::string>* errors) {
    // One set spans the folders so that the first one visited keeps a name. With folders {base,
    // extra} that both hold "mdtext_title.txt", `extra` is visited first and the copy in `base` is
    // skipped, even if its name differs in letter case.
    std::unordered_set<std::string> taken;
    int loaded = 0;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        loaded += load_text_pack(replacer, *it, errors, &taken);
    return loaded;
}

namespace {

// Digit glyphs of the dump pictures: five rows of three columns (4 left, 1 right).
constexpr std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// The window's boxes take the default colour, as would any other letter.
std::uint32_t box_colour(char plane) {
    switch (plane) {
        case 'A': return 0xFFFFFF40u;
        case 'B': return 0xFF40FFFFu;
        case 'S': return 0xFF40FF40u;
        default: return 0xFFFF40FFu;
    }
}

// The names tile dumps write: a tile file's name as tile_file_name prints it.
bool is_tile_dump_name(std::string_view name) {
    std::uint64_t key = 0;
    // tile_key accepts capitals but the dumps print lower case. Printing the key again and
    // comparing therefore rejects "md_00000000000000A5.png", a name that load_tile_pack would load
    // but no dump writes.
    return tile_key(std::string(name), key) && tile_file_name(key) == name;
}

// The names text and sprite-group dumps write into their one folder: the
// kind, "_", the picture number in at least six digits, ".txt" or ".png".
bool is_text_dump_name(std::string_view name) {
    for (std::string_view const kind : {std::string_view("text_"), std::string_view("sprites_")}) {
        if (!name.starts_with(kind)) continue;
        std::string_view const rest = name.substr(kind.size());
        // Six digits and a four-byte extension are the minimum, which also keeps `size() - 4`
        // below from wrapping. "text_000123.txt" leaves "000123.txt", exactly ten bytes; longer
        // picture numbers pass too.
        if (rest.size() < 6 + 4 || !(rest.ends_with(".txt") || rest.ends_with(".png")))
            return false;
        std::string_view const number = rest.substr(0, rest.size() - 4);
        return std::all_of(number.begin(), number.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

bool write_listing(std::string const& path, std::string const& listing) {
    return replace_file(path, listing.data(), listing.size(), kSweptOwnFileRules).ok();
}

// Writes a listing and a picture for each pending dump and returns the number of pictures written.
// Without usable pixels the listings are still written but the result is 0. `stride` counts
// pixels, not bytes, and every dump in the list is drawn over the same screen image.
int write_dumps(std::vector<TextReplacer::Dump>& list, char const* kind, std::string const& folder,
                std::uint32_t const* pixels, int width, int height, int stride, int x_offset,
                std::vector<std::string>& swept) {
    // Leaving before prepare_folder means that the folder is not touched until there is something
    // to write.
    if (list.empty()) return 0;
    prepare_folder(swept, folder, is_text_dump_name);
    int written = 0;
    for (TextReplacer::Dump const& d : list) {
        // The name begins with the slash that joins it to the folder: kind "text" and picture 42
        // give "/text_000042".
        char name[64];
        std::snprintf(name, sizeof name, "/%s_%06llu", kind,
                      static_cast<unsigned long long>(d.picture));
        // The listing goes first, and if it fails the picture is skipped, since box numbers mean
        // little without it.
        if (!write_listing(folder + name + ".txt", d.listing)) continue;
        if (pixels == nullptr || width <= 0 || height <= 0) continue;
        // The picture is drawn at double size to leave room for thin frames and digits: a 320 x
        // 224 screen becomes 640 x 448, with each screen pixel copied to a 2 x 2 block through the
        // halved coordinates.
        int const cw = 2 * width;
        int const ch = 2 * height;
        std::vector<std::uint32_t> canvas(static_cast<std::size_t>(cw) * ch);
        for (int cy = 0; cy < ch; ++cy) {
            for (int cx = 0; cx < cw; ++cx)
                canvas[static_cast<std::size_t>(cy) * cw + cx] =
                    pixels[static_cast<std::size_t>(stride) * (cy / 2) + cx / 2];
        }
        // Clips to the canvas, so the frame and digit code may compute positions beyond its edges.
        auto put = [&](long long x, long long y, std::uint32_t colour) {
            if (x < 0 || y < 0 || x >= cw || y >= ch) return;
            canvas[static_cast<std::size_t>(y) * cw + static_cast<std::size_t>(x)] = colour;
        };
        for (TextReplacer::Dump::Box const& b : d.boxes) {
            std::uint32_t const colour = box_colour(b.plane);
            // 64-bit: the boxes' sizes come from the scans but are plain fields.
            long long const x = 2 * (static_cast<long long>(x_offset) + b.x);
            long long const y = 2 * static_cast<long long>(b.y);
            // The frame lies one canvas pixel outside the box so as not to cover its contents.
            // With x_offset 0, b.x 10 and b.w 8, the contents span columns 20 to 35 and the sides
            // fall on 19 and 36.
            long long const l = x - 1;
            long long const r = x + 2 * static_cast<long long>(b.w);
            long long const t = y - 1;
            long long const bottom = y + 2 * static_cast<long long>(b.h);
            // `put` would discard the points outside anyway; the clamps bound the number of steps
            // when a box is enormous. The limits -1 and `cw` lie just off the canvas, so no
            // visible point is lost.
            for (long long c = std::max(l, -1LL); c <= std::min<long long>(r, cw); ++c) {
                put(c, t, colour);
                put(c, bottom, colour);
            }
            for (long long row = std::max(t, -1LL); row <= std::min<long long>(bottom, ch); ++row) {
                put(l, row, colour);
                put(r, row, colour);
            }
            std::string const digits = std::to_string(b.number);
            long long const k = static_cast<long long>(digits.size());
            // The number's field is 8 pixels per digit plus 2, placed left of the frame with a
            // one-pixel gap. For one digit and l = 19 it starts at 19 - 10 - 1 = 8 and ends at 17.
            // When that would begin off the canvas, it moves to the right side with the same gap.
            long long field = l - (8 * k + 2) - 1;
            if (field < 0) field = r + 2;
            // Fourteen rows of background hold a glyph ten rows high with two rows of margin above
            // and below, keeping the digits readable over the game's picture.
            for (long long row = y + 1; row <= y + 14; ++row) {
                for (long long c = field; c < field + 8 * k + 2; ++c) put(c, row, 0xFF000000u);
            }
            for (long long j = 0; j < k; ++j) {
                int const digit = digits[static_cast<std::size_t>(j)] - '0';
                if (digit < 0 || digit > 9) continue;  // the minus of a negative number
                for (int gr = 0; gr < 5; ++gr) {
                    std::uint8_t const bits = kDigits[digit][gr];
                    for (int col = 0; col < 3; ++col) {
                        // Bit 4 is the left column, so a glyph row of 1 lights the right column
                        // alone.
                        if ((bits & (4 >> col)) == 0) continue;
                        // Glyph dots are drawn 2 x 2, making a digit 6 pixels wide; the step of 8
                        // leaves 2 pixels between digits.
                        long long const px = field + 8 * j + 2 + 2 * col;
                        long long const py = y + 3 + 2 * gr;
                        put(px, py, colour);
                        put(px + 1, py, colour);
                        put(px, py + 1, colour);
                        put(px + 1, py + 1, colour);
                    }
                }
            }
        }
        if (write_png(folder + name + ".png", canvas.data(), cw, ch, cw, kSweptOwnFileRules))
            ++written;
    }
    // The dumps are dropped even when a write failed, so they are not tried again on the next
    // call.
    list.clear();
    return written;
}

}  // namespace

// Text runs and sprite groups share one folder and one swept list, which is why the name test
// accepts both kinds. Returns the pictures written for the two together.
int write_text_dumps(TileReplacer& replacer, std::string const& folder, std::uint32_t const* pixels,
                     int width, int height, int stride, int x_offset) {
    int const text = write_dumps(replacer.text.dumps, "text", folder, pixels, width, height, stride,
                                 x_offset, replacer.swept_folders);
    return text + write_dumps(replacer.sprite_text.dumps, "sprites", folder, pixels, width, height,
                              stride, x_offset, replacer.swept_folders);
}

std::string tile_file_name(std::uint64_t key) {
    char name[32];
    // Padding to 16 digits gives the fixed length that tile_key demands, so names survive the
    // round trip: 0xA5 becomes "md_00000000000000a5.png". The cast matches %llx where
    // std::uint64_t is a different type.
    std::snprintf(name, sizeof name, "md_%016llx.png", static_cast<unsigned long long>(key));
    return name;
}

// Loads the tile pictures of one folder and returns how many files were accepted. A folder that
// cannot be opened gives 0 without a warning, and files whose names are not tile keys are passed
// over silently.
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
        if (!read_png(it->path().string(), image, &error, check_tile_header)) {
            if (errors) errors->push_back(name + ": " + error);
            continue;
        }
        TileReplacer::Image tile;
        // The mask keeps an index within 0 to 15 whatever the PNG's palette size; an index of 17
        // becomes 1.
        for (int i = 0; i < 64; ++i) tile[i] = static_cast<std::uint8_t>(image.indices[i] & 0x0F);
        // Assignment replaces an image already stored under the key, which gives a folder loaded
        // later its precedence.
        replacer.replacements[key] = tile;
        ++loaded;
    }
    return loaded;
}

// The order of `folders` matters here. The result counts loaded files, so a tile present in two
// folders counts twice.
int load_tile_packs(TileReplacer& replacer, std::vector<std::string> const& folders,
                    std::vector<std::string>* errors) {
    int loaded = 0;
    for (auto const& folder : folders) loaded += load_tile_pack(replacer, folder, errors);
    return loaded;
}

int write_tile_dumps(TileReplacer& replacer, std::string const& folder) {
    if (replacer.dumps.empty()) return 0;
    // The name test limits the sweep's matches to names that this function itself could have
    // written.
    prepare_folder(replacer.swept_folders, folder, is_tile_dump_name);
    int written = 0;
    for (auto const& d : replacer.dumps) {
        std::string const path = folder + "/" + tile_file_name(d.key);
        // A picture that fails to write is merely left out of the count; the remaining dumps are
        // still tried.
        if (write_png_indexed(path, d.pixels, 8, 8, d.colours, 16, kSweptOwnFileRules)) ++written;
    }
    replacer.dumps.clear();
    return written;
}

}  // namespace quarvel
