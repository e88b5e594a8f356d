#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::net {

// A peer's socket address exactly as the socket calls take and give it. Whoever
// fills one zeroes it all first, so two endpoints name the same peer exactly
// when `len` and all 28 bytes are equal.
struct Endpoint {
    std::uint8_t addr[28] = {};
    std::uint8_t len = 0;  // meaningful bytes of addr (16 or 28); 0 is "no address"
};

[[nodiscard]] bool operator==(Endpoint const& a, Endpoint const& b);

// The datagram interface a session talks to its one peer through.
class Transport {
public:
    virtual ~Transport() = default;
    // Sends one datagram; a failure loses it silently.
    virtual void send(Endpoint const& to, std::uint8_t const* data, std::uint64_t size) = 0;
    // Takes one waiting datagram; false when none is waiting.
    [[nodiscard]] virtual bool receive(Endpoint& from, std::vector<std::uint8_t>& data) = 0;
    // The endpoint as text for people.
    [[nodiscard]] virtual std::string describe(Endpoint const& endpoint) const = 0;
};

// A non-blocking UDP socket: one dual-stack IPv6 socket where it can be had,
// else IPv4.
class UdpSocket final : public Transport {
public:
    UdpSocket() = default;
    UdpSocket(UdpSocket const&) = delete;
    UdpSocket& operator=(UdpSocket const&) = delete;
    ~UdpSocket() override;

    // Closes any socket held, then binds a new one on `port` (0 lets the system
    // choose), in the peer's family when a peer is given.
    [[nodiscard]] bool open(std::uint16_t port, std::string* error = nullptr,
                            Endpoint const* peer = nullptr);
    void close();
    [[nodiscard]] bool is_open() const { return sock_ >= 0; }
    // The bound port; 0 when closed or when the query fails.
    [[nodiscard]] std::uint16_t local_port() const;
    // The address family of the open socket (AF_INET6 or AF_INET).
    [[nodiscard]] int family() const { return family_; }

    void send(Endpoint const& to, std::uint8_t const* data, std::uint64_t size) override;
    [[nodiscard]] bool receive(Endpoint& from, std::vector<std::uint8_t>& data) override;
    [[nodiscard]] std::string describe(Endpoint const& endpoint) const override;

    // Turns "host", "host:port", "[v6]" or "[v6]:port" into an endpoint,
    // preferring an IPv4 address. A failure leaves `out` unchanged.
    [[nodiscard]] static bool resolve(std::string const& text, std::uint16_t default_port,
                                      Endpoint& out, std::string* error = nullptr);

private:
    int sock_ = -1;
    int family_ = 0;
};

}  // namespace quarvel::net
