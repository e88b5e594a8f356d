#pragma once
// Character files: a small INI-style text per playable character that
// recolours its sprites and changes its movement values, and the ROM edits
// those movement values become.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/rom.h"

namespace quarvel {

namespace characters {

inline constexpr int kCharacterCount = 8;
// File stem per character id; character 1 shares Torrin's art and has none.
inline constexpr char const* kFileNames[kCharacterCount] = {"torrin", nullptr,  "tarrows", "zellet",
                                                            "gorrum", "pilkat", "drumlo",  "nyxel"};

// One settable field of a character's 74-byte movement record (big-endian).
struct StatField {
    char const* name;     // the lower-case key
    std::uint8_t offset;  // byte offset in the record
    std::uint8_t width;   // 1, 2 or 4 bytes
};

inline constexpr int kStatFieldCount = 20;
inline constexpr std::uint32_t kStatRecordBytes = 74;
inline constexpr StatField kStatFields[kStatFieldCount] = {
    {"abilities_a", 1, 1},     {"abilities_b", 2, 1},         {"speed_cap", 4, 2},
    {"acceleration", 6, 2},    {"deceleration", 8, 2},        {"gravity", 10, 4},
    {"throw_speed", 16, 2},    {"tether_reach", 18, 2},       {"jump_release", 20, 2},
    {"jump", 22, 2},           {"spin_dash_min", 24, 2},      {"spin_dash_max", 26, 2},
    {"spin_dash_step", 28, 2}, {"wall_cling_time", 30, 2},    {"wall_jump_speed", 32, 2},
    {"glide_speed", 42, 2},    {"glide_acceleration", 44, 2}, {"glide_fall_speed", 46, 2},
    {"roll_friction", 54, 2},  {"air_dash_speed", 56, 2},
};

// The id of a file stem, compared whole without regard to case; -1 for none.
[[nodiscard]] int id_for_name(std::string const& stem);
// The row a key names, without regard to case; null for none or an empty key.
[[nodiscard]] StatField const* find_stat(std::string const& key);
// 0xRRGGBB to the nearest 32X colour (each component to (c * 31 + 127) / 255).
[[nodiscard]] constexpr std::uint16_t colour_from_rgb(std::uint32_t rgb) {
    auto level = [](std::uint32_t c) { return (c * 31 + 127) / 255; };
    return static_cast<std::uint16_t>(level((rgb >> 16) & 0xFF) | level((rgb >> 8) & 0xFF) << 5 |
                                      level(rgb & 0xFF) << 10);
}
// Up to 10 decimal digits, or "0x", "0X" or "$" and up to 8 hex digits; below 2^32.
[[nodiscard]] bool parse_number(std::string const& text, std::uint32_t& value);
// "#RRGGBB", or a hex number ("$", "0x", "0X") from 0x0000 to 0x7FFF.
[[nodiscard]] bool parse_colour(std::string const& text, std::uint16_t& colour);

}  // namespace characters

// One character file as read.
struct CharacterMod {
    struct Stat {
        characters::StatField const* field = nullptr;
        std::uint32_t value = 0;
    };

    std::int32_t id = 0;  // 0..7
    std::string path;     // UTF-8: the folder as given joined with the file name as listed
    std::array<std::uint16_t, 18> colours{};  // entry N-1: pixel value N
    std::array<bool, 18> colour_set{};
    std::array<std::array<std::uint16_t, 5>, 16> cycles{};  // shimmer sets, pixels 2..6
    std::array<bool, 16> cycle_set{};
    std::vector<Stat> stats;  // file order; a later entry for one field wins

    [[nodiscard]] bool has_palette() const;
};

// Reads a character file's text into `mod` (which the caller made fresh with
// its id and path). Warnings begin "name:line: ".
void parse_character_mod(std::string const& text, CharacterMod& mod, std::string const& name,
                         std::vector<std::string>* warnings);
// The character files of one folder, ascending id.
[[nodiscard]] std::vector<CharacterMod> load_character_mods(std::string const& folder,
                                                            std::vector<std::string>* warnings);
// At most one record per character from folders given lowest priority first:
// a later folder's file replaces the whole record.
[[nodiscard]] std::vector<CharacterMod> load_character_mods(std::vector<std::string> const& folders,
                                                            std::vector<std::string>* warnings);

// ROM offset of a character's movement record, or 0 when the table does not
// point at one inside the image.
[[nodiscard]] std::uint32_t stat_record_offset(Rom const& rom, int id);
// The ROM edits of the records' stat settings; the ROM is not changed.
[[nodiscard]] std::vector<RomEdit> stat_edits(Rom const& rom, std::vector<CharacterMod> const& mods,
                                              std::vector<std::string>* warnings);

// A uniform fade of a palette: every component lowered by `amount` (not
// below 0), or every component held to at most `amount`.
struct Fade {
    std::int32_t kind = 0;    // 0 none, 1 darkened, 2 capped
    std::int32_t amount = 0;  // 0..31
};

// True when the shown colours equal the reference colours exactly (fade
// {0, 0}) or under one uniform fade, written to `fade`; bit 15 is ignored.
[[nodiscard]] bool match_fade(std::uint16_t const* shown, std::uint16_t const* reference, int count,
                              Fade* fade);
// The colour under the fade, bit 15 cleared.
[[nodiscard]] std::uint16_t apply_fade(std::uint16_t colour, Fade const& fade);

// Recognises modded characters' colours in the 32X palette the compositor is
// about to use and hands back a copy with the new colours. Keeps a cache, so
// one object must not be called from two threads.
class CharacterPalettes {
public:
    struct Char {
        std::int32_t id = 0;
        std::array<std::uint16_t, 18> rom_colours{};  // pixel values 1..18
        std::array<std::uint16_t, 18> new_colours{};
        std::int32_t cycle_count = 0;  // 16 for the character with shimmer sets, else 0
        std::array<std::array<std::uint16_t, 5>, 16> rom_cycles{};  // pixels 2..6
        std::array<std::array<std::uint16_t, 5>, 16> new_cycles{};
    };

    CharacterPalettes(Rom const& rom, std::vector<CharacterMod> const& mods);

    // `palette` itself when no entry changes, else `output` (valid until the
    // next call). `slots` is the game's 16 slot bytes.
    [[nodiscard]] std::uint16_t const* display(std::uint16_t const* palette,
                                               std::uint8_t const* slots);
    // Writes c's new colours into the slot at `base` of `output` when the
    // slot shows its colours, plainly or under a fade.
    bool substitute(Char const& c, int base);

    std::vector<Char> chars;
    std::array<std::uint16_t, 256> last_palette{};
    std::array<std::uint8_t, 16> last_slots{};
    bool cached = false;
    bool changed = false;
    std::array<std::uint16_t, 256> output{};
};

}  // namespace quarvel
