#pragma once
// One drawn frame: the game picture and every layer over it, then present.
namespace quarvel {

struct App;

// Draws and presents the pass's frame.
void draw_frame(App& app);

}  // namespace quarvel
