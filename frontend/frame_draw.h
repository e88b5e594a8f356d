#pragma once
// One drawn frame: the game picture and every layer over it, then present and
// the frame-timing bookkeeping. Main thread only.
#include <cstdint>
#include <string>

#include "frontend/fps_counter.h"

namespace quarvel {

struct App;
struct Machine;

// What the main loop hands the drawing pass for the bookkeeping after
// presenting: its timing window and the facts of this loop pass.
struct PassTiming {
    fps_counter::Window* window = nullptr;  // the loop's window; null: no bookkeeping
    std::uint64_t pass_start = 0;           // performance counter at the start of the loop pass
    int frames = 0;                         // frames emulated in this pass
};

// Clears the output and draws every layer up to the FPS counter, without
// presenting. Returns the performance counter taken at the start, which
// present_frame needs for the present time. A scripted run's captures go
// between the two calls.
std::uint64_t draw_layers(App& app);

// Presents, then updates the frame timing and the FPS counter's rates
// (once a second) and writes the --log-timing line when a window closes.
void present_frame(App& app, std::uint64_t draw_start, PassTiming const& pass);

// draw_layers then present_frame.
void draw_frame(App& app, PassTiming const& pass);

// Draws and presents the pass's frame, without the timing bookkeeping.
void draw_frame(App& app);

// Reads back the whole renderer output and writes it as a PNG file to `path`;
// a failed read-back is logged. False when nothing was written.
bool capture_output(App& app, std::string const& path);
// The same to the scripted-run picture path (`App::autotest_shot`).
bool capture_output(App& app);

}  // namespace quarvel
