/*
 * Loads per-character .ini files and applies them in two ways: stats become byte edits for the
 * ROM, and colours are swapped into the palette on its way to the display. The text is parsed line
 * by line into a CharacterMod, and a bad line costs a warning, not the file. CharacterPalettes
 * reads the ROM's own colours once at construction. For each new palette it then looks for those
 * colours, works out how the game has faded them and gives the replacements the same fade. The ROM
 * and the palette passed in are left unchanged.
 */
#include "runtime/character_mods.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

#include "runtime/big_endian.h"
#include "runtime/file_io.h"

namespace quarvel {
namespace characters {
namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";
constexpr std::uint32_t kMovementTable = 0xBE58;
constexpr std::uint32_t kCartridgeWindow = 0x880000;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The result is a view into the caller's text and must not outlive it. Text of nothing but
// whitespace gives an empty view.
std::string_view trim(std::string_view text) {
    std::size_t const first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    std::size_t const last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leading zeros count towards max_digits. value is written on success only, so a caller's default
// survives a failure.
bool parse_hex(std::string_view digits, std::size_t max_digits, std::uint32_t& value) {
    if (digits.empty() || digits.size() > max_digits) return false;
    std::uint64_t v = 0;
    for (char c : digits) {
        int const d = hex_digit(c);
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Strips the prefix without looking at what follows: a lone $ returns true with no digits, and
// parse_hex then refuses it.
bool hex_prefixed(std::string_view text, std::string_view& digits) {
    if (text.size() >= 1 && text[0] == '$') {
        digits = text.substr(1);
        return true;
    }
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        digits = text.substr(2);
        return true;
    }
    return false;
}

}  // namespace

// Only the argument is folded to lower case, so a name in kFileNames must be lower-case to be
// found. Ids without a file name have a null entry and are skipped.
int id_for_name(std::string const& stem) {
    std::string const folded = lower(stem);
    for (int id = 0; id < kCharacterCount; ++id) {
        if (kFileNames[id] != nullptr && folded == kFileNames[id]) return id;
    }
    return -1;
}

// Gives a pointer to the row in kStatFields, which the parsed stats keep and stat_edits later uses
// for offset and width. The names in the table must be lower-case, as just the key is folded.
StatField const* find_stat(std::string const& key) {
    if (key.empty()) return nullptr;
    std::string const folded = lower(key);
    for (StatField const& row : kStatFields) {
        if (folded == row.name) return &row;
    }
    return nullptr;
}

bool parse_number(std::string const& text, std::uint32_t& value) {
    std::string_view digits;
    if (hex_prefixed(text, digits)) return parse_hex(digits, 8, value);
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 4294967296 has ten
    // digits too and is turned away by the range check after the loop.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Takes either # with exactly six hex digits, converted by colour_from_rgb, or a prefixed hex
// number used as it is. A plain decimal number is refused, and so is a value with bit 15 set.
bool parse_colour(std::string const& text, std::uint16_t& colour) {
    if (text.size() == 7 && text[0] == '#') {
        std::uint32_t rgb = 0;
        if (!parse_hex(std::string_view(text).substr(1), 6, rgb)) return false;
        colour = colour_from_rgb(rgb);
        return true;
    }
    std::string_view digits;
    std::uint32_t value = 0;
    if (!hex_prefixed(text, digits) || !parse_hex(digits, 8, value) || value > 0x7FFF) {
        return false;
    }
    colour = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace characters

// False for a mod that sets nothing but stats, which CharacterPalettes then leaves out.
bool CharacterMod::has_palette() const {
    return std::find(colour_set.begin(), colour_set.end(), true) != colour_set.end() ||
           std::find(cycle_set.begin(), cycle_set.end(), true) != cycle_set.end();
}

namespace {

using characters::lower;
using characters::trim;

// One line's effect in a known section: an empty result when it was used,
// else the warning's message.
std::string palette_line(std::string const& key, std::string const& value, CharacterMod& mod) {
    std::uint32_t pixel = 0;
    // Pixel values count from 1 while the arrays count from 0, so pixel 18 is stored at index 17.
    // A repeated key replaces the earlier colour.
    if (!characters::parse_number(key, pixel) || pixel < 1 || pixel > 18) {
        return "palette keys are the pixel values 1 to 18";
    }
    std::uint16_t colour = 0;
    if (!characters::parse_colour(value, colour)) {
        return "not a colour (#RRGGBB, or a 32X colour 0x0000-0x7FFF)";
    }
    mod.colours[pixel - 1] = colour;
    mod.colour_set[pixel - 1] = true;
    return {};
}

std::string cycle_line(std::string const& key, std::string const& value, CharacterMod& mod) {
    std::uint32_t set = 0;
    if (!characters::parse_number(key, set) || set > 15) {
        return "cycle keys are the set numbers 0 to 15";
    }
    std::istringstream words(value);
    std::vector<std::string> const list{std::istream_iterator<std::string>(words),
                                        std::istream_iterator<std::string>()};
    // The colours are gathered here first, so a bad word among the five leaves the mod's set
    // untouched. A wrong word count clears ok before the loop, which keeps the index inside the
    // array.
    std::array<std::uint16_t, 5> colours{};
    bool ok = list.size() == colours.size();
    for (std::size_t i = 0; ok && i < list.size(); ++i) {
        ok = characters::parse_colour(list[i], colours[i]);
    }
    if (!ok) return "a cycle set is five colours, for pixels 2 to 6";
    mod.cycles[set] = colours;
    mod.cycle_set[set] = true;
    return {};
}

std::string stats_line(std::string const& key, std::string const& value, CharacterMod& mod) {
    characters::StatField const* field = characters::find_stat(key);
    if (field == nullptr) return "unknown stat \"" + key + "\"";
    std::uint32_t number = 0;
    if (!characters::parse_number(value, number)) {
        return "not a number (decimal, or hex as 0x... or $...)";
    }
    // The value must fit the field, because stat_edits writes just the low bytes that the width
    // covers. A repeated stat is appended, not replaced, and both edits come out in the order of
    // the lines.
    if (field->width == 1 && number > 0xFF)
        return std::string(field->name) + " is a byte, at most 0xFF";
    if (field->width == 2 && number > 0xFFFF) {
        return std::string(field->name) + " is a word, at most 0xFFFF";
    }
    mod.stats.push_back({field, number});
    return {};
}

}  // namespace

// Adds the settings of text to mod and keeps what mod already holds. Warnings read name:line:
// message with lines counted from 1, and warnings may be null.
void parse_character_mod(std::string const& text, CharacterMod& mod, std::string const& name,
                         std::vector<std::string>* warnings) {
    std::string section;
    int number = 0;
    std::size_t pos = 0;
    auto warn = [&](std::string const& message) {
        if (warnings != nullptr) {
            warnings->push_back(name + ":" + std::to_string(number) + ": " + message);
        }
    };
    // The comparison includes the end, so empty text and the empty piece after a final newline
    // each get one harmless pass. A carriage return before the newline is removed by trim.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        ++number;
        bool const last = end >= text.size();
        pos = end + 1;

        // A semicolon starts a comment anywhere in the line, so no value can contain one. The #
        // further down does so at the start of a line only, because colours are written with it.
        if (std::size_t const comment = line.find(';'); comment != std::string_view::npos) {
            line = line.substr(0, comment);
        }
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            if (last) break;
            continue;
        }
        if (line[0] == '[') {
            // A lone [ fails this test as well, so the line has at least two characters when the
            // brackets are cut off.
            if (line.back() != ']') {
                warn("a section name must end with ]");
            } else {
                section = lower(trim(line.substr(1, line.size() - 2)));
                // The unknown name is kept as the current section. Its key = value lines then
                // match no branch below and leave message empty, so the section gets one warning
                // instead of one for each such line.
                if (section != "palette" && section != "cycle" && section != "stats") {
                    warn("unknown section [" + section + "], its lines are skipped");
                }
            }
        } else if (std::size_t const equals = line.find('='); equals == std::string_view::npos) {
            warn("not a key = value line");
        } else if (section.empty()) {
            warn("outside any section");
        } else {
            // The line is split at the first equals sign. Keys are folded to lower case; values
            // keep theirs.
            std::string const key = lower(trim(line.substr(0, equals)));
            std::string const value(trim(line.substr(equals + 1)));
            std::string message;
            if (section == "palette") {
                message = palette_line(key, value, mod);
            } else if (section == "cycle") {
                message = cycle_line(key, value, mod);
            } else if (section == "stats") {
                message = stats_line(key, value, mod);
            }
            if (!message.empty()) warn(message);
        }
        if (last) break;
    }
}

// Reads one folder and returns its mods sorted by id. A folder that cannot be opened gives an
// empty list without a warning, and a file that cannot be used is passed over while the rest still
// load.
std::vector<CharacterMod> load_character_mods(std::string const& folder,
                                              std::vector<std::string>* warnings) {
    namespace fs = std::filesystem;
    std::vector<CharacterMod> mods;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return mods;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        fs::path const& entry = it->path();
        std::string const file_name = entry.filename().string();
        // Kept apart from ec, so that a failed type check skips one entry and is not taken for a
        // failure of the directory walk.
        std::error_code type_error;
        if (!fs::is_regular_file(entry, type_error)) continue;
        if (lower(entry.extension().string()) != ".ini") continue;
        std::string const stem = entry.stem().string();
        int const id = characters::id_for_name(stem);
        if (id < 0) {
            if (warnings != nullptr) {
                warnings->push_back(
                    file_name + ": not a character (" +
                    (lower(stem) == "slot1"
                         ? "slot 1 has no art of its own and shares Torrin's colours and stats"
                         : "torrin, tarrows, zellet, gorrum, pilkat, drumlo or nyxel") +
                    ")");
            }
            continue;
        }
        std::string bytes;
        ReadResult const read = read_regular_text(entry.string(), kMaxTextFileBytes, bytes);
        if (!read.ok()) {
            if (warnings != nullptr) {
                // Files refused for their kind or size are reported with the reader's reason;
                // other failures get the general message.
                bool const refused =
                    read.status == ReadStatus::NotRegular || read.status == ReadStatus::TooLarge;
                warnings->push_back(
                    file_name + (refused ? ": " + read.reason + ", not read" : ": cannot read it"));
            }
            continue;
        }
        CharacterMod mod;
        mod.id = id;
        mod.path = (fs::path(folder) / entry.filename()).string();
        parse_character_mod(bytes, mod, file_name, warnings);
        mods.push_back(std::move(mod));
    }
    // Directory order is unspecified, so sorting by id gives a steady result. Two files for one
    // character, such as Torrin.ini and torrin.ini where names are case-sensitive, stay in the
    // order they were found.
    std::stable_sort(mods.begin(), mods.end(),
                     [](CharacterMod const& a, CharacterMod const& b) { return a.id < b.id; });
    return mods;
}

// Later folders win: a mod replaces the whole earlier mod of the same character, with no merging
// of single settings. The same holds for two files in one folder. The result is again in id order,
// at most one mod for each character.
std::vector<CharacterMod> load_character_mods(std::vector<std::string> const& folders,
                                              std::vector<std::string>* warnings) {
    std::array<std::optional<CharacterMod>, characters::kCharacterCount> slots;
    for (std::string const& folder : folders) {
        for (CharacterMod& mod : load_character_mods(folder, warnings)) {
            slots[static_cast<std::size_t>(mod.id)] = std::move(mod);
        }
    }
    std::vector<CharacterMod> mods;
    for (auto& slot : slots) {
        if (slot) mods.push_back(std::move(*slot));
    }
    return mods;
}

// Follows the character's pointer in the movement table to its stat record and returns the
// record's offset in the image. 0 stands for failure: an id out of range, a table entry past the
// end, or a pointer to somewhere else.
std::uint32_t stat_record_offset(Rom const& rom, int id) {
    if (id < 0 || id >= characters::kCharacterCount) return 0;
    // The smaller of the stated length and the bytes really held bounds the reads below.
    std::uint64_t const length = std::min<std::uint64_t>(rom.length, rom.image.size());
    std::uint32_t const at = characters::kMovementTable + 4u * static_cast<std::uint32_t>(id);
    if (at + 4u > length) return 0;
    std::uint8_t const* p = rom.image.data() + at;
    std::uint32_t const pointer =
        std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    // Unsigned arithmetic lets one comparison check both ends of the window: 0x88D000 gives
    // 0xD000, while 0x87FFFF wraps to 0xFFFFFFFF and fails. The sum after it cannot overflow, as
    // the offset is at most 0x7FFFF by then.
    std::uint32_t const offset = pointer - characters::kCartridgeWindow;
    if (offset > 0x7FFFF || offset + characters::kStatRecordBytes > length) return 0;
    return offset;
}

// Builds the edits without applying them; each address is an offset in the ROM image. A character
// whose record cannot be found gets one warning and no edits, and the others go on.
std::vector<RomEdit> stat_edits(Rom const& rom, std::vector<CharacterMod> const& mods,
                                std::vector<std::string>* warnings) {
    std::vector<RomEdit> edits;
    for (CharacterMod const& mod : mods) {
        if (mod.stats.empty()) continue;
        std::uint32_t const offset = stat_record_offset(rom, mod.id);
        if (offset == 0) {
            if (warnings != nullptr) {
                bool const named = mod.id >= 0 && mod.id < characters::kCharacterCount &&
                                   characters::kFileNames[mod.id] != nullptr;
                std::string const stem = named ? std::string(characters::kFileNames[mod.id])
                                               : "character " + std::to_string(mod.id);
                warnings->push_back(stem + ": the ROM's movement table does not point at a record");
            }
            continue;
        }
        for (CharacterMod::Stat const& stat : mod.stats) {
            if (stat.field == nullptr) continue;
            RomEdit edit;
            edit.address = offset + stat.field->offset;
            // The highest byte goes first, in the machine's big-endian order: a word of 0x0612 is
            // pushed as 0x06 at shift 8, then 0x12 at shift 0.
            for (int shift = (stat.field->width - 1) * 8; shift >= 0; shift -= 8) {
                edit.bytes.push_back(static_cast<std::uint8_t>(stat.value >> shift));
            }
            edits.push_back(std::move(edit));
        }
    }
    return edits;
}

namespace {

constexpr std::uint32_t kPaletteTable = 0x18E4;
constexpr std::uint32_t kShimmerSets = 0xE7BA;
constexpr int kShimmerCharacter = 7;
// A slot's 18 colours are the entries base + 1 to base + 18, so the two slots cover 19 to 36 and
// 37 to 54 without overlapping.
constexpr int kSlotBases[2] = {0x12, 0x24};

// Gives one of the three 5-bit parts of a colour, 0 to 31, with which = 0 for the lowest bits. Bit
// 15 is never part of it.
int component(std::uint16_t colour, int which) { return (colour >> (5 * which)) & 31; }

// Bit 15 is dropped so that colours compare by their components alone. The caller must have
// checked that both bytes lie inside the image.
std::uint16_t read_colour(std::vector<std::uint8_t> const& image, std::uint32_t at) {
    return static_cast<std::uint16_t>(be16(image.data() + at) & 0x7FFF);
}

}  // namespace

// Looks for one fade that turns every reference colour into the shown one: none at all, the same
// amount taken from each component (kind 1), or a common upper limit (kind 2). One pass gathers
// the evidence for all three, which are then tried in that order. fade may be null and is written
// on a match only; a count of zero or less matches with no fade.
bool match_fade(std::uint16_t const* shown, std::uint16_t const* reference, int count, Fade* fade) {
    Fade result;
    if (count <= 0) {
        if (fade != nullptr) *fade = result;
        return true;
    }
    bool exact = true;
    int step = -1;  // darkened: the one difference of the lit components
    bool dark_ok = true;
    int dark_max_zero = 0;  // the largest reference under a component shown as 0
    int cap = -1;           // capped: the one value the differing components show
    bool cap_ok = true;
    int equal_max = 0;  // the largest equal component
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            int const s = component(shown[i], k);
            int const r = component(reference[i], k);
            // Both kinds of fade can only lower a component, so a brighter one rules out the whole
            // match.
            if (s > r) return false;
            if (s != r) {
                exact = false;
                if (cap < 0)
                    cap = s;
                else if (cap != s)
                    cap_ok = false;
            } else {
                equal_max = std::max(equal_max, s);
            }
            // A component shown as 0 does not reveal the step, just that the step is at least its
            // reference value. References 20, 10, 3 shown as 15, 5, 0 give step 5 and
            // dark_max_zero 3, which fits kind 1.
            if (s > 0) {
                if (step < 0)
                    step = r - s;
                else if (step != r - s)
                    dark_ok = false;
            } else {
                dark_max_zero = std::max(dark_max_zero, r);
            }
        }
    }
    if (exact) {
        if (fade != nullptr) *fade = result;
        return true;
    }
    // No lit component was seen, so everything shown is black. Subtracting 31, the largest
    // component value, explains that for any reference.
    if (step < 0) step = 31;
    if (dark_ok && dark_max_zero <= step) {
        result = {1, step};
    } else if (cap_ok && equal_max <= cap) {
        // Equal components must not exceed the cap, or it would have lowered them. References 20,
        // 10, 3 shown as 15, 10, 3 give a cap of 15 with equal_max 10.
        result = {2, cap};
    } else {
        return false;
    }
    if (fade != nullptr) *fade = result;
    return true;
}

// Repeats on another colour the fade that match_fade found. A component of 20 becomes 15 under
// both {1, 5} and {2, 15}, while a 3 becomes 0 under the first and stays 3 under the second. Bit
// 15 of the result is clear; substitute puts it back from the palette entry.
std::uint16_t apply_fade(std::uint16_t colour, Fade const& fade) {
    if (fade.kind != 1 && fade.kind != 2) return static_cast<std::uint16_t>(colour & 0x7FFF);
    std::uint16_t out = 0;
    for (int k = 0; k < 3; ++k) {
        int c = component(colour, k);
        c = fade.kind == 1 ? std::max(0, c - fade.amount) : std::min(c, std::max(0, fade.amount));
        out = static_cast<std::uint16_t>(out | c << (5 * k));
    }
    return out;
}

// Stores the ROM's colours and their replacements side by side for each mod that changes colours.
// A character whose table entry or colours do not lie inside the image is left out without a
// warning.
CharacterPalettes::CharacterPalettes(Rom const& rom, std::vector<CharacterMod> const& mods) {
    std::uint64_t const length = std::min<std::uint64_t>(rom.length, rom.image.size());
    for (CharacterMod const& mod : mods) {
        if (mod.id < 0 || mod.id >= characters::kCharacterCount || !mod.has_palette()) continue;
        std::uint32_t const at = kPaletteTable + 4u * static_cast<std::uint32_t>(mod.id);
        if (at + 4u > length) continue;
        std::uint32_t const pointer = be32(rom.image.data() + at);
        // Pointers from 0x900000 to 0x97FFFF map to image offsets 0x200000 to 0x27FFFF, so
        // 0x912340 is read at 0x212340. The 36 bytes checked next are 18 colours of two bytes.
        if (pointer < 0x900000u || pointer > 0x97FFFFu) continue;
        std::uint32_t const offset = pointer - 0x700000u;
        if (offset + 36u > length) continue;
        Char c;
        c.id = mod.id;
        for (std::uint32_t i = 0; i < 18; ++i) {
            c.rom_colours[i] = read_colour(rom.image, offset + 2 * i);
            c.new_colours[i] = mod.colour_set[i] ? mod.colours[i] : c.rom_colours[i];
        }
        // An image cut short of the shimmer sets (by a patch) gives no shimmer
        // candidates; the plain colours still apply.
        if (mod.id == kShimmerCharacter && kShimmerSets + 160u <= length) {
            c.cycle_count = 16;
            for (std::uint32_t k = 0; k < 16; ++k) {
                for (std::uint32_t j = 0; j < 5; ++j) {
                    // Each set takes 10 bytes and each colour 2, so set 3, colour 2 lies 34 bytes
                    // in, at 0xE7DC.
                    std::uint16_t const from =
                        read_colour(rom.image, kShimmerSets + 10 * k + 2 * j);
                    c.rom_cycles[k][j] = from;
                    // A [cycle] line wins over a [palette] line for the same pixel, and the ROM's
                    // colour is the last resort. Colour j of a set belongs to pixel j + 2, stored
                    // at index j + 1.
                    c.new_cycles[k][j] = mod.cycle_set[k]        ? mod.cycles[k][j]
                                         : mod.colour_set[j + 1] ? mod.colours[j + 1]
                                                                 : from;
                }
            }
        }
        chars.push_back(c);
    }
}

// Tries to recognise character c in the slot at base and writes its new colours to output. It
// reads last_palette, so display must have filled both arrays first. False means no match, with
// output unchanged.
bool CharacterPalettes::substitute(Char const& c, int base) {
    // The highest index touched is base + 129 + 17, that is base + 146. For the base 0x24 this is
    // 182.
    if (base < 0 || base + 146 >= 256) return false;
    std::array<std::uint16_t, 18> shown{};
    for (int i = 0; i < 18; ++i) shown[i] = last_palette[base + 1 + i] & 0x7FFF;
    Fade fade;
    std::array<std::uint16_t, 18> reference{};
    std::array<std::uint16_t, 18> replacement{};
    bool found = false;
    // The passes below cycle_count each put one shimmer set over pixels 2 to 6; the last pass
    // tests the plain colours. With a cycle_count of 0 the plain pass is the only one. The first
    // match ends the search and leaves its replacement and fade in place.
    for (int k = 0; k <= c.cycle_count && !found; ++k) {
        reference = c.rom_colours;
        replacement = c.new_colours;
        if (k < c.cycle_count) {
            for (int j = 0; j < 5; ++j) {
                reference[1 + j] = c.rom_cycles[k][j];
                replacement[1 + j] = c.new_cycles[k][j];
            }
        }
        found = match_fade(shown.data(), reference.data(), 18, &fade);
    }
    if (!found) return false;
    for (int i = 0; i < 18; ++i) {
        std::uint16_t const colour = apply_fade(replacement[i], fade);
        std::uint16_t const entry = last_palette[base + 1 + i];
        output[base + 1 + i] = static_cast<std::uint16_t>(colour | (entry & 0x8000));
        // A second copy of the colours lies 128 entries higher. It is changed entry by entry, and
        // just where it still shows the same colour as the slot; a differing entry stays as the
        // game set it. Each entry keeps its own bit 15.
        std::uint16_t const copy = last_palette[base + 129 + i];
        if ((copy & 0x7FFF) == (entry & 0x7FFF)) {
            output[base + 129 + i] = static_cast<std::uint16_t>(colour | (copy & 0x8000));
        }
    }
    return true;
}

// Returns the palette to show: the caller's own pointer when nothing changes, else output, which
// the next call with new input overwrites. slots holds each character's palette base, indexed by
// id.
std::uint16_t const* CharacterPalettes::display(std::uint16_t const* palette,
                                                std::uint8_t const* slots) {
    // With the same palette and slots as last time the earlier answer still holds, which saves the
    // matching.
    if (cached && std::memcmp(last_palette.data(), palette, sizeof last_palette) == 0 &&
        std::memcmp(last_slots.data(), slots, last_slots.size()) == 0) {
        return changed ? output.data() : palette;
    }
    std::memcpy(last_palette.data(), palette, sizeof last_palette);
    std::memcpy(output.data(), palette, sizeof output);
    std::memcpy(last_slots.data(), slots, last_slots.size());
    cached = true;
    for (int base : kSlotBases) {
        bool done = false;
        // Characters that the slots array places at this base are tried first.
        for (Char const& c : chars) {
            if (slots[c.id] == base && substitute(c, base)) {
                done = true;
                break;
            }
        }
        if (done || chars.empty()) continue;
        bool black = true;
        // An all-black slot matches any character, since match_fade explains black with a step of
        // 31, so it cannot tell who is there and is left alone.
        for (int i = 0; i < 18; ++i) black = black && (palette[base + 1 + i] & 0x7FFF) == 0;
        if (black) continue;
        // The slots array named no character that fits, so the others are tried by their colours
        // alone. Those already tried are passed over.
        for (Char const& c : chars) {
            if (slots[c.id] != base && substitute(c, base)) break;
        }
    }
    // A match can still produce the same colours, for instance when everything is faded to black,
    // so the result is compared instead of counting matches.
    changed = std::memcmp(output.data(), palette, sizeof output) != 0;
    return changed ? output.data() : palette;
}

}  // namespace quarvel
