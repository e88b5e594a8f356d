/*
 * Draws a frame from the bottom layer up, then presents it and books its timing. draw_layers
 * uploads the machine's picture, fits it to the output, and draws it, the touch controls, the
 * kit's overlays, the debug text and the FPS counter in that order. Overlays that get in the
 * counter's way are gathered in app.fps_boxes during the frame, so the counter has to come last.
 * The performance counter taken at the start travels through the caller to present_frame, which
 * passes the timing facts to fps_counter.
 */
#include "frontend/frame_draw.h"

#include <algorithm>
#include <array>
#include <span>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/backdrops.h"
#include "frontend/debug_overlay.h"
#include "frontend/frame_layers.h"
#include "frontend/input_display.h"
#include "frontend/netplay_glue.h"
#include "frontend/speedrun_glue.h"
#include "frontend/stage_glue.h"
#include "frontend/toast_queue.h"
#include "frontend/touch_controls.h"
#include "runtime/title_hold.h"
#include "runtime/image_io.h"
#include "runtime/log.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/speedrun.h"
#include "runtime/title_hold.h"
#include "runtime/viewport.h"

namespace quarvel {
namespace {

// A picture's colour word 0xAARRGGBB as the kit's colour, opaque.
ui::Color colour_of(std::uint32_t word) {
    // The narrowing casts keep the low byte of each shift and the top byte is dropped: 0x80FF8000
    // becomes 255, 128, 0 with alpha 255.
    return ui::Color{static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                     static_cast<std::uint8_t>(word), 255};
}

// The zone picture behind the menu, or none while no picture is ready.
void draw_backdrops(App& app, SDL_Renderer* renderer) {
    app.backdrops.choose(app.config.menu_backdrop_zone());
    app.backdrops.update(renderer, app.config.video_menu_background != "Plain", app.menu.is_open());
    MenuBackdrops::Shown shown;
    if (app.backdrops.current(shown)) {
        app.menu.set_backdrop(shown.texture, shown.width, shown.height, colour_of(shown.tint),
                              colour_of(shown.accent));
    } else {
        // Otherwise the menu would keep the texture pointer set in an earlier frame.
        app.menu.backdrop = nullptr;
    }
}

// The pitch is that of the full frame width even when the picture is narrower, since rows in the
// buffer do not move closer together.
constexpr int kTexturePitch = Machine::kFrameWidth * 4;  // bytes a row of the game texture

struct Output {
    int width = 0;
    int height = 0;
};

// The picture's size this frame, kept inside the texture.
struct Source {
    int width = 0;
    int height = 0;
};

// The clamp keeps the copied rectangle within the texture. A negative size becomes 0, which makes
// draw_layers skip the picture.
Source source_of(Machine const& machine) {
    return {std::clamp(machine.out_width, 0, Machine::kFrameWidth),
            std::clamp(machine.out_height, 0, Machine::kFrameHeight)};
}

// The speedrun panel and the pad display, in the picture's corners.
void speedrun_overlays(App& app, SDL_FRect const& picture) {
    // The pad words come from the machine, so without one neither overlay is drawn.
    if (!app.machine) return;
    std::array<std::uint16_t, 2> const pads{app.machine->pads[0], app.machine->pads[1]};
    draw_speedrun::draw(app.ui, app.config, speedrun_timer(app.speedrun, speedrun_clock()),
                        app.best_splits, pads, picture, !app.menu.is_open() && app.handed_over,
                        app.fps_boxes);
}

// Joins the bits of all fingers, then replaces the top three with the app's own state, so the
// rewind and fast forward bits show what is running, not what is touched. Fingers holding 0x0010
// and 0x8001 during a rewind without fast forward give 0x4011.
std::uint16_t touch_held(App const& app) {
    std::uint16_t held = 0;
    for (auto const& [finger, bits] : app.fingers) held |= bits;
    held &= 0x1FFF;
    if (app.rewinding) held |= 0x4000;
    if (app.fast_forward) held |= 0x8000;
    return held;
}

void draw_touch(App& app, Output const& out) {
    Config const& config = app.config;
    // A time-attack run offers neither fast forward nor rewind.
    bool const run = app.time_attack.active;
    // Laid out anew in each drawn frame, so a resized output or a changed setting takes effect at
    // once. The rewind button needs both its own setting and the rewind feature.
    app.touch.layout(out.width, out.height, config.input_touch_stick,
                     config.input_touch_layout == 1, config.input_touch_fast_forward && !run,
                     config.input_touch_rewind && config.extras_rewind && !run);
    TouchImages images;
    for (auto const& [name, pair] : app.touch_images) images[name] = {pair[0], pair[1]};
    TouchLook const look{config.input_touch_opacity, config.input_touch_pressed_opacity};
    draw_touch_controls(app.ui, app.touch, images, look, touch_held(app));
}

std::uint32_t refresh_hz(SDL_Window* window) {
    if (window == nullptr) return 0;
    SDL_DisplayMode const* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
    // Written so that a rate of zero or NaN counts as unknown as well.
    if (mode == nullptr || !(mode->refresh_rate > 0)) return 0;
    // Adding a half before the cast rounds to nearest: 59.94 becomes 60.
    return static_cast<std::uint32_t>(mode->refresh_rate + 0.5f);
}

// Reads the machine without a check, so the caller must make sure there is one.
void draw_debug(App& app, Output const& out, ViewRect const& picture) {
    app.timing.refresh_hz = refresh_hz(app.window);
    app.timing.fast_forward = app.fast_forward;
    Machine& machine = *app.machine;
    VideoLine v;
    v.output_width = out.width;
    v.output_height = out.height;
    v.picture_width = picture.w;
    v.picture_height = picture.h;
    v.aspect = aspect_name(app.config.video_viewport.aspect);
    v.scale = scale_name(app.config.video_viewport.scale);
    v.linear = app.config.video_filter_linear;
    v.window_mode = window_mode_name(app.config.video_window_mode);
    v.margin_columns = machine.margin;
    v.extra_rows = machine.margin_bottom;
    v.widened = machine.frame_widened != 0;
    std::vector<std::string> const lines =
        build_debug_overlay(machine, app.timing, app.overlay_page, video_line(v), app.watches);
    draw_debug_overlay(app.renderer, lines, out.height);
}

void draw_counter(App& app, Output const& out) {
    std::span<TouchButton const> buttons;
    // The buttons keep their last layout while hidden, so they count as obstacles only when shown.
    // The span refers to app.touch's own storage, which must not change before the obstacles are
    // built.
    if (app.touch_visible) buttons = app.touch.buttons;
    std::vector<fps_counter::Box> const obstacles =
        fps_obstacles(app.fps_boxes, app.award_badge, buttons);
    // A negative setting means the default size.
    int const menu_size =
        app.config.video_menu_size < 0 ? menu_size_default() : app.config.video_menu_size;
    app.fps_rect =
        draw_fps_counter(app.renderer, app.fps_stats, out.width, out.height, menu_size, obstacles);
}

}  // namespace

std::uint64_t draw_layers(App& app) {
    // Taken before the early return, so the caller gets a usable start value even without a
    // renderer.
    std::uint64_t const draw_start = SDL_GetPerformanceCounter();
    SDL_Renderer* const renderer = app.renderer;
    if (renderer == nullptr) return draw_start;
    Output out;
    // A failed query counts as an empty output, not as whatever was left in the fields.
    if (!SDL_GetRenderOutputSize(renderer, &out.width, &out.height)) out = {};

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);

    // The picture: the machine's output frame through the viewport, at the
    // aspect that keeps a 4:3 middle whatever the margins.
    Viewport view;
    SDL_FRect destination{};
    Source source;
    if (app.machine) {
        Machine const& machine = *app.machine;
        source = source_of(machine);
        if (app.game_texture != nullptr) {
            // A ghost race shows a copy of the frame with the ghost drawn in.
            SDL_UpdateTexture(app.game_texture, nullptr, ghost_picture(app), kTexturePitch);
        }
        // Written into the config each frame because the margins can change; compute_viewport
        // reads it right after, so the order matters.
        app.config.video_viewport.picture_aspect = picture_aspect(
            machine.out_width, machine.out_height, machine.margin, machine.margin_bottom);
        view = compute_viewport(app.config.video_viewport, out.width, out.height, source.width,
                                source.height);
        destination = {static_cast<float>(view.picture.x), static_cast<float>(view.picture.y),
                       static_cast<float>(view.picture.w), static_cast<float>(view.picture.h)};
        // The front page lifts the picture in portrait outputs, above its rows.
        if (app.menu.page == Menu::Page::front) {
            // Only the drawn rectangle moves. view.picture keeps the viewport's own position, and
            // that is the one draw_debug receives.
            destination.y = Menu::title_picture_y(destination.y, static_cast<float>(out.width),
                                                  static_cast<float>(out.height));
        }
    }
    // One flag guards both begin_frame and end_frame below, so the two stay paired.
    bool const kit_ready = app.ui.engine != nullptr;
    if (kit_ready) {
        app.ui.zoom = std::clamp(app.menu.zoom(), 0, 2);
        app.ui.begin_frame();
        if (app.machine) {
            app.menu.set_picture(destination, source.width, source.height, app.machine->margin);
        }
        // The machine test comes first in the last term, so a missing machine is not dereferenced
        // and simply leaves that term false.
        app.menu.past_intro = app.handed_over || app.netplay_active ||
                              (app.machine && !title_hold::before_title(*app.machine));
        draw_backdrops(app, renderer);
    }
    // Without a machine the source stays 0 by 0, so an old picture left in the texture is not
    // shown.
    if (app.game_texture != nullptr && source.width > 0 && source.height > 0) {
        // Just the top-left part of the texture holds this frame's picture; it is stretched over
        // the destination.
        SDL_FRect const from{0, 0, static_cast<float>(source.width),
                             static_cast<float>(source.height)};
        SDL_RenderTexture(renderer, app.game_texture, &from, &destination);
    }

    if (app.touch_visible) draw_touch(app, out);

    // Only what is drawn from here on is in the FPS counter's way.
    app.fps_boxes.clear();
    bool const menu_open = app.menu.is_open();
    if (kit_ready) {
        speedrun_overlays(app, destination);
        app.menu.draw(app.ui, app.achievements);
        // The badge needs the awards to be ready, the touch controls visible and the menu closed.
        toast_queue::Badge const badge{app.awards_ready && app.touch_visible && !menu_open,
                                       static_cast<int>(app.achievements.unlocked_count()),
                                       app.achievements.achievements.size()};
        // The badge's place is kept because draw_counter passes it on as an obstacle.
        app.award_badge = toast_queue::draw_toasts(app.ui, app.toasts, SDL_GetTicks(),
                                                   app.config.video_menu_font_game, badge);
        if (netplay_status_shown(app.netplay_active, static_cast<int>(app.netplay.phase),
                                 app.netplay.is_host, menu_open)) {
            draw_netplay_status(app.ui, netplay_status(app), app.netplay_stalls > 10,
                                app.fps_boxes);
        }
        if (app.rewinding && !menu_open) draw_rewind_banner(app.ui, app.fps_boxes);
        app.ui.end_frame();
    }
    // The debug text and the counter draw through the renderer, not the kit, so they wait until
    // the kit's frame has ended.
    if (app.config.debug_overlay && app.machine) draw_debug(app, out, view.picture);
    if (app.config.video_show_fps && !menu_open) draw_counter(app, out);
    return draw_start;
}

void present_frame(App& app, std::uint64_t draw_start, PassTiming const& pass) {
    if (app.renderer != nullptr) SDL_RenderPresent(app.renderer);
    // A null window still presents but skips all timing; the draw_frame overload without a
    // PassTiming relies on this.
    if (pass.window == nullptr) return;
    fps_counter::Pass facts;
    facts.presented = SDL_GetPerformanceCounter();
    // A second reading, so the end of the pass is not earlier than the present time.
    facts.end = SDL_GetPerformanceCounter();
    facts.pass_start = pass.pass_start;
    facts.draw_start = draw_start;
    facts.frequency = SDL_GetPerformanceFrequency();
    facts.frames = std::max(pass.frames, 0);
    facts.translated_installed = dispatch_snapshot().native;
    fps_counter::Window closed;
    // after_present stands first in the condition so that it runs in each timed pass, whether or
    // not logging is on. `closed` is filled only when it returns true.
    if (fps_counter::after_present(*pass.window, app.timing, app.fps_stats, facts, &closed) &&
        app.log_timing) {
        std::uint64_t const frame = app.machine ? app.machine->frame : 0;
        // Minus one tells timing_line to leave out the ghost part.
        double const ghost_ms =
            app.ghost_player.is_active() ? app.ghost_player.last_frame_ms() : -1.0;
        std::string const line = fps_counter::timing_line(frame, app.timing, closed, ghost_ms);
        log_msg(LogLevel::Info, "timing", "%s", line.c_str());
    }
}

void draw_frame(App& app, PassTiming const& pass) {
    std::uint64_t const draw_start = draw_layers(app);
    present_frame(app, draw_start, pass);
}

void draw_frame(App& app) { draw_frame(app, PassTiming{}); }

bool capture_output(App& app, std::string const& path) {
    if (app.renderer == nullptr) return false;
    // Goes to the overload that takes a renderer and a writer; the lambda supplies PNG writing,
    // and its result tells whether the file was written.
    return capture_output(
        app.renderer, path,
        [](std::string const& to, std::uint32_t const* pixels, int width, int height, int stride) {
            return write_png(to, pixels, width, height, stride);
        });
}

bool capture_output(App& app) { return capture_output(app, app.autotest_shot); }

}  // namespace quarvel
