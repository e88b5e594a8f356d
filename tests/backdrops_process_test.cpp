// The program run on the demo image with a zone picture already in its
// cache: a scripted run shows it behind the menu at once, tinted, and a
// plain background shows none. The TIME ATTACK showcase shows its stage's
// picture from the cache, so the shot does not wait on the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/image_io.h"
#include "runtime/rom.h"
#include "tests/support/golden.h"
#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::env_or_empty;
using quarvel::testing::Result;

constexpr auto kLimit = std::chrono::seconds(300);

class BackdropProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("QUARVEL_EXE").empty()) GTEST_SKIP() << "QUARVEL_EXE names no program";
        if (env_or_empty("QUARVEL_DEMO_ROM").empty())
            GTEST_SKIP() << "the demo image is not the supported image in this build";
    }

    // Runs the AWARDS page, which fills the window, for 30 frames with `background`, the zone
    // Dravel's picture (left half green, right half red) already cached.
    Result run(std::string const& name, std::string const& background, std::string const& shot) {
        std::string const rom_path = env_or_empty("QUARVEL_DEMO_ROM");
        quarvel::Rom rom;
        std::string error;
        EXPECT_TRUE(rom.load(rom_path, &error)) << error;
        fs::path const user = dir_.path() / name;
        fs::path const cache = user / "Cache" / "Backdrops" / ("v2-" + rom.sha1.substr(0, 12));
        fs::create_directories(cache);
        fs::create_directories(user / "Config");
        std::vector<std::uint32_t> picture(320 * 224);
        for (int y = 0; y < 224; ++y) {
            for (int x = 0; x < 320; ++x) {
                picture[static_cast<std::size_t>(y * 320 + x)] = x < 160 ? 0xFF20C040 : 0xFFC02020;
            }
        }
        EXPECT_TRUE(quarvel::write_png((cache / "dravel_morning.png").string(), picture.data(), 320,
                                       224, 320));
        quarvel::testing::write_file(user / "Config" / "quarvel.ini",
                                     "[Video]\nMenuBackground = " + background + "\n");
        return quarvel::testing::run_program(
            dir_.path(),
            {rom_path, "--user-dir", user.string(), "--show-achievements", "--autotest", "30",
             "--window-size", "640x360", "--autotest-shot", shot},
            {}, kLimit);
    }

    quarvel::testing::TempDir dir_{"backdrops_process"};
};

TEST_F(BackdropProgram, ACachedZonePictureIsBehindTheMenuFromTheFirstFrame) {
    std::string const shot = (dir_.path() / "dravel.png").string();
    Result const r = run("dravel", "Dravel", shot);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, pixels, &error)) << error;
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 360);
    // Beside the cards at the left and right edges: the picture's green left
    // half and red right half show through the tint.
    std::uint32_t const left = pixels[static_cast<std::size_t>(180 * 640 + 4)];
    std::uint32_t const right = pixels[static_cast<std::size_t>(180 * 640 + 636)];
    EXPECT_GT((left >> 8) & 0xFF, (left >> 16) & 0xFF) << std::hex << left;
    EXPECT_GT((right >> 16) & 0xFF, (right >> 8) & 0xFF) << std::hex << right;
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, "backdrop_awards_dravel",
                                                 width, height, pixels.data()));
}

TEST_F(BackdropProgram, APlainBackgroundShowsNoPicture) {
    std::string const shot = (dir_.path() / "plain.png").string();
    Result const r = run("plain", "Plain", shot);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, pixels, &error)) << error;
    ASSERT_EQ(pixels.size(), 640u * 360u);
    std::uint32_t const left = pixels[static_cast<std::size_t>(180 * 640 + 4)];
    std::uint32_t const right = pixels[static_cast<std::size_t>(180 * 640 + 636)];
    EXPECT_FALSE(((left >> 8) & 0xFF) > ((left >> 16) & 0xFF) + 16 &&
                 ((right >> 16) & 0xFF) > ((right >> 8) & 0xFF) + 16)
        << std::hex << left << " " << right;
}

// The stage the TIME ATTACK page starts by default (place 0, level 1, time 0),
// its picture cached as four quadrants of pure colours that no menu fill uses.
TEST_F(BackdropProgram, TheTimeAttackShowcaseShowsItsStagePicture) {
    std::string const rom_path = env_or_empty("QUARVEL_DEMO_ROM");
    quarvel::Rom rom;
    std::string error;
    ASSERT_TRUE(rom.load(rom_path, &error)) << error;
    fs::path const user = dir_.path() / "showcase";
    fs::path const cache = user / "Cache" / "Backdrops" / ("v2-" + rom.sha1.substr(0, 12));
    fs::create_directories(cache);
    fs::create_directories(user / "Config");
    std::vector<std::uint32_t> picture(320 * 224);
    for (int y = 0; y < 224; ++y) {
        for (int x = 0; x < 320; ++x) {
            std::uint32_t const colour =
                y < 112 ? (x < 160 ? 0xFF0000FF : 0xFFFFFF00) : (x < 160 ? 0xFF00FF00 : 0xFFFF00FF);
            picture[static_cast<std::size_t>(y * 320 + x)] = colour;
        }
    }
    ASSERT_TRUE(quarvel::write_png((cache / "stage_p00_l1_t0.png").string(), picture.data(), 320,
                                   224, 320));
    quarvel::testing::write_file(user / "Config" / "quarvel.ini",
                                 "[Video]\nMenuBackground = Plain\n");
    std::string const shot = (dir_.path() / "showcase.png").string();
    Result const r = quarvel::testing::run_program(
        dir_.path(),
        {rom_path, "--user-dir", user.string(), "--menu", "timeattack", "--autotest", "600",
         "--window-size", "1280x720", "--autotest-shot", shot},
        {}, kLimit);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("autotest: page timeattack"), std::string::npos) << r.err;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(quarvel::testing::read_png(shot, width, height, pixels, &error)) << error;
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 720);
    // Each quadrant's colour covers a good part of the stage card.
    for (std::uint32_t const colour : {0xFF0000FFu, 0xFFFFFF00u, 0xFF00FF00u, 0xFFFF00FFu}) {
        std::size_t count = 0;
        for (std::uint32_t const p : pixels) {
            if ((p & 0xFFFFFF) == (colour & 0xFFFFFF)) ++count;
        }
        EXPECT_GT(count, 5000u) << std::hex << colour;
    }
    EXPECT_TRUE(quarvel::testing::matches_golden(QUARVEL_GOLDEN_DIR, "showcase_time_attack", width,
                                                 height, pixels.data()));
}

}  // namespace
