#include "runtime/compositor.h"

#include <algorithm>
#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/machine_hooks.h"
#include "runtime/system.h"

namespace quarvel {
namespace {

// The size is a power of two, so this mask wraps any offset into the buffer, including one that
// went below zero in unsigned arithmetic.
constexpr std::uint32_t kFbMask = kFrameBufferBytes - 1;

// Converts all 256 colours again only when a palette word or the priority bit differs from the
// last conversion. Priority is part of the comparison because it swaps the front and behind
// markers. The initial -1 equals neither 0 nor 1, so the first call converts.
std::uint32_t const* converted_palette(MarsLineSource const& source,
                                       MarsPaletteCache const& cache) {
    std::int32_t const priority = (source.vdp_mode & 0x80) != 0 ? 1 : 0;
    if (*cache.priority != priority || std::memcmp(cache.source, source.palette, 512) != 0) {
        for (int i = 0; i < 256; ++i)
            cache.colours[i] = mars_colour(source.palette[i], priority != 0);
        std::memcpy(cache.source, source.palette, 512);
        *cache.priority = priority;
    }
    return cache.colours;
}

}  // namespace

void mars_compose_indexed(std::uint32_t* row, std::uint8_t const* index,
                          std::uint32_t const* vdp_palette, int count) {
    // The palette look-ups go first into a run of their own, so that the
    // choice, free of look-ups, is made several positions at a time.
    constexpr int kRun = 64;
    std::uint32_t vdp[kRun];
    for (int from = 0; from < count; from += kRun) {
        // The last run may be short: 480 positions make seven runs of 64 and one of 32.
        int const n = std::min(kRun, count - from);
        std::uint8_t const* const in = index + from;
        std::uint32_t* const out = row + from;
        for (int p = 0; p < n; ++p) vdp[p] = vdp_palette[in[p] & 63] | 0xFF000000u;
        for (int p = 0; p < n; ++p)
            out[p] = mars_compose(out[p], vdp[p], (in[p] & kBackdropBit) != 0);
    }
}

void mars_tile_margins(std::uint32_t* row, int margin, int period) {
    // A period of 0 would divide by zero, and one above 320 would leave no candidate to sample.
    if (margin <= 0 || period < 1 || period > kMarsWidth) return;
    // Period 64 gives five candidates per class: columns c, c + 64 and so on up to c + 256.
    int const candidates = kMarsWidth / period;
    std::uint32_t const* picture = row + margin;
    // Ties go to the first candidate met: from the left on the left side,
    // from the right on the right side.
    auto majority = [&](int x, bool from_right) {
        // A C++ remainder keeps the dividend's sign, so the second step brings it into range: x =
        // -1 with period 64 gives -1, then 63.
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

// Fills margins that have no 32X pixels of their own, draws 320 marked pixels in the current
// bitmap mode, then merges them with the VDP line if one is given. Tiling comes last because it
// samples the finished picture.
void mars_render_line(MarsLineSource const& source, MarsPaletteCache const& cache, int line,
                      std::uint32_t* row, int margin, bool widened, std::uint8_t const* index_line,
                      std::uint32_t const* vdp_palette, int tile_period) {
    int const m = std::clamp(margin, 0, 80);
    int const span = kMarsWidth + 2 * m;
    int const mode = source.vdp_mode & 3;
    auto vdp_at = [&](int p) { return vdp_palette[index_line[p] & 63] | 0xFF000000u; };

    // Without a VDP line the row gets 0, whose marker is neither front nor behind, so a later
    // mars_compose picks the VDP colour everywhere.
    if (mode == 0 || (source.adapter_ctrl & 1) == 0) {
        for (int p = 0; p < span; ++p) row[p] = index_line != nullptr ? vdp_at(p) : 0;
        return;
    }
    // Only packed-pixel mode reads margins from the shadow buffer; the other modes leave them to
    // the VDP line or to tiling.
    bool const own_margins = mode == 1 && widened;
    if (!own_margins) {
        for (int p = 0; p < m; ++p) row[p] = index_line != nullptr ? vdp_at(p) : 0;
        for (int p = kMarsWidth + m; p < span; ++p) row[p] = index_line != nullptr ? vdp_at(p) : 0;
    }

    std::uint8_t const* fb = source.fb;
    std::uint8_t const* shadow = source.wide_fb;
    std::uint32_t const* colours = converted_palette(source, cache);

    int const g = std::clamp(line, 0, 223);
    std::uint32_t const offset =
        ((static_cast<std::uint32_t>(be16_at(fb, 2 * static_cast<std::uint32_t>(g), kFbMask)) +
          static_cast<std::uint32_t>((line - g) * 256)) *
         2) &
        kFbMask;

    // The picture is drawn with its markers first and composed with the VDP
    // line, if given, in one pass afterwards.
    std::uint32_t* picture = row + m;
    switch (mode) {
        // Each pixel is a colour word of its own, so the converted palette is not used and the
        // marker is worked out per pixel.
        case 2:
            for (int p = 0; p < kMarsWidth; ++p) {
                picture[p] =
                    mars_colour(be16_at(fb, offset + 2 * static_cast<std::uint32_t>(p), kFbMask),
                                (source.vdp_mode & 0x80) != 0);
            }
            break;
        // Pairs of a length byte and a palette index: bytes 02 07 draw three pixels of colour 7.
        // Each pair yields at least one pixel, so the loop ends, and a run that passes column 319
        // is cut there.
        case 3: {
            std::uint32_t at = offset;
            int p = 0;
            while (p < kMarsWidth) {
                int const count = fb[at & kFbMask] + 1;
                std::uint32_t const colour = colours[fb[(at + 1) & kFbMask]];
                at += 2;
                for (int k = 0; k < count && p < kMarsWidth; ++k) picture[p++] = colour;
            }
            break;
        }
        default: {
            std::uint32_t const start = offset + (source.vdp_shift & 1);
            bool const margins_from_shadow = widened && m > 0;
            // In a widened scene with a margin, lines outside 0 to 223 take the picture itself
            // from the shadow as well, at the same offset.
            std::uint8_t const* picture_source =
                margins_from_shadow && (line < 0 || line > 223) ? shadow : fb;
            std::uint32_t const first = start & kFbMask;
            if (first + kMarsWidth <= kFrameBufferBytes) {
                // Most lines do not wrap around the frame buffer's end.
                std::uint8_t const* const from = picture_source + first;
                for (int p = 0; p < kMarsWidth; ++p) picture[p] = colours[from[p]];
            } else {
                // The line crosses the end of the buffer, so each pixel's offset is masked
                // separately.
                for (int p = 0; p < kMarsWidth; ++p) {
                    picture[p] =
                        colours[picture_source[(start + static_cast<std::uint32_t>(p)) & kFbMask]];
                }
            }
            if (margins_from_shadow) {
                // Margin pixels are composed here because the pass at the end covers only the 320
                // picture columns. For x = -1 the unsigned sum steps back to the byte just before
                // the line's start.
                auto margin_pixel = [&](int x) {
                    std::uint32_t const colour =
                        colours[shadow[(start + static_cast<std::uint32_t>(x)) & kFbMask]];
                    row[m + x] =
                        index_line != nullptr
                            ? mars_compose(colour, vdp_at(m + x), (index_line[m + x] & 0x40) != 0)
                            : colour;
                };
                for (int x = -m; x < 0; ++x) margin_pixel(x);
                for (int x = kMarsWidth; x < kMarsWidth + m; ++x) margin_pixel(x);
            }
            break;
        }
    }
    if (index_line != nullptr)
        mars_compose_indexed(picture, index_line + m, vdp_palette, kMarsWidth);
    // The copied pixels keep their markers, so the caller can still compose the margins over the
    // VDP line. A period of 0 makes the call return at once.
    if (!widened && index_line == nullptr) mars_tile_margins(row, m, tile_period);
}

}  // namespace quarvel

namespace quarvel {

// Margin state goes into `vs` before the VDP call that receives it. After composition the clear
// rules refill margins, and the black bars come last so that they also cover refilled pixels.
void output_line(OutputScene const& scene, std::uint8_t& frame_widened, VdpRenderState& vs,
                 VdpScreen const& vdp, MarsLineSource const& mars, MarsPaletteCache const& cache,
                 int line, std::uint32_t* row, OutputMargins& margins) {
    int const m = std::clamp(scene.wide, 0, 80);
    int const w = (vdp.regs[12] & 1) != 0 ? 320 : 256;
    int const span = w + 2 * m;
    bool const special_edge =
        scene.special_scene != 2 && scene.special_scene != 3 && scene.special_scene != 4;
    // scene_wide_alt makes an edge scene whatever special_scene holds, while special_wide does so
    // only outside scenes 2, 3 and 4.
    bool const edge_scene = scene.scene_wide_alt != 0 || (scene.special_wide != 0 && special_edge);

    // Hand the VDP this line's margin state: edge tile, ring fill, the
    // alternative palette and the plane-A spans.
    if (scene.scene_wide_alt != 0) {
        vs.edge_tile = 56;
    } else if (scene.special_wide != 0) {
        vs.edge_tile = special_edge ? 56 : 0xFFFF;
    } else {
        vs.edge_tile = 0xFFFF;
    }
    vs.ring_colours = scene.ring_colours;
    vs.ring_count = scene.ring_count;
    vs.ring_centre_x = 320;
    vs.ring_centre_y = 224;
    vs.alt_palette =
        scene.scene_wide != 0 && scene.alt_palette_on != 0 ? scene.alt_palette : nullptr;
    vs.alt_palette_from = scene.alt_palette_from;
    vs.alt_palette_to = scene.alt_palette_to;
    // The final boss's spans are made on line 0 and hold for the frame.
    if (!(scene.special_wide != 0 && scene.special_scene == 4)) vs.plane_a_span_count = 0;
    // Both cuts stay 0 unless this is an ordinary wide scene, so the final blackout then does
    // nothing.
    int cut_left = 0;
    int cut_right = 0;
    bool rules_copied = false;
    if (scene.scene_wide != 0 && scene.special_wide == 0 && scene.wide > 0) {
        // Held to the margin width, so the black bars cannot reach into the picture.
        cut_left = std::clamp(scene.cut_left, 0, m);
        cut_right = std::clamp(scene.cut_right, 0, m);
        if (scene.rules_on != 0) {
            rules_copied = true;
            vs.clear_left = scene.lobby_left != 0;
            vs.clear_right = scene.lobby_right != 0;
            // The rule arrays have six entries each, which bounds the copy.
            vs.rule_count = std::clamp(scene.rule_count, 0, 6);
            for (int i = 0; i < vs.rule_count; ++i) {
                vs.rule_start[i] = scene.rule_start[i];
                vs.rule_end[i] = scene.rule_end[i];
                vs.rule_axis[i] = scene.rule_axis[i];
                vs.rule_base[i] = scene.rule_base[i];
                vs.rule_period[i] = scene.rule_period[i];
            }
        } else {
            vs.clear_left = vs.clear_right = false;
            vs.rule_count = 0;
        }
        // Needed only where the blank width reaches further than the black cut. With m = 80 and
        // cut_blank = 100 the span runs from -80 to 20, counted from the picture's first column.
        if (scene.cut_left < scene.cut_blank) {
            vs.plane_a_span_count = 1;
            vs.plane_a_span_start[0] = -m;
            vs.plane_a_span_end[0] = scene.cut_blank - m;
        }
    } else {
        // `vs` outlives this call, so rules left by an earlier line or scene have to be cleared
        // here.
        vs.clear_left = vs.clear_right = false;
        vs.rule_count = 0;
    }
    vs.rules_from_line = scene.rules_from_line;
    margins.shown_margin = scene.scene_wide != 0 ? m : 0;
    margins.shown_margin_bottom =
        scene.scene_wide != 0 && scene.special_wide == 0 ? std::clamp(scene.wide_bottom, 0, 16) : 0;
    if (line == 0) {
        frame_widened =
            scene.wide > 0 && scene.wide_on != 0 && scene.menu_margins && scene.menu_backdrop_tiled
                ? 1
                : 0;
    }
    // `vs`, `margins` and `frame_widened` are already up to date here, while `row` is left
    // untouched.
    if (scene.work == LineWork::StatusOnly) {
        vdp_line_status(vs, vdp, line, m);
        return;
    }

    // Render the VDP line widened by the margins on both sides.
    std::uint8_t index[kVdpLineMax];
    std::uint32_t argb[kVdpLineMax];
    std::uint8_t flags[kVdpLineMax];
    // The result tells which form the line has: true for `index` with the palette, false for
    // `argb` with `flags`. The lambdas below hide that difference from the code after them.
    bool const indexed = vdp_render_line_indexed(vs, vdp, line, index, argb, flags, m);
    auto vdp_colour = [&](int p) {
        return indexed ? vs.palette_argb[index[p] & 63] | 0xFF000000u : argb[p];
    };
    auto vdp_backdrop = [&](int p) {
        return indexed ? (index[p] & kBackdropBit) != 0 : flags[p] != 0;
    };
    // The whole 32X row over the VDP line, whichever form the VDP line has.
    auto compose_over_vdp = [&] {
        if (indexed) {
            mars_compose_indexed(row, index, vs.palette_argb, span);
        } else {
            for (int p = 0; p < span; ++p) row[p] = mars_compose(row[p], argb[p], flags[p] != 0);
        }
    };

    // Compose the 32X line with the VDP line; on menus the 32X backdrop is
    // tiled into the margins.
    bool const menu = frame_widened != 0 && scene.wide > 0 && scene.scene_wide == 0 &&
                      scene.special_wide == 0 && !edge_scene;
    if (menu) {
        // No index line is passed, so the markers survive until the VDP margins have been turned
        // into backdrop below.
        mars_render_line(mars, cache, line, row, m, false, nullptr, vs.palette_argb, 64);
        // The VDP margins become backdrop from the picture's own backdrop
        // outward, so the tiled 32X backdrop shows there.
        std::uint8_t const bd = vdp.regs[7] & 63;
        std::uint32_t const bd_colour = vdp_cram_rgb(vdp.cram[bd]);
        auto make_backdrop = [&](int p) {
            if (indexed) {
                index[p] = static_cast<std::uint8_t>(bd | kBackdropBit);
            } else {
                argb[p] = bd_colour;
                flags[p] = 1;
            }
        };
        // Walks outward from the picture's edge, and from the first backdrop pixel on everything
        // further out becomes backdrop. If columns 0 and -1 are not backdrop but -2 is, column -1
        // keeps its VDP pixel and -2 to -m are replaced.
        auto side = [&](int edge_x, int step, int first, int last) {
            int const edge_p = m + edge_x;
            bool from_start = edge_p >= 0 && edge_p < span && vdp_backdrop(edge_p);
            for (int x = first; x != last; x += step) {
                int const p = m + x;
                // A 256-pixel line has a shorter span, so the right-hand walk can begin beyond it:
                // with m = 40, column 320 is position 360 and the span is 336.
                if (p < 0 || p >= span) break;
                if (!from_start && vdp_backdrop(p)) from_start = true;
                if (from_start) make_backdrop(p);
            }
        };
        side(0, -1, -1, -m - 1);
        side(319, 1, 320, 320 + m);
        compose_over_vdp();
    } else {
        // mars_render_line expects a 320-wide index line. In any other case it returns marked
        // colours, and the composition follows as a separate step.
        bool const give_index = indexed && w == 320;
        mars_render_line(mars, cache, line, row, m, scene.scene_wide != 0,
                         give_index ? index : nullptr, vs.palette_argb, 0);
        if (!give_index) compose_over_vdp();
    }

    if (scene.wide <= 0) return;
    // Margins that the clear rules refilled show only the VDP line.
    if (rules_copied) {
        auto refill = [&](int p) {
            // Positions flagged in margin_blank turn black; the others drop their 32X pixel for
            // the plain VDP colour.
            row[p] = vs.margin_blank[p] != 0 ? 0xFF000000u : vdp_colour(p);
        };
        if (vs.clear_left) {
            for (int p = 0; p < m; ++p) refill(p);
        }
        if (vs.clear_right) {
            for (int p = w + m; p < span; ++p) refill(p);
        }
    }
    // Black out the margins and bars that this scene does not show.
    auto black = [&](int from, int to) {
        for (int p = from; p < to; ++p) row[p] = 0xFF000000u;
    };
    auto both_margins = [&]() {
        black(0, m);
        black(w + m, span);
    };
    if (scene.special_wide != 0 || edge_scene) {
        if (edge_scene && (line < 4 || line > 219)) both_margins();
    } else if (scene.scene_wide == 0) {
        // A scene that is not wide has black margins unless the title supplies its own or the menu
        // backdrop was tiled into them.
        if (!((scene.wide_on != 0 && scene.title_margins) || menu)) both_margins();
    } else {
        // Cuts are measured inward from the row's outer ends: with a span of 480 and cut_right 10,
        // positions 470 to 479 go black.
        black(0, cut_left);
        black(span - cut_right, span);
    }
}

}  // namespace quarvel

namespace quarvel {

// Takes a snapshot of the machine's scene state, adds the answers of whichever hooks are set, and
// lets output_line do the drawing. A null hook leaves its answer at the default.
void Machine::render_output_line(int line, int row) {
    OutputScene scene;
    scene.wide = wide;
    scene.wide_bottom = wide_bottom;
    scene.wide_on = wide_on;
    scene.scene_wide = scene_wide;
    scene.scene_wide_alt = scene_wide_alt;
    scene.special_wide = special_wide;
    scene.special_scene = special_scene;
    scene.ring_colours = ring_colours;
    scene.ring_count = ring_count;
    scene.alt_palette = alt_palette;
    scene.alt_palette_on = alt_palette_on;
    scene.alt_palette_from = alt_palette_from;
    scene.alt_palette_to = alt_palette_to;
    scene.lobby_left = lobby_left;
    scene.lobby_right = lobby_right;
    scene.rules_on = rules_on;
    scene.rules_from_line = rules_from_line;
    scene.rule_count = rule_count;
    scene.rule_start = rule_start;
    scene.rule_end = rule_end;
    scene.rule_axis = rule_axis;
    scene.rule_base = rule_base;
    scene.rule_period = rule_period;
    int const m = std::clamp(wide, 0, 80);
    // Matches the condition under which output_line uses the cuts; in other scenes the hook is not
    // asked and they stay 0.
    if (scene_wide != 0 && special_wide == 0 && wide > 0 && hooks->margin_cut != nullptr) {
        patches::MarginCut const cut = hooks->margin_cut(*this, m);
        scene.cut_left = cut.left;
        scene.cut_right = cut.right;
        scene.cut_blank = cut.hud_left;
    }
    // Whether the menu's backdrop is tiled into the margins is decided on
    // line 0 for the whole frame.
    if (line == 0) {
        scene.menu_margins = hooks->menu_margins != nullptr && hooks->menu_margins(*this);
        scene.menu_backdrop_tiled = scene.menu_margins && hooks->menu_backdrop_tiled != nullptr &&
                                    hooks->menu_backdrop_tiled(*this);
        // Has to run before output_line, which leaves the plane-A span count alone in this scene
        // instead of resetting it.
        if (special_wide != 0 && special_scene == 4 && hooks->boss_plane_a_margins != nullptr)
            hooks->boss_plane_a_margins(vdp, m);
    }
    scene.title_margins = hooks->title_margins != nullptr && hooks->title_margins(*this);
    // A frame run again by netplay shows nothing: the 32X layer and its
    // palettes are not needed.
    MarsLineSource mars;
    if (replaying) {
        // `mars` keeps its null pointers here; output_line returns for StatusOnly before the 32X
        // layer would read them.
        scene.work = LineWork::StatusOnly;
    } else {
        // One bit picks both the frame buffer and its shadow, so margins and picture belong to the
        // same frame.
        int const shown = mars_regs.fb_shown & 1;
        mars.adapter_ctrl = mars_regs.adapter_ctrl;
        mars.vdp_mode = mars_regs.vdp_mode;
        mars.vdp_shift = mars_regs.vdp_shift;
        mars.fb = fb[shown];
        mars.wide_fb = wide_fb[shown];
        // The replacement layer stands in for both planes while it has composed them.
        if (sprite_recorder && hooks->sprite_shown != nullptr)
            hooks->sprite_shown(*sprite_recorder, *this, mars.fb, mars.wide_fb);
        // Modded characters' colours replace the game's in a copy; the game's
        // slot bytes at SDRAM 0x06004B00 say which slot holds which character.
        // The gem forms then recolour what is shown.
        std::uint16_t const* const characters =
            palettes && hooks->character_palettes != nullptr
                ? hooks->character_palettes(*palettes, mars_palette, sdram + 0x4B00)
                : mars_palette;
        mars.palette =
            hooks->forms_display != nullptr ? hooks->forms_display(*this, characters) : characters;
    }
    // Points into the machine's own line_cache, so the conversion survives from one line to the
    // next.
    MarsPaletteCache const cache{line_cache.source, line_cache.colours, &line_cache.priority};

    OutputMargins margins;
    VdpScreen screen = vdp.screen();
    screen.hooks = hooks;
    output_line(scene, frame_widened, vdp, screen, mars, cache, line,
                frame_rgba.data() + static_cast<std::ptrdiff_t>(row) * kFrameWidth, margins);
    vdp.shown_margin = margins.shown_margin;
    vdp.shown_margin_bottom = margins.shown_margin_bottom;
}

}  // namespace quarvel
