// The mods seen from outside: the built program runs the demo image headless
// with a mods folder holding a pack with a recoloured tile from the demo's
// own dump, a touch image and a patch; the log and the screenshot show each.
// It runs headless on the drivers the other process tests use.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/image_io.h"
#include "tests/support/golden.h"
#include "tests/support/planted_links.h"
#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::env_or_empty;
using quarvel::testing::Result;
using quarvel::testing::run_program;
using quarvel::testing::write_file;

constexpr auto kLimit = std::chrono::seconds(300);
constexpr char kSettings[] = "[Video]\nWidescreen = false\nSmoothStart = false\n";
constexpr char kSize[] = "320x224";

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// A 2 x 2 picture as a 24-bit BMP file: the headers, then two padded rows.
std::string bmp_file() {
    auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    std::string f = "BM";
    le(f, 14 + 40 + 16, 4);
    le(f, 0, 4);
    le(f, 14 + 40, 4);
    le(f, 40, 4);
    le(f, 2, 4);
    le(f, 2, 4);
    le(f, 1, 2);
    le(f, 24, 2);
    for (int i = 0; i < 6; ++i) le(f, 0, 4);  // no compression, sizes and colour counts
    for (int row = 0; row < 2; ++row) {
        le(f, 0x3366CC, 3);
        le(f, 0xCC6633, 3);
        le(f, 0, 2);
    }
    return f;
}

// The RIFF header, a format chunk of PCM at `rate` and the header of a data
// chunk of `data_bytes`.
std::string wav_head(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits,
                     std::uint32_t data_bytes) {
    auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    std::string f = "RIFF";
    le(f, 0, 4);
    f += "WAVEfmt ";
    le(f, 16, 4);
    le(f, 1, 2);
    le(f, channels, 2);
    le(f, rate, 4);
    le(f, rate * channels * bits / 8, 4);
    le(f, channels * bits / 8, 2);
    le(f, bits, 2);
    f += "data";
    le(f, data_bytes, 4);
    return f;
}

// `head`, then zero bytes up to `size`: a hole in the file.
void write_holed_file(fs::path const& path, std::string const& head, std::uintmax_t size) {
    write_file(path, head);
    fs::resize_file(path, size);
}

class ModsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
        if (demo_rom().empty())
            GTEST_SKIP() << "the demo image is not the supported image in this build";
    }

    static std::string demo_rom() { return env_or_empty("QUARVEL_DEMO_ROM"); }

    // Runs the demo image with a fresh user folder named `name`, whose
    // settings file holds `settings`.
    Result run(std::string const& name, std::vector<std::string> const& options,
               std::string const& settings) {
        fs::path const user = dir_.path() / name;
        fs::create_directories(user / "Config");
        write_file(user / "Config" / "quarvel.ini", settings);
        std::vector<std::string> args = {demo_rom(), "--user-dir", user.string()};
        args.insert(args.end(), options.begin(), options.end());
        return run_program(dir_.path(), args, {}, kLimit);
    }

    static void expect_finished(Result const& r) {
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "[I][app] autotest: picture hash ")) << r.err;
    }

    // A scripted run of 120 frames past the front page, with its screenshot.
    Result shot_run(std::string const& name, fs::path const& mods, std::string const& settings,
                    fs::path const& shot) {
        return run(name,
                   {"--autotest", "120", "--autotest-shot", shot.string(), "--window-size", kSize,
                    "--keys", "1:Escape", "--mods-dir", mods.string()},
                   settings);
    }

    quarvel::testing::TempDir dir_{"mods_process"};
};

TEST_F(ModsProgram, APackRecolouringADumpedTileShowsInThePicture) {
    // First the demo's own dump, taken with dumping on.
    fs::path const dumping = dir_.path() / "dumping";
    Result const dumped =
        shot_run("dump", dumping, std::string(kSettings) + "[Mods]\nDumpGraphics = true\n",
                 dir_.path() / "plain.png");
    expect_finished(dumped);
    ASSERT_TRUE(contains(dumped.err, "[I][tiles] ")) << dumped.err;
    std::vector<fs::path> tiles;
    for (auto const& entry : fs::directory_iterator(dumping / "Textures/Dump")) {
        std::string const name = entry.path().filename().string();
        if (name.starts_with("md_") && name.ends_with(".png")) tiles.push_back(entry.path());
    }
    std::sort(tiles.begin(), tiles.end());
    ASSERT_FALSE(tiles.empty());

    // The first dumped tile with pixels of more than one index, each
    // non-zero index moved to another colour of its line.
    fs::path const mods = dir_.path() / "Mods";
    fs::path const pack = mods / "recolour";
    fs::create_directories(pack / "Textures");
    fs::create_directories(pack / "Touch");
    fs::create_directories(pack / "Patches");
    write_file(pack / "mod.ini", "name = Recolour\nversion = 2\n");
    bool written = false;
    for (fs::path const& tile : tiles) {
        quarvel::PngImage image;
        std::string error;
        ASSERT_TRUE(quarvel::read_png(tile.string(), image, &error)) << error;
        ASSERT_TRUE(image.indexed);
        bool const varied = std::any_of(image.indices.begin(), image.indices.end(),
                                        [&](std::uint8_t i) { return i != image.indices[0]; });
        if (!varied) continue;
        for (std::uint8_t& i : image.indices)
            if (i != 0) i = static_cast<std::uint8_t>(i % 15 + 1);
        ASSERT_TRUE(quarvel::write_png_indexed((pack / "Textures" / tile.filename()).string(),
                                               image.indices.data(), 8, 8, image.palette.data(),
                                               static_cast<int>(image.palette.size())));
        written = true;
        break;
    }
    ASSERT_TRUE(written);
    // A touch image, and a patch of one byte of the header's overseas name,
    // which lies outside the checksum.
    write_file(pack / "Touch/dpad.bmp", bmp_file());
    write_file(pack / "Patches/one.ips", std::string("PATCH\x00\x01\x50\x00\x01~EOF", 14));

    fs::path const shot = dir_.path() / "recoloured.png";
    Result const r = shot_run("recoloured", mods, kSettings, shot);
    expect_finished(r);
    for (char const* line : {
             "[I][mods] [on]  Recolour 2 (recolour)",
             "[I][tiles] 1 tile replacement(s) from 1 folder(s)",
             "[I][touch] 1 touch control image(s) from 1 folder(s)",
             "[I][patch] 1 patch(es) applied: 1 changed range(s), patched ROM sha1 ",
             "[W][menu] the game's font: no font at its address (a different ROM?); the menu "
             "keeps the pixel face",
             "[W][menu] the game's Vastel ring: no ring bank at its address (a different ROM?); "
             "the menu keeps the drawn ring",
         }) {
        EXPECT_TRUE(contains(r.err, line)) << line << "\n" << r.err;
    }
    EXPECT_TRUE(contains(r.err, "[I][app] mods folder: " + mods.string() + "/")) << r.err;

    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> plain;
    std::vector<std::uint32_t> recoloured;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(dir_.path() / "plain.png", width, height, plain, &error))
        << error;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, recoloured, &error)) << error;
    EXPECT_NE(plain, recoloured);  // the tile is on screen
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, "mods_recoloured_tile", width,
                                                 height, recoloured.data()));
}

TEST_F(ModsProgram, TheMachineRunsThePatchedImage) {
    fs::path const plain_mods = dir_.path() / "PlainMods";
    fs::path const plain_shot = dir_.path() / "unpatched.png";
    expect_finished(shot_run("unpatched", plain_mods, kSettings, plain_shot));
    // The demo's "BALL" at 0x0A39 becomes "WALL" on screen; the header
    // checksum is brought up to date as well.
    fs::path const mods = dir_.path() / "PatchMods";
    fs::create_directories(mods / "Patches");
    write_file(mods / "Patches/wall.ips", std::string("PATCH\x00\x0A\x39\x00\x01WEOF", 14));
    fs::path const shot = dir_.path() / "patched.png";
    Result const r = shot_run("patched", mods, kSettings, shot);
    expect_finished(r);
    EXPECT_TRUE(contains(r.err, "[I][patch] applied " + (mods / "Patches/wall.ips").string()))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "[I][patch] 1 patch(es) applied: 2 changed range(s), patched ROM "
                         "sha1 "))
        << r.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> before;
    std::vector<std::uint32_t> after;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(plain_shot, width, height, before, &error)) << error;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, after, &error)) << error;
    ASSERT_EQ(before.size(), after.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i] ? 1 : 0;
    // One letter of the text line, nothing else of the picture.
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, 8u * 8u * 4u);
}

// A mod pack unpacked into the mods folder may hold links where the dumps
// go, and an old README behind a link: with dumping on, every dump replaces
// the link at its name, and nothing they name is written or made.
TEST_F(ModsProgram, DumpsReplaceLinksInTheModsFolderAndNeverWriteThroughThem) {
    std::string const settings = std::string(kSettings) + "[Mods]\nDumpGraphics = true\n";
    fs::path const mods = dir_.path() / "Mods";
    expect_finished(shot_run("first", mods, settings, dir_.path() / "first.png"));
    // Every file the run dumped becomes a link to a victim, or to nothing.
    std::vector<std::string> names;
    for (auto const& entry : fs::recursive_directory_iterator(mods / "Textures/Dump")) {
        if (entry.is_regular_file())
            names.push_back(fs::relative(entry.path(), mods / "Textures/Dump").string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 2u);
    fs::path const victims = dir_.path() / "victims";
    quarvel::testing::plant_links(mods / "Textures/Dump", victims, names);
    std::string const old_readme = "Mega Drive tile replacements: put\nmd_ files here\n";
    write_file(victims / "notes.txt", old_readme);
    fs::remove(mods / "Textures/README.txt");
    fs::create_symlink(victims / "notes.txt", mods / "Textures/README.txt");

    // The same run again dumps the same files.
    Result const r = shot_run("second", mods, settings, dir_.path() / "second.png");
    expect_finished(r);
    EXPECT_EQ(quarvel::testing::planted_links_kept(mods / "Textures/Dump", victims, names), "")
        << r.err;
    EXPECT_EQ(quarvel::testing::read_file(victims / "notes.txt"), old_readme);
    EXPECT_FALSE(fs::is_symlink(mods / "Textures/README.txt"));
    for (auto const& entry : fs::recursive_directory_iterator(mods / "Textures")) {
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    }
}

TEST_F(ModsProgram, WavFilesThatWouldNotDecodeAreRefusedByTheScan) {
    // A data chunk of one frame followed by 4,096 empty chunks (4,098 headers),
    // 511 MiB of audio at 44.1 kHz (50 minutes, a hole in the file), and one
    // frame at 96 kHz, which decodes to no frame at the output rate.
    fs::path const mods = dir_.path() / "WavMods";
    fs::path const music = mods / "Music";
    fs::path const samples = mods / "Samples";
    fs::create_directories(music);
    fs::create_directories(samples);
    std::string const one_frame = wav_head(44100, 2, 16, 4) + std::string(4, '\x01');
    write_holed_file(music / "05.wav", one_frame, one_frame.size() + 8 * 4096);
    write_holed_file(music / "06.wav", wav_head(44100, 2, 16, (511u << 20) - 44), 511ull << 20);
    write_file(music / "07.wav", wav_head(96000, 2, 16, 4) + std::string(4, '\x01'));
    write_holed_file(samples / "0a.wav", one_frame, one_frame.size() + 8 * 4096);

    Result const r = run("wav", {"--autotest", "30", "--mods-dir", mods.string()}, kSettings);
    expect_finished(r);
    std::string const too_many = "file has too many chunks to be a supported WAV (at most 4096)";
    for (std::string const& line : {
             "[W][music] not using " + (music / "05.wav").string() + ": " + too_many,
             "[W][music] not using " + (music / "06.wav").string() +
                 ": it would decode to more than 30 minutes of audio",
             "[W][music] not using " + (music / "07.wav").string() + ": no audio data",
             "[W][samples] cannot use " + (samples / "0a.wav").string() + ": " + too_many,
         }) {
        EXPECT_TRUE(contains(r.err, line + "\n")) << line << "\n" << r.err;
    }
    EXPECT_FALSE(contains(r.err, "piece(s) of music replaced")) << r.err;
}

TEST_F(ModsProgram, HugeReplacementsAreRefusedByTheirHeaderUnread) {
    // Files of 512 MiB that are a dumped tile's header and then a hole, as a
    // few hundred bytes of a mod archive unpack, named as a tile and a sprite.
    std::vector<std::uint8_t> const indices(64, 1);
    std::uint32_t const palette[2] = {0, 0xFFFFFFFF};
    fs::path const tile = dir_.path() / "tile.png";
    ASSERT_TRUE(quarvel::write_png_indexed(tile.string(), indices.data(), 8, 8, palette, 2));
    std::string const head = quarvel::testing::read_file(tile).substr(0, 33);
    fs::path const mods = dir_.path() / "HugeMods";
    fs::create_directories(mods / "Textures");
    for (char const* name : {"md_00000000000000aa.png", "32x_01_02.png"})
        quarvel::testing::write_sparse_file(mods / "Textures" / name, 512u << 20, head);
    Result const r = run("huge", {"--autotest", "30", "--mods-dir", mods.string()}, kSettings);
    expect_finished(r);
    for (char const* line : {
             "[W][tiles] md_00000000000000aa.png: file is far larger than its picture needs",
             "[W][sprites] 32x_01_02.png: file is far larger than its picture needs",
         }) {
        EXPECT_TRUE(contains(r.err, line)) << line << "\n" << r.err;
    }
}

TEST_F(ModsProgram, AScriptedRunWithoutAModsFolderLeavesModsOff) {
    Result const r = run("off", {"--autotest", "30"}, kSettings);
    expect_finished(r);
    fs::path const user = dir_.path() / "off";
    EXPECT_FALSE(fs::exists(user / "Mods")) << r.err;
    EXPECT_FALSE(contains(r.err, "[mods]")) << r.err;
    EXPECT_FALSE(contains(r.err, "[patch]")) << r.err;
    EXPECT_FALSE(contains(r.err, "mods folder:")) << r.err;
}

}  // namespace
