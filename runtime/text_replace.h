#pragma once
// Plane-text replacement: runs of plane tiles recognised by their keys and
// drawn from one picture. The patterns are stored and checked here; matching
// and the pack loader fill in the rest.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarvel {

class TextReplacer {
public:
    struct Pattern {
        std::string name;
        std::int32_t rows = 0;  // rows of tiles, 1..32
        std::int32_t cols = 0;  // tiles per row, 1..128
        std::vector<std::uint64_t> keys;
        std::vector<std::uint8_t> flips;
        std::uint8_t planes = 7;           // bit 0 plane A, bit 1 plane B, bit 2 window
        std::int32_t palette = -1;         // palette line every tile must carry; negative = any
        std::uint8_t align = 0;            // 0 left, 1 centre, 2 right
        std::int32_t width = 0;            // picture width in pixels
        std::int32_t height = 0;           // picture height in pixels, rows x 8
        std::vector<std::uint8_t> pixels;  // colour indices 0..15, 0 transparent
    };

    // One placed pattern on a plane.
    struct Hit {
        std::int32_t x = 0;  // picture's left edge in plane pixels
        std::int32_t y = 0;  // picture's top edge in plane pixels
        Pattern const* pattern = nullptr;
        std::uint32_t anchor = 0;  // VRAM address of the first cell's name-table word
    };

    // The result of the last match of one plane.
    struct PlaneHits {
        std::int32_t width = 0;  // plane size in cells at matching
        std::int32_t height = 0;
        std::vector<std::int16_t> owner;     // per cell: hit index, -1 none
        std::vector<std::uint16_t> entries;  // per owned cell: its name-table word at matching
        std::vector<std::int16_t> cover;     // per unowned cell: overlay hit index, -1 none
        std::vector<Hit> hits;
        bool has_hits = false;
    };

    std::vector<Pattern> patterns;  // in add order; a pattern's index is its position
    // Per first (top left) key: the indices of the patterns starting with it, in add order.
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> by_first_tile;
    PlaneHits plane_hits[3];  // plane A, plane B, window

    // The key as 16 lower-case hex digits, then "", ":h", ":v" or ":hv" for flips & 3.
    [[nodiscard]] static std::string token(std::uint64_t key, int flips);
    // Reads a key text in either case; false for anything else.
    [[nodiscard]] static bool parse_token(std::string const& text, std::uint64_t& key,
                                          std::uint8_t& flips);
    // Checks and stores a pattern, dropping every plane's hits. False with one
    // sentence, the replacer unchanged, when the pattern is malformed.
    [[nodiscard]] bool add(Pattern pattern, std::string* error);
};

}  // namespace quarvel
