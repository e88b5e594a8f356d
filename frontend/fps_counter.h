#pragma once
// The frame-rate counter in the output's top-right corner and the frame
// timing behind it and the debug overlay. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

namespace quarvel {

// Rates are recomputed once a second; the rest as each member says.
struct FrameTiming {
    double presented_per_second = 0;
    double emulated_per_second = 0;
    double emulation_ms = 0;  // per frame, of the latest pass that emulated frames
    double present_ms = 0;    // the latest drawing pass, from its start to the end of presenting
    std::uint32_t refresh_hz =
        0;  // the display's, rounded; 0 when unknown; set with the debug overlay
    bool fast_forward = false;  // set with the debug overlay
};

namespace fps_counter {

// What the counter shows; refreshed together once a second.
struct Stats {
    double fps = 0;            // presented frames per second
    double emulated = 0;       // emulated frames per second
    double ms = 0;             // average emulation time per emulated frame
    double max_ms = 0;         // largest per-frame emulation time of any pass in the window
    bool interpreter = false;  // translated code is not installed
};

// Output pixels; a box of no width or height is no obstacle.
struct Box {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};

// Two lines of 20 characters, and "INTERPRETER" when the interpreters run everything.
[[nodiscard]] std::vector<std::string> lines(Stats const& stats);
// {0, 0, w, h} of a counter of that many lines at that text scale.
[[nodiscard]] Box size(int lines, int scale);
// The whole-step text scale for an output and a menu size (0..2), at least 1.
[[nodiscard]] int scale_for(int width, int height, int menu_size);
// The top-right corner, moved down below every obstacle that covers it.
[[nodiscard]] Box place(float width, float height, int lines, int scale,
                        std::vector<Box> const& obstacles);

// Draws the lines into the box in SDL's 8-pixel debug font; leaves the render scale at 1.
void draw(SDL_Renderer* renderer, std::vector<std::string> const& lines, Box const& box, int scale);

// The accumulators of one timing window of about a second, in performance-counter
// ticks and milliseconds.
struct Window {
    std::uint64_t presented = 0;
    std::uint64_t emulated = 0;
    double emulation_sum_ms = 0;
    double max_frame_ms = 0;  // largest per-frame emulation time
    double slowest_pass_ms = 0;
    double max_pass_emulation_ms = 0;  // largest emulation time of one pass
    double max_present_ms = 0;
    std::uint64_t start = 0;         // counter at the window's start
    std::uint64_t previous_end = 0;  // counter at the end of the previous pass
};

// The first window, at the start of the main loop.
void start_window(Window& window, std::uint64_t counter);
// After a pass emulated `frames` frames between the two counter values.
void record_emulation(Window& window, FrameTiming& timing, std::uint64_t before,
                      std::uint64_t after, std::uint64_t frequency, int frames);

// The counter values and facts of one drawing pass.
struct Pass {
    std::uint64_t pass_start = 0;  // counter at the start of this loop pass
    std::uint64_t draw_start = 0;  // counter at the start of the drawing pass
    std::uint64_t presented = 0;   // counter right after presenting
    std::uint64_t end = 0;         // counter taken after the present time
    std::uint64_t frequency = 1;
    int frames = 0;  // frames emulated in this pass, at least 0
    bool translated_installed = false;
};

// The bookkeeping after presenting; counts the pass's frames into the window
// first. True when a window closed: rates and stats were refreshed and
// `closed` holds the finished window's accumulators for the timing line.
bool after_present(Window& window, FrameTiming& timing, Stats& stats, Pass const& pass,
                   Window* closed);

// The once-a-second line of --log-timing; `ghost_ms` below 0 means no ghost race.
[[nodiscard]] std::string timing_line(std::uint64_t frame, FrameTiming const& timing,
                                      Window const& closed, double ghost_ms);

}  // namespace fps_counter
}  // namespace quarvel
