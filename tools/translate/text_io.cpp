#include "tools/translate/text_io.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quarvel::translate_io {

bool write_file(std::string const& path, std::string const& text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        if (old.str() == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string strip(std::string const& line) {
    std::string s = line.substr(0, line.find('#'));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

bool parse_hex(std::string const& text, std::uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    char* end = nullptr;
    unsigned long const v = std::strtoul(text.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace quarvel::translate_io
