#include "runtime/compositor.h"

#include <algorithm>
#include <cstring>

namespace quarvel {
namespace {

constexpr std::uint32_t kFbMask = kFrameBufferBytes - 1;

std::uint16_t fb_word(std::uint8_t const* fb, std::uint32_t at) {
    return static_cast<std::uint16_t>(fb[at & kFbMask] << 8 | fb[(at + 1) & kFbMask]);
}

std::uint32_t const* converted_palette(MarsLineSource const& source, MarsPaletteCache const& cache) {
    std::int32_t const priority = (source.vdp_mode & 0x80) != 0 ? 1 : 0;
    if (*cache.priority != priority || std::memcmp(cache.source, source.palette, 512) != 0) {
        for (int i = 0; i < 256; ++i) cache.colours[i] = mars_colour(source.palette[i], priority != 0);
        std::memcpy(cache.source, source.palette, 512);
        *cache.priority = priority;
    }
    return cache.colours;
}

}  // namespace

void mars_tile_margins(std::uint32_t* row, int margin, int period) {
    if (margin <= 0 || period < 1 || period > kMarsWidth) return;
    int const candidates = kMarsWidth / period;
    std::uint32_t const* picture = row + margin;
    // Ties go to the first candidate met: from the left on the left side,
    // from the right on the right side.
    auto majority = [&](int x, bool from_right) {
        int const c = ((x % period) + period) % period;
        std::uint32_t best = 0;
        int best_count = 0;
        for (int n = 0; n < candidates; ++n) {
            int const k = from_right ? candidates - 1 - n : n;
            std::uint32_t const colour = picture[c + k * period];
            int count = 0;
            for (int j = 0; j < candidates; ++j) count += picture[c + j * period] == colour ? 1 : 0;
            if (count > best_count) {
                best = colour;
                best_count = count;
            }
        }
        return best;
    };
    for (int x = -margin; x < 0; ++x) row[margin + x] = majority(x, false);
    for (int x = kMarsWidth; x < kMarsWidth + margin; ++x) row[margin + x] = majority(x, true);
}

void mars_render_line(MarsLineSource const& source, MarsPaletteCache const& cache, int line, std::uint32_t* row,
                      int margin, bool widened, std::uint8_t const* index_line, std::uint32_t const* vdp_palette,
                      int tile_period) {
    int const m = std::clamp(margin, 0, 80);
    int const span = kMarsWidth + 2 * m;
    int const mode = source.vdp_mode & 3;
    auto vdp_at = [&](int p) { return vdp_palette[index_line[p] & 63] | 0xFF000000u; };

    if (mode == 0 || (source.adapter_ctrl & 1) == 0) {
        for (int p = 0; p < span; ++p) row[p] = index_line != nullptr ? vdp_at(p) : 0;
        return;
    }
    bool const own_margins = mode == 1 && widened;
    if (!own_margins) {
        for (int p = 0; p < m; ++p) row[p] = index_line != nullptr ? vdp_at(p) : 0;
        for (int p = kMarsWidth + m; p < span; ++p) row[p] = index_line != nullptr ? vdp_at(p) : 0;
    }

    std::uint8_t const* fb = source.fb;
    std::uint8_t const* shadow = source.wide_fb;
    // FIXME: the sprite replacement layer may stand in for both buffers here
    // once the sprite recorder composes pictures.
    std::uint32_t const* colours = converted_palette(source, cache);

    int const g = std::clamp(line, 0, 223);
    std::uint32_t const offset =
        ((static_cast<std::uint32_t>(fb_word(fb, 2 * static_cast<std::uint32_t>(g))) +
          static_cast<std::uint32_t>((line - g) * 256)) * 2) & kFbMask;

    std::uint32_t* picture = row + m;
    auto put = [&](int p, std::uint32_t colour) {
        picture[p] = index_line != nullptr
                         ? mars_compose(colour, vdp_at(m + p), (index_line[m + p] & 0x40) != 0)
                         : colour;
    };
    switch (mode) {
        case 2:
            for (int p = 0; p < kMarsWidth; ++p) {
                put(p, mars_colour(fb_word(fb, offset + 2 * static_cast<std::uint32_t>(p)), (source.vdp_mode & 0x80) != 0));
            }
            break;
        case 3: {
            std::uint32_t at = offset;
            int p = 0;
            while (p < kMarsWidth) {
                int const count = fb[at & kFbMask] + 1;
                std::uint32_t const colour = colours[fb[(at + 1) & kFbMask]];
                at += 2;
                for (int k = 0; k < count && p < kMarsWidth; ++k) put(p++, colour);
            }
            break;
        }
        default: {
            std::uint32_t const start = offset + (source.vdp_shift & 1);
            bool const margins_from_shadow = widened && m > 0;
            std::uint8_t const* picture_source = margins_from_shadow && (line < 0 || line > 223) ? shadow : fb;
            for (int p = 0; p < kMarsWidth; ++p) put(p, colours[picture_source[(start + static_cast<std::uint32_t>(p)) & kFbMask]]);
            if (margins_from_shadow) {
                auto margin_pixel = [&](int x) {
                    std::uint32_t const colour =
                        colours[shadow[(start + static_cast<std::uint32_t>(x)) & kFbMask]];
                    row[m + x] = index_line != nullptr
                                     ? mars_compose(colour, vdp_at(m + x), (index_line[m + x] & 0x40) != 0)
                                     : colour;
                };
                for (int x = -m; x < 0; ++x) margin_pixel(x);
                for (int x = kMarsWidth; x < kMarsWidth + m; ++x) margin_pixel(x);
            }
            break;
        }
    }
    if (!widened && index_line == nullptr) mars_tile_margins(row, m, tile_period);
}

}  // namespace quarvel
