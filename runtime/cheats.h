#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

struct Machine;

namespace cheats {

// One byte write into 68000 work RAM before a frame.
struct Write {
    std::uint16_t offset = 0;  // 68000 address minus 0xFF0000
    std::uint8_t value = 0;
    std::uint8_t at_least = 0;  // 1: keep the larger of the current byte and `value`
};

// A built-in cheat; `id` is the lower-case name kept in the settings.
struct Cheat {
    std::string id;
    std::string title;
    std::string description;
    std::vector<Write> writes;
};

// The three built-in cheats, in menu order.
[[nodiscard]] std::vector<Cheat> const& builtin();

// Reads Action Replay codes ("FFE009:63 + FFADFC:01"); on success appends
// their writes to `out` in text order. False, appending nothing, for a text
// without codes or with any bad code.
[[nodiscard]] bool parse_codes(std::string const& text, std::vector<Write>& out);
// Performs the writes on the machine's work RAM, in list order.
void apply(Machine& machine, std::vector<Write> const& writes);

}  // namespace cheats
}  // namespace quarvel
