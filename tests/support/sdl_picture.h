#pragma once
// SDL helpers shared by the front end's tests: a drawing kit over a software
// renderer, the renderer's output read back as words, and virtual gamepads.
#include <cstdint>
#include <cstring>

#include <SDL3/SDL.h>

#include "frontend/ui.h"
#include "tests/support/png_file.h"

namespace quarvel::testing {

// The drawing kit over a software renderer drawing into a w x h surface;
// `ok` when all of it could be made.
struct SoftwareKit {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    ui::Ui ui;
    bool ok = false;
    SoftwareKit(int w, int h) {
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
        ok = renderer != nullptr && ui.init(renderer);
    }
    ~SoftwareKit() {
        ui.shutdown();
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (surface != nullptr) SDL_DestroySurface(surface);
    }
    SoftwareKit(SoftwareKit const&) = delete;
    SoftwareKit& operator=(SoftwareKit const&) = delete;
};

// The renderer's current output as 0xAARRGGBB words, row by row; empty when
// it cannot be read.
inline Picture read_render_output(SDL_Renderer* renderer) {
    Picture picture;
    SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
    if (shot == nullptr) return picture;
    SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(shot);
    if (argb == nullptr) return picture;
    picture.width = argb->w;
    picture.height = argb->h;
    picture.pixels.resize(static_cast<std::size_t>(argb->w) * static_cast<std::size_t>(argb->h));
    for (int y = 0; y < argb->h; ++y) {
        auto const* row = static_cast<std::uint8_t const*>(argb->pixels) +
                          static_cast<std::size_t>(y) * argb->pitch;
        std::memcpy(
            &picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(argb->w)], row,
            static_cast<std::size_t>(argb->w) * 4);
    }
    SDL_DestroySurface(argb);
    return picture;
}

// A virtual joystick that SDL treats as a gamepad with every button and axis;
// 0 when SDL refuses it.
inline SDL_JoystickID attach_virtual_gamepad(char const* name) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    return SDL_AttachVirtualJoystick(&desc);
}

}  // namespace quarvel::testing
