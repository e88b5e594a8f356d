// Sprite images, the pack lookup and the dump palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/image_io.h"
#include "runtime/sprite_pack.h"
#include "runtime/sprite_record.h"
#include "runtime/system.h"
#include "tests/support/planted_links.h"
#include "tests/support/png_oracle.h"
#include "tests/support/stale_temporaries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_reads.h"

namespace quarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the eight-byte box header. The columns are 16-bit values with the high byte first, while
// each line is a single signed byte followed by a zero. header(-2, 2, -1, 1) gives FF FE 00 02 FF
// 00 01 00.
Bytes header(int x0, int x1, int y0, int y1) {
    auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    return {hi(x0), lo(x0), hi(x1), lo(x1), lo(y0), 0, lo(y1), 0};
}

// Takes its left side by value, so a chain of header, records and end record can grow one
// temporary from left to right.
Bytes operator+(Bytes a, Bytes const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SpriteImage, DecodesIntoTheBox) {
    // Box -2..2 by lines -1..1; one record on line 0 from column -2 to 2.
    Bytes const g = header(-2, 2, -1, 1) + Bytes{0xFE, 0x02, 0x00, 0x00, 5, 0, 7, 8} +
                    Bytes{0xFF, 0x01, 0xFF, 0x00, 9, 3} + Bytes{0x00, 0x00};
    // Each record is start column, end column, line and a zero, then one byte per column; a pair
    // of equal bytes where a record would start ends the graphic. The second record here goes back
    // up to line -1, so records need not come in line order.
    SpriteImage image;
    ASSERT_TRUE(graphic_image(g.data(), g.size(), image));
    // The end column is exclusive and the last line inclusive: 2 - (-2) = 4 columns, but 1 - (-1)
    // + 1 = 3 lines.
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 3);
    // Rows count from y0 and columns from x0. The record on line -1 from column -1 to 1 therefore
    // lands in row 0, columns 1 and 2, and bytes that no record covers stay 0.
    Bytes const expected = {0, 9, 3, 0,  //
                            5, 0, 7, 8,  //
                            0, 0, 0, 0};
    EXPECT_EQ(image.pixels, expected);
}

TEST(SpriteImage, EndRecordFirstIsAnEmptyBox) {
    Bytes const g = header(0, 5, 0, 2) + Bytes{0x00, 0x00};
    SpriteImage image;
    ASSERT_TRUE(graphic_image(g.data(), g.size(), image));
    EXPECT_EQ(image.width, 5u);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.pixels, Bytes(15, 0));
}

TEST(SpriteImage, MalformedGraphicsDoNotDecode) {
    struct Case {
        char const* name;
        Bytes bytes;
    };
    Case const cases[] = {
        {"line below the box", header(0, 4, 0, 1) + Bytes{0, 2, 2, 0, 1, 1, 0, 0}},
        {"line above the box", header(0, 4, 0, 1) + Bytes{0, 2, 0xFF, 0, 1, 1, 0, 0}},
        {"columns past x1", header(0, 4, 0, 1) + Bytes{2, 6, 0, 0, 1, 1, 1, 1, 0, 0}},
        {"columns before x0", header(0, 4, 0, 1) + Bytes{0xFE, 0, 0, 0, 1, 1, 0, 0}},
        {"end before start", header(0, 4, 0, 1) + Bytes{2, 0, 0, 0, 0, 0}},
        {"pixels beyond the size", header(0, 4, 0, 1) + Bytes{0, 4, 0, 0, 1, 1}},
        {"no end record", header(0, 4, 0, 1) + Bytes{0, 2, 0, 0, 1, 1, 0}},
        {"empty width", header(4, 4, 0, 1) + Bytes{0, 0}},
        {"upside-down box", header(0, 4, 1, 0) + Bytes{0, 0}},
        {"shorter than ten bytes", header(0, 4, 0, 1) + Bytes{0}},
    };
    for (Case const& c : cases) {
        SpriteImage image;
        // A marker value that no case's box could produce, so a decoder that filled in the width
        // before finding the fault would show up.
        image.width = 77;
        EXPECT_FALSE(graphic_image(c.bytes.data(), c.bytes.size(), image)) << c.name;
        EXPECT_EQ(image.width, 77u) << c.name;  // a failed decode leaves the image alone
    }
    SpriteImage image;
    // A null pointer must be refused even when the size given with it is large enough for a
    // graphic.
    EXPECT_FALSE(graphic_image(nullptr, 20, image));
}

TEST(SpritePack, FindsByBankAndFrameThenByHash) {
    SpritePack pack;
    // The key is the bank in the high byte and the frame in the low byte, so bank 3 and frame 7
    // give 0x0307. The two widths differ only to tell which map answered.
    pack.by_key[0x0307].width = 1;
    pack.by_hash[0xABCDull].width = 2;
    SpriteDraw d;
    d.bank = 3;
    d.frame = 7;
    d.hash = 0xABCD;
    // The hash would match here as well, so the width of 1 below proves that the key is tried
    // first.
    ASSERT_NE(pack.find(d), nullptr);
    EXPECT_EQ(pack.find(d)->width, 1u);
    d.frame = 8;  // key 0x0308 absent: the hash decides
    ASSERT_NE(pack.find(d), nullptr);
    EXPECT_EQ(pack.find(d)->width, 2u);
    d.bank = -1;
    d.frame = 7;  // no bank: never the key, even one that would match 0x..07
    // Bank -1 shifted up eight bits and joined with frame 7 is 0xFF07 when cut to 16 bits. The
    // entry planted there would be found if a negative bank were packed like a real one.
    pack.by_key[0xFF07].width = 3;
    ASSERT_NE(pack.find(d), nullptr);
    EXPECT_EQ(pack.find(d)->width, 2u);
    // With no bank and an unknown hash, neither map can answer, and the result is null rather than
    // a default image.
    d.hash = 0x1234;
    EXPECT_EQ(pack.find(d), nullptr);
    EXPECT_EQ(SpritePack{}.find(d), nullptr);
}

TEST(SpriteDumpPalette, ShowsStoredValuesAsTheGameWould) {
    std::uint16_t palette[256];
    // The product is taken before the mask. 0x0421 has a one at the bottom of each 5-bit
    // component, so the low entries are greys; the three entries set below replace the ones this
    // test reads by colour.
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<std::uint16_t>(i * 0x0421 & 0x7FFF);
    palette[0x15] = 0x7C1F;  // blue 31, green 0, red 31
    palette[0x95] = 0x03E0;  // green 31
    palette[0x01] = 0x0421;  // 1, 1, 1
    std::uint32_t out[256];

    SpriteDraw d;
    d.colour = 0x10;
    sprite_dump_palette(d, palette, out);
    // A stored 0 is transparent before the colour is added: 0 + 0x10 would otherwise pick word
    // 0x10, which is not black.
    EXPECT_EQ(out[0], 0u);
    // A 5-bit component v widens to (v << 3) | (v >> 2), so 31 becomes 248 | 7 = 255. The output
    // word has alpha in its top byte.
    EXPECT_EQ(out[5], 0xFFFF00FFu);     // stored 5 -> word 0x15
    EXPECT_EQ(out[0xF0], 0u);           // 0xF0 + 0x10 wraps to 0: transparent
    EXPECT_EQ(out[0xF1], 0xFF080808u);  // word 1: (1 << 3) | (1 >> 2) = 8 per component

    d.flags = 4;  // plain mode 1 adds 0x80
    sprite_dump_palette(d, palette, out);
    // 5 + 0x10 + 0x80 = 0x95, the green word.
    EXPECT_EQ(out[5], 0xFF00FF00u);
    // The wrapped sum still counts as transparent, although adding 0x80 to it would give word
    // 0x80. The test for zero thus applies to the sum before the mode changes it.
    EXPECT_EQ(out[0xF0], 0u);

    d.flags = 8;  // plain mode 2: no change
    sprite_dump_palette(d, palette, out);
    EXPECT_EQ(out[5], 0xFFFF00FFu);

    d.kind = 1;
    d.flags = 4;  // scaled with bit 2 sets bit 7
    sprite_dump_palette(d, palette, out);
    EXPECT_EQ(out[5], 0xFF00FF00u);
    // Tells setting the bit from adding 0x80. 0x85 + 0x10 = 0x95 already has bit 7, so setting it
    // leaves the green word, while adding would wrap to 0x15 and give the other colour.
    EXPECT_EQ(out[0x85], 0xFF00FF00u);
    // Kind 2 follows the same bit 2 rule as kind 1; with the flag cleared below, the word is 0x15
    // again.
    d.kind = 2;
    sprite_dump_palette(d, palette, out);
    EXPECT_EQ(out[0x05], 0xFF00FF00u);
    d.flags = 0;
    sprite_dump_palette(d, palette, out);
    EXPECT_EQ(out[5], 0xFFFF00FFu);
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// Writes a picture whose pixels are all index 1. An ASSERT needs a function returning void and
// leaves only this helper when it fails, so the calling test runs on, already marked as failed.
void write_indexed(std::filesystem::path const& path, int width, int height) {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width * height), 1);
    std::uint32_t const palette[2] = {0, 0xFFFFFFFF};
    ASSERT_TRUE(write_png_indexed(path.string(), indices.data(), width, height, palette, 2));
}

TEST(SpritePackFiles, NamesAndWarnings) {
    testing::TempDir dir("sprite_pack_names");
    auto const at = [&](char const* name) { return dir.path() / name; };
    // The highest bank and frame that are accepted, giving key 0x7FFF. The unequal sides would
    // show a swapped width and height.
    write_indexed(at("32x_7F_ff.png"), 2, 3);
    write_indexed(at("32x_80_00.png"), 2, 2);
    write_indexed(at("32x_1_2.png"), 2, 2);
    write_indexed(at("32x_0g_00.png"), 2, 2);
    write_indexed(at("32x_12.png"), 2, 2);
    // The capital X makes this a file of no concern to the loader: it is neither counted nor
    // warned about.
    write_indexed(at("32X_12_34.png"), 2, 2);
    write_indexed(at("32x_00112233445566zz.png"), 2, 2);
    write_indexed(at("32x_00112233445566aa.png"), 2, 2);
    // One pixel over the limit of 255 in one direction is enough for a refusal.
    write_indexed(at("32x_01_01.png"), 256, 1);
    std::uint32_t const rgb[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    ASSERT_TRUE(write_png(at("32x_01_02.png").string(), rgb, 2, 2, 2));

    SpritePack pack;
    std::vector<std::string> warnings;
    EXPECT_EQ(load_sprite_pack(pack, dir.path().string(), &warnings), 2);
    ASSERT_EQ(pack.by_key.count(0x7FFF), 1u);
    EXPECT_EQ(pack.by_key.at(0x7FFF).width, 2u);
    EXPECT_EQ(pack.by_key.at(0x7FFF).height, 3);
    EXPECT_EQ(pack.by_hash.count(0x00112233445566aaull), 1u);
    // A directory is listed in no fixed order, so the warnings are sorted. The wanted list must be
    // kept in byte order too, where '2' comes before '_' and 32x_12.png therefore precedes
    // 32x_1_2.png.
    std::sort(warnings.begin(), warnings.end());
    std::vector<std::string> const want = {
        "32x_00112233445566zz.png: not a graphic's name (32x_<bank>_<frame>.png or "
        "32x_<hash>.png, in hex)",
        "32x_01_01.png: too large (at most 255 pixels each way)",
        "32x_01_02.png: must be a palette-indexed PNG, like the dumped graphic",
        "32x_0g_00.png: not a graphic's name (32x_<bank>_<frame>.png, in hex)",
        // Left to the sheet pass, which wants its description.
        "32x_12.png: a sheet needs its description, 32x_12.txt",
        "32x_1_2.png: not a graphic's name (32x_<bank>_<frame>.png or 32x_<hash>.png, in hex)",
        "32x_80_00.png: the bank table has banks 00 to 7f",
    };
    EXPECT_EQ(warnings, want);
}

TEST(SpritePackFiles, PicturesAreJudgedByTheirHeaderBeforeDecoding) {
    // Bombs of 16 MiB and more of rows whose zlib checksum is wrong: a loader
    // that decoded them would report the checksum, not the size or the type.
    struct Case {
        char const* name;
        std::uint32_t width, height;
        // The PNG colour type: 3 is palette-indexed and 2 is true colour.
        int colour_type;
        bool spoilt;
        char const* warning;  // after the file name; null when loaded
    };
    // The spoilt 255 by 255 picture is the control: it passes the header checks, is decoded and
    // does report its checksum. Keep the cases in name order, since the wanted warnings are built
    // from them without a sort.
    Case const cases[] = {
        {"32x_01_00.png", 4096, 4096, 3, true, ": too large (at most 255 pixels each way)"},
        {"32x_01_01.png", 256, 4096, 3, true, ": too large (at most 255 pixels each way)"},
        // Indexed is judged first, then the size.
        {"32x_01_02.png", 4096, 4096, 2, true,
         ": must be a palette-indexed PNG, like the dumped graphic"},
        {"32x_01_03.png", 255, 255, 3, true,
         ": PNG image data checksum mismatch (file is corrupt)"},
        {"32x_01_04.png", 255, 255, 3, false, nullptr},
    };
    testing::TempDir dir("sprite_pack_bombs");
    for (Case const& c : cases) {
        testing::Bytes const file = testing::png_bomb(c.width, c.height, c.colour_type, c.spoilt);
        testing::write_file(dir.path() / c.name, std::string(file.begin(), file.end()));
    }
    SpritePack pack;
    std::vector<std::string> warnings;
    EXPECT_EQ(load_sprite_pack(pack, dir.path().string(), &warnings), 1);
    std::sort(warnings.begin(), warnings.end());
    std::vector<std::string> want;
    for (Case const& c : cases)
        if (c.warning != nullptr) want.push_back(std::string(c.name) + c.warning);
    EXPECT_EQ(warnings, want);
    ASSERT_EQ(pack.by_key.count(0x0104), 1u);
    EXPECT_EQ(pack.by_key.at(0x0104).width, 255u);
    EXPECT_EQ(pack.by_key.at(0x0104).height, 255);
}

TEST(SpritePackFiles, AHugeFileIsJudgedByItsHeaderUnread) {
    // Files of 512 MiB that are a header and then a hole: each is refused for
    // its header or its size without being read.
    struct Case {
        char const* name;
        std::uint32_t width, height;
        int colour_type;
        char const* warning;  // after the file name
    };
    // The first two pictures have an acceptable type and size, so only the length of the file
    // speaks against them. The other two show that the type and the picture size are reported
    // ahead of the file's length.
    Case const cases[] = {
        {"32x_01_02.png", 8, 8, 3, ": file is far larger than its picture needs"},
        {"32x_0123456789abcdef.png", 255, 255, 3, ": file is far larger than its picture needs"},
        {"32x_01_03.png", 256, 8, 3, ": too large (at most 255 pixels each way)"},
        {"32x_01_04.png", 8, 8, 6, ": must be a palette-indexed PNG, like the dumped graphic"},
    };
    // A negative count means the reads cannot be measured, and the limit below would then prove
    // nothing.
    if (testing::bytes_read_by_this_thread() < 0)
        GTEST_SKIP() << "the kernel does not count this thread's reads";
    testing::TempDir dir("sprite_pack_huge");
    for (Case const& c : cases) {
        testing::Bytes const head = testing::png_start(c.width, c.height, 8, c.colour_type);
        testing::write_sparse_file(dir.path() / c.name, 512u << 20,
                                   std::string(head.begin(), head.end()));
    }
    SpritePack pack;
    std::vector<std::string> warnings;
    // Taken after the files are written, so the difference covers the load alone. The count
    // belongs to this thread, so it holds only for reading done on it.
    std::int64_t const before = testing::bytes_read_by_this_thread();
    EXPECT_EQ(load_sprite_pack(pack, dir.path().string(), &warnings), 0);
    // Four files of 512 MiB must together cost less than 64 KiB of reads.
    EXPECT_LT(testing::bytes_read_by_this_thread() - before, 64 * 1024);
    std::sort(warnings.begin(), warnings.end());
    std::vector<std::string> want;
    for (Case const& c : cases) want.push_back(std::string(c.name) + c.warning);
    // The cases are not in byte order: the hash name sorts first, because '2' comes before '_'
    // after "32x_01".
    std::sort(want.begin(), want.end());
    EXPECT_EQ(warnings, want);
}

TEST(SpritePackFiles, LaterFolderWinsAndCountsOnce) {
    testing::TempDir first("sprite_pack_first");
    testing::TempDir second("sprite_pack_second");
    write_indexed(first.path() / "32x_03_0a.png", 2, 2);
    write_indexed(second.path() / "32x_03_0a.png", 4, 2);
    SpritePack pack;
    // Both folders hold key 0x030A. The second replaces the first, as the width of 4 shows, and
    // the result counts the graphic once rather than each file read.
    EXPECT_EQ(load_sprite_packs(pack, {first.path().string(), second.path().string()}, nullptr), 1);
    EXPECT_EQ(pack.by_key.at(0x030A).width, 4u);
    // An empty list of folders gives 0, even though the pack held an entry before the call.
    EXPECT_EQ(load_sprite_packs(pack, {}, nullptr), 0);
}

TEST(SpriteDumps, NamesOncePerGraphicAndLoadBack) {
    // Bank and frame are written as two lower-case hex digits each, so frame 10 is 0a. Without a
    // bank, the name is the hash in sixteen digits.
    EXPECT_EQ(sprite_file_name(3, 10, 0), "32x_03_0a.png");
    EXPECT_EQ(sprite_file_name(-1, -1, 0xABCDEF0123456789ull), "32x_abcdef0123456789.png");

    // One line of four pixels, drawn twice with a bank and once without.
    std::vector<std::uint8_t> const g = {0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 1, 2, 3, 4, 0, 0};
    SpriteRecorder recorder;
    recorder.dump = true;
    auto machine = std::make_unique<Machine>();
    // List 1 belongs to frame buffer 1, so its draws are captured once that buffer is the one
    // shown.
    SpriteList& list = recorder.lists[1];
    for (int i = 0; i < 3; ++i) {
        SpriteDraw d;
        // Must be read before the bytes are appended. The draws name their graphic by offset, here
        // 0, 18 and 36, which stays valid when the vector moves its storage.
        d.graphic_offset = static_cast<std::uint32_t>(list.bytes.size());
        d.size = static_cast<std::uint32_t>(g.size());
        d.hash = SpriteRecorder::hash(g.data(), g.size());
        // All three draws have the same bytes and hash. The first two share the name of bank 3 and
        // frame 10, and the third goes by its hash, so three draws make two dumps.
        d.bank = static_cast<std::int16_t>(i < 2 ? 3 : -1);
        d.frame = static_cast<std::int16_t>(i < 2 ? 10 : -1);
        list.bytes.insert(list.bytes.end(), g.begin(), g.end());
        list.draws.push_back(d);
    }
    machine->mars_regs.fb_shown = 1;
    recorder.flipped(*machine);
    ASSERT_EQ(recorder.dumps.size(), 2u);
    testing::TempDir dir("sprite_dumps");
    EXPECT_EQ(write_sprite_dumps(recorder, dir.path().string()), 2);
    EXPECT_TRUE(recorder.dumps.empty());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "32x_03_0a.png"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / sprite_file_name(-1, -1, list.draws[2].hash)));
    // The same graphics are not captured again by this recorder.
    machine->mars_regs.fb_shown = 0;
    recorder.flipped(*machine);
    machine->mars_regs.fb_shown = 1;
    recorder.flipped(*machine);
    EXPECT_TRUE(recorder.dumps.empty());

    SpritePack pack;
    EXPECT_EQ(load_sprite_pack(pack, dir.path().string(), nullptr), 2);
    SpriteImage decoded;
    ASSERT_TRUE(graphic_image(g.data(), g.size(), decoded));
    // The dump keeps the stored bytes as palette indices, so they come back unchanged whatever
    // colours the palette gave them.
    EXPECT_EQ(pack.by_key.at(0x030A).pixels, decoded.pixels);
}

// Links a mod pack placed where sprite dumps go are replaced by the dumps;
// what they name is never written or made.
TEST(SpritePackFiles, DumpsReplaceLinksAtTheirNames) {
    testing::TempDir dir("sprite_dump_links");
    std::filesystem::path const dump = dir.path() / "Dump";
    SpriteRecorder recorder;
    std::vector<std::string> names;
    for (std::int16_t frame = 0; frame < 4; ++frame) {
        SpriteDump d;
        d.bank = 2;
        d.frame = frame;
        d.image.width = 4;
        d.image.height = 2;
        d.image.pixels.assign(8, static_cast<std::uint8_t>(frame + 1));
        for (int c = 1; c < 256; ++c) d.palette[c] = 0xFF000000u | static_cast<std::uint32_t>(c);
        // The links must stand at exactly the names the writer will use, so both take them from
        // sprite_file_name.
        names.push_back(sprite_file_name(d.bank, d.frame, d.hash));
        recorder.dumps.push_back(d);
    }
    testing::plant_links(dump, dir.path() / "victims", names);
    EXPECT_EQ(write_sprite_dumps(recorder, dump.string()), 4);
    EXPECT_EQ(testing::planted_links_kept(dump, dir.path() / "victims", names), "");
    SpritePack pack;
    // All four dumps load as pictures from the folder itself.
    EXPECT_EQ(load_sprite_pack(pack, dump.string(), nullptr), 4);
}

// The dump folder may be a link to a folder other programs write into: the
// sweep takes only the leftovers of the names sprite dumps write there.
TEST(SpritePackFiles, TheDumpSweepTakesOnlyTheLeftoversOfSpriteDumps) {
    testing::TempDir dir("sprite_dump_sweep_linked");
    std::filesystem::path const outside = dir.path() / "Videos";
    // A leftover is a dump's file name followed by .part- and sixteen hex digits. The names marked
    // false miss it by one thing each: no frame, a digit that is not hex, or another extension.
    std::vector<testing::StaleFile> const files = testing::with_foreign({
        {"32x_02_00.png.part-00000000000000aa", true},
        {"32x_0123456789abcdef.png.part-00000000000000bb", true},
        // Close to a dump's name, but no name a sprite dump writes.
        {"32x_02.png.part-0123456789abcdef", false},
        {"32x_02_0g.png.part-0123456789abcdef", false},
        {"32x_02_00.txt.part-0123456789abcdef", false},
    });
    std::filesystem::path const dump = dir.path() / "Dump";
    testing::plant_stale_behind_link(dump, outside, files);
    SpriteRecorder recorder;
    SpriteDump d;
    // This dump is 32x_03_01.png, which is none of the stale names, so the sweep goes by the form
    // of a name and not by the files being written.
    d.bank = 3;
    d.frame = 1;
    d.image.width = 4;
    d.image.height = 2;
    d.image.pixels.assign(8, 1);
    for (int c = 1; c < 256; ++c) d.palette[c] = 0xFF000000u | static_cast<std::uint32_t>(c);
    recorder.dumps.push_back(d);
    EXPECT_EQ(write_sprite_dumps(recorder, dump.string()), 1);
    EXPECT_EQ(testing::stale_files_swept(outside, files), "");
    // A link at the folder itself is followed, so the dump arrives in the folder it points to.
    EXPECT_TRUE(std::filesystem::exists(outside / sprite_file_name(d.bank, d.frame, d.hash)));
}

}  // namespace
}  // namespace quarvel
