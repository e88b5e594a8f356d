// The replacement music in the running program: mixed into the game frame's
// sound, and its position brought back by a rewind step and a state load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/game_frame.h"
#include "frontend/state_slots.h"
#include "runtime/build_config.h"
#include "runtime/log.h"
#include "runtime/music_mods.h"
#include "runtime/system.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::App;
using quarvel::Machine;

// Each call loads its own Machine, so two apps built here start alike and can be run side by side.
// The load is checked with EXPECT_TRUE because ASSERT_TRUE returns without a value and does not
// compile in a function that returns one.
std::unique_ptr<App> demo_app(quarvel::testing::TempDir const& dir) {
    quarvel::log_set_level(quarvel::LogLevel::Error);
    auto app = std::make_unique<App>();
    app->store = quarvel::SaveStore(dir.folder());
    app->machine = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(app->machine->load_rom(quarvel::build::kDemoImage, &error)) << error;
    app->machine->reset();
    app->machine->audio_on = true;
    app->handed_over = true;
    app->config.extras_rewind = true;
    return app;
}

// A track whose frame i is (i + 1, -(i + 1)), long enough for the test.
quarvel::audio::Track ramp() {
    quarvel::audio::Track t;
    t.frames = 20000;
    for (std::uint64_t i = 0; i < t.frames; ++i) {
        // The left value is the frame's number plus one, so a sample tells which track frame it
        // came from and frame 0 is not silent. The modulo keeps a longer ramp inside 16 bits; at
        // 20000 frames it changes nothing.
        t.samples.push_back(static_cast<std::int16_t>(i % 30000 + 1));
        t.samples.push_back(static_cast<std::int16_t>(-static_cast<std::int32_t>(i % 30000 + 1)));
    }
    return t;
}

TEST(ModsWiring, TheFrameSoundIsTheGamesPlusTheTrack) {
    quarvel::testing::TempDir dir("mods_wiring_mix");
    auto with = demo_app(dir);
    auto without = demo_app(dir);
    with->music_mods.set_track(0x05, ramp());
    std::uint16_t const pads[2] = {0, 0};
    for (int i = 0; i < 3; ++i) {
        quarvel::run_game_frame(*with, pads);
        quarvel::run_game_frame(*without, pads);
    }
    // The buffers are emptied so that they hold the next frame's sound alone and the track starts
    // at sample 0.
    with->machine->audio.clear();
    without->machine->audio.clear();
    with->machine->music_requests.push_back(0x05);
    quarvel::run_game_frame(*with, pads);
    quarvel::run_game_frame(*without, pads);
    std::vector<std::int16_t> const& mixed = with->machine->audio;
    std::vector<std::int16_t> const& game = without->machine->audio;
    ASSERT_EQ(mixed.size(), game.size());
    ASSERT_GT(mixed.size(), 100u);
    // The defaults give level 58.
    EXPECT_EQ(with->music_mods.level, 58);
    EXPECT_EQ(with->music_mods.position, mixed.size() / 2);
    int wrong = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        std::uint64_t const frame = i / 2;
        float const track = static_cast<float>(i % 2 == 0 ? static_cast<int>(frame + 1)
                                                          : -static_cast<int>(frame + 1));
        // Rounding comes before the sum and the clamp after it. Track frame 0 gives 1 * 0.58 =
        // 0.58, which rounds to 1, so the left sample is the game's value plus 1 and the right one
        // minus 1.
        int const expected =
            std::clamp(game[i] + static_cast<int>(std::round(track * 0.58f)), -32768, 32767);
        if (mixed[i] != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(with->machine->music_requests.empty());
}

TEST(ModsWiring, RewindAndStateLoadBringBackThePosition) {
    quarvel::testing::TempDir dir("mods_wiring_position");
    auto app = demo_app(dir);
    app->music_mods.set_track(0x05, ramp());
    std::uint16_t const pads[2] = {0, 0};
    quarvel::run_game_frame(*app, pads);  // frame 1
    app->machine->music_requests.push_back(0x05);
    quarvel::run_game_frame(*app, pads);  // frame 2: a snapshot
    std::uint64_t const at_two = app->music_mods.position;
    ASSERT_GT(at_two, 0u);
    ASSERT_EQ(app->rewind_music.count(2), 1u);
    quarvel::save_state(*app, 1);
    for (int i = 0; i < 4; ++i) quarvel::run_game_frame(*app, pads);  // to frame 6
    ASSERT_GT(app->music_mods.position, at_two);

    // Back to frame 4's snapshot.
    ASSERT_EQ(app->rewind_music.count(4), 1u);
    // A second player turns the saved block into a position, so the test need not know the block's
    // layout. It needs the track too: loading a position whose number has no track leaves nothing
    // playing.
    quarvel::audio::MusicMods probe;
    probe.set_track(0x05, ramp());
    probe.load_position(app->rewind_music.at(4));
    quarvel::run_rewind_step(*app);
    // The machine has already run one frame on from the snapshot of frame 4, while the music still
    // stands at that snapshot's position.
    EXPECT_EQ(app->machine->frame, 5u);
    EXPECT_EQ(app->music_mods.position, probe.position);
    EXPECT_EQ(app->music_mods.current, 0x05);

    // This request comes between the save and the load, so the checks below show what the load
    // restored.
    app->music_mods.on_request(0xF1);
    quarvel::load_state(*app, 1);
    EXPECT_EQ(app->machine->frame, 2u);
    EXPECT_EQ(app->music_mods.current, 0x05);
    EXPECT_EQ(app->music_mods.position, at_two);
}

}  // namespace
