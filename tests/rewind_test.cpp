// The rewind buffer over state images: the chain of differences, stepping
// back, the snapshot cap and the byte budget.
#include "runtime/rewind.h"

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using quarvel::RewindBuffer;

// 955,111 is 59,694 x 16 + 7, so full-size images also leave seven bytes past the last 16-byte
// block.
constexpr std::size_t kSize = 955'111;

// The image a machine would serialize at `frame`: a fixed base with a few
// hundred bytes that depend on the frame, as consecutive frames differ.
Bytes image_at(std::uint64_t frame) {
    Bytes image(kSize);
    // The seed is constant, so all frames share one base: every 64th byte is drawn and the rest
    // stay zero.
    std::mt19937 base(1);
    for (std::size_t k = 0; k < kSize; k += 64) image[k] = static_cast<std::uint8_t>(base());
    // This seed depends on the frame alone. A test can therefore rebuild the expected image later
    // with image_at() instead of keeping a copy of what it pushed.
    std::mt19937 rng(static_cast<unsigned>(frame) + 100);
    // Positions may repeat or hit the last byte, so at most 300 bytes change here. The tail byte
    // is set afterwards so that the frame number wins there.
    for (int k = 0; k < 300; ++k) image[rng() % kSize] = static_cast<std::uint8_t>(rng());
    image[kSize - 1] =
        static_cast<std::uint8_t>(frame);  // the tail byte goes through the narrow path
    return image;
}

void push(RewindBuffer& buffer, std::uint64_t frame) {
    // The image is destroyed on return, so the later comparisons of current() with a fresh
    // image_at() also check that the buffer does not depend on the caller's storage.
    Bytes const image = image_at(frame);
    buffer.push_image(image.data(), image.size(), frame);
}

// The two answers of step_back_image: its return value and the flag passed as its second argument.
// They are independent: with a single stored state, result is false while restore is true.
struct Step {
    bool result;
    bool restore;
};

Step step(RewindBuffer& buffer, std::uint64_t machine_frame) {
    // Both flags start as false, so restore has a defined value even if the call does not write
    // it.
    Step s{};
    s.result = buffer.step_back_image(machine_frame, s.restore);
    return s;
}

TEST(Rewind, NewOrClearedBufferHasNothing) {
    RewindBuffer buffer;
    Step s = step(buffer, 0);
    EXPECT_FALSE(s.result);
    EXPECT_FALSE(s.restore);
    push(buffer, 4);
    push(buffer, 6);
    // The pushes come before the loop, so clear(false) empties a filled buffer and clear(true)
    // then runs on an already empty one.
    for (bool release : {false, true}) {
        buffer.clear(release);
        s = step(buffer, 6);
        EXPECT_FALSE(s.result) << release;
        EXPECT_FALSE(s.restore) << release;
        EXPECT_EQ(buffer.delta_count(), 0u);
        EXPECT_EQ(buffer.current_frame(), 0u);
    }
}

TEST(Rewind, OnePushRestoresThatStateAndReportsFalse) {
    RewindBuffer buffer;
    push(buffer, 8);
    Step const s = step(buffer, 8);
    EXPECT_FALSE(s.result);
    EXPECT_TRUE(s.restore);
    EXPECT_EQ(buffer.current(), image_at(8));
}

TEST(Rewind, StepsBackThroughThePushes) {
    RewindBuffer buffer;
    // Three pushes are held as the full state of frame 14 plus two differences, leading back to 12
    // and then 10.
    for (std::uint64_t f : {10, 12, 14}) push(buffer, f);
    EXPECT_EQ(buffer.delta_count(), 2u);
    EXPECT_EQ(buffer.oldest_frame(), 10u);

    struct Expect {
        bool result;
        std::uint64_t frame;
    };
    std::uint64_t machine = 14;
    // The third step has nothing older to go to: it returns false but still asks for frame 10 to
    // be restored.
    for (Expect const e : {Expect{true, 12}, Expect{true, 10}, Expect{false, 10}}) {
        Step const s = step(buffer, machine);
        EXPECT_EQ(s.result, e.result) << "to frame " << e.frame;
        EXPECT_TRUE(s.restore);
        EXPECT_EQ(buffer.current_frame(), e.frame);
        EXPECT_EQ(buffer.current(), image_at(e.frame)) << "to frame " << e.frame;
        // The machine loads the restored state, so its counter moves back with it before the next
        // step.
        machine = e.frame;
    }
}

TEST(Rewind, AMachineThatRanOnReturnsToTheLatestSnapshotFirst) {
    RewindBuffer buffer;
    for (std::uint64_t f : {10, 12, 14}) push(buffer, f);
    // Frame 15 lies past the newest snapshot, 14. The first step returns to 14 and uses up no
    // difference, so the count stays at two.
    Step s = step(buffer, 15);
    EXPECT_TRUE(s.result);
    EXPECT_TRUE(s.restore);
    EXPECT_EQ(buffer.current_frame(), 14u);
    EXPECT_EQ(buffer.current(), image_at(14));
    EXPECT_EQ(buffer.delta_count(), 2u);
    // The machine now stands at the restored state, whatever its counter says.
    s = step(buffer, 15);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(buffer.current(), image_at(12));
}

TEST(Rewind, APushAfterSteppingBackContinuesFromTheRestoredState) {
    RewindBuffer buffer;
    for (std::uint64_t f : {10, 12, 14}) push(buffer, f);
    (void)step(buffer, 14);  // to 12: the results are checked elsewhere
    (void)step(buffer, 12);  // to 10
    // Frames 12 and 14 were undone, so the new chain is 11 over 10: one difference, with 10 still
    // the oldest.
    push(buffer, 11);
    EXPECT_EQ(buffer.delta_count(), 1u);
    EXPECT_EQ(buffer.oldest_frame(), 10u);
    Step const s = step(buffer, 11);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(buffer.current(), image_at(10));
}

TEST(Rewind, TheCapCountsTheFullState) {
    RewindBuffer buffer;
    buffer.set_max_snapshots(3);
    // With a cap of three, the full state of 10 and the differences to 8 and 6 remain; 2 and 4 are
    // dropped.
    for (std::uint64_t f : {2, 4, 6, 8, 10}) push(buffer, f);
    EXPECT_EQ(buffer.delta_count(), 2u);
    EXPECT_EQ(buffer.oldest_frame(), 6u);
    EXPECT_TRUE(step(buffer, 10).result);
    EXPECT_TRUE(step(buffer, 8).result);
    EXPECT_EQ(buffer.current(), image_at(6));
    EXPECT_FALSE(step(buffer, 6).result);
}

TEST(Rewind, ACapOfZeroActsAsOne) {
    RewindBuffer buffer;
    buffer.set_max_snapshots(0);
    EXPECT_EQ(buffer.max_snapshots(), 1u);
    for (std::uint64_t f : {1, 2, 3}) push(buffer, f);
    EXPECT_EQ(buffer.delta_count(), 0u);
    EXPECT_EQ(buffer.oldest_frame(), 3u);
}

TEST(Rewind, LoweringTheCapTrimsTheOldest) {
    RewindBuffer buffer;
    for (std::uint64_t f = 0; f < 10; ++f) push(buffer, f);
    EXPECT_EQ(buffer.delta_count(), 9u);
    // The new cap applies at once, without waiting for a push: the full state of 9 stays, with the
    // differences to 8, 7 and 6.
    buffer.set_max_snapshots(4);
    EXPECT_EQ(buffer.delta_count(), 3u);
    EXPECT_EQ(buffer.oldest_frame(), 6u);
}

TEST(Rewind, TheByteBudgetHolds) {
    RewindBuffer buffer;
    push(buffer, 0);
    push(buffer, 1);
    // One difference exists here. Taking off its fixed overhead gives a floor that memory() must
    // still exceed after the loop.
    std::uint64_t const work =
        buffer.memory() - buffer.delta_count() * RewindBuffer::kDeltaOverhead;
    // Room for the work buffers and a few Deltas, not for all of them.
    std::uint64_t const budget = buffer.memory() + 20'000;
    buffer.set_budget(budget);
    std::size_t most = 0;
    for (std::uint64_t f = 2; f < 60; ++f) {
        push(buffer, f);
        EXPECT_LE(buffer.memory(), budget) << "after frame " << f;
        EXPECT_GE(buffer.delta_count(), 1u) << "after frame " << f;
        most = std::max(most, buffer.delta_count());
    }
    // The loop makes 58 pushes on top of one difference, so without trimming the count would reach
    // 59. Staying below 58 shows that the budget dropped some.
    EXPECT_LT(most, 58u);
    EXPECT_GT(buffer.memory(), work);
    // Every state the budget kept can still be reached, newest to oldest.
    std::uint64_t const oldest = buffer.oldest_frame();
    std::uint64_t machine = 59;
    // The loop stops at the first false result, which must come exactly at the oldest frame noted
    // before stepping.
    while (step(buffer, machine).result) {
        EXPECT_EQ(buffer.current(), image_at(buffer.current_frame()));
        machine = buffer.current_frame();
    }
    EXPECT_EQ(buffer.current_frame(), oldest);
}

TEST(Rewind, ABudgetBelowTheWorkBuffersKeepsNoDelta) {
    RewindBuffer buffer;
    buffer.set_budget(1000);
    for (std::uint64_t f : {1, 2, 3}) push(buffer, f);
    EXPECT_EQ(buffer.delta_count(), 0u);
    // The budget cannot shrink the work buffers: two images take 1,910,222 bytes, far above 1000,
    // so only the differences are given up.
    EXPECT_GE(buffer.memory(), 2 * kSize);
}

TEST(Rewind, MemoryAfterClear) {
    RewindBuffer buffer;
    for (std::uint64_t f : {1, 2, 3}) push(buffer, f);
    std::uint64_t const with_deltas = buffer.memory();
    buffer.clear(false);
    std::uint64_t const kept = buffer.memory();
    EXPECT_LT(kept, with_deltas);
    EXPECT_GE(kept, 2 * kSize);  // the two full-size work buffers keep their storage
    EXPECT_EQ(buffer.oldest_frame(), 0u);
    buffer.clear(true);
    EXPECT_EQ(buffer.memory(), 0u);
}

TEST(Rewind, AStateOfAnotherLengthStartsAFreshChain) {
    RewindBuffer buffer;
    for (std::uint64_t f : {1, 2, 3}) push(buffer, f);
    Bytes const other(1000, 7);
    // 1000 bytes cannot be differenced against 955,111, so the earlier states are dropped and this
    // one becomes both newest and oldest.
    buffer.push_image(other.data(), other.size(), 4);
    EXPECT_EQ(buffer.delta_count(), 0u);
    EXPECT_EQ(buffer.oldest_frame(), 4u);
    Step const s = step(buffer, 4);
    EXPECT_FALSE(s.result);
    EXPECT_EQ(buffer.current(), other);
}

TEST(Rewind, OddLengthsRoundTrip) {
    // Lengths around the 16-, 8- and 4-byte steps of the exclusive-or.
    for (std::size_t size : {1u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 29u, 31u, 100u}) {
        RewindBuffer buffer;
        Bytes a(size);
        Bytes b(size);
        for (std::size_t k = 0; k < size; ++k) {
            // The patterns first agree at k = 42, where both give 39. Up to length 31 every byte
            // therefore differs, and a tail byte left out of the difference would show.
            a[k] = static_cast<std::uint8_t>(k * 7 + 1);
            b[k] = static_cast<std::uint8_t>(k * 13 + 5);
        }
        buffer.push_image(a.data(), size, 1);
        buffer.push_image(b.data(), size, 2);
        EXPECT_TRUE(step(buffer, 2).result) << size;
        EXPECT_EQ(buffer.current(), a) << size;
    }
}

}  // namespace
