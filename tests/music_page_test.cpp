// The MUSIC PLAYER page driven with a fake player behind its hooks: its rows,
// its two settings, and the keyboard panel drawn beside the list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/jukebox.h"
#include "frontend/menu.h"
#include "runtime/config.h"
#include "tests/support/sdl_picture.h"

namespace {

using quarvel::Config;
using quarvel::Menu;
using Page = Menu::Page;
namespace jukebox = quarvel::jukebox;

// Registered through AddGlobalTestEnvironment, so SDL's video side starts once before the first
// test and is shut down after the last. The framework owns the object, which is why nothing here
// deletes it. A failed SDL_Init is a fatal failure, and the framework then runs no tests.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Finds the first row whose label matches exactly, and gives -1 when there is none, so a caller
// can tell a missing row from row 0.
int row_of(Menu const& menu, std::string const& label) {
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        if (menu.items[i].label == label) return static_cast<int>(i);
    }
    return -1;
}

// Asks the row's value function afresh on each call, so a test can change the player or the config
// and read the new text at once. The two bracketed texts keep a missing row apart from a row that
// has no value function; a row showing nothing gives an empty string instead.
std::string value(Menu const& menu, std::string const& label) {
    int const row = row_of(menu, label);
    if (row < 0) return "(no row)";
    auto const& item = menu.items[static_cast<std::size_t>(row)];
    return item.value ? item.value() : std::string("(none)");
}

// Goes through the cursor and activate, as a key would, rather than calling the row's function
// directly. The tests pass 0 for a plain press and 1 or -1 for right and left. A missing label
// ends this helper but not the calling test, which runs on with the failure recorded.
void press(Menu& menu, std::string const& label, int dir) {
    int const row = row_of(menu, label);
    ASSERT_GE(row, 0) << label;
    menu.cursor = row;
    menu.activate(dir);
}

// A player that answers the hooks as the shell's would.
struct FakePlayer {
    // Handed to the page through the music_status hook, so what play and stop write here is what
    // the rows show next.
    jukebox::Status status;
    jukebox::Keys keys;
    bool keys_on = false;
    // The hooks' calls in order, as text. Tests compare the whole list, or clear it first to look
    // at one stretch.
    std::vector<std::string> calls;
    std::vector<std::uint8_t> replaced;

    // Sets both track and last: track is cleared by stop, while last stays and lets the page play
    // the same track again.
    void play(std::uint8_t track) {
        calls.push_back("play " + std::to_string(track));
        status.track = track;
        status.last = track;
        status.playing = true;
        status.seconds = 0;
    }
    void stop() {
        calls.push_back("stop");
        status.track = 0;
        status.playing = false;
    }
};

// The hooks capture this, so a fixture must stay where it was built; a copy's hooks would still
// drive the first one's player.
struct Fixture {
    Config config;
    Menu menu;
    FakePlayer player;
    explicit Fixture(bool with_config = true) {
        if (with_config) menu.config = &config;
        // The numbers skip from 2 to 9 so that a label built from the row's position would show:
        // the third entry must read 09, not 03.
        menu.music_tracks = {{1, "FIRST LIGHT"}, {2, "DEEP WATER"}, {9, "LAST STAND"}};
        player.status.booted = true;
        Menu::Hooks& h = menu.hooks;
        h.music_play = [this](std::uint8_t t) { player.play(t); };
        h.music_stop = [this] { player.stop(); };
        h.music_fade = [this] {
            player.calls.push_back("fade");
            player.status.fading = true;
        };
        // Only logs the step. The status stays as it was, so after NEXT the fake still reports the
        // old track.
        h.music_next = [this](int step) { player.calls.push_back("next " + std::to_string(step)); };
        h.music_status = [this] { return player.status; };
        h.track_has_mod = [this](std::uint8_t t) {
            for (std::uint8_t r : player.replaced) {
                if (r == t) return true;
            }
            return false;
        };
        // Null stands for no keys to show. Otherwise the page gets a pointer to the fixture's own
        // keys, not a copy.
        h.music_keys = [this]() -> jukebox::Keys const* {
            return player.keys_on ? &player.keys : nullptr;
        };
        // Notes whether the menu was open at the moment of the call, which is the only way to
        // check afterwards that closing came first.
        h.sound_test = [this] {
            player.calls.push_back(std::string("sound test ") +
                                   (menu.is_open() ? "open" : "closed"));
        };
    }
};

std::vector<std::string> labels(Menu const& menu) {
    std::vector<std::string> out;
    for (auto const& item : menu.items) out.push_back(item.label);
    return out;
}

TEST(MusicPage, RowsInOrderWithTheTrackLabels) {
    Fixture f;
    f.player.replaced = {2};
    f.menu.set_page(Page::music);
    EXPECT_EQ(f.menu.page_name(), "music");
    EXPECT_EQ(labels(f.menu), (std::vector<std::string>{
                                  "NOW PLAYING", "PLAY", "STOP", "NEXT", "PREVIOUS", "FADE OUT",
                                  "REPEAT", "FADE OUT AFTER", "GAME'S SOUND TEST", "01 FIRST LIGHT",
                                  "02 DEEP WATER", "09 LAST STAND", "BACK"}));
    EXPECT_EQ(f.menu.items[static_cast<std::size_t>(row_of(f.menu, "02 DEEP WATER"))].note,
              "REPLACED BY MOD");
    EXPECT_EQ(f.menu.items[static_cast<std::size_t>(row_of(f.menu, "01 FIRST LIGHT"))].note, "");
    EXPECT_TRUE(
        f.menu.items[static_cast<std::size_t>(row_of(f.menu, "01 FIRST LIGHT"))].enter_zero);
    EXPECT_TRUE(f.menu.items[0].enter_zero);

    // Without a settings record and a sound test the three rows are left out.
    Fixture bare(false);
    bare.menu.hooks.sound_test = nullptr;
    // With no tracks the expected list is just the fixed rows: nine, less the three left out, plus
    // BACK makes seven.
    bare.menu.music_tracks.clear();
    bare.menu.set_page(Page::music);
    EXPECT_EQ(labels(bare.menu), (std::vector<std::string>{"NOW PLAYING", "PLAY", "STOP", "NEXT",
                                                           "PREVIOUS", "FADE OUT", "BACK"}));
}

TEST(MusicPage, NowPlayingStopsAndPlaysTheSameTrackAgain) {
    Fixture f;
    f.menu.set_page(Page::music);
    EXPECT_EQ(value(f.menu, "NOW PLAYING"), "STOPPED");
    // The fake's last track has not been set yet, so the page falls back to the first entry of its
    // list, track 1.
    press(f.menu, "NOW PLAYING", 0);
    EXPECT_EQ(f.player.calls, std::vector<std::string>{"play 1"})
        << "nothing played yet: the first";
    f.player.calls.clear();

    press(f.menu, "09 LAST STAND", 0);
    // 125.9 s is shown as 2:05: two minutes and five whole seconds, with the fraction cut off.
    // Rounding would give 2:06.
    f.player.status.seconds = 125.9;
    EXPECT_EQ(value(f.menu, "NOW PLAYING"), "09 LAST STAND  2:05");
    EXPECT_EQ(value(f.menu, "09 LAST STAND"), "PLAYING");
    EXPECT_EQ(value(f.menu, "01 FIRST LIGHT"), "");
    press(f.menu, "NOW PLAYING", 1);
    press(f.menu, "NOW PLAYING", -1);
    EXPECT_EQ(f.player.calls, std::vector<std::string>{"play 9"}) << "left and right do nothing";
    // The first press stops track 9, which zeroes track but leaves last at 9. The press after it
    // therefore plays 9 again, not the list's first track.
    press(f.menu, "NOW PLAYING", 0);
    EXPECT_EQ(value(f.menu, "NOW PLAYING"), "STOPPED");
    EXPECT_EQ(value(f.menu, "09 LAST STAND"), "");
    press(f.menu, "NOW PLAYING", 0);
    EXPECT_EQ(f.player.calls, (std::vector<std::string>{"play 9", "stop", "play 9"}));

    // PLAY does nothing while a track plays, and replays the last one after a stop.
    press(f.menu, "PLAY", 0);
    // Still the three calls from before, so PLAY reached neither play nor stop.
    EXPECT_EQ(f.player.calls.size(), 3u);
    press(f.menu, "STOP", 0);
    press(f.menu, "PLAY", 0);
    EXPECT_EQ(f.player.calls.back(), "play 9");
    // The time reads 0:00 because play set seconds back to zero when PLAY restarted the track.
    press(f.menu, "FADE OUT", 0);
    EXPECT_EQ(value(f.menu, "NOW PLAYING"), "09 LAST STAND  0:00  FADING");
    press(f.menu, "NEXT", 0);
    press(f.menu, "PREVIOUS", 0);
    EXPECT_EQ(f.player.calls[f.player.calls.size() - 2], "next 1");
    EXPECT_EQ(f.player.calls.back(), "next -1");
}

TEST(MusicPage, StatusTexts) {
    Fixture f;
    f.menu.set_page(Page::music);
    // An empty status also clears the booted flag that the fixture set, and that alone makes the
    // row say STARTING...
    f.player.status = {};
    EXPECT_EQ(value(f.menu, "NOW PLAYING"), "STARTING...");
    // Booted is still false here, so this shows that failed wins over not yet booted.
    f.player.status.failed = true;
    EXPECT_EQ(value(f.menu, "NOW PLAYING"), "NOT AVAILABLE");
    f.player.status = {};
    f.player.status.booted = true;
    f.player.status.playing = true;
    // With no title to look up, the number stands alone; 61 s adds 1:01.
    f.player.status.track = 33;  // not in the page's list
    f.player.status.seconds = 61;
    EXPECT_EQ(value(f.menu, "NOW PLAYING"), "33  1:01");
    // A missing hook must read like a player that has not booted, and the track rows must cope
    // with it too.
    f.menu.hooks.music_status = nullptr;
    EXPECT_EQ(value(f.menu, "NOW PLAYING"), "STARTING...");
    EXPECT_EQ(value(f.menu, "01 FIRST LIGHT"), "");
    press(f.menu, "NOW PLAYING", 0);
    EXPECT_EQ(f.player.calls.back(), "play 1") << "without a status: the first track";
}

TEST(MusicPage, AnEmptyListPlaysNothing) {
    Fixture f;
    f.menu.music_tracks.clear();
    f.menu.set_page(Page::music);
    // Both rows would normally fall back to the first track. With an empty list there is none, and
    // no call may reach the player.
    press(f.menu, "PLAY", 0);
    press(f.menu, "NOW PLAYING", 0);
    EXPECT_TRUE(f.player.calls.empty());
}

TEST(MusicPage, RepeatAndFadeOutAfterStepThroughTheirChoices) {
    Fixture f;
    f.menu.set_page(Page::music);
    struct RepeatCase {
        int setting;
        char const* shown;
        int step;
        int after;
    };
    // The expected results follow the sum of setting and step, wrapped into 0 to 2: 2 + 1 gives 0,
    // 0 - 1 gives 2, 5 + 1 gives 0 and -4 - 1 gives 1. The text is different: it treats a setting
    // below the range as the first choice, so -4 shows LOOP TRACK although it would wrap to 2.
    constexpr RepeatCase kRepeats[] = {
        {0, "LOOP TRACK", 1, 1}, {2, "PLAY ALL", 1, 0},     {0, "LOOP TRACK", -1, 2},
        {5, "PLAY ALL", 1, 0},   {-4, "LOOP TRACK", -1, 1}, {1, "PLAY ONCE", 0, 1},
    };
    // A change of 0 reaches the row only from outside the keys: Enter passes +1.
    auto change = [&f](std::string const& label, int step) {
        int const row = row_of(f.menu, label);
        ASSERT_GE(row, 0);
        f.menu.items[static_cast<std::size_t>(row)].change(step);
    };
    for (RepeatCase const& c : kRepeats) {
        f.config.music_player_repeat = c.setting;
        EXPECT_EQ(value(f.menu, "REPEAT"), c.shown) << c.setting;
        change("REPEAT", c.step);
        EXPECT_EQ(f.config.music_player_repeat, c.after) << c.setting << " by " << c.step;
    }
    struct FadeCase {
        int setting;
        char const* shown;
        int step;
        int after;
    };
    // A setting off the list steps as if it stood at NEVER: 45 goes up to 60 and down, round the
    // end, to 300. The text still shows the real value, 0:45, and anything below zero reads NEVER.
    // A step of 0 leaves 90 alone rather than snapping it to a listed choice.
    constexpr FadeCase kFades[] = {
        {45, "0:45", 1, 60},   {45, "0:45", -1, 300}, {0, "NEVER", 1, 60}, {-5, "NEVER", -1, 300},
        {120, "2:00", 1, 180}, {300, "5:00", 1, 0},   {60, "1:00", -1, 0}, {90, "1:30", 0, 90},
    };
    for (FadeCase const& c : kFades) {
        f.config.music_player_fade_after = c.setting;
        EXPECT_EQ(value(f.menu, "FADE OUT AFTER"), c.shown) << c.setting;
        change("FADE OUT AFTER", c.step);
        EXPECT_EQ(f.config.music_player_fade_after, c.after) << c.setting << " by " << c.step;
    }
    EXPECT_EQ(f.menu.items[static_cast<std::size_t>(row_of(f.menu, "FADE OUT AFTER"))].note,
              "once and all");
}

TEST(MusicPage, SoundTestClosesTheMenuFirstAndBackReturns) {
    Fixture f;
    f.menu.open_front();
    f.menu.set_page(Page::music);
    // The music page remembers the page it was opened from. Below, the same page is entered from
    // the sound page, and BACK has to follow that newer value.
    EXPECT_EQ(f.menu.music_back, Page::front);
    press(f.menu, "GAME'S SOUND TEST", 0);
    EXPECT_EQ(f.player.calls, std::vector<std::string>{"sound test closed"});

    f.menu.set_page(Page::sound);
    f.menu.set_page(Page::music);
    EXPECT_EQ(f.menu.music_back, Page::sound);
    press(f.menu, "BACK", 0);
    EXPECT_EQ(f.menu.page, Page::sound);
}

// ---- The keyboard panel ----

struct Kit : quarvel::testing::SoftwareKit {
    Kit(int w, int h) : SoftwareKit(w, h) {}
    // Draws one whole frame of the options page on black. The hits are emptied first so that
    // list_left reads this frame's rectangles and not those of an earlier window size.
    quarvel::testing::Picture draw(Menu& menu) {
        ui.begin_frame();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        menu.hits.clear();
        menu.draw_options(ui);
        ui.end_frame();
        return quarvel::testing::read_render_output(renderer);
    }
    // Draws the panel alone into a given area, so the tests can work out where a pad or key lies
    // without the list's layout.
    quarvel::testing::Picture keys(Menu& menu, SDL_FRect const& area, jukebox::Keys const& keys) {
        ui.begin_frame();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        menu.draw_music_keys(ui, area, keys);
        ui.end_frame();
        return quarvel::testing::read_render_output(renderer);
    }
};

// Cuts the coordinates down to whole pixels and drops the top byte, leaving a 24-bit colour. In a
// picture 900 wide, x 100.7 and y 50.2 read index 50 * 900 + 100 = 45100. The point must lie
// inside the picture.
std::uint32_t rgb(quarvel::testing::Picture const& p, float x, float y) {
    return p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                    static_cast<std::size_t>(x)] &
           0xFFFFFF;
}

// The left edge of the first row's hit, which is 24 s left of the list.
float list_left(Menu const& menu) {
    // Needs a draw beforehand, since the hits come from it. Without a hit for row 0 the answer is
    // -1, which the caller's check for a positive value catches.
    for (Menu::Hit const& hit : menu.hits) {
        if (hit.row == 0) return hit.rect.x;
    }
    return -1;
}

TEST(MusicPage, TheKeyboardStandsBesideTheListOnlyWithKeysAndRoom) {
    Fixture f;
    f.menu.music_tracks.clear();
    f.menu.set_page(Page::music);
    Kit wide(1280, 720);
    ASSERT_TRUE(wide.ok);
    (void)wide.draw(f.menu);
    float const centred = list_left(f.menu);
    ASSERT_GT(centred, 0) << "no keys: the list alone, centred";

    f.player.keys_on = true;
    (void)wide.draw(f.menu);
    float const s = wide.ui.scale;
    float const shifted = list_left(f.menu);
    EXPECT_LT(shifted, centred - 100 * s) << "list and keyboard centred together";

    // Just under 300 s of room beside the list: no keyboard.
    float const pw = centred > 0 ? 1280 - 2 * (centred + 24 * s) : 0;
    // The page margin used in the next sum depends on whether the window is at least 652 s wide.
    bool const big = 1280 >= 652 * s;
    float const m = big ? 34 * s : 28 * s;
    // Adds up the margins, the list, two gaps and 299 s for the keyboard. With s = 1 and the wide
    // margin that is the list's width plus 68 + 24 + 32 + 299 = 423 pixels. Cutting to an int can
    // only make the window narrower, so it stays under the limit.
    int const narrow_w = static_cast<int>(2 * m + pw + 24 * s + 32 * s + 299 * s);
    Kit narrow(narrow_w, 720);
    ASSERT_TRUE(narrow.ok);
    // The widths were computed with the wide window's scale and mean nothing at another one.
    ASSERT_FLOAT_EQ(narrow.ui.scale, wide.ui.scale) << "the test assumes one UI scale";
    (void)narrow.draw(f.menu);
    // The same centring as in the wide window without keys, allowing a pixel for rounding.
    EXPECT_NEAR(list_left(f.menu), (static_cast<float>(narrow_w) - pw) / 2 - 24 * s, 1.0f);
    // Three s more lifts the keyboard's room from about 299 s to about 302 s, just over the limit.
    int const roomy_w = narrow_w + static_cast<int>(3 * s);
    Kit roomy(roomy_w, 720);
    ASSERT_TRUE(roomy.ok);
    (void)roomy.draw(f.menu);
    EXPECT_LT(list_left(f.menu), (static_cast<float>(roomy_w) - pw) / 2 - 24 * s - 50 * s);
}

TEST(MusicPage, ADrumPadLightsInItsChannelsColourAndFadesToWhite) {
    Kit kit(900, 600);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    SDL_FRect const area{20, 20, 560, 560};
    jukebox::Keys keys;
    (void)kit.keys(menu, area, keys);
    float const s = kit.ui.scale;

    // Pad 3's centre, from the panel's geometry.
    float const P = 14 * s;
    float const H = 46 * s;
    float const lw = kit.ui.text_width(quarvel::ui::Font::Pixel, "PSG3") + 10 * s;
    // The height left after padding and the drum strip is shared by nine rows, up to 36 s each.
    // With s = 1 the area allows 476 / 9, about 52.9, so the cap of 36 applies, the panel is 404
    // high and it is centred at y = 98.
    float const r = std::min((area.h - 2 * P - H - 10 * s) / 9, 36 * s);
    float const panel_h = 9 * r + 2 * P + 6 * s + H;
    float const panel_y = area.y + (area.h - panel_h) / 2;
    float const kw = area.w - 2 * P - lw - 10 * s - 8 * s;
    float const D = std::min(0.6f * H, kw / 16.5f);
    // Pads count from zero and are D apart, so the middle of pad 3 lies 3.5 D from the end of the
    // label column.
    float const x = area.x + P + lw + 3.5f * D;
    float const y = panel_y + P + 9 * r + 6 * s + 0.28f * H;

    struct Case {
        std::uint8_t flash;
        std::uint32_t colour;
    };
    constexpr Case kCases[] = {
        {255, 0xC83CE6},  // violet, the colour of channel 2
        {0, 0xD6D2E4},    // the white-key colour
    };
    for (Case const& c : kCases) {
        keys.flash[3] = c.flash;
        keys.channel[3] = 2;
        quarvel::testing::Picture const p = kit.keys(menu, area, keys);
        EXPECT_EQ(rgb(p, x, y), c.colour) << int(c.flash);
        // One pitch further right is the next pad, which shows that the light does not spill over.
        EXPECT_EQ(rgb(p, x + D, y), 0xD6D2E4u) << "pad 4 stays unlit";
    }
    // Falling by 16 a frame, the pad is white again on the sixteenth frame.
    keys.flash[3] = 255;
    for (int frame = 1; frame <= 16; ++frame) {
        // The test for more than 16 keeps the byte from wrapping below zero. 255 falls to 15 after
        // fifteen frames, and the sixteenth sets it to 0. Even the last 15 must still be visible
        // as a tint.
        keys.flash[3] = keys.flash[3] > 16 ? static_cast<std::uint8_t>(keys.flash[3] - 16) : 0;
        quarvel::testing::Picture const p = kit.keys(menu, area, keys);
        if (frame < 16) {
            EXPECT_NE(rgb(p, x, y), 0xD6D2E4u) << frame;
        } else {
            EXPECT_EQ(rgb(p, x, y), 0xD6D2E4u);
        }
    }
}

TEST(MusicPage, AKeyLightsOnlyForNotesOnTheKeyboard) {
    Kit kit(900, 600);
    ASSERT_TRUE(kit.ok);
    Menu menu;
    SDL_FRect const area{20, 20, 560, 560};
    (void)kit.keys(menu, area, jukebox::Keys{});  // sizes the kit for the window
    float const s = kit.ui.scale;
    float const P = 14 * s;
    float const H = 46 * s;
    float const lw = kit.ui.text_width(quarvel::ui::Font::Pixel, "PSG3") + 10 * s;
    float const r = std::min((area.h - 2 * P - H - 10 * s) / 9, 36 * s);
    float const panel_h = 9 * r + 2 * P + 6 * s + H;
    float const panel_y = area.y + (area.h - panel_h) / 2;
    float const x0 = area.x + P + lw;
    float const kw = area.w - 2 * P - lw - 10 * s - 8 * s;
    // 49 white keys are seven octaves of seven, covering notes 24 to 107. Note 60 is three octaves
    // above 24, hence white key 21 counted from zero, with its middle at 21.5 k.
    float const k = kw / 49;
    float const y = panel_y + P + 0.8f * (r - 4 * s);  // below the black keys of row FM1
    // The meter fills the 10 s kept free at the right, after a gap of 8 s; 5 s more reaches its
    // middle.
    float const meter_x = x0 + kw + 8 * s + 5 * s;
    float const meter_y = panel_y + P + 0.9f * (r - 4 * s);

    struct Case {
        char const* name;
        int note;
        float key_x;        // a white key's middle
        std::uint32_t key;  // its colour
        std::uint32_t meter;
    };
    // Notes 23 and 108 lie one step outside the range, and each is probed on the nearest end key,
    // where a clamped note would light up. Their meter stays dark too, although the level is full.
    Case const cases[] = {
        {"C4 lights key 21 red", 60, x0 + 21.5f * k, 0xEC2828, 0xEC2828},
        {"note 23 is below the keyboard", 23, x0 + 0.5f * k, 0xD6D2E4, 0x1E0C3A},
        {"note 108 is above it", 108, x0 + 48.5f * k, 0xD6D2E4, 0x1E0C3A},
        {"note 107 is the last key", 107, x0 + 48.5f * k, 0xEC2828, 0xEC2828},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        jukebox::Keys keys;
        keys.fm[0].note = c.note;
        keys.fm[0].level = 1.0f;
        quarvel::testing::Picture const p = kit.keys(menu, area, keys);
        EXPECT_EQ(rgb(p, c.key_x, y), c.key);
        EXPECT_EQ(rgb(p, meter_x, meter_y), c.meter);
    }
}

}  // namespace
