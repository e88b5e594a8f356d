#include "runtime/text_replace.h"

#include <cstdio>
#include <utility>

namespace quarvel {
namespace {

constexpr char const* kSuffix[4] = {"", ":h", ":v", ":hv"};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool fail(std::string* error, char const* sentence) {
    if (error) *error = sentence;
    return false;
}

}  // namespace

std::string TextReplacer::token(std::uint64_t key, int flips) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx%s", static_cast<unsigned long long>(key),
                  kSuffix[flips & 3]);
    return text;
}

bool TextReplacer::parse_token(std::string const& text, std::uint64_t& key, std::uint8_t& flips) {
    if (text.size() < 16) return false;
    key = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        int const d = hex_digit(text[i]);
        if (d < 0) return false;
        key = key << 4 | static_cast<std::uint64_t>(d);
    }
    std::string const rest = text.substr(16);
    // One case throughout: "hV" and "Hv" are refused.
    if (rest.empty()) {
        flips = 0;
    } else if (rest == ":h" || rest == ":H") {
        flips = 1;
    } else if (rest == ":v" || rest == ":V") {
        flips = 2;
    } else if (rest == ":hv" || rest == ":vh" || rest == ":HV" || rest == ":VH") {
        flips = 3;
    } else {
        return false;
    }
    return true;
}

bool TextReplacer::add(Pattern pattern, std::string* error) {
    if (pattern.rows < 1 || pattern.rows > 32 || pattern.cols < 1 || pattern.cols > 128)
        return fail(error, "a pattern is 1 to 32 rows of 1 to 128 tiles");
    std::size_t const tiles = static_cast<std::size_t>(pattern.rows) * pattern.cols;
    if (pattern.keys.size() != tiles || pattern.flips.size() != tiles)
        return fail(error, "every row must have the same number of tiles");
    if (pattern.height != pattern.rows * 8)
        return fail(error, "the image must be 8 pixels high per row of tiles");
    if (pattern.width < 1 || pattern.width > 1024)
        return fail(error, "the image must be 1 to 1024 pixels wide");
    if (pattern.pixels.size() != static_cast<std::size_t>(pattern.width) * pattern.height)
        return fail(error, "the image's pixels are missing");
    if (pattern.palette > 3 || (pattern.planes & 7) == 0)
        return fail(error, "bad plane or palette");
    for (auto& p : pattern.pixels) p &= 0x0F;
    by_first_tile[pattern.keys[0]].push_back(static_cast<std::int32_t>(patterns.size()));
    patterns.push_back(std::move(pattern));
    // The hits point into `patterns`, which may just have moved.
    for (auto& h : plane_hits) {
        h.hits.clear();
        h.has_hits = false;
    }
    return true;
}

}  // namespace quarvel
