/*
 * Moves two indices inward past blank characters and cuts out what lies between; `trim` copies
 * that view, so its result outlives the argument.
 */
#include "runtime/trim.h"

namespace quarvel {
namespace {

bool is_trim_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string trim(std::string const& text) { return std::string(trim_view(text)); }

std::string_view trim_view(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_trim_char(text[begin])) ++begin;
    while (end > begin && is_trim_char(text[end - 1])) --end;
    // Text of blanks alone leaves both indices equal, giving an empty view.
    return text.substr(begin, end - begin);
}

}  // namespace quarvel
