// The cost of drawing the menu each frame: OPTIONS, the live front page, the
// TIME ATTACK and LEVEL SELECT showcase and the AWARDS page of the built-in
// award set at 1280 x 720 through the drawing kit on the software renderer. A frame at 60 Hz lasts 16.7 ms; the menu
// should take well under 15 % of it.
#include <benchmark/benchmark.h>

#include <string>

#include <SDL3/SDL.h>

#include "frontend/menu.h"
#include "frontend/ui.h"
#include "runtime/achievements.h"
#include "runtime/config.h"

namespace {

struct Kit {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    quarvel::ui::Ui ui;
    bool ok = false;
    Kit() {
        (void)SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        if (!SDL_Init(SDL_INIT_VIDEO)) return;
        surface = SDL_CreateSurface(1280, 720, SDL_PIXELFORMAT_ARGB8888);
        if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
        ok = renderer != nullptr && ui.init(renderer);
    }
    ~Kit() {
        ui.shutdown();
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (surface != nullptr) SDL_DestroySurface(surface);
        SDL_Quit();
    }
};

// One frame, rasterised: the renderer queues its commands until something
// needs the picture, so the frame ends with a flush as a present would.
// Kept out of line so that an instruction profile can count it alone.
[[gnu::noinline]] void draw_frame(Kit& kit, quarvel::Menu& menu,
                                  quarvel::achievements::Tracker& awards) {
    kit.ui.begin_frame();
    menu.draw(kit.ui, awards);
    kit.ui.end_frame();
    SDL_FlushRenderer(kit.renderer);
}

void draw_page(benchmark::State& state, quarvel::Menu::Page page, bool built_in_awards) {
    Kit kit;
    if (!kit.ok) {
        state.SkipWithError("no software renderer");
        return;
    }
    quarvel::Config config;
    config.video_menu_font_game = false;
    quarvel::Menu menu;
    quarvel::achievements::Tracker awards;
    if (built_in_awards && !awards.load_definitions_text(
                               std::string(reinterpret_cast<char const*>(quarvel::achievements_ini),
                                           quarvel::achievements_ini_len),
                               nullptr)) {
        state.SkipWithError("the built-in award set does not load");
        return;
    }
    menu.config = &config;
    menu.set_page(page);
    if (page == quarvel::Menu::Page::awards) menu.show_achievements();
    menu.start_pressed = true;
    menu.set_picture({160, 0, 960, 720}, 320, 224, 0);
    // The first frame shapes every text once; the frames after it are what
    // the menu costs while it stays open.
    kit.ui.begin_frame();
    menu.draw(kit.ui, awards);
    kit.ui.end_frame();
    SDL_FlushRenderer(kit.renderer);
    for (auto _ : state) {
        draw_frame(kit, menu, awards);
        benchmark::DoNotOptimize(menu.hits.data());
    }
}

void BM_MenuOptions(benchmark::State& state) {
    draw_page(state, quarvel::Menu::Page::options, false);
}
void BM_MenuFront(benchmark::State& state) { draw_page(state, quarvel::Menu::Page::front, false); }
// The stage pages' showcase, without stage pictures or portraits.
void BM_ShowcaseTimeAttack(benchmark::State& state) {
    draw_page(state, quarvel::Menu::Page::timeattack, false);
}
void BM_ShowcaseLevelSelect(benchmark::State& state) {
    draw_page(state, quarvel::Menu::Page::levelselect, false);
}
// The 28 cards of the built-in set, locked, from the top.
void BM_AwardsPage(benchmark::State& state) { draw_page(state, quarvel::Menu::Page::awards, true); }

}  // namespace

BENCHMARK(BM_MenuOptions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuFront)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AwardsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowcaseTimeAttack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowcaseLevelSelect)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
