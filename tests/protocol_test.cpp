/*
 * Checks the byte form of netplay messages and the sentence given when two players' setups differ.
 * Hand-written datagrams, built from a header and appended bytes, hold encode and decode to fixed
 * layouts, so an error shared by both cannot cancel out. Random messages then go through encode
 * and back through decode, and damaged or overlong ones probe the limits. The last tests leave the
 * wire aside and compare two Identity values, first with exact sentences and then with huge random
 * texts.
 */
#include "runtime/protocol.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarvel::net::decode;
using quarvel::net::encode;
using quarvel::net::Identity;
using quarvel::net::Message;
using quarvel::net::mismatch;
using Kind = Message::Kind;
using Bytes = std::vector<std::uint8_t>;

// The four letters and the kind byte open every valid datagram, so a body starts at byte 5.
Bytes header(std::uint8_t kind) { return {'Q', 'V', 'N', 'P', kind}; }

// Takes a braced list so that numbers and characters can be mixed. A constant above 255 does not
// compile, and a value known only at run time needs a cast.
void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool decodes(Bytes const& bytes, Message& out) { return decode(bytes.data(), bytes.size(), out); }

// Each case is checked in both directions. Numbers go out with the lowest byte first, and a text
// is a two-byte length followed by its bytes without a terminator.
TEST(Protocol, GoldenBytesOfEveryKind) {
    struct Case {
        char const* name;
        Message message;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Message m;
        m.kind = Kind::hello;
        Bytes b = header(1);
        // The first two bytes are the protocol number, 1 by default, and the other eight are the
        // zero lengths of four texts. With the header that makes 15 bytes.
        append(b, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        cases.push_back({"hello with four empty strings", m, b});
    }
    {
        Message m;
        m.kind = Kind::hello;
        m.identity = {0x0201, "v1", "r", "", "k=v\n"};
        Bytes b = header(1);
        // The order is protocol, version, rom, mods, extra. 0x0201 becomes 01 02, the empty mods
        // text is just its length 0, and the newline counts in the length 4.
        append(b, {0x01, 0x02, 2, 0, 'v', '1', 1, 0, 'r', 0, 0, 4, 0, 'k', '=', 'v', '\n'});
        cases.push_back({"hello with texts", m, b});
    }
    {
        Message m;
        m.kind = Kind::welcome;
        m.identity.version = "x";
        m.session = 0x11223344;
        m.settings = "ab";
        m.state_size = 2000;
        m.chunk_count = 2;
        Bytes b = header(2);
        // The identity comes first, here with one letter of version and three empty texts, then
        // the session, the settings, the state size 2000 = 0x07D0 and the chunk count.
        append(b, {1,    0, 1, 0,   'x', 0,    0,    0, 0, 0, 0, 0x44, 0x33, 0x22,
                   0x11, 2, 0, 'a', 'b', 0xD0, 0x07, 0, 0, 2, 0, 0,    0});
        cases.push_back({"welcome", m, b});
    }
    {
        Message m;
        m.kind = Kind::refuse;
        m.text = "no";
        Bytes b = header(3);
        append(b, {2, 0, 'n', 'o'});
        cases.push_back({"refuse", m, b});
    }
    {
        Message m;
        m.kind = Kind::chunk_request;
        m.session = 7;
        m.chunks = {1, 0x01020304};
        Bytes b = header(4);
        // The number of chunks takes a single byte, and each index after it takes four.
        append(b, {7, 0, 0, 0, 2, 1, 0, 0, 0, 4, 3, 2, 1});
        cases.push_back({"chunk request", m, b});
    }
    {
        Message m;
        m.kind = Kind::chunk;
        m.session = 7;
        m.chunk_index = 0x0100;
        m.data = {9, 8, 7};
        Bytes b = header(5);
        // After the session comes the index 0x0100 as 0, 1, 0, 0, then a two-byte data length,
        // unlike the one-byte counts of other lists.
        append(b, {7, 0, 0, 0, 0, 1, 0, 0, 3, 0, 9, 8, 7});
        cases.push_back({"chunk", m, b});
    }
    {
        Message m;
        m.kind = Kind::loaded;
        m.session = 0xA1B2C3D4;
        Bytes b = header(6);
        append(b, {0xD4, 0xC3, 0xB2, 0xA1});
        cases.push_back({"loaded, 9 bytes", m, b});
    }
    {
        Message m;
        m.kind = Kind::start;
        m.session = 5;
        Bytes b = header(7);
        append(b, {5, 0, 0, 0});
        cases.push_back({"start, 9 bytes", m, b});
    }
    {
        Message m;
        m.kind = Kind::input;
        m.session = 1;
        m.frame = 2;
        m.ack = 3;
        m.advantage = -2;
        m.stamp = 0x01020304;
        m.echo = 5;
        m.echo_age = 0x0607;
        m.first_frame = 8;
        // The fixed fields take 4 + 4 + 4 + 1 + 4 + 4 + 2 + 4 = 27 bytes. The advantage is one
        // signed byte, so -2 is written as 0xFE. The final two zeros are the counts of inputs and
        // hashes, giving 5 + 27 + 2 = 34.
        Bytes b = header(8);
        append(b, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFE, 4, 3,
                   2, 1, 5, 0, 0, 0, 7, 6, 8, 0, 0, 0, 0,    0});
        cases.push_back({"input without inputs or hashes, 34 bytes", m, b});
    }
    {
        Message m;
        m.kind = Kind::input;
        m.inputs = {0x1234, 0xFFFF};
        m.hashes = {{9, 0x0102030405060708ull}};
        Bytes b = header(8);
        // These 27 zeros stand for the fixed fields, all left at their defaults.
        for (int i = 0; i < 27; ++i) b.push_back(0);
        // Each input takes two bytes. The hash count stands between the lists, and a hash is a
        // four-byte frame followed by an eight-byte value.
        append(b, {2, 0x34, 0x12, 0xFF, 0xFF, 1, 9, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1});
        cases.push_back({"input with 2 inputs and 1 hash, 34 + 4 + 12 bytes", m, b});
    }
    {
        Message m;
        m.kind = Kind::leave;
        m.session = 3;
        m.text = "bye";
        Bytes b = header(9);
        append(b, {3, 0, 0, 0, 3, 0, 'b', 'y', 'e'});
        cases.push_back({"leave", m, b});
    }
    {
        Message m;
        m.kind = Kind::desync;
        m.session = 3;
        m.frame = 0x10000;
        Bytes b = header(10);
        append(b, {3, 0, 0, 0, 0, 0, 1, 0});
        cases.push_back({"desync, 13 bytes", m, b});
    }
    // Encoding must give the exact bytes, and decoding those bytes must give back the whole
    // message.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.message), c.bytes);
        Message back;
        ASSERT_TRUE(decodes(c.bytes, back));
        EXPECT_EQ(back, c.message);
    }
    // These sizes are looked up by position, so a case added earlier in the list would shift the
    // numbers.
    EXPECT_EQ(cases[0].bytes.size(), 15u);
    EXPECT_EQ(cases[6].bytes.size(), 9u);
    EXPECT_EQ(cases[8].bytes.size(), 34u);
    EXPECT_EQ(cases[9].bytes.size(), 34u + 2 * 2 + 12 * 1);
    EXPECT_EQ(cases[11].bytes.size(), 13u);
}

// The length runs from 0 to max inclusive, and the bytes may take any value, zero and newline
// included. Such texts survive only if their stored length is used and no terminator is looked
// for.
std::string random_text(std::mt19937& rng, std::size_t max) {
    std::string s(rng() % (max + 1), '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// A message of `kind` with random values in the fields the kind carries.
Message random_message(std::mt19937& rng, Kind kind) {
    Message m;
    m.kind = kind;
    auto const identity = [&] {
        m.identity.protocol = static_cast<std::uint16_t>(rng());
        m.identity.version = random_text(rng, 20);
        m.identity.rom = random_text(rng, 40);
        m.identity.mods = random_text(rng, 40);
        m.identity.extra = random_text(rng, 60);
    };
    // Only fields the kind carries may be filled. A value in another field would be lost on the
    // wire, and the comparison after the round trip would fail.
    switch (kind) {
        case Kind::hello: identity(); break;
        case Kind::welcome:
            identity();
            m.session = rng();
            m.settings = random_text(rng, 100);
            m.state_size = rng();
            m.chunk_count = rng();
            break;
        case Kind::refuse: m.text = random_text(rng, 300); break;
        case Kind::chunk_request:
            m.session = rng();
            // At most 255 indexes, the largest number the one-byte count can hold.
            m.chunks.resize(rng() % 256);
            for (auto& c : m.chunks) c = rng();
            break;
        case Kind::chunk:
            m.session = rng();
            m.chunk_index = rng();
            m.data.resize(rng() % 1025);
            for (auto& d : m.data) d = static_cast<std::uint8_t>(rng());
            break;
        case Kind::loaded:
        case Kind::start: m.session = rng(); break;
        case Kind::input:
            m.session = rng();
            m.frame = rng();
            m.ack = rng();
            m.advantage = static_cast<std::int8_t>(rng());
            m.stamp = rng();
            m.echo = rng();
            m.echo_age = static_cast<std::uint16_t>(rng());
            m.first_frame = rng();
            // At most 120 inputs, and below at most 4 hashes: encode cuts longer lists, and a cut
            // message would no longer equal the one that went in.
            m.inputs.resize(rng() % 121);
            for (auto& i : m.inputs) i = static_cast<std::uint16_t>(rng());
            m.hashes.resize(rng() % 5);
            for (auto& h : m.hashes)
                h = {static_cast<std::uint32_t>(rng()), (std::uint64_t{rng()} << 32) | rng()};
            break;
        case Kind::leave:
            m.session = rng();
            m.text = random_text(rng, 300);
            break;
        case Kind::desync:
            m.session = rng();
            m.frame = rng();
            break;
    }
    return m;
}

TEST(Protocol, RoundTripsEveryKindWithRandomFields) {
    // The seed is fixed, so a failing round can be repeated with the same messages.
    std::mt19937 rng(4242);
    for (int round = 0; round < 200; ++round) {
        for (std::uint8_t k = 1; k <= 10; ++k) {
            Message const m = random_message(rng, static_cast<Kind>(k));
            Bytes const bytes = encode(m);
            Message back;
            // Leftovers in the target must not survive a successful decode. Most kinds carry
            // neither a text nor a frame, so a decoder that only filled in what it read would
            // leave these values behind.
            back.text = "stale";
            back.frame = 99;
            ASSERT_TRUE(decodes(bytes, back)) << "kind " << int(k);
            // Equality covers every field, so those the kind does not carry
            // must have come back at their defaults.
            ASSERT_EQ(back, m) << "kind " << int(k) << " round " << round;
        }
    }
}

// A refused datagram must leave the target as it was, so a caller can keep using the message it
// already holds.
TEST(Protocol, RefusesShortOrForeignDatagramsWithoutTouchingTheTarget) {
    Message target;
    target.kind = Kind::leave;
    target.text = "keep";
    Message const before = target;
    Bytes const four = {'Q', 'V', 'N', 'P'};
    EXPECT_FALSE(decodes(four, target));
    EXPECT_EQ(target, before);
    // This would be a complete message of kind 6 if the fourth letter were right, so the letters
    // alone cause the refusal.
    Bytes wrong = {'Q', 'V', 'N', 'X', 6, 1, 0, 0, 0};
    EXPECT_FALSE(decodes(wrong, target));
    EXPECT_EQ(target, before);
    EXPECT_FALSE(decode(nullptr, 0, target));
    EXPECT_EQ(target, before);
}

// Several refused cases have an accepted twin one step away, such as a text of length 10 with 9
// and with 10 bytes behind it, which pins down the exact limit.
TEST(Protocol, RefusesMalformedBodies) {
    struct Case {
        char const* name;
        Bytes bytes;
        bool accepted;
    };
    std::vector<Case> cases;
    cases.push_back({"kind 6 of 5 bytes", header(6), false});
    {
        Bytes b = header(6);
        append(b, {1, 2, 3, 4});
        cases.push_back({"kind 6 of 9 bytes", b, true});
    }
    cases.push_back({"kind 0",
                     [] {
                         Bytes b = header(0);
                         append(b, {1, 0, 0, 0});
                         return b;
                     }(),
                     false});
    for (int k : {11, 12, 100, 255}) {
        Bytes b = header(static_cast<std::uint8_t>(k));
        // Ten bytes like these make a complete body for kind 1, so it is the kind number that is
        // refused here and not a short body.
        append(b, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        cases.push_back({"kinds 11 to 255", b, false});
    }
    {
        Bytes b = header(3);
        append(b, {10, 0});
        for (int i = 0; i < 9; ++i) b.push_back('x');
        cases.push_back({"string length 10 with 9 bytes left", b, false});
    }
    {
        Bytes b = header(3);
        append(b, {10, 0});
        for (int i = 0; i < 10; ++i) b.push_back('x');
        cases.push_back({"string length 10 with 10 bytes left", b, true});
    }
    {
        Bytes b = header(5);
        // The last two bytes are the data length, 0x0400 = 1024, which is 24 more than the bytes
        // that follow.
        append(b, {1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04});
        b.resize(b.size() + 1000, 0xAB);
        cases.push_back({"chunk length 1,024 with 1,000 bytes", b, false});
    }
    {
        Bytes b = header(8);
        b.resize(b.size() + 27, 0);
        b.push_back(0);  // no inputs, and the hash count byte is missing
        cases.push_back({"input without its hash count byte", b, false});
    }
    {
        Bytes b = header(8);
        b.resize(b.size() + 27, 0);
        append(b, {2, 1, 0});  // two inputs announced, one present
        cases.push_back({"input list cut short", b, false});
    }
    {
        Bytes b = header(4);
        // The count says three indexes, but only two follow.
        append(b, {1, 0, 0, 0, 3, 1, 0, 0, 0, 2, 0, 0, 0});
        cases.push_back({"chunk request list cut short", b, false});
    }
    {
        Bytes b = header(10);
        // The session and the frame need eight bytes, and seven are given.
        append(b, {1, 0, 0, 0, 2, 0, 0});
        cases.push_back({"desync one byte short", b, false});
    }
    {
        Bytes b = header(2);
        // With empty texts the body needs 2 + 8 + 4 + 2 + 4 + 4 = 24 bytes, the last four for the
        // chunk count. This one ends before that.
        append(b, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        cases.push_back({"welcome without its chunk count", b, false});
    }
    for (auto const& c : cases) {
        Message out;
        EXPECT_EQ(decodes(c.bytes, out), c.accepted) << c.name;
    }
}

// Decode reads what the kind needs and accepts whatever follows, so a longer datagram still gives
// the same message.
TEST(Protocol, IgnoresTrailingBytes) {
    Message m;
    m.kind = Kind::desync;
    m.session = 12;
    m.frame = 34;
    Bytes bytes = encode(m);
    append(bytes, {1, 2, 3, 4, 5});
    Message back;
    ASSERT_TRUE(decodes(bytes, back));
    EXPECT_EQ(back, m);
}

// Encode shortens what does not fit and keeps the front of each list or text. It does not fail, so
// a sender with more to say has to split it up itself.
TEST(Protocol, CutsOverlongListsAndTexts) {
    Message input;
    input.kind = Kind::input;
    for (int i = 0; i < 130; ++i) input.inputs.push_back(static_cast<std::uint16_t>(i));
    for (std::uint32_t i = 0; i < 6; ++i) input.hashes.push_back({i, i * 3ull});
    Bytes const bytes = encode(input);
    // 130 inputs are cut to 120 and 6 hashes to 4: 34 + 240 + 48 = 322 bytes.
    EXPECT_EQ(bytes.size(), 34u + 2 * 120 + 12 * 4);
    EXPECT_EQ(bytes.size(), 322u);
    Message back;
    ASSERT_TRUE(decodes(bytes, back));
    ASSERT_EQ(back.inputs.size(), 120u);
    EXPECT_EQ(back.inputs.back(), 119);
    ASSERT_EQ(back.hashes.size(), 4u);
    // The hash at position 3 is the last one kept, with the value 3 * 3 = 9.
    EXPECT_EQ(back.hashes[3], (Message::FrameHash{3, 9}));

    Message request;
    request.kind = Kind::chunk_request;
    // The values start at 1, so the last index kept, at position 254, is 255.
    for (std::uint32_t i = 0; i < 300; ++i) request.chunks.push_back(i + 1);
    ASSERT_TRUE(decodes(encode(request), back));
    ASSERT_EQ(back.chunks.size(), 255u);
    EXPECT_EQ(back.chunks.back(), 255u);

    Message leave;
    leave.kind = Kind::leave;
    leave.text.assign(70000, 'a');
    // A two-byte length reaches 65535, so position 65534 is the last one kept and position 65535
    // the first one dropped. The two letters show on which side of the cut each falls.
    leave.text[65534] = 'b';
    leave.text[65535] = 'c';
    ASSERT_TRUE(decodes(encode(leave), back));
    ASSERT_EQ(back.text.size(), 65535u);
    EXPECT_EQ(back.text.back(), 'b');
}

// Reading is more generous than writing: 200 inputs are accepted although encode never writes more
// than 120. Encoding the result again therefore loses 80 of them and gives 34 + 240 = 274 bytes.
TEST(Protocol, DecodeAcceptsCountsUpTo255) {
    Bytes b = header(8);
    b.resize(b.size() + 27, 0);
    b.push_back(200);
    for (int i = 0; i < 200; ++i) append(b, {static_cast<std::uint8_t>(i), 0});
    b.push_back(0);
    Message out;
    ASSERT_TRUE(decodes(b, out));
    EXPECT_EQ(out.inputs.size(), 200u);
    EXPECT_EQ(encode(out).size(), 34u + 240);
}

// A protocol difference hides one in version, and a ROM difference hides one in mods, whereas
// differing keys of the extra text are all listed, joined by semicolons.
TEST(Identity, Mismatches) {
    Identity const base{1, "1.0", "aaaa", "bbbb", "replaced music tracks=\n"};
    struct Case {
        char const* name;
        Identity mine;
        Identity theirs;
        std::string expected;
    };
    // Copies the base identity and lets the given function alter it, so a case spells out only
    // what differs.
    auto with = [&](auto change) {
        Identity id = base;
        change(id);
        return id;
    };
    // The extra text is read as key=value lines. This side's keys come first in ascending order,
    // then those only the other side has, hence b, z, a. A missing key equals an empty value, and
    // both are shown as none. The comparison uses the real values, so a literal none still differs
    // from a missing key even though the sentence shows the same word twice.
    Case const cases[] = {
        {"identical", base, base, ""},
        {"protocol first even with other versions", base, with([](Identity& i) {
             i.protocol = 2;
             i.version = "2.0";
         }),
         "the other player's netplay is a different version (protocol 2, this is 1): use the "
         "same release"},
        {"version", base, with([](Identity& i) { i.version = "1.1"; }),
         "the other player has version 1.1 (this is 1.0): use the same release"},
        {"rom and mods give the rom text only", base, with([](Identity& i) {
             i.rom = "cccc";
             i.mods = "dddd";
         }),
         "the other player's ROM is not the same as yours"},
        {"mods", base, with([](Identity& i) { i.mods = "dddd"; }),
         "the ROM patches or character stats (mods) are not the same on both sides"},
        {"music tracks", with([](Identity& i) { i.extra = "replaced music tracks=01 1A\n"; }), base,
         "replaced music tracks differs (yours: 01 1A, theirs: none)"},
        {"two keys, this side's first in ascending order, then theirs",
         with([](Identity& i) { i.extra = "z=1\nb=2\n"; }),
         with([](Identity& i) { i.extra = "a=9\nz=3\nb=4"; }),
         "b differs (yours: 2, theirs: 4); z differs (yours: 1, theirs: 3); a differs (yours: "
         "none, theirs: 9)"},
        {"no final newline", with([](Identity& i) { i.extra = "k=1"; }),
         with([](Identity& i) { i.extra = "k=2"; }), "k differs (yours: 1, theirs: 2)"},
        {"a later line wins", with([](Identity& i) { i.extra = "k=1\nk=2\n"; }),
         with([](Identity& i) { i.extra = "k=2\n"; }), ""},
        {"empty against missing", with([](Identity& i) { i.extra = "k=\n"; }),
         with([](Identity& i) { i.extra = ""; }), ""},
        {"missing against empty", with([](Identity& i) { i.extra = ""; }),
         with([](Identity& i) { i.extra = "k=\n"; }), ""},
        {"none against missing", with([](Identity& i) { i.extra = "k=none\n"; }),
         with([](Identity& i) { i.extra = ""; }), "k differs (yours: none, theirs: none)"},
        {"nothing is trimmed", with([](Identity& i) { i.extra = "k=1\r\n"; }),
         with([](Identity& i) { i.extra = "k=1\n"; }), "k differs (yours: 1\r, theirs: 1)"},
        {"lines without = are skipped", with([](Identity& i) { i.extra = "junk\nk=1\n"; }),
         with([](Identity& i) { i.extra = "k=1\nother\n"; }), ""},
    };
    for (auto const& c : cases) EXPECT_EQ(mismatch(c.mine, c.theirs), c.expected) << c.name;
    // No sentence may end in a newline, even though the extra texts it is drawn from are made of
    // lines.
    for (auto const& c : cases) {
        std::string const text = mismatch(c.mine, c.theirs);
        EXPECT_TRUE(text.empty() || text.back() != '\n') << c.name;
    }
}

// 65535 bytes is the longest text a message can carry, so this is the most a peer can send in one
// field.
TEST(Identity, MismatchOfHugePeerTextsDoesNotCrash) {
    std::mt19937 rng(99);
    for (int round = 0; round < 20; ++round) {
        Identity mine;
        Identity theirs;
        std::string big(65535, '\0');
        for (auto& c : big) {
            std::uint32_t const r = rng() % 8;
            // About one byte in eight is a newline and one in eight an equals sign, which yields
            // thousands of short lines, many of them with a key. Fully random bytes would contain
            // few of either.
            c = r == 0 ? '\n' : r == 1 ? '=' : static_cast<char>(rng());
        }
        theirs.extra = big;
        // This side gets a tail of the same text, so the two share many lines and also differ in
        // many. The start is below the size, so the tail has at least one byte.
        mine.extra = big.substr(rng() % big.size());
        (void)mismatch(mine, theirs);
        (void)mismatch(theirs, mine);
        theirs.version = big;
        // The versions now differ, so there must be a sentence whatever the random extra texts
        // hold.
        EXPECT_FALSE(mismatch(mine, theirs).empty());
    }
}

}  // namespace
