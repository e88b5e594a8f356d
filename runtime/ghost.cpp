#include "runtime/ghost.h"

namespace quarvel::ghost {

Mode default_mode() { return Mode::Best; }

char const* mode_name(Mode mode) {
    switch (mode) {
        case Mode::Best: return "BEST";
        case Mode::Last: return "LAST";
        case Mode::Off: break;
    }
    return "OFF";
}

Mode parse_mode(std::string const& text, Mode fallback) {
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "0" || upper == "OFF" || upper == "FALSE") return Mode::Off;
    if (upper == "1" || upper == "ON" || upper == "TRUE" || upper == "BEST") return Mode::Best;
    if (upper == "LAST") return Mode::Last;
    return fallback;
}

}  // namespace quarvel::ghost
