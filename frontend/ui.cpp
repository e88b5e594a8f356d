/*
 * Draws interface text, shapes and pictures through an SDL renderer. The free functions turn
 * geometry into meshes or rectangles without touching the renderer, and the Ui methods draw the
 * results. After init, begin_frame picks the scale from the output size and resizes the fonts when
 * it changes, the drawing calls follow, and end_frame drops text objects and a layer that have
 * gone unused. Text goes either through the game's own glyph atlas or through cached SDL_ttf
 * objects, chosen per string. A picture drawn into the layer can be shown again until its key, the
 * output size, the scale or the fonts change.
 */
#include "frontend/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "frontend/portal_ring.h"
#include "quarvel_fonts.h"
#include "runtime/game_font.h"
#include "runtime/log.h"

namespace quarvel::ui {

namespace {

// The enumerator's value is the index into fonts, sizes and pixel_scale. Reordering Font therefore
// also changes which face font_file picks and which sizing rule set_sizes applies.
constexpr int index_of(Font font) { return static_cast<int>(font); }

// These faces can be drawn from the game's glyph atlas; the others go through SDL_ttf.
constexpr bool is_pixel_font(Font font) {
    return font == Font::Pixel || font == Font::PixelLarge || font == Font::PixelSmall;
}

// A view of font data embedded in the program. init opens it as a constant memory stream, so the
// bytes must outlive the opened font.
struct FontFile {
    unsigned char const* data;
    std::size_t size;
};

// Indices 0 and 1 share the regular face, 2 and 3 the semi-bold one, and the rest take the pixel
// face. The fonts that share a face differ in size, so each index still gets its own TTF_Font.
FontFile font_file(int index) {
    if (index <= 1)
        return {quarvel::embedded::kFontInterRegular, quarvel::embedded::kFontInterRegularSize};
    if (index <= 3)
        return {quarvel::embedded::kFontInterSemiBold, quarvel::embedded::kFontInterSemiBoldSize};
    return {quarvel::embedded::kFontPressStart, quarvel::embedded::kFontPressStartSize};
}

// Three plain dots rather than the single ellipsis character: text_fit counts them as three cells
// of the game font.
constexpr std::string_view kEllipsis = "...";

SDL_FColor to_fcolor(Color c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// The texture coordinate stays zero because the meshes are drawn without a texture.
SDL_Vertex vertex(float x, float y, SDL_FColor color) {
    return SDL_Vertex{{x, y}, color, {0.0f, 0.0f}};
}

// Clockwise from the right end of the top edge, `segments` + 1 points a corner.
std::vector<SDL_FPoint> rounded_outline(SDL_FRect const& rect, float radius, int segments) {
    // The radius is held to half the shorter side so that opposite corners cannot overlap; a 100 x
    // 20 box with radius 50 gets r = 10 and fully round ends. With r = 0 the points of a corner
    // coincide, but their number stays the same, which strip_mesh depends on.
    float const r = std::min(std::min(rect.w, rect.h) / 2.0f, std::max(radius, 0.0f));
    constexpr double kPi = std::numbers::pi;
    struct Corner {
        float cx, cy;
        double start;
    };
    // Angles are mathematical, with y growing upwards, hence the minus sign on the sine below.
    // Each corner starts at its angle and sweeps a quarter turn down, so the first point is
    // straight above the top right corner's centre.
    Corner const corners[4] = {
        {rect.x + rect.w - r, rect.y + r, kPi / 2},
        {rect.x + rect.w - r, rect.y + rect.h - r, 0.0},
        {rect.x + r, rect.y + rect.h - r, -kPi / 2},
        {rect.x + r, rect.y + r, -kPi},
    };
    std::vector<SDL_FPoint> points;
    points.reserve(static_cast<std::size_t>(4 * (segments + 1)));
    for (Corner const& corner : corners) {
        for (int i = 0; i <= segments; ++i) {
            double const angle = corner.start - (static_cast<double>(i) / segments) * (kPi / 2);
            points.push_back({corner.cx + r * static_cast<float>(std::cos(angle)),
                              corner.cy - r * static_cast<float>(std::sin(angle))});
        }
    }
    return points;
}

// Vertices alternate outer and inner; two triangles join each pair to the next.
Mesh strip_mesh(std::vector<SDL_FPoint> const& outer, std::vector<SDL_FPoint> const& inner,
                Color color) {
    // Both outlines must hold the same number of points in the same order, since the inner one is
    // indexed by the outer one's count.
    Mesh mesh;
    SDL_FColor const fc = to_fcolor(color);
    int const n = static_cast<int>(outer.size());
    mesh.vertices.reserve(2 * outer.size());
    for (int i = 0; i < n; ++i) {
        mesh.vertices.push_back(vertex(outer[i].x, outer[i].y, fc));
        mesh.vertices.push_back(vertex(inner[i].x, inner[i].y, fc));
    }
    mesh.indices.reserve(6 * outer.size());
    for (int i = 0; i < n; ++i) {
        // The wrap joins the last pair back to the first and closes the ring. With n = 4, pair 3
        // uses vertices 6 and 7 and joins them to 0 and 1.
        int const j = (i + 1) % n;
        mesh.indices.insert(mesh.indices.end(),
                            {2 * i, 2 * i + 1, 2 * j, 2 * i + 1, 2 * j + 1, 2 * j});
    }
    return mesh;
}

// Spreads n points evenly over the full turn without repeating the first one, because both
// poly_mesh and strip_mesh close the shape themselves.
std::vector<SDL_FPoint> ellipse_outline(float cx, float cy, float rx, float ry, int n) {
    std::vector<SDL_FPoint> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double const a = 2.0 * std::numbers::pi * i / n;
        points.push_back(
            {cx + rx * static_cast<float>(std::cos(a)), cy + ry * static_cast<float>(std::sin(a))});
    }
    return points;
}

// Render targets lose their pictures when the device is reset; the layer
// is drawn again on its next use.
bool SDLCALL watch_targets(void* userdata, SDL_Event* event) {
    // SDL may call an event watch from whichever thread adds the event, so this sets a flag and
    // leaves the texture alone. begin_layer does the dropping on its next call.
    if (event->type == SDL_EVENT_RENDER_TARGETS_RESET ||
        event->type == SDL_EVENT_RENDER_DEVICE_RESET || event->type == SDL_EVENT_RENDER_DEVICE_LOST)
        static_cast<Ui*>(userdata)->targets_lost = true;
    return true;
}

}  // namespace

// Gives a pixel face a size in steps of 8 and a whole glyph scale, so that its dots stay even.
// Each zoom level is forced at least one scale and 8 pixels above the one before. For base size 16
// and scale 1 the levels are 16 at scale 1, 24 at scale 2 and 40 at scale 3.
PixelStep pixel_steps(float base_size, float scale, int zoom) {
    float const p = base_size * scale;
    // Rounds to the nearest multiple of 8, with 8 as the floor: p = 21 gives 24, because 21 / 8
    // rounds to 3.
    int const d = std::max(8, 8 * static_cast<int>(std::round(p / 8.0f)));
    int const k = std::max(1, static_cast<int>(d / 16.0f + 0.5f));
    if (zoom <= 0) return {static_cast<float>(d), k};
    int const k1 = std::max(k + 1, static_cast<int>(1.5f * p / 16.0f));
    int const s1 = std::max(16 * k1 - 8, d + 8);
    if (zoom == 1) return {static_cast<float>(s1), k1};
    int const k2 = std::max(k1 + 1, static_cast<int>(2.0f * p / 16.0f));
    int const s2 = std::max(16 * k2 - 8, s1 + 8);
    return {static_cast<float>(s2), k2};
}

float ui_scale_for(float width, float height) {
    // Height counts in full and width at 0.42, so a wide output can raise the scale as well. 1280
    // x 720 gives 720 / 720 = 1, while 3840 x 1080 gives about 1613 / 720 = 2.24. The clamp also
    // gives an output of size zero a usable scale of 0.62.
    return std::clamp(std::max(0.42f * width, height) / 720.0f, 0.62f, 3.0f);
}

// More segments for larger corners, within 4 to 16: radius 12 gives 8 + 3 = 11.
int corner_segments(float radius) { return std::clamp(static_cast<int>(0.7f * radius) + 3, 4, 16); }

int ellipse_points(float radius) {
    // Radius 25 gives 22 + 12 = 34 points; the limits keep small ellipses round and large ones
    // affordable.
    return std::clamp(static_cast<int>(0.9f * radius) + 12, 16, 96);
}

Mesh rect_mesh(SDL_FRect const& rect, Color color, float radius) {
    // A fan around the box's centre. The outline is convex, so the triangles from the centre cover
    // it without overlapping, which matters for translucent colours.
    std::vector<SDL_FPoint> const points = rounded_outline(rect, radius, corner_segments(radius));
    SDL_FColor const fc = to_fcolor(color);
    int const n = static_cast<int>(points.size());
    Mesh mesh;
    mesh.vertices.reserve(points.size() + 1);
    mesh.vertices.push_back(vertex(rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f, fc));
    for (SDL_FPoint const& p : points) mesh.vertices.push_back(vertex(p.x, p.y, fc));
    mesh.indices.reserve(3 * points.size());
    // Vertex 0 is the centre and the outline starts at 1. For the last point, i % n is 0, so its
    // triangle closes on vertex 1.
    for (int i = 1; i <= n; ++i) mesh.indices.insert(mesh.indices.end(), {0, i, (i % n) + 1});
    return mesh;
}

Mesh outline_mesh(SDL_FRect const& rect, Color color, float radius, float line_width) {
    // The line lies inside the box: the inner edge is inset by the line width on all four sides.
    // Callers must leave a positive inner size, which Ui::outline checks first.
    SDL_FRect const inner{rect.x + line_width, rect.y + line_width, rect.w - 2 * line_width,
                          rect.h - 2 * line_width};
    // One segment count, taken from the outer radius, serves both outlines so that their points
    // pair up. Reducing the inner radius by the line width keeps the band equally thick round the
    // corners.
    int const segments = corner_segments(radius);
    return strip_mesh(rounded_outline(rect, radius, segments),
                      rounded_outline(inner, std::max(radius - line_width, 0.0f), segments), color);
}

Mesh poly_mesh(SDL_FPoint const* points, int count, Color color) {
    Mesh mesh;
    // Fewer than three points give an empty mesh, which draw_mesh skips.
    if (points == nullptr || count < 3) return mesh;
    SDL_FColor const fc = to_fcolor(color);
    mesh.vertices.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) mesh.vertices.push_back(vertex(points[i].x, points[i].y, fc));
    mesh.indices.reserve(static_cast<std::size_t>(3 * (count - 2)));
    // A fan from point 0, which fills the shape correctly when it is convex. Five points give
    // three triangles: 0 1 2, 0 2 3 and 0 3 4.
    for (int i = 2; i < count; ++i) mesh.indices.insert(mesh.indices.end(), {0, i - 1, i});
    return mesh;
}

Mesh ellipse_mesh(float cx, float cy, float rx, float ry, Color color) {
    if (rx <= 0 || ry <= 0) return {};
    std::vector<SDL_FPoint> const points =
        ellipse_outline(cx, cy, rx, ry, ellipse_points(std::max(rx, ry)));
    return poly_mesh(points.data(), static_cast<int>(points.size()), color);
}

Mesh ellipse_band_mesh(float cx, float cy, float rx, float ry, float thickness, Color color) {
    if (rx <= 0 || ry <= 0 || thickness <= 0) return {};
    // With a thickness that reaches the centre, an inner radius would be zero or negative and the
    // strip would fold over itself, so the full ellipse is drawn instead.
    if (thickness >= std::min(rx, ry)) return ellipse_mesh(cx, cy, rx, ry, color);
    // The count comes from the outer radii and is used for both edges, as strip_mesh needs equal
    // outlines.
    int const n = ellipse_points(std::max(rx, ry));
    return strip_mesh(ellipse_outline(cx, cy, rx, ry, n),
                      ellipse_outline(cx, cy, rx - thickness, ry - thickness, n), color);
}

SDL_Rect clip_rect(SDL_FRect const& rect) {
    // Grows the box outwards to whole pixels so that partly covered edge pixels are kept. x = 10.6
    // with w = 4.2 ends at 14.8 and becomes left 10, width 5. Flooring before the cast also rounds
    // negative positions outwards, where a bare cast would move them towards zero.
    int const left = static_cast<int>(std::floor(rect.x));
    int const top = static_cast<int>(std::floor(rect.y));
    int const w = std::max(0, static_cast<int>(std::ceil(rect.x + rect.w)) - left);
    int const h = std::max(0, static_cast<int>(std::ceil(rect.y + rect.h)) - top);
    return {left, top, w, h};
}

SDL_FRect cover_source(float texture_width, float texture_height, SDL_FRect const& dest) {
    // Picks the largest centred part of the texture that has the destination's proportions. A 200
    // x 100 texture into a 50 x 50 box is too wide, so w = 50 * 100 / 50 = 100 and the part starts
    // at x = 50. Heights and widths must not be zero; image_cover checks them.
    if (texture_width / texture_height > dest.w / dest.h) {
        float const w = dest.w * texture_height / dest.h;
        return {(texture_width - w) / 2.0f, 0.0f, w, texture_height};
    }
    float const h = dest.h * texture_width / dest.w;
    return {0.0f, (texture_height - h) / 2.0f, texture_width, h};
}

// --- Lifecycle and scale.

bool Ui::init(SDL_Renderer* target) {
    renderer = target;
    // TTF_Init comes before the text engine and the fonts, and has to be matched by one TTF_Quit.
    // If the engine fails, that happens right here; later failures leave it to shutdown.
    if (!TTF_Init()) {
        log_msg(LogLevel::Warning, "ui", "TTF_Init: %s", SDL_GetError());
        return false;
    }
    engine = TTF_CreateRendererTextEngine(renderer);
    if (engine == nullptr) {
        log_msg(LogLevel::Warning, "ui", "TTF_CreateRendererTextEngine: %s", SDL_GetError());
        TTF_Quit();
        return false;
    }
    for (int i = 0; i < kFontCount; ++i) {
        FontFile const file = font_file(i);
        SDL_IOStream* stream = SDL_IOFromConstMem(file.data, file.size);
        if (stream == nullptr) break;
        // The true argument hands the stream to the font, which closes it when the font itself is
        // closed.
        TTF_Font* font = TTF_OpenFontIO(stream, true, kSizes[i]);
        if (font == nullptr) {
            log_msg(LogLevel::Warning, "ui", "TTF_OpenFontIO: %s", SDL_GetError());
            break;
        }
        // The pixel face gets monochrome hinting to keep its edges hard; the two smooth faces get
        // light hinting.
        TTF_SetFontHinting(font, i <= 3 ? TTF_HINTING_LIGHT : TTF_HINTING_MONO);
        fonts[i] = font;
        sizes[i] = kSizes[i];
    }
    // Leaving the loop early leaves a null slot behind. One missing font fails the whole start,
    // and shutdown then releases the fonts that did open.
    if (std::find(fonts.begin(), fonts.end(), nullptr) != fonts.end()) {
        shutdown();
        return false;
    }
    // A failed watch is only logged: drawing still works, but a device reset will not mark the
    // layer as lost.
    if (!SDL_AddEventWatch(watch_targets, this))
        log_msg(LogLevel::Warning, "ui", "SDL_AddEventWatch: %s", SDL_GetError());
    return true;
}

void Ui::shutdown() {
    // The watch holds a pointer to this object, so it goes first. The rest follows dependencies:
    // cached texts before the fonts and the engine they were made with, and the engine before
    // TTF_Quit. Pointers are nulled as they are released, so a second call finds nothing left to
    // free.
    SDL_RemoveEventWatch(watch_targets, this);
    drop_layer();
    // Lets a later init try a layer again, since another renderer may support render targets.
    layer_refused = false;
    drop_cache();
    if (font_texture != nullptr) SDL_DestroyTexture(font_texture);
    font_texture = nullptr;
    if (ring_texture != nullptr) SDL_DestroyTexture(ring_texture);
    ring_texture = nullptr;
    for (TTF_Font*& font : fonts) {
        if (font != nullptr) TTF_CloseFont(font);
        font = nullptr;
    }
    // A non-null engine also marks that TTF_Init succeeded, which keeps TTF_Quit matched to it.
    if (engine != nullptr) {
        TTF_DestroyRendererTextEngine(engine);
        engine = nullptr;
        TTF_Quit();
    }
    renderer = nullptr;
}

void Ui::begin_frame() {
    // The counter is the clock for ageing cached texts and the layer, so this must run once per
    // frame, before drawing.
    ++frame;
    int w = 0;
    int h = 0;
    // Without a renderer or a known size the frame has size zero, and begin_layer then answers
    // Direct.
    if (renderer == nullptr || !SDL_GetRenderOutputSize(renderer, &w, &h)) w = h = 0;
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    float const x = ui_scale_for(width, height);
    // Resizing the fonts discards the cached texts, so scale changes of up to 0.01 are ignored.
    // The comparison is with the last applied scale, so slow drift still adds up: from height 720,
    // 725 changes nothing (0.007) but 730 does (0.014). The first frame sets the sizes in any
    // case.
    if (std::fabs(x - base_scale) > 0.01f || zoom != applied_zoom || frame == 1) {
        applied_zoom = zoom;
        // Only 0 to 2 are allowed; anything else takes the nearest size rather
        // than reading past the table.
        scale = x * kMenuZoom[static_cast<std::size_t>(std::clamp(zoom, 0, 2))];
        base_scale = x;
        set_sizes();
    }
    // Opaque acts only when it finds this mode and puts this mode back, so the frame has to start
    // with it.
    if (renderer != nullptr) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

void Ui::end_frame() {
    // A layer still being drawn into is kept whatever its age.
    if (layer != nullptr && layer_return == nullptr && frame - layer_used > 240) drop_layer();
    for (auto it = cache.begin(); it != cache.end();) {
        // A text last used in frame 100 survives through frame 340 and is destroyed at the end of
        // frame 341. Strings that change often, such as counters, would otherwise pile up in the
        // cache.
        if (frame - it->second.last_used > 240) {
            TTF_DestroyText(it->second.ttf_text);
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}

void Ui::drop_cache() {
    // The cache owns its text objects, so they are destroyed before their entries go.
    for (auto& [key, entry] : cache) TTF_DestroyText(entry.ttf_text);
    cache.clear();
}

void Ui::set_sizes() {
    // The smooth faces follow `scale`, which already includes the menu zoom, and may take
    // fractional sizes.
    for (int i = 0; i <= 3; ++i) {
        if (fonts[i] == nullptr) continue;
        sizes[i] = scale * kSizes[i];
        TTF_SetFontSize(fonts[i], sizes[i]);
    }
    for (int i = 4; i <= 5; ++i) {
        // The pixel faces start from base_scale, because pixel_steps applies the zoom itself;
        // passing `scale` would count it twice.
        PixelStep const step = pixel_steps(kSizes[i], base_scale, applied_zoom);
        sizes[i] = step.size;
        pixel_scale[i] = step.scale;
        if (fonts[i] != nullptr) TTF_SetFontSize(fonts[i], step.size);
    }
    float const small = pixel_steps(kSizes[6], base_scale, applied_zoom).size;
    sizes[6] = small;
    // The small face has 8-pixel cells where the other two have 16-pixel ones, so its glyph scale
    // is the size over 8: size 24 gives scale 3.
    pixel_scale[6] = std::max(1, static_cast<int>(small / 8.0f + 0.5f));
    if (fonts[6] != nullptr) TTF_SetFontSize(fonts[6], small);
    // A text object is bound to its font's size.
    drop_cache();
    // begin_layer compares this number, so a layer drawn with the old sizes is drawn again.
    ++fonts_version;
}

// --- Text.

bool Ui::game_font_mode(Font font) const {
    // Says whether the face may use the atlas at all; uses_game_font then decides for a particular
    // string.
    return game_font_on && font_texture != nullptr && is_pixel_font(font);
}

int Ui::glyph_scale(Font font) const {
    int s = pixel_scale[index_of(font)];
    // The cap can only lower the small face's scale, and 0 means no cap.
    if (font == Font::PixelSmall && small_scale_cap > 0 && small_scale_cap < s) s = small_scale_cap;
    return s;
}

float Ui::ttf_height(Font font) const {
    TTF_Font* f = fonts[index_of(font)];
    return f != nullptr ? static_cast<float>(TTF_GetFontHeight(f)) : 0.0f;
}

float Ui::line_height(Font font) const {
    float const h = ttf_height(font);
    if (!game_font_mode(font)) return h;
    // Takes the taller of the glyph cell and the TrueType face, so a string that falls back to
    // TrueType still fits the line and rows keep one height. letter_height gives the cell alone.
    float const cell = static_cast<float>((font == Font::PixelSmall ? 8 : 16) * glyph_scale(font));
    return std::max(cell, h);
}

float Ui::letter_height(Font font) const {
    if (!game_font_mode(font)) return ttf_height(font);
    return static_cast<float>((font == Font::PixelSmall ? 8 : 16) * glyph_scale(font));
}

bool Ui::uses_game_font(Font font, std::string_view text) const {
    // The choice is made for the whole string: one byte without a glyph sends all of it to the
    // TrueType face, so the two are not mixed within a string. Spaces need no glyph, as game_text
    // just advances over them.
    if (!game_font_mode(font) || text.empty()) return false;
    for (char const ch : text) {
        auto const byte = static_cast<unsigned char>(ch);
        if (byte == ' ') continue;
        if (byte >= 128 || glyphs[byte] < 0) return false;
    }
    return true;
}

float Ui::text_width(Font font, std::string_view text) const {
    // Glyph cells have a fixed width, so this is plain arithmetic: 5 characters at scale 2 take 8
    // * 2 * 5 = 80 pixels. Bytes equal characters here because uses_game_font admits ASCII alone.
    if (uses_game_font(font, text))
        return static_cast<float>(8 * glyph_scale(font) * static_cast<int>(text.size()));
    TTF_Font* f = fonts[index_of(font)];
    if (f == nullptr || text.empty()) return 0.0f;
    int w = 0;
    int h = 0;
    if (!TTF_GetStringSize(f, text.data(), text.size(), &w, &h)) return 0.0f;
    return static_cast<float>(w);
}

TTF_Text* Ui::acquire(Font font, std::string_view text) {
    // Returns the cached text object for this font and string, creating it on first use. The cache
    // keeps ownership, so callers must not destroy it or hold it beyond the frame. Null means
    // there is nothing to draw.
    if (engine == nullptr || text.empty()) return nullptr;
    // A lookup key that borrows the text; the owning string is made when a new entry is stored.
    struct View {
        Font font;
        std::string_view text;
    };
    auto const it = cache.find(View{font, text});
    if (it != cache.end()) {
        it->second.last_used = frame;
        return it->second.ttf_text;
    }
    TTF_Font* f = fonts[index_of(font)];
    if (f == nullptr) return nullptr;
    TTF_Text* created = TTF_CreateText(engine, f, text.data(), text.size());
    if (created == nullptr) return nullptr;
    cache.emplace(CacheKey{font, std::string(text)}, CacheEntry{created, frame});
    return created;
}

float Ui::text(Font font, float x, float y, std::string_view text, Color color) {
    if (uses_game_font(font, text)) return game_text(font, x, y, text, color, 0);
    TTF_Text* object = acquire(font, text);
    if (object == nullptr) return 0.0f;
    // Colour is not part of the cache key, so it is set before each draw; the same string in two
    // colours shares one object.
    TTF_SetTextColor(object, color.r, color.g, color.b, color.a);
    // A pixel-face text that falls back to the TrueType face sits on the
    // game-font line.
    if (game_font_mode(font) && fonts[index_of(font)] != nullptr)
        y += (line_height(font) - ttf_height(font)) / 2.0f;
    // Whole-pixel positions keep the rendered glyphs sharp.
    TTF_DrawRendererText(object, std::round(x), std::round(y));
    int w = 0;
    int h = 0;
    if (!TTF_GetTextSize(object, &w, &h)) return 0.0f;
    return static_cast<float>(w);
}

std::string Ui::shorten(Font font, std::string_view text, float max_width, bool keep_end) const {
    // A max_width of zero or less means no limit.
    if (max_width <= 0 || text_width(font, text) <= max_width) return std::string(text);
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so cuts are allowed only in front
        // of other bytes. A one-byte, a two-byte and a one-byte character give the bounds 0, 1, 3
        // and 4.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bounds.push_back(i);
    }
    bounds.push_back(text.size());
    std::size_t lo = 0;
    std::size_t hi = bounds.size() - 1;
    if (!keep_end) {
        // Binary search for the longest beginning that fits together with the dots, relying on
        // width growing with length. If not even one character fits, the result is the dots alone,
        // which may still be wider than max_width.
        while (lo < hi) {
            // Rounds up because the fitting branch sets lo = mid. With lo = 2 and hi = 3, rounding
            // down would give 2 again and the loop would not end.
            std::size_t const mid = lo + (hi - lo + 1) / 2;
            std::string const candidate =
                std::string(text.substr(0, bounds[mid])) + std::string(kEllipsis);
            if (text_width(font, candidate) <= max_width) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return std::string(text.substr(0, bounds[lo])) + std::string(kEllipsis);
    }
    // The same search for the earliest start whose remainder fits. Here hi = mid shrinks the
    // range, so mid rounds down.
    while (lo < hi) {
        std::size_t const mid = lo + (hi - lo) / 2;
        std::string const candidate =
            std::string(kEllipsis) + std::string(text.substr(bounds[mid]));
        if (text_width(font, candidate) <= max_width) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return std::string(kEllipsis) + std::string(text.substr(bounds[lo]));
}

float Ui::text_fit(Font font, float x, float y, float max_width, std::string_view text, Color color,
                   bool keep_end) {
    int const s = glyph_scale(font);
    // The small pixel face first tries smaller glyph scales before cutting.
    if (font == Font::PixelSmall && game_font_mode(font) && uses_game_font(font, text) &&
        text_width(font, text) > max_width && s > 1) {
        int const count = static_cast<int>(text.size());
        int t = 1;
        // Takes the largest smaller scale at which the whole text fits: 10 characters in 170
        // pixels at scale 3 need 240, but scale 2 needs 160, so t = 2. If none fits, t stays 1 and
        // the text is cut below.
        for (int candidate = s - 1; candidate >= 1; --candidate) {
            if (static_cast<float>(8 * candidate * count) <= max_width) {
                t = candidate;
                break;
            }
        }
        if (max_width <= 0) return 0.0f;
        // Whole cells that fit, three of which go to the dots. In 60 pixels at scale 1, 7 cells
        // fit and 4 characters remain. With 3 cells or fewer there is no room for a character
        // beside the dots, so nothing is drawn.
        int const fitting = static_cast<int>(max_width / static_cast<float>(8 * t));
        if (fitting >= count) return game_text(font, x, y, text, color, t);
        if (fitting <= 3) return 0.0f;
        std::string cut(text.substr(0, static_cast<std::size_t>(fitting - 3)));
        while (!cut.empty() && cut.back() == ' ') cut.pop_back();
        cut += kEllipsis;
        return game_text(font, x, y, cut, color, t);
    }
    return this->text(font, x, y, shorten(font, text, max_width, keep_end), color);
}

SDL_FRect Ui::pill(float x, float y, std::string_view text, Color text_color, Color fill) {
    // The text is inset by this padding on both sides and by half of the extra 3 * scale of height
    // at the top, which centres it. The returned box lets the caller place what comes next.
    float const p = 7.0f * scale;
    SDL_FRect const box{x, y, text_width(Font::Small, text) + 2.0f * p,
                        ttf_height(Font::Small) + 3.0f * scale};
    rect(box, fill, box.h / 2.0f);
    if (!text.empty())
        this->text(Font::Small, std::round(x + p), std::round(y + 1.5f * scale), text, text_color);
    return box;
}

float Ui::game_text(Font font, float x, float y, std::string_view text, Color color,
                    int scale_override) {
    // Draws one atlas cell per byte and returns the width advanced. A positive scale_override
    // replaces the font's own glyph scale, which text_fit uses to shrink small text.
    if (font_texture == nullptr || renderer == nullptr) return 0.0f;
    int const s = scale_override > 0 ? scale_override : glyph_scale(font);
    bool const small = font == Font::PixelSmall;
    float const cell_w = static_cast<float>(8 * s);
    float const cell_h = static_cast<float>((small ? 8 : 16) * s);
    if (game_font_tint) {
        SDL_SetTextureColorMod(font_texture, color.r, color.g, color.b);
    } else {
        // Without tinting, the brightest channel alone sets a grey level, with a floor that keeps
        // dim colours readable. A maximum of 246 maps to full 255; 100 maps to 103 and is raised
        // to 170, or to 140 for the small face.
        int const m = std::max({color.r, color.g, color.b});
        int const v = std::clamp(m * 255 / 246, small ? 140 : 170, 255);
        auto const grey = static_cast<Uint8>(v);
        SDL_SetTextureColorMod(font_texture, grey, grey, grey);
    }
    SDL_SetTextureAlphaMod(font_texture, color.a);
    float atlas_w = 0;
    float atlas_h = 0;
    // An unknown atlas size becomes zero, so the bounds check below skips each glyph and the text
    // only advances.
    if (!SDL_GetTextureSize(font_texture, &atlas_w, &atlas_h)) atlas_w = atlas_h = 0;
    // The atlas keeps the 16-pixel glyphs in its top row and the 8-pixel ones directly beneath,
    // both in columns 8 pixels wide.
    float const src_y = small ? 16.0f : 0.0f;
    float const src_h = small ? 8.0f : 16.0f;
    // line_height ignores the override, so text shrunk by text_fit stays centred on the normal
    // line: a cell of 8 on a line of 24 starts 8 pixels down.
    float const top = std::round(y + (line_height(font) - cell_h) / 2.0f);
    float const left = std::round(x);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        // Blanks, bytes without a glyph and cells outside the atlas advance
        // without drawing.
        if (byte == ' ' || byte >= 128) continue;
        int const g = glyphs[byte];
        if (g < 0 || 8.0f * static_cast<float>(g) + 8.0f > atlas_w || src_y + src_h > atlas_h)
            continue;
        SDL_FRect const src{8.0f * static_cast<float>(g), src_y, 8.0f, src_h};
        SDL_FRect const dst{left + static_cast<float>(i) * cell_w, top, cell_w, cell_h};
        SDL_RenderTexture(renderer, font_texture, &src, &dst);
    }
    return cell_w * static_cast<float>(text.size());
}

// --- Game font and ring picture.

bool Ui::set_game_font(GameFont const& font) {
    // The old atlas goes before the new one is checked, so a failure leaves no game font and text
    // falls back to the TrueType face. The version rises here as well, so that layers are redrawn
    // even then.
    if (font_texture != nullptr) SDL_DestroyTexture(font_texture);
    font_texture = nullptr;
    ++fonts_version;
    if (renderer == nullptr || font.glyph_count == 0) return false;
    // SDL_UpdateTexture reads width * height pixels from the buffer, so a shorter one would be
    // read past its end.
    if (font.width > 0 && font.height > 0 &&
        font.pixels.size() <
            static_cast<std::size_t>(font.width) * static_cast<std::size_t>(font.height)) {
        log_msg(LogLevel::Warning, "ui",
                "game font texture: the atlas holds %zu pixels, %d x %d needs more",
                font.pixels.size(), static_cast<int>(font.width), static_cast<int>(font.height));
        return false;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STATIC, font.width, font.height);
    if (texture == nullptr ||
        !SDL_UpdateTexture(texture, nullptr, font.pixels.data(), 4 * font.width)) {
        log_msg(LogLevel::Warning, "ui", "game font texture: %s", SDL_GetError());
        if (texture != nullptr) SDL_DestroyTexture(texture);
        return false;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // Nearest sampling keeps the glyph dots square when they are enlarged.
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
    font_texture = texture;
    // The glyph table is replaced together with the texture, because its entries are column
    // numbers in that atlas.
    glyphs = font.glyph_of;
    ++fonts_version;
    return true;
}

bool Ui::set_portal_ring(PortalRing const& ring) {
    // As with the game font, the old picture is released first, so after a failure portal_ring
    // returns false until another picture is set.
    if (ring_texture != nullptr) SDL_DestroyTexture(ring_texture);
    ring_texture = nullptr;
    if (renderer == nullptr || ring.pixels.empty()) return false;
    if (ring.width > 0 && ring.height > 0 &&
        ring.pixels.size() <
            static_cast<std::size_t>(ring.width) * static_cast<std::size_t>(ring.height)) {
        log_msg(LogLevel::Warning, "ui",
                "vastel ring texture: the picture holds %zu pixels, %d x %d needs more",
                ring.pixels.size(), ring.width, ring.height);
        return false;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STATIC, ring.width, ring.height);
    if (texture == nullptr ||
        !SDL_UpdateTexture(texture, nullptr, ring.pixels.data(), 4 * ring.width)) {
        log_msg(LogLevel::Warning, "ui", "vastel ring texture: %s", SDL_GetError());
        if (texture != nullptr) SDL_DestroyTexture(texture);
        return false;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    ring_texture = texture;
    return true;
}

bool Ui::portal_ring(float cx, float cy, float radius, float seconds) {
    // False tells the caller that there was no picture to draw with. A ring too small to show
    // still returns true.
    if (ring_texture == nullptr || radius <= 0) return false;
    bool mirror = false;
    int const f = portal_ring_frame(seconds, &mirror);
    // The radius is measured against the 62-pixel height of one frame. Radius 70 gives 140 / 62 =
    // 2.26, floored to 2, so the ring is drawn at 104 x 124. Radius 20 gives 0.65, which is below
    // 1 and stays fractional.
    float k = 2.0f * radius / 62.0f;
    // Whole multiples of the picture's size keep its pixels square.
    if (k >= 1.0f) k = std::floor(k);
    float const w = std::round(52.0f * k);
    float const h = std::round(62.0f * k);
    if (w <= 0 || h <= 0) return true;
    SDL_ScaleMode previous = SDL_SCALEMODE_LINEAR;
    if (!SDL_GetTextureScaleMode(ring_texture, &previous)) previous = SDL_SCALEMODE_LINEAR;
    SDL_SetTextureScaleMode(ring_texture, SDL_SCALEMODE_NEAREST);
    SDL_SetTextureAlphaMod(ring_texture, 255);
    // The frames lie side by side, 52 pixels apart.
    SDL_FRect const src{52.0f * static_cast<float>(f), 0.0f, 52.0f, 62.0f};
    SDL_FRect const dst{std::round(cx - w / 2.0f), std::round(cy - h / 2.0f), w, h};
    SDL_RenderTextureRotated(renderer, ring_texture, &src, &dst, 0.0, nullptr,
                             mirror ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    SDL_SetTextureScaleMode(ring_texture, previous);
    return true;
}

// --- Shapes and images.

// An opaque colour replaces what lies under it whether it is blended or not,
// and unblended fills write straight into the target instead of being
// composed through a scratch picture per triangle on renderers without a GPU.
Ui::Opaque::Opaque(SDL_Renderer* target, Color color) {
    // `renderer` is set only if the mode was really switched, and the destructor goes by that. The
    // object has to stay in scope until the draw call has been made.
    if (target == nullptr || color.a != 255) return;
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    if (!SDL_GetRenderDrawBlendMode(target, &mode) || mode != SDL_BLENDMODE_BLEND) return;
    if (SDL_SetRenderDrawBlendMode(target, SDL_BLENDMODE_NONE)) renderer = target;
}

Ui::Opaque::~Opaque() {
    if (renderer != nullptr) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

void Ui::draw_mesh(Mesh const& mesh, Color color) {
    if (renderer == nullptr || mesh.indices.empty()) return;
    // Geometry without a texture uses the renderer's draw blend mode, so the switch works for
    // meshes too. The vertices carry their own colour; `color` only decides about blending here
    // and should match them.
    Opaque const opaque(renderer, color);
    SDL_RenderGeometry(renderer, nullptr, mesh.vertices.data(),
                       static_cast<int>(mesh.vertices.size()), mesh.indices.data(),
                       static_cast<int>(mesh.indices.size()));
}

void Ui::rect(SDL_FRect const& box, Color color, float radius) {
    if (box.w <= 0 || box.h <= 0) return;
    // A radius under one pixel would not show, so the box is filled directly without building a
    // mesh.
    if (radius < 1.0f) {
        if (renderer == nullptr) return;
        Opaque const opaque(renderer, color);
        SDL_SetRenderDrawColor(renderer, color.r, color.g, color.b, color.a);
        SDL_RenderFillRect(renderer, &box);
        return;
    }
    draw_mesh(rect_mesh(box, color, radius), color);
}

void Ui::rect_except(SDL_FRect const& box, std::span<SDL_FRect const> holes, Color color) {
    if (box.w <= 0 || box.h <= 0) return;
    // Holes are honoured only in a box on whole pixels, where the pieces meet without seams.
    // Otherwise the full box is painted, so callers must not count on the holes staying untouched.
    bool const whole_pixels = std::floor(box.x) == box.x && std::floor(box.y) == box.y &&
                              std::floor(box.w) == box.w && std::floor(box.h) == box.h;
    struct Span {
        float x0, y0, x1, y1;
    };
    std::vector<Span> inside;
    if (whole_pixels) {
        for (SDL_FRect const& h : holes) {
            // Shrinks each hole inwards to whole pixels and into the box, so pixels it covers only
            // partly are still painted. A hole from 10.4 to 15.4 becomes 11 to 15; one that
            // shrinks to nothing is dropped.
            Span const p{std::max(std::ceil(h.x), box.x), std::max(std::ceil(h.y), box.y),
                         std::min(std::floor(h.x + h.w), box.x + box.w),
                         std::min(std::floor(h.y + h.h), box.y + box.h)};
            if (p.x1 > p.x0 && p.y1 > p.y0) inside.push_back(p);
        }
    }
    if (inside.empty()) {
        rect(box, color, 0);
        return;
    }
    // Bands between the holes' top and bottom edges; in each band the runs
    // between the holes that span it.
    std::vector<float> edges{box.y, box.y + box.h};
    for (Span const& p : inside) edges.insert(edges.end(), {p.y0, p.y1});
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // The sweep below moves from left to right and needs the holes in that order.
    std::sort(inside.begin(), inside.end(),
              [](Span const& a, Span const& b) { return a.x0 < b.x0; });
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        float const top = edges[i];
        float const bottom = edges[i + 1];
        float x = box.x;
        for (Span const& p : inside) {
            // Both edges of each hole are band edges, so a hole either spans a band completely or
            // misses it.
            if (p.y0 > top || p.y1 < bottom) continue;
            if (p.x0 > x) rect({x, top, p.x0 - x, bottom - top}, color, 0);
            // The maximum handles overlapping holes: one that ends inside an earlier hole must not
            // move the position back.
            x = std::max(x, p.x1);
        }
        if (box.x + box.w > x) rect({x, top, box.x + box.w - x, bottom - top}, color, 0);
    }
}

void Ui::outline(SDL_FRect const& box, Color color, float radius, float line_width) {
    if (box.w <= 0 || box.h <= 0 || line_width <= 0) return;
    // Where the lines from opposite sides would meet, no inside is left and the box is filled. A
    // box 10 high with a line width of 5 is such a case.
    if (box.w - 2 * line_width <= 0 || box.h - 2 * line_width <= 0) {
        rect(box, color, radius);
        return;
    }
    draw_mesh(outline_mesh(box, color, radius, line_width), color);
}

void Ui::panel(SDL_FRect const& box, Color fill, Color line, float radius, float line_width) {
    // The fill comes first because the outline lies within the same box and would be covered
    // otherwise.
    rect(box, fill, radius);
    outline(box, line, radius, line_width);
}

void Ui::poly(SDL_FPoint const* points, int count, Color color) {
    draw_mesh(poly_mesh(points, count, color), color);
}

void Ui::ellipse(float cx, float cy, float rx, float ry, Color color) {
    draw_mesh(ellipse_mesh(cx, cy, rx, ry, color), color);
}

void Ui::ellipse_band(float cx, float cy, float rx, float ry, float thickness, Color color) {
    draw_mesh(ellipse_band_mesh(cx, cy, rx, ry, thickness, color), color);
}

// --- The picture layer.

Ui::LayerUse Ui::begin_layer(std::string_view key) {
    // Draw means the caller now draws the picture, calls end_layer and then show_layer; Show means
    // the stored picture still holds and show_layer is enough; Direct means drawing straight to
    // the current target. Layers do not nest: a call while one is being drawn gets Direct.
    if (renderer == nullptr || layer_refused || layer_return != nullptr) return LayerUse::Direct;
    int const w = static_cast<int>(width);
    int const h = static_cast<int>(height);
    if (w <= 0 || h <= 0) return LayerUse::Direct;
    // Everything here besides the key affects how the picture comes out, so a change in one of
    // these values forces a redraw. State that is not listed must be part of the caller's key.
    LayerLook const look{width, height, scale, fonts_version, game_font_on, small_scale_cap};
    layer_used = frame;
    // Reads and clears the flag in one step, so a reset reported just afterwards is kept for the
    // next call.
    bool const lost = targets_lost.exchange(false);
    if (lost) drop_layer();
    if (layer != nullptr && look == layer_look && key == layer_key) return LayerUse::Show;
    float tw = 0;
    float th = 0;
    // A layer of the right size is reused for a new key; one of another size is replaced.
    if (layer != nullptr && (!SDL_GetTextureSize(layer, &tw, &th) || static_cast<int>(tw) != w ||
                             static_cast<int>(th) != h))
        drop_layer();
    if (layer == nullptr) {
        layer =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (layer == nullptr) {
            log_msg(LogLevel::Warning, "ui", "picture layer of %d x %d: %s", w, h, SDL_GetError());
            // Stops further attempts until shutdown, so a renderer that cannot provide the layer
            // does not fail and log in each frame.
            layer_refused = true;
            return LayerUse::Direct;
        }
        SDL_SetTextureBlendMode(layer, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(layer, SDL_SCALEMODE_NEAREST);
    }
    SDL_Texture* const previous = SDL_GetRenderTarget(renderer);
    if (!SDL_SetRenderTarget(renderer, layer)) {
        log_msg(LogLevel::Warning, "ui", "picture layer as target: %s", SDL_GetError());
        drop_layer();
        layer_refused = true;
        return LayerUse::Direct;
    }
    layer_return = previous != nullptr ? previous : layer;
    // Starts from full transparency, so parts the caller leaves unpainted let the background
    // through.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    // The key is stored before the caller has drawn, so a Draw answer has to be followed by the
    // complete picture; the next call with the same key will get Show.
    layer_key.assign(key);
    layer_look = look;
    return LayerUse::Draw;
}

void Ui::end_layer() {
    if (renderer == nullptr || layer_return == nullptr) return;
    // The output itself is the null target; `layer_return` holds the layer
    // then, as a mark that a layer is being drawn.
    SDL_SetRenderTarget(renderer, layer_return == layer ? nullptr : layer_return);
    layer_return = nullptr;
}

void Ui::show_layer(SDL_FRect const& area) {
    // Refused while the layer is still the render target, since it would be drawn onto itself.
    if (renderer == nullptr || layer == nullptr || layer_return != nullptr) return;
    float const x0 = std::max(std::floor(area.x), 0.0f);
    float const y0 = std::max(std::floor(area.y), 0.0f);
    float const x1 = std::min(std::ceil(area.x + area.w), width);
    float const y1 = std::min(std::ceil(area.y + area.h), height);
    if (x1 <= x0 || y1 <= y0) return;
    // The layer has the size of the output, so the same rectangle serves as source and destination
    // and pixels are copied one to one. The area was cut to whole pixels inside the output to keep
    // it so.
    SDL_FRect const part{x0, y0, x1 - x0, y1 - y0};
    SDL_RenderTexture(renderer, layer, &part, &part);
}

void Ui::drop_layer() {
    // Gives the render target back first, in case the texture about to be destroyed is the current
    // target.
    end_layer();
    if (layer != nullptr) SDL_DestroyTexture(layer);
    layer = nullptr;
    layer_key.clear();
}

void Ui::image(SDL_Texture* texture, SDL_FRect const* source, SDL_FRect const& dest, bool smooth,
               bool mirror, std::uint8_t alpha) {
    if (texture == nullptr || dest.w <= 0 || dest.h <= 0) return;
    SDL_ScaleMode previous = SDL_SCALEMODE_LINEAR;
    // The texture belongs to the caller, so its scale mode is put back after drawing. The alpha is
    // not saved but reset to 255. A null source draws the whole texture.
    if (!SDL_GetTextureScaleMode(texture, &previous)) previous = SDL_SCALEMODE_LINEAR;
    SDL_SetTextureScaleMode(texture, smooth ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    SDL_SetTextureAlphaMod(texture, alpha);
    SDL_RenderTextureRotated(renderer, texture, source, &dest, 0.0, nullptr,
                             mirror ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_SetTextureScaleMode(texture, previous);
}

void Ui::image_cover(SDL_Texture* texture, float texture_width, float texture_height,
                     SDL_FRect const& dest, std::uint8_t alpha) {
    // These checks also protect the divisions in cover_source.
    if (texture == nullptr || texture_width <= 0 || texture_height <= 0 || dest.w <= 0 ||
        dest.h <= 0)
        return;
    SDL_FRect const source = cover_source(texture_width, texture_height, dest);
    SDL_SetTextureAlphaMod(texture, alpha);
    SDL_RenderTexture(renderer, texture, &source, &dest);
    SDL_SetTextureAlphaMod(texture, 255);
}

void Ui::clip(SDL_FRect const* box) {
    if (renderer == nullptr) return;
    // Null lifts the clipping. A new box replaces the previous one rather than intersecting with
    // it, so nested areas have to be combined by the caller.
    if (box == nullptr) {
        SDL_SetRenderClipRect(renderer, nullptr);
        return;
    }
    SDL_Rect const whole = clip_rect(*box);
    SDL_SetRenderClipRect(renderer, &whole);
}

}  // namespace quarvel::ui
