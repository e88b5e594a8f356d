#pragma once
// Awards earned by watching the game's own variables in 68000 work RAM: the
// definition text and its parser, the per-frame evaluation and the player's
// progress file. Observation only; nothing is written to the machine. Main
// thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quarvel {

struct Machine;

// The built-in definitions, compiled in from assets/achievements.ini; the
// text is not terminated by a zero byte.
extern std::uint8_t const* const achievements_ini;
extern std::size_t const& achievements_ini_len;

namespace achievements {

// A named work-RAM variable.
struct Var {
    std::int32_t width = 0;     // 0 byte, 1 word, 2 long; high byte first
    std::uint32_t address = 0;  // as written; only the low 16 bits are used
};

// One side of a comparison.
struct Operand {
    bool literal = false;  // a number
    bool prev = false;     // the value at the previous evaluated frame
    std::uint32_t value = 0;
    std::string name;  // the variable when not `literal`
};

// Operator codes of `Condition::op`.
inline constexpr std::int32_t kEqual = 0;
inline constexpr std::int32_t kNotEqual = 1;
inline constexpr std::int32_t kBelow = 2;
inline constexpr std::int32_t kAtMost = 3;
inline constexpr std::int32_t kAbove = 4;
inline constexpr std::int32_t kAtLeast = 5;

// lhs op rhs, both taken as unsigned 32-bit numbers.
struct Condition {
    Operand lhs;
    Operand rhs;
    std::int32_t op = kEqual;
};

struct Achievement {
    std::string id;  // the key in the progress file; the title until an id line
    std::string title;
    std::string description;
    int points = 0;
    std::vector<Condition> when;
    std::vector<Condition> start;  // arms a run
    std::vector<Condition> fail;   // disarms an armed run
    bool started = false;
    std::string icon;        // emblem name, lower case
    std::string collect;     // variable whose distinct values are collected
    int count = 0;           // values that complete the set, 1 to 64; 0 without a set
    std::uint64_t seen = 0;  // bit v: value v of the collect variable was seen
    bool unlocked = false;
    std::uint64_t unlocked_at = 0;  // seconds since 1970 (UTC), or as read back
};

using Vars = std::map<std::string, Var>;

// Parses a whole definition text, adding to the three containers. False when
// any error was met; `*err`, when given and still empty, receives the first
// error's sentence. Later lines are still parsed after an error.
[[nodiscard]] bool parse(std::string const& text, Vars& vars, std::vector<Achievement>& out,
                         std::vector<Condition>& require, std::string* err);
// Appends the comparisons of one condition list ("a == 1 and b < prev(b)") to
// `*out`; stops at the first bad comparison, keeping those before it. When
// `examined` is given, the length of every stretch of the text the parse
// scans is added to it, so the work can be held to the text's length.
[[nodiscard]] bool parse_conditions(std::string const& text, Vars const& vars,
                                    std::vector<Condition>* out, std::string* err,
                                    std::size_t* examined = nullptr);

class Tracker {
public:
    using Callback = std::function<void(Achievement const&)>;

    Vars vars;
    std::map<std::string, std::uint32_t> previous;  // values at the last evaluated frame
    bool has_previous = false;
    bool progress_dirty = false;          // a collect set grew; the owner clears it and saves
    std::vector<std::string> kept_lines;  // progress lines naming no defined award
    std::vector<Achievement> achievements;
    std::vector<Condition> require;  // gates every award
    // The progress file that exists but could not be read: save_progress
    // never writes over it, so earlier awards are not lost. Empty when none;
    // the owner empties it once the file is gone.
    std::string unreadable_progress;

    // "cannot open <path>" when the file is missing or may not be opened, the
    // reader's sentence when it is no regular file, too large or fails part
    // way; the tracker is then untouched.
    [[nodiscard]] bool load_definitions(std::string const& path, std::string* err);
    // Replaces the variables, awards, previous values and require list.
    [[nodiscard]] bool load_definitions_text(std::string const& text, std::string* err);

    // One frame over the machine's 64 KiB of work RAM.
    void update(Machine const& machine, Callback const& callback);
    // One frame over a block holding work RAM in the 68000's byte order; the
    // callback (may be empty) is called once for every award that unlocks.
    void update_memory(std::uint8_t const* data, std::size_t size, Callback const& callback);
    // The variable's value in the block; bytes at `size` and beyond read 0.
    [[nodiscard]] std::uint32_t read(std::uint8_t const* data, std::size_t size,
                                     Var const& var) const;

    // The next update only stores values, so no prev() spans a jump.
    void forget_previous();
    // Clears every unlock, run and collected set, and the kept lines.
    void reset_progress();

    // Writes the progress file through a temporary file renamed over the old
    // one; false, leaving the old file whole, when any step fails or the path
    // is the unreadable progress file.
    [[nodiscard]] bool save_progress(std::string const& path) const;
    // Adds the file's unlocks and collected sets; false, changing nothing
    // else, when it was not read whole. A file that is there but cannot be
    // read gives `error` a sentence and becomes `unreadable_progress`; for a
    // missing file `error` stays empty.
    [[nodiscard]] bool load_progress(std::string const& path, std::string* error = nullptr);
    // The two above without the file: the text save_progress writes, and
    // what load_progress makes of a file holding `text`.
    [[nodiscard]] std::string progress_text() const;
    void load_progress_text(std::string const& text);

    // The number of values collected so far.
    [[nodiscard]] static int seen(Achievement const& award);
    [[nodiscard]] std::size_t unlocked_count() const;
    // Sums held to the int range, so a user's file cannot overflow them.
    [[nodiscard]] int points_earned() const;
    [[nodiscard]] int points_total() const;
};

}  // namespace achievements
}  // namespace quarvel
