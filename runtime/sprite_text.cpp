/*
 * Recognises groups of Mega Drive sprites by the hashes of their tiles, so that a picture can take
 * their place, and writes listings from which such patterns can be made. Patterns enter through
 * add, which checks and normalises them and indexes each member by its first tile. For a picture,
 * refresh walks the sprite table in VRAM once and hands the same list to match and dump. The hits
 * from match point into the stored patterns, so add drops them; the copy of the table words that
 * match keeps lets unchanged tell later whether a matched entry still looks the same.
 */
#include "runtime/sprite_text.h"

#include <algorithm>
#include <cstdio>

#include "runtime/big_endian.h"
#include "runtime/fail.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

// The key of a tile whose pixels are all colour 0.
constexpr std::uint8_t kZeroTile[32] = {};
// dump compares this with the caller's keys, so those must be made with the same hash and the same
// basis, or blank sprites would be listed.
constexpr std::uint64_t kBlankKey = fnv1a64(kZeroTile, 32, kTileHashBasis);

// Appends at most 1023 bytes: snprintf returns the length the whole text would have had, so a text
// of 1500 gives n = 1500 and is cut to what the buffer holds before its zero. A negative n, a
// format error, appends nothing.
template <typename... Args>
void append_line(std::string& out, char const* format, Args... args) {
    char line[1024];
    int const n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
}

// Indexed by the two flip bits as they stand after attr >> 11: 1 is horizontal, 2 vertical, 3
// both.
constexpr char const* kSuffix[4] = {"", ":h", ":v", ":hv"};

}  // namespace

SpriteTextReplacer::SpriteTextReplacer() {
    std::fill(std::begin(slot_hit), std::end(slot_hit), kNoHit);
}

// Gives texts such as "2x3:hv" for two tiles wide, three high and flips 3; the mask keeps the
// index inside the four suffixes.
std::string SpriteTextReplacer::size_token(int w, int h, int flips) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d%s", w, h, kSuffix[flips & 3]);
    return text;
}

// Takes the form size_token writes, with a capital X allowed too: "2x3:hv" gives w 2, h 3 and
// leaves ":hv" to parse_flips. w and h are already overwritten when the flips are refused, so they
// mean nothing after false.
bool SpriteTextReplacer::parse_size_token(std::string const& text, int& w, int& h,
                                          std::uint8_t& flips) {
    if (text.size() < 3) return false;
    if (text[0] < '1' || text[0] > '4' || (text[1] != 'x' && text[1] != 'X') || text[2] < '1' ||
        text[2] > '4') {
        return false;
    }
    w = text[0] - '0';
    h = text[2] - '0';
    return TextReplacer::parse_flips(text.substr(3), flips);
}

// The table is aligned to 1024 bytes in the 320-pixel mode and to 512 bytes in the 256-pixel mode,
// so the lowest bits of the register do not count there: 0x5F gives 0xBE00 in the narrow mode but
// 0xBC00 in the wide one.
std::uint16_t SpriteTextReplacer::table_address(VdpScreen const& vdp) {
    bool const h40 = (vdp.regs[12] & 1) != 0;
    return static_cast<std::uint16_t>((vdp.regs[5] << 9) & (h40 ? 0xFC00 : 0xFE00));
}

// Follows the links from entry 0 instead of reading the entries in sequence, because the links
// decide the list order. The result holds table slots and list places, which differ as soon as a
// link skips or goes back.
std::vector<SpriteTextReplacer::Sprite> SpriteTextReplacer::read_table(VdpScreen const& vdp) {
    std::vector<Sprite> list;
    int const limit = (vdp.regs[12] & 1) != 0 ? 80 : 64;
    std::uint32_t const table = table_address(vdp);
    bool visited[80] = {};
    int entry = 0;
    int order = 0;
    int count = 0;
    for (;;) {
        visited[entry] = true;
        count += 1;
        std::uint32_t const at = table + 8 * static_cast<std::uint32_t>(entry);
        std::uint16_t const words[4] = {
            be16_at(vdp.vram, at, 0xFFFF), be16_at(vdp.vram, at + 2, 0xFFFF),
            be16_at(vdp.vram, at + 4, 0xFFFF), be16_at(vdp.vram, at + 6, 0xFFFF)};
        // An entry with a raw x of 0 is left out of the list, but its link is still followed and
        // it still uses up a list place, so the order numbers of the result can have gaps.
        if ((words[3] & 0x1FF) != 0) {
            Sprite s;
            s.slot = entry;
            s.order = order;
            // Table positions are biased by 128: a raw x of 128 is the left screen edge, so x runs
            // from -127 to 383 and y from -128 to 895.
            s.x = (words[3] & 0x1FF) - 128;
            s.y = (words[0] & 0x3FF) - 128;
            // Size bits hold one less than the tile count: a second word of 0x0D05 is 4 tiles
            // wide, 2 high, with link 5.
            s.w = ((words[1] >> 10) & 3) + 1;
            s.h = ((words[1] >> 8) & 3) + 1;
            s.attr = words[2];
            s.flips = static_cast<std::uint8_t>((words[2] >> 11) & 3);
            list.push_back(s);
        }
        int const link = words[1] & 0x7F;
        // Link 0 ends the list. The limit test must come before visited[link], since a link can be
        // up to 127 and the array has 80 places; the visited test ends a list that loops back on
        // itself.
        if (link == 0 || link >= limit || count >= limit || visited[link]) break;
        entry = link;
        order += 1;
    }
    return list;
}

// Compares the tiles in VRAM order from the sprite's first tile, whatever the flips; flips must be
// equal by themselves. Tile numbers wrap at 2048, so a sprite starting at tile 0x7FF continues
// with tile 0, and keys needs 2048 entries.
bool SpriteTextReplacer::member_matches(Member const& member, Sprite const& sprite,
                                        std::uint64_t const* keys) const {
    if (member.w != sprite.w || member.h != sprite.h || member.flips != sprite.flips) return false;
    int const first = sprite.attr & 0x7FF;
    for (int i = 0; i < member.w * member.h; ++i) {
        if (member.tiles[static_cast<std::size_t>(i)] != keys[(first + i) & 0x7FF]) return false;
    }
    return true;
}

// Counts the extra columns at both sides and the extra lines below as screen. An edge that only
// touches is outside: with no margin a member 2 tiles wide is off at x = -16 and still shows one
// column at x = -15.
bool SpriteTextReplacer::off_screen(VdpScreen const& vdp, Member const& member, int x, int y) {
    int const m = vdp.side_margin;
    int const width = (vdp.regs[12] & 1) != 0 ? 320 : 256;
    int const height = (vdp.regs[1] & 0x08) != 0 ? 240 : 224;
    int const below = vdp.bottom_lines;
    return x + 8 * member.w <= -m || x >= m + width || y + 8 * member.h <= 0 || y >= height + below;
}

// The later code leans on these checks without testing again: member_matches reads w * h tiles,
// and add takes members[0] and the first tile of each member.
bool SpriteTextReplacer::check_shape(Pattern const& pattern, std::string* error) {
    if (pattern.members.empty() || pattern.members.size() > 80)
        return fail(error, "a pattern is 1 to 80 sprites");
    for (Member const& m : pattern.members) {
        if (m.w < 1 || m.w > 4 || m.h < 1 || m.h > 4)
            return fail(error, "a sprite is 1 to 4 tiles wide and high");
        if (m.tiles.size() != static_cast<std::size_t>(m.w * m.h))
            return fail(error, "a sprite lists one tile per tile of its size");
    }
    if (pattern.width < 1 || pattern.width > 1024 || pattern.height < 1 || pattern.height > 512)
        return fail(error, "the image must be 1 to 1024 pixels wide and 1 to 512 high");
    return true;
}

// Takes a pattern in whole or not at all: patterns and by_first_tile are touched only after the
// last check, so a refused pattern leaves the earlier ones and the current hits as they were.
bool SpriteTextReplacer::add(Pattern pattern, std::string* error) {
    if (!check_shape(pattern, error)) return false;
    if (pattern.pixels.size() != static_cast<std::size_t>(pattern.width) * pattern.height)
        return fail(error, "the image's pixels are missing");
    // A negative palette passes, and match then accepts any colour line.
    if (pattern.palette > 3) return fail(error, "bad palette");

    // Offsets from the first member, checked before anything is kept.
    int const x0 = pattern.members[0].dx;
    int const y0 = pattern.members[0].dy;
    std::vector<std::pair<int, int>> offsets;
    int min_x = 0;
    int min_y = 0;
    int right = 0;
    int tiles = 0;
    for (std::size_t k = 0; k < pattern.members.size(); ++k) {
        Member const& m = pattern.members[k];
        // 64-bit: a loader may hand any i32 offsets.
        long long const dx = static_cast<long long>(m.dx) - x0;
        long long const dy = static_cast<long long>(m.dy) - y0;
        if (dx < -512 || dx > 512 || dy < -512 || dy > 512)
            return fail(error, "sprites more than 512 pixels apart");
        // Members may share a place when their tiles or flips differ.
        for (std::size_t j = 0; j < k; ++j) {
            Member const& o = pattern.members[j];
            if (offsets[j].first == dx && offsets[j].second == dy && o.tiles == m.tiles &&
                o.flips == m.flips) {
                return fail(error, "the same sprite twice at the same place");
            }
        }
        offsets.emplace_back(static_cast<int>(dx), static_cast<int>(dy));
        if (k == 0) {
            min_x = static_cast<int>(dx);
            min_y = static_cast<int>(dy);
            right = static_cast<int>(dx) + 8 * m.w;
        } else {
            min_x = std::min(min_x, static_cast<int>(dx));
            min_y = std::min(min_y, static_cast<int>(dy));
            right = std::max(right, static_cast<int>(dx) + 8 * m.w);
        }
        tiles += m.w * m.h;
    }
    for (std::size_t k = 0; k < pattern.members.size(); ++k) {
        pattern.members[k].dx = offsets[k].first;
        pattern.members[k].dy = offsets[k].second;
    }
    int const picture_width = static_cast<int>(pattern.width);
    int shift = 0;
    // Alignment moves the picture within the width the members span. With members over 40 pixels
    // and a picture of 24, centring shifts by 8 and right alignment by 16; a picture wider than
    // the members gets a negative shift.
    if (pattern.align == 1) shift = (right - min_x - picture_width) / 2;
    if (pattern.align == 2) shift = right - min_x - picture_width;
    pattern.tile_count = tiles;
    // The origin counts from the first member's top-left pixel, not from the leftmost member,
    // which is why min_x is added: a second member at dx -16 puts a left-aligned picture at -16
    // plus its own offset.
    pattern.origin_x = pattern.offset_x + min_x + shift;
    pattern.origin_y = pattern.offset_y + min_y;
    for (auto& p : pattern.pixels) p &= 0x0F;

    auto const index = static_cast<std::int32_t>(patterns.size());
    // Every member is indexed, not just the first, so that match can still find a pattern whose
    // first member is off screen and no longer in the table.
    for (std::size_t k = 0; k < pattern.members.size(); ++k) {
        auto& list = by_first_tile[pattern.members[k].tiles[0]];
        std::pair<std::int32_t, std::int32_t> const pair{index, static_cast<std::int32_t>(k)};
        if (std::find(list.begin(), list.end(), pair) == list.end()) list.push_back(pair);
    }
    patterns.push_back(std::move(pattern));
    // The hits point into `patterns`, which may just have moved.
    hits.clear();
    std::fill(std::begin(slot_hit), std::end(slot_hit), kNoHit);
    return true;
}

// Works in two passes: collect every placement whose missing members are all off screen, then hand
// the sprites out greedily, best placement first. A sprite can be in many candidates but ends up
// in one hit at most.
void SpriteTextReplacer::match(VdpScreen const& vdp, std::vector<Sprite> const& sprites,
                               std::uint64_t const* keys) {
    hits.clear();
    std::fill(std::begin(slot_hit), std::end(slot_hit), kNoHit);
    if (sprites.empty()) return;

    // One possible placement of a pattern; covered counts the tiles of the members found and is
    // filled in once the placement is kept.
    struct Cand {
        std::int32_t pattern;
        std::int32_t anchor;  // member through which it was found
        std::int32_t covered;
        bool complete;
        std::vector<std::int32_t> found;  // per member: index into `sprites`, -1 none
    };
    std::vector<Cand> cands;
    for (std::size_t si = 0; si < sprites.size(); ++si) {
        Sprite const& s = sprites[si];
        auto const pairs = by_first_tile.find(keys[s.attr & 0x7FF]);
        if (pairs == by_first_tile.end()) continue;
        for (auto const& [p, a] : pairs->second) {
            Pattern const& pattern = patterns[static_cast<std::size_t>(p)];
            Member const& anchor = pattern.members[static_cast<std::size_t>(a)];
            if (!member_matches(anchor, s, keys)) continue;
            // Only the anchor's colour line is compared with the pattern's.
            if (pattern.palette >= 0 && pattern.palette <= 3 &&
                pattern.palette != ((s.attr >> 13) & 3)) {
                continue;
            }
            Cand c{p, a, 0, true, std::vector<std::int32_t>(pattern.members.size(), -1)};
            c.found[static_cast<std::size_t>(a)] = static_cast<std::int32_t>(si);
            bool keep = true;
            for (std::size_t j = 0; j < pattern.members.size() && keep; ++j) {
                if (static_cast<std::int32_t>(j) == a) continue;
                Member const& m = pattern.members[j];
                // Where member j must be if the anchor is where it is, wrapped as the table's
                // 9-bit x and 10-bit y wrap. With the anchor at x = 380 and member j 10 pixels to
                // its right, 518 & 0x1FF is 6, so the sprite is looked for at x = -122.
                int const x = ((s.x + 128 - anchor.dx + m.dx) & 0x1FF) - 128;
                int const y = ((s.y + 128 - anchor.dy + m.dy) & 0x3FF) - 128;
                std::int32_t hit = -1;
                for (std::size_t t = 0; t < sprites.size(); ++t) {
                    Sprite const& o = sprites[t];
                    if (o.x != x || o.y != y) continue;
                    auto const ti = static_cast<std::int32_t>(t);
                    // A sprite already given to one member may not stand for a second one.
                    if (std::find(c.found.begin(), c.found.end(), ti) != c.found.end()) continue;
                    if (!member_matches(m, o, keys)) continue;
                    hit = ti;
                    break;
                }
                if (hit >= 0) {
                    c.found[j] = hit;
                    // The same placement is found from member j's own sprite.
                    if (static_cast<std::int32_t>(j) < a) keep = false;
                } else {
                    c.complete = false;
                    // A game may drop sprites that have left the screen, so a gap there is
                    // accepted; a member missing at a visible place rules the placement out.
                    if (!off_screen(vdp, m, x, y)) keep = false;
                }
            }
            if (!keep) continue;
            for (std::size_t j = 0; j < pattern.members.size(); ++j) {
                if (c.found[j] >= 0) c.covered += pattern.members[j].w * pattern.members[j].h;
            }
            cands.push_back(std::move(c));
        }
    }

    auto anchor_order = [&](Cand const& c) {
        return sprites[static_cast<std::size_t>(c.found[static_cast<std::size_t>(c.anchor)])].order;
    };
    // More covered tiles win first, so a partial match of 8 tiles goes before a complete one of 6.
    // Ties go to the complete match, then to the pattern added earlier, then to the anchor earlier
    // in the sprite list.
    std::stable_sort(cands.begin(), cands.end(), [&](Cand const& a, Cand const& b) {
        if (a.covered != b.covered) return a.covered > b.covered;
        if (a.complete != b.complete) return a.complete;
        if (a.pattern != b.pattern) return a.pattern < b.pattern;
        return anchor_order(a) < anchor_order(b);
    });

    std::uint32_t const table = table_address(vdp);
    std::vector<std::uint8_t> marked(sprites.size(), 0);
    for (Cand const& c : cands) {
        bool taken = false;
        for (std::int32_t const f : c.found) {
            if (f >= 0 && marked[static_cast<std::size_t>(f)] != 0) taken = true;
        }
        // A placement that has lost even one sprite to a better one is dropped whole. The limit of
        // 80 also keeps the hit's index within the byte stored in slot_hit.
        if (taken || hits.size() >= 80) continue;
        Pattern const& pattern = patterns[static_cast<std::size_t>(c.pattern)];
        Sprite const& anchor =
            sprites[static_cast<std::size_t>(c.found[static_cast<std::size_t>(c.anchor)])];
        Hit h;
        h.pattern = &pattern;
        h.anchor_slot = static_cast<std::uint8_t>(anchor.slot);
        h.anchor_order = static_cast<std::uint8_t>(anchor.order);
        // The anchor need not be member 0, so its offset goes along: anchor position minus this
        // offset is where member 0 belongs, the point the pattern's origin counts from.
        h.anchor_dx = pattern.members[static_cast<std::size_t>(c.anchor)].dx;
        h.anchor_dy = pattern.members[static_cast<std::size_t>(c.anchor)].dy;
        auto const index = static_cast<std::uint8_t>(hits.size());
        for (std::int32_t const f : c.found) {
            if (f < 0) continue;
            marked[static_cast<std::size_t>(f)] = 1;
            int const slot = sprites[static_cast<std::size_t>(f)].slot;
            h.slots.push_back(static_cast<std::uint8_t>(slot));
            slot_hit[slot] = index;
            std::uint32_t const at = table + 8 * static_cast<std::uint32_t>(slot);
            // Copied for matched slots only, so unchanged has a meaningful copy just for entries
            // that belong to a hit.
            for (int w = 0; w < 4; ++w)
                sat_copy[slot][w] =
                    be16_at(vdp.vram, at + 2 * static_cast<std::uint32_t>(w), 0xFFFF);
        }
        hits.push_back(std::move(h));
    }
}

// Compares what a match depends on: y, size, tile, flips and x. Link, colour line and priority may
// change freely: 0x2123 against 0x4123 differs by 0x6000, which the mask 0x1FFF removes. The
// tiles' pixels are not looked at.
bool SpriteTextReplacer::unchanged(std::uint8_t const* vram, std::uint32_t table, int entry) const {
    if (entry < 0 || entry >= 80) return false;
    std::uint32_t const at = table + 8 * static_cast<std::uint32_t>(entry);
    std::uint16_t const* copy = sat_copy[entry];
    return ((be16_at(vram, at, 0xFFFF) ^ copy[0]) & 0x3FF) == 0 &&
           ((be16_at(vram, at + 2, 0xFFFF) ^ copy[1]) & 0x0F00) == 0 &&
           ((be16_at(vram, at + 4, 0xFFFF) ^ copy[2]) & 0x1FFF) == 0 &&
           ((be16_at(vram, at + 6, 0xFFFF) ^ copy[3]) & 0x1FF) == 0;
}

// Covers only the sprites that were found; members that were off screen have no slot here.
bool SpriteTextReplacer::unchanged_hit(std::uint8_t const* vram, std::uint32_t table,
                                       int hit) const {
    if (hit < 0 || static_cast<std::size_t>(hit) >= hits.size()) return false;
    for (std::uint8_t const slot : hits[static_cast<std::size_t>(hit)].slots) {
        if (!unchanged(vram, table, slot)) return false;
    }
    return true;
}

// The picture count goes up even when there is nothing to do, so the picture numbers in the
// listings follow the calls, not the dumps.
void SpriteTextReplacer::refresh(VdpScreen const& vdp, std::uint64_t const* keys, bool dump) {
    frames += 1;
    if (patterns.empty() && !dump) return;
    std::vector<Sprite> const sprites = read_table(vdp);
    if (!patterns.empty()) match(vdp, sprites, keys);
    if (dump) this->dump(vdp, sprites, keys);
}

// Lists the visible, non-blank sprites in groups that look like lines of text. A listing is made
// only when a stable group not yet dumped is on screen and take_dump_picture agrees; it then shows
// all groups, the unstable ones too.
void SpriteTextReplacer::dump(VdpScreen const& vdp, std::vector<Sprite> const& sprites,
                              std::uint64_t const* keys) {
    int const width = (vdp.regs[12] & 1) != 0 ? 320 : 256;
    int const height = (vdp.regs[1] & 0x08) != 0 ? 240 : 224;
    auto palette_of = [](Sprite const* s) { return (s->attr >> 13) & 3; };

    std::vector<Sprite const*> shown;
    for (Sprite const& s : sprites) {
        // Uses the plain screen size, without the side margins and extra lines that off_screen
        // allows for.
        if (s.x + 8 * s.w <= 0 || s.x >= width || s.y + 8 * s.h <= 0 || s.y >= height ||
            s.w * s.h <= 0)
            continue;
        bool blank = true;
        for (int i = 0; i < s.w * s.h && blank; ++i)
            blank = keys[((s.attr & 0x7FF) + i) & 0x7FF] == kBlankKey;
        if (!blank) shown.push_back(&s);
    }
    // Brings sprites of equal y, height and colour line together from left to right, so the
    // grouping below need only look at the last group.
    std::stable_sort(shown.begin(), shown.end(), [&](Sprite const* a, Sprite const* b) {
        if (a->y != b->y) return a->y < b->y;
        if (a->h != b->h) return a->h < b->h;
        if (palette_of(a) != palette_of(b)) return palette_of(a) < palette_of(b);
        if (a->x != b->x) return a->x < b->x;
        return a->order < b->order;
    });

    struct Group {
        std::vector<Sprite const*> sprites;
        std::int32_t right = 0;  // largest x + 8 w so far
    };
    std::vector<Group> groups;
    for (Sprite const* s : shown) {
        if (!groups.empty()) {
            Group& g = groups.back();
            Sprite const* last = g.sprites.back();
            // A gap or an overlap of up to 8 pixels still joins: after a sprite at x 40 that is 16
            // wide, the next may start from 48 to 64. right keeps the maximum because a narrow
            // sprite may end inside a wider one before it.
            if (last->y == s->y && last->h == s->h && palette_of(last) == palette_of(s) &&
                s->x >= g.right - 8 && s->x <= g.right + 8) {
                g.sprites.push_back(s);
                g.right = std::max(g.right, s->x + 8 * s->w);
                continue;
            }
        }
        groups.push_back({{s}, s->x + 8 * s->w});
    }

    // The "sprite" lines of a group, relative to its first sprite.
    auto sprite_lines = [&](Group const& g) {
        std::string lines;
        Sprite const* f = g.sprites.front();
        for (Sprite const* s : g.sprites) {
            append_line(lines, "sprite %d %d %s", s->x - f->x, s->y - f->y,
                        size_token(s->w, s->h, s->flips).c_str());
            for (int i = 0; i < s->w * s->h; ++i) {
                lines += ' ';
                lines += TextReplacer::token(keys[((s->attr & 0x7FF) + i) & 0x7FF], 0);
            }
            lines += '\n';
        }
        return lines;
    };

    std::vector<std::string> group_keys;
    group_keys.reserve(groups.size());
    std::unordered_map<std::string, std::int32_t> seen;
    std::vector<bool> stable(groups.size(), false);
    bool wanted = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        std::string key = sprite_lines(groups[i]);
        Sprite const* f = groups[i].sprites.front();
        // The sighting adds the screen position to the key, so a moving group counts as a new
        // sighting at each place while its key stays the same.
        std::string sighting = key;
        sighting += '@';
        sighting += std::to_string(f->x);
        sighting += ',';
        sighting += std::to_string(f->y);
        if (count_sighting(sightings, seen, sighting)) {
            stable[i] = true;
            if (dumped.find(key) == dumped.end()) wanted = true;
        }
        group_keys.push_back(std::move(key));
    }
    // Only what this pass put into seen is carried to the next dump call.
    sightings = std::move(seen);
    if (!take_dump_picture(wanted, frames, has_picture, last_picture)) return;

    // Done after take_dump_picture has agreed; marking earlier would lose a group whose picture
    // was refused, since it would no longer count as wanted.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (stable[i]) dumped.insert(group_keys[i]);
    }
    TextReplacer::Dump d;
    d.picture = frames;
    std::string& out = d.listing;
    append_line(out, "# Mega Drive sprites on screen (%dx%d), picture %llu.\n", width, height,
                static_cast<unsigned long long>(frames));
    out +=
        "# Each group is sprites side by side on one line, numbered as in the PNG of the same "
        "name.\n";
    out +=
        "# To replace one, copy its \"sprite\" lines into Mods/Textures/mdsprite_<name>.txt "
        "(drop\n";
    out +=
        "# the sprites that are not part of the text, or join groups) and draw "
        "mdsprite_<name>.png,\n";
    out += "# palette-indexed, the size of the group. See docs/TEXTURE_MODS.\n";
    out += "\n";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        Group const& g = groups[i];
        int const n = static_cast<int>(i) + 1;
        int x0 = g.sprites.front()->x;
        int y0 = g.sprites.front()->y;
        int x1 = x0;
        int y1 = y0;
        int tiles = 0;
        for (Sprite const* s : g.sprites) {
            x0 = std::min(x0, s->x);
            y0 = std::min(y0, s->y);
            x1 = std::max(x1, s->x + 8 * s->w);
            y1 = std::max(y1, s->y + 8 * s->h);
            tiles += s->w * s->h;
        }
        Sprite const* f = g.sprites.front();
        int const count = static_cast<int>(g.sprites.size());
        append_line(out,
                    "# group %d: screen x %d y %d, %d sprite%s, %d tiles, %dx%d pixels, palette "
                    "line %d, priority %d\n",
                    n, x0, y0, count, count == 1 ? "" : "s", tiles, x1 - x0, y1 - y0, palette_of(f),
                    (f->attr >> 15) & 1);
        for (Sprite const* s : g.sprites) {
            append_line(out, "#   entry %d (list place %d) at %d,%d, tile %03x\n", s->slot,
                        s->order, s->x, s->y, static_cast<unsigned>(s->attr & 0x7FF));
        }
        out += group_keys[i];
        out += '\n';
        // The box carries the same number as the "# group" line, which ties the picture to the
        // listing.
        d.boxes.push_back({n, x0, y0, x1 - x0, y1 - y0, 'S'});
    }
    dumps.push_back(std::move(d));
}

}  // namespace quarvel
