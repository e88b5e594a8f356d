// The PNG reader: every refusal sentence from crafted bytes, the pixel
// conversions, and agreement with zlib-made and libpng-made files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runtime/image_io.h"
#include "tests/support/child.h"
#include "tests/support/png_oracle.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_reads.h"

namespace {

using quarvel::PngImage;
using quarvel::testing::Bytes;
using quarvel::testing::Deflate;
using quarvel::testing::png_chunk;
using quarvel::testing::png_file;
using quarvel::testing::png_start;
using quarvel::testing::zlib_compress;

// Runs the in-memory decoder and folds its result into one string, so a table can hold refusals
// and acceptances in the same column. The error starts as "untouched", so a refusal that sets no
// sentence shows up as that word instead of passing for an empty one.
std::string decode_error(Bytes const& file) {
    PngImage image;
    std::string error = "untouched";
    if (quarvel::decode_png(file.data(), file.size(), image, &error)) return "accepted";
    return error;
}

// A valid 2 x 2 8-bit grey file, and its raw rows.
Bytes const kGreyRaw = {0, 10, 20, 0, 30, 40};
// Each row is a filter byte followed by its pixels, so the six raw bytes are filter 0 with 10, 20
// and filter 0 with 30, 40.
Bytes grey_file() { return png_file(2, 2, 8, 0, kGreyRaw); }

// Builds a file whose header fields may be out of range while its chunk CRCs stay right, so the
// reader gets past the CRC test and has to judge the field itself. The raw rows are not fitted to
// the declared size; the header refusals have to come before the rows matter.
Bytes with_ihdr(std::uint32_t w, std::uint32_t h, int depth, int type, int interlace,
                Bytes const& raw, int compression = 0, int filter = 0) {
    Bytes out = png_start(w, h, depth, type, interlace);
    // The header's data starts at offset 16: 8 bytes of signature, 4 of length and 4 of type.
    // Compression is its data byte 10, at offset 26, and filter is data byte 11, at offset 27.
    out[8 + 8 + 10] = static_cast<std::uint8_t>(compression);
    out[8 + 8 + 11] = static_cast<std::uint8_t>(filter);
    // Recompute the header's CRC after the edit.
    Bytes body(out.begin() + 12, out.begin() + 12 + 17);
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
    std::uint32_t const crc = static_cast<std::uint32_t>(::crc32(0, body.data(), 17));
    // The CRC follows the data at offsets 29 to 32, most significant byte first, so the shifts run
    // 24, 16, 8, 0.
    for (int k = 0; k < 4; ++k) out[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    png_chunk(out, "IDAT", zlib_compress(raw));
    png_chunk(out, "IEND", {});
    return out;
}

// Places one extra chunk between the header and the image data of an otherwise valid file, so the
// outcome depends on that chunk alone.
Bytes grey_with_chunk_before_idat(char const* type, Bytes const& data) {
    Bytes out = png_start(2, 2, 8, 0);
    png_chunk(out, type, data);
    png_chunk(out, "IDAT", zlib_compress(kGreyRaw));
    png_chunk(out, "IEND", {});
    return out;
}

// Takes the bytes of the IDAT chunk as they are, without compressing them. A damaged zlib stream
// thus sits in a well-formed chunk, and the refusal comes from the stream and not from the chunk
// walk.
Bytes grey_with_idat(Bytes const& idat) {
    Bytes out = png_start(2, 2, 8, 0);
    png_chunk(out, "IDAT", idat);
    png_chunk(out, "IEND", {});
    return out;
}

// Each crafted file departs from the good grey file in one chosen way, so that the expected
// sentence is the first one the reader can reach. A new refusal in the reader needs a row here,
// and a change in the order of its tests can change which sentence a row gets.
TEST(PngRead, EverySentenceFromCraftedBytes) {
    Bytes const good = grey_file();
    Bytes const sig(good.begin(), good.begin() + 8);
    // An IEND chunk has no data and so takes 12 bytes: length, type and CRC.
    Bytes cut_iend(good.begin(), good.end() - 12);
    Bytes bad_crc = good;
    // Offset 41 skips the signature (8), the whole IHDR chunk (25) and the IDAT chunk's length and
    // type (8). The stored CRC is left alone, so it no longer fits the data.
    bad_crc[8 + 25 + 8] ^= 1;  // first data byte of the IDAT chunk
    Bytes signature_plus_11 = sig;
    // The smallest chunk takes 12 bytes, so 11 bytes after the signature are one too few to hold
    // any chunk.
    signature_plus_11.resize(19, 0);
    Bytes bad_signature = good;
    bad_signature[1] = 'Q';
    Bytes text_first = sig;
    png_chunk(text_first, "tEXt", {'a', 0, 'b'});
    Bytes rest(good.begin() + 8, good.end());
    // The rest of the good file follows the text chunk unchanged, so the position of the header is
    // all that is wrong.
    text_first.insert(text_first.end(), rest.begin(), rest.end());
    Bytes two_headers = png_start(2, 2, 8, 0);
    // Everything after the 8 signature bytes is the IHDR chunk, copied whole so that the second
    // header has a valid CRC too.
    Bytes second_ihdr(two_headers.begin() + 8, two_headers.end());
    two_headers.insert(two_headers.end(), second_ihdr.begin(), second_ihdr.end());
    Bytes short_ihdr = sig;
    // An IHDR chunk carries 13 bytes of data; this one has 12 and a CRC that fits them.
    png_chunk(short_ihdr, "IHDR", Bytes(12, 1));
    png_chunk(short_ihdr, "IEND", {});
    Bytes no_idat = png_start(2, 2, 8, 0);
    png_chunk(no_idat, "IEND", {});
    // Colour type 3 means the pixels are palette indices, which have no colours without a PLTE
    // chunk.
    Bytes no_plte = png_start(2, 2, 8, 3);
    png_chunk(no_plte, "IDAT", zlib_compress(kGreyRaw));
    png_chunk(no_plte, "IEND", {});
    Bytes const palette2 = {0, 0, 0, 255, 255, 255};
    Bytes huge_length = sig;
    // The length is chosen to overflow: 0xFFFFFFF8 plus the 12 bytes around a chunk's data is 4 in
    // 32-bit arithmetic, which would seem to fit in the file. The reader has to compare without
    // wrapping.
    huge_length.insert(huge_length.end(), {0xFF, 0xFF, 0xFF, 0xF8, 'I', 'H', 'D', 'R'});
    // Zeros fill the file to 40 bytes, enough for a whole header chunk, so it is the declared
    // length that fails and not a lack of bytes for the chunk's frame.
    huge_length.resize(40, 0);
    // The first three raw bytes are one complete row, filter byte included, where the header
    // declares two.
    Bytes row_short = Bytes(kGreyRaw.begin(), kGreyRaw.begin() + 3);
    Bytes byte_more = kGreyRaw;
    byte_more.push_back(0);
    Bytes bad_filter = kGreyRaw;
    // Raw byte 3 is the filter byte of the second row. PNG defines filters 0 to 4, so 5 is the
    // first unknown one.
    bad_filter[3] = 5;
    Bytes zbad_checksum = zlib_compress(kGreyRaw);
    // A zlib stream ends with the Adler-32 of the uncompressed bytes. Changing its last byte
    // leaves the deflate data intact, so only the checksum comparison can notice.
    zbad_checksum.back() ^= 1;
    Bytes zno_checksum = zlib_compress(kGreyRaw);
    zno_checksum.pop_back();
    Bytes zdictionary = zlib_compress(kGreyRaw);
    // Bit 0x20 of the second zlib header byte announces a preset dictionary, which PNG does not
    // allow.
    zdictionary[1] |= 0x20;
    // The two header bytes, read as a big-endian number, must be a multiple of 31. Setting the bit
    // added 32 and so left a remainder of 1, which is taken off again: 78 9C becomes 78 BC and
    // then 78 BB, with the dictionary bit still set. Without this step the row would fail for the
    // multiple of 31 instead.
    zdictionary[1] =
        static_cast<std::uint8_t>(zdictionary[1] - ((zdictionary[0] << 8 | zdictionary[1]) % 31));
    Bytes zmethod = zlib_compress(kGreyRaw);
    // The low four bits of the first byte name the compression method; deflate is 8 and this says
    // 9.
    zmethod[0] = 0x79;

    struct Case {
        char const* name;
        Bytes file;
        // The exact text of the refusal, or "accepted" for a file that must decode.
        char const* sentence;
    };
    // Some sizes sit just past a limit: 32 bytes is one short of signature plus header (33), 771
    // palette bytes are 257 colours, and 5 stream bytes are less than zlib's 2-byte header and
    // 4-byte checksum. 78 9D is 30877, which leaves 1 when divided by 31. The deflate byte 0x07
    // holds, from its low bit, the final-block flag and then the reserved block type 3. The
    // indexed row uses index 2 with a palette of two colours.
    std::vector<Case> const cases = {
        {"1 byte", Bytes(good.begin(), good.begin() + 1), "not a PNG file"},
        {"7 bytes", Bytes(good.begin(), good.begin() + 7), "not a PNG file"},
        {"bad signature", bad_signature, "not a PNG file"},
        {"signature and 11 bytes", signature_plus_11, "PNG is truncated"},
        {"header cut a byte short", Bytes(good.begin(), good.begin() + 32), "PNG is truncated"},
        {"iend cut off", cut_iend, "PNG is truncated"},
        {"length near 2^32", huge_length, "PNG is truncated"},
        {"idat byte changed", bad_crc, "PNG chunk CRC mismatch (file is corrupt)"},
        {"text before header", text_first, "PNG does not start with its header"},
        {"two headers", two_headers, "bad PNG header"},
        {"header of 12 bytes", short_ihdr, "bad PNG header"},
        {"compression 1", with_ihdr(2, 2, 8, 0, 0, kGreyRaw, 1),
         "unknown PNG compression or filter method"},
        {"filter 1", with_ihdr(2, 2, 8, 0, 0, kGreyRaw, 0, 1),
         "unknown PNG compression or filter method"},
        {"adam7", with_ihdr(2, 2, 8, 0, 1, kGreyRaw),
         "interlaced (Adam7) PNGs are not supported; save it without interlacing"},
        {"interlace 2", with_ihdr(2, 2, 8, 0, 2, kGreyRaw), "unknown PNG interlace method"},
        {"width 0", with_ihdr(0, 2, 8, 0, 0, kGreyRaw), "PNG has no pixels"},
        {"height 0", with_ihdr(2, 0, 8, 0, 0, kGreyRaw), "PNG has no pixels"},
        {"8193 x 1", with_ihdr(8193, 1, 8, 0, 0, kGreyRaw), "PNG is larger than 8192x8192"},
        {"1 x 8193", with_ihdr(1, 8193, 8, 0, 0, kGreyRaw), "PNG is larger than 8192x8192"},
        {"16-bit", with_ihdr(2, 2, 16, 2, 0, kGreyRaw),
         "16-bit PNGs are not supported; save it with 8 bits per channel"},
        {"type 5 at 8", with_ihdr(2, 2, 8, 5, 0, kGreyRaw), "unknown PNG colour type"},
        {"type 7 at 4", with_ihdr(2, 2, 4, 7, 0, kGreyRaw), "unknown PNG colour type"},
        {"grey at 3", with_ihdr(2, 2, 3, 0, 0, kGreyRaw),
         "invalid PNG bit depth for its colour type"},
        {"rgb at 4", with_ihdr(2, 2, 4, 2, 0, kGreyRaw),
         "invalid PNG bit depth for its colour type"},
        {"rgba at 1", with_ihdr(2, 2, 1, 6, 0, kGreyRaw),
         "invalid PNG bit depth for its colour type"},
        {"empty palette", grey_with_chunk_before_idat("PLTE", {}), "bad PNG palette"},
        {"palette of 4 bytes", grey_with_chunk_before_idat("PLTE", {1, 2, 3, 4}),
         "bad PNG palette"},
        {"palette of 771 bytes", grey_with_chunk_before_idat("PLTE", Bytes(771, 1)),
         "bad PNG palette"},
        {"unknown critical chunk", grey_with_chunk_before_idat("QuUX", {1}),
         "PNG uses an unsupported critical chunk"},
        {"no image data", no_idat, "PNG has no image data"},
        {"indexed without palette", no_plte, "indexed PNG has no palette"},
        {"stream of 5 bytes", grey_with_idat({0x78, 0x9C, 3, 0, 0}), "PNG image data is truncated"},
        {"zlib method 9", grey_with_idat(zmethod), "PNG image data is not a valid zlib stream"},
        {"preset dictionary", grey_with_idat(zdictionary),
         "PNG image data is not a valid zlib stream"},
        {"header not a multiple of 31", grey_with_idat({0x78, 0x9D, 3, 0, 0, 0, 0, 0}),
         "PNG image data is not a valid zlib stream"},
        {"block type 3", grey_with_idat({0x78, 0x9C, 0x07, 0, 0, 0, 0, 0}),
         "PNG image data is corrupt or truncated"},
        {"one byte more", png_file(2, 2, 8, 0, byte_more),
         "PNG image data is corrupt or truncated"},
        {"no adler bytes", grey_with_idat(zno_checksum), "PNG image data is truncated"},
        {"adler changed", grey_with_idat(zbad_checksum),
         "PNG image data checksum mismatch (file is corrupt)"},
        {"one row short", png_file(2, 2, 8, 0, row_short), "PNG image data is the wrong size"},
        {"filter 5", png_file(2, 2, 8, 0, bad_filter), "PNG uses an unknown row filter"},
        {"index past the palette", png_file(2, 2, 8, 3, {0, 0, 1, 0, 2, 0}, palette2),
         "PNG pixel uses a colour past the end of its palette"},
        {"text after header skipped", grey_with_chunk_before_idat("tEXt", {'a', 0}), "accepted"},
        {"palette in a grey file accepted", grey_with_chunk_before_idat("PLTE", palette2),
         "accepted"},
    };
    for (auto const& c : cases) EXPECT_EQ(decode_error(c.file), c.sentence) << c.name;

    Bytes after_iend = good;
    // Reading stops at IEND, so bytes that follow it do not make the file invalid.
    after_iend.insert(after_iend.end(), {1, 2, 3});
    EXPECT_EQ(decode_error(after_iend), "accepted");

    // The file reader judges a file's header before it reads the rest, and
    // gives every one of these files the same sentence.
    quarvel::testing::TempDir dir("png_read_sentences");
    auto const path = dir.path() / "crafted.png";
    for (auto const& c : cases) {
        // Every case overwrites the same path, so each read sees just the bytes written for its
        // own row.
        quarvel::testing::write_file(path, std::string(c.file.begin(), c.file.end()));
        PngImage image;
        std::string error;
        // The whole table runs again through the file reader, which shares the sentences but
        // reaches some of them from the file's first bytes. A sentence changed in one path and not
        // in the other fails here.
        bool const ok = quarvel::read_png(path.string(), image, &error);
        EXPECT_EQ(ok ? "accepted" : error, c.sentence) << c.name;
    }
}

// The side limit is inclusive: 8192 decodes here, while the table above refuses 8193.
TEST(PngRead, LargestSideIsAccepted) {
    std::uint32_t const side = 8192;
    // At 1 bit a pixel a row is 8192 / 8 = 1024 bytes plus its filter byte, so the raw data is
    // 1025 x 8192, about 8 MB, although the decoded picture holds 67 million 32-bit pixels. Zero
    // bits are black.
    Bytes raw(static_cast<std::size_t>(side / 8 + 1) * side, 0);
    PngImage image;
    std::string error;
    // The braces give level 9, strategy 0 and a window of 15 bits; the all-zero rows shrink to a
    // small stream.
    Bytes const file = png_file(side, side, 1, 0, raw, {}, {}, Deflate{9, 0, 15});
    ASSERT_TRUE(quarvel::decode_png(file.data(), file.size(), image, &error)) << error;
    EXPECT_EQ(image.width, 8192);
    EXPECT_EQ(image.height, 8192);
    EXPECT_EQ(image.pixels.back(), 0xFF000000u);
}

TEST(PngRead, TinyFileDeclaringAHugeImageFailsCleanly) {
    // A small stream cannot make 268 MB: refused as the wrong size.
    Bytes const file = png_file(8192, 8192, 8, 6, Bytes(100, 0));
    EXPECT_EQ(decode_error(file), "PNG image data is the wrong size");
}

// What the header check below last saw, and how often it was asked.
quarvel::PngHeader g_seen;
// Both header checks below are plain functions and report through these globals, so a test must
// reset the count before the read it wants to measure.
int g_checks = 0;

// Lets every header through but records it, which shows that the check was asked even when a later
// step refuses the file.
bool accept_any(quarvel::PngHeader const& header, std::string*) {
    g_seen = header;
    ++g_checks;
    return true;
}

// Accepts up to and including 8 x 8. The sentence it writes is expected to come out of the reader
// unchanged, and it tolerates a null error as the reader's caller may pass one.
bool refuse_above_8(quarvel::PngHeader const& header, std::string* error) {
    g_seen = header;
    ++g_checks;
    if (header.width <= 8 && header.height <= 8) return true;
    if (error) *error = "larger than 8 pixels";
    return false;
}

// The order is proved by the sentence alone. The spoilt files carry a checksum error that can be
// found only by inflating, so getting the check's own sentence instead means the refusal came
// first.
TEST(PngRead, HeaderCheckSeesTheHeaderBeforeAnyInflating) {
    using quarvel::testing::png_bomb;
    struct Case {
        char const* name;
        Bytes file;
        quarvel::PngHeaderCheck check;
        char const* sentence;
        // One for each read that reaches the check and 0 when no check is given or an earlier step
        // fails.
        int checks;  // calls of the check
        quarvel::PngHeader seen;
    };
    Bytes crc_broken = grey_file();
    // Counting from the end, IEND takes 12 bytes and the IDAT chunk's CRC 4, so the byte 20 from
    // the end is among the last four data bytes.
    crc_broken[crc_broken.size() - 20] ^= 1;  // inside the IDAT chunk
    // The last row shows that the decoder tests the CRCs of the chunks, IDAT included, before it
    // asks the check: its header is fine, yet the count stays 0.
    Case const cases[] = {
        {"accepted palette file",
         png_file(3, 2, 8, 3, {0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 9, 9, 9}),
         accept_any,
         "accepted",
         1,
         {3, 2, true}},
        {"accepted grey file", grey_file(), refuse_above_8, "accepted", 1, {2, 2, false}},
        // 16 MiB of rows whose checksum is wrong: only inflating finds that.
        {"bomb without a check",
         png_bomb(4096, 4096, 3, true),
         nullptr,
         "PNG image data checksum mismatch (file is corrupt)",
         0,
         {}},
        {"bomb refused by its header",
         png_bomb(4096, 4096, 3, true),
         refuse_above_8,
         "larger than 8 pixels",
         1,
         {4096, 4096, true}},
        {"full-colour bomb refused by its header",
         png_bomb(4096, 4096, 2, true),
         refuse_above_8,
         "larger than 8 pixels",
         1,
         {4096, 4096, false}},
        {"small spoilt file passes the check and fails later",
         png_bomb(8, 8, 2, true),
         refuse_above_8,
         "PNG image data checksum mismatch (file is corrupt)",
         1,
         {8, 8, false}},
        {"a broken chunk fails before the check",
         crc_broken,
         refuse_above_8,
         "PNG chunk CRC mismatch (file is corrupt)",
         0,
         {}},
    };
    for (Case const& c : cases) {
        g_checks = 0;
        // Cleared for each case, so a check that is not called leaves the default header and not
        // the one from the previous row.
        g_seen = {};
        PngImage image;
        std::string error;
        bool const ok = quarvel::decode_png(c.file.data(), c.file.size(), image, &error, c.check);
        EXPECT_EQ(ok ? "accepted" : error, c.sentence) << c.name;
        EXPECT_EQ(g_checks, c.checks) << c.name;
        EXPECT_EQ(g_seen.width, c.seen.width) << c.name;
        EXPECT_EQ(g_seen.height, c.seen.height) << c.name;
        EXPECT_EQ(g_seen.indexed, c.seen.indexed) << c.name;
        // For an accepted file the header shown to the check must agree with the picture that
        // comes out.
        if (ok) {
            EXPECT_EQ(image.width, c.seen.width) << c.name;
            EXPECT_EQ(image.indexed, c.seen.indexed) << c.name;
        }
    }

    // The file reader hands the check on.
    quarvel::testing::TempDir dir("png_read_check");
    // The same spoilt palette file as in the table, now from disk, must again be refused by the
    // check's sentence and not by its checksum.
    Bytes const bomb = png_bomb(4096, 4096, 3, true);
    auto const path = dir.path() / "bomb.png";
    quarvel::testing::write_file(path, std::string(bomb.begin(), bomb.end()));
    PngImage image;
    std::string error;
    g_checks = 0;
    EXPECT_FALSE(quarvel::read_png(path.string(), image, &error, refuse_above_8));
    EXPECT_EQ(error, "larger than 8 pixels");
    EXPECT_EQ(g_checks, 1);
}

// A file of 512 MiB that is its first bytes and then a hole, read with
// `check`: the sentence, whether it was read past its head, and how often
// the check was asked.
struct HugeRead {
    std::string sentence;
    bool read_past_its_head = false;
    int checks = 0;
};

// Measures one read by the difference of a per-thread counter, so the read has to happen on the
// calling thread. The counter is taken after the file is written, which keeps the setup out of the
// figure.
HugeRead read_huge(std::filesystem::path const& path, Bytes const& head,
                   quarvel::PngHeaderCheck const& check) {
    // 536870912 bytes is the largest size the file reader looks into at all; one byte more gets a
    // different sentence, as the last test in this group shows. The hole keeps the file cheap on
    // disk.
    quarvel::testing::write_sparse_file(path, 536870912ull, std::string(head.begin(), head.end()));
    g_checks = 0;
    std::int64_t const before = quarvel::testing::bytes_read_by_this_thread();
    PngImage image;
    std::string error;
    bool const ok = quarvel::read_png(path.string(), image, &error, check);
    std::int64_t const read = quarvel::testing::bytes_read_by_this_thread() - before;
    // The head, and the kernel's own counters read once.
    return {ok ? "accepted" : error, read > 64 * 1024, g_checks};
}

// Pins the order in which a file is judged from its head: first the header itself, then the
// caller's check, then the file's size against what the picture can need. The counts show it, with
// 0 for a bad header and 1 once the check is reached.
TEST(PngRead, AHugeFileIsJudgedByItsHeadUnread) {
    // A negative value means there is no counter, and without one the test could not tell a head
    // read from a whole read.
    if (quarvel::testing::bytes_read_by_this_thread() < 0)
        GTEST_SKIP() << "the kernel does not count this thread's reads";
    Bytes const sig = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes broken_crc = png_start(8, 8, 8, 3);
    // The header chunk ends at offset 8 + 25 = 33, so byte 32 is the last byte of its CRC.
    broken_crc[32] ^= 1;
    Bytes text_first = sig;
    png_chunk(text_first, "tEXt", Bytes(40, 'a'));
    Bytes short_header = sig;
    png_chunk(short_header, "IHDR", Bytes(12, 1));
    Bytes past_the_end = sig;
    // This length is 2,147,483,647, more than the 512 MiB file can hold, so the header chunk would
    // run past the end even though the file is huge.
    past_the_end.insert(past_the_end.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'H', 'D', 'R'});
    past_the_end.resize(40, 0);
    Bytes bad_signature = png_start(8, 8, 8, 3);
    bad_signature[1] = 'Q';

    char const* const far = "file is far larger than its picture needs";
    struct Case {
        char const* name;
        Bytes head;
        quarvel::PngHeaderCheck check;
        char const* sentence;
        int checks;
    };
    // The 16 x 16 row is also far too large a file for its picture, yet it expects the check's
    // sentence, so the check has to be asked before the size is compared. The heads end after the
    // first chunk, and what follows them is a hole of zeros that the reader should not reach.
    Case const cases[] = {
        {"8 x 8 palette picture", png_start(8, 8, 8, 3), refuse_above_8, far, 1},
        {"the same without a check", png_start(8, 8, 8, 3), nullptr, far, 0},
        {"1 x 1 at 1 bit", png_start(1, 1, 1, 0), accept_any, far, 1},
        // Its bound is some 300 MB: the hole still passes it.
        {"the largest picture", png_start(8192, 8192, 8, 6), accept_any, far, 1},
        {"refused by its kind", png_start(16, 16, 8, 3), refuse_above_8, "larger than 8 pixels", 1},
        {"header CRC broken", broken_crc, refuse_above_8,
         "PNG chunk CRC mismatch (file is corrupt)", 0},
        {"16-bit", png_start(8, 8, 16, 2), refuse_above_8,
         "16-bit PNGs are not supported; save it with 8 bits per channel", 0},
        {"interlaced", png_start(8, 8, 8, 3, 1), refuse_above_8,
         "interlaced (Adam7) PNGs are not supported; save it without interlacing", 0},
        {"no pixels", png_start(0, 8, 8, 3), refuse_above_8, "PNG has no pixels", 0},
        {"above 8192", png_start(8193, 8, 8, 3), accept_any, "PNG is larger than 8192x8192", 0},
        {"bad depth", png_start(8, 8, 3, 3), accept_any,
         "invalid PNG bit depth for its colour type", 0},
        {"bad signature", bad_signature, accept_any, "not a PNG file", 0},
        {"text before the header", text_first, accept_any, "PNG does not start with its header", 0},
        {"header of 12 bytes", short_header, accept_any, "bad PNG header", 0},
        {"first chunk past the end", past_the_end, accept_any, "PNG is truncated", 0},
    };
    quarvel::testing::TempDir dir("png_read_huge");
    for (Case const& c : cases) {
        HugeRead const got = read_huge(dir.path() / "32x_01_02.png", c.head, c.check);
        EXPECT_EQ(got.sentence, c.sentence) << c.name;
        EXPECT_FALSE(got.read_past_its_head) << c.name;
        // The count separates a header refused by the reader itself from one that was passed to
        // the caller's check.
        EXPECT_EQ(got.checks, c.checks) << c.name;
    }
}

TEST(PngRead, AFileUpToItsPicturesBoundIsReadWhole) {
    // Signature, IHDR, the longest PLTE and tRNS, IEND, 4 MiB for ancillary
    // chunks, and 72 raw bytes: 9 more at 9 bits a byte, one stored block's
    // 5, zlib's 6, and one IDAT chunk's 12.
    static_assert(quarvel::png_file_bound(8, 8, 8) ==
                  8 + 25 + 780 + 268 + 12 + (4u << 20) + (72 + 9 + 5 + 6) + 12);
    // The largest allowed picture's bound stays below the reader's fixed limit of 512 MiB, so that
    // limit does not turn away a file which its own picture would justify.
    static_assert(quarvel::png_file_bound(8192, 8192, 32) < 536870912ull);
    std::uint64_t const bound = quarvel::png_file_bound(8, 8, 8);

    // Eight rows of a filter byte 0 and eight indices, each index (x + y) % 3, so that three
    // palette entries are enough and a pixel's index is easy to work out.
    Bytes raw;
    for (int y = 0; y < 8; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 8; ++x) raw.push_back(static_cast<std::uint8_t>((x + y) % 3));
    }
    Bytes const picture = png_file(8, 8, 8, 3, raw, {0, 0, 0, 9, 9, 9, 7, 7, 7});
    // The picture with a text chunk before its IEND that brings it to `size`.
    auto padded = [&](std::uint64_t size) {
        // The last 12 bytes are the IEND chunk, taken off here and put back after the text.
        Bytes out(picture.begin(), picture.end() - 12);
        // A tEXt chunk starts with a keyword and a zero byte; the padding after it is the text.
        Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
        // The new chunk costs 12 bytes beyond its data, and dropping and re-adding IEND cancels
        // out, so the data must be size - picture - 12 for the total to come to exactly the size
        // asked for. The size must be large enough to leave the keyword whole, as it is near the 4
        // MiB bound.
        text.resize(static_cast<std::size_t>(size - picture.size() - 12), 'x');
        png_chunk(out, "tEXt", text);
        png_chunk(out, "IEND", {});
        return out;
    };
    Bytes spoilt = padded(bound);
    // Past IEND (12) and the text chunk's CRC (4), this is the fourth byte from the end of the
    // text. The damage lies at the end of the file, so finding it takes a full read.
    spoilt[spoilt.size() - 20] ^= 1;  // inside the text
    // Signature and header chunk only, 8 + 25 bytes.
    Bytes const head(picture.begin(), picture.begin() + 33);

    struct Case {
        char const* name;
        Bytes file;
        std::uint64_t size;  // past the file's bytes, a hole
        char const* sentence;
        // Whether at least as many bytes as the file holds must have been read.
        bool read;
    };
    // The bound is inclusive, and one byte decides between reading everything and reading only the
    // head. In the rows with a hole, the zeros after the header look like a chunk of length 0 and
    // type 0 with a stored CRC of 0; the CRC-32 of four zero bytes is not 0, hence the mismatch
    // once the hole is read.
    Case const cases[] = {
        {"at the bound", padded(bound), bound, "accepted", true},
        {"at the bound and spoilt", spoilt, bound, "PNG chunk CRC mismatch (file is corrupt)",
         true},
        {"a hole up to the bound", head, bound, "PNG chunk CRC mismatch (file is corrupt)", true},
        {"a byte past the bound", padded(bound + 1), bound + 1,
         "file is far larger than its picture needs", false},
        {"a hole a byte past the bound", head, bound + 1,
         "file is far larger than its picture needs", false},
    };
    quarvel::testing::TempDir dir("png_read_bound");
    auto const path = dir.path() / "md_0000000000000001.png";
    for (Case const& c : cases) {
        quarvel::testing::write_sparse_file(path, c.size,
                                            std::string(c.file.begin(), c.file.end()));
        // The sizes matter to the byte here, so a wrongly sized file stops the test before its
        // result can mislead.
        ASSERT_EQ(std::filesystem::file_size(path), c.size) << c.name;
        std::int64_t const before = quarvel::testing::bytes_read_by_this_thread();
        PngImage image;
        std::string error;
        g_checks = 0;
        bool const ok = quarvel::read_png(path.string(), image, &error, refuse_above_8);
        std::int64_t const read = quarvel::testing::bytes_read_by_this_thread() - before;
        EXPECT_EQ(ok ? "accepted" : error, c.sentence) << c.name;
        // Where the thread's reads are not counted the sentences are still checked, and just this
        // comparison is left out.
        if (before >= 0) {
            EXPECT_EQ(read >= static_cast<std::int64_t>(c.size), c.read) << c.name << ": " << read;
        }
        if (ok) {
            // The raw data without its eight filter bytes is one index for each of the 64 pixels.
            // Index 9 is 1 x 8 + 1, and (1 + 1) % 3 = 2.
            ASSERT_EQ(image.indices.size(), raw.size() - 8) << c.name;
            EXPECT_EQ(image.indices[9], 2) << c.name;  // row 1, x 1
        }
    }
}

// Samples below 8 bits are unpacked from the high bits down and stretched to 0 to 255. At depth 2,
// 0x1B is 00 01 10 11, giving 0, 1, 2, 3 times 85; at depth 4, 0x3F is 3 and 15 times 17; at depth
// 1, 0xA0 starts with 1, 0, 1. Palette indices are unpacked the same way but not stretched: 0x18
// at depth 2 is 0, 1, 2.
TEST(PngRead, PixelConversions) {
    struct Case {
        char const* name;
        Bytes file;
        // Pixels are 0xAARRGGBB. A pixel that matches the tRNS key keeps its colour and gets alpha
        // 0. The key is made of 16-bit values, so a grey key of one byte is ignored, and a red key
        // of 0x0101 does not match the 8-bit sample 1.
        std::vector<std::uint32_t> pixels;
        // The palette is expected with the tRNS alpha merged in. Entries that tRNS does not reach
        // are opaque, and tRNS bytes beyond the last colour are dropped.
        std::vector<std::uint32_t> palette;
        Bytes indices;
    };
    Bytes const plte3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // In the average row the second line is 4 + (0 + 10) / 2 = 9, then 4 + (9 + 20) / 2 = 18,
    // rounded down. In the Paeth row the first byte predicts from the 10 above, giving 11; for the
    // second, left 11 + above 20 - corner 10 is 21, nearest to 20, giving 21. The sub row adds the
    // pixel three bytes back: 10 + 5 = 15.
    std::vector<Case> const cases = {
        {"grey depth 2",
         png_file(4, 1, 2, 0, {0, 0x1B}),
         {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF},
         {},
         {}},
        {"grey depth 4", png_file(2, 1, 4, 0, {0, 0x3F}), {0xFF333333, 0xFFFFFFFF}, {}, {}},
        {"grey depth 1",
         png_file(3, 1, 1, 0, {0, 0xA0}),
         {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
         {},
         {}},
        {"grey 8 with key 7",
         png_file(2, 1, 8, 0, {0, 7, 8}, {}, {0, 7}),
         {0x00070707, 0xFF080808},
         {},
         {}},
        {"grey key of one byte ignored",
         png_file(1, 1, 8, 0, {0, 0}, {}, {0}),
         {0xFF000000},
         {},
         {}},
        {"rgb key",
         png_file(2, 1, 8, 2, {0, 1, 2, 3, 1, 2, 4}, {}, {0, 1, 0, 2, 0, 3}),
         {0x00010203, 0xFF010204},
         {},
         {}},
        {"rgb key with high bytes ignored",
         png_file(1, 1, 8, 2, {0, 1, 2, 3}, {}, {1, 1, 0, 2, 0, 3}),
         {0xFF010203},
         {},
         {}},
        {"grey alpha", png_file(1, 1, 8, 4, {0, 9, 0x80}), {0x80090909}, {}, {}},
        {"rgba", png_file(1, 1, 8, 6, {0, 1, 2, 3, 4}), {0x04010203}, {}, {}},
        {"palette with 1-byte trns",
         png_file(3, 1, 8, 3, {0, 0, 1, 2}, plte3, {0}),
         {0x00010203, 0xFF040506, 0xFF070809},
         {0x00010203, 0xFF040506, 0xFF070809},
         {0, 1, 2}},
        {"palette depth 2, trns longer than palette",
         png_file(3, 1, 2, 3, {0, 0x18}, plte3, {5, 6, 7, 8, 9}),
         {0x05010203, 0x06040506, 0x07070809},
         {0x05010203, 0x06040506, 0x07070809},
         {0, 1, 2}},
        // The five filters over a 2 x 3 RGB image: Sub, Up, Average, Paeth, None.
        {"sub", png_file(2, 1, 8, 2, {1, 10, 20, 30, 5, 5, 5}), {0xFF0A141E, 0xFF0F1923}, {}, {}},
        {"up", png_file(1, 2, 8, 2, {0, 10, 20, 30, 2, 1, 2, 3}), {0xFF0A141E, 0xFF0B1621}, {}, {}},
        {"average",
         png_file(2, 2, 8, 0, {0, 10, 20, 3, 4, 4}),
         {0xFF0A0A0A, 0xFF141414, 0xFF090909, 0xFF121212},
         {},
         {}},
        {"paeth",
         png_file(2, 2, 8, 0, {0, 10, 20, 4, 1, 1}),
         {0xFF0A0A0A, 0xFF141414, 0xFF0B0B0B, 0xFF151515},
         {},
         {}},
    };
    for (auto const& c : cases) {
        PngImage image;
        std::string error;
        ASSERT_TRUE(quarvel::decode_png(c.file.data(), c.file.size(), image, &error))
            << c.name << ": " << error;
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
        EXPECT_EQ(image.palette, c.palette) << c.name;
        EXPECT_EQ(image.indices, c.indices) << c.name;
        // Only palette files fill the indices, so an empty expected list also states that the
        // image must not be marked as indexed.
        EXPECT_EQ(image.indexed, !c.indices.empty()) << c.name;
    }
}

struct TypeDepth {
    int type;
    int depth;
};
// The eleven pairs of colour type and depth that PNG allows up to 8 bits. 16-bit files are left
// out because the reader refuses them.
constexpr TypeDepth kTypes[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {3, 1}, {3, 2},
                                {3, 4}, {3, 8}, {2, 8}, {4, 8}, {6, 8}};

// Samples per pixel: 3 for RGB, 2 for grey with alpha, 4 for RGBA, and 1 for both grey and
// palette.
int channels_of(int type) { return type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1; }

// Random raw rows with random filter bytes; the values are whatever the
// unfiltering makes of them, which libpng tells us independently.
// Palette files get a 256-entry palette, so every index is in range.
Bytes random_raw(std::mt19937& rng, int width, int height, TypeDepth td) {
    // Bits in a row rounded up to whole bytes, because each row starts on a byte: 3 pixels at 1
    // bit take (3 + 7) / 8 = 1 byte. The filter byte is not counted.
    std::size_t const row =
        (static_cast<std::size_t>(channels_of(td.type) * td.depth) * width + 7) / 8;
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        // The remainder keeps the filter within 0 to 4, so every generated file is valid.
        raw.push_back(static_cast<std::uint8_t>(rng() % 5));
        for (std::size_t i = 0; i < row; ++i) raw.push_back(static_cast<std::uint8_t>(rng()));
    }
    return raw;
}

// Decodes one file with both libraries and compares size, colours and, for palette files, indices.
// The fatal assertions leave only this function: a caller's loop goes on to its next file, which
// is why the name has to identify the case.
void expect_same_as_libpng(Bytes const& file, std::string const& name) {
    quarvel::testing::OracleImage oracle;
    std::string error;
    ASSERT_TRUE(quarvel::testing::libpng_decode(file, oracle, &error)) << name << ": " << error;
    PngImage image;
    ASSERT_TRUE(quarvel::decode_png(file.data(), file.size(), image, &error))
        << name << ": " << error;
    ASSERT_EQ(static_cast<std::uint32_t>(image.width), oracle.width) << name;
    ASSERT_EQ(static_cast<std::uint32_t>(image.height), oracle.height) << name;
    // The oracle's colours leave tRNS out; palette files may carry one.
    std::uint32_t const mask = oracle.colour_type == 3 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    std::vector<std::uint32_t> ours = image.pixels;
    std::vector<std::uint32_t> theirs = quarvel::testing::oracle_pixels(oracle);
    // Both sides are masked alike. For palette files this drops the alpha byte; for the other
    // types the mask is all ones and alpha is compared too.
    for (auto& p : ours) p &= mask;
    for (auto& p : theirs) p &= mask;
    ASSERT_EQ(ours, theirs) << name;
    if (oracle.colour_type == 3) {
        ASSERT_EQ(image.indices, oracle.samples) << name;
    }
}

TEST(PngRead, ZlibStreamsOfEveryShapeMatchLibpng) {
    // The fixed seed makes every run build the same files, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<Deflate> hows;
    // Ten levels, three special strategies and seven smaller windows make 20 settings; the full
    // 15-bit window is already used by the first thirteen.
    for (int level = 0; level <= 9; ++level) hows.push_back({level, Z_DEFAULT_STRATEGY, 15});
    hows.push_back({6, Z_FIXED, 15});
    hows.push_back({6, Z_HUFFMAN_ONLY, 15});
    hows.push_back({6, Z_RLE, 15});
    for (int bits = 8; bits <= 14; ++bits) hows.push_back({9, Z_DEFAULT_STRATEGY, bits});
    Bytes plte;
    for (int k = 0; k < 256 * 3; ++k) plte.push_back(static_cast<std::uint8_t>(k * 7));
    int done = 0;
    for (auto td : kTypes) {
        for (int width = 1; width <= 70; ++width) {
            int const height = 1 + static_cast<int>(rng() % 5);
            // The setting moves on with the width. With 70 widths and 20 settings, each type and
            // depth meets every setting at least three times without running the full product.
            Deflate const& how = hows[static_cast<std::size_t>(width + td.type) % hows.size()];
            Bytes const raw = random_raw(rng, width, height, td);
            Bytes const file = png_file(width, height, td.depth, td.type, raw,
                                        td.type == 3 ? plte : Bytes{}, {}, how);
            expect_same_as_libpng(file, "type " + std::to_string(td.type) + " depth " +
                                            std::to_string(td.depth) + " width " +
                                            std::to_string(width));
            ++done;
        }
    }
    // Every compressor setting over one larger, compressible image.
    for (auto const& how : hows) {
        // 40 rows of 901 bytes are 36,040 bytes, more than the largest 32 KiB window, so the
        // window settings can make a difference to the stream. The values stay small and repeat,
        // which gives the compressor matches to find, and the row number picks the filter so all
        // five are used.
        Bytes raw;
        for (int y = 0; y < 40; ++y) {
            raw.push_back(static_cast<std::uint8_t>(y % 5));
            for (int x = 0; x < 3 * 300; ++x)
                raw.push_back(static_cast<std::uint8_t>((x / 7 + y) % 13 + (rng() % 3)));
        }
        expect_same_as_libpng(png_file(300, 40, 8, 2, raw, {}, {}, how),
                              "level " + std::to_string(how.level) + " strategy " +
                                  std::to_string(how.strategy) + " bits " +
                                  std::to_string(how.window_bits));
    }
    // Eleven type and depth pairs times 70 widths. The count catches a loop that was cut short or
    // a table that changed size.
    EXPECT_EQ(done, 11 * 70);
}

// IDAT chunks form one stream whose boundaries mean nothing, so a cut may fall in the zlib header,
// within a deflate code or in the checksum and must not change the picture.
TEST(PngRead, IdatSplitAtEveryByte) {
    Bytes raw;
    for (int y = 0; y < 6; ++y) {
        raw.push_back(static_cast<std::uint8_t>(y % 5));
        for (int x = 0; x < 18; ++x) raw.push_back(static_cast<std::uint8_t>(x * y + 3));
    }
    Bytes const stream = zlib_compress(raw);
    Bytes const whole = png_file(6, 6, 8, 2, raw);
    PngImage expected;
    // The error pointer may be null when the caller does not need the sentence.
    ASSERT_TRUE(quarvel::decode_png(whole.data(), whole.size(), expected, nullptr));
    // The range includes both ends, so the first and last rounds also cover an empty IDAT chunk
    // before or after the full one.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        Bytes file = png_start(6, 6, 8, 2);
        png_chunk(file, "IDAT", Bytes(stream.begin(), stream.begin() + cut));
        png_chunk(file, "IDAT", Bytes(stream.begin() + cut, stream.end()));
        png_chunk(file, "IEND", {});
        PngImage image;
        std::string error;
        ASSERT_TRUE(quarvel::decode_png(file.data(), file.size(), image, &error))
            << "cut " << cut << ": " << error;
        EXPECT_EQ(image.pixels, expected.pixels) << "cut " << cut;
    }
}

// Here libpng chooses the filters and lays out the chunks itself, which covers files that the
// test's own builder would not make.
TEST(PngRead, LibpngWrittenFilesGiveLibpngsPixels) {
    std::mt19937 rng(99);
    Bytes plte;
    for (int k = 0; k < 16 * 3; ++k) plte.push_back(static_cast<std::uint8_t>(k * 5 + 1));
    for (auto td : kTypes) {
        for (int level : {0, 1, 6, 9}) {
            int const width = 33, height = 17;
            std::size_t const row =
                (static_cast<std::size_t>(channels_of(td.type) * td.depth) * width + 7) / 8;
            // These rows have no filter bytes, since choosing a filter is left to the encoder.
            Bytes packed(row * height);
            // Smooth content, so libpng's filter choice varies across rows.
            for (std::size_t i = 0; i < packed.size(); ++i)
                packed[i] = static_cast<std::uint8_t>((i / 3 + (rng() % 4)) * 3);
            // The palette has 16 colours at most, so 8-bit indices are cut to 0 to 15. Lower
            // depths need no cut, because the palette below has an entry for each value they can
            // hold.
            if (td.type == 3 && td.depth == 8)
                for (auto& b : packed) b &= 0x0F;
            // libpng keeps a palette within what the depth can index.
            Bytes const small_plte(plte.begin(), plte.begin() + 3 * std::min(16, 1 << td.depth));
            Bytes file;
            ASSERT_TRUE(quarvel::testing::libpng_encode(width, height, td.depth, td.type, packed,
                                                        td.type == 3 ? small_plte : Bytes{}, level,
                                                        file))
                << std::string(file.begin(), file.end());
            expect_same_as_libpng(file, "libpng type " + std::to_string(td.type) + " depth " +
                                            std::to_string(td.depth) + " level " +
                                            std::to_string(level));
        }
    }
}

// Closes the loop between the project's writers and its reader, with libpng as a third opinion:
// without it, a mistake shared by writer and reader would cancel out.
TEST(PngRead, OurWritersFilesReadAlikeThroughBothReaders) {
    quarvel::testing::TempDir dir("png_read_writers");
    std::mt19937 rng(17);
    for (int side : {1, 7, 64, 181}) {  // 181 x 181 x 3 passes one stored block
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
        // All 32 bits are random, the top byte too, although an RGB file has no place for it.
        for (auto& p : pixels) p = rng();
        auto const rgb = (dir.path() / "rgb.png").string();
        ASSERT_TRUE(quarvel::write_png(rgb, pixels.data(), side, side, side));
        std::string const bytes = quarvel::testing::read_file(rgb);
        Bytes const file(bytes.begin(), bytes.end());
        expect_same_as_libpng(file, "rgb " + std::to_string(side));
        PngImage image;
        ASSERT_TRUE(quarvel::decode_png(file.data(), file.size(), image, nullptr));
        // The colour comes back exactly, while the top byte is always 0xFF whatever was handed to
        // the writer.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(image.pixels[i], pixels[i] | 0xFF000000u) << side;

        for (int count : {1, 16, 256}) {
            std::vector<std::uint32_t> palette(static_cast<std::size_t>(count));
            for (auto& p : palette) p = rng();
            std::vector<std::uint8_t> indices(pixels.size());
            // Indices stay below the palette's size, since the reader refuses an index past its
            // end.
            for (auto& i : indices) i = static_cast<std::uint8_t>(rng() % count);
            auto const indexed = (dir.path() / "indexed.png").string();
            ASSERT_TRUE(quarvel::write_png_indexed(indexed, indices.data(), side, side,
                                                   palette.data(), count));
            std::string const ib = quarvel::testing::read_file(indexed);
            Bytes const ifile(ib.begin(), ib.end());
            expect_same_as_libpng(ifile, "indexed " + std::to_string(side));
            // The same image object still holds the previous picture, so this also shows that a
            // decode replaces the old indices and palette.
            ASSERT_TRUE(quarvel::decode_png(ifile.data(), ifile.size(), image, nullptr));
            EXPECT_EQ(image.indices, indices);
            // Unlike the RGB file, the indexed one must give back all 32 bits of each palette
            // entry, with the random top byte included.
            EXPECT_EQ(image.palette, palette);
        }
    }
}

// Only a regular file is read: a FIFO would hold the program until a writer
// came, a link to a zero device would be read up to the bound. In a child under an
// alarm, so a regression fails instead of hanging.
TEST(PngRead, WhatIsNoRegularFileIsRefusedUnread) {
    quarvel::testing::TempDir dir("png_read_special");
    for (quarvel::testing::Special const kind :
         {quarvel::testing::Special::Fifo, quarvel::testing::Special::EndlessLink}) {
        auto const path =
            dir.path() / (kind == quarvel::testing::Special::Fifo ? "a.png" : "b.png");
        // A kind of file that the system cannot create is passed over and does not fail the test.
        if (!quarvel::testing::make_special_file(kind, path, "")) continue;
        // The child reports through its exit status, as a failed expectation inside it would not
        // reach this process: 0 is the right refusal, 1 means the file was accepted and 2 means it
        // was refused with another sentence.
        int const status = quarvel::testing::run_in_child([&] {
            PngImage image;
            std::string error;
            if (quarvel::read_png(path.string(), image, &error)) return 1;
            return error == "the file is not a regular file" ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << path;
    }
}

TEST(PngRead, FilesOnDisk) {
    quarvel::testing::TempDir dir("png_read_files");
    PngImage image;
    std::string error;
    EXPECT_FALSE(quarvel::read_png((dir.path() / "missing.png").string(), image, &error));
    EXPECT_EQ(error, "cannot open the file");
    // A directory is refused too, but with its own sentence, different from that for a FIFO or a
    // device.
    EXPECT_FALSE(quarvel::read_png(dir.path().string(), image, &error));
    EXPECT_EQ(error, "cannot read the file");
    auto const big = dir.path() / "big.png";
    // One byte over the fixed limit of 512 MiB. The file has no signature either, so this sentence
    // shows that the size is judged before the contents.
    quarvel::testing::write_sparse_file(big, 536870912ull + 1);
    EXPECT_FALSE(quarvel::read_png(big.string(), image, &error));
    EXPECT_EQ(error, "file is too large to be a supported PNG");
    Bytes const good = grey_file();
    auto const path = dir.path() / "grey.png";
    quarvel::testing::write_file(path, std::string(good.begin(), good.end()));
    // The same image and error objects are used throughout, so this success also follows three
    // failed reads.
    ASSERT_TRUE(quarvel::read_png(path.string(), image, &error)) << error;
    // Grey 10, 20, 30 and 40 are 0x0A, 0x14, 0x1E and 0x28, repeated in all three colour bytes
    // with full alpha.
    EXPECT_EQ(image.pixels,
              (std::vector<std::uint32_t>{0xFF0A0A0A, 0xFF141414, 0xFF1E1E1E, 0xFF282828}));
    // A failed read clears what an earlier read left.
    EXPECT_FALSE(quarvel::read_png((dir.path() / "missing.png").string(), image, &error));
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(image.width, 0);
}

}  // namespace
