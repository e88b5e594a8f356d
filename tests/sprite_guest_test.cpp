// The sprite test image: SH-2 routines at the game's sprite entry points,
// called every frame by the master, recorded by the recorder through the
// machine's own hook, checked against the rasteriser and composed with packs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/sprite_replace.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/golden.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

constexpr std::uint32_t kGraphicA = 0x06005000;
constexpr std::uint32_t kGraphicB = 0x06005100;

std::unique_ptr<Machine> boot_sprite_image() {
    auto const m68k = testing::guest_program("mars_m68k");
    auto const sh2 = testing::guest_program("sprite_sh2");
    EXPECT_FALSE(m68k.empty());
    EXPECT_FALSE(sh2.empty());
    testing::Sh2Header header;
    header.master_pc = 0x06002800;
    header.slave_pc = 0x06002C00;
    std::vector<std::uint8_t> image = testing::mars_image(m68k, sh2, header);
    return testing::boot_image(image);
}

struct GuestRun {
    std::unique_ptr<Machine> machine = boot_sprite_image();
    std::shared_ptr<SpriteRecorder> recorder = std::make_shared<SpriteRecorder>();

    explicit GuestRun(bool tracking = false) {
        recorder->tracking = tracking;
        machine->sprite_recorder = recorder;
    }
    ~GuestRun() { machine->sprite_recorder.reset(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) machine->run_frame();
    }
    [[nodiscard]] int shown() const { return machine->mars_regs.fb_shown & 1; }
    [[nodiscard]] std::uint32_t counter() const { return machine->sh2_read(0, 0x06020000, 4); }
};

// Frame-buffer offset of a picture pixel.
constexpr std::uint32_t at(int x, int y) { return static_cast<std::uint32_t>(0x200 + 512 * y + x); }

TEST(SpriteGuest, TheHookRecordsEveryFrame) {
    GuestRun run;
    run.frames(6);
    ASSERT_GE(run.counter(), 4u);  // the master draws and swaps every frame
    SpriteList const& list = run.recorder->displayed(*run.machine);
    ASSERT_EQ(list.draws.size(), 5u);
    struct Want {
        std::uint32_t address;
        std::uint32_t source;
        std::uint8_t kind;
        std::uint8_t colour;
        int x;
        int frame;
    };
    Want const want[] = {
        {kGraphicA, kGraphicA, 0, 0, 100, 0},
        {0x26005800, kGraphicA, 0, 0x10, 140, 0},  // the recoloured copy names its source
        {kGraphicB, kGraphicB, 0, 0, 102, 2},
        {kGraphicA, kGraphicA, 1, 0, 1000, 0},
        {kGraphicB, kGraphicB, 2, 0, 1000, 2},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SpriteDraw const& d = list.draws[i];
        EXPECT_EQ(d.address, want[i].address) << i;
        EXPECT_EQ(d.source, want[i].source) << i;
        EXPECT_EQ(d.kind, want[i].kind) << i;
        EXPECT_EQ(d.colour, want[i].colour) << i;
        EXPECT_EQ(d.x, want[i].x) << i;
        EXPECT_EQ(d.y, 60) << i;
        EXPECT_EQ(d.bank, 3) << i;
        EXPECT_EQ(d.frame, want[i].frame) << i;
        EXPECT_EQ(d.clip_right, 320) << i;
        EXPECT_EQ(d.clip_bottom, 223u * 256u) << i;
    }
    EXPECT_EQ(list.draws[0].size, 8u + 4u * 12u + 2u);  // box, records, end record
    EXPECT_EQ(list.draws[2].size, 8u + 2u * 8u + 2u);
    EXPECT_EQ(list.draws[3].scale_x, 0x180);
    EXPECT_EQ(run.recorder->missing, 0u);
    EXPECT_EQ(run.recorder->unbanked, 0u);
    EXPECT_GE(run.recorder->flips, 4u);
    // The slave never records: every recorded draw is the master's five a frame.
    EXPECT_EQ(run.recorder->recorded % 5, 0u);
}

TEST(SpriteGuest, TheRasteriserReproducesTheGuestRoutine) {
    GuestRun run(true);
    run.frames(6);
    SpriteCanvas canvas;
    SpriteCheck const check = check_sprites(*run.machine, *run.recorder, canvas);
    EXPECT_EQ(check.unmatched, 0u);
    EXPECT_EQ(check.extra, 0u);
    // The check sees sprite bytes: the guest drew A's first pixel there.
    int const b = run.shown();
    EXPECT_EQ(run.recorder->origin[b][at(96, 58)], 0x81);
    EXPECT_EQ(run.machine->fb[b][at(96, 58)], 0x21);
    EXPECT_EQ(run.machine->fb[b][at(136, 58)], 0x31);  // the recoloured copy
    // A byte the routine did not store is found.
    run.machine->fb[b][at(97, 60)] = 0x77;  // a transparent pixel of A's line 0
    run.recorder->origin[b][at(97, 60)] = 0x81;
    EXPECT_EQ(check_sprites(*run.machine, *run.recorder, canvas).unmatched, 1u);
}

std::shared_ptr<SpritePack> pack_for_a() {
    auto pack = std::make_shared<SpritePack>();
    SpriteImage& a = pack->by_key[0x0300];
    a.width = 8;
    a.height = 4;
    a.pixels.assign(32, 0x41);
    a.pixels[9] = 0;  // one transparent pixel: line -1, column -3
    return pack;
}

TEST(SpriteGuest, ComposeKeepsTheDrawOrder) {
    GuestRun run(true);
    run.frames(2);
    run.recorder->set_pack(pack_for_a());
    run.frames(1);
    // The shown buffer was being drawn before the layer existed.
    EXPECT_EQ(run.recorder->compose_count, 0u);
    run.frames(2);
    ASSERT_GE(run.recorder->compose_count, 1u);
    int const b = run.shown();
    std::uint8_t const* frame = run.machine->fb[b];
    std::uint8_t const* margin = run.machine->wide_fb[b];
    run.recorder->shown(*run.machine, frame, margin);
    ASSERT_EQ(frame, run.recorder->layer->planes.data());
    std::uint8_t const* own = run.machine->fb[b];
    EXPECT_EQ(own[at(96, 59)], 0x29);    // the machine's own buffer keeps the game's graphic
    EXPECT_EQ(frame[at(96, 58)], 0x41);  // replaced
    EXPECT_EQ(frame[at(96, 59)], 0x41);  // the background before the sprite is covered
    EXPECT_EQ(frame[at(97, 59)], 0x05);  // transparent in the replacement: the background
    EXPECT_EQ(frame[at(96, 61)], 0x06);  // the background after the sprite stays on top
    EXPECT_EQ(frame[at(97, 61)], 0x06);
    EXPECT_EQ(frame[at(98, 61)], 0x41);
    EXPECT_EQ(frame[at(102, 60)], 0x31);  // the later sprite stays on top
    EXPECT_EQ(frame[at(103, 61)], 0x41);  // its transparent pixel shows the replacement
    EXPECT_EQ(frame[at(104, 61)], 0x37);
    EXPECT_EQ(frame[at(136, 58)], 0x51);  // the recoloured copy: replaced and recoloured
    EXPECT_EQ(run.recorder->layer->failed, 0u);
    // Outside the sprites' own bytes the composed buffer differs only where
    // the replacement paints over the game's transparent pixels of A's line
    // 0 (the one at x 102 lies under B).
    SpriteCheck const others = check_composed_others(*run.machine, *run.recorder);
    EXPECT_EQ(others.unmatched, 3u);
    std::vector<std::uint32_t> const where = {at(97, 60), at(137, 60), at(142, 60)};
    EXPECT_EQ(others.samples, where);
}

TEST(SpriteGuest, ComposedOutputFrameGolden) {
    GuestRun run;
    run.recorder->set_pack(pack_for_a());
    run.frames(6);
    ASSERT_GE(run.recorder->compose_count, 1u);
    Machine const& m = *run.machine;
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(m.out_width * m.out_height));
    for (int y = 0; y < m.out_height; ++y) {
        for (int x = 0; x < m.out_width; ++x)
            picture[static_cast<std::size_t>(y * m.out_width + x)] =
                m.frame_rgba[static_cast<std::size_t>(y * Machine::kFrameWidth + x)];
    }
    EXPECT_TRUE(testing::matches_golden(QUARVEL_GOLDEN_DIR, "sprite_composed", m.out_width,
                                        m.out_height, picture.data()));
}

TEST(SpriteGuest, DumpsLoadedBackComposeToTheMachinesPicture) {
    testing::TempDir dir("sprite_guest_dumps");
    GuestRun run;
    run.recorder->dump = true;
    run.frames(6);
    std::string const folder = dir.path().string();
    EXPECT_EQ(write_sprite_dumps(*run.recorder, folder), 2);  // A and B, each once
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "32x_03_00.png"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "32x_03_02.png"));
    run.frames(2);
    EXPECT_EQ(write_sprite_dumps(*run.recorder, folder), 0);

    auto pack = std::make_shared<SpritePack>();
    std::vector<std::string> warnings;
    EXPECT_EQ(load_sprite_pack(*pack, folder, &warnings), 2);
    EXPECT_TRUE(warnings.empty());
    run.recorder->set_pack(pack);
    run.frames(4);
    ASSERT_GE(run.recorder->compose_count, 1u);
    int const b = run.shown();
    std::uint8_t const* frame = run.machine->fb[b];
    std::uint8_t const* margin = run.machine->wide_fb[b];
    run.recorder->shown(*run.machine, frame, margin);
    ASSERT_EQ(frame, run.recorder->layer->planes.data());
    EXPECT_GE(run.recorder->layer->replaced, 4u);
    std::vector<std::uint8_t> const& planes = run.recorder->layer->planes;
    std::size_t differ = 0;
    for (std::uint32_t o = 0; o < 0x20000; ++o) {
        if (planes[o] != run.machine->fb[b][o]) ++differ;
        if (planes[o + 0x20000] != run.machine->wide_fb[b][o]) ++differ;
    }
    EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace quarvel
