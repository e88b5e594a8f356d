#pragma once
// Sprite-text replacement: groups of hardware sprites recognised by their
// tiles and drawn from one picture. Only the members the line renderer reads
// exist so far; matching and the pack loader fill them in.
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

class SpriteTextReplacer {
public:
    struct Member {
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        std::int32_t w = 0;  // tiles
        std::int32_t h = 0;
        std::uint8_t flips = 0;  // bit 0 horizontal, bit 1 vertical
        std::vector<std::uint64_t> tiles;
    };

    struct Pattern {
        std::string name;
        std::vector<Member> members;
        std::int32_t palette = -1;
        std::uint8_t align = 0;
        std::int32_t offset_x = 0;
        std::int32_t offset_y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> pixels;  // colour indices, 0 transparent
        std::int32_t tile_count = 0;
        std::int32_t origin_x = 0;
        std::int32_t origin_y = 0;
    };

    struct Hit {
        Pattern const* pattern = nullptr;
        std::uint8_t anchor_slot = 0;   // sprite-table entry of the anchor sprite
        std::uint8_t anchor_order = 0;  // its position in the link chain
        std::int32_t anchor_dx = 0;
        std::int32_t anchor_dy = 0;
        std::vector<std::uint8_t> slots;
    };

    std::vector<Pattern> patterns;
    std::vector<Hit> hits;           // at most 80
    std::uint8_t slot_hit[80] = {};  // per sprite-table entry: hit index, 255 none
};

}  // namespace quarvel
