// The PNG writers and the picture hash: files read back by an independent
// decoder, the refusals of the palette writer, and the hash's fixed values.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "runtime/image_io.h"
#include "tests/support/png.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Rows are wider in memory than in the picture, so this fails if the writer mixes up width and
// stride or passes the alpha byte through to the colour channels.
TEST(ImageIo, FullColourPngReadsBackWithStrideAndAlphaDropped) {
    quarvel::testing::TempDir dir("image_io_rgb");
    // At three colour bytes a pixel plus a filter byte per row, the data is 251 * 901 = 226151
    // bytes, while a stored deflate block holds at most 65535.
    int const w = 300, h = 251, stride = 320;  // more than one stored block
    // The 20 padding pixels at the end of each row keep this fill value; a writer that ran on past
    // w would put them in the picture and shift the following rows.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(stride) * h, 0xDEADBEEF);
    // x reaches 299, so its ninth bit lands on bit 24, which 0x7F already sets; red is therefore x
    // mod 256 and alpha stays 0x7F.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y * stride + x] = 0x7F000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xFF);
    auto const path = (dir.path() / "a.png").string();
    ASSERT_TRUE(quarvel::write_png(path, pixels.data(), w, h, stride));
    int rw = 0, rh = 0;
    std::vector<std::uint32_t> back;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(path, rw, rh, back, &error)) << error;
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    // The decoded picture is packed while the source is not: the pixel at x 0, y 1 is back[300]
    // but pixels[320]. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(back[y * w + x] & 0xFFFFFF, pixels[y * stride + x] & 0xFFFFFF);
}

TEST(ImageIo, WriteFailsWhenTheFileCannotBeOpened) {
    // The picture itself is a valid 1x1, which leaves the missing folder as the reason for the
    // failure.
    std::uint32_t pixel = 0;
    EXPECT_FALSE(quarvel::write_png("/nonexistent-folder/x.png", &pixel, 1, 1, 1));
}

// Each bad case breaks one rule: zero width, zero height, no palette, 257 entries, and an index
// equal to the entry count. The palette array has two entries, so a count of 257 has to be refused
// before the palette is read.
TEST(ImageIo, IndexedPngRefusesBadInputWithoutAFile) {
    quarvel::testing::TempDir dir("image_io_indexed");
    std::uint32_t const palette[2] = {0x00000000, 0xFFFFFFFF};
    std::uint8_t const ok[4] = {0, 1, 1, 0};
    std::uint8_t const bad[4] = {0, 1, 2, 0};
    struct Case {
        int w, h, count;
        std::uint8_t const* indices;
    } const cases[] = {
        {0, 2, 2, ok}, {2, 0, 2, ok}, {2, 2, 0, ok}, {2, 2, 257, ok}, {2, 2, 2, bad}};
    for (auto const& c : cases) {
        // The cases share one path, so a file left behind by a refused call also shows up in the
        // cases after it.
        auto const path = (dir.path() / "bad.png").string();
        EXPECT_FALSE(quarvel::write_png_indexed(path, c.indices, c.w, c.h, palette, c.count));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    auto const path = (dir.path() / "good.png").string();
    EXPECT_TRUE(quarvel::write_png_indexed(path, ok, 2, 2, palette, 2));
    // Entry 0 is the only transparent one: a one-byte tRNS chunk.
    auto const bytes = quarvel::testing::read_file(path);
    // A PNG chunk starts with a big-endian four-byte length and then its type, so the byte before
    // the letters is the low byte of the length. Palette entries past the end of tRNS count as
    // opaque.
    auto const at = bytes.find("tRNS");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(bytes[at - 1]), 1);
}

TEST(ImageIo, PictureHashFeedsBlueGreenRedWithTheTileBasis) {
    // With width 0 no pixel is read, so a null pointer is accepted and the starting value comes
    // back unchanged.
    EXPECT_EQ(quarvel::image_hash(nullptr, 0, 5, 0), 0x14650fb0739d0383ull);
    std::uint32_t const pixel = 0xFF112233;  // alpha ignored
    std::uint64_t h = 0x14650fb0739d0383ull;
    // Xor first, then multiply: the FNV-1a step with its 64-bit prime, fed 0x33, 0x22, 0x11 for
    // the pixel 0xFF112233. Another byte order gives another hash.
    for (std::uint8_t b : {0x33, 0x22, 0x11}) h = (h ^ b) * 0x100000001b3ull;
    EXPECT_EQ(quarvel::image_hash(&pixel, 1, 1, 1), h);
    std::uint32_t const other = 0x00112233;
    EXPECT_EQ(quarvel::image_hash(&other, 1, 1, 1), h);
    // The same two colours in the other order must hash differently, so the hash depends on
    // position and not just on content.
    std::uint32_t const two[2] = {0x010203, 0x030201};
    std::uint32_t const swapped[2] = {0x030201, 0x010203};
    EXPECT_NE(quarvel::image_hash(two, 2, 1, 2), quarvel::image_hash(swapped, 2, 1, 2));
}

TEST(ImageIo, WavOfTwoFramesByteForByte) {
    quarvel::testing::TempDir dir("image_io_wav");
    auto const path = (dir.path() / "a.wav").string();
    ASSERT_TRUE(quarvel::write_wav(path, {1, -2, 0x1234, -32768}, 44100));
    // The lengths are passed explicitly because the literals contain zero bytes, at which a plain
    // conversion would stop. They sum to 24 + 16 + 12 = 52, so the RIFF size is 52 - 8 = 44 =
    // 0x2C; the byte rate is 44100 * 4 = 176400 = 0x2B110.
    std::string const expected = std::string("RIFF\x2C\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0", 24) +
                                 std::string("\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data", 16) +
                                 std::string("\x08\0\0\0\x01\0\xFE\xFF\x34\x12\0\x80", 12);
    EXPECT_EQ(quarvel::testing::read_file(path), expected);
    EXPECT_FALSE(quarvel::write_wav("/nonexistent-folder/a.wav", {0, 0}, 44100));
    // A full device (a stand-in): the data write fails and so does the call.
    std::string const full = (dir.path() / "full").string();
    // Where the device cannot be made, this check is skipped and the test still passes. Unlike the
    // missing folder above, the failure here comes after the open.
    if (quarvel::testing::make_device(full, quarvel::testing::kFullDevice)) {
        EXPECT_FALSE(quarvel::write_wav(full, {0, 0}, 8000));
    }
}

TEST(ImageIo, WrittenFilesReadBackThroughOurReader) {
    quarvel::testing::TempDir dir("image_io_readback");
    std::vector<std::uint32_t> pixels(37 * 5);
    // The largest value, 184 * 0x010305 = 12200856, stays below 2^24, so the colour never spills
    // into the 0x12 in the alpha byte.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0x12000000u | static_cast<std::uint32_t>(i * 0x010305);
    auto const rgb = (dir.path() / "rgb.png").string();
    ASSERT_TRUE(quarvel::write_png(rgb, pixels.data(), 37, 5, 37));
    quarvel::PngImage image;
    std::string error;
    ASSERT_TRUE(quarvel::read_png(rgb, image, &error)) << error;
    ASSERT_EQ(image.pixels.size(), pixels.size());
    // The full-colour file carries no alpha, so the reader returns each pixel as opaque whatever
    // was in the top byte.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(image.pixels[i], pixels[i] | 0xFF000000u);

    std::uint32_t palette[16] = {0x00000000};
    for (int c = 1; c < 16; ++c)
        palette[c] = 0xFF000000u | static_cast<std::uint32_t>(c * 0x111111);
    std::uint8_t indices[64];
    // 7 and 16 share no factor, so each run of 16 pixels uses all 16 entries: 0, 7, 14, 5 and so
    // on.
    for (int i = 0; i < 64; ++i) indices[i] = static_cast<std::uint8_t>((i * 7) % 16);
    auto const tile = (dir.path() / "tile.png").string();
    ASSERT_TRUE(quarvel::write_png_indexed(tile, indices, 8, 8, palette, 16));
    // The image still holds the full-colour picture read above, so the reader has to replace its
    // old contents.
    ASSERT_TRUE(quarvel::read_png(tile, image, &error)) << error;
    EXPECT_TRUE(image.indexed);
    EXPECT_EQ(image.indices, std::vector<std::uint8_t>(indices, indices + 64));
    EXPECT_EQ(image.palette, std::vector<std::uint32_t>(palette, palette + 16));
    // PLTE of 48 bytes and a tRNS of the single byte 0.
    auto const bytes = quarvel::testing::read_file(tile);
    auto const plte = bytes.find("PLTE");
    auto const trns = bytes.find("tRNS");
    ASSERT_NE(plte, std::string::npos);
    ASSERT_NE(trns, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(bytes[plte - 1]), 48);
    EXPECT_EQ(static_cast<unsigned char>(bytes[trns - 1]), 1);
    EXPECT_EQ(bytes[trns + 4], '\0');
}

}  // namespace
