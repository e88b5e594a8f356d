/*
 * Turns netplay messages into byte strings and back, and explains in words why two players' setups
 * do not fit together. A message is four fixed bytes, a kind byte, then the fields of that kind,
 * with numbers low byte first and strings behind a 16-bit length. encode writes through Out and
 * decode reads through In, and both switch on the kind, so the fields of a kind must stand in the
 * same order in both. Reading failures collect in one flag, which decode returns at the end.
 */
#include "runtime/protocol.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace quarvel::net {

namespace {

constexpr std::uint8_t kMagic[4] = {'Q', 'V', 'N', 'P'};

// Grows the message by appending; the wider writers are built from u16, so the byte order is
// settled in one place and does not depend on the host.
struct Out {
    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    // Low byte first: 0x1234 goes out as 0x34, 0x12.
    void u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void str(std::string const& s) {
        // Text beyond kMaxString bytes is cut, and the length written is that of the cut text, so
        // the reader stays in step with the fields that follow.
        std::size_t const length = std::min(s.size(), kMaxString);
        u16(static_cast<std::uint16_t>(length));
        bytes.insert(bytes.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(length));
    }
};

// Once a read runs past the end, `ok` stays false and nothing more is taken.
struct In {
    // Points into the caller's buffer, which must outlive the reader. `at` and `left` have to move
    // together, or the bounds check in take no longer holds.
    std::uint8_t const* at;
    std::uint64_t left;
    bool ok = true;

    // Only checks that `count` bytes remain; the caller advances. Comparing with `left` avoids
    // forming a pointer past the buffer.
    bool take(std::uint64_t count) {
        if (!ok || count > left) {
            ok = false;
            return false;
        }
        return true;
    }
    std::uint8_t u8() {
        if (!take(1)) return 0;
        std::uint8_t const v = *at;
        ++at;
        --left;
        return v;
    }
    std::uint16_t u16() {
        if (!take(2)) return 0;
        auto const v = static_cast<std::uint16_t>(at[0] | at[1] << 8);
        at += 2;
        left -= 2;
        return v;
    }
    std::uint32_t u32() {
        // The halves are read in separate statements because C++ does not fix the order in which
        // the operands of | are evaluated.
        std::uint32_t const low = u16();
        std::uint32_t const high = u16();
        // With two or three bytes left the low half succeeds and the high half fails; the test
        // turns that half-read value into 0.
        return ok ? (low | high << 16) : 0;
    }
    std::uint64_t u64() {
        std::uint64_t const low = u32();
        std::uint64_t const high = u32();
        return ok ? (low | high << 32) : 0;
    }
    std::string str() {
        std::uint16_t const length = u16();
        // If the length itself could not be read it is 0, but take still refuses because `ok` is
        // already false.
        if (!take(length)) return {};
        std::string s(reinterpret_cast<char const*>(at), length);
        at += length;
        left -= length;
        return s;
    }
};

// The field order here is the wire order and must match get_identity.
void put_identity(Out& out, Identity const& id) {
    out.u16(id.protocol);
    out.str(id.version);
    out.str(id.rom);
    out.str(id.mods);
    out.str(id.extra);
}

void get_identity(In& in, Identity& id) {
    id.protocol = in.u16();
    id.version = in.str();
    id.rom = in.str();
    id.mods = in.str();
    id.extra = in.str();
}

// The key=value lines of an identity's extra text; a later line wins, a line
// without '=' is skipped, nothing is trimmed.
std::map<std::string, std::string> lines(std::string_view text) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line needs no newline. For "a=1\nb=2" the second search finds none, so `end`
        // becomes 7, `at` becomes 8 and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view const line = text.substr(at, end - at);
        // Splits at the first '=', so "k=a=b" gives the key "k" the value "a=b".
        std::size_t const equals = line.find('=');
        if (equals != std::string_view::npos)
            out[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
        at = end + 1;
    }
    return out;
}

}  // namespace

bool operator==(Identity const& a, Identity const& b) {
    return a.protocol == b.protocol && a.version == b.version && a.rom == b.rom &&
           a.mods == b.mods && a.extra == b.extra;
}

// Compares the fields of all kinds, including those the message's own kind does not send. Such
// fields come out of decode with their default values, so a message that had them set does not
// equal its decoded copy.
bool operator==(Message const& a, Message const& b) {
    return a.kind == b.kind && a.session == b.session && a.identity == b.identity &&
           a.settings == b.settings && a.state_size == b.state_size &&
           a.chunk_count == b.chunk_count && a.text == b.text && a.chunks == b.chunks &&
           a.chunk_index == b.chunk_index && a.data == b.data && a.frame == b.frame &&
           a.ack == b.ack && a.advantage == b.advantage && a.stamp == b.stamp && a.echo == b.echo &&
           a.echo_age == b.echo_age && a.first_frame == b.first_frame && a.inputs == b.inputs &&
           a.hashes == b.hashes;
}

// Returns the first difference in protocol, version, ROM or mods, else a list of the differing
// extra entries, or an empty string when nothing differs. Extra texts that differ only in line
// order, or in a key with an empty value against no key, also give an empty string, although
// operator== calls those identities unequal.
std::string mismatch(Identity const& mine, Identity const& theirs) {
    if (mine.protocol != theirs.protocol)
        return "the other player's netplay is a different version (protocol " +
               std::to_string(theirs.protocol) + ", this is " + std::to_string(mine.protocol) +
               "): use the same release";
    if (mine.version != theirs.version)
        return "the other player has version " + theirs.version + " (this is " + mine.version +
               "): use the same release";
    if (mine.rom != theirs.rom) return "the other player's ROM is not the same as yours";
    if (mine.mods != theirs.mods)
        return "the ROM patches or character stats (mods) are not the same on both sides";

    auto const a = lines(mine.extra);
    auto const b = lines(theirs.extra);
    std::string text;
    // Appends one difference, separated from the one before by "; ". Mine "b=2" against no such
    // key reads "b differs (yours: 2, theirs: none)".
    auto const entry = [&text](std::string const& key, std::string const& yours,
                               std::string const& other) {
        if (!text.empty()) text += "; ";
        text += key;
        text += " differs (yours: ";
        text += yours.empty() ? "none" : yours;
        text += ", theirs: ";
        text += other.empty() ? "none" : other;
        text += ")";
    };
    // A named string lets the conditional below yield a reference in both cases, without copying
    // the value found.
    static std::string const kEmpty;
    for (auto const& [key, value] : a) {
        auto const found = b.find(key);
        std::string const& other = found == b.end() ? kEmpty : found->second;
        if (value != other) entry(key, value, other);
    }
    // Keys present on both sides were compared above, so only the other player's own keys remain.
    // An empty value counts as absent, as it does in the first loop.
    for (auto const& [key, value] : b)
        if (!a.contains(key) && !value.empty()) entry(key, kEmpty, value);
    return text;
}

std::vector<std::uint8_t> encode(Message const& m) {
    Out out;
    // An input message, the most frequent, never exceeds 322 bytes.
    out.bytes.reserve(m.kind == Message::Kind::chunk ? 15 + m.data.size() : 322);
    // assign keeps the capacity reserved above. The 15 bytes allowed for a chunk are 5 of magic
    // and kind, 4 of session, 4 of index and 2 of length.
    out.bytes.assign(std::begin(kMagic), std::end(kMagic));
    out.u8(static_cast<std::uint8_t>(m.kind));
    switch (m.kind) {
        case Message::Kind::hello: put_identity(out, m.identity); break;
        case Message::Kind::welcome:
            put_identity(out, m.identity);
            out.u32(m.session);
            out.str(m.settings);
            out.u32(m.state_size);
            out.u32(m.chunk_count);
            break;
        case Message::Kind::refuse: out.str(m.text); break;
        case Message::Kind::chunk_request: {
            out.u32(m.session);
            // The count is limited before it is written, so it matches the number of entries that
            // follow; indexes beyond the limit are dropped.
            std::size_t const n = std::min(m.chunks.size(), kMaxChunkIndexes);
            out.u8(static_cast<std::uint8_t>(n));
            for (std::size_t i = 0; i < n; ++i) out.u32(m.chunks[i]);
            break;
        }
        case Message::Kind::chunk:
            out.u32(m.session);
            out.u32(m.chunk_index);
            // The caller keeps a chunk at or below 65,535 bytes.
            out.u16(static_cast<std::uint16_t>(m.data.size() & 0xFFFF));
            out.bytes.insert(out.bytes.end(), m.data.begin(), m.data.end());
            break;
        case Message::Kind::loaded:
        case Message::Kind::start: out.u32(m.session); break;
        case Message::Kind::input: {
            out.u32(m.session);
            out.u32(m.frame);
            out.u32(m.ack);
            // Sent as its raw byte and cast back to signed in decode: -3 travels as 0xFD.
            out.u8(static_cast<std::uint8_t>(m.advantage));
            out.u32(m.stamp);
            out.u32(m.echo);
            out.u16(m.echo_age);
            out.u32(m.first_frame);
            // The oldest entries of the vector are kept when it is too long, since the copy runs
            // from index 0.
            std::size_t const n = std::min(m.inputs.size(), kMaxInputs);
            out.u8(static_cast<std::uint8_t>(n));
            for (std::size_t i = 0; i < n; ++i) out.u16(m.inputs[i]);
            std::size_t const k = std::min(m.hashes.size(), kMaxHashes);
            out.u8(static_cast<std::uint8_t>(k));
            for (std::size_t i = 0; i < k; ++i) {
                out.u32(m.hashes[i].frame);
                out.u64(m.hashes[i].hash);
            }
            break;
        }
        case Message::Kind::leave:
            out.u32(m.session);
            out.str(m.text);
            break;
        case Message::Kind::desync:
            out.u32(m.session);
            out.u32(m.frame);
            break;
    }
    // `out.bytes` is a member, not a local variable of its own, so without the move the return
    // would copy it.
    return std::move(out.bytes);
}

// False means the message must not be used: `out` is untouched if the magic does not match, but
// may be reset or partly filled after a later failure.
bool decode(std::uint8_t const* bytes, std::uint64_t size, Message& out) {
    // The size test comes first, because the comparison reads four bytes and the kind is the
    // fifth.
    if (size < 5 || !std::equal(std::begin(kMagic), std::end(kMagic), bytes)) return false;
    out = Message{};
    std::uint8_t const kind = bytes[4];
    // Checked before the cast, so the switch sees only values from 1 to 10; a kind numbered higher
    // needs this bound raised as well.
    if (kind == 0 || kind > 10) return false;
    out.kind = static_cast<Message::Kind>(kind);
    In in{bytes + 5, size - 5};
    switch (out.kind) {
        case Message::Kind::hello: get_identity(in, out.identity); break;
        case Message::Kind::welcome:
            get_identity(in, out.identity);
            out.session = in.u32();
            out.settings = in.str();
            out.state_size = in.u32();
            out.chunk_count = in.u32();
            break;
        case Message::Kind::refuse: out.text = in.str(); break;
        case Message::Kind::chunk_request: {
            out.session = in.u32();
            std::uint8_t const n = in.u8();
            // A count larger than the data ends the loop at the first failed read, and the test
            // before push_back keeps that read's 0 out of the list.
            for (std::uint8_t i = 0; i < n && in.ok; ++i) {
                std::uint32_t const index = in.u32();
                if (in.ok) out.chunks.push_back(index);
            }
            break;
        }
        case Message::Kind::chunk: {
            out.session = in.u32();
            out.chunk_index = in.u32();
            std::uint16_t const length = in.u16();
            // `length` must fit in what is left before the pointer range is formed. The bytes are
            // then copied, so the message does not depend on the receive buffer.
            if (!in.ok || length > in.left) return false;
            out.data.assign(in.at, in.at + length);
            break;
        }
        case Message::Kind::loaded:
        case Message::Kind::start: out.session = in.u32(); break;
        case Message::Kind::input: {
            out.session = in.u32();
            out.frame = in.u32();
            out.ack = in.u32();
            out.advantage = static_cast<std::int8_t>(in.u8());
            out.stamp = in.u32();
            out.echo = in.u32();
            out.echo_age = in.u16();
            out.first_frame = in.u32();
            std::uint8_t const n = in.u8();
            // The count is a single byte, so this reserves at most 255 entries whatever arrives.
            out.inputs.reserve(n);
            for (std::uint8_t i = 0; i < n && in.ok; ++i) {
                std::uint16_t const pad = in.u16();
                if (in.ok) out.inputs.push_back(pad);
            }
            std::uint8_t const m = in.u8();
            for (std::uint8_t i = 0; i < m && in.ok; ++i) {
                Message::FrameHash h;
                h.frame = in.u32();
                h.hash = in.u64();
                // Stored only when both frame and hash were read in full.
                if (in.ok) out.hashes.push_back(h);
            }
            break;
        }
        case Message::Kind::leave:
            out.session = in.u32();
            out.text = in.str();
            break;
        case Message::Kind::desync:
            out.session = in.u32();
            out.frame = in.u32();
            break;
    }
    // One test covers all the reads above, since `ok` never returns to true. Bytes left over after
    // the last field do not cause a failure.
    return in.ok;
}

}  // namespace quarvel::net
