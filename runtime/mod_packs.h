#pragma once
#include <set>
#include <string>
#include <vector>

namespace quarvel::mod_packs {

// The user's arrangement of the mod packs, by folder name, kept in the
// settings. Names are compared byte for byte.
struct Order {
    std::vector<std::string> order;    // real packs, highest priority first; may name absent packs
    std::set<std::string> disabled;    // real packs turned off
    bool loose_files = true;           // the loose kind folders of the mods folder are used
    std::set<std::string> builtin_on;  // identifiers of the built-in mods turned on

    bool operator==(Order const&) const = default;
};

// The pieces of a text between commas, each trimmed of blanks, tabs, carriage
// returns and line feeds; empty pieces dropped, order and repeats kept.
[[nodiscard]] std::vector<std::string> split_list(std::string const& text);
// The items joined with ", "; the empty text for no items.
[[nodiscard]] std::string join_list(std::vector<std::string> const& items);

}  // namespace quarvel::mod_packs
