#pragma once
// Mod packs: the folders under the mods folder, what their mod.ini says, the
// user's order and on/off choices, and where each kind of content is read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quarvel::mod_packs {

// The kinds of content a pack can hold; also the order of `Pack::kinds`.
inline constexpr std::array<char const*, 6> kKinds = {"Textures", "Characters", "Music",
                                                      "Patches",  "Touch",      "Samples"};

// What a pack's mod.ini says; every field UTF-8, empty when not given.
struct Info {
    std::string name;
    std::string author;
    std::string version;  // the pack's own version text, shown
    std::string description;
    std::string link;
    std::string preview;      // a picture's path relative to the pack folder
    std::string min_version;  // the lowest program version the pack is made for

    bool operator==(Info const&) const = default;
};

// One entry of the pack list. Lists run in priority order, highest first.
struct Pack {
    std::string folder;  // name on disk; empty for the loose files; identifier of a built-in
    std::string path;    // ends in "/"; the mods folder for the loose files; empty for a built-in
    Info info;
    bool loose = false;    // the kind folders directly inside the mods folder
    bool builtin = false;  // a change built into the program: no files, no kinds
    bool has_info = false;
    bool enabled = false;
    std::array<bool, kKinds.size()> kinds = {};  // holds usable files of kKinds[i]
    bool outdated = false;                       // min_version is later than this program

    // The flag of the kind named exactly as in kKinds; false for any other text.
    [[nodiscard]] bool has(char const* kind) const;
    // The title shown: "Loose files", else the mod.ini name, else the folder.
    [[nodiscard]] std::string title() const;
};

// The user's arrangement of the mod packs, by folder name, kept in the
// settings. Names are compared byte for byte.
struct Order {
    std::vector<std::string> order;    // real packs, highest priority first; may name absent packs
    std::set<std::string> disabled;    // real packs turned off
    bool loose_files = true;           // the loose kind folders of the mods folder are used
    std::set<std::string> builtin_on;  // identifiers of the built-in mods turned on

    bool operator==(Order const&) const = default;
};

// A text from the user's files as the log shows it: printable text of at
// most 64 bytes as it is; otherwise control bytes and invalid UTF-8 become
// '?' and more than 64 bytes are cut at a character with "...", so a bad file
// cannot put binary or terminal controls into the log.
[[nodiscard]] std::string shown(std::string const& text);

// A mod.ini larger than this is not read.
inline constexpr std::uintmax_t kMaxInfoBytes = 1024 * 1024;

// The pieces of a text between commas, each trimmed of blanks, tabs, carriage
// returns and line feeds; empty pieces dropped, order and repeats kept.
[[nodiscard]] std::vector<std::string> split_list(std::string const& text);
// The items joined with ", "; the empty text for no items.
[[nodiscard]] std::string join_list(std::vector<std::string> const& items);

// 1 when version text `a` is later than `b`, -1 when earlier, 0 when equal.
// A text is an optional 'v' or 'V' and dot-separated decimal numbers.
[[nodiscard]] int compare_versions(std::string const& a, std::string const& b);

// The sub-folder of `folder` named `kind`: the exact name when it is a
// directory, else the first directory whose name matches ignoring ASCII case;
// empty when there is none.
[[nodiscard]] std::string find_kind(std::string const& folder, std::string const& kind);
// Sets `pack.kinds` from the kind folders inside `pack.path`.
void scan_kinds(Pack& pack);
// The kind's folders of the enabled packs that hold it, lowest priority first.
[[nodiscard]] std::vector<std::string> folders(std::vector<Pack> const& packs, char const* kind);

// Reads mod.ini text into `info`; fields not named keep their values. Line
// warnings ("label:line: message") go to `warnings` when it is not null.
void parse_info(std::string const& text, Info& info, std::string const& label,
                std::vector<std::string>* warnings);
// The packs of the mods folder `root`, all enabled: the loose files first when
// they hold content, then the folder packs by name.
[[nodiscard]] std::vector<Pack> discover(std::string const& root, std::string const& version,
                                         std::vector<std::string>* warnings);
// The mods built into the program.
[[nodiscard]] std::vector<Pack> builtins();
// `packs` followed by the built-in mods, each on when the order turns it on.
[[nodiscard]] std::vector<Pack> with_builtins(std::vector<Pack> packs, Order const& order);

// `packs` in the saved order, each enabled as the order says.
[[nodiscard]] std::vector<Pack> arrange(std::vector<Pack> packs, Order const& order);
// Takes the order of the real packs back from the list; absent names stay behind.
void remember(Order& order, std::vector<Pack> const& packs);
// Moves the pack at `index` one place (step -1 up, +1 down) and remembers the
// order; false, with nothing changed, when the move is not allowed.
[[nodiscard]] bool move(Order& order, std::vector<Pack>& packs, std::uint64_t index, int step);
// Turns the pack at `index` on or off and records the choice.
void set_enabled(Order& order, std::vector<Pack>& packs, std::uint64_t index, bool on);

// The .ips and .bps files directly inside `folder`, sorted by their bytes.
[[nodiscard]] std::vector<std::string> patch_files(std::string const& folder);
// The patch files of the enabled packs, lowest priority pack first.
[[nodiscard]] std::vector<std::string> patch_files(std::vector<Pack> const& packs);

}  // namespace quarvel::mod_packs
