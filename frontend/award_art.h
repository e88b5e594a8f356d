#pragma once
// Procedural award pictures drawn with the drawing kit's shapes: the slanted
// ribbon of cards and the round medal. Sizes are output pixels.
#include <string>

#include <SDL3/SDL.h>

#include "frontend/ui.h"

namespace quarvel::award_art {

// The parallelogram (x + slant, y), (x + w, y), (x + w - slant, y + h), (x, y + h)
// in the edge colour, then, when there is room, the same shape inset by the
// outline width in the fill colour.
void banner(ui::Ui& ui, SDL_FRect const& rect, float slant, ui::Color fill, ui::Color edge,
            float outline);

// A round medal centred at (x, y), gold when lit, with the named icon; phase
// (0 to 1) turns the icon and the seed varies it.
// FIXME: only the "ring", "star" and "clock" icons have pictures; others show the bare medal.
void emblem(ui::Ui& ui, float x, float y, float radius, std::string const& icon, bool lit,
            float phase, unsigned seed);

}  // namespace quarvel::award_art
