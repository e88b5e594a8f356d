// The game's sprite graphic format: its size rule and its key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/gcc_pragma.h"
#include "runtime/patches.h"
#include "runtime/sh2.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_replace.h"
#include "runtime/system.h"
#include "runtime/tile_replace.h"

namespace quarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A box header and then the given bytes.
Bytes with_header(Bytes const& records) {
    Bytes g = {0xFF, 0xF8, 0x00, 0x08, 0x00, 0x00, 0x0F, 0x00};
    // GCC 12 takes the copy for an access past the 8 bytes it starts with when
    // it inlines the growing insert (a false -Warray-bounds and
    // -Wstringop-overread).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Warray-bounds")
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wstringop-overread")
    g.insert(g.end(), records.begin(), records.end());
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    return g;
}

// `count` two-pixel records and then the end record.
Bytes two_pixel_records(std::size_t count) {
    Bytes g = with_header({});
    for (std::size_t i = 0; i < count; ++i) {
        Bytes const r = {0x00, 0x02, 0x00, 0x00, 0x05, 0x06};
        g.insert(g.end(), r.begin(), r.end());
    }
    g.push_back(0x03);
    g.push_back(0x03);
    return g;
}

TEST(SpriteGraphicSize, Rules) {
    struct Case {
        char const* name;
        Bytes bytes;
        std::uint32_t size;
    };
    Case const cases[] = {
        {"end record first", with_header({0x00, 0x00}), 10},
        {"end record of any equal pair", with_header({0x7F, 0x7F}), 10},
        {"one record", with_header({0xFE, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00}), 16},
        {"odd pixel count", with_header({0x00, 0x03, 0x00, 0x00, 1, 2, 3, 0x00, 0x00}), 0},
        {"end before start", with_header({0x04, 0x00, 0x00, 0x00, 0x00, 0x00}), 0},
        {"fewer than ten bytes", with_header({0x00}), 0},
        {"header only", with_header({}), 0},
        {"record runs out", with_header({0x00, 0x04, 0x00, 0x00, 1, 2, 3, 4}), 0},
        {"exactly 65536 bytes", two_pixel_records(10921), 65536},
        {"past 65536 bytes", two_pixel_records(10922), 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(SpriteRecorder::graphic_size(c.bytes.data(), c.bytes.size()), c.size) << c.name;
    }
    EXPECT_EQ(SpriteRecorder::graphic_size(nullptr, 100), 0u);
    // Bytes after the end record are not part of the graphic.
    Bytes trailing = with_header({0x00, 0x00, 0x55, 0x66});
    EXPECT_EQ(SpriteRecorder::graphic_size(trailing.data(), trailing.size()), 10u);
    // A readable length shorter than the graphic makes it malformed.
    Bytes const one = with_header({0xFE, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00});
    EXPECT_EQ(SpriteRecorder::graphic_size(one.data(), 15), 0u);
}

TEST(SpriteGraphicHash, TileBasis) {
    EXPECT_EQ(SpriteRecorder::hash(nullptr, 0), kTileHashBasis);
    std::uint8_t const one = 0x61;
    // FNV-1a of one byte: (basis ^ byte) * prime.
    EXPECT_EQ(SpriteRecorder::hash(&one, 1), (kTileHashBasis ^ 0x61) * 0x100000001b3ull);
    EXPECT_NE(SpriteRecorder::hash(&one, 1), fnv1a64(&one, 1, kStandardHashBasis));
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

constexpr std::uint32_t kGraphic = 0x06010000;
constexpr std::uint32_t kFrames = 0x06011000;

void poke16(Machine& m, std::uint32_t address, std::uint16_t v) {
    std::uint32_t const at = address & 0x3FFFF;
    m.sdram[at] = static_cast<std::uint8_t>(v >> 8);
    m.sdram[at + 1] = static_cast<std::uint8_t>(v);
}

void poke32(Machine& m, std::uint32_t address, std::uint32_t v) {
    poke16(m, address, static_cast<std::uint16_t>(v >> 16));
    poke16(m, address + 2, static_cast<std::uint16_t>(v));
}

void poke_bytes(Machine& m, std::uint32_t address, std::vector<std::uint8_t> const& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) m.sdram[(address & 0x3FFFF) + i] = bytes[i];
}

// One line of four pixels, box 0..4 by line 0.
std::vector<std::uint8_t> const kFour = {0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 1, 2, 3, 4, 0, 0};

void poke_routines(Machine& m) {
    poke16(m, 0x06000810, 0x2F46);
    poke16(m, 0x06001380, 0xD91A);
    poke16(m, 0x06001F18, 0xD02C);
    poke16(m, 0x060023EC, 0x9043);
}

struct Rig {
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    SpriteRecorder recorder;
    sh2::State state;

    Rig() {
        poke_routines(*machine);
        poke_bytes(*machine, kGraphic, kFour);
        state.cpu = 0;
        state.hook_data = machine.get();
        poke16(*machine, 0x06003836, 320);  // clip window: the picture
        poke32(*machine, 0x0600383C, 223 * 256);
    }
    SpriteList& drawing() { return recorder.lists[(~machine->mars_regs.fb_shown) & 1]; }
    void draw(std::uint32_t address, std::uint32_t pc = 0x06001380, int x = 10, int y = 5) {
        state.r[1] = static_cast<std::uint32_t>(x);
        state.r[2] = static_cast<std::uint32_t>(y);
        state.r[3] = 0;
        state.r[4] = address;
        state.r[5] = 0x180;
        state.r[6] = 0x200;
        recorder.hook(*machine, state, pc);
    }
};

TEST(SpriteRecorderHook, RecordsOnlyTheGameRoutinesOnTheMaster) {
    struct Case {
        char const* name;
        std::uint32_t pc;
        bool poke_other_word;
        std::uint8_t cpu;
        int recorded;
        int kind;
    };
    Case const cases[] = {
        {"plain", 0x06001380, false, 0, 1, 0},
        {"scaled", 0x06001F18, false, 0, 1, 1},
        {"warped", 0x060023EC, false, 0, 1, 2},
        {"recolour records nothing", 0x06000810, false, 0, 0, 0},
        {"code not loaded yet", 0x06001380, true, 0, 0, 0},
        {"the slave", 0x06001380, false, 1, 0, 0},
        {"another pc", 0x06001382, false, 0, 0, 0},
    };
    for (Case const& c : cases) {
        Rig rig;
        if (c.poke_other_word) poke16(*rig.machine, c.pc, 0x0009);
        rig.state.cpu = c.cpu;
        rig.draw(kGraphic, c.pc);
        ASSERT_EQ(rig.drawing().draws.size(), static_cast<std::size_t>(c.recorded)) << c.name;
        if (c.recorded == 0) continue;
        SpriteDraw const& d = rig.drawing().draws[0];
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.size, kFour.size()) << c.name;
        EXPECT_EQ(d.hash, SpriteRecorder::hash(kFour.data(), kFour.size())) << c.name;
        EXPECT_EQ(d.scale_x, c.kind == 1 ? 0x180 : 0x100) << c.name;
        EXPECT_EQ(d.x, 10) << c.name;
        std::size_t const bytes = kFour.size() + (c.kind == 2 ? kWarpBytes : 0);
        EXPECT_EQ(rig.drawing().bytes.size(), bytes) << c.name;
    }
}

TEST(SpriteRecorderHook, ThroughTheMachineHookFunction) {
    Rig rig;
    auto recorder = std::make_shared<SpriteRecorder>();
    rig.machine->sprite_recorder = recorder;
    rig.state.r[4] = kGraphic;
    sprite_sh2_hook(&rig.state, 0x06001380);
    EXPECT_EQ(recorder->recorded, 1u);
    rig.machine->sprite_recorder.reset();
    sprite_sh2_hook(&rig.state, 0x06001380);  // without a recorder: nothing, no crash
    EXPECT_EQ(recorder->recorded, 1u);
}

TEST(SpriteRecorderHook, UnreadableGraphicCountsMissing) {
    Rig rig;
    rig.draw(0x05000000);
    ASSERT_EQ(rig.drawing().draws.size(), 1u);
    SpriteDraw const& d = rig.drawing().draws[0];
    EXPECT_EQ(d.hash, 0u);
    EXPECT_EQ(d.size, 0u);
    EXPECT_EQ(d.bank, -1);
    EXPECT_EQ(rig.recorder.missing, 1u);
    EXPECT_EQ(rig.recorder.unbanked, 1u);
}

TEST(SpriteRecorderBanks, IndexRules) {
    Rig rig;
    Machine& m = *rig.machine;
    poke32(m, 0x06003614 + 4 * 5, kFrames);
    poke32(m, kFrames, 0xFFFFFFFF);
    poke32(m, kFrames + 4, kGraphic);
    // The cache-through alias names the same graphic.
    rig.draw(kGraphic | 0x20000000);
    ASSERT_EQ(rig.drawing().draws.size(), 1u);
    EXPECT_EQ(rig.drawing().draws[0].bank, 5);
    EXPECT_EQ(rig.drawing().draws[0].frame, 1);  // frame 0 unnamed, frame 1 still indexed
    EXPECT_EQ(rig.drawing().draws[0].hash, SpriteRecorder::hash(kFour.data(), kFour.size()));

    // A table change between two draws rebuilds the index; a lower bank
    // naming the same graphic wins.
    poke32(m, 0x06003614 + 4 * 2, kFrames + 0x100);
    poke32(m, kFrames + 0x100, kGraphic);
    poke32(m, kFrames + 0x104, kGraphic);
    rig.draw(kGraphic);
    EXPECT_EQ(rig.drawing().draws[1].bank, 2);
    EXPECT_EQ(rig.drawing().draws[1].frame, 0);
    EXPECT_EQ(rig.recorder.unbanked, 0u);
}

TEST(SpriteRecorderRecolour, MatchingCopyNamesItsSource) {
    Rig rig;
    Machine& m = *rig.machine;
    std::vector<std::uint8_t> copy = kFour;
    // The copy holds 18 bytes; GCC 12 does not see the size of a copied global
    // vector and takes these writes for overflows (a false -Wstringop-overflow).
    QUARVEL_GCC_PRAGMA(GCC diagnostic push)
    QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wstringop-overflow")
    for (std::size_t i = 12; i < 16; ++i) copy[i] = static_cast<std::uint8_t>(copy[i] + 0x10);
    QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    constexpr std::uint32_t kCopy = 0x06012000;
    poke_bytes(m, kCopy, copy);
    rig.state.r[1] = kGraphic;
    rig.state.r[2] = kCopy;
    rig.state.r[3] = 0x110;
    rig.recorder.hook(m, rig.state, 0x06000810);
    rig.draw(kCopy);
    ASSERT_EQ(rig.drawing().draws.size(), 1u);
    EXPECT_EQ(rig.drawing().draws[0].source, kGraphic);
    EXPECT_EQ(rig.drawing().draws[0].colour, 0x10);
    // The game drew into the copy again: it is its own graphic now.
    m.sdram[(kCopy & 0x3FFFF) + 13] = 0x77;
    rig.draw(kCopy);
    EXPECT_EQ(rig.drawing().draws[1].source, kCopy);
    EXPECT_EQ(rig.drawing().draws[1].colour, 0);
}

TEST(SpriteRecorderHook, ListIsCapped) {
    Rig rig;
    for (std::size_t i = 0; i < kMaxListDraws + 4; ++i) rig.draw(kGraphic);
    EXPECT_EQ(rig.drawing().draws.size(), kMaxListDraws);
    EXPECT_EQ(rig.recorder.missing, 4u);
    EXPECT_LE(rig.drawing().bytes.size(), kMaxListBytes);
    // A swap starts the list again.
    rig.machine->mars_regs.fb_shown ^= 1;
    rig.recorder.flipped(*rig.machine);
    rig.machine->mars_regs.fb_shown ^= 1;
    rig.recorder.flipped(*rig.machine);
    EXPECT_TRUE(rig.drawing().draws.empty());
}

// Stores every rasterised byte through the machine's overwrite image, as the
// game's routine would.
void store_through_machine(void* user, std::uint32_t offset, std::uint8_t colour) {
    static_cast<Machine*>(user)->fb_write(offset, colour, 1, true);
}

void draw_for_real(Rig& rig, std::uint32_t address, int x, int y) {
    rig.draw(address, 0x06001380, x, y);
    SpriteList const& list = rig.drawing();
    SpriteDraw const& d = list.draws.back();
    ASSERT_TRUE(rasterise_sprite(d, list.bytes.data() + d.graphic_offset, d.size,
                                 store_through_machine, rig.machine.get(), nullptr));
}

std::shared_ptr<SpritePack> four_pixel_pack() {
    auto pack = std::make_shared<SpritePack>();
    pack->by_hash[SpriteRecorder::hash(kFour.data(), kFour.size())] =
        SpriteImage{4, 1, {9, 9, 0, 9}};
    return pack;
}

TEST(SpriteLayerCompose, DrawOrderAgainstSpritesAndBackground) {
    Rig rig;
    Machine& m = *rig.machine;
    auto recorder = std::shared_ptr<SpriteRecorder>(&rig.recorder, [](SpriteRecorder*) {});
    m.sprite_recorder = recorder;
    rig.recorder.set_pack(four_pixel_pack());
    ASSERT_NE(rig.recorder.layer, nullptr);
    m.mars_regs.fb_shown = 1;
    rig.recorder.flipped(m);  // buffer 0 starts with the layer present
    std::vector<std::uint8_t> const two = {0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 7, 7, 0, 0};
    poke_bytes(m, 0x06013000, two);
    std::uint32_t const row = 0x200 + 5 * 512 + 10;
    m.fb_write(row + 0, 0x33, 1, false);  // background before the sprite
    m.fb_write(row + 2, 0x55, 1, false);
    draw_for_real(rig, kGraphic, 10, 5);
    m.fb_write(row + 1, 0x44, 1, false);    // background after the sprite
    draw_for_real(rig, 0x06013000, 13, 5);  // a later sprite over columns 3 and 4
    ASSERT_EQ(m.fb[0][row + 0], 1);
    ASSERT_EQ(m.fb[0][row + 3], 7);

    m.mars_regs.fb_shown = 0;
    rig.recorder.flipped(m);
    std::uint8_t const* frame = m.fb[0];
    std::uint8_t const* shadow = m.wide_fb[0];
    rig.recorder.shown(m, frame, shadow);
    ASSERT_EQ(rig.recorder.compose_count, 1u);
    ASSERT_EQ(frame, rig.recorder.layer->planes.data());
    EXPECT_EQ(frame[row + 0], 9);     // the replacement covers the earlier background
    EXPECT_EQ(frame[row + 1], 0x44);  // the later background stays on top
    EXPECT_EQ(frame[row + 2], 0x55);  // transparent in the replacement: what lay under
    EXPECT_EQ(frame[row + 3], 7);     // the later sprite stays on top
    EXPECT_EQ(frame[row + 4], 7);
    EXPECT_EQ(rig.recorder.layer->replaced, 1u);
    // Each generation composes once.
    rig.recorder.shown(m, frame, shadow);
    EXPECT_EQ(rig.recorder.compose_count, 1u);

    // After a reset the shown buffer composes anew, and its tracking is no
    // longer whole, so the machine's buffer is shown.
    rig.recorder.reset();
    frame = m.fb[0];
    rig.recorder.shown(m, frame, shadow);
    EXPECT_EQ(frame, m.fb[0]);
    EXPECT_EQ(rig.recorder.compose_count, 1u);
    m.sprite_recorder.reset();
}

TEST(SpriteLayerCompose, BufferStartedBeforeTheLayerComposesNothing) {
    Rig rig;
    Machine& m = *rig.machine;
    m.mars_regs.fb_shown = 1;
    rig.recorder.flipped(m);
    rig.draw(kGraphic);
    rig.recorder.set_pack(four_pixel_pack());  // the layer arrives mid-frame
    m.mars_regs.fb_shown = 0;
    rig.recorder.flipped(m);
    std::uint8_t const* frame = m.fb[0];
    std::uint8_t const* shadow = m.wide_fb[0];
    rig.recorder.shown(m, frame, shadow);
    EXPECT_EQ(frame, m.fb[0]);
    EXPECT_EQ(rig.recorder.compose_count, 0u);
}

// One line record per line of an 8 x 4 graphic whose pixel (c, l) is
// 1 + c + 8l, box 0..8 by lines 0..3.
std::vector<std::uint8_t> eight_by_four() {
    std::vector<std::uint8_t> g = {0, 0, 0, 8, 0, 0, 3, 0};
    for (std::uint8_t l = 0; l < 4; ++l) {
        for (std::uint8_t const b : {std::uint8_t{0}, std::uint8_t{8}, l, std::uint8_t{0}})
            g.push_back(b);
        for (std::uint8_t c = 0; c < 8; ++c) g.push_back(static_cast<std::uint8_t>(1 + c + 8 * l));
    }
    g.push_back(0);
    g.push_back(0);
    return g;
}

TEST(SpriteLayerCompose, GlideFrameDrawsTheCharacterWhereTheMovesSay) {
    constexpr std::uint32_t kBody = 0x06014000;
    constexpr std::uint32_t kBodyCopy = 0x06015000;  // recoloured by the first slot's 0x12
    constexpr std::uint32_t kLater = 0x06013000;
    constexpr std::uint8_t kColour = 0x12;
    Rig rig;
    Machine& m = *rig.machine;
    auto recorder = std::shared_ptr<SpriteRecorder>(&rig.recorder, [](SpriteRecorder*) {});
    m.sprite_recorder = recorder;
    std::vector<std::uint8_t> const body = eight_by_four();
    std::vector<std::uint8_t> copy = body;
    for (std::size_t line = 0; line < 4; ++line) {
        for (std::size_t c = 0; c < 8; ++c) copy[8 + 12 * line + 4 + c] += kColour;
    }
    poke_bytes(m, kBody, body);
    poke_bytes(m, kBodyCopy, copy);
    poke_bytes(m, kLater, {0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 7, 7, 0, 0});
    poke32(m, 0x06003614 + 4 * 3, kFrames);  // bank 3, frame 0
    poke32(m, kFrames, kBody);
    rig.state.r[1] = kBody;
    rig.state.r[2] = kBodyCopy;
    rig.state.r[3] = kColour;
    rig.recorder.hook(m, rig.state, 0x06000810);
    auto scaled = [&](int x, int y, int scale) {
        rig.state.r[1] = static_cast<std::uint32_t>(x);
        rig.state.r[2] = static_cast<std::uint32_t>(y);
        rig.state.r[3] = 0;
        rig.state.r[4] = kBodyCopy;
        rig.state.r[5] = static_cast<std::uint32_t>(scale);
        rig.state.r[6] = static_cast<std::uint32_t>(scale);
        rig.recorder.hook(m, rig.state, 0x06001F18);
    };
    // The scales the game's scaled routine accepts, as the draw records them.
    auto scale_window = [&](std::uint16_t low, std::uint16_t high) {
        poke16(m, 0x06003840, low);
        poke16(m, 0x06003842, high);
    };
    auto swap_to = [&](int shown) {
        m.mars_regs.fb_shown = static_cast<std::uint8_t>(shown);
        rig.recorder.flipped(m);
    };

    rig.recorder.set_start_glide(true);
    swap_to(1);
    // Frame 0 shows the character at 0x300 at (60, 70); from frame 1 the game
    // draws it at its natural size at (40, 50), which starts the glide.
    scaled(60, 70, 0x300);
    swap_to(0);
    ASSERT_NE(rig.recorder.layer, nullptr);
    for (int frame = 1; frame < 8; ++frame) {
        rig.draw(kBodyCopy, 0x06001380, 40, 50);
        swap_to(frame & 1);
    }

    // Frame 8, halfway: the glide stands at (50, 60) at 0x200, so the
    // character's sprites are drawn at half size and their offsets halve.
    std::uint32_t const background = 0x200 + 50 * 512 + 40;
    for (std::uint32_t line = 0; line < 2; ++line) {
        for (std::uint32_t c = 0; c < 8; ++c)
            m.fb_write(background + 512 * line + c, 0x60 + c, 1, false);
    }
    for (std::uint32_t c = 0; c < 16; ++c) m.fb_write(50 * 512 + 80 + c, 0x70, 1, false);
    // Each moved copy is drawn at a scale outside the window its draw
    // recorded: 0x200 below this one, 0x100 above the second's.
    scale_window(0x280, 0x300);
    draw_for_real(rig, kBodyCopy, 40, 50);
    // A second sprite of the character, drawn at 0x80 (double size) 40 to the right.
    scale_window(0x40, 0xC0);
    scaled(80, 50, 0x80);
    SpriteDraw const& second = rig.drawing().draws.back();
    ASSERT_TRUE(rasterise_sprite(second, rig.drawing().bytes.data() + second.graphic_offset,
                                 second.size, store_through_machine, rig.machine.get(), nullptr));
    // A later sprite over two of the moved character's pixels.
    draw_for_real(rig, kLater, 52, 59);
    ASSERT_EQ(rig.drawing().draws[0].colour, kColour);
    ASSERT_EQ(rig.drawing().draws[0].bank, 3);
    swap_to(0);
    ASSERT_TRUE(rig.recorder.moves_ready);
    ASSERT_EQ(rig.recorder.moves.size(), 3u);
    SpriteMove const& anchor = rig.recorder.moves[0];
    EXPECT_EQ(anchor.moved, 1);
    EXPECT_EQ(anchor.x, 50);
    EXPECT_EQ(anchor.y, 60);
    EXPECT_EQ(anchor.scale_x, 0x200);
    EXPECT_EQ(anchor.scale_y, 0x200);
    SpriteMove const& other = rig.recorder.moves[1];
    EXPECT_EQ(other.x, 70);
    EXPECT_EQ(other.y, 60);
    EXPECT_EQ(other.scale_x, 0x100);
    EXPECT_EQ(other.scale_y, 0x100);
    EXPECT_EQ(rig.recorder.moves[2].moved, 0);

    std::uint8_t const* frame = m.fb[0];
    std::uint8_t const* shadow = m.wide_fb[0];
    rig.recorder.shown(m, frame, shadow);
    ASSERT_EQ(rig.recorder.compose_count, 1u);
    ASSERT_EQ(frame, rig.recorder.layer->planes.data());
    EXPECT_EQ(rig.recorder.layer->moved, 2u);
    EXPECT_EQ(rig.recorder.layer->replaced, 0u);

    // The picture the game would have drawn with its sprites at the moved
    // places: the backgrounds where the game drew them, which the sprites'
    // old places no longer cover.
    std::vector<std::uint8_t> want(0x20000, 0);
    for (std::uint32_t line = 0; line < 2; ++line) {
        for (std::uint32_t c = 0; c < 8; ++c) want[background + 512 * line + c] = 0x60 + c;
    }
    for (std::uint32_t c = 0; c < 16; ++c) want[50 * 512 + 80 + c] = 0x70;
    auto colour = [&](std::uint32_t c, std::uint32_t line) {
        return static_cast<std::uint8_t>(1 + c + 8 * line + kColour);
    };
    // At 0x200 the scaled routine keeps each odd source column and line: the
    // character at (50, 60) covers lines 60 and 61, columns 50 to 53.
    for (std::uint32_t line = 0; line < 2; ++line) {
        for (std::uint32_t c = 0; c < 4; ++c)
            want[(60 + line) * 512 + 50 + c] = colour(2 * c + 1, 2 * line + 1);
    }
    // The second sprite at 0x100 through the scaled routine: natural size,
    // its line 0 on line 60.
    for (std::uint32_t line = 0; line < 4; ++line) {
        for (std::uint32_t c = 0; c < 8; ++c) want[(60 + line) * 512 + 70 + c] = colour(c, line);
    }
    want[60 * 512 + 52] = 7;  // the later sprite stays on top
    want[60 * 512 + 53] = 7;
    std::size_t wrong = 0;
    for (std::uint32_t o = 0; o < 0x20000; ++o) {
        if (frame[o] == want[o]) continue;
        if (wrong++ < 8) {
            ADD_FAILURE() << "line " << o / 512 << " column " << o % 512 << ": " << int{frame[o]}
                          << ", want " << int{want[o]};
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(std::count(shadow, shadow + 0x20000, std::uint8_t{0}), 0x20000);
    m.sprite_recorder.reset();
}

TEST(SpriteRecorderTracking, RasteriserReproducesTheDraws) {
    Rig rig;
    Machine& m = *rig.machine;
    rig.recorder.tracking = true;
    auto recorder = std::shared_ptr<SpriteRecorder>(&rig.recorder, [](SpriteRecorder*) {});
    m.sprite_recorder = recorder;
    m.mars_regs.fb_shown = 1;
    rig.recorder.flipped(m);
    m.fb_write(0x200 + 5 * 512 + 11, 0x12, 1, false);
    draw_for_real(rig, kGraphic, 10, 5);
    draw_for_real(rig, kGraphic, 40, 60);
    m.mars_regs.fb_shown = 0;
    rig.recorder.flipped(m);
    SpriteCanvas canvas;
    SpriteCheck const check = check_sprites(m, rig.recorder, canvas);
    EXPECT_EQ(check.unmatched, 0u);
    EXPECT_EQ(check.extra, 0u);
    // A byte the machine holds that the rasteriser would not write is found.
    m.fb[0][0x200 + 60 * 512 + 41] = 0x66;
    EXPECT_EQ(check_sprites(m, rig.recorder, canvas).unmatched, 1u);
    m.sprite_recorder.reset();
}

// What a fill marks in the origin plane: the bytes the machine's fill
// stores, in the frame buffer or its shadow, keeping the sprite bit.
TEST(SpriteRecorderTracking, FillsMarkWhatTheFillStores) {
    struct Span {
        std::uint32_t from;  // frame-buffer offset
        std::uint32_t count;
    };
    struct Case {
        char const* name;
        std::uint8_t scene_wide;
        std::uint8_t special_wide;
        std::uint8_t special_scene;
        bool level_clear;     // the level clears picture lines 0..223 in the fill's colour
        std::uint32_t start;  // first word
        std::uint32_t words;
        std::uint16_t data;
        std::vector<Span> marked;
    };
    constexpr std::uint32_t L = 512 + 512 * 20;  // picture line 20
    constexpr std::uint32_t kLast = 0x1C000;     // picture line 223
    std::vector<Span> last_line = {{kLast - 80, 480}};
    for (std::uint32_t k = 1; k <= 16; ++k) last_line.push_back({kLast + 512 * k - 80, 480});
    Case const cases[] = {
        {"fill without margins", 0, 0, 0, false, L / 2 + 10, 4, 0x0102, {{L + 20, 8}}},
        {"fill wraps inside its line",
         0,
         0,
         0,
         false,
         L / 2 + 0xFE,
         4,
         0x0102,
         {{L + 0x1FC, 4}, {L, 4}}},
        {"widened clear of line 0", 0, 1, 3, false, 0, 161, 0, {{0x1FFB0, 80}, {0, 400}}},
        {"special stage clear", 0, 1, 1, false, L / 2 + 8, 145, 0, {{L - 80, 480}}},
        {"final boss clear in a colour", 0, 1, 4, false, L / 2, 160, 0x0102, {{L - 80, 480}}},
        {"special scene fill that is no clear", 0, 1, 1, false, L / 2 + 8, 144, 0, {{L + 16, 288}}},
        {"fill that clears the margins", 1, 0, 0, false, L / 2, 161, 0x0102, {{L - 80, 480}}},
        {"line fill that clears the margins", 1, 0, 0, false, L / 2, 160, 0x0102, {{L - 80, 480}}},
        {"the level's line clear keeps the margins", 1, 0, 0, true, L / 2, 160, 0x0102, {{L, 320}}},
        {"fill from inside a line clears no margins",
         1,
         0,
         0,
         false,
         L / 2 + 1,
         200,
         0x0102,
         {{L + 2, 400}}},
        {"fill of the last line clears the lines below", 1, 0, 0, false, kLast / 2, 161, 0x0102,
         last_line},
    };
    constexpr std::uint8_t kBefore = 0xEE;
    for (Case const& c : cases) {
        Rig rig;
        Machine& m = *rig.machine;
        m.scene_wide = c.scene_wide;
        m.special_wide = c.special_wide;
        m.special_scene = c.special_scene;
        m.clear_on = c.level_clear ? 1 : 0;
        m.clear_colour = c.data;
        m.clear_from = 0;
        m.clear_to = 223;
        rig.recorder.tracking = true;
        auto recorder = std::shared_ptr<SpriteRecorder>(&rig.recorder, [](SpriteRecorder*) {});
        m.sprite_recorder = recorder;
        m.mars_regs.fb_shown = 0;
        rig.recorder.flipped(m);  // buffer 1 is drawn
        std::vector<std::uint8_t>& origin = rig.recorder.origin[1];
        std::fill(origin.begin(), origin.end(), std::uint8_t{0x80});
        std::fill(std::begin(m.fb[1]), std::end(m.fb[1]), kBefore);
        std::fill(std::begin(m.wide_fb[1]), std::end(m.wide_fb[1]), kBefore);
        m.sh2_write(0, 0x20004104, c.words - 1, 2);
        m.sh2_write(0, 0x20004106, c.start, 2);
        m.sh2_write(0, 0x20004108, c.data, 2);
        std::vector<bool> want(0x20000, false);
        for (Span const& span : c.marked) {
            for (std::uint32_t i = 0; i < span.count; ++i) want[(span.from + i) & 0x1FFFF] = true;
        }
        std::size_t wrong_marks = 0;
        std::size_t wrong_stores = 0;
        for (std::uint32_t o = 0; o < 0x20000; ++o) {
            std::uint8_t const mark = origin[o];
            if (mark != (want[o] ? 0x82 : 0x80) && wrong_marks++ == 0) {
                ADD_FAILURE() << c.name << ": mark at " << std::hex << o << " is " << int{mark};
            }
            // The machine stored the fill there, in the buffer or its shadow.
            bool const stored = m.fb[1][o] != kBefore || m.wide_fb[1][o] != kBefore;
            if (stored != want[o] && wrong_stores++ == 0) {
                ADD_FAILURE() << c.name << ": the fill " << (stored ? "stored" : "left") << " "
                              << std::hex << o;
            }
        }
        EXPECT_EQ(wrong_marks, 0u) << c.name;
        EXPECT_EQ(wrong_stores, 0u) << c.name;
        m.sprite_recorder.reset();
    }
}

// The widened level's polygon margins are plain writes the recorder hears of.
TEST(SpriteRecorderMargins, PolygonMarginWritesReachTheRecorder) {
    Rig rig;
    Machine& m = *rig.machine;
    poke16(m, 0x06004858, 0x4F22);
    poke16(m, 0x06003846, 319);
    poke16(m, 0x0600384A, 223);
    for (std::uint32_t g = 0; g < 224; ++g) {
        std::uint32_t const entry = 256 + 256 * g;
        m.fb[1][2 * g] = static_cast<std::uint8_t>(entry >> 8);
        m.fb[1][2 * g + 1] = static_cast<std::uint8_t>(entry);
    }
    m.sh2_patch_on = 1;
    m.polygon_margin = 16;
    constexpr std::uint32_t kPolygon = 0x06020000;
    m.sdram[kPolygon & 0x3FFFF] = 4;
    int const vertices[4][2] = {{-20, 10}, {30, 10}, {30, 20}, {-20, 20}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        poke16(m, kPolygon + 1 + 4 * i, static_cast<std::uint16_t>(vertices[i][0]));
        poke16(m, kPolygon + 3 + 4 * i, static_cast<std::uint16_t>(vertices[i][1]));
    }
    auto recorder = std::shared_ptr<SpriteRecorder>(&rig.recorder, [](SpriteRecorder*) {});
    m.sprite_recorder = recorder;
    rig.recorder.tracking = true;
    rig.recorder.set_pack(four_pixel_pack());
    m.mars_regs.fb_shown = 0;
    rig.recorder.flipped(m);  // buffer 1 is drawn, with the layer present
    rig.draw(kGraphic);
    rig.state.r[1] = kPolygon;
    rig.state.r[13] = 0x1234;
    patches::level_polygon_margins(m, rig.state);

    auto at = [](int x, int y) {
        return static_cast<std::uint32_t>((512 + 512 * y + x) & 0x1FFFF);
    };
    std::vector<std::uint8_t> const& origin = rig.recorder.origin[1];
    EXPECT_EQ(std::count(origin.begin(), origin.end(), std::uint8_t{2}), 11 * 16);
    SpriteLayer::Track const& track = rig.recorder.layer->tracks[1];
    for (int y = 10; y <= 20; ++y) {
        EXPECT_EQ(origin[at(-16, y)], 2) << y;
        EXPECT_EQ(origin[at(-1, y)], 2) << y;
        EXPECT_EQ(origin[at(0, y)], 0) << y;
        EXPECT_EQ(track.state[at(-16, y) + 0x20000], 2) << y;
        EXPECT_EQ(track.owner[at(-16, y) + 0x20000], 1) << y;  // after the one draw
        EXPECT_EQ(track.state[at(-17, y) + 0x20000], 0) << y;
    }
    m.sprite_recorder.reset();
}

}  // namespace
}  // namespace quarvel
