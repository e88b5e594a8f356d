/*
 * Writes a stage request into the game's work RAM, reads place and character names out of the ROM
 * and formats frame counts as time text. The name readers scan bytes only below rom_size and use
 * the built-in tables for an entry they cannot read, so each result keeps its table's length and
 * numbering. The RAM writer trusts its numbers: `valid` must have accepted the request first.
 */
#include "runtime/stage_select.h"

#include <algorithm>
#include <cstdio>

#include "runtime/rom.h"
#include "runtime/system.h"

namespace quarvel::stage_select {
namespace {

// A table of signed 16-bit big-endian offsets, each counted from the address of its own entry.
constexpr std::size_t kCharacterOffsets = 0x77254;
// Names stored in place as fixed-size records, so they need no offset table.
constexpr std::size_t kPlaceRecords = 0x7739E;
constexpr std::size_t kPlaceRecordBytes = 21;
constexpr std::size_t kLongestName = 30;

void put16(Machine& machine, std::uint32_t address, std::uint16_t value) {
    set_ram16(machine, address, value);
}

void put8(Machine& machine, std::uint32_t address, std::uint8_t value) {
    set_ram8(machine, address, value);
}

bool printable(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }

void trim_blanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

// Printable bytes from `start` until a zero byte, `end`, a byte that is not
// printable or more than `longest` bytes; `ended` says whether a zero byte
// ended it. Trailing blanks are cut.
std::string read_name(std::vector<std::uint8_t> const& image, std::size_t start, std::size_t end,
                      std::size_t longest, bool& ended) {
    std::string name;
    ended = false;
    // The bound is `<=` so that a name of exactly `longest` bytes still gets its closing zero
    // read; with 30 allowed, a 31st printable byte ends the loop with `ended` false. A start at or
    // past `end` gives an empty, unended name.
    for (std::size_t at = start; at < end && name.size() <= longest; ++at) {
        std::uint8_t const c = image[at];
        if (c == 0) {
            ended = true;
            break;
        }
        if (!printable(c)) break;
        name.push_back(static_cast<char>(c));
    }
    trim_blanks(name);
    return name;
}

}  // namespace

void apply(Machine& machine, Request const& request) {
    // Character numbers go into RAM multiplied by four: leader 2 is stored as 8.
    std::uint16_t const leader4 = static_cast<std::uint16_t>(request.leader * 4);
    put16(machine, 0xFFE01C, 0xFFFF);
    put16(machine, 0xFFFBC0, request.place);
    put16(machine, 0xFFDFF4, request.level);
    put16(machine, 0xFFDFF6, request.time);
    put16(machine, 0xFFE038, leader4);
    put16(machine, 0xFFDFE6, 0xFFFF);
    put16(machine, 0xFFE03A, static_cast<std::uint16_t>(request.partner * 4));
    put8(machine, 0xFFE04C, 0);
    put8(machine, 0xFFE05C, request.second_player ? 0x10 : 0xFE);
    // This path leaves the place word at 0xFFDFF2 alone; only ordinary stages, further down, write
    // it.
    if (request.place == 8) {
        put16(machine, 0xFFDFDE, 0x0028);
        put16(machine, 0xFFE01A, 0);
        put16(machine, 0xFFDFE0, 0);
        return;
    }
    if (request.place == 9 || request.place == 10) {
        put16(machine, 0xFFE048, leader4);
        // The special stage's number is its level.
        if (request.place == 10) put16(machine, 0xFFE01A, request.level);
        // The bonus and special stages start with 200 in the rings word.
        put16(machine, 0xFFE008, 200);
        put16(machine, 0xFFDFDE, request.place == 10 ? 0x0020 : 0x0050);
        return;
    }
    put16(machine, 0xFFDFF2, request.place);
    if (request.place == 7 && request.level == 1) {
        // The hub with every attraction cleared.
        for (std::uint32_t at = 0xFFDFFE; at <= 0xFFE002; ++at) put8(machine, at, 6);
        put8(machine, 0xFFE003, 0);
        // Replaces the level 1 written above, so it must stay after the common writes. A request
        // for level 0 of the same place leaves the attraction bytes as they are.
        put16(machine, 0xFFDFF4, 0);
    }
    put16(machine, 0xFFDFDE, 0x0018);
}

std::size_t rom_size(Rom const& rom) {
    // The smaller of the two keeps every index below this size inside the image, even if the
    // recorded length is larger.
    return static_cast<std::size_t>(std::min<std::uint64_t>(rom.length, rom.image.size()));
}

std::vector<std::string> character_names(Rom const& rom) {
    std::vector<std::uint8_t> const& image = rom.image;
    std::size_t const size = rom_size(rom);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < kCharacters.size(); ++k) {
        std::string const builtin = kCharacters[k];
        std::size_t const entry = kCharacterOffsets + 2 * k;
        if (size < entry + 2) {
            names.push_back(builtin);
            continue;
        }
        auto const relative = static_cast<std::int16_t>(image[entry] << 8 | image[entry + 1]);
        // Unsigned wrap-around makes backward offsets work: entry 0x77254 with offset 0xFFF0 (-16)
        // gives 0x77244. An offset reaching below address 0 wraps to a huge value and fails the
        // size test that follows.
        std::uint32_t const start =
            static_cast<std::uint32_t>(entry) + static_cast<std::uint32_t>(relative);
        if (start >= size) {
            names.push_back(builtin);
            continue;
        }
        bool ended = false;
        std::string name = read_name(image, start, size, kLongestName, ended);
        // An empty name that ended properly is kept here, unlike in place_names.
        if (!ended || name.size() > kLongestName) name = builtin;
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> place_names(Rom const& rom) {
    std::vector<std::uint8_t> const& image = rom.image;
    std::size_t const size = rom_size(rom);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < kPlaces.size(); ++k) {
        std::string const builtin = kPlaces[k].name;
        std::size_t const record = kPlaceRecords + kPlaceRecordBytes * k;
        bool ended = false;
        // The record's end bounds the scan, so a name without a closing zero cannot run into the
        // next record; it counts as unended and the built-in name is used.
        std::string const name = read_name(
            image, record, std::min(size, record + kPlaceRecordBytes), kPlaceRecordBytes, ended);
        names.push_back(ended && !name.empty() ? name : builtin);
    }
    return names;
}

bool is_placeholder_name(std::string const& name) {
    return name.find_first_not_of('*') == std::string::npos;
}

std::string format_time(int frames) {
    // The game counts its time at 60 frames a second.
    long long const f = frames - 6 < 0 ? 0 : static_cast<long long>(frames) - 6;
    // Six frames have already been taken off, with 0 as the floor. For 3729 frames, f is 3723 and
    // this is 6205, which prints as 1'02"05.
    long long const hundredths = f * 100 / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%lld'%02lld\"%02lld", f / 3600, (hundredths / 100) % 60,
                  hundredths % 100);
    return text;
}

}  // namespace quarvel::stage_select
