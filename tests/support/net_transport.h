#pragma once
// Transports for netplay tests: an in-memory network between endpoints, and a
// decorator that loses, duplicates, reorders and delays datagrams of any
// transport with a seeded generator.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "runtime/udp_socket.h"

namespace quarvel::testing {

// 127.0.0.1 with the given port, as a received endpoint looks.
[[nodiscard]] net::Endpoint loopback_endpoint(std::uint16_t port);

// Datagrams between endpoints in one process, delivered at once and in order.
class MemoryNet {
public:
    struct Datagram {
        net::Endpoint from;
        net::Endpoint to;
        std::vector<std::uint8_t> bytes;
    };

    // A transport that sends from `self`; it stays usable after the net is gone.
    [[nodiscard]] std::unique_ptr<net::Transport> open(net::Endpoint const& self);
    // Puts a datagram into `to`'s queue as if `from` had sent it.
    void inject(net::Endpoint const& from, net::Endpoint const& to,
                std::vector<std::uint8_t> bytes);
    // Every datagram sent through the net's transports, oldest first.
    [[nodiscard]] std::vector<Datagram> const& sent() const { return hub_->sent; }
    void clear_sent() { hub_->sent.clear(); }
    // While false, sent datagrams are recorded but not delivered.
    void set_delivering(bool on) { hub_->delivering = on; }

    struct Hub {
        std::vector<Datagram> sent;
        std::vector<std::pair<net::Endpoint, std::deque<Datagram>>> queues;
        bool delivering = true;
        std::deque<Datagram>* queue_of(net::Endpoint const& ep);
    };

private:
    std::shared_ptr<Hub> hub_ = std::make_shared<Hub>();
};

struct LossyOptions {
    std::uint32_t seed = 1;
    double loss = 0;       // chance that a datagram is dropped
    double duplicate = 0;  // chance that it goes out twice
    double reorder = 0;    // chance that it is held back behind later ones
    std::uint32_t delay_min_ms = 0;
    std::uint32_t delay_max_ms = 0;
};

// Wraps another transport; datagrams sent through it reach the inner
// transport when their delay has passed on `clock`, checked on every send and
// receive.
class LossyTransport final : public net::Transport {
public:
    LossyTransport(std::unique_ptr<net::Transport> inner, LossyOptions const& options,
                   std::function<std::uint32_t()> clock);

    void send(net::Endpoint const& to, std::uint8_t const* data, std::uint64_t size) override;
    [[nodiscard]] bool receive(net::Endpoint& from, std::vector<std::uint8_t>& data) override;
    [[nodiscard]] std::string describe(net::Endpoint const& endpoint) const override;

    // Sends what is due now.
    void pump();

    std::uint64_t dropped = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;

private:
    struct Pending {
        std::uint32_t due;
        std::uint64_t order;
        net::Endpoint to;
        std::vector<std::uint8_t> bytes;
    };
    std::unique_ptr<net::Transport> inner_;
    LossyOptions options_;
    std::function<std::uint32_t()> clock_;
    std::mt19937 rng_;
    std::vector<Pending> pending_;
    std::uint64_t order_ = 0;
};

}  // namespace quarvel::testing
