// Whole passes of the main loop on an application record with a machine, a
// dummy-driver window and a software renderer.
#include "frontend/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/audio_out.h"
#include "frontend/game_frame.h"
#include "runtime/build_config.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/system.h"
#include "tests/support/png_file.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::App;
using quarvel::Machine;

// The window size is also the expected size of every saved picture below: the end picture is read
// back as 640 by 480, and the timed shots log "640x480".
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

// The demo image: both video layers, a ball that pad 1 moves, FM and PWM sound.
std::unique_ptr<Machine> demo_machine() {
    // A failed load is only noted with EXPECT, because ASSERT returns without a value and cannot
    // be used in a function that returns one. The test then goes on with a machine that has no
    // image, so look at the load error first when many checks fail together.
    auto machine = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(machine->load_rom(quarvel::build::kDemoImage, &error)) << error;
    machine->reset();
    return machine;
}

// Each test gets a fresh application record. It sets the script fields (frames, holds, presses,
// shots, keys) first, then drives either the whole loop or single passes and frames, and reads the
// results back from the record. Only video is started, so a test that wants a working audio device
// must start that subsystem itself.
class LoopRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test images are unknown ROMs; their warning is not news here.
        quarvel::log_set_level(quarvel::LogLevel::Info);
        // A fatal failure here keeps the test body from running, so no test has to check for a
        // missing window or renderer.
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(SDL_CreateWindowAndRenderer("loop test", kWindowWidth, kWindowHeight, 0,
                                                &app_.window, &app_.renderer))
            << SDL_GetError();
        app_.machine = demo_machine();
    }
    void TearDown() override {
        // A stream exists only if the test opened one. Everything made through SDL goes before
        // SDL_Quit, and the renderer goes before its window, since destroying a window also
        // destroys the renderer attached to it.
        if (app_.audio_stream != nullptr) SDL_DestroyAudioStream(app_.audio_stream);
        app_.audio_stream = nullptr;
        SDL_DestroyRenderer(app_.renderer);
        SDL_DestroyWindow(app_.window);
        SDL_Quit();
    }

    // Runs the loop and returns what it logged.
    std::string run_logged() {
        ::testing::internal::CaptureStderr();
        // Only one stderr capture can be active at a time, so a test must close its own capture
        // before it calls this, and a failed check prints the log only if the test passes it on.
        quarvel::run_main_loop(app_);
        return ::testing::internal::GetCapturedStderr();
    }

    App app_;
};

TEST_F(LoopRunTest, HoldsAndPressesAreFrameExactInTheRecording) {
    app_.autotest_frames = 400;
    // The field order differs between the two lists. A hold is frame, buttons, length, so this one
    // covers frames 300 to 359. A press is frame, length, buttons, so {120, 4, A|B} covers frames
    // 120 to 123. Both are plain numbers, and a swap would still compile.
    app_.holds.push_back({300, quarvel::kPadRight, 60, false});
    app_.presses.push_back({120, 4, quarvel::kPadA | quarvel::kPadB});
    app_.presses.push_back({200, 1, quarvel::kPadStart});
    (void)run_logged();
    EXPECT_FALSE(app_.running);
    EXPECT_EQ(app_.machine->frame, 400u);
    ASSERT_EQ(app_.recorded_inputs.size(), 400u);
    for (std::size_t frame = 0; frame < app_.recorded_inputs.size(); ++frame) {
        // The expected word is built from zero for each frame, so the comparison also catches a
        // button that leaks into a neighbouring frame, and any player 2 bit in the high half.
        std::uint32_t expected = 0;
        if (frame >= 300 && frame < 360) expected |= quarvel::kPadRight;
        if (frame >= 120 && frame < 124) expected |= quarvel::kPadA | quarvel::kPadB;
        if (frame == 200) expected |= quarvel::kPadStart;
        ASSERT_EQ(app_.recorded_inputs[frame], expected) << "frame " << frame;
    }
    EXPECT_EQ(app_.holds[0].frames_left, 0);
}

// Left and right held together through the frame step: each pass's word is
// cleaned once, so a decision holds while both stay held.
TEST_F(LoopRunTest, OppositeDirectionsAreCleanedOnceAPass) {
    using quarvel::kPadLeft;
    using quarvel::kPadRight;
    std::uint16_t const both = kPadLeft | kPadRight;
    struct Pass {
        std::uint16_t held;
        std::uint16_t seen;
    };
    // The direction that joins later wins. Left alone passes; when right joins, right is seen and
    // stays seen while both are held. After right alone, left joins and left is seen. After a pass
    // with nothing held, both arrive together, neither is newer, and the word stays empty. A
    // second cleaning within a pass would compare the word with itself and could lose the
    // decision.
    constexpr Pass kPasses[] = {
        {kPadLeft, kPadLeft},
        {both, kPadRight},
        {both, kPadRight},
        {kPadRight, kPadRight},
        {both, kPadLeft},
        {0, 0},
        {both, 0},
        {both, 0},
    };
    constexpr std::size_t kCount = std::size(kPasses);
    // One hold of length 1 per table row, and a script with holds runs one frame a pass, so row
    // number, pass and frame are the same thing here.
    app_.autotest_frames = kCount;
    for (std::size_t frame = 0; frame < kCount; ++frame) {
        app_.holds.push_back({frame, kPasses[frame].held, 1, false});
    }
    (void)run_logged();
    ASSERT_EQ(app_.recorded_inputs.size(), kCount);
    for (std::size_t frame = 0; frame < kCount; ++frame) {
        // The mask keeps the low half, which is player 1.
        EXPECT_EQ(app_.recorded_inputs[frame] & 0xFFFF, kPasses[frame].seen) << "frame " << frame;
    }
}

// The report's hash line of a scripted run of the demo, with or without a hold.
std::string hash_line(std::string const& log) {
    // The log prefix before "autotest:" is cut off and the text ends before the newline. With no
    // such line the result is empty, so callers must check for that before comparing two results:
    // two missing lines would look equal.
    std::size_t const at = log.find("autotest: picture hash ");
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

TEST_F(LoopRunTest, ScriptedHoldReachesTheGame) {
    app_.autotest_frames = 160;
    app_.holds.push_back({120, quarvel::kPadRight, 40, false});
    std::string const held = hash_line(run_logged());
    // The second record borrows the window and renderer, which stay owned by the fixture and are
    // destroyed once, in TearDown. Its machine is new, so both runs start from the same reset
    // state.
    App plain;
    plain.window = app_.window;
    plain.renderer = app_.renderer;
    plain.machine = demo_machine();
    plain.autotest_frames = 160;
    // A hold with no buttons and no frames presses nothing but still switches the run to one frame
    // a pass. Without it the two runs would differ in pacing as well as in input, and a changed
    // hash would prove less.
    plain.holds.push_back({0, 0, 0, false});  // the same one frame a pass
    ::testing::internal::CaptureStderr();
    quarvel::run_main_loop(plain);
    std::string const still = hash_line(::testing::internal::GetCapturedStderr());
    ASSERT_FALSE(held.empty());
    ASSERT_FALSE(still.empty());
    EXPECT_NE(held, still);  // the ball moved right
}

TEST_F(LoopRunTest, AutotestEndsTheRunWithItsReportAndPicture) {
    quarvel::testing::TempDir dir("loop_autotest");
    std::string const shot = (dir.path() / "end.png").string();
    app_.autotest_frames = 100;
    app_.autotest_shot = shot;
    // Sound is switched on in the settings so that the silence checked at the end comes from the
    // run being scripted, not from the setting.
    app_.config.audio_enabled = true;
    std::string const log = run_logged();
    EXPECT_FALSE(app_.running);
    EXPECT_EQ(app_.machine->frame, 100u);  // 64 frames, then the 36 left
    EXPECT_EQ(app_.recorded_inputs.size(), 100u);

    Machine const& m = *app_.machine;
    char line[64];
    // The hash is worked out again from the machine's last picture, so the report is checked
    // against the machine and not against the window. The text needs 23 characters, 16 digits and
    // the terminator, 40 of the 64 bytes.
    std::snprintf(line, sizeof line, "autotest: picture hash %016llx",
                  static_cast<unsigned long long>(quarvel::image_hash(
                      m.frame_rgba.data(), m.out_width, m.out_height, Machine::kFrameWidth)));
    EXPECT_NE(log.find(std::string("[I][app] ") + line + "\n"), std::string::npos) << log;
    EXPECT_NE(
        log.find("[I][app] autotest: game mode 0000, title counter 0000, front end, menu closed\n"),
        std::string::npos)
        << log;
    // First and last position agree when the text occurs once. They would also agree if it were
    // absent, which the check for the hash line above rules out.
    EXPECT_EQ(log.find("autotest: picture hash"), log.rfind("autotest: picture hash"));  // once

    quarvel::testing::Picture picture;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png_file(shot, picture, &error)) << error;
    // The file has the window's size, not the machine's out_width and out_height: what is saved is
    // the drawn output.
    EXPECT_EQ(picture.width, kWindowWidth);
    EXPECT_EQ(picture.height, kWindowHeight);

    // A scripted run makes no sound and opens no audio device.
    EXPECT_EQ(app_.audio_stream, nullptr);
    EXPECT_FALSE(app_.audio_opened);
    EXPECT_FALSE(app_.machine->audio_on);
    EXPECT_TRUE(app_.machine->audio.empty());
}

TEST_F(LoopRunTest, AutotestReportsAPictureItCannotWrite) {
    quarvel::testing::TempDir dir("loop_autotest_bad");
    app_.autotest_frames = 3;
    // The parent folder does not exist, so the write fails. The run must still end normally, with
    // a warning and without the "captured" line that marks a success.
    app_.autotest_shot = (dir.path() / "no-such-folder" / "end.png").string();
    std::string const log = run_logged();
    EXPECT_FALSE(app_.running);
    EXPECT_NE(log.find("[W][app] autotest: could not write " + app_.autotest_shot),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("autotest: captured"), std::string::npos) << log;
}

TEST_F(LoopRunTest, TimedShotsAreWrittenAndTheShotPathStays) {
    quarvel::testing::TempDir dir("loop_shots");
    std::string const a = (dir.path() / "a.png").string();
    std::string const b = (dir.path() / "b.png").string();
    app_.autotest_frames = 30;
    app_.autotest_shot = "";
    // Without a hold, all 30 frames would fit into one 64-frame pass, and neither shot could be
    // taken at its own frame.
    app_.holds.push_back({0, 0, 0, false});  // one frame a pass
    app_.shots.push_back({10, a, false});
    app_.shots.push_back({20, b, false});
    std::string const log = run_logged();
    EXPECT_TRUE(app_.shots[0].taken);
    EXPECT_TRUE(app_.shots[1].taken);
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_EQ(app_.autotest_shot, "");
    // Each was taken in the pass that reached its frame.
    EXPECT_NE(log.find("captured 640x480 output to " + a), std::string::npos) << log;
    EXPECT_NE(log.find("captured 640x480 output to " + b), std::string::npos) << log;
}

// Counts the key-down events pushed for F12, with the frame they came at.
struct KeyWatch {
    // Borrowed from the test's record. The machine must live as long as the watch is registered,
    // because the callback reads its frame counter.
    Machine const* machine = nullptr;
    std::vector<std::uint64_t> frames;
};

// SDL calls an event watch when an event is added to the queue, not when the loop takes it out, so
// the frame noted is the one at which the key was pushed. The scancode test lets only events
// without a physical key count. SDL ignores the return value of a watch.
bool watch_keys(void* data, SDL_Event* event) {
    auto* watch = static_cast<KeyWatch*>(data);
    if (event->type == SDL_EVENT_KEY_DOWN && event->key.key == SDLK_F12 &&
        event->key.scancode == 0 && event->key.down) {
        watch->frames.push_back(watch->machine->frame);
    }
    return true;
}

TEST_F(LoopRunTest, ScriptedKeysArePushedOnceWhenTheirFrameComes) {
    app_.autotest_frames = 20;
    app_.holds.push_back({0, 0, 0, false});  // one frame a pass
    app_.scripted_keys.push_back({5, SDLK_F12, false});
    // This key is due at frame 500 of a 20-frame run, so it must still be unsent at the end.
    app_.scripted_keys.push_back({500, SDLK_ESCAPE, false});
    KeyWatch watch;
    watch.machine = app_.machine.get();
    ASSERT_TRUE(SDL_AddEventWatch(watch_keys, &watch));
    (void)run_logged();
    // The watch points at a local variable, so it has to be removed before that variable goes out
    // of scope; TearDown still handles SDL calls afterwards.
    SDL_RemoveEventWatch(watch_keys, &watch);
    EXPECT_EQ(watch.frames, std::vector<std::uint64_t>{5});  // pushed before frame 5 runs
    EXPECT_TRUE(app_.scripted_keys[0].sent);
    EXPECT_FALSE(app_.scripted_keys[1].sent);
}

TEST_F(LoopRunTest, RewindHoldStepsBackOneSnapshotEachPass) {
    app_.config.extras_rewind = true;
    // Snapshots are refused until the game has been handed over, so without this the held passes
    // would find nothing to step back to.
    app_.handed_over = true;
    app_.autotest_frames = 200;
    app_.holds.push_back({0, 0, 0, false});  // one frame a pass
    // Start frame, number of passes, and the started flag. After frame 100 there are 50 snapshots
    // (2, 4 ... 100); ten steps use up ten of them and leave the 40 named in the log, the newest
    // at frame 80.
    app_.rewind_hold = {100, 10, false};
    std::string const log = run_logged();
    EXPECT_EQ(app_.rewind_hold.passes_left, 0);
    EXPECT_TRUE(app_.rewind_hold.started);
    // Snapshots come after every even frame; each held pass goes back one
    // (two frames) and runs one silent frame: 100 -> 98 + 1 ... 80 + 1.
    EXPECT_NE(log.find("[I][rewind] playing on from frame 81 (40 snapshots, "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("playing on"), log.rfind("playing on"));  // once
    EXPECT_FALSE(app_.rewinding);
    // The run ends by the machine's frame counter, not by frames executed. It plays 100 frames,
    // rewinds to 81, then plays 119 more, which gives the 219 recorded words below.
    EXPECT_EQ(app_.machine->frame, 200u);
    // Rewind steps record no input.
    EXPECT_EQ(app_.recorded_inputs.size(), 100u + (200u - 81u));
    EXPECT_TRUE(app_.rewind.has_current());
    EXPECT_EQ(app_.rewind.current_frame(), 200u);

    // Turning rewind off frees the buffer on the next pass.
    app_.config.extras_rewind = false;
    // The first run stopped at 200 and cleared the running flag. Both must be reset to get one
    // more frame, in which the changed setting is noticed.
    app_.autotest_frames = 201;
    app_.running = true;
    (void)run_logged();
    EXPECT_FALSE(app_.rewind.has_current());
    EXPECT_TRUE(app_.rewind_music.empty());
}

TEST_F(LoopRunTest, RewindHoldDoesNothingWithRewindOff) {
    app_.config.extras_rewind = false;
    app_.autotest_frames = 50;
    app_.holds.push_back({0, 0, 0, false});
    app_.rewind_hold = {10, 5, false};
    std::string const log = run_logged();
    // The passes are counted down even when rewind is off, so the script does not wait for them.
    // All 50 frames are played and recorded as usual.
    EXPECT_EQ(app_.rewind_hold.passes_left, 0);  // used up without effect
    EXPECT_EQ(log.find("playing on"), std::string::npos);
    EXPECT_EQ(app_.recorded_inputs.size(), 50u);
    EXPECT_FALSE(app_.rewind.has_current());
}

TEST_F(LoopRunTest, NoSnapshotsWhileStatesAreRefused) {
    app_.config.extras_rewind = true;
    app_.handed_over = false;  // "START THE GAME FIRST"
    std::uint16_t const pads[2] = {0, 0};
    for (int frame = 0; frame < 10; ++frame) quarvel::run_game_frame(app_, pads);
    EXPECT_FALSE(app_.rewind.has_current());
    app_.handed_over = true;
    // Two frames are enough: snapshots follow even frames, and after the first ten the counter
    // goes to 11 and then 12.
    for (int frame = 0; frame < 2; ++frame) quarvel::run_game_frame(app_, pads);
    EXPECT_TRUE(app_.rewind.has_current());
}

TEST_F(LoopRunTest, GameFramesSnapshotEverySecondFrameAndRewindStepsAreSilent) {
    app_.config.extras_rewind = true;
    app_.handed_over = true;
    Machine& m = *app_.machine;
    // Mixing is switched on by hand, since no sound setting is applied here. The frames then leave
    // samples behind, which makes the silence of the rewind step a real result.
    m.audio_on = true;
    std::uint16_t const pads[2] = {quarvel::kPadA, quarvel::kPadB};
    for (int frame = 0; frame < 10; ++frame) quarvel::run_game_frame(app_, pads);
    ASSERT_TRUE(app_.rewind.has_current());
    EXPECT_EQ(app_.rewind.current_frame(), 10u);
    // The newest snapshot is not counted among the deltas, so five snapshots are one current and
    // four deltas.
    EXPECT_EQ(app_.rewind.delta_count() + 1, 5u);  // after frames 2, 4, 6, 8 and 10
    EXPECT_EQ(app_.rewind.oldest_frame(), 2u);
    EXPECT_EQ(app_.rewind.budget(), 64ull << 20);
    // At one snapshot every second frame, 1800 of them span 3600 frames, unless the budget of
    // 67,108,864 is reached first.
    EXPECT_EQ(app_.rewind.max_snapshots(), 1800u);
    // Player 2 is recorded in the high half.
    ASSERT_EQ(app_.recorded_inputs.size(), 10u);
    EXPECT_EQ(app_.recorded_inputs[9], quarvel::kPadA | static_cast<std::uint32_t>(quarvel::kPadB)
                                                            << 16);
    EXPECT_FALSE(m.audio.empty());

    // Emptied so that any sample found after the step must come from the step itself.
    m.audio.clear();
    quarvel::run_rewind_step(app_);
    EXPECT_EQ(m.frame, 9u);  // back to 8, then one frame
    EXPECT_TRUE(m.audio.empty());
    // The step's frame runs with no buttons, although A and B were held in the frames before it.
    EXPECT_EQ(m.pads[0], 0);
    EXPECT_EQ(m.pads[1], 0);
    EXPECT_EQ(app_.recorded_inputs.size(), 10u);

    // An empty buffer leaves the machine as it was.
    app_.rewind.clear(true);
    // With nothing to go back to, the step must not run its frame either, or the counter would
    // move from 9 to 10.
    quarvel::run_rewind_step(app_);
    EXPECT_EQ(m.frame, 9u);
}

TEST_F(LoopRunTest, OptionChangesAreRecordedOnceWithTheirFrame) {
    app_.config.lobby_shortcuts = true;
    app_.config.lobby_partner = -2;  // no partner: the tether goes Solo
    app_.config.lobby_time = 1;
    app_.config.tether_strength = 1;
    std::uint16_t const pads[2] = {0, 0};
    // Three frames with unchanged settings must give one event of each kind: an event marks a
    // change, not a frame.
    for (int frame = 0; frame < 3; ++frame) quarvel::run_game_frame(app_, pads);
    Machine const& m = *app_.machine;
    EXPECT_EQ(m.lobby_partner, -2);
    EXPECT_EQ(m.lobby_time, 1);
    EXPECT_EQ(m.tether_strength, 1);
    EXPECT_EQ(m.tether_partner, 2);
    ASSERT_EQ(app_.lobby_events.size(), 1u);
    // An event carries the number of the frame about to run. The first change is seen before frame
    // 0, and the one made after three frames is stamped 3.
    EXPECT_EQ(app_.lobby_events[0].frame, 0u);
    EXPECT_EQ(app_.lobby_events[0].partner, -2);
    EXPECT_EQ(app_.lobby_events[0].time, 1);
    ASSERT_EQ(app_.tether_events.size(), 1u);
    EXPECT_EQ(app_.tether_events[0].strength, 1);
    EXPECT_EQ(app_.tether_events[0].partner, 2);

    app_.config.lobby_shortcuts = false;  // back to the game's own choice
    quarvel::run_game_frame(app_, pads);
    ASSERT_EQ(app_.lobby_events.size(), 2u);
    EXPECT_EQ(app_.lobby_events[1].frame, 3u);
    // With shortcuts off the partner is recorded as -1, which differs from -2, the setting for no
    // partner. The tether partner goes from 2 back to 0 in the same frame.
    EXPECT_EQ(app_.lobby_events[1].partner, -1);
    ASSERT_EQ(app_.tether_events.size(), 2u);
    EXPECT_EQ(app_.tether_events[1].partner, 0);
    EXPECT_FALSE(m.sorvane_forms);
    // The set is read again for each frame, so the switch reaches the machine on the next one
    // without a reload.
    app_.config.mods_order.builtin_on.insert("sorvane_forms");
    quarvel::run_game_frame(app_, pads);
    EXPECT_TRUE(m.sorvane_forms);
}

TEST_F(LoopRunTest, FailedAudioOpenWarnsOnceAndIsRetriedOnlyAfterSoundWasOff) {
    // The audio subsystem is not started here, so every open fails.
    auto const apply_logged = [this] {
        ::testing::internal::CaptureStderr();
        quarvel::apply_sound_setting(app_);
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_NE(apply_logged().find("[W][audio] cannot open audio device: "), std::string::npos);
    EXPECT_EQ(app_.audio_stream, nullptr);
    // The flag means that opening was tried, not that it worked. It is what keeps the second call
    // quiet instead of trying and warning again on every pass.
    EXPECT_TRUE(app_.audio_opened);
    EXPECT_TRUE(app_.machine->audio_on);  // the machine still mixes
    EXPECT_EQ(apply_logged(), "");
    // Made-up samples stand in for a mixed frame. They must be thrown away when there is no
    // stream, because the machine keeps mixing and the buffer would otherwise grow with each
    // frame.
    app_.machine->audio.assign(100, 7);
    quarvel::queue_sound(app_);  // without a stream the sound is dropped
    EXPECT_TRUE(app_.machine->audio.empty());
    // Switching sound off clears the flag, and only then does switching it on lead to another
    // attempt and another warning.
    app_.config.audio_enabled = false;
    EXPECT_EQ(apply_logged(), "");
    EXPECT_FALSE(app_.audio_opened);
    app_.config.audio_enabled = true;
    EXPECT_NE(apply_logged().find("cannot open audio device"), std::string::npos);
}

TEST_F(LoopRunTest, BatteryRamIsStoredOnTheFirstPassMoreThanASecondAfterAChange) {
    quarvel::testing::TempDir dir("loop_sram");
    app_.store = quarvel::SaveStore(dir.folder());
    app_.config.audio_enabled = false;
    Machine& m = *app_.machine;
    m.sram[0] = 0x42;
    m.sram_dirty = true;
    std::string const path = app_.store.sram_path(m);
    quarvel::LoopState loop;
    quarvel::start_main_loop(app_, loop);
    // The first pass only notes when the change was seen, using the time the pass started. Nothing
    // is written yet.
    quarvel::run_pass(app_, loop);
    std::uint64_t const seen = app_.sram_changed_at;
    EXPECT_NE(seen, 0u);
    EXPECT_EQ(seen, loop.pass_start);
    // Five seconds is well above the one-second wait. If the store never happens, the loop ends
    // and the checks below fail instead of hanging the test.
    std::uint64_t const deadline = SDL_GetTicksNS() + 5'000'000'000ull;
    while (m.sram_dirty && SDL_GetTicksNS() < deadline) {
        // Checked before each pass: as long as the RAM is still marked changed, no file may have
        // appeared.
        ASSERT_FALSE(std::filesystem::exists(path));
        quarvel::run_pass(app_, loop);
    }
    EXPECT_FALSE(m.sram_dirty);
    EXPECT_EQ(app_.sram_changed_at, 0u);
    // Both times are counter ticks, so dividing by the loop's frequency gives seconds.
    EXPECT_GT(static_cast<double>(loop.pass_start - seen) / static_cast<double>(loop.frequency),
              1.0);
    std::string const bytes = quarvel::testing::read_file(path);
    ASSERT_EQ(bytes.size(), quarvel::SaveStore::kSramBytes);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0x42);
}

TEST_F(LoopRunTest, TheMusicPageHoldsTheGameWhileThePlayerRuns) {
    app_.config.audio_enabled = false;
    // A frame limit far out of reach makes the run scripted, so each pass has a known 64 frames,
    // while the test itself decides how many passes there are.
    app_.autotest_frames = 100000;  // unpaced passes of 64 frames
    app_.config.music_player_repeat = 7;
    app_.config.music_player_fade_after = 45;
    quarvel::LoopState loop;
    quarvel::start_main_loop(app_, loop);
    quarvel::run_pass(app_, loop);
    // The reference for the rest of the test: the game must stand at this frame while the player
    // is open and continue from it afterwards.
    std::uint64_t const held_at = app_.machine->frame;
    ASSERT_GT(held_at, 0u);

    app_.menu.set_page(quarvel::Menu::Page::music);
    ::testing::internal::CaptureStderr();
    quarvel::run_pass(app_, loop);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("music player opened (interpreted); the game is held"), std::string::npos)
        << log;
    ASSERT_TRUE(app_.jukebox_open);
    EXPECT_EQ(app_.machine->frame, held_at) << "the game is held";
    // The pass's 64 frames go to the player instead of the game.
    EXPECT_EQ(app_.jukebox_frames, 64u);
    EXPECT_EQ(app_.jukebox.repeat, 2) << "clamped into 0..2";
    EXPECT_EQ(app_.jukebox.fade_after, 45.0);
    EXPECT_TRUE(app_.jukebox.booted) << "booting runs six frames for each";
    quarvel::run_pass(app_, loop);
    EXPECT_EQ(app_.jukebox_frames, 128u);

    app_.menu.set_page(quarvel::Menu::Page::sound);
    ::testing::internal::CaptureStderr();
    quarvel::run_pass(app_, loop);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("music player closed; the game goes on"), std::string::npos) << log;
    EXPECT_FALSE(app_.jukebox_open);
    EXPECT_FALSE(app_.jukebox.machine);
    EXPECT_TRUE(app_.jukebox_samples.empty());
    // Exactly one pass of 64 frames is added. The time spent in the player is not caught up.
    EXPECT_EQ(app_.machine->frame, held_at + 64) << "the game goes on";

    app_.netplay_active = true;
    app_.menu.set_page(quarvel::Menu::Page::music);
    quarvel::run_pass(app_, loop);
    EXPECT_FALSE(app_.jukebox_open) << "not during a netplay session";
}

TEST_F(LoopRunTest, ScriptedRunStoresNoBatteryRam) {
    quarvel::testing::TempDir dir("loop_sram_scripted");
    app_.store = quarvel::SaveStore(dir.folder());
    app_.machine->sram_dirty = true;
    app_.autotest_frames = 2;
    (void)run_logged();
    // The mark stays set and the timer is never started, so a scripted run leaves the user's saved
    // RAM alone.
    EXPECT_TRUE(app_.machine->sram_dirty);
    EXPECT_EQ(app_.sram_changed_at, 0u);
    EXPECT_FALSE(std::filesystem::exists(app_.store.sram_path(*app_.machine)));
}

TEST_F(LoopRunTest, FastForwardAtMaxRunsEightFramesUnpacedWithoutTheGameSound) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();  // the dummy driver
    app_.config.input_fast_forward_speed = quarvel::pacing::kSpeedMax;
    app_.config.input_fast_forward_mode = 0;     // Hold
    // The key 7 is just a finger number; the value holds the buttons that finger presses. Emptying
    // the map is the same as lifting all fingers.
    app_.fingers[7] = quarvel::kPadFastForward;  // the touch controls' FF button
    quarvel::apply_sound_setting(app_);
    ASSERT_NE(app_.audio_stream, nullptr);
    quarvel::LoopState loop;
    quarvel::start_main_loop(app_, loop);
    quarvel::run_pass(app_, loop);  // paced: fast forward is decided in this pass
    EXPECT_TRUE(app_.fast_forward);
    EXPECT_LE(loop.frames, 8);
    // Taken after the one pass that may still have queued sound. From here the device can only
    // drain the stream, so later readings must not be higher.
    int const queued = SDL_GetAudioStreamQueued(app_.audio_stream);
    for (int pass = 0; pass < 5; ++pass) {
        std::uint64_t const before = app_.machine->frame;
        quarvel::run_pass(app_, loop);
        EXPECT_EQ(loop.frames, 8) << "pass " << pass;
        EXPECT_EQ(app_.machine->frame, before + 8) << "pass " << pass;
        // No time debt may build up while running unpaced, or the first paced pass after fast
        // forward would have frames to catch up.
        EXPECT_EQ(loop.owed, 0.0) << "pass " << pass;
        EXPECT_TRUE(app_.machine->audio.empty());
        EXPECT_LE(SDL_GetAudioStreamQueued(app_.audio_stream), queued) << "pass " << pass;
    }
    // Letting go ends it on the next pass; blocked while a session exists.
    app_.fingers.clear();
    quarvel::run_pass(app_, loop);
    EXPECT_FALSE(app_.fast_forward);
    app_.fingers[7] = quarvel::kPadFastForward;
    app_.netplay_active = true;
    quarvel::run_pass(app_, loop);
    EXPECT_FALSE(app_.fast_forward);
    // A fresh press is refused during a time-attack run too.
    app_.netplay_active = false;
    app_.fingers.clear();
    // One pass with no finger down is needed so that the next touch counts as a new press.
    // Otherwise the refusal could be left over from the netplay case.
    quarvel::run_pass(app_, loop);
    app_.fingers[7] = quarvel::kPadFastForward;
    app_.time_attack.active = true;
    quarvel::run_pass(app_, loop);
    EXPECT_FALSE(app_.fast_forward);
}

// The disk driver writes what the device plays into a file, in real time.
class LoopSoundTest : public ::testing::Test {
protected:
    // The driver is chosen when the audio subsystem starts, so both hints must be set before
    // SDL_Init. Override priority makes them win over environment variables. The file is named
    // after the test, and a leftover from an earlier run is removed so that old samples are not
    // measured.
    void SetUp() override {
        quarvel::log_set_level(quarvel::LogLevel::Error);
        char const* tmp = std::getenv("QUARVEL_TEST_TMP");
        ASSERT_NE(tmp, nullptr);
        out_ = std::filesystem::path(tmp) /
               (std::string("loop_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
        std::filesystem::remove(out_);
        ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE));
        ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, out_.c_str(),
                                            SDL_HINT_OVERRIDE));
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) << SDL_GetError();
        ASSERT_TRUE(
            SDL_CreateWindowAndRenderer("loop sound", 320, 240, 0, &app_.window, &app_.renderer))
            << SDL_GetError();
        app_.machine = demo_machine();
    }
    void TearDown() override {
        if (app_.audio_stream != nullptr) SDL_DestroyAudioStream(app_.audio_stream);
        SDL_DestroyRenderer(app_.renderer);
        SDL_DestroyWindow(app_.window);
        SDL_Quit();
        // Hints belong to the whole process. Without the reset, later tests would also get the
        // disk driver and this output file.
        SDL_ResetHints();
    }

    std::filesystem::path out_;
    App app_;
};

TEST_F(LoopSoundTest, PacedRunPlaysWhatItQueued) {
    constexpr std::uint64_t kFrames = 90;
    // Taken before the device opens, so the measured time covers at least the whole time it could
    // play. The upper bound on played samples depends on that.
    std::uint64_t const opened = SDL_GetTicksNS();
    quarvel::apply_sound_setting(app_);
    ASSERT_NE(app_.audio_stream, nullptr) << SDL_GetError();
    EXPECT_TRUE(app_.audio_opened);
    EXPECT_TRUE(app_.machine->audio_on);
    quarvel::LoopState loop;
    quarvel::start_main_loop(app_, loop);
    std::uint64_t const start = SDL_GetTicksNS();
    while (app_.machine->frame < kFrames) quarvel::run_pass(app_, loop);
    double const run_seconds = static_cast<double>(SDL_GetTicksNS() - start) / 1e9;
    EXPECT_TRUE(app_.machine->audio.empty());  // queued once a pass
    std::int64_t const left = SDL_GetAudioStreamQueued(app_.audio_stream);
    // Paced at the console's rate, with no more than 3 frames caught up a pass.
    EXPECT_GT(run_seconds, (kFrames - 4) / quarvel::pacing::kFramesPerSecond);
    EXPECT_LT(left, quarvel::audio_out::kClearAbove);
    // Closing the device ends the file.
    SDL_DestroyAudioStream(app_.audio_stream);
    // Cleared because TearDown would otherwise destroy the same stream a second time.
    app_.audio_stream = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    double const seconds = static_cast<double>(SDL_GetTicksNS() - opened) / 1e9;

    std::string const bytes = quarvel::testing::read_file(out_);
    // A stereo pair of 16-bit samples is 4 bytes. The same factor turns the queued byte count into
    // sample pairs below.
    ASSERT_EQ(bytes.size() % 4, 0u);
    // The device played everything it took from the stream, and at the
    // machine's rate steered by at most 1% it cannot have played more than
    // the time it was open allows (plus one device buffer).
    double const played = static_cast<double>(bytes.size()) / 4.0;
    double const queued =
        static_cast<double>(kFrames * Machine::kFrameClocks / Machine::kSampleClocks);
    // What was queued minus what was still waiting must have reached the file, with 5% allowed for
    // resampling and rate steering.
    EXPECT_GT(played, (queued - left / 4.0) * 0.95) << "seconds " << seconds;
    EXPECT_LT(played, seconds * quarvel::audio_out::kRate * 1.01 + 0.1 * quarvel::audio_out::kRate)
        << "seconds " << seconds;
    // The length checks would also pass for a file of silence, so some sample has to be clearly
    // audible.
    int peak = 0;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        // Low byte first. The bytes are made unsigned before joining, or a low byte of 0x80 and
        // above would spread its sign over the high one. For example 0x18, 0xFC gives 0xFC18,
        // which is -1000. The absolute value is taken as int so that -32768 has a positive
        // counterpart.
        auto const sample = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_GT(peak, 1000);
}

TEST_F(LoopSoundTest, SoundOffClosesTheStreamAndOnOpensANewOne) {
    quarvel::apply_sound_setting(app_);
    ASSERT_NE(app_.audio_stream, nullptr);
    SDL_AudioStream* const first = app_.audio_stream;
    quarvel::apply_sound_setting(app_);
    EXPECT_EQ(app_.audio_stream, first);  // idempotent
    app_.config.audio_enabled = false;
    quarvel::apply_sound_setting(app_);
    EXPECT_EQ(app_.audio_stream, nullptr);
    EXPECT_FALSE(app_.audio_opened);
    app_.config.audio_enabled = true;
    quarvel::apply_sound_setting(app_);
    // Only checked for being there, not for differing from the first stream: the allocator may
    // hand out the same address again.
    EXPECT_NE(app_.audio_stream, nullptr);
    EXPECT_TRUE(app_.audio_opened);
    // A scripted run turns it off and the machine's mixing with it.
    app_.autotest_frames = 10;
    quarvel::apply_sound_setting(app_);
    EXPECT_EQ(app_.audio_stream, nullptr);
    EXPECT_FALSE(app_.machine->audio_on);
}

}  // namespace
