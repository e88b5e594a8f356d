// The shell's netplay glue on one App, against a peer session the test runs
// over loopback UDP in the same process. Both machines run the two-player
// guest image on the interpreters.
#include "frontend/netplay_glue.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/app.h"
#include "frontend/frame_layers.h"
#include "frontend/menu_hooks.h"
#include "runtime/machine_game.h"
#include "runtime/netplay.h"
#include "runtime/save_state.h"
#include "runtime/udp_socket.h"
#include "tests/support/boot.h"
#include "tests/support/guest.h"
#include "tests/support/golden.h"
#include "tests/support/rom_image.h"
#include "tests/support/sdl_picture.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::App;
using quarvel::Machine;
using quarvel::net::MachineGame;
using quarvel::net::Session;
using Phase = Session::Phase;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSum = 0xFF0100;

class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Both sides boot this same image, so a session starts from matching programs. An empty program is
// reported here, at its cause.
std::unique_ptr<Machine> pads_machine() {
    auto const program = quarvel::testing::guest_program("netplay_pads");
    EXPECT_FALSE(program.empty());
    return quarvel::testing::boot_image(quarvel::testing::rom_image({{0, program}}));
}

// Keeps the low 16 bits of the address as the offset into work RAM, so 0xFF0100 reads from 0x0100,
// and puts four bytes together with the highest first.
std::uint32_t work_long(Machine const& m, std::uint32_t address) {
    std::uint8_t const* p = m.work_ram + (address & 0xFFFF);
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint32_t now() { return static_cast<std::uint32_t>(SDL_GetTicks()); }

// Opening port 0 lets the system choose an unused port. The probe is gone when the function
// returns, so the caller can open that number itself.
std::uint16_t free_port() {
    quarvel::net::UdpSocket probe;
    EXPECT_TRUE(probe.open(0));
    return probe.local_port();
}

// The notice of kind NETPLAY in the queue, or null.
quarvel::toast_queue::Toast const* netplay_notice(App const& app) {
    // The result points into the app's queue, so the tests fetch it again after each step that may
    // change the queue instead of keeping the old pointer.
    for (auto const& t : app.toasts)
        if (t.kind == "NETPLAY") return &t;
    return nullptr;
}

// The other side of the session, run by the test.
struct Peer {
    // Declared before game, which is built on *machine; members are built in this order and
    // destroyed in reverse, so the machine outlasts both game and session.
    std::unique_ptr<Machine> machine = pads_machine();
    MachineGame game{*machine};
    Session session;
    std::uint16_t pad = 0;
    // Set to false, the peer keeps answering on the network but runs no frames, which is how a
    // test makes the app wait for input.
    bool ticking = true;

    // The socket is opened here and then moved into the session, which owns it from then on.
    void host(std::uint16_t port) {
        auto socket = std::make_unique<quarvel::net::UdpSocket>();
        std::string error;
        ASSERT_TRUE(socket->open(port, &error)) << error;
        session.host(std::move(socket), game, options(), now());
    }
    void join(std::uint16_t port) {
        quarvel::net::Endpoint to;
        std::string error;
        ASSERT_TRUE(
            quarvel::net::UdpSocket::resolve("127.0.0.1:" + std::to_string(port), 7845, to, &error))
            << error;
        auto socket = std::make_unique<quarvel::net::UdpSocket>();
        ASSERT_TRUE(socket->open(0, &error, &to)) << error;
        session.join(std::move(socket), to, game, options(), now());
    }
    static quarvel::net::SessionOptions options() {
        quarvel::net::SessionOptions o;
        o.input_delay = 2;
        // The desync test relies on this interval: its dump is named after a multiple of 60.
        o.hash_interval = 60;
        return o;
    }
    // Update comes first because it can move the session into the running phase, and ticks are
    // made only in that phase.
    void pump() {
        session.update(now());
        if (ticking && session.phase == Phase::running) (void)session.tick(pad, now());
    }
};

class NetplayGlue : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<App>();
        app_->machine = pads_machine();
        app_->store.root = dir_.folder();
        quarvel::fill_menu_hooks(*app_, true);
        // Running ahead gives the app's own game a state that differs from the peer's freshly
        // booted one, so a test can tell which of the two is on the machine.
        for (int i = 0; i < 70; ++i) (void)app_->machine->run_frame();
    }
    void TearDown() override {
        // Called whether or not the test left a session open, and before the app is destroyed,
        // since the session works on the app's machine.
        quarvel::netplay_leave(*app_);
        app_.reset();
    }

    // Passes (one frame due each) with the peer pumped, until `done` or the limit.
    bool pass_until(Peer& peer, std::function<bool()> const& done, int limit = 20000) {
        // Two limits end a wait that never comes true: the number of passes and 60 seconds of real
        // time.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; i < limit && std::chrono::steady_clock::now() < deadline; ++i) {
            peer.pump();
            // A frame is due only while the session owns the machine. A waiting host still runs
            // its own game, so it gets 0. Once the session has ended the pass is skipped and just
            // the peer is pumped.
            if (app_->netplay_active)
                (void)quarvel::netplay_pass(*app_, 0x0010,
                                            quarvel::netplay_owns_machine(*app_) ? 1 : 0);
            if (done()) return true;
            std::this_thread::yield();
        }
        // Asked once more, so that a result reached by the last pass still counts.
        return done();
    }
    // The rollback pointer is part of the test because callers read rollback->frame straight after
    // it, relying on && to stop when it is null.
    bool running() const {
        return app_->netplay_active && app_->netplay.phase == Phase::running &&
               app_->netplay.rollback != nullptr;
    }
    // The peer has to be listening before the app joins, and the address has to be in the config
    // before the hook reads it. The app is active on return but not yet running; callers wait for
    // that with pass_until.
    void join_peer_host(Peer& peer) {
        std::uint16_t const port = free_port();
        peer.host(port);
        app_->config.netplay_address = "127.0.0.1:" + std::to_string(port);
        app_->menu.hooks.netplay_join();
        ASSERT_TRUE(app_->netplay_active);
    }

    // Declared before app_, so the folder outlives the app that stores into it.
    quarvel::testing::TempDir dir_{"netplay_glue"};
    std::unique_ptr<App> app_;
};

TEST_F(NetplayGlue, SecondBeginIsRefusedAndChangesNothing) {
    app_->config.netplay_port = free_port();
    app_->menu.hooks.netplay_host();
    ASSERT_TRUE(app_->netplay_active);
    EXPECT_TRUE(app_->netplay.is_host);
    EXPECT_EQ(app_->netplay.phase, Phase::waiting);
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "WAITING FOR PLAYER 2");
    EXPECT_EQ(n->body, "ON UDP PORT " + std::to_string(app_->config.netplay_port));
    // The address is kept to show that the second attempt did not replace the game object with a
    // new one.
    MachineGame const* game = app_->netplay_game.get();
    app_->menu.hooks.netplay_host();
    n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "ALREADY IN A SESSION");
    EXPECT_EQ(n->body, "DISCONNECT FIRST.");
    EXPECT_EQ(app_->netplay_game.get(), game);
    EXPECT_EQ(app_->netplay.phase, Phase::waiting);
    EXPECT_EQ(quarvel::netplay_status(*app_), "WAITING FOR PLAYER 2");
}

TEST_F(NetplayGlue, ATimeAttackRunRefusesASession) {
    app_->time_attack.active = true;
    app_->config.netplay_port = free_port();
    app_->menu.hooks.netplay_host();
    EXPECT_FALSE(app_->netplay_active);
    EXPECT_FALSE(app_->netplay_game);
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "NOT IN TIME ATTACK");
    EXPECT_EQ(n->body, "");
}

TEST_F(NetplayGlue, UnresolvableAddressStartsNothing) {
    app_->config.netplay_address = "[::1";
    app_->menu.hooks.netplay_join();
    EXPECT_FALSE(app_->netplay_active);
    EXPECT_FALSE(app_->netplay_game);
    // The joiner's own state is set aside when a join begins. Still being empty shows that the
    // attempt ended before anything was put away.
    EXPECT_TRUE(app_->netplay_own_state.empty());
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "CANNOT JOIN");
    EXPECT_EQ(n->body, "THE ADDRESS HAS A [ WITHOUT ITS ]");
    EXPECT_EQ(quarvel::netplay_status(*app_), "OFF");
}

TEST_F(NetplayGlue, TakenPortCannotHost) {
    quarvel::net::UdpSocket taken;
    // This socket stays open to the end of the test, which is what keeps the port taken.
    ASSERT_TRUE(taken.open(0));
    app_->config.netplay_port = taken.local_port();
    app_->menu.hooks.netplay_host();
    EXPECT_FALSE(app_->netplay_active);
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "CANNOT HOST");
    // rfind with position 0 finds the text only at the very start, so this is a test for a prefix;
    // what follows the port is left open.
    EXPECT_EQ(n->body.rfind("CANNOT USE PORT " + std::to_string(taken.local_port()), 0), 0u)
        << n->body;
}

TEST_F(NetplayGlue, StatusTexts) {
    App& app = *app_;
    // The session fields are set by hand here and no socket is opened, which lets each phase be
    // shown without a peer.
    app.netplay_active = true;
    app.netplay.is_host = false;
    app.netplay.phase = Phase::connecting;
    EXPECT_EQ(quarvel::netplay_status(app), "CONNECTING");
    app.netplay.phase = Phase::transferring;
    // One of three chunks is 33.3% and shows as 33; two are 66.7% and show as 67, so the figure is
    // rounded, not cut.
    app.netplay.chunk_count = 3;
    app.netplay.chunks_received = 1;
    EXPECT_EQ(quarvel::netplay_status(app), "RECEIVING THE GAME 33%");
    app.netplay.chunks_received = 2;
    EXPECT_EQ(quarvel::netplay_status(app), "RECEIVING THE GAME 67%");
    app.netplay.is_host = true;
    EXPECT_EQ(quarvel::netplay_status(app), "SENDING THE GAME");
    app.netplay.phase = Phase::running;
    app.netplay.rtt_ms = 41.5;
    EXPECT_EQ(quarvel::netplay_status(app), "PLAYER 1 - PING 42 MS");
    app.netplay.is_host = false;
    // Ten stalls are still tolerated; WAITING appears from the eleventh.
    app.netplay_stalls = 10;
    EXPECT_EQ(quarvel::netplay_status(app), "PLAYER 2 - PING 42 MS");
    app.netplay_stalls = 11;
    EXPECT_EQ(quarvel::netplay_status(app), "PLAYER 2 - PING 42 MS - WAITING");
    app.netplay.phase = Phase::ended;
    EXPECT_EQ(quarvel::netplay_status(app), "OFF");
    // Undone by hand so that the leave in TearDown does not find a session that was never begun.
    app.netplay_active = false;
    app.netplay.phase = Phase::idle;
}

TEST_F(NetplayGlue, WaitingHostRunsItsOwnGame) {
    app_->config.netplay_port = free_port();
    app_->menu.hooks.netplay_host();
    ASSERT_TRUE(app_->netplay_active);
    EXPECT_FALSE(quarvel::netplay_owns_machine(*app_));
    EXPECT_TRUE(quarvel::netplay_stores_sram(*app_));
    std::uint64_t const frame = app_->machine->frame;
    EXPECT_EQ(quarvel::netplay_pass(*app_, 0, 0), 0);
    // Even with three frames due the pass runs none, and the frame counter stays put: until a
    // player joins, the shell moves this machine itself.
    EXPECT_EQ(quarvel::netplay_pass(*app_, 0, 3), 0);
    EXPECT_EQ(app_->machine->frame, frame);
    EXPECT_EQ(app_->netplay.phase, Phase::waiting);
}

TEST_F(NetplayGlue, JoinerPlaysTicksAtMostTwiceAndCountsStalls) {
    Peer peer;
    // Taken from the app's own game, to compare with the session's game at the end.
    std::uint32_t const own_sum = work_long(*app_->machine, kSum);
    app_->handed_over = false;
    join_peer_host(peer);
    EXPECT_TRUE(quarvel::netplay_owns_machine(*app_));
    // While joined, the machine's battery RAM is the host's, so it must not be stored as this
    // player's own.
    EXPECT_FALSE(quarvel::netplay_stores_sram(*app_));
    EXPECT_FALSE(app_->netplay_own_state.empty());
    ASSERT_TRUE(pass_until(peer, [&] { return running() && app_->netplay.rollback->frame >= 20; }));
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "CONNECTED: YOU ARE PLAYER 2");
    EXPECT_EQ(n->body.rfind("PING ", 0), 0u) << n->body;
    EXPECT_TRUE(n->body.ends_with(" MS")) << n->body;
    EXPECT_EQ(quarvel::netplay_status(*app_).rfind("PLAYER 2 - PING ", 0), 0u);
    EXPECT_NE(quarvel::netplay_status(*app_).find(" - ROLLBACK "), std::string::npos);

    // Three frames due: two ticks.
    std::uint32_t const before = app_->netplay.rollback->frame;
    (void)quarvel::netplay_pass(*app_, 0, 3);
    std::uint32_t const ran = app_->netplay.rollback->frame - before;
    // After a delay the glue catches up by two ticks at most per pass. Fewer are allowed, since
    // the session may hold a tick back.
    EXPECT_LE(ran, 2u);
    std::uint64_t const total = app_->netplay.rollback->frames_run;
    EXPECT_LE(total, app_->netplay.rollback->frame + 0ull);

    // The peer stops: the engine runs out of prediction and stalls.
    app_->netplay.options.frame_sync = false;
    peer.ticking = false;
    // Without the peer's frames the app can predict only so far ahead. After that its passes count
    // as stalls, and 40 passes are enough to go beyond the 10 that bring up WAITING.
    for (int i = 0; i < 40 && app_->netplay_stalls <= 10; ++i) {
        // The peer's session is still updated so that it looks slow and not gone.
        peer.session.update(now());
        (void)quarvel::netplay_pass(*app_, 0, 1);
    }
    EXPECT_GT(app_->netplay_stalls, 10u);
    EXPECT_NE(quarvel::netplay_status(*app_).find(" - WAITING"), std::string::npos);
    peer.ticking = true;
    // A single stall counter would stay high if nothing cleared it; once the peer ticks again it
    // has to return to zero and take WAITING with it.
    ASSERT_TRUE(pass_until(peer, [&] { return running() && app_->netplay_stalls == 0; }));
    EXPECT_EQ(quarvel::netplay_status(*app_).find(" - WAITING"), std::string::npos);
    EXPECT_NE(work_long(*app_->machine, kSum), own_sum);
}

TEST_F(NetplayGlue, JoinerThatLeavesGetsItsOwnGameBack) {
    Peer peer;
    // Two different fill bytes mean that reading one byte tells whose battery RAM is on the
    // machine: 5C for the joiner, A1 for the host.
    std::memset(app_->machine->sram, 0x5C, sizeof app_->machine->sram);
    std::memset(peer.machine->sram, 0xA1, sizeof peer.machine->sram);
    app_->menu.hooks.start_game();  // takes the title snapshot, hands the game over
    ASSERT_TRUE(app_->title_snapshot);
    std::uint64_t const title_frame = app_->title_snapshot->frame;
    for (int i = 0; i < 10; ++i) (void)app_->machine->run_frame();
    Bytes own;
    // The reference for the whole test, saved ten frames after the title so that the game and the
    // title snapshot differ.
    MachineGame(*app_->machine).save(own);
    join_peer_host(peer);
    ASSERT_TRUE(pass_until(peer, [&] { return running() && app_->netplay.rollback->frame >= 10; }));
    EXPECT_EQ(app_->machine->sram[9], 0xA1);  // the host's battery RAM while playing
    // The session time's title snapshot is not the one kept aside.
    app_->title_snapshot = std::make_unique<Machine>(*peer.machine);
    app_->title_snapshot->rebind();
    // Cleared during the session, so finding it true after the leave proves that the old value was
    // put back and did not just survive.
    app_->handed_over = false;

    app_->menu.hooks.netplay_leave();
    EXPECT_FALSE(app_->netplay_active);
    EXPECT_FALSE(app_->netplay_game);
    EXPECT_EQ(app_->netplay.phase, Phase::idle);
    Bytes back;
    MachineGame(*app_->machine).save(back);
    // Compares the whole saved state byte for byte, so a single field not restored fails the test.
    EXPECT_EQ(back, own);
    EXPECT_EQ(app_->machine->sram[9], 0x5C);
    ASSERT_TRUE(app_->title_snapshot);
    EXPECT_EQ(app_->title_snapshot->frame, title_frame);
    EXPECT_FALSE(app_->netplay_title_spare);
    EXPECT_TRUE(app_->handed_over);
    EXPECT_TRUE(app_->machine->audio.empty());
    EXPECT_TRUE(quarvel::netplay_stores_sram(*app_));
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "SESSION OVER");
    EXPECT_EQ(n->body, "YOU LEFT");

    // The host hears of it.
    for (int i = 0; i < 200 && peer.session.phase != Phase::ended; ++i) {
        // Leaving is told over the network, so the peer gets up to 200 short rounds to receive it.
        // Update alone is enough, as no more frames are needed.
        peer.session.update(now());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(peer.session.end_reason, Session::End::peer_left);
}

TEST_F(NetplayGlue, FailedPutBackKeepsTheHostsBatteryRamOutOfTheJoinersSave) {
    Peer peer;
    std::memset(app_->machine->sram, 0x5C, sizeof app_->machine->sram);
    std::memset(peer.machine->sram, 0xA1, sizeof peer.machine->sram);
    join_peer_host(peer);
    // The kept state's block is damaged: its checksum no longer matches.
    ASSERT_GT(app_->netplay_own_state.size(), quarvel::savestate::kHeaderSize + 64);
    // XOR with FF flips all eight bits, so the byte changes whatever it held.
    app_->netplay_own_state[quarvel::savestate::kHeaderSize + 40] ^= 0xFF;
    ASSERT_TRUE(pass_until(peer, [&] { return running() && app_->netplay.rollback->frame >= 5; }));
    ASSERT_EQ(app_->machine->sram[9], 0xA1);
    app_->menu.hooks.netplay_leave();
    EXPECT_FALSE(app_->netplay_active);
    // The state cannot be loaded now, yet the joiner's battery RAM must return by another way.
    // Byte 0x7FFF is checked as well, to show that the copy reaches the far end and not just the
    // start.
    EXPECT_EQ(app_->machine->sram[9], 0x5C);
    EXPECT_EQ(app_->machine->sram[0x7FFF], 0x5C);
}

TEST_F(NetplayGlue, HostSeesTheJoinerLeave) {
    Peer peer;
    std::uint16_t const port = free_port();
    app_->config.netplay_port = port;
    app_->menu.hooks.netplay_host();
    ASSERT_TRUE(app_->netplay_active);
    peer.join(port);
    std::uint32_t const own_sram = app_->machine->sram[4];
    // The transfer phase is caught on its own because its notice is replaced once the session
    // runs.
    ASSERT_TRUE(pass_until(peer, [&] { return app_->netplay.phase == Phase::transferring; }));
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "PLAYER 2 IS JOINING");
    EXPECT_EQ(n->body, app_->netplay.peer());
    EXPECT_EQ(n->body.rfind("127.0.0.1:", 0), 0u) << n->body;
    ASSERT_TRUE(pass_until(peer, [&] { return running() && app_->netplay.rollback->frame >= 10; }));
    n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "PLAYER 2 JOINED");
    EXPECT_EQ(n->body.rfind("PING ", 0), 0u);
    peer.session.leave(now());
    // The app learns of the leave through its own pass and closes the session without the player
    // doing anything.
    ASSERT_TRUE(pass_until(
        peer, [&] { return !app_->netplay_active; }, 2000));
    n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "SESSION OVER");
    EXPECT_EQ(n->body, "THE OTHER PLAYER LEFT");
    // The host played on its own battery RAM throughout, so the value noted before the session is
    // still there.
    EXPECT_EQ(app_->machine->sram[4], own_sram);
    EXPECT_FALSE(app_->netplay_game);
}

// A refused joiner leaves the host waiting, and the host reads why.
TEST_F(NetplayGlue, WaitingHostReadsARefusalInCapitals) {
    std::uint16_t const port = free_port();
    app_->config.netplay_port = port;
    app_->menu.hooks.netplay_host();
    ASSERT_TRUE(app_->netplay_active);
    Peer peer;
    // Only the peer has track 5 marked, which is where YOURS: NONE and THEIRS: 05 in the notice
    // come from.
    peer.machine->music_replaced[5] = 1;  // another set of replaced music
    peer.join(port);
    ASSERT_TRUE(pass_until(
        peer, [&] { return !app_->netplay.note.empty(); }, 2000));
    std::string const note = app_->netplay.note;
    ASSERT_EQ(note.rfind("refused 127.0.0.1:", 0), 0u) << note;
    // The refusal ends the attempt of that joiner only; the host stays open for another.
    EXPECT_EQ(app_->netplay.phase, Phase::waiting);
    std::string upper = note;
    // Changes the letters a to z and leaves digits, dots and colons alone, so the address in the
    // note stays as it is.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "STILL WAITING");
    EXPECT_EQ(n->body, upper);
    EXPECT_TRUE(n->body.ends_with(": REPLACED MUSIC TRACKS DIFFERS (YOURS: NONE, THEIRS: 05)"))
        << n->body;
}

TEST_F(NetplayGlue, DesyncWritesThisSidesDump) {
    Peer peer;
    join_peer_host(peer);
    bool poked = false;
    ASSERT_TRUE(pass_until(peer, [&] {
        // The flag matters because the frame can still be 130 on a later pass, and a second XOR
        // with the same bit would undo the first.
        if (!poked && running() && app_->netplay.rollback->frame == 130) {
            app_->machine->work_ram[0x0100] ^= 0x40;
            poked = true;
        }
        return !app_->netplay_active;
    }));
    ASSERT_TRUE(poked);
    auto const* n = netplay_notice(*app_);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, "DESYNC");
    EXPECT_NE(n->body.find(" - SAVED TO NETPLAY/"), std::string::npos) << n->body;
    // With hashes 60 frames apart, those of 60 and 120 still agree. The byte changed at 130 first
    // shows in the hash of 180, hence frame180; the joiner is player 2.
    std::string const path = dir_.folder() + "Netplay/desync_frame180_player2.state";
    Bytes file;
    ASSERT_TRUE(quarvel::savestate::read_file(path, file)) << path;
    auto other = pads_machine();
    std::string error;
    // Loading the dump into a fresh machine shows that it is a complete state and not just a file
    // with the right name.
    EXPECT_TRUE(quarvel::savestate::load(*other, file, &error)) << error;
}

TEST_F(NetplayGlue, FrameRunAgainIsHeardOnce) {
    app_->config.netplay_port = free_port();
    app_->menu.hooks.netplay_host();
    ASSERT_TRUE(app_->netplay_game);
    std::uint16_t const pads[2] = {0, 0};
    // The first run of the frame produces sound. The second call passes true, marking the frame as
    // run again, and must add nothing to it.
    app_->netplay_game->advance(pads, false);
    std::size_t const length = app_->machine->audio.size();
    ASSERT_GT(length, 0u);
    // A request is planted before the rerun, so the empty list afterwards shows that it was
    // dropped and not merely never made.
    app_->machine->music_requests = {0x03};
    app_->netplay_game->advance(pads, true);
    EXPECT_EQ(app_->machine->audio.size(), length);
    EXPECT_TRUE(app_->machine->music_requests.empty());
    EXPECT_TRUE(app_->machine->sample_triggers.empty());
}

// A scripted run ends with the session, also when its own game never ran a
// frame (an end frame of 0 would mean no scripted run at all).
TEST_F(NetplayGlue, ScriptedJoinerEndsItsRunWithTheSession) {
    // Replaces the fixture's machine, which has already run 70 frames, with one still at frame 0,
    // the case this test is about.
    app_->machine = pads_machine();
    ASSERT_EQ(app_->machine->frame, 0u);
    app_->autotest_frames = 100000;
    app_->machine->audio_on = false;
    Peer peer;
    join_peer_host(peer);
    ASSERT_TRUE(pass_until(peer, [&] { return running() && app_->netplay.rollback->frame >= 5; }));
    EXPECT_TRUE(app_->machine->audio_on);  // the session makes sound on both sides
    app_->menu.hooks.netplay_leave();
    EXPECT_EQ(app_->machine->frame, 0u);
    // The run's end is moved from 100000 to the present. The machine's own frame is 0 again, and
    // since 0 would switch the scripted run off, the end becomes 1.
    EXPECT_EQ(app_->autotest_frames, 1u);
    EXPECT_TRUE(app_->machine->audio.empty());
}

TEST_F(NetplayGlue, UnscriptedSideGetsItsSoundBackOn) {
    app_->config.netplay_port = free_port();
    app_->menu.hooks.netplay_host();
    // Switched off during the session, so only the leave can have turned it on again. With no
    // scripted run the sound has to come back.
    app_->machine->audio_on = false;
    app_->menu.hooks.netplay_leave();
    EXPECT_FALSE(app_->netplay_active);
    EXPECT_TRUE(app_->machine->audio_on);
    EXPECT_EQ(app_->autotest_frames, 0u);
}

// The status box over a running session: shown with the menu closed, in its
// late outline while the peer is behind.
TEST_F(NetplayGlue, StatusBoxWhileRunning) {
    App& app = *app_;
    // The rollback below works on this local object, so it is reset before the test ends; the app
    // itself lives on until TearDown.
    MachineGame game(*app.machine);
    app.netplay_active = true;
    app.netplay.is_host = false;
    app.netplay.phase = Phase::running;
    app.netplay.rtt_ms = 23.2;
    app.netplay.rollback =
        std::make_unique<quarvel::net::Rollback>(game, quarvel::net::RollbackConfig{1, 2, 8, 60});
    app.netplay.rollback->last_rollback = 3;
    // Above the limit of 10, so the text gets its WAITING part and the box its late outline.
    app.netplay_stalls = 12;
    EXPECT_TRUE(quarvel::netplay_status_shown(app.netplay_active, static_cast<int>(Phase::running),
                                              app.netplay.is_host, false));
    // The last argument tells whether the menu is open; with it open the box stays hidden, though
    // the session is the same.
    EXPECT_FALSE(quarvel::netplay_status_shown(app.netplay_active, static_cast<int>(Phase::running),
                                               app.netplay.is_host, true));
    std::string const text = quarvel::netplay_status(app);
    EXPECT_EQ(text, "PLAYER 2 - PING 23 MS - ROLLBACK 3 - WAITING");

    quarvel::testing::SoftwareKit kit(480, 120);
    ASSERT_TRUE(kit.ok);
    kit.ui.begin_frame();
    // A fixed background gives the box the same pixels behind it on each run, which the comparison
    // with the stored picture needs.
    SDL_SetRenderDrawColor(kit.renderer, 40, 90, 60, 255);
    SDL_RenderClear(kit.renderer);
    std::vector<quarvel::fps_counter::Box> boxes;
    quarvel::draw_netplay_status(kit.ui, text, app.netplay_stalls > 10, boxes);
    kit.ui.end_frame();
    ASSERT_EQ(boxes.size(), 1u);
    auto const shot = quarvel::testing::read_render_output(kit.renderer);
    ASSERT_GT(shot.width, 0);
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, "netplay_status_running",
                                                 shot.width, shot.height, shot.pixels.data()));
    app.netplay.rollback.reset();
    app.netplay_active = false;
    app.netplay.phase = Phase::idle;
}

}  // namespace
