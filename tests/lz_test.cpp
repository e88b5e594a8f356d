// The LZ4 block compressor: exact blocks for small inputs, round trips of
// large ones, and a decoder that refuses every malformed block.
#include "runtime/lz.h"

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compress(Bytes const& input) {
    Bytes out;
    quarvel::lz::compress(input.data(), input.size(), out);
    return out;
}

// Decodes into a buffer of exactly `size` bytes (so the sanitizer sees any
// write past it) from a copy of exactly the block's length.
bool decode(Bytes const& block, std::size_t size, Bytes* result = nullptr) {
    Bytes const exact_block(block);
    Bytes out(size);
    bool const ok =
        quarvel::lz::decompress(exact_block.data(), exact_block.size(), out.data(), out.size());
    if (result) *result = std::move(out);
    return ok;
}

Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (Bytes const& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(std::string const& s) { return Bytes(s.begin(), s.end()); }

Bytes counting(std::size_t count) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i);
    return out;
}

struct BlockCase {
    char const* name;
    Bytes input;
    Bytes block;
};

TEST(Lz, SmallInputsCompressToTheExpectedBlocks) {
    BlockCase const cases[] = {
        {"empty input", {}, {0x00}},
        {"one byte", {0x42}, {0x10, 0x42}},
        {"15 bytes stay literal", counting(15), concat({{0xF0, 0x00}, counting(15)})},
        {"15 equal bytes stay literal under 16", repeat(7, 15),
         concat({{0xF0, 0x00}, repeat(7, 15)})},
        {"16 bytes without a repeat", counting(16), concat({{0xF0, 0x01}, counting(16)})},
        {"100 equal bytes", repeat(0x5A, 100), {0x1F, 0x5A, 0x01, 0x00, 0x50, 0x00}},
        {"16 equal bytes", repeat(0xC3, 16), {0x1B, 0xC3, 0x01, 0x00, 0x00}},
        {"abcd five times", text("abcdabcdabcdabcdabcd"),
         concat({{0x4C}, text("abcd"), {0x04, 0x00, 0x00}})},
        // 19 equal bytes: the match length 18 is the largest that fits the token
        // alone; 20 needs a continuation byte of 0.
        {"19 equal bytes", repeat(1, 19), {0x1E, 0x01, 0x01, 0x00, 0x00}},
        {"20 equal bytes", repeat(1, 20), {0x1F, 0x01, 0x01, 0x00, 0x00, 0x00}},
        // Match length 4 + 15 + 255 = 274 needs two continuation bytes 255, 0.
        {"275 equal bytes", repeat(9, 275), {0x1F, 0x09, 0x01, 0x00, 0xFF, 0x00, 0x00}},
    };
    for (BlockCase const& c : cases) {
        EXPECT_EQ(compress(c.input), c.block) << c.name;
        Bytes back;
        EXPECT_TRUE(decode(c.block, c.input.size(), &back)) << c.name;
        EXPECT_EQ(back, c.input) << c.name;
    }
}

TEST(Lz, LongLiteralRunsUseContinuationBytes) {
    // 16 + 255 + 15 = 286 literals: 15 in the token, then 255 and 16 more.
    std::mt19937 rng(7);
    Bytes input(286);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    Bytes const block = compress(input);
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(block[0], 0xF0);
    EXPECT_EQ(block[1], 0xFF);
    EXPECT_EQ(block[2], 0x10);
    EXPECT_EQ(Bytes(block.begin() + 3, block.end()), input);
}

TEST(Lz, MatchesNeverReachFartherThan65535Bytes) {
    // The same 64 random bytes before and after 70,000 zeros: the zeros become
    // one match, and the second copy, 70,064 bytes after the first, must stay
    // literal, since no offset can reach it.
    std::mt19937 rng(11);
    Bytes head(64);
    for (auto& b : head) b = static_cast<std::uint8_t>(rng());
    Bytes const input = concat({head, Bytes(70000, 0), head});
    Bytes const block = compress(input);
    // The block closes with the second copy as a 64-byte literal run.
    Bytes const tail = concat({{0xF0, 64 - 15}, head});
    ASSERT_GT(block.size(), tail.size());
    EXPECT_EQ(Bytes(block.end() - static_cast<std::ptrdiff_t>(tail.size()), block.end()), tail);
    Bytes back;
    ASSERT_TRUE(decode(block, input.size(), &back));
    EXPECT_EQ(back, input);
}

Bytes state_like(std::size_t size, std::uint32_t seed) {
    // Mostly zeros, with scattered changed words and a few noisy stretches.
    std::mt19937 rng(seed);
    Bytes out(size, 0);
    for (std::size_t i = 0; i < size / 64; ++i)
        out[rng() % size] = static_cast<std::uint8_t>(rng());
    for (int stretch = 0; stretch < 8; ++stretch) {
        std::size_t const at = rng() % (size - 4096);
        for (std::size_t i = 0; i < 4096; ++i) out[at + i] = static_cast<std::uint8_t>(rng());
    }
    return out;
}

TEST(Lz, BuffersRoundTrip) {
    std::mt19937 rng(3);
    auto random = [&](std::size_t n) {
        Bytes out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(rng());
        return out;
    };
    auto periodic = [](std::size_t n, std::size_t period) {
        Bytes out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>((i % period) * 37 + 1);
        return out;
    };
    auto low_entropy = [&](std::size_t n) {
        Bytes out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(rng() % 3);
        return out;
    };
    struct Case {
        std::string name;
        Bytes input;
    };
    std::vector<Case> cases;
    for (std::size_t n :
         {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 19u, 20u, 31u, 63u, 64u, 65u, 255u, 256u, 1000u})
        cases.push_back({"random " + std::to_string(n), random(n)});
    for (std::size_t n = 12; n < 40; ++n)
        cases.push_back({"zeros " + std::to_string(n), Bytes(n, 0)});
    for (std::size_t period : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 17u, 100u, 4099u, 65535u, 65536u})
        cases.push_back({"period " + std::to_string(period), periodic(300000, period)});
    cases.push_back({"random 3 MiB", random(3 << 20)});
    cases.push_back({"zeros 4 MiB", Bytes(4 << 20, 0)});
    cases.push_back({"state-like 1 MiB", state_like(1 << 20, 1)});
    cases.push_back({"state-like odd size", state_like(955'001, 2)});
    cases.push_back({"low entropy 1 MiB", low_entropy(1 << 20)});
    cases.push_back({"random then zeros", concat({random(100000), Bytes(100000, 0), random(7)})});
    for (Case const& c : cases) {
        Bytes const block = compress(c.input);
        Bytes back;
        ASSERT_TRUE(decode(block, c.input.size(), &back)) << c.name;
        ASSERT_EQ(back, c.input) << c.name;
    }
}

// The state reader's bound counts on it: no input, however little it
// compresses, makes a block longer than max_block_bytes of its length.
TEST(Lz, NoBlockIsLongerThanItsBound) {
    std::mt19937 rng(11);
    for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 269u, 270u, 65'536u, 1'508'071u}) {
        Bytes input(n);
        for (auto& b : input) b = static_cast<std::uint8_t>(rng());
        Bytes const block = compress(input);
        EXPECT_LE(block.size(), quarvel::lz::max_block_bytes(n)) << n;
        // Random bytes hardly shrink, so the bound is not far above the worst case.
        EXPECT_GE(block.size() + 16, n) << n;
    }
}

TEST(Lz, MostlyZeroStateCompressesWell) {
    Bytes const input = state_like(1 << 20, 5);
    // 32 KiB of noise plus ~16k scattered bytes cannot shrink much below 80 KiB,
    // but the zeros around them must cost next to nothing.
    EXPECT_LT(compress(input).size(), 160u * 1024);
}

TEST(Lz, SameInputGivesTheSameBlockAndThreadsDoNotInterfere) {
    Bytes const a = state_like(1 << 20, 8);
    Bytes const b = state_like(1 << 20, 9);
    Bytes const first = compress(a);
    compress(b);  // leaves the thread's table full of other positions
    EXPECT_EQ(compress(a), first);

    Bytes const expected_b = compress(b);
    std::vector<Bytes> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) results[t] = compress(t % 2 == 0 ? a : b);
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(results[t], t % 2 == 0 ? first : expected_b) << "thread " << t;
}

TEST(Lz, CompressEmptiesTheOutputFirst) {
    Bytes out(1000, 0xEE);
    quarvel::lz::compress(nullptr, 0, out);
    EXPECT_EQ(out, Bytes{0x00});
}

struct BadBlock {
    char const* name;
    Bytes block;
    std::size_t size;
};

TEST(Lz, DecoderRefusesMalformedBlocks) {
    BadBlock const cases[] = {
        {"literal run longer than the block", {0x30, 'a', 'b'}, 3},
        {"literal run overflowing the output", {0x30, 'a', 'b', 'c'}, 2},
        {"match overflowing the output", {0x10, 'a', 0x01, 0x00}, 4},
        {"offset 0", {0x10, 'a', 0x00, 0x00, 0x00}, 5},
        {"offset reaching before the output", {0x10, 'a', 0x02, 0x00, 0x00}, 5},
        {"offset on an empty output", {0x00, 0x01, 0x00}, 4},
        {"block ending one byte after a literal run", {0x10, 'a', 0x01}, 5},
        {"block ending inside a literal length", {0xF0, 0xFF}, 300},
        {"block ending before a literal length", {0xF0}, 15},
        {"block ending inside a match length", {0x1F, 'a', 0x01, 0x00, 0xFF}, 300},
        {"block ending before a match length", {0x1F, 'a', 0x01, 0x00}, 20},
        {"fewer bytes than the size", {0x20, 'a', 'b'}, 3},
        {"more bytes than the size", {0x1F, 'a', 0x01, 0x00, 0x00}, 19},
        {"empty block for a non-empty output", {}, 1},
    };
    for (BadBlock const& c : cases) EXPECT_FALSE(decode(c.block, c.size)) << c.name;
}

TEST(Lz, DecoderAcceptsTheLooseBlockEnding) {
    // A block may end right after a match, and an empty block decodes to nothing.
    Bytes back;
    EXPECT_TRUE(decode({0x1F, 'a', 0x01, 0x00, 0x00}, 20, &back));
    EXPECT_EQ(back, repeat('a', 20));
    EXPECT_TRUE(decode({}, 0));
    EXPECT_TRUE(quarvel::lz::decompress(nullptr, 0, nullptr, 0));
}

TEST(Lz, OverlappingMatchesRepeatTheirPeriod) {
    struct Case {
        char const* name;
        Bytes block;
        Bytes expected;
    };
    Case const cases[] = {
        {"period 3 over 11 bytes", {0x37, 'x', 'y', 'z', 0x03, 0x00}, text("xyzxyzxyzxyzxy")},
        {"period 2 then literal", {0x22, 'a', 'b', 0x02, 0x00, 0x10, '!'}, text("abababab!")},
        {"offset equal to length", {0x40, 'q', 'r', 's', 't', 0x04, 0x00}, text("qrstqrst")},
    };
    for (Case const& c : cases) {
        Bytes back;
        EXPECT_TRUE(decode(c.block, c.expected.size(), &back)) << c.name;
        EXPECT_EQ(back, c.expected) << c.name;
    }
}

TEST(Lz, EveryTruncatedBlockIsRefused) {
    std::mt19937 rng(21);
    auto random = [&](std::size_t n) {
        Bytes out(n);
        for (auto& b : out) b = static_cast<std::uint8_t>(rng());
        return out;
    };
    Bytes const input = concat({random(300), Bytes(2000, 0), random(50), Bytes(3000, 0)});
    Bytes const block = compress(input);
    ASSERT_EQ(block.back(), 0x00) << "the input should end in a match";
    for (std::size_t cut = 0; cut < block.size(); ++cut) {
        Bytes const prefix(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
        // Dropping only the empty closing run still decodes everything.
        bool const expected = cut == block.size() - 1;
        EXPECT_EQ(decode(prefix, input.size()), expected) << "cut at " << cut;
    }
}

TEST(Lz, CorruptedBlocksNeverEscapeTheirBuffers) {
    // Random damage: any result is allowed except touching memory outside the
    // two buffers, which the sanitizer reports.
    std::mt19937 rng(33);
    Bytes const input = state_like(20000, 6);
    Bytes const block = compress(input);
    for (int round = 0; round < 2000; ++round) {
        Bytes damaged = block;
        for (int k = 0; k < 3; ++k)
            damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
        (void)decode(damaged, input.size());  // Only the absence of a fault is checked.
        (void)decode(damaged, rng() % 100);
    }
}

}  // namespace
