// The committed 68000 translation lists: the region starts and their unit
// cut, the groups' address ranges, the listed entries and the expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/patches.h"
#include "tools/translate/text_io.h"

namespace {

using quarvel::translate_io::alternatives;

constexpr std::size_t kPerUnit = 142;

struct Lines {
    std::vector<std::vector<std::string>> records;
    std::map<std::string, std::uint32_t> totals;  // from the header's last "# name value ..." line
};

Lines read_list(std::string const& name) {
    Lines out;
    std::ifstream in(std::string(QUARVEL_LISTS_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::string last_comment;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '#') {
            // A comment among the records is about the rows beside it.
            if (out.records.empty()) last_comment = line.substr(1);
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (!f.empty()) out.records.push_back(f);
    }
    std::istringstream totals(last_comment);
    for (std::string key, value; totals >> key >> value;)
        out.totals[key] = static_cast<std::uint32_t>(std::stoul(value));
    return out;
}

std::uint32_t hex(std::string const& text) {
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

// A key as the expectations write it: six digits, eight with a bank.
std::string hex_text(std::uint32_t key) {
    char text[16];
    std::snprintf(text, sizeof text, key > 0xFFFFFFu ? "%08X" : "%06X", key);
    return text;
}

// Region start keys in file order.
std::vector<std::uint32_t> start_keys(Lines const& starts) {
    std::vector<std::uint32_t> keys;
    for (auto const& r : starts.records) {
        std::uint32_t const pc = hex(r[0]);
        std::uint32_t const bank = r.size() > 1 ? hex(r[1]) : 0;
        keys.push_back(pc >= 0x900000u && pc <= 0x9FFFFFu ? pc | (bank + 1) << 24 : pc);
    }
    return keys;
}

TEST(TranslateLists, StartsAreUniqueEvenAndCutIntoSixteenUnits) {
    Lines const starts = read_list("m68k_starts.txt");
    std::vector<std::uint32_t> const keys = start_keys(starts);
    EXPECT_EQ(keys.size(), 2257u);
    EXPECT_EQ(keys.size(), starts.totals.at("starts"));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::set<std::uint32_t>(keys.begin(), keys.end()).size(), keys.size());
    std::size_t banked = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto const& r = starts.records[i];
        std::uint32_t const pc = hex(r[0]);
        EXPECT_EQ(pc & 1u, 0u) << r[0];
        EXPECT_LE(r.size(), 2u) << r[0];
        if (r.size() == 2) {
            ++banked;
            EXPECT_EQ(r[1], "2") << r[0];
            EXPECT_TRUE(pc >= 0x900000u && pc <= 0x9FFFFFu) << r[0] << " is outside the window";
        } else {
            EXPECT_FALSE(pc >= 0x900000u && pc <= 0x9FFFFFu) << r[0] << " needs its bank";
        }
    }
    EXPECT_EQ(banked, 45u);
    EXPECT_EQ(banked, starts.totals.at("b2"));
    std::size_t const units = (keys.size() + kPerUnit - 1) / kPerUnit;
    EXPECT_EQ(units, 16u);
    EXPECT_EQ(units, starts.totals.at("units"));
    EXPECT_EQ(keys.size() - (units - 1) * kPerUnit, 127u);
    EXPECT_EQ(keys.size() - (units - 1) * kPerUnit, starts.totals.at("last"));
}

// The groups' stated ranges: each begins and ends on a start, and every start
// inside belongs to the group's own units.
TEST(TranslateLists, GroupRangesBeginAndEndOnStartsOfTheirOwnUnits) {
    struct Range {
        std::uint32_t first;
        std::uint32_t last;
        std::size_t unit_low;
        std::size_t unit_high;
    };
    constexpr Range kRanges[] = {
        {0x0003F0, 0x000D2C, 0, 0},   {0x880200, 0x883278, 0, 0},   {0x883288, 0x88844E, 1, 1},
        {0x883290, 0x88780C, 1, 1},   {0x888656, 0x889AE8, 2, 2},   {0x888E32, 0x88DB48, 2, 3},
        {0x88DBA2, 0x8905FA, 4, 4},   {0x891058, 0x898422, 5, 5},   {0x89846E, 0x89B9BC, 6, 6},
        {0x89B9BE, 0x89FDEA, 7, 7},   {0x89FED6, 0x8A5138, 8, 8},   {0x8A513C, 0x8A8E0A, 9, 9},
        {0x8A8E46, 0x8ACC14, 10, 11}, {0x8ACC18, 0x8AEF6A, 12, 12}, {0x8AEF6E, 0x8B213A, 13, 13},
        {0x8B213E, 0x8BF9A2, 14, 14}, {0x8BF9D2, 0x9D2038, 15, 15},
    };
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    for (Range const& g : kRanges) {
        SCOPED_TRACE(g.first);
        bool first_found = false;
        bool last_found = false;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::uint32_t const pc = keys[i] & 0xFFFFFFu;
            first_found = first_found || pc == g.first;
            last_found = last_found || pc == g.last;
            if (pc >= g.first && pc <= g.last) {
                EXPECT_GE(i / kPerUnit, g.unit_low) << std::hex << pc;
                EXPECT_LE(i / kPerUnit, g.unit_high) << std::hex << pc;
            }
        }
        EXPECT_TRUE(first_found);
        EXPECT_TRUE(last_found);
    }
}

// One key of an entry row: "KEY", or "KEY/OTHER" where the descriptions also
// bind it to OTHER.
struct RowKey {
    std::uint32_t key = 0;
    std::uint32_t other = 0;  // 0: none
};

RowKey row_key(std::string const& text) {
    std::size_t const slash = text.find('/');
    if (slash == std::string::npos) return {hex(text), 0};
    return {hex(text.substr(0, slash)), hex(text.substr(slash + 1))};
}

// A stretch of keys a "binds" row gives as FIRST-LAST, both ends in.
struct Span {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

bool is_span(std::string const& text) { return text.find('-') != std::string::npos; }

Span span_of(std::string const& text) {
    std::size_t const dash = text.find('-');
    return {hex(text.substr(0, dash)), hex(text.substr(dash + 1))};
}

// The alternatives of a count field, "N" or "N|M|...".
std::set<std::size_t> counts_of(std::string const& text) {
    std::set<std::size_t> out;
    for (std::string const& p : alternatives(text)) out.insert(std::stoul(p));
    return out;
}

// The "binds FUNCTION N [KEY...]" rows of the expectations: the keys they
// name stand under their function as a row's do.
std::vector<std::vector<std::string>> binds_rows(Lines const& expect) {
    std::vector<std::vector<std::string>> rows;
    for (auto const& r : expect.records) {
        if (r[0] != "binds") continue;
        std::vector<std::string> row{r[1]};
        row.insert(row.end(), r.begin() + 3, r.end());
        rows.push_back(row);
    }
    return rows;
}

// What a row of the entry list can never be: each sentence names a row that
// no generated table can match. A region's start is bound to its own
// function, so another row naming it is wrong; a key is bound to one
// function, so two rows holding it cannot both be right; code of the
// banked window is keyed with its bank. `counted` are the keys named by
// "binds" rows, which stand under their functions too, and their stretches,
// which never meet another function's (a key another row names inside one
// stays under that row, as the table binds it).
std::vector<std::string> entry_row_faults(
    std::vector<std::vector<std::string>> const& rows, std::set<std::uint32_t> const& starts,
    std::vector<std::vector<std::string>> const& counted = {}) {
    std::vector<std::string> faults;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> holder;  // function, as written
    std::set<std::uint32_t> functions;
    struct Stretch {
        std::uint32_t function;
        Span span;
        std::string text;
    };
    std::vector<Stretch> spans;
    std::vector<std::vector<std::string>> all = rows;
    all.insert(all.end(), counted.begin(), counted.end());
    for (std::size_t n = 0; n < all.size(); ++n) {
        auto const& r = all[n];
        bool const binds = n >= rows.size();
        std::uint32_t const function = hex(r[0]);
        if (starts.count(function) == 0) faults.push_back(r[0] + " is no region start");
        if (!functions.insert(function).second)
            faults.push_back(r[0] + (binds ? " is counted and listed" : " is listed twice"));
        // Entries may be odd (a branch into data run as code); starts never are.
        if ((function & 1u) != 0) faults.push_back(r[0] + " is odd");
        std::set<std::uint32_t> seen;
        for (std::size_t i = 0; i < r.size(); ++i) {
            std::string const& e = r[i];
            if (binds && i != 0 && is_span(e)) {
                Span const s = span_of(e);
                if (s.first > s.last) faults.push_back(r[0] + " " + e + ": an empty stretch");
                if (s.first >> 24 != function >> 24 || s.last >> 24 != function >> 24)
                    faults.push_back(r[0] + " " + e + ": another bank");
                bool const window_code =
                    s.last <= 0xFFFFFFu && s.last >= 0x900000u && s.first <= 0x9FFFFFu;
                if (window_code)
                    faults.push_back(r[0] + " " + e + ": banked code without its bank");
                spans.push_back({function, s, e});
                continue;
            }
            RowKey const k = row_key(e);
            std::uint32_t const key = k.key;
            if (!seen.insert(key).second) faults.push_back(r[0] + " lists " + e + " twice");
            // Banked code's entries carry its bank; other code's never do.
            if (key >> 24 != function >> 24) faults.push_back(r[0] + " " + e + ": another bank");
            std::uint32_t const pc = key & 0xFFFFFFu;
            if (key <= 0xFFFFFFu && pc >= 0x900000u && pc <= 0x9FFFFFu)
                faults.push_back(r[0] + " " + e + ": banked code without its bank");
            if (i != 0 && starts.count(key) != 0)
                faults.push_back(r[0] + " " + e + ": another region's start");
            if (k.other != 0 && (i == 0 || starts.count(k.other) == 0 || k.other == function))
                faults.push_back(r[0] + " " + e + ": the other function is no other start");
            if (i != 0) {
                auto const [it, fresh] = holder.emplace(key, std::make_pair(function, r[0]));
                if (!fresh && it->second.first != function)
                    faults.push_back(e + " under both " + it->second.second + " and " + r[0]);
            }
        }
    }
    for (std::size_t a = 0; a < spans.size(); ++a) {
        Stretch const& s = spans[a];
        std::string const owner = hex_text(s.function);
        for (std::size_t b = a + 1; b < spans.size(); ++b) {
            Stretch const& t = spans[b];
            if (t.function != s.function && t.span.first <= s.span.last &&
                s.span.first <= t.span.last)
                faults.push_back(s.text + " of " + owner + " meets " + t.text + " of " +
                                 hex_text(t.function));
        }
    }
    return faults;
}

// Rows that a count of the same function contradicts: a "bound" or "binds"
// count is the number of keys the table binds to the function, so its row
// holds that many (a KEY/OTHER key may be bound to either function); an
// "accepts" count is what its switch takes, never fewer than its row.
std::vector<std::string> count_faults(std::vector<std::vector<std::string>> const& rows,
                                      Lines const& expect) {
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> range;  // least, most bound
    std::map<std::uint32_t, std::size_t> naming;  // keys of other rows that may go to it
    for (auto const& r : rows) {
        auto& [least, most] = range[hex(r[0])];
        for (std::string const& e : r) {
            RowKey const k = row_key(e);
            ++most;
            if (k.other == 0) {
                ++least;
            } else {
                ++naming[k.other];
            }
        }
    }
    std::vector<std::string> faults;
    for (auto const& r : expect.records) {
        bool const bound = r[0] == "bound" && r.size() == 4;
        bool const binds = r[0] == "binds" && r.size() >= 3;
        bool const accepts = r[0] == "accepts" && r.size() == 3;
        if (!bound && !binds && !accepts) continue;
        std::string const& function = r[bound ? 2 : 1];
        auto const it = range.find(hex(function));
        if (it == range.end()) continue;
        std::size_t const least = it->second.first;
        std::size_t const most = it->second.second + naming[hex(function)];
        std::set<std::size_t> const counts = counts_of(r[bound ? 3 : 2]);
        bool fits = false;
        for (std::size_t n : counts)
            fits = fits || (accepts ? n >= least : n >= least && n <= most);
        if (!fits) {
            faults.push_back(function + ": a row of " + std::to_string(least) +
                             (most != least ? " to " + std::to_string(most) : std::string()) +
                             " keys against " + r[0] + " " + r[bound ? 3 : 2]);
        }
    }
    return faults;
}

// The entry rows with `text` in place of the row of its function, or added.
std::vector<std::vector<std::string>> with_row(std::vector<std::vector<std::string>> rows,
                                               char const* text) {
    std::istringstream fields(text);
    std::vector<std::string> row;
    for (std::string w; fields >> w;) row.push_back(w);
    bool replaced = false;
    for (auto& r : rows) {
        if (r[0] == row[0]) {
            r = row;
            replaced = true;
        }
    }
    if (!replaced) rows.push_back(row);
    return rows;
}

std::string joined(std::vector<std::string> const& lines) {
    std::string text;
    for (std::string const& l : lines) text += l + "\n";
    return text;
}

TEST(TranslateLists, EveryEntryListBelongsToAStartAndHoldsIt) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    std::set<std::uint32_t> const starts(keys.begin(), keys.end());
    Lines const entries = read_list("m68k_entries.txt");
    EXPECT_EQ(
        joined(entry_row_faults(entries.records, starts, binds_rows(read_list("m68k_expect.txt")))),
        "");
    std::size_t count = 0;
    for (auto const& r : entries.records) count += r.size();
    EXPECT_EQ(entries.records.size(), entries.totals.at("functions"));
    EXPECT_EQ(count, entries.totals.at("entries"));
}

TEST(TranslateLists, RowsHoldWhatTheCountsOfTheirFunctionsSay) {
    EXPECT_EQ(
        joined(count_faults(read_list("m68k_entries.txt").records, read_list("m68k_expect.txt"))),
        "");
}

// A row that a count of its function contradicts is caught, and so is a key
// that a row and a count's named keys both hold: each case puts one row into
// the committed lists.
TEST(TranslateLists, RowsAgainstTheirCountsAreRejected) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    std::set<std::uint32_t> const starts(keys.begin(), keys.end());
    Lines const entries = read_list("m68k_entries.txt");
    Lines const expect = read_list("m68k_expect.txt");
    struct Case {
        char const* row;  // replaces the entry list's row of the same function
        char const* fault;
    };
    Case const cases[] = {
        // A terrain probe of its start alone, which the unit counts at 28.
        {"0088EC78", "88EC78: a row of 1 keys against bound 28"},
        // Shared code's keys: the switch accepts 19, the row may not hold more.
        {"0088A77E 0088A786 0088A78E 0088A794 0088A798 0088A79C 0088A7C8 0088A7D0 0088A7D2 "
         "0088A7DA 0088A7E0 0088A7EE 0088A7FC 0088A81C 0088A820 0088A826 0088A82C 0088A834 "
         "0088A83A 0088A83E",
         "88A77E: a row of 20 keys against accepts 19"},
        // The air collision's keys bound to neither of the counts' choices.
        {"0088F3DE 0088F3E8 0088F3FE 0088F400 0088F412",
         "88F3DE: a row of 5 keys against bound 6|1"},
        // A function the expectations count with keys of its own, listed too.
        {"0088A346 0088A364 0088A4C6", "88A346 is counted and listed"},
        // A key that a counted function names, under another row.
        {"0088A77E 0088A786 0088A78E 0088A794 0088A798 0088A79C 0088A7C8 0088A7D0 0088A7D2 "
         "0088A7DA 0088A7E0 0088A7EE 0088A7FC 0088A364",
         "88A364 under both 0088A77E and 88A346"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        std::vector<std::vector<std::string>> const rows = with_row(entries.records, c.row);
        std::string const faults = joined(count_faults(rows, expect)) +
                                   joined(entry_row_faults(rows, starts, binds_rows(expect)));
        EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
    }
}

// Rows of the kinds no table can match are caught: each case adds one to the
// committed list.
TEST(TranslateLists, RowsNoTableCanMatchAreRejected) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    std::set<std::uint32_t> const starts(keys.begin(), keys.end());
    Lines const entries = read_list("m68k_entries.txt");
    struct Case {
        char const* row;  // replaces the list's row of the same function
        char const* fault;
    };
    Case const cases[] = {
        // A callee's start among the return points that follow its calls.
        {"008A5A3A 00881702 008A5A42 008A5A44 008A5A6E 008A5A9E",
         "008A5A3A 00881702: another region's start"},
        // The camera clamp's key, which 008881C6 holds, again under 00888E32.
        {"00888E32 00888E3E 00888E42 00888E52 00888E56 00888E6A 00888E6E 00888E72 00889A82",
         "00889A82 under both 008881C6 and 00888E32"},
        {"008BD1C2 008BD1E8 0092837A", "008BD1C2 0092837A: banked code without its bank"},
        {"0089BA24 0089BA2C 0089BA2E 0089BA30 0089BA2C", "0089BA24 lists 0089BA2C twice"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        std::vector<std::vector<std::string>> const rows = with_row(entries.records, c.row);
        std::string const faults = joined(entry_row_faults(rows, starts));
        EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
    }
}

// The expectations with each line of `text` in place of the row of the same
// kind and function.
Lines with_rows(Lines expect, std::string const& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string w; fields >> w;) row.push_back(w);
        bool replaced = false;
        for (auto& r : expect.records) {
            if (r[0] == row[0] && r.size() > 1 && r[1] == row[1]) {
                r = row;
                replaced = true;
            }
        }
        if (!replaced) expect.records.push_back(row);
    }
    return expect;
}

// A counted row's stretches of keys are caught where no table can match
// them: each case puts one row in place of its function's.
TEST(TranslateLists, StretchesHoldOnlyTheirOwnFunctionsKeys) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    std::set<std::uint32_t> const starts(keys.begin(), keys.end());
    Lines const entries = read_list("m68k_entries.txt");
    Lines const expect = read_list("m68k_expect.txt");
    struct Case {
        char const* row;
        char const* fault;  // empty: none
    };
    Case const cases[] = {
        {"binds 8BCC9A 98 8BCCD4-8BCE6C", ""},
        {"binds 8BCC9A 98 8BCE6C-8BCCD4", "8BCC9A 8BCE6C-8BCCD4: an empty stretch"},
        {"binds 8BCC9A 98 038BCCD4-038BCE6C", "8BCC9A 038BCCD4-038BCE6C: another bank"},
        {"binds 8BCC9A 98 8BCCD4-900000", "8BCC9A 8BCCD4-900000: banked code without its bank"},
        // Region starts and other rows' keys inside a stretch stay theirs.
        {"binds 8AF590 10 8AF58C-8AF99C", ""},
        {"binds 8AF590 10 8AFA84 8AFA84-8AFAC2", ""},
        {"binds 8AF5C4 10 8B0252-8B0390", "8B0252-8B0390 of 8AF5C4 meets 8B0390-8B03E0 of 8AF5D4"},
        {"binds 8AF5C4 10 8B0252-8B038F", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        std::string const faults =
            joined(entry_row_faults(entries.records, starts, binds_rows(with_rows(expect, c.row))));
        if (*c.fault == '\0') {
            EXPECT_EQ(faults, "");
        } else {
            EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
        }
    }
}

// The object routines between 0x89B9BE and 0x8A5138 are described with every
// key the table binds to them or with their count: each start there has its
// row or its "binds" row, and the keys add up to what the descriptions give,
// so a key dropped from one row is missed.
TEST(TranslateLists, ObjectRoutinesHoldEveryDescribedKey) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    Lines const entries = read_list("m68k_entries.txt");
    std::set<std::uint32_t> counted;
    for (auto const& r : binds_rows(read_list("m68k_expect.txt"))) {
        std::uint32_t const function = hex(r[0]);
        if (function >= 0x89B9BEu && function <= 0x8A5138u) counted.insert(function);
    }
    std::set<std::uint32_t> listed;
    std::size_t count = 0;
    std::uint64_t sum = 0;
    for (auto const& r : entries.records) {
        std::uint32_t const function = hex(r[0]);
        if (function < 0x89B9BEu || function > 0x8A5138u) continue;
        listed.insert(function);
        count += r.size();
        for (std::string const& e : r) sum += hex(e);
    }
    for (std::uint32_t key : keys) {
        if (key >= 0x89B9BEu && key <= 0x8A5138u) {
            EXPECT_TRUE(listed.count(key) + counted.count(key) == 1) << std::hex << key;
        }
    }
    EXPECT_EQ(listed.size(), 266u);
    EXPECT_EQ(counted.size(), 18u);
    EXPECT_EQ(count, 1449u);
    EXPECT_EQ(sum, 13103886456u);
    // Two the descriptions single out: a clamp resume key and a carrier's ten.
    auto row_of = [&](char const* function) {
        for (auto const& r : entries.records) {
            if (r[0] == function) return r;
        }
        return std::vector<std::string>{};
    };
    std::vector<std::string> const bobber = row_of("0089BBB6");
    EXPECT_NE(std::find(bobber.begin(), bobber.end(), "0089BBD4"), bobber.end());
    EXPECT_EQ(row_of("008A322A").size(), 10u);
}

// What the switches accept, where the descriptions count it: each names a
// start, and its count is at least what a row of the entry list binds to it.
TEST(TranslateLists, EntryCountsNameStartsAndHoldTheirBoundEntries) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    std::set<std::uint32_t> const starts(keys.begin(), keys.end());
    Lines const expect = read_list("m68k_expect.txt");
    std::map<std::uint32_t, std::size_t> bound_rows;
    for (auto const& r : read_list("m68k_entries.txt").records) bound_rows[hex(r[0])] = r.size();
    std::size_t functions = 0, total = 0;
    for (auto const& r : expect.records) {
        if (r[0] != "accepts") continue;
        ASSERT_EQ(r.size(), 3u);
        std::uint32_t const function = hex(r[1]);
        std::size_t const count = std::stoul(alternatives(r[2]).front());
        EXPECT_TRUE(starts.count(function) != 0) << r[1] << " is no region start";
        EXPECT_GE(count, 1u) << r[1] << ": its start is an entry";
        if (bound_rows.count(function) != 0) {
            EXPECT_GE(count, bound_rows[function]) << r[1];
        }
        ++functions;
        total += count;
    }
    EXPECT_EQ(functions, expect.totals.at("accepts"));
    EXPECT_EQ(functions, 218u);
    EXPECT_EQ(total, 3208u);
}

// The two units whose every function's bound entries are given: each named
// function belongs to its unit by the cut, and the counts add up.
TEST(TranslateLists, UnitFrameCountsBelongToTheirUnitsAndAddUp) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    Lines const expect = read_list("m68k_expect.txt");
    EXPECT_EQ(expect.totals.at("functions"), keys.size());
    std::map<std::uint32_t, std::size_t> unit_of;
    for (std::size_t i = 0; i < keys.size(); ++i) unit_of[keys[i]] = i / kPerUnit;
    std::map<std::size_t, std::uint32_t> bound;
    std::map<std::size_t, std::size_t> functions;
    std::set<std::uint32_t> named;
    for (auto const& r : expect.records) {
        if (r[0] != "bound") continue;
        ASSERT_EQ(r.size(), 4u);
        std::size_t const unit = std::stoul(r[1]);
        std::uint32_t const function = hex(r[2]);
        // Where descriptions disagree, the first count is the one the totals follow.
        std::uint32_t const count =
            static_cast<std::uint32_t>(std::stoul(alternatives(r[3]).front()));
        ASSERT_TRUE(unit_of.count(function) != 0) << r[2] << " is no region start";
        EXPECT_EQ(unit_of.at(function), unit) << r[2];
        EXPECT_TRUE(named.insert(function).second) << r[2] << " is named twice";
        EXPECT_GE(count, 1u) << r[2] << ": its start is an entry";
        bound[unit] += count;
        ++functions[unit];
    }
    EXPECT_EQ(functions[4], kPerUnit) << "every function of the unit";
    EXPECT_EQ(functions[5], 109u);
    EXPECT_EQ(bound[4], 825u);
    EXPECT_EQ(bound[5], 510u);
    EXPECT_EQ(bound[4], expect.totals.at("bound4"));
    EXPECT_EQ(bound[5], expect.totals.at("bound5"));
    EXPECT_EQ(bound.size(), 2u);
}

// The call-site rows of a unit name region starts outside the functions its
// "bound" rows count, each once; every counted unit states its calls between
// those functions and its polling loops.
TEST(TranslateLists, UnitCallSitesNameStartsOutsideTheCountedFunctions) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    std::set<std::uint32_t> const starts(keys.begin(), keys.end());
    Lines const expect = read_list("m68k_expect.txt");
    std::map<std::size_t, std::set<std::uint32_t>> counted;
    for (auto const& r : expect.records) {
        if (r[0] == "bound") counted[std::stoul(r[1])].insert(hex(r[2]));
    }
    std::map<std::size_t, std::set<std::string>> callees;
    std::map<std::size_t, std::size_t> dynamic;
    std::map<std::size_t, std::set<std::size_t>> inner, polls;  // each with its alternatives
    for (auto const& r : expect.records) {
        if (r[0] == "calls") {
            ASSERT_EQ(r.size(), 4u);
            std::size_t const unit = std::stoul(r[1]);
            ASSERT_TRUE(counted.count(unit) != 0) << "unit " << r[1] << " counts no function";
            EXPECT_TRUE(callees[unit].insert(r[2]).second) << r[2] << " twice in unit " << r[1];
            EXPECT_GE(std::stoul(r[3]), 1u) << r[2];
            if (r[2] == "dynamic") {
                dynamic[unit] = std::stoul(r[3]);
                continue;
            }
            EXPECT_TRUE(starts.count(hex(r[2])) != 0) << r[2] << " is no region start";
            EXPECT_TRUE(counted[unit].count(hex(r[2])) == 0) << r[2] << " is counted in the unit";
        } else if (r[0] == "inner" || r[0] == "polls") {
            ASSERT_EQ(r.size(), 3u);
            for (std::string const& n : alternatives(r[2]))
                (r[0] == "inner" ? inner : polls)[std::stoul(r[1])].insert(std::stoul(n));
        }
    }
    for (auto const& [unit, functions] : counted) {
        SCOPED_TRACE(unit);
        EXPECT_TRUE(inner.count(unit) != 0 && polls.count(unit) != 0);
        EXPECT_EQ(polls[unit], std::set<std::size_t>{0}) << "the unit frames name no polling loop";
    }
    std::map<std::size_t, std::size_t> raising;
    for (auto const& r : expect.records) {
        if (r[0] != "raises") continue;
        ASSERT_GE(r.size(), 4u);
        std::size_t const unit = std::stoul(r[1]);
        EXPECT_TRUE(counted[unit].count(hex(r[2])) != 0)
            << r[2] << " is not counted in unit " << r[1];
        for (std::size_t i = 3; i < r.size(); ++i) {
            int const v = std::stoi(r[i]);
            EXPECT_TRUE(v == 4 || v == 5 || v == 8 || v == 11) << r[2] << " raises " << v;
        }
        ++raising[unit];
    }
    EXPECT_EQ(raising[4], 14u);
    EXPECT_EQ(raising[5], 7u);
    EXPECT_EQ(callees[4].size(), 14u);
    EXPECT_EQ(callees[5].size(), 23u);
    EXPECT_EQ(dynamic[4], 29u);
    EXPECT_EQ(dynamic[5], 6u);
    // The unit's frame counts 91; the calls its routines place by their returns,
    // each once in every region that holds it, come to 94.
    EXPECT_EQ(inner[4], (std::set<std::size_t>{91, 94}));
    // The unit's frame counts 5 and leaves out the six calls of 896B0A's body, which the
    // rows of 896AE4 and its two copies give as direct calls: 5 + 6.
    EXPECT_EQ(inner[5], (std::set<std::size_t>{5, 11}));
}

// A unit's counts take in every call site its counted functions have, so the
// placed call rows of those functions never outnumber them: between counted
// functions, to one callee outside, and through the computed-call service.
TEST(TranslateLists, PlacedCallsOfCountedFunctionsFitTheirUnitCounts) {
    Lines const expect = read_list("m68k_expect.txt");
    std::map<std::size_t, std::set<std::string>> counted;
    for (auto const& r : expect.records)
        if (r[0] == "bound") counted[std::stoul(r[1])].insert(r[2]);
    // The largest value a unit row allows, by unit and callee ("" for the inner calls).
    std::map<std::size_t, std::map<std::string, std::size_t>> allowed;
    for (auto const& r : expect.records) {
        if (r[0] != "calls" && r[0] != "inner") continue;
        std::size_t most = 0;
        for (std::string const& n : alternatives(r.back())) most = std::max(most, std::stoul(n));
        allowed[std::stoul(r[1])][r[0] == "inner" ? "" : r[2]] = most;
    }
    std::map<std::size_t, std::map<std::string, std::size_t>> placed;
    for (auto const& r : expect.records) {
        if (r[0] != "call" && r[0] != "return") continue;
        std::vector<std::string> const callees = alternatives(r[3]);
        if (callees.size() != 1) continue;  // counted under either callee
        for (auto const& [unit, functions] : counted) {
            if (functions.count(r[1]) == 0) continue;
            ++placed[unit][functions.count(callees[0]) != 0 ? "" : callees[0]];
        }
    }
    EXPECT_EQ(placed.size(), 2u) << "both counted units place calls";
    for (auto const& [unit, by_callee] : placed) {
        for (auto const& [callee, sites] : by_callee) {
            SCOPED_TRACE("unit " + std::to_string(unit) + " callee " +
                         (callee.empty() ? "inner" : callee));
            ASSERT_TRUE(allowed[unit].count(callee) != 0) << "no unit row counts them";
            EXPECT_LE(sites, allowed[unit][callee]);
        }
    }
}

TEST(TranslateLists, HookListIsTheMachinesHookTable) {
    Lines const expect = read_list("m68k_expect.txt");
    std::vector<std::uint32_t> hooks;
    for (auto const& r : expect.records) {
        if (r[0] != "hook") continue;
        ASSERT_EQ(r.size(), 2u);
        hooks.push_back(hex(r[1]));
    }
    EXPECT_EQ(hooks.size(), expect.totals.at("hooks"));
    EXPECT_TRUE(std::equal(hooks.begin(), hooks.end(), quarvel::patches::kM68kHooks.begin(),
                           quarvel::patches::kM68kHooks.end()));
}

// The kinds of row that place something at one address of a function.
constexpr char const* kPlacedKinds[] = {"poll", "nopoll", "raise", "call", "return"};

bool placed_kind(std::string const& kind) {
    return std::find(std::begin(kPlacedKinds), std::end(kPlacedKinds), kind) !=
           std::end(kPlacedKinds);
}

// What a call or return row's callee field cannot be: a direct callee is a
// region start outside the banked window, since every call into the window
// is a computed one; a banked start stands only beside "dynamic".
std::string callee_fault(std::string const& field,
                         std::map<std::uint32_t, std::size_t> const& unit_of) {
    std::vector<std::string> const callees = alternatives(field);
    bool const dynamic = std::find(callees.begin(), callees.end(), "dynamic") != callees.end();
    std::string fault;
    for (std::string const& c : callees) {
        if (c == "dynamic") continue;
        std::uint32_t const callee = hex(c);
        std::uint32_t const pc = callee & 0xFFFFFFu;
        bool const banked = pc >= 0x900000u && pc <= 0x9FFFFFu;
        if (unit_of.count(callee) == 0) {
            fault += c + " is no region start; ";
        } else if (banked && !dynamic) {
            fault += c + " is banked code, which only a computed call reaches; ";
        }
    }
    return fault;
}

TEST(TranslateLists, BankedCalleesStandOnlyBesideDynamic) {
    std::map<std::uint32_t, std::size_t> unit_of;
    for (std::uint32_t key : start_keys(read_list("m68k_starts.txt"))) unit_of[key] = 0;
    struct Case {
        char const* field;
        char const* fault;  // empty: none
    } const cases[] = {
        {"8F6E76", ""},
        {"dynamic", ""},
        {"0392833A", "0392833A is banked code, which only a computed call reaches; "},
        {"0392833A|dynamic", ""},
        {"dynamic|0392833A", ""},
        {"8F6E76|0392833A", "0392833A is banked code, which only a computed call reaches; "},
        {"92833A", "92833A is no region start; "},
        {"8F6E78", "8F6E78 is no region start; "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(callee_fault(c.field, unit_of), c.fault);
    }
}

// The rows that place a polling loop, an exception or a call at one address
// of a function. Without the ROM a region's extent is unknown, and regions do
// reach far from their starts (a mode slot's region holds the whole routine
// it jumps to, a table slot's region code below it), so no bound by the next
// start holds. What holds for every region: FUNCTION is a start (a PC, or for
// the banked window its key or its PC), and its code lies in ROM of its own
// mapping (the banked window for banked code, the cartridge window or
// 0x880000-0x8FFFFF for the rest), at even addresses but for an exception
// raised where a branch into data lands on an odd one. Whether the region
// really holds the address is for the check with the ROM to say.
TEST(TranslateLists, PlacedSitesLieInTheirFunctionsAndAreListedOnce) {
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    std::map<std::uint32_t, std::size_t> unit_of;       // by key
    std::map<std::uint32_t, std::uint32_t> banked_key;  // window PC -> key
    for (std::size_t i = 0; i < keys.size(); ++i) {
        unit_of[keys[i]] = i / kPerUnit;
        if (keys[i] > 0xFFFFFFu) banked_key[keys[i] & 0xFFFFFFu] = keys[i];
    }
    auto window = [](std::uint32_t pc) { return pc >= 0x900000u && pc <= 0x9FFFFFu; };
    auto rom = [](std::uint32_t pc) {
        return (pc >= 0x100u && pc < 0x400000u) || (pc >= 0x880000u && pc <= 0x9FFFFFu);
    };
    Lines const expect = read_list("m68k_expect.txt");
    std::map<std::size_t, std::set<std::uint32_t>> counted;
    std::map<std::uint32_t, std::set<int>> raises_of;  // the counted functions' vectors
    std::map<std::size_t, std::size_t> unit_polls;
    for (auto const& r : expect.records) {
        if (r[0] == "bound") counted[std::stoul(r[1])].insert(hex(r[2]));
        if (r[0] == "polls") unit_polls[std::stoul(r[1])] = std::stoul(r[2]);
        if (r[0] == "raises")
            for (std::size_t i = 3; i < r.size(); ++i) raises_of[hex(r[2])].insert(std::stoi(r[i]));
    }
    std::set<std::pair<std::string, std::uint32_t>> places;  // (kind, address) per function
    std::map<std::string, std::uint32_t> rows;
    std::map<std::size_t, std::size_t> polls_in_counted;
    for (auto const& r : expect.records) {
        std::string const& kind = r[0];
        if (!placed_kind(kind)) continue;
        std::string const line = r[0] + " " + r[1] + " " + r[2];
        SCOPED_TRACE(line);
        ASSERT_EQ(r.size(), kind == "poll" ? 5u : kind == "nopoll" ? 3u : 4u);
        std::uint32_t key = hex(r[1]);
        if (key <= 0xFFFFFFu && window(key) && banked_key.count(key) != 0) key = banked_key[key];
        ASSERT_TRUE(unit_of.count(key) != 0) << r[1] << " is no region start";
        std::uint32_t const start = key & 0xFFFFFFu;
        // Each field may hold the alternatives two descriptions give.
        std::vector<std::string> const addresses = alternatives(r[2]);
        for (std::string const& a : addresses) {
            std::uint32_t const address = hex(a);
            if (kind != "raise") {
                EXPECT_EQ(address & 1u, 0u) << a;
            }
            EXPECT_TRUE(rom(address)) << a << " is not ROM";
            EXPECT_EQ(window(address), window(start)) << a << " is in another mapping";
        }
        // A loop is placed once, as a polling loop or as none; one site holds
        // one call; one instruction may raise more than one vector.
        std::string const place = kind == "nopoll"  ? "poll"
                                  : kind == "raise" ? "raise " + r[3]
                                                    : kind;
        EXPECT_TRUE(places.emplace(place + " " + r[1], hex(addresses[0])).second) << "listed twice";
        ++rows[kind];
        std::size_t const unit = unit_of.at(key);
        bool const in_counted = counted[unit].count(key) != 0;
        if (kind == "poll") {
            for (std::string const& c : alternatives(r[3])) {
                std::uint32_t const cycles = static_cast<std::uint32_t>(std::stoul(c));
                // The cheapest pass reads (An) for 8 cycles and branches back for 10.
                EXPECT_TRUE(cycles >= 18u && cycles % 2 == 0) << cycles;
            }
            for (std::string const& mode : alternatives(r[4]))
                EXPECT_TRUE(mode == "skip" || mode == "wait") << r[4];
            if (in_counted && r[4] == "skip") ++polls_in_counted[unit];
        } else if (kind == "raise") {
            for (std::string const& vector : alternatives(r[3])) {
                int const v = std::stoi(vector);
                EXPECT_TRUE(v == 4 || v == 5 || v == 6 || v == 8 || v == 10 || v == 11) << v;
                if (in_counted) {
                    EXPECT_TRUE(raises_of[key].count(v) != 0) << "not in its unit's list";
                }
            }
        } else if (kind == "call" || kind == "return") {
            EXPECT_EQ(callee_fault(r[3], unit_of), "");
        }
    }
    // The units that count their fast-forwarded loops hold no more than that.
    for (auto const& [unit, polls] : unit_polls) EXPECT_LE(polls_in_counted[unit], polls) << unit;
    for (char const* kind : kPlacedKinds) EXPECT_EQ(rows[kind], expect.totals.at(kind)) << kind;
}

// Functions whose code runs on into another function's code (a slot that
// branches to it, data that decodes into it, a second entry to one body):
// each of `copies` holds ORIGINAL's code between FIRST and LAST.
struct Shared {
    char const* copies;  // one or more functions, separated by spaces
    char const* original;
    std::uint32_t first;
    std::uint32_t last;
    std::size_t rows;  // the original's placed rows in that code
};
constexpr Shared kShared[] = {
    {"8AAC66", "8AAC52", 0x88FE86, 0x88FECC, 3},
    {"8AAC92", "8AAC52", 0x88FE86, 0x88FECC, 3},
    {"8AAC7A", "8AAC42", 0x8AAE18, 0x8AAE40, 2},
    {"8BE4BA", "8BE3C0", 0x8BE3C0, 0x8BE41F, 6},
    {"8844A0", "88449C", 0x88451C, 0x88453A, 2},
    {"8844A4", "88449C", 0x88451C, 0x88453A, 2},
    {"8844A8", "88449C", 0x88451C, 0x88453A, 2},
    {"896AD2", "896AE4", 0x896AE4, 0x896B09, 2},
    {"896AD8", "896AE4", 0x896AE4, 0x896B09, 2},
    {"884386", "883B52", 0x884396, 0x884404, 1},
    {"884406", "883B56", 0x88440E, 0x884470, 1},
    {"8A5138", "8A5134", 0x8A514E, 0x8A51EA, 6},
    {"8F6E72", "8F6E76", 0x8F6E76, 0x8F6EBF, 1},
    {"8832D8", "8832D0", 0x8BE5F6, 0x8BF9A1, 117},
    {"8874BA", "887502", 0x88750A, 0x887635, 6},
    {"8A5692", "8A56A2", 0x8A56A2, 0x8A56F8, 9},
    {"8A5696", "8A56A2", 0x8A56A2, 0x8A56F8, 9},
    {"8A569A", "8A56A2", 0x8A56A2, 0x8A56F8, 9},
    {"8A569E", "8A56A2", 0x8A56A2, 0x8A56F8, 9},
    {"8AF5B4", "8AF588", 0x8AF96C, 0x8AF99A, 3},
    {"8AF5D0", "8AF588", 0x8AF96C, 0x8AF99A, 3},
    {"8BCC9A", "8832C0", 0x8BCC9A, 0x8BE278, 74},
    {"88FC3C", "88FE86", 0x88FE86, 0x88FECC, 3},
    {"88FC40", "88FE86", 0x88FE86, 0x88FECC, 3},
    {"88FC48", "88FE86", 0x88FE86, 0x88FECC, 3},
    {"88FC5C", "88FE86", 0x88FE86, 0x88FECC, 3},
    {"88FC60", "88FE86", 0x88FE86, 0x88FECC, 3},
    {"88FC7C", "88FE86", 0x88FE86, 0x88FECC, 3},
    // Slots that run the colour-cycle and fade code of the functions after them.
    {"883524", "883528", 0x8835CE, 0x883631, 4},
    {"88352C", "883530", 0x883644, 0x8836D1, 6},
    // The boot code's three copies of the shared set-up.
    {"8806BC", "880200", 0x8806E4, 0x880B1A, 13},
    {"880852", "880200", 0x8806E4, 0x880B1A, 13},
    // Switches that resume inside the time-over code.
    {"888EE6", "88FE86", 0x88FE86, 0x88FECC, 3},
    {"888ECA", "88FE86", 0x88FE86, 0x88FECC, 3},
    // The palette step held inline.
    {"88453E", "882FD6", 0x882FD6, 0x88305F, 3},
    {"8A98D2", "882FD6", 0x882FD6, 0x88305F, 3},
    // The partner's choice loop and a kind slot that runs the script object's code.
    {"8B2142", "8B2136", 0x8B2400, 0x8B24AE, 4},
    {"8AABE8", "8AC130", 0x8AC130, 0x8AC1A6, 4},
    // The level start jumps into the characters' final placement and carries it.
    {"8B192A", "88F5A2", 0x88F5A2, 0x88F7FF, 9},
    // 886BF2 goes on into the run it shares with 886C06.
    {"886BF2", "886C06", 0x886C0A, 0x886C14, 1},
    // The other slots of the mode-0x18 module hold their own copy of its shared body.
    {"8832A8", "883288", 0x884C26, 0x884D59, 26},
    {"8832C8", "883288", 0x884C26, 0x884D59, 26},
    // Branched into, and so carried: the full redraw and the sound request.
    {"888656", "8897AC", 0x8897AC, 0x8897FB, 5},
    {"8F6EC0", "8F6E72", 0x8F6E72, 0x8F6EBF, 1},
    // The routines that branch into the keep-or-remove tail carry it.
    {"8A749C", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A8F96", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A75F6", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A763E", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A7F78", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A7F8E", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A7FC8", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A80A8", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A8110", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A829E", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    {"8A8644", "8A78B4", 0x8A7DD6, 0x8A7DE4, 1},
    // Calls placed by their returns are held like the others: the
    // partner's walk, the hit slots' targets, the airborne contact that
    // the move routines run on into, and the shared exit and tails.
    {"890186", "88F814", 0x88F814, 0x88F84D, 4},
    {"89018A", "88F814", 0x88F814, 0x88F84D, 4},
    {"88FC50", "88FC4C", 0x88FCD0, 0x88FCE3, 1},
    {"88FC70", "88FC4C", 0x88FCD0, 0x88FCE3, 1},
    {"88A642", "88F334", 0x88F334, 0x88F418, 5},
    {"88A65E", "88F334", 0x88F334, 0x88F418, 5},
    {"88AC22", "88F334", 0x88F334, 0x88F418, 5},
    {"88ADF8", "88F334", 0x88F334, 0x88F418, 5},
    {"88AFA0", "88F334", 0x88F334, 0x88F418, 5},
    {"88B10A", "88F334", 0x88F334, 0x88F418, 5},
    {"88B1DE", "88F334", 0x88F334, 0x88F418, 5},
    {"88B23C", "88F334", 0x88F334, 0x88F418, 5},
    {"8A7394", "890380", 0x890380, 0x890437, 2},
    {"8AB258", "88FBB2", 0x88FBB2, 0x88FC3B, 2},
    {"8B5DB2", "88FBB2", 0x88FBB2, 0x88FC3B, 2},
    {"8B609C", "88FBB2", 0x88FBB2, 0x88FC3B, 2},
    {"8A8F70", "8A8F80", 0x890054, 0x8900FF, 1},
    {"8A8EC4", "8A8F80", 0x890054, 0x8900FF, 1},
    {"88FD30", "88FD3A", 0x88FD3A, 0x88FD8F, 3},
    {"8AF5C8", "8AF5C4", 0x8B0390, 0x8B03E0, 4},
    {"8AF5D4", "8AF5C4", 0x8B0390, 0x8B03E0, 4},
    {"8BF0A4", "8BF150", 0x8BF150, 0x8BF197, 1},
    {"8BF75E", "8BF77C", 0x8BF77C, 0x8BF7E1, 2},
    {"8F412A", "8F4134", 0x8F4134, 0x8F41B3, 1},
    {"8F4BB0", "8F4BC6", 0x8F4BC6, 0x8F4C3F, 1},
    // Slots that run on into the counter handlers' code, and routines whose
    // start lies in data that decodes into the code after it.
    {"8A2DAE", "8A2DA6", 0x8A2E82, 0x8A2EA7, 2},
    {"8A2DB2", "8A2DAA", 0x8A2ED4, 0x8A2EF9, 2},
    {"8A4344", "8A4338", 0x8A4358, 0x8A4411, 2},
    {"8A4680", "8A4678", 0x8A4688, 0x8A4785, 4},
    {"8A478E", "8A4796", 0x8A479E, 0x8A4875, 3},
    {"8A4E76", "8A4E7E", 0x8A4E86, 0x8A4F4B, 3},
    // The streaming object routines end by jumping into the transfer queue.
    {"8B1D76 8B1D9E 8B1DEE 8B1DF2 8B1E4A 8B1EB0", "8F4134", 0x8F4134, 0x8F41B3, 1},
    // Routines that jump into the main loop, or into the removal tails.
    {"883530 88352C 884494 884498 8844B4 8844B8 8844AC 8844B0 8A814E 88FE86 8A8FEC 8AAC52 "
     "8AAC66 8AAC92 8AB24C 8AB26C 8ABBEA 88FC3C 88FC40 88FC48 88FC5C 88FC60 88FC7C 8832C0 "
     "8BCC9A 883290 883B32 8832D0 8832D8 888D00 888EE6 888ECA 8B2146 8B213A 8AF5C4 8AF5C8 "
     "8AF5D4",
     "883262", 0x883262, 0x88326F, 1},
    {"8A749C 8A75F6 8A763E 8A78B4 8A7F78 8A7F8E 8A7FC8 8A80A8 8A8110 8A829E 8A8644 8A8F96 "
     "8927CC 89209E 892844 8A6B3E 8A6C6A 8A827E 8A83CC 8A843A 8A84A8 8A8516 8A8AFE 8B6198 "
     "8B626C 8A5134 8A5138",
     "8B1852", 0x8B1852, 0x8B186C, 1},
    {"8B6198 8B626C 8A579A 8A74DE 8A8634 89209E 892844 8A6C6A", "8B188A", 0x8B188A, 0x8B18A4, 1},
    // Routines that go on into the placement code, and other code reached by
    // a branch or a jump and so carried.
    {"8B4B5E 8AEE0E 8AF35A 8A513C 8A5362 8A5986 8A578E 8A5792 8A7DA4 8A7DB2 8A7D9A 8A7D54 "
     "8A7C80",
     "88FFEA", 0x88FFEA, 0x890053, 1},
    {"8A578E 8A5792", "8A5986", 0x8A5986, 0x8A59AB, 1},
    {"8A7C80", "8A7D54", 0x8A7D54, 0x8A7D99, 4},
    {"8A7C66", "8A7EA6", 0x8A7EA6, 0x8A7F39, 4},
    {"8A7EA6 8A7C66", "8A7F08", 0x8A7F08, 0x8A7F39, 1},
    {"889216 88921E 8AE6E6 8AEAA2 8A7DFC", "8A7F28", 0x8A7F28, 0x8A7F39, 1},
    {"88844E 888DB8 888DD0 889290", "8894B4", 0x8894B4, 0x8895A3, 4},
    {"8AD6C8 8ADCDE", "8897AC", 0x8897AC, 0x8897FB, 5},
    {"880E18 880F3C", "883202", 0x883202, 0x883261, 4},
    {"881948", "8819A8", 0x8819A8, 0x881A45, 8},
    {"8818AE", "8830B8", 0x8830B8, 0x883101, 3},
    {"8847BE", "88480E", 0x88480E, 0x88487F, 1},
    {"884B52", "884B28", 0x884B6A, 0x884B85, 1},
    {"887548 887502", "887554", 0x887554, 0x887571, 1},
    {"88A346", "88A514", 0x88A518, 0x88A5AF, 6},
    {"88A77E", "88A818", 0x88A81C, 0x88A83B, 3},
    {"88B846", "88B8E6", 0x88B8E6, 0x88B997, 2},
    {"89018A", "88F84E", 0x88F84E, 0x88F895, 2},
    {"89622A", "896234", 0x896236, 0x89627D, 2},
    {"897E82", "897E86", 0x897E92, 0x897EB9, 1},
    {"89C8A0 89C8A8", "89C8B4", 0x89C8CC, 0x89CA1F, 11},
    {"8A83CC 8A843A 8A84A8 8A8516", "8A827E", 0x8A8284, 0x8A829D, 1},
    {"8A8788", "8B15CC", 0x8B15CC, 0x8B165F, 1},
    {"8AB258", "8AB97C", 0x8AB97C, 0x8AB9AF, 2},
    {"8AAC5E 8AAC8A", "8ACA96", 0x8ACA96, 0x8ACB7F, 2},
    {"8AF4B4", "8AF4B8", 0x8AF4CA, 0x8AF4E3, 2},
    {"8AF58C 8AF5C0", "8AF590", 0x8AFA84, 0x8AFAC3, 4},
    {"8BCC86", "8F6E76", 0x8F6E76, 0x8F6EBF, 1},
    {"8BCBD0", "8BCBC6", 0x8BCBC6, 0x8BCBCF, 1},
    {"8BD92C 8BD930 8BD934", "8BD91C", 0x8BD99C, 0x8BD9E5, 1},
    {"8BEC94 8BF3DC 8BEC6A 8BF3B0 8BF3A6 8BF150 8BF184 8BF198 8BF0A4", "8BFAEC", 0x8BFAEC, 0x8BFB0D,
     1},
    {"8AABFC", "8B0B52", 0x8B0B52, 0x8B0BA1, 3},
    {"8ABE18", "8ABE28", 0x8ABE28, 0x8ABE6B, 1},
    {"8AB270", "8ABCB4", 0x8ABCB4, 0x8ABCE8, 1},
    {"8BD6AE", "8BD6BE", 0x8BD6BE, 0x8BD71F, 1},
    {"03928C5E 03928CDE", "03928BEC", 0x928BF4, 0x928C5D, 2},
    {"8AD1CA", "8AD1CE", 0x8AD1FE, 0x8AD2CD, 1},
    {"8BF098 8BF09C 8BF0A0", "8BF0B6", 0x8BF0B6, 0x8BF0F3, 2},
    {"892794", "892740", 0x89274C, 0x892793, 2},
    // The touch test for both characters falls into the one for one character.
    {"892422", "892430", 0x892430, 0x8924F3, 0},
    {"8A75F6", "8A763E", 0x8A7602, 0x8A763D, 2},
    {"88698E", "886986", 0x886C3A, 0x88744F, 27},
    {"8871EE 8871F2 8871F6", "8871EA", 0x886F1E, 0x88744F, 14},
    {"8AD6A8", "8F492A", 0x8F492A, 0x8F49AA, 1},
    // The boot code's copies of the message display, in both windows.
    {"880200 8806BC 880852", "880B5C", 0x880B82, 0x880BF6, 1},
    {"0003F0", "000B5C", 0x000B82, 0x000BF6, 1},
};

// A counted function that leaves some of its keys unnamed loses them to a
// function earlier in key order that holds the same code, since the table
// binds a shared key that no row names to the first function that has it.
// Holding the code shows in the rows (the earlier function has a placed row
// of the counted one's, at a site between the counted row's lowest and
// highest key) or in the holders' table, where a holder runs on into the
// counted function at its start and so holds all of its code. A row that
// names its keys by stretches, or that holds both counts, is not open to it.
std::vector<std::string> clash_faults(Lines const& expect, std::vector<std::uint32_t> const& keys) {
    std::map<std::uint32_t, std::uint32_t> banked_key;  // window PC -> key
    for (std::uint32_t key : keys)
        if (key > 0xFFFFFFu) banked_key[key & 0xFFFFFFu] = key;
    auto key_of = [&](std::string const& function) {
        std::uint32_t const key = hex(function);
        auto const it = banked_key.find(key);
        return it != banked_key.end() ? it->second : key;
    };
    // Each placed row without its function, with the functions that have it.
    std::map<std::string, std::set<std::uint32_t>> holders;
    std::map<std::uint32_t, std::vector<std::vector<std::string>>> placed;  // by function
    for (auto const& r : expect.records) {
        if (!placed_kind(r[0]) || r.size() < 3) continue;
        std::string site = r[0];
        for (std::size_t i = 2; i < r.size(); ++i) site += " " + r[i];
        holders[site].insert(key_of(r[1]));
        placed[key_of(r[1])].push_back(r);
    }
    std::vector<std::string> faults;
    for (auto const& r : expect.records) {
        if (r[0] != "binds" || r.size() < 3 || alternatives(r[2]).size() != 1) continue;
        std::uint32_t const function = key_of(r[1]);
        std::set<std::uint32_t> named{function};
        bool stretches = false;
        for (std::size_t i = 3; i < r.size(); ++i) {
            if (is_span(r[i])) stretches = true;
            if (!is_span(r[i])) named.insert(row_key(r[i]).key);
        }
        if (stretches || std::stoul(r[2]) <= named.size()) continue;
        std::uint32_t const low = *named.begin() & 0xFFFFFFu;
        std::uint32_t const high = *named.rbegin() & 0xFFFFFFu;
        std::set<std::uint32_t> found;
        // Each earlier holder once, with where its holding shows.
        auto lose_to = [&](std::uint32_t other, std::string const& where) {
            if (other >= function || !found.insert(other).second) return;
            faults.push_back(r[1] + " counts " + r[2] + " keys and names " +
                             std::to_string(named.size()) + ": " + hex_text(other) +
                             ", earlier in key order, holds its code " + where);
        };
        for (auto const& p : placed[function]) {
            std::uint32_t const address = hex(alternatives(p[2])[0]);
            if (address < low || address > high) continue;
            std::string site = p[0];
            for (std::size_t i = 2; i < p.size(); ++i) site += " " + p[i];
            for (std::uint32_t other : holders[site]) lose_to(other, "at " + alternatives(p[2])[0]);
        }
        for (Shared const& h : kShared) {
            if (key_of(h.original) != function || h.first != (function & 0xFFFFFFu)) continue;
            std::istringstream copies(h.copies);
            for (std::string copy; copies >> copy;)
                lose_to(key_of(copy), "from " + hex_text(h.first));
        }
    }
    return faults;
}

TEST(TranslateLists, CountedRowsLeaveNoKeysToAnEarlierHolder) {
    EXPECT_EQ(joined(clash_faults(read_list("m68k_expect.txt"),
                                  start_keys(read_list("m68k_starts.txt")))),
              "");
}

// Rows as they stood before they named their keys or held both counts: each
// loses keys to the function named.
TEST(TranslateLists, CountedRowsThatLoseKeysToAnEarlierHolderAreFound) {
    Lines const expect = read_list("m68k_expect.txt");
    std::vector<std::uint32_t> const keys = start_keys(read_list("m68k_starts.txt"));
    struct Case {
        char const* row;
        char const* fault;  // empty: none
    } const cases[] = {
        {"binds 8A4796 22 8A47A2 8A47A4 8A47DE 8A47EC 8A47F2 8A4866",
         "8A4796 counts 22 keys and names 7: 8A478E, earlier in key order, holds its code at "
         "8A47EC"},
        {"binds 8A4E7E 17 8A4E86 8A4E8C 8A4EE6 8A4EEE 8A4F3C",
         "8A4E7E counts 17 keys and names 6: 8A4E76, earlier in key order, holds its code at "},
        {"binds 8B15CC 15 8B15D8 8B15F8 8B15FA 8B1608 8B161C 8B1632 8B1638 8B1644 8B164E 8B165E",
         "8B15CC counts 15 keys and names 11: 8A8788, earlier in key order, holds its code at "
         "8B1648"},
        {"binds 8AF5D4 16 8B03A8 8B03E0",
         "8AF5D4 counts 16 keys and names 3: 8AF5C4, earlier in key order, holds its code at "},
        {"binds 8AF590 10 8AFA84 8AFA88 8AFA90 8AFA94 8AFA9E 8AFAA0 8AFABC 8AFAC2",
         "8AF590 counts 10 keys and names 9: 8AF58C, earlier in key order, holds its code at "
         "8AFA84"},
        {"binds 8BCC9A 98 8BCCDA 8BCCDC 8BCCEC 8BE24A",
         "8BCC9A counts 98 keys and names 5: 8832C0, earlier in key order, holds its code at "},
        {"binds 892430 35",
         "892430 counts 35 keys and names 1: 892422, earlier in key order, holds its code from "
         "892430"},
        // As many named as counted, both counts held, or stretches: none.
        {"binds 8AF590 9 8AFA84 8AFA88 8AFA90 8AFA94 8AFA9E 8AFAA0 8AFABC 8AFAC2", ""},
        {"binds 8AF590 9|10 8AFA84 8AFA88 8AFA90 8AFA94 8AFA9E 8AFAA0 8AFABC 8AFAC2", ""},
        {"binds 8AF590 10 8AFA84-8AFAC2", ""},
        {"binds 892430 35 892430-8924F3", ""},
        // The holder's sites outside the counted row's keys are not its code.
        {"binds 8AF590 10 8AF590", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        std::string const function = std::string(c.row).substr(6, 6);
        std::string faults;
        for (std::string const& f : clash_faults(with_rows(expect, c.row), keys))
            if (f.rfind(function + " ", 0) == 0) faults += f + "\n";
        if (*c.fault == '\0') {
            EXPECT_EQ(faults, "");
        } else {
            EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
        }
    }
}

// A function whose code runs on into another function's code (a slot that
// branches to it, data that decodes into it, a second entry to one body)
// holds that code's polling loops, exceptions and calls as the other does:
// each placed row of ORIGINAL between FIRST and LAST is also a row of COPY.
TEST(TranslateLists, CopiesHoldThePlacedSitesOfTheCodeTheyShare) {
    Lines const expect = read_list("m68k_expect.txt");
    std::set<std::vector<std::string>> placed;
    for (auto const& r : expect.records) {
        if (placed_kind(r[0])) placed.insert(r);
    }
    for (Shared const& s : kShared) {
        std::istringstream copies(s.copies);
        for (std::string copy; copies >> copy;) {
            SCOPED_TRACE(copy + " as " + s.original);
            std::size_t rows = 0;
            for (std::vector<std::string> const& r : placed) {
                if (r[1] != s.original) continue;
                std::uint32_t const address = hex(alternatives(r[2])[0]);
                if (address < s.first || address > s.last) continue;
                ++rows;
                std::vector<std::string> copied = r;
                copied[1] = copy;
                EXPECT_TRUE(placed.count(copied) != 0) << r[0] << " " << r[2] << " is not listed";
            }
            EXPECT_EQ(rows, s.rows);
        }
    }
}

}  // namespace
