/*
 * Carries datagrams between test endpoints without a network, and can make any transport
 * unreliable in a repeatable way. Transports opened on one net share its hub, which holds a log of
 * what was sent and one queue per opened endpoint; sending appends to the receiver's queue and
 * receiving takes from the front of one's own. The lossy wrapper keeps datagrams in a pending list
 * instead, and passes them on only during a call to send, receive or pump. It has no thread or
 * timer.
 */
#include "tests/support/net_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace quarvel::testing {

namespace {

class MemoryTransport final : public net::Transport {
public:
    MemoryTransport(std::shared_ptr<MemoryNet::Hub> hub, net::Endpoint const& self)
        : hub_(std::move(hub)), self_(self) {}

    // An empty address is skipped before the log, so it leaves no trace. A datagram to an endpoint
    // nobody opened is logged but goes nowhere. The log takes a copy first because the queue takes
    // the datagram by move.
    void send(net::Endpoint const& to, std::uint8_t const* data, std::uint64_t size) override {
        if (to.len == 0) return;
        MemoryNet::Datagram d{self_, to, std::vector<std::uint8_t>(data, data + size)};
        hub_->sent.push_back(d);
        if (!hub_->delivering) return;
        if (auto* queue = hub_->queue_of(to)) queue->push_back(std::move(d));
    }

    // Never waits: false means that nothing is queued now, and `from` and `data` are then left as
    // they were.
    bool receive(net::Endpoint& from, std::vector<std::uint8_t>& data) override {
        auto* queue = hub_->queue_of(self_);
        if (queue == nullptr || queue->empty()) return false;
        from = queue->front().from;
        data = std::move(queue->front().bytes);
        queue->pop_front();
        return true;
    }

    std::string describe(net::Endpoint const& endpoint) const override {
        return net::UdpSocket().describe(endpoint);
    }

private:
    std::shared_ptr<MemoryNet::Hub> hub_;
    net::Endpoint self_;
};

}  // namespace

net::Endpoint loopback_endpoint(std::uint16_t port) {
    net::Endpoint ep;
    // Zeroed first because the whole structure, with its padding, is copied into the endpoint.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(ep.addr, &a, sizeof a);
    ep.len = sizeof a;
    return ep;
}

// The pointer goes stale once open() adds a queue, since the vector may then move its elements.
std::deque<MemoryNet::Datagram>* MemoryNet::Hub::queue_of(net::Endpoint const& ep) {
    for (auto& [endpoint, queue] : queues)
        if (endpoint == ep) return &queue;
    return nullptr;
}

std::unique_ptr<net::Transport> MemoryNet::open(net::Endpoint const& self) {
    // Opening an endpoint again keeps its queue and what waits in it; both transports then take
    // from that one queue.
    if (hub_->queue_of(self) == nullptr) hub_->queues.push_back({self, {}});
    return std::make_unique<MemoryTransport>(hub_, self);
}

// Bypasses the log and the delivering switch, so an injected datagram arrives even while delivery
// is off.
void MemoryNet::inject(net::Endpoint const& from, net::Endpoint const& to,
                       std::vector<std::uint8_t> bytes) {
    if (auto* queue = hub_->queue_of(to)) queue->push_back({from, to, std::move(bytes)});
}

LossyTransport::LossyTransport(std::unique_ptr<net::Transport> inner, LossyOptions const& options,
                               std::function<std::uint32_t()> clock)
    : inner_(std::move(inner)), options_(options), clock_(std::move(clock)), rng_(options.seed) {}

// All chances are drawn from the one seeded generator, so adding, removing or moving a draw
// changes the outcome of every later datagram for the same seed. Draws lie in [0, 1), so a chance
// of 0 never happens. A dropped datagram still pumps, as others may be due.
void LossyTransport::send(net::Endpoint const& to, std::uint8_t const* data, std::uint64_t size) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uint32_t const now = clock_();
    if (chance(rng_) < options_.loss) {
        ++dropped;
        pump();
        return;
    }
    int copies = 1;
    if (chance(rng_) < options_.duplicate) {
        copies = 2;
        ++duplicated;
    }
    std::uniform_int_distribution<std::uint32_t> delay(
        options_.delay_min_ms, std::max(options_.delay_min_ms, options_.delay_max_ms));
    // Each copy draws its own delay and reordering, so one send can raise `reordered` by two.
    for (int i = 0; i < copies; ++i) {
        std::uint32_t wait = delay(rng_);
        // With delays of 10 to 30 ms, 31 to 50 ms are added, giving 41 to 80, past the longest
        // normal delay.
        if (chance(rng_) < options_.reorder) {
            // Held back long enough for later datagrams to overtake it.
            wait += options_.delay_max_ms + 1 + rng_() % 20;
            ++reordered;
        }
        pending_.push_back(
            {now + wait, order_++, to, std::vector<std::uint8_t>(data, data + size)});
    }
    pump();
}

// Times are compared by signed difference so that the clock may wrap: due at 0xFFFFFFF0 and now 5
// gives 21, which counts as due. This holds while the two are less than 2^31 ms apart.
void LossyTransport::pump() {
    std::uint32_t const now = clock_();
    auto const waiting = std::stable_partition(
        pending_.begin(), pending_.end(),
        [now](Pending const& p) { return static_cast<std::int32_t>(now - p.due) >= 0; });
    std::vector<Pending> due(std::make_move_iterator(pending_.begin()),
                             std::make_move_iterator(waiting));
    pending_.erase(pending_.begin(), waiting);
    // Datagrams that fell due since the last pump leave in order of due time, and equal times in
    // the order they were sent.
    std::sort(due.begin(), due.end(), [](Pending const& a, Pending const& b) {
        return a.due != b.due ? static_cast<std::int32_t>(a.due - b.due) < 0 : a.order < b.order;
    });
    for (auto const& p : due) inner_->send(p.to, p.bytes.data(), p.bytes.size());
}

// Pumps first so that a caller that only polls still gets its own delayed datagrams out. What
// comes in from the inner transport is not delayed or dropped here.
bool LossyTransport::receive(net::Endpoint& from, std::vector<std::uint8_t>& data) {
    pump();
    return inner_->receive(from, data);
}

std::string LossyTransport::describe(net::Endpoint const& endpoint) const {
    return inner_->describe(endpoint);
}

}  // namespace quarvel::testing
