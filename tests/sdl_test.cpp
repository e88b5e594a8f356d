// The installed SDL3 and SDL3_ttf work headless: a renderer draws geometry and
// text from the embedded font, and the pixels read back show both.
#include <cstdint>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>
#include <gtest/gtest.h>

#include "quarvel_fonts.h"

namespace {

// Counts pixels inside [x0,x1)×[y0,y1) whose red channel exceeds 128.
int bright_pixels(SDL_Surface* surface, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            Uint8 r = 0, g = 0, b = 0, a = 0;
            if (SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a) && r > 128) ++count;
        }
    }
    return count;
}

TEST(Sdl, GeometryAndTextReachThePixels) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    ASSERT_TRUE(TTF_Init()) << SDL_GetError();
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_TRUE(SDL_CreateWindowAndRenderer("sdl test", 320, 200, 0, &window, &renderer))
        << SDL_GetError();

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Vertex const triangle[3] = {
        {{10.0f, 10.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}},
        {{110.0f, 10.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}},
        {{10.0f, 90.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}},
    };
    ASSERT_TRUE(SDL_RenderGeometry(renderer, nullptr, triangle, 3, nullptr, 0)) << SDL_GetError();

    SDL_IOStream* io = SDL_IOFromConstMem(quarvel::embedded::kFontInterRegular,
                                          quarvel::embedded::kFontInterRegularSize);
    ASSERT_NE(io, nullptr);
    TTF_Font* font = TTF_OpenFontIO(io, true, 32.0f);
    ASSERT_NE(font, nullptr) << SDL_GetError();
    TTF_TextEngine* engine = TTF_CreateRendererTextEngine(renderer);
    ASSERT_NE(engine, nullptr) << SDL_GetError();
    TTF_Text* text = TTF_CreateText(engine, font, "Quarvel", 0);
    ASSERT_NE(text, nullptr) << SDL_GetError();
    TTF_SetTextColor(text, 255, 255, 255, 255);
    ASSERT_TRUE(TTF_DrawRendererText(text, 10.0f, 120.0f)) << SDL_GetError();

    SDL_Surface* pixels = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(pixels, nullptr) << SDL_GetError();
    // Inside the triangle, near its right-angle corner.
    EXPECT_GT(bright_pixels(pixels, 15, 15, 40, 40), 600);
    // Outside it, above the text line.
    EXPECT_EQ(bright_pixels(pixels, 200, 10, 300, 100), 0);
    // The text's glyphs.
    EXPECT_GT(bright_pixels(pixels, 10, 120, 200, 170), 100);

    SDL_DestroySurface(pixels);
    TTF_DestroyText(text);
    TTF_DestroyRendererTextEngine(engine);
    TTF_CloseFont(font);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    TTF_Quit();
    SDL_Quit();
}

}  // namespace
