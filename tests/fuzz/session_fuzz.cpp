// A host and a joiner that really connect over the in-memory net, while the
// input adds junk datagrams and well-formed messages with random fields from
// the peer's address and from a stranger's, advances the clock and plays
// frames. Every phase is reached; nothing may fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/log.h"
#include "runtime/netplay.h"
#include "tests/support/fake_session_game.h"
#include "tests/support/net_transport.h"

namespace {

using quarvel::net::Message;

struct Reader {
    std::uint8_t const* data;
    std::size_t size;
    std::size_t at = 0;
    [[nodiscard]] bool more() const { return at < size; }
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{u8()} << (8 * i);
        return v;
    }
};

std::string text(Reader& in) {
    std::string s(in.u8() % 64, '\0');
    for (auto& c : s) c = static_cast<char>(in.u8());
    return s;
}

Message message(Reader& in, quarvel::net::Session const& target,
                quarvel::testing::FakeGame const& game) {
    Message m;
    m.kind = static_cast<Message::Kind>(1 + in.u8() % 10);
    std::uint8_t const choice = in.u8();
    m.session = choice & 1 ? target.session_id : in.u32();
    m.identity = choice & 2 ? game.id : quarvel::net::Identity{};
    if (choice & 4) m.identity.extra = text(in);
    m.settings = text(in);
    // Start states the size of a real machine state, not the 64 MiB cap; most
    // within 64 KiB, since a joiner clears a buffer of the offered size and
    // megabytes of it were a quarter of the time.
    m.state_size = in.u32() % ((choice & 0xE0) == 0xE0 ? 4u << 20 : 64u << 10);
    m.chunk_count = choice & 8 ? (m.state_size + 1023) / 1024 : in.u32();
    m.text = text(in);
    for (std::uint8_t n = in.u8() % 80; n > 0; --n) m.chunks.push_back(in.u32() % 4096);
    m.chunk_index = in.u32() % 4096;
    m.data.resize(choice & 16 ? 1024 : in.u8() * 5);
    m.frame = in.u32() % 4096;
    m.ack = in.u32() % 4096;
    m.advantage = static_cast<std::int8_t>(in.u8());
    m.stamp = in.u32();
    m.echo = in.u32();
    m.first_frame = in.u32() % 4096;
    for (std::uint8_t n = in.u8() % 121; n > 0; --n) m.inputs.push_back(in.u8());
    for (std::uint8_t n = in.u8() % 5; n > 0; --n) m.hashes.push_back({in.u32() % 4096, in.u32()});
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Refusals and phase changes are logged; thousands of lines a second
    // would cost more than the sessions.
    quarvel::log_set_level(quarvel::LogLevel::Error);
    Reader in{data, size};
    quarvel::testing::MemoryNet net;
    auto const host_ep = quarvel::testing::loopback_endpoint(7000);
    auto const join_ep = quarvel::testing::loopback_endpoint(7001);
    auto const stranger = quarvel::testing::loopback_endpoint(7002);
    auto stranger_side = net.open(stranger);
    // Copied from games made once: making the host's 20,000 random bytes
    // took a quarter of a run.
    static quarvel::testing::FakeGame const host_made(20000, 1);
    static quarvel::testing::FakeGame const join_made(100, 2);
    quarvel::testing::FakeGame host_game = host_made;
    quarvel::testing::FakeGame join_game = join_made;
    quarvel::net::SessionOptions options;
    options.hash_interval = 1 + in.u8() % 8;
    std::uint32_t now = in.u32();
    quarvel::net::Session host;
    quarvel::net::Session joiner;
    host.host(net.open(host_ep), host_game, options, now);
    joiner.join(net.open(join_ep), host_ep, join_game, options, now);
    for (int step = 0; step < 400 && in.more(); ++step) {
        std::uint8_t const op = in.u8();
        bool const to_host = op & 1;
        auto const& target_ep = to_host ? host_ep : join_ep;
        auto const& from = (op & 2) ? stranger : (to_host ? join_ep : host_ep);
        switch ((op >> 2) % 4) {
            case 0: {
                std::vector<std::uint8_t> junk(in.u8());
                for (auto& b : junk) b = in.u8();
                net.inject(from, target_ep, junk);
                break;
            }
            case 1:
                net.inject(from, target_ep,
                           quarvel::net::encode(message(in, to_host ? host : joiner,
                                                        to_host ? host_game : join_game)));
                break;
            case 2:
                (void)host.tick(in.u8(), now);
                (void)joiner.tick(in.u8(), now);
                break;
            case 3:
                if (in.u8() == 0) (to_host ? host : joiner).leave(now);
                break;
        }
        now += in.u8() * 8u;
        host.update(now);
        joiner.update(now);
        std::vector<std::uint8_t> drop;
        quarvel::net::Endpoint any;
        while (stranger_side->receive(any, drop)) {}
    }
    return 0;
}
