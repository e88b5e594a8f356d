/*
 * Turns a starts file, or a coverage file's lines for cpu 0, into a set of (pc, bank) pairs. Both
 * forms go through one loop that differs mainly in where the pc field stands. A malformed line
 * ends the read, while an unusable address is just skipped.
 */
#include "tools/translate/m68k_starts.h"

#include <sstream>
#include <vector>

#include "runtime/rom_window.h"
#include "tools/translate/text_io.h"

namespace quarvel::translate_io {

// Pairs added before a malformed line stay in `starts` when the read fails.
bool read_m68k_starts(std::string const& path, bool coverage,
                      std::set<std::pair<std::uint32_t, int>>& starts, std::string* error) {
    std::vector<std::string> lines;
    if (!read_text_lines(path, lines, error)) return false;
    if (coverage && (lines.empty() || lines[0] != "# quarvel coverage v2")) {
        *error = path + " is not a coverage file of version 2";
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream fields(strip(lines[i]));
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.empty()) continue;
        std::uint32_t pc = 0;
        std::uint32_t bank = 0;
        std::size_t at = 0;
        if (coverage) {
            if (f.size() < 3) {
                *error = path + ":" + std::to_string(i + 1) + ": expected cpu, pc and bank";
                return false;
            }
            // Skipped before the pc and bank are parsed, so other processors' lines are checked
            // only for having three fields.
            if (f[0] != "0") continue;
            at = 1;
        }
        if (!parse_hex(f[at], pc) ||
            (f.size() > at + 1 && (!parse_hex(f[at + 1], bank) || bank > 3))) {
            *error = path + ":" + std::to_string(i + 1) + ": expected a pc and a bank from 0 to 3";
            return false;
        }
        if (pc >= 0x1000000u || (pc & 1u) != 0) continue;
        starts.emplace(pc, in_banked_window(pc) ? static_cast<int>(bank) : 0);
    }
    return true;
}

}  // namespace quarvel::translate_io
