#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/protocol.h"
#include "runtime/rollback.h"
#include "runtime/udp_socket.h"

namespace quarvel::net {

// What a session needs of the game beyond what the rollback engine drives.
class SessionGame : public Game {
public:
    [[nodiscard]] virtual Identity identity() const = 0;
    // The settings text the host sends in its welcome.
    [[nodiscard]] virtual std::string host_settings() const = 0;
    // The complete start state the host sends in chunks.
    [[nodiscard]] virtual std::vector<std::uint8_t> start_state() = 0;
    [[nodiscard]] virtual bool use_host_settings(std::string const& text, std::string* error) = 0;
    [[nodiscard]] virtual bool load_start_state(std::vector<std::uint8_t> const& state,
                                                std::string* error) = 0;
};

struct SessionOptions {
    std::uint32_t input_delay = 2;
    std::uint32_t max_prediction = 8;
    std::uint32_t hash_interval = 60;          // frames between compared state hashes
    std::uint32_t timeout_ms = 5000;           // silence after which a transfer or game is given up
    std::uint32_t connect_timeout_ms = 15000;  // how long a joiner says hello
    bool frame_sync = true;                    // the side running ahead waits single frames
};

// Bytes of one start-state chunk.
constexpr std::uint32_t kChunkBytes = 1024;
// The largest start state a joiner accepts.
constexpr std::uint32_t kMaxStartState = 64u << 20;

// A host's refusals to strangers' hellos: at most one a second to each sender
// and at most 16 a second in all, so a flood of hellos cannot make the host a
// source of traffic. The table of senders has a fixed size; a sender is an
// endpoint as received (address and port).
struct RefusalLimit {
    static constexpr std::size_t kSenders = 64;
    static constexpr std::uint32_t kPerSecond = 16;
    struct Sender {
        Endpoint from;
        std::uint32_t at_ms = 0;
        bool used = false;
    };
    std::array<Sender, kSenders> senders{};
    std::uint32_t second_start = 0;
    std::uint32_t sent_this_second = 0;
    bool second_open = false;
};

// Whether a refusal may go to `from` now; when it may, it is counted.
[[nodiscard]] bool refusal_allowed(RefusalLimit& limit, Endpoint const& from, std::uint32_t now_ms);

// The log of refused hellos: the first of a second is logged at once, the
// others are counted and summarised with their count once the second is over.
struct RefusalLog {
    std::uint32_t since = 0;
    bool open = false;
    std::uint32_t more = 0;  // refused since the line last logged
    std::string last;        // the latest of them
};

// One two-player session seen from one side. It has no thread or timer: the
// caller polls it with its millisecond clock, on one thread. The shell reads
// the public state directly.
class Session {
public:
    enum class Phase : std::uint8_t { idle, waiting, connecting, transferring, running, ended };
    enum class End : std::uint8_t { none, left, peer_left, lost, refused, desync, failed };

    Session() = default;
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;
    Session(Session&&) = default;
    Session& operator=(Session&&) = default;
    // Frees everything; sends nothing.
    ~Session() = default;

    // Waits on the transport (already open on the host's port) for a joiner.
    void host(std::unique_ptr<Transport> transport, SessionGame& game,
              SessionOptions const& options, std::uint32_t now_ms);
    // Says hello to the host at once and keeps saying it until answered.
    void join(std::unique_ptr<Transport> transport, Endpoint const& host_endpoint,
              SessionGame& game, SessionOptions const& options, std::uint32_t now_ms);
    // Handles the datagrams waiting (at most 4,096), then the phase's timers.
    void update(std::uint32_t now_ms);
    // One frame of play: 0 nothing happened, 1 a frame ran, 2 the engine
    // stalled, 3 this side waited a frame for the peer.
    int tick(std::uint16_t local_pad, std::uint32_t now_ms);
    // Ends the session as left, telling the peer, unless idle or ended.
    void leave(std::uint32_t now_ms);
    void finish(End reason, std::string const& text, std::uint32_t now_ms);

    [[nodiscard]] std::string peer() const;
    [[nodiscard]] float transfer_progress() const;
    void send(Message const& message);
    void send_input(std::uint32_t now_ms);
    void start_running(std::uint32_t now_ms);
    void handle(Endpoint const& from, Message const& message, std::uint32_t now_ms);
    void request_chunks(std::uint32_t now_ms);

    std::unique_ptr<Transport> transport;
    SessionGame* game = nullptr;  // not owned
    SessionOptions options;
    Phase phase = Phase::idle;
    bool is_host = false;
    Endpoint peer_endpoint;
    std::uint32_t session_id = 0;
    std::uint32_t phase_since = 0;
    std::uint32_t last_receive = 0;
    std::uint32_t last_input_sent = 0;
    std::uint32_t last_hello_sent = 0;
    std::uint32_t last_loaded_sent = 0;
    std::uint32_t last_start_sent = 0;
    End end_reason = End::none;
    std::string end_text;
    std::string note;  // the host's latest event: who joined, was refused, stopped answering
    std::vector<std::uint8_t> start_state;
    Message welcome;  // host: kept to send again
    std::uint32_t state_size = 0;
    std::uint32_t chunk_count = 0;
    std::uint32_t chunks_received = 0;
    std::vector<std::uint8_t> chunk_arrived;
    std::vector<std::uint32_t> chunk_asked_at;  // 0 = never
    bool loaded = false;
    bool started = false;  // an input message has arrived while running
    std::unique_ptr<Rollback> rollback;
    double rtt_ms = 0;  // smoothed round trip; 0 until the first sample
    std::uint32_t peer_stamp = 0;
    std::uint32_t peer_stamp_at = 0;
    std::int32_t peer_advantage = 0;
    std::int32_t advantage_samples = 0;
    std::int32_t wait_frames = 0;
    std::int64_t advantage_sum = 0;
    std::int64_t peer_advantage_sum = 0;
    std::uint32_t desync_frame = 0xFFFFFFFF;
    std::uint32_t nonce = 0;
    RefusalLimit refusals;   // host
    RefusalLog refusal_log;  // host

private:
    void enter(Phase next, std::uint32_t now_ms);
    void send_to(Endpoint const& to, Message const& message);
    void handle_host(Endpoint const& from, Message const& message, std::uint32_t now_ms);
    void handle_joiner(Endpoint const& from, Message const& message, std::uint32_t now_ms);
    void handle_running(Message const& message, std::uint32_t now_ms);
    void handle_welcome(Message const& message, std::uint32_t now_ms);
    void handle_chunk(Message const& message, std::uint32_t now_ms);
    void answer_chunk_request(Message const& message);
    void send_hello(std::uint32_t now_ms);
    void refused(std::string const& text, std::uint32_t now_ms);
    void summarise_refusals(std::uint32_t now_ms);
};

[[nodiscard]] char const* phase_name(Session::Phase phase);

// A peer-supplied text made safe for notes, end texts and the log: control
// characters become '?' and the text is cut to at most `limit` bytes at a
// character boundary.
[[nodiscard]] std::string peer_text(std::string const& text, std::size_t limit = 200);

}  // namespace quarvel::net
