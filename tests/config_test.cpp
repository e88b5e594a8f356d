/*
 * Checks the Config record from the outside: its defaults, how a settings text is read, how a
 * record is written, and what becomes of the file on disk when either step fails. Most cases pass
 * through real files: load_text writes a text into a scratch folder and loads it, saved_text saves
 * a record and hands back the bytes, and defaults() is the usual yardstick. Reader and writer
 * rules stand in tables, one loop running each. Lost file access and the file-size limit are tried
 * in child processes, while the locale and the injected read failure are changed in the test
 * process and put back before the results are checked.
 */
#include "runtime/config.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "runtime/file_io.h"
#include "runtime/tether.h"
#include "tests/support/child.h"
#include "tests/support/failing_reads.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::AspectMode;
using quarvel::Config;
using quarvel::ScaleMode;
using quarvel::WindowMode;

// Compared with EXPECT_EQ, so it must be the very double the record holds. The 17 digits are
// enough to name the double nearest to 4/3; a shorter literal such as 1.3333 would be another
// number.
constexpr double kFourThirds = 1.3333333333333333;

// A fresh folder for one test inside the build tree's scratch folder.
fs::path scratch(std::string const& name) {
    // The environment variable wins when it is set; a null pointer means it is not, and the
    // system's temporary folder is used. That path is turned into a string so that both branches
    // of the conditional have a common type.
    char const* base = std::getenv("QUARVEL_TEST_TMP");
    fs::path dir = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
                   "config_test" / name;
    // Clears what an earlier run or an earlier call with the same name left behind; a folder that
    // does not exist is no error here. A second call with one name therefore deletes the files of
    // the first, so callers must be done with them by then.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_file(fs::path const& path, std::string const& text) {
    // Opening truncates an old file, and binary mode keeps line ends, byte-order marks and zero
    // bytes just as the text has them. The stream closes when it goes out of scope, so the file is
    // complete once the function returns.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(fs::path const& path) {
    // A file that cannot be opened yields an empty string, not a failure. Tests that compare with
    // a golden file therefore check first that its text is not empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A record with its bindings filled in. A bare Config has none, while a loaded one has them, so
// this is the form to compare loaded records with.
Config defaults() {
    Config config;
    config.set_defaults();
    return config;
}

// Loads a settings text through a real file.
Config load_text(std::string const& text) {
    // The result is a record in memory, so it stays good when the next call wipes this folder. The
    // load is checked with EXPECT_TRUE because an ASSERT can only be used in a function that
    // returns void; a failed load is noted and the record is returned all the same.
    fs::path const path = scratch("load_text") / "quarvel.ini";
    write_file(path, text);
    Config config;
    EXPECT_TRUE(config.load(path.string()));
    return config;
}

// The text that save writes for a record.
std::string saved_text(Config const& config) {
    // Uses a folder of its own and returns the file's bytes, so the text can be passed straight to
    // load_text for a round trip.
    fs::path const path = scratch("saved_text") / "quarvel.ini";
    std::string error;
    EXPECT_TRUE(config.save(path.string(), &error)) << error;
    return read_file(path);
}

// One button's expected defaults: the name it has in the binding maps, its first and second key,
// and its pad button.
struct Binding {
    char const* button;
    char const* key;
    char const* key2;
    char const* pad;
};

// Three value columns serve four maps, because input_pads2 is expected to equal input_pads.
constexpr Binding kBindings[] = {
    {"up", "Up", "Keypad 8", "dpup"},
    {"down", "Down", "Keypad 2", "dpdown"},
    {"left", "Left", "Keypad 4", "dpleft"},
    {"right", "Right", "Keypad 6", "dpright"},
    {"a", "Z", "Keypad 1", "x"},
    {"b", "X", "Keypad 3", "a"},
    {"c", "C", "Keypad 0", "b"},
    {"start", "Return", "Keypad Enter", "start"},
    {"x", "A", "Keypad 7", "leftshoulder"},
    {"y", "S", "Keypad 9", "y"},
    {"z", "D", "Keypad 5", "rightshoulder"},
    {"mode", "Right Shift", "Keypad +", "back"},
};

TEST(ConfigRecordTest, ConstructorLeavesBindingsEmpty) {
    Config const config;
    EXPECT_TRUE(config.input_keys.empty());
    EXPECT_TRUE(config.input_keys2.empty());
    EXPECT_TRUE(config.input_pads.empty());
    EXPECT_TRUE(config.input_pads2.empty());
    // Exact comparison is right here: both sides should be the same double, with no arithmetic in
    // between.
    EXPECT_EQ(config.video_viewport.picture_aspect, kFourThirds);
    EXPECT_EQ(config.time_attack_ghost, quarvel::ghost::Mode::Best);
    // Apart from the bindings the constructor and set_defaults agree.
    Config filled = defaults();
    // The four maps are emptied so that the comparison is left with the other fields, where a
    // value set in only one of the two places would show.
    filled.input_keys.clear();
    filled.input_keys2.clear();
    filled.input_pads.clear();
    filled.input_pads2.clear();
    EXPECT_TRUE(filled == config);
}

TEST(ConfigRecordTest, SetDefaultsFillsTheTwelveBindings) {
    Config const config = defaults();
    // The sizes come first and stop the test if wrong. With twelve entries and twelve different
    // names looked up below, there is no room for an extra button. A name that is absent makes
    // at() throw, which fails the test too.
    ASSERT_EQ(config.input_keys.size(), 12u);
    ASSERT_EQ(config.input_keys2.size(), 12u);
    ASSERT_EQ(config.input_pads.size(), 12u);
    for (Binding const& b : kBindings) {
        EXPECT_EQ(config.input_keys.at(b.button), b.key) << b.button;
        EXPECT_EQ(config.input_keys2.at(b.button), b.key2) << b.button;
        EXPECT_EQ(config.input_pads.at(b.button), b.pad) << b.button;
    }
    EXPECT_EQ(config.input_pads2, config.input_pads);
}

TEST(ConfigRecordTest, SetDefaultsResetsEverything) {
    Config config = defaults();
    // Moves members of different kinds off their defaults: maps, sets, a list, flags, strings and
    // numbers. Containers matter most, since a reset that only assigned default entries would
    // leave added ones in place.
    config.time_attack_best["3.1"] = 900;
    config.cheats_enabled.insert("rings");
    config.mods_order.builtin_on.insert("sorvane_forms");
    config.mods_order.order = {"A"};
    config.mods_order.disabled.insert("B");
    config.mods_order.loose_files = false;
    config.raw_pairs["cli.w"] = "800";
    config.game_rom_path = "/roms/game.32x";
    config.game_installed = true;
    config.game_rom_sha1 = "0123";
    config.video_viewport.picture_aspect = 1.775;
    // "select" is not among the twelve default buttons. Resetting by assigning those twelve would
    // leave it as a thirteenth entry, so the map has to be emptied first.
    config.input_keys["select"] = "Q";
    config.input_pads2["up"] = "y";
    config.audio_volume = 3;
    config.set_defaults();
    EXPECT_TRUE(config == defaults());
    // These fields are looked at directly as well, so the test does not lean on operator== alone
    // to notice them.
    EXPECT_EQ(config.video_viewport.picture_aspect, kFourThirds);
    EXPECT_TRUE(config.raw_pairs.empty());
    EXPECT_TRUE(config.time_attack_best.empty());
}

TEST(SettingsFileTest, DefaultFileMatchesGolden) {
    std::string const golden = read_file(fs::path(QUARVEL_GOLDEN_DIR) / "default_settings.ini");
    // Without this stop, a golden file that was not found and a save that wrote nothing would
    // compare as equal, both being empty.
    ASSERT_FALSE(golden.empty());
    std::string const text = saved_text(defaults());
    EXPECT_EQ(text, golden);
    // rfind with position 0 can only match at the start, so a result of 0 means the text begins
    // with this title and the first section header.
    EXPECT_EQ(text.rfind("# Tarrows' Quarvel Recompiled settings\n\n[Game]\n", 0), 0u);
    std::string const tail = "[Debug]\nOverlay = false\nUseRecompiledCode = true\n";
    // Guards the subtraction on the next line: the sizes are unsigned, and a text shorter than the
    // tail would wrap round to a huge offset.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(SettingsFileTest, DefaultFileHasSixteenSectionsInOrder) {
    std::istringstream in(saved_text(defaults()));
    std::string line;
    // Starts as something other than an empty line, so a header on the very first line, with no
    // title and blank line before it, fails the check in the loop.
    std::string previous = "x";
    std::vector<std::string> sections;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            sections.push_back(line);
            // One blank line between sections; the first follows the title.
            EXPECT_EQ(previous, "") << line;
        }
        // Set after the header check, which needs the line before the current one.
        previous = line;
    }
    std::vector<std::string> const expected = {
        "[Game]",    "[Video]",      "[Audio]",       "[Cheats]", "[Achievements]", "[Mods]",
        "[Input]",   "[Extras]",     "[Lobby]",       "[Tether]", "[MusicPlayer]",  "[Speedrun]",
        "[Netplay]", "[TimeAttack]", "[LevelSelect]", "[Debug]",
    };
    EXPECT_EQ(sections, expected);
}

TEST(SettingsFileTest, LoadOfMissingFileGivesDefaults) {
    fs::path const dir = scratch("missing");
    Config config;
    // A value that is not the default (80), so a load that merely returned false and left the
    // record alone would be caught. The bindings show the same: this record has none until load
    // puts them in.
    config.audio_volume = 5;
    EXPECT_FALSE(config.load((dir / "none.ini").string()));
    EXPECT_TRUE(config == defaults());
}

// A file that is not there is no error: the shell then writes the defaults.
TEST(SettingsFileTest, AMissingFileIsNoErrorAndMayBeWritten) {
    fs::path const path = scratch("missing_then_saved") / "quarvel.ini";
    Config config;
    std::string error;
    EXPECT_FALSE(config.load(path.string(), &error));
    // load returns false for an absent file and for an unreadable one alike. The empty error and
    // the empty unreadable_file are what tell the two apart.
    EXPECT_EQ(error, "");
    EXPECT_EQ(config.unreadable_file, "");
    ASSERT_TRUE(config.save(path.string(), &error)) << error;
    // text() gives the same bytes that save puts in the file, so no second file is needed for the
    // comparison.
    EXPECT_EQ(read_file(path), defaults().text());
}

// In a child: loads what is at the path, then saves to it with the access
// the test began with. Exits with 0 when the load failed with a sentence
// naming the file and `reason` and left the defaults, and the save refused
// to write over the file; else with a bit for each check that failed.
int load_and_save_unreadable(fs::path const& path, quarvel::testing::SpecialFile const& special) {
    // Results travel as bits, since a gtest failure noted in the child would not reach the
    // parent's test state. Bits add up: 36 is 4 + 32, meaning the load error lacked the reason and
    // the save check failed. The largest sum, 63, fits in the 8 bits of an exit status.
    int failed = 0;
    auto expect = [&failed](bool ok, int bit) {
        if (!ok) failed |= bit;
    };
    Config config;
    config.audio_volume = 5;
    // Only the NoAccess kind needs the process to give up its rights; the other kinds are
    // unreadable whoever asks.
    if (special.kind == quarvel::testing::Special::NoAccess) quarvel::testing::lose_file_access();
    std::string error;
    bool const loaded = config.load(path.string(), &error);
    // Comes before the save, so that in the NoAccess case the refusal below cannot be put down to
    // missing rights.
    quarvel::testing::regain_file_access();
    std::fprintf(stderr, "%s: load %d, error: %s\n", special.name, loaded, error.c_str());
    expect(!loaded, 1);
    expect(error.find(path.string()) != std::string::npos, 2);
    expect(error.find(special.reason) != std::string::npos, 4);
    expect(config.unreadable_file == path.string(), 8);
    // The name of the unreadable file is cleared in a copy, leaving just the settings to compare
    // with the defaults. The record itself stays as the load left it, because the save further
    // down is tried with it.
    Config rest = config;
    rest.unreadable_file.clear();
    expect(rest == defaults(), 16);
    std::string save_error;
    bool const saved = config.save(path.string(), &save_error);
    std::fprintf(stderr, "%s: save %d, error: %s\n", special.name, saved, save_error.c_str());
    // One bit for two rules: the save must fail, and its error must name the path.
    expect(!saved && save_error.find(path.string()) != std::string::npos, 32);
    return failed;
}

// A settings file that is there but cannot be read (no permission, a FIFO, a
// link to an endless device, a read that fails, a folder) is reported and
// never written over: the player's settings stay as they were.
TEST(SettingsFileTest, AFileThatCannotBeReadIsReportedAndNeverWrittenOver) {
    // Volume 33 differs from the default of 80, so a value that slipped from the file into the
    // record would break the comparison with the defaults in the child.
    std::string const text = "[Audio]\nVolume = 33\n";
    for (quarvel::testing::SpecialFile const& special : quarvel::testing::kSpecialFiles) {
        fs::path const path = scratch("unreadable") / "quarvel.ini";
        // A kind that cannot be made where the test runs is passed over, not counted as a failure.
        if (!quarvel::testing::make_special_file(special.kind, path, text)) continue;
        // Taken after the special file is made and compared once the child has ended, so it covers
        // the load and the attempted save together.
        std::string const before = quarvel::testing::what_is_at(path);
        EXPECT_EQ(
            quarvel::testing::run_in_child([&] { return load_and_save_unreadable(path, special); }),
            0)
            << special.name;
        EXPECT_EQ(quarvel::testing::what_is_at(path), before) << special.name;
    }
}

// A read that fails in the middle of the file is no end of it: the load
// fails and the file is kept, where counting the failure as the end would
// have the next save write defaults for everything after it.
TEST(SettingsFileTest, AReadThatFailsPartWayIsAFailure) {
    fs::path const path = scratch("failing_read") / "quarvel.ini";
    // The audio line stands at the front and the video line at the end, with filler between them
    // up to at least 200,000 bytes, so a failure part way has settings on both sides of the gap.
    std::string text = "[Audio]\nVolume = 33\n";
    while (text.size() < 200'000)
        text += "; a comment line that makes the file take several reads\n";
    text += "[Video]\nWindowScale = 5\n";
    write_file(path, text);
    quarvel::testing::fail_reads_of(path.string(), 1);
    Config config;
    std::string error;
    // The result is kept in a variable so that the injected failure can be switched off before
    // anything is checked; read_file further down reads this same path.
    bool const loaded = config.load(path.string(), &error);
    quarvel::testing::stop_failing_reads();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, "cannot read " + path.string() + ": input/output error");
    // The audio line at the front must not count either. A load that fails leaves the defaults as
    // a whole, not the part that was read before the failure.
    EXPECT_EQ(config.audio_volume, defaults().audio_volume);
    EXPECT_FALSE(config.save(path.string()));
    // Together with the refused save, this shows that the player's bytes are untouched, the video
    // line at the end included.
    EXPECT_EQ(read_file(path), text);
}

// A file larger than any settings file is refused unread, and kept.
TEST(SettingsFileTest, AFileOverTheBoundIsRefusedAndKept) {
    fs::path const path = scratch("too_large") / "quarvel.ini";
    write_file(path, "[Audio]\nVolume = 33\n");
    // Growing the file fills it with zero bytes, so the test reaches one byte over the bound
    // without building a text of that size.
    fs::resize_file(path, quarvel::kMaxTextFileBytes + 1);
    Config config;
    std::string error;
    EXPECT_FALSE(config.load(path.string(), &error));
    EXPECT_EQ(error, path.string() + " is larger than 16 MiB");
    EXPECT_EQ(config.audio_volume, defaults().audio_volume);
    EXPECT_FALSE(config.save(path.string()));
    // The full size is still there, so the refused save neither cut the file short nor replaced it
    // with a short default text.
    EXPECT_EQ(fs::file_size(path), quarvel::kMaxTextFileBytes + 1);

    // At the bound it is read: its first section counts, the zeros after it are no line.
    fs::resize_file(path, quarvel::kMaxTextFileBytes);
    ASSERT_TRUE(config.load(path.string(), &error)) << error;
    EXPECT_EQ(config.audio_volume, 33);
}

TEST(SettingsFileTest, EmptyOrCommentOnlyFilesGiveDefaults) {
    // The longer text mixes both comment marks, empty lines, a line of blanks only and an indented
    // comment with a CRLF end. None of them may produce a pair.
    for (char const* text : {"", "; a comment\n# another\n\n   \n\t# indented\r\n"}) {
        Config const config = load_text(text);
        EXPECT_TRUE(config == defaults()) << '"' << text << '"';
    }
}

// The text forms read and write what the file forms do, line ends, unknown
// sections and a missing last line end included.
TEST(SettingsFileTest, TextFormsAgreeWithTheFiles) {
    for (char const* text :
         {"", "[Audio]\r\nVolume = 40\r\n[Video]\nWidescreen = false",
          "[Unknown]\nkeep = me\n[Input]\nKey.Up = W\n; comment\n[Game]\nCheckForUpdates=no\n"}) {
        Config const from_file = load_text(text);
        Config from_text;
        // Put there to be lost: load_text has to reset the record first. With the empty text
        // nothing else would overwrite the 5, and the comparison would fail.
        from_text.audio_volume = 5;
        from_text.load_text(text);
        EXPECT_TRUE(from_text == from_file) << '"' << text << '"';
        // Crosses the two ways over: the string form of the record read from a string must equal
        // the file bytes of the record read from a file.
        EXPECT_EQ(from_text.text(), saved_text(from_file)) << '"' << text << '"';
    }
}

// One reader rule per case: the file text and what it must leave.
struct ReadCase {
    char const* name;
    char const* text;
    // A plain function pointer, so the lambdas in the table cannot capture anything; each judges
    // the record by fixed values alone.
    bool (*holds)(Config const&);
};

// Where a key stands twice, the first line moves the setting off its default so that the effect of
// the second can be seen. Values that are not understood are treated in two ways. Installed,
// Strength, Ghost, AspectRatio and Scaling keep what the earlier line set. WindowMode, MenuFont,
// MenuBackground, MenuSize, Filter, Compare and the corners drop it for a fixed value. Numbers are
// clamped to their range where there is one, so Volume 150 becomes 100, and text without digits
// gives 0.
ReadCase const kReadCases[] = {
    {"blanks around the parts", "[Audio]\n \t Volume \t =  50 \t\n",
     [](Config const& c) { return c.audio_volume == 50; }},
    {"no blanks", "[Audio]\nVolume=50\n", [](Config const& c) { return c.audio_volume == 50; }},
    {"a byte-order mark before the first header", "\xEF\xBB\xBF[Audio]\nVolume=50\n",
     [](Config const& c) {
         // Raw pairs are filed under section, dot and key. Finding "Audio.Volume" shows that the
         // three mark bytes did not stay in front of the header.
         return c.audio_volume == 50 && c.raw_pairs.count("Audio.Volume") == 1;
     }},
    {"a byte-order mark before a pair", "\xEF\xBB\xBFkey = 1\n",
     [](Config const& c) { return c.raw_pairs.count(".key") == 1; }},
    {"a byte-order mark after the start is part of its line",
     "[Audio]\n\xEF\xBB\xBF[Video]\nVolume=50\n",
     [](Config const& c) { return c.audio_volume == 50; }},
    {"crlf line ends", "[Audio]\r\nVolume=50\r\nMusicVolume = 7\r\n",
     [](Config const& c) { return c.audio_volume == 50 && c.audio_music_volume == 7; }},
    {"blanks inside the brackets match nothing", "[ Video ]\nWindowScale = 5\n",
     [](Config const& c) {
         // The key is trimmed but the section name is kept exactly as it stands between the
         // brackets, so the raw pair has blanks around " Video " and the setting keeps its default
         // of 3.
         return c.video_window_scale == 3 && c.raw_pairs.at(" Video .WindowScale") == "5";
     }},
    {"lower-case section matches nothing", "[video]\nWindowScale = 5\n",
     [](Config const& c) {
         // Section names are matched by exact case. The line is not lost, though: it is still
         // found among the raw pairs under its own spelling.
         return c.video_window_scale == 3 && c.raw_pairs.at("video.WindowScale") == "5";
     }},
    {"lower-case key matches nothing", "[Audio]\nvolume = 10\n",
     [](Config const& c) {
         return c.audio_volume == 80 && c.raw_pairs.at("Audio.volume") == "10";
     }},
    {"pairs before the first header are raw only", "Volume = 10\n[Audio]\n",
     [](Config const& c) {
         // With no section yet, the raw key begins with the dot. The size of 1 shows that the
         // header after it adds no pair of its own.
         return c.audio_volume == 80 && c.raw_pairs.at(".Volume") == "10" &&
                c.raw_pairs.size() == 1;
     }},
    {"value keeps a second equals sign", "[Cheats]\nCodes = FFE009:63 + A=B\n",
     [](Config const& c) { return c.cheats_codes == "FFE009:63 + A=B"; }},
    {"line without equals is skipped", "[Audio]\nVolume 20\n[Audio\nVolume = 30\n",
     [](Config const& c) { return c.audio_volume == 30 && c.raw_pairs.size() == 1; }},
    {"later line wins", "[Audio]\nVolume = 10\nVolume = 20\n",
     [](Config const& c) { return c.audio_volume == 20; }},
    {"volume above range", "[Audio]\nVolume = 150\n",
     [](Config const& c) { return c.audio_volume == 100; }},
    {"volume below range", "[Audio]\nVolume = -5\n",
     [](Config const& c) { return c.audio_volume == 0; }},
    {"volume without digits", "[Audio]\nVolume = loud\n",
     [](Config const& c) { return c.audio_volume == 0; }},
    {"volume leading digits", "[Audio]\nVolume = 42%\n",
     [](Config const& c) { return c.audio_volume == 42; }},
    {"volume far beyond int", "[Audio]\nVolume = 99999999999999999999\n",
     [](Config const& c) { return c.audio_volume == 100; }},
    {"window scale at least 1", "[Video]\nWindowScale = 0\n",
     [](Config const& c) { return c.video_window_scale == 1; }},
    {"window scale no upper bound", "[Video]\nWindowScale = 12\n",
     [](Config const& c) { return c.video_window_scale == 12; }},
    {"state slot clamped", "[Extras]\nStateSlot = 9\n",
     [](Config const& c) { return c.extras_state_slot == 4; }},
    {"port low", "[Netplay]\nPort = 0\n", [](Config const& c) { return c.netplay_port == 1; }},
    {"port high", "[Netplay]\nPort = 70000\n",
     [](Config const& c) { return c.netplay_port == 65535; }},
    {"input delay", "[Netplay]\nInputDelay = 9\n",
     [](Config const& c) { return c.netplay_input_delay == 4; }},
    {"speedrun opacity", "[Speedrun]\nOpacity = 3\n",
     [](Config const& c) { return c.speedrun_opacity == 10; }},
    {"lobby time negative", "[Lobby]\nTime = -7\n",
     [](Config const& c) { return c.lobby_time == -1; }},
    {"lobby time high", "[Lobby]\nTime = 5\n", [](Config const& c) { return c.lobby_time == 3; }},
    {"lobby partner low", "[Lobby]\nPartner = -9\n",
     [](Config const& c) { return c.lobby_partner == -2; }},
    {"lobby partner high", "[Lobby]\nPartner = 8\n",
     [](Config const& c) { return c.lobby_partner == 7; }},
    {"repeat", "[MusicPlayer]\nRepeat = 3\n",
     [](Config const& c) { return c.music_player_repeat == 2; }},
    {"fade after", "[MusicPlayer]\nFadeAfter = 5000\n",
     [](Config const& c) { return c.music_player_fade_after == 3600; }},
    {"opacities", "[Input]\nTouchOpacity = 101\nTouchPressedOpacity = -1\n",
     [](Config const& c) {
         // Each end of the range is hit once: 101 comes down to 100 and -1 goes up to 0.
         return c.input_touch_opacity == 100 && c.input_touch_pressed_opacity == 0;
     }},
    {"stage numbers unclamped",
     "[TimeAttack]\nPlace = -40\nLevel = 99999999999\n[LevelSelect]\nTwyne = 1234\n",
     [](Config const& c) {
         // These have no range of their own, so -40 and 1234 pass unchanged. Only the size of an
         // int limits them: 99999999999 stops at 2147483647, the largest 32-bit value, where a
         // plain conversion could wrap to something unrelated.
         return c.time_attack_place == -40 && c.time_attack_level == 2147483647 &&
                c.level_select_twyne == 1234;
     }},
    {"unknown bool keeps the earlier line", "[Game]\nInstalled = true\nInstalled = maybe\n",
     [](Config const& c) { return c.game_installed; }},
    {"unknown bool keeps the default", "[Video]\nVSync = TRUE\n",
     [](Config const& c) { return c.video_vsync; }},
    {"bool words", "[Video]\nVSync = off\nShowFps = yes\nWidescreen = False\n",
     [](Config const& c) { return !c.video_vsync && c.video_show_fps && !c.video_widescreen; }},
    {"touch controls exact case", "[Input]\nTouchControls = on\n",
     [](Config const& c) { return c.input_touch_controls == 0; }},
    {"touch controls On", "[Input]\nTouchControls = On\n",
     [](Config const& c) { return c.input_touch_controls == 1; }},
    {"touch controls Off", "[Input]\nTouchControls = Off\n",
     [](Config const& c) { return c.input_touch_controls == 2; }},
    {"window mode exact case", "[Video]\nWindowMode = Fullscreen\nWindowMode = fullscreen\n",
     [](Config const& c) { return c.video_window_mode == WindowMode::Windowed; }},
    {"window mode borderless", "[Video]\nWindowMode = Borderless\n",
     [](Config const& c) { return c.video_window_mode == WindowMode::Borderless; }},
    {"window mode fullscreen", "[Video]\nWindowMode = Fullscreen\n",
     [](Config const& c) { return c.video_window_mode == WindowMode::Fullscreen; }},
    {"fast forward speed unknown is max", "[Input]\nFastForwardSpeed = 2x\nFastForwardSpeed = 8x\n",
     [](Config const& c) { return c.input_fast_forward_speed == 2; }},
    {"fast forward speed 2X", "[Input]\nFastForwardSpeed = 2X\n",
     [](Config const& c) { return c.input_fast_forward_speed == 0; }},
    {"fast forward speed 4", "[Input]\nFastForwardSpeed = 4\n",
     [](Config const& c) { return c.input_fast_forward_speed == 1; }},
    {"fast forward mode", "[Input]\nFastForwardMode = toggle\n",
     [](Config const& c) { return c.input_fast_forward_mode == 1; }},
    {"fast forward mode other", "[Input]\nFastForwardMode = TOGGLE\n",
     [](Config const& c) { return c.input_fast_forward_mode == 0; }},
    {"touch layout exact", "[Input]\nTouchLayout = TarvossCD\n",
     [](Config const& c) { return c.input_touch_layout == 1; }},
    {"touch layout other case", "[Input]\nTouchLayout = tarvosscd\n",
     [](Config const& c) { return c.input_touch_layout == 0; }},
    {"strength by name", "[Tether]\nStrength = weak\n",
     [](Config const& c) { return c.tether_strength == 1; }},
    {"strength by number", "[Tether]\nStrength = 2\n",
     [](Config const& c) { return c.tether_strength == 2; }},
    {"strength out of range unchanged", "[Tether]\nStrength = Weak\nStrength = 7\n",
     [](Config const& c) { return c.tether_strength == 1; }},
    {"partner by name", "[Tether]\nPartner = SOLO\n",
     [](Config const& c) { return c.tether_partner == 2; }},
    {"cheat names", "[Cheats]\nEnabled = Speed,RINGS  speed\n",
     [](Config const& c) {
         // Names are cut at commas and blanks and put in lower case, and the set folds repeats:
         // "Speed", "RINGS" and "speed" leave two entries.
         return c.cheats_enabled == std::set<std::string>{"rings", "speed"};
     }},
    {"cheat names cut at tabs and carriage returns", "[Cheats]\nEnabled = s \r3\tD\n",
     [](Config const& c) {
         // The carriage return sits inside the value here, so it is a separator like the tab and
         // not part of a line end.
         return c.cheats_enabled == std::set<std::string>{"3", "d", "s"};
     }},
    {"cheat list replaced", "[Cheats]\nEnabled = rings\nEnabled = speed\n",
     [](Config const& c) { return c.cheats_enabled == std::set<std::string>{"speed"}; }},
    {"order replaced whole", "[Mods]\nOrder = a, b\nOrder = c ,, d\n",
     [](Config const& c) {
         // The second line replaces the list, it does not add to it. In "c ,, d" the blanks are
         // cut and the empty piece between the commas is dropped, which leaves c and d.
         return c.mods_order.order == std::vector<std::string>{"c", "d"};
     }},
    {"order keeps repeats", "[Mods]\nOrder = b, a, b\n",
     [](Config const& c) {
         // The order is a list and not a set, so "b" may stand in it twice and the positions stay
         // as written.
         return c.mods_order.order == std::vector<std::string>{"b", "a", "b"};
     }},
    {"disabled and built-in sets",
     "[Mods]\nDisabled = z, y\nBuiltIn = x\nBuiltIn = sorvane_forms\nLooseFiles = off\n",
     [](Config const& c) {
         // The second BuiltIn line replaces the first, so "x" is gone. Disabled is a set, which is
         // why its entries are expected in sorted order.
         return c.mods_order.disabled == std::set<std::string>{"y", "z"} &&
                c.mods_order.builtin_on == std::set<std::string>{"sorvane_forms"} &&
                !c.mods_order.loose_files;
     }},
    {"dump tiles is dump graphics", "[Mods]\nDumpTiles = true\n",
     [](Config const& c) { return c.mods_dump_graphics; }},
    {"widescreen everywhere is read", "[Video]\nWidescreenEverywhere = true\n",
     [](Config const& c) { return c.video_widescreen_everywhere; }},
    {"extra key binding", "[Input]\nKey.select = Q\n",
     [](Config const& c) { return c.input_keys.at("select") == "Q" && c.input_keys.size() == 13; }},
    {"binding with empty rest", "[Input]\nPad2. = guide\n",
     [](Config const& c) { return c.input_pads2.at("") == "guide"; }},
    {"binding replaced", "[Input]\nKey2.up = W\n",
     [](Config const& c) { return c.input_keys2.at("up") == "W"; }},
    {"best time", "[TimeAttack]\nBest.3.1 = 5000\nBest.-1.2 = 77\n",
     [](Config const& c) {
         // Everything after "Best." is the key, with its own dot and minus sign: "Best.-1.2" is
         // filed under "-1.2".
         return c.time_attack_best.at("3.1") == 5000 && c.time_attack_best.at("-1.2") == 77;
     }},
    {"ghost", "[TimeAttack]\nGhost = last\n",
     [](Config const& c) { return c.time_attack_ghost == quarvel::ghost::Mode::Last; }},
    {"ghost unknown keeps current", "[TimeAttack]\nGhost = off\nGhost = yes\n",
     [](Config const& c) { return c.time_attack_ghost == quarvel::ghost::Mode::Off; }},
    {"aspect ratio named", "[Video]\nAspectRatio = 16:9\n",
     [](Config const& c) { return c.video_viewport.aspect == AspectMode::Ratio16x9; }},
    {"aspect ratio custom", "[Video]\nAspectRatio = 7:3\n",
     [](Config const& c) {
         // The custom form is a quotient. Comparing exactly with 7.0 / 3.0 demands that the two
         // numbers are divided as doubles, with no rounding to fewer decimals on reading.
         return c.video_viewport.aspect == AspectMode::Custom &&
                c.video_viewport.custom_aspect == 7.0 / 3.0;
     }},
    {"aspect ratio refused keeps both", "[Video]\nAspectRatio = 2.5\nAspectRatio = AUTO\n",
     [](Config const& c) {
         // Mode and number belong together: the refused second line must change neither, so the
         // ratio 2.5 from the first line stays in force.
         return c.video_viewport.aspect == AspectMode::Custom &&
                c.video_viewport.custom_aspect == 2.5;
     }},
    {"scaling", "[Video]\nScaling = integer\n",
     [](Config const& c) { return c.video_viewport.scale == ScaleMode::Integer; }},
    {"scaling refused", "[Video]\nScaling = Stretch\nScaling = STRETCHED\n",
     [](Config const& c) { return c.video_viewport.scale == ScaleMode::Stretch; }},
    {"menu font pixel", "[Video]\nMenuFont = pixel\n",
     [](Config const& c) { return !c.video_menu_font_game; }},
    {"menu font other", "[Video]\nMenuFont = Pixel\nMenuFont = PIXEL\n",
     [](Config const& c) { return c.video_menu_font_game; }},
    {"menu background zone", "[Video]\nMenuBackground = ostrevel\n",
     [](Config const& c) {
         // The name is matched without regard to case but stored in its proper spelling, and that
         // name leads to zone 0.
         return c.video_menu_background == "Ostrevel" && c.menu_backdrop_zone() == 0;
     }},
    {"menu background plain", "[Video]\nMenuBackground = PLAIN\n",
     [](Config const& c) {
         // A plain background belongs to no zone, which menu_backdrop_zone reports as -1.
         return c.video_menu_background == "Plain" && c.menu_backdrop_zone() == -1;
     }},
    {"menu background other", "[Video]\nMenuBackground = Palvorn\nMenuBackground = sky\n",
     [](Config const& c) { return c.video_menu_background == "Cycle"; }},
    {"menu size", "[Video]\nMenuSize = extra-large\n",
     [](Config const& c) { return c.video_menu_size == 2; }},
    {"menu size unknown is auto", "[Video]\nMenuSize = Large\nMenuSize = huge\n",
     [](Config const& c) { return c.video_menu_size == -1; }},
    {"filter", "[Video]\nFilter = linear\n", [](Config const& c) { return c.video_filter_linear; }},
    {"filter other", "[Video]\nFilter = Linear\nFilter = LINEAR\n",
     [](Config const& c) { return !c.video_filter_linear; }},
    {"compare", "[Speedrun]\nCompare = GAME\n",
     [](Config const& c) { return c.speedrun_compare_game; }},
    {"compare other", "[Speedrun]\nCompare = Game\nCompare = Gametime\n",
     [](Config const& c) { return !c.speedrun_compare_game; }},
    {"timer corner", "[Speedrun]\nTimerCorner = bottom-right\nInputCorner = top left\n",
     [](Config const& c) {
         // Case, dashes and blanks do not count in corner names, yet the stored value has the one
         // spelling that the writer uses.
         return c.speedrun_timer_corner == "BottomRight" && c.speedrun_input_corner == "TopLeft";
     }},
    {"corners fall back to their defaults",
     "[Speedrun]\nTimerCorner = TopLeft\nTimerCorner = middle\nInputCorner = x\n",
     [](Config const& c) {
         // The two corners have different defaults. The timer's earlier TopLeft is not kept: a
         // word that is not understood puts back TopRight.
         return c.speedrun_timer_corner == "TopRight" && c.speedrun_input_corner == "BottomLeft";
     }},
    {"texts trimmed", "[Input]\nDevice1 =   pad2  \n[Netplay]\nAddress =\n",
     [](Config const& c) { return c.input_device1 == "pad2" && c.netplay_address.empty(); }},
    {"cli section fills the raw pairs", "[cli]\nw = 800\nh = 600\nw = 1024\n",
     [](Config const& c) {
         // No typed setting belongs to this section; its values are reached through the raw pairs
         // only. There too the later line wins, so w is 1024.
         return c.raw_pairs.at("cli.w") == "1024" && c.raw_pairs.at("cli.h") == "600";
     }},
    {"key of a neighbouring section", "[Audio]\nWindowScale = 5\n[Video]\nVolume = 5\n",
     [](Config const& c) { return c.video_window_scale == 3 && c.audio_volume == 80; }},
};

TEST(SettingsFileTest, ReaderRules) {
    // Each case gets a file and a record of its own, so none depends on another's place in the
    // table. Some checks call at(), which throws when the entry is absent; that fails the test and
    // ends the loop there, leaving later cases unrun.
    for (ReadCase const& c : kReadCases) {
        EXPECT_TRUE(c.holds(load_text(c.text))) << c.name;
    }
}

// What the writer makes of values that the reader or the menus left.
struct WriteCase {
    char const* name;
    void (*change)(Config&);
    // Begins and ends with a line end, so a match must be a whole line: the key cannot be the tail
    // of a longer one, nor the value the start of a longer one.
    char const* line;
};

WriteCase const kWriteCases[] = {
    {"custom aspect with four decimals",
     [](Config& c) {
         // 7/3 is 2.33333 and so on, and four decimals leave 2.3333.
         c.video_viewport.aspect = AspectMode::Custom;
         c.video_viewport.custom_aspect = 7.0 / 3.0;
     },
     "\nAspectRatio = 2.3333\n"},
    {"custom aspect of many digits",
     [](Config& c) {
         // In fixed notation this number has 101 digits before the point, and all of them are
         // expected. A writer with a short fixed buffer would cut the value off, and one that used
         // an exponent would not match.
         c.video_viewport.aspect = AspectMode::Custom;
         c.video_viewport.custom_aspect = 1e100;
     },
     "\nAspectRatio = 10000000000000000159028911097599180468360808563945281389781327557747838772"
     "170381060813469985856815104.0000\n"},
    {"named aspect", [](Config& c) { c.video_viewport.aspect = AspectMode::Ratio21x9; },
     "\nAspectRatio = 21:9\n"},
    {"aspect out of range", [](Config& c) { c.video_viewport.aspect = static_cast<AspectMode>(8); },
     "\nAspectRatio = Auto\n"},
    {"strength weak", [](Config& c) { c.tether_strength = 1; }, "\nStrength = WEAK\n"},
    {"strength above range", [](Config& c) { c.tether_strength = 9; }, "\nStrength = STRONG\n"},
    {"partner below range", [](Config& c) { c.tether_partner = -3; },
     "\nStrength = NORMAL\nPartner = NORMAL\n"},
    {"partner follow", [](Config& c) { c.tether_partner = 1; }, "\nPartner = FOLLOW\n"},
    {"cheats sorted and joined",
     [](Config& c) {
         // Given in the wrong order on purpose; the set sorts the names, so the written line is
         // the same however they were switched on.
         c.cheats_enabled = {"speed", "rings"};
     },
     "\nEnabled = rings, speed\n"},
    {"dump graphics", [](Config& c) { c.mods_dump_graphics = true; }, "\nDumpGraphics = true\n"},
    {"mod order in list order",
     [](Config& c) {
         // The opposite of the sets: the position in this list carries meaning, so "z" must stay
         // ahead of "a".
         c.mods_order.order = {"z", "a"};
     },
     "\nOrder = z, a\n"},
    {"disabled sorted",
     [](Config& c) {
         c.mods_order.disabled = {"b", "a"};
     },
     "\nDisabled = a, b\n"},
    {"menu background normalised", [](Config& c) { c.video_menu_background = "gantrel"; },
     "\nMenuBackground = Gantrel\n"},
    {"menu background unknown", [](Config& c) { c.video_menu_background = "sky"; },
     "\nMenuBackground = Cycle\n"},
    {"menu size large", [](Config& c) { c.video_menu_size = 1; }, "\nMenuSize = Large\n"},
    {"menu size out of range", [](Config& c) { c.video_menu_size = 7; }, "\nMenuSize = Auto\n"},
    {"window mode out of range",
     [](Config& c) { c.video_window_mode = static_cast<WindowMode>(7); },
     "\nWindowMode = Windowed\n"},
    {"touch controls off", [](Config& c) { c.input_touch_controls = 2; },
     "\nTouchControls = Off\n"},
    {"fast forward",
     [](Config& c) {
         // Both fields hold an index, not the figure shown to the player: speed 1 is written as
         // 4x, and mode 1 as Toggle.
         c.input_fast_forward_mode = 1;
         c.input_fast_forward_speed = 1;
     },
     "\nFastForwardMode = Toggle\nFastForwardSpeed = 4x\n"},
    {"extra binding", [](Config& c) { c.input_keys["select"] = "Q"; },
     "\nKey.mode = Right Shift\nKey.right = Right\nKey.select = Q\n"},
    {"best times sorted by key",
     [](Config& c) {
         // Keys are sorted as text, where the minus sign comes before digits, so "-1.2" goes first
         // although it was added last. The expected text runs on into the next header, which pins
         // these lines to the end of their section.
         c.time_attack_best["3.1"] = 5000;
         c.time_attack_best["-1.2"] = 7;
     },
     "\nBest.-1.2 = 7\nBest.3.1 = 5000\n\n[LevelSelect]\n"},
    {"ghost off", [](Config& c) { c.time_attack_ghost = quarvel::ghost::Mode::Off; },
     "\nGhost = OFF\n"},
};

TEST(SettingsFileTest, WriterForms) {
    for (WriteCase const& c : kWriteCases) {
        // Starts afresh from the defaults for each case, so a change made by one cannot help the
        // next one pass.
        Config config = defaults();
        c.change(config);
        EXPECT_NE(saved_text(config).find(c.line), std::string::npos) << c.name;
    }
}

TEST(SettingsFileTest, KeysThatAreNeverWritten) {
    Config config = defaults();
    config.video_widescreen_everywhere = true;
    // Raw pairs live in memory only. What the reader did not recognise is therefore dropped by the
    // next save, as the equal texts below show.
    config.raw_pairs["cli.w"] = "800";
    config.raw_pairs["Game.Unknown"] = "1";
    std::string const text = saved_text(config);
    EXPECT_EQ(text, saved_text(defaults()));
    EXPECT_EQ(text.find("WidescreenEverywhere"), std::string::npos);
    // DumpTiles is understood on reading but is only another name for DumpGraphics, and that is
    // the name the writer uses.
    EXPECT_EQ(text.find("DumpTiles"), std::string::npos);
}

// A file that changes every key, with comments, unknown keys and a section
// the reader does not know.
constexpr char const* kEveryKeyChanged = R"(; hand-edited
RootKey = kept raw
[Game]
RomPath = /home/player/My ROMs/game.32x
Installed = true
RomSha1 = 0123456789abcdef0123456789abcdef01234567
CheckForUpdates = false
Unknown = 1
[Video]
AspectRatio = 2.3333
Widescreen = false
WidescreenHud = false
SmoothStart = false
MenuFont = Pixel
MenuBackground = vembric
MenuSize = ExtraLarge
Scaling = Integer
Filter = Linear
WindowMode = Borderless
WindowScale = 5
VSync = false
ShowFps = true
[Audio]
Enabled = false
Volume = 55
ModMusicVolume = 40
MusicVolume = 60
EffectsVolume = 70
[Cheats]
# what is on
Enabled = rings, sorvanerings
Codes = FFE009:63 + FFADFC:01
[Achievements]
Enabled = false
[Mods]
DumpGraphics = true
Order = Zeta Pack, alpha
Disabled = alpha, beta
LooseFiles = false
BuiltIn = sorvane_forms
[Input]
TouchControls = Off
SixButtonPad = false
TouchStick = true
TouchLayout = TarvossCD
TouchOpacity = 30
TouchPressedOpacity = 90
Device1 = keyboard
Device2 = pad1
MenuButton = guide
FastForwardKey = F1
FastForwardButton = none
TouchFastForward = true
FastForwardMode = Toggle
FastForwardSpeed = 4x
SaveStateKey = F2
LoadStateKey = F3
StateSlotKey = F4
RewindKey = R
SaveStateButton = back
LoadStateButton = start
RewindButton = none
TouchRewind = true
Key.up = W
Key.select = Q
Key2.up = Keypad 5
Pad.a = b
Pad2.b = y
[Extras]
Rewind = false
StateSlot = 3
[Lobby]
Shortcuts = true
Partner = -2
Time = 2
[Tether]
Strength = Strong
Partner = Follow
[MusicPlayer]
Repeat = 2
FadeAfter = 90
[Speedrun]
Timer = true
Splits = true
Compare = Game
InputDisplay = true
TimerCorner = TopLeft
InputCorner = BottomRight
Opacity = 50
StartKey = F5
ResetKey = F6
[Netplay]
Port = 9000
Address = example.net:9000
InputDelay = 4
[TimeAttack]
Place = 3
Level = 2
Time = 4
Player = 1
Twyne = 5
TwoPlayers = true
Ghost = LAST
Best.3.1 = 5000
Best.0.2 = 1234
[LevelSelect]
Place = 9
Level = 0
Time = 6
Player = 3
Twyne = 4
TwoPlayers = true
NoPartner = true
[Debug]
Overlay = true
UseRecompiledCode = false
[Extra Section]
Anything = goes
)";

// The record that the text above should give, apart from raw_pairs, which stay empty here. The two
// are kept in step by hand, so a changed value in one needs the same change in the other. Fields
// hold what the reader stores, not the words in the file: menu size 2 for ExtraLarge, strength 2
// for Strong, "Vembric" for vembric.
Config every_key_changed() {
    Config c = defaults();
    c.game_rom_path = "/home/player/My ROMs/game.32x";
    c.game_installed = true;
    c.game_rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    c.game_check_for_updates = false;
    c.video_viewport.aspect = AspectMode::Custom;
    // Chosen with just four decimals, which is what the writer keeps. A value such as 7/3 would
    // come back changed, and the exact comparison after the round trip would fail.
    c.video_viewport.custom_aspect = 2.3333;
    c.video_viewport.scale = ScaleMode::Integer;
    c.video_filter_linear = true;
    c.video_window_mode = WindowMode::Borderless;
    c.video_window_scale = 5;
    c.video_vsync = false;
    c.video_show_fps = true;
    c.video_widescreen = false;
    c.video_widescreen_hud = false;
    c.video_smooth_start = false;
    c.video_menu_font_game = false;
    c.video_menu_background = "Vembric";
    c.video_menu_size = 2;
    c.achievements_enabled = false;
    c.mods_dump_graphics = true;
    c.mods_order.order = {"Zeta Pack", "alpha"};
    c.mods_order.disabled = {"alpha", "beta"};
    c.mods_order.loose_files = false;
    c.mods_order.builtin_on = {"sorvane_forms"};
    c.audio_enabled = false;
    c.audio_volume = 55;
    c.audio_music_volume = 60;
    c.audio_effects_volume = 70;
    c.audio_mod_music_volume = 40;
    c.input_touch_controls = 2;
    c.input_six_button_pad = false;
    c.input_touch_stick = true;
    c.input_touch_layout = 1;
    c.input_touch_opacity = 30;
    c.input_touch_pressed_opacity = 90;
    c.input_device1 = "keyboard";
    c.input_device2 = "pad1";
    c.input_menu_button = "guide";
    c.input_fast_forward_key = "F1";
    c.input_fast_forward_button = "none";
    c.input_touch_fast_forward = true;
    c.input_fast_forward_mode = 1;
    c.input_fast_forward_speed = 1;
    c.input_save_state_key = "F2";
    c.input_load_state_key = "F3";
    c.input_state_slot_key = "F4";
    c.input_rewind_key = "R";
    c.input_save_state_button = "back";
    c.input_load_state_button = "start";
    c.input_rewind_button = "none";
    c.input_touch_rewind = true;
    // Bindings are laid over the defaults. "up" replaces an entry and "select" adds a thirteenth,
    // while the buttons not named keep their default keys.
    c.input_keys["up"] = "W";
    c.input_keys["select"] = "Q";
    c.input_keys2["up"] = "Keypad 5";
    c.input_pads["a"] = "b";
    c.input_pads2["b"] = "y";
    c.time_attack_place = 3;
    c.time_attack_level = 2;
    c.time_attack_time = 4;
    c.time_attack_player = 1;
    c.time_attack_twyne = 5;
    c.time_attack_two_players = true;
    c.time_attack_best = {{"3.1", 5000}, {"0.2", 1234}};
    c.time_attack_ghost = quarvel::ghost::Mode::Last;
    c.level_select_place = 9;
    c.level_select_level = 0;
    c.level_select_time = 6;
    c.level_select_player = 3;
    c.level_select_twyne = 4;
    c.level_select_two_players = true;
    c.level_select_no_partner = true;
    c.cheats_enabled = {"rings", "sorvanerings"};
    c.cheats_codes = "FFE009:63 + FFADFC:01";
    c.extras_rewind = false;
    c.extras_state_slot = 3;
    c.lobby_shortcuts = true;
    c.lobby_partner = -2;
    c.lobby_time = 2;
    c.tether_strength = 2;
    c.tether_partner = 1;
    c.music_player_repeat = 2;
    c.music_player_fade_after = 90;
    c.speedrun_timer = true;
    c.speedrun_splits = true;
    c.speedrun_compare_game = true;
    c.speedrun_input_display = true;
    c.speedrun_timer_corner = "TopLeft";
    c.speedrun_input_corner = "BottomRight";
    c.speedrun_opacity = 50;
    c.speedrun_start_key = "F5";
    c.speedrun_reset_key = "F6";
    c.netplay_port = 9000;
    c.netplay_address = "example.net:9000";
    c.netplay_input_delay = 4;
    c.debug_overlay = true;
    c.debug_use_recompiled_code = false;
    return c;
}

TEST(SettingsFileTest, EveryKeyIsReadAndSurvivesARoundTrip) {
    Config first = load_text(kEveryKeyChanged);
    EXPECT_EQ(first.raw_pairs.at(".RootKey"), "kept raw");
    EXPECT_EQ(first.raw_pairs.at("Game.Unknown"), "1");
    EXPECT_EQ(first.raw_pairs.at("Extra Section.Anything"), "goes");
    Config expected = every_key_changed();
    // The record built by hand has no raw pairs, and the ones that matter have been checked above.
    // Copying them over leaves the comparison to the settings themselves.
    expected.raw_pairs = first.raw_pairs;
    EXPECT_TRUE(first == expected);
    // The saved texts show which settings differ when the records do.
    EXPECT_EQ(saved_text(first), saved_text(expected));

    // From here on the writer's own text is the input. It no longer holds the comments, unknown
    // keys or the foreign section of the hand-edited one.
    std::string const text = saved_text(first);
    EXPECT_EQ(text.find("Unknown"), std::string::npos);
    EXPECT_EQ(text.find("RootKey"), std::string::npos);
    Config second = load_text(text);
    // Saving what was just loaded must give the same bytes again, so repeated runs of load and
    // save cannot make the file drift.
    EXPECT_EQ(saved_text(second), text);
    // The second record's raw pairs come from the written text, which lacks the unknown keys, so
    // they differ from the first by design and are levelled before the comparison.
    second.raw_pairs = first.raw_pairs;
    EXPECT_TRUE(second == first);
}

// The writer's whole text for a record where every written setting differs
// from its default, so that a change to any key, value form or comment shows.
TEST(SettingsFileTest, EverySettingChangedMatchesGolden) {
    std::string const golden =
        read_file(fs::path(QUARVEL_GOLDEN_DIR) / "every_setting_changed.ini");
    // An absent golden file reads as an empty text; stopping here reports that directly instead of
    // as a long difference.
    ASSERT_FALSE(golden.empty());
    std::string const text = saved_text(every_key_changed());
    EXPECT_EQ(text, golden);
    // Makes sure that the changes reach the text at all: a writer that ignored the record would
    // give the default text here too.
    EXPECT_NE(text, saved_text(defaults()));
}

TEST(SettingsFileTest, DefaultsSurviveARoundTrip) {
    Config config = defaults();
    config.video_viewport.picture_aspect = 1.775;  // never stored
    config.video_widescreen_everywhere = true;     // never written
    Config back = load_text(saved_text(config));
    // After a load the raw pairs hold written settings as text, also those that have a typed
    // field. In "Input.Pad2.mode" only the first dot parts section from key; the second belongs to
    // the key.
    EXPECT_EQ(back.raw_pairs.at("Debug.UseRecompiledCode"), "true");
    EXPECT_EQ(back.raw_pairs.at("Input.Pad2.mode"), "back");
    // The default record has no raw pairs, so these must go before the two can be equal.
    back.raw_pairs.clear();
    EXPECT_TRUE(back == defaults());
}

TEST(SettingsFileTest, RoundTripTrimsAndSplits) {
    Config config = defaults();
    // The three values set here do not come back as they were. Blanks around a text are lost, and
    // a name with a comma in it is written without any mark of its own, so "one, two" is read as
    // two names. The ratio 2.123456 is rounded to four decimals, 2.1235.
    config.input_device1 = "  pad1 ";
    config.mods_order.order = {"one, two"};
    config.video_viewport.aspect = AspectMode::Custom;
    config.video_viewport.custom_aspect = 2.123456;
    Config const back = load_text(saved_text(config));
    EXPECT_EQ(back.input_device1, "pad1");
    EXPECT_EQ(back.mods_order.order, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(back.video_viewport.aspect, AspectMode::Custom);
    EXPECT_EQ(back.video_viewport.custom_aspect, 2.1235);
}

// The file must not follow the decimal comma of the process locale, neither
// when written nor when read.
TEST(SettingsFileTest, CustomAspectIgnoresTheProcessLocale) {
    // With a null pointer setlocale only reports the current locale. The result points to storage
    // that a later call may overwrite, hence the copy into a string.
    std::string const saved_locale = std::setlocale(LC_ALL, nullptr);
    // A failed call leaves the locale as it was, so nothing has to be put back before the test is
    // skipped.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no comma-decimal locale could be made for this test";
    }
    char probe[16];
    // A locale's name does not prove what it does, so 2.5 is printed to see whether it really
    // comes out as "2,5". With a decimal point the rest of the test would pass without having
    // tried anything.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    bool const comma = std::string(probe) == "2,5";
    Config config = defaults();
    config.video_viewport.aspect = AspectMode::Custom;
    config.video_viewport.custom_aspect = 7.0 / 3.0;
    // Both directions run while the comma is in force. Formatting that followed the locale would
    // write 2,3333, and parsing that followed it would stop at the point in 2.3333 and give 2.
    std::string const text = saved_text(config);
    Config const back = load_text(text);
    // Put back before the first ASSERT, which could leave the test early and hand the foreign
    // locale on to the tests after it.
    std::setlocale(LC_ALL, saved_locale.c_str());
    ASSERT_TRUE(comma) << "the test locale does not use a decimal comma";
    EXPECT_NE(text.find("\nAspectRatio = 2.3333\n"), std::string::npos);
    EXPECT_EQ(back.video_viewport.aspect, AspectMode::Custom);
    EXPECT_EQ(back.video_viewport.custom_aspect, 2.3333);
}

TEST(SettingsSaveTest, ReplacesTheOldFileAndLeavesNoTemporary) {
    fs::path const dir = scratch("replace");
    fs::path const path = dir / "quarvel.ini";
    write_file(path, std::string(20000, 'x'));  // longer than the new text
    Config config = defaults();
    config.audio_volume = 12;
    std::string error;
    ASSERT_TRUE(config.save(path.string(), &error)) << error;
    // The whole file is compared, so a tail of old x characters, left by writing a shorter text
    // over a longer one, would show.
    EXPECT_EQ(read_file(path), saved_text(config));
    EXPECT_TRUE(quarvel::testing::temporaries_beside(path).empty());
    // Counts the entries as well, so a stray file counts whatever its name is, not only one that
    // temporaries_beside recognises.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A settings file linked in from elsewhere (a synced folder, a dotfiles
// repository) keeps its link: the save rewrites the file the link names.
TEST(SettingsSaveTest, ALinkedSettingsFileIsRewrittenWhereItLives) {
    fs::path const dir = scratch("linked");
    fs::create_directories(dir / "dotfiles");
    fs::create_directories(dir / "Config");
    write_file(dir / "dotfiles" / "quarvel.ini", "[Audio]\nVolume = 33\n");
    // The target of a relative link is resolved from the folder the link lies in, here Config, and
    // not from the working directory.
    fs::create_symlink("../dotfiles/quarvel.ini", dir / "Config" / "quarvel.ini");
    Config config = defaults();
    config.audio_volume = 12;
    std::string error;
    ASSERT_TRUE(config.save((dir / "Config" / "quarvel.ini").string(), &error)) << error;
    // Moving a finished file onto the link's own path would turn the link into a plain file and
    // leave the one in dotfiles with its old volume. This line and the next rule out both.
    EXPECT_TRUE(fs::is_symlink(dir / "Config" / "quarvel.ini"));
    EXPECT_EQ(read_file(dir / "dotfiles" / "quarvel.ini"), saved_text(config));
    Config back;
    ASSERT_TRUE(back.load((dir / "Config" / "quarvel.ini").string()));
    EXPECT_EQ(back.audio_volume, 12);
}

// Paths at which a save cannot succeed whoever runs the test.
TEST(SettingsSaveTest, FailuresAreReportedAndKeepTheOldFile) {
    fs::path const dir = scratch("failures");
    std::string const old_text = "[Audio]\nVolume = 33\n";

    // The folder does not exist.
    std::string const missing = (dir / "no-such-folder" / "quarvel.ini").string();
    // The folder is a regular file.
    write_file(dir / "plain-file", "x");
    std::string const under_file = (dir / "plain-file" / "quarvel.ini").string();
    // No temporary can be made beside a good old file: its name would be too long.
    fs::path const blocked = quarvel::testing::no_room_for_a_temporary(dir, ".ini");
    write_file(blocked, old_text);
    // The settings path itself is a folder, so the finished file cannot move there.
    fs::path const folder_target = dir / "folder.ini";
    // The inner folder is there for the check after the loop, which shows that the failed save
    // removed nothing from the folder in its way.
    fs::create_directories(folder_target / "inside");

    for (std::string const& path :
         {missing, under_file, blocked.string(), folder_target.string()}) {
        std::string error;
        EXPECT_FALSE(defaults().save(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
        EXPECT_NE(error.find("settings file"), std::string::npos) << error;
        // Error texts follow a fixed form: they start with a small letter, contain "settings file"
        // and end without a full stop. The cast is needed because islower is undefined for
        // negative values, and a plain char can be negative.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(error[0]))) << error;
        EXPECT_NE(error.back(), '.') << error;
        EXPECT_FALSE(defaults().save(path)) << path;  // no error text asked for
    }
    EXPECT_EQ(read_file(blocked), old_text);
    EXPECT_TRUE(fs::is_directory(folder_target / "inside"));
    // Looks for a finished temporary that was left behind after its move onto the folder failed.
    EXPECT_TRUE(quarvel::testing::temporaries_beside(folder_target).empty());
    Config back;
    // Reading the file through the loader adds that the old settings can still be used, beyond the
    // bytes being equal.
    ASSERT_TRUE(back.load(blocked.string()));
    EXPECT_EQ(back.audio_volume, 33);
}

// In a child process: saves under a file-size limit far below the settings
// text and exits with 0 when the save failed cleanly.
[[noreturn]] void save_under_size_limit(fs::path const& path, std::string const& old_text) {
    // Writing past the limit raises this signal, and its default action ends the process. When it
    // is ignored the write call returns an error instead, and that error path is what the test is
    // after.
    std::signal(SIGXFSZ, SIG_IGN);
    // Below the settings text's size, above what the death test's own report needs.
    rlimit const limit{2048, 2048};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    bool const saved = defaults().save(path.string(), &error);
    // The parent matches its pattern against this line.
    std::fprintf(stderr, "error: %s\n", error.c_str());
    bool const intact = read_file(path) == old_text;
    bool const no_temporary = quarvel::testing::temporaries_beside(path).empty();
    // Leaves at once, without destructors or exit handlers, which belong to the test program and
    // not to this child. The message is already out, since stderr is not buffered.
    std::_Exit(!saved && !error.empty() && intact && no_temporary ? 0 : 1);
}

// A write that fails part way (here: the file-size limit, as a full disk
// would) is reported, and the old file stays whole. Runs in a child process
// so the limit touches nothing else.
TEST(SettingsSaveTest, FailedWriteKeepsTheOldFile) {
    // In this style the child starts the test program anew and runs this test from the top until
    // it reaches EXPECT_EXIT. The folder is thus wiped and the old file written a second time, by
    // the child; the contents are the same, so the parent's last check still holds.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path const dir = scratch("short_write");
    fs::path const path = dir / "quarvel.ini";
    std::string const old_text = "[Audio]\nVolume = 33\n";
    write_file(path, old_text);
    // Besides status 0, the output must match the pattern: the error names the temporary, which is
    // the settings path with ".part-" and hexadecimal digits added, and a colon comes before the
    // cause.
    EXPECT_EXIT(save_under_size_limit(path, old_text), ::testing::ExitedWithCode(0),
                "error: cannot write settings file .*quarvel\\.ini\\.part-[0-9a-f]+: ");
    EXPECT_EQ(read_file(path), old_text);
}

TEST(SettingValuesTest, ParseBool) {
    // For the accepted words the fallback is the opposite of the expected result, so returning the
    // fallback cannot pass for understanding the word. The rows from "TRUE" on are not accepted
    // and must give the fallback back. Case matters: "True" is accepted, "TRUE" and "Yes" are not.
    struct {
        char const* text;
        bool fallback;
        bool expected;
    } const cases[] = {
        {"true", false, true},  {"True", false, true},   {"1", false, true},
        {"on", false, true},    {"yes", false, true},    {"false", true, false},
        {"False", true, false}, {"0", true, false},      {"off", true, false},
        {"no", true, false},    {"TRUE", false, false},  {"Yes", false, false},
        {"ON", false, false},   {" true", false, false}, {"", true, true},
        {"No", true, true},     {"FALSE", true, true},   {"2", true, true},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(quarvel::parse_bool(c.text, c.fallback), c.expected) << '"' << c.text << '"';
    }
}

TEST(SettingValuesTest, ParseChoice) {
    // The fallback 9 lies outside the indices 0 to 2, so it cannot be mistaken for a match. Names
    // match in any case but only whole, so "weak " fails. Numbers are read from their leading
    // digits: "1x" gives 1, while "10" is ten and out of range, not a 1 with something after it.
    struct {
        char const* text;
        int fallback;
        int expected;
    } const cases[] = {
        {"Weak", 9, 1}, {"strong", 9, 2}, {"NORMAL", 9, 0}, {"2", 9, 2},
        {"1x", 9, 1},   {"0", 9, 0},      {"3", 9, 9},      {"-1", 9, 9},
        {"", 9, 9},     {" 1", 9, 9},     {"weak ", 9, 9},  {"10", 9, 9},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(quarvel::parse_choice(c.text, quarvel::tether::kStrengthNames, c.fallback),
                  c.expected)
            << '"' << c.text << '"';
    }
    EXPECT_EQ(quarvel::parse_choice("follow", quarvel::tether::kPartnerNames, 0), 1);
    EXPECT_EQ(quarvel::parse_choice("Solo", quarvel::tether::kPartnerNames, 0), 2);
}

TEST(SettingValuesTest, MenuSize) {
    // Case, blanks, dashes and underscores are passed over, so three spellings give 2. A tab is
    // not, which is why "Lar\tge" is unknown. Unknown words and "Auto" share the value -1.
    struct {
        char const* text;
        int expected;
    } const cases[] = {
        {"Extra Large", 2}, {"extra-large", 2}, {"EXTRA_LARGE", 2}, {"LARGE", 1}, {"normal", 0},
        {"huge", -1},       {"", -1},           {"Lar\tge", -1},    {"Auto", -1},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(quarvel::parse_menu_size(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_STREQ(quarvel::menu_size_name(0), "Normal");
    EXPECT_STREQ(quarvel::menu_size_name(1), "Large");
    EXPECT_STREQ(quarvel::menu_size_name(2), "ExtraLarge");
    // -1 and numbers out of range both get the name Auto, which parses back to -1, so a bad value
    // settles after one save and load.
    EXPECT_STREQ(quarvel::menu_size_name(-1), "Auto");
    EXPECT_STREQ(quarvel::menu_size_name(7), "Auto");
    EXPECT_EQ(quarvel::menu_size_default(), 0);
}

TEST(SettingValuesTest, NamesAndDefaults) {
    EXPECT_STREQ(quarvel::window_mode_name(WindowMode::Windowed), "Windowed");
    EXPECT_STREQ(quarvel::window_mode_name(WindowMode::Borderless), "Borderless");
    EXPECT_STREQ(quarvel::window_mode_name(WindowMode::Fullscreen), "Fullscreen");
    // A value that is none of the enumerators still gets a usable name, so the writer cannot be
    // made to put an empty word in the file.
    EXPECT_STREQ(quarvel::window_mode_name(static_cast<WindowMode>(7)), "Windowed");
    EXPECT_TRUE(quarvel::rewind_default());
    EXPECT_EQ(quarvel::ghost_default(), quarvel::ghost::Mode::Best);
}

TEST(SettingValuesTest, MenuBackground) {
    // Zone -1 stands for Plain and for Cycle alike, so the zone alone does not tell them apart.
    // "Plains" shows that the whole word must match, not just its beginning.
    struct {
        char const* text;
        char const* expected;
        int zone;
    } const cases[] = {
        {"PLAIN", "Plain", -1},    {"plain", "Plain", -1},    {"ostrevel", "Ostrevel", 0},
        {"GANTREL", "Gantrel", 5}, {"Palvorn", "Palvorn", 6}, {"cycle", "Cycle", -1},
        {"", "Cycle", -1},         {"Plains", "Cycle", -1},
    };
    for (auto const& c : cases) {
        std::string const stored = quarvel::parse_menu_background(c.text);
        EXPECT_EQ(stored, c.expected) << '"' << c.text << '"';
        Config config;
        // The unparsed text is stored on purpose: menu_backdrop_zone has to cope with any spelling
        // by itself, so "ostrevel" in small letters still gives zone 0.
        config.video_menu_background = c.text;
        EXPECT_EQ(config.menu_backdrop_zone(), c.zone) << '"' << c.text << '"';
    }
}

TEST(SettingValuesTest, Trim) {
    // Only the ends are trimmed; the blank between a and b stays.
    EXPECT_EQ(quarvel::trim(" \t\r\n a b \r\n\t "), "a b");
    EXPECT_EQ(quarvel::trim(" \t\r\n"), "");
    EXPECT_EQ(quarvel::trim("\va\f"), "\va\f");  // only blanks, tabs and line ends go
}

TEST(BestTimeTest, KeysAndRecords) {
    // The key is the two numbers with a dot between them, each with its own sign, the same form
    // that follows "Best." in the settings file.
    EXPECT_EQ(quarvel::best_key(3, 1), "3.1");
    EXPECT_EQ(quarvel::best_key(-1, 2), "-1.2");
    EXPECT_EQ(quarvel::best_key(10, -3), "10.-3");

    Config config;
    // 0 is the answer when there is no entry for the pair, so it can never stand for a real time.
    EXPECT_EQ(quarvel::best_time(config, 3, 1), 0);
    EXPECT_TRUE(quarvel::record_best(config, 3, 1, 5000));
    EXPECT_EQ(quarvel::best_time(config, 3, 1), 5000);
    EXPECT_FALSE(quarvel::record_best(config, 3, 1, 5000));  // a tie is no new best
    EXPECT_FALSE(quarvel::record_best(config, 3, 1, 5001));
    EXPECT_TRUE(quarvel::record_best(config, 3, 1, 4999));
    EXPECT_EQ(quarvel::best_time(config, 3, 1), 4999);

    config.time_attack_best["2.2"] = 0;  // an entry of 0 means no best time
    // 80000 is larger than the 0 on file, so a plain "smaller wins" comparison would turn it down;
    // an entry of 0 has to be treated like an absent one.
    EXPECT_TRUE(quarvel::record_best(config, 2, 2, 80000));
    EXPECT_EQ(quarvel::best_time(config, 2, 2), 80000);

    // The whole map is copied because best_time returns 0 for an absent entry and for a stored 0
    // alike. Only comparing the maps shows that the refused times, 0 and -3, left no entry behind.
    auto const before = config.time_attack_best;
    EXPECT_FALSE(quarvel::record_best(config, 4, 1, 0));
    EXPECT_FALSE(quarvel::record_best(config, 4, 1, -3));
    EXPECT_EQ(config.time_attack_best, before);
    EXPECT_EQ(quarvel::best_time(config, 4, 1), 0);
}

}  // namespace
