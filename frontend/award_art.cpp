#include "frontend/award_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarvel::award_art {

void banner(ui::Ui& ui, SDL_FRect const& rect, float slant, ui::Color fill, ui::Color edge,
            float outline) {
    float const x = rect.x;
    float const y = rect.y;
    float const w = rect.w;
    float const h = rect.h;
    SDL_FPoint const outer[4] = {{x + slant, y}, {x + w, y}, {x + w - slant, y + h}, {x, y + h}};
    ui.poly(outer, 4, edge);
    if (h > 2 * outline && w > 4 * outline) {
        float const o = outline;
        SDL_FPoint const inner[4] = {{x + slant + o, y + o},
                                     {x + w - o, y + o},
                                     {x + w - slant - o, y + h - o},
                                     {x + o, y + h - o}};
        ui.poly(inner, 4, fill);
    }
}

void emblem(ui::Ui& ui, float x, float y, float radius, std::string const& icon, bool lit,
            float phase, unsigned seed) {
    (void)seed;  // Only icons this file does not draw yet vary with the seed.
    ui::Color const rim = lit ? ui::Color{150, 96, 16, 255} : ui::Color{60, 62, 78, 255};
    ui::Color const face = lit ? ui::Color{255, 200, 40, 255} : ui::Color{110, 114, 134, 255};
    ui::Color const mark = lit ? ui::Color{120, 60, 8, 255} : ui::Color{70, 72, 90, 255};
    ui.ellipse(x, y, radius, radius, rim);
    ui.ellipse(x, y, radius * 0.82f, radius * 0.82f, face);
    float const turn = phase * 2.0f * std::numbers::pi_v<float>;
    float const r = radius * 0.5f;
    if (icon == "ring") {
        // A ring seen turning: its width follows the phase.
        float const rx = std::max(r * std::fabs(std::cos(turn)), r * 0.2f);
        ui.ellipse_band(x, y, rx, r, std::max(radius * 0.14f, 1.0f), mark);
    } else if (icon == "star") {
        SDL_FPoint points[10];
        for (int i = 0; i < 10; ++i) {
            float const a = turn + static_cast<float>(i) * std::numbers::pi_v<float> / 5.0f -
                            std::numbers::pi_v<float> / 2.0f;
            float const d = (i % 2 == 0) ? r : r * 0.45f;
            points[i] = {x + d * std::cos(a), y + d * std::sin(a)};
        }
        // A star is not convex: each point is its own triangle over the centre.
        for (int i = 0; i < 10; i += 2) {
            SDL_FPoint const tip[4] = {
                {x, y}, points[(i + 9) % 10], points[i], points[(i + 1) % 10]};
            ui.poly(tip, 4, mark);
        }
    } else if (icon == "clock") {
        ui.ellipse_band(x, y, r, r, std::max(radius * 0.1f, 1.0f), mark);
        float const a = turn - std::numbers::pi_v<float> / 2.0f;
        float const t = std::max(radius * 0.06f, 0.5f);
        float const tx = x + r * 0.8f * std::cos(a);
        float const ty = y + r * 0.8f * std::sin(a);
        float const px = -std::sin(a) * t;
        float const py = std::cos(a) * t;
        SDL_FPoint const hand[4] = {
            {x + px, y + py}, {tx + px, ty + py}, {tx - px, ty - py}, {x - px, y - py}};
        ui.poly(hand, 4, mark);
        ui.rect({x - t, y - r * 0.55f, 2 * t, r * 0.55f}, mark, 0);
    }
}

}  // namespace quarvel::award_art
