// Both command-line passes, the ROM path scan, the first window's size, the
// input recording file, and the README's tables of options and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/command_line.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/shell_keys.h"
#include "runtime/config.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "runtime/stage_select.h"

namespace {

using quarvel::App;
using quarvel::StartOptions;
using Args = std::vector<std::string>;

// Puts a program name in front, as in argv, because the passes begin reading after the first
// argument.
Args command(std::initializer_list<char const*> rest) {
    Args args{"quarvel"};
    for (char const* a : rest) args.emplace_back(a);
    return args;
}

// An empty expected string means that the option was not taken.
struct FirstPassCase {
    char const* name;
    Args args;
    char const* user_dir;
    char const* install;
};

TEST(FirstPass, TakesOnlyTheUserFolderAndTheInstallFile) {
    // This pass knows only its two options. It does not know that --autotest takes a value, so a
    // --user-dir right after it is still read. In turn --install swallows "--user-dir" as its file
    // name, which leaves "u" as a plain argument and the user folder empty.
    std::vector<FirstPassCase> const cases = {
        {"user folder", command({"--user-dir", "u"}), "u", ""},
        {"install file", command({"--install", "f.32x"}), "", "f.32x"},
        {"both among others", command({"--debug", "--user-dir", "u", "rom.32x", "--install", "f"}),
         "u", "f"},
        {"user folder last has no value", command({"--user-dir"}), "", ""},
        {"a value-less last option stops the pass", command({"--user-dir", "u", "--user-dir"}), "u",
         ""},
        {"install takes the next argument whatever it is",
         command({"--install", "--user-dir", "u"}), "", "--user-dir"},
        {"other options do not take values", command({"--autotest", "--user-dir", "u"}), "u", ""},
        {"the program name is not an option", Args{"--user-dir", "x"}, "", ""},
    };
    for (FirstPassCase const& c : cases) {
        // Each case begins with new options, so a value left by the case before cannot make it
        // pass.
        StartOptions options;
        quarvel::read_first_pass(c.args, options);
        EXPECT_EQ(options.user_dir, c.user_dir) << c.name;
        EXPECT_EQ(options.install_file, c.install) << c.name;
    }
}

// The check gets both the App and the StartOptions, because some options end up in one and some in
// the other.
struct SecondPassCase {
    char const* name;
    Args args;
    std::function<bool(App const&, StartOptions const&)> holds;
};

TEST(SecondPass, PutsEveryOptionIntoItsMemberOrSetting) {
    using quarvel::AspectMode;
    using quarvel::WindowMode;
    // An option that takes a value uses up the next argument even when it refuses it: in
    // "--window-size --debug" the overlay stays off. The same holds for --user-dir, which this
    // pass skips together with its value. --install is treated as an unknown argument instead, so
    // a --debug after it does take effect.
    std::vector<SecondPassCase> const cases = {
        {"--interp", command({"--interp"}), [](App const&, StartOptions const& o) { return o.interp; }},
        {"--fullscreen", command({"--fullscreen"}),
         [](App const& a, StartOptions const&) { return a.config.video_window_mode == WindowMode::Fullscreen; }},
        {"--borderless", command({"--borderless"}),
         [](App const& a, StartOptions const&) { return a.config.video_window_mode == WindowMode::Borderless; }},
        {"the last window mode wins", command({"--fullscreen", "--windowed"}),
         [](App const& a, StartOptions const&) { return a.config.video_window_mode == WindowMode::Windowed; }},
        {"--aspect 16:9", command({"--aspect", "16:9"}),
         [](App const& a, StartOptions const&) { return a.config.video_viewport.aspect == AspectMode::Ratio16x9; }},
        {"--aspect 2.5 is custom", command({"--aspect", "2.5"}),
         [](App const& a, StartOptions const&) {
             // The exact comparison is sound because 2.5 has an exact binary form.
             return a.config.video_viewport.aspect == AspectMode::Custom && a.config.video_viewport.custom_aspect == 2.5;
         }},
        {"--aspect refused leaves the setting", command({"--aspect", "wide"}),
         [](App const& a, StartOptions const&) { return a.config.video_viewport.aspect == AspectMode::Auto; }},
        {"--no-widescreen", command({"--no-widescreen"}),
         [](App const& a, StartOptions const&) { return !a.config.video_widescreen; }},
        {"--touch", command({"--touch"}),
         [](App const& a, StartOptions const&) { return a.config.input_touch_controls == 1; }},
        {"--debug", command({"--debug"}), [](App const& a, StartOptions const&) { return a.config.debug_overlay; }},
        {"--show-fps", command({"--show-fps"}),
         [](App const& a, StartOptions const&) { return a.config.video_show_fps; }},
        {"--no-show-fps after --show-fps", command({"--show-fps", "--no-show-fps"}),
         [](App const& a, StartOptions const&) { return !a.config.video_show_fps; }},
        {"--autotest 600", command({"--autotest", "600"}),
         [](App const& a, StartOptions const&) { return a.autotest_frames == 600; }},
        {"--autotest reads digits as far as they go", command({"--autotest", "12abc"}),
         [](App const& a, StartOptions const&) { return a.autotest_frames == 12; }},
        {"--autotest without digits is 0", command({"--autotest", "abc"}),
         [](App const& a, StartOptions const&) { return a.autotest_frames == 0; }},
        {"--autotest as the last argument is ignored", command({"--autotest"}),
         [](App const& a, StartOptions const&) { return a.autotest_frames == 0; }},
        {"--autotest-shot", command({"--autotest-shot", "end.png"}),
         [](App const& a, StartOptions const&) { return a.autotest_shot == "end.png"; }},
        {"--mods-dir", command({"--mods-dir", "mods"}),
         [](App const& a, StartOptions const&) { return a.mods_dir == "mods"; }},
        {"--latest-version", command({"--latest-version", "v9.9.9"}),
         [](App const& a, StartOptions const&) { return a.latest_version_arg == "v9.9.9"; }},
        {"--menu", command({"--menu", "video"}),
         [](App const&, StartOptions const& o) { return o.menu_page == "video"; }},
        {"--show-achievements", command({"--show-achievements"}),
         [](App const&, StartOptions const& o) { return o.menu_page == "awards"; }},
        {"--menu-size", command({"--menu-size", "extra-large"}),
         [](App const& a, StartOptions const&) { return a.config.video_menu_size == 2; }},
        {"--menu-size unknown is Auto", command({"--menu-size", "1.5"}),
         [](App const& a, StartOptions const&) { return a.config.video_menu_size == -1; }},
        {"--record-input", command({"--record-input", "run.txt"}),
         [](App const& a, StartOptions const&) { return a.record_path == "run.txt"; }},
        {"--netplay-host takes the leading integer", command({"--netplay-host", "7000x"}),
         [](App const& a, StartOptions const&) { return a.netplay_host_port == 7000; }},
        {"--netplay-host without digits is 0", command({"--netplay-host", "port"}),
         [](App const& a, StartOptions const&) { return a.netplay_host_port == 0; }},
        {"--netplay-join", command({"--netplay-join", "host:7845"}),
         [](App const& a, StartOptions const&) { return a.netplay_join == "host:7845"; }},
        {"--log-timing", command({"--log-timing"}), [](App const& a, StartOptions const&) { return a.log_timing; }},
        {"--window-size", command({"--window-size", "800x600"}),
         [](App const& a, StartOptions const&) {
             // The size is kept as text under two raw pairs, which initial_window_size later turns
             // into numbers. If a pair were missing, at() would throw and the test would fail.
             return a.config.raw_pairs.at("cli.w") == "800" && a.config.raw_pairs.at("cli.h") == "600";
         }},
        {"--window-size without a height is refused", command({"--window-size", "800"}),
         [](App const& a, StartOptions const&) { return a.config.raw_pairs.count("cli.w") == 0; }},
        {"--window-size needs the x right after the width", command({"--window-size", "800 x600"}),
         [](App const& a, StartOptions const&) { return a.config.raw_pairs.count("cli.w") == 0; }},
        {"--stage with frame 0 starts at frame 1", command({"--stage", "0:0:1:0:2:7:0"}),
         [](App const& a, StartOptions const&) {
             // The fields are frame, place, level, time, leader, partner and second player. Frame
             // 0 is raised to 1, since a stage_frame of 0 is also what a refused --stage leaves
             // behind.
             auto const& r = a.stage_request;
             return a.stage_frame == 1 && r.place == 0 && r.level == 1 && r.time == 0 && r.leader == 2 &&
                    r.partner == 7 && !r.second_player;
         }},
        {"--stage with every field", command({"--stage", "500:3:2:1:4:5:9"}),
         [](App const& a, StartOptions const&) {
             auto const& r = a.stage_request;
             // The last field counts as a yes or no: 9 turns the second player on just as 1 would.
             return a.stage_frame == 500 && r.place == 3 && r.level == 2 && r.time == 1 && r.leader == 4 &&
                    r.partner == 5 && r.second_player;
         }},
        {"--stage with six numbers is refused", command({"--stage", "500:3:2:1:4:5"}),
         [](App const& a, StartOptions const&) { return a.stage_frame == 0 && a.stage_request.place == 0; }},
        {"--rewind-hold", command({"--rewind-hold", "300:20"}),
         [](App const& a, StartOptions const&) {
             // Only the request is stored here: the frame and the number of passes, with started
             // still false.
             return a.rewind_hold.frame == 300 && a.rewind_hold.passes_left == 20 && !a.rewind_hold.started;
         }},
        {"--rewind-hold without passes is refused", command({"--rewind-hold", "300"}),
         [](App const& a, StartOptions const&) { return a.rewind_hold.frame == 0 && a.rewind_hold.passes_left == 0; }},
        {"--press with the default count", command({"--press", "120:a+b"}),
         [](App const& a, StartOptions const&) {
             // Button names joined by + become one pad word with their bits set together. Without
             // a third field the press lasts 4 frames.
             return a.presses.size() == 1 && a.presses[0].frame == 120 && a.presses[0].duration == 4 &&
                    a.presses[0].pad == (quarvel::kPadA | quarvel::kPadB);
         }},
        {"--press with a count", command({"--press", "120:start:1"}),
         [](App const& a, StartOptions const&) {
             return a.presses.size() == 1 && a.presses[0].frame == 120 && a.presses[0].duration == 1 &&
                    a.presses[0].pad == quarvel::kPadStart;
         }},
        {"--press ignores unknown button names", command({"--press", "5:a+jump", "--press", "9:mode"}),
         [](App const& a, StartOptions const&) {
             // An unknown button is left out and the rest of the press stays. Repeating the option
             // adds another press instead of replacing the first, so two entries are expected in
             // order.
             return a.presses.size() == 2 && a.presses[0].pad == quarvel::kPadA &&
                    a.presses[1].pad == quarvel::kPadMode && a.presses[1].frame == 9;
         }},
        {"--hold", command({"--hold", "300:right:60"}),
         [](App const& a, StartOptions const&) {
             return a.holds.size() == 1 && a.holds[0].frame == 300 && a.holds[0].pad == quarvel::kPadRight &&
                    a.holds[0].frames_left == 60 && !a.holds[0].started;
         }},
        {"--shots splits at the first colon", command({"--shots", "60:a.png,120:c:/b.png,junk"}),
         [](App const& a, StartOptions const&) {
             // Splitting at the first colon keeps the one in "c:/b.png" inside the path. An entry
             // without a colon, such as "junk", is dropped and the others stay.
             return a.shots.size() == 2 && a.shots[0].frame == 60 && a.shots[0].path == "a.png" &&
                    a.shots[1].frame == 120 && a.shots[1].path == "c:/b.png" && !a.shots[1].taken;
         }},
        {"--keys", command({"--keys", "100:F12,200:Escape,300"}),
         [](App const& a, StartOptions const&) {
             // The key names are those of SDL, stored as keycodes. The entry "300" names no key
             // and gives no scripted key.
             return a.scripted_keys.size() == 2 && a.scripted_keys[0].frame == 100 &&
                    a.scripted_keys[0].keycode == SDLK_F12 && a.scripted_keys[1].frame == 200 &&
                    a.scripted_keys[1].keycode == SDLK_ESCAPE && !a.scripted_keys[1].sent;
         }},
        {"a refused value is still taken as the value", command({"--window-size", "--debug"}),
         [](App const& a, StartOptions const&) { return !a.config.debug_overlay && a.config.raw_pairs.empty(); }},
        {"--user-dir is passed over with its value", command({"--user-dir", "--debug"}),
         [](App const& a, StartOptions const&) { return !a.config.debug_overlay; }},
        {"--install is not the second pass's", command({"--install", "--debug"}),
         [](App const& a, StartOptions const&) { return a.config.debug_overlay; }},
        {"unknown arguments and the ROM path are passed over", command({"--bogus", "game.32x", "-x", "--touch"}),
         [](App const& a, StartOptions const&) { return a.config.input_touch_controls == 1; }},
    };
    for (SecondPassCase const& c : cases) {
        // A new App for each case keeps settings and lists from carrying over to the next one.
        auto app = std::make_unique<App>();
        StartOptions options;
        quarvel::read_second_pass(*app, c.args, options);
        EXPECT_TRUE(c.holds(*app, options)) << c.name;
    }
}

TEST(SecondPass, UnknownKeyNameIsReportedAndDropped) {
    auto app = std::make_unique<App>();
    StartOptions options;
    ::testing::internal::CaptureStderr();
    quarvel::read_second_pass(*app, command({"--keys", "100:NoSuchKey,150:Return"}), options);
    std::string const err = ::testing::internal::GetCapturedStderr();
    // Compared in full, so the pass may write nothing else to stderr for these arguments.
    EXPECT_EQ(err, "--keys: unknown key 'NoSuchKey'\n");
    // The bad entry is dropped alone; the one after it in the same list is still read. This stops
    // the test before an empty list is indexed.
    ASSERT_EQ(app->scripted_keys.size(), 1u);
    EXPECT_EQ(app->scripted_keys[0].frame, 150u);
    EXPECT_EQ(app->scripted_keys[0].keycode, SDLK_RETURN);
}

TEST(SecondPass, LeavesSettingsAloneWithoutOptions) {
    auto app = std::make_unique<App>();
    // A copy of the whole Config is compared, which also covers settings that no case in the table
    // above looks at.
    quarvel::Config const before = app->config;
    StartOptions options;
    quarvel::read_second_pass(*app, command({}), options);
    EXPECT_TRUE(app->config == before);
    EXPECT_TRUE(app->presses.empty());
    EXPECT_EQ(app->autotest_frames, 0u);
}

// An empty path is the expected answer when no argument qualifies.
struct RomPathCase {
    char const* name;
    Args args;
    char const* path;
};

TEST(RomPath, IsTheFirstLongArgumentThatIsNoOptionValue) {
    // The path must have more than four characters: "abcd" is passed over and "abcde" is taken.
    // Options are skipped whatever their length, and so is the value after an option known to take
    // one, which keeps "run.txt" after --record-input from being taken for the ROM.
    std::vector<RomPathCase> const cases = {
        {"before an option", command({"game.32x", "--autotest", "600"}), "game.32x"},
        {"after a valued option", command({"--autotest", "6000", "roms/x.md"}), "roms/x.md"},
        {"too short", command({"--menu-size", "1.5", "abcd"}), ""},
        {"after a flag", command({"--debug", "image.bin"}), "image.bin"},
        {"a short unknown option skips nothing", command({"-x", "abcde"}), "abcde"},
        {"the first of two", command({"first.32x", "second.32x"}), "first.32x"},
        {"option values are never the path",
         command({"--record-input", "run.txt", "--shots", "60:a.png"}), ""},
        {"none", command({}), ""},
    };
    for (RomPathCase const& c : cases)
        EXPECT_EQ(quarvel::rom_path_argument(c.args), c.path) << c.name;
}

TEST(RomPath, OptionsWithValues) {
    // If an option with a value were missing from the program's list, the path scan could take its
    // value for the ROM path.
    for (char const* name :
         {"--aspect", "--autotest", "--autotest-shot", "--window-size", "--press", "--user-dir",
          "--install", "--menu", "--keys", "--shots", "--hold", "--record-input", "--mods-dir",
          "--stage", "--rewind-hold", "--netplay-host", "--netplay-join", "--menu-size",
          "--latest-version"}) {
        EXPECT_TRUE(quarvel::option_takes_value(name)) << name;
    }
    // The whole name has to match, so "--autotest=5" is not --autotest, and a lone dash is no
    // option with a value.
    for (char const* name :
         {"--interp", "--debug", "--show-achievements", "--log-timing", "--autotest=5", "-"}) {
        EXPECT_FALSE(quarvel::option_takes_value(name)) << name;
    }
}

// Without a usable size on the command line the height is 224 lines times the scale, and the width
// is four thirds of that, rounded to nearest.
TEST(WindowSize, FollowsTheScaleOrTheCommandLine) {
    struct Case {
        char const* name;
        int scale;
        char const* w;  // null: no raw pair
        char const* h;
        int width;
        int height;
    };
    // Scale 1 gives 224 * 4 / 3 = 298.67, so 299, and scale 2 gives 597.33, so 597. A command-line
    // size counts only when both sides are positive: "800" by "-600" falls back to the scale as a
    // whole instead of keeping the good width.
    Case const cases[] = {
        {"scale 3", 3, nullptr, nullptr, 896, 672},
        {"scale 1 rounds to nearest", 1, nullptr, nullptr, 299, 224},
        {"scale 2 rounds to nearest", 2, nullptr, nullptr, 597, 448},
        {"command line wins over the scale", 3, "800", "600", 800, 600},
        {"leading digits only", 3, "1280px", "720", 1280, 720},
        // A side that is not positive (a hand-edited [cli] section) is no
        // size: the scale gives the window.
        {"no digits is no width", 3, "wide", "720", 896, 672},
        {"a width of 0", 3, "0", "600", 896, 672},
        {"a negative height", 2, "800", "-600", 597, 448},
        {"both negative", 1, "-800", "-600", 299, 224},
        {"no height pair", 3, "800", nullptr, 896, 672},
        {"a height of 1 is a size", 3, "1", "1", 1, 1},
    };
    for (Case const& c : cases) {
        quarvel::Config config;
        config.video_window_scale = c.scale;
        // A null side writes no pair, which is how the case without a height leaves "cli.h" out of
        // the settings.
        if (c.w != nullptr) config.raw_pairs["cli.w"] = c.w;
        if (c.h != nullptr) config.raw_pairs["cli.h"] = c.h;
        auto const [w, h] = quarvel::initial_window_size(config);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

TEST(WindowSize, IsNeverLargerThanTheLargestDisplay) {
    using quarvel::DisplaySize;
    struct Case {
        char const* name;
        int scale;
        char const* w;  // null: no raw pair
        char const* h;
        DisplaySize display;  // 0 by 0: none known
        int width;
        int height;
    };
    // The largest whole scale that fits is taken. On 1920 x 1080 that is 4, as 4 * 224 = 896 fits
    // and 5 * 224 = 1120 does not; the width is 1194.67, rounded to 1195, so a display of 1194
    // columns has to go down to scale 3. Scale 9586981 is the first whose height, 2147483744, is
    // past the largest int. Command-line sides are cut one by one: 100000 by 900 becomes 1920 by
    // 900.
    Case const cases[] = {
        // With no display known the bound is 7680 x 4320: 19 x 224 lines.
        {"scale 1000, no display", 1000, nullptr, nullptr, {}, 5675, 4256},
        {"a scale whose height overflows an int", 9'586'981, nullptr, nullptr, {}, 5675, 4256},
        {"the largest scale the settings take", 2'147'483'647, nullptr, nullptr, {}, 5675, 4256},
        {"scale 19 fits the bound", 19, nullptr, nullptr, {}, 5675, 4256},
        {"scale 1000 on a 1920 x 1080 display", 1000, nullptr, nullptr, {1920, 1080}, 1195, 896},
        {"scale 3 fits a 1920 x 1080 display", 3, nullptr, nullptr, {1920, 1080}, 896, 672},
        {"scale 4 just fits", 4, nullptr, nullptr, {1195, 896}, 1195, 896},
        {"one column less takes scale 3", 4, nullptr, nullptr, {1194, 896}, 896, 672},
        {"one line less takes scale 3", 4, nullptr, nullptr, {1195, 895}, 896, 672},
        {"a display smaller than scale 1", 2, nullptr, nullptr, {200, 150}, 200, 150},
        {"a huge command-line size, no display", 3, "100000", "100000", {}, 7680, 4320},
        {"a huge command-line size on a display", 3, "100000", "900", {1920, 1080}, 1920, 900},
        {"a command-line size that fits", 3, "800", "600", {1920, 1080}, 800, 600},
        {"a command-line size past an int", 3, "99999999999", "720", {1920, 1080}, 1920, 720},
        {"a size of 0 takes the scale that fits", 1000, "0", "0", {1920, 1080}, 1195, 896},
    };
    for (Case const& c : cases) {
        quarvel::Config config;
        config.video_window_scale = c.scale;
        if (c.w != nullptr) {
            // In this table a width never comes without a height, so one check is enough for both.
            config.raw_pairs["cli.w"] = c.w;
            config.raw_pairs["cli.h"] = c.h;
        }
        // Cases without a display use the call with one argument, so they also test the bound that
        // applies when the caller passes no display.
        bool const known = c.display.width > 0;
        auto const [w, h] = known ? quarvel::initial_window_size(config, c.display)
                                  : quarvel::initial_window_size(config);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

// Headless with SDL's dummy driver, and again on an X server's one screen
// of 1280 x 720 (command_line_x11_test).
TEST(WindowSize, TheLargestDisplayComesFromSdl) {
    // Before the video service starts no display is known.
    quarvel::DisplaySize const none = quarvel::largest_display();
    // Zero by zero is the agreed answer for "no display known", and initial_window_size then uses
    // its fixed bound.
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    int count = 0;
    // SDL hands over an allocated list that the caller must free. Only the count is wanted here.
    SDL_free(SDL_GetDisplays(&count));
    // SDL does report a display, even with the dummy driver, so the 0 by 0 expected for that
    // driver below cannot come from an empty list.
    EXPECT_GE(count, 1);
    quarvel::DisplaySize const largest = quarvel::largest_display();
    // The driver name exists only after SDL_Init. It tells the two runs apart: the X server's
    // screen has a known size, the dummy driver's must be ignored.
    if (std::string(SDL_GetCurrentVideoDriver()) == "x11") {
        EXPECT_EQ(largest.width, 1280);
        EXPECT_EQ(largest.height, 720);
    } else {
        // The dummy driver's made-up display is no display to fit.
        EXPECT_EQ(largest.width, 0);
        EXPECT_EQ(largest.height, 0);
    }
    // Stops the video service again, so a later test in the same process starts with no display
    // known, as this one did.
    SDL_Quit();
}

// Joins the two halves: the raw pairs written by the second pass must be the ones
// initial_window_size reads. Scale 2 would give 597 by 448, so 800 by 600 shows that the option
// won.
TEST(WindowSize, ComesFromTheSecondPass) {
    auto app = std::make_unique<App>();
    app->config.video_window_scale = 2;
    StartOptions options;
    quarvel::read_second_pass(*app, command({"--window-size", "800x600"}), options);
    EXPECT_EQ(quarvel::initial_window_size(app->config), std::make_pair(800, 600));
}

// The test framework builds this anew for each test, so each has its own folder and an App with no
// recorded events.
class Recording : public ::testing::Test {
protected:
    quarvel::testing::TempDir dir{"command_line_recording"};
    std::unique_ptr<App> app = std::make_unique<App>();
};

TEST_F(Recording, OfARunWithoutFramesIsTheHeaderAlone) {
    std::string const path = (dir.path() / "empty.txt").string();
    ::testing::internal::CaptureStderr();
    // A result of -1 means that there is none, and the file then has no result line.
    EXPECT_TRUE(quarvel::write_recording(*app, path, -1));
    std::string const err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(quarvel::testing::read_file(path), "quarvel-input 1 frames=0\n");
    // Searched for instead of compared in full, so other messages on stderr do not fail the test.
    EXPECT_NE(err.find("[I][app] session recorded to " + path + " (0 frames)\n"), std::string::npos)
        << err;
}

TEST_F(Recording, HoldsEveryEventAndWordInOrder) {
    quarvel::stage_select::Request request;
    request.place = 3;
    request.level = 2;
    request.time = 1;
    request.leader = 4;
    request.partner = 5;
    request.second_player = true;
    // The fields become one "stage" line in this order: the frame, the six parts of the request
    // with the flag as 1, then 26, 8 and the last flag.
    app->stage_events.push_back({1234, request, 26, 8, true});
    // This earlier frame comes after 1234 on purpose: events are written in the order they were
    // added and are not sorted. Its default request appears as "0 1 0 2 7 0", that is level 1,
    // leader 2 and partner 7.
    app->stage_events.push_back({99, {}, 0, 0, false});
    // The negative number checks that this field is written with its sign.
    app->lobby_events.push_back({10, -2, 3});
    app->tether_events.push_back({11, 1, 2});
    app->title_hold_events.push_back({12, 200});
    // The words are written one per line in capital hex without leading zeros, so 0x00800010
    // becomes 800010. The last word has all 32 bits set and would show a signed or shortened
    // conversion. Their count is the number after "frames=" in the header.
    app->recorded_inputs = {0x0, 0x90, 0x00800010, 0xFFFFFFFF};
    std::string const path = (dir.path() / "run.txt").string();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(quarvel::write_recording(*app, path, 7));
    std::string const err = ::testing::internal::GetCapturedStderr();
    // Fixes the order of the groups: header, result, stage, lobby, tether and title_hold lines,
    // then the input words.
    EXPECT_EQ(quarvel::testing::read_file(path),
              "quarvel-input 1 frames=4\n"
              "result 7\n"
              "stage 1234 3 2 1 4 5 1 26 8 1\n"
              "stage 99 0 1 0 2 7 0 0 0 0\n"
              "lobby 10 -2 3\n"
              "tether 11 1 2\n"
              "title_hold 12 200\n"
              "0\n90\n800010\nFFFFFFFF\n");
    EXPECT_NE(err.find("session recorded to " + path + " (4 frames)"), std::string::npos) << err;
}

TEST_F(Recording, ReplacesAnEarlierFile) {
    std::string const path = (dir.path() / "again.txt").string();
    // The old text is longer than the new recording, so anything left of it would show at the end
    // of the file.
    quarvel::testing::write_file(path, "an older and much longer recording\nwith lines\n");
    app->recorded_inputs = {0x80};
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(quarvel::write_recording(*app, path, 0));
    (void)::testing::internal::GetCapturedStderr();
    // A result of 0 is a real result and gets its line; it must not be treated like -1.
    EXPECT_EQ(quarvel::testing::read_file(path), "quarvel-input 1 frames=1\nresult 0\n80\n");
}

TEST_F(Recording, ThatCannotBeOpenedIsAWarningAndNoFile) {
    // The parent folder does not exist, so the file cannot be created. The call must not create
    // the folder either.
    std::string const path = (dir.path() / "missing" / "run.txt").string();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(quarvel::write_recording(*app, path, -1));
    std::string const err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[W][app] could not write " + path + "\n");
    // Nothing may be left at the path that a later reader could take for a recording.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A write that fails part way, as on a full disk: not reported as recorded,
// and the earlier recording stays whole with no temporary file left.
TEST_F(Recording, ThatFailsWhileWritingIsNotReportedAsRecordedAndKeepsTheOldOne) {
    std::string const path = (dir.path() / "last_run.txt").string();
    std::string const old_text = "quarvel-input 1 frames=1\nresult 0\n80\n";
    quarvel::testing::write_file(path, old_text);
    // At five bytes a word, "1234" and a line feed, this makes about 500000 bytes, far more than
    // the 4096 allowed below. The write is therefore bound to fail after it has begun.
    app->recorded_inputs.assign(100000, 0x1234);
    ::testing::internal::CaptureStderr();
    // Starts as true so that the false expected later must come from the call.
    bool recorded = true;
    {
        // The inner block ends the limit's life as soon as the write is done, before the output is
        // read back and the files are checked.
        quarvel::testing::FileSizeLimit const limit(4096);
        // Without a working limit the write would succeed and the test would say nothing about
        // failures, so it stops here.
        ASSERT_TRUE(limit.ok());
        recorded = quarvel::write_recording(*app, path, -1);
    }
    std::string const err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(recorded);
    EXPECT_EQ(err, "[W][app] could not write " + path + "\n");
    // The old recording can only survive if the new one is written elsewhere and put in its place
    // after it is complete.
    EXPECT_EQ(quarvel::testing::read_file(path), old_text);
    EXPECT_TRUE(quarvel::testing::temporaries_beside(path).empty());
}

// A second program recording to the same file at the same time writes its
// own temporary beside it: this one must neither empty nor take it.
TEST_F(Recording, LeavesAnotherWritersTemporaryAlone) {
    std::string const path = (dir.path() / "run.txt").string();
    // This is the plainest name for a temporary file. The writer has to choose a different one
    // when it is already there, or it would destroy the other program's data.
    std::string const theirs = path + ".tmp";
    quarvel::testing::write_file(theirs, "quarvel-input 1 frames=2\n1\n");
    app->recorded_inputs = {0x80};
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(quarvel::write_recording(*app, path, -1));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(quarvel::testing::read_file(path), "quarvel-input 1 frames=1\n80\n");
    EXPECT_EQ(quarvel::testing::read_file(theirs), "quarvel-input 1 frames=2\n1\n");
    // The other writer's file is the one temporary that remains, so this program's own is gone
    // after a successful write.
    EXPECT_EQ(quarvel::testing::temporaries_beside(path),
              std::vector<std::filesystem::path>{theirs});
}

// The README's options table, by option: true when its row shows a value
// after the name ("`--autotest FRAMES`"), false for a flag ("`--debug`").
// A name given twice is reported through `twice`.
std::map<std::string, bool> readme_options(std::string const& path, std::string& twice) {
    std::map<std::string, bool> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only there, so this tests how the line
        // begins. The name starts at index 3, after the bar, the blank and the backtick.
        if (line.rfind("| `--", 0) != 0) continue;
        std::size_t const close = line.find('`', 3);
        if (close == std::string::npos) continue;
        std::string const cell = line.substr(3, close - 3);
        std::size_t const blank = cell.find(' ');
        // For "--autotest FRAMES" the blank is at 10, which gives the name "--autotest" and true.
        // For "--debug" no blank is found, so the substring takes the whole cell and the value is
        // false.
        std::string const name = cell.substr(0, blank);
        // Noted before the assignment below, which would overwrite the earlier row without a
        // trace.
        if (rows.count(name) != 0) twice += " " + name;
        rows[name] = blank != std::string::npos;
    }
    return rows;
}

TEST(Options, TheReadmeTableHasOneRowForEveryOptionAndNoOther) {
    // Stops early, since with no file to read each option would be reported as missing from the
    // table.
    ASSERT_TRUE(std::filesystem::exists(QUARVEL_README)) << QUARVEL_README;
    std::string twice;
    std::map<std::string, bool> rows = readme_options(QUARVEL_README, twice);
    EXPECT_EQ(twice, "") << "options with more than one row in README.md";
    // Each option that finds its row removes it from the map, so what is left after the loop are
    // rows for options the program does not have. That is how one pass checks both directions.
    for (quarvel::CommandLineOption const& option : quarvel::command_line_options()) {
        std::string const name(option.name);
        auto const row = rows.find(name);
        if (row == rows.end()) {
            ADD_FAILURE() << name << " has no row in README.md's table of options";
            // There is no row to compare or erase, so the steps below must not run for this
            // option.
            continue;
        }
        EXPECT_EQ(row->second, option.takes_value)
            << name
            << (option.takes_value ? " takes a value that its README row does not show"
                                   : " takes no value, but its README row shows one");
        rows.erase(row);
    }
    for (auto const& [name, value] : rows)
        ADD_FAILURE() << "README.md lists " << name << ", which the program does not take";
}

TEST(Options, TheListNamesEachOptionOnceAsThePassesTakeIt) {
    std::vector<std::string_view> names;
    for (quarvel::CommandLineOption const& option : quarvel::command_line_options()) {
        // Counts the name among those already seen, so a second entry for the same option is
        // reported at the entry itself.
        EXPECT_EQ(std::count(names.begin(), names.end(), option.name), 0) << option.name;
        // The list and the function that the path scan uses must agree on which options take a
        // value.
        EXPECT_EQ(quarvel::option_takes_value(option.name), option.takes_value) << option.name;
        names.push_back(option.name);
    }
    EXPECT_FALSE(quarvel::option_takes_value("--no-such-option"));
}

// ---- The README's key table ----

// One row of the table in README.md's "## Keys" section.
struct KeyRow {
    std::string keys;  // the key cell, as the README writes it
    std::string does;  // the action cell
};

// Walks through the lines and collects table rows while the current heading is "## Keys". A line
// that begins with # ends the section, also one for a deeper heading. Tables elsewhere in the
// README are passed over.
std::vector<KeyRow> readme_key_rows(std::istream& in) {
    std::vector<KeyRow> rows;
    std::string line;
    bool in_keys = false;
    while (std::getline(in, line)) {
        if (line.rfind('#', 0) == 0) {
            in_keys = line == "## Keys";
            continue;
        }
        if (!in_keys || line.rfind("| ", 0) != 0) continue;
        // For "| F12 | screenshot |" the separator is found at 5, so the key cell is "F12" and the
        // action starts at 8. The search begins at 2, after the opening bar.
        std::size_t const bar = line.find(" | ", 2);
        if (bar == std::string::npos) continue;
        std::string keys = line.substr(2, bar - 2);
        if (keys == "key") continue;  // the heading
        std::string does = line.substr(bar + 3);
        // Removes the closing bar, so "screenshot |" becomes "screenshot". A row without one keeps
        // its text.
        if (does.size() >= 2 && does.compare(does.size() - 2, 2, " |") == 0)
            does.resize(does.size() - 2);
        rows.push_back({std::move(keys), std::move(does)});
    }
    return rows;
}

// A key the table names, in SDL's terms.
struct NamedKey {
    // Kept unchanged for the failure message, so that a reader can find the name in the README
    // even after it was translated for SDL.
    std::string written;  // as the README writes it
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    bool alt = false;  // written "Alt+..."
};

std::string trimmed(std::string const& text) {
    std::size_t const first = text.find_first_not_of(' ');
    // Text made of blanks alone has to be handled here, because substr with npos as its start
    // would throw.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The keys of one key cell: names apart by ",", "/" or " or ", with the
// README's plain names ("Enter", "Esc", "arrow keys") in SDL's words, words
// that qualify a key ("held", "twice") left out, and every name of a cell
// that begins with "keypad" taken as a keypad key ("keypad 8, 2" is Keypad 8
// and Keypad 2).
std::vector<NamedKey> keys_of_cell(std::string const& written) {
    std::string cell;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Turns " or " and "/" into commas, so that one separator remains for the split below.
        // "F11 or Alt+Enter" becomes "F11,Alt+Enter". The index moves on by 3 and the loop adds
        // the fourth step.
        if (written.compare(i, 4, " or ") == 0) {
            cell += ',';
            i += 3;
        } else {
            cell += written[i] == '/' ? ',' : written[i];
        }
    }
    // Found once for the whole cell and then cut off, so the word also applies to the names after
    // the first comma.
    bool const keypad = cell.rfind("keypad ", 0) == 0;
    if (keypad) cell.erase(0, 7);
    std::vector<NamedKey> keys;
    std::stringstream parts(cell);
    std::string part;
    while (std::getline(parts, part, ',')) {
        std::string name = trimmed(part);
        if (name.empty() || name == "held" || name == "twice") continue;
        if (name == "arrow keys") {
            // One entry for each direction. They share the written name, so a failure for one of
            // them is reported as "arrow keys".
            for (char const* arrow : {"Up", "Down", "Left", "Right"})
                keys.push_back({name, SDL_GetScancodeFromName(arrow), false});
            continue;
        }
        // Stores the name before "Alt+" is cut off, so a report still shows "Alt+Q" while SDL is
        // asked for "Q".
        NamedKey key{name, SDL_SCANCODE_UNKNOWN, false};
        if (name.rfind("Alt+", 0) == 0) {
            key.alt = true;
            name.erase(0, 4);
        }
        // Has to come before the check for "Enter": in a keypad cell that means "Keypad Enter",
        // not the main Return key.
        if (keypad) {
            name = "Keypad " + name;
        } else if (name == "Enter") {
            name = "Return";
        } else if (name == "Esc") {
            name = "Escape";
        }
        // A name SDL does not know gives SDL_SCANCODE_UNKNOWN. The key is added all the same, so
        // that unbound_keys can report the misspelling.
        key.scancode = SDL_GetScancodeFromName(name.c_str());
        keys.push_back(key);
    }
    return keys;
}

// Builds the key-down event SDL would send, as far as the fields set here go. The keycode is
// looked up without modifiers, and Alt is shown by the modifier field alone, as the left Alt key.
SDL_KeyboardEvent press_of(SDL_Scancode scancode, bool alt) {
    SDL_KeyboardEvent event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.scancode = scancode;
    event.key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
    event.mod = alt ? SDL_KMOD_LALT : SDL_KMOD_NONE;
    event.down = true;
    return event;
}

// The settings' default key bindings: both players' pad keys and every
// single key setting, as scancodes.
std::set<SDL_Scancode> default_bindings(quarvel::Config const& defaults) {
    std::set<SDL_Scancode> keys;
    for (auto const* map : {&defaults.input_keys, &defaults.input_keys2}) {
        // The settings hold key names as text, and SDL turns them into scancodes, the form in
        // which the README's keys are compared.
        for (auto const& [button, key] : *map) keys.insert(SDL_GetScancodeFromName(key.c_str()));
    }
    for (std::string const* key : {&defaults.input_fast_forward_key, &defaults.input_rewind_key,
                                   &defaults.input_save_state_key, &defaults.input_load_state_key,
                                   &defaults.input_state_slot_key, &defaults.speedrun_start_key,
                                   &defaults.speedrun_reset_key})
        keys.insert(SDL_GetScancodeFromName(key->c_str()));
    // A setting without a key, or with a name SDL does not know, gives this code. If it stayed,
    // unnamed_keys would ask the README for a key with no name.
    keys.erase(SDL_SCANCODE_UNKNOWN);
    return keys;
}

// Whether a press does something with the menu closed under the defaults:
// a function key or a key setting's action.
bool acts_outside_the_menu(quarvel::Config const& defaults, SDL_Scancode scancode, bool alt) {
    // Asks the program's own key_action, so a new function key is noticed here without a change to
    // the test.
    return quarvel::key_action(defaults, press_of(scancode, alt)) != quarvel::KeyAction::None;
}

// Whether an open menu does something with a key: moves the cursor, changes
// or chooses a row, or leaves the page.
bool menu_acts_on(SDL_Scancode scancode) {
    // Tries the key on a small menu made for this call and looks for a trace of it, so the menu's
    // keys need no list in the test.
    quarvel::Menu menu;
    menu.page = quarvel::Menu::Page::video;
    int changes = 0;
    // Two rows are needed so that the cursor has somewhere to go: with one row, a key that moves
    // it could leave it at 0 and seem to do nothing.
    for (char const* label : {"A", "B"}) {
        quarvel::Menu::Item row;
        row.label = label;
        row.value = [] { return std::string("ON"); };
        // Counts the calls instead of changing a setting. The counter is captured by reference and
        // outlives the menu, which was declared before it but does nothing with it after this
        // function.
        row.change = [&changes](int) { ++changes; };
        menu.items.push_back(row);
    }
    (void)menu.on_key(SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false));
    // Either sign is enough: a row was changed or chosen, the cursor left the first row, or the
    // page is no longer the one that was opened.
    return changes > 0 || menu.cursor != 0 || menu.page != quarvel::Menu::Page::video;
}

// The keys the table names that the program does not take as it says: no
// key SDL knows, or a key that is no default binding, does nothing with the
// menu closed and, in a row about the menu, does nothing with the menu either.
std::vector<std::string> unbound_keys(std::vector<KeyRow> const& rows,
                                      quarvel::Config const& defaults) {
    std::set<SDL_Scancode> const bound = default_bindings(defaults);
    std::vector<std::string> unbound;
    for (KeyRow const& row : rows) {
        // Decided by the word "menu" in the action cell. A key that works only in the menu is
        // accepted in such a row and reported in another.
        bool const about_the_menu = row.does.find("menu") != std::string::npos;
        for (NamedKey const& key : keys_of_cell(row.keys)) {
            // An unknown scancode fails at once. A key with Alt is accepted only when key_action
            // answers to it, since bindings and menu keys are meant without Alt; "Alt+Q" is
            // therefore reported.
            bool const taken = key.scancode != SDL_SCANCODE_UNKNOWN &&
                               (acts_outside_the_menu(defaults, key.scancode, key.alt) ||
                                (!key.alt && (bound.count(key.scancode) != 0 ||
                                              (about_the_menu && menu_acts_on(key.scancode)))));
            if (!taken) unbound.push_back(key.written);
        }
    }
    return unbound;
}

// The SDL names of the keys the program binds by default, or acts on with the
// menu closed, that the table does not name; a key with Alt held is
// "Alt+" and its name.
std::vector<std::string> unnamed_keys(std::vector<KeyRow> const& rows,
                                      quarvel::Config const& defaults) {
    // Alt is part of the entry, so naming Enter in the table does not cover Alt+Enter.
    std::set<std::pair<SDL_Scancode, bool>> named;
    for (KeyRow const& row : rows) {
        for (NamedKey const& key : keys_of_cell(row.keys)) named.insert({key.scancode, key.alt});
    }
    std::set<std::pair<SDL_Scancode, bool>> program;
    for (SDL_Scancode const key : default_bindings(defaults)) program.insert({key, false});
    // Starts at 1 because 0 is SDL_SCANCODE_UNKNOWN. Keys that act only inside the menu are not
    // collected, so the README may leave them out without a failure.
    for (int code = 1; code < SDL_SCANCODE_COUNT; ++code) {
        auto const scancode = static_cast<SDL_Scancode>(code);
        if (acts_outside_the_menu(defaults, scancode, false)) {
            program.insert({scancode, false});
        } else if (acts_outside_the_menu(defaults, scancode, true)) {
            program.insert({scancode, true});
        }
    }
    std::vector<std::string> unnamed;
    for (auto const& [scancode, alt] : program) {
        if (named.count({scancode, alt}) != 0) continue;
        // Uses SDL's own name, so the README's Enter appears here as "Return" and in a report as
        // "Alt+Return".
        unnamed.push_back(std::string(alt ? "Alt+" : "") + SDL_GetScancodeName(scancode));
    }
    return unnamed;
}

// A file that cannot be opened gives an empty text rather than an error, so callers have to check
// what they got.
std::string readme_text() {
    std::ifstream in(QUARVEL_README);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty list gives an empty string, so a comparison with "" passes when nothing is wrong and
// prints the offending names when something is.
std::string joined(std::vector<std::string> const& names) {
    std::string text;
    for (std::string const& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The README describes the defaults, so the key checks use these and not settings from a file.
quarvel::Config default_settings() {
    quarvel::Config config;
    config.set_defaults();
    return config;
}

TEST(Keys, TheReadmeTableNamesTheDefaultKeysAndNoOther) {
    ASSERT_TRUE(std::filesystem::exists(QUARVEL_README)) << QUARVEL_README;
    std::istringstream in(readme_text());
    std::vector<KeyRow> const rows = readme_key_rows(in);
    // With no rows, unbound_keys would have nothing to report and that half of the check would
    // pass, so the test stops here.
    ASSERT_FALSE(rows.empty()) << "README.md has no table under \"## Keys\"";
    quarvel::Config const defaults = default_settings();
    EXPECT_EQ(joined(unbound_keys(rows, defaults)), "")
        << "keys README.md's key table names that the program does not bind";
    EXPECT_EQ(joined(unnamed_keys(rows, defaults)), "")
        << "keys the program binds that README.md's key table does not name";
}

// The check itself, on the README's table with one row added, taken out or
// changed: it names exactly the keys that went wrong.
TEST(Keys, TheCheckNamesAKeyTheTableGetsWrong) {
    std::string const readme = readme_text();
    ASSERT_FALSE(readme.empty()) << QUARVEL_README;
    struct Case {
        char const* name;
        char const* row;  // the line to change or take out; null: add `to`
        char const* to;   // its new text, empty to take it out
        char const* unbound;
        char const* unnamed;
    };
    // Each change should be reported by one of the two lists and leave the other empty. Keys from
    // the table come back as the README writes them, such as "Alt+Q", while keys missing from it
    // come back under SDL's names, such as "Keypad +". Space does work in the menu, but its added
    // row speaks of the pad, so it is reported.
    Case const cases[] = {
        {"a key nothing binds", nullptr, "| Q | pad 1's A |", "Q", ""},
        {"a main-row digit for a keypad key", nullptr, "| 8 | pad 2's up |", "8", ""},
        {"Space outside a row about the menu", nullptr, "| Space | pad 1's A |", "Space", ""},
        {"a name SDL does not know", nullptr, "| Spaec | chooses in the menu |", "Spaec", ""},
        {"Alt with a key that does nothing", nullptr, "| Alt+Q | quits |", "Alt+Q", ""},
        {"the screenshot key left out", "| F12 | screenshot |", "", "", "F12"},
        {"Alt+Enter left out", "| F11 or Alt+Enter |", "| F11 |", "", "Alt+Return"},
        {"the keypad's MODE left out", " / Enter / + |", " / Enter |", "", "Keypad +"},
    };
    quarvel::Config const defaults = default_settings();
    for (Case const& c : cases) {
        // Each case changes its own copy, so the edits do not add up from one case to the next.
        std::string text = readme;
        if (c.row == nullptr) {
            // The new row goes in before the line feed in front of the "Home / End" row. That
            // places it inside the key table, where readme_key_rows will find it; elsewhere it
            // would be ignored and the case would test nothing.
            std::size_t const table = text.find("\n| Home / End |");
            ASSERT_NE(table, std::string::npos) << c.name;
            text.insert(table, std::string("\n") + c.to);
        } else {
            std::size_t const at = text.find(c.row);
            // If the README's wording has changed, the case has nothing to edit. Stopping with the
            // missing text tells the maintainer which case to bring up to date.
            ASSERT_NE(at, std::string::npos) << c.name << ": README.md has no " << c.row;
            if (*c.to == '\0') {
                // Removes the line up to and including its line feed, so that no blank line stays
                // behind in the middle of the table.
                std::size_t const end = text.find('\n', at);
                text.erase(at, end - at + 1);
            } else {
                // Replaces just the matched piece, so the rest of the row, such as the action
                // after "| F11 or Alt+Enter |", stays as it was.
                text.replace(at, std::string(c.row).size(), c.to);
            }
        }
        std::istringstream in(text);
        std::vector<KeyRow> const rows = readme_key_rows(in);
        // Both lists are checked in each case, so a change that is reported on the wrong side, or
        // on both, fails as well.
        EXPECT_EQ(joined(unbound_keys(rows, defaults)), c.unbound) << c.name;
        EXPECT_EQ(joined(unnamed_keys(rows, defaults)), c.unnamed) << c.name;
    }
}

}  // namespace
