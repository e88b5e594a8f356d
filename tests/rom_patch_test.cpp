// IPS and BPS patches, changed ranges and the CRC-32.
#include "runtime/rom_patch.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using quarvel::RomRange;
namespace rom_patch = quarvel::rom_patch;

// Takes the string's characters without a terminating zero, so text("BPS1") is exactly four bytes
// and text("PATCH") five.
Bytes text(std::string const& s) { return Bytes(s.begin(), s.end()); }

// Joins byte strings in the order given. The patch builders below rely on it to lay fields end to
// end with nothing in between.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (Bytes const& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The BPS tests use this to compute the checksums they store in patches, so they prove little
// about the CRC itself. The fixed values and the comparison with zlib below are what check it
// independently.
std::uint32_t crc(Bytes const& b) { return rom_patch::crc32(b.data(), b.size()); }

// ---- CRC-32 ----

TEST(Crc32, KnownValues) {
    // This is the customary check value for the reflected CRC-32 that zlib also computes. A wrong
    // polynomial, bit order or final inversion would change it.
    EXPECT_EQ(crc(text("123456789")), 0xCBF43926u);
    // An empty input may come with a null pointer and must give 0, because the initial and final
    // inversions cancel when no byte lies between them.
    EXPECT_EQ(rom_patch::crc32(nullptr, 0), 0u);
    EXPECT_EQ(crc(text("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

// The generator has a fixed seed, so a failing length fails again with the same bytes on the next
// run.
TEST(Crc32, AgreesWithZlibOnRandomInputs) {
    std::mt19937 rng(5);
    std::vector<std::size_t> lengths;
    // Running through 0 to 300 gives each remainder modulo 8 many times over, both for inputs
    // shorter than one eight-byte step and for those with many steps.
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // These lengths add one just below, at and just above 4096, one just past 65536, and a full 1
    // MiB.
    for (std::size_t n : {1000u, 4095u, 4096u, 4097u, 65537u, 1u << 20}) lengths.push_back(n);
    for (std::size_t n : lengths) {
        Bytes data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        // The inner call with Z_NULL returns zlib's starting value, 0. At length 0 the vector's
        // pointer may be null, and zlib then returns that same starting value, so the expected
        // result is 0 either way.
        uLong const expected =
            ::crc32(::crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size()));
        ASSERT_EQ(crc(data), static_cast<std::uint32_t>(expected)) << "length " << n;
    }
}

TEST(Crc32, AgreesWithZlibFromEveryStartInAWord) {
    // Eight bytes fold in at a time, so every start and tail length against
    // that step must give the byte-wise result.
    std::mt19937 rng(11);
    // The furthest read begins at 7 and runs for 64 bytes, ending at 71, so 72 bytes hold each
    // combination.
    Bytes data(64 + 8);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    // Eight consecutive starts meet each position within an eight-byte word, whatever the
    // alignment of the buffer itself.
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t n = 0; n <= 64; ++n) {
            uLong const expected =
                ::crc32(::crc32(0L, Z_NULL, 0), data.data() + start, static_cast<uInt>(n));
            ASSERT_EQ(rom_patch::crc32(data.data() + start, n),
                      static_cast<std::uint32_t>(expected))
                << "start " << start << " length " << n;
        }
    }
}

// ---- Choosing the format ----

TEST(RomPatch, ApplyPicksTheFormatByItsMagic) {
    // Each case runs through apply, which must choose between the IPS and BPS readers from the
    // leading bytes alone.
    struct Case {
        char const* name;
        Bytes patch;
        char const* error;  // nullptr when the patch applies
    };
    // The expected texts show how far each patch gets. "BPS1" and "PATCH" are complete magics, so
    // their own readers complain about what follows, while "BPS", "PATC" and "patch" never reach a
    // reader.
    Case const cases[] = {
        {"empty patch", {}, "not an IPS or BPS patch"},
        {"three bytes", text("BPS"), "not an IPS or BPS patch"},
        {"four bytes of anything else", text("ABCD"), "not an IPS or BPS patch"},
        {"BPS magic alone", text("BPS1"), "BPS patch too short"},
        {"PATCH alone", text("PATCH"), "IPS patch ends before EOF"},
        {"PATC is no magic", text("PATCEOF"), "not an IPS or BPS patch"},
        {"empty IPS", text("PATCHEOF"), nullptr},
        {"lower-case magic", text("patchEOF"), "not an IPS or BPS patch"},
    };
    for (Case const& c : cases) {
        Bytes target = text("0123456789");
        // The string starts out filled so that a failure has to replace the old text. Appending to
        // it, or leaving it alone, would fail the exact comparison below.
        std::string error = "previous";
        bool const ok = rom_patch::apply(target, c.patch.data(), c.patch.size(), &error);
        EXPECT_EQ(ok, c.error == nullptr) << c.name;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
        // This holds for the patch that applies as well, since an IPS patch with no records and no
        // truncation size changes nothing.
        EXPECT_EQ(target, text("0123456789")) << c.name;
    }
    // Both the patch pointer and the error pointer are null here, so the refusal must come from
    // the length without reading through either.
    Bytes target = text("abc");
    EXPECT_FALSE(rom_patch::apply(target, nullptr, 0));  // no error text asked for
}

// ---- IPS ----

Bytes be24(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}
Bytes be16(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// The data must hold 1 to 65535 bytes: a size of 0 marks a run record instead, and a larger size
// would lose its upper bits in the 16-bit field.
Bytes ips_record(std::uint32_t offset, Bytes const& data) {
    return concat({be24(offset), be16(static_cast<std::uint32_t>(data.size())), data});
}
// The zero size field tells the reader that a count and one fill byte follow instead of data. For
// example, ips_run(0x200, 0x10, 0xAA) gives 00 02 00, 00 00, 00 10, AA.
Bytes ips_run(std::uint32_t offset, std::uint32_t count, std::uint8_t fill) {
    return concat({be24(offset), be16(0), be16(count), {fill}});
}
// The tail goes after "EOF", where three bytes are read as the size to cut or extend the result
// to.
Bytes ips(std::initializer_list<Bytes> records, Bytes const& tail = {}) {
    Bytes out = text("PATCH");
    for (Bytes const& r : records) out.insert(out.end(), r.begin(), r.end());
    return concat({out, text("EOF"), tail});
}

TEST(RomPatch, IpsRecords) {
    // The fill is not zero, so bytes kept from the image can be told apart from the zeros that
    // fill a gap when the image grows.
    Bytes const base(0x400, 0x11);
    struct Case {
        char const* name;
        Bytes patch;
        std::size_t size;  // of the result
        std::vector<std::pair<std::size_t, std::uint8_t>>
            bytes;  // offsets and the values they must hold
    };
    // The sizes follow from offset plus length. A run of 4 at 0x3FE ends at 0x402, and two bytes
    // at 0x410 end at 0x412, leaving 0x400 to 0x40F as a gap of zeros. After "EOF" fewer than
    // three bytes are no size and change nothing, and bytes beyond the third are ignored.
    Case const cases[] = {
        {"empty patch keeps the target", ips({}), 0x400, {{0, 0x11}, {0x3FF, 0x11}}},
        {"data record",
         ips({ips_record(0x10, {1, 2, 3})}),
         0x400,
         {{0xF, 0x11}, {0x10, 1}, {0x12, 3}, {0x13, 0x11}}},
        {"run record of 16",
         ips({ips_run(0x200, 0x10, 0xAA)}),
         0x400,
         {{0x1FF, 0x11}, {0x200, 0xAA}, {0x20F, 0xAA}, {0x210, 0x11}}},
        {"run record of count 0 writes nothing",
         ips({ips_run(0x20, 0, 0xAA)}),
         0x400,
         {{0x20, 0x11}}},
        {"later record overwrites an earlier one",
         ips({ips_record(5, {1, 2}), ips_record(6, {9})}),
         0x400,
         {{5, 1}, {6, 9}}},
        {"record past the end extends with zeros",
         ips({ips_record(0x410, {7, 8})}),
         0x412,
         {{0x3FF, 0x11}, {0x400, 0}, {0x40F, 0}, {0x410, 7}, {0x411, 8}}},
        {"run past the end extends",
         ips({ips_run(0x3FE, 4, 0xBB)}),
         0x402,
         {{0x3FD, 0x11}, {0x3FE, 0xBB}, {0x401, 0xBB}}},
        {"truncation cuts", ips({ips_record(0, {5})}, be24(0x100)), 0x100, {{0, 5}, {0xFF, 0x11}}},
        {"truncation extends with zeros",
         ips({}, be24(0x402)),
         0x402,
         {{0x3FF, 0x11}, {0x400, 0}, {0x401, 0}}},
        {"truncation then ignored bytes",
         ips({}, concat({be24(0x10), text("junk")})),
         0x10,
         {{0xF, 0x11}}},
        {"one trailing byte is ignored", ips({}, {0x00}), 0x400, {{0x3FF, 0x11}}},
        {"two trailing bytes are ignored", ips({}, {0x00, 0x10}), 0x400, {{0x3FF, 0x11}}},
        {"truncation to zero", ips({}, be24(0)), 0, {}},
    };
    for (Case const& c : cases) {
        // Each case starts from a fresh copy, because applying a patch changes the target in
        // place.
        Bytes target = base;
        std::string error;
        ASSERT_TRUE(rom_patch::apply_ips(target, c.patch.data(), c.patch.size(), &error))
            << c.name << ": " << error;
        EXPECT_EQ(target.size(), c.size) << c.name;
        for (auto const& [offset, value] : c.bytes) {
            // A result that is too short must stop the test here, before the next line would index
            // past its end.
            ASSERT_LT(offset, target.size()) << c.name;
            EXPECT_EQ(target[offset], value) << c.name << " at " << offset;
        }
    }
}

TEST(RomPatch, IpsRecordAtTheEndOfA4MiBImage) {
    Bytes target(0x400000, 0x33);
    // The record ends at 0x7FFFF0 + 32 = 0x800010, so the image grows from 4 MiB to 16 bytes past
    // 8 MiB. The bytes checked below sit on both sides of the old end and of the record's start.
    Bytes const patch = ips({ips_record(0x7FFFF0, Bytes(32, 0x44))});
    ASSERT_TRUE(rom_patch::apply_ips(target, patch.data(), patch.size()));
    ASSERT_EQ(target.size(), 0x800010u);
    EXPECT_EQ(target[0x3FFFFF], 0x33);
    EXPECT_EQ(target[0x400000], 0x00);
    EXPECT_EQ(target[0x7FFFEF], 0x00);
    EXPECT_EQ(target[0x7FFFF0], 0x44);
    EXPECT_EQ(target[0x80000F], 0x44);
}

TEST(RomPatch, IpsEofOffsetEndsThePatch) {
    // A record at 0x454F46 would start with the bytes "EOF": it is read as the
    // end, and the rest of the patch is ignored.
    Bytes target(16, 0);
    Bytes const patch = concat({text("PATCH"), ips_record(0x454F46, {1, 2, 3}), text("EOF")});
    // Confirms that the offset right after the five-byte magic really spells "EOF"; otherwise the
    // test would be exercising an ordinary record.
    ASSERT_EQ(Bytes(patch.begin() + 5, patch.begin() + 8), text("EOF"));
    std::string error;
    ASSERT_TRUE(rom_patch::apply_ips(target, patch.data(), patch.size(), &error)) << error;
    // The 3 bytes after "EOF" (the record's size 0x0003 and first data byte)
    // are taken as a truncation size of 0x000301.
    EXPECT_EQ(target.size(), 0x000301u);
    EXPECT_EQ(target[0], 0);
}

TEST(RomPatch, IpsErrorsLeaveTheTargetUnchanged) {
    struct Case {
        char const* name;
        Bytes patch;
        char const* error;
    };
    // With fewer than three bytes left where a record could start, the patch counts as ending
    // before EOF. With three or more that are not "EOF", a record has begun, and running out
    // inside it is a record cut short. The case with a valid first record matters most: its two 9s
    // must not show in the target when the second record fails.
    Case const cases[] = {
        {"PATCH then EO", text("PATCHEO"), "IPS patch ends before EOF"},
        {"no EOF after a record", concat({text("PATCH"), ips_record(0, {1})}),
         "IPS patch ends before EOF"},
        {"two bytes after a record", concat({text("PATCH"), ips_record(0, {1}), text("EO")}),
         "IPS patch ends before EOF"},
        {"record header cut short", concat({text("PATCH"), {0, 0, 1, 0}}), "IPS record cut short"},
        {"data past the end of the patch", concat({text("PATCH"), be24(0), be16(10), {1, 2, 3}}),
         "IPS record cut short"},
        {"data cut after a valid record",
         concat({text("PATCH"), ips_record(1, {9, 9}), be24(0), be16(6), {1, 2, 3, 4, 5}}),
         "IPS record cut short"},
        {"run record without its fill byte", concat({text("PATCH"), be24(0), be16(0), be16(4)}),
         "IPS record cut short"},
    };
    for (Case const& c : cases) {
        Bytes target = text("untouched bytes");
        std::string error;
        EXPECT_FALSE(rom_patch::apply_ips(target, c.patch.data(), c.patch.size(), &error))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(target, text("untouched bytes")) << c.name;
    }
}

// ---- BPS ----

void put_number(Bytes& out, std::uint64_t value) {
    // Writes seven bits at a time, lowest first, and sets the top bit only on the last byte. For
    // example, 300 gives 0x2C with 2 left over, which the step below lowers to 1, so the second
    // byte is 0x81. Reading back gives 44 + (1 + 1) * 128 = 300.
    for (;;) {
        std::uint8_t const x = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        // Each further byte implies one extra unit, so that no value has two spellings. Thus 127
        // is the single byte FF and 128 is 00 80; without this step 128 would be written as 00 81,
        // which reads back as 256.
        --value;
    }
}

// BPS checksums are stored low byte first, unlike the numbers in IPS records.
void put_le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The values are part of the format: they become the low two bits of each action number.
enum Action : std::uint64_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

// Builds a patch by appending to body, with calls chained in the order the bytes must appear. A
// TargetRead must be followed by data and a copy by relative, but nothing here enforces that,
// which lets the error cases leave a part out or give it a wrong value.
struct BpsBuilder {
    Bytes body = text("BPS1");

    // The header is three numbers, the source, target and metadata sizes, followed by the metadata
    // bytes themselves.
    BpsBuilder(std::uint64_t source_size, std::uint64_t target_size, Bytes const& metadata = {}) {
        put_number(body, source_size);
        put_number(body, target_size);
        put_number(body, metadata.size());
        body.insert(body.end(), metadata.begin(), metadata.end());
    }
    BpsBuilder& action(Action kind, std::uint64_t length) {
        // The length is stored less one, so it must be at least 1; a zero would wrap around.
        // SourceRead of 4 is 3 << 2 | 0 = 12, written as the byte 0x8C.
        put_number(body, (length - 1) << 2 | kind);
        return *this;
    }
    BpsBuilder& data(Bytes const& bytes) {
        body.insert(body.end(), bytes.begin(), bytes.end());
        return *this;
    }
    BpsBuilder& relative(std::int64_t delta) {
        // The sign goes into the lowest bit and the magnitude above it, so -12 becomes 12 << 1 | 1
        // = 25.
        put_number(body, static_cast<std::uint64_t>(delta < 0 ? -delta : delta) << 1 |
                             (delta < 0 ? 1 : 0));
        return *this;
    }
    // Closes the patch with the three CRCs.
    Bytes finish(std::uint32_t source_crc, std::uint32_t target_crc) const {
        // Works on a copy, so the builder's body stays open and does not collect footers.
        Bytes out = body;
        put_le32(out, source_crc);
        put_le32(out, target_crc);
        // The patch's own checksum covers everything before it, including the two checksums just
        // written, so it has to be added last.
        put_le32(out, rom_patch::crc32(out.data(), out.size()));
        return out;
    }
};

Bytes const kSource = text("ABCDEFGHIJKLMNOP");

TEST(RomPatch, BpsRunsAllFourActions) {
    // SourceRead "ABCD", TargetRead "xyz", SourceCopy "KLM" (from 10), a
    // TargetCopy of 5 that overlaps itself from 1 back ("MMMMM"), SourceCopy
    // back to "BC" (from 1: -12 from the 13 reached), TargetCopy "xyz" (from 4).
    Bytes const expected = text("ABCDxyzKLMMMMMMBCxyz");
    // SourceCopy and TargetCopy each keep a position of their own, starting at 0, which the signed
    // number moves and the copy then advances. The first TargetCopy moves to 9 while 10 bytes are
    // written, so it must go byte by byte, reading the "M"s it has just produced, and it leaves
    // its position at 14. The last one goes back by 10 from there to 4, where "xyz" lies.
    Bytes const patch = BpsBuilder(kSource.size(), expected.size(), text("meta data is skipped"))
                            .action(SourceRead, 4)
                            .action(TargetRead, 3)
                            .data(text("xyz"))
                            .action(SourceCopy, 3)
                            .relative(10)
                            .action(TargetCopy, 5)
                            .relative(9)
                            .action(SourceCopy, 2)
                            .relative(-12)
                            .action(TargetCopy, 3)
                            .relative(4 - 14)
                            .finish(crc(kSource), crc(expected));
    Bytes target = kSource;
    std::string error;
    ASSERT_TRUE(rom_patch::apply_bps(target, patch.data(), patch.size(), &error)) << error;
    EXPECT_EQ(target, expected);

    // The same patch through the format choice.
    Bytes again = kSource;
    // The choice by magic must lead to the same BPS reader and the same result.
    ASSERT_TRUE(rom_patch::apply(again, patch.data(), patch.size(), &error)) << error;
    EXPECT_EQ(again, expected);
}

TEST(RomPatch, BpsCanShrinkAndGrowTheImage) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3000}}) {
        Bytes expected(size);
        for (std::size_t i = 0; i < size; ++i) expected[i] = static_cast<std::uint8_t>(i * 7);
        BpsBuilder b(kSource.size(), size);
        // An empty target takes no action at all, since a length of 0 cannot be written. At 3000
        // the action number is 2999 << 2 | 1 = 11997, which needs two bytes.
        if (size != 0) b.action(TargetRead, size).data(expected);
        Bytes const patch = b.finish(crc(kSource), crc(expected));
        Bytes target = kSource;
        std::string error;
        ASSERT_TRUE(rom_patch::apply_bps(target, patch.data(), patch.size(), &error))
            << size << ": " << error;
        EXPECT_EQ(target, expected);
    }
}

TEST(RomPatch, BpsErrorsLeaveTheTargetUnchanged) {
    Bytes const good_target = text("ABCDxyz");
    // Returns a copy of the unfinished builder, so each use can close the same actions with
    // checksums of its own.
    auto good = [&] {
        return BpsBuilder(kSource.size(), 7)
            .action(SourceRead, 4)
            .action(TargetRead, 3)
            .data(text("xyz"));
    };
    Bytes flipped = good().finish(crc(kSource), crc(good_target));
    // Four bytes of magic and three one-byte sizes come first, so index 7 is the first action
    // number, 0x8C. The footer was computed before the change, so the patch's own checksum must
    // catch it.
    flipped[7] ^= 0x01;  // inside the actions

    // Only one letter differs and the length stays 16, so the case built from this source can fail
    // on the checksum but not on the size.
    Bytes other_source = kSource;
    other_source[3] = '!';
    // A source size of 13 continued bytes: far beyond 64 bits.
    Bytes huge_number = text("BPS1");
    // Each 0x7F has its top bit clear and so continues the number, and 0x80 ends it. Thirteen
    // groups of seven bits make 91, and the reader must not let that wrap around to a size that
    // seems to fit.
    for (int i = 0; i < 12; ++i) huge_number.push_back(0x7F);
    huge_number.push_back(0x80);
    // Any body closed with the right CRCs for kSource.
    auto closed = [](Bytes const& body) {
        BpsBuilder b(0, 0);
        // Replaces the header the constructor wrote, so the body can hold sizes that the builder's
        // own calls would not produce.
        b.body = body;
        return b.finish(crc(kSource), 0);
    };

    struct Case {
        std::string name;
        Bytes patch;
        char const* error;
    };
    // The shortest possible patch is 4 + 3 + 12 = 19 bytes, so 18 is refused as too short. The
    // malformed cases carry valid patch and source checksums, so the fault in the actions or
    // metadata is what gets reported. Each goes just over one limit: SourceRead of 17 fits the
    // 20-byte output but not the 16-byte source, SourceCopy of 3 from 14 would end at 17, and
    // TargetCopy from 2 with two bytes written points at a byte that does not exist yet.
    std::vector<Case> const cases = {
        {"4-byte BPS1", text("BPS1"), "BPS patch too short"},
        {"18 bytes", concat({text("BPS1"), Bytes(14, 0)}), "BPS patch too short"},
        {"flipped action byte", flipped, "BPS patch is damaged (its own checksum does not match)"},
        {"made for another source", good().finish(crc(other_source), crc(good_target)),
         "BPS patch was made for a different ROM (source checksum does not match)"},
        {"source size differs",
         BpsBuilder(15, 7)
             .action(TargetRead, 7)
             .data(good_target)
             .finish(crc(kSource), crc(good_target)),
         "BPS patch was made for a different ROM (size does not match)"},
        {"sizes run into the footer", closed(concat({text("BPS1"), {0x80 | 16, 0x01, 0x01, 0x01}})),
         "BPS patch was made for a different ROM (size does not match)"},
        {"a size that overflows 64 bits", closed(huge_number),
         "BPS patch was made for a different ROM (size does not match)"},
        {"target above 64 MiB", BpsBuilder(kSource.size(), 0x4000001).finish(crc(kSource), 0),
         "BPS target too large"},
        {"metadata past the footer",
         closed(concat({text("BPS1"), {0x80 | 16, 0x80 | 7, 0x80 | 100}})),
         "BPS patch is malformed"},
        {"length past the output",
         BpsBuilder(kSource.size(), 7).action(SourceRead, 8).finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"SourceRead past the source",
         BpsBuilder(kSource.size(), 20).action(SourceRead, 17).finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"TargetRead data past the footer",
         BpsBuilder(kSource.size(), 7)
             .action(TargetRead, 7)
             .data(text("xy"))
             .finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"SourceCopy before the source",
         BpsBuilder(kSource.size(), 7).action(SourceCopy, 2).relative(-1).finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"SourceCopy past the source",
         BpsBuilder(kSource.size(), 7).action(SourceCopy, 3).relative(14).finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"TargetCopy with no output yet",
         BpsBuilder(kSource.size(), 7).action(TargetCopy, 2).relative(0).finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"TargetCopy not below the output",
         BpsBuilder(kSource.size(), 7)
             .action(SourceRead, 2)
             .action(TargetCopy, 2)
             .relative(2)
             .finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"TargetCopy before the output",
         BpsBuilder(kSource.size(), 7)
             .action(SourceRead, 2)
             .action(TargetCopy, 2)
             .relative(-1)
             .finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"copy offset without its number",
         BpsBuilder(kSource.size(), 7).action(SourceCopy, 2).finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"action number runs into the footer",
         BpsBuilder(kSource.size(), 7).data({0x01}).finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"actions end before the output is full",
         BpsBuilder(kSource.size(), 7).action(SourceRead, 6).finish(crc(kSource), 0),
         "BPS patch is malformed"},
        {"result does not match its checksum", good().finish(crc(kSource), crc(good_target) ^ 1),
         "BPS result does not match its checksum"},
    };
    for (Case const& c : cases) {
        Bytes target = kSource;
        std::string error;
        EXPECT_FALSE(rom_patch::apply_bps(target, c.patch.data(), c.patch.size(), &error))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // Some cases fail only after valid actions have run, and the last one only once the whole
        // output exists, so the source must stay intact until the result's checksum has matched.
        EXPECT_EQ(target, kSource) << c.name;
    }

    // The good patch itself applies, so each case fails for its own reason.
    Bytes const patch = good().finish(crc(kSource), crc(good_target));
    Bytes target = kSource;
    ASSERT_TRUE(rom_patch::apply_bps(target, patch.data(), patch.size()));
    EXPECT_EQ(target, good_target);
}

// ---- Changed ranges ----

TEST(RomPatch, ChangedRanges) {
    // Each range is a start and a length, in ascending order, and neighbouring differences join
    // into one range. Bytes that only the longer image has count as changed.
    struct Case {
        char const* name;
        Bytes a, b;
        std::vector<RomRange> expected;
    };
    // Against these ten bytes, differences at 2, 3 and 5 give {2, 2} and {5, 1}, because the equal
    // byte at 4 parts them. A change at 9 followed by two extra bytes is one range, {9, 3}, not a
    // difference and a separate tail. An image cut to seven bytes gives {7, 3}, the part it lost.
    Bytes const base = text("0123456789");
    Case const cases[] = {
        {"two empty images", {}, {}, {}},
        {"equal images", base, base, {}},
        {"differences at 2, 3 and 5", base, text("01xy4z6789"), {{2, 2}, {5, 1}}},
        {"first and last byte", base, text("x12345678y"), {{0, 1}, {9, 1}}},
        {"three more bytes", base, text("0123456789abc"), {{10, 3}}},
        {"three fewer bytes", base, text("0123456"), {{7, 3}}},
        {"a difference running into the longer tail", base, text("012345678xab"), {{9, 3}}},
        {"one image empty", {}, text("abc"), {{0, 3}}},
        {"everything differs", text("aaaa"), text("bbbb"), {{0, 4}}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(rom_patch::changed_ranges(c.a, c.b), c.expected) << c.name;
}

}  // namespace
