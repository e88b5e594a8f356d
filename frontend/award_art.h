#pragma once
// Procedural pictures in the menu's style, drawn with the drawing kit's
// shapes: the award medal with its icons, the spinning gold ring, the slanted
// ribbon of cards and buttons, the heading plate and the arrow of scroll
// buttons. Nothing here keeps state; sizes are output pixels.
#include <string>

#include <SDL3/SDL.h>

#include "frontend/ui.h"

namespace quarvel::award_art {

namespace color {
inline constexpr ui::Color gold{255, 210, 40, 255};
inline constexpr ui::Color gold_dark{190, 104, 12, 255};
inline constexpr ui::Color locked{70, 64, 92, 255};
inline constexpr ui::Color locked_dark{40, 36, 58, 255};
inline constexpr ui::Color magenta{232, 52, 146, 255};
inline constexpr ui::Color text{246, 240, 255, 255};
inline constexpr ui::Color text_dim{176, 160, 206, 255};
}  // namespace color

// The gem colour of the "sorvane" icon for a seed, face and shade, as the
// emblem draws it unlocked or locked.
struct GemColors {
    ui::Color face;
    ui::Color shade;
};
[[nodiscard]] GemColors sorvane_colors(unsigned seed, bool unlocked);

// The parallelogram (x + slant, y), (x + w, y), (x + w - slant, y + h), (x, y + h)
// in the edge colour, then, when there is room, the same shape inset by the
// border in the fill colour.
void banner(ui::Ui& ui, SDL_FRect const& rect, float slant, ui::Color fill, ui::Color edge,
            float border);

// A medal of radius r with the named icon; t is an animation phase in turns,
// seed picks the gem colour of the "sorvane" icon.
void emblem(ui::Ui& ui, float cx, float cy, float r, std::string const& icon, bool unlocked,
            float t, unsigned seed);

// The game's own big-ring picture when the kit has it, else a gold ring seen
// edge-on while it spins (t in turns).
void ring(ui::Ui& ui, float cx, float cy, float r, float t);

// The rectangle of the heading plate that `heading` would draw.
[[nodiscard]] SDL_FRect heading_rect(ui::Ui const& ui, float x, float y, ui::Font font,
                                     std::string const& text, float max_width);
// A heading plate with its text; returns the plate's rectangle.
SDL_FRect heading(ui::Ui& ui, float x, float y, ui::Font font, std::string const& text,
                  float max_width);

// A triangle pointing down, or up, with an outline `border` wide.
void arrowhead(ui::Ui& ui, float cx, float cy, float size, bool up, ui::Color color, float border);

}  // namespace quarvel::award_art
