#pragma once
// Sprite-text replacement: groups of hardware sprites recognised by their
// tiles and drawn from one picture. The VDP matches the sprite table once a
// frame at line 0; on each line it hides the sprites of every hit that is
// still where it was and draws the hit's picture in their place.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/text_replace.h"
#include "runtime/tile_view.h"
#include "runtime/vdp_render.h"

namespace quarvel {

class SpriteTextReplacer {
public:
    // One hardware sprite as read from the sprite table.
    struct Sprite {
        std::int32_t slot = 0;   // sprite-table entry, 0..79
        std::int32_t order = 0;  // position in the link chain, counting every entry visited
        std::int32_t x = 0;      // (word 3 & 0x1FF) - 128
        std::int32_t y = 0;      // (word 0 & 0x3FF) - 128
        std::int32_t w = 0;      // tiles
        std::int32_t h = 0;
        std::uint16_t attr = 0;  // word 2
        std::uint8_t flips = 0;  // bit 0 horizontal, bit 1 vertical
    };

    // The records the line renderer reads (runtime/tile_view.h).
    using Member = SpriteTextMember;
    using Pattern = SpriteTextPattern;
    using Hit = SpriteTextHit;

    static constexpr std::uint8_t kNoHit = kNoSpriteTextHit;

    std::vector<TextReplacer::Dump> dumps;  // pending sprite-group dumps
    std::vector<Pattern> patterns;
    // Per first-tile key: (pattern index, member index) pairs in add order.
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::int32_t, std::int32_t>>>
        by_first_tile;
    std::vector<Hit> hits;               // at most 80
    std::uint8_t slot_hit[80];           // per sprite-table entry: hit index, kNoHit none
    std::uint16_t sat_copy[80][4] = {};  // words 0-3 of each hit sprite's entry at matching
    std::uint64_t frames = 0;            // refreshes so far
    // The dump scan's own state.
    std::uint64_t last_picture = 0;
    bool has_picture = false;
    std::unordered_set<std::string> dumped;
    std::unordered_map<std::string, std::int32_t> sightings;

    SpriteTextReplacer();

    // "WxH" then "", ":h", ":v" or ":hv" for flips & 3.
    [[nodiscard]] static std::string size_token(int w, int h, int flips);
    [[nodiscard]] static bool parse_size_token(std::string const& text, int& w, int& h,
                                               std::uint8_t& flips);
    [[nodiscard]] static std::uint16_t table_address(VdpScreen const& vdp);
    // The listed sprites (X not 0) in link-chain order.
    [[nodiscard]] static std::vector<Sprite> read_table(VdpScreen const& vdp);
    [[nodiscard]] bool member_matches(Member const& member, Sprite const& sprite,
                                      std::uint64_t const* keys) const;
    // A member at (x, y) lies wholly outside the drawn area, margins included.
    [[nodiscard]] static bool off_screen(VdpScreen const& vdp, Member const& member, int x, int y);
    // The tests `add` makes first, of the sprites and of the picture's width
    // and height, in its order; the pixels are not looked at, so a picture
    // can be judged by its size before it is decoded.
    [[nodiscard]] static bool check_shape(Pattern const& pattern, std::string* error);
    [[nodiscard]] bool add(Pattern pattern, std::string* error);
    void match(VdpScreen const& vdp, std::vector<Sprite> const& sprites, std::uint64_t const* keys);
    // An entry is unchanged when its Y, size, tile, flips and X equal the copy.
    [[nodiscard]] bool unchanged(std::uint8_t const* vram, std::uint32_t table, int entry) const;
    [[nodiscard]] bool unchanged_hit(std::uint8_t const* vram, std::uint32_t table, int hit) const;
    void refresh(VdpScreen const& vdp, std::uint64_t const* keys, bool dump);
    // While dumping: groups the shown sprites that stand side by side on one
    // line and appends a dump as the plane-text scan does for its runs.
    void dump(VdpScreen const& vdp, std::vector<Sprite> const& sprites, std::uint64_t const* keys);
};

}  // namespace quarvel
