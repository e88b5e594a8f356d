// Tile replacement and the PNG reader: the per-frame refresh with a large
// pack, a frame with every tile replaced against none, decoding a large RGBA
// file, start-up's reading of a Textures folder with and without bombs and
// huge files, and a dump pass of many tiles.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/image_io.h"
#include "runtime/sprite_pack.h"
#include "runtime/tile_pack.h"
#include "runtime/tile_replace.h"
#include "runtime/vdp_render.h"
#include "tests/support/vdp_fixture.h"

namespace {

void BM_RefreshWith10000Replacements(benchmark::State& st) {
    std::vector<std::uint8_t> vram(65536);
    std::uint8_t regs[32] = {};
    quarvel::testing::fill_busy_planes(vram, regs);
    auto r = std::make_unique<quarvel::TileReplacer>();
    std::mt19937_64 rng(7);
    quarvel::TileReplacer::Image image{};
    for (int t = 0; t < 2048; t += 2)
        r->replacements[quarvel::TileReplacer::hash(&vram[32 * t])] = image;
    while (r->replacements.size() < 10000) r->replacements[rng()] = image;
    std::uint32_t colours[64] = {};
    for (auto _ : st) {
        r->refresh(vram.data(), colours);
        benchmark::DoNotOptimize(r->tile_image);
    }
}
BENCHMARK(BM_RefreshWith10000Replacements)->Unit(benchmark::kMicrosecond);

// Arg 0: no replacer; arg 1: every tile in VRAM has a replacement.
void BM_RenderFrameTiles(benchmark::State& st) {
    std::vector<std::uint8_t> vram(65536);
    std::uint8_t regs[32] = {};
    quarvel::testing::fill_busy_planes(vram, regs);
    std::uint16_t cram[64] = {};
    for (int i = 0; i < 64; ++i) cram[i] = static_cast<std::uint16_t>(i * 0x0123 & 0x0EEE);
    std::uint16_t vsram[40] = {};
    bool overflow = false;
    bool collision = false;
    auto state = std::make_unique<quarvel::VdpRenderState>();
    auto r = std::make_unique<quarvel::TileReplacer>();
    quarvel::TileReplacer::Image image{};
    for (int i = 0; i < 64; ++i) image[i] = static_cast<std::uint8_t>(i & 15);
    for (int t = 0; t < 2048; ++t)
        r->replacements[quarvel::TileReplacer::hash(&vram[32 * t])] = image;
    quarvel::VdpScreen const screen{
        vram.data(), cram,      vsram, regs, st.range(0) != 0 ? r.get() : nullptr,
        &overflow,   &collision};
    std::vector<std::uint32_t> frame(576 * 240);
    std::vector<std::uint8_t> flags(576 * 240);
    for (auto _ : st) {
        for (int line = 0; line < 224; ++line)
            quarvel::vdp_render_line(*state, screen, line,
                                     &frame[static_cast<std::size_t>(line) * 576],
                                     &flags[static_cast<std::size_t>(line) * 576], 0);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_RenderFrameTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A PNG file of one IDAT chunk: the header's 13 bytes, a palette when one is
// given, and the filtered rows compressed at `level`.
std::vector<std::uint8_t> png_file(std::vector<std::uint8_t> const& header,
                                   std::vector<std::uint8_t> const& palette,
                                   std::vector<std::uint8_t> const& raw, int level) {
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), level);
    packed.resize(packed_size);
    std::vector<std::uint8_t> file = {137, 80, 78, 71, 13, 10, 26, 10};
    auto chunk = [&](char const* type, std::vector<std::uint8_t> const& data) {
        std::uint32_t const n = static_cast<std::uint32_t>(data.size());
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(n >> s));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        file.insert(file.end(), body.begin(), body.end());
        std::uint32_t const c =
            static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(c >> s));
    };
    chunk("IHDR", header);
    if (!palette.empty()) chunk("PLTE", palette);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return file;
}

void BM_DecodePng4096Rgba(benchmark::State& st) {
    int const side = 4096;
    std::size_t const row = 4 * side + 1;
    std::vector<std::uint8_t> raw(row * side);
    std::mt19937 rng(3);
    for (int y = 0; y < side; ++y) {
        raw[y * row] = static_cast<std::uint8_t>(y % 5);
        for (int x = 0; x < 4 * side; ++x)
            raw[y * row + 1 + x] = static_cast<std::uint8_t>((x / 16 + y / 16) + (rng() & 3));
    }
    std::vector<std::uint8_t> const file =
        png_file({0, 0, 0x10, 0, 0, 0, 0x10, 0, 8, 6, 0, 0, 0}, {}, raw, 6);
    for (auto _ : st) {
        quarvel::PngImage image;
        if (!quarvel::decode_png(file.data(), file.size(), image, nullptr))
            st.SkipWithError("refused");
        benchmark::DoNotOptimize(image.pixels.data());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) *
                         static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(BM_DecodePng4096Rgba)->Unit(benchmark::kMillisecond);

// A Textures folder as start-up reads it (tiles, texts, then sprites): 256
// tiles and 64 sprites of 64 x 64, and beside them in a second folder ten
// decompression bombs, files of about 65 KB whose headers declare 8192 x 8192
// palette pictures (five named as tiles, five as sprites), and in a third
// four files of 512 MiB that are an 8 x 8 palette picture's header and then
// a hole (two named as tiles, two as sprites).
struct TexturesFolders {
    std::filesystem::path root;
    std::string pack;
    std::string with_bombs;
    std::string with_huge;

    TexturesFolders() {
        root = std::filesystem::temp_directory_path() /
               ("quarvel_textures_bench." + std::to_string(::getpid()));
        pack = (root / "pack").string();
        with_bombs = (root / "bombs").string();
        std::filesystem::create_directories(pack);
        std::vector<std::uint32_t> palette(16);
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x111111u);
        std::vector<std::uint8_t> tile(64);
        for (int t = 0; t < 256; ++t) {
            for (int i = 0; i < 64; ++i) tile[i] = static_cast<std::uint8_t>((i + t) & 15);
            (void)quarvel::write_png_indexed(pack + "/" + quarvel::tile_file_name(0x1000u + t),
                                             tile.data(), 8, 8, palette.data(), 16);
        }
        std::vector<std::uint8_t> sprite(64 * 64);
        for (int f = 0; f < 64; ++f) {
            for (int i = 0; i < 64 * 64; ++i)
                sprite[i] = static_cast<std::uint8_t>((i / 64 + f) & 15);
            (void)quarvel::write_png_indexed(pack + "/" + quarvel::sprite_file_name(1, f, 0),
                                             sprite.data(), 64, 64, palette.data(), 16);
        }
        std::filesystem::create_directories(with_bombs);
        std::vector<std::uint8_t> const bomb = bomb_file();
        for (int i = 0; i < 10; ++i) {
            std::string const name =
                i < 5 ? quarvel::tile_file_name(0x2000u + i) : quarvel::sprite_file_name(2, i, 0);
            std::ofstream out(with_bombs + "/" + name, std::ios::binary);
            out.write(reinterpret_cast<char const*>(bomb.data()),
                      static_cast<std::streamsize>(bomb.size()));
        }
        with_huge = (root / "huge").string();
        std::filesystem::create_directories(with_huge);
        std::vector<std::uint8_t> const tile_file =
            png_file({0, 0, 0, 8, 0, 0, 0, 8, 8, 3, 0, 0, 0}, {0, 0, 0, 255, 255, 255},
                     std::vector<std::uint8_t>(9 * 8, 0), 9);
        for (int i = 0; i < 4; ++i) {
            std::string const path =
                with_huge + "/" +
                (i < 2 ? quarvel::tile_file_name(0x3000u + i) : quarvel::sprite_file_name(3, i, 0));
            {
                std::ofstream out(path, std::ios::binary);
                out.write(reinterpret_cast<char const*>(tile_file.data()), 33);
            }
            std::filesystem::resize_file(path, 512u << 20);
        }
    }
    ~TexturesFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    static std::vector<std::uint8_t> bomb_file() {
        int const side = 8192;
        std::vector<std::uint8_t> const raw(static_cast<std::size_t>(side + 1) * side, 0);
        return png_file({0, 0, 0x20, 0, 0, 0, 0x20, 0, 8, 3, 0, 0, 0}, {0, 0, 0, 255, 255, 255},
                        raw, 9);
    }
};

TexturesFolders const& textures_folders() {
    static TexturesFolders const folders;
    return folders;
}

// Arg 0: the pack alone; arg 1: the pack and the ten bombs; arg 2: the pack
// and the four huge files. Run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving to compare them on a busy machine.
void BM_StartUpTexturesFolder(benchmark::State& st) {
    TexturesFolders const& folders = textures_folders();
    std::vector<std::string> list = {folders.pack};
    if (st.range(0) == 1) list.push_back(folders.with_bombs);
    if (st.range(0) == 2) list.push_back(folders.with_huge);
    std::size_t const refused = st.range(0) == 1 ? 10 : st.range(0) == 2 ? 4 : 0;
    int loaded = 0;
    for (auto _ : st) {
        auto replacer = std::make_unique<quarvel::TileReplacer>();
        quarvel::SpritePack sprites;
        std::vector<std::string> warnings;
        loaded = quarvel::load_tile_packs(*replacer, list, &warnings);
        loaded += quarvel::load_text_packs(*replacer, list, &warnings);
        loaded += quarvel::load_sprite_packs(sprites, list, &warnings);
        benchmark::DoNotOptimize(warnings.data());
        if (warnings.size() != refused) st.SkipWithError("unexpected warnings");
    }
    if (loaded != 256 + 64) st.SkipWithError("the pack did not load");
    st.counters["files"] = static_cast<double>(loaded);
}
BENCHMARK(BM_StartUpTexturesFolder)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// One dump pass of 4096 newly seen tiles into a Dump folder that already
// holds their files from an earlier run, as a new run with dumping on meets
// it: a fresh replacer each pass.
void BM_TileDumpPass(benchmark::State& st) {
    std::filesystem::path const root = std::filesystem::temp_directory_path() /
                                       ("quarvel_dump_bench." + std::to_string(::getpid()));
    std::string const folder = (root / "Dump").string();
    std::vector<quarvel::TileReplacer::TileDump> dumps(static_cast<std::size_t>(st.range(0)));
    for (std::size_t t = 0; t < dumps.size(); ++t) {
        dumps[t].key = 0x100000u + t;
        for (int i = 0; i < 64; ++i) dumps[t].pixels[i] = static_cast<std::uint8_t>((i + t) & 15);
        for (int c = 1; c < 16; ++c)
            dumps[t].colours[c] = 0xFF000000u | static_cast<std::uint32_t>(c * 0x111111);
    }
    int written = 0;
    for (auto _ : st) {
        auto replacer = std::make_unique<quarvel::TileReplacer>();
        replacer->dumps = dumps;
        written = quarvel::write_tile_dumps(*replacer, folder);
        benchmark::DoNotOptimize(written);
    }
    if (written != st.range(0)) st.SkipWithError("a dump was not written");
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * st.range(0));
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_TileDumpPass)->Arg(4096)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
