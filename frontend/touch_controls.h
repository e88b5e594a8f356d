#pragma once
// The on-screen pad for touch screens: its layout from the output size, the
// bits under each finger, the stick's captured finger, and its drawing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "frontend/ui.h"

namespace quarvel {

// The values of [Input] TouchControls: shown once a finger touches, always, never.
inline constexpr int kTouchAuto = 0;
inline constexpr int kTouchOn = 1;
inline constexpr int kTouchOff = 2;

// One control of the on-screen pad.
struct TouchButton {
    std::uint16_t bits = 0;  // PadBits it yields; 0 for the direction control
    float x = 0;             // centre, render-output pixels
    float y = 0;
    float radius = 0;        // pixels
    char const* label = "";  // lower-cased also the image name, but for the direction control
    bool direction = false;  // the d-pad or the stick
};

// The on-screen pad's layout and stick state. Main thread only.
struct TouchControls {
    std::vector<TouchButton> buttons;  // layout order; the direction control first
    bool stick = false;                // the direction control is a stick
    bool tap_anywhere = false;         // one-big-button layout: a miss on the right presses C
    float width = 0;                   // output size of the last layout
    float height = 0;
    bool stick_held = false;
    std::uint64_t stick_finger = 0;  // SDL finger id holding the stick
    float knob_x = 0;                // knob offset from the stick's centre, at most `radius` long
    float knob_y = 0;

    // Rebuilds `buttons` for an output of width x height pixels.
    void layout(int width, int height, bool stick, bool tap_anywhere, bool fast_forward,
                bool rewind);
    // Bits of the controls other than the direction control under a point.
    [[nodiscard]] std::uint16_t buttons_at(float x, float y) const;
    // buttons_at plus the d-pad's directions.
    [[nodiscard]] std::uint16_t hit(float x, float y) const;
    // Direction bits of an offset, screen y growing downwards.
    [[nodiscard]] std::uint16_t stick_directions(float dx, float dy) const;
    // The bits one finger presses as it goes down or moves; captures and moves
    // the stick.
    [[nodiscard]] std::uint16_t finger(unsigned long long id, float x, float y, bool down);
    // A finger went up or was cancelled.
    void lift(unsigned long long id);
};

// The two pictures of one touch image; either may be null. Not owned.
struct TouchImage {
    SDL_Texture* rest = nullptr;
    SDL_Texture* held = nullptr;
};

// Image name ("dpad", "stick", "knob", "a", ..., "button") to its pictures.
using TouchImages = std::map<std::string, TouchImage>;

// The settings the drawing reads.
struct TouchLook {
    int opacity = 65;           // percent at rest, clamped to 0..100
    int pressed_opacity = 100;  // percent while held, clamped to 0..100
};

// Draws the controls of the last layout. `held` is the touch word of the pass
// masked with 0x1FFF, plus FF while fast forward is on and REW while the
// rewind control is held; MENU is never shown held.
void draw_touch_controls(ui::Ui& ui, TouchControls const& touch, TouchImages const& images,
                         TouchLook const& look, unsigned short held);

// The three shapes, each as the mesh of one untextured geometry call with one
// colour on every vertex.
[[nodiscard]] ui::Mesh circle_mesh(float cx, float cy, float r, SDL_FColor color);
[[nodiscard]] ui::Mesh ring_mesh(float cx, float cy, float inner, float outer, SDL_FColor color);
[[nodiscard]] ui::Mesh arrow_mesh(float cx, float cy, float dx, float dy, float size,
                                  SDL_FColor color);

void fill_circle(SDL_Renderer* renderer, float cx, float cy, float r, SDL_FColor color);
void fill_ring(SDL_Renderer* renderer, float cx, float cy, float inner, float outer,
               SDL_FColor color);
void fill_arrow(SDL_Renderer* renderer, float cx, float cy, float dx, float dy, float size,
                SDL_FColor color);

}  // namespace quarvel
