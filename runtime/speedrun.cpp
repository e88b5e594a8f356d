#include "runtime/speedrun.h"

namespace quarvel::speedrun {

char const* corner_name(Corner corner) {
    switch (corner) {
        case Corner::TopLeft: return "TopLeft";
        case Corner::BottomLeft: return "BottomLeft";
        case Corner::BottomRight: return "BottomRight";
        case Corner::TopRight: break;
    }
    return "TopRight";
}

Corner parse_corner(std::string const& text, Corner fallback) {
    std::string key;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '_') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key += c;
    }
    if (key == "topleft") return Corner::TopLeft;
    if (key == "topright") return Corner::TopRight;
    if (key == "bottomleft") return Corner::BottomLeft;
    if (key == "bottomright") return Corner::BottomRight;
    return fallback;
}

}  // namespace quarvel::speedrun
