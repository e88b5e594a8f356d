// The music player on the demo image, whose options screen loops where the
// game's does and whose sound program adds a PSG tone while a request slot
// holds a track; the track list from the ROM's name table; the small texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/jukebox.h"
#include "runtime/build_config.h"
#include "runtime/log.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/system.h"
#include "tests/support/guest.h"
#include "tests/support/rom_image.h"

namespace quarvel {
namespace {

class QuietLog : public ::testing::Environment {
public:
    // Runs once before the first test, so the machines started below log errors and nothing less
    // severe.
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// Z80 RAM offsets of the three request slots; a slot holding 0 is free.
constexpr std::size_t kSlot[3] = {0x1C0A, 0x1C0B, 0x1C0C};
constexpr std::uint64_t kSecond = 60;  // frames, rounded up from 59.92

Rom const& demo_rom() {
    // The image is loaded on the first call and shared from then on. A lambda that returns a value
    // cannot use ASSERT, so a failed load is reported and the tests go on with whatever the Rom
    // holds.
    static Rom const rom = [] {
        Rom r;
        std::string error;
        EXPECT_TRUE(r.load(build::kDemoImage, &error)) << error;
        return r;
    }();
    return rom;
}

// A player booted on the demo, with the fallback track list.
std::unique_ptr<jukebox::Player> booted_player(audio::MusicMods const* mods = nullptr) {
    auto p = std::make_unique<jukebox::Player>();
    std::string error;
    // start() boots all the way before it returns, unlike begin(), which creates the machine and
    // leaves the booting to boot() or run_frames().
    EXPECT_TRUE(p->start(demo_rom(), mods, false, nullptr, &error)) << error;
    // The list is assigned by hand because next() does nothing while it is empty.
    p->tracks = jukebox::track_list(demo_rom(), nullptr);
    return p;
}

// Without a vector the frames still run but their samples are not collected.
void run(jukebox::Player& p, std::uint64_t frames, std::vector<std::int16_t>* out = nullptr) {
    for (std::uint64_t i = 0; i < frames; ++i) p.run_one(out);
}

// Frames run until the track playing is no longer `track` (or `limit`).
std::uint64_t frames_until_changed(jukebox::Player& p, std::uint64_t limit) {
    // Both values are needed: in loop mode the same track starts again, so current stays equal and
    // just the start frame changes.
    std::uint64_t const from = p.started;
    std::uint8_t const track = p.current;
    for (std::uint64_t i = 0; i < limit; ++i) {
        p.run_one(nullptr);
        // The frame that brought the change is included in the count. Reaching the limit looks the
        // same as a change in the last frame, so callers pass a limit far above the count they
        // expect.
        if (p.current != track || p.started != from) return i + 1;
    }
    return limit;
}

TEST(JukeboxPlayer, BootsToTheOptionsScreenWithinItsFrames) {
    jukebox::Player p;
    EXPECT_EQ(p.boot(10), -1) << "no machine yet";
    p.begin(demo_rom(), nullptr, false, nullptr);
    ASSERT_TRUE(p.machine);
    EXPECT_EQ(p.machine->mode_request, 0x40);
    EXPECT_FALSE(p.status().booted);
    int result = 0;
    int calls = 0;
    // boot() returns 0 while there is more to do, 1 once booted and -1 on failure. The cap of 1000
    // calls keeps a game that never arrives from hanging the test.
    while (result == 0 && calls < 1000) {
        result = p.boot(1);
        ++calls;
    }
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(p.booted);
    EXPECT_LT(p.booted_at, jukebox::kBootFrames);
    EXPECT_EQ(p.booted_at, p.machine->frame);
    EXPECT_GE(p.at_options, 3);
    // The 68000 has a 24-bit address bus, so the top byte of pc is masked off. A range is accepted
    // because a frame can end at any instruction of the loop.
    std::uint32_t const pc = p.machine->m68k.pc & 0xFFFFFF;
    EXPECT_GE(pc, 0x8869C2u);
    EXPECT_LT(pc, 0x8869C2u + 200);
    EXPECT_EQ(p.boot(1), 1) << "booted stays booted";
    jukebox::Status const s = p.status();
    EXPECT_TRUE(s.booted);
    EXPECT_FALSE(s.failed);
    EXPECT_FALSE(s.playing);
}

TEST(JukeboxPlayer, AGameThatNeverReachesItsOptionsScreenFails) {
    // A loop at the main loop's address that never changes its mode.
    auto const program = testing::guest_program("features_loop");
    ASSERT_FALSE(program.empty());
    std::vector<std::uint8_t> const image = testing::rom_image({{0, program}});
    Rom rom;
    std::string error;
    ASSERT_TRUE(rom.load_memory(image.data(), image.size(), &error)) << error;
    jukebox::Player p;
    // After the failure the machine is freed but the failed flag stays, so status() can still
    // report it and further calls to boot() keep returning -1.
    EXPECT_FALSE(p.start(rom, nullptr, false, nullptr, &error));
    EXPECT_EQ(error, "the game did not reach its OPTIONS screen");
    EXPECT_FALSE(p.machine);
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(p.boot(1), -1);
    p.play(3);
    EXPECT_EQ(p.current, 0) << "nothing plays without a machine";
    jukebox::Status const s = p.status();
    EXPECT_TRUE(s.failed);
    EXPECT_FALSE(s.booted);
    EXPECT_EQ(s.track, 0);
}

TEST(JukeboxPlayer, ATrackAskedWhileBootingPlaysFromTheBoot) {
    jukebox::Player p;
    p.begin(demo_rom(), nullptr, false, nullptr);
    // The track becomes current at once although nothing can play yet; its request waits in the
    // queue until the boot is done.
    p.play(5);
    EXPECT_EQ(p.current, 5);
    std::vector<std::int16_t> out;
    int passes = 0;
    // While booting, run_frames() spends its call on boot progress instead of sound, so the
    // machine's frame count gets ahead of the number of passes.
    while (!p.booted && passes < 200) {
        p.run_frames(1, out);
        ++passes;
        // The last pass ends with the player booted, so the check covers the passes that leave it
        // still booting.
        if (!p.booted) {
            EXPECT_EQ(p.machine->z80_ram[kSlot[0]], 0) << "held until booted";
        }
    }
    ASSERT_TRUE(p.booted);
    EXPECT_TRUE(out.empty()) << "booting is silent";
    EXPECT_GT(p.machine->frame, static_cast<std::uint64_t>(passes)) << "six frames a pass";
    EXPECT_EQ(p.keys.psg[0].note, -1);

    std::uint64_t const boot_frame = p.machine->frame;
    // The first frame after the boot delivers the request: the queue empties and the track number
    // fills all three slots.
    p.run_frames(1, out);
    EXPECT_FALSE(out.empty());
    EXPECT_TRUE(p.requests.empty());
    for (std::size_t at : kSlot) EXPECT_EQ(p.machine->z80_ram[at], 5);
    EXPECT_EQ(p.started, boot_frame) << "play time counts from the delivery";
    p.run_frames(static_cast<std::int32_t>(kSecond), out);
    // The sound program's tone: A4 at full volume.
    EXPECT_EQ(p.keys.psg[0].note, 69);
    EXPECT_FLOAT_EQ(p.keys.psg[0].level, 1.0f);
    EXPECT_TRUE(p.heard);
    jukebox::Status const s = p.status();
    EXPECT_TRUE(s.playing);
    EXPECT_EQ(s.track, 5);
    // One frame delivered the track and 60 more followed, so 61 frames have been played, a little
    // over one second.
    EXPECT_NEAR(s.seconds, 61.0 / jukebox::kFrameRate, 1e-9);
}

struct SendCase {
    char const* name;
    std::uint8_t slots_before[3];
    bool replaced;  // the request number has a replacement
    std::uint8_t request;
    std::uint8_t slots_after[3];
    bool flag;   // Z80 0x003F becomes 0x80
    bool asked;  // the request goes to the music mods
};

// 0 empties the slots. Tracks 1 to 41 fill all three, busy or not, unless they are replaced; then
// the driver gets 241 in the first free slot. Other numbers take the first free slot or are
// dropped. Z80 0x3F is set when the slots are cleared or filled as a whole. The mods hear of
// tracks, 240 and 241 even if no slot was free.
constexpr SendCase kSendCases[] = {
    {"0 clears the slots", {4, 9, 241}, false, 0, {0, 0, 0}, true, false},
    {"a track fills all three", {0, 0, 0}, false, 7, {7, 7, 7}, true, true},
    {"a track over busy slots", {241, 240, 3}, false, 41, {41, 41, 41}, true, true},
    {"a replaced track stops the driver", {0, 0, 0}, true, 7, {241, 0, 0}, false, true},
    {"a replaced track takes the first free slot", {9, 0, 0}, true, 7, {9, 241, 0}, false, true},
    {"a replaced track without a free slot", {1, 2, 3}, true, 7, {1, 2, 3}, false, true},
    {"fade out in a free slot", {5, 0, 0}, false, 240, {5, 240, 0}, false, true},
    {"stop without a free slot is dropped", {5, 5, 5}, false, 241, {5, 5, 5}, false, true},
    {"another request in a free slot", {5, 6, 0}, false, 100, {5, 6, 100}, false, false},
    {"another request dropped", {5, 6, 7}, false, 255, {5, 6, 7}, false, false},
    {"42 is no track", {0, 0, 0}, false, 42, {42, 0, 0}, false, false},
};

TEST(JukeboxPlayer, SendWritesTheDriversRequestSlots) {
    // The machine is created but not booted: send() writes straight to Z80 RAM, and with no frame
    // run in between the sound program cannot empty the slots before they are checked.
    jukebox::Player p;
    p.begin(demo_rom(), nullptr, false, nullptr);
    ASSERT_TRUE(p.machine);
    Machine& m = *p.machine;
    for (SendCase const& c : kSendCases) {
        SCOPED_TRACE(c.name);
        // The cases share one machine, so the slots, the flag, the request list and the
        // replacement table are all reset; a leftover replacement would change what a later case
        // does.
        for (int i = 0; i < 3; ++i) m.z80_ram[kSlot[i]] = c.slots_before[i];
        m.z80_ram[0x3F] = 0;
        m.music_requests.clear();
        std::memset(m.music_replaced, 0, sizeof m.music_replaced);
        if (c.replaced) m.music_replaced[c.request] = 1;
        p.send(c.request);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m.z80_ram[kSlot[i]], c.slots_after[i]) << i;
        EXPECT_EQ(m.z80_ram[0x3F], c.flag ? 0x80 : 0);
        if (c.asked) {
            EXPECT_EQ(m.music_requests, std::vector<std::uint8_t>{c.request});
        } else {
            EXPECT_TRUE(m.music_requests.empty());
        }
    }
}

TEST(JukeboxPlayer, AReplacedTrackPlaysFromTheModsWhileTheDriverStops) {
    // Declared before the player that is given its address, so it is destroyed after it.
    audio::MusicMods mods;
    audio::Track track;
    track.frames = 4000;
    // Two samples per frame, one for each stereo channel, so 4000 frames need 8000 values.
    track.samples.assign(2 * track.frames, 3000);
    mods.set_track(7, track);
    auto p = booted_player(&mods);
    ASSERT_TRUE(p->booted);
    // Starting with mods marks the tracks they replace in the machine; send() looks there to
    // decide between the track number and a stop.
    EXPECT_EQ(p->machine->music_replaced[7], 1);
    EXPECT_EQ(p->machine->music_replaced[8], 0);
    p->play(7);
    run(*p, 3);
    // The driver was sent 241, not 7, and took one slot, where an ordinary track would have filled
    // three.
    EXPECT_EQ(p->machine->z80_ram[kSlot[0]], 241);
    EXPECT_EQ(p->machine->z80_ram[kSlot[1]], 0);
    EXPECT_EQ(p->keys.psg[0].note, -1) << "the driver plays no track";
    jukebox::Status s = p->status();
    EXPECT_TRUE(s.replaced);
    EXPECT_EQ(s.track, 7);
    // Track 8 has no replacement, so it goes to the driver and the replaced state ends with track
    // 7.
    p->play(8);
    run(*p, 3);
    s = p->status();
    EXPECT_FALSE(s.replaced);
    EXPECT_EQ(s.track, 8);
}

struct EndCase {
    char const* name;
    jukebox::Repeat repeat;
    std::uint8_t after;  // the track playing once it ended
    bool restarted;      // the same track started again
};

constexpr EndCase kSilentEnds[] = {
    {"loop plays it again", 0, 3, true},
    {"once stops", 1, 0, false},
    {"all plays the next", 2, 4, false},
};

TEST(JukeboxPlayer, ATrackNeverHeardEndsAfterTenSecondsByRepeatMode) {
    auto p = booted_player();
    p->set_levels(0.0f, 0.0f, 0);  // nothing is loud
    // The levels glide to silence instead of jumping, so a second passes before the first track;
    // otherwise the tail could count as the track being heard.
    run(*p, kSecond);
    bool first = true;
    for (EndCase const& c : kSilentEnds) {
        SCOPED_TRACE(c.name);
        p->repeat = c.repeat;
        // With 0 there is no automatic fade, so silence alone ends the track.
        p->fade_after = 0;
        p->play(3);
        run(*p, 1);
        EXPECT_EQ(p->current, 3);
        EXPECT_EQ(p->started, p->machine->frame - 1) << "counted from the delivery";
        // The first case waits the whole ten seconds (599.2 frames); the
        // others skip most of them: their track started 595 frames ago.
        if (!first) p->started = p->machine->frame - 595;
        std::uint64_t const from = p->machine->frame;
        std::uint64_t const ran = frames_until_changed(*p, 20 * kSecond);
        EXPECT_FALSE(p->heard);
        // The limit of 599.2 frames is reached after 600 whole ones. One was spent on the
        // delivery, which leaves 599; the later cases start from 595 and need 5 more.
        EXPECT_EQ(ran, first ? 599u : 5u);
        EXPECT_EQ(p->current, c.after);
        if (c.restarted) {
            // The restart happens at the end of a frame, so its start is the current frame and its
            // request is still queued for the next one.
            EXPECT_EQ(p->started, from + ran);
            EXPECT_EQ(p->requests, std::vector<std::uint8_t>{3});
        }
        // In once mode the driver is told to stop, because the end was decided by the player and
        // the driver's track may still be running.
        if (c.repeat == 1) {
            EXPECT_EQ(p->requests, std::vector<std::uint8_t>{241});
        }
        first = false;
    }
}

TEST(JukeboxPlayer, AHeardTrackEndsThreeSecondsAfterItsSoundStops) {
    auto p = booted_player();
    p->repeat = 1;
    p->fade_after = 0;
    p->play(3);
    // One second with normal levels marks the track as heard, which switches the end rule from ten
    // seconds after the start to three seconds after the last loud frame.
    run(*p, kSecond);
    ASSERT_TRUE(p->heard);
    EXPECT_EQ(p->current, 3);
    p->set_levels(0.0f, 0.0f, 0);
    std::uint64_t const muted = p->machine->frame;
    std::uint64_t const ran = frames_until_changed(*p, 20 * kSecond);
    EXPECT_EQ(p->current, 0);
    // Three seconds after the last loud frame, which the glide to silence
    // leaves a little after the mute.
    EXPECT_GE(ran, 3 * kSecond - 1);
    EXPECT_LE(ran, 4 * kSecond);
    EXPECT_LE(p->loud_at, muted + kSecond);
    // Three seconds are 179.8 frames at 59.92 a second, so 180 whole frames must have passed.
    EXPECT_GE(p->machine->frame - p->loud_at, 180u);
}

TEST(JukeboxPlayer, FadesOnlyOutsideLoopAndAFadeEndsTheTrackSixSecondsLater) {
    auto p = booted_player();
    p->repeat = 0;
    // Half a second is 30 frames, so an automatic fade would have started well within the 60
    // frames run below if loop mode allowed it.
    p->fade_after = 0.5;
    p->play(3);
    run(*p, kSecond);
    EXPECT_FALSE(p->fading) << "no automatic fade in loop mode";

    // Fading by hand works in loop mode too, and queues 240 for the driver.
    p->fade_out();
    EXPECT_TRUE(p->fading);
    EXPECT_EQ(p->requests, std::vector<std::uint8_t>{240});
    p->fade_out();
    EXPECT_EQ(p->requests.size(), 1u) << "one fade at a time";
    std::uint64_t const from = p->fade_at;
    // Six seconds are 359.5 frames, so the change is due at about frame 360; one frame either way
    // is allowed for when the fade was counted.
    std::uint64_t const ran = frames_until_changed(*p, 20 * kSecond);
    EXPECT_GE(ran, 6 * kSecond - 1);
    EXPECT_LE(ran, 6 * kSecond + 1);
    EXPECT_EQ(p->current, 3) << "loop mode starts the same track again";
    EXPECT_FALSE(p->fading);
    EXPECT_GE(p->started, from);
    // The stop is queued ahead of the track, so the driver ends the faded playing before it starts
    // the new one.
    EXPECT_EQ(p->requests, (std::vector<std::uint8_t>{241, 3}));

    p->repeat = 1;
    p->fade_after = 1.0;
    // One second is reached at frame 60; the two extra frames cover the delivery and the check.
    run(*p, kSecond + 2);
    EXPECT_TRUE(p->fading) << "once mode fades after fade_after";
}

TEST(JukeboxPlayer, NextWrapsAndStartsFromEitherEnd) {
    jukebox::Player p;
    p.next(1);  // no list, no machine
    EXPECT_EQ(p.current, 0);
    p.begin(demo_rom(), nullptr, false, nullptr);
    p.next(1);
    EXPECT_EQ(p.current, 0) << "an empty list does nothing";
    p.tracks = {{2, "TWO"}, {5, "FIVE"}, {9, "NINE"}};
    // Neither a current nor a remembered track exists yet, so the step picks an end of the list.
    // The machine is not booted here, because play() sets current right away.
    p.next(-1);
    EXPECT_EQ(p.current, 9) << "nothing remembered: -1 takes the last";
    p.stop_music();
    // stop_music() keeps the last track as the place to continue from, so it is cleared by hand to
    // get back to nothing remembered.
    p.last = 0;
    p.next(1);
    EXPECT_EQ(p.current, 2) << "nothing remembered: +1 takes the first";
    p.next(-1);
    EXPECT_EQ(p.current, 9) << "-1 from the first is the last";
    p.next(1);
    EXPECT_EQ(p.current, 2) << "+1 from the last is the first";
    p.next(1);
    EXPECT_EQ(p.current, 5);
    p.stop_music();
    EXPECT_EQ(p.current, 0);
    // Track 5 was stopped, so the step goes on from it to 9 and not back to the first entry.
    p.next(1);
    EXPECT_EQ(p.current, 9) << "after a stop the last track is the key";
    p.last = 7;
    p.current = 0;
    p.next(0);
    EXPECT_EQ(p.current, 9) << "a key in no entry: step 0 takes the last";
    // The entry after 2 is 50. play() refuses it, so the current track stays as it was instead of
    // stopping.
    p.tracks = {{2, "TWO"}, {50, "FIFTY"}};
    p.current = 2;
    p.next(1);
    EXPECT_EQ(p.current, 2) << "an id outside 1..41 is not played";
}

TEST(JukeboxPlayer, KeysLightADrumPadAndLetItFade) {
    jukebox::Player p;
    p.begin(demo_rom(), nullptr, false, nullptr);
    Machine& m = *p.machine;
    // No write has been counted yet, so the first reading lights nothing.
    p.read_keys();
    for (std::uint8_t f : p.keys.flash) EXPECT_EQ(f, 0);
    // 0x23 & 0x1F is 3, so drum pad 3 lights up and keeps the number of the channel that struck
    // it.
    m.mars_aux.comm_mirror[4] = 0x01;  // channel 2 strikes sample 0x23 & 0x1F
    m.mars_aux.comm_mirror[5] = 0x23;
    // The counter shows that something was written. Unless it changes, the same bytes are not
    // taken as a new strike, which lets the pad fade below.
    m.mars_aux.comm_mirror_writes += 1;
    p.read_keys();
    EXPECT_EQ(p.keys.flash[3], 255);
    EXPECT_EQ(p.keys.channel[3], 2);
    // Each reading takes 16 off: 255 - 15 * 16 = 15.
    for (int i = 0; i < 15; ++i) p.read_keys();
    EXPECT_EQ(p.keys.flash[3], 15) << "unchanged writes strike nothing";
    // 15 - 16 would wrap round in an unsigned byte to 255, so the value has to stop at 0, and it
    // stays there on the next reading.
    p.read_keys();
    EXPECT_EQ(p.keys.flash[3], 0);
    p.read_keys();
    EXPECT_EQ(p.keys.flash[3], 0);
}

TEST(JukeboxPlayer, StopFreesTheMachineAndKeepsTheLastTrack) {
    auto p = booted_player();
    p->play(6);
    // An extra request is queued so that the empty queue after stop() shows it was discarded and
    // not delivered.
    p->request(99);
    p->stop();
    EXPECT_FALSE(p->machine);
    EXPECT_FALSE(p->booted);
    EXPECT_TRUE(p->requests.empty());
    EXPECT_EQ(p->current, 0);
    EXPECT_EQ(p->last, 6);
    jukebox::Status const s = p->status();
    EXPECT_FALSE(s.booted);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.last, 0) << "without a machine only the flags are filled";
    EXPECT_EQ(s.seconds, 0);
    std::vector<std::int16_t> out;
    // With the machine gone, running frames does nothing and leaves the buffer empty.
    p->run_frames(5, out);
    EXPECT_TRUE(out.empty());
}

TEST(JukeboxPlayer, TranslatedCodeLeavesTheEarlierMachineBound) {
    // The binding of translated code is global, with one machine at a time. This one plays the
    // part of a game already running while the jukebox opens.
    auto const live_machine = std::make_unique<Machine>();
    Machine& live = *live_machine;
    (void)bind_recompiled_code(live);
    {
        jukebox::Player p;
        p.begin(demo_rom(), nullptr, true, nullptr);
        EXPECT_EQ(recomp_bound_target().machine, &live);
        std::vector<std::int16_t> out;
        // The player has to bind its own machine to run translated code, then put the earlier one
        // back, or the running game would go on with the wrong machine.
        p.run_frames(2, out);
        EXPECT_EQ(recomp_bound_target().machine, &live);
        p.stop();
        EXPECT_EQ(recomp_bound_target().machine, &live);
    }
    // A player whose machine stayed bound unbinds it when it goes.
    (void)recomp_bind_target(DispatchTarget{});
    {
        jukebox::Player p;
        p.begin(demo_rom(), nullptr, true, nullptr);
        // A plain pointer for comparing addresses; stop() frees the machine, so it is not used
        // after that.
        Machine* const own = p.machine.get();
        EXPECT_EQ(recomp_bound_target().machine, own);
        p.stop();
        // If the binding remained, it would point to a freed machine.
        EXPECT_EQ(recomp_bound_target().machine, nullptr);
    }
}

// --- The track list -------------------------------------------------------------

void put16(std::vector<std::uint8_t>& image, std::size_t at, std::uint16_t v) {
    // High byte first, the order in which the 68000 stores words.
    image[at] = static_cast<std::uint8_t>(v >> 8);
    image[at + 1] = static_cast<std::uint8_t>(v);
}

// Names are laid end to end, each closed by a zero byte. Nothing checks the room, so the caller
// has to pick a place where they fit in the image.
void put_names(std::vector<std::uint8_t>& image, std::size_t at,
               std::vector<std::string> const& names) {
    for (std::string const& name : names) {
        std::memcpy(image.data() + at, name.data(), name.size());
        at += name.size();
        image[at++] = 0;
    }
}

// An image with the name table's code at 0x751E: the table at `address`
// and `count` names.
Rom named_rom(std::uint32_t address, std::uint16_t count, std::size_t size = 0x110000) {
    // The Rom is filled by hand without load(), so length is set along with the image. The words
    // form two 68000 instructions, lea with a long address and cmpi.w with the count, ending at
    // 0x7527.
    Rom rom;
    rom.image.assign(size, 0);
    rom.length = size;
    put16(rom.image, 0x751E, 0x41F9);
    put16(rom.image, 0x7520, static_cast<std::uint16_t>(address >> 16));
    put16(rom.image, 0x7522, static_cast<std::uint16_t>(address));
    put16(rom.image, 0x7524, 0x0C40);
    put16(rom.image, 0x7526, count);
    return rom;
}

TEST(JukeboxTracks, TheDemoHasNoNameTableAndGetsTheFallbackList) {
    // Starts as the opposite of the expected answer, to show that the call writes it even when
    // there is no table.
    bool found = true;
    std::vector<jukebox::Track> const tracks = jukebox::track_list(demo_rom(), &found);
    EXPECT_FALSE(found);
    ASSERT_EQ(tracks.size(), 41u);
    EXPECT_EQ(tracks.front().id, 1);
    EXPECT_EQ(tracks.front().name, "MUSIC 01");
    // The numbers in the fallback names are hexadecimal: entry 15 has id 16, which is 10, and id
    // 41 is 29.
    EXPECT_EQ(tracks[15].name, "MUSIC 10");
    EXPECT_EQ(tracks.back().id, 41);
    EXPECT_EQ(tracks.back().name, "MUSIC 29");
}

TEST(JukeboxTracks, NamesComeFromTheTableWithApostrophesAndNoTrailingBlanks) {
    // Address 0x908000 is offset 0x8000 in the image. The count of 4 includes the first name,
    // which is no track, so three tracks come out with ids 1 to 3.
    Rom rom = named_rom(0x908000, 4);
    // An equals sign stands for an apostrophe. A name made of blanks is trimmed to nothing but
    // keeps its place, so the ids after it would not shift.
    put_names(rom.image, 0x8000, {"HEAD", "FIRST  ", "IT=S ON", "   "});
    bool found = false;
    std::vector<jukebox::Track> const tracks = jukebox::track_list(rom, &found);
    EXPECT_TRUE(found);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].id, 1);
    EXPECT_EQ(tracks[0].name, "FIRST");
    EXPECT_EQ(tracks[1].id, 2);
    EXPECT_EQ(tracks[1].name, "IT'S ON");
    EXPECT_EQ(tracks[2].id, 3);
    EXPECT_EQ(tracks[2].name, "");
    EXPECT_EQ(jukebox::track_list(rom, nullptr).size(), 3u) << "found may be null";
}

TEST(JukeboxTracks, ABrokenCandidateGivesWayToTheNextBank) {
    // The address can mean offset 0x8000 or the same place 0x100000 higher. The 33-character name
    // spoils the first table as a whole, so the second is used and nothing is mixed from the two.
    Rom rom = named_rom(0x908000, 3);
    put_names(rom.image, 0x8000, {"HEAD", std::string(33, 'X'), "B"});
    put_names(rom.image, 0x108000, {"HEAD", "ONE", "TWO"});
    bool found = false;
    std::vector<jukebox::Track> const tracks = jukebox::track_list(rom, &found);
    EXPECT_TRUE(found);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "ONE");
    EXPECT_EQ(tracks[1].name, "TWO");
}

TEST(JukeboxTracks, BadCodeOrTablesGiveTheFallbackList) {
    struct Case {
        char const* name;
        std::uint32_t address;
        std::uint16_t count;
        std::vector<std::string> names;
        std::size_t size;
        std::size_t code_at;  // a word of the code broken there; 0 none
    };
    std::string const long_name(33, 'L');
    // One fault per row, with the 32-character name as the accepted neighbour of the 33-character
    // one. Count 1 leaves no track after the first name. At size 0x7527 the last byte of the count
    // is missing. In the last row ABC fills the final three bytes, so its closing zero would lie
    // at 0x10000, just past the end.
    std::vector<Case> const cases = {
        {"a name of 33 characters", 0x908000, 3, {"HEAD", long_name, "B"}, 0x110000, 0},
        {"32 characters fit", 0x908000, 2, {"HEAD", std::string(32, 'K')}, 0x110000, 0},
        {"an empty name", 0x908000, 3, {"HEAD", "", "B"}, 0x110000, 0},
        {"an empty first name", 0x908000, 2, {"", "A"}, 0x110000, 0},
        {"a control character", 0x908000, 2, {"HEAD", "A\tB"}, 0x110000, 0},
        {"count 1", 0x908000, 1, {"HEAD"}, 0x110000, 0},
        {"count 43", 0x908000, 43, {"HEAD"}, 0x110000, 0},
        {"address below the window", 0x8FF000, 2, {"HEAD", "A"}, 0x110000, 0},
        {"address past the window", 0xA00000, 2, {"HEAD", "A"}, 0x110000, 0},
        {"no load instruction", 0x908000, 2, {"HEAD", "A"}, 0x110000, 0x751E},
        {"no compare instruction", 0x908000, 2, {"HEAD", "A"}, 0x110000, 0x7524},
        {"an image too short for the code", 0x900000, 2, {}, 0x7527, 0},
        {"a name that ends past the image", 0x90FFF8, 2, {"HEAD", "ABC"}, 0x10000, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Rom rom = named_rom(c.address, c.count);
        rom.length = c.size;  // the bytes past it hold zeros that must not be read as NULs
        // Addresses outside the window are not written: 0x8FF000 - 0x900000 would wrap to a huge
        // offset and put_names would write outside the image.
        if (!c.names.empty() && c.address >= 0x900000 && c.address < 0xA00000)
            put_names(rom.image, c.address - 0x900000, c.names);
        // 0x4E71 is the 68000's nop; put over an opcode, it leaves the operands in place but
        // removes the instruction that is looked for.
        if (c.code_at != 0) put16(rom.image, c.code_at, 0x4E71);
        bool found = true;
        std::vector<jukebox::Track> const tracks = jukebox::track_list(rom, &found);
        // The accepted row is recognised by its name, so renaming it in the table means changing
        // this text too.
        bool const fits = std::string(c.name) == "32 characters fit";
        EXPECT_EQ(found, fits);
        EXPECT_EQ(tracks.size(), fits ? 1u : 41u);
    }
}

TEST(JukeboxText, TimesNotesAndLabels) {
    struct TimeCase {
        double seconds;
        char const* text;
    };
    // Negative times show as zero, fractions are cut off and not rounded, and minutes run on past
    // an hour: 3725 = 62 * 60 + 5.
    constexpr TimeCase kTimes[] = {
        {-3, "0:00"}, {0, "0:00"},     {0.99, "0:00"}, {59.9, "0:59"},
        {60, "1:00"}, {125.9, "2:05"}, {600, "10:00"}, {3725, "62:05"},
    };
    for (TimeCase const& c : kTimes)
        EXPECT_EQ(jukebox::format_time(c.seconds), c.text) << c.seconds;

    struct NoteCase {
        double hz;
        std::int32_t note;
    };
    // The nearest note, counted in semitones from 440 Hz at 69: 880 is an octave up, so 81. The
    // range excludes 8 and includes 20000; frequencies outside it, zero and negative ones give -1
    // without reaching the logarithm.
    constexpr NoteCase kNotes[] = {
        {440, 69},    {880, 81},   {261.63, 60}, {8, -1},    {8.01, 0},
        {20000, 135}, {20001, -1}, {0, -1},      {-440, -1},
    };
    for (NoteCase const& c : kNotes) EXPECT_EQ(jukebox::note_of(c.hz), c.note) << c.hz;

    EXPECT_EQ(jukebox::track_label({7, "GREEN HILLS"}), "07 GREEN HILLS");
    // The number is padded to two digits, and the blank after it stays even when the name is
    // empty.
    EXPECT_EQ(jukebox::track_label({41, ""}), "41 ");
    EXPECT_STREQ(jukebox::repeat_name(2), "ALL");
}

}  // namespace
}  // namespace quarvel
