// Tile packs and tile dumps: which file names load, the refusal lines, the
// dump files, and a dumped tile replacing itself on the demo image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "runtime/build_config.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/system.h"
#include "runtime/tile_pack.h"
#include "runtime/tile_replace.h"
#include "tests/support/golden.h"
#include "tests/support/planted_links.h"
#include "tests/support/png_oracle.h"
#include "tests/support/stale_temporaries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_reads.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

// Exercises tile packs and tile dumps through real files: a test writes PNGs into a temporary
// folder, runs the loader or the dump writer on a TileReplacer, and checks the returned count, the
// replacer's map, the error lines and what is left on disk. The tile's key travels in the file
// name, so a dump folder can be loaded back as a pack. The closing test joins both halves on a
// running machine: dump while drawing, reload, edit one pixel, and compare frames. Pictures made
// by the first helper hold index 3 everywhere but the first pixel, which tells loaded tiles apart.
void write_tile(fs::path const& path, std::uint8_t first_index, int side = 8, int count = 256) {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(side) * side, 3);
    indices[0] = first_index;
    std::vector<std::uint32_t> palette(static_cast<std::size_t>(count), 0xFF102030);
    // A fatal assertion inside a helper returns from the helper only; the calling test records the
    // failure and carries on.
    ASSERT_TRUE(
        write_png_indexed(path.string(), indices.data(), side, side, palette.data(), count));
}

TEST(TilePack, FileNameOfAKey) {
    // The key is written as 16 lower-case hex digits with leading zeros, so every dump name has
    // the same length.
    EXPECT_EQ(tile_file_name(0x0123456789abcdefull), "md_0123456789abcdef.png");
    EXPECT_EQ(tile_file_name(5), "md_0000000000000005.png");
}

TEST(TilePack, WhichNamesLoadAndTheRefusalLines) {
    testing::TempDir dir("tile_pack_names");
    fs::path const d = dir.path();
    // Upper-case digits are accepted here, although dumps are named in lower case. Index 17 lies
    // outside the 0 to 15 range of a tile pixel, to show what the loader does with it.
    write_tile(d / "md_0123456789ABCDEF.png", 17);
    // Names passed over silently.
    for (char const* name :
         {"MD_0123456789abcdef.png", "md_0123456789abcdef.PNG", "md_0123456789abcde.png",
          "md_0123456789abcdef0.png", "md_-000000000000001.png", "md_ 000000000000001.png",
          "md_0x00000000000001.png", "md_+000000000000001.png", "md_00000000000000g1.png"})
        write_tile(d / name, 1);
    // A folder with a well-formed name and a good tile one level down must both be ignored: the
    // load below counts just one tile and reports neither.
    fs::create_directory(d / "md_1111111111111111.png");
    fs::create_directory(d / "sub");
    write_tile(d / "sub" / "md_2222222222222222.png", 1);
    // Refused files, one line each.
    write_tile(d / "md_000000000000aaaa.png", 1, 16);
    std::uint32_t rgb[64] = {};
    // The size is right here, so the missing palette is the only ground for refusal.
    ASSERT_TRUE(write_png((d / "md_000000000000bbbb.png").string(), rgb, 8, 8, 8));
    write_tile(d / "md_000000000000cccc.png", 1);
    std::string corrupt = testing::read_file(d / "md_000000000000cccc.png");
    // The chunk type takes four bytes, so offset 6 is the third byte of the image data. Flipping
    // its lowest bit leaves the stored CRC out of step with the contents.
    corrupt[corrupt.find("IDAT") + 6] ^= 1;
    testing::write_file(d / "md_000000000000cccc.png", corrupt);

    TileReplacer replacer;
    std::vector<std::string> errors;
    EXPECT_EQ(load_tile_pack(replacer, d.string(), &errors), 1);
    ASSERT_EQ(replacer.replacements.size(), 1u);
    auto const found = replacer.replacements.find(0x0123456789abcdefull);
    ASSERT_NE(found, replacer.replacements.end());
    EXPECT_EQ(found->second[0], 1);  // index 17 keeps its low four bits
    EXPECT_EQ(found->second[63], 3);
    // Directory listing order is unspecified, so the lines are sorted before they are compared.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "md_000000000000aaaa.png: must be 8x8 pixels, like the dumped tile",
                          "md_000000000000bbbb.png: must be a palette-indexed PNG, like the "
                          "dumped tile",
                          "md_000000000000cccc.png: PNG chunk CRC mismatch (file is corrupt)"}));

    // A missing folder: nothing, no line; a null error list is allowed.
    EXPECT_EQ(load_tile_pack(replacer, (d / "missing").string(), &errors), 0);
    // Still three: the call neither added a line nor cleared those from the load before it.
    EXPECT_EQ(errors.size(), 3u);
    TileReplacer quiet;
    EXPECT_EQ(load_tile_pack(quiet, d.string(), nullptr), 1);
}

TEST(TilePack, PicturesAreJudgedByTheirHeaderBeforeDecoding) {
    // Bombs of 16 MiB and more of rows whose zlib checksum is wrong: a loader
    // that decoded them would report the checksum, not the size or the type.
    struct Case {
        char const* name;
        std::uint32_t width, height;
        int colour_type;
        bool spoilt;
        char const* error;  // after the file name; null when loaded
    };
    // At one byte a pixel, 4096 x 4096 is 16 MiB; colour type 2 is RGB and takes more, type 3 is
    // palette-indexed. The fourth case has an acceptable header, so it does reach the decoder,
    // which shows that the spoilt checksum would be reported if the others were decoded. The last
    // is the same picture unspoilt.
    Case const cases[] = {
        {"md_0000000000000001.png", 4096, 4096, 3, true,
         ": must be 8x8 pixels, like the dumped tile"},
        // The size is judged first, then whether it is indexed.
        {"md_0000000000000002.png", 4096, 4096, 2, true,
         ": must be 8x8 pixels, like the dumped tile"},
        {"md_0000000000000003.png", 8, 8, 2, true,
         ": must be a palette-indexed PNG, like the dumped tile"},
        {"md_0000000000000004.png", 8, 8, 3, true,
         ": PNG image data checksum mismatch (file is corrupt)"},
        {"md_0000000000000005.png", 8, 8, 3, false, nullptr},
    };
    testing::TempDir dir("tile_pack_bombs");
    for (Case const& c : cases) {
        testing::Bytes const file = testing::png_bomb(c.width, c.height, c.colour_type, c.spoilt);
        testing::write_file(dir.path() / c.name, std::string(file.begin(), file.end()));
    }
    TileReplacer replacer;
    std::vector<std::string> errors;
    EXPECT_EQ(load_tile_pack(replacer, dir.path().string(), &errors), 1);
    std::sort(errors.begin(), errors.end());
    // The cases are listed in ascending name order, so the wanted lines come out already sorted
    // like the errors.
    std::vector<std::string> want;
    for (Case const& c : cases)
        if (c.error != nullptr) want.push_back(std::string(c.name) + c.error);
    EXPECT_EQ(errors, want);
    EXPECT_EQ(replacer.replacements.count(5), 1u);
}

TEST(TilePack, AHugeFileIsJudgedByItsHeaderUnread) {
    // Files of 512 MiB that are a header and then a hole: each is refused for
    // its header or its size without being read.
    struct Case {
        char const* name;
        std::uint32_t width, height;
        int colour_type;
        char const* error;  // after the file name
    };
    // The first header is acceptable, so only the length of the file can refuse it; the other two
    // fail on their headers although their files are just as long.
    Case const cases[] = {
        {"md_0000000000000001.png", 8, 8, 3, ": file is far larger than its picture needs"},
        {"md_0000000000000002.png", 16, 16, 3, ": must be 8x8 pixels, like the dumped tile"},
        {"md_0000000000000003.png", 8, 8, 2,
         ": must be a palette-indexed PNG, like the dumped tile"},
    };
    // A negative count means the reads can't be measured, and the test would prove nothing; it
    // skips before creating the large files.
    if (testing::bytes_read_by_this_thread() < 0)
        GTEST_SKIP() << "the kernel does not count this thread's reads";
    testing::TempDir dir("tile_pack_huge");
    for (Case const& c : cases) {
        testing::Bytes const head = testing::png_start(c.width, c.height, 8, c.colour_type);
        testing::write_sparse_file(dir.path() / c.name, 512u << 20,
                                   std::string(head.begin(), head.end()));
    }
    TileReplacer replacer;
    std::vector<std::string> errors;
    // Taken after the files are written and just before the load, so the difference covers the
    // loader's work. The limit of 64 KiB is for all three files together, against 512 MiB in each.
    std::int64_t const before = testing::bytes_read_by_this_thread();
    EXPECT_EQ(load_tile_pack(replacer, dir.path().string(), &errors), 0);
    EXPECT_LT(testing::bytes_read_by_this_thread() - before, 64 * 1024);
    std::sort(errors.begin(), errors.end());
    std::vector<std::string> want;
    for (Case const& c : cases) want.push_back(std::string(c.name) + c.error);
    EXPECT_EQ(errors, want);
}

TEST(TilePack, LaterFolderWinsAndEveryFileCounts) {
    testing::TempDir dir("tile_pack_folders");
    fs::create_directory(dir.path() / "low");
    fs::create_directory(dir.path() / "high");
    write_tile(dir.path() / "low" / "md_00000000000000aa.png", 5);
    // The digits differ in case only, so both names give the key 0xaa and the folder order decides
    // which picture stays.
    write_tile(dir.path() / "high" / "md_00000000000000AA.png", 9);
    TileReplacer replacer;
    std::vector<std::string> errors;
    int const n = load_tile_packs(
        replacer, {(dir.path() / "low").string(), (dir.path() / "high").string()}, &errors);
    // The count is of files loaded, not of distinct keys: two files, yet one entry in the map.
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(replacer.replacements.size(), 1u);
    EXPECT_EQ(replacer.replacements.at(0xaa)[0], 9);
}

// Builds a captured tile whose pixels run through the indices, starting at the key's low four
// bits: key 0x51 gives 1, 2, 3 and so on, wrapping from 15 to 0. Colours 1 to 15 are opaque and
// distinct; entry 0 is not set here.
TileReplacer::TileDump tile_dump(std::uint64_t key) {
    TileReplacer::TileDump d;
    d.key = key;
    for (int i = 0; i < 64; ++i) d.pixels[i] = static_cast<std::uint8_t>((i + key) & 15);
    for (int c = 1; c < 16; ++c) d.colours[c] = 0xFF000000u | static_cast<std::uint32_t>(c);
    return d;
}

// A mod pack unpacked into the mods folder may hold links where dumps go: a
// dump replaces each with a picture of its own and never writes through it.
TEST(TilePack, DumpsReplaceLinksAtTheirNamesAndNeverWriteThroughThem) {
    testing::TempDir dir("tile_pack_dump_links");
    fs::path const dump = dir.path() / "Textures" / "Dump";
    std::vector<std::string> names;
    TileReplacer replacer;
    for (std::uint64_t key = 0x40; key < 0x44; ++key) {
        names.push_back(tile_file_name(key));
        replacer.dumps.push_back(tile_dump(key));
    }
    // The links must be in place before the dumps are written, since the test is about names that
    // are already taken.
    testing::plant_links(dump, dir.path() / "victims", names);
    EXPECT_EQ(write_tile_dumps(replacer, dump.string()), 4);
    EXPECT_EQ(testing::planted_links_kept(dump, dir.path() / "victims", names), "");
    for (std::string const& name : names) {
        PngImage image;
        std::string error;
        EXPECT_TRUE(read_png((dump / name).string(), image, &error)) << name << ": " << error;
    }
}

// What interrupted dumps left is swept once a run per dump folder, before the
// first dump into it; the dumps after it do not list the folder again.
TEST(TilePack, DumpsSweepTheirFolderOnce) {
    testing::TempDir dir("tile_pack_dump_sweep");
    fs::path const dump = dir.path() / "Dump";
    fs::create_directories(dump);
    auto leave = [&](char const* name) {
        testing::write_file(dump / name, "torn");
        // Backdated by an hour, so that the file looks left behind rather than still being
        // written.
        fs::last_write_time(dump / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    leave("md_0000000000000001.png.part-00000000000000aa");
    TileReplacer replacer;
    replacer.dumps.push_back(tile_dump(0x50));
    EXPECT_EQ(write_tile_dumps(replacer, dump.string()), 1);
    EXPECT_FALSE(fs::exists(dump / "md_0000000000000001.png.part-00000000000000aa"));
    // Planted after the first dump has swept the folder. Its survival past the second dump shows
    // that no second sweep took place.
    leave("md_0000000000000002.png.part-00000000000000bb");
    replacer.dumps.push_back(tile_dump(0x51));
    EXPECT_EQ(write_tile_dumps(replacer, dump.string()), 1);
    EXPECT_TRUE(fs::exists(dump / "md_0000000000000002.png.part-00000000000000bb"));
    // The leftover kept above belongs to another tile's name, so it doesn't count here; these
    // checks are that the two dumps cleared up their own temporaries.
    EXPECT_TRUE(testing::temporaries_beside(dump / tile_file_name(0x50)).empty());
    EXPECT_TRUE(testing::temporaries_beside(dump / tile_file_name(0x51)).empty());
}

// A dump folder may be a link to a folder other programs write into: the
// sweep takes only the leftovers of the names tile dumps write there.
TEST(TilePack, TheDumpSweepTakesOnlyTheLeftoversOfTileDumps) {
    testing::TempDir dir("tile_pack_dump_sweep_linked");
    fs::path const outside = dir.path() / "Downloads";
    // The flag tells whether the sweep should take the file. Matching is stricter than loading:
    // upper-case digits load as a tile, but no dump is ever named that way, so such a leftover
    // stays.
    std::vector<testing::StaleFile> const files = testing::with_foreign({
        {"md_0000000000000001.png.part-00000000000000aa", true},
        {"md_00000000000000ff.png.part-0123456789abcdef", true},
        // Close to a dump's name, but no name a tile dump writes.
        {"md_00000000000000FF.png.part-0123456789abcdef", false},
        {"md_0000000000000001.png.bak.part-0123456789abcdef", false},
        {"xmd_0000000000000001.png.part-0123456789abcdef", false},
    });
    testing::plant_stale_behind_link(dir.path() / "Textures" / "Dump", outside, files);
    TileReplacer replacer;
    replacer.dumps.push_back(tile_dump(0x60));
    EXPECT_EQ(write_tile_dumps(replacer, (dir.path() / "Textures" / "Dump").string()), 1);
    EXPECT_EQ(testing::stale_files_swept(outside, files), "");
    // A link standing for the whole dump folder is followed, unlike a link at a dump's own file
    // name, which gets replaced.
    EXPECT_TRUE(fs::exists(outside / tile_file_name(0x60)));
}

TEST(TilePack, DumpsWriteOneFilePerCapturedTile) {
    testing::TempDir dir("tile_pack_dumps");
    TileReplacer replacer;
    fs::path const dump = dir.path() / "Textures" / "Dump";
    // With nothing captured, not even the parent folder is created.
    EXPECT_EQ(write_tile_dumps(replacer, dump.string()), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "Textures"));

    for (std::uint64_t key : {0x10ull, 0x20ull, 0x30ull}) {
        TileReplacer::TileDump d;
        d.key = key;
        for (int i = 0; i < 64; ++i) d.pixels[i] = static_cast<std::uint8_t>((i + key) & 15);
        for (int c = 1; c < 16; ++c) d.colours[c] = 0xFF000000u | static_cast<std::uint32_t>(c);
        replacer.dumps.push_back(d);
    }
    EXPECT_EQ(write_tile_dumps(replacer, dump.string()), 3);
    // Writing empties the list, so a caller can write after every frame and add up the counts
    // without counting a tile twice.
    EXPECT_TRUE(replacer.dumps.empty());
    for (std::uint64_t key : {0x10ull, 0x20ull, 0x30ull}) {
        std::string const bytes = testing::read_file(dump / tile_file_name(key));
        auto const plte = bytes.find("PLTE");
        auto const trns = bytes.find("tRNS");
        ASSERT_NE(plte, std::string::npos);
        ASSERT_NE(trns, std::string::npos);
        // The byte before a chunk's type is the low byte of its big-endian length: 16 colours of 3
        // bytes make 48. The tRNS chunk holds a single alpha of 0, so colour 0 is transparent and
        // the rest, having no entry, are opaque.
        EXPECT_EQ(static_cast<unsigned char>(bytes[plte - 1]), 48);
        EXPECT_EQ(static_cast<unsigned char>(bytes[trns - 1]), 1);
        EXPECT_EQ(bytes[trns + 4], '\0');
        PngImage image;
        std::string error;
        ASSERT_TRUE(read_png((dump / tile_file_name(key)).string(), image, &error)) << error;
        EXPECT_EQ(image.indices[0], key & 15);
    }

    // The dumps read back as a pack load every tile.
    TileReplacer back;
    EXPECT_EQ(load_tile_pack(back, dump.string(), nullptr), 3);
    EXPECT_EQ(back.replacements.at(0x20)[1], (1 + 0x20) & 15);
}

// Registered from a namespace-scope variable, so it is in place before the tests run. GoogleTest
// takes ownership of the object; it must not be deleted here.
class QuietLog : public ::testing::Environment {
public:
    void SetUp() override { log_set_level(LogLevel::Error); }
};
::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

// A null replacer gives the plain machine used as reference. The replacer is attached after the
// reset and before any frame is run, and the caller keeps its share to read dumps and keys later.
std::unique_ptr<Machine> boot_demo(std::shared_ptr<TileReplacer> replacer) {
    auto m = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(m->load_rom(build::kDemoImage, &error)) << error;
    m->reset();
    m->vdp.tile_replacer = std::move(replacer);
    return m;
}

// Only the last frame is hashed. Rows lie kFrameWidth pixels apart in the buffer, whatever the
// output width is.
std::uint64_t run_and_hash(Machine& m, int frames) {
    for (int i = 0; i < frames; ++i) (void)m.run_frame();
    return image_hash(m.frame_rgba.data(), m.out_width, m.out_height, Machine::kFrameWidth);
}

TEST(TilePack, DumpedTilesReplaceThemselvesOnTheDemoImage) {
    testing::TempDir dir("tile_pack_demo");
    std::string const dump = (dir.path() / "Textures" / "Dump").string();
    int const frames = 60;

    auto plain = boot_demo(nullptr);
    std::uint64_t const plain_hash = run_and_hash(*plain, frames);

    auto dumping = std::make_shared<TileReplacer>();
    dumping->dump = true;
    auto m = boot_demo(dumping);
    int written = 0;
    for (int i = 0; i < frames; ++i) {
        (void)m->run_frame();
        written += write_tile_dumps(*dumping, dump);
    }
    ASSERT_GT(written, 0);
    // Capturing must not alter the picture.
    EXPECT_EQ(image_hash(m->frame_rgba.data(), m->out_width, m->out_height, Machine::kFrameWidth),
              plain_hash);

    auto replaced = std::make_shared<TileReplacer>();
    std::vector<std::string> errors;
    ASSERT_EQ(load_tile_pack(*replaced, dump, &errors), written);
    EXPECT_TRUE(errors.empty());
    auto same = boot_demo(replaced);
    EXPECT_EQ(run_and_hash(*same, frames), plain_hash);

    // Change one index of one dumped tile: only that tile's pixels change.
    std::vector<fs::path> files;
    for (auto const& e : fs::directory_iterator(dump)) files.push_back(e.path());
    // The sort makes the edited tile the same on every run, which the golden picture at the end
    // relies on.
    std::sort(files.begin(), files.end());
    PngImage image;
    std::string error;
    ASSERT_TRUE(read_png(files.front().string(), image, &error)) << error;
    std::vector<std::uint8_t> indices = image.indices;
    // Looks for the first pixel that isn't index 0, stopping at 63 if there is none before it.
    int changed_at = 0;
    while (changed_at < 63 && indices[changed_at] == 0) ++changed_at;
    // The new index always differs from the old and is never 0: 1 becomes 2, anything else becomes
    // 1.
    indices[changed_at] = static_cast<std::uint8_t>(indices[changed_at] == 1 ? 2 : 1);
    // The file keeps its name and so its key; the edited picture therefore stands in for the
    // original tile in VRAM.
    ASSERT_TRUE(write_png_indexed(files.front().string(), indices.data(), 8, 8,
                                  image.palette.data(), static_cast<int>(image.palette.size())));
    auto edited_pack = std::make_shared<TileReplacer>();
    ASSERT_EQ(load_tile_pack(*edited_pack, dump, nullptr), written);
    auto edited = boot_demo(edited_pack);
    std::uint64_t const edited_hash = run_and_hash(*edited, frames);
    EXPECT_NE(edited_hash, plain_hash);
    // Every changed pixel lies in a tile cell whose VRAM tile has the edited key.
    std::string const stem = files.front().filename().string();
    // Skips the three characters of "md_" and reads the 16 hex digits after them.
    std::uint64_t const key = std::stoull(stem.substr(3, 16), nullptr, 16);
    // One pixel of one tile changed: every changed screen pixel goes from the
    // old index's colour to the new one's, once per palette line it is drawn
    // with, and no more pixels than the tile is drawn times.
    int changed_pixels = 0;
    std::set<std::pair<std::uint32_t, std::uint32_t>> changes;
    std::vector<std::uint32_t> frame;
    for (int y = 0; y < plain->out_height; ++y) {
        for (int x = 0; x < plain->out_width; ++x) {
            std::size_t const at = static_cast<std::size_t>(y) * Machine::kFrameWidth + x;
            // Copies the visible pixels without the gap between rows, the packed form handed to
            // the golden comparison.
            frame.push_back(edited->frame_rgba[at]);
            if (plain->frame_rgba[at] == edited->frame_rgba[at]) continue;
            ++changed_pixels;
            changes.insert({plain->frame_rgba[at], edited->frame_rgba[at]});
        }
    }
    EXPECT_GT(changed_pixels, 0);
    EXPECT_LE(changes.size(), 4u);
    // One pixel for each 8x8 cell of a 40 by 30 grid: the two 64s cancel, leaving 1200.
    EXPECT_LE(changed_pixels, 64 * 40 * 30 / 64);
    bool key_in_vram = false;
    for (int t = 0; t < TileReplacer::kTiles; ++t)
        key_in_vram = key_in_vram || edited_pack->tile_hash[t] == key;
    EXPECT_TRUE(key_in_vram);
    EXPECT_TRUE(testing::matches_golden(QUARVEL_GOLDEN_DIR, "tile_pack_demo_edited",
                                        edited->out_width, edited->out_height, frame.data()));
}

}  // namespace
}  // namespace quarvel
