// Any text in the cheat-code setting: a refused text appends nothing; an
// accepted one gives writes that, written back as codes of one byte each,
// read again to the same writes, and that touch work RAM only at their own
// offsets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/cheats.h"
#include "runtime/system.h"

namespace cheats = quarvel::cheats;

namespace {

bool same(std::vector<cheats::Write> const& a, std::vector<cheats::Write> const& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].value != b[i].value ||
            a[i].at_least != b[i].at_least)
            return false;
    }
    return true;
}

quarvel::Machine& machine() {
    static std::unique_ptr<quarvel::Machine> const m = std::make_unique<quarvel::Machine>();
    return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::vector<cheats::Write> const earlier = {{0x1234, 0x56, 1}};
    std::vector<cheats::Write> writes = earlier;
    if (!cheats::parse_codes(text, writes)) {
        if (!same(writes, earlier)) std::abort();
        return 0;
    }
    if (writes.size() <= earlier.size() || !same({writes.front()}, earlier)) std::abort();
    std::vector<cheats::Write> const added(writes.begin() + 1, writes.end());
    std::string codes;
    for (cheats::Write const& w : added) {
        if (w.at_least != 0) std::abort();
        char code[16];
        std::snprintf(code, sizeof code, "%sFF%04X:%02X", codes.empty() ? "" : " + ", w.offset,
                      w.value);
        codes += code;
    }
    std::vector<cheats::Write> again;
    if (!cheats::parse_codes(codes, again) || !same(again, added)) std::abort();

    // Applied over a known pattern, only the named bytes change, and the last
    // write to each wins.
    quarvel::Machine& m = machine();
    for (std::size_t k = 0; k < sizeof m.work_ram; ++k)
        m.work_ram[k] = static_cast<std::uint8_t>(k * 31);
    std::vector<int> expect(sizeof m.work_ram, -1);
    for (cheats::Write const& w : added) expect[w.offset] = w.value;
    cheats::apply(m, added);
    for (std::size_t k = 0; k < sizeof m.work_ram; ++k) {
        int const want = expect[k] >= 0 ? expect[k] : static_cast<std::uint8_t>(k * 31);
        if (m.work_ram[k] != want) std::abort();
    }
    return 0;
}
