#pragma once
// The 68000 half's list of where translation starts: a starts file ("PC
// [BANK]" a line) or the 68000 lines of a coverage file ("0 PC BANK SOURCE").
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace quarvel::translate_io {

// Adds each listed (pc, bank) to `starts`: odd PCs and those past 24 bits are
// passed over, and the bank is kept only inside the banked window (0
// elsewhere). False with "path:line: ..." on a malformed line, or a sentence
// naming the file when it cannot be read or, with `coverage`, does not begin
// with the coverage file's version line.
[[nodiscard]] bool read_m68k_starts(std::string const& path, bool coverage,
                                    std::set<std::pair<std::uint32_t, int>>& starts,
                                    std::string* error);

}  // namespace quarvel::translate_io
