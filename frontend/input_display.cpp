/*
 * Draws the speedrun overlays in two ways: input_display paints the pad straight into a pixel
 * buffer, and draw_speedrun draws the pad and the panel of times through the Ui. Both take the
 * pad's geometry and pressed state from layout, so a change to kSpots moves the buttons in both.
 * For the panel, rows first decides the texts and colors, then draw measures them all, places the
 * box in its corner and prints them. No state is kept between calls.
 */
#include "frontend/input_display.h"

#include <algorithm>

#include "runtime/config.h"

namespace quarvel::input_display {
namespace {

// Positions and sizes are in units of the 56 by 20 pad, not pixels; each drawing routine
// multiplies them by its own scale.
struct SpotSpec {
    int x, y, w, h;
    std::uint16_t bit;
    char letter;
};

// The bits are the values of PadBits and must stay equal to them. MODE, 0x0800, has no spot. The
// order is the drawing order, and every rectangle must stay inside 56 by 20, because the callers
// size their boxes by that.
constexpr SpotSpec kSpots[] = {
    {7, 1, 6, 6, 0x0001, 0},     // up
    {1, 7, 6, 6, 0x0004, 0},     // left
    {13, 7, 6, 6, 0x0008, 0},    // right
    {7, 13, 6, 6, 0x0002, 0},    // down
    {21, 9, 8, 4, 0x0080, 'S'},  // START
    {32, 2, 6, 6, 0x0100, 'X'},  {40, 2, 6, 6, 0x0200, 'Y'},  {48, 2, 6, 6, 0x0400, 'Z'},
    {32, 12, 6, 6, 0x0010, 'A'}, {40, 12, 6, 6, 0x0020, 'B'}, {48, 12, 6, 6, 0x0040, 'C'},
};
// layout indexes the table up to kSpotCount, so a spot added here needs the constant in the header
// raised too.
static_assert(std::size(kSpots) == kSpotCount);

}  // namespace

std::array<Spot, kSpotCount> layout(unsigned short bits) {
    std::array<Spot, kSpotCount> out{};
    for (std::size_t i = 0; i < kSpotCount; ++i) {
        SpotSpec const& k = kSpots[i];
        out[i] = {k.x, k.y, k.w, k.h, k.bit, (bits & k.bit) != 0, k.letter};
    }
    return out;
}

// Clips the pad's box to the picture, darkens what lies under it, then blends the spots on top.
// The buffer must hold `height` rows of `stride` words, with stride at least width.
void draw(std::uint32_t* pixels, int stride, int width, int height, int x, int y, int scale,
          unsigned short bits, int alpha) {
    if (scale <= 0 || alpha == 0 || pixels == nullptr) return;
    // Widened so that a far-off position cannot overflow.
    long long const x0 = std::max<long long>(x, 0);
    // The right and bottom ends are exclusive; 56 and 20 are kPadWidth and kPadHeight.
    long long const x1 = std::min<long long>(width, static_cast<long long>(x) + 56LL * scale);
    long long const y0 = std::max<long long>(y, 0);
    long long const y1 = std::min<long long>(height, static_cast<long long>(y) + 20LL * scale);
    if (x0 >= x1 || y0 >= y1) return;
    auto at = [&](long long px, long long py) -> std::uint32_t& {
        return pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(stride) +
                      static_cast<std::size_t>(px)];
    };
    // The share of the old picture that stays visible, out of 255. Alpha 255 gives 105, about 41
    // percent; alpha 128 takes off 75 and gives 180.
    std::uint32_t const t = static_cast<std::uint32_t>(255 - alpha * 150 / 255);
    for (long long py = y0; py < y1; ++py) {
        for (long long px = x0; px < x1; ++px) {
            std::uint32_t& p = at(px, py);
            std::uint32_t const r = (p >> 16 & 0xFF) * t / 255;
            std::uint32_t const g = (p >> 8 & 0xFF) * t / 255;
            std::uint32_t const b = (p & 0xFF) * t / 255;
            // The top byte of the pixel is kept as it was; only the three colors change.
            p = (p & 0xFF000000u) | r << 16 | g << 8 | b;
        }
    }
    for (Spot const& spot : layout(bits)) {
        // Each spot is cut against the clipped box rather than the whole picture. A spot that lies
        // outside gets a start at or past its end, so its loops do not run.
        long long const sx0 =
            std::max(x0, static_cast<long long>(x) + static_cast<long long>(scale) * spot.x);
        long long const sx1 = std::min(
            x1, static_cast<long long>(x) + static_cast<long long>(scale) * (spot.x + spot.w));
        long long const sy0 =
            std::max(y0, static_cast<long long>(y) + static_cast<long long>(scale) * spot.y);
        long long const sy1 = std::min(
            y1, static_cast<long long>(y) + static_cast<long long>(scale) * (spot.y + spot.h));
        std::uint32_t const cr = spot.pressed ? 255 : 136;
        std::uint32_t const cg = spot.pressed ? 240 : 144;
        std::uint32_t const cb = spot.pressed ? 160 : 176;
        // A released spot stays translucent at full alpha, 110 of 255, while a pressed one covers
        // the picture completely. Alpha must be within 0..255, because 255 - a below is unsigned.
        std::uint32_t const a =
            static_cast<std::uint32_t>((spot.pressed ? 255 : 110) * alpha / 255);
        for (long long py = sy0; py < sy1; ++py) {
            for (long long px = sx0; px < sx1; ++px) {
                std::uint32_t& p = at(px, py);
                // The two weights add up to 255, so the result cannot leave its byte: 136 at
                // weight 110 over black gives 14960 / 255 = 58.
                std::uint32_t const r = (cr * a + (p >> 16 & 0xFF) * (255 - a)) / 255;
                std::uint32_t const g = (cg * a + (p >> 8 & 0xFF) * (255 - a)) / 255;
                std::uint32_t const b = (cb * a + (p & 0xFF) * (255 - a)) / 255;
                p = (p & 0xFF000000u) | r << 16 | g << 8 | b;
            }
        }
    }
}

}  // namespace quarvel::input_display

namespace quarvel::draw_speedrun {
namespace {

constexpr ui::Color kWhite{255, 255, 255, 255};

ui::Color with_alpha(ui::Color c, int alpha) {
    // Clamped before the cast, which would otherwise wrap a value such as 256 to 0.
    c.a = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
    return c;
}

// Scales the color's own alpha instead of replacing it, so a translucent color stays weaker than a
// solid one: 128 at a = 127 becomes 63.
ui::Color faded(ui::Color c, int a) { return with_alpha(c, c.a * a / 255); }

// Against the picture's corner, `margin` in from both of its edges.
SDL_FRect in_corner(SDL_FRect const& picture, speedrun::Corner corner, float margin, float w,
                    float h) {
    // A corner matching none of the names tested here ends up top left.
    bool const right =
        corner == speedrun::Corner::TopRight || corner == speedrun::Corner::BottomRight;
    bool const bottom =
        corner == speedrun::Corner::BottomLeft || corner == speedrun::Corner::BottomRight;
    // On the right the box's width comes off as well: a picture 320 wide at x 0, margin 10 and a
    // box 100 wide give x = 210.
    float const x = right ? picture.x + picture.w - margin - w : picture.x + margin;
    float const y = bottom ? picture.y + picture.h - margin - h : picture.y + margin;
    return {x, y, w, h};
}

}  // namespace

// Multiplying before the division keeps the precision: 50 gives 12750 / 100 = 127.
int opacity_alpha(int percent) { return std::clamp(percent, 0, 100) * 255 / 100; }

// Builds the panel from top to bottom: the two clocks, up to six splits, the level in progress,
// the best run. An empty result makes draw leave the panel out.
std::vector<Row> rows(Config const& config, Timer const& timer, speedrun::Best const& best) {
    std::vector<Row> out;
    if (!config.speedrun_timer && !config.speedrun_splits) return out;
    // One choice of clock serves the splits, their deltas and the best total, so the figures can
    // be compared with one another.
    speedrun::Compare const compare =
        config.speedrun_compare_game ? speedrun::Compare::Game : speedrun::Compare::Real;
    if (config.speedrun_timer) {
        ui::Color const color = timer.state == 0 ? ui::theme::text_dim : ui::theme::text;
        out.push_back(
            {"RTA", speedrun::format_rta(timer.rta_ms), "", color, kWhite, ui::Font::Pixel});
        out.push_back(
            {"IGT", speedrun::format_game(timer.igt_frames), "", color, kWhite, ui::Font::Pixel});
    }
    // In time attack the splits, the current level and the best run are all left out, even with
    // splits switched on.
    if (config.speedrun_splits && !timer.time_attack) {
        std::vector<speedrun::Split> const splits(timer.splits.begin(), timer.splits.end());
        // The latest six are shown: with 8 splits the first row is index 2. delta_ms still gets
        // the whole list, so i counts from the start of the run.
        std::size_t const first = splits.size() > 6 ? splits.size() - 6 : 0;
        for (std::size_t i = first; i < splits.size(); ++i) {
            speedrun::Split const& split = splits[i];
            Row row;
            row.label = split.name;
            row.value = compare == speedrun::Compare::Game ? speedrun::format_game(split.igt_frames)
                                                           : speedrun::format_rta(split.rta_ms);
            row.color = ui::theme::text;
            row.note_color = ui::theme::text_dim;
            long long d = 0;
            // When delta_ms returns false there is no note. Otherwise a negative difference takes
            // the good color, a positive one the bad color and zero stays dim.
            if (speedrun::delta_ms(splits, i, best, compare, d)) {
                row.note = speedrun::format_delta(d);
                row.note_color =
                    d < 0 ? ui::theme::good : (d > 0 ? ui::theme::bad : ui::theme::text_dim);
            }
            row.font = ui::Font::Small;
            out.push_back(std::move(row));
        }
        // The running level has no split yet, so its row shows game frames whichever clock is
        // compared.
        if (timer.level_timed && !timer.stopped_in_level) {
            out.push_back({"> " + timer.level_name, speedrun::format_game(timer.level_frames), "",
                           ui::theme::accent, kWhite, ui::Font::Small});
        }
        // The best run's last split supplies the total, and the label carries the number of its
        // splits.
        if (!best.splits.empty()) {
            speedrun::Split const& last = best.splits.back();
            std::string const total = compare == speedrun::Compare::Game
                                          ? speedrun::format_game(last.igt_frames)
                                          : speedrun::format_rta(last.rta_ms);
            out.push_back({"BEST (" + std::to_string(best.splits.size()) + ")", total, "",
                           ui::theme::text_dim, kWhite, ui::Font::Small});
        }
        // Shown when idle with the clocks switched off. The best run is not tested, so this row
        // can follow a BEST row.
        if (splits.empty() && timer.state == 0 && !config.speedrun_timer) {
            out.push_back({"NO RUN", "", "", ui::theme::text_dim, kWhite, ui::Font::Small});
        }
    }
    return out;
}

// Places the panel and the pad display independently, each by its own corner setting; two set to
// the same corner overlap. Boxes are appended to obstacles, so the caller must clear the list when
// it wants a fresh one.
void draw(ui::Ui& ui, Config const& config, Timer const& timer, speedrun::Best const& best,
          std::array<std::uint16_t, 2> const& pads, SDL_FRect const& picture, bool shown,
          std::vector<fps_counter::Box>& obstacles) {
    if (!shown) return;
    if (!config.speedrun_timer && !config.speedrun_splits && !config.speedrun_input_display) return;
    float const s = ui.scale;
    int const a = opacity_alpha(config.speedrun_opacity);
    float const margin = 10 * s;

    std::vector<Row> const panel = rows(config, timer, best);
    if (!panel.empty()) {
        // A first pass over the rows finds the widest label, value and note, because the box must
        // be placed before any text is printed.
        float lw = 0, vw = 0, nw = 0, total = 0;
        for (Row const& row : panel) {
            lw = std::max(lw, ui.text_width(row.font, row.label));
            vw = std::max(vw, ui.text_width(row.font, row.value));
            if (!row.note.empty()) nw = std::max(nw, ui.text_width(row.font, row.note));
            total += ui.line_height(row.font);
        }
        float const pad = 8 * s;
        float const gap = 12 * s;
        float width = 2 * pad + lw + gap + vw;
        // The note column and its gap take up room only when some row has a note.
        if (nw > 0) width += gap + nw;
        float const height = 2 * pad + total;
        speedrun::Corner const corner =
            speedrun::parse_corner(config.speedrun_timer_corner, speedrun::Corner::TopRight);
        SDL_FRect const box = in_corner(picture, corner, margin, width, height);
        obstacles.push_back({box.x, box.y, box.w, box.h});
        ui.panel(box, with_alpha(ui::theme::surface, a * 225 / 255),
                 with_alpha(ui::theme::outline, a), 6 * s, 1.0f);
        float y = box.y + pad;
        for (Row const& row : panel) {
            ui::Color const color = faded(row.color, a);
            ui.text(row.font, box.x + pad, y, row.label, color);
            // Values share one right edge so that their last digits line up, while notes end at
            // the box's inner edge.
            float const value_end = box.x + pad + lw + gap + vw;
            ui.text(row.font, value_end - ui.text_width(row.font, row.value), y, row.value, color);
            if (!row.note.empty()) {
                float const note_end = box.x + box.w - pad;
                ui.text(row.font, note_end - ui.text_width(row.font, row.note), y, row.note,
                        faded(row.note_color, a));
            }
            y += ui.line_height(row.font);
        }
    }

    if (config.speedrun_input_display) {
        int const count = config.input_device2 != "none" ? 2 : 1;
        // A unit never shrinks below one pixel. At scale 1 it is 2.5, making the pad 140 by 50; at
        // 0.3 it would be 0.75 and is raised to 1.
        float const u = std::max(1.0f, 2.5f * s);
        float const pad_w = input_display::kPadWidth * u;
        float const pad_h = input_display::kPadHeight * u;
        float const between = 6 * s;
        // Two pads are stacked with the gap between them: at scale 1, 2 x 50 + 6 = 106.
        float const height = static_cast<float>(count) * pad_h + (count == 2 ? between : 0.0f);
        speedrun::Corner const corner =
            speedrun::parse_corner(config.speedrun_input_corner, speedrun::Corner::BottomLeft);
        SDL_FRect const box = in_corner(picture, corner, margin, pad_w, height);
        obstacles.push_back({box.x, box.y, box.w, box.h});
        float const letter_h = ui.line_height(ui::Font::Small);
        for (int p = 0; p < count; ++p) {
            float const top = box.y + static_cast<float>(p) * (pad_h + between);
            ui.rect({box.x, top, pad_w, pad_h}, {0, 0, 0, static_cast<std::uint8_t>(a * 175 / 255)},
                    4 * s);
            for (input_display::Spot const& spot :
                 input_display::layout(pads[static_cast<std::size_t>(p)])) {
                SDL_FRect const r{box.x + static_cast<float>(spot.x) * u,
                                  top + static_cast<float>(spot.y) * u,
                                  static_cast<float>(spot.w) * u, static_cast<float>(spot.h) * u};
                ui::Color const color = spot.pressed
                                            ? with_alpha(ui::theme::warn, a)
                                            : with_alpha(ui::theme::outline_strong, a * 220 / 255);
                ui.rect(r, color, u);
                // Directions have no letter. The others lose theirs when the spot plus one unit is
                // lower than a text line; START, 4 units high, loses it before the 6-unit buttons
                // do.
                if (spot.letter == 0 || r.h + u < letter_h) continue;
                char const letter[2] = {spot.letter, 0};
                float const tw = ui.text_width(ui::Font::Small, letter);
                // Dark ink on a lit spot, dim text on a released one.
                ui::Color const ink = spot.pressed
                                          ? ui::Color{15, 17, 26, static_cast<std::uint8_t>(a)}
                                          : with_alpha(ui::theme::text_dim, a);
                ui.text(ui::Font::Small, r.x + (r.w - tw) * 0.5f, r.y + (r.h - letter_h) * 0.5f,
                        letter, ink);
            }
        }
    }
}

}  // namespace quarvel::draw_speedrun
