// Any pair of SH-2 translation lists (the function list, a NUL byte, the
// immediate list): a refusal names the file and line; accepted lists are in
// the order the generator's check relies on, and agree with themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
            !ascending(f.polls, [](tl::Sh2Poll const& p) { return p.head; }))
            std::abort();
        for (tl::Sh2Call const& c : f.calls) {
            if (!rising(c.returns)) std::abort();
        }
    }
    return 0;
}
