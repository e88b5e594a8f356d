// The ROM image: loading, padding and mirroring, header fields, identity, and
// the patches and edits that mods apply to it.
#include "runtime/rom.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "runtime/build_config.h"
#include "tests/support/child.h"
#include "tests/support/special_files.h"
#include "translated/recomp_tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using quarvel::Rom;
using quarvel::RomEdit;
using quarvel::RomRange;
using quarvel::RomVersion;

// As a std::size_t, it keeps products such as 8 * kMiB in the type that size() and Rom::length are
// compared with.
constexpr std::size_t kMiB = 1 << 20;

// The tests compare whole messages, so the expected text is put together from the configured
// signature and follows the build. MissingSignatureIsRefused also pins the literal wording for one
// signature.
std::string const kSignatureError =
    std::string("not a 32X ROM (missing '") + quarvel::build::kRomSignature + "' header)";

// A ROM of `size` bytes with the signature at 0x100 and a pattern elsewhere
// that differs from one copy of a mirror to the next only where the bytes do.
Bytes make_rom(std::size_t size, std::uint32_t seed = 1) {
    // The size must be at least 0x108, since the signature takes bytes 0x100 to 0x107 and the copy
    // below has no check. Callers with smaller sizes build their bytes themselves.
    Bytes rom(size);
    std::mt19937 rng(seed);
    // The standard fixes the output of mt19937 for a given seed, so an image is the same in each
    // run and on each platform. The low byte of each number is kept.
    for (auto& b : rom) b = static_cast<std::uint8_t>(rng());
    // The signature goes in after the random fill, which would otherwise overwrite it. Eight bytes
    // are copied, without a terminating zero.
    std::memcpy(rom.data() + 0x100, quarvel::build::kRomSignature, 8);
    return rom;
}

// Gives the folder for the test files, under QUARVEL_TEST_TMP when that is set and under the
// system's temporary folder otherwise. Creating it again is harmless, so each helper can call
// this; a failure to create it throws.
std::string tmp_dir() {
    char const* env = std::getenv("QUARVEL_TEST_TMP");
    std::filesystem::path dir = env ? env : std::filesystem::temp_directory_path();
    dir /= "rom_test";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Writes the bytes under the test folder and returns the path as UTF-8 text. A file of the same
// name is replaced, which lets loops reuse one name. The stream closes on return, so the caller
// can read the file at once.
std::string write_file(std::string const& name, Bytes const& bytes) {
    std::string const path = tmp_dir() + "/" + name;
    // Going through u8string makes the name count as UTF-8 whatever the platform's narrow encoding
    // is. Binary mode keeps newline bytes from being translated.
    std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())),
                      std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Stores the high byte first: 0xBEEF at 0x18E puts 0xBE there and 0xEF at 0x18F. Both positions
// must already exist in the vector.
void put_be16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// The reverse of put_be16: bytes 0xBE, 0xEF give 0xBEEF. The shift is done in int, so the high
// byte is not lost before the cast.
std::uint16_t be16(Bytes const& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Loads bytes that are meant to be valid. The check is EXPECT because gtest's ASSERT macros return
// without a value and so need a void function; after a failure the test goes on with whatever the
// Rom holds.
Rom loaded(Bytes const& bytes) {
    Rom rom;
    std::string error;
    EXPECT_TRUE(rom.load_memory(bytes.data(), bytes.size(), &error)) << error;
    return rom;
}

// ---- SHA-1 ----

TEST(Sha1, KnownDigests) {
    struct Case {
        std::string input;
        char const* digest;
    };
    // The lengths matter more than the letters. The third input has 56 bytes, where the padding
    // byte and the 8-byte length no longer fit the first 64-byte block; the last fills 15,625
    // blocks exactly, so its padding has a block of its own.
    Case const cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The label is cut to 20 characters so that a failure on the last case does not print a
    // million letters.
    for (Case const& c : cases)
        EXPECT_EQ(quarvel::sha1_hex(reinterpret_cast<std::uint8_t const*>(c.input.data()),
                                    c.input.size()),
                  c.digest)
            << c.input.substr(0, 20);
}

TEST(Sha1, AgreesWithOpenSslOnRandomInputs) {
    std::mt19937 rng(17);
    std::vector<std::size_t> lengths;
    // Running through 0 to 200 crosses the places where padding changes shape, such as 55 to 56
    // and 119 to 120 bytes, and the block ends at 64, 128 and 192.
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    // Longer inputs on and beside block ends: 448 is 7 blocks, 512 is 8, and 1,000,003 leaves 3
    // bytes after 15,625 blocks.
    for (std::size_t n : {447u, 448u, 511u, 512u, 513u, 4095u, 65536u, 1000003u})
        lengths.push_back(n);
    for (std::size_t n : lengths) {
        // For a length of 0 the vector's data() may be null, so both digest functions can be
        // handed a null pointer with no bytes to read.
        Bytes data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(data.data(), data.size(), digest);
        std::string expected;
        for (unsigned char d : digest) {
            // Two hex digits and the terminating zero. The 02 in the format keeps a leading zero,
            // without which a byte such as 0x0A would shorten the text.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", d);
            expected += hex;
        }
        ASSERT_EQ(quarvel::sha1_hex(data.data(), data.size()), expected) << "length " << n;
    }
}

// ---- Loading ----

TEST(Rom, FileSizesAndPadding) {
    struct Case {
        char const* name;
        std::size_t size;
        char const* error;       // nullptr when the load succeeds
        std::size_t image_size;  // of a successful load
    };
    // A file may hold 2,048 bytes to 8 MiB. Up to 4 MiB the image becomes 4 MiB, and above that 8
    // MiB, so one byte past 4 MiB doubles it. The empty file gets the message of the size limits,
    // not the one for a small ROM.
    Case const cases[] = {
        {"empty file", 0, "unexpected ROM size", 0},
        {"2047 bytes", 2047, "ROM too small", 0},
        {"2048 bytes", 2048, nullptr, 4 * kMiB},
        {"3 MiB", 3 * kMiB, nullptr, 4 * kMiB},
        {"2 MiB + 2", 2 * kMiB + 2, nullptr, 4 * kMiB},
        {"4 MiB", 4 * kMiB, nullptr, 4 * kMiB},
        {"4 MiB + 1", 4 * kMiB + 1, nullptr, 8 * kMiB},
        {"5 MiB", 5 * kMiB, nullptr, 8 * kMiB},
        {"8 MiB", 8 * kMiB, nullptr, 8 * kMiB},
        {"8 MiB + 1", 8 * kMiB + 1, "unexpected ROM size", 0},
    };
    for (Case const& c : cases) {
        // make_rom would write past a buffer shorter than 0x108 bytes, so the empty case gets a
        // plain vector.
        Bytes const bytes = c.size >= 0x108 ? make_rom(c.size) : Bytes(c.size, 0);
        std::string const path = write_file("size.bin", bytes);
        Rom rom;
        // The old text has to be gone after a refusal; starting from a non-empty string shows that
        // load replaces it rather than adding to it.
        std::string error = "previous";
        bool const ok = rom.load(path, &error);
        ASSERT_EQ(ok, c.error == nullptr) << c.name << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, c.error) << c.name;
            // A refused file must leave a new record empty, with no partly filled image.
            EXPECT_TRUE(rom.image.empty()) << c.name;
            EXPECT_EQ(rom.length, 0u) << c.name;
            continue;
        }
        // This is an ASSERT because the comparisons below step through the image by the file's
        // size and would run off a shorter one.
        ASSERT_EQ(rom.image.size(), c.image_size) << c.name;
        EXPECT_EQ(rom.length, c.size) << c.name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rom.image.begin())) << c.name;
        // None of these sizes is a power of two below 4 MiB except 2048, which
        // the mirroring test covers.
        if (c.size != 2048) {
            // The 5 MiB file must be followed by 3 MiB of 0xFF. For the files of exactly 4 and 8
            // MiB the range is empty and all_of is true.
            EXPECT_TRUE(std::all_of(rom.image.begin() + static_cast<std::ptrdiff_t>(c.size),
                                    rom.image.end(), [](std::uint8_t b) { return b == 0xFF; }))
                << c.name;
        }
    }
}

TEST(Rom, PowerOfTwoImagesBelow4MiBAreMirrored) {
    // The copies needed to fill 4 MiB are 2,048, 64, 4 and 2. The spelled-out std::size_t gives
    // the elements of the list one type, which the loop needs to deduce it.
    for (std::size_t size : {std::size_t{2048}, 64 * std::size_t{1024}, kMiB, 2 * kMiB}) {
        Bytes const bytes = make_rom(size, static_cast<std::uint32_t>(size));
        Rom const rom = loaded(bytes);
        ASSERT_EQ(rom.image.size(), 4 * kMiB) << size;
        // The length stays that of the loaded bytes; the mirror copies exist only in the image.
        EXPECT_EQ(rom.length, size);
        // Each step lands on the start of a copy. The last one ends exactly at 4 MiB because the
        // sizes divide it evenly.
        for (std::size_t at = 0; at < 4 * kMiB; at += size)
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(),
                                   rom.image.begin() + static_cast<std::ptrdiff_t>(at)))
                << size << " copy at " << at;
    }
}

TEST(Rom, MemoryLoadRefusesTooFewBytes) {
    // The buffer is long enough for both calls, so the length argument alone decides the outcome.
    Bytes const bytes = make_rom(2048);
    Rom rom;
    std::string error;
    EXPECT_FALSE(rom.load_memory(bytes.data(), 2047, &error));
    EXPECT_EQ(error, "ROM too small");
    EXPECT_TRUE(rom.image.empty());
    // The record that refused the short load accepts the full one, so a failure does not spoil it
    // for later use.
    EXPECT_TRUE(rom.load_memory(bytes.data(), 2048, &error));
}

TEST(Rom, UnopenableFileLeavesTheRecordAlone) {
    Rom rom = loaded(make_rom(4096));
    // A full copy taken before the failing load, to compare with afterwards. A missing file must
    // not cost the caller the ROM already loaded.
    Rom const before = rom;
    std::string const path = tmp_dir() + "/no such file.bin";
    std::string error;
    EXPECT_FALSE(rom.load(path, &error));
    EXPECT_EQ(error, "cannot open ROM: " + path);
    EXPECT_EQ(rom.image, before.image);
    EXPECT_EQ(rom.sha1, before.sha1);
    // The error argument may be left out, and the result is still false.
    EXPECT_FALSE(rom.load(path));  // without an error text
}

// Only a regular file is read as a ROM: a FIFO at the installed copy's place
// would hold the start for ever, a link to a zero device would be read without
// end. Each runs in a child under an alarm.
TEST(Rom, WhatIsNoRegularFileIsRefused) {
    for (quarvel::testing::Special const kind :
         {quarvel::testing::Special::Fifo, quarvel::testing::Special::EndlessLink,
          quarvel::testing::Special::Folder}) {
        std::string const path = tmp_dir() + "/special.32x";
        // A kind that could not be made here is passed over rather than counted as a failure.
        if (!quarvel::testing::make_special_file(kind, path, "")) continue;
        std::string const reason = kind == quarvel::testing::Special::Folder
                                       ? "a folder, not a file"
                                       : "not a regular file";
        // The child reports through its return value: 0 for a refusal with the right text, 1 when
        // the load succeeded and 2 for another text. The printed message then shows which text it
        // was.
        int const status = quarvel::testing::run_in_child([&] {
            Rom rom;
            std::string error;
            if (rom.load(path, &error)) return 1;
            std::fprintf(stderr, "%s\n", error.c_str());
            return error == "cannot open ROM: " + path + " is " + reason ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << reason;
    }
}

TEST(Rom, LoadsFromAUtf8Path) {
    Bytes const bytes = make_rom(4096);
    // The name holds a two-byte and a three-byte UTF-8 character. write_file and load get the same
    // narrow string, so the load succeeds only if both read it as UTF-8.
    std::string const path = write_file("r\xC3\xB6m \xE2\x98\x85.bin", bytes);
    Rom rom;
    std::string error;
    ASSERT_TRUE(rom.load(path, &error)) << error;
    EXPECT_EQ(rom.sha1, quarvel::sha1_hex(bytes.data(), bytes.size()));
}

TEST(Rom, HeaderFields) {
    Bytes bytes = make_rom(4096);
    std::memset(bytes.data() + 0x120, 'N', 48);  // fills the field: no zero of its own
    bytes[0x120] = 'Q';
    // The module name fills 0x3C0 to 0x3CF and is followed directly by the boot words, so a copy
    // that does not stop after 16 characters would show up in the comparison below.
    std::memset(bytes.data() + 0x3C0, 'M', 16);
    put_be16(bytes, 0x18E, 0xBEEF);
    // Eight words, stored from 0x3D0 to 0x3EF.
    std::uint32_t const boot[8] = {0x00010002, 0x00000400, 0x00000000, 0x0001E000,
                                   0x06000800, 0x06000C00, 0x06000000, 0x06000400};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[0x3D0 + 4 * i + k] = static_cast<std::uint8_t>(boot[i] >> (24 - 8 * k));
    Rom const rom = loaded(bytes);
    // Reading the field as a C string gives exactly 48 characters only if the record adds a zero
    // of its own after them.
    EXPECT_EQ(std::string(rom.name), "Q" + std::string(47, 'N'));
    EXPECT_EQ(std::string(rom.module_name), std::string(16, 'M'));
    // This is the stored header word, taken as it stands. The image is random and nothing here
    // makes the word match the computed sum.
    EXPECT_EQ(rom.checksum, 0xBEEF);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rom.boot[i], boot[i]) << "boot " << i;
    // The digest covers the 4,096 bytes given, not the 4 MiB image that mirroring makes of them.
    EXPECT_EQ(rom.sha1, quarvel::sha1_hex(bytes.data(), bytes.size()));
    EXPECT_EQ(rom.sha1.size(), 40u);
}

TEST(Rom, MissingSignatureIsRefused) {
    // The literal text can be checked only in a build with this signature; other builds rely on
    // the composed kSignatureError.
    if (std::string(quarvel::build::kRomSignature) == "TAVI 32X") {
        EXPECT_EQ(kSignatureError, "not a 32X ROM (missing 'TAVI 32X' header)");
    }
    std::string const sig = quarvel::build::kRomSignature;
    std::string lower = sig;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string last_off = sig;
    // Changing one bit of the eighth character shows that the comparison reaches the end of the
    // signature. The change to the first character below does the same for its start.
    last_off[7] = static_cast<char>(last_off[7] ^ 1);
    std::string first_off = sig;
    first_off[0] = static_cast<char>(first_off[0] ^ 0x20);
    for (std::string const& wrong :
         {std::string(8, '\0'), std::string(8, ' '), lower, last_off, first_off}) {
        Bytes bytes = make_rom(4096);
        std::memcpy(bytes.data() + 0x100, wrong.data(), 8);
        Rom rom;
        std::string error;
        EXPECT_FALSE(rom.load_memory(bytes.data(), bytes.size(), &error)) << wrong;
        EXPECT_EQ(error, kSignatureError) << wrong;
        // The same bytes go through the file loader too, which must give the same message as the
        // memory loader.
        std::string const path = write_file("unsigned.bin", bytes);
        EXPECT_FALSE(rom.load(path, &error));
        EXPECT_EQ(error, kSignatureError);
    }
}

TEST(Rom, HeaderChecksum) {
    // Expected sums for an image of 0x01 bytes. Length 517 leaves 5 bytes after 0x200, which is
    // two words and a spare byte: 0x0202. Length 0x400 gives 256 words, whose sum 0x10100 is cut
    // to 0x0100.
    struct Case {
        char const* name;
        std::size_t length;
        std::uint16_t expected;
    };
    // Words from 0x200: 0x0101 each in the filled image below.
    Case const cases[] = {
        {"length 513 gives 0", 513, 0},
        {"length 514 adds one word", 514, 0x0101},
        {"odd length leaves the last byte out", 517, 0x0202},
        {"even length takes the last word", 518, 0x0303},
        {"wraps at 16 bits", 0x200 + 2 * 0x100, static_cast<std::uint16_t>(0x0101 * 0x100)},
    };
    for (Case const& c : cases) {
        // The record is filled by hand, without a load, because compute_checksum works from the
        // image and the length. That allows a length below the 2,048 bytes a loader would ask for.
        Rom rom;
        rom.image.assign(4096, 0x01);
        rom.length = c.length;
        EXPECT_EQ(rom.compute_checksum(), c.expected) << c.name;
    }

    // A loaded 3 MiB image: only its own bytes count, never the 0xFF fill.
    Bytes bytes(3 * kMiB, 0);
    // The signature lies below 0x200, where the sum starts, so it adds nothing.
    std::memcpy(bytes.data() + 0x100, quarvel::build::kRomSignature, 8);
    put_be16(bytes, 0x200, 0x1234);
    // The last word of the ROM. The sum is 0x1234 + 0xFFFF = 0x11233, cut to 0x1233; leaving this
    // word out would give 0x1234.
    put_be16(bytes, 3 * kMiB - 2, 0xFFFF);
    EXPECT_EQ(loaded(bytes).compute_checksum(), 0x1233);
    Bytes odd = bytes;
    // One more byte makes the length odd. It is half a word, so the sum stays the same.
    odd.push_back(0x77);
    EXPECT_EQ(loaded(odd).compute_checksum(), 0x1233);
}

TEST(Rom, VersionFollowsTheSupportedDigest) {
    std::string const supported = quarvel::build::kSupportedSha1;
    ASSERT_EQ(supported.size(), 40u);
    // The translated tables and the build configuration each carry a digest, and the two must name
    // the same ROM.
    EXPECT_EQ(std::string(recomp::g_rom_sha1), supported);
    EXPECT_EQ(recomp::g_rom_code_count, 0u);

    Rom const other = loaded(make_rom(4096));
    EXPECT_EQ(other.version, RomVersion::Unknown);
    EXPECT_STREQ(quarvel::rom_version_name(other.version), "unknown");
    EXPECT_STREQ(quarvel::rom_version_name(RomVersion::Supported), "Tarrows' Quarvel (Japan, USA)");
    // A value cast from 2 must also come back as "unknown", so the name function has an answer
    // beyond the two versions tested above.
    EXPECT_STREQ(quarvel::rom_version_name(static_cast<RomVersion>(2)), "unknown");

    // The demo image stands in for the supported one unless a digest was
    // configured.
    std::ifstream in(quarvel::build::kDemoImage, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened gives an empty vector, which the next check turns
    // into a failure.
    Bytes const image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    Rom rom;
    std::string error;
    ASSERT_TRUE(rom.load_memory(image.data(), image.size(), &error)) << error;
    // The expected version is worked out from the digest, so the test holds whether or not the
    // demo image is the supported one. The line printed below tells which case ran.
    EXPECT_EQ(rom.version, rom.sha1 == supported ? RomVersion::Supported : RomVersion::Unknown);
    std::cout << "demo image " << rom.sha1
              << (rom.version == RomVersion::Supported ? " is" : " is not")
              << " the supported image\n";
}

// ---- Patches and edits ----

Bytes be24(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// One plain IPS record. The data should hold 1 to 0xFFFF bytes: the size field has 16 bits, and a
// size of 0 marks a run-length record in the format.
struct IpsRecord {
    std::uint32_t offset;
    Bytes data;
};

// Builds an IPS patch with the records in the order given. {0x2000, {0xA1, 0xA2}} becomes 00 20
// 00, 00 02, A1 A2, between the opening PATCH and the closing EOF.
Bytes ips(std::vector<IpsRecord> const& records) {
    Bytes out = {'P', 'A', 'T', 'C', 'H'};
    for (IpsRecord const& r : records) {
        Bytes const offset = be24(r.offset);
        out.insert(out.end(), offset.begin(), offset.end());
        out.push_back(static_cast<std::uint8_t>(r.data.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(r.data.size()));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    out.insert(out.end(), {'E', 'O', 'F'});
    return out;
}

// A BPS patch that replaces any source of `source` with `target` wholesale.
Bytes bps_replace(Bytes const& source, Bytes const& target) {
    Bytes out = {'B', 'P', 'S', '1'};
    // The number coding of BPS: seven bits per byte, lowest first, with the top bit set on the
    // last byte. 1000 splits into 104 and 7; the first byte is 0x68, the 7 is lowered to 6, and
    // the second byte is 0x86.
    auto number = [&](std::uint64_t value) {
        for (;;) {
            std::uint8_t const x = value & 0x7F;
            value >>= 7;
            if (value == 0) {
                out.push_back(0x80 | x);
                return;
            }
            out.push_back(x);
            // The format takes one off for each byte that continues, and a reader adds it back:
            // 104 + (6 + 1) x 128 = 1000. Without this step, numbers of more than one byte would
            // be read too large.
            --value;
        }
    };
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    number(source.size());
    number(target.size());
    // The length of the metadata: none, so the actions follow directly.
    number(0);
    // An empty target needs no action, and its size minus one would wrap round to a huge number.
    if (!target.empty()) {
        // The low two bits name the action and the rest is the length minus one. A target of 1,000
        // bytes gives 999 x 4 + 1 = 3997, followed by the bytes themselves.
        number((target.size() - 1) << 2 | 1);  // TargetRead
        out.insert(out.end(), target.begin(), target.end());
    }
    le32(quarvel::rom_patch::crc32(source.data(), source.size()));
    le32(quarvel::rom_patch::crc32(target.data(), target.size()));
    // The patch's own checksum covers all that precedes it, including the two checksums above, so
    // it has to be written last.
    le32(quarvel::rom_patch::crc32(out.data(), out.size()));
    return out;
}

// Checks that a refused or empty change left no trace, neither in the image nor in the record of
// patching. These are EXPECTs, so one run lists all the compared fields that differ.
void expect_unchanged(Rom const& rom, Rom const& before, std::string const& name) {
    EXPECT_EQ(rom.image, before.image) << name;
    EXPECT_EQ(rom.length, before.length) << name;
    EXPECT_EQ(rom.sha1, before.sha1) << name;
    EXPECT_EQ(rom.checksum, before.checksum) << name;
    EXPECT_EQ(rom.unpatched_image, before.unpatched_image) << name;
    EXPECT_EQ(rom.changed_ranges, before.changed_ranges) << name;
    EXPECT_EQ(rom.patched_sha1, before.patched_sha1) << name;
}

using Lines = std::vector<std::string>;

TEST(RomPatching, NothingAppliedChangesNothing) {
    Rom rom = loaded(make_rom(0x10000));
    Rom const before = rom;
    std::string const unreadable = tmp_dir() + "/missing.ips";
    std::string const not_a_patch = write_file("text.ips", {'h', 'e', 'l', 'l', 'o'});
    // The file stops after two of the three bytes that an offset or the end mark needs.
    std::string const broken = write_file("broken.ips", {'P', 'A', 'T', 'C', 'H', 'E', 'O'});

    Lines report;
    // An empty list is not an error: nothing is counted and nothing is reported.
    EXPECT_EQ(rom.apply_patches({}, &report), 0);
    EXPECT_TRUE(report.empty());
    // One bad patch does not stop the rest; each gets its own line, in the order of the list.
    EXPECT_EQ(rom.apply_patches({unreadable, not_a_patch, broken}, &report), 0);
    EXPECT_EQ(report, (Lines{"skipped " + unreadable + ": cannot read it",
                             "skipped " + not_a_patch + ": not an IPS or BPS patch",
                             "skipped " + broken + ": IPS patch ends before EOF"}));
    expect_unchanged(rom, before, "nothing applied");
    EXPECT_TRUE(rom.patched_sha1.empty());
    EXPECT_TRUE(rom.unpatched_image.empty());
}

TEST(RomPatching, AppliedPatchKeepsTheIdentityAndRecordsTheChanges) {
    Bytes const bytes = make_rom(0x10000);
    Rom rom = loaded(bytes);
    Rom const before = rom;
    Bytes expected = bytes;
    // Inverted bytes are sure to differ from the old ones. The third byte is written back
    // unchanged, so the single record leaves two separate ranges.
    Bytes const data = {static_cast<std::uint8_t>(~bytes[0x1000]),
                        static_cast<std::uint8_t>(~bytes[0x1001]), bytes[0x1002],
                        static_cast<std::uint8_t>(~bytes[0x1003])};
    std::copy(data.begin(), data.end(), expected.begin() + 0x1000);
    std::string const path = write_file("change.ips", ips({{0x1000, data}}));

    Lines report;
    EXPECT_EQ(rom.apply_patches({path}, &report), 1);
    EXPECT_EQ(report, Lines{"applied " + path});
    // Ranges give an offset and a count of bytes that really differ: 0x1000 and 0x1001, then
    // 0x1003. They refer to the loaded length, so the 64 mirror copies do not repeat them.
    EXPECT_EQ(rom.changed_ranges, (std::vector<RomRange>{{0x1000, 2}, {0x1003, 1}}));
    // The sha1 still names the ROM as loaded, while patched_sha1 names the bytes now in use.
    EXPECT_EQ(rom.sha1, before.sha1);
    EXPECT_EQ(rom.version, before.version);
    EXPECT_EQ(rom.patched_sha1, quarvel::sha1_hex(expected.data(), expected.size()));
    EXPECT_EQ(rom.length, bytes.size());
    EXPECT_EQ(rom.unpatched_image, before.image);  // with all of its mirror copies
    ASSERT_EQ(rom.image.size(), 4 * kMiB);
    // The patch writes into the first 64 KiB, so the copies have to be made again from the patched
    // bytes.
    for (std::size_t at = 0; at < 4 * kMiB; at += bytes.size())
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                               rom.image.begin() + static_cast<std::ptrdiff_t>(at)))
            << "mirror copy at " << at;
}

// A patch file of `head`, then `zeros` zero bytes left as a hole in the file,
// then `tail`: files of many megabytes at the cost of a few bytes.
std::string write_sparse_patch(std::string const& name, Bytes const& head, std::uintmax_t zeros,
                               Bytes const& tail) {
    std::string const path = write_file(name, head);
    std::filesystem::path const file(std::u8string(path.begin(), path.end()));
    // Lengthening a file this way makes the new part read as zeros. write_file has already closed
    // the head, so its bytes are on hand before the size changes.
    std::filesystem::resize_file(file, head.size() + zeros);
    // Append mode puts the tail after the zeros; opening for plain output would empty the file
    // first.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<char const*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
    return path;
}

TEST(RomPatching, PatchesOverSixteenMebibytesAreRefusedUnread) {
    static_assert(quarvel::kMaxPatchBytes == 16 * kMiB);
    Bytes const bytes = make_rom(0x10000);
    // A record writing `extra` bytes at 0x1000, then eight-byte runs of no
    // bytes (all zeros) up to EOF: 13 + extra + 8 x runs bytes in all.
    constexpr std::uintmax_t kRuns = (16 * kMiB - 16) / 8;
    // The 13 fixed bytes are 5 of PATCH, 5 of record header and 3 of EOF. With kRuns at 2,097,150,
    // the runs take 16,777,200 bytes, so an extra of 3 gives exactly 16 MiB and 4 goes one byte
    // over.
    auto ips_of = [&](char const* name, std::size_t extra) {
        Bytes head = {'P',  'A',  'T',  'C',  'H',
                      0x00, 0x10, 0x00, 0x00, static_cast<std::uint8_t>(extra)};
        for (std::size_t i = 0; i < extra; ++i)
            head.push_back(static_cast<std::uint8_t>(~bytes[0x1000 + i]));
        return write_sparse_patch(name, head, 8 * kRuns, {'E', 'O', 'F'});
    };
    // Followed by zeros alone, this can never be a valid patch. At the limit the file is read and
    // fails on its checksum; one byte more and the size is refused first, which the two messages
    // tell apart.
    Bytes const bps_head = {'B', 'P', 'S', '1'};
    struct Case {
        char const* name;
        std::string path;
        std::uintmax_t size;
        char const* outcome;  // after "skipped <path>: ", or null when applied
    };
    Case const cases[] = {
        {"IPS of exactly 16 MiB", ips_of("at_limit.ips", 3), 16 * kMiB, nullptr},
        {"IPS one byte over", ips_of("over_limit.ips", 4), 16 * kMiB + 1,
         "file is too large to be a supported patch (at most 16 MiB)"},
        {"BPS of exactly 16 MiB", write_sparse_patch("at_limit.bps", bps_head, 16 * kMiB - 4, {}),
         16 * kMiB, "BPS patch is damaged (its own checksum does not match)"},
        {"BPS one byte over", write_sparse_patch("over_limit.bps", bps_head, 16 * kMiB - 3, {}),
         16 * kMiB + 1, "file is too large to be a supported patch (at most 16 MiB)"},
    };
    for (Case const& c : cases) {
        // Confirms that the sparse files have the intended sizes, since the limit is tested to the
        // byte.
        ASSERT_EQ(std::filesystem::file_size(c.path), c.size) << c.name;
        Rom rom = loaded(bytes);
        Lines report;
        int const applied = rom.apply_patches({c.path}, &report);
        ASSERT_FALSE(report.empty()) << c.name;
        if (c.outcome == nullptr) {
            EXPECT_EQ(applied, 1) << c.name;
            EXPECT_EQ(report.front(), "applied " + c.path) << c.name;
        } else {
            EXPECT_EQ(applied, 0) << c.name;
            EXPECT_EQ(report, Lines{"skipped " + c.path + ": " + c.outcome}) << c.name;
        }
        // The files are nominally 16 MiB each, so they are removed as soon as their case is done.
        std::filesystem::remove(c.path);
    }
}

TEST(RomPatching, PatchesApplyInOrderAndAlwaysStartFromTheUnpatchedImage) {
    Bytes const bytes = make_rom(0x8000);
    Rom rom = loaded(bytes);
    std::string const first = write_file("first.ips", ips({{0x2000, {0xA1, 0xA2}}}));
    // Its first record overlaps the second byte of the first patch, so the value at 0x2001 shows
    // which patch ran last.
    std::string const second = write_file("second.ips", ips({{0x2001, {0xB2}}, {0x3000, {0xB3}}}));
    std::string const missing = tmp_dir() + "/gone.ips";
    // A valid record, then one whose data runs past the end of the patch.
    Bytes const full =
        ips({{0x2800, {static_cast<std::uint8_t>(~bytes[0x2800])}}, {0x2900, {1, 2, 3, 4}}});
    // Cuts off the three bytes of EOF and the last two data bytes, leaving two of the four that
    // the record announces.
    Bytes const cut(full.begin(), full.end() - 5);
    std::string const broken = write_file("cut.ips", cut);

    Lines report;
    EXPECT_EQ(rom.apply_patches({first, missing, broken, second}, &report), 2);
    EXPECT_EQ(report, (Lines{"applied " + first, "skipped " + missing + ": cannot read it",
                             "skipped " + broken + ": IPS record cut short", "applied " + second}));
    // The broken patch had a valid record for this byte before the cut one. Its value is
    // unchanged, so a patch that fails midway contributes nothing.
    EXPECT_EQ(rom.image[0x2800], bytes[0x2800]);
    EXPECT_EQ(rom.image[0x2000], 0xA1);
    EXPECT_EQ(rom.image[0x2001], 0xB2);
    EXPECT_EQ(rom.image[0x3000], 0xB3);

    // A later call starts again from the bytes as loaded.
    EXPECT_EQ(rom.apply_patches({second}), 1);
    // The first patch is not in this second list, so its byte is back to the loaded value.
    EXPECT_EQ(rom.image[0x2000], bytes[0x2000]);
    EXPECT_EQ(rom.image[0x2001], 0xB2);
    std::vector<RomRange> expected;
    // A random byte may already equal the patch value, and then it is no change and gets no range.
    if (bytes[0x2001] != 0xB2) expected.push_back({0x2001, 1});
    if (bytes[0x3000] != 0xB3) expected.push_back({0x3000, 1});
    EXPECT_EQ(rom.changed_ranges, expected);
}

TEST(RomPatching, PatchThatChangesNoByteIsStillAdopted) {
    Bytes const bytes = make_rom(0x4000);
    Rom rom = loaded(bytes);
    // Writes back the two values already there. The patch still counts as applied and the loaded
    // image is still set aside, unlike edits that change nothing.
    std::string const path = write_file("same.ips", ips({{0x800, {bytes[0x800], bytes[0x801]}}}));
    EXPECT_EQ(rom.apply_patches({path}), 1);
    EXPECT_TRUE(rom.changed_ranges.empty());
    EXPECT_EQ(rom.patched_sha1, rom.sha1);
    EXPECT_FALSE(rom.unpatched_image.empty());
}

TEST(RomPatching, LengtheningByOneByteAddsARangeAtTheOldEnd) {
    Bytes const bytes = make_rom(3000);
    Rom rom = loaded(bytes);
    // Offset 3000 is the first byte past the old end, which was padding until now. The length
    // becomes 3001 and the padding starts one byte later.
    std::string const path = write_file("longer.ips", ips({{3000, {0x5E}}}));
    EXPECT_EQ(rom.apply_patches({path}), 1);
    EXPECT_EQ(rom.length, 3001u);
    EXPECT_EQ(rom.image[3000], 0x5E);
    EXPECT_EQ(rom.image[3001], 0xFF);
    EXPECT_EQ(rom.changed_ranges, (std::vector<RomRange>{{3000, 1}}));
}

TEST(RomPatching, InvalidResultsAreRejectedAndTheImageKept) {
    Bytes const bytes = make_rom(4 * kMiB);
    Bytes unsigned_bytes = bytes;
    // One flipped bit in the first character is enough to break the signature.
    unsigned_bytes[0x100] ^= 0x01;
    Bytes exactly_8(8 * kMiB, 0x22);
    std::copy(bytes.begin(), bytes.end(), exactly_8.begin());

    struct Case {
        std::string name;
        std::string path;
        std::string rejection;  // empty when the result is adopted
    };
    // Each patch is valid by itself; the result is what gets judged. The record at 0x7FFFF0 with
    // 32 bytes ends 16 bytes past 8 MiB, while the one at 0x7F8000 with 0x8000 bytes ends exactly
    // there and is adopted.
    Case const cases[] = {
        {"BPS result of 1,000 bytes",
         write_file("small.bps", bps_replace(bytes, Bytes(bytes.begin(), bytes.begin() + 1000))),
         "patched ROM rejected (ROM too small); using the ROM as it is"},
        {"signature removed", write_file("unsigned.ips", ips({{0x100, {unsigned_bytes[0x100]}}})),
         "patched ROM rejected (" + kSignatureError + "); using the ROM as it is"},
        // Patches may grow an image far past what the loader takes from a file.
        {"IPS past 8 MiB", write_file("grow.ips", ips({{0x7FFFF0, Bytes(32, 0x44)}})),
         "patched ROM rejected (unexpected ROM size); using the ROM as it is"},
        {"BPS of 8 MiB + 1", write_file("grow.bps", bps_replace(bytes, Bytes(8 * kMiB + 1, 0x11))),
         "patched ROM rejected (unexpected ROM size); using the ROM as it is"},
        {"IPS to exactly 8 MiB",
         write_file("eight.ips", ips({{8 * kMiB - 0x8000, Bytes(0x8000, 0x22)}})), ""},
    };
    for (Case const& c : cases) {
        Rom rom = loaded(bytes);
        Rom const before = rom;
        Lines report;
        int const applied = rom.apply_patches({c.path}, &report);
        ASSERT_GE(report.size(), 1u) << c.name;
        // The patch is reported as applied before the result is checked, so this line appears even
        // when a rejection follows and the count returned is 0.
        EXPECT_EQ(report.front(), "applied " + c.path) << c.name;
        if (c.rejection.empty()) {
            EXPECT_EQ(applied, 1) << c.name;
            EXPECT_EQ(report.size(), 1u) << c.name;
            EXPECT_EQ(rom.length, 8 * kMiB) << c.name;
            ASSERT_EQ(rom.image.size(), 8 * kMiB) << c.name;
            EXPECT_EQ(rom.image[8 * kMiB - 1], 0x22) << c.name;
            continue;
        }
        EXPECT_EQ(applied, 0) << c.name;
        EXPECT_EQ(report.back(), c.rejection) << c.name;
        expect_unchanged(rom, before, c.name);
    }
}

TEST(RomPatching, CorrectHeaderChecksumIsKeptCorrect) {
    Bytes bytes = make_rom(0x4000);
    Rom const probe = loaded(bytes);
    // The checksum word lies below 0x200, outside the sum, so storing it does not change the value
    // it has to match.
    put_be16(bytes, 0x18E, probe.compute_checksum());
    Bytes wrong = bytes;
    put_be16(wrong, 0x18E, static_cast<std::uint16_t>(probe.compute_checksum() + 1));

    // The byte is the high half of a word. If it is 0xFF it wraps to 0, which takes 0xFF00 away,
    // and that equals adding 0x100 in 16 bits.
    Bytes const change = {static_cast<std::uint8_t>(bytes[0x200] + 1)};  // adds 0x100 to the sum
    std::string const path = write_file("sum.ips", ips({{0x200, change}}));
    // The second record breaks the signature but lies below 0x200, so the sum changes exactly as
    // with the first patch.
    std::string const path_unsigned =
        write_file("sum_unsigned.ips", ips({{0x200, change}, {0x100, {0x00}}}));

    {
        Rom rom = loaded(bytes);
        Lines report;
        EXPECT_EQ(rom.apply_patches({path}, &report), 1);
        EXPECT_EQ(report,
                  (Lines{"applied " + path, "header checksum updated for the patched ROM"}));
        std::uint16_t const expected = static_cast<std::uint16_t>(probe.compute_checksum() + 0x100);
        EXPECT_EQ(rom.compute_checksum(), expected);
        EXPECT_EQ(be16(rom.image, 0x18E), expected);
        EXPECT_EQ(rom.checksum, expected);
        // The update of the checksum counts as a change too. Adding 0x100 alters only its high
        // byte, at 0x18E, so the range there is one byte long.
        EXPECT_EQ(rom.changed_ranges, (std::vector<RomRange>{{0x18E, 1}, {0x200, 1}}));
    }
    {
        Rom rom = loaded(wrong);
        Lines report;
        EXPECT_EQ(rom.apply_patches({path}, &report), 1);
        EXPECT_EQ(report, Lines{"applied " + path});
        // A header that was wrong before patching is left as it was, and no line about it is
        // reported.
        EXPECT_EQ(be16(rom.image, 0x18E), be16(wrong, 0x18E));
    }
    {
        // The checksum line comes before the rejection.
        Rom rom = loaded(bytes);
        Lines report;
        EXPECT_EQ(rom.apply_patches({path_unsigned}, &report), 0);
        EXPECT_EQ(
            report,
            (Lines{"applied " + path_unsigned, "header checksum updated for the patched ROM",
                   "patched ROM rejected (" + kSignatureError + "); using the ROM as it is"}));
        // The rejection also takes back the checksum update, so the header word is the loaded one
        // again.
        EXPECT_EQ(be16(rom.image, 0x18E), be16(bytes, 0x18E));
    }
}

TEST(RomEditing, EditsInsideTheLoadedBytes) {
    Bytes const bytes = make_rom(0x1A2B4);
    // Gives the inverse of n loaded bytes from an offset, so each byte of the edit is a real
    // change. The whole span must lie inside the loaded bytes.
    auto flipped = [&](std::uint32_t at, std::size_t n) {
        Bytes out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(static_cast<std::uint8_t>(~bytes[at + i]));
        return out;
    };
    Rom rom = loaded(bytes);
    std::string const sha1 = rom.sha1;
    Lines report;
    std::vector<RomEdit> const edits = {
        {0x1A2B0, flipped(0x1A2B0, 4)},  // ends exactly at the end: applies
        {0x1A2B0, Bytes(5, 0x5A)},       // one byte further: skipped
        {0x1A2B4, {0x00}},               // at the end: skipped
        {0xFFFFFF, {}},                  // no bytes: ignored silently
        {0x400, flipped(0x400, 3)},
        {0x401, {bytes[0x401]}},  // a later edit wins where they overlap
    };
    // The result counts changed bytes, not edits: four at the end, plus 0x400 and 0x402. The byte
    // at 0x401 is changed and then put back, so it does not count.
    EXPECT_EQ(rom.apply_edits(edits, &report), 6);
    EXPECT_EQ(report, (Lines{"skipped an edit at 0x01A2B0: past the end of the ROM",
                             "skipped an edit at 0x01A2B4: past the end of the ROM"}));
    EXPECT_EQ(rom.changed_ranges, (std::vector<RomRange>{{0x400, 1}, {0x402, 1}, {0x1A2B0, 4}}));
    EXPECT_EQ(rom.sha1, sha1);
    // The five-byte edit is skipped whole; had its first four bytes been written, this one would
    // now be 0x5A.
    EXPECT_EQ(rom.image[0x1A2B3], static_cast<std::uint8_t>(~bytes[0x1A2B3]));
    // Unlike an IPS patch, an edit cannot lengthen the ROM, so the byte at the old end is still
    // padding.
    EXPECT_EQ(rom.image[0x1A2B4], 0xFF);
}

TEST(RomEditing, EditsThatChangeNothingAdoptNothing) {
    Bytes const bytes = make_rom(0x3000);
    Rom rom = loaded(bytes);
    Rom const before = rom;
    Lines report;
    // One edit repeats the loaded values and the other has no bytes. Neither is reported, and no
    // patched image is set up.
    EXPECT_EQ(rom.apply_edits({{0x10, {bytes[0x10], bytes[0x11]}}, {0x20, {}}}, &report), 0);
    EXPECT_EQ(rom.apply_edits({}, &report), 0);
    EXPECT_TRUE(report.empty());
    expect_unchanged(rom, before, "unchanged edits");
    EXPECT_TRUE(rom.patched_sha1.empty());
}

TEST(RomEditing, EditsOnTopOfPatchesAreMeasuredAgainstTheLoadedImage) {
    Bytes const bytes = make_rom(0x6000);
    Rom rom = loaded(bytes);
    Rom const original = rom;
    std::string const path = write_file(
        "before_edits.ips", ips({{0x1000, {static_cast<std::uint8_t>(~bytes[0x1000])}}}));
    ASSERT_EQ(rom.apply_patches({path}), 1);
    // The count covers what this call changed, two bytes, while changed_ranges below also includes
    // the byte from the earlier patch.
    EXPECT_EQ(rom.apply_edits({{0x5000,
                                {static_cast<std::uint8_t>(~bytes[0x5000]),
                                 static_cast<std::uint8_t>(~bytes[0x5001])}}}),
              2);
    EXPECT_EQ(rom.changed_ranges, (std::vector<RomRange>{{0x1000, 1}, {0x5000, 2}}));
    EXPECT_EQ(rom.image[0x1000], static_cast<std::uint8_t>(~bytes[0x1000]));
    EXPECT_EQ(rom.sha1, original.sha1);
    // The image set aside is the one loaded, not the patched one that the edits started from.
    EXPECT_EQ(rom.unpatched_image, original.image);
    Bytes expected = bytes;
    expected[0x1000] = static_cast<std::uint8_t>(~expected[0x1000]);
    expected[0x5000] = static_cast<std::uint8_t>(~expected[0x5000]);
    expected[0x5001] = static_cast<std::uint8_t>(~expected[0x5001]);
    EXPECT_EQ(rom.patched_sha1, quarvel::sha1_hex(expected.data(), expected.size()));
}

TEST(RomEditing, RejectedEditsKeepTheImage) {
    Rom rom = loaded(make_rom(0x3000));
    Rom const before = rom;
    Lines report;
    // The edit hits the first signature byte. Edits pass the same check as patches, so the result
    // is 0 and the only line reported is the rejection.
    EXPECT_EQ(rom.apply_edits({{0x100, {'X'}}}, &report), 0);
    EXPECT_EQ(report,
              Lines{"patched ROM rejected (" + kSignatureError + "); using the ROM as it is"});
    expect_unchanged(rom, before, "rejected edit");
}

}  // namespace
