/*
 * Works out the picture's display aspect, draws the overlays that lie over the picture, and reads
 * the finished output back for a capture. No state is kept between calls: what the overlays share
 * is the caller's obstacle list. The status box and the rewind banner append their rectangles to
 * it, fps_obstacles extends a copy, and draw_fps_counter hands the result to the placement code.
 * The counter therefore has to come after the other overlays, or it is placed without knowing of
 * them.
 */
#include "frontend/frame_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/ui.h"
#include "runtime/log.h"

namespace quarvel {

double picture_aspect(int frame_width, int frame_height, int margin_columns, int extra_rows) {
    constexpr double kFourThirds = 1.3333333333333333;
    int const middle = frame_width - 2 * margin_columns;
    int const lines = frame_height - extra_rows;
    // The test of frame_height matters when extra_rows is negative: lines can then be positive
    // while the divisor below is zero.
    if (middle <= 0 || lines <= 0 || frame_height <= 0) return kFourThirds;
    // Margins widen the result and extra rows lower it. A 400x240 frame with 40 margin columns a
    // side and 16 extra rows gives 400/320 * 4/3 * 224/240, about 1.556.
    return (static_cast<double>(frame_width) / middle) * kFourThirds *
           (static_cast<double>(lines) / frame_height);
}

bool netplay_status_shown(bool session_exists, int phase, bool hosting, bool menu_open) {
    if (!session_exists || menu_open) return false;
    return phase == 3 || phase == 4 || (phase == 2 && !hosting);
}

void draw_netplay_status(ui::Ui& ui, std::string const& text, bool peer_late,
                         std::vector<fps_counter::Box>& obstacles) {
    float const s = ui.scale;
    // The 28 and 14 added here are twice the text insets of 14 and 7 used below, so the padding
    // stays even only if both are changed together.
    float const w = ui.text_width(ui::Font::Pixel, text) + 28 * s;
    float const h = ui.line_height(ui::Font::Pixel) + 14 * s;
    SDL_FRect const box{12 * s, 12 * s, w, h};
    obstacles.push_back({box.x, box.y, box.w, box.h});
    ui::Color fill = ui::theme::surface;
    fill.a = 170;
    ui.panel(box, fill, peer_late ? ui::theme::accent : ui::theme::surface, h / 2, 1.0f);
    ui.text(ui::Font::Pixel, box.x + 14 * s, box.y + 7 * s, text, ui::theme::text);
}

void draw_rewind_banner(ui::Ui& ui, std::vector<fps_counter::Box>& obstacles) {
    char const* const text = "<< REWIND";
    float const s = ui.scale;
    float const w = ui.text_width(ui::Font::Pixel, text) + 28 * s;
    float const h = ui.line_height(ui::Font::Pixel) + 14 * s;
    SDL_FRect const box{(ui.width - w) * 0.5f, 12 * s, w, h};
    obstacles.push_back({box.x, box.y, box.w, box.h});
    ui::Color fill = ui::theme::surface;
    fill.a = 200;
    ui.panel(box, fill, ui::theme::accent, h / 2, 1.0f);
    ui.text(ui::Font::Pixel, box.x + 14 * s, box.y + 7 * s, text, ui::theme::text);
}

std::string video_line(VideoLine const& v) {
    char text[200];
    // The three text fields go to %s and must not be null. Output too long for the buffer is cut
    // off, still terminated.
    std::snprintf(text, sizeof text,
                  "video: %dx%d out, image %.0fx%.0f, aspect %s, %s, %s, %s, wide %d+%d%s",
                  v.output_width, v.output_height, v.picture_width, v.picture_height, v.aspect,
                  v.scale, v.linear ? "linear" : "nearest", v.window_mode, v.margin_columns,
                  v.extra_rows, v.widened ? " (active)" : "");
    return text;
}

void draw_debug_overlay(SDL_Renderer* renderer, std::vector<std::string> const& lines,
                        int output_height) {
    if (renderer == nullptr) return;
    // An output 1080 high draws at scale 2, while one 360 high stays at 1 so the small font is
    // never shrunk.
    float const k = std::max(1.0f, static_cast<float>(output_height) / 540.0f);
    SDL_SetRenderScale(renderer, k, k);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 170);
    // Sizes are in units before scaling: three lines make a band 34 high, which covers 68 output
    // pixels at scale 2.
    SDL_FRect const band{0, 0, 800, static_cast<float>(lines.size()) * 10 + 4};
    SDL_RenderFillRect(renderer, &band);
    SDL_SetRenderDrawColor(renderer, 255, 255, 160, 255);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SDL_RenderDebugText(renderer, 4, static_cast<float>(i) * 10 + 4, lines[i].c_str());
    }
    // The scale belongs to the renderer, so later drawing would be magnified without this reset.
    SDL_SetRenderScale(renderer, 1, 1);
}

std::vector<fps_counter::Box> fps_obstacles(std::vector<fps_counter::Box> const& drawn,
                                            SDL_FRect const& award_badge,
                                            std::span<TouchButton const> touch_buttons) {
    std::vector<fps_counter::Box> out = drawn;
    if (award_badge.w > 0)
        out.push_back({award_badge.x, award_badge.y, award_badge.w, award_badge.h});
    for (TouchButton const& b : touch_buttons) {
        // The square reaches 15% beyond the radius: a button at (100, 200) with radius 40 gives a
        // 92x92 box from (54, 154).
        out.push_back(
            {b.x - 1.15f * b.radius, b.y - 1.15f * b.radius, 2.3f * b.radius, 2.3f * b.radius});
    }
    return out;
}

fps_counter::Box draw_fps_counter(SDL_Renderer* renderer, fps_counter::Stats const& stats,
                                  int output_width, int output_height, int menu_size,
                                  std::vector<fps_counter::Box> const& obstacles) {
    // The text is built first because placement needs the line count; placement and drawing must
    // also get the same scale.
    std::vector<std::string> const lines = fps_counter::lines(stats);
    int const scale = fps_counter::scale_for(output_width, output_height, menu_size);
    fps_counter::Box const box =
        fps_counter::place(static_cast<float>(output_width), static_cast<float>(output_height),
                           static_cast<int>(lines.size()), scale, obstacles);
    fps_counter::draw(renderer, lines, box, scale);
    return box;
}

bool capture_output(SDL_Renderer* renderer, std::string const& path, PngWriter const& write_png) {
    // The pixels have to be read before the frame is presented, as the back buffer's content is
    // undefined afterwards. The returned surface belongs to this function.
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    if (shot == nullptr) {
        log_msg(LogLevel::Warning, "app", "SDL_RenderReadPixels: %s", SDL_GetError());
        return false;
    }
    // The conversion makes a separate surface, so the first is released before the null check and
    // does not leak on failure.
    SDL_Surface* xrgb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_XRGB8888);
    SDL_DestroySurface(shot);
    if (xrgb == nullptr) return false;
    // An empty writer is tested first because calling it would throw. The pitch is in bytes and a
    // pixel takes four, so a pitch of 2560 becomes a stride of 640 words.
    bool const written =
        write_png && write_png(path, static_cast<std::uint32_t const*>(xrgb->pixels), xrgb->w,
                               xrgb->h, xrgb->pitch / 4);
    // Only a picture that reached the file is reported as captured.
    if (written)
        log_msg(LogLevel::Info, "app", "autotest: captured %dx%d output to %s", xrgb->w, xrgb->h,
                path.c_str());
    SDL_DestroySurface(xrgb);
    return written;
}

}  // namespace quarvel
