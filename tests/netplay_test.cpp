/*
 * Drives quarvel::net::Session through joining, state transfer, play and ending, on a millisecond
 * clock that the tests move by hand. Pair joins two real sessions, while Joiner and Host each put
 * one real session in front of hand-built messages. A test injects an encoded message, calls
 * update so the session handles it, then decodes what the net recorded as sent; clearing that
 * record first leaves just the traffic of the step under test. The last tests play whole games
 * through lossy transports, in memory and over loopback UDP, and check both sides' frame hashes
 * against a lockstep run.
 */
#include "runtime/netplay.h"

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_session_game.h"
#include "tests/support/net_transport.h"

namespace {

using quarvel::net::Endpoint;
using quarvel::net::Identity;
using quarvel::net::Message;
using quarvel::net::Session;
using quarvel::net::SessionOptions;
using quarvel::testing::loopback_endpoint;
using quarvel::testing::MemoryNet;
using Kind = Message::Kind;
using Phase = Session::Phase;
using End = Session::End;
using Bytes = std::vector<std::uint8_t>;
using quarvel::testing::FakeGame;

// Keeps the order of sending, so a test can index the result, and skips datagrams that do not
// decode or that another endpoint sent. Datagrams the net was told not to deliver are in the
// record too, so a lost message still counts as sent.
std::vector<Message> decoded(std::vector<MemoryNet::Datagram> const& sent, Endpoint const& from,
                             Kind kind) {
    std::vector<Message> out;
    for (auto const& d : sent) {
        Message m;
        if (d.from == from && quarvel::net::decode(d.bytes.data(), d.bytes.size(), m) &&
            m.kind == kind)
            out.push_back(m);
    }
    return out;
}

// A host and a joiner session over the in-memory net, on a virtual clock.
struct Pair {
    MemoryNet net;
    Endpoint host_ep = loopback_endpoint(7000);
    Endpoint join_ep = loopback_endpoint(7001);
    FakeGame host_game;
    FakeGame join_game{300 * 1024, 6};  // another own game until the host's arrives
    Session host;
    Session joiner;
    SessionOptions options;
    std::uint32_t now = 0;

    void start_host() { host.host(net.open(host_ep), host_game, options, now); }
    void start_joiner() { joiner.join(net.open(join_ep), host_ep, join_game, options, now); }
    // The host runs first, so its answer to a message that is already waiting reaches the joiner
    // within the same step. What the joiner then sends is seen by the host one step later. Tests
    // that count milliseconds depend on this order.
    void step(std::uint32_t ms) {
        now += ms;
        host.update(now);
        joiner.update(now);
    }
    // Until both run or `limit` ms pass.
    bool connect(std::uint32_t limit = 10000) {
        start_host();
        start_joiner();
        // The default limit of 10000 ms allows 625 steps of 16 ms; a handshake that hangs makes
        // connect return false instead of looping on.
        for (std::uint32_t t = 0; t < limit; t += 16) {
            step(16);
            if (host.phase == Phase::running && joiner.phase == Phase::running) return true;
        }
        return false;
    }
};

// Puts a datagram on the net under any sender address, without a session or transport behind it.
// This is how tests play the other side, a stranger or a crowd of senders.
void send_raw(MemoryNet& net, Endpoint const& from, Endpoint const& to, Message const& m) {
    net.inject(from, to, quarvel::net::encode(m));
}

TEST(Session, PhaseNames) {
    EXPECT_STREQ(phase_name(Phase::idle), "idle");
    EXPECT_STREQ(phase_name(Phase::waiting), "waiting");
    EXPECT_STREQ(phase_name(Phase::connecting), "connecting");
    EXPECT_STREQ(phase_name(Phase::transferring), "transferring");
    EXPECT_STREQ(phase_name(Phase::running), "running");
    EXPECT_STREQ(phase_name(Phase::ended), "ended");
    // A value outside the enumeration has to give a printable text, not a null pointer or a read
    // past the names.
    EXPECT_STREQ(phase_name(static_cast<Phase>(9)), "?");
}

// Steps of 16 ms cannot hit 15000 exactly: 938 steps give 15008, the first clock value past the
// limit, which is why the upper bound is one step wide. Without a welcome the joiner has no
// session to leave, so no leave message may go out.
TEST(Session, JoinerWithNoHostGivesUpAfterFifteenSeconds) {
    Pair p;
    p.start_joiner();
    EXPECT_EQ(p.joiner.phase, Phase::connecting);
    while (p.joiner.phase != Phase::ended && p.now < 20000) p.step(16);
    EXPECT_EQ(p.joiner.end_reason, End::lost);
    EXPECT_GT(p.now, 15000u);
    EXPECT_LE(p.now, 15016u);
    EXPECT_EQ(p.joiner.end_text,
              "no answer from 127.0.0.1:7000: is the host waiting, is the address right, and is "
              "its port forwarded?");
    // The first hello goes out inside join and repeats are due every 250 ms. With 16 ms steps a
    // wait counted from the last hello lasts 256 ms, which gives about 59 hellos, against about 61
    // on an exact schedule; the bounds admit both.
    std::size_t const hellos = decoded(p.net.sent(), p.join_ep, Kind::hello).size();
    EXPECT_GE(hellos, 58u);
    EXPECT_LE(hellos, 62u);
    EXPECT_TRUE(decoded(p.net.sent(), p.join_ep, Kind::leave).empty());
}

// The joiner's own game starts with different contents, so equal blobs at the end show that the
// host's state really arrived. A single welcome means that the joiner stopped its hellos once it
// was answered, and 300 * 1024 bytes make 300 chunks of 1024.
TEST(Session, HandshakeTransferAndStart) {
    Pair p;
    ASSERT_TRUE(p.connect());
    EXPECT_EQ(p.host.note, "127.0.0.1:7001 is joining");
    EXPECT_EQ(p.joiner.peer(), "127.0.0.1:7000");
    EXPECT_EQ(p.join_game.received_settings, "settings");
    EXPECT_EQ(p.join_game.blob, p.host_game.blob);
    EXPECT_EQ(p.join_game.loads, 1);
    EXPECT_NE(p.host.session_id, 0u);
    EXPECT_EQ(p.joiner.session_id, p.host.session_id);
    EXPECT_FLOAT_EQ(p.joiner.transfer_progress(), 1.0f);
    EXPECT_FLOAT_EQ(p.host.transfer_progress(), 1.0f);
    auto const welcomes = decoded(p.net.sent(), p.host_ep, Kind::welcome);
    ASSERT_EQ(welcomes.size(), 1u);
    EXPECT_EQ(welcomes[0].state_size, 300u * 1024);
    EXPECT_EQ(welcomes[0].chunk_count, 300u);
    EXPECT_EQ(welcomes[0].identity, p.host_game.id);
}

// Loses the first hello and then the first welcome. The host is already transferring when the
// third hello comes, and must repeat its welcome under the id it has chosen: a second id would
// leave the two sides in different sessions if both welcomes arrived.
TEST(Session, LostWelcomeIsAnsweredAgainWithTheSameId) {
    Pair p;
    p.start_host();
    p.net.set_delivering(false);
    p.start_joiner();  // the first hello is lost
    p.net.set_delivering(true);
    auto hellos = [&] { return decoded(p.net.sent(), p.join_ep, Kind::hello).size(); };
    // 249 and 250 pin the repeat to exactly 250 ms after the hello sent at 0; 499 and 500 below
    // show that the next wait counts from the second hello.
    p.now = 249;
    p.joiner.update(p.now);
    EXPECT_EQ(hellos(), 1u);
    p.now = 250;
    p.joiner.update(p.now);
    EXPECT_EQ(hellos(), 2u);
    p.net.set_delivering(false);
    p.host.update(p.now);  // answered, and the welcome is lost
    p.net.set_delivering(true);
    ASSERT_EQ(p.host.phase, Phase::transferring);
    std::uint32_t const id = p.host.session_id;
    p.now = 499;
    p.joiner.update(p.now);
    EXPECT_EQ(hellos(), 2u);
    p.now = 500;
    p.joiner.update(p.now);
    EXPECT_EQ(hellos(), 3u);
    p.host.update(p.now);
    auto const welcomes = decoded(p.net.sent(), p.host_ep, Kind::welcome);
    ASSERT_EQ(welcomes.size(), 2u);
    EXPECT_EQ(welcomes[0].session, id);
    EXPECT_EQ(welcomes[1].session, id);
    EXPECT_EQ(welcomes[0].identity, welcomes[1].identity);
    p.joiner.update(p.now);
    EXPECT_EQ(p.joiner.phase, Phase::transferring);
    EXPECT_EQ(p.joiner.session_id, id);
    EXPECT_EQ(p.host.session_id, id);
}

TEST(Session, SecondJoinerIsTurnedAway) {
    Pair p;
    p.start_host();
    p.start_joiner();
    p.step(16);
    ASSERT_EQ(p.host.phase, Phase::transferring);
    Endpoint const stranger = loopback_endpoint(7002);
    auto stranger_transport = p.net.open(stranger);
    // A default Message is a hello, so the kind is not set. The identity is the host's own, which
    // leaves the running transfer as the one ground for refusing this sender.
    Message hello;
    hello.identity = p.host_game.id;
    send_raw(p.net, stranger, p.host_ep, hello);
    // Turning a stranger away must not replace the note about the joiner who is being served.
    std::string const note = p.host.note;
    p.step(16);
    Endpoint from;
    Bytes data;
    Message refuse;
    bool got = false;
    // Empties the stranger's queue; got and refuse describe the last datagram in it.
    while (stranger_transport->receive(from, data))
        got = quarvel::net::decode(data.data(), data.size(), refuse) && refuse.kind == Kind::refuse;
    ASSERT_TRUE(got);
    EXPECT_EQ(refuse.text, "a game is already being played there");
    EXPECT_EQ(p.host.note, note);
    EXPECT_EQ(p.host.phase, Phase::transferring);

    // A bare hello is 15 bytes; the answer to an unverified sender is no longer.
    // (From a second stranger: the first has had its refusal for this second.)
    Endpoint const other = loopback_endpoint(7003);
    stranger_transport = p.net.open(other);
    Message bare;
    send_raw(p.net, other, p.host_ep, bare);
    p.step(16);
    bool answered = false;
    while (stranger_transport->receive(from, data)) {
        EXPECT_LE(data.size(), 15u);
        answered = true;
    }
    EXPECT_TRUE(answered);
}

TEST(Session, DifferentRomIsRefusedAndTheHostKeepsWaiting) {
    Pair p;
    p.join_game.id.rom = "other";
    p.start_host();
    p.start_joiner();
    p.step(16);
    p.step(16);
    EXPECT_EQ(p.host.phase, Phase::waiting);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test. The
    // rest of the note, the reason, is left open here.
    EXPECT_EQ(p.host.note.rfind("refused 127.0.0.1:7001: ", 0), 0u) << p.host.note;
    EXPECT_EQ(p.joiner.phase, Phase::ended);
    EXPECT_EQ(p.joiner.end_reason, End::refused);
    EXPECT_EQ(p.joiner.end_text,
              "the host said no: the other player's ROM is not the same as yours");
}

// Refusals to strangers are limited: one a second to each sender, 16 a
// second in all, and a retrying joiner still hears its refusal at once.
TEST(Session, RefusalsAreLimitedPerSenderAndInAll) {
    Pair p;
    p.start_host();
    Message hello;
    hello.identity = p.host_game.id;
    hello.identity.rom = "other";
    // Counts by receiver, which decoded cannot do because it filters by sender. The limit for each
    // sender shows only in the refusals sent to that one endpoint.
    auto refusals_to = [&p](Endpoint const& to) {
        std::size_t count = 0;
        for (auto const& d : p.net.sent()) {
            Message m;
            if (d.to == to && quarvel::net::decode(d.bytes.data(), d.bytes.size(), m) &&
                m.kind == Kind::refuse)
                ++count;
        }
        return count;
    };
    auto refusals = [&p] { return decoded(p.net.sent(), p.host_ep, Kind::refuse).size(); };

    // One sender hammering: its first hello is answered at once, then one a second.
    Endpoint const noisy = loopback_endpoint(7100);
    auto noisy_side = p.net.open(noisy);
    // The clock is one ahead of ms, because step runs after the hellos: the first refusal goes out
    // at clock 1, and ms 998 is clock 999, still less than a second later. The second is due
    // around 1001 and a third not before 2001, so 4000 hellos draw two answers by clock 2000.
    for (int ms = 0; ms < 2000; ++ms) {
        send_raw(p.net, noisy, p.host_ep, hello);
        send_raw(p.net, noisy, p.host_ep, hello);
        p.step(1);
        if (ms == 0 || ms == 998) {
            EXPECT_EQ(refusals_to(noisy), 1u) << ms;
        }
    }
    EXPECT_EQ(refusals_to(noisy), 2u);

    // Many senders in one millisecond: 16 answers, whatever their number.
    p.net.clear_sent();
    // Moves the clock from 2000 to 3000, so that the answers to the noisy sender no longer count
    // against the total of the next burst.
    p.now += 1000;
    std::vector<std::unique_ptr<quarvel::net::Transport>> sides;
    for (std::uint16_t port = 8000; port < 8500; ++port) {
        sides.push_back(p.net.open(loopback_endpoint(port)));
        send_raw(p.net, loopback_endpoint(port), p.host_ep, hello);
    }
    p.step(1);
    EXPECT_EQ(refusals(), quarvel::net::RefusalLimit::kPerSecond);
    // The burst was answered at clock 3001 and these 998 steps end at 3999, still inside the same
    // second. Each hello comes from a port not used before, so the limit for one sender cannot be
    // what holds the answers back; only the total can.
    for (int ms = 0; ms < 998; ++ms) {
        send_raw(p.net, loopback_endpoint(static_cast<std::uint16_t>(9000 + ms)), p.host_ep, hello);
        p.step(1);
    }
    EXPECT_EQ(refusals(), quarvel::net::RefusalLimit::kPerSecond);
    p.step(1);
    // A new second: a retrying joiner that does not match is refused within
    // its first 250 ms.
    p.join_game.id.rom = "other";
    p.joiner.join(p.net.open(p.join_ep), p.host_ep, p.join_game, p.options, p.now);
    for (int ms = 0; ms < 250 && p.joiner.phase != Phase::ended; ++ms) p.step(1);
    EXPECT_EQ(p.joiner.phase, Phase::ended);
    EXPECT_EQ(p.joiner.end_reason, End::refused);
    EXPECT_EQ(p.host.phase, Phase::waiting);
}

// The 40 hellos arrive at one clock value, well over the 16 refusals allowed in a second, and each
// still gets its welcome. If welcomes shared the refusal limit, a joiner whose welcomes are lost
// could be left without an answer.
TEST(Session, ThePeersRepeatedHellosAreStillWelcomed) {
    Pair p;
    p.start_host();
    p.start_joiner();
    p.step(1);
    ASSERT_EQ(p.host.phase, Phase::transferring);
    Message hello;
    hello.identity = p.host_game.id;
    p.net.clear_sent();
    for (int i = 0; i < 40; ++i) {
        send_raw(p.net, p.join_ep, p.host_ep, hello);
        p.host.update(p.now);
    }
    EXPECT_EQ(decoded(p.net.sent(), p.host_ep, Kind::welcome).size(), 40u);
}

// Refused hellos log one line a second: the first at once, the rest summed
// up with their count, and the waiting host's note (its "STILL WAITING"
// notice) changes at most once a second.
TEST(Session, RefusedHellosAreLoggedOnceASecondWithACount) {
    Pair p;
    p.start_host();
    Message hello;
    hello.identity = p.host_game.id;
    hello.identity.version = "9.9";
    ::testing::internal::CaptureStderr();
    std::vector<std::string> notes;
    // Sends 3000 * 10 = 30000 hellos. The ports run through 20000 values, so one returns only
    // after 2000 ms and nearly all refusals at any moment concern different senders. The notes are
    // collected on each change, to be compared with the number of log lines later.
    for (int ms = 0; ms < 3000; ++ms) {
        for (int k = 0; k < 10; ++k) {
            auto const port = static_cast<std::uint16_t>(10000 + (ms * 10 + k) % 20000);
            send_raw(p.net, loopback_endpoint(port), p.host_ep, hello);
        }
        p.step(1);
        if (notes.empty() || notes.back() != p.host.note) notes.push_back(p.host.note);
    }
    // Hellos refused since the last summary are still uncounted here. One more second without new
    // ones makes the host write them out; otherwise the sum below would fall short of 30000.
    p.step(1000);
    if (notes.back() != p.host.note) notes.push_back(p.host.note);
    std::string const log = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t const end = log.find('\n', at);
        // For a last line without a newline, end is npos and end - at is still longer than what
        // remains, so substr takes the rest of the log.
        std::string const line = log.substr(at, end - at);
        if (line.find("refused 127.0.0.1:") != std::string::npos) lines.push_back(line);
        at = end == std::string::npos ? log.size() : end + 1;
    }
    // Three seconds of hellos and the summary after them.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_LE(lines.size(), 5u);
    EXPECT_EQ(lines[0].find(" refused in the last second"), std::string::npos) << lines[0];
    // The first line reports a single hello and carries no count, hence the start at 1. The later
    // lines end in " (N refused in the last second)": open + 2 skips the space and the bracket,
    // and stoull stops at the space after N.
    std::uint64_t counted = 1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::size_t const open = lines[i].rfind(" (");
        ASSERT_NE(open, std::string::npos) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(" refused in the last second)")) << lines[i];
        counted += std::stoull(lines[i].substr(open + 2));
    }
    EXPECT_EQ(counted, 30000u);
    EXPECT_EQ(notes.size(), lines.size());
    EXPECT_EQ(p.host.phase, Phase::waiting);
}

// The joiner checks the identity for itself too, even when a host has already welcomed it. It then
// ends with three copies of a leave under the welcome's session id, 77, so that the host can match
// them to its session and learn the reason; nothing confirms a leave, so one lost copy must not
// matter.
TEST(Session, JoinerFindsTheHostDifferentOnTheWelcome) {
    Pair p;
    p.start_joiner();
    Message welcome;
    welcome.kind = Kind::welcome;
    welcome.identity = p.join_game.id;
    welcome.identity.version = "2.0";
    welcome.session = 77;
    welcome.state_size = 2000;
    welcome.chunk_count = 2;
    send_raw(p.net, p.host_ep, p.join_ep, welcome);
    p.net.clear_sent();
    p.step(1);
    EXPECT_EQ(p.joiner.end_reason, End::refused);
    EXPECT_EQ(p.joiner.end_text,
              "the other player has version 2.0 (this is 1.0): use the same release");
    auto const leaves = decoded(p.net.sent(), p.join_ep, Kind::leave);
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0].session, 77u);
    EXPECT_EQ(leaves[0].text, p.joiner.end_text);
}

TEST(Session, VanishedJoinerLeavesTheHostWaitingForAnother) {
    Pair p;
    p.start_host();
    p.start_joiner();
    p.step(16);
    ASSERT_EQ(p.host.phase, Phase::transferring);
    std::uint32_t const first_id = p.host.session_id;
    // The joiner's last messages, sent in the step above, reach the host at the next update, 16 ms
    // after this point. The first multiple of 16 past five seconds is 5008, so the host gives up
    // about 5024 ms after since, which the bounds 5000 and 5040 enclose.
    std::uint32_t const since = p.now;
    while (p.host.phase == Phase::transferring && p.now < since + 6000) {
        p.now += 16;
        p.host.update(p.now);  // the joiner is gone: it never runs again
    }
    EXPECT_EQ(p.host.phase, Phase::waiting);
    EXPECT_GT(p.now - since, 5000u);
    EXPECT_LE(p.now - since, 5040u);
    EXPECT_EQ(p.host.note, "127.0.0.1:7001 stopped answering while joining");
    // With id and peer cleared the host can take a new joiner. The next session needs another id,
    // because a late datagram of the first one would otherwise pass as part of the new one.
    EXPECT_EQ(p.host.session_id, 0u);
    EXPECT_EQ(p.host.peer(), "");

    Session next;
    FakeGame next_game;
    Endpoint const next_ep = loopback_endpoint(7003);
    next.join(p.net.open(next_ep), p.host_ep, next_game, p.options, p.now);
    p.now += 16;
    p.host.update(p.now);
    next.update(p.now);
    EXPECT_EQ(p.host.phase, Phase::transferring);
    EXPECT_NE(p.host.session_id, first_id);
    EXPECT_EQ(next.session_id, p.host.session_id);
}

TEST(Session, WaitingHostNeverTimesOut) {
    Pair p;
    p.start_host();
    // An hour of clock time. Until a hello arrives the host has nobody to write to, so the record
    // of sent datagrams must stay empty as well.
    for (int i = 0; i < 3600; ++i) p.step(1000);
    EXPECT_EQ(p.host.phase, Phase::waiting);
    EXPECT_TRUE(p.net.sent().empty());
}

// A joiner in front of a scripted host.
struct Joiner {
    MemoryNet net;
    Endpoint host_ep = loopback_endpoint(7000);
    Endpoint join_ep = loopback_endpoint(7001);
    // Keeps the host's endpoint open while the tests read the joiner's traffic from net.sent().
    // Members are initialised in the order they are declared, so net and host_ep have to stay
    // above this one.
    std::unique_ptr<quarvel::net::Transport> host_side = net.open(host_ep);
    FakeGame game;
    Session session;
    std::uint32_t now = 1000;

    Joiner() { session.join(net.open(join_ep), host_ep, game, {}, now); }
    // Delivers and handles the message at the current clock; time passes only where a test changes
    // now, so timer checks are exact to the millisecond.
    void deliver(Message const& m) {
        send_raw(net, host_ep, join_ep, m);
        session.update(now);
    }
    // Carries the joiner's own identity, so that the identity check passes and the size and count
    // are what decides. Chunks in the tests have to use the same session id, 99.
    Message welcome(std::uint32_t size, std::uint32_t count) const {
        Message w;
        w.kind = Kind::welcome;
        w.identity = game.id;
        w.session = 99;
        w.state_size = size;
        w.chunk_count = count;
        return w;
    }
    std::vector<Message> requests() const {
        return decoded(net.sent(), join_ep, Kind::chunk_request);
    }
};

TEST(Session, WelcomeBounds) {
    struct Case {
        char const* name;
        std::uint32_t size;
        std::uint32_t count;
        bool accepted;
    };
    // The count must be the size divided by 1024, rounded up: 2000 bytes need 2 chunks. 65537 is
    // the right count for 64 MiB + 1, so that case fails on the size cap alone. In 32 bits
    // 0xFFFFFFFF * 1024 wraps to 0xFFFFFC00, so a check by plain multiplication could be misled.
    Case const cases[] = {
        {"2,000 bytes in 2 chunks", 2000, 2, true},
        {"2,000 bytes in 1 chunk", 2000, 1, false},
        {"no chunks", 2000, 0, false},
        {"an empty state", 0, 0, false},
        {"more chunks than the state holds", 2000, 3, false},
        {"a count that wraps when multiplied", 0xFFFFFFFF, 0xFFFFFFFF, false},
        {"above 64 MiB", 64 * 1024 * 1024 + 1, 65537, false},
        {"exactly 64 MiB", 64 * 1024 * 1024, 65536, true},
    };
    for (auto const& c : cases) {
        Joiner j;
        j.deliver(j.welcome(c.size, c.count));
        if (c.accepted) {
            EXPECT_EQ(j.session.phase, Phase::transferring) << c.name;
            // The buffer for the whole state is sized as soon as the welcome is accepted, on the
            // word of the other side; the cap is what limits that allocation.
            EXPECT_EQ(j.session.start_state.size(), c.size) << c.name;
        } else {
            EXPECT_EQ(j.session.end_reason, End::failed) << c.name;
            EXPECT_EQ(j.session.end_text, "the host sent a start state that makes no sense")
                << c.name;
        }
    }
}

TEST(Session, UnusableSettingsOrStartState) {
    Joiner j;
    j.game.settings_ok = false;
    j.deliver(j.welcome(2000, 2));
    EXPECT_EQ(j.session.end_reason, End::failed);
    EXPECT_EQ(j.session.end_text, "the host's settings cannot be used: bad settings");

    // 1500 bytes split into 1024 and 476. The game is asked to load once the second chunk
    // completes the state, so load_ok takes effect only there; the settings above already fail on
    // the welcome.
    Joiner k;
    k.game.load_ok = false;
    k.deliver(k.welcome(1500, 2));
    Message chunk;
    chunk.kind = Kind::chunk;
    chunk.session = 99;
    chunk.data.assign(1024, 1);
    k.deliver(chunk);
    chunk.chunk_index = 1;
    chunk.data.assign(476, 2);
    k.deliver(chunk);
    EXPECT_EQ(k.session.end_reason, End::failed);
    EXPECT_EQ(k.session.end_text, "the host's game cannot be loaded here: no room");
}

TEST(Session, ChunksAreCheckedBeforeTheyAreTaken) {
    Joiner j;
    j.deliver(j.welcome(2000, 2));
    // With 2000 bytes, chunk 0 must hold 1024 and chunk 1 the remaining 976. Each of the first
    // seven deliveries breaks one rule: a size one off either way, an index past the last chunk,
    // or a foreign session id. None of them may count as received.
    auto chunk = [](std::uint32_t index, std::size_t size, std::uint8_t fill,
                    std::uint32_t session = 99) {
        Message m;
        m.kind = Kind::chunk;
        m.session = session;
        m.chunk_index = index;
        m.data.assign(size, fill);
        return m;
    };
    j.deliver(chunk(0, 1023, 1));
    j.deliver(chunk(0, 1025, 1));
    j.deliver(chunk(1, 975, 1));
    j.deliver(chunk(1, 977, 1));
    j.deliver(chunk(2, 1024, 1));
    j.deliver(chunk(0xFFFFFFFF, 1024, 1));
    j.deliver(chunk(0, 1024, 1, 98));
    EXPECT_EQ(j.session.chunks_received, 0u);
    j.deliver(chunk(0, 1024, 7));
    j.deliver(chunk(0, 1024, 8));  // a repeat changes nothing
    EXPECT_EQ(j.session.chunks_received, 1u);
    // Byte 1023 is the last of chunk 0 and still holds 7, so the repeat filled with 8 was not
    // copied over it. Further down, byte 1024 is the first of chunk 1, which shows that the chunk
    // landed at index * 1024.
    EXPECT_EQ(j.session.start_state[1023], 7);
    EXPECT_FALSE(j.session.loaded);
    j.deliver(chunk(1, 976, 9));
    EXPECT_TRUE(j.session.loaded);
    EXPECT_EQ(j.game.loads, 1);
    EXPECT_EQ(j.game.blob.size(), 2000u);
    EXPECT_EQ(j.game.blob[1024], 9);
    EXPECT_EQ(decoded(j.net.sent(), j.join_ep, Kind::loaded).size(), 1u);
    // The loaded message is repeated every 100 ms until play starts.
    j.net.clear_sent();
    j.now += 99;
    j.session.update(j.now);
    EXPECT_EQ(decoded(j.net.sent(), j.join_ep, Kind::loaded).size(), 0u);
    j.now += 1;
    j.session.update(j.now);
    EXPECT_EQ(decoded(j.net.sent(), j.join_ep, Kind::loaded).size(), 1u);
}

TEST(Session, RequestsArePipelinedAndRepeatedAfterTheirWindow) {
    Joiner j;
    j.net.clear_sent();
    // A joiner keeps at most 128 chunks outstanding, as two requests of 64 indexes, and a chunk
    // that has not come is due again after 150 ms. A state of 1000 chunks is large enough for that
    // window, not the end of the state, to set the limit.
    j.deliver(j.welcome(1000 * 1024, 1000));
    auto requests = j.requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[0].chunks.size(), 64u);
    ASSERT_EQ(requests[1].chunks.size(), 64u);
    EXPECT_EQ(requests[0].chunks.front(), 0u);
    EXPECT_EQ(requests[1].chunks.back(), 127u);
    EXPECT_EQ(requests[0].session, 99u);
    // Nothing more until chunks arrive or their window passes.
    j.net.clear_sent();
    j.now += 149;
    j.session.update(j.now);
    EXPECT_TRUE(j.requests().empty());
    j.now += 1;
    j.session.update(j.now);
    requests = j.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].chunks.front(), 0u);
    // The host answers a request with chunks; each arrival makes room for one more.
    j.net.clear_sent();
    Message chunk;
    chunk.kind = Kind::chunk;
    chunk.session = 99;
    chunk.data.assign(1024, 3);
    for (std::uint32_t i = 0; i < 300; ++i) {
        chunk.chunk_index = i;
        send_raw(j.net, j.host_ep, j.join_ep, chunk);
    }
    // One update handles all 300 chunks and sends requests as it goes. That 128 is asked for
    // although it already waits in the queue shows that requests do not wait until the queue is
    // empty. The highest index is 427: after chunks 0 to 299 the window of 128 covers 300 to 427.
    j.session.update(j.now);
    EXPECT_EQ(j.session.chunks_received, 300u);
    EXPECT_FLOAT_EQ(j.session.transfer_progress(), 0.3f);
    std::map<std::uint32_t, int> asked;
    for (auto const& r : j.requests())
        for (auto i : r.chunks) ++asked[i];
    EXPECT_EQ(asked.begin()->first, 128u);
    EXPECT_EQ(asked.rbegin()->first, 300u + 127u);
}

// The request goes out with the welcome at 1000, so 1149 is the last quiet millisecond and 1150
// the first repeat. Both missing chunks fit into one message.
TEST(Session, ReRequestTimingFromOneThousandMs) {
    Joiner j;
    j.now = 1000;
    j.deliver(j.welcome(2000, 2));
    j.net.clear_sent();
    j.now = 1149;
    j.session.update(j.now);
    EXPECT_TRUE(j.requests().empty());
    j.now = 1150;
    j.session.update(j.now);
    ASSERT_EQ(j.requests().size(), 1u);
    EXPECT_EQ(j.requests()[0].chunks, (std::vector<std::uint32_t>{0, 1}));
}

// A host in front of a scripted joiner.
struct Host {
    MemoryNet net;
    Endpoint host_ep = loopback_endpoint(7000);
    Endpoint join_ep = loopback_endpoint(7001);
    std::unique_ptr<quarvel::net::Transport> join_side = net.open(join_ep);
    // 2500 bytes make three chunks, the last of them with 452 bytes, so both whole and partial
    // chunks can be requested.
    FakeGame game{2500};
    Session session;
    std::uint32_t now = 0;

    // Delivers a matching hello at once, so each test starts with a session that is already
    // transferring to join_ep.
    explicit Host(SessionOptions const& options = {}) {
        session.host(net.open(host_ep), game, options, now);
        Message hello;
        hello.identity = game.id;
        deliver(hello);
    }
    // The optional sender lets a test repeat a message from a foreign address with nothing else
    // changed.
    void deliver(Message const& m, Endpoint const* from = nullptr) {
        send_raw(net, from ? *from : join_ep, host_ep, m);
        session.update(now);
    }
    std::vector<Message> sent(Kind kind) const { return decoded(net.sent(), host_ep, kind); }
    // The joiner reports loaded at `at` ms: play starts.
    void run(std::uint32_t at) {
        now = at;
        Message loaded;
        loaded.kind = Kind::loaded;
        loaded.session = session.session_id;
        deliver(loaded);
    }
    // Carries the session id the host chose, without which the message would be ignored. Tests
    // also turn it into a leave or a desync by changing its kind.
    Message input() const {
        Message m;
        m.kind = Kind::input;
        m.session = session.session_id;
        return m;
    }
};

TEST(Session, HostAnswersChunkRequestsWithinTheState) {
    Host h;
    ASSERT_EQ(h.session.phase, Phase::transferring);
    Message request;
    request.kind = Kind::chunk_request;
    request.session = h.session.session_id;
    // Chunk 2 is the partial one and 3 begins at 3072, past the 2500 bytes. 4194304 * 1024 is
    // exactly 2 to the 32nd and would wrap to offset 0 in 32 bits, and 0xFFFFFFFF would wrap as
    // well, so an index must be checked before it is multiplied. The valid ones are answered in
    // the order asked.
    request.chunks = {2, 3, 0, 4194304, 0xFFFFFFFF};
    h.net.clear_sent();
    h.deliver(request);
    auto chunks = h.sent(Kind::chunk);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].chunk_index, 2u);
    EXPECT_EQ(chunks[0].data, Bytes(h.game.blob.begin() + 2048, h.game.blob.end()));
    EXPECT_EQ(chunks[1].chunk_index, 0u);
    EXPECT_EQ(chunks[1].data, Bytes(h.game.blob.begin(), h.game.blob.begin() + 1024));

    // At most 64 indexes of one request are answered.
    request.chunks.assign(255, 1);
    h.net.clear_sent();
    h.deliver(request);
    EXPECT_EQ(h.sent(Kind::chunk).size(), 64u);

    // Another session id or another sender draws nothing.
    h.net.clear_sent();
    // Flipping the lowest bit gives an id that is surely different, and flipping it again restores
    // it, so the second delivery is wrong in its sender alone.
    request.session ^= 1;
    h.deliver(request);
    request.session ^= 1;
    Endpoint const stranger = loopback_endpoint(7009);
    h.deliver(request, &stranger);
    EXPECT_TRUE(h.sent(Kind::chunk).empty());
}

TEST(Session, PeerTextsAreMadeSafe) {
    Joiner j;
    Message refuse;
    refuse.kind = Kind::refuse;
    // An escape sequence could recolour a terminal and a newline could fake a log line. Each
    // control character becomes a question mark, and the text is cut to 200 bytes.
    refuse.text = "\x1b[31mred\nforged line " + std::string(500, 'x');
    j.deliver(refuse);
    EXPECT_EQ(j.session.end_reason, End::refused);
    std::string const text = j.session.end_text;
    EXPECT_EQ(text.rfind("the host said no: ?[31mred?forged line x", 0), 0u) << text;
    for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_LE(text.size(), std::string("the host said no: ").size() + 200);

    // Four bytes end in the middle of the two-byte character C3 A9, so the lone first byte is
    // dropped; with five bytes the character is whole and stays.
    EXPECT_EQ(quarvel::net::peer_text("caf\xC3\xA9", 4), "caf");
    EXPECT_EQ(quarvel::net::peer_text("caf\xC3\xA9", 5), "caf\xC3\xA9");
    // The literal is split because a hex escape takes every hex digit that follows, and b is one:
    // unsplit, it would read as 7FB.
    EXPECT_EQ(quarvel::net::peer_text("a\x7F"
                                      "b"),
              "a?b");

    // A refuse answering a long hello keeps within the hello's size even when
    // it quotes the hello's own texts.
    Host h;
    Endpoint const stranger = loopback_endpoint(7010);
    auto stranger_side = h.net.open(stranger);
    // The fixture already has a joiner and would answer that it is busy. Back in the waiting
    // phase, the host compares identities and builds a refusal that quotes the long extra text.
    h.session.phase = Phase::waiting;
    Message hello;
    hello.identity = h.game.id;
    // The many two-byte characters make it likely that a cut by length falls inside one. The
    // checks below want a refusal no longer than the hello, within 8 bytes of it, and not ending
    // in a lone first byte.
    for (int i = 0; i < 200; ++i) hello.identity.extra += "k" + std::to_string(i) + "=\xC3\xA9\n";
    std::size_t const hello_size = quarvel::net::encode(hello).size();
    h.deliver(hello, &stranger);
    Endpoint from;
    Bytes data;
    ASSERT_TRUE(stranger_side->receive(from, data));
    Message answer;
    ASSERT_TRUE(quarvel::net::decode(data.data(), data.size(), answer));
    EXPECT_EQ(answer.kind, Kind::refuse);
    EXPECT_LE(data.size(), hello_size);
    EXPECT_GT(data.size(), hello_size - 8);
    EXPECT_NE(static_cast<unsigned char>(answer.text.back()), 0xC3);
    EXPECT_LE(h.session.note.size(), std::string("refused 127.0.0.1:7010: ").size() + 200);
}

TEST(Session, HostsFirstInputMessage) {
    Host h;
    h.net.clear_sent();
    h.run(1000);
    ASSERT_EQ(h.session.phase, Phase::running);
    ASSERT_NE(h.session.rollback, nullptr);
    EXPECT_EQ(h.sent(Kind::start).size(), 1u);
    auto inputs = h.sent(Kind::input);
    ASSERT_EQ(inputs.size(), 1u);
    Message const& first = inputs[0];
    EXPECT_EQ(first.session, h.session.session_id);
    EXPECT_EQ(first.frame, 0u);
    EXPECT_EQ(first.ack, 0u);
    EXPECT_EQ(first.advantage, 0);
    EXPECT_EQ(first.echo, 0u);
    EXPECT_EQ(first.first_frame, 0u);
    EXPECT_EQ(first.stamp, 1000u);
    // Two zero inputs fill frames 0 and 1, because with a delay of two the first real input
    // belongs to frame 2.
    EXPECT_EQ(first.inputs, (std::vector<std::uint16_t>{0, 0}));  // the input delay
    h.net.clear_sent();
    h.session.send_input(0);
    ASSERT_EQ(h.sent(Kind::input).size(), 1u);
    // Clock 0 goes out as stamp 1, which keeps real stamps apart from the 0 that echo holds before
    // the peer has sent one.
    EXPECT_EQ(h.sent(Kind::input)[0].stamp, 1u);
}

TEST(Session, HostRepeatsStartUntilTheFirstInput) {
    Host h;
    h.run(1000);
    h.net.clear_sent();
    for (std::uint32_t t = 1001; t <= 1300; ++t) {
        h.now = t;
        h.session.update(t);
    }
    EXPECT_EQ(h.sent(Kind::start).size(), 3u);  // at 1100, 1200 and 1300
    // An input from the joiner proves that it received the start, so the host can stop repeating
    // it. From then on input messages keep the connection alive: 300 ms at one every 50 leaves
    // room for at least five.
    h.deliver(h.input());
    EXPECT_TRUE(h.session.started);
    h.net.clear_sent();
    for (std::uint32_t t = 1301; t <= 1600; t += 10) {
        h.now = t;
        h.session.update(t);
    }
    EXPECT_TRUE(h.sent(Kind::start).empty());
    EXPECT_GE(h.sent(Kind::input).size(), 5u);  // at least every 50 ms without ticks
}

TEST(Session, InputMessagesCarryTheOldestUnacknowledgedInputsAndNewestHashes) {
    SessionOptions options;
    // A prediction limit of 200 lets 148 frames run without any input from the peer, and switching
    // frame sync off keeps tick from holding frames back, so each call must return 1.
    options.max_prediction = 200;
    options.hash_interval = 1;
    options.frame_sync = false;
    Host h(options);
    h.run(1000);
    for (int i = 0; i < 148; ++i)
        ASSERT_EQ(h.session.tick(static_cast<std::uint16_t>(i + 1), h.now), 1);
    h.net.clear_sent();
    h.session.send_input(h.now);
    auto inputs = h.sent(Kind::input);
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(inputs[0].inputs.size(), 120u);
    EXPECT_EQ(inputs[0].first_frame, 0u);
    // Pad i + 1 is given at tick i and lands on frame i + 2, so frame 2 holds 1 and frame 119
    // holds 118. 150 inputs wait, but a message takes 120; the oldest go first because the peer
    // cannot advance past a gap.
    EXPECT_EQ(inputs[0].inputs[0], 0);
    EXPECT_EQ(inputs[0].inputs[2], 1);
    EXPECT_EQ(inputs[0].inputs[119], 118);
    // Only frame 0 is confirmed: its state before any input.
    ASSERT_EQ(inputs[0].hashes.size(), 1u);
    EXPECT_EQ(inputs[0].hashes[0].frame, 0u);

    // The joiner holds the first 100 and has sent its first 7 frames.
    Message from_joiner = h.input();
    // An ack counts the frames held, so 100 means frames 0 to 99 and sending resumes at 100. One
    // more tick makes 151 inputs, which leaves 51. In the same way the host's own ack becomes 7
    // for the peer's frames 0 to 6.
    from_joiner.ack = 100;
    from_joiner.inputs.assign(7, 0);
    h.deliver(from_joiner);
    ASSERT_EQ(h.session.tick(0, h.now), 1);
    h.net.clear_sent();
    h.session.send_input(h.now);
    inputs = h.sent(Kind::input);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].first_frame, 100u);
    EXPECT_EQ(inputs[0].inputs.size(), 51u);
    EXPECT_EQ(inputs[0].ack, 7u);
    // Frames 0 to 7 are confirmed and hashed: the newest 4 go, newest first.
    ASSERT_EQ(h.session.rollback->local_hashes.size(), 8u);
    ASSERT_EQ(inputs[0].hashes.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(inputs[0].hashes[i].frame, 7 - i);
        EXPECT_EQ(inputs[0].hashes[i].hash, h.session.rollback->local_hashes.at(7 - i));
    }
}

TEST(Session, RoundTripEstimate) {
    Host h;
    h.run(1000);
    struct Step {
        std::uint32_t echo_ago;
        std::uint16_t echo_age;
        double rtt_after;
    };
    // A sample is echo_ago minus echo_age. The first, 80 - 20 = 60, is taken whole; later ones
    // count for an eighth: 60 * 0.875 + 100 * 0.125 = 65. Samples of 10000 and 10010 and the
    // negative 10 - 30 change nothing, while 9999 is still taken.
    Step const steps[] = {
        {80, 20, 60},    {100, 0, 65}, {10000, 0, 65},
        {10030, 20, 65}, {10, 30, 65}, {9999, 0, 65 * 0.875 + 9999 * 0.125},
    };
    std::uint32_t stamp = 10;
    for (auto const& s : steps) {
        h.now += 1000;
        Message m = h.input();
        // At clock 4000 an echo from 10000 ms ago wraps below zero. Unsigned subtraction in the
        // session gives 10000 back, so the clock needs no head start.
        m.echo = h.now - s.echo_ago;
        m.echo_age = s.echo_age;
        m.stamp = stamp++;
        h.deliver(m);
        EXPECT_DOUBLE_EQ(h.session.rtt_ms, s.rtt_after) << s.echo_ago << " " << s.echo_age;
    }
    // A stamp older than the newest one is ignored.
    EXPECT_EQ(h.session.peer_stamp, stamp - 1);
    Message old = h.input();
    old.stamp = stamp - 3;
    h.deliver(old);
    EXPECT_EQ(h.session.peer_stamp, stamp - 1);
}

TEST(Session, RoundTripInFramesShowsInTheAdvantage) {
    struct Case {
        double rtt;
        int advantage;
    };
    // At frame 0 with the peer at frame 0 the advantage is minus half the round trip.
    Case const cases[] = {{0, 0}, {50, -1}, {100, -3}};
    for (auto const& c : cases) {
        Host h;
        h.run(1000);
        h.deliver(h.input());
        h.session.rtt_ms = c.rtt;
        h.net.clear_sent();
        h.session.send_input(h.now);
        ASSERT_EQ(h.sent(Kind::input).size(), 1u);
        EXPECT_EQ(h.sent(Kind::input)[0].advantage, c.advantage) << c.rtt;
    }
}

TEST(Session, FrameSyncWaitsSingleFrames) {
    struct Case {
        char const* name;
        std::int64_t own_sum;  // over the first 29 samples
        std::int32_t peer_advantage;
        int waits;
    };
    // The tick completes 30 samples and compares the averages. The waits fit half their
    // difference: (4 + 2) / 2 = 3, and 1 / 2 rounds down to 0. With 40 against 0 half would be 20,
    // so the 3 there shows the cap. tick returns 3 for each frame it waits and 1 once it runs one.
    Case const cases[] = {
        {"averages 4 and -2", 4 * 30, -2, 3},
        {"a difference of 1", 30, 0, 0},
        {"far ahead still waits three", 40 * 30, 0, 3},
    };
    for (auto const& c : cases) {
        Host h;
        h.run(1000);
        h.deliver(h.input());  // the peer reports frame 0
        h.session.peer_advantage = c.peer_advantage;
        h.session.advantage_samples = 29;
        h.session.advantage_sum = c.own_sum;  // this tick adds an advantage of 0
        h.session.peer_advantage_sum = std::int64_t{c.peer_advantage} * 29;
        int waited = 0;
        int result = 0;
        while ((result = h.session.tick(0, h.now)) == 3) ++waited;
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(waited, c.waits) << c.name;
    }
}

TEST(Session, LeaveTexts) {
    struct Case {
        char const* sent;
        char const* shown;
    };
    // "you left" is the text a session sends when its own player leaves; shown unchanged it would
    // blame the wrong person, so it is reworded, as is an empty text. A leave is not answered,
    // because the sender has already ended.
    Case const cases[] = {
        {"you left", "the other player left"},
        {"", "the other player left"},
        {"bored", "the other player left: bored"},
    };
    for (auto const& c : cases) {
        Host h;
        h.run(1000);
        Message m = h.input();
        m.kind = Kind::leave;
        m.text = c.sent;
        h.net.clear_sent();
        h.deliver(m);
        EXPECT_EQ(h.session.end_reason, End::peer_left);
        EXPECT_EQ(h.session.end_text, c.shown);
        EXPECT_TRUE(h.sent(Kind::leave).empty());
    }
}

TEST(Session, LeavingTellsThePeerThreeTimes) {
    Host h;
    h.run(1000);
    h.net.clear_sent();
    h.session.leave(h.now);
    EXPECT_EQ(h.session.phase, Phase::ended);
    EXPECT_EQ(h.session.end_reason, End::left);
    EXPECT_EQ(h.session.end_text, "you left");
    auto const leaves = h.sent(Kind::leave);
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[2].text, "you left");
    // A second leave and a much later update must send nothing more: an ended session stays quiet.
    h.session.leave(h.now);
    h.session.update(h.now + 10000);
    EXPECT_EQ(h.sent(Kind::leave).size(), 3u);
}

TEST(Session, SilenceEndsARunningGame) {
    Host h;
    h.run(1000);
    h.deliver(h.input());
    std::uint32_t const last = h.now;
    while (h.session.phase == Phase::running && h.now < last + 6000) {
        h.now += 10;
        (void)h.session.tick(0, h.now);
        h.session.update(h.now);
    }
    EXPECT_EQ(h.session.end_reason, End::lost);
    EXPECT_EQ(h.session.end_text, "the connection to the other player was lost");
    // The last input came at clock 1000. In steps of 10 ms, 5000 ms of silence is still accepted
    // and 5010 is the first value past the limit. Ticking goes on meanwhile, which shows that only
    // messages from the peer count as signs of life.
    EXPECT_EQ(h.now, last + 5010);
}

TEST(Session, DesyncMessageFromThePeer) {
    Host h;
    h.run(1000);
    Message m = h.input();
    m.kind = Kind::desync;
    m.frame = 120;
    h.net.clear_sent();
    h.deliver(m);
    EXPECT_EQ(h.session.end_reason, End::desync);
    EXPECT_EQ(h.session.desync_frame, 120u);
    EXPECT_EQ(h.session.end_text, "DESYNC: the other player's game differs from yours (frame 120)");
    // Unlike a leave, a desync report is answered, with the same frame and in three copies.
    auto const answers = h.sent(Kind::desync);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].frame, 120u);
}

TEST(Session, DesyncFoundThroughAPeerHashEndsInsideUpdate) {
    SessionOptions options;
    options.hash_interval = 1;
    Host h(options);
    h.run(1000);
    Message m = h.input();
    // With the peer's frames 0 to 3 known in advance, the three ticks run on confirmed inputs, so
    // the hash of frame 1 exists before the bad one arrives.
    m.inputs.assign(4, 0);
    h.deliver(m);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(h.session.tick(0, h.now), 1);
    std::uint64_t const mine = h.session.rollback->local_hashes.at(1);
    Message bad = h.input();
    // Changing one bit of the host's own hash gives a value that is sure to differ, whatever the
    // fake game computes.
    bad.hashes = {{1, mine ^ 1}};
    h.net.clear_sent();
    h.deliver(bad);
    EXPECT_EQ(h.session.phase, Phase::ended);
    EXPECT_EQ(h.session.end_reason, End::desync);
    EXPECT_EQ(h.session.end_text, "DESYNC at frame 1: the two games are no longer the same");
    EXPECT_EQ(h.sent(Kind::desync).size(), 3u);
}

TEST(Session, DesyncFoundInATickEndsInsideIt) {
    SessionOptions options;
    options.hash_interval = 1;
    options.frame_sync = false;
    Host h(options);
    h.run(1000);
    // The peer's hash of frame 3 arrives before this side has confirmed it.
    Message m = h.input();
    m.hashes = {{3, 12345}};
    h.deliver(m);
    int result = 1;
    // The early hash has to be kept until frame 3 is confirmed here. Each message brings the
    // peer's input for just one frame, so confirmation advances with the ticks; six rounds are
    // enough to reach frame 3, and tick returns 0 once the session has ended.
    for (int i = 0; i < 6 && result != 0; ++i) {
        Message more = h.input();
        more.first_frame = static_cast<std::uint32_t>(i);
        more.inputs = {0};
        h.deliver(more);
        result = h.session.tick(0, h.now);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(h.session.phase, Phase::ended);
    EXPECT_EQ(h.session.end_text.rfind("DESYNC at frame 3", 0), 0u) << h.session.end_text;
}

// Two sessions play `frames` frames with random pads through lossy transports;
// every hash either side confirmed must match the other side and a lockstep
// run of the same game with the same inputs.
void play_through(std::unique_ptr<quarvel::net::Transport> host_transport,
                  std::unique_ptr<quarvel::net::Transport> join_transport,
                  Endpoint const& host_endpoint, std::uint32_t& now, std::size_t start_bytes,
                  std::uint32_t frames) {
    // The two games differ in size and contents, so the joiner can match the host's hashes only
    // after loading the transferred state. Hashing every frame makes a wrong frame show at its own
    // number.
    FakeGame host_game(start_bytes, 11);
    FakeGame join_game(1000, 12);
    SessionOptions options;
    options.hash_interval = 1;
    Session host;
    Session joiner;
    host.host(std::move(host_transport), host_game, options, now);
    joiner.join(std::move(join_transport), host_endpoint, join_game, options, now);
    std::mt19937 rng(31337);
    std::map<std::uint32_t, std::uint64_t> host_hashes;
    std::map<std::uint32_t, std::uint64_t> join_hashes;
    // Copies the hashes after every step, so the comparison at the end does not depend on how long
    // a rollback keeps them.
    auto collect = [](Session const& s, std::map<std::uint32_t, std::uint64_t>& into) {
        if (s.rollback)
            for (auto const& [frame, hash] : s.rollback->local_hashes) into[frame] = hash;
    };
    std::uint16_t pad_host = 0;
    std::uint16_t pad_join = 0;
    // Both sides update every 8 ms and tick every second step, about once a frame. 40000 steps are
    // 320 seconds of clock time, a bound for a run that gets stuck.
    for (int step = 0; step < 40000; ++step) {
        now += 8;
        host.update(now);
        joiner.update(now);
        ASSERT_NE(host.phase, Phase::ended) << host.end_text;
        ASSERT_NE(joiner.phase, Phase::ended) << joiner.end_text;
        if (step % 2 == 0) {
            // Pads change now and then, as a player's do.
            if (rng() % 8 == 0) pad_host = static_cast<std::uint16_t>(rng() & 0x0FFF);
            if (rng() % 8 == 0) pad_join = static_cast<std::uint16_t>(rng() & 0x0FFF);
            // Ticks stop at the last frame on each side while updates go on, so the final inputs
            // and resends still get through. A tick that waits returns without running a frame and
            // is simply tried again.
            if (host.rollback && host.rollback->frame < frames) (void)host.tick(pad_host, now);
            if (joiner.rollback && joiner.rollback->frame < frames)
                (void)joiner.tick(pad_join, now);
        }
        collect(host, host_hashes);
        collect(joiner, join_hashes);
        // The run ends when both sides have reached the last frame and confirmed a hash at most 8
        // frames before it, so 1992 or later for 2000 frames. The empty checks come first because
        // rbegin of an empty map must not be read.
        if (host.rollback && joiner.rollback && host.rollback->frame >= frames &&
            joiner.rollback->frame >= frames && !host_hashes.empty() &&
            host_hashes.rbegin()->first + 8 >= frames && !join_hashes.empty() &&
            join_hashes.rbegin()->first + 8 >= frames)
            break;
    }
    ASSERT_EQ(host.phase, Phase::running);
    ASSERT_EQ(joiner.phase, Phase::running);
    ASSERT_EQ(host.rollback->frame, frames);
    ASSERT_EQ(joiner.rollback->frame, frames);
    EXPECT_EQ(join_game.blob, host_game.blob);
    EXPECT_EQ(host.desync_frame, 0xFFFFFFFFu);
    EXPECT_EQ(joiner.desync_frame, 0xFFFFFFFFu);
    // Without a single rollback, predictions would not have been corrected anywhere and matching
    // hashes would prove little.
    EXPECT_GT(host.rollback->rollbacks + joiner.rollback->rollbacks, 0u);

    FakeGame reference(start_bytes, 11);
    std::vector<std::uint8_t> snapshot;
    std::size_t compared = 0;
    auto const& p1 = host.rollback->local_inputs;
    auto const& p2 = joiner.rollback->local_inputs;
    // A frame's hash covers the state before that frame's inputs, so the reference is hashed first
    // and advanced afterwards. The recorded inputs are indexed by frame with the delay already in
    // them, and the host's pad comes first, as player 1.
    for (std::uint32_t f = 0; f < frames; ++f) {
        reference.save(snapshot);
        std::uint64_t const expected = reference.hash(snapshot);
        auto const h = host_hashes.find(f);
        auto const j = join_hashes.find(f);
        if (h != host_hashes.end()) {
            EXPECT_EQ(h->second, expected) << "host frame " << f;
        }
        if (j != join_hashes.end()) {
            EXPECT_EQ(j->second, expected) << "joiner frame " << f;
        }
        if (h != host_hashes.end() && j != join_hashes.end()) ++compared;
        std::uint16_t const pads[2] = {p1[f], p2[f]};
        reference.advance(pads, false);
    }
    // Frames without a hash are passed over above, so this count keeps the test from succeeding on
    // a few comparisons: for 2000 frames more than 1984 must have been hashed by both sides.
    EXPECT_GT(compared, frames - 16);
}

TEST(Session, PlaysThroughALossyNetworkInMemory) {
    MemoryNet net;
    std::uint32_t now = 0;
    quarvel::testing::LossyOptions lossy;
    lossy.loss = 0.15;
    lossy.duplicate = 0.05;
    lossy.reorder = 0.05;
    lossy.delay_min_ms = 5;
    lossy.delay_max_ms = 40;
    // Reads the same variable that play_through advances. With a copy, time would stand still for
    // the transports and delayed datagrams would not come due.
    auto clock = [&now] { return now; };
    Endpoint const host_ep = loopback_endpoint(7000);
    lossy.seed = 1;
    auto host_t =
        std::make_unique<quarvel::testing::LossyTransport>(net.open(host_ep), lossy, clock);
    // Another seed for the other direction, so the two sides do not lose and delay the same
    // datagrams in step.
    lossy.seed = 2;
    auto join_t = std::make_unique<quarvel::testing::LossyTransport>(
        net.open(loopback_endpoint(7001)), lossy, clock);
    play_through(std::move(host_t), std::move(join_t), host_ep, now, 300 * 1024, 2000);
}

void play_over_sockets(char const* address) {
    quarvel::net::UdpSocket probe;
    auto host_socket = std::make_unique<quarvel::net::UdpSocket>();
    std::string error;
    // Port 0 lets the system pick a free port, which is read back to form the address the joiner
    // connects to. The joiner's socket is opened with that endpoint so that it suits the host's
    // address family.
    ASSERT_TRUE(host_socket->open(0, &error)) << error;
    Endpoint host_ep;
    ASSERT_TRUE(quarvel::net::UdpSocket::resolve(
        std::string(address) + ":" + std::to_string(host_socket->local_port()), 7845, host_ep,
        &error))
        << error;
    auto join_socket = std::make_unique<quarvel::net::UdpSocket>();
    ASSERT_TRUE(join_socket->open(0, &error, &host_ep)) << error;
    // The sockets are real but the clock is not: loss, delay and timeouts follow now, which moves
    // 8 ms a step however long the step really takes.
    std::uint32_t now = 0;
    auto clock = [&now] { return now; };
    quarvel::testing::LossyOptions lossy;
    lossy.loss = 0.12;
    lossy.duplicate = 0.05;
    lossy.reorder = 0.05;
    lossy.delay_max_ms = 30;
    lossy.seed = 3;
    auto host_t =
        std::make_unique<quarvel::testing::LossyTransport>(std::move(host_socket), lossy, clock);
    lossy.seed = 4;
    auto join_t =
        std::make_unique<quarvel::testing::LossyTransport>(std::move(join_socket), lossy, clock);
    play_through(std::move(host_t), std::move(join_t), host_ep, now, 1000 * 1024, 2000);
}

TEST(Session, PlaysOverUdpOnIpv4Loopback) { play_over_sockets("127.0.0.1"); }

TEST(Session, PlaysOverUdpOnIpv6Loopback) {
    quarvel::net::UdpSocket probe;
    Endpoint v6;
    ASSERT_TRUE(quarvel::net::UdpSocket::resolve("[::1]:1", 1, v6));
    if (!probe.open(0, nullptr, &v6)) GTEST_SKIP() << "no IPv6 sockets on this machine";
    // The socket binds the any-address; whether ::1 itself answers shows only
    // by sending to it.
    std::vector<std::uint8_t> const ping = {1};
    Endpoint self;
    ASSERT_TRUE(
        quarvel::net::UdpSocket::resolve("[::1]:" + std::to_string(probe.local_port()), 1, self));
    probe.send(self, ping.data(), ping.size());
    Endpoint from;
    std::vector<std::uint8_t> data;
    bool echoed = false;
    // receive returns at once when nothing has arrived, so the echo is polled for up to about 200
    // ms before the test is skipped.
    for (int i = 0; i < 200 && !echoed; ++i) {
        echoed = probe.receive(from, data);
        if (!echoed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!echoed) GTEST_SKIP() << "::1 cannot be reached on this machine";
    play_over_sockets("[::1]");
}

}  // namespace
