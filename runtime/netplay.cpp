/*
 * Runs a two-player session over datagrams, from the first hello to the end of the game. A joiner
 * repeats hello until the host's welcome names a session id; it then fetches the host's start
 * state in chunks, loads it and reports loaded, and the host answers with start. From then on tick
 * advances the Rollback engine and input messages carry inputs, acknowledgements, hashes and
 * timing. Messages may be lost, so each step is repeated on a timer in update or implied by a
 * later message. Phase decides what handle accepts, and finish is the way into ended; host or join
 * starts over.
 */
#include "runtime/netplay.h"

#include <algorithm>
#include <random>

#include "runtime/log.h"

namespace quarvel::net {

namespace {

// Bounds one update, so a steady stream of datagrams cannot keep it from returning; the rest waits
// for the next call.
constexpr std::uint32_t kMaxDatagramsPerUpdate = 4096;
constexpr std::uint32_t kHelloEveryMs = 250;
constexpr std::uint32_t kLoadedEveryMs = 100;
constexpr std::uint32_t kStartEveryMs = 100;
constexpr std::uint32_t kInputEveryMs = 50;
// Two full requests of 64 indexes.
constexpr std::uint32_t kMaxInFlight = 128;
constexpr std::size_t kIndexesPerRequest = 64;
// A joiner asks for 64 chunks at a time; a request for more is answered only
// up to that, so one small datagram cannot draw a large answer.
constexpr std::size_t kMaxAnsweredIndexes = 64;
constexpr double kFrameMs = 16.666666666666668;
constexpr int kSyncSamples = 30;
constexpr char kDesyncTail[] = ": the two games are no longer the same";
// Stands for no frame in general: it is compared with remote_frame as well as with desync_frame.
constexpr std::uint32_t kNoDesync = 0xFFFFFFFF;

// Gives each joiner another session id. Zero is skipped because a session_id of 0 means that there
// is no session.
std::uint32_t step_nonce(std::uint32_t nonce) {
    std::uint32_t const next = nonce * 1664525u + 1013904223u;
    return next == 0 ? 1013904223u : next;
}

// The start of `text` of at most `limit` bytes, not ending inside a UTF-8
// sequence.
std::string cut_at_character(std::string const& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Steps back while the first byte to be dropped continues a character. An "a" and a two-byte
    // letter cut at 2 bytes would split the letter, so the result is "a".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

char const* phase_name(Session::Phase phase) {
    switch (phase) {
        case Session::Phase::idle: return "idle";
        case Session::Phase::waiting: return "waiting";
        case Session::Phase::connecting: return "connecting";
        case Session::Phase::transferring: return "transferring";
        case Session::Phase::running: return "running";
        case Session::Phase::ended: return "ended";
    }
    return "?";
}

// Prepares text from the other side for the log and the screen: line breaks and other control
// bytes become question marks, while bytes from 0x80 up stay, so UTF-8 survives.
std::string peer_text(std::string const& text, std::size_t limit) {
    std::string out = cut_at_character(text, limit);
    for (char& c : out) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return out;
}

// Two limits apply: one refusal a second to the same sender and kPerSecond in total. One pass
// finds the sender's own entry and the slot to reuse, an unused one if there is any and otherwise
// the oldest.
bool refusal_allowed(RefusalLimit& limit, Endpoint const& from, std::uint32_t now_ms) {
    RefusalLimit::Sender* known = nullptr;
    RefusalLimit::Sender* oldest = nullptr;
    for (RefusalLimit::Sender& sender : limit.senders) {
        if (sender.used && sender.from == from) known = &sender;
        if (oldest == nullptr || !sender.used ||
            (oldest->used && now_ms - sender.at_ms > now_ms - oldest->at_ms))
            oldest = &sender;
    }
    // Unsigned subtraction gives the right age even after the millisecond clock has wrapped. A
    // denied call does not refresh the entry, so the sender is answered again a second after the
    // last refusal that went out.
    if (known != nullptr && now_ms - known->at_ms < 1000) return false;
    if (!limit.second_open || now_ms - limit.second_start >= 1000) {
        limit.second_open = true;
        limit.second_start = now_ms;
        limit.sent_this_second = 0;
    }
    if (limit.sent_this_second >= RefusalLimit::kPerSecond) return false;
    ++limit.sent_this_second;
    // Fewer than 32 are recorded in any second, so a sender younger than a
    // second is never pushed out of the table for another.
    RefusalLimit::Sender& slot = known != nullptr ? *known : *oldest;
    slot.from = from;
    slot.at_ms = now_ms;
    slot.used = true;
    return true;
}

// phase_since restarts even when the phase stays the same; the connect timeout is measured from
// it.
void Session::enter(Phase next, std::uint32_t now_ms) {
    if (next != phase)
        log_msg(LogLevel::Debug, "netplay", "%s -> %s", phase_name(phase), phase_name(next));
    phase = next;
    phase_since = now_ms;
}

// Resets the whole object first, so nothing of an earlier session remains. The transport is owned
// from here on, but the game is kept as a plain pointer and must outlive its use by the session.
void Session::host(std::unique_ptr<Transport> t, SessionGame& g, SessionOptions const& o,
                   std::uint32_t now_ms) {
    *this = Session();
    transport = std::move(t);
    game = &g;
    options = o;
    is_host = true;
    std::random_device device;
    // The starting point for session ids; handle_host steps it before each use.
    nonce = static_cast<std::uint32_t>(device()) ^ (now_ms * 0x9E3779B1u);
    enter(Phase::waiting, now_ms);
}

// Resets like host does, but knows its peer from the start and speaks first.
void Session::join(std::unique_ptr<Transport> t, Endpoint const& host_endpoint, SessionGame& g,
                   SessionOptions const& o, std::uint32_t now_ms) {
    *this = Session();
    transport = std::move(t);
    game = &g;
    options = o;
    is_host = false;
    // Must be set before send_hello, because send_to drops messages to an empty address.
    peer_endpoint = host_endpoint;
    enter(Phase::connecting, now_ms);
    last_receive = now_ms;
    send_hello(now_ms);
}

void Session::send_hello(std::uint32_t now_ms) {
    Message hello;
    hello.kind = Message::Kind::hello;
    hello.identity = game->identity();
    send(hello);
    last_hello_sent = now_ms;
}

std::string Session::peer() const {
    if (!transport || peer_endpoint.len == 0) return {};
    return transport->describe(peer_endpoint);
}

// The host has no count of arrived chunks, so it reports 0 until the game runs and 1 then. A
// joiner reports 0 until the welcome has told it the chunk count.
float Session::transfer_progress() const {
    if (is_host) return phase == Phase::running ? 1.0f : 0.0f;
    if (chunk_count == 0) return 0.0f;
    return static_cast<float>(chunks_received) / static_cast<float>(chunk_count);
}

void Session::send(Message const& message) { send_to(peer_endpoint, message); }

// Nothing is sent before host or join has set a transport, or while there is no peer. Delivery is
// not confirmed here; the protocol makes up for losses by repeating.
void Session::send_to(Endpoint const& to, Message const& message) {
    if (!transport || to.len == 0) return;
    std::vector<std::uint8_t> const bytes = encode(message);
    transport->send(to, bytes.data(), bytes.size());
}

// Handles what has arrived before it looks at the timers, so a message waiting in the queue still
// counts against a timeout.
void Session::update(std::uint32_t now_ms) {
    if (!transport || phase == Phase::idle || phase == Phase::ended) return;
    Endpoint from;
    std::vector<std::uint8_t> data;
    Message message;
    for (std::uint32_t i = 0; i < kMaxDatagramsPerUpdate; ++i) {
        if (!transport->receive(from, data)) break;
        // A datagram that does not decode is dropped and does not end the loop.
        if (!decode(data.data(), data.size(), message)) continue;
        handle(from, message, now_ms);
        if (phase == Phase::ended) return;
    }

    if (is_host) summarise_refusals(now_ms);
    switch (phase) {
        case Phase::connecting:
            // Measured from the start of the phase, so the repeated hellos do not extend it.
            if (now_ms - phase_since > options.connect_timeout_ms) {
                finish(
                    End::lost,
                    "no answer from " + peer() +
                        ": is the host waiting, is the address right, and is its port forwarded?",
                    now_ms);
            } else if (now_ms - last_hello_sent >= kHelloEveryMs) {
                send_hello(now_ms);
            }
            break;
        case Phase::transferring:
            // A silent host ends the joiner's session, but a silent joiner only sends the host
            // back to waiting, where another can join.
            if (now_ms - last_receive > options.timeout_ms) {
                if (!is_host) {
                    finish(End::lost, "the host stopped answering while sending the game", now_ms);
                } else {
                    note = peer() + " stopped answering while joining";
                    log_msg(LogLevel::Info, "netplay", "%s", note.c_str());
                    // With the id and the address cleared, late messages of this joiner are
                    // ignored unless it begins again with a hello.
                    session_id = 0;
                    start_state.clear();
                    start_state.shrink_to_fit();
                    peer_endpoint = Endpoint{};
                    enter(Phase::waiting, now_ms);
                }
            } else if (!is_host) {
                if (!loaded) {
                    // Called on each update too, so chunks whose request or answer was lost are
                    // asked for again.
                    request_chunks(now_ms);
                } else if (now_ms - last_loaded_sent >= kLoadedEveryMs) {
                    Message m;
                    m.kind = Message::Kind::loaded;
                    m.session = session_id;
                    send(m);
                    last_loaded_sent = now_ms;
                }
            }
            break;
        case Phase::running:
            // Tested before the timeout, so a desync already found is reported as such and not as
            // a lost connection.
            if (rollback && rollback->desync_frame != kNoDesync) {
                desync_frame = rollback->desync_frame;
                finish(End::desync, "DESYNC at frame " + std::to_string(desync_frame) + kDesyncTail,
                       now_ms);
            } else if (now_ms - last_receive > options.timeout_ms) {
                finish(End::lost, "the connection to the other player was lost", now_ms);
            } else {
                // Repeated until the joiner's first input sets started, which proves that it is
                // running.
                if (is_host && !started && now_ms - last_start_sent >= kStartEveryMs) {
                    Message m;
                    m.kind = Message::Kind::start;
                    m.session = session_id;
                    send(m);
                    last_start_sent = now_ms;
                }
                // Sends even when tick has not done so lately, which keeps the peer's timeout from
                // running out while this side stands still.
                if (now_ms - last_input_sent >= kInputEveryMs) send_input(now_ms);
            }
            break;
        case Phase::idle:
        case Phase::waiting:
        case Phase::ended: break;
    }
}

void Session::handle(Endpoint const& from, Message const& message, std::uint32_t now_ms) {
    if (is_host)
        handle_host(from, message, now_ms);
    else
        handle_joiner(from, message, now_ms);
}

// A hello is handled before the sender and session checks, since a new joiner has neither.
// Everything after that must come from the current peer with the current session id.
void Session::handle_host(Endpoint const& from, Message const& message, std::uint32_t now_ms) {
    if (message.kind == Message::Kind::hello) {
        bool const from_peer = peer_endpoint.len != 0 && from == peer_endpoint;
        // A second hello means the welcome may have been lost, so the same one goes out again. A
        // new session id here would invalidate requests already on their way.
        if (from_peer && phase == Phase::transferring) {
            send(welcome);
            return;
        }
        if (from_peer && phase == Phase::running) return;
        // A hello's sender is unverified: whatever goes back to it is kept
        // no longer than the hello, so the host cannot be used to amplify.
        std::size_t const hello_bytes = encode(message).size();
        // A hello of 60 bytes leaves 53 for the text, and one of 7 or fewer leaves none.
        std::size_t const room = hello_bytes > 7 ? hello_bytes - 7 : 0;
        Message refuse;
        refuse.kind = Message::Kind::refuse;
        // Anyone but the current peer is turned away while a joiner is being served or a game
        // runs.
        if (phase != Phase::waiting) {
            refuse.text = cut_at_character("a game is already being played there", room);
            if (refusal_allowed(refusals, from, now_ms)) send_to(from, refuse);
            return;
        }
        std::string const why = mismatch(game->identity(), message.identity);
        if (!why.empty()) {
            refuse.text = cut_at_character(why, room);
            if (refusal_allowed(refusals, from, now_ms)) send_to(from, refuse);
            refused("refused " + transport->describe(from) + ": " + peer_text(why), now_ms);
            return;
        }
        peer_endpoint = from;
        nonce = step_nonce(nonce);
        session_id = nonce;
        // Taken once for each joiner and kept, so all chunks come from the same state however
        // often they are asked for.
        start_state = game->start_state();
        welcome = Message();
        welcome.kind = Message::Kind::welcome;
        welcome.identity = game->identity();
        welcome.session = session_id;
        welcome.settings = game->host_settings();
        welcome.state_size = static_cast<std::uint32_t>(start_state.size());
        // Rounds up: if kChunkBytes were 1000, a state of 2500 bytes would make 3 chunks. The sum
        // is 64-bit so that a size near the 32-bit limit does not wrap. The joiner repeats this
        // calculation and insists on the same count.
        welcome.chunk_count = static_cast<std::uint32_t>(
            (std::uint64_t{welcome.state_size} + kChunkBytes - 1) / kChunkBytes);
        send(welcome);
        last_receive = now_ms;
        note = peer() + " is joining";
        log_msg(LogLevel::Info, "netplay", "%s", note.c_str());
        enter(Phase::transferring, now_ms);
        return;
    }
    if (peer_endpoint.len == 0 || !(from == peer_endpoint)) return;
    if (session_id == 0 || message.session != session_id) return;
    // Only messages that passed both checks keep the connection alive.
    last_receive = now_ms;
    switch (message.kind) {
        case Message::Kind::chunk_request: answer_chunk_request(message); break;
        case Message::Kind::loaded:
            // The first loaded message starts the game. A repeated one finds the phase already
            // running and just gets another start, in case the earlier one was lost.
            if (phase == Phase::transferring) start_running(now_ms);
            if (phase == Phase::running && !started) {
                Message m;
                m.kind = Message::Kind::start;
                m.session = session_id;
                send(m);
                last_start_sent = now_ms;
            }
            break;
        case Message::Kind::input:
        // A leave or a desync counts during the transfer too, and ends the host's session.
        case Message::Kind::leave:
        case Message::Kind::desync: handle_running(message, now_ms); break;
        default: break;
    }
}

// Logs the first refusal at once and counts those that follow within the second. With refusals at
// 0, 200 and 700 ms, the first gets its own line, and at 1000 ms a second line names the last and
// says 2 were refused.
void Session::refused(std::string const& text, std::uint32_t now_ms) {
    RefusalLog& log = refusal_log;
    // Closes a second that is already over first, so this refusal is not counted into it.
    summarise_refusals(now_ms);
    if (log.open) {
        ++log.more;
        log.last = text;
        return;
    }
    log.open = true;
    log.since = now_ms;
    note = text;
    log_msg(LogLevel::Info, "netplay", "%s", note.c_str());
}

// Once the second of the last line is over, one line for the refusals since.
void Session::summarise_refusals(std::uint32_t now_ms) {
    RefusalLog& log = refusal_log;
    if (!log.open || now_ms - log.since < 1000) return;
    // A second without further refusals closes the log, and the next refusal is again written at
    // once.
    if (log.more == 0) {
        log.open = false;
        return;
    }
    std::string const text =
        log.last + " (" + std::to_string(log.more) + " refused in the last second)";
    log_msg(LogLevel::Info, "netplay", "%s", text.c_str());
    // Outside waiting the note tells of the current joiner or game and is left alone.
    if (phase == Phase::waiting) note = text;
    log.since = now_ms;
    log.more = 0;
    log.last.clear();
}

void Session::answer_chunk_request(Message const& message) {
    std::size_t const count = std::min(message.chunks.size(), kMaxAnsweredIndexes);
    Message chunk;
    chunk.kind = Message::Kind::chunk;
    chunk.session = session_id;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t const index = message.chunks[k];
        // 64-bit, so a large index from the peer gives an offset past the end, which is skipped,
        // and not one wrapped back into the state.
        std::uint64_t const offset = std::uint64_t{index} * kChunkBytes;
        if (offset >= start_state.size()) continue;
        std::uint64_t const end = std::min<std::uint64_t>(offset + kChunkBytes, start_state.size());
        chunk.chunk_index = index;
        chunk.data.assign(start_state.begin() + static_cast<std::ptrdiff_t>(offset),
                          start_state.begin() + static_cast<std::ptrdiff_t>(end));
        send(chunk);
    }
}

// Refuse and welcome are taken before the session check because the joiner learns its id from the
// welcome. Both count only while connecting, so late or repeated copies change nothing.
void Session::handle_joiner(Endpoint const& from, Message const& message, std::uint32_t now_ms) {
    if (!(from == peer_endpoint)) return;
    if (message.kind == Message::Kind::refuse) {
        if (phase == Phase::connecting)
            finish(End::refused, "the host said no: " + peer_text(message.text), now_ms);
        return;
    }
    if (message.kind == Message::Kind::welcome) {
        if (phase == Phase::connecting) handle_welcome(message, now_ms);
        return;
    }
    if (session_id == 0 || message.session != session_id) return;
    last_receive = now_ms;
    switch (message.kind) {
        case Message::Kind::chunk: handle_chunk(message, now_ms); break;
        case Message::Kind::start:
            // A start that comes before the state is loaded is dropped; the host sends it again.
            if (phase == Phase::transferring && loaded) start_running(now_ms);
            break;
        case Message::Kind::input:
        case Message::Kind::leave:
        case Message::Kind::desync: handle_running(message, now_ms); break;
        default: break;
    }
}

// Checks the identity, the settings and the announced sizes in that order, before any buffer is
// sized from them.
void Session::handle_welcome(Message const& message, std::uint32_t now_ms) {
    last_receive = now_ms;
    std::string const why = mismatch(game->identity(), message.identity);
    // Set before the checks, because finish tells the host of a failure only when there is a
    // session id.
    session_id = message.session;
    if (!why.empty()) {
        // The host hears of it through the leave message that finish sends.
        finish(End::failed, peer_text(why), now_ms);
        // Changed after the fact: finish sends no message for refused, yet callers are to see the
        // mismatch as a refusal.
        end_reason = End::refused;
        return;
    }
    std::string error;
    if (!game->use_host_settings(message.settings, &error)) {
        finish(End::failed, "the host's settings cannot be used: " + peer_text(error), now_ms);
        return;
    }
    // The count must be exactly what the host computes; a looser test lets a
    // wrapped product through and sizes the bookkeeping from a huge count.
    std::uint64_t const expected =
        (std::uint64_t{message.state_size} + kChunkBytes - 1) / kChunkBytes;
    if (message.chunk_count == 0 || message.chunk_count != expected ||
        message.state_size > kMaxStartState) {
        finish(End::failed, "the host sent a start state that makes no sense", now_ms);
        return;
    }
    state_size = message.state_size;
    chunk_count = message.chunk_count;
    // Allocated in full now, so chunks can be stored in whatever order they arrive.
    start_state.assign(state_size, 0);
    chunk_arrived.assign(chunk_count, 0);
    chunk_asked_at.assign(chunk_count, 0);
    chunks_received = 0;
    enter(Phase::transferring, now_ms);
    request_chunks(now_ms);
}

// Stores a chunk once, asks for more while some are missing, and loads the state when the last one
// is in.
void Session::handle_chunk(Message const& message, std::uint32_t now_ms) {
    if (phase != Phase::transferring) return;
    std::uint32_t const index = message.chunk_index;
    // Duplicates are expected, since a slow answer may cross a second request; counting one twice
    // would end the transfer with a gap in the state.
    if (index >= chunk_count || chunk_arrived[index] != 0) return;
    std::uint64_t const offset = std::uint64_t{index} * kChunkBytes;
    if (offset > state_size) return;
    // All chunks are full except perhaps the last: if kChunkBytes were 1000, chunk 2 of a
    // 2500-byte state would have to carry 500 bytes.
    std::uint64_t const expected = std::min<std::uint64_t>(kChunkBytes, state_size - offset);
    if (message.data.size() != expected) return;
    std::copy(message.data.begin(), message.data.end(),
              start_state.begin() + static_cast<std::ptrdiff_t>(offset));
    chunk_arrived[index] = 1;
    ++chunks_received;
    if (chunks_received < chunk_count) {
        request_chunks(now_ms);
        return;
    }
    if (loaded) return;
    std::string error;
    if (!game->load_start_state(start_state, &error)) {
        finish(End::failed, "the host's game cannot be loaded here: " + error, now_ms);
        return;
    }
    // From here update repeats the loaded message until the game starts, as this first one may be
    // lost.
    loaded = true;
    Message m;
    m.kind = Message::Kind::loaded;
    m.session = session_id;
    send(m);
    last_loaded_sent = now_ms;
}

// Keeps up to kMaxInFlight chunks asked for and not yet here. For 300 chunks the first call asks
// for 0 to 127 in two messages; each chunk that arrives then makes room for the next.
void Session::request_chunks(std::uint32_t now_ms) {
    // After this time a request counts as lost: the chunk no longer fills a place in flight and is
    // asked for again. At a round trip of 100 ms it is 200 ms.
    auto const window = static_cast<std::uint32_t>(std::max(150.0, 2.0 * rtt_ms));
    std::uint32_t in_flight = 0;
    for (std::uint32_t i = 0; i < chunk_count; ++i)
        if (chunk_arrived[i] == 0 && chunk_asked_at[i] != 0 && now_ms - chunk_asked_at[i] < window)
            ++in_flight;
    Message request;
    request.kind = Message::Kind::chunk_request;
    request.session = session_id;
    for (std::uint32_t i = 0; i < chunk_count && in_flight < kMaxInFlight; ++i) {
        if (chunk_arrived[i] != 0) continue;
        if (chunk_asked_at[i] != 0 && now_ms - chunk_asked_at[i] < window) continue;
        request.chunks.push_back(i);
        // 0 means not asked yet, so a clock that reads 0 is noted as 1.
        chunk_asked_at[i] = now_ms == 0 ? 1 : now_ms;
        ++in_flight;
        if (request.chunks.size() == kIndexesPerRequest) {
            send(request);
            request.chunks.clear();
        }
    }
    if (!request.chunks.empty()) send(request);
}

// Both sides come through here, the host on a loaded message and the joiner on a start or a first
// input. The host plays as player one and the joiner as player two. The timeout starts afresh.
void Session::start_running(std::uint32_t now_ms) {
    RollbackConfig config;
    config.local_is_player2 = is_host ? 0 : 1;
    config.input_delay = static_cast<std::int32_t>(options.input_delay);
    config.max_prediction = static_cast<std::int32_t>(options.max_prediction);
    config.hash_interval = static_cast<std::int32_t>(options.hash_interval);
    rollback = std::make_unique<Rollback>(*game, config);
    enter(Phase::running, now_ms);
    last_receive = now_ms;
    log_msg(LogLevel::Info, "netplay", "playing with %s", peer().c_str());
}

// Each message repeats the inputs from the peer's last acknowledgement on, so a later message
// makes up for a lost one. It also carries the acknowledgement, recent hashes and the time stamps
// for the round trip.
void Session::send_input(std::uint32_t now_ms) {
    if (!rollback) return;
    Rollback const& engine = *rollback;
    // Adding a half rounds to the nearest frame: 60 ms is 3.6 frames and becomes 4.
    int const round_trip = static_cast<int>(rtt_ms / kFrameMs + 0.5);
    int const advantage = engine.frame_advantage(round_trip);
    Message m;
    m.kind = Message::Kind::input;
    m.session = session_id;
    m.frame = engine.frame;
    m.ack = static_cast<std::uint32_t>(engine.remote_inputs.size());
    m.advantage = static_cast<std::int8_t>(std::clamp(advantage, -127, 127));
    // An echo of 0 means that no stamp has been received, so 0 is not sent as a stamp.
    m.stamp = now_ms == 0 ? 1 : now_ms;
    m.echo = peer_stamp;
    // Tells the peer how long its stamp lay here, so that this wait can be taken off the round
    // trip. Longer waits are capped to fit 16 bits.
    m.echo_age = static_cast<std::uint16_t>(std::min<std::uint32_t>(now_ms - peer_stamp_at, 65535));
    m.first_frame = engine.remote_ack;
    // Limited to the inputs that exist, so an acknowledgement beyond them gives an empty list and
    // not a negative count.
    std::size_t const first = std::min<std::size_t>(engine.remote_ack, engine.local_inputs.size());
    std::size_t const count = std::min(engine.local_inputs.size() - first, kMaxInputs);
    m.inputs.assign(engine.local_inputs.begin() + static_cast<std::ptrdiff_t>(first),
                    engine.local_inputs.begin() + static_cast<std::ptrdiff_t>(first + count));
    // Goes backwards from the end, so the latest entries are sent when there are more than
    // kMaxHashes.
    for (auto it = engine.local_hashes.rbegin();
         it != engine.local_hashes.rend() && m.hashes.size() < kMaxHashes; ++it)
        m.hashes.push_back({it->first, it->second});
    send(m);
    last_input_sent = now_ms;
}

// Called once per frame by the game loop. Returns 0 when no game runs, 1 when the engine ran a
// frame, 2 when its tick declined, and 3 when this side waits for the other.
int Session::tick(std::uint16_t local_pad, std::uint32_t now_ms) {
    if (phase != Phase::running || !rollback) return 0;
    // A desync recorded since the last tick is left to update, which ends the session.
    if (rollback->desync_frame != kNoDesync) {
        update(now_ms);
        return 0;
    }
    if (options.frame_sync && rollback->remote_frame != kNoDesync) {
        int const round_trip = static_cast<int>(rtt_ms / kFrameMs + 0.5);
        advantage_sum += rollback->frame_advantage(round_trip);
        peer_advantage_sum += peer_advantage;
        ++advantage_samples;
        if (advantage_samples >= kSyncSamples) {
            double const samples = advantage_samples;
            // Half the gap between the two averages, because waiting closes it from both views.
            // With 4 here and -4 at the peer it is 4; with 1 and 0 it is 0.5, which truncates to 0
            // and causes no wait.
            auto const h = static_cast<std::int32_t>(
                0.5 * (static_cast<double>(advantage_sum) / samples -
                       static_cast<double>(peer_advantage_sum) / samples));
            advantage_sum = 0;
            peer_advantage_sum = 0;
            advantage_samples = 0;
            if (h > 0 && wait_frames == 0) {
                // This tick is the first one skipped, hence the one taken off: a value of 4 is
                // capped to 3, and two more ticks are skipped after this one.
                wait_frames = std::min(h, 3) - 1;
                send_input(now_ms);
                return 3;
            }
        }
    }
    if (wait_frames > 0) {
        --wait_frames;
        // Inputs still go out while waiting, so the peer keeps getting acknowledgements and
        // timing.
        send_input(now_ms);
        return 3;
    }
    bool const ran = rollback->tick(local_pad);
    send_input(now_ms);
    if (rollback->desync_frame != kNoDesync) {
        desync_frame = rollback->desync_frame;
        finish(End::desync, "DESYNC at frame " + std::to_string(desync_frame) + kDesyncTail,
               now_ms);
        return 0;
    }
    return ran ? 1 : 2;
}

// Shared by both roles; the callers have already checked the sender and the session id.
void Session::handle_running(Message const& message, std::uint32_t now_ms) {
    switch (message.kind) {
        case Message::Kind::input: {
            // An input shows that the host is running, so it stands in for a start message that
            // was lost or overtaken. Before the state is loaded it cannot be used and is dropped.
            if (!is_host && phase == Phase::transferring) {
                if (!loaded) return;
                start_running(now_ms);
            }
            if (phase != Phase::running || !rollback) return;
            Rollback& engine = *rollback;
            started = true;
            engine.add_remote_inputs(message.first_frame, message.inputs.data(),
                                     message.inputs.size());
            engine.set_remote_ack(message.ack);
            // Only moves forward, so a datagram that arrives out of order does not set the peer's
            // frame back.
            if (engine.remote_frame == kNoDesync || engine.remote_frame < message.frame)
                engine.remote_frame = message.frame;
            peer_advantage = message.advantage;
            for (auto const& h : message.hashes) engine.add_remote_hash(h.frame, h.hash);
            if (message.echo != 0) {
                // The time since our stamp went out, less the time it lay at the peer: sent at
                // 1000, back at 1100 and held for 30 gives 70 ms. Negative or huge results are
                // thrown away.
                double const sample = static_cast<double>(now_ms - message.echo) -
                                      static_cast<double>(message.echo_age);
                if (sample >= 0 && sample < 10000) {
                    // The first sample is taken whole and later ones count an eighth, which evens
                    // out single delays: 80 ms followed by a sample of 40 gives 75.
                    rtt_ms = rtt_ms <= 0 ? sample : 0.875 * rtt_ms + 0.125 * sample;
                }
            }
            // The signed difference ignores stamps older than the last, such as 1000 after 1050,
            // and still works when the clock wraps.
            if (peer_stamp == 0 || static_cast<std::int32_t>(message.stamp - peer_stamp) >= 0) {
                peer_stamp = message.stamp;
                peer_stamp_at = now_ms;
            }
            break;
        }
        case Message::Kind::leave: {
            std::string const text = peer_text(message.text);
            // leave sends its own end text, "you left", which would read wrongly on this side, so
            // it is treated like an empty one.
            finish(End::peer_left,
                   text.empty() || text == "you left" ? "the other player left"
                                                      : "the other player left: " + text,
                   now_ms);
            break;
        }
        case Message::Kind::desync:
            // Set before finish, which copies it into the message for the peer.
            desync_frame = message.frame;
            finish(End::desync,
                   "DESYNC: the other player's game differs from yours (frame " +
                       std::to_string(message.frame) + ")",
                   now_ms);
            break;
        default: break;
    }
}

// Ends the session, first telling the peer when this side is the cause or a desync was found.
// After a timeout, a refusal or the peer's own leave nothing is sent.
void Session::finish(End reason, std::string const& text, std::uint32_t now_ms) {
    // The first reason stands; later calls change nothing and send nothing.
    if (phase == Phase::ended) return;
    if (peer_endpoint.len != 0 && session_id != 0 &&
        (reason == End::left || reason == End::desync || reason == End::failed)) {
        Message m;
        m.session = session_id;
        if (reason == End::desync) {
            m.kind = Message::Kind::desync;
            m.frame = desync_frame;
        } else {
            m.kind = Message::Kind::leave;
            m.text = text;
        }
        // Three times, so that the loss of single datagrams does not matter.
        for (int i = 0; i < 3; ++i) send(m);
    }
    end_reason = reason;
    end_text = text;
    log_msg(LogLevel::Info, "netplay", "ended: %s", end_text.c_str());
    enter(Phase::ended, now_ms);
}

// Can be called in any phase. Before a session id exists the peer gets no message, as when a host
// is still waiting.
void Session::leave(std::uint32_t now_ms) {
    if (phase == Phase::idle || phase == Phase::ended) return;
    finish(End::left, "you left", now_ms);
}

}  // namespace quarvel::net
