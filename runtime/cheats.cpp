/*
 * Turns cheats into lists of single-byte writes and carries those lists out on the machine's work
 * RAM. The built-in table and the code parser both produce the same Write records, so apply needs
 * no knowledge of where a write came from. Parsing only fills a caller's list; the machine changes
 * when apply runs.
 */
#include "runtime/cheats.h"

#include <algorithm>
#include <cctype>

#include "runtime/system.h"

namespace quarvel::cheats {

std::vector<Cheat> const& builtin() {
    static std::vector<Cheat> const kCheats = {
        // The ring count is the word at FFE008.
        {"rings", "99 RINGS", "the ring count stays at 99", {{0xE008, 0x00, 0}, {0xE009, 0x63, 0}}},
        {"speed",
         "SPEED SHOES",
         "both characters keep speed shoes",
         {{0xADFC, 0x01, 0}, {0xAEBC, 0x01, 0}}},
        // The count of special stages won; a higher count stays.
        {"sorvanerings",
         "ALL SORVANE RINGS",
         "you hold all six Sorvane Rings",
         {{0xE01B, 0x06, 1}}},
    };
    return kCheats;
}

namespace {

bool separator(char c) {
    return c == '+' || c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a run of hexadecimal digits from `at`; returns how many there were.
std::size_t read_hex(std::string const& text, std::size_t& at, std::uint32_t& value) {
    std::size_t count = 0;
    value = 0;
    while (at < text.size() && hex_digit(text[at]) >= 0) {
        // More digits than any code holds make it bad anyway; keep the value small.
        if (count < 8) value = value << 4 | static_cast<std::uint32_t>(hex_digit(text[at]));
        ++count;
        ++at;
    }
    return count;
}

}  // namespace

bool parse_codes(std::string const& text, std::vector<Write>& out) {
    std::size_t at = 0;
    while (at < text.size() && separator(text[at])) ++at;
    if (at == text.size()) return false;
    // Collected apart from `out`, so a bad code after good ones leaves the caller's list as it
    // was.
    std::vector<Write> writes;
    while (at < text.size()) {
        std::uint32_t address = 0;
        // Six digits starting with FF keep the address in work RAM, so the low 16 bits are the
        // whole offset.
        if (read_hex(text, at, address) != 6 || (address >> 16) != 0xFF) return false;
        if (at == text.size() || text[at] != ':') return false;
        ++at;
        std::uint32_t data = 0;
        // Takes every adjoining hex digit, so codes run together fail: "63FFADFC" counts eight
        // digits, neither 2 nor 4.
        std::size_t const digits = read_hex(text, at, data);
        auto const offset = static_cast<std::uint16_t>(address & 0xFFFF);
        if (digits == 2) {
            writes.push_back({offset, static_cast<std::uint8_t>(data), 0});
        } else if (digits == 4) {
            // High byte first, as the 68000 stores words: FFE008:0063 puts 0x00 at 0xE008 and 0x63
            // at 0xE009.
            writes.push_back({offset, static_cast<std::uint8_t>(data >> 8), 0});
            writes.push_back(
                {static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(data), 0});
        } else {
            return false;
        }
        while (at < text.size() && separator(text[at])) ++at;
    }
    out.insert(out.end(), writes.begin(), writes.end());
    return true;
}

void apply(Machine& machine, std::vector<Write> const& writes) {
    for (Write const& write : writes) {
        std::uint8_t& byte = machine.work_ram[write.offset];
        // With at_least set and value 6, a byte of 4 becomes 6 and a byte of 7 stays.
        byte = write.at_least != 0 ? std::max(byte, write.value) : write.value;
    }
}

}  // namespace quarvel::cheats
