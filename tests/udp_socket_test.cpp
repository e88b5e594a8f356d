/*
 * Runs UDP sockets against each other over the loopback addresses of the machine, and checks the
 * text forms of endpoints in both directions. Tests open sockets on port 0, read back the port
 * they got and build the destination from it, so they need no fixed port to be free. Datagrams are
 * awaited by polling, since receive is expected to return at once when nothing is there. Raw
 * system sockets are used where a test needs a state of the machine that the class itself does not
 * offer, such as a port taken for IPv6 alone.
 */
#include "runtime/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarvel::net::Endpoint;
using quarvel::net::UdpSocket;
using Bytes = std::vector<std::uint8_t>;

// Copies a system socket address into the raw bytes of the endpoint and sets len to its size, 16
// for IPv4. Port 0 is no destination, but it is enough where the endpoint merely tells open which
// address family to use.
Endpoint v4_loopback(std::uint16_t port) {
    Endpoint ep;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(ep.addr, &a, sizeof a);
    ep.len = sizeof a;
    return ep;
}

Endpoint v6_loopback(std::uint16_t port) {
    Endpoint ep;
    // The braces zero the flow and scope fields too; left unset they would put random bytes into
    // the endpoint.
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    std::memcpy(ep.addr, &a, sizeof a);
    ep.len = sizeof a;
    return ep;
}

// Creating the socket is not proof enough: a machine can offer IPv6 sockets and still have no ::1
// address, and that shows up in bind. The port stays 0, so the system picks a free one and a taken
// port cannot spoil the answer.
bool ipv6_loopback_usable() {
    int const s = ::socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool const ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Loopback delivery is quick but not instantaneous; wait at most a second.
bool receive_soon(UdpSocket& s, Endpoint& from, Bytes& data) {
    for (int i = 0; i < 1000; ++i) {
        // A receive that blocked would hang the test here instead of letting it fail after the
        // last try.
        if (s.receive(from, data)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void send_text(UdpSocket& s, Endpoint const& to, std::string const& text) {
    // The length is that of the text, so no terminating zero travels with it.
    s.send(to, reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
}

std::string text_of(Bytes const& b) { return std::string(b.begin(), b.end()); }

TEST(UdpSocket, NewSocketIsClosedAndClosedSocketsDoNothing) {
    UdpSocket s;
    EXPECT_FALSE(s.is_open());
    EXPECT_EQ(s.local_port(), 0);
    Endpoint from;
    Bytes data;
    EXPECT_FALSE(s.receive(from, data));
    send_text(s, v4_loopback(9), "x");  // no socket: nothing happens
    // A default endpoint has no address to print and is shown as a question mark.
    EXPECT_EQ(s.describe(Endpoint{}), "?");
}

TEST(UdpSocket, Ipv4PeerThroughTheDualStackSocket) {
    UdpSocket dual;
    std::string error;
    ASSERT_TRUE(dual.open(0, &error)) << error;
    UdpSocket v4;
    Endpoint const v4_peer = v4_loopback(0);
    // The IPv4 peer makes open choose an IPv4 socket, while the call without a peer above gives
    // one that serves both families.
    ASSERT_TRUE(v4.open(0, &error, &v4_peer)) << error;
    EXPECT_EQ(v4.family(), AF_INET);
    ASSERT_NE(dual.local_port(), 0);
    ASSERT_NE(v4.local_port(), 0);

    send_text(v4, v4_loopback(dual.local_port()), "ping");
    Endpoint from;
    Bytes data;
    ASSERT_TRUE(receive_soon(dual, from, data));
    EXPECT_EQ(text_of(data), "ping");
    EXPECT_EQ(dual.describe(from), "127.0.0.1:" + std::to_string(v4.local_port()));

    // The reply goes back to what was received, and to a plain IPv4 endpoint
    // through the IPv4-mapped rewrite.
    send_text(dual, from, "pong");
    Endpoint back;
    ASSERT_TRUE(receive_soon(v4, back, data));
    EXPECT_EQ(text_of(data), "pong");
    EXPECT_EQ(v4.describe(back), "127.0.0.1:" + std::to_string(dual.local_port()));
    send_text(dual, v4_loopback(v4.local_port()), "mapped");
    ASSERT_TRUE(receive_soon(v4, back, data));
    EXPECT_EQ(text_of(data), "mapped");

    // Two datagrams from one peer give equal endpoints, byte for byte.
    send_text(v4, v4_loopback(dual.local_port()), "a");
    send_text(v4, v4_loopback(dual.local_port()), "b");
    Endpoint first;
    Endpoint second;
    ASSERT_TRUE(receive_soon(dual, first, data));
    ASSERT_TRUE(receive_soon(dual, second, data));
    EXPECT_TRUE(first == second);
    // The comparison covers the whole address buffer, including bytes past len, so leftovers from
    // an earlier datagram would be caught.
    EXPECT_EQ(std::memcmp(first.addr, second.addr, sizeof first.addr), 0);
    // Exactly two datagrams were sent, so a third receive must find nothing.
    EXPECT_FALSE(dual.receive(first, data));

    // An empty endpoint is no destination.
    send_text(dual, Endpoint{}, "lost");
    dual.close();
    EXPECT_FALSE(dual.is_open());
    // The receiver is still open and its port is valid, so the closed sender is the one reason for
    // nothing to arrive.
    send_text(dual, v4_loopback(v4.local_port()), "closed");
    // Nothing may arrive, so there is nothing to wait for: a short wait gives a
    // datagram that a closed socket wrongly sent the time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(v4.receive(back, data));
}

TEST(UdpSocket, Ipv6PeerIsDescribedInBrackets) {
    if (!ipv6_loopback_usable()) GTEST_SKIP() << "::1 cannot be bound on this machine";
    UdpSocket a;
    UdpSocket b;
    std::string error;
    Endpoint const peer = v6_loopback(0);
    ASSERT_TRUE(a.open(0, &error, &peer)) << error;
    // Opened without a peer, this socket must still take IPv6 datagrams.
    ASSERT_TRUE(b.open(0, &error)) << error;
    EXPECT_EQ(a.family(), AF_INET6);
    send_text(a, v6_loopback(b.local_port()), "six");
    Endpoint from;
    Bytes data;
    ASSERT_TRUE(receive_soon(b, from, data));
    EXPECT_EQ(text_of(data), "six");
    EXPECT_EQ(b.describe(from), "[::1]:" + std::to_string(a.local_port()));
    // 28 is the size of sockaddr_in6, against 16 for sockaddr_in.
    EXPECT_EQ(from.len, 28);
}

TEST(UdpSocket, OversizedDatagramIsSkipped) {
    UdpSocket a;
    UdpSocket b;
    ASSERT_TRUE(a.open(0));
    ASSERT_TRUE(b.open(0));
    // 3000 bytes are too many for receive but well within what UDP can carry, so the datagram is
    // really sent and the receiving side has to drop it.
    Bytes const big(3000, 0x55);
    a.send(v4_loopback(b.local_port()), big.data(), big.size());
    send_text(a, v4_loopback(b.local_port()), "small");
    // 2048 bytes must still arrive whole, which pins the accepted size from below; the limit lies
    // somewhere from 2048 up to 2999.
    Bytes const exact(2048, 0x66);
    a.send(v4_loopback(b.local_port()), exact.data(), exact.size());
    Endpoint from;
    Bytes data;
    ASSERT_TRUE(receive_soon(b, from, data));
    // The small datagram was sent second but is the first one handed out, so the oversized one is
    // neither delivered cut short nor left blocking the queue.
    EXPECT_EQ(text_of(data), "small");
    ASSERT_TRUE(receive_soon(b, from, data));
    EXPECT_EQ(data, exact);
}

TEST(UdpSocket, RefusedSendsDoNotStopReceiving) {
    UdpSocket a;
    UdpSocket b;
    ASSERT_TRUE(a.open(0));
    ASSERT_TRUE(b.open(0));
    // A port nobody listens on: the ICMP report may come back as an error.
    UdpSocket gone;
    // Opening and closing a socket yields a port number that was free a moment ago, with nobody
    // listening on it now.
    ASSERT_TRUE(gone.open(0));
    std::uint16_t const dead = gone.local_port();
    gone.close();
    send_text(a, v4_loopback(dead), "nobody");
    // A short wait for the port's ICMP report, which may or may not come; the
    // test holds either way, it only gives the report the chance to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send_text(b, v4_loopback(a.local_port()), "after");
    Endpoint from;
    Bytes data;
    // If the report did arrive, it may surface as an error ahead of the datagram. receive_soon
    // keeps trying, so a single false from receive does not fail the test.
    ASSERT_TRUE(receive_soon(a, from, data));
    EXPECT_EQ(text_of(data), "after");
}

TEST(UdpSocket, TakenPorts) {
    UdpSocket holder;
    // The holder has to stay open until the end of the test, since closing it would free the port
    // for the second open.
    ASSERT_TRUE(holder.open(0));
    std::uint16_t const port = holder.local_port();
    UdpSocket other;
    std::string error;
    EXPECT_FALSE(other.open(port, &error));
    EXPECT_FALSE(other.is_open());
    // The number is built from EADDRINUSE because its value differs between platforms.
    EXPECT_EQ(error, "cannot use port " + std::to_string(port) + " (error " +
                         std::to_string(EADDRINUSE) + ")");
}

TEST(UdpSocket, PeerFamilyBindFailureDoesNotFallBackToIpv4) {
    // An IPv6-only socket takes the port for IPv6 alone, so only the IPv4
    // candidate could still bind it.
    int const s = ::socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) GTEST_SKIP() << "no IPv6 sockets on this machine";
    int const on = 1;
    // This option has to be set before bind; afterwards the port would already be claimed with the
    // default setting.
    ASSERT_EQ(::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on), 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // getsockname reads the buffer size from this variable and writes the real size back, so it
    // must be set first.
    socklen_t length = sizeof a;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    std::uint16_t const port = ntohs(a.sin6_port);

    UdpSocket with_peer;
    // Just the family of the peer matters here: the error below names the local port, not 7000.
    Endpoint const peer = v6_loopback(7000);
    std::string error;
    EXPECT_FALSE(with_peer.open(port, &error, &peer));
    EXPECT_FALSE(with_peer.is_open());
    EXPECT_EQ(error.rfind("cannot use port " + std::to_string(port) + " (error ", 0), 0u);

    // The same port opens once no peer is given, now as IPv4. That shows the port was free for
    // IPv4 all along, and that the failure above came from the peer's family.
    UdpSocket without_peer;
    // The result is stored so that the raw socket is closed before the ASSERT, which would leave
    // the test early on failure.
    bool const opened = without_peer.open(port, &error);
    ::close(s);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(without_peer.family(), AF_INET);
    EXPECT_EQ(without_peer.local_port(), port);
}

// Reads the port of either family, because both address structures keep it at offset 2, right
// after the two-byte family. It is stored in network byte order, and memcpy avoids reading it
// through a pointer that may not be aligned.
std::uint16_t port_of(Endpoint const& ep) {
    std::uint16_t p;
    std::memcpy(&p, ep.addr + 2, 2);
    return ntohs(p);
}

TEST(UdpSocket, Resolve) {
    struct Case {
        char const* text;
        int family;  // 0: refused
        char const* address;
        std::uint16_t port;
        char const* error;
    };
    // 7845 is the default passed to resolve, and it appears where the text names no port. A colon
    // with nothing after it is refused and does not fall back to the default. "fe80::1" has
    // several colons and no brackets, so it is taken as an address as a whole.
    Case const cases[] = {
        {"[::1]:7000", AF_INET6, "::1", 7000, ""},
        {"[::1]", AF_INET6, "::1", 7845, ""},
        {"[::1]x", AF_INET6, "::1", 7845, ""},
        {"[::1", 0, "", 0, "the address has a [ without its ]"},
        {"fe80::1", AF_INET6, "fe80::1", 7845, ""},
        {"127.0.0.1", AF_INET, "127.0.0.1", 7845, ""},
        {"127.0.0.1:9", AF_INET, "127.0.0.1", 9, ""},
        {" \t127.0.0.1:65535 \t", AF_INET, "127.0.0.1", 65535, ""},
        {"localhost:1234", AF_INET, "127.0.0.1", 1234, ""},
        {"host:", 0, "", 0, "the port must be a number from 1 to 65535"},
        {"127.0.0.1:0", 0, "", 0, "the port must be a number from 1 to 65535"},
        {"127.0.0.1:65536", 0, "", 0, "the port must be a number from 1 to 65535"},
        {"127.0.0.1:12ab", 0, "", 0, "the port must be a number from 1 to 65535"},
        {"[::1]:", 0, "", 0, "the port must be a number from 1 to 65535"},
        {":7000", 0, "", 0, "no address given"},
        {"   ", 0, "", 0, "no address given"},
        {"", 0, "", 0, "no address given"},
        {"[]:7000", 0, "", 0, "no address given"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // The output starts as a valid endpoint, so a refused text that still changed it would
        // fail the comparison below.
        Endpoint out = v4_loopback(1);
        Endpoint const before = out;
        std::string error;
        bool const ok = UdpSocket::resolve(c.text, 7845, out, &error);
        if (c.family == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(out == before);
            continue;
        }
        ASSERT_TRUE(ok) << error;
        sa_family_t family;
        std::memcpy(&family, out.addr, sizeof family);
        EXPECT_EQ(family, c.family);
        EXPECT_EQ(port_of(out), c.port);
        char text[64] = {};
        // The address follows family and port in IPv4, at offset 4. In IPv6 the four-byte flow
        // field comes in between, which moves it to offset 8.
        void const* where = c.family == AF_INET ? static_cast<void const*>(out.addr + 4)
                                                : static_cast<void const*>(out.addr + 8);
        ASSERT_NE(inet_ntop(c.family, where, text, sizeof text), nullptr);
        EXPECT_STREQ(text, c.address);
        EXPECT_EQ(out.len, c.family == AF_INET ? 16 : 28);
        // Bytes behind the address must be zero, so that two endpoints for the same address are
        // also equal byte for byte.
        for (std::size_t i = out.len; i < sizeof out.addr; ++i) EXPECT_EQ(out.addr[i], 0);
    }
}

TEST(UdpSocket, DescribesIpv4AndMappedEndpoints) {
    UdpSocket s;
    // The socket was never opened, so describe has to work from the endpoint alone.
    EXPECT_EQ(s.describe(v4_loopback(80)), "127.0.0.1:80");
    EXPECT_EQ(s.describe(v6_loopback(81)), "[::1]:81");
    Endpoint mapped;
    // The text resolves to an IPv6 endpoint that wraps an IPv4 address, and describe must unwrap
    // it: no prefix, no brackets. The default port 1 goes unused because the text gives 82.
    ASSERT_TRUE(UdpSocket::resolve("[::ffff:10.1.2.3]:82", 1, mapped));
    EXPECT_EQ(s.describe(mapped), "10.1.2.3:82");
}

}  // namespace
