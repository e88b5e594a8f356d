/*
 * Turns definition text into conditions over named work-RAM variables, tests them frame by frame
 * and keeps the results as lines of a progress text. parse() fills the variables, the awards and
 * the require list; names are looked up while a condition is read, so a variable has to be defined
 * above the lines that use it. update_memory() reads all variables into one table, compares it
 * with the table of the call before and then swaps the two. Definitions must be loaded before
 * progress, because progress lines are matched to awards by id and the unlocks live inside the
 * awards.
 */
#include "runtime/achievements.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "embedded/quarvel_award_definitions.h"
#include "runtime/file_io.h"
#include "runtime/log.h"
#include "runtime/save_state.h"
#include "runtime/system.h"
#include "runtime/trim.h"

namespace quarvel {

// Bound to the embedded bytes, so both are usable before any dynamic
// initialisation has run.
std::uint8_t const* const achievements_ini = embedded::kAchievementsIni;
std::size_t const& achievements_ini_len = embedded::kAchievementsIniSize;

namespace achievements {
namespace {

// Must hold no '=': load_progress_text does not skip '#' lines, it only passes over lines without
// '='. With one, the heading would become a kept line and be written a second time by the next
// save.
constexpr char kProgressHeading[] = "# Tarrows' Quarvel Recompiled - unlocked achievements";

// ASCII only and independent of the locale; bytes outside A to Z pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view view) {
    std::string text(view);
    for (char& c : text) c = lower(c);
    return text;
}

// Whether the text, lowered, is `word` (given in lower case).
bool equals_nocase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[i]) != word[i]) return false;
    }
    return true;
}

// `prefix` has to be given in lower case, since only `text` is lowered.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// Takes a plain char, which may be negative; the C library's isspace would need a cast to unsigned
// char first.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 99 is above both bases in use, so the one test `digit_value(c) < base` refuses non-digits and
// digits too large for the base alike: 'f' gives 15, a digit in base 16 but not in base 10.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The C library's strtoul with a 32-bit result, whatever the host's long:
// leading white space, a sign, for base 16 an optional "0x", then digits. A
// value beyond 32 bits reads 4294967295; a negative one wraps as strtoul's
// does. True only when digits were read and they end the text.
bool read_u32(std::string_view text, int base, std::uint32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows. For "0xg" the 0 is read as a digit, the
    // loop stops at 'x' and the text is refused for not being read to its end.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16) {
        i += 2;
    }
    std::size_t const first = i;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && digit_value(text[i]) < base; ++i) {
        value = value * static_cast<std::uint64_t>(base) +
                static_cast<std::uint64_t>(digit_value(text[i]));
        // Before each step the value is at most 0xFFFFFFFF, so multiplying by 16 and adding a
        // digit stays far inside 64 bits.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;  // kept small so the loop cannot wrap
        }
    }
    // Trailing blanks count as unread text too, so callers pass trimmed views.
    if (i == first || i != text.size()) return false;
    if (overflow) {
        out = 0xFFFFFFFFu;
    } else {
        std::uint32_t const magnitude = static_cast<std::uint32_t>(value);
        // For "-1" the magnitude is 1, and 0 - 1 in unsigned arithmetic gives 4294967295.
        out = negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
    }
    return true;
}

// atoi's reading held to the int range: atoi itself is undefined on
// overflow, and the values come from files the user may edit.
int read_int(std::string_view text) {
    // The copy supplies the terminating zero that a view lacks. Text without leading digits reads
    // 0, and "12abc" reads 12.
    long const value = std::strtol(std::string(text).c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int held_to_int(long long sum) {
    return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

struct OpText {
    std::string_view text;
    std::int32_t code;
};
// Searched in this order: the two-character operators first, so "<=" is not
// taken for "<", and "==" wins over a "<" in the same comparison.
constexpr std::array<OpText, 6> kOps = {{
    {"==", kEqual},
    {"!=", kNotEqual},
    {"<=", kAtMost},
    {">=", kAtLeast},
    {"<", kBelow},
    {">", kAbove},
}};

// Adds the length of a stretch of text the condition parser scanned to the
// caller's count, when one is kept.
void examine(std::size_t* examined, std::size_t count) {
    if (examined != nullptr) *examined += count;
}

// Views throughout: a definition line may hold thousands of comparisons, and
// a copy of every piece of it cost more than the parse.
bool parse_operand(std::string_view text, Vars const& vars, Operand& out, std::string* err,
                   std::size_t* examined) {
    out = Operand{};
    examine(examined, text.size());  // trimmed, then read as a number or a name
    std::string_view body = trim_view(text);
    // Seven characters are "prev(", one character of name and ")". For "prev(hp)", 8 long,
    // substr(5, 2) leaves "hp".
    if (body.size() >= 7 && starts_with_nocase(body, "prev(") && body.back() == ')') {
        out.prev = true;
        body = trim_view(body.substr(5, body.size() - 6));
    }
    std::uint32_t value = 0;
    bool const hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    // Numbers are tried before names, so a variable whose name reads as a number can never be
    // reached from a condition. The `prev` flag has no effect on a literal.
    bool const number = hex ? read_u32(body.substr(2), 16, value) : read_u32(body, 10, value);
    if (number) {
        out.literal = true;
        out.value = value;
        return true;
    }
    out.name = body;
    // The lookup is case-sensitive, unlike section names and keys: a variable must be spelled as
    // in [vars].
    if (vars.contains(out.name)) return true;
    if (err != nullptr) *err = "unknown variable '" + out.name + "'";
    out.name.clear();
    return false;
}

bool parse_condition(std::string_view part, Vars const& vars, Condition& out, std::string* err,
                     std::size_t* examined) {
    // Splits at the first place where the earliest operator of kOps occurs. In "lives <= 3"
    // neither "==" nor "!=" is found, "<=" is found at 6, and the sides are "lives " and " 3";
    // parse_operand trims them.
    for (OpText const& op : kOps) {
        std::size_t const at = part.find(op.text);
        examine(examined, at == std::string_view::npos ? part.size() : at + op.text.size());
        if (at == std::string_view::npos) continue;
        out.op = op.code;
        return parse_operand(part.substr(0, at), vars, out.lhs, err, examined) &&
               parse_operand(part.substr(at + op.text.size()), vars, out.rhs, err, examined);
    }
    if (err != nullptr) *err = "no comparison in '" + std::string(trim_view(part)) + "'";
    return false;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t const begin = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        // Blanks at the end of the text leave begin equal to i; the test keeps them from adding an
        // empty word.
        if (i > begin) out.emplace_back(text.substr(begin, i - begin));
    }
    return out;
}

using Table = std::map<std::string, std::uint32_t>;

std::uint32_t operand_value(Operand const& operand, Table const& now, Table const& before) {
    if (operand.literal) return operand.value;
    Table const& table = operand.prev ? before : now;
    auto const found = table.find(operand.name);
    // A name missing from the table counts as 0 instead of failing.
    return found == table.end() ? 0 : found->second;
}

// All comparisons must be true, so an empty list holds. A definition without a require list
// therefore lets every frame through, and callers test optional lists such as `fail` for emptiness
// first.
bool holds(std::vector<Condition> const& list, Table const& now, Table const& before) {
    for (Condition const& c : list) {
        std::uint32_t const l = operand_value(c.lhs, now, before);
        std::uint32_t const r = operand_value(c.rhs, now, before);
        bool ok = false;
        switch (c.op) {
            case kEqual: ok = l == r; break;
            case kNotEqual: ok = l != r; break;
            case kBelow: ok = l < r; break;
            case kAtMost: ok = l <= r; break;
            case kAbove: ok = l > r; break;
            case kAtLeast: ok = l >= r; break;
            default: ok = false; break;
        }
        if (!ok) return false;
    }
    return true;
}

// Calls `line` with every LF-separated line of the text (the last may lack
// its LF), as a view into it.
template <typename F>
void each_line(std::string_view text, F&& line) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        // A CR before the LF stays in the view, so the callbacks trim what they take from it. A
        // final LF adds no empty line: "a\nb\n" gives "a" and "b".
        line(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

// The first " and ", in any case, at or after `from`; searched from space to
// space, so a long line stays linear and costs no lowered copy.
std::size_t find_joint(std::string_view text, std::size_t from, std::size_t* examined) {
    while (true) {
        std::size_t const at = text.find(' ', from);
        examine(examined, (at == std::string_view::npos ? text.size() : at + 1) - from);
        // A joint takes five characters, so with fewer left no later space can start one either.
        // The same test keeps text[at + 4] inside the view.
        if (at == std::string_view::npos || text.size() - at < 5) return std::string_view::npos;
        examine(examined, 4);  // the word after the space
        if (lower(text[at + 1]) == 'a' && lower(text[at + 2]) == 'n' &&
            lower(text[at + 3]) == 'd' && text[at + 4] == ' ')
            return at;
        // Advances by one character only, so in "a == 1  and b == 2" the second of the two spaces
        // is still tried and matches.
        from = at + 1;
    }
}

// Where a comment starts (';' or '#'), or npos.
std::size_t find_comment(std::string_view line) { return std::min(line.find(';'), line.find('#')); }

// parse_conditions() on a view.
bool parse_condition_list(std::string_view text, Vars const& vars, std::vector<Condition>* out,
                          std::string* err, std::size_t* examined = nullptr) {
    std::size_t begin = 0;
    while (true) {
        std::size_t const joint = find_joint(text, begin, examined);
        std::size_t const end = joint == std::string_view::npos ? text.size() : joint;
        Condition condition;
        // Empty text is still one piece and fails here for want of a comparison, so a key with
        // nothing after its '=' is an error, not an empty list.
        if (!parse_condition(text.substr(begin, end - begin), vars, condition, err, examined))
            return false;
        out->push_back(std::move(condition));
        if (joint == std::string_view::npos) return true;
        // In "a == 1 and b < 2" the joint is at 6, the first piece is text[0, 6) and the next
        // begins at 11, on the 'b'.
        begin = joint + 5;
    }
}

}  // namespace

bool parse_conditions(std::string const& text, Vars const& vars, std::vector<Condition>* out,
                      std::string* err, std::size_t* examined) {
    return parse_condition_list(text, vars, out, err, examined);
}

bool parse(std::string const& text, Vars& vars, std::vector<Achievement>& out,
           std::vector<Condition>& require, std::string* err) {
    bool ok = true;
    // Records the failure without stopping, so the callback returns after a bad line and the next
    // line is still read.
    auto report = [&](std::string const& sentence) {
        if (err != nullptr && err->empty()) *err = sentence;
        ok = false;
    };
    // The section name as written, and lowered for matching.
    std::string section;
    std::string name;
    each_line(text, [&](std::string_view raw) {
        // There is no escape for ';' or '#': a description holding either one is cut at that
        // point.
        std::size_t const comment = find_comment(raw);
        if (comment != std::string_view::npos) raw = raw.substr(0, comment);
        std::string_view const line = trim_view(raw);
        if (line.empty()) return;
        if (line.front() == '[' && line.back() == ']') {
            section = trim_view(line.substr(1, line.size() - 2));
            name = lowered(section);
            // "achievement" has 11 letters, so "[Achievement First Steps]" opens an award titled
            // "First Steps". The id starts as the title and is replaced only by an id line.
            if (starts_with_nocase(section, "achievement")) {
                Achievement award;
                award.title = section.size() > 11 ? trim(section.substr(11)) : std::string();
                award.id = award.title;
                out.push_back(std::move(award));
            }
            return;
        }
        std::size_t const equals = line.find('=');
        if (equals == std::string_view::npos) {
            report("expected key = value: " + std::string(line));
            return;
        }
        std::string_view const key = trim_view(line.substr(0, equals));
        std::string_view const value = trim_view(line.substr(equals + 1));
        if (name == "rules") {
            if (!equals_nocase(key, "require")) {
                report("unknown key '" + std::string(key) + "' in [rules]");
                return;
            }
            std::string why;
            // parse_condition_list appends, so several require lines add up and all of them must
            // hold. The same goes for repeated when, start and fail lines.
            if (!parse_condition_list(value, vars, &require, &why)) report("require: " + why);
            return;
        }
        if (name == "vars") {
            std::vector<std::string> const parts = words(value);
            if (parts.size() != 2) {
                report("expected '<byte|word|long> <address>' for " + std::string(key));
                return;
            }
            std::string const width = lowered(parts[0]);
            Var var;
            if (width == "byte") {
                var.width = 0;
            } else if (width == "word") {
                var.width = 1;
            } else if (width == "long") {
                var.width = 2;
            } else {
                report("unknown width '" + parts[0] + "'");
                return;
            }
            // "0x" in front, so an address written with its own "0x" still reads.
            std::string const address = "0x" + parts[1];
            if (!read_u32(std::string_view(address).substr(2), 16, var.address)) {
                report("bad address '" + parts[1] + "'");
                return;
            }
            // A second definition of a name replaces the first. Conditions store the name, not the
            // address, so those parsed earlier follow the new definition as well.
            vars[std::string(key)] = var;
            return;
        }
        // The keys below belong to the last award opened, and out.back() needs at least one.
        if (out.empty()) {
            report("value outside a section: " + std::string(line));
            return;
        }
        Achievement& award = out.back();
        auto conditions = [&](std::vector<Condition>& list) {
            std::string why;
            if (!parse_condition_list(value, vars, &list, &why)) report(award.title + ": " + why);
        };
        if (equals_nocase(key, "id")) {
            award.id = value;
        } else if (equals_nocase(key, "icon")) {
            award.icon = lowered(value);
        } else if (equals_nocase(key, "description")) {
            award.description = value;
        } else if (equals_nocase(key, "points")) {
            award.points = read_int(value);
        } else if (equals_nocase(key, "collect")) {
            award.collect = value;
            if (!vars.contains(award.collect))
                report(award.title + ": unknown variable '" + award.collect + "' to collect");
        } else if (equals_nocase(key, "count")) {
            award.count = read_int(value);
        } else if (equals_nocase(key, "when")) {
            conditions(award.when);
        } else if (equals_nocase(key, "start")) {
            conditions(award.start);
        } else if (equals_nocase(key, "fail")) {
            conditions(award.fail);
        } else {
            report("unknown key '" + std::string(key) + "'");
        }
    });
    // Checked after the last line, because the keys of an award may come in any order.
    for (Achievement const& award : out) {
        if (award.when.empty()) report(award.title + ": no 'when' conditions");
        if (!award.fail.empty() && award.start.empty())
            report(award.title + ": 'fail' without 'start'");
        // Both sides are bools; they differ exactly when one of the two keys is given without the
        // other.
        if (award.collect.empty() != (award.count == 0))
            report(award.title + ": 'collect' and 'count' go together");
        // The cast turns a negative count into a large number, -1 into 4294967295, so one
        // comparison covers both ends. 0 passes here, as it stands for an award without a set. The
        // limit matches the 64 bits of `seen`.
        if (static_cast<unsigned>(award.count) > 64u) report(award.title + ": 'count' is 1 to 64");
    }
    return ok;
}

bool Tracker::load_definitions(std::string const& path, std::string* err) {
    std::string text;
    // Read in full before load_definitions_text clears anything, so a failed read costs no loaded
    // definitions.
    ReadResult const read = read_regular_text(path, kMaxTextFileBytes, text);
    if (!read.ok()) {
        bool const not_opened =
            read.status == ReadStatus::Missing || read.status == ReadStatus::CannotOpen;
        if (err != nullptr) *err = not_opened ? "cannot open " + path : read.error;
        return false;
    }
    return load_definitions_text(text, err);
}

bool Tracker::load_definitions_text(std::string const& text, std::string* err) {
    // parse() only adds, so the old content goes first. Unlocks and collected sets vanish with the
    // awards, which means progress has to be loaded again afterwards; kept_lines and
    // unreadable_progress stay.
    vars.clear();
    achievements.clear();
    previous.clear();
    has_previous = false;
    require.clear();
    return parse(text, vars, achievements, require, err);
}

void Tracker::update(Machine const& machine, Callback const& callback) {
    update_memory(machine.work_ram, sizeof machine.work_ram, callback);
}

std::uint32_t Tracker::read(std::uint8_t const* data, std::size_t size, Var const& var) const {
    // Reduces a full 68000 address to an offset in the 64 KiB block: 0xFFFF1234 becomes 0x1234.
    std::size_t const at = var.address & 0xFFFFu;
    auto byte = [&](std::size_t i) -> std::uint32_t { return i < size ? data[i] : 0u; };
    switch (var.width) {
        case 0: return byte(at);
        // The bytes 0x12 and 0x34 give 0x1234. An index past the block does not wrap to its start,
        // so a word at 0xFFFF in a 64 KiB block has 0 as its low byte.
        case 1: return byte(at) << 8 | byte(at + 1);
        default: return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    }
}

void Tracker::update_memory(std::uint8_t const* data, std::size_t size, Callback const& callback) {
    if (achievements.empty()) return;
    Table now;
    // `vars` is walked in key order, so each name belongs at the end of `now` and the hint spares
    // the search.
    for (auto const& [name, var] : vars) now.emplace_hint(now.end(), name, read(data, size, var));
    // The first call after a load or forget_previous() only stores values, since prev() has
    // nothing to refer to yet.
    if (has_previous && holds(require, now, previous)) {
        for (Achievement& award : achievements) {
            if (award.unlocked) continue;
            if (!award.start.empty()) {
                // `fail` is tested before `start`, so a frame on which both hold leaves the run
                // armed. An armed run stays armed over later frames until `fail` holds, and `when`
                // may already be met on the frame that arms it.
                if (award.started && !award.fail.empty() && holds(award.fail, now, previous))
                    award.started = false;
                if (holds(award.start, now, previous)) award.started = true;
                if (!award.started) continue;
            }
            if (!holds(award.when, now, previous)) continue;
            if (!award.collect.empty()) {
                auto const found = now.find(award.collect);
                std::uint32_t const v = found == now.end() ? 0 : found->second;
                // Only values that have a bit in `seen` count; a shift by 64 or more would be
                // undefined. With a count of 2, value 4 gives 0x10 and one bit, so the award
                // waits; value 7 later gives 0x90 and two bits, and it unlocks.
                if (v <= 63 && (award.seen & (1ull << v)) == 0) {
                    award.seen |= 1ull << v;
                    // Set for a new collected value only; an unlock is passed on through the
                    // callback.
                    progress_dirty = true;
                }
                if (seen(award) < award.count) continue;
            }
            // The award is complete before the callback runs, so a save made from there includes
            // it. The callback must not add or remove awards, as this loop is still walking the
            // vector.
            award.unlocked = true;
            award.unlocked_at = static_cast<std::uint64_t>(std::time(nullptr));
            log_msg(LogLevel::Info, "achievements", "unlocked: %s (%d points)", award.title.c_str(),
                    award.points);
            if (callback) callback(award);
        }
    }
    // Done even when `require` failed, so prev() means the values of the call before, not those of
    // the last frame that passed the gate.
    previous.swap(now);
    has_previous = true;
}

void Tracker::forget_previous() {
    previous.clear();
    has_previous = false;
    // A run armed before the jump must not be finished by values from after it. Unlocks and
    // collected sets are kept.
    for (Achievement& award : achievements) award.started = false;
}

void Tracker::reset_progress() {
    for (Achievement& award : achievements) {
        award.unlocked = false;
        award.unlocked_at = 0;
        award.started = false;
        award.seen = 0;
    }
    // Otherwise the next save would write the old lines back.
    kept_lines.clear();
    log_msg(LogLevel::Info, "achievements", "progress reset");
}

std::string Tracker::progress_text() const {
    std::string text = std::string(kProgressHeading) + "\n";
    char line[64];
    for (Achievement const& award : achievements) {
        // An unlocked award is written with its time only. Its collected set is not needed again,
        // since update_memory() skips unlocked awards.
        if (award.unlocked) {
            std::snprintf(line, sizeof line, " = %llu\n",
                          static_cast<unsigned long long>(award.unlocked_at));
            // The id is joined outside the fixed buffer, so its length does not matter; the buffer
            // holds at most a 64-bit number and a few characters around it.
            text += award.id + line;
        } else if (award.seen != 0) {
            std::snprintf(line, sizeof line, ".seen = 0x%llx\n",
                          static_cast<unsigned long long>(award.seen));
            text += award.id + line;
        }
    }
    for (std::string const& kept : kept_lines) text += kept + "\n";
    return text;
}

bool Tracker::save_progress(std::string const& path) const {
    if (!unreadable_progress.empty() && path == unreadable_progress) return false;
    std::string const text = progress_text();
    // Written whole to a temporary file and renamed over the old one, so a
    // failed write never leaves a cut-off progress file.
    return savestate::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

bool Tracker::load_progress(std::string const& path, std::string* error) {
    std::string text;
    ReadResult const read = read_regular_text(path, kMaxTextFileBytes, text);
    if (!read.ok()) {
        // Only a file that is there but cannot be read is remembered. A missing one leaves
        // unreadable_progress alone, so a first save can create it.
        if (read.unreadable()) {
            unreadable_progress = path;
            if (error != nullptr) *error = read.error;
        }
        return false;
    }
    load_progress_text(text);
    return true;
}

void Tracker::load_progress_text(std::string const& text) {
    // Kept lines are rebuilt from this text, while awards it does not name keep their present
    // state.
    kept_lines.clear();
    each_line(text, [&](std::string_view raw) {
        std::size_t const equals = raw.find('=');
        if (equals == std::string_view::npos) return;
        std::string const key(trim_view(raw.substr(0, equals)));
        std::string const value_text(trim_view(raw.substr(equals + 1)));
        // Base 0 reads both forms that progress_text() writes, the decimal time and the 0x mask.
        // Text without a number gives 0.
        std::uint64_t const value = std::strtoull(value_text.c_str(), nullptr, 0);
        // "gems.seen" is 9 long and yields the id "gems". A bare ".seen" has no id in front and is
        // taken as a whole key.
        bool const mask = key.size() > 5 && key.ends_with(".seen");
        std::string const id = mask ? key.substr(0, key.size() - 5) : key;
        bool matched = false;
        for (Achievement& award : achievements) {
            // The loop does not stop at a match, so awards sharing an id all receive the value.
            if (award.id != id) continue;
            matched = true;
            if (mask) {
                award.seen = value;
            } else {
                // The line's presence is what unlocks; a time of 0 still counts as unlocked.
                award.unlocked = true;
                award.unlocked_at = value;
            }
        }
        // Progress for an award that the loaded definitions lack is carried over to the next save
        // instead of being lost.
        if (!matched) kept_lines.emplace_back(trim_view(raw));
    });
}

// One bit stands for one distinct value, so the number of set bits is the size of the set: 0x90
// gives 2.
int Tracker::seen(Achievement const& award) { return std::popcount(award.seen); }

std::size_t Tracker::unlocked_count() const {
    return static_cast<std::size_t>(std::count_if(achievements.begin(), achievements.end(),
                                                  [](Achievement const& a) { return a.unlocked; }));
}

int Tracker::points_earned() const {
    long long sum = 0;
    for (Achievement const& award : achievements) sum += award.unlocked ? award.points : 0;
    // Clamped once, after the whole sum, because points may be negative: 2147483647 + 10 - 20
    // gives 2147483637, where clamping at each step would give 2147483627.
    return held_to_int(sum);
}

int Tracker::points_total() const {
    long long sum = 0;
    for (Achievement const& award : achievements) sum += award.points;
    return held_to_int(sum);
}

}  // namespace achievements
}  // namespace quarvel
