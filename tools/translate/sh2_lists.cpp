/*
 * Reads a text list of what SH-2 functions should look like, reads plain address lists, and
 * compares two sets of function descriptions. The reader gathers records in a map by function
 * start, then sorts their contents and hands them over in rising order of start. The comparison
 * walks the expected functions, looks up the computed one with the same start, and turns
 * differences into sentences; computed functions that were not listed come last. Both halves rely
 * on sorted address vectors: the comparison uses plain equality and set differences, so
 * descriptions from elsewhere need the same order.
 */
#include "tools/translate/sh2_lists.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "runtime/gcc_pragma.h"
#include "tools/translate/text_io.h"

namespace quarvel::translate_lists {

namespace {

using quarvel::translate_io::alternatives;
using quarvel::translate_io::parse_hex;
using quarvel::translate_io::strip;

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The nine-digit limit keeps the result at or below 999999999, which fits a uint32_t and the int
// some fields are cast to, so the loop needs no overflow test. Signs and spaces are refused, as is
// an empty text.
bool parse_decimal(std::string const& text, std::uint32_t& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

// std::unique drops only neighbouring duplicates, so the sort has to come first.
void sort_unique(std::vector<std::uint32_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::string join(std::vector<std::uint32_t> const& v) {
    std::string out;
    // GCC 12 sees an overlapping copy in the inlined string concatenation (a
    // false -Wrestrict).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
    for (std::uint32_t a : v) out += (out.empty() ? "" : " ") + hex(a);
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    return out.empty() ? "none" : out;
}

// What one set holds that the other lacks, as "lacks A B, has C besides".
std::string set_difference_text(std::vector<std::uint32_t> const& expected,
                                std::vector<std::uint32_t> const& computed) {
    // Both inputs must be sorted, as std::set_difference requires. With nothing missing and only C
    // extra the text is "has C besides"; equal sets give an empty string, so callers test for
    // inequality first.
    std::vector<std::uint32_t> missing, extra;
    std::set_difference(expected.begin(), expected.end(), computed.begin(), computed.end(),
                        std::back_inserter(missing));
    std::set_difference(computed.begin(), computed.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    std::string out;
    if (!missing.empty()) out = "lacks " + join(missing);
    if (!extra.empty()) out += (out.empty() ? "has " : ", has ") + join(extra) + " besides";
    return out;
}

std::string range_text(Sh2Range const& r) {
    return hex(r.address) + " " + std::to_string(r.length) + " at " + hex(r.rom_offset);
}

}  // namespace

// `lists.functions` is replaced only after the whole file has parsed, so a failure keeps the
// earlier functions. Records may be spread over several lines for one function, but its "function"
// line must come before them.
bool read_sh2_functions(std::string const& path, Sh2Lists& lists, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::map<std::uint32_t, Sh2Function> functions;
    int number = 0;
    auto fail = [&](std::string const& what) {
        if (error) *error = path + ":" + std::to_string(number) + ": " + what;
        return false;
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::istringstream fields(strip(line));
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.empty()) continue;
        std::string const& kind = f[0];
        std::vector<std::uint32_t> values;
        // Every field is hexadecimal except the decimal ones named below.
        auto hex_field = [&](std::size_t i, std::uint32_t& v) {
            // A missing field fails just like a malformed one, so callers that allow a variable
            // number of fields need no size test of their own.
            return i < f.size() && parse_hex(f[i], v);
        };
        auto decimal_field = [&](std::size_t i, std::uint32_t& v) {
            return i < f.size() && parse_decimal(f[i], v);
        };
        // Handled ahead of the other kinds because it names no function. The bases go straight
        // into `lists`, so they stay changed even if a later line fails.
        if (kind == "base") {
            if (f.size() != 3 || !hex_field(1, lists.sdram_base) || !hex_field(2, lists.cache_base))
                return fail("expected base SDRAM CACHE");
            continue;
        }
        std::uint32_t start = 0;
        if (!hex_field(1, start)) return fail("expected a record kind and a function start");
        if (kind == "function") {
            std::uint32_t index = 0;
            if (f.size() != 3 || !decimal_field(2, index))
                return fail("expected function START INDEX");
            if (functions.count(start) != 0) return fail("function " + hex(start) + " twice");
            functions[start].start = start;
            functions[start].index = index;
            continue;
        }
        auto const it = functions.find(start);
        if (it == functions.end()) return fail("function " + hex(start) + " is not declared yet");
        Sh2Function& fn = it->second;
        if (kind == "switch" || kind == "bound") {
            // Several lines of one kind for the same function add up, and duplicates among them
            // vanish in the sort below.
            std::vector<std::uint32_t>& to = kind == "switch" ? fn.entries : fn.bound;
            for (std::size_t i = 2; i < f.size(); ++i) {
                std::uint32_t a = 0;
                if (!hex_field(i, a)) return fail("expected hexadecimal addresses");
                to.push_back(a);
            }
            sort_unique(to);
        } else if (kind == "count") {
            // Zero is refused because check_sh2 takes an entry_count of 0 to mean that the list
            // gives no count and compares the addresses instead.
            std::uint32_t n = 0;
            if (f.size() != 3 || !decimal_field(2, n) || n == 0)
                return fail("expected count START N");
            fn.entry_count = n;
        } else if (kind == "range") {
            Sh2Range r;
            if (f.size() != 5 || !hex_field(2, r.address) || !decimal_field(3, r.length) ||
                !hex_field(4, r.rom_offset) || r.length == 0) {
                return fail("expected range START ADDRESS LENGTH ROM");
            }
            fn.ranges.push_back(r);
        } else if (kind == "call") {
            // Return addresses are optional: a call listed without them asks check_sh2 only for
            // the callee.
            Sh2Call c;
            if (!hex_field(2, c.callee)) return fail("expected call START CALLEE [RETURN...]");
            for (std::size_t i = 3; i < f.size(); ++i) {
                std::uint32_t a = 0;
                if (!hex_field(i, a)) return fail("expected hexadecimal return addresses");
                c.returns.push_back(a);
            }
            sort_unique(c.returns);
            fn.calls.push_back(c);
        } else if (kind == "poll" || kind == "maypoll") {
            // The cost is decimal and at most nine digits long, so the cast to int keeps its
            // value. "maypoll" rows have the same form but go to the loops that may be present or
            // absent.
            Sh2Poll p;
            std::uint32_t cost = 0, width = 0;
            if (f.size() != 5 || !hex_field(2, p.head) || !decimal_field(3, cost) ||
                !decimal_field(4, width) || (width != 1 && width != 2 && width != 4)) {
                return fail("expected " + kind + " START HEAD COST WIDTH (1, 2 or 4)");
            }
            p.cost = static_cast<int>(cost);
            p.width = static_cast<int>(width);
            (kind == "poll" ? fn.polls : fn.optional_polls).push_back(p);
        } else if (kind == "fallback" || kind == "computed") {
            // A "fallback" line may carry no addresses. It still sets fallbacks_listed, which
            // states that the function has no fall-backs and makes check_sh2 report any it finds.
            // A "computed" line without addresses would say nothing, so it is refused.
            std::vector<std::uint32_t>& to = kind == "fallback" ? fn.fallbacks : fn.computed;
            if (kind == "computed" && f.size() < 3) return fail("expected computed START PC...");
            for (std::size_t i = 2; i < f.size(); ++i) {
                std::uint32_t a = 0;
                if (!hex_field(i, a)) return fail("expected hexadecimal addresses");
                to.push_back(a);
            }
            sort_unique(to);
            if (kind == "fallback") fn.fallbacks_listed = true;
        } else if (kind == "handovers") {
            // "N", or "N|M|..." where the descriptions give several.
            fn.handovers.clear();
            // For "2|3" both counts are kept and either one satisfies check_sh2. Once a piece
            // fails to parse, `good` stays false and the line is rejected. A second "handovers"
            // line for a function replaces the first instead of adding to it.
            bool good = f.size() == 3;
            if (good) {
                for (std::string const& piece : alternatives(f[2])) {
                    std::uint32_t n = 0;
                    good = good && parse_decimal(piece, n);
                    if (good) fn.handovers.push_back(static_cast<int>(n));
                }
            }
            if (!good) return fail("expected handovers START N[|N...]");
            std::sort(fn.handovers.begin(), fn.handovers.end());
        } else if (kind == "delay" || kind == "spin" || kind == "hook") {
            std::uint32_t pc = 0;
            if (f.size() != 3 || !hex_field(2, pc)) return fail("expected " + kind + " START PC");
            (kind == "delay" ? fn.delays : kind == "spin" ? fn.spins : fn.hooks).push_back(pc);
        } else {
            return fail("unknown record \"" + kind + "\"");
        }
    }
    lists.functions.clear();
    // The map yields functions by rising start. Their records can stand in any order in the file,
    // so they are sorted here before check_sh2 compares ranges and polls as whole vectors.
    for (auto& [start, fn] : functions) {
        std::sort(fn.ranges.begin(), fn.ranges.end(),
                  [](Sh2Range const& a, Sh2Range const& b) { return a.address < b.address; });
        std::sort(fn.calls.begin(), fn.calls.end(),
                  [](Sh2Call const& a, Sh2Call const& b) { return a.callee < b.callee; });
        for (auto* polls : {&fn.polls, &fn.optional_polls}) {
            std::sort(polls->begin(), polls->end(),
                      [](Sh2Poll const& a, Sh2Poll const& b) { return a.head < b.head; });
        }
        sort_unique(fn.delays);
        sort_unique(fn.spins);
        sort_unique(fn.hooks);
        lists.functions.push_back(std::move(fn));
    }
    return true;
}

// One hexadecimal address a line; blank lines and # comments are skipped.
bool read_addresses(std::string const& path, std::set<std::uint32_t>& out, std::string* error) {
    // Addresses are added to what `out` already holds, and those read before a bad line remain
    // there on failure.
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::string const s = strip(line);
        if (s.empty()) continue;
        std::uint32_t v = 0;
        if (!parse_hex(s, v)) {
            if (error)
                *error = path + ":" + std::to_string(number) + ": expected a hexadecimal address";
            return false;
        }
        out.insert(v);
    }
    return true;
}

bool read_sh2_immediates(std::string const& path, Sh2Lists& lists, std::string* error) {
    // Starting from the present immediates lets several files add up. The work is done on a copy,
    // so a failed read leaves `lists` unchanged, and the set hands the result back sorted and
    // without duplicates.
    std::set<std::uint32_t> all(lists.immediates.begin(), lists.immediates.end());
    if (!read_addresses(path, all, error)) return false;
    lists.immediates.assign(all.begin(), all.end());
    return true;
}

// Returns one sentence for each difference found; an empty result means that nothing checked here
// differs. When `at` is given, the function start belonging to each sentence is appended to it in
// the same order, so a vector passed in empty lines up with the result index by index.
std::vector<std::string> check_sh2(Sh2Lists const& expected, Sh2Lists const& computed,
                                   std::vector<std::uint32_t>* at) {
    std::vector<std::string> out;
    auto add = [&](std::uint32_t start, std::string text) {
        out.push_back(std::move(text));
        if (at != nullptr) at->push_back(start);
    };
    // The pointers refer to elements of `computed.functions`, which stays unchanged during the
    // check.
    std::map<std::uint32_t, Sh2Function const*> made;
    for (Sh2Function const& f : computed.functions) made[f.start] = &f;
    std::set<std::uint32_t> listed;
    for (Sh2Function const& e : expected.functions) {
        listed.insert(e.start);
        std::string const name = "sh2 function " + hex(e.start);
        auto const it = made.find(e.start);
        if (it == made.end()) {
            add(e.start, name + ": not generated");
            continue;
        }
        Sh2Function const& c = *it->second;
        if (c.index != e.index) {
            add(e.start, name + ": index " + std::to_string(c.index) + ", the list says " +
                             std::to_string(e.index));
        }
        // With a count the list holds no addresses to compare, so only the number of generated
        // entries is tested, and the bound set must equal the generated entries themselves. A
        // count of 5 against 4 entries reports "4 switch entries, the list counts 5".
        if (e.entry_count != 0) {
            if (c.entries.size() != e.entry_count) {
                add(e.start, name + ": " + std::to_string(c.entries.size()) +
                                 " switch entries, the list counts " +
                                 std::to_string(e.entry_count));
            }
            if (c.bound != c.entries)
                add(e.start, name + ": bound " + set_difference_text(c.entries, c.bound));
        } else {
            if (c.entries != e.entries)
                add(e.start, name + ": switch " + set_difference_text(e.entries, c.entries));
            if (c.bound != e.bound)
                add(e.start, name + ": bound " + set_difference_text(e.bound, c.bound));
        }
        // Ranges are reported one by one in both directions, so a range with a changed length
        // shows up twice: once as not generated and once as not listed.
        if (c.ranges != e.ranges) {
            for (Sh2Range const& r : e.ranges) {
                if (std::find(c.ranges.begin(), c.ranges.end(), r) == c.ranges.end())
                    add(e.start, name + ": range " + range_text(r) + " not generated");
            }
            for (Sh2Range const& r : c.ranges) {
                if (std::find(e.ranges.begin(), e.ranges.end(), r) == e.ranges.end())
                    add(e.start, name + ": generated range " + range_text(r) + " is not listed");
            }
        }
        // This check runs one way: generated calls that the list does not mention are not
        // reported. Return addresses are compared only where the list gives some.
        for (Sh2Call const& call : e.calls) {
            auto const m = std::find_if(c.calls.begin(), c.calls.end(),
                                        [&](Sh2Call const& x) { return x.callee == call.callee; });
            if (m == c.calls.end()) {
                add(e.start, name + ": no direct call of " + hex(call.callee));
            } else if (!call.returns.empty() && m->returns != call.returns) {
                add(e.start, name + ": call of " + hex(call.callee) + " returns to " +
                                 join(m->returns) + ", the list says " + join(call.returns));
            }
        }
        // Also one way: only listed addresses that were not generated are reported, and extra
        // generated ones pass.
        std::vector<std::uint32_t> absent;
        std::set_difference(e.computed.begin(), e.computed.end(), c.computed.begin(),
                            c.computed.end(), std::back_inserter(absent));
        for (std::uint32_t pc : absent)
            add(e.start, name + ": no computed call or jump at " + hex(pc));
        // A loop made as an optional row gives it is as good as one not made.
        std::vector<Sh2Poll> made_polls;
        // Drops generated loops that match an optional row, unless a required row lists them too.
        // With A required and B optional, generating A and B leaves A, which matches; generating
        // only B leaves nothing, which is reported.
        for (Sh2Poll const& p : c.polls) {
            auto const listed = [&](std::vector<Sh2Poll> const& v) {
                return std::find(v.begin(), v.end(), p) != v.end();
            };
            if (listed(e.polls) || !listed(e.optional_polls)) made_polls.push_back(p);
        }
        // The message shows the generated loops in full, including the optional ones filtered out
        // above, so the reader sees what was really made.
        if (made_polls != e.polls) {
            auto text = [](std::vector<Sh2Poll> const& polls) {
                std::string t;
                for (Sh2Poll const& p : polls) {
                    t += (t.empty() ? "" : ", ") + hex(p.head) + " (" + std::to_string(p.cost) +
                         " cycles, " + std::to_string(p.width) + " bytes)";
                }
                return t.empty() ? std::string("none") : t;
            };
            std::string optional;
            if (!e.optional_polls.empty()) optional = " (or also " + text(e.optional_polls) + ")";
            add(e.start, name + ": polling loops " + text(c.polls) + ", the list says " +
                             text(e.polls) + optional);
        }
        if (c.delays != e.delays)
            add(e.start, name + ": delay loops " + set_difference_text(e.delays, c.delays));
        if (c.spins != e.spins)
            add(e.start, name + ": spin loops " + set_difference_text(e.spins, c.spins));
        if (c.hooks != e.hooks)
            add(e.start, name + ": hooks " + set_difference_text(e.hooks, c.hooks));
        // An empty expected list counts only if a "fallback" line was read; otherwise the list
        // makes no claim and generated fall-backs pass here.
        if (e.fallbacks_listed && c.fallbacks != e.fallbacks) {
            add(e.start,
                name + ": interpreter fall-backs " + set_difference_text(e.fallbacks, c.fallbacks));
        }
        // Tests the number of fall-backs apart from their addresses, so it works without any
        // "fallback" line. With 2 and 3 allowed, 4 generated ones give "4 interpreter hand-overs,
        // the list says 2 or 3".
        if (!e.handovers.empty() &&
            std::find(e.handovers.begin(), e.handovers.end(),
                      static_cast<int>(c.fallbacks.size())) == e.handovers.end()) {
            std::string listed;
            for (int n : e.handovers) listed += (listed.empty() ? "" : " or ") + std::to_string(n);
            add(e.start, name + ": " + std::to_string(c.fallbacks.size()) +
                             " interpreter hand-overs, the list says " + listed);
        }
    }
    // The loop above starts from the expected side and cannot see extra functions, so this pass
    // looks for generated starts missing from `listed`.
    for (Sh2Function const& c : computed.functions) {
        if (listed.count(c.start) == 0)
            add(c.start, "sh2 function " + hex(c.start) + ": generated but not listed");
    }
    return out;
}

}  // namespace quarvel::translate_lists
