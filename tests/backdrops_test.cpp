// The menu's pictures over a software renderer: the cache folder and its
// files, loading and making pictures, the zones' turns, stage pictures with
// their substitutes, cancelled work and the limit on stage textures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/backdrops.h"
#include "runtime/backdrop.h"
#include "runtime/build_config.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/rom.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

// These tests drive MenuBackdrops from the test thread and check its public fields after each
// step. A typical test configures it, plants solid-colour PNGs under the names the object itself
// works out, lets update load or make pictures, and reads the outcome through stage, current and
// showing. Where a worker's outcome is needed without its run, a Result is pushed into the results
// queue under the object's lock and the next update collects it. SDL's video part is started once
// for the whole program, and every test that has a renderer uses its own small software one.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        log_set_level(LogLevel::Error);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};
::testing::Environment* const kSdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// The surface is declared before the renderer because the renderer's initialiser reads it, and
// members are initialised in declaration order. The tests declare this object ahead of their
// MenuBackdrops, so the backdrops are destroyed first even when an ASSERT leaves a test early.
struct Renderer {
    SDL_Surface* surface = SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    ~Renderer() {
        // The renderer draws into the surface, so it has to go first.
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (surface != nullptr) SDL_DestroySurface(surface);
    }
};

// The check is an EXPECT since ASSERT macros cannot be used in a function that returns a value.
// After a failed load the caller still gets the Rom, with the failure recorded against the running
// test.
Rom demo_rom() {
    Rom rom;
    std::string error;
    EXPECT_TRUE(rom.load(build::kDemoImage, &error)) << error;
    return rom;
}

// A small picture whose colour tells the files apart.
void write_picture(std::string const& path, std::uint32_t colour, int width = 8, int height = 6) {
    // The cache folder need not exist yet, so a test can plant a picture straight after configure.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), colour);
    ASSERT_TRUE(write_png(path, pixels.data(), width, height, width)) << path;
}

// Call this only after configure, which sets the folder with its closing slash. Place 2, level 3,
// time 4 gives the file stage_p02_l3_t4.png in that folder.
std::string stage_path(MenuBackdrops const& b, std::uint16_t place, std::uint16_t level,
                       std::uint16_t time) {
    return b.folder + stage_backdrop_key(place, level, time) + ".png";
}

// Runs `step` every 5 ms until `done` or the time runs out.
template <typename Step, typename Done>
bool wait_for(Step step, Done done, int seconds) {
    // The steady clock keeps the limit right if the system time is changed. The limit is looked at
    // only between steps, so a step that blocks can overrun it, and done is asked right after each
    // step, so success in the last step still counts.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Returns the number of entries when the stage has none, so callers check the index against the
// size before using it. The stage flag is compared as well as the name, which keeps zone entries
// out of the search.
std::size_t stage_index(MenuBackdrops const& b, std::uint16_t place, std::uint16_t level,
                        std::uint16_t time) {
    std::string const key = stage_backdrop_key(place, level, time);
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
        if (b.entries[i].stage && b.entries[i].name == key) return i;
    }
    return b.entries.size();
}

TEST(MenuBackdropsTest, TheCacheFolderFollowsTheImage) {
    Rom rom = demo_rom();
    ASSERT_EQ(rom.sha1.size(), 40u);
    MenuBackdrops b;
    b.configure(rom, "/u/Cache/Backdrops/");
    EXPECT_EQ(b.folder, "/u/Cache/Backdrops/v2-" + rom.sha1.substr(0, 12) + "/");
    ASSERT_EQ(b.entries.size(), 7u);
    EXPECT_EQ(b.path_of(b.entries[3]), b.folder + "vembric_sunset.png");
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(b.entries[i].name, backdrop_specs()[i].key);
        EXPECT_FALSE(b.entries[i].stage);
    }

    // Only the patch fields change and sha1 stays the same, so the new folder name can come only
    // from patched_sha1, cut to its first 12 characters.
    Rom patched = rom;
    patched.changed_ranges.push_back(RomRange{});
    patched.patched_sha1 = "0123456789abcdef0123456789abcdef01234567";
    b.configure(patched, "/u/Cache/Backdrops/");
    EXPECT_EQ(b.folder, "/u/Cache/Backdrops/v2-0123456789ab/")
        << "a patched image gets its own pictures";

    // A hash shorter than 12 characters is used whole.
    Rom short_text = rom;
    short_text.sha1 = "abc";
    EXPECT_EQ(backdrop_cache_folder(short_text, "C/"), "C/v2-abc/");
}

// The one picture this file makes for real: a fixed zone whose cache file
// is damaged is made again, written, and read back after a shut-down.
TEST(MenuBackdropsTest, MakesAMissingZoneAndReadsItBackFromTheCache) {
    testing::TempDir dir("backdrops_make");
    Renderer r;
    ASSERT_NE(r.renderer, nullptr) << SDL_GetError();
    MenuBackdrops b;
    b.configure(demo_rom(), dir.folder() + "Cache/Backdrops/");
    // Fixing one zone keeps the worker from going on to the other six, which the loop over the
    // entries checks further down.
    b.choose(1);
    std::string const path = b.path_of(b.entries[1]);
    // The folder must be there before the link can be created inside it.
    std::filesystem::create_directories(b.folder);
    // What stands at the cached picture's name is no picture, and a link to
    // a file of the player's at that: the new picture replaces the link and
    // never writes through it.
    std::filesystem::path const victim = dir.path() / "notes.txt";
    testing::write_file(victim, "not a picture at all");
    std::filesystem::create_symlink(victim, path);

    MenuBackdrops::Shown shown;
    // Making the zone runs the demo for hundreds of frames, about 50 s of CPU
    // under the sanitizers; the limit only catches a maker that never ends,
    // so it leaves room for a machine busy with other tests.
    ASSERT_TRUE(
        wait_for([&] { b.update(r.renderer, true, true); }, [&] { return b.current(shown); }, 720))
        << "the zone was not made in time";
    EXPECT_EQ(b.showing, 1);
    EXPECT_EQ(b.ready_count(), 1);
    EXPECT_TRUE(b.making().empty()) << "zone work is no stage picture";
    PngImage png;
    std::string error;
    ASSERT_TRUE(read_png(path, png, &error)) << error;
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(testing::read_file(victim), "not a picture at all");
    EXPECT_EQ(static_cast<float>(png.width), shown.width);
    EXPECT_EQ(static_cast<float>(png.height), shown.height);
    // Tint and accent are worked out again from the decoded file, so this also shows that the
    // written PNG holds the same picture the texture was made from.
    BackdropImage image{png.width, png.height, png.pixels};
    EXPECT_EQ(shown.tint, backdrop_tint(image));
    EXPECT_EQ(shown.accent, backdrop_accent(image));
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
        if (i != 1) {
            EXPECT_EQ(b.entries[i].texture, nullptr) << "only the fixed zone is made";
        }
    }

    b.shutdown();
    EXPECT_FALSE(b.current(shown));
    for (auto const& entry : b.entries) EXPECT_EQ(entry.texture, nullptr);
    // One update is enough here, with no waiting: a cached picture is loaded within the call,
    // while a made one needs the worker. The choice of zone 1 has outlived the shut-down.
    b.update(r.renderer, true, true);
    EXPECT_TRUE(b.current(shown)) << "read back from the cache";
    EXPECT_FALSE(b.worker.joinable()) << "nothing is left to make";
    b.shutdown();
}

TEST(MenuBackdropsTest, PlainShowsNoZoneButStagesStillCome) {
    testing::TempDir dir("backdrops_plain");
    Renderer r;
    MenuBackdrops b;
    b.configure(demo_rom(), dir.folder());
    // Every zone gets a readable file, so the ready count of 0 below comes from the plain setting
    // and not from missing pictures.
    for (auto const& entry : b.entries) write_picture(b.path_of(entry), 0xFF3060A0);
    write_picture(stage_path(b, 2, 3, 4), 0xFFA06030);

    b.update(r.renderer, false, true);
    MenuBackdrops::Shown shown;
    EXPECT_FALSE(b.current(shown));
    EXPECT_EQ(b.ready_count(), 0) << "no zone picture is loaded";
    EXPECT_FALSE(b.worker.joinable()) << "and none is made";

    // Both flags start as the opposite of what is expected, so the checks fail if stage leaves
    // either of them unwritten.
    bool ready = false;
    bool failed = true;
    ASSERT_TRUE(b.stage(2, 3, 4, shown, &ready, &failed));
    EXPECT_TRUE(ready);
    EXPECT_FALSE(failed);
    EXPECT_NE(shown.texture, nullptr);
    EXPECT_EQ(shown.width, 8.0f);
    EXPECT_EQ(shown.height, 6.0f);

    // A stage without a file is made while a page is shown, even so.
    EXPECT_FALSE(b.stage(1, 2, 0, shown, &ready, &failed));
    EXPECT_FALSE(ready);
    // The call to stage only records the wish; it is update that starts the worker for it.
    b.update(r.renderer, false, true);
    EXPECT_TRUE(b.worker.joinable());
    EXPECT_EQ(b.making(), "stage_p01_l2_t0");
    EXPECT_FALSE(b.control.hold.load());
    // With no page shown the work pauses.
    (void)b.stage(1, 2, 0, shown, &ready, &failed);
    // The worker is held, not ended, when no page is shown. The shut-down that follows must still
    // be able to join it while it is on hold.
    b.update(r.renderer, false, false);
    EXPECT_TRUE(b.control.hold.load());
    b.shutdown();
    EXPECT_FALSE(b.worker.joinable());
}

// The worker's failure is kept; a fixed zone that failed is named but shows nothing.
TEST(MenuBackdropsTest, AFailedPictureIsKeptAndNotTriedAgain) {
    testing::TempDir dir("backdrops_failed");
    Renderer r;
    MenuBackdrops b;
    b.configure(demo_rom(), dir.folder());
    b.choose(2);
    {
        // The worker shares this queue, so the lock is needed. The ok field is left at its
        // default, which makes this a failed result for zone 2.
        std::lock_guard<std::mutex> guard(b.lock);
        MenuBackdrops::Result result;
        result.index = 2;
        result.error = "the picture is blank";
        b.results.push_back(result);
    }
    // No page is shown in this call, yet the waiting result is still collected.
    b.update(r.renderer, true, false);
    EXPECT_TRUE(b.entries[2].failed);
    EXPECT_EQ(b.showing, 2);
    MenuBackdrops::Shown shown;
    EXPECT_FALSE(b.current(shown));
    b.update(r.renderer, true, true);
    EXPECT_FALSE(b.worker.joinable()) << "a failed fixed zone is not made again";

    // A stage the game does not have fails in the worker itself.
    bool ready = true;
    bool failed = true;
    EXPECT_FALSE(b.stage(11, 0, 0, shown, &ready, &failed));
    EXPECT_FALSE(failed);
    // Asking for a stage adds an entry for it even when the game has no such stage, so the failure
    // has a place to be kept.
    std::size_t const index = stage_index(b, 11, 0, 0);
    ASSERT_LT(index, b.entries.size());
    ASSERT_TRUE(wait_for(
        [&] {
            (void)b.stage(11, 0, 0, shown, &ready, &failed);
            b.update(r.renderer, true, true);
        },
        [&] { return b.entries[index].failed; }, 30));
    EXPECT_FALSE(b.stage(11, 0, 0, shown, &ready, &failed));
    EXPECT_FALSE(ready);
    EXPECT_TRUE(failed);
    EXPECT_EQ(b.pending, -1) << "a failed stage is not asked for again";
    b.shutdown();
}

TEST(MenuBackdropsTest, ZonesTakeTurns) {
    testing::TempDir dir("backdrops_turns");
    Renderer r;
    MenuBackdrops b;
    b.configure(demo_rom(), dir.folder());
    for (int zone : {1, 3, 5})
        write_picture(b.path_of(b.entries[static_cast<std::size_t>(zone)]), 0xFF204080);
    b.advance();
    EXPECT_EQ(b.showing, -1) << "nothing to move to yet";
    b.update(r.renderer, true, false);  // no page shown: nothing is made
    EXPECT_FALSE(b.worker.joinable());
    EXPECT_EQ(b.ready_count(), 3);
    EXPECT_EQ(b.showing, 1);
    // Only zones 1, 3 and 5 have pictures and the turn stands at 1, so it goes to 3, then 5, wraps
    // to 1 and reaches 3 again, passing over the empty zones.
    int const expected[] = {3, 5, 1, 3};
    for (int zone : expected) {
        b.advance();
        EXPECT_EQ(b.showing, zone);
    }
    // A stage picture never takes a zone's turn.
    write_picture(stage_path(b, 0, 1, 0), 0xFF808000);
    MenuBackdrops::Shown shown;
    ASSERT_TRUE(b.stage(0, 1, 0, shown, nullptr, nullptr));
    // From zone 3 two moves lead to 5 and then 1. Had the stage entry behind the zones been given
    // a turn, the second move would have stopped there.
    b.advance();
    b.advance();
    EXPECT_EQ(b.showing, 1);

    b.choose(5);
    EXPECT_EQ(b.showing, 5);
    b.advance();
    EXPECT_EQ(b.showing, 5) << "a fixed zone stays";
    ASSERT_TRUE(b.current(shown));
    EXPECT_EQ(shown.texture, b.entries[5].texture);
    // Zones are 0 to 6, so 7 is one past the end and stays refused although a stage entry now
    // exists. Either bad value puts the choice back to -1, which means taking turns, and choosing
    // 5 first makes that change visible.
    for (int other : {7, -2}) {
        b.choose(5);
        b.choose(other);
        EXPECT_EQ(b.chosen, -1) << other;
    }
    b.advance();
    EXPECT_EQ(b.showing, 1);
    b.shutdown();
}

TEST(MenuBackdropsTest, AStageWithoutItsPictureBorrowsOneOfItsPlace) {
    testing::TempDir dir("backdrops_borrow");
    Renderer r;
    MenuBackdrops b;
    b.configure(demo_rom(), dir.folder());
    write_picture(b.path_of(b.entries[0]), 0xFF100000);  // the zone of place 4
    write_picture(stage_path(b, 4, 1, 0), 0xFF200000);
    write_picture(stage_path(b, 4, 2, 2), 0xFF300000);
    b.update(r.renderer, true, false);
    MenuBackdrops::Shown shown;
    bool ready = false;
    EXPECT_FALSE(b.stage(3, 1, 0, shown, &ready, nullptr)) << "nothing of place 3";
    // Stage files for place 4 are already on disk, but nobody has asked for them, so borrowing
    // looks only at textures that are loaded.
    EXPECT_TRUE(b.stage(4, 5, 0, shown, &ready, nullptr));
    EXPECT_FALSE(ready);
    EXPECT_EQ(shown.texture, b.entries[0].texture) << "only the zone is loaded yet";
    ASSERT_TRUE(b.stage(4, 1, 0, shown, &ready, nullptr));
    ASSERT_TRUE(b.stage(4, 2, 2, shown, &ready, nullptr));
    ASSERT_TRUE(ready);
    struct Case {
        char const* name;
        std::uint16_t level, time;
        std::uint16_t from_level, from_time;
    };
    // Loaded by now are the zone and the stages of level 1 time 0 and level 2 time 2. Level 2 time
    // 6 takes the picture of its own level, while level 3 has no match and takes the first loaded
    // stage. The entry for level 5 is older but has no texture, so it is passed over.
    Case const cases[] = {
        {"the same level wins", 2, 6, 2, 2},
        {"another stage before the zone, the first of them", 3, 0, 1, 0},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(b.stage(4, c.level, c.time, shown, &ready, nullptr)) << c.name;
        EXPECT_FALSE(ready) << c.name;
        std::size_t const from = stage_index(b, 4, c.from_level, c.from_time);
        ASSERT_LT(from, b.entries.size()) << c.name;
        EXPECT_EQ(shown.texture, b.entries[from].texture) << c.name;
        EXPECT_EQ(b.pending, static_cast<std::int32_t>(stage_index(b, 4, c.level, c.time)))
            << c.name << ": the stage's own picture is asked for";
    }
    b.shutdown();
}

TEST(MenuBackdropsTest, AnotherStageCancelsTheWorkAndItIsRedoneLater) {
    testing::TempDir dir("backdrops_cancel");
    Renderer r;
    MenuBackdrops b;
    b.configure(demo_rom(), dir.folder());
    MenuBackdrops::Shown shown;
    auto ask = [&](std::uint16_t place) {
        // The place is captured by value because the parameter is gone once ask returns; the other
        // captures outlive the step.
        return [&b, &r, &shown, place] {
            (void)b.stage(place, 1, 0, shown, nullptr, nullptr);
            b.update(r.renderer, false, true);
        };
    };
    auto making = [&](char const* name) { return [&b, name] { return b.making() == name; }; };
    ASSERT_TRUE(wait_for(ask(0), making("stage_p00_l1_t0"), 10));
    ASSERT_TRUE(wait_for(ask(1), making("stage_p01_l1_t0"), 30));
    std::size_t const first = stage_index(b, 0, 1, 0);
    ASSERT_LT(first, b.entries.size());
    EXPECT_FALSE(b.entries[first].failed) << "cancelled work is no failure";
    EXPECT_EQ(b.entries[first].texture, nullptr);
    // A cancellation stored as a failure would time out here, since failed stages are not asked
    // for again.
    ASSERT_TRUE(wait_for(ask(0), making("stage_p00_l1_t0"), 30)) << "made again when asked for";
    b.shutdown();
    EXPECT_FALSE(b.entries[first].failed);
}

// At most 24 stage textures: the one asked for least recently goes, whether
// the newcomer came from the cache or from the worker.
TEST(MenuBackdropsTest, TheTwentyFifthStageTextureReleasesTheLeastRecentlyAsked) {
    testing::TempDir dir("backdrops_limit");
    Renderer r;
    MenuBackdrops b;
    b.configure(demo_rom(), dir.folder());
    struct Stage {
        std::uint16_t place, level;
    };
    std::vector<Stage> stages;
    // Five places with five levels give 25 stages, one over the limit. Index i stands for place i
    // / 5 and level i % 5 + 1, so index 24 is place 4, level 5.
    for (std::uint16_t place = 0; place < 5; ++place) {
        for (std::uint16_t level = 1; level <= 5; ++level) stages.push_back({place, level});
    }
    for (std::size_t i = 0; i < stages.size(); ++i) {
        write_picture(stage_path(b, stages[i].place, stages[i].level, 0),
                      0xFF000000u | static_cast<std::uint32_t>(i * 8));
    }
    // Stage takes no renderer, so this call has to come first to supply the one its textures are
    // made with.
    b.update(r.renderer, false, false);
    MenuBackdrops::Shown shown;
    bool ready = false;
    // The return value alone is not enough: a borrowed picture of the same place also returns
    // true, but leaves ready false.
    auto ask = [&](std::size_t i) {
        return b.stage(stages[i].place, stages[i].level, 0, shown, &ready, nullptr) && ready;
    };
    auto loaded = [&](std::size_t i) {
        return b.entries[stage_index(b, stages[i].place, stages[i].level, 0)].texture != nullptr;
    };
    auto count = [&] {
        int n = 0;
        for (auto const& entry : b.entries) n += entry.stage && entry.texture != nullptr ? 1 : 0;
        return n;
    };
    for (std::size_t i = 0; i < 24; ++i) ASSERT_TRUE(ask(i)) << i;
    EXPECT_EQ(count(), 24);
    // After the loop the order of age is 0, 1, 2 and so on. Asking for 0 again makes 1 the oldest,
    // so 24 pushes out 1, and bringing 1 back then pushes out 2.
    ASSERT_TRUE(ask(0));  // the first is now the most recent
    ASSERT_TRUE(ask(24));
    EXPECT_EQ(count(), 24);
    EXPECT_TRUE(loaded(0));
    EXPECT_FALSE(loaded(1)) << "the least recently asked went";
    EXPECT_FALSE(b.entries[stage_index(b, stages[1].place, stages[1].level, 0)].tried);
    EXPECT_TRUE(ask(1)) << "and comes back from the cache when asked again";
    EXPECT_FALSE(loaded(2));
    EXPECT_EQ(count(), 24);

    // A picture the worker made counts the same; its file is written.
    std::size_t const made = stage_index(b, stages[2].place, stages[2].level, 0);
    // With the file gone and the tried mark cleared, the next request looks on disk, finds nothing
    // and leaves the stage without its own picture.
    std::filesystem::remove(b.path_of(b.entries[made]));
    b.entries[made].tried = false;
    ASSERT_FALSE(ask(2));
    // The request above left this stage pending. Clearing it makes the result pushed below the
    // only way the picture can arrive.
    b.pending = -1;
    {
        std::lock_guard<std::mutex> guard(b.lock);
        MenuBackdrops::Result result;
        result.index = made;
        result.ok = true;
        // Four by two pixels need exactly the eight values given, and the size differs from the
        // planted 8 by 6 pictures, so the file read back below must be the new one.
        result.image = BackdropImage{4, 2, std::vector<std::uint32_t>(8, 0xFF00FF00)};
        b.results.push_back(result);
    }
    b.update(r.renderer, false, false);
    EXPECT_TRUE(loaded(2));
    EXPECT_EQ(count(), 24);
    EXPECT_FALSE(loaded(3)) << "the least recently asked went";
    PngImage png;
    std::string error;
    ASSERT_TRUE(read_png(b.path_of(b.entries[made]), png, &error)) << error;
    EXPECT_EQ(png.width, 4);
    EXPECT_EQ(png.pixels[0] & 0xFFFFFF, 0x00FF00u);

    b.shutdown();
    EXPECT_EQ(count(), 0) << "every texture goes before the renderer";
}

TEST(MenuBackdropsTest, TheWorkerMakesTheFirstMissingZoneOrOnlyTheFixedOne) {
    testing::TempDir dir("backdrops_order");
    Renderer r;
    MenuBackdrops b;
    b.configure(demo_rom(), dir.folder());
    write_picture(b.path_of(b.entries[0]), 0xFF102030);
    b.update(r.renderer, true, true);
    ASSERT_TRUE(b.worker.joinable());
    EXPECT_EQ(b.working, 1u) << "zone 0 came from the cache";
    EXPECT_EQ(b.showing, 0);
    b.shutdown();

    // The same object is configured again after its shut-down. Zone 0 is still cached and zone 1
    // is still the first one missing, so working on 4 can come only from the choice.
    b.configure(demo_rom(), dir.folder());
    b.choose(4);
    b.update(r.renderer, true, true);
    ASSERT_TRUE(b.worker.joinable());
    EXPECT_EQ(b.working, 4u);
    EXPECT_EQ(b.showing, 4) << "named even before it has a picture";
    MenuBackdrops::Shown shown;
    EXPECT_FALSE(b.current(shown));
    b.shutdown();
}

// Each call must be harmless with no entries and no folder. The flags start true to show that
// stage clears them even when it has nothing to offer, and the second shut-down shows that
// repeating it does no harm.
TEST(MenuBackdropsTest, NothingHappensBeforeConfigure) {
    Renderer r;
    MenuBackdrops b;
    b.update(r.renderer, true, true);
    MenuBackdrops::Shown shown;
    bool ready = true;
    bool failed = true;
    EXPECT_FALSE(b.stage(0, 1, 0, shown, &ready, &failed));
    EXPECT_FALSE(ready);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(b.current(shown));
    EXPECT_TRUE(b.entries.empty());
    b.advance();
    EXPECT_EQ(b.showing, -1);
    b.shutdown();
    b.shutdown();
}

}  // namespace
}  // namespace quarvel
