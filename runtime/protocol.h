#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::net {

// What must match between two peers before they may play together.
struct Identity {
    std::uint16_t protocol = 1;  // this release speaks protocol 1
    std::string version;         // the program's version text
    std::string rom;             // SHA-1 of the ROM image as loaded, lower-case hex
    std::string mods;            // SHA-1 of the image after patches and stat edits
    std::string extra;           // "key=value\n" lines, every key compared
};

// Empty when the two may play, else one sentence that explains why not.
// `mine` is this side's identity and `theirs` the peer's; the text depends on
// the order.
[[nodiscard]] std::string mismatch(Identity const& mine, Identity const& theirs);

// One netplay message; every datagram carries exactly one. Each kind uses some
// of the fields and leaves the rest at their defaults.
struct Message {
    enum class Kind : std::uint8_t {
        hello = 1,
        welcome = 2,
        refuse = 3,
        chunk_request = 4,
        chunk = 5,
        loaded = 6,
        start = 7,
        input = 8,
        leave = 9,
        desync = 10,
    };
    // The 64-bit state hash of one frame.
    struct FrameHash {
        std::uint32_t frame = 0;
        std::uint64_t hash = 0;
        friend bool operator==(FrameHash const&, FrameHash const&) = default;
    };

    Kind kind = Kind::hello;
    std::uint32_t session = 0;  // chosen by the host; 0 is never a valid id
    Identity identity;
    std::string settings;  // the host's settings text
    std::uint32_t state_size = 0;
    std::uint32_t chunk_count = 0;  // (state_size + 1023) / 1024
    std::string text;               // a human-readable reason
    std::vector<std::uint32_t> chunks;
    std::uint32_t chunk_index = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t frame = 0;  // input: frames run; desync: first differing frame
    std::uint32_t ack = 0;    // how many of the receiver's inputs the sender holds
    std::int8_t advantage = 0;
    std::uint32_t stamp = 0;     // sender's clock in ms; never 0 when sent
    std::uint32_t echo = 0;      // newest stamp received from the peer, 0 before any
    std::uint16_t echo_age = 0;  // ms between receiving `echo` and sending this
    std::uint32_t first_frame = 0;
    std::vector<std::uint16_t> inputs;  // pad words from first_frame on
    std::vector<FrameHash> hashes;
};

bool operator==(Identity const& a, Identity const& b);
bool operator==(Message const& a, Message const& b);

// Limits that encode applies to its lists.
constexpr std::size_t kMaxChunkIndexes = 255;
constexpr std::size_t kMaxInputs = 120;
constexpr std::size_t kMaxHashes = 4;
constexpr std::size_t kMaxString = 65535;

// The datagram of one message. Over-long strings and lists are cut; an
// unknown kind gives the bare 5-byte header.
[[nodiscard]] std::vector<std::uint8_t> encode(Message const& message);

// True when the bytes are one well-formed message, which is then in `out`.
// Fewer than 5 bytes or a wrong magic leave `out` untouched; any other refusal
// leaves it in an unspecified state. Trailing bytes are ignored.
[[nodiscard]] bool decode(std::uint8_t const* bytes, std::uint64_t size, Message& out);

}  // namespace quarvel::net
