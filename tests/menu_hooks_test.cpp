// The bodies the shell puts into the menu's hook record.
#include "frontend/menu_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/state_slots.h"
#include "runtime/image_io.h"
#include "runtime/build_config.h"
#include "runtime/log.h"
#include "runtime/rom.h"
#include "runtime/stage_select.h"
#include "tests/support/guest.h"
#include "tests/support/boot.h"
#include "tests/support/rom_image.h"
#include "tests/support/sdl_picture.h"
#include "tests/support/temp_dir.h"

namespace {

using quarvel::App;
using quarvel::Machine;

// Boots an image built around a small guest program, so these tests need no ROM file and can count
// frames from 0.
std::unique_ptr<Machine> demo_machine() {
    std::vector<std::uint8_t> const image =
        quarvel::testing::rom_image({{0, quarvel::testing::guest_program("machine_frames")}});
    return quarvel::testing::boot_image(image);
}

// The App lives on the heap, so its address stays the same when the pointer is returned and the
// hooks go on acting on the App they were filled for.
std::unique_ptr<App> filled_app() {
    auto app = std::make_unique<App>();
    quarvel::fill_menu_hooks(*app, true);
    return app;
}

TEST(MenuHooks, EverySlotButSixAndSevenIsFilled) {
    auto app = filled_app();
    quarvel::Menu::Hooks const& h = app->menu.hooks;
    // Each hook is only converted to bool, never called, so the table needs no machine or SDL. The
    // number serves the failure message; 6 and 7 are left out here and checked as empty below.
    struct Slot {
        int number;
        bool filled;
    };
    Slot const slots[] = {
        {0, bool(h.apply_video)},          {1, bool(h.quit)},
        {2, bool(h.start_game)},           {3, bool(h.sound_test)},
        {4, bool(h.back_to_title)},        {5, bool(h.gamepad_count)},
        {8, bool(h.gamepad_name)},         {9, bool(h.newer_version)},
        {10, bool(h.open_release_page)},   {11, bool(h.reset_awards)},
        {12, bool(h.export_sprites)},      {13, bool(h.start_time_attack)},
        {14, bool(h.start_level_select)},  {15, bool(h.front_closed)},
        {16, bool(h.end_intro)},           {17, bool(h.save_slot)},
        {18, bool(h.load_slot)},           {19, bool(h.slot_caption)},
        {20, bool(h.states_refusal)},      {21, bool(h.mod_packs)},
        {22, bool(h.update_mods_changed)}, {23, bool(h.reload_mods)},
        {24, bool(h.mods_changed)},        {25, bool(h.mod_preview)},
        {26, bool(h.music_play)},          {27, bool(h.music_stop)},
        {28, bool(h.music_fade)},          {29, bool(h.music_next)},
        {30, bool(h.music_status)},        {31, bool(h.track_has_mod)},
        {32, bool(h.music_keys)},          {33, bool(h.start_run)},
        {34, bool(h.reset_run)},           {35, bool(h.netplay_host)},
        {36, bool(h.netplay_join)},        {37, bool(h.netplay_leave)},
        {38, bool(h.netplay_status_text)}, {39, bool(h.netplay_active)},
        {40, bool(h.stage_preview)},       {41, bool(h.character_card)},
    };
    for (Slot const& s : slots) EXPECT_TRUE(s.filled) << "slot " << s.number;
    EXPECT_FALSE(h.shared_folder);
    EXPECT_FALSE(h.request_storage);
    // This is a member of the App itself, apart from the menu hook in slot 13.
    EXPECT_TRUE(app->start_time_attack) << "--stage reaches the time-attack body";
}

TEST(MenuHooks, QuitEndsTheRun) {
    auto app = filled_app();
    // Checked first, because the test would prove nothing if the flag were already false.
    ASSERT_TRUE(app->running);
    app->menu.hooks.quit();
    EXPECT_FALSE(app->running);
}

// The skip starts, going from -1 to 0, only with a live machine that has not been handed over and
// no netplay. A skip already under way keeps its value: 3 stays 3, so a repeated call does not
// start it over.
TEST(MenuHooks, EndIntro) {
    struct Case {
        char const* name;
        bool machine;
        bool handed_over;
        bool netplay;
        std::int32_t intro_skip;
        std::int32_t after;
    };
    Case const cases[] = {
        {"on the intro", true, false, false, -1, 0},    {"no machine", false, false, false, -1, -1},
        {"handed over", true, true, false, -1, -1},     {"netplay", true, false, true, -1, -1},
        {"already skipping", true, false, false, 3, 3},
    };
    for (Case const& c : cases) {
        auto app = filled_app();
        // A bare Machine without a ROM is enough, since this case depends only on whether one
        // exists.
        if (c.machine) app->machine = std::make_unique<Machine>();
        app->handed_over = c.handed_over;
        app->netplay_active = c.netplay;
        app->intro_skip = c.intro_skip;
        app->menu.hooks.end_intro();
        EXPECT_EQ(app->intro_skip, c.after) << c.name;
    }
}

TEST(MenuHooks, StartGameKeepsTheTitleAndHandsOver) {
    auto app = filled_app();
    app->menu.hooks.start_game();
    EXPECT_FALSE(app->handed_over) << "nothing to hand over without a machine";
    EXPECT_EQ(app->start_hold, 0);

    app->machine = demo_machine();
    // Three frames give the snapshot a frame number that a newly made machine would not have.
    for (int i = 0; i < 3; ++i) app->machine->run_frame();
    app->menu.hooks.start_game();
    EXPECT_TRUE(app->handed_over);
    // START GAME sets this hold to press START for the player; closing the front page leaves it at
    // 0, as TitleSnapshotOnce checks.
    EXPECT_EQ(app->start_hold, 8);
    ASSERT_TRUE(app->title_snapshot);
    EXPECT_EQ(app->title_snapshot->frame, 3U);
    // Comparing a byte of work RAM shows that memory was copied along with the frame number.
    EXPECT_EQ(app->title_snapshot->work_ram[0x0100 + 3], app->machine->work_ram[0x0100 + 3]);

    // The snapshot machine is made once and kept; every START GAME copies
    // the live machine into it again, and a front-page close after the hand
    // over copies nothing.
    Machine const* first = app->title_snapshot.get();
    app->machine->run_frame();
    app->menu.hooks.start_game();
    EXPECT_EQ(app->title_snapshot.get(), first);
    EXPECT_EQ(app->title_snapshot->frame, 4U);
    // The live machine is now at frame 5, but the game was already handed over, so closing the
    // front page leaves the snapshot at 4.
    app->machine->run_frame();
    app->menu.hooks.front_closed();
    EXPECT_EQ(app->title_snapshot->frame, 4U);
}

// A front-page close takes the snapshot itself when the game has not been handed over. The second
// close finds it handed over, so the live machine stands at frame 2 and the snapshot stays at 1.
// Without a machine nothing is made.
TEST(MenuHooks, TitleSnapshotOnce) {
    auto app = filled_app();
    app->menu.hooks.front_closed();
    EXPECT_FALSE(app->title_snapshot);
    app->machine = demo_machine();
    app->machine->run_frame();
    app->menu.hooks.front_closed();
    ASSERT_TRUE(app->title_snapshot);
    EXPECT_EQ(app->title_snapshot->frame, 1U);
    EXPECT_TRUE(app->handed_over) << "closing the front page hands the game over";
    EXPECT_EQ(app->start_hold, 0) << "without pressing START";
    app->machine->run_frame();
    app->menu.hooks.front_closed();
    EXPECT_EQ(app->title_snapshot->frame, 1U);
}

// Opens virtual pads directly, without the event queue, so a test decides which handles the App
// sees and in what order.
class SdlGamepads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError(); }
    // Handles are closed before their joysticks are detached, and both before SDL_Quit.
    void TearDown() override {
        for (SDL_Gamepad* pad : pads_) SDL_CloseGamepad(pad);
        for (SDL_JoystickID id : ids_) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The ID is
    // recorded before opening, so TearDown detaches the joystick even if SDL_OpenGamepad fails; a
    // failed open returns null and adds nothing to `pads_`.
    SDL_Gamepad* attach(char const* name) {
        SDL_JoystickID const id = quarvel::testing::attach_virtual_gamepad(name);
        EXPECT_NE(id, 0U) << SDL_GetError();
        ids_.push_back(id);
        SDL_Gamepad* pad = SDL_OpenGamepad(id);
        EXPECT_NE(pad, nullptr) << SDL_GetError();
        if (pad != nullptr) pads_.push_back(pad);
        return pad;
    }
    std::vector<SDL_JoystickID> ids_;
    std::vector<SDL_Gamepad*> pads_;
};

TEST_F(SdlGamepads, CountAndNames) {
    auto app = filled_app();
    quarvel::Menu::Hooks const& h = app->menu.hooks;
    EXPECT_EQ(h.gamepad_count(), 0);
    EXPECT_EQ(h.gamepad_name(0), "");

    app->gamepads.push_back(attach("First Test Pad"));
    app->gamepads.push_back(attach("Second Test Pad"));
    // Confirms that both pads opened, since `pads_` takes no null handle.
    ASSERT_EQ(pads_.size(), 2U);
    EXPECT_EQ(h.gamepad_count(), 2);
    struct Case {
        int index;
        std::string name;
    };
    // The index counts positions in app->gamepads. With two pads, 2 is the first index past the
    // end; it, a negative index and a far larger one all give an empty name.
    Case const cases[] = {
        {0, "First Test Pad"}, {1, "Second Test Pad"}, {2, ""}, {-1, ""}, {1000, ""}};
    for (Case const& c : cases) EXPECT_EQ(h.gamepad_name(c.index), c.name) << c.index;
}

// One leading "v" or "V" is removed for display and the rest is kept, so "V0.16.0" shows as
// "0.16.0". An empty latest version gives empty text.
TEST(MenuHooks, NewerVersionText) {
    struct Case {
        std::string latest;
        std::string shown;
    };
    Case const cases[] = {{"", ""}, {"V0.16.0", "0.16.0"}, {"v2.1", "2.1"}, {"99.0.0", "99.0.0"}};
    for (Case const& c : cases) {
        auto app = filled_app();
        app->latest_version = c.latest;
        EXPECT_EQ(app->menu.hooks.newer_version(), c.shown) << c.latest;
    }
}

TEST(MenuHooks, NeutralSlotsOfSubsystemsNotBuilt) {
    auto app = filled_app();
    app->machine = std::make_unique<Machine>();
    quarvel::Menu::Hooks const& h = app->menu.hooks;
    // Mods are on for this run: the pack list is the application's own.
    EXPECT_EQ(h.mod_packs(), &app->packs);
    EXPECT_FALSE(h.mods_changed());
    EXPECT_EQ(h.netplay_status_text(), "OFF");
    EXPECT_FALSE(h.netplay_active());
    app->netplay_active = true;
    EXPECT_TRUE(h.netplay_active());
    // No picture can have a size of -1, so the value shows whether a hook wrote to it. No renderer
    // is set in this test; compare CharacterCardsAreMadeOnceAndKept, where a card that fails with
    // a renderer writes 0.
    float width = -1, height = -1;
    EXPECT_EQ(h.character_card(0, &width, &height), nullptr);
    EXPECT_EQ(h.stage_preview({}, &width, &height, nullptr), nullptr);
    EXPECT_EQ(width, -1) << "sizes untouched without a picture";
    EXPECT_EQ(height, -1);
}

// Loads the demo image named by the build configuration, then resets so the machine starts from
// that ROM. A failed load is reported with its error text, but the machine is still returned.
std::unique_ptr<Machine> demo_image_machine() {
    auto machine = std::make_unique<Machine>();
    std::string error;
    EXPECT_TRUE(machine->load_rom(quarvel::build::kDemoImage, &error)) << error;
    machine->reset();
    return machine;
}

TEST(MenuHooks, MusicSlotsOpenThePlayerFirst) {
    auto app = filled_app();
    quarvel::Menu::Hooks const& h = app->menu.hooks;
    h.music_stop();
    EXPECT_FALSE(app->jukebox_open) << "no live machine, no player";
    app->machine = demo_image_machine();
    // Puts sound into the live machine's buffer, so the test can see it dropped when the player
    // opens.
    app->machine->audio = {1, 2, 3, 4};
    EXPECT_EQ(h.music_keys(), nullptr);
    EXPECT_FALSE(h.music_status().booted);

    // Stopping the music when the player is not running starts it first.
    h.music_stop();
    EXPECT_TRUE(app->jukebox_open);
    ASSERT_TRUE(app->jukebox.machine);
    // The player runs a machine of its own, so playing music does not advance the game's machine.
    EXPECT_NE(app->jukebox.machine.get(), app->machine.get());
    // Opening the player adds no request of its own: the one made by music_stop is the only entry.
    EXPECT_EQ(app->jukebox.requests, std::vector<std::uint8_t>{241});
    EXPECT_TRUE(app->machine->audio.empty()) << "the game's unqueued sound is dropped";
    EXPECT_EQ(app->jukebox.tracks.size(), 41u);
    EXPECT_EQ(h.music_keys(), nullptr) << "not booted yet";

    // Kept to compare addresses: a restarted player would have a new machine.
    Machine const* const own = app->jukebox.machine.get();
    h.music_play(5);
    h.music_next(1);
    EXPECT_EQ(app->jukebox.machine.get(), own) << "an open player is not started again";
    // Track 5 was asked for and then one step forward, which gives 6.
    EXPECT_EQ(app->jukebox.current, 6);
    h.music_fade();
    EXPECT_TRUE(app->jukebox.fading);
    EXPECT_EQ(h.music_status().track, 6);

    // The keys are given out only between boot and stop. Before boot the hook returns null
    // although the player is open, and afterwards it points at the player's own `keys`.
    ASSERT_EQ(app->jukebox.boot(1000), 1);
    EXPECT_EQ(h.music_keys(), &app->jukebox.keys);
    app->jukebox.stop();
    EXPECT_EQ(h.music_keys(), nullptr) << "a stopped player has no keys";
}

TEST(MenuHooks, MusicSlotsStartNothingInNetplayAndAskTheMods) {
    auto app = filled_app();
    // A live machine is present, so netplay is the only thing keeping the player closed.
    app->machine = demo_image_machine();
    app->netplay_active = true;
    quarvel::Menu::Hooks const& h = app->menu.hooks;
    h.music_play(3);
    h.music_next(1);
    EXPECT_FALSE(app->jukebox_open);
    EXPECT_FALSE(app->jukebox.machine);
    EXPECT_EQ(app->jukebox.current, 0);

    quarvel::audio::Track track;
    // Ten frames with 20 samples make two samples a frame.
    track.frames = 10;
    track.samples.assign(20, 0);
    app->music_mods.set_track(3, track);
    EXPECT_TRUE(h.track_has_mod(3));
    // The mods are asked by track number, so a replacement for track 3 says nothing about track 4.
    EXPECT_FALSE(h.track_has_mod(4));
}

TEST(MenuHooks, StateSlotsThroughTheMenu) {
    // Declared before the App, so it is destroyed after it and the folder outlasts the store that
    // uses it.
    quarvel::testing::TempDir dir("hooks_slots");
    auto app = filled_app();
    // The store is replaced after the hooks were filled, so they must reach it through the App
    // when called and not hold on to an earlier one.
    app->store = quarvel::SaveStore(dir.folder());
    quarvel::Menu::Hooks const& h = app->menu.hooks;
    // No live machine: the state rows show nothing at all.
    EXPECT_EQ(h.slot_caption(1), "");
    EXPECT_EQ(h.states_refusal(), "");

    app->machine = demo_machine();
    // A machine alone is enough for captions, but saving also needs the game to be handed over, so
    // an empty slot and a refusal appear together.
    EXPECT_EQ(h.slot_caption(1), "EMPTY");
    EXPECT_EQ(h.states_refusal(), "START THE GAME FIRST");
    // A refused save is not silent: the same text that states_refusal gives becomes the toast's
    // title.
    h.save_slot(1);
    ASSERT_EQ(app->toasts.size(), 1U);
    EXPECT_EQ(app->toasts[0].kind, "SAVE STATE");
    EXPECT_EQ(app->toasts[0].title, "START THE GAME FIRST");

    app->handed_over = true;
    EXPECT_EQ(h.states_refusal(), "");
    // The level is shared by the whole process, so it is set back to Info at the end for the tests
    // that follow.
    quarvel::log_set_level(quarvel::LogLevel::Error);
    h.save_slot(1);
    EXPECT_EQ(app->toasts.back().title, "STATE 1 SAVED");
    // rfind with position 0 tests only the start of the string, since the rest of the caption
    // varies from run to run.
    EXPECT_EQ(h.slot_caption(1).rfind("SAVED 2", 0), 0U) << h.slot_caption(1);
    h.load_slot(1);
    EXPECT_EQ(app->toasts.back().kind, "LOAD STATE");
    EXPECT_EQ(app->toasts.back().title, "STATE 1 LOADED");
    // Only slot 1 was written, so slot 3 reports itself empty and nothing is loaded.
    h.load_slot(3);
    EXPECT_EQ(app->toasts.back().title, "STATE 3 IS EMPTY");
    quarvel::log_set_level(quarvel::LogLevel::Info);
}

// The showcase's stage picture: the stage's own, one of its place meanwhile,
// or none, with the state the showcase draws from.
TEST(MenuHooks, StagePreviewGivesTheStagePictureOrOneOfItsPlace) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    {
        // The inner block makes the App and the temporary folder go before SDL_Quit runs.
        quarvel::testing::TempDir dir("menu_hooks_preview");
        SDL_Surface* surface = SDL_CreateSurface(32, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        // Draws into the surface, so no window is needed; the surface must outlive the renderer
        // and is destroyed after it.
        SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        auto app = filled_app();
        quarvel::Rom rom;
        rom.sha1 = "00112233445566778899aabbccddeeff00112233";
        app->backdrops.configure(rom, dir.folder());
        // The name carries the request's numbers: place 3, level 1, time 4. This is the only
        // picture in the folder, so what each case gets depends on its match with this name.
        std::string const path = app->backdrops.folder + "stage_p03_l1_t4.png";
        std::filesystem::create_directories(app->backdrops.folder);
        std::vector<std::uint32_t> const pixels(8 * 6, 0xFF4080C0);
        ASSERT_TRUE(quarvel::write_png(path, pixels.data(), 8, 6, 8));
        app->backdrops.update(renderer, false, false);  // the renderer, and nothing made

        struct Case {
            char const* name;
            std::uint16_t place, level;
            bool texture;
            int state;
        };
        // State 1 means the stage's own picture. Place 3, level 2 has none, so it borrows the
        // level 1 picture and reports 0. Place 5 has nothing to borrow: it also reports 0, but
        // with no texture, so the state alone does not tell whether there is a picture.
        Case const cases[] = {
            {"its own picture", 3, 1, true, 1},
            {"another level of the place meanwhile", 3, 2, true, 0},
            {"nothing of the place", 5, 1, false, 0},
        };
        for (Case const& c : cases) {
            quarvel::stage_select::Request request;
            request.place = c.place;
            request.level = c.level;
            request.time = 4;
            float w = -1;
            float h = -1;
            int state = -1;
            SDL_Texture* const texture = app->menu.hooks.stage_preview(request, &w, &h, &state);
            EXPECT_EQ(texture != nullptr, c.texture) << c.name;
            EXPECT_EQ(state, c.state) << c.name;
            // The sizes are those of the 8 x 6 PNG; without a texture they keep the -1 set above.
            EXPECT_EQ(w, c.texture ? 8.0f : -1.0f) << c.name;
            EXPECT_EQ(h, c.texture ? 6.0f : -1.0f) << c.name;
        }
        app->backdrops.shutdown();  // the textures go before their renderer
        SDL_DestroyRenderer(renderer);
        SDL_DestroySurface(surface);
    }
    SDL_Quit();
}

// Character cards from a ROM image whose bank 0 holds one 6 x 4 frame.
TEST(MenuHooks, CharacterCardsAreMadeOnceAndKept) {
    // Declared before the App, so the renderer it provides outlives the App that borrows it.
    quarvel::testing::SoftwareKit kit(64, 64);
    ASSERT_TRUE(kit.ok) << SDL_GetError();
    auto app = filled_app();
    app->machine = std::make_unique<Machine>();
    std::vector<std::uint8_t>& rom = app->machine->rom.image;
    // 0x400000 bytes is 4 MiB, enough room for the tables and the graphic written below.
    rom = quarvel::testing::rom_image({}, 0x400000);
    // Writes the highest byte first, as the image stores its numbers: 0x020B1000 becomes 02 0B 10
    // 00.
    auto put32 = [&rom](std::uint32_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rom[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // Pointers in the image are its offsets plus 0x02000000: 0x020B0000 leads to the table at
    // 0xB0000, whose first entry, 0x020B1000, leads to the graphic copied to 0xB1000.
    put32(0xA0000, 0x020B0000);  // bank 0's frame table
    put32(0xB0000, 0x020B1000);
    std::vector<std::uint8_t> graphic = {0xFF, 0xFD, 0x00, 0x03, 0xFE, 0, 0x01, 0};
    // Lines -2 to 1 make four rows, and -2 is stored as the byte 0xFE. Each row has four leading
    // bytes and then six pixels, 1 2 3 1 2 3, none of them 0. That gives the card its size of 6 x
    // 4.
    for (int line = -2; line <= 1; ++line) {
        graphic.insert(graphic.end(), {0xFD, 0x03, static_cast<std::uint8_t>(line), 0});
        for (int c = 0; c < 6; ++c) graphic.push_back(static_cast<std::uint8_t>(1 + c % 3));
    }
    graphic.insert(graphic.end(), {0, 0, 0, 0});
    std::copy(graphic.begin(), graphic.end(), rom.begin() + 0xB1000);
    app->renderer = kit.renderer;
    quarvel::Menu::Hooks const& h = app->menu.hooks;
    float width = 0, height = 0;
    SDL_Texture* const card = h.character_card(0, &width, &height);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 4);
    // Both size pointers may be null, and the same texture pointer shows that no second card was
    // made.
    EXPECT_EQ(h.character_card(0, nullptr, nullptr), card) << "made once";
    // A failure is kept too and gives nothing, with its size 0, when made
    // and when found kept.
    width = height = -1;
    quarvel::log_set_level(quarvel::LogLevel::Error);
    EXPECT_EQ(h.character_card(1, &width, &height), nullptr);
    quarvel::log_set_level(quarvel::LogLevel::Info);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // The count is checked first, because the [] below would insert a missing entry and hide that
    // the failure was not kept.
    ASSERT_EQ(app->card_previews.count(1), 1u);
    EXPECT_EQ(app->card_previews[1].texture, nullptr);
    width = height = -1;
    EXPECT_EQ(h.character_card(1, &width, &height), nullptr);
    EXPECT_EQ(width, 0) << "kept";
    EXPECT_EQ(height, 0) << "kept";
    // The textures are destroyed while their renderer still exists. Clearing the map and the
    // renderer pointer then leaves the App with no handles to things it does not own.
    for (auto& [number, preview] : app->card_previews) {
        if (preview.texture != nullptr) SDL_DestroyTexture(preview.texture);
    }
    app->card_previews.clear();
    app->renderer = nullptr;
}

}  // namespace
