/*
 * Places on-screen buttons for the output size, turns finger positions into pad bits, and draws
 * the controls from images or from plain shapes. layout rebuilds the button list and must run
 * before touches can hit anything; its first entry is the direction control, which finger relies
 * on when the stick is in use. Each touch goes through finger, which either reads the d-pad and
 * buttons by position or lets one finger own the stick until lift frees it. Drawing reads the same
 * list and the knob offset, but takes the pressed look of the d-pad and buttons from the held bits
 * passed in.
 */
#include "frontend/touch_controls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>

#include "frontend/input.h"

namespace quarvel {

namespace {

// A point counts on a control up to this many radii from its centre.
constexpr float kReach = 1.15f;
// The d-pad reads directions between its hub and this many radii.
constexpr float kDpadHub = 0.15f;
constexpr float kDpadReach = 1.3f;
// The stick's dead centre, in radii.
constexpr float kStickDead = 0.25f;
// The sine of 22.3 degrees: closer than that to an axis gives one direction.
constexpr float kAxisSine = 0.38f;

constexpr int kCircleSegments = 32;
constexpr int kRingSegments = 40;

// Each axis of the unit vector is tested on its own, so a diagonal sets two bits; y grows
// downwards. (3, 4) becomes (0.6, 0.8) and gives right and down, while (10, 3) has a y part of
// about 0.29 and gives right alone.
std::uint16_t direction_bits(float dx, float dy) {
    float const d = std::sqrt(dx * dx + dy * dy);
    // Stops the division for a zero offset; the negated test also catches NaN.
    if (!(d > 0)) return 0;
    float const ux = dx / d;
    float const uy = dy / d;
    std::uint16_t bits = 0;
    if (ux > kAxisSine) {
        bits |= kPadRight;
    } else if (ux < -kAxisSine) {
        bits |= kPadLeft;
    }
    if (uy > kAxisSine) {
        bits |= kPadDown;
    } else if (uy < -kAxisSine) {
        bits |= kPadUp;
    }
    return bits;
}

float distance(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

SDL_Vertex vertex(float x, float y, SDL_FColor color) {
    return SDL_Vertex{{x, y}, color, {0.0f, 0.0f}};
}

// No texture is bound, so the vertex colours alone decide the look, blended by the renderer's draw
// blend mode that draw_touch_controls sets.
void draw_mesh(SDL_Renderer* renderer, ui::Mesh const& mesh) {
    SDL_RenderGeometry(renderer, nullptr, mesh.vertices.data(),
                       static_cast<int>(mesh.vertices.size()), mesh.indices.data(),
                       static_cast<int>(mesh.indices.size()));
}

// alpha(K) of the drawing: percent p of K, rounded down, as a 0..1 value.
float alpha(int percent, int k) { return static_cast<float>(percent * k / 100) / 255.0f; }

SDL_FColor rgba(float r, float g, float b, float a) { return SDL_FColor{r, g, b, a}; }

SDL_FColor white(float a) { return rgba(1.0f, 1.0f, 1.0f, a); }
SDL_FColor held_blue(float a) { return rgba(0.38f, 0.60f, 1.00f, a); }
SDL_FColor dark(float a) { return rgba(0.05f, 0.06f, 0.10f, a); }

// The picture of an image name, or null: the held picture when held and
// present, else the rest picture.
SDL_Texture* pick(TouchImages const& images, std::string const& name, bool held) {
    auto const found = images.find(name);
    if (found == images.end()) return nullptr;
    if (held && found->second.held != nullptr) return found->second.held;
    return found->second.rest;
}

void draw_image(SDL_Renderer* renderer, SDL_Texture* texture, float cx, float cy, float half,
                int percent) {
    // The alpha stays on the texture after the draw, and several buttons can share one picture, so
    // it is set each time. percent must be 0 to 100 to fit the byte; 60 gives 153.
    SDL_SetTextureAlphaMod(texture, static_cast<Uint8>(percent * 255 / 100));
    SDL_FRect const dest{cx - half, cy - half, 2 * half, 2 * half};
    SDL_RenderTexture(renderer, texture, nullptr, &dest);
}

void fill_rect(SDL_Renderer* renderer, SDL_FRect const& rect, SDL_FColor color) {
    SDL_SetRenderDrawColorFloat(renderer, color.r, color.g, color.b, color.a);
    SDL_RenderFillRect(renderer, &rect);
}

bool is_face_button(TouchButton const& b) {
    constexpr std::uint16_t kFace = kPadA | kPadB | kPadC | kPadX | kPadY | kPadZ;
    // Requires at least one face bit and no others. The direction control carries no bits and so
    // fails the first test.
    return (b.bits & kFace) != 0 && (b.bits & ~kFace) == 0;
}

void draw_dpad(SDL_Renderer* renderer, TouchButton const& b, TouchImages const& images, int rest,
               int pressed, unsigned short held) {
    constexpr std::uint16_t kDirections = kPadUp | kPadDown | kPadLeft | kPadRight;
    bool const any = (held & kDirections) != 0;
    // One picture serves all four directions, so any held direction brightens the whole of it; the
    // drawn version below lights single arrows instead.
    if (SDL_Texture* texture = pick(images, "dpad", any)) {
        draw_image(renderer, texture, b.x, b.y, b.radius, any ? pressed : rest);
        return;
    }
    float const r = b.radius;
    fill_circle(renderer, b.x, b.y, r, dark(alpha(rest, 120)));
    fill_ring(renderer, b.x, b.y, 0.93f * r, r, white(alpha(rest, 150)));
    SDL_FColor const cross =
        rgba(210.0f / 255.0f, 218.0f / 255.0f, 235.0f / 255.0f, alpha(rest, 70));
    fill_rect(renderer, SDL_FRect{b.x - 0.82f * r, b.y - 0.3f * r, 1.64f * r, 0.6f * r}, cross);
    fill_rect(renderer, SDL_FRect{b.x - 0.3f * r, b.y - 0.82f * r, 0.6f * r, 1.64f * r}, cross);
    struct Arrow {
        std::uint16_t bit;
        float dx, dy;
    };
    constexpr Arrow kArrows[] = {
        {kPadUp, 0, -1}, {kPadDown, 0, 1}, {kPadLeft, -1, 0}, {kPadRight, 1, 0}};
    // Puts each arrow about 0.51 radii from the centre; its tip then reaches about 0.73, inside
    // the arm's end at 0.82.
    float const offset = 0.82f * 0.62f * r;
    for (Arrow const& a : kArrows) {
        SDL_FColor const color =
            (held & a.bit) != 0 ? held_blue(alpha(pressed, 255)) : white(alpha(rest, 220));
        fill_arrow(renderer, b.x + a.dx * offset, b.y + a.dy * offset, a.dx, a.dy, 0.225f * r,
                   color);
    }
}

void draw_stick(SDL_Renderer* renderer, TouchControls const& touch, TouchButton const& b,
                TouchImages const& images, int rest, int pressed) {
    bool const held = touch.stick_held;
    int const p = held ? pressed : rest;
    // The knob offset is at most one radius long, so the knob's edge can stand 0.45 radii outside
    // the base. Base and knob fall back to circles separately when their pictures are absent.
    float const kx = b.x + touch.knob_x;
    float const ky = b.y + touch.knob_y;
    if (SDL_Texture* texture = pick(images, "stick", held)) {
        draw_image(renderer, texture, b.x, b.y, b.radius, p);
    } else {
        fill_circle(renderer, b.x, b.y, b.radius, white(alpha(p, 64)));
    }
    if (SDL_Texture* texture = pick(images, "knob", held)) {
        draw_image(renderer, texture, kx, ky, 0.45f * b.radius, p);
    } else {
        fill_circle(renderer, kx, ky, 0.45f * b.radius, white(alpha(p, 140)));
    }
}

// The letters fade with the rest of the control, so a control drawn at
// opacity 0 leaves no label behind.
void draw_label(ui::Ui& ui, TouchButton const& b, int percent) {
    // SDL's debug glyphs are 8 pixels square, so half the text is 4 pixels per letter: "START"
    // begins 20 pixels left of the centre.
    if (ui.engine == nullptr) {
        SDL_SetRenderDrawColorFloat(ui.renderer, 1.0f, 1.0f, 1.0f, alpha(percent, 255));
        float const length = static_cast<float>(std::strlen(b.label));
        SDL_RenderDebugText(ui.renderer, b.x - 4 * length, b.y - 4, b.label);
        return;
    }
    float const w = ui.text_width(ui::Font::Pixel, b.label);
    float const h = ui.line_height(ui::Font::Pixel);
    auto const a = static_cast<std::uint8_t>(percent * 255 / 100);
    ui.text(ui::Font::Pixel, b.x - w / 2, b.y - h / 2, b.label, ui::Color{255, 255, 255, a});
}

void draw_button(ui::Ui& ui, TouchButton const& b, TouchImages const& images, int rest, int pressed,
                 unsigned short held) {
    SDL_Renderer* renderer = ui.renderer;
    bool const is_held = (held & b.bits) != 0;
    int const p = is_held ? pressed : rest;
    // The lower-cased label is the image name, so "REW" looks up "rew". A face button without its
    // own picture uses the shared "button" picture, and no letter is drawn over it.
    std::string name = b.label;
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SDL_Texture* texture = pick(images, name, is_held);
    if (texture == nullptr && is_face_button(b)) texture = pick(images, "button", is_held);
    if (texture != nullptr) {
        draw_image(renderer, texture, b.x, b.y, b.radius, p);
        return;
    }
    float const r = b.radius;
    fill_circle(renderer, b.x, b.y, r, is_held ? held_blue(alpha(p, 150)) : dark(alpha(p, 120)));
    fill_ring(renderer, b.x, b.y, 0.88f * r, r, white(alpha(p, 220)));
    SDL_FColor const sign = white(alpha(p, 255));
    float const q = 0.32f * r;
    // An arrow spans from 0.6 q behind its centre to q ahead, so these two cover -1.6 q to 0 and 0
    // to 1.6 q: they touch in the middle and the pair is centred. Rewind is the mirror image.
    if (b.bits == kPadFastForward) {
        fill_arrow(renderer, b.x - q, b.y, 1, 0, q, sign);
        fill_arrow(renderer, b.x + 0.6f * q, b.y, 1, 0, q, sign);
    } else if (b.bits == kPadRewind) {
        fill_arrow(renderer, b.x + q, b.y, -1, 0, q, sign);
        fill_arrow(renderer, b.x - 0.6f * q, b.y, -1, 0, q, sign);
    } else if (b.bits == kPadMenu) {
        float const w = 0.9f * r;
        // At least 2 pixels, so the bars stay visible on a small output.
        float const h = std::max(2.0f, 0.14f * r);
        for (float const cy : {b.y - 0.32f * r, b.y, b.y + 0.32f * r}) {
            fill_rect(renderer, SDL_FRect{b.x - w / 2, cy - h / 2, w, h}, sign);
        }
    } else {
        draw_label(ui, b, p);
    }
}

}  // namespace

void TouchControls::layout(int output_width, int output_height, bool use_stick,
                           bool use_tap_anywhere, bool fast_forward, bool rewind) {
    buttons.clear();
    // Changing between stick and d-pad drops the finger that owned the stick. Without a change of
    // mode the grip survives a new layout.
    if (use_stick != stick && stick_held) {
        stick_held = false;
        knob_x = 0;
        knob_y = 0;
    }
    stick = use_stick;
    tap_anywhere = use_tap_anywhere;
    width = static_cast<float>(output_width);
    height = static_cast<float>(output_height);

    // Sizes follow the shorter side, so the controls keep their proportions in any orientation.
    // For 1280 x 720, m is 720, margin 36, big 54, small 32.4 and top 68.4.
    float const m = std::min(width, height);
    float const margin = 0.05f * m;
    float const big = 0.075f * m;
    float const small = 0.6f * big;
    float const top = margin + small;
    // Wider than the 2.3 * small that two neighbouring reaches take up, so a touch in the top
    // row's left group cannot press two buttons.
    float const gap = 2.8f * small;
    float const w = width;
    float const h = height;

    // Must stay the first entry, because finger takes buttons.front() as the stick. Its bits are
    // 0: directions come from the touch position instead.
    buttons.push_back({0, margin + 0.17f * m, h - margin - 0.17f * m, 0.17f * m,
                       stick ? "STICK" : "D-PAD", true});
    int top_row = 0;
    if (rewind) {
        buttons.push_back({kPadRewind, top, top, small, "REW", false});
        ++top_row;
    }
    if (fast_forward) {
        buttons.push_back({kPadFastForward, rewind ? top + gap : top, top, small, "FF", false});
        ++top_row;
    }
    if (!tap_anywhere) {
        // Columns are 2.3 * big apart, which is twice the reach of a large button, and the rows
        // are staggered, so the reaches of these six do not overlap.
        buttons.push_back({kPadC, w - margin - big, h - margin - 1.6f * big, big, "C", false});
        buttons.push_back({kPadB, w - margin - 3.3f * big, h - margin - big, big, "B", false});
        buttons.push_back(
            {kPadA, w - margin - 5.6f * big, h - margin - 0.8f * big, big, "A", false});
        buttons.push_back({kPadZ, w - margin - big, h - margin - 4 * big, 0.7f * big, "Z", false});
        buttons.push_back(
            {kPadY, w - margin - 3.3f * big, h - margin - 3.4f * big, 0.7f * big, "Y", false});
        buttons.push_back(
            {kPadX, w - margin - 5.6f * big, h - margin - 3.2f * big, 0.7f * big, "X", false});
    } else {
        // With tap-anywhere, C grows to 0.13 m, A and B shrink around it, and X, Y and Z are left
        // out.
        float const b = 0.13f * m;
        buttons.push_back({kPadC, w - margin - b, h - margin - b, b, "C", false});
        buttons.push_back(
            {kPadB, w - margin - 2.25f * b, h - margin - 2.55f * b, 0.75f * big, "B", false});
        buttons.push_back(
            {kPadA, w - margin - 0.85f * b, h - margin - 2.95f * b, 0.75f * big, "A", false});
    }
    buttons.push_back({kPadStart, w / 2, top, small, "START", false});
    // Menu follows the optional buttons: at 1280 x 720 its centre is at x 68.4 with neither, and
    // at 68.4 + 2 * 90.72 = 249.84 with both.
    buttons.push_back(
        {kPadMenu, top + gap * static_cast<float>(top_row), top, small, "MENU", false});
}

std::uint16_t TouchControls::buttons_at(float x, float y) const {
    std::uint16_t bits = 0;
    for (TouchButton const& b : buttons) {
        if (b.direction) continue;
        // Bits are combined, so a point within reach of several buttons presses them all.
        if (distance(x - b.x, y - b.y) <= kReach * b.radius) bits |= b.bits;
    }
    // The free area counts only when no button was hit, so A, B and Start keep their own meaning
    // there. At 1280 x 720 it is x above 640 and y above 216.
    if (bits == 0 && tap_anywhere && x > 0.5f * width && y > 0.3f * height) bits = kPadC;
    return bits;
}

// Adds d-pad directions to the button bits. With a d-pad radius of 122.4, distances from 18.36 to
// 159.12 count; nearer the hub gives no direction, so a resting thumb does not flicker between
// them.
std::uint16_t TouchControls::hit(float x, float y) const {
    std::uint16_t bits = buttons_at(x, y);
    for (TouchButton const& b : buttons) {
        if (!b.direction) continue;
        float const dx = x - b.x;
        float const dy = y - b.y;
        float const d = distance(dx, dy);
        if (d > 0 && d >= kDpadHub * b.radius && d <= kDpadReach * b.radius)
            bits |= direction_bits(dx, dy);
    }
    return bits;
}

std::uint16_t TouchControls::stick_directions(float dx, float dy) const {
    // Applies no dead centre: any nonzero offset gives a direction. finger does its own
    // dead-centre test.
    return direction_bits(dx, dy);
}

// Returns the bits this one finger holds at its present position. The finger that owns the stick
// yields directions only, even when it slides over a button; other fingers get buttons only.
std::uint16_t TouchControls::finger(unsigned long long id, float x, float y, bool down) {
    if (!stick || buttons.empty()) return hit(x, y);
    TouchButton const& s = buttons.front();
    float const dx = x - s.x;
    float const dy = y - s.y;
    float const d = distance(dx, dy);
    float const r = s.radius;
    bool const ours = stick_held && stick_finger == id;
    // The stick is claimed only with down set, while free and within 1.3 radii. After that the
    // owner is followed at any distance.
    if (down && !stick_held && d <= kDpadReach * r) {
        stick_held = true;
        stick_finger = id;
    } else if (!ours) {
        return buttons_at(x, y);
    }
    // The knob stops at the rim but keeps its angle: with r 100, an offset of (300, 400) is scaled
    // by 100 / 500 to (60, 80).
    if (d > r) {
        knob_x = dx * (r / d);
        knob_y = dy * (r / d);
    } else {
        knob_x = dx;
        knob_y = dy;
    }
    // The knob has already moved, so it follows the finger inside the dead centre although no
    // direction is pressed. The second test covers a stick of zero radius.
    if (d < kStickDead * r || d <= 0) return 0;
    return direction_bits(dx, dy);
}

// Only the owner's id recentres the stick; lifting a finger from a button leaves it held.
void TouchControls::lift(unsigned long long id) {
    if (stick_held && stick_finger == id) {
        stick_held = false;
        knob_x = 0;
        knob_y = 0;
    }
}

// A fan of 32 triangles around vertex 0. The rim is vertices 1 to 32, and the modulo joins the
// last triangle back to vertex 1 instead of running past the end.
ui::Mesh circle_mesh(float cx, float cy, float r, SDL_FColor color) {
    ui::Mesh mesh;
    mesh.vertices.reserve(kCircleSegments + 1);
    mesh.vertices.push_back(vertex(cx, cy, color));
    for (int k = 0; k < kCircleSegments; ++k) {
        double const angle = k * 2 * std::numbers::pi / kCircleSegments;
        mesh.vertices.push_back(vertex(cx + r * static_cast<float>(std::cos(angle)),
                                       cy + r * static_cast<float>(std::sin(angle)), color));
    }
    mesh.indices.reserve(3 * kCircleSegments);
    for (int k = 0; k < kCircleSegments; ++k) {
        mesh.indices.insert(mesh.indices.end(), {0, 1 + k, 1 + (k + 1) % kCircleSegments});
    }
    return mesh;
}

// Rim points are stored in pairs, outer at 2k and inner at 2k + 1, and each step becomes two
// triangles. The last step, k = 39, joins vertices 78 and 79 to 0 and 1, closing the ring.
ui::Mesh ring_mesh(float cx, float cy, float inner, float outer, SDL_FColor color) {
    ui::Mesh mesh;
    mesh.vertices.reserve(2 * kRingSegments);
    for (int k = 0; k < kRingSegments; ++k) {
        double const angle = k * 2 * std::numbers::pi / kRingSegments;
        float const c = static_cast<float>(std::cos(angle));
        float const s = static_cast<float>(std::sin(angle));
        mesh.vertices.push_back(vertex(cx + outer * c, cy + outer * s, color));
        mesh.vertices.push_back(vertex(cx + inner * c, cy + inner * s, color));
    }
    mesh.indices.reserve(6 * kRingSegments);
    for (int k = 0; k < kRingSegments; ++k) {
        int const next = (k + 1) % kRingSegments;
        int const outer_k = 2 * k, inner_k = 2 * k + 1;
        int const outer_next = 2 * next, inner_next = 2 * next + 1;
        mesh.indices.insert(mesh.indices.end(),
                            {outer_k, inner_k, outer_next, outer_next, inner_k, inner_next});
    }
    return mesh;
}

// (dx, dy) must have length 1 for size to hold. The base lies 0.6 sizes behind the centre, with
// its corners one size to either side: pointing right from (0, 0) with size 10 gives (10, 0), (-6,
// 10) and (-6, -10).
ui::Mesh arrow_mesh(float cx, float cy, float dx, float dy, float size, SDL_FColor color) {
    float const bx = cx - 0.6f * size * dx;
    float const by = cy - 0.6f * size * dy;
    ui::Mesh mesh;
    mesh.vertices = {
        vertex(cx + size * dx, cy + size * dy, color),
        vertex(bx + size * -dy, by + size * dx, color),
        vertex(bx + size * dy, by + size * -dx, color),
    };
    mesh.indices = {0, 1, 2};
    return mesh;
}

void fill_circle(SDL_Renderer* renderer, float cx, float cy, float r, SDL_FColor color) {
    draw_mesh(renderer, circle_mesh(cx, cy, r, color));
}

void fill_ring(SDL_Renderer* renderer, float cx, float cy, float inner, float outer,
               SDL_FColor color) {
    draw_mesh(renderer, ring_mesh(cx, cy, inner, outer, color));
}

void fill_arrow(SDL_Renderer* renderer, float cx, float cy, float dx, float dy, float size,
                SDL_FColor color) {
    draw_mesh(renderer, arrow_mesh(cx, cy, dx, dy, size, color));
}

void draw_touch_controls(ui::Ui& ui, TouchControls const& touch, TouchImages const& images,
                         TouchLook const& look, unsigned short held) {
    SDL_Renderer* renderer = ui.renderer;
    if (renderer == nullptr) return;
    // The clamp keeps the later percent * 255 / 100 within a byte, whatever the settings hold.
    int const rest = std::clamp(look.opacity, 0, 100);
    int const pressed = std::clamp(look.pressed_opacity, 0, 100);
    // Without its bit the menu button is drawn at rest even while it is held.
    unsigned short const shown = held & ~kPadMenu;
    // Shapes and rectangles have no texture of their own and use this mode; without it their alpha
    // would not let the game show through.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    for (TouchButton const& b : touch.buttons) {
        if (b.direction && touch.stick) {
            draw_stick(renderer, touch, b, images, rest, pressed);
        } else if (b.direction) {
            draw_dpad(renderer, b, images, rest, pressed, shown);
        } else {
            draw_button(ui, b, images, rest, pressed, shown);
        }
    }
}

}  // namespace quarvel
