// Any pair of SH-2 translation lists (the function list, a NUL byte, the
// immediate list): a refusal names the file and line; accepted lists are in
// the order the generator's check relies on. The check then meets a generator
// result built to satisfy every row, count rows included: it reports nothing,
// unless the rows contradict each other (listed fall-backs and a hand-over
// count that differ, two calls of one callee that return to different
// places), and a result one switch entry short of a count, or one hand-over
// past what a count allows, adds a difference against that function.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/scratch_files.h"
#include "tools/translate/sh2_lists.h"

namespace tl = quarvel::translate_lists;

namespace {

template <typename T, typename Key>
bool ascending(std::vector<T> const& v, Key key) {
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (key(v[i]) < key(v[i - 1])) return false;
    }
    return true;
}

bool rising(std::vector<std::uint32_t> const& v) {
    return std::adjacent_find(v.begin(), v.end(),
                              [](std::uint32_t a, std::uint32_t b) { return b <= a; }) == v.end();
}

// Counts above this are taken as they are read but not built out: the
// generator's result would not fit the fuzzer's memory limit.
constexpr std::size_t kMostBuilt = 1 << 14;

// Addresses no list row can collide with, since each function's own stand in
// ascending order from its start.
std::vector<std::uint32_t> made_up(std::uint32_t start, std::size_t count) {
    std::vector<std::uint32_t> out(count);
    for (std::size_t k = 0; k < count; ++k) out[k] = start + 2 * static_cast<std::uint32_t>(k);
    return out;
}

// What a generator that agrees with every row would have computed; false
// when a count is too large to build. Rows that contradict each other are
// met as far as they can be; `contradictory` below names them.
bool as_generated(tl::Sh2Lists const& lists, tl::Sh2Lists& out) {
    out = lists;
    for (tl::Sh2Function& f : out.functions) {
        if (f.entry_count > kMostBuilt ||
            (!f.handovers.empty() && f.handovers.back() > static_cast<int>(kMostBuilt)))
            return false;
        if (f.entry_count != 0) {
            f.entries = made_up(f.start, f.entry_count);
            f.bound = f.entries;
        }
        if (!f.fallbacks_listed) {
            // Any of a count's alternatives will do; the first is built.
            f.fallbacks = made_up(
                f.start, f.handovers.empty() ? 0 : static_cast<std::size_t>(f.handovers.front()));
        }
        // One call a callee, returning where the first row that names returns says.
        std::vector<tl::Sh2Call> calls;
        for (tl::Sh2Call const& c : f.calls) {
            if (calls.empty() || calls.back().callee != c.callee) {
                calls.push_back(c);
            } else if (calls.back().returns.empty()) {
                calls.back().returns = c.returns;
            }
        }
        f.calls = std::move(calls);
        f.entry_count = 0;
        f.handovers.clear();
        f.fallbacks_listed = false;
    }
    return true;
}

// The functions whose rows no generator result can meet: listed fall-backs
// that are not as many as the hand-over count, or two rows for one callee
// that return to different places.
std::set<std::uint32_t> contradictory(tl::Sh2Lists const& lists) {
    std::set<std::uint32_t> out;
    for (tl::Sh2Function const& f : lists.functions) {
        if (f.fallbacks_listed && !f.handovers.empty() &&
            std::find(f.handovers.begin(), f.handovers.end(),
                      static_cast<int>(f.fallbacks.size())) == f.handovers.end())
            out.insert(f.start);
        for (std::size_t i = 1; i < f.calls.size(); ++i) {
            for (std::size_t j = i; j-- > 0 && f.calls[j].callee == f.calls[i].callee;) {
                if (!f.calls[i].returns.empty() && !f.calls[j].returns.empty() &&
                    f.calls[i].returns != f.calls[j].returns)
                    out.insert(f.start);
            }
        }
    }
    return out;
}

// How many differences the check reports against `start`.
std::size_t reported(tl::Sh2Lists const& expected, tl::Sh2Lists const& computed,
                     std::uint32_t start) {
    std::vector<std::uint32_t> at;
    std::vector<std::string> const out = tl::check_sh2(expected, computed, &at);
    if (out.size() != at.size()) std::abort();
    return static_cast<std::size_t>(std::count(at.begin(), at.end(), start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static quarvel::fuzzing::Scratch const scratch("translate_lists_fuzz");
    static std::string const functions = scratch.path("sh2_functions.txt");
    static std::string const immediates = scratch.path("sh2_immediates.txt");
    std::uint8_t const* const cut = std::find(data, data + size, std::uint8_t{0});
    quarvel::fuzzing::write_file(functions, data, static_cast<std::size_t>(cut - data));
    std::size_t const rest = cut == data + size ? size : static_cast<std::size_t>(cut - data) + 1;
    quarvel::fuzzing::write_file(immediates, data + rest, size - rest);

    tl::Sh2Lists lists;
    std::string error;
    if (!tl::read_sh2_functions(functions, lists, &error)) {
        if (error.rfind(functions + ":", 0) != 0) std::abort();
        return 0;
    }
    error.clear();
    lists.immediates = {0x06000000u};
    if (!tl::read_sh2_immediates(immediates, lists, &error)) {
        if (error.rfind(immediates + ":", 0) != 0) std::abort();
    } else if (!rising(lists.immediates) ||
               !std::binary_search(lists.immediates.begin(), lists.immediates.end(), 0x06000000u)) {
        std::abort();
    }
    if (!ascending(lists.functions, [](tl::Sh2Function const& f) { return f.start; })) std::abort();
    for (std::size_t i = 1; i < lists.functions.size(); ++i) {
        if (lists.functions[i].start == lists.functions[i - 1].start) std::abort();
    }
    for (tl::Sh2Function const& f : lists.functions) {
        if (!rising(f.entries) || !rising(f.bound) || !rising(f.computed) || !rising(f.delays) ||
            !rising(f.spins) || !rising(f.hooks) || !rising(f.fallbacks))
            std::abort();
        if (!ascending(f.ranges, [](tl::Sh2Range const& r) { return r.address; }) ||
            !ascending(f.calls, [](tl::Sh2Call const& c) { return c.callee; }) ||
            !ascending(f.polls, [](tl::Sh2Poll const& p) { return p.head; }) ||
            !ascending(f.optional_polls, [](tl::Sh2Poll const& p) { return p.head; }) ||
            !std::is_sorted(f.handovers.begin(), f.handovers.end()))
            std::abort();
        for (tl::Sh2Call const& c : f.calls) {
            if (!rising(c.returns)) std::abort();
        }
    }

    tl::Sh2Lists generated;
    if (!as_generated(lists, generated)) return 0;
    std::vector<std::uint32_t> at;
    std::vector<std::string> const differences = tl::check_sh2(lists, generated, &at);
    std::set<std::uint32_t> const against = contradictory(lists);
    if (differences.size() != at.size()) std::abort();
    for (std::uint32_t const start : at) {
        if (against.count(start) == 0) std::abort();
    }
    for (std::uint32_t const start : against) {
        if (std::find(at.begin(), at.end(), start) == at.end()) std::abort();
    }

    // One short of a count, for the first function that has each kind.
    for (std::size_t i = 0; i < lists.functions.size(); ++i) {
        tl::Sh2Function const& f = lists.functions[i];
        if (f.entry_count != 0) {
            tl::Sh2Lists short_one = generated;
            short_one.functions[i].entries.pop_back();
            short_one.functions[i].bound.pop_back();
            if (reported(lists, short_one, f.start) <= reported(lists, generated, f.start))
                std::abort();
            break;
        }
    }
    for (std::size_t i = 0; i < lists.functions.size(); ++i) {
        tl::Sh2Function const& f = lists.functions[i];
        // One past the first alternative, where that is none of the others.
        if (!f.handovers.empty() && !f.fallbacks_listed &&
            std::find(f.handovers.begin(), f.handovers.end(), f.handovers.front() + 1) ==
                f.handovers.end()) {
            tl::Sh2Lists more = generated;
            more.functions[i].fallbacks.push_back(f.start - 2);
            if (reported(lists, more, f.start) <= reported(lists, generated, f.start)) std::abort();
            break;
        }
    }
    return 0;
}
