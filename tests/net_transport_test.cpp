// The test transports themselves: what the session tests rely on them to do.
#include "tests/support/net_transport.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarvel::net::Endpoint;
using quarvel::testing::loopback_endpoint;
using quarvel::testing::LossyOptions;
using quarvel::testing::LossyTransport;
using quarvel::testing::MemoryNet;

// Low byte first, so 300 becomes 2C 01. Two bytes hold numbers up to 65535, well above the counts
// used here.
std::vector<std::uint8_t> word(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
}

// Undoes word. A datagram of the wrong size gives a value that no two bytes can form, so it fails
// the comparison instead of passing as a number.
std::uint32_t number(std::vector<std::uint8_t> const& b) {
    return b.size() == 2 ? static_cast<std::uint32_t>(b[0] | b[1] << 8) : 0xFFFFFFFF;
}

TEST(MemoryNet, DeliversInOrderToTheNamedEndpointOnly) {
    MemoryNet net;
    Endpoint const a = loopback_endpoint(1);
    Endpoint const b = loopback_endpoint(2);
    auto ta = net.open(a);
    auto tb = net.open(b);
    for (std::uint32_t i = 0; i < 3; ++i) ta->send(b, word(i).data(), 2);
    ta->send(loopback_endpoint(3), word(9).data(), 2);  // nobody there
    Endpoint from;
    std::vector<std::uint8_t> data;
    EXPECT_FALSE(ta->receive(from, data));
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(tb->receive(from, data));
        EXPECT_EQ(number(data), i);
        EXPECT_TRUE(from == a);
    }
    EXPECT_FALSE(tb->receive(from, data));
    // Three datagrams to b and the one to nobody: the log counts what was sent, not what was
    // delivered.
    EXPECT_EQ(net.sent().size(), 4u);
    EXPECT_EQ(tb->describe(a), "127.0.0.1:1");
}

struct Arrivals {
    std::vector<std::uint32_t> arrived;  // numbers in arrival order
    std::vector<std::uint32_t> arrival_ms;
    std::uint64_t dropped = 0, duplicated = 0, reordered = 0;
};

// Runs on a pretend clock that moves 1 ms per pass, so results depend on the options alone and
// datagram n is sent at n ms. The 200 passes after the last send let delayed datagrams arrive.
Arrivals run(LossyOptions const& options, int count) {
    MemoryNet net;
    std::uint32_t now = 0;
    Endpoint const a = loopback_endpoint(1);
    Endpoint const b = loopback_endpoint(2);
    LossyTransport lossy(net.open(a), options, [&now] { return now; });
    auto tb = net.open(b);
    Arrivals r;
    Endpoint from;
    std::vector<std::uint8_t> data;
    for (int t = 0; t < count + 200; ++t) {
        if (t < count) lossy.send(b, word(static_cast<std::uint32_t>(t)).data(), 2);
        // Pumping between send and receive lets a datagram without delay arrive in the millisecond
        // it was sent.
        lossy.pump();
        while (tb->receive(from, data)) {
            r.arrived.push_back(number(data));
            r.arrival_ms.push_back(now);
        }
        ++now;
    }
    r.dropped = lossy.dropped;
    r.duplicated = lossy.duplicated;
    r.reordered = lossy.reordered;
    return r;
}

TEST(LossyTransport, PassesEverythingThroughWithoutFaults) {
    Arrivals const r = run({}, 100);
    ASSERT_EQ(r.arrived.size(), 100u);
    for (std::uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(r.arrived[i], i);
        EXPECT_EQ(r.arrival_ms[i], i);
    }
}

TEST(LossyTransport, LosesDuplicatesReordersAndDelaysAsSeeded) {
    LossyOptions options;
    options.seed = 7;
    options.loss = 0.15;
    options.duplicate = 0.1;
    options.reorder = 0.1;
    options.delay_min_ms = 5;
    options.delay_max_ms = 15;
    Arrivals const r = run(options, 2000);
    // A loss of 0.15 over 2000 datagrams averages 300, and the bounds leave 100 on either side.
    EXPECT_GT(r.dropped, 200u);
    EXPECT_LT(r.dropped, 400u);
    EXPECT_GT(r.duplicated, 100u);
    EXPECT_GT(r.reordered, 100u);
    // Each loss takes away one arrival and each duplicate adds one: 300 lost and 170 doubled would
    // leave 1870.
    EXPECT_EQ(r.arrived.size(), 2000 - r.dropped + r.duplicated);
    bool out_of_order = false;
    for (std::size_t i = 0; i < r.arrived.size(); ++i) {
        // Datagram n was sent at n ms; none arrives before its minimum delay.
        EXPECT_GE(r.arrival_ms[i], r.arrived[i] + 5);
        if (i > 0 && r.arrived[i] < r.arrived[i - 1]) out_of_order = true;
    }
    EXPECT_TRUE(out_of_order);

    Arrivals const again = run(options, 2000);
    // The same seed must repeat the exact arrival order, and another seed must change it.
    EXPECT_EQ(again.arrived, r.arrived);
    options.seed = 8;
    EXPECT_NE(run(options, 2000).arrived, r.arrived);
}

}  // namespace
