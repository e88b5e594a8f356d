#pragma once
// The drawing kit every front-end screen draws through: seven fonts at a UI
// scale, a cache of shaped texts, the game's own pixel font, and shapes that
// go to the renderer as triangle geometry.
#include <array>
#include <atomic>
#include <utility>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

namespace quarvel {
struct GameFont;
struct PortalRing;
}  // namespace quarvel

namespace quarvel::ui {

// Red, green, blue, alpha bytes in that order: as one 32-bit word red is the
// lowest byte and alpha the highest.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};
static_assert(sizeof(Color) == 4);

namespace theme {
inline constexpr Color text{232, 236, 246, 255};
inline constexpr Color text_dim{143, 152, 176, 255};
inline constexpr Color text_faint{102, 110, 134, 255};
inline constexpr Color accent{96, 154, 255, 255};
inline constexpr Color good{110, 216, 152, 255};
inline constexpr Color warn{240, 190, 96, 255};
inline constexpr Color bad{238, 120, 120, 255};
inline constexpr Color surface{26, 29, 43, 255};
inline constexpr Color surface_raised{35, 40, 58, 255};
inline constexpr Color outline{51, 57, 79, 255};
inline constexpr Color outline_strong{78, 88, 120, 255};
// The menus' own colours, shared by the pages, the award art and the notices.
inline constexpr Color ink{10, 4, 22, 255};           // the darkest violet: panels, outlines
inline constexpr Color plate{88, 36, 150, 255};       // title plates and award cards
inline constexpr Color magenta{232, 52, 146, 255};    // the chosen value, card strips
inline constexpr Color night{15, 17, 26, 255};        // bars, the showcase's boxes
inline constexpr Color gold{255, 210, 40, 255};       // counts and rings
inline constexpr Color lavender{176, 160, 206, 255};  // labels and footers
}  // namespace theme

// The colour with another opacity.
constexpr Color with_alpha(Color colour, std::uint8_t alpha) {
    colour.a = alpha;
    return colour;
}

// Fonts 4 to 6 are the pixel fonts: only they can be drawn with the game font.
enum class Font : int { Small = 0, Body, Heading, Title, Pixel, PixelLarge, PixelSmall };
inline constexpr int kFontCount = 7;

// Base pixel size of each font.
inline constexpr std::array<float, kFontCount> kSizes{13, 16, 20, 30, 16, 32, 8};
// Factor of each menu size: normal, large, extra large.
inline constexpr std::array<float, 3> kMenuZoom{1.0f, 1.5f, 2.0f};

struct PixelStep {
    float size = 0;  // pixel size of the face
    int scale = 1;   // integer glyph scale of the game font
};

// Sizes the pixel face on its 8-pixel grid so that each zoom step is at least
// one 16-pixel glyph step larger than the one below.
[[nodiscard]] PixelStep pixel_steps(float base_size, float scale, int zoom);

// The unzoomed UI scale for a render output: 720 lines give 1.0 unless the
// output is very wide, then 42 % of the width governs; clamped to [0.62, 3].
[[nodiscard]] float ui_scale_for(float width, float height);

// Geometry of one shape, built per call and drawn without a texture.
struct Mesh {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};

// Points per rounded corner for a radius, in [4, 16].
[[nodiscard]] int corner_segments(float radius);
// Points around an ellipse whose larger radius is `radius`, in [16, 96].
[[nodiscard]] int ellipse_points(float radius);

// A fan from the centre over the rounded outline.
[[nodiscard]] Mesh rect_mesh(SDL_FRect const& rect, Color color, float radius);
// The strip between the rounded outline and the one `line_width` inside it.
[[nodiscard]] Mesh outline_mesh(SDL_FRect const& rect, Color color, float radius, float line_width);
// A fan from the first point; meant for convex polygons.
[[nodiscard]] Mesh poly_mesh(SDL_FPoint const* points, int count, Color color);
[[nodiscard]] Mesh ellipse_mesh(float cx, float cy, float rx, float ry, Color color);
[[nodiscard]] Mesh ellipse_band_mesh(float cx, float cy, float rx, float ry, float thickness,
                                     Color color);

// The smallest whole-pixel rectangle holding `rect`.
[[nodiscard]] SDL_Rect clip_rect(SDL_FRect const& rect);
// The part of a texture that fills `dest` keeping its proportions, cropped
// equally on both sides.
[[nodiscard]] SDL_FRect cover_source(float texture_width, float texture_height,
                                     SDL_FRect const& dest);

// Owns its textures, fonts and cached texts; the owner calls shutdown() before
// it destroys the renderer. Main thread only.
struct Ui {
    struct CacheKey {
        Font font = Font::Small;
        std::string text;
    };
    struct CacheEntry {
        TTF_Text* ttf_text = nullptr;  // owned by the cache
        std::uint64_t last_used = 0;   // `frame` when last handed out
    };
    // By font, then byte-wise by text; looks up without building a key.
    struct CacheOrder {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(A const& a, B const& b) const {
            return std::pair<Font, std::string_view>(a.font, a.text) <
                   std::pair<Font, std::string_view>(b.font, b.text);
        }
    };

    Ui() = default;
    Ui(Ui const&) = delete;
    Ui& operator=(Ui const&) = delete;

    [[nodiscard]] bool init(SDL_Renderer* renderer);
    void shutdown();
    void begin_frame();
    void end_frame();
    void drop_cache();
    void set_sizes();

    [[nodiscard]] float line_height(Font font) const;
    [[nodiscard]] float letter_height(Font font) const;
    [[nodiscard]] bool uses_game_font(Font font, std::string_view text) const;
    [[nodiscard]] float text_width(Font font, std::string_view text) const;
    float text(Font font, float x, float y, std::string_view text, Color color);
    float text_fit(Font font, float x, float y, float max_width, std::string_view text, Color color,
                   bool keep_end);
    [[nodiscard]] std::string shorten(Font font, std::string_view text, float max_width,
                                      bool keep_end) const;
    SDL_FRect pill(float x, float y, std::string_view text, Color text_color, Color fill);
    float game_text(Font font, float x, float y, std::string_view text, Color color,
                    int scale_override);
    TTF_Text* acquire(Font font, std::string_view text);

    [[nodiscard]] bool set_game_font(GameFont const& font);
    [[nodiscard]] bool set_portal_ring(PortalRing const& ring);
    bool portal_ring(float cx, float cy, float radius, float seconds);

    void rect(SDL_FRect const& rect, Color color, float radius);
    // A rectangle without rounded corners filled but for the whole pixels
    // inside each hole, for holes that opaque drawing covers next: a
    // translucent fill then blends only where it shows. Pixel for pixel the
    // fill of `rect` outside the holes; holes only count when `rect` lies on
    // whole pixels.
    void rect_except(SDL_FRect const& rect, std::span<SDL_FRect const> holes, Color color);
    void outline(SDL_FRect const& rect, Color color, float radius, float line_width);
    void panel(SDL_FRect const& rect, Color fill, Color line, float radius, float line_width);
    void poly(SDL_FPoint const* points, int count, Color color);
    void ellipse(float cx, float cy, float rx, float ry, Color color);
    void ellipse_band(float cx, float cy, float rx, float ry, float thickness, Color color);
    // How a caller uses the picture layer this frame.
    enum class LayerUse {
        Show,    // the layer holds what the key names: show it without drawing
        Draw,    // the layer is the target, cleared: draw, end_layer, then show it
        Direct,  // no layer can be had: draw straight into the output
    };
    // A transparent picture of the output's size for a part of a page that
    // changes seldom. It is drawn again only when `key` (what the caller
    // shows there) or the kit's output size, scale, fonts or game-font mode
    // change, or the renderer lost its targets. The copy gives the pixels
    // drawing straight into the output would give only where the layer's
    // drawing makes a pixel opaque before anything translucent lands on it.
    [[nodiscard]] LayerUse begin_layer(std::string_view key);
    void end_layer();
    // Copies the whole pixels of the layer under `area` to the same place in
    // the output.
    void show_layer(SDL_FRect const& area);
    void drop_layer();

    // `source` null: the whole texture.
    void image(SDL_Texture* texture, SDL_FRect const* source, SDL_FRect const& dest, bool smooth,
               bool mirror, std::uint8_t alpha);
    void image_cover(SDL_Texture* texture, float texture_width, float texture_height,
                     SDL_FRect const& dest, std::uint8_t alpha);
    // Null clears the clip.
    void clip(SDL_FRect const* rect);

    SDL_Texture* font_texture = nullptr;     // the game font's atlas, owned
    SDL_Texture* ring_texture = nullptr;     // the ring picture, owned
    std::array<std::int16_t, 128> glyphs{};  // atlas cell of each ASCII code; negative: none
    bool game_font_on = false;               // pixel-font texts use the game font where they can
    bool game_font_tint = false;  // game-font texts take the text colour, not a grey level
    std::int32_t small_scale_cap =
        0;  // above 0: the highest glyph scale of PixelSmall in game-font mode
    std::array<float, kFontCount> sizes = kSizes;  // current pixel size of each font
    std::array<std::int32_t, kFontCount> pixel_scale{
        1, 1, 1, 1, 1, 2, 1};                   // game-font glyph scale (fonts 4 to 6)
    SDL_Renderer* renderer = nullptr;           // not owned
    TTF_TextEngine* engine = nullptr;           // owned
    std::array<TTF_Font*, kFontCount> fonts{};  // owned
    std::map<CacheKey, CacheEntry, CacheOrder> cache;
    std::uint64_t frame = 0;
    float width = 0;  // render output size at the last begin_frame, in pixels
    float height = 0;
    float scale = 1.0f;       // UI scale with the menu zoom; callers multiply their sizes by it
    float base_scale = 1.0f;  // UI scale without the zoom
    std::int32_t zoom = 0;    // menu size the caller asks for: 0 normal, 1 large, 2 extra large
    std::int32_t applied_zoom = 0;    // zoom the fonts were last sized for
    std::uint64_t fonts_version = 0;  // counts changes of the font sizes and the game font

    // What the layer was drawn with besides its key.
    struct LayerLook {
        float width = 0;
        float height = 0;
        float scale = 0;
        std::uint64_t fonts_version = 0;
        bool game_font_on = false;
        std::int32_t small_scale_cap = 0;
        bool operator==(LayerLook const&) const = default;
    };
    SDL_Texture* layer = nullptr;  // owned; let go 240 frames after its last use
    std::uint64_t layer_used = 0;  // `frame` of the layer's last use
    std::string layer_key;         // what the layer holds; empty: nothing
    LayerLook layer_look;
    SDL_Texture* layer_return = nullptr;    // the target to go back to at end_layer
    bool layer_refused = false;             // the renderer would not make one; not tried again
    std::atomic<bool> targets_lost{false};  // set from the event watch

private:
    [[nodiscard]] bool game_font_mode(Font font) const;
    [[nodiscard]] int glyph_scale(Font font) const;
    [[nodiscard]] float ttf_height(Font font) const;
    // Switches a blending renderer to plain copies for an opaque colour while
    // it lives.
    struct Opaque {
        Opaque(SDL_Renderer* target, Color color);
        ~Opaque();
        Opaque(Opaque const&) = delete;
        Opaque& operator=(Opaque const&) = delete;
        SDL_Renderer* renderer = nullptr;  // set while switched
    };
    void draw_mesh(Mesh const& mesh, Color color);
};

}  // namespace quarvel::ui
