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
#include "runtime/tile_replace.h"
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
// feed the picture and the sound; -1 when there is none. Every other byte is
// compared in place, one run between output-only ranges at a time.
std::int64_t first_difference(Bytes const& a, Bytes const& b) {
    static std::vector<quarvel::savestate::Range> const output_only =
        quarvel::savestate::output_only_ranges(0);
    if (a.size() != b.size()) return 0;
    std::uint64_t from = 0;
    auto compare_until = [&](std::uint64_t end) -> std::int64_t {
        if (end > from && std::memcmp(a.data() + from, b.data() + from, end - from) != 0) {
            auto const at = std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(from),
                                          a.begin() + static_cast<std::ptrdiff_t>(end),
                                          b.begin() + static_cast<std::ptrdiff_t>(from));
            return at.first - a.begin();
        }
        return -1;
    };
    for (auto const& range : output_only) {
        // A range reaching past a short snapshot leaves its bytes compared.
        if (range.offset + range.length > a.size()) continue;
        if (std::int64_t const at = compare_until(range.offset); at >= 0) return at;
        from = std::max(from, range.offset + range.length);
    }
    return compare_until(a.size());
}

// Whether the visible pictures, out_height rows of out_width pixels, match.
bool same_picture(Machine const& a, Machine const& b) {
    if (a.out_width != b.out_width || a.out_height != b.out_height) return false;
    auto const row_bytes = static_cast<std::size_t>(a.out_width) * sizeof(std::uint32_t);
    for (int row = 0; row < a.out_height; ++row) {
        std::size_t const at = static_cast<std::size_t>(row) * Machine::kFrameWidth;
        if (std::memcmp(a.frame_rgba.data() + at, b.frame_rgba.data() + at, row_bytes) != 0)
            return false;
    }
    return true;
}

struct Outcome {
    int frames_compared = 0;
    int pictures_compared = 0;
    int pictures_after_long_corrections = 0;  // after 3 frames or more run again
    std::uint64_t rollbacks = 0;
    std::int32_t longest = 0;
    std::uint64_t frames_again = 0;
};

// The pads of one long run, frame by frame, and how late the peer's input
// reaches each tick; the same seed gives the same run, so that a piece of it
// can start anywhere.
struct Inputs {
    std::vector<std::uint16_t> local;
    std::vector<std::uint16_t> peer;
    std::vector<std::uint8_t> lag;  // 0 to 6 frames
};

Inputs inputs_of(std::uint32_t seed, std::size_t frames) {
    Inputs in;
    std::mt19937 random(seed);
    auto word = [&random] {
        // Pad bits in both halves, so that every pad read of the guests sees them.
        std::uint16_t const bits = static_cast<std::uint16_t>(random() & 0x0F0F);
        return static_cast<std::uint16_t>(bits | bits << 4);
    };
    // The peer changes its pads often and the local player a little less,
    // so that most ticks correct a few frames.
    std::uint16_t held = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        if (random() % 3 == 0) held = word();
        in.peer.push_back(held);
    }
    held = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        if (random() % 4 == 0) held = word();
        in.local.push_back(held);
        in.lag.push_back(static_cast<std::uint8_t>(random() % 7));
    }
    return in;
}

// One piece of a long run: `ticks` ticks of the engine from frame `start` of
// the run that `seed` makes.
struct Piece {
    std::uint32_t seed = 0;
    std::uint32_t start = 0;
    int ticks = 0;
};

Outcome run_lockstep(Image image, Piece const& piece) {
    Outcome outcome;
    int const ticks = piece.ticks;
    std::vector<std::uint8_t> const bytes = image_bytes(image);
    Inputs const in = inputs_of(piece.seed, std::size_t{piece.start} + ticks + 16);
    auto played = quarvel::testing::boot_image(bytes);
    auto plain = quarvel::testing::boot_image(bytes);
    MachineGame game(*played);
    MachineGame reference(*plain);
    widescreen(game);
    widescreen(reference);
    Bytes snapshot;
    // The run up to the piece's start, once, without its pictures: it only
    // brings the game to a later scene. Both sides start from the same state,
    // the played side from a snapshot, as a session starts from the host's.
    for (std::uint32_t f = 0; f < piece.start; ++f) {
        std::uint16_t const pads[2] = {in.local[f], in.peer[f]};
        reference.advance(pads, true);
        plain->audio.clear();
    }
    if (piece.start > 0) {
        reference.save(snapshot);
        game.load(snapshot);
    }
    quarvel::net::RollbackConfig config;
    config.input_delay = 2;
    config.max_prediction = 8;
    // A hash point every frame makes the engine keep a snapshot of every
    // frame, the ones whose peer input came in time included.
    config.hash_interval = 1;
    Rollback engine(game, config);

    std::uint16_t const* const local = in.local.data() + piece.start;
    std::uint16_t const* const peer = in.peer.data() + piece.start;
    std::uint32_t plain_frames = 0;  // frames the plain machine has run since the start
    std::uint32_t compared = 0;      // frames before which the snapshots were compared
    for (int t = 0; t < ticks; ++t) {
        // Deliver the peer's words up to `lag` frames short of the frame this tick runs.
        std::uint32_t const lag = in.lag[piece.start + static_cast<std::size_t>(t)];
        std::uint64_t const known = engine.remote_inputs.size();
        std::uint64_t const until =
            std::uint64_t{engine.frame} + 1 > lag ? std::uint64_t{engine.frame} + 1 - lag : 0;
        if (until > known)
            engine.add_remote_inputs(static_cast<std::uint32_t>(known), peer + known,
                                     until - known);
        std::uint64_t const before = engine.frames_resimulated;
        if (!engine.tick(local[engine.frame])) {
            ADD_FAILURE() << "tick " << t << " ran nothing";
            return outcome;
        }
        std::uint64_t const again = engine.frames_resimulated - before;
        // The plain machine runs every confirmed frame once, in full; before
        // each, its snapshot must equal the engine's of the same frame.
        std::uint32_t const confirmed = engine.confirmed();
        for (;;) {
            Rollback::Slot const& slot = engine.slots[plain_frames % engine.slots.size()];
            // Each frame once: the state before the first unconfirmed frame
            // is final already; a correction only loads it and saves it again.
            if (plain_frames >= compared &&
                static_cast<std::uint32_t>(slot.frame) == plain_frames) {
                reference.save(snapshot);
                std::int64_t const at = first_difference(slot.state, snapshot);
                if (at >= 0) {
                    ADD_FAILURE() << "before frame " << piece.start + plain_frames
                                  << " the snapshots differ at " << at;
                    return outcome;
                }
                outcome.frames_compared += 1;
                compared = plain_frames + 1;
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
            if (!same_picture(*played, *plain)) {
                ADD_FAILURE() << "the picture after frame " << piece.start + engine.frame - 1
                              << " differs (" << again << " frames run again before it)";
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

// Each image plays one long run, cut into pieces that ctest runs side by
// side; the build sets how many and how long (a sanitizer build plays a
// shorter run than a plain one).
#ifndef QUARVEL_REPLAY_PIECES
#define QUARVEL_REPLAY_PIECES 3
#endif
#ifndef QUARVEL_REPLAY_TICKS
#define QUARVEL_REPLAY_TICKS 1000
#endif
constexpr int kPieces = QUARVEL_REPLAY_PIECES;
constexpr int kTicks = QUARVEL_REPLAY_TICKS;

class ReplayLockstepRun : public ReplayLockstep, public ::testing::WithParamInterface<int> {
protected:
    // The piece this case plays of the run that `seed` makes.
    [[nodiscard]] Piece piece(std::uint32_t seed) const {
        return Piece{seed, static_cast<std::uint32_t>(GetParam() * kTicks), kTicks};
    }
};

TEST_P(ReplayLockstepRun, DemoMatchesAPlainRunEveryFrame) {
    Outcome const o = run_lockstep(Image::Demo, piece(11));
    expect_corrections(o, kTicks);
}

TEST_P(ReplayLockstepRun, MarsTestImageMatchesAPlainRunEveryFrame) {
    Outcome const o = run_lockstep(Image::Mars, piece(12));
    expect_corrections(o, kTicks);
}

// The fixture's main loop reads the sprite status all through the frame, so
// a replayed frame that lost a flag, or kept one a read should have taken
// down, ends up with a different sum.
TEST_P(ReplayLockstepRun, SpriteStatusMatchesAPlainRunEveryFrame) {
    Outcome const o = run_lockstep(Image::Sprites, piece(13));
    expect_corrections(o, kTicks);
}

INSTANTIATE_TEST_SUITE_P(Pieces, ReplayLockstepRun, ::testing::Range(0, kPieces));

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

// Collisions are emulated state, so a tile pack must not change them: with
// a pack that turns every pixel of the fixture's sprites the other way,
// opaque to transparent and transparent to opaque, a machine saves the very
// state of one without it, frame after frame, or peers with different packs
// would drift apart.
TEST_F(ReplayLockstep, SpriteStatusIsTheSameWithATilePack) {
    std::vector<std::uint8_t> const bytes = image_bytes(Image::Sprites);
    auto plain = quarvel::testing::boot_image(bytes);
    auto packed = quarvel::testing::boot_image(bytes);
    // The sprites' tile 1 has every pixel at colour 1; the three after it are empty.
    auto pack = std::make_shared<quarvel::TileReplacer>();
    std::uint8_t tile[32];
    std::fill(std::begin(tile), std::end(tile), std::uint8_t{0x11});
    pack->replacements[quarvel::TileReplacer::hash(tile)] = quarvel::TileReplacer::Image{};
    std::fill(std::begin(tile), std::end(tile), std::uint8_t{0});
    quarvel::TileReplacer::Image opaque{};
    opaque.fill(1);
    pack->replacements[quarvel::TileReplacer::hash(tile)] = opaque;
    packed->vdp.tile_replacer = pack;
    MachineGame without(*plain);
    MachineGame with(*packed);
    widescreen(without);
    widescreen(with);
    constexpr std::size_t kFrames = 300;
    Inputs const in = inputs_of(14, kFrames);
    Bytes a;
    Bytes b;
    for (std::size_t f = 0; f < kFrames; ++f) {
        std::uint16_t const pads[2] = {in.local[f], in.peer[f]};
        // Some frames run as a correction runs them, without their picture.
        bool const replaying = f % 4 == 1;
        without.advance(pads, replaying);
        with.advance(pads, replaying);
        plain->audio.clear();
        packed->audio.clear();
        without.save(a);
        with.save(b);
        ASSERT_EQ(a.size(), b.size());
        auto const at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
        ASSERT_EQ(at, static_cast<std::ptrdiff_t>(a.size()))
            << "after frame " << f << " the states differ at " << at;
    }
    // The sprites collided, and the pack was in use.
    std::uint8_t const* sum = plain->work_ram + (kStatusSum & 0xFFFF);
    EXPECT_NE(sum[0] | sum[1] | sum[2] | sum[3], 0);
    EXPECT_FALSE(same_picture(*plain, *packed));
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
        Outcome const o = run_lockstep(c.image, Piece{21, 0, 200});
        EXPECT_GE(o.pictures_compared, 15);
        EXPECT_GE(o.pictures_after_long_corrections, 3);
    }
}

}  // namespace
