#include "frontend/frame_draw.h"

#include "frontend/app.h"

namespace quarvel {

// FIXME: the layers of a frame.
void draw_frame(App& app) {
    if (app.renderer) SDL_RenderPresent(app.renderer);
}

}  // namespace quarvel
