// The rollback engine over a stand-in game: input delay, prediction, stalls,
// corrections, hashing and desync detection, what it does with hostile peer
// values, and two engines converging over a lossy, reordering link.
#include "runtime/rollback.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/stand_in_game.h"

namespace {

using quarvel::net::hash_bytes;
using quarvel::net::kNoFrame;
using quarvel::net::Rollback;
using quarvel::net::RollbackConfig;
using quarvel::testing::StandInGame;

// The length comes from strlen, so the terminating zero is not part of the hash.
std::uint64_t hash_text(char const* text) {
    return hash_bytes(reinterpret_cast<std::uint8_t const*>(text), std::strlen(text));
}

// The local player is the first member of RollbackConfig but the last parameter here, so that most
// tests can leave it at 0.
RollbackConfig config(int delay, int prediction, int interval, int player2 = 0) {
    return RollbackConfig{player2, delay, prediction, interval};
}

// ASSERT_TRUE leaves only this helper, so after a refused tick the calling test carries on with
// fewer frames run. Ticks that are expected to stall must be called directly.
void tick_n(Rollback& engine, int n, std::uint16_t pad = 0) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(engine.tick(pad)) << "tick " << i;
}

void give_remote(Rollback& engine, std::uint32_t first, std::vector<std::uint16_t> const& pads) {
    engine.add_remote_inputs(first, pads.data(), pads.size());
}

TEST(HashBytes, PinsWordsTailAndFinalMix) {
    struct Case {
        char const* text;
        std::uint64_t hash;
    };
    // Fixed results at lengths 0, 3, 8 and 9. A change to the hash would go unnoticed by tests
    // that compare two engines of the same build, because both sides would change together.
    constexpr Case kCases[] = {
        {"abc", 0x6DFDB97DA0459316ull},
        {"", 0xE36F5519EE926A53ull},
        {"abcdefgh", 0xF8EE31000CD1D6D5ull},
        {"abcdefghi", 0x56D545084DC8B0BDull},
    };
    for (Case const& c : kCases) EXPECT_EQ(hash_text(c.text), c.hash) << '"' << c.text << '"';
}

TEST(Rollback, ConfigIsClampedAndTheRingHasTwoSpareSlots) {
    StandInGame game;
    // Each value is out of range and is pulled to the nearest limit: delay 9 to 4, prediction 0 to
    // 1, interval -5 to 0 and player 3 to 1.
    Rollback a(game, config(9, 0, -5, 3));
    EXPECT_EQ(a.local_player, 1);
    EXPECT_EQ(a.input_delay, 4);
    EXPECT_EQ(a.max_prediction, 1);
    EXPECT_EQ(a.hash_interval, 0);
    // The ring has max_prediction + 2 slots: 1 + 2 here, and 8 + 2 = 10 for the second engine.
    EXPECT_EQ(a.slots.size(), 3u);
    // The delay is made by filling the local list with zero words up front, one for each delayed
    // frame.
    EXPECT_EQ(a.local_inputs, std::vector<std::uint16_t>(4, 0));
    Rollback b(game, config(-1, 8, 60));
    EXPECT_EQ(b.local_player, 0);
    EXPECT_EQ(b.input_delay, 0);
    EXPECT_EQ(b.slots.size(), 10u);
    EXPECT_EQ(b.remote_frame, kNoFrame);
    EXPECT_EQ(b.rollback_frame, kNoFrame);
    EXPECT_EQ(b.desync_frame, kNoFrame);
}

TEST(Rollback, InputDelayShiftsTheLocalPad) {
    StandInGame game;
    // With a delay of 2, the pad given to the tick of frame 0 is used at frame 2. Frames 0 and 1
    // run on the initial zeros.
    Rollback engine(game, config(2, 8, 0));
    ASSERT_TRUE(engine.tick(0x11));
    ASSERT_TRUE(engine.tick(0x22));
    ASSERT_TRUE(engine.tick(0x33));
    ASSERT_EQ(game.log.size(), 3u);
    EXPECT_EQ(game.log[0].pads[0], 0);
    EXPECT_EQ(game.log[1].pads[0], 0);
    EXPECT_EQ(game.log[2].pads[0], 0x11);
    EXPECT_EQ(game.log[2].frame, 2u);
}

TEST(Rollback, LocalPadGoesToTheLocalPlayersIndex) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 0, 1));
    give_remote(engine, 0, {0x0A});
    ASSERT_TRUE(engine.tick(0x05));
    EXPECT_EQ(game.log[0].pads[0], 0x0A);
    EXPECT_EQ(game.log[0].pads[1], 0x05);
}

TEST(Rollback, PredictionIsZeroThenTheNewestKnownWord) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 0));
    tick_n(engine, 2);
    EXPECT_EQ(game.log[0].pads[1], 0);
    EXPECT_EQ(game.log[1].pads[1], 0);
    EXPECT_EQ(engine.predict(7), 0);
    give_remote(engine, 0, {0x01, 0x02, 0x03});
    // A known frame gives its own word, while any frame past the end of the list gives the last
    // word, here that of frame 2.
    EXPECT_EQ(engine.predict(1), 0x02);
    EXPECT_EQ(engine.predict(3), 0x03);
    EXPECT_EQ(engine.predict(100), 0x03);
    // Frames 0 and 1 already ran with a predicted 0, but their real words are 1 and 2. The first
    // of these ticks therefore goes back to frame 0 before running frame 2.
    tick_n(engine, 3);
    // Frames 0 and 1 are corrected to their real words, frames 3 and 4 repeat the newest.
    EXPECT_EQ(engine.used_remote, (std::vector<std::uint16_t>{1, 2, 3, 3, 3}));
}

TEST(Rollback, StallsAfterMaxPredictionFramesWithoutRemoteInput) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 0));
    // Exactly max_prediction frames may run without a remote word: frames 0 to 7 pass, and frame 8
    // has to wait.
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(engine.would_stall()) << i;
        EXPECT_TRUE(engine.tick(0)) << i;
    }
    EXPECT_EQ(engine.frame, 8u);
    // A refused tick adds to the stall count but runs no game frame, so the frame counter and the
    // log stay where they were.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(engine.would_stall());
        EXPECT_FALSE(engine.tick(0));
    }
    EXPECT_EQ(engine.frame, 8u);
    EXPECT_EQ(engine.stalls, 5u);
    EXPECT_EQ(engine.frames_run, 8u);
    EXPECT_EQ(game.log.size(), 8u);
    EXPECT_EQ(game.log.back().frame, 7u);
}

TEST(Rollback, RemoteBatchesKeepTheListGapFree) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 0));
    // The list is empty, so the next word needed is that of frame 0. A batch starting at 3 would
    // leave a gap and is dropped whole.
    give_remote(engine, 3, {1, 2});
    EXPECT_TRUE(engine.remote_inputs.empty());
    give_remote(engine, 0, {1, 2, 3});
    // This batch starts at frame 1. Its two nines cover frames 1 and 2, which are already known
    // and keep their words; only 4 and 5 are appended.
    give_remote(engine, 1, {9, 9, 4, 5});
    EXPECT_EQ(engine.remote_inputs, (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    give_remote(engine, 7, {6});
    EXPECT_EQ(engine.remote_inputs.size(), 5u);
}

TEST(Rollback, LateInputEqualToThePredictionCausesNoCorrection) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 0));
    give_remote(engine, 0, {7});
    tick_n(engine, 6);
    // Frames 1 to 5 were predicted as 7, the newest known word. The real words are the same, so no
    // frame is marked and no snapshot is loaded.
    give_remote(engine, 1, {7, 7, 7, 7, 7});
    EXPECT_EQ(engine.rollback_frame, kNoFrame);
    tick_n(engine, 1);
    EXPECT_EQ(engine.rollbacks, 0u);
    EXPECT_EQ(game.loads, 0);
}

TEST(Rollback, DifferingLateInputRunsTheFramesAgain) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 0));
    // Frames 0 to 4 are known, so the nine ticks run frames 5 to 8 on a predicted 0.
    give_remote(engine, 0, {0, 0, 0, 0, 0});
    tick_n(engine, 9);
    ASSERT_EQ(engine.frame, 9u);
    give_remote(engine, 5, {0x40});
    EXPECT_EQ(engine.rollback_frame, 5u);
    // The log is emptied so that it holds just what the correcting tick runs: frames 5 to 8 again,
    // then frame 9 as a new frame, five entries in all.
    game.log.clear();
    ASSERT_TRUE(engine.tick(0));
    EXPECT_EQ(game.loaded_frames, std::vector<std::uint32_t>{5});
    ASSERT_EQ(game.log.size(), 5u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(game.log[i].frame, 5 + i);
        EXPECT_TRUE(game.log[i].replaying);
    }
    EXPECT_EQ(game.log[0].pads[1], 0x40);
    EXPECT_EQ(game.log[3].pads[1], 0x40);  // frame 8 now predicts the newest known word
    EXPECT_EQ(game.log[4].frame, 9u);
    EXPECT_FALSE(game.log[4].replaying);
    EXPECT_EQ(engine.last_rollback, 4);
    EXPECT_EQ(engine.longest_rollback, 4);
    EXPECT_EQ(engine.rollbacks, 1u);
    EXPECT_EQ(engine.frames_resimulated, 4u);
    EXPECT_EQ(engine.rollback_frame, kNoFrame);
    // The corrected run equals a run that knew the input all along.
    StandInGame straight;
    Rollback reference(straight, config(0, 8, 0));
    // The reference knows frame 5's word from the start and predicts 0x40 for 6 to 9, the same
    // words the corrected engine ends up using.
    give_remote(reference, 0, {0, 0, 0, 0, 0, 0x40});
    tick_n(reference, 10);
    EXPECT_EQ(game.value, straight.value);
}

TEST(Rollback, CorrectionWhoseSlotWasReusedIsDropped) {
    StandInGame game;
    Rollback engine(game, config(0, 2, 0));  // a ring of 4 slots
    give_remote(engine, 0, {0});
    tick_n(engine, 3);  // frames 1 and 2 predicted and saved
    // New words must keep coming, because this engine stalls after two predicted frames. They
    // equal the predicted zeros, so none of them asks for a correction.
    give_remote(engine, 1, {0, 0});
    tick_n(engine, 2);  // frames 3, 4 predicted; frame 1's slot is reused by 5 later
    give_remote(engine, 3, {0});
    tick_n(engine, 1);  // frame 5 saved into slot 1
    ASSERT_EQ(engine.frame, 6u);
    give_remote(engine, 4, {0});
    engine.rollback_frame = 1;  // frame 1's snapshot is gone
    ASSERT_TRUE(engine.tick(0));
    // Slot 1 now holds frame 5 (5 % 4 = 1), and loading it as frame 1 would restore the wrong
    // state. The request is dropped and also cleared, so later ticks do not meet it again.
    EXPECT_EQ(game.loads, 0);
    EXPECT_EQ(engine.rollbacks, 0u);
    EXPECT_EQ(engine.rollback_frame, kNoFrame);
}

TEST(Rollback, SnapshotsAreTakenAtPredictedFramesAndHashPointsInTheirSlots) {
    StandInGame game;
    Rollback engine(game, config(0, 3, 4));  // ring of 5
    // Words for frames 0 to 5 are known, so of the eight frames run only 6 and 7 are predicted and
    // may have to be restored.
    give_remote(engine, 0, std::vector<std::uint16_t>(6, 0));
    tick_n(engine, 8);
    // Frames 0 and 4 are hash points, 6 and 7 predicted; 1, 2, 3 and 5 are not saved.
    EXPECT_EQ(game.saves, 4);
    EXPECT_EQ(engine.slots[0].frame, 0);
    EXPECT_EQ(engine.slots[4].frame, 4);
    // A frame is stored at its number modulo the ring size, so frame 6 goes to slot 1 and frame 7
    // to slot 2.
    EXPECT_EQ(engine.slots[6 % 5].frame, 6);
    EXPECT_EQ(engine.slots[7 % 5].frame, 7);
    // A slot starts with frame number 0, so a 0 by itself does not show that frame 0 was saved
    // there.
    EXPECT_EQ(engine.slots[3].frame, 0);  // never written
}

TEST(Rollback, HashPointsAreHashedOnceConfirmed) {
    StandInGame game(64);
    Rollback engine(game, config(0, 8, 60));
    give_remote(engine, 0, std::vector<std::uint16_t>(100, 0));
    ASSERT_TRUE(engine.tick(0));
    // Frame 0 is confirmed by the very tick that ran it.
    EXPECT_NE(engine.hash_at(0), 0u);
    EXPECT_EQ(engine.next_hash_frame, 60u);
    // These ticks run frames 1 to 60, so the last of them both runs and confirms the next hash
    // point.
    tick_n(engine, 60);
    EXPECT_NE(engine.hash_at(60), 0u);
    tick_n(engine, 40);
    // Frame 120 is not reached; 100 frames known, 101 run.
    ASSERT_EQ(engine.frame, 101u);
    EXPECT_EQ(engine.local_hashes.size(), 2u);
    // The list grows from 100 to 130 words, so the next 20 ticks run frames 101 to 120 without
    // prediction and the third hash point is confirmed.
    give_remote(engine, 100, std::vector<std::uint16_t>(30, 0));
    tick_n(engine, 20);
    EXPECT_NE(engine.hash_at(120), 0u);
    EXPECT_EQ(engine.local_hashes.size(), 3u);
}

TEST(Rollback, HashPointWaitsForEveryEarlierFrameToBeConfirmed) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 4));
    give_remote(engine, 0, {0, 0, 0});
    tick_n(engine, 8);
    EXPECT_NE(engine.hash_at(0), 0u);
    // The state before frame 4 depends on frame 3, whose remote word is still a guess. Hashing it
    // now could report a difference that a correction would remove.
    EXPECT_EQ(engine.hash_at(4), 0u);
    give_remote(engine, 3, {0, 0});
    // A stalled tick still confirms: after_correct runs before the stall check.
    engine.max_prediction = 1;
    // Eight frames have run and five words are known. That is three frames ahead, more than the
    // new limit of one.
    ASSERT_TRUE(engine.would_stall());
    EXPECT_FALSE(engine.tick(0));
    EXPECT_NE(engine.hash_at(4), 0u);
}

TEST(Rollback, HashOfAFrameDescribesTheGameBeforeItRan) {
    StandInGame game(16);
    Rollback engine(game, config(0, 8, 3));
    give_remote(engine, 0, std::vector<std::uint16_t>(10, 0));
    tick_n(engine, 4);
    // Four ticks ran frames 0 to 3, and the snapshot of hash point 3 was taken just before frame
    // 3.
    std::vector<std::uint8_t> const* snapshot = engine.hashed_snapshot(3);
    ASSERT_NE(snapshot, nullptr);
    StandInGame check;
    check.load(*snapshot);
    EXPECT_EQ(check.frame, 3u);
    // The state before frame 3 is the one frame 2 left behind, hence index 2 and not 3.
    EXPECT_EQ(check.value, game.after[2]);
    EXPECT_EQ(engine.hash_at(3), hash_bytes(snapshot->data(), snapshot->size()));
}

TEST(Rollback, NothingIsHashedWithIntervalZero) {
    StandInGame good;
    StandInGame bad;
    bad.flip_frame = 3;
    Rollback a(good, config(0, 8, 0));
    Rollback b(bad, config(0, 8, 0));
    give_remote(a, 0, std::vector<std::uint16_t>(50, 0));
    give_remote(b, 0, std::vector<std::uint16_t>(50, 0));
    tick_n(a, 40);
    tick_n(b, 40);
    // With hashing off, a peer's hash is not stored either, so it can neither pile up nor be
    // compared.
    a.add_remote_hash(0, 1);
    EXPECT_TRUE(a.local_hashes.empty());
    EXPECT_TRUE(a.remote_hashes.empty());
    EXPECT_EQ(a.desync_frame, kNoFrame);
    // The two games really did diverge, so the missing desync comes from the interval of zero and
    // not from equal states.
    EXPECT_NE(good.value, bad.value);
}

TEST(Rollback, PeerHashWaitsAndOnlyTheFirstDifferenceIsRecorded) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 60));
    // Both frames lie ahead of the engine. Their hashes are kept and compared only once the local
    // hash of the same frame exists.
    engine.add_remote_hash(120, 0x1234);
    engine.add_remote_hash(180, 0x5678);
    EXPECT_EQ(engine.remote_hash_at(120), 0x1234u);
    EXPECT_EQ(engine.hashes_compared, 0u);
    give_remote(engine, 0, std::vector<std::uint16_t>(128, 0));
    tick_n(engine, 121);
    // Only frame 120 has a hash from both sides: 0 and 60 have no peer value yet, and 180 has not
    // been reached.
    EXPECT_EQ(engine.hashes_compared, 1u);
    EXPECT_EQ(engine.desync_frame, 120u);
    // The tick that found the difference still ran frame 120 and returned true, as tick_n asserts.
    // From then on the engine refuses to advance.
    EXPECT_FALSE(engine.tick(0));
    EXPECT_EQ(engine.frame, 121u);
    // The same value again changes nothing; a matching hash is counted, not a desync.
    engine.add_remote_hash(120, 0x1234);
    EXPECT_EQ(engine.hashes_compared, 1u);
    engine.add_remote_hash(0, engine.hash_at(0));
    EXPECT_EQ(engine.hashes_compared, 2u);
    EXPECT_EQ(engine.desync_frame, 120u);
}

TEST(Rollback, FrameAdvantage) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 0));
    engine.frame = 100;
    // No frame count has come from the peer yet, so there is nothing to compare with and the
    // advantage is zero.
    EXPECT_EQ(engine.frame_advantage(5), 0);
    engine.remote_frame = 90;
    // Half the argument is added to the peer's count before subtracting: 100 - (90 + 5 / 2) = 100
    // - 92 = 8.
    EXPECT_EQ(engine.frame_advantage(5), 8);
    EXPECT_EQ(engine.frame_advantage(-5), 12);  // r / 2 rounds toward zero
    EXPECT_EQ(engine.frame_advantage(0), 10);
    // A peer-supplied count near the top of the range wraps instead of overflowing.
    engine.remote_frame = 0xFFFFFFFE;
    // As a signed value the count is -2, and adding 2 gives 0, so the result is 100.
    EXPECT_EQ(engine.frame_advantage(4), 100 - (-2 + 2));
    engine.remote_frame = 0x7FFFFFFF;
    EXPECT_EQ(engine.frame_advantage(2), static_cast<int>(100u - 0x80000000u));
}

TEST(Rollback, KeepsOnlyTheNewestThreeHashedSnapshots) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 2));
    give_remote(engine, 0, std::vector<std::uint16_t>(20, 0));
    tick_n(engine, 9);  // hashes 0, 2, 4, 6, 8
    EXPECT_EQ(engine.hashed_snapshot(0), nullptr);
    EXPECT_EQ(engine.hashed_snapshot(2), nullptr);
    // Frame 5 is not a hash point at this interval, so it never had a hashed snapshot, unlike 0
    // and 2, whose snapshots were dropped.
    EXPECT_EQ(engine.hashed_snapshot(5), nullptr);
    for (std::uint32_t f : {4u, 6u, 8u}) {
        ASSERT_NE(engine.hashed_snapshot(f), nullptr) << f;
        StandInGame check;
        // Loading the bytes shows that each kept entry holds the state of its own frame, not just
        // the right key.
        check.load(*engine.hashed_snapshot(f));
        EXPECT_EQ(check.frame, f);
    }
    EXPECT_EQ(engine.hashed_snapshots.size(), 3u);
}

TEST(Rollback, SetRemoteAckIsCutAndNeverDecreases) {
    StandInGame game;
    Rollback engine(game, config(2, 8, 0));
    // A delay of 2 puts two words in the local list, so the acknowledgement is cut to 2.
    // message_from() uses it as an offset into that list, where 100 would point past the end.
    engine.set_remote_ack(100);
    EXPECT_EQ(engine.remote_ack, 2u);
    tick_n(engine, 3);
    engine.set_remote_ack(4);
    EXPECT_EQ(engine.remote_ack, 4u);
    // Messages can arrive out of order. An older, smaller acknowledgement must not move the resend
    // point back.
    engine.set_remote_ack(1);
    EXPECT_EQ(engine.remote_ack, 4u);
}

TEST(Rollback, RemoteInputsFarAheadAreDropped) {
    StandInGame game;
    Rollback engine(game, config(0, 8, 0));
    // Accepted below frame + 2 x 4 + max_prediction + 120 = 136 at frame 0.
    std::vector<std::uint16_t> const many(1000, 3);
    // The limit keeps a peer from growing the list without bound: of 1000 words, the first 136 are
    // taken.
    engine.add_remote_inputs(0, many.data(), many.size());
    EXPECT_EQ(engine.remote_inputs.size(), 136u);
    tick_n(engine, 10);
    // Ten frames later the limit has moved from 136 to 146. The same batch is skipped up to the
    // known end and adds just ten words.
    engine.add_remote_inputs(0, many.data(), many.size());
    EXPECT_EQ(engine.remote_inputs.size(), 146u);
    // A first frame near the top of the range is a gap, not a wrap.
    engine.add_remote_inputs(0xFFFFFFFF, many.data(), 5);
    EXPECT_EQ(engine.remote_inputs.size(), 146u);
}

TEST(Rollback, RemoteHashesOutsideTheWindowAreIgnored) {
    StandInGame game;
    Rollback ahead(game, config(0, 8, 10));
    // Ahead: only frames below next_hash_frame + 32 intervals are kept.
    ahead.add_remote_hash(310, 1);
    ahead.add_remote_hash(320, 2);
    ahead.add_remote_hash(0xFFFFFFF0, 3);
    // next_hash_frame is still 0, so the limit is 0 + 32 x 10 = 320: 310 is kept, while 320 is
    // already outside.
    EXPECT_EQ(ahead.remote_hashes.size(), 1u);
    EXPECT_EQ(ahead.remote_hash_at(310), 1u);

    // Behind: hashes more than 32 intervals old are erased and refused.
    StandInGame other;
    Rollback engine(other, config(0, 8, 10));
    std::vector<std::uint16_t> const pads(500, 0);
    for (int i = 0; i < 400; ++i) {
        // One word is appended per round, exactly the one the next frame needs, so nothing is
        // predicted and each hash point is confirmed by its own tick.
        engine.add_remote_inputs(static_cast<std::uint32_t>(engine.remote_inputs.size()),
                                 pads.data(), 1);
        ASSERT_TRUE(engine.tick(0)) << i;
        engine.add_remote_hash(engine.frame - 1, engine.hash_at(engine.frame - 1));
    }
    ASSERT_EQ(engine.next_hash_frame, 400u);
    // The window starts at 400 - 32 x 10 = 80, which leaves the points 80, 90 and so on up to 390:
    // 32 entries.
    EXPECT_EQ(engine.local_hashes.begin()->first, 80u);
    EXPECT_EQ(engine.local_hashes.size(), 32u);
    EXPECT_EQ(engine.remote_hashes.begin()->first, 80u);
    engine.add_remote_hash(70, 5);
    EXPECT_EQ(engine.remote_hash_at(70), 0u);
    EXPECT_EQ(engine.desync_frame, kNoFrame);
    // Frames 0 to 390 in steps of ten make 40 comparisons. Erasing old entries does not lower this
    // count, and the refused hash for frame 70 does not raise it.
    EXPECT_EQ(engine.hashes_compared, 40u);
}

TEST(Rollback, ABitFlippedOnOneSideIsFoundAtTheNextHashPointAfterIt) {
    StandInGame good;
    StandInGame bad;
    bad.flip_frame = 130;
    Rollback a(good, config(0, 8, 60));
    Rollback b(bad, config(0, 8, 60, 1));
    std::vector<std::uint16_t> const pads(400, 0);
    for (int i = 0; i < 300; ++i) {
        // The full list is offered every round. Each engine takes what its window allows and skips
        // what it has, so the rest enters as the frames advance.
        a.add_remote_inputs(0, pads.data(), 400);
        b.add_remote_inputs(0, pads.data(), 400);
        // Hashes cross before the ticks, so a peer's value comes from an earlier round. A
        // difference can therefore be found here, and the tick below is then refused.
        for (auto const& [f, h] : a.local_hashes) b.add_remote_hash(f, h);
        for (auto const& [f, h] : b.local_hashes) a.add_remote_hash(f, h);
        bool const ran_a = a.tick(0);
        bool const ran_b = b.tick(0);
        // A refused tick is acceptable only once a desync has been recorded; any earlier refusal
        // would be an unexpected stall.
        if (a.desync_frame == kNoFrame) {
            EXPECT_TRUE(ran_a) << i;
        }
        if (b.desync_frame == kNoFrame) {
            EXPECT_TRUE(ran_b) << i;
        }
    }
    EXPECT_EQ(a.desync_frame, 180u);
    EXPECT_EQ(b.desync_frame, 180u);
    // Hash point 120 comes before the flip at 130, so both sides still agree there. The next
    // point, 180, is the first that can show it.
    EXPECT_EQ(a.hash_at(120), b.hash_at(120));
    std::uint32_t const stopped = a.frame;
    EXPECT_FALSE(a.tick(0));
    EXPECT_EQ(a.frame, stopped);
    EXPECT_LT(stopped, 200u);
}

// Two engines over an in-memory link that loses, duplicates, delays and so
// reorders messages. Each message carries the sender's inputs from what the
// peer acknowledged, its acknowledgement, its frame count and its hashes.
struct Message {
    // The frame number of pads[0]; the following words belong to consecutive frames.
    std::uint32_t first = 0;
    std::vector<std::uint16_t> pads;
    // The number of input words received so far, which is also the first frame the sender of this
    // message still needs.
    std::uint32_t ack = 0;
    std::uint32_t frame = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> hashes;
    // The round from which the message may be delivered. Link::send sets it for each copy.
    int due = 0;
};

// One direction of the connection. Its own generator makes the losses and delays of a run repeat
// for the same seed.
struct Link {
    std::mt19937 random;
    double loss = 0;
    std::deque<Message> in_flight;

    void send(Message message, int now) {
        std::uniform_real_distribution<double> chance(0, 1);
        std::uniform_int_distribution<int> delay(1, 10);
        int copies = chance(random) < 0.1 ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            // Each copy is lost or kept separately, so a duplicated message may still arrive once.
            if (chance(random) < loss) continue;
            // The delay is drawn per copy, which is what reorders messages: one sent in round 5
            // with delay 9 arrives in round 14, after one sent in round 6 with delay 1.
            message.due = now + delay(random);
            in_flight.push_back(message);
        }
    }

    void deliver(Rollback& to, int now) {
        for (auto it = in_flight.begin(); it != in_flight.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            to.add_remote_inputs(it->first, it->pads.data(), it->pads.size());
            to.set_remote_ack(it->ack);
            // The first count is taken as it is, and later ones only if larger, so a message that
            // arrives late cannot set the peer's frame back.
            if (to.remote_frame == kNoFrame || it->frame > to.remote_frame)
                to.remote_frame = it->frame;
            for (auto const& [f, h] : it->hashes) to.add_remote_hash(f, h);
            // erase returns the element after the removed one, so the loop must not advance the
            // iterator again on this path.
            it = in_flight.erase(it);
        }
    }
};

Message message_from(Rollback const& engine) {
    Message m;
    // Starting at the peer's acknowledgement repeats every unacknowledged word in each message, so
    // a loss is repaired without a separate resend request.
    m.first = engine.remote_ack;
    std::size_t const end = std::min<std::size_t>(engine.local_inputs.size(), m.first + 100);
    // This needs first to be no larger than the list, which the cut in set_remote_ack ensures. If
    // everything is acknowledged, the range is empty.
    m.pads.assign(engine.local_inputs.begin() + m.first, engine.local_inputs.begin() + end);
    m.ack = static_cast<std::uint32_t>(engine.remote_inputs.size());
    m.frame = engine.frame;
    // The hashes are ordered by frame, so walking from the back takes up to four of the newest.
    // Repeating them over several messages covers lost ones.
    auto it = engine.local_hashes.rbegin();
    for (int k = 0; k < 4 && it != engine.local_hashes.rend(); ++k, ++it) m.hashes.push_back(*it);
    return m;
}

TEST(Rollback, TwoEnginesConvergeOverALossyLink) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // The loss rate runs from 0 to 0.3 with the seed: seed 7 loses nothing, seed 3 loses 15
        // percent and seed 6 loses 30 percent.
        double const loss = 0.3 * static_cast<double>(seed % 7) / 6.0;
        // The joiner gets 2 minus this value, so the seeds cover the delay pairs 0 and 2, 1 and 1,
        // and 2 and 0.
        int const delay = static_cast<int>(seed % 3);
        StandInGame host_game;
        StandInGame join_game;
        host_game.keep_log = false;
        join_game.keep_log = false;
        Rollback host(host_game, config(delay, 8, 20));
        Rollback join(join_game, config(2 - delay, 8, 20, 1));
        Link to_join{std::mt19937(seed * 2), loss, {}};
        Link to_host{std::mt19937(seed * 2 + 1), loss, {}};
        std::uniform_int_distribution<int> pad(0, 0xFFF);
        for (int now = 0; now < 400; ++now) {
            // Each round delivers, ticks and then sends. With a delay of at least one round, no
            // engine sees a message sent in the same round.
            to_host.deliver(host, now);
            to_join.deliver(join, now);
            (void)host.tick(static_cast<std::uint16_t>(pad(random)));  // a stall is allowed
            (void)join.tick(static_cast<std::uint16_t>(pad(random)));
            to_join.send(message_from(host), now);
            to_host.send(message_from(join), now);
        }
        EXPECT_EQ(host.desync_frame, kNoFrame);
        EXPECT_EQ(join.desync_frame, kNoFrame);
        // At least one comparison must have happened, or the missing desync above would prove
        // nothing.
        EXPECT_GT(host.hashes_compared, 0u);
        // A lockstep run with the final inputs and no rollback.
        std::uint32_t const confirmed = std::min(host.confirmed(), join.confirmed());
        // Only confirmed frames are compared below, so a pair that stalled early would pass with
        // hardly any checks without this minimum.
        EXPECT_GT(confirmed, 150u);
        std::uint64_t value = 0;
        for (std::uint32_t f = 0; f < confirmed; ++f) {
            ASSERT_EQ(host.remote_inputs[f], join.local_inputs[f]) << f;
            ASSERT_EQ(join.remote_inputs[f], host.local_inputs[f]) << f;
            // The expected value is built from the inputs alone, one frame on the last, with the
            // host's pad first because it is player 0.
            value = StandInGame::mix(value, host.local_inputs[f], join.local_inputs[f], f);
            // For a frame that was run again, the recorded value must be that of the corrected
            // run, not of the first run with a wrong prediction.
            ASSERT_EQ(host_game.after[f], value) << "host frame " << f;
            ASSERT_EQ(join_game.after[f], value) << "joiner frame " << f;
        }
    }
}

}  // namespace
