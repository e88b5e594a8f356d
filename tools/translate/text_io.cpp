/*
 * Loads and saves whole text files and cuts list lines down to bare text, hex values and
 * alternatives. The functions share no state, so they can be called in any order.
 */
#include "tools/translate/text_io.h"

#include <fstream>
#include <sstream>

namespace quarvel::translate_io {

bool write_file(std::string const& path, std::string const& text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened skips the comparison and goes on to the write.
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        if (old.str() == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The last of the text reaches the file only on close, which can fail too.
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool read_text_lines(std::string const& path, std::vector<std::string>& lines, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return true;
}

std::string strip(std::string const& line) {
    // Without a '#', find gives npos and substr keeps the whole line.
    std::string s = line.substr(0, line.find('#'));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

bool parse_hex(std::string const& text, std::uint32_t& value) {
    // Eight digits fill 32 bits, so the shifts below never push one out.
    if (text.empty() || text.size() > 8) return false;
    // Digits only: strtoul would also take blanks, a sign ("-1" as FFFFFFFF) and "0x".
    std::uint32_t v = 0;
    for (char const c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // "1F" gives 1, then 1 << 4 | 15 = 31.
        v = v << 4 | static_cast<std::uint32_t>(digit);
    }
    // Stored only after every digit has passed, so a rejected text leaves the caller's value as it
    // was.
    value = v;
    return true;
}

std::vector<std::string> alternatives(std::string const& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1)
        out.push_back(text.substr(from, bar - from));
    // The piece after the last bar is added even when empty: "A|" gives "A" and "", and an empty
    // text gives one empty piece.
    out.push_back(text.substr(from));
    return out;
}

}  // namespace quarvel::translate_io
