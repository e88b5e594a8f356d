#include "runtime/sprite_record.h"

#include <algorithm>
#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/sh2.h"
#include "runtime/sprite_replace.h"
#include "runtime/system.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

constexpr std::uint32_t kBankTable = 0x06003614;
constexpr std::uint32_t kAliasMask = 0xDFFFFFFF;  // bit 29: the cache-through alias
constexpr std::uint32_t kWaveTable = 0x3C48;      // SDRAM offset of the 512 warp-table bytes

enum class Memory { None, Rom, Sdram };

Memory memory_of(std::uint32_t address) {
    if (address > 0x3FFFFFFF) return Memory::None;
    std::uint32_t const a = address & 0x1FFFFFFF;
    if (a - 0x02000000u <= 0x3FFFFFu) return Memory::Rom;
    if (a - 0x06000000u <= 0x1FFFFFFu) return Memory::Sdram;
    return Memory::None;
}

std::uint32_t sdram32(Machine const& machine, std::uint32_t address) {
    return be32(machine.sdram + (address & 0x3FFFC));
}

std::uint16_t sdram16(Machine const& machine, std::uint32_t address) {
    return be16(machine.sdram + (address & 0x3FFFE));
}

// The entry is a pointer the bank index may follow.
bool usable_pointer(Machine const& machine, std::uint32_t entry) {
    if ((entry & 1) != 0 || entry >= 0x40000000) return false;
    return sprite_guest_bytes(machine, entry).length >= 10;
}

int plane_mode(Machine const& machine) {
    if (machine.special_wide != 0) return 2;
    return machine.scene_wide != 0 ? 1 : 0;
}

// Whether a frame-buffer byte of a mode lives in the shadow.
bool in_shadow(std::uint32_t o, int mode) {
    bool const picture = o >= 512 && o <= 0x1C1FF;
    bool const columns = (o & 0x1FF) < 320;
    if (mode == 1) return !(picture && columns);
    if (mode == 2) return picture && !columns;
    return false;
}

}  // namespace

GuestBytes sprite_guest_bytes(Machine const& machine, std::uint32_t address) {
    std::uint32_t const a = address & 0x1FFFFFFF;
    switch (memory_of(address)) {
        case Memory::Rom: {
            std::size_t const length = machine.rom.image.size();
            if (length == 0) return {};
            std::size_t const at = (a - 0x02000000u) & (length - 1);
            return {machine.rom.image.data() + at, length - at};
        }
        case Memory::Sdram: {
            std::size_t const at = a & 0x3FFFF;
            return {machine.sdram + at, kSdramSize - at};
        }
        case Memory::None: break;
    }
    return {};
}

SpriteRecorder::SpriteRecorder() {
    origin[0].assign(0x20000, 0);
    origin[1].assign(0x20000, 0);
}

SpriteRecorder::~SpriteRecorder() = default;

std::uint32_t SpriteRecorder::graphic_size(std::uint8_t const* data, std::size_t length) {
    if (data == nullptr) return 0;
    std::size_t const limit = std::min(length, kMaxGraphicBytes);
    std::size_t pos = 8;
    while (pos + 2 <= limit) {
        int const start = static_cast<std::int8_t>(data[pos]);
        int const end = static_cast<std::int8_t>(data[pos + 1]);
        if (start == end) return static_cast<std::uint32_t>(pos + 2);
        if (end < start || ((end - start) & 1) != 0) return 0;
        pos += static_cast<std::size_t>(end - start) + 4;
    }
    return 0;
}

std::uint64_t SpriteRecorder::hash(std::uint8_t const* data, std::size_t length) {
    if (data == nullptr) return kTileHashBasis;
    return fnv1a64(data, length, kTileHashBasis);
}

void SpriteRecorder::hook(Machine& machine, sh2::State const& state, std::uint32_t pc) {
    if (state.cpu != 0) return;
    struct Routine {
        std::uint32_t pc;
        std::uint16_t word;
    };
    constexpr Routine kRoutines[] = {
        {0x06000810, 0x2F46}, {0x06001380, 0xD91A}, {0x06001F18, 0xD02C}, {0x060023EC, 0x9043}};
    int routine = -1;
    for (int i = 0; i < 4; ++i) {
        if (kRoutines[i].pc == pc) routine = i;
    }
    // A hook on code the game has not loaded yet does nothing.
    if (routine < 0 || sdram16(machine, pc) != kRoutines[routine].word) return;
    if (routine == 0) {
        recolour = Recolour{state.r[1], state.r[2], static_cast<std::uint8_t>(state.r[3]), true};
        return;
    }
    SpriteList& list = lists[(~machine.mars_regs.fb_shown) & 1];
    if (list.draws.size() >= kMaxListDraws) {
        missing += 1;
        return;
    }
    SpriteDraw draw;
    draw.address = state.r[4];
    draw.x = static_cast<std::int32_t>(state.r[1]);
    draw.y = static_cast<std::int32_t>(state.r[2]);
    draw.flags = state.r[3];
    draw.kind = static_cast<std::uint8_t>(routine - 1);
    if (draw.kind == 1) {
        draw.scale_x = static_cast<std::int32_t>(state.r[5]);
        draw.scale_y = static_cast<std::int32_t>(state.r[6]);
    }
    draw.source = draw.address;
    if (recolour.valid && ((draw.address ^ recolour.to) & kAliasMask) == 0 &&
        is_recoloured(machine, recolour, draw.address)) {
        draw.source = recolour.from;
        draw.colour = recolour.amount;
    }
    draw.line = static_cast<std::int16_t>(machine.line);
    draw.wide_mode = machine.special_wide != 0 ? 2 : machine.scene_wide;
    draw.clip_left = static_cast<std::int16_t>(sdram16(machine, 0x06003834));
    draw.clip_right = static_cast<std::int16_t>(sdram16(machine, 0x06003836));
    draw.clip_top = sdram32(machine, 0x06003838);
    draw.clip_bottom = sdram32(machine, 0x0600383C);
    draw.scale_min = static_cast<std::int16_t>(sdram16(machine, 0x06003840));
    draw.scale_max = static_cast<std::int16_t>(sdram16(machine, 0x06003842));

    GuestBytes const graphic = sprite_guest_bytes(machine, draw.source);
    if (graphic.data != nullptr) {
        if (memory_of(draw.source) == Memory::Rom) {
            std::uint32_t const key = draw.source & kAliasMask;
            auto it = rom_graphics.find(key);
            if (it == rom_graphics.end()) {
                std::uint32_t const size = graphic_size(graphic.data, graphic.length);
                RomGraphic const found{size, size > 0 ? hash(graphic.data, size) : kTileHashBasis};
                it = rom_graphics.emplace(key, found).first;
            }
            draw.size = it->second.size;
            draw.hash = it->second.hash;
        } else {
            draw.size = graphic_size(graphic.data, graphic.length);
            draw.hash = draw.size > 0 ? hash(graphic.data, draw.size) : kTileHashBasis;
        }
    }
    std::size_t const extra = draw.size + (draw.kind == 2 ? kWarpBytes : 0);
    if (list.bytes.size() + extra > kMaxListBytes) {
        missing += 1;
        return;
    }
    draw.graphic_offset = static_cast<std::uint32_t>(list.bytes.size());
    if (draw.size > 0) {
        list.bytes.insert(list.bytes.end(), graphic.data, graphic.data + draw.size);
    } else {
        missing += 1;
    }
    if (draw.kind == 2) {
        draw.warp_offset = static_cast<std::uint32_t>(list.bytes.size());
        GuestBytes const params = sprite_guest_bytes(machine, state.r[5]);
        for (std::size_t i = 0; i < 16; ++i)
            list.bytes.push_back(i < params.length ? params.data[i] : std::uint8_t{0});
        list.bytes.insert(list.bytes.end(), machine.sdram + kWaveTable,
                          machine.sdram + kWaveTable + 512);
    }
    lookup_bank(machine, draw.source, draw);
    if (draw.bank < 0) unbanked += 1;
    list.draws.push_back(draw);
    recorded += 1;
}

bool SpriteRecorder::is_recoloured(Machine const& machine, Recolour const& from,
                                   std::uint32_t address) const {
    GuestBytes const original = sprite_guest_bytes(machine, from.from);
    GuestBytes const copy = sprite_guest_bytes(machine, address);
    if (original.data == nullptr || copy.data == nullptr) return false;
    std::uint32_t const size = graphic_size(original.data, original.length);
    if (size == 0 || copy.length < size) return false;
    std::uint8_t const* a = original.data;
    std::uint8_t const* b = copy.data;
    if (std::memcmp(a, b, 8) != 0) return false;
    std::size_t pos = 8;
    for (;;) {
        if (a[pos] != b[pos] || a[pos + 1] != b[pos + 1]) return false;
        int const start = static_cast<std::int8_t>(a[pos]);
        int const end = static_cast<std::int8_t>(a[pos + 1]);
        if (start == end) return true;
        if (a[pos + 2] != b[pos + 2] || a[pos + 3] != b[pos + 3]) return false;
        std::size_t const n = static_cast<std::size_t>(end - start);
        for (std::size_t k = 0; k < n; ++k) {
            std::uint8_t const p = a[pos + 4 + k];
            std::uint8_t const want = p == 0 ? 0 : static_cast<std::uint8_t>(p + from.amount);
            if (b[pos + 4 + k] != want) return false;
        }
        pos += 4 + n;
    }
}

void SpriteRecorder::lookup_bank(Machine const& machine, std::uint32_t address, SpriteDraw& draw) {
    bool changed = !index_built;
    for (std::uint32_t b = 0; b < 128 && !changed; ++b)
        changed = sdram32(machine, kBankTable + 4 * b) != bank_table[b];
    if (changed) rebuild_index(machine);
    std::uint32_t const key = address & kAliasMask;
    auto find = [&]() {
        auto const it = index.find(key);
        if (it == index.end()) return false;
        std::uint32_t const bank = it->second >> 16;
        std::uint32_t const frame = it->second & 0xFFFF;
        // The table may have been rewritten in place since the index was built.
        GuestBytes const entry =
            sprite_guest_bytes(machine, (bank_table[bank] & kAliasMask) + 4 * frame);
        if (entry.length < 4 || (be32(entry.data) & kAliasMask) != key) return false;
        draw.bank = static_cast<std::int16_t>(bank);
        draw.frame = static_cast<std::int16_t>(frame);
        return true;
    };
    if (find()) return;
    // A miss rebuilds at most once a machine frame.
    if (index_frame == machine.frame) return;
    rebuild_index(machine);
    (void)find();  // a second miss leaves the draw unbanked
}

void SpriteRecorder::rebuild_index(Machine const& machine) {
    for (std::uint32_t b = 0; b < 128; ++b) bank_table[b] = sdram32(machine, kBankTable + 4 * b);
    index_built = true;
    index_frame = machine.frame;
    index.clear();
    std::vector<std::uint32_t> tables;
    for (std::uint32_t entry : bank_table) {
        if (usable_pointer(machine, entry)) tables.push_back(entry & kAliasMask);
    }
    std::sort(tables.begin(), tables.end());
    for (std::uint32_t b = 0; b < 128; ++b) {
        if (!usable_pointer(machine, bank_table[b])) continue;
        std::uint32_t const p = bank_table[b] & kAliasMask;
        auto const next = std::upper_bound(tables.begin(), tables.end(), p);
        std::uint64_t limit = next == tables.end() ? 0xFFFFFFFFull : *next;
        for (std::uint32_t f = 0; f < 256; ++f) {
            std::uint64_t const at = static_cast<std::uint64_t>(p) + 4 * f;
            if (at >= limit) break;
            GuestBytes const slot = sprite_guest_bytes(machine, static_cast<std::uint32_t>(at));
            if (slot.length < 4) break;
            std::uint32_t const entry = be32(slot.data);
            if (entry == 0xFFFFFFFF) continue;
            std::uint32_t const g = entry & kAliasMask;
            if ((g & 1) != 0 || g > 0x3FFFFFFF) break;
            if (sprite_guest_bytes(machine, g).length < 10) break;
            // A frame table ends where its first graphic begins.
            if (g > p && memory_of(g) == memory_of(p)) limit = std::min<std::uint64_t>(limit, g);
            index.emplace(g, b << 16 | f);
        }
    }
}

void SpriteRecorder::collect_dumps(Machine const& machine, SpriteList const& list) {
    for (SpriteDraw const& draw : list.draws) {
        if (draw.size == 0) continue;
        bool const fresh = draw.bank >= 0
                               ? dumped_frames
                                     .insert(static_cast<std::uint32_t>(draw.bank) << 8 |
                                             static_cast<std::uint32_t>(draw.frame & 0xFF))
                                     .second
                               : dumped_hashes.insert(draw.hash).second;
        if (!fresh) continue;
        if (draw.graphic_offset > list.bytes.size() ||
            draw.size > list.bytes.size() - draw.graphic_offset)
            continue;
        SpriteDump dumped;
        if (!graphic_image(list.bytes.data() + draw.graphic_offset, draw.size, dumped.image))
            continue;
        dumped.bank = draw.bank;
        dumped.frame = draw.frame;
        dumped.hash = draw.hash;
        sprite_dump_palette(draw, machine.mars_palette, dumped.palette);
        dumps.push_back(std::move(dumped));
    }
}

void SpriteRecorder::update_layer() {
    bool const needed = pack != nullptr || (start_glide && glide.watching());
    if (needed && layer == nullptr) layer = std::make_unique<SpriteLayer>();
    if (!needed) layer.reset();
}

void SpriteRecorder::flipped(Machine const& machine) {
    int const a = machine.mars_regs.fb_shown & 1;
    flips += 1;
    if (dump) collect_dumps(machine, lists[a]);
    moves_ready = false;
    if (start_glide) {
        moves_ready = glide.picture(lists[a], moves);
        moves_key = static_cast<std::int64_t>(lists[a].generation * 2) | a;
    }
    update_layer();
    int const n = a ^ 1;
    lists[n].draws.clear();
    lists[n].bytes.clear();
    lists[n].generation += 1;
    if (tracking) std::fill(origin[n].begin(), origin[n].end(), std::uint8_t{0});
    origin_mode[n] = 0;
    if (layer) layer->restart(n);
}

void SpriteRecorder::fb_write(Machine const& machine, std::uint32_t offset, std::uint32_t value,
                              int size, bool overwrite) {
    int const d = (machine.mars_regs.fb_shown ^ 1) & 1;
    if (layer) layer->write(machine, d, offset, value, size, overwrite, lists[d].draws.size());
    if (!tracking) return;
    int const mode = plane_mode(machine);
    if (mode != 0) origin_mode[d] = static_cast<std::uint8_t>(mode);
    for (int i = 0; i < size; ++i) {
        std::uint32_t const o = (offset + static_cast<std::uint32_t>(i)) & 0x1FFFF;
        std::uint8_t const b = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
        std::uint8_t& mark = origin[d][o];
        if (overwrite) {
            if (b != 0) mark = 0x81;
        } else {
            mark = static_cast<std::uint8_t>(2 | (mark & 0x80));
        }
    }
}

void SpriteRecorder::fb_fill(Machine const& machine, std::uint32_t start_word, std::uint32_t length,
                             std::uint16_t data) {
    int const d = (machine.mars_regs.fb_shown ^ 1) & 1;
    if (layer) layer->fill(machine, d, start_word, length, data, lists[d].draws.size());
    if (!tracking) return;
    int const mode = plane_mode(machine);
    if (mode != 0) origin_mode[d] = static_cast<std::uint8_t>(mode);
    auto mark_bytes = [&](std::uint32_t from, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t& mark = origin[d][(from + i) & 0x1FFFF];
            mark = static_cast<std::uint8_t>(2 | (mark & 0x80));
        }
    };
    std::uint32_t const base = start_word & 0xFF00u;
    auto const start = static_cast<std::uint16_t>(start_word);
    // The marks follow what the machine's fill stores, margins and all.
    if (machine.fb_fill_is_widened_clear(start, length, data)) {
        mark_bytes(2 * base - 80, 480);
        return;
    }
    for (std::uint32_t k = 0; k < length; ++k) {
        std::uint32_t const p = 2 * (base | ((start_word + k) & 0xFF));
        mark_bytes(p, 2);
        if (machine.fb_fill_clears_margins(start, k, length, data))
            Machine::fb_margin_clear_ranges(p, mark_bytes);
    }
}

void SpriteRecorder::margin_write(Machine const& machine, std::uint32_t offset, std::uint8_t) {
    int const d = (machine.mars_regs.fb_shown ^ 1) & 1;
    if (layer) layer->margin_write(d, offset, lists[d].draws.size());
    if (!tracking) return;
    std::uint8_t& mark = origin[d][offset & 0x1FFFF];
    mark = static_cast<std::uint8_t>(2 | (mark & 0x80));
}

void SpriteRecorder::shown(Machine const& machine, std::uint8_t const*& frame_plane,
                           std::uint8_t const*& margin_plane) {
    if (!layer) return;
    int const b = machine.mars_regs.fb_shown & 1;
    std::int64_t const key = static_cast<std::int64_t>(lists[b].generation * 2) | b;
    if (key != composed_key) {
        composed_key = key;
        std::vector<SpriteMove> const* given = moves_ready && moves_key == key ? &moves : nullptr;
        composed = layer->compose(machine, b, lists[b], pack.get(), given);
        if (composed) compose_count += 1;
    }
    if (!composed) return;
    frame_plane = layer->planes.data();
    margin_plane = layer->planes.data() + 0x20000;
}

SpriteList const& SpriteRecorder::displayed(Machine const& machine) const {
    return lists[machine.mars_regs.fb_shown & 1];
}

void SpriteRecorder::reset() {
    for (int b = 0; b < 2; ++b) {
        lists[b].draws.clear();
        lists[b].bytes.clear();
        lists[b].generation += 1;
        std::fill(origin[b].begin(), origin[b].end(), std::uint8_t{0});
        origin_mode[b] = 0;
        if (layer) layer->tracks[b].valid = false;
    }
    recolour = Recolour{};
    composed_key = -1;
    composed = false;
    glide.reset();
    moves_ready = false;
}

void SpriteRecorder::set_pack(std::shared_ptr<SpritePack const> new_pack) {
    // A pack with no entries counts as none.
    if (new_pack && new_pack->by_key.empty() && new_pack->by_hash.empty()) new_pack.reset();
    if (new_pack == pack) return;
    pack = std::move(new_pack);
    composed_key = -1;
    if (layer) layer->cache.clear();
    update_layer();
}

void SpriteRecorder::set_start_glide(bool on) {
    if (on == start_glide) return;
    start_glide = on;
    glide.reset();
    moves_ready = false;
    composed_key = -1;
    update_layer();
}

void sprite_sh2_hook(sh2::State* state, std::uint32_t pc) {
    auto* machine = static_cast<Machine*>(state->hook_data);
    if (machine == nullptr || !machine->sprite_recorder) return;
    machine->sprite_recorder->hook(*machine, *state, pc);
}

SpriteCheck check_sprites(Machine const& machine, SpriteRecorder const& recorder,
                          SpriteCanvas& canvas) {
    SpriteCheck check;
    int const b = machine.mars_regs.fb_shown & 1;
    canvas.clear();
    rebuild_sprites(recorder.lists[b], canvas);
    int const mode = recorder.origin_mode[b];
    auto sample = [&](std::uint32_t o) {
        if (check.samples.size() < 12) check.samples.push_back(o);
    };
    for (std::uint32_t o = 0; o < 0x20000; ++o) {
        std::uint8_t const mark = recorder.origin[b][o];
        bool const covered = canvas.covered[o] != 0;
        std::uint8_t const stored = in_shadow(o, mode) ? machine.wide_fb[b][o] : machine.fb[b][o];
        if (mark == 0x81 && (!covered || canvas.pixels[o] != stored)) {
            check.unmatched += 1;
            sample(o);
        } else if (covered && (mark & 0x80) == 0) {
            check.extra += 1;
            sample(o);
        }
    }
    return check;
}

SpriteCheck check_composed_others(Machine const& machine, SpriteRecorder& recorder) {
    SpriteCheck check;
    if (!recorder.layer) return check;
    int const b = machine.mars_regs.fb_shown & 1;
    SpriteList const& list = recorder.lists[b];
    std::int64_t const key = static_cast<std::int64_t>(list.generation * 2) | b;
    std::vector<SpriteMove> const* given =
        recorder.moves_ready && recorder.moves_key == key ? &recorder.moves : nullptr;
    if (!recorder.layer->compose(machine, b, list, recorder.pack.get(), given)) return check;
    std::vector<std::uint8_t> const& planes = recorder.layer->planes;
    for (std::uint32_t o = 0; o < 0x20000; ++o) {
        if ((recorder.origin[b][o] & 0x80) != 0) continue;
        if (planes[o] != machine.fb[b][o] || planes[o + 0x20000] != machine.wide_fb[b][o]) {
            check.unmatched += 1;
            if (check.samples.size() < 12) check.samples.push_back(o);
        }
    }
    return check;
}

}  // namespace quarvel
