#include "runtime/sprite_text.h"

#include <algorithm>
#include <cstdio>

namespace quarvel {
namespace {

constexpr char const* kSuffix[4] = {"", ":h", ":v", ":hv"};

bool fail(std::string* error, char const* sentence) {
    if (error) *error = sentence;
    return false;
}

std::uint16_t word_at(std::uint8_t const* vram, std::uint32_t at) {
    return static_cast<std::uint16_t>(vram[at & 0xFFFF] << 8 | vram[(at + 1) & 0xFFFF]);
}

}  // namespace

SpriteTextReplacer::SpriteTextReplacer() {
    std::fill(std::begin(slot_hit), std::end(slot_hit), kNoHit);
}

std::string SpriteTextReplacer::size_token(int w, int h, int flips) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d%s", w, h, kSuffix[flips & 3]);
    return text;
}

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

std::uint16_t SpriteTextReplacer::table_address(VdpScreen const& vdp) {
    bool const h40 = (vdp.regs[12] & 1) != 0;
    return static_cast<std::uint16_t>((vdp.regs[5] << 9) & (h40 ? 0xFC00 : 0xFE00));
}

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
        std::uint16_t const words[4] = {word_at(vdp.vram, at), word_at(vdp.vram, at + 2),
                                        word_at(vdp.vram, at + 4), word_at(vdp.vram, at + 6)};
        if ((words[3] & 0x1FF) != 0) {
            Sprite s;
            s.slot = entry;
            s.order = order;
            s.x = (words[3] & 0x1FF) - 128;
            s.y = (words[0] & 0x3FF) - 128;
            s.w = ((words[1] >> 10) & 3) + 1;
            s.h = ((words[1] >> 8) & 3) + 1;
            s.attr = words[2];
            s.flips = static_cast<std::uint8_t>((words[2] >> 11) & 3);
            list.push_back(s);
        }
        int const link = words[1] & 0x7F;
        if (link == 0 || link >= limit || count >= limit || visited[link]) break;
        entry = link;
        order += 1;
    }
    return list;
}

bool SpriteTextReplacer::member_matches(Member const& member, Sprite const& sprite,
                                        std::uint64_t const* keys) const {
    if (member.w != sprite.w || member.h != sprite.h || member.flips != sprite.flips) return false;
    int const first = sprite.attr & 0x7FF;
    for (int i = 0; i < member.w * member.h; ++i) {
        if (member.tiles[static_cast<std::size_t>(i)] != keys[(first + i) & 0x7FF]) return false;
    }
    return true;
}

bool SpriteTextReplacer::off_screen(VdpScreen const& vdp, Member const& member, int x, int y) {
    int const m = vdp.side_margin;
    int const width = (vdp.regs[12] & 1) != 0 ? 320 : 256;
    int const height = (vdp.regs[1] & 0x08) != 0 ? 240 : 224;
    int const below = vdp.bottom_lines;
    return x + 8 * member.w <= -m || x >= m + width || y + 8 * member.h <= 0 || y >= height + below;
}

bool SpriteTextReplacer::add(Pattern pattern, std::string* error) {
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
    if (pattern.pixels.size() != static_cast<std::size_t>(pattern.width) * pattern.height)
        return fail(error, "the image's pixels are missing");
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
    if (pattern.align == 1) shift = (right - min_x - picture_width) / 2;
    if (pattern.align == 2) shift = right - min_x - picture_width;
    pattern.tile_count = tiles;
    pattern.origin_x = pattern.offset_x + min_x + shift;
    pattern.origin_y = pattern.offset_y + min_y;
    for (auto& p : pattern.pixels) p &= 0x0F;

    auto const index = static_cast<std::int32_t>(patterns.size());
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

void SpriteTextReplacer::match(VdpScreen const& vdp, std::vector<Sprite> const& sprites,
                               std::uint64_t const* keys) {
    hits.clear();
    std::fill(std::begin(slot_hit), std::end(slot_hit), kNoHit);
    if (sprites.empty()) return;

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
                int const x = ((s.x + 128 - anchor.dx + m.dx) & 0x1FF) - 128;
                int const y = ((s.y + 128 - anchor.dy + m.dy) & 0x3FF) - 128;
                std::int32_t hit = -1;
                for (std::size_t t = 0; t < sprites.size(); ++t) {
                    Sprite const& o = sprites[t];
                    if (o.x != x || o.y != y) continue;
                    auto const ti = static_cast<std::int32_t>(t);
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
        if (taken || hits.size() >= 80) continue;
        Pattern const& pattern = patterns[static_cast<std::size_t>(c.pattern)];
        Sprite const& anchor =
            sprites[static_cast<std::size_t>(c.found[static_cast<std::size_t>(c.anchor)])];
        Hit h;
        h.pattern = &pattern;
        h.anchor_slot = static_cast<std::uint8_t>(anchor.slot);
        h.anchor_order = static_cast<std::uint8_t>(anchor.order);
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
            for (int w = 0; w < 4; ++w)
                sat_copy[slot][w] = word_at(vdp.vram, at + 2 * static_cast<std::uint32_t>(w));
        }
        hits.push_back(std::move(h));
    }
}

bool SpriteTextReplacer::unchanged(std::uint8_t const* vram, std::uint32_t table, int entry) const {
    if (entry < 0 || entry >= 80) return false;
    std::uint32_t const at = table + 8 * static_cast<std::uint32_t>(entry);
    std::uint16_t const* copy = sat_copy[entry];
    return ((word_at(vram, at) ^ copy[0]) & 0x3FF) == 0 &&
           ((word_at(vram, at + 2) ^ copy[1]) & 0x0F00) == 0 &&
           ((word_at(vram, at + 4) ^ copy[2]) & 0x1FFF) == 0 &&
           ((word_at(vram, at + 6) ^ copy[3]) & 0x1FF) == 0;
}

bool SpriteTextReplacer::unchanged_hit(std::uint8_t const* vram, std::uint32_t table,
                                       int hit) const {
    if (hit < 0 || static_cast<std::size_t>(hit) >= hits.size()) return false;
    for (std::uint8_t const slot : hits[static_cast<std::size_t>(hit)].slots) {
        if (!unchanged(vram, table, slot)) return false;
    }
    return true;
}

void SpriteTextReplacer::refresh(VdpScreen const& vdp, std::uint64_t const* keys, bool dump) {
    frames += 1;
    if (patterns.empty() && !dump) return;
    std::vector<Sprite> const sprites = read_table(vdp);
    if (!patterns.empty()) match(vdp, sprites, keys);
    // FIXME: the sprite-group dump scan joins here with the sprite dumps.
}

}  // namespace quarvel
