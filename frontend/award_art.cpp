/*
 * Draws the menu's ornaments out of flat shapes, painted back to front so that later shapes cover
 * earlier ones. Small helpers turn stars, sparkles and turning rings into triangles and ellipses,
 * and the medal picks among them by icon name. Measures are fractions of the given radius or
 * multiples of the kit's scale, so a picture keeps its proportions as it grows, apart from a few
 * minimum widths. The heading takes its plate from heading_rect(), so a layout measured beforehand
 * agrees with what is drawn.
 */
#include "frontend/award_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarvel::award_art {
namespace {

using ui::Color;

constexpr Color kOutline = ui::theme::ink;
constexpr Color kPlate = ui::theme::plate;
constexpr Color kLight{255, 246, 214, 255};
// These greys replace the light, face, shade and magenta colours while an award is locked; gem
// colours go through locked_from() instead.
constexpr Color kLockedLight{113, 109, 135, 255};
constexpr Color kLockedFace{102, 98, 124, 255};
constexpr Color kLockedShade{78, 74, 100, 255};
constexpr Color kLockedMagenta{77, 73, 99, 255};
constexpr Color kThemeText = ui::theme::text;

constexpr Color kSorvane[6] = {{255, 214, 40, 255}, {60, 210, 255, 255},  {255, 72, 90, 255},
                               {70, 230, 110, 255}, {200, 110, 255, 255}, {255, 150, 40, 255}};

constexpr float kPi = std::numbers::pi_v<float>;

// A radius of zero or less draws nothing. The emblem subtracts multiples of a rim at least 1 wide,
// so a tiny medal gets there: r = 2 gives 2 - 2.4 = -0.4 for the innermost disc.
void circle(ui::Ui& ui, float cx, float cy, float r, Color c) {
    if (r > 0) ui.ellipse(cx, cy, r, r, c);
}

// The turn is faked by narrowing the ellipses to |cos(2 pi t)|: t = 0 shows the full face, t =
// 0.25 the edge, t = 0.5 the full face again, so the picture repeats twice a turn. The shade sits
// slightly low and the face slightly high, which leaves a darker lower rim.
void gold_ring(ui::Ui& ui, float cx, float cy, float r, float t, Color face, Color shade,
               Color light, Color edge) {
    float const k = std::fabs(std::cos(2 * kPi * t));
    // The floor of 0.16 * r keeps a visible bar when the ring is edge-on, where k is 0.
    float const w = std::max(k * r, 0.16f * r);
    ui.ellipse_band(cx, cy, w + 0.08f * r, 1.08f * r, 0.5f * r, edge);
    ui.ellipse_band(cx, cy + 0.05f * r, w, r, 0.34f * r, shade);
    ui.ellipse_band(cx, cy - 0.03f * r, 0.97f * w, 0.95f * r, 0.34f * r * 0.72f, face);
    // The highlight is left out once the ring is too narrow to hold it.
    if (k > 0.35f)
        ui.ellipse_band(cx - 0.08f * w, cy - 0.1f * r, 0.8f * w, 0.8f * r, 0.08f * r, light);
}

// A star of n points as 2n triangles around the centre; even points on the
// outer radius, odd ones on the inner.
void star(ui::Ui& ui, float cx, float cy, float r, int n, float inner, float rotation, Color c) {
    int const count = 2 * n;
    auto point = [&](int i) {
        // Starting at -pi/2 puts point 0 straight up, as y grows downwards. Neighbouring points
        // are pi / n apart: 36 degrees for n = 5.
        float const a = -kPi / 2 + static_cast<float>(i) * kPi / static_cast<float>(n) + rotation;
        float const d = (i % 2 == 0) ? r : inner;
        return SDL_FPoint{cx + d * std::cos(a), cy + d * std::sin(a)};
    };
    for (int i = 0; i < count; ++i) {
        // The modulo joins the last point back to point 0 and so closes the star.
        SDL_FPoint const tri[3] = {{cx, cy}, point(i), point((i + 1) % count)};
        ui.poly(tri, 3, c);
    }
}

void five_star(ui::Ui& ui, float cx, float cy, float r, Color c) {
    star(ui, cx, cy, r, 5, 0.45f * r, 0, c);
}
void sparkle(ui::Ui& ui, float cx, float cy, float r, float ratio, Color c) {
    star(ui, cx, cy, r, 4, ratio * r, 0, c);
}
void eight_star(ui::Ui& ui, float cx, float cy, float r, float rotation, Color c) {
    star(ui, cx, cy, r, 8, 0.5f * r, rotation, c);
}

void box(ui::Ui& ui, float x, float y, float w, float h, Color c) { ui.rect({x, y, w, h}, c, 0); }

void triangle(ui::Ui& ui, SDL_FPoint a, SDL_FPoint b, SDL_FPoint c, Color color) {
    SDL_FPoint const points[3] = {a, b, c};
    ui.poly(points, 3, color);
}

// Weighs green most and scales the result to 0..70, truncating at each division. For {255, 214,
// 40}: 2089 / 10 = 208, 208 * 70 = 14560, and 14560 / 255 = 57, the value asserted below.
constexpr std::uint8_t grey_of(Color c) {
    return static_cast<std::uint8_t>((3 * c.r + 6 * c.g + c.b) / 10 * 70 / 255);
}
// Adds a violet cast to the grey. Since the grey is at most 70, the largest channel is 70 + 68 =
// 138 and the narrowing cannot overflow.
constexpr Color locked_from(Color c) {
    std::uint8_t const g = grey_of(c);
    return {static_cast<std::uint8_t>(g + 46), static_cast<std::uint8_t>(g + 42),
            static_cast<std::uint8_t>(g + 68), c.a};
}
constexpr Color halved(Color c) {
    return {static_cast<std::uint8_t>(c.r / 2), static_cast<std::uint8_t>(c.g / 2),
            static_cast<std::uint8_t>(c.b / 2), c.a};
}
static_assert(grey_of(kSorvane[0]) == 57);

}  // namespace

// Any seed is valid, as it wraps: seed 7 picks entry 1, {60, 210, 255}, with the shade {30, 105,
// 127}. When locked, the shade is halved first and greyed afterwards, so it stays darker than the
// face.
GemColors sorvane_colors(unsigned seed, bool unlocked) {
    Color const g = kSorvane[seed % 6];
    if (unlocked) return {g, halved(g)};
    return {locked_from(g), locked_from(halved(g))};
}

void banner(ui::Ui& ui, SDL_FRect const& rect, float slant, Color fill, Color edge, float border) {
    float const x = rect.x;
    float const y = rect.y;
    float const w = rect.w;
    float const h = rect.h;
    float const d = border;
    SDL_FPoint const outer[4] = {{x + slant, y}, {x + w, y}, {x + w - slant, y + h}, {x, y + h}};
    // Without room for an inset, the shape is drawn in the edge colour alone and the fill is
    // dropped.
    if (!(h > 2 * d && w > 4 * d)) {
        ui.poly(outer, 4, edge);
        return;
    }
    // k is the sideways shift per pixel of height. Reusing it for the inset keeps the slanted
    // sides parallel, and the fill lies 1.6 * d inside them measured along a row. With h = 20,
    // slant = 10 and d = 2, k is 0.5, left is x + 4.2 and a is 8, so the fill's top left corner is
    // at x + 12.2, where the outer side is at x + 9.
    float const k = h > 0 ? slant / h : 0;
    float const left = x + 1.6f * d + k * d;
    float const right = left + w - 3.2f * d - 2 * k * d;
    float const a = k * (h - 2 * d);
    float const top = y + d;
    float const bottom = y + h - d;
    SDL_FPoint const inner[4] = {
        {left + a, top}, {right, top}, {right - a, bottom}, {left, bottom}};
    if (edge.a == 255 && fill.a == 255) {
        // Opaque: the edge is only the ring around the fill, so the inside
        // is filled once rather than twice.
        for (int i = 0; i < 4; ++i) {
            // Each band joins one outer side to the matching inner side, so both arrays must list
            // their corners in the same order.
            int const j = (i + 1) % 4;
            SDL_FPoint const band[4] = {outer[i], outer[j], inner[j], inner[i]};
            ui.poly(band, 4, edge);
        }
    } else {
        // When either colour is translucent the edge covers the whole shape, so it shows through a
        // translucent fill.
        ui.poly(outer, 4, edge);
    }
    ui.poly(inner, 4, fill);
}

void emblem(ui::Ui& ui, float cx, float cy, float r, std::string const& icon, bool unlocked,
            float t, unsigned seed) {
    // e is the unit for rims and outlines, at least one pixel so that small medals keep theirs.
    // With r = 50 it is 6, the discs have radii 50, 44, 36.8 and 35.6, and the icon's unit v is
    // 29.
    float const e = std::max(1.0f, 0.12f * r);
    circle(ui, cx, cy, r, kOutline);
    if (unlocked) {
        circle(ui, cx, cy, r - e, color::gold);
        // This disc is barely larger than the dark one above it but sits lower, so it shows as a
        // crescent towards the bottom and is hidden at the top.
        circle(ui, cx, cy + 0.4f * e, r - 2.2f * e, color::gold_dark);
        circle(ui, cx, cy, r - 2.4f * e, {30, 12, 58, 255});
    } else {
        circle(ui, cx, cy, r - e, color::locked);
        circle(ui, cx, cy + 0.4f * e, r - 2.2f * e, color::locked_dark);
        circle(ui, cx, cy, r - 2.4f * e, {24, 20, 36, 255});
    }
    float const v = 0.58f * r;
    Color const face = unlocked ? color::gold : kLockedFace;
    Color const light = unlocked ? kLight : kLockedLight;
    Color const magenta = unlocked ? color::magenta : kLockedMagenta;
    if (icon == "ring") {
        gold_ring(ui, cx, cy, v, t, face, unlocked ? color::gold_dark : kLockedShade, light,
                  kOutline);
    } else if (icon == "goal") {
        box(ui, cx - 0.11f * v - e / 2, cy - 0.1f * v, 0.22f * v + e, 1.15f * v, kOutline);
        box(ui, cx - 0.11f * v, cy - 0.05f * v, 0.22f * v, 1.05f * v, light);
        // The sign turns like the ring, but never gets narrower than a quarter of its full width.
        float const k = std::max(std::fabs(std::cos(2 * kPi * t)), 0.25f);
        float const sy = cy - 0.38f * v;
        ui.ellipse(cx, sy, 0.72f * v * k + e, 0.72f * v + e, kOutline);
        ui.ellipse(cx, sy, 0.72f * v * k, 0.72f * v, magenta);
        five_star(ui, cx, sy, 0.42f * v, face);
    } else if (icon == "boss") {
        eight_star(ui, cx, cy, 1.12f * v + e, kPi / 8, kOutline);
        // Tips are pi/4 apart, so the turn of pi/8 puts the tips of the inner star halfway between
        // those of this one.
        eight_star(ui, cx, cy, 1.12f * v, kPi / 8,
                   unlocked ? Color{255, 120, 30, 255} : Color{87, 83, 109, 255});
        eight_star(ui, cx, cy, 0.7f * v, 0, face);
        circle(ui, cx, cy, 0.22f * v, light);
    } else if (icon == "team") {
        // Both rings pass t = 0 and so stay face-on; the second is drawn over the first.
        gold_ring(ui, cx - 0.5f * v, cy + 0.14f * v, 0.58f * v, 0, face,
                  unlocked ? color::gold_dark : kLockedShade, light, kOutline);
        gold_ring(ui, cx + 0.5f * v, cy - 0.14f * v, 0.58f * v, 0, magenta,
                  unlocked ? Color{120, 20, 80, 255} : Color{61, 57, 83, 255}, light, kOutline);
        // Three sparkles rise to the right, roughly along the line between the two ring centres.
        for (int i = -1; i <= 1; ++i) {
            float const fi = static_cast<float>(i);
            sparkle(ui, cx + 0.2f * v * fi, cy - 0.06f * v * fi, 0.16f * v, 0.35f, light);
        }
    } else if (icon == "sorvane") {
        // This is the one icon that uses the seed.
        GemColors const gem = sorvane_colors(seed, unlocked);
        gold_ring(ui, cx, cy, v, t, gem.face, gem.shade, light, kOutline);
        sparkle(ui, cx + 0.62f * v, cy - 0.62f * v, 0.42f * v, 0.28f, light);
    } else if (icon == "clock") {
        circle(ui, cx, cy, v + 0.6f * e, kOutline);
        circle(ui, cx, cy, v, light);
        Color const dot = unlocked ? kPlate : Color{63, 59, 85, 255};
        constexpr float kDots[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (auto const& d : kDots)
            circle(ui, cx + 0.74f * v * d[0], cy + 0.74f * v * d[1], 0.09f * v, dot);
        // The hands do not move with t: one points up for 0.5 * v, the other right for 0.7 * v,
        // and the hub drawn last covers their joint.
        box(ui, cx - 0.09f * v, cy - 0.5f * v, 0.18f * v, 0.5f * v, kOutline);
        box(ui, cx, cy - 0.09f * v, 0.7f * v, 0.18f * v, magenta);
        circle(ui, cx, cy, 0.14f * v, kOutline);
    } else if (icon == "place") {
        float const top = cy - v;
        float const px = cx - 0.55f * v;
        box(ui, px - e / 2, top - e / 2, 0.18f * v + e, 2 * v + e, kOutline);
        box(ui, px, top, 0.18f * v, 2 * v, light);
        triangle(ui, {px + 0.12f * v, top - e}, {cx + 0.95f * v + e, cy - 0.38f * v},
                 {px + 0.12f * v, cy + 0.24f * v + e}, kOutline);
        triangle(ui, {px + 0.18f * v, cy - 0.92f * v}, {cx + 0.8f * v, cy - 0.38f * v},
                 {px + 0.18f * v, cy + 0.16f * v}, magenta);
        // This triangle shares its top corner and tip with the magenta one, so it colours just the
        // upper part of the flag.
        triangle(ui, {px + 0.18f * v, cy - 0.92f * v}, {cx + 0.8f * v, cy - 0.38f * v},
                 {px + 0.18f * v, cy - 0.5f * v}, face);
    } else {
        // An unknown icon name, the empty one included, ends up here as a plain star.
        five_star(ui, cx, cy, 1.05f * v + e, kOutline);
        five_star(ui, cx, cy, 1.05f * v, face);
    }
}

void ring(ui::Ui& ui, float cx, float cy, float r, float t) {
    // True means that the kit has drawn its own picture; the drawn ring is the fallback.
    if (ui.portal_ring(cx, cy, r, t)) return;
    gold_ring(ui, cx, cy, r, t, color::gold, color::gold_dark, kLight, kOutline);
}

SDL_FRect heading_rect(ui::Ui const& ui, float x, float y, ui::Font font, std::string const& text,
                       float max_width) {
    float const s = ui.scale;
    float const h = 18 * s + ui.line_height(font);
    float const m = 0.45f * h;
    // The text gets the two slants and 40 * s of padding, within max_width less the 10 * s by
    // which the strip behind the plate sticks out. The limit itself is at least 2 * h, so a very
    // small max_width is exceeded. With s = 1 and a line height of 22, h is 40 and m is 18; a text
    // of 100 asks for 176, and a max_width of 150 cuts that to 140.
    float const w =
        std::min(std::max(max_width - 10 * s, 2 * h), 2 * m + ui.text_width(font, text) + 40 * s);
    return {x, y, w, h};
}

SDL_FRect heading(ui::Ui& ui, float x, float y, ui::Font font, std::string const& text,
                  float max_width) {
    float const s = ui.scale;
    float const b = std::max(std::round(3 * s), 2.0f);
    float const lh = ui.line_height(font);
    SDL_FRect const plate = heading_rect(ui, x, y, font, text, max_width);
    float const h = plate.h;
    float const m = 0.45f * h;
    float const w = plate.w;
    // The strip goes first because the plate covers its upper 6 * s; the remaining 8 * s show
    // below.
    banner(ui, {x + 10 * s, y + h - 6 * s, w, 14 * s}, 0.3f * m, color::magenta, kOutline, b);
    banner(ui, {x, y, w, h}, m, kPlate, kOutline, b);
    (void)ui.text_fit(font, x + 16 * s + m, y + (h - lh) / 2, std::max(w - 16 * s - 2 * m, 0.0f),
                      text, kThemeText, false);
    // The strip reaches 10 * s further right and 8 * s lower than this rectangle, which a caller
    // placing things beneath it has to allow for.
    return {x, y, w, h};
}

void arrowhead(ui::Ui& ui, float cx, float cy, float size, bool up, Color c, float border) {
    float const g = up ? -1.0f : 1.0f;
    float const f = border;
    // g mirrors the shape vertically. Pointing down with size 10 and border 2, the outline spans
    // cy - 7 to cy + 8 and 12 to either side, around a fill from cy - 6 to cy + 6 and 10 to either
    // side.
    triangle(ui, {cx - size - f, cy - g * (0.5f * f + 0.6f * size)},
             {cx + size + f, cy - g * (0.5f * f + 0.6f * size)}, {cx, cy + g * (0.6f * size + f)},
             kOutline);
    triangle(ui, {cx - size, cy - g * 0.6f * size}, {cx + size, cy - g * 0.6f * size},
             {cx, cy + g * 0.6f * size}, c);
}

}  // namespace quarvel::award_art
