/*
 * Turns a mods folder into a prioritised list of packs and tells which content folders and patch
 * files the enabled ones supply. discover() builds the list from disk, arrange() applies the saved
 * Order to it, and with_builtins() then appends the built-in mods; it has to come after arrange(),
 * which would otherwise set their on/off state from `disabled`. move() and set_enabled() change
 * the list and the Order together, so both must belong to the same arrangement. Lists run highest
 * priority first, while folders() and patch_files() return lowest first. Disk errors mostly read
 * as "not there" instead of throwing.
 */
#include "runtime/mod_packs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/build_config.h"
#include "runtime/file_io.h"
#include "runtime/trim.h"

namespace quarvel::mod_packs {

namespace fs = std::filesystem;

namespace {

// Also the key kept in Order::builtin_on, so a changed text would no longer match a choice already
// saved.
constexpr char kBuiltinFormsId[] = "sorvane_forms";
constexpr char kBuiltinFormsDescription[] =
    "With all six Sorvane Rings and 50 rings, press jump again in the air: both characters turn "
    "into their Sorvane Forms, invincible and with speed shoes, losing a ring a second.\nAwards "
    "and speedrun bests are paused while it is on, and it is off in TIME ATTACK.";

// ASCII letters only and independent of the locale; bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The entry's type, following a symbolic link, as the listing reports it when
// it does; false on any error.
bool entry_is(fs::directory_entry const& entry, fs::file_type type) {
    std::error_code ec;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return false;
    // The first query describes the link itself, so only links and entries of undetermined type
    // need the second one, which follows the link. A dangling link matches neither a regular file
    // nor a directory.
    if (status.type() == fs::file_type::symlink || status.type() == fs::file_type::unknown ||
        status.type() == fs::file_type::none) {
        status = entry.status(ec);
        if (ec) return false;
    }
    return status.type() == type;
}

// The error_code overload makes a missing or inaccessible path read as false instead of throwing.
bool is_directory_path(std::string const& path) {
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

std::string with_slash(std::string path) {
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    return path;
}

// The entries of a folder, one level; an error ends the listing quietly with
// what was read so far.
template <typename Visit>
void for_each_entry(std::string const& folder, Visit visit) {
    // `visit` returns true to go on and false to stop. The order of entries is unspecified, so
    // callers that need a stable order sort afterwards.
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return;
    // increment(ec) is used because ++ would throw on a read error.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        if (!visit(*it)) return;
        if (ec) return;
    }
}

// Whether a kind folder directly holds a file a loader would use.
bool has_content(std::string const& folder) {
    bool found = false;
    for_each_entry(folder, [&](fs::directory_entry const& entry) {
        std::string const name = lower(entry.path().filename().string());
        // Returning true here means "keep looking": a readme, in any letter case, or a hidden file
        // does not make a folder count as filled.
        if (name == "readme.txt" || name.empty() || name[0] == '.') return true;
        // Sub-folders do not count either, whatever they hold.
        if (!entry_is(entry, fs::file_type::regular)) return true;
        found = true;
        return false;
    });
    return found;
}

// A name that the [Mods] lists of the settings file could not hold: they are
// comma-separated and one line each.
bool unfit_for_lists(std::string const& name) {
    for (char const c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test,
        // rejecting every non-ASCII name; the cast prevents that.
        auto const byte = static_cast<unsigned char>(c);
        if (c == ',' || byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// discover() uses this to keep the loose kind folders, in any letter case, from being listed as
// packs themselves.
bool is_kind_name(std::string const& name) {
    std::string const lowered = lower(name);
    for (char const* kind : kKinds) {
        if (lowered == lower(kind)) return true;
    }
    return false;
}

// Reads mod.ini whole when it is a regular file small enough; false with a
// warning otherwise.
bool read_info_file(std::string const& path, std::string const& label, std::string& text,
                    std::vector<std::string>* warnings) {
    text.clear();
    ReadResult const read = read_regular_text(path, kMaxInfoBytes, text);
    // The result only decides whether parse_info runs; the pack stays listed either way, because
    // has_info is set before the read.
    switch (read.status) {
        case ReadStatus::Done: return true;
        case ReadStatus::Missing:
        case ReadStatus::CannotOpen:
        case ReadStatus::ReadFailed: return true;  // an unreadable file reads as empty
        case ReadStatus::NotRegular:
        case ReadStatus::TooLarge: break;
    }
    if (warnings) warnings->push_back(label + ": " + read.reason + ", not read");
    return false;
}

// Bytes of a valid UTF-8 character at `at` that is not a control character
// (C0, DEL or C1); 0 for anything else.
std::size_t printable_at(std::string const& text, std::size_t at) {
    // `at` must be below text.size(); the lead byte is read without a check.
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(at);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // both fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // A character cut off by the end of the text is refused here, which keeps the loop below
    // inside the string.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9, a printable character of length 2.
        code = code << 6 | (byte(at + i) & 0x3Fu);
    }
    // A value that fits a shorter form is overlong: E0 9F BF decodes to 0x7FF, which two bytes can
    // hold.
    bool const overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    bool const surrogate = code >= 0xD800 && code <= 0xDFFF;
    // ASCII has returned already, so `code < 0xA0` catches the C1 controls: C2 85 decodes to 0x85
    // and is refused.
    if (overlong || surrogate || code > 0x10FFFF || code < 0xA0) return 0;
    return length;
}

}  // namespace

std::string shown(std::string const& text) {
    constexpr std::size_t kMaxShown = 64;
    std::string out;
    bool cut = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t const length = printable_at(text, at);
        // A refused byte is replaced alone and decoding resumes at the next one, so E0 80 80 comes
        // out as three '?'.
        std::size_t const taken = length == 0 ? 1 : length;
        // The limit counts output bytes before the dots. With 63 written, a two-byte character
        // would make 65, so the whole character is left out; a text of exactly 64 is not cut.
        if (out.size() + taken > kMaxShown) {
            cut = true;
            break;
        }
        if (length == 0) {
            out += '?';
        } else {
            out.append(text, at, length);
        }
        at += taken;
    }
    if (cut) out += "...";
    return out;
}

namespace {

void warn_line(std::vector<std::string>* warnings, std::string const& label, int line,
               std::string const& message) {
    if (warnings) warnings->push_back(label + ":" + std::to_string(line) + ": " + message);
}

std::string expand_newlines(std::string const& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Only a backslash followed by 'n' is special. Other backslashes, including one at the
        // very end, are kept as they are.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The numbers of a version text, read as compare_versions describes.
std::vector<std::int32_t> version_numbers(std::string const& text) {
    // Reading stops at the first thing that is not a number or a dot before one: "v1.2-beta" gives
    // 1, 2, and a text without leading digits gives no numbers.
    std::vector<std::int32_t> numbers;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == 'v' || text[i] == 'V')) ++i;
    auto is_digit = [&](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    while (is_digit(i)) {
        std::int32_t value = 0;
        while (is_digit(i)) {
            // With value 214748364, digit 7 still fits and gives INT32_MAX exactly, while for
            // digit 8 the limit is 214748363 and the value saturates. Once there, further digits
            // leave it unchanged.
            std::int32_t const digit = text[i] - '0';
            // A long run of digits saturates instead of overflowing.
            value = value > (INT32_MAX - digit) / 10 ? INT32_MAX : value * 10 + digit;
            ++i;
        }
        numbers.push_back(value);
        // The dot is consumed only when a digit follows, so "1." and "1..2" both end after the 1.
        if (i < text.size() && text[i] == '.' && is_digit(i + 1)) {
            ++i;
        } else {
            break;
        }
    }
    return numbers;
}

// Only these packs have a place in Order::order and Order::disabled; loose files and built-ins
// keep their state elsewhere in Order.
bool is_real(Pack const& pack) { return !pack.loose && !pack.builtin; }

}  // namespace

bool Pack::has(char const* kind) const {
    if (kind == nullptr) return false;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        // Case matters here, unlike in find_kind, so callers pass the spelling used in kKinds.
        if (std::strcmp(kind, kKinds[i]) == 0) return kinds[i];
    }
    return false;
}

std::string Pack::title() const {
    if (loose) return "Loose files";
    // discover() fills an empty name with the folder name, so the last fallback serves packs built
    // in other ways.
    if (!info.name.empty()) return info.name;
    return folder;
}

std::vector<std::string> split_list(std::string const& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // `<=` allows one last, empty piece when the text is empty or ends in a comma; it is dropped
    // below. With no comma left, start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = trim(text.substr(start, comma - start));
        if (!item.empty()) items.push_back(std::move(item));
        start = comma + 1;
    }
    return items;
}

std::string join_list(std::vector<std::string> const& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) joined += ", ";
        joined += items[i];
    }
    return joined;
}

int compare_versions(std::string const& a, std::string const& b) {
    std::vector<std::int32_t> const x = version_numbers(a);
    std::vector<std::int32_t> const y = version_numbers(b);
    std::size_t const length = std::max(x.size(), y.size());
    for (std::size_t i = 0; i < length; ++i) {
        // Missing numbers count as 0, so "1.2" equals "1.2.0". Parts compare as numbers, so "1.10"
        // is later than "1.9".
        std::int32_t const p = i < x.size() ? x[i] : 0;
        std::int32_t const q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q ? 1 : -1;
    }
    return 0;
}

std::string find_kind(std::string const& folder, std::string const& kind) {
    std::string const base = with_slash(folder);
    std::string const exact = base + kind;
    // The exact name wins even if another spelling is present, and saves listing the folder.
    if (is_directory_path(exact)) return exact;
    std::string const wanted = lower(kind);
    std::string found;
    for_each_entry(folder, [&](fs::directory_entry const& entry) {
        if (!entry_is(entry, fs::file_type::directory)) return true;
        std::string const name = entry.path().filename().string();
        if (lower(name) != wanted) return true;
        // Keeps the spelling found on disk, so the path also opens on a case-sensitive file
        // system. If several names differ only in case, the listing order picks one.
        found = base + name;
        return false;
    });
    return found;
}

void scan_kinds(Pack& pack) {
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        std::string const folder = find_kind(pack.path, kKinds[i]);
        // False both for an absent kind folder and for one without usable files; discover() calls
        // find_kind again to tell the two apart.
        pack.kinds[i] = !folder.empty() && has_content(folder);
    }
}

std::vector<std::string> folders(std::vector<Pack> const& packs, char const* kind) {
    std::vector<std::string> result;
    // Walks backwards because the list starts with the highest priority: packs A, B give B's
    // folder, then A's.
    for (auto it = packs.rbegin(); it != packs.rend(); ++it) {
        // has() is false for built-ins, so their empty path is never looked up.
        if (!it->enabled || !it->has(kind)) continue;
        // Looked up again: a folder removed since the scan is passed over.
        std::string folder = find_kind(it->path, kind);
        if (!folder.empty()) result.push_back(std::move(folder));
    }
    return result;
}

void parse_info(std::string const& text, Info& info, std::string const& label,
                std::vector<std::string>* warnings) {
    std::size_t pos = 0;
    // Left in place, a UTF-8 byte order mark would become part of the first key or section name.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    int line_number = 0;
    // Starts true so that keys placed before any section header are read too.
    bool reading = true;
    int descriptions = 0;
    // `<=` covers a last line without a line feed; after a final line feed it only yields one more
    // empty line, which is skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string const line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++line_number;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string const section = lower(trim(line.substr(1, line.size() - 2)));
            // Lines of any other section are then passed over without further warnings until a
            // [Mod] header appears.
            reading = section == "mod";
            if (!reading) warn_line(warnings, label, line_number, "only a [Mod] section is read");
            continue;
        }
        if (!reading) continue;
        // Splits at the first '=', so a value such as a link may contain more of them.
        std::size_t const equals = line.find('=');
        if (equals == std::string::npos) {
            warn_line(warnings, label, line_number, "expected key = value");
            continue;
        }
        std::string const key = lower(trim(line.substr(0, equals)));
        std::string value = trim(line.substr(equals + 1));
        // Removes one pair of quotes after trimming, so blanks inside the quotes survive. The size
        // check stops a lone quote from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key == "name" || key == "title") {
            info.name = value;
        } else if (key == "author" || key == "authors") {
            info.author = value;
        } else if (key == "version") {
            info.version = value;
        } else if (key == "description") {
            // Repeated description lines add up, joined by line breaks; for the other keys the
            // last line wins.
            if (descriptions++ > 0) info.description += '\n';
            info.description += expand_newlines(value);
        } else if (key == "url" || key == "link" || key == "website") {
            info.link = value;
        } else if (key == "preview" || key == "image") {
            info.preview = value;
        } else if (key == "requires" || key == "min_version" || key == "game_version") {
            info.min_version = value;
        } else {
            warn_line(warnings, label, line_number, "unknown key '" + shown(key) + "'");
        }
    }
}

std::vector<Pack> discover(std::string const& root_text, std::string const& version,
                           std::vector<std::string>* warnings) {
    std::string const root = with_slash(root_text);
    Pack loose;
    loose.path = root;
    loose.loose = true;
    loose.enabled = true;
    scan_kinds(loose);

    std::vector<Pack> packs;
    for_each_entry(root, [&](fs::directory_entry const& entry) {
        // Links to directories are accepted as packs, since entry_is follows them.
        if (!entry_is(entry, fs::file_type::directory)) return true;
        std::string const name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') return true;
        if (is_kind_name(name)) return true;
        if (unfit_for_lists(name)) {
            if (warnings) {
                warnings->push_back(shown(name) +
                                    ": a pack folder's name cannot hold a comma or a control "
                                    "character");
            }
            return true;
        }
        Pack pack;
        pack.folder = name;
        pack.path = with_slash(root + name);
        pack.enabled = true;
        std::string const ini = pack.path + "mod.ini";
        std::error_code ec;
        // Records that the file exists, not that it was read: a pack with an oversized mod.ini is
        // still a pack.
        pack.has_info = fs::is_regular_file(fs::path(ini), ec);
        if (pack.has_info) {
            std::string const label = shown(name) + "/mod.ini";
            std::string text;
            if (read_info_file(ini, label, text, warnings))
                parse_info(text, pack.info, label, warnings);
        }
        scan_kinds(pack);
        bool any_kind = false;
        // Asks for the folders instead of using pack.kinds, so a pack whose kind folders are still
        // empty is listed, with its flags false.
        for (char const* kind : kKinds) {
            if (!find_kind(pack.path, kind).empty()) {
                any_kind = true;
                break;
            }
        }
        if (!any_kind && !pack.has_info) {
            if (warnings) {
                warnings->push_back(shown(name) +
                                    ": not a mod pack (no mod.ini, and none of Textures, "
                                    "Characters, Music, Patches or Touch in it)");
            }
            return true;
        }
        if (pack.info.name.empty()) pack.info.name = name;
        // Being outdated only sets the flag and warns; the pack stays listed and enabled. A pack
        // wanting "2.0" is outdated for "1.9.3", but not for "2" or "2.0".
        if (!pack.info.min_version.empty() &&
            compare_versions(pack.info.min_version, version) == 1) {
            pack.outdated = true;
            if (warnings) {
                warnings->push_back(shown(name) + ": made for version " +
                                    shown(pack.info.min_version) + " or later (this is " + version +
                                    "); it may not work");
            }
        }
        packs.push_back(std::move(pack));
        return true;
    });
    // std::string compares its bytes as unsigned values, a prefix first.
    std::sort(packs.begin(), packs.end(),
              [](Pack const& a, Pack const& b) { return a.folder < b.folder; });
    // Drum samples alone do not list the loose files.
    bool const loose_listed =
        loose.kinds[0] || loose.kinds[1] || loose.kinds[2] || loose.kinds[3] || loose.kinds[4];
    // The front is the highest priority, so folders() returns the loose files' folders last.
    if (loose_listed) packs.insert(packs.begin(), std::move(loose));
    return packs;
}

std::vector<Pack> builtins() {
    Pack forms;
    forms.folder = kBuiltinFormsId;
    forms.info.name = "Sorvane Forms";
    forms.info.author = build::kUpdateOwner;
    forms.info.description = kBuiltinFormsDescription;
    forms.info.link = build::kUpdatePage;
    // path and kinds keep their empty defaults, so a built-in contributes nothing to folders() or
    // patch_files().
    forms.builtin = true;
    forms.has_info = true;
    forms.enabled = true;
    return {forms};
}

std::vector<Pack> with_builtins(std::vector<Pack> packs, Order const& order) {
    for (Pack& pack : builtins()) {
        // Built-ins are off unless named in the order, whereas real packs are on unless named in
        // `disabled`.
        pack.enabled = order.builtin_on.count(pack.folder) != 0;
        packs.push_back(std::move(pack));
    }
    return packs;
}

std::vector<Pack> arrange(std::vector<Pack> packs, Order const& order) {
    // Marks packs already placed, so that a name repeated in the saved order cannot add a pack
    // twice.
    std::vector<bool> taken(packs.size(), false);
    std::vector<Pack> result;
    result.reserve(packs.size());
    for (std::size_t i = 0; i < packs.size(); ++i) {
        if (!packs[i].loose) continue;
        result.push_back(packs[i]);
        taken[i] = true;
    }
    // Names without a matching pack are simply passed over. Packs loose, a, b, c with the saved
    // order c, x, a come out as loose, c, a, b.
    for (std::string const& name : order.order) {
        for (std::size_t i = 0; i < packs.size(); ++i) {
            if (taken[i] || packs[i].folder != name) continue;
            result.push_back(packs[i]);
            taken[i] = true;
        }
    }
    // Packs the order does not name yet, such as newly added ones, go last in their incoming order
    // and so get the lowest priority.
    for (std::size_t i = 0; i < packs.size(); ++i) {
        if (!taken[i]) result.push_back(packs[i]);
    }
    for (Pack& pack : result) {
        pack.enabled = pack.loose ? order.loose_files : order.disabled.count(pack.folder) == 0;
    }
    return result;
}

void remember(Order& order, std::vector<Pack> const& packs) {
    std::vector<std::string> names;
    for (Pack const& pack : packs) {
        if (is_real(pack)) names.push_back(pack.folder);
    }
    // Keeps absent packs behind the present ones: list b, a with the old order a, x, b gives b, a,
    // x. The search also drops repeats.
    for (std::string const& name : order.order) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    order.order = std::move(names);
}

bool move(Order& order, std::vector<Pack>& packs, std::uint64_t index, int step) {
    if (index >= packs.size() || !is_real(packs[index])) return false;
    if (step != -1 && step != 1) return false;
    // Without this check, index - 1 would wrap around, since the index is unsigned.
    if (step == -1 && index == 0) return false;
    std::uint64_t const target = step == -1 ? index - 1 : index + 1;
    // The neighbour must be a real pack too, so no move can cross the loose files at the top or
    // the built-ins at the end.
    if (target >= packs.size() || !is_real(packs[target])) return false;
    std::swap(packs[index], packs[target]);
    remember(order, packs);
    return true;
}

void set_enabled(Order& order, std::vector<Pack>& packs, std::uint64_t index, bool on) {
    if (index >= packs.size()) return;
    Pack& pack = packs[index];
    pack.enabled = on;
    if (pack.builtin) {
        if (on)
            order.builtin_on.insert(pack.folder);
        else
            order.builtin_on.erase(pack.folder);
        // Returns before remember(), because a built-in has no place in the saved order.
        return;
    }
    if (pack.loose) {
        order.loose_files = on;
    } else if (on) {
        order.disabled.erase(pack.folder);
    } else {
        order.disabled.insert(pack.folder);
    }
    // Also saves the positions as they stand now, so a pack that was only placed by default gets a
    // fixed place in the order.
    remember(order, packs);
}

std::vector<std::string> patch_files(std::string const& folder) {
    std::vector<std::string> files;
    for_each_entry(folder, [&](fs::directory_entry const& entry) {
        if (!entry_is(entry, fs::file_type::regular)) return true;
        std::string const name = entry.path().filename().string();
        std::size_t const dot = name.rfind('.');
        // A name that is only a dot and an extension, such as ".ips", counts as a hidden file, not
        // a patch.
        if (dot == std::string::npos || dot == 0) return true;
        std::string const extension = lower(name.substr(dot));
        if (extension == ".ips" || extension == ".bps") files.push_back(entry.path().string());
        return true;
    });
    // Makes the order independent of the listing. Comparison is by byte, so "B.ips" comes before
    // "a.ips".
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> patch_files(std::vector<Pack> const& packs) {
    std::vector<std::string> files;
    // Files are sorted within each pack only; sorting the combined list would lose the priority
    // order that folders() gives.
    for (std::string const& folder : folders(packs, "Patches")) {
        std::vector<std::string> const more = patch_files(folder);
        files.insert(files.end(), more.begin(), more.end());
    }
    return files;
}

}  // namespace quarvel::mod_packs
