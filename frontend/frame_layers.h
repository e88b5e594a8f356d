#pragma once
// Pieces of the drawing pass that stand on explicit inputs: the picture's
// display aspect, the overlays drawn after the menu (netplay status, rewind
// banner, debug overlay, frame-rate counter) and the read-back of the output.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/fps_counter.h"
#include "frontend/touch_controls.h"

namespace quarvel::ui {
struct Ui;
}

namespace quarvel {

// Display aspect of a frame of fw x fh with wc margin columns a side and wr
// extra lines, so that the 4:3 middle keeps its pixel shape; 4:3 when any part
// is empty.
[[nodiscard]] double picture_aspect(int frame_width, int frame_height, int margin_columns,
                                    int extra_rows);

// The netplay status box shows while the menu is closed and the session sends
// or runs the game, or connects on the joining side. Phases: 0 idle,
// 1 waiting, 2 connecting, 3 transferring, 4 running, 5 ended.
[[nodiscard]] bool netplay_status_shown(bool session_exists, int phase, bool hosting,
                                        bool menu_open);

// The status text in a pill at the top left; outlined in the accent colour
// while the peer is late (`peer_late`). Its box joins the obstacles.
void draw_netplay_status(ui::Ui& ui, std::string const& text, bool peer_late,
                         std::vector<fps_counter::Box>& obstacles);

// "<< REWIND" centred at the top; its box joins the obstacles.
void draw_rewind_banner(ui::Ui& ui, std::vector<fps_counter::Box>& obstacles);

// The inputs of the debug overlay's video line.
struct VideoLine {
    int output_width = 0;
    int output_height = 0;
    double picture_width = 0;
    double picture_height = 0;
    char const* aspect = "";  // aspect_name of the setting
    char const* scale = "";   // scale_name of the setting
    bool linear = false;
    char const* window_mode = "";
    int margin_columns = 0;
    int extra_rows = 0;
    bool widened = false;  // the machine widens the current scene
};
// At most 199 characters.
[[nodiscard]] std::string video_line(VideoLine const& v);

// The debug overlay's lines in SDL's debug font on a dark band, scaled by
// max(1, output height / 540); leaves the render scale at 1.
void draw_debug_overlay(SDL_Renderer* renderer, std::vector<std::string> const& lines,
                        int output_height);

// The counter's obstacles: the drawing pass's list, the award badge when it
// has a width, and the square around each touch button (centre and radius
// in output pixels).
[[nodiscard]] std::vector<fps_counter::Box> fps_obstacles(
    std::vector<fps_counter::Box> const& drawn, SDL_FRect const& award_badge,
    std::span<TouchButton const> touch_buttons);

// Lays out and draws the counter; `menu_size` is the resolved MenuSize (Auto
// already replaced). Returns the counter's rectangle.
fps_counter::Box draw_fps_counter(SDL_Renderer* renderer, fps_counter::Stats const& stats,
                                  int output_width, int output_height, int menu_size,
                                  std::vector<fps_counter::Box> const& obstacles);

// Writes 0xXXRRGGBB pixels, `stride` words a row, as a PNG file.
using PngWriter = std::function<bool(std::string const& path, std::uint32_t const* pixels,
                                     int width, int height, int stride)>;

// Reads back the whole renderer output and writes it to `path` through the
// writer. A failed read-back is logged, a failed conversion is silent; false
// in both cases and when the writer fails.
bool capture_output(SDL_Renderer* renderer, std::string const& path, PngWriter const& write_png);

}  // namespace quarvel
