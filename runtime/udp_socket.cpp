/*
 * Sends and receives UDP datagrams through one non-blocking socket, over IPv6 with IPv4 mapped
 * into it where possible, else over plain IPv4. An endpoint holds the raw bytes of a socket
 * address and their length, so the helpers read family, port and address at fixed offsets.
 * `resolve` turns typed text into such an endpoint, `open` can take it to choose the socket's
 * family, and `send` converts it when the families differ. Until `open` succeeds, `send` drops its
 * data and `receive` reports nothing.
 */
#include "runtime/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/gcc_pragma.h"

namespace quarvel::net {

namespace {

// The first 12 bytes of an IPv4-mapped IPv6 address.
constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr int kBufferBytes = 0x100000;
constexpr std::size_t kDatagramMax = 2048;

// Endpoints are copied to and from these structures byte by byte, so their sizes must be the
// expected ones.
static_assert(sizeof(sockaddr_in6) == 28 && sizeof(sockaddr_in) == 16);

std::string last_error(int error_number) { return "error " + std::to_string(error_number); }

std::uint16_t endpoint_family(Endpoint const& ep) {
    sa_family_t family;
    std::memcpy(&family, ep.addr, sizeof family);
    return family;
}

std::uint16_t endpoint_port(Endpoint const& ep) {
    std::uint16_t port;
    // The port lies at offset 2 in both the IPv4 and the IPv6 structure, in network byte order, so
    // one read serves both.
    std::memcpy(&port, ep.addr + 2, sizeof port);
    return ntohs(port);
}

std::string ntop(int family, void const* address) {
    char text[66] = {};
    // A failed conversion gives an empty string.
    if (inet_ntop(family, address, text, sizeof text - 1) == nullptr) text[0] = '\0';
    return text;
}

}  // namespace

bool operator==(Endpoint const& a, Endpoint const& b) {
    // The whole array is compared, including bytes past `len`, so unused bytes must match too.
    // This is why `receive` and `resolve` reset the endpoint before filling it.
    return a.len == b.len && std::memcmp(a.addr, b.addr, sizeof a.addr) == 0;
}

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() {
    if (sock_ >= 0) ::close(sock_);
    // The -1 marks the socket as closed, so a second call, or the destructor after a call, does
    // not close a descriptor number that may have been reused.
    sock_ = -1;
}

bool UdpSocket::open(std::uint16_t port, std::string* error, Endpoint const* peer) {
    close();
    // With a peer its own family is tried first; without one, IPv6 comes first because such a
    // socket can also carry IPv4. IPv4 is the fallback in both cases.
    int const candidates[2] = {peer != nullptr ? endpoint_family(*peer) : AF_INET6, AF_INET};
    std::string text;
    int saved_errno = 0;
    for (int const family : candidates) {
        if (family != AF_INET && family != AF_INET6) continue;
        int const s = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (s < 0) {
            saved_errno = errno;
            continue;
        }
        int bound;
        if (family == AF_INET6) {
            // Set explicitly: the system's default may make the socket IPv6-only.
            int const off = 0;
            (void)::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 any{};
            any.sin6_family = AF_INET6;
            any.sin6_port = htons(port);
            any.sin6_addr = in6addr_any;
            bound = ::bind(s, reinterpret_cast<sockaddr const*>(&any), sizeof any);
        } else {
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(port);
            any.sin_addr.s_addr = htonl(INADDR_ANY);
            bound = ::bind(s, reinterpret_cast<sockaddr const*>(&any), sizeof any);
        }
        if (bound == 0) {
            int const flags = ::fcntl(s, F_GETFL, 0);
            // Non-blocking mode lets `receive` return false at once when no datagram is waiting.
            if (flags >= 0) (void)::fcntl(s, F_SETFL, flags | O_NONBLOCK);
            (void)::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
            (void)::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
            sock_ = s;
            family_ = family;
            return true;
        }
        // `errno` is saved before the string building and the close below can change it.
        saved_errno = errno;
        text = "cannot use port " + std::to_string(port) + " (" + last_error(saved_errno) + ")";
        ::close(s);
        // With a peer, a failed bind ends the search; only a failure to create the socket moves on
        // to the next family.
        if (peer != nullptr) break;
    }
    // Text is still empty only if no bind was tried, so a bind error is kept even when the next
    // family's socket could not be created.
    if (text.empty()) text = "cannot open a UDP socket (" + last_error(saved_errno) + ")";
    if (error != nullptr) *error = text;
    return false;
}

// Asks the system for the port, which gives the real number when `open` was called with port 0 and
// the system chose one. Returns 0 when closed or on failure.
std::uint16_t UdpSocket::local_port() const {
    if (sock_ < 0) return 0;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 const*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in const*>(&address)->sin_port);
}

void UdpSocket::send(Endpoint const& to, std::uint8_t const* data, std::uint64_t size) {
    if (sock_ < 0 || to.len == 0) return;
    sockaddr_storage address{};
    socklen_t length = to.len;
    std::memcpy(&address, to.addr, to.len);
    // An IPv6 socket does not take an IPv4 address structure, so the four address bytes go behind
    // the mapped prefix. The port is copied unconverted, being in network order on both sides.
    if (family_ == AF_INET6 && endpoint_family(to) == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, to.addr, sizeof v4);
        sockaddr_in6 mapped{};
        mapped.sin6_family = AF_INET6;
        mapped.sin6_port = v4.sin_port;
        std::memcpy(mapped.sin6_addr.s6_addr, kMapped, sizeof kMapped);
        std::memcpy(mapped.sin6_addr.s6_addr + 12, &v4.sin_addr, 4);
        address = {};
        std::memcpy(&address, &mapped, sizeof mapped);
        length = sizeof mapped;
    }
    // Would-block and errors lose the datagram; the protocol repeats what matters.
    (void)::sendto(sock_, data, static_cast<std::size_t>(size), MSG_NOSIGNAL,
                   reinterpret_cast<sockaddr const*>(&address), length);
}

// Takes one waiting datagram, so a caller empties the queue by calling until false. An empty
// datagram still returns true, with `data` empty. An IPv4 sender seen through an IPv6 socket keeps
// its mapped form in `from`, which does not compare equal to the plain IPv4 form.
bool UdpSocket::receive(Endpoint& from, std::vector<std::uint8_t>& data) {
    if (sock_ < 0) return false;
    std::uint8_t buffer[kDatagramMax];
    std::uint8_t address[128];
    for (;;) {
        iovec part{buffer, sizeof buffer};
        msghdr header{};
        header.msg_name = address;
        header.msg_namelen = sizeof address;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        ssize_t const got = ::recvmsg(sock_, &header, 0);
        if (got < 0) {
            // A refusal is an ICMP report of an earlier send; the next datagram may be fine.
            if (errno == ECONNREFUSED || errno == EINTR) continue;
            return false;
        }
        // Linux hands back the first 2,048 bytes of a longer datagram without an
        // error; such a datagram is no message of ours.
        if ((header.msg_flags & MSG_TRUNC) != 0) continue;
        from = Endpoint{};
        std::size_t const length = std::min<std::size_t>(header.msg_namelen, sizeof from.addr);
        std::memcpy(from.addr, address, length);
        from.len = static_cast<std::uint8_t>(length);
        data.assign(buffer, buffer + got);
        return true;
    }
}

std::string UdpSocket::describe(Endpoint const& ep) const {
    if (ep.len == 0) return "?";
    std::string const port = std::to_string(endpoint_port(ep));
    if (endpoint_family(ep) == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, ep.addr, sizeof v6);
        // Mapped addresses are shown as plain IPv4, so a peer reads the same whichever socket
        // family is in use.
        if (std::memcmp(v6.sin6_addr.s6_addr, kMapped, sizeof kMapped) == 0)
            return ntop(AF_INET, v6.sin6_addr.s6_addr + 12) + ":" + port;
        // GCC 12 sees an overlapping copy in the inlined string concatenation (a
        // false -Wrestrict).
        QUARVEL_GCC_PRAGMA(GCC diagnostic push)
        QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
        return "[" + ntop(AF_INET6, v6.sin6_addr.s6_addr) + "]:" + port;
        QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    }
    return ntop(AF_INET, ep.addr + 4) + ":" + port;
}

// Splits the text into host and port, then looks the host up, which may block on a name server.
// `out` is changed only on success.
bool UdpSocket::resolve(std::string const& text, std::uint16_t default_port, Endpoint& out,
                        std::string* error) {
    auto const fail = [error](char const* why) {
        if (error != nullptr) *error = why;
        return false;
    };
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t last = text.find_last_not_of(" \t");
    std::string const trimmed =
        first == std::string::npos ? "" : text.substr(first, last - first + 1);

    std::string host;
    std::string port_text = std::to_string(default_port);
    // Brackets separate an IPv6 address from its port, since the address has colons of its own.
    if (!trimmed.empty() && trimmed[0] == '[') {
        std::size_t const close = trimmed.find(']');
        if (close == std::string::npos) return fail("the address has a [ without its ]");
        host = trimmed.substr(1, close - 1);
        if (close + 1 < trimmed.size() && trimmed[close + 1] == ':')
            port_text = trimmed.substr(close + 2);
    } else if (std::size_t const colon = trimmed.find(':');
               colon != std::string::npos && colon == trimmed.rfind(':')) {
        host = trimmed.substr(0, colon);
        port_text = trimmed.substr(colon + 1);
    } else {
        host = trimmed;
    }
    if (host.empty()) return fail("no address given");

    char const* begin = port_text.c_str();
    char* end = nullptr;
    errno = 0;
    long const port = port_text.empty() ? 0 : std::strtol(begin, &end, 10);
    // The empty test must come first, because `end` is still null then. Testing `*end` refuses
    // trailing characters, as in "80x", and `errno` catches numbers too large for a long.
    if (port_text.empty() || errno != 0 || *end != '\0' || end == begin || port < 1 || port > 65535)
        return fail("the port must be a number from 1 to 65535");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        if (found != nullptr) ::freeaddrinfo(found);
        if (error != nullptr) *error = "cannot find the address " + host;
        return false;
    }
    // The first IPv4 result wins wherever it stands in the list; without one, the first entry is
    // used.
    addrinfo const* pick = found;
    for (addrinfo const* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            pick = entry;
            break;
        }
    }
    out = Endpoint{};
    std::size_t const length = std::min<std::size_t>(pick->ai_addrlen, sizeof out.addr);
    std::memcpy(out.addr, pick->ai_addr, length);
    out.len = static_cast<std::uint8_t>(length);
    ::freeaddrinfo(found);
    return true;
}

}  // namespace quarvel::net
