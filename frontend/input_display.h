#pragma once
// The speedrun overlays drawn in corners of the game picture: the panel of
// times and splits, and the pad display of the buttons held this frame.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/fps_counter.h"
#include "frontend/ui.h"
#include "runtime/speedrun.h"

namespace quarvel {
struct Config;
}

namespace quarvel::input_display {

// One button of the pad drawing, which is 56 units wide and 20 high.
struct Spot {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    std::uint16_t bit = 0;  // the pad bit
    bool pressed = false;
    char letter = 0;  // 0 for none
};

inline constexpr int kPadWidth = 56;
inline constexpr int kPadHeight = 20;
inline constexpr std::size_t kSpotCount = 11;

// The eleven spots in drawing order, pressed where the pad word holds their bit.
[[nodiscard]] std::array<Spot, kSpotCount> layout(unsigned short bits);

// Draws the pad in software into 0xAARRGGBB pixels, `stride` words a row, cut
// to width x height; `scale` pixels a unit, `alpha` 0..255. Letters are not drawn.
void draw(std::uint32_t* pixels, int stride, int width, int height, int x, int y, int scale,
          unsigned short bits, int alpha);

}  // namespace quarvel::input_display

namespace quarvel::draw_speedrun {

// One line of the panel.
struct Row {
    std::string label;
    std::string value;  // right-aligned
    std::string note;   // right-aligned; usually empty
    ui::Color color;
    ui::Color note_color;
    ui::Font font = ui::Font::Small;
};

// What the panel reads of the speedrun timer.
struct Timer {
    int state = 0;  // 0 idle, 1 running, 2 stopped
    bool time_attack = false;
    std::span<speedrun::Split const> splits;  // oldest first
    bool level_timed = false;                 // a level of the run is being timed
    bool stopped_in_level = false;            // the run stopped since that level began
    std::string level_name;
    int level_frames = 0;
    long long rta_ms = 0;  // the run's real time now
    int igt_frames = 0;    // the run's game frames
};

// The Opacity setting as an alpha: clamped to 0..100, x 255 / 100.
[[nodiscard]] int opacity_alpha(int percent);

// The panel's rows from the [Speedrun] settings, the timer and the best run.
[[nodiscard]] std::vector<Row> rows(Config const& config, Timer const& timer,
                                    speedrun::Best const& best);

// Draws both overlays into the game picture's corners and appends their boxes
// to the obstacles. Nothing when `shown` is false (the menu is open or the game
// was not handed over yet). pads: the words the machine was given for the last
// emulated frame.
void draw(ui::Ui& ui, Config const& config, Timer const& timer, speedrun::Best const& best,
          std::array<std::uint16_t, 2> const& pads, SDL_FRect const& picture, bool shown,
          std::vector<fps_counter::Box>& obstacles);

}  // namespace quarvel::draw_speedrun
