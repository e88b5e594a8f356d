// Frames that a netplay correction runs again leave the picture out. These
// tests drive the rollback engine over the adapter with pad input that makes
// it correct often, and hold the machine against a plain one that runs every
// frame once, in full, with the final inputs: the snapshots must match byte
// for byte outside the output-only ranges before every frame, and the
// picture shown after a tick whose frames are all final must match too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/log.h"
#include "runtime/machine_game.h"
#include "runtime/rollback.h"
#include "runtime/save_state.h"
#include "runtime/system.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"

namespace {

using quarvel::Machine;
using quarvel::net::MachineGame;
using quarvel::net::Rollback;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kStatusSum = 0xFF0100;

std::vector<std::uint8_t> file_bytes(char const* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Image { Demo, Mars, Sprites };

std::vector<std::uint8_t> image_bytes(Image image) {
    switch (image) {
        case Image::Demo: return file_bytes(QUARVEL_DEMO_IMAGE);
        case Image::Mars:
            return quarvel::testing::mars_image(quarvel::testing::guest_program("mars_m68k"),
                                                quarvel::testing::guest_program("mars_sh2"));
        case Image::Sprites:
            return quarvel::testing::rom_image(
                {{0, quarvel::testing::guest_program("replay_sprites")}});
    }
    return {};
}

// Both sides play with widescreen margins and extra lines below.
void widescreen(MachineGame& game) {
    game.settings.wide = 64;
    game.settings.wide_bottom = 8;
    game.settings.wide_on = 1;
}

// The first offset at which two snapshots differ outside the bytes that only
// feed the picture and the sound; -1 when there is none.
std::int64_t first_difference(Bytes a, Bytes b) {
    static std::vector<quarvel::savestate::Range> const output_only =
        quarvel::savestate::output_only_ranges(0);
    if (a.size() != b.size()) return 0;
    for (auto const& range : output_only) {
        if (range.offset + range.length > a.size()) continue;
        auto const at = static_cast<std::ptrdiff_t>(range.offset);
        std::fill_n(a.begin() + at, range.length, 0);
        std::fill_n(b.begin() + at, range.length, 0);
    }
    auto const at = std::mismatch(a.begin(), a.end(), b.begin());
    return at.first == a.end() ? -1 : at.first - a.begin();
}

// The visible picture: out_height rows of out_width pixels.
std::vector<std::uint32_t> shown_picture(Machine const& m) {
    std::vector<std::uint32_t> out;
    for (int row = 0; row < m.out_height; ++row) {
        auto const first =
            m.frame_rgba.begin() + static_cast<std::ptrdiff_t>(row) * Machine::kFrameWidth;
        out.insert(out.end(), first, first + m.out_width);
    }
    return out;
}

struct Outcome {
    int frames_compared = 0;
    int pictures_compared = 0;
    int pictures_after_long_corrections = 0;  // after 3 frames or more run again
    std::uint64_t rollbacks = 0;
    std::int32_t longest = 0;
    std::uint64_t frames_again = 0;
};

// `ticks` ticks of the engine; the peer's input arrives 0 to 6 frames late
// and changes often, so that most ticks correct a few frames.
Outcome run_lockstep(Image image, int ticks, std::uint32_t seed) {
    Outcome outcome;
    std::vector<std::uint8_t> const bytes = image_bytes(image);
    auto played = quarvel::testing::boot_image(bytes);
    auto plain = quarvel::testing::boot_image(bytes);
    MachineGame game(*played);
    MachineGame reference(*plain);
    widescreen(game);
    widescreen(reference);
    quarvel::net::RollbackConfig config;
    config.input_delay = 2;
    config.max_prediction = 8;
    // A hash point every frame makes the engine keep a snapshot of every
    // frame, the ones whose peer input came in time included.
    config.hash_interval = 1;
    Rollback engine(game, config);

    std::mt19937 random(seed);
    auto word = [&random] {
        // Pad bits in both halves, so that every pad read of the guests sees them.
        std::uint16_t const bits = static_cast<std::uint16_t>(random() & 0x0F0F);
        return static_cast<std::uint16_t>(bits | bits << 4);
    };
    std::vector<std::uint16_t> peer(static_cast<std::size_t>(ticks) + 16);
    std::uint16_t held = 0;
    for (auto& w : peer) {
        if (random() % 3 == 0) held = word();
        w = held;
    }
    std::uint16_t local = 0;
    std::uint32_t plain_frames = 0;  // frames the plain machine has run
    Bytes snapshot;
    for (int t = 0; t < ticks; ++t) {
        if (random() % 4 == 0) local = word();
        // Deliver the peer's words up to `lag` frames short of the frame this tick runs.
        std::uint32_t const lag = random() % 7;
        std::uint64_t const known = engine.remote_inputs.size();
        std::uint64_t const until =
            std::uint64_t{engine.frame} + 1 > lag ? std::uint64_t{engine.frame} + 1 - lag : 0;
        if (until > known)
            engine.add_remote_inputs(static_cast<std::uint32_t>(known), peer.data() + known,
                                     until - known);
        std::uint64_t const before = engine.frames_resimulated;
        if (!engine.tick(local)) {
            ADD_FAILURE() << "tick " << t << " ran nothing";
            return outcome;
        }
        std::uint64_t const again = engine.frames_resimulated - before;
        // The plain machine runs every confirmed frame once, in full; before
        // each, its snapshot must equal the engine's of the same frame.
        std::uint32_t const confirmed = engine.confirmed();
        for (;;) {
            Rollback::Slot const& slot = engine.slots[plain_frames % engine.slots.size()];
            if (static_cast<std::uint32_t>(slot.frame) == plain_frames) {
                reference.save(snapshot);
                std::int64_t const at = first_difference(slot.state, snapshot);
                if (at >= 0) {
                    ADD_FAILURE() << "before frame " << plain_frames << " the snapshots differ at "
                                  << at;
                    return outcome;
                }
                outcome.frames_compared += 1;
            }
            if (plain_frames >= confirmed) break;
            std::uint16_t const pads[2] = {engine.local_inputs[plain_frames],
                                           engine.remote_inputs[plain_frames]};
            reference.advance(pads, false);
            plain->audio.clear();
            plain_frames += 1;
        }
        played->audio.clear();
        if (confirmed == engine.frame) {
            // Every frame is final: the picture shown is the plain run's.
            if (shown_picture(*played) != shown_picture(*plain)) {
                ADD_FAILURE() << "the picture after frame " << engine.frame - 1 << " differs ("
                              << again << " frames run again before it)";
                return outcome;
            }
            outcome.pictures_compared += 1;
            if (again >= 3) outcome.pictures_after_long_corrections += 1;
        }
    }
    outcome.rollbacks = engine.rollbacks;
    outcome.longest = engine.longest_rollback;
    outcome.frames_again = engine.frames_resimulated;
    return outcome;
}

class ReplayLockstep : public ::testing::Test {
protected:
    void SetUp() override { quarvel::log_set_level(quarvel::LogLevel::Error); }
};

void expect_corrections(Outcome const& o, int ticks) {
    EXPECT_GE(o.frames_compared, ticks - 8);
    EXPECT_GE(o.rollbacks, static_cast<std::uint64_t>(ticks / 8));
    EXPECT_GE(o.longest, 5);
    EXPECT_GE(o.frames_again, static_cast<std::uint64_t>(ticks / 3));
}

TEST_F(ReplayLockstep, DemoMatchesAPlainRunEveryFrame) {
    int const ticks = 300;
    Outcome const o = run_lockstep(Image::Demo, ticks, 11);
    expect_corrections(o, ticks);
}

TEST_F(ReplayLockstep, MarsTestImageMatchesAPlainRunEveryFrame) {
    int const ticks = 300;
    Outcome const o = run_lockstep(Image::Mars, ticks, 12);
    expect_corrections(o, ticks);
}

// The fixture's main loop reads the sprite status all through the frame, so
// a replayed frame that lost a flag, or kept one a read should have taken
// down, ends up with a different sum.
TEST_F(ReplayLockstep, SpriteStatusMatchesAPlainRunEveryFrame) {
    int const ticks = 400;
    Outcome const o = run_lockstep(Image::Sprites, ticks, 13);
    expect_corrections(o, ticks);
}

TEST_F(ReplayLockstep, SpriteFixtureSeesBothFlagsOnTheLinesItReads) {
    // Without its sprite status the fixture's sum would stay 0; the sum also
    // changes when player 2 takes the sprites apart.
    std::vector<std::uint8_t> const bytes = image_bytes(Image::Sprites);
    std::uint32_t sums[2] = {};
    for (int apart = 0; apart < 2; ++apart) {
        auto m = quarvel::testing::boot_image(bytes);
        MachineGame game(*m);
        widescreen(game);
        std::uint16_t const pads[2] = {0, static_cast<std::uint16_t>(apart != 0 ? 0xFFFF : 0)};
        for (int f = 0; f < 30; ++f) {
            game.advance(pads, false);
            m->audio.clear();
        }
        std::uint8_t const* p = m->work_ram + (kStatusSum & 0xFFFF);
        sums[apart] = static_cast<std::uint32_t>(p[0]) << 24 |
                      static_cast<std::uint32_t>(p[1]) << 16 |
                      static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    }
    EXPECT_NE(sums[0], 0u);
    EXPECT_NE(sums[0], sums[1]);
}

class ReplayPicture : public ReplayLockstep {};

TEST_F(ReplayPicture, ShownAfterACorrectionEqualsAPlainRun) {
    struct Case {
        char const* name;
        Image image;
    };
    constexpr Case kCases[] = {{"demo", Image::Demo}, {"32x test image", Image::Mars}};
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        Outcome const o = run_lockstep(c.image, 200, 21);
        EXPECT_GE(o.pictures_compared, 15);
        EXPECT_GE(o.pictures_after_long_corrections, 3);
    }
}

}  // namespace
