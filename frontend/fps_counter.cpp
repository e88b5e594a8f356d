/*
 * Gathers the timings of each loop pass into a window of about a second, turns a finished window
 * into rates, and formats, places and draws the text box that shows them. Each pass should reach
 * record_emulation before after_present, because the latter multiplies by the per-frame time the
 * former left in FrameTiming. Stats change only when a window closes, so the numbers hold still in
 * between. The layout functions are plain calculations on their arguments, and draw alone touches
 * the renderer.
 */
#include "frontend/fps_counter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarvel::fps_counter {
namespace {

constexpr float kZoom[3] = {1.0f, 1.5f, 2.0f};
constexpr int kBoxWidth = 166;  // 3 pixels of margin, 20 characters of 8, 3 of margin

// Right-aligned in `width` characters with one decimal, without it when that is
// too long, and nines when even that is too long.
std::string number(double value, int width) {
    // The negated test is what catches NaN, as any ordered comparison with NaN is false.
    if (!(value >= 0)) value = 0;  // negatives and NaN
    char text[64];
    // At width 5, 59.94 gives " 59.9", 12345.6 is too long and becomes "12346", and 123456 ends as
    // "99999". The fixed length keeps the columns still.
    std::snprintf(text, sizeof text, "%*.1f", width, value);
    if (static_cast<int>(std::string(text).size()) > width)
        std::snprintf(text, sizeof text, "%*.0f", width, value);
    if (static_cast<int>(std::string(text).size()) > width)
        return std::string(static_cast<std::size_t>(width), '9');
    return text;
}

bool overlaps(Box const& o, float x, float y, float w, float h) {
    // Strict comparisons, so boxes that merely share an edge do not overlap.
    return o.x + o.w > x && x + w > o.x && o.y + o.h > y && y + h > o.y;
}

}  // namespace

std::vector<std::string> lines(Stats const& stats) {
    std::vector<std::string> out;
    // 4 + 5 + 6 + 5 characters make the 20 that kBoxWidth allows for; a longer label here needs a
    // wider box.
    out.push_back("FPS " + number(stats.fps, 5) + "  EMU " + number(stats.emulated, 5));
    out.push_back("MS  " + number(stats.ms, 5) + "  MAX " + number(stats.max_ms, 5));
    if (stats.interpreter) out.push_back("INTERPRETER");
    return out;
}

Box size(int lines, int scale) {
    lines = std::max(lines, 1);
    scale = std::max(scale, 1);
    // Each line takes 10 pixels and the box 4 more, so two lines at scale 2 give 332 by 48.
    return {0, 0, static_cast<float>(kBoxWidth * scale),
            static_cast<float>((10 * lines + 4) * scale)};
}

int scale_for(int width, int height, int menu_size) {
    int const m = std::max(std::min(width, height), 0);
    float const z = kZoom[std::clamp(menu_size, 0, 2)];
    // The shorter side decides, so turning the output keeps the text size: 1280 by 720 at menu
    // size 1 gives 720 / 480 * 1.5 = 2.25, rounded to 2.
    int s = static_cast<int>(std::round(static_cast<float>(m) / 480.0f * z));
    if (s <= 1) return 1;
    while (s > 1 && kBoxWidth * s + 8 * s > width) --s;
    return s;
}

Box place(float width, float height, int lines, int scale, std::vector<Box> const& obstacles) {
    lines = std::max(lines, 1);
    scale = std::max(scale, 1);
    float const sc = static_cast<float>(scale);
    float const m = 4.0f * sc;
    float const bw = static_cast<float>(kBoxWidth) * sc;
    float const bh = static_cast<float>(10 * lines + 4) * sc;
    float x = std::max(0.0f, width - m - bw);
    float y = std::min(m, std::max(0.0f, height - bh));
    if (!obstacles.empty()) {
        // Moving down can uncover an overlap with an obstacle tested earlier in
        // the pass, so passes repeat until one moves nothing.
        for (std::size_t pass = 0; pass < obstacles.size() + 1; ++pass) {
            bool moved = false;
            for (Box const& o : obstacles) {
                if (o.w <= 0 || o.h <= 0 || !overlaps(o, x, y, bw, bh)) continue;
                // An overlapping obstacle ends below y, so this step only ever goes down. An
                // obstacle once passed cannot be hit again, which is why one pass more than there
                // are obstacles is enough.
                y = o.y + o.h + m;
                moved = true;
            }
            if (!moved) break;
        }
    }
    // Snaps to whole text pixels. At scale 2 an x of 941 goes left to 940, keeping the right
    // margin, and a y of 71 goes down to 72, staying clear of the obstacle above.
    x = std::floor(x / sc) * sc;
    y = std::ceil(y / sc) * sc;
    // Staying inside the output wins over avoiding obstacles, so a crowded corner can still leave
    // the box covering one.
    if (y + bh > height) y = std::floor((height - bh) / sc) * sc;
    x = std::max(x, 0.0f);
    y = std::max(y, 0.0f);
    return {x, y, bw, bh};
}

void draw(SDL_Renderer* renderer, std::vector<std::string> const& lines, Box const& box,
          int scale) {
    if (renderer == nullptr) return;
    scale = std::max(scale, 1);
    float const sc = static_cast<float>(scale);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 150);
    SDL_FRect const fill{box.x, box.y, box.w, box.h};
    SDL_RenderFillRect(renderer, &fill);
    // The scale multiplies coordinates as well as glyphs, so the text positions below are divided
    // by it, while the box was filled in output pixels before.
    SDL_SetRenderScale(renderer, sc, sc);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Matches the exact text pushed by lines(); the two must change together or the line loses
        // its own colour.
        if (lines[i] == "INTERPRETER") {
            SDL_SetRenderDrawColor(renderer, 255, 130, 90, 255);
        } else {
            SDL_SetRenderDrawColor(renderer, 255, 255, 200, 230);
        }
        SDL_RenderDebugText(renderer, box.x / sc + 3.0f,
                            box.y / sc + 3.0f + 10.0f * static_cast<float>(i), lines[i].c_str());
    }
    SDL_SetRenderScale(renderer, 1.0f, 1.0f);
}

void start_window(Window& window, std::uint64_t counter) {
    window = Window{};
    window.start = counter;
    // Makes the first pass measure from here instead of from counter zero.
    window.previous_end = counter;
}

void record_emulation(Window& window, FrameTiming& timing, std::uint64_t before,
                      std::uint64_t after, std::uint64_t frequency, int frames) {
    // A pass without frames leaves emulation_ms at its last value.
    if (frames <= 0 || frequency == 0) return;
    // At 10,000,000 ticks a second, 160,000 ticks over 2 frames are 16 ms, or 8 ms each.
    double const per_frame =
        static_cast<double>(after - before) * 1000.0 / static_cast<double>(frequency) / frames;
    timing.emulation_ms = per_frame;
    window.max_frame_ms = std::max(window.max_frame_ms, per_frame);
    window.emulation_sum_ms += frames * per_frame;
}

bool after_present(Window& window, FrameTiming& timing, Stats& stats, Pass const& pass,
                   Window* closed) {
    double const frequency = static_cast<double>(pass.frequency == 0 ? 1 : pass.frequency);
    if (pass.frames > 0) window.emulated += static_cast<std::uint64_t>(pass.frames);
    double const present =
        static_cast<double>(pass.presented - pass.draw_start) * 1000.0 / frequency;
    timing.present_ms = present;
    window.presented += 1;
    // Runs from end to end of consecutive passes, so time spent outside drawing counts too.
    double const pass_ms = static_cast<double>(pass.end - window.previous_end) * 1000.0 / frequency;
    window.slowest_pass_ms = std::max(window.slowest_pass_ms, pass_ms);
    window.max_pass_emulation_ms =
        std::max(window.max_pass_emulation_ms, pass.frames * timing.emulation_ms);
    window.max_present_ms = std::max(window.max_present_ms, present);
    // The first comparison keeps the unsigned subtraction from wrapping to a huge value.
    bool close = pass.pass_start > window.start &&
                 static_cast<double>(pass.pass_start - window.start) > frequency;
    if (close) {
        double const seconds = static_cast<double>(pass.pass_start - window.start) / frequency;
        timing.presented_per_second = static_cast<double>(window.presented) / seconds;
        timing.emulated_per_second = static_cast<double>(window.emulated) / seconds;
        stats.fps = timing.presented_per_second;
        stats.emulated = timing.emulated_per_second;
        stats.ms = window.emulated == 0
                       ? 0.0
                       : window.emulation_sum_ms / static_cast<double>(window.emulated);
        stats.max_ms = window.max_frame_ms;
        stats.interpreter = !pass.translated_installed;
        // Copied before the reset below, which wipes the maxima that timing_line prints.
        if (closed != nullptr) *closed = window;
        window = Window{};
        window.start = pass.pass_start;
    }
    // Must follow the reset, which sets previous_end to zero.
    window.previous_end = pass.end;
    return close;
}

std::string timing_line(std::uint64_t frame, FrameTiming const& timing, Window const& closed,
                        double ghost_ms) {
    std::string ghost;
    if (ghost_ms >= 0) {
        char value[64];
        // Cut to five characters, not rounded: 12.345678 becomes "12.34".
        std::snprintf(value, sizeof value, "%f", ghost_ms);
        ghost = ", ghost frame " + std::string(value).substr(0, 5) + " ms on its own thread";
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "frame %llu: %.1f presented/s, %.1f emulated/s, slowest pass %.1f ms (emulation "
                  "%.1f, present %.1f)%s",
                  static_cast<unsigned long long>(frame), timing.presented_per_second,
                  timing.emulated_per_second, closed.slowest_pass_ms, closed.max_pass_emulation_ms,
                  closed.max_present_ms, ghost.c_str());
    return text;
}

}  // namespace quarvel::fps_counter
