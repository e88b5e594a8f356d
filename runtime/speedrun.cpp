#include "runtime/speedrun.h"

#include <cstdio>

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

long long compare_ms(Split const& split, Compare compare) {
    if (compare == Compare::Game) return static_cast<long long>(split.igt_frames) * 1000 / 60;
    return split.rta_ms;
}

bool delta_ms(std::vector<Split> const& splits, std::size_t index, Best const& best,
              Compare compare, long long& out) {
    if (index >= splits.size() || index >= best.splits.size()) return false;
    out = compare_ms(splits[index], compare) - compare_ms(best.splits[index], compare);
    return true;
}

std::string format_rta(long long ms) {
    if (ms < 0) ms = 0;
    long long const hours = ms / 3600000;
    long long const minutes = ms / 60000 % 60;
    long long const seconds = ms / 1000 % 60;
    long long const hundredths = ms / 10 % 100;
    char text[64];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", hours, minutes, seconds,
                      hundredths);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", ms / 60000, seconds, hundredths);
    }
    return text;
}

std::string format_game(int frames) {
    long long const f = frames < 0 ? 0 : frames;
    long long const centis = f * 100 / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%lld'%02lld\"%02lld", f / 3600, centis / 100 % 60,
                  centis % 100);
    return text;
}

std::string format_delta(long long ms) {
    char const sign = ms < 0 ? '-' : '+';
    // Negated in unsigned arithmetic so the most negative value cannot overflow.
    unsigned long long const a =
        ms < 0 ? 0ULL - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
    char text[64];
    if (a > 59999) {
        std::snprintf(text, sizeof text, "%c%llu:%02llu.%02llu", sign, a / 60000, a / 1000 % 60,
                      a / 10 % 100);
    } else {
        std::snprintf(text, sizeof text, "%c%llu.%02llu", sign, a / 1000, a / 10 % 100);
    }
    return text;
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
